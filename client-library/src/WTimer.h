// A small periodic timer whose every firing runs its callback on a fresh thread.
#ifndef WTIMER_H
#define WTIMER_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "orvel_thread.h"

// Its thread waits out the interval on the condition variable, starts a detached "WTimerCb" thread for the callback,
// pauses 20 ms and waits again, until stop(). Lock order: whoever holds a map's and a time-out list's lock may take
// the timer's mutex; the timer thread takes nothing else.
class WTimer {
public:
    WTimer() = default;
    WTimer(const WTimer &) = delete;
    WTimer &operator=(const WTimer &) = delete;
    ~WTimer();

    void setCallback(std::function<void()> callback);
    // Starts the timer thread (nothing for an interval of 0 or -1). false when the thread could not be started.
    bool start(int interval_ms);
    // Clears the callback, wakes and joins the timer thread. Never called on the timer thread.
    void stop();

private:
    void run();

    std::atomic<bool> stopped_{false};
    int interval_ms_ = 1000;
    std::function<void()> callback_;
    orvel::Thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

#endif
