// UDP slots on the test clock over loopback sockets: the hole test from either side, its scoring, which datagrams may
// move a slot's peer address, the close that asks for a new net-info exchange, and the net-info step itself.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "peer_fixture.h"
#include "transport/tras_frame.h"
#include "transport/tras_nat.h"
#include "transport/tras_peer_util.h"
#include "transport/tras_slot_pool.h"
#include "udp_fixture.h"

namespace peertest {
namespace {

// Steps UDP slots by hand with chosen times and plays the remote device with loopback sockets, so
// that states, events and datagrams can be checked after each step; one test runs the real
// transport threads instead. Reached prepares a node whose TCP path decides which peer address
// counts, and UdpSlot then creates the slot and takes the step that aims it. That first step sends
// no request; the next one does. Deliver feeds a datagram through the slot's socket, and its
// effect on the state usually shows after one or two further TrasP2PSlot_ProcUdpState calls.
class UdpTest : public PeerTest {
protected:
    // A device whose in-use TCP slot is of this type, its NAT or local UDP address pointing at pstruPeer.
    stru_TRAS_PEER_NODE *Reached(const char *pcDid, uint8_t ucTcpType, const stru_QUIL_ADDR &peer,
                                 uint8_t ucPeerNat = 1) {
        stru_TRAS_PEER_NODE *n = Device(pcDid);
        int far = -1;
        AliveSlot(n, ucTcpType, &far);
        peerutil::PeerListLock lock;
        // The address goes where the slot will look for it given the TCP path. ucPeerNat has no
        // effect for a local path, since the NAT fields are left as they are.
        if (ucTcpType == TRAS_SLOT_LOCAL) {
            n->struLocalUdpAddr = peer;
            n->ucLocalUdpKnown = 1;
        } else {
            n->struNatAddr = peer;
            n->ucNatKnown = 1;
            n->ucPeerNatType = ucPeerNat;
        }
        return n;
    }
    // The node's UDP slot from a probe socket on loopback, stepped once (aimed, testing).
    stru_TRAS_SLOT *UdpSlot(stru_TRAS_PEER_NODE *n, int64_t llNow = 1000) {
        // Stands in for the probe that the net-info exchange would have left on the node, with a
        // socket on a port the system picks.
        auto *probe = new stru_TRAS_NAT_PROBE{};
        probe->iSock = udptest::BoundSocket("127.0.0.1");
        probe->usAddrType = QUIL_AF_INET;
        stru_TRAS_SLOT *s = nullptr;
        {
            // The block ends the list lock before the slot is stepped. Creating the slot moves the
            // probe's socket into it, so the probe can be freed while the slot goes on using the
            // descriptor.
            peerutil::PeerListLock lock;
            n->pvNatProbe = probe;
            s = TrasPeer_ProcSlotCreateUDP(n);
            TrasPeer_FreeNatProbe(n);
        }
        if (s != nullptr) {
            TrasP2PSlot_ProcUdpState(s, llNow);
        }
        return s;
    }
    // Returns a copy made while the slot lock is held, so the caller can compare it after the lock
    // is gone.
    stru_QUIL_ADDR Peer(stru_TRAS_SLOT *s) {
        slotpool::SlotLock<stru_TRAS_SLOT> lock(s);
        return TrasSlot_Part(s)->struPeerAddr;
    }
    // Sends a datagram to the slot's socket and lets the slot read it.
    void Deliver(udptest::UdpPeer &from, stru_TRAS_SLOT *s, const std::vector<uint8_t> &bytes) {
        from.SendTo(udptest::LocalAddr(s->iSock), bytes);
        // The socket is non-blocking, so reading before the datagram has arrived would find
        // nothing and the test would check an untouched slot.
        udptest::WaitReadable(s->iSock);
        TrasP2PSlot_UdpRecv(s);
    }
    // Has to equal the user token the SDK side works with: requests carry it as FROM.ID, and a
    // hole message naming another token is refused.
    std::string Token() { return "UserToken0123456789abcdef"; }
};

TEST_F(UdpTest, ScoringGivesUpAfterTheFifthStepTowardASymmetricNatElseAfterTheEleventh) {
    struct Case {
        uint8_t ucPeerNat;
        int iTimeoutStep;
    };
    // Peer NAT type, then the step that must end the test. Type 2 gives up on step 5; types 1 and
    // 0 both go on to step 11.
    const Case cases[] = {{2, 5}, {1, 11}, {0, 11}};
    int i = 0;
    for (const Case &c : cases) {
        udptest::UdpPeer peer("127.0.0.1");
        stru_QUIL_ADDR to = peer.Addr();
        if (c.ucPeerNat == 2) {
            to.usPort = 40;  // below 50: no spray around it on this shared loopback
        }
        // A device id of its own per case, so that no case picks up the node of an earlier one.
        std::string did = "DEV_SC" + std::to_string(i++);
        stru_TRAS_PEER_NODE *n = Reached(did.c_str(), TRAS_SLOT_NAT, to, c.ucPeerNat);
        stru_TRAS_SLOT *s = UdpSlot(n);
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        ASSERT_EQ(TRAS_SLOT_ST_CONNECTING, p->ucState.load()) << "aimed and testing";
        EXPECT_EQ(TRAS_SLOT_NAT, p->ucType);
        EXPECT_EQ(c.ucPeerNat, p->ucPeerNatType);
        int iStep = 0;
        // Steps are 2 s apart, so step 11 runs at 1020. iStep ends as the number of the step that
        // left CONNECTING, and the bound of 20 stops the loop if none does.
        for (int k = 1; k <= 20 && p->ucState == TRAS_SLOT_ST_CONNECTING; ++k) {
            TrasP2PSlot_ProcUdpState(s, 1000 + 2 * (k - 1));
            iStep = k;
        }
        EXPECT_EQ(c.iTimeoutStep, iStep) << "peer NAT type " << int(c.ucPeerNat);
        EXPECT_EQ(TRAS_SLOT_ST_TIMEOUT, p->ucState.load());
        // For type 2 the port was changed to 40, so its requests do not arrive at this peer's
        // socket and cannot be counted here.
        if (c.ucPeerNat != 2) {
            std::vector<std::vector<uint8_t>> got = peer.RecvAll();
            // Steps 1 to 10 send one request each; step 11 gives up without sending.
            ASSERT_EQ(10u, got.size()) << "one hole request per step before the last";
            EXPECT_EQ(0x22, got[0][3]);
            EXPECT_EQ(Token(), JsonText(udptest::Body(got[0]), "FROM.ID"));
            EXPECT_EQ(did, JsonText(udptest::Body(got[0]), "TO.ID"));
        }
        // The timeout itself and the report are checked apart: after one more step on the
        // timed-out slot the node must be marked for reporting.
        TrasP2PSlot_ProcUdpState(s, 1100);
        EXPECT_EQ(1, n->ucP2PReportPending) << "a timed-out UDP slot is reported";
    }
}

TEST_F(UdpTest, WhileTestingTheDestinationFollowsTheKindOfPathTheTcpSideUses) {
    udptest::UdpPeer local("127.0.0.1");
    udptest::UdpPeer nat("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_F", TRAS_SLOT_LOCAL, local.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    TrasP2PSlot_ProcUdpState(s, 1000);
    EXPECT_EQ(1u, local.RecvAll().size());
    {
        // The TCP side now goes through the NAT, whose address the peer's net info gave.
        peerutil::PeerListLock lock;
        // Changes the type of the TCP slot in use, not of the UDP slot. The UDP slot has to notice
        // on its next step and copy the type, the address and the peer's NAT type.
        TrasSlot_Part(n->pstruInUseSlot.load())->ucType = TRAS_SLOT_NAT;
        n->struNatAddr = nat.Addr();
        n->ucNatKnown = 1;
        n->ucPeerNatType = 1;
    }
    TrasP2PSlot_ProcUdpState(s, 1002);
    EXPECT_EQ(TRAS_SLOT_NAT, p->ucType);
    EXPECT_EQ(1, p->ucPeerNatType);
    // Without a wait, because the step has already run and the first request was drained above;
    // anything here would be a request sent to the old address.
    EXPECT_TRUE(local.RecvAll(false).empty());
    EXPECT_EQ(1u, nat.RecvAll().size()) << "the request of that step went to the NAT address";
    // Changing the destination is no failure: the slot goes on testing and no event is raised.
    EXPECT_EQ(TRAS_SLOT_ST_CONNECTING, p->ucState.load());
    EXPECT_EQ(TRAS_EV_NONE, p->ucEvent.load());
}

TEST_F(UdpTest, ThePeersRequestOpensThePathTheAnswerGoesBackAlongItAndItsConfirmConnects) {
    udptest::UdpPeer aimed("127.0.0.1");
    udptest::UdpPeer mapped("127.0.0.1");  // where the peer's NAT really maps it
    stru_TRAS_PEER_NODE *n = Reached("DEV_R", TRAS_SLOT_NAT, aimed.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    // The request comes from another port than the one the slot was aimed at. Since it names the
    // right device and token, the slot takes the sender's address as its peer address.
    Deliver(mapped, s, udptest::HoleMsg(0x22, "DEV_R", Token()));
    EXPECT_EQ(mapped.Addr().usPort, Peer(s).usPort);
    TrasP2PSlot_ProcUdpState(s, 1001);
    EXPECT_EQ(TRAS_SLOT_ST_CONNECTED, p->ucState.load()) << "waiting";
    std::vector<std::vector<uint8_t>> got = mapped.RecvAll();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x23, got[0][3]);
    EXPECT_EQ("0", JsonText(udptest::Body(got[0]), "CODE"));
    EXPECT_EQ("DEV_R", JsonText(udptest::Body(got[0]), "TO.ID"));
    // The datagram may be longer than its frame, so the frame's end is worked out from the length
    // field: 8 header bytes plus bytes 4 and 5 read as a big-endian number.
    size_t uiFrame = 8 + ((got[0][4] << 8) | got[0][5]);
    ASSERT_LE(uiFrame, got[0].size());
    EXPECT_LE(got[0].size() - uiFrame, 31u) << "0 to 31 zero bytes follow the answer";
    for (size_t i = uiFrame; i < got[0].size(); ++i) {
        EXPECT_EQ(0, got[0][i]);
    }

    Deliver(mapped, s, udptest::HoleMsg(0x24, "DEV_R", Token()));
    // Two steps in the same second let the slot go through the confirm to ALIVE without any timer
    // moving on.
    TrasP2PSlot_ProcUdpState(s, 1002);
    TrasP2PSlot_ProcUdpState(s, 1002);
    EXPECT_EQ(TRAS_SLOT_ST_ALIVE, p->ucState.load());
    EXPECT_EQ(TRAS_CONN_CONNECTED, p->ucConn.load());
    EXPECT_EQ(s, n->pstruUdpSlot.load());
    EXPECT_EQ(1, n->ucUdpUsable);
    // The interval starts at 1 s on connecting; the heartbeat answer delivered at the end of the
    // test raises it to 15 s.
    EXPECT_EQ(1, p->usHeartbeatS.load());
    TrasPeer_SendP2PStatus(n);
    ASSERT_FALSE(P2pLines().empty());
    EXPECT_EQ("DEV_R|1|0|1", P2pLines().back());

    // Connected: heartbeats are answered, and the interval goes back to 15 s on an answer.
    Deliver(mapped, s, MakeFrame(0x00, 0x00, ""));
    got = mapped.RecvAll();
    ASSERT_EQ(1u, got.size());
    // Byte 2 is the class of the frame; a heartbeat has 0x00 there and its answer 0xFF.
    EXPECT_EQ(0xFF, got[0][2]);
    Deliver(mapped, s, MakeFrame(0xFF, 0xFF, ""));
    EXPECT_EQ(15, p->usHeartbeatS.load());
}

TEST_F(UdpTest, WaitingForTheConfirmResendsTheAnswerEveryThreeSecondsAndGivesUpAfterThirtyOne) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_W", TRAS_SLOT_LOCAL, peer.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    Deliver(peer, s, udptest::HoleMsg(0x22, "DEV_W", Token()));
    TrasP2PSlot_ProcUdpState(s, 1000);
    ASSERT_EQ(TRAS_SLOT_ST_CONNECTED, p->ucState.load());
    ASSERT_EQ(1u, peer.RecvAll().size());
    // The first answer went out at 1000, so at 1002 only 2 s have passed and nothing may be sent.
    TrasP2PSlot_ProcUdpState(s, 1002);
    EXPECT_TRUE(peer.RecvAll(false).empty()) << "not before 3 s";
    int iResends = 0;
    // Each pass moves on by exactly the resend interval. With one resend per step, the 31st falls
    // at 1003 + 30 x 3 = 1093; the limit of 1200 only ends the loop if the slot does not give up.
    for (int64_t t = 1003; p->ucState == TRAS_SLOT_ST_CONNECTED && t < 1200; t += 3) {
        TrasP2PSlot_ProcUdpState(s, t);
        iResends += static_cast<int>(peer.RecvAll().size());
    }
    EXPECT_EQ(31, iResends);
    EXPECT_EQ(TRAS_SLOT_ST_TIMEOUT, p->ucState.load());
}

TEST_F(UdpTest, AnAcceptedAnswerToOurRequestIsConfirmedAndConnects) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_A", TRAS_SLOT_LOCAL, peer.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    EXPECT_EQ(TRAS_SLOT_LOCAL, p->ucType);
    TrasP2PSlot_ProcUdpState(s, 1000);
    ASSERT_EQ(1u, peer.RecvAll().size());
    // The confirm goes out while the answer is being read: it is collected below before the slot
    // takes another step. The state change waits for the steps after that.
    Deliver(peer, s, udptest::HoleMsg(0x23, "DEV_A", Token()));
    std::vector<std::vector<uint8_t>> got = peer.RecvAll();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0x24, got[0][3]);
    EXPECT_EQ(Token(), JsonText(udptest::Body(got[0]), "FROM.ID"));
    EXPECT_EQ("DEV_A", JsonText(udptest::Body(got[0]), "TO.ID"));
    TrasP2PSlot_ProcUdpState(s, 1001);
    TrasP2PSlot_ProcUdpState(s, 1001);
    EXPECT_EQ(TRAS_SLOT_ST_ALIVE, p->ucState.load());
    EXPECT_EQ(1, n->ucUdpUsable);
    TrasPeer_SendP2PStatus(n);
    EXPECT_EQ("DEV_A|1|0|0", P2pLines().back());
}

