// Sign-in: the login bodies, the answers (signed in, refused, suggest-bind with bind and merge), and a user change
// without a sign-out, which must not mix two users' groups.
#include <cstring>
#include <string>
#include <vector>

#include "account_fixture.h"

namespace {

using acctest::AccountTest;
using acctest::Answer;
using acctest::Shell;

// Drives sign-in, account binding, merging and QR sign-in with the link replaced by nqfake. A
// request goes out under an id, its body is read back from the recorded link bodies, and Answer
// feeds a reply for the same id; the callbacks then store what they were given in global vectors
// for the test to inspect. The fixture empties those vectors and registers the callbacks before
// each test, and unregisters them afterwards. Tests that check groups write the user's group file
// first, because adopting a user is what loads it.
struct LoginCall {
    uint32_t uiId;
    int iCode;
    // A std::string cannot hold null, so null is noted separately. This lets a test tell a null
    // text from an empty one.
    bool bUserInfNull;
    std::string userInf;
    int iFirst;
    bool bSuggestNull;
    std::string suggest;
};
// The callbacks are plain function pointers without a context argument, so their results have to
// go through globals.
std::vector<LoginCall> g_logins;
std::vector<std::pair<uint32_t, int>> g_common;
struct BindCall {
    uint32_t uiId;
    int iCode;
    int iMerge;
    bool bTokenNull;
    std::string token;
};
std::vector<BindCall> g_binds;

// Building a std::string from a null pointer is undefined, so null becomes "" here and the flag
// beside it keeps the difference.
void LoginCb(uint32_t id, int code, const char *inf, int first, const char *sug) {
    g_logins.push_back({id, code, inf == nullptr, inf ? inf : "", first, sug == nullptr, sug ? sug : ""});
}
void CommonCb(uint32_t id, int code) { g_common.emplace_back(id, code); }
void BindCb(uint32_t id, int code, int merge, const char *token) {
    g_binds.push_back({id, code, merge, token == nullptr, token ? token : ""});
}


// The newest body is at the back; an empty string means that nothing was sent.
std::string LastBody() {
    auto bodies = nqfake::GetState().linkBodies;
    return bodies.empty() ? std::string() : bodies.back();
}

// Runs the filter over a JSON text by way of a temporary file. The filter stands between single
// quotes in the shell, so it may hold double quotes but no single quote.
std::string JqText(const std::string &filter, const std::string &json) {
    acctest::WriteFile("/tmp/i9-login-body.json", json);
    return Shell("jq -c '" + filter + "' /tmp/i9-login-body.json");
}

class LoginTest : public AccountTest {
protected:
    void SetUp() override {
        AccountTest::SetUp();
        // The vectors outlive a test, so leftovers would shift the indexes and counts that the
        // tests check.
        g_logins.clear();
        g_common.clear();
        g_binds.clear();
        // Supplies the CompanyID and AppID values that the request bodies carry.
        NQ_SetAuthInfo("CO", "APP");
        NQ_SetUsrLoginRspCbFunc(LoginCb);
        NQ_SetDeviceCommonRspFun(CommonCb);
        NQ_SetBindAccountRspCbFunc(BindCb);
    }
    void TearDown() override {
        // Unregistered before the base class tears down, so nothing that runs during the teardown
        // can still report into the vectors.
        NQ_SetUsrLoginRspCbFunc(nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        NQ_SetBindAccountRspCbFunc(nullptr);
        AccountTest::TearDown();
    }
    // Writes a group file for the user with the given group ids.
    void GroupFileOf(const std::string &uid, const std::vector<std::string> &gids) {
        std::string folder = Config() + "/" + acctest::Md5Name(uid);
        Shell("mkdir -p '" + folder + "'");
        std::string list;
        for (const std::string &g : gids) {
            // Puts a comma before every entry but the first: GM1 and GM2 become
            // {"grpid":"GM1"},{"grpid":"GM2"}. Ids go in unescaped, so they must not hold quotes
            // or backslashes.
            list += (list.empty() ? "" : ",") + std::string(R"({"grpid":")") + g + R"("})";
        }
        acctest::WriteFile(folder + "/groupcfg.db", R"({"grplist":[)" + list + R"(],"syncflag":"1"})");
    }
    void SignIn(uint32_t id, const std::string &uid, const std::string &token) {
        // A failed ASSERT returns from this helper only, not from the calling test, which goes on
        // with its own checks. The answer must carry the id of the request to find its receiver.
        ASSERT_EQ(0, NQ_LoginByMobile(id, "13800000000", "pw"));
        ASSERT_TRUE(Answer(id, R"({"CODE":0,"BODY":{"UID":")" + uid + R"(","UserToken":")" + token + R"("}})"));
    }
    std::vector<std::string> GroupIds() {
        std::vector<std::string> out;
        stru_QUIL_LIST *l = NQ_GetGroupInfoList();
        stru_QUIL_LIST_ITER it;
        for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopHead(l, &it)); g != nullptr;
             g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(l, &it))) {
            // Released entries can stay in the list with a use flag of 0, so they are skipped
            // rather than reported as groups.
            if (g->uiUseFlag != 0) {
                out.push_back(g->acGroupId);
            }
        }
        return out;
    }
};

