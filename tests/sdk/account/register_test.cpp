// Registration, verify codes, passwords, lookups and binds: one table of bodies, the answers, and the failure paths.
#include <functional>
#include <string>
#include <vector>

#include "account_fixture.h"

namespace {

using acctest::AccountTest;
using acctest::Answer;
using acctest::Shell;

// One TypesCb call flattened to plain values, so that a test can compare it once the callback has
// returned. The field order matters, because TypesCb fills the struct by position.
struct TypesCall {
    uint32_t uiId;
    int iCode;
    std::vector<uint32_t> reg;
    std::vector<uint32_t> login;
};
std::vector<TypesCall> g_types;
std::vector<std::string> g_withBody;

// Walks the list from head to a null node and copies out the account type numbers in list order.
// The result holds no pointer into the list, so it stays valid whatever happens to the nodes
// afterwards. An empty list gives an empty vector.
std::vector<uint32_t> Types(stru_QUIL_LIST *l) {
    std::vector<uint32_t> out;
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<stru_NQ_ACCOUNT_TYPE_NODE *>(Quil_ListLoopHead(l, &it)); p != nullptr;
         p = static_cast<stru_NQ_ACCOUNT_TYPE_NODE *>(Quil_ListLoopNext(l, &it))) {
        out.push_back(p->uiAccountType);
    }
    return out;
}
// The code comes last in the callback but second in TypesCall, so the braces reorder it.
void TypesCb(uint32_t id, stru_QUIL_LIST *r, stru_QUIL_LIST *l, int code) {
    g_types.push_back({id, code, Types(r), Types(l)});
}
// Joins id, code and body with blanks, so an answer with code 0 to request 7 reads 7 0 {"k":1}. A
// null body is replaced by a marker, because a null pointer must not be appended to a std::string.
void WithBodyCb(uint32_t id, int code, const char *body) {
    g_withBody.push_back(std::to_string(id) + " " + std::to_string(code) + " " + (body ? body : "(null)"));
}


// Runs jq over the newest body given to the link. A body must have been sent before, since back()
// on an empty vector is undefined. The filter sits between single quotes in the shell command, so
// it cannot contain one itself.
std::string LastBodyJq(const std::string &filter) {
    acctest::WriteFile("/tmp/i9-register-body.json", nqfake::GetState().linkBodies.back());
    return Shell("jq -c '" + filter + "' /tmp/i9-register-body.json");
}

// One request of the table shared by the two loop tests below. With bAuth set, the request needs a
// signed-in link; send issues it under the given id and returns the SDK's result.
struct Req {
    const char *name;
    bool bAuth;
    std::function<int(uint32_t)> send;
    const char *method;
    // Must start with its opening brace, which the body test skips in order to put the ids in
    // front of the first key.
    const char *body;  // the BODY without CompanyID and AppID
};

