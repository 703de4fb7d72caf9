// Stream media packets from a peer: each input is a run of packets (a 2-byte big-endian length before each) that
// go through a live receiver with video, region and audio caches, in order, as the channel hands them over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_util.h"
#include "transport/tras_stream_channel_recv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    // The caches keep their pooled buffers for the next stream; they are freed when the module stops, at exit.
    static bool s_bInit = [] { return Md_PlayCacheInit() == 0 && std::atexit(Md_PlayCacheDestroy) == 0; }();
    (void)s_bInit;
    stru_TRAS_STREAM_RX struRx;
    TrasStreamRx_Init(&struRx, static_cast<uint8_t>(uiSize % 3), 1);
    char acName[64] = "FUZZ";
    for (uint32_t i = 0; i < 2; ++i) {
        struRx.astruCam[i].pstruVideo = Md_VideoPlayCreatWriteHandle("FUZZ", 16 + i, nullptr);
        struRx.astruCam[i].pstruRgn = Md_RgnPlayCreatWriteHandle(acName, 16 + i);
    }
    struRx.pstruAudio = Md_AudioPlayCreatWriteHandle("FUZZ", 1, nullptr);
    stru_MD_PLAY_READ_HANDLE *pstruReader = Md_VideoPlayCreatReadHandle("FUZZ", 16);
    uint16_t usLast = 0;
    size_t uiOff = 0;
    while (uiOff + 2 <= uiSize) {
        size_t uiLen = (static_cast<size_t>(pucData[uiOff]) << 8) | pucData[uiOff + 1];
        uiOff += 2;
        if (uiLen > uiSize - uiOff) uiLen = uiSize - uiOff;
        const uint8_t *pucPkt = pucData + uiOff;
        uint16_t usSeq = uiLen >= 12 ? static_cast<uint16_t>((pucPkt[10] << 8) | pucPkt[11]) : 0;
        TrasStreamRx_Receive(&struRx, &usLast, usSeq, pucPkt, static_cast<uint32_t>(uiLen));
        uint8_t *p = nullptr;
        uint8_t ucType = 0;
        uint32_t uiTs = 0, uiPending = 0;
        while (Md_VideoPlayReadFrame(pstruReader, &p, &ucType, &uiTs, &uiPending) != 0) {
        }
        uiOff += uiLen;
    }
    Md_VideoPlayDestroyReadHandle(pstruReader);
    TrasStreamRx_Release(&struRx);
    return 0;
}
