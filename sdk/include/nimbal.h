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

/* Longest work folder path NQ_Init takes, in bytes: the SDK's 1024-byte path buffers keep the rest for the names
 * it makes below the folder. */
#define NQ_WORK_PATH_MAX 896
/* Prepares the SDK with the work folder (must exist and be writable) and the cache folder. 0; -1 for a NULL, empty,
 * missing or unwritable work folder or one longer than NQ_WORK_PATH_MAX (nothing is started or touched), or when a
 * module can't be prepared. A second call changes no setting and returns 0. */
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

/* ---- device commands: answer records ----
 *
 * List answers reach a callback as a Quil list of heap records (each record ends with its list link; walk it with
 * Quil_ListLoopHead / Quil_ListLoopNext). The list, its records and their texts belong to the SDK and are freed
 * when the callback returns: copy what you need inside the callback. Texts are always terminated; a missing value
 * is an empty text, a missing integer 0. */

#ifdef __cplusplus
#define NQ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define NQ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* The list link embedded at the end of each record (the layout of quil.h's stru_QUIL_LIST_NODE). */
typedef struct stru_NQ_LIST_LINK {
    void *pvNext;
    void *pvPrev;
    void *pvOwner;
    void *pvList;
} stru_NQ_LIST_LINK;

/* One network of a Wi-Fi list (answers to NQ_GetPeerWifiList and NQ_GetHistoryConDevWifiList), handed over as an
 * array of 32 records; records past the count are zero. SSID and BluetoothSN are always terminated (31 characters
 * at most). */
typedef struct stru_NQ_WIFI_INFO {
    int32_t Signal;
    int32_t InUse;
    char SSID[32];
    int32_t Security;
    int32_t WifiType;
    char BluetoothSN[32];
} stru_NQ_WIFI_INFO;
NQ_STATIC_ASSERT(sizeof(stru_NQ_WIFI_INFO) == 80, "stru_NQ_WIFI_INFO size");
#define NQ_WIFI_LIST_MAX 32

/* A device's current network (answer to NQ_GetPeerCurNetInfo); the texts hold at most 32 characters; the reserved
 * words are always zero. */
typedef struct stru_NQ_NETWORK_INFO {
    int32_t NetType;
    int32_t SignalType;
    int32_t Signal;
    char SIMCard[64];
    char IPAddr[64];
    char MacAddr[64];
    char SSID[64];
    uint32_t auiReserved[24];
} stru_NQ_NETWORK_INFO;
NQ_STATIC_ASSERT(sizeof(stru_NQ_NETWORK_INFO) == 364, "stru_NQ_NETWORK_INFO size");

/* A date entry (record, event and picture calendars, album calendar): the first 15 characters of the element. */
typedef struct stru_CMD_DATE_NODE {
    char acDate[16];
    stru_NQ_LIST_LINK struNode;
} stru_CMD_DATE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_CMD_DATE_NODE) == 48, "stru_CMD_DATE_NODE size");

/* A record segment of a record-axis answer. */
typedef struct stru_CMD_RECORD_AXIS_NODE {
    char SrcTime[32];
    int32_t Duration;
    stru_NQ_LIST_LINK struNode;
} stru_CMD_RECORD_AXIS_NODE;
NQ_STATIC_ASSERT(sizeof(stru_CMD_RECORD_AXIS_NODE) == 72, "stru_CMD_RECORD_AXIS_NODE size");

/* A picture file of a picture-list answer. */
typedef struct stru_CMD_PIC_FILE_NODE {
    int32_t PicType;
    char SrcTime[32];
    char Name[32];
    char Des[32];
    stru_NQ_LIST_LINK struNode;
} stru_CMD_PIC_FILE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_CMD_PIC_FILE_NODE) == 136, "stru_CMD_PIC_FILE_NODE size");

/* The state of one IoT device (answer to NQ_GetIotsStatus). */
typedef struct stru_NQ_IOT_STATUS_NODE {
    int32_t Status;
    uint32_t AIIoTType;
    uint64_t AIIoTID;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_IOT_STATUS_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_IOT_STATUS_NODE) == 48, "stru_NQ_IOT_STATUS_NODE size");

/* A sound file of a device or of the cloud. */
typedef struct stru_NQ_SOUND_FILE_NODE {
    int32_t FileSize;
    int32_t FileFormat;
    int32_t SoundType;
    int32_t FileCategory;
    char FileID[64];
    char FileContent[64];
    char Name[64];
    char DownloadURL[512];
    char ShowName[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_SOUND_FILE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_SOUND_FILE_NODE) == 816, "stru_NQ_SOUND_FILE_NODE size");

/* One entry of a power-level statistic. */
typedef struct stru_NQ_POWER_STAT_NODE {
    char Time[32];
    int32_t Level;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_POWER_STAT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_POWER_STAT_NODE) == 72, "stru_NQ_POWER_STAT_NODE size");

/* A picture of an AI album. */
typedef struct stru_NQ_AIBUM_PIC_NODE {
    char FileID[64];
    char StartTime[32];
    char DownloadURL[1024];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AIBUM_PIC_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AIBUM_PIC_NODE) == 1152, "stru_NQ_AIBUM_PIC_NODE size");

/* A day of an AI album with its pictures (a Quil list of stru_NQ_AIBUM_PIC_NODE). */
typedef struct stru_NQ_AIBUM_DAY_NODE {
    char Date[16];
    char FileID[64];
    char DownloadURL[1024];
    char IConDownURL[1024];
    int32_t Duration;
    int32_t PicTotalCnt;
    struct stru_QUIL_LIST *pstruPictures; /* never NULL inside a callback */
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AIBUM_DAY_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AIBUM_DAY_NODE) == 2176, "stru_NQ_AIBUM_DAY_NODE size");

/* A picture of a photo frame. */
typedef struct stru_NQ_PHOTO_FRAME_PIC_NODE {
    int32_t FileSize;
    char FileGroupName[128];
    char FileID[64];
    char UserID[64];
    char UserName[64];
    char Time[32];
    char DownloadURL[1024];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_PHOTO_FRAME_PIC_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_PHOTO_FRAME_PIC_NODE) == 1416, "stru_NQ_PHOTO_FRAME_PIC_NODE size");

/* A sub-device a recorder found. */
typedef struct stru_NQ_NVR_SUBDEV_NODE {
    int32_t ChannelNum;
    int32_t State;
    int32_t AccessProto;
    int32_t NeedAuth; /* kept and cleared; never filled by the channel configuration */
    char DevName[64];
    char IP[32];
    char Account[64];
    char FirmwareVersion[64];
    char DID[32];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_NVR_SUBDEV_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_NVR_SUBDEV_NODE) == 304, "stru_NQ_NVR_SUBDEV_NODE size");

/* The result of binding one recorder channel (Code 0: bound). */
typedef struct stru_NQ_BIND_RESULT_NODE {
    int32_t ChannelNum;
    char SubDID[160];
    int32_t Code;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_BIND_RESULT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_BIND_RESULT_NODE) == 200, "stru_NQ_BIND_RESULT_NODE size");

/* A channel to bind with NQ_BindNVRChannels (the caller's list and records). Passwd must be terminated inside its
 * 64 bytes. */
typedef struct stru_NQ_NVR_BIND_NODE {
    int32_t ChannelNum;
    char SubDID[32];
    char UserName[64];
    char Passwd[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_NVR_BIND_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_NVR_BIND_NODE) == 200, "stru_NQ_NVR_BIND_NODE size");

/* ---- device commands: answer callbacks (on the command thread unless said; code 0 = success, else the CODE the
 * device or platform answered) ---- */

typedef void (*PFUN_NQ_DeviceCommonRsp)(uint32_t uiReqId, int iCode);
/* Code is the answer's CODE: handle a non-zero code as a failed check (the other values are then 0 or empty). */
typedef void (*PFUN_NQ_DeviceCheckVersion)(uint32_t uiReqId, int iCode, int iUpdateFlag, const char *pcVersion,
                                           const char *pcDescUrl);
typedef void (*PFUN_NQ_MediaAxisInf)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruDates, int iCode);
typedef void (*PFUN_NQ_GetFileInf)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruDates, int iCode);
typedef void (*PFUN_NQ_GetPeerSoundFiles)(uint32_t uiReqId, int iCode, int iTotalSize, int iFreeSize,
                                          struct stru_QUIL_LIST *pstruFiles, int iCount);
typedef void (*PFUN_NQ_GetPtzStatus)(uint32_t uiReqId, int iCode, int iStatus);
typedef void (*PFUN_NQ_ModifyFence)(uint32_t uiReqId, int iRegionId, int iCode);
typedef void (*PFUN_NQ_GetHumanCount)(uint32_t uiReqId, int iTotalNum, int iCode);
typedef void (*PFUN_NQ_GetPowerLevelStatInf)(uint32_t uiReqId, int iCode, struct stru_QUIL_LIST *pstruList);
typedef void (*PFUN_NQ_AIBumList)(uint32_t uiReqId, int iCode, struct stru_QUIL_LIST *pstruDays);
typedef void (*PFUN_NQ_AIBumPicList)(uint32_t uiReqId, int iCode, struct stru_QUIL_LIST *pstruPics);
typedef void (*PFUN_NQ_AIBumCalender)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruDates, int iCode);
typedef void (*PFUN_NQ_GetPhotoFramePicList)(uint32_t uiReqId, int iCode, struct stru_QUIL_LIST *pstruPics);
typedef void (*PFUN_NQ_SearchNVRSubDevice)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruDevs, int iCode);
/* The list is NULL when code is not 0; code is 0 whenever the list is given. */
typedef void (*PFUN_NQ_BindSubDevRsp)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruResults, int iCode);
/* Application data a device sent over its peer link; called on the transport's receiving thread. */
typedef void (*PFUN_NQ_RecvCustomData)(const char *pcDid, const uint8_t *pucData, uint16_t usLen);

/* The memory-card callback (NQ_SetGetTfcardInfCbFunc) has no code: an error answer leaves the stored card state
 * alone and reports CardStatus -1. */
#define NQ_TFCARD_STATUS_ERROR (-1)

/* Each stores its callback (a later call replaces it, NULL clears); 0. */
NIMBAL_API int NQ_SetDeviceCheckVersionCbFunc(PFUN_NQ_DeviceCheckVersion pfunCb);
NIMBAL_API int NQ_SetGetPeerSoundFilesRspFuncs(PFUN_NQ_GetPeerSoundFiles pfunCb);
NIMBAL_API int NQ_SetGetPtzStatusFuncs(PFUN_NQ_GetPtzStatus pfunCb);
NIMBAL_API int NQ_SetModifyFenceCB(PFUN_NQ_ModifyFence pfunCb);
NIMBAL_API int NQ_SetGetHumanCountCB(PFUN_NQ_GetHumanCount pfunCb);
NIMBAL_API int NQ_SetGetPowerLevelStatInfCB(PFUN_NQ_GetPowerLevelStatInf pfunCb);
NIMBAL_API int NQ_SetBindSubDevRspFun(PFUN_NQ_BindSubDevRsp pfunCb);
NIMBAL_API int NQ_SetSearchNVRSubDeviceFunc(PFUN_NQ_SearchNVRSubDevice pfunCb);
NIMBAL_API int NQ_SetGetPhotoFramePicListCB(PFUN_NQ_GetPhotoFramePicList pfunCb);
NIMBAL_API int NQ_SetRecvCustomDataFunc(PFUN_NQ_RecvCustomData pfunCb);

/* ---- device commands ----
 *
 * Every command takes the caller's request id first (from NQ_GetOneReqId) and the device id second; a recorder
 * channel is "DID_N". A command returns at once: 0 when the request was queued for sending (its answer comes later
 * through the callback named), -1 when nothing was queued (NULL or invalid device id, no memory, the send failed,
 * or a command that an old-protocol device does not take yet), -2 for an argument it rejects. No callback follows a
 * -1. NULL texts leave their member out of the request. */

