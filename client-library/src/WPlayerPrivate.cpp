/*
 * Runs playback with a video and an audio thread that read from one render, and keeps the play
 * state the owner sees. A start call opens the stream first and then the threads; the video thread
 * decodes, delivers pictures, watches for stalls and reports the final status when it ends.
 * Pausing closes a gate per thread, while stopping sets stop_, wakes the gates and joins. The
 * threads share the picture position, from which the audio side works out its waits and drops.
 * statusMutex_ guards status changes and decodersMutex_ the decoder list.
 */
#include "WPlayerPrivate.h"

#include <cstring>
#include <ctime>

#include <quil.h>

#include "WLibraryInfo.h"
#include "WMediaSdk.h"
#include "WMediaWait.h"
#include "WVideoFramePrivate.h"

using orvel::sdkHas;
using orvel::player::FastPlay;
using orvel::player::kAllCameras;

namespace orvel {
namespace player {

// Blocks while the gate is closed. False means stop was set: the pass hasn't begun, and leave()
// must not be called for it.
bool Gate::enter(const std::atomic<bool> &stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [&] { return !closed_ || stop.load(); });
    if (stop.load()) {
        return false;
    }
    busy_ = true;
    return true;
}

void Gate::leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = false;
    cv_.notify_all();
}

// Returns only when the pass in progress has left. It must not be called from inside the gate,
// where it would wait for its own leave().
void Gate::close() {
    std::unique_lock<std::mutex> lock(mutex_);
    closed_ = true;
    cv_.wait(lock, [&] { return !busy_; });
}

void Gate::open() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = false;
    cv_.notify_all();
}

// For a stop flag set outside the gate's mutex. Taking the mutex makes sure that a thread which
// has just seen the old flag is already waiting, so the notification isn't lost.
void Gate::wake() {
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
}

// Tunes fast play from the number of empty reads per delivered picture, at 4x and above and once
// enough reads are counted: at skipLevel 1, more than 26. With 20 empty and 10 delivered the ratio
// is 2, so extraWait grows by 5, or from 70 on skipLevel drops by 2. With 10 empty and 20
// delivered it is 0.5, so an extraWait of 30 falls to 20. Between 0.8 and 1.2 only the counters
// restart.
void adaptFastPlay(FastPlay &fp, double speed) {
    if (speed < 4.0 || fp.emptyReads + fp.delivered <= 2.0 * fp.skipLevel + 24.0) {
        return;
    }
    double ratio;
    if (fp.emptyReads == 0) {
        ratio = 0;
    } else if (fp.delivered == 0) {
        // Stands in for a division by zero and leads to the largest step.
        ratio = 24;
    } else {
        ratio = static_cast<double>(fp.emptyReads) / fp.delivered;
    }
    fp.emptyReads = 0;
    fp.delivered = 0;
    if (ratio > 1.2) {
        // Decoding outruns the stream: wait longer first, then skip less.
        const int step = ratio > 4 ? 4 : ratio > 2 ? 3 : ratio > 1.5 ? 2 : 1;
        if (fp.extraWait < 70) {
            fp.extraWait += 5;
        } else if (fp.skipLevel > 1.0) {
            fp.skipLevel -= step;
            if (fp.skipLevel < 1.0) {
                fp.skipLevel = 1.0;
            }
        }
    } else if (ratio < 0.8) {
        // The stream outruns decoding: wait less first, then skip more.
        const int step = ratio < 0.3 ? 4 : ratio < 0.45 ? 3 : ratio < 0.6 ? 2 : 1;
        if (fp.extraWait > 0) {
            fp.extraWait -= 5 * step;
            if (fp.extraWait < 0) {
                fp.extraWait = 0;
            }
        } else {
            fp.skipLevel += step;
            if (fp.skipLevel > 24.0) {
                fp.skipLevel = 24.0;
            }
        }
    }
}

