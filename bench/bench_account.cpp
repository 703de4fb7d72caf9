// Account requests through the pool, the body builder and the answer registry, with 1000 others pending (the link's
// send is a recording stand-in, so only the account side is timed; aim: 50,000 round trips a second or more, the pool
// never larger than the peak pending). And groupcfg.db of 50 groups of 200 devices: parsed (secrets in the clear, as
// an older file holds them) and built with the secrets protected, beside `jq -c .` of the same file, which the parse
// should not exceed and the build not exceed twice.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "account/acc_store.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"

namespace {

struct Env {
    std::string work;
    Env() {
        char acTemplate[] = "/tmp/nimbal-bench-XXXXXX";
        work = mkdtemp(acTemplate);
        Quil_SysInit((work + "/w").c_str());
        nqfake::InstallSeams();
        Tras_RspInit();
        Account_PartDescriptor()->pfunInit((work + "/w").c_str(), (work + "/c").c_str());
        // Information lines go to stderr and would time the terminal; errors still show.
        Quil_SysSetDMode(1);
        Cfg_SetOwnerTokenInf("BENCH", "T");
        Cfg_LoadUserGroupCfg("BENCH");
    }
};
Env &Setup() {
    static Env s_env;
    return s_env;
}

void BM_RequestRoundTrip(benchmark::State &state) {
    Setup();
    static const bool s_bPending = [] {
        for (uint32_t i = 0; i < 1000; ++i) {
            NQ_AllocUsrReqNode(1000000 + i);
            Tras_AddRspCbNode(1000000 + i, NQ_UserProcCommonRsp);
        }
        return true;
    }();
    (void)s_bPending;
    uint32_t uiId = 1;
    for (auto _ : state) {
        stru_NQ_USR_REQ_NODE *p = NQ_AllocUsrReqNode(uiId);
        ST_KESTA_JSON *m = Acc_ReqEnvelope(0x41, 0x26, uiId);
        Acc_JsonAddText(Acc_ReqBody(m), "Account", "bench@example.com");
        Acc_ReqSend(uiId, m, 0x41, 0x26, 1, NQ_UserProcCommonRsp, p);
        PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiId);
        pfun(uiId, Kesta_Json_ParseWithLength("{\"CODE\":0}", 10));
        ++uiId;
        if ((uiId & 0xFFF) == 0) {
            state.PauseTiming();
            nqfake::GetState().linkBodies.clear();
            nqfake::Calls().Clear();
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["pool_nodes"] = NQ_ReqPoolSize();
}
BENCHMARK(BM_RequestRoundTrip);

std::string BigGroupFile() {
    std::string s = "{\"grplist\":[";
    for (int g = 0; g < 50; ++g) {
        s += (g ? "," : "") + std::string("{\"grpid\":\"G") + std::to_string(g) + "\",\"gtoken\":\"gt\",\"devnum\":\"200\",\"devlist\":[";
        for (int d = 0; d < 200; ++d) {
            s += (d ? "," : "") + std::string("{\"devsecret\":\"secret") + std::to_string(d) + "\",\"memberid\":\"D" +
                 std::to_string(g * 200 + d) + "\",\"CTEI\":\"\",\"onlinestatus\":\"1\"}";
        }
        s += "]}";
    }
    return s + "],\"syncflag\":\"1\",\"synctime\":\"1\"}";
}

double JqSeconds(const std::string &path) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cmd = "jq -c . '" + path + "' > /dev/null";
    if (system(cmd.c_str()) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ParseGroupFile(benchmark::State &state) {
    Env &e = Setup();
    std::string text = BigGroupFile();
    std::string path = e.work + "/groupcfg.db";
    FILE *f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    for (auto _ : state) {
        Cfg_ParseGroupInfItem(text.c_str(), static_cast<uint32_t>(text.size()));
        state.PauseTiming();
        Cfg_CleanGroupList();
        state.ResumeTiming();
    }
    state.counters["jq_s"] = JqSeconds(path);
}
BENCHMARK(BM_ParseGroupFile)->Unit(benchmark::kMillisecond);

void BM_BuildGroupFileProtected(benchmark::State &state) {
    Setup();
    std::string text = BigGroupFile();
    Cfg_ParseGroupInfItem(text.c_str(), static_cast<uint32_t>(text.size()));
    for (auto _ : state) {
        char *pc = Cfg_BuildGroupCfgJson(1);
        benchmark::DoNotOptimize(pc);
        Kesta_Json_DePrint(pc);
    }
    Cfg_CleanGroupList();
}
BENCHMARK(BM_BuildGroupFileProtected)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
