// The platform dispatcher: any class, command and body is routed under the real routing table to recording hooks
// and registered answers, and every parsed message is freed exactly once (ASan for twice, LSan for never).
#include <cstring>

#include "fuzz_util.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_rsp.h"

namespace {

// SEQIDs with an answer callback waiting in every run; the rest of the SEQIDs find none.
constexpr uint32_t kWaiting[] = {1, 2, 7};

int TakeMessage(const char *pcSrc, uint8_t, uint8_t, uint32_t, ST_KESTA_JSON *pstruMsg) {
    FUZZ_CHECK(pcSrc != nullptr && pcSrc[0] != '\0', "a hook got no sender");
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

int TakeAnswer(uint32_t, ST_KESTA_JSON *pstruMsg) {
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (Tras_Init() != 0) {
        std::abort();
    }
    stru_TRAS_BASE *b = TrasBase_GetBase();
    b->pfunCmdHook = TakeMessage;
    b->pfunCfgHook = TakeMessage;
    b->pfunEventDataHook = TakeMessage;
    b->pfunEventChangeHook = TakeMessage;
    b->pfunEventDayHook = TakeMessage;
    b->pfunCloudSliceHook = TakeMessage;
    b->pfunMediaServerHook = TakeMessage;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pucData, size_t uiSize) {
    if (uiSize < 2) {
        return 0;
    }
    for (uint32_t uiSeq : kWaiting) {
        Tras_AddRspCbNode(uiSeq, TakeAnswer);
    }
    // A heap copy of exactly the body: the parse must not read a byte behind it.
    char *pcBody = static_cast<char *>(std::malloc(uiSize - 2 + 1));
    std::memcpy(pcBody, pucData + 2, uiSize - 2);
    Tras_HandleNetBuf(pucData[0], pucData[1], pcBody, static_cast<uint32_t>(uiSize - 2));
    std::free(pcBody);
    for (uint32_t uiSeq : kWaiting) {
        Tras_TakeRspCbNode(uiSeq);
    }
    return 0;
}
