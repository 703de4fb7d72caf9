/*
 * The event store: the events of every device the user looks at, day by day, in memory and in one JSON file per
 * device, channel, day and route. Route 1 (local: listed by the device) and route 2 (cloud: listed by the platform)
 * are kept apart everywhere. Channel -1 means a camera (no channel).
 *
 * Every Event_Store_ call runs with the event lock held (EventStore_Lock) and does not take it itself. The record
 * helpers (Event_NewNode, Event_FreeNode, the parsers and printers) need no lock.
 */
#ifndef EVENT_STORE_H
#define EVENT_STORE_H

#include <stddef.h>
#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_LOG_MODULE "EVENT_TASK"
#define EVENT_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, EVENT_LOG_MODULE, (level), __VA_ARGS__)

#define EVENT_ROUTE_LOCAL 1
#define EVENT_ROUTE_CLOUD 2
#define EVENT_DID_LEN 32
#define EVENT_DATE_LEN 64
#define EVENT_PATH_LEN 1024
#define EVENT_MAX_NAMES 50
#define EVENT_DEFAULT_DURATION 30
#define EVENT_AWAKE_DURATION 15
#define EVENT_AUDIO_EVENT_ID 109900u

typedef struct stru_EVENT_DAY_NODE {
    char acDate[EVENT_DATE_LEN];
    int32_t iFinished; /* the day lay before today when it was last saved */
    int32_t iComplete; /* the whole day was fetched in this run */
    stru_QUIL_LIST struEvents; /* stru_EVENT_NODE, newest CreateTime first */
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_DAY_NODE;

typedef struct stru_EVENT_DEV_NODE {
    char acDid[EVENT_DID_LEN];
    int32_t iChannel;
    stru_QUIL_LIST struDayList; /* stru_EVENT_DAY_NODE, the most recently made first */
    stru_QUIL_LIST_NODE struNode;
} stru_EVENT_DEV_NODE;

/* ---- module state ---- */

/* Makes the event lock and remembers the cache folder (registered as a data root so removals stay inside it);
 * 0, or -1. */
int EventStore_Init(const char *pcCachePath);
/* Frees both device lists and the lock. */
void EventStore_Destroy(void);
void EventStore_Lock(void);
void EventStore_Unlock(void);
/* The cache folder ("" before init). */
const char *EventStore_CachePath(void);
/* Today's local date "YYYY-MM-DD" into pcOut (11 bytes or more). */
void Event_Today(char *pcOut, size_t uiSize);

/* ---- records ---- */

/* A zeroed record with its list link made; NULL without memory. */
stru_EVENT_NODE *Event_NewNode(void);
/* A deep copy (texts and AI entries); NULL without memory. */
stru_EVENT_NODE *Event_CopyNode(const stru_EVENT_NODE *pstruSrc);
/* Frees a record that is on no list, with its AI entries and texts; NULL is ignored. */
void Event_FreeNode(stru_EVENT_NODE *pstruEvent);
/* Frees every record of the list and leaves it empty. */
void Event_FreeNodeList(stru_QUIL_LIST *pstruList);
/* The id rule: EventID below DACType x 100 and below 100000 gets DACType x 100 added; then a DACType of 0 becomes
 * EventID / 100, except 200001..200003, which give 1000. */
void Event_ApplyIdRule(stru_EVENT_NODE *pstruEvent);
/* The device name of callbacks: the DID, or "DID_channel" for channel >= 0, cut to uiSize - 1. */
void Event_DeviceName(char *pcOut, size_t uiSize, const char *pcDid, int iChannel);

/* Keys of one event's JSON form: the day file's, or the platform notice's. */
#define EVENT_FORM_FILE 0
#define EVENT_FORM_NOTICE 1
#define EVENT_FORM_STORE 2 /* an event of the platform's day list ("Eid", "Time", "AIIoTType"; Duration 0 is 30) */
/* Fills the record from one event object (the id rule applied); 0, or -1 when the element is no object. Every text
 * is cut to its field; members of a wrong type read as absent. */
int Event_ParseEventJson(const ST_KESTA_JSON *pstruObj, int iForm, stru_EVENT_NODE *pstruOut);
/* The "AIRecogn" array of the event's AI entries (day-file form); NULL without memory. */
ST_KESTA_JSON *Event_BuildAiRecogn(const stru_EVENT_NODE *pstruEvent);
/* The day file's form of one event; NULL without memory. */
ST_KESTA_JSON *Event_BuildEventJson(const stru_EVENT_NODE *pstruEvent);

/* Reads a day file's text: events appended to the list in file order; 0 with *piFinished, or -1 (nothing
 * appended) when the text is no object with an "EventList" array. */
int Event_ParseDayText(const char *pcText, size_t uiLen, stru_QUIL_LIST *pstruEvents, int *piFinished);
/* The day file's text (free with Kesta_Json_DePrint); NULL without memory. */
char *Event_BuildDayText(const stru_QUIL_LIST *pstruEvents, int iFinished);

/* ---- paths and files ---- */

/* 0 when the DID, channel (-1 or 0..) and date (when given) may name folders; -1 otherwise (logged). */
int Event_CheckKey(const char *pcDid, int iChannel, const char *pcDate);
/* {cache}/event/{DID}[/{channel}]; 0, or -1 when it does not fit or a part is refused. */
int Event_DevDir(char *pcOut, size_t uiSize, const char *pcDid, int iChannel);
/* {cache}/event/{DID}[/{channel}]/{date}/{local|cloud}. */
int Event_DayDir(char *pcOut, size_t uiSize, const char *pcDid, int iChannel, const char *pcDate, int iRoute);
/* The day file in the day folder. */
int Event_DayFile(char *pcOut, size_t uiSize, const char *pcDid, int iChannel, const char *pcDate, int iRoute);
/* {cache}/event/{DID}[/{channel}]/cloud_calender.des. */
int Event_CalenderFile(char *pcOut, size_t uiSize, const char *pcDid, int iChannel);
/* Reads a calendar file's bytes: each whole 16-byte record whose text is exactly 10 characters becomes an entry
 * (reading stops at the first that is not); the count appended. */
int Event_ParseCalenderBytes(const uint8_t *pucData, size_t uiLen, stru_QUIL_LIST *pstruDays);

/* ---- the store (event lock held) ---- */

stru_EVENT_DEV_NODE *Event_Store_FindDevNode(const char *pcDid, int iChannel, int iRoute, int iCreate);
stru_EVENT_DAY_NODE *Event_Store_GetEventDayNode(const char *pcDid, int iChannel, const char *pcDate, int iRoute);
/* The day node when it is in memory, never loads or makes one. */
stru_EVENT_DAY_NODE *Event_Store_PeekDayNode(const char *pcDid, int iChannel, const char *pcDate, int iRoute);
int Event_Store_LoadEventDataFromDisk(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                                      stru_QUIL_LIST *pstruEvents, int *piFinished);
int Event_Store_SaveEventListToDisk(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                                    const stru_QUIL_LIST *pstruEvents, int iFinished);
/* Writes the calendar (stru_EVENT_DAY_ENTRY or stru_CMD_DATE_NODE records: the day text first); nothing for an
 * empty list; 0, or -1. */
int Event_Store_SaveCalender(const char *pcDid, int iChannel, const stru_QUIL_LIST *pstruDays);
/* Reads the calendar file into stru_EVENT_DAY_ENTRY records; the count, or -1 without a file. */
int Event_Store_LoadCalender(const char *pcDid, int iChannel, stru_QUIL_LIST *pstruDays);
/* Merges the incoming events into the day; the count added. The incoming list is left empty. */
int Event_Store_MergeEventList(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                               stru_QUIL_LIST *pstruIncoming);
/* Saves the day with Finished recomputed, tells the day-updated callback when the day is incomplete, marks it
 * complete when iFinal is 1; 0, or -1 when the day could not be had or written. */
int Event_Store_SaveDayAndNotify(const char *pcDid, int iChannel, const char *pcDate, int iRoute, int iFinal);
/* Saves the day with its own Finished value. */
int Event_Store_SaveDayKeepFinished(const char *pcDid, int iChannel, const char *pcDate, int iRoute);
stru_EVENT_NODE *Event_Store_FindEventNode(const char *pcDid, int iChannel, const char *pcDate, const char *pcId,
                                           int iRoute);
/* The count deleted. */
int Event_Store_DelEvents(const char *pcDid, int iChannel, const char *pcDate, const char *pcId, int iRoute);
int Event_Store_DelDayEvents(const char *pcDid, int iChannel, const char *pcDate, int iRoute);
int Event_Store_DelDeviceEvents(const char *pcDid, int iChannel, int iRoute);
/* The count deleted. */
int Event_Store_DelEventsBeforeTime(const char *pcDid, int iChannel, int iRoute, const char *pcTime);
/* Every cached day of the device's first node (memory and folders) and the node; "" every device of the route. */
int Event_Store_ClearDeviceCache(const char *pcDid, int iRoute);
/* The day nodes of the date in every device node of route 1. */
int Event_Store_ClearDateCache(const char *pcDate);
int Event_Store_RemoveDayDir(const char *pcDid, int iChannel, const char *pcDate, int iRoute);

/* The stored day-updated callback (set by NQ_SetEventCbFuncs). */
PFUN_NQ_EventDayUpdated EventStore_DayUpdatedCb(void);
void EventStore_SetCallbacks(PFUN_NQ_EventCalender pfunCalender, PFUN_NQ_EventDayList pfunDayList,
                             PFUN_NQ_EventDayUpdated pfunDayUpdated, PFUN_NQ_NewEvent pfunNewEvent);
PFUN_NQ_NewEvent EventStore_NewEventCb(void);
PFUN_NQ_EventCalender EventStore_CalenderCb(void);
PFUN_NQ_EventDayList EventStore_DayListCb(void);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_STORE_H */
