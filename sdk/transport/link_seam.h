/*
 * The server link as the rest of the SDK reaches it: queueing calls, status, reset request, unanswered-heartbeat
 * count, token and flags. The link module fills the slots when it initialises (Link_FillSlots); until then every call
 * takes its failure path (-1, "not authorised", nothing done) and logs that once.
 */
#ifndef LINK_SEAM_H
#define LINK_SEAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Link status values. */
#define TRAS_LINK_ST_NO_ADDR 0
#define TRAS_LINK_ST_RUNNING 5
#define TRAS_LINK_ST_ERROR 240

typedef struct stru_LINK_SLOTS {
    int (*pfunSendMsg)(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
    int (*pfunSendUnAuthMsg)(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
    int (*pfunGetStatus)(void);
    int (*pfunIsAuthorised)(void);
    void (*pfunSetResetRequest)(void);
    void (*pfunReconnect)(uint8_t ucNow);
    void (*pfunClearHeartbeatCount)(void);
    void (*pfunClearUserToken)(void);
    void (*pfunSetSuspendFlag)(uint8_t ucFlag);
    void (*pfunCancelLookup)(void);
} stru_LINK_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Link_FillSlots(const stru_LINK_SLOTS *pstruSlots);

/* Queues one frame with the session cipher: 8 when queued (frames larger than the free space span chunks), -1 unless
 * authorised or when it can't be queued. */
int TrasLink_SendMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
/* Queues one frame with the unauthenticated cipher when it fits the last chunk: 8 + padded length, 0 when it did not
 * fit (nothing queued), -1 unless the status is running (5). */
int TrasLink_SendUnAuthMsg(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen);
/* The link status (0 no address ... 5 running, 240 error); -1 without a link. */
int TrasLink_GetStatus(void);
/* 1 when the token authentication succeeded (authentication state 2), else 0. */
int TrasLink_IsAuthorised(void);
/* Asks the next status step to reset the link (it then reconnects to the stored address). */
void TrasLink_SetResetRequest(void);
/* Foreground/background change: ucNow 1 clears the error time (reconnect at once), 0 sets it to now with one connect
 * failure (reconnect 3 s later); both set the reset request. */
void TrasLink_Reconnect(uint8_t ucNow);
/* Zeroes the count of unanswered heartbeats (a heartbeat answer came). */
void TrasLink_ClearHeartbeatCount(void);
/* Clears the link's user token, its token flag and its authentication state (token invalid). */
void TrasLink_ClearUserToken(void);
/* Sets or clears the suspended flag (production-line token); while set no link step runs. */
void TrasLink_SetSuspendFlag(uint8_t ucFlag);
/* Cancels the link's pending address lookup on the HTTP client. */
void TrasLink_CancelLookup(void);

#ifdef __cplusplus
}
#endif

#endif /* LINK_SEAM_H */
