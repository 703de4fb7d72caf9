// The centre is made once per process: each test here runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "nimbal_double.h"

namespace {

// The SDK's callback setters in the order the centre installs them.
const std::vector<std::string> kSetterOrder = {
    "NQ_SetDeviceCommonRspFun", "NQ_AI_SetGetFaceLabelRspCBFun", "NQ_AI_SetGetLableInfRspCBFun",
    "NQ_AI_SetStartDeployRspCBFun", "NQ_AI_SetAddPicToLableRspCBFun", "NQ_AI_SetFaceLabelCreateRspCBFun",
    "NQ_SetGetDeviceTimeAndZoneCbFunc", "NQ_SetGetDevCurNetInfoCbFunc", "NQ_SetGetDevWifiListCbFunc",
    "NQ_SetGetIotsStatusCbFunc", "NQ_SetEventCbFuncs", "NQ_SetMediaAxisInfCbFuncs", "NQ_SetGetFileInfCbFuncs",
    "NQ_SetGetPtzStatusFuncs", "NQ_SetGetTfcardInfCbFunc", "NQ_SetUsrChargelistCbFunc", "NQ_SetUserOperationCbFuncs",
    "NQ_SetLanSearchCallback", "NQ_SetDeviceCheckVersionCbFunc", "NQ_SetDeviceUpgradeStatusCbFunc",
    "NQ_SetRecvCustomDataFunc", "NQ_SetSeverStatus", "NQ_SetDeviceStatusCbFunc", "NQ_SetSubDevStatusChangedCb",
    "NQ_SetDeviceCfgChangeCbFunc", "NQ_SetPlayMediaStatusCbFunc", "NQ_SetUserGetDIDByCTEICbFun",
    "NQ_SetReqAliveJpgStatusCbFunc", "NQ_SetGetUserVcardCbFun", "NQ_SetGroupStatusCbFunc", "NQ_SetDownFileCbFunc",
    "NQ_SetDownMediaProgressCallBackFun", "NQ_SetGetPeerSoundFilesRspFuncs", "NQ_SetUploadFileRspFunc",
    "NQ_SetAIBumFuncbs", "NQ_SetGetPaasPlatAccessTokenRspFunc", "NQ_SetCommonWithParasCbFunc",
    "NQ_SetGetOrderListRspCBFun", "NQ_SetGetOrderInfoRspCBFun", "NQ_SetBurnProductInfoRspCBFun",
    "NQ_SetReportProductResultRspCBFun", "NQ_SetGet4gCardListRspCB", "NQ_SetGetProductCfgRspCB",
    "NQ_SetPregetCTEIListRspCB", "NQ_SetGetPrintedLicenseListRspCB", "NQ_SetAuthLicenseRspCB"};

// The setters whose handlers this library installs today.
std::vector<std::string> Installed() {
    std::vector<std::string> out;
#if defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun)
    out.push_back("NQ_SetDeviceCommonRspFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetSeverStatus)
    out.push_back("NQ_SetSeverStatus");
#endif
    return out;
}

void ExpectSettersOnceInOrder() {
    std::vector<std::string> seen;
    for (const nqd::Entry &e : nqd::journal()) {
        if (std::find(kSetterOrder.begin(), kSetterOrder.end(), e.function) != kSetterOrder.end()) {
            seen.push_back(e.function);
        }
    }
    std::vector<std::string> expected;
    for (const std::string &name : kSetterOrder) {
        if (std::count(seen.begin(), seen.end(), name) != 0) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(seen, expected) << "each setter once, in table order\n" << nqd::journalText();
    for (const std::string &name : Installed()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 1) << name << "\n" << nqd::journalText();
    }
}

TEST(CentreFirst, EightThreadsAtOnceGetOneCentreInstalledOnce) {
    nqd::reset();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<WCallbackCenter *> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load()) {
            }
            got[i] = WCallbackCenter::instance();
        });
    }
    while (ready.load() < 8) {
    }
    go.store(true);
    for (auto &t : threads) {
        t.join();
    }
    EXPECT_EQ(std::set<WCallbackCenter *>(got.begin(), got.end()).size(), 1u);
    EXPECT_NE(got[0], nullptr);
    ExpectSettersOnceInOrder();
}

TEST(CentreFirst, DestroyingAnOwnerFirstCreatesTheCentre) {
    nqd::reset();
    { WCallbackObject owner; }
    ExpectSettersOnceInOrder();
    size_t before = nqd::journal().size();
    WCallbackCenter::instance();
    EXPECT_EQ(nqd::journal().size(), before) << "no second installation";
}

}  // namespace
