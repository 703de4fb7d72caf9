// HTTP(S) client: request slots, HttpClientThread and its select and slot steps.
//
// Only HttpClientThread touches a slot's socket, TLS session and parser once the slot is on the active list; the
// request calls only append slots and the cancel only sets a slot's cancel flag and clears its callbacks, both under
// the active-slot mutex. The thread therefore walks a snapshot of the list and does every handshake, send, receive
// and callback without any client mutex held: a stalled peer never blocks a caller, and a callback may queue new
// requests.
#include "transport/tras_http.h"

#include <http_parser.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "kesta.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

#define HTTP_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, TRAS_HTTP_LOG_MODULE, (level), __VA_ARGS__)

namespace {

constexpr uint32_t kHandleWrap = 2147483647u;
constexpr uint32_t kPoolInitial = 4;
constexpr uint32_t kPoolRefill = 10;
constexpr int kIdleWaitMs = 1000;
constexpr int kRecvBufSize = 16384;   // one whole TLS record per read, so the session never keeps data back
constexpr int kMaxReadsPerPass = 64;  // a fast download does not starve the other slots
constexpr size_t kLogRecvMax = 1024;
// mbed TLS results of a read at the end of the stream: the peer's close_notify alert, and a TCP end without it.
constexpr int kTlsPeerCloseNotify = -0x7880;
constexpr int kTlsConnEof = -0x7280;

enum SlotState : uint8_t {
    kStateFree = 0,
    kStateConnecting = 1,
    kStateConnected = 2,
    kStateFinished = 3,
    kStateParseError = TRAS_HTTP_ERR_PARSE,
    kStateCancelled = TRAS_HTTP_ERR_CANCELLED,
    kStateTimeout = TRAS_HTTP_ERR_TIMEOUT,
    kStateHttpError = TRAS_HTTP_ERR_STATUS,
    kStateConnectError = TRAS_HTTP_ERR_CONNECT,
    kStateConnectTimeout = TRAS_HTTP_ERR_CONNECT_TIME,
    kStateRecvError = TRAS_HTTP_ERR_RECV,
};

// What the TLS handshake waits for before its next step.
enum TlsWait : uint8_t { kTlsStepNow = 0, kTlsWaitRead = 1, kTlsWaitWrite = 2 };

struct HttpClient;

struct HttpSlot {
    HttpClient *pstruClient;
    // Written by the request calls and the cancel under the active-slot mutex; read by the thread under it.
    uint8_t ucCancel;
    PFUN_TRAS_HTTP_DATA pfunData;
    PFUN_TRAS_HTTP_FINISHED pfunFinished;
    PFUN_TRAS_HTTP_FAILED pfunFailed;
    void *pvUser;
    uint32_t uiHandle;
    // HttpClientThread's own once the slot is active.
    uint8_t ucSending;
    uint8_t ucState;
    uint8_t ucTlsWait;
    uint8_t ucTlsUp;
    uint8_t ucGet;
    uint8_t ucComplete;
    uint8_t ucHeadersDone;
    uint8_t ucInterim;
    uint8_t ucReadMore;
    int iSock;
    ST_KESTA_SSL *pstruSsl;
    char acHost[TRAS_HTTP_HOST_MAX + 1];
    stru_QUIL_ADDR struAddr;
    uint32_t uiTimeoutS;
    int64_t llStart;
    int64_t llLastData;
    stru_TRAS_SOCK_BUF *pstruSend;
    http_parser struParser;
};

struct HttpClient {
    std::atomic<uint8_t> ucRunning{0};
    uint32_t uiHandleCounter = 1;
    char acProduct[256] = "RODIZ";
    char acVersion[256] = "1.0";
    QUIL_THREAD hThread = nullptr;
    std::atomic<std::thread::id> threadId{};
    QUIL_FDSET hReadSet = nullptr;
    QUIL_FDSET hWriteSet = nullptr;
    QUIL_FDSET hProbeSet = nullptr;
    std::mutex handleMutex;
    std::mutex freeMutex;
    std::mutex activeMutex;
    std::mutex poolMutex;
    stru_TRAS_SOCK_BUF *pstruPool = nullptr;
    std::vector<HttpSlot *> freeSlots;
    std::vector<HttpSlot *> activeSlots;
    // A loopback datagram to itself wakes the select when a request is queued.
    int iWakeSock = -1;
    stru_QUIL_ADDR struWakeAddr{};
    std::atomic<bool> bWakePending{false};
    http_parser_settings struSettings{};
};

// Request calls hold it shared for their whole run; creation and destruction hold it exclusively, never while
// joining the thread (a callback may be inside a request call).
std::shared_mutex g_clientLock;
HttpClient *g_pClient = nullptr;

// ---- chunk pool ----

bool PoolGrow(HttpClient *c, uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) {
        auto *b = static_cast<stru_TRAS_SOCK_BUF *>(calloc(1, sizeof(stru_TRAS_SOCK_BUF)));
        if (b == nullptr) {
            return i > 0;
        }
        b->pstruNext = c->pstruPool;
        c->pstruPool = b;
    }
    return true;
}

