// P2P UDP slots: made from a peer's NAT probe socket once both sides exchanged their net info, aimed at the peer's
// NAT or local address, opened by hole requests and answers (toward a symmetric NAT also sprayed over the ports
// around the peer's), then connected and kept alive like the TCP slots.
#include <cstring>
#include <ctime>
#include <random>

#include "transport/tras_nat.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_slot_pool.h"

using peerutil::PeerListLock;

namespace {

using SlotLock = slotpool::SlotLock<stru_TRAS_SLOT>;

// Half the width of the sprayed port window, which runs from the peer's port minus 50 to its port
// plus 49, so 100 ports at most. Tras_UdpSlotSendHoleReq sizes its port array as twice this value,
// which lets a full window fit.
constexpr int kSprayHalf = 50;
constexpr uint16_t kSprayLowest = 1024;
// This is also the spare room behind the largest frame in the send buffers of this file, so the
// zeros sent behind a frame stay inside the array.
constexpr uint32_t kMaxZeros = 31;
// Ports the spray leaves alone (databases, consoles and other services a NAT may map specially).
constexpr uint16_t kSkipPorts[] = {1432, 1433, 1434, 1461, 1462, 1474, 1475, 1476, 1477, 1478,
                                   2784, 3049, 3264, 3333, 4444, 7200, 8010, 8181, 9535};

// 0 to 31 zero bytes behind a datagram, drawn once per call.
uint32_t DrawZeros() {
    // Each thread has its own generator, seeded at that thread's first call, so senders on
    // different threads share no state and need no lock around the draw.
    thread_local std::minstd_rand s_gen(static_cast<uint32_t>(std::time(nullptr)) ^ Quil_GetTickCount());
    return static_cast<uint32_t>(s_gen() % (kMaxZeros + 1));
}

bool Skipped(uint16_t usPort) {
    for (uint16_t us : kSkipPorts) {
        if (us == usPort) {
            return true;
        }
    }
    return false;
}

// Copies the address out under the slot lock, because SetDestination and TrasUdpSlot_MovePeerAddr
// write it under the same lock and an unlocked reader could see half an update. The lock is free
// again on return, so a caller can go on to SendTo, which takes it itself.
stru_QUIL_ADDR PeerAddr(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
    SlotLock lock(s);
    return p->struPeerAddr;
}

bool AddrSet(const stru_QUIL_ADDR &a) {
    return a.usPort != 0 && std::memcmp(a.aucAddr, stru_QUIL_ADDR{}.aucAddr, sizeof(a.aucAddr)) != 0;
}

// Sends one datagram from the slot's socket; the count sent or -1.
int SendTo(stru_TRAS_SLOT *s, const uint8_t *pucData, uint32_t uiLen, const stru_QUIL_ADDR &to) {
    // The lock covers both the test and the send. CloseUdp closes the socket and stores -1 under
    // the same lock, so the descriptor can't go away between the two.
    SlotLock lock(s);
    if (s->iSock < 0) {
        return -1;
    }
    int iFlag = 0;
    return Quil_SocketSendTo(s->iSock, pucData, uiLen, &to, &iFlag);
}

// State 4: connect to the peer address and, unless the node keeps a better UDP slot, become its UDP slot.
void UseSlot(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p, int64_t llNow) {
    // Copied before the slot lock is taken below, as PeerAddr locks the slot itself.
    stru_QUIL_ADDR a = PeerAddr(s, p);
    if (s->iSock >= 0 && AddrSet(a)) {
        SlotLock lock(s);
        int iDone = 0;
        // Connecting a UDP socket exchanges no packets; it fixes the remote address, and the
        // system then delivers datagrams from that address alone. Once ucConn says connected,
        // TrasP2PSlot_UdpRecv reads without a source address and TrasUdpSlot_MovePeerAddr leaves
        // the stored one as it is.
        if (Quil_SocketConnect(s->iSock, &a, &iDone) != 0) {
            TrasSlot_SetEvent(p, TRAS_EV_CLOSE);
            PEER_LOG(QUIL_LOG_ERR, "Slot Connect Error Slot is %p, PeerPort:%d", static_cast<void *>(s), a.usPort);
        } else {
            p->ucConn = TRAS_CONN_CONNECTED;
        }
    }
    p->ucState = TRAS_SLOT_ST_ALIVE;
    p->llStateTime = llNow;
    p->llInUseTime = llNow;
    // Held from the owner check to the last write to the node, so that others who take this lock
    // see the slot pointer and ucUdpUsable change together.
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    if (!TrasP2PSlot_OwnerHasSlotDid(p, n)) {
        TrasSlot_SetEvent(p, TRAS_EV_CLOSE);
        return;
    }
    stru_TRAS_SLOT *pstruOld = n->pstruUdpSlot;
    stru_TRAS_P2P_SLOT *pOld = pstruOld != nullptr && pstruOld != s ? TrasSlot_Part(pstruOld) : nullptr;
    // A smaller ucType is the better path. With equal types the test fails and the new slot takes
    // over. A better slot blocks the new one only while ucUdpUsable is still set.
    if (pOld != nullptr && n->ucUdpUsable && pOld->ucType < p->ucType) {
        // The node keeps its better slot; this one closes when it has been unused long enough.
    } else {
        if (pOld != nullptr) {
            // The replaced slot loses its mark before this one gets its own, so the two are not
            // marked in use at the same time.
            pOld->ucInUse = TRAS_INUSE_NO;
        }
        p->ucInUse = TRAS_INUSE_YES;
        n->pstruUdpSlot = s;
        n->ucUdpUsable = 1;
        n->ucP2PReportPending = 1;
    }
    p->usHeartbeatS = 1;
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    PEER_LOG(QUIL_LOG_INFO, "udpslot %p turn tested to proc status peer %s:%u", static_cast<void *>(s),
             Quil_InetAddrNtoa(&a, acIp, sizeof(acIp)), a.usPort);
}

void CloseUdp(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
    {
        // This block ends before the list lock is taken further down. TrasP2PSlot_ProcUdpState
        // takes the list lock first and the slot lock inside it, through SetDestination; nesting
        // them the other way round here could deadlock.
        SlotLock lock(s);
        if (s->iSock >= 0) {
            Quil_SocketClose(s->iSock);
            s->iSock = -1;
        }
        p->ucConn = TRAS_CONN_NO;
    }
    uint8_t ucExpected = TRAS_INUSE_YES;
    // Turns YES into NO and leaves a different value of ucInUse untouched.
    p->ucInUse.compare_exchange_strong(ucExpected, TRAS_INUSE_NO);
    PeerListLock lock;
    stru_TRAS_PEER_NODE *n = p->pstruOwner;
    uint8_t ucUsable = 0;
    if (TrasP2PSlot_OwnerHasSlotDid(p, n)) {
        // A slot that was replaced in UseSlot closes later than its successor opened, so it clears
        // the node's UDP fields only if the node still points at it.
        bool bWas = n->pstruUdpSlot.load() == s;
        if (bWas) {
            n->pstruUdpSlot = nullptr;
            n->ucUdpUsable = 0;
        }
        // The node tries a UDP path again later, a few times at most.
        if ((bWas || n->pstruUdpSlot.load() == nullptr) && n->ucNetInfoRetries < TRAS_NETINFO_RETRIES_MAX) {
            // Reached when this was the node's UDP slot or the node has none. Closing a surplus
            // slot beside a working one therefore asks for nothing and uses up no retry.
            n->ucNetInfoWanted = 1;
            ++n->ucNetInfoRetries;
        }
        ucUsable = n->ucUdpUsable;
        PEER_LOG(QUIL_LOG_INFO, "peerId %s, udpslot %p closed ok now udp can useflag %u", n->acDid,
                 static_cast<void *>(s), ucUsable);
    }
    // Stored last, so whoever sees CLOSED finds the socket closed and the node's pointer to this
    // slot cleared.
    p->ucState = TRAS_SLOT_ST_CLOSED;
}

void SetDestination(stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p, const stru_QUIL_ADDR &a) {
    SlotLock lock(s);
    p->struPeerAddr = a;
}

}  // namespace

