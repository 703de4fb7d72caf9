// kesta's UPnP calls. Without a namespace: the test switches (no search, no thread). Inside the namespace of
// run_in_igd_netns.sh (ORV_IGD_TABLE set): mapping, read-back, removal, refusal, protocols and a silent gateway,
// judged by the fake gateway's own table.
// Skips the test unless it runs inside that namespace (no SSDP ever leaves for the real network).
#define NEED_NAMESPACE()                                                   \
    do {                                                                   \
        if (std::getenv("ORV_IGD_TABLE") == nullptr) {                     \
            GTEST_SKIP() << "needs the namespace of run_in_igd_netns.sh"; \
        }                                                                  \
    } while (0)
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kesta.h"

namespace {

// Tests the port-forwarding calls by what their callback reports and, where a gateway is present,
// by that gateway's table. Each request runs on a worker thread; its callback queues an outcome
// under a mutex, and the test thread takes outcomes out in order of arrival. The fake gateway is
// steered through switch files and read through its table file, both located by environment
// variables. The fixture empties the queue before each test and resets the library's test switches
// after it.
struct Outcome {
    int iResult = 99;
    std::string lan;
    std::string ext;
    int iExtPort = 0;
    int iInPort = 0;
    uint32_t uiUser = 0;
};

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<Outcome> g_outcomes;

// Runs on the library's worker thread. The texts are valid only during the call, so they are
// copied into strings here.
void OnResult(int iResult, const char *pcLan, const char *pcExt, int iExt, int iIn, uint32_t uiUser) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_outcomes.push_back({iResult, pcLan, pcExt, iExt, iIn, uiUser});
    g_cv.notify_all();
}

// Removes and returns the oldest outcome, or gives false after the time limit with *pOut
// untouched. The predicate is checked before waiting, so a callback that came before this call is
// not missed.
bool WaitOutcome(Outcome *pOut, int iSeconds = 10) {
    std::unique_lock<std::mutex> lock(g_mutex);
    if (!g_cv.wait_for(lock, std::chrono::seconds(iSeconds), [] { return !g_outcomes.empty(); })) {
        return false;
    }
    *pOut = g_outcomes.front();
    g_outcomes.erase(g_outcomes.begin());
    return true;
}

const char *Table() { return std::getenv("ORV_IGD_TABLE"); }

std::string ReadTable() {
    std::ifstream f(Table());
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// On creates the switch file and off deletes it; turning off a switch that isn't on does no harm.
void Switch(const char *pcName, bool bOn) {
    std::string path = std::string(std::getenv("ORV_IGD_SWITCHES")) + "/" + pcName;
    if (bOn) {
        std::ofstream(path) << "1";
    } else {
        unlink(path.c_str());
    }
}

class UpnpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_outcomes.clear();
    }
    // The library switches are process-wide and would carry over into the next test. This runs
    // even when an ASSERT ended the test early.
    void TearDown() override {
        Kesta_UpnpTestSetSearchOff(0);
        Kesta_UpnpTestFailThreads(0);
    }
};

TEST_F(UpnpTest, SearchOffReportsNoDeviceAtOnce) {
    Kesta_UpnpTestSetSearchOff(1);
    ASSERT_EQ(1, Kesta_UpnpDetectAndPortForward("TCP", 15668, 0, 42, OnResult));
    Outcome o;
    ASSERT_TRUE(WaitOutcome(&o, 2));
    EXPECT_EQ(1, o.iResult);
    EXPECT_EQ("unset", o.lan);
    EXPECT_EQ("", o.ext);
    // The requested port comes back as both external and internal port, even though nothing was
    // mapped.
    EXPECT_EQ(15668, o.iExtPort);
    EXPECT_EQ(15668, o.iInPort);
    EXPECT_EQ(42u, o.uiUser);
}

