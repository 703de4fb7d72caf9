// The recorder channel configuration manager in process, for a recorder of 32 bound channels: from status 5 to
// every channel's cache built with each load request answered at once (the answers applied and their files
// written; on the wire the command task's 20 ms answer cycle adds about 0.7 s for the 33 answers), and a restart
// reading its 32 x 5 channel files back beside `jq -c .` over the same files (counter jq_seconds). The idle task
// manager is measured by bench_idle. Goal: the caches well within 5 s; the read-back no slower than jq.
// Run by hand: build/bench/bench_nvrcfg.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cfg/cfg_item.h"
#include "cfg/cfg_store.h"
#include "nvrcfg/nvr_internal.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

const int kChannels = 32;
const char *kDid = "BenchREC";

struct Sent {
    uint32_t uiReqId;
    int iChannel;
};
std::vector<Sent> g_vecSent;

int RecordSend(uint32_t uiReqId, const char *, uint8_t, uint8_t ucId, int iChannel, uint32_t, ST_KESTA_JSON *b) {
    Kesta_Json_Delete(b);
    if (ucId == 0x18) {
        g_vecSent.push_back(Sent{uiReqId, iChannel});
    }
    return 0;
}

std::string S(int i) { return "\"" + std::to_string(i) + "\""; }

// A whole-channel answer: the sub-device, a camera with two lenses and three streamers, its property, a linkage and
// a time policy (channel 0, the recorder itself: abilities, a storage property and a time policy).
std::string Answer(int ch) {
    std::string ability = R"({"Sign":"4","Abilities":[{"AIIoTType":"1012","AIIoTID":"0","PropType":"1012",
        "PropID":"0","Desc":{"IRRedAbility":"1","Video":{"Sensor":{"Lens":[{"LenID":"0"},{"LenID":"1"}]},
        "Streamers":[{"StreamID":"0","ResolutionAbility":"7"},{"StreamID":"1"},{"StreamID":"2"}]}}}]})";
    std::string time = R"({"Sign":"7","Policys":[{"PolicyID":"1","PolicyName":"night","OpenFlag":"1",
        "Timers":[{"Week":"3","StartTime":"3600","EndTime":"7200"}],"Action":[{"AIIoTType":"1001","AIIoTID":"4"}]}]})";
    if (ch == 0) {
        return R"({"DeviceAbility":)" + ability + R"(,"DeviceProp":{"Sign":"3","Props":[{"OpenFlag":"1",
            "AIIoTType":"1045","AIIoTID":"0","PropType":"1045","PropID":"0","Prop":{"Mode":"1","Items":[
            {"Path":"/d1","MaxSize":"9"}]}}]},"TimePolicy":)" + time + "}";
    }
    return R"({"Device":{"ChannelNum":)" + S(ch) + R"(,"DID":"SUB)" + std::to_string(ch) + R"(","DevName":"cam",
        "State":"1","OfflineTime":"1700000123"},"DeviceAbility":)" + ability + R"(,"DeviceProp":{"Sign":"5",
        "Props":[{"OpenFlag":"1","AIIoTType":"1012","AIIoTID":"0","PropType":"1012","PropID":"0","Prop":{
        "CamStatus":"1","Video":{"Streamers":[{"StreamID":"0","Width":"1920","Height":"1080"}]}}}]},
        "Linkage":{"Sign":"3","Policys":[{"PolicyID":"2","AIIoTType":"1000","AIIoTID":"0","Events":[
        {"EventID":"100000","OpenFlag":"1","Action":[{"AIIoTType":"1","AIIoTID":"1"}]}]}]},"TimePolicy":)" +
           time + "}";
}

