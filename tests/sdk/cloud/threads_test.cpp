// The cloud module's threads (CloudMng, cloud res, CloudExternChan, BHavr_task) running against the recording fakes
// while an application thread calls the exports and a stand-in of the processing thread answers every request the
// link was given; then the module stops with uploads in flight. Run under TSan as well.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../account/account_fixture.h"
#include "cloud/cloud.h"
#include "transport/tras_base.h"

namespace {

std::atomic<int> g_iResults{0};
void OnResult(uint32_t, int, const char *) { g_iResults.fetch_add(1); }

uint32_t SeqOf(const std::string &text) {
    size_t at = text.find("\"SEQID\":\"");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(text.substr(at + 9)));
}

class CloudThreadsTest : public acctest::AccountTest {};

TEST_F(CloudThreadsTest, ThreadsExportsAndAnswersTogetherThenStop) {
    nqfake::GetState().bLinkAuthorised = true;
    NQ_SetAuthInfo("COMPANY1", "APP1");
    Cfg_SetOwnerTokenInf("U9", "TOKENu9");
    TRAS_FLAG_SET(TrasBase_GetBase()->ucNetType, 1);
    stru_NQ_MODULE struCloud = {};
    stru_NQ_MODULE struBhavr = {};
    ASSERT_EQ(0, NqCore_RegisterModule(NQ_MOD_CLOUD, nullptr, &struCloud));
    ASSERT_EQ(0, NqCore_RegisterModule(NQ_MOD_BEHAVIOUR, nullptr, &struBhavr));
    ASSERT_EQ(0, struCloud.pfunInit(m_work.c_str(), nullptr));
    ASSERT_EQ(0, struCloud.pfunStart());
    ASSERT_EQ(0, struBhavr.pfunStart());
    NQ_SetUploadFileRspFunc(OnResult);
    std::string pic = m_dir.Path() + "/pic.jpg";
    acctest::WriteFile(pic, std::string(30000, 'p'));

    std::atomic<bool> bDone{false};
    // The processing thread's stand-in: answers 3610 with an address nobody listens on, 3612 and 388A with CODE 0.
    std::thread answers([&] {
        std::set<std::string> seen;
        while (!bDone.load()) {
            for (const std::string &call : nqfake::Calls().Peek()) {
                if (call.rfind("TrasLink_SendMsg(", 0) != 0 || !seen.insert(call).second) {
                    continue;
                }
                uint32_t uiSeq = SeqOf(call);
                if (call.find("\"3610\"") != std::string::npos) {
                    acctest::Answer(uiSeq, "{\"CODE\":0,\"BODY\":{\"Date\":\"x\",\"Files\":[{\"URL\":"
                                           "\"https://localhost:1/b/k?s=1\",\"FileID\":\"F\",\"Bucket\":\"b\","
                                           "\"Path\":\"p\"}]}}");
                } else {
                    acctest::Answer(uiSeq, "{\"CODE\":0}");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    std::thread app([&] {
        for (uint32_t i = 0; i < 30; ++i) {
            std::string missing = m_dir.Path() + "/none" + std::to_string(i);
            NQ_UploadPtzJpgToServer(100 + i, "D1", i % 10 == 0 ? pic.c_str() : missing.c_str());
            NQ_UploadLocalJpgToServer(200 + i, "D2", 7, pic.c_str());
            NQ_SetUsrBhavrOption(i, "{\"a\":1}");
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    app.join();
    for (int i = 0; i < 300 && g_iResults.load() < 57; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    struBhavr.pfunStop();
    struCloud.pfunStop();
    bDone.store(true);
    answers.join();
    // Every upload that can't be stored ended with its one result (the three that reach the channel may still be
    // trying the dead address when the module stops; they are released without a result).
    EXPECT_GE(g_iResults.load(), 57);
    EXPECT_LE(g_iResults.load(), 60);
    NQ_SetUploadFileRspFunc(nullptr);
    struCloud.pfunDestroy();
    NqCore_RegisterModule(NQ_MOD_CLOUD, &struCloud, nullptr);
    NqCore_RegisterModule(NQ_MOD_BEHAVIOUR, &struBhavr, nullptr);
    TRAS_FLAG_SET(TrasBase_GetBase()->ucNetType, 0);
}

}  // namespace
