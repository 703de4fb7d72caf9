// Recorder-channel configuration seam: forwards to the manager's slots, or gives -1 until it is present.
#include "nvrcfg/nvrcfg_seam.h"

#include "transport/seam_util.h"

namespace {
// Passes plain C calls on to function pointers held in four file-local tables, so callers need no
// link to the manager itself. Each table has its own fill function, so one group of calls can work
// while another is still empty. A call reads its slot, hands over its arguments unchanged and
// returns the slot's result. With an empty slot it returns the fallback named in its forward: -1
// for calls that give an int, nullptr for those that give a record, list or JSON tree.
stru_NVRCFG_SLOTS g_struNvrCfgSlots;
// Static storage starts zeroed, so each slot is already empty for calls that come before any fill.
stru_NVRCFG_CHANNEL_SLOTS g_struChannelSlots;
}

void NvrCfg_FillSlots(const stru_NVRCFG_SLOTS *pstruSlots) { SEAM_FILL(g_struNvrCfgSlots, pstruSlots); }

int cfg_OnSubDeviceStatusChange(const char *pcDid, int iChannel, int iState, uint64_t ullTime) {
    // An empty id is refused like a null one, so the slot's function gets a non-empty id. The
    // caller sees the same -1 as for an empty slot.
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    // The second argument is the value for an empty slot; those after it must follow the slot's
    // own parameter order.
    SEAM_FORWARD(g_struNvrCfgSlots.pfunOnSubDeviceStatusChange, -1, pcDid, iChannel, iState, ullTime);
}

int cfg_AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struNvrCfgSlots.pfunAddLoadConfigTask, -1, pcDid, iChannel, uiKind, iMaxTries);
}

void NvrCfg_FillChannelSlots(const stru_NVRCFG_CHANNEL_SLOTS *pstruSlots) { SEAM_FILL(g_struChannelSlots, pstruSlots); }

int cfg_GetChannelCameraCount(const char *pcDid, int iChannel) {
    // pcDid goes on unchecked here, so the slot's function decides about a null or empty id. The
    // fallback -1 stays distinct from a real count of 0.
    SEAM_FORWARD(g_struChannelSlots.pfunGetChannelCameraCount, -1, pcDid, iChannel);
}

// nullptr covers both an empty slot and a channel without an entry, so callers need one not-found
// path. A record that does come back must not be freed by them.
struct stru_NQ_INNERIOT_INFO *cfg_GetInnerIoTCacheConfig(const char *pcDid, int iChannel) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetInnerIoTCacheConfig, nullptr, pcDid, iChannel);
}

struct stru_CFG_CAMERA_NODE *cfg_GetCameraCacheConfig(const char *pcDid, int iChannel, int iCamId) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetCameraCacheConfig, nullptr, pcDid, iChannel, iCamId);
}

struct stru_CFG_CAMERA_SUMMARY *cfg_GetOverAllCameraCacheConfig(const char *pcDid, int iChannel) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetOverAllCameraCacheConfig, nullptr, pcDid, iChannel);
}

struct stru_CFG_SPLITCAM_SUMMARY *cfg_GetSplitCamCameraCacheConfig(const char *pcDid, int iChannel, int iCamId) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetSplitCamCameraCacheConfig, nullptr, pcDid, iChannel, iCamId);
}

struct stru_QUIL_LIST *cfg_GetChannelPolicyList(const char *pcDid, int iChannel, uint32_t uiKind) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetChannelPolicyList, nullptr, pcDid, iChannel, uiKind);
}

// This depends on NvrCfg_FillChannelSlots, while its counterpart cfg_LoadPeerConfig depends on
// NvrCfg_FillSlots.
int cfg_PostUnloadPeerConfig(const char *pcDid) {
    SEAM_FORWARD(g_struChannelSlots.pfunPostUnloadPeerConfig, -1, pcDid);
}

struct stru_NQ_STORAGE_INFO *cfg_GetPeerStorage(const char *pcDid) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetPeerStorage, nullptr, pcDid);
}

