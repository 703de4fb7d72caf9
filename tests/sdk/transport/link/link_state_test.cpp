// The server link's state machine under the test clock: status callbacks, back-off, connects, heartbeats, receive,
// send, and the seams the rest of the SDK reaches it through.
#include <algorithm>
#include <cstring>
#include <functional>

#include "link_fixture.h"
#include "nimbal.h"
#include "transport/link_seam.h"
#include "transport/tras_dispatch.h"
#include "transport/tras_rsp.h"

namespace linktest {
namespace {

using nqfake::Calls;
using nqfake::GetState;
using Status = std::pair<int, int>;

TEST_F(LinkTest, StatusCallbacksComeInOrderAndDownIsReportedOnceAfterRunning) {
    BringUpAuthorised();
    EXPECT_EQ((std::vector<Status>{{0, 0}, {1, 0}, {2, 0}, {4, 0}}), Statuses())
        << "a fresh link reports (0, 0) once on its first pass, then the connect, the connection and the sign-in";
    s_statuses.clear();
    m_peer.CloseConn();
    // The down report and the reconnect may fall in different passes, so the wait is for two
    // entries. Stopping at the first would compare an incomplete list.
    ASSERT_TRUE(PassUntil([] { return s_statuses.size() >= 2; }));
    EXPECT_EQ((std::vector<Status>{{0, 0}, {1, 0}}), Statuses())
        << "the lost link reports down once and reconnects at once: the sign-in set the attempts to 0";
    // A repeated down report would come in a later second, so the clock runs on before the count
    // is taken.
    Advance(3);
    EXPECT_EQ(1u, std::count(s_statuses.begin(), s_statuses.end(), Status{0, 0}));
}

// Advances one second at a time until another POST is made (at most uiMax seconds); false when none came.
bool WaitPost(LinkTest *, size_t uiCount, uint32_t uiMax, const std::function<void(uint32_t)> &advance) {
    // uiCount is the number of POSTs already seen; one more than that ends the loop. The bound is
    // inclusive: with uiMax 30 the callback can run 31 times.
    for (uint32_t s = 0; s <= uiMax && LinkTest::s_posts.size() <= uiCount; ++s) {
        // Advance is a protected member of the fixture, so this free function reaches it through
        // the callback, which the test body builds as a lambda on its own object.
        advance(1);
    }
    return LinkTest::s_posts.size() > uiCount;
}

TEST_F(LinkTest, FailedLookupsBackOffFiveTenFifteenTwentyTwentySeconds) {
    std::vector<int64_t> times;
    // Six lookups are needed for five gaps. The size of times doubles as the count of POSTs seen
    // so far, because one entry is added per round.
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(WaitPost(this, times.size(), 30, [this](uint32_t n) { Advance(n); })) << "lookup " << i;
        times.push_back(s_posts.back().llTime);
        // Neither the failure nor the pass after it moves the test clock, so the gap to the next
        // POST is the back-off itself.
        FailLookup(8);
        Pass();
        EXPECT_EQ(TRAS_LINK_ST_NO_ADDR, Link()->ucStatus) << "a failed lookup goes back to state 0";
    }
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < times.size(); ++i) {
        gaps.push_back(times[i] - times[i - 1]);
    }
    EXPECT_EQ((std::vector<int64_t>{5, 10, 15, 20, 20}), gaps);
}

