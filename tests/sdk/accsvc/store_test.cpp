// What the group, role, member and device answers do to the group store (walked as NQ_GetGroupInfoList hands it
// out, and groupcfg.db by jq), and to the tasks that keep per-device state.
#include <cstring>
#include <string>
#include <vector>

#include "accsvc_fixture.h"

namespace {

using svctest::Answer;
using svctest::Seen;
using svctest::SvcTest;
using svctest::Txt;

// Txt keeps null apart from an empty text, so a refused creation reads "2 null null 1".
void GroupCreated(uint32_t id, const char *gid, const char *token, int code) {
    Seen().push_back(std::to_string(id) + " " + Txt(gid) + " " + Txt(token) + " " + std::to_string(code));
}
// Here the word comes before the id, as in "common 1 0"; the services tests write it the other way
// round.
void Common(uint32_t id, int code) { Seen().push_back("common " + std::to_string(id) + " " + std::to_string(code)); }
// A refusal is expected to hand empty texts, shown as two pairs of quotes, and not null.
void DidByCtei(uint32_t id, const char *did, const char *owner, int presence, int code) {
    Seen().push_back(std::to_string(id) + " " + Txt(did) + " " + Txt(owner) + " " + std::to_string(presence) + " " +
                     std::to_string(code));
}

using svctest::Entries;

// The in-use groups of the public walk, "GID:name" each.
std::string Walk() {
    std::string out;
    for (stru_NQ_GROUP_NODE *g : Entries<stru_NQ_GROUP_NODE>(NQ_GetGroupInfoList())) {
        // The list can hold entries that are no longer in use, so the flag decides and not mere
        // presence in the list.
        if (g->uiUseFlag != 0) {
            out += std::string(out.empty() ? "" : ",") + g->acGroupId + ":" + g->acGroupName;
        }
    }
    return out;
}

// The in-use devices of a group, "DID/CTEI/token" each.
std::string Devices(const char *gid) {
    std::string out;
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(gid);
    if (g == nullptr) {
        // Keeps a missing group apart from a group without devices, which gives an empty string.
        return "none";
    }
    for (stru_NQ_GROUP_DEV_NODE *d : Entries<stru_NQ_GROUP_DEV_NODE>(&g->struDevList)) {
        if (d->uiUseFlag != 0) {
            out += std::string(out.empty() ? "" : ",") + d->acDid + "/" + d->acCTEI + "/" + d->acDevSecret;
        }
    }
    return out;
}

// Records three callbacks into Seen and adds helpers for making groups and for reading the calls
// the fakes logged. The tests compare the store, Seen and at times the saved file after each
// answer.
class StoreTest : public SvcTest {
protected:
    void SetUp() override {
        SvcTest::SetUp();
        Seen().clear();
        NQ_SetUserOperationCbFuncs(GroupCreated, nullptr, nullptr, nullptr, nullptr, nullptr);
        NQ_SetDeviceCommonRspFun(Common);
        NQ_SetUserGetDIDByCTEICbFun(DidByCtei);
    }
    // Clears the callbacks before the base tear-down, so none of them records for a later test.
    void TearDown() override {
        NQ_SetUserOperationCbFuncs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        NQ_SetUserGetDIDByCTEICbFun(nullptr);
        SvcTest::TearDown();
    }
    // The id doubles as the name, so an untouched group walks as "G1:G1" and one renamed by an
    // answer stands out, as in "G1:Home".
    void MakeGroup(const char *gid) {
        ASSERT_NE(nullptr, Cfg_FindAndCreatGroupNode(gid, "", 1));
        Cfg_SetGroupNameInf(gid, gid, "");
    }
    // The calls of the device-state steps about the device, in order.
    static std::vector<std::string> StateSteps(const std::string &did) {
        std::vector<std::string> out;
        for (const std::string &c : nqfake::Calls().Peek()) {
            // Searching backwards from position 0 makes each of these a test for the start of the
            // call text.
            bool bStep = c.rfind("Event_PushMsg(", 0) == 0 || c.rfind("Md_Cloud_PushCleanReq(", 0) == 0 ||
                         c.rfind("DiskSpace_PushCleanMsg(", 0) == 0 || c.rfind("cfg_UnloadPeerConfig(", 0) == 0 ||
                         c.rfind("TrasPeer_SetNodeNeedDelFlag(", 0) == 0;
            // The id is matched anywhere in the call, so D1 would also match a call about D10;
            // keep the ids in a test from containing each other. Event messages of kind 11 are
            // left out of the result.
            if (bStep && c.find(did) != std::string::npos && c.find("Event_PushMsg(11,") != 0) {
                out.push_back(c);
            }
        }
        return out;
    }
};

TEST_F(StoreTest, CreateGroupAddsItOnlyOnCodeZero) {
    ASSERT_EQ(0, NQ_CreateNewGroup(1, "", "Home", "front door"));
    // CODE comes as the string "0" and must count as zero just like the number.
    ASSERT_TRUE(Answer(1, R"({"METHOD":"371D","SEQID":"1","CODE":"0","BODY":{"GID":"G7","GToken":"GTOKENcanary"}})"));
    EXPECT_EQ("G7:Home", Walk());
    EXPECT_STREQ("front door", Cfg_FindGroupNode("G7")->pcGroupDesc);
    ASSERT_EQ(0, NQ_CreateNewGroup(2, "", "Office", ""));
    // The refusal still names a group and a token. Neither may be stored or handed on, so Walk
    // stays the same and the callback gets null for both.
    ASSERT_TRUE(Answer(2, R"({"METHOD":"371D","SEQID":"2","CODE":1,"BODY":{"GID":"G8","GToken":"x"}})"));
    EXPECT_EQ("G7:Home", Walk());
    EXPECT_EQ((std::vector<std::string>{R"(1 "G7" "GTOKENcanary" 0)", "2 null null 1"}), Seen());
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(1));
    // Tokens are searched for in the file, so the store has to be saved first.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(std::string::npos, acctest::ReadFile(GroupFile()).find("GTOKENcanary")) << "tokens are kept protected";
}

