// The device-list benchmarks' account: 50 groups of 200 devices with 20-character ids in random order, every tenth
// device also one of the previous group's; and their baseline, copying the listed records into a vector and stably
// sorting them by id.
#ifndef BENCH_DEVICE_LIST_H
#define BENCH_DEVICE_LIST_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "WDeviceManager.h"

namespace benchdev {

constexpr int kGroups = 50;
constexpr int kPerGroup = 200;

inline std::string RandomId(std::mt19937 &rng) {
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string id(20, 'A');
    for (char &c : id) {
        c = kChars[rng() % 36];
    }
    return id;
}

// The device ids of each group.
inline std::vector<std::vector<std::string>> Groups() {
    std::mt19937 rng(7);
    std::vector<std::vector<std::string>> groups(kGroups);
    for (int g = 0; g < kGroups; ++g) {
        for (int d = 0; d < kPerGroup; ++d) {
            const bool shared = (g * kPerGroup + d) % 10 == 9 && g > 0;
            groups[g].push_back(shared ? groups[g - 1][static_cast<size_t>(d)] : RandomId(rng));
        }
    }
    return groups;
}

// Copies the records getDeviceListAll gives, shuffled, and stably sorts the copy by id.
inline void CopyAndStableSort(benchmark::State &state) {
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

}  // namespace benchdev

#endif
