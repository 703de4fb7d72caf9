// One map of pending result functions per result type, keyed by request id.
#ifndef WCALLBACKMAP_H
#define WCALLBACKMAP_H

#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "WCallback.h"
#include "WCallbackInterface.h"
#include "WTimeoutList.h"

// What the centre needs of every map, whatever its result type.
class WCallbackMapBase {
public:
    virtual bool contains(int reqId) = 0;
    virtual void remove(int reqId) = 0;
    virtual void onTimeout(int reqId) = 0;
    virtual void onFail(int reqId, int code, const std::string &message) = 0;

protected:
    ~WCallbackMapBase() = default;
};

// Result functions run while the map's recursive mutex is held, so deliveries on one map are serialised and a
// function may call back into its own map (register, remove, contains) on its own thread. Lock order: map mutex, then
// the time-out list's, then a timer's; map mutex before the centre mutex, never the reverse. A function that would
// take a second map's mutex hands that work to another thread.
//
// Tag keeps apart two maps of one result type (the general and the group-update int maps).
template <typename T, typename Tag = void>
class WCallbackMap final : public WCallbackMapBase {
public:
    using Function = std::function<void(WCallback<T>)>;

    WCallbackMap() : timeouts_(new WTimeoutList()) {
        timeouts_->setHandler([this](int reqId) { this->onTimeout(reqId); });
    }
    WCallbackMap(const WCallbackMap &) = delete;
    WCallbackMap &operator=(const WCallbackMap &) = delete;
    ~WCallbackMap() { delete timeouts_; }

    // Stores the function under reqId (replacing one stored there) and, for reqId > 0 and a time-out > 0, arms the
    // time-out unless one is armed already. The owner is bound by the caller. false for an empty function.
    bool addCallback(int reqId, WCallbackInterface<T> iface) {
        if (!iface.function) {
            return false;
        }
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        functions_[reqId] = std::move(iface.function);
        if (reqId > 0 && iface.timeout > 0) {
            timeouts_->add(reqId, iface.timeout);
        }
        return true;
    }

    // Delivers one result to the function under reqId; erase ends the entry and its time-out first.
    void invoke(int reqId, const WCallback<T> &result, bool erase) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        auto it = functions_.find(reqId);
        if (it == functions_.end()) {
            return;
        }
        Function local = it->second;
        if (erase) {
            functions_.erase(it);
            timeouts_->remove(reqId);
        }
        if (local) {
            local(result);
        }
    }

    void invoke(int reqId, const T &data, bool erase) {
        WCallback<T> result;
        result.data = data;
        invoke(reqId, result, erase);
    }

    bool contains(int reqId) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return functions_.count(reqId) != 0;
    }

    void remove(int reqId) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (functions_.erase(reqId) != 0) {
            timeouts_->remove(reqId);
        }
    }

    void onTimeout(int reqId) override {
        WCallback<T> result;
        result.code = WCALLBACK_TIMEOUT;
        invoke(reqId, result, true);
    }

    void onFail(int reqId, int code, const std::string &message) override {
        WCallback<T> result;
        result.code = code;
        result.message = message;
        invoke(reqId, result, true);
    }

    // Copies of every stored function in ascending id order (the play-status broadcast calls them unlocked).
    std::list<Function> allCallbacks() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        std::list<Function> out;
        for (auto &entry : functions_) {
            out.push_back(entry.second);
        }
        return out;
    }

    size_t size() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return functions_.size();
    }
    WTimeoutList &timeouts() { return *timeouts_; }

private:
    std::map<int, Function> functions_;
    std::recursive_mutex mutex_;
    WTimeoutList *timeouts_;
};

#endif
