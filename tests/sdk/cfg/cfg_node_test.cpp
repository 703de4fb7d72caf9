// The device list, its nodes and their entries: find-or-make, reuse after a release, the transport's reports, and
// the refusal of device ids that could name a path outside the device's own folder.
#include <set>

#include "cfg_test_util.h"

namespace {

using cfgtest::StoreTest;

class CfgNodeTest : public StoreTest {};

// The DID alone is the key of a node. The group id is only a property: "" and NULL leave the
// stored one as it is, while "G2" replaces "G1" on the same node.
TEST_F(CfgNodeTest, SameDidGivesSameNodeAndGroupIdFollowsOnlyNonEmptyOnes) {
    stru_CFG_PEERDEV_NODE *a = Cfg_FindAndCreatPeerDevNode("G1", "D1");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Cfg_FindAndCreatPeerDevNode("", "D1"), a);
    EXPECT_STREQ(a->struDevInfo.GroupId, "G1");
    EXPECT_EQ(Cfg_FindAndCreatPeerDevNode(nullptr, "D1"), a);
    EXPECT_STREQ(a->struDevInfo.GroupId, "G1");
    EXPECT_EQ(Cfg_FindAndCreatPeerDevNode("G2", "D1"), a);
    EXPECT_STREQ(a->struDevInfo.GroupId, "G2");
    EXPECT_EQ(Cfg_FindPeerDevNode("d1"), nullptr) << "lookups are case-sensitive";
}

TEST_F(CfgNodeTest, NewNodeWithoutFilesHasTheInitialSignsAndServiceMask) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    ASSERT_NE(n, nullptr);
    for (int i = 0; i < CFG_SIGN_COUNT; ++i) {
        bool bOne =
            i == CFG_SIGN_PRESET || i == CFG_SIGN_AIIOTHUB || i == CFG_SIGN_TIMEPOLICY || i == CFG_SIGN_IOTPOLICY;
        EXPECT_EQ(n->auiSign[i], bOne ? 1u : 0u) << "sign " << i;
    }
    // 0x38000 is bits 15, 16 and 17 (0x8000 + 0x10000 + 0x20000), set although no file and no item
    // has been read.
    EXPECT_EQ(n->uiServiceMask, 0x38000u);
    EXPECT_EQ(n->struDevInfo.LogCollectAbility, 1u);
    EXPECT_EQ(n->struAppSetting.LightMaxTime, 43200u);
    EXPECT_EQ(n->struInIot.SupportCloudFlag, 1u);
    EXPECT_EQ(n->iLoaded, 1);
    EXPECT_EQ(n->struIotStatusList.uiCount, 3u) << "built-in types 1100, 1093 and 1098 are asked for";
}

