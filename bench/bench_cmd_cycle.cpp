// The command client's real 20 ms cycle through libnimbal's public exports against the fake cloud on loopback:
// answers a second sustained, a burst of 100 held answers released at once, and the time from an answer's arrival to
// its callback (the send-to-callback time less the fake cloud's bare loopback round trip, timed in the same run).
// Goals: 45 to 55 answers a second; the burst handled within 2.5 s with none lost; median <= 25 ms, p99 <= 45 ms.
//   build/bench/bench_cmd_cycle
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "nimbal.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::string kSource = BENCH_SOURCE_DIR;
const std::string kWork = std::string(BENCH_BUILD_DIR) + "/bench-cmd-cycle";
const std::string kCerts = std::string(BENCH_BUILD_DIR) + "/test-certs";
const char *const kToken = "BenchTok-0123456789abcdef0123456";  // 32 characters: the length the SDK keeps

int g_control = -1;  // the fake cloud's control connection
std::atomic<int> g_status{0};
std::mutex g_mutex;
std::vector<Clock::time_point> g_answered;  // by request id, from kFirstId
std::atomic<int> g_answers{0};
constexpr uint32_t kFirstId = 1000;
constexpr int kMaxRequests = 4000;
uint32_t g_next = kFirstId;

void OnStatus(int iStatus, int) { g_status = iStatus; }

void OnCommon(uint32_t uiReqId, int) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (uiReqId >= kFirstId && uiReqId < kFirstId + kMaxRequests) {
        g_answered[uiReqId - kFirstId] = Clock::now();
    }
    ++g_answers;
}

