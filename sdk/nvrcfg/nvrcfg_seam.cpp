// Recorder-channel configuration seam: forwards to the manager's slots, or gives -1 until it is present.
#include "nvrcfg/nvrcfg_seam.h"

#include "transport/seam_util.h"

namespace {
stru_NVRCFG_SLOTS g_struNvrCfgSlots;
}

void NvrCfg_FillSlots(const stru_NVRCFG_SLOTS *pstruSlots) { SEAM_FILL(g_struNvrCfgSlots, pstruSlots); }

int cfg_OnSubDeviceStatusChange(const char *pcDid, int iChannel, int iState, uint64_t ullTime) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struNvrCfgSlots.pfunOnSubDeviceStatusChange, -1, pcDid, iChannel, iState, ullTime);
}

int cfg_AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return -1;
    }
    SEAM_FORWARD(g_struNvrCfgSlots.pfunAddLoadConfigTask, -1, pcDid, iChannel, uiKind, iMaxTries);
}

namespace {
stru_NVRCFG_PEER_SLOTS g_struNvrPeerSlots;
}

void NvrCfg_FillPeerSlots(const stru_NVRCFG_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struNvrPeerSlots, pstruSlots); }

int cfg_OnPeerDeviceStatusChange(const char *pcName, int iStatus) {
    if (pcName == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struNvrPeerSlots.pfunOnPeerDeviceStatusChange, -1, pcName, iStatus);
}
