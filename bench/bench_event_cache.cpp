// The cache measure of a 20,000-file tree (as DP_TASK answers NQ_GetLocalCacheSize) beside `du -sb` on the same tree
// (counter du_ms), and a burst of 500 pushes to the event queue handled with none lost (counter lost). Run by hand:
// build/bench/bench_event_cache.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "event/disk_space.h"
#include "event/event_seam.h"
#include "event/event_store.h"
#include "event/event_task.h"

namespace {

std::atomic<uint32_t> g_uiSizeKiB{0};

struct Tree {
    std::string dir;
    Tree() {
        char tmpl[] = "/tmp/event-cache-bench-XXXXXX";
        dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
        // 20 devices x 10 past days x 100 files of 1 KiB, in the record and event folders.
        const std::string one(1024, 'x');
        for (int d = 0; d < 20; ++d) {
            for (int day = 1; day <= 10; ++day) {
                char ac[64];
                std::snprintf(ac, sizeof(ac), "%s/DEV%02d/2024-04-%02d", d % 2 ? "record" : "event", d, day);
                const std::string folder = dir + "/" + ac;
                std::filesystem::create_directories(folder);
                for (int f = 0; f < 100; ++f) std::ofstream(folder + "/f" + std::to_string(f)) << one;
            }
        }
        Event_Init(dir.c_str());
        DiskSpace_Init(dir.c_str());
        NQ_SetGetLocalCacheSizeCbFunc([](uint32_t, uint32_t kb) { g_uiSizeKiB = kb; });
    }
    ~Tree() {
        DiskSpace_Destroy();
        Event_Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Tree &TheTree() {
    static Tree t;
    return t;
}

void BM_CacheMeasure(benchmark::State &state) {
    Tree &t = TheTree();
    for (auto _ : state) {
        DiskSpace_PushGetSizeMsg(1);
        DiskSpace_Drain();
    }
    state.counters["KiB"] = g_uiSizeKiB.load();
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(("du -sb '" + t.dir + "' >/dev/null").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    state.counters["du_ms"] = rc == 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0;
}
BENCHMARK(BM_CacheMeasure)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_QueueBurst(benchmark::State &state) {
    TheTree();
    int iLost = 0;
    for (auto _ : state) {
        int iQueued = 0;
        for (int i = 0; i < 500; ++i) {
            char acDid[16];
            std::snprintf(acDid, sizeof(acDid), "D%03d", i);
            iQueued += Event_PushDevEventsChanged(acDid) == 0 ? 1 : 0;
        }
        iLost += 500 - Event_DrainQueue() + (500 - iQueued);
    }
    state.counters["lost"] = iLost;
}
BENCHMARK(BM_QueueBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
