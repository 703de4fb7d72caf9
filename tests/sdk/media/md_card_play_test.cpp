// Memory-card playback through the media API over generated cards: md_mng's pass run directly on the test clock,
// frames pulled as a player pulls them, judged by the card generator's own record of the frames it wrote.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "media/file/md_card_store.h"
#include "media/md_cache.h"
#include "media/md_list_req.h"
#include "media/md_play_task.h"
#include "nimbal.h"

namespace {

using cardfix::Card;
using cardfix::MakeCard;

// Held while OnStatus appends to g_status and while Has searches it. It is not recursive, so code
// that holds it must not call Has.
std::mutex g_mtx;
std::vector<std::pair<int, int>> g_status;  // (status, value) of the task under test
// The tests assign this from the return value of the create call. A status raised inside that call
// would still be compared with the previous id and be dropped by OnStatus.
uint32_t g_uiId = 0;
void OnStatus(uint32_t uiPlayId, int iStatus, int iValue) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (uiPlayId == g_uiId) g_status.emplace_back(iStatus, iValue);
}
// Searches the whole history since the last clear, not just the newest status. A status left over
// from an earlier case would count too, so the loops clear g_status before they go on to another
// stream.
bool Has(int iStatus) {
    std::lock_guard<std::mutex> lock(g_mtx);
    for (auto &s : g_status)
        if (s.first == iStatus) return true;
    return false;
}

// video, stamps and types are pushed together, so index i names the same frame in all three. Audio
// frames are counted but not kept.
struct Pulled {
    std::vector<std::string> video;
    std::vector<uint32_t> stamps, types;
    uint32_t uiFirstPlayTime = 0;
    size_t uiAudio = 0;
};

class CardPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With the zone fixed to UTC, a local time such as 2026-12-01 10:00:03 means the same
        // instant whatever the zone of the host.
        setenv("TZ", "UTC", 1);
        tzset();
        // Tick and wall clock both start from fixed values and are moved on by the tests, so the
        // result does not depend on the speed or date of the machine.
        Quil_TestClockSetTick(1000000);
        Quil_TestClockSet(1800000000000LL);
        ASSERT_EQ(0, Md_PlayCacheInit());
        ASSERT_EQ(0, Md_PlayTaskInit());
        ASSERT_EQ(0, Md_CardStoreInit());
        Md_ListReqInit();
        g_status.clear();
        NQ_SetPlayMediaStatusCbFunc(OnStatus);
    }
    void TearDown() override {
        // The callback goes first, so that destroying the tasks cannot report into g_status.
        NQ_SetPlayMediaStatusCbFunc(nullptr);
        Md_PlayTaskDestroy();
        // Counted after the tasks are gone, since a task holds its reader until it closes. EXPECT
        // rather than ASSERT lets the rest of the clean-up run after a failure.
        EXPECT_EQ(0, Rcrd_Read_OpenCount()) << "the card reader was left open";
        Md_CardStoreDestroy();
        Md_ListReqDestroy();
        Md_PlayCacheDestroy();
        Quil_TestClockReset();
    }
    // Passes of 10 ms, pulling every frame that is due, until status 10 or the pass count.
    static Pulled Play(uint32_t id, int iPasses) {
        Pulled p;
        // The status is checked before a pass, so the pass that raises it still hands over its
        // frames. The count is a time limit: 6000 passes are 60 s of test clock. If MD_STATUS_OVER
        // is already in g_status, no pass runs at all.
        for (int i = 0; i < iPasses && !Has(MD_STATUS_OVER); ++i) {
            Quil_TestClockAdvance(10);
            Md_MngTask_LoopOnce();
            for (;;) {
                uint8_t *d = nullptr;
                uint32_t uiLen = 0, uiType = 0, uiPlay = 0, uiSrc = 0;
                // An error and an empty answer both mean that no frame is due now, which ends the
                // pull for this pass.
                if (NQ_GetVideoFrame(id, &d, &uiLen, &uiType, &uiPlay, nullptr, 0, &uiSrc) != 0 || uiLen == 0) break;
                if (p.video.empty()) p.uiFirstPlayTime = uiPlay;
                // The bytes are copied at once, so the later comparison does not depend on what
                // the next pull does with the buffer behind d.
                p.video.emplace_back(reinterpret_cast<char *>(d), uiLen);
                p.stamps.push_back(uiSrc);
                p.types.push_back(uiType);
            }
            for (;;) {
                uint8_t *d = nullptr;
                uint32_t uiLen = 0;
                if (NQ_GetAudioFrame(id, &d, &uiLen, nullptr, nullptr, nullptr) != 0 || uiLen == 0) break;
                ++p.uiAudio;
            }
        }
        return p;
    }
};

