// Legacy slots: making and accepting them, their state machine, the queue and its flush, the receive path, the
// release and the installation into the peer seam and the transport steps.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "transport/peer_seam.h"
#include "transport/tras_old.h"
#include "transport/tras_old_lan.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_slot_pool.h"

namespace {

constexpr int kOldSendBuf = 16 * 1024;
constexpr int kOldRecvBuf = 64 * 1024;
// QueueSend tolerates this many chunks before it gives back the ones already sent; Flush gives
// them back whatever their number.
constexpr uint8_t kOldQueueKeep = 3;

// Holds the private half of the slots. A part is tied to its record through pvPart from NewSlot
// until Tras_SlotClose gives it back.
slotpool::PartPool<stru_TRAS_LEGACY_SLOT> g_parts;
using SlotLock = slotpool::SlotLock<stru_TRAS_OLD_SLOT>;

stru_TRAS_LEGACY_SLOT *TakePart() {
    stru_TRAS_LEGACY_SLOT *p = g_parts.Take([](stru_TRAS_LEGACY_SLOT *) {});
    if (p != nullptr) {
        // PickBest may have left an interval of 1 in a part from an earlier use, so the normal
        // value is set again at each take.
        p->usCheckInterval = TRAS_OLD_CHECK_INTERVAL_S;
    }
    return p;
}

void GivePart(stru_TRAS_LEGACY_SLOT *p) { g_parts.Give(p); }

// The callers work on this copy of the accepted slots, so closing a slot in their loops does not
// disturb a walk over the list itself.
template <typename F>
std::vector<stru_TRAS_OLD_SLOT *> Snapshot(stru_TRAS_BASE *b, F fEach) {
    return slotpool::Snapshot<stru_TRAS_OLD_SLOT>(b->hOldSlotListMutex, &b->struOldSlots, fEach);
}

void ReturnChain(stru_TRAS_SOCK_BUF *c) {
    if (c != nullptr) {
        TrasBase_PushSockBuf(c);
    }
}

// A new record with its two chunks, in the list; NULL when anything is missing.
stru_TRAS_OLD_SLOT *NewSlot(stru_TRAS_BASE *b) {
    stru_TRAS_OLD_SLOT *s = TrasBase_PopOldSlot();
    if (s == nullptr) {
        return nullptr;
    }
    stru_TRAS_LEGACY_SLOT *p = TakePart();
    stru_TRAS_SOCK_BUF *pstruRecv = TrasBase_PopSockBuf();
    stru_TRAS_SOCK_BUF *pstruSend = TrasBase_PopSockBuf();
    // It is all or nothing: whatever was obtained goes back to its pool, so a failure leaves no
    // half-built slot behind.
    if (p == nullptr || pstruRecv == nullptr || pstruSend == nullptr) {
        ReturnChain(pstruRecv);
        ReturnChain(pstruSend);
        if (p != nullptr) {
            GivePart(p);
        }
        TrasBase_PushOldSlot(s);
        return nullptr;
    }
    s->iSock = -1;
    s->pstruRecvBuf = pstruRecv;
    s->pstruSendBuf = pstruSend;
    s->pfunRecv = TrasOld_ProcChannelData;
    s->pvPart = p;
    // The send queue starts with one empty chunk that is both cursor and tail. Flush and QueueSend
    // keep at least one chunk queued, so the tail stays valid until the slot is closed.
    p->pstruCursor = pstruSend;
    p->pstruTail = pstruSend;
    p->ucQueuedChunks = 1;
    Quil_list_NodeInit(&s->struNode, s);
    // The record joins the list after its buffers and hooks are set, because the other steps can
    // find it from this point on.
    Quil_MutexLock(b->hOldSlotListMutex);
    Quil_List_NodeAddTail(&b->struOldSlots, &s->struNode);
    Quil_MutexUnLock(b->hOldSlotListMutex);
    return s;
}

void CloseSocket(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p) {
    // Sending takes the same lock, so the descriptor is not closed in the middle of a send.
    SlotLock lock(s);
    if (s->iSock >= 0) {
        Quil_SocketClose(s->iSock);
        s->iSock = -1;
    }
    p->ucConnected = 0;
    p->ucConnecting = 0;
}

// State 1: a non-blocking connect toward the peer address.
void ConnectStep(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, int64_t llNow) {
    // Port 0 means there is no usable address, and the slot is given up without opening a socket.
    if (p->struPeerAddr.usPort == 0) {
        p->ucState = TRAS_OLD_ST_CLOSE;
        return;
    }
    if (p->ucConnecting) {
        return;
    }
    CloseSocket(s, p);
    int iSock = Quil_SocketOpen(p->struPeerAddr.usFamily == QUIL_AF_INET6 ? QUIL_AF_INET6 : QUIL_AF_INET,
                                QUIL_SOCK_TCP, 0, 1);
    if (iSock < 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Slot %p OpenSocket Error.", static_cast<void *>(s));
        p->ucState = TRAS_OLD_ST_CLOSE;
        return;
    }
    Quil_SocketSetSendBufSize(iSock, kOldSendBuf);
    Quil_SocketSetRecvBufSize(iSock, kOldRecvBuf);
    int iDone = 0;
    if (Quil_SocketConnect(iSock, &p->struPeerAddr, &iDone) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "Slot Connect Error Slot is %p, Slot Socket is %d", static_cast<void *>(s), iSock);
        TRAS_LOG(QUIL_LOG_ERR, "Slot start to Connect Error, SlotType is %d, Slot is %p. Slot socket is %d.",
                 p->ucType.load(), static_cast<void *>(s), iSock);
        // The descriptor has not been stored in the slot yet, so CloseStep would not find it and
        // it must be closed here.
        Quil_SocketClose(iSock);
        p->ucState = TRAS_OLD_ST_CLOSE;
        return;
    }
    {
        SlotLock lock(s);
        s->iSock = iSock;
    }
    // Start of the connect timeout measured in the connecting state.
    p->llStateTime = llNow;
    // A connect can finish at once or stay pending. In the pending case ucConnecting makes
    // TrasOld_RegisterSocks watch the socket, and OnConnected reports the outcome.
    if (iDone) {
        p->ucConnected = 1;
        p->ucState = TRAS_OLD_ST_CONNECTED;
    } else {
        p->ucConnecting = 1;
        TRAS_LOG(QUIL_LOG_INFO, "Slot start to Connect, SlotType is %d, Slot is %p. Slot socket is %d.",
                 p->ucType.load(), static_cast<void *>(s), iSock);
        p->ucState = TRAS_OLD_ST_CONNECTING;
    }
}

