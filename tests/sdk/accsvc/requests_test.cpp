// Request bodies of every account-service family as the link gets them, judged by jq; ids that must not name a
// group; and the link refusing: nothing stays pending.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "accsvc_fixture.h"

namespace {

using svctest::SvcTest;

// One row of the body table: call sends one request and returns the export's result, filter is the
// jq program run on the body that was sent, and want is jq's output compared as plain text. Quotes
// and key order therefore matter: "2" and 2 are different results.
struct BodyCase {
    const char *name;
    std::function<int()> call;
    const char *filter;
    const char *want;
};

// At namespace scope so that the captureless lambdas in the tests can reach them. The lists link
// nodes embedded in these records, so records and lists have to live equally long and be reset
// together.
stru_QUIL_LIST g_thirdList;
stru_NQ_THIRD_DEVICE_NODE g_third[3];
stru_QUIL_LIST g_faceList;
stru_NQ_AiFaceInfo_Node g_faces[2];
stru_QUIL_LIST g_soundList;
stru_NQ_CLOUD_SOUND_NODE g_sound;
stru_QUIL_LIST g_failedList;
stru_NQ_FAILED_ITEM_NODE g_failed;
stru_QUIL_LIST g_labelIdList;
stru_NQ_AiLabelId_Node g_labelIds[2];

// Works for each record type that embeds its list node as struNode. The record is handed over as
// the node's owner, which is how a reader of the list gets from a node back to the record.
template <typename T>
void Link(stru_QUIL_LIST *l, T *rec) {
    // The node is initialised before it is appended, since appending relies on a node that is
    // already set up.
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&rec->struNode), rec);
    Quil_List_NodeAddTail(l, reinterpret_cast<stru_QUIL_LIST_NODE *>(&rec->struNode));
}

// Rebuilds every list from zero before each test. Clearing both the list heads and the records
// matters: the same static nodes are linked again each time, and a head left from the test before
// would still point at them. It also undoes changes an export made to the records, such as the
// uiUsed mark set by the device sync.
void BuildLists() {
    memset(&g_thirdList, 0, sizeof(g_thirdList));
    memset(g_third, 0, sizeof(g_third));
    const char *codes[] = {"CT-A", "CT-B", "CT-C"};
    // Zero means not in use and any other value means in use, so 1 and 7 are sent and 0 is
    // skipped. With the flags 10, 11 and 12 set below, the expected sync body holds CT-A with "10"
    // and CT-C with "12".
    uint32_t used[] = {1, 0, 7};
    for (int i = 0; i < 3; ++i) {
        g_third[i].uiUsed = used[i];
        g_third[i].uiFlag = static_cast<uint32_t>(10 + i);
        snprintf(g_third[i].acCTEI, sizeof(g_third[i].acCTEI), "%s", codes[i]);
        Link(&g_thirdList, &g_third[i]);
    }
    memset(&g_faceList, 0, sizeof(g_faceList));
    memset(g_faces, 0, sizeof(g_faces));
    for (int i = 0; i < 2; ++i) {
        snprintf(g_faces[i].acDispositionID, sizeof(g_faces[i].acDispositionID), "P%d", i);
        snprintf(g_faces[i].acAILabelID, sizeof(g_faces[i].acAILabelID), "L%d", i);
        Link(&g_faceList, &g_faces[i]);
    }
    memset(&g_soundList, 0, sizeof(g_soundList));
    memset(&g_sound, 0, sizeof(g_sound));
    g_sound.uiFileSize = 300;
    g_sound.uiSoundType = 2;
    snprintf(g_sound.acFileID, sizeof(g_sound.acFileID), "F1");
    snprintf(g_sound.acShowName, sizeof(g_sound.acShowName), "bell");
    Link(&g_soundList, &g_sound);
    memset(&g_failedList, 0, sizeof(g_failedList));
    memset(&g_failed, 0, sizeof(g_failed));
    g_failed.uiTestNo = 4;
    snprintf(g_failed.acTestName, sizeof(g_failed.acTestName), "wifi");
    // pcInfo is a pointer and not an array, so the text must outlive the record; a literal does.
    g_failed.pcInfo = "no ap";
    Link(&g_failedList, &g_failed);
    memset(&g_labelIdList, 0, sizeof(g_labelIdList));
    memset(g_labelIds, 0, sizeof(g_labelIds));
    // A label id that fills its whole field without a terminator is read only inside the field.
    memset(g_labelIds[0].acAILabelID, 'x', sizeof(g_labelIds[0].acAILabelID));
    // A short id after the full one: the expected lengths are 64 for the filled field and 2 for
    // "L9", which shows that reading the first id did not run on into what follows.
    snprintf(g_labelIds[1].acAILabelID, sizeof(g_labelIds[1].acAILabelID), "L9");
    Link(&g_labelIdList, &g_labelIds[0]);
    Link(&g_labelIdList, &g_labelIds[1]);
}

