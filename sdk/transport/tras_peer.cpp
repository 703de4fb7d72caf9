// Peer nodes: finding and making them, group data, clearing, the processing round and its slot step.
#include "transport/tras_peer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "transport/link_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_old.h"
#include "transport/tras_peer_util.h"

using peerutil::CopyText;
using peerutil::PeerListLock;

namespace {

// Ids that differ only beyond TRAS_PEER_DID_MAX characters count as equal. The same limit is
// passed to CopyText when a node's id is stored.
bool SameDid(const stru_TRAS_PEER_NODE *n, const char *pcDid) {
    return std::strncmp(n->acDid, pcDid, TRAS_PEER_DID_MAX) == 0;
}

// Visits the nodes in list order until the callback returns false. It takes no lock itself, so the
// caller must hold PeerListLock for the whole walk.
template <typename F>
void ForEachNode(stru_TRAS_BASE *b, F f) {
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_TRAS_PEER_NODE *>(Quil_ListLoopHead(&b->struPeerList, &it)); n != nullptr;
         n = static_cast<stru_TRAS_PEER_NODE *>(Quil_ListLoopNext(&b->struPeerList, &it))) {
        if (!f(n)) {
            break;
        }
    }
}

// Resets every field of a node but its list membership and its legacy stream lock.
void ResetNode(stru_TRAS_PEER_NODE *n) {
    // The link is saved because the node stays in struPeerList, and TrasPeer_ProcStatus resets
    // nodes in the middle of a walk. Losing it would cut the list.
    stru_QUIL_LIST_NODE struLink = n->struNode;
    QUIL_MUTEX hLock = n->hOldStreamLock;
    // Both key records are cleared while they still hold their values, before the node is rebuilt
    // over them.
    Tras_EncInfoClear(&n->struPeerEnc);
    Tras_EncInfoClear(&n->struPreRelayEnc);
    n->~stru_TRAS_PEER_NODE();
    // Rebuilding in place gives the members their initial values without moving or freeing the
    // memory, so the address held by the list stays good.
    new (n) stru_TRAS_PEER_NODE{};
    n->struNode = struLink;
    // The lock is created only when a node is allocated, so a reused node depends on getting this
    // handle back.
    n->hOldStreamLock = hLock;
}

}  // namespace

// Picks the first name available: device id, then CTEI, then the text of the first local TCP
// address, or an empty string if that conversion fails. It returns pcBuf so that it can be used
// directly as a log argument. The buffer must hold at least one byte.
const char *TrasPeer_Name(const stru_TRAS_PEER_NODE *n, char *pcBuf, size_t uiSize) {
    if (n->acDid[0] != '\0') {
        CopyText(pcBuf, uiSize, n->acDid, TRAS_PEER_DID_MAX);
    } else if (n->acCtei[0] != '\0') {
        CopyText(pcBuf, uiSize, n->acCtei, TRAS_PEER_CTEI_MAX);
    } else if (Quil_InetAddrNtoa(&n->astruLocalTcp[0], pcBuf, uiSize) == nullptr) {
        pcBuf[0] = '\0';
    }
    return pcBuf;
}

