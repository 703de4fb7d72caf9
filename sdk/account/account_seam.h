/*
 * The account side as the transport reaches it: the sign-in, cache and link address values with the stored link
 * cipher values, the owner's user id, token and account type, the signed-in flag, the new-version information, the
 * request ids, and the callbacks that the account exports store and the transport's dispatcher calls.
 *
 * The account module fills the operation slots when it initialises (Account_FillSlots); until then every operation
 * takes its failure path (-1, an empty text, request id 0) and logs that once. The callbacks are plain stored
 * pointers: NULL until set, the last setting wins, a NULL callback means the event is only logged.
 */
#ifndef ACCOUNT_SEAM_H
#define ACCOUNT_SEAM_H

#include <stdint.h>

#include "nimbal.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_SIGN_ADDR_LEN 67
#define CFG_CACHE_PATH_LEN 256
#define CFG_LINK_IP_LEN 64
#define CFG_LINK_DOMAIN_LEN 260
#define CFG_LINK_ENC_LEN 32
#define CFG_USER_ID_LEN 32
#define CFG_USER_TOKEN_LEN 32

/* Link address values of the configuration record. */
typedef struct stru_CFG_LINK_ADDR {
    char acIpv4[CFG_LINK_IP_LEN + 1];
    char acIpv6[CFG_LINK_IP_LEN + 1];
    uint16_t usPort;
    char acDomain[CFG_LINK_DOMAIN_LEN + 1];
} stru_CFG_LINK_ADDR;

/* Stored link cipher values of the last lookup or redirect. */
typedef struct stru_CFG_LINK_ENC {
    int iEncType;
    char acEncKey[CFG_LINK_ENC_LEN + 1];
    char acEncLoad[CFG_LINK_ENC_LEN + 1];
} stru_CFG_LINK_ENC;

typedef struct stru_ACCOUNT_SLOTS {
    int (*pfunSetLocalSignAddr)(const char *pcAddr);
    int (*pfunGetLocalSignAddr)(char *pcOut, uint32_t uiSize);
    int (*pfunSetCachePath)(const char *pcPath);
    int (*pfunGetCachePath)(char *pcOut, uint32_t uiSize);
    int (*pfunGetLinkSvrAddr)(stru_CFG_LINK_ADDR *pstruOut);
    int (*pfunSetLinkEncInfo)(const stru_CFG_LINK_ENC *pstruEnc);
    int (*pfunGetLinkEncInfo)(stru_CFG_LINK_ENC *pstruOut);
    int (*pfunSetOwnerTokenInf)(const char *pcUserId, const char *pcToken);
    int (*pfunGetOwnerUserId)(char *pcOut, uint32_t uiSize);
    int (*pfunGetOwnerUserToken)(char *pcOut, uint32_t uiSize);
    int (*pfunGetOwnerAccountType)(void);
    void (*pfunSetSignedIn)(uint8_t ucFlag);
    int (*pfunIsSignedIn)(void);
    int (*pfunSetNewVersionInf)(int iFlag, const char *pcVersion, const char *pcSubject, const char *pcBrief,
                                const char *pcUrl);
    uint32_t (*pfunGetOneReqId)(void);
    int (*pfunCancelReq)(uint32_t uiReqId);
    int (*pfunGetCountry)(char *pcOut, uint32_t uiSize);
    int (*pfunGetOwnerOpenId)(char *pcOut, uint32_t uiSize);
    int (*pfunGetOwnerAccessToken)(char *pcOut, uint32_t uiSize);
    void (*pfunExpireGroupSync)(int iForce);
} stru_ACCOUNT_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Account_FillSlots(const stru_ACCOUNT_SLOTS *pstruSlots);

/* Sign-in server address: no change and 0 when equal; else the cached link IPv4/IPv6 texts are forgotten, at most 67
 * characters stored, the platform-address flag set; 0, -1 without the module. */
int Cfg_SetLocalSignAddr(const char *pcAddr);
/* Copies the stored sign-in address (terminated, cut to uiSize - 1); 0, or -1 when none is stored. */
int Cfg_GetLocalSignAddr(char *pcOut, uint32_t uiSize);
/* Cache folder: backslashes become "/", one trailing "/" cut, at most 256 characters; 0, -2 empty text, -3 no working
 * copy, -1 without the module. */
