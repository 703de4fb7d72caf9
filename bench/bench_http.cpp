// The HTTP(S) client against the local fake address service, beside curl on the same server: a POST round trip
// (new connection, handshake, small answer) and a 50 MB GET. Counters: our median and curl's, and their ratio.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "kesta.h"
#include "quil.h"
#include "transport/tras_http.h"

namespace {

const std::string kSource = BENCH_SOURCE_DIR;
const std::string kCerts = std::string(BENCH_BUILD_DIR) + "/test-certs";
// Both clients post these bytes: ours straight from memory, curl from the file that StartService()
// writes.
const std::string kBody =
    "{\"METHOD\":\"4110\",\"SEQID\":\"1\",\"BODY\":{\"Proto\":\"DIZA\",\"SDKVersion\":\"51642368\"}}";
// 52,428,800 bytes. The number goes into the request path and is also the byte count a complete
// answer must reach.
constexpr uint32_t kGetSize = 50u * 1024u * 1024u;

// 0 means the service is not up yet; StartService() uses this as its "already done" mark.
int g_port = 0;
// Port on which main() asks the service to stop; 0 means there is nothing to stop.
int g_control = 0;

// Both benchmarks call this, but the service is started once: as soon as a port is known, later
// calls return at once.
bool StartService() {
    if (g_port != 0) {
        return true;
    }
    std::string ready = std::string(BENCH_BUILD_DIR) + "/bench-http-ready.json";
    // The old ready file must go before the service starts, or the loop below could read a port
    // left by an earlier run. The && chain makes a failed certificate step fail the whole command.
    std::string prepare =
        "'" + kSource + "/tests/tools/make-test-certs.sh' '" + kCerts + "' >/dev/null && rm -f '" + ready + "'";
    if (system(prepare.c_str()) != 0) {
        return false;
    }
    std::string cmd = "PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 '" + kSource +
                      "/tests/peers/fake_cloud/address_service.py' --cert '" + kCerts + "/server.pem' --key '" +
                      kCerts + "/server.key' --deadline 600 --ready-file '" + ready + "' >/dev/null 2>&1 &";
    // The trailing & lets the shell return at once, so a result of 0 does not prove that the
    // service runs; the ready file does.
    if (system(cmd.c_str()) != 0) {
        return false;
    }
    // Looks up to 100 times, 50 ms apart, so it gives up after about 5 seconds with g_port still
    // 0.
    for (int i = 0; i < 100 && g_port == 0; ++i) {
        std::ifstream in(ready);
        std::string line;
        if (std::getline(in, line)) {
            // The leading quote keeps this search from matching inside "control_port":. The
            // offsets 7 and 15 are the lengths of the two search texts, so atoi starts right
            // behind the colon: {"port":40001,"control_port":40002} gives 40001 and 40002.
            size_t at = line.find("\"port\":");
            size_t ctl = line.find("\"control_port\":");
            if (at != std::string::npos && ctl != std::string::npos) {
                g_port = atoi(line.c_str() + at + 7);
                g_control = atoi(line.c_str() + ctl + 15);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The temporary stream closes at the end of the statement, so the body is on file before curl
    // reads it.
    std::ofstream(std::string(BENCH_BUILD_DIR) + "/bench-http-body.json") << kBody;
    // Our client gets the same CA file that curl gets through --cacert.
    Kesta_SSL_SetCaFile((kCerts + "/ca.pem").c_str());
    return g_port != 0 && Tras_Httpclient_Init() == 0;
}

// One line of curl's --write-out for a run against the service.
double Curl(const std::string &args, const char *pcWriteOut) {
    // With -s and the body sent to /dev/null, the --write-out value is all that reaches the pipe.
    // curl measures it itself, so starting the process does not count.
    std::string cmd = "curl -s -o /dev/null --cacert '" + kCerts + "/ca.pem' -w '" + pcWriteOut + "' " + args;
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    // No output leaves the text empty and yields 0, while a failed popen yields -1; the callers'
    // std::max keeps both out of the divisor.
    char ac[64] = "";
    if (fgets(ac, sizeof(ac), f) == nullptr) {
        ac[0] = '\0';
    }
    pclose(f);
    return atof(ac);
}

// pcPath must start with a slash, and g_port must be set, so StartService() comes first.
std::string Url(const char *pcPath) { return "https://localhost:" + std::to_string(g_port) + pcPath; }

// Turns the client's callbacks into a blocking call. Its address travels as the user pointer, so
// it must outlive the request.
struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    bool bDone = false;
    bool bOk = false;
    uint64_t ullBytes = 0;
    uint32_t uiCode = 0;
    // Adds without the lock and so relies on the data calls being over before Finished. End() then
    // takes the lock, which makes the total visible to the thread that sees bDone.
    static void Data(const uint8_t *, uint32_t n, void *u) { static_cast<Waiter *>(u)->ullBytes += n; }
    static void Finished(void *u) { static_cast<Waiter *>(u)->End(true); }
    static void Failed(void *u, uint32_t code) {
        static_cast<Waiter *>(u)->uiCode = code;
        static_cast<Waiter *>(u)->End(false);
    }
    // Notifying under the lock matters: the waiter sits on the caller's stack and may be destroyed
    // soon after Wait() returns, which cannot happen before the lock is released.
    void End(bool ok) {
        std::lock_guard<std::mutex> lock(m);
        bDone = true;
        bOk = ok;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock<std::mutex> lock(m);
        // The predicate covers an answer that came before the wait began as well as spurious
        // wakeups. After 60 seconds without an end, Wait() returns false.
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return bDone; });
        return bDone && bOk;
    }
};

// Sorts its own copy, leaving the caller's samples in order. An even count takes the upper middle
// one: of 30 samples, index 15.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_PostRoundTrip(benchmark::State &state) {
    if (!StartService()) {
        state.SkipWithError("the address service did not start");
        return;
    }
    stru_QUIL_ADDR a{};
    Quil_InetAddr("127.0.0.1", static_cast<uint16_t>(g_port), &a);
    std::vector<double> ours;
    for (auto _ : state) {
        Waiter w;
        auto t0 = std::chrono::steady_clock::now();
        // Wait() runs only if the request was accepted with 0, so a refused one does not sit out
        // the 60 seconds.
        if (Tras_Httpsclient_SendAsyncPostRequest(&a, "localhost", "/districlient", kBody.data(),
                                                  static_cast<uint32_t>(kBody.size()), Waiter::Data, Waiter::Finished,
                                                  Waiter::Failed, &w, nullptr) != 0 ||
            !w.Wait()) {
            // Code 0 here means that Failed never ran: the request was refused or the wait timed
            // out.
            state.SkipWithError(("a POST failed with " + std::to_string(w.uiCode)).c_str());
            return;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ours.push_back(s);
        state.SetIterationTime(s);
    }
    std::vector<double> curl;
    // -d makes curl send a POST and @ names the body file. curl strips line breaks from such a
    // file; kBody has none, so both clients send the same body.
    std::string args = "-d @'" + std::string(BENCH_BUILD_DIR) + "/bench-http-body.json' " + Url("/districlient");
    for (int i = 0; i < 15; ++i) {
        curl.push_back(Curl(args, "%{time_total}"));
    }
    state.counters["median_ms"] = Median(ours) * 1000;
    state.counters["curl_median_ms"] = Median(curl) * 1000;
    // Above 1 means slower than curl: 6 ms against 4 ms gives 1.5.
    state.counters["ratio_to_curl"] = Median(ours) / std::max(Median(curl), 1e-6);
}
// UseManualTime reports the values given to SetIterationTime, so the setup within a pass is left
// out.
BENCHMARK(BM_PostRoundTrip)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_Get50MB(benchmark::State &state) {
    if (!StartService()) {
        state.SkipWithError("the address service did not start");
        return;
    }
    stru_QUIL_ADDR a{};
    Quil_InetAddr("127.0.0.1", static_cast<uint16_t>(g_port), &a);
    std::string path = "/blob/" + std::to_string(kGetSize);
    std::vector<double> ours;
    for (auto _ : state) {
        Waiter w;
        auto t0 = std::chrono::steady_clock::now();
        // An answer that finishes with the wrong number of bytes also counts as failed, though the
        // code shown is then 0.
        if (Tras_Httpsclient_SendAsyncGetRequest(&a, "localhost", path.c_str(), Waiter::Data, Waiter::Finished,
                                                 Waiter::Failed, &w, nullptr) != 0 ||
            !w.Wait() || w.ullBytes != kGetSize) {
            state.SkipWithError(("the GET failed with " + std::to_string(w.uiCode)).c_str());
            return;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Kept as bytes per second, the unit of curl's speed_download: 0.5 s gives 104,857,600,
        // shown as about 104.9 MB_per_s.
        ours.push_back(kGetSize / s);
        state.SetIterationTime(s);
    }
    std::vector<double> curl;
    for (int i = 0; i < 3; ++i) {
        curl.push_back(Curl(Url(path.c_str()), "%{speed_download}"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kGetSize);
    state.counters["MB_per_s"] = Median(ours) / 1e6;
    state.counters["curl_MB_per_s"] = Median(curl) / 1e6;
    // Here above 1 means faster than curl, the reverse of ratio_to_curl, because rates are
    // compared and not times.
    state.counters["share_of_curl"] = Median(ours) / std::max(Median(curl), 1.0);
}
BENCHMARK(BM_Get50MB)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Tras_Httpclient_Destroy();
    // The service runs in the background and does not end with this program, so it is told to stop
    // over its control port; recv waits for its reply or for the connection to close.
    if (g_control != 0) {
        std::string cmd = "/usr/bin/python3 -c 'import socket; s=socket.create_connection((\"127.0.0.1\", " +
                          std::to_string(g_control) + ")); s.sendall(b\"{\\\"stop\\\": true}\\n\"); s.recv(100)'";
        (void)system(cmd.c_str());
    }
    return 0;
}
