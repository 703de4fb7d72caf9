// The player's sound: the audio thread, decoding to 16-bit PCM, noise suppression, pacing against the pictures, and
// talk encoding.
#include <cstring>
#include <mutex>

#include "WLibraryInfo.h"
#include "WMediaSdk.h"
#include "WMediaWait.h"
#include "WPlayerPrivate.h"

using orvel::sdkHas;
using orvel::player::kMaxTalkPcm;
using orvel::player::kPcmBlock;

namespace {

void Info(int line, const std::string &message) {
    WLibraryInfo::instance()->writeLog(1, line, "WPlayerPrivate::parseAudioStream", message);
}

// Guards TalkParam(). It is never deleted, so a thread still running during static destruction can
// lock it.
std::mutex &TalkMutex() {
    static auto *m = new std::mutex();
    return *m;
}
// One talk format for all players, all zero until setTalkAudioParameter() is called;
// sendTalkAudioData() then passes sound through unencoded.
stru_NQ_AUDIO_PARAM &TalkParam() {
    static stru_NQ_AUDIO_PARAM param{};
    return param;
}

}  // namespace

// Puts the codec back to the state in which parseAudioStream() reads the stream's parameters
// again: no decoder and codecType 0. It takes no lock, as it runs on the audio thread or after
// that thread was joined.
void WPlayerPrivate::releaseAudioCodec() {
    audio_.length = 0;
    audioPending_ = 0;
    // The parameters belong to one run: the next stream may have other ones.
    audio_.codecType = 0;
    audio_.sampleRate = 0;
    audio_.channels = 0;
    audio_.bitsPerSample = 0;
    if (audioDecoder_ != nullptr) {
        Kesta_Ffmpeg_Audio_DecoderFree(audioDecoder_);
        audioDecoder_ = nullptr;
    }
    if (resampler_ != nullptr) {
        Kesta_Ffmpeg_Audio_ScaleFree(resampler_);
        resampler_ = nullptr;
    }
    suppressor_.release();
}

// The audio thread's loop: one frame per pass, read and delivered inside the gate. The codec is
// released on both sides of the loop, so no run inherits another's decoder.
void WPlayerPrivate::playAudio() {
    releaseAudioCodec();
    while (!stop_) {
        std::this_thread::yield();
        if (!audioGate_.enter(stop_)) {
            break;
        }
        const int r = parseAudioStream();
        // Delivered inside the gate, as pictures are: once pause returns, no block read before it comes out after.
        if (r == 0 && outputsAllowed()) {
            owner_->onAudioFrame(audio_);
        }
        // Left before the wait, so pause() doesn't have to sit out the sleep.
        audioGate_.leave();
        // 0 is a delivered block and waits the computed time, 4 means nothing to play, and 5 is a
        // block dropped to catch up, hence the shortest wait.
        if (r == 0) {
            orvel::mediaWait(static_cast<unsigned>(audioWait_));
        } else if (r == 4) {
            orvel::mediaWait(12);
        } else if (r == 5) {
            orvel::mediaWait(1);
        }
    }
    releaseAudioCodec();
}

