/*
 * nimbal: the device and cloud SDK.
 *
 * A flat C interface of NQ_ and RV_ functions over plain records. Functions return 0 when a request was accepted and
 * a negative value when it was not; outcomes arrive later through the callbacks registered by the NQ_Set... setters.
 * Records handed to callbacks stay valid only during the call; pointers returned by getters point into records that
 * the SDK owns and must be neither freed nor kept.
 *
 * Life cycle: NQ_Init once with two folders, the setters, NQ_Start; NQ_Stop when the application quits. NQ_Destroy
 * releases everything; after it NQ_Init may start a new life. Text arguments are NUL-terminated; a NULL text given to
 * a setter keeps the stored value; texts longer than their field are cut and stay terminated.
 */
#ifndef NIMBAL_H
#define NIMBAL_H

#include <stdint.h>

#include "quil.h"

#if defined(NIMBAL_BUILDING)
#define NIMBAL_API __attribute__((visibility("default")))
#else
#define NIMBAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The SDK version, sent as SDKVersion and logged at NQ_Init. */
#define NQ_SDK_VERSION 0x3140000

struct stru_QUIL_LIST;
struct stru_NQ_NETWORK_INFO;
struct stru_NQ_WIFI_INFO;

/* ---- life cycle ---- */

/* Prepares the SDK with the work folder (must exist and be writable) and the cache folder. 0; -1 for a NULL, empty,
 * missing or unwritable work folder (nothing is started), or when a module can't be prepared. A second call changes
 * no setting and returns 0. */
NIMBAL_API int NQ_Init(const char *pcWorkPath, const char *pcCachePath);
/* Starts every worker thread. 0; -1 before NQ_Init, after NQ_Stop (a new start needs NQ_Destroy and NQ_Init), or when
 * a thread could not be made (that module stays stopped and a later NQ_Start tries it again). */
NIMBAL_API int NQ_Start(void);
/* Stops the worker threads; the settings and the stored data stay. Always 0. */
NIMBAL_API int NQ_Stop(void);
/* Stops what still runs and releases everything. Always 0. */
NIMBAL_API int NQ_Destroy(void);

/* ---- settings (each takes effect at once) ---- */

/* Sign-in server address (host or host:port, at most 67 characters); 0, -1 for NULL or when the account side can't
 * take it. */
NIMBAL_API int NQ_SetLocalSignAddr(const char *pcAddr);
/* Trust anchors of every TLS connection the SDK makes from now on: the PEM file at pcPath (the path is copied), or
 * the system's CA bundle for NULL or ""; the server is always verified. 0, -1 for a path of 4096 bytes or more (the
 * setting is then unchanged). */
NIMBAL_API int NQ_SetCaFile(const char *pcPath);
/* Ability platform address (at most 256 characters); 0. */
NIMBAL_API int NQ_SetLocalAbilityPlatAddr(const char *pcAddr);
/* Cache folder; 0, -2 for an empty text, -3 when it can't be stored, -1 for NULL or without the account side. */
NIMBAL_API int NQ_SetCachePath(const char *pcPath);
/* Company and application identifiers (at most 32 characters each; NULL keeps that one); 0. */
NIMBAL_API int NQ_SetAuthInfo(const char *pcCompanyId, const char *pcAppId);
/* Operating-system type sent in peer messages; 0. */
NIMBAL_API int NQ_SetOSType(int iOsType);
/* Application version (at most 32 characters); 0. */
NIMBAL_API int NQ_SetAppVersion(const char *pcVersion);
/* Network type (the low byte: 0 none, 4 local network only, other values full operation); the transport applies the
 * change on its own thread. 0, -1 when the transport context can't be made. */
NIMBAL_API int NQ_SetNetStatus(uint32_t uiNetType);
/* Foreground (nonzero: the server link reconnects at once) or background (0: it reconnects 3 s later); 0. */
NIMBAL_API int NQ_SetBackGroundToFront(int iFlag);
/* Log levels written (0 every level, else a mask of 1 error, 2 warning, 4 information); 0. */
NIMBAL_API int NQ_SetDebugMode(int iMode);
/* The SDK's region text (32 characters, terminated), rewritten in place by later link answers; owned by the SDK. */
NIMBAL_API const char *NQ_GetLocalRegionInfo(void);
/* Cache work mode read by the media engine and the event module; 0. */
NIMBAL_API int NQ_SetAppCacheWorkMode(int iMode);
/* Asks for the cache size; the answer comes through the callback of NQ_SetGetLocalCacheSizeCbFunc. 0 queued; -1 when
 * it can't be queued or without the disk-space module. */