// A reused node must show nothing of the device that had it before: not its records, lists, secrets or Signs.
TEST_F(CfgNodeTest, ReusedNodeKeepsNoRecordsOfThePreviousDevice) {
    // DevA gets something of each kind that a release has to clear: parsed items, list entries
    // with allocated texts, plain fields, a secret and a dirty mark.
    stru_CFG_PEERDEV_NODE *a = Cfg_FindAndCreatPeerDevNode("G", "DevA");
    ASSERT_NE(a, nullptr);
    ApplyItem(a, CFG_BIT_DEVICE, R"({"Sign":"7","DevName":"A's name","AwakeAbility":"1",
        "MulMedia":{"EncKey":"keyA","Ipv4":"10.0.0.1"},"SIMCard":"iccidA"})");
    ApplyItem(a, CFG_BIT_CAMERA, R"({"Sign":"3","CamList":[{"CamId":"0","OSDName":"camA"}]})");
    // The calls below change the node's lists directly, so the node's mutex is held around them.
    // Pointers such as p are still used after the unlock, which works because a release keeps the
    // entries in their lists.
    Quil_MutexLock(a->hMutex);
    stru_NQ_AlarmPolicy_Node *p = Cfg_FindOrCreatAlarmPolicyNode(&a->struAlarmPolicyList, 1000, 0, 100);
    Cfg_SetAlarmPolicyProp(p, R"({"x":1})");
    stru_CFG_POLICY_EVENT_NODE *e = Cfg_FindOrCreatPolicyEventNode(p, 100000);
    Cfg_SetActionOutput(&e->struActionList, 1002, 0, R"({"Duration":"5"})");
    Cfg_FindOrCreatPolicySceneNode(&e->struSceneList, 3);
    Cfg_FindOrCreatTimePolicyNode(&a->struTimePolicyList, 9);
    snprintf(a->struGb.RemotePswd, sizeof(a->struGb.RemotePswd), "sipSecretA");
    Cfg_AiFindOrCreatePicNode(Cfg_AiFindAndCreatLableNode(&a->struAi, "L1"), "P1");
    Cfg_FindOrCreatAIIoTNode(&a->struInIot, 1000, 0);
    a->struFence.FenceAbility = 1;
    a->struSceneMode.CurrentMode = 2;
    a->aucDirty[CFG_DIRTY_DEVICE] = 1;
    Quil_MutexUnLock(a->hMutex);

    ASSERT_EQ(cfg_UnloadPeerConfig("DevA"), 0);
    EXPECT_EQ(Cfg_FindPeerDevNode("DevA"), nullptr);
    // The group is left empty on purpose: an empty group id doesn't overwrite a stored one, so
    // DevA's "G" would still show in b if the release had not cleared it.
    stru_CFG_PEERDEV_NODE *b = Cfg_FindAndCreatPeerDevNode("", "DevB");
    ASSERT_EQ(b, a) << "the free node is reused";
    EXPECT_STREQ(b->struDevInfo.DID, "DevB");
    EXPECT_STREQ(b->struDevInfo.DevName, "");
    EXPECT_STREQ(b->struDevInfo.struMulMedia.EncKey, "");
    EXPECT_STREQ(b->struDevInfo.GroupId, "");
    // Reuse is more than zeroing: after the clearing the initial values have to be set again, so
    // this is 1 as on a fresh node.
    EXPECT_EQ(b->struDevInfo.LogCollectAbility, 1u);
    EXPECT_EQ(b->struDevInfo.SimSlotCnt, 0u);
    for (int i = 0; i < CFG_DIRTY_COUNT; ++i) EXPECT_EQ(b->aucDirty[i], 0) << "dirty " << i;
    // The Signs of a new node: four of them 1, so the platform still replaces what B has.
    EXPECT_EQ(b->auiSign[CFG_SIGN_DEVICE], 0u);
    EXPECT_EQ(b->auiSign[CFG_SIGN_TIMEPOLICY], 1u);
    EXPECT_EQ(NQ_GetCameraInfo("DevB", 0), nullptr);
    EXPECT_STREQ(b->struGb.RemotePswd, "");
    EXPECT_EQ(b->struFence.FenceAbility, 0u);
    EXPECT_EQ(b->struSceneMode.CurrentMode, 0u);
    // Reads the first uint32_t of each entry as its in-use mark, so that one helper serves three
    // entry types. It holds only for entries that begin with that mark. Entries stay linked after
    // a release, so the test is for a mark of 0 and not for an empty list; an empty list passes
    // too.
    auto allFree = [](stru_QUIL_LIST *l) {
        stru_QUIL_LIST_ITER it;
        for (auto *x = static_cast<uint32_t *>(Quil_ListLoopHead(l, &it)); x != nullptr;
             x = static_cast<uint32_t *>(Quil_ListLoopNext(l, &it))) {
            if (*x != 0) return false;
        }
        return true;
    };
    EXPECT_TRUE(allFree(&b->struAlarmPolicyList));
    EXPECT_TRUE(allFree(&b->struTimePolicyList));
    EXPECT_TRUE(allFree(&b->struAi.struLableList));
    // This list can't be tested with allFree, because loading DevB makes the built-in types in it
    // again. Type 1000 is not one of them, so finding it would mean that DevA's entry survived.
    EXPECT_EQ(Cfg_FindAIIoTNode(&b->struInIot, 1000, 0), nullptr) << "only the entries B's own load makes";
    EXPECT_EQ(Cfg_FindAlarmPolicyNode(&b->struAlarmPolicyList, 1000, 0, 100), nullptr);
    EXPECT_EQ(p->Prop == nullptr || p->Prop[0] == '\0', true) << "texts are emptied, buffers kept";
}

TEST_F(CfgNodeTest, CameraCountIsOneUntilTheCameraItemArrives) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    // Writing CamCnt directly doesn't count, because no Camera item has been applied yet: the
    // answer stays 1. After the item with Sign 4 the same value 2 is believed. An unknown device
    // also gives 1, not an error.
    n->struCamInfo.CamCnt = 2;
    EXPECT_EQ(cfg_GetCameraMngCacheConfig("D1", -1), 1);
    ApplyItem(n, CFG_BIT_CAMERA, R"({"Sign":"4","CamCnt":"2","CamList":[{"CamId":"0"},{"CamId":"1"}]})");
    EXPECT_EQ(cfg_GetCameraMngCacheConfig("D1", -1), 2);
    EXPECT_EQ(cfg_GetCameraMngCacheConfig("nobody", -1), 1);
}

