// The device configuration store: loading 200 device folders (secrets protected) beside a python3 json.loads loop
// over the same files, once with the Device, Camera and System items and once with every item row (the item
// fixtures of tests/fixtures/cfg-items written by the store beside them), one write step of 200 devices x 3 dirty items on tmpfs, and NQ_GetDevInfo among 500 devices.
// Run by hand: build/bench/bench_cfg (set CFG_BENCH_DIR to measure the write step on a disk folder).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cfg/cfg_store.h"

namespace {

const int kLoadDevices = 200;
const int kLookupDevices = 500;

std::string MakeWork(const char *pcBase) {
    std::string tmpl = std::string(pcBase) + "/cfg-bench-XXXXXX";
    char *pc = mkdtemp(&tmpl[0]);
    return pc != nullptr ? pc : "";
}

std::string Did(int i) { return "BenchDev" + std::to_string(i); }

const char *kDevice = R"({"Sign":"7","DevName":"Bench camera","SdkVersion":"50724864","DevType":"0",
    "DevVersion":"V3.6.0","SSID":"home","MulMedia":{"Port":"8000","Ipv4":"10.1.2.3","ReSource":"R1",
    "EncType":"49","EncKey":"k1234567890","EncLv":"l1234567890"},"SimSlots":[{"SimSlotId":"0","ICCID":"8986"}]})";
const char *kCamera = R"({"Sign":"3","CamCnt":"1","CamList":[{"CamId":"0","StreamCount":"2","Sensor":{
    "Lens":[{"LenID":"1","LensType":"1","MaxLenFocalLenth":"12"}]},"AudioList":[{"StreamID":"0","SampleRate":"8000"}],
    "Streamers":[{"StreamID":"0","Width":"1920","Height":"1080"},{"StreamID":"1","Width":"640","Height":"360"}]}]})";
const char *kSystem = R"({"Sign":"2","CompanyID":"C1","AppID":"A1","CTEI":"CT1","GroupId":"G1"})";

void Apply(stru_CFG_PEERDEV_NODE *n, uint32_t uiBit, const char *pcJson) {
    ST_KESTA_JSON *j = Kesta_Json_Parse(pcJson);
    Quil_MutexLock(n->hMutex);
    CfgItems_Apply(n, CfgItems_RowOfBit(uiBit), j);
    Quil_MutexUnLock(n->hMutex);
    Kesta_Json_Delete(j);
}

// A work folder holding iCount devices with their Device, Camera and System files; the store is left up and empty.
std::string Populate(const char *pcBase, int iCount) {
    std::string work = MakeWork(pcBase);
    Quil_SysInit(work.c_str());
    CfgStore_Init(work.c_str());
    for (int i = 0; i < iCount; ++i) {
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G1", Did(i).c_str());
        Apply(n, CFG_BIT_DEVICE, kDevice);
        Apply(n, CFG_BIT_CAMERA, kCamera);
        Apply(n, CFG_BIT_SYSTEM, kSystem);
        Cfg_SavePeerDeviceItemFile(n);
    }
    CfgStore_Destroy();
    CfgStore_Init(work.c_str());
    return work;
}

void Remove(const std::string &work) {
    CfgStore_Destroy();
    Quil_SysDestroy();
    std::string cmd = "rm -rf '" + work + "'";
    (void)system(cmd.c_str());
}

// Seconds python3 needs to json.loads every item file once (the file reads included).
double PythonLoadSeconds(const std::string &work) {
    std::string cmd = "python3 -c 'import json,glob,time\nfs=glob.glob(\"" + work +
                      "/config/*/*.db\")\nt=time.perf_counter()\nfor f in fs:\n  json.loads(open(f,\"rb\").read())\n"
                      "print(time.perf_counter()-t)'";
    FILE *p = popen(cmd.c_str(), "r");
    double d = -1.0;
    if (p != nullptr) {
        if (fscanf(p, "%lf", &d) != 1) d = -1.0;
        pclose(p);
    }
    return d;
}

