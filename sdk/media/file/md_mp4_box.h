// Big-endian helpers shared by the MP4 writer and reader: a growing byte buffer that nests boxes, and bounded reads.
#ifndef MD_MP4_BOX_H
#define MD_MP4_BOX_H

#include <stddef.h>
#include <stdint.h>

#include <cstring>
#include <vector>

namespace mdmp4 {

inline uint32_t Be32(const uint8_t *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void PutBe32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Sampling rates by ADTS / AudioSpecificConfig frequency index.
constexpr uint32_t kAacRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                    22050, 16000, 12000, 11025, 8000,  7350};

inline int AacRateIndex(uint32_t uiRate) {
    for (int i = 0; i < 13; ++i) {
        if (kAacRates[i] == uiRate) {
            return i;
        }
    }
    return 11;
}

// Boxes are opened with Begin, which leaves room for the size, and closed with End, which writes it.
class BoxBuf {
public:
    std::vector<uint8_t> b;

    void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U24(uint32_t v) {
        U8(v >> 16);
        U16(v);
    }
    void U32(uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    void Bytes(const void *p, size_t n) {
        const uint8_t *s = static_cast<const uint8_t *>(p);
        b.insert(b.end(), s, s + n);
    }
    void Type(const char *t) { Bytes(t, 4); }
    size_t Begin(const char *t) {
        size_t at = b.size();
        U32(0);
        Type(t);
        return at;
    }
    size_t BeginFull(const char *t, uint32_t uiVersionFlags) {
        size_t at = Begin(t);
        U32(uiVersionFlags);
        return at;
    }
    void End(size_t at) { PutBe32(&b[at], static_cast<uint32_t>(b.size() - at)); }
    void Matrix() {
        static const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
        for (uint32_t v : m) {
            U32(v);
        }
    }
};

}  // namespace mdmp4

#endif
