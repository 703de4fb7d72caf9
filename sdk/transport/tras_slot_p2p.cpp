// P2P slots: making them, the TCP state machine, the state 8 step both protocols share, the send queue and its flush,
// the receive path and the release. The UDP state machine is in tras_slot_udp.cpp.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "transport/tras_peer.h"
#include "transport/tras_slot_pool.h"

namespace {

constexpr int kTcpSendBuf = 64 * 1024;
constexpr int kTcpRecvBuf = 128 * 1024;
constexpr int kUdpSendBuf = 32 * 1024;
constexpr int kUdpRecvBuf = 256 * 1024;

slotpool::PartPool<stru_TRAS_P2P_SLOT> g_parts;
using SlotLock = slotpool::SlotLock<stru_TRAS_SLOT>;

// Take runs the lambda on a part to clear its encryption state, and may give null, which NewSlot
// has to handle. The interval is written on each take, because SetToUser can set it to 1 on a live
// slot.
stru_TRAS_P2P_SLOT *TakePart() {
    stru_TRAS_P2P_SLOT *p = g_parts.Take([](stru_TRAS_P2P_SLOT *q) { Tras_EncInfoClear(&q->struEnc); });
    if (p != nullptr) {
        p->usHeartbeatS = TRAS_SLOT_HEARTBEAT_S;
    }
    return p;
}

void GivePart(stru_TRAS_P2P_SLOT *p) { g_parts.Give(p); }

// The slots of the list now, taken under the list mutex; fEach decides per slot (under the mutex) whether to keep it.
template <typename F>
std::vector<stru_TRAS_SLOT *> Snapshot(stru_TRAS_BASE *b, F fEach) {
    return slotpool::Snapshot<stru_TRAS_SLOT>(b->hP2PSlotListMutex, &b->struP2PSlots, fEach);
}

bool OwnerHasSlotDid(const stru_TRAS_P2P_SLOT *p, const stru_TRAS_PEER_NODE *n) {
    return TrasP2PSlot_OwnerHasSlotDid(p, n) != 0;
}

// State 7 of a TCP slot: the node takes it when it is at least as good as the slot it uses now.
void SetToUser(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
    // Call with hPeerListMutex held, as the TESTED step does, since the node's slot pointers and
    // flags change together here. A slot whose node is gone or now carries another DID gets a
    // CLOSE event instead of being attached.
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    if (!OwnerHasSlotDid(p, n)) {
        p->ucEvent = TRAS_EV_CLOSE;
        return;
    }
    // A relay slot is recorded and marked in use even when the node stays with its present slot.
    // The mark keeps AliveStep from closing it as unused, so it stands by. Without a usable
    // present slot it goes on below and becomes the slot in use.
    if (p->ucType == TRAS_SLOT_RELAY) {
        n->pstruRelaySlot = s;
        p->ucInUse = TRAS_INUSE_YES;
        if (n->pstruInUseSlot.load() != nullptr && n->ucUsable) {
            return;
        }
    }
    stru_TRAS_SLOT *pstruOld = n->pstruInUseSlot;
    stru_TRAS_P2P_SLOT *pOld = pstruOld != nullptr && pstruOld != s ? TrasSlot_Part(pstruOld) : nullptr;
    // A lower type number is preferred. With an old type 1 and a new type 2 the old slot stays,
    // and its interval drops to 1 second so that a dead one is found soon. The new slot is not
    // marked in use and AliveStep closes it later. With equal types the test fails and the new
    // slot takes over.
    if (pOld != nullptr && n->ucUsable && pOld->ucType < p->ucType) {
        pOld->usHeartbeatS = 1;
        return;
    }
    // The replaced slot is only marked for release here; AliveStep turns that into not in use and
    // starts the wait before it closes. A replaced relay slot is left out, so it stays in use as
    // the standby.
    if (pOld != nullptr && pstruOld != n->pstruRelaySlot.load()) {
        pOld->ucInUse = TRAS_INUSE_RELEASE;
        PEER_LOG(QUIL_LOG_INFO, "tcpslot %p set not in use ", static_cast<void *>(pstruOld));
    }
    p->ucInUse = TRAS_INUSE_YES;
    n->pstruInUseSlot = s;
    n->ucUsable = 1;
    n->uiSlotLossTick = 0;
    n->ucReportPending = 1;
    n->ucProxyCount = 0;
    PEER_LOG(QUIL_LOG_INFO, "tcpslot %p set bestest to peer %s,old %p udpflag %u ", static_cast<void *>(s), n->acDid,
             static_cast<void *>(pstruOld), n->ucUdpUsable);
}

void CloseTcp(stru_TRAS_BASE *b, stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
    {
        // The socket is closed and set to -1 under the slot lock, so Flush, QueueSend and
        // SendDirect, which use it under the same lock, cannot write to a descriptor that has just
        // been closed.
        SlotLock lock(s);
        if (s->iSock >= 0) {
            Quil_SocketClose(s->iSock);
            s->iSock = -1;
        }
        p->ucConn = TRAS_CONN_NO;
    }
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    uint8_t ucLost = 0;
    Quil_MutexLock(b->hPeerListMutex);
    // The node is touched only if it still belongs to this slot's DID. CloseNodeSlots sets the
    // owner to null, and the check then fails, so nothing is written.
    if (OwnerHasSlotDid(p, n)) {
        // The loss is recorded only when the node was really using this slot. After CloseAll the
        // pointer is already null, so this branch is passed over and no loss tick is set.
        if (p->ucInUse != TRAS_INUSE_NO && n->pstruInUseSlot.load() == s) {
            n->ucUsable = 0;
            n->pstruInUseSlot = nullptr;
            n->uiSlotLossTick = Quil_GetTickCount();
            n->ucReportPending = 1;
            n->ucSlotLost = 1;
            p->ucInUse = TRAS_INUSE_NO;
        }
        // The mark for this kind of slot is cleared. Local slots have one mark per address family,
        // index 1 for IPv6 and 0 for the rest; all types other than local and NAT share
        // ucProxyState.
        if (p->ucType == TRAS_SLOT_LOCAL) {
            n->aucLocalTcpMade[p->struPeerAddr.usFamily == QUIL_AF_INET6 ? 1 : 0] = 0;
        } else if (p->ucType == TRAS_SLOT_NAT) {
            n->ucUpnpMade = 0;
        } else {
            n->ucProxyState = 0;
        }
        if (n->pstruRelaySlot.load() == s) {
            n->pstruRelaySlot = nullptr;
            n->ucRelayMode = 0;
        }
        ucLost = n->ucSlotLost;
    }
    Quil_MutexUnLock(b->hPeerListMutex);
    PEER_LOG(QUIL_LOG_INFO, "tcpslot %p closed ok reset bestslot %u", static_cast<void *>(s), ucLost);
    // CLOSED comes last, because the send and receive sides answer it with their marks and both
    // marks together let ProcP2PSlots release the slot. Set earlier, the release could begin
    // before the node has let go of the slot.
    p->ucState = TRAS_SLOT_ST_CLOSED;
}

void ReturnChain(stru_TRAS_SOCK_BUF *c) {
    if (c != nullptr) {
        TrasBase_PushSockBuf(c);
    }
}

}  // namespace

