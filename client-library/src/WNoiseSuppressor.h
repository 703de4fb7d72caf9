// The noise suppressor of decoded sound: webrtc-audio-processing's floating-point suppressor, one instance per
// channel, working in place on interleaved 16-bit samples in 10 ms frames.
#ifndef WNOISESUPPRESSOR_H
#define WNOISESUPPRESSOR_H

#include <cstdint>
#include <vector>

struct NsHandleT;

namespace orvel {

class NoiseSuppressor {
public:
    NoiseSuppressor() = default;
    ~NoiseSuppressor() { release(); }
    NoiseSuppressor(const NoiseSuppressor &) = delete;
    NoiseSuppressor &operator=(const NoiseSuppressor &) = delete;

    // -1 with the block unchanged for a null block, no samples, a rate the suppressor does not take (only 8000 and
    // 16000 Hz; "WebRtcNs_Init fail\n" on stderr) or a failed instance; else 1. The instances are kept for the next
    // block and made again when the rate, the channel count or the policy change, so the noise estimate carries
    // over from block to block. Samples after the last whole frame stay unchanged.
    int process(int16_t *pcm, int sampleRate, int samples, int channels, int policy);
    void release();

private:
    std::vector<NsHandleT *> handles_;
    int rate_ = 0;
    int channels_ = 0;
    int policy_ = -1;
    std::vector<float> in_;
    std::vector<float> out_;
};

// One pass with instances of its own, made and freed by the call.
int suppressNoise(int16_t *pcm, int sampleRate, int samples, int channels, int policy);

}  // namespace orvel

#endif
