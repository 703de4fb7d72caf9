// Loads libquil and libkesta as shared libraries and drives them together: a worker thread builds JSON messages,
// enciphers them and queues them; the main thread deciphers, parses with the length and checks every member.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kesta.h"
#include "quil.h"

namespace {

// One message on its way through the queue. The producer allocates it with new, and once a push
// returns 0 the consumer owns it and frees it through a unique_ptr. body holds the text and its
// padding, so its size is a multiple of 16, and that size is what the decipher call and the parser
// receive.
struct Message {
    std::vector<unsigned char> body;
    size_t length;
};

// Every message starts from this same key and IV on both threads, so each can be deciphered
// without the ones before it.
const unsigned char kKey[16] = {'s', 'm', 'o', 'k', 'e', '-', 'k', 'e', 'y', '-', '0', '1', '2', '3', '4', '5'};
const unsigned char kIv[16] = {'i', 'v', '-', 'f', 'o', 'r', '-', 't', 'h', 'e', '-', 's', 'm', 'o', 'k', 'e'};
constexpr int kMessages = 50;

int Producer(void *arg) {
    QUIL_MSGQUEUE queue = static_cast<QUIL_MSGQUEUE>(arg);
    for (int i = 0; i < kMessages; ++i) {
        ST_KESTA_JSON *root = Kesta_Json_CreateObject();
        Kesta_Json_AddItemToObject(root, "METHOD", Kesta_Json_CreateString("4117"));
        Kesta_Json_AddItemToObject(root, "SEQID", Kesta_Json_CreateStrWithNum(Quil_GetSessionId()));
        Kesta_Json_AddItemToObject(root, "Index", Kesta_Json_CreateStrWithNum(i));
        char *text = Kesta_Json_Print(root);
        Kesta_Json_Delete(root);

        auto *msg = new Message;
        msg->length = strlen(text);
        // Rounds up to a multiple of 16 and adds 1 to 16 bytes, each holding the pad count: 37
        // bytes of text give 53 & ~15 = 48 with 11 bytes of value 11, while 32 give 48 with 16
        // bytes of value 16.
        size_t padded = (msg->length + 16) & ~size_t{15};
        msg->body.assign(padded, static_cast<unsigned char>(padded - msg->length));
        memcpy(msg->body.data(), text, msg->length);
        Kesta_Json_DePrint(text);
        Kesta_Aec_Encrypt(kKey, kIv, msg->body.data(), msg->body.data(), static_cast<int>(padded));
        while (Quil_MsgQueuePush(queue, msg) != 0) Quil_Sleep(1);
    }
    return 0;
}

TEST(SmokeLibraries, MessagesBuiltOnAThreadArriveWholeThroughQueueCipherAndParser) {
    QUIL_MSGQUEUE queue = Quil_MsgQueueCreate(1, 8);
    ASSERT_NE(queue, nullptr);
    QUIL_THREAD thread = nullptr;
    ASSERT_EQ(Quil_ThreadCreate("smoke-producer", 2, 256 * 1024, Producer, queue, 0, &thread), 0);

    for (int i = 0; i < kMessages; ++i) {
        std::unique_ptr<Message> msg(static_cast<Message *>(Quil_MsgQueuePop(queue)));
        ASSERT_NE(msg, nullptr);
        int len = static_cast<int>(msg->body.size());
        ASSERT_EQ(Kesta_Aec_Decrypt(kKey, kIv, msg->body.data(), msg->body.data(), len), 0);
        // The padding behind the text must not disturb the parser.
        ST_KESTA_JSON *root = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(msg->body.data()), len);
        ASSERT_NE(root, nullptr) << "message " << i;
        int index = -1, seq = 0;
        // The producer stored this member as "Index", so the check passes only if the lookup
        // ignores letter case. The start value -1 matches no message, so an index left unset fails
        // the next check.
        EXPECT_EQ(Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(root, "index"), &index), 0);
        EXPECT_EQ(index, i);
        EXPECT_EQ(Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(root, "SEQID"), &seq), 0);
        EXPECT_GT(seq, 0);
        Kesta_Json_Delete(root);
    }
    // The producer works on the queue, so its thread is deleted before the queue is.
    EXPECT_EQ(Quil_ThreadDelete(thread), 0);
    Quil_MsgQueueDelete(queue);
}

std::string g_lines;
void Sink(void *, int, const char *line) { g_lines += line, g_lines += '\n'; }

TEST(SmokeLibraries, LoggedJsonCarriesNoSecret) {
    Quil_LogSetSink(Sink, nullptr);
    ST_KESTA_JSON *root = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(root, "UserToken", Kesta_Json_CreateString("tok-123456"));
    Kesta_Json_AddItemToObject(root, "CODE", Kesta_Json_CreateStrWithNum(0));
    char *text = Kesta_Json_Print(root);
    char *masked = Quil_LogMaskJsonAlloc(text);
    Quil_LogPrintf(__func__, __LINE__, "SMOKE", QUIL_LOG_INFO, "send %s", masked);
    free(masked);
    Kesta_Json_DePrint(text);
    Kesta_Json_Delete(root);
    // Detaches the sink before the checks, so later log lines no longer reach g_lines.
    Quil_LogSetSink(nullptr, nullptr);

    EXPECT_EQ(g_lines.find("tok-123456"), std::string::npos) << g_lines;
    EXPECT_NE(g_lines.find("SMOKE"), std::string::npos) << g_lines;
    // The masking must leave ordinary members readable. The number 0 is expected in quotes because
    // it was added as a string.
    EXPECT_NE(g_lines.find("\"CODE\":\"0\""), std::string::npos) << g_lines;
}

}  // namespace
