/*
 * Server link: the one TCP connection to the platform's link server. Its record, the state machine (address lookup,
 * connect, token authentication, heartbeat, error and reconnect), the send path and the receive path.
 *
 * Threads: the status, send and receive steps run on TrasBaseProcThread only, and only they change the status, the
 * socket, the chunks and the cipher records. The queueing calls run on any thread under the send mutex, which also
 * guards the cipher records while they change. The lookup callbacks run on HttpClientThread: they write the lookup
 * buffer, the lookup state and a pending copy of the answer's cipher values, which the next status step applies.
 * Application threads write the token (under the token mutex) and single-byte flags.
 */
#ifndef TRAS_LINK_H
#define TRAS_LINK_H

#include <stdint.h>

#include <atomic>

#include "account/account_seam.h"
#include "quil.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"

extern "C" {

/* Link status values (see link_seam.h for the ones the rest of the SDK tests). */
#define TRAS_LINK_ST_WAIT_ADDR 1
#define TRAS_LINK_ST_CONNECT 2
#define TRAS_LINK_ST_CONNECTING 3
#define TRAS_LINK_ST_CONNECTED 4
#define TRAS_LINK_ST_CLOSE 255

/* Lookup states. */
#define TRAS_LOOKUP_NONE 0
#define TRAS_LOOKUP_NEEDED 1
#define TRAS_LOOKUP_SENT 2
#define TRAS_LOOKUP_ANSWERED 3
#define TRAS_LOOKUP_FAILED 4

/* Connect flag values. */
#define TRAS_CONN_NONE 0
#define TRAS_CONN_PENDING 1
#define TRAS_CONN_DONE 2
#define TRAS_CONN_FAILED 3

/* Authentication states. */
#define TRAS_AUTH_NONE 0
#define TRAS_AUTH_SENT 1
#define TRAS_AUTH_DONE 2

#define TRAS_LINK_TOKEN_LEN 32
#define TRAS_LINK_HEARTBEAT_DEFAULT_S 5
#define TRAS_LINK_HEARTBEAT_FALLBACK_S 15
/* The lookup answer buffer grows up to this size; a longer answer fails the lookup at once. */
#define TRAS_LINK_LOOKUP_BUF_MAX 16384
#define TRAS_SDK_VERSION_TEXT "51642368"

typedef struct stru_TRAS_LINK {
    std::atomic<uint8_t> ucStatus;
    std::atomic<uint8_t> ucLookupState;
    std::atomic<uint8_t> ucConnFlag;
    std::atomic<uint8_t> ucBackOff; /* a lookup is sent at most every 5 * n seconds */
    std::atomic<uint8_t> ucHeartbeatInterval;
    std::atomic<uint8_t> ucConnAttempts;
    std::atomic<uint8_t> ucUnanswered;
    uint8_t ucLargeFrame;
    std::atomic<uint8_t> ucTokenFlag;
    std::atomic<uint8_t> ucAuthState;
    std::atomic<uint8_t> ucResetRequest;
    std::atomic<uint8_t> ucLoadPeerRequest;
    uint8_t ucReportDown;
    std::atomic<uint8_t> ucSuspended;
    uint8_t ucAuthAttempts;
    /* A frame being gathered past one chunk: up to 8 + 65535 bytes, more than 16 bits can count. */
    uint32_t uiLargeExpected;
    uint32_t uiLargeReceived;
    /* lookup answer, HttpClientThread only; it and its overflow mark belong to the request of uiLookupBufSeq */
    char *pcLookupBuf;
    uint16_t usLookupCap;
    uint16_t usLookupLen;
    uint8_t ucLookupOverflow;
    uint32_t uiLookupBufSeq;
    std::atomic<uint32_t> uiLookupHandle;
    /* The lookup and the authentication may be pending at once (a lookup after three failed connects runs while the
     * link connects), so each keeps its own SEQID. */
    std::atomic<uint32_t> uiLookupSeqId;
    std::atomic<uint32_t> uiAuthSeqId;
    char acUserToken[TRAS_LINK_TOKEN_LEN + 1]; /* under hTokenMutex */
    int64_t llLastStep;
    int64_t llLastHeartbeat;
    std::atomic<int64_t> llErrorTime;
    stru_TRAS_ENC_INFO struClientEnc;
    stru_TRAS_ENC_INFO struUnAuthEnc;
    stru_TRAS_ENC_INFO struSessionEnc;
    QUIL_MUTEX hSendMutex;
    QUIL_MUTEX hTokenMutex;
    QUIL_MUTEX hLookupMutex; /* guards struLookupEnc */
    int iSock;
    stru_TRAS_SOCK_BUF *pstruSendBuf;
    stru_TRAS_SOCK_BUF *pstruRecvBuf;
    uint8_t *pucLargeBuf;
    /* the cipher values of a lookup answer, waiting for the next status step */
    stru_CFG_LINK_ENC struLookupEnc;
    std::atomic<uint8_t> ucLookupEncPending;
    uint32_t uiConnRound;
    uint32_t uiLookupRound;
    uint32_t uiHeartbeats;
} stru_TRAS_LINK;

/* ---- record and life (tras_link.cpp) ---- */

/* The link record, made on first call (two chunks, heartbeat interval 5, socket -1, client cipher record, token and
 * address loaded, peer-list load requested); NULL without a transport context or memory. Owned by the transport
 * context until TrasLink_Destroy. */
stru_TRAS_LINK *TrasLink_GetLink(void);
/* The record when it exists, else NULL; never makes it. */
stru_TRAS_LINK *TrasLink_PeekLink(void);
/* Frees the record (socket closed, chunks back to the pool, cipher contexts deleted). */
void TrasLink_Destroy(void);
/* Link reset: see the record's comment in tras_link.cpp; keeps the back-off, connect attempts and error time. */
void TrasLink_Reset(stru_TRAS_LINK *pstruLink);

/* One status step at llNow seconds. */
void TrasLink_ProcessStatus(int64_t llNow);
/* One send step: 0, or -1 when not connected. At most one chunk is written. */
int TrasLink_SendBuffer(void);
/* Opens and connects the link socket; 0 or -1. */
int TrasLink_Connect(stru_TRAS_LINK *pstruLink, int64_t llNow);
/* Runs the frame parser over the receive chunk until it consumes nothing more. */
void TrasLink_ProcRecv(stru_TRAS_LINK *pstruLink);
/* Parses one frame from the receive chunk: bytes consumed (>0), 0 nothing left, -1 wait for more (or stop), -2 bad
 * start. */
int TrasLink_ParseMsg(stru_TRAS_LINK *pstruLink);

/* Test only: every frame the parser gathers goes to the hook (header, body, body length; valid during the call)
 * instead of the dispatch; NULL puts the dispatch back. */
typedef void (*PFUN_TRAS_LINK_FRAME_HOOK)(const stru_TRAS_MSG_HEAD *pstruHead, const uint8_t *pucBody, uint32_t uiLen);
void TrasLink_TestSetFrameHook(PFUN_TRAS_LINK_FRAME_HOOK pfunHook);

/* The seam operations (link_seam.h) as the link implements them. */
int TrasLink_DoSendMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
int TrasLink_DoSendUnAuthMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);

