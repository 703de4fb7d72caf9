// End to end: liborvel's objects over the real libnimbal.so against the fake cloud on loopback. The SDK lives once
// per process, so the tests below run in the order written and share one cloud and one SDK life.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nimbal.h>

#include "WCallbackCenter.h"
#include "WCallbackObject.h"
#include "../orvel_test_util.h"

// The installation pass must install both handlers now that the SDK exports their setters.
#if !defined(ORV_SDK_HAS_NQ_SetSeverStatus) || !defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun) || \
    !defined(ORV_SDK_HAS_NQ_LoginByMobile) || !defined(ORV_SDK_HAS_NQ_GetOneReqId)
#error "the SDK's account exports are not seen by the configure checks"
#endif

namespace {

using namespace std::chrono_literals;
using orvtest::Clock;
using Status = std::pair<int, int>;

std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
}

Json::Value ParseJson(const std::string &text) {
    Json::Value v;
    std::istringstream in(text);
    Json::CharReaderBuilder b;
    std::string errs;
    Json::parseFromStream(b, in, &v, &errs);
    return v;
}

std::string Compact(const Json::Value &v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// The fake cloud as a child process, with its control connection.
class Cloud {
public:
    void start(const std::string &work) {
        ready_ = work + "/cloud.ready";
        log_ = work + "/cloud.log";
        std::string certs = Env("CERTS");
        pid_ = fork();
        if (pid_ == 0) {
            std::string cert = certs + "/server.pem", key = certs + "/server.key", fake = Env("FAKE_CLOUD");
            execl("/usr/bin/python3", "python3", fake.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), "--log",
                  log_.c_str(), "--deadline", "120", "--timeout", "5", "--ready-file", ready_.c_str(),
                  static_cast<char *>(nullptr));
            _exit(127);
        }
        auto deadline = Clock::now() + 10s;
        while (access(ready_.c_str(), R_OK) != 0 && Clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        std::ifstream in(ready_);
        std::stringstream text;
        text << in.rdbuf();
        info = ParseJson(text.str());
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(info["control_port"].asInt()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    bool up() const { return fd_ >= 0; }
    Json::Value command(const std::string &json) {
        std::string line = json + "\n";
        if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            return Json::Value();
        }
        std::string got;
        char c = 0;
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n') {
            got += c;
        }
        return ParseJson(got);
    }
    // The requests of one METHOD the cloud has logged.
    std::vector<Json::Value> requests(const std::string &method) {
        std::vector<Json::Value> out;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            Json::Value r = ParseJson(line);
            if (r.isObject() && r["method"].asString() == method && r.isMember("message")) {
                out.push_back(r["message"]);
            }
        }
        return out;
    }
    void stop() {
        if (fd_ >= 0) {
            command("{\"stop\":true}");
            close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    Json::Value info;

private:
    std::string ready_, log_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

Cloud *g_cloud = nullptr;
std::unique_ptr<WCallbackObject> g_owner;
orvtest::Recorder<WSeverStateCallback> *g_status = nullptr;  // lives to the end: SDK threads may still report
std::thread::id g_testThread;

// The statuses the monitor received since `from`, as pairs.
std::vector<Status> StatusesFrom(size_t from) {
    std::vector<Status> out;
    auto calls = g_status->calls();
    for (size_t i = from; i < calls.size(); ++i) {
        out.emplace_back(calls[i].result.data.status, calls[i].result.data.reason);
    }
    return out;
}

std::string Text(const std::vector<Status> &seen) {
    std::string s;
    for (const Status &p : seen) {
        s += "(" + std::to_string(p.first) + ", " + std::to_string(p.second) + ") ";
    }
    return s;
}

// Waits until the statuses after `from` hold `wanted` in order (others may come between); the index after the last.
bool ExpectStatuses(size_t from, const std::vector<Status> &wanted, std::chrono::milliseconds within, size_t *end) {
    auto deadline = Clock::now() + within;
    for (;;) {
        std::vector<Status> seen = StatusesFrom(from);
        size_t w = 0, i = 0;
        for (; i < seen.size() && w < wanted.size(); ++i) {
            if (seen[i] == wanted[w]) {
                ++w;
            }
        }
        if (w == wanted.size()) {
            *end = from + i;
            return true;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "wanted " << Text(wanted) << "; seen " << Text(seen);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string ScriptLogin(const std::string &extra) {
    return "{\"script\":{\"method\":\"4114\"," + extra + "}}";
}

// A successful answer to the next sign-in by mobile.
const std::string kLoginBody =
    "\"code\":0,\"body\":{\"UID\":\"u-orvel-1\",\"UserToken\":\"tok-orvel-0123456789abcdef\","
    "\"UserInf\":\"{}\",\"FirstLoginFlag\":\"0\",\"SuggestbindInf\":\"\"}";
const std::string kLoginAnswer = ScriptLogin(kLoginBody);

class OrvelCloud : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_testThread = std::this_thread::get_id();
        std::string work = Env("WORK");
        ASSERT_EQ(0, std::system(("rm -rf '" + work + "' && mkdir -p '" + work + "/W' '" + work + "/C'").c_str()));
        ASSERT_EQ(0, std::system(("bash '" + Env("MAKE_CERTS") + "' '" + Env("CERTS") + "' >/dev/null").c_str()));
        g_cloud = new Cloud();
        g_cloud->start(work);
        ASSERT_TRUE(g_cloud->up()) << "the fake cloud did not come up";
        ASSERT_EQ(0, NQ_SetCaFile((Env("CERTS") + "/ca.pem").c_str()));
        ASSERT_EQ(0, NQ_Init((work + "/W").c_str(), (work + "/C").c_str()));
        NQ_SetAuthInfo("orvel-company", "orvel-app");
        NQ_SetLocalSignAddr(("localhost:" + std::to_string(g_cloud->info["https_port"].asInt())).c_str());
        NQ_SetNetStatus(2);
    }
    static void TearDownTestSuite() {
        NQ_Stop();
        NQ_Destroy();
        if (g_cloud != nullptr) {
            g_cloud->stop();
        }
    }
};

TEST_F(OrvelCloud, StatusMonitorSeesTheLinkComeUpAndSignIn) {
    g_owner.reset(new WCallbackObject());
    g_status = new orvtest::Recorder<WSeverStateCallback>();
    // The first registration makes the centre, which installs its handlers in the SDK.
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<WSeverStateCallback>(
        WMONITOR_SERVER_STATUS, WCallbackInterface<WSeverStateCallback>(g_owner.get(), g_status->fn())));
    auto started = Clock::now();
    ASSERT_EQ(0, NQ_Start());
    size_t end = 0;
    ASSERT_TRUE(ExpectStatuses(0, {{1, 0}, {2, 0}}, 5000ms, &end));
    ASSERT_TRUE(g_cloud->command(kLoginAnswer)["ok"].asBool());
    ASSERT_EQ(0, NQ_LoginByMobile(NQ_GetOneReqId(), "13800000000", "pw-orvel"));
    ASSERT_TRUE(ExpectStatuses(0, {{1, 0}, {2, 0}, {4, 0}}, 5000ms, &end));
    EXPECT_LT(Clock::now() - started, 5s);
    std::this_thread::sleep_for(200ms);
    // The SDK may say "lost" once as it starts, before its first connect; after that each status once, in order.
    std::vector<Status> seen = StatusesFrom(0);
    if (!seen.empty() && seen.front() == Status(0, 0)) {
        seen.erase(seen.begin());
    }
    EXPECT_EQ(seen, (std::vector<Status>{{1, 0}, {2, 0}, {4, 0}})) << "each once, in order";
    for (const auto &call : g_status->calls()) {
        EXPECT_NE(call.thread, g_testThread);
    }
}

TEST_F(OrvelCloud, CommonAnswerReachesTheRequestThroughTheGeneralMap) {
    orvtest::Recorder<int> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(g_cloud->command(kLoginAnswer)["ok"].asBool());
    size_t before = g_cloud->requests("4114").size();
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<int>(id, WCallbackInterface<int>(3000, nullptr, got.fn())));
    ASSERT_EQ(0, NQ_LoginByMobile(static_cast<uint32_t>(id), "13800000000", "pw-orvel"));
    auto calls = got.waitFor(1, 3000ms);
    std::this_thread::sleep_for(300ms);
    calls = got.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0, calls[0].result.code);
    EXPECT_NE(calls[0].thread, g_testThread);
    std::vector<Json::Value> logins = g_cloud->requests("4114");
    ASSERT_EQ(before + 1, logins.size());
    EXPECT_EQ(std::to_string(id), logins.back()["SEQID"].asString()) << Compact(logins.back());
}

// The account lookup answers through the text answer of the account callbacks: the UID text, or the platform's code
// with an empty text.
TEST_F(OrvelCloud, AccountLookupDeliversTheUidThroughTheTextMap) {
    struct Case {
        std::string script;
        int code;
        std::string uid;
    };
    const std::vector<Case> cases = {
        {"{\"script\":{\"method\":\"4126\",\"code\":0,\"body\":{\"UID\":\"u-found-7\"}}}", 0, "u-found-7"},
        {"{\"script\":{\"method\":\"4126\",\"code\":1005}}", 1005, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.script);
        orvtest::Recorder<std::string> got;
        int id = static_cast<int>(NQ_GetOneReqId());
        ASSERT_TRUE(g_cloud->command(c.script)["ok"].asBool());
        ASSERT_TRUE(WCallbackCenter::instance()->addCallback<std::string>(
            id, WCallbackInterface<std::string>(3000, nullptr, got.fn())));
        ASSERT_EQ(0, NQ_GetAccountInfoByMobile(static_cast<uint32_t>(id), "13900000000"));
        got.waitFor(1, 3000ms);
        std::this_thread::sleep_for(200ms);
        auto calls = got.calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.code, calls[0].result.code);
        EXPECT_EQ(c.uid, calls[0].result.data);
        EXPECT_NE(calls[0].thread, g_testThread);
    }
}