TEST_F(UdpTest, AConfirmWithoutAUserTokenStillGoesAsAnEmptyFrame) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_E", TRAS_SLOT_LOCAL, peer.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    // Cleared after the slot was created and aimed, so just the confirm is built without a token.
    nqfake::GetState().userToken = "";
    EXPECT_EQ(0, Tras_BuildSlotConfirm(s));
    std::vector<std::vector<uint8_t>> got = peer.RecvAll();
    ASSERT_EQ(1u, got.size());
    // The header alone: '#' and '$', class 0x20, command 0x24, a zero body length and two more
    // zero bytes. No request is mixed in, as the slot was not stepped after being aimed.
    EXPECT_EQ((std::vector<uint8_t>{0x23, 0x24, 0x20, 0x24, 0, 0, 0, 0}), got[0]);
}

TEST_F(UdpTest, OnlyAnAcceptedHoleTestMovesThePeerAddressAndOnlyBeforeTheSlotConnects) {
    udptest::UdpPeer peer("127.0.0.1");
    udptest::UdpPeer stranger("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_M", TRAS_SLOT_NAT, peer.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    std::vector<uint8_t> noMagic = udptest::HoleMsg(0x22, "DEV_M", Token());
    noMagic[0] = 'x';
    std::vector<uint8_t> longer = udptest::HoleMsg(0x22, "DEV_M", Token());
    // This is the high byte of the length, so the frame claims at least 5 x 256 = 1280 body bytes,
    // far more than the message holds.
    longer[4] = 0x05;  // a body length past the datagram
    // The header says 0x22, which goes with METHOD 2022, but the body says 2023.
    std::vector<uint8_t> wrongMethod = MakeFrame(0x20, 0x22, R"({"METHOD":"2023","SEQID":"1"})");
    struct Case {
        const char *pcName;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"another user's token", udptest::HoleMsg(0x22, "DEV_M", "SomeoneElse0123456789")},
        {"a request from another device", udptest::HoleMsg(0x22, "DEV_X", Token())},
        {"an answer from another device", udptest::HoleMsg(0x23, "DEV_X", Token())},
        {"a refused answer", MakeFrame(0x20, 0x23, R"({"METHOD":"2023","SEQID":"1","CODE":"404"})")},
        {"a confirm that does not parse", MakeFrame(0x20, 0x24, "{\"METHOD\":\"2024\",")},
        {"a confirm for another device", udptest::HoleMsg(0x24, "DEV_X", Token())},
        {"another class-0x20 command", MakeFrame(0x20, 0x30, R"({"METHOD":"2030","SEQID":"1"})")},
        {"a METHOD unlike the header", wrongMethod},
        {"seven bytes", {0x23, 0x24, 0x20, 0x22, 0, 0, 0}},
        {"no #$", noMagic},
        {"a body past the datagram", longer},
        {"a full 1500-byte datagram of noise", std::vector<uint8_t>(1500, 0x41)},
        {"an unknown class", MakeFrame(0x77, 0x01, "{}")},
    };
    for (const Case &c : cases) {
        Deliver(stranger, s, c.bytes);
        EXPECT_EQ(peer.Addr().usPort, Peer(s).usPort) << c.pcName;
        EXPECT_EQ(TRAS_EV_NONE, p->ucEvent.load()) << c.pcName;
        // The time stays at 1000 on purpose. Steps 2 s apart use up the eleven a slot gets toward
        // this NAT type, and the thirteen cases here would run past that; repeated steps in one
        // second leave it testing.
        TrasP2PSlot_ProcUdpState(s, 1000);
        EXPECT_EQ(TRAS_SLOT_ST_CONNECTING, p->ucState.load()) << c.pcName;
    }
    // Refused datagrams must also stay unanswered, so the stranger's socket has received nothing
    // over all the cases.
    EXPECT_TRUE(stranger.RecvAll().empty());

    // Once connected the address is the slot's for good, even for a well-formed hole test.
    Deliver(peer, s, udptest::HoleMsg(0x23, "DEV_M", Token()));
    TrasP2PSlot_ProcUdpState(s, 1001);
    TrasP2PSlot_ProcUdpState(s, 1001);
    ASSERT_EQ(TRAS_CONN_CONNECTED, p->ucConn.load());
    // Handed straight to the parser with a chosen source address, rather than sent through the
    // socket. The packet is borrowed from the pool, needs usLen set to the copied size, and is
    // pushed back afterwards.
    stru_TRAS_PKT_NODE *pkt = TrasBase_PopPktB();
    std::vector<uint8_t> req = udptest::HoleMsg(0x22, "DEV_M", Token());
    std::memcpy(pkt->aucData, req.data(), req.size());
    pkt->usLen = static_cast<uint16_t>(req.size());
    stru_QUIL_ADDR from = stranger.Addr();
    EXPECT_EQ(1, Tras_UdpSlotParseData(s, pkt, &from));
    TrasBase_PushPktB(pkt);
    EXPECT_EQ(peer.Addr().usPort, Peer(s).usPort);
}