stru_TRAS_P2P_SLOT *TrasSlot_Part(stru_TRAS_SLOT *s) {
    return s == nullptr ? nullptr : static_cast<stru_TRAS_P2P_SLOT *>(s->pvPart);
}

// The pointer alone does not prove ownership, since a node record can be cleared and used for
// another peer. The node must be in use and carry the DID stored in the slot; a slot with an empty
// DID matches no node.
int TrasP2PSlot_OwnerHasSlotDid(const stru_TRAS_P2P_SLOT *p, const stru_TRAS_PEER_NODE *n) {
    return n != nullptr && n->ucUsed == TRAS_NODE_USED && p->acPeerDid[0] != '\0' &&
                   std::strncmp(n->acDid, p->acPeerDid, TRAS_PEER_DID_MAX) == 0
               ? 1
               : 0;
}

// CLOSE is sticky: once it is stored, no other event replaces it through this call. A failed
// exchange reloads ucCur, so a CLOSE written by another thread in the meantime ends the loop.
void TrasSlot_SetEvent(stru_TRAS_P2P_SLOT *p, uint8_t ucEvent) {
    uint8_t ucCur = p->ucEvent.load();
    while (ucCur != TRAS_EV_CLOSE && !p->ucEvent.compare_exchange_weak(ucCur, ucEvent)) {
    }
}

void TrasP2PSlot_AliveStep(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p, int64_t llNow) {
    // A TCP slot sends at the interval and gives up after 3 misses; a UDP slot waits a second longer for each and
    // allows a fourth.
    bool bUdp = p->ucProtocol == TRAS_SLOT_UDP;
    int64_t llIdle = llNow - p->llStateTime;
    // The exchange reads and clears the flag in one step, so a receive that comes right after it
    // is kept for the next step. Traffic clears the misses and restarts the idle clock.
    if (p->ucReceived.exchange(0)) {
        p->ucMisses = 0;
        p->ucHeartbeatDue = 0;
        p->llStateTime = llNow;
    } else if (bUdp ? llIdle > p->usHeartbeatS : llIdle >= p->usHeartbeatS) {
        if (bUdp ? p->ucMisses <= TRAS_SLOT_HEARTBEAT_MISSES : p->ucMisses < TRAS_SLOT_HEARTBEAT_MISSES) {
            p->ucHeartbeatDue = 1;
            ++p->ucMisses;
            p->llStateTime = llNow;
        } else {
            p->ucState = TRAS_SLOT_ST_TIMEOUT;
            return;
        }
    }
    if (p->ucHeartbeatDue) {
        p->ucHeartbeatDue = 0;
        TrasP2PSlot_SendHeartbeat(s, TRAS_CLASS_HEARTBEAT);
    }
    // A released slot is not closed at once: this step starts the clock, and the branch below
    // closes the slot only after more than TRAS_SLOT_NOT_INUSE_S seconds. If SetToUser marks it in
    // use again before that, it stays.
    if (p->ucInUse == TRAS_INUSE_RELEASE) {
        p->ucInUse = TRAS_INUSE_NO;
        p->llInUseTime = llNow;
    } else if (p->ucInUse == TRAS_INUSE_NO && llNow - p->llInUseTime > TRAS_SLOT_NOT_INUSE_S) {
        if (bUdp) {
            PEER_LOG(QUIL_LOG_INFO, "udpslot %p close for not inuse", static_cast<void *>(s));
        } else {
            PEER_LOG(QUIL_LOG_INFO, "tcpslot %p turn to close for not inuse", static_cast<void *>(s));
        }
        p->ucState = TRAS_SLOT_ST_CLOSE;
    }
}

