// Helpers of the player tests: a player that records what its outputs receive, waits on real time for what its
// threads do, and the double set up for one device.
#ifndef PLAYER_TEST_UTIL_H
#define PLAYER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../render/render_test_util.h"
#include "WGPUDecoder.h"
#include "WPlayer.h"
#include "WPlayerPrivate.h"
#include "WSdkHandlers.h"
#include "nimbal_double_audio.h"

namespace ptest {

using Codec = nqd::FrameSource::Codec;

// Polls cond every millisecond of real time, up to 60 s.
inline bool WaitUntil(const std::function<bool()> &cond) {
    for (int i = 0; i < 60000; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cond();
}

class RecordingPlayer : public WPlayer {
public:
    RecordingPlayer(const std::string &deviceId, win::PlayStreamType type, bool md5s = false)
        : WPlayer(deviceId, type), md5s_(md5s) {}
    ~RecordingPlayer() override { stopPlay(); }

    void onVideoFrame(int cameraId, std::shared_ptr<WVideoFrame> &frame, nq_st_human_region &) override {
        std::string md5 = md5s_ ? rtest::FrameMd5(*frame) : std::string();
        frame->lock();
        const int stamp = frame->getTimestamp();
        const int64_t ms = frame->getMTimestamp();
        frame->unlock();
        std::lock_guard<std::mutex> lock(mutex_);
        cameras_.push_back(cameraId);
        md5_.push_back(md5);
        stamps_.push_back(stamp);
        mstamps_.push_back(ms);
        if (afterDestruction_ != nullptr && *afterDestruction_) {
            ++lateOutputs_;
        }
    }
    void onAudioFrame(win::AudioFrame frame) override {
        std::lock_guard<std::mutex> lock(mutex_);
        audio_.push_back(frame);
        if (afterDestruction_ != nullptr && *afterDestruction_) {
            ++lateOutputs_;
        }
    }
    void playStateChange(win::PlayStatus status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.push_back(status);
        statusThreads_.push_back(std::this_thread::get_id());
    }
    void streamChange(win::CodeStreamType type) override {
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.push_back(type);
    }

    std::vector<int> statuses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }
    std::vector<std::thread::id> statusThreads() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statusThreads_;
    }
    std::vector<int> streams() {
        std::lock_guard<std::mutex> lock(mutex_);
        return streams_;
    }
    std::vector<int> cameras() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cameras_;
    }
    std::vector<std::string> md5s() {
        std::lock_guard<std::mutex> lock(mutex_);
        return md5_;
    }
    std::vector<int> stamps() {
        std::lock_guard<std::mutex> lock(mutex_);
        return stamps_;
    }
    std::vector<win::AudioFrame> audio() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audio_;
    }
    size_t pictures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cameras_.size();
    }
    size_t blocks() {
        std::lock_guard<std::mutex> lock(mutex_);
        return audio_.size();
    }
    bool sawStatus(int s) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (int x : statuses_) {
            if (x == s) {
                return true;
            }
        }
        return false;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        cameras_.clear();
        md5_.clear();
        stamps_.clear();
        audio_.clear();
    }
    void watchDestruction(std::atomic<bool> *flag) { afterDestruction_ = flag; }
    int lateOutputs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lateOutputs_;
    }

private:
    const bool md5s_;
    std::mutex mutex_;
    std::vector<int> statuses_;
    std::vector<std::thread::id> statusThreads_;
    std::vector<int> streams_;
    std::vector<int> cameras_;
    std::vector<std::string> md5_;
    std::vector<int> stamps_;
    std::vector<int64_t> mstamps_;
    std::vector<win::AudioFrame> audio_;
    std::atomic<bool> *afterDestruction_ = nullptr;
    int lateOutputs_ = 0;
};

// The double reset, statuses reaching the renders, software decoding, and TZ as given.
inline void ResetDouble() {
    nqd::reset();
    nqd::media::reset();
    nqd::clearDevices();
    nqd::media::setStatusFunction(&orvel::handlers::OnPlayStatus);
    Quil_TestSetPciPaths((rtest::TempDir() + "/no-adapters").c_str(), "");
    WGPUDecoder::instance()->closeHwDecode();
}

inline void SetTimeZone(const char *tz) {
    setenv("TZ", tz, 1);
    tzset();
}

// Camera idx of the double plays file (H.264, 25 fps) with a description of that size.
inline void Source(int idx, const std::string &file, int width, int height, unsigned startMs = 0) {
    ASSERT_TRUE(nqd::media::setSource(idx, file, Codec::H264, 25, startMs));
    nqd::media::setDescription(idx, rtest::Describe(2, width, height));
}

// Holds the first video pull until release(): a test sets up what must hold before the thread reads.
class FirstPullGate {
public:
    FirstPullGate() : state_(std::make_shared<State>()) {
        // The hook keeps the state: a pull still inside it may outlive the gate.
        std::shared_ptr<State> state = state_;
        nqd::media::setPullHook([state](uint32_t) {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->cv.wait(lock, [&] { return state->open; });
        });
    }
    ~FirstPullGate() {
        release();
        nqd::media::setPullHook(nullptr);
    }
    void release() {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open = true;
        state_->cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

// Holds the player's own threads in their first wait until release(), outside the render's lock (a pull hook
// would hold them inside it, where a record or talk call of the test would wait for them forever). The thread
// that made the gate passes, since starting play waits too. Needs rtest::TestWaits, whose sleeper it hands on to.
class FirstWaitGate {
public:
    FirstWaitGate() {
        State &s = S();
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.open = false;
            s.owner = std::this_thread::get_id();
        }
        orvel::setMediaSleeper(&FirstWaitGate::Sleep);
    }
    ~FirstWaitGate() {
        release();
        orvel::setMediaSleeper(&rtest::TestWaits::Sleep);
    }
    void release() {
        State &s = S();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.open = true;
        s.cv.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = true;
        std::thread::id owner;
    };
    static State &S() {
        static State *s = new State();  // a player thread may still wait here while statics are destroyed
        return *s;
    }
    static void Sleep(unsigned ms) {
        State &s = S();
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            if (std::this_thread::get_id() != s.owner) {
                s.cv.wait(lock, [&] { return s.open; });
            }
        }
        rtest::TestWaits::Sleep(ms);
    }
};

// Every video pull takes at least a millisecond of real time, so a source lasts while a test looks at the player
// (the test clock itself runs as fast as the threads wait).
class ThrottlePulls {
public:
    ThrottlePulls() {
        nqd::media::setPullHook([](uint32_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); });
    }
    ~ThrottlePulls() { nqd::media::setPullHook(nullptr); }
};

inline std::vector<std::string> Functions(const std::vector<std::string> &wanted) {
    std::vector<std::string> out;
    for (const nqd::Entry &e : nqd::journal()) {
        for (const std::string &w : wanted) {
            if (e.function == w) {
                out.push_back(e.function);
            }
        }
    }
    return out;
}

}  // namespace ptest

#endif
