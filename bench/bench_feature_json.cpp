// liborvel's feature JSON codec: each builder and parser on the documents a device sends or receives. Compare with
// bench/json_reference.py, which times python3's json.loads and json.dumps on the same texts (this program writes
// them to the folder given in BENCH_FEATURE_DUMP). Both report microseconds per document; run on one core
// (taskset -c 0).
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "WJsonUtils.h"

namespace {

// The same data feeds the build benchmark and, through Texts(), the parse benchmark, so both times
// refer to one document.
std::map<std::string, win::AlarmMotionProp> Motion() {
    return {{"Face", {30, false, false, 5, 0}}, {"Human", {60, true, true, 10, 30}}, {"Motion", {50, true, false, 10, 0}}};
}

// The two outputMap values are JSON texts made by the sound and light builders. They are made
// here, ahead of the timed loop, so BM_BuildCar does not count their cost.
CarDetectionPolicyInfo Car() {
    CarDetectionPolicyInfo p;
    p.status = true;
    p.sensitive = 80;
    p.interval = 30;
    // Each day's entry starts an hour after the one before and spans 1800, with one bit set per
    // day: day 2 gives {7200, 9000, 4} and day 6 gives {21600, 23400, 64}.
    for (int day = 0; day < 7; ++day) p.scheduleList.push_back({3600 * day, 3600 * day + 1800, 1 << day});
    p.outputMap[1009] = WJsonUtils::soundOutputPropToJson({true, 3, "alarm.wav"});
    p.outputMap[1030] = WJsonUtils::lightOutputPropToJson({true, 5});
    return p;
}

// 4 cameras with 4 regions of 8 points make 128 points. The coordinates stay between 0 and 1:
// region 3, point 7 is about (0.73, 0.2).
std::map<int32_t, win::PrivacyMaskInfo> Privacy() {
    std::map<int32_t, win::PrivacyMaskInfo> masks;
    for (int cam = 0; cam < 4; ++cam) {
        for (int r = 0; r < 4; ++r) {
            win::PrivacyMaskRegion region;
            region.regionId = r;
            for (int p = 0; p < 8; ++p) region.points.push_back({0.1 * p + 0.01 * r, 0.9 - 0.1 * p});
            // operator[] creates the camera's entry when its first region arrives; the later three
            // are appended to it.
            masks[cam].regions.push_back(region);
        }
    }
    return masks;
}

// curModeId names one of the listed modes, whose ids run from "0" to "3". The mode names hold
// non-ASCII text, so the codec is also timed on multibyte characters.
LampModeSettings Lamp() {
    LampModeSettings s;
    s.curBrightness = {80, 4000};
    s.curModeId = "2";
    for (int i = 0; i < 4; ++i) s.modeList.push_back({std::to_string(i), "读书" + std::to_string(i), 60, 3000});
    return s;
}

// The texts are built once, on the first call, and live until the program ends, so the returned
// reference stays valid for every parser.
const std::map<std::string, std::string> &Texts() {
    static const std::map<std::string, std::string> texts = [] {
        // The keys are both the names Parser() looks up and the file names of the dump. "privacy"
        // and "map" have no parse benchmark here and serve the dump alone.
        std::map<std::string, std::string> t{
            {"motion", WJsonUtils::motionPropToJson(Motion())},
            {"car", WJsonUtils::carDetectionPolicyToJson(Car(), 1029)},
            {"privacy", WJsonUtils::privacyMaskToJson(Privacy())},
            {"lamp", WJsonUtils::lampModesToJson(Lamp())},
            {"sound", WJsonUtils::soundOutputPropToJson({true, 3, "门铃"})},
            {"cruise", WJsonUtils::cruiseParamToJson({1, 7, -30})},
            {"map", WJsonUtils::mapToJson({{"Volume", "35"}})},
        };
        // The folder must already exist, because ofstream creates files but no directories. With
        // the variable set to /tmp/x, the first text goes to /tmp/x/car.json, as the map iterates
        // in key order.
        if (const char *dir = std::getenv("BENCH_FEATURE_DUMP")) {
            for (const auto &e : t) std::ofstream(std::string(dir) + "/" + e.first + ".json", std::ios::binary) << e.second;
        }
        return t;
    }();
    return texts;
}

// Times build() together with the release of its result; DoNotOptimize keeps the compiler from
// dropping the unused text.
template <typename Build>
void Builder(benchmark::State &state, Build build) {
    for (auto _ : state) benchmark::DoNotOptimize(build());
}

// Record cannot be deduced from the arguments, so callers name it. The name must be a key of
// Texts(), since at() throws on an unknown one.
template <typename Record, typename Parse>
void Parser(benchmark::State &state, const char *name, Parse parse) {
    const std::string &text = Texts().at(name);
    for (auto _ : state) {
        // A fresh record per pass keeps entries of the previous parse from piling up in its
        // containers; its construction and destruction are part of the time.
        Record r;
        if (!parse(text, r)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(r);
    }
}

void BM_BuildMotion(benchmark::State &s) { const auto m = Motion(); Builder(s, [&] { return WJsonUtils::motionPropToJson(m); }); }
void BM_ParseMotion(benchmark::State &s) {
    Parser<std::map<std::string, win::AlarmMotionProp>>(s, "motion", WJsonUtils::jsonToMotionProp);
}
// The second argument matches the one used in Texts(), so this builds the very text that
// BM_ParseCar reads.
void BM_BuildCar(benchmark::State &s) { const auto c = Car(); Builder(s, [&] { return WJsonUtils::carDetectionPolicyToJson(c, 1029); }); }
void BM_ParseCar(benchmark::State &s) { Parser<CarDetectionPolicyInfo>(s, "car", WJsonUtils::jsonToCarDetectionPolicy); }
void BM_BuildPrivacy(benchmark::State &s) { const auto p = Privacy(); Builder(s, [&] { return WJsonUtils::privacyMaskToJson(p); }); }
void BM_BuildLamp(benchmark::State &s) { const auto l = Lamp(); Builder(s, [&] { return WJsonUtils::lampModesToJson(l); }); }
void BM_ParseLamp(benchmark::State &s) { Parser<LampModeSettings>(s, "lamp", WJsonUtils::jsonToLampModes); }
// Unlike the larger documents, the small argument is made inside the lambda, so its construction
// is timed too. The same holds for cruise and map.
void BM_BuildSound(benchmark::State &s) { Builder(s, [] { return WJsonUtils::soundOutputPropToJson({true, 3, "门铃"}); }); }
void BM_ParseSound(benchmark::State &s) { Parser<win::PolicySoundOutputProp>(s, "sound", WJsonUtils::jsonToSoundOutputProp); }
void BM_BuildCruise(benchmark::State &s) { Builder(s, [] { return WJsonUtils::cruiseParamToJson({1, 7, -30}); }); }
void BM_ParseCruise(benchmark::State &s) { Parser<win::PolicyCruiseParam>(s, "cruise", WJsonUtils::jsonToCruiseParam); }
void BM_BuildMap(benchmark::State &s) { Builder(s, [] { return WJsonUtils::mapToJson({{"Volume", "35"}}); }); }

}  // namespace

BENCHMARK(BM_BuildMotion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseMotion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildCar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildPrivacy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildLamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseLamp)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildSound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseSound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildCruise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ParseCruise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMap)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // Called before the flags are read, so the dump is written even when a filter selects no parse
    // benchmark.
    Texts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