/* Time and zone: 343F through NQ_SetGetDeviceTimeAndZoneCbFunc. */
NIMBAL_API int NQ_GetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid);
/* 0 when sent, or kept to be sent again once the device can be reached (an answer can still come); -1 when not. */
NIMBAL_API int NQ_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                                     int iDstUseFlag, const char *pcArea, int iTimeMode);
/* Formats the memory card; the device's local events and caches are dropped only once the device confirms. */
NIMBAL_API int NQ_FormatPeerTfCard(uint32_t uiReqId, const char *pcDid);
/* Formats a recorder disk; -1 for a NULL path. */
NIMBAL_API int NQ_FormatPeerDisk(uint32_t uiReqId, const char *pcDid, const char *pcStoragePath);
NIMBAL_API int NQ_GetPeerTfCardInf(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_GetPeerWifiList(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_GetHistoryConDevWifiList(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_GetPeerCurNetInfo(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerWifi(uint32_t uiReqId, const char *pcDid, const char *pcSsid, const char *pcPassword);
NIMBAL_API int NQ_GetIotsStatus(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerReboot(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_ReturnToFactorySettings(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerCamStatus(uint32_t uiReqId, const char *pcDid, int iCamId, int iStatus);
NIMBAL_API int NQ_SetPeerMicPhoneStatus(uint32_t uiReqId, const char *pcDid, int iCamId, int iStatus);
NIMBAL_API int NQ_SetPeerCamIrRedWorkMode(uint32_t uiReqId, const char *pcDid, int iCamId, int iMode);
NIMBAL_API int NQ_SetPeerCamInversionType(uint32_t uiReqId, const char *pcDid, int iCamId, int iType);
NIMBAL_API int NQ_SetPeerCamMirrorType(uint32_t uiReqId, const char *pcDid, int iCamId, int iType);
/* Returns -1 when nothing was queued (unlike older SDKs, which gave 0). */
NIMBAL_API int NQ_SwitchPeerCamLen(uint32_t uiReqId, const char *pcDid, int iLenId);
/* Returns -1 when nothing was queued (unlike older SDKs, which gave 0). */
NIMBAL_API int NQ_SetPeerWaitSleepTime(uint32_t uiReqId, const char *pcDid, int iAwakeInterval);
NIMBAL_API int NQ_StartPeerPtz(uint32_t uiReqId, const char *pcDid, int iPtzControl, int iStep, int iSpeed);
NIMBAL_API int NQ_StopPtzOption(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_TurnPeerPtzToPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId);
NIMBAL_API int NQ_TurnPeerPtzToCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId);
NIMBAL_API int NQ_SetLowPowerDevAwake(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerInIotOpenFlag(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                                       int iOpenFlag);
NIMBAL_API int NQ_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                                   const char *pcProp);
NIMBAL_API int NQ_SetPeerInIotBuss(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                                   const char *pcBuss);
NIMBAL_API int NQ_SetPeerDevName(uint32_t uiReqId, const char *pcDid, const char *pcName);
NIMBAL_API int NQ_SetPeerAPPassWd(uint32_t uiReqId, const char *pcDid, const char *pcPassWd);
NIMBAL_API int NQ_AiIotSearch(uint32_t uiReqId, const char *pcDid, int iAutoAddFlag);
NIMBAL_API int NQ_CheckPeerDevVersion(uint32_t uiReqId, const char *pcDid);
/* Binds recorder channels (a Quil list of stru_NQ_NVR_BIND_NODE); -2 for a NULL or empty list or an entry whose
 * Passwd is not terminated inside its array. */
NIMBAL_API int NQ_BindNVRChannels(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruChannels);
NIMBAL_API int NQ_SearchNVRSubDevice(uint32_t uiReqId, const char *pcDid, int iSearchDuration);
NIMBAL_API int NQ_SetChannelName(uint32_t uiReqId, const char *pcDid, const char *pcChannelName);
NIMBAL_API int NQ_UnbindNVRChannel(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_ExchangeChannel(uint32_t uiReqId, const char *pcDid, int iChannelA, int iChannelB);
/* Sends application data to the device's peer link: the bytes queued, 0 without a peer, -1 when not queued. */
NIMBAL_API int NQ_SendCustomData(const char *pcDid, const uint8_t *pucData, uint16_t usLen);
/* Marks the camera's play mode (local only); 0. */
NIMBAL_API int NQ_SetPlayMode(const char *pcDid, int iCamId, int iMode);

/* ---- more device commands (same results as above; the answer's callback is the common one unless said) ---- */

/* The property key of NQ_CtrlDevFunc. */
typedef struct stru_NQ_PROP_KEY {
    uint32_t AIIoTType;
    uint32_t AIIoTID;
    uint32_t PropType;
    uint32_t PropID;
} stru_NQ_PROP_KEY;

NIMBAL_API int NQ_SetPeerCamOsdInf(uint32_t uiReqId, const char *pcDid, const char *pcName, int iPosition);
NIMBAL_API int NQ_SetPeerCamOsdOpenFlag(uint32_t uiReqId, const char *pcDid, int iOsdKind, int iDisplayFlag);
/* No answer is reported. */
NIMBAL_API int NQ_SwitchCamFlash(uint32_t uiReqId, const char *pcDid, int iCamId, int iFlashFlag);
NIMBAL_API int NQ_SetPeerCamWDR(uint32_t uiReqId, const char *pcDid, int iIgnored, int iStatus);
NIMBAL_API int NQ_SetDefaultLenId(uint32_t uiReqId, const char *pcDid, int iDefaultLenId, int iAutoFlag);
NIMBAL_API int NQ_SetLenFocalLenth(uint32_t uiReqId, const char *pcDid, int iCamId, int iLenId, int iCtrlType,
                                   int iDerection, double dZoomValue);
NIMBAL_API int NQ_AddPeerPtzPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId, const char *pcName,
                                        const char *pcPicId);
NIMBAL_API int NQ_AddPeerPtzPresetPointEx(uint32_t uiReqId, const char *pcDid, int iPresetId, double dZ,
                                          const char *pcName, const char *pcPicId);
NIMBAL_API int NQ_SetPeerPtzPresetPointName(uint32_t uiReqId, const char *pcDid, int iPresetId, const char *pcName,
                                            const char *pcPicId);
NIMBAL_API int NQ_DeletePeerPtzPresetPoint(uint32_t uiReqId, const char *pcDid, int iPresetId);
NIMBAL_API int NQ_SetPeerPtzWatchPoint(uint32_t uiReqId, const char *pcDid, int iPresetId, int iWatchTime);
NIMBAL_API int NQ_DeletePeerPtzWatchPoint(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPtzSelfCheck(uint32_t uiReqId, const char *pcDid);
/* Answer through NQ_SetGetPtzStatusFuncs. */
NIMBAL_API int NQ_GetPeerPtzStatus(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_StartPeer3DPosition(uint32_t uiReqId, const char *pcDid, int iCamId, int iX, int iY);
NIMBAL_API int NQ_SetPeerStartUpgrade(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerStopUpgrade(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetPeerAutoUpgrade(uint32_t uiReqId, const char *pcDid, int iFlag, int iWeekDay, int iTime);
NIMBAL_API int NQ_NoticePeerUploadLogFile(uint32_t uiReqId, const char *pcDid, const char *pcErrDesc);
NIMBAL_API int NQ_SetPeerRelayWorkMode(uint32_t uiReqId, const char *pcDid, int iFlag);
NIMBAL_API int NQ_ResetPeerCTEI(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_PlayPeerSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcName);
/* Answer through NQ_SetGetPeerSoundFilesRspFuncs. */
NIMBAL_API int NQ_GetPeerSoundFileList(uint32_t uiReqId, const char *pcDid, int iSoundType);
NIMBAL_API int NQ_DeletePeerSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcName);
NIMBAL_API int NQ_PlayPeerAlarmFile(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetDevVolume(uint32_t uiReqId, const char *pcDid, int iVolume);
NIMBAL_API int NQ_NoticeDevDownloadSound(uint32_t uiReqId, const char *pcDid, const char *pcFileId);
NIMBAL_API int NQ_SetRelayDevAwakeStatus(uint32_t uiReqId, const char *pcDid, int iCtrlType);
NIMBAL_API int NQ_SetMaxSessionCount(uint32_t uiReqId, const char *pcDid, int iMaxSessionCnt);
NIMBAL_API int NQ_SetCurrSceneMode(uint32_t uiReqId, const char *pcDid, int iCurrentMode);
NIMBAL_API int NQ_SetSceneModeParam(uint32_t uiReqId, const char *pcDid, const char *pcParam);
NIMBAL_API int NQ_SetAiAutoInPutFlag(uint32_t uiReqId, const char *pcDid, int iOpenFlag);
NIMBAL_API int NQ_SetPeerEnergyWorkType(uint32_t uiReqId, const char *pcDid, int iWorkType, int iModeId);
NIMBAL_API int NQ_SetAcceptDevCallStatus(uint32_t uiReqId, const char *pcDid, int iStatus);
NIMBAL_API int NQ_SetPromptSetPassword(uint32_t uiReqId, const char *pcDid, int iOpenFlag);
NIMBAL_API int NQ_StartRelatePositionCorrect(uint32_t uiReqId, const char *pcDid, int iCorrectStep);
NIMBAL_API int NQ_SetRelatePositionAxis(uint32_t uiReqId, const char *pcDid, int iCorrectStep, int iX, int iY);
NIMBAL_API int NQ_SetHumanCountParam(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iInterval);
NIMBAL_API int NQ_SetStayTimeParam(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iStayTime);
NIMBAL_API int NQ_SetTimerBuzzerOpenFlag(uint32_t uiReqId, const char *pcDid, int iOpenFlag);
NIMBAL_API int NQ_ReSetPeerFireSetting(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int Nq_TestPeerBtMoudles(uint32_t uiReqId, const char *pcDid);
/* Answer through NQ_SetCommonWithParasCbFunc. */
NIMBAL_API int NQ_GetModelGeneralInfo(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                                      const char *pcId);
NIMBAL_API int NQ_CtrlDevFunc(uint32_t uiReqId, const char *pcDid, const stru_NQ_PROP_KEY *pstruKey,
                              const char *pcParam);
NIMBAL_API int NQ_AddAiIotToHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID);
NIMBAL_API int NQ_RemoveAiIotFromHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID);
NIMBAL_API int NQ_RemoveAllAiIotsFromHub(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_SetAiIotOpenFlagInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                                        int iOpenFlag);
NIMBAL_API int NQ_SetAiIotNameInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                                    const char *pcName);
NIMBAL_API int NQ_SetAiIotPropInHub(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                                    const char *pcProp);
NIMBAL_API int NQ_CtrlPeerAiIotDev(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                                   const char *pcParam);
NIMBAL_API int NQ_DeleteDevWifiList(uint32_t uiReqId, const char *pcDid, const char *const *ppcSsids, int iCount);
/* Platform requests: the cloud's sound list and text-to-speech (NQ_SetGetPeerSoundFilesRspFuncs), a device's
 * people count (NQ_SetGetHumanCountCB), power levels (NQ_SetGetPowerLevelStatInfCB) and photo-frame pictures
 * (NQ_SetGetPhotoFramePicListCB). */
NIMBAL_API int NQ_GetCloudSoundFileList(uint32_t uiReqId);
NIMBAL_API int NQ_TurnTextToVoice(uint32_t uiReqId, int iVoiceType, const char *pcText);
NIMBAL_API int NQ_GetHumanCountNum(uint32_t uiReqId, const char *pcDid, int iStatCycle, const char *pcStartTime,
                                   const char *pcEndTime);
NIMBAL_API int NQ_GetPowerLevelStatInf(uint32_t uiReqId, const char *pcDid, const char *pcStartTime,
                                       const char *pcEndTime, int iStatCycle);
NIMBAL_API int NQ_GetPhotoFramePicList(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint32_t uiAIIoTID,
                                       const char *pcModule, int iPageNo, int iPageSize);
/* Recording of a device or a recorder channel ("DID_N"). */
NIMBAL_API int NQ_SetPeerRecordProp(uint32_t uiReqId, const char *pcDid, int iOpenFlag, int iRecordLoop,
                                    int iRecordFull, int iStreamId);
/* A recorder's storage setting: its mode and a Quil list of disks (stru_NQ_STORAGE_ITEM). */
typedef struct stru_NQ_STORAGE_ITEM {
    uint32_t uiIndex; /* the caller's own; not sent */
    char Path[64];    /* terminated inside the array, else the export gives -1 */
    uint32_t Selected;
    uint32_t MaxSize;
    uint32_t UsedSize;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_STORAGE_ITEM;
typedef struct stru_NQ_STORAGE_INFO {
    uint32_t Mode;
    struct stru_QUIL_LIST *pstruItems;
} stru_NQ_STORAGE_INFO;
/* Sets a recorder's storage (the built-in function 1045 of channel 0); -1 also for a NULL record. */
NIMBAL_API int NQ_SetPeerStorage(uint32_t uiReqId, const char *pcDid, const stru_NQ_STORAGE_INFO *pstruStorage);
/* Kept for older callers: do nothing, 0. */
NIMBAL_API int NQ_PushAiPicFile(void);
NIMBAL_API int NQ_AgreeJoinGroup(void);
NIMBAL_API int NQ_ClearAnnouceInfo(void);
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
/* The application's language (a value of the device language list), sent with the logins and kept with this
 * client's own device record; 0. */
NIMBAL_API int NQ_SetLocalLanguage(uint32_t uiLanguage);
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
/* ---- peers (callbacks called on the transport's processing thread) ---- */

/* Device status: (group id, device name, status): 5 = a slot to the device is usable, else its presence (1 online,
 * 2 offline, 3 asleep). The device name is the DID, else the CTEI, else the device's local address text. */
typedef void (*PFUN_NQ_DeviceStatus)(const char *pcGid, const char *pcName, uint32_t uiStatus);
/* P2P result after each P2P status report: (DID, P2P status 0/1, this side's NAT type, the peer's NAT type). */
typedef void (*PFUN_NQ_DeviceP2pResult)(const char *pcDid, uint32_t uiP2PStatus, uint32_t uiLocalNatType,
                                        uint32_t uiPeerNatType);
/* LAN search report: (group id, CTEI, DID, IP text, the device's OsType, its DevType). */
typedef void (*PFUN_NQ_LanSearch)(const char *pcGid, const char *pcCtei, const char *pcDid, const char *pcIp,
                                  uint32_t uiOsType, uint32_t uiDevType);
/* Each stores its callback (a later call replaces it, NULL clears); 0. The device-status setter also stores the
 * caller's user word beside it (the callback does not receive it). */
NIMBAL_API int NQ_SetDeviceStatusCbFunc(PFUN_NQ_DeviceStatus pfunCb, int32_t iUserWord);
NIMBAL_API int NQ_SetDeviceP2pResultCbFunc(PFUN_NQ_DeviceP2pResult pfunCb);
NIMBAL_API int NQ_SetLanSearchCallback(PFUN_NQ_LanSearch pfunCb);
/* This side's NAT type at the end of each NAT test; a peer's NAT type (DID, type) from its net info. */
typedef void (*PFUN_NQ_LocalNatType)(uint8_t ucNatType);
typedef void (*PFUN_NQ_PeerNatType)(const char *pcDid, uint8_t ucNatType);
/* Stores both callbacks (a later call replaces them, NULL clears); 0. */
NIMBAL_API int NQ_SetGetNatTypeFuncs(PFUN_NQ_LocalNatType pfunLocal, PFUN_NQ_PeerNatType pfunPeer);

/* ---- local network (exports of the LAN search; callbacks on the transport's processing thread) ---- */

/* Access-point check answer: (SEQID given to NQ_CheckNetBoolApDevice, 1 found / 0 none within 5 s, SSID, IP). */
typedef void (*PFUN_NQ_CheckApDevice)(uint32_t uiSeqId, uint32_t uiFound, const char *pcSsid, const char *pcIp);
/* A device joined a Wi-Fi network: (DID, CTEI). */
typedef void (*PFUN_NQ_DevConnectWifiSuccess)(const char *pcDid, const char *pcCtei);
/* Starts a 3-second search of the local network; results come through the LAN search callback. 0. */
NIMBAL_API int NQ_StartLanSearch(void);
/* Production search: odd calls send one broadcast, even calls one multicast. 0. */
NIMBAL_API int NQ_FindLocalProduceDevice(void);
/* Asks the device access point of this network to answer with its SSID and IP. 0. */
NIMBAL_API int NQ_CheckNetBoolApDevice(uint32_t uiSeqId);
/* Each stores its callback (a later call replaces it, NULL clears); 0. */
NIMBAL_API int NQ_SetCheckNetBoolApDeviceCb(PFUN_NQ_CheckApDevice pfunCb);
NIMBAL_API int NQ_SetDevConnectWifiSunccessCbFunc(PFUN_NQ_DevConnectWifiSuccess pfunCb);
/* Connects to the device's own access point at pcIp:16668; 0, -1 for a text that is no IPv4 address. */
NIMBAL_API int NQ_ConnectDeviceByAP(const char *pcIp);
/* Ends it: the node of that IP leaves the access-point mode (a node without DID is deleted). 0. */
NIMBAL_API int NQ_DisconnectDeviceByAP(const char *pcIp);
/* DID (or CTEI) and GID of the device at that IP: 0 with *ppcDid and *ppcGid pointing into the SDK's record (valid
 * until the device is removed; copy them), -1 when no device has that IP. */
NIMBAL_API int NQ_GetDeviceIdByPeerIp(const char *pcIp, char **ppcDid, char **ppcGid);
/* The 16-character key of the encrypted LAN messages shared with the devices (default "vortaxqubilin694"); 0, -1 for
 * another length. */
NIMBAL_API int NQ_SetLocalLanKey(const char *pcKey);

/* ---- configuration task: sign-out, owner card, add-device download, notices' callbacks ---- */

/* Device upgrade status: PFUN_NQ_DeviceUpgradeStatus and NQ_SetDeviceUpgradeStatusCbFunc are in nimbal_cfg.h. */
/* Service packages changed: (request id, GID, DID, EventType). */
typedef void (*PFUN_NQ_UsrPackages)(uint32_t uiReqId, const char *pcGid, const char *pcDid, int iEventType);
/* The platform asks for the application's log: (request id, Description, "" when none). */
typedef void (*PFUN_NQ_UsrLogUploadNtc)(uint32_t uiReqId, const char *pcDescription);
/* A member's card was saved: (user id, 2). */
typedef void (*PFUN_NQ_UserCfgStatus)(const char *pcUserId, int iStatus);
NIMBAL_API int NQ_SetUsrPackagesCbFunc(PFUN_NQ_UsrPackages pfunCb);
NIMBAL_API int NQ_SetUsrLogUploadNtcFunc(PFUN_NQ_UsrLogUploadNtc pfunCb);
NIMBAL_API int NQ_SetUserCfgStatusCbFun(PFUN_NQ_UserCfgStatus pfunCb);
/* Signs out ("4118"); the answer, or the seventh failed send, ends the sign-in here and calls the common answer
 * callback with (uiReqId, 0), or (uiReqId, -1) when the platform was never reached. Blocks up to about 7 s. 0. */
NIMBAL_API int NQ_LogOut(uint32_t uiReqId);
/* Registers the push channel ("3324"); the answer stores it and reaches the common answer callback. 0 when sent, -1
 * when not. */
NIMBAL_API int NQ_SetPushToken(uint32_t uiReqId, uint32_t uiLanguage, const char *pcPushPlatform,
                               const char *pcPushToken, const char *pcOsVersion, const char *pcPushSdkVersion,
                               const char *pcAppVersion);
/* The owner's card (pointer into the SDK's record) and its setter: a changed card is stored and uploaded. 0. */
NIMBAL_API const stru_NQ_USER_VCARD *NQ_GetOwnerVCardInfo(void);
NIMBAL_API int NQ_SetOwnerVCardInfo(const stru_NQ_USER_VCARD *pstruCard);
/* A group member's card, or NULL for an unknown user id; asked again from the platform when last looked at more than
 * 120 s ago. */
NIMBAL_API const stru_NQ_USER_VCARD *NQ_GetUserVCardInfo(const char *pcUserId);
/* The outside account of the owner; a new type makes the link sign in again. 0. */
NIMBAL_API int NQ_SetThirdPartyInf(uint32_t uiType, const char *pcId, const char *pcToken);
/* While adding a device to the group: its devices are downloaded every 20 s until stopped (or the bind-code
 * notice). 0. */
NIMBAL_API int NQ_StartAddNewDevice(const char *pcGroupId);
NIMBAL_API int NQ_StopAddNewDevice(void);

#include <stddef.h>

/* ---- events: records and callbacks of the event store ----
 *
 * Lists handed to the event callbacks are the SDK's own: valid only during the call, which must copy what it needs
 * and must not block (the calendar, day-list and day-updated callbacks run on the event task with its lock held). */

/* A person's name of an identification ("Name" {"1": ..., "2": ...}). */
typedef struct stru_EVENT_AI_NAME_NODE {
    int32_t iIndex;
    char acName[64];
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_AI_NAME_NODE;
NQ_STATIC_ASSERT(sizeof(stru_EVENT_AI_NAME_NODE) == 104, "stru_EVENT_AI_NAME_NODE size");

/* One identification of an AI region: its confidence and names. */
typedef struct stru_EVENT_AI_IDENT_NODE {
    double dConfidence;
    stru_QUIL_LIST struNameList; /* stru_EVENT_AI_NAME_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_AI_IDENT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_EVENT_AI_IDENT_NODE) == 64, "stru_EVENT_AI_IDENT_NODE size");

/* One picture region the cloud recognised (faces use the same entry). */
typedef struct stru_EVENT_AI_NODE {
    int32_t iPicIndex;
    int32_t iAICorrectFlag;
    double dX;
    double dY;
    double dW;
    double dH;
    char acAIFileID[64];
    char acAILabelID[64];
    char acAILabelName[64];
    char acAIGroupID[64];
    stru_QUIL_LIST struIdentList; /* stru_EVENT_AI_IDENT_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_AI_NODE;
NQ_STATIC_ASSERT(sizeof(stru_EVENT_AI_NODE) == 352, "stru_EVENT_AI_NODE size");

/* An event: carries events in answer messages, requests and the event store. Texts are terminated. */
typedef struct stru_EVENT_NODE {
    uint32_t uiDACType; /* type of the source (AIIoT type) */
    uint32_t uiEventID; /* 100000 motion, 100001 human, 100002 face; 109900 carries the audio texts */
    uint64_t ullDACId;
    int32_t iPushFlag;
    int32_t iHandledFlag;
    char acPicFileID[64];
    char acCloudEid[64];
    char acLocalEid[64];
    char acCreateTime[64]; /* YYYY-MM-DD hh:mm:ss */
    char acCustomMsg[256];
    int32_t iShowFlag;
    int32_t iDuration;
    int32_t iCustomType;
    char *pcTitle;   /* heap copy or NULL */
    char *pcContent; /* heap copy or NULL */
    int32_t iRelateEventID;
    char acRelateEventTime[32];
    char acAudioFileID[64];
    char acKeyword[128];
    char acAlarmName[128];
    char acOwner[64];
    char acType[64];
    stru_QUIL_LIST struAIList; /* stru_EVENT_AI_NODE */
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_EVENT_NODE) == 1112, "stru_EVENT_NODE size");
NQ_STATIC_ASSERT(offsetof(stru_EVENT_NODE, uiEventID) == 4 && offsetof(stru_EVENT_NODE, acCloudEid) == 88 &&
                     offsetof(stru_EVENT_NODE, acLocalEid) == 152 && offsetof(stru_EVENT_NODE, acCreateTime) == 216 &&
                     offsetof(stru_EVENT_NODE, acCustomMsg) == 280 && offsetof(stru_EVENT_NODE, struAIList) == 1056,
                 "stru_EVENT_NODE layout");

/* A day of an event calendar: the day text YYYY-MM-DD in the first 16 bytes (the layout of stru_CMD_DATE_NODE). */
typedef struct stru_EVENT_DAY_ENTRY {
    char acDay[16];
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_DAY_ENTRY;
NQ_STATIC_ASSERT(sizeof(stru_EVENT_DAY_ENTRY) == 48, "stru_EVENT_DAY_ENTRY size");

/* Results of the calendar and day-list callbacks. */
#define NQ_EVENT_RESULT_OK 0
#define NQ_EVENT_RESULT_CACHED -15   /* a cached day that is still being fetched */
#define NQ_EVENT_RESULT_TIMEOUT 1155 /* no answer within 45 s; the list is NULL */

/* Calendar: (request id, list of stru_EVENT_DAY_ENTRY or NULL, result). */
typedef void (*PFUN_NQ_EventCalender)(int iReqId, stru_QUIL_LIST *pstruDays, int iResult);
/* Day list: (request id, list of stru_EVENT_NODE newest first, or NULL, result). */
typedef void (*PFUN_NQ_EventDayList)(int iReqId, stru_QUIL_LIST *pstruEvents, int iResult);
/* Day updated: (device name: the DID, or DID_channel for a recorder's channel; count; day text; route 1 local,
 * 2 cloud). */
typedef void (*PFUN_NQ_EventDayUpdated)(const char *pcDevName, int iCount, const char *pcDay, int iRoute);
/* New event of a notice: (device name, the event); called on the thread that delivered the notice. */
typedef void (*PFUN_NQ_NewEvent)(const char *pcDevName, const stru_EVENT_NODE *pstruEvent);

/* Stores the four event callbacks (NULL entries are skipped when due); 0. */
NIMBAL_API int NQ_SetEventCbFuncs(PFUN_NQ_EventCalender pfunCalender, PFUN_NQ_EventDayList pfunDayList,
                                  PFUN_NQ_EventDayUpdated pfunDayUpdated, PFUN_NQ_NewEvent pfunNewEvent);

/* ---- events: calendars, day lists and cloud edits ----
 *
 * The device name is a DID, or "DID_channel" for a recorder's channel. Each request is queued on the event task;
 * the result is -1 when it could not be queued, 0 when it was. Calendars and day lists answer through the calendar
 * and day-list callbacks of NQ_SetEventCbFuncs with the same request id (1155 after 45 s without answer, or the
 * platform's code when it refused); the two edits answer through the common answer callback of
 * NQ_SetDeviceCommonRspFun (the platform's code, -1 after 45 s). */

/* The device's own calendar (from day, end day or NULL); -1 without user token or in production mode. */
NIMBAL_API int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDevice, const char *pcFromDay, const char *pcEndDay);
/* The cloud calendar from the day ("" or NULL: from 2024-01-01); -1 without user token or in production mode. */
NIMBAL_API int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDevice, const char *pcFromDay);
/* The device's events of the day (pages of 30); -1 in production mode. */
NIMBAL_API int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDevice, const char *pcDay);
/* The cloud events of the day (pages of 300): a cached complete day is answered at once (0), a cached incomplete one
 * first with -15 and then fetched; -1 for a NULL or empty day or in production mode. */
NIMBAL_API int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDevice, const char *pcDay);
/* Notes and AI corrections of the listed cloud events of the day (stru_EVENT_NODE; the caller keeps its list). -1
 * without user token or in production mode. */
NIMBAL_API int NQ_SetCloudEventCustomMsg(uint32_t uiReqId, const char *pcDevice, const char *pcDay,
                                         stru_QUIL_LIST *pstruEvents);
/* Deletes cloud events: flag 0 the listed ones of the day, 1 every event of the device, 2 the whole day. -1 without
 * user token or in production mode. */
NIMBAL_API int NQ_DelCloudEvent(uint32_t uiReqId, const char *pcDevice, int iFlag, const char *pcDay,
                                stru_QUIL_LIST *pstruEvents);
/* Marks cached cloud events handled (kept locally only): type 0 the listed ones (by CloudEid), 2 the whole day, any
 * other every cached day of the device. */
NIMBAL_API int NQ_SetCloudEventsHandledFlag(const char *pcDevice, int iType, const char *pcDay,
                                            stru_QUIL_LIST *pstruEvents);

#ifdef __cplusplus
}
#endif

/* Device configuration records, getters and their callbacks. */
#include "nimbal_cfg.h"

/* ---- device commands that send configuration records (results as for the device commands above) ----
 *
 * The records are only read, during the call: the SDK keeps its own copy of what it sent, and the device's cached
 * configuration takes that copy only once the device answers with CODE 0 (the common callback reports the CODE).
 * Entries of the records' lists whose uiUsed is 0 are skipped, as in the store's own lists; texts are read only
 * inside their arrays. */
#ifdef __cplusplus
extern "C" {
#endif

/* GB/T 28181 settings (348E, chosen route); -1 for an old-protocol device. Like NQ_SetPeerZoneAndTime, 0 also when
 * the request is kept to be sent once the device can be reached. */
NIMBAL_API int NQ_SetGBCfgInfo(uint32_t uiReqId, const char *pcDid, const stru_ST_NQ_GB_CONFIG *pstruGb);
/* Video encoding of one stream (3418: Resolution, EncType, SmartEncFlag, Quality, FrameRate, BiteRate, RateType,
 * FrameInterval of the record) and audio (342A: EncType, SampleRate, Channel, Depth); 0 for an old-protocol device. */
NIMBAL_API int NQ_SetPeerCamEncParam(uint32_t uiReqId, const char *pcDid, int iCamId, int iStreamId,
                                     const stru_NQ_STREAM_NODE *pstruParam);
NIMBAL_API int NQ_SetAudioParam(uint32_t uiReqId, const char *pcDid, const ST_NQ_AUDIO_NODE *pstruParam);
/* PTZ cruises (3424; an action's id travels as its low 32 bits, signed); 0 for an old-protocol device. */
NIMBAL_API int NQ_AddPeerPtzCruise(uint32_t uiReqId, const char *pcDid, const stru_CFG_CRUISE_NODE *pstruCruise);
NIMBAL_API int NQ_DeletePeerPtzCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId);
/* Timer policies (3436) of a device or recorder channel; 0 for an old-protocol device. For a channel every entry of
 * the record counts and -2 means the channel's policy could not be built. */
NIMBAL_API int NQ_SetTimerPolicy(uint32_t uiReqId, const char *pcDid, const str_nq_timepolicy_node *pstruPolicy);
NIMBAL_API int NQ_DeleteTimerPolicy(uint32_t uiReqId, const char *pcDid, uint32_t uiPolicyId);
/* Alarm policies (3438) of a device (-1 when AIIoTType is 0) or recorder channel (-2 when its policy could not be
 * built). The record is not changed: the defaults a device needs (a scene 0, the default actions of older devices)
 * are added to the request and to the SDK's copy only. */
NIMBAL_API int NQ_SetAlarmPolicy(uint32_t uiReqId, const char *pcDid, const stru_NQ_AlarmPolicy_Node *pstruPolicy);
NIMBAL_API int NQ_DeleteAlarmPolicy(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                                    uint32_t uiPolicyId);
/* A recorder's prompt switch: flag 1 only (else -2), sent as the linkage policy 1012 of AIIoT 1013/1 on channel 0. */
NIMBAL_API int NQ_SetNVRIngnorePrompt(uint32_t uiReqId, const char *pcDid, int iFlag);
/* Fences: add a region (3442; 3443 through NQ_SetModifyFenceCB with the new RegionID), delete regions (3444) and
 * change one (3446). Points are stru_CFG_FENCE_POINT_NODE entries; -1 for a NULL id array with a count. */
NIMBAL_API int NQ_AddFenceCoordinate(uint32_t uiReqId, const char *pcDid, int iDirection,
                                     const stru_QUIL_LIST *pstruPoints);
NIMBAL_API int NQ_DelFenceCoordinate(uint32_t uiReqId, const char *pcDid, const uint32_t *puiRegionIds,
                                     uint32_t uiCount);
NIMBAL_API int NQ_ChangeFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, int iDirection,
                                        const stru_QUIL_LIST *pstruPoints);
/* One energy mode with its outputs (34F6). */
NIMBAL_API int NQ_SetPeerEnergyModelParam(uint32_t uiReqId, const char *pcDid,
                                          const stru_CFG_ENERGY_MODE_NODE *pstruMode);
/* Timed recording and built-in sensor timers of old-protocol devices: their binary protocol is not spoken yet, so
 * these give -1 (logged) and send nothing, for every device. */
struct stru_NQ_OLD_DAC_TIMER;
NIMBAL_API int NQ_SetOldTimerRecord(uint32_t uiReqId, const char *pcDid, const stru_QUIL_LIST *pstruSchedule);
NIMBAL_API int NQ_SetOldInnerDacTimer(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_OLD_DAC_TIMER *pstruTimer);

/* ---- live media: streams, play control and frames ----
 *
 * Every opener allocates a play task and returns its play id at once (0 when none was started: a NULL did, a device
 * without a peer node where the opener needs one, no task to be had); frames arrive later in the SDK's play caches
 * and are pulled with NQ_GetVideoFrame and NQ_GetAudioFrame. did is a device id, or a recorder channel as the id, '_'
 * and the channel number. Play ids stay valid until NQ_StopStream. None of these calls blocks on the network. */

/* Stream descriptions, as the devices describe their streams. */
typedef struct stru_NQ_VIDEO_PARAM {
    uint32_t uiResolution;
    uint32_t uiWidth;
    uint32_t uiHeight;
    uint32_t uiEncType;
    uint32_t uiSmart;
    uint32_t uiQuality;
    uint32_t uiBitRate;
    uint32_t uiFrameRate;
    uint32_t uiInterval;
    uint32_t uiRateType;
} stru_NQ_VIDEO_PARAM;

typedef struct stru_NQ_VIDEO_CIRCLE {
    uint32_t uiRadius;
    double dAngle;
    uint32_t uiC1X;
    uint32_t uiC1Y;
    uint32_t uiC2X;
    uint32_t uiC2Y;
} stru_NQ_VIDEO_CIRCLE;

typedef struct stru_NQ_VIDEO_DISTORTION {
    double dFx;
    double dFy;
    double dFa;
    double dFb;
    double dScale;
} stru_NQ_VIDEO_DISTORTION;

typedef struct stru_NQ_AUDIO_PARAM {
    uint32_t uiEncType;
    uint32_t uiSampleRate;
    uint32_t uiChannel;
    uint32_t uiDepth;
} stru_NQ_AUDIO_PARAM;

NQ_STATIC_ASSERT(sizeof(stru_NQ_VIDEO_PARAM) == 40, "stru_NQ_VIDEO_PARAM is shared with the client library");
NQ_STATIC_ASSERT(sizeof(stru_NQ_VIDEO_CIRCLE) == 32, "stru_NQ_VIDEO_CIRCLE is shared with the client library");
NQ_STATIC_ASSERT(sizeof(stru_NQ_VIDEO_DISTORTION) == 40, "stru_NQ_VIDEO_DISTORTION is shared with the client library");
NQ_STATIC_ASSERT(sizeof(stru_NQ_AUDIO_PARAM) == 16, "stru_NQ_AUDIO_PARAM is shared with the client library");

/* Play-status callback: (play id, status, value). Status 1 the stream opened (value 0) or failed for good (value the
 * error code); 3 a seek completed; 6 the peer or the media server closed the stream (value the close code); 10 a
 * recorded source played to its end (0) or the device's play restriction ended a live stream (-84); 20 a live stream
 * delivers too few frames (the application may switch to a smaller stream). It runs on the thread that produced the
 * status: a transport thread, the media-server thread, the media task, or the player thread calling a frame getter;
 * it must be safe on each and must not block. */
typedef void (*PFUN_NQ_PlayMediaStatus)(uint32_t uiPlayId, int iStatus, int iValue);
NIMBAL_API int NQ_SetPlayMediaStatusCbFunc(PFUN_NQ_PlayMediaStatus pfunCb);

/* A live stream over the device's peer slot: play id, or 0 (task released) when the request can't be sent now. */
NIMBAL_API uint32_t NQ_CreatLiveStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId);
/* A live stream over the best road: the peer slot when usable and awake, else the media server (its stream running
 * and a device SDK version of 0x3060000 or more), else the task waits and the media task opens it once a road is
 * found (a sleeping device is asked to wake every 3 s). The play id, 0 only when no task could be had. iAutoSwitch 1
 * enables the low-flow report (status 20). */
NIMBAL_API uint32_t NQ_CreatLiveStreamEx(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId,
                                         int iAutoSwitch);
/* A live stream over the media server at once; 0 (task released) when it can't be created. */
NIMBAL_API uint32_t NQ_CreatMulMediaStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId,
                                           int iStreamId);
/* The device's media-server address (the record is copied); 0, -1 for bad arguments. */
NIMBAL_API int NQ_SetMultiMediaAddrInf(const char *pcDid, const stru_NQ_MULTIMEDIA_ADDR_INF *pstruAddr);
/* -1 unknown play id, else 0. */
NIMBAL_API int NQ_SetStreamAutoSwitchFlag(uint32_t uiPlayId, int iFlag);
/* The device's memory-card recording from pcPlayTime ("YYYY-MM-DD hh:mm:ss"); when the request can't be sent now the
 * task waits and the media task opens it later. Play id, 0 for a NULL did or time. */
NIMBAL_API uint32_t NQ_CreatRecordStream(const char *pcDid, int iCamId, const char *pcPlayTime);

/* Play control: 0 done, -1 unknown play id or task not running. */
NIMBAL_API int NQ_PausePlay(uint32_t uiPlayId, int iAvFlag);
NIMBAL_API int NQ_ResumePlay(uint32_t uiPlayId, int iAvFlag);
/* Speed of a recorded stream (a device's memory card: the device is asked, delivery pauses until it answers or 1 s
 * passes). -1 for live and other tasks, or when the device can't be asked. */
NIMBAL_API int Nq_SetStreamPlayScale(uint32_t uiPlayId, int iSpeed, double dScale);
/* Fill level 0..100 of the task's play caches (100 also once the source ended); 0 for an unknown play id. */
NIMBAL_API int NQ_GetStreamCachePercent(uint32_t uiPlayId);
/* Ends the task: delivery stops at once, the source is closed. -1 unknown play id, else 0 or the close result. */
NIMBAL_API int NQ_StopStream(uint32_t uiPlayId);
/* Push (talk) streams towards the device, fed by the capture (NQ_WriteAudioFrame, NQ_WriteVideoFrame): a task whose
 * status 1 carries the device's answer code. NQ_PushStream sends the local camera's stream iStreamId (negative:
 * audio only) with the microphone; NQ_PushAudioStream is talk, audio only. The play id, 0 when the device could not
 * be asked (unknown device, no usable slot, a legacy device). NQ_StopPushAudioStream ends it as NQ_StopStream does. */
NIMBAL_API uint32_t NQ_PushStream(const char *pcDid, int iCamId, int iStreamId);
NIMBAL_API uint32_t NQ_PushAudioStream(const char *pcDid);
NIMBAL_API int NQ_StopPushAudioStream(uint32_t uiPlayId);

/* Frames. 0 with *puiLen > 0: a frame; *ppucData points into the play cache and stays valid until the next call for
 * the same play id and stream index. 0 with *puiLen 0: nothing to deliver now (no frame yet, paused, not running,
 * or not yet due). -1: unknown play id, no cache for the stream, or a stream index outside 0..7. -100: the stream's
 * description changed; read it again (NQ_GetVideoDescribe ...) before decoding further. *puiPlayTime is the play
 * time on the task's time line (ms of the day for recordings), *puiSrcTimeStamp the source time stamp (the
 * producer's own). Any out pointer but ppucData and puiLen may be NULL. Never blocks, never allocates. */
NIMBAL_API int NQ_GetVideoFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiLen, uint32_t *puiFrameType,
                                uint32_t *puiPlayTime, uint32_t *puiPending, int iStreamIndex,
                                uint32_t *puiSrcTimeStamp);
/* As video; -1 also while the task is paused; -100 when a new audio description arrived. */
NIMBAL_API int NQ_GetAudioFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiLen, uint32_t *puiPlayTime,
                                uint32_t *puiPending, uint32_t *puiSrcTimeStamp);
/* Descriptions: 0; -1 unknown play id, no reader for the stream, or a stream index outside 0..7. */
NIMBAL_API int NQ_GetVideoDescribe(uint32_t uiPlayId, int iStreamIndex, stru_NQ_VIDEO_PARAM *pstruParam);
NIMBAL_API int NQ_GetVideoCircleInf(uint32_t uiPlayId, int *piLensType, stru_NQ_VIDEO_CIRCLE *pstruCircle);
NIMBAL_API int NQ_GetVideoDistortion(uint32_t uiPlayId, stru_NQ_VIDEO_DISTORTION *pstruDistortion);
NIMBAL_API int NQ_GetAudioDescribe(uint32_t uiPlayId, stru_NQ_AUDIO_PARAM *pstruParam);
/* The newest region value not later than uiTimeStamp + 200 ms: 0; -1 nothing new, no region data, or not running. */
NIMBAL_API int NQ_GetStreamRegionInfByTimeStamp(uint32_t uiPlayId, uint32_t uiTimeStamp, uint32_t *puiValue);
/* Switches the device's region data on or off over the task's stream channel; 0 sent (or a legacy device: nothing
 * sent); -1 unknown task, peer or channel, or a failed send (the channel then closes). */
NIMBAL_API int NQ_SetStreamReginModelOpenFlag(uint32_t uiPlayId, int iFlag);

/* Callbacks of pictures, files, recordings and downloads; each setter replaces its pointer, NULL switches it off; 0.
 * Live picture: (request id, JPEG data valid during the call or NULL, length, code). Live recording closed: (play id,
 * path of the finished file). File downloads, conversions and downloads by time: (request or play id, local path or
 * NULL on failure, result: 0 done, -1 failed, 1155 a cloud download that failed). Progress: (request or play id,
 * amount done, total). NQ_SetRegetMultiMediaCbFun keeps its pointer and never calls it. */
typedef void (*PFUN_NQ_ReqAliveJpgStatus)(uint32_t uiReqId, const char *pcJpg, int iLen, int iCode);
typedef void (*PFUN_NQ_RecordAliveStream)(uint32_t uiPlayId, const char *pcPath);
typedef void (*PFUN_NQ_DownFile)(uint32_t uiReqId, const char *pcPath, int iCode);
typedef void (*PFUN_NQ_DownMediaProgress)(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal);
NIMBAL_API int NQ_SetReqAliveJpgStatusCbFunc(PFUN_NQ_ReqAliveJpgStatus pfunCb);
NIMBAL_API int NQ_SetRecordAliveStreamCbFunc(PFUN_NQ_RecordAliveStream pfunCb);
NIMBAL_API int NQ_SetDownFileCbFunc(PFUN_NQ_DownFile pfunCb);
NIMBAL_API int NQ_SetDownMediaProgressCallBackFun(PFUN_NQ_DownMediaProgress pfunCb);
NIMBAL_API int NQ_SetRegetMultiMediaCbFun(void *pvCb);

/* Single files of a device over its peer slot. The picture kind of a live snapshot is passed to the device unchanged.
 * NQ_GetLiveStreamImage: a live snapshot of a camera (iLenId: the lens, -1 any), answered through the callback of
 * NQ_SetReqAliveJpgStatusCbFunc; 0 asked, -1 not sent (unknown or unconnected device, bad id).
 * NQ_DownPeerOneJpgFile: a stored picture; pcPicture's leading text (at most 63 characters, its first 10 the day
 * "YYYY-MM-DD") names it. Served from "<work>/picture/<did>[/<channel>]/<day>/<camera>/<name>" when there, else asked
 * of the device (at most 3 at once); answered through the callback of NQ_SetDownFileCbFunc with (request id, local
 * path, 0 or -1). 0 queued (also for an empty name, which queues nothing); -1 for ids or a name that can't name a
 * file. NQ_CancleDownPeerJpgFile: drops a picture request not yet sent; 0, -1 when no request has the id.
 * NQ_DownOldPeerTimerIcons: the time icons of a camera's day ("YYYY-MM-DD") into "<work>/timesicon/<did>/<day>/<cam>",
 * whose path is copied to pcOutFolder (256 bytes); the end is reported through NQ_SetDeviceCommonRspFun with
 * (request id, 0); 0 queued, -1 refused.
 * NQ_CollectPeerLogFile: the device's log files into the folder pcLocalPath; NQ_PushSoundFile: sends the local sound
 * file pcPath to the device; both end through NQ_SetDeviceCommonRspFun with (request id, result); 0 sent, -1 not.
 * Requests without an answer end after 30 s (log files 240 s) without any callback. */
#if !defined(ORV_NQ_PICTURE_TYPE_DEFINED)
#define ORV_NQ_PICTURE_TYPE_DEFINED 1
/* Picture kinds are passed through to the device as numbers (2 and 4 are used); the last enumerator makes every
 * int a value of the type, so any kind the device knows can be carried. */
typedef enum enum_NQ_PICTURE_TYPE {
    EN_NQ_PICTURE_TYPE_NONE = 0,
    EN_NQ_PICTURE_TYPE_INT_RANGE = 0x7fffffff
} enum_NQ_PICTURE_TYPE;
#endif
NIMBAL_API int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iLenId,
                                     enum_NQ_PICTURE_TYPE enType);
NIMBAL_API int NQ_DownPeerOneJpgFile(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcPicture);
NIMBAL_API int NQ_CancleDownPeerJpgFile(uint32_t uiReqId);
NIMBAL_API int NQ_DownOldPeerTimerIcons(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay,
                                        char *pcOutFolder);
NIMBAL_API int NQ_CollectPeerLogFile(uint32_t uiReqId, const char *pcDid, const char *pcLocalPath);
NIMBAL_API int NQ_PushSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcPath);