TEST_F(LoginTest, LoginBodiesCarryTheirKeysAsStrings) {
    const struct {
        const char *name;
        // The lambdas capture nothing, which is what lets them convert to this plain function
        // pointer; each gets its id from the loop.
        int (*send)(uint32_t);
        const char *keys;
        const char *type;
    } cases[] = {
        {"mobile", [](uint32_t id) { return NQ_LoginByMobile(id, "138", "pw1"); },
         R"(["CompanyID","AppID","AccountType","Account","Password","Language","PushToken","PushPlatform"])", "2"},
        {"email", [](uint32_t id) { return NQ_LoginByEmail(id, "a@b.c", "pw1"); },
         R"(["CompanyID","AppID","AccountType","Account","Password","Language","PushToken","PushPlatform"])", "1"},
        {"mobile code", [](uint32_t id) { return NQ_LoginByMobileVerifyCode(id, "138", "1234"); },
         R"(["CompanyID","AppID","AccountType","Account","VerifyCode","Language","PushToken","PushPlatform"])", "2"},
        {"email code", [](uint32_t id) { return NQ_LoginByEmailVerifyCode(id, "a@b.c", "1234"); },
         R"(["CompanyID","AppID","AccountType","Account","VerifyCode","Language","PushToken","PushPlatform"])", "1"},
        {"third, open id", [](uint32_t id) { return NQ_LoginByThirdParty(id, 20, "oid", "acc"); },
         R"(["CompanyID","AppID","AccountType","OpenID","AccessToken","Language","PushToken","PushPlatform"])", "20"},
        {"third, no open id", [](uint32_t id) { return NQ_LoginByThirdParty(id, 21, "", "acc"); },
         R"(["CompanyID","AppID","AccountType","AccessToken","Language","PushToken","PushPlatform"])", "21"},
        {"platform", [](uint32_t id) { return NQ_LoginByMspPlat(id, 7, "acct", "oid", "acc"); },
         R"(["CompanyID","AppID","AccountType","Account","OpenID","AccessToken","Language","PushToken",)"
         R"("PushPlatform"])",
         "7"},
    };
    // Counting up before each send gives the ids 101, 102 and so on, so an expected SEQID can
    // match just one request.
    uint32_t id = 100;
    for (const auto &c : cases) {
        ASSERT_EQ(0, c.send(++id)) << c.name;
        // One jq run per body: keys, the types of the values, AccountType, SEQID, METHOD.
        EXPECT_EQ(std::string("[") + c.keys + R"(,["string"],")" + c.type + R"(",")" + std::to_string(id) +
                      R"(","4114"])",
                  JqText("[(.BODY|keys_unsorted),([.BODY[]|type]|unique),.BODY.AccountType,.SEQID,.METHOD]",
                         LastBody()))
            << c.name;
    }
}

