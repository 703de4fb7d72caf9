// The store updates after a confirmed command, called directly and through the command client's store slots.
#include <deque>

#include "items_test_util.h"

namespace {

using itemstest::InUse;
using itemstest::ItemsTest;
using itemstest::Str;
using itemstest::Used;

// Gives D1 a set of built-in entries, all with id 0, whose business texts differ by type so that
// each way of merging has something to work on. Types 1000 and 1005 have no text at all.
class UpdatesTest : public ItemsTest {
protected:
    void SetUp() override {
        ItemsTest::SetUp();
        Apply(CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"0","Buss":{"VideoProperties":{"Len":"15"},"Other":"x"}},
            {"AIIoTType":"1093","AIIoTID":"0","Buss":{"Status":"0","TimeZone":"+8"}},
            {"AIIoTType":"1001","AIIoTID":"0","Buss":{"Ring":"1"}},
            {"AIIoTType":"1007","AIIoTID":"0","Buss":{"curModeId":"1","Brightness":"10","ModeList":[1]}},
            {"AIIoTType":"1000","AIIoTID":"0"},{"AIIoTType":"1005","AIIoTID":"0"}]})");
        // Applying the entries may leave marks, so they are cleared. A flag found set in a test
        // then comes from the call under test.
        for (uint8_t &d : m_n->aucDirty) d = 0;
    }
    std::string Buss(uint32_t t) {
        stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&m_n->struInIot, t, 0);
        return a != nullptr ? Str(a->Buss) : "<none>";
    }
};

// Runs the merge rule of each type on the texts from SetUp, then the edge cases: empty stored
// texts, texts that do not parse, the type that lives in the device record, and targets that do
// not exist.
TEST_F(UpdatesTest, BusinessTextsAreMergedByType) {
    struct C {
        const char *pcName;
        uint32_t uiType;
        const char *pcNew;
        const char *pcExpect;
    };
    // The rows depend on their order, because each starts from what the row before left. The
    // second finds PhotoProperties already stored by the first. Its new VideoProperties takes the
    // place of the old one but goes to the end, so the order becomes Other, PhotoProperties,
    // VideoProperties.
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
        // Cleared so that the next row has to set the mark itself.
        m_n->aucDirty[CFG_DIRTY_INAIIOT] = 0;
    }
    // Empty stored texts take the new text whole for the merging types too.
    Apply(CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"1"},{"AIIoTType":"1093","AIIoTID":"1"},
        {"AIIoTType":"1007","AIIoTID":"1"}]})");
    // With nothing stored there is no merging or converting: q stays a bare number and is kept for
    // types 1093 and 1007 as well, although their merges in the table above take only certain
    // members.
    for (uint32_t t : {1100u, 1093u, 1007u}) {
        EXPECT_EQ(Cfg_SetInIotBuss("D1", t, 1, "{\"Status\":\"5\",\"q\":1}"), 0);
        EXPECT_STREQ(Cfg_FindAIIoTNode(&m_n->struInIot, t, 1)->Buss, "{\"Status\":\"5\",\"q\":1}") << t;
    }
    // A stored lamp text that does not parse: the new setting is kept, merged into an empty object.
    Cfg_SetInIotBuss("D1", 1007, 1, "not json");
    EXPECT_EQ(Str(Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss), R"({"Status":"5","q":1})")
        << "a new text that does not parse changes nothing";
    Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss[0] = '{';  // damage the stored text
    // Leaves just "{" as the stored text. The write goes straight into the stored buffer, which
    // has room because the longer text from the loop above is in it.
    Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss[1] = '\0';
    Cfg_SetInIotBuss("D1", 1007, 1, R"({"Brightness":"5"})");
    // Nothing of the damaged text survives: Status and q are gone, and only the new member is
    // there.
    EXPECT_EQ(Str(Cfg_FindAIIoTNode(&m_n->struInIot, 1007, 1)->Buss), R"({"Brightness":"5"})");
    // 1050: the device record's frame interval, and the Device item marked instead of InAIIoT.
    m_n->aucDirty[CFG_DIRTY_INAIIOT] = 0;
    // No entry of type 1050 has been applied, so the update does not need one. The value goes to
    // the device record, with the string "5" read as a number.
    EXPECT_EQ(Cfg_SetInIotBuss("D1", 1050, 0, R"({"AOVFrameInterval":"5"})"), 0);
    EXPECT_EQ(m_n->struDevInfo.AOVFrameInterval, 5u);
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_DEVICE], 1);
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_INAIIOT], 0);
    // No node, no entry: nothing happens.
    EXPECT_EQ(Cfg_SetInIotBuss("D9", 1001, 0, "{}"), 0);
    // A missing device or entry also returns 0, so the return value does not tell the caller
    // whether anything was stored. The lookup below shows that no entry is made on the way.
    EXPECT_EQ(Cfg_SetInIotBuss("D1", 1001, 77, "{}"), 0);
    EXPECT_EQ(Cfg_FindAIIoTNode(&m_n->struInIot, 1001, 77), nullptr);
}

