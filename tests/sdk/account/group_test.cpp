// The group store: groupcfg.db by jq, device entries and their announcements, the mark-and-sweep refresh, and
// input that must not get in.
#include <cstring>
#include <string>
#include <vector>

#include "account_fixture.h"

namespace {

using acctest::AccountTest;
using acctest::Shell;

// Exercises the group store from three sides: the nodes in memory, the saved groupcfg.db as jq
// reads it, and the log of calls that nqfake records. The fixture makes U9 the owner and loads
// that user's groups, after which a test builds groups and devices and then saves, restarts,
// sweeps or parses text. The log is shared by everything a test does, so the removal tests clear
// it between building and the step they examine. A save must come before any look at the file or a
// restart that should find the data.
class GroupTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // Cfg_SaveUserCfg takes no user id, so U9 has to be the current owner for later saves to
        // land in the folder that GroupFile reads.
        Cfg_SetOwnerTokenInf("U9", "T9");
        Cfg_LoadUserGroupCfg("U9");
    }
    std::string GroupFile() const { return UserFile("U9", "groupcfg.db"); }
    stru_NQ_GROUP_NODE *Group(const char *pcGid) { return Cfg_FindAndCreatGroupNode(pcGid, "", 1); }
    // Returns the logged calls that mention the device, in the order they were made. The match is
    // by substring, so "D1" would also match "D10"; keep test ids free of common prefixes.
    std::vector<std::string> CallsAbout(const std::string &did) {
        std::vector<std::string> out;
        for (const std::string &c : nqfake::Calls().Peek()) {
            // rfind with position 0 can match only at the start, which makes it a "starts with"
            // test. Peer node lookups are dropped because they happen on ordinary adds too and say
            // nothing about a removal.
            if (c.find(did) != std::string::npos && c.rfind("Cfg_FindAndCreatPeerDevNode", 0) != 0) {
                out.push_back(c);
            }
        }
        return out;
    }
    // The full removal sequence for a device that leaves its last group. Callers compare whole
    // vectors, so a missing, extra or reordered step fails the test.
    static std::vector<std::string> RemovalSteps(const std::string &did) {
        return {"cfg_UnloadPeerConfig(" + did + ")",       "TrasPeer_SetNodeNeedDelFlag(" + did + ")",
                "Md_Cloud_PushCleanReq(" + did + ",0)",    "Event_PushMsg(12,0," + did + ")",
                "Event_PushMsg(6,1," + did + ")",          "DiskSpace_PushCleanMsg(0," + did + ",0,255)"};
    }
};

TEST_F(GroupTest, GroupFileHasTheKeysInOrderOnlyStringsAndProtectedTokens) {
    // Roles and sub-groups come only from the platform's answers or a file.
    const char *pcFile = R"({"grplist":[{"grpid":"G1","rolelist":[{"roleid":"R1","devrights":"{}","grouprights":"7"}],)"
                         R"("songrpnum":"1","songrplist":[{"grpid":"G2"}]}]})";
    ASSERT_EQ(0, Cfg_ParseGroupInfItem(pcFile, static_cast<uint32_t>(strlen(pcFile))));
    // G1 already exists from the parse above; this second call hands it the group token, which the
    // restart below expects to read back.
    stru_NQ_GROUP_NODE *g = Cfg_FindAndCreatGroupNode("G1", "GTOKENsecret", 1);
    ASSERT_NE(nullptr, g);
    snprintf(g->acOwnerId, sizeof(g->acOwnerId), "U9");
    ASSERT_EQ(0, Cfg_SetGroupNameInf("G1", "Home", "front door"));
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D1", "CTEI1", "DEVsecret1", nullptr));
    ASSERT_EQ(0, Cfg_AddUserToGroup("G1", "M1", "R1", "2024-01-01"));
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    std::string path = GroupFile();
    // keys_unsorted gives the keys in file order, whereas jq's plain keys would sort them and hide
    // a change of order.
    EXPECT_EQ(R"(["grplist","syncflag","synctime"])", Jq("keys_unsorted", path));
    EXPECT_EQ(R"(["syncflag","grpid","grpname","grpdesc","gtoken","ownerid","devnum","devlist","usrnum","usrlist",)"
              R"("rolenum","rolelist","songrpnum","songrplist"])",
              Jq(".grplist[0]|keys_unsorted", path));
    EXPECT_EQ(R"(["devsecret","memberid","CTEI","onlinestatus"])", Jq(".grplist[0].devlist[0]|keys_unsorted", path));
    EXPECT_EQ(R"([{"grpid":"G2"}])", Jq(".grplist[0].songrplist", path));
    // The filter walks through every value at any depth and collects the numbers; a length of 0
    // proves that counts and flags are stored as strings.
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));
    std::string text = acctest::ReadFile(path);
    EXPECT_EQ(std::string::npos, text.find("GTOKENsecret"));
    EXPECT_EQ(std::string::npos, text.find("DEVsecret1"));
    EXPECT_EQ("600", Shell("stat -c %a '" + path + "'"));
    EXPECT_EQ("700", Shell("stat -c %a '" + Config() + "/" + acctest::Md5Name("U9") + "'"));

    // From here the values have to come from the file, which shows that the protected tokens can
    // be turned back into their clear text.
    Restart();
    g = Cfg_FindGroupNode("G1");
    ASSERT_NE(nullptr, g);
    EXPECT_STREQ("GTOKENsecret", g->acGroupToken);
    // A list link points back to its device entry through pvOwner, an untyped pointer, so the cast
    // must name the type this list holds. D1 is the one device, hence the head.
    auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(g->struDevList.pstruHead->pvOwner);
    EXPECT_STREQ("DEVsecret1", d->acDevSecret);
    EXPECT_STREQ("front door", g->pcGroupDesc);
}

