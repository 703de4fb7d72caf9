// Relays: the request 2012 and its back-off, the answer codes of 2013, the notices 2014 and 2032, and a whole relay
// road against a relay played by the test on loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstring>
#include <map>

#include "peer_fixture.h"
#include "transport/tras_frame.h"
#include "transport/tras_rsp.h"

using nqfake::Calls;
using nqfake::GetState;

namespace peertest {
namespace {

// The link bodies of one METHOD sent since the last clear.
std::vector<std::vector<uint8_t>> Sent(const std::string &method) {
    std::vector<std::vector<uint8_t>> out;
    for (const std::string &b : GetState().linkBodies) {
        std::vector<uint8_t> v(b.begin(), b.end());
        // Matches are kept in sending order, so the first element is the oldest message of that
        // METHOD.
        if (JsonText(v, "METHOD") == method) {
            out.push_back(v);
        }
    }
    return out;
}

// SEQID travels as text. A body without a numeric one makes std::stoul throw, which fails the
// test.
uint32_t SeqOf(const std::vector<uint8_t> &body) { return static_cast<uint32_t>(std::stoul(JsonText(body, "SEQID"))); }

// The result belongs to the TrasPeer_Parse function it is passed to, which frees it even when it
// refuses the message; the tests must not delete it.
ST_KESTA_JSON *Parse(const std::string &s) { return Kesta_Json_ParseWithLength(s.data(), s.size()); }

// Walks the base's whole slot list, so slots count whatever their state, including those on their
// way to closing.
size_t SlotCount() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    size_t n = 0;
    stru_QUIL_LIST_ITER it;
    for (void *s = Quil_ListLoopHead(&b->struP2PSlots, &it); s != nullptr; s = Quil_ListLoopNext(&b->struP2PSlots, &it)) {
        ++n;
    }
    return n;
}

class RelayTest : public PeerTest {
protected:
    void SetUp() override {
        PeerTest::SetUp();
        GetState().bLinkAuthorised = true;
    }
    // A node of presence 1 whose relay request has just gone out; its SEQID.
    uint32_t Requested(stru_TRAS_PEER_NODE *n, int64_t llNow = 100) {
        // Clearing first makes the 2012 found below the one sent by this very round.
        GetState().linkBodies.clear();
        TrasPeer_ProcStatus(llNow);
        std::vector<std::vector<uint8_t>> v = Sent("2012");
        EXPECT_EQ(1u, v.size());
        // The failed expectation above does not stop the test, so an empty result gives 0 instead
        // of reading past the vector.
        return v.empty() ? 0 : SeqOf(v[0]);
    }
    // Numbers are written as strings, and an empty body leaves the BODY member out altogether:
    // Answer(7, 4407, "") gives METHOD 2013, SEQID 7 and CODE 4407 with no BODY.
    std::string Answer(uint32_t seq, int code, const std::string &body) {
        return "{\"METHOD\":\"2013\",\"SEQID\":\"" + std::to_string(seq) + "\",\"CODE\":\"" + std::to_string(code) +
               "\"" + (body.empty() ? "" : ",\"BODY\":" + body) + "}";
    }
};

TEST_F(RelayTest, RequestNamesTheDeviceByTokenAndTheChargePackage) {
    GroupDev withSecret{"G1", "DEV_S1", "Secret1", "", 1, 1, 1};
    GroupDev noSecret{"G1", "DEV_S2", "", "", 1, 1, 1};
    Groups() = {withSecret, noSecret};
    // Just the first device has a charge package, which is what sets MediaType to 1 for it and to
    // 0 for the second.
    ChargeDevices().insert("DEV_S1");
    TrasPeer_LoadDeviceList();
    GetState().linkBodies.clear();
    TrasPeer_ProcStatus(100);
    std::vector<std::vector<uint8_t>> v = Sent("2012");
    ASSERT_EQ(2u, v.size());
    // The member called GID carries the device's token: the secret where there is one, otherwise
    // the group ID, as the second request shows with G1.
    EXPECT_EQ("Secret1", JsonText(v[0], "BODY.GID"));
    EXPECT_EQ("DEV_S1", JsonText(v[0], "BODY.DID"));
    EXPECT_EQ("1", JsonText(v[0], "BODY.MediaType"));
    EXPECT_EQ("G1", JsonText(v[1], "BODY.GID"));
    EXPECT_EQ("0", JsonText(v[1], "BODY.MediaType"));
    // The request registers a callback under its SEQID; that is how a later answer 2013 finds its
    // way back.
    EXPECT_NE(nullptr, Tras_FindRspCbNode(SeqOf(v[0])));
}

TEST_F(RelayTest, UnansweredRequestsWaitTwelveSecondsFiveTimesThenSixty) {
    stru_TRAS_PEER_NODE *n = Device("DEV_U");
    int64_t t = 100;
    std::vector<int64_t> waits;
    uint32_t seq = Requested(n, t);
    for (int i = 0; i < 6; ++i) {
        int64_t start = t;
        GetState().linkBodies.clear();
        // Time moves in steps of one second until a new request shows up. The limit of 200 seconds
        // ends the loop if none comes; the longest wait expected is 60.
        while (Sent("2012").empty() && t < start + 200) {
            ++t;
            TrasPeer_ProcStatus(t);  // the wait ends: the round after it asks again
            TrasPeer_ProcStatus(t);
        }
        EXPECT_EQ(nullptr, Tras_FindRspCbNode(seq));  // the late answer finds no callback
        seq = SeqOf(Sent("2012")[0]);
        // The first request goes out at 100 and the next at 113, which gives 113 - 100 - 1 = 12.
        // After five such waits the start is 165, and the sixth request at 226 gives 60.
        waits.push_back(t - start - 1);  // the wait is exceeded one second after it ends
    }
    EXPECT_EQ((std::vector<int64_t>{12, 12, 12, 12, 12, 60}), waits);
}

TEST_F(RelayTest, AnswerCodes) {
    // ucAwake is what the fake configuration says about the device. It decides code 4602: 0 leaves
    // the presence at 1, 1 turns it to 3. Code 4610 gives 3 even for a device with 0, and 4407 and
    // 5017 ask for a group sync instead.
    struct Case {
        int iCode;
        uint8_t ucAwake;
        bool bSync;
        uint8_t ucPresence;
    } cases[] = {{4407, 0, true, 1}, {5017, 0, true, 1}, {4602, 0, false, 1},
                 {4602, 1, false, 3}, {4610, 0, false, 3}, {4000, 0, false, 1}};
    for (const Case &c : cases) {
        // Joins the code and the flag into one number so that the two 4602 cases can be told
        // apart: 46020 and 46021.
        SCOPED_TRACE(c.iCode * 10 + c.ucAwake);
        // The cases share one DID, so everything is torn down and built again; a node left by the
        // case before would bring along its proxy state and presence.
        Tras_Destroy();
        Tras_Init();
        Groups().clear();
        stru_TRAS_PEER_NODE *n = Device("DEV_A");
        GetState().devices["DEV_A"] = {c.ucAwake, 0};
        uint32_t seq = Requested(n);
        Calls().Clear();
        StatusLines().clear();
        // A refusal is still an answer that was dealt with, so the result is 0 and the state
        // becomes 3. Compare the -1 for a code 0 that lacks its members.
        EXPECT_EQ(0, TrasPeer_ParseGetProxySvrRsp(seq, Parse(Answer(seq, c.iCode, ""))));
        EXPECT_EQ(3, n->ucProxyState);
        EXPECT_EQ(c.bSync ? 1u : 0u, Calls().Count("Cfg_SetGroupSyncFlag(G1,0)"));
        EXPECT_EQ(c.ucPresence, n->ucPresence);
        if (c.ucPresence == 3) {
            EXPECT_EQ(1, n->ucReportPending);
            TrasPeer_ProcStatus(101);
            EXPECT_EQ(std::vector<std::string>{"G1|DEV_A|3"}, StatusLines());
        }
    }
}

TEST_F(RelayTest, CodeZeroWithoutItsMembersMakesNoSlot) {
    stru_TRAS_PEER_NODE *n = Device("DEV_Z");
    // Shared by the cases that are wrong in some other respect, so that missing relay details
    // cannot be what stops them.
    const std::string info = "\"MediaInfo\":{\"IPv4\":\"127.0.0.1\",\"Port\":\"9\",\"ConnToken\":\"CT\"}";
    struct Case {
        const char *pcName;
        std::string body;
    } cases[] = {
        {"wrong UserToken", "{\"UserToken\":\"other\",\"DID\":\"DEV_Z\"," + info + "}"},
        {"wrong DID", "{\"UserToken\":\"UserToken0123456789abcdef\",\"DID\":\"DEV_Y\"," + info + "}"},
        {"no MediaInfo", "{\"UserToken\":\"UserToken0123456789abcdef\",\"DID\":\"DEV_Z\"}"},
        {"no BODY", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        // The case before leaves the state at 1, a request under way; without this reset the next
        // round would not send the 2012 that Requested expects.
        n->ucProxyState = 0;
        n->ucUsable = 0;
        uint32_t seq = Requested(n);
        EXPECT_EQ(-1, TrasPeer_ParseGetProxySvrRsp(seq, Parse(Answer(seq, 0, c.body))));
        EXPECT_EQ(0u, SlotCount());
        // The state stays at 1 instead of going to 3: an incomplete answer does not count as a
        // refusal by the server.
        EXPECT_EQ(1, n->ucProxyState);
    }
    // An unknown SEQID: nothing, and the message is still freed (ASan).
    EXPECT_EQ(-1, TrasPeer_ParseGetProxySvrRsp(4242, Parse(Answer(4242, 0, ""))));
}

TEST_F(RelayTest, ProxyNoticeIsAlwaysRefusedWith411) {
    GetState().linkBodies.clear();
    // The refusal repeats the notice's SEQID, 77, so that the sender can match the two.
    EXPECT_EQ(0, TrasPeer_ParseGetProxyNtf(77, Parse("{\"METHOD\":\"2014\",\"SEQID\":\"77\",\"BODY\":{}}")));
    std::vector<std::vector<uint8_t>> v = Sent("2015");
    ASSERT_EQ(1u, v.size());
    EXPECT_EQ("411", JsonText(v[0], "CODE"));
    EXPECT_EQ("77", JsonText(v[0], "SEQID"));
}

TEST_F(RelayTest, PreAssignedRelayNoticeCodesAndTheDialWithoutARequest) {
    stru_TRAS_PEER_NODE *n = Device("DEV_P", "G7");
    const std::string info = "\"MediaInfo\":{\"IPv4\":\"127.0.0.1\",\"Port\":\"9\",\"ConnToken\":\"CT1\"}";
    // ucPre is the expected ucProxyPreAssigned after the notice. Code 0 alone does not imply it: a
    // host that cannot be resolved is answered with 0 too but leaves the mark unset. The case that
    // sets the mark stands last, because nothing in the loop resets it.
    struct Case {
        const char *pcName;
        std::string json;
        const char *pcCode;
        uint8_t ucPre;
    } cases[] = {
        {"no BODY", "{}", "403", 0},
        {"unknown DID", "{\"BODY\":{\"DID\":\"DEV_NONE\",\"GID\":\"G7\"," + info + "}}", "414", 0},
        {"GID not the token", "{\"BODY\":{\"DID\":\"DEV_P\",\"GID\":\"G8\"," + info + "}}", "412", 0},
        {"no MediaInfo", "{\"BODY\":{\"DID\":\"DEV_P\",\"GID\":\"G7\"}}", "415", 0},
        {"host that does not resolve",
         "{\"BODY\":{\"DID\":\"DEV_P\",\"GID\":\"G7\",\"MediaInfo\":{\"Domain\":\"no-such-host.invalid\",\"Port\":\"9\"}}}",
         "0", 0},
        {"taken", "{\"BODY\":{\"DID\":\"DEV_P\",\"GID\":\"G7\"," + info + "}}", "0", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        GetState().linkBodies.clear();
        TrasPeer_ParsePreGetProxyNtf(5, Parse(c.json));
        std::vector<std::vector<uint8_t>> v = Sent("2033");
        ASSERT_EQ(1u, v.size());
        EXPECT_EQ(c.pcCode, JsonText(v[0], "CODE"));
        EXPECT_EQ(c.ucPre, n->ucProxyPreAssigned);
    }
    n->ucUsable = 1;  // usable: no request would go out, yet the pushed relay is dialled
    GetState().linkBodies.clear();
    TrasPeer_ProcStatus(100);
    EXPECT_TRUE(Sent("2012").empty());
    // The count must be 1 before the list head is read, since an empty list has none. The slot is
    // of the relay type and carries the ConnToken of the notice that was taken.
    ASSERT_EQ(1u, SlotCount());
    stru_TRAS_SLOT *s = static_cast<stru_TRAS_SLOT *>(TrasBase_PeekBase()->struP2PSlots.pstruHead->pvOwner);
    EXPECT_EQ(TRAS_SLOT_RELAY, TrasSlot_Part(s)->ucType);
    EXPECT_STREQ("CT1", TrasSlot_Part(s)->acConnToken);
}

// The test plays the relay: it accepts the slot, reads the match request under the relay's cipher, answers as the
// relay and then speaks as the device.
TEST_F(RelayTest, RelayRoadBringsTheDeviceToStatusFive) {
    int lsn = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname reads it back for the
    // answer below.
    ASSERT_EQ(0, bind(lsn, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)));
    ASSERT_EQ(0, listen(lsn, 4));
    socklen_t sl = sizeof(sa);
    getsockname(lsn, reinterpret_cast<sockaddr *>(&sa), &sl);
    m_fds.push_back(lsn);

    stru_TRAS_PEER_NODE *n = Device("DEV_RR", "G1");
    // The request must go out first, because the answer is matched to it by SEQID.
    uint32_t seq = Requested(n);
    std::string body = "{\"UserToken\":\"UserToken0123456789abcdef\",\"DID\":\"DEV_RR\",\"MediaInfo\":{\"IPv4\":"
                       "\"127.0.0.1\",\"Port\":\"" +
                       std::to_string(ntohs(sa.sin_port)) +
                       "\",\"ConnToken\":\"ConnTok-1\",\"EncType\":\"49\",\"EncKey\":\"relaykey12345678\","
                       "\"EncLoad\":\"relayiv123456789\"}}";
    // Opened before the answer is handled, so the check for secrets at the end covers the whole
    // exchange.
    nqfake::LogCapture log;
    ASSERT_EQ(0, TrasPeer_ParseGetProxySvrRsp(seq, Parse(Answer(seq, 0, body))));
    ASSERT_EQ(1u, SlotCount());
    stru_TRAS_SLOT *s = static_cast<stru_TRAS_SLOT *>(TrasBase_PeekBase()->struP2PSlots.pstruHead->pvOwner);

    int far = -1;
    stru_TRAS_ENC_INFO relayEnc = {};
    // The same key and IV as in the answer's EncKey and EncLoad. The test needs them to read the
    // match request and to reply to it.
    Tras_EncInfoSet(&relayEnc, TRAS_ENC_AES, "relaykey12345678", "relayiv123456789");
    std::vector<uint8_t> got;
    // Runs the slot, tunnel and send passes by hand, accepts the connection when it arrives, then
    // collects bytes until one whole frame is there. It checks the header and returns the
    // deciphered body.
    auto readFrame = [&](uint8_t ucCmd) -> std::vector<uint8_t> {
        // At most 200 rounds with a poll of up to 5 ms each, so a frame that never comes fails the
        // test after about a second.
        for (int i = 0; i < 200; ++i) {
            TrasBase_ProcP2PSlots(101);
            TrasBase_TunnelPass(TrasBase_PeekBase());
            TrasBase_SendP2PSlots();
            if (far < 0) {
                pollfd pf = {lsn, POLLIN, 0};
                if (poll(&pf, 1, 5) == 1) {
                    far = accept(lsn, nullptr, nullptr);
                    m_fds.push_back(far);
                }
                continue;
            }
            pollfd pf = {far, POLLIN, 0};
            if (poll(&pf, 1, 5) == 1) {
                uint8_t buf[4096];
                ssize_t r = read(far, buf, sizeof(buf));
                if (r > 0) {
                    // TCP may split a frame or join two. The bytes gather in got, which lives
                    // outside the lambda, so what follows a finished frame is kept for the next
                    // call.
                    got.insert(got.end(), buf, buf + r);
                }
            }
            if (got.size() >= 8) {
                // Header bytes 4 and 5 hold the body length, high byte first: 0x01 0x20 would be
                // 288, making a frame of 296 bytes.
                size_t len = (static_cast<size_t>(got[4]) << 8) | got[5];
                if (got.size() >= 8 + len) {
                    // Byte 2 is the class, byte 3 the command and byte 6 the cipher; 0x31 is the
                    // 49 given as EncType in the answer.
                    EXPECT_EQ(0x20, got[2]);
                    EXPECT_EQ(ucCmd, got[3]);
                    EXPECT_EQ(0x31, got[6]);
                    std::vector<uint8_t> b(got.begin() + 8, got.begin() + 8 + static_cast<long>(len));
                    Tras_DecMsgBody(got[6], b.data(), static_cast<uint32_t>(len), &relayEnc);
                    got.erase(got.begin(), got.begin() + 8 + static_cast<long>(len));
                    return b;
                }
            }
        }
        // The ASSERT macros need a function that returns nothing, so the failure is recorded here
        // and an empty body returned.
        ADD_FAILURE() << "no frame " << static_cast<int>(ucCmd);
        return {};
    };
    auto send = [&](uint8_t ucCmd, const std::string &json, stru_TRAS_ENC_INFO *enc) {
        // Room for the 8-byte header, the text and up to 16 bytes of padding.
        std::vector<uint8_t> out(8 + json.size() + 16);
        int k = Tras_MsgBuildFrame(out.data(), out.size(), 0x20, ucCmd, json.data(),
                                   static_cast<uint32_t>(json.size()), enc);
        // A failed ASSERT leaves just this lambda; the test itself goes on.
        ASSERT_GT(k, 0);
        ASSERT_EQ(k, write(far, out.data(), static_cast<size_t>(k)));
    };
    std::vector<uint8_t> match = readFrame(0x18);
    EXPECT_EQ("ConnTok-1", JsonText(match, "BODY.ConnToken"));
    EXPECT_EQ("UserToken0123456789abcdef", JsonText(match, "BODY.UserToken"));
    EXPECT_EQ("DEV_RR", JsonText(match, "BODY.DID"));
    // The relay's reply hands over the device's key and IV but is itself still under the relay's
    // cipher, so the switch must come after it.
    send(0x19,
         "{\"METHOD\":\"2019\",\"CODE\":\"0\",\"BODY\":{\"DID\":\"DEV_RR\",\"SDKVersion\":\"1\",\"EncType\":\"49\","
         "\"EncKey\":\"devkey1234567890\",\"EncLoad\":\"deviv12345678901\"}}",
         &relayEnc);
    // From here on the device's own cipher.
    Tras_EncInfoSet(&relayEnc, TRAS_ENC_AES, "devkey1234567890", "deviv12345678901");
    // readFrame captures relayEnc by reference, so from here it deciphers with the device's key.
    // Getting this frame readable shows that the slot switched keys as well.
    std::vector<uint8_t> test = readFrame(0x22);
    EXPECT_EQ("UserToken0123456789abcdef", JsonText(test, "FROM.ID"));
    EXPECT_EQ("DEV_RR", JsonText(test, "TO.ID"));
    // The reply turns the two ends round: the device is now FROM with Entity 1, and the user is TO
    // with Entity 2.
    send(0x23,
         "{\"METHOD\":\"2023\",\"SEQID\":\"1\",\"CODE\":\"0\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_RR\"},\"TO\":{"
         "\"Entity\":\"2\",\"ID\":\"UserToken0123456789abcdef\"}}",
         &relayEnc);
    // The reply has to pass through the tunnel and the slot step before the node gets its slot;
    // the loop ends as soon as it does, or after 100 rounds.
    for (int i = 0; i < 100 && n->pstruRelaySlot.load() == nullptr; ++i) {
        TrasBase_TunnelPass(TrasBase_PeekBase());
        TrasBase_ProcP2PSlots(102);
    }
    EXPECT_EQ(s, n->pstruRelaySlot.load());
    // With no other slot on the node, the relay slot is also the one in use, and that makes the
    // device usable with status 5.
    EXPECT_EQ(s, n->pstruInUseSlot.load());
    StatusLines().clear();
    TrasPeer_ProcStatus(102);
    EXPECT_EQ(std::vector<std::string>{"G1|DEV_RR|5"}, StatusLines());
    Tras_EncInfoClear(&relayEnc);
    for (const char *secret : {"UserToken0123456789abcdef", "ConnTok-1", "relaykey12345678", "devkey1234567890"}) {
        EXPECT_EQ(0u, log.CountOf(secret)) << secret;
    }
}

}  // namespace
}  // namespace peertest

