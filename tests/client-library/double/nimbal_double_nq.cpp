// The double's NQ_ functions. Each includes nimbal.h through nimbal_double.h, so a prototype that drifts from the
// header does not compile.
#include "nimbal_double.h"

using nqd::jsonNumber;
using nqd::jsonPointer;
using nqd::jsonText;

namespace {

// Shared body of the callback setters below. It stores each callback in a slot keyed by the
// setter's name and its position, journals the whole list as one call, then returns the scripted
// result. NQ_SetGetDevWifiListCbFunc, for example, fills slots 0 and 1 under its own name. The
// name passed in must be the exported function's own, because that is how a slot is found again.
int Setter(const char *name, std::initializer_list<void *> fns) {
    std::vector<std::string> args;
    int index = 0;
    for (void *fn : fns) {
        // The slot is stored before the scripted result is looked up, so a setter scripted to fail
        // has still handed over its callback. A null callback takes its slot number too, so the
        // later ones keep their positions.
        nqd::storeSlot(name, index++, fn);
        args.push_back(jsonPointer(fn));
    }
    nqd::record(name, std::move(args));
    return nqd::resultFor(name);
}

// Turns callbacks of different types into one pointer type, so a single initializer list can carry
// them to Setter. The type is lost here: whoever takes a slot out must cast it back to the exact
// callback type before calling it.
template <typename F>
void *Fn(F fn) {
    return reinterpret_cast<void *>(fn);
}

// The callback type of a one-slot setter as nimbal.h declares it, whatever the header names it.
template <typename Setter>
struct SlotOf;
// Matches a pointer to a function with exactly one parameter and yields that parameter's type. A
// setter with two parameters would fall to the undefined primary template and fail to compile.
template <typename R, typename Slot>
struct SlotOf<R (*)(Slot)> {
    using type = Slot;
};

}  // namespace

extern "C" {

// Here and in the functions below, __func__ is the key for both the journal entry and the scripted
// result, so renaming a function also changes what tests must script and look for.
int NQ_Init(const char *pcWorkPath, const char *pcCachePath) {
    nqd::record(__func__, {jsonText(pcWorkPath), jsonText(pcCachePath)});
    return nqd::resultFor(__func__);
}
// Starting, stopping and destroying keep no state here: calls in any order are journaled and
// answered from the script.
int NQ_Start(void) {
    nqd::record(__func__, {});
    return nqd::resultFor(__func__);
}
int NQ_Stop(void) {
    nqd::record(__func__, {});
    return nqd::resultFor(__func__);
}
int NQ_Destroy(void) {
    nqd::record(__func__, {});
    return nqd::resultFor(__func__);
}

// The fresh id is drawn even when a result is scripted, so scripting one call uses up a number
// rather than shifting the later ids. A scripted 0 counts as unscripted, and a negative result
// wraps: -1 comes out as 0xFFFFFFFF.
uint32_t NQ_GetOneReqId(void) {
    uint32_t id = nqd::NextId();
    nqd::record(__func__, {});
    int scripted = nqd::resultFor(__func__);
    return scripted != 0 ? static_cast<uint32_t>(scripted) : id;
}

int NQ_LoginByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword) {
    nqd::record(__func__, {jsonNumber(uiReqId), jsonText(pcMobile), jsonText(pcPassword)});
    return nqd::resultFor(__func__);
}

