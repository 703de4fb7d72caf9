// Base64 text. Encoding is mbed TLS's. Decoding is lenient, as no library decoder is: a byte outside the alphabet
// counts as "/" instead of failing the text, so it is written here.
#include "crypto_internal.h"

#include <mbedtls/base64.h>

namespace {

// Position in the alphabet; anything else counts as 63, the value of "/".
unsigned Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    return 63;
}

}  // namespace

extern "C" KESTA_API void Kesta_Base64_Enc(const unsigned char *in, int len, char *out) {
    if (out == nullptr || len < 0 || (in == nullptr && len > 0)) {
        kesta::crypto::ReportBadArgument("Kesta_Base64_Enc");
        return;
    }
    out[0] = '\0';
    if (len == 0) return;
    const size_t room = 4 * ((static_cast<size_t>(len) + 2) / 3) + 1;
    size_t written = 0;
    if (mbedtls_base64_encode(reinterpret_cast<unsigned char *>(out), room, &written, in, static_cast<size_t>(len)) !=
        0) {
        out[0] = '\0';
    }
}

extern "C" KESTA_API int Kesta_Base64_Dec(const char *text, unsigned char *out) {
    if (text == nullptr || out == nullptr) {
        kesta::crypto::ReportBadArgument("Kesta_Base64_Dec");
        return 0;
    }
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    int n = 0;
    // Each character is checked for the NUL before the next is read, so a text that ends inside a group is never
    // read past its end: it decodes to the bytes its characters complete, as unpadded Base64 does.
    while (p[0] != '\0') {
        if (p[1] == '\0') break;
        const unsigned a = Sextet(p[0]), b = Sextet(p[1]);
        out[n++] = static_cast<unsigned char>((a << 2) | (b >> 4));
        if (p[2] == '\0' || p[2] == '=') break;
        const unsigned c = Sextet(p[2]);
        out[n++] = static_cast<unsigned char>((b << 4) | (c >> 2));
        if (p[3] == '\0' || p[3] == '=') break;
        const unsigned d = Sextet(p[3]);
        out[n++] = static_cast<unsigned char>((c << 6) | d);
        p += 4;
    }
    return n;
}
