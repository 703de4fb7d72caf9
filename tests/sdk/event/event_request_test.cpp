// Calendars and day lists (paging, answers from memory and files, refusals, time-outs, device days and old
// devices), cloud event edits and handled flags, and the background check, against the recording transport.
#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <vector>

#include "cmd/cmd_internal.h"
#include "event/event_request.h"
#include "event_test_util.h"
#include "kesta.h"
#include "transport/tras_rsp.h"

namespace {

using evtest::EventTest;
using evtest::Jq;
using evtest::Sh;

// One message taken from the recording transport. For the peer and link paths, method is the
// message class and id as four hex digits; for the slot path it stays empty, because that text
// names its own msgtype.
struct Sent {
    std::string dest;  // "link_server", a device id, or "ch7:<did>" for the legacy channel
    std::string method;
    std::string text;
    uint32_t seq = 0;
};

// The callbacks and TakeCalls hold this while they touch g_calls, so a callback from another
// thread cannot tear the vector.
std::mutex g_mutex;
std::vector<std::string> g_calls;  // "cal|id|days|result", "list|id|count|result", "upd|name|count|day|route",
                                   // "common|id|code"

std::string Days(stru_QUIL_LIST *l) {
    // A null list and an empty list must stay apart in the record: a refused calendar gives
    // "cal|6|null|5001", while an accepted one without dates gives "cal|5||0".
    if (l == nullptr) return "null";
    std::string s;
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopHead(l, &it)); d != nullptr;
         d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopNext(l, &it))) {
        if (!s.empty()) s += ",";
        s += d->acDay;
    }
    return s;
}

void OnCal(int id, stru_QUIL_LIST *days, int r) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls.push_back("cal|" + std::to_string(id) + "|" + Days(days) + "|" + std::to_string(r));
}
// Keeps the number of events and not their contents; tests that care about order or fields read
// the day file instead.
void OnList(int id, stru_QUIL_LIST *evs, int r) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls.push_back("list|" + std::to_string(id) + "|" + (evs ? std::to_string(evs->uiCount) : "null") + "|" +
                      std::to_string(r));
}
void OnUpd(const char *name, int n, const char *day, int route) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls.push_back(std::string("upd|") + name + "|" + std::to_string(n) + "|" + day + "|" + std::to_string(route));
}
void OnCommon(uint32_t id, int code) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_calls.push_back("common|" + std::to_string(id) + "|" + std::to_string(code));
}
// ProductFlag hands this value to the configuration code. With 1 the calendar, list, note and
// delete exports return -1, so SetUp puts it back to 0 for each test.
int g_iProduct = 0;
int ProductFlag() { return g_iProduct; }

