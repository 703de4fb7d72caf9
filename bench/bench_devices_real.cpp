// The device list over the real SDK's stores: the same 50 groups of 200 devices as bench_devices (20-character ids in
// random order, every tenth device also in a second group, all with info records), put in the account's group list
// and the device configuration store the way the group download does, beside copying and stably sorting the same
// 10,000 records.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "WDeviceManager.h"
#include "bench_device_list.h"
#include "account/acc_store.h"
#include "cfg/cfg_store.h"

namespace {

void SetName(stru_CFG_PEERDEV_NODE *n, const std::string &name) {
    const std::string json = "{\"Sign\":\"1\",\"DevName\":\"" + name + "\"}";
    ST_KESTA_JSON *j = Kesta_Json_Parse(json.c_str());
    Quil_MutexLock(n->hMutex);
    CfgItems_Apply(n, CfgItems_RowOfBit(CFG_BIT_DEVICE), j);
    Quil_MutexUnLock(n->hMutex);
    Kesta_Json_Delete(j);
}

// The stores are filled once for the run, in a work folder of their own that is removed at exit.
void FillStores() {
    static bool filled = false;
    if (filled) return;
    filled = true;
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    static std::string work = [] {
        std::string tmpl = "/tmp/devices-bench-XXXXXX";
        return std::string(mkdtemp(&tmpl[0]));
    }();
    Quil_SysInit(work.c_str());
    CfgStore_Init(work.c_str());
    std::atexit([] {
        CfgStore_Destroy();
        Quil_SysDestroy();
        const std::string cmd = "rm -rf '" + work + "'";
        (void)std::system(cmd.c_str());
    });
    const std::vector<std::vector<std::string>> groups = benchdev::Groups();
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string gid = "g" + std::to_string(g);
        Cfg_FindAndCreatGroupNode(gid.c_str(), "token", 0);
        for (const std::string &id : groups[g]) {
            int isNew = 0;
            Cfg_AddDeviceToGroup(gid.c_str(), id.c_str(), "C", nullptr, &isNew);
            SetName(Cfg_FindAndCreatPeerDevNode(gid.c_str(), id.c_str()), "cam");
        }
    }
}

void BM_DeviceListAllRealStore(benchmark::State &state) {
    FillStores();
    WDeviceManager dm;
    size_t count = 0;
    for (auto _ : state) {
        auto list = dm.getDeviceListAll();
        count = list.size();
        benchmark::DoNotOptimize(list);
    }
    state.counters["devices"] = static_cast<double>(count);
}
BENCHMARK(BM_DeviceListAllRealStore)->Unit(benchmark::kMillisecond);

void BM_CopyAndStableSortRealStore(benchmark::State &state) {
    FillStores();
    benchdev::CopyAndStableSort(state);
}
BENCHMARK(BM_CopyAndStableSortRealStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