// The store up over a fresh work folder, holding the recorder with its 32 bound channels; the manager without its
// threads (its queue drained here).
struct Bench {
    std::string work;
    Bench() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "nvr-bench-XXXXXX").string();
        work = mkdtemp(&tmpl[0]) != nullptr ? tmpl : "";
        Quil_SysInit(work.c_str());
        CfgStore_Init(work.c_str());
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", kDid);
        n->struDevInfo.DevType = 4;
        std::string channels = R"({"MaxChans":"32","Channs":[)";
        for (int ch = 1; ch <= kChannels; ++ch) {
            channels += std::string(ch > 1 ? "," : "") + R"({"ChanID":)" + S(ch) + R"(,"DevID":"SUB)" +
                        std::to_string(ch) + "\"}";
        }
        ST_KESTA_JSON *j = Kesta_Json_Parse((channels + "]}").c_str());
        Quil_MutexLock(n->hMutex);
        Cfg_ParseChannelJsonObject(&n->struChannel, nullptr, j);
        Quil_MutexUnLock(n->hMutex);
        Kesta_Json_Delete(j);
        NvrCfg_SetSendHook(RecordSend);
        // The manager logs every stored file; the measure is the work, not the terminal.
        Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    }
    ~Bench() {
        NvrCfg_SetSendHook(nullptr);
        Quil_LogSetSink(nullptr, nullptr);
        CfgStore_Destroy();
        Quil_SysDestroy();
        std::filesystem::remove_all(work);
    }
    void Load() {
        NvrCfg_TestInit(work.c_str(), 1);
        cfg_LoadPeerConfig(kDid);
        NvrCfg_TestDrain();
    }
    // Status 5, the task pass sending the 33 load requests, each answered at once; the number of answers applied.
    int LoadFromRecorder(const std::vector<ST_KESTA_JSON *> &answers) {
        g_vecSent.clear();
        cfg_OnPeerDeviceStatusChange(kDid, 5);
        NvrCfg_TestDrain();
        nvr::TaskPass(Quil_Time());
        int iApplied = 0;
        for (const Sent &s : g_vecSent) {
            if (handleConfigRsp(s.uiReqId, kDid, s.iChannel, 0, answers[s.iChannel], 0) == 0) {
                ++iApplied;
            }
            NvrCfg_TestDrain();
        }
        return iApplied;
    }
};

std::vector<ST_KESTA_JSON *> Answers() {
    std::vector<ST_KESTA_JSON *> out;
    for (int ch = 0; ch <= kChannels; ++ch) {
        out.push_back(Kesta_Json_Parse(Answer(ch).c_str()));
    }
    return out;
}

void BM_ChannelCachesFromStatus5(benchmark::State &state) {
    Bench b;
    std::vector<ST_KESTA_JSON *> answers = Answers();
    int iBuilt = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(b.work + "/config/" + kDid + "/chs");
        b.Load();
        state.ResumeTiming();
        int iApplied = b.LoadFromRecorder(answers);
        state.PauseTiming();
        iBuilt = 0;
        for (int ch = 1; ch <= kChannels; ++ch) {
            iBuilt += cfg_GetCameraCacheConfig(kDid, ch, 0) != nullptr ? 1 : 0;
        }
        if (iApplied != kChannels + 1 || iBuilt != kChannels) {
            state.SkipWithError("not every channel answered and cached");
        }
        NvrCfg_TestDestroy();
        state.ResumeTiming();
    }
    state.counters["channels_cached"] = iBuilt;
    for (ST_KESTA_JSON *j : answers) {
        Kesta_Json_Delete(j);
    }
}
BENCHMARK(BM_ChannelCachesFromStatus5)->Unit(benchmark::kMillisecond);

void BM_RestartReadsChannelFiles(benchmark::State &state) {
    Bench b;
    std::vector<ST_KESTA_JSON *> answers = Answers();
    b.Load();
    b.LoadFromRecorder(answers);
    NvrCfg_TestDestroy();
    for (ST_KESTA_JSON *j : answers) {
        Kesta_Json_Delete(j);
    }
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(b.work + "/config/" + kDid + "/chs")) {
        if (e.is_regular_file()) {
            files.push_back(e.path().string());
        }
    }
    for (auto _ : state) {
        b.Load();
        state.PauseTiming();
        if (cfg_GetCameraCacheConfig(kDid, kChannels, 0) == nullptr) {
            state.SkipWithError("the last channel was not read back");
        }
        NvrCfg_TestDestroy();
        state.ResumeTiming();
    }
    std::string cmd = "jq -c . >/dev/null";
    for (const std::string &f : files) {
        cmd += " '" + f + "'";
    }
    auto t0 = std::chrono::steady_clock::now();
    int iJq = std::system(cmd.c_str());
    double dJq = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.counters["files"] = static_cast<double>(files.size());
    state.counters["jq_seconds"] = iJq == 0 ? dJq : -1.0;
}
BENCHMARK(BM_RestartReadsChannelFiles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
