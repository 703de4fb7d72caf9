/*
 * Repeats a callback at an interval from one waiting thread. Each firing is handed to another
 * thread, so a callback may stop its own timer: stop() then joins the waiting thread and not the
 * one it is called on. The mutex guards the callback and the wait, while the atomic flag ends the
 * loop in run().
 */
#include "WTimer.h"

#include <chrono>
#include <exception>
#include <string>
#include <thread>

#include "WLibraryInfo.h"

WTimer::~WTimer() { stop(); }

void WTimer::setCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    callback_ = std::move(callback);
}

bool WTimer::start(int interval_ms) {
    if (interval_ms == 0 || interval_ms == -1) {
        return true;
    }
    // Held while the thread starts: the thread's first wait takes it, so its firing, and the stop() that an expiry
    // makes, come after the handle is stored.
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.store(false);
    interval_ms_ = interval_ms;
    return thread_.start("WTimer", [this] { run(); });
}

void WTimer::stop() {
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the thread's
        // check of it and its sleep. The lock is released before the join, because run() needs it
        // to leave the wait.
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = nullptr;
        stopped_.store(true);
    }
    cv_.notify_all();
    thread_.join();
}

namespace {

// Runs one firing; an escaping exception is logged and the thread ends normally.
void RunFiring(const std::function<void()> &callback) {
    auto inner = [&callback] {
        try {
            callback();
        } catch (const std::exception &e) {
            WLibraryInfo::instance()->writeLog(1, 97, "operator()", std::string("Timer callback exception: ") + e.what());
        } catch (...) {
            WLibraryInfo::instance()->writeLog(1, 97, "operator()", "Timer callback exception: ");
        }
    };
    inner();
}

}  // namespace

void WTimer::run() {
    while (!stopped_.load()) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            cv_.wait_for(lock, std::chrono::milliseconds(interval_ms_), [this] { return stopped_.load(); });
        }
        if (stopped_.load()) {
            return;
        }
        // The firing owns this copy, so it can outlast stop() and the timer itself.
        std::function<void()> copy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            copy = callback_;
        }
        if (stopped_.load()) {
            return;
        }
        if (copy) {
            if (!orvel::startDetached("WTimerCb", [copy] { RunFiring(copy); })) {
                WLibraryInfo::instance()->writeLog(3, __LINE__, __func__,
                                                   "timer callback thread not started; the fallback thread runs it");
                orvel::FallbackQueue::instance().post(orvel::FallbackQueue::Clock::now(),
                                                      [copy] { RunFiring(copy); });
            }
        }
        // Adds to the period: an interval of 500 fires about every 520 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
