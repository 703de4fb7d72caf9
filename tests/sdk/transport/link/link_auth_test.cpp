// The link address lookup and the user-token authentication, under the test clock.
#include <algorithm>
#include <cstring>

#include "link_fixture.h"
#include "nimbal.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"

namespace linktest {
namespace {

using nqfake::Calls;
using nqfake::GetState;
using Status = std::pair<int, int>;

// ---- lookup ----

TEST_F(LinkTest, SignInAddressSplitsIntoHostAndPort) {
    // Without a colon the port is 443; with a colon and nothing after it, 0. An empty host, a port
    // of 65536, one above what uint16_t holds, and a port with a letter are refused.
    struct Case {
        const char *pcAddr;
        int iResult;
        const char *pcHost;
        uint16_t usPort;
    } cases[] = {{"sign.example.test", 0, "sign.example.test", 443},
                 {"sign.example.test:", 0, "sign.example.test", 0},
                 {"sign.example.test:8443", 0, "sign.example.test", 8443},
                 {":8443", -1, "", 0},
                 {"", -1, "", 0},
                 {"host:65536", -1, "", 0},
                 {"host:12a", -1, "", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcAddr);
        char acHost[68] = {};
        // Starts at a value that no accepted case expects, so a port left unwritten shows up.
        uint16_t usPort = 1;
        ASSERT_EQ(c.iResult, TrasLink_SplitSignAddr(c.pcAddr, acHost, sizeof(acHost), &usPort));
        if (c.iResult == 0) {
            EXPECT_STREQ(c.pcHost, acHost);
            EXPECT_EQ(c.usPort, usPort);
        }
    }
}

TEST_F(LinkTest, LookupBodyHoldsOnlyTextsAndMisLinkOnlyWithAStoredAddress) {
    NQ_SetAuthInfo("company-1", "app-1");
    GetState().country = "DE";
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
    // Refers into s_posts, which may move its elements when another post is added; it isn't used
    // after the next Pass().
    const Post &p = s_posts.back();
    EXPECT_EQ("localhost", p.host);
    EXPECT_EQ(8443, p.usPort);
    EXPECT_EQ("/districlient", p.path);
    EXPECT_EQ("4110", JsonText(p.body, "METHOD"));
    EXPECT_NE(0u, SeqOf(p.body));
    EXPECT_EQ("company-1", JsonText(p.body, "BODY.CompanyID"));
    EXPECT_EQ("app-1", JsonText(p.body, "BODY.AppID"));
    EXPECT_EQ("DE", JsonText(p.body, "BODY.CountryID"));
    // The SDK version goes out in decimal: 0x3140000 is 0x314 * 65536 = 788 * 65536 = 51642368.
    EXPECT_EQ("51642368", JsonText(p.body, "BODY.SDKVersion"));
    EXPECT_EQ("DIZA", JsonText(p.body, "BODY.Proto"));
    EXPECT_EQ("<absent>", JsonText(p.body, "BODY.MisLink"));
    // No JSON number anywhere: every value is a quoted text (or the array).
    std::string noStrings;
    // Drops everything between quotes and keeps the rest: {"A":"12"} leaves {:} and {"A":12}
    // leaves {:12}, whose digits fail the check. A quote after a backslash doesn't end a text.
    // JsonText can't show this, as it gives a number and a quoted text the same form.
    bool bInString = false;
    for (size_t i = 0; i < p.body.size(); ++i) {
        char c = p.body[i];
        if (c == '"' && (i == 0 || p.body[i - 1] != '\\')) {
            bInString = !bInString;
        } else if (!bInString) {
            noStrings += c;
        }
    }
    EXPECT_EQ(std::string::npos, noStrings.find_first_of("0123456789")) << p.body;

    // With a stored address (three connects failed), the address being replaced goes along.
    GetState().bLinkAddrKnown = true;
    snprintf(GetState().struLinkAddr.acIpv4, sizeof(GetState().struLinkAddr.acIpv4), "%s", "10.1.2.3");
    // The open lookup is dropped first, then the link is put by hand in the state of three failed
    // connects with no back-off, so a single pass sends the next lookup.
    TrasLink_CancelLookup();
    Link()->ucConnAttempts = 3;
    Link()->ucBackOff = 0;
    Link()->ucStatus = TRAS_LINK_ST_NO_ADDR;
    size_t uiBefore = s_posts.size();
    Pass();
    ASSERT_GT(s_posts.size(), uiBefore) << "status " << int(Link()->ucStatus) << " lookup "
                                        << int(Link()->ucLookupState) << " attempts " << int(Link()->ucConnAttempts);
    EXPECT_EQ("[\"10.1.2.3\"]", JsonText(s_posts[uiBefore].body, "BODY.MisLink"));
}

TEST_F(LinkTest, LookupAnswerReachesTheAccountSideTheRegionAndTheCipherButNotTheLog) {
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
    // Both logs are emptied after the lookup went out, so the counts and the search for keys cover
    // the answer alone.
    Calls().Clear();
    m_log.Clear();
    AnswerLookup(LookupAnswer(LastLookupSeq()));
    EXPECT_EQ(1u, Calls().Count("Cfg_SetLinkSvrAddr(127.0.0.1,," + std::to_string(m_peer.Port()) + ",)"));
    EXPECT_EQ(1u, Calls().Count("Cfg_SetLinkEncInfo(49,unauthkey0123456,unauthiv01234567)"));
    EXPECT_STREQ("eu-test", NQ_GetLocalRegionInfo());
    char acSvr[40] = {};
    NqCore_GetServerId(acSvr, sizeof(acSvr));
    EXPECT_STREQ("svr-7", acSvr);
    // The account side, the region and the server id are set as soon as the answer is in; the
    // link's own cipher is looked at after one more pass.
    Pass();
    EXPECT_EQ(TRAS_ENC_AES, Link()->struUnAuthEnc.EncType);
    EXPECT_STREQ("unauthkey0123456", Link()->struUnAuthEnc.EncKey);
    EXPECT_STREQ("unauthiv01234567", Link()->struUnAuthEnc.EncLoad);
    EXPECT_TRUE(m_log.Contains("recv get link addr"));
    EXPECT_FALSE(m_log.Contains("unauthkey0123456"));
    EXPECT_FALSE(m_log.Contains("unauthiv01234567"));
    EXPECT_EQ(0, Link()->ucBackOff);
}

TEST_F(LinkTest, BadLookupAnswersFailOrAreIgnored) {
    // pfunAnswer is a plain function pointer, so its lambdas can't capture: the fixture comes in
    // as an argument, and so does the id, which is known only once the lookup has gone out.
    struct Case {
        const char *pcName;
        std::string (*pfunAnswer)(const LinkTest *, uint32_t);
        bool bFailsAtOnce;
    } cases[] = {
        {"code not 0", [](const LinkTest *t, uint32_t seq) { return t->LookupAnswerFor(seq, 5); }, true},
        {"no body",
         [](const LinkTest *, uint32_t seq) { return "{\"CODE\":0,\"SEQID\":\"" + std::to_string(seq) + "\"}"; }, true},
        {"wrong seqid", [](const LinkTest *t, uint32_t seq) { return t->LookupAnswerFor(seq + 1, 0); }, false},
        {"not json", [](const LinkTest *, uint32_t) { return std::string("<html>"); }, true},
        {"20 KiB",
         [](const LinkTest *t, uint32_t seq) {
             // The closing brace is taken off and put back behind 20 KiB of padding, so the text
             // is still valid JSON and its length is the reason for the refusal.
             std::string a = t->LookupAnswerFor(seq, 0);
             return a.substr(0, a.size() - 1) + ",\"Pad\":\"" + std::string(20 * 1024, 'p') + "\"}";
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        // A fresh transport for each case. gtest has already run SetUp and runs TearDown at the
        // end, so this order keeps the pairs matched.
        TearDown();
        SetUp();
        ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
        AnswerLookup(c.pfunAnswer(this, LastLookupSeq()));
        Pass();
        if (c.bFailsAtOnce) {
            EXPECT_EQ(TRAS_LINK_ST_NO_ADDR, Link()->ucStatus) << "failed at once";
        } else {
            EXPECT_EQ(TRAS_LINK_ST_WAIT_ADDR, Link()->ucStatus);
            // An answer with another id doesn't end the wait: after 20 s the lookup is still open,
            // at 21 s it has run out.
            Advance(20);
            EXPECT_EQ(TRAS_LINK_ST_WAIT_ADDR, Link()->ucStatus) << "waits its 20 s";
            Advance(1);
            EXPECT_EQ(TRAS_LINK_ST_NO_ADDR, Link()->ucStatus) << "then gives up";
        }
        EXPECT_EQ(0u, Calls().Count("Cfg_SetLinkSvrAddr("));
    }
}

TEST_F(LinkTest, ALookupAnswerOfTwoKibibytesParses) {
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
    std::string a = LookupAnswer(LastLookupSeq());
    // The counterpart of the 20 KiB case: the same kind of padding at 2048 bytes is still
    // accepted.
    a = a.substr(0, a.size() - 1) + ",\"Pad\":\"" + std::string(2048, 'p') + "\"}";
    AnswerLookup(a);
    EXPECT_EQ(TRAS_LOOKUP_ANSWERED, Link()->ucLookupState);
    ASSERT_TRUE(PassUntil([this] { return Link()->ucStatus == TRAS_LINK_ST_RUNNING; }));
}

// A lookup cancelled with part of its answer gathered, or after an oversized answer, leaves neither its bytes nor
// its overflow mark to the next lookup, whose good answer then signs in without waiting.
TEST_F(LinkTest, ACancelledLookupLeavesNothingForTheNextOne) {
    for (bool bOversized : {false, true}) {
        SCOPED_TRACE(bOversized ? "oversized answer" : "stalled after part of its answer");
        TearDown();
        SetUp();
        ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
        void *pvFirst = s_posts.back().pvUser;
        // One byte over TRAS_LINK_LOOKUP_BUF_MAX is enough to overflow. The other case hands over
        // half a good answer. TrasLink_LookupDone isn't called in either, so the lookup ends by
        // being given up.
        std::string first = bOversized ? std::string(TRAS_LINK_LOOKUP_BUF_MAX + 1, 'p') : LookupAnswer(LastLookupSeq());
        TrasLink_LookupData(first.data(), static_cast<uint32_t>(bOversized ? first.size() : first.size() / 2), pvFirst);
        if (bOversized) {
            Pass();
        } else {
            Advance(21);
        }
        ASSERT_EQ(TRAS_LINK_ST_NO_ADDR, Link()->ucStatus) << "the first lookup was given up";
        ASSERT_EQ(1u, s_cancels.size());
        size_t uiPosts = s_posts.size();
        // Goes on second by second until the back-off ends and the second lookup is sent, for at
        // most 30 s; the count must then have grown by exactly one.
        for (int i = 0; i < 30 && s_posts.size() == uiPosts; ++i) {
            Advance(1);
        }
        ASSERT_EQ(uiPosts + 1, s_posts.size()) << "no second lookup";
        AnswerLookup(LookupAnswer(LastLookupSeq()));
        // Read before another pass: leftover bytes in front of this answer would make it
        // unparsable, and a leftover overflow mark would refuse it.
        EXPECT_EQ(TRAS_LOOKUP_ANSWERED, Link()->ucLookupState) << "the good answer was not taken at once";
        EXPECT_FALSE(m_log.Contains("not json"));
        ASSERT_TRUE(PassUntil([this] { return Link()->ucStatus == TRAS_LINK_ST_RUNNING && m_peer.Connected(); }));
        Frame f;
        ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f)) << "no 4116";
        ASSERT_TRUE(m_peer.SendFrame(0x41, 0x17, AuthAnswer(SeqOf(f.body), 0, 5), &m_struUnAuth));
        EXPECT_TRUE(PassUntil([this] { return Link()->ucAuthState == TRAS_AUTH_DONE; })) << "not signed in";
    }
}

// ---- token authentication ----

TEST_F(LinkTest, TokenRequestCarriesTheTokenAndProviderIdsOnlyForOutsideAccounts) {
    for (int iType : {0, 20, 21}) {
        SCOPED_TRACE(iType);
        TearDown();
        SetUp();
        GetState().iAccountType = iType;
        // The provider's id and token are filled in for type 0 as well, so their absence from that
        // request is due to the account type.
        GetState().openId = "open-id-1";
        GetState().accessToken = "provider-access-token";
        m_log.Clear();
        BringUp();
        Frame f;
        ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f));
        EXPECT_EQ(TRAS_ENC_AES, f.ucEncType);
        EXPECT_EQ("4116", JsonText(f.body, "METHOD"));
        EXPECT_EQ("usertoken-0123456789abcdefghijkl", JsonText(f.body, "BODY.UserToken"));
        EXPECT_EQ("51642368", JsonText(f.body, "BODY.SDKVersion"));
        EXPECT_EQ("1", JsonText(f.body, "BODY.WebDomainAbilty"));
        EXPECT_EQ("<absent>", JsonText(f.body, "BODY.TestFlag")) << "the low byte of 0x3140000 is 0";
        bool bOutside = iType == 20 || iType == 21;
        EXPECT_EQ(bOutside ? "open-id-1" : "<absent>", JsonText(f.body, "BODY.OpenID"));
        EXPECT_EQ(bOutside ? "provider-access-token" : "<absent>", JsonText(f.body, "BODY.AccessToken"));
        EXPECT_EQ(bOutside ? std::to_string(iType) : "<absent>", JsonText(f.body, "BODY.AccountType"));
        EXPECT_TRUE(m_log.Contains("send login requst"));
        EXPECT_FALSE(m_log.Contains("usertoken-0123456789abcdefghijkl"));
        EXPECT_FALSE(m_log.Contains("provider-access-token"));
    }
}

