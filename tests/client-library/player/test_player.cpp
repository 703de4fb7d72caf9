// WPlayer's video side over the SDK double: statuses, stalls, pacing, speeds and fast play, pause and seek, timed
// starts and cameras. Waits run on the test clock; pictures are judged by ffmpeg's framemd5.
#include <cstring>
#include <ctime>

#include "player_test_util.h"

namespace {

using ptest::RecordingPlayer;

const char kDevice[] = "DEV0000030";
// The day starts at 1781654400, so the rest is 10:05:07 into it; tests that need local time work
// out the offset from TZ.
const long kTime = 1781654400 + 3600 * 10 + 60 * 5 + 7;  // a time of 2026-06-17 (10:05:07 UTC)

// Each test gets a freshly reset double, UTC and noise suppression off. The fixture's members are
// built before SetUp and destroyed after the test body, so the waits and the log stay in place
// while the players of a test stop in their destructors.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ptest::ResetDouble();
        // ResetDouble leaves TZ alone, so it is set here. This also undoes the zone a previous
        // test may have left behind, since TearDown does not restore it.
        ptest::SetTimeZone("UTC");
        orvel::player::setNoiseSuppression(false);
    }
    // The setting is not part of the fixture and would carry over into later tests, so it is put
    // back on here.
    void TearDown() override { orvel::player::setNoiseSuppression(true); }

    // The frame count is part of the file name, so clips of different lengths in one test do not
    // overwrite each other.
    std::string H264(int frames) {
        return rtest::MakeH264("p" + std::to_string(frames) + ".h264", "160x96", frames);
    }
    // The journal holds this id as text in the first argument of the calls that act on a stream.
    // It is read after startPlay, and read again after a seek or reopening, which may change it.
    uint32_t PlayId(WPlayer &p) { return static_cast<uint32_t>(p.getPrivate()->render()->playId()); }

    rtest::TestWaits waits_;
    rtest::LogCapture log_;
};

// Each block plays one scenario against a fresh double. The throttle is declared before the
// player, so the player's destructor stops play before the pull hook is removed.
TEST_F(PlayerTest, StatusSequences) {
    {
        SCOPED_TRACE("live start, second start, stop");
        // A source that outlasts a slow test thread: once it runs dry, the stall resets stop the stream too.
        ptest::Source(0, H264(300), 160, 96);
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.statuses().size() >= 3; }));
        // A second start while playing is refused; the single entry in streams() below shows that
        // it reported no further stream.
        EXPECT_FALSE(p.startPlay());
        std::vector<int> s = p.statuses();
        // Further statuses may follow while the thread runs, so the first three are compared and
        // not the whole list. The wait for three entries makes begin() + 3 valid.
        EXPECT_EQ(std::vector<int>({1, 4, 2}), std::vector<int>(s.begin(), s.begin() + 3));
        EXPECT_EQ(std::vector<int>({0}), p.streams());
        const size_t stopsBefore = nqd::calls("NQ_StopStream").size();
        p.stopPlay();
        EXPECT_EQ(5, p.statuses().back());
        EXPECT_EQ(win::PlayStatusIdle, p.getPlayStatus());
        EXPECT_EQ(stopsBefore + 1, nqd::calls("NQ_StopStream").size()) << "stop stops the stream once";
    }
    {
        SCOPED_TRACE("the SDK ends the recording: 6 and the stream stopped");
        // The reset also empties the journal, so the count of one NQ_StopStream below belongs to
        // this block alone.
        ptest::ResetDouble();
        ptest::Source(0, H264(50), 160, 96);
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(2); }));
        // This 10 is the SDK's own status code and not the player's status 10, which stands for
        // the time-out. With 0 as the last argument the player ends with 6; with -84, in the next
        // block, it reports 11 and then 5.
        nqd::media::fireStatus(static_cast<int>(PlayId(p)), 10, 0);
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(6); }));
        EXPECT_EQ(6, p.statuses().back());
        EXPECT_EQ(1u, nqd::calls("NQ_StopStream").size());
        EXPECT_EQ(win::PlayStatusIdle, p.getPlayStatus());
    }
    {
        SCOPED_TRACE("a play restriction: 11, then 5");
        ptest::ResetDouble();
        ptest::Source(0, H264(50), 160, 96);
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(2); }));
        nqd::media::fireStatus(static_cast<int>(PlayId(p)), 10, -84);
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(5); }));
        std::vector<int> s = p.statuses();
        ASSERT_GE(s.size(), 2u);
        EXPECT_EQ(std::vector<int>({11, 5}), std::vector<int>(s.end() - 2, s.end()));
    }
    {
        SCOPED_TRACE("a switch: 8 once, then 2");
        ptest::ResetDouble();
        nqd::media::setDevice(kDevice, 0, 1, 2);
        // Five frames run out before the switch. Any picture counted after the fifth must then
        // come from the frames appended later.
        ptest::Source(0, H264(5), 160, 96);
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() == 5; }));
        ASSERT_TRUE(p.switchStream());
        EXPECT_EQ(std::vector<int>({0, 99}), p.streams());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(8); }));
        ASSERT_TRUE(nqd::media::appendSource(0, H264(5)));
        // Two new pictures are awaited, not one, so that the status belonging to the first of them
        // has been recorded by then.
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() >= 7; }));
        std::vector<int> s = p.statuses();
        auto eight = std::find(s.begin(), s.end(), 8);
        EXPECT_EQ(1, std::count(s.begin(), s.end(), 8));
        // The wait for status 8 above ensures that eight is a real element, so eight + 1 may be
        // formed; this check keeps the next line from reading past the end.
        ASSERT_NE(s.end(), eight + 1);
        EXPECT_EQ(2, *(eight + 1));
    }
    {
        SCOPED_TRACE("a seek on a recording: 9, then 2 and not 4");
        ptest::ResetDouble();
        ptest::Source(0, H264(5), 160, 96);
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamRecord);
        ASSERT_TRUE(p.startPlay(kTime));
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() == 5; }));
        ASSERT_TRUE(p.seekPlay(kTime + 60));
        ASSERT_TRUE(nqd::media::appendSource(0, H264(5)));
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() >= 7; }));
        std::vector<int> s = p.statuses();
        auto nine = std::find(s.begin(), s.end(), 9);
        ASSERT_NE(s.end(), nine);
        ASSERT_NE(s.end(), nine + 1);
        EXPECT_EQ(2, *(nine + 1));
        // The search begins at the 9, because a 4 from the first opening would stand before it and
        // does not count.
        EXPECT_EQ(s.end(), std::find(nine, s.end(), 4));
    }
}

