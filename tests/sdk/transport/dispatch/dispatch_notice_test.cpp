// The notices the transport handles itself, against the recording fakes of the modules they reach.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"
#include "transport/nq_core.h"

namespace dispatch_test {
namespace {

using nqfake::Calls;

// The acknowledgement the link was asked to send, as the fakes record it.
std::string Ack(int iClass, int iCmd, const char *pcMethod, uint32_t uiSeqId) {
    // Class and command are recorded in decimal while METHOD holds them in hex. Ack(0x41, 0x21,
    // "4121", 601) therefore starts with "TrasLink_SendMsg(65,33," and carries METHOD 4121. The
    // match is on the exact text, so the order of the JSON keys counts too.
    return "TrasLink_SendMsg(" + std::to_string(iClass) + "," + std::to_string(iCmd) + ",{\"METHOD\":\"" + pcMethod +
           "\",\"SEQID\":\"" + std::to_string(uiSeqId) + "\",\"CODE\":\"0\"})";
}

// Marks the link as authorised after the common set-up, since acknowledgements go out over it.
// FailedAcknowledgementIsLogged turns this off again to get the failing send.
class Notices : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        nqfake::GetState().bLinkAuthorised = true;
    }
};

// Sends one redirect body under both of its class and command pairs and expects the same effects
// from each.
TEST_F(Notices, RedirectStoresTheNewAddressAndResetsTheLinkInBothForms) {
    const std::string strKey33(40, 'K');  // cut to 32 characters when stored
    const std::string strBody = R"({"Domain":"link.example.net","IPv4":"192.0.2.7","IPv6":"2001:db8::7","Port":"7700",)"
                                R"("EncKey":")" +
                                strKey33 +
                                R"(","EncLoad":"load-0123","EncType":"49",)"
                                R"("Region":"eu-west","SvrID":"s-17"})";
    struct Form {
        uint8_t ucClass;
        uint8_t ucCmd;
    };
    for (Form f : {Form{0x32, 0x16}, Form{0x41, 0x20}}) {
        NqCore_GetChangeFlags(1);
        Calls().Clear();
        ASSERT_EQ(Feed(f.ucClass, f.ucCmd, 601, strBody), 0);
        const std::vector<std::string> vecExpected = {
            "Cfg_SetLinkSvrAddr(192.0.2.7,2001:db8::7,7700,link.example.net)",
            "Cfg_SetLinkEncInfo(49," + std::string(32, 'K') + ",load-0123)",
            "Cfg_SetRedirectFlag(1)",
            "TrasLink_SetResetRequest()",
            Ack(0x41, 0x21, "4121", 601),  // the notice's command plus one, for both forms
        };
        // Comparing the whole list checks the order and rules out extra calls. The address, the
        // encryption data and the redirect flag must be stored before the link reset is requested,
        // and the acknowledgement comes last.
        EXPECT_EQ(Calls().Take(), vecExpected) << int(f.ucClass);
        char acRegion[40] = {0};
        char acServer[40] = {0};
        NqCore_GetRegion(acRegion, sizeof(acRegion));
        NqCore_GetServerId(acServer, sizeof(acServer));
        EXPECT_STREQ(acRegion, "eu-west");
        EXPECT_STREQ(acServer, "s-17");
        EXPECT_TRUE(m_pLog->Contains("notice:link addr redirect to 192.0.2.7:7700"));
    }
    // Region and server id mark the address record only when they change.
    Calls().Clear();
    // This result is dropped on purpose. Reading takes away the flags left by the two redirects,
    // so the next read shows only what the following message marked.
    NqCore_GetChangeFlags(1);
    // The IPv4 address is new, but region and server id equal the stored ones, so
    // NQ_FLAG_PLAT_ADDR must stay clear.
    ASSERT_EQ(Feed(0x41, 0x20, 602, R"({"IPv4":"192.0.2.8","Port":"7700","Region":"eu-west","SvrID":"s-17"})"), 0);
    EXPECT_EQ(NqCore_GetChangeFlags(1) & NQ_FLAG_PLAT_ADDR, 0u);
    // A changed region is enough to set the flag, even with no SvrID in the message.
    ASSERT_EQ(Feed(0x41, 0x20, 603, R"({"IPv4":"192.0.2.8","Port":"7700","Region":"ap-east"})"), 0);
    EXPECT_NE(NqCore_GetChangeFlags(1) & NQ_FLAG_PLAT_ADDR, 0u);
}

// A port without Domain, IPv4 or IPv6 is no usable target. The exact match shows that nothing is
// stored and no link reset is requested, yet the notice is still acknowledged.
TEST_F(Notices, RedirectWithoutAnyAddressKeepsTheStoredOne) {
    ASSERT_EQ(Feed(0x41, 0x20, 610, R"({"Port":"7700"})"), 0);
    EXPECT_EQ(Calls().Take(), std::vector<std::string>{Ack(0x41, 0x21, "4121", 610)});
}

