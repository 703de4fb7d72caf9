// The command task: matching answers to pending requests, one answer per cycle, expiry, resend, the route choice.
#include "cmd_test_util.h"

namespace {

using cmdtest::CmdTest;

// Drives the command module by hand: requests go out through the public calls or Cmd_SendRequest,
// answers are queued by the platform or device path, and Cycles runs the task step that matches
// them to pending nodes. The command thread is not started here, so a queued answer has no effect
// until a cycle runs, and tests can count cycles exactly. Results are read from the recorded
// callbacks, the pending-node count, the log and the record of sends. TakeSent and TakeStore empty
// the same record, so taking one discards what the other would have shown.
class CmdTaskTest : public CmdTest {};

// A pending request to a device that answers through the platform; reqid as given.
int SendReboot(uint32_t uiReqId, const char *pcDid = "DEV1") { return NQ_SetPeerReboot(uiReqId, pcDid); }

TEST_F(CmdTaskTest, AnswersQueuedTogetherAreHandledOnePerCycleInOrder) {
    AddPeer("DEV1");
    ASSERT_EQ(SendReboot(1), 0);
    ASSERT_EQ(SendReboot(2), 0);
    // The answers arrive in the reverse order of the requests, so getting 2:5 first shows that the
    // order of arrival decides, not the order of sending.
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"2","CODE":"5"})");
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"1","CODE":"0"})");
    Cycles(1);
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"2:5"}));
    Cycles(1);
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"1:0"}));
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
}

TEST_F(CmdTaskTest, AnswerFromAnotherDeviceIsDroppedAndTheRequestStaysPending) {
    AddPeer("DEV1");
    ASSERT_EQ(SendReboot(7), 0);
    nqfake::LogCapture log;
    // Reqid and method both fit the pending request; only the sender differs, and that alone must
    // keep the node from being matched.
    AnswerFromDevice("DEV2", 0x34, 0x13, 7, R"({"METHOD":"3413","SEQID":"7","CODE":"0"})");
    Cycles(1);
    EXPECT_TRUE(TakeCommons().empty());
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
    EXPECT_TRUE(log.Contains("answer from DEV2 dropped"));
    AnswerFromDevice("DEV1", 0x34, 0x13, 7, R"({"METHOD":"3413","SEQID":"7","CODE":"0"})");
    Cycles(1);
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"7:0"}));
}

TEST_F(CmdTaskTest, UnknownOrRepeatedAnswersFindNoNode) {
    AddPeer("DEV1");
    ASSERT_EQ(SendReboot(8), 0);
    nqfake::LogCapture log;
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"8"})");  // no CODE: success
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"8","CODE":"0"})");
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"99","CODE":"0"})");
    // One cycle for each of the three answers: the first releases node 8, so the repeat and the
    // unknown 99 both end in the log and give no callback.
    Cycles(3);
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"8:0"}));
    EXPECT_TRUE(log.Contains("get Reqid 8 node err"));
    EXPECT_TRUE(log.Contains("get Reqid 99 node err"));
}

TEST_F(CmdTaskTest, OfTwoNodesWithOneReqidTheFirstGetsTheAnswer) {
    AddPeer("DEV1");
    AddPeer("DEV2");
    ASSERT_EQ(NQ_SetPeerDevName(5, "DEV1", "a"), 0);
    ASSERT_EQ(NQ_SetPeerDevName(5, "DEV2", "b"), 0);
    AddDevice("DEV1");
    AddDevice("DEV2");
    // Empties the call record, so the store calls taken below can only come from the answer.
    TakeSent();
    AnswerFromPlatform(R"({"METHOD":"3467","SEQID":"5","CODE":"0"})");
    Cycles(1);
    std::vector<std::string> store = TakeStore();
    EXPECT_EQ(store, (std::vector<std::string>{"Cfg_SetDevName(DEV1,a)"}));
    // The DEV2 request with the same reqid is still waiting for an answer of its own.
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
}

TEST_F(CmdTaskTest, AnswerWithoutRowReleasesItsNodeSilentlyAndTheDoubleRowReportsOnce) {
    AddPeer("DEV1");
    stru_CMD_REQ flash = {11, "DEV1", 0x34, 0x00, CMD_ROUTE_DEV, CMD_HEAD_FULL, nullptr, 0, nullptr};
    ASSERT_EQ(Cmd_SendRequest(&flash, nullptr), 0);
    stru_CMD_REQ log = {12, "DEV1", 0x34, 0x9C, CMD_ROUTE_DEV, CMD_HEAD_FULL, nullptr, 0, nullptr};
    ASSERT_EQ(Cmd_SendRequest(&log, nullptr), 0);
    AnswerFromPlatform(R"({"METHOD":"3401","SEQID":"11","CODE":"0"})");
    AnswerFromPlatform(R"({"METHOD":"349D","SEQID":"12","CODE":"3"})");
    Cycles(2);
    // Reqid 11 gives no callback, yet its node is gone from the count below; reqid 12 gives
    // exactly one.
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"12:3"}));
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
}