stru_TRAS_SOCK_BUF *PoolPop(HttpClient *c) {
    std::lock_guard<std::mutex> lock(c->poolMutex);
    if (c->pstruPool == nullptr && !PoolGrow(c, kPoolRefill)) {
        return nullptr;
    }
    stru_TRAS_SOCK_BUF *b = c->pstruPool;
    c->pstruPool = b->pstruNext;
    b->pstruNext = nullptr;
    b->usOffset = 0;
    b->usLen = 0;
    return b;
}

void PoolPush(HttpClient *c, stru_TRAS_SOCK_BUF *pstruChain) {
    std::lock_guard<std::mutex> lock(c->poolMutex);
    while (pstruChain != nullptr) {
        stru_TRAS_SOCK_BUF *next = pstruChain->pstruNext;
        pstruChain->usOffset = 0;
        pstruChain->usLen = 0;
        pstruChain->pstruNext = c->pstruPool;
        c->pstruPool = pstruChain;
        pstruChain = next;
    }
}

void PoolFree(HttpClient *c) {
    while (c->pstruPool != nullptr) {
        stru_TRAS_SOCK_BUF *next = c->pstruPool->pstruNext;
        free(c->pstruPool);
        c->pstruPool = next;
    }
}

// ---- parser callbacks (run on HttpClientThread, no mutex held) ----

int OnHeadersComplete(http_parser *p) {
    auto *s = static_cast<HttpSlot *>(p->data);
    // An interim answer (1xx) comes before the real one and has no body: skip it, as HTTP/1.1 asks. A 101 switches
    // the connection to another protocol, which this client does not speak: it is the answer, and a bad one.
    if (p->status_code / 100 == 1 && p->status_code != 101) {
        s->ucInterim = 1;
        return 0;
    }
    s->ucHeadersDone = 1;
    return 0;
}

int OnBody(http_parser *p, const char *at, size_t length) {
    auto *s = static_cast<HttpSlot *>(p->data);
    HttpClient *c = s->pstruClient;
    PFUN_TRAS_HTTP_DATA pfunData;
    void *pvUser;
    {
        std::lock_guard<std::mutex> lock(c->activeMutex);
        pfunData = s->ucCancel ? nullptr : s->pfunData;
        pvUser = s->pvUser;
    }
    if (pfunData != nullptr && length > 0) {
        pfunData(reinterpret_cast<const uint8_t *>(at), static_cast<uint32_t>(length), pvUser);
    }
    return 0;
}

int OnMessageComplete(http_parser *p) {
    auto *s = static_cast<HttpSlot *>(p->data);
    if (s->ucInterim) {
        s->ucInterim = 0;  // the parser goes on with the next answer
        return 0;
    }
    s->ucComplete = 1;
    // Whatever follows the answer on this connection is not ours to parse.
    http_parser_pause(p, 1);
    return 0;
}

// ---- helpers ----

bool TextUsable(const char *pcText, size_t uiMax) {
    size_t uiLen = strnlen(pcText, uiMax + 1);
    if (uiLen == 0 || uiLen > uiMax) {
        return false;
    }
    for (size_t i = 0; i < uiLen; ++i) {
        auto ch = static_cast<unsigned char>(pcText[i]);
        // No byte that could end the request line or add a header.
        if (ch <= 0x20 || ch == 0x7f) {
            return false;
        }
    }
    return true;
}

void Wake(HttpClient *c) {
    if (c->iWakeSock >= 0 && !c->bWakePending.exchange(true)) {
        Quil_SocketSendTo(c->iWakeSock, "w", 1, &c->struWakeAddr, nullptr);
    }
}

void DrainWake(HttpClient *c) {
    char acBuf[64];
    c->bWakePending.store(false);
    while (Quil_SocketRecvFrom(c->iWakeSock, acBuf, sizeof(acBuf), nullptr, nullptr) > 0) {
    }
}

bool OpenWakeSocket(HttpClient *c) {
    stru_QUIL_ADDR struAddr;
    if (Quil_InetAddr("127.0.0.1", 0, &struAddr) != 0) {
        return false;
    }
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (iSock < 0) {
        return false;
    }
    if (Quil_SocketBind(iSock, &struAddr) != 0 || Quil_SocketGetLocalAddr(iSock, &c->struWakeAddr) != 0) {
        Quil_SocketClose(iSock);
        return false;
    }
    c->iWakeSock = iSock;
    return true;
}


void CloseSession(HttpSlot *s) {
    if (s->pstruSsl != nullptr) {
        Kesta_SSL_Destroy(s->pstruSsl);
        s->pstruSsl = nullptr;
    }
    s->ucTlsUp = 0;
    if (s->iSock >= 0) {
        Quil_SocketShutDown(s->iSock, 2);
        Quil_SocketClose(s->iSock);
        s->iSock = -1;
    }
}

// Back to the free list with nothing of the request left.
void RecycleSlot(HttpClient *c, HttpSlot *s) {
    CloseSession(s);
    PoolPush(c, s->pstruSend);
    s->pstruSend = nullptr;
    s->ucSending = 0;
    s->ucState = kStateFree;
    s->ucCancel = 0;
    s->uiHandle = 0;
    s->pfunData = nullptr;
    s->pfunFinished = nullptr;
    s->pfunFailed = nullptr;
    s->pvUser = nullptr;
    std::lock_guard<std::mutex> lock(c->freeMutex);
    c->freeSlots.push_back(s);
}

