// WMotionAlarmPolicy, WPolicyEventNode, the motion-alarm property cache and the all-day motion alarm against the
// double: the policy records handed to NQ_SetAlarmPolicy, compared with expected JSON field by field.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "AlarmPropCache.h"
#include "WDevice.h"
#include "WJsonUtils.h"
#include "WMotionAlarmPolicy.h"
#include "WPolicyEventNodePrivate.h"
#include "policy_test_util.h"

namespace {

using orvtest::Recorder;
using ptest::Calls;
using ptest::Compact;
using ptest::kDev;
using ptest::Parse;

// Written compactly with its keys in alphabetical order, because a policy built over it is
// expected to send it back byte for byte, with only a newline added.
const std::string kMotionOnly =
    R"({"Motion":{"ActiveTime":"0","Interval":"0","Sensitive":"50","Status":"0","Trace":"0"}})";
// The notice text is sent exactly as it stands, in this key order and without a closing newline,
// so a change here also changes the lengths 111 and 112 checked in AllDayMotionAlarm.
const std::string kNotice =
    R"({"EmailFlag":"0","PushFlag":"3","SMSFlag":"0","Interval":"30","StartTime":"0","EndTime":"86400","SpanFlag":"0"})";

// Each test fills the double's store through Props or AlarmPolicies, drives a policy object, and
// reads the record back from the call journal with Sent. Sent insists on exactly one call, so a
// test that saves twice has to reset the journal in between.
class AlarmPolicyTest : public ptest::PolicyTest {
protected:
    // Replaces the device's entry list with a single type-1000 entry. The text goes in unparsed,
    // so broken JSON can be stored the same way.
    void Props(const std::string &prop) { InnerIot("{\"struAIIoTList\": [" + Entry(1000, "Prop", prop) + "]}"); }
    // The record of the only NQ_SetAlarmPolicy call.
    static Json::Value Sent() {
        auto calls = Calls("NQ_SetAlarmPolicy");
        if (calls.size() != 1) {
            // ASSERT_EQ cannot be used in a function that returns a value, so the failure is
            // recorded here and a null record returned. The caller's later reads then give zeros
            // and empty texts.
            ADD_FAILURE() << calls.size() << " policies sent\n" << nqd::journalText();
            return Json::Value();
        }
        // Arguments 0 and 1 of the journaled call are the request id and the device id; the policy
        // record follows them.
        return calls[0][2];
    }
    // Keeps the ids in the order sent, because the tests check the order of the list and not just
    // its members.
    static std::vector<int> EventIds(const Json::Value &policy) {
        std::vector<int> ids;
        for (const Json::Value &e : policy["struEventList"]) ids.push_back(e["EventID"].asInt());
        return ids;
    }
};

// The record expected for an event opened for the first time. Its week flags and times are the
// defaults a fresh WPolicyEventNode shows (127, 0, 86399), and its one scene has no actions.
Json::Value NewEvent(int id) {
    return Parse(R"({"uiUsed":1,"EventID":)" + std::to_string(id) + R"(,"OpenFlag":1,"Week":127,"StartTime":0,
        "EndTime":86399,"SpanFlag":0,"struActionList":[],"struSceneList":[{"uiUsed":1,"SceneName":"","SceneID":0,
        "struActionList":[]}],"struFenceList":[],"struTriggerList":[]})");
}

