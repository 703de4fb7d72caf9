/*
 * The event module and the disk-space task as the transport reaches them. They fill the slots when they initialise
 * (Event_FillSlots); until then each call gives -1 and logs that once.
 *
 * Their hooks: the event module's start step stores Event_ModuleDataCb, Event_ModuleDataChangeCb and
 * Event_ModuleDataChangeForDayCb in the context (transport/tras_base.h) and registers channel-data type 7. Their
 * life steps join the life-cycle table with NqCore_RegisterModule (NQ_MOD_EVENT, NQ_MOD_DISK).
 */
#ifndef EVENT_SEAM_H
#define EVENT_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Kind-mask bits of a clean request. */
#define DISK_CLEAN_CLOUD 1
#define DISK_CLEAN_EVENT 2
#define DISK_CLEAN_RECORD 4
#define DISK_CLEAN_TIME_ICON 8
#define DISK_CLEAN_PICTURE 16
#define DISK_CLEAN_EVENT2 32

typedef struct stru_EVENT_SLOTS {
    int (*pfunDiskPushCleanMsg)(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask);
    int (*pfunDiskPushGetSizeMsg)(uint32_t uiValue);
    int (*pfunPushDevEventsChanged)(const char *pcDid);
} stru_EVENT_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Event_FillSlots(const stru_EVENT_SLOTS *pstruSlots);

/* Posts a clean request {type 1, reqid, value (days to keep, 0 all), kind mask, device id (empty: every device)} to
 * the disk-space task; -1 when it can't be made, else the push result. */
int DiskSpace_PushCleanMsg(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask);
/* Posts a size request {type 0, caller value}; the size comes later through the callback of
 * NQ_SetGetLocalCacheSizeCbFunc. -1 when it can't be made, else the push result. */
int DiskSpace_PushGetSizeMsg(uint32_t uiValue);
/* Pushes an events-changed message for the device on the event queue; 0, or -1. */
int Event_PushDevEventsChanged(const char *pcDid);

/* ---- the wake report of the peer module ---- */

typedef struct stru_EVENT_PEER_SLOTS {
    int (*pfunNotifyNewIotEvent)(const char *pcDid, uint32_t uiAIIoTType, uint32_t uiEventId);
} stru_EVENT_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Event_FillPeerSlots(const stru_EVENT_PEER_SLOTS *pstruSlots);
/* Hands the new-event callback of NQ_SetEventCbFuncs a new-event record with AIIoTType, EventID, AIIoTID 0 and
 * PushFlag 1, every other field zero or empty; 0, or -1 without the module or callback. */
int Event_NotifyNewIotEvent(const char *pcDid, uint32_t uiAIIoTType, uint32_t uiEventId);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_SEAM_H */