int WPlayerPrivate::parseAudioStream() {
    WMediaRenderPrivate *render = render_.get();
    unsigned char *data = nullptr;
    int length = 0;
    unsigned timeStamp = 0;
    unsigned pending = 0;
    const int rc = render != nullptr ? render->getAudioFrame(&data, &length, &timeStamp, &pending) : -201;
    if (rc == -100) {
        // New parameters: the next frame reads them.
        releaseAudioCodec();
        return 4;
    }
    // Tested after the read, so a muted player keeps taking frames off the stream and discards
    // them instead of letting them pile up.
    if (mute_.load() || rc < 0 || length <= 0 || data == nullptr) {
        return 4;
    }
    if (audioDecoder_ == nullptr && audio_.codecType == 0) {
        const stru_NQ_AUDIO_PARAM p = render->getAudioParam();
        audio_.codecType = static_cast<int32_t>(p.uiEncType);
        audio_.sampleRate = static_cast<int32_t>(p.uiSampleRate);
        audio_.channels = static_cast<int32_t>(p.uiChannel);
        audio_.bitsPerSample = static_cast<int32_t>(p.uiDepth);
        Info(__LINE__, "Audio Param " + deviceId_ + "  Encode type:" + std::to_string(audio_.codecType) +
                           " Sample Rate:" + std::to_string(audio_.sampleRate));
        // Type 0 means the parameters aren't known yet. As codecType stays 0, the next frame asks
        // again.
        if (audio_.codecType == 0) {
            return 4;
        }
        // For this codec the record describes the decoder's output, not the stream: decodeAudio()
        // converts everything to 16-bit mono at 8000 Hz.
        if (audio_.codecType == 8) {
            audioDecoder_ = Kesta_Ffmpeg_Audio_DecoderAlloc(1);
            audio_.sampleRate = 8000;
            audio_.channels = 1;
            audio_.bitsPerSample = 16;
        }
    }
    // Decided before decoding, so a late block costs no decoding time.
    if (orvel::player::audioDrops(playPosition_.load(), timeStamp, static_cast<int>(pending))) {
        return 5;
    }
    const int pcmLength = decodeAudio(data, length);
    if (pcmLength <= 0) {
        Info(__LINE__, "Audio Parse Err audio data size:" + std::to_string(length));
        return 4;
    }
    if (orvel::player::noiseSuppression()) {
        // Takes samples, so the byte length is halved. The result isn't checked: at a rate the
        // suppressor refuses, the block plays as decoded.
        suppressor_.process(reinterpret_cast<int16_t *>(audio_.pcm), audio_.sampleRate, pcmLength / 2,
                            audio_.channels, 2);
    }
    audio_.length = pcmLength;
    // The time stamp counts milliseconds from the day base: a base of 86400 and a stamp of 61500
    // give 86461 seconds and 500 milliseconds.
    audio_.seconds = static_cast<int32_t>(static_cast<int64_t>(dayBase_.load()) + timeStamp / 1000);
    audio_.milliseconds = static_cast<int32_t>(timeStamp % 1000);
    audioPending_ = static_cast<int32_t>(pending);
    const int64_t position = playPosition_.load();
    // Each picture position corrects the wait once and is then set to 0. Blocks that arrive before
    // the next picture reuse the last wait, and audioDrops() keeps them all.
    if (position > 0) {
        audioWait_ = orvel::player::audioWait(audioWait_, render->streamType() == win::PlayStreamLive,
                                              audio_.sampleRate, pcmLength, audio_.seconds, audio_.milliseconds,
                                              position);
        playPosition_ = 0;
    }
    return 0;
}

// The PCM length written into the record, or 0 for a frame that gives none (unknown codec, decoder error, a frame
// whose PCM would not fit the record's block).
int WPlayerPrivate::decodeAudio(const unsigned char *data, int length) {
    short *pcm = reinterpret_cast<short *>(audio_.pcm);
    switch (audio_.codecType) {
        case 1:
            if (length > kPcmBlock) {
                return 0;
            }
            std::memcpy(audio_.pcm, data, static_cast<size_t>(length));
            return length;
        case 2:
        case 4:
            // Each G.711 byte becomes one 16-bit sample, so the input may fill only half the
            // block.
            if (length > kPcmBlock / 2) {
                return 0;
            }
            return audio_.codecType == 2
                       ? Kesta_G711_DecAlaw(reinterpret_cast<const char *>(data), static_cast<unsigned>(length), pcm)
                       : Kesta_G711_DecUlaw(reinterpret_cast<const char *>(data), static_cast<unsigned>(length), pcm);
        case 8:
            break;
        default:
            return 0;
    }
    if (audioDecoder_ == nullptr) {
        return 0;
    }
    unsigned char *planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int samples = 0;
    int rate = 0;
    int channels = 0;
    int format = 0;
    if (Kesta_Ffmpeg_Audio_DecodeFrame(audioDecoder_, data, length, planes, &samples, &rate, &channels, &format) <= 0 ||
        samples <= 0 || planes[0] == nullptr) {
        return 0;
    }
    // Anything but 16-bit mono at 8000 Hz goes through the resampler, so the PCM matches the record's parameters.
    if (format != 2 || rate != 8000 || channels != 1) {
        // A resampler fits one input format, so a change of channels, format or rate in mid-stream
        // needs a new one.
        if (resampler_ != nullptr &&
            (resamplerFormat_[0] != channels || resamplerFormat_[1] != format || resamplerFormat_[2] != rate)) {
            Kesta_Ffmpeg_Audio_ScaleFree(resampler_);
            resampler_ = nullptr;
        }
        if (resampler_ == nullptr) {
            resampler_ = Kesta_Ffmpeg_Audio_ScaleAlloc(channels, format, rate, 1, 2, 8000);
            resamplerFormat_[0] = channels;
            resamplerFormat_[1] = format;
            resamplerFormat_[2] = rate;
        }
        if (resampler_ == nullptr) {
            return 0;
        }
        int out = 0;
        // Room and result are both counted in samples, while this method returns bytes, hence the
        // doubling below.
        if (Kesta_Ffmpeg_Audio_ScaleFrame(resampler_, planes, samples, reinterpret_cast<unsigned char *>(audio_.pcm),
                                          kPcmBlock / 2, &out) < 0) {
            return 0;
        }
        return out * 2;
    }
    if (samples * 2 > kPcmBlock) {
        return 0;
    }
    std::memcpy(audio_.pcm, planes[0], static_cast<size_t>(samples) * 2);
    return samples * 2;
}

