// Net info from a peer (its request 201E and its answer 201F over a slot): the peer's UPnP mapping, local addresses
// and NAT address become the node's, so the slot step can reach the peer by them.
#include <atomic>
#include <cstring>

#include "transport/tras_peer.h"
#include "transport/tras_peer_util.h"

using peerutil::Int;
using peerutil::Resolve;
using peerutil::Text;

namespace {

std::atomic<PFUN_NQ_LocalNatType> g_pfunLocalNat{nullptr};
std::atomic<PFUN_NQ_PeerNatType> g_pfunPeerNat{nullptr};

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
    if (n->ucUsed != TRAS_NODE_USED) {
        Quil_MutexUnLock(base->hPeerListMutex);
        return -1;
    }
    if (iNatType != 0 && pcNatIp[0] != '\0' && Resolve(pcNatIp, Int(b, "NatPort"), QUIL_SOCK_UDP, &a)) {
        n->ucPeerNatType = static_cast<uint8_t>(iNatType);
        n->struNatAddr = a;
        n->ucNatKnown = 1;
        PEER_LOG(QUIL_LOG_INFO, "set peer %s nat port %u socket type %u", n->acDid, a.usPort, a.usFamily);
    }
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
    char acDid[TRAS_PEER_DID_SIZE];
    std::memcpy(acDid, n->acDid, sizeof(acDid));
    if (bAnswer) {
        n->ucNetInfoAnswered = 1;
        PEER_LOG(QUIL_LOG_INFO, "peer %s recv natinf rsp;nattype %d lcoalip %s:%d,%d natip %s:%d", acDid, iNatType,
                 pcLocalIp, Int(b, "LocalTCPPort"), Int(b, "LocalUDPPort"), pcNatIp, Int(b, "NatPort"));
    } else {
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

PFUN_NQ_LocalNatType TrasPeer_GetLocalNatCb(void) { return g_pfunLocalNat.load(); }

int NQ_SetGetNatTypeFuncs(PFUN_NQ_LocalNatType pfunLocal, PFUN_NQ_PeerNatType pfunPeer) {
    g_pfunLocalNat = pfunLocal;
    g_pfunPeerNat = pfunPeer;
    return 0;
}
