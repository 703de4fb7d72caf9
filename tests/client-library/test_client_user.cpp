// WClient and WUser over the SDK double: the calls each method makes, what it reports, and the owner's records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WClient.h"
#include "WClientPrivate.h"
#include "WLibraryInfo.h"
#include "WUser.h"
#include "client_test_util.h"

namespace {

using orvtest::ClientTest;
using orvtest::LastId;
using orvtest::LastRequest;
using orvtest::Recorder;
using orvtest::WithIds;
using namespace std::chrono_literals;

// Runs first in this program: nothing has set a language yet.
TEST_F(ClientTest, LanguageIsZeroUntilASetIsAccepted) {
    // Each call uses a new WClient, so the language must be kept outside the object for the later
    // reads to see it.
    EXPECT_EQ(WClient().getLocalLanguage(), 0);
    // The last argument of the verify-code request is the current language, here still 0. This
    // shows that WUser uses the value WClient keeps.
    WUser().requestVerifyCode("a@b.c", 1, WCallbackInterface<int>(&owner, [](WCallback<int>) {}));
    EXPECT_EQ(LastRequest(), WithIds("NQ_GetVerifyCodeByEmail({id},\"a@b.c\",1,0)", LastId()));
    // The refusal is scripted before anything was accepted, so a value stored too early would show
    // as 3 instead of 0.
    nqd::scriptResult("NQ_SetLocalLanguage", -1);
    EXPECT_FALSE(WClient().setLocalLanguage(3));
    EXPECT_EQ(WClient().getLocalLanguage(), 0);
    nqd::scriptResult("NQ_SetLocalLanguage", 0);
    EXPECT_TRUE(WClient().setLocalLanguage(2));
    EXPECT_EQ(WClient().getLocalLanguage(), 2);
    // The same refusal after an accepted 2: the old value must stay, neither replaced by 3 nor set
    // back to 0.
    nqd::scriptResult("NQ_SetLocalLanguage", -1);
    EXPECT_FALSE(WClient().setLocalLanguage(3));
    EXPECT_EQ(WClient().getLocalLanguage(), 2);
}

TEST_F(ClientTest, EachClientMethodMakesItsCallAndIsTrueOnlyForZero) {
    // function names the SDK call whose result is scripted, and journal is the exact text that
    // call must leave, arguments included.
    struct Row {
        const char *function;
        std::function<bool()> call;
        const char *journal;
    };
    // The rows capture this client by reference, so it has to outlive them.
    WClient c;
    const std::vector<Row> rows = {
        {"NQ_Init", [&] { return c.init("/w", "/c"); }, "NQ_Init(\"/w\",\"/c\")"},
        {"NQ_SetAuthInfo", [&] { return c.setAuthInfo("co", "app"); }, "NQ_SetAuthInfo(\"co\",\"app\")"},
        {"NQ_SetAppVersion", [&] { return c.setAppVersion("2.3"); }, "NQ_SetAppVersion(\"2.3\")"},
        {"NQ_SetNetStatus", [&] { return c.setNetStatus(2); }, "NQ_SetNetStatus(2)"},
        {"NQ_SetLocalProduceUsrToken", [&] { return c.setLocalProduceUsrToken("T"); },
         "NQ_SetLocalProduceUsrToken(\"T\")"},
        {"NQ_SetLocalSignAddr", [&] { return c.setLocalSignAddr("h:1"); }, "NQ_SetLocalSignAddr(\"h:1\")"},
        {"NQ_SetCaFile", [&] { return c.setCaFile("/ca.pem"); }, "NQ_SetCaFile(\"/ca.pem\")"},
        {"NQ_SetLocalLanguage", [&] { return c.setLocalLanguage(2); }, "NQ_SetLocalLanguage(2)"},
        {"NQ_Start", [&] { return c.start(); }, "NQ_Start()"},
        {"NQ_Stop", [&] { return c.stop(); }, "NQ_Stop()"},
        {"NQ_Destroy", [&] { return c.destroy(); }, "NQ_Destroy()"},
    };
    for (const Row &row : rows) {
        // The 1 is there because a check such as "not negative" would pass with 0 and -1 alone.
        // Only an exact zero counts as success.
        for (int result : {0, -1, 1}) {
            nqd::reset();
            nqd::scriptResult(row.function, result);
            EXPECT_EQ(row.call(), result == 0) << row.function << " " << result;
            EXPECT_EQ(LastRequest(), row.journal);
        }
    }
    // These setters give no result to test, so the whole request list is compared, which also
    // rules out extra calls. Log mode 5 reaches the SDK as debug mode 0, so the argument isn't
    // passed through, and the bool arrives as 1 or 0.
    nqd::reset();
    c.setLogOutputMode(5);
    c.setWorkInProduct(true);
    c.setWorkInProduct(false);
    EXPECT_EQ(orvtest::Requests(), (std::vector<std::string>{"NQ_SetDebugMode(0)", "NQ_SetWorkInProduct(1)",
                                                             "NQ_SetWorkInProduct(0)"}));
}

TEST_F(ClientTest, AuthInfoIsKeptOnlyWhenTheSdkTakesIt) {
    // An accepted pair goes first, so that the refused pair has something to overwrite. If the
    // values were stored before the SDK's answer was checked, co2 and app2 would be read back
    // below.
    nqd::scriptResult("NQ_SetAuthInfo", 0);
    ASSERT_TRUE(WClient().setAuthInfo("co1", "app1"));
    nqd::scriptResult("NQ_SetAuthInfo", -1);
    EXPECT_FALSE(WClient().setAuthInfo("co2", "app2"));
    EXPECT_EQ(WLibraryInfo::instance()->companyId(), "co1");
    EXPECT_EQ(WLibraryInfo::instance()->appId(), "app1");
}

// Uses plain TEST because buildStamp works on its argument alone and needs neither the SDK double
// nor an owner.
TEST(ClientBuildStamp, CompilerDatesBecomeYearMonthDay) {
    // The input has the form of the compiler's __DATE__, which pads a one-digit day with a space.
    // The two spaces must turn into a zero: "Jan  4 2026" gives 20260104, always eight digits.
    EXPECT_EQ(WClientPrivate::buildStamp("Jan  4 2026"), "20260104");
    EXPECT_EQ(WClientPrivate::buildStamp("Dec 31 1999"), "19991231");
    EXPECT_EQ(WClientPrivate::buildStamp("Sep 10 2030"), "20300910");
    // Text that isn't such a date gives an empty stamp, not a partly filled one.
    EXPECT_EQ(WClientPrivate::buildStamp("xyz"), "");
}

TEST_F(ClientTest, ServerStatusMonitorReceivesEachChangeAndIsReplacedByTheNext) {
    // Calls the handler directly on a thread named "transport", in the SDK's place. The records
    // are read right after it without waiting, so the test relies on fireOn returning only when
    // the handler has finished.
    auto fire = [](int status, int reason) {
        nqd::fireOn("transport", [&] { orvel::handlers::OnServerStatus(status, reason); });
    };
    // A monitor without a function is refused and must leave no entry in the map. The event fired
    // afterwards then has no receiver and must pass without harm.
    EXPECT_FALSE(WClient().registerSeverStatusMonitor(WCallbackInterface<WSeverStateCallback>(&owner, nullptr)));
    EXPECT_FALSE(WCallbackCenter::instance()->map<WSeverStateCallback>().contains(WMONITOR_SERVER_STATUS));
    fire(3, 1169);

    Recorder<WSeverStateCallback> first, second;
    EXPECT_TRUE(WClient().registerSeverStatusMonitor(WCallbackInterface<WSeverStateCallback>(&owner, first.fn())));
    fire(3, 1169);
    fire(4, 0);
    // Two events reach one registration, so an entry under WMONITOR_SERVER_STATUS stays after a
    // delivery. Status and reason arrive unchanged and in the order they were fired.
    auto got = first.calls();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].result.data.status, 3);
    EXPECT_EQ(got[0].result.data.reason, 1169);
    EXPECT_EQ(got[1].result.data.status, 4);
    EXPECT_EQ(got[1].result.data.reason, 0);
    // The monitor runs on the thread that brought the event, so it must not assume the thread that
    // registered it.
    EXPECT_EQ(got[0].threadName, "transport");

    // There is one place for this monitor. The new registration takes it over without the old one
    // being removed first: the first recorder stays at two calls and only the second hears the new
    // event.
    EXPECT_TRUE(WClient().registerSeverStatusMonitor(WCallbackInterface<WSeverStateCallback>(&owner, second.fn())));
    fire(1, 0);
    EXPECT_EQ(first.calls().size(), 2u);
    EXPECT_EQ(second.calls().size(), 1u);
}