TEST_F(OrvelCloud, HeldAnswerTimesOutOnATimerThread) {
    orvtest::Recorder<int> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    ASSERT_TRUE(g_cloud->command(ScriptLogin("\"hold\":true," + kLoginBody))["ok"].asBool());
    auto armed = Clock::now();
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<int>(id, WCallbackInterface<int>(3000, nullptr, got.fn())));
    ASSERT_EQ(0, NQ_LoginByMobile(static_cast<uint32_t>(id), "13800000000", "pw-orvel"));
    auto calls = got.waitFor(1, 4000ms);
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(WCALLBACK_TIMEOUT, calls[0].result.code);
    EXPECT_EQ("", calls[0].result.message);
    auto after = calls[0].at - armed;
    EXPECT_GE(after, 3000ms);
    EXPECT_LE(after, 3250ms);
    EXPECT_NE(calls[0].thread, g_testThread);
    EXPECT_EQ("WTimerCb", calls[0].threadName);
    // The answer the cloud held back arrives late and reaches nobody.
    EXPECT_EQ(1, g_cloud->command("{\"release\":\"4114\"}")["released"].asInt());
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(1u, got.calls().size());
}

TEST_F(OrvelCloud, StatusMonitorFollowsStopStartRefusalAndTokenInvalid) {
    size_t at = g_status->calls().size(), end = 0;
    ASSERT_TRUE(g_cloud->command("{\"link\":\"stop\"}")["ok"].isBool());
    ASSERT_TRUE(ExpectStatuses(at, {{0, 0}, {1, 0}}, 3000ms, &end));
    ASSERT_TRUE(g_cloud->command("{\"link\":\"start\"}").isObject());
    ASSERT_TRUE(ExpectStatuses(end, {{2, 0}, {4, 0}}, 8000ms, &end));
    g_cloud->command("{\"auth\":\"1169\"}");
    g_cloud->command("{\"link\":\"stop\"}");
    g_cloud->command("{\"link\":\"start\"}");
    ASSERT_TRUE(ExpectStatuses(end, {{3, 1169}}, 10000ms, &end));
    // The refusal signs the owner out and leaves the link up: a new sign-in gives the push a session.
    g_cloud->command("{\"auth\":\"ok\"}");
    ASSERT_TRUE(g_cloud->command(kLoginAnswer)["ok"].asBool());
    ASSERT_EQ(0, NQ_LoginByMobile(NQ_GetOneReqId(), "13800000000", "pw-orvel"));
    ASSERT_TRUE(ExpectStatuses(end, {{4, 0}}, 5000ms, &end));
    ASSERT_TRUE(g_cloud->command("{\"push\":\"token_invalid\"}")["ok"].asBool());
    ASSERT_TRUE(ExpectStatuses(end, {{4, 2008}}, 5000ms, &end));
}

