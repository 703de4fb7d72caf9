// The device configuration store as the AI deployment reads it.
#include "accsvc/accsvc_devcfg.h"
#include "cfg/cfg_store.h"

// Walks from device node to label to picture and answers 0 as soon as one step finds nothing; a
// null argument counts as not held.
int AccSvc_DeviceHoldsFace(const char *pcDid, const char *pcLabelId, const char *pcPicId) {
    if (pcDid == nullptr || pcDid[0] == '\0' || pcLabelId == nullptr || pcPicId == nullptr) {
        return 0;
    }
    stru_CFG_PEERDEV_NODE *pstruDev = Cfg_FindPeerDevNode(pcDid);
    if (pstruDev == nullptr) {
        return 0;
    }
    // l is used only under the node's mutex.
    Quil_MutexLock(pstruDev->hMutex);
    stru_CFG_AI_LABLE_NODE *l = Cfg_AiFindLableNode(&pstruDev->struAi, pcLabelId);
    int iHeld = l != nullptr && Cfg_AiFindPicNode(l, pcPicId) != nullptr ? 1 : 0;
    Quil_MutexUnLock(pstruDev->hMutex);
    return iHeld;
}
