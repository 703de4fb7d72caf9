// Record-axis and picture lists: pages asked until the device gives fewer, complete days and fresh caches answered
// without the device, the one-slice question that learns the device's oldest recording, the slices dropped, a
// device that never answers, unusable ids, and the cache files' bytes. The device is a recording double of the
// command client; time runs on the test clock in UTC.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/cloud/md_cloud.h"
#include "media/file/md_card_seam.h"
#include "media/md_list_req.h"
#include "media/md_media_cbs.h"
#include "nimbal.h"
#include "quil.h"

namespace {

// One question put to the device. The doubles only record it and return 0; the test plays the
// device afterwards by handing a list to Md_RecvPeerFileList under the same request id.
struct Ask {
    uint32_t uiReqId;
    std::string strDid;
    int iChannel;
    std::string strFrom;
    int iPage;
};
// What a callback received, copied out while it ran so that the checks don't depend on the list's
// lifetime. bList tells a missing list from an empty one: a time-out gives no list.
struct Answer {
    uint32_t uiReqId;
    bool bList;
    std::vector<std::pair<std::string, int>> entries;  // time, duration (pictures: type)
    std::vector<std::string> names;
    int iCode;
};

std::vector<Ask> g_asks;
std::vector<Answer> g_answers;
std::vector<std::string> g_deletes;
int g_iWorkMode = 0;
// The cache root of the running test. SetUp creates it, CachePath hands it to the code under test,
// and TearDown removes it.
std::string g_strCache;

int AskAxis(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcFrom, int iPage) {
    g_asks.push_back({uiReqId, pcDid, iChannel, pcFrom, iPage});
    return 0;
}
int AskJpg(uint32_t uiReqId, const char *pcDid, int iChannel, int, int, const char *pcFrom, int iPage) {
    g_asks.push_back({uiReqId, pcDid, iChannel, pcFrom, iPage});
    return 0;
}
int DelOlder(const char *, int, const char *pcTime) {
    g_deletes.push_back(pcTime);
    return 0;
}
// Read through a global so that a test can switch the cache work mode between two requests.
int WorkMode() { return g_iWorkMode; }
int CachePath(char *pcOut, uint32_t uiSize) {
    std::snprintf(pcOut, uiSize, "%s", g_strCache.c_str());
    return 0;
}

void OnSlices(uint32_t uiReqId, stru_QUIL_LIST *pstruList, int iCode) {
    Answer a{uiReqId, pstruList != nullptr, {}, {}, iCode};
    stru_QUIL_LIST_ITER it;
    // Without a list the walk must not start, as a time-out calls back with null. The iterator is
    // set up by the head call, and the next calls depend on it.
    for (auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(pstruList ? Quil_ListLoopHead(pstruList, &it) : nullptr);
         n != nullptr;
         n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
        a.entries.emplace_back(n->SrcTime, n->Duration);
    }
    g_answers.push_back(a);
}
void OnPictures(uint32_t uiReqId, stru_QUIL_LIST *pstruList, int iCode) {
    Answer a{uiReqId, pstruList != nullptr, {}, {}, iCode};
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_CMD_PIC_FILE_NODE *>(Quil_ListLoopHead(pstruList, &it)); n != nullptr;
         n = static_cast<stru_CMD_PIC_FILE_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
        // The type takes the place of the duration; names run parallel to entries, so the same
        // index means the same picture.
        a.entries.emplace_back(n->SrcTime, n->PicType);
        a.names.push_back(n->Name);
    }
    g_answers.push_back(a);
}

// A device answer as the command client makes it (malloc'ed records on a list).
stru_QUIL_LIST *Slices(const std::vector<std::pair<std::string, int>> &v) {
    // An all-zero list is an empty one, ready for nodes to be added.
    auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    for (auto &e : v) {
        auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(calloc(1, sizeof(stru_CMD_RECORD_AXIS_NODE)));
        std::snprintf(n->SrcTime, sizeof(n->SrcTime), "%s", e.first.c_str());
        n->Duration = e.second;
        // Ties the record to the node embedded in it. The list functions hand back this record
        // pointer, which is why the callbacks can cast it and FreeList can free it.
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
        Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    }
    return l;
}
// Takes each record off before freeing it, as the node lies inside the record; the list itself
// goes last.
void FreeList(stru_QUIL_LIST *l) {
    while (void *p = Quil_list_NodeRmvHead(l)) free(p);
    free(l);
}
// Hands the answer to the request; 0 when it was waiting.
int Reply(uint32_t uiReqId, const std::vector<std::pair<std::string, int>> &v) {
    stru_QUIL_LIST *l = Slices(v);
    // The call doesn't take over the list, whether or not a request was waiting, so it is freed
    // here in both cases.
    int r = Md_RecvPeerFileList(uiReqId, l);
    FreeList(l);
    return r;
}