// The acknowledgement must leave before the user token is cleared. The status callback comes last,
// so the application hears of it when sign-in state, slots and tokens are already gone. The log
// line shows asterisks in place of the token.
TEST_F(Notices, TokenInvalidClearsTheSessionThenReportsTheStatus) {
    ASSERT_EQ(Feed(0x41, 0x22, 620, R"({"UserToken":"tok-secret-1"})"), 0);
    const std::vector<std::string> vecExpected = {
        Ack(0x41, 0x23, "4123", 620), "TrasLink_SetSuspendFlag(0)",
        "Cfg_SetSignedIn(0)",         "TrasBase_CloseAllP2PSlot()",
        "TrasBase_CloseAllOldSlot()", "TrasLink_ClearUserToken()",
        "Cfg_SetOwnerTokenInf(,)",    "status(4,2008)",
    };
    EXPECT_EQ(Calls().Take(), vecExpected);
    EXPECT_TRUE(m_pLog->Contains("notice:usertoken *** invaild"));
}

TEST_F(Notices, SystemNoticeIsAcknowledgedFirstThenGoesToTheCallbackOfItsType) {
    const std::string strContent =
        R"("Content":{"Brief":"b1","URL":"http://u/1","StartTime":"2024-01-02","Duration":"30"})";
    struct Case {
        int iType;
        std::string strParam;
        std::vector<std::string> vecCallbacks;
    };
    // Types 1, 2, 3, 5 and 8 go to the system callback, 4 to the advert, 7 to the album and 6 to
    // the common one, which gets Param as JSON text. Type 1 also stores the new version details
    // before its callback. Absent numbers arrive as 0 and absent strings as null, as the empty
    // Param of type 3 shows.
    const std::vector<Case> vecCases = {
        {1,
         R"({"Flag":"1","Remind":"2","Subject":"s","Version":"3.2","DID":"DEV9",)" + strContent + "}",
         {"Cfg_SetNewVersionInf(1,3.2,s,b1,http://u/1)", "system(1,1,30,2,3.2,DEV9,b1,http://u/1,s,2024-01-02)"}},
        {2, R"({"Flag":"0",)" + strContent + "}", {"system(2,0,30,0,(null),(null),b1,http://u/1,(null),2024-01-02)"}},
        {3, "{}", {"system(3,0,0,0,(null),(null),(null),(null),(null),(null))"}},
        {5, R"({"Subject":"five"})", {"system(5,0,0,0,(null),(null),(null),(null),five,(null))"}},
        {8, R"({"DID":"../etc"})", {"system(8,0,0,0,(null),(null),(null),(null),(null),(null))"}},  // not a DID
        {4,
         R"({"Contents":[{"Title":"t1","Brief":"b1","URL":"u1"},{"Title":"t2","URL":"u2"}]})",
         {"advert(4,t1|b1|u1,t2|(null)|u2)"}},
        {7, R"({"DID":"DEV7"})", {"album(DEV7)"}},
        {6, R"({"Any":"thing","N":"1"})", {R"(common(6,{"Any":"thing","N":"1"}))"}},
    };
    for (const Case &c : vecCases) {
        Calls().Clear();
        ASSERT_EQ(
            Feed(0x41, 0x24, 630, R"({"NoticeType":")" + std::to_string(c.iType) + R"(","Param":)" + c.strParam + "}"),
            0);
        // For this notice the acknowledgement comes before any callback, unlike the custom notices
        // below, where it comes last.
        std::vector<std::string> vecExpected = {Ack(0x41, 0x25, "4125", 630)};
        vecExpected.insert(vecExpected.end(), c.vecCallbacks.begin(), c.vecCallbacks.end());
        EXPECT_EQ(Calls().Take(), vecExpected) << "type " << c.iType;
        EXPECT_TRUE(m_pLog->Contains("recv notice: ntcType " + std::to_string(c.iType)));
    }
}