TEST_F(CardPlayTest, PlaysFromTheKeyFrameBeforeTheTimeThroughTheDaysFiles) {
    // The card starts at 10:00:00 with stamp 1000, so 10:00:03 is stamp 4000 and play starts 1000
    // ms earlier, at 3000. As time of day, 10:00:03 is 36003 s, or 36003000 ms. A gap of 4000 ms
    // is played across, one of 6000 ms ends play in file 1.
    struct Case {
        const char *pcArgs, *pcTime;
        uint32_t uiAskedMs, uiFirstStamp;  // ms of the day asked for; stamp of the key frame before it
        int iLastFile;  // the frames come up to the end of this file, then status 10
    } cases[] = {
        {"--gap-ms 4000", "2026-12-01 10:00:03", 36003000, 3000, 2},
        {"--gap-ms 6000", "2026-12-01 10:00:03", 36003000, 3000, 1},
        {"--codec h265 --audio aac", "2026-12-01 10:00:12", 36012000, 12000, 2},
        {"--gap-ms 4000 --ps 2", "2026-12-01 10:00:03", 36003000, 3000, 2},  // on from a .data into a .ps file
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcArgs);
        Card card = MakeCard(c.pcArgs);
        ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
        g_status.clear();
        g_uiId = NQ_CreatTfCardStream(0, c.pcTime);
        ASSERT_NE(0u, g_uiId);
        Pulled p = Play(g_uiId, 6000);
        EXPECT_TRUE(Has(MD_STATUS_OPENED));
        EXPECT_TRUE(Has(MD_STATUS_OVER)) << "the end of the recording";
        // The expected frames come from the generator's record: video from the starting key frame
        // on, up to the last file that play should reach.
        std::vector<std::string> want;
        std::vector<uint32_t> wantStamps;
        for (const cardfix::RefFrame &f : card.frames) {
            // Stamps rise across the day's files.
            if (f.cKind != 'v' || f.iFile > c.iLastFile || f.uiStamp < c.uiFirstStamp) continue;
            want.push_back(card.Bytes(f));
            wantStamps.push_back(f.uiStamp);
        }
        ASSERT_FALSE(p.video.empty());
        EXPECT_EQ(c.uiFirstStamp, p.stamps.front());
        EXPECT_EQ(uint32_t{MD_FRAME_KEY}, p.types.front());
        // The play time line starts at the key frame: the time asked for, less the offset to it (1 s here).
        EXPECT_EQ(c.uiAskedMs - 1000, p.uiFirstPlayTime);
        // Stopping here on a difference keeps the next loop in range: equal stamp lists mean as
        // many pulled frames as wanted ones.
        ASSERT_EQ(wantStamps, p.stamps);
        // Comparing inside ASSERT_TRUE names the frame without printing kilobytes of raw video, as
        // ASSERT_EQ would.
        for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i] == p.video[i]) << "frame " << i;
        EXPECT_GT(p.uiAudio, 0u);
        EXPECT_EQ(0, NQ_StopStream(g_uiId));
        // Without this clear the old MD_STATUS_OVER would end the next Play before its first pass,
        // and the stop would get no passes in which to remove the task.
        g_status.clear();
        Play(g_uiId, 30);
        EXPECT_EQ(nullptr, Md_FindPlayTask(g_uiId));
        EXPECT_EQ(0, Rcrd_Read_OpenCount()) << "the card reader closes with the task";
    }
}

