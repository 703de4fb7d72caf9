// Compact printer of item trees. cJSON's own printer writes numbers with "%1.15g"; numbers here must read exactly as
// Kesta_Json_CreateStrWithNum writes them, whichever of the two forms a member travels in.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "json_internal.h"

namespace kesta::json {

ItemStack::~ItemStack() {
    if (items_ != inline_) {
        std::free(items_);
    }
}

bool ItemStack::Push(const cJSON *item) {
    if (size_ == capacity_) {
        const std::size_t grown = capacity_ * 2;
        void *block = items_ == inline_ ? std::malloc(grown * sizeof(*items_))
                                        : std::realloc(static_cast<void *>(items_), grown * sizeof(*items_));
        if (block == nullptr) {
            return false;
        }
        if (items_ == inline_) {
            std::memcpy(block, inline_, sizeof(inline_));
        }
        items_ = static_cast<const cJSON **>(block);
        capacity_ = grown;
    }
    items_[size_++] = item;
    return true;
}

namespace {

// Collects the text in a buffer of the C runtime (on the stack while it is small) and hands out one exact-size
// block from the hook allocator at the end, since the hooks have no realloc.
class Writer {
public:
    Writer() = default;
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;
    ~Writer() {
        if (data_ != inline_) {
            std::free(data_);
        }
    }

    bool Put(char c) {
        if (size_ == capacity_ && !Grow(1)) {
            return false;
        }
        data_[size_++] = c;
        return true;
    }

    bool Put(const char *text, std::size_t length) {
        if (capacity_ - size_ < length && !Grow(length)) {
            return false;
        }
        std::memcpy(data_ + size_, text, length);
        size_ += length;
        return true;
    }

    char *Release() {
        char *text = static_cast<char *>(g_hooks.alloc(size_ + 1));
        if (text != nullptr) {
            std::memcpy(text, data_, size_);
            text[size_] = '\0';
        }
        return text;
    }

private:
    bool Grow(std::size_t more) {
        std::size_t wanted = capacity_ * 2;
        while (wanted - size_ < more) {
            wanted *= 2;
        }
        void *block = data_ == inline_ ? std::malloc(wanted) : std::realloc(data_, wanted);
        if (block == nullptr) {
            return false;
        }
        if (data_ == inline_) {
            std::memcpy(block, inline_, size_);
        }
        data_ = static_cast<char *>(block);
        capacity_ = wanted;
        return true;
    }

    static constexpr std::size_t kInline = 4096;
    char inline_[kInline];
    char *data_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

// Quotes and escapes a text as JSON requires: the quote, the backslash and every control character. Other bytes,
// UTF-8 included, pass unchanged. A NULL text prints as "".
bool PutString(Writer &out, const char *text) {
    static const char kHex[] = "0123456789abcdef";
    if (!out.Put('"')) {
        return false;
    }
    const char *run = text != nullptr ? text : "";
    const char *p = run;
    for (;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        if (!out.Put(run, static_cast<std::size_t>(p - run))) {
            return false;
        }
        if (c == '\0') {
            break;
        }
        char escape[6] = {'\\', 0, 0, 0, 0, 0};
        std::size_t length = 2;
        switch (c) {
            case '"':
                escape[1] = '"';
                break;
            case '\\':
                escape[1] = '\\';
                break;
            case '\b':
                escape[1] = 'b';
                break;
            case '\f':
                escape[1] = 'f';
                break;
            case '\n':
                escape[1] = 'n';
                break;
            case '\r':
                escape[1] = 'r';
                break;
            case '\t':
                escape[1] = 't';
                break;
            default:
                escape[1] = 'u';
                escape[2] = '0';
                escape[3] = '0';
                escape[4] = kHex[c >> 4];
                escape[5] = kHex[c & 0xF];
                length = 6;
                break;
        }
        if (!out.Put(escape, length)) {
            return false;
        }
        run = p + 1;
    }
    return out.Put('"');
}

bool PutNumber(Writer &out, double value) {
    // JSON has no form for NaN or the infinities; null keeps the text readable by every parser.
    if (!std::isfinite(value)) {
        return out.Put("null", 4);
    }
    char text[kNumberTextSize];
    const std::size_t length = FormatNumber(value, text);
    return out.Put(text, length);
}

int Kind(const cJSON *item) { return item->type & 0xFF; }

bool IsContainer(const cJSON *item) { return Kind(item) == cJSON_Array || Kind(item) == cJSON_Object; }

// One item without its children: a scalar, or the opening bracket of a container that has children, or the two
// brackets of an empty one.
bool PutItem(Writer &out, const cJSON *item) {
    switch (Kind(item)) {
        case cJSON_False:
            return out.Put("false", 5);
        case cJSON_True:
            return out.Put("true", 4);
        case cJSON_NULL:
            return out.Put("null", 4);
        case cJSON_Number:
            return PutNumber(out, item->valuedouble);
        case cJSON_String:
            return PutString(out, item->valuestring);
        case cJSON_Array:
            return item->child != nullptr ? out.Put('[') : out.Put("[]", 2);
        case cJSON_Object:
            return item->child != nullptr ? out.Put('{') : out.Put("{}", 2);
        default:
            return false;  // invalid or raw items: never made through the JSON calls
    }
}

}  // namespace

char *PrintTree(const cJSON *root) {
    Writer out;
    ItemStack parents;  // the open containers above item
    const cJSON *item = root;
    for (;;) {
        if (!parents.Empty() && Kind(parents.Top()) == cJSON_Object) {
            if (!PutString(out, item->string) || !out.Put(':')) {
                return nullptr;
            }
        }
        if (!PutItem(out, item)) {
            return nullptr;
        }
        if (IsContainer(item) && item->child != nullptr) {
            if (!parents.Push(item)) {
                return nullptr;
            }
            item = item->child;
            continue;
        }
        // Move on to the next sibling, closing every container whose last child is done. The root's own siblings
        // are not part of its text.
        for (;;) {
            if (parents.Empty()) {
                return out.Release();
            }
            if (item->next != nullptr) {
                if (!out.Put(',')) {
                    return nullptr;
                }
                item = item->next;
                break;
            }
            item = parents.Pop();
            if (!out.Put(Kind(item) == cJSON_Array ? ']' : '}')) {
                return nullptr;
            }
        }
    }
}

}  // namespace kesta::json
