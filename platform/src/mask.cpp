// Masking of text that is about to be logged. The input is usually JSON but may be cut, broken, or JSON nested as an
// escaped string inside JSON, so this is a lexer that never gives up rather than a parser: it looks at every ':' and
// '=' wherever it stands (inside or outside what looks like a string), takes the name just before it, and when that
// name is secret replaces the value after it. A stray quote therefore can't shift the lexer into treating a secret as
// plain text. URLs anywhere in the text lose their query and fragment.
//
// Nesting: JSON carried as a string value is escaped once per level, so a quote preceded by 2^L - 1 backslashes
// (more precisely, by a run whose count ends in L one-bits) delimits strings of level L.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "quil_internal.h"

namespace {

// Member names that hold secrets: any name that contains one of these, ignoring case. The one list of the project.
const char *const kSecretNameParts[] = {
    "token", "password", "passwd", "pwd",      "pswd",       "secret",
    "key",   "encload",  "enclv",  "bindcode", "verifycode", "authcode",
    "ticket",
};

constexpr int kMaxLevel = 8;

bool IsSecretName(const std::string &name) {
    std::string lower(name);
    for (char &c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    for (const char *part : kSecretNameParts) {
        if (lower.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.'; }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Nesting level of a quote preceded by a run of `run` backslashes: the number of trailing one-bits of the run.
int QuoteLevel(size_t run) {
    int level = 0;
    while ((run & 1u) != 0 && level < kMaxLevel) {
        level++;
        run >>= 1;
    }
    return level;
}

class Masker {
public:
    Masker(const char *text, size_t len, std::string &out) : s_(text), n_(len), out_(out) {}

    void Run() {
        size_t i = 0;
        while (i < n_) {
            size_t url_end = UrlStart(i);
            if (url_end != 0) {
                i = CopyUrl(i, url_end);
                continue;
            }
            char c = s_[i];
            int level = 0;
            if ((c == ':' || c == '=') && SecretNameBefore(i, &level)) {
                out_ += c;
                i = MaskValue(i, level);
                continue;
            }
            out_ += c;
            i++;
        }
    }

private:
    size_t BackslashesFrom(size_t i) const {
        size_t k = 0;
        while (i + k < n_ && s_[i + k] == '\\') {
            k++;
        }
        return k;
    }

    size_t BackslashesBefore(size_t i, size_t floor) const {
        size_t k = 0;
        while (i > floor + k && s_[i - 1 - k] == '\\') {
            k++;
        }
        return k;
    }

    // The name before the separator at `sep` (quoted or bare, at any nesting level) is secret; *level is the nesting
    // level of its closing quote (0 when bare). White space, quotes and a few stray characters between the name and
    // the separator are passed over.
    bool SecretNameBefore(size_t sep, int *level) const {
        size_t j = sep;
        *level = 0;
        bool quoted = false;
        int strays = 0;
        while (j > 0 && (IsSpace(s_[j - 1]) || IsQuote(s_[j - 1]) || s_[j - 1] == '\\' ||
                         (std::strchr("{}[],", s_[j - 1]) != nullptr && ++strays <= 2))) {
            if (!quoted && IsQuote(s_[j - 1])) {
                quoted = true;
                *level = QuoteLevel(BackslashesBefore(j - 1, 0));
            }
            j--;
        }
        size_t end = j;
        while (j > 0 && IsNameChar(s_[j - 1])) {
            j--;
        }
        return end > j && IsSecretName(std::string(s_ + j, end - j));
    }

    void EmitStars(int level, char quote) {
        std::string q(static_cast<size_t>((1u << level) - 1), '\\');
        q += quote;
        out_ += q;
        out_ += "***";
        out_ += q;
    }

    // After a quote that would end the enclosing string: the enclosing text goes on at p (structure or the end),
    // rather than the quote being a stray inside the value.
    bool LowerLevelGoesOn(size_t p) const {
        if (p >= n_) {
            return true;
        }
        char c = s_[p];
        return c == ',' || c == '}' || c == ']' || c == ':' || IsSpace(c);
    }

    // A quote at p whose level is below `level` and that structure follows: the enclosing string ends there.
    bool EnclosingEndsAt(size_t p, size_t floor, int level) const {
        return IsQuote(s_[p]) && QuoteLevel(BackslashesBefore(p, floor)) < level && LowerLevelGoesOn(p + 1);
    }

    // Index after the first value that starts at i (a string, an object or array, or a bare word), reading strings
    // of the given nesting level inside objects and arrays; it also ends at the end of a string of the name's level
    // `outer` that encloses it; n_ when the text ends first.
    size_t FirstValueEnd(size_t i, int level, int outer, bool form) const {
        size_t run = BackslashesFrom(i);
        if (i + run < n_ && IsQuote(s_[i + run])) {
            char quote = s_[i + run];
            int ql = QuoteLevel(run);
            for (size_t p = i + run + 1; p < n_; p++) {
                if (s_[p] != quote) {
                    continue;
                }
                size_t before = BackslashesBefore(p, i);
                if (QuoteLevel(before) == ql) {
                    return p + 1;
                }
                if (EnclosingEndsAt(p, i, outer)) {
                    return p - before;
                }
            }
            return n_;
        }
        if (s_[i] == '{' || s_[i] == '[') {
            int depth = 0;
            bool in_string = false;
            char quote = '"';
            for (size_t p = i; p < n_; p++) {
                char c = s_[p];
                if (IsQuote(c) && (!in_string || c == quote)) {
                    size_t before = BackslashesBefore(p, i);
                    if (QuoteLevel(before) == level) {
                        in_string = !in_string;
                        quote = c;
                    } else if (EnclosingEndsAt(p, i, outer)) {
                        return p - before;
                    }
                    continue;
                }
                if (in_string) {
                    continue;
                }
                if (c == '{' || c == '[') {
                    depth++;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    return p + 1;
                }
            }
            return n_;
        }
        size_t p = i;
        while (p < n_ && !IsSpace(s_[p]) && std::strchr(",}]\"'\\", s_[p]) == nullptr &&
               !(form && (s_[p] == '&' || s_[p] == ';'))) {
            p++;
        }
        return p;
    }

    // End of the region to mask from i when the text is broken after the value: up to the '}' or ']' that closes the
    // enclosing object or array (commas don't end it), or a line end, or the end of the text. Strings of the given
    // level are skipped when see_strings is set.
    size_t ContainerEnd(size_t i, int level, bool see_strings) const {
        int depth = 0;
        bool in_string = false;
        char quote = '"';
        for (size_t p = i; p < n_; p++) {
            char c = s_[p];
            if (see_strings && IsQuote(c) && (!in_string || c == quote)) {
                if (QuoteLevel(BackslashesBefore(p, i)) == level) {
                    in_string = !in_string;
                    quote = c;
                }
                continue;
            }
            if (in_string) {
                continue;
            }
            if (c == '\n') {
                return p;
            }
            if (c == '{' || c == '[') {
                depth++;
            } else if (c == '}' || c == ']') {
                if (depth == 0) {
                    return p;
                }
                depth--;
            }
        }
        return n_;
    }

    size_t SkipBlanks(size_t p) const {
        while (p < n_ && (s_[p] == ' ' || s_[p] == '\t' || s_[p] == '\r')) {
            p++;
        }
        return p;
    }

    // A member name (quoted at any level, or bare) and its ':' or '=' start at p.
    bool MemberNameAt(size_t p) const {
        p = SkipBlanks(p);
        size_t run = BackslashesFrom(p);
        bool quoted = p + run < n_ && IsQuote(s_[p + run]);
        if (quoted) {
            p += run + 1;
        }
        size_t start = p;
        while (p < n_ && IsNameChar(s_[p])) {
            p++;
        }
        if (p == start) {
            return false;
        }
        if (quoted) {
            run = BackslashesFrom(p);
            if (p + run >= n_ || !IsQuote(s_[p + run])) {
                return false;
            }
            p += run + 1;
        }
        p = SkipBlanks(p);
        return p >= n_ || s_[p] == ':' || s_[p] == '=';
    }

    // A JSON value (as an array element) starts at p.
    bool ValueStartAt(size_t p) const {
        p = SkipBlanks(p);
        if (p >= n_) {
            return true;
        }
        char c = s_[p];
        if (c == '{' || c == '[' || c == '-' || (c >= '0' && c <= '9') || IsQuote(c) || c == '\\') {
            return true;
        }
        return MatchAt(p, "true") || MatchAt(p, "false") || MatchAt(p, "null");
    }

    // The text goes on as valid JSON (or form text) after the value that ended at p: the end of the text, a line end,
    // the end of the enclosing string, a ',' and then the next member, or closers and then the end, a closer or a ','
    // and the next member or element.
    bool CleanAfterValue(size_t p, int outer, bool form) const {
        p = SkipBlanks(p);
        if (p >= n_ || s_[p] == '\n') {
            return true;
        }
        if (form && (s_[p] == '&' || s_[p] == ';' || s_[p] == ' ')) {
            return true;
        }
        size_t run = BackslashesFrom(p);
        if (p + run < n_ && IsQuote(s_[p + run]) && QuoteLevel(run) < outer && LowerLevelGoesOn(p + run + 1)) {
            return true;
        }
        if (s_[p] == ',') {
            size_t q = SkipBlanks(p + 1);
            return q >= n_ || s_[q] == '}' || s_[q] == '\n' || MemberNameAt(q);
        }
        if (s_[p] != '}' && s_[p] != ']') {
            return false;
        }
        while (p < n_ && (s_[p] == '}' || s_[p] == ']' || IsSpace(s_[p]))) {
            p++;
        }
        if (p >= n_) {
            return true;
        }
        run = BackslashesFrom(p);
        if (p + run < n_ && IsQuote(s_[p + run]) && QuoteLevel(run) < outer && LowerLevelGoesOn(p + run + 1)) {
            return true;
        }
        return s_[p] == ',' && (MemberNameAt(p + 1) || ValueStartAt(p + 1));
    }

    static bool IsDelimiter(char c) { return c == ',' || c == '}' || c == ']' || c == ':' || c == '='; }

    // Replaces the value after the separator at sep with "***" (quoted as the value or the name was); returns the
    // index after it. In valid JSON the value is the one string, object, array or word after the separator. When the
    // text is broken there (something other than a separator or closer follows that value) the whole rest of the
    // enclosing object is masked: a stray character must not turn the rest of a secret into plain text.
    size_t MaskValue(size_t sep, int level) {
        bool form = s_[sep] == '=';
        size_t i = sep + 1;
        while (i < n_ && IsSpace(s_[i]) && s_[i] != '\n') {
            out_ += s_[i++];
        }
        // Separators, closers or a quote that would end the enclosing string, right after the separator, are
        // garbage in front of the value, not its end.
        for (;;) {
            while (i < n_ && (IsDelimiter(s_[i]) || (IsSpace(s_[i]) && s_[i] != '\n'))) {
                i++;
            }
            size_t run = BackslashesFrom(i);
            if (i + run < n_ && IsQuote(s_[i + run]) && QuoteLevel(run) < level) {
                i += run + 1;
                continue;
            }
            if (run > 0 && (i + run >= n_ || !IsQuote(s_[i + run]))) {
                i += run;  // backslashes that escape no quote
                continue;
            }
            break;
        }
        if (i >= n_ || s_[i] == '\n') {
            return i;
        }
        const int outer = level;
        if (s_[i] == '{' || s_[i] == '[') {
            // Strings inside the value tell its nesting level better than the name's quote, which may be broken.
            for (size_t p = i + 1; p < n_; p++) {
                if (IsQuote(s_[p])) {
                    level = QuoteLevel(BackslashesBefore(p, i));
                    break;
                }
            }
        }
        size_t end = FirstValueEnd(i, level, outer, form);
        if (end == i) {
            return i;
        }
        // Broken text: the region grows to the end of the enclosing object, and past closers that garbage follows
        // (those were strays), until the text is clean again. A stray quote misleads the scan that reads strings, a
        // bracket inside a string the one that doesn't; the later of their ends is taken.
        while (end < n_ && !CleanAfterValue(end, outer, form)) {
            size_t next = std::max(ContainerEnd(end, level, true), ContainerEnd(end, level, false));
            end = next > end ? next : end + 1;
        }
        size_t run = BackslashesFrom(i);
        if (i + run < n_ && IsQuote(s_[i + run])) {
            EmitStars(QuoteLevel(run), s_[i + run]);
        } else {
            EmitStars(level, '"');
        }
        return end;
    }

    bool MatchAt(size_t i, const char *lit) const {
        size_t len = std::strlen(lit);
        if (n_ - i < len) {
            return false;
        }
        for (size_t k = 0; k < len; k++) {
            if (std::tolower(static_cast<unsigned char>(s_[i + k])) != lit[k]) {
                return false;
            }
        }
        return true;
    }

    // A slash, possibly written escaped ("\/" at any level), at i: the index after it, else 0.
    size_t SlashAt(size_t i) const {
        size_t run = BackslashesFrom(i);
        return i + run < n_ && s_[i + run] == '/' ? i + run + 1 : 0;
    }

    // When an http or https URL starts at i: the index after its "//", else 0.
    size_t UrlStart(size_t i) const {
        char c = s_[i];
        if (c != 'h' && c != 'H') {
            return 0;
        }
        size_t p;
        if (MatchAt(i, "https:")) {
            p = i + 6;
        } else if (MatchAt(i, "http:")) {
            p = i + 5;
        } else {
            return 0;
        }
        p = SlashAt(p);
        if (p == 0) {
            return 0;
        }
        return SlashAt(p);
    }

    bool IsUrlEnd(size_t p) const {
        char c = s_[p];
        if (c == '\\') {
            return SlashAt(p) == 0;  // an escaped slash belongs to the URL; other escapes end it
        }
        return IsSpace(c) || IsQuote(c) || c == '<' || c == '>' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    }

    // Copies the URL from i (the scheme and "//" end at body) up to its query or fragment, which is dropped.
    size_t CopyUrl(size_t i, size_t body) {
        out_.append(s_ + i, body - i);
        size_t p = body;
        while (p < n_ && !IsUrlEnd(p) && s_[p] != '?' && s_[p] != '#') {
            out_ += s_[p++];
        }
        while (p < n_ && !IsUrlEnd(p)) {
            p++;
        }
        return p;
    }

    const char *s_;
    size_t n_;
    std::string &out_;
};

int CopyOut(const std::string &masked, char *out, size_t size) {
    if (size > 0) {
        size_t n = masked.size() < size - 1 ? masked.size() : size - 1;
        std::memcpy(out, masked.data(), n);
        out[n] = '\0';
    }
    return static_cast<int>(masked.size());
}

}  // namespace

namespace quil {

void MaskJsonText(const char *text, size_t len, std::string &out) { Masker(text, len, out).Run(); }

}  // namespace quil

extern "C" {

QUIL_API int Quil_LogMaskJson(const char *pcIn, char *pcOut, size_t uiSize) {
    if (pcIn == nullptr || (pcOut == nullptr && uiSize != 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    try {
        std::string masked;
        quil::MaskJsonText(pcIn, std::strlen(pcIn), masked);
        return CopyOut(masked, pcOut, uiSize);
    } catch (const std::bad_alloc &) {
        if (uiSize > 0) {
            pcOut[0] = '\0';
        }
        return -1;
    }
}

QUIL_API char *Quil_LogMaskJsonAlloc(const char *pcIn) {
    if (pcIn == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    try {
        std::string masked;
        quil::MaskJsonText(pcIn, std::strlen(pcIn), masked);
        return Quil_StrCpyAlloc(masked.c_str());
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

QUIL_API int Quil_LogUrl(const char *pcUrl, char *pcOut, size_t uiSize) {
    if (pcUrl == nullptr || (pcOut == nullptr && uiSize != 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    size_t cut = std::strcspn(pcUrl, "?#");
    if (uiSize > 0) {
        size_t n = cut < uiSize - 1 ? cut : uiSize - 1;
        std::memcpy(pcOut, pcUrl, n);
        pcOut[n] = '\0';
    }
    return static_cast<int>(cut);
}

}  // extern "C"
