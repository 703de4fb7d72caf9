// Configuration-task and device-configuration seams: forward to the modules' slots, or take the failure path (and
// "no node") until the modules are present.
#include "cfg/cfg_seam.h"

#include "cfg/devcfg_seam.h"
#include "transport/seam_util.h"

#include <atomic>

namespace {
stru_CFG_TASK_SLOTS g_struCfgTaskSlots;
stru_DEVCFG_SLOTS g_struDevCfgSlots;
std::atomic<PFUN_DEVCFG_GROUP_PRESENCE> g_pfunGroupPresence{nullptr};
std::atomic<PFUN_DEVCFG_VALUE> g_pfunLanguage{nullptr};
std::atomic<PFUN_DEVCFG_VALUE> g_pfunProductFlag{nullptr};
std::atomic<PFUN_CFG_PARSE_ITEMS> g_pfunItemApplier{nullptr};
}  // namespace

void CfgTask_FillSlots(const stru_CFG_TASK_SLOTS *pstruSlots) { SEAM_FILL(g_struCfgTaskSlots, pstruSlots); }

void CfgTask_MergeSlots(const stru_CFG_TASK_SLOTS *pstruSlots) {
    if (pstruSlots == nullptr) {
        return;
    }
    if (pstruSlots->pfunSetLinkSvrAddr != nullptr) {
        g_struCfgTaskSlots.pfunSetLinkSvrAddr = pstruSlots->pfunSetLinkSvrAddr;
    }
    if (pstruSlots->pfunSetRedirectFlag != nullptr) {
        g_struCfgTaskSlots.pfunSetRedirectFlag = pstruSlots->pfunSetRedirectFlag;
    }
    if (pstruSlots->pfunSetAddDevState != nullptr) {
        g_struCfgTaskSlots.pfunSetAddDevState = pstruSlots->pfunSetAddDevState;
    }
}

int Cfg_SetLinkSvrAddr(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain) {
    SEAM_FORWARD(g_struCfgTaskSlots.pfunSetLinkSvrAddr, -1, pcIpv4, pcIpv6, usPort, pcDomain);
}

void Cfg_SetRedirectFlag(uint8_t ucFlag) { SEAM_RUN(g_struCfgTaskSlots.pfunSetRedirectFlag, ucFlag); }

int Cfg_SetAddDevState(int iState) { SEAM_FORWARD(g_struCfgTaskSlots.pfunSetAddDevState, -1, iState); }

void DevCfg_FillSlots(const stru_DEVCFG_SLOTS *pstruSlots) { SEAM_FILL(g_struDevCfgSlots, pstruSlots); }

int Cfg_GetDevAwakeAbility(const char *pcDid, uint8_t *pucAwake) {
    if (pcDid == nullptr || pcDid[0] == '\0' || pucAwake == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunGetAwakeAbility, -1, pcDid, pucAwake);
}

int DevCfgSeam_FindAndCreatPeerDevNode(const char *pcGid, const char *pcDid, stru_DEVCFG_NODE_VIEW *pstruOut) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunFindAndCreatPeerDevNode, -1, pcGid, pcDid, pstruOut);
}

int DevCfgSeam_SetPeerDevSyncState(const char *pcDid, int iState) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunSetPeerDevSyncState, -1, pcDid, iState);
}

int DevCfgSeam_UnloadPeerConfig(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return 0;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunUnloadPeerConfig, 0, pcDid);
}

int DevCfgSeam_ReqAllDevIotStatus(void) { SEAM_FORWARD(g_struDevCfgSlots.pfunReqAllDevIotStatus, -1); }

int Cfg_GetDevOldFlag(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return 0;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunGetOldDevFlag, 0, pcDid);
}

void CfgTask_SetItemApplier(PFUN_CFG_PARSE_ITEMS pfunApplier) { g_pfunItemApplier = pfunApplier; }

int Cfg_ParsePeerCfgItems(struct stru_CFG_PEERDEV_NODE *pstruNode, const ST_KESTA_JSON *pstruBody) {
    SEAM_FORWARD(g_pfunItemApplier.load(), -1, pstruNode, pstruBody);
}

void DevCfg_SetGroupPresenceSource(PFUN_DEVCFG_GROUP_PRESENCE pfunSource) { g_pfunGroupPresence = pfunSource; }
void DevCfg_SetLanguageSource(PFUN_DEVCFG_VALUE pfunSource) { g_pfunLanguage = pfunSource; }
void DevCfg_SetProductFlagSource(PFUN_DEVCFG_VALUE pfunSource) { g_pfunProductFlag = pfunSource; }

int DevCfg_GetGroupPresence(const char *pcGroupId, const char *pcDid) {
    PFUN_DEVCFG_GROUP_PRESENCE pfun = g_pfunGroupPresence;
    return pfun != nullptr ? pfun(pcGroupId, pcDid) : 0;
}

int DevCfg_GetLanguage(void) {
    PFUN_DEVCFG_VALUE pfun = g_pfunLanguage;
    return pfun != nullptr ? pfun() : 0;
}

int DevCfg_GetProductFlag(void) {
    PFUN_DEVCFG_VALUE pfun = g_pfunProductFlag;
    return pfun != nullptr ? pfun() : 0;
}
// ---- the store as the command client reaches it ----

namespace {
stru_DEVCFG_CMD_SLOTS g_struDevCfgCmdSlots;
}

void DevCfg_FillCmdSlots(const stru_DEVCFG_CMD_SLOTS *pstruSlots) { SEAM_FILL(g_struDevCfgCmdSlots, pstruSlots); }

const stru_DEVCFG_CMD_SLOTS *DevCfg_CmdSlots(void) { return &g_struDevCfgCmdSlots; }

int Cfg_GetPeerDevView(const char *pcDid, stru_CFG_DEV_VIEW *pstruOut) {
    SEAM_FORWARD(g_struDevCfgCmdSlots.pfunGetPeerDevView, -1, pcDid, pstruOut);
}

int Cfg_SetPeerItemDirty(const char *pcDid, uint32_t uiBit) {
    SEAM_FORWARD(g_struDevCfgCmdSlots.pfunSetPeerItemDirty, -1, pcDid, uiBit);
}
namespace {
stru_DEVCFG_PEER_SLOTS g_struDevCfgPeerSlots;
}

void DevCfg_FillPeerSlots(const stru_DEVCFG_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struDevCfgPeerSlots, pstruSlots); }

int DevCfgSeam_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable) {
    if (pcDid == nullptr || pcGroupId == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struDevCfgPeerSlots.pfunSetPeerDevCanUseStatus, -1, pcDid, pcGroupId, uiOldFlag, iCanUse, iUsable);
}

int Cfg_PeerDevHasChargeInUse(const char *pcDid) {
    if (pcDid == nullptr) {
        return 0;
    }
    SEAM_FORWARD(g_struDevCfgPeerSlots.pfunHasChargeInUse, 0, pcDid);
}
