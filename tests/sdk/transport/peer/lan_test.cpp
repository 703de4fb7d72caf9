// Local-network search on loopback: the search rounds as a receiver sees them, announcements, LAN messages, the
// access-point calls and the listener's port. Uses the fixed LAN ports (resource lock of the CTest entry).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstring>
#include <map>
#include <set>

#include "kesta.h"
#include "peer_fixture.h"
#include "transport/tras_frame.h"
#include "transport/tras_lan.h"

using nqfake::Calls;

namespace peertest {
namespace {

// ucDstLast stays 0 when a datagram arrives without packet info. No expected set in these tests
// holds 0, so such a datagram makes a comparison fail instead of passing unnoticed.
struct Datagram {
    uint8_t ucDstLast;  // last byte of the destination address
    std::vector<uint8_t> bytes;
};

// A UDP receiver on port 16658 of every loopback address that learns each datagram's destination.
class Receiver {
public:
    Receiver() {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        // On a wildcard socket the source address alone cannot tell the sweep targets apart. This
        // option makes recvmsg deliver the destination as a control message.
        setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
        // A round queues 128 datagrams before the test reads the first one, so a larger buffer (4
        // << 20 is 4194304 bytes) is requested to keep the kernel from dropping some.
        int big = 4 << 20;
        setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(TRAS_LAN_PEER_PORT);
        m_bOk = bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
        // Take() relies on this: with an empty queue recvmsg returns -1 and ends the loop, where a
        // blocking socket would hang the test.
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
    }
    ~Receiver() { close(m_fd); }
    bool Ok() const { return m_bOk; }
    // Empties the queue, so each call returns just what arrived since the previous one. The tests
    // use that to tell one search round from the next.
    std::vector<Datagram> Take() {
        std::vector<Datagram> out;
        for (;;) {
            uint8_t buf[2048];
            char ctl[256];
            iovec iov = {buf, sizeof(buf)};
            // The header is rebuilt on each turn because recvmsg overwrites msg_controllen with
            // the length it used. A reused header could leave too little room for the next packet
            // info.
            msghdr mh = {};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = ctl;
            mh.msg_controllen = sizeof(ctl);
            ssize_t n = recvmsg(m_fd, &mh, 0);
            if (n < 0) {
                break;
            }
            Datagram d{0, std::vector<uint8_t>(buf, buf + n)};
            for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof(pi));
                    d.ucDstLast = static_cast<uint8_t>(ntohl(pi.ipi_addr.s_addr) & 0xFF);
                }
            }
            out.push_back(d);
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_bOk = false;
};

class LanTest : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        const char *apcLocal[] = {"127.0.0.5"};
        Quil_TestSetLocalAddrs(apcLocal, 1);
        Quil_TestSetBroadcastAddr("127.0.0.1");
        Quil_TestSetMulticastAddr("127.0.0.200");
        Kesta_UpnpTestSetSearchOff(1);
        // The lambda captures nothing, as a plain function pointer is needed here, so it reaches
        // its output through the static LanLines().
        NQ_SetLanSearchCallback([](const char *gid, const char *ctei, const char *did, const char *ip, uint32_t os,
                                   uint32_t type) {
            LanLines().push_back(std::string(gid) + "|" + ctei + "|" + did + "|" + ip + "|" + std::to_string(os) +
                                 "|" + std::to_string(type));
        });
        LanLines().clear();
    }
    // The overrides are set through free functions rather than members of the fixture, so they are
    // taken back here before the base tears the transport down. Otherwise a later test could
    // inherit them.
    void TearDown() override {
        NQ_SetLanSearchCallback(nullptr);
        Quil_TestSetLocalAddrs(nullptr, 0);
        Quil_TestSetBroadcastAddr(nullptr);
        Quil_TestSetMulticastAddr(nullptr);
        PeerTest::TearDown();
    }
    static std::vector<std::string> &LanLines() {
        static std::vector<std::string> v;
        return v;
    }
    static stru_QUIL_ADDR From(const char *pcIp, uint16_t usPort = 40000) {
        stru_QUIL_ADDR a = {};
        Quil_InetAddr(pcIp, usPort, &a);
        return a;
    }
    // Hands a frame straight to the parser as if it had come from pcFrom, without a socket. The
    // class is 0x31, so command 0x12 belongs with METHOD "3112": the text is the two header bytes
    // in hex. With bLanKey the body is built with the encryption info, otherwise without it.
    static void Lan(uint8_t ucCmd, const std::string &json, const char *pcFrom = "127.0.0.2", bool bLanKey = false) {
        // Room for the 8 header bytes, the JSON and 16 more, since AES works in 16-byte blocks and
        // can make the body longer than the text.
        std::vector<uint8_t> f(8 + json.size() + 16);
        stru_TRAS_ENC_INFO enc = {};
        Tras_EncInfoSet(&enc, TRAS_ENC_AES, "vortaxqubilin694", "vortaxqubilin694");
        int n = Tras_MsgBuildFrame(f.data(), f.size(), 0x31, ucCmd, json.data(), static_cast<uint32_t>(json.size()),
                                   bLanKey ? &enc : nullptr);
        Tras_EncInfoClear(&enc);
        stru_QUIL_ADDR a = From(pcFrom);
        TrasLocalLan_ParseBroadMsg(f.data(), static_cast<uint32_t>(n), &a);
    }
};

