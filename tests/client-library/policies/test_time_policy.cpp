// WTimePolicy, WTimePolicyNode and WTimePolicyRecord against the double: periods into policy ids, the records handed
// to NQ_SetTimerPolicy, one result for a whole save, and the timed-recording schedule.
#include <cstring>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "WTimePolicy.h"
#include "policy_test_util.h"

namespace {

using orvtest::Recorder;
using ptest::Args;
using ptest::Calls;
using ptest::Compact;
using ptest::kDev;
using ptest::Parse;

// Plants stored timer records, lets a policy object load, change and save them, and compares the
// records that arrive at NQ_SetTimerPolicy. Timer and Timers build the stored side, Output the
// expected action entries, and Sent collects what went out by policy id. The records must be
// planted before the object under test is built. Request ids count from 1 after nqd::reset, and
// the save tests answer each step by its literal id. kCruise is the output text expected from a
// policy whose cruise parameters were not set.
const std::string kCruise = R"({"CtrlType":"1","CruiseId":"1","DelayTime":"0"})";

// A stored timer policy with that id, in use or not, and an optional cruise output text.
std::string Timer(int id, bool used = true, const std::string &cruiseText = "") {
    Json::Value p;
    // A record with uiUsed 0 is still in the stored list but not in use; saving a WTimePolicy that
    // finds one sends a delete for it.
    p["uiUsed"] = used ? 1 : 0;
    p["OpenFlag"] = 1;
    p["Week"] = 3;
    p["StartTime"] = 60;
    p["EndTime"] = 120;
    p["PolicyID"] = id;
    // Set by hand so that a timer without a cruise text still has an empty array here and not a
    // missing member.
    p["struActionList"] = Json::Value(Json::arrayValue);
    if (!cruiseText.empty()) {
        Json::Value a;
        a["uiUsed"] = 1;
        a["AIIoTType"] = 1006;
        a["OutPut"] = cruiseText;
        p["struActionList"].append(a);
    }
    return Compact(p);
}

std::string Timers(const std::vector<std::string> &list) {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + list[i];
    return out + "]";
}

class TimePolicyTest : public ptest::PolicyTest {
protected:
    // Every record sent, by policy id.
    static std::map<int, Json::Value> Sent() {
        // Keyed by policy id, so a second record for the same id replaces the first. The size
        // counts different policies, not calls.
        std::map<int, Json::Value> out;
        for (const Json::Value &call : Calls("NQ_SetTimerPolicy")) out[call[2]["PolicyID"].asInt()] = call[2];
        return out;
    }
    static std::vector<int> Ids(const WTimePolicy &policy) {
        std::vector<int> ids;
        for (const win::PolicyTimeNode &n : policy.getTimePeriodList()) ids.push_back(n.policyId);
        return ids;
    }
};

// An action entry as the SDK is expected to get it. The length includes the terminator: kCruise
// has 47 characters, so uiOutPutLen is 48.
Json::Value Output(int type, const std::string &text) {
    Json::Value a;
    a["uiUsed"] = 1;
    a["AIIoTType"] = type;
    a["AIIoTID"] = 0;
    a["uiOutPutLen"] = static_cast<int>(text.size() + 1);
    a["OutPut"] = text;
    return a;
}

// The policies of type 1006 have the ids 100600 to 100699. A period's id may be a full one, a
// relative one from 0, so that 3 means 100603, or -1 for the lowest free place. The entry it lands
// in is opened and the others are closed.
TEST_F(TimePolicyTest, PeriodsIntoPolicyIdsTable) {
    std::vector<std::string> allHundred;
    for (int id = 100600; id < 100700; ++id) allHundred.push_back(Timer(id));
    struct Case {
        const char *name;
        std::vector<std::string> stored;
        win::PolicyTimeNode period;
        std::vector<int> ids;  // in use, ascending, after the call
        int added;             // the entry the period went into (0: none)
    };
    // With 100600 and 100602 stored, -1 takes the gap 100601; with 100600 and 100601 stored it
    // goes behind them, to 100602. When the range is full the period is dropped and the stored
    // entries stay.
    const Case cases[] = {
        {"a first period", {}, {true, 0, 0, 14400, 127}, {100600}, 100600},
        {"closed, new: nothing", {}, {false, 0, 0, 14400, 127}, {}, 0},
        {"-1 after two", {Timer(100600), Timer(100601)}, {true, -1, 0, 100, 1}, {100600, 100601, 100602}, 100602},
        {"-1 into a gap", {Timer(100600), Timer(100602)}, {true, -1, 0, 100, 1}, {100600, 100601, 100602}, 100601},
        {"a full id of the range", {}, {true, 100650, 0, 100, 1}, {100650}, 100650},
        {"a relative id of a stored one",
         {Timer(100603, true, R"({"CtrlType":"2","CruiseId":"9"})")},
         {true, 3, 10, 20, 5},
         {100603},
         100603},
        {"the range full", allHundred, {true, -1, 0, 100, 1}, {}, 0},
        {"an end of 0 loops", {}, {true, 0, 3600, 0, 127}, {100600}, 100600},
    };
    for (const Case &c : cases) {
        nqd::reset();
        nqd::clearDevices();
        TimerPolicies(Timers(c.stored));
        WTimePolicy policy(kDev, 1006);
        policy.setTimePeriod({c.period});
        std::vector<int> expected = c.ids;
        // The row with the full range leaves its ids out of the table, and they are filled in
        // here.
        if (c.stored.size() == 100) {
            for (int id = 100600; id < 100700; ++id) expected.push_back(id);
        }
        EXPECT_EQ(Ids(policy), expected) << c.name;
        for (const win::PolicyTimeNode &n : policy.getTimePeriodList()) {
            // Timer stores its records with OpenFlag 1, so this also proves that setTimePeriod
            // closes the stored entries it was not given.
            EXPECT_EQ(n.openFlag, n.policyId == c.added) << c.name << " " << n.policyId;
        }
        policy.save({});
        if (c.added == 0) continue;
        const Json::Value sent = Sent()[c.added];
        Json::Value record = Parse(R"({"uiUsed":1,"OpenFlag":1,"Day":"","struActionList":[]})");
        record["Week"] = c.period.weekFlags;
        record["StartTime"] = c.period.startTime;
        record["EndTime"] = c.period.endTime;
        record["PolicyID"] = c.added;
        // An end of 0 selects LoopType 2, as in the row that starts at 3600; the other rows have
        // an end above 0 and get 0.
        record["LoopType"] = c.period.endTime == 0 ? 2 : 0;
        record["PolicyName"] = std::to_string(c.added);
        // This holds for the stored 100603 too: its own text, with CtrlType 2 and CruiseId 9, is
        // replaced by the default one when the period is set.
        record["struActionList"].append(Output(1006, kCruise));
        EXPECT_EQ(Compact(sent), Compact(record)) << c.name;
    }
    EXPECT_EQ(kCruise.size(), 47u);
}

// One stored entry has no cruise output and the other a text that is not JSON. Neither can be
// parsed, so the parameters must read as 1, 1, 0, the values in kCruise.
TEST_F(TimePolicyTest, CruiseParametersAndCopies) {
    TimerPolicies(Timers({Timer(100600), Timer(100601, true, "not json")}));
    WTimePolicy policy(kDev, 1006);
    policy.setTimePeriod({});
    const win::PolicyCruiseParam closed = policy.getCruiseParam();
    EXPECT_EQ(closed.ctrlType, 1);
    EXPECT_EQ(closed.cruiseId, 1);
    EXPECT_EQ(closed.delayTime, 0);
    WTimePolicy copy(policy);
    win::PolicyCruiseParam param;
    param.ctrlType = 2;
    param.cruiseId = 5;
    param.delayTime = 600;
    policy.setCruiseParam(param);
    policy.setOpenState(true);
    EXPECT_EQ(policy.getCruiseParam().cruiseId, 5);
    EXPECT_EQ(copy.getCruiseParam().cruiseId, 1) << "a copy holds its own entries";
    WTimePolicy moved(std::move(policy));
    moved.save({});
    // Parameters that were set are written with sorted keys and a newline at the end, unlike
    // kCruise. The text must be the single action of both entries, so setting it replaces an old
    // output and does not add a second one.
    const std::string text = "{\"CruiseId\":\"5\",\"CtrlType\":\"2\",\"DelayTime\":\"600\"}\n";
    for (const auto &sent : Sent()) {
        ASSERT_EQ(sent.second["struActionList"].size(), 1u) << sent.first;
        EXPECT_EQ(sent.second["struActionList"][0]["OutPut"].asString(), text);
        ptest::Judge("cruise_param", text);
    }
    EXPECT_EQ(Sent().size(), 2u);
    copy = moved;
    EXPECT_EQ(copy.getCruiseParam().cruiseId, 5);
}

// Two entries in use and one not, which makes a save of three steps: one delete and two sends.
class TimePolicySave : public TimePolicyTest {
protected:
    void SetUp() override {
        TimePolicyTest::SetUp();
        TimerPolicies(Timers({Timer(100600), Timer(100601, false), Timer(100602)}));
    }
};

TEST_F(TimePolicySave, OneResultForTheWholeSave) {
    // r1 is cb's own id; the delete and the two sends take 2, 3, 4 in that order.
    WTimePolicy policy(kDev, 1006);
    Recorder<int> heard;
    policy.save(WCallbackInterface<int>(&owner, heard.fn()));
    const auto journal = nqd::journal();
    std::vector<std::string> order;
    for (const nqd::Entry &e : journal) {
        if (e.function == "NQ_DeleteTimerPolicy" || e.function == "NQ_SetTimerPolicy") {
            order.push_back(e.function + "(" + e.args[0] + ")");
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"NQ_DeleteTimerPolicy(2)", "NQ_SetTimerPolicy(3)", "NQ_SetTimerPolicy(4)"}));
    EXPECT_EQ(Args("NQ_DeleteTimerPolicy"), "[2,\"D1\",100601]");
    auto sets = Calls("NQ_SetTimerPolicy");
    EXPECT_EQ(sets[0][2]["PolicyID"].asInt(), 100600);
    EXPECT_EQ(sets[1][2]["PolicyID"].asInt(), 100602);
    // The answers come out of order, 4, 2, 3. The caller must hear nothing until the last open
    // step is answered, whichever step that is.
    Answer(4, 0);
    Answer(2, 0);
    EXPECT_TRUE(heard.calls().empty()) << "one step still open";
    Answer(3, 0);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    // A second answer for a finished step, now with code 9, must neither change the result nor
    // bring another one.
    Answer(3, 9);
    ptest::Settle();
    ASSERT_EQ(heard.calls().size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 0);
    // A later save of the same object deletes nothing more.
    nqd::reset();
    policy.save({});
    EXPECT_TRUE(nqd::calls("NQ_DeleteTimerPolicy").empty());
}