// Fixture for request tests. A test calls an NQ_ export, which only queues work, runs Pass so the
// task is created and its message sent, reads the message with TakeSent, feeds a reply through
// Answer using the recorded sequence number, and then compares TakeCalls and the cache files. Both
// take functions empty what they read, so each assertion sees only what happened since the
// previous take.
class EventRequestTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        ASSERT_EQ(Tras_RspInit(), 0);
        ASSERT_EQ(Cmd_Init(), 0);
        // The cloud exports return -1 without a user token, so a test starts with one and clears
        // it when the refusal itself is the subject.
        nqfake::GetState().userToken = "T";
        g_calls.clear();
        g_iProduct = 0;
        DevCfg_SetProductFlagSource(ProductFlag);
        NQ_SetEventCbFuncs(OnCal, OnList, OnUpd, nullptr);
        Account_SetDeviceCommonRspCb(OnCommon);
        // Cleared last, so that messages recorded during the set-up above do not turn up in the
        // first TakeSent.
        nqfake::Calls().Clear();
    }
    void TearDown() override {
        // The callback and the flag source point into this file, so they are taken out before
        // anything is shut down. The base fixture then goes down ahead of the command and response
        // tables.
        Account_SetDeviceCommonRspCb(nullptr);
        DevCfg_SetProductFlagSource(nullptr);
        EventTest::TearDown();
        Cmd_Destroy();
        Tras_RspDestroy();
    }
    static std::vector<std::string> TakeCalls() {
        std::lock_guard<std::mutex> l(g_mutex);
        std::vector<std::string> out;
        // Swapping under the lock both copies and empties the record, so a callback is reported by
        // exactly one TakeCalls.
        out.swap(g_calls);
        return out;
    }
    // Handles the queue, then runs one pass of the checks and handles what the pass queued.
    static void Pass() {
        // Without this first drain a request queued just before Pass would not yet be a task when
        // the checks run, and its message would go out one pass later. Work queued by the checks
        // themselves is handled in the last drain, and its message goes out in the next pass.
        Event_DrainQueue();
        Event_RunChecks();
        Event_DrainQueue();
    }
    // Finds the number that ties an answer to its request. Returns 0 when the text has neither key
    // or does not parse.
    static uint32_t SeqOf(const std::string &text) {
        ST_KESTA_JSON *j = Kesta_Json_Parse(text.c_str());
        int i = 0;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "SEQID"), &i);
        // Texts for the legacy channel carry the number as msgid, so that key is tried when SEQID
        // gave nothing.
        if (i == 0) Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "msgid"), &i);
        Kesta_Json_Delete(j);
        return static_cast<uint32_t>(i);
    }
    // Turns the recorded call texts into Sent entries and skips calls that are not sends.
    // "TrasPeer_SendMsg(DID1,52,120,{...})" becomes dest DID1, method 3478 and the JSON text. The
    // parsing relies on that exact argument order.
    static std::vector<Sent> TakeSent() {
        std::vector<Sent> out;
        for (const std::string &c : nqfake::Calls().Take()) {
            Sent s;
            std::string rest;
            if (c.rfind("TrasPeer_SendMsg(", 0) == 0) {
                // Both "TrasPeer_SendMsg(" and "TrasLink_SendMsg(" are 17 characters long. The
                // peer form has the device id as an extra first argument, which has to be cut off
                // before the class and id are read.
                rest = c.substr(17);
                s.dest = rest.substr(0, rest.find(','));
                rest = rest.substr(rest.find(',') + 1);
            } else if (c.rfind("TrasLink_SendMsg(", 0) == 0) {
                rest = c.substr(17);
                s.dest = TRAS_LINK_SERVER_NAME;
            } else if (c.rfind("Tras_SlotSendIov(", 0) == 0) {
                // The text comes from the last part kept in the fake's state, not from the call
                // string. Several slot sends in one take would all show that same part, so tests
                // ask one old device at a time and take after each.
                const auto &parts = nqfake::GetState().iovParts;
                s.dest = "ch7";
                s.text.assign(parts.back().begin(), parts.back().end());
                s.seq = SeqOf(s.text);
                out.push_back(s);
                continue;
            } else {
                continue;
            }
            // Class and id are recorded in decimal while the tests name methods in hex: class 53
            // and id 22 print as 35 and 16, giving "3516".
            const int iClass = std::stoi(rest.substr(0, rest.find(',')));
            rest = rest.substr(rest.find(',') + 1);
            const int iId = std::stoi(rest.substr(0, rest.find(',')));
            rest = rest.substr(rest.find(',') + 1);
            char ac[8];
            snprintf(ac, sizeof(ac), "%02X%02X", iClass, iId);
            s.method = ac;
            // The JSON contains commas itself, so everything left is the text, and only the
            // closing parenthesis of the recorded call is dropped.
            s.text = rest.substr(0, rest.size() - 1);
            s.seq = SeqOf(s.text);
            out.push_back(s);
        }
        return out;
    }
    // jq's view of a text.
    static std::string Q(const std::string &text, const std::string &filter) {
        std::string path = "/tmp/orv-event-q." + std::to_string(getpid());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before jq opens it. The process id in the path keeps test processes running at
        // the same time apart.
        std::ofstream(path) << text;
        std::string r = Jq(filter, path);
        std::remove(path.c_str());
        return r;
    }
    // Hands a platform answer to the handler registered for its SEQID; false when none waits.
    static bool Answer(uint32_t seq, const std::string &json) {
        PFUN_TRAS_RSP_CB cb = Tras_TakeRspCbNode(seq);
        if (cb == nullptr) return false;
        // The parsed tree is handed to the handler and is not deleted here. The drain that follows
        // runs what the handler queued, so callbacks and files can be checked as soon as Answer
        // returns.
        cb(seq, Kesta_Json_Parse(json.c_str()));
        Event_DrainQueue();
        return true;
    }
    // A 3517 page of n events from the minute given (oldest first, as the platform lists them).
    static std::string Page(int from, int n, int retry) {
        std::ostringstream o;
        o << R"({"METHOD":"3517","CODE":0,"BODY":{"RetryFlag":)" << retry << R"(,"Events":[)";
        for (int i = 0; i < n; ++i) {
            // k counts seconds of the day and is also the number in the event id. Page(0, 300, 1)
            // ends with k = 299, which is "e299" at 00:04:59, and Page(300, ...) continues without
            // a gap or a duplicate.
            const int k = from + i;
            char t[32];
            snprintf(t, sizeof(t), "2024-05-09 %02d:%02d:%02d", k / 3600, (k / 60) % 60, k % 60);
            o << (i ? "," : "") << R"({"Eid":"e)" << k << R"(","Time":")" << t
              << R"(","AIIoTType":0,"EventID":100000})";
        }
        o << "]}}";
        return o.str();
    }
    // Registers a device view with the fake configuration store, replacing an earlier view of the
    // same id. The defaults describe a current, non-old device.
    static void AddDevice(const std::string &did, uint32_t uiDevType = 1, uint32_t uiOld = 0, uint32_t uiSdk = 0) {
        stru_CFG_DEV_VIEW v = {};
        v.uiDevType = uiDevType;
        v.uiOldDevFlag = uiOld;
        v.uiSdkVersion = uiSdk;
        nqfake::GetState().devViews[did] = v;
    }
};

// Follows one past day over three pages of 300, 300 and 50 events. RetryFlag 1 makes the task ask
// again from the last time it received, and RetryFlag 0 ends it. The finished day then has to
// serve later requests, first from memory and then from its file.
TEST_F(EventRequestTest, CloudDayArrivesInPagesAndIsThenAnsweredFromMemoryAndFile) {
    ASSERT_EQ(NQ_GetCloudEventList(7, "DID1", "2024-05-09"), 0);
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].method, "3516");
    EXPECT_EQ(Q(s[0].text, ".BODY|[.Date,.PageSize,.QueryType,.DID,has(\"ChannelNum\")]"),
              R"(["2024-05-09 00:00:00","300","1","DID1",false])");
    ASSERT_TRUE(Answer(s[0].seq, Page(0, 300, 1)));
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, ".BODY.Date"), "\"2024-05-09 00:04:59\"");  // the last "Time" of the first page
    EXPECT_TRUE(TakeCalls().empty());
    ASSERT_TRUE(Answer(s[0].seq, Page(300, 300, 1)));
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_TRUE(Answer(s[0].seq, Page(600, 50, 0)));
    // The store's save of an incomplete day tells the day-updated callback; the list comes once, after the last page.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"upd|DID1|0|2024-05-09|2", "list|7|650|0"}));
    const std::string f = DayFile("DID1", -1, "2024-05-09");
    EXPECT_EQ(Jq(".EventList|length", f), "650");
    // Pages arrive oldest first but the file has to be newest first. The filter compares the times
    // with their own sorted and reversed copy, so a page merged at the wrong end makes it false.
    EXPECT_EQ(Jq("[.EventList[].CreateTime] as $t | $t == ($t|sort|reverse)", f), "true");
    EXPECT_EQ(Jq(".Finished", f), "1");

    // Asked again in this run: from memory, nothing sent.
    ASSERT_EQ(NQ_GetCloudEventList(8, "DID1", "2024-05-09"), 0);
    Pass();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"list|8|650|0"});
    EXPECT_TRUE(TakeSent().empty());

    // A new run with the Finished file: answered at once, no task.
    Event_Destroy();
    // Starting again on the same cache directory loses the days held in memory but keeps the
    // files, so the answer below can only come from the day file.
    ASSERT_EQ(Event_Init(m_cache.c_str()), 0);
    ASSERT_EQ(NQ_GetCloudEventList(9, "DID1", "2024-05-09"), 0);
    Pass();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"list|9|650|0"});
    EXPECT_TRUE(TakeSent().empty());
}