TEST_F(LanTest, SearchSendsTwoSweepRoundsWithBroadcastAndOneMulticast) {
    Receiver rx;
    ASSERT_TRUE(rx.Ok());
    ASSERT_EQ(0, NQ_StartLanSearch());
    // The three calls pass the same time, so it is the call and not elapsed time that moves the
    // search from one round to the next. Take() has to run in between, or both rounds would end up
    // in one list.
    TrasLocalLan_SearchDevice(100);
    std::vector<Datagram> r1 = rx.Take();
    TrasLocalLan_SearchDevice(100);
    std::vector<Datagram> r2 = rx.Take();
    TrasLocalLan_SearchDevice(100);
    EXPECT_TRUE(rx.Take().empty());  // the search is over after two rounds

    // Multisets make a duplicate send fail as well as a missing one. Round one is 2 to 128 without
    // the local address 5, 126 targets, plus broadcast and multicast: 128 datagrams. Round two is
    // 129 to 255, 127 targets, plus the broadcast: 128 again, and here 200 is just a sweep target.
    std::multiset<int> want1;
    for (int j = 2; j <= 128; ++j) {
        if (j != 5) {
            want1.insert(j);
        }
    }
    want1.insert(1);    // limited broadcast
    want1.insert(200);  // multicast
    std::multiset<int> want2;
    for (int j = 129; j <= 255; ++j) {
        want2.insert(j);
    }
    want2.insert(1);
    std::multiset<int> got1, got2;
    for (const Datagram &d : r1) {
        got1.insert(d.ucDstLast);
    }
    for (const Datagram &d : r2) {
        got2.insert(d.ucDstLast);
    }
    EXPECT_EQ(want1, got1);
    EXPECT_EQ(want2, got2);
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    for (const Datagram &d : r1) {
        // The 8 header bytes and at least one 16-byte block of body. It is an ASSERT because the
        // iterator arithmetic below would run past a shorter datagram.
        ASSERT_GE(d.bytes.size(), 24u);
        EXPECT_EQ((std::vector<uint8_t>{0x23, 0x24, 0x31, 0x12}), std::vector<uint8_t>(d.bytes.begin(), d.bytes.begin() + 4));
        EXPECT_EQ(0, d.bytes[6]);
        std::vector<uint8_t> body(d.bytes.begin() + 8, d.bytes.end());
        // The body is plain JSON filled up with zero bytes to a multiple of 16. 50 bytes of text
        // in a 64-byte body, for instance, leave 14 zeros, and the next two checks find the end of
        // the text and require the rest to be zero.
        EXPECT_EQ(0u, body.size() % 16);
        size_t uiJson = strnlen(reinterpret_cast<const char *>(body.data()), body.size());
        EXPECT_EQ(std::vector<uint8_t>(body.size() - uiJson, 0), std::vector<uint8_t>(body.begin() + uiJson, body.end()));
        EXPECT_EQ("UserToken0123456789abcdef", JsonText(body, "BODY.UserToken"));
        EXPECT_EQ(std::to_string(l->usLocalTcpPort), JsonText(body, "BODY.TCPPort"));
    }
    EXPECT_EQ(TRAS_LAN_TCP_PORT, l->usLocalTcpPort);
}

