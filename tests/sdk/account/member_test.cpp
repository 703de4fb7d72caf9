// Member cards, paid orders and the behaviour flag with their files.
#include <cstring>
#include <string>

#include "account/bhavr_queue.h"
#include "account_fixture.h"

namespace {

using acctest::AccountTest;

// Checks member cards, paid orders and the behaviour flag against their files. The fixture signs
// in U9 and loads the groups, orders and flag for that user. Cards live in the core folder under
// the hashed member id and have their own save call, while orders and the flag sit in the user's
// folder and are written by Cfg_SaveUserCfg.
class MemberTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        Cfg_SetOwnerTokenInf("U9", "T9");
        Cfg_LoadUserGroupCfg("U9");
        Cfg_LoadPaidOrderCfg("U9");
        Cfg_LoadBevariorCfg("U9");
    }
};

TEST_F(MemberTest, CardFileRoundTripsAndAFetchUnderWayLoadsAsNotSynced) {
    ASSERT_EQ(0, Cfg_FindOrCreatPeerUsrInfNode("M1"));
    stru_CFG_PEERUSR_NODE *p = Cfg_FindPeerUsrInfNode("M1");
    ASSERT_NE(nullptr, p);
    snprintf(p->struVCard.acEmail, sizeof(p->struVCard.acEmail), "m@x.y");
    snprintf(p->struVCard.acNickName, sizeof(p->struVCard.acNickName), "Mia");
    snprintf(p->struVCard.acPhotoProfile, sizeof(p->struVCard.acPhotoProfile), "pic/1");
    p->struVCard.uiSex = 2;
    p->uiSyncFlag = 1;
    ASSERT_EQ(0, Cfg_SavePeerUsrCfg());
    std::string path = CoreFile(acctest::Md5Name("M1"));
    EXPECT_EQ(R"(["syncflag","usrid","sex","email","nickname","photoprofile"])", Jq("keys_unsorted", path));
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));

    // Frees the nodes so that the next lookup has to read the card file. The old pointer dangles
    // from here on, which is why p is fetched again.
    Cfg_FreeMemberNodes();
    ASSERT_EQ(0, Cfg_FindOrCreatPeerUsrInfNode("M1"));
    p = Cfg_FindPeerUsrInfNode("M1");
    EXPECT_STREQ("m@x.y", p->struVCard.acEmail);
    EXPECT_STREQ("Mia", p->struVCard.acNickName);
    EXPECT_STREQ("pic/1", p->struVCard.acPhotoProfile);
    EXPECT_EQ(1u, p->uiSyncFlag);

    // Sync flag 3 stands for a fetch that was still running. It cannot have survived the restart,
    // so it loads as 0 and the card can be asked for again, while its other fields are kept.
    acctest::WriteFile(CoreFile(acctest::Md5Name("M2")), R"({"syncflag":"3","nickname":"Bo"})");
    ASSERT_EQ(0, Cfg_FindOrCreatPeerUsrInfNode("M2"));
    EXPECT_EQ(0u, Cfg_FindPeerUsrInfNode("M2")->uiSyncFlag);
    EXPECT_STREQ("Bo", Cfg_FindPeerUsrInfNode("M2")->struVCard.acNickName);
}

