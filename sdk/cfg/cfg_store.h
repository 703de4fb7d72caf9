/*
 * Device configuration store: one node per device with its identity, cameras and item records, the bookkeeping of
 * item versions (Signs), dirty flags and the sync state, the item files of each device's folder, and the item sync.
 *
 * Lock order: the device list, then a node's mutex, then the store mutex (which also guards the queued item
 * requests). The device list is never taken while a node mutex is held; no callback runs under any of them.
 *
 * DIDs come from the network and from files: every entry point checks them (CfgStore_DidValid) before a node or a
 * path is made from them, so a DID can never name the configuration root, the owner's "00000000" folder, or a path
 * outside "<work>/config".
 */
#ifndef CFG_STORE_H
#define CFG_STORE_H

#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#define CFG_LOG_MODULE "CFG_TASK"
#define CFG_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, CFG_LOG_MODULE, (level), __VA_ARGS__)

#define CFG_DID_LEN 32
#define CFG_PATH_LEN 256

/* Dirty flags, one per item file, in the node's order. */
enum {
    CFG_DIRTY_SYSTEM = 0,
    CFG_DIRTY_DEVICE,
    CFG_DIRTY_CAMERA,
    CFG_DIRTY_INAIIOT,
    CFG_DIRTY_AIIOTHUB,
    CFG_DIRTY_TIMEPOLICY,
    CFG_DIRTY_IOTPOLICY,
    CFG_DIRTY_SCENEPOLICY,
    CFG_DIRTY_PRESET,
    CFG_DIRTY_SERVERSET,
    CFG_DIRTY_SCENEMODE,
    CFG_DIRTY_AI,
    CFG_DIRTY_AI_LABELS,
    CFG_DIRTY_AI_PICS,
    CFG_DIRTY_ENERGYMODE,
    CFG_DIRTY_FENCE,
    CFG_DIRTY_GBINFO,
    CFG_DIRTY_ALGORITHM,
    CFG_DIRTY_APPSETTING,
    CFG_DIRTY_CHARGELIST,
    CFG_DIRTY_CHANNEL,
    CFG_DIRTY_COUNT
};

/* Signs, one per item, in the node's order. */
enum {
    CFG_SIGN_SYSTEM = 0,
    CFG_SIGN_DEVICE,
    CFG_SIGN_CAMERA,
    CFG_SIGN_INAIIOT,
    CFG_SIGN_AIIOTHUB,
    CFG_SIGN_TIMEPOLICY,
    CFG_SIGN_IOTPOLICY,
    CFG_SIGN_SCENEPOLICY,
    CFG_SIGN_PRESET,
    CFG_SIGN_SERVERSET,
    CFG_SIGN_SCENEMODE,
    CFG_SIGN_AI,
    CFG_SIGN_ENERGYMODE,
    CFG_SIGN_FENCE,
    CFG_SIGN_GBINFO,
    CFG_SIGN_ALGORITHM,
    CFG_SIGN_APPSETTING,
    CFG_SIGN_CHARGELIST,
    CFG_SIGN_CHANNEL,
    CFG_SIGN_COUNT
};

/* ConfType bits. */
#define CFG_BIT_DEVICE 0x1u
#define CFG_BIT_CAMERA 0x2u
#define CFG_BIT_PRESET 0x4u
#define CFG_BIT_INAIIOT 0x8u
#define CFG_BIT_AIIOTHUB 0x10u
#define CFG_BIT_TIMEPOLICY 0x20u
#define CFG_BIT_IOTPOLICY 0x40u
#define CFG_BIT_SYSTEM 0x80u
#define CFG_BIT_SERVERSET 0x100u
#define CFG_BIT_SCENEPOLICY 0x200u
#define CFG_BIT_SCENEMODE 0x400u
#define CFG_BIT_AI 0x800u
#define CFG_BIT_ENERGYMODE 0x1000u
#define CFG_BIT_FENCE 0x2000u
#define CFG_BIT_GBINFO 0x4000u
#define CFG_BIT_ALGORITHM 0x8000u
#define CFG_BIT_CHARGELIST 0x10000u
#define CFG_BIT_APPSETTING 0x20000u
#define CFG_BIT_CHANNEL 0x40000u
#define CFG_BIT_LAST 0x80000u
#define CFG_BIT_ALL 0x7fffffffu
#define CFG_SERVICE_MASK_NEW 0x38000u