/* A memory card copied to this computer: its folder (at most 255 characters kept; set before NQ_Init it is lost),
 * its calendar (through the first callback of NQ_SetMediaAxisInfCbFuncs) and its slice list of a day from a time
 * (through the second), answered on the media task with (request id, list, 0), or (request id, NULL, 1155) when no
 * folder is set or it can't be read. 0 queued; NQ_ReqTfCardMediaAxis: -1 for a time that is not usable. */
NIMBAL_API int NQ_SetTfCardPath(const char *pcPath);
NIMBAL_API int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay);
NIMBAL_API int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount);
/* The days with memory-card recordings of a device from a day ("YYYY-MM-DD") to a day (NULL or "" for none; the
 * camera id is not used), answered through the first callback of NQ_SetMediaAxisInfCbFuncs. A device on the old
 * binary protocol is asked from the first day only. 0 sent, -1 refused (bad device id or day, or the send failed). */
NIMBAL_API int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay,
                                        const char *pcEndDay);
/* A device's memory-card slice list (record axis) and picture list of one day from a time ("YYYY-MM-DD hh:mm:ss"),
 * at most iCount entries, answered on the media task through the second callback of NQ_SetMediaAxisInfCbFuncs
 * (stru_CMD_RECORD_AXIS_NODE records) or of NQ_SetGetFileInfCbFuncs (stru_CMD_PIC_FILE_NODE records) with
 * (request id, list, 0), or (request id, NULL, 1155) when the device did not answer within 90 s and nothing of the
 * day is cached. A past day fetched completely is answered from the SDK's cache; today is asked again once the cache
 * is older than 3 s (pictures 5 s). 0 queued; -1 for a device id, camera, picture type or time that is not usable. */
