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

#include "nimbal.h"
#include "quil.h"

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

/* Event-queue messages the group store and the sign-in push. */
#define EVENT_MSG_CLEAR_LOCAL 6        /* forget the cached events of the device (route 1 local) */
#define EVENT_MSG_ADD_AUTO_CHECK 11    /* a device joined a group: check its events in the background */
#define EVENT_MSG_DEL_AUTO_CHECK 12    /* a device left: stop checking it */
#define EVENT_MSG_RELOAD_AUTO_CHECK 13 /* a user signed in: rebuild the checked device list */

typedef struct stru_EVENT_SLOTS {
    int (*pfunDiskPushCleanMsg)(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask);
    int (*pfunDiskPushGetSizeMsg)(uint32_t uiValue);
    int (*pfunPushDevEventsChanged)(const char *pcDid);
    int (*pfunPushEventMsg)(int iType, int iRoute, const char *pcDid);
} stru_EVENT_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Event_FillSlots(const stru_EVENT_SLOTS *pstruSlots);
/* The two modules behind the table fill their own entries only: the disk-space task the clean and size pushes, the
 * event module the other two (NULL empties that module's entries). */
void EventSeam_FillDiskSlots(const stru_EVENT_SLOTS *pstruSlots);
void EventSeam_FillEventSlots(const stru_EVENT_SLOTS *pstruSlots);

/* Posts a clean request {type 1, reqid, value (days to keep, 0 all), kind mask, device id (empty: every device)} to
 * the disk-space task; -1 when it can't be made, else the push result. */
int DiskSpace_PushCleanMsg(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask);
/* Posts a size request {type 0, caller value}; the size comes later through the callback of
 * NQ_SetGetLocalCacheSizeCbFunc. -1 when it can't be made, else the push result. */
int DiskSpace_PushGetSizeMsg(uint32_t uiValue);
/* Pushes an events-changed message for the device on the event queue; 0, or -1. */
int Event_PushDevEventsChanged(const char *pcDid);
/* Pushes an event-queue message (EVENT_MSG_...) with the route and the device id (NULL for none); 0, or -1 when it
 * can't be queued or without the module. */
int Event_PushMsg(int iType, int iRoute, const char *pcDid);

/* ---- what the device command answers hand to the event task ---- */

/* Event record: stru_EVENT_NODE of nimbal.h. */

typedef struct stru_EVENT_CMD_SLOTS {
    int (*pfunRecvGetEventListRspFromPeer)(uint32_t uiReqId, stru_QUIL_LIST *pstruEvents);
    int (*pfunPushCalenderRsp)(uint32_t uiReqId, stru_QUIL_LIST *pstruDates);
    int (*pfunPushClearLocal)(const char *pcDid);
} stru_EVENT_CMD_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Event_FillCmdSlots(const stru_EVENT_CMD_SLOTS *pstruSlots);

/* A device's event-list answer: copies every record (the caller keeps its list) and posts the copies with the reqid
 * to the event task; 0, or -1. */
int Event_RecvGetEventListRspFromPeer(uint32_t uiReqId, stru_QUIL_LIST *pstruEvents);
/* Posts a device's event-calendar answer (message kind 0x200002: reqid, the value 1, the dates): on 0 the records
 * (stru_CMD_DATE_NODE of nimbal.h) were moved out of the list into the message, on -1 they stay the caller's. */
int Event_PushCalenderRsp(uint32_t uiReqId, stru_QUIL_LIST *pstruDates);
/* Posts the drop-device-events request (message kind 0x280006: the value 1, the DID); 0, or -1. */
int Event_PushClearLocal(const char *pcDid);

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
