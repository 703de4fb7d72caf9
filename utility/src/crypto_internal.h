// What the cipher, digest and encoding files of kesta share. Not installed; tests include it to reach internals.
#ifndef KESTA_CRYPTO_INTERNAL_H
#define KESTA_CRYPTO_INTERNAL_H

#include <cstddef>
#include <cstdint>

#include "kesta.h"

namespace kesta {
namespace crypto {

// Round count of the message-body cipher (context mode 0). Peers decipher with the same count, so it is fixed.
constexpr int kBodyRounds = 2;
// Standard Blowfish; used only to check the tables against other implementations.
constexpr int kStandardRounds = 16;

// The published Blowfish start values: P-array then four S-boxes, 1042 words of pi's fractional hex digits.
struct BfTables {
    uint32_t p[18];
    uint32_t s[4][256];
};

// Computed from pi on first use and kept for the life of the process; thread-safe.
const BfTables &BfInitialTables();

// Blowfish with a round count of 1 to 16, over the P-array and S-boxes of a mode-0 context. Only P[0] to
// P[rounds + 1] are keyed and read; the rest of the P-array is left as it is.
void BfSetKey(ST_KESTA_CRYPTO *ctx, const unsigned char *key, size_t key_len, int rounds);
void BfEncryptBlock(const ST_KESTA_CRYPTO *ctx, int rounds, uint32_t *left, uint32_t *right);
void BfDecryptBlock(const ST_KESTA_CRYPTO *ctx, int rounds, uint32_t *left, uint32_t *right);

// ECB over whole 8-byte blocks in place, halves big-endian. len must be a multiple of 8.
void BfEncryptBuffer(const ST_KESTA_CRYPTO *ctx, unsigned char *buf, size_t len);
void BfDecryptBuffer(const ST_KESTA_CRYPTO *ctx, unsigned char *buf, size_t len);

// DES subkeys of an 8-byte key, and triple-DES (EDE) subkeys of K1, K2, K3 in 24 bytes, into a context.
void DesSetKeys(ST_KESTA_CRYPTO *ctx, const unsigned char key[8]);
void TDesSetKeys(ST_KESTA_CRYPTO *ctx, const unsigned char key[24]);

// DES and three-key triple DES ECB over whole 8-byte blocks in place with a subkey table of 32 or 96 words.
void DesEncryptBuffer(const uint32_t *subkeys, unsigned char *buf, size_t len);
void TDesEncryptBuffer(const uint32_t *subkeys, unsigned char *buf, size_t len);

// Prints the diagnostic line of a refused call on standard output, where kesta writes its diagnostics.
void ReportBadArgument(const char *function);

}  // namespace crypto
}  // namespace kesta

#endif  // KESTA_CRYPTO_INTERNAL_H
