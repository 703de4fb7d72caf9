// P2P TCP slots and their messages: heartbeats, the choice of the slot in use, the send queue, the frame reader, the
// local TCP exchange, the hole test and bad input.
#include <cstring>

#include "peer_fixture.h"
#include "transport/tras_frame.h"

using nqfake::Calls;

namespace peertest {
namespace {

// Deciphers a frame body read back from the far end with the AES key and IV of a text's first 16 characters.
std::vector<uint8_t> Decipher(const Frame &f, const char *pcKeyText) {
    std::vector<uint8_t> body = f.body;
    // A frame sent in clear is returned as it is, so callers can pass both kinds.
    if (f.ucEnc == 0) {
        return body;
    }
    char acKey[17] = {};
    // Cuts the text to 16 characters. A shorter one such as DEV_L1 is followed by zeros, because
    // the array starts zeroed. The same text serves as key and as IV.
    std::snprintf(acKey, sizeof(acKey), "%s", pcKeyText);
    stru_TRAS_ENC_INFO enc = {};
    Tras_EncInfoSet(&enc, TRAS_ENC_AES, acKey, acKey);
    EXPECT_EQ(TRAS_ENC_OK, Tras_DecMsgBody(f.ucEnc, body.data(), static_cast<uint32_t>(body.size()), &enc));
    Tras_EncInfoClear(&enc);
    return body;
}

// A frame of class 0x31 enciphered under the user token's first 16 characters, as a device on the LAN sends it.
std::vector<uint8_t> LanFrame(uint8_t ucCmd, const std::string &json) {
    stru_TRAS_ENC_INFO enc = {};
    Tras_EncInfoSet(&enc, TRAS_ENC_AES, "UserToken0123456", "UserToken0123456");
    // Room for the 8-byte header and up to 16 bytes of padding; the vector is cut to the real size
    // afterwards.
    std::vector<uint8_t> out(8 + json.size() + 16);
    int n = Tras_MsgBuildFrame(out.data(), out.size(), 0x31, ucCmd, json.data(), static_cast<uint32_t>(json.size()),
                               &enc);
    Tras_EncInfoClear(&enc);
    // A failed build gives an empty vector, so nothing is sent and the caller's own checks fail.
    out.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return out;
}

TEST_F(PeerTest, HeartbeatsEveryFifteenSecondsAndThreeUnansweredCloseTheSlot) {
    stru_TRAS_PEER_NODE *n = Device("DEV_H");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far, 1000);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    // The slot came alive at 1000, so at 1014 it is one second short of its first heartbeat.
    TrasP2PSlot_ProcTcpState(s, 1014);
    EXPECT_TRUE(Drain(s, far).empty());
    int64_t t = 1015;
    // Heartbeats go out at 1015, 1030 and 1045 with no answer to any. The loop leaves t at 1060,
    // when the next would be due and the slot times out instead.
    for (int i = 0; i < 3; ++i, t += 15) {
        TrasP2PSlot_ProcTcpState(s, t);
        std::vector<Frame> f = Drain(s, far);
        ASSERT_EQ(1u, f.size()) << "heartbeat " << i;
        EXPECT_EQ(0, f[0].ucClass);
        EXPECT_EQ(0u, f[0].body.size());
    }
    TrasP2PSlot_ProcTcpState(s, t);
    EXPECT_EQ(TRAS_SLOT_ST_TIMEOUT, p->ucState.load());
    // Closing takes further steps: after the timeout state, two more calls at the same second
    // bring the slot to closed and take it from the node.
    TrasP2PSlot_ProcTcpState(s, t);
    TrasP2PSlot_ProcTcpState(s, t);
    EXPECT_EQ(TRAS_SLOT_ST_CLOSED, p->ucState.load());
    EXPECT_EQ(0, n->ucUsable);
    EXPECT_EQ(1, n->ucSlotLost);

