/*
 * Turns JSON text into a flat table of linked nodes and turns values back into compact JSON.
 * Doc::parse hands the text to Reader, a recursive-descent parser that fills the Doc's node table
 * and its buffer of decoded strings; the Member functions then look members up through Doc::find
 * and convert them. Nodes hold views rather than copies, so both the parsed text and the Doc must
 * outlive their use, and the next parse of the same Doc invalidates them. Writer works the other
 * way, appending to the caller's string and placing commas from two flags.
 */
#include "WJsonText.h"

#include <algorithm>
#include <charconv>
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
    // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only values
    // past U+10FFFF, so both fall to the last branch.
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
    // A sequence cut off by the end of the text counts as one bad byte; the bytes after it are
    // then tried on their own, so a lone E2 82 yields two U+FFFD.
    if (static_cast<size_t>(end - p) < length) {
        *cp = 0xFFFD;
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (p[i] & 0x3F);
    }
    // The lead byte alone can't rule out everything: E0 80 80 decodes to 0, below its minimum of
    // 0x800, and ED A0 80 to the surrogate 0xD800.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        *cp = 0xFFFD;
        return 1;
    }
    *cp = value;
    return length;
}

// The letter of a two-character escape (as python writes them), or 0.
char ShortEscape(unsigned char c) {
    switch (c) {
        case '"': return '"';
        case '\\': return '\\';
        case '\b': return 'b';
        case '\f': return 'f';
        case '\n': return 'n';
        case '\r': return 'r';
        case '\t': return 't';
        default: return 0;
    }
}

// Wider than IsJsonSpace by vertical tab and form feed: this one serves numbers held in strings,
// not the white space between JSON tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

void AppendQuoted(std::string *out, std::string_view value) {
    out->push_back('"');
    const auto *p = reinterpret_cast<const unsigned char *>(value.data());
    const auto *end = p + value.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x80) {
            uint32_t cp;
            p += DecodeUtf8(p, end, &cp);
            if (cp >= 0x10000) {
                // Beyond the 16-bit range the code point becomes a surrogate pair: U+1F600 leaves
                // 0xF600, whose upper ten bits 0x3D give d83d and lower ten bits 0x200 give de00.
                cp -= 0x10000;
                AppendUnit(out, 0xD800 + (cp >> 10));
                AppendUnit(out, 0xDC00 + (cp & 0x3FF));
            } else {
                AppendUnit(out, cp);
            }
            continue;
        }
        ++p;
        const char letter = ShortEscape(c);
        if (letter != 0) {
            const char esc[2] = {'\\', letter};
            out->append(esc, 2);
        } else if (c < 0x20) {
            AppendUnit(out, c);
        } else {
            out->push_back(static_cast<char>(c));
        }
    }
    out->push_back('"');
}

// Runs before every key, value and opening bracket. A value right after its key takes no comma,
// since the key already placed one if it was needed; otherwise a comma goes before all but the
// first entry of a container.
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
    // The new container starts empty, so its first entry gets no comma.
    first_ = true;
}

void Writer::close(char c) {
    out_->push_back(c);
    // No stack of flags is needed: the container just closed is itself an entry of its parent, so
    // whatever follows there needs a comma, even if the closed one was empty.
    first_ = false;
    afterKey_ = false;
}

void Writer::key(std::string_view name) {
    separate();
    AppendQuoted(out_, name);
    out_->push_back(':');
    afterKey_ = true;
}

void Writer::text(std::string_view value) {
    separate();
    AppendQuoted(out_, value);
}