// A second answer for R1 must change the existing node: the list keeps one entry, with rights 5 in
// place of 3. Deleting the unknown R9 leaves R1 alone, whether the platform answers 4001 or 0.
TEST_F(StoreTest, RolesAreUpdatedInPlaceAndAMissingRoleChangesNothing) {
    MakeGroup("G1");
    ASSERT_EQ(0, NQ_UserCreatOrModifyRoleInf(1, "G1", "R1", 3, R"({"a":1})"));
    ASSERT_TRUE(Answer(1, R"({"CODE":0})"));
    ASSERT_EQ(0, NQ_UserCreatOrModifyRoleInf(2, "G1", "R1", 5, R"({"b":2})"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0})"));
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode("G1");
    // These pointers are used again after the deletions below. That works because deleting a role
    // clears its use flag and leaves the node in place.
    auto roles = Entries<stru_NQ_GROUP_ROLE_NODE>(&g->struRoleList);
    ASSERT_EQ(1u, roles.size());
    EXPECT_EQ(5u, roles[0]->uiGroupRights);
    EXPECT_STREQ(R"({"b":2})", roles[0]->pcDevRights);
    ASSERT_EQ(0, NQ_UserDeleteRoleId(3, "G1", "R9"));
    ASSERT_TRUE(Answer(3, R"({"CODE":"4001"})"));
    ASSERT_EQ(0, NQ_UserDeleteRoleId(4, "G1", "R9"));
    ASSERT_TRUE(Answer(4, R"({"CODE":"0"})"));
    EXPECT_EQ(1u, roles[0]->uiUseFlag);
    ASSERT_EQ(0, NQ_UserDeleteRoleId(5, "G1", "R1"));
    ASSERT_TRUE(Answer(5, R"({"CODE":"0"})"));
    EXPECT_EQ(0u, roles[0]->uiUseFlag);
    EXPECT_EQ((std::vector<std::string>{"common 1 0", "common 2 0", "common 3 4001", "common 4 0", "common 5 0"}),
              Seen());
}