NIMBAL_API int NQ_GetLocalCacheSize(uint32_t uiValue);
/* Cleans cached files of a device (NULL or "" every device): value b days to keep (0 all), value c the kind mask.
 * The disk-space push's result: 0 queued, -1 not. */
NIMBAL_API int NQ_CleanLocalCache(uint32_t uiReqId, const char *pcDid, int iValueB, int iValueC);
/* Cache-size answer callback: (caller value, size in KiB). */
typedef void (*PFUN_NQ_GetLocalCacheSize)(uint32_t uiValue, uint32_t uiSizeKiB);
/* Stores the cache-size callback (NULL clears); 0. */
NIMBAL_API int NQ_SetGetLocalCacheSizeCbFunc(PFUN_NQ_GetLocalCacheSize pfunCb);
/* Copies the server link's IPv4 text (at most 32 characters, terminated) into pcOut (33 bytes or more); 0, or -1 when
 * no link address is known (pcOut untouched). */
NIMBAL_API int NQ_GetLinkIpAddr(char *pcOut);
/* 1 when the device speaks the old binary command protocol; 0 when it does not or is unknown. */
NIMBAL_API int NQ_CheckBoolOldDevice(const char *pcDid);

/* ---- answer callbacks (called on the command thread, request id first) ---- */

typedef void (*PFUN_NQ_GetDeviceTimeAndZone)(uint32_t uiReqId, const char *pcTime, int iZone, int iSyncFlag,
                                             const char *pcDstArea, const char *pcDstZone, int iCode);
typedef void (*PFUN_NQ_GetTfcardInf)(uint32_t uiReqId, int iStorageAbility, int iTotalSize, int iFreeSize,
                                     int iCardStatus);
typedef void (*PFUN_NQ_GetIotsStatus)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList, int iCode);
typedef void (*PFUN_NQ_GetDevWifiList)(uint32_t uiReqId, const struct stru_NQ_WIFI_INFO *pstruList, int iCount,
                                       int iCode);
typedef void (*PFUN_NQ_GetDevCurNetInfo)(uint32_t uiReqId, const struct stru_NQ_NETWORK_INFO *pstruInfo, int iCode);
typedef void (*PFUN_NQ_CommonWithParas)(uint32_t uiReqId, int iCode, const char *pcJson);

/* Each stores its callback(s) (a later call replaces them, NULL clears); 0. */
NIMBAL_API int NQ_SetGetDeviceTimeAndZoneCbFunc(PFUN_NQ_GetDeviceTimeAndZone pfunCb);
NIMBAL_API int NQ_SetGetTfcardInfCbFunc(PFUN_NQ_GetTfcardInf pfunCb);
NIMBAL_API int NQ_SetGetIotsStatusCbFunc(PFUN_NQ_GetIotsStatus pfunCb);
NIMBAL_API int NQ_SetGetDevWifiListCbFunc(PFUN_NQ_GetDevWifiList pfunWifiList, PFUN_NQ_GetDevWifiList pfunHistory);
NIMBAL_API int NQ_SetGetDevCurNetInfoCbFunc(PFUN_NQ_GetDevCurNetInfo pfunCb);
NIMBAL_API int NQ_SetCommonWithParasCbFunc(PFUN_NQ_CommonWithParas pfunCb);

/* ---- accounts: records ---- */

/* A user's card (the owner's and every group member's). Texts are terminated and cut to their field. */
typedef struct stru_NQ_USER_VCARD {
    uint32_t uiMarry;
    uint32_t uiSex;
    uint32_t uiLanguage;
    char acMobile[32];
    char acBirthday[32];
    char acCountry[32];
    char acProvice[64];
    char acEmail[256];
    char acAddr[256];
    char acCity[256];
    char acMid[256];
    char acNickName[256];
    char acPhotoProfile[256];
    char acRegPeriod[64];
} stru_NQ_USER_VCARD;

/* The signed-in owner's account: user id, the accounts of the sign-in, the outside-provider account and the card. */
typedef struct stru_NQ_OWNER_ACCOUNT_INF {
    char acUserId[32];
    char accoutMobile[32];
    char accoutemail[256];
    uint32_t thirdtype;
    char thirdid[256];
    char thirdtoken[256];
    stru_NQ_USER_VCARD struVCard;
} stru_NQ_OWNER_ACCOUNT_INF;