// Stores the format for sendTalkAudioData() and then hands it to the SDK. The local copy lets the
// SDK call run outside the lock.
bool WPlayerPrivate::setTalkAudioParameter(const stru_NQ_AUDIO_PARAM *param) {
    if (param == nullptr) {
        return false;
    }
    stru_NQ_AUDIO_PARAM copy = *param;
    {
        std::lock_guard<std::mutex> lock(TalkMutex());
        TalkParam() = copy;
    }
    return sdkHas(&NQ_SetAudioParameter) && NQ_SetAudioParameter(&copy) == 0;
}

bool WPlayerPrivate::sendTalkAudioData(const char *pcm, int length, unsigned timeStamp) {
    // One call fills at most one 4096-byte G.711 block.
    if (pcm == nullptr || length <= 0 || length > kMaxTalkPcm || !sdkHas(&NQ_WriteAudioFrame)) {
        return false;
    }
    uint32_t type;
    {
        std::lock_guard<std::mutex> lock(TalkMutex());
        type = TalkParam().uiEncType;
    }
    // The bits pick the encoding. Bit 1, or none of the low three, sends the sound as it is;
    // otherwise bit 2 means A-law and bit 4 mu-law. So 3 and 8 go out unchanged, and 6 is encoded
    // as A-law.
    if ((type & 1u) != 0 || (type & 7u) == 0) {
        return NQ_WriteAudioFrame(pcm, length, timeStamp) == 0;
    }
    char block[kPcmBlock];
    // The encoders read whole 16-bit samples: an odd last byte is left out.
    const unsigned bytes = static_cast<unsigned>(length) & ~1u;
    int n;
    short samples[kMaxTalkPcm / 2];
    // Copied into an array of shorts, because the caller's char buffer need not be aligned for
    // 16-bit access. A length of 321 copies 320 bytes.
    std::memcpy(samples, pcm, bytes);
    if ((type & 2u) != 0) {
        n = Kesta_G711_EncAlaw(samples, bytes, block);
    } else {
        n = Kesta_G711_EncUlaw(samples, bytes, block);
    }
    if (n <= 0) {
        return false;
    }
    return NQ_WriteAudioFrame(block, n, timeStamp) == 0;
}

// -1 for an unknown camera. A camera that names no ability of its own gets the encoding type of
// the current audio stream instead.
int WPlayerPrivate::ringToneDecAbility(const std::string &deviceId) {
    stru_CFG_CAMERA_NODE *camera = NQ_GetCameraInfo(deviceId.c_str(), 0);
    if (camera == nullptr) {
        return -1;
    }
    if (camera->RingToneDecAbility != 0) {
        return static_cast<int>(camera->RingToneDecAbility);
    }
    return static_cast<int>(render_->getAudioParam().uiEncType);
}
