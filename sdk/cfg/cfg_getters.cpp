// The exported getters of the configuration records, channel ids, timer conversions and the configuration-change
// callback. Getters take no node mutex: they hand out pointers into records that live until NQ_Destroy.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/cfg_store.h"
#include "cmd/cmd_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

namespace {

// Answers lookups of configuration by string id and hands out pointers into the held records. An
// id is a bare DID or a DID with a channel, such as "ABC_2". Several getters first ask
// RecorderChannel, which sends recorder ids to the channel configuration and leaves the others to
// the device's own node. Application callbacks are kept in atomics and called by the Cfg_Notify
// functions. The remaining functions convert channel ids and timer windows.
std::atomic<PFUN_NQ_DeviceCfgChange> g_pfunCfgChange{nullptr};
std::atomic<PFUN_NQ_DeviceUpgradeStatus> g_pfunUpgradeStatus{nullptr};
std::atomic<PFUN_NQ_SubDevStatusChanged> g_pfunSubDevStatus{nullptr};

// Calls a stored application callback, skipped while it is unset.
template <typename F, typename... A>
void CallIfSet(const std::atomic<F> &cb, A... args) {
    // Read once into a local, so a callback cleared by another thread between the test and the
    // call cannot turn into a null call.
    F pfun = cb.load();
    if (pfun != nullptr) {
        pfun(args...);
    }
}

// The node of an exported id; NULL for an id that no node may have.
stru_CFG_PEERDEV_NODE *NodeOf(const char *pcId) {
    if (CfgStore_DidValid(pcId) != 0) {
        return nullptr;
    }
    return Cfg_FindPeerDevNode(pcId);
}

// Goes by the DevType in the node's record, so an id is routed to the channel configuration only
// while that field holds one of these two values.
bool IsRecorder(const stru_CFG_PEERDEV_NODE *n) {
    return n->struDevInfo.DevType == 4 || n->struDevInfo.DevType == 3103;
}

void LogNoChannel(const char *pcFunc, const char *pcDid, int iChannel) {
    Quil_LogPrintf(pcFunc, __LINE__, "cfg_cache", QUIL_LOG_ERR, "Not found channel[%s-%d] config ", pcDid, iChannel);
}

// Splits a channel id; true when its DID part names a recorder (then pcDid and *piChannel hold the parts).
bool RecorderChannel(const char *pcId, char (&acDid)[33], int32_t *piChannel) {
    // On false the parts may already be written but do not count; the getters for cameras,
    // policies and inner IoT then look up the whole id as a device.
    if (pcId == nullptr || NQ_SplitPeerDid(pcId, acDid, piChannel) != 0) {
        return false;
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(acDid);
    if (n == nullptr || !IsRecorder(n)) {
        return false;
    }
    // A bare recorder DID stands for its channel 0.
    if (*piChannel == -1) {
        *piChannel = 0;
    }
    return true;
}

// A recorder channel's record from the channel configuration, with the "not found" line when the channel has no
// entry at all (a channel that lacks only the asked camera is not logged).
template <typename T>
T *OrNotFound(T *p, const char *pcFunc, const char *pcDid, int iChannel) {
    if (p == nullptr && cfg_GetChannelCameraCount(pcDid, iChannel) < 0) {
        LogNoChannel(pcFunc, pcDid, iChannel);
    }
    return p;
}

stru_CFG_CAMERA_NODE *CameraOf(stru_CFG_PEERDEV_NODE *n, int iCamId) {
    // A null node is accepted, so callers can pass NodeOf's result straight in. While the camera
    // sign is 0 the node counts as having no camera configuration, whatever its list holds.
    if (n == nullptr || n->auiSign[CFG_SIGN_CAMERA] == 0) {
        return nullptr;
    }
    stru_QUIL_LIST_ITER struIter;
    for (auto *c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopHead(&n->struCamInfo.struCamList, &struIter));
         c != nullptr;
         c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopNext(&n->struCamInfo.struCamList, &struIter))) {
        if (c->CamId == iCamId) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

void CfgGetters_FillCamSummary(stru_CFG_CAMERA_SUMMARY *s, const stru_CFG_CAMERA_NODE *c) {
    s->VoicePlayAbility = c->VoicePlayAbility;
    s->MicroPhoneAbility = c->MicroPhoneAbility;
    s->OSDSetAbility = c->OSDSetAbility;
    s->IRRedAbility = c->IRRedAbility;
    s->InversionAbility = c->InversionAbility;
    s->MirrorAbility = c->MirrorAbility;
    s->StorageAbility = c->StorageAbility;
    s->RingToneSetAbility = c->RingToneSetAbility;
    s->RingToneDecAbility = c->RingToneDecAbility;
    s->OSDAblity = c->OSDAblity;
    s->HumanRgnAblity = c->HumanRgnAblity;
    s->CamStatus = c->CamStatus;
    s->MicroPhoneStatus = c->MicroPhoneStatus;
    s->InversionType = c->InversionType;
    s->MirrorType = c->MirrorType;
    s->IRRedMode = c->IRRedMode;
    s->StorageStatus = c->StorageStatus;
    s->Volumn = c->Volumn;
    s->FullColorMode = c->FullColorMode;
    // The values above are copies, but the audio list is the camera record's own, so it shows
    // later changes and must not be freed through the summary.
    s->pstruAudioList = const_cast<stru_QUIL_LIST *>(&c->struAudioList);
}

void CfgGetters_FillSplitSummary(stru_CFG_SPLITCAM_SUMMARY *s, const stru_CFG_CAMERA_NODE *c) {
    s->PTZMode = c->PTZMode;
    s->SupportPtz = c->SupportPtz;
    s->PositionAbility = c->PositionAbility;
    s->StreamCount = c->StreamCount;
    s->pstruSensor = c;
    s->pstruStreamerList = const_cast<stru_QUIL_LIST *>(&c->struStreamerList);
}

// The callback runs on the calling thread, so the caller waits for it and keeps any lock it holds
// meanwhile.
void Cfg_NotifyCfgChange(const char *pcDid, uint32_t uiConfType) {
    CallIfSet(g_pfunCfgChange, pcDid, static_cast<int32_t>(uiConfType));
}

void Cfg_NotifyUpgradeStatus(const char *pcDid, int32_t iStatus, int32_t iValue) {
    CallIfSet(g_pfunUpgradeStatus, pcDid, iStatus, iValue);
}

void Cfg_NotifySubDevStatus(const char *pcDid, int32_t iChannel, int32_t iState) {
    CallIfSet(g_pfunSubDevStatus, pcDid, iChannel, iState);
}

// There is one slot per event: a new callback replaces the old one and null turns it off. A
// notification that has already loaded the old pointer can still call it after this returns.
int NQ_SetDeviceCfgChangeCbFunc(PFUN_NQ_DeviceCfgChange pfunCb) {
    g_pfunCfgChange = pfunCb;
    return 0;
}

int NQ_SetDeviceUpgradeStatusCbFunc(PFUN_NQ_DeviceUpgradeStatus pfunCb) {
    g_pfunUpgradeStatus = pfunCb;
    return 0;
}

int NQ_SetSubDevStatusChangedCb(PFUN_NQ_SubDevStatusChanged pfunCb) {
    g_pfunSubDevStatus = pfunCb;
    return 0;
}

// The id is looked up whole, without splitting off a channel. NULL means an invalid id or one
// without a node; no sign is tested, so a record that is not filled yet is returned too.
#define CFG_RECORD_GETTER(name, type, field)       \
    type *name(const char *pcDid) {                \
        stru_CFG_PEERDEV_NODE *n = NodeOf(pcDid);  \
        return n != nullptr ? &n->field : nullptr; \
    }

CFG_RECORD_GETTER(NQ_GetDevInfo, stru_NQ_DEVICE_INFO, struDevInfo)
CFG_RECORD_GETTER(NQ_GetAiInfo, stru_NQ_AI_INFO, struAi)
CFG_RECORD_GETTER(NQ_GetIotHubInfo, stru_CFG_IOTHUB_INFO, struIotHub)
CFG_RECORD_GETTER(NQ_GetAlgorithmEvents, stru_NQ_ALGORITHM_INFO, struAlgorithm)
CFG_RECORD_GETTER(NQ_GetFenceInf, stru_CFG_FENCE_INFO, struFence)
CFG_RECORD_GETTER(NQ_GetPtzPresetInfo, stru_NQ_PTZ_PRESET_INFO, struPtz)
CFG_RECORD_GETTER(NQ_GetEnergyModelInfo, str_NQ_ENERGYMODEL_INFO, struEnergy)
CFG_RECORD_GETTER(NQ_GetServerSetInf, stru_CFG_SERVERSET_INFO, struServerSet)
CFG_RECORD_GETTER(NQ_GetPeerAppSetting, stru_NQ_APP_SETTING, struAppSetting)
CFG_RECORD_GETTER(NQ_GetPeerChargeInf, stru_CFG_CHARGE_INFO, struCharge)
CFG_RECORD_GETTER(NQ_GetSceneMode, stru_CFG_SCENEMODE_INFO, struSceneMode)
CFG_RECORD_GETTER(NQ_GetChannels, stru_CFG_CHANNEL_INFO, struChannel)

stru_NQ_INNERIOT_INFO *NQ_GetInnerIotInfo(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return OrNotFound(cfg_GetInnerIoTCacheConfig(acDid, iChannel), __func__, acDid, iChannel);
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(pcId);
    return n != nullptr ? &n->struInIot : nullptr;
}

stru_CFG_CAMERA_NODE *NQ_GetCameraInfo(const char *pcId, int iCamId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return OrNotFound(cfg_GetCameraCacheConfig(acDid, iChannel, iCamId), __func__, acDid, iChannel);
    }
    return CameraOf(NodeOf(pcId), iCamId);
}

stru_CFG_CAMERA_SUMMARY *NQ_GetOverAllCamCfg(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return OrNotFound(cfg_GetOverAllCameraCacheConfig(acDid, iChannel), __func__, acDid, iChannel);
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(pcId);
    // Camera 0 stands for the whole device here. The summary lives in the node and is refilled on
    // each call, so a pointer from an earlier call shows the new values.
    const stru_CFG_CAMERA_NODE *c = CameraOf(n, 0);
    if (c == nullptr) {
        return nullptr;
    }
    CfgGetters_FillCamSummary(&n->struCamSummary, c);
    return &n->struCamSummary;
}

stru_CFG_SPLITCAM_SUMMARY *NQ_GetSplitCamCfg(const char *pcId, int iCamId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return OrNotFound(cfg_GetSplitCamCameraCacheConfig(acDid, iChannel, iCamId), __func__, acDid, iChannel);
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(pcId);
    stru_CFG_CAMERA_NODE *c = CameraOf(n, iCamId);
    if (c == nullptr) {
        return nullptr;
    }
    // One summary serves all cameras of the node: asking for camera 0 and then camera 1 returns
    // the same pointer, which now describes camera 1. Read or copy the result before the next
    // call.
    CfgGetters_FillSplitSummary(&n->struSplitSummary, c);
    return &n->struSplitSummary;
}

int NQ_GetCameraCnt(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    // An id that cannot be split counts as one camera. There is no recorder test, so a bare DID is
    // passed on with channel -1.
    if (pcId == nullptr || NQ_SplitPeerDid(pcId, acDid, &iChannel) != 0) {
        return 1;
    }
    return cfg_GetCameraMngCacheConfig(acDid, iChannel);
}

int NQ_GetCameraWorkType(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    // Recorder channels, unknown ids and devices without camera configuration all give 0, so the
    // result cannot tell them apart.
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return 0;
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(pcId);
    return n != nullptr && n->auiSign[CFG_SIGN_CAMERA] != 0 ? n->struCamInfo.CamWorkType : 0;
}

stru_QUIL_LIST *NQ_GetAlarmPolicyList(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return Cfg_GetPeerAlarmPolicyList(acDid, iChannel);
    }
    return NodeOf(pcId) != nullptr ? Cfg_GetPeerAlarmPolicyList(pcId, -1) : nullptr;
}

