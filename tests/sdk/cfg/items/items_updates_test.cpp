// The store updates after a confirmed command, called directly and through the command client's store slots.
#include <deque>

#include "items_test_util.h"

namespace {

using itemstest::InUse;
using itemstest::ItemsTest;
using itemstest::Str;
using itemstest::Used;

class UpdatesTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        Apply(CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"0","Buss":{"VideoProperties":{"Len":"15"},"Other":"x"}},
            {"AIIoTType":"1093","AIIoTID":"0","Buss":{"Status":"0","TimeZone":"+8"}},
            {"AIIoTType":"1001","AIIoTID":"0","Buss":{"Ring":"1"}},
            {"AIIoTType":"1007","AIIoTID":"0","Buss":{"curModeId":"1","Brightness":"10","ModeList":[1]}},
            {"AIIoTType":"1000","AIIoTID":"0"},{"AIIoTType":"1005","AIIoTID":"0"}]})");
        for (uint8_t &d : m_n->aucDirty) d = 0;
    }
    std::string Buss(uint32_t t) {
        stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&m_n->struInIot, t, 0);
        return a != nullptr ? Str(a->Buss) : "<none>";
    }
};

TEST_F(UpdatesTest, BusinessTextsAreMergedByType) {
    struct C {
        const char *pcName;
        uint32_t uiType;
        const char *pcNew;
        const char *pcExpect;
    };
    const C cases[] = {
        {"1100 keeps both old members and puts the new one last", 1100, R"({"PhotoProperties":{"Size":"2"}})",
         R"({"VideoProperties":{"Len":"15"},"Other":"x","PhotoProperties":{"Size":"2"}})"},
        {"1100 replaces a member it carries", 1100, R"({"VideoProperties":{"Len":"30"}})",
         R"({"Other":"x","PhotoProperties":{"Size":"2"},"VideoProperties":{"Len":"30"}})"},
        {"1093 replaces only Status, as a number string", 1093, R"({"Status":1})",
         R"({"TimeZone":"+8","Status":"1"})"},
        {"1001 replaces the whole text", 1001, R"({"Chime":"2"})", R"({"Chime":"2"})"},
        {"1007 replaces the numbers it reads and the mode list", 1007, R"({"Brightness":"70","ModeList":[2,3],"x":"1"})",
         R"({"curModeId":"1","Brightness":"70","ModeList":[2,3]})"},
        {"an empty stored text takes the new one as it is (1000)", 1000, R"({"Any":"1"})", R"({"Any":"1"})"},
    };
    for (const C &c : cases) {
        SCOPED_TRACE(c.pcName);
        EXPECT_EQ(Cfg_SetInIotBuss("D1", c.uiType, 0, c.pcNew), 0);
        EXPECT_EQ(Buss(c.uiType), c.pcExpect);
        EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_INAIIOT], 1);
        m_n->aucDirty[CFG_DIRTY_INAIIOT] = 0;
    }
    // Empty stored texts take the new text whole for the merging types too.
    Apply(CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"1"},{"AIIoTType":"1093","AIIoTID":"1"},
        {"AIIoTType":"1007","AIIoTID":"1"}]})");
    for (uint32_t t : {1100u, 1093u, 1007u}) {
        EXPECT_EQ(Cfg_SetInIotBuss("D1", t, 1, "{\"Status\":\"5\",\"q\":1}"), 0);
        EXPECT_STREQ(Cfg_FindAIIoTNode(&m_n->struInIot, t, 1)->Buss, "{\"Status\":\"5\",\"q\":1}") << t;
    }
    // A stored lamp text that does not parse: the new setting is kept, merged into an empty object.
    Cfg_SetInIotBuss("D1", 1007, 1, "not json");
    EXPECT_EQ(Str(Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss), R"({"Status":"5","q":1})")
        << "a new text that does not parse changes nothing";
    Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss[0] = '{';  // damage the stored text
    Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss[1] = '\0';
    Cfg_SetInIotBuss("D1", 1007, 1, R"({"Brightness":"5"})");
    EXPECT_EQ(Str(Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss), R"({"Brightness":"5"})");
    // 1050: the device record's frame interval, and the Device item marked instead of InAIIoT.
    m_n->aucDirty[CFG_DIRTY_INAIIOT] = 0;
    EXPECT_EQ(Cfg_SetInIotBuss("D1", 1050, 0, R"({"AOVFrameInterval":"5"})"), 0);
    EXPECT_EQ(m_n->struDevInfo.AOVFrameInterval, 5u);
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_DEVICE], 1);
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_INAIIOT], 0);
    // No node, no entry: nothing happens.
    EXPECT_EQ(Cfg_SetInIotBuss("D9", 1001, 0, "{}"), 0);
    EXPECT_EQ(Cfg_SetInIotBuss("D1", 1001, 77, "{}"), 0);
    EXPECT_EQ(Cfg_FindAIIoTNode(&m_n->struInIot, 1001, 77), nullptr);
}

