// Item sync on the test clock: which requests a step queues and how they read, the change-items and service-item
// requests and answers, the limits of one step, the time-outs, and the corrections sent after a sync.
#include "cfg_test_util.h"

namespace {

using cfgtest::SendPending;
using cfgtest::SentReq;
using cfgtest::StoreTest;

// Drives the periodic step by hand on the test clock and looks at two outlets. Item requests wait
// in the task's queue until SendPending collects them, while change-items (3772) and service-item
// (3392) requests go straight to the faked link, where Sent finds them.
class CfgSyncTest : public StoreTest {
protected:
    // The step gets the test clock's time, so Advance alone decides when a time-out has passed.
    int64_t Now() { return Quil_Time(); }
    void Step() { Cfg_ProcPeerDeviceCfg(Now()); }
    // Takes seconds, while the test clock counts milliseconds.
    void Advance(int64_t s) { Quil_TestClockAdvance(s * 1000); }
    // A usable mains-powered device, ready for a direct sync.
    stru_CFG_PEERDEV_NODE *Usable(const char *did, uint32_t uiAwake = 0) {
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", did);
        n->struDevInfo.AwakeAbility = uiAwake;
        // The 0 after the group selects the current protocol; the old-protocol test passes 1 there
        // instead.
        Cfg_SetPeerDevCanUseStatus(did, "G", 0, 1, 1);
        return n;
    }
    // Tests that expect a 3772 or 3392 body call this first, since both flags stand for a platform
    // that can be reached.
    void SignIn() {
        nqfake::GetState().bSignedIn = true;
        nqfake::GetState().bLinkAuthorised = true;
    }
    // The link bodies sent so far whose METHOD is m.
    std::vector<std::string> Sent(const std::string &m) {
        // Nothing is cleared here, so the result grows over a test: after a resend the newer body
        // is at index 1.
        std::vector<std::string> out;
        for (const std::string &b : nqfake::GetState().linkBodies)
            if (b.find("\"METHOD\":\"" + m + "\"") != std::string::npos) out.push_back(b);
        return out;
    }
    uint32_t SeqOf(const std::string &body) {
        // The 9 skips the key, its quotes, the colon and the value's opening quote; strtoul then
        // stops at the closing quote. The body must contain SEQID, which holds for the bodies Sent
        // returns.
        size_t p = body.find("\"SEQID\":\"");
        return static_cast<uint32_t>(strtoul(body.c_str() + p + 9, nullptr, 10));
    }
};

// Builds the exact text of a direct item request. Numbers travel as decimal strings, so a mask of
// 0x7fffffff reads "2147483647", and a change in field order fails the comparison too.
std::string Req331C(uint32_t bit, uint32_t sign, uint32_t seq) {
    return R"({"METHOD":"331C","SEQID":")" + std::to_string(seq) + R"(","BODY":{"ConfType":")" + std::to_string(bit) +
           R"(","Sign":")" + std::to_string(sign) + R"("}})";
}

TEST_F(CfgSyncTest, NewCameraDeviceAsksForEveryItemDirectlyWithItsSigns) {
    Usable("D1");
    Step();
    std::vector<SentReq> reqs = SendPending();
    ASSERT_EQ(reqs.size(), 20u);
    uint32_t bit = 1;
    for (const SentReq &r : reqs) {
        // On a new node four items are asked with sign 1 and the rest with 0. The same rule shows
        // in the 3772 list, where ConfType 4 carries Sign 1.
        uint32_t sign = bit == 0x4 || bit == 0x10 || bit == 0x20 || bit == 0x40 ? 1 : 0;
        EXPECT_EQ(r.ucClass, 0x33);
        EXPECT_EQ(r.uiConfType, bit);
        // The sequence number is handed out at run time, so it is taken from the request itself
        // and the rest of the text is what gets checked.
        EXPECT_EQ(r.text, Req331C(bit, sign, r.uiSeqId));
        // Shifting once per request also fixes the order: lowest bit first, from 0x1 up to
        // 0x80000.
        bit <<= 1;
    }
    // Collecting the requests does not clear their bits; a bit stays pending until its item is
    // answered. Twenty items give the mask 0xFFFFF, which the public status call reports as well.
    EXPECT_EQ(Cfg_FindPeerDevNode("D1")->uiPendingMask, 0xFFFFFu);
    int32_t iStatus = 0;
    ASSERT_EQ(NQ_GetSyncCfgStatus("D1", &iStatus), 0);
    EXPECT_EQ(iStatus, 0xFFFFF);
}