/* Entries of a group; uiUseFlag 0 free, 1 in use, 2 stale (kept until the platform confirms it): skip entries whose
 * flag is 0. */
typedef struct stru_NQ_GROUP_DEV_NODE {
    uint32_t uiUseFlag;
    uint32_t uiOnlineStatus; /* 1 on line; 3 on line and able to sleep */
    char acDid[64];
    char acDevSecret[64];
    char acCTEI[64];
    char acJoinTime[64];
    char acOffLineTime[64];
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_GROUP_DEV_NODE;

typedef struct stru_NQ_GROUP_USER_NODE {
    uint32_t uiUseFlag;
    char acJoinTime[32];
    char acRoleId[36];
    char acUserId[36];
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_GROUP_USER_NODE;

typedef struct stru_NQ_GROUP_ROLE_NODE {
    uint32_t uiUseFlag;
    uint32_t uiGroupRights;
    char acRoleId[36];
    char *pcDevRights; /* 2048 bytes, terminated */
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_GROUP_ROLE_NODE;

typedef struct stru_NQ_GROUP_SUB_NODE {
    uint32_t uiUseFlag;
    char acGroupId[36];
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_GROUP_SUB_NODE;

/* One group of the owner, an entry of the list NQ_GetGroupInfoList returns. */
typedef struct stru_NQ_GROUP_NODE {
    uint32_t uiUseFlag;
    uint32_t uiInfReqId;
    uint32_t uiInfReqTime;
    uint32_t uiInfReqState;
    uint32_t uiInfSyncFlag;
    uint32_t uiItemMask;
    uint32_t uiUserCount;
    uint32_t uiSubGroupCount;
    uint32_t uiDevCount;
    uint32_t uiRoleCount;
    char acGroupName[68];
    char acParentGroupId[36];
    char acGroupId[36];
    char acGroupToken[36];
    char acOwnerId[36];
    char *pcGroupDesc; /* NULL, or 2048 bytes, terminated */
    stru_QUIL_LIST struUserList;     /* stru_NQ_GROUP_USER_NODE */
    stru_QUIL_LIST struDevList;      /* stru_NQ_GROUP_DEV_NODE */
    stru_QUIL_LIST struSubGroupList; /* stru_NQ_GROUP_SUB_NODE */
    stru_QUIL_LIST struRoleList;     /* stru_NQ_GROUP_ROLE_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_GROUP_NODE;

/* System notice record (types 1, 2, 3, 5 and 8); the texts point into the notice, NULL when absent. */
typedef struct stru_NQ_SYSTEM_NOTICE {
    int iFlag;
    int iDuration;
    int iRemind;
    const char *pcVersion;
    const char *pcDid;
    const char *pcBrief;
    const char *pcUrl;
    const char *pcSubject;
    const char *pcStartTime;
} stru_NQ_SYSTEM_NOTICE;

/* Advert entry of a system notice of type 4, an entry of a Quil list. */
typedef struct stru_NQ_ADVERT_NODE {
    const char *pcTitle;
    const char *pcBrief;
    const char *pcUrl;
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_ADVERT_NODE;

/* ---- accounts: requests ---- */

/* A new request id (never 0) for one request export; 0 before NQ_Init. */
NIMBAL_API uint32_t NQ_GetOneReqId(void);
/* Forgets the pending request of that id: its answer is then dropped without a callback. Always 0 (-1 before
 * NQ_Init). */
NIMBAL_API int NQ_CancelReq(uint32_t uiReqId);

/* Sign-in; each returns 0 when the request is queued on the server link, -1 when it was not sent (link down, bad
 * arguments). The answer comes to the callback of NQ_SetUsrLoginRspCbFunc, else to the common answer callback.
 * Passwords, verify codes and tokens are sent as given and never logged. */
NIMBAL_API int NQ_LoginByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword);
NIMBAL_API int NQ_LoginByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword);
NIMBAL_API int NQ_LoginByMobileVerifyCode(uint32_t uiReqId, const char *pcMobile, const char *pcVerifyCode);
NIMBAL_API int NQ_LoginByEmailVerifyCode(uint32_t uiReqId, const char *pcEmail, const char *pcVerifyCode);
NIMBAL_API int NQ_LoginByThirdParty(uint32_t uiReqId, uint32_t uiType, const char *pcOpenId,
                                    const char *pcAccessToken);
NIMBAL_API int NQ_LoginByMspPlat(uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcOpenId,
                                 const char *pcAccessToken);
/* Binds an account (1 e-mail, 2 mobile) after a login answer that asked for it; the answer comes to the callback of
 * NQ_SetBindAccountRspCbFunc. VerifyPlatform is sent only when not 0, the verify code only when not empty. 0 queued,
 * -1 not sent (also before the token authentication). */
NIMBAL_API int NQ_BindAccountEx(uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcVerifyCode,
                                uint32_t uiVerifyPlatform, uint32_t uiFirstLoginFlag);
/* Agrees to merge into the account of the merge token of a bind answer; the answer (the merged account becomes the
 * owner) comes to the common answer callback. 0 queued, -1 not sent. */
NIMBAL_API int NQ_UserAgreeMergeAccout(uint32_t uiReqId, const char *pcMergeToken);
/* Signs the owner in with a token obtained elsewhere (QR-code sign-in); 0, -1 for NULL arguments. */
NIMBAL_API int NQ_SetUserLoginInfByQrcode(const char *pcUserToken, const char *pcUserId);
/* Production-line sign-in: the link authenticates the token with the suspended mode; 0, -1 for NULL. */
NIMBAL_API int NQ_SetLocalProduceUsrToken(const char *pcUserToken);
/* The owner's user id / user token (terminated texts inside the SDK's owner record, "" when signed out; read them,
 * never keep or free them). */
NIMBAL_API const char *NQ_GetUserId(void);
NIMBAL_API const char *NQ_GetUserToken(void);
/* The owner's account record (owned by the SDK; fields change with sign-in and sign-out). */
NIMBAL_API const stru_NQ_OWNER_ACCOUNT_INF *NQ_GetOwnerAccountInfo(void);
/* The owner's groups: a list of stru_NQ_GROUP_NODE owned by the SDK (skip nodes whose uiUseFlag is 0). Read without a
 * lock: entries may change while a platform answer is applied. */
NIMBAL_API struct stru_QUIL_LIST *NQ_GetGroupInfoList(void);

/* ---- accounts: registration, verify codes, passwords, lookups (0 queued, -1 not sent) ---- */

/* One account type of the lists handed to the account-types callback. */
typedef struct stru_NQ_ACCOUNT_TYPE_NODE {
    uint32_t uiAccountType; /* 1 e-mail, 2 mobile, other: outside providers */
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_ACCOUNT_TYPE_NODE;
/* (request id, types that may register, types that may sign in, code); the lists live during the call only. A
 * cancelled request still reports, with -1 and two empty lists. */
typedef void (*PFUN_NQ_SupportAccoutTypList)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruRegister,
                                             struct stru_QUIL_LIST *pstruLogin, int iCode);
NIMBAL_API int NQ_SetSupportAccoutTypListCBFunc(PFUN_NQ_SupportAccoutTypList pfunCb);
/* Before sign-in. Answers reach the common answer callback unless said otherwise. */
NIMBAL_API int NQ_GetSupportAccoutTypList(uint32_t uiReqId, const char *pcCountry);
NIMBAL_API int NQ_GetVerifyCodeByMobile(uint32_t uiReqId, const char *pcMobile, uint32_t uiBusiType,
                                        uint32_t uiPlatform, uint32_t uiLanguage);
NIMBAL_API int NQ_GetVerifyCodeByEmail(uint32_t uiReqId, const char *pcEmail, uint32_t uiBusiType,
                                       uint32_t uiLanguage);
/* A verify platform of 0 sends neither the verify code nor the platform. */
NIMBAL_API int NQ_RegistByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword,
                                 const char *pcVerifyCode, uint32_t uiPlatform);
NIMBAL_API int NQ_RegistByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword,
                                const char *pcVerifyCode, uint32_t uiPlatform);
NIMBAL_API int NQ_RestPasswordByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword,
                                       const char *pcVerifyCode, uint32_t uiPlatform);
NIMBAL_API int NQ_RestPasswordByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword,
                                      const char *pcVerifyCode);