bool OwnerUsed(stru_TRAS_PEER_NODE *n) { return n != nullptr && n->ucUsed == TRAS_NODE_USED; }

// State 7: the owner takes the slot when it has none, or when the slot is better (lower type), or replaces a relay.
void SetToUser(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p) {
    // The caller holds the peer list mutex, since the owner's fields and the in-use marks of two
    // slots change together.
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    if (!OwnerUsed(n)) {
        TRAS_LOG(QUIL_LOG_ERR, "Cann't find the user Ptr Slot is %p Socket is %d.", static_cast<void *>(s), s->iSock);
        p->ucState = TRAS_OLD_ST_CLOSE;
        return;
    }
    n->uiSlotLossTick = 0;
    n->ucUsable = 1;
    n->ucReportPending = 1;
    auto *pstruOld = static_cast<stru_TRAS_OLD_SLOT *>(n->pvOldInUseSlot);
    // A previous slot counts only if it is another record that still has its part; otherwise the
    // new slot is simply taken.
    stru_TRAS_LEGACY_SLOT *pOld = pstruOld != nullptr && pstruOld != s ? TrasOld_Part(pstruOld) : nullptr;
    if (pstruOld == nullptr || pOld == nullptr) {
        n->pvOldInUseSlot = s;
        p->ucInUse = 1;
    } else if (pOld->ucType > p->ucType) {
        pOld->ucInUse = 0;
        n->pvOldInUseSlot = s;
        p->ucInUse = 1;
        TRAS_LOG(QUIL_LOG_INFO, "peer %s use slot %p", n->acDid, static_cast<void *>(s));
    } else if (pOld->ucType == TRAS_OLD_TYPE_RELAY && p->ucType == TRAS_OLD_TYPE_RELAY) {
        pOld->ucInUse = 0;
        n->pvOldInUseSlot = s;
        p->ucInUse = 1;
        // A fresh relay slot ends the request cycle, so a later loss starts again with a full set
        // of attempts and the shortest back-off.
        n->ucProxyState = 0;
        n->ucProxyCount = 0;
        TRAS_LOG(QUIL_LOG_INFO, "peer %s use slot %p", n->acDid, static_cast<void *>(s));
    }
}

// Keeps a used slot alive. Received bytes restart the quiet period; when it passes the interval, a
// check goes out, and if nothing arrives within the check timeout the slot times out.
void UsedStep(stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, int64_t llNow) {
    if (p->ucEvent == TRAS_OLD_EV_CLOSE) {
        TRAS_LOG(QUIL_LOG_INFO, "Slot:%p Slot socket is %d, GOTO: %s", static_cast<void *>(s), s->iSock,
                 "EN_TRAS_SLOT_STATE_CLOSE");
        p->ucState = TRAS_OLD_ST_CLOSE;
    }
    // Read and cleared in one atomic step, because the receive path sets the flag and a separate
    // clear could erase a newer arrival. Whatever was received counts, not just a check reply.
    if (p->ucReceived.exchange(0)) {
        p->ucCheckOutstanding = 0;
        p->llStateTime = llNow;
    } else if (llNow - p->llStateTime > p->usCheckInterval && !p->ucCheckOutstanding) {
        p->ucCheckDue = 1;
        p->llStateTime = llNow;
    }
    if (p->ucCheckDue.exchange(0)) {
        // Ends the short interval PickBest may have set; the early check is done once.
        p->usCheckInterval = TRAS_OLD_CHECK_INTERVAL_S;
        p->ucCheckOutstanding = 1;
        p->llCheckTime = llNow;
        p->uiCheckSentTick = Quil_GetTickCount();
        if (TrasOld_SendCheck(s) < 0) {
            TRAS_LOG(QUIL_LOG_WARN, "Slot SendCheck, Slot is %p, Slot Socket is %d", static_cast<void *>(s),
                     s->iSock);
        }
    }
    // The mark may also come from RefreshSlot, which sends no check. The state test keeps a close
    // decided at the top of this step from being turned into a timeout.
    if (p->ucCheckOutstanding && llNow - p->llCheckTime > TRAS_OLD_CHECK_TIMEOUT_S &&
        p->ucState != TRAS_OLD_ST_CLOSE) {
        TRAS_LOG(QUIL_LOG_WARN, "Slot %p Check TimeOut, Type is %d, socket %d.", static_cast<void *>(s),
                 p->ucType.load(), s->iSock);
        p->ucState = TRAS_OLD_ST_TIMEOUT;
    }
}