TEST_F(StoreTest, MemberAnswers) {
    MakeGroup("G1");
    Cfg_AddUserToGroup("G1", "U2", "R1", "2024-01-01");
    Cfg_AddUserToGroup("G1", "U3", "R1", "2024-01-01");
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode("G1");
    // Set by hand so that the 0 seen after the answer can only come from the answer; the changed
    // mark is reset for the same reason.
    g->uiInfSyncFlag = 1;
    Cfg_SetGroupChanged(0);
    // Added member: the group's information is asked for again, without the group-status callback.
    ASSERT_EQ(0, NQ_AddUserToGroupByUserId(1, "G1", "U4", "R1"));
    ASSERT_TRUE(Answer(1, R"({"CODE":0})"));
    EXPECT_EQ(0u, g->uiInfSyncFlag);
    EXPECT_EQ(2, Cfg_GroupChangedMark());
    ASSERT_EQ(0, NQ_ChangeUserRoleIdInGroup(2, "G1", "U3", "R7"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0})"));
    // The count is taken after the add and the role change, so the check below measures the
    // removal alone.
    uint32_t uiUsers = g->uiUserCount;
    ASSERT_EQ(0, NQ_RemoveUserFromGroup(3, "G1", "U2"));
    ASSERT_TRUE(Answer(3, R"({"CODE":0})"));
    EXPECT_EQ(uiUsers - 1, g->uiUserCount);
    std::string users;
    for (stru_NQ_GROUP_USER_NODE *u : Entries<stru_NQ_GROUP_USER_NODE>(&g->struUserList)) {
        if (u->uiUseFlag != 0) {
            users += std::string(u->acUserId) + "=" + u->acRoleId + ";";
        }
    }
    // U4 is absent although adding it succeeded: the answer doesn't insert the member, it just
    // marks the group's information for fetching. U2 is gone and U3 carries the new role.
    EXPECT_EQ("U3=R7;", users);
    // Joining by token: a group without token, whose information the task then fetches.
    ASSERT_EQ(0, NQ_UserSelfJoinGroup(4, "G5", "GT", "R1"));
    ASSERT_TRUE(Answer(4, R"({"CODE":0})"));
    ASSERT_NE(nullptr, Cfg_FindGroupNode("G5"));
    // The token "GT" used for joining must not end up as the group's own token.
    EXPECT_STREQ("", Cfg_FindGroupNode("G5")->acGroupToken);
    EXPECT_EQ(0u, Cfg_FindGroupNode("G5")->uiInfSyncFlag);
}

// The first answer, 5017, must leave both groups in place. After the second, with 0, G1 must be
// missing from the walk and from the saved file.
TEST_F(StoreTest, LeavingKeepsTheGroupOn5017AndDropsItOnZero) {
    MakeGroup("G1");
    MakeGroup("G2");
    ASSERT_EQ(0, NQ_UserSelfExitGroup(1, "G1"));
    ASSERT_TRUE(Answer(1, R"({"CODE":5017})"));
    EXPECT_EQ("G1:G1,G2:G2", Walk());
    ASSERT_EQ(0, NQ_UserSelfExitGroup(2, "G1"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0})"));
    EXPECT_EQ("G2:G2", Walk());
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(R"(["G2"])", Jq("[.grplist[].grpid]", GroupFile()));
}

TEST_F(StoreTest, AddAndRemoveDevices) {
    MakeGroup("G1");
    MakeGroup("G2");
    ASSERT_EQ(0, NQ_AddDeviceinGroup(1, "G1", "D1"));
    ASSERT_TRUE(Answer(1, R"({"CODE":0,"BODY":{"DToken":"DTOKENcanary"}})"));
    ASSERT_EQ(0, NQ_AddDeviceinGroup(2, "G1", "D2"));
    ASSERT_TRUE(Answer(2, R"({"CODE":3})"));
    // The empty middle part is the CTEI, which adding by device id doesn't supply. D2 was refused
    // and must not show.
    EXPECT_EQ("D1//DTOKENcanary", Devices("G1"));
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(std::string::npos, acctest::ReadFile(GroupFile()).find("DTOKENcanary"));

    // Removed elsewhere (4409): it leaves the group, reported as 0, nothing else.
    Cfg_AddDeviceToGroup("G1", "D3", "", "t", nullptr);
    // Drops the calls logged so far, so StateSteps sees just what the removals below cause.
    nqfake::Calls().Clear();
    ASSERT_EQ(0, NQ_RemoveDevice(3, "G1", "D3"));
    ASSERT_TRUE(Answer(3, R"({"CODE":4409})"));
    EXPECT_EQ("D1//DTOKENcanary", Devices("G1"));
    EXPECT_TRUE(StateSteps("D3").empty());

    // Still in another group of the owner: only this group loses it.
    Cfg_AddDeviceToGroup("G2", "D1", "", "t2", nullptr);
    ASSERT_EQ(0, NQ_RemoveDevice(4, "G1", "D1"));
    ASSERT_TRUE(Answer(4, R"({"CODE":0})"));
    // Empty and not "none": the group outlives its last device.
    EXPECT_EQ("", Devices("G1"));
    EXPECT_TRUE(StateSteps("D1").empty());

    // Its last group: every piece of the device's state goes, in this order.
    ASSERT_EQ(0, NQ_RemoveDevice(5, "G2", "D1"));
    ASSERT_TRUE(Answer(5, R"({"CODE":0})"));
    // The vectors are compared whole, so a missing, extra or swapped step fails. A new clean-up
    // step that StateSteps recognises has to be added here in its place.
    EXPECT_EQ((std::vector<std::string>{"Event_PushMsg(12,0,D1)", "Event_PushMsg(6,1,D1)", "Md_Cloud_PushCleanReq(D1,0)",
                                        "DiskSpace_PushCleanMsg(0,D1,0,255)", "cfg_UnloadPeerConfig(D1)",
                                        "TrasPeer_SetNodeNeedDelFlag(D1)"}),
              StateSteps("D1"));
    EXPECT_EQ((std::vector<std::string>{"common 1 0", "common 2 3", "common 3 0", "common 4 0", "common 5 0"}), Seen());
}

