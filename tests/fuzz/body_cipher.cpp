// Frame body ciphers: any cipher byte, key and length is deciphered or refused without reading or writing past the
// body, and a body enciphered with a record deciphers to itself.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_frame.h"

namespace {

uint8_t CipherByte(uint8_t ucPick) {
    static const uint8_t kKnown[] = {TRAS_ENC_NONE, TRAS_ENC_BLOWFISH, TRAS_ENC_AES};
    return ucPick < 3 * 64 ? kKnown[ucPick % 3] : ucPick;  // mostly the known ones, sometimes any byte
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 3) {
        return 0;
    }
    uint8_t ucHeadType = CipherByte(pucData[0]);
    uint8_t ucRecordType = CipherByte(pucData[1]);
    size_t uiKeyLen = pucData[2] % (TRAS_ENC_TEXT_MAX + 1);
    pucData += 3;
    uiSize -= 3;
    if (uiSize < uiKeyLen + 16) {
        return 0;
    }
    std::string key(reinterpret_cast<const char *>(pucData), uiKeyLen);
    std::string iv(reinterpret_cast<const char *>(pucData + uiKeyLen), 16);
    pucData += uiKeyLen + 16;
    uiSize -= uiKeyLen + 16;

    stru_TRAS_ENC_INFO struEnc = {};
    Tras_EncInfoSet(&struEnc, ucRecordType, key.c_str(), iv.c_str());
    // A heap copy of exactly the body's length: a read or write past it is an ASan report.
    std::vector<uint8_t> body(pucData, pucData + uiSize);
    int iRet =
        Tras_DecMsgBody(ucHeadType, body.empty() ? nullptr : body.data(), static_cast<uint32_t>(uiSize), &struEnc);
    FUZZ_CHECK(iRet == TRAS_ENC_OK || iRet == TRAS_ENC_PLAIN || iRet == TRAS_ENC_REFUSED, "result %d", iRet);
    FUZZ_CHECK(iRet == TRAS_ENC_OK || uiSize == 0 || std::memcmp(body.data(), pucData, uiSize) == 0,
               "a body that was not deciphered (%d) changed", iRet);
    FUZZ_CHECK(iRet != TRAS_ENC_OK || uiSize % 16 == 0, "deciphered a body of %zu bytes", uiSize);

    std::vector<uint8_t> sealed(pucData, pucData + uiSize);
    stru_TRAS_MSG_HEAD struHead = {};
    Tras_MsgHeadInit(&struHead, 0x41, 0x16, 0);
    if (Tras_EncMsgBody(&struHead, sealed.empty() ? nullptr : sealed.data(), static_cast<uint32_t>(uiSize), &struEnc) ==
        TRAS_ENC_OK) {
        FUZZ_CHECK(Tras_DecMsgBody(struHead.ucEncType, sealed.data(), static_cast<uint32_t>(uiSize), &struEnc) ==
                           TRAS_ENC_OK &&
                       std::memcmp(sealed.data(), pucData, uiSize) == 0,
                   "a body of %zu bytes under cipher %u did not decipher to itself", uiSize, struHead.ucEncType);
    }
    Tras_EncInfoClear(&struEnc);
    return 0;
}
