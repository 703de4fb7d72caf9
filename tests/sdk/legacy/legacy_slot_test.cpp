// Legacy slots and their channel protocol: the state table on the test clock, the test, check and proxy messages
// byte for byte, accepting a device on the listener, the choice of the slot in use, the queue limit, the reader's
// bad input and the channel-data hooks.
#include <cstring>

#include "legacy_fixture.h"
#include "nimbal.h"
#include "transport/tras_rsp.h"

using nqfake::Calls;

namespace legacytest {
namespace {

// A test request as a device sends it: its slot type, the group secret, its DID.
std::vector<uint8_t> TestReq(const std::string &secret, const std::string &did, uint8_t ucSlotType = 1) {
    // The texts use message offsets, while b is indexed from the body: b[0] is message byte 8 and
    // b[2] is byte 10, the slot type. A type of 4 says the request comes over a relay.
    std::vector<uint8_t> b = Body(184, {{12, secret}, {32, did}});
    b[0] = 2;
    b[1] = 1;
    b[2] = ucSlotType;
    return Make(0, 1, b);
}

TEST_F(LegacyTest, TimeOutsOfEachWaitingStateCloseTheSlotThroughSixteen) {
    struct Row {
        const char *name;
        uint8_t ucState;
        uint8_t ucType;
        int64_t llLimit;  // still waiting after this many seconds, closing one second later
    };
    const Row rows[] = {
        {"connect", TRAS_OLD_ST_CONNECTING, TRAS_OLD_TYPE_LOCAL, 15},
        {"relay match", TRAS_OLD_ST_MATCHING, TRAS_OLD_TYPE_RELAY, 5},
        {"test", TRAS_OLD_ST_TESTING, TRAS_OLD_TYPE_LOCAL, 5},
        {"check answer", TRAS_OLD_ST_USED, TRAS_OLD_TYPE_LOCAL, 5},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Only the first letter of the name is used, so the rows give DEV_c, DEV_r, DEV_t and
        // DEV_c again. The slot of the first row is closed by the time its DID comes back.
        stru_TRAS_PEER_NODE *n = Device((std::string("DEV_") + r.name[0]).c_str());
        int far = -1;
        stru_TRAS_OLD_SLOT *s = Outgoing(n, r.ucType, &far, r.ucState);
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        p->llStateTime = 1000;
        // The socket pair makes every slot connected from the start, so the connect row has to be
        // turned back into one that is still connecting.
        if (r.ucState == TRAS_OLD_ST_CONNECTING) {
            p->ucConnected = 0;
            p->ucConnecting = 1;
        }
        // In the used state it is an unanswered check that runs out, not the state itself, so the
        // check's own start time is set as well.
        if (r.ucState == TRAS_OLD_ST_USED) {
            p->ucCheckOutstanding = 1;
            p->llCheckTime = 1000;
        }
        // The limit has to be exceeded: a connect begun at 1000 still waits at 1015 and times out
        // at 1016. A second step in the same second goes on from timeout to close and gives up the
        // socket.
        Tras_SlotProcessState(s, 1000 + r.llLimit);
        EXPECT_EQ(r.ucState, p->ucState.load());
        Tras_SlotProcessState(s, 1001 + r.llLimit);
        EXPECT_EQ(TRAS_OLD_ST_TIMEOUT, p->ucState.load());
        Tras_SlotProcessState(s, 1001 + r.llLimit);
        EXPECT_EQ(TRAS_OLD_ST_CLOSE, p->ucState.load());
        EXPECT_LT(s->iSock, 0);
    }
    // Each closed slot is released once both threads have seen it.
    Steps(2000);
    EXPECT_EQ(0u, TrasOld_SlotCount());
}

TEST_F(LegacyTest, AnAcceptedSlotWaitsForTheTestRequestAndClosesWithoutIt) {
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Accepted(&far, 100);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    EXPECT_EQ(TRAS_OLD_ST_CONNECTED, p->ucState.load());
    // The step leaves the connected state and starts the wait at 100. Five seconds are allowed, so
    // 105 still waits and 106 is too late.
    Tras_SlotProcessState(s, 100);
    EXPECT_EQ(TRAS_OLD_ST_TESTING, p->ucState.load());
    EXPECT_TRUE(Drain(s, far).empty());  // this side sends nothing first
    Tras_SlotProcessState(s, 105);
    EXPECT_EQ(TRAS_OLD_ST_TESTING, p->ucState.load());
    Tras_SlotProcessState(s, 106);
    EXPECT_EQ(TRAS_OLD_ST_TIMEOUT, p->ucState.load());
}

TEST_F(LegacyTest, OutgoingTestAndProxyRequestsAreLaidOutByteForByte) {
    // 32 characters for a 20-byte field at offset 72: 19 are kept and the last byte stays zero.
    nqfake::GetState().userToken = "TOKEN_abcdefghijklmnopqrstuvwxyz";  // longer than its field
    stru_TRAS_PEER_NODE *n = Device("DEV_LOCAL01", "GROUPSECRET00001");
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Outgoing(n, TRAS_OLD_TYPE_LOCAL, &far, TRAS_OLD_ST_CONNECTED);
    // Two steps within the same second still leave only one request in the queue.
    Tras_SlotProcessState(s, 100);
    Tras_SlotProcessState(s, 100);
    EXPECT_EQ(TRAS_OLD_ST_TESTING, TrasOld_Part(s)->ucState.load());
    std::vector<Msg> out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    const std::vector<uint8_t> &m = out[0].bytes;
    ASSERT_EQ(184u, m.size());
    // Bytes 4 and 5 hold the total: 0x00B8 is 184.
    const uint8_t head[8] = {0x23, 0x00, 0x00, 0x01, 0x00, 0xB8, 0x00, 0x00};
    EXPECT_EQ(0, std::memcmp(head, m.data(), 8));
    EXPECT_EQ(2, m[8]);
    EXPECT_EQ(1, m[9]);
    EXPECT_EQ(1, m[10]);
    EXPECT_EQ(0, m[11]);
    EXPECT_EQ("GROUPSECRET00001", Field(m, 12, 20));
    // The field at 32 is where a device puts its own DID. A request from this side leaves it empty
    // and names the device at 108 instead.
    EXPECT_EQ("", Field(m, 32, 20));
    EXPECT_EQ("user0001", Field(m, 52, 20));
    EXPECT_EQ("TOKEN_abcdefghijklm", Field(m, 72, 20));  // 19 characters
    EXPECT_EQ(std::vector<uint8_t>(16, 0), std::vector<uint8_t>(m.begin() + 92, m.begin() + 108));
    EXPECT_EQ("DEV_LOCAL01", Field(m, 108, 20));
    EXPECT_EQ(std::vector<uint8_t>(56, 0), std::vector<uint8_t>(m.begin() + 128, m.end()));

    // Over a relay: the proxy connect request with the relay's token, then the test request marked 4.
    const std::string conn = "CONN0123456789abcdef0123456789abcdef";
    stru_QUIL_ADDR a = {};
    Quil_InetAddr("127.0.0.9", 7000, &a);
    int far2 = -1;
    stru_TRAS_OLD_SLOT *r = Outgoing(n, TRAS_OLD_TYPE_RELAY, &far2, TRAS_OLD_ST_CONNECTED);
    std::snprintf(TrasOld_Part(r)->acConnToken, sizeof(TrasOld_Part(r)->acConnToken), "%s", conn.c_str());
    Tras_SlotProcessState(r, 100);
    out = Drain(r, far2);
    ASSERT_EQ(1u, out.size());
    ASSERT_EQ(220u, out[0].bytes.size());
    EXPECT_EQ(5, out[0].ucSub);
    EXPECT_EQ(1, out[0].bytes[9]);  // has peer
    EXPECT_EQ(0, out[0].bytes[10]);
    EXPECT_EQ(conn, Field(out[0].bytes, 184, 36));
    // The relay's answer, sub type 6, is what lets the slot go on. Until it comes, the proxy
    // request is the only message sent; the test request follows in the steps at 101.
    Feed(r, far2, Make(0, 6, Body(12, {})));
    Tras_SlotProcessState(r, 101);
    Tras_SlotProcessState(r, 101);
    out = Drain(r, far2);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(1, out[0].ucSub);
    EXPECT_EQ(4, out[0].bytes[10]);
}

TEST_F(LegacyTest, AcceptedTestRequestsNeedAGroupDeviceWithItsSecret) {
    Device("DEV_GOOD", "SECRET_G1");
    // This DID has 19 characters, the longest that still leaves room for a zero byte in the
    // 20-byte field.
    Device("DEV_20CHARS_FULL_ID", "SECRET_G2");
    // owned says that the request gives the slot a node, closed that it ends the slot. The empty
    // DID does neither: it gets a refusal, but the slot stays in the testing state and could still
    // receive another request.
    struct Row {
        const char *name;
        std::string secret;
        std::string did;
        bool owned;
        bool closed;
    };
    const Row rows[] = {
        {"empty DID", "SECRET_G1", "", false, false},
        {"right secret", "SECRET_G1", "DEV_GOOD", true, false},
        {"full 20-byte DID field", "SECRET_G2", "DEV_20CHARS_FULL_ID", true, false},
        {"wrong secret", "SECRET_XX", "DEV_GOOD", false, true},
        {"empty secret", "", "DEV_GOOD", false, true},
        {"unknown DID", "SECRET_G1", "DEV_OTHER", false, true},
        {"DID with a slash", "SECRET_G1", "../DEV_GOOD", false, true},
        {"DID running into the next field", "SECRET_G1", std::string(20, 'D'), false, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        int far = -1;
        stru_TRAS_OLD_SLOT *s = Accepted(&far, 100);
        stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
        Tras_SlotProcessState(s, 100);
        // The type is set and the owner found while the request is read, so both can be checked
        // before any state step. The type changes even when the request is refused.
        Feed(s, far, TestReq(r.secret, r.did));
        EXPECT_EQ(TRAS_OLD_TYPE_ACCEPTED, p->ucType.load());
        EXPECT_EQ(r.owned, p->pstruOwner.load() != nullptr);
        Tras_SlotProcessState(s, 101);
        Tras_SlotProcessState(s, 101);
        // The answer arrives for refused rows as well, although their slot has already reached the
        // close state, so a device learns the result before the connection ends.
        std::vector<Msg> out = Drain(s, far);
        if (r.owned) {
            EXPECT_EQ(TRAS_OLD_ST_USED, p->ucState.load());
            stru_TRAS_PEER_NODE *n = p->pstruOwner;
            EXPECT_EQ(s, n->pvOldInUseSlot);
            EXPECT_EQ(1, n->ucUsable);
            ASSERT_EQ(1u, out.size());
            EXPECT_EQ(2, out[0].ucSub);
            // Byte 11 is the return number, 0 for accepted and 1 for refused. An accepting answer
            // repeats the device's DID at 108.
            EXPECT_EQ(0, out[0].bytes[11]);
            EXPECT_EQ(r.did, Field(out[0].bytes, 108, 20));
        } else {
            ASSERT_EQ(1u, out.size());
            EXPECT_EQ(2, out[0].ucSub);
            EXPECT_EQ(2, out[0].bytes[8]);
            EXPECT_EQ(2, out[0].bytes[9]);  // the request's byte 8
            EXPECT_EQ(1, out[0].bytes[11]);
            // A refusal names this user at 52 but leaves the secret at 12 and the DID at 108
            // empty.
            EXPECT_EQ("user0001", Field(out[0].bytes, 52, 20));
            EXPECT_EQ("", Field(out[0].bytes, 12, 20));
            EXPECT_EQ("", Field(out[0].bytes, 108, 20));
            EXPECT_EQ(r.closed ? TRAS_OLD_ST_CLOSE : TRAS_OLD_ST_TESTING, p->ucState.load());
        }
    }
    // A test request sent from a relay makes the accepted slot type 8.
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Accepted(&far, 100);
    Tras_SlotProcessState(s, 100);
    Feed(s, far, TestReq("SECRET_G1", "DEV_GOOD", 4));
    EXPECT_EQ(TRAS_OLD_TYPE_ACC_RELAY, TrasOld_Part(s)->ucType.load());
}

// An answer counts only if byte 9 is 2 and the return number at byte 11 is 0. The DID at offset 32
// may be missing, but if present it must be the owner's. The result is read from ucEvent straight
// after Feed, since no state step has run yet to act on it.
TEST_F(LegacyTest, TestAnswersAcceptOnlyTheOwnersDid) {
    stru_TRAS_PEER_NODE *n = Device("DEV_ANS");
    struct Row {
        const char *name;
        uint8_t ucByte9;
        uint8_t ucRet;
        std::string did;
        uint8_t ucEvent;
    };
    const Row rows[] = {
        {"accepted, no DID", 2, 0, "", TRAS_OLD_EV_TESTED},
        {"accepted, own DID", 2, 0, "DEV_ANS", TRAS_OLD_EV_TESTED},
        {"another DID", 2, 0, "DEV_ELSE", TRAS_OLD_EV_CLOSE},
        {"return number 1", 2, 1, "", TRAS_OLD_EV_CLOSE},
        {"byte 9 not 2", 1, 0, "", TRAS_OLD_EV_CLOSE},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        int far = -1;
        stru_TRAS_OLD_SLOT *s = Outgoing(n, TRAS_OLD_TYPE_LOCAL, &far, TRAS_OLD_ST_TESTING);
        std::vector<uint8_t> b = Body(184, {{32, r.did}});
        b[0] = 2;
        b[1] = r.ucByte9;
        b[3] = r.ucRet;
        Feed(s, far, Make(0, 2, b));
        EXPECT_EQ(r.ucEvent, TrasOld_Part(s)->ucEvent.load());
    }
}

TEST_F(LegacyTest, ChecksAreEchoedWithTheCounterRaisedUntilThePassesAreReached) {
    stru_TRAS_PEER_NODE *n = Device("DEV_CHK");
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Used(n, TRAS_OLD_TYPE_LOCAL, &far, 100);
    stru_TRAS_LEGACY_SLOT *p = TrasOld_Part(s);
    // Fifteen quiet seconds: this side sends its check (3 passes, counter 1).
    Tras_SlotProcessState(s, 116);
    std::vector<Msg> out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ((std::vector<uint8_t>{0x23, 0, 0, 4, 0, 12, 0, 0, 3, 1, 0, 0}), out[0].bytes);
    EXPECT_EQ(1, p->ucCheckOutstanding.load());
    // The device echoes it with 2: this side answers 3, which the device would not echo.
    Quil_TestClockAdvance(40);
    Feed(s, far, Make(0, 4, {3, 2, 0, 0}));
    out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(3, out[0].bytes[9]);
    EXPECT_EQ(40u, p->uiAvgRtt.load());
    // The echo has been read, but the outstanding mark is checked only after a state step.
    Tras_SlotProcessState(s, 117);
    EXPECT_EQ(0, p->ucCheckOutstanding.load());
    // The counter has reached the 3 passes, so nothing goes back. Without this stop the two sides
    // would echo each other forever.
    Feed(s, far, Make(0, 4, {3, 3, 0, 0}));
    EXPECT_TRUE(Drain(s, far).empty());
    // A device's own check 1 comes back as 2.
    Feed(s, far, Make(0, 4, {3, 1, 0, 0}));
    out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(2, out[0].bytes[9]);
}

// The slots made here all stay connected, so the node has several to choose from. A local slot is
// preferred to an accepted one and an accepted one to a relay, while a new relay takes over from
// an older relay.
TEST_F(LegacyTest, ALowerTypeReplacesTheSlotInUseAndARelayReplacesARelay) {
    stru_TRAS_PEER_NODE *n = Device("DEV_REP");
    n->ucOVFlag = 1;
    int f1 = -1;
    int f2 = -1;
    int f3 = -1;
    int f4 = -1;
    stru_TRAS_OLD_SLOT *r1 = Used(n, TRAS_OLD_TYPE_RELAY, &f1);
    EXPECT_EQ(r1, n->pvOldInUseSlot);
    // Values of a relay request still under way, set by hand to show that a relay slot coming into
    // use resets both.
    n->ucProxyState = 1;
    n->ucProxyCount = 3;
    stru_TRAS_OLD_SLOT *r2 = Used(n, TRAS_OLD_TYPE_RELAY, &f2);
    EXPECT_EQ(r2, n->pvOldInUseSlot);
    EXPECT_EQ(0, n->ucProxyState);
    EXPECT_EQ(0, n->ucProxyCount);
    // The replaced relay loses only its in-use mark. It stays connected and is chosen again at the
    // end of the test.
    EXPECT_EQ(0, TrasOld_Part(r1)->ucInUse.load());
    stru_TRAS_OLD_SLOT *l = Used(n, TRAS_OLD_TYPE_LOCAL, &f3);
    EXPECT_EQ(l, n->pvOldInUseSlot);
    EXPECT_EQ(1, Tras_CheckLocalNetType("DEV_REP"));
    stru_TRAS_OLD_SLOT *a = Used(n, TRAS_OLD_TYPE_ACCEPTED, &f4);
    EXPECT_EQ(l, n->pvOldInUseSlot);  // a higher type never takes over
    EXPECT_EQ(0, TrasOld_Part(a)->ucInUse.load());

    // The slot in use closes: the node loses it, and the legacy step picks the best one left in use.
    TrasOld_Part(l)->ucEvent = TRAS_OLD_EV_CLOSE;
    Tras_SlotProcessState(l, 101);
    EXPECT_EQ(nullptr, n->pvOldInUseSlot);
    EXPECT_EQ(0, n->ucUsable);
    EXPECT_EQ(-1, Tras_CheckLocalNetType("DEV_REP"));
    TrasOld_ProcNodeStatus(n, 101);
    EXPECT_EQ(a, n->pvOldInUseSlot);
    EXPECT_EQ(1, TrasOld_Part(a)->usCheckInterval.load());
    // Event and state are both set, so a single step is enough to take the slot away from the
    // node. Only the two relays are left after that.
    TrasOld_Part(a)->ucEvent = TRAS_OLD_EV_CLOSE;
    TrasOld_Part(a)->ucState = TRAS_OLD_ST_CLOSE;
    Tras_SlotProcessState(a, 102);
    TrasOld_ProcNodeStatus(n, 102);
    // The first relay found in use wins the tie.
    EXPECT_EQ(r1, n->pvOldInUseSlot);
    EXPECT_EQ(0, Tras_CheckLocalNetType("DEV_REP"));  // relayed
}

TEST_F(LegacyTest, TheQueueTakesFourThousandNinetySixBytesAndRefusesOneMore) {
    stru_TRAS_PEER_NODE *n = Device("DEV_IOV");
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Used(n, TRAS_OLD_TYPE_LOCAL, &far);
    std::vector<uint8_t> a(4000, 'a');
    std::vector<uint8_t> b(96, 'b');
    const void *parts[2] = {a.data(), b.data()};
    uint32_t lens[2] = {4000, 96};
    // 4000 and 96 bytes make 4096, which is accepted; with 97 the sum is 4097 and the call gives
    // -1.
    EXPECT_EQ(4096, Tras_SlotSendIov(s, parts, lens, 2));
    lens[1] = 97;
    std::vector<uint8_t> b2(97, 'b');
    // The longer part is a new vector, so the pointer has to change along with the length.
    parts[1] = b2.data();
    EXPECT_EQ(-1, Tras_SlotSendIov(s, parts, lens, 2));
    std::vector<uint8_t> got = ReadAll(far);
    for (int i = 0; i < 8; ++i) {
        TrasOld_Flush(s);
        std::vector<uint8_t> more = ReadAll(far);
        got.insert(got.end(), more.begin(), more.end());
    }
    // Exactly 4096 bytes arrive: the refused call left none of its parts in the queue, not even
    // the first, which would have fitted by itself.
    ASSERT_EQ(4096u, got.size());
    EXPECT_EQ('b', got[4095]);

    // Tras_SendChannelData reaches the device through the node's slot in use.
    const char body[] = "{\"id\":\"77\"}";
    const void *cp[1] = {body};
    uint32_t cl[1] = {11};
    EXPECT_EQ(19, Tras_SendChannelData(5, "DEV_IOV", cp, cl, 1));
    std::vector<Msg> out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(5, out[0].ucType);
    EXPECT_EQ(19u, out[0].bytes.size());
}

// The hook is a plain function pointer and can't capture, so its lines are collected in a static.
// They last from one use to the next, and a test clears them before it counts.
std::vector<std::string> &HookLines() {
    static std::vector<std::string> v;
    return v;
}
// Records type, DID and body, such as 5|DEV_RD|hello. The pointer and length it gets cover the
// body without the 8-byte header.
int Hook(uint8_t ucType, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen) {
    HookLines().push_back(std::to_string(ucType) + "|" + pcDid + "|" +
                          std::string(reinterpret_cast<const char *>(pucMsg), uiLen));
    return 0;
}

TEST_F(LegacyTest, TheReaderSkipsJunkReadsSplitMessagesOnceAndClosesOnBadLengths) {
    stru_TRAS_PEER_NODE *n = Device("DEV_RD");
    HookLines().clear();
    ASSERT_EQ(0, Tras_SetChannelDataCb(5, Hook));
    std::vector<uint8_t> msg = Make(5, 0, {'h', 'e', 'l', 'l', 'o'});
    // Junk, a lone '#' and a '#' followed by something else before the header.
    std::vector<uint8_t> junk = {'x', 0x23, 'y', 0x23};
    junk.insert(junk.end(), msg.begin(), msg.end());
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Used(n, TRAS_OLD_TYPE_LOCAL, &far);
    Feed(s, far, junk);
    ASSERT_EQ(1u, HookLines().size());
    EXPECT_EQ("5|DEV_RD|hello", HookLines()[0]);
    // Split at every byte boundary.
    for (size_t cut = 1; cut < msg.size(); ++cut) {
        Feed(s, far, std::vector<uint8_t>(msg.begin(), msg.begin() + static_cast<long>(cut)));
        Feed(s, far, std::vector<uint8_t>(msg.begin() + static_cast<long>(cut), msg.end()));
    }
    EXPECT_EQ(msg.size(), HookLines().size());
    // Type 8 and unhooked types are consumed and dropped; the next message still arrives.
    HookLines().clear();
    // Three messages arrive in one write. Only the last has a hook, and the empty receive buffer
    // shows that the other two were taken out whole.
    std::vector<uint8_t> mix = Make(8, 0, {'a'});
    std::vector<uint8_t> six = Make(6, 0, {'b'});
    mix.insert(mix.end(), six.begin(), six.end());
    mix.insert(mix.end(), msg.begin(), msg.end());
    Feed(s, far, mix);
    ASSERT_EQ(1u, HookLines().size());
    EXPECT_EQ(0u, s->pstruRecvBuf->usLen);
    // Data of a stream nobody holds: a teardown under that id.
    Feed(s, far, Make(1, 1, std::vector<uint8_t>(20, 7), 0x1234));
    std::vector<Msg> out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(3, out[0].ucType);
    EXPECT_EQ(5, out[0].ucSub);
    EXPECT_EQ(0x1234, out[0].usStream);
    EXPECT_EQ("RV_TEARDOWN VERSION=1.0\r\nparam:code=1\r\n\r\n",
              std::string(out[0].bytes.begin() + 8, out[0].bytes.end()));

    // Bad totals close the slot; nothing reaches a hook.
    struct Row {
        const char *name;
        uint8_t ucType;
        uint8_t ucSub;
        uint16_t usTotal;
    };
    // Most rows are one byte off a limit: 183 for the 184-byte test request, 219 for 220, 11 for
    // 12, 523 for 524, 31 for 32, and 4097 for the largest message of 4096. Totals 0 to 7 can't
    // even cover the header.
    std::vector<Row> rows;
    for (uint16_t t = 0; t < 8; ++t) {
        rows.push_back({"total below the header", 5, 0, t});
    }
    rows.push_back({"test request shorter than its layout", 0, 1, 183});
    rows.push_back({"proxy request shorter than its layout", 0, 5, 219});
    rows.push_back({"check shorter than its layout", 0, 4, 11});
    rows.push_back({"stream create answer shorter than its layout", 4, 6, 523});
    rows.push_back({"join-group answer shorter than its layout", 4, 4, 31});
    rows.push_back({"above one chunk", 5, 0, 4097});
    rows.push_back({"largest total", 5, 0, 0xFFFF});
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.usTotal));
        HookLines().clear();
        int f = -1;
        // Each row needs a slot of its own, since the bad total ends the one it is sent to.
        stru_TRAS_OLD_SLOT *b = Used(n, TRAS_OLD_TYPE_LOCAL, &f);
        std::vector<uint8_t> bad = {0x23, 0, r.ucType, r.ucSub, static_cast<uint8_t>(r.usTotal >> 8),
                                    static_cast<uint8_t>(r.usTotal & 0xFF), 0, 0};
        // 64 zero bytes and a good message follow the bad header, 85 bytes in all. The slot must
        // close on the header alone: a total of 183 is refused although the rest never arrives.
        // The good message must not reach the hook, so the reader may not look for a new start
        // after a bad length.
        bad.resize(bad.size() + 64, 0);
        bad.insert(bad.end(), msg.begin(), msg.end());
        Feed(b, f, bad);
        EXPECT_EQ(TRAS_OLD_EV_CLOSE, TrasOld_Part(b)->ucEvent.load());
        EXPECT_TRUE(HookLines().empty());
        EXPECT_EQ(0u, b->pstruRecvBuf->usLen);
    }
    // The largest message that fits is read.
    HookLines().clear();
    int f = -1;
    stru_TRAS_OLD_SLOT *big = Used(n, TRAS_OLD_TYPE_LOCAL, &f);
    Feed(big, f, Make(5, 0, std::vector<uint8_t>(4088, 'z')));
    ASSERT_EQ(1u, HookLines().size());
    // The line is "5|" with 2 characters, "DEV_RD|" with 7 and the 4088 bytes of the body, which
    // with its header makes a message of 4096.
    EXPECT_EQ(2 + 7 + 4088u, HookLines()[0].size());
    // The hook stays registered beyond this test unless it is removed here.
    Tras_SetChannelDataCb(5, nullptr);
}

