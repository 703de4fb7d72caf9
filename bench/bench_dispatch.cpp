// Platform answers through Tras_HandleNetBuf to their registered callbacks, with 1000 requests pending: each answered
// callback registers the next request, as a busy client does. The registry must never grow past the peak pending.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_rsp.h"

namespace {

constexpr uint32_t kPending = 1000;

uint32_t g_uiNextSeqId = 0;
uint64_t g_ullAnswered = 0;

int AnswerAndRegisterNext(uint32_t, ST_KESTA_JSON *pstruMsg) {
    Kesta_Json_Delete(pstruMsg);
    ++g_ullAnswered;
    Tras_AddRspCbNode(g_uiNextSeqId++, AnswerAndRegisterNext);
    return 0;
}

// One answer frame body as the link hands it over: the envelope, then the padding of the frame.
size_t AnswerBody(uint32_t uiSeqId, char *pcBuf, size_t uiSize) {
    int iLen =
        std::snprintf(pcBuf, uiSize,
                      "{\"METHOD\":\"4115\",\"SEQID\":\"%u\",\"CODE\":\"0\",\"BODY\":{\"UserID\":\"U0123456789\","
                      "\"NickName\":\"bench\",\"GroupList\":[{\"GID\":\"G1\",\"Role\":\"1\"},{\"GID\":\"G2\","
                      "\"Role\":\"2\"}],\"Sign\":\"17\"}}",
                      uiSeqId);
    size_t uiPad = (static_cast<size_t>(iLen) + 16) & ~static_cast<size_t>(15);
    std::memset(pcBuf + iLen, static_cast<int>(uiPad - iLen), uiPad - iLen);
    return uiPad;
}

void BM_AnswersWithThousandPending(benchmark::State &state) {
    Tras_Init();
    g_uiNextSeqId = 1;
    g_ullAnswered = 0;
    for (uint32_t i = 0; i < kPending; ++i) Tras_AddRspCbNode(g_uiNextSeqId++, AnswerAndRegisterNext);
    const uint32_t uiPeak = Tras_RspNodeCount();
    uint32_t uiAnswerSeq = 1;
    char acBody[512];
    for (auto _ : state) {
        size_t uiLen = AnswerBody(uiAnswerSeq++, acBody, sizeof(acBody));
        Tras_HandleNetBuf(0x41, 0x15, acBody, static_cast<uint32_t>(uiLen));
    }
    state.SetItemsProcessed(static_cast<int64_t>(g_ullAnswered));
    state.counters["pending"] = kPending;
    state.counters["registry_nodes"] = Tras_RspNodeCount();
    if (g_ullAnswered != static_cast<uint64_t>(state.iterations())) state.SkipWithError("an answer was lost");
    if (Tras_RspNodeCount() > uiPeak) state.SkipWithError("the registry grew past the peak pending");
    Tras_Destroy();
}
BENCHMARK(BM_AnswersWithThousandPending);

}  // namespace

BENCHMARK_MAIN();
