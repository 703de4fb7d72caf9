// A named worker thread of the cloud module with its running mark: the body loops while Running() is true, and
// Stop() clears the mark and joins. Used by CloudMng, cloud res, CloudExternChan and BHavr_task.
#ifndef CLOUD_THREAD_H
#define CLOUD_THREAD_H

#include <atomic>

#include "quil.h"

class CloudThread {
public:
    using Body = void (*)();
    // Starts the thread when it does not run; 0 (also when it ran already), or -1 when it can't be made.
    int Start(const char *pcName, Body pfunBody) {
        if (m_bRunning.load()) {
            return 0;
        }
        m_pfunBody = pfunBody;
        m_bRunning.store(true);
        if (Quil_ThreadCreate(pcName, 2, 2u << 20, Entry, this, 0, &m_hThread) != 0) {
            m_bRunning.store(false);
            m_hThread = nullptr;
            return -1;
        }
        return 0;
    }
    // Clears the running mark and waits for the thread; false when it was not running.
    bool Stop() {
        if (!m_bRunning.exchange(false)) {
            return false;
        }
        Quil_ThreadDelete(m_hThread);
        m_hThread = nullptr;
        return true;
    }
    bool Running() const { return m_bRunning.load(); }

private:
    static int Entry(void *pv) {
        static_cast<CloudThread *>(pv)->m_pfunBody();
        return 0;
    }
    std::atomic<bool> m_bRunning{false};
    QUIL_THREAD m_hThread = nullptr;
    Body m_pfunBody = nullptr;
};

#endif  // CLOUD_THREAD_H
