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

#ifdef __cplusplus
}
#endif

#endif /* NIMBAL_H */
