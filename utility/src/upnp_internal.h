// Shared by the UPnP files of kesta: the worker thread shim.
#ifndef KESTA_UPNP_INTERNAL_H
#define KESTA_UPNP_INTERNAL_H

#include <stddef.h>

namespace kesta_upnp {

// Starts pfunEntry(pvArg) on a detached thread with a stack of uiStack bytes (65535 when 0, rounded up to whole pages
// and to the pthreads minimum); 0, or -1 when it could not start.
int StartDetached(size_t uiStack, void *(*pfunEntry)(void *), void *pvArg);
// Test only: makes every start fail.
void SetFailThreads(bool bFail);

}  // namespace kesta_upnp

#endif  // KESTA_UPNP_INTERNAL_H