// State 32 entered: the owner loses the slot when it was its in-use slot; the socket is closed.
void CloseStep(stru_TRAS_BASE *b, stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p) {
    // The slot pointer and the usable flag of the node change under one lock, so
    // TrasOld_ProcNodeStatus cannot see one without the other.
    Quil_MutexLock(b->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    if (n != nullptr && n->pvOldInUseSlot == s) {
        n->pvOldInUseSlot = nullptr;
        n->ucUsable = 0;
        n->uiSlotLossTick = Quil_GetTickCount();
        n->ucReportPending = 1;
        // Tells TrasOld_ProcNodeStatus to look for another used slot of this node.
        n->ucSlotLost = 1;
    }
    p->ucInUse = 0;
    Quil_MutexUnLock(b->hPeerListMutex);
    // With the socket at -1 and ucInUse at 0, the state machine does not enter this step for the
    // slot again.
    CloseSocket(s, p);
}

const char *kTypeLog = "SlotType is %d, Slot is %p. Slot socket is %d.";

// The text passed in becomes part of a format string, so it must not contain a percent sign. The
// three arguments have to stay in the order kTypeLog expects.
void LogState(const char *pcWhat, stru_TRAS_OLD_SLOT *s, stru_TRAS_LEGACY_SLOT *p, int iLevel = QUIL_LOG_INFO) {
    char acFmt[128];
    std::snprintf(acFmt, sizeof(acFmt), "%s, %s", pcWhat, kTypeLog);
    TRAS_LOG(iLevel, acFmt, p->ucType.load(), static_cast<void *>(s), s->iSock);
}

}  // namespace

// Returns null for a null slot and for one already released, because Tras_SlotClose clears pvPart.
// Callers test the result before using the slot.
stru_TRAS_LEGACY_SLOT *TrasOld_Part(stru_TRAS_OLD_SLOT *s) {
    return s == nullptr ? nullptr : static_cast<stru_TRAS_LEGACY_SLOT *>(s->pvPart);
}

// Prepares an outgoing slot and returns without connecting; the state machine opens the socket on
// later passes. The address and the token are copied, so the caller's buffers may go away.
stru_TRAS_OLD_SLOT *TrasOld_CreateSlot(stru_TRAS_PEER_NODE *n, uint8_t ucType, const stru_QUIL_ADDR *pstruAddr,
                                       const char *pcConnToken) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || n == nullptr || pstruAddr == nullptr) {
        return nullptr;
    }
    stru_TRAS_OLD_SLOT *s = NewSlot(b);
    if (s == nullptr) {
        return nullptr;
    }
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    p->ucType = ucType;
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->struPeerAddr = *pstruAddr;
    peerutil::CopyText(p->acConnToken, sizeof(p->acConnToken), pcConnToken, TRAS_OLD_CONNTOKEN_LEN);
    p->ucState = TRAS_OLD_ST_NEW;
    // Set last: the slot is already in the list, and state NEW waits for this event, so no connect
    // starts before the address and owner are filled in.
    p->ucEvent = TRAS_OLD_EV_ADDR;
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    TRAS_LOG(QUIL_LOG_INFO, "Create Slot %p, PucIp is %s:%u", static_cast<void *>(s),
             Quil_InetAddrNtoa(pstruAddr, acIp, sizeof(acIp)), pstruAddr->usPort);
    return s;
}

