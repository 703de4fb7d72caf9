// Memory-card list conversion through md_mng's steps beside ffmpeg copying the same frames into MP4, on one card
// file the card generator writes once (default: 10 minutes of 1080p25 H.264 at 4 Mbit/s with A-law; BENCH_CARD_SECONDS
// shortens it). Counter x_realtime: seconds of media converted per second of wall time; the goal is 150 or more,
// and at least ffmpeg's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "media/file/md_card_store.h"
#include "media/md_play_task.h"
#include "nimbal.h"

namespace {

int Seconds() {
    const char *pc = std::getenv("BENCH_CARD_SECONDS");
    return pc != nullptr && std::atoi(pc) > 0 ? std::atoi(pc) : 600;
}

// The card, made once: "<dir>/card/0/2026-12-01/1.data" and the frames as the generator wrote them.
const std::string &CardDir() {
    static std::string s;
    if (!s.empty()) return s;
    s = std::string(BENCH_BUILD_DIR) + "/bench-card-" + std::to_string(Seconds());
    const std::string cmd = "test -f " + s + "/card/0/2026-12-01/1.data || TZ=UTC python3 " + BENCH_SOURCE_DIR +
                            "/tests/tools/cardgen/card_gen.py --out " + s + "/card --ref " + s + "/ref --src " +
                            BENCH_BUILD_DIR + "/cardgen-src --files 1 --seconds " + std::to_string(Seconds()) +
                            " --size 1920x1080 --bitrate 4M";
    if (std::system(cmd.c_str()) != 0) s.clear();
    return s;
}

struct Node {
    char acFileName[256];
    stru_QUIL_LIST_NODE struNode;
};

int g_iFiles = 0;
void OnFile(uint32_t, const char *, int) { ++g_iFiles; }

void BM_CardListConversion(benchmark::State &state) {
    const std::string &dir = CardDir();
    if (dir.empty()) {
        state.SkipWithError("card generator failed");
        return;
    }
    Md_CardStoreInit();
    NQ_SetDownFileCbFunc(OnFile);
    Node n = {};
    std::snprintf(n.acFileName, sizeof(n.acFileName), "%s/card/0/2026-12-01/1.data", dir.c_str());
    const std::string out = dir + "/out";
    std::system(("mkdir -p " + out).c_str());
    double dWall = 0;
    for (auto _ : state) {
        stru_QUIL_LIST l = {};
        Quil_list_NodeInit(&n.struNode, &n);
        Quil_List_NodeAddTail(&l, &n.struNode);
        g_iFiles = 0;
        const auto t0 = std::chrono::steady_clock::now();
        NQ_FormatTfcardMediaListToMp4(1, &l, out.c_str());
        while (g_iFiles == 0) Md_ProcFormatStatus();
        dWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        Quil_list_NodeRmvHead(&l);
        std::system(("rm -f " + out + "/*.mp4").c_str());
    }
    state.counters["x_realtime"] = Seconds() * static_cast<double>(state.iterations()) / dWall;
    NQ_SetDownFileCbFunc(nullptr);
    Md_FormatDestroy();
    Md_CardStoreDestroy();
}
BENCHMARK(BM_CardListConversion)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FfmpegCopyOfTheSameFrames(benchmark::State &state) {
    const std::string &dir = CardDir();
    if (dir.empty()) {
        state.SkipWithError("card generator failed");
        return;
    }
    const std::string cmd =
        "ffmpeg -v error -y -f h264 -i " + dir + "/ref/1.video -c copy -f mp4 " + dir + "/copy.mp4 && rm -f " + dir +
        "/copy.mp4";
    double dWall = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
        dWall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_realtime"] = Seconds() * static_cast<double>(state.iterations()) / dWall;
}
BENCHMARK(BM_FfmpegCopyOfTheSameFrames)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