TEST_F(LanTest, ProduceSearchSendsOneBroadcastAndOneMulticast) {
    Receiver rx;
    ASSERT_TRUE(rx.Ok());
    // Two calls in a row must still give two datagrams in all, not four. The size check below also
    // guards the access to d[1].
    NQ_FindLocalProduceDevice();
    NQ_FindLocalProduceDevice();
    std::vector<Datagram> d = rx.Take();
    ASSERT_EQ(2u, d.size());
    std::set<int> dst = {d[0].ucDstLast, d[1].ucDstLast};
    EXPECT_EQ((std::set<int>{1, 200}), dst);
}

TEST_F(LanTest, AnnouncementTeachesTheLocalAddressAndBadDatagramsChangeNothing) {
    Lan(0x12, "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"DEV_LAN\",\"TCPPort\":\"4567\"}}");
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_LAN");
    ASSERT_NE(nullptr, n);
    char acIp[QUIL_ADDR_TEXT_LEN];
    EXPECT_STREQ("127.0.0.2", Quil_InetAddrNtoa(&n->astruLocalTcp[0], acIp, sizeof(acIp)));
    EXPECT_EQ(4567, n->astruLocalTcp[0].usPort);
    EXPECT_EQ(1, n->aucLocalTcpKnown[0]);
    // The same kind of lesson through command 0x22, this time with an encrypted body.
    Lan(0x22, "{\"METHOD\":\"3122\",\"BODY\":{\"DID\":\"DEV_LAN2\",\"TCPPort\":\"4568\"}}", "127.0.0.3", true);
    EXPECT_NE(nullptr, TrasPeer_FindNode("DEV_LAN2"));

    nqfake::LogCapture log;
    struct Case {
        const char *pcName;
        std::vector<uint8_t> bytes;
    };
    // A body that would create DEV_BAD if accepted. Several cases below take it or a close variant
    // and break one thing, so a DEV_BAD node means that the check named by the trace let the
    // datagram through.
    std::string ok = "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"DEV_BAD\",\"TCPPort\":\"1\"}}";
    // The length bytes give 0x01F8 = 504, and with the 8-byte header exactly 512. The length is
    // therefore consistent, and the frame has to be turned down for its content.
    std::vector<uint8_t> full512(512, 'x');
    full512[0] = 0x23;
    full512[1] = 0x24;
    full512[2] = 0x31;
    full512[3] = 0x12;
    full512[4] = 0x01;
    full512[5] = 0xF8;  // 504 bytes of body, no JSON
    std::vector<uint8_t> pastEnd = MakeFrame(0x31, 0x12, ok);
    // The body has 56 bytes and the header now claims 57, one more than the datagram holds.
    pastEnd[5] = static_cast<uint8_t>(pastEnd[5] + 1);
    std::vector<uint8_t> cut = MakeFrame(0x31, 0x12, ok);
    cut.resize(7);
    Case cases[] = {
        {"shorter than 8", cut},
        {"no #$", std::vector<uint8_t>{'x', 'y', 0x31, 0x12, 0, 0, 0, 0}},
        {"body length past the datagram", pastEnd},
        {"full 512 bytes", full512},
        {"unparsable JSON", MakeFrame(0x31, 0x12, "{\"METHOD\":\"3112\",")},
        {"METHOD unlike the header", MakeFrame(0x31, 0x12, "{\"METHOD\":\"3122\",\"BODY\":{\"DID\":\"DEV_BAD\"}}")},
        {"bad DID", MakeFrame(0x31, 0x12, "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"../x\",\"TCPPort\":\"1\"}}")},
        {"over-long DID",
         MakeFrame(0x31, 0x12,
                   "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\",\"TCPPort\":\"1\"}}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        stru_QUIL_ADDR a = From("127.0.0.9");
        TrasLocalLan_ParseBroadMsg(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), &a);
        EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_BAD"));
        EXPECT_EQ(nullptr, TrasPeer_FindNode("../x"));
        EXPECT_EQ(nullptr, TrasPeer_FindNodeByAddr(&a));
    }
    EXPECT_TRUE(log.Contains("recv msg err "));
    EXPECT_TRUE(log.Contains("recv msg len too short"));
    EXPECT_TRUE(log.Contains("Method is Err"));
}

TEST_F(LanTest, DeviceBoundWithAForeignGroupSparesTheUsersDevices) {
    Device("DEV_MINE", "G1");
    TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_NEW");
    // Both DID and CTEI of the message name a node here. DEV_MINE belongs to a group device and
    // has to survive the foreign GID, while DEV_NEW was created without any group and is deleted.
    Lan(0x28, "{\"METHOD\":\"3128\",\"BODY\":{\"DID\":\"DEV_MINE\",\"CTEI\":\"DEV_NEW\",\"GID\":\"FOREIGN\"}}",
        "127.0.0.2", true);
    EXPECT_NE(nullptr, TrasPeer_FindNode("DEV_MINE"));
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_NEW"));
    // A group the user holds: nothing is deleted.
    TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "DEV_NEW2");
    Lan(0x28, "{\"METHOD\":\"3128\",\"BODY\":{\"DID\":\"DEV_NEW2\",\"GID\":\"G1\"}}", "127.0.0.2", true);
    EXPECT_NE(nullptr, TrasPeer_FindNode("DEV_NEW2"));
}