// Returns the used node with this id, else refills a free one, else allocates and appends a new
// one. A node marked TRAS_NODE_DELETED matches neither test, so an id that comes back before the
// next round gets a different node. An existing node is returned unchanged, and ucEntity is
// ignored for it.
stru_TRAS_PEER_NODE *TrasPeer_FindOrCreatNode(uint8_t ucEntity, const char *pcDid) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr || pcDid == nullptr || pcDid[0] == '\0') {
        return nullptr;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *pstruFound = nullptr;
    stru_TRAS_PEER_NODE *pstruFree = nullptr;
    ForEachNode(b, [&](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed == TRAS_NODE_USED && SameDid(n, pcDid)) {
            pstruFound = n;
            return false;
        }
        // The walk goes on after a free node is seen, because the used node with this id may come
        // later in the list. With several free nodes the last one is taken.
        if (n->ucUsed == TRAS_NODE_FREE) {
            pstruFree = n;
        }
        return true;
    });
    if (pstruFound != nullptr) {
        return pstruFound;
    }
    stru_TRAS_PEER_NODE *n = pstruFree;
    if (n == nullptr) {
        void *pv = Quil_MallocClr(sizeof(stru_TRAS_PEER_NODE));
        if (pv == nullptr) {
            PEER_LOG(QUIL_LOG_ERR, "malloc peer node err");
            return nullptr;
        }
        // Placement new starts the lifetime of the members in raw memory. Each release therefore
        // needs an explicit destructor call followed by free(), as in the failure path below and
        // in TrasPeer_Destroy.
        n = new (pv) stru_TRAS_PEER_NODE{};
        // Done before the node is linked, so a failure can release it without touching the list.
        if (Quil_MutexCreate(&n->hOldStreamLock) != 0) {
            n->~stru_TRAS_PEER_NODE();
            free(pv);
            return nullptr;
        }
        Quil_list_NodeInit(&n->struNode, n);
        Quil_List_NodeAddTail(&b->struPeerList, &n->struNode);
    }
    // From here on, new and reused nodes are treated alike. Only the fields a fresh peer needs are
    // set, and the rest rely on the initial values given by the allocation above or by ResetNode.
    n->acDToken[0] = '\0';
    CopyText(n->acDid, sizeof(n->acDid), pcDid, TRAS_PEER_DID_MAX);
    n->struOldStreams = stru_QUIL_LIST{};
    n->ucEntity = ucEntity;
    n->ucNetInfoRetries = 0;
    n->ucNetInfoWanted = 1;
    n->ucOVFlag = 0;
    n->ucUsed = TRAS_NODE_USED;
    return n;
}

// Pure lookup that never adds a node. Free and deleted nodes are not found, even if their id still
// matches.
stru_TRAS_PEER_NODE *TrasPeer_DoFindNode(const char *pcDid) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pcDid == nullptr || pcDid[0] == '\0') {
        return nullptr;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *pstruFound = nullptr;
    ForEachNode(b, [&](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed == TRAS_NODE_USED && SameDid(n, pcDid)) {
            pstruFound = n;
            return false;
        }
        return true;
    });
    return pstruFound;
}

// Zero is refused at once, otherwise it would match the first used node whose uiProxySeqId is
// still zero.
stru_TRAS_PEER_NODE *TrasPeer_FindNodeBySeqId(uint32_t uiSeqId) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || uiSeqId == 0) {
        return nullptr;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *pstruFound = nullptr;
    ForEachNode(b, [&](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed == TRAS_NODE_USED && n->uiProxySeqId == uiSeqId) {
            pstruFound = n;
            return false;
        }
        return true;
    });
    return pstruFound;
}

// Compares only the aucAddr bytes, not the family, and only with entry 0, the one
// TrasPeer_SetLocalTCPPort fills for addresses that are not IPv6.
stru_TRAS_PEER_NODE *TrasPeer_FindNodeByAddr(const stru_QUIL_ADDR *pstruAddr) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruAddr == nullptr) {
        return nullptr;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *pstruFound = nullptr;
    ForEachNode(b, [&](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed == TRAS_NODE_USED &&
            std::memcmp(n->astruLocalTcp[0].aucAddr, pstruAddr->aucAddr, sizeof(pstruAddr->aucAddr)) == 0) {
            pstruFound = n;
            return false;
        }
        return true;
    });
    return pstruFound;
}

