/*
 * Turns the frames pulled from a render into pictures in a shared WVideoFrame. parseVideoStream
 * pulls one frame and hands it to handleFrame, which maps the render's codes, applies any
 * postponed reset, opens a codec if needed and decodes. A decoded picture goes on to writePicture,
 * while a frame without one goes to countFailure, which after repeated failures changes adapter or
 * codec type. JPEG data skips the codec and is stored as it is. The private helpers expect mutex_
 * to be held already, since it guards the codec, the flags and the statistics.
 */
#include "WVideoDecoder.h"

#include <cstring>

#include "WGPUDecoder.h"
#include "WLibraryInfo.h"
#include "WMediaRenderPrivate.h"
#include "WMediaSdk.h"
#include "WMediaWait.h"
#include "WVideoFramePrivate.h"

namespace {

// Upper size of the statistics window: updateStatistics trims back to 25 samples on reaching 31,
// so the space reserved in the constructor is never outgrown.
constexpr size_t kMaxSamples = 31;

// Codec type 2 is H.264 and 4 is HEVC; the kind picks software (0), QSV (1) or CUVID (2). Any
// other pair gives an empty name, which decoderAlloc treats as a hardware decoder that failed to
// open.
const char *CodecName(int codecType, int kind) {
    if (codecType == 2) {
        return kind == 0 ? "h264" : kind == 1 ? "h264_qsv" : kind == 2 ? "h264_cuvid" : "";
    }
    if (codecType == 4) {
        return kind == 0 ? "hevc" : kind == 1 ? "hevc_qsv" : kind == 2 ? "hevc_cuvid" : "";
    }
    return "";
}

void Info(int line, const char *function, const std::string &message) {
    WLibraryInfo::instance()->writeLog(1, line, function, message);
}

}  // namespace

WVideoDecoder::WVideoDecoder(int cameraId, bool open)
    : cameraId_(cameraId), open_(open), frame_(std::make_shared<WVideoFrame>()) {
    stamps_.reserve(kMaxSamples + 1);
    ticks_.reserve(kMaxSamples + 1);
    lengths_.reserve(kMaxSamples + 1);
}

// Takes no lock, so no pull may still be running on this object.
WVideoDecoder::~WVideoDecoder() { freeCodec(); }

void WVideoDecoder::freeCodec() {
    if (codec_ != nullptr) {
        Kesta_Ffmpeg_Video_DecoderFree(codec_);
        codec_ = nullptr;
    }
}

// Call with mutex_ held; the mutex is not recursive, so code already inside it must use this and
// not lockedReset. The old frame object lives on for readers that still hold its pointer. Codec
// type, hardware kind, failure counters and statistics are kept, and countFailure relies on the
// first two after its reset.
void WVideoDecoder::reset() {
    freeCodec();
    std::memset(&description_, 0, sizeof(description_));
    frame_ = std::make_shared<WVideoFrame>();
    softwareOpenFailed_ = false;
    descriptionChanged_ = false;
}

void WVideoDecoder::setOpen(bool open) {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = open;
    if (!open) {
        reset();
    }
}

void WVideoDecoder::lockedReset() {
    std::lock_guard<std::mutex> lock(mutex_);
    reset();
}

bool WVideoDecoder::isOpen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return open_;
}

// Hands out a shared reference, so the caller's frame outlives a reset. Ask again for each
// picture, because a reset or a size change puts another object in its place.
std::shared_ptr<WVideoFrame> WVideoDecoder::frame() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frame_;
}
int WVideoDecoder::regionValue() {
    std::lock_guard<std::mutex> lock(mutex_);
    return region_;
}
int WVideoDecoder::frameType() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frameType_;
}
std::string WVideoDecoder::codecName() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codecName_;
}
int WVideoDecoder::codecType() {
    std::lock_guard<std::mutex> lock(mutex_);
    return codecType_;
}
int WVideoDecoder::hardwareKind() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hardwareKind_;
}