// ---- WUser ----

struct UserRow {
    // The name whose result is scripted. It also serves the rows that share an SDK function, such
    // as the two mobile verify-code rows.
    const char *function;
    std::function<bool(WCallbackObject *)> call;  // gives the method's result
    const char *journal;                          // {id} stands for the request id
};

// Builds the requests whose bool result tells whether the SDK took them. The owner is passed in at
// the call, so the table itself holds no pointer to a fixture.
std::vector<UserRow> AcceptanceRows() {
    // Makes a callback that ignores its result, for the rows that only look at the request. It has
    // the default time-out, since none is given.
    auto i = [](WCallbackObject *o) { return WCallbackInterface<int>(o, [](WCallback<int>) {}); };
    // Each row copies this object and the helper above, so the rows stay usable after the function
    // returns. In the rows an e-mail address takes the e-mail call and a number takes the mobile
    // call. A bare number gets "86-" put in front, so 13800000000 becomes 86-13800000000, while
    // 852-61234567 already has its prefix and stays. The closing 2 in the verify-code rows is the
    // language the test sets first, and e-mail registration sends 3 unless the caller gives
    // another value, such as 7.
    WUser u;
    return {
        {"NQ_GetVerifyCodeByEmail", [=](WCallbackObject *o) mutable { return u.requestVerifyCode("a@b.c", 1, i(o)); },
         "NQ_GetVerifyCodeByEmail({id},\"a@b.c\",1,2)"},
        {"NQ_GetVerifyCodeByMobile", [=](WCallbackObject *o) mutable { return u.requestVerifyCode("13800000000", 0, i(o)); },
         "NQ_GetVerifyCodeByMobile({id},\"86-13800000000\",0,255,2)"},
        {"NQ_GetVerifyCodeByMobile", [=](WCallbackObject *o) mutable { return u.requestVerifyCode("852-61234567", 0, i(o)); },
         "NQ_GetVerifyCodeByMobile({id},\"852-61234567\",0,255,2)"},
        {"NQ_RegistByMobile",
         [=](WCallbackObject *o) mutable { return u.registerAccount("13800000000", "pw", "123", i(o)); },
         "NQ_RegistByMobile({id},\"86-13800000000\",\"pw\",\"123\",255)"},
        {"NQ_RegistByEmail", [=](WCallbackObject *o) mutable { return u.registerAccount("a@b.c", "pw", "123", i(o)); },
         "NQ_RegistByEmail({id},\"a@b.c\",\"pw\",\"123\",3)"},
        {"NQ_RegistByEmail", [=](WCallbackObject *o) mutable { return u.registerAccount("a@b.c", "pw", "123", 7, i(o)); },
         "NQ_RegistByEmail({id},\"a@b.c\",\"pw\",\"123\",7)"},
        {"NQ_LoginByEmail", [=](WCallbackObject *o) mutable { return u.loginAccount("a@b.c", "pw", i(o)); },
         "NQ_LoginByEmail({id},\"a@b.c\",\"pw\")"},
        {"NQ_LoginByMobile", [=](WCallbackObject *o) mutable { return u.loginAccount("13800000000", "pw", i(o)); },
         "NQ_LoginByMobile({id},\"86-13800000000\",\"pw\")"},
        {"NQ_RestPasswordByMobile",
         [=](WCallbackObject *o) mutable { return u.resetPassword("13800000000", "new", "123", i(o)); },
         "NQ_RestPasswordByMobile({id},\"86-13800000000\",\"new\",\"123\",255)"},
        {"NQ_RestPasswordByEmail", [=](WCallbackObject *o) mutable { return u.resetPassword("a@b.c", "new", "123", i(o)); },
         "NQ_RestPasswordByEmail({id},\"a@b.c\",\"new\",\"123\")"},
        {"NQ_GetAccountInfoByEmail",
         [=](WCallbackObject *o) mutable {
             // For e-mail the SDK takes the account before the request id, and for mobile the id
             // comes first. The two expected texts pin that difference.
             return u.getUserIdByAccount("a@b.c", WCallbackInterface<std::string>(o, [](WCallback<std::string>) {}));
         },
         "NQ_GetAccountInfoByEmail(\"a@b.c\",{id})"},
        {"NQ_GetAccountInfoByMobile",
         [=](WCallbackObject *o) mutable {
             return u.getUserIdByAccount("13800000000",
                                         WCallbackInterface<std::string>(o, [](WCallback<std::string>) {}));
         },
         "NQ_GetAccountInfoByMobile({id},\"86-13800000000\")"},
        {"NQ_GetUserVCardInfoFromServer",
         [=](WCallbackObject *o) mutable {
             // Asks by user id, not by account, so the text goes out as it is, without a prefix or
             // a choice between two calls.
             return u.getUserInfo("U1", WCallbackInterface<win::UserVcardInfo>(o, [](WCallback<win::UserVcardInfo>) {}));
         },
         "NQ_GetUserVCardInfoFromServer({id},\"U1\")"},
        {"NQ_UsrGetDevPackages",
         [=](WCallbackObject *o) mutable {
             // The two numbers differ so that swapping them on the way to the SDK would show.
             return u.getDeviceChargePackage(
                 "D1", 3, 2,
                 WCallbackInterface<WDevicePackagesInfoCallback>(o, [](WCallback<WDevicePackagesInfoCallback>) {}));
         },
         "NQ_UsrGetDevPackages({id},\"D1\",3,2)"},
        {"NQ_GetUsrSMSPackages",
         [=](WCallbackObject *o) mutable {
             return u.getSMSPackage(
                 WCallbackInterface<WUserPackagesInfoCallback>(o, [](WCallback<WUserPackagesInfoCallback>) {}));
         },
         "NQ_GetUsrSMSPackages({id})"},
        {"NQ_UsrGet4GCardPackages",
         [=](WCallbackObject *o) mutable {
             return u.get4GPackage(
                 "D1", WCallbackInterface<WUserPackagesInfoCallback>(o, [](WCallback<WUserPackagesInfoCallback>) {}));
         },
         "NQ_UsrGet4GCardPackages({id},\"D1\")"},
    };
}

