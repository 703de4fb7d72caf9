// Stream receive paths. The play caches: one producer writes 32 KiB frames into a video ring (reserve, copy,
// commit) while two reader threads take every frame in place; beside it a plain copy of the same bytes, so the
// difference is the cache's own cost per frame. The producer waits for room rather than dropping, so each frame
// counted has reached both readers. Allocation happens only for the ring when the writer is made.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "media/md_cache.h"

namespace {

constexpr uint32_t kFrameLen = 32 * 1024;

void BM_PlayCacheTwoReaders(benchmark::State &state) {
    Md_PlayCacheInit();
    auto *w = Md_VideoPlayCreatWriteHandle("BENCH", 1, nullptr);
    stru_MD_PLAY_READ_HANDLE *readers[2] = {Md_VideoPlayCreatReadHandle("BENCH", 1),
                                            Md_VideoPlayCreatReadHandle("BENCH", 1)};
    std::vector<uint8_t> frame(kFrameLen, 0x5A);
    std::atomic<bool> bStop{false};
    std::atomic<uint64_t> aullRead[2] = {{0}, {0}};
    auto read = [&](int i) {
        uint64_t ullSum = 0;
        while (!bStop.load(std::memory_order_relaxed)) {
            uint8_t *p = nullptr;
            uint8_t ucType = 0;
            uint32_t uiTs = 0, uiPending = 0;
            int iLen = Md_VideoPlayReadFrame(readers[i], &p, &ucType, &uiTs, &uiPending);
            if (iLen > 0) {
                ullSum += p[0] + p[iLen - 1];
                aullRead[i].fetch_add(1, std::memory_order_relaxed);
            } else {
                std::this_thread::yield();
            }
        }
        benchmark::DoNotOptimize(ullSum);
    };
    std::thread t0(read, 0), t1(read, 1);
    uint32_t uiTs = 0;
    for (auto _ : state) {
        uint8_t *p = nullptr;
        while ((p = Md_VideoPlayGetFrameBuff(w, kFrameLen)) == nullptr) std::this_thread::yield();
        std::memcpy(p, frame.data(), kFrameLen);
        Md_VideoPlaySetFrameInfo(w, kFrameLen, MD_FRAME_KEY, ++uiTs, MD_NODE_FRAME);
    }
    bStop.store(true);
    t0.join();
    t1.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameLen));
    state.counters["read_by_slowest"] = static_cast<double>(std::min(aullRead[0].load(), aullRead[1].load()));
    Md_VideoPlayDestroyReadHandle(readers[0]);
    Md_VideoPlayDestroyReadHandle(readers[1]);
    Md_VideoPlayDestroyWriteHandle(w);
    Md_PlayCacheDestroy();
}
BENCHMARK(BM_PlayCacheTwoReaders)->Iterations(200000)->UseRealTime();

// The copy alone, into a ring-sized buffer at the same advancing offsets.
void BM_PlainCopy(benchmark::State &state) {
    std::vector<uint8_t> ring(MD_VIDEO_CACHE_CAP), frame(kFrameLen, 0x5A);
    uint32_t uiOff = 0;
    for (auto _ : state) {
        if (uiOff + kFrameLen + 12 > ring.size()) uiOff = 0;
        std::memcpy(ring.data() + uiOff + 12, frame.data(), kFrameLen);
        benchmark::ClobberMemory();
        uiOff += kFrameLen + 12;
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameLen));
}
BENCHMARK(BM_PlainCopy)->Iterations(200000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
