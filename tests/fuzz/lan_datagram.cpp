// LAN datagrams as the UDP socket receives them (at most 512 bytes), with a sender on the local network.
#include <cstdint>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_lan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    static bool s_bInit = Tras_Init() == 0;
    (void)s_bInit;
    std::vector<uint8_t> buf(pucData, pucData + (uiSize > 512 ? 512 : uiSize));
    stru_QUIL_ADDR from = {};
    Quil_InetAddr("127.0.0.2", 40000, &from);
    TrasLocalLan_ParseBroadMsg(buf.data(), static_cast<uint32_t>(buf.size()), &from);
    return 0;
}
