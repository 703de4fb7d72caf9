// One table of cases per item family: the readers' rules for missing members, defaults, list re-reads, over-long
// texts and bad types, and what the writers leave out.
#include "items_test_util.h"

namespace {

using itemstest::All;
using itemstest::Case;
using itemstest::InUse;
using itemstest::Item;
using itemstest::ItemsTest;
using itemstest::Str;
using itemstest::Used;

// Longer than the text field it is used for, to show where a name is cut.
const std::string k200(200, 'n');

// Finds the first entry in use by its type alone, whatever its id, so the cases list a type once
// per item. Returns null when the type is absent or its entry was freed, which some cases expect.
stru_CFG_AIIOT_NODE *InIot(stru_CFG_PEERDEV_NODE *n, uint32_t t) {
    for (auto *a : InUse<stru_CFG_AIIOT_NODE>(&n->struInIot.struAIIoTList)) {
        if (a->AIIoTType == t) return a;
    }
    return nullptr;
}
// Goes over all camera entries and looks at CamId only, without asking whether the entry is in
// use. Callers dereference the result at once, so they apply a Camera item with CamId 0 first.
stru_CFG_CAMERA_NODE *Cam0(stru_CFG_PEERDEV_NODE *n) {
    for (auto *c : All<stru_CFG_CAMERA_NODE>(&n->struCamInfo.struCamList)) {
        if (c->CamId == 0) return c;
    }
    return nullptr;
}
// Takes over the text a Cfg_Build function returns: copies it, then releases it with the JSON
// library's own call. The argument must not be used afterwards.
std::string Build(char *pc) {
    std::string s = Str(pc);
    Kesta_Json_DePrint(pc);
    return s;
}

TEST_F(ItemsTest, IotItems) {
    // A case is a name, the items to apply in their order, and a check of the node. Where a case
    // has several items, the earlier ones set up the state that the last one must keep, replace or
    // clear.
    RunCases({
        {"SupportCloudFlag missing gives 1",
         {{CFG_BIT_INAIIOT, R"({"SupportCloudFlag":"0"})"}, {CFG_BIT_INAIIOT, "{}"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(n->struInIot.SupportCloudFlag, 1u); }},
        {"SupportCloudFlag 0 gives 0", {{CFG_BIT_INAIIOT, R"({"SupportCloudFlag":"0"})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(n->struInIot.SupportCloudFlag, 0u); }},
        {"PTZAbility reaches the camera of a one-camera device",
         {{CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0"}]})"}, {CFG_BIT_INAIIOT, R"({"PTZAbility":"1"})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(Cam0(n)->SupportPtz, 1u); }},
        {"and not the cameras of a two-camera device",
         {{CFG_BIT_CAMERA, R"({"Sign":"1","CamCnt":"2","CamList":[{"CamId":"0"},{"CamId":"1"}]})"},
          {CFG_BIT_INAIIOT, R"({"PTZAbility":"1"})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(Cam0(n)->SupportPtz, 0u); }},
        {"type 1000: Sensitive becomes the string 50 only where it is",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1000","AIIoTID":"0",
            "Prop":{"Motion":{"Status":"1","Sensitive":"80"},"Face":{"Status":"1"}}}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // Compares the whole text, so the quotes round 50 and the order of the members count
             // as well, and Face must not gain a Sensitive it never had.
             EXPECT_EQ(Str(InIot(n, 1000)->Prop), R"({"Motion":{"Status":"1","Sensitive":"50"},"Face":{"Status":"1"}})");
             EXPECT_EQ(n->struInIot.MotionAbility, 1u) << "a new entry of a built-in type sets its ability";
         }},
        {"a re-read frees an unlisted 1001 and keeps an unlisted 1093",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1001","AIIoTID":"0"},{"AIIoTType":"1093","AIIoTID":"0"}]})"},
          {CFG_BIT_INAIIOT, R"({"IoTS":[]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // Both types were in the first item and neither is in the second, so the difference
             // comes from the type alone. A freed entry is not found because InIot looks at
             // entries in use.
             EXPECT_EQ(InIot(n, 1001), nullptr);
             EXPECT_NE(InIot(n, 1093), nullptr);
         }},
        {"an empty Algorithms empties the list and AIBuss is left out",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1000","AIIoTID":"0","AIBuss":{"Algorithms":[
            {"AlgorithmID":"1"},{"AlgorithmID":"2"}]}}]})"},
          {CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1000","AIIoTID":"0","AIBuss":{"Algorithms":[]}}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // Looks at uiCount and not at the entries in use: the algorithms must have left the
             // list, not just be marked free.
             EXPECT_EQ(InIot(n, 1000)->struAlgList.uiCount, 0u);
             EXPECT_EQ(Build(Cfg_BuildInIotJson(&n->struInIot, 0)).find("AIBuss"), std::string::npos);
         }},
        {"without AIBuss the algorithms stay",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1000","AIIoTID":"0","AIBuss":{"Algorithms":[
            {"AlgorithmID":"7","WorkType":"1","BaseAlgorithm":"2"}]}}]})"},
          {CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1000","AIIoTID":"0"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto algs = All<stru_CFG_AIIOT_ALG_NODE>(&InIot(n, 1000)->struAlgList);
             // Stops the case here when the list is empty, because the next lines read its first
             // element.
             ASSERT_EQ(algs.size(), 1u);
             auto *g = algs[0];
             EXPECT_EQ(g->AlgorithmID, 7u);
             EXPECT_EQ(g->BaseAlgorithm, 2u);
         }},
        {"InAIIoT id 4294967295 and hub id 4294967296 are kept",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1005","AIIoTID":"4294967295"}]})"},
          {CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"4294967296"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // 4294967295 is the largest 32-bit value and 4294967296 is one more, which 32 bits
             // would turn into 0. The hub id therefore shows that ids pass through in 64 bits.
             EXPECT_EQ(InIot(n, 1005)->AIIoTID, 4294967295ull);
             EXPECT_EQ(InUse<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList)[0]->AIIoTID, 4294967296ull);
         }},
        {"a hub name of 200 characters keeps 127",
         {{CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"1","IoTName":")" + k200 + R"("}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // 127 characters and the terminator make 128 bytes; the rest of the 200 is dropped
             // and the entry is kept.
             EXPECT_EQ(Str(InUse<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList)[0]->IoTName), k200.substr(0, 127));
         }},
        {"without JoinTime the time stays, without PowerLevel it is 0",
         {{CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"1","JoinTime":"1700000000","PowerLevel":"9"}]})"},
          {CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"1"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto *h = InUse<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList)[0];
             // Two rules for a missing member within one entry: the join time keeps its stored
             // value, while the power level goes from 9 back to 0.
             EXPECT_EQ(h->JoinTime, 1700000000ull);
             EXPECT_EQ(h->PowerLevel, 0u);
         }},
        {"wrong types: IoTS an object, elements no objects, numbers as objects",
         {{CFG_BIT_INAIIOT, R"({"IoTS":[{"AIIoTType":"1001","AIIoTID":"0"}]})"},
          {CFG_BIT_INAIIOT, R"({"IoTS":{"AIIoTType":"1002"},"PTZAbility":{"a":1}})"},
          {CFG_BIT_AIIOTHUB, R"({"IoTs":[1,"x",null,{"AIIoTType":{"x":1},"IoTName":5}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // A count of 0 proves two things: the object given in place of the list created no
             // entry for type 1002, and it still counted as a list without 1001.
             EXPECT_EQ(Used<stru_CFG_AIIOT_NODE>(&n->struInIot.struAIIoTList), 0u) << "an unlisted entry is freed";
             EXPECT_EQ(n->struInIot.PTZAbility, 0u);
             auto hubs = InUse<stru_CFG_HUBIOT_NODE>(&n->struIotHub.struIotList);
             // Of the four elements only the last is an object, so one entry is made. Its type is
             // an object and its name a number; they read as 0 and as an empty text instead of
             // rejecting the entry.
             ASSERT_EQ(hubs.size(), 1u);
             EXPECT_EQ(hubs[0]->AIIoTType, 0u);
             EXPECT_STREQ(hubs[0]->IoTName, "");
         }},
    });
    // 9 is a marker that neither call may overwrite. These two parsers return 0 for a NULL object,
    // unlike the SceneMode, ServerSet and Channel parsers, which return -1.
    uint32_t uiSign = 9;
    EXPECT_EQ(Cfg_ParseInIotJsonObject(m_n, &uiSign, nullptr), 0);
    EXPECT_EQ(Cfg_ParseIotHubJsonObject(m_n, &uiSign, nullptr), 0);
    EXPECT_EQ(uiSign, 9u) << "a NULL object changes nothing";
}

