// Locks and pointers: a configuration-task-style writer against command-style store updates on one node (no race
// under TSan), a getter-style reader keeping old text pointers through re-reads (readable under ASan), and re-reads
// that reuse entries instead of piling them up.
#include <atomic>
#include <thread>

#include "items_test_util.h"

namespace {

using itemstest::All;
using itemstest::ItemsTest;

class ItemsConcurrencyTest : public ItemsTest {};

// Builds a one-member JSON object whose text grows by one character every ten steps and changes
// its letter at each step, so a stored text differs from the one it replaces. For i 0 the value is
// 16 times a; for i 149 it is 16 + 14 = 30 times t, as 149 % 26 is 19.
std::string Grown(const char *pcName, int i) {
    return std::string(R"({")") + pcName + R"(":")" + std::string(16 + i / 10, 'a' + i % 26) + R"("})";
}

TEST_F(ItemsConcurrencyTest, WriterAndCommandUpdatesShareTheNodeWithoutARace) {
    // Puts the entry of type 1100 and id 0 in place before the thread starts, so the command-style
    // updates below have an entry to aim at from their first pass.
    Apply(CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"0","Buss":{"a":"1"}}]})");
    std::atomic<bool> stop{false};
    // The thread works on the node pointer, while the loop below names the device by its id; both
    // sides end up at the same node.
    std::thread writer([&] {
        for (int i = 0; i < 150; ++i) {
            ApplyItem(m_n, CFG_BIT_INAIIOT,
                      R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"0","Prop":)" + Grown("p", i) + "}]}");
            ApplyItem(m_n, CFG_BIT_ENERGYMODE,
                      R"({"Models":[{"ModeId":"1","Action":[{"AIIoTType":"1","AIIoTID":"1","OutPut":)" + Grown("o", i) +
                          "}]}]}");
            // Saving belongs in the loop because the file writer reads the same texts that the
            // other thread is replacing.
            Cfg_SavePeerDeviceItemFile(m_n);
        }
        stop = true;
    });
    int i = 0;
    // Runs for as long as the writer does, so the number of passes depends on scheduling.
    while (!stop) {
        Cfg_SetInIotBuss("D1", 1100, 0, Grown("PhotoProperties", i).c_str());
        Cfg_SetInIotProp("D1", 1100, 0, Grown("q", i).c_str());
        DevCfg_CmdSlots()->pfunSetDevName("D1", "name");
        DevCfg_CmdSlots()->pfunSetEnergyWorkType("D1", 1, static_cast<uint32_t>(i));
        Cfg_SetPeerItemDirty("D1", CFG_BIT_ENERGYMODE);
        ++i;
    }
    writer.join();
    // A pass starts only while stop is still false, so a count above zero shows that the updates
    // really ran before the writer was done. With none, the test would have passed without any
    // sharing.
    EXPECT_GT(i, 0);
}