NIMBAL_API int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime,
                                         int iCount);
NIMBAL_API int NQ_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iCamId, int iSnapType,
                                     const char *pcTime, int iCount);
/* Calendar and list callbacks of recordings (device, cloud) and of pictures; each call replaces both, NULL switches
 * one off. The third value of NQ_SetMediaAxisInfCbFuncs is kept for compatibility and not used. 0. */
NIMBAL_API int NQ_SetMediaAxisInfCbFuncs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunSlices,
                                         uint32_t uiValue);
NIMBAL_API int NQ_SetGetFileInfCbFuncs(PFUN_NQ_GetFileInf pfunCalender, PFUN_NQ_GetFileInf pfunList);

/* Talk and locally encoded video, for the push streams to send. The talk parameters (codec 2 A-law or 4 mu-law: each
 * 320 bytes of a frame are sent as a frame of their own) and the parameters and count of the local streams are kept
 * in the local camera record and saved with the local configuration when they changed; 0, -1 for a NULL record, and
 * for NQ_SetVideoParameter also when the local camera has no stream 0. Frames written while no push channel reads
 * them are dropped; a push channel starts at the newest frame (video: at the newest key frame). NQ_WriteAudioFrame:
 * -2 for NULL data, else 0. NQ_WriteVideoFrame: Annex-B H.264, the frame type (1 key frame) used when the units do not
 * tell; -2 when the media engine is not initialised, else 0. The talk switch callback gets 1 when the first push
 * channel starts reading the talk audio and 0 when the last one stops, on that channel's thread; NULL switches it
 * off. */
