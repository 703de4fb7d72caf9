// Command-client seam: what the peer slots hand the command client, or -1 until it is present.
#include "cmd/cmd_seam.h"

#include "transport/seam_util.h"

namespace {
stru_CMD_PEER_SLOTS g_struCmdPeerSlots;
}

void Cmd_FillPeerSlots(const stru_CMD_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struCmdPeerSlots, pstruSlots); }

int Cmd_RecvCustomData(const char *pcDid, const uint8_t *pucData, uint32_t uiLen) {
    if (pcDid == nullptr || (pucData == nullptr && uiLen > 0)) {
        return -1;
    }
    SEAM_FORWARD(g_struCmdPeerSlots.pfunRecvCustomData, -1, pcDid, pucData, uiLen);
}