// Lists the ports around usPort, leaving out those below 1024 and those in kSkipPorts. Port 40000
// gives 39950 to 40049, 100 ports; port 1050 gives 1024 to 1049, 26 ports; port 1450 gives 90, as
// ten of its window are skipped. A port below 50 gives none.
uint32_t TrasUdpSlot_SprayPorts(uint16_t usPort, uint16_t *pusOut, uint32_t uiMax) {
    uint32_t uiCount = 0;
    if (static_cast<int>(usPort) - kSprayHalf < 0) {
        return 0;
    }
    // The counter is an int so that it can pass 0xFFFF and end the loop; a 16-bit one would wrap
    // to 0. For port 65530 the window is cut to 65480 to 65535, 56 ports.
    for (int i = usPort - kSprayHalf; i < usPort + kSprayHalf && i <= 0xFFFF; ++i) {
        uint16_t us = static_cast<uint16_t>(i);
        if (us < kSprayLowest || Skipped(us)) {
            continue;
        }
        // Writing stops at uiMax while counting goes on; the return line caps the result, so the
        // caller gets the number of entries written.
        if (uiCount < uiMax) {
            pusOut[uiCount] = us;
        }
        ++uiCount;
    }
    return uiCount < uiMax ? uiCount : uiMax;
}

void TrasUdpSlot_MovePeerAddr(stru_TRAS_SLOT *s, const stru_QUIL_ADDR *pstruFrom) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || pstruFrom == nullptr || !AddrSet(*pstruFrom)) {
        return;
    }
    // ucConn is tested under the lock that UseSlot holds while it connects and sets it.
    SlotLock lock(s);
    // A connected socket has its peer for good.
    if (p->ucConn != TRAS_CONN_CONNECTED) {
        p->struPeerAddr = *pstruFrom;
    }
}

