// nimbal-frame: builds and reads "#$" frames with the SDK's own frame code, so that tests written against the
// independent peer module can hold the two sides against each other.
//
//   nimbal-frame build <class> <cmd> <EncType> <EncKey> <EncLoad>   body on stdin, one frame on stdout
//   nimbal-frame read <EncType> <EncKey> <EncLoad>                  frames on stdin, one JSON line per frame on stdout
//
// Numbers may be decimal or 0x-hexadecimal. A read line is {"class","cmd","enc","len","body"} with the deciphered
// body (padding included) in hexadecimal. Exit code 0, 1 for a frame that can't be built or read, 2 for bad usage.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "transport/tras_frame.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: nimbal-frame build <class> <cmd> <EncType> <EncKey> <EncLoad> < body > frame\n"
                 "       nimbal-frame read <EncType> <EncKey> <EncLoad> < frames\n");
    return 2;
}

bool ParseNumber(const char *pcText, long lMax, long *plOut) {
    char *pcEnd = nullptr;
    long lValue = std::strtol(pcText, &pcEnd, 0);
    if (pcEnd == pcText || *pcEnd != '\0' || lValue < 0 || lValue > lMax) return false;
    *plOut = lValue;
    return true;
}

std::vector<uint8_t> ReadAll(FILE *pstruIn) {
    std::vector<uint8_t> vecData;
    uint8_t aucBuf[4096];
    size_t uiGot;
    while ((uiGot = std::fread(aucBuf, 1, sizeof(aucBuf), pstruIn)) > 0)
        vecData.insert(vecData.end(), aucBuf, aucBuf + uiGot);
    return vecData;
}

int Build(char **argv) {
    long lClass, lCmd, lType;
    if (!ParseNumber(argv[0], 255, &lClass) || !ParseNumber(argv[1], 255, &lCmd) || !ParseNumber(argv[2], 255, &lType))
        return Usage();
    stru_TRAS_ENC_INFO struEnc = {};
    Tras_EncInfoSet(&struEnc, static_cast<int32_t>(lType), argv[3], argv[4]);
    std::vector<uint8_t> vecBody = ReadAll(stdin);
    std::vector<uint8_t> vecFrame(vecBody.size() + TRAS_MSG_HEAD_LEN + 16);
    int iLen =
        Tras_MsgBuildFrame(vecFrame.data(), vecFrame.size(), static_cast<uint8_t>(lClass), static_cast<uint8_t>(lCmd),
                           vecBody.data(), static_cast<uint32_t>(vecBody.size()), &struEnc);
    Tras_EncInfoClear(&struEnc);
    if (iLen < 0) {
        std::fprintf(stderr, "nimbal-frame: frame refused\n");
        return 1;
    }
    std::fwrite(vecFrame.data(), 1, static_cast<size_t>(iLen), stdout);
    return 0;
}

int Read(char **argv) {
    long lType;
    if (!ParseNumber(argv[0], 255, &lType)) return Usage();
    stru_TRAS_ENC_INFO struEnc = {};
    Tras_EncInfoSet(&struEnc, static_cast<int32_t>(lType), argv[1], argv[2]);
    std::vector<uint8_t> vecData = ReadAll(stdin);
    size_t uiPos = 0;
    int iRet = 0;
    while (uiPos < vecData.size()) {
        stru_TRAS_MSG_HEAD struHead;
        int iFrame = Tras_MsgHeadParse(vecData.data() + uiPos, vecData.size() - uiPos, &struHead);
        if (iFrame < 0) {
            std::fprintf(stderr, "nimbal-frame: %s at byte %zu\n", iFrame == -2 ? "no frame" : "short frame", uiPos);
            iRet = 1;
            break;
        }
        uint8_t *pucBody = vecData.data() + uiPos + TRAS_MSG_HEAD_LEN;
        uint32_t uiLen = Tras_MsgHeadGetLen(&struHead);
        if (Tras_DecMsgBody(struHead.ucEncType, pucBody, uiLen, &struEnc) == TRAS_ENC_REFUSED) {
            std::fprintf(stderr, "nimbal-frame: body at byte %zu can't be deciphered\n", uiPos);
            iRet = 1;
            break;
        }
        std::string strHex;
        static const char acDigits[] = "0123456789abcdef";
        for (uint32_t i = 0; i < uiLen; ++i) {
            strHex += acDigits[pucBody[i] >> 4];
            strHex += acDigits[pucBody[i] & 15];
        }
        std::printf("{\"class\":%u,\"cmd\":%u,\"enc\":%u,\"len\":%u,\"body\":\"%s\"}\n", struHead.ucClass,
                    struHead.ucCmd, struHead.ucEncType, uiLen, strHex.c_str());
        uiPos += static_cast<size_t>(iFrame);
    }
    Tras_EncInfoClear(&struEnc);
    return iRet;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 7 && std::string(argv[1]) == "build") return Build(argv + 2);
    if (argc == 5 && std::string(argv[1]) == "read") return Read(argv + 2);
    return Usage();
}