namespace {

// A slot record with its state from the pools (TCP: a receive chunk and an empty send chunk), in the P2P slot list.
stru_TRAS_SLOT *NewSlot(int iSock, const stru_QUIL_ADDR *pstruAddr, uint8_t ucProtocol) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    // On any null return the socket is untouched and still belongs to the caller. On success the
    // slot owns it, and CloseTcp or TrasP2PSlot_Close closes it.
    if (b == nullptr || iSock < 0) {
        return nullptr;
    }
    stru_TRAS_SLOT *s = TrasBase_PopP2PSlot();
    if (s == nullptr) {
        return nullptr;
    }
    bool bTcp = ucProtocol == TRAS_SLOT_TCP;
    stru_TRAS_P2P_SLOT *p = TakePart();
    stru_TRAS_SOCK_BUF *pstruRecv = bTcp ? TrasBase_PopSockBuf() : nullptr;
    stru_TRAS_SOCK_BUF *pstruSend = bTcp ? TrasBase_PopSockBuf() : nullptr;
    // Everything is taken before the slot is filled in, so a failure hands back just what was
    // obtained, the slot record included. A UDP slot needs no chunks, and its null chunk pointers
    // are no failure.
    if (p == nullptr || (bTcp && (pstruRecv == nullptr || pstruSend == nullptr))) {
        ReturnChain(pstruRecv);
        ReturnChain(pstruSend);
        if (p != nullptr) {
            GivePart(p);
        }
        TrasBase_PushP2PSlot(s);
        return nullptr;
    }
    Quil_SocketSetSendBufSize(iSock, bTcp ? kTcpSendBuf : kUdpSendBuf);
    Quil_SocketSetRecvBufSize(iSock, bTcp ? kTcpRecvBuf : kUdpRecvBuf);
    s->iSock = iSock;
    s->pstruRecvBuf = pstruRecv;
    s->pstruSendBuf = pstruSend;
    s->pvPart = p;
    // Head, cursor and tail all start at the same empty chunk. The queue keeps at least this one
    // chunk until the release, which is why QueueSend can write to the tail without looking for an
    // empty queue, and why the count starts at 1.
    if (bTcp) {
        p->pstruCursor = pstruSend;
        p->pstruTail = pstruSend;
        p->ucQueuedChunks = 1;
    }
    if (pstruAddr != nullptr) {
        p->struPeerAddr = *pstruAddr;
    }
    p->ucProtocol = ucProtocol;
    p->ucConn = bTcp ? TRAS_CONN_NO : TRAS_CONN_CONNECTING;
    // The TCP state machine has no case for NEW, so the slot rests there until its state is set to
    // CONNECT or a CLOSE event arrives.
    p->ucState = TRAS_SLOT_ST_NEW;
    // The slot joins the list only once it is filled in, because from then on the send, receive
    // and state loops can find it.
    Quil_list_NodeInit(&s->struNode, s);
    Quil_MutexLock(b->hP2PSlotListMutex);
    Quil_List_NodeAddTail(&b->struP2PSlots, &s->struNode);
    Quil_MutexUnLock(b->hP2PSlotListMutex);
    return s;
}

}  // namespace

stru_TRAS_SLOT *TrasP2PSlot_NewTcp(int iSock, const stru_QUIL_ADDR *pstruAddr) {
    if (pstruAddr == nullptr) {
        return nullptr;
    }
    stru_TRAS_SLOT *s = NewSlot(iSock, pstruAddr, TRAS_SLOT_TCP);
    if (s != nullptr) {
        char acIp[QUIL_ADDR_TEXT_LEN] = {};
        PEER_LOG(QUIL_LOG_INFO, "p2pslot creat tcp slot %p peer addr: %s:port:%u", static_cast<void *>(s),
                 Quil_InetAddrNtoa(pstruAddr, acIp, sizeof(acIp)), pstruAddr->usPort);
    }
    return s;
}

stru_TRAS_SLOT *TrasP2PSlot_NewUdp(int iSock) {
    stru_TRAS_SLOT *s = NewSlot(iSock, nullptr, TRAS_SLOT_UDP);
    if (s != nullptr) {
        PEER_LOG(QUIL_LOG_INFO, "udpslot creat ok %p socketfd %u", static_cast<void *>(s),
                 static_cast<unsigned>(iSock));
    }
    return s;
}