stru_TRAS_SLOT *TrasPeer_ProcSlotCreateUDP(stru_TRAS_PEER_NODE *n) {
    auto *probe = n != nullptr ? static_cast<stru_TRAS_NAT_PROBE *>(n->pvNatProbe) : nullptr;
    if (probe == nullptr || probe->iSock < 0) {
        return nullptr;
    }
    // The slot takes over the probe's own socket, because a NAT keeps its mapping per local
    // address and port: a new socket would get another mapping, and the address learnt through the
    // probe would not lead to it.
    stru_TRAS_SLOT *s = TrasP2PSlot_NewUdp(probe->iSock);
    if (s == nullptr) {
        return nullptr;
    }
    probe->iSock = -1;  // the slot owns the socket now
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    Tras_EncInfoSet(&p->struEnc, n->struPeerEnc.EncType, n->struPeerEnc.EncKey, n->struPeerEnc.EncLoad);
    peerutil::CopyText(p->acPeerDid, sizeof(p->acPeerDid), n->acDid, TRAS_PEER_DID_MAX);
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->ucEntity = n->ucEntity;
    p->ucState = TRAS_SLOT_ST_CONNECT;
    PEER_LOG(QUIL_LOG_INFO, "device %s udpslot creat ok %p", n->acDid, static_cast<void *>(s));
    return s;
}

// Returns -1 when the slot or the node's in-use slot has no state record, otherwise 0, even if no
// destination was set. Both calls in TrasP2PSlot_ProcUdpState hold the peer list lock, which keeps
// the node in place.
int TrasPeer_SetUdpDstAddr(stru_TRAS_PEER_NODE *n, stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    stru_TRAS_SLOT *pstruInUse = n != nullptr ? n->pstruInUseSlot.load() : nullptr;
    stru_TRAS_P2P_SLOT *pInUse = TrasSlot_Part(pstruInUse);
    if (p == nullptr || pInUse == nullptr) {
        return -1;
    }
    // The UDP path follows the kind of path the TCP side found: through the NAT, or on the local network.
    if (pInUse->ucType != TRAS_SLOT_LOCAL && n->ucNatKnown) {
        // The flag is used up with the address. Without that, a later call would set the same
        // address again and overwrite one that TrasUdpSlot_MovePeerAddr had stored in the
        // meantime.
        n->ucNatKnown = 0;
        SetDestination(s, p, n->struNatAddr);
        p->ucPeerNatType = n->ucPeerNatType;
        p->ucType = TRAS_SLOT_NAT;
        PEER_LOG(QUIL_LOG_INFO, "udpslot %p set peerid %s nat port %u", static_cast<void *>(s), n->acDid,
                 n->struNatAddr.usPort);
    } else if (pInUse->ucType == TRAS_SLOT_LOCAL && n->ucLocalUdpKnown) {
        n->ucLocalUdpKnown = 0;
        SetDestination(s, p, n->struLocalUdpAddr);
        p->ucPeerNatType = 0;
        p->ucType = TRAS_SLOT_LOCAL;
        PEER_LOG(QUIL_LOG_INFO, "udpslot %p set peerid %s local port %u", static_cast<void *>(s), n->acDid,
                 n->struLocalUdpAddr.usPort);
    } else {
        // No address of the wanted kind is known yet. No event is raised, so a slot in the CONNECT
        // state stays there and asks again on its next pass.
        return 0;
    }
    n->ucP2PLogPending = 1;
    // Only a new slot waits for its destination; a testing one must keep what the receive thread left it.
    if (p->ucState == TRAS_SLOT_ST_CONNECT) {
        TrasSlot_SetEvent(p, TRAS_EV_DST_SET);
    }
    return 0;
}

