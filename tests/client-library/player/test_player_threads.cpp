// The player across threads: start-to-stop cycles with every operation while the double reports statuses and offers
// frames, destruction while playing, pausing against the thread's own end, and camera selection while the video
// thread makes and frees its decoders. Raced under TSan; ASan reads the same runs for use after free.
#include <dirent.h>

#include "player_test_util.h"

namespace {

using ptest::RecordingPlayer;

const char kDevice[] = "DEV0000032";
// Ten in the morning UTC: midnight plus 36000 seconds.
const long kTime = 1781654400 + 36000;

// Linux lists one entry per thread of the process in this folder, besides "." and "..". Returns -1
// if it can't be opened.
int ThreadCount() {
    int n = 0;
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return -1;
    }
    while (dirent *e = readdir(dir)) {
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    closedir(dir);
    return n;
}

class PlayerThreads : public ::testing::Test {
protected:
    void SetUp() override {
        ptest::ResetDouble();
        ptest::SetTimeZone("UTC");
        nqd::media::setDevice(kDevice, 0x03070000, 3, 2);
        file_ = rtest::MakeH264("threads160.h264", "160x96", 60);
        for (int idx : {0, 1, 2}) {
            ptest::Source(idx, file_, 160, 96);
        }
        stru_NQ_AUDIO_PARAM a{2, 8000, 1, 16};
        nqd::media::setAudioDescription(a);
    }
    // Appends to the sources instead of replacing them, so it can be called before every cycle
    // without resetting the double.
    void Refill() {
        for (int idx : {0, 1, 2}) {
            nqd::media::appendSource(idx, file_);
        }
        nqd::audio::appendFrames(std::vector<std::string>(20, std::string(320, '\x33')));
    }

    std::string file_;
    rtest::TestWaits waits_;
    rtest::LogCapture log_;
};

TEST_F(PlayerThreads, CyclesOfEveryOperation) {
    // Atomic because the hook runs on whichever thread pulls.
    std::atomic<int> pulls{0};
    nqd::media::setPullHook([&](uint32_t playId) {
        const int n = ++pulls;
        // Tested first, so a pull divisible by both 97 and 389 reports status 20 and not 10.
        if (n % 97 == 0) {
            nqd::media::fireStatusHere(static_cast<int>(playId), 20, 0);
        } else if (n % 389 == 0) {
            nqd::media::fireStatusHere(static_cast<int>(playId), 10, 0);
        }
    });
    int before = 0;
    for (int i = 0; i < 200; ++i) {
        if (i == 1) {
            before = ThreadCount();  // after the library's own threads of first use
        }
        const bool live = i % 2 == 0;
        RecordingPlayer p(kDevice, live ? win::PlayStreamLive : win::PlayStreamRecord);
        Refill();
        // Runs from -1 to 2, so one cycle in four starts with a negative camera id.
        p.setPlayCameraId(i % 4 - 1);
        ASSERT_TRUE(live ? p.startPlay() : p.startPlay(kTime + i));
        p.pausePlay();
        p.setPlayCameraId(i % 3);
        p.resumePlay();
        if (live) {
            p.switchStream();
        } else {
            p.seekPlay(kTime + i + 10);
            p.setPlaySpeed(i % 3 == 0 ? 16 : 2);
        }
        p.openCamera(65535);
        p.setMute(i % 5 == 0);
        // Every seventh cycle is stopped while paused, so stopPlay also has to end a thread that
        // is waiting.
        if (i % 7 == 0) {
            p.pausePlay();
        }
        p.closeCamera(1);
        p.stopPlay();
        EXPECT_EQ(win::PlayStatusIdle, p.getPlayStatus());
    }
    // Taken out before the counter it captures by reference goes out of scope.
    nqd::media::setPullHook(nullptr);
    // Each player is destroyed at the end of its cycle, so an equal count means that no cycle
    // after the first left a thread behind.
    EXPECT_EQ(before, ThreadCount());
}

// A derived class stops first in its destructor: nothing reaches it once stopPlay has returned.
class StoppingPlayer : public WPlayer {
public:
    StoppingPlayer(std::atomic<int> *late) : WPlayer(kDevice, win::PlayStreamLive), late_(late) {}
    ~StoppingPlayer() override {
        // Must come before this class's members are gone: by the time the base destructor runs,
        // the overrides and the atomics they use no longer exist.
        stopPlay();
        stopped_ = true;
    }
    void onVideoFrame(int, std::shared_ptr<WVideoFrame> &, nq_st_human_region &) override { count(); }
    void onAudioFrame(win::AudioFrame) override { count(); }
    void playStateChange(win::PlayStatus) override { count(); }

private:
    void count() {
        if (stopped_) {
            ++*late_;
        }
    }
    // Points to a counter owned by the test, which can still be read after the player is deleted.
    std::atomic<int> *late_;
    std::atomic<bool> stopped_{false};
};

TEST_F(PlayerThreads, DestroyedWhilePlaying) {
    std::atomic<int> late{0};
    for (int i = 0; i < 30; ++i) {
        Refill();
        auto *p = new StoppingPlayer(&late);
        ASSERT_TRUE(p->startPlay());
        // Even passes delete a player that has had time to reach playing; odd ones delete it right
        // after the start, perhaps before its first frame.
        if (i % 2 == 0) {
            ptest::WaitUntil([&] { return p->getPlayStatus() == win::PlayStatusPlaying; });
        }
        WPlayer *base = p;
        delete base;  // through the base: the destructor is virtual
    }
    EXPECT_EQ(0, late.load());
}

TEST_F(PlayerThreads, PauseRacesTheThreadsOwnEnd) {
    for (int i = 0; i < 20; ++i) {
        ptest::ResetDouble();
        nqd::media::setDevice(kDevice, 0, 1, 1);
        // Three pictures only, so the stream soon runs dry and the end comes while the loop below
        // is pausing.
        ptest::Source(0, rtest::MakeH264("short.h264", "160x96", 3), 160, 96);
        RecordingPlayer p(kDevice, win::PlayStreamLive);
        ASSERT_TRUE(p.startPlay());
        // The stream stalls and times out on its own while this thread pauses and resumes.
        while (!p.sawStatus(10)) {
            // Resumes only a pause that was accepted; once the thread's own end wins the race, the
            // loop just goes on until status 10 is seen.
            if (p.pausePlay()) {
                p.resumePlay();
            }
            std::this_thread::yield();
        }
        p.stopPlay();
    }
}

TEST_F(PlayerThreads, CameraSelectionWhileDecodersComeAndGo) {
    std::atomic<bool> done{false};
    RecordingPlayer p(kDevice, win::PlayStreamLive);
    std::thread selector([&] {
        int n = 0;
        while (!done) {
            // n is already raised when a case runs, so the first always selects camera 1, while
            // the second goes through 0, 1 and 2 over successive rounds.
            switch (n++ % 4) {
                case 0: p.setPlayCameraId(n % 4); break;
                case 1: p.openCamera(n % 3); break;
                case 2: p.closeCamera(65535); break;
                default: p.playCameraAll(); break;
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 40; ++i) {
        Refill();
        ASSERT_TRUE(p.startPlay());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        p.stopPlay();
    }
    done = true;
    // Joined before the player goes out of scope, since the selector uses it by reference.
    selector.join();
}

}  // namespace