stru_QUIL_LIST *NQ_GetTimerPolicyList(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (RecorderChannel(pcId, acDid, &iChannel)) {
        return Cfg_GetPeerTimerPolicyList(acDid, iChannel);
    }
    return NodeOf(pcId) != nullptr ? Cfg_GetPeerTimerPolicyList(pcId, -1) : nullptr;
}

stru_CFG_CHANNEL_NODE *NQ_GetChannel(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    // A bare DID splits to channel -1 and is refused here, so the id must name a channel.
    if (pcId == nullptr || NQ_SplitPeerDid(pcId, acDid, &iChannel) != 0 || iChannel < 0) {
        return nullptr;
    }
    stru_CFG_PEERDEV_NODE *n = NodeOf(acDid);
    if (n == nullptr) {
        return nullptr;
    }
    stru_QUIL_LIST_ITER struIter;
    stru_QUIL_LIST *pstruList = &n->struChannel.struChannelList;
    for (auto *c = static_cast<stru_CFG_CHANNEL_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); c != nullptr;
         c = static_cast<stru_CFG_CHANNEL_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        if (c->uiUsed != 0 && c->ChanID == iChannel) {
            return c;
        }
    }
    return nullptr;
}

int NQ_GetSyncCfgStatus(const char *pcDid, int32_t *piStatus) {
    stru_CFG_PEERDEV_NODE *n = NodeOf(pcDid);
    if (n == nullptr || piStatus == nullptr) {
        return -1;
    }
    // The return value only says whether the question was valid. The answer is 0 for state 3, the
    // pending mask for state 2 (bits 0x1 and 0x4 give 5) and -1 for other states.
    int iState = n->iSyncState;
    *piStatus = iState == 3 ? 0 : iState == 2 ? static_cast<int32_t>(n->uiPendingMask) : -1;
    return 0;
}