TEST_F(UpdatesTest, CameraBusinessAndHubName) {
    Apply(CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0"},{"CamId":"1"}]})");
    EXPECT_EQ(Cfg_SetInIotBuss("D1", 1012, 0,
                               R"({"CamList":[{"CamId":"1","ScanFrequery":"60","WDRMode":"1","HDRMode":"2",
                                   "PrivacyList":[{"RegionID":"3","RegionPoints":[{"x":"0.5","y":"0.5"}]}]}]})"),
              0);
    stru_CFG_CAMERA_NODE *c = Cfg_FindPeerCamNode("D1", 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ScanFrequery, 60u);
    EXPECT_EQ(c->WDRMode, 1u);
    EXPECT_EQ(c->HDRMode, 2u);
    EXPECT_EQ(Used<stru_CFG_PRIVACY_REGION_NODE>(&c->struPrivacyList), 1u);

    Apply(CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"9","IoTName":"Door"}]})");
    nqfake::LogCapture log;
    EXPECT_EQ(Cfg_SetIotHubName("D1", 1, 9, "Door"), 0);
    EXPECT_TRUE(log.Contains("set iotHub 1 9,hubName Door")) << "the same name still logs";
    EXPECT_EQ(Cfg_SetIotHubName("D1", 1, 9, std::string(200, 'z').c_str()), 0);
    EXPECT_EQ(Str(InUse<stru_CFG_HUBIOT_NODE>(&m_n->struIotHub.struIotList)[0]->IoTName), std::string(127, 'z'));
}

// A caller's policy record: one event with the given actions.
struct GivenPolicy {
    stru_NQ_AlarmPolicy_Node p{};
    stru_CFG_POLICY_EVENT_NODE e{};
    std::deque<stru_CFG_ACTION_NODE> actions;
    std::deque<stru_CFG_POLICY_FENCE_NODE> fences;
    GivenPolicy(uint32_t uiType, uint32_t uiEvent, int iActions, int iFences) {
        p.AIIoTType = uiType;
        p.PolicyID = 1;
        p.OpenFlag = 1;
        strcpy(p.PolicyName, "P");
        Quil_list_NodeInit(&p.struNode, &p);
        Quil_list_NodeInit(&e.struNode, &e);
        e.EventID = uiEvent;
        e.OpenFlag = 1;
        e.EndTime = 3600;
        Quil_List_NodeAddTail(&p.struEventList, &e.struNode);
        for (int i = 0; i < iActions; ++i) {
            actions.emplace_back();
            stru_CFG_ACTION_NODE &a = actions.back();
            a.uiUsed = 1;
            a.AIIoTType = 1002 + i;
            Quil_list_NodeInit(&a.struNode, &a);
            Quil_List_NodeAddTail(&e.struActionList, &a.struNode);
        }
        for (int i = 0; i < iFences; ++i) {
            fences.emplace_back();
            stru_CFG_POLICY_FENCE_NODE &f = fences.back();
            f.FenceID = 10 + i;
            Quil_list_NodeInit(&f.struNode, &f);
            Quil_List_NodeAddTail(&e.struFenceList, &f.struNode);
        }
    }
};

