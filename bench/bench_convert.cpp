// Media conversion speed beside outside tools on the same data, in one run: x264 at 720p I420 against the ffmpeg
// program with the same x264 settings, Motion JPEG to H.264 at 854x480 against ffmpeg, G.711 decoding against sox,
// and G.711 to AAC at 8 kHz mono as a multiple of real time (ffmpeg has no vo-aacenc to compare with).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_av_util.h"
#include "kesta.h"

namespace {

using benchav::Bytes;
using benchav::Child;
using benchav::Read;
using benchav::SelfCpu;

// Scratch directory for the inputs and outputs of every benchmark here. main fills it before any
// benchmark runs and deletes it after the last one, so the paths built from it are valid only in
// between.
std::string g_dir;

// Both sides encode the same 300 raw frames. The file is generated and ffmpeg timed once per call,
// before the loop; theirs.first is then used as CPU seconds and theirs.second as wall seconds. The
// library reads its frames from memory, while ffmpeg's run also covers starting up and reading the
// file.
void X264At720p(benchmark::State &state) {
    const int frames = 300;
    std::string yuv = g_dir + "/in.yuv";
    Child("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames:v " +
          std::to_string(frames) + " -pix_fmt yuv420p -f rawvideo '" + yuv + "'");
    Bytes raw = Read(yuv);
    // I420 holds a full-size luma plane and two quarter-size chroma planes, hence 3/2: 1280 * 720
    // * 3 / 2 = 1,382,400 bytes. Frame i starts at i * frame in raw.
    const size_t frame = 1280 * 720 * 3 / 2;
    auto theirs = Child("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 1280x720 -r 25 -i '" + yuv +
                        "' -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline -x264-params "
                        "intra-refresh=1:threads=2:sliced-threads=0 -b:v 2M -f null -");
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        // Size, frame rate and bit rate repeat the ffmpeg command's 1280x720, 25 and 2M; change
        // them together or the comparison breaks. A new encoder each iteration starts without
        // earlier state, and its setup and release stay outside both clocks.
        ST_KESTA_X264_ENCODER *enc = Kesta_X264EncoderAlloc(1280, 720, 1, 25, 2000000, 50, nullptr);
        double c0 = SelfCpu();
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            unsigned char *nals[KESTA_X264_NAL_CAP];
            int sizes[KESTA_X264_NAL_CAP], count = 0;
            Kesta_X264EncodeFrame(enc, 0, raw.data() + static_cast<size_t>(i) * frame, nals, sizes, &count, nullptr);
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        cpu += SelfCpu() - c0;
        Kesta_X264EncoderFree(enc);
    }
    // wall and cpu are sums over all iterations, so the frame count is multiplied by n; ffmpeg ran
    // once, so its figures are divided by the 300 frames alone.
    double n = static_cast<double>(state.iterations());
    state.counters["kesta_fps"] = frames * n / wall;
    state.counters["ffmpeg_fps"] = frames / theirs.second;
    state.counters["kesta_cpu_ms_per_frame"] = cpu * 1000 / (frames * n);
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs.first * 1000 / frames;
}

// Compares CPU time only, for decoding and re-encoding together. The input is split into single
// JPEG frames before the loop, so splitting is not charged to the library, whereas ffmpeg parses
// the file within its own run.
void MjpegToH264(benchmark::State &state) {
    std::string in = g_dir + "/in.mjpeg";
    Child("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=854x480:rate=25 -frames:v 200 -c:v mjpeg "
          "-pix_fmt yuvj420p -f mjpeg '" + in + "'");
    std::vector<Bytes> units = benchav::Split(Read(in), AV_CODEC_ID_MJPEG);
    auto theirs = Child("ffmpeg -nostdin -v error -threads 1 -i '" + in +
                        "' -c:v libx264 -preset ultrafast -tune zerolatency -profile:v baseline -x264-params "
                        "intra-refresh=1:threads=2:sliced-threads=0 -b:v 1024k -f null -");
    double cpu = 0;
    for (auto _ : state) {
        ST_KESTA_MP4_FORMAT *t = Kesta_Mp4FormatInit(2, 0, 854, 480);
        // The converter receives the addresses of buf and cap, so one buffer can serve all frames.
        // It belongs to this function, which releases it with free once the CPU reading is taken.
        unsigned char *buf = nullptr;
        unsigned cap = 0;
        double c0 = SelfCpu();
        for (const Bytes &u : units) {
            Kesta_Mp4MjpegToH264(t, u.data(), static_cast<unsigned>(u.size()), &buf, &cap);
        }
        cpu += SelfCpu() - c0;
        std::free(buf);
        Kesta_Mp4FormatRelease(t);
    }
    double frames = static_cast<double>(units.size()) * static_cast<double>(state.iterations());
    state.counters["kesta_cpu_ms_per_frame"] = cpu * 1000 / frames;
    state.counters["ffmpeg_cpu_ms_per_frame"] = theirs.first * 1000 / static_cast<double>(units.size());
}

