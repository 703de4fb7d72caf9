// Blowfish with a reduced round count. The message bodies of the link use two rounds; no library offers that, so
// the cipher is written here. Everything but the round count is Blowfish as published.
#include "crypto_internal.h"

#include <cstring>

namespace kesta {
namespace crypto {
namespace {

// Encrypts and decrypts 8-byte blocks with a key schedule held in the caller's context. BfSetKey
// fills that schedule by running BfEncryptBlock on the very tables it is replacing, so it must
// come before any other block call. The buffer functions load two big-endian halves per block,
// pass them to the block functions and store them back. The exported calls check their pointers
// and fix the round count at kBodyRounds.
inline uint32_t F(const ST_KESTA_CRYPTO *ctx, uint32_t x) {
    const uint32_t(*s)[256] = ctx->u.bf.S;
    return ((s[0][x >> 24] + s[1][(x >> 16) & 0xff]) ^ s[2][(x >> 8) & 0xff]) + s[3][x & 0xff];
}

// The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not fit
// after a shift by 24.
inline uint32_t LoadBe32(const unsigned char *p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline void StoreBe32(unsigned char *p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

}  // namespace

// Uses rounds + 2 subkeys: with two rounds, P[0] and P[1] go into the rounds, then P[2] into the
// right half and P[3] into the left.
void BfEncryptBlock(const ST_KESTA_CRYPTO *ctx, int rounds, uint32_t *left, uint32_t *right) {
    const uint32_t *p = ctx->u.bf.P;
    uint32_t l = *left, r = *right;
    for (int i = 0; i < rounds; ++i) {
        l ^= p[i];
        r ^= F(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    // Undo the last swap.
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= p[rounds];
    l ^= p[rounds + 1];
    *left = l;
    *right = r;
}

// Takes the subkeys in reverse: two rounds use P[3] and P[2], then P[1] and P[0]. F needs no
// inverse, since XORing its result a second time cancels it.
void BfDecryptBlock(const ST_KESTA_CRYPTO *ctx, int rounds, uint32_t *left, uint32_t *right) {
    const uint32_t *p = ctx->u.bf.P;
    uint32_t l = *left, r = *right;
    for (int i = rounds + 1; i > 1; --i) {
        l ^= p[i];
        r ^= F(ctx, l);
        const uint32_t t = l;
        l = r;
        r = t;
    }
    const uint32_t t = l;
    l = r;
    r = t;
    r ^= p[1];
    l ^= p[0];
    *left = l;
    *right = r;
}

void BfSetKey(ST_KESTA_CRYPTO *ctx, const unsigned char *key, size_t key_len, int rounds) {
    const BfTables &init = BfInitialTables();
    std::memcpy(ctx->u.bf.S, init.s, sizeof(init.s));

    const int keyed = rounds + 2;
    size_t j = 0;
    for (int i = 0; i < keyed; ++i) {
        uint32_t word = 0;
        for (int k = 0; k < 4; ++k) {
            // Wraps at the end of the key: a 5-byte key gives bytes 0 1 2 3, then 4 0 1 2. key_len
            // must not be zero, or the modulo below divides by zero.
            word = (word << 8) | key[j];
            j = (j + 1) % key_len;
        }
        ctx->u.bf.P[i] = init.p[i] ^ word;
    }

    // Starts from a zero block and encrypts each result again with the subkeys replaced so far.
    // The halves run on into the S-boxes without a reset; another order would give another
    // schedule.
    uint32_t l = 0, r = 0;
    for (int i = 0; i < keyed; i += 2) {
        BfEncryptBlock(ctx, rounds, &l, &r);
        ctx->u.bf.P[i] = l;
        ctx->u.bf.P[i + 1] = r;
    }
    for (auto &box : ctx->u.bf.S) {
        for (int i = 0; i < 256; i += 2) {
            BfEncryptBlock(ctx, rounds, &l, &r);
            box[i] = l;
            box[i + 1] = r;
        }
    }
}

void BfEncryptBuffer(const ST_KESTA_CRYPTO *ctx, unsigned char *buf, size_t len) {
    for (size_t off = 0; off + 8 <= len; off += 8) {
        uint32_t l = LoadBe32(buf + off), r = LoadBe32(buf + off + 4);
        BfEncryptBlock(ctx, kBodyRounds, &l, &r);
        StoreBe32(buf + off, l);
        StoreBe32(buf + off + 4, r);
    }
}

void BfDecryptBuffer(const ST_KESTA_CRYPTO *ctx, unsigned char *buf, size_t len) {
    for (size_t off = 0; off + 8 <= len; off += 8) {
        uint32_t l = LoadBe32(buf + off), r = LoadBe32(buf + off + 4);
        BfDecryptBlock(ctx, kBodyRounds, &l, &r);
        StoreBe32(buf + off, l);
        StoreBe32(buf + off + 4, r);
    }
}

}  // namespace crypto
}  // namespace kesta

using kesta::crypto::ReportBadArgument;

extern "C" KESTA_API int Kesta_BF_Set_Key(ST_KESTA_CRYPTO *ctx, const unsigned char *key, int key_len) {
    if (ctx == nullptr || key == nullptr || key_len <= 0) {
        ReportBadArgument("Kesta_BF_Set_Key");
        return -1;
    }
    kesta::crypto::BfSetKey(ctx, key, static_cast<size_t>(key_len), kesta::crypto::kBodyRounds);
    return 0;
}

// Takes the halves as numbers, so byte order is left to the caller, unlike in BfEncryptBuffer.
extern "C" KESTA_API void Kesta_BF_Encrypt(const ST_KESTA_CRYPTO *ctx, uint32_t *left, uint32_t *right) {
    if (ctx == nullptr || left == nullptr || right == nullptr) {
        ReportBadArgument("Kesta_BF_Encrypt");
        return;
    }
    kesta::crypto::BfEncryptBlock(ctx, kesta::crypto::kBodyRounds, left, right);
}

extern "C" KESTA_API void Kesta_BF_Decrypt(const ST_KESTA_CRYPTO *ctx, uint32_t *left, uint32_t *right) {
    if (ctx == nullptr || left == nullptr || right == nullptr) {
        ReportBadArgument("Kesta_BF_Decrypt");
        return;
    }
    kesta::crypto::BfDecryptBlock(ctx, kesta::crypto::kBodyRounds, left, right);
}
