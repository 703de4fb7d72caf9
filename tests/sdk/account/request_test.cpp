// The account request framework: the pool, the envelope, the send paths, cancellation and the shared code answer.
#include <cstring>
#include <vector>

#include "account_fixture.h"

namespace {

using acctest::AccountTest;
using acctest::Answer;

// Pairs of request id and code, in the order the callback received them.
std::vector<std::pair<uint32_t, int>> g_commonCalls;
void CommonCb(uint32_t uiReqId, int iCode) { g_commonCalls.emplace_back(uiReqId, iCode); }


// Sends one small request the way the account calls do. The node is allocated first, because
// Acc_ReqSend is handed the node found under the same id. The bytes 0x41 and 0x20 become METHOD
// "4120". Returns 0 when sent and -1 when the send fails.
int SendCommon(uint32_t uiId) {
    NQ_AllocUsrReqNode(uiId);
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(0x41, 0x20, uiId);
    Acc_JsonAddText(Acc_ReqBody(pstruMsg), "Account", "a@b.c");
    return Acc_ReqSend(uiId, pstruMsg, 0x41, 0x20, 1, NQ_UserProcCommonRsp, NQ_FindUsrReqNode(uiId));
}

class RequestTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        g_commonCalls.clear();
        NQ_SetDeviceCommonRspFun(CommonCb);
    }
    void TearDown() override {
        NQ_SetDeviceCommonRspFun(nullptr);
        AccountTest::TearDown();
    }
};

TEST_F(RequestTest, PendingRequestsGetDistinctNodesAndTheNextReusesTheFirstFreeOneCleared) {
    stru_NQ_USR_REQ_NODE *a = NQ_AllocUsrReqNode(11);
    stru_NQ_USR_REQ_NODE *b = NQ_AllocUsrReqNode(12);
    ASSERT_NE(a, b);
    // These fields are filled so that the reused node can be shown to come back cleared.
    snprintf(a->acMobile, sizeof(a->acMobile), "13800000000");
    snprintf(b->acEmail, sizeof(b->acEmail), "x@y.z");
    a->pcReqText = strdup("role rights");
    // With b released first, a pool that handed out the node free for longest would return b
    // below, not a.
    NQ_ReleaseUsrReqNode(b);
    NQ_ReleaseUsrReqNode(a);
    stru_NQ_USR_REQ_NODE *c = NQ_AllocUsrReqNode(13);
    EXPECT_EQ(a, c) << "the first free node in list order is taken";
    EXPECT_EQ(13u, c->uiReqId);
    EXPECT_STREQ("", c->acMobile);
    EXPECT_EQ(nullptr, c->pcReqText);
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(12)) << "a released node is not found";
    // Two requests were pending at the peak, and the third allocation took a freed node.
    EXPECT_EQ(2u, NQ_ReqPoolSize()) << "the pool never grows beyond the peak of pending requests";
}

TEST_F(RequestTest, AnswerCodeReadsNumbersAndDecimalTextsAndDefaultsToZero) {
    const struct {
        const char *json;
        // Covers a decimal text, a lower-case key with a number, a missing code and a code of the
        // wrong type; the last two read as 0.
        int code;
    } cases[] = {{R"({"CODE":"4409"})", 4409}, {R"({"code":12})", 12}, {R"({"BODY":{}})", 0}, {R"({"CODE":[1]})", 0}};
    for (const auto &c : cases) {
        ST_KESTA_JSON *p = Kesta_Json_Parse(c.json);
        EXPECT_EQ(c.code, Acc_RspCode(p)) << c.json;
        Kesta_Json_Delete(p);
    }
}

// 0x80000005 is 2147483648 + 5; printed as a signed number it would become -2147483643.
TEST_F(RequestTest, EnvelopeCarriesMethodAndUnsignedSeqIdAboveTwoToThe31) {
    ASSERT_EQ(0, SendCommon(0x80000005u));
    auto bodies = nqfake::GetState().linkBodies;
    ASSERT_EQ(1u, bodies.size());
    EXPECT_EQ(R"({"METHOD":"4120","SEQID":"2147483653","BODY":{"Account":"a@b.c"}})", bodies[0]);
}

TEST_F(RequestTest, AnsweredRequestReachesTheCommonCallbackOnceAndFreesItsNode) {
    ASSERT_EQ(0, SendCommon(21));
    ASSERT_TRUE(Answer(21, R"({"METHOD":"4121","SEQID":21,"CODE":"4409"})"));
    ASSERT_EQ(1u, g_commonCalls.size());
    EXPECT_EQ(21u, g_commonCalls[0].first);
    EXPECT_EQ(4409, g_commonCalls[0].second);
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(21));
    // The first answer used up the handler, so a repeated one is turned away and cannot call back
    // twice.
    EXPECT_FALSE(Answer(21, R"({"CODE":0})")) << "a second answer finds no receiver";
}

TEST_F(RequestTest, CancelledRequestGetsNoCallbackAndCancelOfAnUnknownIdChangesNothing) {
    ASSERT_EQ(0, SendCommon(31));
    ASSERT_EQ(0, SendCommon(32));
    // Cancelling an unknown id also returns 0, so the result does not tell whether anything was
    // cancelled.
    EXPECT_EQ(0, NQ_CancelReq(999));
    EXPECT_NE(nullptr, NQ_FindUsrReqNode(31));
    EXPECT_NE(nullptr, Tras_FindRspCbNode(32));
    EXPECT_EQ(0, NQ_CancelReq(31));
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(31));
    EXPECT_FALSE(Answer(31, R"({"CODE":0})"));
    // The neighbour's answer still arrives, which shows that the cancel removed one request only.
    EXPECT_TRUE(Answer(32, R"({"CODE":0})"));
    ASSERT_EQ(1u, g_commonCalls.size());
    EXPECT_EQ(32u, g_commonCalls[0].first);
}

TEST_F(RequestTest, FailedSendReturnsMinusOneAndLeavesNothingPending) {
    // The second round reuses id 41, which relies on the first having left nothing behind.
    for (int iResult : {0, -1}) {
        nqfake::GetState().iLinkSendResult = iResult;
        EXPECT_EQ(-1, SendCommon(41));
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(41));
        EXPECT_EQ(nullptr, Tras_FindRspCbNode(41));
    }
}

TEST_F(RequestTest, RequestIdsAreNeverZeroAndDiffer) {
    uint32_t a = NQ_GetOneReqId();
    uint32_t b = NQ_GetOneReqId();
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);
}

}  // namespace
