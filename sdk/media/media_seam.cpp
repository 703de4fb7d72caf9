// Media seam: forwards to the media modules' slots, or takes the failure path until they are present.
#include "media/media_seam.h"

#include "transport/seam_util.h"

namespace {
stru_MEDIA_SLOTS g_struMediaSlots;
}

// Two modules fill this table (the media-server client and the cloud side): each copies only its own entries.
void Media_FillSlots(const stru_MEDIA_SLOTS *pstruSlots) {
    if (pstruSlots == nullptr) {
        g_struMediaSlots = {};
        return;
    }
    if (pstruSlots->pfunSetNetStatus != nullptr) g_struMediaSlots.pfunSetNetStatus = pstruSlots->pfunSetNetStatus;
    if (pstruSlots->pfunCloudPushCleanReq != nullptr) {
        g_struMediaSlots.pfunCloudPushCleanReq = pstruSlots->pfunCloudPushCleanReq;
    }
}

void MultiMedia_SetNetStatus(uint8_t ucNetType) { SEAM_RUN(g_struMediaSlots.pfunSetNetStatus, ucNetType); }

int Md_Cloud_PushCleanReq(const char *pcDid, int iValue) {
    SEAM_FORWARD(g_struMediaSlots.pfunCloudPushCleanReq, -1, pcDid, iValue);
}
