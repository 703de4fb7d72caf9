// How the library starts its own threads: named, with small stacks, never throwing.
#ifndef ORVEL_THREAD_H
#define ORVEL_THREAD_H

#include <chrono>
#include <cstddef>
#include <functional>

#include <quil.h>

namespace orvel {

// Timer, timer-callback and failure threads run a few frames of library code; the sanitizers need more room.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kThreadStackBytes = 512 * 1024;
#else
constexpr size_t kThreadStackBytes = 64 * 1024;
#endif

// Test hook: returns false to refuse the start of a thread of that name (as the system would when out of threads).
using ThreadStartHook = bool (*)(const char *name);
void setThreadStartHook(ThreadStartHook hook);

// Starts a detached thread running fn; false when it could not be started (fn is then not run). What fn throws is
// caught on the thread.
bool startDetached(const char *name, std::function<void()> fn) noexcept;

// A joinable thread.
class Thread {
public:
    Thread() = default;
    Thread(const Thread &) = delete;
    Thread &operator=(const Thread &) = delete;
    ~Thread() { join(); }

    // false when the thread could not be started.
    bool start(const char *name, std::function<void()> fn) noexcept;
    // Waits for the end; nothing when not started or already joined. Must not be called on the thread itself.
    void join() noexcept;
    bool joinable() const { return handle_ != nullptr; }

private:
    QUIL_THREAD handle_ = nullptr;
};

// One thread that delivers, each at its time, the expiries and failures whose own thread could not be started.
// Started when the callback centre is made; a posted entry never runs on the posting thread.
class FallbackQueue {
public:
    using Clock = std::chrono::steady_clock;
    static FallbackQueue &instance();
    // Makes sure the thread runs; false when it can't be started yet (entries wait for the next start).
    bool ensureStarted() noexcept;
    void post(Clock::time_point when, std::function<void()> action) noexcept;
};

}  // namespace orvel

#endif