int Cfg_SetCachePath(const char *pcPath);
/* Copies the cache folder; 0, or -1 when none. */
int Cfg_GetCachePath(char *pcOut, uint32_t uiSize);
/* Copies the link address values; 0, or -1 when none is known. */
int Cfg_GetLinkSvrAddr(stru_CFG_LINK_ADDR *pstruOut);
/* Stores the link cipher values (texts cut to 32 characters) and sets the platform-address flag; 0, or -1. */
int Cfg_SetLinkEncInfo(const stru_CFG_LINK_ENC *pstruEnc);
/* Copies the stored link cipher values; 0, or -1. */
int Cfg_GetLinkEncInfo(stru_CFG_LINK_ENC *pstruOut);
/* Owner's user id and token (each at most 32 characters); two empty texts clear the owner record and the group
 * list. 0, or -1. The token is never logged. */
int Cfg_SetOwnerTokenInf(const char *pcUserId, const char *pcToken);
/* Copies the owner's user id / user token; 0, or -1 when nobody is signed in. */
int Cfg_GetOwnerUserId(char *pcOut, uint32_t uiSize);
int Cfg_GetOwnerUserToken(char *pcOut, uint32_t uiSize);
/* The owner's account type (20 and 21: outside provider), or -1. */
int Cfg_GetOwnerAccountType(void);
/* The signed-in flag: set when the token authentication succeeds, cleared on token loss. */
void Cfg_SetSignedIn(uint8_t ucFlag);
/* 1 when signed in, else 0. */
int Cfg_IsSignedIn(void);
/* Stores the new-version information of a system notice of type 1; 0, or -1. */
int Cfg_SetNewVersionInf(int iFlag, const char *pcVersion, const char *pcSubject, const char *pcBrief,
                         const char *pcUrl);
/* A new request id (never 0), or 0 without the module. */
uint32_t NQ_GetOneReqId(void);
/* Frees the pending request of that id and takes its registry node; 0, or -1 without the module. */
int NQ_CancelReq(uint32_t uiReqId);
/* Copies the country id of NQ_SetCountry (at most 31 characters); 0, or -1 when none is stored. */
int Cfg_GetCountry(char *pcOut, uint32_t uiSize);
/* Copies the owner's outside-provider account id / the provider's access token (account types 20 and 21); 0, or -1
 * when none. The access token is never logged. */
int Cfg_GetOwnerOpenId(char *pcOut, uint32_t uiSize);
int Cfg_GetOwnerAccessToken(char *pcOut, uint32_t uiSize);
/* Asks for a new group list and new group information when forced or when the last sync is 3600 s or more ago. */
void Cfg_ExpireGroupSync(int iForce);

/* ---- callbacks ---- */

/* The notice records and the callback types are public: see nimbal.h. */

typedef struct stru_ACCOUNT_CALLBACKS {
    PFUN_NQ_SeverStatus pfunSeverStatus;
    PFUN_NQ_RecvAdvertNty pfunAdvertNty; /* first slot of NQ_SetUserRecvSystemNtyFunc: type 4 */
    PFUN_NQ_RecvSystemNty pfunSystemNty; /* second slot: types 1, 2, 3, 5 and 8 */
    PFUN_NQ_RecvCommonSystemNty pfunCommonSystemNty;
    PFUN_NQ_NewAIBumNtc pfunNewAIBumNtc;
    PFUN_NQ_WechatQrCode pfunWechatQrCode;
    PFUN_NQ_WechatFollowStatus pfunWechatFollowStatus;
    PFUN_NQ_WechatStatusChanged pfunWechatStatusChanged;
    PFUN_NQ_GroupCreated pfunGroupCreated;
    PFUN_NQ_SmsPackages pfunSmsPackages;
    PFUN_NQ_AccountInfo pfunAccountInfo;
    PFUN_NQ_DevJoinedGroup pfunDevJoinedGroup; /* fourth of NQ_SetUserOperationCbFuncs: also the bind-code notice */
    PFUN_NQ_BindCode pfunBindCode;
    PFUN_NQ_CardPackages pfunCardPackages;
} stru_ACCOUNT_CALLBACKS;

