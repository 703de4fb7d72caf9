/*
 * Stream channels as the peer slots reach them: control messages of class 0x21 and stream packets of class 0x50
 * that arrive over a device's slot. The stream-channel module fills the slots when it initialises
 * (Stream_FillSlots); until then every call takes its failure path (-1; a handed-over packet goes back to its pool)
 * and logs that once.
 */
#ifndef STREAM_SEAM_H
#define STREAM_SEAM_H

#include <stdint.h>

#include "kesta.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct stru_STREAM_SLOTS {
    int (*pfunProcMsg)(stru_TRAS_PEER_NODE *pstruNode, const stru_TRAS_MSG_HEAD *pstruHead,
                       const ST_KESTA_JSON *pstruBody);
    int (*pfunParsePacket)(stru_TRAS_PEER_NODE *pstruNode, stru_TRAS_PKT_NODE *pstruPkt,
                           stru_TRAS_ENC_INFO *pstruEnc);
} stru_STREAM_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Stream_FillSlots(const stru_STREAM_SLOTS *pstruSlots);
/* A stream-channel control message of the peer (its "BODY", valid during the call); 0, or -1. */
int TrasStreamChannel_ProcMsg(stru_TRAS_PEER_NODE *pstruNode, const stru_TRAS_MSG_HEAD *pstruHead,
                              const ST_KESTA_JSON *pstruBody);
/* A stream packet of the peer in a pool-B buffer (the whole frame from its 8-byte header; a heartbeat's body already
 * deciphered, a data packet's first 32 bytes left as they came), which the reader takes (it goes back to pool B or
 * waits in the channel's out-of-order list); its result, or -1. */
int TrasStreamChannel_ParsePacket(stru_TRAS_PEER_NODE *pstruNode, stru_TRAS_PKT_NODE *pstruPkt,
                                  stru_TRAS_ENC_INFO *pstruEnc);

#ifdef __cplusplus
}
#endif

#endif /* STREAM_SEAM_H */
