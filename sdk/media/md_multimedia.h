/*
 * The media-server client (thread "MULTI_MEDIA"): one media node per device that connects to the media server the
 * device feeds, logs in with the user's token, starts and stops live streams and writes what arrives into the play
 * caches (video keys session id x 16 + camera, audio key the session id). The address comes from the application,
 * from the platform's answer to 2216 (stored in the device configuration) or from the platform's notice 2238.
 *
 * Threads: the client's own thread runs the node steps, sockets and parsers; the application and the server-link
 * thread change nodes and streamers under the client's mutex.
 */
#ifndef MD_MULTIMEDIA_H
#define MD_MULTIMEDIA_H

#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"
#include "nimbal_cfg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node states. */
#define MM_ST_IDLE 0
#define MM_ST_GET_ADDR 1
#define MM_ST_ADDR_TAKEN 2
#define MM_ST_CONNECT 3
#define MM_ST_LOGIN 4
#define MM_ST_RUNNING 5
#define MM_ST_RESET 6

/* Stores the device's media-server address (a node is made when missing). The same IP, port, resource id and domain
 * change nothing, whatever the cipher fields say; otherwise the node resets and reconnects. 0; -1 bad arguments. */
int MultiMedia_SetAddrInf(const char *pcDid, const stru_NQ_MULTIMEDIA_ADDR_INF *pstruAddr);
/* A live stream of the camera and stream: its session id; 0 when that camera and stream is open already. */
uint32_t MultiMedia_CreatStream(const char *pcDid, int32_t iCamId, int32_t iStreamId, int32_t iAudioFlag,
                                int32_t iAudioId);
/* Asks the stream of the session to close; 0, -1 unknown session. */
int MultiMedia_CloseStream(uint32_t uiSessionId);
/* 1 when the device's node runs (logged in), else 0. */
int MultiMedia_CheckStreamRunning(const char *pcDid);
/* The platform notice 2238 (the hook owns the message): the address goes to the node and the device configuration,
 * and 2239 goes back to the sender. */
int MultiMedia_ParseAddrInf(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                            ST_KESTA_JSON *pstruMsg);
/* Bytes of the device's media connection as the client's thread reads them (fuzzing and tests): into the node's
 * receive chunk (what does not fit waits), then every whole frame is parsed. 0; -1 without such a node. */
int MultiMedia_FeedBytes(const char *pcDid, const uint8_t *pucData, uint32_t uiLen);
/* Resets the node at once as a reset step does (socket closed, every streamer closed); 0, -1 without a node. */
int MultiMedia_ResetNode(const char *pcDid);
/* The node's main state, or -1 without a node (tests). */
int MultiMedia_GetNodeState(const char *pcDid);

#ifdef __cplusplus
}
#endif

#endif /* MD_MULTIMEDIA_H */