// Creates the node if needed, then merges the new state into it. The lock covers both lookup and
// update, so a processing round cannot clear the node in between.
void TrasPeer_UpdateNodeInf(const char *pcGid, const char *pcDid, const char *pcDToken, uint8_t ucPresence,
                            uint8_t ucOVFlag, uint8_t ucPushFlag) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, pcDid);
    // TRAS_PRESENCE_EXISTS only makes sure that the node is there. Its group, token and presence
    // stay as they were.
    if (n == nullptr || ucPresence == TRAS_PRESENCE_EXISTS) {
        return;
    }
    CopyText(n->acGid, sizeof(n->acGid), pcGid, TRAS_PEER_GID_SIZE);
    // Without a token the group id serves as one. It is read from n->acGid, so the group must be
    // copied first.
    if (pcDToken != nullptr && pcDToken[0] != '\0') {
        CopyText(n->acDToken, sizeof(n->acDToken), pcDToken, TRAS_PEER_DTOKEN_SIZE - 1);
    } else {
        CopyText(n->acDToken, sizeof(n->acDToken), n->acGid, TRAS_PEER_GID_SIZE);
    }
    // Must be tested before ucPresence is overwritten below. A node already online that is
    // reported online again is refreshed, while one going from offline to online is not refreshed
    // here and only takes the change branch.
    if (ucPresence == TRAS_PRESENCE_OFFLINE || ucPresence == TRAS_PRESENCE_ASLEEP ||
        (ucPresence == TRAS_PRESENCE_ONLINE && n->ucPresence == ucPresence)) {
        n->ucRefresh = 1;
    }
    n->ucOVFlag = ucOVFlag ? 1 : 0;
    n->ucApDirect = 0;
    // Ticks and the pending report belong to real changes only, so a repeated presence neither
    // restarts the times nor raises another report.
    if (ucPresence != n->ucPresence) {
        uint32_t uiTick = Quil_GetTickCount();
        n->uiPresenceTick = uiTick;
        n->uiSlotLossTick = uiTick;
        // The wake flag is rewritten only when the node enters or leaves the offline state. Going
        // from online to asleep keeps the earlier value.
        if (n->ucPresence == TRAS_PRESENCE_OFFLINE || ucPresence == TRAS_PRESENCE_OFFLINE) {
            n->ucWakePending = ucPushFlag ? 1 : 0;
        }
        n->ucPresence = ucPresence;
        n->ucReportPending = 1;
    }
}

namespace {

struct LoadCtx {
    uint32_t uiLoaded;
};

// Runs once per group store row, with the peer list lock held by TrasPeer_DoLoadDeviceList.
// Deleted rows, bad ids and failed allocations are skipped and not counted.
void LoadOne(const stru_CFG_GROUP_DEV_VIEW *d, void *pvUser) {
    auto *ctx = static_cast<LoadCtx *>(pvUser);
    if (!d->ucGroupUsed) {
        PEER_LOG(QUIL_LOG_INFO, "group already delete");
        return;
    }
    if (!d->ucDeviceUsed) {
        PEER_LOG(QUIL_LOG_INFO, "device already delete");
        return;
    }
    // Checked before the node is made, so a bad row leaves nothing behind in the peer list.
    if (Quil_IdCheck(QUIL_ID_DEVICE, d->pcDid) != 0 || Quil_IdCheck(QUIL_ID_GROUP, d->pcGid) != 0) {
        PEER_LOG(QUIL_LOG_WARN, "group device with a bad id skipped");
        return;
    }
    stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, d->pcDid);
    if (n == nullptr) {
        return;
    }
    // Written directly, not through TrasPeer_UpdateNodeInf, so loading raises no refresh or wake
    // request.
    n->ucPresence = d->ucPresence;
    n->ucOVFlag = Cfg_GetDevOldFlag(d->pcDid) == 1 ? 1 : 0;
    CopyText(n->acGid, sizeof(n->acGid), d->pcGid, TRAS_PEER_GID_SIZE);
    // A row without a CTEI keeps the one the node already has.
    if (d->pcCtei != nullptr && d->pcCtei[0] != '\0') {
        CopyText(n->acCtei, sizeof(n->acCtei), d->pcCtei, TRAS_PEER_CTEI_MAX);
    }
    if (d->pcSecret != nullptr && d->pcSecret[0] != '\0') {
        CopyText(n->acDToken, sizeof(n->acDToken), d->pcSecret, TRAS_PEER_DTOKEN_SIZE - 1);
    } else {
        CopyText(n->acDToken, sizeof(n->acDToken), n->acGid, TRAS_PEER_GID_SIZE);
    }
    n->uiSlotLossTick = 0;
    n->ucReportPending = 1;
    ++ctx->uiLoaded;
    PEER_LOG(QUIL_LOG_INFO, "load device %s ctei %s OldFlag %u", n->acDid, n->acCtei, n->ucOVFlag);
}

struct FindCtx {
    const char *pcDid;
    int iFound;
};

// The walk cannot be stopped from here, so iFound is only ever set, and later rows that do not
// match leave it alone.
void FindOne(const stru_CFG_GROUP_DEV_VIEW *d, void *pvUser) {
    auto *ctx = static_cast<FindCtx *>(pvUser);
    if (d->ucGroupUsed && d->ucDeviceUsed && d->pcDid != nullptr &&
        std::strncmp(d->pcDid, ctx->pcDid, TRAS_PEER_DID_MAX) == 0) {
        ctx->iFound = 1;
    }
}

}  // namespace