TEST_F(LinkTest, ALookupThatCannotStartWaitsFiveSecondsAndASuccessResetsTheBackOff) {
    ASSERT_TRUE(PassUntil([] { return s_posts.size() == 1; }));
    FailLookup(8);
    Pass();
    Advance(5);
    ASSERT_EQ(2u, s_posts.size());
    FailLookup(8);
    Pass();
    EXPECT_EQ(2, Link()->ucBackOff);
    s_iPostResult = -1;  // the HTTP client refuses the next request
    // The second failure left the back-off at 2, that is 2 * 5 = 10 s. The lookup falls due at the
    // end of this wait and is refused, and a refused request adds nothing to s_posts.
    Advance(10);
    EXPECT_EQ(1, Link()->ucBackOff) << "a lookup that could not start counts as back-off 1";
    s_iPostResult = 0;
    // The wait is split to pin the moment: after 4 s there are still two POSTs, after the fifth
    // second there are three.
    Advance(4);
    EXPECT_EQ(2u, s_posts.size());
    Advance(1);
    ASSERT_EQ(3u, s_posts.size()) << "5 s after the refused one";
    AnswerLookup(LookupAnswer(LastLookupSeq()));
    EXPECT_EQ(0, Link()->ucBackOff);
    m_log.Clear();
    s_iPostResult = 0;
    // The top-level name "invalid" is reserved and does not resolve, so the failure does not
    // depend on the network the test runs in. The link must also forget its address and ask for a
    // lookup, or the next pass would have no reason to resolve the host.
    GetState().signAddr = "no-such-host.invalid";
    TrasLink_Reset(Link());
    GetState().bLinkAddrKnown = false;
    Link()->ucLookupState = TRAS_LOOKUP_NEEDED;
    Pass();
    EXPECT_EQ(1, Link()->ucBackOff) << "an unresolvable sign-in host sets the back-off to 1";
    EXPECT_TRUE(m_log.Contains("get host no-such-host.invalid by name err"));
}

TEST_F(LinkTest, ThreeFailedConnectsForceALookupBeforeTheFourthAndReconnectsWaitThreeSecondsPerAttempt) {
    BringUp();
    s_posts.clear();
    s_statuses.clear();
    // The accepted connection goes first and the listener with it, before another pass runs, so
    // the link sees the drop and then finds nobody to connect to.
    m_peer.CloseConn();
    m_peer.CloseListen();
    s_events.clear();  // every connect is refused from now on
    ASSERT_TRUE(PassUntil([] { return !s_statuses.empty(); }));
    ASSERT_EQ((Status{0, 0}), s_statuses[0]);
    s_statuses.clear();
    // The test clock has not moved since the drop, so this is the base for the first reconnect
    // delay. With the delays expected below, the connects come at llDrop + 3 and llDrop + 9.
    const int64_t llDrop = Quil_Time();
    std::vector<int64_t> connects;
    for (int s = 0; s < 40 && s_posts.empty(); ++s) {
        // One advance can add several reports, so just the entries added during this second are
        // looked at. Scanning from the start would count earlier connects again.
        size_t before = s_statuses.size();
        Advance(1);
        for (size_t i = before; i < s_statuses.size(); ++i) {
            if (s_statuses[i] == Status{1, 0}) {
                connects.push_back(Quil_Time());
            }
        }
    }
    ASSERT_FALSE(s_posts.empty()) << "no lookup after the failed connects";
    // The loop stops at the POST; this second gives the connect that follows it time to enter
    // s_events as well.
    Advance(1);
    ASSERT_GE(connects.size(), 2u);
    // The attempts count the connect that had worked: 3 s after the drop, then 6 s after the next failure.
    EXPECT_EQ(3, connects[0] - llDrop);
    EXPECT_EQ(6, connects[1] - connects[0]);
    // Down reports between the attempts are left out, so the comparison is about the order of
    // connects and lookup alone.
    std::vector<std::string> order;
    for (const std::string &e : s_events) {
        if (e == "post" || e == "status:1,0") {
            order.push_back(e);
        }
    }
    EXPECT_EQ((std::vector<std::string>{"status:1,0", "status:1,0", "post", "status:1,0"}), order)
        << "the first connect and these two make three; the lookup comes before the fourth";
}

TEST_F(LinkTest, HeartbeatsGoSixSecondsApartAtIntervalFiveAndTimeOutPlusOneAfterSignIn) {
    GetState().userToken.clear();  // nobody signed in: no 4116, only heartbeats
    BringUp();
    std::vector<int64_t> beats;
    for (int s = 0; s < 14; ++s) {
        Advance(1);
        for (const Frame &f : m_peer.Read(&m_struUnAuth)) {
            if (f.ucClass == 0 && f.ucCmd == 0) {
                beats.push_back(Quil_Time());
                EXPECT_TRUE(f.body.empty());
                // The answer keeps the count of unanswered heartbeats down, so the link is not
                // reset while the gap is being measured.
                m_peer.SendFrame(0xFF, 0xFF, "{\"METHOD\":\"FFFF\"}", &m_struSession);
            }
        }
    }
    ASSERT_GE(beats.size(), 2u);
    EXPECT_EQ(6, beats[1] - beats[0]);
}

