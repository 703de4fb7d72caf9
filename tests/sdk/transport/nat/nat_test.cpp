// NAT detection driven step by step on a test clock, against tests/peers/fake_detect.py over loopback UDP.
#include <poll.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"
#include "transport/link_seam.h"
#include "transport/tras_nat.h"
#include "transport/tras_rsp.h"

#ifndef FAKE_DETECT
#error FAKE_DETECT must name tests/peers/fake_detect.py
#endif

namespace {

struct Sent {
    uint8_t cls, cmd;
    std::string body;
};
std::mutex g_mutex;
std::vector<Sent> g_sent;
std::atomic<int> g_linkStatus{5};
std::atomic<int> g_authorised{1};
std::atomic<int> g_natCalls{0};
std::atomic<int> g_lastNat{-1};

void InstallLink() {
    stru_LINK_SLOTS s = {};
    s.pfunSendMsg = [](uint8_t c, uint8_t m, const char *b, uint32_t n) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_sent.push_back({c, m, std::string(b, n)});
        return static_cast<int>(n);
    };
    s.pfunGetStatus = [] { return g_linkStatus.load(); };
    s.pfunIsAuthorised = [] { return g_authorised.load(); };
    Link_FillSlots(&s);
}

uint32_t SeqOf(const std::string &body) {
    ST_KESTA_JSON *o = Kesta_Json_Parse(body.c_str());
    const char *seq = "0";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(o, "SEQID"), &seq);
    uint32_t v = static_cast<uint32_t>(std::strtoul(seq, nullptr, 10));
    Kesta_Json_Delete(o);
    return v;
}

// The fake detect server as a child process; its JSON lines are read from a pipe.
class FakeDetect {
public:
    explicit FakeDetect(const std::string &mode) {
        std::string cmd = std::string("python3 -u '") + FAKE_DETECT + "' --mode " + mode;
        pipe_ = popen(cmd.c_str(), "r");
        char line[256] = {};
        if (pipe_ != nullptr && std::fgets(line, sizeof(line), pipe_) != nullptr) {
            std::sscanf(line, "{\"port1\": %d, \"port2\": %d, \"pid\": %d}", &port1, &port2, &pid_);
        }
    }
    ~FakeDetect() {
        if (pipe_ != nullptr) {
            if (pid_ > 0) {
                kill(pid_, SIGTERM);
            }
            pclose(pipe_);
        }
    }
    int port1 = 0;
    int port2 = 0;

private:
    FILE *pipe_ = nullptr;
    int pid_ = 0;
};

class NatTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tras_RspInit();
        InstallLink();
        std::lock_guard<std::mutex> lock(g_mutex);
        g_sent.clear();
        g_natCalls = 0;
        g_lastNat = -1;
        NQ_SetGetNatTypeFuncs([](uint8_t t) { ++g_natCalls, g_lastNat = t; }, nullptr);
    }
    void TearDown() override {
        TrasNat_Destroy();
        NQ_SetGetNatTypeFuncs(nullptr, nullptr);
        Link_FillSlots(nullptr);
        Quil_TestSetLocalAddrs(nullptr, 0);
    }

    // Runs the step once a second of test time, reading what the probe got in between, until the local NAT type
    // callback comes or the time runs out.
    void RunTest(int64_t &now, int64_t until) {
        for (; now < until && g_natCalls == 0; ++now) {
            TrasNat_GetLocalIP(now);
            stru_TRAS_NAT_PROBE *p = TrasNat_Get()->pstruTestProbe;
            if (p != nullptr && p->iSock >= 0) {
                pollfd fd = {p->iSock, POLLIN, 0};
                while (poll(&fd, 1, 100) == 1) {
                    TrasNat_HolePortRecv(p);
                }
            }
        }
    }

    // Answers the SDK's 2010 with the fake's address, ports and cipher.
    void Answer(const FakeDetect &fake, uint32_t seq) {
        char text[512];
        std::snprintf(text, sizeof(text),
                      "{\"METHOD\":\"2011\",\"SEQID\":\"%u\",\"CODE\":\"0\",\"BODY\":{\"Domain\":\"\",\"IPv4\":"
                      "\"127.0.0.1\",\"Port1\":\"%d\",\"Port2\":\"%d\",\"SvrToken\":\"svrtoken\",\"EncType\":\"49\","
                      "\"EncKey\":\"detectkey0123456\",\"EncLoad\":\"detectiv01234567\"}}",
                      seq, fake.port1, fake.port2);
        ASSERT_EQ(TrasNat_ParseGetNatSvrRsp(seq, Kesta_Json_Parse(text)), 0);
    }
};