// No policy is stored here, so the object starts closed and takes its properties from the device's
// type-1000 entry.
TEST_F(AlarmPolicyTest, ANewPolicyOverTheDevicesProperties) {
    Props(kMotionOnly);
    WMotionAlarmPolicy policy(kDev);
    EXPECT_FALSE(policy.isOpenFlag());
    EXPECT_EQ(policy.getAlarm(win::Motion).sensitive, 50);
    EXPECT_EQ(policy.getAlarm(win::Human).sensitive, 0);
    policy.setOpenFlag(true);
    policy.setEventOpenFlag(win::Motion, true);
    policy.setEventOpenFlag(win::Face, true);  // the device does not detect faces: nothing
    EXPECT_TRUE(policy.isOpenByEvent(win::Motion));
    EXPECT_FALSE(policy.isOpenByEvent(win::Face));
    policy.save({});
    // Saving writes the properties out as JSON text again, and the writer ends that text with a
    // newline.
    const std::string prop = kMotionOnly + "\n";
    // uiPropLen counts the text, its newline and one byte more for the terminator. Compact turns
    // the text into a quoted JSON string so that it can be spliced in as the value of Prop.
    Json::Value expected =
        Parse(R"({"uiUsed":1,"OpenFlag":1,"AIIoTType":1000,"AIIoTID":0,"PolicyID":100,
        "PolicyName":"","uiPropLen":)" +
              std::to_string(prop.size() + 1) + R"(,"Prop":)" + Compact(prop) + R"(,"struEventList":[]})");
    // Only Motion (100000) is expected: opening Face added no entry, as the device's properties
    // have no Face key.
    expected["struEventList"].append(NewEvent(100000));
    EXPECT_EQ(Compact(Sent()), Compact(expected));
    ptest::Judge("motion_prop", Sent()["Prop"].asString());
}

// All three event types are present in the properties, so each setEventOpenFlag(type, true) below
// can add an entry.
TEST_F(AlarmPolicyTest, EventListAndOpenFlagTable) {
    Props(R"({"Face":{"Sensitive":"1"},"Motion":{"Sensitive":"2"},"Human":{"Sensitive":"3"}})");
    // open is what setOpenFlag is given and sentOpen the flag found in the record. The two differ
    // when no event is left open.
    struct Case {
        const char *name;
        std::vector<std::pair<win::DeviceEventType, bool>> events;
        bool open;
        std::vector<int> sent;
        int sentOpen;
    };
    // The event opened last is sent first, so Motion then Face gives 100002, 100000. In the second
    // row the policy flag was set to true, yet 0 is sent because its only event was closed again.
    const Case cases[] = {
        {"Motion and Face", {{win::Motion, true}, {win::Face, true}}, true, {100002, 100000}, 1},
        {"every event closed", {{win::Motion, true}, {win::Motion, false}}, true, {100000}, 0},
        {"policy closed", {{win::Human, true}}, false, {100001}, 0},
    };
    for (const Case &c : cases) {
        // Empties the journal so that Sent finds just this row's call. The device's properties
        // survive the reset, which is why Props is not repeated.
        nqd::reset();
        WMotionAlarmPolicy policy(kDev);
        policy.setOpenFlag(c.open);
        for (const auto &e : c.events) policy.setEventOpenFlag(e.first, e.second);
        policy.save({});
        const Json::Value sent = Sent();
        EXPECT_EQ(EventIds(sent), c.sent) << c.name;
        EXPECT_EQ(sent["OpenFlag"].asInt(), c.sentOpen) << c.name;
    }
    // Closing an existing entry keeps it, out of use.
    nqd::reset();
    WMotionAlarmPolicy policy(kDev);
    policy.setEventOpenFlag(win::Human, true);
    policy.setEventOpenFlag(win::Human, false);
    policy.save({});
    // The entry is still sent with its id, but with both uiUsed and OpenFlag at 0, so a reader
    // must look at the flags and not at the mere presence of the entry.
    const Json::Value human = Sent()["struEventList"][0];
    EXPECT_EQ(human["EventID"].asInt(), 100001);
    EXPECT_EQ(human["uiUsed"].asInt(), 0);
    EXPECT_EQ(human["OpenFlag"].asInt(), 0);
}