TEST_F(UpdatesTest, CameraBusinessAndHubName) {
    // The cameras have to be in the store first, as the business text below is matched to them by
    // CamId.
    Apply(CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0"},{"CamId":"1"}]})");
    // The camera is chosen by the CamId inside the text, not by the id argument: the call passes 0
    // and camera 1 changes.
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
    // 200 characters go in and 127 are kept. The stored name is still terminated, because Str
    // reads up to the zero byte.
    EXPECT_EQ(Cfg_SetIotHubName("D1", 1, 9, std::string(200, 'z').c_str()), 0);
    EXPECT_EQ(Str(InUse<stru_CFG_HUBIOT_NODE>(&m_n->struIotHub.struIotList)[0]->IoTName), std::string(127, 'z'));
}

// A caller's policy record: one event with the given actions.
struct GivenPolicy {
    stru_NQ_AlarmPolicy_Node p{};
    // The policy's list links to this member's address, and the event's lists link to the entries
    // below. A GivenPolicy must therefore stay where it was built: a copy would still point into
    // the first object.
    stru_CFG_POLICY_EVENT_NODE e{};
    // A deque, because emplace_back on it does not move the entries that the list already links; a
    // vector could.
    std::deque<stru_CFG_ACTION_NODE> actions;
    std::deque<stru_CFG_POLICY_FENCE_NODE> fences;
    // Builds policy 1 of the given type with one event. The counts set how many actions and fences
    // hang under that event, and 0 leaves the list empty.
    GivenPolicy(uint32_t uiType, uint32_t uiEvent, int iActions, int iFences) {
        p.AIIoTType = uiType;
        p.PolicyID = 1;
        p.OpenFlag = 1;
        strcpy(p.PolicyName, "P");
        // Each node is given its owner's address before it is linked, because walking a list hands
        // out owners, not nodes.
        Quil_list_NodeInit(&p.struNode, &p);
        Quil_list_NodeInit(&e.struNode, &e);
        // The event's uiUsed stays 0, and the store takes the event all the same.
        e.EventID = uiEvent;
        e.OpenFlag = 1;
        e.EndTime = 3600;
        Quil_List_NodeAddTail(&p.struEventList, &e.struNode);
        for (int i = 0; i < iActions; ++i) {
            actions.emplace_back();
            stru_CFG_ACTION_NODE &a = actions.back();
            a.uiUsed = 1;
            // Counting up from 1002 gives each action its own type.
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

// Stores a policy, stores it again with less in it, then deletes it, checking at each step that
// the entries below the event follow. The same calls are then made through the command slots and
// for an unknown device.
TEST_F(UpdatesTest, AlarmPoliciesAreStoredAndDeleted) {
    char acOut[] = "{\"CtrlType\":\"1\"}";
    GivenPolicy three(1000, 1, 3, 2);
    three.actions[0].OutPut = acOut;
    three.actions[0].uiOutPutLen = 5;  // the capacity word bounds what is read
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &three.p), 0);
    EXPECT_EQ(three.e.EventID, 100001u) << "the given entry holds the stored id";
    // The policy is found by type, id and policy id together; the id is 0 because the given record
    // never set one.
    auto *p = Cfg_FindAlarmPolicyNode(&m_n->struAlarmPolicyList, 1000, 0, 1);
    ASSERT_NE(p, nullptr);
    auto events = InUse<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->EventID, 100001u);
    EXPECT_EQ(events[0]->EndTime, 3600u);
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 3u);
    // With a capacity of 5, the first five characters of the output are stored, which is {"Ctr,
    // and the cut text is terminated.
    EXPECT_EQ(Str(InUse<stru_CFG_ACTION_NODE>(&events[0]->struActionList)[0]->OutPut), "{\"Ctr");

    // The same policy again, this time naming the event by its stored id 100001. The event already
    // in the store is matched and refilled, which is why the pointer in events[0] can be used for
    // the checks that follow.
    GivenPolicy one(1000, 100001, 1, 0);
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &one.p), 0);
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 1u) << "one action given where three were";
    EXPECT_EQ(Used<stru_CFG_POLICY_FENCE_NODE>(&events[0]->struFenceList), 0u);

    // Deleting a policy that is not stored returns 0 and leaves the others alone; only an unknown
    // device gives -1.
    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D1", 1000, 0, 99), 0) << "not stored";
    EXPECT_EQ(Used<stru_NQ_AlarmPolicy_Node>(&m_n->struAlarmPolicyList), 1u);
    // Fills the event with three actions and two fences again, so that the delete has something to
    // free at each level.
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D1", &three.p), 0);
    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D1", 1000, 0, 1), 0);
    EXPECT_EQ(Used<stru_NQ_AlarmPolicy_Node>(&m_n->struAlarmPolicyList), 0u);
    // The pointer can still be read after the delete because freeing an entry clears its uiUsed
    // and keeps the entry in the list.
    EXPECT_EQ(events[0]->uiUsed, 0u);
    EXPECT_EQ(Used<stru_CFG_POLICY_FENCE_NODE>(&events[0]->struFenceList), 0u) << "the fences are freed too";
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&events[0]->struActionList), 0u);
    EXPECT_EQ(DevCfg_CmdSlots()->pfunStoreAlarmPolicy("D1", &three.p), 0) << "the command client's slot";
    EXPECT_EQ(DevCfg_CmdSlots()->pfunDeleteAlarmPolicy("D1", 1000, 0, 1), 0);
    EXPECT_EQ(Cfg_StoreAlarmPolicy("D9", &three.p), -1) << "no list";
    EXPECT_EQ(Cfg_DeleteAlarmPolicy("D9", 1000, 0, 1), -1);
}

