// Two figures of the cloud module. A 10 MB upload through NQ_UploadPtzJpgToServer (address request and report answered by a stand-in of the
// platform, the bytes going to tests/peers/fake_store.py over TLS on loopback), beside curl -T of the same file to the
// same store. Counters: our rate, its share of the channel's pacing cap (ten 2048-byte pieces per 10 ms), the CPU the
// process used meanwhile as a share of one core, curl's rate and the ratio of the two.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "../tests/sdk/transport/sdk_test_util.h"
#include "account/acc_store.h"
#include "cloud/cloud.h"
#include "kesta.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_http.h"
#include "transport/tras_rsp.h"

namespace {

const std::string kSource = BENCH_SOURCE_DIR;
const std::string kBuild = BENCH_BUILD_DIR;
const std::string kCerts = kBuild + "/test-certs";
constexpr uint32_t kFileSize = 10u * 1000u * 1000u;
// Works out at 2,048,000 bytes a second, so a 10,000,000-byte upload that keeps to the pacing
// needs about 4.9 s.
constexpr double kCapBytesPerS = 2048.0 * 10 / 0.010;

int g_port = 0;
// 1 means an upload is still running. The upload callback overwrites it; the wait loop leaves on
// any other value, and only 0 counts as success.
std::atomic<int> g_iResult{1};

// User plus system time of all threads in this process, so the platform thread's polling is
// included. Child processes such as the Python store and curl are not.
double CpuSeconds() {
    rusage r = {};
    getrusage(RUSAGE_SELF, &r);
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// The store runs in a background subshell, so the status of system() covers only the certificate
// script and the rm. A store that fails to start shows up as a port that stays 0. The old ready
// file is deleted first, or the loop below could pick up the port of an earlier run.
bool StartStore() {
    std::string ready = kBuild + "/bench-upload-ready.json";
    std::string cmd = "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null && rm -f '" +
                      ready + "' && (PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 '" + kSource +
                      "/tests/peers/fake_store.py' --cert '" + kCerts + "/server.pem' --key '" + kCerts +
                      "/server.key' --folder '" + kBuild + "/bench-upload-store' --deadline 600 --ready-file '" +
                      ready + "' >/dev/null 2>&1 &)";
    if (system(cmd.c_str()) != 0) {
        return false;
    }
    // Waits at most 200 x 50 ms, about 10 s. A file that is missing, empty or without the key
    // leaves the port at 0 and is read again in the next round.
    for (int i = 0; i < 200 && g_port == 0; ++i) {
        std::ifstream in(ready);
        std::string line;
        if (std::getline(in, line)) {
            size_t at = line.find("\"port\":");
            g_port = at != std::string::npos ? atoi(line.c_str() + at + 7) : 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return g_port != 0;
}

// Skips the nine characters of the marker and reads digits up to the closing quote: "SEQID":"17"
// gives 17. Text without the marker gives 0; a marker must be followed by a number, because stoul
// throws otherwise.
uint32_t SeqOf(const std::string &text) {
    size_t at = text.find("\"SEQID\":\"");
    return at == std::string::npos ? 0 : static_cast<uint32_t>(std::stoul(text.substr(at + 9)));
}

// Takes the callback waiting under this sequence number and runs it on the calling thread with the
// parsed answer. If nothing is waiting, the answer is dropped.
void Answer(uint32_t uiSeq, const std::string &json) {
    PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiSeq);
    if (pfun != nullptr) {
        pfun(uiSeq, Kesta_Json_Parse(json.c_str()));
    }
}

void BM_Upload10MB(benchmark::State &state) {
    sdktest::ScratchDir dir;
    std::string file = dir.Path() + "/big.jpg";
    // The file is made only once the store is up, and with exactly kFileSize bytes, because the
    // rate below is computed from that constant and not from the file.
    if (!StartStore() ||
        system(("openssl rand -out '" + file + "' " + std::to_string(kFileSize)).c_str()) != 0) {
        state.SkipWithError("no store or no file");
        return;
    }
    Quil_SysInit(dir.Path().c_str());
    nqfake::InstallSeams();
    nqfake::GetState().bLinkAuthorised = true;
    Tras_RspInit();
    Kesta_SSL_SetCaFile((kCerts + "/ca.pem").c_str());
    TRAS_FLAG_SET(TrasBase_GetBase()->ucNetType, 1);
    stru_NQ_MODULE struCloud = {};
    // Registration has to come first: it fills the zeroed struCloud with the functions that the
    // next two lines and the teardown call.
    NqCore_RegisterModule(NQ_MOD_CLOUD, nullptr, &struCloud);
    struCloud.pfunInit(dir.Path().c_str(), nullptr);
    struCloud.pfunStart();
    NQ_SetUploadFileRspFunc([](uint32_t, int iResult, const char *) { g_iResult.store(iResult); });
    std::atomic<bool> bDone{false};
    // Plays the platform: every 10 ms it looks through the recorded calls and answers new link
    // messages. Its polling delay is therefore part of the timed upload. It holds references to
    // locals of this function, so it must be joined before they go out of scope.
    std::thread platform([&] {
        std::set<std::string> seen;
        while (!bDone.load()) {
            for (const std::string &call : nqfake::Calls().Peek()) {
                // rfind with position 0 matches only at the start of the text. The set of whole
                // call texts keeps a message that is still listed in a later round from being
                // answered twice; the sequence number in the text tells separate requests apart.
                if (call.rfind("TrasLink_SendMsg(", 0) != 0 || !seen.insert(call).second) {
                    continue;
                }
                // This message gets the store's address to upload to; other link messages need no
                // more than a success code.
                if (call.find("\"3610\"") != std::string::npos) {
                    Answer(SeqOf(call), "{\"CODE\":0,\"BODY\":{\"Date\":\"x\",\"Files\":[{\"URL\":\"https://localhost:" +
                                            std::to_string(g_port) + "/bench/ours?sig=1\",\"FileID\":\"F\","
                                            "\"Bucket\":\"b\",\"Path\":\"p\"}]}}");
                } else {
                    Answer(SeqOf(call), "{\"CODE\":0}");
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    double dSeconds = 0;
    double dCpu = 0;
    uint32_t uiId = 1;
    for (auto _ : state) {
        // Must be reset before the upload starts, or the 0 left by the previous iteration would
        // end the wait at once.
        g_iResult.store(1);
        double dCpu0 = CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        NQ_UploadPtzJpgToServer(uiId++, "BENCH", file.c_str());
        // The 5 ms poll can add about that much to the measured time, roughly 0.1 % of an upload
        // at the pacing cap. Only the callback ends this wait.
        while (g_iResult.load() == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(d);
        dSeconds += d;
        dCpu += CpuSeconds() - dCpu0;
        // SkipWithError does not leave a range-based loop by itself, hence the break.
        if (g_iResult.load() != 0) {
            state.SkipWithError("the upload failed");
            break;
        }
    }
    // The thread has to end before the module is torn down and before its std::thread object is
    // destroyed, since destroying a joinable thread terminates the process.
    bDone.store(true);
    platform.join();
    struCloud.pfunStop();
    struCloud.pfunDestroy();
    NqCore_RegisterModule(NQ_MOD_CLOUD, &struCloud, nullptr);
    NQ_SetUploadFileRspFunc(nullptr);
    // Average over all iterations: two files in 10 s give 2,000,000 bytes a second, which is
    // reported as 2 MB_per_s and a share_of_cap of about 0.98.
    double dRate = state.iterations() * static_cast<double>(kFileSize) / dSeconds;
    // curl to the same store, as the ceiling of this machine and store.
    std::string curl = "curl -s -o /dev/null --cacert '" + kCerts + "/ca.pem' -w '%{speed_upload}' -T '" + file +
                       "' https://localhost:" + std::to_string(g_port) + "/bench/curl";
    // Stays 0 when curl cannot be run or prints nothing; the ratio is then reported as 0 instead
    // of dividing by zero. curl prints bytes per second, the same unit as dRate.
    double dCurl = 0;
    if (FILE *f = popen(curl.c_str(), "r")) {
        char ac[64] = "";
        if (fgets(ac, sizeof(ac), f) != nullptr) {
            dCurl = atof(ac);
        }
        pclose(f);
    }
    state.counters["MB_per_s"] = dRate / 1e6;
    state.counters["share_of_cap"] = dRate / kCapBytesPerS;
    state.counters["cpu_of_one_core"] = dCpu / dSeconds;
    state.counters["curl_MB_per_s"] = dCurl / 1e6;
    state.counters["ours_to_curl"] = dCurl > 0 ? dRate / dCurl : 0;
    nqfake::RemoveSeams();
    Tras_RspDestroy();
    Quil_SysDestroy();
}
// Manual time makes the report use the SetIterationTime values, which leave out the set-up and the
// curl run.
BENCHMARK(BM_Upload10MB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// A console-gateway query from the export to its callback, beside curl -d @body to the same path of the fake
// address service (a new connection and handshake each, as both make).
std::atomic<int> g_iGateway{0};

// Sends one command line to a peer's control port and waits for its answer line.
bool ControlLine(int iPort, const std::string &line) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(iPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The chain stops at the first failure, so later calls never see a bad descriptor. A partly
    // sent line counts as a failure.
    bool bOk = fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0 &&
               send(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size());
    char ac[256];
    // The content of the answer is not examined. Waiting for it keeps the caller from sending
    // queries before the peer has replied to the command; a closed connection returns 0 and so
    // counts as a failure.
    bOk = bOk && recv(fd, ac, sizeof(ac), 0) > 0;
    if (fd >= 0) {
        close(fd);
    }
    return bOk;
}

// Starts the address service, scripts its gateway answer over the control port, then times one
// query at a time from the call to its callback. The curl runs follow afterwards, so the two never
// compete for the service.
void BM_GatewayQuery(benchmark::State &state) {
    sdktest::ScratchDir dir;
    std::string ready = dir.Path() + "/ready.json";
    std::string cmd = "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts +
                      "' >/dev/null && (PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 '" + kSource +
                      "/tests/peers/fake_cloud/address_service.py' --cert '" + kCerts + "/server.pem' --key '" +
                      kCerts + "/server.key' --deadline 300 --ready-file '" + ready + "' >/dev/null 2>&1 &)";
    int iPort = 0;
    int iControl = 0;
    if (system(cmd.c_str()) == 0) {
        for (int i = 0; i < 200 && iPort == 0; ++i) {
            std::ifstream in(ready);
            std::string line;
            if (std::getline(in, line) && line.find("\"control_port\":") != std::string::npos) {
                // The opening quote in the search text keeps "port" from matching inside
                // "control_port". The offsets 7 and 15 are the lengths of the two keys with their
                // quotes and colon.
                iPort = atoi(line.c_str() + line.find("\"port\":") + 7);
                iControl = atoi(line.c_str() + line.find("\"control_port\":") + 15);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::string body = "{\"CODE\":0,\"BODY\":{\"OnlineStatus\":1}}";
    // The newline ends the command, as the control port takes one command per line.
    std::string script = "{\"gateway\":{\"kind\":\"json\",\"count\":0,\"body\":" + body + "}}\n";
    if (iPort == 0 || !ControlLine(iControl, script)) {
        state.SkipWithError("no address service");
        return;
    }
    Quil_SysInit(dir.Path().c_str());
    Kesta_SSL_SetCaFile((kCerts + "/ca.pem").c_str());
    NQ_ReqPoolInit();
    Tras_Httpclient_Init();
    std::string host = "localhost:" + std::to_string(iPort);
    NQ_SetLocalAbilityPlatAddr(host.c_str());
    // Maps the answer to 2 for code 0 and 3 for any other, so a service code of 1 cannot be
    // mistaken for the pending mark 1. Both values end the wait.
    NQ_SetGetDevInfFromDxFuncs(nullptr, [](uint32_t, int, int iCode) { g_iGateway.store(iCode == 0 ? 2 : 3); });
    std::vector<double> ours;
    uint32_t uiId = 1;
    for (auto _ : state) {
        g_iGateway.store(1);
        auto t0 = std::chrono::steady_clock::now();
        // A refused request must leave the loop here, because the wait below ends only when a
        // callback arrives.
        if (NQ_GetDeviceOnlineStatus(uiId++, "bench@x", "DID1") != 0) {
            state.SkipWithError("not queued");
            break;
        }
        // Polls far more finely than the upload benchmark, since a query is short and a 5 ms step
        // would distort its median.
        while (g_iGateway.load() == 1) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(d);
        ours.push_back(d);
    }
    Tras_Httpclient_Destroy();
    NQ_SetGetDevInfFromDxFuncs(nullptr, nullptr);
    // The temporary stream is closed at the end of this statement, so the body is completely
    // written before curl reads it. It names the same account and device as the timed queries.
    std::ofstream(dir.Path() + "/body.json") << "{\"SEQID\":\"1\",\"BODY\":{\"UserAccount\":\"bench@x\",\"DID\":\"DID1\"}}";
    std::vector<double> curl;
    for (int i = 0; i < 20; ++i) {
        // time_total is curl's own figure in seconds, so the cost of starting the shell and the
        // process is not counted against curl.
        std::string c = "curl -s -o /dev/null --cacert '" + kCerts + "/ca.pem' -w '%{time_total}' -d @'" + dir.Path() +
                        "/body.json' https://" + host + "/consolegw/GetDeviceOnlineStatus";
        if (FILE *f = popen(c.c_str(), "r")) {
            char ac[64] = "";
            if (fgets(ac, sizeof(ac), f) != nullptr) {
                curl.push_back(atof(ac));
            }
            pclose(f);
        }
    }
    // Takes a copy, so sorting leaves the caller's samples in order. With 20 samples it returns
    // index 10, the upper of the two middle values; an empty list gives 0, which the ratio below
    // checks for.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["median_ms"] = median(ours) * 1e3;
    state.counters["curl_median_ms"] = median(curl) * 1e3;
    state.counters["ours_to_curl"] = median(curl) > 0 ? median(ours) / median(curl) : 0;
    NQ_ReqPoolDestroy();
    Quil_SysDestroy();
}
// Twenty iterations match the twenty curl runs, so both medians rest on equally many samples when
// none fails.
BENCHMARK(BM_GatewayQuery)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
