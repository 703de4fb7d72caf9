// Legacy channel messages: the bytes of a legacy slot, cut into reads at points taken from the input's first two
// bytes, go through the reader and its handlers as the receive thread hands them over. What the reader leaves for
// the next read always fits the receive chunk, and a hook never sees more than the message's body.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_old.h"

namespace {

int Hook(uint8_t ucType, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen) {
    FUZZ_CHECK(uiLen <= TRAS_OLD_MSG_MAX - TRAS_OLD_HEAD_LEN, "hook body of %u bytes", uiLen);
    FUZZ_CHECK(ucType >= 5 && ucType <= 8 && pcDid != nullptr && pcDid[0] != '\0', "hook type %u", ucType);
    volatile uint8_t ucSum = 0;
    for (uint32_t i = 0; i < uiLen; ++i) {
        ucSum = static_cast<uint8_t>(ucSum + pucMsg[i]);
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static stru_TRAS_OLD_SLOT *s_pstruSlot = [] {
        Tras_Init();
        TrasOld_Install();
        Tras_SetChannelDataCb(5, Hook);
        Tras_SetChannelDataCb(6, Hook);
        stru_TRAS_PEER_NODE *n = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "FUZZ_DEV");
        stru_QUIL_ADDR a = {};
        Quil_InetAddr("127.0.0.2", 9001, &a);
        return TrasOld_CreateSlot(n, TRAS_OLD_TYPE_LOCAL, &a, nullptr);  // never connected: nothing is queued
    }();
    size_t auiLens[3] = {};
    fuzzutil::Split(pucData, uiSize, 2, auiLens);
    std::vector<uint8_t> pending;
    for (size_t uiLen : auiLens) {
        pending.insert(pending.end(), pucData, pucData + uiLen);
        pucData += uiLen;
        while (!pending.empty()) {
            size_t uiTake = pending.size() < TRAS_SOCK_BUF_SIZE ? pending.size() : TRAS_SOCK_BUF_SIZE;
            uint32_t uiUsed =
                TrasOld_ParseChannelBytes(s_pstruSlot, pending.data(), static_cast<uint32_t>(uiTake));
            FUZZ_CHECK(uiUsed <= uiTake, "used %u of %zu", uiUsed, uiTake);
            FUZZ_CHECK(uiTake - uiUsed < TRAS_SOCK_BUF_SIZE, "a full chunk left unread");
            pending.erase(pending.begin(), pending.begin() + uiUsed);
            if (uiUsed == 0) {
                break;
            }
        }
        if (pending.size() >= TRAS_SOCK_BUF_SIZE) {
            pending.clear();
        }
    }
    TrasOld_Part(s_pstruSlot)->ucEvent = 0;
    TrasOld_Part(s_pstruSlot)->pstruOwner = TrasPeer_DoFindNode("FUZZ_DEV");
    return 0;
}