// First the marks that each item bit sets, then the view of a device, then the single-value slots
// one after another, mostly with a hit followed by a miss.
TEST_F(UpdatesTest, TheCommandClientsSlotsReachTheStore) {
    struct Dirty {
        uint32_t uiBit;
        std::vector<int> marked;
    };
    // An item can have several files and so several marks: the AI bit sets three. A bit with none,
    // such as the system item, still returns 0.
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
        // The indexes are collected in rising order, so a row with several marks must list them
        // that way too.
        for (int i = 0; i < CFG_DIRTY_COUNT; ++i) {
            if (m_n->aucDirty[i] != 0) got.push_back(i);
        }
        EXPECT_EQ(got, d.marked) << std::hex << d.uiBit;
    }
    EXPECT_EQ(Cfg_SetPeerItemDirty("D9", CFG_BIT_DEVICE), -1);

    // The view joins two items: the type and the abilities come from the device record, the app id
    // from the system item. Both have to be applied before it is read.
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
    // A name of 80 characters is cut to 63.
    EXPECT_EQ(s->pfunSetDevName("D1", std::string(80, 'n').c_str()), 0);
    EXPECT_EQ(Str(m_n->struDevInfo.DevName), std::string(63, 'n'));
    EXPECT_EQ(s->pfunSetDevName("D9", "x"), -1);
    EXPECT_EQ(s->pfunAddPresetPoint("D1", 4, "P4", "pic", 10, -20, 1.5, 4.0), 0);
    // The coordinates X and Y are written as strings, while Z and FocalLen stay bare numbers, and
    // the whole 4.0 has no decimal point.
    EXPECT_EQ(Jq(".PreSets[0]", Written(CFG_BIT_PRESET)),
              R"({"PresetId":"4","Name":"P4","PicID":"pic","Point":{"X":"10","Y":"-20","Z":1.5,"FocalLen":4}})");
    EXPECT_EQ(s->pfunDelPresetPoint("D1", 4), 0);
    EXPECT_EQ(s->pfunDelPresetPoint("D1", 4), -1);
    // The entry is made, changed and deleted in turn, so the last call fails for want of an entry
    // and not for want of a device.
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
    // The sub-device id ends up in the channel's DevID. Only channel 2 exists, so naming channel 3
    // is refused and no channel is made for it.
    EXPECT_EQ(s->pfunSetPeerChannelSubDid("D1", 2, "SUB2"), 0);
    EXPECT_EQ(s->pfunSetPeerChannelName("D1", 3, "x"), -1);
    EXPECT_STREQ(Cfg_FindPeerChannelNode("D1", 2)->DevID, "SUB2");
    // None of these three items has been applied since the loop last cleared the flags, so a mark
    // here could only come from the slots.
    EXPECT_EQ(m_n->aucDirty[CFG_DIRTY_PRESET] + m_n->aucDirty[CFG_DIRTY_AIIOTHUB] + m_n->aucDirty[CFG_DIRTY_SCENEMODE],
              0)
        << "the slots mark nothing: their caller does";
}

