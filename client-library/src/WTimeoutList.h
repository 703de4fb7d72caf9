// The armed time-outs of one callback map, one timer thread each.
#ifndef WTIMEOUTLIST_H
#define WTIMEOUTLIST_H

#include <functional>
#include <map>
#include <mutex>

class WTimer;

// Time-outs are meant for a few dozen requests in flight: every armed one owns a sleeping thread. Lock order: the
// owning map's mutex, then this list's mutex, then a timer's. The expiry releases this list's mutex before it calls
// the handler, which takes the map's; timers are stopped and joined after the list's mutex is released.
class WTimeoutList {
public:
    WTimeoutList() = default;
    WTimeoutList(const WTimeoutList &) = delete;
    WTimeoutList &operator=(const WTimeoutList &) = delete;
    ~WTimeoutList();

    // Set once, before the first add.
    void setHandler(std::function<void(int)> handler);
    // Arms a time-out for reqId (nothing for timeout_ms <= 0, or when reqId has one: the first stays). When no timer
    // thread can be started the expiry goes to the fallback thread, due at the same time. Never throws. add and
    // remove of one id are serialised by the owning map's lock.
    void add(int reqId, int timeout_ms) noexcept;
    // Disarms it; an id without a timer changes nothing.
    void remove(int reqId);
    bool armed(int reqId);
    size_t size();

private:
    void expire(int reqId);

    std::map<int, WTimer *> timers_;
    std::mutex mutex_;
    std::function<void(int)> handler_;
};

#endif
