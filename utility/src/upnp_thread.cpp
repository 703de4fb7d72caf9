// The thread shim of the UPnP workers: detached pthreads with a small stack of their own.
#include "upnp_internal.h"

#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace kesta_upnp {

namespace {
std::atomic<bool> g_bFailThreads{false};
}

void SetFailThreads(bool bFail) { g_bFailThreads = bFail; }

int StartDetached(size_t uiStack, void *(*pfunEntry)(void *), void *pvArg) {
    if (g_bFailThreads) {
        return -1;
    }
    // 0 means the shim's default; pthreads wants at least its minimum, in whole pages.
    size_t uiSize = uiStack == 0 ? 65535 : uiStack;
    long lPage = sysconf(_SC_PAGESIZE);
    size_t uiPage = lPage > 0 ? static_cast<size_t>(lPage) : 4096;
    uiSize = (uiSize + uiPage - 1) / uiPage * uiPage;
    if (uiSize < static_cast<size_t>(PTHREAD_STACK_MIN)) {
        uiSize = static_cast<size_t>(PTHREAD_STACK_MIN);
    }
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return -1;
    }
    int iRet = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (iRet == 0) {
        iRet = pthread_attr_setstacksize(&attr, uiSize);
    }
    pthread_t thread;
    if (iRet == 0) {
        iRet = pthread_create(&thread, &attr, pfunEntry, pvArg);
    }
    pthread_attr_destroy(&attr);
    return iRet == 0 ? 0 : -1;
}

}  // namespace kesta_upnp
