// Datagrams on a UDP slot as its receive path hands them over (at most 1500 bytes, with their sender). The first
// byte chooses the slot's cipher (bit 0: AES) and whether its socket is connected (bit 1). The peer address may only
// become the sender's, and only while the slot is not connected; every buffer goes back to its pool.
#include <cstdint>
#include <cstring>

#include "fuzz_util.h"
#include "transport/tras_peer.h"

namespace {

constexpr uint16_t kPeerPort = 9;
constexpr uint16_t kSenderPort = 10;

stru_TRAS_SLOT *MakeSlot() {
    Tras_Init();
    stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "FUZZ_DEV");
    int iSock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    stru_TRAS_SLOT *s = TrasP2PSlot_NewUdp(iSock);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    std::strcpy(p->acPeerDid, "FUZZ_DEV");
    p->pstruOwner = n;
    p->ucHasPeer = 1;
    p->ucEntity = TRAS_ENTITY_DEVICE;
    p->ucState = TRAS_SLOT_ST_CONNECTING;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static stru_TRAS_SLOT *s_pstruSlot = MakeSlot();
    if (uiSize < 1) {
        return 0;
    }
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s_pstruSlot);
    if ((pucData[0] & 1) != 0) {
        Tras_EncInfoSet(&p->struEnc, TRAS_ENC_AES, "slotkey012345678", "slotiv0123456789");
    } else {
        Tras_EncInfoClear(&p->struEnc);
    }
    bool bConnected = (pucData[0] & 2) != 0;
    p->ucConn = bConnected ? TRAS_CONN_CONNECTED : TRAS_CONN_CONNECTING;
    p->ucEvent = TRAS_EV_NONE;
    Quil_InetAddr("127.0.0.1", kPeerPort, &p->struPeerAddr);
    stru_QUIL_ADDR from = {};
    Quil_InetAddr("127.0.0.1", kSenderPort, &from);
    stru_TRAS_POOL_SIZES before = {};
    TrasBase_GetPoolSizes(&before);
    stru_TRAS_PKT_NODE *pkt = TrasBase_PopPktB();
    size_t uiLen = uiSize - 1 < TRAS_PKT_DATA_SIZE ? uiSize - 1 : TRAS_PKT_DATA_SIZE;
    std::memcpy(pkt->aucData, pucData + 1, uiLen);
    pkt->usLen = static_cast<uint16_t>(uiLen);
    if (Tras_UdpSlotParseData(s_pstruSlot, pkt, &from) != 0) {
        TrasBase_PushPktB(pkt);
    }
    stru_TRAS_POOL_SIZES after = {};
    TrasBase_GetPoolSizes(&after);
    FUZZ_CHECK(after.uiPktB >= before.uiPktB, "pool B lost a buffer: %u -> %u", before.uiPktB, after.uiPktB);
    uint16_t usPort = p->struPeerAddr.usPort;
    FUZZ_CHECK(usPort == kPeerPort || (usPort == kSenderPort && !bConnected), "peer port %u (connected %d)", usPort,
               bConnected ? 1 : 0);
    return 0;
}
