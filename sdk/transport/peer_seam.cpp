// Peers-and-slots seam: forwards to the peer module's slots, or answers "no peer" until the module is present.
#include "transport/peer_seam.h"

#include "transport/seam_util.h"

namespace {
// Routes calls about peers and legacy slots through one table of function pointers, so callers
// need no direct link to the modules that do the work. Modules add their entries with
// Peer_FillSlots and take them away with Peer_ClearSlots. Most wrappers check their pointers first
// and then call the entry, or log once and give their failure value when it is empty. The table
// has no lock, so it must be filled before other threads call in.
stru_PEER_SLOTS g_struPeerSlots;
}

// A given entry replaces the one in the table, and a NULL entry leaves it alone. If one module
// fills pfunFindNode and another then fills pfunProcOldStatus, both stay. This differs from
// SEAM_FILL, which overwrites the whole table.
void Peer_FillSlots(const stru_PEER_SLOTS *pstruSlots) {
    if (pstruSlots == nullptr) {
        g_struPeerSlots = {};
        return;
    }
    // The peer and the legacy module share the table: merge what is given.
    const auto *pvSrc = reinterpret_cast<void *const *>(pstruSlots);
    auto *pvDst = reinterpret_cast<void **>(&g_struPeerSlots);
    // The check covers the size alone. The loops here and in Peer_ClearSlots treat each
    // pointer-sized piece as one entry, so a new member must itself be a function pointer.
    static_assert(sizeof(stru_PEER_SLOTS) % sizeof(void *) == 0, "the peer table holds function pointers only");
    for (size_t i = 0; i < sizeof(stru_PEER_SLOTS) / sizeof(void *); ++i) {
        if (pvSrc[i] != nullptr) {
            pvDst[i] = pvSrc[i];
        }
    }
}

void Peer_ClearSlots(const stru_PEER_SLOTS *pstruSlots) {
    if (pstruSlots == nullptr) {
        return;
    }
    const auto *pvSrc = reinterpret_cast<void *const *>(pstruSlots);
    auto *pvDst = reinterpret_cast<void **>(&g_struPeerSlots);
    for (size_t i = 0; i < sizeof(stru_PEER_SLOTS) / sizeof(void *); ++i) {
        // The argument works as a mask: its values are not compared with the table, so pass the
        // same set that was filled. NULL as the whole argument does nothing here, while in
        // Peer_FillSlots it empties the table.
        if (pvSrc[i] != nullptr) {
            pvDst[i] = nullptr;
        }
    }
}

stru_TRAS_PEER_NODE *TrasPeer_FindNode(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return nullptr;
    }
    // The macro returns on both of its paths, so nothing placed after it would run.
    SEAM_FORWARD(g_struPeerSlots.pfunFindNode, nullptr, pcDid);
}

int TrasPeer_SendMsg(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucClass, uint8_t ucCmd, const char *pcBody,
                     uint32_t uiLen) {
    if (pstruNode == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunSendMsg, -1, pstruNode, ucClass, ucCmd, pcBody, uiLen);
}

stru_TRAS_OLD_SLOT *TrasPeer_GetOldSlot(stru_TRAS_PEER_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return nullptr;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunGetOldSlot, nullptr, pstruNode);
}

int Tras_SlotSendIov(stru_TRAS_OLD_SLOT *pstruSlot, const void *const *ppvParts, const uint32_t *puiLens,
                     uint32_t uiCount) {
    if (pstruSlot == nullptr || ppvParts == nullptr || puiLens == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunSlotSendIov, -1, pstruSlot, ppvParts, puiLens, uiCount);
}

int TrasPeer_CheckNetType(stru_TRAS_PEER_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunCheckNetType, -1, pstruNode);
}

void TrasPeer_SetAllPresenceRefresh(void) { SEAM_RUN(g_struPeerSlots.pfunSetAllPresenceRefresh); }

int TrasPeer_SetPresenceRefresh(stru_TRAS_PEER_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunSetPresenceRefresh, -1, pstruNode);
}

int TrasPeer_GetLastProxyTime(stru_TRAS_PEER_NODE *pstruNode, int64_t *pllTime) {
    if (pstruNode == nullptr || pllTime == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunGetLastProxyTime, -1, pstruNode, pllTime);
}

void TrasBase_CloseAllP2PSlot(void) { SEAM_RUN(g_struPeerSlots.pfunCloseAllP2PSlot); }

void TrasBase_CloseAllOldSlot(void) { SEAM_RUN(g_struPeerSlots.pfunCloseAllOldSlot); }

int TrasPeer_ParseGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (g_struPeerSlots.pfunParseGetProxyNtf == nullptr) {
        SEAM_NOTE_EMPTY(__func__);
        // The message belongs to this call, so it is freed here when no handler can take it.
        // SEAM_FORWARD would return without doing that, which is why the check is written out.
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    return g_struPeerSlots.pfunParseGetProxyNtf(uiSeqId, pstruMsg);
}

int TrasPeer_ParsePreGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (g_struPeerSlots.pfunParsePreGetProxyNtf == nullptr) {
        SEAM_NOTE_EMPTY(__func__);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    return g_struPeerSlots.pfunParsePreGetProxyNtf(uiSeqId, pstruMsg);
}

void TrasPeer_LoadDeviceList(void) { SEAM_RUN(g_struPeerSlots.pfunLoadDeviceList); }

int TrasPeer_GetPresence(stru_TRAS_PEER_NODE *pstruNode) {
    SEAM_FORWARD(g_struPeerSlots.pfunGetPresence, -1, pstruNode);
}

int TrasPeer_SendCustomData(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint16_t usLen) {
    SEAM_FORWARD(g_struPeerSlots.pfunSendCustomData, -1, pstruNode, pucData, usLen);
}

int Tras_SetPeerRelayMode(const char *pcDid, uint8_t ucMode) {
    stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcDid);
    // An unknown device and an empty table both end here: without pfunFindNode the lookup itself
    // logs and gives NULL, so the relay entry is not reached.
    if (pstruNode == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunSetRelayMode, -1, pstruNode, ucMode);
}

int Tras_GetPeerRelayMode(const char *pcDid) {
    stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struPeerSlots.pfunGetRelayMode, -1, pstruNode);
}
void PeerSeam_SetNodeNeedDelFlag(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return;
    }
    SEAM_RUN(g_struPeerSlots.pfunSetNodeNeedDelFlag, pcDid);
}

void TrasPeer_ProcOldStatus(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow) {
    if (pstruNode != nullptr) {
        SEAM_RUN(g_struPeerSlots.pfunProcOldStatus, pstruNode, llNow);
    }
}

void TrasOldSlot_CloseNodeSlots(stru_TRAS_PEER_NODE *pstruNode) {
    if (pstruNode != nullptr) {
        SEAM_RUN(g_struPeerSlots.pfunCloseNodeOldSlots, pstruNode);
    }
}

void TrasOldLan_StartSearch(void) { SEAM_RUN(g_struPeerSlots.pfunOldLanStartSearch); }

void TrasOldLan_DirectConnect(const char *pcIp) {
    // NULL is dropped before the table is looked at, so it does not use up the one log line for an
    // empty entry.
    if (pcIp != nullptr) {
        SEAM_RUN(g_struPeerSlots.pfunOldLanDirectConnect, pcIp);
    }
}