int TrasP2PSlot_ProcTcpState(stru_TRAS_SLOT *s, int64_t llNow) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (p == nullptr || p->ucReleased || b == nullptr) {
        return -1;
    }
    // A CLOSE event overrides every state ordered before CLOSE. It is applied ahead of the switch,
    // so CloseTcp runs in this same call, and a slot already in CLOSE or CLOSED is not set back.
    if (p->ucEvent == TRAS_EV_CLOSE && p->ucState < TRAS_SLOT_ST_CLOSE) {
        p->ucState = TRAS_SLOT_ST_CLOSE;
    }
    uint8_t ucEvent = p->ucEvent;
    switch (p->ucState.load()) {
        case TRAS_SLOT_ST_CONNECT: {
            // Connecting needs a port and an address that is not all zero bytes.
            bool bAddr = p->struPeerAddr.usPort != 0 && std::memcmp(p->struPeerAddr.aucAddr, stru_QUIL_ADDR{}.aucAddr,
                                                                    sizeof(p->struPeerAddr.aucAddr));
            if (p->ucProtocol != TRAS_SLOT_TCP || s->iSock < 0 || !bAddr) {
                PEER_LOG(QUIL_LOG_ERR, "Tcpslot %p start connect peer err", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_CONN_FAILED;
                break;
            }
            int iDone = 0;
            if (Quil_SocketConnect(s->iSock, &p->struPeerAddr, &iDone) != 0) {
                p->ucEvent = TRAS_EV_CLOSE;
                PEER_LOG(QUIL_LOG_ERR, "Slot Connect Error Slot is %p, Slot Socket is %d", static_cast<void *>(s),
                         s->iSock);
                PEER_LOG(QUIL_LOG_ERR, "Tcpslot %p start connect peer err", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_CONN_FAILED;
                break;
            }
            // A connect can finish at once or stay pending. A pending one is completed by
            // OnConnected on the receive side, and the CONNECTING state polls ucConn for it until
            // the timeout.
            p->ucConn = iDone ? TRAS_CONN_CONNECTED : TRAS_CONN_CONNECTING;
            p->llStateTime = llNow;
            p->ucState = TRAS_SLOT_ST_CONNECTING;
            break;
        }
        case TRAS_SLOT_ST_CONNECTING:
            if (p->ucConn == TRAS_CONN_CONNECTED) {
                p->ucState = TRAS_SLOT_ST_CONNECTED;
            } else if (llNow - p->llStateTime > TRAS_SLOT_CONNECT_TIMEOUT_S) {
                PEER_LOG(QUIL_LOG_ERR, "tcpslot %p start connect peer timeout", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_CONN_FAILED;
            }
            break;
        case TRAS_SLOT_ST_CONNECTED:
            if (p->ucType == TRAS_SLOT_RELAY) {
                // A relay slot must be matched before it can be tested. Unless the request gives a
                // positive result there is nothing to wait for, so the slot goes straight to
                // CLOSE.
                if (TrasP2PSlot_SendMatchReq(s) > 0) {
                    PEER_LOG(QUIL_LOG_INFO, "tcpslot %p send match req;turn to matching status",
                             static_cast<void *>(s));
                    p->ucState = TRAS_SLOT_ST_MATCHING;
                } else {
                    p->ucState = TRAS_SLOT_ST_CLOSE;
                }
            } else {
                // Without a peer nothing is sent, but the slot still moves to TESTING, where a
                // TESTED event must come before the timeout.
                if (p->ucHasPeer) {
                    if (p->ucType == TRAS_SLOT_LOCAL) {
                        TrasP2PSlot_TCPSendLocalTCPReq(s);
                    } else {
                        TrasP2PSlot_SendHoleTestReq(s);
                    }
                }
                PEER_LOG(QUIL_LOG_INFO, "tcpslot %p have peerid %u; slottype %u send tcp req turn to testing status",
                         static_cast<void *>(s), p->ucHasPeer.load(), p->ucType);
                p->ucState = TRAS_SLOT_ST_TESTING;
            }
            p->llStateTime = llNow;
            break;
        case TRAS_SLOT_ST_MATCHING:
            // MATCHED makes this side send the test request, while CONFIRMED moves to TESTING
            // without sending. Both events are consumed here so that TESTING does not see them
            // again. TESTED skips that state and is cleared in the TESTED step.
            if (ucEvent == TRAS_EV_MATCHED) {
                p->ucEvent = TRAS_EV_NONE;
                TrasP2PSlot_SendHoleTestReq(s);
                PEER_LOG(QUIL_LOG_INFO, "tcpslot %p send test req and turn to testing status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_TESTING;
                p->llStateTime = llNow;
            } else if (ucEvent == TRAS_EV_CONFIRMED) {
                p->ucEvent = TRAS_EV_NONE;
                PEER_LOG(QUIL_LOG_INFO, "tcpslot %p turn to testing status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_TESTING;
                p->llStateTime = llNow;
            } else if (ucEvent == TRAS_EV_TESTED) {
                PEER_LOG(QUIL_LOG_INFO, "tcpslot %p turn to tested status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_TESTED;
            } else if (llNow - p->llStateTime > TRAS_SLOT_MATCH_TIMEOUT_S) {
                PEER_LOG(QUIL_LOG_WARN, "tcpslot %p matching time out", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_TIMEOUT;
            }
            break;
        case TRAS_SLOT_ST_TESTING:
            if (ucEvent == TRAS_EV_TESTED) {
                p->ucState = TRAS_SLOT_ST_TESTED;
            } else if (llNow - p->llStateTime > TRAS_SLOT_TEST_TIMEOUT_S) {
                PEER_LOG(QUIL_LOG_WARN, "tcpslot %p testing time out", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_TIMEOUT;
            }
            break;
        case TRAS_SLOT_ST_TESTED:
            // The event is cleared before SetToUser runs, because SetToUser may store CLOSE in it
            // and a later clear would lose that. Both clocks start here: llStateTime for
            // heartbeats and llInUseTime for a slot that the node does not take.
            p->ucEvent = TRAS_EV_NONE;
            p->ucState = TRAS_SLOT_ST_ALIVE;
            p->llStateTime = llNow;
            p->llInUseTime = llNow;
            {
                Quil_MutexLock(b->hPeerListMutex);
                SetToUser(s, p);
                Quil_MutexUnLock(b->hPeerListMutex);
            }
            PEER_LOG(QUIL_LOG_INFO, "tcpslot %p tested ok tickcnt %u", static_cast<void *>(s), Quil_GetTickCount());
            break;
        case TRAS_SLOT_ST_ALIVE:
            TrasP2PSlot_AliveStep(s, p, llNow);
            break;
        case TRAS_SLOT_ST_TIMEOUT:
            PEER_LOG(QUIL_LOG_INFO, "tcpslot %p turn to close for timeout ", static_cast<void *>(s));
            p->ucState = TRAS_SLOT_ST_CLOSE;
            break;
        case TRAS_SLOT_ST_CONN_FAILED:
            p->ucState = TRAS_SLOT_ST_CLOSE;
            break;
        case TRAS_SLOT_ST_CLOSE:
            CloseTcp(b, s, p);
            break;
        default:
            break;
    }
    return 0;
}

int TrasP2PSlot_Close(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The exchange lets only one caller do the release; a second one gets -1. The flag goes up
    // before anything is freed, and QueueSend and Flush check it again under the slot lock.
    if (p == nullptr || b == nullptr || p->ucReleased.exchange(1)) {
        return -1;
    }
    PEER_LOG(QUIL_LOG_INFO, "close the Slot %p  flag %u ok .", static_cast<void *>(s), 1u);
    // The slot leaves the list first, so no new snapshot or registration can pick it up while its
    // parts are taken away.
    Quil_MutexLock(b->hP2PSlotListMutex);
    Quil_list_NodeRmv(&b->struP2PSlots, &s->struNode);
    Quil_MutexUnLock(b->hP2PSlotListMutex);
    {
        SlotLock lock(s);
        if (s->iSock >= 0) {
            PEER_LOG(QUIL_LOG_INFO, "SlotClose Slot Socket %d", s->iSock);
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
        // pucLarge is released with free, so it must come from the malloc family.
        free(p->pucLarge);
        p->pucLarge = nullptr;
        p->ucGathering = 0;
        p->pstruOwner = nullptr;
    }
    // The link is cut before the part goes back to its pool. From then on TrasSlot_Part gives null
    // for this record, and the functions here that get it stop at their null check.
    s->pvPart = nullptr;
    GivePart(p);
    TrasBase_PushP2PSlot(s);
    return 0;
}

// Returns uiLen when all bytes are queued, 0 when the queue is full and -1 when the slot cannot
// take them. Nothing is sent here; Flush does that.
int TrasP2PSlot_QueueSend(stru_TRAS_SLOT *s, const uint8_t *pucData, uint32_t uiLen, int iFront) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || pucData == nullptr || uiLen == 0) {
        return -1;
    }
    SlotLock lock(s);
    if (p->ucReleased || p->ucProtocol != TRAS_SLOT_TCP || s->iSock < 0 || p->ucConn != TRAS_CONN_CONNECTED ||
        p->pstruTail == nullptr) {
        return -1;
    }
    // The limit is checked before adding, so a write that begins at the limit still goes in and
    // may add several chunks. A front write passes the check, since it carries the rest of data
    // whose start is already on the wire.
    if (!iFront && p->ucQueuedChunks > TRAS_SLOT_QUEUE_MAX) {
        return 0;
    }
    // A front write starts a chain of its own; any other write fills the tail chunk first. Every chunk needed is
    // taken before anything is copied, so a pool that runs dry leaves the queue as it was.
    stru_TRAS_SOCK_BUF *t = p->pstruTail;
    // An empty tail may begin again at offset 0. Otherwise the bytes before usOffset, already
    // sent, count as used, and new data can only go behind the waiting bytes.
    if (t->usLen == 0) {
        t->usOffset = 0;
    }
    uint32_t uiRoom = iFront ? 0 : TRAS_SOCK_BUF_SIZE - (static_cast<uint32_t>(t->usOffset) + t->usLen);
    uint32_t uiInTail = uiLen < uiRoom ? uiLen : uiRoom;
    // Rounds up to whole chunks. If a chunk held 1000 bytes and the tail had offset 200 and length
    // 300, the room would be 500. A write of 2600 would put 500 in the tail and need (2100 + 999)
    // / 1000 = 3 chunks, filled with 1000, 1000 and 100. When all fits in the tail the result is
    // 0.
    uint32_t uiNeed = (uiLen - uiInTail + TRAS_SOCK_BUF_SIZE - 1) / TRAS_SOCK_BUF_SIZE;
    stru_TRAS_SOCK_BUF *pstruFirst = nullptr;
    stru_TRAS_SOCK_BUF *pstruLast = nullptr;
    for (uint32_t i = 0; i < uiNeed; ++i) {
        stru_TRAS_SOCK_BUF *c = TrasBase_PopSockBuf();
        if (c == nullptr) {
            ReturnChain(pstruFirst);
            return -1;
        }
        if (pstruFirst == nullptr) {
            pstruFirst = c;
        } else {
            pstruLast->pstruNext = c;
        }
        pstruLast = c;
    }
    if (uiInTail > 0) {
        std::memcpy(t->aucData + t->usOffset + t->usLen, pucData, uiInTail);
        t->usLen = static_cast<uint16_t>(t->usLen + uiInTail);
    }
    uint32_t uiDone = uiInTail;
    uint8_t ucNew = 0;
    for (stru_TRAS_SOCK_BUF *c = pstruFirst; c != nullptr; c = c->pstruNext) {
        uint32_t n = uiLen - uiDone < TRAS_SOCK_BUF_SIZE ? uiLen - uiDone : TRAS_SOCK_BUF_SIZE;
        std::memcpy(c->aucData, pucData + uiDone, n);
        c->usLen = static_cast<uint16_t>(n);
        uiDone += n;
        ++ucNew;
    }
    if (pstruFirst != nullptr) {
        stru_TRAS_SOCK_BUF *cur = p->pstruCursor;
        if (iFront) {
            // Before everything not yet sent; behind a chunk the socket has already taken part of, so no frame is
            // cut in two.
            if (cur->usOffset > 0 && cur->usLen > 0) {
                // A partly sent A followed by B becomes A, new, B. The cursor stays on A; the tail
                // moves only if A was the last chunk.
                pstruLast->pstruNext = cur->pstruNext;
                cur->pstruNext = pstruFirst;
                if (p->pstruTail == cur) {
                    p->pstruTail = pstruLast;
                }
            } else {
                // Nothing of the cursor chunk is on the wire, so the new chain becomes the head
                // and the cursor. The tail does not change, because the old cursor chunk still
                // follows.
                pstruLast->pstruNext = cur;
                s->pstruSendBuf = pstruFirst;
                p->pstruCursor = pstruFirst;
            }
        } else {
            p->pstruTail->pstruNext = pstruFirst;
            p->pstruTail = pstruLast;
        }
        p->ucQueuedChunks = static_cast<uint8_t>(p->ucQueuedChunks + ucNew);
    }
    return static_cast<int>(uiLen);
}

int TrasP2PSlot_SendDirect(stru_TRAS_SLOT *s, const uint8_t *pucData, uint32_t uiLen) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || pucData == nullptr || uiLen == 0 || p->ucReleased || s->iSock < 0 ||
        p->ucConn != TRAS_CONN_CONNECTED || p->ucState == TRAS_SLOT_ST_CLOSE) {
        return -1;
    }
    // iFlag picks the outcome below: 2 queues the data, 1 means nothing was taken but the
    // connection stands, and any other value without bytes sent means the connection is lost.
    int iFlag = 0;
    int iSent = 0;
    {
        SlotLock lock(s);
        // Bytes still queued must go first on a stream socket.
        bool bQueued = p->ucProtocol == TRAS_SLOT_TCP && p->pstruCursor != nullptr &&
                       (p->pstruCursor->usLen > 0 || p->pstruCursor != p->pstruTail);
        if (bQueued) {
            iSent = 0;
            iFlag = 2;
        } else {
            iSent = Quil_SocketSend(s->iSock, pucData, uiLen, &iFlag);
        }
    }
    if (iFlag == 2) {
        // QueueSend takes the slot lock itself, so it is called after the block above has let the
        // lock go.
        return TrasP2PSlot_QueueSend(s, pucData, uiLen, 0);
    }
    if (iSent > 0) {
        if (static_cast<uint32_t>(iSent) < uiLen) {
            // The socket took only part of the data, so the rest goes to the front, ahead of other
            // queued bytes. If 300 of 1000 bytes were taken, the other 700 are queued.
            TrasP2PSlot_QueueSend(s, pucData + iSent, uiLen - static_cast<uint32_t>(iSent), 1);
        }
        // A successful TCP send counts as traffic, so the next AliveStep clears the misses and no
        // heartbeat falls due.
        if (p->ucProtocol == TRAS_SLOT_TCP) {
            p->ucReceived = 1;
        }
        return iSent;
    }
    if (iFlag == 1) {
        return 0;
    }
    // The connection is only marked as lost. The state machine sees the event on its next step and
    // closes the socket there.
    p->ucConn = TRAS_CONN_NO;
    p->ucEvent = TRAS_EV_CLOSE;
    return -1;
}

// Makes at most one socket send per call and returns the bytes sent, 0 or -1. The early returns
// leave *piMore unwritten, so callers set it first, as TrasBase_SendP2PSlots does.
int TrasP2PSlot_Flush(stru_TRAS_SLOT *s, int *piMore) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    int iMore = 0;
    int iResult = 0;
    if (p == nullptr) {
        return -1;
    }
    {
        SlotLock lock(s);
        stru_TRAS_SOCK_BUF *cur = p->pstruCursor;
        if (p->ucReleased || s->iSock < 0 || p->ucConn != TRAS_CONN_CONNECTED || cur == nullptr) {
            return 0;
        }
        // Empty chunks before the tail go back to the pool: the head is always the cursor.
        while (cur->usLen == 0 && cur != p->pstruTail) {
            stru_TRAS_SOCK_BUF *next = cur->pstruNext;
            // The link is cut first so that only this chunk goes back; ReturnChain hands a whole
            // chain to the same call. The tail is not dropped even when empty, since QueueSend
            // needs it.
            cur->pstruNext = nullptr;
            TrasBase_PushSockBuf(cur);
            --p->ucQueuedChunks;
            cur = next;
            s->pstruSendBuf = cur;
            p->pstruCursor = cur;
        }
        if (cur->usLen > 0) {
            int iFlag = 0;
            int n = Quil_SocketSend(s->iSock, cur->aucData + cur->usOffset, cur->usLen, &iFlag);
            if (n > 0) {
                // After a partial send the offset moves on and the rest waits. With 1000 bytes at
                // offset 0 and 400 sent, offset 400 and length 600 remain. The offset above 0
                // tells QueueSend that this chunk has been started.
                cur->usOffset = static_cast<uint16_t>(cur->usOffset + n);
                cur->usLen = static_cast<uint16_t>(cur->usLen - n);
                if (cur->usLen == 0) {
                    cur->usOffset = 0;
                }
                iMore = cur->usLen > 0 || cur != p->pstruTail ? 1 : 0;
                iResult = n;
            } else if (iFlag == 1) {
                // The socket could not take data now; the chunk is unchanged and goes out on a
                // later call.
                iMore = 1;
            } else {
                p->ucConn = TRAS_CONN_NO;
                p->ucEvent = TRAS_EV_CLOSE;
                iResult = -1;
            }
        }
    }
    if (piMore != nullptr) {
        *piMore = iMore;
    }
    return iResult;
}

int TrasP2PSlot_SendHeartbeat(stru_TRAS_SLOT *s, uint8_t ucClass) {
    stru_TRAS_MSG_HEAD struHead;
    Tras_MsgHeadInit(&struHead, ucClass, ucClass, 0);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    // TCP heartbeats go through the queue so they cannot land in the middle of queued data.
    // SendDirect would also set ucReceived on success, and the slot's own heartbeats would then
    // clear its misses and hide a silent peer.
    if (p->ucProtocol == TRAS_SLOT_TCP) {
        return TrasP2PSlot_QueueSend(s, reinterpret_cast<const uint8_t *>(&struHead), sizeof(struHead), 0);
    }
    return TrasP2PSlot_SendDirect(s, reinterpret_cast<const uint8_t *>(&struHead), sizeof(struHead));
}

void TrasBase_ProcP2PSlots(int64_t llNow) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    // Only this thread releases slots, so the snapshot stays valid while the machines run without the list mutex.
    std::vector<stru_TRAS_SLOT *> slots = Snapshot(b, [](stru_TRAS_SLOT *) { return true; });
    for (stru_TRAS_SLOT *s : slots) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        if (p == nullptr) {
            continue;
        }
        if (p->ucState == TRAS_SLOT_ST_CLOSED) {
            // A closed slot waits until the send and receive loops have both seen CLOSED. Either
            // may still hold the slot from a snapshot or a socket registration taken earlier, and
            // a release before both marks would pull the record from under it.
            if (p->ucSendSawClose && p->ucRecvSawClose) {
                TrasP2PSlot_Close(s);
            }
            continue;
        }
        if (p->ucProtocol == TRAS_SLOT_TCP) {
            TrasP2PSlot_ProcTcpState(s, llNow);
        } else {
            TrasP2PSlot_ProcUdpState(s, llNow);
        }
    }
}

uint32_t TrasBase_SendP2PSlots(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return 0;
    }
    std::vector<stru_TRAS_SLOT *> slots = Snapshot(b, [](stru_TRAS_SLOT *s) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        if (p == nullptr) {
            return false;
        }
        // This test comes before the protocol test so that closed UDP slots get their mark too.
        // Without it ProcP2PSlots would never release them.
        if (p->ucState == TRAS_SLOT_ST_CLOSED) {
            p->ucSendSawClose = 1;
            return false;
        }
        return p->ucProtocol == TRAS_SLOT_TCP && p->ucState != TRAS_SLOT_ST_CLOSE;
    });
    uint32_t uiSent = 0;
    for (stru_TRAS_SLOT *s : slots) {
        int iMore = 0;
        // Counts the slots that sent something, not the bytes. A slot with more to send waits for
        // the next call, so one busy slot does not hold up the others.
        if (TrasP2PSlot_Flush(s, &iMore) > 0) {
            ++uiSent;
        }
    }
    return uiSent;
}