TEST_F(CfgSyncTest, RecorderAndOldProtocolDevicesAskTheirOwnWay) {
    stru_CFG_PEERDEV_NODE *rec = Usable("Rec1");
    // With this device type a single request carries the whole mask, instead of one request for
    // each item.
    rec->struDevInfo.DevType = 4;
    rec->iSyncState = 1;
    Step();
    std::vector<SentReq> reqs = SendPending();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].text, Req331C(0x7fffffff, 0, reqs[0].uiSeqId));

    stru_CFG_PEERDEV_NODE *old = Cfg_FindAndCreatPeerDevNode("G", "Old1");
    Cfg_SetPeerDevCanUseStatus("Old1", "G", 1, 1, 1);
    Step();
    reqs = SendPending();
    // The recorder is still waiting for its answer and adds nothing here, so all ten requests
    // belong to Old1.
    ASSERT_EQ(reqs.size(), 10u);
    for (size_t i = 0; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].ucOld, 1);
        EXPECT_EQ(reqs[i].auiWords[0], 1u);
        // An old-protocol request is made of integer words, not JSON: the sequence number is in
        // word 1 and the item bit in word 2, so the fourth request (i = 3) asks for 0x8.
        EXPECT_EQ(reqs[i].auiWords[1], reqs[i].uiSeqId);
        EXPECT_EQ(reqs[i].auiWords[2], 1u << i);
        EXPECT_EQ(reqs[i].auiWords[3], 0u);
    }
    EXPECT_EQ(old->uiPendingMask, 0x3FFu);
}

TEST_F(CfgSyncTest, LowPowerDeviceSyncsDirectlyOnlyInProduction) {
    stru_CFG_PEERDEV_NODE *n = Usable("Low1", 1);
    n->iSyncState = 1;
    Step();
    // The device is low-power, the production flag is 0 and nobody is signed in, so neither path
    // is open. The state stays 1, which lets a later step start the sync.
    EXPECT_TRUE(SendPending().empty());
    EXPECT_EQ(n->iSyncState, 1);
    cfgtest::ProductFlag() = 1;
    Step();
    EXPECT_EQ(SendPending().size(), 20u);

    // Asked items go through the platform unless the device's slot carries messages.
    n->iDirectFlag = 0;
    // The mask is split into one request per set bit, so 0x3 gives two.
    ASSERT_EQ(Cfg_ReqPeerCfgItems("Low1", 0x3), 0);
    std::vector<SentReq> reqs = SendPending();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].ucClass, 0x37);
    // Unlike the direct 331C text, the body names the device, because the platform serves many of
    // them.
    EXPECT_EQ(reqs[0].text, R"({"METHOD":"3762","SEQID":")" + std::to_string(reqs[0].uiSeqId) +
                                R"(","BODY":{"DID":"Low1","ConfType":"1","Sign":"0"}})");
    n->iDirectFlag = 1;
    // Item 0x1 is still unanswered from the call before, yet asking again queues a new request,
    // now on the direct path.
    Cfg_ReqPeerCfgItems("Low1", 0x1);
    EXPECT_EQ(SendPending()[0].ucClass, 0x33);
    EXPECT_EQ(Cfg_ReqPeerCfgItems("nobody", 1), -1);
}