// Thins out pictures by skipLevel; at 1 and below, and at 24, nothing is dropped here.
bool fastPlayDrops(FastPlay &fp) {
    if (!(fp.skipLevel > 1.0 && fp.skipLevel < 24.0)) {
        return false;
    }
    ++fp.dropCounter;
    // The sign of d picks the mode. Level 4 gives d = 4 and n = 6, so one picture in six is
    // dropped; level 12 gives n = 2, every other one; level 20 gives d = -4 and n = 6, and only
    // one in six passes.
    const double d = (24.0 / 2 - fp.skipLevel) / 2;
    if (d >= 0) {
        const int n = static_cast<int>(d + 2);
        if (fp.dropCounter % n == 0 && fp.dropCounter > 1) {
            fp.dropCounter = 0;
            return true;  // one picture in n is dropped
        }
        return false;
    }
    const int n = static_cast<int>(2 - d);
    if (fp.dropCounter % n != 0) {
        return true;  // one picture in n passes
    }
    fp.dropCounter = 0;
    return false;
}

// Milliseconds to wait after a picture, shorter when frames pile up. At 25 fps and normal speed it
// is 40 - 5 = 35; with 6 frames pending 17, with 10 none. At 5 fps and half speed, 395 is cut to
// 100.
int pictureWait(bool haveRender, double fps, double speed, int pending) {
    if (speed > 4) {
        return 5;
    }
    int w;
    if (!haveRender) {
        // Also covers a rate of 0, which would otherwise be divided by.
        w = 30;
    } else if (fps < 5) {
        w = 50;
    } else {
        w = static_cast<int>(1000.0 / fps / speed);
    }
    w -= 5;
    if (pending >= 5) {
        w /= 2;
    }
    if (pending >= 10) {
        w = 0;
    }
    if (w > 100) {
        w = 100;
    }
    return w > 0 ? w : 0;
}

bool audioDrops(int64_t playPosition, unsigned timeStamp, int pending) {
    if (playPosition <= 200 || timeStamp == 0) {
        return false;
    }
    // The test uses the queue length itself, so it thins the queue as it shrinks. From 9 to 20
    // pending, odd lengths are kept; above 20 only odd multiples of three, such as 21 and 27.
    return (pending > 20 && pending % 3 != 0) || (pending > 8 && pending % 2 == 0);
}

// Steers the wait halfway from the block's own duration towards its lag behind or lead over the
// picture. At 8000 Hz, 640 bytes are 320 samples or d = 40 ms: a block 100 ms ahead waits (100 -
// 40) / 2 + 40 = 70, one 100 ms behind gets the minimum of 8, and the maximum is 200. Live sound
// has no lag and waits 20.
int audioWait(int wait, bool live, int sampleRate, int pcmLength, int32_t seconds, int32_t milliseconds,
              int64_t playPosition) {
    const int samples = pcmLength / 2;
    // Keeps both divisions below from dividing by zero; the previous wait stays in force.
    if (samples <= 0 || sampleRate < samples) {
        return wait;
    }
    const int64_t d = 1000 / (sampleRate / samples);
    const int64_t lag = live ? 0 : static_cast<int64_t>(seconds) * 1000 + milliseconds - playPosition;
    const int64_t w = (lag - d) / 2 + d;
    if (w < d / 5) {
        return static_cast<int>(d / 5);
    }
    return static_cast<int>(w < 5 * d ? w : 5 * d);
}

namespace {
// One switch for all players, atomic because audio threads read it for each block while another
// thread may change it.
std::atomic<bool> g_suppression{true};
}

void setNoiseSuppression(bool on) { g_suppression = on; }
bool noiseSuppression() { return g_suppression.load(); }

}  // namespace player
}  // namespace orvel

namespace {

void Log(int level, int line, const char *function, const std::string &message) {
    WLibraryInfo::instance()->writeLog(level, line, function, message);
}

}  // namespace

WPlayerPrivate::WPlayerPrivate(WPlayer *owner, const std::string &deviceId, win::PlayStreamType type)
    : deviceId_(deviceId), render_(new WMediaRenderPrivate(deviceId, type)), owner_(owner) {}

// The order matters: stop() still uses the render and joins the threads, and only then may the
// codec, the render and the decoders go.
WPlayerPrivate::~WPlayerPrivate() {
    beginDestruction();
    stop();
    releaseAudioCodec();
    render_.reset();
    destroyDecoders();
}

void WPlayerPrivate::beginDestruction() { destroying_ = true; }