// The whole life of a stream that dries up: three pictures, then 2000 empty reads. Every 100th
// read resets the stream until the 2000th gives up. The waits run on the test clock, so this takes
// little real time.
TEST_F(PlayerTest, AStalledStreamWaitsResetsAndTimesOut) {
    ptest::Source(0, H264(3), 160, 96);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    // Without sound, the list of waits compared at the end follows the video reads.
    p.getPrivate()->render()->setAudioOff(true);
    ASSERT_TRUE(p.startPlay());
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(10); }));
    // Stopping after the time-out must add neither a status 5 nor another NQ_StopStream; the
    // checks of back() and of the call counts below rely on that.
    p.stopPlay();
    std::vector<int> s = p.statuses();
    // 1, 4, 2 for the three pictures, 7 at 30, 60, 90, ... except at the multiples of 100, then the time-out.
    EXPECT_EQ(std::vector<int>({1, 4, 2}), std::vector<int>(s.begin(), s.begin() + 3));
    // Up to read 2000 there are 66 multiples of 30, the last being 1980. Six of them (300, 600,
    // ... 1800) are also multiples of 100 and report nothing, which leaves 60.
    EXPECT_EQ(60, std::count(s.begin(), s.end(), 7));
    EXPECT_EQ(10, s.back());
    EXPECT_EQ(1u, log_.count("play failed by read frame data timeout"));
    // Resets come at reads 100, 200, ... 1900, which makes 19; read 2000 is the time-out instead.
    EXPECT_EQ(19u, log_.count("reset video handle"));
    // A reopen per reset, then the stop of the time-out; nothing after.
    EXPECT_EQ(20u, nqd::calls("NQ_CreatLiveStreamEx").size());
    // The 20 openings are the start and 19 reopenings; the 20 stops are one for each reset and one
    // for the time-out.
    EXPECT_EQ(20u, nqd::calls("NQ_StopStream").size());
    std::vector<std::string> f = ptest::Functions({"NQ_StopStream", "NQ_CreatLiveStreamEx"});
    // Equal counts alone would not show the order: the last call must be a stop, so no stream is
    // left open after the time-out.
    EXPECT_EQ("NQ_StopStream", f.back());

    // The waits of the empty reads after the last picture: 10 up to the 10th, then 5 more each, up to 100.
    std::vector<unsigned> w = waits_.waits();
    // The waits after pictures are 35 ms at this frame rate, so the first 10 marks the first empty
    // read.
    auto first10 = std::find(w.begin(), w.end(), 10u);
    ASSERT_NE(w.end(), first10);
    std::vector<unsigned> expected;
    for (int n = 1; n <= 30; ++n) {
        // Read 11 waits 15 ms and read 28 reaches 10 + 5 * 18 = 100; read 30 would give 110 and is
        // held at 100. Thirty reads therefore cover the flat part, the slope and the limit.
        expected.push_back(n <= 10 ? 10 : std::min(100, 10 + 5 * (n - 10)));
    }
    ASSERT_GE(static_cast<size_t>(w.end() - first10), expected.size());
    EXPECT_EQ(expected, std::vector<unsigned>(first10, first10 + 30));
}