TEST_F(LanTest, AccessPointCheckWifiConfiguredAndLookupByIp) {
    // The callbacks are captureless lambdas and can only reach static storage. It outlives the
    // test body, hence the clearing first.
    static std::vector<std::string> s_ap, s_wifi;
    s_ap.clear();
    s_wifi.clear();
    NQ_SetCheckNetBoolApDeviceCb([](uint32_t seq, uint32_t found, const char *ssid, const char *ip) {
        s_ap.push_back(std::to_string(seq) + "|" + std::to_string(found) + "|" + ssid + "|" + ip);
    });
    NQ_SetDevConnectWifiSunccessCbFunc(
        [](const char *did, const char *ctei) { s_wifi.push_back(std::string(did) + "|" + ctei); });
    NQ_CheckNetBoolApDevice(31);
    // The limit is exclusive: at 5000 on the test clock nothing is reported yet, at 5001 the check
    // is given up. That report carries sequence 0 and found 0, not the 31 of the request.
    Quil_TestClockAdvance(5000);
    TrasLocalLan_SearchDevice(100);
    EXPECT_TRUE(s_ap.empty());
    Quil_TestClockAdvance(1);
    TrasLocalLan_SearchDevice(100);
    EXPECT_EQ(std::vector<std::string>{"0|0||"}, s_ap);
    s_ap.clear();
    NQ_CheckNetBoolApDevice(32);
    // The answer is matched by SEQID 32, and the address reported is the sender's, 127.0.0.7.
    // Moving the clock 6000 on afterwards shows that an answered check gives no second, late
    // report.
    Lan(0x27, "{\"METHOD\":\"3127\",\"SEQID\":\"32\",\"BODY\":{\"SSID\":\"cam-ap\",\"IPAddr\":\"\"}}", "127.0.0.7");
    Quil_TestClockAdvance(6000);
    TrasLocalLan_SearchDevice(100);
    EXPECT_EQ(std::vector<std::string>{"32|1|cam-ap|127.0.0.7"}, s_ap);

    // Command 0x20 in plain and 0x24 encrypted end in the same callback, in the order in which
    // they came.
    Lan(0x20, "{\"METHOD\":\"3120\",\"BODY\":{\"DID\":\"DEV_W1\",\"CTEI\":\"C1\"}}");
    Lan(0x24, "{\"METHOD\":\"3124\",\"BODY\":{\"DID\":\"DEV_W2\",\"CTEI\":\"C2\"}}", "127.0.0.2", true);
    EXPECT_EQ((std::vector<std::string>{"DEV_W1|C1", "DEV_W2|C2"}), s_wifi);

    Lan(0x12, "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"DEV_IP\",\"TCPPort\":\"4567\"}}", "127.0.0.8");
    // The announcement alone gives the node an address but no group. This update adds G3, which
    // the lookup by IP then returns next to the DID.
    TrasPeer_UpdateNodeInf("G3", "DEV_IP", "", 1, 0, 0);
    char *pcDid = nullptr;
    char *pcGid = nullptr;
    ASSERT_EQ(0, NQ_GetDeviceIdByPeerIp("127.0.0.8", &pcDid, &pcGid));
    EXPECT_STREQ("DEV_IP", pcDid);
    EXPECT_STREQ("G3", pcGid);
    EXPECT_EQ(-1, NQ_GetDeviceIdByPeerIp("127.0.0.99", &pcDid, &pcGid));
    NQ_SetCheckNetBoolApDeviceCb(nullptr);
    NQ_SetDevConnectWifiSunccessCbFunc(nullptr);
}

