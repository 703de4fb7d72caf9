// Cloud sessions against tests/peers/fake_store_ranged.py over TLS on loopback, driven by the running cloud threads,
// each beside curl -r of the same range of the same object from the same store in the same run:
//   - a cloud PS file kept in the cloud cache (NQ_CreatCloudStreamPs's session, kind 14): a 32 MB download;
//   - one cloud slice session (kind 1) over a 32 MB slice object, its camera cache drained as fast as it fills.
// Counters: our rate (at least 8 MB/s wanted for both), curl's rate and the ratio of the two.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "../tests/sdk/transport/sdk_test_util.h"
#include "kesta.h"
#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_cache.h"
#include "seam_fakes.h"
#include "transport/tras_rsp.h"

namespace {

const std::string kSource = BENCH_SOURCE_DIR;
const std::string kBuild = BENCH_BUILD_DIR;
const std::string kCerts = kBuild + "/test-certs";
constexpr uint32_t kFileSize = 32u * 1000u * 1000u;
const std::string kName = "20240509100000-20240509110000";

std::atomic<int> g_iStatus{0};
std::atomic<int> g_iFailed{0};  // a first status that refused the session

int OnStatus(const char *, uint32_t, int iCode, int iValue) {
    g_iStatus.store(iCode == 0 ? -1 : iCode);
    if (iCode == 1 && iValue != 0) g_iFailed.store(1);
    return 0;
}

int PortOf(const std::string &text, const std::string &key) {
    size_t at = text.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : atoi(text.c_str() + at + key.size() + 4);
}

// The object-store peer over a folder of objects and the cloud context on the seam fakes, for one benchmark.
class CloudBench {
public:
    sdktest::ScratchDir dir;
    std::string objects = dir.Path() + "/objects";
    int iPort = 0;

