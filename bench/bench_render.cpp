// A camera decoder of liborvel beside the ffmpeg program on one 1080p H.264 file, in one run: frames pulled from the
// SDK double's in-memory source through a media render, decoded and copied into the camera's frame, against
// "ffmpeg -threads 1 -i file -f null -", both as CPU time per frame. Also counts the heap allocations (operator new
// and malloc, FFmpeg's own included) made per picture once the frame exists.
#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "WGPUDecoder.h"
#include "WMediaRenderPrivate.h"
#include "WVideoDecoder.h"
#include "bench_av_util.h"
#include "nimbal_double.h"
#include "nimbal_double_media.h"
#include "orvel_log.h"
#include "quil_display.h"

namespace {

std::atomic<long> g_allocs{0};
std::atomic<long> g_news{0};  // of them by operator new: the C++ side (liborvel, the double), not FFmpeg's C code
std::atomic<bool> g_counting{false};

void Count() {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_allocs.fetch_add(1, std::memory_order_relaxed);
    }
}

std::string g_file;
long g_units = 0;

void Quiet(const char *) {}

void DecodeInto(benchmark::State &state) {
    double ffmpeg_cpu = benchav::Child("ffmpeg -nostdin -v error -threads 1 -i '" + g_file + "' -f null -").first;
    double ours_cpu = 0;
    long pictures = 0;
    long counted = 0;
    long allocs = 0;
    long news = 0;
    for (auto _ : state) {
        nqd::media::reset();
        nqd::media::setDevice("BENCH", 0, 1, 1);
        nqd::media::setSource(0, g_file, nqd::FrameSource::Codec::H264, 25);
        stru_NQ_VIDEO_PARAM desc{};
        desc.uiEncType = 2;
        desc.uiWidth = 1920;
        nqd::media::setDescription(0, desc);
        WMediaRenderPrivate render("BENCH", win::PlayStreamLive);
        render.startRealTimeStream();
        WVideoDecoder decoder(0);
        int pending = 0;
        long got = 0;
        double before = benchav::SelfCpu();
        for (long i = 0; i < g_units; ++i) {
            // Once this decoder's frame holds a picture, count what each later one allocates.
            bool count = got > 0;
            long start = g_allocs.load();
            long startNew = g_news.load();
            g_counting = count;
            int rc = decoder.parseVideoStream(&render, &pending, false);
            g_counting = false;
            if (rc == 0) {
                ++got;
                ++pictures;
                if (count) {
                    allocs += g_allocs.load() - start;
                    news += g_news.load() - startNew;
                    ++counted;
                }
            }
        }
        ours_cpu += benchav::SelfCpu() - before;
        render.stopStream();
    }
    double ours_ms = pictures > 0 ? ours_cpu * 1000 / static_cast<double>(pictures) : 0;
    double theirs_ms = ffmpeg_cpu * 1000 / static_cast<double>(g_units);
    state.counters["orvel_cpu_ms_per_frame"] = ours_ms;
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs_ms;
    // At least 0.9 is the aim: our frame rate as a share of ffmpeg's.
    state.counters["rate_vs_ffmpeg"] = ours_ms > 0 ? theirs_ms / ours_ms : 0;
    state.counters["allocs_per_picture"] = counted > 0 ? static_cast<double>(allocs) / static_cast<double>(counted) : 0;
    state.counters["new_per_picture"] = counted > 0 ? static_cast<double>(news) / static_cast<double>(counted) : 0;
    state.counters["pictures"] = static_cast<double>(pictures);
}

}  // namespace

void *operator new(size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) {
        g_news.fetch_add(1, std::memory_order_relaxed);
    }
    void *p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }

extern "C" {
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void *__libc_memalign(size_t, size_t);
void *malloc(size_t size) {
    Count();
    return __libc_malloc(size);
}
void *calloc(size_t n, size_t size) {
    Count();
    return __libc_calloc(n, size);
}
void *realloc(void *p, size_t size) {
    Count();
    return __libc_realloc(p, size);
}
int posix_memalign(void **out, size_t alignment, size_t size) {
    Count();
    *out = __libc_memalign(alignment, size);
    return *out != nullptr ? 0 : 12;
}
}

int main(int argc, char **argv) {
    char pattern[] = "/tmp/bench-render-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    std::string dir = pattern;
    g_file = dir + "/1080p.h264";
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 250 "
                      "-c:v libx264 -bf 0 -g 25 -f h264 '" + g_file + "'";
    if (std::system(cmd.c_str()) != 0) {
        return 1;
    }
    g_units = static_cast<long>(benchav::Split(benchav::Read(g_file), AV_CODEC_ID_H264).size());
    orvel::setLogSink(&Quiet);
    Quil_TestSetPciPaths((dir + "/no-adapters").c_str(), "");
    WGPUDecoder::instance()->closeHwDecode();
    // Decoder messages go to standard output; keep the report readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    benchmark::RegisterBenchmark("ParseVideoStream/h264_1080p", DecodeInto)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
