// Memory-card list conversion through md_mng's steps beside ffmpeg copying the same frames into MP4, on one card
// file the card generator writes once (default: 10 minutes of 1080p25 H.264 at 4 Mbit/s with A-law; BENCH_CARD_SECONDS
// shortens it), as a record data file (argument 0) and as an MPEG-PS file (1). Counter x_realtime: seconds of media
// converted per second of wall time; the goal is 150 or more, and at least ffmpeg's. The conversion of the card's
// day gives the longest md_mng pass (max_pass_ms) beside the same rate. Playback of the record data file at 4x counts
// the video frames a player pulls per second of md_mng's 10-ms passes (frames_per_s; goal 95 or more, the pass's one
// video frame caps it at 100), on the test clock so that the count does not depend on the machine's load, with the
// CPU time of a pass beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "media/file/md_card_store.h"
#include "media/md_cache.h"
#include "media/md_list_req.h"
#include "media/md_play_task.h"
#include "nimbal.h"

namespace {

int Seconds() {
    const char *pc = std::getenv("BENCH_CARD_SECONDS");
    return pc != nullptr && std::atoi(pc) > 0 ? std::atoi(pc) : 600;
}

const char *Ext(bool bPs) { return bPs ? "ps" : "data"; }

// The card, made once: "<dir>/card/0/2026-12-01/1.data" (or 1.ps) and the frames as the generator wrote them.
const std::string &CardDir(bool bPs = false) {
    static std::string s[2];
    std::string &d = s[bPs ? 1 : 0];
    if (!d.empty()) return d;
    d = std::string(BENCH_BUILD_DIR) + "/bench-card-" + (bPs ? "ps-" : "") + std::to_string(Seconds());
    const std::string cmd = "test -f " + d + "/card/0/2026-12-01/1." + Ext(bPs) + " || TZ=UTC python3 " +
                            BENCH_SOURCE_DIR + "/tests/tools/cardgen/card_gen.py --out " + d + "/card --ref " + d +
                            "/ref --src " + BENCH_BUILD_DIR + "/cardgen-src --files 1 --seconds " +
                            std::to_string(Seconds()) + " --size 1920x1080 --bitrate 4M" + (bPs ? " --ps 1" : "");
    if (std::system(cmd.c_str()) != 0) d.clear();
    return d;
}

struct Node {
    char acFileName[256];
    stru_QUIL_LIST_NODE struNode;
};

int g_iFiles = 0;
void OnFile(uint32_t, const char *, int) { ++g_iFiles; }

void BM_CardListConversion(benchmark::State &state) {
    const bool bPs = state.range(0) != 0;
    const std::string &dir = CardDir(bPs);
    if (dir.empty()) {
        state.SkipWithError("card generator failed");
        return;
    }
    Md_CardStoreInit();
    NQ_SetDownFileCbFunc(OnFile);
    Node n = {};
    std::snprintf(n.acFileName, sizeof(n.acFileName), "%s/card/0/2026-12-01/1.%s", dir.c_str(), Ext(bPs));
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
BENCHMARK(BM_CardListConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

bool g_bDayEnd = false;
void OnDayProgress(uint32_t, uint32_t uiDone, uint32_t uiTotal) { g_bDayEnd = uiDone >= uiTotal; }

void BM_CardDayConversionPass(benchmark::State &state) {
    const std::string &dir = CardDir();
    if (dir.empty()) {
        state.SkipWithError("card generator failed");
        return;
    }
    setenv("TZ", "UTC", 1);
    Md_CardStoreInit();
    Md_ListReqInit();
    NQ_SetTfCardPath((dir + "/card").c_str());
    NQ_SetDownMediaProgressCallBackFun(OnDayProgress);
    const std::string out = dir + "/out-day";
    std::system(("mkdir -p " + out).c_str());
    double dWall = 0, dMaxPass = 0;
    for (auto _ : state) {
        g_bDayEnd = false;
        NQ_FormatTfcardMediaToMp4Ex(2, 0, "2026-12-01", out.c_str());
        while (!g_bDayEnd) {
            const auto t0 = std::chrono::steady_clock::now();
            Md_ProcFormatStatus();
            const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            dWall += d;
            if (d > dMaxPass) dMaxPass = d;
        }
        std::system(("rm -f " + out + "/*.mp4").c_str());
    }
    state.counters["x_realtime"] = Seconds() * static_cast<double>(state.iterations()) / dWall;
    state.counters["max_pass_ms"] = dMaxPass * 1000;
    NQ_SetDownMediaProgressCallBackFun(nullptr);
    Md_FormatDestroy();
    Md_ListReqDestroy();
    Md_CardStoreDestroy();
}
BENCHMARK(BM_CardDayConversionPass)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CardPlaybackAtFourTimes(benchmark::State &state) {
    const std::string &dir = CardDir();
    if (dir.empty()) {
        state.SkipWithError("card generator failed");
        return;
    }
    constexpr int kPasses = 3000;  // 30 s of passes at 4x: two minutes of the card
    Quil_TestClockSetTick(1000000);
    Quil_TestClockSet(1800000000000LL);
    Md_PlayCacheInit();
    Md_PlayTaskInit();
    Md_CardStoreInit();
    Md_ListReqInit();
    const std::string file = dir + "/card/0/2026-12-01/1.data";
    double dFrames = 0, dPasses = 0, dCpu = 0;
    for (auto _ : state) {
        const uint32_t id = NQ_CreateRecordFileStream(file.c_str());
        if (id == 0) {
            state.SkipWithError("the card file did not open");
            break;
        }
        bool bScaled = false;
        int iFrames = 0;
        const std::clock_t c0 = std::clock();
        for (int i = 0; i < kPasses + 50; ++i) {
            Quil_TestClockAdvance(10);
            Md_MngTask_LoopOnce();
            // The first passes open the file; the scale is set once it plays, as a player does.
            if (!bScaled && i == 49) bScaled = Nq_SetStreamPlayScale(id, 4, 4.0) == 0;
            for (;;) {
                uint8_t *d = nullptr;
                uint32_t uiLen = 0, uiType = 0, uiPlay = 0, uiSrc = 0;
                if (NQ_GetVideoFrame(id, &d, &uiLen, &uiType, &uiPlay, nullptr, 0, &uiSrc) != 0 || uiLen == 0) break;
                if (i >= 50) ++iFrames;
            }
            for (;;) {
                uint8_t *d = nullptr;
                uint32_t uiLen = 0;
                if (NQ_GetAudioFrame(id, &d, &uiLen, nullptr, nullptr, nullptr) != 0 || uiLen == 0) break;
            }
        }
        dCpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        if (!bScaled) state.SkipWithError("the scale was refused");
        dFrames += iFrames;
        dPasses += kPasses;
        NQ_StopStream(id);
        for (int i = 0; i < 30; ++i) {
            Quil_TestClockAdvance(10);
            Md_MngTask_LoopOnce();
        }
    }
    state.counters["frames_per_s"] = dFrames / (dPasses * 0.010);
    state.counters["cpu_us_per_pass"] = dPasses > 0 ? dCpu * 1e6 / (dPasses + 50 * state.iterations()) : 0;
    Md_PlayTaskDestroy();
    Md_CardStoreDestroy();
    Md_ListReqDestroy();
    Md_PlayCacheDestroy();
    Quil_TestClockReset();
}
BENCHMARK(BM_CardPlaybackAtFourTimes)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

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
