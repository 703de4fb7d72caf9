// The account services: a licence-code sync answer of 50 groups x 200 devices applied to the group store, parse
// included (aim: at most twice `jq -c .` of the same text, printed once at start), and AI answers through the AI
// pool and the answer registry, picture pages of 20 and label lists alternating (aim: 20,000 or more a second; the
// pool never grows past the number pending). The first sync answer, which also makes every device's configuration
// node, is timed apart; the benchmark then applies the answer to a store that knows the devices. The link's send is
// a recording stand-in.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "accsvc/accsvc.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_rsp.h"

int CfgStore_Init(const char *pcWorkPath);

namespace {

std::string g_sync;
std::string g_page;
std::string g_labels;
stru_QUIL_LIST g_list;
stru_NQ_THIRD_DEVICE_NODE g_code;

double JqMs(const std::string &path) {
    auto t0 = std::chrono::steady_clock::now();
    if (system(("jq -c . '" + path + "' > /dev/null").c_str()) != 0) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Env {
    Env() {
        char acTemplate[] = "/tmp/nimbal-bench-XXXXXX";
        std::string work = std::string(mkdtemp(acTemplate)) + "/w";
        Quil_SysInit(work.c_str());
        nqfake::InstallSeams();
        nqfake::GetState().bLinkAuthorised = true;
        Tras_RspInit();
        CfgStore_Init(work.c_str());
        Account_PartDescriptor()->pfunInit(work.c_str(), (work + "_cache").c_str());
        Quil_SysSetDMode(1);
        Acc_AdoptOwner("BENCH", "T");
        g_sync = R"({"METHOD":"3731","CODE":"0","BODY":{"DToken":"tok","Groups":[)";
        for (int g = 0; g < 50; ++g) {
            g_sync += std::string(g == 0 ? "" : ",") + R"({"GID":"G)" + std::to_string(g) +
                      R"(","Info":{"GToken":"gt","Name":"group","Desc":"d"},"Devices":[)";
            for (int d = 0; d < 200; ++d) {
                g_sync += std::string(d == 0 ? "" : ",") + R"({"DID":"D)" + std::to_string(g * 200 + d) +
                          R"(","CTEI":"CT)" + std::to_string(d) + R"(","JoinTime":"2024-01-01","Presence":"1"})";
            }
            g_sync += "]}";
        }
        g_sync += "]}}";
        std::string path = work + "/sync.json";
        FILE *f = fopen(path.c_str(), "w");
        fputs(g_sync.c_str(), f);
        fclose(f);
        std::fprintf(stderr, "jq -c . of the 50 x 200 sync answer: %.1f ms\n", JqMs(path));
        g_page = R"({"CODE":0,"BODY":{"FaceInfos":[)";
        for (int i = 0; i < 20; ++i) {
            g_page += std::string(i == 0 ? "" : ",") + R"({"DispositionID":"P)" + std::to_string(i) +
                      R"(","AIFileID":"F","CreatTime":"2024-01-01"})";
        }
        g_page += "]}}";
        g_labels = R"({"CODE":0,"BODY":{"AILabels":[{"AILabelID":"L1","Capacity":3,"Desc":"d","ChildLabels":["C"]}]}})";
        g_code.uiUsed = 1;
        snprintf(g_code.acCTEI, sizeof(g_code.acCTEI), "NEWCODE");
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&g_code.struNode), &g_code);
        Quil_List_NodeAddTail(&g_list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&g_code.struNode));
        // The first answer also makes the 10,000 device nodes of the configuration store: timed apart, once.
        NQ_SyncThirdDeviceList(1, &g_list);
        auto t0 = std::chrono::steady_clock::now();
        PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(1);
        if (pfun != nullptr) {
            pfun(1, Kesta_Json_ParseWithLength(g_sync.c_str(), g_sync.size()));
        }
        std::fprintf(stderr, "first sync answer (new device nodes): %.1f ms\n",
                     std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
};
Env &Setup() {
    static Env s_env;
    return s_env;
}

void Deliver(uint32_t uiId, const std::string &text) {
    PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiId);
    if (pfun != nullptr) {
        pfun(uiId, Kesta_Json_ParseWithLength(text.c_str(), text.size()));
    }
}

void BM_SyncAnswer50x200(benchmark::State &state) {
    Setup();
    uint32_t id = 2;
    for (auto _ : state) {
        state.PauseTiming();
        g_code.uiUsed = 1;
        NQ_SyncThirdDeviceList(id, &g_list);
        nqfake::GetState().linkBodies.clear();
        nqfake::Calls().Clear();
        state.ResumeTiming();
        Deliver(id, g_sync);
        ++id;
    }
}
BENCHMARK(BM_SyncAnswer50x200)->Unit(benchmark::kMillisecond);

void BM_AiAnswers(benchmark::State &state) {
    Setup();
    uint32_t id = 1000000;
    uint32_t uiPeak = 0;
    for (auto _ : state) {
        // Ten requests pending at once; each picture request takes a full page and then its last, empty page.
        for (int i = 0; i < 10; ++i) {
            if (i % 2 == 0) {
                NQ_GetPicListByLabelId(id + i, "D1", "AG", "L1");
            } else {
                NQ_AI_GetFaceLabelList(id + i, "D1", 0, 20, "AG");
            }
        }
        uiPeak = std::max(uiPeak, NQ_AIReqPoolUsed());
        for (int i = 0; i < 10; ++i) {
            if (i % 2 == 0) {
                Deliver(id + i, g_page);
                Deliver(id + i, R"({"CODE":0,"BODY":{"FaceInfos":[]}})");
            } else {
                Deliver(id + i, g_labels);
            }
        }
        nqfake::GetState().linkBodies.clear();
        id += 10;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 15);
    state.counters["pool"] = NQ_AIReqPoolSize();
    state.counters["peak_pending"] = uiPeak;
}
BENCHMARK(BM_AiAnswers);

}  // namespace

BENCHMARK_MAIN();
