/*
 * The state step of a stream channel: request and answer time-outs, heartbeats of a running channel, and the close
 * that reports to the stream status hook and releases the record two seconds later. What a step sends or reports
 * goes through the channel's operations, so the step itself touches no slot.
 *
 * Runs on the transport send thread (and a received close on a slot receive thread) under the channel-list lock.
 */
#ifndef TRAS_STREAM_CHANNEL_STATE_H
#define TRAS_STREAM_CHANNEL_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Channel kinds. */
#define TRAS_CHAN_LIVE 1
#define TRAS_CHAN_RECORD 2
#define TRAS_CHAN_PICTURE 3
#define TRAS_CHAN_LOGFILE 4
#define TRAS_CHAN_PUSH 5
#define TRAS_CHAN_SOUNDFILE 6
#define TRAS_CHAN_TLPS 7

/* States and events. */
#define TRAS_CHAN_ST_NEW 0
#define TRAS_CHAN_ST_REQUESTED 1
#define TRAS_CHAN_ST_ANSWER_PENDING 2
#define TRAS_CHAN_ST_RUNNING 3
#define TRAS_CHAN_ST_CLOSING 5

#define TRAS_CHAN_EV_REQ_SENT 1
#define TRAS_CHAN_EV_REQ_RECEIVED 2
#define TRAS_CHAN_EV_GO 3
#define TRAS_CHAN_EV_REFUSED 4
#define TRAS_CHAN_EV_ANSWER_SENT 6
#define TRAS_CHAN_EV_ANSWER_LATER 7
#define TRAS_CHAN_EV_FAIL 0xFF

/* Stream status hook events. */
#define TRAS_PLAY_EV_CLOSED 6

typedef struct stru_TRAS_CHAN_STATE {
    uint8_t ucUsed; /* 0 free, 1 in use, 2 closing */
    uint8_t ucKind;
    uint8_t ucState;
    uint8_t ucEvent;
    uint8_t ucHbInterval;    /* seconds: 10, 20 in TCP-priority mode */
    uint8_t ucHeard;         /* the peer was heard since the last step */
    uint8_t ucMissed;        /* heartbeats without an answer */
    uint8_t ucCloseReported; /* the peer's close code already went to a hook: the closing step reports nothing */
    int32_t iRefuseCode;
    int32_t iTimeoutCloseCode;
    uint16_t usChanId;
    int64_t llStateTime; /* seconds */
} stru_TRAS_CHAN_STATE;

/* What a step does outside the record. Any entry may be NULL (nothing done; a missing answer sender counts as a
 * kind without an answer). */
typedef struct stru_TRAS_CHAN_OPS {
    void *pvOwner;
    int (*pfunSendHeartbeat)(void *pvOwner, uint16_t usChanId);
    int (*pfunSendClose)(void *pvOwner, uint16_t usChanId, int iCode);
    int (*pfunSendAnswer)(void *pvOwner, uint16_t usChanId); /* device role: > 0 sent, 0 try again, < 0 failed */
    void (*pfunPlayStatus)(void *pvOwner, uint16_t usChanId, int iEvent, int iCode);
    void (*pfunFileStatus)(void *pvOwner, uint16_t usChanId, int iCode); /* file channels closed by the peer */
    void (*pfunRelease)(void *pvOwner, uint16_t usChanId);
} stru_TRAS_CHAN_OPS;

/* A new channel's state: in use, state 0, heartbeat every 10 s. */
void TrasStreamChannel_StateInit(stru_TRAS_CHAN_STATE *pstruSt, uint8_t ucKind, uint16_t usChanId);
/* One state step at llNow seconds. */
void TrasStreamChannel_ProcessStatus(stru_TRAS_CHAN_STATE *pstruSt, int64_t llNow, const stru_TRAS_CHAN_OPS *pstruOps);
/* The peer closed the channel with iCode (METHOD 211E): reported once, to the file hook for picture, log-file and
 * sound-file channels when there is one, else to the stream hook as event 6; the channel then closes. A channel
 * that is already closing ignores it. */
void TrasStreamChannel_PeerClosed(stru_TRAS_CHAN_STATE *pstruSt, int iCode, const stru_TRAS_CHAN_OPS *pstruOps);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_STREAM_CHANNEL_STATE_H */
