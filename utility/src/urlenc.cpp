// Form encoding (application/x-www-form-urlencoded) of request parameters.
#include "crypto_internal.h"

namespace {

// Plain ASCII ranges keep the result independent of the locale. Space is not in the set because
// the encoder turns it into '+'.
bool CopiedAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

extern "C" KESTA_API int Kesta_Https_URLEncode(const char *text, int len, char *out, int out_size) {
    if (out != nullptr && out_size > 0) out[0] = '\0';
    // A length or size of zero gives 0 quietly; null pointers and negative values are also
    // reported.
    if (text == nullptr || out == nullptr || len <= 0 || out_size <= 0) {
        if (text == nullptr || out == nullptr || len < 0 || out_size < 0) {
            kesta::crypto::ReportBadArgument("Kesta_Https_URLEncode");
        }
        return 0;
    }
    static const char kHex[] = "0123456789ABCDEF";
    // Every write keeps room for the NUL, so whatever was written is terminated even when the result is 0.
    const int room = out_size - 1;
    int n = 0;
    for (int i = 0; i < len; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (CopiedAsIs(c) || c == ' ') {
            if (n + 1 > room) break;
            out[n++] = c == ' ' ? '+' : static_cast<char>(c);
        } else {
            // An escape is never split. With out_size 4, "ab&" returns 0 and leaves "ab" in the
            // buffer, while "abcd" stops at "abc" and returns 3.
            if (n + 3 > room) {
                out[n] = '\0';
                return 0;
            }
            out[n++] = '%';
            // High half first: '&' is 0x26 and becomes "%26".
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 0x0f];
        }
    }
    out[n] = '\0';
    return n;
}
