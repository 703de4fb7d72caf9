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

#include <algorithm>
#include <chrono>
#include <cstdio>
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
#include "WProductRecords.h"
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

// An unset variable gives an empty text, because building a std::string from a null pointer is
// undefined.
std::string Env(const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The parser's verdict and its messages are dropped, so a caller notices bad text only by looking
// at the value, for instance with isObject().
Json::Value ParseJson(const std::string &text) {
    Json::Value v;
    std::istringstream in(text);
    Json::CharReaderBuilder b;
    std::string errs;
    Json::parseFromStream(b, in, &v, &errs);
    return v;
}

// An empty indentation keeps the text on one line. The control connection ends a command at the
// first newline, so a body placed in a script must not contain a line break of its own.
std::string Compact(const Json::Value &v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    return Json::writeString(w, v);
}

// The fake cloud as a child process, with its control connection.
class Cloud {
public:
    // Starts the cloud, waits for its ready file, takes the ports from it and opens the control
    // connection. The outcome is told by up() alone: a failed connect puts fd_ back to -1.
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
            // Reached only when execl fails. _exit leaves without running the exit handlers and
            // stdio buffers the child copied from the test process.
            _exit(127);
        }
        // The ready file is the sign that the ports are known. It is looked for every 50 ms, for
        // up to 10 s.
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
    // Sends one line of JSON and blocks until one line comes back. A broken connection gives a
    // null value, on which ["ok"].asBool() is false, so a test's assertion fails instead of the
    // process. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    Json::Value command(const std::string &json) {
        std::string line = json + "\n";
        if (fd_ < 0 || send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) {
            return Json::Value();
        }
        std::string got;
        char c = 0;
        // Reading byte by byte stops exactly at the newline; with no buffer kept between calls,
        // anything read beyond it would be lost to the next command.
        while (recv(fd_, &c, 1, 0) == 1 && c != '\n') {
            got += c;
        }
        return ParseJson(got);
    }
    // The requests of one METHOD the cloud has logged.
    std::vector<Json::Value> requests(const std::string &method) {
        // The log is read from its beginning on every call and holds the whole suite's requests,
        // so a test that counts them has to take the number before it sends.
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
    // Asks the cloud to end before closing the connection the request travels on. fd_ and pid_ go
    // back to -1, so a second call does nothing.
    void stop() {
        if (fd_ >= 0) {
            command("{\"stop\":true}");
            close(fd_);
            fd_ = -1;
        }
        if (pid_ > 0) {
            // waitpid with WNOHANG returns 0 while the child still runs, so the loop ends as soon
            // as it exits, or after 100 rounds of 100 ms, 10 s.
            for (int i = 0; i < 100 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) {
                std::this_thread::sleep_for(100ms);
            }
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    // What the ready file said; the suite takes https_port from here once the cloud is up.
    Json::Value info;

private:
    std::string ready_, log_;
    pid_t pid_ = -1;
    int fd_ = -1;
};

Cloud *g_cloud = nullptr;
// Owns the status monitor across the tests. It is made in the first and destroyed in the last,
// which checks that the monitor goes silent with it.
std::unique_ptr<WCallbackObject> g_owner;
orvtest::Recorder<WSeverStateCallback> *g_status = nullptr;  // lives to the end: SDK threads may still report
// The reports are compared with this id to show that callbacks do not run on the thread that made
// the request.
std::thread::id g_testThread;

// The statuses the monitor received since `from`, as pairs.
std::vector<Status> StatusesFrom(size_t from) {
    std::vector<Status> out;
    // Takes the list once and works on it, as SDK threads may add further statuses meanwhile.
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
    // Matches a subsequence anew on each poll. With from 0, seen (0,0) (1,0) (2,0) and wanted
    // (1,0) (2,0), the first is skipped, i stops at 3 and *end becomes 3, where the next wait can
    // go on. On a timeout *end keeps its old value.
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
        // The deadline is looked at after the match, so the statuses are compared at least once,
        // and the failure prints the very list that did not match.
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "wanted " << Text(wanted) << "; seen " << Text(seen);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The extra text goes in unchanged after a comma, so it must hold at least one JSON member and no
// surrounding braces.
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
    // The order matters: the certificates exist before the cloud loads them, and the cloud is up
    // before the SDK gets its address, because the port is known only from the ready file.
    static void SetUpTestSuite() {
        g_testThread = std::this_thread::get_id();
        std::string work = Env("WORK");
        // Emptying the folder also removes an earlier run's ready file and log; otherwise start()
        // could take old ports for the new cloud's, and requests() would count old entries.
        ASSERT_EQ(0, std::system(("rm -rf '" + work + "' && mkdir -p '" + work + "/W' '" + work + "/C'").c_str()));
        ASSERT_EQ(0, std::system(("bash '" + Env("MAKE_CERTS") + "' '" + Env("CERTS") + "' >/dev/null").c_str()));
        g_cloud = new Cloud();
        g_cloud->start(work);
        ASSERT_TRUE(g_cloud->up()) << "the fake cloud did not come up";
        // The cloud's certificate is made by the suite itself, so the SDK has to be given the
        // matching CA before it connects.
        ASSERT_EQ(0, NQ_SetCaFile((Env("CERTS") + "/ca.pem").c_str()));
        ASSERT_EQ(0, NQ_Init((work + "/W").c_str(), (work + "/C").c_str()));
        NQ_SetAuthInfo("orvel-company", "orvel-app");
        NQ_SetLocalSignAddr(("localhost:" + std::to_string(g_cloud->info["https_port"].asInt())).c_str());
        NQ_SetNetStatus(2);
    }
    // The SDK is stopped and destroyed while the cloud still runs, so its threads do not lose
    // their peer first. The recorder is left alive for reports that may still be under way.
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
    // The monitor is registered before this point, so the first statuses after NQ_Start() can not
    // slip past it.
    auto started = Clock::now();
    ASSERT_EQ(0, NQ_Start());
    size_t end = 0;
    ASSERT_TRUE(ExpectStatuses(0, {{1, 0}, {2, 0}}, 5000ms, &end));
    // The answer has to be scripted before the request is sent; the cloud's "ok" confirms that it
    // is in place.
    ASSERT_TRUE(g_cloud->command(kLoginAnswer)["ok"].asBool());
    ASSERT_EQ(0, NQ_LoginByMobile(NQ_GetOneReqId(), "13800000000", "pw-orvel"));
    ASSERT_TRUE(ExpectStatuses(0, {{1, 0}, {2, 0}, {4, 0}}, 5000ms, &end));
    EXPECT_LT(Clock::now() - started, 5s);
    // ExpectStatuses lets other entries come between, so it would not notice a repeat. The pause
    // gives a repeated status time to arrive before the exact comparison below.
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
    // The same id serves for the registration and the request; it is what leads the answer back to
    // this recorder.
    int id = static_cast<int>(NQ_GetOneReqId());
    ASSERT_GT(id, 0);
    ASSERT_TRUE(g_cloud->command(kLoginAnswer)["ok"].asBool());
    // Earlier tests have signed in through the same log, so the check further down is for one more
    // than this, not for one.
    size_t before = g_cloud->requests("4114").size();
    // Registered before the request goes out: the answer comes on another thread and could
    // otherwise arrive before there is anything to find.
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<int>(id, WCallbackInterface<int>(3000, nullptr, got.fn())));
    ASSERT_EQ(0, NQ_LoginByMobile(static_cast<uint32_t>(id), "13800000000", "pw-orvel"));
    // waitFor returns at the first answer. The calls are read again after 300 ms, so that a second
    // delivery would be counted too.
    auto calls = got.waitFor(1, 3000ms);
    std::this_thread::sleep_for(300ms);
    calls = got.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(0, calls[0].result.code);
    EXPECT_NE(calls[0].thread, g_testThread);
    std::vector<Json::Value> logins = g_cloud->requests("4114");
    ASSERT_EQ(before + 1, logins.size());
    // The cloud received the id as text in SEQID, so the number registered here is the one that
    // went over the wire.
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
    // The second row has no body: the refusal must still reach the function, as code 1005 with an
    // empty text, and not be left to the 3000 ms timeout.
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
        // Leaves time for a second delivery, which the count of exactly one would then catch.
        std::this_thread::sleep_for(200ms);
        auto calls = got.calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.code, calls[0].result.code);
        EXPECT_EQ(c.uid, calls[0].result.data);
        EXPECT_NE(calls[0].thread, g_testThread);
    }
}

