/*
 * Runs library work on Quil threads in three ways: detached, joinable through Thread, and on one
 * long-lived fallback thread that takes timed entries from a shared queue. The callable travels to
 * a new thread in a heap block, which the thread frees once it runs and the starter frees when the
 * start fails. Bodies go through RunCaught, so an exception ends the work and not the process. The
 * fallback thread is itself a detached one, started on demand.
 */
#include "orvel_thread.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include "WLibraryInfo.h"

namespace orvel {

namespace {

std::atomic<ThreadStartHook> g_hook{nullptr};

bool Refused(const char *name) {
    // Loaded once, so a hook cleared by another thread between the null test and the call does no
    // harm.
    ThreadStartHook hook = g_hook.load();
    return hook != nullptr && !hook(name);
}

void RunCaught(const std::function<void()> &fn) {
    try {
        fn();
    } catch (...) {
        // A library thread has no caller to report to; its own code logs what it knows.
    }
}

// A detached thread releases its own handle when it ends; it has to wait for the starter to hand the handle over.
struct Detached {
    std::function<void()> fn;
    std::mutex mutex;
    std::condition_variable cv;
    QUIL_THREAD handle = nullptr;
    bool failed = false;
};

int DetachedEntry(void *arg) {
    auto *d = static_cast<Detached *>(arg);
    RunCaught(d->fn);
    // Destroys the captures here, before the wait, so whatever they own is released on this
    // thread.
    d->fn = nullptr;
    QUIL_THREAD self;
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        // The new thread can get here before Quil_ThreadCreate has returned to the starter; the
        // predicate also covers a handle set before the wait began.
        d->cv.wait(lock, [d] { return d->handle != nullptr; });
        self = d->handle;
    }
    delete d;
    Quil_ThreadDelete(self);  // on the thread itself: detaches, and the layer frees the handle at the end
    return 0;
}

}  // namespace

void setThreadStartHook(ThreadStartHook hook) { g_hook.store(hook); }

bool startDetached(const char *name, std::function<void()> fn) noexcept {
    if (Refused(name)) {
        return false;
    }
    auto *d = new (std::nothrow) Detached;
    if (d == nullptr) {
        return false;
    }
    try {
        d->fn = std::move(fn);
    } catch (...) {
        delete d;
        return false;
    }
    // Filled as a local and copied under the lock below, because the running thread reads
    // d->handle under that lock.
    QUIL_THREAD handle = nullptr;
    if (Quil_ThreadCreate(name, 0, kThreadStackBytes, DetachedEntry, d, 0, &handle) != 0) {
        delete d;
        return false;
    }
    // Notified under the lock: once it is released the thread may free d at any moment.
    std::lock_guard<std::mutex> lock(d->mutex);
    d->handle = handle;
    d->cv.notify_one();
    return true;
}

namespace {
int JoinableEntry(void *arg) {
    auto *fn = static_cast<std::function<void()> *>(arg);
    RunCaught(*fn);
    delete fn;
    return 0;
}
}  // namespace

bool Thread::start(const char *name, std::function<void()> fn) noexcept {
    if (handle_ != nullptr || Refused(name)) {
        return false;
    }
    auto *body = new (std::nothrow) std::function<void()>;
    if (body == nullptr) {
        return false;
    }
    try {
        *body = std::move(fn);
    } catch (...) {
        delete body;
        return false;
    }
    if (Quil_ThreadCreate(name, 0, kThreadStackBytes, JoinableEntry, body, 0, &handle_) != 0) {
        // Keeps joinable() false and lets a later start try again.
        handle_ = nullptr;
        delete body;
        return false;
    }
    return true;
}

void Thread::join() noexcept {
    if (handle_ != nullptr) {
        // Blocks until the body has returned; clearing the handle afterwards makes a second join a
        // no-op and allows a new start.
        Quil_ThreadDelete(handle_);
        handle_ = nullptr;
    }
}

namespace {

struct Fallback {
    std::mutex mutex;
    std::condition_variable cv;
    std::multimap<FallbackQueue::Clock::time_point, std::function<void()>> entries;
    bool running = false;
};

Fallback &State() {
    static Fallback *state = new Fallback();  // never destroyed, like the centre it serves
    return *state;
}

void FallbackLoop() {
    Fallback &s = State();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (;;) {
        if (s.entries.empty()) {
            s.cv.wait(lock);
            continue;
        }
        auto first = s.entries.begin();
        // Looked up afresh after each wake: while waiting for an entry due in 10 s, a post due in
        // 2 s becomes begin() and shortens the wait.
        if (FallbackQueue::Clock::now() < first->first) {
            s.cv.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> action = std::move(first->second);
        s.entries.erase(first);
        // The action runs unlocked, so it may call post itself and a slow one does not block
        // posters.
        lock.unlock();
        RunCaught(action);
        lock.lock();
    }
}

}  // namespace

FallbackQueue &FallbackQueue::instance() {
    static FallbackQueue queue;
    return queue;
}

bool FallbackQueue::ensureStarted() noexcept {
    Fallback &s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.running) {
        return true;
    }
    s.running = startDetached("WFallback", FallbackLoop);
    return s.running;
}

void FallbackQueue::post(Clock::time_point when, std::function<void()> action) noexcept {
    Fallback &s = State();
    try {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Entries with equal times keep their posting order.
        s.entries.emplace(when, std::move(action));
    } catch (...) {
        WLibraryInfo::instance()->writeLog(3, __LINE__, __func__, "fallback entry lost: out of memory");
        return;
    }
    s.cv.notify_one();
    // Called after the lock above is gone, since ensureStarted takes the same non-recursive mutex.
    if (!ensureStarted()) {
        WLibraryInfo::instance()->writeLog(3, __LINE__, __func__, "fallback thread not started; entry waits");
    }
}

}  // namespace orvel