TEST_F(MemberTest, SameOrderTwiceIsOneNodeAndALongExternalNumberIsKeptWhole) {
    // Clears what the setup may have marked, so that the marks below come from the orders alone.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    ASSERT_EQ(0, NQ_PaidNewOrder(5, "pay", "O1", "X1"));
    EXPECT_EQ(1u, Cfg_PaidOrderChangedMark());
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    ASSERT_EQ(0, NQ_PaidNewOrder(6, "pay", "O1", "X1"));
    EXPECT_EQ(0u, Cfg_PaidOrderChangedMark()) << "a known order sets no mark";
    const std::string longNo(600, '7');
    ASSERT_EQ(0, NQ_PaidNewOrder(7, "pay", "O2", longNo.c_str()));
    stru_CFG_PAIDORDER_NODE *p = Cfg_FindPaidOrder("O2");
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(longNo, p->pcThirdOrderId);
    // The capacity lies above the 601 bytes that 600 digits and the terminator need.
    EXPECT_EQ(1112u, p->uiThirdCap);
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    // Order O1 is compared in full and O2 by length, so the file is shown to hold all 600 digits.
    EXPECT_EQ(R"([["O1","X1","pay"],["O2",600]])",
              Jq("[.OrderList[0]|[.RvOrderId,.ThirdOrderId,.PlatForm]] + [.OrderList[1]|[.RvOrderId,(.ThirdOrderId|length)]]",
                 UserFile("U9", "paidordercfg.db")));
}

TEST_F(MemberTest, CleaningTheOrdersReleasesAPendingReportSoItsLateAnswerFindsNoReceiver) {
    ASSERT_EQ(0, NQ_PaidNewOrder(5, "pay", "O1", "X1"));
    stru_CFG_PAIDORDER_NODE *p = Cfg_FindPaidOrder("O1");
    // Sets up a report in flight by hand: the state and the request id on the node must match the
    // callback registered next, because cleaning finds the callback through that id.
    p->uiReportState = 1;
    p->uiReqId = 4242;
    ASSERT_NE(nullptr, Tras_AddRspCbNode(4242, [](uint32_t, ST_KESTA_JSON *m) {
                  // The handler owns the message it is given, so it frees it even on the path that
                  // fails the test.
                  Kesta_Json_Delete(m);
                  ADD_FAILURE() << "late answer reached its handler";
                  return 0;
              }));
    Cfg_CleanPaidOrderList();
    EXPECT_EQ(nullptr, Tras_FindRspCbNode(4242));
    EXPECT_EQ(nullptr, Cfg_FindPaidOrder("O1"));
}

TEST_F(MemberTest, BehaviourFileWithoutTheFlagTurnsUploadsOff) {
    // With no file at all uploads are on; a file that exists but lacks the flag turns them off, as
    // the steps below show.
    EXPECT_EQ(1u, Cfg_GetBehaviourFlag());
    std::string folder = Config() + "/" + acctest::Md5Name("U9");
    acctest::Shell("mkdir -p '" + folder + "'");
    acctest::WriteFile(folder + "/beveriorcfg.db", "{}");
    Cfg_LoadBevariorCfg("U9");
    EXPECT_EQ(0u, Cfg_GetBehaviourFlag());
    Cfg_SetBehaviourFlag(1, 1);
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(R"({"OptionUpFlag":"1"})", Jq(".", folder + "/beveriorcfg.db"));
}

}  // namespace

namespace {

TEST_F(MemberTest, BehaviourOptionsGoToTheQueueOnlyWhileUploadsAreOn) {
    const std::string longInf(700, 'i');
    ASSERT_EQ(0, NQ_SetUsrBhavrOption(9, longInf.c_str()));
    auto *p = static_cast<stru_BHAVR_QUEUE_MSG *>(Quil_MsgQueuePop(BHavr_GetQueue()));
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(BHAVR_MSG_ADD_OPTION, p->usType);
    EXPECT_EQ(9u, p->uiBussId);
    // The 700 characters are cut to 511 to fit the message instead of being refused.
    EXPECT_EQ(511u, strlen(p->acBussInf));
    // A popped message belongs to the caller, who has to free it.
    free(p);
    Cfg_SetBehaviourFlag(0, 0);
    // With uploads off the call still reports success, so the empty queue is what shows that the
    // option was dropped.
    EXPECT_EQ(0, NQ_SetUsrBhavrOption(9, "{}"));
    EXPECT_EQ(0u, Quil_MsgQueueGetCount(BHavr_GetQueue()));
}

}  // namespace