TEST_F(CfgNodeTest, EntriesGetTheirInitialValues) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    Quil_MutexLock(n->hMutex);
    // Asking twice for event 100001 must give one entry, so a repeated item updates it instead of
    // adding a second one.
    stru_NQ_AlarmPolicy_Node *p = Cfg_FindOrCreatAlarmPolicyNode(&n->struAlarmPolicyList, 1000, 0, 100);
    stru_CFG_POLICY_EVENT_NODE *e = Cfg_FindOrCreatPolicyEventNode(p, 100001);
    EXPECT_EQ(e->StartTime, 0u);
    EXPECT_EQ(e->EndTime, 86360u);
    EXPECT_EQ(Cfg_FindOrCreatPolicyEventNode(p, 100001), e);

    // Marking keeps the built-in types that never come with the item.
    stru_NQ_INNERIOT_INFO *io = &n->struInIot;
    // 1093, 1098 and 1100 are already there from the node's load, so these calls only find them;
    // 1000, 1067 and 1011 are new.
    for (uint32_t t : {1000u, 1067u, 1093u, 1098u, 1100u, 1011u}) Cfg_FindOrCreatAIIoTNode(io, t, 0);
    EXPECT_EQ(io->MotionAbility, 1u);
    EXPECT_EQ(io->CloudSnapshotAbility, 1u);
    // No entry is asked for again between marking and releasing, so whatever the mark covers is
    // freed: 1000 and 1011 go. The other four are exempt from the mark, 1067 among them although
    // the load doesn't create it.
    Cfg_MarkInIotsDel(io);
    Cfg_ReleaseMarkedInIots(io);
    std::set<uint32_t> left;
    stru_QUIL_LIST_ITER it;
    for (auto *a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopHead(&io->struAIIoTList, &it)); a != nullptr;
         a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopNext(&io->struAIIoTList, &it))) {
        // Freed entries are still linked with uiUsed 0, so a walk over the list has to skip them.
        if (a->uiUsed != 0) left.insert(a->AIIoTType);
    }
    EXPECT_EQ(left, (std::set<uint32_t>{1067, 1093, 1098, 1100}));
    // A freed entry is reused in place by the next insertion.
    size_t uiBefore = io->struAIIoTList.uiCount;
    // uiCount counts linked entries, free ones included. 1005 moves into a place left by 1000 or
    // 1011, so the count doesn't grow.
    Cfg_FindOrCreatAIIoTNode(io, 1005, 0);
    EXPECT_EQ(io->struAIIoTList.uiCount, uiBefore);
    Quil_MutexUnLock(n->hMutex);
}

TEST_F(CfgNodeTest, DefaultOutputsOfALowPowerDevice) {
    stru_NQ_DEVICE_INFO dev = {};
    dev.AwakeAbility = 1;
    stru_QUIL_LIST actions = {};
    // An output set beforehand has to survive: the defaults fill in only types that are missing,
    // so 1011 keeps "{}" while 1002, 1005 and 1010 are added.
    Cfg_SetActionOutput(&actions, 1011, 0, "{}");
    Cfg_AddDefaultPolicyOutputs(&dev, &actions);
    std::map<uint32_t, std::string> out;
    stru_QUIL_LIST_ITER it;
    for (auto *a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopHead(&actions, &it)); a != nullptr;
         a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopNext(&actions, &it))) {
        out[a->AIIoTType] = a->OutPut;
    }
    // The size is checked before the lookups below, since operator[] of a map would add a missing
    // type and change it.
    EXPECT_EQ(out.size(), 4u);
    // The low-power flag decides these values: Duration 15 and PicType 8 here, against 30 and 2 in
    // the JSON further down, which is built without a device record.
    EXPECT_EQ(out[1002], R"({"CtrlType":"1","Duration":"15","StreamID":"0"})");
    EXPECT_EQ(out[1005], R"({"PicType":"8","GifFlag":"0"})");
    EXPECT_EQ(out[1010], R"({"CtrlType":"1","Duration":"15","StreamID":"1"})");
    EXPECT_EQ(out[1011], "{}");

    ST_KESTA_JSON *arr = Kesta_Json_CreateArray();
    // The third argument is what the policy already has. With the four outputs from above nothing
    // is added, so the same array can be used again for the empty list.
    Cfg_AddDefaultPolicyOutputsJson(nullptr, arr, &actions);
    EXPECT_EQ(Kesta_Json_GetArraySize(arr), 0) << "nothing is missing any more";
    stru_QUIL_LIST empty = {};
    Cfg_AddDefaultPolicyOutputsJson(nullptr, arr, &empty);
    char *pc = Kesta_Json_Print(arr);
    EXPECT_NE(std::string(pc).find(R"({"AIIoTType":"1005","AIIoTID":"0","OutPut":{"PicType":"2","GifFlag":"0"}})"),
              std::string::npos)
        << pc;
    EXPECT_NE(std::string(pc).find(R"("Duration":"30")"), std::string::npos) << "30 without a device record";
    // The printed text and the array are separate allocations, each with its own release call.
    Kesta_Json_DePrint(pc);
    Kesta_Json_Delete(arr);
    // The list itself lives on the stack, so no store call frees its entries. Each one is unlinked
    // first, then its OutPut goes before the entry that points to it.
    while (auto *a = static_cast<stru_CFG_ACTION_NODE *>(Quil_list_NodeRmvHead(&actions))) {
        free(a->OutPut);
        free(a);
    }
}