TEST_F(UdpTest, ClosingTheNodesUdpSlotAsksForANewExchangeAtMostThreeTimes) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_C", TRAS_SLOT_LOCAL, peer.Addr());
    for (int i = 1; i <= 4; ++i) {
        {
            peerutil::PeerListLock lock;
            // Address and flags are set anew in each round, so a round does not depend on what the
            // last close left. ucNetInfoWanted starts at 0, so a 1 at the end can only come from
            // this round's close.
            n->struLocalUdpAddr = peer.Addr();
            n->ucLocalUdpKnown = 1;
            n->ucNetInfoWanted = 0;
        }
        stru_TRAS_SLOT *s = UdpSlot(n);
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        TrasP2PSlot_ProcUdpState(s, 1000);
        Deliver(peer, s, udptest::HoleMsg(0x23, "DEV_C", Token()));
        TrasP2PSlot_ProcUdpState(s, 1001);
        TrasP2PSlot_ProcUdpState(s, 1001);
        ASSERT_EQ(1, n->ucUdpUsable) << "round " << i;
        peer.RecvAll();
        // Setting the event closes nothing by itself; the next steps act on it and detach the slot
        // from the node.
        TrasSlot_SetEvent(p, TRAS_EV_CLOSE);
        TrasP2PSlot_ProcUdpState(s, 1002);
        TrasP2PSlot_ProcUdpState(s, 1002);
        EXPECT_EQ(TRAS_SLOT_ST_CLOSED, p->ucState.load());
        EXPECT_EQ(0, n->ucUdpUsable);
        EXPECT_EQ(nullptr, n->pstruUdpSlot.load());
        // Rounds 1 to 3 count up to 3 and ask for an exchange each time. Round 4 finds the count
        // at 3, leaves it there and asks for nothing.
        EXPECT_EQ(i < 4 ? i : 3, n->ucNetInfoRetries) << "round " << i;
        EXPECT_EQ(i < 4 ? 1 : 0, n->ucNetInfoWanted) << "round " << i;
        SlotSteps(1003);  // released
    }
}