/* The user id of an account, to the third callback of NQ_SetUserOperationCbFuncs. Note the argument order of the
 * e-mail form: address first, request id second. */
NIMBAL_API int NQ_GetAccountInfoByMobile(uint32_t uiReqId, const char *pcMobile);
NIMBAL_API int NQ_GetAccountInfoByEmail(const char *pcEmail, uint32_t uiReqId);
/* Signed in only (-1 before). The verify-code check and the binds answer through NQ_SetCommonWithParasCbFunc's
 * callback with the answer's BODY. */
NIMBAL_API int NQ_CheckVerifyCodeValidity(uint32_t uiReqId, const char *pcVerifyCode, uint32_t uiType,
                                          const char *pcAccount);
NIMBAL_API int NQ_UserModifyPassword(uint32_t uiReqId, const char *pcBussVerifyCode, const char *pcPassword);
NIMBAL_API int NQ_BindMobile(uint32_t uiReqId, const char *pcMobile, const char *pcVerifyCode, uint32_t uiPlatform);
NIMBAL_API int NQ_BindEmail(uint32_t uiReqId, const char *pcEmail, const char *pcVerifyCode);

/* ---- accounts: settings and lookups ---- */

/* Country code (at most 31 characters) sent with the domain request and the link lookup; 0, -1 for NULL. */
NIMBAL_API int NQ_SetCountry(const char *pcCountry);
/* 1: do not remind of the offered app version; 0: remind again. 0. */
NIMBAL_API int NQ_UserIgnoreNewAppVersion(int iFlag);
/* Copies the stored web-page address of that type into pcOut (512 bytes, terminated); 0, or -1 when none is stored
 * (pcOut untouched). */
