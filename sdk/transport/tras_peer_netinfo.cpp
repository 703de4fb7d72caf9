// The net-info exchange over a peer's TCP slot: this side's addresses go out in 201E (its UPnP mapping, local
// addresses and the address a NAT probe was seen at), the peer's come back in 201F (or in its own 201E) and become the
// node's, and the probe's socket then becomes the node's UDP slot, which hole punching opens.
#include <atomic>
#include <cstring>
#include <mutex>

#include "transport/tras_lan.h"
#include "transport/tras_nat.h"
#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"

using peerutil::AddNum;
using peerutil::AddText;
using peerutil::Int;
using peerutil::Resolve;
using peerutil::Text;

namespace {

// NQ_SetGetNatTypeFuncs replaces these two without a lock, while ParseNetInfo runs on the
// receiving side. Each user therefore loads a pointer once into a local and tests that copy before
// calling it.
std::atomic<PFUN_NQ_LocalNatType> g_pfunLocalNat{nullptr};
std::atomic<PFUN_NQ_PeerNatType> g_pfunPeerNat{nullptr};

// Takes the peer's addresses from BODY into the node, for an answer and a request alike. The NAT,
// UPnP, local TCP and local UDP groups are handled one by one: a group that is missing or does not
// resolve leaves the node's former value in place, and the call still returns 0. It returns -1
// when the node, the body or the context is missing, or when the node is no longer in use.
int ParseNetInfo(stru_TRAS_PEER_NODE *n, const ST_KESTA_JSON *pstruMsg, bool bAnswer) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    stru_TRAS_BASE *base = TrasBase_PeekBase();
    if (n == nullptr || b == nullptr || base == nullptr) {
        return -1;
    }
    int iNatType = Int(b, "NatType");
    const char *pcNatIp = Text(b, "NatIP");
    const char *pcLocalIp = Text(b, "LocalIP");
    stru_QUIL_ADDR a = {};
    Quil_MutexLock(base->hPeerListMutex);
    // Tested once the mutex is held, since the node may have been given up before this call got
    // the lock.
    if (n->ucUsed != TRAS_NODE_USED) {
        Quil_MutexUnLock(base->hPeerListMutex);
        return -1;
    }
    // A sender whose NAT check has not ended leaves the three NAT members out, as
    // TrasPeer_GetNetInfo does here. They then read as 0 and "", and what the node knew from an
    // earlier message stays.
    if (iNatType != 0 && pcNatIp[0] != '\0' && Resolve(pcNatIp, Int(b, "NatPort"), QUIL_SOCK_UDP, &a)) {
        n->ucPeerNatType = static_cast<uint8_t>(iNatType);
        n->struNatAddr = a;
        n->ucNatKnown = 1;
        PEER_LOG(QUIL_LOG_INFO, "set peer %s nat port %u socket type %u", n->acDid, a.usPort, a.usFamily);
    }
    // The UPnP mapping and LocalTCPPort are resolved for TCP, the NAT address and LocalUDPPort for
    // UDP.
    if (Resolve(Text(b, "UPNPIP"), Int(b, "UPNPPort"), QUIL_SOCK_TCP, &a)) {
        TrasPeer_SetUPNPInfo(n, static_cast<uint8_t>(Int(b, "UPNPFlag")), &a);
    }
    if (Resolve(pcLocalIp, Int(b, "LocalTCPPort"), QUIL_SOCK_TCP, &a)) {
        TrasPeer_SetLocalTCPPort(n, &a);
    }
    if (Resolve(pcLocalIp, Int(b, "LocalUDPPort"), QUIL_SOCK_UDP, &a)) {
        n->struLocalUdpAddr = a;
        n->ucLocalUdpKnown = 1;
        PEER_LOG(QUIL_LOG_INFO, "set peer %s lcoal udp port %u socket type %u", n->acDid, a.usPort, a.usFamily);
    }
    // The callback below runs after the unlock, when n->acDid may no longer be read, so it gets
    // this copy.
    char acDid[TRAS_PEER_DID_SIZE];
    std::memcpy(acDid, n->acDid, sizeof(acDid));
    if (bAnswer) {
        // This is what the kWait step of TrasPeer_ProcGetNetInfo looks for.
        n->ucNetInfoAnswered = 1;
        PEER_LOG(QUIL_LOG_INFO, "peer %s recv natinf rsp;nattype %d lcoalip %s:%d,%d natip %s:%d", acDid, iNatType,
                 pcLocalIp, Int(b, "LocalTCPPort"), Int(b, "LocalUDPPort"), pcNatIp, Int(b, "NatPort"));
    } else {
        // The peer's own request puts the exchange back to kIdle. If ucNetInfoWanted is still set,
        // the next round frees the probe and starts afresh.
        n->ucNetInfoStep = 0;
        PEER_LOG(QUIL_LOG_INFO, "recv peer %s lcoalip %s; port: tcp %d,udp %d; natAddr %s:%d get natinf req", acDid,
                 pcLocalIp, Int(b, "LocalTCPPort"), Int(b, "LocalUDPPort"), pcNatIp, Int(b, "NatPort"));
    }
    Quil_MutexUnLock(base->hPeerListMutex);
    // Resolved or not, the application learns the peer's NAT type from an answer.
    PFUN_NQ_PeerNatType pfun = g_pfunPeerNat.load();
    if (bAnswer && iNatType != 0 && pcNatIp[0] != '\0' && pfun != nullptr) {
        pfun(acDid, static_cast<uint8_t>(iNatType));
    }
    return 0;
}

}  // namespace