TEST_F(UdpTest, NetInfoSendsOurAddressesAndTheAnswerTurnsTheProbeIntoTheUdpSlot) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    std::snprintf(c->acServerIp, sizeof(c->acServerIp), "127.0.0.1");
    std::snprintf(c->acLocalIp, sizeof(c->acLocalIp), "127.0.0.1");
    c->usPort1 = 9;
    stru_TRAS_PEER_NODE *n = Device("DEV_N");
    int far = -1;
    // The local TCP path decides the course of the exchange: the first step may go directly to
    // step 2, without waiting for a NAT check.
    stru_TRAS_SLOT *tcp = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    auto step = [&](int64_t t) {
        peerutil::PeerListLock lock;
        TrasPeer_ProcGetNetInfo(n, t);
    };
    step(1000);
    ASSERT_EQ(2, n->ucNetInfoStep) << "a probe, no NAT check toward a local peer";
    auto *probe = static_cast<stru_TRAS_NAT_PROBE *>(n->pvNatProbe);
    ASSERT_NE(nullptr, probe);
    // Kept now because the probe is gone once the answer has been handled, and both values are
    // compared later.
    int iProbeSock = probe->iSock;
    uint16_t usProbePort = probe->usLocalPort;
    step(1001);
    EXPECT_EQ(3, n->ucNetInfoStep);
    std::vector<Frame> f = Drain(tcp, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0x1E, f[0].ucCmd);
    EXPECT_EQ("201E", JsonText(f[0].body, "METHOD"));
    EXPECT_EQ(std::to_string(usProbePort), JsonText(f[0].body, "BODY.LocalUDPPort"));
    EXPECT_EQ("127.0.0.1", JsonText(f[0].body, "BODY.LocalIP"));
    EXPECT_EQ("<absent>", JsonText(f[0].body, "BODY.NatType")) << "no NAT address before the probe's check";

    std::string answer = R"({"METHOD":"201F","SEQID":"5","BODY":{"LocalIP":"127.0.0.1","LocalUDPPort":")" +
                         std::to_string(peer.Addr().usPort) + R"(","LocalTCPPort":"0"}})";
    // The answer arrives over TCP and merely marks the node as answered; the slot is made by the
    // next net-info step.
    Feed(tcp, far, MakeFrame(0x20, 0x1F, answer));
    EXPECT_EQ(1, n->ucNetInfoAnswered);
    step(1002);
    EXPECT_EQ(0, n->ucNetInfoStep);
    EXPECT_EQ(0, n->ucNetInfoWanted);
    EXPECT_EQ(nullptr, n->pvNatProbe);
    stru_TRAS_SLOT *udp = nullptr;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The step returns no slot, so the new one is looked for in the shared slot list, under that
    // list's mutex. The TCP slot is in use as well, hence the check of the protocol.
    Quil_MutexLock(b->hP2PSlotListMutex);
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopHead(&b->struP2PSlots, &it)); s != nullptr;
         s = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopNext(&b->struP2PSlots, &it))) {
        if (TrasSlot_Part(s)->ucProtocol == TRAS_SLOT_UDP) {
            udp = s;
        }
    }
    Quil_MutexUnLock(b->hP2PSlotListMutex);
    ASSERT_NE(nullptr, udp);
    EXPECT_EQ(iProbeSock, udp->iSock) << "the probe's socket became the slot's";
    // The first step aims the new slot and the second sends, which is why exactly one request is
    // expected.
    TrasP2PSlot_ProcUdpState(udp, 1002);
    TrasP2PSlot_ProcUdpState(udp, 1002);
    std::vector<std::vector<uint8_t>> got = peer.RecvAll();
    ASSERT_EQ(1u, got.size()) << "a hole request to the peer's local UDP address";
    EXPECT_EQ(0x22, got[0][3]);
}