    // Certificates, the store and the context; false (with the reason given to state) when any is missing.
    bool Start(benchmark::State &state) {
        const std::string ready = dir.Path() + "/ready.json";
        pid_ = fork();
        if (pid_ == 0) {
            execlp("python3", "python3", (kSource + "/tests/peers/fake_store_ranged.py").c_str(), "--certs",
                   kCerts.c_str(), "--objects", objects.c_str(), "--log", (dir.Path() + "/store.log").c_str(),
                   "--ready", ready.c_str(), "--deadline", "600", static_cast<char *>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 200 && iPort == 0; ++i) {
            std::ifstream in(ready);
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            iPort = PortOf(text, "tls_port");
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (iPort == 0) {
            state.SkipWithError("the store did not come up");
            return false;
        }
        Quil_SysInit(dir.Path().c_str());
        nqfake::InstallSeams();
        nqfake::GetState().bLinkAuthorised = true;
        nqfake::GetState().cachePath = dir.Path() + "/cache";
        Tras_RspInit();
        Md_PlayCacheInit();
        Kesta_SSL_SetCaFile((kCerts + "/ca.pem").c_str());
        Md_Cloud_Init();
        Md_Cloud_SetStatusHook(OnStatus);
        Md_Cloud_Start();
        started_ = true;
        return true;
    }

    // curl's rate (bytes/s) for a range of an object of the store.
    double Curl(const std::string &path, uint64_t ullFrom, uint64_t ullTo) const {
        const std::string curl = "curl -s -o /dev/null --cacert '" + kCerts + "/ca.pem' -r " + std::to_string(ullFrom) +
                                 "-" + std::to_string(ullTo) + " -w '%{speed_download}' '" + Url(path) + "'";
        double d = 0;
        if (FILE *f = popen(curl.c_str(), "r")) {
            char ac[64] = "";
            if (fgets(ac, sizeof(ac), f) != nullptr) d = atof(ac);
            pclose(f);
        }
        return d;
    }

    std::string Url(const std::string &path) const { return "https://localhost:" + std::to_string(iPort) + "/" + path; }

    ~CloudBench() {
        if (started_) {
            Md_Cloud_Stop();
            Md_Cloud_Destroy();
            Md_Cloud_SetStatusHook(nullptr);
            Kesta_SSL_SetCaFile(nullptr);
            Md_PlayCacheDestroy();
            nqfake::RemoveSeams();
            Tras_RspDestroy();
            Quil_SysDestroy();
        }
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
    bool started_ = false;
};

void Counters(benchmark::State &state, double dRate, double dCurl) {
    state.counters["MB_per_s"] = dRate / 1e6;
    state.counters["curl_MB_per_s"] = dCurl / 1e6;
    state.counters["ours_to_curl"] = dCurl > 0 ? dRate / dCurl : 0;
}

void BM_CloudPsDownload32MB(benchmark::State &state) {
    CloudBench b;
    const std::string object = b.objects + "/obj/" + kName + ".ps";
    std::string cmd = "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null && mkdir -p '" +
                      b.objects + "/obj' '" + b.dir.Path() + "/cache' && openssl rand -out '" + object + "' " +
                      std::to_string(kFileSize);
    if (system(cmd.c_str()) != 0) {
        state.SkipWithError("no certificates or no object");
        return;
    }
    if (!b.Start(state)) return;
    const std::string url = b.Url("obj/" + kName + ".ps");
    sdktest::ScratchDir &dir = b.dir;
    double dSeconds = 0;
    for (auto _ : state) {
        // Every round downloads the whole file again: no progress file, no cached copy.
        system(("rm -rf '" + dir.Path() + "/cache/cloud'").c_str());
        g_iStatus.store(0);
        auto t0 = std::chrono::steady_clock::now();
        uint32_t sid = Md_Cloud_CreatStreamPs("BENCH", "2024-05-09", -1, url.c_str(), kName.c_str(), "", "");
        // The first report comes once the file is whole (its bytes are no PS, so the player gives up at once).
        while (sid != 0 && g_iStatus.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(d);
        dSeconds += d;
        if (sid != 0) Md_Cloud_CloseStream(sid);
        const std::string got = dir.Path() + "/cache/cloud/BENCH/2024-05-09/" + kName + ".ps";
        if (sid == 0 || system(("cmp -s '" + got + "' '" + object + "'").c_str()) != 0) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    const double dRate = state.iterations() * static_cast<double>(kFileSize) / dSeconds;
    // curl from the same store, as the ceiling of this machine and store.
    Counters(state, dRate, b.Curl("obj/" + kName + ".ps", 0, kFileSize - 1));
}
BENCHMARK(BM_CloudPsDownload32MB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Waits at most 20 s for the answer handler of a SEQID and hands it the answer; false when none came.
bool Answer(uint32_t uiSeq, const std::string &json) {
    for (int i = 0; i < 2000; ++i) {
        if (PFUN_TRAS_RSP_CB cb = Tras_TakeRspCbNode(uiSeq)) {
            cb(uiSeq, Kesta_Json_Parse(json.c_str()));
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One kind-1 session over a 32 MB slice object, from its first key frame to its end, while a reader drains the
// camera cache as fast as it fills: bytes from the first key frame's position to the end per second.
void BM_CloudSliceSession32MB(benchmark::State &state) {
    CloudBench b;
    const std::string made = b.dir.Path() + "/slice";
    std::string cmd = "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null && mkdir -p '" +
                      b.objects + "/obj' '" + b.dir.Path() + "/cache' && python3 '" + kSource +
                      "/tests/sdk/cloudmedia/make_slices.py' bulk '" + made + "' 32 >/dev/null && cp '" + made +
                      "/object' '" + b.objects + "/obj/slice1'";
    if (system(cmd.c_str()) != 0) {
        state.SkipWithError("no certificates or no slice object");
        return;
    }
    const std::string des = ReadAll(made + "/des.json");
    const uint64_t ullMs = std::strtoull(des.c_str() + des.find("\"ms\": ") + 6, nullptr, 10);
    const uint64_t ullFrom = std::strtoull(des.c_str() + des.find("\"p\": ") + 5, nullptr, 10);
    if (!b.Start(state)) return;
    // The day's slice list: one slice of the object's length at 10:00:00.
    const int iSeconds = atoi(des.c_str() + des.find("\"ep\": ") + 6) / 1000;
    if (Md_Cloud_ReqList(900, "BENCH", -1, 0, "2024-05-09", 1) != 0 ||
        !Answer(900, "{\"CODE\":0,\"BODY\":{\"Events\":[{\"StartTime\":\"2024-05-09 10:00:00\",\"Duration\":" +
                         std::to_string(iSeconds) + ",\"FileID\":\"B1\"}]}}")) {
        state.SkipWithError("the slice list was not asked");
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the answer is taken on the cloud thread
    const std::string answer = "{\"CODE\":0,\"BODY\":{\"Description\":" + des +
                               ",\"Data\":{\"Path\":\"obj/slice1\",\"Host\":\"localhost:" + std::to_string(b.iPort) +
                               "\",\"x-amz-content-sha256\":\"s\",\"Authorization\":\"a\",\"X-Amz-Date\":\"d\"}}}";
    const std::string day = b.dir.Path() + "/cache/cloud/BENCH/2024-05-09";
    double dSeconds = 0;
    uint64_t ullBytes = 0;
    for (auto _ : state) {
        // Every round reads the slice from the store again: no descriptor, no local copy.
        system(("rm -f '" + day + "/B1.des' '" + day + "/B1.data' '" + day + "/B1.data.tmp'").c_str());
        g_iStatus.store(0);
        g_iFailed.store(0);
        const uint32_t sid = Md_Cloud_CreatStream("BENCH", -1, 0, "2024-05-09 10:00:00", 0);
        std::atomic<bool> bStop{false};
        std::atomic<uint64_t> ullRead{0};
        std::thread drain([&] {
            stru_MD_PLAY_READ_HANDLE *r = nullptr;
            while (!bStop.load()) {
                if (r == nullptr && (r = Md_VideoPlayCreatReadHandle("BENCH", sid * 16)) == nullptr) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                uint8_t *p = nullptr, type = 0;
                uint32_t ts = 0;
                const int len = Md_VideoPlayReadFrame(r, &p, &type, &ts, nullptr);
                if (len > 0) {
                    ullRead += static_cast<uint64_t>(len);
                } else if (len != MD_READ_INFO) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            }
            if (r != nullptr) Md_VideoPlayDestroyReadHandle(r);
        });
        const bool bAsked = sid != 0 && Answer(sid, answer);
        const auto t0 = std::chrono::steady_clock::now();
        while (bAsked && g_iStatus.load() != 3 && g_iFailed.load() == 0 &&
               std::chrono::steady_clock::now() - t0 < std::chrono::seconds(120)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const double d = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bStop = true;
        drain.join();
        state.SetIterationTime(d);
        dSeconds += d;
        ullBytes += ullMs - ullFrom;
        if (sid != 0) Md_Cloud_CloseStream(sid);
        if (g_iStatus.load() != 3 || ullRead.load() == 0) {
            state.SkipWithError("the session did not play its slice out");
            break;
        }
        state.counters["frame_MB"] = static_cast<double>(ullRead.load()) / 1e6;
    }
    Counters(state, dSeconds > 0 ? static_cast<double>(ullBytes) / dSeconds : 0,
             b.Curl("obj/slice1", ullFrom, ullMs - 1));
}
BENCHMARK(BM_CloudSliceSession32MB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