TEST_F(AlarmPolicyTest, EventNodeOutputsAndSchedule) {
    Props(kMotionOnly);
    WMotionAlarmPolicy policy(kDev);
    // With no event in the policy the getter answers with a default node: the whole schedule, no
    // outputs, and zeroed sound and light properties.
    WPolicyEventNode fresh = policy.getEventPolicyInfo();
    EXPECT_EQ(fresh.getWeekFlags(), 127);
    EXPECT_EQ(fresh.getStartTime(), 0);
    EXPECT_EQ(fresh.getEndTime(), 86399);
    EXPECT_TRUE(fresh.getPrivate()->outputs.empty());
    EXPECT_FALSE(fresh.getSoundProp().ctrlType);
    EXPECT_EQ(fresh.getLightProp().duration, 0);

    policy.setEventOpenFlag(win::Motion, true);
    WPolicyEventNode node;
    node.setWeekFlags(62);
    node.setStartTime(3600);
    node.setEndTime(7200);
    node.setSoundProp({true, 1, "a"});
    // The second sound replaces the first instead of joining it, so the node ends up with two
    // outputs, one sound and one light.
    node.setSoundProp({true, 2, "b"});
    node.setLightProp({true, 5});
    EXPECT_EQ(node.getSoundProp().soundName, "b");
    EXPECT_EQ(node.getLightProp().duration, 5);
    // Hands the node's schedule and outputs to the event opened above. That event has to exist
    // first, since its id and open flag come from the policy and not from the node.
    policy.setEventPolicyInfo(&node);
    // A null node is ignored: the next read still gives the week flags 62.
    policy.setEventPolicyInfo(nullptr);
    EXPECT_EQ(policy.getEventPolicyInfo().getWeekFlags(), 62);
    policy.save({});
    const Json::Value event = Sent()["struEventList"][0];
    EXPECT_EQ(event["Week"].asInt(), 62);
    EXPECT_EQ(event["StartTime"].asInt(), 3600);
    EXPECT_EQ(event["OpenFlag"].asInt(), 1) << "the event keeps its own flags";
    // Outputs at the head of the list: the light, then the one sound output.
    const Json::Value &actions = event["struActionList"];
    // Stops the test before the indexed reads below if an output is lost or doubled.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0]["AIIoTType"].asInt(), 1030);
    // The light's text is indented with tabs while the sound's is on one line. Both are compared
    // byte for byte, so the two ways of writing must stay distinct.
    EXPECT_EQ(actions[0]["OutPut"].asString(), "{\n\t\"CtrlType\" : \"1\",\n\t\"Duration\" : \"5\"\n}\n");
    EXPECT_EQ(actions[1]["AIIoTType"].asInt(), 1009);
    EXPECT_EQ(actions[1]["OutPut"].asString(), "{\"CtrlType\":\"1\",\"LoopCnt\":\"2\",\"SoundName\":\"b\"}\n");
    EXPECT_EQ(actions[1]["uiOutPutLen"].asUInt(), actions[1]["OutPut"].asString().size() + 1);
    ptest::Judge("sound_output", actions[1]["OutPut"].asString());
    // A sound output whose text does not parse reads as the defaults.
    node.getPrivate()->outputs = {{1009, 0, "{broken"}};
    // The outputs were just overwritten with one broken 1009 text, so the earlier loop count of 2
    // is gone and the default 0 is read.
    EXPECT_EQ(node.getSoundProp().loopCnt, 0);
    // The copy has its own data: setting its week flags to 1 leaves the source at 62.
    WPolicyEventNode copy(node);
    copy.setWeekFlags(1);
    EXPECT_EQ(node.getWeekFlags(), 62);
}