std::string Control(const std::string &line) {
    std::string out = line + "\n";
    if (send(g_control, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
        return "";
    }
    std::string reply;
    char c = 0;
    while (recv(g_control, &c, 1, 0) == 1 && c != '\n') {
        reply += c;
    }
    return reply;
}

bool StartCloud() {
    if (g_control >= 0) {
        return true;
    }
    std::string ready = kWork + "/cloud.ready";
    std::string prepare = "rm -rf '" + kWork + "' && mkdir -p '" + kWork + "' && '" + kSource +
                          "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null";
    if (system(prepare.c_str()) != 0) {
        return false;
    }
    std::string cmd = "PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 '" + kSource + "/tests/peers/fake_cloud.py' --cert '" +
                      kCerts + "/server.pem' --key '" + kCerts + "/server.key' --log '" + kWork +
                      "/cloud.log' --deadline 900 --timeout 60 --ready-file '" + ready + "' >/dev/null 2>&1 &";
    if (system(cmd.c_str()) != 0) {
        return false;
    }
    int https = 0, control = 0;
    for (int i = 0; i < 200 && control == 0; ++i) {
        std::ifstream in(ready);
        std::string line;
        if (std::getline(in, line)) {
            size_t at = line.find("\"https_port\":");
            size_t ctl = line.find("\"control_port\":");
            if (at != std::string::npos && ctl != std::string::npos) {
                https = atoi(line.c_str() + at + 13);
                control = atoi(line.c_str() + ctl + 15);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (control == 0) {
        return false;
    }
    g_control = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(control));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(g_control, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        return false;
    }
    g_answered.assign(kMaxRequests, Clock::time_point());
    std::string sign = "localhost:" + std::to_string(https);
    std::string log = kWork + "/sdk.log";
    if (freopen(log.c_str(), "w", stderr) == nullptr) {  // the SDK logs to stderr; keep the table readable
        return false;
    }
    if (NQ_SetCaFile((kCerts + "/ca.pem").c_str()) != 0 || NQ_Init(kWork.c_str(), kWork.c_str()) != 0) {
        return false;
    }
    NQ_SetSeverStatus(OnStatus);
    NQ_SetDeviceCommonRspFun(OnCommon);
    NQ_SetAuthInfo("bench-company", "bench-app");
    NQ_SetLocalSignAddr(sign.c_str());
    NQ_SetUserLoginInfByQrcode(kToken, "bench-user");
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        return false;
    }
    for (int i = 0; i < 300 && g_status.load() != 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return g_status.load() == 4;
}

bool Send(uint32_t uiId) { return NQ_SetPeerInIotBuss(uiId, "DEV1", 1093, 1, "b") == 0; }

// Waits until the answers of [first, first + n) have all arrived or the time is up; the number that arrived.
int WaitAnswers(uint32_t first, int n, std::chrono::milliseconds within) {
    auto deadline = Clock::now() + within;
    int got = 0;
    while (Clock::now() < deadline) {
        got = 0;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            for (int i = 0; i < n; ++i) {
                got += g_answered[first - kFirstId + i] != Clock::time_point() ? 1 : 0;
            }
        }
        if (got == n) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return got;
}

Clock::time_point AnsweredAt(uint32_t id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_answered[id - kFirstId];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// 300 requests at 60 a second, every one answered at once, so answers arrive faster than one a cycle but never more
// than the 100 the queue holds: the cycle's own pace, between the 50th and the last callback.
void BM_SustainedAnswers(benchmark::State &state) {
    if (!StartCloud()) {
        state.SkipWithError("the fake cloud or the SDK did not come up");
        return;
    }
    const int n = 300;
    for (auto _ : state) {
        Control(R"({"script":{"method":"3394","code":0,"count":300}})");
        uint32_t first = g_next;
        g_next += n;
        auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            Send(first + i);
            std::this_thread::sleep_until(start + std::chrono::microseconds(16667) * (i + 1));
        }
        int got = WaitAnswers(first, n, std::chrono::seconds(30));
        std::vector<Clock::time_point> at;
        for (int i = 0; i < n; ++i) {
            if (AnsweredAt(first + i) != Clock::time_point()) {
                at.push_back(AnsweredAt(first + i));
            }
        }
        std::sort(at.begin(), at.end());
        double rate = at.size() > 60 ? (static_cast<double>(at.size()) - 50.0) * 1000.0 / Ms(at.back() - at[49]) : 0;
        state.counters["answers_per_s"] = rate;
        state.counters["lost"] = n - got;
    }
}
BENCHMARK(BM_SustainedAnswers)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// 100 answers held by the cloud, then released together: the queue takes them all and the cycle works them off.
void BM_BurstOf100(benchmark::State &state) {
    if (!StartCloud()) {
        state.SkipWithError("the fake cloud or the SDK did not come up");
        return;
    }
    const int n = 100;
    for (auto _ : state) {
        Control(R"({"script":{"method":"3394","code":0,"count":100,"hold":true}})");
        uint32_t first = g_next;
        g_next += n;
        for (int i = 0; i < n; ++i) {
            Send(first + i);
        }
        // Every request reaches the cloud before the release.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        auto released = Clock::now();
        Control(R"({"release":"3394"})");
        int got = WaitAnswers(first, n, std::chrono::seconds(10));
        Clock::time_point last = released;
        for (int i = 0; i < n; ++i) {
            last = std::max(last, AnsweredAt(first + i));
        }
        state.counters["release_to_last_ms"] = Ms(last - released);
        state.counters["lost"] = n - got;
    }
}
BENCHMARK(BM_BurstOf100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Requests at 25 a second (below the cycle's pace): send-to-callback less the median bare round trip to the cloud.
void BM_ArrivalToCallback(benchmark::State &state) {
    if (!StartCloud()) {
        state.SkipWithError("the fake cloud or the SDK did not come up");
        return;
    }
    const int n = 100;
    for (auto _ : state) {
        std::vector<double> bare;
        for (int i = 0; i < 50; ++i) {
            auto t0 = Clock::now();
            Control(R"({"stats":true})");
            bare.push_back(Ms(Clock::now() - t0));
        }
        double bare_ms = Percentile(bare, 0.5);
        Control(R"({"script":{"method":"3394","code":0,"count":100}})");
        uint32_t first = g_next;
        g_next += n;
        std::vector<Clock::time_point> sent(n);
        for (int i = 0; i < n; ++i) {
            sent[i] = Clock::now();
            Send(first + i);
            std::this_thread::sleep_until(sent[i] + std::chrono::milliseconds(40));
        }
        int got = WaitAnswers(first, n, std::chrono::seconds(10));
        std::vector<double> waits;
        for (int i = 0; i < n; ++i) {
            if (AnsweredAt(first + i) != Clock::time_point()) {
                waits.push_back(std::max(0.0, Ms(AnsweredAt(first + i) - sent[i]) - bare_ms));
            }
        }
        state.counters["bare_round_trip_ms"] = bare_ms;
        state.counters["median_ms"] = Percentile(waits, 0.5);
        state.counters["p99_ms"] = Percentile(waits, 0.99);
        state.counters["lost"] = n - got;
    }
}
BENCHMARK(BM_ArrivalToCallback)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_control >= 0) {
        NQ_Stop();
        NQ_Destroy();
        Control(R"({"stop":true})");
        close(g_control);
    }
    return 0;
}
