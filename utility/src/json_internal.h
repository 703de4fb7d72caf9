// What the JSON files of kesta share. ST_KESTA_JSON is cJSON's item under another name; only these files cast.
#ifndef KESTA_JSON_INTERNAL_H
#define KESTA_JSON_INTERNAL_H

#include <cjson/cJSON.h>

#include <cstddef>
#include <cstdint>

#include "kesta.h"

namespace kesta::json {

// Longest number text plus its NUL: "%.0f" of a value just below 1e60 with its sign takes 61 characters.
constexpr std::size_t kNumberTextSize = 64;

// The allocator in force for items, names, strings and printed text. Both start as the C runtime's.
struct Hooks {
    void *(*alloc)(std::size_t size);
    void (*release)(void *block);
};
extern Hooks g_hooks;

inline cJSON *ToCjson(ST_KESTA_JSON *item) { return reinterpret_cast<cJSON *>(item); }
inline const cJSON *ToCjson(const ST_KESTA_JSON *item) { return reinterpret_cast<const cJSON *>(item); }
inline ST_KESTA_JSON *ToHandle(cJSON *item) { return reinterpret_cast<ST_KESTA_JSON *>(item); }
inline ST_KESTA_JSON *ToHandle(const cJSON *item) {
    return reinterpret_cast<ST_KESTA_JSON *>(const_cast<cJSON *>(item));
}

// Writes the text of a number by the five rules of Kesta_Json_CreateStrWithNum into out (kNumberTextSize bytes),
// NUL-terminated, independent of the process locale. Returns the length.
std::size_t FormatNumber(double value, char *out);

// Reads a strict decimal integer: optional sign, then digits only, accumulated in wrapping 32-bit arithmetic.
// A lone sign reads as 0. False (and *value = 0) for an empty text or any other character.
bool ReadStrictInteger(const char *text, int32_t *value);

// atof of text in the C locale, whatever locale the process runs under.
double ReadDouble(const char *text);

// Compact text of the tree below root (root's own name and siblings are not part of it), allocated with g_hooks.
// NULL without memory or for an item that cJSON marks invalid.
char *PrintTree(const cJSON *root);

// A stack of items for walking trees of any depth without recursion. Starts on a small inline array and moves to
// the C runtime's heap when the tree is deeper.
class ItemStack {
public:
    ItemStack() = default;
    ItemStack(const ItemStack &) = delete;
    ItemStack &operator=(const ItemStack &) = delete;
    ~ItemStack();

    bool Push(const cJSON *item);  // false without memory
    const cJSON *Pop() { return items_[--size_]; }
    const cJSON *Top() const { return items_[size_ - 1]; }
    bool Empty() const { return size_ == 0; }

private:
    static constexpr std::size_t kInline = 32;
    const cJSON *inline_[kInline];
    const cJSON **items_ = inline_;
    std::size_t size_ = 0;
    std::size_t capacity_ = kInline;
};

}  // namespace kesta::json

#endif  // KESTA_JSON_INTERNAL_H