TEST_F(OrvelCloud, RefusedRequestGetsTransmitFailureLater) {
    size_t at = g_status->calls().size(), end = 0;
    g_cloud->command("{\"link\":\"stop\"}");
    ASSERT_TRUE(ExpectStatuses(at, {{0, 0}}, 3000ms, &end));
    orvtest::Recorder<int> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<int>(id, WCallbackInterface<int>(3000, nullptr, got.fn())));
    int rc = NQ_LoginByMobile(static_cast<uint32_t>(id), "13800000000", "pw-orvel");
    ASSERT_EQ(-1, rc);
    auto posted = Clock::now();
    WCallbackCenter::instance()->postFailure(id, rc);
    auto calls = got.waitFor(1, 1000ms);
    std::this_thread::sleep_for(200ms);
    calls = got.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(WCALLBACK_TRANSMIT_FAILED, calls[0].result.code);
    EXPECT_EQ("Signal transmission failure", calls[0].result.message);
    EXPECT_GE(calls[0].at - posted, 20ms);
    EXPECT_NE(calls[0].thread, g_testThread);
}

TEST_F(OrvelCloud, DestroyedOwnerHearsNoFurtherStatus) {
    g_owner.reset();
    size_t at = g_status->calls().size();
    g_cloud->command("{\"link\":\"start\"}");
    std::this_thread::sleep_for(1500ms);
    g_cloud->command("{\"link\":\"stop\"}");
    g_cloud->command("{\"link\":\"start\"}");
    std::this_thread::sleep_for(1500ms);
    // A new owner's monitor hears the link change, so reports still flow; the destroyed owner's heard none of them.
    WCallbackObject other;
    orvtest::Recorder<WSeverStateCallback> now;
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<WSeverStateCallback>(
        WMONITOR_SERVER_STATUS, WCallbackInterface<WSeverStateCallback>(&other, now.fn())));
    g_cloud->command("{\"link\":\"stop\"}");
    g_cloud->command("{\"link\":\"start\"}");
    EXPECT_FALSE(now.waitFor(1, 8000ms).empty());
    EXPECT_EQ(at, g_status->calls().size()) << Text(StatusesFrom(at));
    other.removeCallback();
    for (const auto &call : g_status->calls()) {
        EXPECT_NE(call.thread, g_testThread) << "a status reached the monitor on the test's thread";
    }
}

}  // namespace
