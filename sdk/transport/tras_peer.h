/*
 * Peer nodes and P2P slots: one node per device (or application user) the SDK may talk to, and the TCP slots that
 * carry framed messages to it. Shared by the peer files (tras_peer*.cpp), the slot files (tras_slot_p2p*.cpp) and
 * the slot message file (tras_slot_msg.cpp).
 *
 * Threads: the processing thread runs the node rounds and the slot state machines; the receive thread reads slot
 * sockets and runs the frame reader and message handlers; the send thread flushes slot queues; any thread may send.
 * Lock order (tras_base.h): peer list, P2P slot list, legacy slot list, a peer's legacy stream lock, a slot's lock,
 * a pool. No slot list mutex is held while a handler, parser or state machine runs.
 */
#ifndef TRAS_PEER_H
#define TRAS_PEER_H

#include <stdint.h>

#include <atomic>

#include "nimbal.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"

extern "C" {

#define TRAS_PEER_LOG_MODULE "TRAS_PEER"
#define PEER_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, TRAS_PEER_LOG_MODULE, (level), __VA_ARGS__)

#define TRAS_PEER_DID_SIZE 36
#define TRAS_PEER_DID_MAX 32
#define TRAS_PEER_GID_SIZE 32
#define TRAS_PEER_DTOKEN_SIZE 64
#define TRAS_PEER_CTEI_SIZE 28
#define TRAS_PEER_CTEI_MAX 24
#define TRAS_PEER_TOKEN_SIZE 36

/* Node used states. */
#define TRAS_NODE_FREE 0
#define TRAS_NODE_USED 1
#define TRAS_NODE_DELETED 2

/* Presence values. */
#define TRAS_PRESENCE_UNKNOWN 0
#define TRAS_PRESENCE_ONLINE 1
#define TRAS_PRESENCE_OFFLINE 2
#define TRAS_PRESENCE_ASLEEP 3
#define TRAS_PRESENCE_EXISTS 4 /* group data: the node only has to exist */

#define TRAS_ENTITY_DEVICE 1
#define TRAS_ENTITY_USER 2

/* Status handed to the device status callback when a slot is usable. */
#define TRAS_STATUS_USABLE 5

/* Slot types, in order of preference. */
#define TRAS_SLOT_LOCAL 0
#define TRAS_SLOT_NAT 1
#define TRAS_SLOT_RELAY 2

/* Slot protocol. */
#define TRAS_SLOT_UDP 0
#define TRAS_SLOT_TCP 1

/* TCP connection values. */
#define TRAS_CONN_NO 0
#define TRAS_CONN_CONNECTING 1
#define TRAS_CONN_CONNECTED 2

/* Slot states. */
#define TRAS_SLOT_ST_NEW 0
#define TRAS_SLOT_ST_CONNECT 1
#define TRAS_SLOT_ST_CONNECTING 2
#define TRAS_SLOT_ST_CONNECTED 3
#define TRAS_SLOT_ST_MATCHING 4
#define TRAS_SLOT_ST_TESTING 6
#define TRAS_SLOT_ST_TESTED 7
#define TRAS_SLOT_ST_ALIVE 8
#define TRAS_SLOT_ST_TIMEOUT 16
#define TRAS_SLOT_ST_CLOSE 32
#define TRAS_SLOT_ST_CONN_FAILED 33
#define TRAS_SLOT_ST_CLOSED 34

/* Slot events left for the state machine. */
#define TRAS_EV_NONE 0
#define TRAS_EV_DST_SET 1
#define TRAS_EV_MATCHED 2
#define TRAS_EV_TESTED 3
#define TRAS_EV_CONFIRMED 4
#define TRAS_EV_CLOSE 5

/* In-use values of a slot. */
#define TRAS_INUSE_NO 0
#define TRAS_INUSE_YES 1
#define TRAS_INUSE_RELEASE 2

#define TRAS_SLOT_HEARTBEAT_S 15
#define TRAS_SLOT_HEARTBEAT_MISSES 3
#define TRAS_SLOT_CONNECT_TIMEOUT_S 15
#define TRAS_SLOT_MATCH_TIMEOUT_S 10
#define TRAS_SLOT_TEST_TIMEOUT_S 7
#define TRAS_SLOT_NOT_INUSE_S 30
#define TRAS_SLOT_QUEUE_MAX 3 /* queued chunks above which a normal write is refused */
/* UDP slots: the hole test's steps and limits, the datagrams read per pass, the net-info retry limit. */
#define TRAS_UDP_TEST_STEP_S 2
#define TRAS_UDP_SCORE_MAX 100
#define TRAS_UDP_WAIT_STEP_S 3
#define TRAS_UDP_WAIT_MAX 30
#define TRAS_UDP_RECV_PER_PASS 11
#define TRAS_UDP_BODY_MAX 256
#define TRAS_NETINFO_RETRIES_MAX 3
/* Bodies above this many bytes do not fit a pooled chunk with their header and padding. */
#define TRAS_CHUNK_BODY_MAX 4079
/* A TCP frame body above this waits in a heap buffer (it can't end inside one receive chunk). */
#define TRAS_SLOT_GATHER_MIN 4064

/* Offline reports wait this long after a slot loss, wake reports this long after the presence change (ms). */
#define TRAS_OFFLINE_DELAY_MS 10000
#define TRAS_WAKE_DELAY_MS 1500
#define TRAS_WAKE_IOT_TYPE 1093
#define TRAS_WAKE_EVENT_OFF 109300
#define TRAS_WAKE_EVENT_ON 109301

/* Frame classes of slot traffic. */
#define TRAS_CLASS_HEARTBEAT 0x00
#define TRAS_CLASS_NAT 0x20
#define TRAS_CLASS_STREAM_CTRL 0x21
#define TRAS_CLASS_LOCAL_LAN 0x31
#define TRAS_CLASS_PLAT3 0x33
#define TRAS_CLASS_PLAT7 0x37
#define TRAS_CLASS_STREAM_PKT 0x50
#define TRAS_CLASS_CUSTOM 0x51
#define TRAS_CMD_CUSTOM 0x10
#define TRAS_CLASS_HEARTBEAT_RSP 0xFF

typedef struct stru_TRAS_P2P_SLOT stru_TRAS_P2P_SLOT;

struct stru_TRAS_PEER_NODE {
    uint8_t ucPresence;
    uint8_t ucPeerNatType;
    uint8_t ucUsed;
    uint8_t ucReportPending;
    uint8_t ucSlotLost;
    uint8_t aucLocalTcpKnown[2]; /* by address type: 0 IPv4, 1 IPv6 */
    uint8_t aucLocalTcpMade[2];
    uint8_t ucP2PReportPending;
    uint8_t ucUpnpKnown;
    uint8_t ucUpnpMade;
    uint8_t ucProxyState;
    uint8_t ucProxyCount;
    uint8_t ucNetInfoRetries;
    uint8_t ucNetInfoWanted;
    uint8_t ucNetInfoStep;
    uint8_t ucNetInfoAnswered;
    uint8_t ucLocalUdpKnown;
    uint8_t ucNatKnown;
    uint8_t ucUsable;
    uint8_t ucUdpUsable;
    uint8_t ucUpnpFlag;
    uint8_t ucEntity;
    uint8_t ucRefresh;
    std::atomic<uint8_t> ucRelayMode; /* written by the command answers, read by senders */
    uint8_t ucOsType;
    uint8_t ucLanReportPending;
    uint8_t ucP2PLogPending;
    uint8_t ucOVFlag;
    uint8_t ucProxyPreAssigned;
    uint8_t ucApDirect;
    uint8_t ucWakePending;
    uint32_t uiPresenceTick;
    uint32_t uiSlotLossTick;
    uint32_t uiSdkVersion;
    uint32_t uiProxySeqId;
    stru_QUIL_ADDR struPreRelayAddr;
    stru_TRAS_ENC_INFO struPreRelayEnc;
    char acPreRelayConnToken[TRAS_PEER_DID_SIZE];
    stru_QUIL_ADDR astruLocalTcp[2];
    stru_QUIL_ADDR struUpnpAddr;
    stru_QUIL_ADDR struLocalUdpAddr;
    stru_QUIL_ADDR struNatAddr;
    /* Slot pointers change on the processing and receive threads and are read by senders on any thread. */
    std::atomic<stru_TRAS_SLOT *> pstruInUseSlot;
    std::atomic<stru_TRAS_SLOT *> pstruUdpSlot;
    std::atomic<stru_TRAS_SLOT *> pstruRelaySlot;
    void *pvNatProbe;
    stru_TRAS_ENC_INFO struPeerEnc;
    int64_t llProxyTime;
    int64_t llNetInfoTime;
    void *pvOldInUseSlot;
    stru_QUIL_LIST struOldStreams;
    QUIL_MUTEX hOldStreamLock;
    uint32_t uiDevType;
    char acCtei[TRAS_PEER_CTEI_SIZE];
    char acDid[TRAS_PEER_DID_SIZE];
    char acGid[TRAS_PEER_GID_SIZE + 1];
    char acDToken[TRAS_PEER_DTOKEN_SIZE];
    stru_QUIL_LIST_NODE struNode;
};

/* The slot module's own state of one P2P slot, kept in stru_TRAS_SLOT::pvPart (socket, chunks and lock are in the
 * record's head). */
struct stru_TRAS_P2P_SLOT {
    uint8_t ucProtocol;
    std::atomic<uint8_t> ucConn;
    std::atomic<uint8_t> ucReleased;
    std::atomic<uint8_t> ucReceived;
    std::atomic<uint8_t> ucState;
    uint8_t ucHeartbeatDue;
    std::atomic<uint8_t> ucEvent;
    uint8_t ucWriterBusy; /* under the slot lock */
    uint8_t ucFlusherBusy;
    uint8_t ucQueuedChunks;
    uint8_t ucMisses;
    std::atomic<uint8_t> ucInUse;
    uint8_t ucType;
    uint8_t ucEntity;
    std::atomic<uint8_t> ucSendSawClose;
    std::atomic<uint8_t> ucRecvSawClose;
    std::atomic<uint8_t> ucHasPeer;
    uint8_t ucGathering;
    uint8_t ucHoleDue;     /* UDP: send a hole request in this step */
    uint8_t ucUdpScore;    /* UDP: probe score while testing, resends while waiting */
    uint8_t ucPeerNatType; /* UDP: the peer's NAT type when the destination is its NAT address, else 0 */
    std::atomic<uint16_t> usHeartbeatS;
    uint32_t uiGathered;
    stru_TRAS_SOCK_BUF *pstruCursor; /* send cursor; head is the record's pstruSendBuf */
    stru_TRAS_SOCK_BUF *pstruTail;
    stru_QUIL_ADDR struPeerAddr; /* a UDP slot's moves only before it connects, under the slot lock */
    int64_t llStateTime;
    int64_t llInUseTime;
    char acConnToken[TRAS_PEER_DID_SIZE];
    char acPeerDid[TRAS_PEER_DID_SIZE];
    stru_TRAS_MSG_HEAD struLargeHead;
    uint8_t *pucLarge;
    stru_TRAS_ENC_INFO struEnc;
    std::atomic<stru_TRAS_PEER_NODE *> pstruOwner;
};

/* The slot's own state (NULL for a record that is not a P2P slot of this module). */
stru_TRAS_P2P_SLOT *TrasSlot_Part(stru_TRAS_SLOT *pstruSlot);

/* ---- peer nodes (tras_peer.cpp) ---- */

/* The used node with this DID, else a reused free node (the last in list order), else a new one; NULL for an empty
 * DID or without memory. Takes the peer list mutex. */
stru_TRAS_PEER_NODE *TrasPeer_FindOrCreatNode(uint8_t ucEntity, const char *pcDid);
/* First used node with this DID, or NULL. */
stru_TRAS_PEER_NODE *TrasPeer_DoFindNode(const char *pcDid);
/* Used node whose proxy SEQID matches, or NULL. */
stru_TRAS_PEER_NODE *TrasPeer_FindNodeBySeqId(uint32_t uiSeqId);
/* Used node whose local IPv4 TCP address has these address bytes (port ignored), or NULL. */
stru_TRAS_PEER_NODE *TrasPeer_FindNodeByAddr(const stru_QUIL_ADDR *pstruAddr);
/* Group data for one device (see the group code): makes the node and records presence, tokens and flags. */
void TrasPeer_UpdateNodeInf(const char *pcGid, const char *pcDid, const char *pcDToken, uint8_t ucPresence,
                            uint8_t ucOVFlag, uint8_t ucPushFlag);
/* Makes nodes for every device of every group the account side holds. */
void TrasPeer_DoLoadDeviceList(void);
/* Marks the first used node with this DID deleted (cleared by the next round). */
void TrasPeer_SetNodeNeedDelFlag(const char *pcDid);
/* The same, for callers that hold the group store's lock: queued without taking the peer list's lock, and applied
 * at the start of the next processing round. */
void TrasPeer_PostNodeNeedDelFlag(const char *pcDid);
/* Clears a node: slots told to close, every field back to 0, the node free. */
void TrasPeer_Clear(stru_TRAS_PEER_NODE *pstruNode);
/* Local TCP address of the node (type 1 address: the IPv6 one); 0, or -1 for a node not in use. */
int TrasPeer_SetLocalTCPPort(stru_TRAS_PEER_NODE *pstruNode, const stru_QUIL_ADDR *pstruAddr);
/* The peer's UPnP flag and mapped address; 0, or -1 for a node not in use. */
int TrasPeer_SetUPNPInfo(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucFlag, const stru_QUIL_ADDR *pstruAddr);
/* One processing round over every node at llNow seconds. */
void TrasPeer_ProcStatus(int64_t llNow);
/* Every used node whose in-use slot is local reports itself again to the LAN search callback. */
void TrasPeer_SetLanNotifyFlag(void);
/* After a network change: every used node forgets what it knew of the network, then reports. */
void TrasPeer_NetChange(void);
/* Frees every node (destruction). */
void TrasPeer_Destroy(void);
/* The device name of the reports: DID, else CTEI, else the local IPv4 TCP address text. */
const char *TrasPeer_Name(const stru_TRAS_PEER_NODE *pstruNode, char *pcBuf, size_t uiSize);
/* 1 when the DID is a device of one of the user's groups (the account side's group data), else 0. */
int TrasPeer_IsGroupDevice(const char *pcDid);
/* Peer seam operations. */
int TrasPeer_DoCheckNetType(stru_TRAS_PEER_NODE *pstruNode);
void TrasPeer_DoSetAllPresenceRefresh(void);
int TrasPeer_DoSetPresenceRefresh(stru_TRAS_PEER_NODE *pstruNode);
int TrasPeer_DoGetLastProxyTime(stru_TRAS_PEER_NODE *pstruNode, int64_t *pllTime);
/* A peer's relay mode from the device's answer to the relay-mode command (Tras_SetPeerRelayMode); 0, or -1. */
int TrasPeer_DoSetRelayMode(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucMode);
/* The peer's relay mode (Tras_GetPeerRelayMode); -1 for a node not in use. */
int TrasPeer_DoGetRelayMode(stru_TRAS_PEER_NODE *pstruNode);
/* The node's presence (TrasPeer_GetPresence), or -1 for a node not in use. */
int TrasPeer_DoGetPresence(stru_TRAS_PEER_NODE *pstruNode);

/* ---- sending and reports (tras_peer_send.cpp) ---- */

int TrasPeer_DoSendMsg(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucClass, uint8_t ucCmd, const char *pcBody,
                       uint32_t uiLen);
/* Unenciphered custom data: bytes queued, 0 busy, or -1. */
int TrasPeer_DoSendCustomData(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint32_t uiLen);
/* Stream packets already framed: the slot send's result, or -1. */
int TrasPeer_SendStreamData(stru_TRAS_PEER_NODE *pstruNode, const uint8_t *pucData, uint32_t uiLen);
/* Sends the P2P status report 3388 when it is pending, then the P2P result callback. */
void TrasPeer_SendP2PStatus(stru_TRAS_PEER_NODE *pstruNode);
/* The status report step of one node. */
void TrasPeer_ProcStatusCbFlag(stru_TRAS_PEER_NODE *pstruNode);
/* The stored application callbacks. */
PFUN_NQ_DeviceStatus TrasPeer_GetStatusCb(void);
/* The user word stored with the device-status callback (kept for the caller; never passed to the callback). */
int32_t TrasPeer_GetStatusUserWord(void);
PFUN_NQ_LanSearch TrasPeer_GetLanSearchCb(void);
/* This side's NAT and cone type for the reports (0 until NAT detection runs). */
uint8_t TrasPeer_LocalNatType(void);
uint8_t TrasPeer_LocalConeType(void);

/* ---- P2P slots (tras_slot_p2p.cpp) ---- */

/* A TCP slot over iSock to the peer address (two chunks, in the P2P slot list, state 0); NULL when it can't be made
 * (the socket stays the caller's then). */
stru_TRAS_SLOT *TrasP2PSlot_NewTcp(int iSock, const stru_QUIL_ADDR *pstruAddr);
/* One step of the TCP state machine; 0, or -1 for a released or missing slot. */
int TrasP2PSlot_ProcTcpState(stru_TRAS_SLOT *pstruSlot, int64_t llNow);
/* Releases a slot in state 34; 0, or -1 when it is released already. */
int TrasP2PSlot_Close(stru_TRAS_SLOT *pstruSlot);
/* Appends a framed message to a TCP slot's queue: uiLen queued, 0 refused (queue full), -1 not a connected TCP
 * slot. A front write goes before everything not yet sent. */
int TrasP2PSlot_QueueSend(stru_TRAS_SLOT *pstruSlot, const uint8_t *pucData, uint32_t uiLen, int iFront);
/* Sends at once on the socket: bytes sent (the rest queued at the front), 0 would block, -1 error or unusable. */
int TrasP2PSlot_SendDirect(stru_TRAS_SLOT *pstruSlot, const uint8_t *pucData, uint32_t uiLen);
/* Send thread: writes the cursor chunk of one TCP slot; bytes sent, 0 nothing, -1 error. *piMore 1 when more waits. */
int TrasP2PSlot_Flush(stru_TRAS_SLOT *pstruSlot, int *piMore);
/* Steps every P2P slot's machine and releases closed ones both threads have passed (processing thread). */
void TrasBase_ProcP2PSlots(int64_t llNow);
/* Send step of every P2P slot: how many sent something. */
uint32_t TrasBase_SendP2PSlots(void);
/* Tells every slot to close and detaches it from its node. */
void TrasP2PSlot_CloseAll(void);
/* Tells every slot owned by the node to close. */
void TrasP2PSlot_CloseNodeSlots(stru_TRAS_PEER_NODE *pstruNode);
/* Releases every slot record (destruction). */
void TrasP2PSlot_Destroy(void);
/* Select registration of the receive thread. */
void TrasP2PSlot_RegisterSocks(stru_TRAS_SELECT *pstruSel, void *pvOwner);
/* Reads a TCP slot's socket into its receive chunk and runs the frame reader over it (receive thread). */
void TrasP2PSlot_TcpRecv(stru_TRAS_SLOT *pstruSlot);
/* The empty heartbeat or heartbeat-answer frame. */
int TrasP2PSlot_SendHeartbeat(stru_TRAS_SLOT *pstruSlot, uint8_t ucClass);
/* A UDP slot over iSock (no chunks, unconnected, in the P2P slot list, state 0); NULL when it can't be made (the
 * socket stays the caller's then). */
stru_TRAS_SLOT *TrasP2PSlot_NewUdp(int iSock);
/* State 8 of either protocol: heartbeats, misses, the release of a slot no longer in use. */
void TrasP2PSlot_AliveStep(stru_TRAS_SLOT *pstruSlot, stru_TRAS_P2P_SLOT *p, int64_t llNow);
/* 1 when the node is in use and holds the slot's peer DID. */
int TrasP2PSlot_OwnerHasSlotDid(const stru_TRAS_P2P_SLOT *p, const stru_TRAS_PEER_NODE *pstruNode);
/* Leaves an event for the state machine unless a close was asked for already. */
void TrasSlot_SetEvent(stru_TRAS_P2P_SLOT *p, uint8_t ucEvent);

/* ---- UDP slots (tras_slot_udp.cpp) ---- */

/* The node's UDP slot from its NAT probe's socket (the probe gives it up); NULL without a probe socket or memory.
 * The caller holds the peer list mutex. */
stru_TRAS_SLOT *TrasPeer_ProcSlotCreateUDP(stru_TRAS_PEER_NODE *pstruNode);
/* Points a UDP slot at the peer's NAT address (the in-use slot is not local) or its local UDP address (it is);
 * 0, or -1 without an in-use slot. The caller holds the peer list mutex. */
int TrasPeer_SetUdpDstAddr(stru_TRAS_PEER_NODE *pstruNode, stru_TRAS_SLOT *pstruSlot);
/* One step of the UDP state machine; 0, or -1 for a released or missing slot. */
int TrasP2PSlot_ProcUdpState(stru_TRAS_SLOT *pstruSlot, int64_t llNow);
/* The hole request 2022 to the peer address (and, toward a symmetric NAT, to the ports around it); the hole-test
 * answer 2023; the confirm 2024. Datagrams sent to the peer address, or -1. */
int Tras_UdpSlotSendHoleReq(stru_TRAS_SLOT *pstruSlot);
int Tras_UdpSlotSendHoleRsp(stru_TRAS_SLOT *pstruSlot);
int Tras_BuildSlotConfirm(stru_TRAS_SLOT *pstruSlot);
/* Frames a printed body (freed here; NULL: an empty body) under the slot's cipher, class 0x20, and sends it to the
 * peer address followed by uiZeros zero bytes: bytes sent, or -1 (nothing sent when the padded body exceeds 256). */
int TrasUdpSlot_SendJson(stru_TRAS_SLOT *pstruSlot, uint8_t ucCmd, char *pcText, uint32_t uiZeros);
/* The ports a hole request toward a symmetric NAT also goes to, around the peer's port (empty below port 50). */
uint32_t TrasUdpSlot_SprayPorts(uint16_t usPort, uint16_t *pusOut, uint32_t uiMax);
/* A datagram's sender becomes the peer address while the slot is not connected yet. */
void TrasUdpSlot_MovePeerAddr(stru_TRAS_SLOT *pstruSlot, const stru_QUIL_ADDR *pstruFrom);
/* Reads up to 11 datagrams from a UDP slot's socket and hands each to the datagram reader (receive thread). */
void TrasP2PSlot_UdpRecv(stru_TRAS_SLOT *pstruSlot);

/* ---- slot messages (tras_slot_msg.cpp) ---- */

/* TCP frame reader over uiLen bytes: bytes consumed (>0), 0 empty input, -1 more bytes needed, -2 no frame here. */
int Tras_TcpSlotParseData(stru_TRAS_SLOT *pstruSlot, uint8_t *pucData, uint32_t uiLen);
/* UDP datagram reader: the datagram in a pool-B buffer and its sender. 1 when the buffer may be reused, 0 when the
 * stream reader took it. */
int Tras_UdpSlotParseData(stru_TRAS_SLOT *pstruSlot, stru_TRAS_PKT_NODE *pstruPkt, const stru_QUIL_ADDR *pstruFrom);
/* Dispatches one TCP frame by class (the body is the caller's and may be deciphered in place); 0, or -1. */
int TrasSlot_ProcMsg(stru_TRAS_SLOT *pstruSlot, const stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen);
int TrasSlot_ParseLocalTCPReq(stru_TRAS_SLOT *pstruSlot, const ST_KESTA_JSON *pstruMsg);
int TrasSlot_ParseLocalTCPRsp(stru_TRAS_SLOT *pstruSlot, const ST_KESTA_JSON *pstruMsg);
int TrasSlot_ParseHoleTestReq(stru_TRAS_SLOT *pstruSlot, const ST_KESTA_JSON *pstruMsg);
int TrasSlot_ParseHoleTestRsp(stru_TRAS_SLOT *pstruSlot, const ST_KESTA_JSON *pstruMsg);
int Tras_ParseP2PSlot_ProxyMatchRsp(stru_TRAS_SLOT *pstruSlot, const ST_KESTA_JSON *pstruMsg);
/* Printed JSON (free with Kesta_Json_DePrint) or NULL. */
char *TrasSlot_BuildHoleTestReq(stru_TRAS_SLOT *pstruSlot);
char *Tras_BuildSlotHoleTestRsp(stru_TRAS_SLOT *pstruSlot, int iCode);
/* Queue-write results, -1 when the message can't be built. */
int TrasP2PSlot_SendMatchReq(stru_TRAS_SLOT *pstruSlot);
int TrasP2PSlot_TCPSendLocalTCPReq(stru_TRAS_SLOT *pstruSlot);
int TrasP2PSlot_SendHoleTestReq(stru_TRAS_SLOT *pstruSlot);
int TrasP2PSlot_TCPSendLocalTCPRsp(stru_TRAS_SLOT *pstruSlot, int iCode);
/* The SDK's user token into pcOut (empty when nobody is signed in). */
void TrasPeer_UserToken(char *pcOut, size_t uiSize);

/* ---- net info from a peer (tras_peer_netinfo.cpp) ---- */

/* The peer's answer 201F and its own request 201E: its addresses become the node's; 0, or -1 without "BODY". */
int TrasPeer_ParseGetNetInfoRsp(stru_TRAS_PEER_NODE *pstruNode, const ST_KESTA_JSON *pstruMsg);
int TrasPeer_ParseGetNetInfoReq(stru_TRAS_PEER_NODE *pstruNode, const ST_KESTA_JSON *pstruMsg);
/* Net-info step of the processing round (peer list mutex held). */
void TrasPeer_ProcGetNetInfo(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow);
/* Sends 201E with this side's addresses (the NAT ones when the probe's check state is 2); 0, or -1. */
int TrasPeer_GetNetInfo(stru_TRAS_PEER_NODE *pstruNode, uint8_t ucCheckState, uint16_t usLocalUdpPort,
                        uint16_t usNatPort);
/* Frees a node's NAT probe with its socket. */
void TrasPeer_FreeNatProbe(stru_TRAS_PEER_NODE *pstruNode);
/* Select registration of the peers' NAT probes (processing thread). */
void TrasPeer_RegisterProbeSocks(stru_TRAS_SELECT *pstruSel, void *pvOwner);
/* The stored local NAT type callback. */
PFUN_NQ_LocalNatType TrasPeer_GetLocalNatCb(void);

/* ---- relays (tras_relay.cpp) ---- */

/* Relay step of the processing round for one node at llNow seconds. */
void TrasPeer_ProcGetProxStatus(stru_TRAS_PEER_NODE *pstruNode, int64_t llNow);
/* Sends the relay request 2012 (its answer is registered by SEQID); 0, or -1. */
int TrasPeer_GetProxySvr(stru_TRAS_PEER_NODE *pstruNode);
/* Answer 2013 (owns and frees the message); 0, or -1. */
int TrasPeer_ParseGetProxySvrRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Platform notices 2014 and 2032 (own and free the message). */
int TrasPeer_DoParseGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int TrasPeer_DoParsePreGetProxyNtf(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* ---- the module (tras_peer_module.cpp) ---- */

/* Installs the peer slots, the steps and the slot select part (idempotent); Uninstall takes them away. */
void TrasPeer_Install(void);
void TrasPeer_Uninstall(void);
/* The peer part's life steps (init installs, destroy uninstalls), run by the transport's own entry. */
const struct stru_NQ_MODULE *TrasPeer_ModuleDescriptor(void);
}

#endif /* TRAS_PEER_H */
