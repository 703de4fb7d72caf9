/*
 * Transport base: the process-wide transport context, its pools, the three transport threads, the socket
 * registration of the two selects, the module hooks and the channel-data handlers.
 *
 * Lock order: peer list, P2P slot list, legacy slot list, a slot's lock, a pool. The server link's send mutex may be
 * taken under the peer list, never the other way round; the send-chunk pool mutex nests inside the send mutex. The
 * peer list and the stream-channel list are recursive mutexes: their walkers call back into code that takes them
 * again.
 */
#ifndef TRAS_BASE_H
#define TRAS_BASE_H

#include <stdint.h>

#include "kesta.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TRAS_LOG_MODULE "TRAS_TASK"
#define TRAS_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, TRAS_LOG_MODULE, (level), __VA_ARGS__)

/* Destination name of the platform in Tras_SendMsgByName and source name of platform messages in the hooks. */
#define TRAS_LINK_SERVER_NAME "link_server"

#define TRAS_SOCK_BUF_SIZE 4096
#define TRAS_PKT_DATA_SIZE 1500
#define TRAS_POOL_NODE_DATA_SIZE 64

/* Refill sizes of the pools (an empty pool is refilled before a take). */
#define TRAS_SOCK_BUF_REFILL 10
#define TRAS_PKT_A_REFILL 10
#define TRAS_PKT_B_INITIAL 4
#define TRAS_PKT_B_REFILL 10
#define TRAS_POOL_NODE_REFILL 5
#define TRAS_SLOT_REFILL 5

/* Network types stored from NQ_SetNetStatus: 0 no network, 4 local network only, any other value full operation. */
#define TRAS_NET_NONE 0
#define TRAS_NET_LOCAL_ONLY 4

/* ---- pooled records ---- */

/* Send and receive chunk: the unread data is aucData[usOffset, usOffset + usLen); the free space at the end is
 * TRAS_SOCK_BUF_SIZE - usOffset - usLen. Chunks chain through pstruNext. */
typedef struct stru_TRAS_SOCK_BUF {
    uint16_t usOffset;
    uint16_t usLen;
    uint8_t aucData[TRAS_SOCK_BUF_SIZE];
    struct stru_TRAS_SOCK_BUF *pstruNext;
} stru_TRAS_SOCK_BUF;

/* Packet node: stream-channel packets (pool A) and UDP receive buffers (pool B). */
typedef struct stru_TRAS_PKT_NODE {
    uint16_t usOffset;
    uint16_t usLen;
    uint8_t aucData[TRAS_PKT_DATA_SIZE];
    struct stru_TRAS_PKT_NODE *pstruNext;
} stru_TRAS_PKT_NODE;

/* Small bookkeeping node of the stream channels (pools A and B); a taken node has ucInUse 1. The stream channels
 * lay their own record over aucData. */
typedef struct stru_TRAS_POOL_NODE {
    uint8_t ucInUse;
    uint8_t aucData[TRAS_POOL_NODE_DATA_SIZE];
    stru_QUIL_LIST_NODE struNode;
} stru_TRAS_POOL_NODE;

/* P2P or relay slot record; the slot module owns every field after the common head. */
typedef struct stru_TRAS_SLOT {
    stru_QUIL_LIST_NODE struNode;
    QUIL_MUTEX hMutex;
    int iSock;
    stru_TRAS_SOCK_BUF *pstruRecvBuf;
    stru_TRAS_SOCK_BUF *pstruSendBuf;
    void *pvPart; /* the slot module's own state */
} stru_TRAS_SLOT;

/* Legacy slot record; a popped record has no handler, no buffers, socket -1 and flags 0. */
typedef struct stru_TRAS_OLD_SLOT {
    stru_QUIL_LIST_NODE struNode;
    QUIL_MUTEX hMutex;
    int iSock;
    uint32_t uiFlags;
    int (*pfunRecv)(struct stru_TRAS_OLD_SLOT *pstruSlot);
    stru_TRAS_SOCK_BUF *pstruRecvBuf;
    stru_TRAS_SOCK_BUF *pstruSendBuf;
    void *pvPart; /* the legacy slot module's own state */
} stru_TRAS_OLD_SLOT;

/* ---- hooks and handlers ---- */

/* Platform message hook: (source name, class byte, command byte, SEQID, parsed message). The hook owns the message
 * from the call on. The source is "link_server" or, for messages that came over a peer slot, the device id: a hook
 * checks the source before it acts on notices that only the platform may send. */
