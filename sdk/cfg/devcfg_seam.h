/*
 * Device configuration nodes as the transport reaches them. The configuration store fills the slots when it
 * initialises (DevCfg_FillSlots); until then every device reads as "no node" and that is logged once.
 */
#ifndef DEVCFG_SEAM_H
#define DEVCFG_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What the group store reads of a device node: the device type, AwakeAbility and the sync state (0 new, 1 sync
 * wanted, 2 fetching, 3 synced, 4 unreachable). */
typedef struct stru_DEVCFG_NODE_VIEW {
    uint32_t uiDevType;
    uint8_t ucAwakeAbility;
    int iSyncState;
} stru_DEVCFG_NODE_VIEW;

typedef struct stru_DEVCFG_SLOTS {
    int (*pfunGetAwakeAbility)(const char *pcDid, uint8_t *pucAwake);
    int (*pfunGetOldDevFlag)(const char *pcDid);
    int (*pfunFindAndCreatPeerDevNode)(const char *pcGid, const char *pcDid, struct stru_DEVCFG_NODE_VIEW *pstruOut);
    int (*pfunSetPeerDevSyncState)(const char *pcDid, int iState);
    int (*pfunUnloadPeerConfig)(const char *pcDid);
    int (*pfunReqAllDevIotStatus)(void);
} stru_DEVCFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillSlots(const stru_DEVCFG_SLOTS *pstruSlots);

/* The device's AwakeAbility into *pucAwake; 0, or -1 when the device has no node. */
int Cfg_GetDevAwakeAbility(const char *pcDid, uint8_t *pucAwake);
/* The device's OldDevFlag: 1 old binary protocol, 0 not, or no node. */
int Cfg_GetDevOldFlag(const char *pcDid);
/* Finds the device's node or makes it (loading its item files), with the group id when given; what the group store
 * reads of it goes to *pstruOut (may be NULL). 0, or -1 without the node. */
int DevCfgSeam_FindAndCreatPeerDevNode(const char *pcGid, const char *pcDid, stru_DEVCFG_NODE_VIEW *pstruOut);
/* Sets the sync state of the device's node; 0, or -1 when it has no node. */
int DevCfgSeam_SetPeerDevSyncState(const char *pcDid, int iState);
/* Resets the device's node, frees it for reuse and deletes the device's folder; 0 (also without a node). */
int DevCfgSeam_UnloadPeerConfig(const char *pcDid);
/* Asks again for the IoT status of every loaded device; 0, or -1 without the module. */
int DevCfgSeam_ReqAllDevIotStatus(void);

/* ---- what the store reads from its neighbours ----
 * Each neighbour sets only its own source (NULL clears it): the group store the presence of a device in its group,
 * the account side the application's language, the media engine the production-line flag. Until one is set the store
 * reads presence 0 (not asleep), language 0 and production flag 0. */
typedef int (*PFUN_DEVCFG_GROUP_PRESENCE)(const char *pcGroupId, const char *pcDid); /* 1 online, 2 off, 3 asleep */
typedef int (*PFUN_DEVCFG_VALUE)(void);
void DevCfg_SetGroupPresenceSource(PFUN_DEVCFG_GROUP_PRESENCE pfunSource);
void DevCfg_SetLanguageSource(PFUN_DEVCFG_VALUE pfunSource);
void DevCfg_SetProductFlagSource(PFUN_DEVCFG_VALUE pfunSource);
/* The presence of the device in the group (0 when unknown). */
int DevCfg_GetGroupPresence(const char *pcGroupId, const char *pcDid);
/* The language number of NQ_SetLocalLanguage (0 when unknown). */
int DevCfg_GetLanguage(void);
/* The production-line flag of NQ_SetWorkInProduct (0 when unknown). */
int DevCfg_GetProductFlag(void);
/* ---- the store as the command client reads and changes it (filled by the store: DevCfg_FillCmdSlots) ----
 *
 * Every change is made under the device node's mutex; a change returns 0, or -1 when the device (or the camera,
 * stream, hub entry ...) has no record, which the caller logs. None of them marks the item changed: the caller
 * calls Cfg_SetPeerItemDirty with the item's bit when it must be rewritten. */

/* ConfType bits of the configuration items. */
#define CFG_ITEM_DEVICE 0x1
#define CFG_ITEM_CAMERA 0x2
#define CFG_ITEM_PRESET 0x4
#define CFG_ITEM_INAIIOT 0x8
#define CFG_ITEM_AIIOTHUB 0x10
#define CFG_ITEM_TIMEPOLICY 0x20
#define CFG_ITEM_IOTPOLICY 0x40
#define CFG_ITEM_SCENEMODE 0x400
#define CFG_ITEM_AI 0x800
#define CFG_ITEM_ENERGYMODE 0x1000
#define CFG_ITEM_FENCE 0x2000
#define CFG_ITEM_GBINFO 0x4000
#define CFG_ITEM_CHANNEL 0x40000

/* What the command client reads of a device record (a copy, taken under the node's mutex). */
typedef struct stru_CFG_DEV_VIEW {
    uint32_t uiDevType;
    uint32_t uiAwakeAbility;
    uint32_t uiOldDevFlag;
    uint32_t uiSdkVersion;
    char acAppId[36];
} stru_CFG_DEV_VIEW;