// Scripts one answer, registers a request in the map of T, sends it and returns what reached the function (once).
template <typename T, typename Send>
WCallback<T> AskOnce(const std::string &script, Send send) {
    // Runs in the order an answer needs: script, registration, then the request. The checks are
    // EXPECT and not ASSERT, since ASSERT returns without a value and can not stand in a function
    // that has a result.
    orvtest::Recorder<T> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    EXPECT_TRUE(g_cloud->command(script)["ok"].asBool()) << script;
    EXPECT_TRUE(WCallbackCenter::instance()->addCallback<T>(id, WCallbackInterface<T>(3000, nullptr, got.fn())));
    EXPECT_EQ(0, send(static_cast<uint32_t>(id)));
    got.waitFor(1, 3000ms);
    std::this_thread::sleep_for(200ms);
    auto calls = got.calls();
    EXPECT_EQ(1u, calls.size()) << script;
    // Keeps calls[0] from being read out of an empty list. The count check has already marked the
    // test as failed.
    if (calls.empty()) {
        return WCallback<T>{};
    }
    EXPECT_NE(calls[0].thread, g_testThread);
    return calls[0].result;
}

// The body is raw JSON and goes in unquoted; an empty one leaves the member out altogether.
std::string Script(const std::string &method, int code, const std::string &body) {
    return "{\"script\":{\"method\":\"" + method + "\",\"code\":" + std::to_string(code) +
           (body.empty() ? "" : ",\"body\":" + body) + "}}";
}