TEST_F(LinkTest, HeartbeatIntervalAfterSignInIsTheAnswersTimeOutAndFifteenBelowOne) {
    // The order of the two values matters: the loop leaves the link brought up with TimeOut 0, and
    // the gap measured afterwards belongs to that one.
    for (int iTimeOut : {3, 0}) {
        SCOPED_TRACE(iTimeOut);
        // Both cases need a link that has not signed in yet, so the fixture is taken down and set
        // up again inside the one test.
        TearDown();
        SetUp();
        BringUpAuthorised(iTimeOut);
        EXPECT_EQ(iTimeOut < 1 ? 15 : iTimeOut, Link()->ucHeartbeatInterval);
    }
    std::vector<int64_t> beats;
    for (int s = 0; s < 40 && beats.size() < 2; ++s) {
        Advance(1);
        for (const Frame &f : m_peer.Read(&m_struSession)) {
            if (f.ucClass == 0 && f.ucCmd == 0) {
                beats.push_back(Quil_Time());
                m_peer.SendFrame(0xFF, 0xFF, "{\"METHOD\":\"FFFF\"}", &m_struSession);
            }
        }
    }
    // TimeOut 0 gives interval 15, and a heartbeat goes one second after the interval has passed:
    // 15 + 1 = 16. The 40 s of the loop leave room for two of them.
    ASSERT_EQ(2u, beats.size());
    EXPECT_EQ(16, beats[1] - beats[0]);
}

TEST_F(LinkTest, MoreThanThreeUnansweredHeartbeatsResetAndReconnectWhileAnyDataZeroesTheCount) {
    GetState().userToken.clear();
    BringUp();
    // Answered by any data: the link stays up.
    for (int s = 0; s < 30; ++s) {
        Advance(1);
        if (!m_peer.Read(&m_struUnAuth).empty()) {
            m_peer.SendFrame(0x41, 0x99, "", nullptr);  // empty frame: data, nothing to dispatch
        }
    }
    // At 6 s apart, about five heartbeats fit into the 30 s, more than the three that may go
    // unanswered. The link is still up because the empty frames set the count back.
    EXPECT_EQ(TRAS_LINK_ST_RUNNING, Link()->ucStatus);
    s_statuses.clear();
    for (int s = 0; s < 40 && s_statuses.empty(); ++s) {
        Advance(1);
        // The heartbeats are read and dropped without an answer, so the count now grows until the
        // link gives up.
        m_peer.Read(&m_struUnAuth);
    }
    ASSERT_FALSE(s_statuses.empty()) << "silence never ended the link";
    EXPECT_EQ((Status{0, 0}), s_statuses[0]);
    Advance(3);  // the one connect so far delays the reconnect by 3 s
    ASSERT_GE(s_statuses.size(), 2u);
    EXPECT_EQ((Status{1, 0}), s_statuses[1]);
}

// ---- receive ----

