// The media engine's entry in the life-cycle table: the play caches and the play tasks live from NQ_Init to
// NQ_Destroy; md_mng and the stream-status hook run from NQ_Start to NQ_Stop.
#include "cfg/devcfg_seam.h"
#include "media/md_cache.h"
#include "media/md_play_task.h"
#include "transport/nq_core.h"

namespace {

int MediaInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) {
    Md_ClearWorkInProduct();
    DevCfg_SetProductFlagSource(Md_GetWorkInProduct);
    if (Md_PlayCacheInit() != 0) return -1;
    return Md_PlayTaskInit();
}

int MediaStart() { return Md_PlayTaskStart(); }

int MediaStop() { return Md_PlayTaskStop(); }

int MediaDestroy() {
    Md_PlayTaskDestroy();
    Md_PlayCacheDestroy();
    return 0;
}

const stru_NQ_MODULE kMediaModule = {"media", MediaInit, MediaStart, MediaStop, MediaDestroy};

// Registered at load time, as the transport's entry is.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_MEDIA, &kMediaModule, nullptr) == 0;

}  // namespace