int TrasPeer_ParseGetNetInfoRsp(stru_TRAS_PEER_NODE *n, const ST_KESTA_JSON *pstruMsg) {
    return ParseNetInfo(n, pstruMsg, true);
}

int TrasPeer_ParseGetNetInfoReq(stru_TRAS_PEER_NODE *n, const ST_KESTA_JSON *pstruMsg) {
    return ParseNetInfo(n, pstruMsg, false);
}

namespace {

// A factor, not a fixed wait: it is multiplied by the node's ucNetInfoRetries.
constexpr int64_t kRetryBackoffS = 180;
constexpr int64_t kProbeStepS = 5;
constexpr int64_t kSendStepS = 1;
constexpr int64_t kRecheckS = 5;
constexpr int64_t kAnswerWaitS = 15;

// The values of ucNetInfoStep, passed through in this order. kIdle has to stay 0, because
// ParseNetInfo resets the step with a plain 0.
enum : uint8_t { kIdle = 0, kProbe = 1, kSend = 2, kWait = 3, kUse = 4 };

stru_TRAS_NAT_PROBE *Probe(stru_TRAS_PEER_NODE *n) { return static_cast<stru_TRAS_NAT_PROBE *>(n->pvNatProbe); }

}  // namespace

// The pointer is cleared together with the free, so that OnProbeReadable and
// TrasPeer_RegisterProbeSocks pass over the node afterwards.
void TrasPeer_FreeNatProbe(stru_TRAS_PEER_NODE *n) {
    if (n != nullptr) {
        TrasNat_FreeProbe(Probe(n));
        n->pvNatProbe = nullptr;
    }
}

