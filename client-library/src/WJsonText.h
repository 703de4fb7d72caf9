// The text rules shared by the feature JSON codec: a compact writer whose every scalar is a string, the reading of
// numbers, flags and texts from members, and the one parse entry. Internal to the library.
#ifndef WJSONTEXT_H
#define WJSONTEXT_H

#include <cstdint>
#include <string>
#include <utility>

#include <json/json.h>

namespace orvel {
namespace json {

// Parses the whole text with jsoncpp's lenient reader (comments allowed, text after the document ignored). false for
// anything that is no JSON, also a document nested past the reader's depth limit (jsoncpp throws there). Never throws;
// the reader is made once per thread.
bool Parse(const std::string &text, Json::Value *out);

// Writes compact JSON into a string. The caller writes members in ascending byte order of their keys; texts are
// escaped as python's json.dumps does with ensure_ascii: quote, backslash and control characters, and every character
// outside ASCII as \u escapes of its UTF-16 units in lower-case hexadecimal. Bytes that are no valid UTF-8 are
// written as U+FFFD, so the document stays JSON whatever the record holds.
class Writer {
public:
    explicit Writer(std::string *out) : out_(out) {}

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // The key of the next member; then one value or container.
    void key(const std::string &name);
    void text(const std::string &value);
    void number(int64_t value);  // as a string
    void flag(bool value) { number(value ? 1 : 0); }
    void raw(const char *token);  // a bare token: null, a number of a passed-through value
    // Any jsoncpp value as it came (numbers stay numbers, objects in their member order, which is byte order).
    void value(const Json::Value &value);

private:
    void open(char c);
    void close(char c);
    void separate();

    std::string *out_;
    bool first_ = true;   // no member or element yet in the current container
    bool afterKey_ = false;
};

// The JSON text escape of value, quotes included, appended to out.
void AppendQuoted(std::string *out, const std::string &value);

// A member of an object that is present and not null, else null.
const Json::Value *Present(const Json::Value &object, const char *key);

// Number reading: the member's text form (a string unchanged, a JSON number in decimal): optional white space, an
// optional sign, decimal digits up to the first other character, within the signed 32-bit range. false for
// anything else (no digits, a bool, an array, an object, beyond the range); *out is then untouched.
bool ReadNumber(const Json::Value &member, int32_t *out);
bool ReadNumberText(const char *begin, const char *end, int32_t *out);

// Number, flag and text of a member, each only when the member is present and not null (else true and nothing
// changes). A flag is a number that is not 0. A text is a string unchanged or a scalar's text form; an array or an
// object is no text (false).
bool MemberNumber(const Json::Value &object, const char *key, int32_t *out);
bool MemberFlag(const Json::Value &object, const char *key, bool *out);
bool MemberText(const Json::Value &object, const char *key, std::string *out);

// A built document: the text and its one closing line feed.
inline std::string Finish(std::string text) {
    text.push_back('\n');
    return text;
}

// Parses a feature document and runs read(document, copy) on a copy of out, storing the copy only when read returns
// true. false for no JSON or a document that is neither an object nor null; the document null is true and changes
// nothing.
template <typename Record, typename Read>
bool ReadInto(const std::string &text, Record &out, Read read) {
    Json::Value doc;
    if (!Parse(text, &doc) || !(doc.isNull() || doc.isObject())) {
        return false;
    }
    if (doc.isNull()) {
        return true;
    }
    Record copy = out;
    if (!read(doc, copy)) {
        return false;
    }
    out = std::move(copy);
    return true;
}

}  // namespace json
}  // namespace orvel

#endif
