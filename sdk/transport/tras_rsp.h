/*
 * Answer registry: for each platform request still waiting, the function that wants its answer, keyed by SEQID.
 *
 * A requester registers before it sends and takes its node back when the send fails or its own time-out expires;
 * the dispatcher takes the node of an arriving answer and calls the callback. Taking marks the node free under the
 * registry mutex before anybody is called, so an answer reaches its callback at most once, and callbacks run
 * without the mutex (they may register new requests). Nodes are kept and reused until Tras_RspDestroy.
 */
#ifndef TRAS_RSP_H
#define TRAS_RSP_H

#include <stdint.h>

#include "kesta.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Answer callback: gets the SEQID and the parsed answer, which it owns and frees with Kesta_Json_Delete. Runs on
 * TrasBaseProcThread and must not block it. The result is ignored. */
typedef int (*PFUN_TRAS_RSP_CB)(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

/* One registry entry; free entries carry SEQID 0, so only entries in use can match an answer. */
typedef struct stru_TRAS_RSP_NODE {
    uint32_t uiUsed;         /* 1 while a request waits for its answer */
    uint32_t uiSeqId;        /* the request's SEQID; 0 when free */
    PFUN_TRAS_RSP_CB pfunCb; /* NULL when free */
    stru_QUIL_LIST_NODE struNode;
} stru_TRAS_RSP_NODE;

/* Creates the registry's mutex and list; 0, also when it exists already; -1 when the mutex can't be made. */
int Tras_RspInit(void);
/* Frees every node and the mutex; answers arriving later are freed unanswered. Only when no other thread uses the
 * registry (after the transport threads have stopped). */
void Tras_RspDestroy(void);

/* Registers the callback for a SEQID in the first free node, else in a new node appended to the list. Returns the
 * node, which stays the registry's (release it with Tras_TakeRspCbNode, never by writing to it); NULL for SEQID 0,
 * a NULL callback, an uninitialised registry or without memory. */
stru_TRAS_RSP_NODE *Tras_AddRspCbNode(uint32_t uiSeqId, PFUN_TRAS_RSP_CB pfunCb);
/* The node in use with this SEQID, or NULL (also for SEQID 0). The pointer stays the registry's and may be reused by
 * another request at any time: use it only to learn whether the request still waits. */
stru_TRAS_RSP_NODE *Tras_FindRspCbNode(uint32_t uiSeqId);
/* Takes the request of this SEQID out of the registry: its node is marked free (flag 0, SEQID 0) and its callback
 * returned, so a later answer is freed unanswered. NULL when no node in use has this SEQID. The dispatcher,
 * NQ_CancelReq, failed sends and time-outs all release through this call. */
PFUN_TRAS_RSP_CB Tras_TakeRspCbNode(uint32_t uiSeqId);

/* Nodes the registry holds, used or free (for tests and the benchmark). 0 when uninitialised. */
uint32_t Tras_RspNodeCount(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_RSP_H */