// Built once, on the first call. Key order inside a body counts, because bodies are compared as
// text: registering by mobile puts VerifyCode before VerifyPlatform, registering by email the
// other way round. Platform 0 drops both keys, although the code "12" is passed in.
const std::vector<Req> &Requests() {
    static const std::vector<Req> reqs = {
        {"types, no country", false, [](uint32_t id) { return NQ_GetSupportAccoutTypList(id, ""); }, "4154",
         R"({"ConfType":"3"})"},
        {"types, country", false, [](uint32_t id) { return NQ_GetSupportAccoutTypList(id, "CN"); }, "4154",
         R"({"ConfType":"3","CountryCode":"CN"})"},
        {"code by mobile", false, [](uint32_t id) { return NQ_GetVerifyCodeByMobile(id, "138", 1, 2, 3); }, "411A",
         R"({"AccountType":"2","Account":"138","BusiType":"1","Language":"3","VerifyPlatform":"2",)"
         R"("SdkVersion":"51642368","AppVersion":"3.4.5"})"},
        {"code by email", false, [](uint32_t id) { return NQ_GetVerifyCodeByEmail(id, "a@b.c", 1, 3); }, "411A",
         R"({"AccountType":"1","Account":"a@b.c","BusiType":"1","Language":"3"})"},
        {"regist mobile, platform 0", false, [](uint32_t id) { return NQ_RegistByMobile(id, "138", "pw", "12", 0); },
         "4112", R"({"AccountType":"2","Account":"138","Password":"pw"})"},
        {"regist mobile, platform 4", false, [](uint32_t id) { return NQ_RegistByMobile(id, "138", "pw", "12", 4); },
         "4112", R"({"AccountType":"2","Account":"138","Password":"pw","VerifyCode":"12","VerifyPlatform":"4"})"},
        {"regist email", false, [](uint32_t id) { return NQ_RegistByEmail(id, "a@b.c", "pw", "12", 4); }, "4112",
         R"({"AccountType":"1","Account":"a@b.c","Password":"pw","VerifyPlatform":"4","VerifyCode":"12"})"},
        {"reset by mobile", false, [](uint32_t id) { return NQ_RestPasswordByMobile(id, "138", "pw", "12", 4); },
         "411C", R"({"AccountType":"2","Account":"138","Password":"pw","VerifyCode":"12","VerifyPlatform":"4"})"},
        {"reset by email", false, [](uint32_t id) { return NQ_RestPasswordByEmail(id, "a@b.c", "pw", "12"); }, "411C",
         R"({"AccountType":"1","Account":"a@b.c","Password":"pw","VerifyCode":"12"})"},
        {"info by mobile", false, [](uint32_t id) { return NQ_GetAccountInfoByMobile(id, "138"); }, "4126",
         R"({"AccountType":"2","Account":"138"})"},
        {"info by email", false, [](uint32_t id) { return NQ_GetAccountInfoByEmail("a@b.c", id); }, "4126",
         R"({"AccountType":"1","Account":"a@b.c"})"},
        {"check code", true, [](uint32_t id) { return NQ_CheckVerifyCodeValidity(id, "12", 2, "138"); }, "4132",
         R"({"AccountType":"2","Account":"138","VerifyCode":"12"})"},
        {"modify password", true, [](uint32_t id) { return NQ_UserModifyPassword(id, "bv", "pw"); }, "412E",
         R"({"BussVerifyCode":"bv","Password":"pw"})"},
        {"bind mobile", true, [](uint32_t id) { return NQ_BindMobile(id, "139", "12", 1); }, "411E",
         R"({"AccountType":"2","Account":"139","VerifyCode":"12","VerifyPlatform":"1"})"},
        {"bind email", true, [](uint32_t id) { return NQ_BindEmail(id, "x@y.z", "12"); }, "411E",
         R"({"AccountType":"1","Account":"x@y.z","VerifyCode":"12"})"},
    };
    return reqs;
}

class RegisterTest : public AccountTest {
protected:
    // The recorders are globals that outlive a test, so they are emptied here. CO, APP and 3.4.5
    // come back in the expected bodies and must match them.
    void SetUp() override {
        AccountTest::SetUp();
        g_types.clear();
        g_withBody.clear();
        NQ_SetAuthInfo("CO", "APP");
        NQ_SetAppVersion("3.4.5");
        NQ_SetSupportAccoutTypListCBFunc(TypesCb);
        NQ_SetCommonWithParasCbFunc(WithBodyCb);
    }
    // Unhooks the callbacks before the base fixture is torn down, so that they do not stay
    // registered for a later test.
    void TearDown() override {
        NQ_SetSupportAccoutTypListCBFunc(nullptr);
        NQ_SetCommonWithParasCbFunc(nullptr);
        AccountTest::TearDown();
    }
};

TEST_F(RegisterTest, RequestBodiesCarryTheirKeysInOrder) {
    // Without this the rows with bAuth would be refused before any body reached the link.
    nqfake::GetState().bLinkAuthorised = true;
    uint32_t id = 16;
    for (const Req &r : Requests()) {
        // The id is raised before the call, so the first row goes out as 17 and the SEQID check
        // below uses the same value.
        ASSERT_EQ(0, r.send(++id)) << r.name;
        // The two ids are expected in the requests that need no sign-in and also in 4132, which
        // does need it. So 411E gets an empty prefix, while 4132 and 4154 get both ids.
        std::string ids = r.bAuth && std::string(r.method) != "4132" ? "" : R"("CompanyID":"CO","AppID":"APP",)";
        // For the first row this joins {"CompanyID":"CO","AppID":"APP", with "ConfType":"3"}, the
        // row's text after its brace.
        std::string body = std::string("{") + ids + (r.body + 1);
        EXPECT_EQ(std::string("[\"") + r.method + "\",\"" + std::to_string(id) + "\"," + body + "]",
                  LastBodyJq("[.METHOD,.SEQID,.BODY]"))
            << r.name;
    }
}