typedef void (*PFUN_NQ_PushAudioStreamSwitch)(int iOn);
NIMBAL_API int NQ_SetAudioParameter(stru_NQ_AUDIO_PARAM *pstruParam);
NIMBAL_API int NQ_WriteAudioFrame(const char *pcData, int iLen, uint32_t uiTimeStamp);
NIMBAL_API int NQ_SetVideoParameter(const stru_NQ_VIDEO_PARAM *pstruParam);
NIMBAL_API int NQ_SetStreamCnt(uint32_t uiCount);
NIMBAL_API int NQ_WriteVideoFrame(const char *pcData, int iLen, uint32_t uiTimeStamp, int iFrameType);
NIMBAL_API int NQ_SetPushAudioStreamSwitchCbFunc(PFUN_NQ_PushAudioStreamSwitch pfunCb);

/* A local MP4 (or MOV) file as a recorded source under the name "localfile": play id, or 0 when the file does not
 * exist or no task could be had. The media task opens it (status 1 with value 0 even when the file can't be read:
 * such a task ends at once with status 10) and fills the play caches; the frame getters pace it by its time stamps.
 * Status 10 comes once, after the caches drained; NQ_GetVideoDescribe gives the file's codec and picture size. */
NIMBAL_API uint32_t NQ_CreatLocalFileStream(const char *pcFileName);
/* Local-file tasks: the media task moves to the first key frame at or after iPosition (ms from the start of the file,
 * the time line of its samples) and reports status 3; other running tasks: nothing. 0; -1 unknown play id, task not
 * running or a negative position. */
NIMBAL_API int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition);
/* The first sample of a local MP4 file's first track (for files of this SDK the video's first key frame, as stored:
 * units behind 4-byte big-endian lengths) copied into pcBuf when it fits in iBufLen bytes: 0 copied; -1 when the
 * file can't be read, has no sample, or the sample does not fit. */
NIMBAL_API int NQ_GetLocalFileFirstFrame(const char *pcFileName, int iBufLen, char *pcBuf);
/* Scales a planar YUV 4:2:0 picture (Y, then U at w*h, V at w*h*5/4) of iSrcW x iSrcH into one of iDstW x iDstH in
 * pucDst (iDstW * iDstH * 3 / 2 bytes, the caller's): 0; -1 for NULL pictures, a size that is not positive and even,
 * or when no scaler could be made. */
NIMBAL_API int NQ_ScaleJpeg(const unsigned char *pucSrc, int iSrcW, int iSrcH, unsigned char *pucDst, int iDstW,
                            int iDstH);

/* MP4 conversions, on the caller's thread. An output is kept only when it received video; otherwise it is removed and
 * the result is -1. MJPEG video to H.264 (audio copied): 0, or -1 (not an MJPEG file, no converter, no output).
 * Re-encoding the video of an .mp4/.mov file at an even width and height in place: 0 also when the size is already
 * that (the file is not touched); -1 when the file can't be read, the path has neither ".mp4" nor ".mov", or the
 * conversion did not read the whole source (the source then stays as it was). Merging: the files with the first
 * readable file's codec, in order, from its first key frame, each join 60 ms; 0, or -1 with no output. */
NIMBAL_API int NQ_FormatMp4MjpegToH264(const char *pcSrcFile, const char *pcDstFile);
NIMBAL_API int NQ_ResampleMp4File(const char *pcFile, int iWidth, int iHeight);
NIMBAL_API int NQ_MergeMediaFile(const char *const *ppcFiles, uint32_t uiCount, const char *pcDstFile);

/* Memory-card playback of the card folder NQ_SetTfCardPath set: camera iCamId's (0..7) recording from the play time
 * "YYYY-MM-DD hh:mm:ss", from the key frame before it (the play time corrected by that offset, at most 60 s), on
 * through the day's files while each starts less than 5 s after the one before; status 10 once the last frame is
 * delivered. A time no file covers gives no frames until NQ_StopStream. The play id, or 0 for a bad camera or time
 * text or when no task is free. */
NIMBAL_API uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime);
/* Playback of one record file of a card by its path (a record data file ".data" or an MPEG-PS file ".ps"), on the file's time line (ms from its first key
 * frame; NQ_SeekLocalFileStream takes positions on it). The play id; 0xFFFFFFFF for a NULL or empty path; 0 for a
 * path of 256 bytes or more or when no task is free. A file that can't be read reports status 1 with -1. */
NIMBAL_API uint32_t NQ_CreateRecordFileStream(const char *pcPath);
/* The first and last key-frame stamps (ms) of a record-file task's file; 0 and 0 for other tasks or a file without
 * index. 0; -1 for an unknown play id, a task not running or NULL out pointers. */
NIMBAL_API int NQ_GetFileTimeDes(uint32_t uiPlayId, uint32_t *puiFirst, uint32_t *puiLast);
/* Converts the card's recordings of camera iCamId on the day pcDay ("YYYY-MM-DD") under the card root
 * (NQ_SetTfCardPath) into "<pcOutPath>/YYYYMMDD_hhmmss.mp4" per listed file (the local date and time of its start),
 * on md_mng; a listed file missing on disk is skipped. Per file: the file callback (uiReqId, MP4 path, 0 or -1),
 * then progress (uiReqId, files done, files listed); the end is (count, count), also for a day without files. 0
 * queued; -1 for a bad camera, day or output folder. */
NIMBAL_API int NQ_FormatTfcardMediaToMp4Ex(uint32_t uiReqId, int iCamId, const char *pcDay, const char *pcOutPath);
/* The same for the listed files of the day of pcFrom that start from pcFrom to pcTo ("YYYY-MM-DD hh:mm:ss", local
 * time). -1 also for a time that can't be read or a range that ends before it starts. */
NIMBAL_API int NQ_FormatTfcardMediaToMp4ByTimeEx(uint32_t uiReqId, int iCamId, const char *pcFrom, const char *pcTo,
                                                 const char *pcOutPath);
/* Converts card record files (".data" or ".ps"; a list of records each starting with its path in a 256-byte field, copied)
 * into "<pcOutPath>/<seconds>_<session id>.mp4" each, on md_mng. Per file: progress (uiReqId, bytes of frames done,
 * file size) at key frames and (size, size) at its end, then the file callback (uiReqId, MP4 path, 0 when the file
 * was read to its end and the MP4 closed whole, else -1); a file that can't be opened gives (uiReqId, NULL, -1) at
 * once and the next goes on. 0 queued; -1 for an empty list or no output folder. */
NIMBAL_API int NQ_FormatTfcardMediaListToMp4(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles, const char *pcOutPath);
/* Stops a conversion: no further report, its reader and writer closed. 0; -1 for an id not converting. */
NIMBAL_API int NQ_StopFormat(uint32_t uiReqId);

/* Production mode: 1 sends device commands directly to the device instead of through the platform. Cleared by
 * NQ_Init. Always 0. */
NIMBAL_API int NQ_SetWorkInProduct(int iValue);

/* PS files (cloud PS downloads, standard MPEG-PS). The length of pcFilePath in seconds, rounded up (from the first
 * video time stamp to the last; 0 when the file can't be read), its picture size from the stream's first parameter
 * set or its descriptor, and its codec (2 H.264, 4 H.265, 0 unknown) from the stream map or the descriptor. NULL
 * outputs are skipped. Always 0. */
NIMBAL_API int NQ_GetCloudVideoDesPs(const char *pcFilePath, uint32_t *puiTotalTime, uint32_t *puiWidth,
                                     uint32_t *puiHeight, uint32_t *puiEncType);
/* Recordings and downloads by time, written by the media task into MP4 files.
 * NQ_RecordLiveStream writes a playing task's stream into pcPath (".mp4" and ".mov" are written under ".tmp" until
 * finished; every other name as it is); a task of all cameras writes "<name>@<index><ext>" for the cameras after the
 * first; every 10 minutes the files go on as "<name>_<n><ext>" ("<name>@<index>_<n><ext>"). Each finished file is
 * reported through the callback of NQ_SetRecordAliveStreamCbFunc. -1 unknown task or one already recording, else 0.
 * NQ_StopRecordLiveStream: 0, -1 when the task does not record.
 * Names and folders leave room for what is added to them: at most 223 characters (the MP4 writer takes paths of 255).
 * Downloads (times "YYYY-MM-DD hh:mm:ss", a folder of at most 223 characters): one file per recorded slice named
 * "<folder>/YYYYMMDD_hhmmss.mp4" by its start (written as ".tmp", "@<index>" for further cameras), each reported
 * through the file callback (play id, path, 0) or (play id, NULL, -1), progress (play id, ms done, ms total) through
 * NQ_SetDownMediaProgressCallBackFun, the last report done == total after every file result. The play id, or 0 for
 * bad arguments. NQ_DownRecordStreamByTimeEx takes the memory card when it has the start, else the cloud (0 when
 * neither). NQ_CreatRecordStreamEx plays a recording from the memory card or from the cloud (0 when neither).
 * NQ_StopStream ends any of them. */
