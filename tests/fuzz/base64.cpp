// Base64 from peers and files: decoding stays within three bytes per started group of four, and decoding what the
// encoder wrote gives the input back.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "kesta.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    std::string text(reinterpret_cast<const char *>(pucData), uiSize);
    size_t uiGroups = (std::strlen(text.c_str()) + 3) / 4;
    // Exactly the size the header promises, so ASan sees a byte written past it.
    std::vector<unsigned char> out(uiGroups * 3 + (uiGroups == 0 ? 1 : 0));
    int iDec = Kesta_Base64_Dec(text.c_str(), out.data());
    FUZZ_CHECK(iDec >= 0 && static_cast<size_t>(iDec) <= uiGroups * 3, "%d bytes from %zu groups", iDec, uiGroups);

    std::vector<char> enc(4 * ((uiSize + 2) / 3) + 1);
    Kesta_Base64_Enc(pucData, static_cast<int>(uiSize), enc.data());
    FUZZ_CHECK(std::strlen(enc.data()) == enc.size() - 1, "encoded %zu of %zu characters", std::strlen(enc.data()),
               enc.size() - 1);
    std::vector<unsigned char> back(uiSize + 3);
    int iBack = Kesta_Base64_Dec(enc.data(), back.data());
    FUZZ_CHECK(static_cast<size_t>(iBack) == uiSize && std::memcmp(back.data(), pucData, uiSize) == 0,
               "round trip gave %d of %zu bytes back", iBack, uiSize);
    return 0;
}