// Does nothing for types other than 2 and 4, or after a failed software open. Otherwise each
// failed hardware open advances the shared adapter choice and the loop asks again. Kind 0 ends the
// loop whether or not the software codec opens, so codec_ may still be null on return.
void WVideoDecoder::decoderAlloc() {
    if (codec_ != nullptr || (codecType_ != 2 && codecType_ != 4) || softwareOpenFailed_) {
        return;
    }
    WGPUDecoder *gpu = WGPUDecoder::instance();
    for (;;) {
        hardwareKind_ = gpu->getDecoderType();
        codecName_ = CodecName(codecType_, hardwareKind_);
        Info(__LINE__, "WVideoDecoder::decoderAlloc",
             "creat decode camera id: " + std::to_string(cameraId_) + " decodec type : " + codecName_);
        if (hardwareKind_ == 0) {
            codec_ = Kesta_Ffmpeg_Video_DecoderAlloc(codecType_ == 2 ? 1 : 3);
            // Remembered so that later frames don't repeat a hopeless open; reset() clears it.
            softwareOpenFailed_ = codec_ == nullptr;
            return;
        }
        codec_ = codecName_.empty() ? nullptr : Kesta_Ffmpeg_Video_DecoderAllocEx(codecName_.c_str());
        if (codec_ != nullptr) {
            return;
        }
        // Opening a hardware decoder costs the front end's retries: take the next adapter (or software) now rather
        // than failing that open again on every frame.
        gpu->advanceAfterFailure(hardwareKind_);
    }
}

// Overwrites description_ only on success, so a failed query leaves the earlier values for
// comparison.
bool WVideoDecoder::readDescription(WMediaRenderPrivate *render) {
    stru_NQ_VIDEO_PARAM param;
    std::memset(&param, 0, sizeof(param));
    if (render == nullptr || !orvel::sdkHas(&NQ_GetVideoDescribe) ||
        NQ_GetVideoDescribe(static_cast<uint32_t>(render->playId()), cameraId_, &param) != 0) {
        return false;
    }
    description_ = param;
    return true;
}