typedef int (*PFUN_TRAS_MSG_HOOK)(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                                  ST_KESTA_JSON *pstruMsg);
/* Stream status hook: (device id, session or channel id, event, code). */
typedef int (*PFUN_TRAS_PLAY_STATUS)(const char *pcDid, uint32_t uiSessionId, int iEvent, int iCode);
/* File status hook: (session or channel id, data valid during the call or NULL, size, code). */
typedef int (*PFUN_TRAS_FILE_STATUS)(uint32_t uiSessionId, const uint8_t *pucData, uint32_t uiLen, int iCode);
/* Picture-group hook: (session or stream id, name of the last picture). */
typedef void (*PFUN_TRAS_JPGS_STATUS)(uint32_t uiSessionId, const char *pcFileName);
/* List answer hook (AI information, peer file lists): (request id, list); -1 when nobody waits for it, and the list
 * stays the caller's; 0 when the records were moved out of it. */
typedef int (*PFUN_TRAS_LIST_RSP)(uint32_t uiReqId, stru_QUIL_LIST *pstruList);

/* Channel-data handler: (channel type, device id of the slot's owner, body after the 8-byte legacy header, length). */
typedef int (*PFUN_TRAS_CHANNEL_DATA)(uint8_t ucType, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen);

typedef struct stru_TRAS_CHANNEL_CB {
    uint8_t ucType;
    PFUN_TRAS_CHANNEL_DATA pfunCb;
    stru_QUIL_LIST_NODE struNode;
} stru_TRAS_CHANNEL_CB;

/* ---- socket registration of the two selects ---- */

/* What a part wants of one socket on one pass: a connecting socket is watched for writing and its connect result
 * (read from SO_ERROR) is handed to pfunConnected with 0 (connected) or -1 (failed); a connected socket is watched
 * for reading and pfunReadable is called when data or an error is waiting. */
typedef void (*PFUN_TRAS_SOCK_CONNECTED)(void *pvOwner, int iSock, int iResult);
typedef void (*PFUN_TRAS_SOCK_READABLE)(void *pvOwner, int iSock);

typedef struct stru_TRAS_SELECT stru_TRAS_SELECT; /* one pass's registrations; opaque */

/* A select part registers its sockets once per pass, from inside the select thread. */
typedef void (*PFUN_TRAS_SOCK_REGISTER)(stru_TRAS_SELECT *pstruSel, void *pvOwner);

#define TRAS_SELECT_BASE 0 /* TrasBaseProcThread: link, LAN, NAT, UPnP probes, legacy LAN, firmware update */
#define TRAS_SELECT_SLOT 1 /* TunnelRecvThread: P2P and legacy slots */

/* Adds one socket to this pass: ucConnecting 1 watches for the connect's end, 0 for readable data. 0, or -1 for a
 * socket below 0 or a missing handler. The select runs the handlers in the order of registration. */
int TrasSelect_AddSock(stru_TRAS_SELECT *pstruSel, int iSock, uint8_t ucConnecting,
                       PFUN_TRAS_SOCK_CONNECTED pfunConnected, PFUN_TRAS_SOCK_READABLE pfunReadable, void *pvOwner);
/* Adds a select part (register function and its owner) to the base or slot select; 0, or -1 for bad arguments or
 * when memory runs out. Parts are asked in the order they were added. */
int TrasBase_AddSelectPart(int iWhich, PFUN_TRAS_SOCK_REGISTER pfunRegister, void *pvOwner);
/* Removes a select part added with the same function and owner; 0, or -1 when none. */
int TrasBase_RemoveSelectPart(int iWhich, PFUN_TRAS_SOCK_REGISTER pfunRegister, void *pvOwner);

/* ---- steps of the transport parts ---- */

/* The thread loops and the destruction call the parts present through this table; each part fills its entries when
 * it initialises (TrasBase_FillSteps), a NULL entry is a part that is not present and is skipped. The table outlives
 * the context, so a new life after NQ_Destroy keeps the parts. */