TEST_F(LinkTest, TokenIsNeverSentWithoutACipherAndTheAttemptCountsAsFailed) {
    ASSERT_TRUE(PassUntil([] { return !s_posts.empty(); }));
    std::string a = LookupAnswer(LastLookupSeq());
    size_t uiAt = a.find("\"EncType\":49");
    // The text "EncType":49 with its quotes is 12 characters. Type 0 gives the link no cipher,
    // while the rest of the answer, keys included, stays.
    a.replace(uiAt, 12, "\"EncType\":0");
    AnswerLookup(a);
    ASSERT_TRUE(PassUntil([this] { return Link()->ucStatus == TRAS_LINK_ST_RUNNING && m_peer.Connected(); }));
    std::vector<Frame> seen;
    // Attempts are 5 s apart, so three of them fit in 17 s. Every frame read gets a plain reply,
    // so the link doesn't end for want of answers instead.
    for (int s = 0; s < 17 && Link()->ucStatus == TRAS_LINK_ST_RUNNING; ++s) {
        Advance(1);
        for (const Frame &f : m_peer.Read(nullptr)) {
            seen.push_back(f);
            m_peer.SendFrame(0xFF, 0xFF, "{\"METHOD\":\"FFFF\"}", nullptr);
        }
    }
    for (const Frame &f : seen) {
        // Class and command lie in the frame header outside the cipher, so a token request would
        // be seen here whatever its body.
        EXPECT_FALSE(f.ucClass == 0x41 && f.ucCmd == 0x16) << "a token crossed the network in the clear";
    }
    EXPECT_TRUE(m_log.Contains("login not sent: no link cipher"));
    EXPECT_NE(TRAS_LINK_ST_RUNNING, Link()->ucStatus) << "three failed attempts end the link";
}