// The order of the steps decides which failure is reported, not the order of the answers. In the
// second row step 4 fails first with 8 and step 2 later with 6, and the result is 6.
TEST_F(TimePolicySave, TheFirstFailureInStepOrder) {
    struct Case {
        const char *name;
        int refusedSend;                           // the n-th NQ_SetTimerPolicy refused (0: none)
        std::vector<std::pair<int, int>> answers;  // (step id, code) in firing order
        int expected;
    };
    const Case cases[] = {
        {"a failed send", 0, {{2, 0}, {3, 7}, {4, 0}}, 7},
        {"two failures: the earlier step's", 0, {{4, 8}, {2, 6}, {3, 0}}, 6},
        {"the second send refused", 2, {{2, 0}, {3, 0}}, WCALLBACK_TRANSMIT_FAILED},
    };
    for (const Case &c : cases) {
        nqd::reset();
        // The second send is step 4. It fails without an answer from the SDK, which is why that
        // row answers just 2 and 3.
        if (c.refusedSend != 0) nqd::scriptResultAt("NQ_SetTimerPolicy", c.refusedSend, -1);
        WTimePolicy policy(kDev, 1006);
        Recorder<int> heard;
        policy.save(WCallbackInterface<int>(heard.fn()));
        for (const auto &a : c.answers) Answer(a.first, a.second);
        ASSERT_EQ(heard.waitFor(1).size(), 1u) << c.name;
        ptest::Settle();
        ASSERT_EQ(heard.calls().size(), 1u) << c.name;
        EXPECT_EQ(heard.calls()[0].result.code, c.expected) << c.name;
        // The next row draws the ids 1 to 4 again, so entries left over from this one must not be
        // there to take its answers.
        for (int id = 1; id <= 4; ++id) WCallbackCenter::instance()->map<int>().remove(id);
    }
}