// Finds a policy in use by its PolicyID; null means that it was not listed or has been freed.
stru_NQ_AlarmPolicy_Node *Policy(stru_CFG_PEERDEV_NODE *n, uint32_t uiId) {
    for (auto *p : InUse<stru_NQ_AlarmPolicy_Node>(&n->struAlarmPolicyList)) {
        if (p->PolicyID == uiId) return p;
    }
    return nullptr;
}
// Expects the id as stored, not as sent: the reader adds the type times 100 to small event ids, so
// event 1 of type 40 is looked up as 4001.
stru_CFG_POLICY_EVENT_NODE *Event(stru_NQ_AlarmPolicy_Node *p, uint32_t uiId) {
    for (auto *e : InUse<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList)) {
        if (e->EventID == uiId) return e;
    }
    return nullptr;
}
// Builds an item with a single policy of id 1. The extra text is put in unchanged after OpenFlag,
// so it must be empty or start with a comma; events must be a complete JSON array. Nothing is
// escaped.
std::string Pol(const char *type, const char *open, const char *extra, const char *events) {
    return std::string(R"({"Policys":[{"AIIoTType":")") + type + R"(","AIIoTID":"0","PolicyID":"1","OpenFlag":")" +
           open + "\"" + extra + R"(,"Events":)" + events + "}]}";
}
// Starts with a comma because Pol inserts it after a finished member. With type 1000 the cases tie
// Motion to event 0 and Human to event 1, one switched on and one off, so a mix-up of the two
// would show.
const char *const kProp = R"(,"Prop":{"Motion":{"Status":"1"},"Human":{"Status":"0"}})";

