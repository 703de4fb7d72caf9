// Bounded queues of pointers. Mode 1 pops wait; a wake releases waiting pops with NULL, and is remembered when no pop
// waits so that a consumer between two pops still sees it (a stop that wakes then joins must not hang).
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <new>

#include "quil_internal.h"

struct stru_QUIL_MSGQUEUE_OBJ {
    std::mutex mutex;
    std::condition_variable cond;
    std::deque<void *> items;
    int mode = 0;
    unsigned int capacity = 0;
    unsigned int waiters = 0;
    unsigned int wakes = 0;  // pops still to be released with NULL
};

extern "C" {

QUIL_API QUIL_MSGQUEUE Quil_MsgQueueCreate(int iMode, unsigned int uiCapacity) {
    if (iMode != 0 && iMode != 1) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    auto *q = new (std::nothrow) stru_QUIL_MSGQUEUE_OBJ;
    if (q == nullptr) {
        return nullptr;
    }
    q->mode = iMode;
    q->capacity = uiCapacity;
    return q;
}

QUIL_API int Quil_MsgQueuePush(QUIL_MSGQUEUE hQueue, void *pvItem) {
    if (hQueue == nullptr || pvItem == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(hQueue->mutex);
        if (hQueue->capacity != 0 && hQueue->items.size() >= hQueue->capacity) {
            return -1;
        }
        try {
            hQueue->items.push_back(pvItem);
        } catch (const std::bad_alloc &) {
            return -1;
        }
    }
    hQueue->cond.notify_one();
    return 0;
}

QUIL_API void *Quil_MsgQueuePop(QUIL_MSGQUEUE hQueue) {
    if (hQueue == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    std::unique_lock<std::mutex> lock(hQueue->mutex);
    for (;;) {
        if (!hQueue->items.empty()) {
            void *item = hQueue->items.front();
            hQueue->items.pop_front();
            return item;
        }
        if (hQueue->mode == 0) {
            return nullptr;
        }
        if (hQueue->wakes > 0) {
            hQueue->wakes--;
            return nullptr;
        }
        hQueue->waiters++;
        hQueue->cond.wait(lock);
        hQueue->waiters--;
    }
}

QUIL_API unsigned int Quil_MsgQueueGetCount(QUIL_MSGQUEUE hQueue) {
    if (hQueue == nullptr) {
        quil::LogBadArg(__func__);
        return 0;
    }
    std::lock_guard<std::mutex> lock(hQueue->mutex);
    return static_cast<unsigned int>(hQueue->items.size());
}

QUIL_API int Quil_MsgQueueWake(QUIL_MSGQUEUE hQueue, int iAll) {
    if (hQueue == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(hQueue->mutex);
        // Wakes are not hoarded: at most one per waiting pop, or one for the next pop when none waits.
        unsigned int limit = hQueue->waiters > 0 ? hQueue->waiters : 1;
        if (iAll != 0) {
            hQueue->wakes = limit;
        } else if (hQueue->wakes < limit) {
            hQueue->wakes++;
        }
    }
    if (iAll != 0) {
        hQueue->cond.notify_all();
    } else {
        hQueue->cond.notify_one();
    }
    return 0;
}

QUIL_API void Quil_MsgQueueDelete(QUIL_MSGQUEUE hQueue) {
    if (hQueue == nullptr) {
        return;
    }
    for (void *item : hQueue->items) {
        std::free(item);
    }
    delete hQueue;
}

}  // extern "C"