TEST_F(PlayerTest, AtFourTimesSpeedWhileOpeningResetsComeEvery600) {
    nqd::media::setDevice(kDevice, 0x03070000, 1, 1);
    // No source is set for this test, so no picture arrives and the player stays in its opening
    // state until the time-out.
    RecordingPlayer p(kDevice, win::PlayStreamRecord);
    p.getPrivate()->render()->setAudioOff(true);
    {
        // The gate keeps the first read back until speed 4 is set; otherwise some reads could be
        // counted under the resets of normal speed.
        ptest::FirstPullGate gate;
        ASSERT_TRUE(p.startPlay(kTime));
        ASSERT_TRUE(p.setPlaySpeed(4));
        log_.clear();
        gate.release();
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.sawStatus(10); }));
    }
    p.stopPlay();
    // Still opening (m = 6): no 7, and of the 2000 reads 600, 1200 and 1800 reset; a recording is not reopened.
    std::vector<int> s = p.statuses();
    EXPECT_EQ(0, std::count(s.begin(), s.end(), 7));
    EXPECT_EQ(3u, log_.count("reset video handle"));
    EXPECT_EQ(1u, nqd::calls("NQ_CreatRecordStream").size());
    // The whole list is compared: without a picture neither 4 nor 2 may appear between the start
    // and the time-out.
    EXPECT_EQ(std::vector<int>({1, 10}), s);
}

// The expected waits fit 1000 / (fps * speed) - 5 ms, at most 100: 25 fps at half speed gives 80 -
// 5 = 75, and at quarter speed 155 is cut to 100. Rates of 4 and 0 both give 45, as 20 fps would.
// Five pending pictures halve 35 to 17 and ten bring it to 0, but at speeds 4 and 8 the wait stays
// at 5, even with 12 pending.
TEST(PlayerTables, PictureWaits) {
    struct Case {
        double fps;
        double speed;
        int pending;
        int wait;
    } cases[] = {
        {25, 1, 0, 35}, {25, 1, 5, 17}, {25, 1, 10, 0},  {25, 0.5, 0, 75}, {25, 0.25, 0, 100}, {25, 2, 0, 15},
        {30, 2, 0, 11}, {25, 4, 0, 5},  {4, 1, 0, 45},   {0, 1, 0, 45},    {25, 8, 0, 5},      {25, 8, 12, 5},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.wait, orvel::player::pictureWait(true, c.fps, c.speed, c.pending))
            << "fps " << c.fps << " speed " << c.speed << " pending " << c.pending;
    }
    // The same rate and speed give 25 instead of 35 when the first argument is false.
    EXPECT_EQ(25, orvel::player::pictureWait(false, 25, 1, 0));
}

TEST_F(PlayerTest, TheWaitAfterAPictureFollowsTheDescription) {
    ptest::Source(0, H264(3), 160, 96);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    p.getPrivate()->render()->setAudioOff(true);
    ASSERT_TRUE(p.startPlay());
    // A picture is recorded before the wait that follows it, so the fourth wait is awaited as well
    // as the third picture.
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() == 3 && waits_.waits().size() >= 4; }));
    p.stopPlay();
    std::vector<unsigned> w = waits_.waits();
    // Pending 2, 1, 0 after each of the three pictures: 35 ms each at 25 fps.
    ASSERT_GE(w.size(), 4u);
    // The 10 at the end is the wait of the first empty read, once the three frames are used up.
    EXPECT_EQ(std::vector<unsigned>({35, 35, 35, 10}), std::vector<unsigned>(w.begin(), w.begin() + 4));
}

