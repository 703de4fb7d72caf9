// Which display adapter decodes: the process-wide list of adapters, the index of the one in use and the switch of
// hardware decoding for the whole process.
#ifndef WGPUDECODER_H
#define WGPUDECODER_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct DisplayCardInfo {
    int32_t kind = 0;  // 0 another maker, 1 Intel, 2 NVIDIA
    std::string name;
};

class WGPUDecoder {
public:
    // Made on first use (enabled, probed), never destroyed.
    static WGPUDecoder *instance();

    // Probes the adapters again, index back to 0, and logs the list.
    void resetInfo();
    // The kind of the adapter at the current index; 0 when disabled, the list is empty or used up (the index then
    // becomes -1).
    int getDecoderType();
    // After a decoder of that kind failed: moves the index past the current adapter when it is of that kind (several
    // decoders failing on one adapter move it once).
    void advanceAfterFailure(int kind);

    // What WPlayer::openHwDecode, closeHwDecode and isHwDecode do: enabling a disabled decoder probes again.
    void openHwDecode();
    void closeHwDecode();
    bool isHwDecode();

    int currentIndex();
    std::vector<DisplayCardInfo> cards();

private:
    WGPUDecoder() = default;
    // Called with mutex_ held.
    void queryDisplayCards();

    int32_t index_ = 0;
    std::vector<DisplayCardInfo> cards_;
    bool enabled_ = true;
    std::mutex mutex_;
};

#endif