// A past day fetched in this run and then deleted (a whole-day or whole-device delete, by an edit or a platform
// notice) is asked for again: the next request must not be left without an answer.
TEST_F(EventRequestTest, DeletedFetchedDaysAreAskedForAgain) {
    // Runs one complete request and requires that it really went out, starting at midnight. A
    // start later than 00:00:00 would mean that events of the deleted day were still being used to
    // resume.
    auto fetch = [](uint32_t id, const char *day) {
        EXPECT_EQ(NQ_GetCloudEventList(id, "DID1", day), 0);
        Pass();
        auto s = TakeSent();
        EXPECT_EQ(s.size(), 1u) << id;
        if (!s.empty()) {
            EXPECT_EQ(Q(s[0].text, ".BODY.Date"), std::string("\"") + day + " 00:00:00\"");
            Answer(s[0].seq, R"({"CODE":0,"BODY":{"RetryFlag":0,"Events":[{"Eid":"a","Time":")" + std::string(day) +
                                 R"( 08:00:00"}]}})");
        }
        const auto calls = TakeCalls();
        // Saving the day reports an "upd" entry before the list, so only the last callback is
        // compared.
        EXPECT_EQ(calls.empty() ? "" : calls.back(), "list|" + std::to_string(id) + "|1|0");
    };
    // Sends an accepted delete: flag 2 removes the given day, flag 1 the whole device and takes an
    // empty day.
    auto edit = [](int flag, const char *day) {
        ASSERT_EQ(NQ_DelCloudEvent(30, "DID1", flag, day, nullptr), 0);
        Pass();
        auto s = TakeSent();
        ASSERT_EQ(s.size(), 1u);
        Answer(s[0].seq, R"({"CODE":0})");
        TakeCalls();
    };
    fetch(1, "2024-05-08");
    fetch(2, "2024-05-07");
    edit(2, "2024-05-08");
    fetch(3, "2024-05-08");
    edit(1, "");
    // The whole-device delete has to forget both days: 2024-05-08, which was fetched a second
    // time, and 2024-05-07, which the day delete had left alone.
    fetch(4, "2024-05-08");
    fetch(5, "2024-05-07");
}

// The test clock stands on 2024-05-10, so this day can still grow. The caller gets the cached
// event at once with result -15, and the fetch goes on from that event's time in the background.
TEST_F(EventRequestTest, TodayWithCachedEventsGivesTheCacheFirstThenFetchesWithoutSecondCallback) {
    Merge({{"a", "2024-05-10 08:00:00"}}, "DID1", "2024-05-10");
    ASSERT_EQ(NQ_GetCloudEventList(3, "DID1", "2024-05-10"), 0);
    Pass();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"list|3|1|-15"});
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, ".BODY.Date"), "\"2024-05-10 08:00:00\"");
    ASSERT_TRUE(
        Answer(s[0].seq, R"({"CODE":0,"BODY":{"RetryFlag":0,"Events":[{"Eid":"b","Time":"2024-05-10 09:00:00"}]}})"));
    // Only entries starting with "list|" are barred, since the merge may still report the day as
    // updated.
    for (const auto &c : TakeCalls()) EXPECT_NE(c.rfind("list|", 0), 0u) << c;  // no second day-list callback
    EXPECT_EQ(Order("DID1", "2024-05-10"), "b,a");
    // RetryFlag 0 closes a past day but not today: more events may follow, so the file must keep
    // Finished at 0 or the day would no longer be asked for.
    EXPECT_EQ(Jq(".Finished", DayFile("DID1", -1, "2024-05-10")), "0");
}

// A refused answer is no empty answer: the caller hears the code, nothing is written, a later request asks again.
TEST_F(EventRequestTest, RefusedAnswersEndTheRequestWithTheirCode) {
    struct Case {
        const char *name;
        std::function<int()> ask;
        const char *method;
        const char *file;
        const char *want;
    };
    // Each row names the request, the method it sends, the cache file that must not appear and the
    // callback expected for code 5001.
    const std::vector<Case> cases = {
        {"day list", [] { return NQ_GetCloudEventList(5, "DID1", "2024-05-09"); }, "3516",
         "event/DID1/2024-05-09/cloud/2024-05-09_v2.event", "list|5|null|5001"},
        {"calendar", [] { return NQ_GetCloudEventCalender(6, "DID1", "2024-05-01"); }, "3514",
         "event/DID1/cloud_calender.des", "cal|6|null|5001"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.ask(), 0);
        Pass();
        auto s = TakeSent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].method, c.method);
        // The code comes as a string here, while other answers in these tests use a number. Both
        // forms have to be understood, or the refusal would pass as an empty success.
        ASSERT_TRUE(Answer(s[0].seq, R"({"CODE":"5001","BODY":{}})"));
        Pass();
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{c.want});
        EXPECT_FALSE(Exists(m_cache + "/" + c.file));
        EXPECT_TRUE(TakeSent().empty());
        // The same request must go out a second time, which shows that a refusal is not remembered
        // as a fetched day or calendar. This repeat stays unanswered, and as the clock does not
        // move it is not sent again during the next case.
        ASSERT_EQ(c.ask(), 0);
        Pass();
        EXPECT_EQ(TakeSent().size(), 1u);
    }
}