int NQ_CheckBoolLocalNet(const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        return 0;
    }
    return Tras_CheckLocalNetType(pcDid) > 0 ? 1 : 0;
}

int NQ_GetPeerRelayModeOpenFlag(const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        return -1;
    }
    return Tras_GetPeerRelayMode(pcDid);
}

// ---- recorder records held by the recorder channel configuration ----

stru_NQ_STORAGE_INFO *NQ_GetPeerStorage(const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        return nullptr;
    }
    return cfg_GetPeerStorage(pcDid);
}

stru_QUIL_LIST *NQ_GetSubDeviceInfos(const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        return nullptr;
    }
    // The answer refreshes the channel configuration later; the list below is what is held now.
    if (CfgCmd_GetAllSubDevInfo(Quil_GetSessionId(), pcDid) != 0) {
        // A failed request does not fail the getter; the held list is still returned.
        CFG_LOG(QUIL_LOG_WARN, "peer %s sub-device request not sent", pcDid);
    }
    return cfg_GetSubDeviceInfos(pcDid);
}

stru_NQ_NVR_SUBDEV_NODE *NQ_GetSubDeviceInfo(const char *pcId) {
    char acDid[33];
    int32_t iChannel = -1;
    if (!RecorderChannel(pcId, acDid, &iChannel)) {
        return nullptr;
    }
    stru_NQ_NVR_SUBDEV_NODE *p = cfg_GetSubDeviceInfo(acDid, iChannel);
    if (p == nullptr) {
        Quil_LogPrintf(__func__, __LINE__, "nvr_cfg", QUIL_LOG_ERR, "Not found %s-%d device config", acDid, iChannel);
    }
    return p;
}

