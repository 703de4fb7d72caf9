/*
 * Stream channels: one media or file transfer between this SDK and one peer device over the peer's slot. The
 * channel records sit in the transport context's channel list (under its recursive channel-list lock), are recycled
 * and never freed while the transport lives. Signalling is JSON of class 0x21 (TrasStreamChannel_ProcMsg); data is
 * class 0x50 packets (TrasStreamChannel_ParsePacket), received by the units of tras_stream_channel_recv.h and paced
 * by the state step of tras_stream_channel_state.h.
 *
 * Threads: requests on the caller's thread, received messages and packets on the slot receive threads, state and
 * send steps on the transport send thread; all of it under the channel-list lock.
 */
#ifndef TRAS_STREAM_CHANNEL_H
#define TRAS_STREAM_CHANNEL_H

#include <stdint.h>

#include "kesta.h"
#include "transport/tras_base.h"
#include "transport/tras_frame.h"
#include "transport/tras_stream_channel_recv.h"
#include "transport/tras_stream_channel_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TRAS_CHAN_ROLE_SENDER 0
#define TRAS_CHAN_ROLE_RECEIVER 1

/* Close codes of METHOD 211E. */
#define TRAS_CLOSE_LOCAL 0
#define TRAS_CLOSE_NO_CHANNEL 501
#define TRAS_CLOSE_WRONG_DIR 502
#define TRAS_CLOSE_NOT_HELD 504
#define TRAS_CLOSE_FAILED (-1)
#define TRAS_CLOSE_NO_RECORD (-5)

/* Stream status hook events besides TRAS_PLAY_EV_CLOSED. */
#define TRAS_PLAY_EV_PEER_OPENED 0
#define TRAS_PLAY_EV_STARTED 1
#define TRAS_PLAY_EV_FILE_END 3
#define TRAS_PLAY_EV_SCALE_END 10

#define TRAS_CHAN_DID_SIZE 36
#define TRAS_CHAN_PLAYTIME_MAX 24
#define TRAS_CHAN_JPGNAME_MAX 64
#define TRAS_CHAN_FILE_PIECE 1400

#define TRAS_CHAN_TX_MAX 108 /* the largest send window, that of push senders */

struct stru_MD_CAP_NODE;
struct stru_MD_CAP_READ_HANDLE;

/* Payload kinds of a sent packet. */
#define TRAS_SENT_VIDEO_INPLACE 1
#define TRAS_SENT_AUDIO_INPLACE 2
#define TRAS_SENT_FILE 3
#define TRAS_SENT_VIDEO_COPY 4
#define TRAS_SENT_AUDIO_COPY 5

/* A sent packet awaiting acknowledgement: a packet of its own (pstruPkt) or a capture-cache node sent in place,
 * pinned for the channel's reader until the record goes. */
typedef struct stru_TRAS_CHAN_SENT {
    stru_TRAS_PKT_NODE *pstruPkt;      /* pool A buffer, owned; NULL for a piece sent in place */
    struct stru_MD_CAP_NODE *pstruNode; /* the piece sent in place */
    uint32_t uiSendMs;
    uint16_t usSeq;
    uint8_t ucState; /* 1 sent, 4 resent, 5 resend requested by the peer */
    uint8_t ucPayload;
} stru_TRAS_CHAN_SENT;

/* The push sender's media state: what it reads of the capture caches and what is held back. */
typedef struct stru_TRAS_CHAN_PUSH {
    uint8_t ucAudioOn;    /* audio flows (at once for audio only, else after the first key frame) */
    uint8_t ucKeyState;   /* 0 normal, 1 waiting for a key frame, 2 sending one */
    uint8_t ucAudioPause; /* the peer or the application paused audio */
    uint8_t ucVideoPause;
    uint8_t ucVideoParam; /* the request named a stream (or the local camera keeps video for the device) */
    struct stru_MD_CAP_READ_HANDLE *pstruVideo;
    struct stru_MD_CAP_READ_HANDLE *pstruAudio;
} stru_TRAS_CHAN_PUSH;

/* The sending half of a file channel (sound files towards the peer). */
typedef struct stru_TRAS_CHAN_TX {
    uint8_t ucSendState; /* 0 not started, 1 sending, 2 done, 3 read error */
    uint16_t usLastSent; /* first packet carries id 1 */
    uint16_t usWindow;
    uint32_t uiTtlMs;
    uint32_t uiPenaltyMs;
    uint32_t uiSize;
    uint32_t uiSent;
    QUIL_FILE hFile;
    stru_TRAS_CHAN_SENT astruSent[TRAS_CHAN_TX_MAX]; /* in sending order */
    uint32_t uiSentCount;
} stru_TRAS_CHAN_TX;

typedef struct stru_TRAS_STREAM_CHANNEL {
    stru_TRAS_CHAN_STATE struSt; /* used flag, kind, state, event, heartbeats, channel id */
    uint8_t ucRole;
    uint8_t ucPktCmd;
    uint8_t ucAudioFlag;
    uint8_t ucDownFlag;
    uint8_t ucBussType;
    uint8_t ucJpgType;
    int32_t iChannelNum;
    int32_t iCamId;
    int32_t iStreamId;
    int32_t iAudioId;
    int32_t iLenId;
    uint32_t uiInterval;
    uint32_t uiJustTime;
    uint32_t uiLastScale;
    char acPlayTime[TRAS_CHAN_PLAYTIME_MAX + 1];
    char acJpgName[TRAS_CHAN_JPGNAME_MAX + 1];
    char acFolder[TRAS_RX_PATH_LEN];
    char acDid[TRAS_CHAN_DID_SIZE];
    stru_TRAS_PEER_NODE *pstruPeer; /* not owned */
    stru_TRAS_RX_SEQ struSeq;       /* receiver: ordering and acknowledgement */
    stru_TRAS_STREAM_RX struRx;     /* receiver of media */
    stru_TRAS_RX_FILE struFile;     /* receiver of a picture or log file */
    stru_TRAS_CHAN_TX struTx;       /* sender of a file, and the sent records of a push sender */
    stru_TRAS_CHAN_PUSH struPush;   /* push sender */
    stru_QUIL_LIST_NODE struNode;
} stru_TRAS_STREAM_CHANNEL;

