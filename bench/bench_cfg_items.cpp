// The configuration item families: 10,000 copies of each item fixture parsed, read into a node and written back
// (parse, read, build, print) beside `jq -c . stream.json > /dev/null` over the same 10,000 texts; and store
// updates of type 1100 on one core. Run by hand: build/bench/bench_cfg_items.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "cfg/cfg_item.h"

namespace {

// Copies per timed iteration in both the round trip and the jq stream, so their times compare
// directly: a reported 25 ms means 2.5 microseconds per text.
const int kCopies = 10000;

struct Fixture {
    const char *pcFile;
    uint32_t uiBit;
};
// The index into this table is the benchmark argument, so argument 4 means scenepolicy.db in both
// the round trip and the jq run. The bit must belong to the row that reads the named file's
// layout.
const Fixture kItems[] = {
    {"iniotcfg.db", CFG_BIT_INAIIOT},     {"iothubcfg.db", CFG_BIT_AIIOTHUB},  {"timepolicy.db", CFG_BIT_TIMEPOLICY},
    {"alarmpolicy.db", CFG_BIT_IOTPOLICY}, {"scenepolicy.db", CFG_BIT_SCENEPOLICY}, {"scenemode.db", CFG_BIT_SCENEMODE},
    {"ptzcfg.db", CFG_BIT_PRESET},        {"ServerSetcfg.db", CFG_BIT_SERVERSET}, {"aicfg.db", CFG_BIT_AI},
    {"energymode.db", CFG_BIT_ENERGYMODE}, {"fence.db", CFG_BIT_FENCE},        {"gb.db", CFG_BIT_GBINFO},
    {"algorithm.db", CFG_BIT_ALGORITHM},  {"devappsetting.db", CFG_BIT_APPSETTING},
    {"devchargelist.db", CFG_BIT_CHARGELIST}, {"channel.db", CFG_BIT_CHANNEL}};

std::string g_work;
// Doubles as the "already set up" mark for Setup. All round trips and the update benchmark work on
// this one node, so each starts from what earlier ones left in it.
stru_CFG_PEERDEV_NODE *g_node = nullptr;

// Safe to call at the start of every benchmark function, which the library may enter more than
// once: later calls return at once. The node is created last, after the system layer and the store
// are up.
void Setup() {
    if (g_node != nullptr) return;
    std::string tmpl = "/tmp/cfg-items-bench-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so it needs the string's own writable buffer.
    g_work = mkdtemp(&tmpl[0]);
    Quil_SysInit(g_work.c_str());
    CfgStore_Init(g_work.c_str());
    g_node = Cfg_FindAndCreatPeerDevNode("G1", "BenchItems1");
}

// Trailing newlines are cut so that the jq stream can put exactly one after each text. A file that
// can't be opened gives an empty string.
std::string LoadFixture(const char *pcFile) {
    std::ifstream in(std::string(BENCH_FIXTURES) + "/" + pcFile);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

void BM_ItemRoundTrip(benchmark::State &state) {
    Setup();
    const Fixture &f = kItems[state.range(0)];
    const std::string text = LoadFixture(f.pcFile);
    const stru_CFG_ITEM_ROW *row = CfgItems_RowOfBit(f.uiBit);
    for (auto _ : state) {
        for (int i = 0; i < kCopies; ++i) {
            ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(text.data(), text.size());
            // Read and write share one hold of the mutex, so the text is built from the values
            // just read. Parsing and freeing stay outside it.
            Quil_MutexLock(g_node->hMutex);
            row->pfunRead(g_node, j);
            char *pc = row->pfunWrite(g_node);
            Quil_MutexUnLock(g_node->hMutex);
            benchmark::DoNotOptimize(pc);
            Kesta_Json_DePrint(pc);
            Kesta_Json_Delete(j);
        }
    }
    state.SetLabel(f.pcFile);
}

// The same 10,000 texts through jq, as the yardstick (process start included, as a shell user would see it).
void BM_JqStream(benchmark::State &state) {
    Setup();
    const Fixture &f = kItems[state.range(0)];
    std::string path = g_work + "/stream.json";
    {
        // The inner scope closes the stream, which flushes it, before jq opens the file. Each item
        // overwrites the previous one's stream.
        std::ofstream out(path);
        const std::string text = LoadFixture(f.pcFile);
        for (int i = 0; i < kCopies; ++i) out << text << '\n';
    }
    std::string cmd = "jq -c . '" + path + "' > /dev/null";
    for (auto _ : state) {
        if (system(cmd.c_str()) != 0) state.SkipWithError("jq failed");
    }
    state.SetLabel(f.pcFile);
}

void BM_Update1100(benchmark::State &state) {
    Setup();
    ST_KESTA_JSON *j = Kesta_Json_Parse(
        R"({"IoTS":[{"AIIoTType":"1100","AIIoTID":"0","Buss":{"VideoProperties":{"Len":"15"},"Other":"x"}}]})");
    // Puts an entry of type 1100 with id 0 in the node before timing, which the updates then
    // address by the same type and id.
    Quil_MutexLock(g_node->hMutex);
    CfgItems_Apply(g_node, CfgItems_RowOfBit(CFG_BIT_INAIIOT), j);
    Quil_MutexUnLock(g_node->hMutex);
    Kesta_Json_Delete(j);
    for (auto _ : state) {
        // Called with the mutex released, and finds the device by its name, not through g_node.
        Cfg_SetInIotBuss("BenchItems1", 1100, 0, R"({"PhotoProperties":{"Size":"2"}})");
    }
    state.SetItemsProcessed(state.iterations());
}

const int kItemCount = static_cast<int>(sizeof(kItems) / sizeof(kItems[0]));
// DenseRange includes its upper end, hence the minus one: 16 entries give arguments 0 to 15.
BENCHMARK(BM_ItemRoundTrip)->DenseRange(0, kItemCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_JqStream)->DenseRange(0, kItemCount - 1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Update1100);

}  // namespace

BENCHMARK_MAIN();
