// The work of a WPlayer: its render, one decoder per camera, the video thread (read passes, pacing, fast play,
// statuses) and the audio thread (decoding, noise suppression, pacing against the pictures), the gates that pause
// both, and talk encoding.
#ifndef WPLAYERPRIVATE_H
#define WPLAYERPRIVATE_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <kesta.h>

#include "WMediaRenderPrivate.h"
#include "WNoiseSuppressor.h"
#include "WPlayer.h"
#include "WVideoDecoder.h"

namespace orvel {
namespace player {

constexpr int32_t kAllCameras = 65535;
constexpr int kPcmBlock = 4096;
constexpr int kMaxTalkPcm = 8192;

// A pause point for one thread. The thread enters it for one step and leaves it after; close() waits until the
// thread is out of its step and keeps it out until open(). wake() lets a thread held at a closed gate see its stop.
class Gate {
public:
    // false when stop was set (the step is not to be taken).
    bool enter(const std::atomic<bool> &stop);
    void leave();
    void close();
    void open();
    void wake();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool busy_ = false;
};

// The video thread's fast-play counters.
struct FastPlay {
    int32_t emptyReads = 0;
    int32_t delivered = 0;
    int32_t extraWait = 0;   // 0 to 90 ms
    double skipLevel = 1.0;  // 1.0 to 24.0
    int32_t dropCounter = 0;
};

// After every read pass of kind 0, 4 or 5, at speed 4 or more: one measurement window balances empty reads against
// deliveries, first by the extra wait, then by the skip level.
void adaptFastPlay(FastPlay &fp, double speed);
// Whether a delivered non-key picture of an open decoder is dropped at the current skip level.
bool fastPlayDrops(FastPlay &fp);
// The wait after a delivered picture; 0 for none. fps is 0 when the stream has no description.
int pictureWait(bool haveRender, double fps, double speed, int pending);
// The catch-up rule of the audio thread: whether a frame is dropped.
bool audioDrops(int64_t playPosition, unsigned timeStamp, int pending);
// The audio wait after a block, or `wait` unchanged when the block's duration can't be computed. lag is in 64 bits:
// recordings' calendar milliseconds exceed 32 bits.
int audioWait(int wait, bool live, int sampleRate, int pcmLength, int32_t seconds, int32_t milliseconds,
              int64_t playPosition);

// Noise suppression of decoded sound; on unless a test turns it off to judge PCM byte for byte.
void setNoiseSuppression(bool on);
bool noiseSuppression();

}  // namespace player
}  // namespace orvel

class WPlayerPrivate {
public:
    WPlayerPrivate(WPlayer *owner, const std::string &deviceId, win::PlayStreamType type);
    ~WPlayerPrivate();
    WPlayerPrivate(const WPlayerPrivate &) = delete;
    WPlayerPrivate &operator=(const WPlayerPrivate &) = delete;

    WMediaRenderPrivate *render() { return render_.get(); }

    // mute: 0 or 1 sets the mute flag once the stream opened, before the threads start (so a muted start delivers
    // no sound); -1 leaves it.
    bool startLive(bool withCamera, int cameraId, int mute = -1);
    // Starts the recorded stream at t (seconds since the epoch) when idle.
    bool startPlayback(long t, int mute = -1);
    void stop();
    bool pause();
    bool resume();
    bool seek(long t);
    bool setSpeed(double speed);
    bool switchStream(win::CodeStreamType t);
    void setMute(bool mute);
    bool isMute() const { return mute_.load(); }
    void selectCamera(int id);
    void openCamera(int id, bool open);
    void setPlayInfo(bool mute, win::CodeStreamType codeStream, int cameraId);
    int selectedCamera() const { return selected_.load(); }
    win::PlayStatus state() const { return static_cast<win::PlayStatus>(state_.load()); }
    double speed() const { return speed_.load(); }
    int getFileTimeDuration();
    int ringToneDecAbility(const std::string &deviceId);
    // Once destruction has begun no output of the owner is called.
    void beginDestruction();

    void setPlayStatus(int s);

    static bool setTalkAudioParameter(const stru_NQ_AUDIO_PARAM *param);
    static bool sendTalkAudioData(const char *pcm, int length, unsigned timeStamp);

    // Test access: the audio step alone (on the calling thread, no thread running), the record it fills, and the
    // codec release.
    int parseAudioStream();
    const win::AudioFrame &audioRecord() const { return audio_; }
    int audioWaitMs() const { return audioWait_; }
    void setPlayPosition(int64_t position) { playPosition_ = position; }
    int64_t playPosition() const { return playPosition_.load(); }
    void setDayBase(int32_t dayBase) { dayBase_ = dayBase; }
    int32_t dayBase() const { return dayBase_.load(); }
    void releaseAudioCodec();

private:
    void startThreads();
    void joinThreads();
    void playVideo();
    int readFrames(orvel::player::FastPlay &fp);
    void createDecoders();
    void destroyDecoders();
    int cameraCount();
    void playAudio();
    int decodeAudio(const unsigned char *data, int length);
    void setStop();
    bool outputsAllowed() const { return !stop_.load() && !destroying_.load(); }
    bool applySpeed(double s);
    static bool dayBaseOf(long t, int32_t *dayBase, std::string *text);

    const std::string deviceId_;
    std::unique_ptr<WMediaRenderPrivate> render_;
    WPlayer *const owner_;
    orvel::player::Gate videoGate_;
    orvel::player::Gate audioGate_;
    std::thread videoThread_;
    std::thread audioThread_;
    // Created and destroyed by the video thread; walked by the selection calls. Lock order: this, then a decoder's.
    std::mutex decodersMutex_;
    std::vector<WVideoDecoder *> decoders_;

    // Audio thread state.
    ST_KESTA_AV_DECODER *audioDecoder_ = nullptr;
    int32_t audioPending_ = 0;
    win::AudioFrame audio_;
    ST_KESTA_AV_SCALER *resampler_ = nullptr;
    int resamplerFormat_[3] = {0, 0, 0};  // channels, sample format, rate the resampler was made for
    orvel::NoiseSuppressor suppressor_;
    int32_t audioWait_ = 15;

    std::atomic<int64_t> playPosition_{0};
    std::atomic<int32_t> selected_{0};
    std::mutex stateMutex_;
    std::atomic<bool> stop_{true};
    std::atomic<bool> destroying_{false};
    std::atomic<bool> mute_{false};
    std::atomic<double> speed_{1.0};
    std::atomic<bool> speedReset_{false};
    std::mutex statusMutex_;
    std::atomic<int32_t> state_{0};
    int32_t reported_ = 0;
    int32_t previous_ = 0;
    std::atomic<int32_t> dayBase_{0};
    std::atomic<int32_t> pendingSeek_{-1};
    std::atomic<int32_t> framesPending_{0};
};

#endif
