// The link lookup's answer reader: an answer of any bytes, in up to three pieces (the last one repeated, so bodies
// over 16 KiB come cheap), finished or failed, perhaps after a cancelled lookup. The lookup ends in one of its
// states, never keeps its buffer, and an answer above 16 KiB always fails it.
#include <cstring>

#include "fuzz_util.h"
#include "transport/tras_base.h"
#include "transport/tras_link.h"

namespace {

stru_TRAS_LINK *g_pstruLink = nullptr;

void *User(uint32_t uiSeq) { return reinterpret_cast<void *>(static_cast<uintptr_t>(uiSeq)); }

void Start(uint32_t uiSeq) {
    g_pstruLink->uiLookupSeqId = uiSeq;
    g_pstruLink->ucLookupState = TRAS_LOOKUP_SENT;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (Tras_Init() != 0 || (g_pstruLink = TrasLink_GetLink()) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 2) {
        return 0;
    }
    stru_TRAS_LINK *l = g_pstruLink;
    uint8_t ucMode = pucData[0];
    unsigned uiRepeat = 1 + (pucData[1] & 0x0F);
    pucData += 2;
    uiSize -= 2;
    size_t auiLens[3];
    fuzzutil::Split(pucData, uiSize, 2, auiLens);
    const char *pcData = reinterpret_cast<const char *>(pucData);

    uint32_t uiSeq = 7;
    Start(uiSeq);
    TrasLink_LookupData(pcData, static_cast<uint32_t>(auiLens[0]), User(uiSeq));
    size_t uiFed = auiLens[0];
    if (ucMode & 1) {
        // The lookup times out and a new one starts: nothing of the old answer may remain.
        TrasLink_CancelLookupReq();
        TrasLink_LookupData(pcData, static_cast<uint32_t>(auiLens[0]), User(uiSeq));  // late, ignored
        uiSeq = 8;
        Start(uiSeq);
        uiFed = 0;
    }
    TrasLink_LookupData(pcData + auiLens[0], static_cast<uint32_t>(auiLens[1]), User(uiSeq));
    uiFed += auiLens[1];
    for (unsigned i = 0; i < uiRepeat; ++i) {
        TrasLink_LookupData(pcData + auiLens[0] + auiLens[1], static_cast<uint32_t>(auiLens[2]), User(uiSeq));
        uiFed += auiLens[2];
    }
    // The buffer holds this lookup's bytes and nothing of a cancelled one, or nothing once it grew too long.
    if (uiFed > 0 && uiFed < TRAS_LINK_LOOKUP_BUF_MAX) {
        FUZZ_CHECK(l->usLookupLen == uiFed, "%u bytes gathered from an answer of %zu", l->usLookupLen, uiFed);
    } else if (uiFed > 0) {
        FUZZ_CHECK(l->pcLookupBuf == nullptr, "an answer of %zu bytes is still kept", uiFed);
    }
    if (ucMode & 2) {
        TrasLink_LookupFail(User(uiSeq), 10);
        FUZZ_CHECK(l->ucLookupState == TRAS_LOOKUP_FAILED, "a failed lookup is in state %u",
                   static_cast<unsigned>(l->ucLookupState));
    } else {
        TrasLink_LookupDone(User(uiSeq));
        uint8_t ucState = l->ucLookupState;
        FUZZ_CHECK(ucState == TRAS_LOOKUP_SENT || ucState == TRAS_LOOKUP_ANSWERED || ucState == TRAS_LOOKUP_FAILED,
                   "state %u", static_cast<unsigned>(ucState));
        FUZZ_CHECK(uiFed < TRAS_LINK_LOOKUP_BUF_MAX || ucState == TRAS_LOOKUP_FAILED,
                   "an answer of %zu bytes did not fail the lookup", uiFed);
    }
    FUZZ_CHECK(l->pcLookupBuf == nullptr && l->usLookupLen == 0, "the answer buffer outlives the lookup");
    TrasLink_ApplyLookupEnc(l);
    TrasLink_CancelLookupReq();
    l->ucLookupState = TRAS_LOOKUP_NONE;
    l->ucLookupOverflow = 0;
    return 0;
}