TEST_F(StoreTest, AddByLicenceAndShareCode) {
    ASSERT_EQ(0, NQ_AddDeviceByCTEI(1, "CTEI-1"));
    // The jq output starts with a quote, so the four characters after it are compared.
    EXPECT_EQ("375A", JqLast(".METHOD|tostring").substr(1, 4));
    ASSERT_TRUE(Answer(1, R"({"CODE":0,"BODY":{"GID":"G3","DID":"D9","DToken":"DT9"}})"));
    // The answer has no CTEI, so "CTEI-1" must come from the pending request, while the group is
    // created from the GID in the answer.
    EXPECT_EQ("D9/CTEI-1/DT9", Devices("G3"));
    // An empty DID adds nothing and still reports 0; a DID the store refuses makes no group.
    ASSERT_EQ(0, NQ_AddDeviceByCTEI(2, "CTEI-2"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0,"BODY":{"GID":"G4","DID":""}})"));
    ASSERT_EQ(0, NQ_AddDeviceByCTEI(3, "CTEI-3"));
    ASSERT_TRUE(Answer(3, R"({"CODE":0,"BODY":{"GID":"G4","DID":"../../etc"}})"));
    // Both answers above name G4, so this one check covers the empty and the refused DID: the
    // device must be accepted before a group is made for it.
    EXPECT_EQ(nullptr, Cfg_FindGroupNode("G4"));
    // A share code without a device token: the group id is the token.
    ASSERT_EQ(0, NQ_AddDeviceByShareCode(4, "SHARE"));
    ASSERT_TRUE(Answer(4, R"({"CODE":0,"BODY":{"GID":"G5","DID":"D5"}})"));
    EXPECT_EQ("D5//G5", Devices("G5"));
    EXPECT_EQ((std::vector<std::string>{"common 1 0", "common 2 0", "common 3 0", "common 4 0"}), Seen());
}

TEST_F(StoreTest, DeviceIdByLicenceCode) {
    // Starts as synced, so a later 0 shows that an answer asked for the list again.
    Cfg_SetGroupListSynced(1);
    ASSERT_EQ(0, NQ_GetDeviceIdByCTEI(1, "C", "A", "CT"));
    ASSERT_TRUE(Answer(1, R"({"CODE":0,"BODY":{"DID":"D1","Owner":"U2","Presence":"2"}})"));
    EXPECT_EQ(1, Cfg_GetGroupListSynced()) << "another owner's device asks for nothing";
    ASSERT_EQ(0, NQ_GetDeviceIdByCTEI(2, "C", "A", "CT"));
    ASSERT_TRUE(Answer(2, R"({"CODE":0,"BODY":{"DID":"D1","Owner":"U9"}})"));
    EXPECT_EQ(0, Cfg_GetGroupListSynced()) << "the owner's own unknown device: the group list is fetched again";
    ASSERT_EQ(0, NQ_GetDeviceIdByCTEI(3, "C", "A", "CT"));
    ASSERT_TRUE(Answer(3, R"({"CODE":7})"));
    // The second answer has no Presence and reports 0 for it; the first gives it as the string "2"
    // and reports 2.
    EXPECT_EQ((std::vector<std::string>{R"(1 "D1" "U2" 2 0)", R"(2 "D1" "U9" 0 0)", R"(3 "" "" 0 7)"}), Seen());
}