TEST_F(UdpTest, BehindANatTheProbesCheckIsAnsweredBeforeNetInfoGoesAndNetInfoCarriesTheNatAddress) {
    udptest::UdpPeer detect("127.0.0.1");
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    // With the encryption state cleared the check arrives as plain JSON, which Body and JsonText
    // can read.
    Tras_EncInfoClear(&c->struEnc);
    c->acServerDomain[0] = '\0';
    std::snprintf(c->acServerIp, sizeof(c->acServerIp), "127.0.0.1");
    std::snprintf(c->acSvrToken, sizeof(c->acSvrToken), "svrtoken");
    // Both server ports lead to the one detecting socket, so a check to either of them is seen
    // there.
    c->usPort1 = c->usPort2 = detect.Addr().usPort;
    c->ucNatType = TRAS_NAT_TYPE_CONE;
    stru_TRAS_PEER_NODE *n = Device("DEV_NAT");
    int far = -1;
    stru_TRAS_SLOT *tcp = AliveSlot(n, TRAS_SLOT_NAT, &far);
    auto step = [&](int64_t t) {
        peerutil::PeerListLock lock;
        TrasPeer_ProcGetNetInfo(n, t);
    };
    step(1000);
    auto *probe = static_cast<stru_TRAS_NAT_PROBE *>(n->pvNatProbe);
    ASSERT_NE(nullptr, probe);
    std::vector<std::vector<uint8_t>> got = detect.RecvAll();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("201A", JsonText(udptest::Body(got[0]), "METHOD"));
    EXPECT_EQ("svrtoken", JsonText(udptest::Body(got[0]), "BODY.SvrToken"));
    // The check went out at 1000. At 1004 only 4 s have passed, so it is neither repeated nor
    // given up; at 1006 it is 6 s old and is sent again.
    step(1004);
    EXPECT_TRUE(Drain(tcp, far).empty()) << "no net info while the check runs";
    EXPECT_TRUE(detect.RecvAll(false).empty());
    step(1006);
    EXPECT_EQ(1u, detect.RecvAll().size()) << "checked again after more than 5 s";
    detect.SendTo(udptest::LocalAddr(probe->iSock),
                  MakeFrame(0x20, 0x1B,
                            R"({"METHOD":"201B","SEQID":"1","CODE":"0","BODY":{"NatIP":"203.0.113.9",)"
                            R"("Port":"40001"}})"));
    ASSERT_TRUE(udptest::WaitReadable(probe->iSock));
    // Reads the server's answer from the probe's socket and stores the mapped address in the
    // probe. Until this has set the check state to 2, the net-info step holds its message back.
    ASSERT_EQ(0, TrasNat_HolePortRecv(probe));
    EXPECT_EQ(2, probe->ucCheckState);
    step(1007);
    EXPECT_EQ(3, n->ucNetInfoStep);
    std::vector<Frame> f = Drain(tcp, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ("1", JsonText(f[0].body, "BODY.NatType"));
    EXPECT_EQ("203.0.113.9", JsonText(f[0].body, "BODY.NatIP"));
    EXPECT_EQ("40001", JsonText(f[0].body, "BODY.NatPort"));
    EXPECT_EQ(std::to_string(probe->usLocalPort), JsonText(f[0].body, "BODY.LocalUDPPort"));
    // Puts the NAT type back to unknown, so that the cone type set above does not stay behind in
    // the context.
    c->ucNatType = TRAS_NAT_TYPE_UNKNOWN;
}

TEST_F(UdpTest, UnansweredNetInfoStartsOverAfterFifteenSecondsAndRetriesWaitThreeMinutesEach) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    std::snprintf(c->acServerIp, sizeof(c->acServerIp), "127.0.0.1");
    c->usPort1 = 9;
    stru_TRAS_PEER_NODE *n = Device("DEV_T");
    int far = -1;
    AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    auto step = [&](int64_t t) {
        peerutil::PeerListLock lock;
        TrasPeer_ProcGetNetInfo(n, t);
        // The step number is read before the lock is released, so each call gives the state that
        // this very step left.
        return n->ucNetInfoStep;
    };
    step(1000);
    ASSERT_EQ(3, step(1001));
    // 201E went out at 1001. At 1016 exactly 15 s have passed, which is still within the limit; at
    // 1017 it is 16 s and the exchange falls back to step 0.
    EXPECT_EQ(3, step(1016));
    EXPECT_EQ(0, step(1017)) << "more than 15 s without 201F";
    EXPECT_EQ(2, step(1017)) << "with no retries counted the next try starts at once";
    ASSERT_EQ(3, step(1018));
    EXPECT_EQ(0, step(1034));
    n->ucNetInfoRetries = 2;  // counted from the last 201E sent, at 1018
    // Two retries mean 2 x 180 = 360 s from 1018. At 1377 the node still waits, and at 1378 the
    // wait is over: here reaching the limit is enough, unlike the 15 s above.
    EXPECT_EQ(0, step(1018 + 359));
    EXPECT_EQ(2, step(1018 + 360)) << "retries x 180 s";
}

