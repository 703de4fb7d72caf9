/*
 * The receiving half of a stream channel, below the channel record: the sequence judgement of received packet ids
 * and the media writer that reassembles pieces of class-0x50 media packets into frames of the play caches.
 *
 * A media piece behind the 8-byte frame header: channel id (be16), sequence id (be16), flags (high nibble frame
 * kind, 0x08 first piece, 0x04 last piece), type (high nibble camera, low nibble content), then on a first piece
 * the frame length and time stamp (be32 each), then the payload.
 *
 * Runs on the slot receive threads under the channel-list lock; the play caches do their own locking.
 */
#ifndef TRAS_STREAM_CHANNEL_RECV_H
#define TRAS_STREAM_CHANNEL_RECV_H

#include <stdint.h>

#include "media/md_cache.h"
#include "transport/tras_base.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Columns of the sequence judgement. */
#define TRAS_SEQ_COL_MEDIA 0 /* live, push, record */
#define TRAS_SEQ_COL_TLPS 1  /* time-lapse */
#define TRAS_SEQ_COL_FILE 2  /* picture, log file, sound file */

/* Verdicts of the judgement. */
#define TRAS_SEQ_IN_ORDER 1     /* the next id: write it */
#define TRAS_SEQ_QUEUE 0        /* ahead: keep it in the out-of-order list */
#define TRAS_SEQ_SKIP 2         /* give the missing id up (last + 1), drop every reassembly, then queue it */
#define TRAS_SEQ_DROP_ACK (-10) /* drop, still acknowledge */
#define TRAS_SEQ_DROP (-20)     /* drop without acknowledging */

/* The verdict on a received id against the last in-order one. Plain 16-bit comparisons, not wrap-aware, as the
 * devices judge them. */
int TrasStreamChannel_JudgeSeq(int iColumn, uint16_t usLast, uint16_t usRecv);

#define TRAS_RX_CAMS 8 /* per-camera state: cameras 0..7 */

/* Which receiver writes: the content each accepts differs. */
#define TRAS_RX_LIVE 0   /* live and push: video, audio, regions, markers, descriptions */
#define TRAS_RX_RECORD 1 /* video, descriptions, audio of camera 0 */
#define TRAS_RX_TLPS 2   /* key frames of video only */

typedef struct stru_TRAS_RX_CAM {
    stru_MD_VPLAY_WRITE_HANDLE *pstruVideo; /* owned by the channel */
    stru_MD_RGN_WRITE_HANDLE *pstruRgn;     /* owned by the channel */
    uint8_t *pucFrame;                      /* reserved cache room of the frame in progress, NULL when none */
    uint32_t uiFrameLen;
    uint32_t uiRecv;
    uint32_t uiTimeStamp;
    uint8_t ucFrameKind;
    uint8_t ucNeedKey;
    uint8_t ucDrop; /* time-lapse: the frame in progress is not a key frame */
} stru_TRAS_RX_CAM;

typedef struct stru_TRAS_STREAM_RX {
    uint8_t ucMode; /* TRAS_RX_* */
    uint16_t usChanId;
    stru_TRAS_RX_CAM astruCam[TRAS_RX_CAMS];
    stru_MD_APLAY_WRITE_HANDLE *pstruAudio; /* owned by the channel */
    uint8_t *pucAudio;                      /* reserved room of the audio frame in progress */
    uint32_t uiAudioLen;
    uint32_t uiAudioRecv;
    uint32_t uiAudioTimeStamp;
    uint32_t uiAudioFrames; /* accepted audio pieces */
} stru_TRAS_STREAM_RX;

/* A zeroed receiver of the mode: every camera waits for a key frame. */
void TrasStreamRx_Init(stru_TRAS_STREAM_RX *pstruRx, uint8_t ucMode, uint16_t usChanId);
/* Gives back every frame in progress and marks every camera as needing a key frame (a skipped id). */
void TrasStreamRx_DropAll(stru_TRAS_STREAM_RX *pstruRx);
/* Gives back what is in progress and destroys the write handles the receiver owns. */
void TrasStreamRx_Release(stru_TRAS_STREAM_RX *pstruRx);
/* 1 when a video write handle or the audio write handle exists (packets before the answer wait until then). */
int TrasStreamRx_HasCaches(const stru_TRAS_STREAM_RX *pstruRx);

/* Writes one in-order media packet (pucPkt: the whole packet from its frame header, uiLen bytes available):
 * above 0 accepted (the piece's length, at least 1); -1 a piece that was dropped (broken frame, no room, a camera
 * beyond 7, a short packet); -2 audio without an audio cache. */
int TrasStreamRx_WriteMedia(stru_TRAS_STREAM_RX *pstruRx, const uint8_t *pucPkt, uint32_t uiLen);

/* The media receive of one packet with id usSeq: live receivers without caches keep it (0); otherwise the judgement
 * of TrasStreamChannel_JudgeSeq (a skip moves *pusLast on and drops the reassemblies, result 0), and an in-order
 * packet moves *pusLast and is written (its result). */
int TrasStreamRx_Receive(stru_TRAS_STREAM_RX *pstruRx, uint16_t *pusLast, uint16_t usSeq, const uint8_t *pucPkt,
                         uint32_t uiLen);

/* ---- file receivers (pictures into memory, log files into a folder) ---- */

#define TRAS_RX_PICTURE_MAX (16u << 20) /* largest picture a peer may announce */
#define TRAS_RX_PATH_LEN 256

