// The owner record and the core files: names, round trips judged by jq, protection of secrets, and the setters'
// change rules.
#include <cstring>
#include <vector>

#include "account_fixture.h"
#include "cfg/cfg_seam.h"
#include "cmd/cmd_seam.h"
#include "media/md_cache.h"

namespace {

using acctest::AccountTest;
using acctest::Md5Name;
using acctest::Shell;

using OwnerCoreTest = AccountTest;

// Covers the owner record, the files of the core folder, the domain request, the access point join
// and the local client's items. The common path is a setter that marks a change, a save pass that
// writes the marked file and clears the mark, and a restart that brings the values back from disk.
// Tests of change rules save first, so that a mark seen later has a single cause. Others plant a
// file by hand and restart, because the files are read at start. Files are judged with jq for keys
// and types, and as raw text for secrets.
TEST_F(OwnerCoreTest, UserFolderNameIsTheUnpaddedHexOfTheMd5) {
    // "24" has the digest 1ff1de77 4005f8da 13f42943 881c655f (a byte 0x05); "" is the digest of no bytes.
    for (const char *pc : {"24", "", "u-1001", "DID_7"}) {
        char acName[CFG_MD5_NAME_LEN] = {0};
        Cfg_GetUsrMd5Name(pc, acName);
        // Agreement with the fixture's own helper matters because the other tests use that helper
        // to find folders and files.
        EXPECT_EQ(Md5Name(pc), acName) << "text '" << pc << "'";
    }
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name("24", acName);
    // The byte 0x05 is written as "5" and not "05", so the name has 31 characters instead of 32.
    // The literal catches a change that the helper and the product might share; padding would lead
    // to other folder names than the stored ones.
    EXPECT_STREQ("1ff1de77405f8da13f42943881c655f", acName);
}

TEST_F(OwnerCoreTest, OwnerFileKeepsKeyOrderStringsOnlyAndAProtectedToken) {
    ASSERT_EQ(0, Cfg_SetOwnerTokenInf("U100", "TOKENsecret123"));
    // Type 2 files the text as a mobile number, as the check after the restart shows; type 1 is
    // used for email addresses.
    Cfg_SetOwnerAccount(2, "13800000000");
    Cfg_SetOwerThirdIdInf("open-1", "ACCESSsecret", 20);
    ASSERT_EQ(0, Cfg_SaveOwnerUsrCfg());
    std::string path = CoreFile("ownercfg.db");
    // Only the first three keys are pinned; what follows them may change without failing here.
    EXPECT_EQ(R"(["usertoken","socare","userid"])", Jq("keys_unsorted[:3]", path));
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));
    EXPECT_EQ(R"("U100")", Jq(".userid", path));
    std::string text = acctest::ReadFile(path);
    EXPECT_EQ(std::string::npos, text.find("TOKENsecret123"));
    EXPECT_EQ(std::string::npos, text.find("ACCESSsecret"));
    EXPECT_EQ("600", Shell("stat -c %a '" + path + "'"));
    // The config folder and the core folder below it are both closed to other users, in addition
    // to the file modes.
    EXPECT_EQ("700", Shell("stat -c %a '" + Config() + "'"));
    EXPECT_EQ("700", Shell("stat -c %a '" + Config() + "/00000000'"));
    EXPECT_EQ("600", Shell("stat -c %a '" + m_work + "/.secret.key'"));

    // After the restart the token and the third-party token can come only from the file, so both
    // must be recoverable from their protected form.
    Restart();
    char acToken[64] = {0};
    ASSERT_EQ(0, Cfg_GetOwnerUserToken(acToken, sizeof(acToken)));
    EXPECT_STREQ("TOKENsecret123", acToken);
    EXPECT_STREQ("13800000000", NQ_GetOwnerAccountInfo()->accoutMobile);
    EXPECT_STREQ("ACCESSsecret", NQ_GetOwnerAccountInfo()->thirdtoken);
}