TEST_F(UdpTest, AClearedNodeClosesItsProbesSocket) {
    stru_TRAS_NAT_CTX *c = TrasNat_Get();
    std::snprintf(c->acServerIp, sizeof(c->acServerIp), "127.0.0.1");
    c->usPort1 = 9;
    stru_TRAS_PEER_NODE *n = Device("DEV_P");
    stru_TRAS_NAT_PROBE *probe = TrasNat_CreatNatHole();
    ASSERT_NE(nullptr, probe);
    // The descriptor is copied out first, because clearing the node also frees the probe that
    // holds it.
    int fd = probe->iSock;
    {
        peerutil::PeerListLock lock;
        n->pvNatProbe = probe;
        TrasPeer_Clear(n);
    }
    EXPECT_EQ(nullptr, n->pvNatProbe);
    // fcntl fails on a closed descriptor. Nothing may open a file between the clear and this
    // check, or the number could be in use again.
    EXPECT_EQ(-1, fcntl(fd, F_GETFD)) << "the probe's socket went with it";
}

TEST_F(UdpTest, TheHoleTestRunsAcrossTheTransportThreads) {
    udptest::UdpPeer peer("127.0.0.1");
    stru_TRAS_PEER_NODE *n = Reached("DEV_TH", TRAS_SLOT_LOCAL, peer.Addr());
    stru_TRAS_SLOT *s = UdpSlot(n);
    // Read before the threads start, so the loop below need not touch the slot while they work on
    // it.
    stru_QUIL_ADDR slotAddr = udptest::LocalAddr(s->iSock);
    // Only the peer part's steps: no LAN sockets, no link, no NAT detection.
    TrasBase_ClearSteps();
    stru_TRAS_STEPS steps = {};
    steps.pfunPeerProcStatus = TrasPeer_ProcStatus;
    steps.pfunP2PSlotProc = TrasBase_ProcP2PSlots;
    steps.pfunP2PSlotSend = TrasBase_SendP2PSlots;
    steps.pfunPeerDestroy = TrasPeer_Destroy;
    steps.pfunP2PSlotDestroy = TrasP2PSlot_Destroy;
    TrasBase_FillSteps(&steps);
    Tras_SetNetType(TRAS_NET_LOCAL_ONLY);
    TRAS_FLAG_SET(TrasBase_GetBase()->ucNetChange, 0);  // not a change of network: the slots stay
    ASSERT_EQ(0, Tras_Start());
    // The device answers each hole request; the SDK reads it on its receive thread, confirms and connects on its
    // processing thread.
    bool bUsable = false;
    // Each round moves the test clock by 500 and sleeps 5 ms of real time for the threads to act.
    // The 1000 rounds allow at least 5 s before the test fails, and it ends early once the path is
    // usable.
    for (int i = 0; i < 1000 && !bUsable; ++i) {
        Quil_TestClockAdvance(500);
        for (const std::vector<uint8_t> &d : peer.RecvAll(false)) {
            // The size is checked first, so the class and command bytes are there to read. Every
            // request seen is answered, so the test does not depend on one particular answer
            // getting through.
            if (d.size() >= 8 && d[2] == 0x20 && d[3] == 0x22) {
                peer.SendTo(slotAddr, udptest::HoleMsg(0x23, "DEV_TH", Token()));
            }
        }
        {
            // The processing thread sets this flag, so it is read under the list lock.
            peerutil::PeerListLock lock;
            bUsable = n->ucUdpUsable == 1;
        }
        usleep(5 * 1000);
    }
    // The threads are stopped before the final checks, so the slot's state cannot change while it
    // is being compared.
    TrasBase_StopThread();
    EXPECT_TRUE(bUsable);
    EXPECT_EQ(TRAS_SLOT_ST_ALIVE, TrasSlot_Part(s)->ucState.load());
    EXPECT_EQ(TRAS_CONN_CONNECTED, TrasSlot_Part(s)->ucConn.load());
}

