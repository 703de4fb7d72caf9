// The cloud record index: slice lists ("3616") and their files, event slice notices, calendars ("3614"), the
// finder, the axis list and clean requests, against the recording link and the outside file reader.
#include "cloud_test_util.h"

namespace {

using cltest::CloudTest;
using cltest::Db;
using cltest::JqText;
using cltest::Rec;

// "HH:MM:SS" of day 2024-05-09 plus s seconds.
std::string T(int s, const char *day = "2024-05-09") {
    // Seconds are split without wrapping at midnight: 3800 gives 01:03:20, while 86400 would give
    // 24:00:00. The buffer holds the 19 characters of a stamp with room to spare, and the records
    // and answers below compare these stamps as text.
    char ac[32];
    std::snprintf(ac, sizeof(ac), "%s %02d:%02d:%02d", day, s / 3600, s / 60 % 60, s % 60);
    return ac;
}

// An answer of "3616": events {StartTime, Duration, FileID} as given.
std::string ListAnswer(uint32_t seq, const std::vector<std::tuple<std::string, int, std::string>> &ev) {
    // CODE and Duration are sent as quoted strings here, while Notice below sends Duration as a
    // bare number, so both forms get parsed. File ids are put in unescaped, so callers must pass
    // ids without quotes or backslashes.
    std::string s = "{\"METHOD\":\"3617\",\"SEQID\":\"" + std::to_string(seq) + "\",\"CODE\":\"0\",\"BODY\":{\"Events\":[";
    for (size_t i = 0; i < ev.size(); ++i) {
        if (i) s += ",";
        s += "{\"StartTime\":\"" + std::get<0>(ev[i]) + "\",\"Duration\":\"" + std::to_string(std::get<1>(ev[i])) +
             "\",\"FileID\":\"" + std::get<2>(ev[i]) + "\"}";
    }
    return s + "]}}";
}

// An empty fixture that gives these tests their own suite name. The link, the clock, the cache
// folder and the Passes, Sent, Reply, Answers and Restart helpers come from CloudTest.
class SliceTest : public CloudTest {};

// The test clock stands on 2024-05-10, as the calendar test below shows, so 2024-05-09 is a
// finished day. That is why its list can be saved as complete and reused without asking again.
TEST_F(SliceTest, PagedListIsAskedFromTheLastStartSkipsOldAndEmptySlicesAndIsSavedComplete) {
    ASSERT_EQ(Md_Cloud_ReqList(7, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);  // load, send
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Checks the order of the body's keys as well as their names, and that every body value is a
    // string, PageSize and FileType included.
    EXPECT_EQ(JqText(".METHOD,.SEQID,(.BODY|keys_unsorted),([.BODY[]|type]|unique)", sent[0]),
              "\"3616\"\n\"7\"\n[\"FileType\",\"DID\",\"PageSize\",\"Date\"]\n[\"string\"]");
    EXPECT_EQ(JqText(".BODY.FileType,.BODY.PageSize,.BODY.Date", sent[0]), "\"1\"\n\"60\"\n\"2024-05-09 00:00:00\"");
    std::vector<std::tuple<std::string, int, std::string>> page;
    // Fills exactly one page of 60: F0 at 00:00:00 up to F59 at 00:59:00, each 60 s long. A full
    // page is what makes the module ask for more.
    for (int i = 0; i < 60; ++i) page.emplace_back(T(60 * i), 60, "F" + std::to_string(i));
    ASSERT_TRUE(Reply(7, ListAnswer(7, page)));
    Passes();
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u) << "60 events ask for the next page";
    // The next page starts at the start of the last slice received, 59 * 60 s = 00:59:00, not at
    // its end. The platform can therefore repeat that slice, which the second page does with SAME.
    EXPECT_EQ(JqText(".BODY.Date", sent[0]), "\"" + T(59 * 60) + "\"");
    // OLD starts before 00:59:00, SAME starts exactly there and EMPTY lasts 0 s, so all three are
    // skipped and LONG alone is added: 60 + 1 = 61 items. Four events are fewer than a page, which
    // ends the paging.
    ASSERT_TRUE(Reply(7, ListAnswer(7, {{T(58 * 60), 60, "OLD"},
                                        {T(59 * 60), 60, "SAME"},
                                        {T(3700), 0, "EMPTY"},
                                        {T(3800), 900, "LONG"}})));
    Passes(2);  // save, finish
    ASSERT_EQ(Answers().size(), 1u);
    // A copy, because more answers are added to the same vector later and this one is compared
    // again at the end of the test.
    const auto a = Answers()[0];
    EXPECT_EQ(a.iCode, 0);
    ASSERT_EQ(a.items.size(), 61u);
    EXPECT_EQ(a.items.front(), T(0) + "|60");
    EXPECT_EQ(a.items.back(), T(3800) + "|30") << "a duration above 600 is taken as 30";
    const std::string file = DayDir("DID1", "2024-05-09") + "/1/filelist.db";
    // Index 60 is the 61st record, the slice LONG: start 01:03:20 plus the corrected 30 s gives
    // the end 01:03:50. The stored last time is the final second of the day, which marks the list
    // as complete.
    EXPECT_EQ(Db("filelist", file, ".version,.last,(.records|length),.records[60]"),
              "\"00000001\"\n\"2024-05-09 23:59:59\"\n61\n"
              "{\"Duration\":30,\"StartTime\":\"2024-05-09 01:03:20\",\"EndTime\":\"2024-05-09 01:03:50\","
              "\"FileID\":\"LONG\"}");

    // A later request of the complete day is answered from memory, and after a restart from the file.
    ASSERT_EQ(Md_Cloud_ReqList(8, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    Restart();
    ASSERT_EQ(Md_Cloud_ReqList(9, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    // Sent hands over what was sent since its last call, so this one check covers both requests 8
    // and 9. Request 8 ran before the restart and request 9 after it, when the file was the
    // remaining source.
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(Answers().size(), 3u);
    EXPECT_EQ(Answers()[2].items, a.items);
}

TEST_F(SliceTest, AnOldVersionOneListIsFetchedAgainAndSavedAsVersionTwoWhichIsThenTrusted) {
    const std::string dir = DayDir("DID1", "2024-05-01");
    // Builds the file by hand: 8 characters of version, then a 24-byte time field made of 19
    // characters and 5 zero bytes, then the records. The list claims to be complete, yet its
    // version on a day this old makes the module fetch it again.
    cltest::WriteFile(dir + "/1/filelist.db", "00000001" + std::string("2024-05-01 23:59:59") + std::string(5, '\0') +
                                                  Rec(T(0, "2024-05-01"), T(60, "2024-05-01"), "GONE", 60));
    // A fixed list with a version and no records. It has to disappear together with the old slice
    // list, before the new answer arrives.
    cltest::WriteFile(dir + "/1/fixlist.db", "00000001");
    ASSERT_EQ(Md_Cloud_ReqList(3, "DID1", -1, 0, "2024-05-01", 1), 0);
    Passes(2);
    EXPECT_FALSE(std::filesystem::exists(dir + "/1/fixlist.db"));
    ASSERT_EQ(Sent().size(), 1u);
    ASSERT_TRUE(Reply(3, ListAnswer(3, {{T(100, "2024-05-01"), 60, "KEPT"}})));
    Passes(2);
    // The answer replaces the old content and is not merged with it, so GONE is no longer there.
    // Yesterday's list in the test above was saved as version one, while this older day gets
    // version two.
    EXPECT_EQ(Db("filelist", dir + "/1/filelist.db", ".version,[.records[].FileID]"), "\"00000002\"\n[\"KEPT\"]");
    Restart();
    ASSERT_EQ(Md_Cloud_ReqList(4, "DID1", -1, 0, "2024-05-01", 1), 0);
    Passes(2);
    // After the restart nothing is in memory, so an answer without traffic shows that the version
    // two file was read and accepted.
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(Answers().size(), 2u);
    EXPECT_EQ(Answers()[1].items, std::vector<std::string>{T(100, "2024-05-01") + "|60"});
}

TEST_F(SliceTest, AForeignVersionIsDeletedAndFetchedAgain) {
    const std::string dir = DayDir("DID1", "2024-05-09");
    cltest::WriteFile(dir + "/1/filelist.db", "00000009garbage");
    ASSERT_EQ(Md_Cloud_ReqList(3, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    // No answer has been given yet, so the file is gone because loading it removed it, not because
    // a new list was written over it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/1/filelist.db"));
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(SliceTest, NoAnswerRetriesSixTimesThenReportsNoAnswerForAnEmptyDay) {
    ASSERT_EQ(Md_Cloud_ReqList(5, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    std::vector<int> waits;
    int64_t last = 0, t = 0;
    // The clock moves in steps of one second, and each resend records the time since the send
    // before it. The first send is seen at t = 0 and gives no wait. The waits add up to 10 + 18 +
    // 26 + 34 + 42 + 50 = 180 s, well inside the 400 steps that keep a failure from looping on.
    for (int i = 0; i < 400 && Answers().empty(); ++i) {
        if (!Sent().empty()) {
            if (t != 0) waits.push_back(static_cast<int>(t - last));
            last = t;
        }
        Advance(1);
        ++t;
        Passes();
    }
    // The sixth wait ends in the callback.
    waits.push_back(static_cast<int>(t - last));
    // Each wait runs out once more than 8, 16 ... 48 s have passed (9, 17 ... 49 in 1-s steps); the next pass acts.
    EXPECT_EQ(waits, (std::vector<int>{10, 18, 26, 34, 42, 50}));
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].iCode, 1155);
    // The callback must say that there is no list at all, which differs from an empty list for a
    // day without recordings.
    EXPECT_FALSE(Answers()[0].bList);
}

TEST_F(SliceTest, UnauthenticatedLinkLeavesNoAnswerWaiting) {
    nqfake::GetState().bLinkAuthorised = false;
    ASSERT_EQ(Md_Cloud_ReqList(5, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    // The request id is also the sequence id under which the answer handler is registered. A
    // handler left behind would stay registered for a message that was not sent.
    EXPECT_EQ(Tras_FindRspCbNode(5), nullptr) << "a failed send takes its handler back";
}

// Builds a platform notice with Duration as a number. The method 376A matches the two numbers the
// tests pass to the handler: 0x37, and 0x6A = 106.
std::string Notice(const std::string &did, const std::vector<std::tuple<std::string, int, std::string>> &ev) {
    std::string s = "{\"METHOD\":\"376A\",\"SEQID\":\"77\",\"BODY\":{\"DID\":\"" + did + "\",\"Events\":[";
    for (size_t i = 0; i < ev.size(); ++i) {
        if (i) s += ",";
        s += "{\"StartTime\":\"" + std::get<0>(ev[i]) + "\",\"Duration\":" + std::to_string(std::get<1>(ev[i])) +
             ",\"FileID\":\"" + std::get<2>(ev[i]) + "\"}";
    }
    return s + "]}}";
}

// Follows one notice through its whole life: written to the fixed list, kept over a restart, then
// merged with the next answer for that day. The day is today on the test clock, so its list is not
// complete and is asked for again.
TEST_F(SliceTest, NoticeAppendsToExistingDaysIsAnsweredAndMergesIntoTheNextList) {
    // Today's list holds two slices; the notice confirms one (longer now) and adds one between.
    ASSERT_EQ(Md_Cloud_ReqList(1, "DID1", -1, 0, "2024-05-10", 1), 0);
    Passes(2);
    Sent();
    ASSERT_TRUE(Reply(1, ListAnswer(1, {{T(0, "2024-05-10"), 60, "A"}, {T(600, "2024-05-10"), 60, "C"}})));
    Passes(2);
    const std::string did = "DID1";
    // A is already known and grows from 60 to 120 s, B is new and lies between A and C, and X
    // belongs to a day that was not listed before.
    ST_KESTA_JSON *m = Kesta_Json_Parse(
        Notice(did, {{T(0, "2024-05-10"), 120, "A"}, {T(300, "2024-05-10"), 60, "B"}, {T(10, "2024-05-11"), 5, "X"}})
            .c_str());
    EXPECT_EQ(Md_Cloud_ProcEventSliceNtc("link_server", 0x37, 106, 77, m), 0);
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JqText(".METHOD,.SEQID,.CODE", sent[0]), "\"376B\"\n\"77\"\n\"0\"");
    const std::string fix = DayDir(did, "2024-05-10") + "/1/fixlist.db";
    // A ends at 0 + 120 s = 00:02:00 and B at 300 + 60 s = 00:06:00. C is absent because the
    // notice did not mention it.
    EXPECT_EQ(Db("fixlist", fix, ".version,[.records[]|.FileID,.EndTime]"),
              "\"00000001\"\n[\"A\",\"2024-05-10 00:02:00\",\"B\",\"2024-05-10 00:06:00\"]");
    EXPECT_FALSE(std::filesystem::exists(DayDir(did, "2024-05-11"))) << "a day never listed takes nothing";

    // From a device the same notice is dropped unanswered.
    m = Kesta_Json_Parse(Notice(did, {{T(900, "2024-05-10"), 60, "D"}}).c_str());
    // The sender's name decides: the platform is "link_server", and a notice under a device's own
    // id gets -1, no reply and no new record.
    EXPECT_EQ(Md_Cloud_ProcEventSliceNtc("DID1", 0x37, 106, 78, m), -1);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Db("fixlist", fix, ".records|length"), "2");

    Restart();
    ASSERT_EQ(Md_Cloud_ReqList(2, did.c_str(), -1, 0, "2024-05-10", 1), 0);
    Passes(2);
    // The new answer has no events, so the three slices below must come from the two files on
    // disk, put together in time order.
    ASSERT_TRUE(Reply(2, ListAnswer(2, {})));
    Passes(2);
    ASSERT_FALSE(Answers().empty());
    EXPECT_EQ(Answers().back().items, (std::vector<std::string>{T(0, "2024-05-10") + "|60", T(300, "2024-05-10") + "|60",
                                                                T(600, "2024-05-10") + "|60"}));
    // The confirmed slice A is fixed now: the rewritten list holds only C.
    EXPECT_EQ(Db("filelist", DayDir(did, "2024-05-10") + "/1/filelist.db", "[.records[].FileID]"), "[\"C\"]");
    Md_Cloud_IndexLock();
    // 90 s lies beyond the 60 s of the first answer but inside the 120 s of the notice, so the
    // slice is found only if the fixed end time is used. The lock is held while the node is read,
    // since the node belongs to the index.
    stru_MD_CLOUD_SLICE_NODE *n = Md_Cloud_Slice_FindSliceNode(did.c_str(), -1, 0, T(90, "2024-05-10").c_str(), nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->struRec.EndTime, "2024-05-10 00:02:00");
    Md_Cloud_IndexUnLock();
}

TEST_F(SliceTest, NoticeDaysAndIdsThatCannotNameAFolderAreDropped) {
    // The day folder exists beforehand, so the second notice cannot be dropped merely because its
    // device has no listed day. The device id and the date part of StartTime both become folder
    // names, and each is tried with a path that climbs upwards.
    std::filesystem::create_directories(DayDir("DID1", "2024-05-10"));
    ST_KESTA_JSON *m = Kesta_Json_Parse(Notice("../x", {{T(0, "2024-05-10"), 60, "A"}}).c_str());
    Md_Cloud_ProcEventSliceNtc("link_server", 0x37, 106, 5, m);
    m = Kesta_Json_Parse(Notice("DID1", {{"../../../x 00:00:00", 60, "A"}}).c_str());
    Md_Cloud_ProcEventSliceNtc("link_server", 0x37, 106, 6, m);
    EXPECT_FALSE(std::filesystem::exists(DayDir("DID1", "2024-05-10") + "/1/fixlist.db"));
    // Searches the whole cache, so a file written under an unexpected folder is noticed too.
    EXPECT_EQ(cltest::Sh("find '" + m_cache + "' -name fixlist.db | wc -l"), "0");
}

TEST_F(SliceTest, FinderTakesTheSliceAheadWithinFiveSecondsAndBridgesShortGaps) {
    ASSERT_EQ(Md_Cloud_ReqList(1, "DID1", -1, 0, "2024-05-09", 1), 0);
    Passes(2);
    // A 100..160, B 161..221 (1 s after A), C 300..360.
    ASSERT_TRUE(Reply(1, ListAnswer(1, {{T(100), 60, "A"}, {T(161), 60, "B"}, {T(300), 60, "C"}})));
    Passes(2);
    // 95 is 5 s ahead of A and finds it, while 94 is 6 s ahead and finds nothing. 161 and 162
    // still give A, though it ended at 160 and B has begun, and B is returned from 163 on. With no
    // slice close behind it, C is not found at its own end, 360.
    struct Case {
        int t;
        const char *fid;
    } cases[] = {{95, "A"}, {94, nullptr}, {130, "A"}, {161, "A"}, {162, "A"}, {163, "B"},
                 {250, nullptr}, {295, "C"}, {360, nullptr}};
    Md_Cloud_IndexLock();
    for (const auto &c : cases) {
        stru_QUIL_LIST *l = nullptr;
        stru_MD_CLOUD_SLICE_NODE *n = Md_Cloud_Slice_FindSliceNode("DID1", -1, 0, T(c.t).c_str(), &l);
        // The day's list is handed back even when no slice matches, so a caller can tell a listed
        // day with a gap from a day that is not there.
        EXPECT_NE(l, nullptr);
        if (c.fid == nullptr) {
            EXPECT_EQ(n, nullptr) << c.t;
        } else {
            ASSERT_NE(n, nullptr) << c.t;
            EXPECT_STREQ(n->struRec.FileID, c.fid) << c.t;
        }
    }
    Md_Cloud_IndexUnLock();
}

TEST_F(SliceTest, AxisListReadsVersionOneFilesAndMergesFixedRecordsInTimeOrder) {
    const std::string dir = DayDir("DID1", "2024-05-09") + "/1";
    std::string head = "00000001" + std::string("2024-05-09 23:59:59") + std::string(5, '\0');
    // The axis list is read straight from files, with no request and no pass before it. A and E
    // each cross an edge of the window 150 to 950 and are kept, B comes from the fixed list, and F
    // starts at 1000, past the end.
    cltest::WriteFile(dir + "/filelist.db", head + Rec(T(100), T(160), "A", 60) + Rec(T(400), T(460), "C", 60) +
                                                Rec(T(900), T(960), "E", 60));
    cltest::WriteFile(dir + "/fixlist.db", "00000001" + Rec(T(200), T(260), "B", 60) + Rec(T(1000), T(1060), "F", 60));
    stru_QUIL_LIST *l = Md_Cloud_GetAxisList("DID1", -1, 0, T(150).c_str(), T(950).c_str());
    ASSERT_NE(l, nullptr);
    std::vector<std::string> got;
    stru_QUIL_LIST_ITER it;
    for (void *p = Quil_ListLoopHead(l, &it); p != nullptr; p = Quil_ListLoopNext(l, &it)) {
        // The start times are copied into strings because the list and its nodes are freed right
        // after the loop.
        got.emplace_back(static_cast<stru_NQ_MEDIA_SLICE_NODE *>(p)->StartTime);
    }
    Md_Cloud_FreeAxisList(l);
    EXPECT_EQ(got, (std::vector<std::string>{T(100), T(200), T(400), T(900)}));
    // Keeps the old time field by cutting off just the 8 version characters. With version two the
    // result is null, even though fixlist.db still holds records.
    cltest::WriteFile(dir + "/filelist.db", "00000002" + head.substr(8) + Rec(T(100), T(160), "A", 60));
    EXPECT_EQ(Md_Cloud_GetAxisList("DID1", -1, 0, T(0).c_str(), T(950).c_str()), nullptr);
}

TEST_F(SliceTest, CleanRequestDropsOldDayNodesAndLeavesTheFiles) {
    for (const char *day : {"2024-05-01", "2024-05-09"}) {
        // Static, so it keeps counting over the two rounds and gives the requests the ids 21 and
        // 22.
        static uint32_t id = 20;
        ++id;
        ASSERT_EQ(Md_Cloud_ReqList(id, "DID1", -1, 0, day, 1), 0);
        Passes(2);
        ASSERT_TRUE(Reply(id, ListAnswer(id, {{T(100, day), 60, "A"}})));
        Passes(2);
    }
    // Keeps 3 days: on 2024-05-10 the node of 05-01 is 9 days old and goes, while the one of 05-09
    // stays. The request is queued and carried out by the next pass.
    EXPECT_EQ(Md_Cloud_PushCleanReq("DID1", 3), 0);
    EXPECT_EQ(Md_Cloud_PushCleanReq("../bad", 3), -1);
    Passes();
    Md_Cloud_IndexLock();
    EXPECT_EQ(Md_Cloud_Slice_FindSliceNode("DID1", -1, 0, T(100, "2024-05-01").c_str(), nullptr), nullptr);
    EXPECT_NE(Md_Cloud_Slice_FindSliceNode("DID1", -1, 0, T(100, "2024-05-09").c_str(), nullptr), nullptr);
    Md_Cloud_IndexUnLock();
    EXPECT_TRUE(std::filesystem::exists(DayDir("DID1", "2024-05-01") + "/1/filelist.db"));
    // The pass above has emptied the queue, so the count starts from zero. The limit of 60 ends
    // the loop should the queue not refuse.
    int queued = 0;
    while (Md_Cloud_PushCleanReq("", 0) == 0 && queued < 60) ++queued;
    EXPECT_EQ(queued, 50) << "the cloud queue holds 50 requests";
}

// Like ListAnswer, but the body is a plain array of dates, and the code is a parameter so that
// errors can be sent as well.
std::string CalAnswer(uint32_t seq, int code, const std::vector<std::string> &days) {
    std::string s = "{\"METHOD\":\"3615\",\"SEQID\":\"" + std::to_string(seq) + "\",\"CODE\":\"" +
                    std::to_string(code) + "\",\"BODY\":{\"Dates\":[";
    for (size_t i = 0; i < days.size(); ++i) s += (i ? ",\"" : "\"") + days[i] + "\"";
    return s + "]}}";
}

// Unlike a slice list, a calendar is asked for in a single pass, and its callback comes as soon as
// the reply is handled.
TEST_F(SliceTest, CalendarIsCachedForTheDayItWasFetchedAndAnswersErrorsAndTimeOuts) {
    ASSERT_EQ(Md_Cloud_ReqCalender(11, "DID1", 2, 0, "2024-05-01", 1), 0);
    Passes();
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JqText(".METHOD,(.BODY|keys_unsorted),.BODY.ChannelNum,.BODY.Today", sent[0]),
              "\"3614\"\n[\"DID\",\"ChannelNum\",\"FileType\",\"Date\",\"Today\"]\n\"2\"\n\"2024-05-10\"");
    ASSERT_TRUE(Reply(11, CalAnswer(11, 0, {"2024-05-08", "2024-05-10"})));
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].items, (std::vector<std::string>{"2024-05-08", "2024-05-10"}));
    // The file lies in the folder of the day it was fetched, 2024-05-10, not of the requested date
    // 2024-05-01. That is how it goes out of date by itself at midnight.
    const std::string file = DayDir("DID1", "2024-05-10", 2) + "/calender_1.db";
    EXPECT_EQ(Db("calender", file, ".days"), "[\"2024-05-08\",\"2024-05-10\"]");
    Passes();
    // Today it is answered from the file; tomorrow it is asked again.
    ASSERT_EQ(Md_Cloud_ReqCalender(12, "DID1", 2, 0, "2024-05-01", 1), 0);
    Passes(2);
    EXPECT_TRUE(Sent().empty());
    ASSERT_EQ(Answers().size(), 2u);
    // Moves the clock to 2024-05-11, whose folder has no calendar file, so the platform is asked
    // again.
    Advance(86400);
    ASSERT_EQ(Md_Cloud_ReqCalender(13, "DID1", 2, 0, "2024-05-01", 1), 0);
    Passes();
    EXPECT_EQ(Sent().size(), 1u);
    // The platform's own code reaches the caller unchanged and without a list. The last request
    // gets no reply and ends with 1155 once 121 s have gone by.
    ASSERT_TRUE(Reply(13, CalAnswer(13, 2018, {})));
    EXPECT_EQ(Answers().back().iCode, 2018);
    EXPECT_FALSE(Answers().back().bList);
    Passes();
    ASSERT_EQ(Md_Cloud_ReqCalender(14, "DID1", -1, 0, "2024-05-01", 2), 0);
    Passes();
    Advance(121);
    Passes();
    EXPECT_EQ(Answers().back().uiReqId, 14u);
    EXPECT_EQ(Answers().back().iCode, 1155);
}

TEST_F(SliceTest, CalendarOnAnUnauthenticatedLinkIsTriedOnEveryPass) {
    nqfake::GetState().bLinkAuthorised = false;
    // Clears the recorded calls so that the count of 3 covers these three passes alone. The
    // request stays open without an answer while the link is not authorised.
    nqfake::Calls().Clear();
    ASSERT_EQ(Md_Cloud_ReqCalender(11, "DID1", -1, 0, "2024-05-01", 1), 0);
    Passes(3);
    EXPECT_EQ(nqfake::Calls().Count("TrasLink_SendMsg"), 3u);
    EXPECT_TRUE(Answers().empty());
}

TEST_F(SliceTest, PictureListsCarryFileIds) {
    ASSERT_EQ(Md_Cloud_ReqList(31, "DID1", -1, 0, "2024-05-09", 2), 0);
    Passes(2);
    EXPECT_EQ(JqText(".BODY.FileType", Sent().at(0)), "\"2\"");
    // A video slice of 0 s is skipped, as EMPTY was above, but a picture has no length and must
    // stay. Its item carries the file id where a video item carries the duration.
    ASSERT_TRUE(Reply(31, ListAnswer(31, {{T(5), 0, "P1"}})));
    Passes(2);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].items, std::vector<std::string>{T(5) + "|P1"}) << "pictures keep a duration of 0";
}

}  // namespace
