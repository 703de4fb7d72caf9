// HTTP(S) client against the fake HTTPS address service (a Python peer with the test CA): the request bytes as the
// server recorded them, the outcome of each kind of answer, refusals, a stalled handshake, threads and logs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "kesta.h"
#include "quil.h"
#include "sdk_test_util.h"
#include "seam_fakes.h"
#include "transport/nq_core.h"
#include "transport/tras_http.h"

namespace {

using namespace std::chrono_literals;

// An unset variable and an empty one both come out as "", so callers need a single empty() check.
// HttpEnvironment uses it that way for ORV_BUILD_DIR.
std::string Env(const char *pcName) {
    const char *pc = getenv(pcName);
    return pc == nullptr ? std::string() : std::string(pc);
}

std::string CertDir() { return Env("ORV_BUILD_DIR") + "/test-certs"; }

// The certificate and key arguments of a peer serving the test certificate <stem>.pem.
std::string CertArgs(const std::string &stem) {
    return "--cert '" + CertDir() + "/" + stem + ".pem' --key '" + CertDir() + "/" + stem + ".key'";
}

// Runs /usr/bin/python3 with a short program and returns its standard output.
std::string RunPython(const std::string &program) {
    // The program travels inside a single-quoted shell word, so it must not contain a single quote
    // itself. Logged() therefore writes its Python strings with double quotes only.
    std::string cmd = "/usr/bin/python3 -c '" + program + "'";
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    std::string out;
    char ac[4096];
    size_t n;
    while ((n = fread(ac, 1, sizeof(ac), f)) > 0) {
        out.append(ac, n);
    }
    pclose(f);
    return out;
}

// Starts a Python peer of tests/peers in its own process, logging into and reporting in dir; its ready line, or ""
// when it did not come up. *piPid = its process id.
std::string StartPeer(const std::string &script, const std::string &args, const std::string &dir, pid_t *piPid) {
    std::string ready = dir + "/ready.json";
    // A ready file left in this directory would be read as the new peer's answer and give stale
    // ports. An old request log would shift the positions that Logged() counts on.
    std::string prepare = "mkdir -p '" + dir + "' && rm -f '" + ready + "' '" + dir + "/requests.jsonl'";
    if (system(prepare.c_str()) != 0) {
        return "";
    }
    // The shell puts the peer in the background, echoes its process id and exits, so pclose()
    // below does not wait for the peer. The peer's own output goes to /dev/null, which leaves the
    // id as the only text in the pipe.
    std::string cmd = "PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 '" + Env("ORV_SOURCE_DIR") + "/tests/peers/" +
                      script + "' " + args + " --deadline 90 --log '" + dir + "/requests.jsonl' --ready-file '" +
                      ready + "' >/dev/null 2>&1 & echo $!";
    FILE *f = popen(cmd.c_str(), "r");
    if (f == nullptr) {
        return "";
    }
    int iPid = 0;
    if (fscanf(f, "%d", &iPid) != 1) {
        iPid = 0;
    }
    pclose(f);
    *piPid = iPid;
    // Polls for up to 5 s (100 times 50 ms). A file that exists but is still empty counts as not
    // ready, and a process id of 0 skips the wait altogether.
    for (int i = 0; i < 100 && iPid > 0; ++i) {
        std::ifstream in(ready);
        std::string line;
        if (std::getline(in, line) && !line.empty()) {
            return line;
        }
        std::this_thread::sleep_for(50ms);
    }
    return "";
}

// The value is read directly after the name, so pcName must include the quotes and the colon. With
// the leading quote, "port": does not match inside "control_port":. A missing name gives -1, which
// the callers' "> 0" checks treat as a failed start.
int JsonField(const std::string &line, const char *pcName) {
    size_t at = line.find(pcName);
    return at == std::string::npos ? -1 : atoi(line.c_str() + at + strlen(pcName));
}

stru_QUIL_ADDR LoopbackAddr(int iPort, const char *pcIp = "127.0.0.1") {
    stru_QUIL_ADDR a{};
    Quil_InetAddr(pcIp, static_cast<uint16_t>(iPort), &a);
    return a;
}

// One address service in its own process, stopped through its control port (or its deadline).
class Service {
public:
    // The process id in the directory name keeps test programs running at the same time apart. The
    // peer's own id is dropped here, because Stop() goes through the control port. Success needs
    // both ports to be known.
    bool Start(const std::string &cert, const std::string &name) {
        m_dir = Env("ORV_BUILD_DIR") + "/http-test-" + name + "-" + std::to_string(getpid());
        m_log = m_dir + "/requests.jsonl";
        pid_t iPid = 0;
        std::string line = StartPeer("fake_cloud/address_service.py", CertArgs(cert), m_dir, &iPid);
        m_port = JsonField(line, "\"port\":");
        m_control = JsonField(line, "\"control_port\":");
        return m_port > 0 && m_control > 0;
    }
    void Stop() {
        // Clearing the control port makes a second Stop() do nothing, and a service that never
        // reported its port is not contacted at all.
        if (m_control > 0) {
            Command("{\"stop\": true}");
            m_control = 0;
        }
    }
    // Sends one control command and returns the answer line.
    std::string Command(const std::string &json) {
        // Each command uses a connection of its own and blocks until the answer line or the end of
        // the stream, so Mode() returns only after the service has replied. If the connection
        // fails the reply is empty, and Requests() then gives -1.
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_control));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string reply;
        if (connect(s, reinterpret_cast<sockaddr *>(&a), sizeof(a)) == 0) {
            std::string line = json + "\n";
            (void)!write(s, line.data(), line.size());
            char c;
            while (read(s, &c, 1) == 1 && c != '\n') {
                reply += c;
            }
        }
        close(s);
        return reply;
    }
    void Mode(const std::string &mode) { Command("{\"mode\": \"" + mode + "\"}"); }
    int Requests() { return Field(Command("{}"), "\"requests\":"); }
    stru_QUIL_ADDR Addr(const char *pcIp = "127.0.0.1") const { return LoopbackAddr(m_port, pcIp); }
    // The n-th logged request's member (read by Python's json, not by our code).
    std::string Logged(int n, const std::string &member) {
        // The filter keeps only log lines that have a "request" member, so n counts requests and
        // not log lines. sys.stdout.write adds no newline, which lets the tests compare the result
        // byte for byte.
        return RunPython("import json,sys; r=[json.loads(l) for l in open(\"" + m_log +
                         "\") if \"\\\"request\\\"\" in l]; sys.stdout.write(r[" + std::to_string(n) + "][\"" + member +
                         "\"])");
    }

