// The object-store connection of sessions and file tasks: resolve, non-blocking connect, one request over a
// verified TLS session (or plain HTTP), non-blocking reads, and the answer-header helpers.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/cloud/md_cloud_session.h"

// Carries one request and its answer over a single connection struct that the caller owns. The
// caller resets it once, starts a connect, polls with the check until the state is connected or
// failed, sends the request, then reads until it has what it needs. Failed attempts advance an
// attempt counter that picks among the host's addresses. The socket and TLS handles change hands
// under the cloud mutex, because a stop can shut the socket down from another thread. The
// remaining functions parse answer headers in a raw byte buffer and check text before it goes into
// a request.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

// Sets iSock to -1 because 0 is a valid descriptor and the code tests for an open socket with
// iSock >= 0. Nothing is closed here, so call it on a struct that holds no open socket or TLS
// session.
void Md_Cloud_ConnReset(stru_MD_CLOUD_CONN *c) {
    std::memset(c, 0, sizeof(*c));
    c->iSock = -1;
}

// Starts a connect and returns without waiting for it. On 0 the state is CONN_CONNECTED if the
// connect finished at once, else CONN_CONNECTING until Md_Cloud_ConnCheck settles it. On -1 no
// socket is kept and the state is untouched, so the caller may simply call again.
int Md_Cloud_ConnectServer(stru_MD_CLOUD_CONN *c, const char *pcHostPort, int iPlain) {
    if (pcHostPort == nullptr || !Md_Cloud_SafeText(pcHostPort)) return -1;
    c->usPort = iPlain ? 80 : 443;
    const char *colon = std::strrchr(pcHostPort, ':');
    size_t uiHost = colon != nullptr ? static_cast<size_t>(colon - pcHostPort) : std::strlen(pcHostPort);
    // A length equal to the field size is refused too, since the terminator needs the last byte.
    if (uiHost == 0 || uiHost >= sizeof(c->acHost)) return -1;
    std::memcpy(c->acHost, pcHostPort, uiHost);
    c->acHost[uiHost] = 0;
    if (colon != nullptr) c->usPort = static_cast<uint16_t>(std::atoi(colon + 1));
    stru_QUIL_HOST_LIST list;
    int n = Quil_InetGetHostByName(c->acHost, &list);
    if (n <= 0) {
        CL_LOG(QUIL_LOG_ERR, " %s get addr err", c->acHost);
        return -1;
    }
    // The counter wraps over the resolved list: with 3 addresses and uiAttempt 4, index 1 is used.
    stru_QUIL_ADDR a = list.astruAddr[c->uiAttempt % static_cast<uint32_t>(n)];
    a.usPort = c->usPort;
    CL_LOG(QUIL_LOG_INFO, "start connect aws host %s port %u", c->acHost, c->usPort);
    int s = Quil_SocketOpen(a.usFamily, QUIL_SOCK_TCP, 0, 1);
    int done = 0;
    if (s < 0 || Quil_SocketConnect(s, &a, &done) != 0) {
        if (s >= 0) Quil_SocketClose(s);
        CL_LOG(QUIL_LOG_ERR, "Connect server fail");
        c->uiAttempt += 1;  // the next try takes the host's next address
        return -1;
    }
    // Socket and state are published together, so a thread holding the mutex sees both or neither.
    Md_Cloud_Lock();
    c->iSock = s;
    c->ucConnState = done ? CONN_CONNECTED : CONN_CONNECTING;
    Md_Cloud_UnLock();
    return 0;
}

// Takes the mutex itself; the file tasks call it with the mutex released. A second call does
// nothing more, because both handles are cleared as they are released. The TLS session goes before
// the socket it was created on.
void Md_Cloud_ConnClose(stru_MD_CLOUD_CONN *c) {
    // Under the cloud mutex: NQ_Stop shuts sockets down from another thread and must never meet a reused one.
    Md_Cloud_Lock();
    if (c->pstruSsl != nullptr) {
        Kesta_SSL_Destroy(c->pstruSsl);
        c->pstruSsl = nullptr;
    }
    if (c->iSock >= 0) {
        Quil_SocketClose(c->iSock);
        c->iSock = -1;
    }
    c->ucConnState = CONN_IDLE;
    Md_Cloud_UnLock();
}