TEST_F(TimePolicySave, TimeOutCoversTheWholeSaveAndNothingToDoAnswers) {
    WTimePolicy policy(kDev, 1006);
    Recorder<int> heard;
    // The time-out belongs to the save as a whole: one step is answered when it strikes, and the
    // late answers to the other two must add nothing.
    policy.save(WCallbackInterface<int>(60, nullptr, heard.fn()));
    Answer(2, 0);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, WCALLBACK_TIMEOUT);
    Answer(3, 0);
    Answer(4, 0);
    ptest::Settle();
    EXPECT_EQ(heard.calls().size(), 1u);

    // No policies of the type: 0 once, from another thread.
    nqd::reset();
    Recorder<int> empty;
    // The stored records belong to type 1006, so there is nothing to send. The policy is a
    // temporary and may be gone when the result arrives on the other thread, so delivery must not
    // depend on it.
    WTimePolicy(kDev, 1007).save(WCallbackInterface<int>(empty.fn()));
    ASSERT_EQ(empty.waitFor(1).size(), 1u);
    EXPECT_EQ(empty.calls()[0].result.code, 0);
    EXPECT_NE(empty.calls()[0].thread, std::this_thread::get_id());
    EXPECT_TRUE(nqd::calls("NQ_SetTimerPolicy").empty());
    ptest::Settle();
    EXPECT_EQ(empty.calls().size(), 1u);
}