NIMBAL_API int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath);
NIMBAL_API int NQ_StopRecordLiveStream(uint32_t uiPlayId);
NIMBAL_API uint32_t NQ_DownRecordStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime,
                                              const char *pcEndTime, const char *pcSavePath);
NIMBAL_API uint32_t NQ_DownCloudStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime,
                                             const char *pcEndTime, const char *pcSavePath);
NIMBAL_API uint32_t NQ_DownRecordStreamByTimeEx(const char *pcDid, int iCamId, const char *pcStartTime,
                                                const char *pcEndTime, const char *pcSavePath);
NIMBAL_API uint32_t NQ_CreatRecordStreamEx(const char *pcDid, int iCamId, const char *pcPlayTime);
/* The time-lapse pictures of a day ("YYYY-MM-DD") with iInterval seconds between them, into "timerlps.dat" and its
 * index "timerlps.des" under "record/<device>/<day>/0" of the cache folder, resumed where the day's last download
 * stopped (a past day that was complete is not asked again). The task's play id is uiReqId; progress (uiReqId, last
 * stamp, 86400000) after each 256 pictures, at the end (uiReqId, last, last) and the file callback (uiReqId, data
 * path, 0), or (uiReqId, "", -1) without a data file. The camera is not sent: the request carries none. 0; -1 for a
 * device id or day that can't name a folder, or when no task could be had. */
NIMBAL_API int NQ_DownTLpsFile(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay, int iInterval);

#ifdef __cplusplus
}
#endif

/* ---- account services: groups, roles, members, devices of the account, packages, bind codes, account removal,
 * AI face service, cloud sound files, AI albums, production line, log collection ----
 *
 * Every request export returns 0 when the request is registered and queued on the signed-in server link, -1 when it
 * was not (then no answer follows and nothing stays pending). Answers are delivered on the transport's processing
 * thread. Records and lists handed to a callback belong to the SDK and are freed when it returns; texts are
 * terminated and cut to their field (width - 1 characters); a missing value is an empty text or 0. */
#ifdef __cplusplus
extern "C" {
#endif

/* A device id of an owner's package ("Devices"); uiUsed is always 1. */
typedef struct stru_NQ_PACKAGE_DEVICE_NODE {
    uint32_t uiUsed;
    char acDid[32];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_PACKAGE_DEVICE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_PACKAGE_DEVICE_NODE) == 72, "stru_NQ_PACKAGE_DEVICE_NODE size");

/* An event id of a device's package ("EventIDs"). The client library takes every entry (there is no flag word). */
typedef struct stru_NQ_PACKAGE_EVENT_NODE {
    int32_t iEventId;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_PACKAGE_EVENT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_PACKAGE_EVENT_NODE) == 40, "stru_NQ_PACKAGE_EVENT_NODE size");

/* One package of the owner's charge list ("3327", type from "ptype") or of a device's list ("33C3", "Ptype"). */
typedef struct stru_NQ_PACKAGE_NODE {
    int32_t iStatus;
    int32_t iDuration;
    int32_t iPackageId;
    int32_t iPayMode;
    int32_t iAutoPayFlag;
    int32_t iDefaultOpenFlag; /* device list only */
    int32_t iPackageType;
    int32_t iOpenSrcType;
    char acBuyTime[24];
    char acActiveTime[24];
    char acExpireTime[24];
    char acOrderId[36];
    char acPackageName[64];
    char acAccount[128]; /* device list only */
    char acByUid[64];    /* device list only */
    char *pcHistory;     /* owner list only: heap text or NULL */
    int32_t iPoId;
    stru_QUIL_LIST struEventList;  /* stru_NQ_PACKAGE_EVENT_NODE, device list */
    stru_QUIL_LIST struDeviceList; /* stru_NQ_PACKAGE_DEVICE_NODE, owner list */
    stru_NQ_LIST_LINK struNode;
} stru_NQ_PACKAGE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_PACKAGE_NODE) == 496, "stru_NQ_PACKAGE_NODE size");

/* People counting ("3387"). */
typedef struct stru_NQ_HUMCOUNT_NODE {
    int32_t iNewPersonNum;
    int32_t iTotalPersonNum;
    char acTime[24];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_HUMCOUNT_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_HUMCOUNT_NODE) == 64, "stru_NQ_HUMCOUNT_NODE size");

/* A download address of an event resource ("414F"). */
typedef struct stru_NQ_EVENT_RESOURCE_NODE {
    int32_t iEventId;
    int32_t iFormat;
    char acDownloadUrl[256];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_EVENT_RESOURCE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_EVENT_RESOURCE_NODE) == 296, "stru_NQ_EVENT_RESOURCE_NODE size");

/* An entry of the list given to NQ_GetResourceByEventID: a flag word, then the event id (only the id is sent). */
typedef struct stru_NQ_EVENT_ID_ENTRY {
    uint32_t uiFlag;
    int32_t iEventId;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_EVENT_ID_ENTRY;
NQ_STATIC_ASSERT(sizeof(stru_NQ_EVENT_ID_ENTRY) == 40, "stru_NQ_EVENT_ID_ENTRY size");

/* An element of the licence-code list of NQ_SyncThirdDeviceList; only entries whose uiUsed is not 0 are sent, and
 * every entry's uiUsed is 1 afterwards. */
typedef struct stru_NQ_THIRD_DEVICE_NODE {
    uint32_t uiUsed;
    uint32_t uiFlag;
    char acCTEI[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_THIRD_DEVICE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_THIRD_DEVICE_NODE) == 104, "stru_NQ_THIRD_DEVICE_NODE size");

/* AI face service. */
typedef struct stru_NQ_AiChildLabel_Node {
    char acAILabelID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AiChildLabel_Node;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AiChildLabel_Node) == 96, "stru_NQ_AiChildLabel_Node size");

/* An entry of the label lists given to NQ_AI_DeleteFaceLabel and NQ_AI_MergeAILabel. */
typedef struct stru_NQ_AiLabelId_Node {
    char acAILabelID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AiLabelId_Node;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AiLabelId_Node) == 96, "stru_NQ_AiLabelId_Node size");

typedef struct stru_NQ_AiFaceLabel_Node {
    char acAILabelID[64];
    int32_t iCapacity;
    char acAILabelName[64];
    char acAIGroupID[64];
    char acAIFileID[64];
    char acDID[64];
    char acCreatTime[32];
    char *pcDesc;                    /* heap text or NULL (a request sends "Desc" only when not NULL) */
    stru_QUIL_LIST struChildLabels;  /* stru_NQ_AiChildLabel_Node */
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AiFaceLabel_Node;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AiFaceLabel_Node) == 424, "stru_NQ_AiFaceLabel_Node size");

/* A face picture; also the entry of the list given to NQ_AI_DeleteFaceInfo (its disposition id is sent). */
typedef struct stru_NQ_AiFaceInfo_Node {
    char acDispositionID[64];
    char acAIFileID[64];
    char acCreatTime[32];
    char acAILabelID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AiFaceInfo_Node;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AiFaceInfo_Node) == 256, "stru_NQ_AiFaceInfo_Node size");

typedef struct stru_NQ_AiGroup_Node {
    char acCreatTime[32];
    char acAIGroupName[64];
    char acAIGroupID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AiGroup_Node;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AiGroup_Node) == 192, "stru_NQ_AiGroup_Node size");

/* A cloud sound file, built by the caller. */
typedef struct stru_NQ_CLOUD_SOUND_NODE {
    uint32_t uiFileSize;
    uint32_t uiSoundType;
    char acFileID[64];
    char acShowName[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_CLOUD_SOUND_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_CLOUD_SOUND_NODE) == 168, "stru_NQ_CLOUD_SOUND_NODE size");

/* An entry of the file list given to NQ_DeleteAIBum. */
typedef struct stru_NQ_AIBUM_FILE_NODE {
    char acFileID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_AIBUM_FILE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_AIBUM_FILE_NODE) == 96, "stru_NQ_AIBUM_FILE_NODE size");

/* Production line. */
typedef struct stru_NQ_WORK_ORDER_NODE {
    int32_t iProductType;
    int32_t iFinishFlag;
    int32_t iWorkOrderPercent;
    int32_t iWorkOrderTotalNumber;
    int32_t iWorkOrderPassedNum;
    int32_t iCTEITotalNum;
    int32_t iCTEIRemainNum;
    int32_t iNetAccessType;
    int32_t iCTEIPrintCnt;
    char acWorkOrderName[64];
    char acWorkOrderNo[64];
    char acWorkOrderID[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_WORK_ORDER_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_WORK_ORDER_NODE) == 264, "stru_NQ_WORK_ORDER_NODE size");

typedef struct stru_NQ_TEST_ITEM_NODE {
    int32_t iAuto;
    int32_t iTestNo;
    int32_t iBurnCheckable;
    char acTestName[64];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_TEST_ITEM_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_TEST_ITEM_NODE) == 112, "stru_NQ_TEST_ITEM_NODE size");

/* A SIM card: its id text (the client library takes it as the card id; there is no slot or IMSI field). */
typedef struct stru_NQ_SIMCARD_NODE {
    char acSimId[32];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_SIMCARD_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_SIMCARD_NODE) == 64, "stru_NQ_SIMCARD_NODE size");

typedef struct stru_NQ_WORK_ORDER_INFO {
    int32_t iProductType;
    int32_t iNetAccessType;
    int32_t iBurnCTEIMode;
    int32_t iTotalNumber;
    int32_t iSpendTime;
    int32_t iPassedNum;
    int32_t iFailedNum;
    int32_t iAlert;
    int32_t iAlertType;
    int32_t iAlertTrigger;
    float fTriggerVal;
    int32_t iOtaCheckUpgrade;
    char acWorkOrderTime[32];
    char acFinishTime[32];
    char acCustome[128];
    char acCommunicationModeName[128];
    char acProductName[128];
    char acCompanyID[32];
    char acCompanyName[256];
    char acAppID[32];
    char acSubdomains[64];
    char acFirmwareVersion[64];
    char acFirmwareCheckVersion[64];
    char acConfigMD5[64];
    char acLabelName[64];
    char acLabelURL[128];
    stru_QUIL_LIST struTestItems; /* stru_NQ_TEST_ITEM_NODE */
    stru_QUIL_LIST struSimCards;  /* stru_NQ_SIMCARD_NODE */
} stru_NQ_WORK_ORDER_INFO;
NQ_STATIC_ASSERT(sizeof(stru_NQ_WORK_ORDER_INFO) == 1312, "stru_NQ_WORK_ORDER_INFO size");

typedef struct stru_NQ_CTEI_NODE {
    char acCTEI[32];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_CTEI_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_CTEI_NODE) == 64, "stru_NQ_CTEI_NODE size");

typedef struct stru_NQ_CTEI_BATCH_NODE {
    char acCreatTime[32];
    stru_QUIL_LIST struCteiList; /* stru_NQ_CTEI_NODE */
    stru_NQ_LIST_LINK struNode;
} stru_NQ_CTEI_BATCH_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_CTEI_BATCH_NODE) == 88, "stru_NQ_CTEI_BATCH_NODE size");

/* A failed test of NQ_ReportProductResult, built by the caller (pcInfo stays the caller's). */
typedef struct stru_NQ_FAILED_ITEM_NODE {
    uint32_t uiTestNo;
    char acTestName[32];
    const char *pcInfo;
    stru_NQ_LIST_LINK struNode;
} stru_NQ_FAILED_ITEM_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_FAILED_ITEM_NODE) == 80, "stru_NQ_FAILED_ITEM_NODE size");

/* Callbacks. */
typedef void (*PFUN_NQ_UsrChargelist)(uint32_t uiReqId, int iAutoPayStatus, int iDayExpireFlag, int iEventExpireFlag,
                                      struct stru_QUIL_LIST *pstruPackages, int iCode);
typedef void (*PFUN_NQ_GetUserVcard)(uint32_t uiReqId, const stru_NQ_USER_VCARD *pstruCard, int iCode);
typedef void (*PFUN_NQ_GetDIDByCTEI)(uint32_t uiReqId, const char *pcDid, const char *pcOwner, int iPresence,
                                     int iCode);
typedef void (*PFUN_NQ_HumCountList)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList, int iCode);
typedef void (*PFUN_NQ_GetResource)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList, int iCode);
typedef void (*PFUN_NQ_PaasToken)(uint32_t uiReqId, int iCode, const char *pcAccessToken, int iExpires,
                                  const char *pcPaasHost);
typedef void (*PFUN_NQ_AITextRsp)(uint32_t uiReqId, const char *pcText, int iCode);
typedef void (*PFUN_NQ_AIListRsp)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList, int iCode);
typedef void (*PFUN_NQ_AILabelInf)(uint32_t uiReqId, const stru_NQ_AiFaceLabel_Node *pstruLabel, int iCode);
typedef void (*PFUN_NQ_OrderList)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList);
typedef void (*PFUN_NQ_OrderInfo)(uint32_t uiReqId, const stru_NQ_WORK_ORDER_INFO *pstruInfo);
typedef void (*PFUN_NQ_LicenseRsp)(uint32_t uiReqId, const char *pcCtei, const char *pcFirmwareAuthId, int iCode);
typedef void (*PFUN_NQ_ProductResult)(uint32_t uiReqId, int iSpendTime, int iPassedNum, int iFailedNum,
                                      int iTotalProduceNum, int iCTEITotalNum, int iCTEIRemainNum);
typedef void (*PFUN_NQ_SimList)(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList);
typedef void (*PFUN_NQ_ProductCfg)(uint32_t uiReqId, const char *pcCfgJson, const char *pcCfgMD5,
                                   const char *pcCfgTemplate, int iCode);