void Md_Cloud_ConnShutdown(stru_MD_CLOUD_CONN *c) {
    // Only the socket: the TLS session stays its owner's, who destroys it when its read ends.
    if (c->iSock >= 0) Quil_SocketShutDown(c->iSock, 2);
}

// Blocks the calling thread through handshake and write, which is why file tasks call it from
// cloud_block. On success the socket is non-blocking again for Md_Cloud_ConnRead; on failure the
// connection is already closed and the attempt counter advanced.
int Md_Cloud_SendReqMsg(stru_MD_CLOUD_CONN *c, const char *pcReq, int iPlain) {
    const int iLen = static_cast<int>(std::strlen(pcReq));
    Quil_SocketSetBlocking(c->iSock, 1);
    int iRet = 0;
    if (iPlain) {
        int iSent = 0;
        while (iSent < iLen) {
            int iFlag = 0;
            int n = Quil_SocketSend(c->iSock, pcReq + iSent, static_cast<uint32_t>(iLen - iSent), &iFlag);
            // A set flag means try again, so the loop goes on; without it, a result of 0 or less
            // ends the request.
            if (n <= 0 && iFlag == 0) {
                CL_LOG(QUIL_LOG_ERR, "send request error");
                iRet = -1;
                break;
            }
            if (n > 0) iSent += n;
        }
    } else {
        if (Kesta_SSL_Create(c->iSock, &c->pstruSsl) != 0 || Kesta_SSL_SetClientMode(c->pstruSsl, 1) != 0) {
            CL_LOG(QUIL_LOG_ERR, "set ssl fd err");
            iRet = -1;
        } else if (Kesta_SSL_Connect(c->pstruSsl, c->acHost, 1) != 0) {
            CL_LOG(QUIL_LOG_ERR, "ssl connect err");
            iRet = -1;
        } else {
            int iCount = 0;
            // A short write counts as a failure, because the rest of the request is not sent
            // later.
            if (Kesta_SSL_Write(c->pstruSsl, pcReq, iLen, &iCount) != 0 || iCount != iLen) {
                CL_LOG(QUIL_LOG_ERR, "send ssl request error");
                iRet = -1;
            }
        }
    }
    if (iRet != 0) {
        Md_Cloud_ConnClose(c);
        c->uiAttempt += 1;
        return -1;
    }
    Quil_SocketSetBlocking(c->iSock, 0);
    return 0;
}

// Returns the number of bytes read, 0 when nothing is there yet, and -1 when the connection is
// over or was never set up. A zero-length request also gives 0, so a caller with a full buffer
// must notice that itself or it would poll without end.
int Md_Cloud_ConnRead(stru_MD_CLOUD_CONN *c, void *pvBuf, uint32_t uiLen, int iPlain) {
    if (uiLen == 0) return 0;
    if (iPlain) {
        if (c->iSock < 0) return -1;
        int iFlag = 0;
        int n = Quil_SocketRecv(c->iSock, pvBuf, uiLen, &iFlag);
        if (n > 0) return n;
        return iFlag != 0 ? -1 : 0;
    }
    if (c->pstruSsl == nullptr) return -1;
    int iCount = 0;
    if (Kesta_SSL_Read(c->pstruSsl, pvBuf, static_cast<int>(uiLen), &iCount) == 0) return iCount;
    return Kesta_SSL_GetLastError(c->pstruSsl) == KESTA_SSL_WANT_READ ? 0 : -1;
}

// A finished non-blocking connect makes the socket ready whether it succeeded or not; the pending
// socket error tells the two apart.
void Md_Cloud_ConnCheck(stru_MD_CLOUD_CONN *c, QUIL_FDSET hSet) {
    if (c->ucConnState != CONN_CONNECTING || c->iSock < 0 || !Quil_InetFDIsSet(c->iSock, hSet)) return;
    int iErr = 0;
    c->ucConnState = Quil_SocketGetPendingError(c->iSock, &iErr) != 0 || iErr != 0 ? CONN_FAILED : CONN_CONNECTED;
}

