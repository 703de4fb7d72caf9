// WTestProduct over the SDK double: the seventeen requests' argument orders, the failed-item list, and the answers
// as they reach cb.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "WTestProduct.h"
#include "client_test_util.h"

// A change to only one of the two declarations that resizes the item or moves Info stops the build
// here.
static_assert(sizeof(orvel_product_failed_item) == sizeof(nqd_product_failed_item), "failed item layout");
static_assert(offsetof(orvel_product_failed_item, Info) == offsetof(nqd_product_failed_item, Info), "failed item");

namespace {

using orvtest::ClientTest;
using orvtest::LastId;
using orvtest::LastRequest;
using orvtest::Recorder;
using orvtest::WithIds;

// T cannot be deduced from the owner pointer, so a row names the answer type its method expects.
// The lambda drops the answer, since the rows look only at the outgoing request.
template <typename T>
WCallbackInterface<T> Ignore(WCallbackObject *o) {
    return WCallbackInterface<T>(o, [](WCallback<T>) {});
}

// Each row runs twice, with the double scripted to return 0 and then -1, which the method must
// turn into 1 and 0. The journal text is compared whole, so a swapped, missing or extra argument
// fails. The id is known only after the call, so the row writes {id} and WithIds puts LastId() in
// its place.
TEST_F(ClientTest, EachProductionRequestPassesItsArgumentsInOrder) {
    struct Row {
        const char *function;
        std::function<int(WCallbackObject *)> call;  // the method's result as a number
        const char *journal;
    };
    // The two parts differ because requests place them apart: burnProductLicense sends "sub"
    // between "C" and "F", and reportBurnResult sends "SN" between them.
    WProductBurnInfoCallback licence{"C", "F"};
    using Orders = std::vector<WIN_Product::ProductOrderNode>;
    using Pages = std::vector<WPrintedLicensePageCallback>;
    using Codes = std::vector<std::string>;
    using Sims = std::vector<win::SimCardInfo>;
    // The lambdas copy p through [=], and mutable makes that copy non-const. WTestProduct must
    // stay copyable, since std::function and the initializer list both need it.
    WTestProduct p;
    // The place of {id} is part of the check: some functions take it first, others last.
    // noticeProductOrderTest has a row for true and one for false, sent as 1 and 0. bindSimCard
    // and delSimCard share one SDK function and differ only in the number sent, 1 or 2.
    const std::vector<Row> rows = {
        {"NQ_LoginByMobile", [=](WCallbackObject *o) mutable { return p.testUserLogin("13800000000", "pw", Ignore<int>(o)); },
         "NQ_LoginByMobile({id},\"13800000000\",\"pw\")"},
        {"NQ_GetOrderList", [=](WCallbackObject *o) mutable { return p.getOrderList(Ignore<Orders>(o)); },
         "NQ_GetOrderList({id})"},
        {"NQ_GetOrderInfo",
         [=](WCallbackObject *o) mutable { return p.getOrderInfo("W1", Ignore<WIN_Product::ProductOrderInfo>(o)); },
         "NQ_GetOrderInfo(\"W1\",{id})"},
        {"NQ_GetProductCfgFromServer",
         [=](WCallbackObject *o) mutable {
             return p.getProductCfgFromServer("W1", Ignore<WIN_Product::ProductCfgInfo>(o));
         },
         "NQ_GetProductCfgFromServer({id},\"W1\")"},
        {"NQ_CheckWorkOrderPswd",
         [=](WCallbackObject *o) mutable { return p.checkWorkOrderPwd("W1", "wpw", Ignore<int>(o)); },
         "NQ_CheckWorkOrderPswd({id},\"W1\",\"wpw\")"},
        {"NQ_NoticeProductTest",
         [=](WCallbackObject *o) mutable { return p.noticeProductOrderTest("W1", true, Ignore<int>(o)); },
         "NQ_NoticeProductTest(\"W1\",1,{id})"},
        {"NQ_NoticeProductTest",
         [=](WCallbackObject *o) mutable { return p.noticeProductOrderTest("W1", false, Ignore<int>(o)); },
         "NQ_NoticeProductTest(\"W1\",0,{id})"},
        {"NQ_GetLicense",
         [=](WCallbackObject *o) mutable {
             return p.getLicense("co", "app", "W1", "SN", Ignore<WProductBurnInfoCallback>(o));
         },
         "NQ_GetLicense(\"co\",\"app\",\"W1\",\"SN\",{id})"},
        {"NQ_AuthLicense",
         [=](WCallbackObject *o) mutable { return p.authLicense("W1", "C", "SN", Ignore<WProductBurnInfoCallback>(o)); },
         "NQ_AuthLicense({id},\"W1\",\"C\",\"SN\")"},
        {"NQ_BurnProductInfo",
         [=](WCallbackObject *o) mutable {
             return p.burnProductLicense("D", "co", "app", licence, "sub", Ignore<int>(o));
         },
         "NQ_BurnProductInfo(\"D\",\"co\",\"app\",\"C\",\"sub\",\"F\",{id})"},
        {"NQ_ReportBurnResult",
         [=](WCallbackObject *o) mutable { return p.reportBurnResult("SN", licence, "W1", true, Ignore<int>(o)); },
         "NQ_ReportBurnResult({id},\"W1\",\"C\",\"SN\",\"F\",1)"},
        {"NQ_Resetlicense", [=](WCallbackObject *o) mutable { return p.resetLicense("C", Ignore<int>(o)); },
         "NQ_Resetlicense({id},\"C\")"},
        {"NQ_PregetLicenseList",
         [=](WCallbackObject *o) mutable { return p.getPreLicenseList("W1", 5, Ignore<Codes>(o)); },
         "NQ_PregetLicenseList({id},\"W1\",5)"},
        {"NQ_GetPrintedLicenseList",
         [=](WCallbackObject *o) mutable { return p.getPrintedLicenseList("W1", 2, 20, Ignore<Pages>(o)); },
         "NQ_GetPrintedLicenseList({id},\"W1\",2,20)"},
        {"NQ_4gDevBindOrDel", [=](WCallbackObject *o) mutable { return p.bindSimCard("S1", Ignore<int>(o)); },
         "NQ_4gDevBindOrDel(\"S1\",1,{id})"},
        {"NQ_4gDevBindOrDel", [=](WCallbackObject *o) mutable { return p.delSimCard("S1", Ignore<int>(o)); },
         "NQ_4gDevBindOrDel(\"S1\",2,{id})"},
        {"NQ_Get4gCardList", [=](WCallbackObject *o) mutable { return p.getSimCardList(Ignore<Sims>(o)); },
         "NQ_Get4gCardList({id})"},
    };
    for (const Row &row : rows) {
        for (int result : {0, -1}) {
            // The reset comes before the script, so the scripted result is set on a fresh double
            // and belongs to this run.
            nqd::reset();
            nqd::scriptResult(row.function, result);
            EXPECT_EQ(row.call(&owner), result == 0 ? 1 : 0) << row.journal;
            EXPECT_EQ(LastRequest(), WithIds(row.journal, LastId()));
            // Checked after a refusal too: the registry must hold an entry whichever result the
            // request gave.
            EXPECT_TRUE(WCallbackCenter::instance()->registry().size() > 0);
        }
    }
}

// A name is sent with at most 31 bytes, and the cut falls back to the last whole UTF-8 character.
// Forty x's become 31. The eleven Chinese characters take 33 bytes; 31 would end one byte into the
// eleventh, so 30 bytes, ten characters, remain. The notes travel in a list of their own, in the
// order of the items.
TEST_F(ClientTest, AProductReportSendsItsFailedItemsCutAtWholeCharacters) {
    std::string han;
    for (int i = 0; i < 11; ++i) {
        han += "中";
    }
    WIN_Product::ProductReportDevTestResultInfo result;
    result.testResult = true;
    WIN_Product::ProductTestItem a, b;
    a.testNo = 1;
    a.testName = std::string(40, 'x');
    a.testNote = "n1";
    b.testNo = 2;
    b.testName = han;
    b.testNote = "n2";
    result.failedItems = {a, b};
    WProductBurnInfoCallback licence{"C", "F"};
    Recorder<WProductReportCallback> cb;
    ASSERT_TRUE(WTestProduct().reportProductDeviceResult("SN", licence, "W1", 33, result,
                                                         WCallbackInterface<WProductReportCallback>(&owner, cb.fn())));
    const std::string ten = han.substr(0, 30);
    EXPECT_EQ(LastRequest(),
              WithIds("NQ_ReportProductResult(\"SN\",\"C\",\"F\",\"W1\",33,1,[{\"TestNo\":1,\"TestName\":\"" +
                          std::string(31, 'x') + "\"},{\"TestNo\":2,\"TestName\":\"" + ten +
                          "\"}],[\"n1\",\"n2\"],{id})",
                      LastId()));

    // No failed item: an empty list; a refusal is reported as false.
    nqd::reset();
    nqd::scriptResult("NQ_ReportProductResult", -1);
    // The default result info is sent as 0 where testResult = true gave 1 above.
    EXPECT_FALSE(WTestProduct().reportProductDeviceResult(
        "SN", licence, "W1", 1, WIN_Product::ProductReportDevTestResultInfo(),
        WCallbackInterface<WProductReportCallback>(&owner, cb.fn())));
    EXPECT_EQ(LastRequest(), WithIds("NQ_ReportProductResult(\"SN\",\"C\",\"F\",\"W1\",1,0,[],[],{id})", LastId()));
}

// Three requests are open at once before any is answered, and the answers come from another
// thread. Each answer carries only the id of its request, so a recorder gets its one call only if
// the id leads to the right callback.
TEST_F(ClientTest, ProductionAnswersReachCbConverted) {
    Recorder<WIN_Product::ProductCfgInfo> cfg;
    Recorder<WProductReportCallback> report;
    Recorder<WProductBurnInfoCallback> licence;
    WTestProduct p;
    ASSERT_TRUE(p.getProductCfgFromServer("W1", WCallbackInterface<WIN_Product::ProductCfgInfo>(&owner, cfg.fn())));
    // LastId() follows the latest request, so it is read before the next one is sent.
    const int cfgId = LastId();
    // An empty licence and result are enough, as only the answer is examined.
    ASSERT_TRUE(p.reportProductDeviceResult("SN", {}, "W1", 1, {},
                                            WCallbackInterface<WProductReportCallback>(&owner, report.fn())));
    const int reportId = LastId();
    ASSERT_TRUE(p.getLicense("co", "app", "W1", "SN", WCallbackInterface<WProductBurnInfoCallback>(&owner, licence.fn())));
    const int licenceId = LastId();
    nqd::fireOn("transport", [&] {
        orvel::handlers::OnProductCfgAnswer(static_cast<uint32_t>(cfgId), "{\"a\":1}", "md5", "[]", 0);
        orvel::handlers::OnProductReportAnswer(static_cast<uint32_t>(reportId), 1, 2, 3, 4, 5, 6);
        orvel::handlers::OnLicenceAnswer(static_cast<uint32_t>(licenceId), "CT", "FW", 0);
    });
    // Nothing waits between fireOn and these counts: the test relies on the answers having reached
    // cb when fireOn returns.
    ASSERT_EQ(cfg.calls().size(), 1u);
    EXPECT_EQ(cfg.calls()[0].result.data.cfgJson, "{\"a\":1}");
    EXPECT_EQ(cfg.calls()[0].result.data.cfgMd5, "md5");
    ASSERT_EQ(report.calls().size(), 1u);
    const WProductReportCallback r = report.calls()[0].result.data;
    // The six values all differ, so two swapped fields fail, and one comparison shows all six in
    // the message.
    EXPECT_EQ((std::vector<int>{r.spendTime, r.passedNum, r.failedNum, r.totalProduceNum, r.licenseTotalNum,
                                r.licenseRemainNum}),
              (std::vector<int>{1, 2, 3, 4, 5, 6}));
    ASSERT_EQ(licence.calls().size(), 1u);
    EXPECT_EQ(licence.calls()[0].result.data.licenseCode, "CT");
    EXPECT_EQ(licence.calls()[0].result.data.firmwareAuthId, "FW");
}

}  // namespace