TEST_F(AlarmPolicyTest, ClearEventSendsAClosedEmptyPolicy) {
    Props(kMotionOnly);
    WMotionAlarmPolicy policy(kDev);
    policy.setOpenFlag(true);
    policy.setEventOpenFlag(win::Motion, true);
    // Clearing undoes the open flag set two lines earlier as well as the events and the
    // properties, so the record that follows is closed and its Prop is an empty text.
    policy.clearEvent();
    policy.save({});
    const Json::Value sent = Sent();
    EXPECT_EQ(sent["OpenFlag"].asInt(), 0);
    EXPECT_EQ(sent["Prop"].asString(), "");
    EXPECT_EQ(sent["struEventList"].size(), 0u);
    EXPECT_EQ(policy.getAlarm(win::Motion).sensitive, 0) << "no properties until the next load";
    // The properties were just cleared, so there is no Motion entry to change. The load that
    // follows reads the device's again, hence 50 and not 9.
    policy.setProInfo({9, true, false, 0, 0}, win::Motion);
    policy.load();
    EXPECT_EQ(policy.getAlarm(win::Motion).sensitive, 50);
    // The same call now finds a Motion entry and takes effect, so load has to come before any edit
    // of the properties.
    policy.setProInfo({9, true, false, 0, 0}, win::Motion);
    policy.setProInfo({9, true, false, 0, 0}, win::Human);  // no entry: nothing
    EXPECT_EQ(policy.getAlarm(win::Motion).sensitive, 9);
    EXPECT_EQ(policy.getAlarm(win::Human).sensitive, 0);
}

// Reverses every list of the fixture's events, as save puts each element at the head.
void Reverse(Json::Value &list) {
    Json::Value reversed(Json::arrayValue);
    // The index is signed because the loop ends at -1. An empty list starts there at once and
    // gives an empty array, not null.
    for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) reversed.append(list[i]);
    list = reversed;
}

// Reverses the event's own lists and then the action list inside each scene, since the order is
// turned round at both levels. A list absent from the fixture becomes an empty array.
void ReverseLists(Json::Value &event) {
    for (const char *list : {"struActionList", "struSceneList", "struFenceList", "struTriggerList"}) {
        Reverse(event[list]);
    }
    for (Json::Value &scene : event["struSceneList"]) Reverse(scene["struActionList"]);
}

// Loads a stored policy, saves it unchanged and compares the record with the fixture, allowing for
// the reversed lists and one shortened name.
TEST_F(AlarmPolicyTest, ALoadedPolicyGoesBackAsItCame) {
    const std::string fixture = nqd::fixtureText("alarm_policy_full.json");
    ASSERT_FALSE(fixture.empty());
    AlarmPolicies(fixture);
    // The device knows only Motion here, so the Human sensitivity of 60 read below can come from
    // nowhere but the stored policy.
    Props(kMotionOnly);
    // A scene name that fills its whole field without a terminator.
    stru_QUIL_LIST_ITER it;
    stru_QUIL_LIST *list = NQ_GetAlarmPolicyList(kDev);
    // Sets up the iterator and passes over the first record. The one wanted is the second, the
    // same as Parse(fixture)[1] further down.
    Quil_ListLoopHead(list, &it);
    auto *stored = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopNext(list, &it));
    stru_QUIL_LIST_ITER eit;
    auto *event = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopHead(&stored->struEventList, &eit));
    stru_QUIL_LIST_ITER sit;
    auto *scene = static_cast<stru_CFG_SCENE_NODE *>(Quil_ListLoopHead(&event->struSceneList, &sit));
    // Edits the store in place, before the policy object is built, because the constructor already
    // loads the record.
    std::memset(scene->SceneName, 's', sizeof scene->SceneName);

    WMotionAlarmPolicy policy(kDev);
    EXPECT_TRUE(policy.isOpenFlag());
    EXPECT_TRUE(policy.isOpenByEvent(win::Motion));
    EXPECT_FALSE(policy.isOpenByEvent(win::Human));
    EXPECT_EQ(policy.getAlarm(win::Human).sensitive, 60) << "the policy's own properties, not the device's";
    policy.save({});

    Json::Value expected = Parse(fixture)[1];
    Json::Value events(Json::arrayValue);
    for (int i = static_cast<int>(expected["struEventList"].size()) - 1; i >= 0; --i) {
        Json::Value e = expected["struEventList"][i];
        ReverseLists(e);
        events.append(e);
    }
    // With the lists turned round, the first of the fixture's two events is now at index 1, and so
    // is the first of its two scenes. The next edit relies on both positions.
    expected["struEventList"] = events;
    // The first event's first scene: its 32-byte name goes as 31 bytes.
    expected["struEventList"][1]["struSceneList"][1]["SceneName"] = std::string(31, 's');
    const Json::Value sent = Sent();
    // 4294967301 is 2^32 + 5, so an id squeezed through 32 bits would arrive as 5.
    EXPECT_EQ(sent["AIIoTID"].asUInt64(), 4294967301ULL);
    EXPECT_EQ(Compact(sent), Compact(expected));
    ptest::Judge("round_trip_prop", sent["Prop"].asString());
    // The other policy id of the entry loads the other record.
    policy.setPolicyId(101);
    // Setting the policy id only selects the record; load has to follow before its contents are
    // read.
    policy.load();
    nqd::reset();
    policy.save({});
    EXPECT_EQ(Sent()["AIIoTID"].asInt(), 1);
    EXPECT_EQ(Sent()["struEventList"].size(), 0u);
}