TEST_F(EventRequestTest, UnansweredRequestsAreSentAgainWithNewIdsAndTimeOut) {
    struct Case {
        const char *name;
        std::function<int()> ask;
        const char *want;
    };
    const std::vector<Case> cases = {
        {"calendar", [] { return NQ_GetCloudEventCalender(11, "DID1", ""); }, "cal|11|null|1155"},
        {"day list", [] { return NQ_GetCloudEventList(12, "DID1", "2024-05-08"); }, "list|12|null|1155"},
        {"delete", [] { return NQ_DelCloudEvent(13, "DID1", 2, "2024-05-08", nullptr); }, "common|13|-1"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.ask(), 0);
        std::vector<uint32_t> seqs;
        // Passes run at 0, 1, ... 44 seconds, and one more follows at 45. The sends fall at 0, 20
        // and 40 seconds and the request ends around 45. Silence is demanded up to second 43 only,
        // so the result may come at 44 or 45.
        for (int t = 0; t < 45; ++t) {
            Pass();
            for (const auto &s : TakeSent()) seqs.push_back(s.seq);
            if (t < 44) {
                EXPECT_TRUE(TakeCalls().empty()) << t;
            }
            Quil_TestClockAdvance(1000);
        }
        Pass();
        EXPECT_EQ(seqs.size(), 3u);  // at 0, 20 and 40 s
        if (seqs.size() == 3) {
            // Every send has its own number, so a late answer to an earlier send cannot complete
            // the current one.
            EXPECT_NE(seqs[0], seqs[1]);
            EXPECT_NE(seqs[1], seqs[2]);
            // An answer to an old SEQID finds no handler.
            EXPECT_FALSE(Answer(seqs[0], R"({"CODE":0,"BODY":{"Dates":["2024-05-08"]}})"));
        }
        // Calendar and day list report the time-out as 1155 with a null list, while an edit
        // reports -1 through the common callback.
        EXPECT_EQ(TakeCalls(), std::vector<std::string>{c.want});
        // The late answer above carried a date, yet no calendar file may come from it.
        EXPECT_FALSE(Exists(m_cache + "/event/DID1/cloud_calender.des"));
    }
}

TEST_F(EventRequestTest, ClearingTheTokenDropsEveryTaskWithoutCallback) {
    ASSERT_EQ(NQ_GetCloudEventCalender(1, "DID1", ""), 0);
    ASSERT_EQ(NQ_GetCloudEventList(2, "DID1", "2024-05-08"), 0);
    Pass();
    EXPECT_EQ(TakeSent().size(), 2u);
    nqfake::GetState().userToken.clear();
    Pass();
    // Moves well past the 45 second time-out. A task that had survived the loss of the token would
    // report its failure in the next pass.
    Quil_TestClockAdvance(50000);
    Pass();
    EXPECT_TRUE(TakeCalls().empty());
    EXPECT_EQ(Tras_FindRspCbNode(1), nullptr);
}

// The platform lists the dates newest first, and both the callback and the file have them oldest
// first. Three dates of 16 bytes each make the 48 byte file.
TEST_F(EventRequestTest, CloudCalendarIsReportedAndKeptAsSixteenByteRecords) {
    ASSERT_EQ(NQ_GetCloudEventCalender(4, "DID1", ""), 0);
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    // The empty start day goes out as 2024-01-01, with Today being 2024-05-10. A device without
    // channels sends channel -1.
    EXPECT_EQ(Q(s[0].text, ".BODY|[.Date,.DID,.ChannelNum,.Today]"), R"(["2024-01-01","DID1","-1","2024-05-10"])");
    ASSERT_TRUE(Answer(s[0].seq, R"({"CODE":0,"BODY":{"Dates":["2024-05-10","2024-05-09","2024-05-01"]}})"));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"cal|4|2024-05-01,2024-05-09,2024-05-10|0"});
    const std::string f = m_cache + "/event/DID1/cloud_calender.des";
    EXPECT_EQ(Sh("stat -c %s " + f), "48");
    // The first record is the ten characters "2024-05-01" followed by six zero bytes, which fills
    // the 16.
    EXPECT_EQ(Sh("xxd -p -c 16 " + f + " | head -1"), "323032342d30352d3031000000000000");

    // A recorder's channel has its own folder; an empty answer writes nothing.
    ASSERT_EQ(NQ_GetCloudEventCalender(5, "NVR1_2", "2024-05-01"), 0);
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, ".BODY.ChannelNum"), "\"2\"");
    ASSERT_TRUE(Answer(s[0].seq, R"({"CODE":0,"BODY":{"Dates":[]}})"));
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"cal|5||0"});
    EXPECT_FALSE(Exists(m_cache + "/event/NVR1/2/cloud_calender.des"));
    // The empty answer left no file behind, so the same calendar is asked for again, and this time
    // a date creates the file.
    ASSERT_EQ(NQ_GetCloudEventCalender(6, "NVR1_2", "2024-05-01"), 0);
    Pass();
    s = TakeSent();
    ASSERT_TRUE(Answer(s.at(0).seq, R"({"CODE":0,"BODY":{"Dates":["2024-05-02"]}})"));
    EXPECT_TRUE(Exists(m_cache + "/event/NVR1/2/cloud_calender.des"));
}

TEST_F(EventRequestTest, ProductionModeAndMissingTokenRefuseTheExports) {
    // The token is still set here, so the product flag alone causes these six refusals.
    g_iProduct = 1;
    EXPECT_EQ(NQ_GetPeerEventCalender(1, "DID1", "2024-05-01", nullptr), -1);
    EXPECT_EQ(NQ_GetCloudEventCalender(1, "DID1", ""), -1);
    EXPECT_EQ(NQ_GetPeerEventList(1, "DID1", "2024-05-09"), -1);
    EXPECT_EQ(NQ_GetCloudEventList(1, "DID1", "2024-05-09"), -1);
    EXPECT_EQ(NQ_SetCloudEventCustomMsg(1, "DID1", "2024-05-09", nullptr), -1);
    EXPECT_EQ(NQ_DelCloudEvent(1, "DID1", 2, "2024-05-09", nullptr), -1);
    // Back to normal mode, so the refusals that follow do not come from the product flag.
    g_iProduct = 0;
    nqfake::GetState().userToken.clear();
    EXPECT_EQ(NQ_SetCloudEventCustomMsg(1, "DID1", "2024-05-09", nullptr), -1);
    EXPECT_EQ(NQ_DelCloudEvent(1, "DID1", 2, "2024-05-09", nullptr), -1);
    EXPECT_EQ(NQ_GetCloudEventList(1, "DID1", ""), -1);
    EXPECT_EQ(NQ_GetCloudEventList(1, "../x", "2024-05-09"), -1);
    EXPECT_EQ(NQ_GetCloudEventList(1, "DID1", "2024-05-9/"), -1);
    // Nothing is left to handle: a refused export must return before it queues a message.
    EXPECT_EQ(Event_DrainQueue(), 0);
}

