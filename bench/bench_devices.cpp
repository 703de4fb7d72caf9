// The device list, the device cache and the recorder channels over the SDK double's stores: 50 groups of 200
// devices (20-character ids in random order, every tenth device also in a second group, all with info records),
// beside copying and stably sorting the same 10,000 records; status deliveries through the cache; 256 channels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "WDeviceManager.h"
#include "bench_device_list.h"
#include "WSdkHandlers.h"
#include "nimbal_double.h"
#include "nimbal_double_stores.h"

namespace {

using benchdev::kGroups;

void FillStores() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    nqd::reset();
    nqd::setJournalling(false);
    const std::vector<std::vector<std::string>> groups = benchdev::Groups();
    std::string json = "[";
    std::string error;
    for (int g = 0; g < kGroups; ++g) {
        json += std::string(g ? "," : "") + "{\"uiUseFlag\":1,\"acGroupId\":\"g" + std::to_string(g) +
                "\",\"acOwnerId\":\"U1\",\"struDevList\":[";
        for (size_t d = 0; d < groups[g].size(); ++d) {
            json += std::string(d ? "," : "") + "{\"uiUseFlag\":1,\"acDid\":\"" + groups[g][d] + "\",\"acCTEI\":\"C\"}";
            nqd::setDeviceInfo(groups[g][d], "{\"DevName\":\"cam\",\"GroupId\":\"g" + std::to_string(g) + "\"}", &error);
        }
        json += "]}";
    }
    json += "]";
    nqd::setGroups(json, &error);
    std::string channels = "[";
    for (int c = 0; c < 256; ++c) {
        channels += std::string(c ? "," : "") + "{\"ChannelNum\":" + std::to_string((c * 97) % 256) +
                    ",\"DID\":\"R1_" + std::to_string(c) + "\",\"DevName\":\"ch\"}";
    }
    nqd::setSubDevices("R1", channels + "]", &error);
}

void BM_DeviceListAll(benchmark::State &state) {
    FillStores();
    WDeviceManager dm;
    for (auto _ : state) {
        auto list = dm.getDeviceListAll();
        benchmark::DoNotOptimize(list);
    }
}
BENCHMARK(BM_DeviceListAll)->Unit(benchmark::kMillisecond);

// The same program's baseline: copy the 10,000 records into a vector and stable-sort them by id.
void BM_CopyAndStableSort(benchmark::State &state) {
    FillStores();
    benchdev::CopyAndStableSort(state);
}
BENCHMARK(BM_CopyAndStableSort)->Unit(benchmark::kMillisecond);

void BM_StatusDeliveries(benchmark::State &state) {
    FillStores();
    long seen = 0;
    WCallbackObject owner;
    WDeviceManager().registerDeviceStatusMonitor(
        WCallbackInterface<WDeviceStatueCallback>(&owner, [&](WCallback<WDeviceStatueCallback>) { ++seen; }));
    uint32_t i = 0;
    for (auto _ : state) {
        orvel::handlers::OnDeviceStatus("g1", "D0000000000000000001", ++i % 5);
    }
    state.SetItemsProcessed(state.iterations());
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_StatusDeliveries);

void BM_NvrSubDeviceList256(benchmark::State &state) {
    FillStores();
    WDeviceManager dm;
    for (auto _ : state) {
        auto channels = dm.getNvrSubDeviceList("R1");
        benchmark::DoNotOptimize(channels);
    }
}
BENCHMARK(BM_NvrSubDeviceList256)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
