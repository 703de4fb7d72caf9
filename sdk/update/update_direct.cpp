// The direct TCP connection to the device's update process: connect, the start request, the image packets and the
// answers and status reports read back.
#include <cstring>

#include "update/update_internal.h"

namespace upd {
namespace {

constexpr int kSendBuf = 0x10000;
constexpr int kRecvBuf = 0x4000;
constexpr int kStartSendTries = 2000; // 1 ms apart: a fresh connection takes 448 bytes at once
// Upper limit on reads per call of ProcRecvLocked, so a peer that keeps sending can't hold the
// module's mutex without end. Bytes left over after the last round stay in the socket for the next
// readable event.
constexpr int kRecvRounds = 8;

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

// What OnMsg needs, passed through the parser's void pointer. It lives on the stack of
// ProcRecvLocked and points at that caller's event list, so it's valid only while
// TrasUpdate_ParseDirect runs.
struct RecvCtx {
    Task *t;
    Events *ev;
    int64_t llNow;
};

// Runs inside TrasUpdate_ParseDirect with the mutex already held, so it must not lock it again.
// Type 4 is the same value LegacyMsg writes into byte 2 of the requests. The length test comes
// first because both answers read pucBody[0]. An answer is stored as 1 for a zero first byte and 2
// for any other value.
void OnMsg(void *pvUser, uint8_t ucType, uint8_t ucCmd, const uint8_t *pucBody, uint32_t uiLen) {
    auto *c = static_cast<RecvCtx *>(pvUser);
    if (ucType != 4 || uiLen == 0) {
        return;
    }
    switch (ucCmd) {
        case TRAS_UPDATE_CMD_START_RSP:
            c->t->ucStartAnswer = pucBody[0] == 0 ? 1 : 2;
            break;
        case TRAS_UPDATE_CMD_NOTICE_RSP:
            c->t->ucReqAnswer = pucBody[0] == 0 ? 1 : 2;
            break;
        case TRAS_UPDATE_CMD_STATUS:
            // A status report needs two body bytes; a shorter one is dropped and the connection
            // goes on.
            if (uiLen >= 2) {
                StatusLocked(c->t, pucBody[0], pucBody[1], *c->ev, c->llNow);
            }
            break;
        default:
            break;
    }
}

// Turns a select callback's owner pointer back into a task. The pointer is only compared with the
// live list and not dereferenced before it is found there, so a callback that comes after its task
// was deleted does nothing. The socket must match too: if ConnectLocked has replaced socket 5 with
// 6, a late event for 5 finds no task.
Task *TaskOfSock(void *pvOwner, int iSock) {
    for (Task *t : Tasks()) {
        if (t == pvOwner && t->iSock == iSock && iSock >= 0) {
            return t;
        }
    }
    return nullptr;
}

void OnConnected(void *pvOwner, int iSock, int iResult) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = TaskOfSock(pvOwner, iSock);
    // A result counts only while the task still waits for one, so a repeated or late callback
    // can't overwrite a state that was set since.
    if (t != nullptr && t->ucConnect == kConnConnecting) {
        t->ucConnect = iResult == 0 ? kConnConnected : kConnFailed;
    }
}

// The events are collected under the lock and fired after the inner block has released it, so
// whatever Fire runs doesn't run with the module's mutex held.
void OnReadable(void *pvOwner, int iSock) {
    Events ev;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = TaskOfSock(pvOwner, iSock);
        if (t != nullptr) {
            ProcRecvLocked(t, ev);
        }
    }
    Fire(ev);
}

}  // namespace

// Safe to call with no socket open. The receive count is cleared as well, since half a message
// from the old connection would put the parser out of step on the next one.
void CloseSockLocked(Task *t) {
    if (t->iSock >= 0) {
        Quil_SocketClose(t->iSock);
        t->iSock = -1;
    }
    t->uiRecvLen = 0;
}