// Level 10 drops one pass in three, 12 one in two and 14 two in three; levels 1 and 24 drop
// nothing here. Thirty passes divide evenly by 2 and by 3, so the counts come out whole.
TEST(PlayerTables, FastPlayDrops) {
    struct Case {
        double skip;
        int of;       // passes observed
        int dropped;  // of them
    } cases[] = {{14, 30, 20}, {10, 30, 10}, {12, 30, 15}, {1.0, 30, 0}, {24.0, 30, 0}};
    for (const Case &c : cases) {
        // One object serves all passes of a case, as the drop pattern needs a state kept between
        // calls; a new one for each case keeps the rows independent.
        orvel::player::FastPlay fp;
        fp.skipLevel = c.skip;
        int dropped = 0;
        for (int i = 0; i < c.of; ++i) {
            dropped += orvel::player::fastPlayDrops(fp) ? 1 : 0;
        }
        EXPECT_EQ(c.dropped, dropped) << "skip " << c.skip;
    }
}

// Each row is one call on a prepared state. The wait is the first thing to move: up from 0 to 5,
// or down from 20 to 10. Once it is at its limit, 70 or 0, the skip level moves by 4 instead: 5 to
// 1, or 1 to 5. From 22 a step of 4 would give 26, and the result is held at 24.
TEST(PlayerTables, FastPlayAdaptation) {
    struct Case {
        int empty, delivered, extraWait;
        double skip, speed;
        int wantWait;
        double wantSkip;
    } cases[] = {
        {30, 0, 0, 1.0, 4, 5, 1.0},     // decoding outruns the stream: wait longer
        {40, 0, 70, 5.0, 4, 70, 1.0},   // ... and at the most wait, skip less
        {2, 25, 0, 1.0, 8, 0, 5.0},     // the stream outruns decoding: skip more
        {10, 20, 20, 1.0, 4, 10, 1.0},  // ... but first wait less
        {0, 70, 0, 22, 16, 0, 24.0},    // a full window at 22 with no empty reads
        {30, 0, 0, 1.0, 2, 0, 1.0},     // none below speed 4
        {10, 10, 0, 1.0, 4, 0, 1.0},    // not a full window yet
    };
    for (const Case &c : cases) {
        orvel::player::FastPlay fp;
        fp.emptyReads = c.empty;
        fp.delivered = c.delivered;
        fp.extraWait = c.extraWait;
        fp.skipLevel = c.skip;
        orvel::player::adaptFastPlay(fp, c.speed);
        EXPECT_EQ(c.wantWait, fp.extraWait) << c.empty << "/" << c.delivered;
        EXPECT_EQ(c.wantSkip, fp.skipLevel) << c.empty << "/" << c.delivered;
    }
}

TEST_F(PlayerTest, SetPlaySpeed) {
    nqd::media::setDevice(kDevice, 0x03070000, 1, 1);
    {
        SCOPED_TRACE("live: refused with the warning");
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        // The gate is declared after the player and so is destroyed first. That lets the video
        // thread go before the player's destructor calls stopPlay, which might otherwise wait for
        // a thread still held in its pull.
        ptest::FirstPullGate hold;
        ASSERT_TRUE(p.startPlay());
        EXPECT_FALSE(p.setPlaySpeed(2));
        // The text must match the player's log message, which says that the speed of this stream
        // cannot be set.
        EXPECT_GE(log_.count("该播放流无法设置倍速"), 1u);
    }
    // This empties the journal but does not call nqd::clearDevices as ResetDouble does, because
    // the device set up above is still needed.
    nqd::reset();
    RecordingPlayer p(kDevice, win::PlayStreamRecord);
    ptest::FirstPullGate hold;  // the video thread stays in its first pull: no time-out ends the stream meanwhile
    EXPECT_FALSE(p.setPlaySpeed(2)) << "no stream";
    ASSERT_TRUE(p.startPlay(kTime));
    const std::string id = std::to_string(PlayId(p));
    // Asking for the speed already in force succeeds without a call to the SDK, as the empty
    // journal shows on the next line.
    EXPECT_TRUE(p.setPlaySpeed(1.0)) << "the current speed";
    EXPECT_TRUE(nqd::calls("Nq_SetStreamPlayScale").empty());
    ASSERT_TRUE(p.setPlaySpeed(2));
    // Speed 0 is taken as normal speed: the SDK receives 1.000000.
    EXPECT_TRUE(p.setPlaySpeed(0));
    std::vector<nqd::Entry> c = nqd::calls("Nq_SetStreamPlayScale");
    ASSERT_EQ(2u, c.size());
    EXPECT_EQ(std::vector<std::string>({id, "1", "2.000000"}), c[0].args);
    EXPECT_EQ(std::vector<std::string>({id, "1", "1.000000"}), c[1].args);
    // When the SDK refuses, the player must keep the speed it had, here the 1.0 left by the call
    // with 0, and not the 4 asked for.
    nqd::scriptResult("Nq_SetStreamPlayScale", -1);
    EXPECT_FALSE(p.setPlaySpeed(4));
    EXPECT_EQ(1.0, p.getPrivate()->speed());
}

