#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "nimbal_double.h"
#include "nimbal_double_records.h"

namespace nqd {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoison = false;  // ASan itself reports a read after free
#else
constexpr bool kPoison = true;
#endif

void *CopyRecord(const RecordType &type, const void *rec);

void CopyInto(const RecordType &type, stru_QUIL_LIST *from, stru_QUIL_LIST *to) {
    const Field *link = type.link();
    stru_QUIL_LIST_ITER it;
    for (void *rec = Quil_ListLoopHead(from, &it); rec != nullptr && link != nullptr;
         rec = Quil_ListLoopNext(from, &it)) {
        void *copy = CopyRecord(type, rec);
        auto *node = reinterpret_cast<stru_QUIL_LIST_NODE *>(static_cast<unsigned char *>(copy) + link->offset);
        Quil_list_NodeInit(node, copy);
        Quil_List_NodeAddTail(to, node);
    }
}

void *CopyRecord(const RecordType &type, const void *rec) {
    void *copy = std::malloc(type.size);
    std::memcpy(copy, rec, type.size);
    for (const Field &f : type.fields) {
        if (f.kind == Kind::List) {
            auto *head = reinterpret_cast<stru_QUIL_LIST *>(static_cast<unsigned char *>(copy) + f.offset);
            std::memset(head, 0, sizeof(*head));
            CopyInto(*f.element,
                     reinterpret_cast<stru_QUIL_LIST *>(const_cast<unsigned char *>(
                         static_cast<const unsigned char *>(rec) + f.offset)),
                     head);
        }
    }
    return copy;
}

// Every block of a copied list, records' own lists first.
void CollectRecords(const RecordType &type, stru_QUIL_LIST *list, std::vector<std::pair<void *, size_t>> &out) {
    stru_QUIL_LIST_ITER it;
    for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
        for (const Field &f : type.fields) {
            if (f.kind == Kind::List) {
                CollectRecords(*f.element,
                               reinterpret_cast<stru_QUIL_LIST *>(static_cast<unsigned char *>(rec) + f.offset), out);
            }
        }
        out.push_back({rec, type.size});
    }
}

}  // namespace

stru_QUIL_LIST *cloneList(const RecordType &type, stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return nullptr;
    }
    for (const Field &f : type.fields) {
        if (f.kind == Kind::HeapText) {
            std::fprintf(stderr, "nimbal double: %s has heap texts, which a plain copy would share\n", type.name);
            std::abort();
        }
    }
    auto *copy = static_cast<stru_QUIL_LIST *>(std::calloc(1, sizeof(stru_QUIL_LIST)));
    CopyInto(type, list, copy);
    return copy;
}

void failEmptySlot(const std::string &setter, int index) {
    std::fprintf(stderr, "nimbal double: slot %d of %s is empty\n%s", index, setter.c_str(), journalText().c_str());
    std::abort();
}

void *FireArena::keep(const void *bytes, size_t size) {
    void *block = std::malloc(size == 0 ? 1 : size);
    std::memcpy(block, bytes, size);
    blocks_.push_back({block, size});
    return block;
}

const char *FireArena::copyText(const char *text) {
    return text == nullptr ? nullptr : static_cast<const char *>(keep(text, std::strlen(text) + 1));
}

stru_QUIL_LIST *FireArena::copyList(const RecordType &type, stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return nullptr;
    }
    auto *copy = static_cast<stru_QUIL_LIST *>(std::calloc(1, sizeof(stru_QUIL_LIST)));
    CopyInto(type, list, copy);
    CollectRecords(type, copy, blocks_);
    blocks_.push_back({copy, sizeof(stru_QUIL_LIST)});
    return copy;
}

void FireArena::release() {
    for (auto &block : blocks_) {
        if (kPoison) {
            std::memset(block.first, 0xA5, block.second);
        }
        std::free(block.first);
    }
    blocks_.clear();
}

std::string jsonRecord(const RecordType &type, const void *rec) { return dump(type, rec); }
std::string jsonList(const RecordType &type, stru_QUIL_LIST *list) { return dumpList(type, list); }

}  // namespace nqd