void Writer::number(int64_t value) {
    separate();
    char digits[24];
    char *p = digits + sizeof digits;
    // Negating in unsigned arithmetic keeps the smallest int64_t well defined, where negating the
    // signed value would overflow. Digits are then filled in from the end of the buffer, which has
    // room for 19 digits and a sign.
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

void Writer::raw(std::string_view token) {
    separate();
    out_->append(token.data(), token.size());
}

// Recurses through the tree by way of the same key, text and raw calls a caller uses, so commas
// and escaping follow the same rules. Strings are escaped afresh from their decoded bytes, and of
// members sharing a name just the last is written.
void Writer::value(const Node &value) {
    switch (value.kind) {
        case Node::Null:
            raw("null");
            break;
        case Node::False:
            raw("false");
            break;
        case Node::True:
            raw("true");
            break;
        case Node::Number:
            raw(value.text);
            break;
        case Node::String:
            text(value.text);
            break;
        case Node::Array:
            beginArray();
            for (const Node &element : value) {
                this->value(element);
            }
            endArray();
            break;
        case Node::Object:
            beginObject();
            for (const Node *member : value.doc->members(value)) {
                key(member->key);
                this->value(*member);
            }
            endObject();
            break;
    }
}

// ---- reader ----

const Node &Node::Iterator::operator*() const { return doc_->at(index_); }

// Follows the sibling link, not the next table index, because a node's descendants lie between it
// and its sibling. Must not be called on the end iterator, whose index -1 names no node.
Node::Iterator &Node::Iterator::operator++() {
    index_ = doc_->at(index_).next;
    return *this;
}

namespace {

// Bounds the recursion of array and object, and so the stack a hostile or broken text can use. The
// outermost container has depth 1; the 1001st nested one makes the parse fail.
constexpr int kMaxDepth = 1000;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void AppendUtf8(std::string *out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Recursive-descent parser over [p_, end_). Each parsing method starts at its token, moves p_ past
// it on success and returns false on the first error; p_ and the half-built table are then of no
// use, and Doc::parse replaces the table.
class Reader {
public:
    Reader(Doc *doc, std::string_view text) : doc_(doc), p_(text.data()), end_(text.data() + text.size()) {}

    bool document() {
        doc_->nodes_.clear();
        doc_->decoded_.clear();
        // Reserved before any string is decoded, because nodes keep views into this buffer and a
        // reallocation would leave them dangling.
        doc_->decoded_.reserve(static_cast<size_t>(end_ - p_));
        skipSpace();
        // The root is added first, so it is always index 0, which Doc::root relies on.
        const int32_t root = add();
        if (!value(root, 0)) {
            return false;
        }
        skipSpace();
        return p_ == end_;
    }

private:
    // Growing the table may move every node, so the parser passes indexes around and calls node()
    // afresh; a reference kept across add() could dangle.
    int32_t add() {
        doc_->nodes_.emplace_back();
        doc_->nodes_.back().doc = doc_;
        return static_cast<int32_t>(doc_->nodes_.size() - 1);
    }
    Node &node(int32_t index) { return doc_->nodes_[static_cast<size_t>(index)]; }
    // Appends child to parent's list in constant time through last. In [[1],2] the root is 0, the
    // inner array 1, its element 2 and the second element 3, so node 1 gets next = 3.
    void link(int32_t parent, int32_t child) {
        if (node(parent).last < 0) {
            node(parent).first = child;
        } else {
            node(node(parent).last).next = child;
        }
        node(parent).last = child;
    }
    void skipSpace() {
        while (p_ < end_ && IsJsonSpace(*p_)) ++p_;
    }
    bool literal(const char *word, Node::Kind kind, int32_t at) {
        const size_t n = strlen(word);
        if (static_cast<size_t>(end_ - p_) < n || memcmp(p_, word, n) != 0) return false;
        p_ += n;
        node(at).kind = kind;
        return true;
    }

    bool value(int32_t at, int depth) {
        if (p_ == end_) return false;
        switch (*p_) {
            case '{':
                return object(at, depth + 1);
            case '[':
                return array(at, depth + 1);
            case '"': {
                std::string_view text;
                if (!string(&text)) return false;
                node(at).kind = Node::String;
                node(at).text = text;
                return true;
            }
            case 't':
                return literal("true", Node::True, at);
            case 'f':
                return literal("false", Node::False, at);
            case 'n':
                return literal("null", Node::Null, at);
            default:
                // Anything that starts no other value is tried as a number, which rejects it
                // unless it begins with a minus sign or a digit.
                return number(at);
        }
    }

    // Checks the JSON number grammar but converts nothing: the token is kept as a view, so its
    // exact spelling survives for Writer::value and MemberText.
    bool number(int32_t at) {
        const char *start = p_;
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '0') {
            // A leading zero ends the integer part; in 01 the 1 is left over and the caller fails
            // on it.
            ++p_;
        } else if (*p_ >= '1' && *p_ <= '9') {
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        } else {
            return false;
        }
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
            while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
        }
        node(at).kind = Node::Number;
        node(at).text = std::string_view(start, static_cast<size_t>(p_ - start));
        return true;
    }

    bool hex4(uint32_t *unit) {
        if (end_ - p_ < 4) return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = HexDigit(p_[i]);
            if (d < 0) return false;
            v = (v << 4) | static_cast<uint32_t>(d);
        }
        p_ += 4;
        *unit = v;
        return true;
    }

    // A string at p_ (on its quote). Without escapes it is a view into the text; else it is decoded into the
    // document's buffer, which never grows past its reserve (a decoded string is never longer than its source).
    bool string(std::string_view *out) {
        ++p_;
        const char *start = p_;
        while (p_ < end_ && *p_ != '"' && *p_ != '\\') ++p_;
        if (p_ == end_) return false;
        if (*p_ == '"') {
            *out = std::string_view(start, static_cast<size_t>(p_ - start));
            ++p_;
            return true;
        }
        std::string &buffer = doc_->decoded_;
        // Strings decoded earlier sit before this offset, and their views stay in use, so this one
        // is appended behind them.
        const size_t begin = buffer.size();
        buffer.append(start, static_cast<size_t>(p_ - start));
        while (p_ < end_ && *p_ != '"') {
            if (*p_ != '\\') {
                buffer.push_back(*p_++);
                continue;
            }
            if (++p_ == end_) return false;
            const char c = *p_++;
            switch (c) {
                case '"': buffer.push_back('"'); break;
                case '\\': buffer.push_back('\\'); break;
                case '/': buffer.push_back('/'); break;
                case 'b': buffer.push_back('\b'); break;
                case 'f': buffer.push_back('\f'); break;
                case 'n': buffer.push_back('\n'); break;
                case 'r': buffer.push_back('\r'); break;
                case 't': buffer.push_back('\t'); break;
                case 'u': {
                    uint32_t unit;
                    if (!hex4(&unit)) return false;
                    // A high surrogate is joined only with an escape that follows directly; six
                    // characters must remain for it.
                    if (unit >= 0xD800 && unit <= 0xDBFF && end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
                        const char *mark = p_;
                        p_ += 2;
                        uint32_t low;
                        if (hex4(&low) && low >= 0xDC00 && low <= 0xDFFF) {
                            // Undoes the split made in AppendQuoted: d83d and de00 give 0x10000 +
                            // (0x3D << 10) + 0x200 = 0x1F600.
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            p_ = mark;  // a lone high half; the next escape is read on its own
                            unit = 0xFFFD;
                        }
                    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
                        unit = 0xFFFD;
                    }
                    AppendUtf8(&buffer, unit);
                    break;
                }
                default:
                    return false;
            }
        }
        if (p_ == end_) return false;
        ++p_;
        *out = std::string_view(buffer.data() + begin, buffer.size() - begin);
        return true;
    }

    bool array(int32_t at, int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        node(at).kind = Node::Array;
        skipSpace();
        if (p_ < end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            const int32_t child = add();
            // After a comma a value is required, so [1,] fails here: the closing bracket is no
            // value.
            if (!value(child, depth)) return false;
            link(at, child);
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    bool object(int32_t at, int depth) {
        if (depth > kMaxDepth) return false;
        ++p_;
        node(at).kind = Node::Object;
        skipSpace();
        if (p_ < end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        for (;;) {
            skipSpace();
            if (p_ == end_ || *p_ != '"') return false;
            std::string_view key;
            if (!string(&key)) return false;
            skipSpace();
            if (p_ == end_ || *p_ != ':') return false;
            ++p_;
            skipSpace();
            const int32_t child = add();
            if (!value(child, depth)) return false;
            // Set through the index after the value is parsed, as nested values may have moved the
            // table. The key's view is unaffected, since it points into the text or the reserved
            // buffer.
            node(child).key = key;
            link(at, child);
            skipSpace();
            if (p_ == end_) return false;
            if (*p_ == ',') {
                ++p_;
                continue;
            }
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            return false;
        }
    }

    Doc *doc_;
    const char *p_;
    const char *end_;
};

bool Doc::parse(std::string_view text) {
    Reader reader(this, text);
    if (reader.document()) {
        return true;
    }
    // Leaves a single null node, so root() remains usable after a failure and shows nothing of the
    // partly read text.
    nodes_.assign(1, Node());
    nodes_[0].doc = this;
    return false;
}

// Scans the whole member list rather than stopping at the first match, so that a repeated name
// yields its last member. A scalar has no children and gives null.
const Node *Doc::find(const Node &object, std::string_view key) const {
    const Node *found = nullptr;
    for (const Node &member : object) {
        if (member.key == key) {
            found = &member;
        }
    }
    return found;
}

std::vector<const Node *> Doc::members(const Node &object) const {
    std::vector<const Node *> list;
    for (const Node &member : object) {
        list.push_back(&member);
    }
    // The sort must be stable: members with equal names keep their document order, so the last of
    // a run is the last in the text. Names b, a, b become a, b, b, and the second b of the text is
    // kept.
    std::stable_sort(list.begin(), list.end(), [](const Node *a, const Node *b) { return a->key < b->key; });
    // Of members with one name the last counts: keep the last of each run.
    std::vector<const Node *> unique;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + 1 == list.size() || list[i + 1]->key != list[i]->key) {
            unique.push_back(list[i]);
        }
    }
    return unique;
}

// Each call on a thread returns the same Doc, so parsing it again while nodes from an earlier
// parse are still in use invalidates them; a callback given to ReadInto must not call ReadInto
// itself.
Doc &ThreadDoc() {
    thread_local Doc doc;
    return doc;
}

const Node *Present(const Node &object, const char *key) {
    const Node *member = object.doc->find(object, key);
    return member != nullptr && !member->isNull() ? member : nullptr;
}

bool ReadNumberText(std::string_view text, int32_t *out) {
    const char *p = text.data();
    const char *end = p + text.size();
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
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
    int64_t magnitude = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        magnitude = magnitude * 10 + (*p - '0');
        // Checked after every digit, so the magnitude stays far below the int64_t range however
        // long the digit run is.
        if (magnitude > limit) {
            return false;
        }
    }
    *out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

bool ReadNumber(const Node &member, int32_t *out) {
    if (member.kind == Node::String) {
        return ReadNumberText(member.text, out);
    }
    if (member.kind != Node::Number) {
        return false;
    }
    // Plain integers take the text path. A token with an exponent can't, as ReadNumberText stops
    // at the first non-digit and would read 1e3 as 1.
    if (member.text.find_first_of(".eE") == std::string_view::npos) {
        return ReadNumberText(member.text, out);
    }
    // A fraction or an exponent: the decimal form's digits before the point, the value cut toward zero.
    double v = 0;
    const auto result = std::from_chars(member.text.data(), member.text.data() + member.text.size(), v);
    // Both bounds are open and one past the int32_t range, so 2147483647.9 still cuts to
    // 2147483647. The test must precede the cast, which is undefined for values that don't fit.
    if (result.ec != std::errc() || !(v > -2147483649.0 && v < 2147483648.0)) {
        return false;
    }
    *out = static_cast<int32_t>(v);
    return true;
}

// A missing or null member leaves *out at the caller's value and still succeeds; false means the
// member is there but can't be read as a number.
bool MemberNumber(const Node &object, const char *key, int32_t *out) {
    const Node *member = Present(object, key);
    return member == nullptr || ReadNumber(*member, out);
}

bool MemberFlag(const Node &object, const char *key, bool *out) {
    const Node *member = Present(object, key);
    if (member == nullptr) {
        return true;
    }
    // Read into a local so that *out keeps its value on failure. A JSON true or false fails here,
    // as ReadNumber takes just numbers and strings; the string "2" sets the flag.
    int32_t number = 0;
    if (!ReadNumber(*member, &number)) {
        return false;
    }
    *out = number != 0;
    return true;
}

bool MemberText(const Node &object, const char *key, std::string *out) {
    const Node *member = Present(object, key);
    if (member == nullptr) {
        return true;
    }
    switch (member->kind) {
        case Node::String:
        case Node::Number:
            // A number is copied as its source token, so 1.50 stays 1.50.
            out->assign(member->text.data(), member->text.size());
            return true;
        case Node::True:
            *out = "true";
            return true;
        case Node::False:
            *out = "false";
            return true;
        // Arrays and objects end up here; null was already filtered out by Present.
        default:
            return false;
    }
}

}  // namespace json
}  // namespace orvel
