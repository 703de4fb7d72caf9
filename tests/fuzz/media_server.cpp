// Bytes of a media server's connection: login and start answers under the signalling cipher (EncType 0 here) and
// media packets, in any split, through the client's receive chunk into the play caches of one running streamer.
// The first byte is a split point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "media/md_cache.h"
#include "media/md_multimedia.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static stru_NQ_MODULE s_struModule = [] {
        stru_NQ_MODULE m = {};
        NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, nullptr, &m);
        NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, &m, nullptr);
        TrasBase_GetBase();
        Md_PlayCacheInit();
        m.pfunInit("/tmp", "/tmp");
        // The caches keep their pooled buffers for the next stream; they go with the module, at exit.
        std::atexit([] {
            stru_NQ_MODULE d = {};
            NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, nullptr, &d);
            NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, &d, nullptr);
            d.pfunDestroy();
            Md_PlayCacheDestroy();
        });
        return m;
    }();
    (void)s_struModule;
    if (uiSize == 0) return 0;
    const size_t uiSplit = (uiSize - 1) * pucData[0] / 255;
    const char *pcDid = "FUZZ_MM";
    uint32_t uiSession = MultiMedia_CreatStream(pcDid, 0, 0, 1, 0);
    // The start answer of the session, so media has a streamer to go to.
    char acJson[200];
    int iJson = std::snprintf(acJson, sizeof(acJson),
                              "{\"METHOD\":\"2225\",\"SEQID\":%u,\"CODE\":0,\"BODY\":{\"VideoParam\":{\"CamID\":0},"
                              "\"AudioParam\":{\"EncType\":2}}}",
                              uiSession);
    FUZZ_CHECK(iJson > 0 && iJson < static_cast<int>(sizeof(acJson)), "start answer of %d bytes", iJson);
    uint8_t aucStart[8 + sizeof(acJson)] = {0x23, 0x24, 0x22, 0x25, static_cast<uint8_t>(iJson >> 8),
                                             static_cast<uint8_t>(iJson), 0, 0};
    std::memcpy(aucStart + 8, acJson, static_cast<size_t>(iJson));
    MultiMedia_FeedBytes(pcDid, aucStart, static_cast<uint32_t>(8 + iJson));
    MultiMedia_FeedBytes(pcDid, pucData + 1, static_cast<uint32_t>(uiSplit));
    MultiMedia_FeedBytes(pcDid, pucData + 1 + uiSplit, static_cast<uint32_t>(uiSize - 1 - uiSplit));
    MultiMedia_CloseStream(uiSession);
    // The streamer goes with the node's reset, and with it every cache it made.
    FUZZ_CHECK(MultiMedia_ResetNode(pcDid) == 0, "the node is gone");
    return 0;
}