void TrasPeer_DoLoadDeviceList(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return;
    }
    LoadCtx ctx{0};
    {
        // Held across the whole load, so other threads holding this lock never see a half-filled
        // list.
        peerutil::PeerListLock lock;
        Cfg_ForEachGroupDevice(LoadOne, &ctx);
    }
    PEER_LOG(QUIL_LOG_INFO, "load group list number %u", ctx.uiLoaded);
}

// Answers from the group store and not from the node list, so a device can be in a group before it
// has a node, and no peer list lock is needed.
int TrasPeer_IsGroupDevice(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return 0;
    }
    FindCtx ctx{pcDid, 0};
    Cfg_ForEachGroupDevice(FindOne, &ctx);
    return ctx.iFound;
}

// Only marks the node. Its slots are closed and its fields reset by TrasPeer_Clear in the next
// processing round, but lookups stop finding it at once.
void TrasPeer_SetNodeNeedDelFlag(const char *pcDid) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pcDid == nullptr || pcDid[0] == '\0') {
        return;
    }
    peerutil::PeerListLock lock;
    stru_TRAS_PEER_NODE *n = TrasPeer_DoFindNode(pcDid);
    if (n == nullptr) {
        return;
    }
    PEER_LOG(QUIL_LOG_INFO, "pstPeerNode %p did %s ctei %s remove", static_cast<void *>(n), n->acDid, n->acCtei);
    n->ucPresence = 0;
    n->acCtei[0] = '\0';
    n->ucUsed = TRAS_NODE_DELETED;
}

// Slots and the probe record go first, because the calls that release them work from the node, and
// ResetNode wipes it. The node itself stays in the list for reuse.
void TrasPeer_Clear(stru_TRAS_PEER_NODE *n) {
    if (n == nullptr) {
        return;
    }
    PEER_LOG(QUIL_LOG_INFO, "peerid %s clear ok ", n->acDid);
    TrasP2PSlot_CloseNodeSlots(n);
    TrasOldSlot_CloseNodeSlots(n);
    // The probe record comes from NAT detection: its own free call closes the socket with it.
    TrasPeer_FreeNatProbe(n);
    ResetNode(n);
}

// Stores the address under index 1 for IPv6 and index 0 for anything else. SlotStep connects when
// the entry is known but not made. A changed address clears the made flag, while the same address
// keeps it, so no second connection is opened.
int TrasPeer_SetLocalTCPPort(stru_TRAS_PEER_NODE *n, const stru_QUIL_ADDR *pstruAddr) {
    if (n == nullptr || pstruAddr == nullptr || n->ucUsed != TRAS_NODE_USED) {
        return -1;
    }
    int i = pstruAddr->usFamily == QUIL_AF_INET6 ? 1 : 0;
    if (std::memcmp(&n->astruLocalTcp[i], pstruAddr, sizeof(*pstruAddr)) != 0) {
        n->astruLocalTcp[i] = *pstruAddr;
        n->aucLocalTcpMade[i] = 0;
    }
    // Set even for an unchanged address. After a failed open the made flag is still 0, so a
    // repeated report lets SlotStep try again.
    n->aucLocalTcpKnown[i] = 1;
    return 0;
}

// Follows the known and made scheme of TrasPeer_SetLocalTCPPort, with a single address and with
// ucFlag as part of the comparison.
int TrasPeer_SetUPNPInfo(stru_TRAS_PEER_NODE *n, uint8_t ucFlag, const stru_QUIL_ADDR *pstruAddr) {
    if (n == nullptr || pstruAddr == nullptr || n->ucUsed != TRAS_NODE_USED) {
        return -1;
    }
    if (n->ucUpnpFlag != ucFlag || std::memcmp(&n->struUpnpAddr, pstruAddr, sizeof(*pstruAddr)) != 0) {
        n->ucUpnpFlag = ucFlag;
        n->struUpnpAddr = *pstruAddr;
        n->ucUpnpMade = 0;
    }
    n->ucUpnpKnown = 1;
    return 0;
}

// ---- slot step ----