// Loads the kLoadDevices folders once per iteration (a fresh store each time); the ratio of the mean load to python3's
// json.loads pass over the same files goes to the counters.
void TimeLoads(benchmark::State &state, const std::string &work) {
    double dOurs = 0.0;
    int64_t llRuns = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLoadDevices; ++i)
            benchmark::DoNotOptimize(Cfg_FindAndCreatPeerDevNode("G1", Did(i).c_str()));
        dOurs += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ++llRuns;
        state.PauseTiming();
        CfgStore_Destroy();
        CfgStore_Init(work.c_str());
        state.ResumeTiming();
    }
    double dPython = PythonLoadSeconds(work);
    state.counters["python_s"] = dPython;
    state.counters["ratio_to_python"] = dPython > 0 ? dOurs / static_cast<double>(llRuns) / dPython : 0;
}

void BM_Load200Devices(benchmark::State &state) {
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    std::string work = Populate("/tmp", kLoadDevices);
    TimeLoads(state, work);
    Remove(work);
    Quil_LogSetSink(nullptr, nullptr);
}
BENCHMARK(BM_Load200Devices)->Unit(benchmark::kMillisecond)->Iterations(5);

// Every item row with a fixture: (row, text) pairs read from the fixture folder.
std::vector<std::pair<const stru_CFG_ITEM_ROW *, std::string>> ItemFixtures() {
    std::vector<std::pair<const stru_CFG_ITEM_ROW *, std::string>> out;
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    for (uint32_t i = 0; i < uiCount; ++i) {
        const stru_CFG_ITEM_ROW &r = rows[i];
        if (r.uiBit == 0 || r.pcFile == nullptr || r.pfunRead == nullptr) continue;
        std::ifstream in(std::string(BENCH_FIXTURES) + "/" + r.pcFile);
        std::stringstream ss;
        ss << in.rdbuf();
        if (!ss.str().empty()) out.emplace_back(&r, ss.str());
    }
    return out;
}

void BM_Load200DevicesEveryItem(benchmark::State &state) {
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    std::string work = MakeWork("/tmp");
    Quil_SysInit(work.c_str());
    CfgStore_Init(work.c_str());
    const auto items = ItemFixtures();
    for (int i = 0; i < kLoadDevices; ++i) {
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G1", Did(i).c_str());
        Apply(n, CFG_BIT_DEVICE, kDevice);
        Apply(n, CFG_BIT_CAMERA, kCamera);
        Apply(n, CFG_BIT_SYSTEM, kSystem);
        for (const auto &it : items) Apply(n, it.first->uiBit, it.second.c_str());
        Cfg_SavePeerDeviceItemFile(n);
    }
    CfgStore_Destroy();
    CfgStore_Init(work.c_str());
    TimeLoads(state, work);
    state.counters["items"] = static_cast<double>(items.size() + 3);
    Remove(work);
    Quil_LogSetSink(nullptr, nullptr);
}
BENCHMARK(BM_Load200DevicesEveryItem)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WriteStep200x3(benchmark::State &state) {
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    const char *pcBase = getenv("CFG_BENCH_DIR") != nullptr ? getenv("CFG_BENCH_DIR") : "/dev/shm";
    std::string work = Populate(pcBase, kLoadDevices);
    std::vector<stru_CFG_PEERDEV_NODE *> nodes;
    for (int i = 0; i < kLoadDevices; ++i) nodes.push_back(Cfg_FindAndCreatPeerDevNode("G1", Did(i).c_str()));
    for (auto _ : state) {
        state.PauseTiming();
        for (stru_CFG_PEERDEV_NODE *n : nodes) {
            n->aucDirty[CFG_DIRTY_DEVICE] = n->aucDirty[CFG_DIRTY_CAMERA] = n->aucDirty[CFG_DIRTY_SYSTEM] = 1;
        }
        state.ResumeTiming();
        for (stru_CFG_PEERDEV_NODE *n : nodes) Cfg_SavePeerDeviceItemFile(n);
    }
    Remove(work);
    Quil_LogSetSink(nullptr, nullptr);
}
BENCHMARK(BM_WriteStep200x3)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GetDevInfo500(benchmark::State &state) {
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    std::string work = MakeWork("/dev/shm");
    Quil_SysInit(work.c_str());
    CfgStore_Init(work.c_str());
    for (int i = 0; i < kLookupDevices; ++i) Cfg_FindAndCreatPeerDevNode("G1", Did(i).c_str());
    std::string last = Did(kLookupDevices - 1);
    for (auto _ : state) benchmark::DoNotOptimize(NQ_GetDevInfo(last.c_str()));
    Remove(work);
    Quil_LogSetSink(nullptr, nullptr);
}
BENCHMARK(BM_GetDevInfo500)->Unit(benchmark::kNanosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