// The MD5s of a recording offered by time stamp / speed, and of its key frames.
TEST_F(PlayerTest, Speeds) {
    nqd::media::setDevice(kDevice, 0x03070000, 1, 1);
    const std::string file = H264(50);
    const std::vector<std::string> all = rtest::FrameMd5s(file);
    const std::vector<std::string> keys = rtest::FrameMd5s(file, "-skip_frame nokey");
    ASSERT_EQ(50u, all.size());
    // The key frames are counted a second way, with ffprobe, so that a wrong reference list from
    // the decoder option is noticed before the player is judged by it.
    const int keyCount = std::atoi(
        rtest::Output("ffprobe -v error -show_frames -select_streams v " + file + " | grep -c key_frame=1").c_str());
    ASSERT_EQ(keys.size(), static_cast<size_t>(keyCount));
    // Three kinds of result are expected: every picture up to speed 2, a thinned sequence at 4 and
    // 8, and key frames alone at 16.
    for (double speed : {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0}) {
        SCOPED_TRACE("speed " + std::to_string(speed));
        // The reset empties the journal, so entry [0] of the scale calls below belongs to the
        // speed of this pass.
        ptest::ResetDouble();
        nqd::media::setDevice(kDevice, 0x03070000, 1, 1);
        ptest::Source(0, file, 160, 96);
        nqd::media::setPaced(true);
        RecordingPlayer p(kDevice, win::PlayStreamRecord, true);
        p.getPrivate()->render()->setAudioOff(true);
        {
            // Play starts at normal speed, so the reads are held until the speed is set; otherwise
            // the first pictures would be handled under the wrong one.
            ptest::FirstPullGate gate;
            ASSERT_TRUE(p.startPlay(kTime));
            ASSERT_TRUE(p.setPlaySpeed(speed) || speed == 1.0);
            gate.release();
            // Where the pictures are known (every one, or the key frames) wait for all of them: the end of the
            // stream (status 7) can be seen while the last pictures are still on their way under load. Otherwise
            // wait for the end, then for the pictures to settle.
            const size_t exact = speed > 8 ? keys.size() : speed <= 2 ? all.size() : 0;
            ASSERT_TRUE(ptest::WaitUntil([&] {
                return nqd::media::pullCount() > 0 && p.getPrivate()->render()->playId() != 0 &&
                       (exact ? p.pictures() == exact : p.sawStatus(7));
            }));
            if (!exact) {
                size_t seen = p.pictures();
                // Each new picture restarts the count, so the loop ends after about 300 ms of real
                // time without one.
                for (int quiet = 0; quiet < 300; ++quiet) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    if (p.pictures() != seen) {
                        seen = p.pictures();
                        quiet = 0;
                    }
                }
            }
        }
        p.stopPlay();
        std::vector<std::string> got = p.md5s();
        if (speed > 8) {
            EXPECT_EQ(keys, got);
        } else if (speed <= 2) {
            EXPECT_EQ(all, got);
            if (speed != 1.0) {
                ASSERT_FALSE(nqd::calls("Nq_SetStreamPlayScale").empty());
                // std::to_string writes six decimals, the form the journal uses: 0.25 becomes
                // 0.250000 in both.
                EXPECT_EQ(std::to_string(speed), nqd::calls("Nq_SetStreamPlayScale")[0].args[2]);
            }
        } else {
            // A subsequence of the decoded pictures, in order, with every key frame.
            size_t at = 0;
            // Both lists are walked once. If got holds decoded pictures 0 and 3, at goes from 0 to
            // 1, skips to 3 and ends at 4. Moving past each match means a picture delivered twice
            // or too early finds no partner and at runs off the end.
            for (const std::string &m : got) {
                while (at < all.size() && all[at] != m) {
                    ++at;
                }
                ASSERT_LT(at, all.size()) << "a picture out of order or not decoded";
                ++at;
            }
            // Thinning may leave out other pictures but no key frame, since the pictures after it
            // are decoded from it.
            for (const std::string &k : keys) {
                EXPECT_NE(got.end(), std::find(got.begin(), got.end(), k));
            }
        }
    }
}