TEST_F(RegisterTest, FailedSendsAndSignedOutAuthenticatedRequestsLeaveNothingPending) {
    uint32_t id = 200;
    for (const Req &r : Requests()) {
        ++id;
        // A link result of 0 counts as a failed send, so it is what stops the rows without bAuth.
        nqfake::GetState().iLinkSendResult = r.bAuth ? 8 : 0;  // authenticated ones fail on authorisation alone
        EXPECT_EQ(-1, r.send(id)) << r.name;
        // Both the request node and the answer handler have to be gone; a leftover handler would
        // still accept an answer for this id.
        EXPECT_EQ(nullptr, NQ_FindUsrReqNode(id)) << r.name;
        EXPECT_EQ(nullptr, Tras_FindRspCbNode(id)) << r.name;
    }
}

TEST_F(RegisterTest, TypesAnswerFillsBothListsAndStillReportsAfterACancel) {
    ASSERT_EQ(0, NQ_GetSupportAccoutTypList(5, ""));
    // The account types come once as text and once as a number; both forms must be read, giving 1
    // and 2.
    ASSERT_TRUE(Answer(5, R"({"CODE":0,"BODY":{"RegistAccountTypes":[{"AccountType":"1"},{"AccountType":2}],)"
                          R"("LoginAccountTypes":[{"AccountType":"20"}]}})"));
    ASSERT_EQ(1u, g_types.size());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), g_types[0].reg);
    EXPECT_EQ(std::vector<uint32_t>{20}, g_types[0].login);

    ASSERT_EQ(0, NQ_GetSupportAccoutTypList(6, ""));
    ASSERT_EQ(0, NQ_CancelReq(6));
    // A cancelled types request still has a receiver, so Answer succeeds and TypesCb runs with -1
    // and two empty lists, even though the answer itself says 0 and names a type. A cancelled
    // common request behaves differently: its answer finds no receiver.
    ASSERT_TRUE(Answer(6, R"({"CODE":0,"BODY":{"RegistAccountTypes":[{"AccountType":"1"}]}})"));
    ASSERT_EQ(2u, g_types.size());
    EXPECT_EQ(-1, g_types[1].iCode);
    EXPECT_TRUE(g_types[1].reg.empty());
    EXPECT_TRUE(g_types[1].login.empty());
}

TEST_F(RegisterTest, BindAnswersCopyOnlyTheBoundAccountAndAlwaysHandOverTheBody) {
    nqfake::GetState().bLinkAuthorised = true;
    // Gives the owner a known email, so that the test can see whether a bind touches the wrong
    // field.
    Cfg_SetOwnerAccount(1, "keep@me.x");
    ASSERT_EQ(0, NQ_BindMobile(7, "13900000000", "12", 1));
    // Code 0 stores the mobile number that was sent with the request; the answer does not contain
    // it.
    ASSERT_TRUE(Answer(7, R"({"CODE":0,"BODY":{"k":1}})"));
    EXPECT_STREQ("13900000000", NQ_GetOwnerAccountInfo()->accoutMobile);
    EXPECT_STREQ("keep@me.x", NQ_GetOwnerAccountInfo()->accoutemail);
    ASSERT_EQ(0, NQ_BindEmail(8, "new@x.y", "12"));
    // A refused bind leaves the old email in place, yet its body still reaches the callback.
    ASSERT_TRUE(Answer(8, R"({"CODE":4001,"BODY":{"why":"no"}})"));
    EXPECT_STREQ("keep@me.x", NQ_GetOwnerAccountInfo()->accoutemail);
    EXPECT_EQ((std::vector<std::string>{R"(7 0 {"k":1})", R"(8 4001 {"why":"no"})"}), g_withBody);
}

}  // namespace