// The SMS and 4G packages pass the platform's code and fill their totals only on success; a device's packages keep
// the answer's order, every event id and the in-force flag.
TEST_F(OrvelCloud, PackagesReachTheirMapsWithThePlatformsCode) {
    auto sms = [](uint32_t id) { return NQ_GetUsrSMSPackages(id); };
    WCallback<WUserPackagesInfoCallback> ok =
        AskOnce<WUserPackagesInfoCallback>(Script("333A", 0, "{\"Total\":\"100\",\"Remain\":\"37\"}"), sms);
    EXPECT_EQ(0, ok.code);
    EXPECT_EQ(100, ok.data.total);
    EXPECT_EQ(37, ok.data.remain);
    // The body is the same as in the successful answer, so the totals must have been held back on
    // purpose: they stay at 1 and 1 instead of becoming 100 and 37.
    WCallback<WUserPackagesInfoCallback> refused =
        AskOnce<WUserPackagesInfoCallback>(Script("333A", 5, "{\"Total\":\"100\",\"Remain\":\"37\"}"), sms);
    EXPECT_EQ(5, refused.code) << "a refusal is not reported as success";
    EXPECT_EQ(1, refused.data.total);
    EXPECT_EQ(1, refused.data.remain);

    // The platform sends its numbers as text. 1099511627776 is 2 to the power of 40; cut to 32
    // bits it would read 0, and the remainder, one less, would read -1.
    WCallback<WUserPackagesInfoCallback> card = AskOnce<WUserPackagesInfoCallback>(
        Script("333C", 0,
               "{\"Status\":\"0\",\"Total\":\"1099511627776\",\"Remain\":\"1099511627775\",\"ExpireDate\":"
               "\"2027-01-31\",\"PlatCard\":\"1\",\"BuyFlag\":\"0\",\"PendFlag\":\"1\"}"),
        [](uint32_t id) { return NQ_UsrGet4GCardPackages(id, "DEV4G"); });
    EXPECT_EQ(0, card.code);
    EXPECT_EQ(int64_t(1) << 40, card.data.total) << "kept exactly past 32 bits";
    EXPECT_EQ((int64_t(1) << 40) - 1, card.data.remain);
    EXPECT_EQ("2027-01-31", card.data.expireDate);
    // The flag is the reverse of the text: Status "0" gives 1.
    EXPECT_EQ(1, card.data.statusNormal);
    EXPECT_TRUE(card.data.platCard && !card.data.buyFlag && card.data.pendFlag);

    // The first package has Status "1" and the second "2", so hasStatus2Package must come from
    // looking past the first entry. The three top flags alternate 1, 0, 1, so that a mix-up of
    // neighbours shows.
    WCallback<WDevicePackagesInfoCallback> device = AskOnce<WDevicePackagesInfoCallback>(
        Script("33C2", 0,
               "{\"AutoPayStatus\":\"1\",\"DayExpireFlag\":\"0\",\"EventExpireFlag\":\"1\",\"Packages\":["
               "{\"Status\":\"1\",\"PackageID\":\"11\",\"Ptype\":\"2\",\"PackageName\":\"Seven days\","
               "\"EventIDs\":[\"100000\"]},"
               "{\"Status\":\"2\",\"PackageID\":\"12\",\"Ptype\":\"2\",\"PackageName\":\"Thirty days\","
               "\"EventIDs\":[\"100000\",\"100002\"]}]}"),
        [](uint32_t id) { return NQ_UsrGetDevPackages(id, "DEVPKG", 1, 2); });
    EXPECT_EQ(0, device.code);
    EXPECT_TRUE(device.data.hasStatus2Package);
    EXPECT_TRUE(device.data.autoPayStatus && !device.data.dayExpireFlag && device.data.eventExpireFlag);
    ASSERT_EQ(2u, device.data.packages.size());
    EXPECT_EQ(11, device.data.packages[0].packageId);
    EXPECT_EQ("Thirty days", device.data.packages[1].packageName);
    EXPECT_EQ((std::vector<int>{100000, 100002}), device.data.packages[1].eventIdList);
}