HttpSlot *TakeSlot(HttpClient *c) {
    HttpSlot *s = nullptr;
    {
        std::lock_guard<std::mutex> lock(c->freeMutex);
        if (!c->freeSlots.empty()) {
            s = c->freeSlots.back();
            c->freeSlots.pop_back();
        }
    }
    if (s == nullptr) {
        s = static_cast<HttpSlot *>(calloc(1, sizeof(HttpSlot)));
        if (s == nullptr) {
            return nullptr;
        }
    }
    memset(s, 0, sizeof(*s));
    s->pstruClient = c;
    s->iSock = -1;
    s->uiTimeoutS = TRAS_HTTP_POST_TIMEOUT_S;
    http_parser_init(&s->struParser, HTTP_RESPONSE);
    s->struParser.data = s;
    return s;
}

// A slot with its socket connecting (or already failed: state 8) and its first chunk; NULL when no socket or no
// memory is to be had.
HttpSlot *CreateSlot(HttpClient *c, const stru_QUIL_ADDR *pstruAddr, const char *pcHost) {
    int iSock = Quil_SocketOpen(pstruAddr->usFamily, QUIL_SOCK_TCP, 0, 1);
    if (iSock < 0) {
        HTTP_LOG(QUIL_LOG_ERR, "OpenSocket Error!");
        return nullptr;
    }
    // The TLS handshake writes its last flight in several small sends and then waits for the answer: with Nagle's
    // algorithm the second send waits for the peer's delayed acknowledgement (about 40 ms a request on loopback).
    (void)Quil_SocketSetNoDelay(iSock, 1);
    HttpSlot *s = TakeSlot(c);
    stru_TRAS_SOCK_BUF *b = s != nullptr ? PoolPop(c) : nullptr;
    if (b == nullptr) {
        HTTP_LOG(QUIL_LOG_ERR, "Malloc SockBuffer Error!");
        Quil_SocketClose(iSock);
        if (s != nullptr) {
            std::lock_guard<std::mutex> lock(c->freeMutex);
            c->freeSlots.push_back(s);
        }
        return nullptr;
    }
    s->iSock = iSock;
    s->ucState = kStateConnecting;
    s->llStart = Quil_Time();
    s->llLastData = s->llStart;
    s->pstruSend = b;
    s->ucSending = 1;
    s->struAddr = *pstruAddr;
    Quil_Snprintf(s->acHost, sizeof(s->acHost), "%s", pcHost);
    int iDone = 0;
    if (Quil_SocketConnect(iSock, pstruAddr, &iDone) != 0) {
        // A refusal on loopback comes back at once; it is the request's outcome, reported by the thread.
        HTTP_LOG(QUIL_LOG_ERR, "Socket Connect Error!");
        Quil_SocketClose(iSock);
        s->iSock = -1;
        s->ucState = kStateConnectError;
    } else if (iDone == 1) {
        s->ucState = kStateConnected;
    }
    return s;
}

// Puts the request text and body into the slot's send chain; false when chunks run out.
bool BuildRequest(HttpClient *c, HttpSlot *s, const char *pcHead, int iHeadLen, const char *pcBody,
                  uint32_t uiBodyLen) {
    stru_TRAS_SOCK_BUF *b = s->pstruSend;
    memcpy(b->aucData, pcHead, static_cast<size_t>(iHeadLen));
    b->usLen = static_cast<uint16_t>(iHeadLen);
    uint32_t uiDone = 0;
    while (uiDone < uiBodyLen) {
        uint32_t uiRoom = TRAS_SOCK_BUF_SIZE - b->usLen;
        if (uiRoom == 0) {
            stru_TRAS_SOCK_BUF *n = PoolPop(c);
            if (n == nullptr) {
                return false;
            }
            b->pstruNext = n;
            b = n;
            uiRoom = TRAS_SOCK_BUF_SIZE;
        }
        uint32_t uiPart = std::min(uiRoom, uiBodyLen - uiDone);
        memcpy(b->aucData + b->usLen, pcBody + uiDone, uiPart);
        b->usLen = static_cast<uint16_t>(b->usLen + uiPart);
        uiDone += uiPart;
    }
    return true;
}

uint32_t NextHandle(HttpClient *c) {
    std::lock_guard<std::mutex> lock(c->handleMutex);
    uint32_t uiHandle = c->uiHandleCounter;
    c->uiHandleCounter = uiHandle + 1 >= kHandleWrap ? 1 : uiHandle + 1;
    return uiHandle;
}