TEST_F(OwnerCoreTest, ClearTokenOfAnOlderFileIsReadAndWrittenProtected) {
    // The token has no "qp1:" prefix, as in an older file, and must be taken as clear text. Sex
    // and language are strings in the file and become numbers in the record.
    acctest::WriteFile(CoreFile("ownercfg.db"),
                       R"({"usertoken":"CLEARtok","userid":"U7","email":"a@b.c","marry":"","sex":"2",)"
                       R"("nickname":"","language":"3"})");
    Restart();
    EXPECT_STREQ("CLEARtok", NQ_GetUserToken());
    EXPECT_STREQ("a@b.c", NQ_GetOwnerAccountInfo()->struVCard.acEmail);
    EXPECT_EQ(2u, NQ_GetOwnerAccountInfo()->struVCard.uiSex);
    EXPECT_EQ(3u, NQ_GetOwnerAccountInfo()->struVCard.uiLanguage);
    ASSERT_EQ(0, Cfg_SaveOwnerUsrCfg());
    std::string text = acctest::ReadFile(CoreFile("ownercfg.db"));
    EXPECT_EQ(std::string::npos, text.find("CLEARtok"));
    // The prefix marks a protected value; the next save has to replace the clear token with such a
    // value.
    EXPECT_NE(std::string::npos, text.find(R"("usertoken":"qp1:)"));
}

TEST_F(OwnerCoreTest, SamePairSetsNoMarkAndAnEmptyTokenSignsOutWholly) {
    ASSERT_EQ(0, Cfg_SetOwnerTokenInf("U1", "T1"));
    Cfg_SetOwnerAccount(1, "a@b.c");
    Cfg_SetOwerThirdIdInf("open", "acc", 21);
    snprintf(Cfg_OwnerAccountRecord()->struVCard.acNickName, 32, "Nick");
    ASSERT_NE(nullptr, Cfg_FindAndCreatGroupNode("G1", "", 1));
    // Takes the mark that the setters left behind. The later call with 0 only looks, so its result
    // speaks for the repeated pair alone.
    Cfg_OwnerChangedMark(1);
    ASSERT_EQ(0, Cfg_SetOwnerTokenInf("U1", "T1"));
    EXPECT_EQ(0u, Cfg_OwnerChangedMark(0));

    // An empty pair is a sign-out: the account texts, the third-party identity, the card and the
    // groups must all go, not just the id and token.
    ASSERT_EQ(0, Cfg_SetOwnerTokenInf("", ""));
    const stru_NQ_OWNER_ACCOUNT_INF *a = NQ_GetOwnerAccountInfo();
    EXPECT_STREQ("", a->acUserId);
    EXPECT_STREQ("", a->accoutemail);
    EXPECT_STREQ("", a->thirdid);
    EXPECT_EQ(0u, a->thirdtype);
    EXPECT_STREQ("", a->struVCard.acNickName);
    EXPECT_EQ(nullptr, Cfg_FindGroupNode("G1"));
    ASSERT_EQ(0, Cfg_SaveOwnerUsrCfg());
    // The key is left out altogether rather than written as an empty string.
    EXPECT_EQ("false", Jq("has(\"userid\")", CoreFile("ownercfg.db")));

    // Empties the log so that the count below covers nothing but the restart.
    nqfake::Calls().Clear();
    Restart();
    EXPECT_EQ(0u, nqfake::Calls().Count("Cfg_FindAndCreatPeerDevNode")) << "no per-user file is loaded";
    char acUid[8];
    EXPECT_EQ(-1, Cfg_GetOwnerUserId(acUid, sizeof(acUid)));
}

TEST_F(OwnerCoreTest, CoreFileRoundTripsInKeyOrderWithTheLinkKeyProtected) {
    Cfg_SetLocalSignAddr("sign.example:443");
    Cfg_SetLinkSvrAddr("10.0.0.1", "fe80::1", 8443, "link.example");
    stru_CFG_LINK_ENC struEnc = {2, "LINKkey0123456789", "lv1"};
    Cfg_SetLinkEncInfo(&struEnc);
    NQ_SetCountry("CN");
    Cfg_SaveCoreCfg();
    std::string path = CoreFile("corecfg.db");
    // Compares the complete key list in file order, so a new or moved key has to be entered here
    // as well.
    EXPECT_EQ(R"(["syncflag","linkPort","ispTime","pushsdkversion","pushtoken","pushplatfrom","SignAddr",)"
              R"("AbilityAddr","linkAddrIpv4","linkAddrIpv6","linkSrvid","region","zone","netip","cachepath",)"
              R"("EncType","EncKey","EncLv","countryid"])",
              Jq("keys_unsorted", path));
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));
    // Searches for just the beginning of the key, so even a partly readable key would be noticed.
    EXPECT_EQ(std::string::npos, acctest::ReadFile(path).find("LINKkey"));

    Restart();
    stru_CFG_LINK_ENC struBack = {};
    Cfg_GetLinkEncInfo(&struBack);
    EXPECT_STREQ("LINKkey0123456789", struBack.acEncKey);
    EXPECT_EQ(2, struBack.iEncType);
    stru_CFG_LINK_ADDR struAddr = {};
    ASSERT_EQ(0, Cfg_GetLinkSvrAddr(&struAddr));
    EXPECT_STREQ("10.0.0.1", struAddr.acIpv4);
    EXPECT_EQ(8443, struAddr.usPort);
    char acCountry[32];
    ASSERT_EQ(0, Cfg_GetCountry(acCountry, sizeof(acCountry)));
    EXPECT_STREQ("CN", acCountry);

    // A file with the link key in clear: it must be read as it stands.
    acctest::WriteFile(path, R"({"EncKey":"oldclearkey","linkPort":"80","SignAddr":"s"})");
    Restart();
    Cfg_GetLinkEncInfo(&struBack);
    EXPECT_STREQ("oldclearkey", struBack.acEncKey);
    // No setter ran since the restart, so reading the clear key must itself have marked the file
    // for this save.
    Cfg_SaveCoreCfg();
    EXPECT_EQ(std::string::npos, acctest::ReadFile(path).find("oldclearkey")) << "written protected at the next save";
}

