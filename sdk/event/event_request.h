/*
 * Requests of the event task: calendars and day lists (route 1 from the device, route 2 from the platform), cloud
 * event edits (notes and deletions) with handled flags, and the background check of the user's cameras.
 *
 * Producers build one of the messages below and push it on the event queue (Event_PushQueueMsg); the event task
 * turns it into a pending task, sends, repeats every 20 s with a new sequence id and times out after 45 s. Every
 * EventReq_ and EventCheck_ function runs with the event lock held.
 */
#ifndef EVENT_REQUEST_H
#define EVENT_REQUEST_H

#include <stdint.h>

#include "event/event_store.h"
#include "event/event_task.h"
#include "kesta.h"
#include "transport/tras_rsp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_TIMEOUT_MS 45000u
#define EVENT_RESEND_MS 20000u
#define EVENT_CHECK_TIMEOUT_S 30
#define EVENT_PAGE_DEVICE 30
#define EVENT_PAGE_CLOUD 300
#define EVENT_PAGE_OLD_DEVICE 15
#define EVENT_OLD_SDK_VERSION 16843016u /* 1.1.1.8: old devices up to this one page by 15 */
#define EVENT_CODE_TIMEOUT 1155

typedef struct stru_EVENT_MSG_GET_CALENDER {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiReqId;
    int32_t iRoute;
    char acDid[32];
    int32_t iChannel;
    char acFromDay[64];
    char acEndDay[64];
} stru_EVENT_MSG_GET_CALENDER;

/* iStatus carries the answer's CODE: a refused answer ends the request instead of reading as an empty calendar. */
typedef struct stru_EVENT_MSG_CALENDER_RSP {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiSeqId;
    int32_t iRoute;
    int32_t iStatus;
    stru_QUIL_LIST struDays; /* stru_EVENT_DAY_ENTRY */
} stru_EVENT_MSG_CALENDER_RSP;

typedef struct stru_EVENT_MSG_GET_LIST {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiReqId;
    int32_t iRoute;
    int32_t iPageSize;
    int32_t iChannel;
    char acDid[32];
    char acDay[64];
} stru_EVENT_MSG_GET_LIST;

/* iCode as in the calendar answer. */
typedef struct stru_EVENT_MSG_LIST_RSP {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiMore;
    uint32_t uiSeqId;
    int32_t iRoute;
    int32_t iCode;
    stru_QUIL_LIST struEvents; /* stru_EVENT_NODE, newest first */
} stru_EVENT_MSG_LIST_RSP;

/* Control types of an edit. */
#define EVENT_EDIT_NOTE 0
#define EVENT_EDIT_DELETE 1

typedef struct stru_EVENT_MSG_EDIT {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiReqId;
    int32_t iRoute;
    int32_t iCtrlType;
    int32_t iFlag;
    int32_t iChannel;
    char acDid[32];
    char acDay[64];
    stru_QUIL_LIST struEvents; /* copies */
} stru_EVENT_MSG_EDIT;

typedef struct stru_EVENT_MSG_EDIT_RSP {
    stru_EVENT_MSG_HEAD struHead;
    uint32_t uiSeqId;
    int32_t iRoute;
    int32_t iCode;
} stru_EVENT_MSG_EDIT_RSP;

typedef struct stru_EVENT_MSG_HANDLED {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iRoute;
    int32_t iType;
    int32_t iChannel;
    char acDid[32];
    char acDay[64];
    stru_QUIL_LIST struEvents; /* CloudEid and LocalEid filled */
} stru_EVENT_MSG_HANDLED;

/* Messages 11 to 13. */
typedef struct stru_EVENT_MSG_AUTO_CHECK {
    stru_EVENT_MSG_HEAD struHead;
    char acDid[32];
} stru_EVENT_MSG_AUTO_CHECK;

/* ---- producers (any thread): 0 queued, -1 not ---- */

int Event_GetEventCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcFromDay,
                           const char *pcEndDay, int iRoute);
int Event_GetEventList(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, int iRoute, int iPageSize);

/* ---- the event task (event lock held) ---- */

/* Makes the day-list task (no second one for the same device, channel, day and route; none for a Finished cloud
 * day). */
void EventReq_CreateListTask(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, int iPageSize,
                             int iRoute, uint32_t uiPushFlag);