TEST(UdpSpray, PortsAroundThePeersPortSkipTheLowAndListedOnes) {
    struct Case {
        uint16_t usPort;
        uint32_t uiCount;
        uint16_t usFirst;
        uint16_t usLast;
    };
    // Port, count, first and last port. The window is 100 ports, from port - 50 to port + 49: 1000
    // gives 950 to 1049, of which 1024 to 1049 remain, 26 in all. 50 gives 0 to 99, all too low.
    // 1470 gives 1420 to 1519 less the ten listed ports, so 90. 65530 is cut off at 65535, which
    // leaves 65480 to 65535, 56 ports.
    const Case cases[] = {
        {1000, 26, 1024, 1049}, {40, 0, 0, 0}, {50, 0, 0, 0}, {1470, 90, 1420, 1519}, {65530, 56, 65480, 65535},
    };
    for (const Case &c : cases) {
        // 100 entries hold a whole window, so the size of the array does not limit any of the
        // counts.
        uint16_t aus[100] = {};
        uint32_t n = TrasUdpSlot_SprayPorts(c.usPort, aus, 100);
        EXPECT_EQ(c.uiCount, n) << c.usPort;
        if (n > 0) {
            EXPECT_EQ(c.usFirst, aus[0]) << c.usPort;
            EXPECT_EQ(c.usLast, aus[n - 1]) << c.usPort;
            for (uint32_t i = 0; i < n; ++i) {
                // Two of the listed ports, checked as samples; of these cases just the window
                // around 1470 reaches them.
                EXPECT_NE(1461, aus[i]);
                EXPECT_NE(1476, aus[i]);
            }
        }
    }
}

}  // namespace
}  // namespace peertest
