// What the PTZ panel asks on every repaint, and a whole timed-cruise save, over the SDK double's stores: the preset
// list with a new preset id over 255 presets, the device's PTZ mode over 16 cameras, and building and sending a
// 100-entry WTimePolicy. Each runs beside a loop copying the same SDK records into vectors (the *Copy rows); the
// class rows should take at most three times their copy row. The double's journal is off; BM_TimePolicySdkCalls
// shows what the double's own bookkeeping adds to a save. Run on one core (taskset -c 0).
#include <benchmark/benchmark.h>

#include <list>
#include <string>
#include <vector>

#include "WPtzOption.h"
#include "WTimePolicy.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"
#include "nimbal_double_policies.h"
#include "nimbal_double_stores.h"

namespace {

constexpr const char *kDev = "D1";
constexpr int kPresets = 255;
constexpr int kCameras = 16;
constexpr int kPolicies = 100;

void Must(bool ok, const std::string &error) {
    if (!ok) {
        fprintf(stderr, "bench fixture: %s\n", error.c_str());
        std::abort();
    }
}

void FillStores() {
    static bool done = false;
    if (done) {
        return;
    }
    done = true;
    nqd::reset();
    nqd::setJournalling(false);
    std::string e;
    Must(nqd::setDeviceInfo(kDev, "{}", &e), e);
    nqd::setCameraCount(kDev, kCameras);
    // Only the last camera turns: the device question walks all of them.
    for (int cam = 0; cam < kCameras; ++cam) {
        Must(nqd::setSplitCam(kDev, cam, cam + 1 == kCameras ? R"({"SupportPtz":1,"PTZMode":2})" : "{}", &e), e);
    }
    // Presets in descending id, named and with a picture id, as a device lists them.
    std::string presets;
    for (int id = kPresets; id >= 1; --id) {
        presets += (presets.empty() ? "" : ",") + std::string("{\"ucUsed\":1,\"PresetId\":") + std::to_string(id) +
                   ",\"Name\":\"preset " + std::to_string(id) + "\",\"PicID\":\"pic-" + std::to_string(id) + "\"}";
    }
    Must(nqd::setPtzPresetInfo(kDev, "{\"SetPresetAbility\":1,\"struPresetList\":[" + presets + "]}", &e), e);
    std::string timers;
    for (int id = 100600; id < 100600 + kPolicies; ++id) {
        timers +=
            (timers.empty() ? "" : ",") + std::string("{\"uiUsed\":1,\"OpenFlag\":1,\"Week\":127,\"EndTime\":") +
            "14400,\"PolicyID\":" + std::to_string(id) + ",\"PolicyName\":\"" + std::to_string(id) +
            "\",\"struActionList\":[{\"uiUsed\":1,\"AIIoTType\":1006,"
            "\"OutPut\":\"{\\\"CtrlType\\\":\\\"1\\\",\\\"CruiseId\\\":\\\"1\\\",\\\"DelayTime\\\":\\\"0\\\"}\"}]}";
    }
    Must(nqd::setTimerPolicies(kDev, "[" + timers + "]", &e), e);
}

template <typename Record>
std::vector<Record> CopyList(const stru_QUIL_LIST *list) {
    std::vector<Record> out;
    stru_QUIL_LIST_ITER it;
    auto *head = const_cast<stru_QUIL_LIST *>(list);
    for (void *rec = Quil_ListLoopHead(head, &it); rec != nullptr; rec = Quil_ListLoopNext(head, &it)) {
        out.push_back(*static_cast<const Record *>(rec));
    }
    return out;
}

void BM_PresetListAndNewId(benchmark::State &state) {
    FillStores();
    WPtzOption ptz(kDev, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ptz.getPresetList());
        benchmark::DoNotOptimize(ptz.createPresetId());
    }
    state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_PresetListAndNewId);

void BM_PresetListCopy(benchmark::State &state) {
    FillStores();
    for (auto _ : state) {
        benchmark::DoNotOptimize(CopyList<stru_CFG_PRESET_NODE>(&NQ_GetPtzPresetInfo(kDev)->struPresetList));
    }
    state.SetItemsProcessed(state.iterations() * kPresets);
}
BENCHMARK(BM_PresetListCopy);

void BM_PtzByDevice(benchmark::State &state) {
    FillStores();
    WPtzOption ptz(kDev, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ptz.isSupportPtzByDevice());
    }
}
BENCHMARK(BM_PtzByDevice);

void BM_PtzByDeviceCopy(benchmark::State &state) {
    FillStores();
    for (auto _ : state) {
        std::vector<stru_CFG_SPLITCAM_SUMMARY> cams;
        const int count = NQ_GetCameraCnt(kDev);
        for (int cam = 0; cam < count; ++cam) {
            if (const stru_CFG_SPLITCAM_SUMMARY *split = NQ_GetSplitCamCfg(kDev, cam)) cams.push_back(*split);
        }
        benchmark::DoNotOptimize(cams);
    }
}
BENCHMARK(BM_PtzByDeviceCopy);

void BM_TimePolicyBuildAndSend(benchmark::State &state) {
    FillStores();
    std::list<win::PolicyTimeNode> periods;
    for (int i = 0; i < kPolicies; ++i) periods.push_back({true, i, 3600, 7200, 127});
    for (auto _ : state) {
        WTimePolicy policy(kDev, 1006);
        policy.setTimePeriod(periods);
        policy.save({});
    }
    state.SetItemsProcessed(state.iterations() * kPolicies);
}
BENCHMARK(BM_TimePolicyBuildAndSend);

// The records with their outputs: what the class reads, and what it hands to the SDK again.
void BM_TimePolicyCopy(benchmark::State &state) {
    FillStores();
    for (auto _ : state) {
        std::vector<str_nq_timepolicy_node> policies = CopyList<str_nq_timepolicy_node>(NQ_GetTimerPolicyList(kDev));
        std::vector<std::vector<stru_CFG_ACTION_NODE>> actions;
        actions.reserve(policies.size());
        for (const str_nq_timepolicy_node &p : policies) {
            actions.push_back(CopyList<stru_CFG_ACTION_NODE>(&p.struActionList));
        }
        benchmark::DoNotOptimize(actions);
    }
    state.SetItemsProcessed(state.iterations() * kPolicies);
}
BENCHMARK(BM_TimePolicyCopy);

// The double's own share of a save: a request id and a policy send per entry, with a record of zeros.
void BM_TimePolicySdkCalls(benchmark::State &state) {
    FillStores();
    str_nq_timepolicy_node record{};
    for (auto _ : state) {
        for (int i = 0; i < kPolicies; ++i) {
            benchmark::DoNotOptimize(NQ_SetTimerPolicy(NQ_GetOneReqId(), kDev, &record));
        }
    }
    state.SetItemsProcessed(state.iterations() * kPolicies);
}
BENCHMARK(BM_TimePolicySdkCalls);

}  // namespace

BENCHMARK_MAIN();