// Starts a TCP connect to the address the ops table gives for the device. True means connected or
// under way: in the second case ucConnect stays at kConnConnecting until OnConnected gets the
// result.
bool ConnectLocked(Task *t, int64_t llNow) {
    (void)llNow;
    stru_QUIL_ADDR a = {};
    if (Ops().pfunDeviceAddr(t->acDid, &a) != 0) {
        UPD_LOG(QUIL_LOG_ERR,
                "update client start connect device[%s] updateprocess err, because not find device in tras device list",
                t->acDid);
        return false;
    }
    // A task has one socket at most, so the previous one is closed before its number is
    // overwritten.
    CloseSockLocked(t);
    t->iSock = Quil_SocketOpen(a.usFamily == QUIL_AF_INET6 ? QUIL_AF_INET6 : QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    if (t->iSock < 0) {
        return false;
    }
    Quil_SocketSetSendBufSize(t->iSock, kSendBuf);
    Quil_SocketSetRecvBufSize(t->iSock, kRecvBuf);
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    Quil_InetAddrNtoa(&a, acIp, sizeof(acIp));
    UPD_LOG(QUIL_LOG_INFO, "update client connect to update process,ip[%s] port[%d], device[%s]", acIp,
            static_cast<int>(a.usPort), t->acDid);
    t->ucConnect = kConnConnecting;
    int iDone = 0;
    if (Quil_SocketConnect(t->iSock, &a, &iDone) != 0) {
        t->ucConnect = kConnError;
        CloseSockLocked(t);
        return false;
    }
    // The connect may complete within the call. The state is set here then, because
    // TrasUpdate_RegisterSocks asks for a connect result only in kConnConnecting.
    if (iDone) {
        t->ucConnect = kConnConnected;
    }
    return true;
}

// Sends the whole start request before it returns, retrying partial sends from uiAt. If 448 bytes
// are due and the first send takes 300, the next starts at 300 with 148 left. A full send buffer
// costs 1 ms a try, so the caller can be held for about two seconds. False means the request
// didn't go out in full.
bool SendStartLocked(Task *t) {
    std::vector<uint8_t> m = StartRequest(t);
    uint32_t uiAt = 0;
    for (int i = 0; i < kStartSendTries && uiAt < m.size(); ++i) {
        int iFlag = 0;
        int n = Quil_SocketSend(t->iSock, m.data() + uiAt, static_cast<uint32_t>(m.size() - uiAt), &iFlag);
        if (n < 0) {
            break;
        }
        if (n == 0) {
            Quil_Sleep(1);
            continue;
        }
        uiAt += static_cast<uint32_t>(n);
    }
    std::memset(m.data(), 0, m.size()); // it carries the update key
    return uiAt == m.size();
}

// Does one small step per call and is meant to be called again and again: it sends what is left of
// the current packet, or else reads the next piece of the image into aucPacket. It returns 0 while
// things go well and -1 on failure; the end shows only in ucSendResult, 1 for all sent and 2 for
// failed.
int SendImageStepLocked(Task *t) {
    if (t->hImageFile == nullptr) {
        std::string strImage;
        t->hImageFile = ImagePath(t, &strImage) ? Quil_FileOpen(strImage.c_str(), QUIL_FILE_READ) : nullptr;
        if (t->hImageFile == nullptr) {
            t->ucSendResult = 2;
            UPD_LOG(QUIL_LOG_ERR, "update client read update file error usPackLen[%d], device[%s]", 0, t->acDid);
            return -1;
        }
        t->uiSent = 0;
        t->uiPacketLen = 0;
        t->uiPacketOffset = 0;
    }
    if (t->uiPacketLen > t->uiPacketOffset) {
        int iFlag = 0;
        int n = Quil_SocketSend(t->iSock, t->aucPacket + t->uiPacketOffset, t->uiPacketLen - t->uiPacketOffset,
                                &iFlag);
        if (n < 0) {
            CloseSockLocked(t);
            t->ucSendResult = 2;
            UPD_LOG(QUIL_LOG_ERR, "update client send update file error[%d], device[%s]", Quil_SocketGetLastError(),
                    t->acDid);
            return -1;
        }
        // A send of 0 bytes leaves the offset as it is, so the next call tries the same bytes
        // again.
        t->uiPacketOffset += static_cast<uint32_t>(n);
        if (t->uiPacketOffset == t->uiPacketLen) {
            // uiSent counts image bytes only, so the 8 header bytes are taken off. A packet of 108
            // bytes adds 100, and only once its last byte has gone.
            t->uiSent += t->uiPacketLen - 8;
            t->uiPacketLen = 0;
            t->uiPacketOffset = 0;
        }
        return 0;
    }
    // Reached only with no packet pending, so the result turns to 1 in the call after the one that
    // sent the last packet.
    if (t->uiSent >= t->uiFileSize) {
        t->ucSendResult = 1;
        return 0;
    }
    uint32_t uiWant = t->uiFileSize - t->uiSent;
    if (uiWant > TRAS_UPDATE_PKT_DATA) {
        uiWant = TRAS_UPDATE_PKT_DATA;
    }
    int n = Quil_FileRead(t->hImageFile, t->aucPacket + 8, uiWant);
    // A short read also counts as a failure: the file then holds fewer bytes than uiFileSize,
    // which the start request has already announced.
    if (n != static_cast<int>(uiWant)) {
        Quil_FileClose(t->hImageFile);
        t->hImageFile = nullptr;
        t->ucSendResult = 2;
        UPD_LOG(QUIL_LOG_ERR, "update client read update file error usPackLen[%d], device[%s]", n, t->acDid);
        return -1;
    }
    uint32_t uiTotal = uiWant + 8;
    // The length in bytes 4 and 5 is big-endian and includes the header, so 100 data bytes give
    // 108, stored as 0x00 0x6C.
    const uint8_t aucHead[8] = {0x23, 0x00, 4, TRAS_UPDATE_CMD_DATA, static_cast<uint8_t>(uiTotal >> 8),
                                static_cast<uint8_t>(uiTotal & 0xFF), 0, 0};
    std::memcpy(t->aucPacket, aucHead, sizeof(aucHead));
    t->uiPacketLen = uiTotal;
    t->uiPacketOffset = 0;
    return 0;
}

// Appends to aucRecv, hands over the complete messages and keeps the rest for the next read. The
// caller holds the mutex and fires the events afterwards. The loop tests the socket again each
// round because a handler may have changed the task.
void ProcRecvLocked(Task *t, Events &ev) {
    for (int r = 0; r < kRecvRounds && t->iSock >= 0; ++r) {
        int iFlag = 0;
        int n = Quil_SocketRecv(t->iSock, t->aucRecv + t->uiRecvLen,
                                static_cast<uint32_t>(sizeof(t->aucRecv) - t->uiRecvLen), &iFlag);
        // Zero bytes with flag 1 ends the connection just like an error; zero bytes without it
        // only means there's nothing to read now. The log line comes before the close, which
        // resets both values it prints.
        if (n < 0 || (n == 0 && iFlag == 1)) {
            UPD_LOG(QUIL_LOG_WARN, "socket %d rcv data err %u  buff len %u from chat", t->iSock,
                    static_cast<unsigned>(iFlag), t->uiRecvLen);
            CloseSockLocked(t);
            t->ucConnect = kConnFailed;
            return;
        }
        if (n == 0) {
            return;
        }
        t->uiRecvLen += static_cast<uint32_t>(n);
        RecvCtx c = {t, &ev, Quil_Time()};
        uint32_t uiUsed = 0;
        if (TrasUpdate_ParseDirect(t->aucRecv, t->uiRecvLen, &uiUsed, OnMsg, &c) != 0) {
            UPD_LOG(QUIL_LOG_WARN, "update client direct socket of device[%s] out of step: closed", t->acDid);
            CloseSockLocked(t);
            t->ucConnect = kConnError;
            return;
        }
        // Moves the unfinished message to the front so the next read continues it. With 15 bytes
        // held and a first message of 9, 6 bytes move down and uiRecvLen becomes 6. The ranges can
        // overlap, hence memmove.
        std::memmove(t->aucRecv, t->aucRecv + uiUsed, t->uiRecvLen - uiUsed);
        t->uiRecvLen -= uiUsed;
    }
}

}  // namespace upd