std::string Clock(int h, int m, int s, const char *pcDay = "2026-12-17") {
    char ac[32];
    std::snprintf(ac, sizeof(ac), "%s %02d:%02d:%02d", pcDay, h, m, s);
    return ac;
}

// n slices of 60 s, every 100 s from the given second of the day.
std::vector<std::pair<std::string, int>> SliceRun(int iFromSec, int n, const char *pcDay) {
    std::vector<std::pair<std::string, int>> v;
    for (int i = 0; i < n; ++i) {
        // With a start of 3600 and 30 slices the last one is at 3600 + 2900 = 6500 s, which the
        // next line turns into 01:48:20.
        const int t = iFromSec + i * 100;
        v.emplace_back(Clock(t / 3600, t / 60 % 60, t % 60, pcDay), 60);
    }
    return v;
}

std::string ReadFile(const std::string &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

class ListReqTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        // Noon of the 17th makes the 10th, used by many tests, a day long past, and the 17th a day
        // that is still running.
        Quil_TestClockSet(1797508800000LL);  // 2026-12-17 12:00:00
        char acTmpl[] = "/tmp/md_list_XXXXXX";
        g_strCache = mkdtemp(acTmpl);
        g_asks.clear();
        g_answers.clear();
        g_deletes.clear();
        g_iWorkMode = 0;
        // Filled by position, so the order must follow the struct's fields.
        stru_MD_LIST_WIRE w = {AskAxis, AskJpg, DelOlder, WorkMode, CachePath};
        Md_SetListWire(&w);
        // The first pointer is for calendars, the second for slice lists; only the card test needs
        // the first and sets it itself.
        NQ_SetMediaAxisInfCbFuncs(nullptr, OnSlices, 0);
        NQ_SetGetFileInfCbFuncs(nullptr, OnPictures);
    }
    void TearDown() override {
        // Some tests leave a request unanswered. It is dropped before the doubles and callbacks
        // are taken away and before the clock changes.
        Md_ListReqDestroy();
        Md_SetListWire(nullptr);
        NQ_SetMediaAxisInfCbFuncs(nullptr, nullptr, 0);
        NQ_SetGetFileInfCbFuncs(nullptr, nullptr);
        Quil_TestClockReset();
        std::system(("rm -rf " + g_strCache).c_str());
    }
    // One pass of the list engine. Questions go out, replies are worked up, callbacks run and
    // waiting times are checked here, so each test step is followed by one.
    static void Step() { Md_ProcListReqStatus(Quil_Time()); }
    static std::string RecordFile(const char *pcDid, const char *pcDay, int iCam) {
        return g_strCache + "/record/" + pcDid + "/" + pcDay + "/" + std::to_string(iCam) + "/" + pcDay + ".list";
    }
};

TEST_F(ListReqTest, FullPagesAreFollowedAndACompleteDayComesFromTheCache) {
    const char *pcDay = "2026-12-10";
    // The caller wants up to 100 slices, but the device is asked in pages of 30. The caller's
    // number only limits the final answer.
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(7, "DEV1", 0, Clock(0, 0, 0, pcDay).c_str(), 100));
    Step();
    ASSERT_EQ(1u, g_asks.size());
    EXPECT_EQ(Clock(0, 0, 0, pcDay), g_asks[0].strFrom);
    EXPECT_EQ(30, g_asks[0].iPage);
    EXPECT_EQ(-1, g_asks[0].iChannel);
    // Thirty slices, from 01:00:00 to 01:48:20, fill the page exactly, so there may be more and
    // nothing is reported yet.
    ASSERT_EQ(0, Reply(7, SliceRun(3600, 30, pcDay)));
    Step();
    ASSERT_EQ(2u, g_asks.size()) << "a full page: the next one is asked";
    EXPECT_EQ(Clock(1, 48, 21, pcDay), g_asks[1].strFrom) << "one second past the newest slice";
    EXPECT_TRUE(g_answers.empty());
    // This page begins at 6600 s, 01:50:00, and has ten slices. Ten is less than 30, so the device
    // has no more, and 30 + 10 = 40 slices go to the caller.
    ASSERT_EQ(0, Reply(7, SliceRun(3600 + 3000, 10, pcDay)));
    Step();
    ASSERT_EQ(2u, g_asks.size());
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(0, g_answers[0].iCode);
    ASSERT_EQ(40u, g_answers[0].entries.size());
    EXPECT_EQ(Clock(1, 0, 0, pcDay), g_answers[0].entries[0].first);

    // Asked again later from 08:00: the file holds the complete day, the device is not asked.
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(8, "DEV1", 0, Clock(1, 50, 0, pcDay).c_str(), 5));
    Step();
    EXPECT_EQ(2u, g_asks.size());
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_EQ(8u, g_answers[1].uiReqId);
    ASSERT_EQ(5u, g_answers[1].entries.size()) << "from the time, at most the page count";
    EXPECT_EQ(Clock(1, 50, 0, pcDay), g_answers[1].entries[0].first);
    EXPECT_EQ(0, Md_ListReqCount());
}