TEST_F(CmdTaskTest, ShortRequestReportsSuccessThreeSecondsAfterASendOnly) {
    AddPeer("DEV1");
    AddPeer("DEV2", 0);  // busy: nothing queued
    auto shortReq = [](uint32_t id, const char *did) {
        stru_CMD_REQ r = {id, did, 0x34, 0x12, CMD_ROUTE_DEV, CMD_HEAD_FULL, nullptr, 0, nullptr};
        // The second argument of Cmd_SendRequest gets the new node, which is how a request is
        // marked short.
        return Cmd_SendRequest(&r, [](stru_CMD_REQ_NODE *n) { n->ucShort = 1; });
    };
    ASSERT_EQ(shortReq(21, "DEV1"), 0);
    EXPECT_EQ(shortReq(22, "DEV2"), -1);
    // The limit is exact: at 2999 ms nothing is reported, and one more millisecond makes it 3000.
    Quil_TestClockAdvance(2999);
    Cycles(1);
    EXPECT_TRUE(TakeCommons().empty());
    Quil_TestClockAdvance(1);
    // Extra cycles show that the success is reported once, and that request 22, whose send failed,
    // is never reported.
    Cycles(3);
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"21:0"}));
}

TEST_F(CmdTaskTest, RequestsExpireSilentlyAfterFiveMinutesButNotWhileTheClockWasSetBack) {
    AddPeer("DEV1");
    ASSERT_EQ(NQ_SetPeerInIotProp(31, "DEV1", 1000, 1, R"({"Motion":{"Status":"1"}})"), 0);  // keeps a heap copy
    Quil_TestClockSet(1700000000000LL - 3600 * 1000);                                        // set back an hour
    // The request now seems to be sent an hour in the future, an age of -3600 s. Taken as an
    // unsigned number that age would be huge and the node would expire here.
    Cycles(1);
    // Age is counted from the original send time: 299 s keeps the node, and the next 1000 ms bring
    // it to 300 s, where it is released without a callback.
    Quil_TestClockSet(1700000000000LL + 299 * 1000);
    Cycles(1);
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
    Quil_TestClockAdvance(1000);
    Cycles(1);
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
    EXPECT_TRUE(TakeCommons().empty());
}

TEST_F(CmdTaskTest, TimeAndZoneWaitsForTheLinkAndIsResentOnceIn102Cycles) {
    AddDevice("DEV1");  // a known mains-powered device: sent directly, but it has no slot yet
    // Success here means accepted, not sent: without a slot the request is kept as a node waiting
    // for the link.
    EXPECT_EQ(NQ_SetPeerZoneAndTime(41, "DEV1", "2024-01-01 00:00:00", 8, 1, 0, "Asia", 1), 0);
    EXPECT_TRUE(TakeSent().empty());
    AddPeer("DEV1");
    // The slot exists from now on, but the resend still comes only in the 102nd cycle, not as soon
    // as the link is there.
    Cycles(101);
    EXPECT_TRUE(TakeSent().empty());
    Cycles(1);
    std::vector<cmdtest::Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "343C");
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
    // The resent request is kept for just one more cycle, so the answer injected below finds no
    // node and gives no callback.
    Cycles(1);
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
    AnswerFromDevice("DEV1", 0x34, 0x3D, 41, R"({"METHOD":"343D","SEQID":"41","CODE":"0"})");
    Cycles(1);
    EXPECT_TRUE(TakeCommons().empty());
}

TEST_F(CmdTaskTest, ASecondTimeAndZoneRetiresTheWaitingFirst) {
    AddDevice("DEV1");
    EXPECT_EQ(NQ_SetPeerZoneAndTime(51, "DEV1", "t", 8, 1, 0, "A", 1), 0);
    EXPECT_EQ(NQ_SetPeerZoneAndTime(52, "DEV1", "t", 8, 1, 0, "B", 1), 0);
    EXPECT_EQ(Cmd_CountPendingNodes(), 2u);
    // Both nodes stay until the task runs; the cycle then drops the older request for the same
    // device and keeps 52.
    Cycles(1);
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
    EXPECT_TRUE(Cmd_IsWaitingForLink(52, "DEV1"));
}

TEST_F(CmdTaskTest, AnAnsweredWaitingRequestIsNotResentFromItsReusedNode) {
    AddDevice("DEV1");
    EXPECT_EQ(NQ_SetPeerZoneAndTime(45, "DEV1", "t", 8, 1, 0, "A", 1), 0);
    ASSERT_TRUE(Cmd_IsWaitingForLink(45, "DEV1"));
    // The answer releases the node while it is still marked as waiting for the link.
    AnswerFromPlatform(R"({"METHOD":"343D","SEQID":"45","CODE":"0"})");
    Cycles(1);
    TakeCommons();
    AddPeer("DEV2");
    ASSERT_EQ(SendReboot(46, "DEV2"), 0);  // takes the freed node
    TakeSent();
    AddPeer("DEV1");
    // One cycle more than the 102 a resend takes, so a waiting mark left over in the reused node
    // would show up as a 343C.
    Cycles(103);
    for (const cmdtest::Sent &s : TakeSent()) {
        EXPECT_NE(s.method, "343C");
    }
}