TEST_F(CfgNodeTest, TransportReportsSetTheSyncState) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    n->struDevInfo.AwakeAbility = 1;
    // A low-power device whose slot can't carry messages yet is not synced directly.
    ASSERT_EQ(Cfg_SetPeerDevCanUseStatus("D1", "G", 0, 0, 1), 0);
    // The report 0, 0, 1 sets only the slot flag. With 1, 1, 1 the device is due for a sync, and
    // the old-device flag changes with it, which is why the device record becomes dirty.
    EXPECT_EQ(n->iDirectFlag, 0);
    EXPECT_EQ(n->iSyncState, 0);
    EXPECT_EQ(n->iSlotFlag, 1);
    ASSERT_EQ(Cfg_SetPeerDevCanUseStatus("D1", "G", 1, 1, 1), 0);
    EXPECT_EQ(n->iSyncState, 1);
    EXPECT_EQ(n->struDevInfo.OldDevFlag, 1u);
    EXPECT_EQ(n->aucDirty[CFG_DIRTY_DEVICE], 1);
    ASSERT_EQ(Cfg_SetPeerDevCanUseStatus("D1", "G", 1, 1, 0), 0);
    // Losing the slot gives state 4, not the 0 of a node that was never ready, so the two cases
    // can be told apart.
    EXPECT_EQ(n->iSyncState, 4);
    EXPECT_EQ(n->iDirectFlag, 0);
    EXPECT_EQ(n->iSlotFlag, 0);
}

// Lists every path below the work folder (folders and files).
std::set<std::string> Tree(const std::string &root) {
    std::set<std::string> out;
    FILE *f = popen(("find '" + root + "'").c_str(), "r");
    char buf[4096];
    while (f != nullptr && fgets(buf, sizeof(buf), f) != nullptr) out.insert(buf);
    if (f != nullptr) pclose(f);
    return out;
}

TEST_F(CfgNodeTest, HostileDidsGetNoNodeAndTouchNothing) {
    // The owner's core files and another device must survive whatever id arrives.
    WriteFile("00000000", "devcfg.db", R"({"DevName":"owner"})");
    ASSERT_NE(Cfg_FindAndCreatPeerDevNode("G", "Keep1"), nullptr);
    // Taken after the owner's file and Keep1 exist, so that a removed path shows up in the
    // comparison as well as a new one.
    std::set<std::string> before = Tree(Work());
    const std::string kLong(33, 'a');
    // The ids cover the ways out of a device folder: the folder above itself, its parent, a
    // separator, the owner's own folder, an absolute path, and 33 characters, which is too long
    // for an id.
    for (const char *pcDid : {"", ".", "..", "a/b", "00000000", kLong.c_str(), "../config", "/tmp"}) {
        SCOPED_TRACE(pcDid);
        EXPECT_EQ(Cfg_FindAndCreatPeerDevNode("G", pcDid), nullptr);
        EXPECT_EQ(Cfg_SetPeerDevCanUseStatus(pcDid, "G", 0, 1, 1), -1);
        EXPECT_EQ(cfg_UnloadPeerConfig(pcDid), 0);
        EXPECT_EQ(NQ_GetDevInfo(pcDid), nullptr);
        // 7 is a value the call would not leave by chance: a refused id has to give -1 and keep
        // its hands off the output.
        int32_t iStatus = 7;
        EXPECT_EQ(NQ_GetSyncCfgStatus(pcDid, &iStatus), -1);
        EXPECT_EQ(iStatus, 7);
        char acPath[CFG_PATH_LEN];
        EXPECT_EQ(CfgStore_DevPath(pcDid, nullptr, acPath), -1);
    }
    EXPECT_EQ(Tree(Work()), before);
    EXPECT_EQ(cfg_UnloadPeerConfig(nullptr), 0);

    // Unloading a valid device removes exactly its folder.
    ASSERT_EQ(cfg_UnloadPeerConfig("Keep1"), 0);
    std::set<std::string> after = Tree(Work());
    std::set<std::string> gone;
    for (const std::string &p : before)
        if (!after.count(p)) gone.insert(p);
    // Without this check the loop below would pass on an empty set, even if the unload had removed
    // nothing.
    ASSERT_FALSE(gone.empty());
    // rfind with position 0 can match only at the start, so this is a prefix test: each vanished
    // path must lie in Keep1's folder.
    for (const std::string &p : gone) EXPECT_EQ(p.rfind(DevDir("Keep1"), 0), 0u) << p;
    EXPECT_EQ(ReadFile(DevDir("00000000") + "/devcfg.db"), R"({"DevName":"owner"})");
}

