// The account-service answers: one table per family of fixture answers and the callback line each gives, the
// answers that find no pending request, account removal, and log collection.
#include <cstring>
#include <functional>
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

// Flattens the package callback into one line. The three leading numbers are joined without a gap,
// so 1, 2 and 3 read "123"; each package follows in brackets with its devices and events in list
// order. The history goes through Txt, which shows a missing text as null and puts quotes round a
// present one, so the two can't be confused.
void Charge(uint32_t id, int a, int d, int e, stru_QUIL_LIST *l, int code) {
    std::string s = N(id) + " " + N(a) + N(d) + N(e) + " code " + N(code);
    for (auto *p : Entries<stru_NQ_PACKAGE_NODE>(l)) {
        s += " [" + N(p->iPackageType) + " " + p->acPackageName + " hist=" + Txt(p->pcHistory);
        for (auto *d2 : Entries<stru_NQ_PACKAGE_DEVICE_NODE>(&p->struDeviceList)) {
            s += " dev" + N(d2->uiUsed) + ":" + d2->acDid;
        }
        for (auto *ev : Entries<stru_NQ_PACKAGE_EVENT_NODE>(&p->struEventList)) {
            s += " ev:" + N(ev->iEventId);
        }
        s += "]";
    }
    Seen().push_back(s);
}
// The request id comes first in this and the other recorders here, because Run puts the id before
// the text a case wants.
void Sms(uint32_t id, int t, int r, int code) { Seen().push_back(N(id) + " sms " + N(t) + " " + N(r) + " " + N(code)); }
void Bind(uint32_t id, const char *c, int life, int code) {
    Seen().push_back(N(id) + " bind " + Txt(c) + " " + N(life) + " " + N(code));
}
// The two amounts are 64-bit and printed at full width, so 5000000000 must arrive uncut. The last
// three flags are joined: 1, 0 and 1 read "101".
void Card(uint32_t id, int code, int st, uint64_t tot, uint64_t rem, const char *exp, int pc, int bf, int pf) {
    Seen().push_back(N(id) + " card " + N(code) + " " + N(st) + " " + std::to_string(tot) + " " + std::to_string(rem) +
                     " " + Txt(exp) + " " + N(pc) + N(bf) + N(pf));
}
// The bars keep empty fields visible: a card with nothing filled in reads "||||". The card is read
// without a null check, so a refused answer is expected to hand over a card as well, just an empty
// one.
void VCard(uint32_t id, const stru_NQ_USER_VCARD *c, int code) {
    Seen().push_back(N(id) + " vcard " + c->acMobile + "|" + c->acEmail + "|" + c->acNickName + "|" + c->acPhotoProfile +
                     "|" + c->acRegPeriod + " " + N(code));
}
void Hum(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = N(id) + " hum";
    for (auto *h : Entries<stru_NQ_HUMCOUNT_NODE>(l)) {
        s += " " + N(h->iNewPersonNum) + "/" + N(h->iTotalPersonNum) + "@" + h->acTime;
    }
    Seen().push_back(s + " " + N(code));
}
// A null list is written as " null", which an empty list would not give; the refused case relies
// on this to tell that no list was handed over.
void Res(uint32_t id, stru_QUIL_LIST *l, int code) {
    std::string s = N(id) + " res" + (l == nullptr ? " null" : "");
    for (auto *r : Entries<stru_NQ_EVENT_RESOURCE_NODE>(l)) {
        s += " " + N(r->iEventId) + "/" + N(r->iFormat) + "/" + r->acDownloadUrl;
    }
    Seen().push_back(s + " " + N(code));
}
// Token and host go through Txt because a refusal hands null for both, even when its answer
// carried them.
void Paas(uint32_t id, int code, const char *tok, int exp, const char *host) {
    Seen().push_back(N(id) + " paas " + N(code) + " " + Txt(tok) + " " + N(exp) + " " + Txt(host));
}
void Qr(uint32_t id, const char *url, const char *ticket, int exp, int code) {
    Seen().push_back(N(id) + " qr " + Txt(url) + " " + Txt(ticket) + " " + N(exp) + " " + N(code));
}
// The content is JSON text without the spaces it arrived with: { "a" : [1, 2] } is expected as
// {"a":[1,2]}.
void Follow(uint32_t id, const char *open, int st, const char *content, int code) {
    Seen().push_back(N(id) + " follow " + Txt(open) + " " + N(st) + " " + Txt(content) + " " + N(code));
}
void Common(uint32_t id, int code) { Seen().push_back(N(id) + " common " + N(code)); }