// On success the slot owns the socket and closes it later. When null is returned the socket has
// not been closed and remains the caller's.
stru_TRAS_OLD_SLOT *TrasOld_AcceptSlot(int iSock, const stru_QUIL_ADDR *pstruAddr, int64_t llNow) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || iSock < 0 || pstruAddr == nullptr) {
        return nullptr;
    }
    stru_TRAS_OLD_SLOT *s = NewSlot(b);
    if (s == nullptr) {
        return nullptr;
    }
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    Quil_SocketSetSendBufSize(iSock, kOldSendBuf);
    Quil_SocketSetRecvBufSize(iSock, kOldRecvBuf);
    {
        SlotLock lock(s);
        s->iSock = iSock;
    }
    p->struPeerAddr = *pstruAddr;
    p->ucConnected = 1;
    // No owner is known yet; ProcTestReq fills it in once the device has proved its group secret.
    p->ucHasPeer = 1;
    p->llStateTime = llNow;
    // Set after the socket, address and time, because the slot is already in the list and the
    // state machine acts on this state.
    p->ucState = TRAS_OLD_ST_CONNECTED;
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    TRAS_LOG(QUIL_LOG_INFO, "Received connect in Slot, Slot is %p, ip %s : %u", static_cast<void *>(s),
             Quil_InetAddrNtoa(pstruAddr, acIp, sizeof(acIp)), pstruAddr->usPort);
    return s;
}

// Advances a slot by at most one waiting state per call. A relay slot goes through matching before
// the test, a local one sends its test directly, and an accepted one waits for the peer's test
// request.
int Tras_SlotProcessState(stru_TRAS_OLD_SLOT *s, int64_t llNow) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (p == nullptr || p->ucReleased || b == nullptr) {
        return -1;
    }
    // Covers the states before USED in one place. UsedStep handles the event itself, and a slot in
    // timeout moves to close on its own.
    if (p->ucEvent == TRAS_OLD_EV_CLOSE && p->ucState < TRAS_OLD_ST_USED) {
        p->ucState = TRAS_OLD_ST_CLOSE;
    }
    switch (p->ucState.load()) {
        case TRAS_OLD_ST_NEW:
            if (p->ucEvent == TRAS_OLD_EV_ADDR) {
                p->ucEvent = 0;
                p->ucState = TRAS_OLD_ST_CONNECT;
            }
            break;
        case TRAS_OLD_ST_CONNECT:
            ConnectStep(s, p, llNow);
            break;
        case TRAS_OLD_ST_CONNECTING:
            if (p->ucConnected) {
                LogState("Slot Connected", s, p);
                p->ucState = TRAS_OLD_ST_CONNECTED;
            } else if (llNow - p->llStateTime > TRAS_OLD_CONNECT_TIMEOUT_S) {
                LogState("Slot Connecting timeout", s, p, QUIL_LOG_WARN);
                p->ucState = TRAS_OLD_ST_TIMEOUT;
            }
            break;
        case TRAS_OLD_ST_CONNECTED:
            // Restarted here so that the match timeout, or the test wait of an accepted slot, does
            // not include the connect time.
            p->llStateTime = llNow;
            // A relay first has to pair this connection with the device by its token; a test
            // request sent earlier would have no peer to reach.
            if (p->ucType == TRAS_OLD_TYPE_RELAY) {
                int iRet = TrasOld_SendProxyConnectReq(s);
                TRAS_LOG(QUIL_LOG_INFO, "Slot %p socket %d send match req status %d", static_cast<void *>(s),
                         s->iSock, iRet);
                p->ucState = TRAS_OLD_ST_MATCHING;
            } else if (p->ucType == TRAS_OLD_TYPE_LOCAL) {
                p->ucState = TRAS_OLD_ST_SEND_TEST;
            } else {
                p->ucState = TRAS_OLD_ST_TESTING;
            }
            break;
        case TRAS_OLD_ST_MATCHING:
            if (p->ucEvent == TRAS_OLD_EV_MATCHED) {
                p->ucEvent = 0;
                LogState("Slot ProxyMatched", s, p);
                p->ucState = TRAS_OLD_ST_SEND_TEST;
            } else if (llNow - p->llStateTime > TRAS_OLD_MATCH_TIMEOUT_S) {
                LogState("Slot Match Timeout", s, p, QUIL_LOG_WARN);
                p->ucState = TRAS_OLD_ST_TIMEOUT;
            }
            break;
        case TRAS_OLD_ST_SEND_TEST: {
            p->llStateTime = llNow;
            int iRet = TrasOld_SendTestReq(s);
            TRAS_LOG(QUIL_LOG_INFO, "Slot %p socket %d SendTest req send status %d", static_cast<void *>(s), s->iSock,
                     iRet);
            // A positive result is the number of queued bytes. It shows that the request was
            // accepted into the queue, not that it has left the socket.
            if (iRet > 0) {
                LogState("Slot Start to Testing", s, p);
                p->ucState = TRAS_OLD_ST_TESTING;
            } else {
                LogState("Slot Interupt", s, p, QUIL_LOG_WARN);
                p->ucState = TRAS_OLD_ST_CLOSE;
            }
            break;
        }
        case TRAS_OLD_ST_TESTING:
            if (p->ucEvent == TRAS_OLD_EV_TESTED) {
                p->ucEvent = 0;
                LogState("Slot Tested", s, p);
                p->ucState = TRAS_OLD_ST_TESTED;
            } else if (llNow - p->llStateTime > TRAS_OLD_TEST_TIMEOUT_S) {
                LogState("Slot Test Timeout", s, p, QUIL_LOG_WARN);
                p->ucState = TRAS_OLD_ST_TIMEOUT;
            }
            break;
        case TRAS_OLD_ST_TESTED:
            // USED is set before the owner is consulted, because SetToUser overrides it with CLOSE
            // when the owner is gone. That is why the state is tested again below.
            p->ucState = TRAS_OLD_ST_USED;
            p->llStateTime = llNow;
            LogState("Slot Used", s, p);
            Quil_MutexLock(b->hPeerListMutex);
            SetToUser(s, p);
            Quil_MutexUnLock(b->hPeerListMutex);
            // The exchange clears the flag, so the answer to an accepted device is sent once, and
            // not when the owner has refused the slot.
            if (p->ucState == TRAS_OLD_ST_USED && p->ucTestAnswerDue.exchange(0)) {
                TrasOld_SendTestRsp(s);
            }
            break;
        case TRAS_OLD_ST_USED:
            UsedStep(s, p, llNow);
            break;
        case TRAS_OLD_ST_TIMEOUT:
            p->ucState = TRAS_OLD_ST_CLOSE;
            break;
        default:
            break;
    }
    // Runs for a close decided in this same call too. The second branch covers a slot whose socket
    // is gone but which still counts as the owner's slot in use.
    if (p->ucState == TRAS_OLD_ST_CLOSE && s->iSock >= 0) {
        CloseStep(b, s, p);
    } else if (p->ucState == TRAS_OLD_ST_CLOSE && p->ucInUse) {
        CloseStep(b, s, p);
    }
    return 0;
}