class RequestBodies : public SvcTest {
protected:
    // The lists are rebuilt for each test, and the owner gets an e-mail address because the
    // licence reset case expects it as the Account in its body.
    void SetUp() override {
        SvcTest::SetUp();
        BuildLists();
        Cfg_SetOwnerAccount(1, "me@example.com");
    }
};

// Runs a table of exports over an authorised link and checks the body each one sends. No answer is
// ever given, so the requests stay open while the table runs. Some ids come up twice (3, and 17 to
// 22), so the table also needs a second request with an id still in use to be accepted and sent.
TEST_F(RequestBodies, EachExportSendsItsMethodAndBody) {
    static stru_NQ_AiFaceLabel_Node label;
    memset(&label, 0, sizeof(label));
    // Only the two ids and the capacity are filled in. The name and description stay empty, and
    // the expected body must leave their keys out instead of sending empty texts.
    snprintf(label.acAILabelID, sizeof(label.acAILabelID), "L1");
    snprintf(label.acAIGroupID, sizeof(label.acAIGroupID), "AG1");
    label.iCapacity = 9;
    const std::string x64(64, 'x');
    // Rows worth tracing: "DID7_2" is split into DID "DID7" and ChannelNum "2", while "DID7" sends
    // no ChannelNum at all. Account type 0 puts the account into UID, type 2 sends AccountType and
    // Account without UID. Rights that parse as JSON are sent as an object, and "{oops" drops the
    // key but not the request. The rows named "id last" guard the exports that take the request id
    // as their final argument, where a swap with another integer would still compile; SEQID shows
    // which one was used.
    const std::vector<BodyCase> cases = {
        {"role with JSON rights", [] { return NQ_UserCreatOrModifyRoleInf(1, "G1", "R1", 7, R"({"D1":3})"); },
         "[.METHOD,.BODY.SetCmd,(.BODY.DeviceRight|type),.BODY.GroupRight]", R"(["372C","1","object","7"])"},
        {"role with rights that are no JSON", [] { return NQ_UserCreatOrModifyRoleInf(2, "G1", "R1", 7, "{oops"); },
         ".BODY|has(\"DeviceRight\")", "false"},
        {"role delete", [] { return NQ_UserDeleteRoleId(3, "G1", "R1"); }, ".BODY|keys_unsorted",
         R"(["SetCmd","GID","RoleID"])"},
        {"role delete command", [] { return NQ_UserDeleteRoleId(3, "G1", "R1"); }, ".BODY.SetCmd", R"("2")"},
        {"member by user id", [] { return NQ_AddUserToGroupByUserId(4, "G1", "U2", "R1"); }, ".BODY",
         R"({"GID":"G1","RoleID":"R1","CompanyID":"COMPANY1","AppID":"APP1","UID":"U2"})"},
        {"member by account type 0", [] { return NQ_AddUserToGroupByAccout(5, "G1", "acc", 0, "R1"); },
         "[.BODY.UID,(.BODY|has(\"Account\"))]", R"(["acc",false])"},
        {"member by account type 2", [] { return NQ_AddUserToGroupByAccout(6, "G1", "138", 2, "R1"); },
         "[.BODY.AccountType,.BODY.Account,(.BODY|has(\"UID\"))]", R"(["2","138",false])"},
        {"sync sends in-use codes", [] { return NQ_SyncThirdDeviceList(7, &g_thirdList); }, ".BODY.CTEIs",
         R"([{"CTEI":"CT-A","Flag":"10"},{"CTEI":"CT-C","Flag":"12"}])"},
        {"device packages of a channel", [] { return NQ_UsrGetDevPackages(8, "DID7_2", 3, 1); },
         "[.BODY.DID,.BODY.ChannelNum,.BODY.RegionID,.BODY.Language]", R"(["DID7","2","3","1"])"},
        {"device packages without a channel", [] { return NQ_UsrGetDevPackages(9, "DID7", 3, 1); },
         ".BODY|has(\"ChannelNum\")", "false"},
        {"people counting keys beside METHOD",
         [] { return NQ_UsrGetHumCntNum(10, "D1", "2024-01-01", "2024-01-02", 1, 2); },
         "[.StaCycle,.StaType,(.BODY|keys_unsorted)]", R"(["1","2",["DID","StartTime","EndTime"]])"},
        {"SMS packages without BODY", [] { return NQ_GetUsrSMSPackages(11); }, "has(\"BODY\")", "false"},
        {"account removal without BODY", [] { return NQ_DeleteUsrAccount(12); }, "[.METHOD,has(\"BODY\")]",
         R"(["412A",false])"},
        {"order list without BODY", [] { return NQ_GetOrderList(13); }, "keys_unsorted", R"(["METHOD","SEQID"])"},
        {"AI groups without a device", [] { return NQ_Get_AIGroupList(14, ""); }, "keys_unsorted",
         R"(["METHOD","SEQID"])"},
        {"charge packages", [] { return NQ_GetOwnerChargePackages(15); }, ".BODY", R"({"PackType":"0"})"},
        {"PTZ picture removal", [] { return NQ_UserDeletePtzJpg(16, "D1", "F1"); }, ".BODY",
         R"({"DID":"D1","FileID":"F1","FileType":"5"})"},
        {"face info without a device", [] { return NQ_AI_SetFaceInfo(17, nullptr, &g_faceList, "L0"); },
         ".BODY", R"({"AILabelID":"L0","DispositionIDs":[{"DispositionID":"P0","AILabelID":"L0"},)"
                   R"({"DispositionID":"P1","AILabelID":"L1"}]})"},
        {"face info with a device", [] { return NQ_AI_SetFaceInfo(18, "D1", &g_faceList, "L0"); },
         "[.BODY|keys_unsorted|map(select(.==\"DID\"))|length]", "[1]"},
        {"label set: capacity as text, no Desc, no empty name", [&] { return NQ_AI_SetFaceLabel(19, "", &label); },
         ".BODY", R"({"AILabelID":"L1","Capacity":"9","AIGroupID":"AG1"})"},
        {"label create: capacity as number", [] { return NQ_CreateAIFaceLabel(20, "D1", "AG1", "Bob", 5, "d", "F"); },
         ".BODY.Capacity", "5"},
        {"sound delete sends file ids only", [] { return NQ_DelCloudSoundFile(21, &g_soundList); }, ".BODY",
         R"({"SetCmd":"2","SoundFiles":[{"FileID":"F1"}]})"},
        {"sound add", [] { return NQ_AddCloudSoundFile(22, &g_soundList); }, ".BODY.SoundFiles",
         R"([{"FileID":"F1","ShowName":"bell","FileSize":"300","SoundType":"2"}])"},
        {"label ids bounded by their field", [] { return NQ_AI_DeleteFaceLabel(23, "", &g_labelIdList); },
         ".BODY.AILabelIDs|map(length)", "[64,2]"},
        {"failed items", [] { return NQ_ReportProductResult("SN", "CT", "FA", "WO", 12, 1, &g_failedList, 24); },
         "[.BODY.WorkOrderId,.BODY.FailedITems]", R"(["WO",[{"TestNo":"4","TestName":"wifi","Info":"no ap"}]])"},
        {"product test notice", [] { return NQ_NoticeProductTest("WO", 1, 25); }, ".BODY",
         R"({"WorkOrderId":"WO","Flag":"1"})"},
        {"SIM bind carries the token", [] { return NQ_4gDevBindOrDel("SIM1", 1, 26); }, ".BODY",
         R"({"UserToken":"TOKENu9","SIMID":"SIM1","SetCmd":"1"})"},
        {"SIM list carries the token", [] { return NQ_Get4gCardList(27); }, ".BODY", R"({"UserToken":"TOKENu9"})"},
        {"licence reset falls back to the e-mail", [] { return NQ_Resetlicense(28, "CT"); }, ".BODY",
         R"({"CTEI":"CT","Account":"me@example.com"})"},
        {"event resources of an empty list", [] { return NQ_GetResourceByEventID(29, nullptr); }, ".BODY.EventIDs",
         "[]"},
        {"password change", [] { return NQ_UserModifyPswdByPswd(30, "new", "old"); }, ".BODY|keys_unsorted",
         R"(["CompanyID","AppID","OldPassword","Password"])"},
        {"bind code", [] { return NQ_GetBindCode("g1", 17); }, "[.METHOD,.SEQID,.BODY.GID]", R"(["4128","17","g1"])"},
        {"order info", [] { return NQ_GetOrderInfo("WO1", 18); }, "[.METHOD,.SEQID,.BODY.WorkOrderID]",
         R"(["3912","18","WO1"])"},
        {"licence", [] { return NQ_GetLicense("C", "A", "WO", "SN", 19); }, "[.METHOD,.SEQID,.BODY]",
         R"(["3914","19",{"CompanyID":"C","AppID":"A","WorkOrderID":"WO","DeviceSN":"SN"}])"},
        {"product result id last", [] { return NQ_ReportProductResult("SN", "CT", "FA", "WO", 1, 0, nullptr, 20); },
         "[.METHOD,.SEQID,.BODY.FailedITems]", R"(["3916","20",[]])"},
        {"product notice id last", [] { return NQ_NoticeProductTest("WO", 0, 21); }, "[.METHOD,.SEQID]",
         R"(["3918","21"])"},
        {"SIM bind id last", [] { return NQ_4gDevBindOrDel("S", 2, 22); }, "[.METHOD,.SEQID]", R"(["3920","22"])"},
        {"work-order password", [] { return NQ_CheckWorkOrderPswd(31, "WO", "pw"); }, ".BODY",
         R"({"WorkOrderID":"WO","WorkOrderPassWd":"pw"})"},
    };
    // Results are checked with EXPECT, so one wrong body does not hide the rows after it.
    for (const BodyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken per row, so that exactly one new body can be demanded. If none were
        // sent, the jq filter would judge the body of the row before, which is why a wrong count
        // ends the test.
        size_t uiBefore = BodyCount();
        EXPECT_EQ(0, c.call());
        ASSERT_EQ(uiBefore + 1, BodyCount());
        EXPECT_EQ(c.want, JqLast(c.filter));
    }
    // Element 1 started with uiUsed 0 and was left out of the body, yet the sync call sets its
    // mark to 1 in the caller's own record. This holds only after the sync row of the table has
    // run.
    EXPECT_EQ(1u, g_third[1].uiUsed) << "every element is marked handed over";
}

