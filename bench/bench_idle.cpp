// An idle SDK (started, network up, nobody signed in, LAN search on loopback, no gateway search): the CPU its threads
// use over ten seconds of real time, in all and per thread name (from /proc/self/task, in clock ticks).
// Goals: the whole SDK under 2% of one core; cfg_task under 0.5%; the recorder task manager ("nvr_cfg") under 1%.
// Run alone: a CPU budget means nothing while other programs compete for the cores.
//   build/bench/bench_idle
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

namespace {

double CpuSeconds() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Clock ticks used so far by each thread name of this process (threads of one name summed).
std::map<std::string, long> TicksByName() {
    std::map<std::string, long> out;
    DIR *d = opendir("/proc/self/task");
    if (d == nullptr) {
        return out;
    }
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        std::string base = std::string("/proc/self/task/") + e->d_name;
        std::string name;
        std::getline(std::ifstream(base + "/comm"), name);
        std::string stat;
        std::getline(std::ifstream(base + "/stat"), stat);
        size_t close = stat.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        std::istringstream in(stat.substr(close + 2));
        std::string field;
        long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && in >> field; ++i) {
            if (i == 14) utime = std::atol(field.c_str());
            if (i == 15) stime = std::atol(field.c_str());
        }
        out[name] += utime + stime;
    }
    closedir(d);
    return out;
}

void BM_IdleSdk(benchmark::State &state) {
    char dir[] = "/tmp/bench-idle-XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const char *apcLocal[] = {"127.0.0.1"};
    Quil_TestSetLocalAddrs(apcLocal, 1);
    Quil_TestSetBroadcastAddr("127.0.0.1");
    Quil_TestSetMulticastAddr("127.0.0.1");
    Kesta_UpnpTestSetSearchOff(1);
    if (NQ_Init(dir, dir) != 0) {
        state.SkipWithError("NQ_Init failed");
        return;
    }
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        state.SkipWithError("NQ_Start failed");
        NQ_Destroy();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the network change settle
    const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (auto _ : state) {
        std::map<std::string, long> before = TicksByName();
        double cpu0 = CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        double used = CpuSeconds() - cpu0;
        std::map<std::string, long> after = TicksByName();
        state.counters["sdk_pct_of_core"] = 100.0 * used / wall;
        for (const auto &entry : after) {
            long delta = entry.second - before[entry.first];
            if (entry.first == "cfg_task" || entry.first == "nvr_cfg" || entry.first == "md_mng") {
                state.counters[entry.first + "_pct"] = 100.0 * (static_cast<double>(delta) / tick) / wall;
            }
        }
    }
    NQ_Stop();
    NQ_Destroy();
    std::string rm = std::string("rm -rf '") + dir + "'";
    (void)system(rm.c_str());
}
BENCHMARK(BM_IdleSdk)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
