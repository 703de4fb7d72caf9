// The AI face service (paged picture lists, list answers, answers without a node, the pool) and the production
// line's answers.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "accsvc_fixture.h"

namespace {

using svctest::Answer;
using svctest::Seen;
using svctest::SvcTest;
using svctest::Txt;

using svctest::Entries;
using svctest::N;

// Shared by the three callbacks that deliver an id, a text and a code. Txt puts quotes around a
// real text and writes a bare null for a null pointer, so the expected lines can tell the two
// apart.
void Text(const char *what, uint32_t id, const char *t, int code) {
    Seen().push_back(std::string(what) + " " + N(id) + " " + Txt(t) + " " + N(code));
}
// The next three callbacks have the same signature, so the leading word is what reveals an answer
// delivered to the wrong one.
void LabelCreated(uint32_t id, const char *t, int c) { Text("label", id, t, c); }
void GroupCreated(uint32_t id, const char *t, int c) { Text("group", id, t, c); }
void PicAdded(uint32_t id, const char *t, int c) { Text("pic", id, t, c); }
// Sums up a paged answer by its count and its first and last record, which is enough to show that
// the pages were joined in order. The count is read straight from the list, so the list must not
// be null even when the code is an error; an empty one prints n=0 and no ends.
void Faces(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = "faces " + N(id) + " " + N(code) + " n=" + N(l->uiCount);
    auto v = Entries<stru_NQ_AiFaceInfo_Node>(l);
    if (!v.empty()) {
        s += std::string(" first=") + v.front()->acDispositionID + "/" + v.front()->acAILabelID;
        s += std::string(" last=") + v.back()->acDispositionID + "/" + v.back()->acAILabelID;
    }
    Seen().push_back(s);
}
// Writes each picture as disposition id and label id; an empty list leaves just the id and the
// code.
void Deploy(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = "deploy " + N(id) + " " + N(code);
    for (auto *f : Entries<stru_NQ_AiFaceInfo_Node>(l)) {
        s += std::string(" ") + f->acDispositionID + "/" + f->acAILabelID;
    }
    Seen().push_back(s);
}
// Writes each label in brackets with its children inside. The description goes through Txt because
// it is a pointer that can be null, while an absent name simply prints as nothing.
void Labels(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = "labels " + N(id) + " " + N(code);
    for (auto *lb : Entries<stru_NQ_AiFaceLabel_Node>(l)) {
        s += std::string(" [") + lb->acAILabelID + " " + lb->acAIGroupID + " cap" + N(lb->iCapacity) + " desc=" +
             Txt(lb->pcDesc) + " name=" + lb->acAILabelName;
        // The child list is embedded in the label record, so its address is passed.
        for (auto *c : Entries<stru_NQ_AiChildLabel_Node>(&lb->struChildLabels)) {
            s += std::string(" child:") + c->acAILabelID;
        }
        s += "]";
    }
    Seen().push_back(s);
}
void Groups(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = "groups " + N(id) + " " + N(code);
    for (auto *g : Entries<stru_NQ_AiGroup_Node>(l)) {
        s += std::string(" ") + g->acAIGroupID + ":" + g->acAIGroupName;
    }
    Seen().push_back(s);
}
// The label is null when the answer carries an error code, so it is checked before its id is read.
void LabelInf(uint32_t id, const stru_NQ_AiFaceLabel_Node *l, int code) {
    Seen().push_back("inf " + N(id) + " " + (l == nullptr ? std::string("null") : std::string(l->acAILabelID)) + " " +
                     N(code));
}
void Common(uint32_t id, int code) { Seen().push_back("common " + N(id) + " " + N(code)); }

// Builds a successful answer with iCount pictures numbered from iFirst: FacePage(20, 20) holds P20
// to P39. The entries carry no AILabelID, so a label id seen in the callback must come from the
// request.
std::string FacePage(int iFirst, int iCount) {
    std::string s = R"({"CODE":0,"BODY":{"FaceInfos":[)";
    for (int i = 0; i < iCount; ++i) {
        s += std::string(i == 0 ? "" : ",") + R"({"DispositionID":"P)" + N(iFirst + i) + R"(","AIFileID":"F"})";
    }
    return s + "]}}";
}

class AiTest : public SvcTest {
protected:
    // Seen() is a static shared by the tests and has to be emptied here. The first setter takes
    // four callbacks at once, in the order label created, faces, groups, group created; Groups and
    // GroupCreated differ in type, so swapping those two would not compile.
    void SetUp() override {
        SvcTest::SetUp();
        Seen().clear();
        NQ_AI_SetFaceLabelCreateRspCBFun(LabelCreated, Faces, Groups, GroupCreated);
        NQ_AI_SetGetFaceLabelRspCBFun(Labels);
        NQ_AI_SetGetLableInfRspCBFun(LabelInf);
        NQ_AI_SetStartDeployRspCBFun(Deploy);
        NQ_AI_SetAddPicToLableRspCBFun(PicAdded);
        NQ_SetDeviceCommonRspFun(Common);
    }
    // Clears the callbacks while the SDK state is still up, then lets the base class destroy the
    // AI request pool.
    void TearDown() override {
        NQ_AI_SetFaceLabelCreateRspCBFun(nullptr, nullptr, nullptr, nullptr);
        NQ_AI_SetGetFaceLabelRspCBFun(nullptr);
        NQ_AI_SetGetLableInfRspCBFun(nullptr);
        NQ_AI_SetStartDeployRspCBFun(nullptr);
        NQ_AI_SetAddPicToLableRspCBFun(nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        SvcTest::TearDown();
    }
};

TEST_F(AiTest, FortyPicturesComeInThreePagesUnderOneIdAndOneCallback) {
    ASSERT_EQ(0, NQ_GetPicListByLabelId(7, "D1", "AG1", "L1"));
    // Pages count from 0 and hold 20 pictures; both numbers travel as text.
    EXPECT_EQ(R"(["432C","7","0","20"])", JqLast("[.METHOD,.SEQID,.BODY.PageNo,.BODY.PageSize]"));
    ASSERT_TRUE(Answer(7, FacePage(0, 20)));
    // A full page makes the handler ask for the next one by itself, under the same id, before
    // Answer returns.
    EXPECT_EQ(R"(["7","1"])", JqLast("[.SEQID,.BODY.PageNo]"));
    ASSERT_TRUE(Answer(7, FacePage(20, 20)));
    EXPECT_EQ(R"(["7","2"])", JqLast("[.SEQID,.BODY.PageNo]"));
    EXPECT_TRUE(Seen().empty());
    // Forty is an exact multiple of 20, so the second page is full as well and only the empty
    // third one shows that the list has ended. Until then no callback may have run.
    ASSERT_TRUE(Answer(7, R"({"CODE":0,"BODY":{"FaceInfos":[]}})"));
    EXPECT_EQ(std::vector<std::string>{"faces 7 0 n=40 first=P0/L1 last=P39/L1"}, Seen());
    // The request node and the handler live across the pages and must both be gone after the last
    // one.
    EXPECT_EQ(0u, NQ_AIReqPoolUsed());
    EXPECT_EQ(nullptr, Tras_FindRspCbNode(7));
}

TEST_F(AiTest, APageThatCannotBeAskedForEndsWithWhatWasGathered) {
    ASSERT_EQ(0, NQ_GetPicListByLabelId(8, "", "AG1", "L1"));
    // Signing the link out after the first request makes the follow-up page fail inside the
    // handler. The callback then gets -1 together with the 20 pictures already gathered, and
    // nothing stays pending.
    nqfake::GetState().bLinkAuthorised = false;
    ASSERT_TRUE(Answer(8, FacePage(0, 20)));
    EXPECT_EQ(std::vector<std::string>{"faces 8 -1 n=20 first=P0/L1 last=P19/L1"}, Seen());
    EXPECT_EQ(0u, NQ_AIReqPoolUsed());
    EXPECT_EQ(nullptr, Tras_FindRspCbNode(8));
}

TEST_F(AiTest, ListAndTextAnswers) {
    struct Case {
        std::function<int(uint32_t)> request;
        const char *answer;
        const char *want;
    };
    // The # in each expected line stands for the request id. The label rows show that the group id
    // comes from the request (AG5) and not from the answer, that the number 5 among the child
    // labels is skipped, and that a missing capacity reads as 0. With an error code, group and
    // picture answers pass a null text, while the label-created answer still passes L7.
    const std::vector<Case> cases = {
        {[](uint32_t i) { return NQ_AI_GetFaceLabelList(i, "D1", 0, 10, "AG5"); },
         R"({"CODE":0,"BODY":{"AILabels":[{"AILabelID":"L1","Capacity":"3","Desc":"tall","AILabelName":"Bob",)"
         R"("AIGroupID":"ignored","ChildLabels":["C1",5,"C2"]},{"AILabelID":"L2"}]}})",
         "labels # 0 [L1 AG5 cap3 desc=\"tall\" name=Bob child:C1 child:C2] [L2 AG5 cap0 desc=null name=]"},
        {[](uint32_t i) { return NQ_AI_GetFaceLabelList(i, "D1", 0, 10, "AG5"); }, R"({"CODE":12})", "labels # 12"},
        {[](uint32_t i) { return NQ_AI_GetAILabelInf(i, "D1", "L1"); }, R"({"CODE":3})", "inf # null 3"},
        {[](uint32_t i) { return NQ_AI_GetAILabelInf(i, "D1", "L1"); }, R"({"CODE":0,"BODY":{"AILabelID":"L1"}})",
         "inf # L1 0"},
        {[](uint32_t i) { return NQ_Create_AIGroup(i, "D1", "n"); }, R"({"CODE":1,"BODY":{"AIGroupID":"AG"}})",
         "group # null 1"},
        {[](uint32_t i) { return NQ_Create_AIGroup(i, "D1", "n"); }, R"({"CODE":0,"BODY":{"AIGroupID":"AG"}})",
         "group # \"AG\" 0"},
        {[](uint32_t i) { return NQ_AddPicToLabel(i, "D1", "AG", "L", "F"); },
         R"({"CODE":2,"BODY":{"DispositionID":"P"}})", "pic # null 2"},
        {[](uint32_t i) { return NQ_CreateAIFaceLabel(i, "D1", "AG", "n", 1, "", "F"); },
         R"({"CODE":2,"BODY":{"AILabelID":"L7"}})", "label # \"L7\" 2"},
        {[](uint32_t i) { return NQ_Get_AIGroupList(i, "D1"); },
         R"({"CODE":0,"BODY":{"AIGroups":[{"AIGroupID":"A1","AIGroupName":"Family"},[]]}})", "groups # 0 A1:Family"},
        {[](uint32_t i) { return NQ_StartDeployAlarmFile(i, "D1", nullptr); },
         R"({"CODE":0,"BODY":{"FailPictures":[{"DispositionID":"P1","AILabelID":"L1"}]}})", "deploy # 0 P1/L1"},
        {[](uint32_t i) { return NQ_DelPeerAllAIData(i, "D1"); }, R"({"CODE":"0"})", "common # 0"},
    };
    // Each case gets an id of its own, so an answer cannot be matched to the request of an earlier
    // case.
    uint32_t id = 20;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        Seen().clear();
        ASSERT_EQ(0, c.request(id));
        ASSERT_TRUE(Answer(id, c.answer));
        std::string want = c.want;
        // Every expected line must contain a #; without one, find returns npos and replace throws.
        want.replace(want.find('#'), 1, N(id));
        EXPECT_EQ(std::vector<std::string>{want}, Seen());
        // Checked in each round, so a node left in use is pinned to the case that left it.
        EXPECT_EQ(0u, NQ_AIReqPoolUsed());
        ++id;
    }
}

TEST_F(AiTest, AnswersWithoutANodeAndThePoolAfterManyAnswers) {
    // An unknown id: the common, group-created and picture-added callbacks get -1 and no text, deploy an empty
    // list and -1; list answers call nothing.
    PFUN_TRAS_RSP_CB handlers[5] = {};
    // The names follow the order of the five requests below: index i belongs to id 90 + i.
    const char *kinds[] = {"common", "group", "pic", "deploy", "labels"};
    ASSERT_EQ(0, NQ_DelPeerAllAIData(90, "D1"));
    ASSERT_EQ(0, NQ_Create_AIGroup(91, "D1", "n"));
    ASSERT_EQ(0, NQ_AddPicToLabel(92, "D1", "AG", "L", "F"));
    ASSERT_EQ(0, NQ_StartDeployAlarmFile(93, "D1", nullptr));
    ASSERT_EQ(0, NQ_AI_GetFaceLabelList(94, "D1", 0, 1, "AG"));
    for (uint32_t i = 0; i < 5; ++i) {
        // Taking the handler out of the registry lets the test call it directly with an id of its
        // choice. The node is then released too, so the handlers run with no request behind them.
        handlers[i] = Tras_TakeRspCbNode(90 + i);
        ASSERT_NE(nullptr, handlers[i]) << kinds[i];
        NQ_ReleaseAIReqNode(NQ_FindAIReqNode(90 + i));
    }
    for (uint32_t i = 0; i < 5; ++i) {
        // The answer says code 0 and contains both ids, so the -1 and the null texts below can
        // come only from the missing node.
        handlers[i](777, Kesta_Json_Parse(R"({"CODE":0,"BODY":{"AIGroupID":"AG","DispositionID":"P"}})"));
    }
    // Five handlers ran but four lines are expected, because the label list handler stays silent
    // without a node.
    EXPECT_EQ((std::vector<std::string>{"common 777 -1", "group 777 null -1", "pic 777 null -1", "deploy 777 -1"}),
              Seen());
    // Each request is answered before the next is made, so one node at a time is in use. Two
    // hundred rounds must therefore not push the pool past the five nodes that were pending
    // together above.
    for (uint32_t i = 0; i < 200; ++i) {
        ASSERT_EQ(0, NQ_Create_AIGroup(1000 + i, "D1", "n"));
        ASSERT_TRUE(Answer(1000 + i, R"({"CODE":0,"BODY":{"AIGroupID":"AG"}})"));
    }
    EXPECT_EQ(0u, NQ_AIReqPoolUsed());
    EXPECT_LE(NQ_AIReqPoolSize(), 5u);
}

// ---- production line ----

void OrderList(uint32_t id, stru_QUIL_LIST *l) {
    // Prints each work order as its id and print count, so an order without a count shows as W2/0.
    std::string s = "orders " + N(id);
    for (auto *w : Entries<stru_NQ_WORK_ORDER_NODE>(l)) {
        s += std::string(" ") + w->acWorkOrderID + "/" + N(w->iCTEIPrintCnt);
    }
    Seen().push_back(s);
}
stru_NQ_WORK_ORDER_INFO g_info;
std::vector<std::string> g_items;
void OrderInfo(uint32_t id, const stru_NQ_WORK_ORDER_INFO *o) {
    // Keeps a copy of the plain fields for the test to read later. The records of the two lists
    // are turned into text while the callback is still running, so tests read g_items and not the
    // lists inside g_info.
    g_info = *o;
    g_items.clear();
    // Entries takes a non-const list but only walks it, so casting the const away changes nothing
    // here.
    for (auto *t : Entries<stru_NQ_TEST_ITEM_NODE>(const_cast<stru_QUIL_LIST *>(&o->struTestItems))) {
        // The two flags are printed side by side after the name: 1:wifi:10 means Auto 1 and
        // BurnCheckable 0.
        g_items.push_back(N(t->iTestNo) + ":" + t->acTestName + ":" + N(t->iAuto) + N(t->iBurnCheckable));
    }
    for (auto *s : Entries<stru_NQ_SIMCARD_NODE>(const_cast<stru_QUIL_LIST *>(&o->struSimCards))) {
        g_items.push_back(std::string("sim:") + s->acSimId);
    }
    Seen().push_back("info " + N(id));
}
void License(uint32_t id, const char *c, const char *f, int code) {
    Seen().push_back("lic " + N(id) + " " + Txt(c) + " " + Txt(f) + " " + N(code));
}
// The six numbers are run together without blanks, which stays readable only while each is a
// single digit. An answer holding 1 to 6 gives 123456, and a swapped pair would show.
void Result(uint32_t id, int a, int b, int c, int d, int e, int f) {
    Seen().push_back("result " + N(id) + " " + N(a) + N(b) + N(c) + N(d) + N(e) + N(f));
}
void Sims(uint32_t id, stru_QUIL_LIST *l) {
    std::string s = "sims " + N(id);
    for (auto *c : Entries<stru_NQ_SIMCARD_NODE>(l)) {
        s += std::string(" ") + c->acSimId;
    }
    Seen().push_back(s);
}
// The three texts are printed through Txt, so an answer with an error code shows them as three
// nulls.
void Cfg(uint32_t id, const char *j, const char *m, const char *t, int code) {
    Seen().push_back("cfg " + N(id) + " " + Txt(j) + " " + Txt(m) + " " + Txt(t) + " " + N(code));
}
// Here and in Batches the code comes before the list, unlike in the AI callbacks above.
void Codes(uint32_t id, int code, stru_QUIL_LIST *l) {
    std::string s = "codes " + N(id) + " " + N(code);
    for (auto *c : Entries<stru_NQ_CTEI_NODE>(l)) {
        s += std::string(" ") + c->acCTEI;
    }
    Seen().push_back(s);
}
void Batches(uint32_t id, int code, stru_QUIL_LIST *l) {
    std::string s = "batches " + N(id) + " " + N(code);
    for (auto *b : Entries<stru_NQ_CTEI_BATCH_NODE>(l)) {
        s += std::string(" [") + b->acCreatTime;
        // Each batch owns a list of codes, so two batches print as [d1 A] [d2 B C].
        for (auto *c : Entries<stru_NQ_CTEI_NODE>(&b->struCteiList)) {
            s += std::string(" ") + c->acCTEI;
        }
        s += "]";
    }
    Seen().push_back(s);
}
void Auth(uint32_t id, int code, const char *t) { Seen().push_back("auth " + N(id) + " " + N(code) + " " + Txt(t)); }

// Builds on AiTest because several production requests answer through the Common callback
// registered there, and because its SetUp empties Seen().
class ProductTest : public AiTest {
protected:
    void SetUp() override {
        AiTest::SetUp();
        NQ_SetGetOrderListRspCBFun(OrderList);
        NQ_SetGetOrderInfoRspCBFun(OrderInfo);
        NQ_SetBurnProductInfoRspCBFun(License);
        NQ_SetReportProductResultRspCBFun(Result);
        NQ_SetGet4gCardListRspCB(Sims);
        NQ_SetGetProductCfgRspCB(Cfg);
        NQ_SetPregetCTEIListRspCB(Codes);
        NQ_SetGetPrintedLicenseListRspCB(Batches);
        NQ_SetAuthLicenseRspCB(Auth);
    }
    // Removes this class's callbacks first; the base class then removes its own.
    void TearDown() override {
        NQ_SetGetOrderListRspCBFun(nullptr);
        NQ_SetGetOrderInfoRspCBFun(nullptr);
        NQ_SetBurnProductInfoRspCBFun(nullptr);
        NQ_SetReportProductResultRspCBFun(nullptr);
        NQ_SetGet4gCardListRspCB(nullptr);
        NQ_SetGetProductCfgRspCB(nullptr);
        NQ_SetPregetCTEIListRspCB(nullptr);
        NQ_SetGetPrintedLicenseListRspCB(nullptr);
        NQ_SetAuthLicenseRspCB(nullptr);
        AiTest::TearDown();
    }
};

TEST_F(ProductTest, OrderDetailReadsEveryFieldWhateverTheCode) {
    ASSERT_EQ(0, NQ_GetOrderInfo("WO", 3));
    // The code is 1, yet the fields must still be filled in. Most numbers differ from one another,
    // so a value stored in the wrong field is noticed.
    ASSERT_TRUE(Answer(3, R"({"CODE":1,"BODY":{"ProductType":1,"NetAccessType":2,"BurnCTEIMode":3,)"
                          R"("OrderInfo":{"TotalNumber":4,"Alert":5,"AlertType":6,"AlertTrigger":7,"TriggerVal":0.5,)"
                          R"("WorkOrderTime":"t1","FinishTime":"t2","Custome":"cu","CommunicationModeName":"4G"},)"
                          R"("TestInfo":{"SpendTime":8,"PassedNum":9,"FailedNum":10},)"
                          R"("ProductInf":{"ProductName":"cam","CompanyID":"C","CompanyName":"Co","AppID":"A",)"
                          R"("Subdomains":"s","FirmwareVersion":"1.0","FirmwareCheckVersion":"1.1","ConfigMD5":"m",)"
                          R"("OtaCheckUpgrade":1},"LabelInfo":{"LabelName":"ln","LabelURL":"lu"},)"
                          R"("TestItem":[{"TestNo":1,"TestName":"wifi","Auto":1,"BurnCheckable":0},{"TestNo":2}],)"
                          R"("SIMCards":["S1",3,"S2"]}})"));
    EXPECT_EQ(std::vector<std::string>{"info 3"}, Seen());
    const stru_NQ_WORK_ORDER_INFO &o = g_info;
    // The order follows the initializer list below and not the JSON: the total of 4 is followed by
    // 8, 9, 10 from TestInfo, then by the alert values 5, 6, 7.
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 8, 9, 10, 5, 6, 7, 1}),
              (std::vector<int>{o.iProductType, o.iNetAccessType, o.iBurnCTEIMode, o.iTotalNumber, o.iSpendTime,
                                o.iPassedNum, o.iFailedNum, o.iAlert, o.iAlertType, o.iAlertTrigger,
                                o.iOtaCheckUpgrade}));
    // 0.5 has an exact binary form, so comparing the float for equality is sound.
    EXPECT_EQ(0.5f, o.fTriggerVal);
    EXPECT_STREQ("1.0", o.acFirmwareVersion);
    EXPECT_STREQ("1.1", o.acFirmwareCheckVersion);
    EXPECT_STREQ("4G", o.acCommunicationModeName);
    EXPECT_STREQ("lu", o.acLabelURL);
    // The second test item has neither name nor flags and reads as 2::00. The bare number 3 among
    // the SIM cards is not a text and is skipped.
    EXPECT_EQ((std::vector<std::string>{"1:wifi:10", "2::00", "sim:S1", "sim:S2"}), g_items);
    ASSERT_EQ(0, NQ_GetOrderInfo("WO", 4));
    // A sparse answer after a full one: the name was "cam" and the upgrade flag 1 before, so the
    // empty text and the 0 show that nothing carries over.
    ASSERT_TRUE(Answer(4, R"({"CODE":0,"BODY":{"ProductType":1}})"));
    EXPECT_STREQ("", g_info.acProductName);
    EXPECT_EQ(0, g_info.iOtaCheckUpgrade);
}