/* One entry of the IoT-status list (guarded by the node mutex). */
typedef struct stru_CFG_IOTSTATUS_NODE {
    int32_t AIIoTType;
    uint32_t AIIoTID;
    uint32_t Sign;
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_IOTSTATUS_NODE;

typedef struct stru_CFG_PEERDEV_NODE {
    uint32_t uiUsed;
    int32_t iDirectFlag;
    int32_t iSlotFlag;
    int32_t iServerSyncFlag;
    int32_t iSyncState; /* 0 new, 1 wanted, 2 fetching, 3 synced, 4 not reachable */
    uint32_t uiServiceMask;
    uint32_t uiPendingMask;
    int32_t iLoaded;
    stru_QUIL_LIST struIotStatusList;
    int32_t iServiceReqState; /* 0 idle, 1 waiting, 2 done, 3 failed */
    int32_t iChangeReqState;  /* 0 idle, 1 waiting, 2 answered, 3 failed */
    uint32_t uiChangeSeqId;
    uint32_t uiServiceSeqId;
    int64_t llChangeReqTime;
    int64_t llServiceReqTime;
    QUIL_MUTEX hMutex;
    uint8_t aucDirty[CFG_DIRTY_COUNT];
    uint32_t auiSign[CFG_SIGN_COUNT];
    stru_NQ_DEVICE_INFO struDevInfo;
    stru_CFG_CAMERA_INFO struCamInfo;
    stru_NQ_INNERIOT_INFO struInIot;
    stru_CFG_IOTHUB_INFO struIotHub;
    stru_NQ_PTZ_PRESET_INFO struPtz;
    stru_CFG_SERVERSET_INFO struServerSet;
    stru_NQ_ALGORITHM_INFO struAlgorithm;
    stru_QUIL_LIST struTimePolicyList;
    stru_QUIL_LIST struAlarmPolicyList;
    stru_QUIL_LIST struScenePolicyList;
    stru_CFG_FENCE_INFO struFence;
    stru_CFG_SCENEMODE_INFO struSceneMode;
    stru_NQ_AI_INFO struAi;
    str_NQ_ENERGYMODEL_INFO struEnergy;
    stru_NQ_APP_SETTING struAppSetting;
    stru_CFG_CHARGE_INFO struCharge;
    stru_ST_NQ_GB_CONFIG struGb;
    stru_CFG_CAMERA_SUMMARY struCamSummary;
    stru_CFG_SPLITCAM_SUMMARY struSplitSummary;
    stru_CFG_CHANNEL_INFO struChannel;
    /* State-2 safety net: when the fetch started, and when a dropped request last sent the node back to state 1. */
    int64_t llFetchStartTime;
    int64_t llDropTime; /* 0, or when the sender last gave up on one of the node's requests */
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_PEERDEV_NODE;

/* ---- the store ---- */

/* 0 when the DID may name a node and a folder: the device-id validator's form, and never "00000000". */
int CfgStore_DidValid(const char *pcDid);
/* "<work>/config/<did>[/<file>]" into pcOut (CFG_PATH_LEN); 0, or -1 (nothing usable) for a bad DID or file name or
 * a path that does not fit. */
int CfgStore_DevPath(const char *pcDid, const char *pcFile, char *pcOut);
/* Makes "<work>/config" and the device's folder; 0 or -1. */
int CfgStore_MakeDevDir(const char *pcDid);

/* Takes and releases the device list, the store mutex. */
void CfgStore_LockList(void);
void CfgStore_UnlockList(void);
void CfgStore_LockStore(void);
void CfgStore_UnlockStore(void);
/* The device list (walk it under CfgStore_LockList). */
stru_QUIL_LIST *CfgStore_DeviceList(void);

/* The module's part steps (also used by tests that run the store without NQ_Init). */
int CfgStore_Init(const char *pcWorkPath);
int CfgStore_Destroy(void);

/* Growable text: stores pcText into *ppcText (capacity *puiCap) unless equal; a buffer that is too small is moved to
 * the retire list (freed at teardown, so a pointer the application holds stays readable) and replaced by a zeroed one
 * of length + 128. NULL leaves the text. 0, or -1 without memory (the old text stays). */
int Cfg_SetGrowText(char **ppcText, uint32_t *puiCap, const char *pcText);
/* Empties a growable text, keeping its buffer. */
void Cfg_ClearGrowText(char *pcText);

/* ---- nodes (Cfg_FindPeerDevNode etc.) ---- */

stru_CFG_PEERDEV_NODE *Cfg_FindPeerDevNode(const char *pcDid);
stru_CFG_PEERDEV_NODE *Cfg_FindAndCreatPeerDevNode(const char *pcGroupId, const char *pcDid);
int cfg_UnloadPeerConfig(const char *pcDid);
int Cfg_FreePeerDevNode(stru_CFG_PEERDEV_NODE *pstruNode);
int Cfg_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable);
int Cfg_SetPeerMediaSvrInf(const char *pcDid, const char *pcMediaIp, const char *pcResourceId, uint16_t usPort,
                           const char *pcDomain);
int Cfg_SetPeerMediaEncInf(const char *pcDid, int32_t iEncType, const char *pcEncKey, const char *pcEncLoad);
int Cfg_CheckPeerDevSleep(const char *pcGroupId, const char *pcDid);
/* Sets one dirty flag of a node (under its mutex). */
void Cfg_SetPeerItemDirty(stru_CFG_PEERDEV_NODE *pstruNode, int iDirty);

/* ---- entries ---- */

stru_CFG_CAMERA_NODE *Cfg_FindPeerCamNode(const char *pcDid, int32_t iCamId);
stru_CFG_CAMERA_NODE *Cfg_FindOrCreatCamNode(stru_CFG_CAMERA_INFO *pstruCam, int32_t iKey);
int cfg_GetCameraMngCacheConfig(const char *pcDid, int iChannel);
stru_NQ_STREAM_NODE *Cfg_FindOrCreatStreamerNode(stru_CFG_CAMERA_NODE *pstruCam, int32_t iStreamId);
ST_NQ_AUDIO_NODE *Cfg_FindOrCreatStreamNode(stru_CFG_CAMERA_NODE *pstruCam, int32_t iStreamId);
void Cfg_ClearPrivacyRegions(stru_CFG_CAMERA_NODE *pstruCam);
typedef struct stru_CFG_POINT {
    double x;
    double y;
} stru_CFG_POINT;
int Cfg_SetPrivacyRegion(stru_CFG_CAMERA_NODE *pstruCam, uint32_t uiRegionId, const stru_CFG_POINT *pstruPoints,
                         uint32_t uiCount);

stru_CFG_AI_LABLE_NODE *Cfg_AiFindLableNode(stru_NQ_AI_INFO *pstruAi, const char *pcLabelId);
stru_CFG_AI_LABLE_NODE *Cfg_AiFindAndCreatLableNode(stru_NQ_AI_INFO *pstruAi, const char *pcLabelId);
stru_CFG_AI_PIC_NODE *Cfg_AiFindPicNode(stru_CFG_AI_LABLE_NODE *pstruLabel, const char *pcPicId);
stru_CFG_AI_PIC_NODE *Cfg_AiFindOrCreatePicNode(stru_CFG_AI_LABLE_NODE *pstruLabel, const char *pcPicId);

stru_CFG_AIIOT_NODE *Cfg_FindAIIoTNode(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId);
stru_CFG_AIIOT_NODE *Cfg_FindOrCreatAIIoTNode(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId);
int Cfg_SetAIIoTNodeProp(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId, const char *pcText);
int Cfg_SetAIIoTNodeBuss(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId, const char *pcText);
void Cfg_MarkInIotsDel(stru_NQ_INNERIOT_INFO *pstruInIot);
void Cfg_ReleaseMarkedInIots(stru_NQ_INNERIOT_INFO *pstruInIot);
stru_CFG_HUBIOT_NODE *Cfg_FindHubIotNode(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId);
stru_CFG_HUBIOT_NODE *Cfg_FindOrCreatHubIotNode(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId);
int Cfg_SetHubIotNodeProp(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId, const char *pcText);
void Cfg_MarkHubIotsDel(stru_CFG_IOTHUB_INFO *pstruHub);
void Cfg_ReleaseMarkedHubIots(stru_CFG_IOTHUB_INFO *pstruHub);

stru_CFG_PRESET_NODE *Cfg_FindOrCreatPresetNode(stru_NQ_PTZ_PRESET_INFO *pstruPtz, uint32_t uiPresetId);
stru_CFG_CRUISE_NODE *Cfg_FindOrCreatCruiseNode(stru_NQ_PTZ_PRESET_INFO *pstruPtz, uint32_t uiCruiseId);
int Cfg_AddCruisePresetPoint(stru_CFG_CRUISE_NODE *pstruCruise, uint32_t uiPresetId);
int Cfg_AddCruiseAction(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId, const char *pcOutput);
stru_QUIL_LIST *Cfg_GetPeerTimerPolicyList(const char *pcDid, int iChannel);
str_nq_timepolicy_node *Cfg_FindTimePolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiPolicyId);
str_nq_timepolicy_node *Cfg_FindOrCreatTimePolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiPolicyId);
stru_QUIL_LIST *Cfg_GetPeerAlarmPolicyList(const char *pcDid, int iChannel);
stru_NQ_AlarmPolicy_Node *Cfg_FindAlarmPolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId,
                                                  uint32_t uiPolicyId);
