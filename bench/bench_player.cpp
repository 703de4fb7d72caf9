// liborvel's player over the SDK double: the audio step (one 20 ms A-law block decoded and noise-suppressed, against
// the 0.4 ms budget) and the pacing jitter of one player on a live 25 fps source in real time (95th percentile of
// |interval - 40 ms| between pictures, against 5 ms).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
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

void PacingJitter(benchmark::State &state) {
    const std::string file = "/tmp/bench_player_720p.h264";
    if (std::system(("test -s " + file + " || ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 "
                     "-frames:v 750 -c:v libx264 -bf 0 -g 25 -pix_fmt yuv420p -f h264 " + file).c_str()) != 0) {
        state.SkipWithError("ffmpeg could not make the source");
        return;
    }
    for (auto _ : state) {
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
