/*
 * The recorder-channel configuration manager as the transport reaches it: the channel status changes and the
 * configuration load tasks that the platform's custom notices ask for. The manager fills the slots when it
 * initialises (NvrCfg_FillSlots); until then each call gives -1 and logs that once.
 */
#ifndef NVRCFG_SEAM_H
#define NVRCFG_SEAM_H

#include <stdint.h>

#include "kesta.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_NVRCFG_SLOTS {
    int (*pfunOnSubDeviceStatusChange)(const char *pcDid, int iChannel, int iState, uint64_t ullTime);
    int (*pfunAddLoadConfigTask)(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries);
    int (*pfunLoadPeerConfig)(const char *pcDid);
    int (*pfunOnChannelChanged)(const char *pcDid);
} stru_NVRCFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillSlots(const stru_NVRCFG_SLOTS *pstruSlots);

/* A recorder channel's state changed (state, status-change or offline time in seconds): posted to the manager's
 * update thread; 0, or -1 when it can't be posted or without the module. */
int cfg_OnSubDeviceStatusChange(const char *pcDid, int iChannel, int iState, uint64_t ullTime);
/* Queues a load task for (recorder, channel, configuration kind) with at most iMaxTries attempts; 0, or a negative
 * value when it can't be queued or without the module. */
int cfg_AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries);
/* Loads the recorder-channel configuration of a recorder device (types 4 and 3103); 0, or -1 without the module. */
int cfg_LoadPeerConfig(const char *pcDid);
/* The device store has stored a recorder's Channel item: the manager follows the binding changes; 0, or -1 when its
 * update thread does not run or without the module. */
int cfg_OnChannelChanged(const char *pcDid);

/* ---- recorder channels as the device configuration store reads them ----
 * The manager fills these with its channel-cache lookups (NvrCfg_FillChannelSlots). Until then no channel has an
 * entry: each gives NULL or -1, and the store takes its "not found" path. Records are the manager's and live until
 * NQ_Destroy. */
struct stru_NQ_INNERIOT_INFO;
struct stru_CFG_CAMERA_NODE;
struct stru_CFG_CAMERA_SUMMARY;
struct stru_CFG_SPLITCAM_SUMMARY;
struct stru_QUIL_LIST;
struct stru_NQ_STORAGE_INFO;
struct stru_NQ_NVR_SUBDEV_NODE;

typedef struct stru_NVRCFG_CHANNEL_SLOTS {
    int (*pfunGetChannelCameraCount)(const char *pcDid, int iChannel);
    struct stru_NQ_INNERIOT_INFO *(*pfunGetInnerIoTCacheConfig)(const char *pcDid, int iChannel);
    struct stru_CFG_CAMERA_NODE *(*pfunGetCameraCacheConfig)(const char *pcDid, int iChannel, int iCamId);
    struct stru_CFG_CAMERA_SUMMARY *(*pfunGetOverAllCameraCacheConfig)(const char *pcDid, int iChannel);
    struct stru_CFG_SPLITCAM_SUMMARY *(*pfunGetSplitCamCameraCacheConfig)(const char *pcDid, int iChannel,
                                                                          int iCamId);
    struct stru_QUIL_LIST *(*pfunGetChannelPolicyList)(const char *pcDid, int iChannel, uint32_t uiKind);
    int (*pfunPostUnloadPeerConfig)(const char *pcDid);
    struct stru_NQ_STORAGE_INFO *(*pfunGetPeerStorage)(const char *pcDid);
    struct stru_QUIL_LIST *(*pfunGetSubDeviceInfos)(const char *pcDid);
    struct stru_NQ_NVR_SUBDEV_NODE *(*pfunGetSubDeviceInfo)(const char *pcDid, int iChannel);
} stru_NVRCFG_CHANNEL_SLOTS;

/* Fills the channel table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillChannelSlots(const stru_NVRCFG_CHANNEL_SLOTS *pstruSlots);

/* The camera count of the channel's cache entry, or -1 without an entry. */
int cfg_GetChannelCameraCount(const char *pcDid, int iChannel);
/* The channel entry's InAIIoT record / camera node / summaries (filled from its cameras), or NULL. */
struct stru_NQ_INNERIOT_INFO *cfg_GetInnerIoTCacheConfig(const char *pcDid, int iChannel);
struct stru_CFG_CAMERA_NODE *cfg_GetCameraCacheConfig(const char *pcDid, int iChannel, int iCamId);
struct stru_CFG_CAMERA_SUMMARY *cfg_GetOverAllCameraCacheConfig(const char *pcDid, int iChannel);
struct stru_CFG_SPLITCAM_SUMMARY *cfg_GetSplitCamCameraCacheConfig(const char *pcDid, int iChannel, int iCamId);
/* The policy list of the channel's configuration of a kind (0x200 time policies, 0x40 linkage policies), or NULL. */
struct stru_QUIL_LIST *cfg_GetChannelPolicyList(const char *pcDid, int iChannel, uint32_t uiKind);
/* Queues the unload of a recorder's channel configuration; 0, or -1 when the manager's work thread does not run. */
int cfg_PostUnloadPeerConfig(const char *pcDid);
/* The storage record of the recorder's channel-0 storage property (AIIoT 1045, id 0), or NULL. */
struct stru_NQ_STORAGE_INFO *cfg_GetPeerStorage(const char *pcDid);
/* A new list of copies of the sub-device records of the recorder's channels (heap stru_NQ_NVR_SUBDEV_NODE in a heap
 * list head, released with NQ_ReleaseSubDeviceInfos), or NULL when the recorder has no channel configuration. */
