/*
 * Ties pending result functions to the objects that own them and routes failures to them, across
 * one map per result type. The first use builds the centre and installs the SDK handlers. A
 * registration binds its owner under the centre mutex and then enters a map; removing the owner
 * takes the ids out under that mutex and clears the maps after releasing it. The same mutex guards
 * a separate index from device id to upgrade request.
 */
#include "WCallbackCenter.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "WLibraryInfo.h"
#include "orvel_thread.h"

namespace {

// Made when first needed and never destroyed, so no static destructor runs while library threads still use it.
std::mutex &CentreMutex() {
    static std::mutex *mutex = new std::mutex();
    return *mutex;
}

std::atomic<WCallbackCenter *> g_centre{nullptr};

constexpr auto kFailureDelay = std::chrono::milliseconds(20);

}  // namespace

// Runs with the centre mutex held and g_centre still null, so calling instance() or a bind method
// from here on this thread would block on that mutex. The registry is filled before the handlers
// go in because deliverFailure finds the maps only through it.
WCallbackCenter::WCallbackCenter() {
    std::apply([this](auto &...maps) { (registry_.push_back(&maps), ...); }, maps_);
    orvel::FallbackQueue::instance().ensureStarted();
    registerSdkCallbacks();
}

WCallbackCenter *WCallbackCenter::instance() {
    WCallbackCenter *centre = g_centre.load(std::memory_order_acquire);
    if (centre != nullptr) {
        return centre;
    }
    std::lock_guard<std::mutex> lock(CentreMutex());
    // Another thread may have built the centre since the first load. Relaxed order is enough here,
    // as the mutex already orders this load after that thread's store.
    centre = g_centre.load(std::memory_order_relaxed);
    if (centre == nullptr) {
        centre = new WCallbackCenter();
        g_centre.store(centre, std::memory_order_release);
    }
    return centre;
}

void WCallbackCenter::bindOwner(WCallbackObject *owner, int reqId) {
    if (owner == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(CentreMutex());
    owners_[owner].insert(reqId);
}

void WCallbackCenter::bindPair(WCallbackObject *owner, WCallbackMapBase *map, int reqId) {
    if (owner == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(CentreMutex());
    ownerPairs_[owner].insert({reqId, map});
}

void WCallbackCenter::removeOwner(WCallbackObject *owner) {
    std::set<int> ids;
    std::set<std::pair<int, WCallbackMapBase *>> pairs;
    {
        std::lock_guard<std::mutex> lock(CentreMutex());
        auto it = owners_.find(owner);
        if (it != owners_.end()) {
            ids.swap(it->second);
            owners_.erase(it);
        }
        auto pit = ownerPairs_.find(owner);
        if (pit != ownerPairs_.end()) {
            pairs.swap(pit->second);
            ownerPairs_.erase(pit);
        }
    }
    // The centre mutex is free again by now: remove takes a map's mutex, and a result function
    // that binds an owner while its map is locked would otherwise dead-lock with this thread.
    for (int id : ids) {
        for (WCallbackMapBase *map : registry_) {
            if (map->contains(id)) {
                map->remove(id);
            }
        }
    }
    for (const auto &pair : pairs) {
        pair.second->remove(pair.first);
    }
}

// onFail erases the entry before calling its function, so a request whose result already ended it
// gets no failure as well.
void WCallbackCenter::deliverFailure(int reqId) {
    for (WCallbackMapBase *map : registry_) {
        if (map->contains(reqId)) {
            map->onFail(reqId, WCALLBACK_TRANSMIT_FAILED, kTransmitFailure);
        }
    }
}

void WCallbackCenter::postFailure(int reqId, int result) noexcept {
    if (result == 0) {
        return;
    }
    // The wait runs on the new thread, so the caller is not held up; the captured centre outlives
    // it because it is never destroyed.
    bool started = orvel::startDetached("WPostFail", [this, reqId] {
        std::this_thread::sleep_for(kFailureDelay);
        deliverFailure(reqId);
    });
    if (started) {
        return;
    }
    WLibraryInfo::instance()->writeLog(3, __LINE__, __func__,
                                       "failure thread not started for request " + std::to_string(reqId) +
                                           "; the fallback thread delivers it");
    orvel::FallbackQueue::instance().post(orvel::FallbackQueue::Clock::now() + kFailureDelay,
                                          [this, reqId] { deliverFailure(reqId); });
}

void WCallbackCenter::setUpgradeRequest(const std::string &deviceId, int reqId) {
    std::lock_guard<std::mutex> lock(CentreMutex());
    upgrades_[deviceId] = reqId;
}

int WCallbackCenter::takeUpgradeRequest(const std::string &deviceId, bool finished) {
    std::lock_guard<std::mutex> lock(CentreMutex());
    auto it = upgrades_.find(deviceId);
    if (it == upgrades_.end()) {
        return 0;
    }
    int reqId = it->second;
    if (finished) {
        upgrades_.erase(it);
    }
    return reqId;
}

// With 7 stored, (id, 9, 7) stores 9 and returns 7, while (id, 9, 5) changes nothing and also
// returns 7. A caller that passed an expected id therefore knows the swap happened when the
// returned id equals it.
int WCallbackCenter::swapUpgradeRequest(const std::string &deviceId, int reqId, int expected) {
    std::lock_guard<std::mutex> lock(CentreMutex());
    auto it = upgrades_.find(deviceId);
    const int held = it == upgrades_.end() ? 0 : it->second;
    if (expected != -1 && held != expected) {
        return held;
    }
    if (reqId != 0) {
        upgrades_[deviceId] = reqId;
    } else if (it != upgrades_.end()) {
        upgrades_.erase(it);
    }
    return held;
}