typedef void (*PFUN_NQ_CodeListRsp)(uint32_t uiReqId, int iCode, struct stru_QUIL_LIST *pstruList);
typedef void (*PFUN_NQ_AuthLicense)(uint32_t uiReqId, int iCode, const char *pcFirmwareAuthId);
typedef void (*PFUN_NQ_CollectLog)(const char *pcModule, int iLine, const char *pcFunc, int iLevel,
                                   const char *pcMsg, int iLen);

/* Setters: each stores its pointers (the last setting wins, NULL clears) and returns 0. */
NIMBAL_API int NQ_SetUsrChargelistCbFunc(PFUN_NQ_UsrChargelist pfunCb);
NIMBAL_API int NQ_SetGetUserVcardCbFun(PFUN_NQ_GetUserVcard pfunCb);
NIMBAL_API int NQ_SetUserGetDIDByCTEICbFun(PFUN_NQ_GetDIDByCTEI pfunCb);
NIMBAL_API int NQ_SetUsrGetHumCountDatalistCb(PFUN_NQ_HumCountList pfunCb);
NIMBAL_API int NQ_SetGetResourceCb(PFUN_NQ_GetResource pfunCb);
NIMBAL_API int NQ_SetGetPaasPlatAccessTokenRspFunc(PFUN_NQ_PaasToken pfunCb);
/* 1 label created (AILabelID); 2 face list (stru_NQ_AiFaceInfo_Node); 3 AI group list (stru_NQ_AiGroup_Node);
 * 4 AI group created (AIGroupID). */
NIMBAL_API int NQ_AI_SetFaceLabelCreateRspCBFun(PFUN_NQ_AITextRsp pfunLabelCreated, PFUN_NQ_AIListRsp pfunFaceList,
                                                PFUN_NQ_AIListRsp pfunGroupList, PFUN_NQ_AITextRsp pfunGroupCreated);
/* Face-label list (stru_NQ_AiFaceLabel_Node). */
NIMBAL_API int NQ_AI_SetGetFaceLabelRspCBFun(PFUN_NQ_AIListRsp pfunCb);
NIMBAL_API int NQ_AI_SetGetLableInfRspCBFun(PFUN_NQ_AILabelInf pfunCb);
/* Deploy: the pictures that failed (stru_NQ_AiFaceInfo_Node). */
NIMBAL_API int NQ_AI_SetStartDeployRspCBFun(PFUN_NQ_AIListRsp pfunCb);
/* Picture added: its DispositionID. */
NIMBAL_API int NQ_AI_SetAddPicToLableRspCBFun(PFUN_NQ_AITextRsp pfunCb);
/* The three AI-album answers of the command client. */
NIMBAL_API int NQ_SetAIBumFuncbs(PFUN_NQ_AIBumList pfunList, PFUN_NQ_AIBumPicList pfunPics,
                                 PFUN_NQ_AIBumCalender pfunDates);
NIMBAL_API int NQ_SetGetOrderListRspCBFun(PFUN_NQ_OrderList pfunCb);
/* The detail comes whatever the answer's code (zeroed fields when it has none). */
NIMBAL_API int NQ_SetGetOrderInfoRspCBFun(PFUN_NQ_OrderInfo pfunCb);
NIMBAL_API int NQ_SetBurnProductInfoRspCBFun(PFUN_NQ_LicenseRsp pfunCb);
NIMBAL_API int NQ_SetReportProductResultRspCBFun(PFUN_NQ_ProductResult pfunCb);
/* SIM list ("SIMIDList", stru_NQ_SIMCARD_NODE). */
NIMBAL_API int NQ_SetGet4gCardListRspCB(PFUN_NQ_SimList pfunCb);
NIMBAL_API int NQ_SetGetProductCfgRspCB(PFUN_NQ_ProductCfg pfunCb);
/* Pre-fetched codes (stru_NQ_CTEI_NODE) and printed batches ("Batchs", stru_NQ_CTEI_BATCH_NODE): lists only on 0. */
NIMBAL_API int NQ_SetPregetCTEIListRspCB(PFUN_NQ_CodeListRsp pfunCb);
NIMBAL_API int NQ_SetGetPrintedLicenseListRspCB(PFUN_NQ_CodeListRsp pfunCb);
NIMBAL_API int NQ_SetAuthLicenseRspCB(PFUN_NQ_AuthLicense pfunCb);
/* Log collection is switched off in this SDK: the callback is stored and never called; sending returns 0 at once
 * without reading the text. */
NIMBAL_API int NQ_SetCollectLogwithStringCbFunc(PFUN_NQ_CollectLog pfunCb);
NIMBAL_API int NQ_SendLogWithString(const char *pcText, int iLen);

/* Groups, roles and members. A group id that is NULL, empty or no valid id gives -1 and sends nothing. The create
 * answer reaches slot 1 of NQ_SetUserOperationCbFuncs, the others the common answer callback. */
NIMBAL_API int NQ_CreateNewGroup(uint32_t uiReqId, const char *pcParentGid, const char *pcName, const char *pcDesc);
NIMBAL_API int NQ_UserSetGroupInf(uint32_t uiReqId, const char *pcGid, const char *pcName, const char *pcDesc);
/* pcDevRights is a JSON text sent as a JSON value; a text that is no JSON sends no "DeviceRight". */
NIMBAL_API int NQ_UserCreatOrModifyRoleInf(uint32_t uiReqId, const char *pcGid, const char *pcRoleId,
                                           uint32_t uiGroupRight, const char *pcDevRights);
NIMBAL_API int NQ_UserDeleteRoleId(uint32_t uiReqId, const char *pcGid, const char *pcRoleId);
NIMBAL_API int NQ_AddUserToGroupByUserId(uint32_t uiReqId, const char *pcGid, const char *pcUserId,
                                         const char *pcRoleId);
/* Account type 0 sends the account as "UID". */
NIMBAL_API int NQ_AddUserToGroupByAccout(uint32_t uiReqId, const char *pcGid, const char *pcAccount,
                                         uint32_t uiAccountType, const char *pcRoleId);
NIMBAL_API int NQ_RemoveUserFromGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId);
NIMBAL_API int NQ_ChangeUserRoleIdInGroup(uint32_t uiReqId, const char *pcGid, const char *pcUserId,
                                          const char *pcRoleId);
NIMBAL_API int NQ_UserSelfJoinGroup(uint32_t uiReqId, const char *pcGid, const char *pcGToken, const char *pcRoleId);
/* Code 5017 keeps the local group; every other code drops it. */
NIMBAL_API int NQ_UserSelfExitGroup(uint32_t uiReqId, const char *pcGid);

/* Devices of the account (common answer callback unless said). */
NIMBAL_API int NQ_RefreshDevicesStatus(uint32_t uiReqId);
/* Answer: the callback of NQ_SetUserGetDIDByCTEICbFun. */
NIMBAL_API int NQ_GetDeviceIdByCTEI(uint32_t uiReqId, const char *pcCompanyId, const char *pcAppId,
                                    const char *pcCtei);
NIMBAL_API int NQ_AddDeviceinGroup(uint32_t uiReqId, const char *pcGid, const char *pcDid);
/* Code 4409 is reported as 0; a device left in none of the owner's groups loses its local data. */
NIMBAL_API int NQ_RemoveDevice(uint32_t uiReqId, const char *pcGid, const char *pcDid);
NIMBAL_API int NQ_AddDeviceByCTEI(uint32_t uiReqId, const char *pcCtei);
NIMBAL_API int NQ_AddDeviceByShareCode(uint32_t uiReqId, const char *pcShareCode);
/* A list of stru_NQ_THIRD_DEVICE_NODE. -110 when every in-use code is already a device of the owner's groups
 * (nothing sent). Only a CODE 0 answer replaces the groups. */
NIMBAL_API int NQ_SyncThirdDeviceList(uint32_t uiReqId, struct stru_QUIL_LIST *pstruList);

/* Packages, bind code, account removal, cards, people counting, WeChat, event resources, PaaS token. */
NIMBAL_API int NQ_GetOwnerChargePackages(uint32_t uiReqId);
NIMBAL_API int NQ_GetUsrSMSPackages(uint32_t uiReqId);
/* A channel id "DID_n" sends "DID" and "ChannelNum" n. */
NIMBAL_API int NQ_UsrGetDevPackages(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiLanguage);
NIMBAL_API int NQ_UsrGet4GCardPackages(uint32_t uiReqId, const char *pcDid);
/* The group id comes first, the request id last. */
NIMBAL_API int NQ_GetBindCode(const char *pcGid, uint32_t uiReqId);
/* A CODE 0 answer (or one without CODE) signs the owner out after the common answer callback. */
NIMBAL_API int NQ_DeleteUsrAccount(uint32_t uiReqId);
NIMBAL_API int NQ_GetUserVCardInfoFromServer(uint32_t uiReqId, const char *pcUserId);
NIMBAL_API int NQ_UserModifyPswdByPswd(uint32_t uiReqId, const char *pcNewPassword, const char *pcOldPassword);
NIMBAL_API int NQ_UserDeletePtzJpg(uint32_t uiReqId, const char *pcDid, const char *pcFileId);
NIMBAL_API int NQ_UsrGetHumCntNum(uint32_t uiReqId, const char *pcDid, const char *pcStartTime, const char *pcEndTime,
                                  uint32_t uiStaCycle, uint32_t uiStaType);
NIMBAL_API int NQ_GetWechatQrCode(uint32_t uiReqId, const char *pcUserId, const char *pcWechatAppId);
NIMBAL_API int NQ_GetWechatFollowStatus(uint32_t uiReqId, const char *pcUserId);
NIMBAL_API int NQ_SetWechatPushFlag(uint32_t uiReqId, const char *pcUserId, int iStatus);
/* A list of stru_NQ_EVENT_ID_ENTRY (NULL or empty sends "EventIDs": []). */
NIMBAL_API int NQ_GetResourceByEventID(uint32_t uiReqId, struct stru_QUIL_LIST *pstruEvents);
NIMBAL_API int NQ_GetPaasPlatAccessToken(uint32_t uiReqId);

/* AI face service (class 0x43). A NULL or empty device id is not sent. */
NIMBAL_API int NQ_AI_GetFaceListByGroupID(uint32_t uiReqId, const char *pcDid, const char *pcGroupId);
NIMBAL_API int NQ_AI_GetFaceLabelList(uint32_t uiReqId, const char *pcDid, int iPageNo, int iPageSize,
                                      const char *pcGroupId);
NIMBAL_API int NQ_AI_SetFaceLabel(uint32_t uiReqId, const char *pcDid, const stru_NQ_AiFaceLabel_Node *pstruLabel);
/* A list of stru_NQ_AiFaceInfo_Node. */
NIMBAL_API int NQ_AI_SetFaceInfo(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruFaces,
                                 const char *pcLabelId);
NIMBAL_API int NQ_AI_DeleteFaceInfo(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruFaces);
/* Lists of stru_NQ_AiLabelId_Node. */
NIMBAL_API int NQ_AI_DeleteFaceLabel(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruLabels);
NIMBAL_API int NQ_AI_GetAILabelInf(uint32_t uiReqId, const char *pcDid, const char *pcLabelId);
NIMBAL_API int NQ_AI_MergeAILabel(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruSrcLabels,
                                  const char *pcDstLabelId);
NIMBAL_API int NQ_Create_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupName);
NIMBAL_API int NQ_Delete_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupId);
NIMBAL_API int NQ_Set_AIGroupInfo(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcNewName);
NIMBAL_API int NQ_Get_AIGroupList(uint32_t uiReqId, const char *pcDid);
NIMBAL_API int NQ_CreateAIFaceLabel(uint32_t uiReqId, const char *pcDid, const char *pcGroupId,
                                    const char *pcLabelName, uint32_t uiCapacity, const char *pcDesc,
                                    const char *pcFileId);
NIMBAL_API int NQ_AddPicToLabel(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcLabelId,
                                const char *pcFileId);
/* Pages of 20 are fetched under the same request id; slot 2 gets every picture once, after the last page (with -1
 * and the pictures gathered so far when a page can't be asked for). */
NIMBAL_API int NQ_GetPicListByLabelId(uint32_t uiReqId, const char *pcDid, const char *pcGroupId,
                                      const char *pcLabelId);
/* Only the pictures the device's AI configuration does not hold yet are sent. */
NIMBAL_API int NQ_StartDeployAlarmFile(uint32_t uiReqId, const char *pcDid, struct stru_QUIL_LIST *pstruFaces);
NIMBAL_API int NQ_DelPeerAllAIData(uint32_t uiReqId, const char *pcDid);
/* Lists of stru_NQ_CLOUD_SOUND_NODE. */
NIMBAL_API int NQ_AddCloudSoundFile(uint32_t uiReqId, struct stru_QUIL_LIST *pstruFiles);
NIMBAL_API int NQ_DelCloudSoundFile(uint32_t uiReqId, struct stru_QUIL_LIST *pstruFiles);
NIMBAL_API int NQ_ModifyCloudSoundInfo(uint32_t uiReqId, const char *pcFileId, const char *pcNewShowName);
/* AI albums: handed unchanged to the device command client; its result. NQ_DeleteAIBum takes a list of
 * stru_NQ_AIBUM_FILE_NODE. */
NIMBAL_API int NQ_GetAIBumList(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, int iAlbumType,
                               int iSortType, int iPicSize, int iPageNo, int iPageSize);
NIMBAL_API int NQ_GetAIBumPicList(uint32_t uiReqId, const char *pcDid, const char *pcDate, int iAlbumType,
                                  int iSortType, int iPageNo, int iPageSize);
NIMBAL_API int NQ_GetAIBumCanlender(uint32_t uiReqId, const char *pcDid, const char *pcFromDate,
                                    const char *pcEndDate, int iAlbumType);
NIMBAL_API int NQ_DeleteAIBum(uint32_t uiReqId, const char *pcDid, int iCmdType, const char *pcDate,
                              struct stru_QUIL_LIST *pstruFileIds);