typedef struct stru_TRAS_RX_FILE {
    uint16_t usChanId;
    uint8_t ucDone;
    uint8_t *pucPicture; /* picture channels: the buffer, owned */
    QUIL_FILE hFile;     /* log-file channels: the open file, owned */
    char acPath[TRAS_RX_PATH_LEN];
    uint32_t uiSize;
    uint32_t uiRecv;
} stru_TRAS_RX_FILE;

/* A picture channel's buffer for the announced size (a multiple of 8 at least as large). 0; -1 when the size is
 * above TRAS_RX_PICTURE_MAX or memory is out (the channel closes with code -1). */
int TrasStreamRx_FileOpenPicture(stru_TRAS_RX_FILE *pstruFile, uint16_t usChanId, uint32_t uiSize);
/* A log-file channel's file "folder/name", created for writing. 0; -1 when the name from the peer is not a single
 * file name (empty, ".", "..", a separator or a control character), the path is too long, or the file can't be
 * created (the channel closes with code -1). */
int TrasStreamRx_FileOpenLog(stru_TRAS_RX_FILE *pstruFile, uint16_t usChanId, const char *pcFolder, const char *pcName,
                             uint32_t uiSize);
/* Frees the picture buffer and closes the file. */
void TrasStreamRx_FileRelease(stru_TRAS_RX_FILE *pstruFile);
/* Writes one in-order file piece (the whole packet: payload from offset 12); at the announced size the transfer
 * completes and pfunHook (may be NULL) gets (channel id, picture, size, 0) or, for a log file, (channel id, NULL,
 * 0, 0). Above 0 written; -1 a piece beyond the size, after the end, or a failed write. */
int TrasStreamRx_WriteFile(stru_TRAS_RX_FILE *pstruFile, const uint8_t *pucPkt, uint32_t uiLen,
                           PFUN_TRAS_FILE_STATUS pfunHook);

/* ---- ordering and acknowledgement ---- */

/* Acknowledgement limits of the receiver kinds (bytes of the ack packet, age of the first out-of-order packet in
 * ms, out-of-order count). */
#define TRAS_RX_ACK_LIVE 0
#define TRAS_RX_ACK_RECORD 1
#define TRAS_RX_ACK_TLPS 2
#define TRAS_RX_ACK_FILE 3
#define TRAS_RX_ACK_PUSH 4

#define TRAS_RX_QUEUE_MAX 1024 /* out-of-order packets kept per channel */

/* Writes one packet (its whole bytes) whose id is usSeq, judging it against *pusLast: the writer's result (0 keeps
 * the packet in the out-of-order list, -10 drops it but acknowledges it, -20 drops it unacknowledged). */
typedef int (*PFUN_TRAS_RX_WRITE)(void *pvOwner, uint16_t *pusLast, uint16_t usSeq, const uint8_t *pucPkt,
                                  uint32_t uiLen);
/* Sends a framed acknowledgement packet; its result is not looked at. */
typedef int (*PFUN_TRAS_RX_SEND)(void *pvOwner, const uint8_t *pucPkt, uint32_t uiLen);

typedef struct stru_TRAS_RX_SEQ {
    uint8_t ucAckKind;  /* TRAS_RX_ACK_* */
    uint8_t ucFileDone; /* file channels: the transfer is complete (the ack goes at once) */
    uint16_t usChanId;
    uint16_t usLast;                /* last in-order id; the first expected is 1 */
    uint32_t uiTtlMs;               /* the channel's TTL: the longest an acknowledgement is collected */
    stru_TRAS_PKT_NODE *pstruQueue; /* out-of-order packets (pool B buffers, owned), in id order */
    uint32_t uiQueued;
    uint8_t aucAck[TRAS_PKT_DATA_SIZE];
    uint32_t uiAckLen; /* 0 while none is collected */
    uint32_t uiAckStart;
    uint32_t uiFirstOoo;
    uint8_t ucOooSet;
    uint32_t uiOooCount;
} stru_TRAS_RX_SEQ;

/* A fresh sequence state of the kind (TTL 1000 ms, nothing queued). */
void TrasStreamRx_SeqInit(stru_TRAS_RX_SEQ *pstruSeq, uint8_t ucAckKind, uint16_t usChanId);
/* Gives every queued packet back to pool B. */
void TrasStreamRx_SeqRelease(stru_TRAS_RX_SEQ *pstruSeq);
/* Takes one received data packet (a pool B buffer: kept in the out-of-order list or given back), writes it or
 * queues it, drains what is then in order, and collects and sends the acknowledgement by the kind's limits
 * (uiNowMs: Quil_GetTickCount). The writer's result for the packet. */
int TrasStreamRx_OnPacket(stru_TRAS_RX_SEQ *pstruSeq, stru_TRAS_PKT_NODE *pstruPkt, uint32_t uiNowMs,
                          PFUN_TRAS_RX_WRITE pfunWrite, PFUN_TRAS_RX_SEND pfunSend, void *pvOwner);

/* Writes the queued packets that are now in order (after the answer made the caches a channel waited for). */
void TrasStreamRx_SeqDrain(stru_TRAS_RX_SEQ *pstruSeq, PFUN_TRAS_RX_WRITE pfunWrite, void *pvOwner);

#ifdef __cplusplus
}
#endif

#endif /* TRAS_STREAM_CHANNEL_RECV_H */