TEST_F(CardPlayTest, PauseStopsTheCardReadAndResumeGoesOnWithoutALostFrame) {
    Card card = MakeCard("--files 1");
    ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
    g_uiId = NQ_CreatTfCardStream(0, "2026-12-01 10:00:00");
    ASSERT_NE(0u, g_uiId);
    // 100 passes play about 1 s of the recording, so the pause falls in the middle of it.
    Pulled before = Play(g_uiId, 100);
    ASSERT_FALSE(before.video.empty());
    ASSERT_EQ(0, NQ_PausePlay(g_uiId, 3));
    // The next 2 s of clock run without pulling a frame. Nothing leaves the cache in that time, so
    // a changed percentage could only come from more card data.
    const int iFill = Md_GetStreamCachePercent(g_uiId);
    for (int i = 0; i < 200; ++i) {
        Quil_TestClockAdvance(10);
        Md_MngTask_LoopOnce();
    }
    EXPECT_EQ(iFill, Md_GetStreamCachePercent(g_uiId)) << "the card is not read while paused";
    ASSERT_EQ(0, NQ_ResumePlay(g_uiId, 3));
    Pulled after = Play(g_uiId, 3000);
    EXPECT_TRUE(Has(MD_STATUS_OVER));
    // The frames from before and after the pause, joined, must equal the whole recording: a lost
    // frame, a repeated one or a wrong order all show up as a difference.
    std::vector<uint32_t> stamps = before.stamps, want;
    stamps.insert(stamps.end(), after.stamps.begin(), after.stamps.end());
    for (const cardfix::RefFrame &f : card.frames)
        if (f.cKind == 'v') want.push_back(f.uiStamp);
    EXPECT_EQ(want, stamps);
    EXPECT_EQ(0, NQ_StopStream(g_uiId));
}

