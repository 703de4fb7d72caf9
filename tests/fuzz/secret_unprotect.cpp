// The stored-secret reader: a stored text of any bytes never crashes it; a protected value changed anywhere is
// refused; only the untouched protected values read back, and nothing made without the key reads as protected.
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "quil.h"

namespace {

const char *const kClear[] = {"", "usertoken-0123456789abcdefghijkl", "k"};
std::string g_sealed[3];
std::string g_work;

void RemoveWork() {
    std::remove((g_work + "/.secret.key").c_str());
    std::remove(g_work.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char acWork[] = "/tmp/orv-fuzz-secret.XXXXXX";
    if (mkdtemp(acWork) == nullptr || Quil_SysInit(acWork) != 0) {
        std::abort();
    }
    g_work = acWork;
    std::atexit(RemoveWork);
    for (int i = 0; i < 3; ++i) {
        char *pcOut = nullptr;
        if (Quil_SecretProtect(kClear[i], &pcOut) != 0) {
            std::abort();
        }
        g_sealed[i] = pcOut;
        std::free(pcOut);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    // The raw input as a stored text: a protected one can't have been made here, a clear one reads as it is.
    std::string raw(reinterpret_cast<const char *>(pucData), uiSize);
    raw.resize(std::strlen(raw.c_str()));
    char *pcOut = nullptr;
    int iRet = Quil_SecretUnprotect(raw.c_str(), &pcOut);
    bool bKnown = false;
    for (const std::string &sealed : g_sealed) {
        bKnown = bKnown || raw == sealed;
    }
    if (Quil_SecretIsProtected(raw.c_str())) {
        FUZZ_CHECK(iRet != 0 || bKnown, "a forged value read as \"%s\"", pcOut);
    } else {
        FUZZ_CHECK(iRet == 0 && raw == pcOut, "a clear value did not read as itself");
    }
    std::free(pcOut);

    // One of the protected values with bytes changed: (position, byte) pairs from the input.
    std::string tampered = g_sealed[pucData[0] % 3];
    for (size_t i = 1; i + 1 < uiSize; i += 2) {
        size_t uiAt = pucData[i] % (tampered.size() + 1);
        if (uiAt == tampered.size()) {
            tampered.push_back(static_cast<char>(pucData[i + 1]));
        } else {
            tampered[uiAt] = static_cast<char>(pucData[i + 1]);
        }
    }
    tampered.resize(std::strlen(tampered.c_str()));
    if (!Quil_SecretIsProtected(tampered.c_str())) {
        return 0;
    }
    iRet = Quil_SecretUnprotect(tampered.c_str(), &pcOut);
    bool bIntact = false;
    for (int i = 0; i < 3; ++i) {
        if (tampered == g_sealed[i]) {
            bIntact = true;
            FUZZ_CHECK(iRet == 0 && std::strcmp(pcOut, kClear[i]) == 0, "an untouched value did not read back");
        }
    }
    FUZZ_CHECK(bIntact || iRet != 0, "a changed value read as \"%s\"", pcOut);
    std::free(pcOut);
    return 0;
}
