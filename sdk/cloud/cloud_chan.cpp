// The upload channel "CloudExternChan": one file at a time, over its own TLS connection to the object store, as one
// HTTP/1.1 PUT with "Expect:100-continue", streamed in 2048-byte pieces. The newest task goes first.
//
// Sockets stay non-blocking; every wait (connect, a full send buffer, a response) is a bounded poll in 100-ms
// slices that also ends when the channel stops, so NQ_Stop never waits long on a stalled store.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "account/acc_store.h"
#include "cloud/cloud.h"
#include "cloud/cloud_thread.h"

namespace {

constexpr uint32_t kPieceSize = 2048;
// Compared with ">", so five failures in a row are borne and the sixth ends the task. A piece sent
// whole sets the count back to 0.
constexpr uint32_t kMaxFailures = 5;
constexpr int64_t kRetryGapS = 2;
// A retry time further ahead than this can't come from the 2-s gap, so it is taken as a clock that
// was set back.
constexpr int64_t kClockBackS = 300;
constexpr int kSliceMs = 100;
constexpr int kConnectSlices = 50;   // 5 s for the TCP connect
constexpr int kSendSlices = 50;      // 5 s for a full send buffer
constexpr int kResponseSlices = 150; // 15 s for a response head
constexpr int kBodySlices = 10;      // 1 s for the body of a refusal
constexpr int kSendBufBytes = 16000;

// One queued upload, living in the channel's pool. It starts as all zero bytes from memset, so its
// members must stay plain data for which zero is a valid start. Once queued, the channel thread
// works on it without the lock.
struct ChanTask {
    uint8_t *pucBuf;
    // Bytes of pucBuf still to be sent, starting at uiOffset; the next piece is read from the file
    // only when this is 0.
    uint32_t uiPending;
    uint32_t uiOffset;
    uint32_t uiBufSize;
    uint32_t uiState;  // 0 connect, 1 send, 2 all sent, 3 finished
    uint32_t uiBytesSent;
    uint32_t uiFileSize;
    uint32_t uiFileType;
    uint32_t uiFailures;
    int64_t llNextTry;
    char acDid[CLOUD_DID_LEN];
    char acFileID[CLOUD_FILEID_LEN];
    char acBucket[CLOUD_BUCKET_LEN];
    char acPath[CLOUD_PATH_LEN];
    char acLocalPath[CLOUD_LOCAL_PATH_LEN];
    char acDesc[CLOUD_DESC_LEN];
    PFUN_CLOUD_CHAN_RESULT pfunResult;
    uint32_t uiUser;
    QUIL_FILE hFile;
    stru_CLOUD_CONN *pstruConn;
    bool bStored;  // every byte went out and the store's final status was 2xx
    stru_QUIL_LIST_NODE struNode;
};

CloudThread g_thread;
// Guards the list's links and count, not the transfer: the thread holds it just long enough to
// look at the head or unlink a task, so queueing a file never waits for the network.
std::mutex g_chanMutex;  // the channel lock
stru_QUIL_LIST g_struTasks = {};
QUIL_MEMOWNER g_hPool = nullptr;

bool SendsFile(uint32_t uiFileType) {
    return uiFileType == CLOUD_FILE_LOG || uiFileType == CLOUD_FILE_AIFACE || uiFileType == CLOUD_FILE_PTZ ||
           uiFileType == CLOUD_FILE_SOUND;
}

// Waits until the socket is readable (bRead) or writable, in slices; false at the limit or when the channel stops.
bool WaitSock(int iSock, bool bRead, int iSlices) {
    QUIL_FDSET h = Quil_InetFDCreate();
    if (h == nullptr) {
        return false;
    }
    bool bReady = false;
    for (int i = 0; i < iSlices && g_thread.Running(); ++i) {
        Quil_InetFDZero(h);
        Quil_InetFDSet(iSock, h);
        // 0 means the slice passed with nothing ready, so the loop looks at the running mark and
        // waits again. A negative result ends the wait as not ready.
        int iRet = Quil_SocketSelect(iSock + 1, bRead ? h : nullptr, bRead ? nullptr : h, nullptr, kSliceMs);
        if (iRet != 0) {
            bReady = iRet > 0;
            break;
        }
    }
    Quil_InetFDDelete(h);
    return bReady;
}

// The request line's target without its query, for the log.
void LogTarget(const stru_CLOUD_SOCK *s, char *pcOut, size_t uiSize) {
    char acPath[CLOUD_REQ_PATH_LEN];
    Quil_LogUrl(s->acPath, acPath, sizeof(acPath));
    std::snprintf(pcOut, uiSize, "%s%s", s->acHost, acPath);
}

// Expects s->iSock to be negative on entry. When a TLS step fails, the connected socket stays in
// s, and the caller must run CloseSocket.
int OpenSocket(stru_CLOUD_SOCK *s) {
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(s->acHost, s->usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &struList) != 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "Get host by name failed,host: %s", s->acHost);
        return -1;
    }
    // Addresses are tried in the order given until one connects; each may take the full 5 s.
    for (uint32_t i = 0; i < struList.uiCount && s->iSock < 0; ++i) {
        // The store is reached over IPv4 only: IPv6 records are skipped.
        if (struList.astruAddr[i].usFamily == QUIL_AF_INET6) {
            continue;
        }
        int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
        if (iSock < 0) {
            continue;
        }
        int iDone = 0;
        int iErr = -1;
        // A non-blocking connect either finishes at once (iDone 1) or is still going on. In the
        // second case the socket turns writable on failure as well as on success, so the pending
        // error has to be read to tell them apart.
        if (Quil_SocketConnect(iSock, &struList.astruAddr[i], &iDone) == 0 &&
            (iDone == 1 || (WaitSock(iSock, false, kConnectSlices) && Quil_SocketGetPendingError(iSock, &iErr) == 0 &&
                            iErr == 0))) {
            Quil_SocketSetSendBufSize(iSock, kSendBufBytes);
            s->iSock = iSock;
        } else {
            Quil_SocketClose(iSock);
        }
    }
    if (s->iSock < 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "creat socket fail");
        return -1;
    }
    if (Kesta_SSL_Create(s->iSock, &s->pstruSsl) != 0 || s->pstruSsl == nullptr) {
        CLOUD_LOG(QUIL_LOG_ERR, "ssl creat err ");
        s->pstruSsl = nullptr;
        return -1;
    }
    if (Kesta_SSL_SetClientMode(s->pstruSsl, 1) != 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "SSL connect err: %u,errno %u", Kesta_SSL_GetLastError(s->pstruSsl),
                  Quil_SocketGetLastError());
        // Destroyed and cleared here, so that the CloseSocket that follows doesn't destroy it a
        // second time.
        Kesta_SSL_Destroy(s->pstruSsl);
        s->pstruSsl = nullptr;
        return -1;
    }
    if (Kesta_SSL_Connect(s->pstruSsl, s->acHost, 1) != 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "SSL connect err: %u,errno %u port %u ", Kesta_SSL_GetLastError(s->pstruSsl),
                  Quil_SocketGetLastError(), s->usPort);
        Kesta_SSL_Destroy(s->pstruSsl);
        s->pstruSsl = nullptr;
        return -1;
    }
    return 0;
}