// Takes over pcText and releases it on each path, also when the slot has no state record. A null
// text sends a bare header with body length 0. Returns the count sent or -1.
int TrasUdpSlot_SendJson(stru_TRAS_SLOT *s, uint8_t ucCmd, char *pcText, uint32_t uiZeros) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    uint8_t aucFrame[TRAS_MSG_HEAD_LEN + TRAS_UDP_BODY_MAX + kMaxZeros] = {};
    int iLen = -1;
    if (p != nullptr && pcText != nullptr) {
        iLen = Tras_MsgBuildFrame(aucFrame, TRAS_MSG_HEAD_LEN + TRAS_UDP_BODY_MAX, TRAS_CLASS_NAT, ucCmd, pcText,
                                  static_cast<uint32_t>(std::strlen(pcText)), &p->struEnc);
    } else if (p != nullptr) {
        stru_TRAS_MSG_HEAD struHead;
        Tras_MsgHeadInit(&struHead, TRAS_CLASS_NAT, ucCmd, 0);
        std::memcpy(aucFrame, &struHead, sizeof(struHead));
        iLen = TRAS_MSG_HEAD_LEN;
    }
    if (pcText != nullptr) {
        Kesta_Json_DePrint(pcText);
    }
    if (iLen < 0) {
        return -1;
    }
    // A frame of 200 bytes with 40 zeros asked for goes out as 231 bytes.
    uiZeros = uiZeros < kMaxZeros ? uiZeros : kMaxZeros;  // the frame buffer is zeroed behind the frame
    return SendTo(s, aucFrame, static_cast<uint32_t>(iLen) + uiZeros, PeerAddr(s, p));
}

// Builds the request frame once, sends it to the known address and, for a symmetric NAT over IPv4,
// sends the same bytes to the neighbouring ports.
int Tras_UdpSlotSendHoleReq(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return -1;
    }
    char *pcText = TrasSlot_BuildHoleTestReq(s);
    if (pcText == nullptr) {
        return -1;
    }
    stru_QUIL_ADDR a = PeerAddr(s, p);
    uint8_t aucFrame[TRAS_MSG_HEAD_LEN + TRAS_UDP_BODY_MAX + kMaxZeros] = {};
    int iLen = Tras_MsgBuildFrame(aucFrame, TRAS_MSG_HEAD_LEN + TRAS_UDP_BODY_MAX, TRAS_CLASS_NAT, 0x22, pcText,
                                  static_cast<uint32_t>(std::strlen(pcText)), &p->struEnc);
    Kesta_Json_DePrint(pcText);
    if (iLen < 0) {
        return -1;
    }
    // The result returned is that of this direct send; the outcome of the sprayed ones is ignored,
    // as most of those ports are expected to lead nowhere.
    int iRet = SendTo(s, aucFrame, static_cast<uint32_t>(iLen), a);
    if (p->ucPeerNatType == TRAS_NAT_TYPE_SYMMETRIC && a.usFamily == QUIL_AF_INET) {
        // A symmetric NAT maps this side's datagrams to a new port: try the ports around the one it used last.
        uint16_t ausPorts[2 * kSprayHalf];
        uint32_t uiCount = TrasUdpSlot_SprayPorts(a.usPort, ausPorts, 2 * kSprayHalf);
        // One draw serves the whole burst, so its datagrams share one length, for example 180 + 7
        // = 187 bytes. The direct one above carries no zeros.
        uint32_t uiZeros = DrawZeros();
        for (uint32_t i = 0; i < uiCount; ++i) {
            stru_QUIL_ADDR to = a;
            to.usPort = ausPorts[i];
            SendTo(s, aucFrame, static_cast<uint32_t>(iLen) + uiZeros, to);
        }
    }
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    PEER_LOG(QUIL_LOG_INFO, "udpslot %p send hole req to peer %s port %u,nattype %u", static_cast<void *>(s),
             Quil_InetAddrNtoa(&a, acIp, sizeof(acIp)), a.usPort, p->ucPeerNatType);
    return iRet;
}