TEST_F(UpdatesTest, AlarmPoliciesAreStoredAndDeleted) {
    char acOut[] = "{\"CtrlType\":\"1\"}";
    GivenPolicy three(1000, 1, 3, 2);
    three.actions[0].OutPut = acOut;
    three.actions[0].uiOutPutLen = 5;  // the capacity word bounds what is read
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &three.p), 0);
    EXPECT_EQ(three.e.EventID, 100001u) << "the given entry holds the stored id";
    auto *p = Cfg_FindAlarmPolicyNode(&m_n->struAlarmPolicyList, 1000, 0, 1);
    ASSERT_NE(p, nullptr);
    auto events = InUse<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->EventID, 100001u);
    EXPECT_EQ(events[0]->EndTime, 3600u);
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 3u);
    EXPECT_EQ(Str(InUse<stru_CFG_ACTION_NODE>(&events[0]->struActionList)[0]->OutPut), "{\"Ctr");

    GivenPolicy one(1000, 100001, 1, 0);
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &one.p), 0);
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 1u) << "one action given where three were";
    EXPECT_EQ(Used<stru_CFG_POLICY_FENCE_NODE>(&events[0]->struFenceList), 0u);

    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D1", 1000, 0, 99), 0) << "not stored";
    EXPECT_EQ(Used<stru_NQ_AlarmPolicy_Node>(&m_n->struAlarmPolicyList), 1u);
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &three.p), 0);
    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D1", 1000, 0, 1), 0);
    EXPECT_EQ(Used<stru_NQ_AlarmPolicy_Node>(&m_n->struAlarmPolicyList), 0u);
    EXPECT_EQ(events[0]->uiUsed, 0u);
    EXPECT_EQ(Used<stru_CFG_POLICY_FENCE_NODE>(&events[0]->struFenceList), 0u) << "the fences are freed too";
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 0u);
    EXPECT_EQ(DevCfg_CmdSlots()->pfunStoreAlarmPolicy("D1", &three.p), 0) << "the command client's slot";
    EXPECT_EQ(DevCfg_CmdSlots()->pfunDeleteAlarmPolicy("D1", 1000, 0, 1), 0);
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D9", &three.p), -1) << "no list";
    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D9", 1000, 0, 1), -1);
}