TEST_F(ClientTest, EachAccountRequestTakesItsRoadAndReportsAcceptance) {
    nqd::scriptResult("NQ_SetLocalLanguage", 0);
    // The verify-code rows expect language 2 as their last argument, so it must be accepted before
    // the table is run.
    ASSERT_TRUE(WClient().setLocalLanguage(2));
    for (const UserRow &row : AcceptanceRows()) {
        for (int result : {0, -1}) {
            nqd::reset();
            nqd::scriptResult(row.function, result);
            // The method's result follows the SDK's answer at once, while the callback is a
            // separate matter and isn't looked at here.
            EXPECT_EQ(row.call(&owner), result == 0) << row.journal;
            // The ids are handed out as the test runs, so the id of the latest request is put into
            // the {id} place before comparing. The request must appear in the journal for the
            // refused round too.
            EXPECT_EQ(LastRequest(), WithIds(row.journal, LastId()));
        }
    }
    // The synchronous roads.
    nqd::reset();
    // This call has no request id and no callback: its result is the whole answer.
    EXPECT_TRUE(WUser().setUserLoginInfByQrcode("T", "U"));
    EXPECT_EQ(LastRequest(), "NQ_SetUserLoginInfByQrcode(\"T\",\"U\")");
    nqd::scriptResult("NQ_SetUserLoginInfByQrcode", -1);
    EXPECT_FALSE(WUser().setUserLoginInfByQrcode("T", "U"));
}