// Releases the record for good. TrasBase_ProcOldSlots calls it after the send and receive steps
// have both seen the close state; TrasOld_Destroy calls it without waiting for them.
int Tras_SlotClose(stru_TRAS_OLD_SLOT *s) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The exchange lets one caller through; a second call returns -1 and cannot give the same
    // buffers back twice.
    if (p == nullptr || b == nullptr || p->ucReleased.exchange(1)) {
        return -1;
    }
    TRAS_LOG(QUIL_LOG_INFO, "To close the Slot, Slot is %p.", static_cast<void *>(s));
    // Never leave the owner pointing at a released slot.
    Quil_MutexLock(b->hPeerListMutex);
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    if (n != nullptr && n->pvOldInUseSlot == s) {
        n->pvOldInUseSlot = nullptr;
        n->ucUsable = 0;
    }
    p->pstruOwner = nullptr;
    p->ucHasPeer = 0;
    Quil_MutexUnLock(b->hPeerListMutex);
    std::memset(p->apvStreams, 0, sizeof(p->apvStreams));
    Quil_MutexLock(b->hOldSlotListMutex);
    // Taken out of the list before its buffers are returned, so new walks over the list no longer
    // reach it.
    Quil_list_NodeRmv(&b->struOldSlots, &s->struNode);
    Quil_MutexUnLock(b->hOldSlotListMutex);
    {
        // Waits for a send or flush in progress, which uses the same chunks, before they go back
        // to the pool.
        SlotLock lock(s);
        if (s->iSock >= 0) {
            TRAS_LOG(QUIL_LOG_INFO, "SlotClose Slot Socket %d", s->iSock);
            Quil_SocketClose(s->iSock);
            s->iSock = -1;
        }
        ReturnChain(s->pstruSendBuf);
        ReturnChain(s->pstruRecvBuf);
        s->pstruSendBuf = nullptr;
        s->pstruRecvBuf = nullptr;
        p->pstruCursor = nullptr;
        p->pstruTail = nullptr;
        p->ucQueuedChunks = 0;
    }
    // Cleared before the part is given back, so TrasOld_Part returns null and does not lead to a
    // part another slot may already hold.
    s->pvPart = nullptr;
    s->pfunRecv = nullptr;
    GivePart(p);
    TrasBase_PushOldSlot(s);
    return 0;
}

// Copies one whole message into the send queue and returns its length, or -1 with nothing of it
// queued. Writing to the socket is left to TrasOld_Flush.
int TrasOld_QueueSend(stru_TRAS_OLD_SLOT *s, const uint8_t *pucData, uint32_t uiLen) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p == nullptr || pucData == nullptr || uiLen == 0 || uiLen > TRAS_OLD_MSG_MAX) {
        return -1;
    }
    SlotLock lock(s);
    if (p->ucReleased || s->iSock < 0 || !p->ucConnected || p->pstruTail == nullptr) {
        return -1;
    }
    // Chunks the socket has taken whole go back first, once more than a few wait.
    while (p->ucQueuedChunks > kOldQueueKeep && p->pstruCursor != p->pstruTail && p->pstruCursor->usLen == 0) {
        stru_TRAS_SOCK_BUF *c = p->pstruCursor;
        p->pstruCursor = c->pstruNext;
        // The head of the chain follows the cursor, so that closing the slot does not return a
        // chunk already given back.
        s->pstruSendBuf = p->pstruCursor;
        c->pstruNext = nullptr;
        TrasBase_PushSockBuf(c);
        --p->ucQueuedChunks;
    }
    stru_TRAS_SOCK_BUF *t = p->pstruTail;
    if (t->usLen == 0) {
        // An empty tail has nothing left to send, so its full size becomes available again.
        t->usOffset = 0;
    }
    // Sent bytes at the front still take up space: with offset 100 and length 50, new data goes in
    // at 150 and the first 100 bytes are not reused.
    uint32_t uiRoom = TRAS_SOCK_BUF_SIZE - (static_cast<uint32_t>(t->usOffset) + t->usLen);
    if (uiLen > uiRoom) {
        // A message is never split across chunks.
        stru_TRAS_SOCK_BUF *c = TrasBase_PopSockBuf();
        if (c == nullptr) {
            return -1;
        }
        t->pstruNext = c;
        p->pstruTail = c;
        ++p->ucQueuedChunks;
        // The fresh chunk is filled without another room test, so TRAS_OLD_MSG_MAX must not be
        // larger than TRAS_SOCK_BUF_SIZE.
        t = c;
    }
    std::memcpy(t->aucData + t->usOffset + t->usLen, pucData, uiLen);
    t->usLen = static_cast<uint16_t>(t->usLen + uiLen);
    return static_cast<int>(uiLen);
}