TEST_F(ItemsConcurrencyTest, GetterPointersStayReadableThroughRereads) {
    const int kRereads = 10000;
    std::atomic<bool> stop{false};
    // Filled by the getter thread alone and read here only after join, so the vector itself needs
    // no lock.
    std::vector<const char *> kept;
    std::thread getter([&] {
        // Plays an application: reads through the getters' records without any SDK lock and keeps the pointers.
        while (!stop.load()) {
            stru_NQ_INNERIOT_INFO *pIot = NQ_GetInnerIotInfo("D1");
            stru_CFG_SCENEMODE_INFO *pMode = NQ_GetSceneMode("D1");
            stru_NQ_AI_INFO *pAi = NQ_GetAiInfo("D1");
            stru_NQ_ALGORITHM_INFO *pAlg = NQ_GetAlgorithmEvents("D1");
            stru_QUIL_LIST *pTimers = NQ_GetTimerPolicyList("D1");
            // A record that isn't there yet skips the pass; continue goes back to the check of
            // stop, so the thread can still end.
            if (pIot == nullptr || pMode == nullptr || pAi == nullptr || pAlg == nullptr || pTimers == nullptr) continue;
            for (auto *a : All<stru_CFG_AIIOT_NODE>(&pIot->struAIIoTList)) {
                // The main thread may swap this pointer at the same moment. The atomic load keeps
                // the read from being a data race and gives either the old or the new text, not a
                // mix.
                kept.push_back(__atomic_load_n(&a->Prop, __ATOMIC_ACQUIRE));
                kept.push_back(__atomic_load_n(&a->Buss, __ATOMIC_ACQUIRE));
            }
            kept.push_back(__atomic_load_n(&pMode->Param, __ATOMIC_ACQUIRE));
            for (auto *l : All<stru_CFG_AI_LABLE_NODE>(&pAi->struLableList)) {
                kept.push_back(__atomic_load_n(&l->Desc, __ATOMIC_ACQUIRE));
            }
            for (auto *e : All<stru_CFG_ALG_EVENT_NODE>(&pAlg->struEventList)) {
                kept.push_back(__atomic_load_n(&e->Name, __ATOMIC_ACQUIRE));
            }
            for (auto *t : All<str_nq_timepolicy_node>(pTimers)) {
                for (auto *a : All<stru_CFG_ACTION_NODE>(&t->struActionList)) {
                    kept.push_back(__atomic_load_n(&a->OutPut, __ATOMIC_ACQUIRE));
                }
            }
            // Touches each kept text again in every pass, so one freed by a later re-read is
            // caught soon after it happens and not just at the end.
            for (const char *pc : kept) {
                if (pc != nullptr) (void)strlen(pc);
            }
            // Bounds the memory and the time of a pass: once more than 4096 pointers are held, the
            // oldest 2048 go. What remains still reaches back over many records read earlier.
            if (kept.size() > 4096) kept.erase(kept.begin(), kept.begin() + 2048);
        }
    });
    size_t uiEntries = 0;
    for (int i = 0; i < kRereads; ++i) {
        // Taken at i 1, when the first item has been applied and its entry exists. A count taken
        // at i 0 would miss that entry and make the comparison at the end fail.
        if (i == 1) uiEntries = All<stru_CFG_AIIOT_NODE>(&m_n->struInIot.struAIIoTList).size();
        // The length goes from 16 to 16 + 999 = 1015 characters, so a reused entry can't keep its
        // text in place for good. It also stays below the 4096 that the final check accepts.
        std::string t(16 + i / 10, 'a' + i % 26);
        ApplyItem(m_n, CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1001","AIIoTID":"0","Prop":{"p":")" + t +
                                            R"("},"Buss":{"b":")" + t + R"("}}]})");
        ApplyItem(m_n, CFG_BIT_SCENEMODE, R"({"Scene":{"Param":{"m":")" + t + R"("}}})");
        ApplyItem(m_n, CFG_BIT_AI, R"({"Labels":[{"LabelID":"L","Desc":")" + t + R"("}]})");
        ApplyItem(m_n, CFG_BIT_ALGORITHM, R"({"EventIDs":[{"EventID":"1","AIIoTType":"1000","Name":")" + t + R"("}]})");
        ApplyItem(m_n, CFG_BIT_TIMEPOLICY, R"({"Policys":[{"PolicyID":"1","Action":[{"AIIoTType":"1","AIIoTID":"1",
            "Output":{"o":")" + t + R"("}}]}]})");
    }
    stop = true;
    // Must come before kept is read below, since the getter may still be adding to the vector
    // until it ends.
    getter.join();
    // Every pointer the reader kept still reads a terminated text (ASan stops the run otherwise).
    size_t uiTexts = 0;
    for (const char *pc : kept) {
        if (pc != nullptr) uiTexts += strlen(pc) < 4096 ? 1 : 0;
    }
    EXPECT_GT(uiTexts, 0u);
    Quil_MutexLock(m_n->hMutex);
    EXPECT_EQ(All<stru_CFG_AIIOT_NODE>(&m_n->struInIot.struAIIoTList).size(), uiEntries) << "entries are reused";
    Quil_MutexUnLock(m_n->hMutex);
}