/* A snapshot of the stored callbacks (taken under the callbacks' lock; call them after it). */
void Account_GetCallbacks(stru_ACCOUNT_CALLBACKS *pstruOut);
/* Stores, as the setters NQ_SetSeverStatus, NQ_SetUserRecvSystemNtyFunc, NQ_SetUserRecvCommonSystemNtyFunc,
 * NQ_SetNewAIBumNtcFunc, NQ_SetWechatBussnessCb and NQ_SetUserOperationCbFuncs do (NULL clears); each returns 0. */
int Account_SetSeverStatusCb(PFUN_NQ_SeverStatus pfunCb);
int Account_SetSystemNtyCbs(PFUN_NQ_RecvAdvertNty pfunAdvert, PFUN_NQ_RecvSystemNty pfunSystem);
int Account_SetCommonSystemNtyCb(PFUN_NQ_RecvCommonSystemNty pfunCb);
int Account_SetNewAIBumNtcCb(PFUN_NQ_NewAIBumNtc pfunCb);
int Account_SetWechatCbs(PFUN_NQ_WechatQrCode pfunA, PFUN_NQ_WechatFollowStatus pfunB,
                         PFUN_NQ_WechatStatusChanged pfunC);
int Account_SetUserOperationCbs(PFUN_NQ_GroupCreated pfun1, PFUN_NQ_SmsPackages pfun2, PFUN_NQ_AccountInfo pfun3,
                                PFUN_NQ_DevJoinedGroup pfun4, PFUN_NQ_BindCode pfun5, PFUN_NQ_CardPackages pfun6);

/* The device-command callbacks that the account exports store (NQ_SetDeviceCommonRspFun, NQ_SetAIBumFuncbs); NULL
 * clears; each setter returns 0. Read once per answer, then called without a lock. */
int Account_SetDeviceCommonRspCb(PFUN_NQ_DeviceCommonRsp pfunCb);
PFUN_NQ_DeviceCommonRsp Account_GetDeviceCommonRspCb(void);
int Account_SetAIBumCbs(PFUN_NQ_AIBumList pfunList, PFUN_NQ_AIBumPicList pfunPics, PFUN_NQ_AIBumCalender pfunDates);
void Account_GetAIBumCbs(PFUN_NQ_AIBumList *ppfunList, PFUN_NQ_AIBumPicList *ppfunPics,
                         PFUN_NQ_AIBumCalender *ppfunDates);
/* ---- the group data as the peer module reads it ---- */

/* One device entry of a group, for the walk below; the texts are valid during the visit only. */
typedef struct stru_CFG_GROUP_DEV_VIEW {
    const char *pcGid;
    const char *pcDid;
    const char *pcSecret; /* the device secret, "" when none; never logged */
    const char *pcCtei;
    uint8_t ucPresence;    /* 1 online, 2 offline, 3 asleep */
    uint8_t ucGroupUsed;   /* 0: the group is deleted */
    uint8_t ucDeviceUsed;  /* 0: the device entry is deleted */
    const char *pcOwnerId; /* the group's owner id, "" when unknown */
} stru_CFG_GROUP_DEV_VIEW;
typedef void (*PFUN_CFG_GROUP_DEV_VISIT)(const stru_CFG_GROUP_DEV_VIEW *pstruDev, void *pvUser);

typedef struct stru_ACCOUNT_GROUP_SLOTS {
    int (*pfunForEachGroupDevice)(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser);
    int (*pfunSetGroupSyncFlag)(const char *pcGid, int iFlag);
} stru_ACCOUNT_GROUP_SLOTS;

/* Fills the group table (NULL entries stay empty); NULL empties it. */
void AccountGroup_FillSlots(const stru_ACCOUNT_GROUP_SLOTS *pstruSlots);
/* Visits every device entry of every group of the group list, deleted ones included (the view says so), under the
 * group store's lock: the visitor must not call back into the group store. The number of groups, or -1 without the
 * module. */
int Cfg_ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser);
/* With iFlag 0: the group, when it exists, is in use and its sync flag is not 0, gets sync flag 0 and is downloaded
 * again ("set group %s syncflag %d"); otherwise nothing. 0, or -1 without the module. */
int AccGroupSeam_SetGroupSyncFlag(const char *pcGid, int iFlag);

#ifdef __cplusplus
}
#endif

#endif /* ACCOUNT_SEAM_H */