TEST_F(ListReqTest, TheCacheFileLayout) {
    const char *pcDay = "2026-12-10";
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(1, "DEV1", 2, Clock(0, 0, 1, pcDay).c_str(), 10));
    Step();
    ASSERT_EQ(0, Reply(1, SliceRun(60, 2, pcDay)));
    Step();
    const std::string f = ReadFile(RecordFile("DEV1", pcDay, 2));
    // The header is 8 bytes of version, 20 of mark and 4 of save time; each slice takes 36, a
    // 32-byte time and a 4-byte duration. Changing one of these sizes makes existing cache files
    // unreadable, so the version would have to change too.
    ASSERT_EQ(8u + 20u + 4u + 2u * 36u, f.size());
    EXPECT_EQ("00000001", f.substr(0, 8));
    // The mark is 17 characters in a 20-byte field and ends at its zero. 23:59:59 says that the
    // day is complete.
    EXPECT_EQ(std::string(pcDay) + "_235959", std::string(f.c_str() + 8));
    uint32_t uiSave = 0;
    // Numbers are stored as raw bytes in the machine's order and copied out, as the text's buffer
    // promises no alignment at that offset.
    std::memcpy(&uiSave, f.data() + 28, 4);
    // The save time is the test clock's in whole seconds; the age of a running day's cache is
    // measured from it.
    EXPECT_EQ(1797508800u, uiSave);
    EXPECT_EQ(Clock(0, 1, 0, pcDay), std::string(f.c_str() + 32));
    int32_t iDur = 0;
    std::memcpy(&iDur, f.data() + 32 + 32, 4);
    EXPECT_EQ(60, iDur);
    // The second slice starts at 32 + 36 = 68. Its time is 60 + 100 = 160 s into the day,
    // 00:02:40.
    EXPECT_EQ(Clock(0, 2, 40, pcDay), std::string(f.c_str() + 68));
}

TEST_F(ListReqTest, TodayIsAskedAgainOnceTheCacheIsOlderThanThreeSeconds) {
    const char *pcDay = "2026-12-17";
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(1, "DEV1", 0, Clock(8, 0, 0, pcDay).c_str(), 50));
    Step();
    ASSERT_EQ(0, Reply(1, SliceRun(8 * 3600, 5, pcDay)));
    Step();
    ASSERT_EQ(1u, g_answers.size());
    ASSERT_EQ(1u, g_asks.size());
    struct Case {
        int64_t llAfterMs;
        // The advances add up: the first request comes 2 s after the save, the second 4 s after
        // it. The first is answered from the file and must not make the file look newer.
        size_t uiAsks;
    } cases[] = {{2000, 1}, {2000, 2}};  // 2 s old: from the file; 4 s: asked again
    uint32_t uiId = 2;
    for (const Case &c : cases) {
        Quil_TestClockAdvance(c.llAfterMs);
        ASSERT_EQ(0, NQ_GetPeerRecordSliceList(uiId, "DEV1", 0, Clock(8, 0, 0, pcDay).c_str(), 50));
        Step();
        EXPECT_EQ(c.uiAsks, g_asks.size());
        uiId++;
    }
    // Today the newest slice may still grow: it is asked again, from one second past the slice before it.
    EXPECT_EQ(Clock(8, 5, 1, pcDay), g_asks.back().strFrom);
}

