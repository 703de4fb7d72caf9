// Stream-channel seam: forwards to the stream-channel module's slots, or gives -1 until it is present.
#include "transport/stream_seam.h"

#include "transport/seam_util.h"

namespace {
// Hands a peer's stream-channel messages and packets to the handlers in one table.
// Stream_FillSlots replaces that table as a whole, so one call must bring both handlers.
stru_STREAM_SLOTS g_struStreamSlots;
}

void Stream_FillSlots(const stru_STREAM_SLOTS *pstruSlots) { SEAM_FILL(g_struStreamSlots, pstruSlots); }

int TrasStreamChannel_ProcMsg(stru_TRAS_PEER_NODE *pstruNode, const stru_TRAS_MSG_HEAD *pstruHead,
                              const ST_KESTA_JSON *pstruBody) {
    if (pstruNode == nullptr || pstruHead == nullptr || pstruBody == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struStreamSlots.pfunProcMsg, -1, pstruNode, pstruHead, pstruBody);
}

int TrasStreamChannel_ParsePacket(stru_TRAS_PEER_NODE *pstruNode, stru_TRAS_PKT_NODE *pstruPkt,
                                  stru_TRAS_ENC_INFO *pstruEnc) {
    if (pstruPkt == nullptr) {
        return -1;
    }
    auto pfun = g_struStreamSlots.pfunParsePacket;
    if (pfun == nullptr || pstruNode == nullptr) {
        SEAM_NOTE_EMPTY(__func__);
        // The packet was handed over with the call, so a refusal has to put it back in pool B;
        // once pfun runs, the packet is the handler's.
        TrasBase_PushPktB(pstruPkt);
        return -1;
    }
    return pfun(pstruNode, pstruPkt, pstruEnc);
}