TEST_F(CfgSyncTest, ChangeAnswerQueuesTheChangedItemsAndTheSyncEndsWhenBothAreAnswered) {
    SignIn();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Low1");
    n->struDevInfo.AwakeAbility = 1;
    n->iSyncState = 1;
    Step();
    std::vector<std::string> sent = Sent("3772");
    ASSERT_EQ(sent.size(), 1u);
    // The request lists the items with the signs the store holds, from ConfType 1 up to 524288 (1
    // << 19), so that the answer can name just those that differ.
    EXPECT_NE(sent[0].find(R"("Items":[{"ConfType":"1","Sign":"0"},{"ConfType":"2","Sign":"0"},)"
                           R"({"ConfType":"4","Sign":"1"})"),
              std::string::npos)
        << sent[0];
    EXPECT_NE(sent[0].find(R"({"ConfType":"524288","Sign":"0"}]})"), std::string::npos);
    // ConfType in the answer is a mask: 6 is 0x2 | 0x4, so two items changed. The answer only
    // records this; the item requests are queued by the next step.
    Cfg_RecvCfgChangeItemRsp(SeqOf(sent[0]), Kesta_Json_Parse(R"({"CODE":"0","BODY":{"ConfType":"6"}})"));
    EXPECT_EQ(n->iChangeReqState, 2);
    Step();
    std::vector<SentReq> reqs = SendPending();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].uiConfType, 0x2u);
    EXPECT_EQ(reqs[1].uiConfType, 0x4u);
    EXPECT_EQ(reqs[0].ucClass, 0x37);
    int32_t iStatus = 0;
    NQ_GetSyncCfgStatus("Low1", &iStatus);
    EXPECT_EQ(iStatus, 0x6);
    // Drops earlier callbacks so that the list compared below starts with the first item answer.
    cfgtest::CfgChanges().clear();
    cfgtest::Answer(reqs[0].uiSeqId, R"({"Camera":{"Sign":"5","CamCnt":"1"}})");
    Step();
    // Item 0x4 is still pending, so the sync may not end yet.
    EXPECT_EQ(n->iSyncState, 2);
    // An answer without a body still clears its pending bit, which lets the sync finish.
    cfgtest::Answer(reqs[1].uiSeqId);
    Step();
    EXPECT_EQ(n->iSyncState, 3);
    NQ_GetSyncCfgStatus("Low1", &iStatus);
    EXPECT_EQ(iStatus, 0);
    // Each answered item is reported with its own bit, and a final 0 marks the end of the sync.
    std::vector<std::pair<std::string, int>> expected = {{"Low1", 2}, {"Low1", 4}, {"Low1", 0}};
    EXPECT_EQ(cfgtest::CfgChanges(), expected);
    EXPECT_EQ(n->auiSign[CFG_SIGN_CAMERA], 5u);
    EXPECT_TRUE(Quil_FileExists((DevDir("Low1") + "/camercfg.db").c_str())) << "the step saves what changed";
}

TEST_F(CfgSyncTest, ChangeRequestIsResentAfterSixSecondsAndAFailedOneWaitsForADirectSync) {
    SignIn();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Low1");
    n->struDevInfo.AwakeAbility = 1;
    n->iSyncState = 1;
    Step();
    // The limit is exclusive: at exactly 6 s the request still counts as waiting, and at 7 s it
    // has expired.
    Advance(6);
    Step();
    EXPECT_EQ(Sent("3772").size(), 1u) << "6 s are not more than 6 s";
    Advance(1);
    Step();  // back to 0 ...
    Step();  // ... and sent again
    ASSERT_EQ(Sent("3772").size(), 2u);
    // A non-zero CODE puts the request in state 3, the failed state.
    Cfg_RecvCfgChangeItemRsp(SeqOf(Sent("3772")[1]), Kesta_Json_Parse(R"({"CODE":"12"})"));
    EXPECT_EQ(n->iChangeReqState, 3);
    nqfake::LogCapture log;
    // Answers are matched by sequence number, so one that fits no waiting request must leave the
    // node as it was, even with a good CODE.
    Cfg_RecvCfgChangeItemRsp(12345, Kesta_Json_Parse(R"({"CODE":"0","BODY":{"ConfType":"1"}})"));
    EXPECT_EQ(n->iChangeReqState, 3) << "an answer of no request changes nothing";
    EXPECT_TRUE(log.Contains("matches no device"));
}

TEST_F(CfgSyncTest, ServiceItemsAreAskedAgainUntilAllArriveAndTimeOutAfterThirtySeconds) {
    SignIn();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    snprintf(n->struDevInfo.AppID, sizeof(n->struDevInfo.AppID), "APP");
    snprintf(n->struDevInfo.CompanyID, sizeof(n->struDevInfo.CompanyID), "CO");
    n->uiServiceMask = 0x30000;
    Step();
    std::vector<std::string> sent = Sent("3392");
    ASSERT_EQ(sent.size(), 1u);
    uint32_t seq = SeqOf(sent[0]);
    // The two mask bits 0x10000 and 0x20000 are written as ConfType 2 and 8: the service request
    // numbers its items differently from the store's mask.
    EXPECT_EQ(sent[0], R"({"METHOD":"3392","SEQID":")" + std::to_string(seq) +
                           R"(","BODY":{"CompanyID":"CO","APPID":"APP","DID":"D1","Language":"2",)"
                           R"("Items":[{"ConfType":"2","Sign":"0"},{"ConfType":"8","Sign":"0"}]}})");
    EXPECT_NE(Tras_FindRspCbNode(seq), nullptr);
    Advance(31);
    // This step only cleans up: it drops the registry entry and sets the state back to 0. The
    // resend takes another step.
    Step();
    EXPECT_EQ(Tras_FindRspCbNode(seq), nullptr) << "its registry entry is dropped";
    EXPECT_EQ(n->iServiceReqState, 0);
    Step();
    ASSERT_EQ(Sent("3392").size(), 2u);

    n->uiServiceMask = 0x38000;
    Cfg_RecvDevSrvItemsFromCloudRsp(SeqOf(Sent("3392")[1]),
                                    Kesta_Json_Parse(R"({"CODE":"0","BODY":{"AppSetting":{"Sign":"3"}}})"));
    // Only the item that arrived is cleared: 0x38000 without AppSetting's 0x20000 leaves 0x18000.
    // With bits left over, the state returns to 0 so that the rest is asked for again.
    EXPECT_EQ(n->uiServiceMask, 0x18000u);
    EXPECT_EQ(n->iServiceReqState, 0) << "the next step asks for Algorithm and ChargeList";
    // The callback carries the store's own bit, not the number used in the request.
    EXPECT_EQ(cfgtest::CfgChanges().back(), (std::pair<std::string, int>{"D1", 0x20000}));
}

