// G.711 A-law and mu-law in the common public reference form: A-law from the sample shifted to 13 bits, mu-law
// from 14 bits with the bias 0x84 and clipping at 8159; A-law/mu-law conversion through the transcoding tables
// of the recommendation (indexed by the code with its sign and even-bit inversion removed).
#include "g711_internal.h"

#include "kesta.h"

namespace {

// Converts between 16-bit linear samples and 8-bit A-law or mu-law codes. The per-sample functions
// do the arithmetic; EncodeAll and ConvertAll apply them across a buffer, while DecodeAll reads
// tables built once from AlawToLinear and UlawToLinear. The exported calls bind a law to one of
// these loops. Their lengths count input bytes, their results count output bytes, and a null
// buffer gives 0.
const short kSegAEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
const short kSegUEnd[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
// Scaled for 16-bit samples, as UlawToLinear uses it; the encoder works on 14 bits and shifts it
// down to 33.
constexpr int kBias = 0x84;
constexpr int kClip = 8159;

// Entries run from 1 to 128, one above the code they stand for, so UlawToAlaw subtracts 1.
const unsigned char kUlawToAlaw[128] = {
    1,   1,   2,   2,   3,   3,   4,   4,   5,   5,   6,   6,   7,   7,   8,   8,   9,   10,  11,  12,  13,  14,
    15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  27,  29,  31,  33,  34,  35,  36,  37,  38,  39,  40,
    41,  42,  43,  44,  46,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  82,  83,  84,  85,  86,  87,  88,
    89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110,
    111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128};

const unsigned char kAlawToUlaw[128] = {
    1,   3,   5,   7,   9,   11,  13,  15,  16,  17,  18,  19,  20,  21,  22,  23,  24,  25,  26,  27,  28,  29,
    30,  31,  32,  32,  33,  33,  34,  34,  35,  35,  36,  37,  38,  39,  40,  41,  42,  43,  44,  45,  46,  47,
    48,  48,  49,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  64,  65,  66,
    67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// Finds the first bound that value does not exceed, so a value equal to a bound stays in the lower
// segment. 8 means it lies above them all.
int Segment(int value, const short *ends) {
    for (int i = 0; i < 8; ++i) {
        if (value <= ends[i]) {
            return i;
        }
    }
    return 8;
}

}  // namespace

namespace kesta {

// Example: 1000 becomes 125, which falls in segment 2; the code is 0x2F, and XOR with 0xD5 gives
// 0xFA.
unsigned char LinearToAlaw(short sample) {
    int pcm = sample >> 3;
    int mask;
    if (pcm >= 0) {
        mask = 0xD5;
    } else {
        mask = 0x55;
        // Maps -1 to 0 and -4096 to 4095, so the magnitude stays within the last bound, 0xFFF. A
        // plain negation would give 4096 and pass it.
        pcm = -pcm - 1;
    }
    int seg = Segment(pcm, kSegAEnd);
    if (seg >= 8) {
        return static_cast<unsigned char>(0x7F ^ mask);
    }
    int code = seg << 4;
    // Segments 0 and 1 share one step size, so both shift by 1; from segment 2 on the step doubles
    // each time.
    code |= seg < 2 ? (pcm >> 1) & 0xF : (pcm >> seg) & 0xF;
    return static_cast<unsigned char>(code ^ mask);
}

// Example: 0xFA becomes 0xAF, which is segment 2 with t = 240 + 264 = 504, doubled to 1008. The 8
// within each offset puts the result in the middle of its step of 16.
short AlawToLinear(unsigned char code) {
    int a = code ^ 0x55;
    int t = (a & 0xF) << 4;
    int seg = (a & 0x70) >> 4;
    switch (seg) {
        case 0: t += 8; break;
        case 1: t += 0x108; break;
        default:
            t += 0x108;
            t <<= seg - 1;
    }
    return static_cast<short>((a & 0x80) != 0 ? t : -t);
}

// Example: 1000 becomes 250, and 283 with the bias, which falls in segment 3; the code 0x31 is
// inverted to 0xCE.
unsigned char LinearToUlaw(short sample) {
    int pcm = sample >> 2;
    int mask;
    if (pcm < 0) {
        pcm = -pcm;
        mask = 0x7F;
    } else {
        mask = 0xFF;
    }
    if (pcm > kClip) {
        pcm = kClip;
    }
    pcm += kBias >> 2;
    int seg = Segment(pcm, kSegUEnd);
    // Reached by clipped samples: 8159 + 33 is 8192, one above the last bound. They get 0x80 when
    // positive and 0x00 when negative.
    if (seg >= 8) {
        return static_cast<unsigned char>(0x7F ^ mask);
    }
    int code = (seg << 4) | ((pcm >> (seg + 1)) & 0xF);
    return static_cast<unsigned char>(code ^ mask);
}

// Example: 0xCE inverts to 0x31, so t = 8 + 132 = 140, shifted by 3 to 1120; taking off the bias
// leaves 988.
short UlawToLinear(unsigned char code) {
    int u = ~code & 0xFF;
    int t = ((u & 0xF) << 3) + kBias;
    t <<= (u & 0x70) >> 4;
    return static_cast<short>((u & 0x80) != 0 ? kBias - t : t - kBias);
}

// The sign bit picks the mask that brings the index into 0 to 127: 0xFA ^ 0xD5 is 0x2F. The second
// mask puts the sign back and inverts the bits as mu-law has them.
unsigned char AlawToUlaw(unsigned char a) {
    return static_cast<unsigned char>((a & 0x80) != 0 ? 0xFF ^ kAlawToUlaw[a ^ 0xD5] : 0x7F ^ kAlawToUlaw[a ^ 0x55]);
}

unsigned char UlawToAlaw(unsigned char u) {
    return static_cast<unsigned char>((u & 0x80) != 0 ? 0xD5 ^ (kUlawToAlaw[0xFF ^ u] - 1)
                                                      : 0x55 ^ (kUlawToAlaw[0x7F ^ u] - 1));
}

}  // namespace kesta

namespace {

template <unsigned char (*Encode)(short)>
int EncodeAll(const short *pcm, unsigned int len, char *out) {
    if (pcm == nullptr || out == nullptr) {
        return 0;
    }
    // Two bytes make a sample: a len of 320 gives 160 codes, and an odd last byte is ignored.
    unsigned int n = len / 2;
    for (unsigned int i = 0; i < n; ++i) {
        out[i] = static_cast<char>(Encode(pcm[i]));
    }
    return static_cast<int>(n);
}

// Whole tables, filled once: decoding is one look-up a sample.
struct DecodeTables {
    short alaw[256];
    short ulaw[256];
    DecodeTables() {
        for (int c = 0; c < 256; ++c) {
            alaw[c] = kesta::AlawToLinear(static_cast<unsigned char>(c));
            ulaw[c] = kesta::UlawToLinear(static_cast<unsigned char>(c));
        }
    }
};

const DecodeTables &Tables() {
    // Filled on the first call; C++ lets other threads wait until that is done.
    static const DecodeTables tables;
    return tables;
}

int DecodeAll(const short *table, const char *in, unsigned int len, short *out) {
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    // Codes must be read as unsigned, since a negative char would index before the table.
    const auto *codes = reinterpret_cast<const unsigned char *>(in);
    for (unsigned int i = 0; i < len; ++i) {
        out[i] = table[codes[i]];
    }
    // Counts bytes, not samples: 160 codes return 320, and out needs that much room.
    return static_cast<int>(len * 2);
}

template <unsigned char (*Convert)(unsigned char)>
int ConvertAll(const char *in, unsigned int len, char *out) {
    if (in == nullptr || out == nullptr) {
        return 0;
    }
    for (unsigned int i = 0; i < len; ++i) {
        out[i] = static_cast<char>(Convert(static_cast<unsigned char>(in[i])));
    }
    return static_cast<int>(len);
}

}  // namespace

namespace kesta {
// Drops the byte count, so a null buffer shows only in that nothing is written.
void DecodeAlaw(const unsigned char *in, unsigned int len, short *out) {
    DecodeAll(Tables().alaw, reinterpret_cast<const char *>(in), len, out);
}
void DecodeUlaw(const unsigned char *in, unsigned int len, short *out) {
    DecodeAll(Tables().ulaw, reinterpret_cast<const char *>(in), len, out);
}
}  // namespace kesta

extern "C" {

KESTA_API int Kesta_G711_EncAlaw(const short *psPcm, unsigned int uiLen, char *pcOut) {
    return EncodeAll<kesta::LinearToAlaw>(psPcm, uiLen, pcOut);
}
KESTA_API int Kesta_G711_EncUlaw(const short *psPcm, unsigned int uiLen, char *pcOut) {
    return EncodeAll<kesta::LinearToUlaw>(psPcm, uiLen, pcOut);
}
KESTA_API int Kesta_G711_DecAlaw(const char *pcIn, unsigned int uiLen, short *psOut) {
    return DecodeAll(Tables().alaw, pcIn, uiLen, psOut);
}
KESTA_API int Kesta_G711_DecUlaw(const char *pcIn, unsigned int uiLen, short *psOut) {
    return DecodeAll(Tables().ulaw, pcIn, uiLen, psOut);
}
// One code in gives one code out, so pcOut needs uiLen bytes.
KESTA_API int Kesta_G711_Alaw2Ulaw(const char *pcIn, unsigned int uiLen, char *pcOut) {
    return ConvertAll<kesta::AlawToUlaw>(pcIn, uiLen, pcOut);
}
KESTA_API int Kesta_G711_Ulaw2Alaw(const char *pcIn, unsigned int uiLen, char *pcOut) {
    return ConvertAll<kesta::UlawToAlaw>(pcIn, uiLen, pcOut);
}

}  // extern "C"