// Works on a half-opened connection too. The TLS object goes first because it still refers to the
// socket.
void CloseSocket(stru_CLOUD_SOCK *s) {
    if (s->pstruSsl != nullptr) {
        Kesta_SSL_Destroy(s->pstruSsl);
    }
    if (s->iSock >= 0) {
        Quil_SocketShutDown(s->iSock, 2);
        Quil_SocketClose(s->iSock);
    }
    *s = stru_CLOUD_SOCK{};
    // The zeroed structure would name descriptor 0, which is a valid one: OpenSocket would then
    // skip its connect loop and a later close would hit a foreign descriptor.
    s->iSock = -1;
}

// Reads a response head (and, for a refusal, once more for its body); its status, or -1 for none or no HTTP.
int ProcResponse(stru_CLOUD_SOCK *s) {
    char acBuf[1024];
    int iLen = 0;
    if (s->pstruSsl != nullptr) {
        // Reads until the blank line that ends the head, until 1023 bytes are in (the last byte is
        // kept for the NUL), or until the wait runs out. A head may arrive in several reads, so
        // the search covers all that has come so far.
        for (int iSlices = 0; iLen < static_cast<int>(sizeof(acBuf)) - 1;) {
            int iCount = 0;
            if (Kesta_SSL_Read(s->pstruSsl, acBuf + iLen, static_cast<int>(sizeof(acBuf)) - 1 - iLen, &iCount) == 0 &&
                iCount > 0) {
                iLen += iCount;
                acBuf[iLen] = '\0';
                if (iLen >= 5 && std::strstr(acBuf, "\r\n\r\n") != nullptr) {
                    break;
                }
                continue;
            }
            // Each read that brings nothing uses up one slice, and 150 slices of 100 ms make the
            // 15 s. A slice that merely timed out passes both tests inside and leads to another
            // read; a real TLS error, the limit or a stopped channel ends the loop, and whatever
            // has arrived is still parsed.
            if (Kesta_SSL_GetLastError(s->pstruSsl) != KESTA_SSL_WANT_READ || ++iSlices > kResponseSlices ||
                !WaitSock(s->iSock, true, 1)) {
                if (Kesta_SSL_GetLastError(s->pstruSsl) != KESTA_SSL_WANT_READ) {
                    CLOUD_LOG(QUIL_LOG_ERR, "recv data len: %d, err=%u", iCount, Kesta_SSL_GetLastError(s->pstruSsl));
                    break;
                }
                if (iSlices > kResponseSlices || !g_thread.Running()) {
                    break;
                }
            }
        }
    }
    acBuf[iLen] = '\0';
    if (iLen >= static_cast<int>(sizeof(acBuf)) - 1) {
        CLOUD_LOG(QUIL_LOG_ERR, "recv data too large: %d >= %d", iLen, static_cast<int>(sizeof(acBuf)) - 1);
    }
    if (iLen == 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "recv no response %p", static_cast<void *>(s));
        return -1;
    }
    uint32_t uiBodyHere = 0;
    int iStatus = Cloud_ParseStatus(acBuf, static_cast<uint32_t>(iLen), &uiBodyHere);
    if (iStatus < 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "invalid http %p : %d bytes", static_cast<void *>(s), iLen);
        return -1;
    }
    // Can't be NULL here, because Cloud_ParseStatus has just found the same text in this buffer.
    const char *pcHttp = std::strstr(acBuf, "HTTP/1.1");
    char *pcEnd = std::strstr(acBuf, "\r\n");
    if (pcEnd != nullptr) {
        *pcEnd = '\0';  // only the status line goes to the log
    }
    int iBodyHere = static_cast<int>(uiBodyHere);
    // This second read serves the log alone: the status returned is the same with or without a
    // body, and a store that sends none costs about 1 s at most.
    if (iStatus != 100 && iStatus != 200 && (iStatus < 200 || iStatus > 299) && iBodyHere == 0) {
        // A refusal whose body did not come with its head: read once more for it (only its size is logged).
        char acBody[1024];
        int iBody = 0;
        for (int i = 0; i < kBodySlices && iBody == 0; ++i) {
            int iCount = 0;
            if (Kesta_SSL_Read(s->pstruSsl, acBody, sizeof(acBody) - 1, &iCount) == 0 && iCount > 0) {
                iBody = iCount;
            } else if (Kesta_SSL_GetLastError(s->pstruSsl) != KESTA_SSL_WANT_READ || !WaitSock(s->iSock, true, 1)) {
                break;
            }
        }
        if (iBody == 0) {
            CLOUD_LOG(QUIL_LOG_ERR, "failed to recv http response body(0x%x): %d", static_cast<unsigned>(iStatus),
                      iBody);
        }
    }
    CLOUD_LOG(QUIL_LOG_INFO, "http response(0x%x): %s", static_cast<unsigned>(iStatus), pcHttp);
    return iStatus;
}