typedef struct stru_TRAS_STEPS {
    /* network change, run in this order on TrasBaseProcThread */
    void (*pfunLocalLanNetChange)(void); /* LAN search record: close sockets, clear hosts, port 15668, search again */
    void (*pfunNatNetChange)(void);      /* NAT record: close probe socket, reset state */
    void (*pfunLinkNetChange)(void);     /* server link: reset, lookup back-off 0 */
    void (*pfunOldLanNetChange)(void);   /* legacy LAN record: reset flags (made when missing) */
    void (*pfunPeerNetChange)(void);     /* every peer in use forgets its addresses, then reports presence */
    /* processing pass (llNow in seconds) */
    int (*pfunLinkIsSuspended)(void); /* nonzero: no link step runs */
    void (*pfunLinkProcessStatus)(int64_t llNow);
    void (*pfunLinkSendBuffer)(void);
    void (*pfunNatGetLocalIP)(int64_t llNow);
    void (*pfunOldLanProc)(int64_t llNow);
    void (*pfunLocalLanSearchDevice)(int64_t llNow);
    void (*pfunPeerProcStatus)(int64_t llNow);
    void (*pfunP2PSlotProc)(int64_t llNow); /* state step of every P2P slot; closes ended close-pending ones */
    void (*pfunOldSlotProc)(int64_t llNow); /* the same for legacy slots */
    void (*pfunUpdateProc)(int64_t llNow);  /* firmware update tasks */
    /* send pass */
    uint32_t (*pfunP2PSlotSend)(void);             /* send step of every P2P slot: how many sent something */
    int (*pfunStreamChannelSend)(void);            /* status and packet send of the stream channels: >0 sent */
    void (*pfunOldSlotSend)(uint32_t *puiCounter); /* per legacy slot: sent -> counter 0, nothing -> counter + 1 */
    /* destruction, in this order, before the context is freed: each part frees its records (slot records go back
     * with TrasBase_PushP2PSlot / TrasBase_PushOldSlot) */
    void (*pfunPeerDestroy)(void);
    void (*pfunP2PSlotDestroy)(void);
    void (*pfunStreamChannelDestroy)(void);
    void (*pfunOldSlotDestroy)(void);
    void (*pfunLocalLanDestroy)(void);
    void (*pfunNatDestroy)(void);
    void (*pfunLinkDestroy)(void);
} stru_TRAS_STEPS;

/* Copies the entries that are not NULL into the table (NULL argument: empties it). */
void TrasBase_FillSteps(const stru_TRAS_STEPS *pstruSteps);
/* Empties the whole table (tests). */
void TrasBase_ClearSteps(void);

/* ---- the context ---- */

typedef struct stru_TRAS_PEER_NODE stru_TRAS_PEER_NODE; /* peer nodes; defined by the peer module */
typedef struct stru_TRAS_LINK stru_TRAS_LINK;           /* server link record; defined by the link module */

typedef struct stru_TRAS_BASE {
    /* The single-byte flags are written by one thread and read by another: use TRAS_FLAG_GET / TRAS_FLAG_SET. */
    uint8_t ucInitFlag;
    uint8_t ucRunning; /* tested once per pass by every loop */
    uint8_t ucNetType;
    uint8_t ucNetChange;
    uint8_t ucRole;
    uint8_t ucLanSearch;
    int64_t llLanSearchStart;

    QUIL_MUTEX hSockBufMutex;
    QUIL_MUTEX hSecondMutex;
    QUIL_MUTEX hP2PSlotPoolMutex;
    QUIL_MUTEX hNodePoolAMutex;
    stru_QUIL_LIST struFreeP2PSlots;
    stru_TRAS_SOCK_BUF *pstruSockBufPool;
    uint32_t uiSockBufCnt; /* chunks allocated so far */
    stru_TRAS_PKT_NODE *pstruPktPoolA;
    stru_QUIL_LIST struNodePoolA;

    QUIL_MUTEX hPktPoolBMutex;
    QUIL_MUTEX hNodePoolBMutex;
    stru_TRAS_PKT_NODE *pstruPktPoolB;
    stru_QUIL_LIST struNodePoolB;

    stru_TRAS_LINK *pstruLink; /* the link module's record */
    void *pvNatRecord;         /* the NAT module's record */
    void *pvLocalLanRecord;    /* the LAN search module's record */

    QUIL_MUTEX hPeerListMutex; /* recursive */
    QUIL_MUTEX hP2PSlotListMutex;
    QUIL_MUTEX hChannelListMutex; /* recursive */
    stru_QUIL_LIST struPeerList;
    stru_QUIL_LIST struP2PSlots;
    stru_QUIL_LIST struStreamChannels;

    void *pvOldQrSearch; /* old-protocol QR search state of the legacy LAN module */

    stru_QUIL_LIST struOldSlots;
    stru_QUIL_LIST struFreeOldSlots;
    QUIL_MUTEX hOldSlotListMutex;
    QUIL_MUTEX hOldSlotPoolMutex;

    stru_QUIL_LIST struChannelCbs; /* stru_TRAS_CHANNEL_CB, under hChannelCbMutex */
    QUIL_MUTEX hChannelCbMutex;

    QUIL_THREAD hProcThread;
    QUIL_THREAD hSendThread;
    QUIL_THREAD hTunnelThread;

    /* module hooks, set by the modules' start steps; NULL = not set, the dispatcher frees what nobody takes */
    PFUN_TRAS_FILE_STATUS pfunFileStatusHook;
    PFUN_TRAS_PLAY_STATUS pfunPlayStatusHook;
    PFUN_TRAS_JPGS_STATUS pfunJpgsStatusHook;
    PFUN_TRAS_MSG_HOOK pfunCmdHook;
    PFUN_TRAS_MSG_HOOK pfunCfgHook;
    PFUN_TRAS_MSG_HOOK pfunEventDataHook;
    PFUN_TRAS_MSG_HOOK pfunEventChangeHook;
    PFUN_TRAS_MSG_HOOK pfunEventDayHook;
    PFUN_TRAS_MSG_HOOK pfunCloudSliceHook;
    PFUN_TRAS_MSG_HOOK pfunMediaServerHook;
    PFUN_TRAS_LIST_RSP pfunAiInfoRspHook;
    PFUN_TRAS_LIST_RSP pfunPeerFileListHook;

    uint16_t usStreamId; /* shared by stream channels and legacy streams */
} stru_TRAS_BASE;