// The decltype refers to the header's declaration, since the one being written here is not
// complete yet. The parameter type therefore follows nimbal.h by itself.
int NQ_SetSeverStatus(SlotOf<decltype(&NQ_SetSeverStatus)>::type pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetDeviceCommonRspFun(SlotOf<decltype(&NQ_SetDeviceCommonRspFun)>::type pfunCb) {
    return Setter(__func__, {Fn(pfunCb)});
}
int NQ_SetGetDeviceTimeAndZoneCbFunc(PFUN_NQ_GetDeviceTimeAndZone pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetTfcardInfCbFunc(PFUN_NQ_GetTfcardInf pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetIotsStatusCbFunc(PFUN_NQ_GetIotsStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// Both callbacks have the same type, so the compiler would not notice a swap: slot 0 is the list,
// slot 1 the history.
int NQ_SetGetDevWifiListCbFunc(PFUN_NQ_GetDevWifiList pfunWifiList, PFUN_NQ_GetDevWifiList pfunHistory) {
    return Setter(__func__, {Fn(pfunWifiList), Fn(pfunHistory)});
}
int NQ_SetGetDevCurNetInfoCbFunc(PFUN_NQ_GetDevCurNetInfo pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetCommonWithParasCbFunc(PFUN_NQ_CommonWithParas pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }

// The callback setters of the SDK handlers, recorded with their slots in argument order.
int NQ_SetGetPtzStatusFuncs(PFUN_NQ_GetPtzStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// The unnamed third argument is neither journaled nor stored, so a test can't see its value.
int NQ_SetMediaAxisInfCbFuncs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunSlices, uint32_t) {
    return Setter(__func__, {Fn(pfunCalender), Fn(pfunSlices)});
}
int NQ_SetGetFileInfCbFuncs(PFUN_NQ_GetFileInf pfunCalender, PFUN_NQ_GetFileInf pfunList) {
    return Setter(__func__, {Fn(pfunCalender), Fn(pfunList)});
}
int NQ_SetReqAliveJpgStatusCbFunc(PFUN_NQ_ReqAliveJpgStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// Fills slots 0 to 5 in parameter order; pfunBindCode, the fifth, lands in slot 4. Reordering the
// list would hand callers of a slot a callback of another type.
int NQ_SetUserOperationCbFuncs(PFUN_NQ_GroupCreated pfunGroupCreated, PFUN_NQ_SmsPackages pfunSms,
                               PFUN_NQ_AccountInfo pfunAccountInfo, PFUN_NQ_DevJoinedGroup pfunDevJoined,
                               PFUN_NQ_BindCode pfunBindCode, PFUN_NQ_CardPackages pfunCardPackages) {
    return Setter(__func__, {Fn(pfunGroupCreated), Fn(pfunSms), Fn(pfunAccountInfo), Fn(pfunDevJoined),
                             Fn(pfunBindCode), Fn(pfunCardPackages)});
}
int NQ_SetLanSearchCallback(PFUN_NQ_LanSearch pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetDeviceCheckVersionCbFunc(PFUN_NQ_DeviceCheckVersion pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetRecvCustomDataFunc(SlotOf<decltype(&NQ_SetRecvCustomDataFunc)>::type pfunCb) {
    return Setter(__func__, {Fn(pfunCb)});
}
int NQ_SetDeviceStatusCbFunc(PFUN_NQ_DeviceStatus pfunCb, int32_t) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetDeviceCfgChangeCbFunc(PFUN_NQ_DeviceCfgChange pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGroupStatusCbFunc(PFUN_NQ_GroupStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetPeerSoundFilesRspFuncs(PFUN_NQ_GetPeerSoundFiles pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetDeviceUpgradeStatusCbFunc(PFUN_NQ_DeviceUpgradeStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetSubDevStatusChangedCb(PFUN_NQ_SubDevStatusChanged pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// The media side's status reports look for their callback in the slot under this function's name,
// before falling back to the test's own function.
int NQ_SetPlayMediaStatusCbFunc(PFUN_NQ_PlayMediaStatus pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }

// The account services' callback setters, which the library installs once nimbal.h declares them.
int NQ_AI_SetGetFaceLabelRspCBFun(PFUN_NQ_AIListRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_AI_SetGetLableInfRspCBFun(PFUN_NQ_AILabelInf pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_AI_SetStartDeployRspCBFun(PFUN_NQ_AIListRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_AI_SetAddPicToLableRspCBFun(PFUN_NQ_AITextRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// pfunA and pfunD share one type, pfunB and pfunC another, so only the order of this list keeps
// slot 0 apart from 3 and slot 1 apart from 2.
int NQ_AI_SetFaceLabelCreateRspCBFun(PFUN_NQ_AITextRsp pfunA, PFUN_NQ_AIListRsp pfunB, PFUN_NQ_AIListRsp pfunC,
                                     PFUN_NQ_AITextRsp pfunD) {
    return Setter(__func__, {Fn(pfunA), Fn(pfunB), Fn(pfunC), Fn(pfunD)});
}
int NQ_SetUserGetDIDByCTEICbFun(PFUN_NQ_GetDIDByCTEI pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetUserVcardCbFun(PFUN_NQ_GetUserVcard pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetAIBumFuncbs(PFUN_NQ_AIBumList pfunA, PFUN_NQ_AIBumPicList pfunB, PFUN_NQ_AIBumCalender pfunC) {
    return Setter(__func__, {Fn(pfunA), Fn(pfunB), Fn(pfunC)});
}
int NQ_SetGetPaasPlatAccessTokenRspFunc(PFUN_NQ_PaasToken pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetUploadFileRspFunc(PFUN_NQ_UploadFileRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetBurnProductInfoRspCBFun(PFUN_NQ_LicenseRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetReportProductResultRspCBFun(PFUN_NQ_ProductResult pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetProductCfgRspCB(PFUN_NQ_ProductCfg pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
// Shares its callback type with NQ_SetGetPrintedLicenseListRspCB; the two stay apart because slots
// are keyed by setter name.
int NQ_SetPregetCTEIListRspCB(PFUN_NQ_CodeListRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetAuthLicenseRspCB(PFUN_NQ_AuthLicense pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetUsrChargelistCbFunc(PFUN_NQ_UsrChargelist pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetOrderListRspCBFun(PFUN_NQ_OrderList pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetOrderInfoRspCBFun(PFUN_NQ_OrderInfo pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGet4gCardListRspCB(PFUN_NQ_SimList pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }
int NQ_SetGetPrintedLicenseListRspCB(PFUN_NQ_CodeListRsp pfunCb) { return Setter(__func__, {Fn(pfunCb)}); }

}  // extern "C"
