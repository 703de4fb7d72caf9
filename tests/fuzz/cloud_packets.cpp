// The cloud slice parser on a slice object: packets into the play caches of camera 0 and 1. Every call consumes
// what it says it does and never more than it was given; a reserved frame is never written past its length.
#include <cstring>

#include "fuzz_util.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_cache.h"

namespace {
[[maybe_unused]] const bool g_bInit = (Md_PlayCacheInit(), Md_Cloud_Init(), true);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    stru_MD_CLOUD_STREAM_TASK *s = Md_Cloud_TakeTask();
    if (s == nullptr) return 0;
    std::snprintf(s->acDid, sizeof(s->acDid), "FUZZ");
    s->apstruVideo[0] = Md_VideoPlayCreatWriteHandle("FUZZ", s->uiSessionId * 16, nullptr);
    s->apstruVideo[1] = Md_VideoPlayCreatWriteHandle("FUZZ", s->uiSessionId * 16 + 1, nullptr);
    s->pstruAudio = Md_AudioPlayCreatWriteHandle("FUZZ", s->uiSessionId, nullptr);
    size_t off = 0;
    while (off < uiSize) {
        const uint32_t n = Md_Cloud_ParseData(s, pucData + off, static_cast<uint32_t>(uiSize - off));
        FUZZ_CHECK(n <= uiSize - off, "consumed %u of %zu", n, uiSize - off);
        if (n == 0) break;
        off += n;
    }
    Md_Cloud_CloseStream(s->uiSessionId);
    Md_Cloud_UnBlockPass();  // the close step frees the handles and the record
    return 0;
}