TEST_F(AlarmPolicyTest, SupportedEventsAreReadAnewOnEachCall) {
    Props(kMotionOnly);
    WMotionAlarmPolicy policy(kDev);
    EXPECT_TRUE(policy.isSupportEvent(win::Motion));
    EXPECT_FALSE(policy.isSupportEvent(win::Face));
    // Swaps the device's properties under an existing policy object. Face becomes supported
    // without a load, since the query goes back to the store.
    Props(R"({"Motion":{},"Face":{},"Car":{}})");
    EXPECT_TRUE(policy.isSupportEvent(win::Face));
    // Car has no place in the list of event types and is dropped. Face comes before Motion
    // although the text names them the other way round.
    EXPECT_EQ(policy.getSupportEventList(), (std::vector<win::DeviceEventType>{win::Face, win::Motion}));
    EXPECT_FALSE(policy.isSupportAlarmLight());
    // The new list has a light entry but no type-1000 entry, so light support appears and the
    // event types disappear together.
    InnerIot("{\"struAIIoTList\": [{\"AIIoTType\": 1030}]}");
    EXPECT_TRUE(policy.isSupportAlarmLight());
    EXPECT_TRUE(policy.getSupportEventList().empty());
}

TEST_F(AlarmPolicyTest, PropertyCacheTable) {
    struct Case {
        const char *name;
        // One or more entries joined by commas, placed as they are inside the JSON array.
        std::string entries;
        std::vector<win::DeviceEventType> types;
    };
    const Case cases[] = {
        {"Motion, Face and Car", Entry(1000, "Prop", R"({"Motion":{},"Face":{},"Car":{}})"), {win::Face, win::Motion}},
        {"the last type-1000 entry wins",
         Entry(1000, "Prop", R"({"Motion":{}})") + "," + Entry(1001, "Prop", R"({"Human":{}})") + "," +
             Entry(1000, "Prop", R"({"Human":{}})"),
         {win::Human}},
        {"an unreadable last entry leaves nothing",
         Entry(1000, "Prop", R"({"Motion":{}})") + "," + Entry(1000, "Prop", "not json"),
         {}},
        {"entries without Prop are passed over",
         Entry(1000, "Prop", R"({"Face":{}})") + ",{\"AIIoTType\": 1000}",
         {win::Face}},
    };
    for (const Case &c : cases) {
        InnerIot("{\"struAIIoTList\": [" + c.entries + "]}");
        // A new cache for each row, so that nothing from the previous row can pass for a result of
        // this one.
        AlarmPropCache cache(kDev);
        loadAlarmPropCache(cache);
        EXPECT_EQ(WJsonUtils::toEventTypeList(cache), c.types) << c.name;
    }
    InnerIot("{\"struAIIoTList\": [" + Entry(1000, "Prop", kMotionOnly) + "]}");
    AlarmPropCache cache(kDev);
    loadAlarmPropCache(cache);
    // Human is not among the loaded properties, so neither setter may add it; the size stays 1.
    setAlarmPropSensitive(cache, win::Human);
    setAlarmPropOpen(cache, win::Human);
    EXPECT_EQ(cache.props.size(), 1u);
    setAlarmPropSensitive(cache, win::Motion);
    setAlarmPropOpen(cache, win::Motion);
    // The setter raises the sensitivity from the stored 50 to a fixed 80, and the open call turns
    // the status from 0 to 1.
    EXPECT_EQ(cache.props["Motion"].sensitive, 80);
    EXPECT_TRUE(cache.props["Motion"].status);
}

