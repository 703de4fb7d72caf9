// Decoding speed of kesta's video decoder front end beside the ffmpeg program on the same files, in one run:
// ffmpeg-made 1080p and 720p H.264 and 1080p HEVC, split into access units beforehand so that only decoding is
// timed. Reported per decoded frame as CPU time of this process and of "ffmpeg -threads 1 -i file -f null -".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_av_util.h"
#include "kesta.h"

namespace {

using benchav::Bytes;

struct Stream {
    std::string path;
    unsigned type;
    std::vector<Bytes> units;
};

std::string g_dir;

Stream Make(const std::string &name, const std::string &size, const std::string &codec, unsigned type) {
    Stream s;
    s.path = g_dir + "/" + name;
    s.type = type;
    std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v 250 " +
                      codec + " '" + s.path + "'";
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "cannot make %s\n", name.c_str());
        std::exit(1);
    }
    s.units = benchav::Split(benchav::Read(s.path), type == 3 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    return s;
}

void Decode(benchmark::State &state, const Stream *s) {
    double ffmpeg_cpu = benchav::Child("ffmpeg -nostdin -v error -threads 1 -i '" + s->path + "' -f null -").first;
    double ours_cpu = 0;
    long frames = 0;
    for (auto _ : state) {
        ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(s->type);
        double before = benchav::SelfCpu();
        for (const Bytes &u : s->units) {
            unsigned char *planes[3];
            int lines[3];
            if (Kesta_Ffmpeg_Video_DecodeFrame(dec, u.data(), static_cast<unsigned>(u.size()), planes, lines,
                                               nullptr, nullptr, nullptr) > 0) {
                ++frames;
                benchmark::DoNotOptimize(planes[0][0]);
            }
        }
        ours_cpu += benchav::SelfCpu() - before;
        Kesta_Ffmpeg_Video_DecoderFree(dec);
    }
    double ours_ms = frames > 0 ? ours_cpu * 1000 / static_cast<double>(frames) : 0;
    double theirs_ms = ffmpeg_cpu * 1000 / static_cast<double>(s->units.size());
    state.counters["kesta_cpu_ms_per_frame"] = ours_ms;
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs_ms;
    state.counters["cpu_ratio"] = theirs_ms > 0 ? ours_ms / theirs_ms : 0;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

int main(int argc, char **argv) {
    char pattern[] = "/tmp/bench-media-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_dir = pattern;
    // Decoder messages go to standard output; keep the report readable.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        return 1;
    }
    static Stream h264_1080 = Make("1080p.h264", "1920x1080", "-c:v libx264 -bf 0 -g 25 -f h264", 1);
    static Stream h264_720 = Make("720p.h264", "1280x720", "-c:v libx264 -bf 0 -g 25 -f h264", 1);
    static Stream hevc_1080 =
        Make("1080p.hevc", "1920x1080", "-c:v libx265 -x265-params keyint=25:open-gop=0:log-level=error -f hevc", 3);
    benchmark::RegisterBenchmark("Decode/h264_1080p", Decode, &h264_1080)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decode/h264_720p", Decode, &h264_720)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Decode/hevc_1080p", Decode, &hevc_1080)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
