// The access-point join exports, and the command seam's forwarders they reach the command task through (kept here
// so the command module's own files stay its own).
#include "account/acc_store.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_seam.h"
#include "transport/seam_util.h"

namespace {
// Asks the command task to join a device to a group through an access point. Both exports end in
// JoinByAp, which picks the old or the new protocol from the device's stored flag and calls the
// matching AccCmd forwarder. The forwarders go through the function slots in this variable, which
// Cmd_FillSlots sets, so the slots have to be filled before a join can reach the command module.
stru_CMD_SLOTS g_struCmdSlots;

const char *Safe(const char *pc) { return pc != nullptr ? pc : ""; }

int JoinByAp(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid, const char *pcPassword,
             const char *pcBindCode, int iNativeUser, const char *pcDstArea, const char *pcCountry) {
    // The device id is the one text that must be present, as the protocol choice depends on it;
    // the others may be null and are passed on as "".
    if (pcDid == nullptr || pcDid[0] == '\0') {
        ACC_LOG(QUIL_LOG_ERR, "NQ_NotifyPeerDeviceJoinGroupByAP: no device id");
        return -1;
    }
    // Only a node that says so takes the old protocol; a device without a node is a new one.
    bool bOld = Cfg_GetDevOldFlag(pcDid) == 1;
    // The old protocol has no place for the bind code, the native user flag, the area or the
    // country, so these are dropped on that branch.
    int iRet = bOld ? AccCmd_OldNtfApDeviceJoinGroup(uiReqId, pcDid, Safe(pcGid), Safe(pcSsid), Safe(pcPassword))
                    : AccCmd_SetAndAddPeerApDevice(uiReqId, pcDid, Safe(pcGid), Safe(pcSsid), Safe(pcPassword),
                                                   Safe(pcBindCode), iNativeUser, Safe(pcDstArea), Safe(pcCountry));
    // Password and bind code are left out of the log line on purpose of secrecy; the other values
    // are enough to follow a join.
    ACC_LOG(QUIL_LOG_INFO, "diza %u device %s join group %s by ap, %s protocol, iRet %d", uiReqId, pcDid, Safe(pcGid),
            bOld ? "old" : "new", iRet);
    return iRet;
}
}  // namespace

void Cmd_FillSlots(const stru_CMD_SLOTS *pstruSlots) { SEAM_FILL(g_struCmdSlots, pstruSlots); }

int AccCmd_SetAndAddPeerApDevice(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                 const char *pcPassword, const char *pcBindCode, int iNativeUser,
                                 const char *pcDstArea, const char *pcCountry) {
    SEAM_FORWARD(g_struCmdSlots.pfunSetAndAddPeerApDevice, -1, uiReqId, pcDid, pcGid, pcSsid, pcPassword, pcBindCode,
                 iNativeUser, pcDstArea, pcCountry);
}

int AccCmd_OldNtfApDeviceJoinGroup(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                   const char *pcPassword) {
    SEAM_FORWARD(g_struCmdSlots.pfunOldNtfApDeviceJoinGroup, -1, uiReqId, pcDid, pcGid, pcSsid, pcPassword);
}

int NQ_NotifyPeerDeviceJoinGroupByAP(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                     const char *pcPassword, const char *pcBindCode, int iNativeUser) {
    // Empty area and country stand for "not given", the same as null in the Ex variant.
    return JoinByAp(uiReqId, pcDid, pcGid, pcSsid, pcPassword, pcBindCode, iNativeUser, "", "");
}

int NQ_NotifyPeerDeviceJoinGroupByAPEx(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                       const char *pcPassword, const char *pcBindCode, int iNativeUser,
                                       const char *pcDstArea, const char *pcCountry) {
    return JoinByAp(uiReqId, pcDid, pcGid, pcSsid, pcPassword, pcBindCode, iNativeUser, pcDstArea, pcCountry);
}
