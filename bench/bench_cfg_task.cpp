// The configuration task: a burst of 5000 queued notices handled by one loop iteration (aim: within 200 ms), and a
// group-information answer of 1000 devices applied to the group store (aim: within 50 ms, and within five times
// `jq -c .` of the same text, printed once at start). The link's send is a recording stand-in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "cfg/cfg_task.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

// Declared by hand, so the signature has to match the definition. It has C++ linkage, unlike the
// two functions below, whose names would not link without extern "C".
int CfgStore_Init(const char *pcWorkPath);
extern "C" {
const struct stru_NQ_MODULE *Account_PartDescriptor(void);
void Acc_AdoptOwner(const char *pcUid, const char *pcToken);
}

namespace {

// Built once by Env and parsed again for every iteration of the group benchmark.
std::string g_answer;

struct Env {
    Env() {
        char acTemplate[] = "/tmp/nimbal-bench-XXXXXX";
        // Work and cache folders end up side by side in the temporary folder, as w and w_cache.
        std::string work = std::string(mkdtemp(acTemplate)) + "/w";
        Quil_SysInit(work.c_str());
        nqfake::InstallSeams();
        nqfake::GetState().bLinkAuthorised = true;
        Tras_RspInit();
        CfgStore_Init(work.c_str());
        Account_PartDescriptor()->pfunInit(work.c_str(), (work + "_cache").c_str());
        CfgTask_InitForTest();
        Quil_SysSetDMode(1);
        Acc_AdoptOwner("BENCH", "T");
        g_answer = "{\"METHOD\":\"371B\",\"CODE\":\"0\",\"BODY\":{\"Devices\":[";
        for (int i = 0; i < 1000; ++i) {
            // Every entry but the first brings its own leading comma, giving DEV0 to DEV999 with
            // none trailing.
            g_answer += std::string(i == 0 ? "" : ",") + "{\"DID\":\"DEV" + std::to_string(i) +
                        "\",\"DToken\":\"tok\",\"Presence\":\"1\",\"OVFlag\":\"0\",\"JoinTime\":\"2024-01-01\"}";
        }
        g_answer += "],\"GIDInfo\":{\"Name\":\"bench\"}}}";
        std::string path = work + "/answer.json";
        FILE *f = fopen(path.c_str(), "w");
        fputs(g_answer.c_str(), f);
        // Closing flushes the text to disk before jq reads it.
        fclose(f);
        auto t0 = std::chrono::steady_clock::now();
        // Without a working jq the line is just not printed and the benchmarks still run. The time
        // includes starting the shell and jq.
        if (system(("jq -c . '" + path + "' > /dev/null").c_str()) == 0) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            std::fprintf(stderr, "jq -c . of the 1000-device answer: %.1f ms\n", ms);
        }
    }
};
// The static local is constructed on the first call only, so repeated entries into the benchmarks
// share one environment.
Env &Setup() {
    static Env s_env;
    return s_env;
}

void BM_BurstOf5000Notices(benchmark::State &state) {
    Setup();
    // Kept outside the loop because each iteration gets its address and continues from the value
    // the last one left.
    int64_t llTime = Quil_Time();
    for (auto _ : state) {
        state.PauseTiming();
        // Fills the queue up to its capacity, with numbers starting at 1, while timing is paused.
        for (uint32_t i = 0; i < CFG_TASK_QUEUE_CAP; ++i) {
            Cfg_PushRecvNetMsg("link_server", 0x37, 0x3C, i + 1,
                               Kesta_Json_Parse("{\"BODY\":{\"GID\":\"g1\",\"Item\":\"2\"}}"));
        }
        // Drops the recorded sends so that the record does not grow from one burst to the next.
        nqfake::GetState().linkBodies.clear();
        state.ResumeTiming();
        CfgTask_RunIteration(1, &llTime);
    }
}
BENCHMARK(BM_BurstOf5000Notices)->Unit(benchmark::kMillisecond);

void BM_GroupAnswerOf1000Devices(benchmark::State &state) {
    Setup();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh tree each time, since it is handed to the call below and not deleted here.
        // Parsing is untimed, while the jq figure includes it.
        ST_KESTA_JSON *j = Kesta_Json_Parse(g_answer.c_str());
        state.ResumeTiming();
        CfgTaskAcc_TestAnswer(1, j);
    }
}
BENCHMARK(BM_GroupAnswerOf1000Devices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
