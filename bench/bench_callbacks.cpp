// liborvel's request machinery: callback maps, time-outs, posted failures and the log. Run pinned to one core:
//   taskset -c 0 build/bench/bench_callbacks
// Goals: register and answer >= 1,000,000/s on one core and >= 200,000/s in total with four answering threads; 1,000
// timed requests answered at once <= 1 ms each with the thread count back within 100 ms; 10,000 time-outs armed in
// <= 2 s, each -1001 within 2 s of its deadline; 200 refused requests each answered -102 in 20..120 ms; writeLog to
// a monitor <= 2 us a line. TenThousandTimeOutsBarePthreads is the kernel's floor for the time-out pattern.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "orvel_test_util.h"
#include "WLibraryInfo.h"
#include "orvel_thread.h"

namespace {

using Clock = std::chrono::steady_clock;

// Times a shared registry that maps request ids to answer callbacks: plain answers, answers with a
// time-out armed, time-outs left to fire, posted failures, and log lines handed to a monitor. The
// request scenarios draw their ids from this one atomic counter, so that runs following each
// other, or running on several threads, do not collide in the shared map. Callbacks record into
// locals of the scenario and count themselves done, and the scenario reads those results after
// waiting on the count.
std::atomic<int> g_ids{1 << 20};

void RegisterAndAnswer(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<int>();
    WCallback<int> answer;
    int64_t got = 0;
    for (auto _ : state) {
        // Relaxed order is enough, because only the uniqueness of the id matters and no other data
        // is published through the counter.
        int id = g_ids.fetch_add(1, std::memory_order_relaxed);
        // Adding 1 makes an answer whose code is 0 still change the sum, which is kept alive after
        // the loop so that the callback's work cannot be dropped.
        map.addCallback(id, {[&got](WCallback<int> r) { got += r.code + 1; }});
        map.invoke(id, answer, true);
    }
    benchmark::DoNotOptimize(got);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RegisterAndAnswer);
// Measured in wall time, so the rate is what the four threads achieve together while contending
// for the same map.
BENCHMARK(RegisterAndAnswer)->Threads(4)->UseRealTime();

void TimedRequestsAnsweredAtOnce(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<int>();
    const int n = 1000;
    // Taken before anything is armed, as the level the thread count has to fall back to.
    int before = orvtest::ThreadCount();
    for (auto _ : state) {
        std::vector<int> ids(n);
        std::atomic<int> answered{0};
        auto begin = Clock::now();
        for (int i = 0; i < n; ++i) {
            ids[i] = g_ids.fetch_add(1);
            // The 5000 ms time-out is meant to be armed but not reached, since the answers follow
            // as soon as the last request is registered.
            map.addCallback(ids[i], {5000, nullptr, [&answered](WCallback<int>) { ++answered; }});
        }
        for (int id : ids) {
            map.invoke(id, WCallback<int>{}, true);
        }
        // Covers arming and answering together: 500 ms for the 1000 requests would give 0.5 ms
        // each.
        double each_ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count() / n;
        auto settle = Clock::now();
        // Gives up after 2 s, so threads that stay show as a figure near 2000 ms instead of a
        // hang.
        while (orvtest::ThreadCount() > before && Clock::now() - settle < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        state.counters["ms_each_arm_to_answer"] = each_ms;
        state.counters["ms_until_threads_back"] =
            std::chrono::duration<double, std::milli>(Clock::now() - settle).count();
        state.counters["answered"] = answered.load();
    }
}
// The counters are assigned, not accumulated, so a single iteration is run and its figures are the
// ones reported.
BENCHMARK(TimedRequestsAnsweredAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond);

void TenThousandTimeOuts(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<int>();
    const int n = 10000;
    const auto timeout = std::chrono::milliseconds(200);
    for (auto _ : state) {
        std::vector<Clock::time_point> deadline(n);
        std::vector<std::atomic<int64_t>> late_us(n);
        std::atomic<int> done{0};
        std::atomic<int> peak{orvtest::ThreadCount()};
        // Reserves a block of n ids in one step: from 1048576 it would take 1048576 to 1058575 and
        // leave 1058576 for the next caller.
        int base = g_ids.fetch_add(n);
        auto begin = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Noted before the request is registered, so the cost of arming counts as lateness and
            // the callback finds its entry already written.
            deadline[i] = Clock::now() + timeout;
            // The index is captured by value because the loop variable moves on long before the
            // callback runs.
            map.addCallback(base + i, {static_cast<int>(timeout.count()), nullptr,
                                       [&, i](WCallback<int> r) {
                                           late_us[i] = std::chrono::duration_cast<std::chrono::microseconds>(
                                                            Clock::now() - deadline[i])
                                                            .count();
                                           // Counted only after the lateness is stored, so once
                                           // the count reaches n every entry is filled in.
                                           ++done;
                                       }});
            // Sampling each 100th request keeps thread counting out of most of the arming time,
            // though a short peak between samples can be missed. Only this thread updates the
            // peak, so a separate load and store suffice.
            if (i % 100 == 0) {
                int now = orvtest::ThreadCount();
                if (now > peak.load()) {
                    peak.store(now);
                }
            }
        }
        double arm_s = std::chrono::duration<double>(Clock::now() - begin).count();
        while (done.load() < n && Clock::now() - begin < std::chrono::seconds(30)) {
            int now = orvtest::ThreadCount();
            if (now > peak.load()) {
                peak.store(now);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Starts at 0, so a firing before its deadline, which gives a negative lateness, does not
        // show here.
        int64_t worst = 0;
        for (auto &l : late_us) {
            worst = std::max<int64_t>(worst, l.load());
        }
        state.counters["arm_s"] = arm_s;
        state.counters["delivered"] = done.load();
        state.counters["worst_ms_after_deadline"] = worst / 1000.0;
        state.counters["peak_threads"] = peak.load();
        // Address space set aside, not memory touched: at 64 KiB a stack, 160 threads would make
        // 10 MiB.
        state.counters["reserved_stack_MiB"] = peak.load() * (orvel::kThreadStackBytes / 1024.0 / 1024.0);
    }
}
BENCHMARK(TenThousandTimeOuts)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same pattern with nothing of the library: a 64 KiB thread per time-out that waits out 200 ms and then starts
// a detached 64 KiB thread for the firing. Where this baseline is as slow as the library, the cost is the kernel's
// (thread creation and stack unmapping in a virtual machine), not the time-out list's.
struct BareTimeout {
    std::atomic<int> *done;
    Clock::time_point deadline;
    std::atomic<int64_t> *late_us;
};

// Stores the lateness before raising the count, the order the waiting benchmark relies on.
void *BareFiring(void *raw) {
    auto *t = static_cast<BareTimeout *>(raw);
    t->late_us->store(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t->deadline).count());
    t->done->fetch_add(1);
    return nullptr;
}

// Sleeps until an absolute deadline, so a thread that starts late does not add its delay to the
// 200 ms. If the firing thread cannot be created it fires on its own thread, and the count still
// rises.
void *BareTimer(void *raw) {
    auto *t = static_cast<BareTimeout *>(raw);
    std::this_thread::sleep_until(t->deadline);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 64 * 1024);
    pthread_t firing;
    if (pthread_create(&firing, &attr, BareFiring, t) == 0) {
        pthread_detach(firing);
    } else {
        BareFiring(t);
    }
    pthread_attr_destroy(&attr);
    return nullptr;
}

void TenThousandTimeOutsBarePthreads(benchmark::State &state) {
    const int n = 10000;
    for (auto _ : state) {
        std::vector<BareTimeout> timeouts(n);
        std::vector<std::atomic<int64_t>> late_us(n);
        std::atomic<int> done{0};
        auto begin = Clock::now();
        for (int i = 0; i < n; ++i) {
            // Filled in completely before the thread that reads it is created, with the deadline
            // taken first so that creation time counts as lateness.
            timeouts[i] = {&done, Clock::now() + std::chrono::milliseconds(200), &late_us[i]};
            pthread_attr_t attr;
            pthread_attr_init(&attr);
            pthread_attr_setstacksize(&attr, 64 * 1024);
            pthread_t timer;
            if (pthread_create(&timer, &attr, BareTimer, &timeouts[i]) == 0) {
                // Named before it is detached, while the handle is certain to be valid even if the
                // thread has ended.
                pthread_setname_np(timer, "WTimer");
                pthread_detach(timer);
            } else {
                // Counts a timer that could not be created as done, so the wait below can still
                // reach n.
                done.fetch_add(1);
            }
            pthread_attr_destroy(&attr);
        }
        double arm_s = std::chrono::duration<double>(Clock::now() - begin).count();
        while (done.load() < n && Clock::now() - begin < std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        int64_t worst = 0;
        for (auto &l : late_us) {
            worst = std::max<int64_t>(worst, l.load());
        }
        state.counters["arm_s"] = arm_s;
        state.counters["delivered"] = done.load();
        state.counters["worst_ms_after_deadline"] = worst / 1000.0;
    }
}
BENCHMARK(TenThousandTimeOutsBarePthreads)->Iterations(1)->Unit(benchmark::kMillisecond);

void RefusedRequests(benchmark::State &state) {
    auto *centre = WCallbackCenter::instance();
    const int n = 200;
    for (auto _ : state) {
        std::vector<std::atomic<int64_t>> after_us(n);
        std::atomic<int> done{0};
        int base = g_ids.fetch_add(n);
        std::vector<Clock::time_point> posted(n);
        for (int i = 0; i < n; ++i) {
            // The callback is registered before its failure is posted, so the failure finds a
            // request to answer.
            centre->addCallback<int>(base + i, {[&, i](WCallback<int>) {
                                         after_us[i] = std::chrono::duration_cast<std::chrono::microseconds>(
                                                           Clock::now() - posted[i])
                                                           .count();
                                         ++done;
                                     }});
            // Set before posting, because the callback reads it, possibly on another thread.
            posted[i] = Clock::now();
            centre->postFailure(base + i, -1);
        }
        // The entries are complete only when all n callbacks have run, so this wait has no time
        // limit.
        while (done.load() < n) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Opposite extremes, so the first sample replaces both: answers after 25000 and 90000
        // microseconds report 25 and 90 ms.
        int64_t lo = INT64_MAX, hi = 0;
        for (auto &a : after_us) {
            lo = std::min<int64_t>(lo, a.load());
            hi = std::max<int64_t>(hi, a.load());
        }
        state.counters["earliest_ms"] = lo / 1000.0;
        state.counters["latest_ms"] = hi / 1000.0;
    }
}
BENCHMARK(RefusedRequests)->Iterations(1)->Unit(benchmark::kMillisecond);

void WriteLogToMonitor(benchmark::State &state) {
    size_t bytes = 0;
    // The monitor only adds up line lengths, so the time measured is nearly all the log's own.
    WLibraryInfo::instance()->setLogMonitor([&bytes](int, const std::string &line) { bytes += line.size(); });
    for (auto _ : state) {
        WLibraryInfo::instance()->writeLog(1, 42, "bench", "a line of the library's log");
    }
    // The monitor holds a reference to a local, so it must be removed before this function returns
    // or a later log line would write to a dead variable.
    WLibraryInfo::instance()->setLogMonitor(nullptr);
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(WriteLogToMonitor);

}  // namespace

BENCHMARK_MAIN();