using namespace upd;

// Walks the buffer message by message: 0x23 0x00, type, command, a big-endian total length, two
// more bytes, then the body. It returns 0 with the bytes used in puiUsed, even when the last
// message is incomplete. It returns -1 on a bad start or length, with puiUsed at 0 although
// earlier messages may already have been delivered. The body pointer leads into the caller's
// buffer, so a handler must copy what it keeps.
int TrasUpdate_ParseDirect(const uint8_t *d, uint32_t uiLen, uint32_t *puiUsed, PFUN_TRAS_UPDATE_MSG pfunMsg,
                           void *pvUser) {
    uint32_t at = 0;
    if (puiUsed != nullptr) {
        *puiUsed = 0;
    }
    if (d == nullptr) {
        return uiLen == 0 ? 0 : -1;
    }
    // uiLen - at can't wrap, since at only moves by a length that was checked against what is
    // left.
    while (uiLen - at >= 8) {
        if (d[at] != 0x23 || d[at + 1] != 0x00) {
            return -1;
        }
        uint32_t uiTotal = Be16(d + at + 4);
        // A length below the header never advances, one above the receive chunk never completes.
        if (uiTotal < 8 || uiTotal > TRAS_SOCK_BUF_SIZE) {
            return -1;
        }
        if (uiLen - at < uiTotal) {
            break;
        }
        if (pfunMsg != nullptr) {
            pfunMsg(pvUser, d[at + 2], d[at + 3], d + at + 8, uiTotal - 8);
        }
        at += uiTotal;
    }
    if (puiUsed != nullptr) {
        *puiUsed = at;
    }
    return 0;
}

// Registers each open socket for what its state waits for: the connect result or incoming data.
// The task goes along as owner and is looked up again by TaskOfSock in the callback. Sockets in
// other states are left out.
void TrasUpdate_RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    std::lock_guard<std::mutex> lock(Mutex());
    for (Task *t : Tasks()) {
        if (t->iSock < 0) {
            continue;
        }
        if (t->ucConnect == kConnConnecting) {
            TrasSelect_AddSock(pstruSel, t->iSock, 1, OnConnected, nullptr, t);
        } else if (t->ucConnect == kConnConnected) {
            TrasSelect_AddSock(pstruSel, t->iSock, 0, nullptr, OnReadable, t);
        }
    }
}

// Feeds a connect result in without a select loop. The lock is dropped before the call because
// OnConnected takes the same non-recursive mutex; OnConnected then checks the task pointer and
// socket again.
void TrasUpdate_TestSockConnected(const char *pcDid, int iResult) {
    Task *t = nullptr;
    int iSock = -1;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        t = FindLocked(pcDid, false);
        iSock = t == nullptr ? -1 : t->iSock;
    }
    if (t != nullptr) {
        OnConnected(t, iSock, iResult);
    }
}

void TrasUpdate_TestSockReadable(const char *pcDid) {
    Task *t = nullptr;
    int iSock = -1;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        t = FindLocked(pcDid, false);
        iSock = t == nullptr ? -1 : t->iSock;
    }
    if (t != nullptr) {
        OnReadable(t, iSock);
    }
}