TEST_F(CfgSyncTest, ModelsSettingMakesOrFreesFunctionsAndEndsTheirStatusRequests) {
    SignIn();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    snprintf(n->struDevInfo.AppID, sizeof(n->struDevInfo.AppID), "APP");
    // With no service items wanted, the request still goes out for the functions in its Modules
    // list.
    n->uiServiceMask = 0;
    Quil_MutexLock(n->hMutex);
    Cfg_FindOrCreatAIIoTNode(&n->struInIot, 1093, 0);
    Quil_MutexUnLock(n->hMutex);
    Step();
    std::vector<std::string> sent = Sent("3392");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("Modules":[{"AIIoTType":"1100","AIIoTID":"0","Sign":"0"},)"), std::string::npos);
    // SupportFlag 0 removes the existing 1093, while 1100 and 1098 are created. Prop and Buss
    // arrive as objects and are kept as JSON text.
    Cfg_RecvDevSrvItemsFromCloudRsp(SeqOf(sent[0]), Kesta_Json_Parse(R"({"CODE":"0","BODY":{"ModelsSetting":[
            {"AIIoTType":"1093","AIIoTID":"0","SupportFlag":"0"},
            {"AIIoTType":"1100","AIIoTID":"0","Sign":"4","Prop":{"a":"1"},"Buss":{"b":"2"}},
            {"AIIoTType":"1098","AIIoTID":"0","SupportFlag":"1"},
            {"AIIoTType":"0","AIIoTID":"0"}]}})"));
    EXPECT_EQ(Cfg_FindAIIoTNode(&n->struInIot, 1093, 0), nullptr);
    stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&n->struInIot, 1100, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Sign, 4u);
    EXPECT_STREQ(a->Prop, R"({"a":"1"})");
    EXPECT_STREQ(a->Buss, R"({"b":"2"})");
    EXPECT_NE(Cfg_FindAIIoTNode(&n->struInIot, 1098, 0), nullptr);
    EXPECT_EQ(n->struIotStatusList.uiCount, 0u);
    EXPECT_EQ(n->aucDirty[CFG_DIRTY_INAIIOT], 1);
    // Nothing is left to ask for, so the request rests in state 2 instead of going back to 0.
    EXPECT_EQ(n->iServiceReqState, 2);
    // A new pair re-arms the request.
    Cfg_AddGetIotStatusItem("D1", 1004, 0);
    EXPECT_EQ(n->iServiceReqState, 0);
}

TEST_F(CfgSyncTest, OneStepStartsAtMostFiveSyncs) {
    for (int i = 0; i < 8; ++i) Usable(("D" + std::to_string(i)).c_str());
    Step();
    // The limit counts devices, not requests: five devices with 20 items each go first, and the
    // other three follow in the next step.
    EXPECT_EQ(SendPending().size(), 5u * 20);
    Step();
    EXPECT_EQ(SendPending().size(), 3u * 20);
}