struct AnswerCase {
    const char *name;
    // Must send its request under the id it is given, since Run answers that same id. It returns 0
    // when the request went out.
    std::function<int(uint32_t)> request;
    const char *answer;
    // The one expected callback line, without the leading id, which depends on the place in the
    // table.
    const char *want;
};

class ServicesTest : public SvcTest {
protected:
    // The callbacks are set after the base set-up and after Seen is emptied, so lines left by an
    // earlier test can't count here.
    void SetUp() override {
        SvcTest::SetUp();
        Seen().clear();
        NQ_SetUsrChargelistCbFunc(Charge);
        // The slots go by position. The first one, for created groups, stays empty here and is the
        // one the store tests fill.
        NQ_SetUserOperationCbFuncs(nullptr, Sms, nullptr, nullptr, Bind, Card);
        NQ_SetGetUserVcardCbFun(VCard);
        NQ_SetUsrGetHumCountDatalistCb(Hum);
        NQ_SetGetResourceCb(Res);
        NQ_SetGetPaasPlatAccessTokenRspFunc(Paas);
        NQ_SetWechatBussnessCb(Qr, Follow, nullptr);
        NQ_SetDeviceCommonRspFun(Common);
    }
    // Takes the callbacks back before the base tear-down, so nothing it triggers, and no later
    // test in the same process, records through them.
    void TearDown() override {
        NQ_SetUsrChargelistCbFunc(nullptr);
        NQ_SetUserOperationCbFuncs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        NQ_SetGetUserVcardCbFun(nullptr);
        NQ_SetUsrGetHumCountDatalistCb(nullptr);
        NQ_SetGetResourceCb(nullptr);
        NQ_SetGetPaasPlatAccessTokenRspFunc(nullptr);
        NQ_SetWechatBussnessCb(nullptr, nullptr, nullptr);
        NQ_SetDeviceCommonRspFun(nullptr);
        SvcTest::TearDown();
    }
    // Sends each request, answers it and compares what the callback recorded. Ids count up from 1,
    // so the third case runs as request 3. A failed ASSERT leaves Run at once and the remaining
    // cases are not tried.
    void Run(const std::vector<AnswerCase> &cases) {
        uint32_t id = 1;
        for (const AnswerCase &c : cases) {
            SCOPED_TRACE(c.name);
            Seen().clear();
            ASSERT_EQ(0, c.request(id));
            ASSERT_TRUE(Answer(id, c.answer));
            // Comparing the whole vector also catches a callback that fires twice or not at all.
            EXPECT_EQ(std::vector<std::string>{N(id) + " " + c.want}, Seen());
            // An answered request must be gone from the pending ones, or a repeated answer would
            // find it again.
            EXPECT_EQ(nullptr, NQ_FindUsrReqNode(id));
            ++id;
        }
    }
};