int NQ_ReleaseSubDeviceInfos(stru_QUIL_LIST *pstruList) {
    if (pstruList == nullptr) {
        return 0;
    }
    // Each record is unlinked before it is freed, and the list head goes last. Both must come from
    // the heap, so a list that lies inside a node must not be passed.
    while (void *pvRecord = Quil_list_NodeRmvHead(pstruList)) {
        free(pvRecord);
    }
    free(pstruList);
    return 0;
}

// ---- channel ids ----

int NQ_ConcatPeerDid(char *pcOut, uint32_t uiSize, const char *pcDid, int iChannel) {
    if (pcOut == nullptr || pcDid == nullptr || uiSize < 1) {
        return -2;
    }
    // Channel -1 means no channel: "ABC" with 2 gives "ABC_2", with -1 just "ABC". Either way the
    // result is cut to the buffer and terminated.
    if (iChannel != -1) {
        snprintf(pcOut, uiSize, "%s_%d", pcDid, iChannel);
    } else {
        size_t uiLen = strnlen(pcDid, uiSize - 1);
        memcpy(pcOut, pcDid, uiLen);
        pcOut[uiLen] = '\0';
    }
    return 0;
}

int NQ_SplitPeerDid(const char *pcId, char pcOutDid[33], int32_t *piChannel) {
    if (pcId == nullptr || pcOutDid == nullptr || piChannel == nullptr) {
        return -2;
    }
    // The last underscore separates the channel, so "A_B_3" gives "A_B" and 3.
    const char *pcSep = strrchr(pcId, '_');
    size_t uiLen = pcSep != nullptr ? static_cast<size_t>(pcSep - pcId) : strlen(pcId);
    // CFG_DID_LEN must not exceed 32, or the terminator would fall outside the 33-byte output. On
    // failure the output is empty and *piChannel keeps its value.
    if (uiLen > CFG_DID_LEN) {
        pcOutDid[0] = '\0';
        return -1;
    }
    memcpy(pcOutDid, pcId, uiLen);
    pcOutDid[uiLen] = '\0';
    *piChannel = pcSep != nullptr ? atoi(pcSep + 1) : -1;
    return 0;
}