TEST_F(CfgSyncTest, PlatformFetchOfAReachableMainsDeviceIsRepeatedDirectly) {
    SignIn();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    n->iSyncState = 1;
    n->iSlotFlag = 1;
    cfgtest::Presence()["G/D1"] = 3;  // asleep: the platform path
    Step();
    ASSERT_EQ(Sent("3772").size(), 1u);
    Cfg_RecvCfgChangeItemRsp(SeqOf(Sent("3772")[0]), Kesta_Json_Parse(R"({"CODE":"0","BODY":{"ConfType":"1"}})"));
    Step();
    std::vector<SentReq> reqs = SendPending();
    ASSERT_EQ(reqs.size(), 1u);
    cfgtest::Answer(reqs[0].uiSeqId, R"({"Device":{"Sign":"9"}})");
    Step();
    // The platform's copy is not taken as final for this device: the state goes back to 1 instead
    // of on to 3.
    EXPECT_EQ(n->iSyncState, 1);
    // The signs are reset, including the 9 just applied, so the direct fetch does not treat any
    // item as already up to date.
    for (int i = 0; i < CFG_SIGN_COUNT; ++i) EXPECT_EQ(n->auiSign[i], 0u);
    cfgtest::Presence().clear();
    Step();
    EXPECT_EQ(SendPending().size(), 20u) << "the next step fetches directly";
}

// A request the sender gives up on must not leave the node fetching for ever.
TEST_F(CfgSyncTest, DroppedRequestRestartsTheSyncAfterABackOff) {
    stru_CFG_PEERDEV_NODE *n = Usable("D1");
    Step();
    std::vector<SentReq> reqs = SendPending();
    // Answers all but the first request, leaving only bit 0x1 pending for the drop.
    for (size_t i = 1; i < reqs.size(); ++i) cfgtest::Answer(reqs[i].uiSeqId);
    nqfake::LogCapture log;
    ASSERT_EQ(Cfg_DropPeerCfgReq("D1", reqs[0].uiConfType), 0);
    int32_t iStatus = 0;
    Step();
    NQ_GetSyncCfgStatus("D1", &iStatus);
    EXPECT_EQ(iStatus, 0x1) << "the mask shows until the back-off";
    Advance(10);
    Step();
    EXPECT_TRUE(log.Contains("peer D1 sync of items 1 restarts"));
    EXPECT_EQ(SendPending().size(), 20u) << "the same step starts the sync again";
    EXPECT_EQ(n->iSyncState, 2);
    // Without the sender's word the periodic step still gives up after its time-out.
    Advance(CFG_FETCH_TIMEOUT_S + 1);
    // This time no request is reported as dropped, so the restart comes from the fetch time-out
    // alone.
    Step();
    EXPECT_EQ(SendPending().size(), 20u);
}

// ---- corrections after a sync ----

class CfgFixTest : public CfgSyncTest {
protected:
    stru_CFG_PEERDEV_NODE *m_n = nullptr;
    void SetUp() override {
        CfgSyncTest::SetUp();
        m_n = Cfg_FindAndCreatPeerDevNode("G", "D1");
        // New enough for the event schedule fix; that test lowers it later to show the version
        // check.
        m_n->struDevInfo.SdkVersion = 0x3060000;
    }
    // Calls the correction directly, without a sync, and returns only the commands this one run
    // issued.
    std::vector<std::string> Fix() {
        nqfake::Calls().Clear();
        Cfg_FixPeerDeviceCfg(m_n);
        return nqfake::Calls().Take();
    }
    // Finds or creates the function, so a second call for the same type replaces the property
    // text.
    void Prop(uint32_t type, const char *prop) {
        Quil_MutexLock(m_n->hMutex);
        Cfg_FindOrCreatAIIoTNode(&m_n->struInIot, type, 0);
        Cfg_SetAIIoTNodeProp(&m_n->struInIot, type, 0, prop);
        Quil_MutexUnLock(m_n->hMutex);
    }
};

TEST_F(CfgFixTest, EventScheduleGetsItsEndAndWeekdays) {
    nqfake::LogCapture log;
    Prop(1013, R"({"StartTime":"0"})");
    std::vector<std::string> calls = Fix();
    ASSERT_EQ(calls.size(), 1u);
    // The whole property is sent with the gaps filled: 86400 is the number of seconds in a day,
    // and 127 has seven bits set, one for each weekday.
    EXPECT_EQ(calls[0], R"(Cmd_SetPeerInIotProp(D1,1013,0,-1,{"StartTime":"0","EndTime":"86400","Week":"127"}))");
    EXPECT_TRUE(log.Contains("peer D1 event prop EndTime 86400 Week 127"));
    // Week is missing here too, but that alone does not trigger the fix.
    Prop(1013, R"({"EndTime":"3600"})");
    EXPECT_TRUE(Fix().empty()) << "only a missing EndTime is sent";
    m_n->struDevInfo.SdkVersion = 0x302FFFF;
    Prop(1013, R"({"StartTime":"1"})");
    EXPECT_TRUE(Fix().empty());
}

