/*
 * The event task "Notice_Internal_Task": its queue, its messages, the platform-notice hooks and their handling.
 * Producers (exports, answer handlers, notice hooks, other modules) only build a message and push it; the task
 * handles one message per 40 ms pass with the event lock held.
 */
#ifndef EVENT_TASK_H
#define EVENT_TASK_H

#include <stdint.h>

#include "event/event_store.h"
#include "kesta.h"

#ifdef __cplusplus
extern "C" {
#endif

#define EVENT_QUEUE_DEPTH 1024

/* Message types (the head's type). */
#define EVENT_MSG_GET_CALENDER 1
#define EVENT_MSG_CALENDER_RSP 2
#define EVENT_MSG_GET_LIST 3
#define EVENT_MSG_LIST_RSP 4
#define EVENT_MSG_NEW_NOTICE 5
/* 6 EVENT_MSG_CLEAR_LOCAL: event_seam.h */
#define EVENT_MSG_SET_CUSTOM 7
#define EVENT_MSG_SET_CUSTOM_RSP 8
#define EVENT_MSG_CUSTOM_NTC 9
#define EVENT_MSG_REFRESH_DAY 10
/* 11 to 13: event_seam.h */
#define EVENT_MSG_DEL_EVENTS 14
#define EVENT_MSG_SET_HANDLED 15

/* Delete types of message 14. */
#define EVENT_DEL_DEVICE 1
#define EVENT_DEL_DAY 2
#define EVENT_DEL_BEFORE_TIME 3

typedef struct stru_EVENT_MSG_HEAD {
    uint16_t usType;
    uint16_t usSize; /* of the whole message */
} stru_EVENT_MSG_HEAD;

typedef struct stru_EVENT_MSG_NEW_NOTICE {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iChannel;
    char acDid[32];
    char acGid[32];
    char acDate[64];
} stru_EVENT_MSG_NEW_NOTICE;

typedef struct stru_EVENT_MSG_CLEAR {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iRoute;
    char acDid[32];
} stru_EVENT_MSG_CLEAR;

typedef struct stru_EVENT_MSG_CUSTOM_NTC {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iRoute;
    int32_t iChannel;
    char acDid[32];
    char acDay[64];
    stru_QUIL_LIST struEvents; /* CloudEid and CustomMsg filled */
} stru_EVENT_MSG_CUSTOM_NTC;

typedef struct stru_EVENT_MSG_REFRESH_DAY {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iRoute;
    int32_t iChannel;
    char acDid[32];
    char acDay[64];
} stru_EVENT_MSG_REFRESH_DAY;

typedef struct stru_EVENT_MSG_DEL_EVENTS {
    stru_EVENT_MSG_HEAD struHead;
    int32_t iRoute;
    char acDid[32];
    int32_t iChannel;
    int32_t iDelType;
    char acTime[32];           /* day or time */
    stru_QUIL_LIST struEvents; /* the ids in CloudEid (or LocalEid for route 1) */
} stru_EVENT_MSG_DEL_EVENTS;

/* Life steps (the NQ_MOD_EVENT descriptor). */
int Event_Init(const char *pcCachePath);
int Event_Start(void);
int Event_Stop(void);
int Event_Destroy(void);

/* A zeroed message of that type and size with its head set; NULL without memory. */
void *Event_NewMsg(uint16_t usType, uint16_t usSize);
/* Frees a message with the lists inside it. */
void Event_FreeMsg(void *pvMsg);
/* Queues the message (the queue owns it on 0); -1 when it can't be queued (after destroy, or full: logged once in
 * 35), the message is then freed. */
int Event_PushQueueMsg(void *pvMsg);
/* Handles one message (event lock held by the caller) and does not free it. */
void Event_ProcMsg(void *pvMsg);
/* Test only: one pass of the task's checks (requests, time-outs, background check), as the task runs them. */
void Event_RunChecks(void);
/* Test only: handles every queued message now, as the task would (takes the lock). */
int Event_DrainQueue(void);

/* Platform-notice hooks (each owns the message). */
int Event_ModuleDataCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int Event_ModuleDataChangeCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                             ST_KESTA_JSON *pstruMsg);
int Event_ModuleDataChangeForDayCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                                   ST_KESTA_JSON *pstruMsg);
/* Legacy channel type 7: event answers of old-protocol devices. */
int Event_RecvDataFormPeer(uint8_t ucType, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen);

/* The media task's deletion of local events older than the time (message 14, type 3, route 1); 0, or -1. */
int Event_DelPeerEventByTime(const char *pcDid, int iChannel, const char *pcTime);

#ifdef __cplusplus
}
#endif

#endif /* EVENT_TASK_H */
