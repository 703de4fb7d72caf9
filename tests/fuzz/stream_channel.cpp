// Stream-channel traffic of a peer: each input is a run of items (one byte, odd for a class-0x50 packet and even
// for a class-0x21 message whose first byte is the command and the rest its BODY text; then a 2-byte big-endian
// length and the bytes) that go through the channel module over one peer with a live, record, picture, log-file,
// time-lapse and sound-file channel open (ids 1 to 6). Every pool buffer must be back when the channels go.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_util.h"
#include "media/md_cache.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel.h"

namespace {

int NoSend(stru_TRAS_PEER_NODE *, const uint8_t *, uint32_t uiLen) { return static_cast<int>(uiLen); }
const char *Did(stru_TRAS_PEER_NODE *) { return "FUZZ"; }
int NotLegacy(stru_TRAS_PEER_NODE *) { return 0; }

char *Folder() {
    static char acDir[] = "/tmp/orv-fuzz-chan.XXXXXX";
    static char *pc = mkdtemp(acDir);
    return pc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static bool s_bInit = [] {
        stru_TRAS_CHAN_WIRE wire = {NoSend, Did, NotLegacy, nullptr};
        TrasStreamChannel_SetWire(&wire);
        return TrasBase_GetBase() != nullptr && Md_PlayCacheInit() == 0 && std::atexit(Md_PlayCacheDestroy) == 0;
    }();
    (void)s_bInit;
    static stru_TRAS_PEER_NODE s_struPeer;
    TrasStreamChannel_Install();
    stru_TRAS_POOL_SIZES struBefore = {};
    TrasBase_GetPoolSizes(&struBefore);
    const uint8_t aucKinds[][2] = {{TRAS_CHAN_LIVE, TRAS_CHAN_ROLE_RECEIVER},    {TRAS_CHAN_RECORD, TRAS_CHAN_ROLE_RECEIVER},
                                   {TRAS_CHAN_PICTURE, TRAS_CHAN_ROLE_RECEIVER}, {TRAS_CHAN_LOGFILE, TRAS_CHAN_ROLE_RECEIVER},
                                   {TRAS_CHAN_TLPS, TRAS_CHAN_ROLE_RECEIVER},    {TRAS_CHAN_SOUNDFILE, TRAS_CHAN_ROLE_SENDER}};
    for (uint16_t i = 0; i < 6; ++i) {
        stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Create(aucKinds[i][0], aucKinds[i][1], i + 1);
        if (c == nullptr) return 0;
        c->pstruPeer = &s_struPeer;
        c->struSt.ucEvent = TRAS_CHAN_EV_REQ_SENT;
        std::strcpy(c->acDid, "FUZZ");
        if (Folder() != nullptr) std::strcpy(c->acFolder, Folder());
    }
    size_t uiOff = 0;
    while (uiOff + 3 <= uiSize) {
        const uint8_t ucKind = pucData[uiOff];
        size_t uiLen = (static_cast<size_t>(pucData[uiOff + 1]) << 8) | pucData[uiOff + 2];
        uiOff += 3;
        if (uiLen > uiSize - uiOff) uiLen = uiSize - uiOff;
        const uint8_t *p = pucData + uiOff;
        uiOff += uiLen;
        if ((ucKind & 1) != 0) {
            stru_TRAS_PKT_NODE *pstruPkt = TrasBase_PopPktB();
            if (pstruPkt == nullptr) break;
            if (uiLen > TRAS_PKT_DATA_SIZE) uiLen = TRAS_PKT_DATA_SIZE;
            std::memcpy(pstruPkt->aucData, p, uiLen);
            pstruPkt->usLen = static_cast<uint16_t>(uiLen);
            TrasStreamChannel_DoParsePacket(&s_struPeer, pstruPkt, nullptr);
        } else if (uiLen > 0) {
            stru_TRAS_MSG_HEAD h = {0x23, 0x24, 0x21, p[0], {0, 0}, 0, 0};
            ST_KESTA_JSON *o = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(p + 1), uiLen - 1);
            if (o != nullptr) TrasStreamChannel_DoProcMsg(&s_struPeer, &h, o);
            Kesta_Json_Delete(o);
        }
        TrasStreamChannel_StepAll();
    }
    TrasStreamChannel_DestroyAll();
    // The pools only grow by whole refills: anything else is a buffer that never came back.
    stru_TRAS_POOL_SIZES struAfter = {};
    TrasBase_GetPoolSizes(&struAfter);
    FUZZ_CHECK(struAfter.uiPktB >= struBefore.uiPktB && (struAfter.uiPktB - struBefore.uiPktB) % TRAS_PKT_B_REFILL == 0,
               "pool B %u -> %u", struBefore.uiPktB, struAfter.uiPktB);
    FUZZ_CHECK(struAfter.uiPktA >= struBefore.uiPktA && (struAfter.uiPktA - struBefore.uiPktA) % TRAS_PKT_A_REFILL == 0,
               "pool A %u -> %u", struBefore.uiPktA, struAfter.uiPktA);
    return 0;
}