#define TRAS_FLAG_GET(field) __atomic_load_n(&(field), __ATOMIC_ACQUIRE)
#define TRAS_FLAG_SET(field, value) __atomic_store_n(&(field), (uint8_t)(value), __ATOMIC_RELEASE)

/* The context, made on first call (mutexes, 10 send chunks, 10 + 4 packet nodes, empty lists, network type 0);
 * NULL only when memory runs out. Owned by the transport until Tras_Destroy. */
stru_TRAS_BASE *TrasBase_GetBase(void);
/* The context when it exists, else NULL; never makes it. */
stru_TRAS_BASE *TrasBase_PeekBase(void);

/* Once per life (the init flag): the context and the answer registry (Tras_RspInit); 0, -1 when either can't be
 * made. A second call logs "Have Init. ReInit." and changes nothing. */
int Tras_Init(void);
/* Starts TrasBaseProcThread, TrasBaseSendThread and TunnelRecvThread; 0, or -1 when one can't be made (the ones
 * already made are deleted again and the running flag stays clear). */
int Tras_Start(void);
/* Clears the running flag and deletes the three threads (send, tunnel, processing); -1 when the context can't be
 * made, else 0. */
int TrasBase_StopThread(void);
/* Stops the threads when they run and frees the registry (Tras_RspDestroy) and the context with every list, pool and
 * mutex. */
void Tras_Destroy(void);

/* ---- pools ---- */

/* A chunk with offset and length 0 (its data bytes zeroed when it was returned), or NULL when the pool can't grow. */
stru_TRAS_SOCK_BUF *TrasBase_PopSockBuf(void);
/* Returns a chain of chunks (NULL is ignored); each is zeroed and pushed at the head of the pool. */
void TrasBase_PushSockBuf(stru_TRAS_SOCK_BUF *pstruChain);
/* Packet pool A (stream-channel packets) and B (UDP receive): a node with offset and length 0, or NULL. */
stru_TRAS_PKT_NODE *TrasBase_PopPktA(void);
void TrasBase_PushPktA(stru_TRAS_PKT_NODE *pstruChain);
stru_TRAS_PKT_NODE *TrasBase_PopPktB(void);
void TrasBase_PushPktB(stru_TRAS_PKT_NODE *pstruChain);
/* Node pools A and B: a node with ucInUse 1, or NULL; push clears it. */
stru_TRAS_POOL_NODE *TrasBase_PopNodeA(void);
void TrasBase_PushNodeA(stru_TRAS_POOL_NODE *pstruNode);
stru_TRAS_POOL_NODE *TrasBase_PopNodeB(void);
void TrasBase_PushNodeB(stru_TRAS_POOL_NODE *pstruNode);
/* Slot records, each with its own mutex: a recycled or new record (head reset, socket -1), or NULL. Returned records
 * keep their mutex and go back to the free list. */
