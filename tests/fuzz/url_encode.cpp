// Form encoding of request parameters: the output is always terminated and never written past out_size.
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "kesta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    int iOutSize = pucData[0];  // 0..255, so cuts of every kind happen
    std::vector<char> out(iOutSize > 0 ? iOutSize : 1, 'Z');
    int iRet = Kesta_Https_URLEncode(reinterpret_cast<const char *>(pucData + 1), static_cast<int>(uiSize - 1),
                                     out.data(), iOutSize);
    if (iOutSize == 0) {
        FUZZ_CHECK(iRet == 0 && out[0] == 'Z', "wrote into a buffer of size 0");
        return 0;
    }
    size_t uiLen = strnlen(out.data(), out.size());
    FUZZ_CHECK(uiLen < out.size(), "output not terminated within %d bytes", iOutSize);
    FUZZ_CHECK(iRet == 0 || static_cast<size_t>(iRet) == uiLen, "returned %d for %zu characters", iRet, uiLen);
    return 0;
}
