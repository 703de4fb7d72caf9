// DES and three-key triple DES over mbed TLS. Its contexts are exactly the subkey tables kesta hands out (32 words
// for DES, 96 for triple DES), so the tables are copied in and out of a stack context around each call.
#include "crypto_internal.h"

#include <cstring>

#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

// Turns keys into subkey tables and runs blocks through them. The table alone decides the
// direction, since mbed TLS has one block function for both: EncKeys encrypts and DecKeys
// decrypts. The internal functions fill a cipher context or encrypt a buffer in place, while the
// exported ones work on a table the caller owns. Whatever runs blocks wipes its stack copy of the
// subkeys before returning.
static_assert(sizeof(mbedtls_des_context::sk) == sizeof(ST_KESTA_CRYPTO::u.des.EncKeys), "DES subkey table");
// The copies below take their length from sk, so a library build with another table size has to
// stop here rather than write past the context's tables.
static_assert(sizeof(mbedtls_des3_context::sk) == sizeof(ST_KESTA_CRYPTO::u.tdes.EncKeys), "3DES subkey table");

namespace kesta {
namespace crypto {

void DesSetKeys(ST_KESTA_CRYPTO *ctx, const unsigned char key[8]) {
    mbedtls_des_context des;
    mbedtls_des_init(&des);
    mbedtls_des_setkey_enc(&des, key);
    std::memcpy(ctx->u.des.EncKeys, des.sk, sizeof(des.sk));
    // Overwrites the same sk, so the encryption subkeys must have been copied out by now.
    mbedtls_des_setkey_dec(&des, key);
    std::memcpy(ctx->u.des.DecKeys, des.sk, sizeof(des.sk));
    // The library's free call also clears the subkeys from the stack.
    mbedtls_des_free(&des);
}

void TDesSetKeys(ST_KESTA_CRYPTO *ctx, const unsigned char key[24]) {
    mbedtls_des3_context des3;
    mbedtls_des3_init(&des3);
    mbedtls_des3_set3key_enc(&des3, key);
    std::memcpy(ctx->u.tdes.EncKeys, des3.sk, sizeof(des3.sk));
    // Decryption applies the three keys in the opposite order, so this is a separate table of 96
    // words.
    mbedtls_des3_set3key_dec(&des3, key);
    std::memcpy(ctx->u.tdes.DecKeys, des3.sk, sizeof(des3.sk));
    mbedtls_des3_free(&des3);
}

void DesEncryptBuffer(const uint32_t *subkeys, unsigned char *buf, size_t len) {
    mbedtls_des_context des;
    // The block function reads nothing but sk, so this copy stands in for an init call.
    std::memcpy(des.sk, subkeys, sizeof(des.sk));
    // Each block is encrypted over itself, apart from the others; a len of 20 would cover 16 bytes
    // and leave the last 4 alone.
    for (size_t off = 0; off + 8 <= len; off += 8) mbedtls_des_crypt_ecb(&des, buf + off, buf + off);
    mbedtls_platform_zeroize(&des, sizeof(des));
}

void TDesEncryptBuffer(const uint32_t *subkeys, unsigned char *buf, size_t len) {
    mbedtls_des3_context des3;
    std::memcpy(des3.sk, subkeys, sizeof(des3.sk));
    for (size_t off = 0; off + 8 <= len; off += 8) mbedtls_des3_crypt_ecb(&des3, buf + off, buf + off);
    mbedtls_platform_zeroize(&des3, sizeof(des3));
}

}  // namespace crypto
}  // namespace kesta

using kesta::crypto::ReportBadArgument;

// Produces encryption subkeys, so Kesta_Des_Crypt encrypts with this table. Given decryption
// subkeys, that same call decrypts.
extern "C" KESTA_API int Kesta_Des_Main_Key(uint32_t subkeys[32], const unsigned char key[8]) {
    if (subkeys == nullptr || key == nullptr) {
        ReportBadArgument("Kesta_Des_Main_Key");
        return -1;
    }
    mbedtls_des_context des;
    mbedtls_des_init(&des);
    mbedtls_des_setkey_enc(&des, key);
    std::memcpy(subkeys, des.sk, sizeof(des.sk));
    mbedtls_des_free(&des);
    return 0;
}

extern "C" KESTA_API int Kesta_Des_Crypt(const uint32_t subkeys[32], const unsigned char in[8], unsigned char out[8]) {
    if (subkeys == nullptr || in == nullptr || out == nullptr) {
        ReportBadArgument("Kesta_Des_Crypt");
        return -1;
    }
    mbedtls_des_context des;
    std::memcpy(des.sk, subkeys, sizeof(des.sk));
    mbedtls_des_crypt_ecb(&des, in, out);
    mbedtls_platform_zeroize(&des, sizeof(des));
    return 0;
}

extern "C" KESTA_API int Kesta_TDes_Crypt(const uint32_t subkeys[96], const unsigned char in[8], unsigned char out[8]) {
    if (subkeys == nullptr || in == nullptr || out == nullptr) {
        ReportBadArgument("Kesta_TDes_Crypt");
        return -1;
    }
    mbedtls_des3_context des3;
    std::memcpy(des3.sk, subkeys, sizeof(des3.sk));
    mbedtls_des3_crypt_ecb(&des3, in, out);
    // Clears just the stack copy; the caller's table stays usable for the next block.
    mbedtls_platform_zeroize(&des3, sizeof(des3));
    return 0;
}

extern "C" KESTA_API int Kesta_Des_Ecb_Encrypt(void) { return 0; }