// A device may already have overwritten its oldest recordings, so a day with cached events starts
// with a probe for one event from midnight. Cached events older than the answer are dropped, then
// full pages of 30 are asked for from the newest cached time. Here 01:00 goes, 05:00 stays and
// 06:00 is added, which leaves two.
TEST_F(EventRequestTest, DeviceDayProbesTheOldestEventThenTrimsAndFetchesFullPages) {
    nqfake::GetState().peers["DID1"] = 9;
    // Cached local events, one older than anything the device still holds.
    stru_QUIL_LIST in = {};
    Quil_List_NodeAddTail(&in, &Ev("x1", "2024-05-09 01:00:00")->struNode);
    Quil_List_NodeAddTail(&in, &Ev("x2", "2024-05-09 05:00:00")->struNode);
    // These tests call the store functions directly only between lock and unlock.
    EventStore_Lock();
    Event_Store_MergeEventList("DID1", -1, "2024-05-09", EVENT_ROUTE_LOCAL, &in);
    EventStore_Unlock();
    ASSERT_EQ(NQ_GetPeerEventList(21, "DID1", "2024-05-09"), 0);
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].dest, "DID1");
    EXPECT_EQ(s[0].method, "3478");
    EXPECT_EQ(Q(s[0].text, ".BODY|[.Date,.PageSize]"), R"(["2024-05-09 00:00:00","1"])");
    // The device's oldest event is at 03:00: the cached 01:00 event goes.
    stru_QUIL_LIST probe = {};
    // The probe event has no id, as its time is all the trimming needs.
    Quil_List_NodeAddTail(&probe, &Ev("", "2024-05-09 03:00:00")->struNode);
    ASSERT_EQ(Event_RecvGetEventListRspFromPeer(s[0].seq, &probe), 0);
    // The list still belongs to the test after the call, so it is freed here.
    Event_FreeNodeList(&probe);
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, ".BODY|[.Date,.PageSize]"), R"(["2024-05-09 05:00:00","30"])");
    stru_QUIL_LIST page = {};
    Quil_List_NodeAddTail(&page, &Ev("y", "2024-05-09 06:00:00")->struNode);
    ASSERT_EQ(Event_RecvGetEventListRspFromPeer(s[0].seq, &page), 0);
    Event_FreeNodeList(&page);
    Event_DrainQueue();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"upd|DID1|0|2024-05-09|1", "list|21|2|0"}));

    // An empty probe answer: every cached event of the day goes.
    ASSERT_EQ(NQ_GetPeerEventList(22, "DID1", "2024-05-09"), 0);
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    stru_QUIL_LIST none = {};
    ASSERT_EQ(Event_RecvGetEventListRspFromPeer(s[0].seq, &none), 0);
    Event_DrainQueue();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"list|22|0|0"});
}

// Devices flagged as old are asked with a "queryList" text on the legacy channel. The two SDK
// versions differ by one: 16843016 gets pages of 15 and 16843017 pages of 30, so they mark the
// exact boundary.
TEST_F(EventRequestTest, OldDevicesAreAskedOnTheirChannelAndTheirAnswersMapped) {
    nqfake::GetState().peers["OLD1"] = 9;
    nqfake::GetState().peers["OLD2"] = 9;
    nqfake::GetState().withOldSlot = {"OLD1", "OLD2"};
    AddDevice("OLD1", 1, 1, 16843016u);
    AddDevice("OLD2", 1, 1, 16843017u);
    ASSERT_EQ(NQ_GetPeerEventList(32, "OLD2", "2024-05-09"), 0);
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, ".pagenum"), "30");
    // OLD2 is left unanswered. With the clock standing still it sends nothing more, so the next
    // take holds only the request to OLD1.
    ASSERT_EQ(NQ_GetPeerEventList(31, "OLD1", "2024-05-09"), 0);
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(Q(s[0].text, "[.msgtype,.cam,.day,.pageno,.pagenum,has(\"from\")]"),
              R"(["queryList",-1,"2024-05-09",1,15,false])");
    // The answer's types, mapped by one table; ids cut to 20 characters.
    const std::string answer = R"({"msgtype":"queryList","msgid":)" + std::to_string(s[0].seq) + R"(,"list":[
      {"eid":"123456789012345678901234","localeid":"l0","ct":"2024-05-09 00:00:00","extend":{"dactype":100,"dacid":"9"}},
      {"eid":"b","localeid":"l1","ct":"2024-05-09 00:00:01","extend":{"dactype":101}},
      {"eid":"c","localeid":"l2","ct":"2024-05-09 00:00:02","extend":{"dactype":102}},
      {"eid":"d","localeid":"l3","ct":"2024-05-09 00:00:03","extend":{"dactype":103}},
      {"eid":"e","localeid":"l4","ct":"2024-05-09 00:00:04","extend":{"dactype":104}},
      {"eid":"f","localeid":"l5","ct":"2024-05-09 00:00:05","extend":{"dactype":7}}, 5, "x"]})";
    // The answer goes in as raw bytes with a length, as it would come from the channel. The
    // trailing 5 and "x" are not objects and have to be skipped, which leaves the six events of
    // the callback.
    ASSERT_EQ(Event_RecvDataFormPeer(7, "OLD1", reinterpret_cast<const uint8_t *>(answer.data()), answer.size()), 0);
    Event_DrainQueue();
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"upd|OLD1|0|2024-05-09|1", "list|31|6|0"}));
    const std::string f = DayFile("OLD1", -1, "2024-05-09", EVENT_ROUTE_LOCAL);
    // Newest first, so the rows run against the order of the answer. Types 100 and 101 both become
    // 1000 and differ by EventID 100000 and 100001; 102 becomes 1001, 103 becomes 1014, 104
    // becomes 1007, and 7 passes unchanged. Duration is 30 although the answer has none.
    EXPECT_EQ(Jq("[.EventList[]|[.CloudEid,.DACType,.EventID,.Ext.Duration]]", f),
              R"([["f",7,0,30],["e",1007,0,30],["d",1014,0,30],["c",1001,0,30],["b",1000,100001,30],)"
              R"(["12345678901234567890",1000,100000,30]])");
}