void TrasP2PSlot_CloseAll(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    // The peer list mutex is taken first and Snapshot then takes the slot list mutex inside it.
    // Code that needs both must keep this order to avoid a deadlock.
    Quil_MutexLock(b->hPeerListMutex);
    std::vector<stru_TRAS_SLOT *> slots = Snapshot(b, [](stru_TRAS_SLOT *) { return true; });
    for (stru_TRAS_SLOT *s : slots) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        if (p == nullptr) {
            continue;
        }
        stru_TRAS_PEER_NODE *n = p->pstruOwner;
        if (n != nullptr) {
            n->pstruInUseSlot = nullptr;
            n->pstruUdpSlot = nullptr;
            n->pstruRelaySlot = nullptr;
            n->ucRelayMode = 0;
            n->ucUsable = 0;
            n->ucUdpUsable = 0;
            n->uiSlotLossTick = 0;
            n->ucP2PLogPending = 1;
            n->ucReportPending = 1;
        }
        // Only the event is set. Sockets are closed and records released later by the state
        // machines, through the usual CLOSED marks.
        p->ucEvent = TRAS_EV_CLOSE;
    }
    Quil_MutexUnLock(b->hPeerListMutex);
}

void TrasP2PSlot_CloseNodeSlots(stru_TRAS_PEER_NODE *n) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || n == nullptr) {
        return;
    }
    std::vector<stru_TRAS_SLOT *> slots = Snapshot(b, [n](stru_TRAS_SLOT *s) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        return p != nullptr && p->pstruOwner.load() == n;
    });
    for (stru_TRAS_SLOT *s : slots) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        {
            SlotLock lock(s);
            // The sockets of the node's in-use and UDP slots close at once, which stops traffic
            // before the next state step. Its other slots keep theirs until the CLOSE event is
            // handled.
            if (s->iSock >= 0 && (s == n->pstruInUseSlot.load() || s == n->pstruUdpSlot.load())) {
                Quil_SocketClose(s->iSock);
                s->iSock = -1;
                p->ucConn = TRAS_CONN_NO;
            }
        }
        p->ucEvent = TRAS_EV_CLOSE;
        // The node is being cleared: the slot must not write into whatever the node becomes next.
        p->pstruOwner = nullptr;
    }
    n->pstruInUseSlot = nullptr;
    n->pstruUdpSlot = nullptr;
    n->pstruRelaySlot = nullptr;
}