// ---- timers ----

int NQ_Trasform2TimerArrayFormat(uint32_t uiWeek, uint32_t uiStart, uint32_t uiEnd, stru_QUIL_LIST *pstruList) {
    if (pstruList == nullptr) {
        return -2;
    }
    auto add = [pstruList](uint32_t w, uint32_t s, uint32_t e) {
        // The entry hangs in the list by its embedded struNode, which is given the pointer to the
        // whole record.
        auto *t = static_cast<stru_NQ_TIMER_NODE *>(calloc(1, sizeof(stru_NQ_TIMER_NODE)));
        if (t == nullptr) {
            return;
        }
        t->uiWeek = w;
        t->uiStart = s;
        t->uiEnd = e;
        Quil_list_NodeInit(&t->struNode, t);
        Quil_List_NodeAddTail(pstruList, &t->struNode);
    };
    // A window within one day needs a single entry, and the week mask is taken as it is, even 0.
    if (uiStart <= uiEnd) {
        add(uiWeek, uiStart, uiEnd);
        return 0;
    }
    uint32_t uiDay = 0;
    // A start after the end means the window crosses midnight. The lowest set bit counts as the
    // first day, so 0x06 gives 0x02.
    for (uint32_t b = 0x1; b <= 0x40; b <<= 1) {
        if ((uiWeek & b) != 0) {
            uiDay = b;
            break;
        }
    }
    if (uiDay == 0) {
        return -1;
    }
    // Week 0x06, start 79200 and end 21600 become three entries: 0x02 from 79200 to 86399, 0x04
    // from 0 to 21600, and 0x04 from 79200 to 86399. With a single day the last two carry week 0,
    // yet the second still holds the end time that NQ_TrasformFromTimerArray reads back.
    add(uiDay, uiStart, 86399);
    add(uiWeek & ~uiDay, 0, uiEnd);
    add(uiWeek & ~uiDay, uiStart, 86399);
    return 0;
}

int NQ_TrasformFromTimerArray(stru_QUIL_LIST *pstruList, uint32_t *puiWeek, uint32_t *puiStart, uint32_t *puiEnd) {
    if (pstruList == nullptr) {
        return -2;
    }
    // Neutral values for the merge below, and also what an empty list reports.
    uint32_t uiWeek = 0, uiStart = 0, uiEnd = 0xFFFFFFFFu;
    stru_QUIL_LIST_ITER struIter;
    for (auto *t = static_cast<stru_NQ_TIMER_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); t != nullptr;
         t = static_cast<stru_NQ_TIMER_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        // Taking the latest start and the earliest end undoes the split across midnight: starts
        // 79200, 0, 79200 give 79200, and ends 86399, 21600, 86399 give 21600. A single entry
        // comes back unchanged.
        uiWeek |= t->uiWeek;
        uiStart = t->uiStart > uiStart ? t->uiStart : uiStart;
        uiEnd = t->uiEnd < uiEnd ? t->uiEnd : uiEnd;
    }
    // Each output may be null if the caller does not need it.
    if (puiWeek != nullptr) *puiWeek = uiWeek;
    if (puiStart != nullptr) *puiStart = uiStart;
    if (puiEnd != nullptr) *puiEnd = uiEnd;
    return 0;
}