TEST_F(LoginTest, SignedInAnswerMakesTheOwnerAndReachesTheLoginCallback) {
    ASSERT_EQ(0, NQ_LoginByMobile(7, "13800000000", "pw"));
    // The account is stored as soon as the request is sent, before any answer; a refusal has to
    // take it back.
    EXPECT_STREQ("13800000000", NQ_GetOwnerAccountInfo()->accoutMobile);
    // UserInf is JSON carried inside a JSON string, so its quotes are escaped once more here, and
    // the callback must receive it unescaped as {"n":1}. An empty SuggestbindInf means there is
    // nothing to bind, and the user is signed in at once.
    ASSERT_TRUE(Answer(7, R"({"CODE":0,"BODY":{"UID":"U1","UserToken":"TOK1","UserInf":"{\"n\":1}",)"
                          R"("FirstLoginFlag":"1","SuggestbindInf":""}})"));
    ASSERT_EQ(1u, g_logins.size());
    EXPECT_EQ(0, g_logins[0].iCode);
    EXPECT_EQ(R"({"n":1})", g_logins[0].userInf);
    EXPECT_EQ(1, g_logins[0].iFirst);
    EXPECT_STREQ("U1", NQ_GetUserId());
    EXPECT_STREQ("TOK1", NQ_GetUserToken());
    EXPECT_EQ(1u, nqfake::Calls().Count("Event_PushMsg(13,0,(null))"));
    EXPECT_EQ(1u, nqfake::Calls().Count("Cfg_ReqAllDevIotStatus()"));
    // While a login callback is registered, the common callback must not hear of the same answer
    // as well.
    EXPECT_TRUE(g_common.empty());
}

TEST_F(LoginTest, RefusedLoginReportsTheCodeWithNullTextsAndClearsTheStoredAccount) {
    ASSERT_EQ(0, NQ_LoginByMobile(8, "13800000000", "pw"));
    // CODE arrives as a string here and as a number in the second half of the test; both forms
    // must give the same kind of result.
    ASSERT_TRUE(Answer(8, R"({"CODE":"1003"})"));
    ASSERT_EQ(1u, g_logins.size());
    EXPECT_EQ(1003, g_logins[0].iCode);
    EXPECT_TRUE(g_logins[0].bUserInfNull);
    EXPECT_TRUE(g_logins[0].bSuggestNull);
    // Sending had stored the mobile number, so the refusal must clear it along with leaving no
    // user id.
    EXPECT_STREQ("", NQ_GetOwnerAccountInfo()->accoutMobile);
    EXPECT_STREQ("", NQ_GetUserId());

    NQ_SetUsrLoginRspCbFunc(nullptr);
    ASSERT_EQ(0, NQ_LoginByEmail(9, "a@b.c", "pw"));
    ASSERT_TRUE(Answer(9, R"({"CODE":5})"));
    ASSERT_EQ(1u, g_common.size()) << "without a login callback the common one hears of it";
    EXPECT_EQ(9u, g_common[0].first);
    EXPECT_EQ(5, g_common[0].second);
}

TEST_F(LoginTest, LinkDownLeavesNothingPendingAndTheOwnerUntouched) {
    // Makes the fake link refuse to send, so the login fails after its bookkeeping may already
    // have begun.
    nqfake::GetState().iLinkSendResult = -1;
    EXPECT_EQ(-1, NQ_LoginByMobile(10, "13800000000", "pw"));
    // Both records of the request, the user request node and the answer callback, must be gone;
    // otherwise a later use of id 10 could meet a stale entry.
    EXPECT_EQ(nullptr, NQ_FindUsrReqNode(10));
    EXPECT_EQ(nullptr, Tras_FindRspCbNode(10));
    // The account is kept only when sending succeeded, the counterpart of the check made right
    // after a successful send.
    EXPECT_STREQ("", NQ_GetOwnerAccountInfo()->accoutMobile);
    EXPECT_EQ(-1, NQ_BindAccountEx(11, 2, "139", "", 0, 0)) << "the authenticated path before sign-in";
}