namespace peertest {
namespace {

TEST_F(RelayTest, NetInfoAnswerTeachesTheAddressesAndReportsThePeerNatType) {
    // Static so that the lambda can remain a plain function pointer, and cleared because a static
    // outlives a single run of the test.
    static std::vector<std::string> s_nat;
    s_nat.clear();
    NQ_SetGetNatTypeFuncs(nullptr, [](const char *did, uint8_t type) {
        s_nat.push_back(std::string(did) + "|" + std::to_string(type));
    });
    stru_TRAS_PEER_NODE *n = Device("DEV_NI");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_RELAY, &far);
    ASSERT_EQ(s, n->pstruInUseSlot.load());
    Feed(s, far,
         MakeFrame(0x20, 0x1F,
                   "{\"METHOD\":\"201F\",\"BODY\":{\"NatType\":\"2\",\"NatIP\":\"no-such-host.invalid\",\"NatPort\":\"9\","
                   "\"UPNPFlag\":\"1\",\"UPNPIP\":\"127.0.0.3\",\"UPNPPort\":\"5555\",\"LocalIP\":\"127.0.0.4\","
                   "\"LocalTCPPort\":\"6666\",\"LocalUDPPort\":\"7777\"}}"));
    // The NAT type is reported although the NAT address in the same answer cannot be resolved; the
    // two are handled apart.
    EXPECT_EQ(std::vector<std::string>{"DEV_NI|2"}, s_nat);
    EXPECT_EQ(0, n->ucNatKnown);  // the NAT address did not resolve
    EXPECT_EQ(1, n->ucNetInfoAnswered);
    EXPECT_EQ(1, n->ucUpnpKnown);
    EXPECT_EQ(5555, n->struUpnpAddr.usPort);
    EXPECT_EQ(1, n->aucLocalTcpKnown[0]);
    EXPECT_EQ(6666, n->astruLocalTcp[0].usPort);
    EXPECT_EQ(1, n->ucLocalUdpKnown);
    EXPECT_EQ(7777, n->struLocalUdpAddr.usPort);
    // With a relay in use, the next round dials the local address and the UPnP mapping.
    GetState().bLinkAuthorised = false;
    TrasPeer_ProcStatus(100);
    std::map<uint8_t, uint16_t> made;
    stru_QUIL_LIST_ITER it;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    for (auto *x = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopHead(&b->struP2PSlots, &it)); x != nullptr;
         x = static_cast<stru_TRAS_SLOT *>(Quil_ListLoopNext(&b->struP2PSlots, &it))) {
        // Leaves out the relay slot that was there before, so the map holds just what the round
        // has made: slot type against port dialled.
        if (x != s) {
            made[TrasSlot_Part(x)->ucType] = TrasSlot_Part(x)->struPeerAddr.usPort;
        }
    }
    // The UPnP mapping is dialled as a slot of the NAT type. Neither the unresolved NAT port 9 nor
    // the UDP port 7777 appears.
    EXPECT_EQ((std::map<uint8_t, uint16_t>{{TRAS_SLOT_LOCAL, 6666}, {TRAS_SLOT_NAT, 5555}}), made);
    // A request about another device over this slot changes nothing.
    n->ucNetInfoStep = 3;
    // Turns the slot's peer DID from DEV_NI into XEV_NI, so it no longer agrees with the node; the
    // step must then stay at 3 when the 201E arrives.
    TrasSlot_Part(s)->acPeerDid[0] = 'X';
    Feed(s, far, MakeFrame(0x20, 0x1E, "{\"METHOD\":\"201E\",\"BODY\":{}}"));
    EXPECT_EQ(3, n->ucNetInfoStep);
    // The callback is registered outside the fixture, so it is taken out before later tests run.
    NQ_SetGetNatTypeFuncs(nullptr, nullptr);
}

}  // namespace
}  // namespace peertest