TEST_F(ItemsTest, PolicyItems) {
    RunCases({
        {"type 1000: the statuses of the Prop give the events' open flags",
         {{CFG_BIT_IOTPOLICY, Pol("1000", "1", kProp, R"([{"EventID":"0"},{"EventID":"1"}])")}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // The item sends events 0 and 1; with the offset 1000 * 100 they are stored as 100000
             // and 100001.
             EXPECT_EQ(Event(Policy(n, 1), 100000)->OpenFlag, 1u);
             EXPECT_EQ(Event(Policy(n, 1), 100001)->OpenFlag, 0u);
         }},
        {"a policy switched off switches its events off unless an event says otherwise",
         {{CFG_BIT_IOTPOLICY, Pol("1000", "0", kProp, R"([{"EventID":"0"},{"EventID":"1","OpenFlag":"1"}])")}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // Motion has status 1 here, yet the policy's own OpenFlag of 0 wins. Event 1 shows
             // the next step in rank: its own OpenFlag of 1 beats both the policy and the Human
             // status of 0.
             EXPECT_EQ(Event(Policy(n, 1), 100000)->OpenFlag, 0u);
             EXPECT_EQ(Event(Policy(n, 1), 100001)->OpenFlag, 1u);
         }},
        {"a policy without Prop takes no earlier policy's statuses",
         {{CFG_BIT_IOTPOLICY, R"({"Policys":[
            {"AIIoTType":"1000","AIIoTID":"0","PolicyID":"1","OpenFlag":"1","Prop":{"Motion":{"Status":"1"}},
             "Events":[{"EventID":"0"}]},
            {"AIIoTType":"1000","AIIoTID":"0","PolicyID":"2","OpenFlag":"1","Events":[{"EventID":"0"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_EQ(Event(Policy(n, 1), 100000)->OpenFlag, 1u);
             // Policy 2 is open and lists the same event as policy 1, but has no Prop. A 1 here
             // would mean that the Motion status of policy 1 was carried over while the list was
             // read.
             EXPECT_EQ(Event(Policy(n, 2), 100000)->OpenFlag, 0u);
         }},
        {"type 1001 opens every event",
         {{CFG_BIT_IOTPOLICY, Pol("1001", "1", "", R"([{"EventID":"1"},{"EventID":"2"}])")}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // No Prop and no OpenFlag in the events, which for type 1000 gives 0, as the case
             // before shows. For type 1001 the events come out open.
             EXPECT_EQ(Event(Policy(n, 1), 100101)->OpenFlag, 1u);
             EXPECT_EQ(Event(Policy(n, 1), 100102)->OpenFlag, 1u);
         }},
        {"79200 to 21600: both times in the event and SpanFlag 1",
         {{CFG_BIT_IOTPOLICY, Pol("40", "1", R"(,"StartTime":"79200","EndTime":"21600")", R"([{"EventID":"5"}])")}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // 40 * 100 + 5 = 4005. The times stand in the policy, not in the event, so the reader
             // has to hand them down.
             auto *e = Event(Policy(n, 1), 4005);
             ASSERT_NE(e, nullptr) << "event 5 of type 40 is 4005";
             EXPECT_EQ(e->StartTime, 79200u);
             EXPECT_EQ(e->EndTime, 21600u);
             // As seconds of a day, 79200 is 22:00 and 21600 is 06:00. The end lies before the
             // start, so the period runs past midnight, and the flag records that.
             EXPECT_EQ(e->SpanFlag, 1u);
         }},
        {"ids at or above the offset stay",
         {{CFG_BIT_IOTPOLICY, R"({"Policys":[{"AIIoTType":"40","AIIoTID":"0","PolicyID":"1","Events":[{"EventID":"4005"}]},
            {"AIIoTType":"1000","AIIoTID":"0","PolicyID":"2","Events":[{"EventID":"100003"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // 4005 is not below 40 * 100 and must not become 8005; likewise 100003 must not
             // become 200003. This lets an item carry ids that already have the offset.
             EXPECT_NE(Event(Policy(n, 1), 4005), nullptr);
             EXPECT_NE(Event(Policy(n, 2), 100003), nullptr);
         }},
        {"shorter sub-lists free the rest and the writer leaves them out",
         {{CFG_BIT_IOTPOLICY, Pol("40", "1", "", R"([{"EventID":"1","FenceID":["1","2"],"SceneID":["3","4"],
            "Action":[{"AIIoTType":"1002","AIIoTID":"0"},{"AIIoTType":"1005","AIIoTID":"0"},{"AIIoTType":"1009","AIIoTID":"0"}],
            "TriggerInfo":[{"TriggerType":"0","EventID":"7"},{"TriggerType":"2"}]},{"EventID":"2"}])")},
          {CFG_BIT_IOTPOLICY, Pol("40", "1", "", R"([{"EventID":"1","FenceID":["2"],"SceneID":[],
            "Action":[{"AIIoTType":"1005","AIIoTID":"0"}],"TriggerInfo":[{"TriggerType":"2","OpenFlag":"1"}]}])")}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // Event 1 goes from three actions, two fences and two scenes to one, one and none.
             // The entry itself survives because the second item lists it again, while event 2 is
             // freed.
             auto *e = Event(Policy(n, 1), 4001);
             EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&e->struActionList), 1u);
             EXPECT_EQ(Used<stru_CFG_POLICY_FENCE_NODE>(&e->struFenceList), 1u);
             EXPECT_EQ(Used<stru_CFG_SCENE_NODE>(&e->struSceneList), 0u);
             EXPECT_EQ(Event(Policy(n, 1), 4002), nullptr);
             std::string w = Build(Cfg_BuildIotPolicyJson(&n->struAlarmPolicyList, 1));
             // The match includes the brackets, so it also shows that the freed actions 1002 and
             // 1009 and the fence 1 are not written. An empty scene list is written as an empty
             // array and not dropped.
             EXPECT_NE(w.find(R"("Action":[{"AIIoTType":"1005","AIIoTID":"0"}],"FenceID":["2"],"SceneID":[])"),
                       std::string::npos)
                 << w;
             // The first item had EventID 7 in a trigger of type 0. The text must hold no trace of
             // it, whichever entry the new trigger reuses.
             EXPECT_NE(w.find(R"("TriggerInfo":[{"TriggerType":"2","OpenFlag":"1"}])"), std::string::npos)
                 << "TriggerType 2 is written without EventID: " << w;
         }},
        {"a time-policy action without Output keeps its text; long texts are cut",
         {{CFG_BIT_TIMEPOLICY, R"({"Policys":[{"PolicyID":"1","Action":[{"AIIoTType":"1007","AIIoTID":"0","Output":{"On":"1"}}]}]})"},
          {CFG_BIT_TIMEPOLICY, R"({"Policys":[{"PolicyID":"1","Day":")" + std::string(20, 'd') + R"(","PolicyName":")" +
                                   std::string(40, 'p') + R"(","Action":[{"AIIoTType":"1007","AIIoTID":"0"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto *p = InUse<str_nq_timepolicy_node>(&n->struTimePolicyList)[0];
             // The second item lists the same action without Output, and the stored text stays. An
             // energy-mode action behaves the other way: there a missing OutPut empties the text.
             EXPECT_EQ(Str(InUse<stru_CFG_ACTION_NODE>(&p->struActionList)[0]->OutPut), R"({"On":"1"})");
             // A text of 20 is cut to 15 and one of 40 to 31, each one below a power of two, which
             // leaves a byte for the terminator.
             EXPECT_EQ(Str(p->Day), std::string(15, 'd'));
             EXPECT_EQ(Str(p->PolicyName), std::string(31, 'p'));
         }},
        {"time policies and actions no longer listed are freed",
         {{CFG_BIT_TIMEPOLICY, R"({"Policys":[{"PolicyID":"1","Action":[{"AIIoTType":"1","AIIoTID":"1"},{"AIIoTType":"2","AIIoTID":"2"}]},
            {"PolicyID":"2"}]})"},
          {CFG_BIT_TIMEPOLICY, R"({"Policys":[{"PolicyID":"1","Action":[{"AIIoTType":"2","AIIoTID":"2"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto ps = InUse<str_nq_timepolicy_node>(&n->struTimePolicyList);
             // Policy 2 is gone and policy 1 remains; the next line then checks the same rule one
             // level down, for its actions.
             ASSERT_EQ(ps.size(), 1u);
             EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&ps[0]->struActionList), 1u);
         }},
        {"scene actions no longer listed are released",
         {{CFG_BIT_SCENEPOLICY, R"({"Scene":[{"SceneID":"1","Action":[{"AIIoTType":"1","AIIoTID":"1"},{"AIIoTType":"2","AIIoTID":"2"}]}]})"},
          {CFG_BIT_SCENEPOLICY, R"({"Scene":[{"SceneID":"1","SceneName":"S","Action":[{"AIIoTType":"2","AIIoTID":"2"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto ss = InUse<stru_CFG_SCENE_NODE>(&n->struScenePolicyList);
             // The scene is listed both times, so it stays and takes its new name, while its first
             // action is released.
             ASSERT_EQ(ss.size(), 1u);
             EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&ss[0]->struActionList), 1u);
             EXPECT_STREQ(ss[0]->SceneName, "S");
         }},
        {"SceneMode without Param clears it and the writer leaves it out",
         {{CFG_BIT_SCENEMODE, R"({"Scene":{"CurrentMode":"1","Param":{"a":"1"}}})"},
          {CFG_BIT_SCENEMODE, R"({"Sign":"4","Scene":{"CurrentMode":"2"}})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_EQ(Str(n->struSceneMode.Param), "");
             // Comparing the whole text shows that the Param member is absent, not merely empty.
             // The Sign comes from the second argument.
             EXPECT_EQ(Build(Cfg_BuildSceneModeJson(&n->struSceneMode, 4)), R"({"Sign":"4","Scene":{"CurrentMode":"2"}})");
         }},
    });
    // A record of its own, apart from the node, so the failing calls below leave the device's data
    // alone.
    stru_CFG_SCENEMODE_INFO mode{};
    uint32_t uiSign = 0;
    EXPECT_EQ(Cfg_ParseSceneModeJsonObject(&mode, &uiSign, nullptr), -1);
    ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"Sign":"3"})");
    EXPECT_EQ(Cfg_ParseSceneModeJsonObject(&mode, &uiSign, j), -1) << "no Scene";
    // A return of -1 therefore doesn't mean that nothing changed: the caller's Sign may already
    // hold the new value when the missing Scene is noticed.
    EXPECT_EQ(uiSign, 3u) << "the Sign is stored before";
    Kesta_Json_Delete(j);
    // The scene list is not read back by the loader.
    Apply(CFG_BIT_SCENEPOLICY, R"({"Scene":[{"SceneID":"1"}]})");
    // Must come before Restart, so that the scene gets its chance to reach the disk; without it
    // the empty list at the end would prove nothing.
    Cfg_SavePeerDeviceItemFile(m_n);
    Restart();
    // The pointer was taken before the restart, so the node is looked up again by its ids before
    // it is read.
    m_n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    EXPECT_EQ(Used<stru_CFG_SCENE_NODE>(&m_n->struScenePolicyList), 0u);
}

TEST_F(ItemsTest, PtzAndServerSetItems) {
    RunCases({
        {"PositionAbility reaches camera 0 once the Camera item is in",
         {{CFG_BIT_PRESET, R"({"PositionAbility":"1"})"}, {CFG_BIT_CAMERA, R"({"Sign":"1","CamList":[{"CamId":"0"}]})"},
          {CFG_BIT_PRESET, R"({"PositionAbility":"3"})"}, {CFG_BIT_PRESET, R"({"PositionAbility":"0"})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // The first item comes before there is a camera. Once the Camera item is in, 3 is
             // passed on to camera 0, and the 0 of the last item is not, although the next line
             // shows that the PTZ record itself takes it.
             EXPECT_EQ(Cam0(n)->PositionAbility, 3u) << "0 leaves it alone";
             EXPECT_EQ(n->struPtz.PositionAbility, 0u);
         }},
        {"an unlisted cruise is freed with its points; a cruise without Action has none",
         {{CFG_BIT_PRESET, R"({"Cruises":[{"CruiseID":"1","PresetPoints":[{"PresetID":"3"}]},{"CruiseID":"2",
            "Action":[{"AIIoTType":"1","AIIoTID":"1"}]}]})"},
          {CFG_BIT_PRESET, R"({"Cruises":[{"CruiseID":"2"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             std::vector<stru_CFG_CRUISE_NODE *> used;
             // Walks the freed cruises as well, because their point lists have to be looked at:
             // points still marked in use there would show up again when the entry is taken for
             // another cruise.
             for (auto *c : All<stru_CFG_CRUISE_NODE>(&n->struPtz.struCruiseList)) {
                 if (c->ucUsed != 0) used.push_back(c);
                 else EXPECT_EQ(Used<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList), 0u);
             }
             ASSERT_EQ(used.size(), 1u);
             EXPECT_EQ(used[0]->CruiseID, 2u);
             // Cruise 2 had an action in the first item. The second lists the cruise without
             // Action, which counts as an empty list and not as no change.
             EXPECT_EQ(Used<stru_CFG_ACTION_NODE>(&used[0]->struActionList), 0u);
         }},
        {"without WatchPoint the watch point stays",
         {{CFG_BIT_PRESET, R"({"WatchPoint":{"PresetID":"4","WatchTime":"30"}})"}, {CFG_BIT_PRESET, "{}"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // An absent WatchPoint object leaves both values as they were, in contrast to the
             // Cruises and PreSets lists.
             EXPECT_EQ(n->struPtz.PresetID, 4u);
             EXPECT_EQ(n->struPtz.WatchTime, 30u);
         }},
        {"a missing Point gives zeros; presets no longer listed are freed",
         {{CFG_BIT_PRESET, R"({"PreSets":[{"PresetId":"1","Point":{"X":"5","Z":"2.5"}},{"PresetId":"2"}]})"},
          {CFG_BIT_PRESET, R"({"PreSets":[{"PresetId":"1","Name":")" + std::string(40, 'x') + R"("}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             std::vector<stru_CFG_PRESET_NODE *> used;
             for (auto *p : All<stru_CFG_PRESET_NODE>(&n->struPtz.struPresetList)) {
                 if (p->ucUsed != 0) used.push_back(p);
             }
             ASSERT_EQ(used.size(), 1u);
             // Preset 1 had X 5 and Z 2.5 and is listed again without Point. Its coordinates fall
             // back to zero instead of keeping their values.
             EXPECT_EQ(used[0]->X, 0);
             EXPECT_EQ(used[0]->Z, 0.0);
             EXPECT_EQ(Str(used[0]->Name), std::string(31, 'x'));
         }},
        {"StartDate of 30 keeps 23; a missing PackageList frees all",
         {{CFG_BIT_SERVERSET, R"({"PackageList":[{"PackageID":"1","StartDate":")" + std::string(30, '2') + R"("},{"PackageID":"2"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto ps = InUse<stru_CFG_SERVERSET_PACKAGE_NODE>(&n->struServerSet.struPackageList);
             ASSERT_EQ(ps.size(), 2u);
             EXPECT_EQ(Str(ps[0]->StartDate), std::string(23, '2'));
             // The second item is parsed here and not listed in the case, because the state after
             // the first one has to be checked before it is replaced.
             uint32_t s = 0;
             ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"ResolutionLimit":"3"})");
             EXPECT_EQ(Cfg_ParseServerSetJsonObject(&n->struServerSet, &s, j), 0);
             Kesta_Json_Delete(j);
             // The item has only ResolutionLimit. A missing PackageList is read like an empty one,
             // so both packages are freed, and the call still returns 0.
             EXPECT_EQ(Used<stru_CFG_SERVERSET_PACKAGE_NODE>(&n->struServerSet.struPackageList), 0u);
             EXPECT_EQ(Cfg_ParseServerSetJsonObject(&n->struServerSet, &s, nullptr), -1);
         }},
    });
    // The cruise points' order: two entries in use, 2 then 3, and the third freed.
    Apply(CFG_BIT_PRESET, R"({"Cruises":[{"CruiseID":"1","PresetPoints":[{"PresetID":"3"},{"PresetID":"1"},{"PresetID":"2"}]}]})");
    // The first item listed 3, 1, 2. The new order must replace the old one in the list itself,
    // not only in which points are in use.
    Apply(CFG_BIT_PRESET, R"({"Cruises":[{"CruiseID":"1","PresetPoints":[{"PresetID":"2"},{"PresetID":"3"}]}]})");
    stru_CFG_CRUISE_NODE *c = nullptr;
    // One cruise is listed, so at most one entry is in use; the freed ones are passed over.
    for (auto *x : All<stru_CFG_CRUISE_NODE>(&m_n->struPtz.struCruiseList)) {
        if (x->ucUsed != 0) c = x;
    }
    ASSERT_NE(c, nullptr);
    auto pts = All<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList);
    // Three entries for two points: the third stays in the list, marked free, ready for a later
    // item. Looking only at entries in use would hide that.
    ASSERT_EQ(pts.size(), 3u);
    EXPECT_EQ(pts[0]->PresetID, 2u);
    EXPECT_EQ(pts[1]->PresetID, 3u);
    EXPECT_EQ(pts[2]->uiUsed, 0u);
    // The written item must show the two points in the same order and leave out the free entry.
    EXPECT_EQ(Jq(".Cruises[0].PresetPoints", Written(CFG_BIT_PRESET)), R"([{"PresetID":"2"},{"PresetID":"3"}])");
}