TEST_F(ClientTest, ARefusedAcceptanceRequestHearsOnlyItsTimeOut) {
    // One row per result type is enough: the maps are the same machinery.
    nqd::scriptResult("NQ_LoginByEmail", -1);
    nqd::scriptResult("NQ_GetAccountInfoByEmail", -1);
    Recorder<int> login;
    Recorder<std::string> lookup;
    // The refusal shows at once only as the false result. The callback stays registered and gets
    // WCALLBACK_TIMEOUT when its short time-out of 100 runs out, so a caller must be ready to hear
    // from a request that returned false.
    EXPECT_FALSE(WUser().loginAccount("a@b.c", "pw", WCallbackInterface<int>(100, &owner, login.fn())));
    EXPECT_FALSE(WUser().getUserIdByAccount("a@b.c", WCallbackInterface<std::string>(100, &owner, lookup.fn())));
    // The long limit only guards against a slow machine; waiting ends as soon as the call has
    // come.
    for (auto calls : {login.waitFor(1, 3000ms).size(), lookup.waitFor(1, 3000ms).size()}) {
        EXPECT_EQ(calls, 1u);
    }
    // Leaves time for a wrong second delivery before the counts are taken again, which a check
    // made right after the first one would miss.
    std::this_thread::sleep_for(150ms);
    ASSERT_EQ(login.calls().size(), 1u);
    EXPECT_EQ(login.calls()[0].result.code, WCALLBACK_TIMEOUT);
    EXPECT_EQ(login.calls()[0].result.message, "");
    ASSERT_EQ(lookup.calls().size(), 1u);
    EXPECT_EQ(lookup.calls()[0].result.code, WCALLBACK_TIMEOUT);
}

