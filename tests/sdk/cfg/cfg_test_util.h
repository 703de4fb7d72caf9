// Shared by the configuration store's tests: a scratch work folder with the store up, the test clock, the seams'
// recording fakes, a fake group lookup, and a small fake of the configuration task's sender and applier that does
// what the task does with queued item requests and their answers.
#ifndef CFG_TEST_UTIL_H
#define CFG_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cfg/cfg_seam.h"
#include "cfg/cfg_store.h"
#include "cfg/devcfg_seam.h"
#include "cmd_cfg_fakes.h"
#include "seam_fakes.h"
#include "transport/tras_rsp.h"
#include "../transport/sdk_test_util.h"

namespace cfgtest {

// Presence per "gid/did" of the fake group lookup; production flag and language of the fake neighbours.
inline std::map<std::string, int> &Presence() {
    static std::map<std::string, int> s_map;
    return s_map;
}
inline int &ProductFlag() {
    static int s_flag = 0;
    return s_flag;
}
inline std::vector<std::pair<std::string, int>> &CfgChanges() {
    static std::vector<std::pair<std::string, int>> s_changes;
    return s_changes;
}

// One request the fake sender took from the pending list.
struct SentReq {
    std::string did;
    uint8_t ucClass;
    uint8_t ucOld;
    uint32_t uiSeqId;
    uint32_t uiConfType;
    std::string text;
    uint32_t auiWords[4];
};

// Takes every request in state 1 (as the sender does: then state 2).
inline std::vector<SentReq> SendPending() {
    std::vector<SentReq> out;
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(CfgSync_PendingList(), &it)); r != nullptr;
         r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(CfgSync_PendingList(), &it))) {
        if (r->ucState != 1) continue;
        SentReq s{r->acDid, r->ucClass, r->ucOldFlag, r->uiSeqId, r->uiConfType, r->pcText != nullptr ? r->pcText : "",
                  {}};
        memcpy(s.auiWords, r->auiOldWords, sizeof(s.auiWords));
        out.push_back(s);
        r->ucState = 2;
    }
    CfgStore_UnlockStore();
    return out;
}

// The item answer of a request ("331D"/"3763"): its bit leaves the pending mask, the BODY's items of that bit (all
// for an all-items request) are applied and marked dirty, the change callback follows. -1 when no request matches.
inline int Answer(uint32_t uiSeqId, const std::string &body = "") {
    stru_CFG_REQ_NODE *pstruReq = nullptr;
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(CfgSync_PendingList(), &it)); r != nullptr;
         r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(CfgSync_PendingList(), &it))) {
        if (r->uiSeqId == uiSeqId && r->ucState == 2) {
            pstruReq = r;
            r->ucState = 3;
        }
    }
    CfgStore_UnlockStore();
    if (pstruReq == nullptr) return -1;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pstruReq->acDid);
    if (n == nullptr) return -1;
    ST_KESTA_JSON *j = body.empty() ? nullptr : Kesta_Json_Parse(body.c_str());
    Quil_MutexLock(n->hMutex);
    n->uiPendingMask &= ~pstruReq->uiConfType;
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    for (uint32_t i = 0; j != nullptr && i < uiCount; ++i) {
        if (rows[i].pcKey == nullptr) continue;
        const ST_KESTA_JSON *item = Kesta_Json_GetObjectItem(j, rows[i].pcKey);
        bool bAsked = pstruReq->uiConfType == 0 || pstruReq->uiConfType == CFG_BIT_ALL ||
                      (pstruReq->uiConfType & rows[i].uiBit) != 0;
        if (item != nullptr && bAsked) CfgItems_Apply(n, &rows[i], item);
    }
    Quil_MutexUnLock(n->hMutex);
    Kesta_Json_Delete(j);
    Cfg_NotifyCfgChange(pstruReq->acDid, pstruReq->uiConfType == 0 ? CFG_BIT_ALL : pstruReq->uiConfType);
    return 0;
}