TEST_F(CmdTaskTest, CallbackMayIssueACommandFromInsideTheTask) {
    AddPeer("DEV1");
    static uint32_t s_uiNested = 0;
    // The lambda captures nothing, so its result has to go through a static variable. It runs
    // inside Cmd_TaskCycle, and a non-recursive lock held there and also needed for sending would
    // hang this test.
    Account_SetDeviceCommonRspCb([](uint32_t, int) { s_uiNested = NQ_GetPeerTfCardInf(62, "DEV1") == 0 ? 62 : 1; });
    ASSERT_EQ(SendReboot(61), 0);
    AnswerFromPlatform(R"({"METHOD":"3413","SEQID":"61","CODE":"0"})");
    Cycles(1);
    EXPECT_EQ(s_uiNested, 62u);
    // Node 61 has been released and the one pending node belongs to the nested request 62.
    EXPECT_EQ(Cmd_CountPendingNodes(), 1u);
}

TEST_F(CmdTaskTest, ProductionFlagSetBeforeInitIsCleared) {
    // SetUp has already initialised the module, so it is taken down first to let the flag be set
    // before an init.
    Cmd_Destroy();
    Cmd_SetWorkInProduct(1);
    ASSERT_EQ(Cmd_Init(), 0);
    EXPECT_EQ(Cmd_GetWorkInProduct(), 0);
    Cmd_SetWorkInProduct(1);
    EXPECT_EQ(Cmd_GetWorkInProduct(), 1);
}

TEST_F(CmdTaskTest, TheQueueRefusesThe101stAnswerAndSaysSo) {
    nqfake::LogCapture log;
    // No cycle runs in this loop, so nothing leaves the queue. No requests are needed either,
    // because answers are matched only when a cycle takes them out.
    for (uint32_t i = 1; i <= 101; ++i) {
        AnswerFromDevice("DEV1", 0x34, 0x13, i, R"({"METHOD":"3413","CODE":"0"})");
    }
    EXPECT_TRUE(log.Contains("answer queue full: reqid 101"));
    EXPECT_FALSE(log.Contains("reqid 100 3413"));
}

// Where a request goes: the platform for wakeable or unknown devices, else the device itself.
TEST_F(CmdTaskTest, PlatformOrDeviceChoice) {
    // iWant is 1 for the platform and 0 for the device. The first three rows otherwise hold values
    // that would choose the platform, so their 0 comes from the named condition alone; the access
    // point and wakeable rows differ only in iNetType.
    struct Case {
        const char *name;
        int iProduct;
        const char *pcDid;
        bool bNode;
        uint32_t uiDevType;
        uint32_t uiAwake;
        int iNetType;
        int iWant;
    } const kCases[] = {
        {"production line", 1, "DEV1", true, 0, 1, 1, 0},
        {"no device id", 0, "", true, 0, 1, 1, 0},
        {"no configuration node", 0, "DEV1", false, 0, 1, 1, 0},
        {"known type, not wakeable", 0, "DEV1", true, 1, 0, 1, 0},
        {"on its own access point", 0, "DEV1", true, 1, 1, 2, 0},
        {"wakeable", 0, "DEV1", true, 1, 1, 1, 1},
        {"type not yet known", 0, "DEV1", true, 0, 0, 1, 1},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        Cmd_SetWorkInProduct(c.iProduct);
        // Without this a row with bNode false would still find the node added by an earlier row.
        nqfake::GetState().devViews.clear();
        if (c.bNode) {
            AddDevice("DEV1", c.uiAwake, c.uiDevType);
        }
        AddPeer("DEV1");
        nqfake::GetState().iNetType = c.iNetType;
        EXPECT_EQ(Cmd_task_CheckPlatSend(c.pcDid), c.iWant);
        // The row with the empty id checks the choice alone, as there is no device to send to.
        if (c.pcDid[0] != '\0') {
            stru_CMD_REQ_NODE *n = nullptr;
            stru_CMD_REQ r = {70, c.pcDid, 0x34, 0x14, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, nullptr, 0, nullptr};
            ASSERT_EQ(Cmd_SendRequest(&r, nullptr, &n), 0);
            EXPECT_EQ(n->iViaPlat, c.iWant);
            std::vector<cmdtest::Sent> sent = TakeSent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].dest, c.iWant ? "link_server" : "DEV1");
            // Each row reuses reqid 70, so its node is released before the next row sends.
            Cmd_ReleaseReqNode(n);
        }
    }
    Cmd_SetWorkInProduct(0);
}

}  // namespace