TEST_F(RequestBodies, DeploySkipsPicturesTheDeviceHoldsAndWithoutANodeSendsAll) {
    // No configuration node for the device: every picture goes.
    ASSERT_EQ(0, NQ_StartDeployAlarmFile(40, "D404", &g_faceList));
    EXPECT_EQ(R"(["P0","P1"])", JqLast("[.BODY.Pictures[].DispositionID]"));
    // A null list is accepted like an empty one: the request still goes out, with an empty array
    // and not without the key.
    ASSERT_EQ(0, NQ_StartDeployAlarmFile(41, "D404", nullptr));
    EXPECT_EQ("[]", JqLast(".BODY.Pictures"));
}

TEST_F(RequestBodies, GroupIdsThatCannotNameAGroupSendNothing) {
    // No pointer, no text, path characters and a blank: one example of each kind of id that must
    // be turned down before anything is sent.
    const char *bad[] = {nullptr, "", "../x", "G 1"};
    for (const char *gid : bad) {
        SCOPED_TRACE(gid == nullptr ? "NULL" : gid);
        size_t n = BodyCount();
        // Id 50 can be used for each call because a refused request must not leave a node behind
        // under it.
        EXPECT_EQ(-1, NQ_UserSetGroupInf(50, gid, "n", "d"));
        EXPECT_EQ(-1, NQ_UserCreatOrModifyRoleInf(50, gid, "R", 1, "{}"));
        EXPECT_EQ(-1, NQ_RemoveUserFromGroup(50, gid, "U"));
        EXPECT_EQ(-1, NQ_ChangeUserRoleIdInGroup(50, gid, "U", "R"));
        EXPECT_EQ(-1, NQ_UserSelfJoinGroup(50, gid, "T", "R"));
        EXPECT_EQ(-1, NQ_UserSelfExitGroup(50, gid));
        EXPECT_EQ(-1, NQ_AddDeviceinGroup(50, gid, "D1"));
        // Here the bad text takes the place of the device id beside a valid group, so device ids
        // have to pass a check of this kind too.
        EXPECT_EQ(-1, NQ_RemoveDevice(50, "G1", gid));
        // Compared once after the whole round, so a body sent by any of the calls above shows up
        // here.
        EXPECT_EQ(n, BodyCount());
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(50));
    }
}