int QueueRequest(const char *pcMethodName, bool bGet, const stru_QUIL_ADDR *pstruAddr, const char *pcHost,
                 const char *pcPath, const char *pcBody, uint32_t uiBodyLen, PFUN_TRAS_HTTP_DATA pfunData,
                 PFUN_TRAS_HTTP_FINISHED pfunFinished, PFUN_TRAS_HTTP_FAILED pfunFailed, void *pvUser,
                 uint32_t *puiHandle) {
    if (pstruAddr == nullptr || pcHost == nullptr || pcPath == nullptr || (!bGet && pcBody == nullptr)) {
        HTTP_LOG(QUIL_LOG_ERR, "param is null");
        return -1;
    }
    std::shared_lock<std::shared_mutex> life(g_clientLock);
    HttpClient *c = g_pClient;
    if (c == nullptr || c->ucRunning.load() == 0) {
        HTTP_LOG(QUIL_LOG_ERR, "HttpBase is Not Initialized or not run.");
        return -1;
    }
    // A path, or a whole "https://" URL as the request target (absolute form, as the firmware download sends it).
    if (!TextUsable(pcPath, TRAS_HTTP_PATH_MAX) || (pcPath[0] != '/' && std::strncmp(pcPath, "https://", 8) != 0)) {
        HTTP_LOG(QUIL_LOG_ERR, "%s URL is NULL OR too Long!", pcMethodName);
        return -1;
    }
    if (!TextUsable(pcHost, TRAS_HTTP_HOST_MAX)) {
        HTTP_LOG(QUIL_LOG_ERR, "%s host is empty, too long or not printable", pcMethodName);
        return -1;
    }
    if (!bGet && (uiBodyLen == 0 || uiBodyLen > INT32_MAX)) {
        HTTP_LOG(QUIL_LOG_ERR, "%s body is empty or too long", pcMethodName);
        return -1;
    }
    HttpSlot *s = CreateSlot(c, pstruAddr, pcHost);
    if (s == nullptr) {
        HTTP_LOG(QUIL_LOG_ERR, "Create HTTP Slot Error!");
        return -1;
    }
    char acHead[TRAS_SOCK_BUF_SIZE];
    int iHeadLen;
    if (bGet) {
        iHeadLen = Quil_Snprintf(acHead, sizeof(acHead),
                                 "GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s/%s\r\nAccept: */*\r\n"
                                 "Accept-Language: zh-cn\r\nConnection: keep-alive\r\n\r\n",
                                 pcPath, pcHost, c->acProduct, c->acVersion);
    } else {
        iHeadLen = Quil_Snprintf(acHead, sizeof(acHead),
                                 "POST %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s/%s\r\nContent-Length: %d\r\n"
                                 "Accept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/json\r\n"
                                 "Connection: keep-alive\r\n\r\n",
                                 pcPath, pcHost, c->acProduct, c->acVersion, static_cast<int>(uiBodyLen));
    }
    if (iHeadLen <= 0 || iHeadLen >= static_cast<int>(sizeof(acHead)) ||
        !BuildRequest(c, s, acHead, iHeadLen, pcBody, bGet ? 0 : uiBodyLen)) {
        HTTP_LOG(QUIL_LOG_ERR, "Create HTTP Slot Error!");
        RecycleSlot(c, s);
        return -1;
    }
    s->ucGet = bGet ? 1 : 0;
    s->uiTimeoutS = bGet ? TRAS_HTTP_GET_TIMEOUT_S : TRAS_HTTP_POST_TIMEOUT_S;
    s->pfunData = pfunData;
    s->pfunFinished = pfunFinished;
    s->pfunFailed = pfunFailed;
    s->pvUser = pvUser;
    s->uiHandle = NextHandle(c);
    if (puiHandle != nullptr) {
        *puiHandle = s->uiHandle;
    }
    char acUrl[512];
    Quil_LogUrl(pcPath, acUrl, sizeof(acUrl));
    if (bGet) {
        HTTP_LOG(QUIL_LOG_INFO, "Http Slot is %p, Socket %d, Slot %u  host %s,url %s", static_cast<void *>(s), s->iSock,
                 s->uiHandle, pcHost, acUrl);
    } else {
        HTTP_LOG(QUIL_LOG_INFO, "Slot is %p, Socket %d,index is %u  Url %s", static_cast<void *>(s), s->iSock,
                 s->uiHandle, acUrl);
    }
    {
        std::lock_guard<std::mutex> lock(c->activeMutex);
        c->activeSlots.push_back(s);
    }
    Wake(c);
    return 0;
}

// ---- the thread's steps (no client mutex held unless stated) ----

void StartTls(HttpSlot *s) {
    if (Kesta_SSL_Create(s->iSock, &s->pstruSsl) != 0 || Kesta_SSL_SetClientMode(s->pstruSsl, 1) != 0 ||
        Kesta_SSL_SetPeerHostNoWait(s->pstruSsl, s->acHost) != 0) {
        HTTP_LOG(QUIL_LOG_ERR, "ssl creat err ");
        s->ucState = kStateConnectError;
        return;
    }
    s->ucTlsWait = kTlsStepNow;
}

// One handshake step. The session's receive never waits: a record that is not yet whole gives want-read at once,
// and the select waits for the rest, so a peer that drips or stalls costs the other slots nothing.
void HandshakeStep(HttpSlot *s) {
    if (Kesta_SSL_Handshake(s->pstruSsl) == 0) {
        s->ucTlsUp = 1;
        return;
    }
    int iErr = Kesta_SSL_GetLastError(s->pstruSsl);
    if (iErr == KESTA_SSL_WANT_READ) {
        s->ucTlsWait = kTlsWaitRead;
    } else if (iErr == KESTA_SSL_WANT_WRITE) {
        s->ucTlsWait = kTlsWaitWrite;
    } else {
        // A failed verification ends here too: nothing of this connection is read or used.
        HTTP_LOG(QUIL_LOG_ERR, "SSL connect err: %d, Slot %u host %s", iErr, s->uiHandle, s->acHost);
        s->ucState = kStateConnectError;
    }
}

