// The configuration task in process: device store, account stores and the task's queue and steps on a scratch work
// folder, every other module replaced by the recording fakes, the loop driven pass by pass on the test clock.
#ifndef CFG_TASK_FIXTURE_H
#define CFG_TASK_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../transport/sdk_test_util.h"
#include "account/account_seam.h"
#include "cfg/cfg_seam.h"
#include "cfg/cfg_task.h"
#include "cfg/devcfg_seam.h"
#include "cmd_cfg_fakes.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

// From the store's and the accounts' own headers, which can't be read together (their log macros differ).
int CfgStore_Init(const char *pcWorkPath);
int CfgStore_Destroy(void);
extern "C" {
const struct stru_NQ_MODULE *Account_PartDescriptor(void);
void Acc_AdoptOwner(const char *pcUid, const char *pcToken);
}

namespace cfgtask {

constexpr const char *kUid = "uidA";
constexpr const char *kToken = "tokA-SECRET-0123456789abcdefgh";

// One message the fakes saw going to the platform (or, with a DID, to a device).
struct Sent {
    std::string method;
    uint32_t uiSeqId = 0;
    std::string text;
};

inline int &ProductFlag() {
    static int s_flag = 0;
    return s_flag;
}

inline std::vector<std::pair<std::string, int>> &Changes() {
    static std::vector<std::pair<std::string, int>> s;
    return s;
}

inline std::vector<std::pair<uint32_t, int>> &Commons() {
    static std::vector<std::pair<uint32_t, int>> s;
    return s;
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        Quil_TestClockSet(1700000000000LL);
        m_work = m_dir.Path() + "/w";
        ASSERT_EQ(0, Quil_SysInit(m_work.c_str()));
        nqfake::InstallSeams();
        nqfake::InstallCmdCfgSlots();
        nqfake::Calls().Clear();
        nqfake::GetState().bLinkAuthorised = true;
        ProductFlag() = 0;
        Changes().clear();
        Commons().clear();
        DevCfg_SetProductFlagSource([] { return ProductFlag(); });
        NQ_SetDeviceCfgChangeCbFunc([](const char *d, int32_t c) { Changes().emplace_back(d, c); });
        NQ_SetDeviceCommonRspFun([](uint32_t id, int code) { Commons().emplace_back(id, code); });
        ASSERT_EQ(0, Tras_RspInit());
        ASSERT_EQ(0, CfgStore_Init(m_work.c_str()));
        ASSERT_EQ(0, Account_PartDescriptor()->pfunInit(m_work.c_str(), (m_dir.Path() + "/c").c_str()));
        ASSERT_EQ(0, CfgTask_InitForTest());
        m_llTime = Quil_Time();
    }
    void TearDown() override {
        CfgTask_DestroyForTest();
        Account_PartDescriptor()->pfunDestroy();
        CfgStore_Destroy();
        Tras_RspDestroy();
        NQ_SetDeviceCfgChangeCbFunc(nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        DevCfg_SetProductFlagSource(nullptr);
        nqfake::RemoveCmdCfgSlots();
        nqfake::RemoveSeams();
        Quil_SysDestroy();
        Quil_TestClockReset();
    }
    void SignIn() {
        Acc_AdoptOwner(kUid, kToken);
        Cfg_SetSignedIn(1);
    }
    // One pass of the loop in which every periodic step runs.
    void Pass() {
        CfgTask_RunIteration(m_uiIter, &m_llTime);
        m_uiIter += 100;
    }
    void Advance(int64_t llSeconds) { Quil_TestClockAdvance(llSeconds * 1000); }
    void Push(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeq, const std::string &json,
              const char *pcSender = "link_server") {
        ASSERT_EQ(0, Cfg_PushRecvNetMsg(pcSender, ucClass, ucCmd, uiSeq, Kesta_Json_Parse(json.c_str())));
    }
    // The messages sent to the platform since the last call, optionally only of one METHOD.
    std::vector<Sent> Take(const std::string &method = "") {
        std::vector<Sent> out;
        std::vector<std::string> bodies;
        bodies.swap(nqfake::GetState().linkBodies);
        for (const std::string &b : bodies) {
            ST_KESTA_JSON *j = Kesta_Json_Parse(b.c_str());
            Sent s;
            const char *pcMethod = nullptr;
            Kesta_Json_GetString(Kesta_Json_GetObjectItem(j, "METHOD"), &pcMethod);
            s.method = pcMethod != nullptr ? pcMethod : "";
            int iSeq = 0;
            Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "SEQID"), &iSeq);
            s.uiSeqId = static_cast<uint32_t>(iSeq);
            s.text = b;
            Kesta_Json_Delete(j);
            if (method.empty() || s.method == method) {
                out.push_back(s);
            }
        }
        return out;
    }
    // Hands an answer to the handler registered for the id, as the dispatcher does; false when none waits.
    bool Answer(uint32_t uiId, const std::string &json) {
        PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiId);
        if (pfun == nullptr) {
            return false;
        }
        pfun(uiId, Kesta_Json_Parse(json.c_str()));
        return true;
    }
    std::string Shell(const std::string &cmd) {
        std::string out;
        FILE *p = popen(cmd.c_str(), "r");
        if (p == nullptr) {
            return out;
        }
        char buf[4096];
        size_t n = 0;
        while ((n = fread(buf, 1, sizeof(buf), p)) > 0) {
            out.append(buf, n);
        }
        pclose(p);
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
        }
        return out;
    }

    sdktest::ScratchDir m_dir;
    std::string m_work;
    uint32_t m_uiIter = 0;
    int64_t m_llTime = 0;
};

}  // namespace cfgtask

#endif  // CFG_TASK_FIXTURE_H