std::vector<std::string> &CbLines() {
    static std::vector<std::string> v;
    return v;
}

TEST_F(LegacyTest, JoinGroupAndWifiAnswersReachTheApplicationsCallbacks) {
    stru_TRAS_PEER_NODE *n = Device("DEV_CMD");
    CbLines().clear();
    // Only the join-group callback is given; the other places stay null. The lambdas capture
    // nothing, so they convert to plain function pointers and write through CbLines.
    NQ_SetUserOperationCbFuncs(nullptr, nullptr, nullptr,
                               [](const char *code, const char *uid, const char *did, int ret) {
                                   CbLines().push_back(std::string("join|") + code + "|" + uid + "|" + did + "|" +
                                                       std::to_string(ret));
                               },
                               nullptr, nullptr);
    NQ_SetDeviceCommonRspFun([](uint32_t id, int code) {
        CbLines().push_back("common|" + std::to_string(id) + "|" + std::to_string(code));
    });
    int far = -1;
    stru_TRAS_OLD_SLOT *s = Used(n, TRAS_OLD_TYPE_LOCAL, &far);
    // The DID is at message offset 16. join[5] is message byte 13, the result: 1 reaches the
    // callback as -110 and 0 as 2012.
    std::vector<uint8_t> join = Body(32, {{16, "DEV_JOINED"}});
    join[3] = 9;
    join[5] = 1;  // result 1: failure
    Feed(s, far, Make(4, 4, join));
    join[5] = 0;
    Feed(s, far, Make(4, 4, join));
    // Bytes 10 and 11 are the request id, high byte first: 01 02 is 258. The result ends in byte
    // 13; 0 is passed on as 0, while 3 becomes -1, so the device's own number does not reach the
    // application.
    std::vector<uint8_t> wifi = {0, 0, 0x01, 0x02, 0, 0};
    Feed(s, far, Make(4, 22, wifi));
    wifi[5] = 3;
    Feed(s, far, Make(4, 22, wifi));
    // The result in this answer is 0, a success, but the DID has a slash in it, so no callback
    // runs and the list below has no fifth line.
    std::vector<uint8_t> bad = Body(32, {{16, "../x"}});
    Feed(s, far, Make(4, 4, bad));
    const std::vector<std::string> want = {"join||user0001|DEV_JOINED|-110", "join||user0001|DEV_JOINED|2012",
                                           "common|258|0", "common|258|-1"};
    EXPECT_EQ(want, CbLines());

    // A device's stream create request is refused (this side plays no device role).
    Feed(s, far, Make(4, 5, std::vector<uint8_t>(516, 0), 0x0042));
    std::vector<Msg> out = Drain(s, far);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(6, out[0].ucSub);
    EXPECT_EQ(524u, out[0].bytes.size());
    EXPECT_EQ(1, out[0].bytes[8]);
    EXPECT_EQ(0x0042, out[0].usStream);
    NQ_SetUserOperationCbFuncs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    NQ_SetDeviceCommonRspFun(nullptr);
}

