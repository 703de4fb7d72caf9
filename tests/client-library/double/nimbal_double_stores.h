// The double's stores behind the SDK's getters: the signed-in owner, groups, device-info records, recorder channels
// and sync states, each filled by a test from JSON (fields by name) and emptied by nqd::reset(). Also the exports
// liborvel calls that nimbal.h does not declare yet, with the signatures the SDK's accounts and production sides give
// them (a test that includes liborvel's own declarations beside these fails to compile when the two drift apart).
#ifndef NIMBAL_DOUBLE_STORES_H
#define NIMBAL_DOUBLE_STORES_H

#include <cstdint>
#include <functional>
#include <string>

#include <nimbal.h>
#include <nimbal_cfg.h>

extern "C" {
#if !defined(ORV_SDK_HAS_NQ_SetWorkInProduct)
int NQ_SetWorkInProduct(int iWork);
#endif
#if !defined(ORV_SDK_HAS_NQ_CreateNewGroup)
int NQ_CreateNewGroup(uint32_t uiReqId, const char *pcParentGid, const char *pcName, const char *pcDesc);
#endif
#if !defined(ORV_SDK_HAS_NQ_AddDeviceinGroup)
int NQ_AddDeviceinGroup(uint32_t uiReqId, const char *pcGid, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_RemoveDevice)
int NQ_RemoveDevice(uint32_t uiReqId, const char *pcGid, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_UserSelfExitGroup)
int NQ_UserSelfExitGroup(uint32_t uiReqId, const char *pcGid);
#endif
#if !defined(ORV_SDK_HAS_NQ_AddUserToGroupByUserId)
int NQ_AddUserToGroupByUserId(uint32_t uiReqId, const char *pcGid, const char *pcUserId, const char *pcRoleId);
#endif
#if !defined(ORV_SDK_HAS_NQ_RemoveUserFromGroup)
int NQ_RemoveUserFromGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetDeviceIdByCTEI)
int NQ_GetDeviceIdByCTEI(uint32_t uiReqId, const char *pcCompanyId, const char *pcAppId, const char *pcCtei);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetBindCode)
int NQ_GetBindCode(const char *pcGid, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetUserVCardInfoFromServer)
int NQ_GetUserVCardInfoFromServer(uint32_t uiReqId, const char *pcUserId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UsrGetDevPackages)
int NQ_UsrGetDevPackages(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiLanguage);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetUsrSMSPackages)
int NQ_GetUsrSMSPackages(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UsrGet4GCardPackages)
int NQ_UsrGet4GCardPackages(uint32_t uiReqId, const char *pcDid);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPaasPlatAccessToken)
int NQ_GetPaasPlatAccessToken(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_UploadSoundFile)
int NQ_UploadSoundFile(uint32_t uiReqId, const char *pcPath, const char *pcText);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetOrderList)
int NQ_GetOrderList(uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetOrderInfo)
int NQ_GetOrderInfo(const char *pcWorkOrderId, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetProductCfgFromServer)
int NQ_GetProductCfgFromServer(uint32_t uiReqId, const char *pcWorkOrderId);
#endif
#if !defined(ORV_SDK_HAS_NQ_CheckWorkOrderPswd)
int NQ_CheckWorkOrderPswd(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcPassword);
#endif
#if !defined(ORV_SDK_HAS_NQ_NoticeProductTest)
int NQ_NoticeProductTest(const char *pcWorkOrderId, int iFlag, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetLicense)
int NQ_GetLicense(const char *pcCompanyId, const char *pcAppId, const char *pcWorkOrderId, const char *pcDeviceSn,
                  uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_AuthLicense)
int NQ_AuthLicense(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn);
#endif
#if !defined(ORV_SDK_HAS_NQ_BurnProductInfo)
int NQ_BurnProductInfo(const char *pcDid, const char *pcCompanyId, const char *pcAppId, const char *pcCtei,
                       const char *pcSubdomains, const char *pcFirmwareAuthId, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReportBurnResult)