// Times the whole path from an A-law file to a 16-bit PCM file, because sox also has to read and
// write files.
void G711Decode(benchmark::State &state) {
    const size_t n = 8000 * 600;  // ten minutes
    Bytes codes(n);
    for (size_t i = 0; i < n; ++i) {
        // A fixed multiplicative pattern varies the codes while keeping runs repeatable. For i =
        // 1, 2654435761 >> 13 is 324027, whose low byte is 187.
        codes[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
    }
    std::string al = g_dir + "/in.al", out = g_dir + "/out.raw";
    // The temporary stream closes at the end of this statement, so the data is flushed before sox
    // opens the file.
    std::ofstream(al, std::ios::binary).write(reinterpret_cast<const char *>(codes.data()),
                                               static_cast<std::streamsize>(n));
    auto theirs = Child("sox -t al -r 8000 -c 1 '" + al + "' -t s16 '" + out + "'");
    std::vector<short> pcm(n);
    double wall = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Bytes in = Read(al);
        Kesta_G711_DecAlaw(reinterpret_cast<const char *>(in.data()), static_cast<unsigned>(in.size()), pcm.data());
        // Each code becomes one 2-byte sample, so n * 2 is 9,600,000 bytes. The temporary stream
        // closes here too, which puts the flush inside the timed span.
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char *>(pcm.data()),
                                                    static_cast<std::streamsize>(n * 2));
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["kesta_file_to_file_ms"] = wall * 1000 / static_cast<double>(state.iterations());
    state.counters["sox_file_to_file_ms"] = theirs.second * 1000;
}

// Measures throughput against the length of the audio instead of another tool. The encoded output
// is overwritten by later calls and never examined.
void G711ToAacRealTime(benchmark::State &state) {
    const size_t seconds = 60;
    Bytes codes(8000 * seconds);
    for (size_t i = 0; i < codes.size(); ++i) {
        // The mask limits the change to the low six bits, so codes stay within 0xC0 to 0xFF and
        // repeat every 64 samples; i = 1 gives 0xD5 ^ 7 = 0xD2.
        codes[i] = static_cast<unsigned char>(0xD5 ^ ((i * 7) & 0x3F));
    }
    Bytes out(16384);
    double wall = 0;
    for (auto _ : state) {
        ST_KESTA_G711_AAC *h = Kesta_Format_G711ToAacAlloc(2, 8000, 8000, 1, 16);
        auto t0 = std::chrono::steady_clock::now();
        for (size_t at = 0; at < codes.size(); at += 1024) {
            int len = 0;
            Kesta_Format_G711ToAac(h, codes.data() + at, 1024, out.data(), static_cast<unsigned>(out.size()), &len);
        }
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        Kesta_Format_G711ToAacFree(h);
    }
    // Seconds of audio converted per second of wall time: three iterations taking 0.9 s in total
    // give 60 * 3 / 0.9 = 200.
    state.counters["times_real_time"] = seconds * static_cast<double>(state.iterations()) / wall;
}

}  // namespace

int main(int argc, char **argv) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/bench-convert-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return 1;
    }
    g_dir = pattern;
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {  // the encoders' messages
        return 1;
    }
    benchmark::RegisterBenchmark("X264/720p_I420", X264At720p)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Mp4Format/mjpeg_854x480", MjpegToH264)->Iterations(2)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("G711/decode_10min_alaw", G711Decode)->Iterations(5)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("G711ToAac/8k_mono", G711ToAacRealTime)->Iterations(3)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter;
    // stdout now leads to /dev/null, so results must go to stderr or they would vanish with the
    // encoders' messages.
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::system(("rm -rf '" + g_dir + "'").c_str());
    return 0;
}