stru_NQ_AlarmPolicy_Node *Cfg_FindOrCreatAlarmPolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId,
                                                         uint32_t uiPolicyId);
stru_CFG_POLICY_EVENT_NODE *Cfg_FindOrCreatPolicyEventNode(stru_NQ_AlarmPolicy_Node *pstruPolicy, uint32_t uiEventId);
int Cfg_SetAlarmPolicyProp(stru_NQ_AlarmPolicy_Node *pstruPolicy, const char *pcText);
int Cfg_SetActionOutput(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId, const char *pcOutput);
int Cfg_FindOrCreatPolicySceneNode(stru_QUIL_LIST *pstruScenes, uint32_t uiSceneId);
int Cfg_FindOrCreatPolicyFenceNode(stru_QUIL_LIST *pstruFences, uint32_t uiFenceId);
int Cfg_SetPolicyTriggerNode(stru_QUIL_LIST *pstruTriggers, uint32_t uiEventId, uint32_t uiTriggerType,
                             uint32_t uiOpenFlag);
void Cfg_MarkPolicyItemsDel(stru_CFG_POLICY_EVENT_NODE *pstruEvent);
void Cfg_ReleaseMarkedPolicyItems(stru_CFG_POLICY_EVENT_NODE *pstruEvent);
int Cfg_AddDefaultPolicyOutputsJson(const stru_NQ_DEVICE_INFO *pstruDev, ST_KESTA_JSON *pstruActionArray,
                                    stru_QUIL_LIST *pstruActions);
