// Named threads over pthreads. Linux keeps 15 characters of a thread name; priorities are not applied, since the
// callers' values come from another system's scale and an unprivileged process could not raise them anyway.
#include <limits.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "quil_internal.h"

namespace {

constexpr size_t kNameMax = 15;

enum ThreadState : int { kRunning = 0, kEnded = 1, kReleasedBySelf = 2 };

}  // namespace

struct stru_QUIL_THREAD_OBJ {
    pthread_t tid;
    QUIL_THREAD_FUNC entry;
    void *arg;
    char name[kNameMax + 1];
    std::atomic<int> state;
};

namespace {

void *Trampoline(void *raw) {
    auto *obj = static_cast<stru_QUIL_THREAD_OBJ *>(raw);
    // Also set here: the creator's call can lose the race against a thread that has not reached the kernel yet.
    pthread_setname_np(pthread_self(), obj->name);
    obj->entry(obj->arg);
    // A thread that released its own handle is detached; the handle goes with it.
    if (obj->state.exchange(kEnded) == kReleasedBySelf) {
        delete obj;
    }
    return nullptr;
}

size_t StackSize(size_t wanted) {
    size_t min = PTHREAD_STACK_MIN;
    if (wanted < min) {
        wanted = min;
    }
    long page = sysconf(_SC_PAGESIZE);
    size_t p = page > 0 ? static_cast<size_t>(page) : 4096;
    return (wanted + p - 1) / p * p;
}

}  // namespace

extern "C" {

QUIL_API int Quil_ThreadCreate(const char *pcName, int iPriority, size_t uiStackSize, QUIL_THREAD_FUNC pfunEntry,
                               void *pvArg, int iReserved, QUIL_THREAD *phThread) {
    (void)iPriority;
    if (phThread == nullptr || pfunEntry == nullptr || iReserved != 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    *phThread = nullptr;
    auto *obj = new (std::nothrow) stru_QUIL_THREAD_OBJ;
    if (obj == nullptr) {
        return -1;
    }
    obj->entry = pfunEntry;
    obj->arg = pvArg;
    obj->state.store(kRunning);
    std::memset(obj->name, 0, sizeof(obj->name));
    if (pcName != nullptr) {
        std::strncpy(obj->name, pcName, kNameMax);
    }

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete obj;
        return -1;
    }
    int rc = 0;
    if (uiStackSize != 0) {
        rc = pthread_attr_setstacksize(&attr, StackSize(uiStackSize));
    }
    if (rc == 0) {
        rc = pthread_create(&obj->tid, &attr, Trampoline, obj);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        Quil_LogPrintf(__func__, __LINE__, "quil", QUIL_LOG_ERR, "thread %s not started: %s", obj->name, strerror(rc));
        delete obj;
        return -1;
    }
    // Set from this side too so the name shows in /proc as soon as the call returns.
    pthread_setname_np(obj->tid, obj->name);
    *phThread = obj;
    return 0;
}

QUIL_API int Quil_ThreadDelete(QUIL_THREAD hThread) {
    if (hThread == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    if (pthread_equal(hThread->tid, pthread_self())) {
        // A thread can't wait for its own end: detach it and let the trampoline release the handle.
        pthread_detach(hThread->tid);
        hThread->state.store(kReleasedBySelf);
        return -1;
    }
    int rc = pthread_join(hThread->tid, nullptr);
    delete hThread;
    return rc == 0 ? 0 : -1;
}

QUIL_API void Quil_Sleep(unsigned int uiMs) {
    struct timespec ts;
    ts.tv_sec = uiMs / 1000;
    ts.tv_nsec = static_cast<long>(uiMs % 1000) * 1000000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // extern "C"