int TrasOld_SlotSendIov(stru_TRAS_OLD_SLOT *s, const void *const *ppvParts, const uint32_t *puiLens,
                        uint32_t uiCount) {
    if (s == nullptr || ppvParts == nullptr || puiLens == nullptr || uiCount == 0) {
        return -1;
    }
    // Summed in 64 bits so that large lengths cannot wrap past the limit test: 0xFFFFFFFF plus 2
    // would come out as 1 in 32 bits.
    uint64_t ullTotal = 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
        if (ppvParts[i] == nullptr && puiLens[i] != 0) {
            return -1;
        }
        ullTotal += puiLens[i];
    }
    if (ullTotal == 0 || ullTotal > TRAS_OLD_MSG_MAX) {
        return -1;
    }
    // The parts are joined first and queued with one call, so another sender's message cannot land
    // between them. A null part is accepted if its length is 0.
    uint8_t aucMsg[TRAS_OLD_MSG_MAX];
    uint32_t uiAt = 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
        if (puiLens[i] > 0) {
            std::memcpy(aucMsg + uiAt, ppvParts[i], puiLens[i]);
            uiAt += puiLens[i];
        }
    }
    return TrasOld_QueueSend(s, aucMsg, uiAt);
}

// Makes at most one socket write per call, from the chunk at the cursor. The result is the number
// of bytes taken, 0 when there is nothing to do or the socket is busy, and -1 when the connection
// failed.
int TrasOld_Flush(stru_TRAS_OLD_SLOT *s) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    if (p == nullptr) {
        return -1;
    }
    SlotLock lock(s);
    stru_TRAS_SOCK_BUF *cur = p->pstruCursor;
    if (p->ucReleased || s->iSock < 0 || !p->ucConnected || cur == nullptr) {
        return 0;
    }
    // Chunks that are used up go back to the pool, but the tail is kept even when empty because
    // QueueSend appends to it.
    while (cur->usLen == 0 && cur != p->pstruTail) {
        stru_TRAS_SOCK_BUF *next = cur->pstruNext;
        cur->pstruNext = nullptr;
        TrasBase_PushSockBuf(cur);
        --p->ucQueuedChunks;
        cur = next;
        s->pstruSendBuf = cur;
        p->pstruCursor = cur;
    }
    if (cur->usLen == 0) {
        return 0;
    }
    int iFlag = 0;
    int n = Quil_SocketSend(s->iSock, cur->aucData + cur->usOffset, cur->usLen, &iFlag);
    if (n > 0) {
        // A partial write leaves the rest for the next call: if 100 of 184 bytes are taken, offset
        // 100 and length 84 remain.
        cur->usOffset = static_cast<uint16_t>(cur->usOffset + n);
        cur->usLen = static_cast<uint16_t>(cur->usLen - n);
        if (cur->usLen == 0) {
            cur->usOffset = 0;
        }
        return n;
    }
    // Flag 1 after a send means try again later, so the data stays queued and the slot stays open.
    if (iFlag == 1) {
        return 0;
    }
    // Clearing ucConnected stops further queueing and flushing at once; the socket itself is
    // closed later by the state machine.
    p->ucConnected = 0;
    p->ucEvent = TRAS_OLD_EV_CLOSE;
    return -1;
}