stru_TRAS_SLOT *TrasBase_PopP2PSlot(void);
void TrasBase_PushP2PSlot(stru_TRAS_SLOT *pstruSlot);
stru_TRAS_OLD_SLOT *TrasBase_PopOldSlot(void);
void TrasBase_PushOldSlot(stru_TRAS_OLD_SLOT *pstruSlot);

/* Free records in each pool now (tests). */
typedef struct stru_TRAS_POOL_SIZES {
    uint32_t uiSockBufs;
    uint32_t uiPktA;
    uint32_t uiPktB;
    uint32_t uiNodeA;
    uint32_t uiNodeB;
    uint32_t uiP2PSlots;
    uint32_t uiOldSlots;
} stru_TRAS_POOL_SIZES;
/* 0 with the counts, or -1 without a context. */
int TrasBase_GetPoolSizes(stru_TRAS_POOL_SIZES *pstruOut);

/* ---- common operations ---- */

/* Replaces the handler of an existing entry of that type, or appends one; NULL clears the handler. 0, or -1 when the
 * context or an entry can't be made. */
int Tras_SetChannelDataCb(uint8_t ucType, PFUN_TRAS_CHANNEL_DATA pfunCb);
/* The handler of that channel type, or NULL. */
PFUN_TRAS_CHANNEL_DATA Tras_GetChannelDataCb(uint8_t ucType);
/* Sends the legacy channel header and the parts (at most 7) through the device's legacy slot: the slot send's result
 * (bytes queued), or -1 for bad arguments, an unknown device ("peerid %s can not find "), no legacy slot, or a total
 * above 65535. */
int Tras_SendChannelData(uint8_t ucType, const char *pcDid, const void *const *ppvParts, const uint32_t *puiLens,
                         uint32_t uiCount);
/* Sends one framed message to "link_server" or to a device id: above 0 (bytes queued) only when the message was
 * queued; -1 for bad arguments, an unknown device, a link that is not authorised, or a peer that did not queue it.
 * No retry: a caller that needs delivery retries. */
int Tras_SendMsgByName(const char *pcName, uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
/* How the device is reached: -1 no peer node or no slot, else the peer module's answer (0 relay, 1 local or P2P, 2 its
 * own access point). */
int Tras_CheckLocalNetType(const char *pcDid);
/* Records the network type (low byte) and sets the network-change flag; -1 only when the context can't be made. */
int Tras_SetNetType(uint32_t uiType);

/* ---- one pass of each loop (the threads run these; tests call them directly) ---- */

/* One TrasBaseProcThread pass at llNow seconds. */
void TrasBase_ProcPass(stru_TRAS_BASE *pstruBase, int64_t llNow);
/* One TrasBaseSendThread pass; *puiCounter is the pass counter (sleeps 10 ms when it reaches 20). */
void TrasBase_SendPass(stru_TRAS_BASE *pstruBase, uint32_t *puiCounter);
/* One TunnelRecvThread pass. */
void TrasBase_TunnelPass(stru_TRAS_BASE *pstruBase);

/* The waits of the loops go through this table so tests can record them instead of waiting; NULL entries use Quil. */
typedef struct stru_TRAS_WAITS {
    void (*pfunSleep)(uint32_t uiMs);
    /* select over the pass's sockets: >0 ready, 0 time-out, <0 error */
    int (*pfunSelect)(stru_TRAS_SELECT *pstruSel, uint32_t uiMs);
} stru_TRAS_WAITS;
void TrasBase_SetWaits(const stru_TRAS_WAITS *pstruWaits); /* NULL = back to Quil */

/* Number of sockets registered in this pass, and whether one is in it (tests of recording selects). */
uint32_t TrasSelect_Count(const stru_TRAS_SELECT *pstruSel);
/* 1 when iSock is registered in this pass for connecting (ucConnecting 1) or reading (0), else 0. */
int TrasSelect_Has(const stru_TRAS_SELECT *pstruSel, int iSock, uint8_t ucConnecting);

/* ---- used by the context's own life (tras_base.cpp) ---- */

/* Sets the running flag and makes the three threads; 0, or -1 (threads made are deleted, the flag is clear). */
int TrasLoops_StartThreads(stru_TRAS_BASE *pstruBase);
/* Clears the running flag and deletes the threads (send, tunnel, processing), when they run. */
void TrasLoops_StopThreads(stru_TRAS_BASE *pstruBase);
/* Runs the parts' destroy steps in their order. */
void TrasLoops_RunDestroySteps(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_BASE_H */