TEST_F(CardPlayTest, RecordFilePlaysByPathAndSeeksOnItsTimeLine) {
    // Declared outside the loop because the bad paths at the end use the last card. That one was
    // made with --ps 1, so its first file is 1.ps and there is no 1.data.
    Card card;
    struct Case {
        const char *pcArgs, *pcFile;
    } cases[] = {{"--files 2 --ps 2", "/1.data"}, {"--files 2 --ps 1", "/1.ps"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcArgs);
        card = MakeCard(c.pcArgs);
        const std::string strFile = card.DayDir() + c.pcFile;
        g_status.clear();
        g_uiId = NQ_CreateRecordFileStream(strFile.c_str());
        ASSERT_NE(0u, g_uiId);
        uint32_t uiFirst = 0, uiLast = 0;
        EXPECT_EQ(-1, NQ_GetFileTimeDes(g_uiId, &uiFirst, &uiLast)) << "not running yet";
        Pulled head = Play(g_uiId, 20);
        ASSERT_TRUE(Has(MD_STATUS_OPENED));
        ASSERT_EQ(0, NQ_GetFileTimeDes(g_uiId, &uiFirst, &uiLast));
        EXPECT_EQ(card.files[1].index.front().first, uiFirst);
        EXPECT_EQ(card.files[1].index.back().first, uiLast);
        ASSERT_FALSE(head.stamps.empty());
        EXPECT_EQ(uiFirst, head.stamps.front());

        // 3000 ms into the file: the key frame before it lies 1000 ms earlier, where the clock restarts.
        ASSERT_EQ(0, NQ_SeekLocalFileStream(g_uiId, 3000));
        Pulled after = Play(g_uiId, 3000);
        // The start value is one the seek should not report, so a missing MD_STATUS_SEEKED fails
        // the check below.
        int iSeekValue = 1;
        {
            // The block releases the lock before Has is called further down, which takes the same
            // mutex and would otherwise deadlock.
            std::lock_guard<std::mutex> lock(g_mtx);
            for (auto &st : g_status)
                if (st.first == MD_STATUS_SEEKED) iSeekValue = st.second;
        }
        EXPECT_EQ(-1000, iSeekValue);
        ASSERT_FALSE(after.stamps.empty());
        EXPECT_EQ(uiFirst + 2000, after.stamps.front());
        // The play time is the time asked for plus the reported offset: 3000 - 1000 = 2000.
        EXPECT_EQ(2000u, after.uiFirstPlayTime);
        EXPECT_EQ(uint32_t{MD_FRAME_KEY}, after.types.front());
        EXPECT_TRUE(Has(MD_STATUS_OVER)) << "one file: its end ends the stream";
        std::vector<std::string> want;
        for (const cardfix::RefFrame &f : card.frames)
            if (f.cKind == 'v' && f.iFile == 1 && f.uiStamp >= uiFirst + 2000) want.push_back(card.Bytes(f));
        ASSERT_EQ(want.size(), after.video.size());
        for (size_t i = 0; i < want.size(); ++i) ASSERT_TRUE(want[i] == after.video[i]) << "frame " << i;
        EXPECT_EQ(0, NQ_StopStream(g_uiId));
        g_status.clear();
        Play(g_uiId, 30);
    }
    // An empty or null path is refused at once with 0xFFFFFFFF. A path that is merely wrong gets
    // an id, and the failure arrives later as a status.
    EXPECT_EQ(0xFFFFFFFFu, NQ_CreateRecordFileStream(""));
    EXPECT_EQ(0xFFFFFFFFu, NQ_CreateRecordFileStream(nullptr));
    for (const std::string &strBad : {card.DayDir() + "/9.data", card.DayDir() + "/9.ps", card.DayDir() + "/1.data",
                                      card.DayDir() + "/filedes.txt"}) {
        g_status.clear();
        g_uiId = NQ_CreateRecordFileStream(strBad.c_str());
        ASSERT_NE(0u, g_uiId);
        Play(g_uiId, 5);
        // One status and no more: the failed open is reported once, not again on later passes. The
        // ASSERT also keeps g_status[0] in range.
        ASSERT_EQ(1u, g_status.size()) << strBad;
        EXPECT_EQ(std::make_pair(MD_STATUS_OPENED, -1), g_status[0]) << strBad;
        EXPECT_EQ(0, NQ_StopStream(g_uiId));
        Play(g_uiId, 30);
    }
}

TEST_F(CardPlayTest, AtFourTimesEachKeyFrameAndAtMost39PFramesAfterItAreDelivered) {
    Card card = MakeCard("--files 1 --gop 50");  // 49 P-frames after each key frame
    g_uiId = NQ_CreateRecordFileStream(card.Data(1).c_str());
    ASSERT_NE(0u, g_uiId);
    Play(g_uiId, 5);
    ASSERT_TRUE(Has(MD_STATUS_OPENED));
    ASSERT_EQ(0, Nq_SetStreamPlayScale(g_uiId, 4, 4.0));
    Pulled p = Play(g_uiId, 5000);
    EXPECT_TRUE(Has(MD_STATUS_OVER));
    // Frames before the first key frame belong to a group that was under way when the speed
    // changed, so their number says nothing. Starting at a key frame also means runs has an entry
    // before the first P-frame is counted.
    size_t k = 0;
    while (k < p.types.size() && p.types[k] != uint32_t{MD_FRAME_KEY}) ++k;
    ASSERT_LT(k, p.types.size());
    std::vector<uint32_t> wantKeys, gotKeys;
    for (const cardfix::RefFrame &f : card.frames)
        if (f.cKind == 'v' && f.uiType == 1 && f.uiStamp >= p.stamps[k]) wantKeys.push_back(f.uiStamp);
    std::vector<int> runs;  // P-frames delivered after each key frame
    for (; k < p.types.size(); ++k) {
        if (p.types[k] == uint32_t{MD_FRAME_KEY}) {
            gotKeys.push_back(p.stamps[k]);
            runs.push_back(0);
        } else {
            ++runs.back();
        }
    }
    EXPECT_EQ(wantKeys, gotKeys) << "every key frame";
    // 39 of the 49 P-frames of a group arrive, so 10 are left out each time while the key frames
    // stay complete.
    for (int n : runs) EXPECT_EQ(39, n);
    EXPECT_EQ(0, NQ_StopStream(g_uiId));
    g_status.clear();
    Play(g_uiId, 30);
}

