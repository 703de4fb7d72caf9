// The HTTP client's answer handling: status line, headers, chunked and length bodies and early close, from the
// input cut in three pieces. The answer ends in one of the client's states, and the body handed on is never more
// than what came in.
#include <cstring>
#include <vector>

#include "fuzz_util.h"
#include "transport/tras_http.h"

namespace {

void CountBody(const uint8_t *pucData, uint32_t uiLen, void *pvUser) {
    // Touching every byte lets ASan see a piece that points past the input.
    volatile uint8_t ucSum = 0;
    for (uint32_t i = 0; i < uiLen; ++i) {
        ucSum = static_cast<uint8_t>(ucSum + pucData[i]);
    }
    *static_cast<size_t *>(pvUser) += uiLen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 1) {
        return 0;
    }
    int iClosed = pucData[0] & 1;
    ++pucData;
    --uiSize;
    size_t auiLens[3];
    fuzzutil::Split(pucData, uiSize, 2, auiLens);
    // Each piece in a heap block of its own size, as one read from the TLS session.
    std::vector<std::vector<char>> pieces;
    const char *apcPieces[3];
    uint32_t auiPieceLens[3];
    size_t uiAt = 0;
    for (int i = 0; i < 3; ++i) {
        pieces.emplace_back(pucData + uiAt, pucData + uiAt + auiLens[i]);
        uiAt += auiLens[i];
        apcPieces[i] = pieces.back().data();
        auiPieceLens[i] = static_cast<uint32_t>(auiLens[i]);
    }
    size_t uiBody = 0;
    int iState = TrasHttp_TestFeedAnswer(apcPieces, auiPieceLens, 3, iClosed, CountBody, &uiBody);
    FUZZ_CHECK(iState == 2 || iState == 3 || iState == TRAS_HTTP_ERR_PARSE || iState == TRAS_HTTP_ERR_STATUS ||
                   iState == TRAS_HTTP_ERR_RECV,
               "state %d", iState);
    FUZZ_CHECK(iState != 2 || !iClosed, "a closed stream left the answer open");
    FUZZ_CHECK(uiBody <= uiSize, "%zu body bytes from %zu input bytes", uiBody, uiSize);
    return 0;
}
