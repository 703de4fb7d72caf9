// Text helpers that read NULL as "".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quil_internal.h"

namespace {

// Offers null-tolerant string work in three groups: formatting, comparing and searching, and
// copying to the heap. The comparisons pass their arguments through OrEmpty, so null and "" are
// equal to them, while searches and copies answer a null source with null. Quil_Snprintf only
// wraps Quil_Vsnprintf, so both share one set of return values. Results of the two Alloc functions
// come from malloc, and the caller must free them.
const char *OrEmpty(const char *s) { return s != nullptr ? s : ""; }

}  // namespace

extern "C" {

QUIL_API int Quil_Vsnprintf(char *pcBuf, size_t uiSize, const char *pcFormat, va_list args) {
    if (pcBuf == nullptr || uiSize == 0 || pcFormat == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int n = std::vsnprintf(pcBuf, uiSize, pcFormat, args);
    if (n < 0) {
        // After a failed format the buffer content can't be relied on, so it becomes an empty
        // string.
        pcBuf[0] = '\0';
        return -1;
    }
    pcBuf[uiSize - 1] = '\0';
    // The length the whole text needs, as C's vsnprintf: a caller sees a cut text by n >= uiSize.
    return n;
}

QUIL_API int Quil_Snprintf(char *pcBuf, size_t uiSize, const char *pcFormat, ...) {
    va_list args;
    va_start(args, pcFormat);
    int n = Quil_Vsnprintf(pcBuf, uiSize, pcFormat, args);
    va_end(args);
    return n;
}

QUIL_API int Quil_StrNullCmp(const char *pcA, const char *pcB) { return std::strcmp(OrEmpty(pcA), OrEmpty(pcB)); }

QUIL_API int Quil_StrNullNCmp(const char *pcA, const char *pcB, size_t uiLen) {
    return std::strncmp(OrEmpty(pcA), OrEmpty(pcB), uiLen);
}

QUIL_API char *Quil_NullStrStr(const char *pcHay, const char *pcNeedle) {
    if (pcHay == nullptr) {
        return nullptr;
    }
    // A null needle is read as "", and strstr finds that at the start, so the result is pcHay
    // itself.
    return const_cast<char *>(std::strstr(pcHay, OrEmpty(pcNeedle)));
}

QUIL_API char *Quil_StrStrTail(const char *pcHay, const char *pcNeedle) {
    if (pcHay == nullptr || pcNeedle == nullptr || pcNeedle[0] == '\0') {
        return nullptr;
    }
    const char *last = nullptr;
    // Steps on by one character, not by the needle's length, so overlapping matches count: "aa" in
    // "aaa" gives offset 1.
    for (const char *p = std::strstr(pcHay, pcNeedle); p != nullptr; p = std::strstr(p + 1, pcNeedle)) {
        last = p;
    }
    return const_cast<char *>(last);
}

QUIL_API char *Quil_StrCpyAlloc(const char *pcSrc) {
    if (pcSrc == nullptr) {
        return nullptr;
    }
    size_t len = std::strlen(pcSrc);
    auto *copy = static_cast<char *>(std::malloc(len + 1));
    if (copy != nullptr) {
        std::memcpy(copy, pcSrc, len + 1);
    }
    return copy;
}

QUIL_API char *Quil_StrReplaceAlloc(const char *pcSrc, const char *pcFrom, const char *pcTo) {
    if (pcSrc == nullptr || pcFrom == nullptr || pcFrom[0] == '\0') {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    const char *to = OrEmpty(pcTo);
    size_t from_len = std::strlen(pcFrom);
    size_t to_len = std::strlen(to);
    size_t count = 0;
    // Must step exactly as the copy loop below does, by from_len past a match, since the buffer is
    // sized from this count.
    for (const char *p = std::strstr(pcSrc, pcFrom); p != nullptr; p = std::strstr(p + from_len, pcFrom)) {
        count++;
    }
    // For "aXbX" with "X" replaced by "--": count is 2, kept is 4 - 2 = 2, and 2 + 4 + 1 = 7 bytes
    // are allocated.
    size_t src_len = std::strlen(pcSrc);
    // src_len - count * from_len + count * to_len, checked against overflow.
    size_t kept = src_len - count * from_len;
    if (to_len != 0 && count > (SIZE_MAX - kept - 1) / to_len) {
        return nullptr;
    }
    auto *out = static_cast<char *>(std::malloc(kept + count * to_len + 1));
    if (out == nullptr) {
        return nullptr;
    }
    char *w = out;
    const char *r = pcSrc;
    // The search goes on in the source behind the match, so a replacement that contains pcFrom is
    // not replaced again.
    for (const char *p = std::strstr(r, pcFrom); p != nullptr; p = std::strstr(r, pcFrom)) {
        std::memcpy(w, r, static_cast<size_t>(p - r));
        w += p - r;
        std::memcpy(w, to, to_len);
        w += to_len;
        r = p + from_len;
    }
    std::memcpy(w, r, std::strlen(r) + 1);
    return out;
}

}  // extern "C"
