// The PS scan (NQ_GetCloudVideoDesPs: length, picture size, codec) of a 10-minute 1080p25 H.264 standard program
// stream at 4 Mbit/s, beside "ffprobe -count_packets" on the same file in the same run; the file comes from the PS
// generator of the tests, fed by ffmpeg. Goal: the scan at least as fast as ffprobe.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench_av_util.h"
#include "media/file/md_ps_reader.h"
#include "nimbal.h"
#include "quil.h"

namespace {

std::string g_dir;

void ScanOf10MinPs(benchmark::State &state) {
    const std::string es = g_dir + "/v.h264", ps = g_dir + "/v.ps";
    benchav::Child(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=600 -c:v libx264 "
        "-preset ultrafast -profile:v baseline -bf 0 -g 50 -b:v 4M -f h264 '" +
        es + "'");
    benchav::Child(std::string("python3 '") + BENCH_PS_GEN + "' standard --video '" + es + "' -o '" + ps +
                   "' --record '" + g_dir + "/v.json'");
    std::remove(es.c_str());
    auto theirs = benchav::Child(
        "ffprobe -v error -count_packets -show_entries stream=nb_read_packets "
        "-show_entries format=duration -of csv=p=0 '" +
        ps + "' > /dev/null");
    double wall = 0, cpu = 0;
    uint32_t secs = 0, w = 0, h = 0, enc = 0;
    for (auto _ : state) {
        double c0 = benchav::SelfCpu();
        auto t0 = std::chrono::steady_clock::now();
        NQ_GetCloudVideoDesPs(ps.c_str(), &secs, &w, &h, &enc);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += benchav::SelfCpu() - c0;
    }
    if (secs < 599 || w != 1920 || h != 1080 || enc != 2) state.SkipWithError("the scan misread the file");
    double n = static_cast<double>(state.iterations());
    state.counters["scan_ms"] = wall * 1000 / n;
    state.counters["scan_cpu_ms"] = cpu * 1000 / n;
    state.counters["ffprobe_ms"] = theirs.second * 1000;
    state.counters["ffprobe_cpu_ms"] = theirs.first * 1000;
}

}  // namespace

int main(int argc, char **argv) {
    char pattern[] = "/tmp/bench-ps-scan-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    g_dir = pattern;
    Quil_SysSetDMode(8); /* no log lines inside the timing */
    benchmark::RegisterBenchmark("PsScan/10min_1080p25_h264", ScanOf10MinPs)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
