/*
 * Checks timers against the real clock: time-outs kept by id in a WTimeoutList, and a single
 * repeating WTimer. The list tests collect firings in a Fired, whose handler runs on a library
 * thread while the test thread blocks in waitFor. The WTimer tests cover a callback that throws
 * and how long stop() blocks. Lower time bounds are strict, while upper bounds leave room for a
 * loaded machine.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "WLibraryInfo.h"
#include "WTimeoutList.h"
#include "WTimer.h"
#include "orvel_test_util.h"

namespace {

using namespace std::chrono_literals;
using orvtest::Clock;

// Shared between the firing thread and the test thread. The three vectors grow together under the
// mutex, so one index describes one firing in all of them.
struct Fired {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<int, Clock::time_point>> ids;
    std::vector<std::string> threads;
    std::vector<std::thread::id> threadIds;

    // The handler captures this, so the Fired must outlive every firing of the list it is given
    // to.
    std::function<void(int)> handler() {
        return [this](int id) {
            std::lock_guard<std::mutex> lock(mutex);
            ids.push_back({id, Clock::now()});
            threads.push_back(orvtest::ThreadName());
            threadIds.push_back(std::this_thread::get_id());
            cv.notify_all();
        };
    }
    // Returns false if fewer than n firings arrive within the limit. The predicate counts stored
    // firings, so one that came before the call is not missed.
    bool waitFor(size_t n, std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return ids.size() >= n; });
    }
};

TEST(TimeoutList, AOneMillisecondTimeOutFiresOnItsOwnCallbackThread) {
    Fired &fired = orvtest::Lasting<Fired>();
    WTimeoutList &list = orvtest::Lasting<WTimeoutList>();
    list.setHandler(fired.handler());
    auto armed = Clock::now();
    list.add(1, 1);
    ASSERT_TRUE(fired.waitFor(1));
    EXPECT_GE(fired.ids[0].second - armed, 1ms);
    EXPECT_EQ(fired.threads[0], "WTimerCb") << "neither the caller's thread nor the timer's";
    EXPECT_NE(fired.threadIds[0], std::this_thread::get_id());
    // Read as soon as the handler has signalled, perhaps before it returns, so the timer must be
    // removed before the handler is called.
    EXPECT_FALSE(list.armed(1)) << "the expiry removes its timer";
}

TEST(TimeoutList, ArmingTwiceKeepsTheFirstTimerAndUnknownRemovesChangeNothing) {
    Fired &fired = orvtest::Lasting<Fired>();
    WTimeoutList &list = orvtest::Lasting<WTimeoutList>();
    list.setHandler(fired.handler());
    auto armed = Clock::now();
    list.add(1, 30);
    // If this call replaced the first timer, id 1 would not fire within the two seconds allowed
    // below; if it added a second one, the size would be 3.
    list.add(1, 60000);
    list.add(2, 60000);
    list.remove(99);
    EXPECT_EQ(list.size(), 2u);
    ASSERT_TRUE(fired.waitFor(1, 2000ms));
    EXPECT_EQ(fired.ids[0].first, 1);
    EXPECT_GE(fired.ids[0].second - armed, 30ms);
    EXPECT_TRUE(list.armed(2));
    // Leaves time for a wrong second firing of id 1 to show up.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fired.ids.size(), 1u);
}

TEST(Timer, AThrowingCallbackIsLoggedAndTheTimerGoesOn) {
    struct Line {
        int level;
        std::string text;
    };
    // Static, so the monitor lambda can use them without a capture and they outlive any library
    // thread that still logs.
    static std::mutex mutex;
    static std::vector<Line> lines;
    WLibraryInfo::instance()->setLogMonitor([](int level, const std::string &text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back({level, text});
    });
    // Declared outside the timer's scope, because the callback holds a reference to it.
    std::atomic<int> firings{0};
    {
        WTimer timer;
        timer.setCallback([&firings] {
            ++firings;
            throw std::runtime_error("boom");
        });
        timer.start(1);
        auto until = Clock::now() + 3s;
        // The second firing is the proof: it can only come if the first exception did not end the
        // timer.
        while (firings.load() < 2 && Clock::now() < until) {
            std::this_thread::sleep_for(1ms);
        }
    }
    // The monitor is not changed while library threads may log: wait for every firing's line first.
    auto logged = Clock::now() + 3s;
    // The lock is released before each sleep so the monitor can add lines. After three seconds the
    // loop gives up and leaves the verdict to the assertions.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (lines.size() >= static_cast<size_t>(firings.load()) || Clock::now() > logged) {
                break;
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    WLibraryInfo::instance()->setLogMonitor(nullptr);
    EXPECT_GE(firings.load(), 2) << "the timer fires again after a throwing callback";
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].level, 1);
    EXPECT_NE(lines[0].text.find("[info] [operator() 97] Timer callback exception: "), std::string::npos)
        << lines[0].text;
}

TEST(Timer, StopEndsAWaitingTimerAtOnceAndAPausingOneAfterThePause) {
    {
        // The quickest of a few: a loaded machine may be slow to schedule the woken thread, a timer that waits out its
        // interval is slow every time.
        auto quickest = Clock::duration::max();
        for (int attempt = 0; attempt < 5; ++attempt) {
            WTimer waiting;
            waiting.setCallback([] {});
            waiting.start(60000);
            // Gives the timer thread time to enter its 60-second wait, so stop() has a wait to
            // interrupt.
            std::this_thread::sleep_for(10ms);
            auto begin = Clock::now();
            waiting.stop();
            quickest = std::min<Clock::duration>(quickest, Clock::now() - begin);
        }
        EXPECT_LT(quickest, 5ms);
    }
    {
        // The callback runs on a thread of its own, started when the pause begins, so a loaded machine may start it
        // late and shorten what the test sees of the pause: the longest of a few attempts shows it.
        auto longest = Clock::duration::zero();
        auto quickestStop = Clock::duration::max();
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::atomic<int64_t> firedAt{0};
            WTimer pausing;
            pausing.setCallback([&firedAt] { firedAt.store(Clock::now().time_since_epoch().count()); });
            pausing.start(1);
            // Zero means not fired yet. The short poll lets stop() be called early in the pause.
            while (firedAt.load() == 0) {
                std::this_thread::sleep_for(100us);
            }
            auto begin = Clock::now();
            pausing.stop();
            auto end = Clock::now();
            Clock::time_point fired{Clock::duration(firedAt.load())};
            // Measured from the callback, not from the call to stop(): a callback that starts 3 ms
            // into the 20 ms pause still sees about 17 ms, above the 15 ms bound.
            longest = std::max<Clock::duration>(longest, end - fired);
            // Measured from the call to stop(), so a late callback cannot lengthen it.
            quickestStop = std::min<Clock::duration>(quickestStop, end - begin);
        }
        EXPECT_GE(longest, 15ms) << "stop waits for the 20 ms pause";
        EXPECT_LT(quickestStop, 40ms) << "and no longer";
    }
}

}  // namespace
