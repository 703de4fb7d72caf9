// The media engine's entry in the life-cycle table: the play caches live from NQ_Init to NQ_Destroy.
#include "media/md_cache.h"
#include "transport/nq_core.h"

namespace {

int MediaInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) { return Md_PlayCacheInit(); }

int MediaDestroy() {
    Md_PlayCacheDestroy();
    return 0;
}

const stru_NQ_MODULE kMediaModule = {"media", MediaInit, nullptr, nullptr, MediaDestroy};

// Registered at load time, as the transport's entry is.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_MEDIA, &kMediaModule, nullptr) == 0;

}  // namespace