void SendStep(HttpClient *c, HttpSlot *s) {
    while (s->pstruSend != nullptr) {
        stru_TRAS_SOCK_BUF *b = s->pstruSend;
        if (b->usLen == 0) {
            s->pstruSend = b->pstruNext;
            b->pstruNext = nullptr;
            PoolPush(c, b);
            continue;
        }
        int iCount = 0;
        int iRet = Kesta_SSL_Write(s->pstruSsl, b->aucData + b->usOffset, b->usLen, &iCount);
        if (iCount > 0) {
            b->usOffset = static_cast<uint16_t>(b->usOffset + iCount);
            b->usLen = static_cast<uint16_t>(b->usLen - iCount);
        }
        if (iRet != 0) {
            if (Kesta_SSL_GetLastError(s->pstruSsl) == KESTA_SSL_WANT_WRITE) {
                return;  // stays in the write set
            }
            HTTP_LOG(QUIL_LOG_ERR, "Http send buf fail,Slot is %p, Socket is %d, Slot index is %u",
                     static_cast<void *>(s), s->iSock, s->uiHandle);
            s->ucState = kStateRecvError;
            return;
        }
    }
    s->ucSending = 0;
}

void LogParseFailure(HttpSlot *s, const char *pcData, int iLen, size_t uiParsed) {
    char acText[kLogRecvMax + 1];
    size_t uiCopy = std::min(static_cast<size_t>(iLen), kLogRecvMax);
    for (size_t i = 0; i < uiCopy; ++i) {
        // One log line per failure: line breaks and other control bytes of the peer's text become spaces.
        auto ch = static_cast<unsigned char>(pcData[i]);
        acText[i] = ch < 0x20 || ch == 0x7f ? ' ' : pcData[i];
    }
    acText[uiCopy] = '\0';
    // The answer may carry cipher values or tokens.
    char *pcMasked = Quil_LogMaskJsonAlloc(acText);
    HTTP_LOG(QUIL_LOG_ERR, "Http Failed Slot is %p, Socket is %d, index  %u recv  %s recv len %d parse len %u ",
             static_cast<void *>(s), s->iSock, s->uiHandle, pcMasked != nullptr ? pcMasked : "", iLen,
             static_cast<unsigned>(uiParsed));
    free(pcMasked);
}

// Feeds bytes (or the end of the stream: NULL, 0) to the parser and moves the slot on.
void Parse(HttpClient *c, HttpSlot *s, const char *pcData, int iLen) {
    size_t uiParsed = http_parser_execute(&s->struParser, &c->struSettings, pcData, static_cast<size_t>(iLen));
    if (s->ucHeadersDone && s->struParser.status_code > 299) {
        HTTP_LOG(QUIL_LOG_ERR, "Http ErrCode Slot is %p, Socket is %d, index %u, Response Code  %d",
                 static_cast<void *>(s), s->iSock, s->uiHandle, s->struParser.status_code);
        s->ucState = kStateHttpError;
        return;
    }
    if (s->ucHeadersDone && s->struParser.status_code < 200) {
        LogParseFailure(s, pcData != nullptr ? pcData : "", pcData != nullptr ? iLen : 0, uiParsed);
        s->ucState = kStateParseError;
        return;
    }
    if (s->ucComplete) {
        HTTP_LOG(QUIL_LOG_INFO, "Http Finished Slot is %p, Socket is %d, Slot index is %u", static_cast<void *>(s),
                 s->iSock, s->uiHandle);
        s->ucState = kStateFinished;
        return;
    }
    if (pcData == nullptr) {
        // The stream ended before the answer did.
        HTTP_LOG(QUIL_LOG_ERR, "Http Recv Error Slot  %p, Socket %d, Slot %u closed before the answer ended",
                 static_cast<void *>(s), s->iSock, s->uiHandle);
        s->ucState = kStateRecvError;
        return;
    }
    if (uiParsed != static_cast<size_t>(iLen) || HTTP_PARSER_ERRNO(&s->struParser) != HPE_OK) {
        LogParseFailure(s, pcData, iLen, uiParsed);
        s->ucState = kStateParseError;
    }
}

bool SocketReadable(HttpClient *c, int iSock) {
    Quil_InetFDZero(c->hProbeSet);
    Quil_InetFDSet(iSock, c->hProbeSet);
    return Quil_SocketSelect(iSock + 1, c->hProbeSet, nullptr, nullptr, 0) > 0;
}

