// JSON from peers: whatever parses prints as text that parses again and prints the same text. Numbers are written
// in the peers' format (six decimals, or six in the exponent form above 1e9 and below 1e-6), which is exact only
// for whole values; a tree holding other numbers must reach the same text from its second printing on.
#include <cmath>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "kesta.h"

namespace {

bool NumbersExact(const ST_KESTA_JSON *pstruItem) {
    if (Kesta_Json_GetType(pstruItem) == KESTA_JSON_NUMBER) {
        double dValue = 0;
        Kesta_Json_GetDouble(pstruItem, &dValue);
        return std::floor(dValue) == dValue && std::fabs(dValue) < 1e15;
    }
    for (const ST_KESTA_JSON *c = Kesta_Json_GetChild(pstruItem); c != nullptr; c = Kesta_Json_GetNext(c)) {
        if (!NumbersExact(c)) {
            return false;
        }
    }
    return true;
}

// Parses and prints again; the text of the reparsed tree, which must exist.
std::string Again(const std::string &text) {
    ST_KESTA_JSON *pstruTree = Kesta_Json_ParseWithLength(text.data(), text.size());
    FUZZ_CHECK(pstruTree != nullptr, "printed text does not parse: %s", text.c_str());
    char *pcText = Kesta_Json_Print(pstruTree);
    Kesta_Json_Delete(pstruTree);
    FUZZ_CHECK(pcText != nullptr, "a parsed tree did not print");
    std::string out(pcText);
    Kesta_Json_DePrint(pcText);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    ST_KESTA_JSON *pstruFirst = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucData), uiSize);
    if (pstruFirst == nullptr) {
        return 0;
    }
    char *pcFirst = Kesta_Json_Print(pstruFirst);
    bool bExact = NumbersExact(pstruFirst);
    Kesta_Json_Delete(pstruFirst);
    FUZZ_CHECK(pcFirst != nullptr, "a parsed tree did not print");
    std::string first(pcFirst);
    Kesta_Json_DePrint(pcFirst);
    std::string second = Again(first);
    if (bExact) {
        FUZZ_CHECK(first == second, "printed twice differently:\n%s\n%s", first.c_str(), second.c_str());
    } else {
        std::string third = Again(second);
        FUZZ_CHECK(second == third, "printed differently again:\n%s\n%s", second.c_str(), third.c_str());
    }
    return 0;
}