TEST_F(ListReqTest, TheFirstRequestOfADayLearnsTheDevicesOldestRecording) {
    const char *pcDay = "2026-12-10";
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(1, "DEV1", 0, Clock(0, 0, 0, pcDay).c_str(), 100));
    Step();
    ASSERT_EQ(0, Reply(1, SliceRun(3600, 10, pcDay)));
    Step();
    ASSERT_EQ(1u, g_answers.size());
    // The device has since dropped its first four slices.
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(2, "DEV1", 0, Clock(0, 0, 0, pcDay).c_str(), 100));
    Step();
    ASSERT_EQ(2u, g_asks.size());
    EXPECT_EQ(1, g_asks[1].iPage) << "one slice from 00:00:00";
    // The device's oldest slice is now at 3600 + 400 = 4000 s, 01:06:40. Slices 0 to 3, from
    // 01:00:00 to 01:05:00, lie before it and leave the answer, so 6 of 10 remain.
    ASSERT_EQ(0, Reply(2, SliceRun(3600 + 400, 1, pcDay)));
    Step();
    EXPECT_EQ(2u, g_asks.size()) << "the complete day is answered from the file";
    ASSERT_EQ(2u, g_answers.size());
    ASSERT_EQ(6u, g_answers[1].entries.size());
    EXPECT_EQ(Clock(1, 6, 40, pcDay), g_answers[1].entries[0].first);
    EXPECT_EQ((std::vector<std::string>{Clock(1, 6, 40, pcDay)}), g_deletes) << "older events go too";

    // Another cache work mode deletes the file instead of asking.
    g_iWorkMode = 1;
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(3, "DEV1", 0, Clock(0, 0, 0, pcDay).c_str(), 100));
    Step();
    EXPECT_FALSE(Quil_FileExists(RecordFile("DEV1", pcDay, 0).c_str()));
    ASSERT_EQ(3u, g_asks.size());
    EXPECT_EQ(30, g_asks[2].iPage);
}

TEST_F(ListReqTest, SlicesOfNoLengthOrTooLongAreDropped) {
    const char *pcDay = "2026-12-10";
    // One entry per rule: no length, exactly at the limit of 1200 s, one second below it, and a
    // slice of the following day. The first and the last are dropped in each case below.
    const std::vector<std::pair<std::string, int>> answer = {
        {Clock(1, 0, 0, pcDay), 0}, {Clock(2, 0, 0, pcDay), 1200}, {Clock(3, 0, 0, pcDay), 1199},
        {Clock(4, 0, 0, "2026-12-11"), 60}};
    struct Case {
        int iMode;
        const char *pcDid;
        std::vector<std::string> kept;
    } cases[] = {
        {0, "DEV1", {Clock(3, 0, 0, pcDay)}},
        {1, "DEV2", {Clock(2, 0, 0, pcDay), Clock(3, 0, 0, pcDay)}},
        {0, "NVR1_3", {Clock(2, 0, 0, pcDay), Clock(3, 0, 0, pcDay)}},  // a channel keeps long slices
    };
    uint32_t uiId = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcDid);
        g_iWorkMode = c.iMode;
        g_answers.clear();
        ASSERT_EQ(0, NQ_GetPeerRecordSliceList(uiId, c.pcDid, 0, Clock(0, 0, 1, pcDay).c_str(), 100));
        Step();
        // Reply builds a fresh list from the same entries each time, so the cases can't influence
        // each other.
        ASSERT_EQ(0, Reply(uiId, answer));
        Step();
        ASSERT_EQ(1u, g_answers.size());
        std::vector<std::string> got;
        for (auto &e : g_answers[0].entries) got.push_back(e.first);
        EXPECT_EQ(c.kept, got);
        uiId += 10;
    }
}

TEST_F(ListReqTest, ADeviceThatNeverAnswersIsNotADayWithoutRecordings) {
    ASSERT_EQ(0, NQ_GetPeerRecordSliceList(5, "DEV1", 0, Clock(0, 0, 1, "2026-12-10").c_str(), 10));
    Step();
    // The limit lies between the two passes, at 89 s and 91 s after the question.
    Quil_TestClockAdvance(89000);
    Step();
    EXPECT_TRUE(g_answers.empty());
    Quil_TestClockAdvance(2000);
    Step();
    ASSERT_EQ(1u, g_answers.size());
    // The missing list and the code 1155 tell the caller that nothing is known. A day without
    // recordings would be an empty list with code 0.
    EXPECT_FALSE(g_answers[0].bList);
    EXPECT_EQ(1155, g_answers[0].iCode);
    EXPECT_EQ(-1, Reply(5, {{Clock(1, 0, 0, "2026-12-10"), 10}})) << "released: nobody waits";
    // Built by hand instead of through Reply, which would free the list before its count could be
    // checked. No request has the id 99.
    stru_QUIL_LIST *l = Slices({{Clock(1, 0, 0), 10}});
    EXPECT_EQ(-1, Md_RecvPeerFileList(99, l));
    EXPECT_EQ(1u, l->uiCount) << "the list stays the caller's";
    FreeList(l);
}