TEST_F(OwnerCoreTest, SameSignAddressKeepsTheLinkAddressAndAnotherClearsIt) {
    Cfg_SetLocalSignAddr("one.example");
    Cfg_SetLinkSvrAddr("10.0.0.1", "fe80::1", 8443, "");
    Cfg_SaveCoreCfg();
    // A precondition for the next check: bit 0 must be clear, or the repeated address could not be
    // shown to set nothing.
    ASSERT_EQ(0u, Cfg_CoreMarks() & 1);
    Cfg_SetLocalSignAddr("one.example");
    EXPECT_EQ(0u, Cfg_CoreMarks() & 1);
    stru_CFG_LINK_ADDR a = {};
    Cfg_GetLinkSvrAddr(&a);
    EXPECT_STREQ("10.0.0.1", a.acIpv4);
    // The link address holds only for the sign address it was stored under. A different one marks
    // the change and empties both the IPv4 and the IPv6 text.
    Cfg_SetLocalSignAddr("two.example");
    EXPECT_EQ(1u, Cfg_CoreMarks() & 1);
    Cfg_GetLinkSvrAddr(&a);
    EXPECT_STREQ("", a.acIpv4);
    EXPECT_STREQ("", a.acIpv6);
}

TEST_F(OwnerCoreTest, NewVersionEqualToTheAppsOwnNeverAsksForANotice) {
    NQ_SetAppVersion("2.0.1");
    // The offered version equals the one the application reports, so no notice is due although the
    // update flag is 1.
    Cfg_SetNewVersionInf(1, "2.0.1", "t", "b", "u");
    EXPECT_EQ(0, Cfg_GetNeedNtcFlag());
    Cfg_SetNewVersionInf(1, "2.1.0", "t", "b", "u");
    EXPECT_EQ(1, Cfg_GetNeedNtcFlag());
    // A forced update (flag 2) is never silenced by the application.
    Cfg_SetNewVersionInf(2, "2.2.0", "t", "b", "u");
    // With flag 2 the request to ignore the version has no effect, and the notice stays due.
    NQ_UserIgnoreNewAppVersion(1);
    EXPECT_EQ(1, Cfg_GetNeedNtcFlag());
    Cfg_SaveCoreCfg();
    EXPECT_EQ(R"({"UpdateFlag":"2","NewVersion":"2.2.0","Title":"t"})",
              Jq("{UpdateFlag,NewVersion,Title}", CoreFile("newversion.db")));
}

