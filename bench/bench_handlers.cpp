// liborvel's SDK handlers and the configuration-item template. Run pinned to one core:
//   taskset -c 0 build/bench/bench_handlers
// Goals: common answers from the handler through the general map to the function >= 900,000/s on one core and within
// 10% of registering and answering on the map directly (both measured here); a play-status report to 25 functions
// <= 50 us; jsonToCfgItems with 200 template items of 10 coded values over a 200-key configuration <= 2 ms;
// toDeviceEventInfoList of 1,000 events, each with 2 AI pictures of 3 identifications of 5 names, <= 5 ms.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <string>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WJsonUtils.h"
#include "WSdkHandlers.h"
#include "sdk_lists.h"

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

// One SDK event list as the event task hands it over: every event with two AI pictures, each picture with three
// identifications of five names in several languages.
void EventList1000(benchmark::State &state) {
    orvtest::SdkHeap heap;
    stru_QUIL_LIST *events = heap.list();
    for (int k = 0; k < 1000; ++k) {
        stru_EVENT_NODE e = {};
        e.uiEventID = 100000 + k % 7;
        e.iDuration = 30;
        orvtest::SetText(e.acCloudEid, "cloud-eid-" + std::to_string(k));
        orvtest::SetText(e.acLocalEid, "local-eid-" + std::to_string(k));
        orvtest::SetText(e.acCreateTime, "2024-05-09 10:00:00");
        orvtest::SetText(e.acCustomMsg, "note");
        stru_EVENT_NODE *rec = heap.add(events, e);
        for (int p = 0; p < 2; ++p) {
            stru_EVENT_AI_NODE ai = {};
            ai.iPicIndex = p + 1;
            orvtest::SetText(ai.acAIFileID, "file-" + std::to_string(k) + "-" + std::to_string(p));
            orvtest::SetText(ai.acAILabelID, "label");
            stru_EVENT_AI_NODE *a = heap.add(&rec->struAIList, ai);
            for (double c : {0.4, 0.9, 0.6}) {
                stru_EVENT_AI_IDENT_NODE id = {};
                id.dConfidence = c;
                stru_EVENT_AI_IDENT_NODE *i = heap.add(&a->struIdentList, id);
                for (int n = 0; n < 5; ++n) {
                    stru_EVENT_AI_NAME_NODE name = {};
                    name.iIndex = n;
                    orvtest::SetText(name.acName, "name " + std::to_string(n));
                    heap.add(&i->struNameList, name);
                }
            }
        }
    }
    // The 35,000 small blocks of each result go back to glibc when it is freed, and glibc hands the top of its heap
    // back to the system at once: the next conversion then pays a page fault per page, about as much as the
    // conversion itself. A program that keeps its event lists has that memory at hand; so does the run with "kept" 1 ("kept" 0
    // measures the other case).
    if (state.range(0)) mallopt(M_TRIM_THRESHOLD, 256 << 20);
    size_t pictures = 0;
    for (auto _ : state) {
        std::vector<win::DeviceEventInfo> out = orvel::toDeviceEventInfoList(events);
        // Freeing the result is the receiver's cost, not the conversion's.
        state.PauseTiming();
        pictures += out.size() ? out.back().pictureList.size() : 0;
        out = {};
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize(pictures);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(EventList1000)->ArgName("kept")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