private:
    static int Field(const std::string &line, const char *pcName) { return JsonField(line, pcName); }
    std::string m_dir, m_log;
    int m_port = 0;
    int m_control = 0;
};

// The TLS server that drips its bytes or cuts its stream (tests/peers/tls_stream_peer.py), ended by a signal.
class StreamPeer {
public:
    bool Start() {
        m_dir = Env("ORV_BUILD_DIR") + "/http-test-stream-" + std::to_string(getpid());
        std::string line = StartPeer("tls_stream_peer.py", CertArgs("server"), m_dir, &m_pid);
        m_port = JsonField(line, "\"port\":");
        m_dripPort = JsonField(line, "\"drip_port\":");
        return m_port > 0 && m_dripPort > 0;
    }
    void Stop() {
        // The check matters because kill() with process id 0 would signal the whole process group,
        // this test included.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            m_pid = 0;
        }
    }
    stru_QUIL_ADDR Addr() const { return LoopbackAddr(m_port); }
    stru_QUIL_ADDR DripAddr() const { return LoopbackAddr(m_dripPort); }
    // Whether a request of this path has come in.
    bool Received(const std::string &path) {
        // The file is opened afresh on each call, so lines added since the last call are seen. The
        // search text has no space after the colon and includes the closing quote, so /drip does
        // not match a longer path that starts the same way.
        std::ifstream in(m_dir + "/requests.jsonl");
        std::stringstream all;
        all << in.rdbuf();
        return all.str().find("\"path\":\"" + path + "\"") != std::string::npos;
    }

private:
    std::string m_dir;
    pid_t m_pid = 0;
    int m_port = 0;
    int m_dripPort = 0;
};

// These four are created once in HttpEnvironment::SetUp and shared by all tests, so a mode set on
// one of them lasts until somebody sets another.
StreamPeer *g_stream = nullptr;
Service *g_good = nullptr;   // server certificate for localhost, signed by the test CA
Service *g_other = nullptr;  // certificate for another name
Service *g_self = nullptr;   // self-signed

class HttpEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string cmd =
            "'" + Env("ORV_SOURCE_DIR") + "/tests/tools/make-test-certs.sh' '" + CertDir() + "' >/dev/null 2>&1";
        // The empty check comes first so that the script is not run when ORV_BUILD_DIR is unset,
        // where CertDir() would be /test-certs at the root of the file system.
        if (Env("ORV_BUILD_DIR").empty() || system(cmd.c_str()) != 0) {
            fprintf(stderr, "test certificates can't be made\n");
            exit(77);
        }
        g_good = new Service;
        g_other = new Service;
        g_self = new Service;
        g_stream = new StreamPeer;
        if (!g_good->Start("server", "good") || !g_other->Start("other", "other") || !g_self->Start("self", "self") ||
            !g_stream->Start()) {
            fprintf(stderr, "the address service did not start\n");
            exit(77);
        }
        // This has to follow the certificate script, which fills the directory that ca.pem is read
        // from. The client checks the servers of these tests against this CA.
        Kesta_SSL_SetCaFile((CertDir() + "/ca.pem").c_str());
    }
    void TearDown() override {
        for (Service *s : {g_good, g_other, g_self}) {
            s->Stop();
            delete s;
        }
        g_stream->Stop();
        delete g_stream;
    }
};

// Registered during static initialization, so it is in place before the tests run. GoogleTest
// takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment *const g_env = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

// What the callbacks of one request saw.
struct Outcome {
    // Guards the fields written by the callbacks, which run on the client's thread while the test
    // reads them. It is not recursive, so Wait() and Calls() must not be used while holding it.
    std::mutex m;
    std::condition_variable cv;
    std::string body;
    int finished = 0;
    std::vector<uint32_t> failed;
    std::vector<std::string> threads;
    // Read without the lock, so it has to be set before the request is posted.
    std::function<void()> onEnd;

    static std::string ThreadName() {
        // On Linux a thread name holds at most 15 characters and the call needs room for 16 bytes,
        // so 32 is enough.
        char ac[32] = "";
        pthread_getname_np(pthread_self(), ac, sizeof(ac));
        return ac;
    }
    static void Data(const uint8_t *p, uint32_t n, void *u) {
        auto *o = static_cast<Outcome *>(u);
        std::lock_guard<std::mutex> lock(o->m);
        o->body.append(reinterpret_cast<const char *>(p), n);
        o->threads.push_back(ThreadName());
    }
    static void Finished(void *u) {
        auto *o = static_cast<Outcome *>(u);
        // Runs before the lock is taken and before the count goes up. A waiter that sees finished
        // == 1 therefore knows that onEnd has already returned, including any request it queued.
        if (o->onEnd) {
            o->onEnd();
        }
        std::lock_guard<std::mutex> lock(o->m);
        o->finished++;
        o->threads.push_back(ThreadName());
        // Notifying under the lock keeps the waiter from returning, and the test from destroying
        // cv, until notify_all() is done.
        o->cv.notify_all();
    }
    static void Failed(void *u, uint32_t code) {
        auto *o = static_cast<Outcome *>(u);
        std::lock_guard<std::mutex> lock(o->m);
        o->failed.push_back(code);
        o->threads.push_back(ThreadName());
        o->cv.notify_all();
    }
    // The limit is real time and is not moved by the test clock. Either kind of callback satisfies
    // the wait, so callers still have to check which one came. A call made after the callback
    // returns true at once.
    bool Wait(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, limit, [this] { return finished + failed.size() > 0; });
    }
    int Calls() {
        std::lock_guard<std::mutex> lock(m);
        return finished + static_cast<int>(failed.size());
    }
};

const char kBody[] = "{\"METHOD\":\"4110\",\"SEQID\":\"4242\",\"BODY\":{\"Proto\":\"DIZA\"}}";

// Returns 0 when the request is queued and -1 when it is refused. The host name is "localhost"
// whatever address is given, and o is handed to the callbacks, so it must outlive the request. The
// length comes from strlen(), so an empty body is sent as length 0.
int Post(const stru_QUIL_ADDR &a, Outcome *o, const char *pcPath = "/districlient", const char *pcBody = kBody,
         uint32_t *puiHandle = nullptr) {
    return Tras_Httpsclient_SendAsyncPostRequest(&a, "localhost", pcPath, pcBody, static_cast<uint32_t>(strlen(pcBody)),
                                                 Outcome::Data, Outcome::Finished, Outcome::Failed, o, puiHandle);
}

int Get(const stru_QUIL_ADDR &a, Outcome *o, const char *pcPath, uint32_t *puiHandle = nullptr) {
    return Tras_Httpsclient_SendAsyncGetRequest(&a, "localhost", pcPath, Outcome::Data, Outcome::Finished,
                                                Outcome::Failed, o, puiHandle);
}