/* What the channels use of a peer beyond the peer seam. The defaults read the peer node and send through
 * TrasPeer_SendStreamData; tests put recorders in (NULL restores the defaults). */
typedef struct stru_TRAS_CHAN_WIRE {
    int (*pfunSendStream)(stru_TRAS_PEER_NODE *pstruPeer, const uint8_t *pucData, uint32_t uiLen);
    const char *(*pfunPeerDid)(stru_TRAS_PEER_NODE *pstruPeer);
    int (*pfunIsLegacy)(stru_TRAS_PEER_NODE *pstruPeer);
    stru_TRAS_ENC_INFO *(*pfunPeerEnc)(stru_TRAS_PEER_NODE *pstruPeer); /* the cipher of the slot packets go on */
} stru_TRAS_CHAN_WIRE;
void TrasStreamChannel_SetWire(const stru_TRAS_CHAN_WIRE *pstruWire);

/* The stream-channel part's slots (stream seam) and steps (send step, destruction); installed by the transport's
 * init, taken away at its destruction. */
void TrasStreamChannel_Install(void);
void TrasStreamChannel_Uninstall(void);

/* A record from the list (a free one reused, else a new one appended) with the defaults of its kind and role; NULL
 * without a context or memory. Takes the channel-list lock. */
stru_TRAS_STREAM_CHANNEL *TrasStreamChannel_Create(uint8_t ucKind, uint8_t ucRole, uint16_t usChanId);
/* The channel of that peer and id whose used flag is 1, or NULL. The caller holds the channel-list lock. */
stru_TRAS_STREAM_CHANNEL *TrasStreamChannel_Find(stru_TRAS_PEER_NODE *pstruPeer, uint16_t usChanId);
/* Gives back every buffer, cache handle, file and picture the record holds and frees the record for reuse. */
void TrasStreamChannel_Release(stru_TRAS_STREAM_CHANNEL *pstruChan);
/* METHOD 211E {ChannelID, Code}; 0, or -1 when it can't be printed (the send result is not looked at). */
int TrasStreamChannel_SendClose(stru_TRAS_PEER_NODE *pstruPeer, uint16_t usChanId, int iCode);

/* Requester operations: the new channel id, or 0 when the request could not be handed to the slot (the channel then
 * closes at the next state step) or no channel could be made. */
uint16_t TrasStreamChannel_CreatLiveStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                           int32_t iStreamId, int32_t iAudioFlag, int32_t iAudioId);
uint16_t TrasStreamChannel_CreatRecordStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                             const char *pcPlayTime, int32_t iDownFlag);
uint16_t TrasStreamChannel_CreatTlpsStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcPlayTime,
                                           uint32_t uiInterval);
uint16_t TrasStreamChannel_CreatLogFileStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcFolder);
/* Picture requests: BussType 1 (live snapshot: camera and picture type) or 2 (stored file: its name). A channel
 * number of -1 is left out. */
uint16_t TrasStreamChannel_CreatPictureStream(stru_TRAS_PEER_NODE *pstruPeer, uint8_t ucBussType,
                                              int32_t iChannelNum, int32_t iCamId, int32_t iLenId, uint8_t ucJpgType,
                                              const char *pcJpgName);
/* A push (talk) stream towards the peer: the capture of the local camera's stream iStreamId (negative: audio only)
 * and of the microphone. */
uint16_t TrasStreamChannel_CreatPushStream(stru_TRAS_PEER_NODE *pstruPeer, int32_t iChannelNum, int32_t iCamId,
                                           int32_t iStreamId);
/* The sound file at pcPath towards the peer: 0 without a channel when its status can't be read or it is no regular
 * file. */
uint16_t TrasStreamChannel_CreatSoundFileStream(stru_TRAS_PEER_NODE *pstruPeer, const char *pcPath);

/* One class-0x21 message of the peer (its BODY); 0, or -1 when it was not taken. */
int TrasStreamChannel_DoProcMsg(stru_TRAS_PEER_NODE *pstruPeer, const stru_TRAS_MSG_HEAD *pstruHead,
                                const ST_KESTA_JSON *pstruBody);
/* One class-0x50 packet (the whole frame from its header, in a pool-B buffer that this call takes). */
int TrasStreamChannel_DoParsePacket(stru_TRAS_PEER_NODE *pstruPeer, stru_TRAS_PKT_NODE *pstruPkt,
                                    stru_TRAS_ENC_INFO *pstruEnc);
/* The send thread's step over every channel (state step, then the send step of senders): what went out, >0. */
int TrasStreamChannel_StepAll(void);
/* Sets event 0xFF on every channel of the peer (a lost peer). */
void TrasStreamChannel_CloseByPeer(stru_TRAS_PEER_NODE *pstruPeer);
/* Releases every record (buffers, play-cache handles, files) and keeps it for reuse: the transport's stop, which
 * comes before the media engine frees its caches. */
void TrasStreamChannel_ReleaseAll(void);
/* Releases and frees every record (destruction of the transport). */
void TrasStreamChannel_DestroyAll(void);

/* The channel-list lock of the context for a scope (nothing without a context). */
void TrasStreamChannel_Lock(void);
void TrasStreamChannel_UnLock(void);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_STREAM_CHANNEL_H */
