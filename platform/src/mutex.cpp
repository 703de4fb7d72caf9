// Plain and recursive mutexes over pthreads.
#include <pthread.h>

#include <new>

#include "quil_internal.h"

// Wraps a pthread mutex in a heap object behind an opaque handle. Both create calls go through one
// helper and differ only in the pthread type they pass; lock and unlock turn pthread results into
// 0 or -1. The handle must be unlocked and out of use before it is deleted.
struct stru_QUIL_MUTEX_OBJ {
    pthread_mutex_t mutex;
};

namespace {

int Create(QUIL_MUTEX *out, int type, const char *func) {
    if (out == nullptr) {
        quil::LogBadArg(func);
        return -1;
    }
    *out = nullptr;
    auto *obj = new (std::nothrow) stru_QUIL_MUTEX_OBJ;
    if (obj == nullptr) {
        return -1;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        delete obj;
        return -1;
    }
    int rc = pthread_mutexattr_settype(&attr, type);
    if (rc == 0) {
        rc = pthread_mutex_init(&obj->mutex, &attr);
    }
    // The attributes matter only during init, so they are destroyed on success and failure alike.
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete obj;
        return -1;
    }
    *out = obj;
    return 0;
}

}  // namespace

extern "C" {

// With the normal type, a thread that locks again while holding the mutex deadlocks; the recursive
// type counts the locks and needs as many unlocks.
QUIL_API int Quil_MutexCreate(QUIL_MUTEX *phMutex) { return Create(phMutex, PTHREAD_MUTEX_NORMAL, __func__); }

QUIL_API int Quil_MutexCreateRecursive(QUIL_MUTEX *phMutex) {
    return Create(phMutex, PTHREAD_MUTEX_RECURSIVE, __func__);
}

QUIL_API int Quil_MutexLock(QUIL_MUTEX hMutex) {
    if (hMutex == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return pthread_mutex_lock(&hMutex->mutex) == 0 ? 0 : -1;
}

QUIL_API int Quil_MutexUnLock(QUIL_MUTEX hMutex) {
    if (hMutex == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return pthread_mutex_unlock(&hMutex->mutex) == 0 ? 0 : -1;
}

QUIL_API void Quil_MutexDelete(QUIL_MUTEX hMutex) {
    if (hMutex == nullptr) {
        return;
    }
    pthread_mutex_destroy(&hMutex->mutex);
    delete hMutex;
}

}  // extern "C"