TEST_F(ClientTest, RegistrationComesBeforeTheCallAndAnEmptyFunctionStillSends) {
    Recorder<int> cb;
    // The hook runs within the SDK call, so the answer arrives before loginAccount returns. If the
    // callback were registered after the call, this answer would find no entry and be lost.
    nqd::setCallHook("NQ_LoginByEmail", [] { ClientTest::Answer(LastId(), 0); });
    EXPECT_TRUE(WUser().loginAccount("a@b.c", "pw", WCallbackInterface<int>(&owner, cb.fn())));
    auto got = cb.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, 0);
    EXPECT_EQ(got[0].threadName, "transport");
    // The hook must go before the next login, which would otherwise be answered from inside the
    // call as well.
    nqd::setCallHook("NQ_LoginByEmail", nullptr);

    // A missing function doesn't stop the request: it still gets an id and is sent, and the result
    // is true. Only the map entry is left out, so the answer has nowhere to go.
    EXPECT_TRUE(WUser().loginAccount("a@b.c", "pw", WCallbackInterface<int>(&owner, nullptr)));
    const int id = LastId();
    EXPECT_EQ(LastRequest(), WithIds("NQ_LoginByEmail({id},\"a@b.c\",\"pw\")", id));
    EXPECT_FALSE(WCallbackCenter::instance()->map<int>().contains(id));
    Answer(id, 0);  // reaches nobody
    EXPECT_EQ(cb.calls().size(), 1u);
}

TEST_F(ClientTest, PostedRequestsReportARefusalAsTransmissionFailure) {
    struct Row {
        const char *function;
        // Each row wraps its own result type and passes on just the code, which lets one loop
        // check callbacks of four different types.
        std::function<void(std::function<void(int)>)> call;  // hands the delivered code on
        const char *journal;
    };
    WUser u;
    // The rows copy this pointer, not the owner, so they all register with the fixture's own
    // object.
    WCallbackObject *o = &owner;
    const std::vector<Row> rows = {
        {"NQ_LogOut",
         [=](std::function<void(int)> got) mutable {
             // The false result is expected in both rounds, accepted and refused alike. It says
             // nothing about the outcome, and a refusal is learned only from the callback.
             EXPECT_FALSE(u.logout(WCallbackInterface<int>(o, [got](WCallback<int> r) { got(r.code); })));
         },
         "NQ_LogOut({id})"},
        {"NQ_UploadSoundFile",
         [=](std::function<void(int)> got) mutable {
             // The caller gives only a path. The SDK's third argument goes out as null.
             u.uploadSoundFile("/s.wav", WCallbackInterface<std::string>(
                                             o, [got](WCallback<std::string> r) { got(r.code); }));
         },
         "NQ_UploadSoundFile({id},\"/s.wav\",null)"},
        {"NQ_GetCloudSoundFileList",
         [=](std::function<void(int)> got) mutable {
             u.getCloudSoundFileList(WCallbackInterface<win::SoundFileNamePage>(
                 o, [got](WCallback<win::SoundFileNamePage> r) { got(r.code); }));
         },
         "NQ_GetCloudSoundFileList({id})"},
        {"NQ_GetPaasPlatAccessToken",
         [=](std::function<void(int)> got) mutable {
             u.getPaasPlatAccessToken(WCallbackInterface<win::PaasPlatAssesTokenNode>(
                 o, [got](WCallback<win::PaasPlatAssesTokenNode> r) { got(r.code); }));
         },
         "NQ_GetPaasPlatAccessToken({id})"},
    };
    for (const Row &row : rows) {
        nqd::reset();
        Recorder<int> cb;
        // Kept as a copy so that both rounds write to the same recorder. The accepted round must
        // add nothing to it, otherwise the count of one at the end fails.
        auto record = cb.fn();
        // Accepted: nothing is posted.
        row.call([record](int code) { record(WCallback<int>{code, "", 0}); });
        EXPECT_EQ(LastRequest(), WithIds(row.journal, LastId()));
        // Longer than the 20 ms a posted failure is held back, so one sent by mistake would have
        // arrived by the check.
        std::this_thread::sleep_for(60ms);
        EXPECT_TRUE(cb.calls().empty()) << row.function;

        nqd::scriptResult(row.function, -1);
        // Taken before the call, so the span measured below includes the whole delay.
        const auto before = orvtest::Clock::now();
        row.call([record](int code) { record(WCallback<int>{code, "", 0}); });
        auto got = cb.waitFor(1);
        // Waits on after the first delivery and reads the records again, so a failure reported
        // twice is caught.
        std::this_thread::sleep_for(60ms);
        got = cb.calls();
        ASSERT_EQ(got.size(), 1u) << row.function;
        EXPECT_EQ(got[0].result.code, WCALLBACK_TRANSMIT_FAILED);
        // The failure comes no sooner than 20 ms after the call and on another thread. The caller
        // therefore never gets its callback from inside its own request, and needn't expect it
        // while still holding a lock there.
        EXPECT_GE(got[0].at - before, 20ms);
        EXPECT_NE(got[0].thread, std::this_thread::get_id());
    }
}