TEST_F(ListReqTest, UnusableIdsAndTimesAreRefused) {
    // Ids and days become folder names in the cache, so a slash or a step up is refused in both. A
    // month 13, an empty id and a day without a time of day are refused as well.
    const char *bad[][2] = {
        {"../etc", "2026-12-10 00:00:00"}, {"DEV/1", "2026-12-10 00:00:00"}, {"DEV1", "2026-13-10 00:00:00"},
        {"DEV1", "../../x 00:00:00"},      {"", "2026-12-10 00:00:00"},      {"DEV1", "2026-12-10"},
    };
    for (auto &b : bad) {
        SCOPED_TRACE(std::string(b[0]) + " " + b[1]);
        EXPECT_EQ(-1, NQ_GetPeerRecordSliceList(1, b[0], 0, b[1], 10));
        // Both kinds of list must refuse the same input; a check on only one of them would fail
        // here.
        EXPECT_EQ(-1, NQ_GetPeerJpgFileList(1, b[0], 0, 1, b[1], 10));
    }
    // The camera number is a folder name too and can't be negative.
    EXPECT_EQ(-1, NQ_GetPeerRecordSliceList(1, "DEV1", -1, "2026-12-10 00:00:00", 10));
    EXPECT_EQ(0, Md_ListReqCount());
}

TEST_F(ListReqTest, PictureListsKeepTheirEntriesAndDropUnsafeNames) {
    const char *pcDay = "2026-12-10";
    ASSERT_EQ(0, NQ_GetPeerJpgFileList(4, "DEV1", 0, 4, Clock(0, 0, 1, pcDay).c_str(), 10));
    Step();
    auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    // The names come from the device and would later name local files. The middle one climbs out
    // of its folder and must be missing from both the answer and the cache file.
    const char *names[] = {"2026-12-10_010000.jpg", "../../evil.jpg", "2026-12-10_020000.jpg"};
    for (int i = 0; i < 3; ++i) {
        auto *n = static_cast<stru_CMD_PIC_FILE_NODE *>(calloc(1, sizeof(stru_CMD_PIC_FILE_NODE)));
        n->PicType = 4;
        std::snprintf(n->SrcTime, sizeof(n->SrcTime), "%s", Clock(1 + i, 0, 0, pcDay).c_str());
        std::snprintf(n->Name, sizeof(n->Name), "%s", names[i]);
        // The text is made longer than the 28 bytes the cache file has for it, to show how it is
        // cut.
        std::snprintf(n->Des, sizeof(n->Des), "description %d that runs on and on", i);
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
        Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    }
    ASSERT_EQ(0, Md_RecvPeerFileList(4, l));
    FreeList(l);
    Step();
    ASSERT_EQ(1u, g_answers.size());
    // Dropping one entry keeps the order of the others and doesn't fail the whole list.
    EXPECT_EQ((std::vector<std::string>{names[0], names[2]}), g_answers[0].names);
    const std::string f =
        ReadFile(g_strCache + "/picture/DEV1/" + pcDay + "/0/4.list");
    // The header is the same as for recordings. A picture takes 100 bytes: type 4, time 32, name
    // 36 and description 28. With the first at 32, its fields start at 32, 36, 68 and 104.
    ASSERT_EQ(8u + 20u + 4u + 2u * 100u, f.size());
    int32_t iType = 0;
    std::memcpy(&iType, f.data() + 32, 4);
    EXPECT_EQ(4, iType);
    EXPECT_EQ(Clock(1, 0, 0, pcDay), std::string(f.c_str() + 36));
    EXPECT_EQ(names[0], std::string(f.c_str() + 68));
    // The description fills all 28 bytes without a closing zero, so it is compared by length;
    // reading it as a C string would run on into the next entry.
    EXPECT_EQ(std::string("description 0 that runs on a").substr(0, 28), f.substr(104, 28));
}

}  // namespace