void RecvStep(HttpClient *c, HttpSlot *s, char *pcBuf) {
    s->ucReadMore = 0;
    for (int i = 0; i < kMaxReadsPerPass; ++i) {
        int iCount = 0;
        if (Kesta_SSL_Read(s->pstruSsl, pcBuf, kRecvBufSize, &iCount) == 0 && iCount > 0) {
            s->llLastData = Quil_Time();
            Parse(c, s, pcBuf, iCount);
            if (s->ucState != kStateConnected) {
                return;
            }
            if (!SocketReadable(c, s->iSock)) {
                return;
            }
            continue;
        }
        int iErr = Kesta_SSL_GetLastError(s->pstruSsl);
        if (iErr == KESTA_SSL_WANT_READ || iErr == KESTA_SSL_WANT_WRITE) {
            return;
        }
        if (iErr == kTlsPeerCloseNotify) {
            Parse(c, s, nullptr, 0);  // the end of a body that the close delimits
            return;
        }
        // A bare end of the TCP stream may be forged by anyone on the path. An answer its own framing completed
        // (Content-Length, last chunk) has finished before this; any other is cut, however it was framed.
        if (iErr == 0 || iErr == kTlsConnEof) {
            HTTP_LOG(QUIL_LOG_ERR, "Http Recv Error Slot  %p, Socket %d, Slot %u closed without close_notify",
                     static_cast<void *>(s), s->iSock, s->uiHandle);
            s->ucState = kStateRecvError;
            return;
        }
        HTTP_LOG(QUIL_LOG_ERR, "Http Recv Error Slot  %p, Socket %d, Slot %u ,recvLen %d ,iTmp %d",
                 static_cast<void *>(s), s->iSock, s->uiHandle, iCount, iErr);
        s->ucState = kStateRecvError;
        return;
    }
    s->ucReadMore = 1;
}

void CheckTimeout(HttpSlot *s, int64_t llNow) {
    if (s->ucState == kStateConnecting && llNow - s->llStart > s->uiTimeoutS) {
        s->ucState = kStateConnectTimeout;
    } else if (s->ucState == kStateConnected) {
        // A download fails only when data stops flowing; a POST answer must come within its time from creation.
        int64_t llFrom = s->ucGet ? s->llLastData : s->llStart;
        if (llNow - llFrom > s->uiTimeoutS) {
            s->ucState = kStateTimeout;
        }
    }
}

// Calls the slot's last callback, then recycles it.
void EndSlot(HttpClient *c, HttpSlot *s) {
    PFUN_TRAS_HTTP_FINISHED pfunFinished = nullptr;
    PFUN_TRAS_HTTP_FAILED pfunFailed = nullptr;
    void *pvUser = nullptr;
    uint32_t uiHandle;
    {
        std::lock_guard<std::mutex> lock(c->activeMutex);
        c->activeSlots.erase(std::remove(c->activeSlots.begin(), c->activeSlots.end(), s), c->activeSlots.end());
        if (!s->ucCancel) {
            pfunFinished = s->pfunFinished;
            pfunFailed = s->pfunFailed;
            pvUser = s->pvUser;
        }
        uiHandle = s->uiHandle;
    }
    uint8_t ucState = s->ucState;
    int iSock = s->iSock;
    // Off the active list, the slot can't be cancelled any more: its callback is the only one left.
    CloseSession(s);
    if (ucState == kStateFinished) {
        if (pfunFinished != nullptr) {
            pfunFinished(pvUser);
        }
        HTTP_LOG(QUIL_LOG_INFO, "Http  Finished Slot is %p, Socket is %d, Slot is %u", static_cast<void *>(s), iSock,
                 uiHandle);
    } else if (ucState != kStateCancelled) {
        if (pfunFailed != nullptr) {
            pfunFailed(pvUser, ucState);
        }
        HTTP_LOG(QUIL_LOG_ERR, "http failed  errcode %u ", static_cast<unsigned>(ucState));
    }
    RecycleSlot(c, s);
}

