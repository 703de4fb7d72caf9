// AES over mbed TLS. No call pads: callers pad before they encipher, and a length that is not a whole number of
// blocks is refused with -1 rather than reported as done.
#include "crypto_internal.h"

#include <cstring>

#include <mbedtls/aes.h>
#include <mbedtls/platform_util.h>

namespace {

// Enciphers and deciphers buffers owned by the caller with AES and answers 0 or -1. The four CBC
// exports just pick direction and key size; CbcCrypt checks the arguments, sets up an mbed TLS
// context and frees it before returning. The ECB export walks a C string block by block on its
// own. No state is kept between calls.
constexpr int kBlock = 16;

// len must be a multiple of 16: 32 passes, 20 is refused before out is touched. As iv is left
// unchanged, a caller that splits one message over two calls passes the last ciphertext block of
// the first as iv of the second.
int CbcCrypt(const char *function, int mode, const unsigned char *key, int key_bits, const unsigned char *iv,
             const unsigned char *in, unsigned char *out, int len) {
    if (key == nullptr || iv == nullptr || in == nullptr || out == nullptr || len < 0 || len % kBlock != 0 ||
        (key_bits != 128 && key_bits != 192 && key_bits != 256)) {
        kesta::crypto::ReportBadArgument(function);
        return -1;
    }
    if (len == 0) return 0;
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    const unsigned bits = static_cast<unsigned>(key_bits);
    // Each direction needs its own key schedule, so this choice must agree with the mode given to
    // mbedtls_aes_crypt_cbc.
    int rc =
        mode == MBEDTLS_AES_ENCRYPT ? mbedtls_aes_setkey_enc(&aes, key, bits) : mbedtls_aes_setkey_dec(&aes, key, bits);
    // mbed TLS advances the IV it is given; the caller's stays as it was.
    unsigned char chain[kBlock];
    std::memcpy(chain, iv, sizeof(chain));
    // A failed key setup skips the cipher but still reaches the cleanup below.
    if (rc == 0) rc = mbedtls_aes_crypt_cbc(&aes, mode, static_cast<size_t>(len), chain, in, out);
    mbedtls_aes_free(&aes);
    mbedtls_platform_zeroize(chain, sizeof(chain));
    return rc == 0 ? 0 : -1;
}

}  // namespace

extern "C" KESTA_API int Kesta_Aec_Encrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                                           unsigned char *out, int len) {
    return CbcCrypt("Kesta_Aec_Encrypt", MBEDTLS_AES_ENCRYPT, key, 128, iv, in, out, len);
}

extern "C" KESTA_API int Kesta_Aec_Decrypt(const unsigned char *key, const unsigned char *iv, const unsigned char *in,
                                           unsigned char *out, int len) {
    return CbcCrypt("Kesta_Aec_Decrypt", MBEDTLS_AES_DECRYPT, key, 128, iv, in, out, len);
}

// key_bits counts bits, not bytes: 256 makes the key setup read 32 bytes.
extern "C" KESTA_API int Kesta_Aec_Encrypt_Ex(const unsigned char *key, int key_bits, const unsigned char *iv,
                                              const unsigned char *in, unsigned char *out, int len) {
    return CbcCrypt("Kesta_Aec_Encrypt_Ex", MBEDTLS_AES_ENCRYPT, key, key_bits, iv, in, out, len);
}

extern "C" KESTA_API int Kesta_Aec_Decrypt_Ex(const unsigned char *key, int key_bits, const unsigned char *iv,
                                              const unsigned char *in, unsigned char *out, int len) {
    return CbcCrypt("Kesta_Aec_Decrypt_Ex", MBEDTLS_AES_DECRYPT, key, key_bits, iv, in, out, len);
}

extern "C" KESTA_API int Kesta_Aec_Ecb_Encrypt(const unsigned char *key, const char *text, unsigned char *out) {
    if (key == nullptr || text == nullptr || out == nullptr) {
        kesta::crypto::ReportBadArgument("Kesta_Aec_Ecb_Encrypt");
        return -1;
    }
    // A text of 20 characters takes two rounds, at offsets 0 and 16, so text and out must both
    // hold 32 bytes.
    const size_t len = std::strlen(text);
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    int rc = mbedtls_aes_setkey_enc(&aes, key, 128);
    // The last block runs past the NUL into the caller's rounded-up buffer.
    for (size_t off = 0; rc == 0 && off < len; off += kBlock) {
        rc = mbedtls_aes_crypt_ecb(&aes, MBEDTLS_AES_ENCRYPT, in + off, out + off);
    }
    mbedtls_aes_free(&aes);
    return rc == 0 ? 0 : -1;
}