// ---- the two-step lookup ----

TEST_F(ClientTest, AnUnknownAccountGivesCodeOneWithoutASecondRequest) {
    // The two things the lookup answer carries: its code, and a user id that may be empty or null.
    struct Case {
        int code;
        const char *userId;
    };
    // A usable answer needs both code 0 and a user id. The first case has the code but no id, the
    // second an id with a failing code, the third a null id that must not be read as text. All end
    // alike: the caller gets 1, not the 4001 of the lookup.
    for (const Case &c : {Case{0, ""}, Case{4001, "U9"}, Case{4001, nullptr}}) {
        nqd::reset();
        Recorder<win::UserVcardInfo> cb;
        ASSERT_TRUE(WUser().getUserInfoByAccount("a@b.c", WCallbackInterface<win::UserVcardInfo>(&owner, cb.fn())));
        const int id = LastId();
        // Answers under the id that the request was sent with; the handler takes it unsigned,
        // hence the cast.
        nqd::fireOn("transport", [&] { orvel::handlers::OnTextAnswerA(static_cast<uint32_t>(id), c.userId, c.code); });
        auto got = cb.calls();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result.code, 1);
        EXPECT_EQ(got[0].result.message, "");
        EXPECT_EQ(got[0].result.data.nickname, "");
        // The lookup ends here, so no card may be asked for with an id that isn't there.
        EXPECT_TRUE(nqd::calls("NQ_GetUserVCardInfoFromServer").empty());
    }
}

