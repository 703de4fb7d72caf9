// Answers with members of the wrong type, texts longer than their fields, arrays of non-objects and very long
// arrays: nothing breaks (run under ASan and UBSan too) and the store or records are as the rules say.
#include <cstring>
#include <string>

#include "accsvc_fixture.h"

namespace {

using svctest::Answer;
using svctest::SvcTest;

// Filled by the callbacks and read by the tests straight after Answer, so the tests rely on the
// callback having run by the time Answer returns.
size_t g_uiCount;
size_t g_uiNameLen;
void Charge(uint32_t, int, int, int, stru_QUIL_LIST *l, int) {
    g_uiCount = l->uiCount;
    g_uiNameLen = 0;
    // An empty list has no head; the name length then stays at the 0 set above.
    if (l->pstruHead != nullptr) {
        // pvOwner is untyped, so this cast has to match the record type that the charge list
        // carries.
        auto *p = static_cast<stru_NQ_PACKAGE_NODE *>(l->pstruHead->pvOwner);
        g_uiNameLen = strlen(p->acPackageName);
    }
}
void Labels(uint32_t, stru_QUIL_LIST *l, int) { g_uiCount = l->uiCount; }

class BadInput : public SvcTest {
protected:
    void SetUp() override {
        SvcTest::SetUp();
        NQ_SetUsrChargelistCbFunc(Charge);
        NQ_AI_SetGetFaceLabelRspCBFun(Labels);
    }
    void TearDown() override {
        NQ_SetUsrChargelistCbFunc(nullptr);
        NQ_AI_SetGetFaceLabelRspCBFun(nullptr);
        SvcTest::TearDown();
    }
};

TEST_F(BadInput, WrongTypesAndLongTextsInRecords) {
    const std::string longName(300, 'n');
    std::string many = R"({"CODE":0,"BODY":{"Packages":[)";
    for (int i = 0; i < 10000; ++i) {
        // The comma goes before each record but the first. Devices is an object, Status an array
        // and the name 300 characters long; the record still has to count.
        many += std::string(i == 0 ? "" : ",") + R"({"PackageName":")" + longName + R"(","Devices":{"a":1},"Status":[]})";
    }
    // Three entries that are no objects close the array: of 10003 entries only the 10000 records
    // may be counted.
    many += R"(,1,"x",null]}})";
    ASSERT_EQ(0, NQ_GetOwnerChargePackages(1));
    ASSERT_TRUE(Answer(1, many));
    EXPECT_EQ(10000u, g_uiCount);
    // The 300 characters are cut to 63, followed by the terminator.
    EXPECT_EQ(63u, g_uiNameLen);
    const char *odd[] = {R"({"CODE":0,"BODY":[]})", R"({"CODE":"zero","BODY":{"Packages":{}}})",
                         R"({"CODE":0,"BODY":{"Packages":"x"}})", R"({"CODE":[],"BODY":7})"};
    uint32_t id = 2;
    for (const char *a : odd) {
        SCOPED_TRACE(a);
        // 99 is a value none of these answers leads to, so a callback that did not run cannot pass
        // on the 0 left by the round before.
        g_uiCount = 99;
        ASSERT_EQ(0, NQ_GetOwnerChargePackages(id));
        ASSERT_TRUE(Answer(id, a));
        EXPECT_EQ(0u, g_uiCount);
        ++id;
    }
    std::string labels = R"({"CODE":0,"BODY":{"AILabels":[)";
    for (int i = 0; i < 10000; ++i) {
        labels += std::string(i == 0 ? "" : ",") + R"({"AILabelID":")" + longName + R"(","ChildLabels":[1,{},")" +
                  longName + R"("],"Desc":5})";
    }
    labels += "]}}";
    ASSERT_EQ(0, NQ_AI_GetFaceLabelList(50, "D1", 0, 10, "AG"));
    ASSERT_TRUE(Answer(50, labels));
    EXPECT_EQ(10000u, g_uiCount);
}

TEST_F(BadInput, SyncAnswerWithOddMembersAppliesWhatIsUsable) {
    std::string devs;
    for (int i = 0; i < 10000; ++i) {
        devs += std::string(i == 0 ? "" : ",") + R"({"DID":"D)" + std::to_string(i) + R"(","CTEI":")" +
                std::string(200, 'c') + R"(","Presence":"x"})";
    }
    // G1 holds 10000 usable devices followed by "y" and [], so its count must be 10000. G2 has an
    // object where the device array belongs, so the group is kept with 0 devices.
    std::string answer = R"({"CODE":0,"BODY":{"DToken":7,"Groups":[5,"x",{"GID":[]},{"GID":"G1","Info":"no",)"
                         R"("Devices":[)" + devs + R"(,"y",[]]},{"GID":"G2","Devices":{"DID":"D1"}}]}})";
    stru_QUIL_LIST list = {};
    stru_NQ_THIRD_DEVICE_NODE e = {};
    // A code goes into the sync request only when uiUsed is non-zero.
    e.uiUsed = 1;
    snprintf(e.acCTEI, sizeof(e.acCTEI), "NEW");
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode), &e);
    Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode));
    ASSERT_EQ(0, NQ_SyncThirdDeviceList(1, &list));
    ASSERT_TRUE(Answer(1, answer));
    stru_NQ_GROUP_NODE *g1 = Cfg_FindGroupNode("G1");
    ASSERT_NE(nullptr, g1);
    EXPECT_EQ(10000u, g1->uiDevCount);
    // The head is checked for all the devices: its 200 characters of CTEI must end up as 63.
    auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(g1->struDevList.pstruHead->pvOwner);
    EXPECT_EQ(63u, strlen(d->acCTEI));
    EXPECT_STREQ("G1", d->acDevSecret) << "a token that is no text: the group id";
    ASSERT_NE(nullptr, Cfg_FindGroupNode("G2"));
    EXPECT_EQ(0u, Cfg_FindGroupNode("G2")->uiDevCount);
    // Saved first, because jq counts the devices in the written file and not those in memory.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ("10000", Jq("[.grplist[]|select(.grpid==\"G1\")|.devlist[]]|length", GroupFile()));
}

}  // namespace
