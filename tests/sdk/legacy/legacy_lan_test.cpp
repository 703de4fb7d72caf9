// The legacy LAN protocol on loopback: the search datagram byte for byte, the two broadcast rounds over an injected
// local address, the fixed ports and their fall-backs, and a search answer that leads to a legacy slot in use.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "legacy_fixture.h"
#include "transport/tras_old_lan.h"

namespace legacytest {
namespace {

// Without SO_REUSEADDR a port that is already held makes the bind fail, and the tests use that -1
// to see who holds a port. Port 0 lets the kernel choose one.
int BindUdp(const char *pcIp, uint16_t usPort) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(usPort);
    inet_pton(AF_INET, pcIp, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int BindTcp(const char *pcIp, uint16_t usPort, uint16_t *pusBound = nullptr) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(usPort);
    inet_pton(AF_INET, pcIp, &a.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0 || listen(fd, 4) != 0) {
        close(fd);
        return -1;
    }
    // With port 0 the number is known only after the bind, so it is read back from the socket.
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    if (pusBound != nullptr) {
        *pusBound = ntohs(a.sin_port);
    }
    return fd;
}

// The port is free again when this returns; the caller has to bind it soon, before something else
// takes it.
uint16_t FreeUdpPort() {
    int fd = BindUdp("127.0.0.1", 0);
    sockaddr_in a = {};
    socklen_t l = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    close(fd);
    return ntohs(a.sin_port);
}

class LegacyLanTest : public LegacyTest {
protected:
    void TearDown() override {
        // The injected addresses and the LAN ports outlive a single test, so they are put back
        // before the base fixture goes down.
        Quil_TestSetLocalAddrs(nullptr, 0);
        Quil_TestSetBroadcastAddr(nullptr);
        TrasOldLan_SetPorts(TRAS_OLD_LAN_TCP_PORT, TRAS_OLD_LAN_DEVICE_PORT);
        LegacyTest::TearDown();
        for (int fd : m_udp) {
            close(fd);
        }
    }
    // Descriptors closed at the end of the test; the search answer test keeps its TCP listener
    // here too.
    std::vector<int> m_udp;
};

TEST_F(LegacyLanTest, SearchRoundsCoverTheLocalNetworkAndEndWithTheBroadcast) {
    uint16_t usPort = FreeUdpPort();
    TrasOldLan_Destroy();
    TrasOldLan_SetPorts(TRAS_OLD_LAN_TCP_PORT, usPort);
    const char *apcIps[] = {"127.0.0.200", "127.0.0.1"};
    ASSERT_EQ(0, Quil_TestSetLocalAddrs(apcIps, 2));
    ASSERT_EQ(0, Quil_TestSetBroadcastAddr("127.0.0.1"));
    std::map<int, int> hostOf;
    for (int j = 1; j <= 255; ++j) {
        std::string ip = "127.0.0." + std::to_string(j);
        int fd = BindUdp(ip.c_str(), usPort);
        ASSERT_GE(fd, 0) << ip;
        m_udp.push_back(fd);
        hostOf[fd] = j;
    }
    // Empties every socket and groups the datagrams by last octet, so each call returns only what
    // came since the one before.
    auto collect = [&]() {
        std::map<int, std::vector<std::vector<uint8_t>>> got;
        for (int fd : m_udp) {
            uint8_t buf[512];
            ssize_t n;
            while ((n = recv(fd, buf, sizeof(buf), 0)) > 0) {
                got[hostOf[fd]].emplace_back(buf, buf + n);
            }
        }
        return got;
    };
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    // Set by hand because nothing has been bound yet. The datagram carries both, high byte first:
    // 9001 is 23 29 at bytes 12 and 13, 5584 is 15 D0 at bytes 14 and 15.
    l->usTcpPort = 9001;
    l->usUdpPort = 5584;
    TrasOldLan_StartSearch();
    ASSERT_EQ(1, l->ucBroadcastPending);

    // The first round is 128 hosts, 2 to 129, plus one broadcast, so 129 addresses receive
    // something.
    TrasOldLan_SendBroadcast();
    auto r1 = collect();
    EXPECT_EQ(129u, r1.size());  // .2 to .129, and the broadcast at .1
    EXPECT_EQ(1u, r1.count(2));
    EXPECT_EQ(1u, r1.count(129));
    EXPECT_EQ(0u, r1.count(130));
    ASSERT_EQ(1u, r1[1].size());
    const std::vector<uint8_t> &m = r1[2][0];
    ASSERT_EQ(256u, m.size());
    const uint8_t head[16] = {0x23, 0, 2, 1, 0, 0, 0, 0, 2, 1, 0, 0, 0x23, 0x29, 0x15, 0xD0};
    EXPECT_EQ(0, std::memcmp(head, m.data(), 16));
    EXPECT_EQ("user0001", Field(m, 92, 20));
    EXPECT_EQ("UserToken0123456789abcdef", Field(m, 112, 36));
    EXPECT_EQ(std::vector<uint8_t>(76, 0), std::vector<uint8_t>(m.begin() + 16, m.begin() + 92));

    // Starts the second round at its first host. From 130 to 255 there are 126 addresses; leaving
    // out the local .200 and adding the broadcast at .1 gives 126 again.
    l->uiHostCounter = 130;
    TrasOldLan_SendBroadcast();
    auto r2 = collect();
    EXPECT_EQ(126u, r2.size());  // .130 to .255 except .200, and the broadcast
    EXPECT_EQ(0u, r2.count(200));
    EXPECT_EQ(1u, r2.count(255));
    EXPECT_EQ(0u, r2.count(129));

    // The processing step sends both rounds on two passes, then stops; without a token nothing goes out.
    l->uiHostCounter = 0;
    // State 2 is what a bound socket reaches in the next test; setting it here lets the step go
    // straight to sending.
    l->ucTcpState = 2;
    l->ucUdpState = 2;
    TrasOldLan_Proc(100);
    TrasOldLan_Proc(100);
    EXPECT_EQ(0, l->ucBroadcastPending);
    auto both = collect();
    // 128 hosts of the first round, 125 of the second and .1 make 254. Only .1 gets two datagrams,
    // one broadcast from each round.
    EXPECT_EQ(254u, both.size());
    EXPECT_EQ(2u, both[1].size());
    TrasOldLan_Proc(100);
    EXPECT_TRUE(collect().empty());
    nqfake::GetState().userToken.clear();
    EXPECT_EQ(-1, TrasOldLan_SendBroadcast());
    EXPECT_EQ(-1, TrasOldLan_SendDirect("127.0.0.4"));
    EXPECT_TRUE(collect().empty());
    nqfake::GetState().userToken = "UserToken0123456789abcdef";
    EXPECT_EQ(0, TrasOldLan_SendDirect("127.0.0.4"));
    auto d = collect();
    ASSERT_EQ(1u, d.size());
    EXPECT_EQ(0, std::memcmp(head, d[4][0].data(), 16));
}

TEST_F(LegacyLanTest, HeldPortsMoveToTheNextOnesAndFailedSocketsWaitFiveSeconds) {
    // The test takes the first-choice ports itself, so the module has to fall back. If another
    // program already has one, the outcome would say nothing, hence the skip.
    int held5584 = BindUdp("0.0.0.0", TRAS_OLD_LAN_UDP_PORT);
    int held9001 = BindTcp("0.0.0.0", TRAS_OLD_LAN_TCP_PORT);
    if (held5584 < 0 || held9001 < 0) {
        GTEST_SKIP() << "the fixed LAN ports are taken by another program";
    }
    TrasOldLan_Destroy();
    stru_TRAS_OLD_LAN *l = TrasOldLan_Get();
    TrasOldLan_Proc(100);
    EXPECT_EQ(TRAS_OLD_LAN_UDP_PORT2, l->usUdpPort);
    EXPECT_EQ(2, l->ucUdpState);
    EXPECT_EQ(9002, l->usTcpPort);
    EXPECT_EQ(2, l->ucTcpState);
    int held5586 = BindUdp("0.0.0.0", TRAS_OLD_LAN_UDP_PORT2);
    EXPECT_LT(held5586, 0);  // the SDK holds it now
    // Destroying the LAN object frees the second UDP port, and the test takes it. With both UDP
    // ports held, the next pass has none left and ends in state 4.
    TrasOldLan_Destroy();
    held5586 = BindUdp("0.0.0.0", TRAS_OLD_LAN_UDP_PORT2);
    ASSERT_GE(held5586, 0);
    l = TrasOldLan_Get();
    TrasOldLan_Proc(100);
    EXPECT_EQ(4, l->ucUdpState);
    close(held5586);
    // The wait counts from the failure at 100 and must be exceeded: 105 is exactly five seconds
    // and still waits, 106 tries again and finds the port released above.
    TrasOldLan_Proc(105);
    EXPECT_EQ(4, l->ucUdpState);
    TrasOldLan_Proc(106);
    EXPECT_EQ(2, l->ucUdpState);
    close(held5584);
    close(held9001);
}

TEST_F(LegacyLanTest, ASearchAnswerOfAGroupDeviceLeadsToALegacySlotInUse) {
    peertest::Groups().push_back({"G_OLD", "DEV_OLD1", "", "", 1, 1, 1});
    uint16_t usPort = 0;
    int lfd = BindTcp("127.0.0.4", 0, &usPort);
    ASSERT_GE(lfd, 0);
    m_udp.push_back(lfd);
    // Builds the 256-byte answer: group flag at byte 10, the listener's TCP port at 12 and 13, GID
    // at 16 and DID at 36, 20 bytes each. The returned vector lives until the end of the call it
    // is passed to, so taking data() from it there is valid.
    auto answer = [&](uint8_t ucFlag, const char *gid, const char *did) {
        std::vector<uint8_t> a(256, 0);
        a[0] = 0x23;
        a[2] = 2;
        a[3] = 0x10;
        a[10] = ucFlag;
        a[12] = static_cast<uint8_t>(usPort >> 8);
        a[13] = static_cast<uint8_t>(usPort & 0xFF);
        std::memcpy(a.data() + 16, gid, strnlen(gid, 20));
        std::memcpy(a.data() + 36, did, strnlen(did, 20));
        return a;
    };
    stru_QUIL_ADDR from = {};
    Quil_InetAddr("127.0.0.4", 5564, &from);
    // Group flag 0 for an unknown address, a GID of no user group, a bad DID: nothing.
    EXPECT_EQ(-1, TrasOldLan_ProcDatagram(answer(0, "", "DEV_OLD1").data(), 256, &from));
    EXPECT_EQ(-1, TrasOldLan_ProcDatagram(answer(1, "G_OTHER", "DEV_OLD1").data(), 256, &from));
    EXPECT_EQ(-1, TrasOldLan_ProcDatagram(answer(1, "G_OLD", "DEV/OLD1").data(), 256, &from));
    // The answer itself is good, but a length of 40 cuts it off inside the DID field, so it is
    // refused.
    EXPECT_EQ(-1, TrasOldLan_ProcDatagram(answer(1, "G_OLD", "DEV_OLD1").data(), 40, &from));
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_OLD1"));
    ASSERT_EQ(0, TrasOldLan_ProcDatagram(answer(1, "G_OLD", "DEV_OLD1").data(), 256, &from));
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_OLD1");
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(1, n->ucOVFlag);
    EXPECT_STREQ("G_OLD", n->acGid);
    n->ucPresence = 1;

    // The legacy step makes the slot toward the answer's TCP port; it connects and sends the test request.
    TrasOld_ProcNodeStatus(n, 100);
    ASSERT_EQ(1u, TrasOld_SlotCount());
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    int dev = -1;
    stru_TRAS_OLD_SLOT *s = nullptr;
    // Connecting, accepting and sending take several passes, up to 200. The clock stays at 100
    // throughout, so no waiting state can run out however many passes are needed.
    for (int i = 0; i < 200 && (s == nullptr || TrasOld_Part(s)->ucState != TRAS_OLD_ST_TESTING); ++i) {
        TrasBase_ProcOldSlots(100);
        TrasBase_TunnelPass(b);
        uint32_t c = 0;
        TrasBase_SendOldSlots(&c);
        if (dev < 0) {
            dev = accept4(lfd, nullptr, nullptr, SOCK_NONBLOCK);
            if (dev >= 0) {
                m_fds.push_back(dev);
            }
        }
        // The callback is a plain function pointer and can't capture, so s is handed over through
        // the void pointer.
        TrasOld_ForNodeSlots(
            n, [](stru_TRAS_OLD_SLOT *x, void *pv) { *static_cast<stru_TRAS_OLD_SLOT **>(pv) = x; }, &s);
    }
    ASSERT_NE(nullptr, s);
    ASSERT_GE(dev, 0);
    EXPECT_EQ(TRAS_OLD_TYPE_LOCAL, TrasOld_Part(s)->ucType.load());
    std::vector<uint8_t> req;
    // TCP may deliver the 184-byte request in pieces, so they are gathered until it is whole,
    // waiting up to 20 ms each time.
    for (int i = 0; i < 100 && req.size() < 184; ++i) {
        pollfd p = {dev, POLLIN, 0};
        poll(&p, 1, 20);
        std::vector<uint8_t> got = ReadAll(dev);
        req.insert(req.end(), got.begin(), got.end());
    }
    ASSERT_EQ(184u, req.size());
    EXPECT_EQ("G_OLD", Field(req, 12, 20));
    EXPECT_EQ("DEV_OLD1", Field(req, 108, 20));
    std::vector<uint8_t> ans = Body(184, {});
    // Indices are 8 below the message offsets: these are bytes 8 and 9. Byte 11, the return
    // number, stays 0 and the DID stays empty, which makes this an accepting answer.
    ans[0] = 2;
    ans[1] = 2;
    std::vector<uint8_t> msg = Make(0, 2, ans);
    ASSERT_EQ(static_cast<ssize_t>(msg.size()), write(dev, msg.data(), msg.size()));
    // The tunnel pass reads the answer and the slot step acts on it, so both are needed to reach
    // the used state.
    for (int i = 0; i < 100 && TrasOld_Part(s)->ucState != TRAS_OLD_ST_USED; ++i) {
        TrasBase_TunnelPass(b);
        TrasBase_ProcOldSlots(101);
    }
    EXPECT_EQ(TRAS_OLD_ST_USED, TrasOld_Part(s)->ucState.load());
    EXPECT_EQ(s, n->pvOldInUseSlot);
    EXPECT_EQ(1, Tras_CheckLocalNetType("DEV_OLD1"));
    TrasOld_ProcNodeStatus(n, 101);
    ASSERT_FALSE(peertest::StatusLines().empty());
    EXPECT_EQ("G_OLD|DEV_OLD1|5", peertest::StatusLines().back());
}

}  // namespace
}  // namespace legacytest