TEST_F(StoreTest, SyncCountsOnlyNewInUseCodesOnce) {
    MakeGroup("G1");
    MakeGroup("G2");
    Cfg_AddDeviceToGroup("G1", "D1", "CT-1", "t", nullptr);
    Cfg_AddDeviceToGroup("G2", "D1", "CT-1", "t", nullptr);
    stru_QUIL_LIST list = {};
    // The list links point into this array, so it has to live as long as the list is used.
    stru_NQ_THIRD_DEVICE_NODE e[3] = {};
    const char *codes[] = {"CT-1", "CT-1", "CT-NEW"};
    // The third entry starts as not in use; that is what keeps the first call from sending.
    uint32_t used[] = {1, 1, 0};
    for (int i = 0; i < 3; ++i) {
        e[i].uiUsed = used[i];
        snprintf(e[i].acCTEI, sizeof(e[i].acCTEI), "%s", codes[i]);
        Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&e[i].struNode), &e[i]);
        Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&e[i].struNode));
    }
    size_t n = BodyCount();
    // Every in-use code is known (one device in two groups), the new code is not in use: nothing to send.
    EXPECT_EQ(-110, NQ_SyncThirdDeviceList(1, &list));
    EXPECT_EQ(n, BodyCount());
    // The call has a side effect on the caller's list: it turns the new entry's flag from 0 to 1.
    // The second call with the same list therefore sends, though the test changes nothing in
    // between.
    EXPECT_EQ(1u, e[2].uiUsed);
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(1));
    // Now in use: it goes, with the known ones.
    EXPECT_EQ(0, NQ_SyncThirdDeviceList(2, &list));
    // Once one new code is in use, the full list goes out, and the repeated CT-1 is sent twice.
    EXPECT_EQ(R"(["CT-1","CT-1","CT-NEW"])", JqLast("[.BODY.CTEIs[].CTEI]"));
}

TEST_F(StoreTest, SyncAnswerReplacesTheGroupsOnlyOnCodeZero) {
    MakeGroup("G1");
    MakeGroup("GOLD");
    Cfg_AddDeviceToGroup("G1", "D0", "CT-0", "t", nullptr);
    const char *pcError = R"({"CODE":5001,"BODY":{"Groups":[]}})";
    // One new code makes the export send, so each answer below reaches the sync handler.
    stru_QUIL_LIST list = {};
    stru_NQ_THIRD_DEVICE_NODE e = {};
    // CT-9 is in use and no answer below ever stores it, so it stays new and all four exports are
    // sent.
    e.uiUsed = 1;
    snprintf(e.acCTEI, sizeof(e.acCTEI), "CT-9");
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode), &e);
    Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode));
    ASSERT_EQ(0, NQ_SyncThirdDeviceList(3, &list));
    ASSERT_TRUE(Answer(3, pcError));
    EXPECT_EQ("G1:G1,GOLD:GOLD", Walk()) << "an error answer keeps the groups";
    ASSERT_EQ(0, NQ_SyncThirdDeviceList(4, &list));
    ASSERT_TRUE(Answer(4, R"({"CODE":0})"));
    EXPECT_EQ("G1:G1,GOLD:GOLD", Walk()) << "an answer without BODY keeps them too";
    ASSERT_EQ(0, NQ_SyncThirdDeviceList(5, &list));
    // The list in the answer replaces the store. GOLD is not named and goes, G1 is renamed and
    // loses D0, and G2 is created. "junk" and the entry with the DID "../x" are skipped without
    // spoiling the rest. The single DToken of the BODY becomes the secret of the devices in both
    // groups.
    ASSERT_TRUE(Answer(5, R"({"CODE":0,"BODY":{"DToken":"DTOKENsync","Groups":[)"
                          R"({"GID":"G1","Info":{"GToken":"GT1","Name":"Home","Desc":"d"},"Devices":[)"
                          R"({"DID":"D1","CTEI":"CT-1","JoinTime":"2024-02-02","Presence":"1"},"junk",)"
                          R"({"DID":"../x","CTEI":"CT-X"}]},)"
                          R"({"GID":"G2","Info":{"Name":"Shop"},"Devices":[{"DID":"D2","CTEI":"CT-2"}]}]}})"));
    EXPECT_EQ("G1:Home,G2:Shop", Walk());
    EXPECT_EQ("D1/CT-1/DTOKENsync", Devices("G1"));
    EXPECT_STREQ("GT1", Cfg_FindGroupNode("G1")->acGroupToken);
    EXPECT_EQ("D2/CT-2/DTOKENsync", Devices("G2"));
    ASSERT_EQ(0, NQ_SyncThirdDeviceList(6, &list));
    // An empty Groups array differs from a missing BODY: here the groups must go, while answer 4
    // had to keep them.
    ASSERT_TRUE(Answer(6, R"({"CODE":0,"BODY":{"Groups":[]}})"));
    EXPECT_EQ("", Walk()) << "a successful answer listing no groups is the platform's view";
    // Each answer reports its own code once, whether or not it changed the store.
    EXPECT_EQ((std::vector<std::string>{"common 3 5001", "common 4 0", "common 5 0", "common 6 0"}), Seen());
}

}  // namespace