// Writes all bytes, waiting up to 5 s while the send buffer is full: 0, -15 (partly sent, *puiSent set), -1.
int SendData(stru_CLOUD_CONN *c, const uint8_t *pucData, uint32_t uiSize, uint32_t *puiSent) {
    stru_CLOUD_SOCK *s = &c->struSock;
    uint32_t uiTick = Quil_GetTickCount();
    uint32_t uiDone = 0;
    while (uiDone < uiSize) {
        int iCount = 0;
        int iRet = Kesta_SSL_Write(s->pstruSsl, pucData + uiDone, static_cast<int>(uiSize - uiDone), &iCount);
        // Bytes are counted even when the write reports an error, so the next write goes on after
        // them and nothing is sent twice.
        uiDone += iCount > 0 ? static_cast<uint32_t>(iCount) : 0;
        if (iRet == 0 && uiDone >= uiSize) {
            break;
        }
        int iErr = Kesta_SSL_GetLastError(s->pstruSsl);
        // A short but successful write goes straight on with the rest. A full send buffer gets up
        // to 5 s each time it stalls, so a slow but moving connection may take longer than that in
        // total.
        if (iRet == 0 || (iErr == KESTA_SSL_WANT_WRITE && WaitSock(s->iSock, false, kSendSlices))) {
            continue;
        }
        CLOUD_LOG(QUIL_LOG_ERR, "failed to ssl_write [%s] len:%d bytes:ssl errno =%d, error=%d, sent=%u", s->acHost,
                  static_cast<int>(uiSize), iErr, Quil_SocketGetLastError(), uiDone);
        c->uiBytesSent += uiDone;
        // -15 tells the caller it may go on later from *puiSent. The request header is sent with a
        // NULL puiSent and so gets -1 instead: it has no place to resume from.
        if (iErr == KESTA_SSL_WANT_WRITE && puiSent != nullptr && g_thread.Running()) {
            *puiSent = uiDone;
            return -15;
        }
        return -1;
    }
    uint32_t uiNow = Quil_GetTickCount();
    c->uiBytesSent += uiSize;
    c->uiLastSendTick = uiNow;
    if (uiNow - uiTick >= 1500) {
        CLOUD_LOG(QUIL_LOG_WARN, "too long time (%u) to send: connsocket=0x%x", uiNow - uiTick,
                  static_cast<unsigned>(s->iSock));
    }
    if (puiSent != nullptr) {
        *puiSent = uiSize;
    }
    return 0;
}