namespace {

// These empty functions are never called; the tests compare their addresses only. Two of a kind
// show that a second setting replaces the first.
void FileA(uint32_t, const char *, int) {}
void FileB(uint32_t, const char *, int) {}
void ProgA(uint32_t, uint32_t, uint32_t) {}
void JpgA(uint32_t, const char *, int, int) {}
void RecA(uint32_t, const char *) {}
void AxisA(uint32_t, stru_QUIL_LIST *, int) {}
void AxisB(uint32_t, stru_QUIL_LIST *, int) {}

TEST(MediaCallbackSetters, EachReplacesItsPointerAndNullSwitchesItOff) {
    EXPECT_EQ(0, NQ_SetDownFileCbFunc(FileA));
    EXPECT_EQ(FileA, Md_DownFileCb());
    EXPECT_EQ(FileA, Md_Cloud_DownFileCb()) << "cloud downloads answer through the same callback";
    NQ_SetDownFileCbFunc(FileB);
    // The cloud side must follow a later change as well, so it can't keep a pointer from the first
    // setting.
    EXPECT_EQ(FileB, Md_Cloud_DownFileCb());
    EXPECT_EQ(0, NQ_SetDownMediaProgressCallBackFun(ProgA));
    EXPECT_EQ(ProgA, Md_Cloud_ProgressCb());
    EXPECT_EQ(0, NQ_SetReqAliveJpgStatusCbFunc(JpgA));
    EXPECT_EQ(JpgA, Md_AliveJpgCb());
    EXPECT_EQ(0, NQ_SetRecordAliveStreamCbFunc(RecA));
    EXPECT_EQ(RecA, Md_RecordAliveCb());
    EXPECT_EQ(0, NQ_SetMediaAxisInfCbFuncs(AxisA, AxisB, 7));
    EXPECT_EQ(AxisA, Md_Cloud_CalenderCb(MD_CLOUD_FT_RECORD));
    EXPECT_EQ(AxisB, Md_Cloud_ListCb(MD_CLOUD_FT_RECORD));
    // The two functions are passed the other way round than for recordings. If pictures and
    // recordings shared a slot, or calendar and list were mixed up, one of the checks would see
    // the wrong one.
    EXPECT_EQ(0, NQ_SetGetFileInfCbFuncs(AxisB, AxisA));
    EXPECT_EQ(AxisB, Md_Cloud_CalenderCb(MD_CLOUD_FT_PICTURE));
    EXPECT_EQ(AxisA, Md_Cloud_ListCb(MD_CLOUD_FT_PICTURE));
    EXPECT_EQ(0, NQ_SetRegetMultiMediaCbFun(reinterpret_cast<void *>(FileA)));

    // The pointers are global to the process, so clearing them is also what keeps the tests that
    // follow from inheriting these functions.
    NQ_SetDownFileCbFunc(nullptr);
    NQ_SetDownMediaProgressCallBackFun(nullptr);
    NQ_SetReqAliveJpgStatusCbFunc(nullptr);
    NQ_SetRecordAliveStreamCbFunc(nullptr);
    NQ_SetMediaAxisInfCbFuncs(nullptr, nullptr, 0);
    NQ_SetGetFileInfCbFuncs(nullptr, nullptr);
    EXPECT_EQ(nullptr, Md_DownFileCb());
    EXPECT_EQ(nullptr, Md_Cloud_DownFileCb());
    EXPECT_EQ(nullptr, Md_Cloud_ProgressCb());
    EXPECT_EQ(nullptr, Md_AliveJpgCb());
    EXPECT_EQ(nullptr, Md_RecordAliveCb());
    EXPECT_EQ(nullptr, Md_Cloud_ListCb(MD_CLOUD_FT_RECORD));
    EXPECT_EQ(nullptr, Md_Cloud_ListCb(MD_CLOUD_FT_PICTURE));
}

TEST(ListCacheParse, ShortOrForeignFilesReadAsEmpty) {
    // One byte more than the 20 the mark has in the file, which leaves room for a closing zero.
    char acDown[21];
    uint32_t uiSave = 7;
    struct Case {
        // Raw file contents with their length. They contain zeros, so the parser gets pointer and
        // size and not a C string.
        std::string bytes;
        int iEntries;
    } cases[] = {
        {"", 0},
        {"0000000", 0},
        {std::string("00000002") + std::string(24 + 36, 'x'), 0},
        {std::string("00000001") + std::string(24, '\0') + std::string(36 + 35, 'y'), 1},  // a cut entry is left out
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.iEntries,
                  Md_ListCacheParse(MD_LIST_KIND_RECORD, c.bytes.data(), c.bytes.size(), acDown, &uiSave));
    }
}

}  // namespace