TEST_F(UpnpTest, AThreadThatCannotStartGivesZeroAndNoCallback) {
    Kesta_UpnpTestFailThreads(1);
    EXPECT_EQ(0, Kesta_UpnpDetectAndPortForward("TCP", 15668, 0, 1, OnResult));
    EXPECT_EQ(0, Kesta_UpnpRemovePortForward("TCP", 15668, 1, OnResult));
    Outcome o;
    // Absence of a callback can only be shown by waiting, so this test takes the full second.
    EXPECT_FALSE(WaitOutcome(&o, 1));
}

TEST_F(UpnpTest, MapsReadsBackAndRemovesWithAFiniteLease) {
    // The skip works by returning from the enclosing function, so the macro has to stand in the
    // test body itself.
    NEED_NAMESPACE();
    ASSERT_EQ(1, Kesta_UpnpDetectAndPortForward("TCP", 15668, 0, 7, OnResult));
    Outcome o;
    ASSERT_TRUE(WaitOutcome(&o));
    EXPECT_EQ(0, o.iResult);
    EXPECT_EQ("10.99.0.5", o.lan);
    EXPECT_EQ("203.0.113.7", o.ext);
    std::string table = ReadTable();
    // The lease must match KESTA_UPNP_LEASE_S, 7200 seconds; the table shows what the gateway
    // stored, independently of what the callback claimed.
    EXPECT_NE(std::string::npos, table.find("\"ext\": 15668, \"proto\": \"TCP\", \"client\": \"10.99.0.5\", "
                                            "\"port\": 15668, \"lease\": 7200"))
        << table;
    ASSERT_EQ(1, Kesta_UpnpRemovePortForward("TCP", 15668, 8, OnResult));
    ASSERT_TRUE(WaitOutcome(&o));
    EXPECT_EQ(0, o.iResult);
    EXPECT_EQ("[]", ReadTable());
}

TEST_F(UpnpTest, ProtocolsAndRefusal) {
    NEED_NAMESPACE();
    struct Case {
        const char *pcProto;
        bool bRefuse;
        int iResult;
        const char *pcExt;
        const char *pcStdout;
    } cases[] = {{"udp", false, 0, "203.0.113.7", "is redirected to internal 10.99.0.5:15700"},
                 {"SCTP", false, -1, "127.0.0.1", "invalid protocol\n"},
                 {"TCP", true, -2, "127.0.0.1", "failed with code 718"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcProto);
        // Set anew for each case, so a refusal applies only to the case that asks for it.
        Switch("refuse", c.bRefuse);
        // Capture starts before the request because the worker thread may print at any moment
        // after it.
        testing::internal::CaptureStdout();
        ASSERT_EQ(1, Kesta_UpnpDetectAndPortForward(c.pcProto, 15700, 0, 0, OnResult));
        Outcome o;
        bool bGot = WaitOutcome(&o);
        // Capture ends before the ASSERT below, so that a missing outcome doesn't leave standard
        // output redirected.
        std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(bGot);
        EXPECT_EQ(c.iResult, o.iResult);
        EXPECT_EQ(c.pcExt, o.ext);
        EXPECT_NE(std::string::npos, out.find(c.pcStdout)) << out;
    }
    Switch("refuse", false);
}

TEST_F(UpnpTest, ASilentNetworkReportsNoDeviceAfterTheDiscoveryWait) {
    NEED_NAMESPACE();
    Switch("silent", true);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(1, Kesta_UpnpDetectAndPortForward("TCP", 15668, 0, 0, OnResult));
    Outcome o;
    ASSERT_TRUE(WaitOutcome(&o));
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Switch("silent", false);
    EXPECT_EQ(1, o.iResult);
    EXPECT_EQ("unset", o.lan);
    EXPECT_EQ("", o.ext);
    // The outcome is the same as with the search switched off, so the time tells them apart: at
    // least 1.5 s shows that discovery really waited for answers, and below 6 s that it gave up in
    // reasonable time.
    EXPECT_GE(s, 1.5);
    EXPECT_LT(s, 6.0);
}

}  // namespace