TEST_F(Notices, CustomNoticeTypesReachTheirModulesAndAreAlwaysAcknowledged) {
    // The clock is set in milliseconds and the proxy times below are in seconds. Holding it at
    // 1700000000 s makes their ages exactly 10 and 4 seconds.
    Quil_TestClockSet(1700000000000LL);
    nqfake::GetState().peers["DEV1"] = 1;
    nqfake::GetState().devices["DEV1"] = {0, 0};  // AwakeAbility 0
    struct Case {
        const char *pcWhat;
        std::string strParam;
        int64_t llLastProxy;
        std::vector<std::string> vecCalls;
    };
    // EventInf is JSON text inside a JSON string, so it is parsed a second time, and broken text
    // such as "{oops" leads to no call. For channel status, StatusChangeTime wins over
    // OfflineTime: 1700000123 is passed on, not 5. OfflineTime serves when it stands alone, and
    // 18446744073709551615, the largest uint64_t, must survive unchanged. Type 7 carries an array
    // and gives one call per entry.
    const std::vector<Case> vecCases = {
        {"presence refresh", R"({"EventType":"1"})", 1700000000 - 10, {"TrasPeer_SetPresenceRefresh(DEV1)"}},
        {"relay asked 4 s ago", R"({"EventType":"1"})", 1700000000 - 4, {}},
        {"events changed",
         R"({"EventType":"2"})",
         0,
         {"Event_PushDevEventsChanged(DEV1)", "DiskSpace_PushCleanMsg(0,,0,1)"}},
        {"bind code",
         R"({"EventType":"3","EventInf":"{}","BindCode":"BC-77"})",
         0,
         {"Cfg_SetAddDevState(4)", "joined(BC-77,,,1122)"}},
        {"bind code 4",
         R"({"EventType":"4","EventInf":"{\"a\":1}","BindCode":"BC-78"})",
         0,
         {"Cfg_SetAddDevState(4)", "joined(BC-78,,,1122)"}},
        {"bind code without code", R"({"EventType":"3","EventInf":"{}","BindCode":""})", 0, {}},
        {"bind code, EventInf no JSON", R"({"EventType":"4","EventInf":"{oops","BindCode":"BC-79"})", 0, {}},
        {"channel status",
         R"({"EventType":"5","EventInf":"{\"ChannelNum\":\"2\",\"State\":\"1\",)"
         R"(\"StatusChangeTime\":\"1700000123\",\"OfflineTime\":\"5\"}"})",
         0,
         {"cfg_OnSubDeviceStatusChange(DEV1,2,1,1700000123)"}},
        {"channel offline time",
         R"({"EventType":"5","EventInf":"{\"ChannelNum\":\"3\",\"State\":\"0\",)"
         R"(\"OfflineTime\":\"18446744073709551615\"}"})",
         0,
         {"cfg_OnSubDeviceStatusChange(DEV1,3,0,18446744073709551615)"}},
        {"config changed",
         R"({"EventType":"6","EventInf":"{\"ChannelNum\":\"3\",\"ConfigType\":\"64\"}"})",
         0,
         {"cfg_AddLoadConfigTask(DEV1,3,64,5)"}},
        {"channel list",
         R"({"EventType":"7","EventInf":"[{\"ChannelNum\":\"1\",\"State\":\"1\",\"OfflineTime\":\"7\"},)"
         R"({\"ChannelNum\":\"4\",\"State\":\"2\",\"StatusChangeTime\":\"8\"}]"})",
         0,
         {"cfg_OnSubDeviceStatusChange(DEV1,1,1,7)", "cfg_OnSubDeviceStatusChange(DEV1,4,2,8)"}},
        {"unknown type", R"({"EventType":"42"})", 0, {}},
    };
    for (const Case &c : vecCases) {
        // Only the first two cases depend on this time: a relay request 10 s old lets the presence
        // refresh through, while one 4 s old holds it back.
        nqfake::GetState().llLastProxyTime = c.llLastProxy;
        Calls().Clear();
        ASSERT_EQ(Feed(0x37, 0x44, 640, R"({"DID":"DEV1","Param":)" + c.strParam + "}"), 0);
        std::vector<std::string> vecExpected = c.vecCalls;
        // The acknowledgement is expected after the module calls, and also when there are none, as
        // with an unknown type or an empty bind code.
        vecExpected.push_back(Ack(0x37, 0x45, "3745", 640));
        EXPECT_EQ(Calls().Take(), vecExpected) << c.pcWhat;
    }
    EXPECT_TRUE(m_pLog->Contains("notice: peer DEV1 publish common event type 6 "));
    // The log prints the config type in hex, so type 64 appears as 40 here, though the recorded
    // call above shows it in decimal.
    EXPECT_TRUE(m_pLog->Contains("Config[DEV1-3-40] chnaged"));
    Calls().Clear();
    // Channel 99 makes the LoadTask fake return -3. The failure must show in the log, while Feed
    // still returns 0.
    ASSERT_EQ(
        Feed(0x37, 0x44, 641,
             R"({"DID":"DEV1","Param":{"EventType":"6","EventInf":"{\"ChannelNum\":\"99\",\"ConfigType\":\"8\"}"}})"),
        0);
    EXPECT_TRUE(m_pLog->Contains("Add task load [DEV1-99-8] config failed[-3]"));
    Quil_TestClockReset();
}

