// The transport's entry in the life-cycle table.
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_old.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel.h"
#include "update/update.h"

namespace {

// The peer part lives and dies with the transport context.
int TransportInit(const char *pcWorkPath, const char *pcCachePath) {
    int iRet = Tras_Init();
    if (iRet == 0) {
        TrasPeer_ModuleDescriptor()->pfunInit(pcWorkPath, pcCachePath);
        TrasOld_Install();
        TrasStreamChannel_Install();
        TrasUpdate_Install();
    }
    return iRet;
}

int TransportStop() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        TrasLoops_StopThreads(b);
    }
    // The channels let go of their play-cache handles while the caches still exist (the media engine frees them
    // before the transport is destroyed).
    TrasStreamChannel_ReleaseAll();
    TrasPeer_ModuleDescriptor()->pfunStop();
    return 0;
}

int TransportDestroy() {
    Tras_Destroy();
    TrasPeer_ModuleDescriptor()->pfunDestroy();
    TrasOld_Uninstall();
    TrasStreamChannel_Uninstall();
    TrasUpdate_Destroy();
    return 0;
}

const stru_NQ_MODULE kTransportModule = {"transport", TransportInit, Tras_Start, TransportStop, TransportDestroy};

// Registered at load time: the table is constant-initialised, so the order of static initialisers does not matter.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_TRANSPORT, &kTransportModule, nullptr) == 0;

}  // namespace

const stru_NQ_MODULE *TrasModule_Descriptor(void) { return &kTransportModule; }