namespace {

// Each call to the device as one line of text, command first, so that a case can state the whole
// expected call in a single string.
std::vector<std::string> g_calls;
int IsOld(const char *pcDid) { return std::strcmp(pcDid, "OLD1") == 0 ? 1 : 0; }
int AskCal(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, const char *pcEnd) {
    g_calls.push_back("347A " + std::to_string(uiReqId) + " " + pcDid + " " + std::to_string(iChannel) + " " +
                      (pcDay ? pcDay : "-") + " " + (pcEnd ? pcEnd : "-"));
    return 0;
}
int AskOldCal(uint32_t uiReqId, const char *pcDid, const char *pcFrom) {
    g_calls.push_back("45 " + std::to_string(uiReqId) + " " + pcDid + " " + pcFrom);
    return 0;
}

TEST(RecordCalender, OldDevicesAreAskedByCommand45WithAnEightDigitDay) {
    // The members not set here are null. This test needs only these three, because the calendar
    // question goes out inside the call and no pass is run.
    stru_MD_LIST_WIRE w = {};
    w.pfunIsOldDevice = IsOld;
    w.pfunAskCalender = AskCal;
    w.pfunAskOldCalender = AskOldCal;
    Md_SetListWire(&w);
    struct Case {
        const char *pcDid, *pcDay, *pcEnd;
        int iRet;
        const char *pcCall;
    } cases[] = {
        {"OLD1", "2026-03-07", "2026-03-09", 0, "45 9 OLD1 20260307"},
        {"DEV1", "2026-03-07", "2026-03-09", 0, "347A 9 DEV1 -1 2026-03-07 2026-03-09"},
        {"NVR1_4", "2026-03-07", nullptr, 0, "347A 9 NVR1 4 2026-03-07 -"},
        {"OLD1", "2026-3-7", nullptr, -1, nullptr},
        {"OLD1", nullptr, nullptr, -1, nullptr},
        {"", "2026-03-07", nullptr, -1, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcDid);
        g_calls.clear();
        EXPECT_EQ(c.iRet, NQ_GetPeerRecordCalender(9, c.pcDid, 3, c.pcDay, c.pcEnd));
        EXPECT_EQ(c.pcCall ? std::vector<std::string>{c.pcCall} : std::vector<std::string>{}, g_calls);
    }
    Md_SetListWire(nullptr);
}

}  // namespace

namespace {

// A recording fake of the memory-card record store.
struct CardCall {
    int iChannel;
    std::string strDay;
    // Start time in seconds since 1970; calendar calls record 0 here and an empty day.
    int64_t llFrom;
    uint32_t uiMost;
};
std::vector<CardCall> g_cardCalls;
// Answers any channel with the single day 2026-12-01. The node is built as in Slices, since both
// kinds of list are walked and emptied by the same functions.
int FakeDates(int iChannel, stru_QUIL_LIST *l) {
    g_cardCalls.push_back({iChannel, "", 0, 0});
    auto *n = static_cast<stru_NQ_CALENDER_NODE *>(calloc(1, sizeof(stru_NQ_CALENDER_NODE)));
    std::snprintf(n->acDay, sizeof(n->acDay), "2026-12-01");
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
    Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    return 0;
}
int FakeFiles(int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost, stru_QUIL_LIST *l) {
    g_cardCalls.push_back({iChannel, pcDay, llFrom, uiMost});
    auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(calloc(1, sizeof(stru_CMD_RECORD_AXIS_NODE)));
    // Echoes the day it was asked for, so a wrong day would show in the answer as well as in the
    // recorded call.
    std::snprintf(n->SrcTime, sizeof(n->SrcTime), "%s 10:00:00", pcDay);
    n->Duration = 600;
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
    Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    return 0;
}
std::vector<Answer> g_cal;
void OnCal(uint32_t uiReqId, stru_QUIL_LIST *pstruList, int iCode) {
    Answer a{uiReqId, pstruList != nullptr, {}, {}, iCode};
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_NQ_CALENDER_NODE *>(pstruList ? Quil_ListLoopHead(pstruList, &it) : nullptr);
         n != nullptr;
         n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
        // Days have no duration; the 0 only lets a calendar use the same Answer type as the lists.
        a.entries.emplace_back(n->acDay, 0);
    }
    g_cal.push_back(a);
}

