// Many requests race their answers, time-outs, posted failures and owner removals; every function runs exactly
// once (at most once when its owner went first), and nothing is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "orvel_test_util.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads the request count from the environment: "500" gives 500, an unset variable gives 10000,
// and text that does not begin with a number gives 0, with which the test registers nothing.
int Requests() {
    const char *env = std::getenv("ORV_EXACTLY_ONCE_REQUESTS");
    return env != nullptr ? std::atoi(env) : 10000;
}

// The answers the "SDK" threads deliver, in arrival order.
class AnswerQueue {
public:
    // Called by the caller threads and also from inside a result function on an SDK thread. That
    // works because pop() has released mutex_ before the delivery starts; holding it across
    // invoke() would deadlock here.
    void push(int id, bool record) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back({id, record});
        cv_.notify_one();
    }
    // Blocks until there is an item or the queue is closed. It returns false only when the queue
    // is both closed and empty, so answers queued before close() are still handed out and the
    // threads end after the last one.
    bool pop(std::pair<int, bool> &out) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [&] { return !items_.empty() || closed_; });
        if (items_.empty()) {
            return false;
        }
        out = items_.front();
        items_.pop_front();
        return true;
    }
    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::pair<int, bool>> items_;
    bool closed_ = false;
};

// The caller threads register requests and decide how each one ends; the answers go through the
// queue to four delivering threads. calls counts the runs per index, expected the runs that must
// happen, and ownerFirst marks requests whose owner was removed. The test waits for the runs to
// reach expected, drains the queue, then checks the counts and that no entry, time-out or extra
// thread remains.
TEST(ExactlyOnce, RequestsRacingAnswersTimeOutsFailuresAndOwnerRemovals) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    auto &general = centre->map<int>();
    auto &records = centre->map<WDeviceStatueCallback>();
    const int total = Requests();
    const int base = 1 << 24;
    // Requests registered from inside a result function take ids after the first total.
    const int capacity = total * 2;
    std::vector<std::atomic<int>> calls(capacity);
    std::vector<std::atomic<bool>> ownerFirst(capacity);
    std::atomic<int> nextInner{total};
    std::atomic<int> expected{0};
    std::atomic<int> armed{0};
    std::atomic<int64_t> lastDeadline{0};
    AnswerQueue answers;

    const int startThreads = orvtest::ThreadCount();

    auto counter = [&](int index, bool timed) {
        return [&, index, timed](int code) {
            calls[index].fetch_add(1);
            if (timed) {
                armed.fetch_sub(1);
            }
            (void)code;
        };
    };

    std::vector<std::thread> sdk;
    for (int i = 0; i < 4; ++i) {
        sdk.emplace_back([&] {
            std::pair<int, bool> item;
            while (answers.pop(item)) {
                if (item.second) {
                    WDeviceStatueCallback data;
                    data.status = 1;
                    records.invoke(base + item.first, WCallback<WDeviceStatueCallback>{0, "", data}, true);
                } else {
                    general.invoke(base + item.first, WCallback<int>{0, "", 0}, true);
                }
            }
        });
    }

    std::atomic<int> next{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 8; ++t) {
        callers.emplace_back([&, t] {
            std::mt19937 rnd(1234 + t);
            std::vector<std::unique_ptr<WCallbackObject>> owners;
            for (int index = next.fetch_add(1); index < total; index = next.fetch_add(1)) {
                // The 16 values choose the ending: 0 lets the time-out fire, 1 lets an answer race
                // it, 2 removes the owner, 3 with a record registers an inner request, 4 posts a
                // failure, and 5 to 15 just get an answer. With 200 or more time-outs armed, 0 and
                // 1 are also just answered. The check and the later increment are separate steps,
                // so eight threads can go slightly past 200.
                int kind = rnd() % 16;
                bool record = (rnd() % 2) == 0;
                bool timed = kind < 2 && armed.load() < 200;
                int timeout = timed ? 1 + static_cast<int>(rnd() % 5) : -1;
                WCallbackObject *owner = nullptr;
                if (kind == 2) {
                    owners.emplace_back(new WCallbackObject());
                    owner = owners.back().get();
                }
                int id = base + index;
                auto done = counter(index, timed);
                bool inner = kind == 3;
                if (timed) {
                    // Counted before the registration, since the time-out may run on another
                    // thread before addCallback returns and would otherwise lower armed first.
                    armed.fetch_add(1);
                    auto deadline = (Clock::now() + std::chrono::milliseconds(timeout)).time_since_epoch().count();
                    // Raises lastDeadline to the highest value from all the threads. A failed
                    // exchange reloads seen, so the loop stops once this deadline is stored or a
                    // later one is already there.
                    int64_t seen = lastDeadline.load();
                    while (seen < deadline && !lastDeadline.compare_exchange_weak(seen, deadline)) {
                    }
                }
                if (record) {
                    centre->addCallback<WDeviceStatueCallback>(
                        id, {timeout, owner, [&, done, inner](WCallback<WDeviceStatueCallback> r) {
                                 if (inner) {
                                     // A new request of the same type from inside the result function.
                                     int more = nextInner.fetch_add(1);
                                     if (more < capacity) {
                                         // Counting the inner request and queuing its answer come
                                         // before done(), so once the outer run is visible in
                                         // calls, the inner one is already expected and its answer
                                         // is in the queue.
                                         expected.fetch_add(1);
                                         auto count = counter(more, false);
                                         records.addCallback(base + more, {[count](WCallback<WDeviceStatueCallback> a) {
                                                                 count(a.code);
                                                             }});
                                         answers.push(more, true);
                                     }
                                 }
                                 done(r.code);
                             }});
                } else {
                    centre->addCallback<int>(id, {timeout, owner, [done](WCallback<int> r) { done(r.code); }});
                }
                if (owner != nullptr) {
                    // Set before the answer is queued and the owner is destroyed, so the run is
                    // already marked as optional when the two race. Nothing is added to expected,
                    // because zero runs is a valid result here.
                    ownerFirst[index] = true;
                    answers.push(index, record);
                    owners.back().reset();
                } else if (kind == 4) {
                    centre->postFailure(id, -1);
                    expected.fetch_add(1);
                } else if (timed) {
                    expected.fetch_add(1);
                    if (kind == 1) {
                        answers.push(index, record);  // races the time-out
                    }
                } else {
                    expected.fetch_add(1);
                    answers.push(index, record);
                }
            }
        });
    }
    for (auto &t : callers) {
        t.join();
    }

    // Counts requests that ran at least once, not the number of runs, so a function run twice
    // cannot make up for one that never ran.
    auto settled = [&] {
        int once = 0;
        for (int i = 0; i < capacity; ++i) {
            if (!ownerFirst[i] && calls[i].load() > 0) {
                ++once;
            }
        }
        return once;
    };
    auto until = Clock::now() + 60s;
    while (settled() < expected.load() && Clock::now() < until) {
        std::this_thread::sleep_for(5ms);
    }
    answers.close();
    for (auto &t : sdk) {
        t.join();
    }
    std::this_thread::sleep_for(30ms);  // posted failures of removed owners still on their way

    for (int i = 0; i < capacity; ++i) {
        if (ownerFirst[i]) {
            ASSERT_LE(calls[i].load(), 1) << "request " << i << " of a removed owner";
        } else if (i < total || i < nextInner.load()) {
            ASSERT_EQ(calls[i].load(), 1) << "request " << i;
        }
    }
    EXPECT_EQ(general.size(), 0u);
    EXPECT_EQ(records.size(), 0u);
    EXPECT_EQ(general.timeouts().size(), 0u);
    EXPECT_EQ(records.timeouts().size(), 0u);

    Clock::time_point last{Clock::duration(lastDeadline.load())};
    std::this_thread::sleep_until(last + 100ms);
    auto settleUntil = Clock::now() + 2s;  // sanitizer trees end threads more slowly
    while (orvtest::ThreadCount() > startThreads && Clock::now() < settleUntil) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(orvtest::ThreadCount(), startThreads);
}