// A label file assembled by hand: the version, the Sign, then the given 520-byte records.
std::string LabelFile(uint32_t uiSign, const std::vector<std::string> &records, bool bHeaderOnly = false) {
    // The length is given, so exactly 8 bytes are taken and no terminator gets into the file.
    std::string s("00000001", 8);
    // Ends the file after 8 bytes, before the Sign, so uiSign and the records are ignored.
    if (bHeaderOnly) return s;
    // The Sign goes in as its 4 raw bytes in the machine's own order, which puts the first record
    // at byte 12.
    s.append(reinterpret_cast<const char *>(&uiSign), 4);
    for (const auto &r : records) s += r;
    return s;
}
// Fills one record: byte 0 is the mark the loader checks, the id starts at byte 8 and the name at
// byte 72. An id must therefore be shorter than 64 characters, or it runs into the name.
std::string LabelRecord(uint8_t ucFirst, const char *pcId, const char *pcName) {
    // The zero fill also ends the two texts, since the copies below leave their terminators out.
    std::string r(CFG_AI_LABEL_RECORD, '\0');
    r[0] = static_cast<char>(ucFirst);
    // Byte 1 and byte 4 get fixed values that the checks further down look for again, as PicType 3
    // and as uiLabelWord 9.
    r[1] = 3;
    r[4] = 9;
    memcpy(&r[8], pcId, strlen(pcId));
    memcpy(&r[72], pcName, strlen(pcName));
    return r;
}