TEST_F(GroupTest, SleepingDeviceStoredOnLineLoadsWithStatusThree) {
    Shell("mkdir -p '" + Config() + "/" + acctest::Md5Name("U9") + "'");
    acctest::WriteFile(GroupFile(), R"({"grplist":[{"grpid":"G1","devnum":"2","devlist":[)"
                                    R"({"memberid":"D1","onlinestatus":"1"},{"memberid":"D2","onlinestatus":"1"}]}]})");
    // The first field marks D1 as a sleeping device and has to be set before the restart, because
    // the load decides the status. D2 gets no entry, so both outcomes show up in one file.
    nqfake::GetState().devices["D1"] = {1, 0};
    Restart();
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode("G1");
    ASSERT_NE(nullptr, g);
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopHead(&g->struDevList, &it)); d != nullptr;
         d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopNext(&g->struDevList, &it))) {
        // Both devices are stored with "1": D1 must load as 3 and D2 must stay at 1.
        EXPECT_EQ(strcmp(d->acDid, "D1") == 0 ? 3u : 1u, d->uiOnlineStatus) << d->acDid;
    }
}

TEST_F(GroupTest, DeviceAddedTwiceIsOneEntryAnnouncedOnceAndWithoutTokenGetsTheGroupId) {
    ASSERT_NE(nullptr, Group("G1"));
    int iNew = -1;
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D1", "C1", "", &iNew));
    EXPECT_EQ(1, iNew);
    // The second add passes an empty CTEI, and the check for "C1" below shows that an empty text
    // does not overwrite what the entry already has.
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D1", "", "", &iNew));
    EXPECT_EQ(0, iNew);
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode("G1");
    // uiCount counts the entries in the list and uiDevCount the devices in use. They agree here,
    // but can differ once a removal leaves a free entry.
    EXPECT_EQ(1u, g->struDevList.uiCount);
    EXPECT_EQ(1u, g->uiDevCount);
    EXPECT_EQ(1u, nqfake::Calls().Count("Event_PushMsg(11,0,D1)"));
    auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(g->struDevList.pstruHead->pvOwner);
    // No token was given on either add, so the group's own id "G1" stands in as the device secret.
    EXPECT_STREQ("G1", d->acDevSecret);
    EXPECT_STREQ("C1", d->acCTEI);
    EXPECT_EQ(-1, Cfg_AddDeviceToGroup("NOPE", "D1", "", "", nullptr));
}

