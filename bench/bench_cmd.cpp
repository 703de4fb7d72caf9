// The command client: building, printing and log-masking requests beside jq reprinting the same messages, the answer
// path from the hook to the callback with 2000 requests pending, and a sweep over them.
#include <sys/resource.h>
#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "seam_fakes.h"
#include "transport/tras_base.h"

namespace {

constexpr int kRequests = 10000;
constexpr uint32_t kPending = 2000;

void Setup() {
    nqfake::InstallSeams();
    nqfake::GetState().userToken = "T0123456789abcdef";
    nqfake::GetState().peers["DEV1"] = 9;
    Quil_SysSetDMode(1);  // errors only: the request lines are formatted and masked but not written
    Cmd_Init();
}

void Teardown() {
    Cmd_Destroy();
    nqfake::RemoveSeams();
    Quil_SysSetDMode(0);
}

double ChildCpuSeconds() {
    struct rusage ru = {};
    getrusage(RUSAGE_CHILDREN, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// One request of each of five builder families, in turn; the fake peer records what was sent.
int BuildOne(int i) {
    switch (i % 5) {
        case 0:
            return NQ_SetPeerCamStatus(static_cast<uint32_t>(i), "DEV1", 0, 1);
        case 1:
            return Cmd_GetPeerEventList(static_cast<uint32_t>(i), "DEV1", 0, "2024-01-02", 20);
        case 2:
            return NQ_SetPeerWifi(static_cast<uint32_t>(i), "DEV1", "ssid", "password");
        case 3:
            return NQ_SetPeerInIotProp(static_cast<uint32_t>(i), "DEV1", 1000, 1, R"({"Motion":{"Status":"1"}})");
        default:
            return NQ_StartPeerPtz(static_cast<uint32_t>(i), "DEV1", 1, 2, 3);
    }
}

void BM_BuildPrintMask10k(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        for (int i = 0; i < kRequests; ++i) {
            BuildOne(i);
            if (i % 100 == 99) {  // answered requests give their nodes back: the list stays as long as in use
                state.PauseTiming();
                Quil_TestClockAdvance(301 * 1000);
                Cmd_SweepReqNodes();
                state.ResumeTiming();
            }
        }
        state.PauseTiming();
        std::vector<std::string> sent = nqfake::Calls().Take();
        state.ResumeTiming();
        (void)sent;
        Quil_TestClockAdvance(301 * 1000);  // the requests expire, their nodes serve the next round
        Cmd_SweepReqNodes();
        state.ResumeTiming();
    }
    Quil_TestClockReset();
    Teardown();
}
BENCHMARK(BM_BuildPrintMask10k)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The anchor: jq reprinting 10,000 such messages from a file (its CPU time, measured over the child).
void BM_JqReprint10k(benchmark::State &state) {
    Setup();
    for (int i = 0; i < kRequests; ++i) {
        BuildOne(i);
    }
    std::string path = "/tmp/bench_cmd_messages.json";
    FILE *f = fopen(path.c_str(), "w");
    for (const std::string &c : nqfake::Calls().Take()) {
        size_t at = c.find(",{");
        if (at != std::string::npos) {
            fprintf(f, "%s\n", c.substr(at + 1, c.size() - at - 2).c_str());
        }
    }
    fclose(f);
    Teardown();
    for (auto _ : state) {
        const double dBefore = ChildCpuSeconds();
        if (system(("jq -c . " + path + " > /dev/null").c_str()) != 0) {
            state.SkipWithError("jq failed");
            break;
        }
        state.SetIterationTime(ChildCpuSeconds() - dBefore);
    }
    remove(path.c_str());
}
BENCHMARK(BM_JqReprint10k)->Unit(benchmark::kMillisecond)->UseManualTime();

uint64_t g_ullAnswered = 0;

void BM_AnswerPathWith2000Pending(benchmark::State &state) {
    Setup();
    Account_SetDeviceCommonRspCb([](uint32_t, int) { ++g_ullAnswered; });
    for (uint32_t i = 1; i <= kPending; ++i) {
        Cmd_AllocReqNode(i, "DEV1");
    }
    g_ullAnswered = 0;
    uint32_t uiNext = kPending + 1;
    uint32_t uiAnswer = kPending;  // the node at the tail: the walk passes every other one
    for (auto _ : state) {
        // The last pending node answers, so the walk passes all the others; a new request takes its place.
        Cmd_PushRecvNetMsg("link_server", 0x34, 0x13, uiAnswer, Kesta_Json_Parse(R"({"METHOD":"3413","CODE":"0"})"));
        Cmd_ProcRecvNetMsg();
        Cmd_AllocReqNode(uiNext, "DEV1");
        uiAnswer = uiNext++;
    }
    state.SetItemsProcessed(static_cast<int64_t>(g_ullAnswered));
    if (g_ullAnswered != static_cast<uint64_t>(state.iterations())) {
        state.SkipWithError("an answer was lost");
    }
    Account_SetDeviceCommonRspCb(nullptr);
    Teardown();
}
BENCHMARK(BM_AnswerPathWith2000Pending)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_SweepOver2000Pending(benchmark::State &state) {
    Setup();
    for (uint32_t i = 1; i <= kPending; ++i) {
        Cmd_AllocReqNode(i, "DEV1");
    }
    for (auto _ : state) {
        Cmd_SweepReqNodes();
    }
    Teardown();
}
BENCHMARK(BM_SweepOver2000Pending)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