// Only asks the threads to end, so the video thread may call it on itself. The gates are woken
// because a paused thread sleeps there and wouldn't see the flag.
void WPlayerPrivate::setStop() {
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        stop_ = true;
    }
    videoGate_.wake();
    audioGate_.wake();
}

// Throws when it runs on one of the two threads, as a thread can't join itself. stop() must
// therefore not be called from a picture or sound callback.
void WPlayerPrivate::joinThreads() {
    const std::thread::id self = std::this_thread::get_id();
    if (audioThread_.joinable()) {
        if (audioThread_.get_id() == self) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        audioThread_.join();
    }
    if (videoThread_.joinable()) {
        if (videoThread_.get_id() == self) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        videoThread_.join();
    }
}

// Joins first even if the last run ended by itself: assigning to a std::thread that is still
// joinable terminates the program. stop_ is cleared only after the join, or an old thread could
// carry on.
void WPlayerPrivate::startThreads() {
    setStop();
    joinThreads();
    {
        std::lock_guard<std::mutex> lock(stateMutex_);
        stop_ = false;
    }
    videoGate_.open();
    audioGate_.open();
    videoThread_ = std::thread(&WPlayerPrivate::playVideo, this);
    if (!render_->audioOff()) {
        audioThread_ = std::thread(&WPlayerPrivate::playAudio, this);
    }
}

bool WPlayerPrivate::startLive(bool withCamera, int cameraId, int mute) {
    if (state_ != 0) {
        return false;
    }
    if (withCamera) {
        render_->setCameraId(cameraId);
        selectCamera(cameraId);
    }
    if (!render_->startRealTimeStream()) {
        return false;
    }
    if (mute >= 0) {
        setMute(mute != 0);
    }
    // Live time stamps are used as they come, without a day to add.
    dayBase_ = 0;
    startThreads();
    if (!destroying_) {
        owner_->streamChange(render_->codeStream());
    }
    return true;
}

// Gives the start of the local day and the time as "YYYY-MM-DD HH:MM:SS" text. For 10:20:30 local
// time it takes 37230 seconds off; a base before 1970 becomes 0. Times outside 32 bits are
// refused.
bool WPlayerPrivate::dayBaseOf(long t, int32_t *dayBase, std::string *text) {
    if (t < INT32_MIN || t > INT32_MAX) {
        return false;
    }
    const time_t seconds = static_cast<time_t>(t);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return false;
    }
    char buf[32];
    if (std::strftime(buf, sizeof(buf), "%F %T", &local) == 0) {
        return false;
    }
    *text = buf;
    const int64_t base = static_cast<int64_t>(t) - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    *dayBase = base <= 0 ? 0 : static_cast<int32_t>(base);
    return true;
}

bool WPlayerPrivate::startPlayback(long t, int mute) {
    // state_ stays 0 until the video thread reports its start, so stop_ is what refuses a second
    // call in between.
    if (state_ != 0 || !stop_.load()) {
        return false;
    }
    int32_t base = 0;
    std::string text;
    if (!dayBaseOf(t, &base, &text) || !render_->startPlayRecordStream(text)) {
        return false;
    }
    if (mute >= 0) {
        setMute(mute != 0);
    }
    dayBase_ = base;
    startThreads();
    return true;
}

void WPlayerPrivate::stop() {
    // Leaves the paused state first, which puts the status back and opens the gates. The stream is
    // stopped last, when no thread reads from it any more.
    if (state_ == 3) {
        resume();
    }
    setStop();
    joinThreads();
    render_->stopStream();
}

// Pauses the stream, then closes both gates, so no thread is in the middle of a pass when the
// owner hears of it. The state before is kept in previous_ for resume().
bool WPlayerPrivate::pause() {
    if (state_ != 2 || render_->playId() == 0) {
        return false;
    }
    if (!render_->pause(false)) {
        return false;
    }
    pendingSeek_ = -1;
    videoGate_.close();
    audioGate_.close();
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (reported_ != 3) {
            previous_ = state_;
            reported_ = 3;
            state_ = 3;
            notify = true;
        }
    }
    if (notify && !destroying_) {
        owner_->playStateChange(win::PlayStatusPaused);
    }
    return true;
}