std::vector<std::string> g_answers;
// The callback owns the message it gets and deletes it. The printed text is a separate allocation
// with its own release call, so it is copied into g_answers first. A failed print is stored as an
// empty string, so the number of answers stays right.
int RecordAnswer(uint32_t, ST_KESTA_JSON *pstruMsg) {
    char *pcText = Kesta_Json_Print(pstruMsg);
    g_answers.emplace_back(pcText != nullptr ? pcText : "");
    Kesta_Json_DePrint(pcText);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

TEST_F(LinkTest, ALargeFrameInTwoWritesIsDispatchedOnceAndJunkBeforeAFrameIsSkipped) {
    BringUpAuthorised();
    g_answers.clear();
    // The number given here must equal the SEQID in the body below, since that is how the answer
    // finds its callback.
    ASSERT_NE(nullptr, Tras_AddRspCbNode(777, RecordAnswer));
    std::string filler(5000, 'x');
    std::string body = "{\"METHOD\":\"4143\",\"SEQID\":\"777\",\"CODE\":0,\"BODY\":{\"Fill\":\"" + filler + "\"}}";
    std::string frame = LinkPeer::BuildFrame(0x41, 0x43, body, &m_struSession);
    ASSERT_GT(frame.size(), 5000u);
    // The cut at 3000 lies inside the body, past the 8-byte header, so the parser knows the full
    // length and has to wait for the rest.
    ASSERT_TRUE(m_peer.SendRaw(frame.substr(0, 3000)));
    PassUntil([] { return false; }, 5);
    EXPECT_TRUE(g_answers.empty()) << "dispatched before the second part";
    ASSERT_TRUE(m_peer.SendRaw(frame.substr(3000)));
    ASSERT_TRUE(PassUntil([] { return !g_answers.empty(); }));
    // A predicate that is false throughout turns PassUntil into a plain run of five passes. A
    // second dispatch of the same frame would show up here, before the count is checked.
    PassUntil([] { return false; }, 5);
    ASSERT_EQ(1u, g_answers.size());
    EXPECT_NE(std::string::npos, g_answers[0].find(filler));

    ASSERT_NE(nullptr, Tras_AddRspCbNode(778, RecordAnswer));
    std::string small = "{\"METHOD\":\"4143\",\"SEQID\":\"778\",\"CODE\":0}";
    // A frame starts with "#$". The junk holds a '#' followed by another character, so a parser
    // that looked at the first mark byte alone would stop at the wrong place.
    ASSERT_TRUE(m_peer.SendRaw("junk#!junk" + LinkPeer::BuildFrame(0x41, 0x43, small, &m_struSession)));
    ASSERT_TRUE(PassUntil([] { return g_answers.size() == 2; }));
    EXPECT_NE(std::string::npos, g_answers[1].find("778"));
    EXPECT_TRUE(m_log.Contains("link server recv data man err"));
    EXPECT_EQ(TRAS_LINK_ST_RUNNING, Link()->ucStatus);
}

// What the frame hook saw: class, command and body of each frame the parser handed on.
std::vector<std::string> g_frames;

void RecordFrame(const stru_TRAS_MSG_HEAD *pstruHead, const uint8_t *pucBody, uint32_t uiLen) {
    // The command byte is put in front of the body, so an entry is one byte longer than the body
    // and an empty body still leaves an entry. The explicit length keeps NUL bytes inside the
    // body.
    g_frames.push_back(std::string(1, static_cast<char>(pstruHead->ucCmd)) +
                       std::string(reinterpret_cast<const char *>(pucBody), uiLen));
}

// Feeds bytes to the receive chunk in pieces of at most uiPiece, as the readable handler does.
void FeedInPieces(stru_TRAS_LINK *l, const std::string &stream, size_t uiPiece) {
    stru_TRAS_SOCK_BUF *b = l->pstruRecvBuf;
    size_t uiAt = 0;
    while (uiAt < stream.size()) {
        // Unread bytes start at usOffset and number usLen. Moving them to the front makes usLen
        // the write position as well; source and target can overlap, hence memmove.
        if (b->usOffset > 0) {
            std::memmove(b->aucData, b->aucData + b->usOffset, b->usLen);
            b->usOffset = 0;
        }
        // The piece is also limited by the room left in the chunk, as the copy below would
        // otherwise run past aucData. If no room is left, the check after it ends the feed, which
        // would otherwise loop without progress.
        size_t uiTake = std::min({uiPiece, stream.size() - uiAt, static_cast<size_t>(TRAS_SOCK_BUF_SIZE - b->usLen)});
        ASSERT_GT(uiTake, 0u) << "the chunk filled up at byte " << uiAt;
        std::memcpy(b->aucData + b->usLen, stream.data() + uiAt, uiTake);
        b->usLen = static_cast<uint16_t>(b->usLen + uiTake);
        uiAt += uiTake;
        TrasLink_ProcRecv(l);
        ASSERT_NE(TRAS_LINK_ST_ERROR, l->ucStatus.load()) << "at byte " << uiAt;
    }
}

TEST_F(LinkTest, EveryFrameLengthTheHeaderCanHoldIsGatheredOnceWithItsExactBody) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    ASSERT_NE(nullptr, l);
    // The lengths sit on both sides of multiples of 16 and at the top of the 16-bit field. With
    // the 8-byte header the last ones pass 16 bits in total: 0xFFF9 + 8 = 65537, which would wrap
    // to 1 in a uint16_t.
    const uint32_t lengths[] = {0,     1,      15,     16,     4080,   4081,   65519,  65520,
                                65535, 0xFFF9, 0xFFFA, 0xFFFB, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
    // One stream of all frames back to back, so that frame ends fall anywhere inside a piece.
    std::string stream;
    std::vector<std::string> expected;
    uint8_t ucCmd = 0;
    for (uint32_t uiLen : lengths) {
        std::string body(uiLen, '\0');
        for (uint32_t i = 0; i < uiLen; ++i) {
            // The pattern depends on position and length, so lost, repeated or shifted bytes
            // change the result. For length 15 the body starts with 15, 22, 29.
            body[i] = static_cast<char>((i * 7 + uiLen) & 0xFF);
        }
        ++ucCmd;
        // The length is stored high byte first: 4081 is 0x0FF1 and goes out as 0x0F, 0xF1.
        const char head[8] = {
            '#', '$', 0x41, static_cast<char>(ucCmd), static_cast<char>(uiLen >> 8), static_cast<char>(uiLen & 0xFF),
            0,   0};
        stream.append(head, sizeof(head)).append(body);
        expected.push_back(std::string(1, static_cast<char>(ucCmd)) + body);
    }
    TrasLink_TestSetFrameHook(RecordFrame);
    // A failed ASSERT returns from the test at once. The destructor takes the hook off on that
    // path too, so later tests do not run with it.
    struct HookOff {
        ~HookOff() { TrasLink_TestSetFrameHook(nullptr); }
    } hookOff;
    // Pieces of 1 and 7 bytes are shorter than the 8-byte header, so headers arrive split. The
    // link is reused for the three sizes, which works because a round has to leave the chunk
    // empty.
    for (size_t uiPiece : {1u, 7u, 4096u}) {
        SCOPED_TRACE("pieces of " + std::to_string(uiPiece));
        g_frames.clear();
        FeedInPieces(l, stream, uiPiece);
        ASSERT_EQ(expected.size(), g_frames.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing two bodies of up to
            // 65535 bytes.
            EXPECT_TRUE(expected[i] == g_frames[i])
                << "frame of length " << lengths[i] << " came as " << g_frames[i].size() - 1 << " bytes or other bytes";
        }
        EXPECT_EQ(0, l->pstruRecvBuf->usLen) << "bytes left behind";
        EXPECT_EQ(0, l->ucLargeFrame);
    }
}

TEST_F(LinkTest, AnswersToUnauthenticatedRequestsAreDecipheredWithTheUnauthenticatedRecord) {
    BringUpAuthorised();
    struct Case {
        uint8_t ucCmd;
        bool bUnAuth;
    } cases[] = {{0x13, true}, {0x15, true}, {0x1B, true}, {0x1D, true},  {0x27, true},
                 {0x55, true}, {0x57, true}, {0x75, true}, {0x43, false}, {0x29, false}};
    uint32_t uiSeq = 900;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ucCmd));
        g_answers.clear();
        ++uiSeq;
        ASSERT_NE(nullptr, Tras_AddRspCbNode(uiSeq, RecordAnswer));
        char acMethod[8];
        // The method text is the class and command in hex, so 0x1B gives "411B".
        snprintf(acMethod, sizeof(acMethod), "41%02X", c.ucCmd);
        std::string body =
            std::string("{\"METHOD\":\"") + acMethod + "\",\"SEQID\":\"" + std::to_string(uiSeq) + "\",\"CODE\":0}";
        ASSERT_TRUE(m_peer.SendFrame(0x41, c.ucCmd, body, c.bUnAuth ? &m_struUnAuth : &m_struSession));
        EXPECT_TRUE(PassUntil([] { return !g_answers.empty(); }, 20));
        // A case that got no answer would leave its callback registered; it is taken out before
        // the next case starts.
        Tras_TakeRspCbNode(uiSeq);
    }
}