TEST_F(RequestBodies, RefusedByTheLinkEveryExportGivesMinusOneAndKeepsNothing) {
    // Makes the fake link refuse to send. Several of the calls below return 0 with the same
    // arguments in the body table, so their -1 comes from the link and not from an argument check.
    nqfake::GetState().bLinkAuthorised = false;
    uint32_t uiRegistry = Tras_RspNodeCount();
    // Each call takes its id from the loop, which counts up from 100 to 113. A node left behind
    // can so be traced to the one export that used that id.
    const std::vector<std::function<int(uint32_t)>> calls = {
        [](uint32_t i) { return NQ_CreateNewGroup(i, "", "n", "d"); },
        [](uint32_t i) { return NQ_UserSelfExitGroup(i, "G1"); },
        [](uint32_t i) { return NQ_RemoveDevice(i, "G1", "D1"); },
        [](uint32_t i) { return NQ_SyncThirdDeviceList(i, &g_thirdList); },
        [](uint32_t i) { return NQ_RefreshDevicesStatus(i); },
        [](uint32_t i) { return NQ_GetBindCode("G1", i); },
        [](uint32_t i) { return NQ_DeleteUsrAccount(i); },
        [](uint32_t i) { return NQ_GetWechatQrCode(i, "U", "W"); },
        [](uint32_t i) { return NQ_GetPaasPlatAccessToken(i); },
        [](uint32_t i) { return NQ_GetPicListByLabelId(i, "D", "AG", "L"); },
        [](uint32_t i) { return NQ_Create_AIGroup(i, "D", "n"); },
        [](uint32_t i) { return NQ_AddCloudSoundFile(i, &g_soundList); },
        [](uint32_t i) { return NQ_GetOrderList(i); },
        [](uint32_t i) { return NQ_CheckWorkOrderPswd(i, "WO", "pw"); },
    };
    uint32_t id = 100;
    for (const auto &call : calls) {
        SCOPED_TRACE(id);
        EXPECT_EQ(-1, call(id));
        // A request is registered in two places, by user request and by response callback, and a
        // refused send has to clear both.
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(id));
        EXPECT_EQ(nullptr, Tras_FindRspCbNode(id));
        ++id;
    }
    // The AI requests draw on a pool of their own, which the two lookups by id do not cover, so
    // its use is checked once all calls are done.
    EXPECT_EQ(0u, NQ_AIReqPoolUsed());
    EXPECT_GE(Tras_RspNodeCount(), uiRegistry);
}

}  // namespace
