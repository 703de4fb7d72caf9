// The device list over the real SDK's stores: the same 50 groups of 200 devices as bench_devices (20-character ids in
// random order, every tenth device also in a second group, all with info records), put in the account's group list
// and the device configuration store the way the group download does, beside copying and stably sorting the same
// 10,000 records.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "WDeviceManager.h"
#include "account/acc_store.h"
#include "cfg/cfg_store.h"

namespace {

constexpr int kGroups = 50;
constexpr int kPerGroup = 200;

std::string RandomId(std::mt19937 &rng) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string id(20, 'A');
    for (char &c : id) {
        c = kChars[rng() % 36];
    }
    return id;
}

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
    std::mt19937 rng(7);
    std::vector<std::string> previous;
    for (int g = 0; g < kGroups; ++g) {
        const std::string gid = "g" + std::to_string(g);
        Cfg_FindAndCreatGroupNode(gid.c_str(), "token", 0);
        std::vector<std::string> ids;
        for (int d = 0; d < kPerGroup; ++d) {
            // Every tenth device is one of the previous group's as well.
            ids.push_back(d % 10 == 9 && !previous.empty() ? previous[static_cast<size_t>(d)] : RandomId(rng));
            int isNew = 0;
            Cfg_AddDeviceToGroup(gid.c_str(), ids.back().c_str(), "C", nullptr, &isNew);
            SetName(Cfg_FindAndCreatPeerDevNode(gid.c_str(), ids.back().c_str()), "cam");
        }
        previous = ids;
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
    auto list = WDeviceManager().getDeviceListAll();
    std::vector<win::DeviceBriefInfo> source(list.begin(), list.end());
    std::shuffle(source.begin(), source.end(), std::mt19937(3));
    for (auto _ : state) {
        std::vector<win::DeviceBriefInfo> copy(source);
        std::stable_sort(copy.begin(), copy.end(), [](const win::DeviceBriefInfo &a, const win::DeviceBriefInfo &b) {
            return a.deviceId < b.deviceId;
        });
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_CopyAndStableSortRealStore)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