// Restores the status before the gates open, so the threads go on in the state they left. A seek
// made while paused runs at the end, and its result becomes the return value.
bool WPlayerPrivate::resume() {
    if (state_ != 3) {
        return false;
    }
    int32_t previous;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        previous = previous_;
    }
    setPlayStatus(previous);
    videoGate_.open();
    audioGate_.open();
    if (render_->playId() != 0) {
        render_->pause(true);
    }
    const int32_t pending = pendingSeek_.exchange(-1);
    if (pending > 0) {
        return seek(pending);
    }
    return true;
}

bool WPlayerPrivate::seek(long t) {
    if (state_ == 3 || t < 1) {
        // Kept for resume(), where the last request wins and only a positive one runs. False here
        // doesn't mean that the seek is lost.
        pendingSeek_ = t < INT32_MIN ? INT32_MIN : t > INT32_MAX ? -1 : static_cast<int32_t>(t);
        return false;
    }
    if (state_ == 0) {
        return false;
    }
    int32_t base = 0;
    std::string text;
    if (!dayBaseOf(t, &base, &text) || !render_->seekStream(text)) {
        return false;
    }
    dayBase_ = base;
    setPlayStatus(9);
    return true;
}

bool WPlayerPrivate::applySpeed(double s) {
    if (render_->playId() == 0) {
        return false;
    }
    // The render warns when its stream takes no speed.
    return render_->setStreamPlayScale(s, 1);
}

// A speed of 0 or less becomes 1.0. The new speed is stored only when the render takes it, so
// without a stream the old one stays.
bool WPlayerPrivate::setSpeed(double s) {
    if (s == speed_.load()) {
        return true;
    }
    if (s <= 0) {
        s = 1.0;
    }
    if (!applySpeed(s)) {
        return false;
    }
    speed_ = s;
    // The video thread owns its counters: it resets them before its next pass.
    speedReset_ = true;
    return true;
}

// The owner is told the render's current stream even when the switch failed.
bool WPlayerPrivate::switchStream(win::CodeStreamType t) {
    const bool ok = render_->switchStream(t);
    if (!destroying_) {
        owner_->streamChange(render_->codeStream());
    }
    return ok;
}

void WPlayerPrivate::setMute(bool mute) {
    std::lock_guard<std::mutex> lock(stateMutex_);
    mute_ = mute;
}

// Turns a status into the stored state and one report. 4, 8 and 9 count as playing (state 2), 5, 6
// and 10 as idle (0). The first 2 after a start is reported as 4 and the next as 2; after that
// repeats are silent, except for 7. 7 is ignored while starting, and 1 is taken only from idle.
void WPlayerPrivate::setPlayStatus(int s) {
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        if (s == reported_ && s != 7) {
            return;
        }
    }
    if (s == 2) {
        applySpeed(speed_.load());
    }
    int notify;
    {
        std::lock_guard<std::mutex> lock(statusMutex_);
        // Checked again, since the lock was released for applySpeed() and another thread may have
        // reported meanwhile.
        if (s == reported_ && s != 7) {
            return;
        }
        const int32_t state = state_;
        if ((s == 7 && state == 1) || (s == 1 && state != 0)) {
            return;
        }
        previous_ = state;
        if (s == 2 && (state == 0 || state == 1)) {
            reported_ = 4;
            state_ = 2;
            notify = 4;
        } else {
            reported_ = s;
            if (s == 4 || s == 8 || s == 9) {
                state_ = 2;
            } else if (s == 5 || s == 6 || s == 10) {
                state_ = 0;
            } else {
                state_ = s;
            }
            notify = s;
        }
    }
    // Called without the lock, so the owner may call methods that take it.
    if (!destroying_) {
        owner_->playStateChange(static_cast<win::PlayStatus>(notify));
    }
}

int WPlayerPrivate::cameraCount() {
    const char *id = deviceId_.c_str();
    return NQ_GetDevInfo(id) != nullptr ? NQ_GetCameraCnt(id) : 1;
}