// Every entry of every list the item families fill, free ones included.
std::vector<size_t> CountEntries(stru_CFG_PEERDEV_NODE *n) {
    // The result is a flat list of numbers in a fixed order, compared as a whole. An added or lost
    // entry changes a number, and a list with more members also makes the result longer.
    std::vector<size_t> c;
    auto add = [&](size_t v) { c.push_back(v); };
    add(All<stru_CFG_AIIOT_NODE>(&n->struInIot.struAIIoTList).size());
    for (auto *a : All<stru_CFG_AIIOT_NODE>(&n->struInIot.struAIIoTList)) add(a->struAlgList.uiCount);
    add(All<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList).size());
    for (auto *t : All<str_nq_timepolicy_node>(&n->struTimePolicyList)) add(t->struActionList.uiCount);
    for (auto *p : All<stru_NQ_AlarmPolicy_Node>(&n->struAlarmPolicyList)) {
        for (auto *e : All<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList)) {
            // Packs four counts into one number to keep the vector short: 2 actions, 1 fence, 0
            // scenes and 3 triggers give 2 + 10 + 0 + 3000 = 3012. The digits stay apart as long
            // as each count is below 10.
            add(e->struActionList.uiCount + 10 * e->struFenceList.uiCount + 100 * e->struSceneList.uiCount +
                1000 * e->struTriggerList.uiCount);
        }
    }
    for (auto *s : All<stru_CFG_SCENE_NODE>(&n->struScenePolicyList)) add(s->struActionList.uiCount);
    add(n->struPtz.struPresetList.uiCount);
    for (auto *cr : All<stru_CFG_CRUISE_NODE>(&n->struPtz.struCruiseList)) {
        add(cr->struPointList.uiCount + 100 * cr->struActionList.uiCount);
    }
    add(n->struServerSet.struPackageList.uiCount);
    for (auto *l : All<stru_CFG_AI_LABLE_NODE>(&n->struAi.struLableList)) add(l->struPicList.uiCount);
    add(n->struAi.struRegionList.uiCount);
    for (auto *m : All<stru_CFG_ENERGY_MODE_NODE>(&n->struEnergy.struModeList)) add(m->struActionList.uiCount);
    for (auto *g : All<stru_CFG_FENCE_REGION_NODE>(&n->struFence.struRegionList)) add(g->struPointList.uiCount);
    add(n->struAlgorithm.struEventList.uiCount);
    add(n->struAlgorithm.struServiceList.uiCount);
    add(n->struChannel.struChannelList.uiCount);
    for (auto *p : All<stru_CFG_CHARGE_PACKAGE_NODE>(&n->struCharge.struPackageList)) {
        add(p->struEventList.uiCount + 100 * p->struServiceList.uiCount);
    }
    return c;
}

TEST_F(ItemsConcurrencyTest, RereadingAnItemReusesItsEntries) {
    const std::pair<uint32_t, const char *> items[] = {
        {CFG_BIT_INAIIOT, "iniotcfg.db"},     {CFG_BIT_AIIOTHUB, "iothubcfg.db"}, {CFG_BIT_TIMEPOLICY, "timepolicy.db"},
        {CFG_BIT_IOTPOLICY, "alarmpolicy.db"}, {CFG_BIT_SCENEPOLICY, "scenepolicy.db"},
        {CFG_BIT_SCENEMODE, "scenemode.db"},  {CFG_BIT_PRESET, "ptzcfg.db"},    {CFG_BIT_SERVERSET, "ServerSetcfg.db"},
        {CFG_BIT_AI, "aicfg.db"},             {CFG_BIT_ENERGYMODE, "energymode.db"}, {CFG_BIT_FENCE, "fence.db"},
        {CFG_BIT_GBINFO, "gb.db"},            {CFG_BIT_ALGORITHM, "algorithm.db"},
        {CFG_BIT_APPSETTING, "devappsetting.db"}, {CFG_BIT_CHARGELIST, "devchargelist.db"},
        {CFG_BIT_CHANNEL, "channel.db"}};
    auto applyAll = [&] {
        for (const auto &it : items) Apply(it.first, ReadFile(itemstest::Fixtures() + "/" + it.second));
    };
    applyAll();
    // The counts after one round are the reference; from then on the same items must find all the
    // entries they need.
    std::vector<size_t> first = CountEntries(m_n);
    // Equal counts alone would not show entries that were reused with wrong contents, so three of
    // the items with nested lists are compared as written text too.
    std::string written = Written(CFG_BIT_IOTPOLICY) + Written(CFG_BIT_PRESET) + Written(CFG_BIT_CHARGELIST);
    for (int i = 0; i < 100; ++i) applyAll();
    EXPECT_EQ(CountEntries(m_n), first);
    EXPECT_EQ(Written(CFG_BIT_IOTPOLICY) + Written(CFG_BIT_PRESET) + Written(CFG_BIT_CHARGELIST), written);
}

}  // namespace
