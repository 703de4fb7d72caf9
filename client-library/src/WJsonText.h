// The text rules shared by the feature JSON codec: a small reader of the devices' documents, a compact writer whose
// every scalar is a string, and the reading of numbers, flags and texts from members. Internal to the library.
//
// The reader is the codec's own rather than jsoncpp's: feature texts are small and read often (a policy page reads
// several per device), and a reader that keeps views into the text and reuses one node table per thread reads them
// without allocating. The configuration-item template is read with it too.
#ifndef WJSONTEXT_H
#define WJSONTEXT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel {
namespace json {

class Doc;

// One value of a parsed document. Texts are views into the parsed text or the document's buffer of decoded strings,
// valid while the document lives and is not parsed again.
struct Node {
    enum Kind : uint8_t { Null, False, True, Number, String, Array, Object };
    const Doc *doc = nullptr;
    Kind kind = Null;
    std::string_view text;  // a string's decoded bytes; a number's token as it came
    std::string_view key;   // the member name, inside an object
    int32_t first = -1;     // first element or member
    int32_t last = -1;
    int32_t next = -1;  // next sibling

    bool isNull() const { return kind == Null; }
    bool isObject() const { return kind == Object; }
    bool isArray() const { return kind == Array; }

    class Iterator {
    public:
        Iterator(const Doc *doc, int32_t index) : doc_(doc), index_(index) {}
        const Node &operator*() const;
        Iterator &operator++();
        bool operator!=(const Iterator &other) const { return index_ != other.index_; }

    private:
        const Doc *doc_;
        int32_t index_;
    };
    // Elements of an array, members of an object, in document order.
    Iterator begin() const { return Iterator(doc, first); }
    Iterator end() const { return Iterator(doc, -1); }
};

// A parsed document: strict JSON (white space around it allowed, nothing else after it), nesting at most 1000 deep.
// Object members with the same name: the last one counts, as in jsoncpp.
class Doc {
public:
    bool parse(std::string_view text);
    const Node &root() const { return nodes_[0]; }
    const Node &at(int32_t index) const { return nodes_[static_cast<size_t>(index)]; }
    // The member key of object (the last of that name), or null.
    const Node *find(const Node &object, std::string_view key) const;
    // The members of object in ascending byte order of their names, one per name (the last).
    std::vector<const Node *> members(const Node &object) const;

private:
    friend class Reader;
    std::vector<Node> nodes_;
    std::string decoded_;  // reserved to the text's size before parsing, so views into it stay put
};

// The thread's document (reused, so reading allocates only while a text is larger than any before).
Doc &ThreadDoc();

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
    void key(std::string_view name);
    void text(std::string_view value);
    void number(int64_t value);  // as a string
    void flag(bool value) { number(value ? 1 : 0); }
    void raw(std::string_view token);  // a bare token: null, a number of a passed-through value
    // A parsed value as it came: numbers stay the tokens they were, objects in byte order of their member names.
    void value(const Node &value);

private:
    void open(char c);
    void close(char c);
    void separate();

    std::string *out_;
    bool first_ = true;  // no member or element yet in the current container
    bool afterKey_ = false;
};

// The JSON text escape of value, quotes included, appended to out.
void AppendQuoted(std::string *out, std::string_view value);

// A member of an object that is present and not null, else null.
const Node *Present(const Node &object, const char *key);

// Number reading: the member's text form (a string unchanged, a JSON number in decimal): optional white space, an
// optional sign, decimal digits up to the first other character, within the signed 32-bit range. false for
// anything else (no digits, a bool, an array, an object, beyond the range); *out is then untouched.
bool ReadNumber(const Node &member, int32_t *out);
bool ReadNumberText(std::string_view text, int32_t *out);

// Number, flag and text of a member, each only when the member is present and not null (else true and nothing
// changes). A flag is a number that is not 0. A text is a string unchanged or a scalar's text form; an array or an
// object is no text (false).
bool MemberNumber(const Node &object, const char *key, int32_t *out);
bool MemberFlag(const Node &object, const char *key, bool *out);
bool MemberText(const Node &object, const char *key, std::string *out);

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
    Doc &doc = ThreadDoc();
    if (!doc.parse(text) || !(doc.root().isNull() || doc.root().isObject())) {
        return false;
    }
    if (doc.root().isNull()) {
        return true;
    }
    Record copy = out;
    if (!read(doc.root(), copy)) {
        return false;
    }
    out = std::move(copy);
    return true;
}

}  // namespace json
}  // namespace orvel

#endif
