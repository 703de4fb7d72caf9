// Configuration-task and device-configuration seams: forward to the modules' slots, or take the failure path (and
// "no node") until the modules are present.
#include "cfg/cfg_seam.h"

#include "cfg/devcfg_seam.h"
#include "transport/seam_util.h"

namespace {
// Both tables are static and start all null, so a call that comes before the cfg module has filled
// them finds an empty slot and takes its fallback value.
stru_CFG_TASK_SLOTS g_struCfgTaskSlots;
stru_DEVCFG_SLOTS g_struDevCfgSlots;
}  // namespace

void CfgTask_FillSlots(const stru_CFG_TASK_SLOTS *pstruSlots) { SEAM_FILL(g_struCfgTaskSlots, pstruSlots); }

int Cfg_SetLinkSvrAddr(const char *pcIpv4, const char *pcIpv6, uint16_t usPort, const char *pcDomain) {
    SEAM_FORWARD(g_struCfgTaskSlots.pfunSetLinkSvrAddr, -1, pcIpv4, pcIpv6, usPort, pcDomain);
}

void Cfg_SetRedirectFlag(uint8_t ucFlag) { SEAM_RUN(g_struCfgTaskSlots.pfunSetRedirectFlag, ucFlag); }

int Cfg_SetAddDevState(int iState) { SEAM_FORWARD(g_struCfgTaskSlots.pfunSetAddDevState, -1, iState); }

void DevCfg_FillSlots(const stru_DEVCFG_SLOTS *pstruSlots) { SEAM_FILL(g_struDevCfgSlots, pstruSlots); }

// The checks come before the forward because the store's slot function writes through pucAwake
// without testing it.
int Cfg_GetDevAwakeAbility(const char *pcDid, uint8_t *pucAwake) {
    if (pcDid == nullptr || pcDid[0] == '\0' || pucAwake == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunGetAwakeAbility, -1, pcDid, pucAwake);
}

// A missing DID, an empty slot and a device the store does not know all read as 0, so callers
// can't tell them from a device whose flag is clear.
int Cfg_GetDevOldFlag(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return 0;
    }
    SEAM_FORWARD(g_struDevCfgSlots.pfunGetOldDevFlag, 0, pcDid);
}

namespace {
// A table of its own, so filling or emptying the other device slots leaves these as they are.
stru_DEVCFG_PEER_SLOTS g_struDevCfgPeerSlots;
}

void DevCfg_FillPeerSlots(const stru_DEVCFG_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struDevCfgPeerSlots, pstruSlots); }

int Cfg_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable) {
    // Only null is refused here. An empty group id goes through, and the store then keeps the
    // group the node already has.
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
