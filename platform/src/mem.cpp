// Zeroed allocation and named pools with a byte cap. Each pool block carries a header naming its pool, so
// Quil_MemFree needs only the pointer; a pool released while blocks are out lives on until the last one returns.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "quil_internal.h"

// Hands out zeroed memory, either plain or charged to a pool that counts the bytes and blocks it
// has out. An allocation charges the pool first, then places a header before the caller's bytes;
// freeing steps back to that header to find the pool and undo the charge. Each pool's mutex guards
// its counters and its released flag. Whichever comes last, the delete call or the final free,
// destroys the pool.
struct stru_QUIL_MEMOWNER_OBJ {
    std::mutex mutex;
    char name[32] = {};
    size_t cap = 0;   // 0: no cap
    size_t used = 0;  // bytes handed out (without headers)
    size_t blocks = 0;
    bool released = false;
};

namespace {

constexpr uint64_t kMagic = 0x51554c4d454d424bull;  // marks a live block

// The alignment makes the header's size a multiple of the strictest standard alignment, so the
// bytes after it suit any ordinary type.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    stru_QUIL_MEMOWNER_OBJ *owner;
    size_t size;
    uint64_t magic;
};

stru_QUIL_MEMOWNER_OBJ g_general;  // Quil_MemAlloc with a NULL owner; never released

}  // namespace

extern "C" {

// The result has no header, so it must go to free and not to Quil_MemFree.
QUIL_API void *Quil_MallocClr(size_t iSize) {
    if (iSize == 0) {
        return nullptr;
    }
    return std::calloc(1, iSize);
}

QUIL_API QUIL_MEMOWNER Quil_MemOwnerCreate(int iType, const char *pcName, size_t uiBytes) {
    if (iType != 0) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    auto *owner = new (std::nothrow) stru_QUIL_MEMOWNER_OBJ;
    if (owner == nullptr) {
        return nullptr;
    }
    if (pcName != nullptr) {
        // Copies at most 31 characters; the zeroed last byte keeps the name terminated.
        std::strncpy(owner->name, pcName, sizeof(owner->name) - 1);
    }
    owner->cap = uiBytes;
    return owner;
}

QUIL_API void Quil_MemOwnerDelete(QUIL_MEMOWNER hOwner) {
    if (hOwner == nullptr) {
        return;
    }
    bool free_now;
    {
        std::lock_guard<std::mutex> lock(hOwner->mutex);
        hOwner->released = true;
        free_now = hOwner->blocks == 0;
    }
    // The delete waits until the guard is gone, because destroying a locked mutex is undefined.
    if (free_now) {
        delete hOwner;
    }
}

QUIL_API void *Quil_MemAlloc(QUIL_MEMOWNER hOwner, size_t uiSize) {
    stru_QUIL_MEMOWNER_OBJ *owner = hOwner != nullptr ? hOwner : &g_general;
    if (uiSize == 0 || uiSize > SIZE_MAX - sizeof(BlockHeader)) {
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> lock(owner->mutex);
        // Subtracting avoids overflow in the sum: with cap 100 and 70 used, 30 more fit and 31 are
        // refused.
        if (owner->released || (owner->cap != 0 && uiSize > owner->cap - owner->used)) {
            return nullptr;
        }
        // Charging before calloc stops parallel callers from passing the cap together; a failed
        // calloc takes the charge back.
        owner->used += uiSize;
        owner->blocks++;
    }
    auto *header = static_cast<BlockHeader *>(std::calloc(1, sizeof(BlockHeader) + uiSize));
    if (header == nullptr) {
        std::lock_guard<std::mutex> lock(owner->mutex);
        owner->used -= uiSize;
        owner->blocks--;
        return nullptr;
    }
    header->owner = owner;
    header->size = uiSize;
    header->magic = kMagic;
    return header + 1;
}

QUIL_API void Quil_MemFree(void *pvMem) {
    if (pvMem == nullptr) {
        return;
    }
    BlockHeader *header = static_cast<BlockHeader *>(pvMem) - 1;
    if (header->magic != kMagic) {
        quil::LogBadArg(__func__);
        return;
    }
    header->magic = 0;
    stru_QUIL_MEMOWNER_OBJ *owner = header->owner;
    bool free_owner;
    {
        std::lock_guard<std::mutex> lock(owner->mutex);
        owner->used -= header->size;
        owner->blocks--;
        free_owner = owner->released && owner->blocks == 0;
    }
    std::free(header);
    if (free_owner) {
        delete owner;
    }
}

QUIL_API size_t Quil_MemOwnerUsed(QUIL_MEMOWNER hOwner) {
    if (hOwner == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(hOwner->mutex);
    return hOwner->used;
}

}  // extern "C"