// Builds the 201E request and sends it through the node's message slot. Returns 0 when
// TrasPeer_DoSendMsg gives 1 or more, else -1, upon which the caller stays in its send step and
// tries again.
int TrasPeer_GetNetInfo(stru_TRAS_PEER_NODE *n, uint8_t ucCheckState, uint16_t usLocalUdpPort, uint16_t usNatPort) {
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    ST_KESTA_JSON *o = peerutil::NewMsg("201E");
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    // The two objects are not joined yet, so each is deleted by itself. From the AddItemToObject
    // of BODY on, b belongs to o and goes with it in PrintAndFree.
    if (l == nullptr || c == nullptr || o == nullptr || b == nullptr) {
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(b);
        return -1;
    }
    char acUpnpIp[sizeof(l->acUpnpIp)];
    {
        // The address is text and needs the mutex to be read whole; the flag and the port are
        // atomics and are loaded without it.
        std::lock_guard<std::mutex> lock(l->upnpMutex);
        std::memcpy(acUpnpIp, l->acUpnpIp, sizeof(acUpnpIp));
    }
    acUpnpIp[sizeof(acUpnpIp) - 1] = '\0';
    AddNum(b, "UPNPFlag", l->ucUpnpMapped.load());
    AddText(b, "UPNPIP", acUpnpIp);
    AddNum(b, "UPNPPort", l->usUpnpExtPort.load());
    AddText(b, "LocalIP", c->acLocalIp);
    AddNum(b, "LocalTCPPort", l->usLocalTcpPort);
    AddNum(b, "LocalUDPPort", usLocalUdpPort);
    // State 2 is the one in which the NAT members are sent. In other states the peer gets the UPnP
    // and local addresses alone.
    if (ucCheckState == 2) {
        AddNum(b, "NatType", c->ucNatType.load());
        AddText(b, "NatIP", c->acNatIp);
        AddNum(b, "NatPort", usNatPort);
    }
    Kesta_Json_AddItemToObject(o, "BODY", b);
    char *pcText = peerutil::PrintAndFree(o);
    int iRet =
        pcText != nullptr ? TrasPeer_DoSendMsg(n, 0x20, 0x1E, pcText, static_cast<uint32_t>(std::strlen(pcText))) : -1;
    if (pcText != nullptr) {
        Kesta_Json_DePrint(pcText);
    }
    if (iRet < 1) {
        PEER_LOG(QUIL_LOG_WARN, "GetNetInfo Err.");
        return -1;
    }
    return 0;
}

// One step of the exchange per call, with ucNetInfoStep carrying the place between calls: start,
// create the probe, send 201E, wait for the answer, use it. Without an in-use slot, with ucOVFlag
// set or with UDP already usable, it returns and the step stays where it was.
void TrasPeer_ProcGetNetInfo(stru_TRAS_PEER_NODE *n, int64_t llNow) {
    stru_TRAS_P2P_SLOT *pInUse = TrasSlot_Part(n->pstruInUseSlot.load());
    if (pInUse == nullptr || n->ucOVFlag || n->ucUdpUsable) {
        return;
    }
    // Behind a NAT the probe must first learn the address the detect server sees; on the local network it needn't.
    bool bLocal = pInUse->ucType == TRAS_SLOT_LOCAL;
    switch (n->ucNetInfoStep) {
        case kIdle:
            // With 0 retries the start is immediate; with 2 it has to be 2 * 180 = 360 after
            // llNetInfoTime.
            if (!n->ucNetInfoWanted || llNow - n->llNetInfoTime < n->ucNetInfoRetries * kRetryBackoffS) {
                return;
            }
            TrasPeer_FreeNatProbe(n);
            n->ucNetInfoAnswered = 0;
            n->ucNetInfoStep = kProbe;
            // Makes the kProbeStepS test just below pass at once, as the step falls through.
            n->llNetInfoTime = 0;
            [[fallthrough]];
        case kProbe: {
            if (llNow - n->llNetInfoTime < kProbeStepS) {
                return;
            }
            // One less than now lets kSend send on the very next call. Entered at 100 it stores
            // 99: sending is open from 100 on, while a failed probe creation is tried again from
            // 104.
            n->llNetInfoTime = llNow - 1;
            stru_TRAS_NAT_PROBE *probe = TrasNat_CreatNatHole();
            if (probe == nullptr) {
                return;
            }
            n->pvNatProbe = probe;
            if (!bLocal) {
                TrasNat_CheckNat(probe, 0, llNow);
            }
            n->ucNetInfoStep = kSend;
            PEER_LOG(QUIL_LOG_INFO, "peer %s get natinf status %u", n->acDid, n->ucNetInfoStep);
            return;
        }
        case kSend: {
            stru_TRAS_NAT_PROBE *probe = Probe(n);
            if (probe == nullptr || probe->iSock < 0) {
                n->ucNetInfoStep = kIdle;  // the probe's socket failed: start over
                return;
            }
            // State 1 means the check is still running, and it is repeated once llLastCheck is
            // more than 5 old. Any other state sends what is known.
            if (probe->ucCheckState != 1) {
                if (llNow - n->llNetInfoTime >= kSendStepS) {
                    if (TrasPeer_GetNetInfo(n, probe->ucCheckState, probe->usLocalPort, probe->usMappedPort) == 0) {
                        n->ucNetInfoStep = kWait;
                        PEER_LOG(QUIL_LOG_INFO, "peer %s get natinf status %u", n->acDid, n->ucNetInfoStep);
                    }
                    // Set whether or not the send worked: it starts the 15 of the answer wait, or
                    // spaces the next attempt by 1.
                    n->llNetInfoTime = llNow;
                }
            } else if (llNow - probe->llLastCheck > kRecheckS && !bLocal) {
                TrasNat_CheckNat(probe, 0, llNow);
            }
            return;
        }
        case kWait:
            // The time is tested before the answer, so an answer first seen at 16 is dropped.
            // ucNetInfoWanted stays set, and the exchange starts over from kIdle.
            if (llNow - n->llNetInfoTime > kAnswerWaitS) {
                n->ucNetInfoStep = kIdle;
                PEER_LOG(QUIL_LOG_INFO, "peer %s get natinf time out turn to status %u", n->acDid, n->ucNetInfoStep);
                return;
            }
            if (!n->ucNetInfoAnswered) {
                return;
            }
            n->ucNetInfoStep = kUse;
            [[fallthrough]];
        case kUse:
            // Runs while the probe still hangs on the node; freeing first would leave it a null
            // pvNatProbe.
            TrasPeer_ProcSlotCreateUDP(n);
            TrasPeer_FreeNatProbe(n);
            n->llNetInfoTime = llNow;
            n->ucNetInfoStep = kIdle;
            n->ucNetInfoWanted = 0;
            PEER_LOG(QUIL_LOG_INFO, "peer %s get natinf success", n->acDid);
            return;
        default:
            n->ucNetInfoStep = kIdle;
            return;
    }
}