// Any negative id selects all cameras, and one beyond the device's count falls back to 0; an
// unknown device counts as having one camera. The choice is applied to the present decoders and
// kept for those createDecoders() makes later.
void WPlayerPrivate::selectCamera(int id) {
    int c = id < 0 ? kAllCameras : id;
    if (c != kAllCameras) {
        const bool known = NQ_GetDevInfo(deviceId_.c_str()) != nullptr;
        const int count = known ? NQ_GetCameraCnt(deviceId_.c_str()) : 1;
        if ((!known && c >= 1) || c >= count) {
            c = 0;
        }
    }
    std::lock_guard<std::mutex> lock(decodersMutex_);
    selected_ = c;
    for (WVideoDecoder *d : decoders_) {
        d->setOpen(c == kAllCameras || d->cameraId() == c);
    }
}

// Leaves selected_ as it is, so the change lasts only until the next selectCamera() or the next
// run's new decoders.
void WPlayerPrivate::openCamera(int id, bool open) {
    std::lock_guard<std::mutex> lock(decodersMutex_);
    for (WVideoDecoder *d : decoders_) {
        if (id == kAllCameras || d->cameraId() == id) {
            d->setOpen(open);
        }
    }
}

void WPlayerPrivate::setPlayInfo(bool mute, win::CodeStreamType codeStream, int cameraId) {
    render_->setCodeStream(codeStream);
    render_->setAudioOff(false);
    render_->setCameraId(cameraId);
    selectCamera(cameraId);
    setMute(mute);
}

void WPlayerPrivate::createDecoders() {
    destroyDecoders();
    int count = cameraCount();
    if (count < 1) {
        count = 1;
    }
    std::lock_guard<std::mutex> lock(decodersMutex_);
    const int selected = selected_;
    for (int i = 0; i < count; ++i) {
        auto *d = new WVideoDecoder(i, true);
        d->lockedReset();
        d->setOpen(selected == kAllCameras || selected == i);
        decoders_.push_back(d);
    }
}

void WPlayerPrivate::destroyDecoders() {
    std::lock_guard<std::mutex> lock(decodersMutex_);
    for (WVideoDecoder *d : decoders_) {
        delete d;
    }
    decoders_.clear();
}

// Reads once from each camera. The result is 0 as soon as one open camera delivered a picture,
// otherwise the last open camera's code, and 1 if all are closed.
int WPlayerPrivate::readFrames(FastPlay &fp) {
    if (stop_) {
        return 4;
    }
    WMediaRenderPrivate *render = render_.get();
    if (render == nullptr) {
        return 2;
    }
    // Only this thread changes the list; the selection calls only walk it.
    if (decoders_.empty()) {
        framesPending_ = 0;
        return 5;
    }
    int r = 5;
    int largest = 0;
    bool anyOpen = false;
    const bool keyOnly = speed_.load() > 8;
    for (WVideoDecoder *d : decoders_) {
        int pending = 0;
        int code = d->parseVideoStream(render, &pending, keyOnly);
        // A closed decoder drains its camera's frames and says 0 for them: that is no picture of the player's.
        const bool open = d->isOpen();
        if (!open) {
            continue;
        }
        anyOpen = true;
        // Pictures of frameType 1 are exempt from the thinning.
        if (code == WDECODE_WRITTEN && d->frameType() != 1 && orvel::player::fastPlayDrops(fp)) {
            code = WDECODE_NOT_KEY;
        }
        if (code == WDECODE_WRITTEN) {
            std::shared_ptr<WVideoFrame> frame = d->frame();
            WVideoFramePrivate *f = frame->getPrivate();
            {
                std::lock_guard<std::mutex> frameLock(f->mutex);
                f->dayBase = dayBase_;
                // The position in milliseconds that the audio thread paces itself by.
                playPosition_ = static_cast<int64_t>(f->dayBase) * 1000 + f->timeStamp;
            }
            if (!outputsAllowed()) {
                return 4;
            }
            nq_st_human_region region = static_cast<nq_st_human_region>(d->regionValue());
            owner_->onVideoFrame(d->cameraId(), frame, region);
            if (pending > largest) {
                largest = pending;
            }
            r = 0;
        } else if (r != 0) {
            r = code;
        }
    }
    framesPending_ = largest;
    // Every camera closed: nothing to read, but not a spin either.
    return anyOpen ? r : 1;
}

