// The centre is made once per process: each test here runs in a process of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WSdkHandlers.h"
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

// The setters whose handlers this library installs today (those the SDK exports, of the ones built so far).
std::vector<std::string> Installed() {
    // Which lines below are compiled depends on the ORV_SDK_HAS_ macros, so the result is fixed at
    // build time and differs between SDK builds. NQ_SetEventCbFuncs is in kSetterOrder but has no
    // branch here. The checks therefore don't demand it, yet they still hold it to its place in
    // the order if the journal has it. A setter that gains handlers needs a branch here, or its
    // absence goes unnoticed.
    std::vector<std::string> out;
#if defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun)
    out.push_back("NQ_SetDeviceCommonRspFun");
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetGetFaceLabelRspCBFun)
    out.push_back("NQ_AI_SetGetFaceLabelRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetGetLableInfRspCBFun)
    out.push_back("NQ_AI_SetGetLableInfRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetStartDeployRspCBFun)
    out.push_back("NQ_AI_SetStartDeployRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetAddPicToLableRspCBFun)
    out.push_back("NQ_AI_SetAddPicToLableRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetFaceLabelCreateRspCBFun)
    out.push_back("NQ_AI_SetFaceLabelCreateRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDeviceTimeAndZoneCbFunc)
    out.push_back("NQ_SetGetDeviceTimeAndZoneCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDevCurNetInfoCbFunc)
    out.push_back("NQ_SetGetDevCurNetInfoCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDevWifiListCbFunc)
    out.push_back("NQ_SetGetDevWifiListCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetIotsStatusCbFunc)
    out.push_back("NQ_SetGetIotsStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetMediaAxisInfCbFuncs)
    out.push_back("NQ_SetMediaAxisInfCbFuncs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetFileInfCbFuncs)
    out.push_back("NQ_SetGetFileInfCbFuncs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPtzStatusFuncs)
    out.push_back("NQ_SetGetPtzStatusFuncs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetTfcardInfCbFunc)
    out.push_back("NQ_SetGetTfcardInfCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetUsrChargelistCbFunc)
    out.push_back("NQ_SetUsrChargelistCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetUserOperationCbFuncs)
    out.push_back("NQ_SetUserOperationCbFuncs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetLanSearchCallback)
    out.push_back("NQ_SetLanSearchCallback");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceCheckVersionCbFunc)
    out.push_back("NQ_SetDeviceCheckVersionCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceUpgradeStatusCbFunc)
    out.push_back("NQ_SetDeviceUpgradeStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetRecvCustomDataFunc)
    out.push_back("NQ_SetRecvCustomDataFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetSeverStatus)
    out.push_back("NQ_SetSeverStatus");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceStatusCbFunc)
    out.push_back("NQ_SetDeviceStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetSubDevStatusChangedCb)
    out.push_back("NQ_SetSubDevStatusChangedCb");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceCfgChangeCbFunc)
    out.push_back("NQ_SetDeviceCfgChangeCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetPlayMediaStatusCbFunc)
    out.push_back("NQ_SetPlayMediaStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetUserGetDIDByCTEICbFun)
    out.push_back("NQ_SetUserGetDIDByCTEICbFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetReqAliveJpgStatusCbFunc)
    out.push_back("NQ_SetReqAliveJpgStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetUserVcardCbFun)
    out.push_back("NQ_SetGetUserVcardCbFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGroupStatusCbFunc)
    out.push_back("NQ_SetGroupStatusCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDownFileCbFunc)
    out.push_back("NQ_SetDownFileCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetDownMediaProgressCallBackFun)
    out.push_back("NQ_SetDownMediaProgressCallBackFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPeerSoundFilesRspFuncs)
    out.push_back("NQ_SetGetPeerSoundFilesRspFuncs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetUploadFileRspFunc)
    out.push_back("NQ_SetUploadFileRspFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetAIBumFuncbs)
    out.push_back("NQ_SetAIBumFuncbs");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPaasPlatAccessTokenRspFunc)
    out.push_back("NQ_SetGetPaasPlatAccessTokenRspFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetCommonWithParasCbFunc)
    out.push_back("NQ_SetCommonWithParasCbFunc");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetOrderListRspCBFun)
    out.push_back("NQ_SetGetOrderListRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetOrderInfoRspCBFun)
    out.push_back("NQ_SetGetOrderInfoRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetBurnProductInfoRspCBFun)
    out.push_back("NQ_SetBurnProductInfoRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetReportProductResultRspCBFun)
    out.push_back("NQ_SetReportProductResultRspCBFun");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGet4gCardListRspCB)
    out.push_back("NQ_SetGet4gCardListRspCB");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetProductCfgRspCB)
    out.push_back("NQ_SetGetProductCfgRspCB");
#endif
#if defined(ORV_SDK_HAS_NQ_SetPregetCTEIListRspCB)
    out.push_back("NQ_SetPregetCTEIListRspCB");
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPrintedLicenseListRspCB)
    out.push_back("NQ_SetGetPrintedLicenseListRspCB");
#endif
#if defined(ORV_SDK_HAS_NQ_SetAuthLicenseRspCB)
    out.push_back("NQ_SetAuthLicenseRspCB");
#endif
    return out;
}

// Judges the journal in two passes: whatever setters were called must be in table order without
// repeats, and those named by Installed() must be there. It looks at the whole journal, so a test
// has to reset the double before it causes the installation.
void ExpectSettersOnceInOrder() {
    // Calls to other SDK functions are dropped here, so they may stand between the setters without
    // upsetting the order check. Repeats are kept on purpose.
    std::vector<std::string> seen;
    for (const nqd::Entry &e : nqd::journal()) {
        if (std::find(kSetterOrder.begin(), kSetterOrder.end(), e.function) != kSetterOrder.end()) {
            seen.push_back(e.function);
        }
    }
    // The expected list is the table reduced to the setters that were seen, each name once. If the
    // journal gave NQ_SetSeverStatus, NQ_SetLanSearchCallback, NQ_SetSeverStatus, this list would
    // be NQ_SetLanSearchCallback, NQ_SetSeverStatus, and the comparison would fail on both the
    // order and the repeat.
    std::vector<std::string> expected;
    for (const std::string &name : kSetterOrder) {
        if (std::count(seen.begin(), seen.end(), name) != 0) {
            expected.push_back(name);
        }
    }
    EXPECT_EQ(seen, expected) << "each setter once, in table order\n" << nqd::journalText();
    // A setter that was never called is missing from both lists above, so they still agree. Only
    // this count catches it.
    for (const std::string &name : Installed()) {
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 1) << name << "\n" << nqd::journalText();
    }
}

// The handlers have different signatures, so their addresses are brought to one type that fits a
// table column and compares with what the double recorded. Casting a function pointer to void * is
// only conditionally supported in C++, but POSIX platforms and Windows allow it.
template <typename F>
void *Addr(F fn) {
    return reinterpret_cast<void *>(fn);
}

// Each installed setter got its handlers in argument order (null where a slot is left empty).
void ExpectHandlersInArgumentOrder() {
    using namespace orvel::handlers;
    // One expected handler: the setter's name, the zero-based position among its handler
    // arguments, and the address that must have been passed there.
    struct Slot {
        const char *setter;
        int index;
        void *fn;
    };
    // The rows aren't guarded by the ORV_SDK_HAS_ macros, so every handler named here must be
    // declared in all builds, even where its setter isn't exported. A setter with several handlers
    // has a row for each position: NQ_SetUserOperationCbFuncs uses 0 to 5, and swapping two of its
    // handlers fails two rows. The nullptr row requires the second wifi slot to stay empty.
    const std::vector<Slot> slots = {
        {"NQ_SetDeviceCommonRspFun", 0, Addr(OnCommonAnswer)},
        {"NQ_SetGetDeviceTimeAndZoneCbFunc", 0, Addr(OnZoneAnswer)},
        {"NQ_SetGetDevCurNetInfoCbFunc", 0, Addr(OnNetworkAnswer)},
        {"NQ_SetGetDevWifiListCbFunc", 0, Addr(OnWifiAnswer)},
        {"NQ_SetGetDevWifiListCbFunc", 1, nullptr},
        {"NQ_SetGetIotsStatusCbFunc", 0, Addr(OnIotStatusAnswer)},
        {"NQ_SetGetPtzStatusFuncs", 0, Addr(OnPtzStatusAnswer)},
        {"NQ_SetGetTfcardInfCbFunc", 0, Addr(OnTfCardAnswer)},
        {"NQ_SetUserOperationCbFuncs", 0, Addr(OnGroupTokenAnswer)},
        {"NQ_SetUserOperationCbFuncs", 1, Addr(OnSmsPackageAnswer)},
        {"NQ_SetUserOperationCbFuncs", 2, Addr(OnTextAnswerA)},
        {"NQ_SetUserOperationCbFuncs", 3, Addr(OnBindResult)},
        {"NQ_SetUserOperationCbFuncs", 4, Addr(OnBindCodeAnswer)},
        {"NQ_SetUserOperationCbFuncs", 5, Addr(OnCardPackageAnswer)},
        {"NQ_SetLanSearchCallback", 0, Addr(OnLanSearch)},
        {"NQ_SetDeviceCheckVersionCbFunc", 0, Addr(OnVersionAnswer)},
        {"NQ_SetRecvCustomDataFunc", 0, Addr(OnCustomData)},
        {"NQ_SetSeverStatus", 0, Addr(OnServerStatus)},
        {"NQ_SetDeviceStatusCbFunc", 0, Addr(OnDeviceStatus)},
        {"NQ_SetDeviceCfgChangeCbFunc", 0, Addr(OnConfigChange)},
        {"NQ_SetGroupStatusCbFunc", 0, Addr(OnGroupUpdate)},
        {"NQ_SetGetPeerSoundFilesRspFuncs", 0, Addr(OnSoundFileAnswer)},
        {"NQ_SetCommonWithParasCbFunc", 0, Addr(OnTextAnswerC)},
    };
    const std::vector<std::string> installed = Installed();
    for (const Slot &slot : slots) {
        // A setter that this build doesn't install has no recorded arguments to compare, so its
        // rows are passed over instead of failing.
        if (std::find(installed.begin(), installed.end(), slot.setter) == installed.end()) {
            continue;
        }
        EXPECT_EQ(nqd::slot(slot.setter, slot.index), slot.fn) << slot.setter << " slot " << slot.index;
    }
}

// Races eight threads for the first call of instance(). The race exists only while the process has
// no centre yet; after an earlier use the threads would just fetch a finished object and the
// journal would hold no setters.
TEST(CentreFirst, EightThreadsAtOnceGetOneCentreInstalledOnce) {
    nqd::reset();
    // Two flags form a starting gate: ready counts the threads that have arrived, go lets them all
    // through together.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Sized in advance so that each thread writes an element of its own and needs no lock. Growing
    // the vector from the threads would be a data race.
    std::vector<WCallbackCenter *> got(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes i while threads are starting.
        // The other captures are references, which stay valid since every thread is joined before
        // the test ends.
        threads.emplace_back([&, i] {
            ++ready;
            while (!go.load()) {
            }
            got[i] = WCallbackCenter::instance();
        });
    }
    // Without this wait the first threads could be through instance() before the last ones exist,
    // and nothing would compete.
    while (ready.load() < 8) {
    }
    go.store(true);
    // Joining comes before any check: it makes the writes to got visible here and ends the
    // threads' use of the double, so the journal is complete.
    for (auto &t : threads) {
        t.join();
    }
    // A set drops equal pointers, so one element means all eight agree. Eight null pointers would
    // also give one element, which is why the next line rules out null.
    EXPECT_EQ(std::set<WCallbackCenter *>(got.begin(), got.end()).size(), 1u);
    EXPECT_NE(got[0], nullptr);
    ExpectSettersOnceInOrder();
    ExpectHandlersInArgumentOrder();
}

// The centre must come into being through the owner alone: its scope ends before the checks, and
// instance() isn't called until the installation has been verified.
TEST(CentreFirst, DestroyingAnOwnerFirstCreatesTheCentre) {
    nqd::reset();
    { WCallbackObject owner; }
    ExpectSettersOnceInOrder();
    // The size is noted before the first explicit instance() call. Any setter that call made again
    // would lengthen the journal.
    size_t before = nqd::journal().size();
    WCallbackCenter::instance();
    EXPECT_EQ(nqd::journal().size(), before) << "no second installation";
}

}  // namespace