TEST_F(CfgFixTest, ZoneIsSentTwiceOnlyWhenAllFourConditionsHold) {
    stru_NQ_DEVICE_INFO *d = &m_n->struDevInfo;
    // Hands dir back so that one assignment in the loop sets all four inputs of a case.
    auto set = [d](int dir, uint32_t use, const char *dst, const char *area) {
        snprintf(d->Dst, sizeof(d->Dst), "%s", dst);
        snprintf(d->DstArea, sizeof(d->DstArea), "%s", area);
        d->DstUseFlag = use;
        return dir;
    };
    struct Case {
        int iDirect;
        uint32_t uiUse;
        const char *pcDst;
        const char *pcArea;
        // Only the first row meets every condition, and each other row breaks exactly one. The
        // area condition takes two rows, as both Asia/Macau and Asia/Taipei are left alone.
        size_t uiCalls;
    } cases[] = {{0, 1, "CST-8", "Europe/Berlin", 2}, {1, 1, "CST-8", "Europe/Berlin", 0},
                 {0, 0, "CST-8", "Europe/Berlin", 0}, {0, 1, "CET-1", "Europe/Berlin", 0},
                 {0, 1, "CST-8", "Asia/Macau", 0},    {0, 1, "CST-8", "Asia/Taipei", 0}};
    nqfake::LogCapture log;
    for (const Case &c : cases) {
        m_n->iDirectFlag = set(c.iDirect, c.uiUse, c.pcDst, c.pcArea);
        d->AutoSync = 1;
        d->TimeMode = 24;
        std::vector<std::string> calls = Fix();
        ASSERT_EQ(calls.size(), c.uiCalls) << c.pcDst << " " << c.pcArea << " " << c.iDirect;
        if (c.uiCalls == 2) {
            // Order matters: the first command sets Asia/Shanghai with the flag at 0, and the
            // second puts the device's own area back with the flag at 1.
            EXPECT_NE(calls[0].find(",86400,1,0,Asia/Shanghai,24)"), std::string::npos) << calls[0];
            EXPECT_NE(calls[1].find(",86400,1,1,Europe/Berlin,24)"), std::string::npos) << calls[1];
            EXPECT_TRUE(log.Contains("peer D1 zone and time"));
        }
    }
}

TEST_F(CfgFixTest, RecordDurationsFollowTheCloudRecordDuration) {
    struct Case {
        int iDuration;
        uint32_t uiAwake;
        // Durations of 0 and 61 are replaced by 30, and 45 is kept. A 30 becomes 15 when the
        // device is low-power.
        int iExpected;
    } cases[] = {{0, 0, 30}, {61, 0, 30}, {30, 0, 30}, {30, 1, 15}, {45, 0, 45}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iDuration);
        m_n->struDevInfo.AwakeAbility = c.uiAwake;
        Prop(1010, ("{\"Duration\":\"" + std::to_string(c.iDuration) + "\"}").c_str());
        Quil_MutexLock(m_n->hMutex);
        stru_NQ_AlarmPolicy_Node *p = Cfg_FindOrCreatAlarmPolicyNode(&m_n->struAlarmPolicyList, 1000, 0, 100);
        p->OpenFlag = 1;
        stru_CFG_POLICY_EVENT_NODE *e = Cfg_FindOrCreatPolicyEventNode(p, 100000);
        // The nodes survive from one case to the next, so the output is set back to 99 each time;
        // otherwise a case could find nothing to correct.
        Cfg_SetActionOutput(&e->struActionList, 1002, 0, R"({"Duration":"99","StreamID":"1","LoopDays":"3"})");
        Quil_MutexUnLock(m_n->hMutex);
        std::vector<std::string> calls = Fix();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0], "setIPCAlarmPolicy(D1,1000,0,100)");
        auto *a = static_cast<stru_CFG_ACTION_NODE *>(e->struActionList.pstruHead->pvOwner);
        // The output is rebuilt, not patched: Duration is replaced, CtrlType is added, StreamID
        // becomes 0 and LoopDays disappears.
        EXPECT_EQ(std::string(a->OutPut),
                  R"({"Duration":")" + std::to_string(c.iExpected) + R"(","CtrlType":"1","StreamID":"0"})");
        // A second run finds the output already right and sends nothing, so repeated syncs do not
        // keep sending the policy.
        EXPECT_TRUE(Fix().empty()) << "nothing changed the second time";
    }
}

}  // namespace
