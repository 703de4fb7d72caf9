// The server link's entry in the life-cycle table: its steps, select part and seam slots from NQ_Init, its record
// before the transport threads start, and the slots taken away again at NQ_Destroy (the transport's destruction
// has freed the record by then).
#include "kesta.h"
#include "transport/nq_core.h"
#include "transport/tras_link.h"

namespace {

int LinkInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) {
    TrasLink_Install();
    return 0;
}

int LinkStart() { return TrasLink_GetLink() != nullptr ? 0 : -1; }

int LinkDestroy() {
    TrasLink_Destroy();
    TrasLink_Uninstall();
    return 0;
}

const stru_NQ_MODULE kLinkModule = {"link", LinkInit, LinkStart, nullptr, LinkDestroy};

// Registered at load time, as the transport's entry is.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_LINK, &kLinkModule, nullptr) == 0;

}  // namespace

const stru_NQ_MODULE *TrasLink_ModuleDescriptor(void) { return &kLinkModule; }

int NQ_SetCaFile(const char *pcPath) {
    // The lookup is the link's first TLS connection; every later one reads the same process-wide setting.
    return Kesta_SSL_SetCaFile(pcPath) == 0 ? 0 : -1;
}