// Unlike the lookups around it, a non-null result belongs to the caller, who has to release it.
struct stru_QUIL_LIST *cfg_GetSubDeviceInfos(const char *pcDid) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetSubDeviceInfos, nullptr, pcDid);
}

struct stru_NQ_NVR_SUBDEV_NODE *cfg_GetSubDeviceInfo(const char *pcDid, int iChannel) {
    SEAM_FORWARD(g_struChannelSlots.pfunGetSubDeviceInfo, nullptr, pcDid, iChannel);
}

int cfg_OnChannelChanged(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struNvrCfgSlots.pfunOnChannelChanged, -1, pcDid);
}
namespace {
stru_NVRCFG_CMD_SLOTS g_struNvrCfgCmdSlots;
}

void NvrCfg_FillCmdSlots(const stru_NVRCFG_CMD_SLOTS *pstruSlots) { SEAM_FILL(g_struNvrCfgCmdSlots, pstruSlots); }

int handleConfigRsp(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind, const ST_KESTA_JSON *pstruBody,
                    int iCode) {
    // pstruBody is only lent to the slot, so the caller still frees it whatever the result.
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunHandleConfigRsp, -1, uiReqId, pcDid, iChannel, uiKind, pstruBody, iCode);
}

int handleGetAllSubDevInfoRsp(uint32_t uiReqId, const char *pcDid, const ST_KESTA_JSON *pstruBody, int iCode) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunHandleGetAllSubDevInfoRsp, -1, uiReqId, pcDid, pstruBody, iCode);
}

int cfg_SetDeviceInfo(const char *pcDid, int iChannel, const ST_KESTA_JSON *pstruDeviceInfo) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunSetDeviceInfo, -1, pcDid, iChannel, pstruDeviceInfo);
}

int cfg_OnUnBindChannel(const char *pcDid, int iChannel) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunOnUnBindChannel, -1, pcDid, iChannel);
}

int cfg_SetDeviceName(const char *pcDid, int iChannel, const char *pcName) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunSetDeviceName, -1, pcDid, iChannel, pcName);
}

// A null result leaves the caller with no tree to send or free.
ST_KESTA_JSON *cfg_BuildTimePolicyJson(const struct str_nq_timepolicy_node *pstruPolicy) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunBuildTimePolicyJson, nullptr, pstruPolicy);
}

ST_KESTA_JSON *cfg_BuildLinkagePolicyJson(const struct stru_NQ_AlarmPolicy_Node *pstruPolicy) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunBuildLinkagePolicyJson, nullptr, pstruPolicy);
}

int cfg_SetChannelTimePolicy(const char *pcDid, int iChannel, uint32_t uiOp,
                             const struct str_nq_timepolicy_node *pstruPolicy) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunSetTimePolicy, -1, pcDid, iChannel, uiOp, pstruPolicy);
}

int cfg_SetLinkagePolicy(const char *pcDid, int iChannel, uint32_t uiOp,
                         const struct stru_NQ_AlarmPolicy_Node *pstruPolicy) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunSetLinkagePolicy, -1, pcDid, iChannel, uiOp, pstruPolicy);
}

int cfg_SetChannelInIotProp(const char *pcDid, int iChannel, uint32_t uiType, uint64_t ullId,
                            const ST_KESTA_JSON *pstruProp) {
    SEAM_FORWARD(g_struNvrCfgCmdSlots.pfunSetChannelInIotProp, -1, pcDid, iChannel, uiType, ullId, pstruProp);
}

int cfg_LoadPeerConfig(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struNvrCfgSlots.pfunLoadPeerConfig, -1, pcDid);
}
namespace {
stru_NVRCFG_PEER_SLOTS g_struNvrPeerSlots;
}

void NvrCfg_FillPeerSlots(const stru_NVRCFG_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struNvrPeerSlots, pstruSlots); }

int cfg_OnPeerDeviceStatusChange(const char *pcName, int iStatus) {
    // Only null is refused: an empty name still reaches the slot, unlike the ids checked above.
    if (pcName == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struNvrPeerSlots.pfunOnPeerDeviceStatusChange, -1, pcName, iStatus);
}