TEST_F(NatTest, ProbePortRangeFollowsTheLocalAddressAndTheClock) {
    const char *ips[] = {"192.168.1.23"};
    Quil_TestSetLocalAddrs(ips, 1);
    g_linkStatus = 3;  // not running: no lookup yet
    TrasNat_GetLocalIP(1000007);
    EXPECT_STREQ(TrasNat_Get()->acLocalIp, "192.168.1.23");
    EXPECT_EQ(TrasNat_Get()->usBasePort, 7101 + 256 * 7 + 23);
    EXPECT_TRUE(g_sent.empty());
    g_linkStatus = 5;
}

TEST_F(NatTest, LookupAsksAgainAndTakesOnlyItsOwnAnswer) {
    g_authorised = 0;
    TrasNat_GetLocalIP(100);
    EXPECT_TRUE(g_sent.empty());  // only once the link is authorised
    g_authorised = 1;
    TrasNat_GetLocalIP(100);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].cls, 0x20);
    EXPECT_EQ(g_sent[0].cmd, 0x10);
    uint32_t first = SeqOf(g_sent[0].body);
    TrasNat_GetLocalIP(115);
    EXPECT_EQ(g_sent.size(), 1u);
    TrasNat_GetLocalIP(116);  // unanswered for 16 s: asked again on the next pass, with a new SEQID
    TrasNat_GetLocalIP(116);
    ASSERT_EQ(g_sent.size(), 2u);
    uint32_t second = SeqOf(g_sent[1].body);
    EXPECT_NE(first, second);
    EXPECT_EQ(TrasNat_ParseGetNatSvrRsp(first, Kesta_Json_Parse("{\"CODE\":\"0\",\"BODY\":{}}")), -1);
    EXPECT_EQ(TrasNat_Get()->ucLookupState, 2);
    // A refused answer: asked again 6 s later.
    TrasNat_ParseGetNatSvrRsp(second, Kesta_Json_Parse("{\"CODE\":\"4001\"}"));
    EXPECT_EQ(TrasNat_Get()->ucLookupState, 3);
    TrasNat_Get()->llLookupTime = 200;
    TrasNat_GetLocalIP(205);
    EXPECT_EQ(g_sent.size(), 2u);
    TrasNat_GetLocalIP(206);
    TrasNat_GetLocalIP(206);
    EXPECT_EQ(g_sent.size(), 3u);
}

TEST_F(NatTest, ConeNatWithItsConeTest) {
    FakeDetect fake("cone");
    ASSERT_GT(fake.port1, 0);
    int64_t now = 1000;
    TrasNat_GetLocalIP(now);
    ASSERT_EQ(g_sent.size(), 1u);
    Answer(fake, SeqOf(g_sent[0].body));
    now += 20;  // past the probe's renewal time
    RunTest(now, now + 60);
    EXPECT_EQ(g_natCalls.load(), 1);
    EXPECT_EQ(g_lastNat.load(), TRAS_NAT_TYPE_CONE);
    EXPECT_EQ(TrasNat_LocalNatType(), TRAS_NAT_TYPE_CONE);
    EXPECT_EQ(TrasNat_LocalConeType(), 1);
    EXPECT_STREQ(TrasNat_Get()->acNatIp, "127.0.0.1");
    EXPECT_EQ(TrasNat_Get()->pstruTestProbe, nullptr);  // the test's probe is gone with the test
}

TEST_F(NatTest, SymmetricNatEndsWithoutConeCheck) {
    FakeDetect fake("symmetric");
    ASSERT_GT(fake.port1, 0);
    int64_t now = 1000;
    TrasNat_GetLocalIP(now);
    Answer(fake, SeqOf(g_sent[0].body));
    now += 20;
    RunTest(now, now + 60);
    EXPECT_EQ(g_lastNat.load(), TRAS_NAT_TYPE_SYMMETRIC);
    EXPECT_EQ(TrasNat_LocalConeType(), 0);
}

// A silent server: every test is sent four times, then a new probe makes a new start; nothing is reported.
TEST_F(NatTest, SilentServerRestartsTheTest) {
    FakeDetect fake("silent");
    int64_t now = 1000;
    TrasNat_GetLocalIP(now);
    Answer(fake, SeqOf(g_sent[0].body));
    now += 20;
    RunTest(now, now + 2);
    ASSERT_NE(TrasNat_Get()->pstruTestProbe, nullptr);
    uint16_t first = TrasNat_Get()->pstruTestProbe->usLocalPort;
    RunTest(now, now + 40);
    EXPECT_EQ(g_natCalls.load(), 0);
    ASSERT_NE(TrasNat_Get()->pstruTestProbe, nullptr);
    EXPECT_NE(TrasNat_Get()->pstruTestProbe->usLocalPort, first);
    // The network changes: everything is forgotten and looked up again.
    TrasNat_NetChange();
    EXPECT_EQ(TrasNat_Get()->ucLookupState, 1);
    EXPECT_EQ(TrasNat_Get()->usBasePort, TRAS_NAT_BASE_PORT);
    EXPECT_EQ(TrasNat_Get()->ucLocalIpDue, 1);
}

