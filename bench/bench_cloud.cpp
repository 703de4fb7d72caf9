// A cloud PS file kept in the cloud cache (NQ_CreatCloudStreamPs's session, kind 14): a 32 MB download over TLS on
// loopback from tests/peers/fake_store_ranged.py, driven by the running cloud threads, beside curl -r of the same
// object from the same store in the same run. Counters: our rate (at least 8 MB/s wanted), curl's rate and the ratio
// of the two.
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

int OnStatus(const char *, uint32_t, int iCode, int) {
    g_iStatus.store(iCode == 0 ? -1 : iCode);
    return 0;
}

int PortOf(const std::string &text, const std::string &key) {
    size_t at = text.find("\"" + key + "\": ");
    return at == std::string::npos ? 0 : atoi(text.c_str() + at + key.size() + 4);
}

void BM_CloudPsDownload32MB(benchmark::State &state) {
    sdktest::ScratchDir dir;
    const std::string objects = dir.Path() + "/objects", ready = dir.Path() + "/ready.json";
    const std::string object = objects + "/obj/" + kName + ".ps";
    std::string cmd = "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null && mkdir -p '" +
                      objects + "/obj' '" + dir.Path() + "/cache' && openssl rand -out '" + object + "' " +
                      std::to_string(kFileSize);
    if (system(cmd.c_str()) != 0) {
        state.SkipWithError("no certificates or no object");
        return;
    }
    pid_t store = fork();
    if (store == 0) {
        execlp("python3", "python3", (kSource + "/tests/peers/fake_store_ranged.py").c_str(), "--certs",
               kCerts.c_str(), "--objects", objects.c_str(), "--log", (dir.Path() + "/store.log").c_str(), "--ready",
               ready.c_str(), "--deadline", "600", static_cast<char *>(nullptr));
        _exit(127);
    }
    int iPort = 0;
    for (int i = 0; i < 200 && iPort == 0; ++i) {
        std::ifstream in(ready);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        iPort = PortOf(text, "tls_port");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (iPort == 0) {
        state.SkipWithError("the store did not come up");
        kill(store, SIGTERM);
        waitpid(store, nullptr, 0);
        return;
    }
    const std::string url = "https://localhost:" + std::to_string(iPort) + "/obj/" + kName + ".ps";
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
    Md_Cloud_Stop();
    Md_Cloud_Destroy();
    Md_Cloud_SetStatusHook(nullptr);
    const double dRate = state.iterations() * static_cast<double>(kFileSize) / dSeconds;
    // curl from the same store, as the ceiling of this machine and store.
    std::string curl = "curl -s -o /dev/null --cacert '" + kCerts + "/ca.pem' -r 0-" + std::to_string(kFileSize - 1) +
                       " -w '%{speed_download}' '" + url + "'";
    double dCurl = 0;
    if (FILE *f = popen(curl.c_str(), "r")) {
        char ac[64] = "";
        if (fgets(ac, sizeof(ac), f) != nullptr) dCurl = atof(ac);
        pclose(f);
    }
    state.counters["MB_per_s"] = dRate / 1e6;
    state.counters["curl_MB_per_s"] = dCurl / 1e6;
    state.counters["ours_to_curl"] = dCurl > 0 ? dRate / dCurl : 0;
    Kesta_SSL_SetCaFile(nullptr);
    Md_PlayCacheDestroy();
    nqfake::RemoveSeams();
    Tras_RspDestroy();
    Quil_SysDestroy();
    kill(store, SIGTERM);
    waitpid(store, nullptr, 0);
}
BENCHMARK(BM_CloudPsDownload32MB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