TEST_F(PlayerTest, PauseAndResume) {
    ptest::Source(0, H264(300), 160, 96);
    ptest::ThrottlePulls throttle;
    // There are enough sound blocks, like the 300 frames above, that neither source runs dry:
    // counters that stand still must then be due to the pause.
    nqd::audio::setFrames(std::vector<std::string>(200, std::string(320, '\x55')), 40);
    stru_NQ_AUDIO_PARAM a{2, 8000, 1, 16};
    nqd::media::setAudioDescription(a);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    ASSERT_TRUE(p.startPlay());
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.getPlayStatus() == win::PlayStatusPlaying && p.blocks() > 0; }));
    ASSERT_TRUE(p.pausePlay());
    EXPECT_EQ(std::vector<std::string>({std::to_string(PlayId(p)), "3"}), nqd::calls("NQ_PausePlay")[0].args);
    EXPECT_EQ(3, p.statuses().back());
    // Status 3 is reported by pausePlay itself on the caller's thread, not later by a play thread.
    EXPECT_EQ(std::this_thread::get_id(), p.statusThreads().back());
    // The counts are taken right after pausePlay returns and must already be final: a pull still
    // under way then would change them and fail the test.
    const int pulls = nqd::media::pullCount();
    const int audioPulls = nqd::audio::pulls();
    const size_t pictures = p.pictures();
    const size_t blocks = p.blocks();
    // The jump of the test clock makes waits that depend on it fall due, and the real sleep then
    // gives the threads time to pull if the pause did not hold them.
    Quil_TestClockAdvance(5000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(pulls, nqd::media::pullCount());
    EXPECT_EQ(audioPulls, nqd::audio::pulls());
    EXPECT_EQ(pictures, p.pictures());
    EXPECT_EQ(blocks, p.blocks());
    EXPECT_FALSE(p.pausePlay()) << "already paused";
    ASSERT_TRUE(p.resumePlay());
    EXPECT_EQ(2, p.statuses().back());
    EXPECT_EQ(1u, nqd::calls("NQ_ResumePlay").size());
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() > pictures; }));
    EXPECT_FALSE(p.resumePlay()) << "not paused";

    // Paused again, stopping resumes first.
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.getPlayStatus() == win::PlayStatusPlaying; }));
    ASSERT_TRUE(p.pausePlay());
    p.stopPlay();
    std::vector<std::string> f = ptest::Functions({"NQ_ResumePlay", "NQ_StopStream"});
    // The first resume is the call made above; the second comes from stopPlay, which must resume
    // the paused stream before stopping it.
    EXPECT_EQ(std::vector<std::string>({"NQ_ResumePlay", "NQ_ResumePlay", "NQ_StopStream"}), f);
    EXPECT_EQ(5, p.statuses().back());
}

TEST_F(PlayerTest, PauseIsRefusedWhileWaiting) {
    // Two frames run out quickly, and the empty reads that follow bring the player to the waiting
    // state.
    ptest::Source(0, H264(2), 160, 96);
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    p.getPrivate()->render()->setAudioOff(true);
    ASSERT_TRUE(p.startPlay());
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.getPlayStatus() == win::PlayStatusWaiting; }));
    EXPECT_FALSE(p.pausePlay());
    EXPECT_TRUE(nqd::calls("NQ_PausePlay").empty());
}

