// The device-command exports that send configuration records: GB settings, video and audio parameters, cruises,
// timer and alarm policies, fences, energy modes and the old-protocol timers.
#include <cstring>

#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"

// Returns 0 for a request that was sent and also for one whose send failed but which is parked for
// a resend, so 0 does not prove the device has been reached.
int NQ_SetGBCfgInfo(uint32_t uiReqId, const char *pcDid, const stru_ST_NQ_GB_CONFIG *pstruGb) {
    CMD_EXPORT_START(pcDid, CMD_OLD_FAIL);
    // A NULL record also gives -1 here. It must not go on to the parked check, because an earlier
    // request with the same reqid and device could still be waiting and would turn the failure
    // into 0.
    if (Cmd_SetPeerGBCfgInfo(uiReqId, pcDid, pstruGb) == 0) {
        return 0;
    }
    // Kept for the resend: an answer can still come.
    return pstruGb != nullptr && Cmd_IsWaitingForLink(uiReqId, pcDid) ? 0 : -1;
}

int NQ_SetPeerCamEncParam(uint32_t uiReqId, const char *pcDid, int iCamId, int iStreamId,
                          const stru_NQ_STREAM_NODE *pstruParam) {
    // The macro can return from this function. An old-protocol device gets 0 although nothing is
    // sent, while a NULL or invalid id gives -1.
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    return Cmd_SetPeerVideoParam(uiReqId, pcDid, iCamId, iStreamId, pstruParam);
}

int NQ_SetAudioParam(uint32_t uiReqId, const char *pcDid, const ST_NQ_AUDIO_NODE *pstruParam) {
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    return Cmd_SetAudioParam(uiReqId, pcDid, pstruParam);
}

int NQ_AddPeerPtzCruise(uint32_t uiReqId, const char *pcDid, const stru_CFG_CRUISE_NODE *pstruCruise) {
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    return Cmd_AddPeerPtzCruise(uiReqId, pcDid, pstruCruise);
}

int NQ_DeletePeerPtzCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId) {
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    return Cmd_DeletePeerPtzCruise(uiReqId, pcDid, iCruiseId);
}

int NQ_SetTimerPolicy(uint32_t uiReqId, const char *pcDid, const str_nq_timepolicy_node *pstruPolicy) {
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    char acDid[CMD_DID_LEN + 1];
    // For an id such as "DID_3", acDid receives "DID" and the channel is 3. A recorder named alone
    // gives channel 0, and any other device gives -1 with its whole id copied.
    const int iChannel = Cmd_SplitRecorderDid(pcDid, acDid, sizeof(acDid));
    if (iChannel == -1) {
        return setIPCTimerPolicy(uiReqId, acDid, pstruPolicy);
    }
    // Besides 0 and -1 this can give -2, when the channel's policy object can't be built.
    return setNVRTimerPolicy(uiReqId, acDid, iChannel, pstruPolicy);
}

int NQ_DeleteTimerPolicy(uint32_t uiReqId, const char *pcDid, uint32_t uiPolicyId) {
    CMD_EXPORT_START(pcDid, CMD_OLD_ZERO);
    char acDid[CMD_DID_LEN + 1];
    const int iChannel = Cmd_SplitRecorderDid(pcDid, acDid, sizeof(acDid));
    return Cmd_DeleteTimerPolicy(uiReqId, acDid, iChannel, uiPolicyId);
}

int NQ_SetAlarmPolicy(uint32_t uiReqId, const char *pcDid, const stru_NQ_AlarmPolicy_Node *pstruPolicy) {
    // Unlike the timer policy exports, an old-protocol device gets -1 and a log line here, not 0.
    CMD_EXPORT_START(pcDid, CMD_OLD_LATER);
    char acDid[CMD_DID_LEN + 1];
    const int iChannel = Cmd_SplitRecorderDid(pcDid, acDid, sizeof(acDid));
    // No branch on -1 is needed, since this builder hands channel -1 to setIPCAlarmPolicy itself.
    return setNVRLinkagePolicy(uiReqId, acDid, iChannel, pstruPolicy);
}