namespace {

// A probe answer from the detect server on the processing thread; the node still owns that probe.
void OnProbeReadable(void *pvOwner, int iSock) {
    auto *n = static_cast<stru_TRAS_PEER_NODE *>(pvOwner);
    peerutil::PeerListLock lock;
    stru_TRAS_NAT_PROBE *probe = Probe(n);
    // The node may have replaced its probe since the socket was registered, so the socket must
    // still be that of the present probe.
    if (n->ucUsed == TRAS_NODE_USED && probe != nullptr && probe->iSock == iSock) {
        TrasNat_HolePortRecv(probe);
    }
}

}  // namespace

// Added to the select by TrasPeer_Install. Each node in use with an open probe socket is entered
// as the owner that OnProbeReadable gets back.
void TrasPeer_RegisterProbeSocks(stru_TRAS_SELECT *pstruSel, void * /*pvOwner*/) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return;
    }
    peerutil::PeerListLock lock;
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_TRAS_PEER_NODE *>(Quil_ListLoopHead(&b->struPeerList, &it)); n != nullptr;
         n = static_cast<stru_TRAS_PEER_NODE *>(Quil_ListLoopNext(&b->struPeerList, &it))) {
        stru_TRAS_NAT_PROBE *probe = Probe(n);
        if (n->ucUsed == TRAS_NODE_USED && probe != nullptr && probe->iSock >= 0) {
            TrasSelect_AddSock(pstruSel, probe->iSock, 0, nullptr, OnProbeReadable, n);
        }
    }
}

PFUN_NQ_LocalNatType TrasPeer_GetLocalNatCb(void) { return g_pfunLocalNat.load(); }

// A null pfunPeer switches the NAT type report off, as ParseNetInfo tests it before the call.
int NQ_SetGetNatTypeFuncs(PFUN_NQ_LocalNatType pfunLocal, PFUN_NQ_PeerNatType pfunPeer) {
    g_pfunLocalNat = pfunLocal;
    g_pfunPeerNat = pfunPeer;
    return 0;
}
