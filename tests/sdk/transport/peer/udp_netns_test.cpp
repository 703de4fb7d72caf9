// The hole-request spray toward a symmetric NAT, counted by listeners on the peer's address inside a namespace of
// the test's own (run_in_veth_netns.sh): which ports get a copy, and the zero bytes behind the copies.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "peer_fixture.h"
#include "transport/tras_nat.h"
#include "transport/tras_peer_util.h"
#include "udp_fixture.h"

namespace peertest {
namespace {

// Binds one listener per port on the peer's address, steps a UDP slot aimed at one of those ports,
// and counts which ports a hole request reached and how many zero bytes trail each copy. The
// listeners have to be bound before the slot is stepped, because a datagram to a port without a
// socket is lost. SprayingSlot leaves the slot testing with nothing checked yet, the next
// TrasP2PSlot_ProcUdpState sends, and Collect drains the sockets in m_peers. Each Collect
// therefore sees just what arrived since the one before.
constexpr const char *kSelf = "10.99.0.5";
constexpr const char *kPeer = "10.99.0.2";

class UdpSprayTest : public PeerTest {
protected:
    // The skip returns before PeerTest::SetUp, and gtest then leaves the test body out. Without
    // the namespace the two addresses above would normally not exist and the binds would fail.
    void SetUp() override {
        const char *pc = std::getenv("QUIL_TEST_OWN_NETNS");
        if (pc == nullptr || std::strcmp(pc, "1") != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (run_in_veth_netns.sh)";
        }
        PeerTest::SetUp();
    }

    // A UDP slot aimed at the peer's NAT address kPeer:usPort, peer NAT type 2, testing.
    stru_TRAS_SLOT *SprayingSlot(const char *pcDid, uint16_t usPort) {
        stru_TRAS_PEER_NODE *n = Device(pcDid);
        int far = -1;
        AliveSlot(n, TRAS_SLOT_NAT, &far);
        auto *probe = new stru_TRAS_NAT_PROBE{};
        probe->iSock = udptest::BoundSocket(kSelf);
        probe->usAddrType = QUIL_AF_INET;
        peerutil::PeerListLock lock;
        Quil_InetAddr(kPeer, usPort, &n->struNatAddr);
        n->ucNatKnown = 1;
        n->ucPeerNatType = 2;
        n->pvNatProbe = probe;
        // The slot takes over the probe's socket here, so freeing the probe on the next line
        // leaves the slot able to send.
        stru_TRAS_SLOT *s = TrasPeer_ProcSlotCreateUDP(n);
        TrasPeer_FreeNatProbe(n);
        TrasP2PSlot_ProcUdpState(s, 1000);  // aimed: testing
        return s;
    }

    // Listeners on kPeer for every port of [usLow, usHigh].
    void Listen(uint16_t usLow, uint16_t usHigh) {
        // The counter is wider than the ports: a uint16_t would wrap at usHigh 65535 and the loop
        // would not end.
        for (uint32_t p = usLow; p <= usHigh; ++p) {
            auto peer = std::make_unique<udptest::UdpPeer>(kPeer, static_cast<uint16_t>(p));
            ASSERT_TRUE(peer->Ok()) << "port " << p;
            m_peers[static_cast<uint16_t>(p)] = std::move(peer);
        }
    }

    // Datagrams each port got: port -> trailing zero counts.
    std::map<uint16_t, std::vector<size_t>> Collect() {
        // Does not wait, so callers first wait on a port. Ports that got nothing have no entry,
        // which lets a test check the size of the map.
        std::map<uint16_t, std::vector<size_t>> out;
        for (auto &kv : m_peers) {
            for (const std::vector<uint8_t> &d : kv.second->RecvAll(false)) {
                EXPECT_EQ(0x22, d[3]);
                // An 8-byte header, then a body whose length is big-endian in bytes 4 and 5. With
                // 0x00 0x96 the frame ends at 8 + 150 = 158, so a 170-byte datagram counts 12 zero
                // bytes.
                size_t uiFrame = 8 + ((static_cast<size_t>(d[4]) << 8) | d[5]);
                EXPECT_LE(uiFrame, d.size());
                for (size_t i = uiFrame; i < d.size(); ++i) {
                    EXPECT_EQ(0, d[i]);
                }
                out[kv.first].push_back(d.size() - uiFrame);
            }
        }
        return out;
    }

