/*
 * Removes noise from interleaved 16-bit sound in place, frame by frame, with one WebRTC instance
 * per channel. process() builds the instances when the format or policy differs from the last call
 * and otherwise reuses them. Each frame is split by channel into float buffers, processed and
 * written back. If building fails, release() empties the list, so the next call starts over.
 */
#include "WNoiseSuppressor.h"

#include <cstdio>

#include "WNoiseSuppressorNs.h"

namespace orvel {

namespace {
constexpr int kMaxFrame = 160;  // samples per channel of a 10 ms frame at 16000 Hz
}

void NoiseSuppressor::release() {
    for (NsHandleT *h : handles_) {
        WebRtcNs_Free(h);
    }
    handles_.clear();
    rate_ = 0;
    channels_ = 0;
    policy_ = -1;
}

int NoiseSuppressor::process(int16_t *pcm, int sampleRate, int samples, int channels, int policy) {
    if (pcm == nullptr || samples <= 0) {
        return -1;
    }
    // 10 ms per channel: 80 samples at 8000 Hz, 160 at 16000 Hz. A rate below 100 gives 0 and is
    // refused before the division below.
    const int n = sampleRate / 100 > kMaxFrame ? kMaxFrame : sampleRate / 100;
    if (n <= 0 || channels <= 0) {
        return -1;
    }
    // The sample count covers all channels: 1000 samples of stereo at 16000 Hz are 1000 / 320 = 3
    // frames, and the last 40 samples stay as they are.
    const int frames = samples / (channels * n);
    if (handles_.empty() || rate_ != sampleRate || channels_ != channels || policy_ != policy) {
        release();
        for (int c = 0; c < channels; ++c) {
            NsHandleT *h = WebRtcNs_Create();
            if (h == nullptr) {
                std::fputs("malloc error.\n", stderr);
                release();
                return -1;
            }
            // Listed before it is set up, so that release() also frees it when a later step fails.
            handles_.push_back(h);
            // The library also takes 32000 and 48000 Hz, but then only processes a band of the frame: the two rates
            // of whole-band processing are the ones accepted here.
            if ((sampleRate != 8000 && sampleRate != 16000) || WebRtcNs_Init(h, static_cast<uint32_t>(sampleRate)) != 0) {
                std::fputs("WebRtcNs_Init fail\n", stderr);
                release();
                return -1;
            }
            if (WebRtcNs_set_policy(h, policy) != 0) {
                std::fputs("WebRtcNs_set_policy fail\n", stderr);
                release();
                return -1;
            }
        }
        rate_ = sampleRate;
        channels_ = channels;
        policy_ = policy;
        in_.assign(static_cast<size_t>(n), 0.0f);
        out_.assign(static_cast<size_t>(n), 0.0f);
    }
    for (int f = 0; f < frames; ++f) {
        int16_t *frame = pcm + static_cast<size_t>(f) * n * channels;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < n; ++i) {
                in_[i] = static_cast<float>(frame[i * channels + c]);
            }
            const float *inBands[1] = {in_.data()};
            float *outBands[1] = {out_.data()};
            WebRtcNs_Analyze(handles_[c], in_.data());
            WebRtcNs_Process(handles_[c], inBands, 1, outBands);
            for (int i = 0; i < n; ++i) {
                float v = out_[i];
                // Clamped first, because converting a float outside the 16-bit range is undefined
                // in C++.
                v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
                frame[i * channels + c] = static_cast<int16_t>(v);
            }
        }
    }
    return 1;
}

int suppressNoise(int16_t *pcm, int sampleRate, int samples, int channels, int policy) {
    NoiseSuppressor ns;
    return ns.process(pcm, sampleRate, samples, channels, policy);
}

}  // namespace orvel