TEST_F(OwnerCoreTest, LookupsOfTheCoreFolder) {
    acctest::WriteFile(CoreFile("weburlcfg.db"), R"({"PageUrls":[{"PageType":"3","PageUrl":"https://h/p"}]})");
    Restart();
    char acUrl[512];
    // Fills the buffer with a known character, so that any write on the failing path would show.
    memset(acUrl, 'x', sizeof(acUrl));
    EXPECT_EQ(-1, NQ_GetWebPageUrlByType(9, acUrl));
    EXPECT_EQ('x', acUrl[0]) << "the buffer stays untouched";
    ASSERT_EQ(0, NQ_GetWebPageUrlByType(3, acUrl));
    EXPECT_STREQ("https://h/p", acUrl);
    EXPECT_EQ(nullptr, NQ_GetAdvertInfByPstID("1"));
    NQ_SetCountry("DE");
    Cfg_SaveCoreCfg();
    // The code was just saved, so setting the same one again must not cause another write.
    NQ_SetCountry("DE");
    EXPECT_EQ(0u, Cfg_CoreMarks() & 1) << "the stored code marks nothing";
}

TEST_F(OwnerCoreTest, FillingTheAccountEntriesLeavesTheTasksAddDeviceStateInPlace) {
    stru_CFG_TASK_SLOTS t = {};
    t.pfunSetAddDevState = [](int s) {
        nqfake::Calls().Add("task:" + std::to_string(s));
        return 7;
    };
    CfgTask_MergeSlots(&t);
    // Filling the account entries comes after the merge on purpose: it must add its own entries
    // without overwriting the one the task put in.
    Account_FillSlot();
    EXPECT_EQ(7, Cfg_SetAddDevState(4));
    EXPECT_EQ(1u, nqfake::Calls().Count("task:4"));
    EXPECT_EQ(0, Cfg_SetLinkSvrAddr("1.2.3.4", "", 1, ""));
    stru_CFG_LINK_ADDR a = {};
    ASSERT_EQ(0, Cfg_GetLinkSvrAddr(&a));
    EXPECT_STREQ("1.2.3.4", a.acIpv4) << "the account side holds the link address";
}

// Domain request: sent once the link runs, answered, timed out and resent on the test clock.
class DomainTest : public AccountTest {
protected:
    // Reads the SEQID of the newest request. 0 means that nothing was sent, and tests use it as
    // "no id"; the parsed tree is freed before returning.
    uint32_t LastSeqId() {
        auto bodies = nqfake::GetState().linkBodies;
        if (bodies.empty()) {
            return 0;
        }
        ST_KESTA_JSON *p = Kesta_Json_Parse(bodies.back().c_str());
        uint32_t ui = static_cast<uint32_t>(Acc_JsonInt(p, "SEQID"));
        Kesta_Json_Delete(p);
        return ui;
    }
};

TEST_F(DomainTest, AnswerFillsTheDomainsOnceAndARefusalKeepsTheOldOnes) {
    NQ_SetAuthInfo("C1", "A1");
    NQ_SetCountry("FR");
    // Status 1 is a link that is not running yet and 5 one that is; the task may send only in the
    // second state.
    nqfake::GetState().iLinkStatus = 1;
    Cfg_Task_GetDomain(100);
    EXPECT_TRUE(nqfake::GetState().linkBodies.empty()) << "nothing before the link runs";
    nqfake::GetState().iLinkStatus = 5;
    Cfg_Task_GetDomain(100);
    ASSERT_EQ(1u, nqfake::GetState().linkBodies.size());
    EXPECT_EQ(R"({"AppID":"A1","Companyid":"C1","CountryID":"FR"})",
              Shell("echo '" + nqfake::GetState().linkBodies[0] + "' | jq -c .BODY"));
    uint32_t uiId = LastSeqId();
    // Takes the callback out of the pending table, so the test plays the link's part and delivers
    // the answer itself. The parsed message passes to the callback, which is why it is not freed
    // here.
    PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(uiId);
    ASSERT_NE(nullptr, pfun);
    pfun(uiId, Kesta_Json_Parse(R"({"CODE":0,"BODY":{"SrvDomain":"s","WebDomain":"w","LogDomain":"l",)"
                                R"("AlexaDomain":"a"}})"));
    Cfg_Task_GetDomain(101);
    Cfg_SaveCoreCfg();
    char s[256], w[256], l[256], a[256];
    NQ_GetDomainAddr(s, w, l, a);
    EXPECT_STREQ("s", s);
    EXPECT_STREQ("a", a);
    // The whole file is compared, so it holds exactly the four domains.
    EXPECT_EQ(R"({"SrvDomain":"s","WebDomain":"w","LogDomain":"l","AlexaDomain":"a"})",
              Jq(".", CoreFile("domain.db")));
    Cfg_Task_GetDomain(500);
    EXPECT_EQ(1u, nqfake::GetState().linkBodies.size()) << "asked once per start";

    Restart();
    Cfg_Task_GetDomain(600);
    uiId = LastSeqId();
    pfun = Tras_TakeRspCbNode(uiId);
    ASSERT_NE(nullptr, pfun);
    // The refusal code comes as a string. It must leave the domains read from the file as they
    // are.
    pfun(uiId, Kesta_Json_Parse(R"({"CODE":"5001"})"));
    Cfg_Task_GetDomain(601);
    // Outputs the caller does not need may be null.
    NQ_GetDomainAddr(s, nullptr, nullptr, nullptr);
    EXPECT_STREQ("s", s);
    Cfg_Task_GetDomain(700);
    // One request before the restart and one after it: a refusal counts as an answer and brings no
    // further request in the same run.
    EXPECT_EQ(2u, nqfake::GetState().linkBodies.size());
}

TEST_F(DomainTest, UnansweredRequestIsSentAgainAfterFifteenSecondsAndTheLateAnswerDropped) {
    Cfg_Task_GetDomain(1000);
    uint32_t uiFirst = LastSeqId();
    ASSERT_NE(0u, uiFirst);
    // At 1015 exactly 15 seconds have passed, which is not yet a timeout.
    Cfg_Task_GetDomain(1015);
    EXPECT_EQ(1u, nqfake::GetState().linkBodies.size());
    // At 16 seconds the request is given up and its callback removed; the new request goes out on
    // the following pass at 1017. Timing out and sending again take two passes, so the test needs
    // both.
    Cfg_Task_GetDomain(1016);
    EXPECT_EQ(nullptr, Tras_FindRspCbNode(uiFirst)) << "the old SEQID finds no receiver";
    Cfg_Task_GetDomain(1017);
    ASSERT_EQ(2u, nqfake::GetState().linkBodies.size());
    EXPECT_NE(uiFirst, LastSeqId());
}

}  // namespace