TEST_F(LegacyTest, OldRelayRequestsAndAnswers) {
    nqfake::GetState().bLinkAuthorised = true;
    stru_TRAS_PEER_NODE *n = Device("DEV_RLY", "GSECRET");
    n->ucOVFlag = 1;
    TrasOld_ProcNodeStatus(n, 100);
    ASSERT_EQ(1u, nqfake::GetState().linkBodies.size());
    std::vector<uint8_t> req(nqfake::GetState().linkBodies[0].begin(), nqfake::GetState().linkBodies[0].end());
    EXPECT_EQ("2030", peertest::JsonText(req, "METHOD"));
    EXPECT_EQ("GSECRET", peertest::JsonText(req, "BODY.GID"));
    EXPECT_EQ("DEV_RLY", peertest::JsonText(req, "BODY.DID"));
    EXPECT_EQ("0", peertest::JsonText(req, "BODY.MediaType"));
    // The user token has 25 characters and the request carries only the first 19. The answers
    // below are compared with the full token.
    EXPECT_EQ("UserToken0123456789", peertest::JsonText(req, "BODY.SrcId"));
    EXPECT_EQ(1u, Calls().Count("TrasLink_SendMsg(32,48,"));
    uint32_t seq = n->uiProxySeqId;

    // Builds a relay answer whose token, DID and relay details can each be made wrong. Without
    // MediaInfo there is no relay address, port or connect token to use.
    auto answer = [&](const std::string &token, const std::string &did, bool withInfo, int code = 0) {
        std::string text = "{\"METHOD\":\"2031\",\"CODE\":\"" + std::to_string(code) + "\",\"BODY\":{\"UserToken\":\"" +
                           token + "\",\"DID\":\"" + did + "\"";
        if (withInfo) {
            text += ",\"MediaInfo\":{\"MediaIP\":\"127.0.0.9\",\"Port\":\"7001\",\"ConnToken\":\"CT-1\"}";
        }
        text += "}}";
        return Kesta_Json_ParseWithLength(text.c_str(), text.size());
    };
    const uint32_t before = TrasOld_SlotCount();
    // Each of these three answers has one thing wrong: the token, the DID, then the missing relay
    // details. None makes a slot, and the proxy state stays 1, so the request is still open for
    // the good answer that follows.
    EXPECT_EQ(-1, TrasPeer_ParseGetODProxySvrRsp(seq, answer("WRONG", "DEV_RLY", true)));
    EXPECT_EQ(-1, TrasPeer_ParseGetODProxySvrRsp(seq, answer("UserToken0123456789abcdef", "DEV_X", true)));
    EXPECT_EQ(-1, TrasPeer_ParseGetODProxySvrRsp(seq, answer("UserToken0123456789abcdef", "DEV_RLY", false)));
    EXPECT_EQ(before, TrasOld_SlotCount());
    EXPECT_EQ(1, n->ucProxyState);
    EXPECT_EQ(0, TrasPeer_ParseGetODProxySvrRsp(seq, answer("UserToken0123456789abcdef", "DEV_RLY", true)));
    EXPECT_EQ(before + 1, TrasOld_SlotCount());
    // The answer is good, but its sequence number belongs to no request of this node.
    EXPECT_EQ(-1, TrasPeer_ParseGetODProxySvrRsp(seq + 1, answer("UserToken0123456789abcdef", "DEV_RLY", true)));

    // Ten seconds unanswered free the registry entry; then six requests in all, none more until a refresh.
    TrasOld_ProcNodeStatus(n, 110);
    // Looking up the entry also takes it out, so it is added again before the step at 111. At 110
    // exactly ten seconds have passed and it is still there; at 111 the step itself has removed
    // it.
    EXPECT_NE(nullptr, Tras_TakeRspCbNode(n->uiProxySeqId));
    Tras_AddRspCbNode(n->uiProxySeqId, TrasPeer_ParseGetODProxySvrRsp);
    TrasOld_ProcNodeStatus(n, 111);
    EXPECT_EQ(0, n->ucUsable);
    EXPECT_EQ(nullptr, Tras_TakeRspCbNode(n->uiProxySeqId));
    EXPECT_EQ(0, n->ucProxyState);
    int64_t t = 111;
    for (int i = 0; i < 20; ++i) {
        // Steps of 11 seconds are each longer than the ten-second wait, so every pass could send
        // again. Twenty passes still end at six requests, the first one at 100 included.
        t += 11;
        TrasOld_ProcNodeStatus(n, t);
    }
    EXPECT_EQ(6u, Calls().Count("TrasLink_SendMsg(32,48,"));
    // The refresh mark lifts the limit: the next step sends the seventh request just one second
    // later.
    n->ucRefresh = 1;
    TrasOld_ProcNodeStatus(n, t + 1);
    EXPECT_EQ(7u, Calls().Count("TrasLink_SendMsg(32,48,"));
}

}  // namespace
}  // namespace legacytest