TEST_F(UpdatesTest, TheCommandClientsSlotsReachTheStore) {
    struct Dirty {
        uint32_t uiBit;
        std::vector<int> marked;
    };
    const Dirty dirty[] = {{CFG_BIT_DEVICE, {CFG_DIRTY_DEVICE}},
                           {CFG_BIT_AI, {CFG_DIRTY_AI, CFG_DIRTY_AI_LABELS, CFG_DIRTY_AI_PICS}},
                           {CFG_BIT_SYSTEM, {}},
                           {3, {}},
                           {CFG_BIT_CHANNEL, {CFG_DIRTY_CHANNEL}},
                           {CFG_BIT_CHARGELIST, {CFG_DIRTY_CHARGELIST}}};
    for (const Dirty &d : dirty) {
        for (uint8_t &f : m_n->aucDirty) f = 0;
        EXPECT_EQ(Cfg_SetPeerItemDirty("D1", d.uiBit), 0);
        std::vector<int> got;
        for (int i = 0; i < CFG_DIRTY_COUNT; ++i) {
            if (m_n->aucDirty[i] != 0) got.push_back(i);
        }
        EXPECT_EQ(got, d.marked) << std::hex << d.uiBit;
    }
    EXPECT_EQ(Cfg_SetPeerItemDirty("D9", CFG_BIT_DEVICE), -1);

    Apply(CFG_BIT_DEVICE, R"({"DevType":"3103","AwakeAbility":"1","OldDevFlag":"1","SdkVersion":"7"})");
    Apply(CFG_BIT_SYSTEM, R"({"AppID":"APP"})");
    stru_CFG_DEV_VIEW v{};
    ASSERT_EQ(Cfg_GetPeerDevView("D1", &v), 0);
    EXPECT_EQ(v.uiDevType, 3103u);
    EXPECT_EQ(v.uiAwakeAbility + v.uiOldDevFlag, 2u);
    EXPECT_STREQ(v.acAppId, "APP");
    EXPECT_EQ(Cfg_GetPeerDevView("D9", &v), -1);

    const stru_DEVCFG_CMD_SLOTS *s = DevCfg_CmdSlots();
    Apply(CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0"}]})");
    EXPECT_EQ(s->pfunSetCamStatus("D1", 0, 1), 0);
    EXPECT_EQ(s->pfunSetCamOsdInf("D1", 0, 2, "Gate"), 0);
    EXPECT_EQ(s->pfunSetCamStatus("D1", 5, 1), -1) << "no such camera";
    EXPECT_EQ(Cfg_FindPeerCamNode("D1", 0)->CamStatus, 1u);
    EXPECT_STREQ(Cfg_FindPeerCamNode("D1", 0)->OSDName, "Gate");
    EXPECT_EQ(s->pfunSetDevName("D1", std::string(80, 'n').c_str()), 0);
    EXPECT_EQ(Str(m_n->struDevInfo.DevName), std::string(63, 'n'));
    EXPECT_EQ(s->pfunSetDevName("D9", "x"), -1);
    EXPECT_EQ(s->pfunAddPresetPoint("D1", 4, "P4", "pic", 10, -20, 1.5, 4.0), 0);
    EXPECT_EQ(Jq(".PreSets[0]", Written(CFG_BIT_PRESET)),
              R"({"PresetId":"4","Name":"P4","PicID":"pic","Point":{"X":"10","Y":"-20","Z":1.5,"FocalLen":4}})");
    EXPECT_EQ(s->pfunDelPresetPoint("D1", 4), 0);
    EXPECT_EQ(s->pfunDelPresetPoint("D1", 4), -1);
    EXPECT_EQ(s->pfunAddIotToHub("D1", 34, 5, 0), 0);
    EXPECT_EQ(s->pfunSetIotHubProp("D1", 34, 5, "{\"a\":1}"), 0);
    EXPECT_EQ(s->pfunDeleteIotFromHub("D1", 34, 5, 0), 0);
    EXPECT_EQ(s->pfunSetIotHubOpenFlag("D1", 34, 5, 1), -1) << "deleted";
    EXPECT_EQ(s->pfunSetInIotOpenFlag("D1", 1000, 0, 0), 0);
    EXPECT_EQ(Cfg_FindAIIoTNode(&m_n->struInIot, 1000, 0)->OpenFlag, 0u);
    EXPECT_EQ(s->pfunSetSceneModeParam("D1", "{\"m\":1}"), 0);
    EXPECT_STREQ(m_n->struSceneMode.Param, "{\"m\":1}");
    EXPECT_EQ(s->pfunSetEnergyWorkType("D1", 2, 3), 0);
    EXPECT_EQ(m_n->struEnergy.CurModeId + m_n->struEnergy.WorkType, 5u);
    Apply(CFG_BIT_CHANNEL, R"({"Channs":[{"ChanID":"2"}]})");
    EXPECT_EQ(s->pfunSetPeerChannelSubDid("D1", 2, "SUB2"), 0);
    EXPECT_EQ(s->pfunSetPeerChannelName("D1", 3, "x"), -1);
    EXPECT_STREQ(Cfg_FindPeerChannelNode("D1", 2)->DevID, "SUB2");
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_PRESET] + m_n->aucDirty[CFG_DIRTY_AIIOTHUB] + m_n->aucDirty[CFG_DIRTY_SCENEMODE],
              0)
        << "the slots mark nothing: their caller does";
}

}  // namespace
