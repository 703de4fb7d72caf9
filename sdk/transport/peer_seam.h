/*
 * Peers and slots as the rest of the SDK reaches them: peer nodes, P2P, relay and legacy slots, the LAN search and NAT
 * records. The peer module fills the slots of this table when it initialises (Peer_FillSlots); until then every call
 * below takes its failure path ("no peer", -1, nothing done) and logs that once.
 */
#ifndef PEER_SEAM_H
#define PEER_SEAM_H

#include <stdint.h>

#include "transport/tras_base.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_PEER_SLOTS {
    stru_TRAS_PEER_NODE *(*pfunFindNode)(const char *pcDid);
    int (*pfunSendMsg)(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucClass, uint8_t ucCmd, const char *pcBody,
                       uint32_t uiLen);
    stru_TRAS_OLD_SLOT *(*pfunGetOldSlot)(stru_TRAS_PEER_NODE *pstruNode);
    int (*pfunSlotSendIov)(stru_TRAS_OLD_SLOT *pstruSlot, const void *const *ppvParts, const uint32_t *puiLens,
                           uint32_t uiCount);
    int (*pfunCheckNetType)(stru_TRAS_PEER_NODE *pstruNode);
    void (*pfunSetAllPresenceRefresh)(void);
    int (*pfunSetPresenceRefresh)(stru_TRAS_PEER_NODE *pstruNode);
    int (*pfunGetLastProxyTime)(stru_TRAS_PEER_NODE *pstruNode, int64_t *pllTime);
    void (*pfunCloseAllP2PSlot)(void);
    void (*pfunCloseAllOldSlot)(void);
    int (*pfunParseGetProxyNtf)(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
    int (*pfunParsePreGetProxyNtf)(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
    void (*pfunLoadDeviceList)(void);
    int (*pfunGetPresence)(stru_TRAS_PEER_NODE *pstruNode);
    int (*pfunSendCustomData)(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint16_t usLen);
    int (*pfunSetRelayMode)(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucMode);
    void (*pfunSetNodeNeedDelFlag)(const char *pcDid);
    /* the legacy slot protocol's part of a peer (filled by the legacy module) */
    void (*pfunProcOldStatus)(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow);
    void (*pfunCloseNodeOldSlots)(stru_TRAS_PEER_NODE *pstruNode);
    void (*pfunOldLanStartSearch)(void);
    void (*pfunOldLanDirectConnect)(const char *pcIp);
    int (*pfunGetRelayMode)(stru_TRAS_PEER_NODE *pstruNode);
} stru_PEER_SLOTS;

/* Copies the entries that are not NULL into the table, so the peer and the legacy module each fill only their own;
 * NULL empties it. */
void Peer_FillSlots(const stru_PEER_SLOTS *pstruSlots);
/* Empties the entries that are not NULL in the argument (a module taking its own entries away). */
void Peer_ClearSlots(const stru_PEER_SLOTS *pstruSlots);

/* The in-use peer node of that device id, or NULL (also for NULL or empty ids). Nodes live as long as the SDK. */
stru_TRAS_PEER_NODE *TrasPeer_FindNode(const char *pcDid);
/* Queues an enciphered frame on the peer's slot: bytes queued (>0), 0 when the slot's queue is busy (not queued), -1
 * without a usable slot. */
int TrasPeer_SendMsg(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucClass, uint8_t ucCmd, const char *pcBody,
                     uint32_t uiLen);
/* The peer's legacy slot in use, or NULL. */
stru_TRAS_OLD_SLOT *TrasPeer_GetOldSlot(stru_TRAS_PEER_NODE *pstruNode);
/* Gathers the parts (at most 4096 bytes in total) into the legacy slot's queue: the total, or -1. */
int Tras_SlotSendIov(stru_TRAS_OLD_SLOT *pstruSlot, const void *const *ppvParts, const uint32_t *puiLens,
                     uint32_t uiCount);
/* How the peer is reached: -1 no slot, 0 relay, 1 local or P2P, 2 its own access point. */
int TrasPeer_CheckNetType(stru_TRAS_PEER_NODE *pstruNode);
/* Every peer node in use gets its presence-refresh flag. */
void TrasPeer_SetAllPresenceRefresh(void);
/* One node gets its presence-refresh flag; 0, or -1. */
int TrasPeer_SetPresenceRefresh(stru_TRAS_PEER_NODE *pstruNode);
/* Time (seconds) of the peer's last relay request into *pllTime; 0, or -1. */
int TrasPeer_GetLastProxyTime(stru_TRAS_PEER_NODE *pstruNode, int64_t *pllTime);
/* Tells every P2P slot to close and detaches it from its node. */
void TrasBase_CloseAllP2PSlot(void);
/* Gives every idle legacy slot the close event. */
void TrasBase_CloseAllOldSlot(void);
/* Makes peer nodes for every device of every group the account side holds (the link asks for it when it is made
 * and when it is established again). */
void TrasPeer_LoadDeviceList(void);
/* Marks the device's peer for removal (it left the owner's groups); nothing for an unknown device. */
void PeerSeam_SetNodeNeedDelFlag(const char *pcDid);
/* Platform notices of the relays (proxy notice 2014, pre-assigned relay 2032): the handler answers the platform and
 * owns the message; without the module the message is freed unanswered. 0, or -1. */
int TrasPeer_ParseGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int TrasPeer_ParsePreGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* The peer's presence: 1 online, 2 offline, 3 asleep; -1 without the module. */
int TrasPeer_GetPresence(stru_TRAS_PEER_NODE *pstruNode);
/* Sends application bytes to the device (class 0x51, command 0x10): bytes queued, or -1. */
int TrasPeer_SendCustomData(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint16_t usLen);
/* Stores the relay work mode in the device's peer node (under the peer node's lock); 0, or -1 without a node. */
int Tras_SetPeerRelayMode(const char *pcDid, uint8_t ucMode);
/* The relay work mode of the device's peer node (0 or 1), or -1 without a node or without the module. */
int Tras_GetPeerRelayMode(const char *pcDid);
/* The legacy step of a node of an old-protocol device (OVFlag 1), run by the processing round in place of the
 * node's own steps. */
void TrasPeer_ProcOldStatus(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow);
/* Tells every legacy slot of the node that is not already closing to close (node clearing). */
void TrasOldSlot_CloseNodeSlots(stru_TRAS_PEER_NODE *pstruNode);
/* The legacy LAN protocol's part of a LAN search (its broadcast) and of a direct connection to a device's access
 * point (its datagram to the IP). */
void TrasOldLan_StartSearch(void);
void TrasOldLan_DirectConnect(const char *pcIp);

#ifdef __cplusplus
}
#endif

#endif /* PEER_SEAM_H */