TEST_F(CardPlayTest, AFullCachePausesTheCardReadUntilItDrains) {
    // 10 s of frames of about 33 KB: twice what the 4 MiB video cache holds.
    Card card = MakeCard("--files 1 --noise");
    ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
    g_uiId = NQ_CreatTfCardStream(0, "2026-12-01 10:00:00");
    ASSERT_NE(0u, g_uiId);
    // 3 s of passes without a pull let the cache fill up.
    for (int i = 0; i < 300; ++i) {
        Quil_TestClockAdvance(10);
        Md_MngTask_LoopOnce();
    }
    Pulled p = Play(g_uiId, 10);
    ASSERT_FALSE(p.video.empty());
    EXPECT_EQ(1, Md_FindPlayTask(g_uiId)->ucAutoPause.load()) << "above 80 % with more than 50 frames pending";
    // Drained below 10 pending frames, reading goes on, and nothing was lost on the way.
    Pulled rest = Play(g_uiId, 20000);
    // Reaching the end does not remove the task. It can still be found here and stays until it is
    // stopped.
    EXPECT_EQ(0, Md_FindPlayTask(g_uiId)->ucAutoPause.load());
    EXPECT_TRUE(Has(MD_STATUS_OVER));
    std::vector<uint32_t> stamps = p.stamps, want;
    stamps.insert(stamps.end(), rest.stamps.begin(), rest.stamps.end());
    for (const cardfix::RefFrame &f : card.frames)
        if (f.cKind == 'v') want.push_back(f.uiStamp);
    EXPECT_EQ(want, stamps);
    EXPECT_EQ(0, NQ_StopStream(g_uiId));
}

TEST_F(CardPlayTest, ATimeNoFileCoversGivesNoFramesUntilStopped) {
    Card card = MakeCard("--files 1");
    ASSERT_EQ(0, NQ_SetTfCardPath(card.strRoot.c_str()));
    g_uiId = NQ_CreatTfCardStream(0, "2026-12-01 11:00:00");
    // The time is well formed, so the stream gets an id even though the recording lies an hour
    // earlier. It then waits without a status.
    ASSERT_NE(0u, g_uiId);
    Pulled p = Play(g_uiId, 300);
    EXPECT_TRUE(p.video.empty());
    EXPECT_FALSE(Has(MD_STATUS_OPENED));
    EXPECT_EQ(0, NQ_StopStream(g_uiId));
    Play(g_uiId, 30);
    EXPECT_EQ(nullptr, Md_FindPlayTask(g_uiId));
    // Malformed text, channels -1 and 8 and a null time are refused at once with id 0. The cast
    // gives the last pair the same type as the others, which the list in the loop needs.
    for (auto bad : {std::make_pair(0, "yesterday"), std::make_pair(-1, "2026-12-01 10:00:00"),
                     std::make_pair(8, "2026-12-01 10:00:00"), std::make_pair(0, static_cast<const char *>(nullptr))}) {
        EXPECT_EQ(0u, NQ_CreatTfCardStream(bad.first, bad.second));
    }
}

}  // namespace