TEST_F(PlayerTest, ASeekWhilePausedRunsOnResume) {
    // A zone other than UTC makes the time text in the SDK call show whether local time was used.
    ptest::SetTimeZone("Asia/Shanghai");
    ptest::Source(0, H264(300), 160, 96);
    ptest::ThrottlePulls throttle;
    RecordingPlayer p(kDevice, win::PlayStreamRecord);
    p.getPrivate()->render()->setAudioOff(true);
    EXPECT_FALSE(p.seekPlay(kTime)) << "idle";
    ASSERT_TRUE(p.startPlay(kTime));
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.getPlayStatus() == win::PlayStatusPlaying; }));
    // Time 0 is refused before the running stream is touched, so the count of openings stays at
    // one.
    EXPECT_FALSE(p.seekPlay(0));
    EXPECT_EQ(1u, nqd::calls("NQ_CreatRecordStream").size());
    ASSERT_TRUE(p.pausePlay());
    // False here does not mean that the seek is lost: its target is kept, and resumePlay carries
    // it out.
    EXPECT_FALSE(p.seekPlay(kTime + 3600));
    EXPECT_EQ(1u, nqd::calls("NQ_CreatRecordStream").size());
    ASSERT_TRUE(p.resumePlay());
    std::vector<std::string> f = ptest::Functions({"NQ_ResumePlay", "NQ_StopStream", "NQ_CreatRecordStream"});
    // The SDK stream is resumed before it is stopped, and the new one is opened last, at the kept
    // target.
    EXPECT_EQ(std::vector<std::string>(
                  {"NQ_CreatRecordStream", "NQ_ResumePlay", "NQ_StopStream", "NQ_CreatRecordStream"}),
              f);
    // 11:05:07 UTC is 19:05:07 in Shanghai.
    EXPECT_EQ("\"2026-06-17 19:05:07\"", nqd::calls("NQ_CreatRecordStream")[1].args[2]);
    EXPECT_EQ(9, p.statuses().back());
    // The next opening is scripted to return play id 0, a failure. The stream now playing was
    // opened before this line and is not affected.
    nqd::media::scriptPlayId("NQ_CreatRecordStream", 0);
    ASSERT_TRUE(ptest::WaitUntil([&] { return p.getPlayStatus() == win::PlayStatusPlaying; }));
    ASSERT_TRUE(p.pausePlay());
    EXPECT_FALSE(p.seekPlay(kTime + 7200));
    // The resume itself would succeed, but it hands back the result of the pending seek, which
    // fails to open.
    EXPECT_FALSE(p.resumePlay()) << "the seek's own result";
}

// Stream stamps count from midnight, so the player adds the start of the local day to get absolute
// times. Two zones show that the day is the local one and not that of UTC.
TEST_F(PlayerTest, ATimedStartCarriesTheLocalDayBase) {
    for (const char *tz : {"UTC", "Asia/Shanghai"}) {
        SCOPED_TRACE(tz);
        ptest::ResetDouble();
        ptest::SetTimeZone(tz);
        ptest::Source(0, H264(3), 160, 96, 36000000);  // stamps from 10:00
        RecordingPlayer p(kDevice, win::PlayStreamCloud);
        p.getPrivate()->render()->setAudioOff(true);
        ASSERT_TRUE(p.startPlay(kTime));
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() == 3; }));
        p.stopPlay();
        std::tm local{};
        const time_t t = kTime;
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof(text), "%F %T", &local);
        EXPECT_EQ("\"" + std::string(text) + "\"", nqd::calls("NQ_CreatCloudStream")[0].args[2]);
        // In UTC this gives 1781654400. In Shanghai the local time is 18:05:07, so 65107 s are
        // taken off and midnight is 1781625600.
        const long midnight = kTime - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
        EXPECT_EQ(midnight, p.getPrivate()->dayBase());
        EXPECT_EQ(midnight + 36000, p.stamps()[0]);
        // The third stamp is 36000080 ms, and whole seconds leave 36000, the same as the first.
        EXPECT_EQ(midnight + 36000, p.stamps()[2]);  // 80 ms later
    }
    RecordingPlayer p(kDevice, win::PlayStreamCloud);
    // A start time beyond 32 bits is refused before any stream is opened; the one call counted
    // below is from the last pass of the loop.
    EXPECT_FALSE(p.startPlay(static_cast<long>(INT32_MAX) + 1));
    EXPECT_EQ(1u, nqd::calls("NQ_CreatCloudStream").size());
}