// Here the notice comes from the device DEV1 and not from the server, so less is accepted. The
// acknowledgement goes back through TrasPeer_SendMsg, where 55 and 69 are 0x37 and 0x45. Refused
// notices get no acknowledgement at all, hence the empty lists.
TEST_F(Notices, CustomNoticeFromADeviceIsTakenOnlyAboutItselfAndNeverAsABindCode) {
    nqfake::GetState().peers["DEV1"] = 1;
    struct Case {
        const char *pcWhat;
        std::string strBody;
        std::vector<std::string> vecCalls;
    };
    const std::string strAck = R"(TrasPeer_SendMsg(DEV1,55,69,{"METHOD":"3745","SEQID":"650","CODE":"0"}))";
    const std::vector<Case> vecCases = {
        {"about itself",
         R"({"DID":"DEV1","Param":{"EventType":"2"}})",
         {"Event_PushDevEventsChanged(DEV1)", "DiskSpace_PushCleanMsg(0,,0,1)", strAck}},
        {"about another device", R"({"DID":"DEV2","Param":{"EventType":"2"}})", {}},
        {"bind code", R"({"DID":"DEV1","Param":{"EventType":"3","EventInf":"{}","BindCode":"BC-1"}})", {}},
        {"bind code 4", R"({"DID":"DEV1","Param":{"EventType":"4","EventInf":"{}","BindCode":"BC-1"}})", {}},
    };
    for (const Case &c : vecCases) {
        Calls().Clear();
        const std::string strText = Envelope(0x37, 0x44, 650, c.strBody);
        // Calls the handler directly because Feed has no way to name a sender; the first argument
        // is the DID the message came from. The parsed message is handed over, and the test keeps
        // no pointer to it.
        TrasLink_ProcClass7Msg("DEV1", 0x44, 650, Kesta_Json_ParseWithLength(strText.data(), strText.size()));
        EXPECT_EQ(Calls().Take(), c.vecCalls) << c.pcWhat;
    }
}

// The callback receives the SEQID 660, not the Status value, and runs before the acknowledgement
// is sent.
TEST_F(Notices, WechatFollowStatusCallsBackWithTheSeqIdAndAcknowledges) {
    ASSERT_EQ(Feed(0x37, 0x6C, 660, R"({"Status":"1"})"), 0);
    EXPECT_EQ(Calls().Take(), (std::vector<std::string>{"wechat(660)", Ack(0x37, 0x6D, "376D", 660)}));
    EXPECT_TRUE(m_pLog->Contains("wechat follow status has changed"));
}

// Calls the acknowledgement function itself, with the link not authorised, so that its return
// value of -1 can be checked as well as the log line.
TEST_F(Notices, FailedAcknowledgementIsLogged) {
    nqfake::GetState().bLinkAuthorised = false;
    EXPECT_EQ(Tras_RspCommonNtcMsg(670, 0x37, 0x6D, 0), -1);
    EXPECT_TRUE(m_pLog->Contains("send data to link err"));
}

// Puts the same marker strings into every notice that can carry a secret: both redirect forms, the
// invalid token, a system notice of type 9, which has no case above, and a bind code whose
// EventInf hides a token one JSON level deeper.
TEST_F(Notices, NoSecretReachesTheLog) {
    const char *const apcSecrets[] = {"TOKEN-7f3a9c", "ENCKEY-51d2e8", "ENCLOAD-0b6c4f", "BINDCODE-99a1"};
    Feed(0x41, 0x20, 680,
         R"({"IPv4":"192.0.2.9","Port":"7000","EncKey":"ENCKEY-51d2e8","EncLoad":"ENCLOAD-0b6c4f","EncType":"49"})");
    Feed(0x32, 0x16, 681,
         R"({"Domain":"d.example","Port":"7000","EncKey":"ENCKEY-51d2e8","EncLoad":"ENCLOAD-0b6c4f"})");
    Feed(0x41, 0x22, 682, R"({"UserToken":"TOKEN-7f3a9c"})");
    Feed(0x41, 0x24, 683,
         R"({"NoticeType":"9","Param":{"UserToken":"TOKEN-7f3a9c",)"
         R"("EncKey":"ENCKEY-51d2e8","EncLoad":"ENCLOAD-0b6c4f"}})");
    Feed(0x37, 0x44, 684,
         R"({"DID":"DEV1","Param":{"EventType":"3","EventInf":"{\"UserToken\":\"TOKEN-7f3a9c\"}",)"
         R"("BindCode":"BINDCODE-99a1"}})");
    // Without this check the loop below would pass on an empty log and prove nothing.
    ASSERT_FALSE(m_pLog->Lines().empty());
    for (const std::string &strLine : m_pLog->Lines()) {
        for (const char *pcSecret : apcSecrets) EXPECT_EQ(strLine.find(pcSecret), std::string::npos) << strLine;
    }
}

}  // namespace
}  // namespace dispatch_test