std::string Md5(const std::string &data) {
    char acPath[] = "/tmp/http-md5-XXXXXX";
    // mkstemp() replaces the XXXXXX in acPath with the real name, which the command and unlink()
    // below then use. md5sum prints 32 hex digits before the file name, and only those are kept.
    int fd = mkstemp(acPath);
    (void)!write(fd, data.data(), data.size());
    close(fd);
    FILE *f = popen(("md5sum < " + std::string(acPath)).c_str(), "r");
    char ac[64] = "";
    (void)!fgets(ac, sizeof(ac), f);
    pclose(f);
    unlink(acPath);
    return std::string(ac, 32);
}

// md5sum of n pattern bytes 0..255 repeated, as the service makes them.
std::string PatternMd5(int n) {
    std::string s;
    // For n = 70000 the pattern runs through 273 full cycles (69888 bytes) and then 112 more, so
    // the last byte is 69999 & 0xFF = 111.
    for (int i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(i & 0xFF));
    }
    return Md5(s);
}

class HttpClientTest : public ::testing::Test {
protected:
    // The service keeps its last mode from one test to the next, so each test starts by setting it
    // back to "ok".
    void SetUp() override {
        ASSERT_EQ(Tras_Httpclient_Init(), 0);
        g_good->Mode("ok");
    }
    void TearDown() override {
        // The result is ignored because some tests have already ended the client themselves, and
        // then this call returns -1.
        Tras_Httpclient_Destroy();
        Quil_TestClockReset();
    }
};

TEST_F(HttpClientTest, RequestBytesAreThoseTheServerRecorded) {
    Outcome post;
    ASSERT_EQ(Post(g_good->Addr(), &post), 0);
    ASSERT_TRUE(post.Wait());
    Outcome get;
    // Goes over IPv6 loopback, while the expected head below still says "Host: localhost": the
    // header comes from the host argument and not from the address.
    ASSERT_EQ(Get(g_good->Addr("::1"), &get, "/blob/10"), 0);
    ASSERT_TRUE(get.Wait());
    // The service counts requests over its whole life, so the two of this test are the last two.
    // Waiting for the POST before sending the GET fixes their order as n - 2 and n - 1.
    int n = g_good->Requests();
    ASSERT_GE(n, 2);
    std::string expectPost =
        "POST /districlient HTTP/1.1\r\nHost: localhost\r\nUser-Agent: RODIZ/1.0\r\n"
        "Content-Length: " +
        std::to_string(strlen(kBody)) +
        "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nContent-Type: application/json\r\n"
        "Connection: keep-alive\r\n\r\n";
    // The comparison covers the order of the headers as well as their text. Content-Length is 56
    // for kBody; the GET head has neither Content-Length nor Content-Type.
    EXPECT_EQ(g_good->Logged(n - 2, "head"), expectPost);
    EXPECT_EQ(g_good->Logged(n - 2, "body"), kBody);
    EXPECT_EQ(g_good->Logged(n - 1, "head"),
              "GET /blob/10 HTTP/1.1\r\nHost: localhost\r\nUser-Agent: RODIZ/1.0\r\nAccept: */*\r\n"
              "Accept-Language: zh-cn\r\nConnection: keep-alive\r\n\r\n");
}