namespace {

// Every slot owned by the node (walked under the slot list mutex; the callback only sets flags).
template <typename F>
void ForEachNodeSlot(stru_TRAS_BASE *b, stru_TRAS_PEER_NODE *n, F f) {
    Quil_MutexLock(b->hP2PSlotListMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopHead(&b->struP2PSlots, &it)); s != nullptr;
         s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopNext(&b->struP2PSlots, &it))) {
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        // Slots without a P2P part, slots of other nodes and slots already released are passed
        // over, so callbacks can use p without a null check.
        if (p != nullptr && p->pstruOwner.load() == n && !p->ucReleased) {
            f(s, p);
        }
    }
    Quil_MutexUnLock(b->hP2PSlotListMutex);
}

// Opens a TCP slot of the given type to the address; the slot or NULL ("Open Socket Err.").
stru_TRAS_SLOT *OpenTcpSlot(stru_TRAS_PEER_NODE *n, const stru_QUIL_ADDR *pstruAddr, uint8_t ucType) {
    // Any family other than IPv6 is opened as IPv4.
    int iSock =
        Quil_SocketOpen(pstruAddr->usFamily == QUIL_AF_INET6 ? QUIL_AF_INET6 : QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    if (iSock < 0) {
        PEER_LOG(QUIL_LOG_ERR, "Open Socket Err.");
        return nullptr;
    }
    stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(iSock, pstruAddr);
    if (s == nullptr) {
        // No slot took over the socket, so it has to be closed here or it would leak.
        Quil_SocketClose(iSock);
        return nullptr;
    }
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    CopyText(p->acPeerDid, sizeof(p->acPeerDid), n->acDid, TRAS_PEER_DID_MAX);
    // The owner pointer is what makes ForEachNodeSlot find this slot for the node.
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->ucType = ucType;
    p->ucEntity = n->ucEntity;
    // A slot still connecting is not TRAS_SLOT_ST_ALIVE, so SlotStep will not choose it as a
    // replacement yet.
    p->ucState = TRAS_SLOT_ST_CONNECT;
    return s;
}

// First replaces a lost slot with the best live TCP slot, then opens direct connections to known
// addresses while the slot in use is of a less direct type.
void SlotStep(stru_TRAS_BASE *b, stru_TRAS_PEER_NODE *n) {
    if (n->ucSlotLost) {
        n->ucSlotLost = 0;
        stru_TRAS_SLOT *pstruBest = nullptr;
        // Starts above the other type values so that the first live TCP slot wins, after which
        // only a lower type replaces it. With live types 3, 1 and 2 in that order, 3 is taken,
        // then 1, and 2 is rejected.
        uint8_t ucBestType = 0xFF;
        ForEachNodeSlot(b, n, [&](stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
            if (p->ucProtocol == TRAS_SLOT_TCP && p->ucState == TRAS_SLOT_ST_ALIVE && p->ucType < ucBestType) {
                pstruBest = s;
                ucBestType = p->ucType;
                p->usHeartbeatS = 1;
            }
        });
        if (pstruBest != nullptr) {
            // The part cannot be null here, since ForEachNodeSlot passes on only slots that have
            // one.
            TrasSlot_Part(pstruBest)->ucInUse = TRAS_INUSE_YES;
            n->pstruInUseSlot = pstruBest;
            n->ucUsable = 1;
            n->uiSlotLossTick = 0;
            n->ucReportPending = 1;
        } else if (!n->ucUsable) {
            // Reached with no live TCP slot and an unusable node. Live UDP slots are probed
            // quickly and the others get a close event.
            ForEachNodeSlot(b, n, [&](stru_TRAS_SLOT *, stru_TRAS_P2P_SLOT *p) {
                if (p->ucProtocol == TRAS_SLOT_UDP) {
                    if (p->ucState == TRAS_SLOT_ST_ALIVE) {
                        p->usHeartbeatS = 1;
                    } else {
                        p->ucEvent = TRAS_EV_CLOSE;
                    }
                }
            });
        }
    }
    stru_TRAS_SLOT *pstruInUse = n->pstruInUseSlot;
    // Read after the replacement above, so a slot chosen just now counts. With no slot in use,
    // 0xFF equals neither LOCAL nor NAT, and both kinds of connection may be tried.
    uint8_t ucInUseType = pstruInUse != nullptr ? TrasSlot_Part(pstruInUse)->ucType : 0xFF;
    if (ucInUseType != TRAS_SLOT_LOCAL) {
        for (int i = 0; i < 2; ++i) {
            if (!n->aucLocalTcpKnown[i] || n->aucLocalTcpMade[i]) {
                continue;
            }
            // Cleared before the attempt, so a failed open is not repeated every round but waits
            // until the address is reported again.
            n->aucLocalTcpKnown[i] = 0;
            stru_TRAS_SLOT *s = OpenTcpSlot(n, &n->astruLocalTcp[i], TRAS_SLOT_LOCAL);
            if (s == nullptr) {
                continue;
            }
            n->aucLocalTcpMade[i] = 1;
            PEER_LOG(QUIL_LOG_INFO, "tcpSlot %p creat localslot ok peerid %s,socket type %u", static_cast<void *>(s),
                     n->acDid, static_cast<unsigned>(i));
        }
    }
    // The UPnP address is tried only while neither a local nor a NAT slot is in use, since it
    // could not improve on those.
    if (ucInUseType != TRAS_SLOT_LOCAL && ucInUseType != TRAS_SLOT_NAT && !n->ucUpnpMade && n->ucUpnpKnown) {
        n->ucUpnpKnown = 0;
        stru_TRAS_SLOT *s = OpenTcpSlot(n, &n->struUpnpAddr, TRAS_SLOT_NAT);
        if (s != nullptr) {
            n->ucUpnpMade = 1;
            PEER_LOG(QUIL_LOG_INFO, "tcpSlot %p creat p2pslot ok peerid %s", static_cast<void *>(s), n->acDid);
        }
    }
}

// Rechecks the node's slots and restarts its proxy and network info queries from the beginning.
void RefreshStep(stru_TRAS_BASE *b, stru_TRAS_PEER_NODE *n, int64_t llNow) {
    // With llProxyTime 100, the proxy state is kept at 104 and reset at 105. A time of 0 means
    // none is recorded, and resetting again then changes nothing of note.
    if (llNow - n->llProxyTime >= 5) {
        n->ucProxyState = 0;
        n->llProxyTime = 0;
    }
    // For a sleeping device no slot is closed, whatever its state. Each one is only probed.
    bool bAsleep = n->ucPresence == TRAS_PRESENCE_ASLEEP;
    ForEachNodeSlot(b, n, [&](stru_TRAS_SLOT *s, stru_TRAS_P2P_SLOT *p) {
        if (p->ucState == TRAS_SLOT_ST_ALIVE || bAsleep) {
            // Test its liveness at once instead of waiting out the heartbeat interval.
            p->usHeartbeatS = 1;
        } else {
            PEER_LOG(QUIL_LOG_INFO, "p2pslot %p set close for nat change ", static_cast<void *>(s));
            p->ucEvent = TRAS_EV_CLOSE;
        }
    });
    n->ucNetInfoRetries = 0;
    n->ucNetInfoWanted = 1;
    n->ucProxyCount = 0;
    n->llNetInfoTime = 0;
    // Makes the refresh a single run per request, otherwise it would restart the queries every
    // round.
    n->ucRefresh = 0;
}

// Needs both a running LAN search and a pending report. If the search is off, the pending flag
// stays set for a later one.
void LanReportStep(stru_TRAS_BASE *b, stru_TRAS_PEER_NODE *n) {
    if (!TRAS_FLAG_GET(b->ucLanSearch) || !n->ucLanReportPending) {
        return;
    }
    char acIp[QUIL_ADDR_TEXT_LEN] = {};
    Quil_InetAddrNtoa(&n->astruLocalTcp[0], acIp, sizeof(acIp));
    // The callback is optional. Without one the flags below still change, so the node is not
    // visited for this again.
    PFUN_NQ_LanSearch pfun = TrasPeer_GetLanSearchCb();
    if (pfun != nullptr) {
        pfun(n->acGid, n->acCtei, n->acDid, acIp, n->ucOsType, n->uiDevType);
    }
    n->uiSlotLossTick = 0;
    n->ucLanReportPending = 0;
    n->ucReportPending = 1;
    PEER_LOG(QUIL_LOG_INFO, "notify local device[%s] ip[%s] CTEI[%s] devType[%u]", n->acDid, acIp, n->acCtei,
             n->uiDevType);
}

}  // namespace