int Tras_UdpSlotSendHoleRsp(stru_TRAS_SLOT *s) {
    return TrasSlot_Part(s) == nullptr ? -1
                                       : TrasUdpSlot_SendJson(s, 0x23, Tras_BuildSlotHoleTestRsp(s, 0), DrawZeros());
}

// Does one step of the slot's state machine per call; most changes of state take effect at the
// next call. Returns -1 for a slot that is released or has no state record, and when there is no
// base.
int TrasP2PSlot_ProcUdpState(stru_TRAS_SLOT *s, int64_t llNow) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr || p->ucReleased || TrasBase_PeekBase() == nullptr) {
        return -1;
    }
    // A close request overrides the earlier states. The comparison keeps a slot that is already
    // closing or closed from being sent back to CLOSE and closed twice.
    if (p->ucEvent == TRAS_EV_CLOSE && p->ucState < TRAS_SLOT_ST_CLOSE) {
        p->ucState = TRAS_SLOT_ST_CLOSE;
    }
    // Consumes the event only if it is the one asked for, in one atomic step, so a different event
    // set by another thread meanwhile is not lost. ucCur is a local copy because a failed exchange
    // writes the value found into it.
    auto take = [p](uint8_t ucEvent) {
        uint8_t ucCur = ucEvent;
        return p->ucEvent.compare_exchange_strong(ucCur, TRAS_EV_NONE);
    };
    switch (p->ucState.load()) {
        case TRAS_SLOT_ST_CONNECT: {
            {
                PeerListLock lock;
                stru_TRAS_PEER_NODE *n = p->pstruOwner;
                if (TrasP2PSlot_OwnerHasSlotDid(p, n)) {
                    TrasPeer_SetUdpDstAddr(n, s);
                }
            }
            // The event may come from the call just above, in which case the slot moves on in the
            // same pass.
            if (take(TRAS_EV_DST_SET)) {
                PEER_LOG(QUIL_LOG_INFO, "udpslot %p tutn to testing status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_CONNECTING;
            }
            break;
        }
        case TRAS_SLOT_ST_CONNECTING:  // testing
            if (take(TRAS_EV_TESTED)) {
                PEER_LOG(QUIL_LOG_INFO, "udpslot %p tutn testing to tested status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_MATCHING;
                break;
            }
            if (take(TRAS_EV_MATCHED)) {
                // The peer's request reached us: its path is open, answer along it.
                Tras_UdpSlotSendHoleRsp(s);
                // The waiting state counts its repeated answers in the same field, so the points
                // from testing must not carry over.
                p->ucUdpScore = 0;
                p->llStateTime = llNow;
                PEER_LOG(QUIL_LOG_INFO, "udpslot %p turn testing to waiting status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_CONNECTED;
                break;
            }
            if (llNow - p->llStateTime >= TRAS_UDP_TEST_STEP_S) {
                // Each step without an answer costs 10 points, or 25 for a symmetric NAT, where a
                // request may be a burst of 100 datagrams: after four steps that is 40 against
                // 100. The sum is cut to eight bits, so a limit above 230 could let it wrap before
                // the comparison.
                p->ucUdpScore =
                    static_cast<uint8_t>(p->ucUdpScore + (p->ucPeerNatType == TRAS_NAT_TYPE_SYMMETRIC ? 25 : 10));
                if (p->ucUdpScore > TRAS_UDP_SCORE_MAX) {
                    PEER_LOG(QUIL_LOG_INFO, "udpslot %p turn testing to timeout status", static_cast<void *>(s));
                    p->ucState = TRAS_SLOT_ST_TIMEOUT;
                    break;
                }
                p->ucHoleDue = 1;
                PeerListLock lock;
                stru_TRAS_PEER_NODE *n = p->pstruOwner;
                stru_TRAS_P2P_SLOT *pInUse =
                    TrasP2PSlot_OwnerHasSlotDid(p, n) ? TrasSlot_Part(n->pstruInUseSlot.load()) : nullptr;
                // The in-use slot has changed between local and NAT since this slot was aimed, so
                // the UDP path follows it to the other address.
                if (pInUse != nullptr && p->ucUdpScore != 0 &&
                    ((pInUse->ucType == TRAS_SLOT_LOCAL) != (p->ucType == TRAS_SLOT_LOCAL))) {
                    TrasPeer_SetUdpDstAddr(n, s);
                }
                p->llStateTime = llNow;
            }
            // Done after the list lock has been released, so a burst of sends does not hold up
            // others who need the peer list.
            if (p->ucHoleDue) {
                p->ucHoleDue = 0;
                Tras_UdpSlotSendHoleReq(s);
            }
            break;
        case TRAS_SLOT_ST_CONNECTED:  // waiting for the peer's answer or confirm
            // Either event proves the path. The second is tried only if the first was not there.
            if (take(TRAS_EV_TESTED) || take(TRAS_EV_CONFIRMED)) {
                PEER_LOG(QUIL_LOG_INFO, "udpslot %p turn waiting to tested status", static_cast<void *>(s));
                p->ucState = TRAS_SLOT_ST_MATCHING;
            } else if (llNow - p->llStateTime >= TRAS_UDP_WAIT_STEP_S) {
                // The answer is repeated at each step, since a datagram may be lost, until the
                // count passes TRAS_UDP_WAIT_MAX.
                ++p->ucUdpScore;
                Tras_UdpSlotSendHoleRsp(s);
                p->llStateTime = llNow;
                if (p->ucUdpScore > TRAS_UDP_WAIT_MAX) {
                    p->ucState = TRAS_SLOT_ST_TIMEOUT;
                }
            }
            break;
        // Lasts a single pass: UseSlot moves the slot to ALIVE itself.
        case TRAS_SLOT_ST_MATCHING:  // tested
            UseSlot(s, p, llNow);
            break;
        case TRAS_SLOT_ST_ALIVE:
            TrasP2PSlot_AliveStep(s, p, llNow);
            break;
        case TRAS_SLOT_ST_TIMEOUT: {
            // The node is flagged for a report before the slot closes; the next pass then runs
            // CloseUdp.
            PeerListLock lock;
            stru_TRAS_PEER_NODE *n = p->pstruOwner;
            if (TrasP2PSlot_OwnerHasSlotDid(p, n)) {
                n->ucP2PReportPending = 1;
            }
            PEER_LOG(QUIL_LOG_INFO, "udpslot %p slotType:%d,Socket %d turn timeout to close", static_cast<void *>(s),
                     p->ucType, s->iSock);
            p->ucState = TRAS_SLOT_ST_CLOSE;
            break;
        }
        case TRAS_SLOT_ST_CLOSE:
            CloseUdp(s, p);
            break;
        default:
            break;
    }
    return 0;
}

void TrasP2PSlot_UdpRecv(stru_TRAS_SLOT *s) {
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    if (p == nullptr) {
        return;
    }
    // The limit keeps a busy slot from holding the receiving thread; what is left stays in the
    // socket for the next pass.
    for (int i = 0; i < TRAS_UDP_RECV_PER_PASS; ++i) {
        stru_TRAS_PKT_NODE *pkt = TrasBase_PopPktB();
        if (pkt == nullptr) {
            return;
        }
        stru_QUIL_ADDR struFrom = {};
        int iFlag = 0;
        // Read anew for each datagram, because UseSlot may connect the socket between two of them.
        bool bFixed = p->ucConn == TRAS_CONN_CONNECTED;
        int n = bFixed ? Quil_SocketRecv(s->iSock, pkt->aucData, TRAS_PKT_DATA_SIZE, &iFlag)
                       : Quil_SocketRecvFrom(s->iSock, pkt->aucData, TRAS_PKT_DATA_SIZE, &struFrom, &iFlag);
        // Zero ends the pass quietly, while a negative result also asks for the slot to close.
        // Both give the packet buffer back.
        if (n <= 0) {
            if (n < 0) {
                PEER_LOG(QUIL_LOG_WARN, "udpslot %p recv data err status %u,recvend flag %u send end flag %u",
                         static_cast<void *>(s), p->ucState.load(), p->ucRecvSawClose.load(), p->ucSendSawClose.load());
                p->ucConn = TRAS_CONN_NO;
                TrasSlot_SetEvent(p, TRAS_EV_CLOSE);
            }
            TrasBase_PushPktB(pkt);
            return;
        }
        p->ucReceived = 1;
        pkt->usLen = static_cast<uint16_t>(n);
        if (bFixed) {
            // A receive on a connected socket reports no source, so the stored peer address stands
            // in for it.
            struFrom = PeerAddr(s, p);
        }
        // A result of 0 means the parser keeps the packet; otherwise the buffer goes back to the
        // pool here.
        if (Tras_UdpSlotParseData(s, pkt, &struFrom) != 0) {
            TrasBase_PushPktB(pkt);
        }
    }
}