int NQ_ReportBurnResult(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn,
                        const char *pcFirmwareAuthId, int iStatus);
#endif
#if !defined(ORV_SDK_HAS_NQ_ReportProductResult)
int NQ_ReportProductResult(const char *pcDeviceSn, const char *pcCtei, const char *pcFirmwareAuthId,
                           const char *pcWorkOrderId, int iSpendTime, int iTestResult,
                           const stru_QUIL_LIST *pstruFailedItems, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_Resetlicense)
int NQ_Resetlicense(uint32_t uiReqId, const char *pcCtei);
#endif
#if !defined(ORV_SDK_HAS_NQ_PregetLicenseList)
int NQ_PregetLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iCount);
#endif
#if !defined(ORV_SDK_HAS_NQ_GetPrintedLicenseList)
int NQ_GetPrintedLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iPageNo, int iPageSize);
#endif
#if !defined(ORV_SDK_HAS_NQ_4gDevBindOrDel)
int NQ_4gDevBindOrDel(const char *pcSimId, int iSetCmd, uint32_t uiReqId);
#endif
#if !defined(ORV_SDK_HAS_NQ_Get4gCardList)
int NQ_Get4gCardList(uint32_t uiReqId);
#endif
}

// A record of the failed-item list NQ_ReportProductResult reads: {TestNo, TestName (32 bytes), Info text}.
struct nqd_product_failed_item {
    int32_t TestNo;
    char TestName[32];
    const char *Info;
    stru_QUIL_LIST_NODE struNode;
};

namespace nqd {

// Each setter takes a JSON object (or array) with the record's field names; a text longer than its field is cut and
// terminated, except where said. false with the reason in *error (unknown field, wrong kind, broken JSON).

// NQ_GetUserToken's text ("" by default).
void setUserToken(const std::string &token);
// The record NQ_GetOwnerAccountInfo and NQ_GetOwnerVCardInfo hand out (zeros by default; NQ_GetOwnerVCardInfo
// points at its struVCard). The raw forms copy the bytes as given, so texts may fill their whole field.
bool setOwnerAccount(const std::string &json, std::string *error);
void setOwnerAccountRaw(const stru_NQ_OWNER_ACCOUNT_INF &account);
bool setOwnerCard(const std::string &json, std::string *error);
void setOwnerCardRaw(const stru_NQ_USER_VCARD &card);
// The last record NQ_SetOwnerVCardInfo was given, and whether it was called since reset.
bool lastSetOwnerCard(stru_NQ_USER_VCARD *out);
// NQ_GetGroupInfoList's list: an array of stru_NQ_GROUP_NODE objects, their struUserList and struDevList arrays of
// stru_NQ_GROUP_USER_NODE and stru_NQ_GROUP_DEV_NODE objects. clearGroups makes it null.
bool setGroups(const std::string &json, std::string *error);
void clearGroups();
// NQ_GetDevInfo's record of a device (fields of stru_NQ_DEVICE_INFO by name); null for a device without one.
bool setDeviceInfo(const std::string &deviceId, const std::string &json, std::string *error);
// NQ_GetSubDeviceInfos's list of a recorder: an array of stru_NQ_NVR_SUBDEV_NODE objects; each call hands out a new
// copy, and releaseCount() counts the lists NQ_ReleaseSubDeviceInfos was given.
bool setSubDevices(const std::string &deviceId, const std::string &json, std::string *error);
int releaseCount();
int subDeviceListsOut();
// NQ_GetSyncCfgStatus(deviceId): its result and the value it writes.
void setSyncStatus(const std::string &deviceId, int result, int32_t status);

// Runs hook inside every later call of that export (after it is journaled, before it returns), on the calling thread;
// an empty hook removes it. Only the exports of this header's family take hooks.
void setCallHook(const std::string &function, std::function<void()> hook);

struct RecordType;
const RecordType &UserCardType();
const RecordType &FailedItemType();

// Called by nqd::reset().
__attribute__((weak)) void resetStores();
void runHook(const char *function);

}  // namespace nqd

#endif
