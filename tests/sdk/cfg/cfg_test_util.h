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
#include "cfg_fake_task.h"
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