// The first call for a connection sends the request header and waits for the store's go-ahead
// before any file byte leaves; later calls find uiHeaderSent set and go directly to the data.
int ConnSend(stru_CLOUD_CONN *c, const uint8_t *pucData, uint32_t uiSize, uint32_t *puiSent) {
    if (c == nullptr || c->uiUsed == 0 || pucData == nullptr) {
        return -1;
    }
    if (c->uiHeaderSent != 0) {
        return SendData(c, pucData, uiSize, puiSent);
    }
    stru_CLOUD_SOCK *s = &c->struSock;
    char acTarget[CLOUD_HOST_LEN + CLOUD_REQ_PATH_LEN];
    LogTarget(s, acTarget, sizeof(acTarget));
    for (int iTry = 0; iTry < 2 && g_thread.Running(); ++iTry) {
        const char *pcStep = "snprintf";
        int iRet = -1;
        // Content-Length is the file size given when the task was queued, and StepSend counts its
        // bytes against that same number. The path carries the query of the upload address.
        int iLen = std::snprintf(s->acHeader, sizeof(s->acHeader),
                                 "PUT %s HTTP/1.1\r\nHost:%s\r\nExpect:100-continue\r\nConnection: Keep-Alive\r\n"
                                 "Content-Length:%u\r\n\r\n",
                                 s->acPath, s->acHost, c->uiContentLen);
        // The fixed text takes 86 characters, so path, host and length digits together may have
        // 937. A path that Cloud_ParseUrl accepts can still be too long here.
        if (iLen < 0 || iLen >= static_cast<int>(sizeof(s->acHeader))) {
            CLOUD_LOG(QUIL_LOG_ERR, "Http header len over maxlen");
        } else {
            CLOUD_LOG(QUIL_LOG_INFO, "req header(%p): PUT %s", static_cast<void *>(c), acTarget);
            pcStep = "Cloud_SendData";
            iRet = SendData(c, reinterpret_cast<const uint8_t *>(s->acHeader), static_cast<uint32_t>(iLen), nullptr);
            if (iRet == 0) {
                pcStep = "Cloud_ProcResponse";
                int iStatus = ProcResponse(s);
                // 100 is the answer to "Expect:100-continue"; 200 is taken as leave to send as
                // well. Any other status counts as a failed try.
                if (iStatus == 100 || iStatus == 200) {
                    c->uiHeaderSent = 1;
                    return SendData(c, pucData, uiSize, puiSent);
                }
                iRet = -1;
            }
        }
        CLOUD_LOG(QUIL_LOG_ERR, "call fun:(%s) err<%d>", pcStep, iRet);
        CLOUD_LOG(QUIL_LOG_ERR, "failed(%d) to send header(%p): PUT %s", iRet, static_cast<void *>(c), acTarget);
        Quil_Sleep(100);
    }
    CLOUD_LOG(QUIL_LOG_ERR, "have not sent header(%p): PUT %s", static_cast<void *>(c), acTarget);
    return -1;
}

// Gets an address, splits it and opens the connection. On failure the address and the record stay
// with the caller, which gives both back through DropConn.
int ConnStart(stru_CLOUD_CONN *c, const char *pcDesc) {
    if (c == nullptr || c->uiUsed == 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "invalid resource magic");
        return -1;
    }
    if (c->pstruUrl == nullptr) {
        // The pool is chosen by the connection's file type, kind and device, so these must be
        // filled in before. The call can hold the channel thread while it waits for an address.
        c->pstruUrl = Cloud_ResAllocUrl(c, pcDesc);
        if (c->pstruUrl == nullptr) {
            CLOUD_LOG(QUIL_LOG_ERR, "call fun:(%s) err<%d>", "Cloud_ResAllocUrl", -1);
            return -1;
        }
    }
    stru_CLOUD_SOCK *s = &c->struSock;
    if (Cloud_ParseUrl(c->pstruUrl->acUrl, s->acHost, &s->usPort, s->acPath) != 0) {
        char acUrl[CLOUD_URL_LEN];
        // The address goes through Quil_LogUrl before it is logged, never as it stands.
        Quil_LogUrl(c->pstruUrl->acUrl, acUrl, sizeof(acUrl));
        CLOUD_LOG(QUIL_LOG_ERR, "failed to parse usrl %s", acUrl);
        return -1;
    }
    if (OpenSocket(s) != 0) {
        CloseSocket(s);
        CLOUD_LOG(QUIL_LOG_ERR, "failed to open conn %p ", static_cast<void *>(c));
        return -1;
    }
    CLOUD_LOG(QUIL_LOG_INFO, "cloud conn open conn %p url %p", static_cast<void *>(c),
              static_cast<void *>(c->pstruUrl));
    return 0;
}