TEST_F(GroupTest, RefreshSweepKeepsTheConfirmedDeviceAndTakesTheRemovalStepsForTheOthers) {
    stru_NQ_GROUP_NODE *g = Group("G1");
    for (const char *pc : {"D0", "D1", "D2", "D3"}) {
        ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", pc, "", "", nullptr));
    }
    ASSERT_EQ(0, Cfg_RmvDeviceFromGroup("G1", "D0"));  // leaves a free entry behind
    // Forgets the calls made by the adds and by removing D0, so that the comparisons below see the
    // sweep alone.
    nqfake::Calls().Clear();
    // The mark step: the remaining devices D1, D2 and D3 become unconfirmed but stay in the list.
    // Adding D2 again confirms it, and the drop step removes whatever is still unconfirmed.
    ASSERT_EQ(0, Cfg_ClearGroupItems(g, 1));
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D2", "", "", nullptr));
    ASSERT_EQ(0, Cfg_DropStaleGroupItems(g, 1));
    // Four were added, D0 was removed, and the sweep takes D1 and D3: 4 - 1 - 2 = 1. The free
    // entry of D0 must not be counted down a second time.
    EXPECT_EQ(1u, g->uiDevCount);
    EXPECT_EQ(RemovalSteps("D1"), CallsAbout("D1"));
    EXPECT_EQ(RemovalSteps("D3"), CallsAbout("D3"));
    // Confirming a marked device must not look like a new arrival, so no announcement or cleaning
    // call may name D2.
    EXPECT_TRUE(CallsAbout("D2").empty());
}

TEST_F(GroupTest, DeviceThatStaysInAnotherGroupKeepsItsFolderPeerAndCaches) {
    stru_NQ_GROUP_NODE *g1 = Group("G1");
    ASSERT_NE(nullptr, Group("G2"));
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D1", "", "", nullptr));
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G2", "D1", "", "", nullptr));
    nqfake::Calls().Clear();
    Cfg_ClearGroupItems(g1, 1);
    Cfg_DropStaleGroupItems(g1, 1);
    EXPECT_EQ(0u, g1->uiDevCount);
    // G1 has dropped its entry, yet G2 still holds D1, so nothing that belongs to the device
    // itself may be torn down.
    EXPECT_TRUE(CallsAbout("D1").empty());
    // Resetting the group that still held it is the device's real departure.
    Cfg_ResetGroupNode(Cfg_FindGroupNode("G2"));
    // A reset takes a shorter path than the sweep: it sets a sync state, flags the transport node
    // and sends event 12, without the cloud or disk cleaning calls of RemovalSteps.
    EXPECT_EQ((std::vector<std::string>{"Cfg_SetPeerDevSyncState(D1,4)", "TrasPeer_SetNodeNeedDelFlag(D1)",
                                        "Event_PushMsg(12,0,D1)"}),
              CallsAbout("D1"));
}

TEST_F(GroupTest, RemovingAnUnknownDeviceLeavesTheCount) {
    ASSERT_NE(nullptr, Group("G1"));
    ASSERT_EQ(0, Cfg_AddDeviceToGroup("G1", "D1", "", "", nullptr));
    ASSERT_EQ(0, Cfg_RmvDeviceFromGroup("G1", "D9"));
    ASSERT_EQ(0, Cfg_RmvDeviceFromGroup("G1", "D1"));
    // Removing D1 again still returns 0 but must not count down: an unsigned count would wrap from
    // 0 to a huge number.
    ASSERT_EQ(0, Cfg_RmvDeviceFromGroup("G1", "D1"));
    EXPECT_EQ(0u, Cfg_FindGroupNode("G1")->uiDevCount);
}

TEST_F(GroupTest, ExpiryWaitsAnHourUnlessForced) {
    // The test clock runs in milliseconds and is pinned, so the one-hour limit can be hit to the
    // second.
    Quil_TestClockSet(1700000000000LL);
    stru_NQ_GROUP_NODE *g = Group("G1");
    g->uiInfSyncFlag = 1;
    Cfg_SetGroupListSynced(1);
    // Saving clears the change mark, so the 0 expected further down shows that an early, unforced
    // pass changed nothing.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    // 3599 seconds is one second short of the hour, so the unforced pass must leave the flag at 1.
    Quil_TestClockAdvance(3599 * 1000LL);
    Cfg_ExpireGroupSync(0);
    EXPECT_EQ(1u, g->uiInfSyncFlag);
    EXPECT_EQ(0, Cfg_GroupChangedMark());
    Cfg_ExpireGroupSync(1);
    EXPECT_EQ(0u, g->uiInfSyncFlag);
    EXPECT_EQ(0, Cfg_GetGroupListSynced());
    g->uiInfSyncFlag = 1;
    // One more second makes 3600 in total and the unforced pass now expires the group. The hour
    // still counts from the first sync; the forced expiry in between did not restart it.
    Quil_TestClockAdvance(1000);
    Cfg_ExpireGroupSync(0);
    EXPECT_EQ(0u, g->uiInfSyncFlag);
}