typedef int (*PFUN_CFG_SET_DEV_U32)(const char *pcDid, uint32_t uiValue);
typedef int (*PFUN_CFG_SET_DEV_TEXT)(const char *pcDid, const char *pcText);
typedef int (*PFUN_CFG_SET_CAM_U32)(const char *pcDid, int iCamId, uint32_t uiValue);
typedef int (*PFUN_CFG_SET_IOT_U32)(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiValue);
typedef int (*PFUN_CFG_SET_IOT_TEXT)(const char *pcDid, uint32_t uiType, uint64_t ullId, const char *pcText);

struct stru_NQ_AlarmPolicy_Node; /* nimbal_cfg.h */

typedef struct stru_DEVCFG_CMD_SLOTS {
    int (*pfunGetPeerDevView)(const char *pcDid, stru_CFG_DEV_VIEW *pstruOut);
    int (*pfunSetPeerItemDirty)(const char *pcDid, uint32_t uiBit);
    /* camera 0 when the request named none */
    PFUN_CFG_SET_CAM_U32 pfunSetCamStatus;
    PFUN_CFG_SET_CAM_U32 pfunSetMicStatus;
    PFUN_CFG_SET_CAM_U32 pfunSetIrMode;
    PFUN_CFG_SET_CAM_U32 pfunSetInversionType;
    PFUN_CFG_SET_CAM_U32 pfunSetCamerMirrorType;
    PFUN_CFG_SET_CAM_U32 pfunSetCamWorkLenId; /* CurrentLenID */
    PFUN_CFG_SET_CAM_U32 pfunSetMicVolume;    /* Volumn */
    PFUN_CFG_SET_CAM_U32 pfunSetCamWdrStatus;
    PFUN_CFG_SET_CAM_U32 pfunSetCamStorageStatus; /* StorageStatus, written only when different */
    int (*pfunSetCamOsdInf)(const char *pcDid, int iCamId, uint32_t uiPosition, const char *pcName);
    /* kind 0: OSDCommonSwitch, any other kind OSDCustomSwitch */
    int (*pfunSetCamOsdShowFlag)(const char *pcDid, int iCamId, uint32_t uiKind, uint32_t uiFlag);
    int (*pfunSetDefaultLenId)(const char *pcDid, int iCamId, uint32_t uiAutoFlag, uint32_t uiLenId);
    int (*pfunSetCameraLenZoomValue)(const char *pcDid, int iCamId, double dZoom); /* CurZoomValue */
    int (*pfunSetPlayMode)(const char *pcDid, int iCamId, int iMode);
    /* device record */
    PFUN_CFG_SET_DEV_TEXT pfunSetDevName;
    PFUN_CFG_SET_DEV_U32 pfunSetDevAwakeInterval;
    PFUN_CFG_SET_DEV_U32 pfunSetMaxSession;
    PFUN_CFG_SET_DEV_U32 pfunSetStatusLedMode; /* written only when different */
    PFUN_CFG_SET_DEV_U32 pfunSetPassWdFlag;    /* ApHasPassWd */
    PFUN_CFG_SET_DEV_U32 pfunSetPromptSetFlag; /* PromptSet */
    /* DstArea and TimeMode, written only when one differs */
    int (*pfunSetDstAreaAndTimeMode)(const char *pcDid, const char *pcArea, uint32_t uiTimeMode);
    int (*pfunSetAutoUpdate)(const char *pcDid, uint32_t uiFlag, uint32_t uiTime, uint32_t uiWeekDay);
    /* scene mode, AI and energy records */
    PFUN_CFG_SET_DEV_U32 pfunSetCurrSceneMode;
    PFUN_CFG_SET_DEV_TEXT pfunSetSceneModeParam;
    PFUN_CFG_SET_DEV_U32 pfunSetDevAutoInPutFlag;    /* AutoInputFlag */
    PFUN_CFG_SET_DEV_U32 pfunSetBuzzerTimerOpenFlag; /* TimerBuzzer */
    PFUN_CFG_SET_DEV_U32 pfunSetStayTime;            /* StayTime */
    int (*pfunSetEnergyWorkType)(const char *pcDid, uint32_t uiModeId, uint32_t uiWorkType);
    /* built-in AIIoT and IoT hub */
    PFUN_CFG_SET_IOT_U32 pfunSetInIotOpenFlag;
    PFUN_CFG_SET_IOT_TEXT pfunSetInIotProp;
    PFUN_CFG_SET_IOT_TEXT pfunSetInIotBuss;
    PFUN_CFG_SET_IOT_U32 pfunAddIotToHub;
    PFUN_CFG_SET_IOT_U32 pfunSetIotHubOpenFlag;
    PFUN_CFG_SET_IOT_TEXT pfunSetIotHubName;
    PFUN_CFG_SET_IOT_TEXT pfunSetIotHubProp;
    PFUN_CFG_SET_IOT_U32 pfunDeleteIotFromHub; /* the value is not used */
    int (*pfunDeleteAllIotFromHub)(const char *pcDid);
    /* PTZ record */
    int (*pfunAddPresetPoint)(const char *pcDid, uint32_t uiPresetId, const char *pcName, const char *pcPicId, int iX,
                              int iY, double dZ, double dFocalLen);
    int (*pfunSetPresetPointName)(const char *pcDid, uint32_t uiPresetId, const char *pcName, const char *pcPicId);
    int (*pfunDelPresetPoint)(const char *pcDid, uint32_t uiPresetId);
    int (*pfunSetWatchpoint)(const char *pcDid, uint32_t uiPresetId, uint32_t uiWatchTime);
    /* a recorder's channel entry */
    int (*pfunSetPeerChannelName)(const char *pcDid, int iChannel, const char *pcName);
    int (*pfunSetPeerChannelSubDid)(const char *pcDid, int iChannel, const char *pcSubDid);
    /* records a confirmed request carried (the command client's copies; the store copies what it keeps) */
    /* the streamer entry of the stream (found or appended; -1 when the stream id is not below the stream count)
     * takes Resolution .. RateType */
    int (*pfunSetVideoParam)(const char *pcDid, int iCamId, uint32_t uiStreamId,
                             const struct stru_NQ_STREAM_NODE *pstruParam);
    /* the audio entry of StreamID 0 (found or appended) takes EncType, SampleRate, Channel and Depth */
    int (*pfunSetAudioParam)(const char *pcDid, int iCamId, const struct ST_NQ_AUDIO_NODE *pstruParam);
    /* the cruise of the copy's id (found or made) takes its name, preset points and outputs */
    int (*pfunAddCruise)(const char *pcDid, const struct stru_CFG_CRUISE_NODE *pstruCruise);
    int (*pfunDelCruise)(const char *pcDid, uint32_t uiCruiseId);
    /* the time policy of the copy's id (found or made) takes its settings, name and outputs */
    int (*pfunSetTimePolicy)(const char *pcDid, const struct str_nq_timepolicy_node *pstruPolicy);
    int (*pfunDelTimePolicy)(const char *pcDid, uint32_t uiPolicyId);
    /* the device's alarm-policy list (-1 when it has none): a confirmed policy stored (its event ids are rewritten
     * in the given record by the offset rule), or one deleted (0 also when it was not stored) */
    int (*pfunStoreAlarmPolicy)(const char *pcDid, struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
    int (*pfunDeleteAlarmPolicy)(const char *pcDid, uint32_t uiType, uint64_t ullId, uint32_t uiPolicyId);
    /* 1 when the device's GB record differed and took the copy, 0 when it was equal, -1 without a record */
    int (*pfunSetDstGBCfgInfo)(const char *pcDid, const struct stru_ST_NQ_GB_CONFIG *pstruGb);
    /* the fence region of the id takes the direction and the points (stru_CFG_FENCE_POINT_NODE); iCreate 1 makes
     * the region when there is none, 0 changes only a region in use */
    int (*pfunSetFenceRegion)(const char *pcDid, uint32_t uiRegionId, uint32_t uiDirection,
                              const struct stru_QUIL_LIST *pstruPoints, int iCreate);
    int (*pfunDelFenceRegion)(const char *pcDid, uint32_t uiRegionId);
    /* the energy model of the copy's mode id takes its levels and, per output, the output text */
    int (*pfunSetEnergyModel)(const char *pcDid, const struct stru_CFG_ENERGY_MODE_NODE *pstruMode);
} stru_DEVCFG_CMD_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillCmdSlots(const stru_DEVCFG_CMD_SLOTS *pstruSlots);
/* The table as filled (entries NULL while the store is not present); callers go through the forwarders below. */
const stru_DEVCFG_CMD_SLOTS *DevCfg_CmdSlots(void);

/* Copies what the command client reads of the device record; 0, or -1 when the device has no node. */
int Cfg_GetPeerDevView(const char *pcDid, stru_CFG_DEV_VIEW *pstruOut);
/* Marks one item of the device (one ConfType bit) for rewriting; 0, or -1. */
int Cfg_SetPeerItemDirty(const char *pcDid, uint32_t uiBit);

/* ---- what the peer module reports to the device configuration nodes ---- */

typedef struct stru_DEVCFG_PEER_SLOTS {
    int (*pfunSetPeerDevCanUseStatus)(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                                      int iUsable);
    int (*pfunHasChargeInUse)(const char *pcDid);
} stru_DEVCFG_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void DevCfg_FillPeerSlots(const stru_DEVCFG_PEER_SLOTS *pstruSlots);
/* A device's slot became usable (iUsable 1; iCanUse 1 when it is the device's own access point) or not (0: the
 * node status becomes 4). 0, or -1 without the module or node. */
int DevCfgSeam_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable);
/* 1 when the device's configuration node holds at least one ChargeList package in use (relay requests then ask
 * for MediaType 1), else 0 (also without the module or node). */
int Cfg_PeerDevHasChargeInUse(const char *pcDid);

#ifdef __cplusplus
}
#endif

#endif /* DEVCFG_SEAM_H */