// A caller's list of plain entries (points, actions): a deque keeps their addresses while the list links them.
template <typename T>
struct GivenList {
    // The records below take a copy of this header, while the entries stay in the deque. The
    // GivenList has to live until the last call that uses such a record.
    stru_QUIL_LIST list{};
    std::deque<T> entries;
    // Passing 0 makes an entry that is linked but not in use, to see whether the store skips it.
    // The reference stays good after further calls, as the deque does not move its entries.
    T &Add(uint32_t uiUsed = 1) {
        entries.emplace_back();
        T &e = entries.back();
        e.uiUsed = uiUsed;
        Quil_list_NodeInit(&e.struNode, &e);
        Quil_List_NodeAddTail(&list, &e.struNode);
        return e;
    }
};

// The records a confirmed request carried: streams, cruises, time policies, GB, fences and energy models.
TEST_F(UpdatesTest, RequestRecordsReachTheStoreThroughTheCommandSlots) {
    const stru_DEVCFG_CMD_SLOTS *s = DevCfg_CmdSlots();
    // A stream count of 2 allows the stream ids 0 and 1. No stream is listed yet, so the first
    // call has to make the entry.
    Apply(CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0","StreamCount":"2"}]})");

    stru_NQ_STREAM_NODE v{};
    v.Resolution = 3;
    v.Width = 1920;
    v.EncType = 2;
    v.BiteRate = 2048;
    v.RateType = 1;
    // The stream id comes from the argument, not from the record, whose own StreamID is still 0;
    // the stored entry must show 1.
    EXPECT_EQ(s->pfunSetVideoParam("D1", 0, 1, &v), 0);
    auto streams = itemstest::All<stru_NQ_STREAM_NODE>(&Cfg_FindPeerCamNode("D1", 0)->struStreamerList);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]->StreamID, 1);
    EXPECT_EQ(streams[0]->Width + streams[0]->BiteRate + streams[0]->RateType, 1920u + 2048u + 1u);
    v.BiteRate = 512;
    EXPECT_EQ(s->pfunSetVideoParam("D1", 0, 1, &v), 0);
    EXPECT_EQ(itemstest::All<stru_NQ_STREAM_NODE>(&Cfg_FindPeerCamNode("D1", 0)->struStreamerList).size(), 1u);
    // Reading through the pointer taken before the second call also shows that the entry was
    // changed in place.
    EXPECT_EQ(streams[0]->BiteRate, 512u) << "the same stream is updated, not appended";
    {
        nqfake::LogCapture log;
        EXPECT_EQ(s->pfunSetVideoParam("D1", 0, 2, &v), -1) << "not below the stream count";
        EXPECT_TRUE(log.Contains("can not find streamId 2"));
    }
    EXPECT_EQ(s->pfunSetVideoParam("D1", 4, 0, &v), -1) << "no such camera";
    EXPECT_EQ(s->pfunSetVideoParam("D9", 0, 0, &v), -1) << "no node";

    ST_NQ_AUDIO_NODE a{};
    a.EncType = 4;
    a.SampleRate = 16000;
    a.Channel = 1;
    a.Depth = 16;
    EXPECT_EQ(s->pfunSetAudioParam("D1", 0, &a), 0);
    a.SampleRate = 8000;
    // A second call for the same camera must not add an entry: one remains, with the new rate and
    // the old depth, 8000 + 16 = 8016.
    EXPECT_EQ(s->pfunSetAudioParam("D1", 0, &a), 0);
    auto audio = InUse<ST_NQ_AUDIO_NODE>(&Cfg_FindPeerCamNode("D1", 0)->struAudioList);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0]->StreamID, 0);
    EXPECT_EQ(audio[0]->SampleRate + audio[0]->Depth, 8016u);
    EXPECT_EQ(s->pfunSetAudioParam("D1", 4, &a), -1);

    // Cruise 1 tours 3, 1, 2; the confirmed request gives 2, 3 (and an unused entry) with one bounded output.
    Apply(CFG_BIT_PRESET, R"({"Sign":"1","Cruises":[{"CruiseID":"1","Name":"Old","PresetPoints":[{"PresetID":"3"},
        {"PresetID":"1"},{"PresetID":"2"}],"Action":[{"AIIoTType":"1009","AIIoTID":"0","OutPut":{"a":"1"}},
        {"AIIoTType":"1010","AIIoTID":"0"}]}]})");
    stru_CFG_CRUISE_NODE c{};
    c.CruiseID = 1;
    memset(c.Name, 'n', sizeof(c.Name));  // no terminator: the copy stops at the field
    GivenList<stru_CFG_CRUISE_POINT_NODE> pts;
    pts.Add().PresetID = 2;
    // An unused entry between two used ones: point 9 must be missing from the result without
    // ending the walk, so that 3 is still reached.
    pts.Add(0).PresetID = 9;
    pts.Add().PresetID = 3;
    // The header is copied only once the list is filled, as a copy does not follow later calls of
    // Add.
    c.struPointList = pts.list;
    GivenList<stru_CFG_ACTION_NODE> acts;
    char acOut[] = "{\"CtrlType\":\"2\"}";
    stru_CFG_ACTION_NODE &act = acts.Add();
    act.AIIoTType = 1011;
    act.OutPut = acOut;
    // The size counts the terminator too, so the whole output is taken; compare the cut ones,
    // where the length is 5.
    act.uiOutPutLen = sizeof(acOut);
    c.struActionList = acts.list;
    EXPECT_EQ(s->pfunAddCruise("D1", &c), 0);
    // The request replaces the cruise instead of merging with it. The tour 3, 1, 2 becomes 2, 3,
    // both old actions give way to the one of type 1011, and the unterminated name is kept as 31
    // characters.
    EXPECT_EQ(Jq(".Cruises", Written(CFG_BIT_PRESET)),
              R"([{"CruiseID":"1","OpenFlag":"0","Name":")" + std::string(31, 'n') +
                  R"(","CriuseType":"0","Speed":"0","AutoHome":"0","PresetPoints":[{"PresetID":"2"},{"PresetID":"3"}],"Action":[{"AIIoTType":"1011","AIIoTID":"0","OutPut":{"CtrlType":"2"}}]}])");
    // The same record under an unknown id makes a second cruise, which must outlive the deletion
    // of the first.
    c.CruiseID = 5;
    EXPECT_EQ(s->pfunAddCruise("D1", &c), 0) << "a new cruise";
    EXPECT_EQ(s->pfunDelCruise("D1", 1), 0);
    EXPECT_EQ(s->pfunDelCruise("D1", 1), -1) << "already freed";
    EXPECT_EQ(Jq("[.Cruises[].CruiseID]", Written(CFG_BIT_PRESET)), R"(["5"])");

    // Time policies: one made, its outputs replaced, then deleted.
    str_nq_timepolicy_node t{};
    t.PolicyID = 7;
    t.OpenFlag = 1;
    t.Week = 62;
    t.StartTime = 79200;
    t.EndTime = 21600;
    strcpy(t.PolicyName, "Night");
    strcpy(t.Day, "2026-12-17");
    GivenList<stru_CFG_ACTION_NODE> two;
    two.Add().AIIoTType = 1007;
    two.Add().AIIoTType = 1009;
    two.entries[0].OutPut = acOut;
    two.entries[0].uiOutPutLen = 5;
    t.struActionList = two.list;
    EXPECT_EQ(s->pfunSetTimePolicy("D1", &t), 0);
    // This pointer is used again after the second call, so the policy has to be updated in place.
    auto *tp = Cfg_FindTimePolicyNode(&m_n->struTimePolicyList, 7);
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(Str(tp->PolicyName) + "/" + Str(tp->Day), "Night/2026-12-17");
    EXPECT_EQ(tp->StartTime + tp->EndTime, 79200u + 21600u);
    EXPECT_EQ(Jq("[.Policys[].Output]", Written(CFG_BIT_TIMEPOLICY)), "[null]")
        << "a cut output that no longer parses is left out";
    ASSERT_EQ(Used<stru_CFG_ACTION_NODE>(&tp->struActionList), 2u);
    GivenList<stru_CFG_ACTION_NODE> one;
    one.Add().AIIoTType = 1009;
    // The record now refers to the shorter list. The stored policy must end with that one action
    // and keep none of the two from before.
    t.struActionList = one.list;
    EXPECT_EQ(s->pfunSetTimePolicy("D1", &t), 0);
    EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&tp->struActionList), 1u) << "the old outputs are freed";
    EXPECT_EQ(InUse<stru_CFG_ACTION_NODE>(&tp->struActionList)[0]->AIIoTType, 1009u);
    EXPECT_EQ(s->pfunDelTimePolicy("D1", 7), 0);
    EXPECT_EQ(Used<str_nq_timepolicy_node>(&m_n->struTimePolicyList), 0u);
    EXPECT_EQ(s->pfunDelTimePolicy("D1", 7), -1);
    EXPECT_EQ(s->pfunSetTimePolicy("D9", &t), -1);

    // GB: 1 when the record took the copy, 0 when it was equal.
    stru_ST_NQ_GB_CONFIG g = m_n->struGb;
    // An untouched copy of the stored record is equal to it, so the slot reports that nothing was
    // taken.
    EXPECT_EQ(s->pfunSetDstGBCfgInfo("D1", &g), 0);
    g.EnableFlag = 1;
    strcpy(g.RemotePswd, "SipC4NARY");
    strcpy(g.Channel[32], "34020000001320000033");
    // The whole field is filled with no terminator, so the copy has to stop by itself; 19
    // characters are kept.
    memset(g.RemoteInf.Domain, 'd', sizeof(g.RemoteInf.Domain));
    EXPECT_EQ(s->pfunSetDstGBCfgInfo("D1", &g), 1);
    EXPECT_EQ(Str(m_n->struGb.RemotePswd) + Str(m_n->struGb.Channel[32]), "SipC4NARY34020000001320000033");
    EXPECT_EQ(Str(m_n->struGb.RemoteInf.Domain), std::string(19, 'd')) << "every text stays terminated";
    // The store's own record is passed as the source here. It is equal to itself, so the answer is
    // 0 again.
    EXPECT_EQ(s->pfunSetDstGBCfgInfo("D1", &m_n->struGb), 0);
    EXPECT_EQ(s->pfunSetDstGBCfgInfo("D9", &g), -1);

    // Fences: made with the points given (an unused entry skipped), changed with fewer, then deleted.
    Apply(CFG_BIT_FENCE, R"({"Sign":"1","RegionInfo":[{"RegionId":"1","Direction":"0","RegionPoints":[{"X":"0.1","Y":"0.1"}]}]})");
    GivenList<stru_CFG_FENCE_POINT_NODE> three;
    three.Add().X = 0.25;
    three.Add(0).X = 9;
    three.Add().X = 0.5;
    three.Add().Y = 0.75;
    // The last argument chooses between adding, with 1, and only changing, with 0. Of the four
    // points linked, one is unused, so region 2 gets three beside region 1 from the applied item.
    EXPECT_EQ(s->pfunSetFenceRegion("D1", 2, 1, &three.list, 1), 0);
    EXPECT_EQ(Jq("[.RegionInfo[]|[.RegionId,.Direction,(.RegionPoints|length)]]", Written(CFG_BIT_FENCE)),
              R"([["1","0",1],["2","1",3]])");
    GivenList<stru_CFG_FENCE_POINT_NODE> twoPts;
    twoPts.Add().X = 0.5;
    twoPts.Add().Y = 0.5;
    EXPECT_EQ(s->pfunSetFenceRegion("D1", 2, 2, &twoPts.list, 0), 0);
    // The three old points are gone, not overwritten in part. Fractions are written with six
    // decimals and a plain zero as "0", both as strings.
    EXPECT_EQ(Jq(".RegionInfo[1]", Written(CFG_BIT_FENCE)),
              R"({"RegionId":"2","Direction":"2","RegionPoints":[{"X":"0.500000","Y":"0"},{"X":"0","Y":"0.500000"}]})");
    EXPECT_EQ(s->pfunSetFenceRegion("D1", 3, 2, &twoPts.list, 0), -1) << "a change makes no region";
    EXPECT_EQ(s->pfunSetFenceRegion("D1", 1, 0, &twoPts.list, 1), 0) << "an add of a known id replaces it";
    EXPECT_EQ(Jq("[.RegionInfo[]|.RegionPoints|length]", Written(CFG_BIT_FENCE)), "[2,2]");
    EXPECT_EQ(s->pfunDelFenceRegion("D1", 2), 0);
    // Deleting a region twice returns 0 both times, unlike presets, cruises and time policies,
    // where the second delete gives -1.
    EXPECT_EQ(s->pfunDelFenceRegion("D1", 2), 0);
    EXPECT_EQ(Jq("[.RegionInfo[].RegionId]", Written(CFG_BIT_FENCE)), R"(["1"])");
    EXPECT_EQ(s->pfunDelFenceRegion("D9", 1), -1);

    // Energy models: levels taken, outputs found or made by (type, id) and their texts replaced.
    Apply(CFG_BIT_ENERGYMODE, R"({"Sign":"1","Models":[{"ModeId":"1","Uplevel":"80","DownLevel":"20",
        "Action":[{"AIIoTType":"1009","AIIoTID":"0","OutPut":{"a":"1"}},{"AIIoTType":"1010","AIIoTID":"0","OutPut":{"b":"1"}}]}]})");
    // An energy model merges its outputs, where a cruise or time policy replaces them: an output
    // that the request does not name stays as it was.
    stru_CFG_ENERGY_MODE_NODE e{};
    e.ModeId = 1;
    e.Uplevel = 60;
    e.DownLevel = 10;
    GivenList<stru_CFG_ACTION_NODE> eo;
    char acNew[] = "{\"a\":\"2\"}";
    eo.Add().AIIoTType = 1009;
    eo.entries[0].OutPut = acNew;
    eo.entries[0].uiOutPutLen = sizeof(acNew);
    eo.Add().AIIoTType = 1011;
    e.struActionList = eo.list;
    EXPECT_EQ(s->pfunSetEnergyModel("D1", &e), 0);
    // The levels are the new ones. Output 1009 gets its new text, 1010 keeps the old one because
    // the request left it out, and 1011 is added at the end without an OutPut since none was
    // given.
    EXPECT_EQ(Jq(".Models", Written(CFG_BIT_ENERGYMODE)),
              R"([{"ModeId":"1","Uplevel":"60","DownLevel":"10","Action":[{"AIIoTType":"1009","AIIoTID":"0","OutPut":{"a":"2"}},{"AIIoTType":"1010","AIIoTID":"0","OutPut":{"b":"1"}},{"AIIoTType":"1011","AIIoTID":"0"}]}])");
    EXPECT_EQ(s->pfunSetEnergyModel("D9", &e), -1);
}

}  // namespace