void TrasOld_TcpRecv(stru_TRAS_OLD_SLOT *s) {
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    stru_TRAS_SOCK_BUF *c = s == nullptr ? nullptr : s->pstruRecvBuf;
    if (p == nullptr || c == nullptr || p->ucReleased) {
        return;
    }
    // Unread bytes move to the front first, so the free room is one block behind them.
    if (c->usOffset > 0) {
        std::memmove(c->aucData, c->aucData + c->usOffset, c->usLen);
        c->usOffset = 0;
    }
    uint32_t uiRoom = TRAS_SOCK_BUF_SIZE - c->usLen;
    int iFlag = 0;
    int n = uiRoom > 0 ? Quil_SocketRecv(s->iSock, c->aucData + c->usLen, uiRoom, &iFlag) : 0;
    // Here a result of 0 with flag 1 ends the connection, whereas a send with flag 1 is merely
    // retried. A full buffer gives 0 with flag 0 and is not an error.
    if (n < 0 || (n == 0 && iFlag == 1)) {
        TRAS_LOG(QUIL_LOG_WARN, "rcv data err %u  buff len %d", static_cast<unsigned>(iFlag),
                 static_cast<int>(c->usLen));
        p->ucConnected = 0;
        p->ucEvent = TRAS_OLD_EV_CLOSE;
        return;
    }
    if (n == 0) {
        return;
    }
    c->usLen = static_cast<uint16_t>(c->usLen + n);
    // Set before parsing, so even an incomplete message counts as a sign of life for UsedStep.
    p->ucReceived = 1;
    if (s->pfunRecv != nullptr) {
        s->pfunRecv(s);
    }
}

void TrasBase_ProcOldSlots(int64_t llNow) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [](stru_TRAS_OLD_SLOT *) { return true; });
    for (stru_TRAS_OLD_SLOT *s : slots) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        if (p == nullptr) {
            continue;
        }
        if (p->ucState == TRAS_OLD_ST_CLOSE) {
            if (s->iSock >= 0 || p->ucInUse) {
                Tras_SlotProcessState(s, llNow);
            }
            // Release waits for both marks. The send and receive steps set them when they skip the
            // closed slot, which shows that their later rounds no longer use it.
            if (p->ucSendSawClose && p->ucRecvSawClose) {
                Tras_SlotClose(s);
            }
            continue;
        }
        Tras_SlotProcessState(s, llNow);
    }
}

void TrasBase_SendOldSlots(uint32_t *puiCounter) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || puiCounter == nullptr) {
        return;
    }
    std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [](stru_TRAS_OLD_SLOT *s) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        if (p == nullptr) {
            return false;
        }
        if (p->ucState == TRAS_OLD_ST_CLOSE) {
            // Acknowledges the close: from here on this step leaves the slot out of its list.
            p->ucSendSawClose = 1;
            return false;
        }
        return s->iSock >= 0;
    });
    for (stru_TRAS_OLD_SLOT *s : slots) {
        // The counter restarts at 0 when a slot sends something and grows by one for each that
        // does not. One sending slot followed by two idle ones leaves it at 2; three idle ones add
        // 3.
        if (TrasOld_Flush(s) > 0) {
            *puiCounter = 0;
        } else {
            *puiCounter += 1;
        }
    }
}

void TrasOld_CloseAll(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [](stru_TRAS_OLD_SLOT *) { return true; });
    for (stru_TRAS_OLD_SLOT *s : slots) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        if (p != nullptr) {
            // This only requests the close. The sockets are closed and the slots released by later
            // passes of TrasBase_ProcOldSlots.
            p->ucEvent = TRAS_OLD_EV_CLOSE;
        }
    }
}

void TrasOld_CloseNodeSlots(stru_TRAS_PEER_NODE *n) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || n == nullptr) {
        return;
    }
    std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [n](stru_TRAS_OLD_SLOT *s) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        return p != nullptr && p->pstruOwner.load() == n;
    });
    for (stru_TRAS_OLD_SLOT *s : slots) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        p->ucEvent = TRAS_OLD_EV_CLOSE;
        // The link to the node is cut right away, so the later CloseStep does not touch the node
        // or report a lost slot for it.
        p->ucInUse = 0;
        p->pstruOwner = nullptr;
    }
    n->pvOldInUseSlot = nullptr;
}

void TrasOld_Destroy(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [](stru_TRAS_OLD_SLOT *) { return true; });
        for (stru_TRAS_OLD_SLOT *s : slots) {
            // The peer nodes are freed before the slots: nothing of them may be read now.
            stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
            if (p != nullptr) {
                p->pstruOwner = nullptr;
            }
            Tras_SlotClose(s);
        }
    }
    // Comes after the loop, because closing the slots gives their parts back to this pool.
    g_parts.FreeAll([](stru_TRAS_LEGACY_SLOT *) {});
    TrasOldLan_Destroy();
}

stru_TRAS_OLD_SLOT *TrasOld_GetNodeSlot(stru_TRAS_PEER_NODE *n) {
    return n == nullptr ? nullptr : static_cast<stru_TRAS_OLD_SLOT *>(n->pvOldInUseSlot);
}

uint32_t TrasOld_ForNodeSlots(stru_TRAS_PEER_NODE *n, void (*pfun)(stru_TRAS_OLD_SLOT *, void *), void *pvUser) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || n == nullptr || pfun == nullptr) {
        return 0;
    }
    std::vector<stru_TRAS_OLD_SLOT *> slots = Snapshot(b, [n, pfun, pvUser](stru_TRAS_OLD_SLOT *s) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        if (p == nullptr || p->pstruOwner.load() != n) {
            return false;
        }
        // The callback runs inside the filter, while the list is being walked, so it must not
        // create or close slots. It does not need to test the part for null.
        pfun(s, pvUser);
        return true;
    });
    return static_cast<uint32_t>(slots.size());
}