NIMBAL_API int NQ_GetWebPageUrlByType(uint32_t uiType, char *pcOut);
/* The advert text of that position id; always NULL (no advert store is kept). */
NIMBAL_API const char *NQ_GetAdvertInfByPstID(const char *pcPositionId);
/* Copies the four platform domains (each buffer 256 bytes, NULL skips it); 0. */
NIMBAL_API int NQ_GetDomainAddr(char *pcSrvDomain, char *pcWebDomain, char *pcLogDomain, char *pcAlexaDomain);
/* Tells a device reached over its own access point to join the group and the Wi-Fi: the old binary protocol when
 * the device's node says so, else device command "3482" (destination area and country with the Ex form, sent when
 * not empty). The command's result; -1 for a missing device id or without the command module. The Wi-Fi password
 * is never logged. */
NIMBAL_API int NQ_NotifyPeerDeviceJoinGroupByAP(uint32_t uiReqId, const char *pcDid, const char *pcGid,
                                                const char *pcSsid, const char *pcPassword, const char *pcBindCode,
                                                int iNativeUser);
NIMBAL_API int NQ_NotifyPeerDeviceJoinGroupByAPEx(uint32_t uiReqId, const char *pcDid, const char *pcGid,
                                                  const char *pcSsid, const char *pcPassword, const char *pcBindCode,
                                                  int iNativeUser, const char *pcDstArea, const char *pcCountry);
/* Hands a usage option (business id, JSON text of at most 511 characters) to the behaviour upload. 0 queued, also
 * when uploads are off (then nothing is queued); -1 when it can't be queued. */
NIMBAL_API int NQ_SetUsrBhavrOption(uint32_t uiBussId, const char *pcBussInf);
/* Records a paid order for the report to the platform; the report's answer reaches the common answer callback under
 * uiReqId. 0, -1 without memory. */
NIMBAL_API int NQ_PaidNewOrder(uint32_t uiReqId, const char *pcPlatform, const char *pcOrderId,
                               const char *pcThirdOrderId);

/* ---- accounts: callbacks (plain stored pointers; the last setting wins, NULL clears; every setter returns 0) ---- */

typedef void (*PFUN_NQ_SeverStatus)(int iStatus, int iCode);
typedef void (*PFUN_NQ_RecvAdvertNty)(int iType, struct stru_QUIL_LIST *pstruList);
typedef void (*PFUN_NQ_RecvSystemNty)(int iType, stru_NQ_SYSTEM_NOTICE *pstruNotice);
typedef void (*PFUN_NQ_RecvCommonSystemNty)(int iType, const char *pcParamJson);
typedef void (*PFUN_NQ_NewAIBumNtc)(const char *pcDid);
typedef void (*PFUN_NQ_WechatQrCode)(uint32_t uiReqId, const char *pcQrCodeUrl, const char *pcTicket,
                                     int iExpireSeconds, int iCode);
typedef void (*PFUN_NQ_WechatFollowStatus)(uint32_t uiReqId, const char *pcOpenId, int iStatus, const char *pcContent,
                                           int iCode);