namespace {

TEST_F(OwnerCoreTest, AccessPointJoinTakesTheOldProtocolOnlyForAnOldProtocolNode) {
    // Stubs for the two join commands. Each logs its own prefix, so the log tells which protocol
    // was taken.
    stru_CMD_SLOTS s = {};
    s.pfunSetAndAddPeerApDevice = [](uint32_t id, const char *did, const char *, const char *, const char *,
                                     const char *, int, const char *area, const char *) {
        nqfake::Calls().Add("new:" + std::to_string(id) + ":" + did + ":" + area);
        return 0;
    };
    s.pfunOldNtfApDeviceJoinGroup = [](uint32_t id, const char *did, const char *, const char *, const char *) {
        nqfake::Calls().Add("old:" + std::to_string(id) + ":" + did);
        return 0;
    };
    Cmd_FillSlots(&s);
    // The second field marks OLD1 as a node of the old protocol. NONODE has no entry at all and
    // must therefore go the new way.
    nqfake::GetState().devices["OLD1"] = {0, 1};
    EXPECT_EQ(0, NQ_NotifyPeerDeviceJoinGroupByAP(1, "NONODE", "G", "ssid", "wifipw", "bc", 0));
    EXPECT_EQ(0, NQ_NotifyPeerDeviceJoinGroupByAP(2, "OLD1", "G", "ssid", "wifipw", "bc", 0));
    EXPECT_EQ(0, NQ_NotifyPeerDeviceJoinGroupByAPEx(3, "NEW1", "G", "ssid", "wifipw", "bc", 1, "EU", "DE"));
    // An empty device id is refused before either command is reached, so it leaves no entry in the
    // log below.
    EXPECT_EQ(-1, NQ_NotifyPeerDeviceJoinGroupByAP(4, "", "G", "ssid", "wifipw", "bc", 0));
    // Compares the whole log, so a device reached by both commands would fail. The first entry
    // ends in an empty area because the plain call has none to give.
    EXPECT_EQ((std::vector<std::string>{"new:1:NONODE:", "old:2:OLD1", "new:3:NEW1:EU"}), nqfake::Calls().Take());
    // Takes the stubs out again, since the command slots outlive this test.
    Cmd_FillSlots(nullptr);
}

}  // namespace