TEST_F(ClientTest, AKnownAccountAsksForTheCardUnderASecondId) {
    Recorder<win::UserVcardInfo> cb;
    ASSERT_TRUE(WUser().getUserInfoByAccount("13800000000",
                                             WCallbackInterface<win::UserVcardInfo>(500, &owner, cb.fn())));
    // Read before the answer is fired, because handling that answer sends the next request and
    // LastId() then gives the new id.
    const int lookup = LastId();
    EXPECT_EQ(LastRequest(), WithIds("NQ_GetAccountInfoByMobile({id},\"86-13800000000\")", lookup));
    nqd::fireOn("transport", [&] { orvel::handlers::OnTextAnswerA(static_cast<uint32_t>(lookup), "UID", 0); });
    // The card request was sent while the lookup answer was being handled. It has an id of its
    // own, so an answer under the first id can't be taken for the card.
    const int card = LastId();
    EXPECT_NE(card, lookup);
    EXPECT_EQ(LastRequest(), WithIds("NQ_GetUserVCardInfoFromServer({id},\"UID\")", card));
    // Zeroed first, so every field but the nickname reads as empty.
    stru_NQ_USER_VCARD rec{};
    std::strcpy(rec.acNickName, "Nick");
    nqd::fireOn("transport", [&] { orvel::handlers::OnUserCardAnswer(static_cast<uint32_t>(card), &rec, 0); });
    auto got = cb.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, 0);
    EXPECT_EQ(got[0].result.data.nickname, "Nick");

    // The card request has the caller's time-out.
    Recorder<win::UserVcardInfo> late;
    // The lookup is answered at once and the card never is, so the time-out reported below can
    // only come from the second request. It shows that the caller's 100 was carried over to it.
    ASSERT_TRUE(WUser().getUserInfoByAccount("a@b.c", WCallbackInterface<win::UserVcardInfo>(100, &owner, late.fn())));
    const int second = LastId();
    nqd::fireOn("transport", [&] { orvel::handlers::OnTextAnswerA(static_cast<uint32_t>(second), "UID", 0); });
    got = late.waitFor(1, 3000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, WCALLBACK_TIMEOUT);
}

TEST_F(ClientTest, AnOwnerDestroyedBeforeTheLookupAnswerEndsIt) {
    // Declared outside the inner scope because the callback refers to it and must have something
    // valid to write to if it is wrongly called after the owner is gone.
    bool called = false;
    int id = 0;
    {
        // The owner lives only until the brace closes, while the request is still open. Its end
        // must withdraw the waiting lookup, so that the late answer neither calls back nor sends
        // the card request.
        WCallbackObject gone;
        ASSERT_TRUE(WUser().getUserInfoByAccount(
            "a@b.c", WCallbackInterface<win::UserVcardInfo>(&gone, [&](WCallback<win::UserVcardInfo>) { called = true; })));
        id = LastId();
    }
    nqd::fireOn("transport", [&] { orvel::handlers::OnTextAnswerA(static_cast<uint32_t>(id), "UID", 0); });
    EXPECT_FALSE(called);
    EXPECT_TRUE(nqd::calls("NQ_GetUserVCardInfoFromServer").empty());
}

// ---- the owner's records ----

TEST_F(ClientTest, SignedInFollowsTheToken) {
    EXPECT_FALSE(WUser().isLogin());
    // Being signed in is worked out from the SDK's token at each call, with no login made here. An
    // empty token counts as signed out.
    nqd::setUserToken("T");
    EXPECT_TRUE(WUser().isLogin());
    EXPECT_EQ(WUser().getUserToken(), "T");
    nqd::setUserToken("");
    EXPECT_FALSE(WUser().isLogin());
}

TEST_F(ClientTest, OwnerRecordsAreReadWithinTheirFields) {
    stru_NQ_OWNER_ACCOUNT_INF account;
    // Everything not set below is zero, so only the fields filled to their full width lack a
    // terminator.
    std::memset(&account, 0, sizeof(account));
    // An id of full width leaves no room for a NUL. Reading must stop at the field's size;
    // otherwise the text would run on into the next fields and be longer than the 32 characters
    // expected below.
    std::memset(account.acUserId, 'u', sizeof(account.acUserId));        // full width, no NUL
    std::memset(account.accoutemail, 'e', sizeof(account.accoutemail));  // full width, no NUL
    std::strcpy(account.accoutMobile, "86-138");
    account.thirdtype = 4;
    std::strcpy(account.thirdid, "tid");
    // Uses 2, not 1, to show that a value other than 1 is also read as married.
    account.struVCard.uiMarry = 2;
    std::memset(account.struVCard.acMobile, '1', sizeof(account.struVCard.acMobile));
    std::strcpy(account.struVCard.acNickName, "Nick");
    nqd::setOwnerAccountRaw(account);

    win::UserInfo info = WUser().getOwnerAccountInfo();
    EXPECT_EQ(info.userId, std::string(32, 'u'));
    EXPECT_EQ(info.email, std::string(256, 'e'));
    EXPECT_EQ(info.mobile, "86-138");
    EXPECT_EQ(info.thirdType, 4);
    EXPECT_EQ(info.thirdId, "tid");
    // The id has a second way out besides the account record, and it must respect the same limit.
    EXPECT_EQ(WUser().getUserId(), std::string(32, 'u'));
    win::UserVcardInfo card = WUser().getOwnerVCardInfo();
    EXPECT_TRUE(card.married);
    EXPECT_EQ(card.mobile, std::string(32, '1'));
    EXPECT_EQ(card.nickname, "Nick");
}