// The address goes back and its pointer is cleared before the record is released, because a
// released record may be taken for another upload at once and must not still point at an address
// on the free list.
void ConnClose(stru_CLOUD_CONN *c) {
    if (c == nullptr || c->uiUsed == 0) {
        return;
    }
    CloseSocket(&c->struSock);
    CLOUD_LOG(QUIL_LOG_INFO, "close Conn, conn(%p),uri(%p)", static_cast<void *>(c), static_cast<void *>(c->pstruUrl));
    Cloud_ResFreeUrl(c->pstruUrl);
    c->pstruUrl = nullptr;
    Cloud_ResReleaseConn(c);
}

// May be called again: the pointer is cleared, and ConnClose ignores NULL. The failure paths and
// ReleaseTask rely on this.
void DropConn(ChanTask *t) {
    ConnClose(t->pstruConn);
    t->pstruConn = nullptr;
}

// Like DropConn it can run twice, since both pointers are cleared after use.
void CloseFile(ChanTask *t) {
    if (t->hFile != nullptr) {
        Quil_FileClose(t->hFile);
        t->hFile = nullptr;
    }
    free(t->pucBuf);
    t->pucBuf = nullptr;
}

// Takes the task from state 0 to 1 with an open connection, file and buffer. A missing record or a
// failed connection leaves it in state 0, to be tried again with a fresh connection after the gap.
int StepConnect(ChanTask *t) {
    uint32_t uiKind = Cloud_ContentKind(t->acLocalPath);
    stru_CLOUD_CONN *c = Cloud_ResMallocConnMem();
    if (c == nullptr) {
        ++t->uiFailures;
        return -1;
    }
    c->uiFileType = t->uiFileType;
    c->uiKind = uiKind;
    c->uiContentLen = t->uiFileSize;
    Acc_CopyText(c->acDid, sizeof(c->acDid), t->acDid, CLOUD_DID_LEN - 1);
    t->pstruConn = c;
    if (ConnStart(c, t->acDesc) != 0) {
        ++t->uiFailures;
        CLOUD_LOG(QUIL_LOG_ERR, "Mecs conn start fail,%p", static_cast<void *>(c));
        DropConn(t);
        return -1;
    }
    if (!SendsFile(t->uiFileType)) {
        // Nothing could be sent for it: the task ends as failed.
        DropConn(t);
        t->uiState = 3;
        return -1;
    }
    t->hFile = Quil_FileOpen(t->acLocalPath, QUIL_FILE_READ);
    t->pucBuf = static_cast<uint8_t *>(malloc(kPieceSize));
    // Not retried: a local file that can't be opened, or a missing buffer, ends the task at once
    // as failed.
    if (t->hFile == nullptr || t->pucBuf == nullptr) {
        ++t->uiFailures;
        CloseFile(t);
        DropConn(t);
        t->uiState = 3;
        return -1;
    }
    t->uiBufSize = kPieceSize;
    t->uiState = 1;
    return 0;
}

// Sends at most one piece and returns, so that between pieces the loop can see a stop or a newer
// task.
int StepSend(ChanTask *t) {
    // A piece left over from an earlier call goes out before more is read; otherwise part of the
    // file would be lost.
    if (t->uiPending == 0) {
        int iRead = Quil_FileRead(t->hFile, t->pucBuf, t->uiBufSize);
        t->uiPending = iRead > 0 ? static_cast<uint32_t>(iRead) : 0;
        t->uiOffset = 0;
    }
    // The file gave no more bytes before its announced size was reached. StepFinish then finds the
    // count too small and fails the upload without waiting for an answer.
    if (t->uiPending == 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "read file err");
        t->uiState = 2;
        return -1;
    }
    uint32_t uiSent = 0;
    int iRet = ConnSend(t->pstruConn, t->pucBuf + t->uiOffset, t->uiPending, &uiSent);
    if (iRet == 0) {
        t->uiFailures = 0;
        t->uiBytesSent += t->uiPending;
        t->uiPending = 0;
    } else if (iRet == -15) {
        // Keeps the unsent rest for the next call: of 2048 bytes with 500 sent, 1548 stay pending
        // from offset 500. It counts as a failure, so a connection that stalls again and again
        // ends too.
        ++t->uiFailures;
        t->uiPending -= uiSent;
        t->uiOffset += uiSent;
        t->uiBytesSent += uiSent;
    } else {
        ++t->uiFailures;
    }
    // The count is held against the size given at queueing. A file of 5000 bytes goes out as 2048,
    // 2048 and 904, and the third piece moves the task to state 2.
    if (t->uiBytesSent >= t->uiFileSize) {
        t->uiState = 2;
    }
    return iRet;
}