TEST_F(LinkTest, UndecipherableNoticeBeforeSignInDropsTheAddressAndAfterSignInOnlyReconnects) {
    GetState().userToken.clear();
    BringUp();
    Calls().Clear();
    ASSERT_TRUE(m_peer.SendFrame(0x11, 0x10, "", nullptr));
    ASSERT_TRUE(PassUntil([] { return !s_statuses.empty() && s_statuses.back() == (Status{0, 0}); }));
    // The empty strings and port 0 in the recorded call show that the stored server address was
    // cleared, which is why a lookup follows.
    EXPECT_EQ(1u, Calls().Count("Cfg_SetLinkSvrAddr(,,0,)"));
    EXPECT_TRUE(m_log.Contains("plat dec msg err"));
    ASSERT_TRUE(PassUntil([] { return s_posts.size() >= 2; })) << "a new lookup is made";

    TearDown();
    SetUp();
    BringUpAuthorised();
    Calls().Clear();
    size_t uiPosts = s_posts.size();
    s_statuses.clear();
    ASSERT_TRUE(m_peer.SendFrame(0x11, 0x10, "", nullptr));
    ASSERT_TRUE(PassUntil([] { return s_statuses.size() >= 2; }));
    EXPECT_EQ((std::vector<Status>{{0, 0}, {1, 0}}), Statuses());
    EXPECT_EQ(0u, Calls().Count("Cfg_SetLinkSvrAddr("));
    // The POST count is unchanged, so the reconnect used the address the link already had.
    EXPECT_EQ(uiPosts, s_posts.size());
}

