// What the P2P and the legacy slot files share: the recycled state records behind a slot's pvPart, the slot lock as
// a scope, and a snapshot of a slot list taken under its mutex.
#ifndef TRAS_SLOT_POOL_H
#define TRAS_SLOT_POOL_H

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "quil.h"

namespace slotpool {

// State records of released slots go back here, so a sender that still holds a stale pointer finds a released
// record instead of freed memory; they are freed at destruction. fReset runs on a reused record before it is
// rebuilt.
template <typename T>
class PartPool {
public:
    template <typename F>
    T *Take(F fReset) {
        std::lock_guard<std::mutex> lock(m_mutex);
        T *p = nullptr;
        if (!m_free.empty()) {
            p = m_free.back();
            m_free.pop_back();
            fReset(p);
            p->~T();
        } else {
            p = static_cast<T *>(malloc(sizeof(T)));
            if (p == nullptr) {
                return nullptr;
            }
            m_all.push_back(p);
        }
        new (p) T{};
        return p;
    }
    void Give(T *p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(p);
    }
    template <typename F>
    void FreeAll(F fReset) {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (T *p : m_all) {
            fReset(p);
            p->~T();
            free(p);
        }
        m_all.clear();
        m_free.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<T *> m_free;
    std::vector<T *> m_all;
};

// Holds a slot record's own mutex (hMutex) for a scope.
template <typename S>
class SlotLock {
public:
    explicit SlotLock(S *s) : m_s(s) { Quil_MutexLock(m_s->hMutex); }
    ~SlotLock() { Quil_MutexUnLock(m_s->hMutex); }
    SlotLock(const SlotLock &) = delete;
    SlotLock &operator=(const SlotLock &) = delete;

private:
    S *m_s;
};

// The slots of the list now, taken under its mutex; fEach decides per slot (under the mutex) whether to keep it.
template <typename S, typename F>
std::vector<S *> Snapshot(QUIL_MUTEX hMutex, stru_QUIL_LIST *pstruList, F fEach) {
    std::vector<S *> out;
    Quil_MutexLock(hMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<S *>(Quil_ListLoopHead(pstruList, &it)); s != nullptr;
         s = static_cast<S *>(Quil_ListLoopNext(pstruList, &it))) {
        if (fEach(s)) {
            out.push_back(s);
        }
    }
    Quil_MutexUnLock(hMutex);
    return out;
}

}  // namespace slotpool

#endif  // TRAS_SLOT_POOL_H