// Joins n copies of a piece. With a character of three bytes, such as the one used below, the byte
// length is three times n, so 22 copies take 66 bytes.
std::string Repeat(const std::string &piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += piece;
    }
    return out;
}

TEST_F(ClientTest, AWrittenCardKeepsTheStoredFieldsAndCutsTextsAtWholeCharacters) {
    std::string error;
    // Puts a card in the SDK first. The language and the registration period aren't set in the
    // card written later, so they can only be kept if the method starts from the stored record.
    // The city is there to show that a given field does replace the old one.
    ASSERT_TRUE(nqd::setOwnerCard(R"({"uiLanguage":2,"acRegPeriod":"2020","acCity":"Old"})", &error)) << error;
    win::UserVcardInfo card;
    card.married = true;
    card.sex = 1;
    // One plain character per byte, so the cut falls exactly at the field's limit: 255 of the 300
    // remain and the last byte is the NUL.
    card.nickname = std::string(300, 'n');
    // The single leading letter shifts the three-byte characters so that the limit falls inside
    // one. Of 255 usable bytes, 1 goes to the letter and 254 are left; 84 characters take 252, and
    // the two bytes over are dropped. The result is 253 bytes long.
    card.address = "a" + Repeat("中", 100);
    // Takes 66 bytes, and 21 characters, or 63 bytes, are expected to remain.
    card.province = Repeat("中", 22);
    card.city = "New";
    ASSERT_TRUE(WUser().setOwnerVCardInfo(card));
    stru_NQ_USER_VCARD sent;
    // Reads back the record that was handed to the SDK, so the checks see the bytes as sent and
    // not a converted copy.
    ASSERT_TRUE(nqd::lastSetOwnerCard(&sent));
    EXPECT_EQ(sent.uiLanguage, 2u);
    EXPECT_STREQ(sent.acRegPeriod, "2020");
    EXPECT_EQ(sent.uiMarry, 1u);
    EXPECT_EQ(sent.uiSex, 1u);
    EXPECT_EQ(std::string(sent.acNickName), std::string(255, 'n'));
    EXPECT_EQ(sent.acNickName[255], '\0');
    EXPECT_EQ(std::string(sent.acAddr), "a" + Repeat("中", 84));
    EXPECT_EQ(std::strlen(sent.acAddr), 253u);
    EXPECT_EQ(std::string(sent.acProvice), Repeat("中", 21));
    EXPECT_STREQ(sent.acCity, "New");
    // The earlier write was accepted, so the same card now fails only because the SDK refuses it.
    nqd::scriptResult("NQ_SetOwnerVCardInfo", -1);
    EXPECT_FALSE(WUser().setOwnerVCardInfo(card));
}

TEST_F(ClientTest, ACardReadAndWrittenBackIsByteEqual) {
    std::string error;
    // The flag is 1 because a married card is written as 1. Any other nonzero value would be read
    // as married and come back changed, and the comparison would fail.
    ASSERT_TRUE(nqd::setOwnerCard(R"({"uiMarry":1,"uiSex":2,"uiLanguage":3,"acMobile":"86-1","acNickName":"Nick",
        "acProvice":"中中","acEmail":"a@b.c","acRegPeriod":"2020","acPhotoProfile":"http://p"})",
                                  &error))
        << error;
    // Reads the card into the library's own type and writes it straight back, so anything lost in
    // either direction shows up in the record sent.
    ASSERT_TRUE(WUser().setOwnerVCardInfo(WUser().getOwnerVCardInfo()));
    stru_NQ_USER_VCARD sent;
    ASSERT_TRUE(nqd::lastSetOwnerCard(&sent));
    // Compares the whole record, not just the texts up to their NUL. Leftover bytes after a
    // terminator, or a field the library's type doesn't carry, would make it fail.
    EXPECT_EQ(std::memcmp(&sent, NQ_GetOwnerVCardInfo(), sizeof(sent)), 0);
}

}  // namespace
