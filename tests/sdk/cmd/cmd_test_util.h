// The command client's test fixture: the recording fakes, the test clock, the command module without its thread
// (tests run its cycle), answers injected through the platform dispatch or the hook, and the sent requests.
#ifndef CMD_TEST_UTIL_H
#define CMD_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "seam_fakes.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"

namespace cmdtest {

struct Sent {
    std::string dest;  // "link_server" or the device id
    std::string method;
    std::string text;
};

// The common callbacks the answers gave, as "reqid:code".
inline std::vector<std::string> &Commons() {
    static std::vector<std::string> s_calls;
    return s_calls;
}
inline std::mutex &CommonsMutex() {
    static std::mutex s_mutex;
    return s_mutex;
}
inline void OnCommon(uint32_t uiReqId, int iCode) {
    std::lock_guard<std::mutex> lock(CommonsMutex());
    Commons().push_back(std::to_string(uiReqId) + ":" + std::to_string(iCode));
}

// Every text (one a line) is JSON to an outside judge.
inline bool PythonParsesEach(const std::vector<std::string> &texts) {
    FILE *p = popen("python3 -c 'import json,sys; [json.loads(l) for l in sys.stdin]' 2>/dev/null", "w");
    if (p == nullptr) {
        return false;
    }
    for (const std::string &t : texts) {
        fwrite(t.data(), 1, t.size(), p);
        fputc('\n', p);
    }
    return pclose(p) == 0;
}

// One request of a byte-for-byte table: what it sends, where, as which text.
struct ByteCase {
    const char *name;
    std::function<int()> call;
    const char *dest;
    std::string want;
};

class CmdTest : public ::testing::Test {
protected:
    void SetUp() override {
        Quil_TestClockSet(1700000000000LL);
        nqfake::InstallSeams();
        nqfake::State &st = nqfake::GetState();
        st.userToken = "T";
        st.bLinkAuthorised = true;
        ASSERT_EQ(Cmd_Init(), 0);
        stru_TRAS_BASE *b = TrasBase_GetBase();
        ASSERT_NE(b, nullptr);
        b->pfunCmdHook = Cmd_PushRecvNetMsg;
        Account_SetDeviceCommonRspCb(OnCommon);
        Commons().clear();
        nqfake::Calls().Clear();
    }
    void TearDown() override {
        Cmd_Destroy();
        Account_SetDeviceCommonRspCb(nullptr);
        Tras_Destroy();
        nqfake::RemoveSeams();
        Quil_TestClockReset();
    }

    // A device whose configuration node exists (DevType 1 unless given).
    static void AddDevice(const std::string &did, uint32_t uiAwake = 0, uint32_t uiDevType = 1, uint32_t uiOld = 0,
                          uint32_t uiSdk = 0x3100000) {
        stru_CFG_DEV_VIEW v = {};
        v.uiDevType = uiDevType;
        v.uiAwakeAbility = uiAwake;
        v.uiOldDevFlag = uiOld;
        v.uiSdkVersion = uiSdk;
        nqfake::GetState().devViews[did] = v;
    }
    // A device with a peer slot that queues (send result 9).
    static void AddPeer(const std::string &did, int iSendResult = 9) { nqfake::GetState().peers[did] = iSendResult; }

    // Every request sent so far (and clears the record).
    static std::vector<Sent> TakeSent() {
        std::vector<Sent> out;
        for (const std::string &c : nqfake::Calls().Take()) {
            // "TrasPeer_SendMsg(DID,class,id,text)" or "TrasLink_SendMsg(class,id,text)"
            std::string rest;
            Sent s;
            if (c.rfind("TrasPeer_SendMsg(", 0) == 0) {
                rest = c.substr(17);
                s.dest = rest.substr(0, rest.find(','));
                rest = rest.substr(rest.find(',') + 1);
            } else if (c.rfind("TrasLink_SendMsg(", 0) == 0) {
                rest = c.substr(17);
                s.dest = TRAS_LINK_SERVER_NAME;
            } else {
                continue;
            }
            int iClass = std::stoi(rest.substr(0, rest.find(',')));
            rest = rest.substr(rest.find(',') + 1);
            int iId = std::stoi(rest.substr(0, rest.find(',')));
            rest = rest.substr(rest.find(',') + 1);
            char ac[8];
            snprintf(ac, sizeof(ac), "%02X%02X", iClass, iId);
            s.method = ac;
            s.text = rest.substr(0, rest.size() - 1);
            out.push_back(s);
        }
        return out;
    }
    // Each case sends exactly its text to its destination, and every text is JSON to python.
    static void ExpectEachSent(const std::vector<ByteCase> &cases) {
        TakeSent();
        std::vector<std::string> texts;
        for (const ByteCase &c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.call(), 0);
            std::vector<Sent> sent = TakeSent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].dest, c.dest);
            EXPECT_EQ(sent[0].text, c.want);
            texts.push_back(sent[0].text);
        }
        EXPECT_TRUE(PythonParsesEach(texts));
    }
    static std::string OnlySent() {
        std::vector<Sent> v = TakeSent();
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? std::string() : v.back().text;
    }

    // An answer from the platform through the real dispatch.
    static void AnswerFromPlatform(const std::string &json) {
        const std::string method = json.substr(json.find("\"METHOD\":\"") + 10, 4);
        uint8_t ucClass = static_cast<uint8_t>(std::stoi(method.substr(0, 2), nullptr, 16));
        uint8_t ucId = static_cast<uint8_t>(std::stoi(method.substr(2, 2), nullptr, 16));
        ASSERT_EQ(Tras_HandleNetBuf(ucClass, ucId, json.c_str(), static_cast<uint32_t>(json.size())), 0) << json;
    }
    // An answer a device sent over its slot, as the slot dispatch hands it to the hook.
    static void AnswerFromDevice(const std::string &did, uint8_t ucClass, uint8_t ucId, uint32_t uiSeq,
                                 const std::string &json) {
        Cmd_PushRecvNetMsg(did.c_str(), ucClass, ucId, uiSeq, Kesta_Json_Parse(json.c_str()));
    }
    static void Cycles(int n = 1) {
        for (int i = 0; i < n; ++i) {
            Cmd_TaskCycle();
        }
    }
    static std::vector<std::string> TakeCommons() {
        std::lock_guard<std::mutex> lock(CommonsMutex());
        std::vector<std::string> v = Commons();
        Commons().clear();
        return v;
    }
    // Store calls recorded since the last take, without the sends.
    static std::vector<std::string> TakeStore() {
        std::vector<std::string> out;
        for (const std::string &c : nqfake::Calls().Take()) {
            if (c.rfind("Cfg_", 0) == 0 || c.rfind("Event_", 0) == 0 || c.rfind("DiskSpace_", 0) == 0 ||
                c.rfind("cfg_", 0) == 0 || c.rfind("handle", 0) == 0 || c.rfind("Tras_Set", 0) == 0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

}  // namespace cmdtest

#endif  // CMD_TEST_UTIL_H