typedef void (*PFUN_NQ_WechatStatusChanged)(uint32_t uiNoticeId);
typedef void (*PFUN_NQ_GroupCreated)(uint32_t uiReqId, const char *pcGid, const char *pcGToken, int iCode);
typedef void (*PFUN_NQ_SmsPackages)(uint32_t uiReqId, int iTotal, int iRemain, int iCode);
typedef void (*PFUN_NQ_AccountInfo)(uint32_t uiReqId, const char *pcUid, int iCode);
typedef void (*PFUN_NQ_DevJoinedGroup)(const char *pcBindCode, const char *pcOwnerUid, const char *pcDid, int iCode);
typedef void (*PFUN_NQ_BindCode)(uint32_t uiReqId, const char *pcBindCode, int iLifeTime, int iCode);
typedef void (*PFUN_NQ_CardPackages)(uint32_t uiReqId, int iCode, int iStatus, uint64_t ullTotal, uint64_t ullRemain,
                                     const char *pcExpireDate, int iPlatCard, int iBuyFlag, int iPendFlag);
/* Answers that carry only a code: (request id, code). */
typedef void (*PFUN_NQ_DeviceCommonRsp)(uint32_t uiReqId, int iCode);
/* Sign-in answer: (request id, code, UserInf, FirstLoginFlag, SuggestbindInf); texts NULL when the code is not 0. */
typedef void (*PFUN_NQ_UsrLoginRsp)(uint32_t uiReqId, int iCode, const char *pcUserInf, int iFirstLoginFlag,
                                    const char *pcSuggestBindInf);
/* Bind answer: (request id, code, MergeFlag, MergeToken or NULL). */
typedef void (*PFUN_NQ_BindAccountRsp)(uint32_t uiReqId, int iCode, int iMergeFlag, const char *pcMergeToken);
/* ownercfg.db written: (3). */
typedef void (*PFUN_NQ_OwnerCfgStatus)(int iStatus);
/* The group list changed and was written. */
typedef void (*PFUN_NQ_GroupStatus)(void);

/* Server status: (0 link lost, 1 connecting, 2 link up, 3 token refused with the server's code, 4 signed in). */
NIMBAL_API int NQ_SetSeverStatus(PFUN_NQ_SeverStatus pfunCb);
/* Slot 1 the advert notice (4, list of stru_NQ_ADVERT_NODE); slot 2 the system notice (type, record). */
NIMBAL_API int NQ_SetUserRecvSystemNtyFunc(PFUN_NQ_RecvAdvertNty pfunAdvert, PFUN_NQ_RecvSystemNty pfunSystem);
NIMBAL_API int NQ_SetUserRecvCommonSystemNtyFunc(PFUN_NQ_RecvCommonSystemNty pfunCb);
NIMBAL_API int NQ_SetNewAIBumNtcFunc(PFUN_NQ_NewAIBumNtc pfunCb);
NIMBAL_API int NQ_SetWechatBussnessCb(PFUN_NQ_WechatQrCode pfunQrCode, PFUN_NQ_WechatFollowStatus pfunFollow,
                                      PFUN_NQ_WechatStatusChanged pfunChanged);
NIMBAL_API int NQ_SetUserOperationCbFuncs(PFUN_NQ_GroupCreated pfunGroupCreated, PFUN_NQ_SmsPackages pfunSms,
                                          PFUN_NQ_AccountInfo pfunAccountInfo, PFUN_NQ_DevJoinedGroup pfunDevJoined,
                                          PFUN_NQ_BindCode pfunBindCode, PFUN_NQ_CardPackages pfunCardPackages);
NIMBAL_API int NQ_SetDeviceCommonRspFun(PFUN_NQ_DeviceCommonRsp pfunCb);
NIMBAL_API int NQ_SetUsrLoginRspCbFunc(PFUN_NQ_UsrLoginRsp pfunCb);
NIMBAL_API int NQ_SetBindAccountRspCbFunc(PFUN_NQ_BindAccountRsp pfunCb);
NIMBAL_API int NQ_SetOwnerCfgStatusCbFun(PFUN_NQ_OwnerCfgStatus pfunCb);
NIMBAL_API int NQ_SetGroupStatusCbFunc(PFUN_NQ_GroupStatus pfunCb);

#ifdef __cplusplus
}
#endif

#endif /* NIMBAL_H */