// Nothing is stored under id 2, so the node starts with its defaults: closed, week flags 127, from
// 0 to 86399, the last second of a day. Saving it still sends a full record, with OpenFlag 0 and
// the name time_2.
TEST_F(TimePolicyTest, OnePolicyByIdDefaultsAndFullFields) {
    WTimePolicyNode node(kDev, 2);
    EXPECT_FALSE(node.isOpen());
    EXPECT_EQ(node.getWeekFlags(), 127);
    EXPECT_EQ(node.getStartTime(), 0);
    EXPECT_EQ(node.getEndTime(), 86399);
    node.save({});
    const std::string record = R"({"CtrlType":"1","Duration":"600","StreamID":"0"})";
    const std::string snapshot = R"({"GifFlag":"0","Interval":"180","PicType":"2"})";
    Json::Value expected = Parse(R"({"uiUsed":1,"OpenFlag":0,"Week":127,"StartTime":0,"EndTime":86399,"PolicyID":2,
        "LoopType":0,"Day":"","PolicyName":"time_2","struActionList":[]})");
    // The four actions are compared as an array, so their order counts as well as their texts.
    for (const Json::Value &a :
         {Output(1011, snapshot), Output(1010, record), Output(1005, snapshot), Output(1002, record)}) {
        expected["struActionList"].append(a);
    }
    EXPECT_EQ(Compact(Calls("NQ_SetTimerPolicy")[0][2]), Compact(expected));

    // A stored policy whose name and day fill their fields without a terminator: sent cut by one byte.
    nqd::reset();
    TimerPolicies(Timers({Timer(7)}));
    // Changes the double's own record in place, since the JSON fixture gives terminated strings.
    // Timer 7 is the one stored entry, so the head of the list is the right one. It must happen
    // before the node is built from it.
    auto *stored = static_cast<str_nq_timepolicy_node *>(NQ_GetTimerPolicyList(kDev)->pstruHead->pvOwner);
    std::memset(stored->PolicyName, 'n', sizeof stored->PolicyName);
    std::memset(stored->Day, 'd', sizeof stored->Day);
    WTimePolicyNode full(kDev, 7);
    // The end of 0 gives LoopType 2, as for WTimePolicy. The week flags are not touched and stay
    // at the stored 3.
    full.setRecordTime(100, 0);
    Recorder<int> refused;
    nqd::scriptResult("NQ_SetTimerPolicy", -1);
    full.save(WCallbackInterface<int>(refused.fn()));
    const Json::Value sent = Calls("NQ_SetTimerPolicy")[0][2];
    EXPECT_EQ(sent["PolicyName"].asString(), std::string(31, 'n'));
    EXPECT_EQ(sent["Day"].asString(), std::string(15, 'd'));
    EXPECT_EQ(sent["Week"].asInt(), 3);
    EXPECT_EQ(sent["LoopType"].asInt(), 2);
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
}

class RecordSchedule : public TimePolicyTest {
protected:
    void RecordProp(const std::string &full, const std::string &stream) {
        // Plants the recording properties as an entry of type 1002. Their values are JSON strings,
        // so full and stream are passed as text such as "1".
        InnerIot("{\"struAIIoTList\": [" +
                 Entry(1002, "Prop",
                       R"({"Duration":"600","RecordFull":")" + full + R"(","RecordLoop":"1","StreamID":")" + stream +
                           "\"}") +
                 "]}");
    }
};