// The applier of a change answer: each item present is read, marked dirty, and reported.
inline int ParsePeerCfgItems(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *body) {
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    std::vector<uint32_t> bits;
    Quil_MutexLock(n->hMutex);
    for (uint32_t i = 0; i < uiCount; ++i) {
        if (rows[i].pcKey == nullptr) continue;
        if (const ST_KESTA_JSON *item = Kesta_Json_GetObjectItem(body, rows[i].pcKey)) {
            CfgItems_Apply(n, &rows[i], item);
            bits.push_back(rows[i].uiBit);
        }
    }
    std::string did = n->struDevInfo.DID;
    Quil_MutexUnLock(n->hMutex);
    for (uint32_t b : bits) Cfg_NotifyCfgChange(did.c_str(), b);
    return 0;
}

// A scratch work folder with the store up, every seam faked, the test clock at a fixed time.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_dir.Path().empty());
        Quil_TestClockSet(1700000000000LL);
        ASSERT_EQ(Quil_SysInit(m_dir.Path().c_str()), 0);
        nqfake::InstallSeams();
        nqfake::InstallCmdCfgSlots();
        nqfake::Calls().Clear();
        CfgTask_SetItemApplier(ParsePeerCfgItems);
        Presence().clear();
        ProductFlag() = 0;
        CfgChanges().clear();
        DevCfg_SetGroupPresenceSource([](const char *g, const char *d) {
            auto it = Presence().find(std::string(g) + "/" + d);
            return it != Presence().end() ? it->second : 0;
        });
        DevCfg_SetProductFlagSource([] { return ProductFlag(); });
        DevCfg_SetLanguageSource([] { return 2; });
        NQ_SetDeviceCfgChangeCbFunc([](const char *d, int32_t c) { CfgChanges().emplace_back(d, c); });
        ASSERT_EQ(Tras_RspInit(), 0);
        ASSERT_EQ(CfgStore_Init(m_dir.Path().c_str()), 0);
    }
    void TearDown() override {
        CfgStore_Destroy();
        Tras_RspDestroy();
        NQ_SetDeviceCfgChangeCbFunc(nullptr);
        CfgTask_SetItemApplier(nullptr);
        DevCfg_SetGroupPresenceSource(nullptr);
        DevCfg_SetProductFlagSource(nullptr);
        DevCfg_SetLanguageSource(nullptr);
        nqfake::RemoveCmdCfgSlots();
        nqfake::RemoveSeams();
        Quil_SysDestroy();
        Quil_TestClockReset();
    }
    // Restarts the store over the same work folder (the nodes are freed, the files stay).
    void Restart() {
        CfgStore_Destroy();
        ASSERT_EQ(CfgStore_Init(m_dir.Path().c_str()), 0);
    }
    std::string Work() const { return m_dir.Path(); }
    std::string DevDir(const std::string &did) const { return m_dir.Path() + "/config/" + did; }
    void WriteFile(const std::string &did, const std::string &name, const std::string &text) {
        (void)system(("mkdir -p '" + DevDir(did) + "'").c_str());
        std::ofstream(DevDir(did) + "/" + name, std::ios::binary) << text;
    }
    std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Applies an item's JSON text to a node as an answer would.
    void ApplyItem(stru_CFG_PEERDEV_NODE *n, uint32_t uiBit, const std::string &json) {
        ST_KESTA_JSON *j = Kesta_Json_Parse(json.c_str());
        ASSERT_NE(j, nullptr) << json;
        Quil_MutexLock(n->hMutex);
        CfgItems_Apply(n, CfgItems_RowOfBit(uiBit), j);
        Quil_MutexUnLock(n->hMutex);
        Kesta_Json_Delete(j);
    }
    std::string Shell(const std::string &cmd) {
        std::string out;
        FILE *f = popen(cmd.c_str(), "r");
        if (f == nullptr) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
        pclose(f);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    sdktest::ScratchDir m_dir;
};

}  // namespace cfgtest

#endif  // CFG_TEST_UTIL_H