namespace {

// The local client's Device and Camera items: the change rules of the language, OS type and SDK version, the files
// in the device item form, and what an older or damaged file gives.
TEST_F(OwnerCoreTest, LocalDeviceItemTakesLanguageOsTypeAndSdkVersionAndSurvivesARestart) {
    // The core keeps its change flags across tests. Taking them and saving first gives the start
    // without marks that the next assertion demands.
    NqCore_GetChangeFlags(1);
    Cfg_SaveCoreCfg();
    ASSERT_EQ(0u, Cfg_LocalItemMarks());
    ASSERT_EQ(0, NQ_SetLocalLanguage(5));
    // Bit 1 belongs to the Device item, while the System item uses bit 4, so the exact value shows
    // that no other item was marked.
    EXPECT_EQ(1u, Cfg_LocalItemMarks());
    EXPECT_EQ(5u, Cfg_GetLocalLanguage());
    ASSERT_EQ(0, NQ_SetOSType(3));
    // Puts the version into the core's record, from where the save pass carries it into the device
    // file.
    NqCore_LoadStoredSdkVersion(NQ_SDK_VERSION);
    Cfg_SaveCoreCfg();
    EXPECT_EQ(0u, Cfg_LocalItemMarks());
    std::string path = CoreFile("devcfg.db");
    // The third value is NQ_SDK_VERSION in decimal, so this literal has to follow when the
    // constant changes.
    EXPECT_EQ(R"(["5","3","51642368"])", Jq("[.Language,.OsType,.SdkVersion]", path));
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));
    EXPECT_EQ("600", Shell("stat -c %a '" + path + "'"));

    // The same values again mark nothing.
    ASSERT_EQ(0, NQ_SetLocalLanguage(5));
    ASSERT_EQ(0, NQ_SetOSType(3));
    // Collects the core's changes without saving, so a mark wrongly set by the repeated values
    // would still be visible.
    Cfg_TakeCoreRecChanges();
    EXPECT_EQ(0u, Cfg_LocalItemMarks());

    // Sets the core's copy to zero, so that the version found after the restart must come from the
    // file.
    NqCore_LoadStoredSdkVersion(0);
    Restart();
    EXPECT_EQ(5u, Cfg_GetLocalLanguage());
    EXPECT_EQ(static_cast<uint32_t>(NQ_SDK_VERSION), NqCore_GetStoredSdkVersion());
    EXPECT_EQ(0u, Cfg_LocalItemMarks());
    // The OS type and the change flags live in the core beyond this test, so both are put back for
    // whatever runs next.
    NQ_SetOSType(0);
    NqCore_GetChangeFlags(1);
}

TEST_F(OwnerCoreTest, LocalCameraItemRoundTripsAndOlderOrDamagedFilesLoseNothing) {
    acctest::WriteFile(CoreFile("camercfg.db"),
                       R"({"Sign":"4","CamCnt":"1","CamList":[{"CamId":"0","CamName":"front"}]})");
    // A media key in clear, as an older file holds it, is read and written protected.
    acctest::WriteFile(CoreFile("devcfg.db"), R"({"Sign":"2","Language":"7","MulMedia":{"EncKey":"MEDIAkey99"}})");
    Restart();
    EXPECT_EQ(7u, Cfg_GetLocalLanguage());
    // Reading the clear media key marks the Device item by itself, which is how the file gets
    // rewritten without any setter.
    EXPECT_EQ(1u, Cfg_LocalItemMarks());
    // Nothing changed the camera item, so it is marked by hand to test that writing it back keeps
    // its list and its Sign value.
    Cfg_MarkLocalCameraChanged();
    Cfg_SaveCoreCfg();
    EXPECT_EQ(R"([1,"4"])", Jq("[(.CamList|length),.Sign]", CoreFile("camercfg.db")));
    std::string dev = acctest::ReadFile(CoreFile("devcfg.db"));
    EXPECT_EQ(std::string::npos, dev.find("MEDIAkey99"));
    // The rewrite caused by the key must keep the other members of the file.
    EXPECT_EQ(R"("2")", Jq(".Sign", CoreFile("devcfg.db")));
    // Once protected, a start reads it without marking the file again.
    Restart();
    EXPECT_EQ(0u, Cfg_LocalItemMarks());
    EXPECT_EQ(7u, Cfg_GetLocalLanguage());

    // Files that are not JSON, or whose members have the wrong types, leave the records as they were at start.
    acctest::WriteFile(CoreFile("devcfg.db"), "{\"Language\":");
    acctest::WriteFile(CoreFile("camercfg.db"), R"({"CamList":"x","CamCnt":{}})");
    Restart();
    EXPECT_EQ(0u, Cfg_GetLocalLanguage());
    // This one is valid JSON, but Language is an array and OsType is no number, so the values must
    // be ignored one by one.
    acctest::WriteFile(CoreFile("devcfg.db"), R"({"Language":[1],"OsType":"x"})");
    Restart();
    EXPECT_EQ(0u, Cfg_GetLocalLanguage());
}

}  // namespace