TEST_F(LinkTest, SuccessfulSignInSwitchesToTheSessionCipherAndAsksForAGroupSync) {
    Calls().Clear();
    BringUpAuthorised(7);
    // The heartbeat interval is the TimeOut of the sign-in answer, here 7.
    EXPECT_EQ(7, Link()->ucHeartbeatInterval);
    EXPECT_EQ(0, Link()->ucConnAttempts);
    EXPECT_TRUE(GetState().bSignedIn);
    EXPECT_EQ(1u, Calls().Count("Cfg_ExpireGroupSync(0)"));
    // A sign-in that succeeds is reported as status 4 with code 0; a refused one as 3 with the
    // server's code.
    EXPECT_EQ((Status{4, 0}), Statuses().back());
    EXPECT_EQ(1, TrasLink_IsAuthorised());
    ASSERT_EQ(8, TrasLink_SendMsg(0x41, 0x30, "{\"METHOD\":\"4130\"}", 17));
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x30, &m_struSession, &f));
    EXPECT_EQ("{\"METHOD\":\"4130\"}", f.body) << "sent under the session cipher";
}

TEST_F(LinkTest, TokenAnswersOfEachCodeTable) {
    struct Case {
        // After codes 1169 and 2008 the token is wiped, the slots are closed and nothing is
        // resent. 4001 keeps the token and is tried again.
        int iCode;
        bool bClearsToken;
    } cases[] = {{1169, true}, {2008, true}, {4001, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iCode);
        TearDown();
        SetUp();
        BringUp();
        Frame f;
        ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f));
        Calls().Clear();
        s_statuses.clear();
        ASSERT_TRUE(m_peer.SendFrame(0x41, 0x17, AuthAnswer(SeqOf(f.body), c.iCode, 5), &m_struUnAuth));
        ASSERT_TRUE(PassUntil([] { return !s_statuses.empty(); }));
        EXPECT_EQ((Status{3, c.iCode}), s_statuses[0]);
        EXPECT_EQ(c.bClearsToken ? 1u : 0u, Calls().Count("Cfg_SetOwnerTokenInf(,)"));
        EXPECT_EQ(c.bClearsToken ? 1u : 0u, Calls().Count("TrasBase_CloseAllP2PSlot()"));
        EXPECT_EQ(c.bClearsToken ? 1u : 0u, Calls().Count("TrasBase_CloseAllOldSlot()"));
        // Count the 4116 that follow over 16 s; answered heartbeats keep the link up meanwhile.
        int iResent = 0;
        for (int s = 0; s < 16 && Link()->ucStatus == TRAS_LINK_ST_RUNNING; ++s) {
            Advance(1);
            for (const Frame &g : m_peer.Read(&m_struUnAuth)) {
                if (g.ucClass == 0x41 && g.ucCmd == 0x16) {
                    ++iResent;
                    // The id is taken from this frame, since an answer with another one is
                    // ignored. Refusing each repeat lets the attempts run up to three.
                    m_peer.SendFrame(0x41, 0x17, AuthAnswer(SeqOf(g.body), c.iCode, 5), &m_struUnAuth);
                } else {
                    m_peer.SendFrame(0xFF, 0xFF, "{\"METHOD\":\"FFFF\"}", &m_struSession);
                }
            }
        }
        if (c.bClearsToken) {
            EXPECT_EQ(0, iResent) << "no further 4116 until a new token is set";
            EXPECT_EQ(TRAS_LINK_ST_RUNNING, Link()->ucStatus) << "the link stays up, unauthorised";
            TrasLink_SetUserToken(0, 1, "a-new-token");
            EXPECT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f));
            EXPECT_EQ("a-new-token", JsonText(f.body, "BODY.UserToken"));
        } else {
            // The request before the loop was the first attempt, so two repeats make three.
            EXPECT_EQ(2, iResent) << "resent after 5 s, three attempts in all";
            EXPECT_NE(TRAS_LINK_ST_RUNNING, Link()->ucStatus) << "after 3 attempts the link ends";
        }
    }
}