namespace {
// Removals posted by the group store. It holds its own lock when it posts, and the peer part takes the group lock
// under the peer list's (loading nodes, sync flags), so the store must not wait for the peer list: it only queues.
std::mutex g_pendingDelMutex;
std::vector<std::string> g_pendingDel;

void ApplyPostedRemovals() {
    std::vector<std::string> dids;
    {
        // The lock covers only the swap. TrasPeer_SetNodeNeedDelFlag waits for the peer list, and
        // holding the queue lock meanwhile would make a posting group store wait for it too.
        std::lock_guard<std::mutex> lock(g_pendingDelMutex);
        dids.swap(g_pendingDel);
    }
    for (const std::string &did : dids) {
        TrasPeer_SetNodeNeedDelFlag(did.c_str());
    }
}
}  // namespace

void TrasPeer_PostNodeNeedDelFlag(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return;
    }
    std::lock_guard<std::mutex> lock(g_pendingDelMutex);
    // Stores a bounded copy, so the caller's buffer need not outlive the call.
    g_pendingDel.emplace_back(pcDid, strnlen(pcDid, TRAS_PEER_DID_MAX));
}

// One processing round: queued removals, then every node, then the end of the LAN search. Work
// requested through node flags elsewhere is carried out here.
void TrasPeer_ProcStatus(int64_t llNow) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    // Applied before the walk, so nodes marked now are cleared in this same round.
    ApplyPostedRemovals();
    {
        // Held for the whole walk: callbacks run under it and may look nodes up again (the mutex is recursive).
        peerutil::PeerListLock lock;
        ForEachNode(b, [&](stru_TRAS_PEER_NODE *n) {
            if (n->ucUsed == TRAS_NODE_FREE) {
                return true;
            }
            if (n->ucUsed == TRAS_NODE_DELETED) {
                TrasPeer_Clear(n);
                return true;
            }
            // Old-protocol nodes have their own step and skip the proxy, network info, refresh and
            // slot steps. The LAN report below serves both kinds.
            if (n->ucOVFlag) {
                TrasPeer_ProcOldStatus(n, llNow);
            } else {
                if (n->ucPresence == TRAS_PRESENCE_ONLINE && TrasLink_IsAuthorised()) {
                    TrasPeer_ProcGetProxStatus(n, llNow);
                }
                TrasPeer_ProcGetNetInfo(n, llNow);
                if (n->ucRefresh) {
                    RefreshStep(b, n, llNow);
                }
                TrasPeer_ProcStatusCbFlag(n);
                SlotStep(b, n);
            }
            LanReportStep(b, n);
            return true;
        });
    }
    // Checked after the walk, so reports pending in this round still go out. A search started at
    // 50 is on at 52 and ends in the round at 53.
    if (TRAS_FLAG_GET(b->ucLanSearch) && llNow - b->llLanSearchStart >= 3) {
        TRAS_FLAG_SET(b->ucLanSearch, 0);
    }
}

