// The frame header parse that peers' streams go through: a whole frame is never claimed beyond the bytes there are,
// and its size is the header's length plus the header.
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    // A heap copy of exactly the input, so a read past it is an ASan report.
    std::vector<uint8_t> bytes(pucData, pucData + uiSize);
    stru_TRAS_MSG_HEAD struHead = {};
    int iRet = Tras_MsgHeadParse(bytes.data(), bytes.size(), &struHead);
    if (iRet == -1 || iRet == -2) {
        FUZZ_CHECK(iRet == -1 || (uiSize >= 2 && (pucData[0] != '#' || pucData[1] != '$')), "-2 for a frame start");
        return 0;
    }
    FUZZ_CHECK(iRet >= TRAS_MSG_HEAD_LEN && static_cast<size_t>(iRet) <= uiSize, "%d for %zu bytes", iRet, uiSize);
    FUZZ_CHECK(iRet == TRAS_MSG_HEAD_LEN + Tras_MsgHeadGetLen(&struHead), "%d for a body of %u", iRet,
               Tras_MsgHeadGetLen(&struHead));
    return 0;
}
