#include "handle_registry.h"

#include <mutex>
#include <new>
#include <unordered_map>

namespace kesta {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<const void *, HandleKind> live;
};

// Never destroyed: a handle may still be released from another library's exit path after static destructors ran.
Registry &TheRegistry() {
    static Registry *registry = new Registry;
    return *registry;
}

}  // namespace

bool HandleRegister(HandleHead *head, HandleKind kind) {
    if (head == nullptr) {
        return false;
    }
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    try {
        if (!registry.live.emplace(head, kind).second) {
            return false;
        }
    } catch (const std::bad_alloc &) {
        return false;
    }
    head->self = head;
    head->kind = kind;
    return true;
}

bool HandleIsLive(const void *head, HandleKind kind) {
    if (head == nullptr) {
        return false;
    }
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.live.find(head);
    // Only a block found in the map is read, so a released one is never touched.
    return it != registry.live.end() && it->second == kind && static_cast<const HandleHead *>(head)->self == head;
}

bool HandleRelease(const void *head, HandleKind kind) {
    if (head == nullptr) {
        return false;
    }
    Registry &registry = TheRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.live.find(head);
    if (it == registry.live.end() || it->second != kind) {
        return false;
    }
    auto *h = static_cast<HandleHead *>(const_cast<void *>(head));
    if (h->self != head) {
        return false;
    }
    registry.live.erase(it);
    h->self = nullptr;
    return true;
}

}  // namespace kesta
