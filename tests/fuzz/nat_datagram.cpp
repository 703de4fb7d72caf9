// Datagrams from the NAT detect server as the probe socket receives them (at most 512 bytes), deciphered with the
// server's AES record when the first byte is odd. The probe ends answered (2) or as it was (1).
#include <cstdint>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_nat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    if ((pucData[0] & 1) != 0) {
        Tras_EncInfoSet(&c->struEnc, TRAS_ENC_AES, "detectkey0123456", "detectiv01234567");
    } else {
        Tras_EncInfoClear(&c->struEnc);
    }
    c->ucTestState = (pucData[0] >> 1) & 7;
    stru_TRAS_NAT_PROBE probe = {};
    probe.iSock = -1;
    probe.ucOwnTest = 1;
    probe.ucCheckState = 1;
    c->pstruTestProbe = &probe;
    std::vector<uint8_t> buf(pucData + 1, pucData + (uiSize > 513 ? 513 : uiSize));
    TrasBase_OnPortHoleUDPRecv(&probe, buf.data(), static_cast<uint32_t>(buf.size()));
    c->pstruTestProbe = nullptr;
    FUZZ_CHECK(probe.ucCheckState == 1 || probe.ucCheckState == 2, "check state %u", probe.ucCheckState);
    FUZZ_CHECK(c->acNatIp[sizeof(c->acNatIp) - 1] == '\0', "NatIP unterminated");
    uint8_t t = c->ucNatType.load();
    FUZZ_CHECK(t <= 2, "nat type %u", t);
    return 0;
}
