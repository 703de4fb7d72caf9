// The cipher context of the message bodies and its buffer calls.
#include "crypto_internal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <mbedtls/platform_util.h>

namespace kesta {
namespace crypto {

// Creates, uses and wipes the context that carries a key schedule. Kesta_CreateCrypto picks the
// schedule by mode, the buffer calls work in place with it, and Kesta_DeleteCrypto ends its life.
// Kesta_CryptoBF_EncrEx must be given the mode the context was created with, since that argument
// selects which subkeys are read. Refused arguments are reported on standard output.
void ReportBadArgument(const char *function) { std::printf("%s: invalid argument\n", function); }

}  // namespace crypto
}  // namespace kesta

using kesta::crypto::ReportBadArgument;

namespace {

enum Mode { kModeBlowfish = 0, kModeDes = 1, kModeTDes = 2 };

}  // namespace

// A mode outside the three still yields a context, zeroed and without a key; key and key_len are
// then not looked at. DES reads the first 8 key bytes and triple DES the first 24, so longer keys
// are accepted.
extern "C" KESTA_API ST_KESTA_CRYPTO *Kesta_CreateCrypto(const unsigned char *key, int key_len, int mode) {
    const bool keyed = mode == kModeBlowfish || mode == kModeDes || mode == kModeTDes;
    // An empty Blowfish key would leave the schedule nothing to cycle through.
    if (keyed &&
        (key == nullptr || key_len <= 0 || (mode == kModeDes && key_len < 8) || (mode == kModeTDes && key_len < 24))) {
        ReportBadArgument("Kesta_CreateCrypto");
        return nullptr;
    }
    auto *ctx = static_cast<ST_KESTA_CRYPTO *>(std::calloc(1, sizeof(ST_KESTA_CRYPTO)));
    if (ctx == nullptr) return nullptr;
    switch (mode) {
        case kModeBlowfish:
            kesta::crypto::BfSetKey(ctx, key, static_cast<size_t>(key_len), kesta::crypto::kBodyRounds);
            break;
        case kModeDes:
            kesta::crypto::DesSetKeys(ctx, key);
            break;
        case kModeTDes:
            kesta::crypto::TDesSetKeys(ctx, key);
            break;
        default:
            break;
    }
    return ctx;
}

extern "C" KESTA_API void Kesta_DeleteCrypto(ST_KESTA_CRYPTO *ctx) {
    if (ctx == nullptr) return;
    // Wiped before the free, with a call the compiler may not drop as it might a plain memset.
    mbedtls_platform_zeroize(ctx, sizeof(*ctx));
    std::free(ctx);
}

extern "C" KESTA_API int Kesta_CryptoBF_Encr(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len) {
    if (ctx == nullptr || buf == nullptr || len < 0 || len > INT_MAX - 7) {
        ReportBadArgument("Kesta_CryptoBF_Encr");
        return 0;
    }
    if (len == 0) return 0;
    // Rounds up to whole blocks: 13 becomes 16 with three spaces, and 16 stays 16. buf needs room
    // for up to 7 more bytes.
    const int padded = (len + 7) & ~7;
    std::memset(buf + len, ' ', static_cast<size_t>(padded - len));
    kesta::crypto::BfEncryptBuffer(ctx, buf, static_cast<size_t>(padded));
    return padded;
}

extern "C" KESTA_API int Kesta_CryptoBF_Decr(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len) {
    if (ctx == nullptr || buf == nullptr || len < 0 || len % 8 != 0) {
        ReportBadArgument("Kesta_CryptoBF_Decr");
        return -1;
    }
    // Padding stays in the buffer, as nothing here strips it.
    kesta::crypto::BfDecryptBuffer(ctx, buf, static_cast<size_t>(len));
    return 0;
}

extern "C" KESTA_API int Kesta_CryptoBF_EncrEx(ST_KESTA_CRYPTO *ctx, unsigned char *buf, int len, int mode) {
    if (ctx == nullptr || buf == nullptr || len < 0 || len > INT_MAX - 8 ||
        (mode != kModeBlowfish && mode != kModeDes && mode != kModeTDes)) {
        ReportBadArgument("Kesta_CryptoBF_EncrEx");
        return 0;
    }
    if (len == 0) return 0;
    // Adds 1 to 8 bytes, each holding the number added: 13 becomes 16 with three bytes of 3, and
    // 16 becomes 24 with eight bytes of 8. buf needs that room.
    const int padded = (len / 8 + 1) * 8;
    std::memset(buf + len, padded - len, static_cast<size_t>(padded - len));
    switch (mode) {
        case kModeBlowfish:
            kesta::crypto::BfEncryptBuffer(ctx, buf, static_cast<size_t>(padded));
            break;
        case kModeDes:
            kesta::crypto::DesEncryptBuffer(ctx->u.des.EncKeys, buf, static_cast<size_t>(padded));
            break;
        // Triple DES is what remains, as the check above refused other modes.
        default:
            kesta::crypto::TDesEncryptBuffer(ctx->u.tdes.EncKeys, buf, static_cast<size_t>(padded));
            break;
    }
    return padded;
}