namespace {

// The core's platform settings reach corecfg.db at the save pass; one the core has no value for this run keeps what
// the file held.
TEST_F(OwnerCoreTest, SavePassWritesTheCoresAbilityAddressRegionAndServerId) {
    ASSERT_EQ(0, NQ_SetLocalAbilityPlatAddr("ability.example:443"));
    NqCore_SetRegion("EU-1");
    NqCore_SetServerId("srv-9");
    Cfg_SaveCoreCfg();
    std::string path = CoreFile("corecfg.db");
    EXPECT_EQ(R"(["ability.example:443","EU-1","srv-9"])", Jq("[.AbilityAddr,.region,.linkSrvid]", path));
    // The save pass must use up the address flag, or the same setting would be written again on
    // every pass.
    EXPECT_EQ(0u, NqCore_GetChangeFlags(0) & NQ_FLAG_PLAT_ADDR);

    // Blanks the core's own values, so that the second save has nothing to offer for these three
    // keys.
    NQ_SetLocalAbilityPlatAddr("");
    NqCore_SetRegion("");
    NqCore_SetServerId("");
    Restart();
    // Gives the save pass a reason to rewrite corecfg.db; without a change the file would stay as
    // it was and prove nothing.
    ASSERT_EQ(0, NQ_SetCountry("DE"));
    Cfg_SaveCoreCfg();
    EXPECT_EQ(R"(["ability.example:443","EU-1","srv-9","DE"])",
              Jq("[.AbilityAddr,.region,.linkSrvid,.countryid]", path));
    NqCore_GetChangeFlags(1);
}

// The local System item (companycfg.db): read at start, written back in the item form when marked; a damaged file
// changes nothing.
TEST_F(OwnerCoreTest, LocalSystemItemIsReadAtStartAndWrittenWhenMarked) {
    acctest::WriteFile(CoreFile("companycfg.db"),
                       R"({"Sign":"3","CompanyID":"COMP9","AppID":"APP9","CTEI":"CTEI9","GroupId":"GRP9"})");
    Restart();
    EXPECT_STREQ("APP9", Cfg_GetLocalDevInfo()->AppID);
    EXPECT_STREQ("GRP9", Cfg_GetLocalDevInfo()->GroupId);
    EXPECT_EQ(0u, Cfg_LocalItemMarks() & 4u) << "reading marks nothing";
    // Since reading sets no mark, one is set by hand to make the save write the item back.
    Cfg_MarkLocalSystemChanged();
    Cfg_SaveCoreCfg();
    EXPECT_EQ(0u, Cfg_LocalItemMarks());
    std::string path = CoreFile("companycfg.db");
    EXPECT_EQ(R"(["3","COMP9","APP9","CTEI9","GRP9"])", Jq("[.Sign,.CompanyID,.AppID,.CTEI,.GroupId]", path));
    EXPECT_EQ("0", Jq("[..|numbers]|length", path));
    EXPECT_EQ("600", Shell("stat -c %a '" + path + "'"));
    // Cut off after the key, so the parse fails and the values of the earlier run must not linger.
    acctest::WriteFile(path, R"({"AppID":)");
    Restart();
    EXPECT_STREQ("", Cfg_GetLocalDevInfo()->AppID) << "a file that is no JSON gives nothing";
}

// The local camera of the capture side: streams below the stream count, made when missing, and the description a
// push request carries.
TEST_F(OwnerCoreTest, LocalCameraAccessorsGiveTheCaptureStreams) {
    // Without a Camera item a zero-filled camera is made: it has no streams, but the talk parameters exist.
    EXPECT_EQ(nullptr, Cfg_GetLocalStreamNode(0));
    // Asking for the talk parameters creates the entry on first use; the second call below has to
    // return the same pointer.
    ST_NQ_AUDIO_NODE *a = Cfg_GetLocalCamStreamInf();
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, a->StreamID);
    EXPECT_EQ(a, Cfg_GetLocalCamStreamInf()) << "found again, not appended";
    stru_MD_STREAM_INF inf{};
    EXPECT_EQ(-1, Cfg_GetLocalStreamVideoParam(0, &inf));