// ---- send ----

TEST_F(LinkTest, SendMsgNeedsSignInWhileSendUnAuthWorksOnceRunning) {
    GetState().userToken.clear();
    EXPECT_EQ(-1, TrasLink_SendUnAuthMsg(0x41, 0x74, "{}", 2)) << "not running yet";
    BringUp();
    EXPECT_EQ(-1, TrasLink_SendMsg(0x41, 0x30, "{\"METHOD\":\"4130\"}", 17));
    EXPECT_EQ(0, Link()->pstruSendBuf->usLen) << "nothing queued before the sign-in";
    // The text is 17 bytes long and is padded to the next multiple of 16, which is 32; the 8-byte
    // header brings the result to 40.
    int iRet = TrasLink_SendUnAuthMsg(0x41, 0x74, "{\"METHOD\":\"4174\"}", 17);
    EXPECT_EQ(8 + 32, iRet) << "8 + padded length";
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x74, &m_struUnAuth, &f));
    EXPECT_EQ("{\"METHOD\":\"4174\"}", f.body);
}

TEST_F(LinkTest, TheSendStepWritesAtMostOneChunkPerPass) {
    BringUpAuthorised();
    m_peer.Read(&m_struSession);
    std::string big(9000, 'a');
    std::string body = "{\"METHOD\":\"4130\",\"X\":\"" + big + "\"}";
    // The result for this long body is 8, while the 17-byte message in the test before gives 40,
    // so it cannot be read as the number of bytes queued.
    ASSERT_EQ(8, TrasLink_SendMsg(0x41, 0x30, body.c_str(), static_cast<uint32_t>(body.size())));
    EXPECT_NE(nullptr, Link()->pstruSendBuf->pstruNext) << "the frame spans chunks";
    // The send step is called directly instead of through Pass, so exactly one step lies between
    // the two checks.
    TrasLink_SendBuffer();
    EXPECT_NE(nullptr, Link()->pstruSendBuf->pstruNext) << "one chunk per step";
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x30, &m_struSession, &f));
    EXPECT_EQ(body, f.body);
}

// ---- seams ----