    // Traffic in between resets the count; an answer raises a short interval back to 15 s.
    stru_TRAS_SLOT *s2 = AliveSlot(n, TRAS_SLOT_LOCAL, &far, 2000);
    stru_TRAS_P2P_SLOT *p2 = TrasSlot_Part(s2);
    // An interval of 1 second, as a slot may have for a while; the 0xFF answer below must bring it
    // back to 15.
    p2->usHeartbeatS = 1;
    Feed(s2, far, MakeFrame(0xFF, 0xFF, ""));
    EXPECT_EQ(15, p2->usHeartbeatS.load());
    // A heartbeat from the other side, class 0x00, is answered with class 0xFF.
    Feed(s2, far, MakeFrame(0x00, 0x00, ""));
    std::vector<Frame> f = Drain(s2, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0xFF, f[0].ucClass);
}

TEST_F(PeerTest, OfTwoSlotsOfOneTypeTheLaterIsInUseAndTheEarlierClosesThirtySecondsLater) {
    stru_TRAS_PEER_NODE *n = Device("DEV_2");
    int far1 = -1;
    int far2 = -1;
    stru_TRAS_SLOT *s1 = AliveSlot(n, TRAS_SLOT_NAT, &far1, 100);
    stru_TRAS_SLOT *s2 = AliveSlot(n, TRAS_SLOT_NAT, &far2, 105);
    EXPECT_EQ(s2, n->pstruInUseSlot.load());
    EXPECT_EQ(TRAS_INUSE_RELEASE, TrasSlot_Part(s1)->ucInUse.load());
    // Marks traffic before each step, so that no heartbeat timeout can close the old slot and the
    // thirty-second release alone is measured.
    TrasSlot_Part(s1)->ucReceived = 1;
    TrasP2PSlot_ProcTcpState(s1, 106);
    EXPECT_EQ(TRAS_INUSE_NO, TrasSlot_Part(s1)->ucInUse.load());
    // The release was taken up at 106. At 136 exactly 30 seconds have passed and the slot still
    // lives; at 137 the limit is exceeded and it closes.
    for (int64_t t = 107; t <= 136; ++t) {
        TrasSlot_Part(s1)->ucReceived = 1;
        TrasP2PSlot_ProcTcpState(s1, t);
    }
    EXPECT_EQ(TRAS_SLOT_ST_ALIVE, TrasSlot_Part(s1)->ucState.load());
    TrasSlot_Part(s1)->ucReceived = 1;
    TrasP2PSlot_ProcTcpState(s1, 137);
    EXPECT_EQ(TRAS_SLOT_ST_CLOSE, TrasSlot_Part(s1)->ucState.load());
    TrasP2PSlot_ProcTcpState(s1, 137);
    EXPECT_EQ(s2, n->pstruInUseSlot.load());  // closing the old one leaves the node its slot
    EXPECT_EQ(1, n->ucUsable);

    // A worse slot never replaces a better one: it makes the better one test itself at once.
    int far3 = -1;
    stru_TRAS_SLOT *s3 = AliveSlot(n, TRAS_SLOT_RELAY, &far3, 140);
    EXPECT_EQ(s2, n->pstruInUseSlot.load());
    // The relay slot is remembered in its own pointer even though it does not become the slot in
    // use.
    EXPECT_EQ(s3, n->pstruRelaySlot.load());
}

TEST_F(PeerTest, AFullQueueRefusesANormalWriteButTakesAFrontWriteFirst) {
    stru_TRAS_PEER_NODE *n = Device("DEV_Q");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    std::vector<uint8_t> block(4000, 'a');
    int iQueued = 0;
    // The limit is tested before a write and not against its size, so the block that takes the
    // count over the limit is still accepted. The loop ends with four chunks queued.
    while (TrasSlot_Part(s)->ucQueuedChunks <= TRAS_SLOT_QUEUE_MAX) {
        ASSERT_EQ(4000, TrasP2PSlot_QueueSend(s, block.data(), 4000, 0));
        ++iQueued;
    }
    EXPECT_EQ(4, TrasSlot_Part(s)->ucQueuedChunks);
    // A full queue refuses even 10 bytes and returns 0, so a caller can tell this from a write
    // that was taken.
    EXPECT_EQ(0, TrasP2PSlot_QueueSend(s, block.data(), 10, 0));
    std::vector<uint8_t> front = MakeFrame(0x00, 0x00, "");
    // The last argument 1 asks for the front of the queue, which is accepted although the queue is
    // full.
    EXPECT_EQ(8, TrasP2PSlot_QueueSend(s, front.data(), 8, 1));
    std::vector<uint8_t> wire;
    // One flush need not send everything, so flushing and reading alternate; reading makes room in
    // the socket for the next round.
    for (int i = 0; i < 20; ++i) {
        int iMore = 0;
        TrasP2PSlot_Flush(s, &iMore);
        std::vector<uint8_t> got = ReadAll(far);
        wire.insert(wire.end(), got.begin(), got.end());
    }
    // Everything accepted arrives and the refused 10 bytes do not: 8 bytes of the front frame and
    // 4000 for each queued block.
    ASSERT_EQ(static_cast<size_t>(8 + 4000 * iQueued), wire.size());
    EXPECT_EQ(front, std::vector<uint8_t>(wire.begin(), wire.begin() + 8));
    EXPECT_EQ(1, TrasSlot_Part(s)->ucQueuedChunks);  // passed chunks went back to the pool
}

TEST_F(PeerTest, FrameReaderWaitsGathersAndResynchronises) {
    stru_TRAS_PEER_NODE *n = Device("DEV_F");
    int far = -1;
    stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
    struct Case {
        const char *pcName;
        std::vector<uint8_t> bytes;
        size_t uiSplit;  // written in two parts at this offset (0: at once)
        uint32_t uiExpectLen;
    };
    std::vector<uint8_t> f4064 = MakeFrame(0x51, 0x10, std::string(4064, 'x'));
    std::vector<uint8_t> f4065 = MakeFrame(0x51, 0x10, std::string(4065, 'y'));
    std::vector<uint8_t> f9000 = MakeFrame(0x51, 0x10, std::string(9000, 'z'));
    // The noise ends in '#', the first byte of the magic, so the reader meets "##$" and must not
    // let the first '#' hide the real start of the frame.
    std::vector<uint8_t> junk = {'n', 'o', 'i', 's', 'e', '#'};
    std::vector<uint8_t> afterJunk = junk;
    std::vector<uint8_t> small = MakeFrame(0x51, 0x10, "hello");
    afterJunk.insert(afterJunk.end(), small.begin(), small.end());
    // A frame that ends exactly at the end of the receive chunk.
    std::vector<uint8_t> f4088 = MakeFrame(0x51, 0x10, std::string(4088, 'w'));
    Case cases[] = {{"4064 split", f4064, 3000, 4064},
                    {"4065 gathered", f4065, 2048, 4065},
                    {"9000 gathered", f9000, 0, 9000},
                    {"bytes before #$", afterJunk, 0, 5},
                    {"ends at byte 4096", f4088, 0, 4088}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        Calls().Clear();
        if (c.uiSplit > 0) {
            std::vector<uint8_t> first(c.bytes.begin(), c.bytes.begin() + static_cast<long>(c.uiSplit));
            Feed(s, far, first);
            // The first part must not be delivered early, even though its header is complete.
            EXPECT_EQ(0u, Calls().Count("Cmd_RecvCustomData"));
            Feed(s, far, std::vector<uint8_t>(c.bytes.begin() + static_cast<long>(c.uiSplit), c.bytes.end()));
        } else {
            Feed(s, far, c.bytes);
        }
        EXPECT_EQ(1u, Calls().Count("Cmd_RecvCustomData(DEV_F," + std::to_string(c.uiExpectLen) + ","));
        // No bytes may stay behind in the receive buffer, or the next case would start in the
        // middle of a frame.
        EXPECT_EQ(0, s->pstruRecvBuf->usLen);
    }
}

TEST_F(PeerTest, BadFramesAreDroppedAndChangeNothing) {
    stru_TRAS_PEER_NODE *n = Device("DEV_B");
    const std::vector<uint8_t> good = MakeFrame(0x34, 0x01, "{\"METHOD\":\"3401\",\"SEQID\":\"7\"}");
    // The log text "52 1" is class 0x34 and command 0x01 in decimal; METHOD 3401 is the same pair
    // in hexadecimal, so 3402 contradicts the header. The 17-byte body under 0x31 is not a whole
    // number of 16-byte blocks and cannot be deciphered.
    struct Case {
        const char *pcName;
        std::vector<uint8_t> bytes;
        size_t uiGoodAfter;  // good frames read when one follows the bad bytes
        const char *pcLog;
    } cases[] = {
        {"no magic", {'a', 'b', 0x33, 0x01, 0, 2, 0, 0, '{', '}'}, 1, "recv msg err "},
        {"unparsable JSON", MakeFrame(0x34, 0x01, "{\"METHOD\":\"3401\","), 1, "parse msg 52 1 err"},
        {"unclosed JSON", MakeFrame(0x34, 0x01, "{\"METHOD\":\"3401\",\"A\":\""), 1, "parse msg 52 1 err"},
        {"METHOD unlike the header", MakeFrame(0x34, 0x01, "{\"METHOD\":\"3402\",\"SEQID\":\"1\"}"), 1,
         "Method is Err 3402 headmethod 3401"},
        {"cipher that can't run", MakeFrame(0x34, 0x01, std::string(17, 'q'), 0x31), 1, "can't be deciphered"},
        {"short: waits for the rest", {0x23, 0x24, 0x34}, 0, nullptr},
    };
    // The hook receives good messages and owns them, hence the delete. Its record carries the
    // SEQID, so the good frame shows up as 7.
    TrasBase_GetBase()->pfunCmdHook = [](const char *src, uint8_t, uint8_t, uint32_t seq, ST_KESTA_JSON *m) {
        Calls().Add("cmd hook " + std::string(src) + " " + std::to_string(seq));
        Kesta_Json_Delete(m);
        return 0;
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        nqfake::LogCapture log;
        int far = -1;
        // A new slot for each case, so that bytes left waiting by one cannot run into the next.
        stru_TRAS_SLOT *s = AliveSlot(n, TRAS_SLOT_LOCAL, &far);
        Calls().Clear();
        Feed(s, far, c.bytes);
        EXPECT_EQ(0u, Calls().Count("cmd hook"));
        // A bad frame costs the message and not the connection: the slot stays alive with no event
        // raised.
        EXPECT_EQ(TRAS_SLOT_ST_ALIVE, TrasSlot_Part(s)->ucState.load());
        EXPECT_EQ(TRAS_EV_NONE, TrasSlot_Part(s)->ucEvent.load());
        // After the three-byte case the reader takes this frame as the rest of the earlier one:
        // bytes 4 and 5 are then 0x24 0x34, a length of 9268, so it goes on waiting and the hook
        // sees nothing.
        Feed(s, far, good);
        EXPECT_EQ(c.uiGoodAfter, Calls().Count("cmd hook DEV_B 7"));
        if (c.pcLog != nullptr) {
            EXPECT_TRUE(log.Contains(c.pcLog));
        }
    }
    TrasBase_GetBase()->pfunCmdHook = nullptr;
}

TEST_F(PeerTest, PeerTrafficBeforeTheHandshakeIsDropped) {
    int far = -1;
    stru_TRAS_SLOT *s = Slot(nullptr, TRAS_SLOT_LOCAL, &far);  // accepted, no peer yet
    TrasSlot_Part(s)->ucState = TRAS_SLOT_ST_TESTING;
    // The frame itself is well formed, so the drop comes from the slot, which has no peer and is
    // still being tested.
    Feed(s, far, MakeFrame(0x51, 0x10, "data"));
    EXPECT_EQ(0u, Calls().Count("Cmd_RecvCustomData"));
}

TEST_F(PeerTest, LocalTcpRequestAcceptedAnswersCodeZeroUnderTheDeviceKey) {
    Device("DEV_L1", "G1");
    int far = -1;
    // The slot has no owner, as after an accept: the DID in the request is what ties it to a node.
    stru_TRAS_SLOT *s = Slot(nullptr, TRAS_SLOT_LOCAL, &far);
    stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
    p->ucState = TRAS_SLOT_ST_TESTING;
    Feed(s, far,
         LanFrame(0x14, "{\"METHOD\":\"3114\",\"SEQID\":\"5\",\"BODY\":{\"DID\":\"DEV_L1\",\"GID\":\"G1\",\"OsType\":\"3\","
                        "\"DevType\":\"7\",\"SDKVersion\":\"9\",\"EncType\":\"49\",\"EncKey\":\"k123456789abcdef\","
                        "\"EncLoad\":\"l123456789abcdef\"}}"));
    // Acceptance raises the tested event and sets the owner, and the request's OsType, DevType and
    // cipher are taken over.
    EXPECT_EQ(TRAS_EV_TESTED, p->ucEvent.load());
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode("DEV_L1");
    EXPECT_EQ(n, p->pstruOwner.load());
    EXPECT_EQ(3, n->ucOsType);
    EXPECT_EQ(7u, n->uiDevType);
    EXPECT_EQ(49, p->struEnc.EncType);
    std::vector<Frame> f = Drain(s, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0x31, f[0].ucClass);
    EXPECT_EQ(0x15, f[0].ucCmd);
    EXPECT_EQ(0x31, f[0].ucEnc);
    // The request came under the user token, but the answer is enciphered under the start of the
    // device's DID.
    std::vector<uint8_t> body = Decipher(f[0], "DEV_L1");
    EXPECT_EQ("0", JsonText(body, "CODE"));
    EXPECT_EQ("3115", JsonText(body, "METHOD"));
    // Zero padding behind the JSON text.
    size_t uiJson = std::strlen(reinterpret_cast<const char *>(body.data()));
    // strlen stops at the first zero, so a shorter result means that padding is there; the check
    // after it demands that all of it is zero, unlike the value-16 padding of the send table.
    ASSERT_LT(uiJson, body.size());
    EXPECT_EQ(std::vector<uint8_t>(body.size() - uiJson, 0), std::vector<uint8_t>(body.begin() + uiJson, body.end()));
    // The event is only noted by the reader. The slot's steps carry it out and make this the
    // node's slot in use.
    TrasP2PSlot_ProcTcpState(s, 100);
    TrasP2PSlot_ProcTcpState(s, 100);
    EXPECT_EQ(s, n->pstruInUseSlot.load());

    // Under network type 4 the answer goes in clear.
    Tras_SetNetType(TRAS_NET_LOCAL_ONLY);
    TrasP2PSlot_TCPSendLocalTCPRsp(s, 0);
    f = Drain(s, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0, f[0].ucEnc);
}

TEST_F(PeerTest, LocalTcpRequestRefusals) {
    stru_TRAS_PEER_NODE *known = Device("DEV_K", "G1");
    // Replaces the token, so that it differs from the group ID and a request with another GID, or
    // none, does not match it.
    std::snprintf(known->acDToken, sizeof(known->acDToken), "%s", "TOKEN_G1");
    // A device the user's groups know but which has no node yet.
    Groups().push_back({"G2", "DEV_NONODE", "", "", 1, 1, 1});
    // Answering 400 and closing are separate outcomes: a request without BODY, or with neither DID
    // nor CTEI, is answered but keeps its connection, while a malformed DID gets no answer at all.
    // A mismatch with a known device's token also asks for a group sync.
    struct Case {
        const char *pcName;
        const char *pcBody;
        bool bAnswer400;
        bool bClosed;
        bool bSync;
    } cases[] = {
        {"GID differs from the DToken", "{\"DID\":\"DEV_K\",\"GID\":\"OTHER\"}", true, true, true},
        {"empty GID with a DToken", "{\"DID\":\"DEV_K\"}", true, true, true},
        {"GID with an unknown DID", "{\"DID\":\"DEV_NONODE\",\"GID\":\"G2\"}", true, true, false},
        {"neither DID nor CTEI", "{\"GID\":\"G1\"}", true, false, false},
        {"DID outside the user's groups", "{\"DID\":\"DEV_STRANGER\"}", true, true, false},
        {"no BODY", nullptr, true, false, false},
        {"bad DID", "{\"DID\":\"../x\"}", false, false, false},
        {"over-long DID", "{\"DID\":\"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"}", false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        Calls().Clear();
        int far = -1;
        stru_TRAS_SLOT *s = Slot(nullptr, TRAS_SLOT_LOCAL, &far);
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        p->ucState = TRAS_SLOT_ST_TESTING;
        std::string json = "{\"METHOD\":\"3114\",\"SEQID\":\"5\"";
        if (c.pcBody != nullptr) {
            json += std::string(",\"BODY\":") + c.pcBody;
        }
        json += "}";
        Feed(s, far, LanFrame(0x14, json));
        std::vector<Frame> f = Drain(s, far);
        if (c.bAnswer400) {
            ASSERT_EQ(1u, f.size());
            EXPECT_EQ("400", JsonText(f[0].ucEnc ? Decipher(f[0], "") : f[0].body, "CODE"));
        } else {
            EXPECT_TRUE(f.empty());
        }
        // Compares two truth values, so a slot that should stay open is checked as strictly as one
        // that should close.
        EXPECT_EQ(c.bClosed, p->ucEvent.load() == TRAS_EV_CLOSE);
        EXPECT_EQ(c.bSync ? 1u : 0u, Calls().Count("Cfg_SetGroupSyncFlag(G1,0)"));
        // No refused request may leave the slot tied to a node, whichever reason it was refused
        // for.
        EXPECT_EQ(nullptr, p->pstruOwner.load());
        EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_STRANGER"));
    }
}

TEST_F(PeerTest, HoleTestRequestsOnTcpAreAnsweredWithTheirCode) {
    Device("DEV_HT", "G1");
    const std::string tok = "UserToken0123456789abcdef";
    // Each of the first four requests breaks one condition and has its own code: FROM present, TO
    // a user, the token this user's own, FROM the owner of the slot.
    struct Case {
        const char *pcName;
        std::string json;
        const char *pcCode;
    } cases[] = {
        {"no FROM", "{\"METHOD\":\"2022\",\"TO\":{\"Entity\":\"2\",\"ID\":\"" + tok + "\"}}", "501"},
        {"TO not a user", "{\"METHOD\":\"2022\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_HT\"},\"TO\":{\"Entity\":\"1\"}}",
         "403"},
        {"another user's token",
         "{\"METHOD\":\"2022\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_HT\"},\"TO\":{\"Entity\":\"2\",\"ID\":\"x\"}}",
         "404"},
        {"FROM not the owner",
         "{\"METHOD\":\"2022\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_OTHER\"},\"TO\":{\"Entity\":\"2\",\"ID\":\"" + tok +
             "\"}}",
         "406"},
        {"accepted",
         "{\"METHOD\":\"2022\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_HT\"},\"TO\":{\"Entity\":\"2\",\"ID\":\"" + tok +
             "\"}}",
         "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        int far = -1;
        // The slot belongs to DEV_HT, which is what the FROM of the request is held against.
        stru_TRAS_SLOT *s = Slot(TrasPeer_FindNode("DEV_HT"), TRAS_SLOT_NAT, &far);
        stru_TRAS_P2P_SLOT *p = TrasSlot_Part(s);
        p->ucState = TRAS_SLOT_ST_TESTING;
        Feed(s, far, MakeFrame(0x20, 0x22, c.json));
        std::vector<Frame> f = Drain(s, far);
        ASSERT_EQ(1u, f.size());
        EXPECT_EQ(0x23, f[0].ucCmd);
        EXPECT_EQ(c.pcCode, JsonText(f[0].body, "CODE"));
        // Only code 0 lets the slot go on as tested; any other code closes it once the answer is
        // queued.
        EXPECT_EQ(std::string(c.pcCode) == "0" ? TRAS_EV_TESTED : TRAS_EV_CLOSE, p->ucEvent.load());
    }
    // Through the listener (no owner) only a device of the user's groups gets a node.
    int far = -1;
    stru_TRAS_SLOT *s = Slot(nullptr, TRAS_SLOT_LOCAL, &far);
    Feed(s, far,
         MakeFrame(0x20, 0x22,
                   "{\"METHOD\":\"2022\",\"FROM\":{\"Entity\":\"1\",\"ID\":\"DEV_STRANGER\"},\"TO\":{\"Entity\":\"2\","
                   "\"ID\":\"" +
                       tok + "\"}}"));
    // The token is right, so it is the unknown device that closes the slot, and no node is made
    // for it.
    EXPECT_EQ(TRAS_EV_CLOSE, TrasSlot_Part(s)->ucEvent.load());
    EXPECT_EQ(nullptr, TrasPeer_FindNode("DEV_STRANGER"));
}

TEST_F(PeerTest, LocalTcpRequestOfThisSideKeepsTheTokenOutOfPlainFrames) {
    nqfake::LogCapture log;
    stru_TRAS_PEER_NODE *n = Device("DEV_Q1", "G1");
    int far = -1;
    stru_TRAS_SLOT *s = Slot(n, TRAS_SLOT_LOCAL, &far);
    ASSERT_GT(TrasP2PSlot_TCPSendLocalTCPReq(s), 0);
    std::vector<Frame> f = Drain(s, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0x31, f[0].ucEnc);
    // The token is in the request, but the frame is enciphered under the device's DID, so it does
    // not cross the network in clear.
    std::vector<uint8_t> body = Decipher(f[0], "DEV_Q1");
    EXPECT_EQ("UserToken0123456789abcdef", JsonText(body, "BODY.UserToken"));
    EXPECT_EQ("49", JsonText(body, "BODY.EncType"));
    EXPECT_EQ(16u, JsonText(body, "BODY.EncKey").size());

    // A node without DID or CTEI (the access point's path): plain frame, no token.
    stru_TRAS_PEER_NODE *ap = TrasPeer_FindOrCreatNode(TRAS_ENTITY_DEVICE, "AP_TMP");
    // The DID is emptied afterwards because TrasPeer_FindOrCreatNode refuses an empty one. With
    // nothing to take a key from, the request goes out in clear.
    ap->acDid[0] = '\0';
    stru_TRAS_SLOT *s2 = Slot(ap, TRAS_SLOT_LOCAL, &far);
    ASSERT_GT(TrasP2PSlot_TCPSendLocalTCPReq(s2), 0);
    f = Drain(s2, far);
    ASSERT_EQ(1u, f.size());
    EXPECT_EQ(0, f[0].ucEnc);
    // JsonText gives "<absent>" for a missing member, so the token is left out entirely and not
    // sent as an empty string.
    EXPECT_EQ("<absent>", JsonText(f[0].body, "BODY.UserToken"));
    EXPECT_EQ(0u, log.CountOf("UserToken0123456789abcdef"));
}

}  // namespace
}  // namespace peertest