// Releases each slot at once, without waiting for the send and receive marks, so those loops must
// have ended before this is called. The parts are freed last, after the slots have given theirs
// back.
void TrasP2PSlot_Destroy(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        std::vector<stru_TRAS_SLOT *> slots = Snapshot(b, [](stru_TRAS_SLOT *) { return true; });
        for (stru_TRAS_SLOT *s : slots) {
            TrasP2PSlot_Close(s);
        }
    }
    g_parts.FreeAll([](stru_TRAS_P2P_SLOT *p) { Tras_EncInfoClear(&p->struEnc); });
}

// ---- receive thread ----

namespace {

void OnConnected(void *pvOwner, int iSock, int iResult) {
    auto *s = static_cast<stru_TRAS_SLOT *>(pvOwner);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    // The result may belong to an earlier registration. If the socket has been closed or replaced
    // since, or the slot no longer waits for a connect, it is ignored.
    if (p == nullptr || s->iSock != iSock || p->ucConn != TRAS_CONN_CONNECTING) {
        return;
    }
    if (iResult == 0) {
        p->ucConn = TRAS_CONN_CONNECTED;
    } else {
        PEER_LOG(QUIL_LOG_WARN, "tcpslot %p connect failled", static_cast<void *>(s));
        p->ucConn = TRAS_CONN_NO;
        p->ucEvent = TRAS_EV_CLOSE;
    }
}

void OnReadable(void *pvOwner, int iSock) {
    auto *s = static_cast<stru_TRAS_SLOT *>(pvOwner);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    // A closed slot holds -1 here, so a late event for its old socket does not start a read.
    if (p == nullptr || s->iSock != iSock) {
        return;
    }
    if (p->ucProtocol == TRAS_SLOT_TCP) {
        TrasP2PSlot_TcpRecv(s);
    } else {
        TrasP2PSlot_UdpRecv(s);
    }
}

}  // namespace

