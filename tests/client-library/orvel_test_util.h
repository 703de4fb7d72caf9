// Small helpers shared by liborvel's unit tests.
#ifndef ORVEL_TEST_UTIL_H
#define ORVEL_TEST_UTIL_H

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <functional>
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

// Threads of this process now, from /proc; -1 when it can't be read.
inline int ThreadCount() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::atoi(line.c_str() + 8);
        }
    }
    return -1;
}

// A map or time-out list that lives until the process ends, as the centre's do: a time-out thread may still be
// leaving it after its delivery. Kept reachable, so leak checks stay quiet.
template <typename T>
T &Lasting() {
    static std::vector<void *> *kept = new std::vector<void *>();
    static std::mutex mutex;
    T *made = new T();
    std::lock_guard<std::mutex> lock(mutex);
    kept->push_back(made);
    return *made;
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