TEST_F(AlarmPolicyTest, AllDayMotionAlarm) {
    Props(kMotionOnly);
    Recorder<int> heard;
    EXPECT_TRUE(WDevice(kDev).setMotionAllDayAlarm(WCallbackInterface<int>(heard.fn())));
    const Json::Value sent = Sent();
    // The same as kMotionOnly but for Sensitive, 50 to 80, and Status, 0 to 1; the other values
    // must come through unchanged.
    const std::string prop =
        "{\"Motion\":{\"ActiveTime\":\"0\",\"Interval\":\"0\",\"Sensitive\":\"80\",\"Status\":\"1\","
        "\"Trace\":\"0\"}}\n";
    EXPECT_EQ(sent["Prop"].asString(), prop);
    ptest::Judge("all_day_prop", prop);
    // Ties the literal uiOutPutLen below to the text: 111 characters and a terminator make 112.
    ASSERT_EQ(kNotice.size(), 111u);
    Json::Value expected =
        Parse(R"({"uiUsed":1,"OpenFlag":1,"AIIoTType":1000,"AIIoTID":0,"PolicyID":100,
        "PolicyName":"","uiPropLen":)" +
              std::to_string(prop.size() + 1) + R"(,"Prop":)" + Compact(prop) + R"(,"struEventList":[]})");
    // All three events are sent although the device lists only Motion, unlike setEventOpenFlag,
    // which skips types the device lacks.
    for (int id : {100002, 100001, 100000}) {
        Json::Value event = NewEvent(id);
        event["struActionList"].append(Parse(R"({"uiUsed":1,"AIIoTType":1013,"AIIoTID":0,"uiOutPutLen":112,
            "OutPut":)" + Compact(kNotice) + "}"));
        expected["struEventList"].append(event);
    }
    EXPECT_EQ(Compact(sent), Compact(expected));
    // The WDevice was a temporary and is gone by now; the answer finds the callback by its request
    // id alone.
    Answer(1, 6);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 6);

    // Unreadable properties: the policy still goes, over an empty map.
    nqd::reset();
    Props("{\"Motion\": [");
    EXPECT_TRUE(WDevice(kDev).setMotionAllDayAlarm({}));
    // With nothing readable to write, the properties go out as a JSON null and not as an empty
    // object.
    EXPECT_EQ(Sent()["Prop"].asString(), "null\n");
    EXPECT_EQ(EventIds(Sent()), (std::vector<int>{100002, 100001, 100000}));
    nqd::reset();
    nqd::scriptResult("NQ_SetAlarmPolicy", -1);
    EXPECT_FALSE(WDevice(kDev).setMotionAllDayAlarm({}));
}

TEST_F(AlarmPolicyTest, ARefusedSaveReachesCb) {
    Props(kMotionOnly);
    WMotionAlarmPolicy policy(kDev);
    nqd::scriptResult("NQ_SetAlarmPolicy", -1);
    Recorder<int> heard;
    // save returns nothing, so a refusal can be learned only from the callback, which arrives
    // later on another thread.
    policy.save(WCallbackInterface<int>(heard.fn()));
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
    EXPECT_NE(heard.calls()[0].thread, std::this_thread::get_id());
    // Copies are independent.
    WMotionAlarmPolicy copy(policy);
    copy.setOpenFlag(true);
    EXPECT_FALSE(policy.isOpenFlag());
    policy = copy;
    EXPECT_TRUE(policy.isOpenFlag());
}

}  // namespace