TEST_F(HttpClientTest, EachKindOfAnswerEndsInOneCallback) {
    struct Case {
        const char *pcMode;
        const char *pcGetPath;  // NULL: the lookup POST
        int iFinished;
        // 0 means that no failure is expected. Each row has either iFinished = 1 or a failure
        // code, never both.
        int iFailCode;
        int iBodyLen;  // pattern bytes expected in the body, -1: not checked
    };
    const Case cases[] = {
        {"ok", nullptr, 1, 0, -1},
        {"ok", "/blob/70000", 1, 0, 70000},
        {"404", nullptr, 0, 7, -1},
        {"no_length", "/blob/9000", 1, 0, 9000},
        {"chunked", "/blob/12345", 1, 0, 12345},
        {"close_mid_body", "/blob/9000", 0, 10, -1},
        {"garbage", nullptr, 0, 4, -1},
        {"interim", nullptr, 1, 0, -1},
        {"switching", nullptr, 0, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pcMode) + " " + (c.pcGetPath ? c.pcGetPath : "POST"));
        g_good->Mode(c.pcMode);
        Outcome o;
        ASSERT_EQ(c.pcGetPath ? Get(g_good->Addr(), &o, c.pcGetPath) : Post(g_good->Addr(), &o), 0);
        ASSERT_TRUE(o.Wait());
        std::this_thread::sleep_for(100ms);  // a second call would come now
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.finished, c.iFinished);
        EXPECT_EQ(o.failed.size(), c.iFailCode ? 1u : 0u);
        if (c.iFailCode && !o.failed.empty()) {
            EXPECT_EQ(o.failed[0], static_cast<uint32_t>(c.iFailCode));
        }
        // The bytes are checked as well as the count, so lost, repeated or reordered pieces show
        // up. 70000 bytes do not fit in one TLS record, which holds at most 16384.
        if (c.iBodyLen >= 0) {
            EXPECT_EQ(o.body.size(), static_cast<size_t>(c.iBodyLen));
            EXPECT_EQ(Md5(o.body), PatternMd5(c.iBodyLen));
        }
        if (!c.pcGetPath && c.iFinished) {
            EXPECT_NE(o.body.find("\"SEQID\":\"4242\""), std::string::npos) << o.body;
        }
    }
    // A port nobody listens on.
    int s = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    stru_QUIL_ADDR a{};
    // Port 0 lets the kernel choose a free port, which is read back after the bind. Once the
    // socket is closed nothing listens there, so a connection is refused.
    Quil_InetAddr("127.0.0.1", 0, &a);
    ASSERT_EQ(Quil_SocketBind(s, &a), 0);
    Quil_SocketGetLocalAddr(s, &a);
    Quil_SocketClose(s);
    Outcome refused;
    // Queuing still succeeds here; a failed connection is reported through the callback with code
    // 8 and not through the return value.
    ASSERT_EQ(Post(a, &refused), 0);
    ASSERT_TRUE(refused.Wait());
    ASSERT_EQ(refused.failed.size(), 1u);
    EXPECT_EQ(refused.failed[0], 8u);
}

TEST_F(HttpClientTest, ServerThatDoesNotVerifyGivesOneFailureAndNoData) {
    // The two servers fail for different reasons, one through its name and the other through its
    // missing CA signature. Both must give the same code 8 as a refused connection.
    for (Service *s : {g_other, g_self}) {
        Outcome o;
        ASSERT_EQ(Get(s->Addr(), &o, "/blob/100"), 0);
        ASSERT_TRUE(o.Wait());
        std::this_thread::sleep_for(200ms);
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.finished, 0);
        ASSERT_EQ(o.failed.size(), 1u);
        EXPECT_EQ(o.failed[0], 8u);
        EXPECT_TRUE(o.body.empty());
    }
}

TEST_F(HttpClientTest, SilentServerTimesOutOnTheTestClock) {
    Quil_TestClockSet(1800000000000LL);
    g_good->Mode("silence");
    Outcome post, get;
    int before = g_good->Requests();
    ASSERT_EQ(Post(g_good->Addr(), &post), 0);
    ASSERT_EQ(Get(g_good->Addr(), &get, "/blob/10"), 0);
    // Both requests must have reached the server before the clock moves, so that the time-outs hit
    // requests already waiting for an answer. This waits at least 2 s in real time before giving
    // up.
    for (int i = 0; i < 100 && g_good->Requests() < before + 2; ++i) {
        std::this_thread::sleep_for(20ms);
    }
    // 16 s is past the 15 s limit of a GET but short of the 30 s of a POST. The later 15 s bring
    // the total to 31 s, which ends the POST too.
    Quil_TestClockAdvance(16000);
    ASSERT_TRUE(get.Wait(3000ms));
    EXPECT_EQ(get.failed, std::vector<uint32_t>{6});
    EXPECT_EQ(post.Calls(), 0) << "a POST has 30 s";
    Quil_TestClockAdvance(15000);
    ASSERT_TRUE(post.Wait(3000ms));
    EXPECT_EQ(post.failed, std::vector<uint32_t>{6});
}

