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
/* Each stores its callback (a later call replaces it, NULL clears); 0. */
NIMBAL_API int NQ_SetDeviceStatusCbFunc(PFUN_NQ_DeviceStatus pfunCb);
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

#ifdef __cplusplus
}
#endif

#endif /* NIMBAL_H */