int NQ_DeleteAlarmPolicy(uint32_t uiReqId, const char *pcDid, uint32_t uiAIIoTType, uint64_t ullAIIoTID,
                         uint32_t uiPolicyId) {
    CMD_EXPORT_START(pcDid, CMD_OLD_LATER);
    char acDid[CMD_DID_LEN + 1];
    const int iChannel = Cmd_SplitRecorderDid(pcDid, acDid, sizeof(acDid));
    // The builder takes the policy id before the type and id, the reverse of this export's order.
    return Cmd_DeleteAlarmPolicy(uiReqId, acDid, iChannel, uiPolicyId, uiAIIoTType, ullAIIoTID);
}

int NQ_SetNVRIngnorePrompt(uint32_t uiReqId, const char *pcDid, int iFlag) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    // Only flag 1 sends anything. The id is checked first, so a bad id gives -1 whatever the flag
    // is.
    if (iFlag != 1) {
        return -2;
    }
    stru_NQ_AlarmPolicy_Node struPolicy = {};
    struPolicy.uiUsed = 1;
    struPolicy.AIIoTType = 1013;
    struPolicy.AIIoTID = 1;
    struPolicy.PolicyID = 1012;
    // The id goes on whole, without a channel split, and the fixed channel 0 selects the linkage
    // policy path.
    return setNVRLinkagePolicy(uiReqId, pcDid, 0, &struPolicy);
}

int NQ_AddFenceCoordinate(uint32_t uiReqId, const char *pcDid, int iDirection, const stru_QUIL_LIST *pstruPoints) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    // The direction is not range-checked: -1 would go on as 4294967295.
    return Cmd_AddFenceCoordinate(uiReqId, pcDid, static_cast<uint32_t>(iDirection), pstruPoints);
}

int NQ_DelFenceCoordinate(uint32_t uiReqId, const char *pcDid, const uint32_t *puiRegionIds, uint32_t uiCount) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    // A NULL array is accepted only with a count of 0, so the builder never gets a count without
    // ids to read.
    if (puiRegionIds == nullptr && uiCount > 0) {
        return -1;
    }
    return Cmd_DelFenceCoordinate(uiReqId, pcDid, puiRegionIds, uiCount);
}

int NQ_ChangeFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, int iDirection,
                             const stru_QUIL_LIST *pstruPoints) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    return Cmd_ChangeFenceCoordinate(uiReqId, pcDid, uiRegionId, static_cast<uint32_t>(iDirection), pstruPoints);
}

int NQ_SetPeerEnergyModelParam(uint32_t uiReqId, const char *pcDid, const stru_CFG_ENERGY_MODE_NODE *pstruMode) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    return Cmd_SetPeerEnergyModelParam(uiReqId, pcDid, pstruMode);
}

namespace {

int OldProtocolOnly(const char *pcFunc, uint32_t uiReqId, const char *pcDid) {
    // The export's name comes in as a parameter because __func__ here would name this helper.
    Quil_LogPrintf(pcFunc, __LINE__, CMD_LOG_MODULE, QUIL_LOG_ERR,
                   "reqid %u peer %s: the old command protocol is not supported, nothing sent", uiReqId,
                   pcDid == nullptr ? "(null)" : pcDid);
    return -1;
}

}  // namespace

int NQ_SetOldTimerRecord(uint32_t uiReqId, const char *pcDid, const stru_QUIL_LIST * /*pstruSchedule*/) {
    // The old-protocol flag is not looked at, so every valid id ends in the logged -1 below.
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    return OldProtocolOnly(__func__, uiReqId, pcDid);
}

int NQ_SetOldInnerDacTimer(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_OLD_DAC_TIMER * /*pstruTimer*/) {
    CMD_EXPORT_START(pcDid, CMD_OLD_NONE);
    return OldProtocolOnly(__func__, uiReqId, pcDid);
}
