/*
 * Legacy slots and the legacy channel protocol: TCP connections to devices of the old protocol (OVFlag 1), to a
 * legacy relay, or accepted on the legacy listener. Every message on them starts with the 8-byte legacy channel
 * header (0x23 0x00, channel type, subtype, big-endian total length, big-endian stream id).
 *
 * Threads: the processing thread steps the state machines, runs the per-node legacy step and releases slots; the
 * receive thread reads the sockets and runs the reader and its handlers; the send thread flushes the queues; any
 * thread may queue. Lock order (tras_base.h): peer list, legacy slot list, a peer's legacy stream lock, a slot's
 * lock, a pool. No list mutex is held while a reader or a state machine runs.
 */
#ifndef TRAS_OLD_H
#define TRAS_OLD_H

#include <stdint.h>

#include <atomic>

#include "transport/tras_base.h"
#include "transport/tras_peer.h"

extern "C" {

#define TRAS_OLD_HEAD_LEN 8
#define TRAS_OLD_MSG_MAX TRAS_SOCK_BUF_SIZE

/* Slot types. */
#define TRAS_OLD_TYPE_LOCAL 1     /* to a device on the local network */
#define TRAS_OLD_TYPE_ACCEPTED 2  /* accepted, test request of type 1 */
#define TRAS_OLD_TYPE_ACC_RELAY 8 /* accepted, test request of type 4 */
#define TRAS_OLD_TYPE_RELAY 16    /* to a legacy relay */

/* States. */
#define TRAS_OLD_ST_NEW 0
#define TRAS_OLD_ST_CONNECT 1
#define TRAS_OLD_ST_CONNECTING 2
#define TRAS_OLD_ST_CONNECTED 3
#define TRAS_OLD_ST_MATCHING 4
#define TRAS_OLD_ST_SEND_TEST 5
#define TRAS_OLD_ST_TESTING 6
#define TRAS_OLD_ST_TESTED 7
#define TRAS_OLD_ST_USED 8
#define TRAS_OLD_ST_TIMEOUT 16
#define TRAS_OLD_ST_CLOSE 32

/* Events. */
#define TRAS_OLD_EV_ADDR 1
#define TRAS_OLD_EV_MATCHED 2
#define TRAS_OLD_EV_TESTED 3
#define TRAS_OLD_EV_CLOSE 5

#define TRAS_OLD_CONNECT_TIMEOUT_S 15
#define TRAS_OLD_MATCH_TIMEOUT_S 5
#define TRAS_OLD_TEST_TIMEOUT_S 5
#define TRAS_OLD_CHECK_TIMEOUT_S 5
#define TRAS_OLD_CHECK_INTERVAL_S 15
#define TRAS_OLD_STREAM_SLOTS 16
#define TRAS_OLD_CONNTOKEN_LEN 36

/* Channel types. */
#define TRAS_OLD_CH_CTRL 0
#define TRAS_OLD_CH_DATA 1
#define TRAS_OLD_CH_TEXT 3
#define TRAS_OLD_CH_CMD 4

/* The legacy module's own state of one legacy slot (stru_TRAS_OLD_SLOT::pvPart). */
typedef struct stru_TRAS_LEGACY_SLOT {
    std::atomic<uint8_t> ucConnecting;
    std::atomic<uint8_t> ucConnected;
    std::atomic<uint8_t> ucReleased;
    std::atomic<uint8_t> ucReceived;
    uint8_t ucQueuedChunks; /* under the slot lock */
    std::atomic<uint8_t> ucState;
    std::atomic<uint8_t> ucType;
    std::atomic<uint8_t> ucEvent;
    std::atomic<uint8_t> ucSendSawClose;
    std::atomic<uint8_t> ucRecvSawClose;
    std::atomic<uint8_t> ucHasPeer;
    std::atomic<uint8_t> ucInUse;
    std::atomic<uint8_t> ucCheckDue;
    std::atomic<uint8_t> ucCheckOutstanding;
    std::atomic<uint8_t> ucTestAnswerDue;
    std::atomic<uint16_t> usCheckInterval;
    std::atomic<uint32_t> uiCheckSentTick;
    std::atomic<uint32_t> uiAvgRtt;
    stru_TRAS_SOCK_BUF *pstruCursor; /* send cursor; the head is the record's pstruSendBuf */
    stru_TRAS_SOCK_BUF *pstruTail;
    stru_QUIL_ADDR struPeerAddr;
    std::atomic<int64_t> llStateTime;
    std::atomic<int64_t> llCheckTime;
    std::atomic<stru_TRAS_PEER_NODE *> pstruOwner;
    char acConnToken[TRAS_OLD_CONNTOKEN_LEN + 1];
    void *apvStreams[TRAS_OLD_STREAM_SLOTS];
} stru_TRAS_LEGACY_SLOT;

/* The slot's own state, or NULL for a record this module does not run. */
stru_TRAS_LEGACY_SLOT *TrasOld_Part(stru_TRAS_OLD_SLOT *pstruSlot);

/* ---- slots (tras_old_slot.cpp) ---- */

/* A legacy slot of the node toward the address (type 1 local, 16 relay), state 0 with the address event; the relay's
 * connection token (36 characters, may be NULL). NULL when it can't be made. */
stru_TRAS_OLD_SLOT *TrasOld_CreateSlot(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucType, const stru_QUIL_ADDR *pstruAddr,
                                       const char *pcConnToken);
/* A legacy slot for a connection accepted on the legacy listener: connected, state 3, has peer 1, no owner. The
 * socket becomes the slot's; NULL when it can't be made (the socket stays the caller's). */
stru_TRAS_OLD_SLOT *TrasOld_AcceptSlot(int iSock, const stru_QUIL_ADDR *pstruAddr, int64_t llNow);
/* One step of the state machine at llNow seconds; 0, or -1 for a released slot. */
int Tras_SlotProcessState(stru_TRAS_OLD_SLOT *pstruSlot, int64_t llNow);
/* Releases a slot (state 32); 0, or -1 when it was released already. */
int Tras_SlotClose(stru_TRAS_OLD_SLOT *pstruSlot);
/* Appends one message (at most 4096 bytes, within one chunk) to the queue: the length, or -1. */
int TrasOld_QueueSend(stru_TRAS_OLD_SLOT *pstruSlot, const uint8_t *pucData, uint32_t uiLen);
/* Gathers the pieces (at most 4096 bytes in total) into one queued message: the total, or -1. */
int TrasOld_SlotSendIov(stru_TRAS_OLD_SLOT *pstruSlot, const void *const *ppvParts, const uint32_t *puiLens,
                        uint32_t uiCount);
/* Send thread: writes the cursor chunk; bytes sent, 0 nothing, -1 error. */
int TrasOld_Flush(stru_TRAS_OLD_SLOT *pstruSlot);
/* Reads the socket into the receive chunk and runs the reader (receive thread). */
void TrasOld_TcpRecv(stru_TRAS_OLD_SLOT *pstruSlot);
/* Steps every slot not in state 32 and releases closed ones both threads have marked (processing thread). */
void TrasBase_ProcOldSlots(int64_t llNow);
/* Send step: per slot that sent something the counter is reset, else raised by 1. */
void TrasBase_SendOldSlots(uint32_t *puiCounter);
/* Gives every slot the close event. */
void TrasOld_CloseAll(void);
/* Every slot owned by the node is told to close and forgets the node. */
void TrasOld_CloseNodeSlots(stru_TRAS_PEER_NODE *pstruNode);
/* Releases every slot and every state record (destruction). */
void TrasOld_Destroy(void);
/* Select registration of the receive thread. */
void TrasOld_RegisterSocks(stru_TRAS_SELECT *pstruSel, void *pvOwner);
/* The node's legacy in-use slot (the seam's pfunGetOldSlot), or NULL. */
stru_TRAS_OLD_SLOT *TrasOld_GetNodeSlot(stru_TRAS_PEER_NODE *pstruNode);
/* Runs pfun over every slot owned by the node (under the legacy slot list mutex); the count. */
uint32_t TrasOld_ForNodeSlots(stru_TRAS_PEER_NODE *pstruNode, void (*pfun)(stru_TRAS_OLD_SLOT *, void *), void *pvUser);
/* Every slot of the list now (tests). */
uint32_t TrasOld_SlotCount(void);

/* ---- the channel protocol (tras_old_proto.cpp) ---- */

/* The layout a message of this type and subtype must at least have (its total length). */
uint32_t TrasOld_MinLength(uint8_t ucType, uint8_t ucSubType);
/* The reader over bytes of a slot: handles every whole message and returns the bytes used (junk included); the
 * caller keeps the rest. A bad length gives the slot its close event and consumes everything. */
uint32_t TrasOld_ParseChannelBytes(stru_TRAS_OLD_SLOT *pstruSlot, const uint8_t *pucData, uint32_t uiLen);
/* The receive handler of every legacy slot: consumes the slot's receive chunk. 0. */
int TrasOld_ProcChannelData(stru_TRAS_OLD_SLOT *pstruSlot);
/* The test request (184 bytes) or the proxy connect request (220 bytes) of this side: queued length, or -1. */
int TrasOld_SendTestReq(stru_TRAS_OLD_SLOT *pstruSlot);
int TrasOld_SendProxyConnectReq(stru_TRAS_OLD_SLOT *pstruSlot);
/* The test answer to an accepted request (184 bytes): queued length, or -1. */
int TrasOld_SendTestRsp(stru_TRAS_OLD_SLOT *pstruSlot);
/* The check message (passes 3, counter 1): queued length, or -1. */
int TrasOld_SendCheck(stru_TRAS_OLD_SLOT *pstruSlot);
/* The teardown text of a legacy stream under the peer's stream id: 0, or -1. */
int TrasStream_SendTeardown(stru_TRAS_OLD_SLOT *pstruSlot, uint16_t usPeerStreamId);

/* ---- the per-node step and the old relay (tras_old_peer.cpp) ---- */

/* The legacy step of an OVFlag node (runs under the peer list mutex in the processing round). */
void TrasOld_ProcNodeStatus(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow);
/* Old relay request METHOD 2030; 0, or -1. */
int TrasPeer_GetODProxySvr(stru_TRAS_PEER_NODE *pstruNode);
/* Its answer 2031 (owns and frees the message); 0, or -1. */
int TrasPeer_ParseGetODProxySvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* ---- the module ---- */

/* Fills the legacy entries of the peer seam, the legacy steps and the slot select part (idempotent). */
void TrasOld_Install(void);
void TrasOld_Uninstall(void);
}

#endif /* TRAS_OLD_H */