/* Handles messages 1, 2, 3, 4, 7, 8, 11, 12, 13 and 15; 1 when the type was one of them. */
int EventReq_ProcMsg(void *pvMsg);
/* One pass of the checks: calendar tasks, list tasks, edit requests, then the background check (when the network
 * and the platform link allow it). */
void EventReq_RunChecks(void);
/* Drops every task and request without callback, and forgets the fetched past days (the cache cleaner). */
void EventReq_DropTasks(void);
/* Forgets that a cloud day (pcDay null: every day of the device or channel) was fetched in this run, once its
   cached events were deleted, so the next request for it asks the cloud again instead of going unanswered. */
void EventReq_ForgetFetched(const char *pcDid, int iChannel, const char *pcDay);
/* Frees everything (destroy). */
void EventReq_Destroy(void);
/* The two entries of the command client's table that this part fills (device answers). */
struct stru_EVENT_CMD_SLOTS;
void EventReq_GetCmdSlots(struct stru_EVENT_CMD_SLOTS *pstruSlots);
/* Frees the lists inside a message of these types; 1 when it was one of them. */
int EventReq_FreeMsgLists(void *pvMsg);

/* ---- background check (event_check.cpp; event lock held) ---- */

typedef struct stru_EVENT_CHECK_NODE stru_EVENT_CHECK_NODE;
stru_EVENT_CHECK_NODE *EventCheck_Find(const char *pcDid, int iChannel);
void EventCheck_Create(const char *pcDid);
/* INT32_MIN: every record of the DID. */
void EventCheck_Disable(const char *pcDid, int iChannel);
void EventCheck_Load(void);
void EventCheck_Pass(void);
void EventCheck_Destroy(void);
/* The record's pending sequence id is uiSeqId. */
int EventCheck_IsOwnSeq(const stru_EVENT_CHECK_NODE *pstruRec, uint32_t uiSeqId);
/* A calendar request of the application: moves the record to today when the day changed; 1 when the record's
 * calendar may answer it (fresh), with the list in *ppstruDays. */
int EventCheck_CalenderFresh(stru_EVENT_CHECK_NODE *pstruRec, stru_QUIL_LIST **ppstruDays);
/* The calendar answer replaces the record's calendar (the list is moved out). */
void EventCheck_TakeCalender(stru_EVENT_CHECK_NODE *pstruRec, stru_QUIL_LIST *pstruDays);
void EventCheck_MarkStale(const char *pcDid, int iChannel);
/* The last page of a cloud day arrived. */
void EventCheck_DayDone(const char *pcDid, int iChannel, const char *pcDay);
/* A new-event notice for the day: the calendar is stale when it lacks the day. */
void EventCheck_NoticeDay(const char *pcDid, int iChannel, const char *pcDay);

/* ---- shared helpers ---- */

/* 1 when a user token is held. */
int Event_HasUserToken(void);
/* The sending step of a platform request: registers the answer handler, sends, takes it back on failure; 0 sent. */
int Event_SendToPlatform(uint32_t uiSeqId, PFUN_TRAS_RSP_CB pfunCb, uint8_t ucClass, uint8_t ucCmd,
                         ST_KESTA_JSON *pstruMsg);
/* {"METHOD", "SEQID"} with an empty BODY object in *ppstruBody; NULL without memory. */
ST_KESTA_JSON *Event_NewPlatformMsg(const char *pcMethod, uint32_t uiSeqId, ST_KESTA_JSON **ppstruBody);
void Event_JsonAddNum(ST_KESTA_JSON *pstruObj, const char *pcKey, double dValue);
void Event_JsonAddText(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcText);
/* "OwnerID" of the group holding the device into pcOut ("" when unknown). */
void Event_OwnerOf(const char *pcDid, char *pcOut, size_t uiSize);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* A bounded, terminated copy into a text field (NULL as ""). */
template <size_t N>
inline void Event_CopyText(char (&acDst)[N], const char *pcSrc) {
    Quil_Snprintf(acDst, N, "%s", pcSrc != nullptr ? pcSrc : "");
}
#endif
/* A device name of the exports ("DID" or "DID_channel") into the DID (33 bytes) and channel; 1 when it names one. */
#ifdef __cplusplus
extern "C" {
#endif
int Event_SplitDevice(const char *pcDevice, char *pcDid, int32_t *piChannel);
#ifdef __cplusplus
}
#endif

#endif /* EVENT_REQUEST_H */
