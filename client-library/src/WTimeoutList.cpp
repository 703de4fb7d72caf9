#include "WTimeoutList.h"

#include <chrono>
#include <string>

#include "WLibraryInfo.h"
#include "WTimer.h"
#include "orvel_thread.h"

WTimeoutList::~WTimeoutList() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto &entry : timers_) {
        entry.second->stop();
        delete entry.second;
    }
    timers_.clear();
}

void WTimeoutList::setHandler(std::function<void(int)> handler) { handler_ = std::move(handler); }

void WTimeoutList::add(int reqId, int timeout_ms) noexcept {
    if (timeout_ms <= 0) {
        return;
    }
    try {
        WTimer *timer = nullptr;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (timers_.count(reqId) != 0) {
                return;
            }
            timer = new WTimer();
            timer->setCallback([this, reqId] { expire(reqId); });
            timers_[reqId] = timer;
        }
        // The thread starts outside the list's lock, so expiries of this list are not held up behind it (with
        // thousands of threads a start takes long, and an expiry that waits lets its timer fire again). The owning
        // map's lock keeps a remove of the same id from coming in between.
        if (timer->start(timeout_ms)) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.find(reqId);
            if (it != timers_.end() && it->second == timer) {
                timers_.erase(it);
            }
        }
        delete timer;
    } catch (...) {
        // Out of memory: fall through to the fallback thread like a refused thread.
    }
    WLibraryInfo::instance()->writeLog(3, __LINE__, __func__,
                                       "timer thread not started for request " + std::to_string(reqId) +
                                           "; the fallback thread delivers its time-out");
    auto due = orvel::FallbackQueue::Clock::now() + std::chrono::milliseconds(timeout_ms);
    orvel::FallbackQueue::instance().post(due, [this, reqId] {
        if (handler_) {
            handler_(reqId);
        }
    });
}

void WTimeoutList::remove(int reqId) {
    WTimer *timer = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = timers_.find(reqId);
        if (it == timers_.end()) {
            return;
        }
        timer = it->second;
        timers_.erase(it);
    }
    // Joined outside the list's lock: an expiring timer's thread sits out its 20 ms pause, and with the lock held
    // every other expiry and arming of this map would queue behind it.
    timer->stop();
    delete timer;
}

bool WTimeoutList::armed(int reqId) {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.count(reqId) != 0;
}

size_t WTimeoutList::size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return timers_.size();
}

void WTimeoutList::expire(int reqId) {
    if (!handler_) {
        return;
    }
    remove(reqId);
    handler_(reqId);
}
