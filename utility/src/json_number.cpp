// Number text of the JSON calls: the one writer used for number items and for numbers sent as strings, and the two
// readers of numbers that arrive as strings.
#include <cfloat>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "json_internal.h"

namespace kesta::json {

namespace {

std::size_t Finish(char *out, std::to_chars_result result) {
    *result.ptr = '\0';
    return static_cast<std::size_t>(result.ptr - out);
}

// A C locale object, so strings read alike whatever LC_NUMERIC the program (or Qt) installed.
locale_t CLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// std::to_chars formats as printf does in the C locale, so "%d", "%.0f", "%e" and "%f" come out exactly, with "."
// as decimal point whatever the process locale.
std::size_t FormatNumber(double value, char *out) {
    char *const end = out + kNumberTextSize - 1;
    if (value == 0.0) {
        out[0] = '0';
        out[1] = '\0';
        return 1;
    }
    // The range test comes first: converting a double outside int's range is undefined.
    if (value >= -2147483648.0 && value <= 2147483647.0) {
        const int whole = static_cast<int>(value);
        if (std::fabs(static_cast<double>(whole) - value) <= DBL_EPSILON) {
            return Finish(out, std::to_chars(out, end, whole));
        }
    }
    if (std::fabs(std::floor(value) - value) <= DBL_EPSILON && std::fabs(value) < 1e60) {
        return Finish(out, std::to_chars(out, end, value, std::chars_format::fixed, 0));
    }
    if (std::fabs(value) < 1e-6 || std::fabs(value) > 1e9) {
        return Finish(out, std::to_chars(out, end, value, std::chars_format::scientific, 6));
    }
    return Finish(out, std::to_chars(out, end, value, std::chars_format::fixed, 6));
}

bool ReadStrictInteger(const char *text, int32_t *value) {
    *value = 0;
    const char *p = text;
    if (*p == '\0') {
        return false;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    } else if (*p < '0' || *p > '9') {
        return false;
    }
    // Unsigned arithmetic wraps by definition, so ids above INT32_MAX sent as text come back as the same 32 bits.
    uint32_t accumulated = 0;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
        accumulated = accumulated * 10u + static_cast<uint32_t>(*p - '0');
    }
    if (negative) {
        accumulated = 0u - accumulated;
    }
    *value = static_cast<int32_t>(accumulated);
    return true;
}

double ReadDouble(const char *text) {
    const locale_t locale = CLocale();
    if (locale == static_cast<locale_t>(nullptr)) {
        return std::strtod(text, nullptr);
    }
    return strtod_l(text, nullptr, locale);
}

}  // namespace kesta::json