int WVideoDecoder::parseVideoStream(WMediaRenderPrivate *render, int *pending, bool keyFramesOnly) {
    unsigned char *data = nullptr;
    int length = 0;
    int type = 0;
    unsigned timeStamp = 0;
    unsigned framesPending = 0;
    unsigned playTimeStamp = 0;
    // The pull runs before mutex_ is taken, so setOpen and the getters don't wait for it. A null
    // render is given the code -201 and ends as WDECODE_NO_STREAM.
    int rc = render != nullptr ? render->getVideoFrame(&data, &length, &type, &timeStamp, &framesPending, cameraId_,
                                                       &playTimeStamp)
                               : -201;
    if (pending != nullptr) {
        *pending = static_cast<int>(framesPending);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return handleFrame(render, rc, data, length, type, timeStamp, framesPending, playTimeStamp, keyFramesOnly);
}

// The order of the checks matters: render codes first, then the key frame filter, then postponed
// resets, and the codec last. A frame rejected early therefore leaves a requested reset waiting
// for the next usable frame.
int WVideoDecoder::handleFrame(WMediaRenderPrivate *render, int rc, unsigned char *data, int length, int type,
                               unsigned timeStamp, unsigned pending, unsigned playTimeStamp, bool keyFramesOnly) {
    if (!open_) {
        return WDECODE_WRITTEN;
    }
    switch (rc) {
        case -201:
        case -101:
            return WDECODE_NO_STREAM;
        case -202:
            return WDECODE_STOPPED;
        case -102:
            // Only noted here; the old picture stays readable until a usable frame of the new
            // stream arrives.
            resetRequested_ = true;
            return WDECODE_SWITCHED;
        case -100:
            descriptionChanged_ = true;
            return WDECODE_BAD_FRAME;
        default:
            break;
    }
    if (rc != 0 || data == nullptr || length <= 0) {
        return WDECODE_BAD_FRAME;
    }
    if (keyFramesOnly && type != 1) {
        return WDECODE_NOT_KEY;
    }
    if (resetRequested_) {
        reset();
        resetRequested_ = false;
    }
    // A new stream description alone doesn't cost the codec: it is dropped only if the encode type
    // or width differs from before. The old values are copied first because readDescription
    // overwrites them.
    if (descriptionChanged_ && codec_ != nullptr) {
        descriptionChanged_ = false;
        const stru_NQ_VIDEO_PARAM before = description_;
        if (readDescription(render) && (before.uiEncType != description_.uiEncType || before.uiWidth != description_.uiWidth)) {
            reset();
        }
    }
    // Also reached for each JPEG frame, since JPEG never opens a codec; the type is then read
    // afresh every time, so a change to another type is noticed.
    if (codec_ == nullptr && !softwareOpenFailed_) {
        if (!readDescription(render)) {
            return WDECODE_BAD_FRAME;
        }
        codecType_ = static_cast<int32_t>(description_.uiEncType);
        // A description with a width but no encode type still gets a codec: HEVC is assumed for
        // the main stream and H.264 for the others. If that is wrong, countFailure later swaps the
        // two. render can't be null here, because readDescription would have failed.
        if (codecType_ == 0) {
            if (description_.uiWidth == 0) {
                return WDECODE_BAD_FRAME;
            }
            Info(__LINE__, "WVideoDecoder::parseVideoStream", "video handle encode type: 0");
            codecType_ = render->codeStream() == win::CodeStreamMain ? 4 : 2;
        }
        decoderAlloc();
    }
    if (codecType_ == 1) {
        WVideoFramePrivate *f = frame_->getPrivate();
        {
            std::lock_guard<std::mutex> frameLock(f->mutex);
            if (!orvel::writeJpeg(*f, data, static_cast<size_t>(length))) {
                return WDECODE_BAD_FRAME;
            }
            f->timeStamp = timeStamp;
            f->encodeName = "jpeg";
        }
        frameType_ = type;
        pending_ = static_cast<int32_t>(pending);
        return WDECODE_WRITTEN;
    }
    unsigned char *planes[3] = {nullptr, nullptr, nullptr};
    int lineSizes[3] = {0, 0, 0};
    int width = 0;
    int height = 0;
    if (codec_ != nullptr) {
        Kesta_Ffmpeg_Video_DecodeFrame(codec_, data, static_cast<unsigned>(length), planes, lineSizes, &width, &height,
                                       nullptr);
    }
    // Success is judged by the size alone: it stays 0 x 0 when there is no codec or the decoder
    // gave no picture.
    if (width == 0 || height == 0) {
        return countFailure(render, data, length, type);
    }
    failures_ = 0;
    keyFailures_ = 0;
    return writePicture(render, planes, lineSizes, width, height, length, type, timeStamp, pending, playTimeStamp);
}

// Falls back only on a key frame, after at least 10 failures in a row of which 2 were key frames.
// With key frames as failures 1 and 12, nothing happens at 10 or 11 and the fall-back comes at 12.
// Waiting for a key frame lets the new codec start on data it can decode alone.
int WVideoDecoder::countFailure(WMediaRenderPrivate *render, const unsigned char *data, int length, int type) {
    ++failures_;
    if (type == 1) {
        ++keyFailures_;
    }
    if (type != 1 || failures_ < 10 || keyFailures_ < 2) {
        return WDECODE_NO_PICTURE;
    }
    WGPUDecoder::instance()->advanceAfterFailure(hardwareKind_);
    reset();
    failures_ = 0;
    keyFailures_ = 0;
    readDescription(render);
    codecName_.clear();
    // With software there is no further adapter to try, so the codec type itself is doubted and
    // H.264 and HEVC change places. After a hardware failure the type is kept.
    if (hardwareKind_ == 0) {
        codecType_ = codecType_ == 2 ? 4 : codecType_ == 4 ? 2 : codecType_;
    }
    if (codecType_ == 0) {
        return WDECODE_BAD_FRAME;
    }
    decoderAlloc();
    // Feeds this key frame to the new codec so that the following frames have their reference; its
    // picture is not collected, hence WDECODE_NO_PICTURE.
    if (codec_ != nullptr) {
        unsigned char *planes[3] = {nullptr, nullptr, nullptr};
        int lineSizes[3] = {0, 0, 0};
        Kesta_Ffmpeg_Video_DecodeFrame(codec_, data, static_cast<unsigned>(length), planes, lineSizes, nullptr, nullptr,
                                       nullptr);
    }
    return WDECODE_NO_PICTURE;
}

// Copies the planes and the stream's figures under one hold of the frame's lock, so a reader that
// locks the frame sees a picture and its time stamp together.
int WVideoDecoder::writePicture(WMediaRenderPrivate *render, const unsigned char *const planes[3],
                                const int lineSizes[3], int width, int height, int length, int type,
                                unsigned timeStamp, unsigned pending, unsigned playTimeStamp) {
    orvel::DecodedPicture picture;
    for (int i = 0; i < 3; ++i) {
        picture.plane[i] = planes[i];
        picture.lineSize[i] = lineSizes[i];
    }
    picture.width = width;
    picture.height = height;
    std::shared_ptr<WVideoFrame> keep = frame_;  // alive while its lock is held, whatever replaces frame_
    WVideoFramePrivate *f = keep->getPrivate();
    {
        std::lock_guard<std::mutex> frameLock(f->mutex);
        orvel::WriteResult written = orvel::writePicture(*f, picture);
        if (written == orvel::WriteResult::SizeChanged) {
            // The codec stays: the next picture, already of the new size, fills a new frame. Readers of the old frame
            // keep its last picture.
            frame_ = std::make_shared<WVideoFrame>();
            return WDECODE_BAD_FRAME;
        }
        if (written == orvel::WriteResult::NoMemory) {
            return WDECODE_BAD_FRAME;
        }
        updateStatistics(playTimeStamp, length);
        if (type == 1) {
            // A first key frame at time stamp 0 counts as one: the interval is 0 only until two were decoded.
            f->keyFrameInterval =
                lastKeyTimeStamp_ < 0 ? 0 : static_cast<int32_t>(static_cast<int64_t>(playTimeStamp) - lastKeyTimeStamp_);
            lastKeyTimeStamp_ = playTimeStamp;
        }
        f->timeStamp = timeStamp;
        f->encodeName = codecName_;
        f->streamFrameRate = streamFrameRate_;
        f->streamBitRate = streamBitRate_;
        f->localFrameRate = localFrameRate_;
        f->localBitRate = localBitRate_;
    }
    frameType_ = type;
    pending_ = static_cast<int32_t>(pending);
    // The region belongs to this picture's time stamp; it falls back to 0 without a play id,
    // without the SDK call or when the call fails, so an old region is not carried over.
    uint32_t value = 0;
    const int32_t playId = render != nullptr ? render->playId() : 0;
    if (playId != 0 && orvel::sdkHas(&NQ_GetStreamRegionInfByTimeStamp) &&
        NQ_GetStreamRegionInfByTimeStamp(static_cast<uint32_t>(playId), timeStamp, &value) == 0) {
        region_ = value;
    } else {
        region_ = 0;
    }
    return WDECODE_WRITTEN;
}

// Rates are computed at 15 samples for an early value, then at 31. Dropping the 6 oldest leaves
// 25, so from then on they are renewed every 6 pictures.
void WVideoDecoder::updateStatistics(unsigned playTimeStamp, int length) {
    stamps_.push_back(playTimeStamp);
    ticks_.push_back(orvel::mediaTick());
    lengths_.push_back(length);
    const size_t n = stamps_.size();
    if (n != 15 && n < kMaxSamples) {
        return;
    }
    // n samples span n - 1 intervals, so the first frame's bytes are left out. For 31 stamps 40 ms
    // apart and 5000 bytes each, the span is 1200 ms, giving 25 frames per second and 150000
    // bytes, about 122 units of 1024 bytes per second.
    double bytes = 0;
    for (size_t i = 1; i < n; ++i) {
        bytes += lengths_[i];
    }
    // In double: spans shorter than the sample count, or longer than a second, would lose everything in integers.
    const double streamSpan = static_cast<double>(static_cast<int64_t>(stamps_.back()) - static_cast<int64_t>(stamps_.front()));
    // Equal stamps, or stamps that jumped back, give no usable span; the previous rates then stay.
    if (streamSpan > 0) {
        streamFrameRate_ = 1000.0 / (streamSpan / static_cast<double>(n - 1));
        streamBitRate_ = (1000.0 / streamSpan) * bytes / 1024.0;
    }
    // The tick is 32 bits wide and wraps: its difference is taken in unsigned arithmetic.
    const double localSpan = static_cast<double>(static_cast<uint32_t>(ticks_.back() - ticks_.front()));
    if (localSpan > 0) {
        localFrameRate_ = 1000.0 / (localSpan / static_cast<double>(n - 1));
        localBitRate_ = (1000.0 / localSpan) * bytes / 1024.0;
    }
    if (n > 30) {
        stamps_.erase(stamps_.begin(), stamps_.begin() + 6);
        ticks_.erase(ticks_.begin(), ticks_.begin() + 6);
        lengths_.erase(lengths_.begin(), lengths_.begin() + 6);
    }
}
