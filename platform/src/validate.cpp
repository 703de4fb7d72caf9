// The one identifier validator: ids and names that come from the network or from files are checked here before any
// path, command or request line is built from them.
#include <cstring>

#include "quil_internal.h"

namespace {

// Decides whether a text has the form its kind demands, without changing or cleaning it.
// Quil_IdCheck picks one checker by kind and turns its answer into 0 or -1. The checkers expect a
// non-null, terminated string, which Quil_IdCheck makes sure of, and all of them refuse an empty
// one.
constexpr size_t kIdMax = 31;  // ids live in 32-byte fields
constexpr size_t kFileNameMax = 255;
constexpr size_t kUrlPathMax = 1023;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsIdChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == '-'; }

bool CheckId(const char *s) {
    size_t len = 0;
    for (; s[len] != '\0'; len++) {
        // The length test stops the scan at the 32nd character, so an overlong text is not read to
        // its end.
        if (len >= kIdMax || !IsIdChar(s[len])) {
            return false;
        }
    }
    return len > 0;
}

bool CheckChannel(const char *s) {
    size_t len = std::strlen(s);
    // Ten digits are enough for 2147483647 and keep the sum far from overflowing 64 bits. Leading
    // zeros count towards the ten.
    if (len == 0 || len > 10) {
        return false;
    }
    uint64_t value = 0;
    for (size_t i = 0; i < len; i++) {
        if (!IsDigit(s[i])) {
            return false;
        }
        value = value * 10 + static_cast<uint64_t>(s[i] - '0');
    }
    return value <= 0x7fffffffu;
}

bool CheckDay(const char *s) {
    // The length is tested first, so the fixed indexes below stay inside the string.
    if (std::strlen(s) != 10 || s[4] != '-' || s[7] != '-') {
        return false;
    }
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
        if (!IsDigit(s[i])) {
            return false;
        }
    }
    int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
    int month = (s[5] - '0') * 10 + (s[6] - '0');
    int day = (s[8] - '0') * 10 + (s[9] - '0');
    if (year < 1970 || month < 1 || month > 12 || day < 1) {
        return false;
    }
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // 2024-02-29 passes, since 2024 is a leap year; 2023-02-29 fails against 28.
    int last = month == 2 && leap ? 29 : kDays[month - 1];
    return day <= last;
}

bool CheckFileName(const char *s) {
    size_t len = std::strlen(s);
    if (len == 0 || len > kFileNameMax || std::strcmp(s, ".") == 0 || std::strcmp(s, "..") == 0) {
        return false;
    }
    for (size_t i = 0; i < len; i++) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, don't turn negative and fall
        // under the 0x20 test.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

bool CheckUrlPath(const char *s) {
    size_t len = std::strlen(s);
    if (len == 0 || len > kUrlPathMax) {
        return false;
    }
    for (size_t i = 0; i < len; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Stricter than the file name check in one point: the space, 0x20, is refused too.
        if (c <= 0x20 || c == 0x7f) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" {

QUIL_API int Quil_IdCheck(int iKind, const char *pcText) {
    if (pcText == nullptr) {
        return -1;
    }
    bool ok = false;
    switch (iKind) {
        case QUIL_ID_DEVICE:
        case QUIL_ID_GROUP:
        case QUIL_ID_USER:
            ok = CheckId(pcText);
            break;
        case QUIL_ID_CHANNEL:
            ok = CheckChannel(pcText);
            break;
        case QUIL_ID_DAY:
            ok = CheckDay(pcText);
            break;
        case QUIL_ID_FILENAME:
            ok = CheckFileName(pcText);
            break;
        case QUIL_ID_URLPATH:
            ok = CheckUrlPath(pcText);
            break;
        // An unknown kind is a mistake in the calling code and is logged; a text that fails its
        // check returns -1 without a log line.
        default:
            quil::LogBadArg(__func__);
            return -1;
    }
    return ok ? 0 : -1;
}

}  // extern "C"
