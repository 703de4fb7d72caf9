// The transport's entry in the life-cycle table.
#include "transport/nq_core.h"
#include "transport/tras_base.h"

namespace {

int TransportInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) { return Tras_Init(); }

int TransportStop() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        TrasLoops_StopThreads(b);
    }
    return 0;
}

int TransportDestroy() {
    Tras_Destroy();
    return 0;
}

const stru_NQ_MODULE kTransportModule = {"transport", TransportInit, Tras_Start, TransportStop, TransportDestroy};

// Registered at load time: the table is constant-initialised, so the order of static initialisers does not matter.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_TRANSPORT, &kTransportModule, nullptr) == 0;

}  // namespace

const stru_NQ_MODULE *TrasModule_Descriptor(void) { return &kTransportModule; }
