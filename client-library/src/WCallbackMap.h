// One map of pending result functions per result type, keyed by request id.
#ifndef WCALLBACKMAP_H
#define WCALLBACKMAP_H

#include <climits>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

    // Once remove returns, no broadcast running on another thread calls the removed function any more: it waits for
    // the broadcasts that were already running when the entry went. A broadcast running on the removing thread itself
    // (a function that removes itself or its owner) is not waited for; it skips the removed entry.
    void remove(int reqId) override {
        bool erased = false;
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            if (functions_.erase(reqId) != 0) {
                timeouts_->remove(reqId);
                erased = true;
            }
        }
        if (erased) {
            waitForOtherBroadcasts(reqId);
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

    // Calls every stored function with result, in ascending id order, outside the map's lock (so a function may take
    // other locks); nothing is erased. An entry removed while the broadcast runs is skipped from then on.
    void broadcast(const WCallback<T> &result) {
        std::vector<std::pair<int, Function>> targets;
        BroadcastTicket ticket(*this);
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            // The ticket is taken under the map's lock, together with the copy: a removal that waits for this broadcast
            // never waits for one that still needs that lock.
            ticket.start();
            targets.reserve(functions_.size());
            for (auto &entry : functions_) {
                targets.emplace_back(entry.first, entry.second);
            }
        }
        for (auto &target : targets) {
            if (target.second && ticket.enter(target.first)) {
                target.second(result);
                ticket.leave();
            }
        }
    }

    size_t size() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return functions_.size();
    }
    WTimeoutList &timeouts() { return *timeouts_; }

private:
    static constexpr int kNoCall = INT32_MIN;

    struct BroadcastRun {
        std::thread::id thread;
        std::set<int> removed;   // entries removed while the broadcast runs: not called any more
        int current = kNoCall;   // the entry whose function runs now
        bool waiting = false;    // its thread waits in a removal (made by the running function)
    };

    // Marks one running broadcast for the time of its calls, also when a function throws.
    class BroadcastTicket {
    public:
        explicit BroadcastTicket(WCallbackMap &map) : map_(map) {}
        BroadcastTicket(const BroadcastTicket &) = delete;
        BroadcastTicket &operator=(const BroadcastTicket &) = delete;
        void start() {
            std::lock_guard<std::mutex> lock(map_.broadcastMutex_);
            ticket_ = ++map_.lastTicket_;
            map_.running_[ticket_].thread = std::this_thread::get_id();
        }
        // false when the entry was removed since the copy; else it counts as running until leave().
        bool enter(int reqId) {
            std::lock_guard<std::mutex> lock(map_.broadcastMutex_);
            BroadcastRun &run = map_.running_[ticket_];
            if (run.removed.count(reqId) != 0) {
                return false;
            }
            run.current = reqId;
            return true;
        }
        void leave() {
            std::lock_guard<std::mutex> lock(map_.broadcastMutex_);
            map_.running_[ticket_].current = kNoCall;
            map_.broadcastDone_.notify_all();
        }
        ~BroadcastTicket() {
            if (ticket_ == 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(map_.broadcastMutex_);
            map_.running_.erase(ticket_);
            map_.broadcastDone_.notify_all();
        }

    private:
        WCallbackMap &map_;
        uint64_t ticket_ = 0;
    };

    // Tells every running broadcast that reqId is gone, then waits until no broadcast that another thread started
    // before now can still be inside reqId's function or call it: each has ended, or waits itself in a removal while
    // it runs another entry's function (it skips reqId when it goes on). So two functions that remove themselves at
    // once on two threads do not wait for each other. Only broadcastMutex_ is taken here, and a broadcast's calls
    // never need the map's lock: a removal made under that lock can't dead-lock against them.
    void waitForOtherBroadcasts(int reqId) {
        std::unique_lock<std::mutex> lock(broadcastMutex_);
        if (running_.empty()) {
            return;
        }
        const std::thread::id self = std::this_thread::get_id();
        for (auto &run : running_) {
            run.second.removed.insert(reqId);
            if (run.second.thread == self) {
                run.second.waiting = true;
            }
        }
        broadcastDone_.notify_all();  // a removal waiting on another thread may now go on
        const uint64_t last = lastTicket_;
        broadcastDone_.wait(lock, [&] {
            for (const auto &run : running_) {
                if (run.first > last) {
                    break;
                }
                const BroadcastRun &r = run.second;
                if (r.thread != self && !(r.waiting && r.current != reqId)) {
                    return false;
                }
            }
            return true;
        });
        for (auto &run : running_) {
            if (run.second.thread == self) {
                run.second.waiting = false;
            }
        }
    }

    std::map<int, Function> functions_;
    std::recursive_mutex mutex_;
    WTimeoutList *timeouts_;
    std::mutex broadcastMutex_;  // taken alone: never while waiting for mutex_, never held while a function runs
    std::condition_variable broadcastDone_;
    std::map<uint64_t, BroadcastRun> running_;  // by ticket, each running broadcast
    uint64_t lastTicket_ = 0;
};

#endif