    std::map<uint16_t, std::unique_ptr<udptest::UdpPeer>> m_peers;
};

TEST_F(UdpSprayTest, PeerPort1000SpraysOnly1024To1049AndPort40NothingAroundIt) {
    Listen(1, 1100);
    stru_TRAS_SLOT *s = SprayingSlot("DEV_S1", 1000);
    TrasP2PSlot_ProcUdpState(s, 1000);
    // Waits on the highest port of the spray; the copies for the lower ports are expected to be in
    // by then.
    udptest::WaitReadable(m_peers[1049]->Fd(), 2000);
    std::map<uint16_t, std::vector<size_t>> got = Collect();
    ASSERT_EQ(1u, got[1000].size()) << "the request itself";
    EXPECT_EQ(0u, got[1000][0]) << "the request itself goes without zero bytes";
    // 99 stands in for a missing copy, so the check below fails instead of reading an empty
    // vector.
    size_t uiZeros = got[1024].empty() ? 99 : got[1024][0];
    EXPECT_LE(uiZeros, 31u);
    for (uint16_t p = 1; p <= 1100; ++p) {
        if (p == 1000) {
            continue;
        }
        bool bSprayed = p >= 1024 && p <= 1049;
        ASSERT_EQ(bSprayed ? 1u : 0u, got[p].size()) << "port " << p;
        if (bSprayed) {
            EXPECT_EQ(uiZeros, got[p][0]) << "one draw per request, port " << p;
        }
    }

    stru_TRAS_SLOT *s40 = SprayingSlot("DEV_S2", 40);
    TrasP2PSlot_ProcUdpState(s40, 1000);
    udptest::WaitReadable(m_peers[40]->Fd(), 2000);
    // A fresh map: the lookups above added an empty entry for each port they asked about.
    got = Collect();
    EXPECT_EQ(1u, got.size()) << "only port 40 itself";
    EXPECT_EQ(1u, got[40].size());
}

TEST_F(UdpSprayTest, TheSprayLeavesTheListedPortsAloneAndItsZeroBytesStayBelow32) {
    Listen(1400, 1520);
    stru_TRAS_SLOT *s = SprayingSlot("DEV_S3", 1460);
    std::map<uint16_t, size_t> seen;
    for (int k = 0; k < 4; ++k) {  // the fifth step gives up
        TrasP2PSlot_ProcUdpState(s, 1000 + 2 * k);
        udptest::WaitReadable(m_peers[1509]->Fd(), 2000);
        for (auto &kv : Collect()) {
            seen[kv.first] += kv.second.size();
            for (size_t z : kv.second) {
                EXPECT_LE(z, 31u);
            }
        }
    }
    const uint16_t skipped[] = {1432, 1433, 1434, 1461, 1462, 1474, 1475, 1476, 1477, 1478};
    for (uint16_t p : skipped) {
        EXPECT_EQ(0u, seen[p]) << "port " << p;
    }
    EXPECT_EQ(8u, seen[1460]) << "the request and its copy, four times";
    // The spray runs from 50 below the port to 49 above it: 1460 gives 1410 to 1509, so 1409 and
    // 1510 are the first ports outside.
    EXPECT_EQ(4u, seen[1410]);
    EXPECT_EQ(4u, seen[1509]);
    EXPECT_EQ(0u, seen[1510]);
    EXPECT_EQ(0u, seen[1409]);
}

}  // namespace
}  // namespace peertest