// The result counts the blank line, so it is also the offset of the first body byte; 0 means the
// header is still incomplete. "HTTP/1.1 200 OK" is 15 bytes, so followed directly by the blank
// line it gives 19.
uint32_t Md_Cloud_HttpHeadLen(const uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i + 4 <= n; ++i) {
        if (p[i] == '\r' && p[i + 1] == '\n' && p[i + 2] == '\r' && p[i + 3] == '\n') return i + 4;
    }
    return 0;
}

int Md_Cloud_HttpStatus(const uint8_t *p, uint32_t n) {
    if (n < 12 || std::memcmp(p, "HTTP/", 5) != 0) return -1;
    int v = 0;
    // "HTTP/1.1 " takes bytes 0 to 8, so the code sits at 9 to 11; "206" builds up as 2, 20, 206.
    for (int i = 9; i < 12; ++i) {
        if (!std::isdigit(p[i])) return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// Returns 1 with the first matching header's value, or 0. Names match without regard to case.
// uiSize includes the terminator, so a 32-byte field takes values of up to 31 characters.
int Md_Cloud_HttpHeader(const uint8_t *p, uint32_t n, const char *pcName, char *pcOut, size_t uiSize) {
    const size_t k = std::strlen(pcName);
    uint32_t i = 0;
    // Skip the status line, then look at the start of each header line.
    while (i < n && p[i] != '\n') ++i;
    while (++i < n) {
        uint32_t e = i;
        while (e < n && p[e] != '\n') ++e;
        // The length test comes first so that p[i + k] stays inside this line; the colon test
        // keeps a longer name with the same beginning from matching.
        if (e - i > k && p[i + k] == ':' && strncasecmp(reinterpret_cast<const char *>(p + i), pcName, k) == 0) {
            uint32_t v = i + static_cast<uint32_t>(k) + 1;
            while (v < e && (p[v] == ' ' || p[v] == '\t')) ++v;
            uint32_t end = e;
            while (end > v && (p[end - 1] == '\r' || p[end - 1] == ' ')) --end;
            if (end - v + 1 > uiSize) return 0;  // longer than its field: treated as missing
            std::memcpy(pcOut, p + v, end - v);
            pcOut[end - v] = 0;
            return 1;
        }
        i = e;
    }
    return 0;
}

// Refuses null, empty text, spaces, control bytes and DEL. In a host name a space or line break
// would split the header or start another one.
int Md_Cloud_SafeText(const char *pc) {
    if (pc == nullptr || pc[0] == 0) return 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pc); *p != 0; ++p) {
        if (*p <= 0x20 || *p == 0x7F) return 0;
    }
    return 1;
}

// Null means nothing to sign, a refused value or no memory, so callers check for themselves
// whether any value was present. The caller frees the result. It has no final line break; the
// request format adds that.
char *Md_Cloud_SignBlock(const char *pcSha, const char *pcDate, const char *pcAuth) {
    const char *a = pcSha ? pcSha : "", *b = pcDate ? pcDate : "", *c = pcAuth ? pcAuth : "";
    if (a[0] == 0 && b[0] == 0 && c[0] == 0) return nullptr;
    // The authorization value holds spaces between its parts; CR, LF and other control bytes never pass.
    auto ok = [](const char *t, bool bSpace) {
        for (const unsigned char *p = reinterpret_cast<const unsigned char *>(t); *p != 0; ++p) {
            if (*p < 0x20 || *p == 0x7F || (*p == ' ' && !bSpace)) return false;
        }
        return true;
    };
    if (!ok(a, false) || !ok(b, false) || !ok(c, true)) return nullptr;
    // The fixed text takes 51 bytes and the terminator one, so 128 leaves room to spare.
    size_t n = std::strlen(a) + std::strlen(b) + std::strlen(c) + 128;
    char *out = static_cast<char *>(std::malloc(n));
    if (out == nullptr) return nullptr;
    std::snprintf(out, n, "x-amz-content-sha256:%s\r\nX-Amz-Date:%s\r\nAuthorization: %s", a, b, c);
    return out;
}