// Picks only used nodes whose current slot is local, and just sets flags. The callback is made
// later by LanReportStep.
void TrasPeer_SetLanNotifyFlag(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    ForEachNode(b, [](stru_TRAS_PEER_NODE *n) {
        stru_TRAS_SLOT *s = n->pstruInUseSlot;
        if (n->ucUsed == TRAS_NODE_USED && s != nullptr && TrasSlot_Part(s)->ucType == TRAS_SLOT_LOCAL) {
            n->ucRefresh = 1;
            n->ucLanReportPending = 1;
        }
        return true;
    });
}

// Forgets what was learned about each peer's addresses and restarts the network info query. Slots
// are not closed here, but with ucUsable at 0 TrasPeer_DoCheckNetType returns -1.
void TrasPeer_NetChange(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    ForEachNode(b, [](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed != TRAS_NODE_USED) {
            return true;
        }
        n->ucNatKnown = 0;
        n->ucUsable = 0;
        n->ucUpnpKnown = 0;
        n->ucUpnpMade = 0;
        n->aucLocalTcpKnown[0] = n->aucLocalTcpKnown[1] = 0;
        // The made flags go too, so an address reported again unchanged still gets a new
        // connection.
        n->aucLocalTcpMade[0] = n->aucLocalTcpMade[1] = 0;
        n->ucProxyCount = 0;
        n->ucNetInfoRetries = 0;
        n->ucNetInfoStep = 0;
        n->ucLocalUdpKnown = 0;
        n->ucUpnpFlag = 0;
        n->ucNetInfoWanted = 1;
        n->llNetInfoTime = 0;
        TrasPeer_ProcStatusCbFlag(n);
        return true;
    });
}