// An owner whose result functions touch its members removes its registrations first in its own destructor: that
// waits for a delivery running on another thread, so no delivery reaches the half-destroyed object.
class GuardedOwner : public WCallbackObject {
public:
    GuardedOwner() {
        WCallbackCenter::instance()->addCallback<WDeviceStatueCallback>(
            WMONITOR_DEVICE_STATUS, {this, [this](WCallback<WDeviceStatueCallback> r) { seen_ += r.data.status; }});
    }
    ~GuardedOwner() {
        removeCallback();
        // This write comes after the removal has returned, so a delivery still adding to seen_
        // would show up as a race on the member.
        seen_ = -1;
    }

private:
    long seen_ = 0;
};

TEST(ExactlyOnce, AnOwnerThatRemovesItsCallbacksFirstIsSafeWhileDeliveriesRun) {
    auto &map = WCallbackCenter::instance()->map<WDeviceStatueCallback>();
    std::atomic<bool> stop{false};
    std::vector<std::thread> sdk;
    for (int i = 0; i < 4; ++i) {
        sdk.emplace_back([&] {
            WDeviceStatueCallback data;
            data.status = 1;
            while (!stop.load()) {
                // With false the registration stays in the map, so one owner can be hit by
                // deliveries from four threads right up to its removal.
                map.invoke(WMONITOR_DEVICE_STATUS, data, false);
            }
        });
    }
    for (int round = 0; round < 200; ++round) {
        auto *owner = new GuardedOwner();
        std::this_thread::sleep_for(100us);
        delete owner;
    }
    stop.store(true);
    for (auto &t : sdk) {
        t.join();
    }
    EXPECT_FALSE(map.contains(WMONITOR_DEVICE_STATUS));
}

}  // namespace
