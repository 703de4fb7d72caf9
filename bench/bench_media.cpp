// Decoding speed of kesta's video decoder front end beside the ffmpeg program on the same files, in one run:
// ffmpeg-made 1080p and 720p H.264 and 1080p HEVC, split into access units beforehand so that only decoding is
// timed. Reported per decoded frame as CPU time of this process and of "ffmpeg -threads 1 -i file -f null -".
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "kesta.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Stream {
    std::string path;
    unsigned type;
    std::vector<Bytes> units;
};

std::string g_dir;

double CpuSeconds(const rusage &u) {
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs a command through /bin/sh; its CPU seconds, or -1 when it failed.
double ChildCpu(const std::string &command) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return -1;
    }
    return CpuSeconds(usage);
}

std::vector<Bytes> Split(const Bytes &stream, AVCodecID id) {
    std::vector<Bytes> units;
    AVCodecParserContext *parser = av_parser_init(id);
    AVCodecContext *ctx = avcodec_alloc_context3(avcodec_find_decoder(id));
    Bytes padded(stream);
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t *data = padded.data();
    int left = static_cast<int>(stream.size());
    while (true) {
        uint8_t *out = nullptr;
        int size = 0;
        int used = av_parser_parse2(parser, ctx, &out, &size, left > 0 ? data : nullptr, left, AV_NOPTS_VALUE,
                                    AV_NOPTS_VALUE, 0);
        if (size > 0) {
            units.emplace_back(out, out + size);
        }
        if (left <= 0 && size == 0) {
            break;
        }
        data += used;
        left = left > used ? left - used : 0;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return units;
}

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
    std::ifstream in(s.path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    s.units = Split(bytes, type == 3 ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
    return s;
}

void Decode(benchmark::State &state, const Stream *s) {
    double ffmpeg_cpu = ChildCpu("ffmpeg -nostdin -v error -threads 1 -i '" + s->path + "' -f null -");
    double ours_cpu = 0;
    long frames = 0;
    for (auto _ : state) {
        ST_KESTA_AV_DECODER *dec = Kesta_Ffmpeg_Video_DecoderAlloc(s->type);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        for (const Bytes &u : s->units) {
            unsigned char *planes[3];
            int lines[3];
            if (Kesta_Ffmpeg_Video_DecodeFrame(dec, u.data(), static_cast<unsigned>(u.size()), planes, lines,
                                               nullptr, nullptr, nullptr) > 0) {
                ++frames;
                benchmark::DoNotOptimize(planes[0][0]);
            }
        }
        getrusage(RUSAGE_SELF, &after);
        ours_cpu += CpuSeconds(after) - CpuSeconds(before);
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