// A user's card from the platform, its over-long name cut to the SDK's field; a new group's id and token.
TEST_F(OrvelCloud, UserCardAndNewGroupReachTheirMaps) {
    // 300 characters are more than the SDK's field holds; 255 of them must arrive, with the fields
    // after the name undisturbed.
    const std::string longName(300, 'n');
    WCallback<win::UserVcardInfo> card = AskOnce<win::UserVcardInfo>(
        Script("3732", 0,
               "{\"Name\":\"" + longName +
                   "\",\"Icon\":\"https://pic/u.png\",\"Email\":\"a@b.c\",\"Phone\":\"13900000000\"}"),
        [](uint32_t id) { return NQ_GetUserVCardInfoFromServer(id, "u-card-1"); });
    EXPECT_EQ(0, card.code);
    EXPECT_EQ(std::string(255, 'n'), card.data.nickname);
    EXPECT_EQ("https://pic/u.png", card.data.photoProfile);
    EXPECT_EQ("a@b.c", card.data.email);
    EXPECT_EQ("13900000000", card.data.mobile);

    WCallbackCenter *centre = WCallbackCenter::instance();
    WCallbackObject watcher;
    orvtest::Recorder<int> updates;
    // This monitor also takes an int, the type of the common answers, so addCallback would choose
    // their map by type. The group-update map is therefore named, and it is registered before the
    // group is created so that the update is not missed.
    ASSERT_TRUE(centre->addCallbackTo(centre->groupUpdateMap(), WMONITOR_GROUP_UPDATE,
                                      WCallbackInterface<int>(&watcher, updates.fn())));
    WCallback<WTokenCallback> group = AskOnce<WTokenCallback>(
        Script("371C", 0, "{\"GID\":\"g-new-1\",\"GToken\":\"gt-0123456789\"}"),
        [](uint32_t id) { return NQ_CreateNewGroup(id, "", "Home", "ground floor"); });
    EXPECT_EQ(0, group.code);
    EXPECT_EQ("g-new-1", group.data.groupId);
    EXPECT_EQ("gt-0123456789", group.data.groupToken);
    // The new group is saved with the account's groups, and the group-update monitor hears it and stays.
    auto heard = updates.waitFor(1, 8000ms);
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(0, heard[0].result.code);
    // A request's entry serves one answer, while a monitor must still be registered after its
    // first report.
    EXPECT_TRUE(centre->groupUpdateMap().contains(WMONITOR_GROUP_UPDATE));
    // updates is declared after watcher and so is destroyed first. Without this call a late report
    // could reach the recorder after its end, while watcher still keeps the registration.
    watcher.removeCallback();
}

