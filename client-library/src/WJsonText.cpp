#include "WJsonText.h"

#include <cstring>
#include <exception>
#include <limits>
#include <memory>

namespace orvel {
namespace json {

namespace {

const char kHex[] = "0123456789abcdef";

void AppendUnit(std::string *out, uint32_t unit) {
    char esc[6] = {'\\', 'u', kHex[(unit >> 12) & 0xF], kHex[(unit >> 8) & 0xF], kHex[(unit >> 4) & 0xF],
                   kHex[unit & 0xF]};
    out->append(esc, sizeof esc);
}

// Decodes one UTF-8 sequence at p (p < end, *p >= 0x80). Returns its length and the code point, or 1 and U+FFFD for
// a byte that starts no valid sequence (overlong forms, surrogates and values past U+10FFFF included).
size_t DecodeUtf8(const unsigned char *p, const unsigned char *end, uint32_t *cp) {
    const unsigned char c = p[0];
    size_t length;
    uint32_t value;
    uint32_t min;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2, value = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, value = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, value = c & 0x07, min = 0x10000;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    if (static_cast<size_t>(end - p) < length) {
        *cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *cp = 0xFFFD;
        return 1;
    }
    *cp = value;
    return length;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::unique_ptr<Json::CharReader> MakeReader() {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;  // comments are still allowed, only not kept
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
}

}  // namespace

bool Parse(const std::string &text, Json::Value *out) {
    try {
        thread_local std::unique_ptr<Json::CharReader> reader = MakeReader();
        std::string errors;
        return reader->parse(text.data(), text.data() + text.size(), out, &errors);
    } catch (...) {
        return false;
    }
}

void AppendQuoted(std::string *out, const std::string &value) {
    out->push_back('"');
    const auto *p = reinterpret_cast<const unsigned char *>(value.data());
    const auto *end = p + value.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            uint32_t cp;
            p += DecodeUtf8(p, end, &cp);
            if (cp >= 0x10000) {
                cp -= 0x10000;
                AppendUnit(out, 0xD800 + (cp >> 10));
                AppendUnit(out, 0xDC00 + (cp & 0x3FF));
            } else {
                AppendUnit(out, cp);
            }
            continue;
        }
        ++p;
        switch (c) {
            case '"':
                out->append("\\\"", 2);
                break;
            case '\\':
                out->append("\\\\", 2);
                break;
            case '\b':
                out->append("\\b", 2);
                break;
            case '\f':
                out->append("\\f", 2);
                break;
            case '\n':
                out->append("\\n", 2);
                break;
            case '\r':
                out->append("\\r", 2);
                break;
            case '\t':
                out->append("\\t", 2);
                break;
            default:
                if (c < 0x20) {
                    AppendUnit(out, c);
                } else {
                    out->push_back(static_cast<char>(c));
                }
        }
    }
    out->push_back('"');
}

void Writer::separate() {
    if (afterKey_) {
        afterKey_ = false;
    } else if (!first_) {
        out_->push_back(',');
    }
    first_ = false;
}

void Writer::open(char c) {
    separate();
    out_->push_back(c);
    first_ = true;
}

void Writer::close(char c) {
    out_->push_back(c);
    first_ = false;
    afterKey_ = false;
}

void Writer::key(const std::string &name) {
    separate();
    AppendQuoted(out_, name);
    out_->push_back(':');
    afterKey_ = true;
}

void Writer::text(const std::string &value) {
    separate();
    AppendQuoted(out_, value);
}

void Writer::number(int64_t value) {
    separate();
    char digits[24];
    char *p = digits + sizeof digits;
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) {
        *--p = '-';
    }
    out_->push_back('"');
    out_->append(p, digits + sizeof digits - p);
    out_->push_back('"');
}

void Writer::raw(const char *token) {
    separate();
    out_->append(token);
}

void Writer::value(const Json::Value &value) {
    switch (value.type()) {
        case Json::nullValue:
            raw("null");
            break;
        case Json::intValue:
            raw(Json::valueToString(value.asLargestInt()).c_str());
            break;
        case Json::uintValue:
            raw(Json::valueToString(value.asLargestUInt()).c_str());
            break;
        case Json::realValue:
            // jsoncpp's own form: locale-independent, enough digits to read back the same double.
            raw(Json::valueToString(value.asDouble()).c_str());
            break;
        case Json::booleanValue:
            raw(value.asBool() ? "true" : "false");
            break;
        case Json::stringValue: {
            const char *begin = nullptr;
            const char *end = nullptr;
            value.getString(&begin, &end);
            text(std::string(begin, end));
            break;
        }
        case Json::arrayValue:
            beginArray();
            for (const Json::Value &element : value) {
                this->value(element);
            }
            endArray();
            break;
        case Json::objectValue:
            beginObject();
            for (auto it = value.begin(); it != value.end(); ++it) {
                key(it.name());
                this->value(*it);
            }
            endObject();
            break;
    }
}

const Json::Value *Present(const Json::Value &object, const char *key) {
    const Json::Value *member = object.find(key, key + strlen(key));
    return member != nullptr && !member->isNull() ? member : nullptr;
}

bool ReadNumberText(const char *p, const char *end, int32_t *out) {
    while (p < end && IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end || *p < '0' || *p > '9') {
        return false;
    }
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) {
            return false;
        }
    }
    *out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool ReadNumber(const Json::Value &member, int32_t *out) {
    switch (member.type()) {
        case Json::stringValue: {
            const char *begin = nullptr;
            const char *end = nullptr;
            member.getString(&begin, &end);
            return ReadNumberText(begin, end, out);
        }
        case Json::intValue: {
            const Json::LargestInt v = member.asLargestInt();
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
                return false;
            }
            *out = static_cast<int32_t>(v);
            return true;
        }
        case Json::uintValue: {
            const Json::LargestUInt v = member.asLargestUInt();
            if (v > static_cast<Json::LargestUInt>(std::numeric_limits<int32_t>::max())) {
                return false;
            }
            *out = static_cast<int32_t>(v);
            return true;
        }
        case Json::realValue: {
            // The decimal form's digits before the point: the value cut toward zero.
            const double v = member.asDouble();
            if (!(v > -2147483649.0 && v < 2147483648.0)) {
                return false;
            }
            *out = static_cast<int32_t>(v);
            return true;
        }
        default:
            return false;
    }
}

bool MemberNumber(const Json::Value &object, const char *key, int32_t *out) {
    const Json::Value *member = Present(object, key);
    return member == nullptr || ReadNumber(*member, out);
}

bool MemberFlag(const Json::Value &object, const char *key, bool *out) {
    int32_t number = 0;
    const Json::Value *member = Present(object, key);
    if (member == nullptr) {
        return true;
    }
    if (!ReadNumber(*member, &number)) {
        return false;
    }
    *out = number != 0;
    return true;
}

bool MemberText(const Json::Value &object, const char *key, std::string *out) {
    const Json::Value *member = Present(object, key);
    if (member == nullptr) {
        return true;
    }
    if (member->isArray() || member->isObject()) {
        return false;
    }
    if (member->isString()) {
        const char *begin = nullptr;
        const char *end = nullptr;
        member->getString(&begin, &end);
        out->assign(begin, end);
    } else {
        *out = member->asString();
    }
    return true;
}

}  // namespace json
}  // namespace orvel