TEST_F(LanTest, ConnectByAccessPointReportsApDirectUntilGroupDataArrives) {
    stru_TRAS_PEER_NODE *n = Device("DEV_AP", "G1");
    Lan(0x12, "{\"METHOD\":\"3112\",\"BODY\":{\"DID\":\"DEV_AP\",\"TCPPort\":\"16668\"}}", "127.0.0.6");
    int far = -1;
    AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    ASSERT_EQ(0, NQ_ConnectDeviceByAP("127.0.0.6"));
    EXPECT_EQ(1, n->ucApDirect);
    EXPECT_EQ(16668, n->astruLocalTcp[0].usPort);
    // Drops the calls made so far, so the count below covers this one status step. In the recorded
    // text the last two values are the access-point flag and the usable flag, both 1.
    Calls().Clear();
    TrasPeer_ProcStatus(100);
    EXPECT_EQ(1u, Calls().Count("Cfg_SetPeerDevCanUseStatus(DEV_AP,G1,0,1,1)"));
    EXPECT_EQ(2, TrasPeer_CheckNetType(n));
    TrasPeer_UpdateNodeInf("G1", "DEV_AP", "", 1, 0, 0);
    EXPECT_EQ(0, n->ucApDirect);

    // An access point nobody named yet: a node without DID, deleted again by the disconnect.
    ASSERT_EQ(0, NQ_ConnectDeviceByAP("127.0.0.77"));
    stru_QUIL_ADDR a = From("127.0.0.77");
    // With no DID to search for, the address is the only way to find this node.
    stru_TRAS_PEER_NODE *ap = TrasPeer_FindNodeByAddr(&a);
    ASSERT_NE(nullptr, ap);
    EXPECT_STREQ("", ap->acDid);
    EXPECT_EQ(-1, NQ_ConnectDeviceByAP("not-an-ip"));
    NQ_DisconnectDeviceByAP("127.0.0.77");
    // The pointer is read after the disconnect, so this check depends on the node being marked as
    // deleted rather than freed at once.
    EXPECT_EQ(TRAS_NODE_DELETED, ap->ucUsed);
}

TEST_F(LanTest, HeldListenerPortMovesUpAfterFiveSecondsAndANetworkChangeStartsAgain) {
    int held = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(TRAS_LAN_TCP_PORT);
    ASSERT_EQ(0, bind(held, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)));
    ASSERT_EQ(0, listen(held, 1));
    // Leaves the closing to TearDown should an assertion end the test early.
    m_fds.push_back(held);
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    TrasLocalLan_SearchDevice(100);
    EXPECT_EQ(-1, l->iTcpSock4);
    EXPECT_EQ(TRAS_LAN_TCP_PORT + 1, l->usLocalTcpPort);
    // The failed try at 100 has already moved the port up by one, but the wait must be longer than
    // 5: at 105 there is still no listener, at 106 the next port is opened.
    TrasLocalLan_SearchDevice(105);
    EXPECT_EQ(-1, l->iTcpSock4);
    TrasLocalLan_SearchDevice(106);
    EXPECT_GE(l->iTcpSock4, 0);
    stru_QUIL_ADDR bound = {};
    Quil_SocketGetLocalAddr(l->iTcpSock4, &bound);
    EXPECT_EQ(TRAS_LAN_TCP_PORT + 1, bound.usPort);
    // The announcement names the port that listens.
    Receiver rx;
    ASSERT_TRUE(rx.Ok());
    NQ_StartLanSearch();
    TrasLocalLan_SearchDevice(107);
    std::vector<Datagram> d = rx.Take();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(std::to_string(TRAS_LAN_TCP_PORT + 1),
              JsonText(std::vector<uint8_t>(d[0].bytes.begin() + 8, d[0].bytes.end()), "BODY.TCPPort"));

    close(held);
    // The descriptor is closed already. Left in the list, TearDown would close the number again,
    // possibly after it was given to another socket.
    m_fds.pop_back();
    // The change closes both sockets and leaves a search pending. The step at 108 then starts from
    // the first port again, which is free now, instead of staying on the one above.
    TrasLocalLan_NetChange();
    EXPECT_EQ(-1, l->iTcpSock4);
    EXPECT_EQ(-1, l->iUdpSock4);
    EXPECT_EQ(1, l->ucSearchPending);
    TrasLocalLan_SearchDevice(108);
    Quil_SocketGetLocalAddr(l->iTcpSock4, &bound);
    EXPECT_EQ(TRAS_LAN_TCP_PORT, bound.usPort);
}

}  // namespace
}  // namespace peertest