void RunPass(HttpClient *c, std::vector<HttpSlot *> &slots, char *pcBuf) {
    {
        std::lock_guard<std::mutex> lock(c->activeMutex);
        slots = c->activeSlots;
        for (HttpSlot *s : slots) {
            if (s->ucCancel && s->ucState < kStateFinished) {
                s->ucState = kStateCancelled;
            }
        }
    }
    Quil_InetFDZero(c->hReadSet);
    Quil_InetFDZero(c->hWriteSet);
    Quil_InetFDSet(c->iWakeSock, c->hReadSet);
    int iMaxFd = c->iWakeSock;
    int iWaitMs = kIdleWaitMs;
    for (HttpSlot *s : slots) {
        if (s->ucState >= kStateFinished) {
            iWaitMs = 0;
            continue;
        }
        if (s->iSock < 0) {
            continue;
        }
        iMaxFd = std::max(iMaxFd, s->iSock);
        if (s->ucState == kStateConnecting) {
            Quil_InetFDSet(s->iSock, c->hWriteSet);
        } else if (s->pstruSsl == nullptr || (!s->ucTlsUp && s->ucTlsWait == kTlsStepNow) || s->ucReadMore) {
            iWaitMs = 0;
        } else if (!s->ucTlsUp) {
            Quil_InetFDSet(s->iSock, s->ucTlsWait == kTlsWaitWrite ? c->hWriteSet : c->hReadSet);
        } else {
            Quil_InetFDSet(s->iSock, c->hReadSet);
            if (s->ucSending) {
                Quil_InetFDSet(s->iSock, c->hWriteSet);
            }
        }
    }
    int iReady = Quil_SocketSelect(iMaxFd + 1, c->hReadSet, c->hWriteSet, nullptr, iWaitMs);
    if (iReady < 0) {
        HTTP_LOG(QUIL_LOG_ERR, "Select Socket Error");
        Quil_Sleep(100);
        return;
    }
    if (iReady > 0 && Quil_InetFDIsSet(c->iWakeSock, c->hReadSet)) {
        DrainWake(c);
    }
    int64_t llNow = Quil_Time();
    for (HttpSlot *s : slots) {
        bool bReadable = iReady > 0 && s->iSock >= 0 && Quil_InetFDIsSet(s->iSock, c->hReadSet);
        bool bWritable = iReady > 0 && s->iSock >= 0 && Quil_InetFDIsSet(s->iSock, c->hWriteSet);
        if (s->ucState == kStateConnecting && bWritable) {
            int iErr = 0;
            if (Quil_SocketGetPendingError(s->iSock, &iErr) != 0 || iErr != 0) {
                HTTP_LOG(QUIL_LOG_ERR, "Http Socket Connect Error Slot %p, Socket %d,index %u, error %d",
                         static_cast<void *>(s), s->iSock, s->uiHandle, iErr);
                s->ucState = kStateConnectError;
            } else {
                HTTP_LOG(QUIL_LOG_INFO, "Http Socket Connected Slot %p, Socket %d,index %u", static_cast<void *>(s),
                         s->iSock, s->uiHandle);
                s->ucState = kStateConnected;
            }
            bWritable = false;
        }
        if (s->ucState == kStateConnected && s->pstruSsl == nullptr) {
            StartTls(s);
        }
        if (s->ucState == kStateConnected && !s->ucTlsUp) {
            if (s->ucTlsWait == kTlsStepNow || (s->ucTlsWait == kTlsWaitRead && bReadable) ||
                (s->ucTlsWait == kTlsWaitWrite && bWritable)) {
                HandshakeStep(s);
                // The request goes out at once; the answer is read once the socket says so.
                bWritable = s->ucTlsUp != 0;
                bReadable = false;
            }
        }
        if (s->ucState == kStateConnected && s->ucTlsUp && s->ucSending && bWritable) {
            SendStep(c, s);
        }
        if (s->ucState == kStateConnected && s->ucTlsUp && (bReadable || s->ucReadMore)) {
            RecvStep(c, s, pcBuf);
        }
        CheckTimeout(s, llNow);
        if (s->ucState >= kStateFinished) {
            EndSlot(c, s);
        }
    }
}

int HttpClientThread(void *pvArg) {
    auto *c = static_cast<HttpClient *>(pvArg);
    c->threadId.store(std::this_thread::get_id());
    std::vector<HttpSlot *> slots;
    std::vector<char> buf(kRecvBufSize);
    while (c->ucRunning.load() != 0) {
        RunPass(c, slots, buf.data());
    }
    return 0;
}

void FreeClient(HttpClient *c) {
    for (HttpSlot *s : c->freeSlots) {
        free(s);
    }
    PoolFree(c);
    if (c->iWakeSock >= 0) {
        Quil_SocketClose(c->iWakeSock);
    }
    Quil_InetFDDelete(c->hReadSet);
    Quil_InetFDDelete(c->hWriteSet);
    Quil_InetFDDelete(c->hProbeSet);
    delete c;
}

// ---- life-cycle entry ----

int HttpModuleInit(const char * /*pcWorkPath*/, const char * /*pcCachePath*/) { return Tras_Httpclient_Init(); }

int HttpModuleDestroy() {
    Tras_Httpclient_Destroy();
    return 0;
}

// No start or stop step: requests queued after NQ_Stop still complete, and NQ_Destroy ends the client.
const stru_NQ_MODULE kHttpModule = {"http", HttpModuleInit, nullptr, nullptr, HttpModuleDestroy};
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_HTTP, &kHttpModule, nullptr) == 0;

}  // namespace

int Tras_Httpclient_Init(void) {
    std::unique_lock<std::shared_mutex> life(g_clientLock);
    if (g_pClient != nullptr) {
        return 0;
    }
    auto *c = new (std::nothrow) HttpClient();
    if (c == nullptr) {
        return -1;
    }
    c->struSettings.on_headers_complete = OnHeadersComplete;
    c->struSettings.on_body = OnBody;
    c->struSettings.on_message_complete = OnMessageComplete;
    c->hReadSet = Quil_InetFDCreate();
    c->hWriteSet = Quil_InetFDCreate();
    c->hProbeSet = Quil_InetFDCreate();
    if (c->hReadSet == nullptr || c->hWriteSet == nullptr || c->hProbeSet == nullptr || !OpenWakeSocket(c)) {
        HTTP_LOG(QUIL_LOG_ERR, "Httpclient Initialize failed");
        FreeClient(c);
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(c->poolMutex);
        PoolGrow(c, kPoolInitial);
    }
    c->ucRunning.store(1);
    g_pClient = c;
    if (Quil_ThreadCreate("HttpClientThread", 2, 0x200000, HttpClientThread, c, 0, &c->hThread) != 0) {
        HTTP_LOG(QUIL_LOG_ERR, "Httpclient thread create failed");
        g_pClient = nullptr;
        FreeClient(c);
        return -1;
    }
    HTTP_LOG(QUIL_LOG_INFO, "Httpclient Initialize success!");
    return 0;
}