TEST_F(HttpClientTest, DownloadTimesOutOnlyWhenDataStops) {
    Quil_TestClockSet(1800000000000LL);
    g_good->Mode("drip");
    Outcome o;
    ASSERT_EQ(Get(g_good->Addr(), &o, "/blob/1000"), 0);
    // 20 bytes come 50 ms apart; between them the clock jumps 10 s twice (more than 15 s in all).
    for (size_t want : {2u, 6u}) {
        for (int i = 0; i < 200; ++i) {
            std::lock_guard<std::mutex> lock(o.m);
            if (o.body.size() >= want) {
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // The two jumps add up to 20 s, but at least four more bytes arrive between them. The
        // request survives only if each arrival restarts the 15 s limit.
        Quil_TestClockAdvance(10000);
    }
    // 20 bytes at 50 ms take about 1 s, so 1.5 s covers the whole drip. The answer is still
    // incomplete after that, and the next 16 s of silence must end it with code 6.
    std::this_thread::sleep_for(1500ms);  // the drip has ended
    EXPECT_EQ(o.Calls(), 0);
    Quil_TestClockAdvance(16000);
    ASSERT_TRUE(o.Wait(3000ms));
    EXPECT_EQ(o.failed, std::vector<uint32_t>{6});
    EXPECT_EQ(o.body.size(), 20u);
}

TEST_F(HttpClientTest, RefusedRequestsGiveMinusOneAndNoCallback) {
    Outcome o;
    std::string longPath = "/" + std::string(3000, 'a');
    // The slash plus 3000 letters makes 3001 characters, one too many. The next line cuts that to
    // exactly 3000 and is the only request in this block that gets queued.
    EXPECT_EQ(Post(g_good->Addr(), &o, longPath.c_str()), -1);
    EXPECT_EQ(Post(g_good->Addr(), &o, longPath.substr(0, 3000).c_str()), 0) << "3000 characters are allowed";
    EXPECT_EQ(Post(g_good->Addr(), &o, "/districlient", ""), -1);
    // A line break in the path would let the caller add a header line of its own to the request.
    EXPECT_EQ(Post(g_good->Addr(), &o, "/districlient\r\nX-Injected: 1"), -1);
    EXPECT_EQ(Post(g_good->Addr(), &o, ""), -1);
    stru_QUIL_ADDR a = g_good->Addr();
    EXPECT_EQ(Tras_Httpsclient_SendAsyncPostRequest(&a, "", "/districlient", kBody, 3, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr),
              -1);
    ASSERT_TRUE(o.Wait());
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(o.Calls(), 1) << "only the request that was queued calls back";

    // The next handle is 2147483646, and the one after it wraps to 1. Neither 2147483647 nor 0 is
    // handed out here; 0 is what the call returns once the client is gone, as checked below.
    ASSERT_EQ(TrasHttp_TestSetHandleCounter(2147483646u), 0);
    EXPECT_EQ(Tras_HttpCreateSyncHandleID(), 2147483646u);
    EXPECT_EQ(Tras_HttpCreateSyncHandleID(), 1u);
    Tras_Httpclient_Destroy();
    EXPECT_EQ(Post(g_good->Addr(), &o), -1) << "no client";
    EXPECT_EQ(Tras_HttpCreateSyncHandleID(), 0u);
}

TEST_F(HttpClientTest, CancelledRequestNeverCallsBack) {
    Quil_TestClockSet(1800000000000LL);
    g_good->Mode("silence");
    Outcome o;
    uint32_t uiHandle = 0;
    ASSERT_EQ(Post(g_good->Addr(), &o, "/districlient", kBody, &uiHandle), 0);
    EXPECT_NE(uiHandle, 0u);
    std::this_thread::sleep_for(100ms);
    Tras_HttpClientSlot_SetCancel(uiHandle);
    // 60 s is twice the limit of a POST, so a request that was still alive would time out now. The
    // real wait after it gives the client's thread time to act on the new clock value.
    Quil_TestClockAdvance(60000);
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(o.Calls(), 0);
}

TEST_F(HttpClientTest, PeerStalledInHandshakeDelaysNothingElse) {
    // Listens, so the kernel accepts the connection, but nobody ever reads or answers.
    int l = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    stru_QUIL_ADDR a{};
    Quil_InetAddr("127.0.0.1", 0, &a);
    ASSERT_EQ(Quil_SocketBind(l, &a), 0);
    ASSERT_EQ(Quil_SocketListen(l, 8), 0);
    Quil_SocketGetLocalAddr(l, &a);
    Outcome stalled[3], good;
    auto t0 = std::chrono::steady_clock::now();
    for (Outcome &o : stalled) {
        auto c0 = std::chrono::steady_clock::now();
        ASSERT_EQ(Post(a, &o), 0);
        // The call may only queue the request. Connecting or shaking hands inside it would make
        // the caller wait for a peer that never answers.
        EXPECT_LT(std::chrono::steady_clock::now() - c0, 10ms);
        // Spreads the stalled requests out so that each can get as far as its handshake before the
        // next one is queued.
        std::this_thread::sleep_for(30ms);
    }
    auto c0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Post(g_good->Addr(), &good), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - c0, 10ms);
    ASSERT_TRUE(good.Wait(1000ms));
    EXPECT_EQ(good.finished, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    for (Outcome &o : stalled) {
        EXPECT_EQ(o.Calls(), 0);
    }
    // Has to come before the outcomes go out of scope, since the pending requests still point to
    // them. After it returns no callback runs, which is why failed is read without the lock below.
    Tras_Httpclient_Destroy();  // the stalled ones end with 4 here
    for (Outcome &o : stalled) {
        EXPECT_EQ(o.failed, std::vector<uint32_t>{4});
    }
    Quil_SocketClose(l);
}

// A peer that sends one byte each 50 ms, in its handshake or in its answer, holds up no other request, fails with
// the time-out on the test clock, and does not hold up the client's end.
TEST_F(HttpClientTest, DrippingPeerHoldsUpNoOtherRequestAndTimesOut) {
    Quil_TestClockSet(1800000000000LL);
    Outcome alone, inHandshake, inBody, good, late;
    // Whatever fails below, the client ends (and calls back) while the outcomes still exist.
    struct ClientEnd {
        // Locals are destroyed in reverse order, so being declared after the outcomes makes this
        // run first, also when an ASSERT leaves the test early. After the explicit Destroy further
        // down it finds no client and does nothing more.
        ~ClientEnd() { Tras_Httpclient_Destroy(); }
    } clientEnd;
    // What a healthy request takes on this machine and build (a sanitizer makes the handshake slower).
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Post(g_good->Addr(), &alone), 0);
    ASSERT_TRUE(alone.Wait(2000ms));
    const auto lone = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(Post(g_stream->DripAddr(), &inHandshake), 0);
    ASSERT_EQ(Post(g_stream->Addr(), &inBody, "/drip"), 0);
    // Only the request to /drip can be waited for in the log. The other one is still in its
    // handshake and has sent no request yet, hence the extra 100 ms afterwards.
    for (int i = 0; i < 100 && !g_stream->Received("/drip"); ++i) {
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(g_stream->Received("/drip"));
    std::this_thread::sleep_for(100ms);  // both drips are under way
    t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(Post(g_good->Addr(), &good), 0);
    ASSERT_TRUE(good.Wait(2000ms));
    // The allowance is measured against the request made alone before, plus 200 ms, the time of
    // four dripped bytes.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, lone + 200ms) << "the drips held the healthy request up";
    EXPECT_EQ(good.finished, 1);
    EXPECT_EQ(inHandshake.Calls() + inBody.Calls(), 0);
    // 29 s leaves both POSTs just inside their 30 s, and the 2 s added later take them to 31 s.
    Quil_TestClockAdvance(29000);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(inHandshake.Calls() + inBody.Calls(), 0) << "a POST has 30 s";
    Quil_TestClockAdvance(2000);
    ASSERT_TRUE(inHandshake.Wait(2000ms));
    ASSERT_TRUE(inBody.Wait(2000ms));
    EXPECT_EQ(inHandshake.failed, std::vector<uint32_t>{TRAS_HTTP_ERR_TIMEOUT});
    EXPECT_EQ(inBody.failed, std::vector<uint32_t>{TRAS_HTTP_ERR_TIMEOUT});

    ASSERT_EQ(Post(g_stream->DripAddr(), &late), 0);
    std::this_thread::sleep_for(200ms);
    t0 = std::chrono::steady_clock::now();
    // Ends the client while a handshake is still dripping. It must come back within a second of
    // real time, without waiting for the peer or for the 30 s limit, and must fail the request on
    // the way.
    ASSERT_EQ(Tras_Httpclient_Destroy(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1000ms);
    EXPECT_EQ(late.failed, std::vector<uint32_t>{TRAS_HTTP_ERR_PARSE});
}

// A stream that ends without close_notify (a bare FIN anyone on the path can forge) ends an answer only when the
// answer's own framing has already completed it.
TEST_F(HttpClientTest, AnAnswerCutByABareFinIsAReceiveError) {
    const std::string kWhole = "{\"CODE\":0,\"SEQID\":\"4242\",\"BODY\":{\"EncKey\":\"0123456789abcdef\"}}";
    struct Case {
        const char *pcFraming;
        const char *pcEnd;
        bool bFinished;  // else failed with 10
    };
    // With a length or chunks the client can tell that the body is whole, so a FIN after it does
    // no harm. With "close" only the end of the stream marks the end of the body, so even a FIN
    // after the last byte has to count as a failure.
    const Case cases[] = {
        {"length", "notify", true},  {"length", "fin_before", false},  {"length", "fin_after", true},
        {"chunked", "notify", true}, {"chunked", "fin_before", false}, {"chunked", "fin_after", true},
        {"close", "notify", true},   {"close", "fin_before", false},   {"close", "fin_after", false},
    };
    for (const Case &c : cases) {
        std::string path = std::string("/cut/") + c.pcFraming + "/" + c.pcEnd;
        SCOPED_TRACE(path);
        Outcome o;
        ASSERT_EQ(Post(g_stream->Addr(), &o, path.c_str()), 0);
        ASSERT_TRUE(o.Wait());
        std::this_thread::sleep_for(50ms);  // a second call would come now
        std::lock_guard<std::mutex> lock(o.m);
        EXPECT_EQ(o.finished, c.bFinished ? 1 : 0);
        EXPECT_EQ(o.failed, c.bFinished ? std::vector<uint32_t>{} : std::vector<uint32_t>{TRAS_HTTP_ERR_RECV});
        if (c.bFinished) {
            EXPECT_EQ(o.body, kWhole);
        }
    }
}

TEST_F(HttpClientTest, CallbacksRunOnTheClientThreadAndMayQueueRequests) {
    Outcome first, second;
    stru_QUIL_ADDR a = g_good->Addr();
    // Runs on the client's thread from inside the finished callback. A client that called back
    // while holding the lock its queue needs would hang here.
    first.onEnd = [&] { EXPECT_EQ(Post(a, &second), 0); };
    ASSERT_EQ(Post(a, &first), 0);
    ASSERT_TRUE(first.Wait());
    ASSERT_TRUE(second.Wait());
    EXPECT_EQ(second.finished, 1);
    for (Outcome *o : {&first, &second}) {
        std::lock_guard<std::mutex> lock(o->m);
        for (const std::string &name : o->threads) {
            // The name is cut to the 15 characters that Linux keeps for a thread.
            EXPECT_EQ(name, "HttpClientThrea");
        }
    }
}

TEST_F(HttpClientTest, NoCallbackAfterDestroyReturns) {
    g_good->Mode("silence");
    Outcome o;
    ASSERT_EQ(Post(g_good->Addr(), &o), 0);
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(Tras_Httpclient_Destroy(), 0);
    // The pending request is failed with code 4 before Destroy returns. The count is checked again
    // 300 ms later to show that nothing follows.
    EXPECT_EQ(o.failed, std::vector<uint32_t>{4});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(o.Calls(), 1);
    EXPECT_EQ(Tras_Httpclient_Destroy(), -1);
}

TEST_F(HttpClientTest, LogsHoldNoSecretsNorQueries) {
    nqfake::LogCapture logs;
    g_good->Mode("garbage");
    Outcome o;
    ASSERT_EQ(Post(g_good->Addr(), &o, "/districlient?token=QuerySecret77"), 0);
    ASSERT_TRUE(o.Wait());
    EXPECT_EQ(o.failed, std::vector<uint32_t>{4});
    // Shows that the capture works and that the answer did reach the log. Without it the two
    // checks below would also pass on an empty log.
    EXPECT_TRUE(logs.Contains("recv")) << "the received text is logged";
    EXPECT_FALSE(logs.Contains("GarbageSecretKey1"));
    EXPECT_FALSE(logs.Contains("QuerySecret77"));
}

// The life-cycle table starts the client with NQ_Init and ends it with NQ_Destroy; NQ_Stop leaves it running.
TEST(HttpClientLife, RequestsStillCompleteAfterStopAndEndWithDestroy) {
    nqfake::InstallSeams();
    sdktest::ScratchDir dir;
    // This test does not use the HttpClientTest fixture, so it sets the mode itself and leaves
    // starting the client to NQ_Init.
    g_good->Mode("ok");
    ASSERT_EQ(NQ_Init(dir.Path().c_str(), dir.Path().c_str()), 0);
    // Bit 0 of the module's flags must be set once NQ_Init has returned.
    EXPECT_EQ(NqCore_GetModuleFlags(NQ_MOD_HTTP) & 1u, 1u);
    ASSERT_EQ(NQ_Start(), 0);
    ASSERT_EQ(NQ_Stop(), 0);
    Outcome o;
    ASSERT_EQ(Post(g_good->Addr(), &o), 0);
    ASSERT_TRUE(o.Wait());
    EXPECT_EQ(o.finished, 1);
    ASSERT_EQ(NQ_Destroy(), 0);
    Outcome after;
    // After NQ_Destroy a request is refused at once, so this outcome gets no callback.
    EXPECT_EQ(Post(g_good->Addr(), &after), -1);
    nqfake::RemoveSeams();
}

}  // namespace