// The video thread's loop: each pass reads once inside the gate, and the result code sets the
// status, the wait and the end of the run. exitStatus stays 5 for an ordinary stop, becomes 6 when
// code 3 ends the run and 10 after 2000 failures in a row.
void WPlayerPrivate::playVideo() {
    FastPlay fp;
    createDecoders();
    int failures = 0;
    int exitStatus = 5;
    setPlayStatus(1);
    while (!stop_) {
        std::this_thread::yield();
        if (speedReset_.exchange(false)) {
            fp = FastPlay();
        }
        if (!videoGate_.enter(stop_)) {
            break;
        }
        const int r = readFrames(fp);
        int wait = -1;
        const double speed = speed_.load();
        switch (r) {
            case 0: {
                setPlayStatus(2);
                fp.delivered += 1;
                failures = 0;
                fp.emptyReads = 0;
                fp.extraWait = 0;
                orvel::player::adaptFastPlay(fp, speed);
                double fps = 0;
                // Above 4x pictureWait() ignores the frame rate, so it isn't fetched.
                if (speed <= 4) {
                    fps = render_->getVideoParam().uiFrameRate;
                }
                wait = orvel::player::pictureWait(true, fps, speed, framesPending_);
                break;
            }
            case 1:
                wait = 10;
                break;
            case 2:
                wait = 30;
                break;
            case 3:
                // setStop() and not stop(), which would try to join this very thread.
                setStop();
                exitStatus = 6;
                render_->stopStream();
                break;
            case 4:
            case 5: {
                fp.emptyReads += 1;
                if (fp.emptyReads > 10) {
                    fp.extraWait = fp.extraWait + 5 > 90 ? 90 : fp.extraWait + 5;
                }
                orvel::player::adaptFastPlay(fp, speed);
                // Code 5 counts as an empty read but not as a failure, so it never leads to a
                // reset or a time-out.
                if (r == 5) {
                    break;
                }
                if (failures <= 100000) {
                    failures += 1;
                }
                if (failures == 2000) {
                    Log(2, __LINE__, "WPlayerPrivate::playVideo", "play failed by read frame data timeout");
                    setStop();
                    exitStatus = 10;
                    render_->stopStream();
                    wait = 10 + fp.extraWait;
                    break;
                }
                // Sets how patient the stall handling is. Playing at normal speed, every 30th
                // failure reports 7 and every 100th resets the decoders and restarts a live
                // stream; while starting the reset comes at 300, and speeds outside 1 to 2 double
                // the numbers. The reset is tested first, so at 300 it takes precedence.
                int m = state_ == 1 ? 3 : 1;
                if (speed > 2 || speed < 1) {
                    m *= 2;
                }
                if (failures % (m * 100) == 0) {
                    Log(0, __LINE__, "WPlayerPrivate::playVideo", "reset video handle");
                    for (WVideoDecoder *d : decoders_) {
                        d->lockedReset();
                    }
                    if (render_->streamType() == win::PlayStreamLive) {
                        render_->stopStream();
                        render_->startRealTimeStream();
                    }
                } else if (failures % (m * 30) == 0) {
                    setPlayStatus(7);
                }
                wait = 10 + fp.extraWait;
                break;
            }
            case 6:
                setPlayStatus(8);
                wait = 100;
                break;
            case 7:
                setStop();
                setPlayStatus(11);
                break;
            default:
                wait = 10;
                break;
        }
        // Left before the wait, so pause() needn't wait for the sleep to end.
        videoGate_.leave();
        if (wait > 0) {
            orvel::mediaWait(static_cast<unsigned>(wait));
        }
    }
    destroyDecoders();
    // Only now does the state return to idle, so a new start is refused until the decoders are
    // gone.
    setPlayStatus(exitStatus);
}

// 0 unless a local file is playing and its last time lies after its first; a span too large for an
// int is cut to the largest one.
int WPlayerPrivate::getFileTimeDuration() {
    const int32_t id = render_->playId();
    if (id == 0 || render_->streamType() != win::PlayStreamLocalFile || !sdkHas(&NQ_GetFileTimeDes)) {
        return 0;
    }
    uint32_t first = 0;
    uint32_t last = 0;
    if (NQ_GetFileTimeDes(static_cast<uint32_t>(id), &first, &last) != 0 || last <= first) {
        return 0;
    }
    const uint32_t span = last - first;
    return span > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<int>(span);
}
