// Event and disk-space seam: forwards to the modules' slots, or gives -1 until they are present.
#include "event/event_seam.h"

#include "transport/seam_util.h"

namespace {
// Two modules share this table: the disk-space task fills the first pair of entries, the event
// module the second. While an entry is null, its forwarder gives -1.
stru_EVENT_SLOTS g_struEventSlots;
}

void Event_FillSlots(const stru_EVENT_SLOTS *pstruSlots) { SEAM_FILL(g_struEventSlots, pstruSlots); }

// Writes its own two entries only, so the event module's pair survives whichever module starts or
// stops first. A null table clears the pair, and later disk pushes give -1 again.
void EventSeam_FillDiskSlots(const stru_EVENT_SLOTS *pstruSlots) {
    g_struEventSlots.pfunDiskPushCleanMsg = pstruSlots != nullptr ? pstruSlots->pfunDiskPushCleanMsg : nullptr;
    g_struEventSlots.pfunDiskPushGetSizeMsg = pstruSlots != nullptr ? pstruSlots->pfunDiskPushGetSizeMsg : nullptr;
}

void EventSeam_FillEventSlots(const stru_EVENT_SLOTS *pstruSlots) {
    g_struEventSlots.pfunPushDevEventsChanged = pstruSlots != nullptr ? pstruSlots->pfunPushDevEventsChanged : nullptr;
    g_struEventSlots.pfunPushEventMsg = pstruSlots != nullptr ? pstruSlots->pfunPushEventMsg : nullptr;
}

int DiskSpace_PushCleanMsg(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask) {
    SEAM_FORWARD(g_struEventSlots.pfunDiskPushCleanMsg, -1, uiReqId, pcDid, iValue, iKindMask);
}

int DiskSpace_PushGetSizeMsg(uint32_t uiValue) { SEAM_FORWARD(g_struEventSlots.pfunDiskPushGetSizeMsg, -1, uiValue); }

int Event_PushMsg(int iType, int iRoute, const char *pcDid) {
    SEAM_FORWARD(g_struEventSlots.pfunPushEventMsg, -1, iType, iRoute, pcDid);
}

int Event_PushDevEventsChanged(const char *pcDid) {
    SEAM_FORWARD(g_struEventSlots.pfunPushDevEventsChanged, -1, pcDid);
}

namespace {
// A table of its own, so filling or emptying it leaves the push entries above as they are.
stru_EVENT_CMD_SLOTS g_struEventCmdSlots;
}

void Event_FillCmdSlots(const stru_EVENT_CMD_SLOTS *pstruSlots) { SEAM_FILL(g_struEventCmdSlots, pstruSlots); }

int Event_RecvGetEventListRspFromPeer(uint32_t uiReqId, stru_QUIL_LIST *pstruEvents) {
    SEAM_FORWARD(g_struEventCmdSlots.pfunRecvGetEventListRspFromPeer, -1, uiReqId, pstruEvents);
}

// While the entry is empty the result is -1 and the dates have not moved, so the caller must still
// free them.
int Event_PushCalenderRsp(uint32_t uiReqId, stru_QUIL_LIST *pstruDates) {
    SEAM_FORWARD(g_struEventCmdSlots.pfunPushCalenderRsp, -1, uiReqId, pstruDates);
}

int Event_PushClearLocal(const char *pcDid) { SEAM_FORWARD(g_struEventCmdSlots.pfunPushClearLocal, -1, pcDid); }

namespace {
stru_EVENT_PEER_SLOTS g_struEventPeerSlots;
}

void Event_FillPeerSlots(const stru_EVENT_PEER_SLOTS *pstruSlots) { SEAM_FILL(g_struEventPeerSlots, pstruSlots); }

int Event_NotifyNewIotEvent(const char *pcDid, uint32_t uiAIIoTType, uint32_t uiEventId) {
    // The id is checked before the table is looked at: a null id gives -1 even when the entry is
    // filled.
    if (pcDid == nullptr) {
        return -1;
    }
    SEAM_FORWARD(g_struEventPeerSlots.pfunNotifyNewIotEvent, -1, pcDid, uiAIIoTType, uiEventId);
}