TEST_F(GroupTest, DeviceIdsThatAreNoIdsOrNameTheCoreFolderAreRefused) {
    ASSERT_NE(nullptr, Group("G1"));
    // The cases are a path upwards, the name of the core folder, an empty id, a slash and a blank.
    // Ids end up in folder names, so each must be refused before anything is stored.
    for (const char *pc : {"../etc", "00000000", "", "a/b", "D 1"}) {
        EXPECT_EQ(-1, Cfg_AddDeviceToGroup("G1", pc, "", "", nullptr)) << pc;
    }
    const char *pcFile = R"({"grplist":[{"grpid":"G3","devlist":[{"memberid":".."},{"memberid":"00000000"},)"
                         R"({"memberid":"OK1"}]}]})";
    Cfg_ParseGroupInfItem(pcFile, static_cast<uint32_t>(strlen(pcFile)));
    // The same rule holds for ids read from a file: of three members only OK1 is kept, and the bad
    // ones do not spoil the rest of the list.
    EXPECT_EQ(1u, Cfg_FindGroupNode("G3")->struDevList.uiCount);
    // A refused id must be turned away before a peer node is asked for.
    EXPECT_EQ(0u, nqfake::Calls().Count("Cfg_FindAndCreatPeerDevNode(G1"));
}

TEST_F(GroupTest, BadGroupFilesLoseNothingAndLongTextsAreCut) {
    const std::string longText(5000, 'n');
    const char *const cases[] = {
        "not json",
        "",
        "[1,2]",
        R"({"grplist":{"grpid":"G1"}})",
        R"({"grplist":[{"grpid":7,"devlist":"x"},{"grpid":"G4","usrlist":[1,{"memberid":[]}],"rolelist":3}]})",
    };
    ASSERT_NE(nullptr, Group("G1"));
    for (const char *pc : cases) {
        // The return value is left unchecked on purpose, since the cases differ in how much of
        // them is usable. What matters is that G1 survives each one.
        Cfg_ParseGroupInfItem(pc, static_cast<uint32_t>(strlen(pc)));
        EXPECT_NE(nullptr, Cfg_FindGroupNode("G1")) << pc;
    }
    std::string big = R"({"grplist":[{"grpid":")" + longText + R"(","grpname":")" + longText + R"(","grpdesc":")" +
                      longText + R"(","devlist":[{"memberid":"D5","CTEI":")" + longText + R"("}]}]})";
    Cfg_ParseGroupInfItem(big.c_str(), static_cast<uint32_t>(big.size()));
    // The id is cut to 32 characters rather than refused, so the group has to be looked up by that
    // cut form.
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(longText.substr(0, 32).c_str());
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(32u, strlen(g->acGroupId));
    EXPECT_EQ(67u, strlen(g->acGroupName));
    EXPECT_EQ(2047u, strlen(g->pcGroupDesc));
}

TEST_F(GroupTest, FailedWriteKeepsTheMarkSoTheNextPassRetries) {
    ASSERT_NE(nullptr, Group("G1"));
    std::string folder = Config() + "/" + acctest::Md5Name("U9");
    // A plain file sits where the user folder belongs, so the folder cannot be made and the save
    // fails.
    acctest::WriteFile(folder, "in the way");
    EXPECT_EQ(-1, Cfg_SaveUserCfg());
    EXPECT_NE(0, Cfg_GroupChangedMark());
    Shell("rm -f '" + folder + "'");
    // Nothing was changed since the failed save; this one writes because the mark was kept.
    EXPECT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(R"("G1")", Jq(".grplist[0].grpid", GroupFile()));
}

}  // namespace

namespace {

TEST_F(GroupTest, GroupSyncFlagAsksForOneGroupAgainWithoutTellingTheApplication) {
    stru_NQ_GROUP_NODE *g = Group("G1");
    // Clears the mark that creating G1 set, so the value checked below comes from the sync flag
    // call alone.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(-1, Cfg_SetGroupSyncFlag("G1", 0)) << "not synced yet: nothing to ask again";
    g->uiInfSyncFlag = 1;
    EXPECT_EQ(0, Cfg_SetGroupSyncFlag("G1", 0));
    EXPECT_EQ(0u, g->uiInfSyncFlag);
    // The exact value counts here, not just that it is non-zero: this change must be told apart
    // from the ones the application hears about.
    EXPECT_EQ(2, Cfg_GroupChangedMark());
    EXPECT_EQ(-1, Cfg_SetGroupSyncFlag("NOPE", 0));
}

}  // namespace