TEST_F(LoginTest, SuggestBindHoldsTheIdentityUntilTheBindAdoptsIt) {
    SignIn(1, "OLD", "TOKOLD");
    // NEW's group file exists before the bind, so that adopting NEW has something to load.
    GroupFileOf("NEW", {"GN"});
    ASSERT_EQ(0, NQ_LoginByMobile(2, "13800000000", "pw"));
    // Suggestlevel 2 holds the identity back: NEW and TOKNEW are remembered, the callback receives
    // the suggestion, and OLD stays the owner.
    ASSERT_TRUE(Answer(2, R"({"CODE":0,"BODY":{"UID":"NEW","UserToken":"TOKNEW",)"
                          R"("SuggestbindInf":"{\"Suggestlevel\":2}"}})"));
    EXPECT_STREQ("OLD", NQ_GetUserId()) << "the owner stays until the bind";
    EXPECT_EQ(R"({"Suggestlevel":2})", g_logins.back().suggest);

    // Bind requests take the authenticated path, which refuses to send until the link is
    // authorised.
    nqfake::GetState().bLinkAuthorised = true;
    // With an empty verify code both VerifyPlatform and VerifyCode are left out of the body; the
    // next call, with "777" and platform 3, carries them.
    ASSERT_EQ(0, NQ_BindAccountEx(3, 2, "13900000000", "", 0, 1));
    EXPECT_EQ(R"(["AccountType","Account","AppID","FirstLoginFlag"])", JqText(".BODY|keys_unsorted", LastBody()));
    ASSERT_EQ(0, NQ_BindAccountEx(4, 1, "x@y.z", "777", 3, 0));
    EXPECT_EQ(R"(["AccountType","Account","AppID","VerifyPlatform","VerifyCode","FirstLoginFlag"])",
              JqText(".BODY|keys_unsorted", LastBody()));
    EXPECT_EQ(R"("4164")", JqText(".METHOD", LastBody()));

    // Request 3 is answered while request 4 is still open. An answer without BODY records the
    // bound mobile number but leaves the held identity waiting.
    ASSERT_TRUE(Answer(3, R"({"CODE":0})"));
    EXPECT_STREQ("OLD", NQ_GetUserId()) << "a bind answer without BODY adopts nobody";
    EXPECT_STREQ("13900000000", NQ_GetOwnerAccountInfo()->accoutMobile);
    ASSERT_EQ(1u, g_binds.size());
    EXPECT_EQ(0, g_binds[0].iMerge);
    EXPECT_TRUE(g_binds[0].bTokenNull);

    // This BODY names no user, so NEW and its token can come only from what the login answer left
    // behind.
    ASSERT_TRUE(Answer(4, R"({"CODE":0,"BODY":{"MergeFlag":"0"}})"));
    EXPECT_STREQ("NEW", NQ_GetUserId());
    EXPECT_STREQ("TOKNEW", NQ_GetUserToken());
    EXPECT_EQ(std::vector<std::string>{"GN"}, GroupIds());
}

TEST_F(LoginTest, MergeAnswerMakesTheMergedAccountTheOwnerWithItsFiles) {
    SignIn(1, "A", "TA");
    GroupFileOf("M", {"GM1", "GM2"});
    nqfake::GetState().bLinkAuthorised = true;
    // Agreeing to a merge sends just the merge token; the answer then names the account that
    // becomes the owner.
    ASSERT_EQ(0, NQ_UserAgreeMergeAccout(5, "MERGEtok"));
    EXPECT_EQ(R"({"MergeToken":"MERGEtok"})", JqText(".BODY", LastBody()));
    EXPECT_EQ(R"("4148")", JqText(".METHOD", LastBody()));
    ASSERT_TRUE(Answer(5, R"({"CODE":0,"BODY":{"UID":"M","UserToken":"TM"}})"));
    EXPECT_STREQ("M", NQ_GetUserId());
    // Adopting M has to load M's group file as well, so both groups appear without a further call.
    EXPECT_EQ((std::vector<std::string>{"GM1", "GM2"}), GroupIds());
    ASSERT_FALSE(g_common.empty());
    EXPECT_EQ(5u, g_common.back().first);
}