// In work mode 1 the caller still gets the full list, but the store must not keep the day in
// memory after delivering it.
TEST_F(EventRequestTest, CacheWorkModeOneDropsADeliveredDeviceDay) {
    nqfake::GetState().peers["DID1"] = 9;
    stru_TRAS_BASE *b = TrasBase_GetBase();
    ASSERT_NE(b, nullptr);
    NQ_SetAppCacheWorkMode(1);
    ASSERT_EQ(NQ_GetPeerEventList(41, "DID1", "2024-05-09"), 0);
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    stru_QUIL_LIST page = {};
    Quil_List_NodeAddTail(&page, &Ev("y", "2024-05-09 06:00:00")->struNode);
    ASSERT_EQ(Event_RecvGetEventListRspFromPeer(s[0].seq, &page), 0);
    Event_FreeNodeList(&page);
    Event_DrainQueue();
    // The mode outlasts the request, so it is set back before the checks, where a failure could
    // not leave it switched on.
    NQ_SetAppCacheWorkMode(0);
    EXPECT_EQ(TakeCalls().back(), "list|41|1|0");
    EventStore_Lock();
    EXPECT_EQ(Event_Store_PeekDayNode("DID1", -1, "2024-05-09", EVENT_ROUTE_LOCAL), nullptr);
    EventStore_Unlock();
}

// ---- edits ----

stru_EVENT_NODE *EditEv(const char *eid, const char *note, int ai) {
    stru_EVENT_NODE *e = Event_NewNode();
    Quil_Snprintf(e->acCloudEid, sizeof(e->acCloudEid), "%s", eid);
    Quil_Snprintf(e->acCustomMsg, sizeof(e->acCustomMsg), "%s", note);
    e->iDuration = 99;  // not the copy's to send
    for (int i = 0; i < ai; ++i) {
        auto *a = static_cast<stru_EVENT_AI_NODE *>(calloc(1, sizeof(stru_EVENT_AI_NODE)));
        // The node has to know its owner, because code walking the list gets from the node back to
        // the AI entry through pvOwner.
        Quil_list_NodeInit(&a->struNode, a);
        a->dX = 0.5;
        a->dY = 0.25;
        a->iPicIndex = 1;
        a->iAICorrectFlag = 1;
        Quil_List_NodeAddTail(&e->struAIList, &a->struNode);
    }
    return e;
}

// The same one-event list goes into each call, so the bodies show what each flag uses. Only flag 0
// sends the ids, flag 1 sends neither ids nor day, and flag 2 sends the day. No event is cached
// here, so the note goes out with Ext zeros and not with the copy's Duration of 99.
TEST_F(EventRequestTest, EditBodies) {
    struct Case {
        const char *name;
        std::function<int(stru_QUIL_LIST *)> call;
        const char *method;
        const char *want;  // jq: BODY keys and values
    };
    const std::vector<Case> cases = {
        {"delete listed", [](stru_QUIL_LIST *l) { return NQ_DelCloudEvent(1, "DID1", 0, "2024-05-09", l); }, "3526",
         R"({"DID":"DID1","ChannelNum":"-1","Flag":"0","Events":["c1"]})"},
        {"delete device", [](stru_QUIL_LIST *l) { return NQ_DelCloudEvent(2, "DID1", 1, "", l); }, "3526",
         R"({"DID":"DID1","ChannelNum":"-1","Flag":"1"})"},
        {"delete day", [](stru_QUIL_LIST *l) { return NQ_DelCloudEvent(3, "NVR1_2", 2, "2024-05-09", l); }, "3526",
         R"({"DID":"NVR1","ChannelNum":"2","Flag":"2","Date":"2024-05-09"})"},
        {"note", [](stru_QUIL_LIST *l) { return NQ_SetCloudEventCustomMsg(4, "DID1", "2024-05-09", l); }, "3522",
         R"({"DID":"DID1","ChannelNum":"-1","Events":[{"EID":"c1","CustomMsg":"hi","Ext":{"CustomType":"0",)"
         R"("Duration":"0","ShowFlag":"0","RelateEventID":"0","RelateEventTime":""}}]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        stru_QUIL_LIST l = {};
        Quil_List_NodeAddTail(&l, &EditEv("c1", "hi", 0)->struNode);
        ASSERT_EQ(c.call(&l), 0);
        // Freed before the request is sent, so the export has to have copied all it needs when it
        // returns.
        Event_FreeNodeList(&l);
        Pass();
        auto s = TakeSent();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(s[0].method, c.method);
        EXPECT_EQ(Q(s[0].text, ".BODY"), c.want);
        ASSERT_TRUE(Answer(s[0].seq, R"({"CODE":0})"));
        TakeCalls();
    }
}

// An edit may touch the cache only after the platform answers with code 0. Each edit is therefore
// sent twice, first refused and then accepted, and the saved day file is read after each answer.
TEST_F(EventRequestTest, EditAnswersChangeTheStoreOnlyWhenAccepted) {
    // A cached event with one AI entry, in a saved day.
    stru_QUIL_LIST in = {};
    stru_EVENT_NODE *c = EditEv("c1", "old", 1);
    Quil_Snprintf(c->acCreateTime, sizeof(c->acCreateTime), "2024-05-09 10:00:00");
    c->iDuration = 42;
    // EditEv sets the mark to 1, so the cached entry is put back to 0 to make a later change
    // visible.
    static_cast<stru_EVENT_AI_NODE *>(c->struAIList.pstruHead->pvOwner)->iAICorrectFlag = 0;
    Quil_List_NodeAddTail(&in, &c->struNode);
    // One hour older than c1, so c1 is EventList[0] in the newest-first file and c2 is what
    // remains after the delete.
    Quil_List_NodeAddTail(&in, &Ev("c2", "2024-05-09 09:00:00")->struNode);
    EventStore_Lock();
    Event_Store_MergeEventList("DID1", -1, "2024-05-09", EVENT_ROUTE_CLOUD, &in);
    Event_Store_SaveDayAndNotify("DID1", -1, "2024-05-09", EVENT_ROUTE_CLOUD, 1);
    EventStore_Unlock();
    // Drops the day-updated entry caused by the save above, so later comparisons hold only edit
    // results.
    TakeCalls();
    const std::string f = DayFile("DID1", -1, "2024-05-09");

    // Sends one edit with the note "new" and a corrected AI entry, answers it with the given code
    // and returns the request text for inspection.
    auto edit = [&](std::function<int(stru_QUIL_LIST *)> call, const char *code) {
        stru_QUIL_LIST l = {};
        Quil_List_NodeAddTail(&l, &EditEv("c1", "new", 1)->struNode);
        EXPECT_EQ(call(&l), 0);
        Event_FreeNodeList(&l);
        Pass();
        auto s = TakeSent();
        EXPECT_EQ(s.size(), 1u);
        std::string text = s.empty() ? "" : s[0].text;
        if (!s.empty()) Answer(s[0].seq, std::string(R"({"CODE":)") + code + "}");
        return text;
    };
    // Refused: nothing changes, the caller hears 1.
    edit([](stru_QUIL_LIST *l) { return NQ_SetCloudEventCustomMsg(1, "DID1", "2024-05-09", l); }, "1");
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"common|1|1"});
    EXPECT_EQ(Jq("[.EventList[0]|.CustomMsg,.Ext.AIRecogn[0].AICorrectFlag]", f), R"(["old",0])");
    // Accepted: the note and the AI mark; the cached Duration went out instead of the copy's zero.
    const std::string sent =
        edit([](stru_QUIL_LIST *l) { return NQ_SetCloudEventCustomMsg(2, "DID1", "2024-05-09", l); }, "0");
    // The copy from EditEv has Duration 99, so 42 can only come from the cached event.
    EXPECT_EQ(Q(sent, ".BODY.Events[0].Ext|[.Duration,(.AIRecogn|length)]"), R"(["42",1])");
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"common|2|0"});
    EXPECT_EQ(Jq("[.EventList[0]|.CustomMsg,.Ext.AIRecogn[0].AICorrectFlag]", f), R"(["new",1])");
    // A refused delete keeps the event; an accepted one removes it.
    edit([](stru_QUIL_LIST *l) { return NQ_DelCloudEvent(3, "DID1", 0, "2024-05-09", l); }, "1");
    EXPECT_EQ(Jq(".EventList|length", f), "2");
    edit([](stru_QUIL_LIST *l) { return NQ_DelCloudEvent(4, "DID1", 0, "2024-05-09", l); }, "0");
    EXPECT_EQ(Jq("[.EventList[].CloudEid]", f), R"(["c2"])");
    // The two results are read together because no take stood between the deletes, and their order
    // matches the order of the edits.
    EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"common|3|1", "common|4|0"}));
}

