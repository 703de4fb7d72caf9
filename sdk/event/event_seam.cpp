// Event and disk-space seam: forwards to the modules' slots, or gives -1 until they are present.
#include "event/event_seam.h"

#include "transport/seam_util.h"

namespace {
stru_EVENT_SLOTS g_struEventSlots;
}

void Event_FillSlots(const stru_EVENT_SLOTS *pstruSlots) { SEAM_FILL(g_struEventSlots, pstruSlots); }

int DiskSpace_PushCleanMsg(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask) {
    SEAM_FORWARD(g_struEventSlots.pfunDiskPushCleanMsg, -1, uiReqId, pcDid, iValue, iKindMask);
}

int DiskSpace_PushGetSizeMsg(uint32_t uiValue) { SEAM_FORWARD(g_struEventSlots.pfunDiskPushGetSizeMsg, -1, uiValue); }

int Event_PushDevEventsChanged(const char *pcDid) {
    SEAM_FORWARD(g_struEventSlots.pfunPushDevEventsChanged, -1, pcDid);
}

namespace {
stru_EVENT_PEER_SLOTS g_struEventPeerSlots;
}

void Event_FillPeerSlots(const stru_EVENT_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struEventPeerSlots, pstruSlots); }

int Event_NotifyNewIotEvent(const char *pcDid, uint32_t uiAIIoTType, uint32_t uiEventId) {
    if (pcDid == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struEventPeerSlots.pfunNotifyNewIotEvent, -1, pcDid, uiAIIoTType, uiEventId);
}
