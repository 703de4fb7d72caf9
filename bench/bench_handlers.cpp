// liborvel's SDK handlers and the configuration-item template. Run pinned to one core:
//   taskset -c 0 build/bench/bench_handlers
// Goals: common answers from the handler through the general map to the function >= 900,000/s on one core and within
// 10% of registering and answering on the map directly (both measured here); a play-status report to 25 functions
// <= 50 us; jsonToCfgItems with 200 template items of 10 coded values over a 200-key configuration <= 2 ms.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "WCallbackCenter.h"
#include "WJsonUtils.h"
#include "WSdkHandlers.h"

namespace {

std::atomic<int> g_ids{1 << 22};

void DirectAnswer(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<int>();
    WCallback<int> answer;
    int64_t got = 0;
    for (auto _ : state) {
        int id = g_ids.fetch_add(1, std::memory_order_relaxed);
        map.addCallback(id, {[&got](WCallback<int> r) { got += r.code + 1; }});
        map.invoke(id, answer, true);
    }
    benchmark::DoNotOptimize(got);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectAnswer);

void CommonAnswerThroughHandler(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<int>();
    int64_t got = 0;
    for (auto _ : state) {
        int id = g_ids.fetch_add(1, std::memory_order_relaxed);
        map.addCallback(id, {[&got](WCallback<int> r) { got += r.code + 1; }});
        orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(id), 0);
    }
    benchmark::DoNotOptimize(got);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommonAnswerThroughHandler);

void PlayStatusTo25Functions(benchmark::State &state) {
    auto &map = WCallbackCenter::instance()->map<WMediaPlayStatusCallback>();
    std::atomic<int64_t> got{0};
    const int first = 1 << 21;
    for (int i = 0; i < 25; ++i) {
        map.addCallback(first + i, {[&got](WCallback<WMediaPlayStatusCallback> r) {
                            got.fetch_add(r.data.status, std::memory_order_relaxed);
                        }});
    }
    for (auto _ : state) {
        orvel::handlers::OnPlayStatus(1, 2, 3);
    }
    for (int i = 0; i < 25; ++i) {
        map.remove(first + i);
    }
    benchmark::DoNotOptimize(got.load());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlayStatusTo25Functions)->Unit(benchmark::kMicrosecond);

void CfgItems200x10Over200Keys(benchmark::State &state) {
    std::string cfg = "{\"provider\":\"P\"";
    std::string templ = "{\"provider\":\"P\",\"providerName\":\"Provider\",\"itemList\":[";
    for (int k = 0; k < 200; ++k) {
        cfg += ",\"key" + std::to_string(k) + "\":\"" + std::to_string(k % 10) + "\"";
        templ += std::string(k ? "," : "") + "{\"key\":\"key" + std::to_string(k) + "\",\"keyName\":\"Feature " +
                 std::to_string(k) + "\",\"valueType\":\"0\",\"valueArray\":[";
        for (int v = 0; v < 10; ++v) {
            templ += std::string(v ? "," : "") + "{\"value\":\"" + std::to_string(v) + "\",\"valueName\":\"Value " +
                     std::to_string(v) + "\"}";
        }
        templ += "]}";
    }
    cfg += "}";
    templ += "]}";
    size_t items = 0;
    for (auto _ : state) {
        WIN_Product::ProductCfgInfo info;
        info.cfgJson = cfg;
        if (!WJsonUtils::jsonToCfgItems(templ, info)) {
            state.SkipWithError("join failed");
            break;
        }
        items += info.itemList.size();
    }
    benchmark::DoNotOptimize(items);
}
BENCHMARK(CfgItems200x10Over200Keys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