int Cfg_AddDefaultPolicyOutputs(const stru_NQ_DEVICE_INFO *pstruDev, stru_QUIL_LIST *pstruActions);

/* Resets every record of a node for reuse: every entry freed (state 0), numbers and texts zeroed, buffers kept. */
void CfgEntries_ResetRecords(stru_CFG_PEERDEV_NODE *pstruNode);
/* Frees every entry and text of a node's records (teardown). */
void CfgEntries_FreeRecords(stru_CFG_PEERDEV_NODE *pstruNode);

/* ---- items ---- */

int Cfg_ParseDeviceJsonObject(stru_NQ_DEVICE_INFO *pstruDev, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildDeviceJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign);
/* As Cfg_BuildDeviceJson, with "EncKey" and "EncLv" protected for the file; NULL when they can't be protected. */
char *CfgItems_BuildDeviceFileJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign);
int Cfg_ParseCameraJsonObject(stru_CFG_CAMERA_INFO *pstruCam, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildCameraJson(const stru_CFG_CAMERA_INFO *pstruCam, uint32_t uiSign);
int Cfg_ParseSystemJsonObject(stru_NQ_DEVICE_INFO *pstruDev, uint32_t *puiSign, const ST_KESTA_JSON *pstruJson);
char *Cfg_BuildSystemJson(const stru_NQ_DEVICE_INFO *pstruDev, uint32_t uiSign);

/* Protection of the item files' secrets ("EncKey", "EncLv", "RemotePswd"). A writer that saves a file adds such a
 * member with CfgSecret_AddProtected (an empty value stays empty); the loader unprotects every such member of a
 * parsed file before the reader sees it, and empties one that can't be unprotected (altered, or protected under
 * another key) with a log line. AddProtected: 0, or -1 when the value could not be protected (nothing added; the
 * text must then not be saved). */
int CfgSecret_AddProtected(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcClear);
void CfgSecret_UnprotectTree(ST_KESTA_JSON *pstruJson, const char *pcDid);
/* 1 when a secret member of the tree holds a non-empty value that is not protected (an older file's clear value). */
int CfgSecret_HasClear(const ST_KESTA_JSON *pstruJson);
/* 1 when the member name is one of the stored secrets. */
int CfgSecret_IsSecretName(const char *pcName);

/* The item table: one row per item file (in the writer's order). A row without reader or writer belongs to an item
 * whose records are built by another part of the store and is skipped until it is filled. */
typedef int (*PFUN_CFG_ITEM_READ)(stru_CFG_PEERDEV_NODE *pstruNode, const ST_KESTA_JSON *pstruJson);
typedef char *(*PFUN_CFG_ITEM_WRITE)(const stru_CFG_PEERDEV_NODE *pstruNode);
typedef struct stru_CFG_ITEM_ROW {
    uint32_t uiBit;        /* ConfType bit; 0 for the binary AI files */
    const char *pcKey;     /* answer key, or NULL */
    const char *pcFile;    /* file in the device folder */
    const char *pcLoadLog; /* loader log format, NULL: not logged */
    const char *pcSaveLog; /* writer log format, NULL: not logged */
    int iDirty;            /* CFG_DIRTY_* */
    int iSign;             /* CFG_SIGN_*, -1 none */
    int iLoad;             /* read by the loader */
    int iSecrets;          /* the JSON holds protected members */
    PFUN_CFG_ITEM_READ pfunRead;
    PFUN_CFG_ITEM_WRITE pfunWrite;
} stru_CFG_ITEM_ROW;
/* The rows in the writer's order, and their count. */
const stru_CFG_ITEM_ROW *CfgItems_Table(uint32_t *puiCount);
/* The row of a ConfType bit, or NULL. */
const stru_CFG_ITEM_ROW *CfgItems_RowOfBit(uint32_t uiBit);
/* Lets another part of the store fill a row's reader and writer (the rows of the other items); 0, or -1. */
int CfgItems_SetRow(int iDirty, PFUN_CFG_ITEM_READ pfunRead, PFUN_CFG_ITEM_WRITE pfunWrite);
/* Reads one item into the node with the row's reader and sets its dirty flag; node mutex held by the caller. */
int CfgItems_Apply(stru_CFG_PEERDEV_NODE *pstruNode, const stru_CFG_ITEM_ROW *pstruRow, const ST_KESTA_JSON *pstruJson);

/* ---- files ---- */

void Cfg_LoadPeerDeviceFile(stru_CFG_PEERDEV_NODE *pstruNode);
void Cfg_SavePeerDeviceItemFile(stru_CFG_PEERDEV_NODE *pstruNode);
/* The binary picture file of the AI labels (node mutex held). */
void CfgFiles_LoadAiPics(stru_CFG_PEERDEV_NODE *pstruNode);
void CfgFiles_SaveAiPics(stru_CFG_PEERDEV_NODE *pstruNode);

/* ---- sync ---- */

uint32_t Cfg_GetPeerCfgSign(const stru_CFG_PEERDEV_NODE *pstruNode, uint32_t uiBit);
int Cfg_ReqPeerCfgItems(const char *pcDid, uint32_t uiMask);
void Cfg_ProcPeerDeviceCfg(int64_t llNow);
int Cfg_SendGetCfgChangeItemsMsg(stru_CFG_PEERDEV_NODE *pstruNode);
int Cfg_RecvCfgChangeItemRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int Cfg_ReqDevSrvItemsFromCloud(stru_CFG_PEERDEV_NODE *pstruNode);
int Cfg_RecvDevSrvItemsFromCloudRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int Cfg_AddGetIotStatusItem(const char *pcDid, int32_t iType, uint32_t uiId);
int Cfg_RmvGetIotStatusItem(const char *pcDid, int32_t iType, uint32_t uiId);
int Cfg_ReqAllDevIotStatus(void);
char *Cfg_BuildDevCfgReqMsg(uint32_t uiConfType, uint32_t uiSign, uint32_t uiSeqId);
char *Cfg_BuildPeerCfgReqMsg(const char *pcDid, uint32_t uiConfType, uint32_t uiSign, uint32_t uiSeqId);
/* The corrections after a completed sync; takes the node mutex itself and sends with no store lock held. */
void Cfg_FixPeerDeviceCfg(stru_CFG_PEERDEV_NODE *pstruNode);
/* Calls the configuration-change callback (no lock held). */
void Cfg_NotifyCfgChange(const char *pcDid, uint32_t uiConfType);
/* Call the upgrade-status callback (the configuration task: a Device item with a new DevVersion, the platform's
 * device status notice) and the recorder-channel state callback (the recorder channel manager); no lock held. An
 * unset callback is skipped. */
void Cfg_NotifyUpgradeStatus(const char *pcDid, int32_t iStatus, int32_t iValue);
void Cfg_NotifySubDevStatus(const char *pcDid, int32_t iChannel, int32_t iState);
/* The two camera summaries of the getters, filled from one camera (the recorder channel cache fills its own). */
void CfgGetters_FillCamSummary(stru_CFG_CAMERA_SUMMARY *pstruOut, const stru_CFG_CAMERA_NODE *pstruCam);
void CfgGetters_FillSplitSummary(stru_CFG_SPLITCAM_SUMMARY *pstruOut, const stru_CFG_CAMERA_NODE *pstruCam);

/* Queued item requests (stru_CFG_REQ_NODE), for the sender of the configuration task and for tests. */
typedef struct stru_CFG_REQ_NODE {
    uint8_t ucState; /* 0 free, 1 to send, 2 sent, 3 finished */
    uint8_t ucClass;
    uint8_t ucCmd;
    uint8_t ucOldFlag;
    uint32_t uiSeqId;
    uint32_t uiConfType;
    int32_t iLen;
    char *pcText;
    int64_t llSendTime;
    uint32_t uiRetry;
    uint32_t auiOldWords[4];
    char acDid[CFG_DID_LEN + 1];
    stru_QUIL_LIST_NODE struNode;
} stru_CFG_REQ_NODE;
/* The pending list (walk it under CfgStore_LockStore). */
stru_QUIL_LIST *CfgSync_PendingList(void);
/* The sender gave up on a request (unanswered or unreachable): its bit leaves the node's pending mask, and the
 * node's sync restarts after a back-off instead of waiting for ever. 0, or -1 when no node has the DID. */
int Cfg_DropPeerCfgReq(const char *pcDid, uint32_t uiConfType);
/* Frees every queued request (teardown). */
void CfgSync_Destroy(void);
/* Seconds a node may stay in state 2 before the periodic step restarts its sync. */
#define CFG_FETCH_TIMEOUT_S 120

#endif /* CFG_STORE_H */