// Flag 0 marks the listed events, 2 a whole day and 1 all days of the device. These changes are
// local: draining the queue is enough to have the day file rewritten, and no answer is awaited.
TEST_F(EventRequestTest, HandledFlags) {
    Merge({{"a", "2024-05-10 08:00:00"}, {"b", "2024-05-10 09:00:00"}}, "DID1", "2024-05-10");
    Merge({{"c", "2024-05-08 08:00:00"}}, "DID1", "2024-05-08");
    const std::string today = DayFile("DID1", -1, "2024-05-10");
    // Today's file saying Finished 1 (written after midnight by an earlier run) is written back with 0.
    EventStore_Lock();
    Event_Store_PeekDayNode("DID1", -1, "2024-05-10", EVENT_ROUTE_CLOUD)->iFinished = 1;
    EventStore_Unlock();
    stru_QUIL_LIST l = {};
    Quil_List_NodeAddTail(&l, &Ev("a", "")->struNode);
    ASSERT_EQ(NQ_SetCloudEventsHandledFlag("DID1", 0, "2024-05-10", &l), 0);
    Event_FreeNodeList(&l);
    Event_DrainQueue();
    // Only "a" was in the list, so "b" keeps 0 until the whole-day call below.
    EXPECT_EQ(Jq("[.Finished,[.EventList[]|[.CloudEid,.HandledFlag]]]", today), R"([0,[["b",0],["a",1]]])");
    ASSERT_EQ(NQ_SetCloudEventsHandledFlag("DID1", 2, "2024-05-10", nullptr), 0);
    Event_DrainQueue();
    EXPECT_EQ(Jq("[.EventList[].HandledFlag]", today), "[1,1]");
    ASSERT_EQ(NQ_SetCloudEventsHandledFlag("DID1", 1, "", nullptr), 0);
    Event_DrainQueue();
    EXPECT_EQ(Jq("[.EventList[].HandledFlag]", DayFile("DID1", -1, "2024-05-08")), "[1]");
    // A day with neither cache nor file gets an empty day file.
    ASSERT_EQ(NQ_SetCloudEventsHandledFlag("DID2", 2, "2024-05-07", nullptr), 0);
    Event_DrainQueue();
    EXPECT_EQ(Jq(".EventList|length", DayFile("DID2", -1, "2024-05-07")), "0");
}

// ---- background check ----

std::vector<std::string> g_groupDids;
// Stands in for the account's group list and visits each id in g_groupDids. The view and its
// pointers are good only during the visit, so the visitor has to copy what it keeps.
int ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT visit, void *user) {
    for (const auto &d : g_groupDids) {
        stru_CFG_GROUP_DEV_VIEW v = {"G1", d.c_str(), "", "", 1, 1, 1, "O1"};
        visit(&v, user);
    }
    return 1;
}

// Adds the background check to the request fixture. A test fills g_groupDids, calls Reload so the
// check builds its records from the group list, and then drives it with Pass. Devices put into
// g_groupDids later go unseen until the next Reload.
class EventCheckTest : public EventRequestTest {
protected:
    void SetUp() override {
        EventRequestTest::SetUp();
        g_groupDids.clear();
        stru_ACCOUNT_GROUP_SLOTS g = {ForEachGroupDevice, nullptr};
        AccountGroup_FillSlots(&g);
        stru_TRAS_BASE *b = TrasBase_GetBase();
        ASSERT_NE(b, nullptr);
        b->ucNetType = 1;
    }
    void TearDown() override {
        // The slots are emptied while the rest of the fixture is still up, so nothing can call the
        // walker during shutdown.
        AccountGroup_FillSlots(nullptr);
        EventRequestTest::TearDown();
    }
    static void Reload() {
        ASSERT_EQ(Event_PushMsg(EVENT_MSG_RELOAD_AUTO_CHECK, 2, nullptr), 0);
        Event_DrainQueue();
    }
};