TEST_F(LoginTest, AnotherUsersSignInDropsTheFirstUsersGroupsAndNeverWritesThemIntoItsFolder) {
    GroupFileOf("A", {"GA1", "GA2"});
    GroupFileOf("B", {"GB1"});
    std::string fileA = UserFile("A", "groupcfg.db");
    // Takes a digest of A's file before anyone signs in; cut keeps the 64 hex digits and drops the
    // file name that sha256sum prints.
    std::string before = Shell("sha256sum '" + fileA + "' | cut -c1-64");
    SignIn(1, "A", "TA");
    EXPECT_EQ((std::vector<std::string>{"GA1", "GA2"}), GroupIds());
    SignIn(2, "B", "TB");
    EXPECT_EQ(std::vector<std::string>{"GB1"}, GroupIds());
    // The save after the user change is the moment when A's groups could end up in B's folder, or
    // A's file could be rewritten from B's list. The checks below cover both.
    ASSERT_EQ(0, Cfg_SaveUserCfg());
    EXPECT_EQ(before, Shell("sha256sum '" + fileA + "' | cut -c1-64"));
    EXPECT_EQ("1", Jq(".grplist|length", UserFile("B", "groupcfg.db")));
}

TEST_F(LoginTest, QrCodeSignInAdoptsTheUserAndLoadsItsFiles) {
    GroupFileOf("Q", {"GQ"});
    ASSERT_EQ(0, NQ_SetUserLoginInfByQrcode("TQ", "Q"));
    EXPECT_STREQ("Q", NQ_GetUserId());
    EXPECT_EQ(std::vector<std::string>{"GQ"}, GroupIds());
    // A locally produced token comes without a user, so the id must become empty and Q's groups
    // must leave memory while the new token is in place.
    ASSERT_EQ(0, NQ_SetLocalProduceUsrToken("PTOK"));
    EXPECT_STREQ("", NQ_GetUserId());
    EXPECT_STREQ("PTOK", NQ_GetUserToken());
    EXPECT_TRUE(GroupIds().empty());
}

}  // namespace

namespace {

TEST_F(LoginTest, OddAnswersAreCutToTheirFieldsAndNeverCrash) {
    const std::string longText(5000, 'L');
    // In order: BODY that is no object, fields of the wrong type, texts of 5000 characters, CODE
    // that is an array with a null BODY, and a bind suggestion that cannot be parsed.
    const std::string cases[] = {
        R"({"CODE":0,"BODY":"not an object"})",
        R"({"CODE":0,"BODY":{"UID":12345,"UserToken":["x"],"FirstLoginFlag":{}}})",
        R"({"CODE":0,"BODY":{"UID":")" + longText + R"(","UserToken":")" + longText + R"(","UserInf":")" + longText +
            R"("}})",
        R"({"CODE":[],"BODY":null})",
        R"({"CODE":0,"BODY":{"UID":"U5","UserToken":"T5","SuggestbindInf":"{not json"}})",
    };
    uint32_t id = 300;
    for (const std::string &c : cases) {
        ASSERT_EQ(0, NQ_LoginByMobile(++id, "13800000000", "pw"));
        ASSERT_TRUE(Answer(id, c)) << c;
        // The user id keeps at most 31 characters and the token 32, whatever the answer holds.
        EXPECT_LE(strlen(NQ_GetUserId()), 31u) << c;
        EXPECT_LE(strlen(NQ_GetUserToken()), 32u) << c;
        // Even an unusable answer must release its request, or the entry would stay pending for
        // good.
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(id)) << c;
    }
    EXPECT_STREQ("U5", NQ_GetUserId()) << "unreadable SuggestbindInf counts as level 0: signed in";
    // Guards the index below. Entry 2 is the over-long case only if each of the two cases before
    // it reached the callback exactly once.
    ASSERT_GE(g_logins.size(), 3u);
    EXPECT_EQ(longText, g_logins[2].userInf) << "texts handed to the callback are the answer's, whole";
}

}  // namespace
