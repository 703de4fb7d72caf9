// Decoding speed of kesta's video decoder front end beside the ffmpeg program on the same files, in one run:
// ffmpeg-made 1080p and 720p H.264 and 1080p HEVC, split into access units beforehand so that only decoding is
// timed. Reported per decoded frame as CPU time of this process and of "ffmpeg -threads 1 -i file -f null -".
// With the SDK built, also the whole live path of 25 streams (Live/25x720p25, below).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

#ifdef ORV_LIVE_PROBE
// The whole live path: 25 fake devices (other processes) stream 720p25 with AAC over loopback into one SDK process
// (nimbal-peer-probe --play: transport, stream channels, caches, pacing, media API and decoding), whose CPU time per
// decoded frame is set beside "ffmpeg -threads 1" decoding the same file alone. Frames lost: pictures missing
// against ffmpeg's count (that each picture is ffmpeg's own is the end-to-end test's judgement).
constexpr int kLiveStreams = 25;

std::vector<std::string> FrameMd5s(const std::string &path) {
    std::vector<std::string> sums;
    FILE *p = popen(("ffmpeg -nostdin -v error -i '" + path + "' -f framemd5 - 2>/dev/null").c_str(), "r");
    char line[512];
    while (p != nullptr && std::fgets(line, sizeof(line), p) != nullptr) {
        if (line[0] != '#') sums.emplace_back(line);
    }
    if (p != nullptr) pclose(p);
    return sums;
}

std::vector<std::string> Lines(const std::string &path) {
    std::vector<std::string> lines;
    FILE *f = std::fopen(path.c_str(), "r");
    char line[128];
    while (f != nullptr && std::fgets(line, sizeof(line), f) != nullptr) {
        std::string l(line);
        l.erase(l.find_last_not_of("\n") + 1);
        lines.push_back(l);
    }
    if (f != nullptr) std::fclose(f);
    return lines;
}

void Live(benchmark::State &state) {
    const std::string video = g_dir + "/live.h264", audio = g_dir + "/live.aac";
    if (std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v 250 "
                     "-c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 '" + video + "' && ffmpeg -nostdin -v error "
                     "-y -f lavfi -i sine=frequency=440:sample_rate=8000 -t 10 -c:a aac -f adts '" + audio + "'")
                        .c_str()) != 0) {
        state.SkipWithError("cannot make the source");
        return;
    }
    const std::vector<std::string> want = FrameMd5s(video);
    double ffmpeg_cpu = benchav::Child("ffmpeg -nostdin -v error -threads 1 -i '" + video + "' -f null -").first;
    double probe_cpu = 0;
    long frames = 0, lost = 0;
    int run = 0;
    for (auto _ : state) {
        const std::string work = g_dir + "/run" + std::to_string(run++);
        const std::string out = work + "/out";
        std::system(("mkdir -p '" + out + "'").c_str());
        std::string cmd = std::string(ORV_LIVE_PROBE) + " --work '" + work + "' --token BenchToken0123456789 --play '" +
                          out + "' --play-hash 0 --live-seconds 60 --seconds 90";
        std::vector<pid_t> devices;
        for (int i = 0; i < kLiveStreams; ++i) {
            char did[32];
            std::snprintf(did, sizeof(did), "ORVBENCH%08d", i);
            cmd += std::string(" --device GBENCH:") + did;
            const std::string host = "127.0.0." + std::to_string(2 + i);
            pid_t pid = fork();
            if (pid == 0) {
                execlp("python3", "python3", ORV_FAKE_DEVICE, "--host", host.c_str(), "--did", did, "--gid", "GBENCH",
                       "--token", "BenchToken0123456789", "--deadline", "90", "--frame-gap", "0.04",
                       "--stream-video", video.c_str(), "--stream-audio", audio.c_str(), static_cast<char *>(nullptr));
                _exit(127);
            }
            devices.push_back(pid);
        }
        probe_cpu += benchav::Child(cmd + " >/dev/null 2>&1").first;
        for (pid_t pid : devices) kill(pid, SIGTERM);
        for (pid_t pid : devices) waitpid(pid, nullptr, 0);
        for (int i = 0; i < kLiveStreams; ++i) {
            char did[32];
            std::snprintf(did, sizeof(did), "ORVBENCH%08d", i);
            // The probe hashes nothing here (its MD5s would be counted as the SDK's work): a line per picture.
            const long got = static_cast<long>(Lines(out + "/" + did + ".md5").size());
            frames += got;
            lost += got < static_cast<long>(want.size()) ? static_cast<long>(want.size()) - got : 0;
        }
    }
    double ours_ms = frames > 0 ? probe_cpu * 1000 / static_cast<double>(frames) : 0;
    double theirs_ms = want.empty() ? 0 : ffmpeg_cpu * 1000 / static_cast<double>(want.size());
    state.counters["sdk_process_cpu_ms_per_frame"] = ours_ms;
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs_ms;
    state.counters["cpu_ratio"] = theirs_ms > 0 ? ours_ms / theirs_ms : 0;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["frames_lost"] = static_cast<double>(lost);
}
#endif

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
#ifdef ORV_LIVE_PROBE
    benchmark::RegisterBenchmark("Live/25x720p25", Live)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
