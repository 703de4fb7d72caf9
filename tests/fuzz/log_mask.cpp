// The log masking routine: text of any kind is masked without a crash into any output size, always terminated;
// and when the input is a JSON object, secret members planted in every object of it never reach the output, whether
// the text is whole, cut anywhere, or nested as an escaped string in another message.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "kesta.h"
#include "quil.h"

namespace {

// Secrets planted under the names the routine must mask. A tree whose text holds them already plants nothing.
const char kSecret[] = "Qz7plantedSecret";
const char kSecretNumber[] = "731955829";  // secrets sent as numbers (bind codes) are masked as well
const char *const kNames[] = {"token",   "Password", "UserPwd",  "pswd",       "DevSecret", "EncKey",
                              "EncLoad", "EncLv",    "BindCode", "VerifyCode", "AuthCode",  "apiKEY"};

void Plant(ST_KESTA_JSON *pstruItem, unsigned &uiNext) {
    for (ST_KESTA_JSON *c = Kesta_Json_GetChild(pstruItem); c != nullptr; c = Kesta_Json_GetNext(c)) {
        Plant(c, uiNext);
    }
    if (Kesta_Json_GetType(pstruItem) == KESTA_JSON_OBJECT) {
        const char *pcName = kNames[uiNext++ % (sizeof(kNames) / sizeof(kNames[0]))];
        Kesta_Json_AddItemToObject(
            pstruItem, pcName,
            uiNext % 2 == 0 ? Kesta_Json_CreateString(kSecret) : Kesta_Json_CreateNumber(std::atof(kSecretNumber)));
    }
}

// Whether the tree's own text holds a planted value already (escapes can make one: "\u0017" + "31955829").
bool HoldsMarker(const ST_KESTA_JSON *pstruRoot) {
    char *pcText = Kesta_Json_Print(pstruRoot);
    bool bHolds =
        pcText == nullptr || std::strstr(pcText, kSecret) != nullptr || std::strstr(pcText, kSecretNumber) != nullptr;
    Kesta_Json_DePrint(pcText);
    return bHolds;
}

void ExpectMasked(const std::string &text, const std::string &planted) {
    char *pcMasked = Quil_LogMaskJsonAlloc(text.c_str());
    FUZZ_CHECK(pcMasked != nullptr, "no masked text");
    FUZZ_CHECK(std::strstr(pcMasked, kSecret) == nullptr && std::strstr(pcMasked, kSecretNumber) == nullptr,
               "a planted secret in the log:\n%s\nfrom\n%s\nplanted in\n%s", pcMasked, text.c_str(), planted.c_str());
    std::free(pcMasked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    size_t uiOutSize = pucData[0];
    std::string text(reinterpret_cast<const char *>(pucData + 1), uiSize - 1);
    text.resize(std::strlen(text.c_str()));
    std::vector<char> cut(uiOutSize > 0 ? uiOutSize : 1, 'Z');
    int iLen = Quil_LogMaskJson(text.c_str(), cut.data(), uiOutSize);
    FUZZ_CHECK(iLen >= 0, "%d", iLen);
    if (uiOutSize > 0) {
        size_t uiWritten = strnlen(cut.data(), cut.size());
        FUZZ_CHECK(uiWritten < cut.size(), "not terminated within %zu bytes", uiOutSize);
        FUZZ_CHECK(uiWritten == (static_cast<size_t>(iLen) < uiOutSize ? static_cast<size_t>(iLen) : uiOutSize - 1),
                   "wrote %zu of a %d-character text into %zu bytes", uiWritten, iLen, uiOutSize);
    }
    char *pcWhole = Quil_LogMaskJsonAlloc(text.c_str());
    FUZZ_CHECK(pcWhole != nullptr && std::strlen(pcWhole) == static_cast<size_t>(iLen), "the heap copy differs");
    std::free(pcWhole);

    ST_KESTA_JSON *pstruRoot = Kesta_Json_ParseWithLength(text.data(), text.size());
    if (Kesta_Json_GetType(pstruRoot) != KESTA_JSON_OBJECT || HoldsMarker(pstruRoot)) {
        Kesta_Json_Delete(pstruRoot);
        return 0;
    }
    unsigned uiNext = static_cast<unsigned>(uiOutSize);
    Plant(pstruRoot, uiNext);
    char *pcJson = Kesta_Json_Print(pstruRoot);
    Kesta_Json_Delete(pstruRoot);
    FUZZ_CHECK(pcJson != nullptr, "no text of the planted tree");
    std::string planted(pcJson);
    Kesta_Json_DePrint(pcJson);
    ExpectMasked(planted, planted);
    // The same text cut anywhere, as a log line of a cut buffer would hold it.
    ExpectMasked(planted.substr(0, planted.size() * uiOutSize / 255), planted);
    // The same text as an escaped string inside another message.
    ST_KESTA_JSON *pstruOuter = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(pstruOuter, "Msg", Kesta_Json_CreateString(planted.c_str()));
    char *pcOuter = Kesta_Json_Print(pstruOuter);
    Kesta_Json_Delete(pstruOuter);
    FUZZ_CHECK(pcOuter != nullptr, "no text of the outer message");
    ExpectMasked(pcOuter, planted);
    Kesta_Json_DePrint(pcOuter);
    return 0;
}