TEST_F(PlayerTest, Cameras) {
    nqd::media::setDevice(kDevice, 0, 3, 1);
    const std::string file = H264(20);
    for (int idx : {0, 1, 2}) {
        ptest::Source(idx, file, 160, 96);
    }
    // Each row gives the id asked for, the id then reported and the cameras that must deliver. An
    // unknown id falls back to camera 0, and -1 is reported as 65535, meaning all.
    struct Case {
        const char *name;
        int select;
        int selected;
        std::vector<int> cameras;
    } cases[] = {
        {"camera 1", 1, 1, {1}},
        {"no camera 5", 5, 0, {0}},
        {"all by -1", -1, 65535, {0, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int idx : {0, 1, 2}) {
            // The sources are set again for each case, because the case before has read them to
            // the end.
            ptest::Source(idx, file, 160, 96);
        }
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        p.getPrivate()->render()->setAudioOff(true);
        p.setPlayCameraId(c.select);
        EXPECT_EQ(c.selected, p.getPlayCameraId());
        ASSERT_TRUE(p.startPlay());
        // Each camera has 20 frames, so for three cameras the total of 60 is reached when all of
        // them have delivered everything.
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() >= 20 * c.cameras.size(); }));
        p.stopPlay();
        std::vector<int> got = p.cameras();
        // Sorting and removing repeats leaves the set of cameras seen, so a picture from a camera
        // not selected fails the comparison.
        std::sort(got.begin(), got.end());
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(c.cameras, got);
    }
    {
        SCOPED_TRACE("openCamera adds one and keeps the selection");
        // Key frames at 0, 25, 50: a camera opened late decodes from the next one.
        const std::string longer = H264(75);
        for (int idx : {0, 1, 2}) {
            ptest::Source(idx, longer, 160, 96);
        }
        ptest::ThrottlePulls throttle;
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        p.getPrivate()->render()->setAudioOff(true);
        p.setPlayCameraId(1);
        ASSERT_TRUE(p.startPlay());
        ASSERT_TRUE(ptest::WaitUntil([&] { return p.pictures() >= 2; }));
        p.openCamera(2);
        EXPECT_EQ(1, p.getPlayCameraId());
        // Camera 2 starts at a key frame and not at once, so its first picture is awaited rather
        // than a number of pictures.
        ASSERT_TRUE(ptest::WaitUntil([&] {
            std::vector<int> c = p.cameras();
            return std::find(c.begin(), c.end(), 2) != c.end();
        }));
        p.playCameraAll();
        EXPECT_EQ(65535, p.getPlayCameraId());
        ASSERT_TRUE(ptest::WaitUntil([&] {
            std::vector<int> c = p.cameras();
            return std::find(c.begin(), c.end(), 0) != c.end();
        }));
    }
    // This device was never set up in the double, so ids that are valid on kDevice, 1 and 2, fall
    // back to 0 as well.
    RecordingPlayer unknown("DEV_UNKNOWN", win::PlayStreamLive);
    for (int id : {1, 2, 7}) {
        unknown.setPlayCameraId(id);
        EXPECT_EQ(0, unknown.getPlayCameraId());
    }
}

TEST_F(PlayerTest, RecordTalkAndFileTimes) {
    ptest::Source(0, H264(3), 160, 96);
    RecordingPlayer p("/tmp/x.mp4", win::PlayStreamLocalFile);
    ptest::FirstWaitGate hold;  // no time-out ends the stream while the test looks at it
    EXPECT_FALSE(p.startRecord("/tmp/a.mp4")) << "no stream";
    EXPECT_EQ(0, p.getFileTimeDuration());
    // The gate lets this thread pass because it made the gate; the player's own threads stay in
    // their first wait.
    ASSERT_TRUE(p.startPlay());
    nqd::audio::setFileTimes(1000, 61000);
    // The length is the end less the start, 61000 - 1000; with both at 0 it is 0.
    EXPECT_EQ(60000, p.getFileTimeDuration());
    nqd::audio::setFileTimes(0, 0);
    EXPECT_EQ(0, p.getFileTimeDuration());
    ASSERT_TRUE(p.startRecord("/tmp/a.mp4"));
    EXPECT_TRUE(p.isRecording());
    // Starting again with the same path while recording counts as success but makes no second SDK
    // call. A second startTalk, below, is refused instead.
    EXPECT_TRUE(p.startRecord("/tmp/a.mp4"));
    EXPECT_EQ(1u, nqd::calls("NQ_RecordLiveStream").size());
    ASSERT_TRUE(p.stopRecord());
    EXPECT_FALSE(p.isRecording());
    EXPECT_FALSE(p.stopTalk());
    ASSERT_TRUE(p.startTalk());
    EXPECT_TRUE(p.isTalking());
    EXPECT_FALSE(p.startTalk());
    EXPECT_TRUE(p.stopTalk());
    EXPECT_FALSE(p.isTalking());
    EXPECT_FALSE(p.stopTalk());

    RecordingPlayer live(kDevice, win::PlayStreamLive);
    // The stream is opened through the render and not by startPlay, which is enough for a play id
    // to exist.
    ASSERT_TRUE(live.getPrivate()->render()->startRealTimeStream());
    nqd::audio::setFileTimes(1000, 61000);
    // The double offers the same file times as before, yet a live stream reports no length; an
    // open stream alone is not enough.
    EXPECT_EQ(0, live.getFileTimeDuration());
}

}  // namespace
