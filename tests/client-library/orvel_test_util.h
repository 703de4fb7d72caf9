// Small helpers shared by liborvel's unit tests.
#ifndef ORVEL_TEST_UTIL_H
#define ORVEL_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "WCallback.h"

namespace orvtest {

using Clock = std::chrono::steady_clock;

inline std::string ThreadName() {
    char name[32] = "";
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

// Collects the results a function receives, with when and where they arrived.
template <typename T>
class Recorder {
public:
    struct Call {
        WCallback<T> result;
        Clock::time_point at;
        std::thread::id thread;
        std::string threadName;
    };

    std::function<void(WCallback<T>)> fn() {
        return [this](WCallback<T> r) {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back({r, Clock::now(), std::this_thread::get_id(), ThreadName()});
            cv_.notify_all();
        };
    }
    // Waits until n results arrived or the time is up; the results so far.
    std::vector<Call> waitFor(size_t n, std::chrono::milliseconds limit = std::chrono::milliseconds(3000)) {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
        return calls_;
    }
    std::vector<Call> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
};

}  // namespace orvtest

#endif