// Without stored timer policies the schedule comes from RecordFull: "1" reads as open from 0 to
// 86399, "0" as closed with no periods. In both cases a save sends one record, policy 1.
TEST_F(RecordSchedule, LoadSaveAndPeriodsTable) {
    RecordProp("1", "0");
    WTimePolicyRecord full(kDev, 0);
    EXPECT_TRUE(full.isOpen());
    EXPECT_EQ(full.getTimePeriodList(), (std::vector<int>{0, 86399}));
    full.save({});
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[1]["PolicyName"].asString(), "time_1");
    EXPECT_EQ(sent[1]["OpenFlag"].asInt(), 1);

    nqd::reset();
    RecordProp("0", "0");
    WTimePolicyRecord none(kDev, 0);
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.getWeekFlags(), 0);
    EXPECT_TRUE(none.getTimePeriodList().empty());
    Recorder<int> heard;
    none.save(WCallbackInterface<int>(heard.fn()));
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[1]["StartTime"].asInt(), 0);
    EXPECT_EQ(sent[1]["EndTime"].asInt(), 86399);
    EXPECT_EQ(sent[1]["OpenFlag"].asInt(), 1);

    // Entries 1 and 2 stored: setRecordTime(s, e) opens 1 and sends 2 closed, each with one result for cb.
    nqd::reset();
    TimerPolicies(Timers({Timer(1), Timer(2), Timer(3)}));
    WTimePolicyRecord both(kDev, 0);
    EXPECT_EQ(both.getWeekFlags(), 3);
    // Two arguments describe one period, so entry 2 is closed. It still has to be sent, or its old
    // period would stay open on the device.
    both.setRecordTime(600, 700);
    EXPECT_EQ(both.getTimePeriodList(), (std::vector<int>{600, 700}));
    Recorder<int> each;
    // The second send is refused and the first is answered below, so the callback hears two
    // results. This differs from WTimePolicy, which joins its steps into one.
    nqd::scriptResultAt("NQ_SetTimerPolicy", 2, -1);
    both.save(WCallbackInterface<int>(each.fn()));
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << "policy 3 is record type 1's";
    EXPECT_EQ(sent[1]["OpenFlag"].asInt(), 1);
    EXPECT_EQ(sent[1]["LoopType"].asInt(), 0);
    EXPECT_EQ(sent[2]["OpenFlag"].asInt(), 0);
    // The request id is read from the journal, so the test does not depend on how many ids the
    // save drew before its first send.
    const auto ids = Calls("NQ_SetTimerPolicy");
    Answer(ids[0][0].asInt(), 0);
    ASSERT_EQ(each.waitFor(2).size(), 2u);
    ptest::Settle();
    EXPECT_EQ(each.calls().size(), 2u);
    both.setRecordTime(1, 2, 3, 4);
    EXPECT_EQ(both.getTimePeriodList(), (std::vector<int>{1, 2, 3, 4}));
    both.closeTime();
    EXPECT_FALSE(both.isOpen());
}

// The stored stream "5" reads as CodeStreamSmooth. When set, smooth is sent as 1 and main as 0 in
// the last argument, and the getter then gives the new value without a new fixture.
TEST_F(RecordSchedule, StreamTypeTable) {
    RecordProp("0", "5");
    WTimePolicyRecord record(kDev, 0);
    EXPECT_EQ(record.getTimerRecordStreamType(), win::CodeStreamSmooth);
    record.setTimerRecordStreamType(win::CodeStreamSmooth, {});
    EXPECT_EQ(Args("NQ_SetPeerRecordProp"), "[1,\"D1\",1,1,0,1]");
    nqd::reset();
    record.setTimerRecordStreamType(win::CodeStreamMain, {});
    EXPECT_EQ(Args("NQ_SetPeerRecordProp"), "[1,\"D1\",1,1,0,0]");
    EXPECT_EQ(record.getTimerRecordStreamType(), win::CodeStreamMain);
    nqd::reset();
    nqd::scriptResult("NQ_SetPeerRecordProp", -1);
    Recorder<int> refused;
    record.setTimerRecordStreamType(win::CodeStreamSmooth, WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
    // The stream type goes out through NQ_SetPeerRecordProp alone. The journal was emptied before
    // the refused call, so this check covers that call.
    EXPECT_TRUE(nqd::calls("NQ_SetTimerPolicy").empty());
}

}  // namespace