TEST_F(LinkTest, ForegroundChangeReconnectsAtOnceOrThreeSecondsLaterAndBothReset) {
    BringUpAuthorised();
    for (int iFlag : {1, 0}) {
        SCOPED_TRACE(iFlag);
        s_statuses.clear();
        NQ_SetBackGroundToFront(iFlag);
        Pass();
        EXPECT_EQ(TRAS_AUTH_NONE, Link()->ucAuthState) << "reset";
        // PassUntil does not move the clock. With flag 1 the connect must come within five passes;
        // with flag 0 it must not, as it is due 3 s later.
        ASSERT_TRUE(PassUntil(
                        [] {
                            return !s_statuses.empty() && s_statuses.back() == (Status{1, 0});
                        },
                        5) == (iFlag != 0));
        if (iFlag == 0) {
            Advance(2);
            EXPECT_EQ(0, std::count(s_statuses.begin(), s_statuses.end(), Status{1, 0}));
            Advance(1);
            EXPECT_EQ(1, std::count(s_statuses.begin(), s_statuses.end(), Status{1, 0}));
        }
        // The link has to be running again before the next flag is tried, or its reset would hit a
        // link that is still connecting.
        ASSERT_TRUE(PassUntil([this] { return m_peer.Connected() && Link()->ucStatus == TRAS_LINK_ST_RUNNING; }));
    }
}

TEST_F(LinkTest, NetworkChangeResetsTheLinkAndClearsTheBackOff) {
    BringUpAuthorised();
    // A link that has just signed in has no back-off, so a value is planted to make the clearing
    // visible.
    Link()->ucBackOff = 3;
    Tras_SetNetType(3);
    Pass();
    EXPECT_EQ(0, Link()->ucBackOff);
    EXPECT_EQ(TRAS_AUTH_NONE, Link()->ucAuthState);
}

TEST_F(LinkTest, StopCancelsThePendingLookupAndTheLinkAddressIsReadable) {
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
    char acIp[64] = {};
    EXPECT_EQ(-1, NQ_GetLinkIpAddr(acIp));
    TrasLink_CancelLookup();
    EXPECT_EQ(std::vector<uint32_t>{s_posts.back().uiHandle}, s_cancels);
    // This answer arrives after the cancel and carries the right sequence number, so the cancel
    // alone is what keeps it from being taken.
    AnswerLookup(LookupAnswer(LastLookupSeq()));
    EXPECT_NE(TRAS_LOOKUP_ANSWERED, Link()->ucLookupState) << "a cancelled lookup's answer is not taken";
    Advance(30);
    ASSERT_GE(s_posts.size(), 2u);
    AnswerLookup(LookupAnswer(LastLookupSeq()));
    EXPECT_EQ(0, NQ_GetLinkIpAddr(acIp));
    EXPECT_STREQ("127.0.0.1", acIp);
}

TEST_F(LinkTest, HeartbeatAnswerZeroesTheCountAndRedirectResetRequestResets) {
    BringUpAuthorised();
    // Three is the highest count that does not yet reset the link, so the answer has to clear it
    // before another heartbeat goes unanswered.
    Link()->ucUnanswered = 3;
    ASSERT_TRUE(m_peer.SendFrame(0xFF, 0xFF, "{\"METHOD\":\"FFFF\"}", &m_struSession));
    ASSERT_TRUE(PassUntil([this] { return Link()->ucUnanswered == 0; }));
    TrasLink_SetResetRequest();
    Pass();
    EXPECT_EQ(TRAS_AUTH_NONE, Link()->ucAuthState);
}

TEST_F(LinkTest, SuspendedLinkRunsNoStep) {
    // Setting the token with these arguments leaves the link suspended: ten seconds pass without a
    // POST, though an unsuspended link makes one on its first passes. Clearing the flag is enough
    // for the next pass to start the lookup.
    TrasLink_SetUserToken(1, 1, "production-token");
    for (int i = 0; i < 10; ++i) {
        Advance(1);
    }
    EXPECT_TRUE(s_posts.empty());
    TrasLink_SetSuspendFlag(0);
    Pass();
    EXPECT_EQ(1u, s_posts.size());
}

}  // namespace
}  // namespace linktest