/* Production line (class 0x39). Mind where the request id stands: last in NQ_GetOrderInfo, NQ_GetLicense,
 * NQ_ReportProductResult, NQ_NoticeProductTest, NQ_4gDevBindOrDel and NQ_BurnProductInfo. */
NIMBAL_API int NQ_GetOrderList(uint32_t uiReqId);
NIMBAL_API int NQ_GetOrderInfo(const char *pcWorkOrderId, uint32_t uiReqId);
NIMBAL_API int NQ_GetLicense(const char *pcCompanyId, const char *pcAppId, const char *pcWorkOrderId,
                             const char *pcDeviceSn, uint32_t uiReqId);
/* A list of stru_NQ_FAILED_ITEM_NODE (NULL sends an empty "FailedITems"). */
NIMBAL_API int NQ_ReportProductResult(const char *pcDeviceSn, const char *pcCtei, const char *pcFirmwareAuthId,
                                      const char *pcWorkOrderId, int iSpendTime, int iTestResult,
                                      const struct stru_QUIL_LIST *pstruFailedItems, uint32_t uiReqId);
NIMBAL_API int NQ_NoticeProductTest(const char *pcWorkOrderId, int iFlag, uint32_t uiReqId);
NIMBAL_API int NQ_4gDevBindOrDel(const char *pcSimId, int iSetCmd, uint32_t uiReqId);
NIMBAL_API int NQ_Get4gCardList(uint32_t uiReqId);
NIMBAL_API int NQ_GetProductCfgFromServer(uint32_t uiReqId, const char *pcWorkOrderId);
/* The password is sent, never stored or logged. */
NIMBAL_API int NQ_CheckWorkOrderPswd(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcPassword);
NIMBAL_API int NQ_PregetLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iCount);
NIMBAL_API int NQ_GetPrintedLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iPageNo, int iPageSize);
NIMBAL_API int NQ_AuthLicense(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei,
                              const char *pcDeviceSn);
NIMBAL_API int NQ_ReportBurnResult(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei,
                                   const char *pcDeviceSn, const char *pcFirmwareAuthId, int iStatus);
/* "Account": the owner's mobile account, else the e-mail account (also when empty). */
NIMBAL_API int NQ_Resetlicense(uint32_t uiReqId, const char *pcCtei);
/* Device command "334E" through the command client; its "334F" reaches the common answer callback. */
NIMBAL_API int NQ_BurnProductInfo(const char *pcDid, const char *pcCompanyId, const char *pcAppId,
                                  const char *pcCtei, const char *pcSubdomains, const char *pcFirmwareAuthId,
                                  uint32_t uiReqId);

/* ---- cloud uploads and console-gateway queries ---- */

/* Result of an upload: (task id, 0 stored and reported or -1, the stored file's id; "" on failure). Called once per
 * upload on the upload thread. An upload the store refused or cut, a report the platform refused or left
 * unanswered, and a file type that can't be uploaded all end with -1. */
typedef void (*PFUN_NQ_UploadFileRsp)(uint32_t uiTaskId, int iResult, const char *pcFileId);
NIMBAL_API int NQ_SetUploadFileRspFunc(PFUN_NQ_UploadFileRsp pfunCb);
/* Uploads of a local file under the caller's task id; all return 0 and report through NQ_SetUploadFileRspFunc.
 * File types: 5 PTZ preset picture, 4 AI face picture, 3 log, 8 sound; NQ_UploadLocalJpgToServer takes the file type
 * before the path, and only types 3, 4, 5 and 8 can be uploaded (any other ends at once with -1). */
NIMBAL_API int NQ_UploadPtzJpgToServer(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath);
NIMBAL_API int NQ_UploadAIFaceJpgToServer(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath);
NIMBAL_API int NQ_UploadLocalJpgToServer(uint32_t uiTaskId, const char *pcDid, uint32_t uiFileType,
                                         const char *pcLocalPath);
NIMBAL_API int NQ_UploadLocalLogToServer(uint32_t uiTaskId, const char *pcLocalPath, const char *pcDesc);
/* pcText: a JSON object with "SoundType" (may be NULL); a stored and accepted sound joins the cloud sound list. */
NIMBAL_API int NQ_UploadSoundFile(uint32_t uiTaskId, const char *pcLocalPath, const char *pcText);

/* Console-gateway answers: (request id, "LinkNetworkMode" or "OnlineStatus", code); code -1 for a transfer that
 * failed or an answer that is not JSON, the value 0 unless the code is 0. */
typedef void (*PFUN_NQ_GetDevInfFromDx)(uint32_t uiReqId, int iValue, int iCode);
NIMBAL_API int NQ_SetGetDevInfFromDxFuncs(PFUN_NQ_GetDevInfFromDx pfunWifiMode, PFUN_NQ_GetDevInfFromDx pfunOnline);
/* HTTPS queries of the ability-platform host (NQ_SetLocalAbilityPlatAddr, "host" or "host:port"): 0 when queued,
 * -1 (and no callback) when the host does not resolve or the request can't be queued. */
NIMBAL_API int NQ_GetDeviceSetWifiAbilty(uint32_t uiReqId, const char *pcUserAccount, const char *pcDid);
NIMBAL_API int NQ_GetDeviceOnlineStatus(uint32_t uiReqId, const char *pcUserAccount, const char *pcDid);
/* ---- cloud media: cloud record index, cloud playback, cloud files ----
 * Answers come on the SDK's cloud threads (cloud_unblock) or, for calendars answered by the platform, on the
 * transport's processing thread; never on the caller's thread. Lists handed to callbacks are the SDK's and are freed
 * when the callback returns. */

/* One cloud recording of a day (slice lists of NQ_GetCloudMediaSliceList, through the second callback of
 * NQ_SetMediaAxisInfCbFuncs). */
typedef struct stru_NQ_MEDIA_SLICE_NODE {
    char StartTime[32];
    uint32_t Duration; /* seconds */
    stru_NQ_LIST_LINK struNode;
} stru_NQ_MEDIA_SLICE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_MEDIA_SLICE_NODE) == 72, "stru_NQ_MEDIA_SLICE_NODE size");
/* One day that has data (cloud record and picture calendars). */
typedef struct stru_NQ_CALENDER_NODE {
    char acDay[16];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_CALENDER_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_CALENDER_NODE) == 48, "stru_NQ_CALENDER_NODE size");
/* One cloud picture (NQ_GetCloudJpgList, through the second callback of NQ_SetGetFileInfCbFuncs; device picture
 * lists give their own nodes: tell them apart by request id). */
typedef struct stru_NQ_CLOUD_FILE_NODE {
    char StartTime[32];
    char FileID[32];
    stru_NQ_LIST_LINK struNode;
} stru_NQ_CLOUD_FILE_NODE;
NQ_STATIC_ASSERT(sizeof(stru_NQ_CLOUD_FILE_NODE) == 96, "stru_NQ_CLOUD_FILE_NODE size");

/* Cloud calendars (day lists) and slice / picture lists of one day: 0 queued, -1 for a bad device id or day.
 * Results (request id, list or NULL, code): 0 with the list; 1155 when the platform did not answer in time and
 * nothing is cached; else the platform's CODE. */
NIMBAL_API int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
NIMBAL_API int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay);
NIMBAL_API int NQ_GetCloudJpgCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay);
NIMBAL_API int NQ_GetCloudJpgList(uint32_t uiReqId, const char *pcDid, const char *pcDay);
/* Cloud file downloads into the SDK cache; the file-download callback gets (request id, local path, 0) or
 * (request id, NULL, 1155). 0 queued; -1 when the ids are empty or unusable, or 96 downloads are in use. An empty
 * time of NQ_DownOneCloudJpgFile asks "2100-01-01". */
NIMBAL_API int NQ_DownOneCloudJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId,
                                      const char *pcFileTime);
NIMBAL_API int NQ_DownOneCloudFaceFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId,
                                       const char *pcFileTime);
NIMBAL_API int NQ_DownOneCloudPtzJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId);
NIMBAL_API int NQ_DownCloudAlamWavFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId);
/* Cancels a download still waiting or asking for its address (a running one ends with its result); 0, -1 none. */
NIMBAL_API int NQ_CancleDownCloudJpgFile(uint32_t uiReqId);
/* Cloud recording of a camera from a play time ("YYYY-MM-DD hh:mm:ss"): the play id, 0 when no slice is known at
 * that time (ask the day's slice list first). Status (1, 0) when the first data arrives, (1, -1) when the cloud
 * refuses, 10 once the recordings are played out. */
NIMBAL_API uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcPlayTime);
/* Downloads a cloud PS file (URL of at most 511 characters) into a local path as a play task: the play id, 0 when
 * the URL is missing or too long. Progress (play id, bytes, total) through the progress callback. */
NIMBAL_API uint32_t NQ_DownCloudStreamPs(const char *pcDid, const char *pcLocalPath, const char *pcUrl);
/* Cloud PS files as play tasks (the play id, 0 when the arguments are unusable): NQ_CreatCloudStreamPs keeps the
 * file (URL of at most 511 characters, file name "YYYYMMDDhhmmss-YYYYMMDDhhmmss[.ps]") in the cloud cache, resuming
 * an interrupted download, and plays it once it is whole; NQ_PlayDownCloudPs plays an existing local file. Status
 * (1, 0) with the first frame (a key frame), (1, -1) when the file can't be read as PS, 3 once played out.
 * NQ_SeekCloudStreamPs(play id, ms from the file's start) goes on from the first key frame at or after that time
 * (status 9); -1 for an unknown play id. NQ_OutPutCloudStreamPs converts a local PS file to one MP4 file at the
 * MP4 path (written as "<name>.tmp" and renamed when whole) as a play task: progress (play id, ms written, length)
 * through the progress callback, then the file-download callback (play id, MP4 path, 0), or (play id, NULL, -1)
 * when nothing could be written; 0 when the paths are empty or the file holds no PS frame. */
NIMBAL_API uint32_t NQ_CreatCloudStreamPs(const char *pcDid, const char *pcDay, int iReserved, const char *pcUrl,
                                          const char *pcFileName, const char *pcText1, const char *pcText2);
NIMBAL_API uint32_t NQ_PlayDownCloudPs(const char *pcLocalPath, const char *pcText1, const char *pcText2);
NIMBAL_API uint32_t NQ_OutPutCloudStreamPs(const char *pcPsPath, const char *pcMp4Path);
NIMBAL_API int NQ_SeekCloudStreamPs(uint32_t uiPlayId, uint32_t uiTimeStamp);
/* ---- firmware update of old-protocol devices ----
 *
 * The application asks the update server whether a newer image exists for a device (RV_CheckVersion), has it
 * downloaded (RV_DownVersion: by the SDK over HTTPS, or by the device itself when it can), then drives the update
 * (RV_UpdateVersion). Results come only through the three callbacks of RV_SetNoticeFunc; they run on SDK threads
 * with no SDK lock held, so a callback may call the RV_ exports. A DID is at most 19 characters. */

/* What a version check found (texts always terminated). */
typedef struct stru_RV_VERSION_INFO {
    char acVersion[32];
    char acFileUrl[256];  /* the image as the device fetches it */
    char acHttpsUrl[256]; /* the image as the SDK fetches it ("https://" only) */
    char acFileSign[64];  /* the image's MD5, 32 lower-case hexadecimal digits */
} stru_RV_VERSION_INFO;
NQ_STATIC_ASSERT(sizeof(stru_RV_VERSION_INFO) == 608, "stru_RV_VERSION_INFO is 608 bytes");

/* Check ended: (DID, level, information, file size, 0) when a newer version exists; (DID, 0, NULL, 0, 0) when there
 * is none; (DID, 0, NULL, 0, code) when the request failed (a TRAS_HTTP_ERR code, or -1 for an answer that could
 * not be used). The information is valid during the call. */
typedef void (*PFUN_RV_CHECK_NOTICE)(const char *pcDid, int iLevel, const stru_RV_VERSION_INFO *pstruInfo,
                                     uint32_t uiFileSize, int iResult);
/* Download: progress (percent, 0), completion (100, 0), failure (percent, -1). */
typedef void (*PFUN_RV_DOWN_NOTICE)(const char *pcDid, int iPercent, int iResult);
/* Update: phase 3 sending the image (percent), 4 the device installs, 5 complete, 6 failed (result -1); the
 * device's own status codes arrive as phases as well. */
typedef void (*PFUN_RV_UPDATE_NOTICE)(const char *pcDid, int iPhase, int iPercent, int iResult);

/* Stores the callbacks (NULL switches one off) and the user value, which is kept and never passed on; 0. */
NIMBAL_API int RV_SetNoticeFunc(PFUN_RV_CHECK_NOTICE pfunCheck, PFUN_RV_DOWN_NOTICE pfunDown,
                                PFUN_RV_UPDATE_NOTICE pfunUpdate, uint32_t uiUser);
/* Sends the update discovery datagram over the local networks; 0, or -1 (no transport, no user token). */
NIMBAL_API int RV_GetCanUpdateToRvDevList(void);
/* Starts a version check of the device; 0, or -1 (bad DID, no update server set, no memory). */
NIMBAL_API int RV_CheckVersion(const char *pcDid);
/* Starts the download; 0, or -1 (no task, no configuration node or no camera 0 of the device). */
NIMBAL_API int RV_DownVersion(const char *pcDid);
/* Cancels the download or update under way; 0, or -1 without a task. */
NIMBAL_API int RV_CancelDownVersion(const char *pcDid);
/* Starts the update once the image is ready; 0, or -1 without a task. */
NIMBAL_API int RV_UpdateVersion(const char *pcDid);
/* The update server: host name (checked against its certificate; NULL or "" switches checks off) and port (0 is
 * 443). 0, or -1 for a host of 256 characters or more (the setting is then unchanged). */
NIMBAL_API int NQ_SetUpdateServer(const char *pcHost, uint16_t usPort);

#ifdef __cplusplus
}
#endif

#endif /* NIMBAL_H */