// Datagrams a hostile server could send: a header that claims more body than arrived (up to the 16-bit limit), a
// body that can't be deciphered, a JSON answer of the wrong kind or with a port past 16 bits. None answers the probe.
TEST_F(NatTest, MalformedDatagramsLeaveTheProbeWaiting) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    Tras_EncInfoSet(&c->struEnc, 49, "detectkey0123456", "detectiv01234567");
    stru_TRAS_NAT_PROBE probe = {};
    probe.iSock = -1;
    probe.ucCheckState = 1;
    auto head = [](uint16_t len, uint8_t enc) {
        return std::vector<uint8_t>{'#', '$', 0x20, 0x1B, static_cast<uint8_t>(len >> 8),
                                    static_cast<uint8_t>(len & 0xFF), enc, 0};
    };
    std::vector<std::vector<uint8_t>> cases;
    for (uint16_t len : {uint16_t(9), uint16_t(0xFFFF)}) {
        std::vector<uint8_t> d = head(len, 0);
        d.resize(8 + 8, 'x');  // fewer bytes than the header says
        cases.push_back(d);
    }
    std::vector<uint8_t> odd = head(17, 49);  // AES with a length that is no multiple of 16
    odd.resize(8 + 17, 0x41);
    cases.push_back(odd);
    for (const char *text : {"{\"METHOD\":\"201B\",\"CODE\":\"1\",\"BODY\":{\"NatIP\":\"1.2.3.4\",\"Port\":\"1\"}}",
                             "{\"METHOD\":\"2011\",\"CODE\":\"0\",\"BODY\":{}}",
                             "{\"METHOD\":\"201B\",\"CODE\":\"0\"}"}) {
        std::vector<uint8_t> d = head(static_cast<uint16_t>(std::strlen(text)), 0);
        d.insert(d.end(), text, text + std::strlen(text));
        cases.push_back(d);
    }
    for (auto &d : cases) {
        TrasBase_OnPortHoleUDPRecv(&probe, d.data(), static_cast<uint32_t>(d.size()));
        EXPECT_EQ(probe.ucCheckState, 1);
    }
    // A plain answer whose port is past 16 bits is taken with port 0, its address cut to the field.
    std::string longIp(300, '9');
    std::string text = "{\"METHOD\":\"201B\",\"CODE\":\"0\",\"BODY\":{\"NatIP\":\"" + longIp +
                       "\",\"Port\":\"70000\"}}";
    std::vector<uint8_t> d = head(static_cast<uint16_t>(text.size()), 0);
    d.insert(d.end(), text.begin(), text.end());
    TrasBase_OnPortHoleUDPRecv(&probe, d.data(), static_cast<uint32_t>(d.size()));
    EXPECT_EQ(probe.ucCheckState, 2);
    EXPECT_EQ(probe.usMappedPort, 0);
    EXPECT_EQ(std::strlen(c->acNatIp), sizeof(c->acNatIp) - 1);
}

TEST_F(NatTest, SevenTakenPortsMoveTheRangeOn) {
    FakeDetect fake("silent");
    int64_t now = 1000;
    TrasNat_GetLocalIP(now);
    Answer(fake, SeqOf(g_sent[0].body));
    // Take seven ports in a row where the next probe would bind.
    uint16_t base = 0;
    std::vector<int> held;
    for (uint16_t start = 20000; start < 60000 && held.size() < 7; start = static_cast<uint16_t>(start + 10)) {
        for (int fd : held) close(fd);
        held.clear();
        for (uint16_t p = start; p < start + 7; ++p) {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = {};
            a.sin_family = AF_INET;
            a.sin_port = htons(p);
            if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
                close(fd);
                break;
            }
            held.push_back(fd);
        }
        base = start;
    }
    ASSERT_EQ(held.size(), 7u);
    TrasNat_Get()->usBasePort = base;
    EXPECT_EQ(TrasNat_CreatNatHole(), nullptr);
    EXPECT_EQ(TrasNat_Get()->usBasePort, base + 6 + 2);
    for (int fd : held) close(fd);
    stru_TRAS_NAT_PROBE *p = TrasNat_CreatNatHole();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->usLocalPort, base + 8);
    TrasNat_FreeProbe(p);
}

}  // namespace