void TrasP2PSlot_RegisterSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    // Registration is this thread's mark: a slot that was closed when it looked is never handed to it again.
    Quil_MutexLock(b->hP2PSlotListMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopHead(&b->struP2PSlots, &it)); s != nullptr;
         s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopNext(&b->struP2PSlots, &it))) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        if (p == nullptr) {
            continue;
        }
        if (p->ucState == TRAS_SLOT_ST_CLOSED) {
            p->ucRecvSawClose = 1;
            continue;
        }
        // A slot in CLOSE is skipped but not marked: its socket may still be open, and the mark
        // may only follow CLOSED.
        if (s->iSock < 0 || p->ucState == TRAS_SLOT_ST_CLOSE) {
            continue;
        }
        if (p->ucProtocol == TRAS_SLOT_UDP) {
            // Any UDP slot is read: before it connects datagrams come with their sender.
            TrasSelect_AddSock(pstruSel, s->iSock, 0, nullptr, OnReadable, s);
        } else if (p->ucConn == TRAS_CONN_CONNECTING) {
            TrasSelect_AddSock(pstruSel, s->iSock, 1, OnConnected, nullptr, s);
        } else if (p->ucConn == TRAS_CONN_CONNECTED) {
            TrasSelect_AddSock(pstruSel, s->iSock, 0, nullptr, OnReadable, s);
        }
    }
    Quil_MutexUnLock(b->hP2PSlotListMutex);
}

