// What a caller hands to every asynchronous method: time-out, owner and result function.
#ifndef WCALLBACKINTERFACE_H
#define WCALLBACKINTERFACE_H

#include <functional>
#include <utility>

#include "WCallback.h"
#include "WCallbackObject.h"

// The result function of a one-shot request runs exactly once: with the answer, the time-out (-1001) or the posted
// failure (-102), whichever comes first; after that, or once the owner is removed, anything else for the request is
// dropped. Monitors (fixed negative ids) and progress reports run once per notice and stay registered.
//
// Threads and locks: the function runs on an SDK, timer-callback or failure thread, never on the caller's, while the
// recursive lock of its result type's map is held. Lock order inside the library: map, then that map's time-out list,
// then a timer; map, then the callback centre. So a function may start requests of its own result type and remove
// its own id, but must not wait for another result, and hands work that takes another map's lock (a request of
// another result type, destroying an owner, removeCallback) to another thread: two threads doing that in opposite
// directions would dead-lock.
template <typename T>
class WCallbackInterface {
public:
    using Function = std::function<void(WCallback<T>)>;

    // Milliseconds to wait for the result; 0 or less: no time-out.
    int timeout = -1;
    // Identity only: destroying the owner drops the request. The library never calls through it.
    WCallbackObject *owner = nullptr;
    // May be empty: the request is still sent and its result dropped.
    Function function;

    WCallbackInterface() = default;
    WCallbackInterface(Function fn) : function(std::move(fn)) {}
    WCallbackInterface(WCallbackObject *own, Function fn) : owner(own), function(std::move(fn)) {}
    WCallbackInterface(int timeout_ms, WCallbackObject *own, Function fn)
        : timeout(timeout_ms), owner(own), function(std::move(fn)) {}

    WCallbackInterface(const WCallbackInterface &) = default;
    WCallbackInterface &operator=(const WCallbackInterface &) = default;
    // A move copies time-out and owner and takes the function, leaving the source without one.
    WCallbackInterface(WCallbackInterface &&other) noexcept
        : timeout(other.timeout), owner(other.owner), function(std::move(other.function)) {
        other.function = nullptr;
    }
    WCallbackInterface &operator=(WCallbackInterface &&other) noexcept {
        if (this != &other) {
            timeout = other.timeout;
            owner = other.owner;
            function = std::move(other.function);
            other.function = nullptr;
        }
        return *this;
    }
    ~WCallbackInterface() = default;
};

#endif