TEST_F(LinkTest, TokenAnswerWithAnotherSeqIdIsIgnored) {
    BringUp();
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f));
    s_statuses.clear();
    // Handed straight to the handler, with the same wrong id as argument and in the text. It
    // returns 0, but the request stays open as TRAS_AUTH_SENT, so the wrong answer neither signs
    // in nor counts as a refusal.
    EXPECT_EQ(
        0, TrasLink_ProcAuthTokenRsp(SeqOf(f.body) + 1, Kesta_Json_Parse(AuthAnswer(SeqOf(f.body) + 1, 0, 5).c_str())));
    EXPECT_TRUE(s_statuses.empty());
    EXPECT_EQ(TRAS_AUTH_SENT, Link()->ucAuthState);
}

TEST_F(LinkTest, SetUserTokenSameTokenReauthenticatesWithOpenSlotsAndANewOneClosesThemFirst) {
    BringUpAuthorised();
    // Clears frames left from the sign-in, so the 4116 found below belongs to the token call.
    m_peer.Read(&m_struSession);
    Calls().Clear();
    // This is the token that SetUp stored: the slots stay open, but the link signs in again, and
    // with the cipher of the lookup, not the session's.
    TrasLink_SetUserToken(0, 1, "usertoken-0123456789abcdefghijkl");
    EXPECT_EQ(0u, Calls().Count("TrasBase_CloseAll"));
    Frame f;
    ASSERT_TRUE(WaitFrame(0x41, 0x16, &m_struUnAuth, &f)) << "authenticates again";
    EXPECT_EQ(1u, Calls().Count("TrasPeer_LoadDeviceList()")) << "and reloads the peer list";
    Calls().Clear();
    TrasLink_SetUserToken(0, 1, "another-token");
    EXPECT_EQ(1u, Calls().Count("TrasBase_CloseAllP2PSlot()"));
    EXPECT_EQ(1u, Calls().Count("TrasBase_CloseAllOldSlot()"));
    EXPECT_EQ(1u, Calls().Count("Cfg_SetSignedIn(0)"));
}

}  // namespace
}  // namespace linktest