/* Calls the server-status callback, when one is set. */
void TrasLink_ReportStatus(int iStatus, int iCode);

/* Installs the link's steps, select part and seam slots (idempotent); TrasLink_Uninstall takes the select part and
 * the slots away again. */
void TrasLink_Install(void);
void TrasLink_Uninstall(void);
/* The link's life-cycle descriptor (tests that replace the modules put it back with this). */
const struct stru_NQ_MODULE *TrasLink_ModuleDescriptor(void);

/* ---- lookup and authentication (tras_link_auth.cpp) ---- */

/* The HTTP client as the lookup uses it; tests put a fake here. The callbacks run on the client's thread. */
typedef void (*PFUN_TRAS_LINK_HTTP_DATA)(const char *pcData, uint32_t uiLen, void *pvUser);
typedef void (*PFUN_TRAS_LINK_HTTP_DONE)(void *pvUser);
typedef void (*PFUN_TRAS_LINK_HTTP_FAIL)(void *pvUser, int iCode);
typedef struct stru_TRAS_LINK_HTTP_OPS {
    /* Queues a POST; 0 with the handle, or -1 (no callback then). */
    int (*pfunPost)(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath, const char *pcBody,
                    uint32_t uiLen, PFUN_TRAS_LINK_HTTP_DATA pfunData, PFUN_TRAS_LINK_HTTP_DONE pfunDone,
                    PFUN_TRAS_LINK_HTTP_FAIL pfunFail, void *pvUser, uint32_t *puiHandle);
    /* Cancels a pending request: no callback for it afterwards. */
    void (*pfunCancel)(uint32_t uiHandle);
} stru_TRAS_LINK_HTTP_OPS;
/* NULL puts the SDK's HTTP client back. */
void TrasLink_SetHttpOps(const stru_TRAS_LINK_HTTP_OPS *pstruOps);

/* Splits a sign-in address into host and port ("host:" gives 0, "host" 443); 0, or -1 for an empty host, a port
 * that is not a decimal number up to 65535, or a host that does not fit. */
int TrasLink_SplitSignAddr(const char *pcAddr, char *pcHost, uint32_t uiHostSize, uint16_t *pusPort);
/* Starts the lookup; 0, or -1 when it can't be started (no sign-in address, the host does not resolve, the HTTP
 * client refused it). */
int TrasLink_AsyncGetLinkAddr(void);
/* Parses a lookup answer of uiLen bytes (no NUL needed). */
void Tras_ParseGetLinkAddrRspjson(const char *pcText, uint32_t uiLen);
/* The lookup's HTTP callbacks (user data: the lookup SEQID). */
void TrasLink_LookupData(const char *pcData, uint32_t uiLen, void *pvUser);
void TrasLink_LookupDone(void *pvUser);
void TrasLink_LookupFail(void *pvUser, int iCode);
/* Cancels the pending lookup request, if any. */
void TrasLink_CancelLookupReq(void);
/* Applies the cipher values of a lookup answer to the unauthenticated record (status step). */
void TrasLink_ApplyLookupEnc(stru_TRAS_LINK *pstruLink);

/* Sends the token authentication; 0 or -1 (nothing queued). */
int TrasLink_AuthUserToken(stru_TRAS_LINK *pstruLink);
/* Registry callback of the authentication answer; owns and frees the answer. */
int TrasLink_ProcAuthTokenRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Hands a new token to the link: suspended flag (0 user sign-in, 1 production token), token flag, token text. */
void TrasLink_SetUserToken(uint8_t ucSuspended, uint8_t ucTokenFlag, const char *pcToken);
}

#endif /* TRAS_LINK_H */