void TrasP2PSlot_TcpRecv(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    stru_TRAS_SOCK_BUF *c = s->pstruRecvBuf;
    if (p == nullptr || c == nullptr) {
        return;
    }
    // The start of an unfinished message is moved to the front, so the whole rest of the chunk is
    // free for the read. memmove is needed because source and target can overlap.
    if (c->usOffset > 0) {
        std::memmove(c->aucData, c->aucData + c->usOffset, c->usLen);
        c->usOffset = 0;
    }
    uint32_t uiRoom = TRAS_SOCK_BUF_SIZE - c->usLen;
    int iFlag = 0;
    int n = uiRoom > 0 ? Quil_SocketRecv(s->iSock, c->aucData + c->usLen, uiRoom, &iFlag) : 0;
    // No bytes with flag 1 ends the connection just as a negative result does. No bytes without
    // the flag only means there is nothing to read yet.
    if (n < 0 || (n == 0 && iFlag == 1)) {
        PEER_LOG(QUIL_LOG_WARN, "rcv data err %u  buff len %d", static_cast<unsigned>(iFlag),
                 static_cast<int>(c->usLen));
        p->ucConn = TRAS_CONN_NO;
        p->ucEvent = TRAS_EV_CLOSE;
        return;
    }
    if (n == 0) {
        return;
    }
    // Any bytes count as a sign of life, even before they form a whole message; AliveStep clears
    // the misses on its next step.
    p->ucReceived = 1;
    c->usLen = static_cast<uint16_t>(c->usLen + n);
    while (c->usLen > 0) {
        // A positive result is the number of bytes consumed, and the loop goes on because one read
        // can hold several messages. On -2 the bytes are skipped up to a possible message start.
        // Any other result leaves them in place until more arrive.
        int iUsed = Tras_TcpSlotParseData(s, c->aucData + c->usOffset, c->usLen);
        if (iUsed > 0) {
            c->usOffset = static_cast<uint16_t>(c->usOffset + iUsed);
            c->usLen = static_cast<uint16_t>(c->usLen - iUsed);
        } else if (iUsed == -2) {
            // Resynchronise on the next "#$", keeping a last '#' that may start one.
            const uint8_t *d = c->aucData + c->usOffset;
            // The search starts at 1 because the parser has just refused position 0. For "ab#$c"
            // it stops at 2 and keeps "#$c".
            uint32_t i = 1;
            while (i + 1 < c->usLen && !(d[i] == TRAS_MSG_MAGIC0 && d[i + 1] == TRAS_MSG_MAGIC1)) {
                ++i;
            }
            // These cases apply when no full pair was found. "abcd" is dropped whole, while for
            // "abc#" i becomes 3 and the '#' stays, in case the next read begins with '$'.
            if (i + 1 >= c->usLen && d[c->usLen - 1] != TRAS_MSG_MAGIC0) {
                i = c->usLen;
            } else if (i + 1 >= c->usLen) {
                i = c->usLen - 1u;
            }
            c->usOffset = static_cast<uint16_t>(c->usOffset + i);
            c->usLen = static_cast<uint16_t>(c->usLen - i);
        } else {
            break;
        }
        // Handling a message can itself end the connection; the bytes left over are then not
        // parsed.
        if (p->ucEvent == TRAS_EV_CLOSE && p->ucConn == TRAS_CONN_NO) {
            break;
        }
    }
    if (c->usLen == 0) {
        c->usOffset = 0;
    }
}