TEST_F(ProductTest, AnswersReachTheirCallbacks) {
    struct Case {
        std::function<int(uint32_t)> request;
        const char *answer;
        const char *want;
    };
    // The # again stands for the id. The rows also fix some edge cases: the "x" in the work list
    // is skipped, a code of 3 gives an empty list although the body has two entries, and a
    // configuration answer with 1001 passes three null texts. The last row has no CODE and must
    // report -1, whereas Acc_RspCode reads a missing code as 0.
    const std::vector<Case> cases = {
        {[](uint32_t i) { return NQ_GetOrderList(i); },
         R"({"CODE":0,"BODY":{"WorkList":[{"WorkOrderID":"W1","CTEIPrintCnt":3},"x",{"WorkOrderID":"W2"}]}})",
         "orders # W1/3 W2/0"},
        {[](uint32_t i) { return NQ_GetLicense("C", "A", "W", "SN", i); },
         R"({"CODE":0,"BODY":{"CTEI":"CT1","FirmwareAuthID":"FA"}})", "lic # \"CT1\" \"FA\" 0"},
        {[](uint32_t i) { return NQ_ReportProductResult("SN", "CT", "FA", "W", 1, 1, nullptr, i); },
         R"({"CODE":0,"BODY":{"SpendTime":1,"PassedNum":2,"FailedNum":3,"TotalProduceNum":4,"CTEITotalNum":5,)"
         R"("CTEIRemainNum":6}})",
         "result # 123456"},
        {[](uint32_t i) { return NQ_Get4gCardList(i); }, R"({"CODE":0,"BODY":{"SIMIDList":["A","B"]}})",
         "sims # A B"},
        {[](uint32_t i) { return NQ_GetProductCfgFromServer(i, "W"); }, R"({"CODE":1001})",
         "cfg # null null null 1001"},
        {[](uint32_t i) { return NQ_PregetLicenseList(i, "W", 2); }, R"({"CODE":3,"BODY":{"CTEI":["A","B"]}})",
         "codes # 3"},
        {[](uint32_t i) { return NQ_PregetLicenseList(i, "W", 2); }, R"({"CODE":0,"BODY":{"CTEI":["A","B"]}})",
         "codes # 0 A B"},
        {[](uint32_t i) { return NQ_GetPrintedLicenseList(i, "W", 0, 10); },
         R"({"CODE":0,"BODY":{"Batchs":[{"CreatTime":"d1","CTEI":["A"]},{"CreatTime":"d2","CTEI":["B","C"]}]}})",
         "batches # 0 [d1 A] [d2 B C]"},
        {[](uint32_t i) { return NQ_AuthLicense(i, "W", "CT", "SN"); },
         R"({"CODE":0,"BODY":{"FirmwareAuthID":"FA2"}})", "auth # 0 \"FA2\""},
        {[](uint32_t i) { return NQ_NoticeProductTest("W", 1, i); }, R"({"CODE":0})", "common # 0"},
        {[](uint32_t i) { return NQ_4gDevBindOrDel("S", 1, i); }, R"({"CODE":5})", "common # 5"},
        {[](uint32_t i) { return NQ_CheckWorkOrderPswd(i, "W", "pw"); }, R"({"CODE":0})", "common # 0"},
        {[](uint32_t i) { return NQ_ReportBurnResult(i, "W", "CT", "SN", "FA", 1); }, R"({"CODE":0})",
         "common # 0"},
        {[](uint32_t i) { return NQ_Resetlicense(i, "CT"); }, R"({"BODY":{}})", "common # -1"},
    };
    // Ids run from 60 upwards, one for each case.
    uint32_t id = 60;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.want);
        Seen().clear();
        ASSERT_EQ(0, c.request(id));
        ASSERT_TRUE(Answer(id, c.answer));
        std::string want = c.want;
        want.replace(want.find('#'), 1, N(id));
        // Compares the whole record, so a second callback for the same answer fails the case as
        // surely as a wrong text.
        EXPECT_EQ(std::vector<std::string>{want}, Seen());
        ++id;
    }
}

}  // namespace
