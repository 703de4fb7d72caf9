// Parse and print of a platform answer of about 2 KB (a device list), the commonest JSON work of the SDK.
// Goal: parse plus print under 20 us on one core. Run: build/bench/bench_json (pin with taskset -c 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "kesta.h"

namespace {

// Numbers travel as strings, as the SDK writes them; the two coordinates are plain numbers.
std::string PlatformAnswer() {
    std::string text = R"({"METHOD":"3415","SEQID":"3000000123","CODE":"0","BODY":{"Total":"9","DevList":[)";
    for (int i = 0; i < 9; ++i) {
        char device[320];
        std::snprintf(device, sizeof(device),
                      R"(%s{"DID":"AKLD%08dXYZ","DevName":"Camera %d \u00e9","DevType":"%d","Online":"%d",)"
                      R"("Version":"V2.3.%d.20240101","GID":"grp_%04d","Owner":"1","Sign":"%u",)"
                      R"("Channels":["0","1"],"Lat":31.2%d,"Lng":121.4%d,"Shared":false})",
                      i == 0 ? "" : ",", 10000000 + i, i, 100 + i, i % 2, i, i, 4000000000u + i, i, i);
        text += device;
    }
    text += "]}}";
    return text;
}

const std::string &Answer() {
    static const std::string answer = PlatformAnswer();
    return answer;
}

void BM_ParseAnswer(benchmark::State &state) {
    const std::string &text = Answer();
    for (auto _ : state) {
        ST_KESTA_JSON *tree = Kesta_Json_ParseWithLength(text.data(), text.size());
        benchmark::DoNotOptimize(tree);
        Kesta_Json_Delete(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseAnswer);

void BM_PrintAnswer(benchmark::State &state) {
    const std::string &text = Answer();
    ST_KESTA_JSON *tree = Kesta_Json_ParseWithLength(text.data(), text.size());
    if (tree == nullptr) {
        state.SkipWithError("the answer does not parse");
        return;
    }
    for (auto _ : state) {
        char *printed = Kesta_Json_Print(tree);
        benchmark::DoNotOptimize(printed);
        Kesta_Json_DePrint(printed);
    }
    Kesta_Json_Delete(tree);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PrintAnswer);

// What the goal is about: an answer in, its tree read back out as text.
void BM_ParseAndPrintAnswer(benchmark::State &state) {
    const std::string &text = Answer();
    state.counters["answer_bytes"] = static_cast<double>(text.size());
    for (auto _ : state) {
        ST_KESTA_JSON *tree = Kesta_Json_ParseWithLength(text.data(), text.size());
        char *printed = Kesta_Json_Print(tree);
        benchmark::DoNotOptimize(printed);
        Kesta_Json_DePrint(printed);
        Kesta_Json_Delete(tree);
    }
}
BENCHMARK(BM_ParseAndPrintAnswer);

}  // namespace

BENCHMARK_MAIN();
