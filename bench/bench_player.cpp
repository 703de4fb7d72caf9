// liborvel's player over the SDK double: the audio step (one 20 ms A-law block decoded and noise-suppressed, against
// the 0.4 ms budget) and the pacing jitter of one player on a live 25 fps source in real time (95th percentile of
// |interval - 40 ms| between pictures, against 5 ms); 25 players on real-time 720p25 H.264 sources with audio on for
// 60 s (BENCH_PLAYER_SECONDS shortens it), the process's CPU time per delivered picture against that of
// "ffmpeg -threads 1 -i same.h264 -f null -" on the same file (at most 1.3x), with no status 7 and no offered frame
// lost.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <atomic>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "WGPUDecoder.h"
#include "WPlayer.h"
#include "WPlayerPrivate.h"
#include "nimbal_double.h"
#include "nimbal_double_audio.h"
#include "nimbal_double_media.h"
#include "orvel_log.h"
#include "quil_display.h"

namespace {

const char kDevice[] = "DEVBENCH01";

void Quiet(const char *) {}

class TimingPlayer : public WPlayer {
public:
    TimingPlayer() : WPlayer(kDevice, win::PlayStreamLive) {}
    ~TimingPlayer() override { stopPlay(); }
    void onVideoFrame(int, std::shared_ptr<WVideoFrame> &, nq_st_human_region &) override {
        std::lock_guard<std::mutex> lock(mutex_);
        times_.push_back(std::chrono::steady_clock::now());
    }
    void onAudioFrame(win::AudioFrame) override {}
    std::vector<std::chrono::steady_clock::time_point> times() {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_;
    }

private:
    std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

void AudioStep(benchmark::State &state) {
    nqd::reset();
    nqd::media::reset();
    std::vector<std::string> frames;
    for (int i = 0; i < 1000; ++i) {
        std::string f(160, '\0');
        for (int k = 0; k < 160; ++k) {
            f[k] = static_cast<char>(0xD5 ^ static_cast<int>(40 * std::sin((i * 160 + k) * 0.785)));
        }
        frames.push_back(f);
    }
    stru_NQ_AUDIO_PARAM a{2, 8000, 1, 16};
    nqd::media::setAudioDescription(a);
    orvel::player::setNoiseSuppression(true);
    TimingPlayer player;
    WPlayerPrivate *d = player.getPrivate();
    d->render()->startRealTimeStream();
    long blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (nqd::audio::remaining() == 0) {
            nqd::audio::setFrames(frames, 20);
        }
        state.ResumeTiming();
        if (d->parseAudioStream() == 0) {
            ++blocks;
        }
    }
    state.counters["blocks"] = static_cast<double>(blocks);
    state.counters["budget_ms"] = 0.4;
}
BENCHMARK(AudioStep)->Unit(benchmark::kMicrosecond);

// A 720p25 H.264 file of that many frames, made once.
bool MakeSource(const std::string &file, int frames) {
    return std::system(("test -s " + file + " || ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
                        "-frames:v " + std::to_string(frames) + " -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " +
                        file).c_str()) == 0;
}

// The double, afresh, offering the file as a live 720p25 H.264 stream in real time.
void LiveSource(const std::string &file) {
    nqd::reset();
    nqd::media::reset();
    nqd::media::setSource(0, file, nqd::FrameSource::Codec::H264, 25);
    stru_NQ_VIDEO_PARAM v{};
    v.uiEncType = 2;
    v.uiWidth = 1280;
    v.uiHeight = 720;
    v.uiFrameRate = 25;
    nqd::media::setDescription(0, v);
    nqd::media::setPaced(true);
}

void PacingJitter(benchmark::State &state) {
    const std::string file = "/tmp/bench_player_720p.h264";
    if (!MakeSource(file, 750)) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    for (auto _ : state) {
        LiveSource(file);
        TimingPlayer player;
        player.getPrivate()->render()->setAudioOff(true);
        player.startPlay();
        std::this_thread::sleep_for(std::chrono::seconds(30));
        player.stopPlay();
        std::vector<std::chrono::steady_clock::time_point> t = player.times();
        std::vector<double> dev;
        for (size_t i = 1; i < t.size(); ++i) {
            const double ms = std::chrono::duration<double, std::milli>(t[i] - t[i - 1]).count();
            dev.push_back(std::fabs(ms - 40.0));
        }
        std::sort(dev.begin(), dev.end());
        state.counters["pictures"] = static_cast<double>(t.size());
        state.counters["p95_dev_ms"] = dev.empty() ? -1 : dev[dev.size() * 95 / 100];
        state.counters["limit_ms"] = 5;
    }
}
BENCHMARK(PacingJitter)->Iterations(1)->Unit(benchmark::kSecond);

// A player that only counts its pictures and its status-7 reports.
class CountingPlayer : public WPlayer {
public:
    explicit CountingPlayer(const std::string &deviceId) : WPlayer(deviceId, win::PlayStreamLive) {}
    ~CountingPlayer() override { stopPlay(); }
    void onVideoFrame(int, std::shared_ptr<WVideoFrame> &, nq_st_human_region &) override { ++pictures; }
    void onAudioFrame(win::AudioFrame) override { ++audio; }
    void playStateChange(win::PlayStatus status) override {
        if (static_cast<int>(status) == 7) ++ended;
    }
    std::atomic<long> pictures{0};
    std::atomic<long> audio{0};
    std::atomic<int> ended{0};
};

double ProcessCpuSeconds(int who) {
    rusage r{};
    getrusage(who, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void TwentyFivePlayers(benchmark::State &state) {
    const char *env = std::getenv("BENCH_PLAYER_SECONDS");
    const int seconds = env != nullptr && std::atoi(env) > 0 ? std::atoi(env) : 60;
    // The source outlasts the run, so every frame it offers in the time is one a player must show.
    const int frames = 25 * (seconds + 10);
    const std::string file = "/tmp/bench_player_720p_" + std::to_string(frames) + ".h264";
    if (!MakeSource(file, frames)) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    // ffmpeg's CPU time per picture on the same file, one thread.
    const double childBefore = ProcessCpuSeconds(RUSAGE_CHILDREN);
    if (std::system(("ffmpeg -v error -threads 1 -i " + file + " -f null -").c_str()) != 0) {
        state.SkipWithError("ffmpeg could not decode the source");
        return;
    }
    const double ffmpegPerPicture = (ProcessCpuSeconds(RUSAGE_CHILDREN) - childBefore) / frames;
    for (auto _ : state) {
        LiveSource(file);
        nqd::media::setSourcePerTask(true);
        // One A-law source the 25 audio threads share: each decodes and suppresses what it pulls.
        std::vector<std::string> tone;
        for (int i = 0; i < 25 * 50 * (seconds + 10); ++i) tone.push_back(std::string(160, static_cast<char>(0xD5)));
        stru_NQ_AUDIO_PARAM a{2, 8000, 1, 16};
        nqd::media::setAudioDescription(a);
        nqd::audio::setFrames(tone, 20);
        std::vector<std::unique_ptr<CountingPlayer>> players;
        for (int k = 1; k <= 25; ++k) {
            const std::string id = std::string("D") + (k < 10 ? "0" : "") + std::to_string(k);
            nqd::media::setDevice(id, 0x03070000, 1, 1);
            players.push_back(std::make_unique<CountingPlayer>(id));
        }
        const double before = ProcessCpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        for (auto &p : players) p->startPlay();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const double cpu = ProcessCpuSeconds(RUSAGE_SELF) - before;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long pictures = 0;
        long fewest = -1;
        int ended = 0;
        for (auto &p : players) {
            pictures += p->pictures;
            fewest = fewest < 0 ? p->pictures.load() : std::min(fewest, p->pictures.load());
            ended += p->ended;
        }
        for (auto &p : players) p->stopPlay();
        state.counters["pictures"] = static_cast<double>(pictures);
        // A paced source offers a frame every 40 ms from the first pull: what a player has not shown of those is
        // lost (one picture of slack for the frame on its way).
        state.counters["lost_fewest_player"] = std::max(0.0, wall * 25 - 1 - static_cast<double>(fewest));
        state.counters["status7"] = ended;
        state.counters["cpu_ms_per_picture"] = pictures ? cpu * 1e3 / pictures : -1;
        state.counters["ffmpeg_ms_per_picture"] = ffmpegPerPicture * 1e3;
        state.counters["ratio"] = pictures ? (cpu / pictures) / ffmpegPerPicture : -1;
        state.counters["limit_ratio"] = 1.3;
    }
}
BENCHMARK(TwentyFivePlayers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char **argv) {
    orvel::setLogSink(&Quiet);
    Quil_TestSetPciPaths("/nonexistent", "");
    WGPUDecoder::instance()->closeHwDecode();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