struct stru_QUIL_LIST *cfg_GetSubDeviceInfos(const char *pcDid);
/* The sub-device record of a recorder channel's device configuration (kind 8), owned by the manager, or NULL. */
struct stru_NQ_NVR_SUBDEV_NODE *cfg_GetSubDeviceInfo(const char *pcDid, int iChannel);
/* ---- what the device command answers hand to the manager (the JSON items stay the caller's) ---- */

typedef struct stru_NVRCFG_CMD_SLOTS {
    int (*pfunHandleConfigRsp)(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind,
                               const ST_KESTA_JSON *pstruBody, int iCode);
    int (*pfunHandleGetAllSubDevInfoRsp)(uint32_t uiReqId, const char *pcDid, const ST_KESTA_JSON *pstruBody,
                                         int iCode);
    int (*pfunSetDeviceInfo)(const char *pcDid, int iChannel, const ST_KESTA_JSON *pstruDeviceInfo);
    int (*pfunOnUnBindChannel)(const char *pcDid, int iChannel);
    int (*pfunSetDeviceName)(const char *pcDid, int iChannel, const char *pcName);
    /* channel policies: the object a request sends (a new tree the caller frees; NULL when none can be built) and
     * the change a confirmed request makes (uiOp 1 set the copy, 2 delete the copy's policy id) */
    ST_KESTA_JSON *(*pfunBuildTimePolicyJson)(const struct str_nq_timepolicy_node *pstruPolicy);
    ST_KESTA_JSON *(*pfunBuildLinkagePolicyJson)(const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
    int (*pfunSetTimePolicy)(const char *pcDid, int iChannel, uint32_t uiOp,
                             const struct str_nq_timepolicy_node *pstruPolicy);
    int (*pfunSetLinkagePolicy)(const char *pcDid, int iChannel, uint32_t uiOp,
                                const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
    /* a confirmed built-in AIIoT property of a channel: the channel's configuration of kind 256 (found or made)
     * and in it the property node of (type, id) take the parsed property; the change hook runs and the channel
     * cache is updated. -1 when there is no property node. */
    int (*pfunSetChannelInIotProp)(const char *pcDid, int iChannel, uint32_t uiType, uint64_t ullId,
                                   const ST_KESTA_JSON *pstruProp);
} stru_NVRCFG_CMD_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillCmdSlots(const stru_NVRCFG_CMD_SLOTS *pstruSlots);

/* Answer of a channel configuration request (A019); the result of the manager, -1 without it. */
int handleConfigRsp(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind, const ST_KESTA_JSON *pstruBody,
                    int iCode);
/* Answer of a sub-device request (A023). */
int handleGetAllSubDevInfoRsp(uint32_t uiReqId, const char *pcDid, const ST_KESTA_JSON *pstruBody, int iCode);
/* Stores a bound channel's DeviceInfo object in the channel's device configuration. */
int cfg_SetDeviceInfo(const char *pcDid, int iChannel, const ST_KESTA_JSON *pstruDeviceInfo);
/* A channel was unbound: its configurations and load tasks are released. */
int cfg_OnUnBindChannel(const char *pcDid, int iChannel);
/* The channel's device configuration (kind 8) takes the name (63 characters); -1 when it has none. */
int cfg_SetDeviceName(const char *pcDid, int iChannel, const char *pcName);
/* The channel policy objects of 3436 and 3438 requests; NULL without the manager. */
ST_KESTA_JSON *cfg_BuildTimePolicyJson(const struct str_nq_timepolicy_node *pstruPolicy);
ST_KESTA_JSON *cfg_BuildLinkagePolicyJson(const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
/* A confirmed channel policy request: the channel's time (kind 512) or linkage (kind 64) policy takes the copy
 * (uiOp 1) or loses the copy's policy id (2), and the configuration's change hook runs; -1 without the manager. */
int cfg_SetChannelTimePolicy(const char *pcDid, int iChannel, uint32_t uiOp,
                             const struct str_nq_timepolicy_node *pstruPolicy);
int cfg_SetLinkagePolicy(const char *pcDid, int iChannel, uint32_t uiOp,
                         const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
/* A confirmed property of a channel's built-in AIIoT (the tree stays the caller's); -1 without a property node or the
 * manager. */
int cfg_SetChannelInIotProp(const char *pcDid, int iChannel, uint32_t uiType, uint64_t ullId,
                            const ST_KESTA_JSON *pstruProp);

/* ---- the recorder status report of the peer module ---- */

typedef struct stru_NVRCFG_PEER_SLOTS {
    int (*pfunOnPeerDeviceStatusChange)(const char *pcName, int iStatus);
} stru_NVRCFG_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void NvrCfg_FillPeerSlots(const stru_NVRCFG_PEER_SLOTS *pstruSlots);
/* A device's reachability changed (5 usable, else its presence); 0, or -1 without the module. */
int cfg_OnPeerDeviceStatusChange(const char *pcName, int iStatus);

#ifdef __cplusplus
}
#endif

#endif /* NVRCFG_SEAM_H */