int Tras_Httpclient_Destroy(void) {
    HttpClient *c;
    {
        std::unique_lock<std::shared_mutex> life(g_clientLock);
        c = g_pClient;
        if (c == nullptr) {
            return -1;
        }
        if (c->threadId.load() == std::this_thread::get_id()) {
            HTTP_LOG(QUIL_LOG_ERR, "Httpclient can't be destroyed from its own thread");
            return -1;
        }
        if (c->ucRunning.exchange(0) == 0) {
            return -1;  // another destruction is under way
        }
        Wake(c);
    }
    // Joined without the lock: a callback still running may be inside a request call, which now refuses.
    Quil_ThreadDelete(c->hThread);
    {
        std::unique_lock<std::shared_mutex> life(g_clientLock);
        g_pClient = nullptr;
    }
    // Each request still open gets its one failed callback (4) here, on the destroying thread.
    std::vector<HttpSlot *> open = c->activeSlots;
    c->activeSlots.clear();
    for (HttpSlot *s : open) {
        CloseSession(s);
        if (!s->ucCancel && s->pfunFailed != nullptr) {
            s->pfunFailed(s->pvUser, TRAS_HTTP_ERR_PARSE);
        }
        PoolPush(c, s->pstruSend);
        free(s);
    }
    FreeClient(c);
    HTTP_LOG(QUIL_LOG_INFO, "Httpclient Destroyed!");
    return 0;
}

int Tras_Httpsclient_SendAsyncPostRequest(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath,
                                          const char *pcBody, uint32_t uiBodyLen, PFUN_TRAS_HTTP_DATA pfunData,
                                          PFUN_TRAS_HTTP_FINISHED pfunFinished, PFUN_TRAS_HTTP_FAILED pfunFailed,
                                          void *pvUser, uint32_t *puiHandle) {
    return QueueRequest("SendASyncPostRequest", false, pstruAddr, pcHost, pcPath, pcBody, uiBodyLen, pfunData,
                        pfunFinished, pfunFailed, pvUser, puiHandle);
}

int Tras_Httpsclient_SendAsyncGetRequest(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath,
                                         PFUN_TRAS_HTTP_DATA pfunData, PFUN_TRAS_HTTP_FINISHED pfunFinished,
                                         PFUN_TRAS_HTTP_FAILED pfunFailed, void *pvUser, uint32_t *puiHandle) {
    return QueueRequest("SendASyncGetRequest", true, pstruAddr, pcHost, pcPath, nullptr, 0, pfunData, pfunFinished,
                        pfunFailed, pvUser, puiHandle);
}

int Tras_HttpClientSlot_SetCancel(uint32_t uiHandle) {
    if (uiHandle == 0) {
        HTTP_LOG(QUIL_LOG_ERR, "uiHandleID is 0.");
        return -1;
    }
    std::shared_lock<std::shared_mutex> life(g_clientLock);
    HttpClient *c = g_pClient;
    if (c == nullptr) {
        HTTP_LOG(QUIL_LOG_ERR, "HttpBase is Not Initialized.");
        return -1;
    }
    {
        std::lock_guard<std::mutex> lock(c->activeMutex);
        for (HttpSlot *s : c->activeSlots) {
            if (s->uiHandle == uiHandle) {
                s->pfunData = nullptr;
                s->pfunFinished = nullptr;
                s->pfunFailed = nullptr;
                s->pvUser = nullptr;
                s->ucCancel = 1;
            }
        }
    }
    Wake(c);
    return -1;
}

uint32_t Tras_HttpCreateSyncHandleID(void) {
    std::shared_lock<std::shared_mutex> life(g_clientLock);
    if (g_pClient == nullptr) {
        HTTP_LOG(QUIL_LOG_ERR, "HttpBase is Not Initialized.");
        return 0;
    }
    return NextHandle(g_pClient);
}

int TrasHttp_TestSetHandleCounter(uint32_t uiNext) {
    std::shared_lock<std::shared_mutex> life(g_clientLock);
    if (g_pClient == nullptr || uiNext == 0 || uiNext >= kHandleWrap) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_pClient->handleMutex);
    g_pClient->uiHandleCounter = uiNext;
    return 0;
}

int TrasHttp_TestFeedAnswer(const char *const *ppcPieces, const uint32_t *puiLens, uint32_t uiCount, int iClosed,
                            PFUN_TRAS_HTTP_DATA pfunData, void *pvUser) {
    if ((ppcPieces == nullptr || puiLens == nullptr) && uiCount > 0) {
        return -1;
    }
    // The receive step's parse without a socket: a client and a connected slot of its own, no thread, no TLS.
    HttpClient c;
    c.struSettings.on_headers_complete = OnHeadersComplete;
    c.struSettings.on_body = OnBody;
    c.struSettings.on_message_complete = OnMessageComplete;
    HttpSlot s{};
    s.pstruClient = &c;
    s.pfunData = pfunData;
    s.pvUser = pvUser;
    s.iSock = -1;
    s.ucState = kStateConnected;
    http_parser_init(&s.struParser, HTTP_RESPONSE);
    s.struParser.data = &s;
    for (uint32_t i = 0; i < uiCount && s.ucState == kStateConnected; ++i) {
        if (puiLens[i] > 0) {
            Parse(&c, &s, ppcPieces[i], static_cast<int>(puiLens[i]));
        }
    }
    if (iClosed && s.ucState == kStateConnected) {
        Parse(&c, &s, nullptr, 0);
    }
    return s.ucState;
}
