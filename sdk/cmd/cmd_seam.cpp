// Command-client seam: forwards to the command client's slots, or takes the failure path until it is present.
#include "cmd/cmd_seam.h"

#include "transport/seam_util.h"

namespace {
// Holds two tables of function pointers and the calls that go through them, so that other modules
// can reach the command client without linking to its functions. The client fills a table when it
// initialises and empties it with NULL when it is destroyed. A call through an empty slot gives
// -1, otherwise the result of the slot's function.
stru_CMD_CFG_SLOTS g_struCmdCfgSlots;
}  // namespace

void Cmd_FillCfgSlots(const stru_CMD_CFG_SLOTS *pstruSlots) { SEAM_FILL(g_struCmdCfgSlots, pstruSlots); }

int CfgCmd_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                         const char *pcProp) {
    SEAM_FORWARD(g_struCmdCfgSlots.pfunSetPeerInIotProp, -1, uiReqId, pcDid, uiType, ullId, iChannel, pcProp);
}

int CfgCmd_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                           int iDstUseFlag, const char *pcArea, int iTimeMode) {
    SEAM_FORWARD(g_struCmdCfgSlots.pfunSetPeerZoneAndTime, -1, uiReqId, pcDid, pcTime, iZone, iSyncFlag, iDstUseFlag,
                 pcArea, iTimeMode);
}

int CfgCmd_SetIPCAlarmPolicy(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_AlarmPolicy_Node *pstruPolicy) {
    SEAM_FORWARD(g_struCmdCfgSlots.pfunSetIPCAlarmPolicy, -1, uiReqId, pcDid, pstruPolicy);
}

int CfgCmd_GetAllSubDevInfo(uint32_t uiReqId, const char *pcDid) {
    SEAM_FORWARD(g_struCmdCfgSlots.pfunGetAllSubDevInfo, -1, uiReqId, pcDid);
}

namespace {
stru_CMD_PEER_SLOTS g_struCmdPeerSlots;
}

void Cmd_FillPeerSlots(const stru_CMD_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struCmdPeerSlots, pstruSlots); }

int Cmd_RecvCustomData(const char *pcDid, const uint8_t *pucData, uint32_t uiLen) {
    // Checked before the slot is looked at: a device id is required, and NULL data is accepted
    // only with length 0, which stands for an empty message.
    if (pcDid == nullptr || (pucData == nullptr && uiLen > 0)) {
        return -1;
    }
    SEAM_FORWARD(g_struCmdPeerSlots.pfunRecvCustomData, -1, pcDid, pucData, uiLen);
}