// Ends the task in state 3 whatever the outcome; an upload that got this far isn't tried again.
int StepFinish(ChanTask *t) {
    CloseFile(t);
    stru_CLOUD_CONN *c = t->pstruConn;
    int iRet = -1;
    if (c != nullptr && c->pstruUrl != nullptr) {
        // Copied now because DropConn below hands the address back, while the result callback
        // needs these texts later.
        Acc_CopyText(t->acFileID, sizeof(t->acFileID), c->pstruUrl->acFileID, CLOUD_FILEID_LEN - 5);
        Acc_CopyText(t->acPath, sizeof(t->acPath), c->pstruUrl->acPath, CLOUD_PATH_LEN - 1);
        Acc_CopyText(t->acBucket, sizeof(t->acBucket), c->pstruUrl->acBucket, CLOUD_BUCKET_LEN - 5);
        // The earlier 100 only allowed the sending. This reads the store's verdict on the whole
        // file, and only after the last byte went out.
        if (t->uiBytesSent >= t->uiFileSize && c->uiResponseRead == 0) {
            int iStatus = ProcResponse(&c->struSock);
            if (iStatus >= 200 && iStatus <= 299) {
                c->uiResponseRead = 1;
                iRet = 0;
            } else {
                CLOUD_LOG(QUIL_LOG_ERR, "call fun:(%s) err<%d>", "Cloud_ProcResponse", iStatus);
            }
        }
    }
    // Stored only when every byte went out and the store took them; anything else fails the upload at once.
    t->bStored = iRet == 0;
    DropConn(t);
    t->uiState = 3;
    return iRet;
}

// The limit is looked at before the state, so it ends a task whether it fails while connecting or
// while sending. bStored is still false then, so the task is reported as failed.
int ChanExtTaskProc(ChanTask *t) {
    if (t->uiFailures > kMaxFailures) {
        CloseFile(t);
        DropConn(t);
        t->uiState = 3;
        return -1;
    }
    switch (t->uiState) {
        case 0:
            return StepConnect(t);
        case 1:
            return StepSend(t);
        case 2:
            return StepFinish(t);
        default:
            return -1;
    }
}

// Also serves tasks stopped halfway, whose file and connection may still be open. Both must go
// before the memory that holds their pointers.
void ReleaseTask(ChanTask *t) {
    CloseFile(t);
    DropConn(t);
    Quil_MemFree(t);
}

// Takes the head of the list afresh on each round and moves it one step. A file queued during a
// transfer becomes the head and overtakes it; the older task keeps its file, offset and connection
// and goes on when it is the head again.
void ProcessTaskEx() {
    uint32_t uiLoops = 0;
    while (g_thread.Running()) {
        int64_t llNow = Quil_Time();
        ChanTask *t = nullptr;
        {
            // The pointer stays valid after the lock is dropped: other threads only add tasks, and
            // while this loop runs it alone removes them.
            std::lock_guard<std::mutex> lock(g_chanMutex);
            if (g_struTasks.pstruHead != nullptr) {
                t = static_cast<ChanTask *>(g_struTasks.pstruHead->pvOwner);
            }
        }
        // A new task has llNextTry 0 and is due at once. If the clock is set back from 1000 to
        // 500, a retry time of 1002 lies 502 s ahead, more than 300, and the task runs instead of
        // waiting.
        if (t != nullptr && (llNow >= t->llNextTry || t->llNextTry - llNow > kClockBackS)) {
            int iRet = ChanExtTaskProc(t);
            if (t->uiState == 3) {
                {
                    std::lock_guard<std::mutex> lock(g_chanMutex);
                    // Unlinked by its own node, not as the head, because a newer task may have
                    // been put in front during the step.
                    Quil_list_NodeRmv(&g_struTasks, &t->struNode);
                }
                uint32_t uiStatus = t->bStored ? CLOUD_CHAN_DONE : CLOUD_CHAN_FAILED;
                if (uiStatus != CLOUD_CHAN_DONE) {
                    CLOUD_LOG(QUIL_LOG_ERR, "chan ext task send over max try times");
                }
                if (t->pfunResult != nullptr) {
                    // Called without the channel lock, so the callback may queue another file. The
                    // texts belong to the task, which is why it is released only afterwards.
                    t->pfunResult(t->uiUser, uiStatus, uiStatus == 0 ? t->acFileID : "",
                                  uiStatus == 0 ? t->acBucket : "", uiStatus == 0 ? t->acPath : "");
                }
                ReleaseTask(t);
            } else if (iRet != 0) {
                // Counted from the time before the step, so a step that itself took longer than 2
                // s is tried again without a further pause.
                t->llNextTry = llNow + kRetryGapS;
            }
        }
        bool bEmpty = false;
        {
            std::lock_guard<std::mutex> lock(g_chanMutex);
            bEmpty = g_struTasks.uiCount == 0;
        }
        if (bEmpty) {
            // Idle polling: a newly queued file is noticed within about 100 ms. With tasks in the
            // list the loop pauses 10 ms on each tenth round only, which keeps a transfer quick
            // and a wait for a retry from spinning without rest.
            Quil_Sleep(100);
        } else if (++uiLoops % 10 == 0) {
            Quil_Sleep(10);
        }
    }
}

}  // namespace