TEST_F(ServicesTest, AnswersReachTheirCallbacks) {
    const std::string long40(40, 'n');
    // The answers mix numbers and numeric strings, and put wrong types into lists. For the owner
    // packages 1, "2" and 3 give "123"; the device 7 and the package "junk" are skipped, while the
    // package with just a ptype stays, with an empty name (hence two spaces) and a null history. A
    // refused answer carries a BODY on purpose: its values must not reach the callback, so the SMS
    // totals 5 and 4 come out as 0 0. Where CODE is absent, the bind code and the picture deletion
    // report -1.
    Run({
        {"owner packages", [](uint32_t i) { return NQ_GetOwnerChargePackages(i); },
         R"({"CODE":0,"BODY":{"AutoPayStatus":1,"DayExpireFlag":"2","EventExpireFlag":3,"Packages":[)"
         R"({"ptype":"4","PackageName":"Gold","History":"h1","Devices":["D1",7,"D2"]},"junk",{"ptype":5}]}})",
         R"(123 code 0 [4 Gold hist="h1" dev1:D1 dev1:D2] [5  hist=null])"},
        {"device packages", [](uint32_t i) { return NQ_UsrGetDevPackages(i, "D1", 0, 0); },
         R"({"CODE":0,"BODY":{"Packages":[{"Ptype":6,"PackageName":"P","EventIDs":[100000,"100001",{}]}]}})",
         R"(000 code 0 [6 P hist=null ev:100000 ev:100001])"},
        {"device packages refused", [](uint32_t i) { return NQ_UsrGetDevPackages(i, "D1", 0, 0); },
         R"({"CODE":9,"BODY":{"AutoPayStatus":1,"Packages":[{"Ptype":6}]}})", "000 code 9"},
        {"SMS refused", [](uint32_t i) { return NQ_GetUsrSMSPackages(i); },
         R"({"CODE":10,"BODY":{"Total":5,"Remain":4}})", "sms 0 0 10"},
        {"SMS", [](uint32_t i) { return NQ_GetUsrSMSPackages(i); }, R"({"CODE":0,"BODY":{"Total":5,"Remain":"4"}})",
         "sms 5 4 0"},
        {"4G card beyond 32 bits", [](uint32_t i) { return NQ_UsrGet4GCardPackages(i, "D1"); },
         R"({"CODE":0,"BODY":{"Status":1,"Total":"5000000000","Remain":"4294967296","ExpireDate":"2030-01-01",)"
         R"("PlatCard":1,"BuyFlag":0,"PendFlag":1}})",
         R"(card 0 1 5000000000 4294967296 "2030-01-01" 101)"},
        {"4G card without BODY", [](uint32_t i) { return NQ_UsrGet4GCardPackages(i, "D1"); }, R"({"CODE":3})",
         R"(card 3 0 0 0 "" 000)"},
        {"bind code without CODE", [](uint32_t i) { return NQ_GetBindCode("G1", i); },
         R"({"BODY":{"BindCode":"BINDcanary","LifeTime":600}})", R"(bind "BINDcanary" 600 -1)"},
        {"vCard", [](uint32_t i) { return NQ_GetUserVCardInfoFromServer(i, "U2"); },
         R"({"CODE":0,"BODY":{"Phone":"138","Email":"a@b","Name":"Ann","Icon":"http://i","RegPeriod":"2y"}})",
         "vcard 138|a@b|Ann|http://i|2y 0"},
        {"vCard refused", [](uint32_t i) { return NQ_GetUserVCardInfoFromServer(i, "U2"); },
         R"({"CODE":4,"BODY":{"Phone":"138"}})", "vcard |||| 4"},
        {"people counting", [](uint32_t i) { return NQ_UsrGetHumCntNum(i, "D1", "a", "b", 1, 1); },
         R"({"CODE":0,"BODY":{"DID":"D1","List":[{"NewPersonNum":2,"TotalPersonNum":"9","Time":"10:00"},1]}})",
         "hum 2/9@10:00 0"},
        {"event resources", [](uint32_t i) { return NQ_GetResourceByEventID(i, nullptr); },
         R"({"CODE":0,"BODY":{"Resource":[{"EventID":1,"Format":2,"DownloadURL":"http://x"}]}})",
         "res 1/2/http://x 0"},
        {"event resources refused", [](uint32_t i) { return NQ_GetResourceByEventID(i, nullptr); },
         R"({"CODE":8,"BODY":{"Resource":[{"EventID":1}]}})", "res null 8"},
        {"PaaS token", [](uint32_t i) { return NQ_GetPaasPlatAccessToken(i); },
         R"({"CODE":0,"BODY":{"AccessToken":"ACCESScanary","AccessTokenExpires":"3600","PaasHost":"h"}})",
         R"(paas 0 "ACCESScanary" 3600 "h")"},
        {"PaaS token refused", [](uint32_t i) { return NQ_GetPaasPlatAccessToken(i); },
         R"({"CODE":2,"BODY":{"AccessToken":"t","PaasHost":"h"}})", "paas 2 null 0 null"},
        {"WeChat QR", [](uint32_t i) { return NQ_GetWechatQrCode(i, "U9", "W"); },
         R"({"CODE":0,"BODY":{"QRCodeUrl":"http://q","Ticket":"TICKETcanary","ExpireSeconds":60}})",
         R"(qr "http://q" "TICKETcanary" 60 0)"},
        {"WeChat status", [](uint32_t i) { return NQ_GetWechatFollowStatus(i, "U9"); },
         R"({"CODE":0,"BODY":{"WechatOpenID":"o1","Status":1,"Content":{ "a" : [1, 2] }}})",
         R"(follow "o1" 1 "{"a":[1,2]}" 0)"},
        {"WeChat push switch", [](uint32_t i) { return NQ_SetWechatPushFlag(i, "U9", 1); }, R"({"CODE":0})",
         "common 0"},
        {"PTZ picture without CODE", [](uint32_t i) { return NQ_UserDeletePtzJpg(i, "D1", "F"); }, R"({})",
         "common -1"},
    });
}

// The first four requests report -1 with empty values although the answer has CODE 0 and even a
// QRCodeUrl and a Phone. The last two, with an empty expected text, must call nothing.
TEST_F(ServicesTest, AnswersWithoutAPendingRequest) {
    // The WeChat and card answers still report (-1); the event-resource answer hands the code it read.
    const std::vector<std::pair<std::function<int(uint32_t)>, std::string>> cases = {
        {[](uint32_t i) { return NQ_GetWechatQrCode(i, "U9", "W"); }, "qr null null 0 -1"},
        {[](uint32_t i) { return NQ_GetWechatFollowStatus(i, "U9"); }, "follow null 0 null -1"},
        {[](uint32_t i) { return NQ_SetWechatPushFlag(i, "U9", 0); }, "common -1"},
        {[](uint32_t i) { return NQ_GetUserVCardInfoFromServer(i, "U2"); }, "vcard |||| -1"},
        {[](uint32_t i) { return NQ_GetResourceByEventID(i, nullptr); }, "res null 0"},
        {[](uint32_t i) { return NQ_GetBindCode("G1", i); }, ""},
        {[](uint32_t i) { return NQ_GetOwnerChargePackages(i); }, ""},
    };
    uint32_t id = 500;
    for (const auto &c : cases) {
        SCOPED_TRACE(id);
        Seen().clear();
        ASSERT_EQ(0, c.first(id));
        // Dropping the pending node between request and answer sets up the case: the answer
        // arrives under an id that no longer matches anything.
        NQ_ReleaseUsrReqNode(NQ_FindUsrReqNode(id));  // answered before, or given up
        ASSERT_TRUE(Answer(id, R"({"CODE":0,"BODY":{"QRCodeUrl":"u","Phone":"1"}})"));
        // An empty text stands for no callback, so it becomes an empty vector and not a line with
        // a bare id.
        EXPECT_EQ(c.second.empty() ? std::vector<std::string>{} : std::vector<std::string>{N(id) + " " + c.second},
                  Seen());
        ++id;
    }
}

// CODE 1 must leave the token alone. The second answer has no CODE at all and still counts as
// success, reported as 0, unlike the bind code answer, which gives -1 then.
TEST_F(ServicesTest, AccountRemovalSignsTheOwnerOutOnlyOnSuccess) {
    // The group is there to show that signing out empties the group store as well as the token and
    // the user id.
    ASSERT_NE(nullptr, Cfg_FindAndCreatGroupNode("G1", "", 1));
    ASSERT_EQ(0, NQ_DeleteUsrAccount(1));
    ASSERT_TRUE(Answer(1, R"({"CODE":1})"));
    EXPECT_STREQ("TOKENu9", NQ_GetUserToken());
    ASSERT_EQ(0, NQ_DeleteUsrAccount(2));
    ASSERT_TRUE(Answer(2, R"({"METHOD":"412B"})"));
    EXPECT_STREQ("", NQ_GetUserToken());
    EXPECT_STREQ("", NQ_GetUserId());
    EXPECT_EQ(nullptr, Cfg_FindGroupNode("G1"));
    EXPECT_EQ((std::vector<std::string>{"1 common 1", "2 common 0"}), Seen());
    // The file is written here so that the check below sees the signed-out state on disk and not
    // just in memory.
    Cfg_SaveOwnerUsrCfg();
    EXPECT_EQ("null", Jq(".userid", CoreFile("ownercfg.db")));
}

TEST(LogCollection, StoresTheCallbackAndReadsNoText) {
    // Static, because a lambda that captures a local can't be converted to the plain function
    // pointer the setter takes.
    static int s_calls = 0;
    PFUN_NQ_CollectLog pfun = [](const char *, int, const char *, int, const char *, int) { ++s_calls; };
    EXPECT_EQ(0, NQ_SetCollectLogwithStringCbFunc(pfun));
    std::string big(600, 'x');
    char cOne = 'x';  // one byte claimed as 600: a read past it would be caught under ASan
    EXPECT_EQ(0, NQ_SendLogWithString(nullptr, 10));
    EXPECT_EQ(0, NQ_SendLogWithString("", 0));
    EXPECT_EQ(0, NQ_SendLogWithString(big.c_str(), static_cast<int>(big.size())));
    EXPECT_EQ(0, NQ_SendLogWithString(&cOne, 600));
    // All four sends return 0, the null and the empty text included, yet none of them may reach
    // the stored callback.
    EXPECT_EQ(0, s_calls);
    // Null is accepted and clears the callback, which would otherwise stay set for the tests that
    // run after this one.
    EXPECT_EQ(0, NQ_SetCollectLogwithStringCbFunc(nullptr));
}

}  // namespace