// Run by trace_paths.sh under strace: only the store's own calls, so every file call traced inside the work folder
// is the store's. Hostile ids must reach no path; the valid device only its own folder.
TEST_F(CfgNodeTest, TracedHostileDidsCallsOfTheStoreOnly) {
    const std::string kLong(33, 'a');
    for (const char *pcDid : {"", ".", "..", "a/b", "00000000", kLong.c_str()}) {
        // The results are not checked here, because the verdict comes from the trace; the test
        // above checks what the same calls return.
        Cfg_FindAndCreatPeerDevNode("G", pcDid);
        Cfg_SetPeerDevCanUseStatus(pcDid, "G", 0, 1, 1);
        cfg_UnloadPeerConfig(pcDid);
        NQ_GetDevInfo(pcDid);
        NQ_GetCameraInfo(pcDid, 0);
    }
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Valid1");
    ASSERT_NE(n, nullptr);
    Cfg_SetPeerItemDirty(n, CFG_DIRTY_CAMERA);
    Cfg_SavePeerDeviceItemFile(n);
    EXPECT_EQ(cfg_UnloadPeerConfig("Valid1"), 0);
}

TEST_F(CfgNodeTest, PathThatDoesNotFitIsRefused) {
    // A work folder so long that a device path can't fit in 256 bytes: refused, not cut.
    std::string deep = Work() + "/" + std::string(200, 'w');
    // The long folder name, the 26 characters of the id and the 16 of the file name make 242
    // before Work() and the separators are counted.
    ASSERT_EQ(system(("mkdir -p '" + deep + "'").c_str()), 0);
    ASSERT_EQ(Quil_SysInit(deep.c_str()), 0);
    char acPath[CFG_PATH_LEN];
    EXPECT_EQ(CfgStore_DevPath("D1234567890123456789012345", "devappsetting.db", acPath), -1);
    // acPath was not initialised, so the refusal itself has to write the empty string; a caller
    // that ignores the -1 then holds no half path.
    EXPECT_STREQ(acPath, "");
    // Puts the work folder back, so that the teardown runs on the folder the fixture set up.
    ASSERT_EQ(Quil_SysInit(Work().c_str()), 0);
}

TEST_F(CfgNodeTest, MediaServerValuesMarkTheDeviceOnlyWhenChanged) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    Cfg_SetPeerMediaSvrInf("D1", "1.2.3.4", "R", 80, "m.example");
    EXPECT_EQ(n->aucDirty[CFG_DIRTY_DEVICE], 1);
    n->aucDirty[CFG_DIRTY_DEVICE] = 0;
    // NULL means "keep what is stored", and the other values are the same as before, so nothing
    // has changed and the cleared mark stays 0. The Domain check below shows that the text was
    // kept.
    Cfg_SetPeerMediaSvrInf("D1", "1.2.3.4", nullptr, 80, nullptr);
    EXPECT_EQ(n->aucDirty[CFG_DIRTY_DEVICE], 0);
    Cfg_SetPeerMediaEncInf("D1", 0x31, "k", "l");
    EXPECT_EQ(n->aucDirty[CFG_DIRTY_DEVICE], 1);
    EXPECT_STREQ(n->struDevInfo.struMulMedia.Domain, "m.example");
    EXPECT_EQ(n->struDevInfo.struMulMedia.EncType, 0x31);
}

}  // namespace