void TrasPeer_Destroy(void) {
    {
        // Queued removals are dropped first, and their lock is released before the peer list lock
        // is taken.
        std::lock_guard<std::mutex> lock(g_pendingDelMutex);
        g_pendingDel.clear();
    }
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    // Removes from the head until the list is empty, because an iterator could not step on from a
    // freed node.
    while (auto *n = static_cast<stru_TRAS_PEER_NODE *>(Quil_list_NodeRmvHead(&b->struPeerList))) {
        Tras_EncInfoClear(&n->struPeerEnc);
        Tras_EncInfoClear(&n->struPreRelayEnc);
        TrasPeer_FreeNatProbe(n);
        Quil_MutexDelete(n->hOldStreamLock);
        n->~stru_TRAS_PEER_NODE();
        free(n);
    }
}

// ---- seam operations ----

int TrasPeer_DoCheckNetType(stru_TRAS_PEER_NODE *n) {
    // Returns -1 with no path in use, 0 through a relay, 1 for a direct path and 2 when ucApDirect
    // is set.
    if (n->ucOVFlag) {
        // An old-protocol device: its legacy slot is direct unless it runs through a legacy relay.
        auto *pstruOld = static_cast<stru_TRAS_OLD_SLOT *>(n->pvOldInUseSlot);
        stru_TRAS_LEGACY_SLOT *pOld = TrasOld_Part(pstruOld);
        if (pOld == nullptr) {
            return -1;
        }
        PEER_LOG(QUIL_LOG_INFO, "get peer %s use slot %p ", n->acDid, static_cast<void *>(pstruOld));
        return pOld->ucType == TRAS_OLD_TYPE_RELAY ? 0 : 1;
    }
    stru_TRAS_SLOT *s = n->pstruInUseSlot;
    if (!n->ucUsable || s == nullptr) {
        return -1;
    }
    // Takes priority over the slot type, so even a relay slot gives 2 here.
    if (n->ucApDirect) {
        return 2;
    }
    return TrasSlot_Part(s)->ucType == TRAS_SLOT_RELAY ? 0 : 1;
}

void TrasPeer_DoSetAllPresenceRefresh(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    ForEachNode(b, [](stru_TRAS_PEER_NODE *n) {
        if (n->ucUsed == TRAS_NODE_USED) {
            n->ucRefresh = 1;
        }
        return true;
    });
}

// Refreshes a single node, which must not be null. The work itself waits for the next processing
// round.
int TrasPeer_DoSetPresenceRefresh(stru_TRAS_PEER_NODE *n) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return -1;
    }
    peerutil::PeerListLock lock;
    if (n->ucUsed != TRAS_NODE_USED) {
        return -1;
    }
    n->ucRefresh = 1;
    return 0;
}

// The time is written even when the result is -1, so callers must check the result before using
// it.
int TrasPeer_DoGetLastProxyTime(stru_TRAS_PEER_NODE *n, int64_t *pllTime) {
    *pllTime = n->llProxyTime;
    return n->ucUsed == TRAS_NODE_USED ? 0 : -1;
}

int TrasPeer_DoSetRelayMode(stru_TRAS_PEER_NODE *n, uint8_t ucMode) {
    if (n == nullptr || n->ucUsed != TRAS_NODE_USED) {
        return -1;
    }
    // Stored as 0 or 1, so the getter's -1 cannot be mistaken for a mode.
    n->ucRelayMode = ucMode ? 1 : 0;
    return 0;
}

int TrasPeer_DoGetRelayMode(stru_TRAS_PEER_NODE *n) {
    return n == nullptr || n->ucUsed != TRAS_NODE_USED ? -1 : n->ucRelayMode.load();
}

int TrasPeer_DoGetPresence(stru_TRAS_PEER_NODE *n) {
    // A deleted node gives -1, although its stored presence was already set to 0.
    return n == nullptr || n->ucUsed != TRAS_NODE_USED ? -1 : n->ucPresence;
}
