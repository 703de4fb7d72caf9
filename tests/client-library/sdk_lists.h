// Builds SDK records and Quil lists on the heap the way the SDK hands them over, and frees them all at once, so a
// test can release them right after a call and let ASan report any later read.
#ifndef SDK_LISTS_H
#define SDK_LISTS_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nimbal.h>
#include <quil.h>

namespace orvtest {

class SdkHeap {
public:
    SdkHeap() = default;
    SdkHeap(const SdkHeap &) = delete;
    SdkHeap &operator=(const SdkHeap &) = delete;
    ~SdkHeap() { release(); }

    // A new empty list head.
    stru_QUIL_LIST *list() { return static_cast<stru_QUIL_LIST *>(keep(calloc(1, sizeof(stru_QUIL_LIST)), sizeof(stru_QUIL_LIST))); }

    // A heap copy of value (its own embedded lists must still be empty) appended to list; fill nested lists of the
    // returned record afterwards.
    template <typename R>
    R *add(stru_QUIL_LIST *list, const R &value) {
        R *rec = record(value);
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&rec->struNode);
        memset(link, 0, sizeof(*link));
        Quil_list_NodeInit(link, rec);
        Quil_List_NodeAddTail(list, link);
        return rec;
    }
    // A heap copy of value, not linked anywhere.
    template <typename R>
    R *record(const R &value) {
        R *rec = static_cast<R *>(keep(malloc(sizeof(R)), sizeof(R)));
        memcpy(static_cast<void *>(rec), &value, sizeof(R));
        return rec;
    }
    const char *text(const std::string &value) {
        char *copy = static_cast<char *>(keep(malloc(value.size() + 1), value.size() + 1));
        memcpy(copy, value.c_str(), value.size() + 1);
        return copy;
    }
    char *mutableText(const std::string &value) { return const_cast<char *>(text(value)); }

    // Fills every block with 0xA5 and frees it (under ASan freed untouched, so a late read is a use after free).
    void release() {
        for (auto &block : blocks_) {
#if !defined(__SANITIZE_ADDRESS__)
            memset(block.first, 0xA5, block.second);
#endif
            free(block.first);
        }
        blocks_.clear();
    }

private:
    void *keep(void *block, size_t size) {
        blocks_.push_back({block, size});
        return block;
    }
    std::vector<std::pair<void *, size_t>> blocks_;
};

// A fixed text field filled with text, cut to the field and terminated.
template <size_t N>
void SetText(char (&field)[N], const std::string &text) {
    memset(field, 0, N);
    memcpy(field, text.data(), std::min(text.size(), N - 1));
}

}  // namespace orvtest

#endif