// Slots in the close state are counted too until they are released.
uint32_t TrasOld_SlotCount(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    return b == nullptr ? 0 : static_cast<uint32_t>(Snapshot(b, [](stru_TRAS_OLD_SLOT *) { return true; }).size());
}

// ---- receive thread ----

namespace {

void OnConnected(void *pvOwner, int iSock, int iResult) {
    auto *s = static_cast<stru_TRAS_OLD_SLOT *>(pvOwner);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    // The slot may have dropped or replaced its socket since it was registered, so a result for
    // another descriptor, or for a connect no longer pending, is ignored.
    if (p == nullptr || s->iSock != iSock || !p->ucConnecting) {
        return;
    }
    p->ucConnecting = 0;
    if (iResult == 0) {
        // Just the flag is set; the state machine sees it in the connecting state and moves the
        // slot on.
        p->ucConnected = 1;
    } else if (p->ucState != TRAS_OLD_ST_CLOSE) {
        p->ucEvent = TRAS_OLD_EV_CLOSE;
    }
}

void OnReadable(void *pvOwner, int iSock) {
    auto *s = static_cast<stru_TRAS_OLD_SLOT *>(pvOwner);
    // The descriptor is compared so that a late event for a closed socket does not read from the
    // slot's present one.
    if (TrasOld_Part(s) != nullptr && s->iSock == iSock) {
        TrasOld_TcpRecv(s);
    }
}

}  // namespace

void TrasOld_RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    Quil_MutexLock(b->hOldSlotListMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_TRAS_OLD_SLOT *>(Quil_ListLoopHead(&b->struOldSlots, &it)); s != nullptr;
         s = static_cast<stru_TRAS_OLD_SLOT *>(Quil_ListLoopNext(&b->struOldSlots, &it))) {
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        if (p == nullptr) {
            continue;
        }
        if (p->ucState == TRAS_OLD_ST_CLOSE) {
            // Tells TrasBase_ProcOldSlots that the receive side has dropped this slot and no
            // longer registers its socket.
            p->ucRecvSawClose = 1;
            continue;
        }
        if (s->iSock < 0) {
            continue;
        }
        // A pending connect is watched for its completion, an established one for incoming data. A
        // slot with neither flag, such as one whose connection has failed, is not registered.
        if (p->ucConnecting) {
            TrasSelect_AddSock(pstruSel, s->iSock, 1, OnConnected, nullptr, s);
        } else if (p->ucConnected) {
            TrasSelect_AddSock(pstruSel, s->iSock, 0, nullptr, OnReadable, s);
        }
    }
    Quil_MutexUnLock(b->hOldSlotListMutex);
}

// ---- the module ----

namespace {

// Guards the registration in the select loop, so repeated installs add the part once and an
// uninstall without an install removes nothing.
std::atomic<bool> g_bInstalled{false};

int SlotSendIov(stru_TRAS_OLD_SLOT *s, const void *const *ppvParts, const uint32_t *puiLens, uint32_t uiCount) {
    return TrasOld_SlotSendIov(s, ppvParts, puiLens, uiCount);
}

// Install and uninstall build the same table here, so a hook added to it is both set and cleared.
stru_PEER_SLOTS OwnSlots() {
    stru_PEER_SLOTS struSlots = {};
    struSlots.pfunGetOldSlot = TrasOld_GetNodeSlot;
    struSlots.pfunSlotSendIov = SlotSendIov;
    struSlots.pfunCloseAllOldSlot = TrasOld_CloseAll;
    struSlots.pfunProcOldStatus = TrasOld_ProcNodeStatus;
    struSlots.pfunCloseNodeOldSlots = TrasOld_CloseNodeSlots;
    return struSlots;
}

}  // namespace

void TrasOld_Install(void) {
    stru_PEER_SLOTS struSlots = OwnSlots();
    Peer_FillSlots(&struSlots);
    stru_TRAS_STEPS struSteps = {};
    struSteps.pfunOldSlotProc = TrasBase_ProcOldSlots;
    struSteps.pfunOldSlotSend = TrasBase_SendOldSlots;
    struSteps.pfunOldSlotDestroy = TrasOld_Destroy;
    TrasBase_FillSteps(&struSteps);
    if (!g_bInstalled.exchange(true)) {
        TrasBase_AddSelectPart(TRAS_SELECT_SLOT, TrasOld_RegisterSocks, nullptr);
    }
    TrasOldLan_Install();
}

void TrasOld_Uninstall(void) {
    if (g_bInstalled.exchange(false)) {
        TrasBase_RemoveSelectPart(TRAS_SELECT_SLOT, TrasOld_RegisterSocks, nullptr);
    }
    stru_PEER_SLOTS struSlots = OwnSlots();
    Peer_ClearSlots(&struSlots);
    TrasOldLan_Uninstall();
}
