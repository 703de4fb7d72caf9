// SDK exports the library calls that nimbal.h does not declare yet, and the one way the library calls any SDK export
// that may be missing.
//
// Each export below is declared here only while the configure step finds no declaration of its own in nimbal.h
// (ORV_SDK_HAS_<name>). The declaration is weak: liborvel.so then links against a libnimbal.so that lacks it, and the
// call finds a null address at run time. orvel::Sdk() turns that into a refusal (-1) with one log line per export,
// never into a success. Once nimbal.h declares the export, the header's prototype is used and the weak one goes.
#ifndef ORVEL_SDK_CALLS_H
#define ORVEL_SDK_CALLS_H

#include <cstdint>
#include <type_traits>
#include <utility>

#include <nimbal.h>
#include <nimbal_cfg.h>

#include "WMediaTypes.h"

extern "C" {
#define ORV_WEAK __attribute__((weak))
#if !defined(ORV_SDK_HAS_NQ_SetWorkInProduct)
ORV_WEAK int NQ_SetWorkInProduct(int iWork);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreateNewGroup)
ORV_WEAK int NQ_CreateNewGroup(uint32_t uiReqId, const char *pcParentGid, const char *pcName, const char *pcDesc);
#endif
#if !defined(ORV_SDK_HAS_NQ_AddDeviceinGroup)
ORV_WEAK int NQ_AddDeviceinGroup(uint32_t uiReqId, const char *pcGid, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_RemoveDevice)
ORV_WEAK int NQ_RemoveDevice(uint32_t uiReqId, const char *pcGid, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_UserSelfExitGroup)
ORV_WEAK int NQ_UserSelfExitGroup(uint32_t uiReqId, const char *pcGid);
#endif
#if !defined(ORV_SDK_HAS_NQ_AddUserToGroupByUserId)
ORV_WEAK int NQ_AddUserToGroupByUserId(uint32_t uiReqId, const char *pcGid, const char *pcUserId,
                                       const char *pcRoleId);
#endif
#if !defined(ORV_SDK_HAS_NQ_RemoveUserFromGroup)
ORV_WEAK int NQ_RemoveUserFromGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetDeviceIdByCTEI)
ORV_WEAK int NQ_GetDeviceIdByCTEI(uint32_t uiReqId, const char *pcCompanyId, const char *pcAppId, const char *pcCtei);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetBindCode)
ORV_WEAK int NQ_GetBindCode(const char *pcGid, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetUserVCardInfoFromServer)
ORV_WEAK int NQ_GetUserVCardInfoFromServer(uint32_t uiReqId, const char *pcUserId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UsrGetDevPackages)
ORV_WEAK int NQ_UsrGetDevPackages(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiLanguage);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetUsrSMSPackages)
ORV_WEAK int NQ_GetUsrSMSPackages(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UsrGet4GCardPackages)
ORV_WEAK int NQ_UsrGet4GCardPackages(uint32_t uiReqId, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPaasPlatAccessToken)
ORV_WEAK int NQ_GetPaasPlatAccessToken(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UploadSoundFile)
ORV_WEAK int NQ_UploadSoundFile(uint32_t uiReqId, const char *pcPath, const char *pcText);
#endif
// The production line.
#if !defined(ORV_SDK_HAS_NQ_GetOrderList)
ORV_WEAK int NQ_GetOrderList(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetOrderInfo)
ORV_WEAK int NQ_GetOrderInfo(const char *pcWorkOrderId, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetProductCfgFromServer)
ORV_WEAK int NQ_GetProductCfgFromServer(uint32_t uiReqId, const char *pcWorkOrderId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CheckWorkOrderPswd)
ORV_WEAK int NQ_CheckWorkOrderPswd(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcPassword);
#endif
#if !defined(ORV_SDK_HAS_NQ_NoticeProductTest)
ORV_WEAK int NQ_NoticeProductTest(const char *pcWorkOrderId, int iFlag, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetLicense)
ORV_WEAK int NQ_GetLicense(const char *pcCompanyId, const char *pcAppId, const char *pcWorkOrderId,
                           const char *pcDeviceSn, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_AuthLicense)
ORV_WEAK int NQ_AuthLicense(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn);
#endif
#if !defined(ORV_SDK_HAS_NQ_BurnProductInfo)
ORV_WEAK int NQ_BurnProductInfo(const char *pcDid, const char *pcCompanyId, const char *pcAppId, const char *pcCtei,
                                const char *pcSubdomains, const char *pcFirmwareAuthId, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReportBurnResult)
ORV_WEAK int NQ_ReportBurnResult(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei,
                                 const char *pcDeviceSn, const char *pcFirmwareAuthId, int iStatus);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReportProductResult)
ORV_WEAK int NQ_ReportProductResult(const char *pcDeviceSn, const char *pcCtei, const char *pcFirmwareAuthId,
                                    const char *pcWorkOrderId, int iSpendTime, int iTestResult,
                                    const stru_QUIL_LIST *pstruFailedItems, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_Resetlicense)
