/*
 * Implements AES on a 16-byte state stored column by column, the order in which the bytes arrive.
 * The constructor derives key length, round count and schedule size from the level, and the other
 * methods rely on these. encrypt() and decrypt() check their input, expand the key once, then run
 * cipherBlock() or invCipherBlock() in place over each block of their own copy, adding the CBC
 * chaining around it. Nothing is kept between calls: the schedule and chain are locals.
 */
#include "Utils/QAESEncryption.h"

#include <cstring>

namespace {

const quint8 kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Indexed by i / nk in expandKey(), which starts at 1, so entry 0 is not read. AES-128 goes
// furthest: word 40 with nk 4 uses entry 10.
const quint8 kRcon[11] = {0x8d, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1b, 0x36};

struct InvSbox {
    quint8 v[256];
    InvSbox() {
        // The table is a permutation of 0 to 255, so every slot of v is filled exactly once. For
        // example kSbox[0] is 0x63, so v[0x63] becomes 0.
        for (int i = 0; i < 256; ++i) v[kSbox[i]] = quint8(i);
    }
};
const InvSbox kInvSbox;

// Doubles in the AES field: when the top bit is shifted out, 0x1b is folded in. 0x57 gives 0xae,
// and 0xae gives 0x15c ^ 0x1b, cut to 0x47 by the cast.
inline quint8 xtime(quint8 x) { return quint8((x << 1) ^ (((x >> 7) & 1) * 0x1b)); }

// Field multiplication by shift and add: x is doubled per bit of y and XORed in where the bit is
// set. For y = 9 (binary 1001) the result is x ^ 8x.
quint8 mul(quint8 x, quint8 y) {
    quint8 r = 0;
    while (y) {
        if (y & 1) r ^= x;
        x = xtime(x);
        y >>= 1;
    }
    return r;
}

void addRoundKey(quint8 *s, const quint8 *rk) {
    for (int i = 0; i < 16; ++i) s[i] ^= rk[i];
}

// Row r of column c is byte c * 4 + r, and row r moves left by r columns. So t[1] takes s[5] and
// t[13] wraps round to s[1]. The copy is needed because sources would otherwise be overwritten
// before they are read.
void shiftRows(quint8 *s) {
    quint8 t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[c * 4 + r] = s[((c + r) % 4) * 4 + r];
    std::memcpy(s, t, 16);
}

void invShiftRows(quint8 *s) {
    quint8 t[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[((c + r) % 4) * 4 + r] = s[c * 4 + r];
    std::memcpy(s, t, 16);
}

void mixColumns(quint8 *s) {
    for (int c = 0; c < 4; ++c) {
        quint8 *p = s + c * 4;
        // All four bytes are saved first, since each output needs every original. The factors are
        // 2, 3, 1, 1, rotated per row; xtime(a) ^ a is the factor 3.
        const quint8 a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
        p[0] = quint8(xtime(a0) ^ (xtime(a1) ^ a1) ^ a2 ^ a3);
        p[1] = quint8(a0 ^ xtime(a1) ^ (xtime(a2) ^ a2) ^ a3);
        p[2] = quint8(a0 ^ a1 ^ xtime(a2) ^ (xtime(a3) ^ a3));
        p[3] = quint8((xtime(a0) ^ a0) ^ a1 ^ a2 ^ xtime(a3));
    }
}

void invMixColumns(quint8 *s) {
    for (int c = 0; c < 4; ++c) {
        quint8 *p = s + c * 4;
        const quint8 a0 = p[0], a1 = p[1], a2 = p[2], a3 = p[3];
        // The factors 14, 11, 13, 9 form the inverse of the matrix in mixColumns(), so the two
        // must change together.
        p[0] = mul(a0, 14) ^ mul(a1, 11) ^ mul(a2, 13) ^ mul(a3, 9);
        p[1] = mul(a0, 9) ^ mul(a1, 14) ^ mul(a2, 11) ^ mul(a3, 13);
        p[2] = mul(a0, 13) ^ mul(a1, 9) ^ mul(a2, 14) ^ mul(a3, 11);
        p[3] = mul(a0, 11) ^ mul(a1, 13) ^ mul(a2, 9) ^ mul(a3, 14);
    }
}

}  // namespace

QAESEncryption::QAESEncryption(Aes level, Mode mode, Padding padding, QObject *parent)
    : QObject(parent), m_mode(mode), m_padding(padding) {
    switch (level) {
        case AES_192:
            m_keyLength = 24;
            m_rounds = 12;
            break;
        case AES_256:
            m_keyLength = 32;
            m_rounds = 14;
            break;
        default:
            m_keyLength = 16;
            m_rounds = 10;
            break;
    }
    // One 16-byte round key per round plus the one applied before the first: 176, 208 or 240
    // bytes.
    m_scheduleLength = 16 * (m_rounds + 1);
}

// Builds the schedule in 4-byte words: the key itself comes first, then each word is the one nk
// places back XORed with the previous word, which is transformed at certain positions. The key
// must hold m_keyLength bytes, as the copy does not check; both callers do.
QByteArray QAESEncryption::expandKey(const QByteArray &key) const {
    QByteArray w(m_scheduleLength, '\0');
    auto *out = reinterpret_cast<quint8 *>(w.data());
    std::memcpy(out, key.constData(), size_t(m_keyLength));
    const int nk = m_keyLength / 4;
    for (int i = nk; i < m_scheduleLength / 4; ++i) {
        quint8 t[4];
        std::memcpy(t, out + (i - 1) * 4, 4);
        if (i % nk == 0) {
            // t[0] is overwritten before the last line of the rotation needs its old value.
            const quint8 first = t[0];
            t[0] = kSbox[t[1]] ^ kRcon[i / nk];
            t[1] = kSbox[t[2]];
            t[2] = kSbox[t[3]];
            t[3] = kSbox[first];
        } else if (nk > 6 && i % nk == 4) {
            // Reached only with 32-byte keys (nk = 8), at words 12, 20, 28 and so on, where the
            // standard asks for a substitution without rotation or round constant.
            for (quint8 &b : t) b = kSbox[b];
        }
        for (int j = 0; j < 4; ++j) out[i * 4 + j] = out[(i - nk) * 4 + j] ^ t[j];
    }
    return w;
}

void QAESEncryption::cipherBlock(const QByteArray &schedule, quint8 *s) const {
    const auto *rk = reinterpret_cast<const quint8 *>(schedule.constData());
    addRoundKey(s, rk);
    for (int round = 1; round <= m_rounds; ++round) {
        for (int i = 0; i < 16; ++i) s[i] = kSbox[s[i]];
        shiftRows(s);
        // The last round has no column mixing, by the standard; invCipherBlock() mirrors this by
        // skipping the mixing at round key 0.
        if (round != m_rounds) mixColumns(s);
        addRoundKey(s, rk + round * 16);
    }
}

void QAESEncryption::invCipherBlock(const QByteArray &schedule, quint8 *s) const {
    const auto *rk = reinterpret_cast<const quint8 *>(schedule.constData());
    addRoundKey(s, rk + m_rounds * 16);
    // Undoes cipherBlock() from the last round key back to the first. The round key must come off
    // before invMixColumns(), because the key was added after the mixing.
    for (int round = m_rounds - 1; round >= 0; --round) {
        invShiftRows(s);
        for (int i = 0; i < 16; ++i) s[i] = kInvSbox.v[s[i]];
        addRoundKey(s, rk + round * 16);
        if (round != 0) invMixColumns(s);
    }
}

QByteArray QAESEncryption::encrypt(const QByteArray &plain, const QByteArray &key, const QByteArray &iv) {
    if (key.size() != m_keyLength || (m_mode == CBC && iv.size() != 16)) return QByteArray();
    QByteArray data = plain;
    if (m_padding == PKCS7) {
        // PKCS7 always adds 1 to 16 bytes, each holding the count: 5 bytes of input get 11 more,
        // and 16 bytes get a whole extra block.
        const int pad = 16 - data.size() % 16;
        data.append(QByteArray(pad, char(pad)));
    } else if (data.size() % 16) {
        // Zero padding adds nothing to whole blocks, so empty input gives an empty result, the
        // same value as a refused key.
        data.append(QByteArray(16 - data.size() % 16, '\0'));
    }
    const QByteArray schedule = expandKey(key);
    // data() detaches the shared buffer, so the in-place work leaves the caller's array untouched.
    auto *p = reinterpret_cast<quint8 *>(data.data());
    quint8 chain[16] = {};
    if (m_mode == CBC) std::memcpy(chain, iv.constData(), 16);
    for (int off = 0; off < data.size(); off += 16) {
        if (m_mode == CBC)
            for (int i = 0; i < 16; ++i) p[off + i] ^= chain[i];
        cipherBlock(schedule, p + off);
        // The block just enciphered is mixed into the next plaintext block; the first one uses the
        // vector.
        if (m_mode == CBC) std::memcpy(chain, p + off, 16);
    }
    return data;
}

QByteArray QAESEncryption::decrypt(const QByteArray &cipher, const QByteArray &key, const QByteArray &iv) {
    if (key.size() != m_keyLength || (m_mode == CBC && iv.size() != 16) || cipher.size() % 16) return QByteArray();
    QByteArray data = cipher;
    const QByteArray schedule = expandKey(key);
    auto *p = reinterpret_cast<quint8 *>(data.data());
    quint8 chain[16] = {}, next[16] = {};
    if (m_mode == CBC) std::memcpy(chain, iv.constData(), 16);
    for (int off = 0; off < data.size(); off += 16) {
        // The ciphertext is kept before it is overwritten in place, because the following block
        // must be XORed with it and not with the plaintext.
        if (m_mode == CBC) std::memcpy(next, p + off, 16);
        invCipherBlock(schedule, p + off);
        if (m_mode == CBC) {
            for (int i = 0; i < 16; ++i) p[off + i] ^= chain[i];
            std::memcpy(chain, next, 16);
        }
    }
    return data;
}