TEST_F(ListReqTest, MemoryCardRequestsGoThroughTheStore) {
    // SetUp leaves the calendar callback null. Both are set by one call, so the slice callback has
    // to be given again or it would be lost.
    NQ_SetMediaAxisInfCbFuncs(OnCal, OnSlices, 0);
    g_cal.clear();
    g_cardCalls.clear();
    stru_MD_CARD_SLOTS slots = {FakeDates, FakeFiles};
    MdCard_FillSlots(&slots);
    // Set before the engine's init: lost.
    EXPECT_EQ(0, NQ_SetTfCardPath("/media/card"));
    // The init empties the root, so a caller has to set the card path after it, as the second half
    // of this test does.
    Md_ListReqInit();
    EXPECT_EQ("", Md_GetTfCardRoot());
    // Without a root the requests are still accepted with 0. The failure comes through the
    // callbacks in the next pass, with code 1155 and no list.
    ASSERT_EQ(0, NQ_ReqTfCardMediaCalender(1, 0, "2026-12-01"));
    ASSERT_EQ(0, NQ_ReqTfCardMediaAxis(2, 0, "2026-12-01 09:00:00", 20));
    Step();
    ASSERT_EQ(1u, g_cal.size());
    EXPECT_FALSE(g_cal[0].bList);
    EXPECT_EQ(1155, g_cal[0].iCode) << "no memory-card root";
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_EQ(1155, g_answers[0].iCode);
    // The root is checked before the store is asked, so the fakes see no call.
    EXPECT_TRUE(g_cardCalls.empty());

    EXPECT_EQ(0, NQ_SetTfCardPath("/media/card"));
    EXPECT_EQ("/media/card", Md_GetTfCardRoot());
    ASSERT_EQ(0, NQ_ReqTfCardMediaCalender(3, 0, "2026-12-01"));
    ASSERT_EQ(0, NQ_ReqTfCardMediaAxis(4, 1, "2026-12-01 09:00:00", 20));
    // Refused inside the call because the time can't be read, so id 5 reaches neither the store
    // nor a callback.
    EXPECT_EQ(-1, NQ_ReqTfCardMediaAxis(5, 1, "yesterday", 20));
    Step();
    ASSERT_EQ(2u, g_cal.size());
    EXPECT_EQ(0, g_cal[1].iCode);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01", 0}}), g_cal[1].entries);
    ASSERT_EQ(2u, g_answers.size());
    EXPECT_EQ(4u, g_answers[1].uiReqId);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"2026-12-01 10:00:00", 600}}), g_answers[1].entries);
    // Only the two good requests reached the store, calendar first. The store gets the channel,
    // the day as text, the start in seconds and the caller's limit unchanged.
    ASSERT_EQ(2u, g_cardCalls.size());
    EXPECT_EQ(1, g_cardCalls[1].iChannel);
    EXPECT_EQ("2026-12-01", g_cardCalls[1].strDay);
    EXPECT_EQ(1796115600, g_cardCalls[1].llFrom);  // 2026-12-01 09:00:00 UTC
    EXPECT_EQ(20u, g_cardCalls[1].uiMost);

    // Without the record store nothing is readable.
    MdCard_FillSlots(nullptr);
    ASSERT_EQ(0, NQ_ReqTfCardMediaCalender(6, 0, "2026-12-01"));
    Step();
    EXPECT_EQ(1155, g_cal.back().iCode);
}

}  // namespace

namespace {

TEST_F(ListReqTest, TodaysPictureListIsAskedAgainOnceItsCacheIsOlderThanFiveSeconds) {
    const char *pcDay = "2026-12-17";
    ASSERT_EQ(0, NQ_GetPeerJpgFileList(1, "DEV1", 0, 2, Clock(8, 0, 1, pcDay).c_str(), 50));
    Step();
    auto *l = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    auto *n = static_cast<stru_CMD_PIC_FILE_NODE *>(calloc(1, sizeof(stru_CMD_PIC_FILE_NODE)));
    std::snprintf(n->SrcTime, sizeof(n->SrcTime), "%s", Clock(9, 0, 0, pcDay).c_str());
    // PicType stays 0 from calloc although type 2 was asked; the entry still counts as the newest
    // one, as the last check shows.
    std::snprintf(n->Name, sizeof(n->Name), "p.jpg");
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
    Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
    ASSERT_EQ(0, Md_RecvPeerFileList(1, l));
    FreeList(l);
    Step();
    ASSERT_EQ(1u, g_asks.size());
    struct Case {
        int64_t llAfterMs;
        size_t uiAsks;
    } cases[] = {{4000, 1}, {2000, 2}};  // 4 s old: from the file; 6 s: asked again
    uint32_t uiId = 2;
    for (const Case &c : cases) {
        Quil_TestClockAdvance(c.llAfterMs);
        ASSERT_EQ(0, NQ_GetPeerJpgFileList(uiId++, "DEV1", 0, 2, Clock(8, 0, 1, pcDay).c_str(), 50));
        Step();
        EXPECT_EQ(c.uiAsks, g_asks.size());
    }
    // A picture doesn't grow once it is taken, so the newest one isn't fetched again; for
    // recordings of today the question starts one slice earlier.
    EXPECT_EQ(Clock(9, 0, 1, pcDay), g_asks.back().strFrom) << "one second past the newest picture";
}

}  // namespace