    // StreamCount is 2 but only stream 1 is listed, which leaves stream 0 to be made on demand.
    // The current lens has id 2 and type 3, so mixing up the id and the type would show.
    acctest::WriteFile(CoreFile("camercfg.db"), R"({"Sign":"1","CamCnt":"1","CamList":[{"CamId":"0","StreamCount":"2",
        "Sensor":{"CurrentLenID":"2","Lens":[{"LenID":"1","LensType":"1"},{"LenID":"2","LensType":"3"}]},
        "AudioList":[{"StreamID":"0","EncType":"4","SampleRate":"16000","Channel":"1","Depth":"16"}],
        "Streamers":[{"StreamID":"1","Resolution":"2","Width":"1280","Height":"720","EncType":"1","FrameRate":"15",
        "BiteRate":"1024","Circle":{"Radius":"500","Angle":"1.5","C1X":"10","C1Y":"20","C2X":"30","C2Y":"40"},
        "Distortion":{"Fx":"0.5","Fy":"0.25","Fa":"1","Fb":"2","Scale":"0.75"}}]}]})");
    Restart();
    stru_NQ_STREAM_NODE *s1 = Cfg_GetLocalStreamNode(1);
    ASSERT_NE(nullptr, s1);
    EXPECT_EQ(1280u, s1->Width);
    // The same pointer on a second call means the node was found and not built anew.
    EXPECT_EQ(s1, Cfg_GetLocalStreamNode(1));
    stru_NQ_STREAM_NODE *s0 = Cfg_GetLocalStreamNode(0);
    ASSERT_NE(nullptr, s0) << "a stream below the count is made, zero-filled";
    EXPECT_EQ(0, s0->StreamID);
    EXPECT_EQ(0u, s0->Width);
    // Ids run from 0 to the stream count minus 1, so with a count of 2 the id 2 is already
    // outside.
    EXPECT_EQ(nullptr, Cfg_GetLocalStreamNode(2));
    EXPECT_EQ(16000u, Cfg_GetLocalCamStreamInf()->SampleRate);

    ASSERT_EQ(0, Cfg_GetLocalStreamVideoParam(1, &inf));
    // CurrentLenID 2 selects the second entry of the lens list, whose LensType is 3; taking the
    // first lens would give 1.
    EXPECT_EQ(3u, inf.uiLensType) << "the lens the camera works with";
    // Comparing vectors checks all the fields at once, and a failure prints both sides in full.
    EXPECT_EQ((std::vector<uint32_t>{2, 1280, 720, 1, 15, 1024}),
              (std::vector<uint32_t>{inf.struVideo.uiResolution, inf.struVideo.uiWidth, inf.struVideo.uiHeight,
                                     inf.struVideo.uiEncType, inf.struVideo.uiFrameRate, inf.struVideo.uiBitRate}));
    EXPECT_EQ((std::vector<uint32_t>{500, 10, 20, 30, 40}),
              (std::vector<uint32_t>{inf.struCircle.uiRadius, inf.struCircle.uiC1X, inf.struCircle.uiC1Y,
                                     inf.struCircle.uiC2X, inf.struCircle.uiC2Y}));
    EXPECT_DOUBLE_EQ(1.5, inf.struCircle.dAngle);
    // Exact comparison works here because 0.5, 0.25, 1, 2 and 0.75 can all be held in binary
    // without rounding.
    EXPECT_EQ((std::vector<double>{0.5, 0.25, 1, 2, 0.75}),
              (std::vector<double>{inf.struDistortion.dFx, inf.struDistortion.dFy, inf.struDistortion.dFa,
                                   inf.struDistortion.dFb, inf.struDistortion.dScale}));
    EXPECT_EQ(-1, Cfg_GetLocalStreamVideoParam(1, nullptr));
    EXPECT_EQ(-1, Cfg_GetLocalStreamVideoParam(7, &inf));
}

}  // namespace