TEST_F(ItemsTest, AiItem) {
    RunCases({
        {"PicType 2 is kept; an empty Labels marks all three files",
         {{CFG_BIT_AI, R"({"Labels":[{"LabelID":"L1","PicType":"2"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_EQ(InUse<stru_CFG_AI_LABLE_NODE>(&n->struAi.struLableList)[0]->PicType, 2u);
             // Applying the first item may have set flags already. They are cleared so that the
             // sum below comes from the empty Labels alone.
             for (uint8_t &d : n->aucDirty) d = 0;
             ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"Labels":[]})");
             // Called directly, with nothing between the parsing and the look at the flags that
             // could save the files and clear them again.
             Cfg_ParseAIJsonObject(&n->struAi, n, j);
             Kesta_Json_Delete(j);
             // The sum is 3 when each of the three flags is 1, so one check covers all three
             // files.
             EXPECT_EQ(n->aucDirty[CFG_DIRTY_AI] + n->aucDirty[CFG_DIRTY_AI_LABELS] + n->aucDirty[CFG_DIRTY_AI_PICS], 3);
         }},
        {"labels a later item doesn't list stay",
         {{CFG_BIT_AI, R"({"Labels":[{"LabelID":"L1"},{"LabelID":"L2"}]})"},
          {CFG_BIT_AI, R"({"Labels":[{"LabelID":"L2","Desc":"x"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(Used<stru_CFG_AI_LABLE_NODE>(&n->struAi.struLableList), 2u); }},
        {"a missing Desc clears a stored one",
         {{CFG_BIT_AI, R"({"Labels":[{"LabelID":"L1","Desc":"old"}]})"}, {CFG_BIT_AI, R"({"Labels":[{"LabelID":"L1"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // The same label is listed again without Desc, and the old text goes. For the
             // time-policy action above, a missing member kept the text instead.
             EXPECT_EQ(Str(InUse<stru_CFG_AI_LABLE_NODE>(&n->struAi.struLableList)[0]->Desc), "");
         }},
    });
    // 5 region points then 3: exactly 3, in the file too.
    Apply(CFG_BIT_AI, R"({"HumanCountRegions":[{"x":"1","y":"1"},{"x":"2","y":"2"},{"x":"3","y":"3"},{"x":"4","y":"4"},{"x":"5","y":"5"}]})");
    Apply(CFG_BIT_AI, R"({"HumanCountRegions":[{"x":"0.1","y":"0.2"},{"x":"0.3","y":"0.4"},{"x":"0.5","y":"0.6"}]})");
    EXPECT_EQ(Used<stru_CFG_AI_REGION_POINT_NODE>(&m_n->struAi.struRegionList), 3u);
    // Coordinates are written with six decimals, so 0.1 comes back as 0.100000. The list in the
    // file must have three members, with nothing left over from points 4 and 5.
    EXPECT_EQ(Jq(".HumanCountRegions|map(.x)", Written(CFG_BIT_AI)), R"(["0.100000","0.300000","0.500000"])");
    // A Desc of 300 is kept whole in the record and written into the label file as 255.
    std::string desc(300, 'D');
    Apply(CFG_BIT_AI, R"({"Labels":[{"LabelID":"LD","Desc":")" + desc + R"("}]})");
    // Saves and loads are called directly here, so the return values can be checked and the text
    // can be followed from the record to the file and back.
    EXPECT_EQ(Cfg_SaveAiLableFile("D1", &m_n->struAi), 0);
    // Loading into an empty record makes sure that the text comes from the file and not from the
    // node.
    stru_NQ_AI_INFO back{};
    ASSERT_EQ(Cfg_LoadAiLableFile("D1", &back), 0);
    stru_CFG_AI_LABLE_NODE *ld = nullptr;
    // Looks the label up by its id, since the file may hold other labels too.
    for (auto *l : InUse<stru_CFG_AI_LABLE_NODE>(&back.struLableList)) {
        if (Str(l->LabelID) == "LD") ld = l;
    }
    ASSERT_NE(ld, nullptr);
    // 300 characters went in and 255 come back: the cut belongs to the file, so a long text
    // shrinks at the next load although the node still had all of it.
    EXPECT_EQ(Str(ld->Desc), desc.substr(0, 255));
    // Hand-made label files: two records; a file cut after the version; a record with byte 0 zero and an id.
    struct FileCase {
        const char *pcName;
        std::string file;
        // The number of labels that must be in use after the load; records that are skipped or
        // never reached don't count.
        size_t uiLabels;
        // The Sign expected afterwards. 42 stands for the value set before the load, in the case
        // where the file ends too early to hold one.
        uint32_t uiSign;
    };
    // Two ways to go on after a bad record: one with byte 0 zero but an id, or with another first
    // byte, is skipped, while a record of zeros or a cut one ends the reading. In the third case Z
    // is skipped, B is read, and C lies behind the record of zeros, which leaves 1 label.
    const FileCase files[] = {
        {"two records and the end", LabelFile(7, {LabelRecord(0x23, "A", "a"), LabelRecord(0x23, "B", "b"),
                                                 std::string(CFG_AI_LABEL_RECORD, '\0')}), 2, 7},
        {"ends after the version", LabelFile(7, {}, true), 0, 42},
        {"a record with byte 0 zero and an id is skipped",
         LabelFile(8, {LabelRecord(0, "Z", "z"), LabelRecord(0x23, "B", "b"), std::string(CFG_AI_LABEL_RECORD, '\0'),
                       LabelRecord(0x23, "C", "c")}), 1, 8},
        {"a cut last record ends the reading", LabelFile(9, {LabelRecord(0x23, "A", "a"), std::string(100, '#')}), 1, 9},
        {"another first byte is skipped", LabelFile(9, {LabelRecord('x', "A", "a"), LabelRecord(0x23, "B", "b")}), 1, 9},
    };
    for (const FileCase &f : files) {
        SCOPED_TRACE(f.pcName);
        // Replaces the device's label file, so each case starts from exactly these bytes.
        WriteFile("D1", "ailable.db", f.file);
        stru_NQ_AI_INFO ai{};
        // Set before the load to tell a Sign that was left alone from one that was read as 0.
        ai.LableSign = 42;
        // A file that breaks off early still counts as loaded; what was read up to that point is
        // kept.
        EXPECT_EQ(Cfg_LoadAiLableFile("D1", &ai), 0);
        auto labels = InUse<stru_CFG_AI_LABLE_NODE>(&ai.struLableList);
        EXPECT_EQ(labels.size(), f.uiLabels);
        EXPECT_EQ(ai.LableSign, f.uiSign);
        // The file that ends after the version has no label to look at.
        if (!labels.empty()) {
            EXPECT_EQ(labels[0]->PicType, 3u);
            EXPECT_EQ(labels[0]->uiLabelWord, 9u);
        }
        // This record belongs to the test and not to a node, so its labels are released here. Desc
        // is a block of its own and has to go before the label that points to it.
        while (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_list_NodeRmvHead(&ai.struLableList))) {
            free(l->Desc);
            free(l);
        }
    }
    // The same for the label file loaded further up. Here the picture entries are taken off as
    // well, since they would be lost once their label is freed.
    while (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_list_NodeRmvHead(&back.struLableList))) {
        free(l->Desc);
        while (void *p = Quil_list_NodeRmvHead(&l->struPicList)) free(p);
        free(l);
    }
    EXPECT_EQ(Cfg_LoadAiLableFile("D1", nullptr), -1);
    // Removes the file left by the last case, so the load below really meets a missing one.
    unlink((DevDir("D1") + "/ailable.db").c_str());
    stru_NQ_AI_INFO none{};
    EXPECT_EQ(Cfg_LoadAiLableFile("D1", &none), -1) << "a missing file";
}

// Finds an algorithm event in use by its stored id, with the type's offset included; null means
// that it is absent or was removed.
stru_CFG_ALG_EVENT_NODE *AlgEvent(stru_CFG_PEERDEV_NODE *n, uint32_t uiId) {
    for (auto *e : InUse<stru_CFG_ALG_EVENT_NODE>(&n->struAlgorithm.struEventList)) {
        if (e->EventID == uiId) return e;
    }
    return nullptr;
}

TEST_F(ItemsTest, EnergyFenceGbAndAlgorithmItems) {
    RunCases({
        {"Models forces Sign 1", {{CFG_BIT_ENERGYMODE, R"({"Sign":"12","Models":[]})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(n->auiSign[CFG_SIGN_ENERGYMODE], 1u); }},
        {"without Models the Sign is 12", {{CFG_BIT_ENERGYMODE, R"({"Sign":"12"})"}},
         [](stru_CFG_PEERDEV_NODE *n) { EXPECT_EQ(n->auiSign[CFG_SIGN_ENERGYMODE], 12u); }},
        {"mode 1 stays when only mode 2 is listed; an action without OutPut is emptied and not written",
         {{CFG_BIT_ENERGYMODE, R"({"Models":[{"ModeId":"1"},{"ModeId":"2","Action":[{"AIIoTType":"1","AIIoTID":"1","OutPut":{"a":"1"}}]}]})"},
          {CFG_BIT_ENERGYMODE, R"({"Models":[{"ModeId":"2","Action":[{"AIIoTType":"1","AIIoTID":"1"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // An energy mode that is not listed stays in use, unlike a time policy or a fence
             // region, which is freed.
             EXPECT_EQ(Used<stru_CFG_ENERGY_MODE_NODE>(&n->struEnergy.struModeList), 2u);
             std::string w = Build(Cfg_BuildEnergyModeJson(&n->struEnergy, 1));
             // The closing brace right after AIIoTID is what proves that OutPut is left out; the
             // first item had given this action a text.
             EXPECT_NE(w.find(R"("Action":[{"AIIoTType":"1","AIIoTID":"1"}])"), std::string::npos) << w;
         }},
        {"2 regions after 3 leave exactly 2, each with its 4 points",
         {{CFG_BIT_FENCE, R"({"RegionInfo":[{"RegionId":"1","RegionPoints":[{"X":"1"},{"X":"2"},{"X":"3"},{"X":"4"},{"X":"5"}]},
            {"RegionId":"2"},{"RegionId":"3","RegionPoints":[{"X":"1"}]}]})"},
          {CFG_BIT_FENCE, R"({"RegionInfo":[{"RegionId":"7","RegionPoints":[{"X":"1"},{"X":"2"},{"X":"3"},{"X":"4"}]},
            {"RegionId":"8","RegionPoints":[{"X":"5"},{"X":"6"},{"X":"7"},{"X":"8"}]}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto rs = InUse<stru_CFG_FENCE_REGION_NODE>(&n->struFence.struRegionList);
             ASSERT_EQ(rs.size(), 2u);
             // The new regions come in the order of the item, although ids 1 to 3 were there
             // before.
             EXPECT_EQ(rs[0]->RegionId, 7u);
             // Region 1 had five points before, region 2 none and region 3 one. Four in each of
             // the new regions means that nothing was carried over or lost.
             EXPECT_EQ(Used<stru_CFG_FENCE_POINT_NODE>(&rs[0]->struPointList), 4u);
             EXPECT_EQ(Used<stru_CFG_FENCE_POINT_NODE>(&rs[1]->struPointList), 4u);
             // X is 5 only if the second region got its own points and not those of the first.
             EXPECT_EQ(InUse<stru_CFG_FENCE_POINT_NODE>(&rs[1]->struPointList)[0]->X, 5.0);
         }},
        {"GB Channel with 40 strings fills 33 entries",
         {{CFG_BIT_GBINFO, [] {
               std::string a = R"({"Channel":[)";
               // Builds c0 to c39, with a comma before each string but the first. The lambda is
               // called on the spot, so the case gets the finished text.
               for (int i = 0; i < 40; ++i) a += (i ? ",\"c" : "\"c") + std::to_string(i) + "\"";
               return a + "]}";
           }()}},
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_STREQ(n->struGb.Channel[0], "c0");
             // Index 32 is the 33rd and last entry that is filled; c33 to c39 have to be dropped
             // without writing past the array.
             EXPECT_STREQ(n->struGb.Channel[32], "c32");
         }},
        {"with 2 strings (and a number) only entries 0 and 1 change",
         {{CFG_BIT_GBINFO, R"({"Channel":["a","b","c","d"]})"}, {CFG_BIT_GBINFO, R"({"Channel":["x",")" +
                                                                                     std::string(30, 'y') + R"(",7]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_STREQ(n->struGb.Channel[0], "x");
             // The text of 30 is cut to 20 characters. The 7 behind it is no string, so entry 2
             // keeps its c from the first item, and entry 3, which has no element at all, keeps
             // its d.
             EXPECT_EQ(Str(n->struGb.Channel[1]), std::string(20, 'y'));
             EXPECT_STREQ(n->struGb.Channel[2], "c");
             EXPECT_STREQ(n->struGb.Channel[3], "d");
         }},
        {"an address without Domain gives the GBID's first ten digits; a bare colon gives port 0",
         {{CFG_BIT_GBINFO, R"({"RemotePswd":"p","RemoteInf":{"GBID":"34020000002000000001","IpAddr":"192.168.1.10:5060"},
            "LocalInf":{"IpAddr":"10.0.0.1:"}})"},
          {CFG_BIT_GBINFO, R"({"RemotePswd":7,"LocalInf":{"IpAddr":"ab:99"}})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // The address is split at the colon into host and port. Neither part changes later,
             // because the second item has no RemoteInf.
             EXPECT_STREQ(n->struGb.RemoteInf.IpAddr, "192.168.1.10");
             EXPECT_EQ(n->struGb.RemoteInf.Port, 5060u);
             // Taken from the GBID 34020000002000000001, as the item gives no Domain.
             EXPECT_STREQ(n->struGb.RemoteInf.Domain, "3402000000");
             EXPECT_STREQ(n->struGb.LocalInf.IpAddr, "10.0.0.1") << "a host of 2 characters leaves the address";
             // The port of the same text is taken over even though its host is refused, so the two
             // parts are judged separately.
             EXPECT_EQ(n->struGb.LocalInf.Port, 99u);
             EXPECT_STREQ(n->struGb.RemotePswd, "p") << "a password that is no text stays";
         }},
        {"an Algorithm item after a hub item keeps the sensor events and replaces the device's",
         {{CFG_BIT_ALGORITHM, R"({"EventIDs":[{"EventID":"100000","AIIoTType":"1000","OpenFlag":"1","Name":"M"}]})"},
          {CFG_BIT_AIIOTHUB, R"({"IoTs":[{"AIIoTType":"1","AIIoTID":"1"}]})"},
          {CFG_BIT_ALGORITHM, R"({"EventIDs":[{"EventID":"1","AIIoTType":"1000"},{"EventID":"101","AIIoTType":"1","Name":"Door"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             // The first Algorithm item had stored this event, and the second doesn't list it, so
             // it goes.
             EXPECT_EQ(AlgEvent(n, 100000), nullptr);
             ASSERT_NE(AlgEvent(n, 100001), nullptr);
             EXPECT_EQ(AlgEvent(n, 100001)->OpenFlag, 0u) << "no OpenFlag switches it off";
             // 101 is not below 1 * 100, so it is stored as it stands. The item gives it the name
             // Door.
             ASSERT_NE(AlgEvent(n, 101), nullptr);
             EXPECT_STREQ(AlgEvent(n, 101)->Name, "Door");
             // Neither Algorithm item lists 116. It came with the hub item for a sensor of type 1,
             // as 1 * 100 + 16, and must outlive the Algorithm item that follows.
             EXPECT_NE(AlgEvent(n, 116), nullptr);
         }},
    });
    stru_NQ_ALGORITHM_INFO &alg = m_n->struAlgorithm;
    // The three calls show the offset rule in one place: 40 and 16 give 4016, 1 and 101 stay 101
    // because 101 has the offset already, and 1000 and 1 give 100001.
    EXPECT_EQ(Cfg_FindOrCreatAlgEventNode(&alg, 40, 16)->EventID, 4016u);
    EXPECT_EQ(Cfg_FindOrCreatAlgEventNode(&alg, 1, 101)->EventID, 101u);
    EXPECT_EQ(Cfg_FindOrCreatAlgEventNode(&alg, 1000, 1)->EventID, 100001u);
    // The count before and after shows that type 5 has no default events. An id lookup could not
    // prove that, since it would have to know which id to try.
    size_t uiBefore = Used<stru_CFG_ALG_EVENT_NODE>(&alg.struEventList);
    Cfg_AddDefaultAlgEvents(&alg, 5);
    EXPECT_EQ(Used<stru_CFG_ALG_EVENT_NODE>(&alg.struEventList), uiBefore);
    Cfg_AddDefaultAlgEvents(&alg, 34);
    Cfg_AddDefaultAlgEvents(&alg, 2);
    // Type 34 brings 3403, 3405 and 3408, and type 2 brings 201, 216 and 217, each the type times
    // 100 plus the event.
    for (uint32_t id : {3403u, 3405u, 3408u, 201u, 216u, 217u}) EXPECT_NE(AlgEvent(m_n, id), nullptr) << id;
    // Events of types 1 and 2 are removed, while those of types 34, 40 and 1000 have to stay. The
    // events added above make sure that both groups are present.
    Cfg_Clear433Algorithms(&alg);
    EXPECT_EQ(AlgEvent(m_n, 101), nullptr);
    EXPECT_EQ(AlgEvent(m_n, 216), nullptr);
    EXPECT_NE(AlgEvent(m_n, 3403), nullptr);
    EXPECT_NE(AlgEvent(m_n, 4016), nullptr);
    EXPECT_NE(AlgEvent(m_n, 100001), nullptr);
}

TEST_F(ItemsTest, ChannelAppSettingAndChargeListItems) {
    // Must exist before the parser is called, so that the message about the bad channel id is
    // caught.
    nqfake::LogCapture log;
    stru_CFG_CHANNEL_INFO &ch = m_n->struChannel;
    // A marker: the item has no Sign, and a parser that stored a default would overwrite the 5.
    uint32_t uiSign = 5;
    ST_KESTA_JSON *j = Kesta_Json_Parse(
        R"({"Channs":[{"ChanID":"1","Name":"A","DevID":"S1","BID":"B1"},{"Name":"B"},{"ChanID":"3","Name":"C"}]})");
    // The second element has no ChanID, which ends the reading with -1. The first element was
    // stored before that and is not taken back.
    EXPECT_EQ(Cfg_ParseChannelJsonObject(&ch, &uiSign, j), -1);
    Kesta_Json_Delete(j);
    EXPECT_TRUE(log.Contains("Invalid channel id"));
    EXPECT_EQ(uiSign, 5u) << "a missing Sign keeps the stored one";
    EXPECT_NE(Cfg_FindPeerChannelNode("D1", 1), nullptr);
    EXPECT_EQ(Cfg_FindPeerChannelNode("D1", 3), nullptr) << "the third element is not read";
    EXPECT_EQ(Cfg_FindPeerChannelNode("D9", 1), nullptr);
    // Lists channel 1 again without DevID and BID, to show that those two keep their values while
    // the name is replaced.
    Apply(CFG_BIT_CHANNEL, R"({"Channs":[{"ChanID":"1","Name":")" + std::string(70, 'n') + R"("}],"MaxChans":"4"})");
    stru_CFG_CHANNEL_NODE *c = Cfg_FindPeerChannelNode("D1", 1);
    // 70 characters are cut to 63.
    EXPECT_EQ(Str(c->Name), std::string(63, 'n'));
    EXPECT_STREQ(c->DevID, "S1");
    EXPECT_STREQ(c->BID, "B1");
    EXPECT_EQ(ch.MaxChans, 4);
    EXPECT_EQ(Cfg_ParseChannelJsonObject(&ch, &uiSign, nullptr), -1);

    RunCases({
        {"no ScreenSplit zeroes its three fields",
         {{CFG_BIT_APPSETTING, R"({"ScreenSplit":{"OpenFlag":"1","SplitCamID":"2","ShownPrecent":"3"},"EncoderID":"4"})"},
          {CFG_BIT_APPSETTING, R"({"EncoderID":"5"})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             const stru_NQ_APP_SETTING &a = n->struAppSetting;
             // The first item set the fields to 1, 2 and 3. As they are added up, one comparison
             // shows that none of them was left behind.
             EXPECT_EQ(a.OpenFlag + a.SplitCamID + a.ShownPrecent, 0u);
             EXPECT_EQ(a.EncoderID, 5u);
         }},
        {"2 packages after 3: exactly 2, in the new order, each with only its own entries; long texts cut",
         {{CFG_BIT_CHARGELIST, R"({"Packages":[{"PackageID":"1","EventIDs":["1","2","3"],"ServiceIDs":[{"ServiceID":"1"},{"ServiceID":"2"}]},
            {"PackageID":"2","EventIDs":["4"]},{"PackageID":"3"}]})"},
          {CFG_BIT_CHARGELIST, R"({"Packages":[{"PackageID":"3","EventIDs":["9"],"Account":")" + std::string(150, 'a') +
                                   R"(","OrderID":")" + std::string(40, 'o') + R"("},{"PackageID":"1"}]})"}},
         [](stru_CFG_PEERDEV_NODE *n) {
             auto ps = InUse<stru_CFG_CHARGE_PACKAGE_NODE>(&n->struCharge.struPackageList);
             ASSERT_EQ(ps.size(), 2u);
             // The packages follow the order of the new item: 3 was last before and comes first
             // now.
             EXPECT_EQ(ps[0]->PackageID, 3u);
             EXPECT_EQ(ps[1]->PackageID, 1u);
             // Package 1 had three events and two services, package 3 had none. After the swap
             // package 3 must have just its one new event, so an entry taken over from another
             // package has to be emptied first.
             EXPECT_EQ(Used<stru_CFG_CHARGE_EVENT_NODE>(&ps[0]->struEventList), 1u);
             EXPECT_EQ(Used<stru_CFG_CHARGE_SERVICE_NODE>(&ps[0]->struServiceList), 0u);
             EXPECT_EQ(Used<stru_CFG_CHARGE_EVENT_NODE>(&ps[1]->struEventList), 0u);
             // The two texts have different limits: 150 characters are cut to 127 and 40 to 35.
             EXPECT_EQ(Str(ps[0]->Account), std::string(127, 'a'));
             EXPECT_EQ(Str(ps[0]->OrderID), std::string(35, 'o'));
         }},
    });
    // No package is expected in use on D1 before the next item brings one, so the 1 that follows
    // comes from that item.
    EXPECT_EQ(Cfg_PeerDevHasChargeInUse("D1"), 0);
    Apply(CFG_BIT_CHARGELIST, R"({"Packages":[{"PackageID":"1"}]})");
    EXPECT_EQ(Cfg_PeerDevHasChargeInUse("D1"), 1) << "the peer module's check";
    Apply(CFG_BIT_CHARGELIST, R"({"Packages":[]})");
    // An empty list frees the package, and the check that looks the device up by its id has to
    // notice it.
    EXPECT_EQ(Cfg_PeerDevHasChargeInUse("D1"), 0);
}

}  // namespace
