// What the fuzz targets share: a silent log, a check that aborts with a message, and the splitting of an input at
// points taken from its first bytes.
#ifndef FUZZ_UTIL_H
#define FUZZ_UTIL_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "quil.h"

namespace fuzzutil {

// Log lines cost more than the parsers under test: no level is selected and nothing reaches stderr. Every target
// including this header is quiet before libFuzzer first calls it.
inline void Quiet() {
    Quil_SysSetDMode(8);
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
}
inline const bool g_bQuiet = (Quiet(), true);

// A broken property is a finding like a crash: libFuzzer keeps the input that aborted.
#define FUZZ_CHECK(cond, ...)                                                             \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                            \
            std::fprintf(stderr, "\n");                                                   \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// Takes uiCount split points (one byte each, as a share of the rest) off the front of the input; the rest is cut
// into uiCount + 1 pieces of the lengths written to puiLens.
inline void Split(const uint8_t *&pucData, size_t &uiSize, unsigned uiCount, size_t *puiLens) {
    uint8_t aucShare[8] = {};
    for (unsigned i = 0; i < uiCount && i < 8; ++i) {
        aucShare[i] = uiSize > 0 ? *pucData : 0;
        if (uiSize > 0) {
            ++pucData;
            --uiSize;
        }
    }
    size_t uiPrev = 0;
    size_t auiCut[8] = {};
    for (unsigned i = 0; i < uiCount; ++i) {
        size_t uiCut = uiSize * aucShare[i] / 255;
        auiCut[i] = uiCut < uiPrev ? uiPrev : uiCut;
        uiPrev = auiCut[i];
    }
    uiPrev = 0;
    for (unsigned i = 0; i < uiCount; ++i) {
        puiLens[i] = auiCut[i] - uiPrev;
        uiPrev = auiCut[i];
    }
    puiLens[uiCount] = uiSize - uiPrev;
}

}  // namespace fuzzutil

#endif  // FUZZ_UTIL_H