ORV_WEAK int NQ_Resetlicense(uint32_t uiReqId, const char *pcCtei);
#endif
#if !defined(ORV_SDK_HAS_NQ_PregetLicenseList)
ORV_WEAK int NQ_PregetLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPrintedLicenseList)
ORV_WEAK int NQ_GetPrintedLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iPageNo, int iPageSize);
#endif
#if !defined(ORV_SDK_HAS_NQ_4gDevBindOrDel)
ORV_WEAK int NQ_4gDevBindOrDel(const char *pcSimId, int iSetCmd, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_Get4gCardList)
ORV_WEAK int NQ_Get4gCardList(uint32_t uiReqId);
#endif
// The media classes.
#if !defined(ORV_SDK_HAS_NQ_CreateRecordFileStream)
ORV_WEAK uint32_t NQ_CreateRecordFileStream(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatCloudStream)
ORV_WEAK uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreatTfCardStream)
ORV_WEAK uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopPushAudioStream)
ORV_WEAK int NQ_StopPushAudioStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_RecordLiveStream)
ORV_WEAK int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopRecordLiveStream)
ORV_WEAK int NQ_StopRecordLiveStream(uint32_t uiPlayId);
#endif
#if !defined(ORV_SDK_HAS_NQ_PushAudioStream)
ORV_WEAK uint32_t NQ_PushAudioStream(const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetAudioParameter)
ORV_WEAK int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *pstruParam);
#endif
#if !defined(ORV_SDK_HAS_NQ_WriteAudioFrame)
ORV_WEAK int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp);
#endif
#if !defined(ORV_SDK_HAS_NQ_SeekLocalFileStream)
ORV_WEAK int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetTfCardPath)
ORV_WEAK int NQ_SetTfCardPath(const char *pcPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordCalender)
ORV_WEAK int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay,
                                          const char *pcSecond);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaCalender)
ORV_WEAK int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaCalender)
ORV_WEAK int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerRecordSliceList)
ORV_WEAK int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime,
                                           int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudMediaSliceList)
ORV_WEAK int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReqTfCardMediaAxis)
ORV_WEAK int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventCalender)
ORV_WEAK int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcNone);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventCalender)
ORV_WEAK int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPeerEventList)
ORV_WEAK int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetCloudEventList)
ORV_WEAK int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetLiveStreamImage)
ORV_WEAK int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iStream,
                                       enum_NQ_PICTURE_TYPE enType);
#endif
#if !defined(ORV_SDK_HAS_NQ_DelCloudEvent)
ORV_WEAK int NQ_DelCloudEvent(uint32_t uiReqId, const char *pcDevice, int iFlag, const char *pcDay,
                              stru_QUIL_LIST *pstruEvents);
#endif
// Downloads by time, memory-card conversion, device log files and the reports of file downloads.
#if !defined(ORV_SDK_HAS_NQ_DownRecordStreamByTime)
ORV_WEAK uint32_t NQ_DownRecordStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime,
                                            const char *pcEndTime, const char *pcSavePath);
#endif
#if !defined(ORV_SDK_HAS_NQ_DownCloudStreamByTime)
ORV_WEAK uint32_t NQ_DownCloudStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime,
                                           const char *pcEndTime, const char *pcSavePath);
#endif
#if !defined(ORV_SDK_HAS_NQ_FormatTfcardMediaListToMp4)
ORV_WEAK int NQ_FormatTfcardMediaListToMp4(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles, const char *pcOutPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_StopFormat)
ORV_WEAK int NQ_StopFormat(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CollectPeerLogFile)
ORV_WEAK int NQ_CollectPeerLogFile(uint32_t uiReqId, const char *pcDid, const char *pcLocalPath);
#endif
#if !defined(ORV_SDK_HAS_NQ_SetDownFileCbFunc)
ORV_WEAK int NQ_SetDownFileCbFunc(void (*pfunCb)(uint32_t uiReqId, const char *pcPath, int iCode));
#endif
#if !defined(ORV_SDK_HAS_NQ_SetDownMediaProgressCallBackFun)
ORV_WEAK int NQ_SetDownMediaProgressCallBackFun(void (*pfunCb)(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal));
#endif
// The device facade's sound files.
#if !defined(ORV_SDK_HAS_NQ_PushSoundFile)
ORV_WEAK int NQ_PushSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcPath);
#endif
// nimbal.h declares it, but libnimbal's export list (NQ_*) leaves it out: weak beside the header's prototype, so the
// library loads without it and refuses the call until the SDK exports it.
ORV_WEAK int Nq_TestPeerBtMoudles(uint32_t uiReqId, const char *pcDid);
// The player.
#if !defined(ORV_SDK_HAS_NQ_GetFileTimeDes)
ORV_WEAK int NQ_GetFileTimeDes(uint32_t uiPlayId, uint32_t *puiFirst, uint32_t *puiLast);
#endif
#undef ORV_WEAK
}

// One failed test of a device's product report, a record of the list NQ_ReportProductResult reads: the test number,
// its name (at most 31 bytes, terminated) and its note (valid during the call).
struct orvel_product_failed_item {
    int32_t TestNo;
    char TestName[32];
    const char *Info;
    stru_QUIL_LIST_NODE struNode;
};

// One input of NQ_FormatTfcardMediaListToMp4's list: the file's path in a 256-byte field, terminated (the SDK reads
// the text at the start of each record).
struct orvel_media_file_node {
    char acFileName[256];
    stru_QUIL_LIST_NODE struNode;
};

namespace orvel {

// Logs, once per export, that the SDK lacks it.
void logMissingExport(const char *name);

// Calls fn with args; an export the loaded SDK lacks (null address) gives -1, the SDK's refusal (null for a getter).
template <typename R, typename... P, typename... A>
R SdkCall(const char *name, R (*fn)(P...), A &&...args) {
    if (fn == nullptr) {
        logMissingExport(name);
        if constexpr (std::is_pointer<R>::value) {
            return nullptr;
        } else {
            return static_cast<R>(-1);
        }
    }
    return fn(std::forward<A>(args)...);
}

// Whether the SDK that was loaded has the export: always for one nimbal.h declares, else whether the weak reference
// was bound.
template <typename F>
inline bool sdkHas(F *fn) {
    return fn != nullptr;
}

}  // namespace orvel

#define ORV_SDK(fn, ...) ::orvel::SdkCall(#fn, &fn, ##__VA_ARGS__)

#endif
