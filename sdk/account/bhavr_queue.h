/*
 * The behaviour task's queue: NQ_SetUsrBhavrOption pushes one message per option; the behaviour task pops and frees
 * them. The queue is made by the account part at NQ_Init (so options given before NQ_Start wait in it) and deleted
 * at NQ_Destroy with what it still holds.
 */
#ifndef BHAVR_QUEUE_H
#define BHAVR_QUEUE_H

#include <stdint.h>

#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BHAVR_MSG_ADD_OPTION 1
#define BHAVR_INF_LEN 512

/* One queued option (heap, freed with free() by whoever pops it). */
typedef struct stru_BHAVR_QUEUE_MSG {
    uint16_t usType; /* BHAVR_MSG_ADD_OPTION */
    uint16_t usReserved;
    uint32_t uiBussId;
    char acBussInf[BHAVR_INF_LEN]; /* at most 511 characters, terminated */
} stru_BHAVR_QUEUE_MSG;

/* The queue (NULL before NQ_Init and after NQ_Destroy). */
QUIL_MSGQUEUE BHavr_GetQueue(void);
/* Made by the account part's init (capacity 100, pop does not wait) and deleted by its destroy. */
int BHavr_QueueCreate(void);
void BHavr_QueueDelete(void);

#ifdef __cplusplus
}
#endif

#endif /* BHAVR_QUEUE_H */