// A file that can not be opened gives an empty text; the product test notices it through
// isObject().
std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the reference join prints for a fixture: the provider line, then one line per item.
std::vector<Json::Value> ReferenceJoin(const std::string &fixture) {
    // Runs the Python join on the same fixture, giving a second, independent result to compare
    // with. If the command can not be started the list is empty, which the caller asserts against.
    std::vector<Json::Value> out;
    std::string command = "python3 '" + Env("ORV_SOURCE_DIR") + "/tests/peers/cfg_join.py' '" + fixture + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::string line;
    // c is an int so that EOF stays distinct from the byte 0xFF. A line counts once its newline
    // has been read.
    for (int c = fgetc(pipe); c != EOF; c = fgetc(pipe)) {
        if (c == '\n') {
            out.push_back(ParseJson(line));
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    pclose(pipe);
    return out;
}

// The product configuration of a work order, joined with its template as the reference join does it; another
// provider gives no items and no provider name; a refusal gives its code and empty texts.
TEST_F(OrvelCloud, ProductConfigurationIsJoinedWithItsTemplate) {
    const std::string dir = Env("ORV_SOURCE_DIR") + "/tests/fixtures/client-library/";
    for (const char *name : {"product_cfg.json", "product_cfg_other_provider.json"}) {
        SCOPED_TRACE(name);
        const std::string fixture = dir + name;
        Json::Value body = ParseJson(ReadFile(fixture));
        ASSERT_TRUE(body.isObject());
        WCallback<WIN_Product::ProductCfgInfo> got = AskOnce<WIN_Product::ProductCfgInfo>(
            "{\"script\":{\"method\":\"3924\",\"code\":0,\"body\":" + Compact(body) + "}}",
            [](uint32_t id) { return NQ_GetProductCfgFromServer(id, "W1"); });
        EXPECT_EQ(0, got.code);
        EXPECT_EQ(body["CfgJson"].asString(), got.data.cfgJson);
        EXPECT_EQ(body["CfgMD5"].asString(), got.data.cfgMd5);
        // The SDK's result is put into the same shape as the reference output, the provider line
        // first and then one object per item, so that the two lists can be compared entry by
        // entry.
        std::vector<Json::Value> mine;
        Json::Value provider;
        provider["provider"] = got.data.provider;
        provider["providerName"] = got.data.providerName;
        mine.push_back(provider);
        for (const WIN_Product::ProductCfgItem &item : got.data.itemList) {
            Json::Value line;
            line["key"] = item.key;
            line["keyName"] = item.keyName;
            line["value"] = item.value;
            line["valueName"] = item.valueName;
            mine.push_back(line);
        }
        std::vector<Json::Value> reference = ReferenceJoin(fixture);
        ASSERT_FALSE(reference.empty());
        EXPECT_EQ(reference.size(), mine.size());
        // Going to the shorter length keeps the index in range when the counts differ, and still
        // shows which lines disagree beside the failed count.
        for (size_t i = 0; i < std::min(reference.size(), mine.size()); ++i) {
            EXPECT_EQ(reference[i], mine[i]) << "line " << i << ": " << Compact(reference[i]) << " / " << Compact(mine[i]);
        }
    }
    // The answers are scripted and would come for any work order, so the logged request is what
    // proves that "W1" was sent.
    const std::vector<Json::Value> sent = g_cloud->requests("3924");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ("W1", sent.back()["BODY"]["WorkOrderID"].asString());

    // The refusal carries the full body of the first fixture, so the empty texts and list show
    // that the code decides, not the absence of data.
    WCallback<WIN_Product::ProductCfgInfo> refused = AskOnce<WIN_Product::ProductCfgInfo>(
        "{\"script\":{\"method\":\"3924\",\"code\":7,\"body\":" + Compact(ParseJson(ReadFile(dir + "product_cfg.json"))) +
            "}}",
        [](uint32_t id) { return NQ_GetProductCfgFromServer(id, "W1"); });
    EXPECT_EQ(7, refused.code);
    EXPECT_TRUE(refused.data.cfgJson.empty() && refused.data.cfgMd5.empty() && refused.data.itemList.empty());
}

TEST_F(OrvelCloud, HeldAnswerTimesOutOnATimerThread) {
    orvtest::Recorder<int> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    // With "hold" the cloud takes the request but keeps its answer back, so the 3000 ms limit is
    // what ends the wait.
    ASSERT_TRUE(g_cloud->command(ScriptLogin("\"hold\":true," + kLoginBody))["ok"].asBool());
    // Taken before the registration starts the timer, so the measured time can not come out
    // shorter than the timeout itself. The upper check allows 250 ms for waking and delivery.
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
    // Earlier tests have left statuses in the shared recorder, so the waiting begins behind them.
    size_t at = g_status->calls().size(), end = 0;
    // Asks just that the member is a boolean, whichever value it has; the proof that the link went
    // down is the status that follows.
    ASSERT_TRUE(g_cloud->command("{\"link\":\"stop\"}")["ok"].isBool());
    ASSERT_TRUE(ExpectStatuses(at, {{0, 0}, {1, 0}}, 3000ms, &end));
    ASSERT_TRUE(g_cloud->command("{\"link\":\"start\"}").isObject());
    // end is both the start and the result. That works because the start is passed by value, so
    // each wait goes on behind the last match. No sign-in is sent here: (4, 0) has to come back
    // with the link alone.
    ASSERT_TRUE(ExpectStatuses(end, {{2, 0}, {4, 0}}, 8000ms, &end));
    // The refusal is set before the link is cycled, since it is the sign-in made on the reconnect
    // that must meet it and report (3, 1169).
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
    // Waits until the SDK itself has reported the loss; a sign-in sent earlier could still be
    // accepted instead of returning -1.
    ASSERT_TRUE(ExpectStatuses(at, {{0, 0}}, 3000ms, &end));
    orvtest::Recorder<int> got;
    int id = static_cast<int>(NQ_GetOneReqId());
    ASSERT_TRUE(WCallbackCenter::instance()->addCallback<int>(id, WCallbackInterface<int>(3000, nullptr, got.fn())));
    int rc = NQ_LoginByMobile(static_cast<uint32_t>(id), "13800000000", "pw-orvel");
    ASSERT_EQ(-1, rc);
    auto posted = Clock::now();
    // The SDK refused the request, so no answer will come for this id. postFailure ends the
    // registration with a result of its own, well before the 3000 ms timeout.
    WCallbackCenter::instance()->postFailure(id, rc);
    auto calls = got.waitFor(1, 1000ms);
    std::this_thread::sleep_for(200ms);
    calls = got.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(WCALLBACK_TRANSMIT_FAILED, calls[0].result.code);
    EXPECT_EQ("Signal transmission failure", calls[0].result.message);
    // The failure must come at least 20 ms later and on another thread, not from inside
    // postFailure, so a caller is not called back in the middle of its own request.
    EXPECT_GE(calls[0].at - posted, 20ms);
    EXPECT_NE(calls[0].thread, g_testThread);
}

TEST_F(OrvelCloud, DestroyedOwnerHearsNoFurtherStatus) {
    // The previous test left the link down, so the starts and stops below produce statuses that
    // the old monitor would record if it were still registered.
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
    // now is destroyed before other, the reverse of their declaration, so the monitor is removed
    // while its recorder still exists.
    other.removeCallback();
    // Goes over what the first monitor recorded in the whole suite, including the reports around
    // restarts and refusals.
    for (const auto &call : g_status->calls()) {
        EXPECT_NE(call.thread, g_testThread) << "a status reached the monitor on the test's thread";
    }
}

}  // namespace
