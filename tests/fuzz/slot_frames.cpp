// TCP slot frames: the bytes of one read go through the slot's frame reader and dispatcher as the receive thread
// hands them over, on a slot that knows its peer.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static stru_TRAS_SLOT *s_pstruSlot = [] {
        Tras_Init();
        stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "FUZZ_DEV");
        stru_QUIL_ADDR a = {};
        Quil_InetAddr("127.0.0.2", 1, &a);
        stru_TRAS_SLOT *s = TrasP2PSlot_NewTcp(0, &a);  // never connected: answers are not queued
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        std::strcpy(p->acPeerDid, "FUZZ_DEV");
        p->pstruOwner = n;
        p->ucHasPeer = 1;
        return s;
    }();
    std::vector<uint8_t> buf(pucData, pucData + uiSize);
    uint32_t uiOff = 0;
    while (uiOff < buf.size()) {
        int n = Tras_TcpSlotParseData(s_pstruSlot, buf.data() + uiOff, static_cast<uint32_t>(buf.size() - uiOff));
        if (n <= 0) {
            break;
        }
        uiOff += static_cast<uint32_t>(n);
    }
    return 0;
}