// Host and path are emptied first and filled only after all checks have passed, so a refused
// address leaves no half result; the port is then not written at all.
int Cloud_ParseUrl(const char *pcUrl, char *pcHost, uint16_t *pusPort, char *pcPath) {
    if (pcUrl == nullptr || pcHost == nullptr || pusPort == nullptr || pcPath == nullptr) {
        return -1;
    }
    pcHost[0] = '\0';
    pcPath[0] = '\0';
    const char *p = pcUrl;
    if (strncasecmp(p, "https://", 8) == 0) {
        p += 8;
    } else if (strncasecmp(p, "http://", 7) == 0) {
        p += 7;
    }
    const char *pcSlash = std::strchr(p, '/');
    if (pcSlash == nullptr) {
        return -1;
    }
    // The port is looked for in the authority only: a ':' in the path or query is no port separator.
    const char *pcColon = static_cast<const char *>(memchr(p, ':', static_cast<size_t>(pcSlash - p)));
    size_t uiHost = static_cast<size_t>((pcColon != nullptr ? pcColon : pcSlash) - p);
    // Used for both schemes when the address names no port, since the channel speaks TLS in either
    // case.
    uint32_t uiPort = 443;
    if (pcColon != nullptr) {
        uiPort = 0;
        for (const char *d = pcColon + 1; d < pcSlash; ++d) {
            // Checking the value before the next digit keeps it from overflowing: it can't pass
            // 655359. "host:99999/" gets through the loop and is refused by the range check below,
            // as is "host:/" with its 0.
            if (*d < '0' || *d > '9' || uiPort > 65535) {
                return -1;
            }
            uiPort = uiPort * 10 + static_cast<uint32_t>(*d - '0');
        }
    }
    if (uiHost < 1 || uiHost >= CLOUD_HOST_LEN || uiPort < 1 || uiPort > 65535) {
        return -1;
    }
    for (size_t i = 0; i < uiHost; ++i) {
        unsigned char ch = static_cast<unsigned char>(p[i]);
        // The host is copied into the request's Host line, where a space or line break would spoil
        // the header.
        if (ch <= ' ' || ch == 0x7F) {
            return -1;
        }
    }
    size_t uiPath = std::strlen(pcSlash);
    // Drops one trailing slash, so "/a/" becomes "/a", while a lone "/" stays.
    if (uiPath > 1 && pcSlash[uiPath - 1] == '/') {
        --uiPath;
    }
    if (uiPath >= CLOUD_REQ_PATH_LEN) {
        return -1;
    }
    char acPath[CLOUD_REQ_PATH_LEN];
    std::memcpy(acPath, pcSlash, uiPath);
    acPath[uiPath] = '\0';
    if (Quil_IdCheck(QUIL_ID_URLPATH, acPath) != 0) {
        return -1;
    }
    std::memcpy(pcHost, p, uiHost);
    pcHost[uiHost] = '\0';
    std::memcpy(pcPath, acPath, uiPath + 1);
    *pusPort = static_cast<uint16_t>(uiPort);
    return 0;
}

int Cloud_ParseStatus(const char *pcBuf, uint32_t uiLen, uint32_t *puiBodyHere) {
    if (puiBodyHere != nullptr) {
        *puiBodyHere = 0;
    }
    if (pcBuf == nullptr) {
        return -1;
    }
    // The text ends at uiLen or at the first NUL, so the buffer needs no terminator and the
    // searches below can't leave it.
    size_t uiText = strnlen(pcBuf, uiLen);
    std::string text(pcBuf, uiText);
    size_t uiHttp = text.find("HTTP/1.1");
    // The status is the number 9 characters after "HTTP/1.1": three digits.
    if (uiHttp == std::string::npos || uiHttp + 12 > uiText) {
        return -1;
    }
    int iStatus = 0;
    for (size_t i = uiHttp + 9; i < uiHttp + 12; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return -1;
        }
        iStatus = iStatus * 10 + (text[i] - '0');
    }
    // Counts what follows the blank line: "HTTP/1.1 403 Forbidden", the blank line and "no" give
    // 2. Without a blank line the count stays 0.
    size_t uiEnd = text.find("\r\n\r\n", uiHttp);
    if (puiBodyHere != nullptr && uiEnd != std::string::npos) {
        *puiBodyHere = static_cast<uint32_t>(uiText - (uiEnd + 4));
    }
    return iStatus;
}