// At most five requests are under way at a time, and all ten calendars come before the first event
// count. The first five calendars are taken before the loop, so methods should hold the other five
// and then ten counts.
TEST_F(EventCheckTest, TenCamerasGetCalendarsFiveAtATimeThenCountsThenWalks) {
    for (int i = 0; i < 10; ++i) g_groupDids.push_back("CAM" + std::to_string(i));
    Reload();
    Pass();  // the check queues its calendar requests; the next pass sends them
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 5u);
    for (const auto &x : s) {
        EXPECT_EQ(x.method, "3514");
        EXPECT_EQ(Q(x.text, ".BODY|[.Date,.OwnerID]"), R"(["1970-01-01","O1"])");
    }
    // The next passes send nothing more while five wait; answers let the others go, all calendars before a count.
    std::vector<std::string> methods;
    // Each round answers what the previous pass sent, which frees places for the next batch.
    // Twelve rounds are an upper limit, so a check that stalls fails the counts below instead of
    // looping forever.
    for (int round = 0; round < 12 && methods.size() < 20; ++round) {
        for (const auto &x : s) {
            if (x.method == "3514") {
                Answer(x.seq, R"({"CODE":0,"BODY":{"Dates":[]}})");
            } else if (x.method == "3534") {
                // The counts of one answer are added up: 3 + 2 gives the 5 in the
                // "upd|CAM0|5|2024-05-10|2" callback checked at the end.
                Answer(x.seq, R"({"CODE":0,"BODY":{"Dates":[{"EventNum":3},{"EventNum":2}]}})");
            }
        }
        Pass();
        s = TakeSent();
        EXPECT_LE(s.size(), 5u);
        for (const auto &x : s) methods.push_back(x.method);
    }
    const auto firstCount = std::find(methods.begin(), methods.end(), "3534");
    EXPECT_EQ(std::count(methods.begin(), firstCount, "3514"), 5);  // the other five calendars first
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "3534"), 10);
    // An empty calendar: the count asks for today only, outside BODY the channel.
    const auto calls = TakeCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "upd|CAM0|5|2024-05-10|2"), 1);
}

TEST_F(EventCheckTest, CountRequestBodyAndRefusedCountIsAskedAgain) {
    g_groupDids = {"CAM1"};
    Reload();
    Pass();
    Pass();
    auto s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    Answer(s[0].seq, R"({"CODE":0,"BODY":{"Dates":[]}})");
    Pass();
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    // ChannelNum stands beside BODY, and tostring accepts it as number or string. keys_unsorted
    // keeps the order as sent, so this also fixes DID before Dates.
    EXPECT_EQ(Q(s[0].text,
                "(.ChannelNum|tostring)==\"-1\" and (.BODY|keys_unsorted)==[\"DID\",\"Dates\"] and "
                ".BODY.Dates==[\"2024-05-10\"]"),
              "true");
    // The refusal carries a count all the same, but the camera must not be taken as done because
    // of it.
    Answer(s[0].seq, R"({"CODE":1,"BODY":{"Dates":[{"EventNum":3}]}})");
    Pass();
    EXPECT_TRUE(TakeSent().empty());
    // The pass right after the refusal sends nothing. After 31 seconds one pass queues the count
    // again and the next one sends it.
    Quil_TestClockAdvance(31000);
    Pass();
    Pass();
    s = TakeSent();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].method, "3534");
    TakeCalls();
}

TEST_F(EventCheckTest, CachedCalendarEndingTodayWalksBackAtMostLoopDays) {
    // A calendar file of ten days ending today, each day cached and Finished except today.
    std::string bytes;
    for (int d = 1; d <= 10; ++d) {
        char day[17] = {};
        // Ten characters go into a zeroed buffer of 17, and 16 of them are appended, so each
        // record has the zero padding of a real calendar file. Ten days make 160 bytes.
        snprintf(day, sizeof(day), "2024-05-%02d", d);
        bytes.append(day, 16);
    }
    std::filesystem::create_directories(m_cache + "/event/CAM1");
    std::ofstream(m_cache + "/event/CAM1/cloud_calender.des", std::ios::binary) << bytes;
    g_groupDids = {"CAM1"};
    Reload();
    std::vector<std::string> days;
    // The clock moves one second per pass, so waits between the steps of the walk can run out.
    // Forty seconds leave room for more than the allowed days, which makes the upper limit below
    // meaningful.
    for (int i = 0; i < 40; ++i) {
        Pass();
        for (const auto &x : TakeSent()) {
            // The calendar file already ends today, so the check has no reason to ask for the
            // calendar.
            EXPECT_NE(x.method, "3514");
            if (x.method == "3516") {
                days.push_back(Q(x.text, ".BODY.Date"));
                Answer(x.seq, R"({"CODE":0,"BODY":{"RetryFlag":0,"Events":[]}})");
            }
        }
        Quil_TestClockAdvance(1000);
    }
    EXPECT_LE(days.size(), 3u);  // no "LoopDays": 3
    EXPECT_FALSE(days.empty());
    if (!days.empty()) {
        // The walk begins with today, the newest day, and goes back from there.
        EXPECT_EQ(days[0], "\"2024-05-10 00:00:00\"");
    }
}

TEST_F(EventCheckTest, RemovingARecorderDisablesEveryRecordOfIt) {
    g_groupDids = {"NVR1"};
    Reload();  // still unknown to the configuration store: a record with channel -1
    // Only now is the device known as type 4, after its record was made with channel -1. The
    // delete has to find that record too and not just records for the recorder's channels, or the
    // next pass would still ask for its calendar.
    AddDevice("NVR1", 4);
    ASSERT_EQ(Event_PushMsg(EVENT_MSG_DEL_AUTO_CHECK, 2, "NVR1"), 0);
    Event_DrainQueue();
    Pass();
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(EventCheckTest, WithoutRecordsNothingMoves) {
    // The group list is empty, so the reload makes no records, and ten passes must stay silent.
    Reload();
    for (int i = 0; i < 10; ++i) Pass();
    EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
