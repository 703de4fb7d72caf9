// SHA-1 and HMAC over mbed TLS, written out as text.
#include "crypto_internal.h"

#include <algorithm>
#include <cstring>

#include <mbedtls/base64.h>
#include <mbedtls/md.h>
#include <mbedtls/platform_util.h>

namespace {

// Hashes NUL-terminated text and writes the result as a NUL-terminated string. Both HMAC calls go
// through Hmac and differ in output: Base64 for SHA-1, upper-case hex for SHA-256. The plain SHA-1
// call gives lower-case hex. If the library fails, the output becomes an empty string.
constexpr int kSha1Base64Size = 29;  // 28 characters and the NUL

// Lengths come from strlen, so key and message end at their first zero byte. The null check covers
// a library built without the digest. mac must hold 20 bytes for SHA-1 and 32 for SHA-256.
bool Hmac(mbedtls_md_type_t type, const char *key, const char *msg, unsigned char *mac) {
    const mbedtls_md_info_t *info = mbedtls_md_info_from_type(type);
    return info != nullptr && mbedtls_md_hmac(info, reinterpret_cast<const unsigned char *>(key), std::strlen(key),
                                              reinterpret_cast<const unsigned char *>(msg), std::strlen(msg), mac) == 0;
}

// Writes 2 * count + 1 bytes, high nibble first: 0xA7 gives A, then 7.
void WriteHex(const unsigned char *bytes, size_t count, const char *digits, char *out) {
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0f];
    }
    out[2 * count] = '\0';
}

}  // namespace

extern "C" KESTA_API int Kesta_HmacSha1_ToBase64(const char *msg, char *out, int out_size, const char *key) {
    // The size bounds the write: a smaller buffer gets nothing rather than an overrun.
    if (msg == nullptr || out == nullptr || key == nullptr || out_size < kSha1Base64Size) {
        kesta::crypto::ReportBadArgument("Kesta_HmacSha1_ToBase64");
        return 0;
    }
    unsigned char mac[20];
    size_t written = 0;
    // The encoder runs only after the HMAC succeeded, so an unset mac is not written out.
    if (!Hmac(MBEDTLS_MD_SHA1, key, msg, mac) ||
        mbedtls_base64_encode(reinterpret_cast<unsigned char *>(out), kSha1Base64Size, &written, mac, sizeof(mac)) !=
            0) {
        out[0] = '\0';
    }
    mbedtls_platform_zeroize(mac, sizeof(mac));
    // This is the size passed in, not the length of the text.
    return out_size;
}

extern "C" KESTA_API int Kesta_HmacSha256_Encrypt(const char *msg, char *out, int out_size, const char *key) {
    if (msg == nullptr || out == nullptr || key == nullptr || out_size <= 0) {
        kesta::crypto::ReportBadArgument("Kesta_HmacSha256_Encrypt");
        return 0;
    }
    unsigned char mac[32];
    if (!Hmac(MBEDTLS_MD_SHA256, key, msg, mac)) {
        out[0] = '\0';
        return out_size;
    }
    // Cuts the text to whole bytes that fit: out_size 65 takes all 32, 10 takes 4 as 8 digits and
    // the NUL, and 1 leaves just the NUL.
    const size_t pairs = std::min(sizeof(mac), static_cast<size_t>(out_size - 1) / 2);
    WriteHex(mac, pairs, "0123456789ABCDEF", out);
    mbedtls_platform_zeroize(mac, sizeof(mac));
    return out_size;
}

// out comes without a size and must hold 41 bytes, 40 digits and the NUL.
extern "C" KESTA_API int Kesta_Sha1_Encrypt(const char *text, char *out) {
    if (text == nullptr || out == nullptr) {
        kesta::crypto::ReportBadArgument("Kesta_Sha1_Encrypt");
        return -1;
    }
    unsigned char digest[20];
    const mbedtls_md_info_t *info = mbedtls_md_info_from_type(MBEDTLS_MD_SHA1);
    if (info == nullptr || mbedtls_md(info, reinterpret_cast<const unsigned char *>(text), std::strlen(text), digest)) {
        out[0] = '\0';
        return -1;
    }
    WriteHex(digest, sizeof(digest), "0123456789abcdef", out);
    return 0;
}