uint32_t Cloud_ContentKind(const char *pcLocalPath) {
    if (pcLocalPath == nullptr) {
        return CLOUD_KIND_UNKNOWN;
    }
    // A file that opens is judged by its bytes alone, whatever its name says; even an empty one is
    // CLOUD_KIND_OTHER. The name decides only when the file can't be opened.
    QUIL_FILE h = Quil_FileOpen(pcLocalPath, QUIL_FILE_READ);
    if (h != nullptr) {
        uint8_t auc[8] = {0};
        int iRead = Quil_FileRead(h, auc, sizeof(auc));
        Quil_FileClose(h);
        if (iRead >= 4 && std::memcmp(auc, "RIFF", 4) == 0) {
            return CLOUD_KIND_WAV;
        }
        // The mark stands after a 4-byte field, so 8 bytes must have been read before it can be
        // compared.
        if (iRead >= 8 && std::memcmp(auc + 4, "ftyp", 4) == 0) {
            return CLOUD_KIND_MP4;
        }
        return CLOUD_KIND_OTHER;
    }
    // Matches anywhere in the path, not just at its end, and the first match in this order wins.
    if (std::strstr(pcLocalPath, ".mp4") != nullptr) {
        return CLOUD_KIND_MP4;
    }
    if (std::strstr(pcLocalPath, ".wav") != nullptr) {
        return CLOUD_KIND_WAV;
    }
    if (std::strstr(pcLocalPath, ".mp3") != nullptr) {
        return CLOUD_KIND_OTHER;
    }
    return CLOUD_KIND_UNKNOWN;
}

// Starting a running channel changes nothing and returns 0.
int Cloud_ChanStart(void) {
    if (g_thread.Running()) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_chanMutex);
        // The pool may still be there from a start whose thread could not be created; it is then
        // used again.
        if (g_hPool == nullptr) {
            g_hPool = Quil_MemOwnerCreate(0, "cloudchan", 6480000);
            if (g_hPool == nullptr) {
                return -1;
            }
        }
        // The list must be empty before the thread runs, since the thread looks at its head at
        // once.
        g_struTasks = stru_QUIL_LIST{};
    }
    return g_thread.Start("CloudExternChan", ProcessTaskEx);
}

void Cloud_ChanStop(void) {
    // Every wait of a transfer in progress looks at the running mark at least every 100 ms.
    if (!g_thread.Stop()) {
        CLOUD_LOG(QUIL_LOG_INFO, "has been stoped before");
        return;
    }
    std::lock_guard<std::mutex> lock(g_chanMutex);
    ChanTask *t = nullptr;
    // Tasks left are released without their callbacks.
    while ((t = static_cast<ChanTask *>(Quil_list_NodeRmvHead(&g_struTasks))) != nullptr) {
        ReleaseTask(t);
    }
    // Comes after the loop because the tasks live in this pool.
    Quil_MemOwnerDelete(g_hPool);
    g_hPool = nullptr;
}

int Cloud_ChanIsRunning(void) { return g_thread.Running() ? 1 : 0; }

int Cloud_ChanSendLocalFile(uint32_t uiUser, uint32_t uiFileType, uint32_t uiFileSize, const char *pcLocalPath,
                            const char *pcDid, const char *pcDesc, PFUN_CLOUD_CHAN_RESULT pfunResult) {
    if (!g_thread.Running()) {
        CLOUD_LOG(QUIL_LOG_ERR, "cloud does not run");
        return -1;
    }
    // Held from the allocation until the task is linked, because Cloud_ChanStop empties the list
    // and deletes the pool under the same lock.
    std::lock_guard<std::mutex> lock(g_chanMutex);
    auto *t = static_cast<ChanTask *>(Quil_MemAlloc(g_hPool, sizeof(ChanTask)));
    if (t == nullptr) {
        return -1;
    }
    // Zero gives the task its start values: state 0, no failures, due at once, no file, buffer or
    // connection.
    std::memset(t, 0, sizeof(*t));
    t->uiUser = uiUser;
    t->uiFileType = uiFileType;
    t->uiFileSize = uiFileSize;
    t->pfunResult = pfunResult;
    Acc_CopyText(t->acDid, sizeof(t->acDid), pcDid, CLOUD_DID_LEN - 1);
    Acc_CopyText(t->acDesc, sizeof(t->acDesc), pcDesc, CLOUD_DESC_LEN - 1);
    Acc_CopyText(t->acLocalPath, sizeof(t->acLocalPath), pcLocalPath, CLOUD_LOCAL_PATH_LEN - 1);
    Quil_list_NodeInit(&t->struNode, t);
    // Done last, when all fields are set, because the thread may take the task as soon as the lock
    // is free. Adding at the head is what makes the newest file go first.
    Quil_List_NodeAddHead(&g_struTasks, &t->struNode);
    CLOUD_LOG(QUIL_LOG_INFO, "send local file, name %s,type %u", t->acLocalPath, uiFileType);
    return 0;
}
