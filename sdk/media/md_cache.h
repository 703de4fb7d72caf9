/*
 * Play frame caches: one single-producer, multi-reader ring per received stream. The producer reserves room, writes
 * the frame straight into the ring and commits it; each reader gets a pointer into the ring that stays valid until
 * that reader's next read. A frame that would overwrite bytes a reader still needs is refused, never written.
 *
 * Video rings hold 4 MiB per stream (nodes tagged 0x24), audio rings 1 MiB (tagged 0x25); region rings hold 8-byte
 * entries (time stamp, region value). Handles, readers and buffers are pooled: destroying one marks it free for the
 * next creation; all memory goes back at NQ_Destroy (the NQ_MOD_MEDIA life step).
 *
 * Threads: one producer per write handle, one thread at a time per reader; creation and destruction may run on any
 * thread. Reserve, commit and read take no lock.
 */
#ifndef MD_CACHE_H
#define MD_CACHE_H

#include <stdint.h>

#include "nimbal.h" /* the public stream descriptions */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- stream descriptions (native byte order; the 120-byte stream-information node is one stru_MD_STREAM_INF;
 * its parts are the public records of nimbal.h) ---- */

typedef struct stru_MD_STREAM_INF {
    uint32_t uiLensType;
    stru_NQ_VIDEO_CIRCLE struCircle;
    stru_NQ_VIDEO_PARAM struVideo;
    stru_NQ_VIDEO_DISTORTION struDistortion;
} stru_MD_STREAM_INF;

#define MD_NODE_FRAME 0     /* node kind of a frame */
#define MD_NODE_STREAMINF 1 /* node kind of a stream-information node */
#define MD_FRAME_KEY 1      /* video frame type of a key frame */
#define MD_READ_INFO (-100) /* read result: stream-information node or end-of-recording marker */

#define MD_VIDEO_CACHE_CAP 4194176u /* 4 MiB - 128 */
#define MD_AUDIO_CACHE_CAP 1048448u /* 1 MiB - 128 */
#define MD_RGN_CACHE_CAP 8192u

typedef struct stru_MD_VPLAY_WRITE_HANDLE stru_MD_VPLAY_WRITE_HANDLE;
typedef struct stru_MD_APLAY_WRITE_HANDLE stru_MD_APLAY_WRITE_HANDLE;
typedef struct stru_MD_PLAY_READ_HANDLE stru_MD_PLAY_READ_HANDLE;
typedef struct stru_MD_RGN_WRITE_HANDLE stru_MD_RGN_WRITE_HANDLE;
typedef struct stru_MD_RGN_READ_HANDLE stru_MD_RGN_READ_HANDLE;

/* Module life (NQ_Init / NQ_Destroy run them through NQ_MOD_MEDIA). Init: 0 (again 0 when initialised). Destroy
 * frees every handle, reader and buffer; handles handed out before are invalid afterwards. */
int Md_PlayCacheInit(void);
void Md_PlayCacheDestroy(void);

/* ---- video ---- */

/* A write handle for the stream (pcName: device id, at most 35 characters kept; uiChanKey: session id x 16 + slot),
 * waiting for its first key frame; NULL when no handle or 4 MiB buffer could be had. pstruParam may be NULL. */
stru_MD_VPLAY_WRITE_HANDLE *Md_VideoPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey,
                                                         const stru_NQ_VIDEO_PARAM *pstruParam);
/* Stores the lens type and, when given, circle and distortion. 0; -1 for a NULL handle or one not in use. */
int Md_VideoPlaySetExtInfo(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLensType,
                           const stru_NQ_VIDEO_CIRCLE *pstruCircle, const stru_NQ_VIDEO_DISTORTION *pstruDistortion);
/* Reserves room for a payload of uiLen bytes: where to write it, or NULL (refused: no handle, a reservation still
 * open, a frame longer than the ring, or a reader that would be overrun; the frame is to be dropped). */
uint8_t *Md_VideoPlayGetFrameBuff(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen);
/* Gives an open reservation back; nothing is committed. */
void Md_VideoPlayCancelFrameBuff(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle);
/* Commits the reserved frame (uiLen at most the reserved length; ucType 1 = key frame; usKind MD_NODE_*). 0; -1 when
 * refused: longer than reserved (the reservation stays open), or a non-key frame while a key frame is awaited (the
 * reservation is cancelled). */
int Md_VideoPlaySetFrameInfo(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen, uint8_t ucType,
                             uint32_t uiTimeStamp, uint16_t usKind);
/* Frees the handle and gives its buffer back to the pool; its readers read -1 from then on. 0; -1 NULL or not in use.
 */
int Md_VideoPlayDestroyWriteHandle(stru_MD_VPLAY_WRITE_HANDLE *pstruHandle);
/* A reader of the write handle in use with this name and key, starting at its last key frame or stream-information
 * node (at the write offset when there is none left); NULL when there is no such writer. */
stru_MD_PLAY_READ_HANDLE *Md_VideoPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey);
/* The next frame: its length (> 0) with *ppucData pointing into the ring until this reader's next read, and type,
 * time stamp and frames still pending when the out pointers are given; 0 nothing to deliver; -1 bad reader or its
 * writer gone; MD_READ_INFO for a stream-information node (see Md_VideoPlayGetExtInfo) or the end marker (4 bytes
 * 00 00 00 01 at time stamp 0, delivered as data). */
int Md_VideoPlayReadFrame(stru_MD_PLAY_READ_HANDLE *pstruReader, uint8_t **ppucData, uint8_t *pucType,
                          uint32_t *puiTimeStamp, uint32_t *puiPending);
/* The stream's current description (each out pointer may be NULL). 0; -1 bad reader or writer. */
int Md_VideoPlayGetExtInfo(stru_MD_PLAY_READ_HANDLE *pstruReader, uint32_t *puiLensType,
                           stru_NQ_VIDEO_PARAM *pstruParam, stru_NQ_VIDEO_CIRCLE *pstruCircle,
                           stru_NQ_VIDEO_DISTORTION *pstruDistortion);
/* After a seek or speed change: the reader jumps to the write offset (nothing pending) and the writer waits for a
 * key frame again. 0; -1 bad reader or writer. */
int Md_VideoPlayFlushReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader);
void Md_VideoPlayDestroyReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader);

/* ---- audio (as video, without key frames; readers start at the newest ten-second mark) ---- */

/* NULL also before Md_PlayCacheInit. */
stru_MD_APLAY_WRITE_HANDLE *Md_AudioPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey,
                                                         const stru_NQ_AUDIO_PARAM *pstruParam);
uint8_t *Md_AudioPlayGetFrameBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen);
void Md_AudioPlayCancelFrameBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle);
/* 0; -1 longer than reserved or bad handle. usKind MD_NODE_STREAMINF carries one stru_NQ_AUDIO_PARAM. */
int Md_AudioPlaySetFrameInfo(stru_MD_APLAY_WRITE_HANDLE *pstruHandle, uint32_t uiLen, uint32_t uiTimeStamp,
                             uint16_t usKind);
/* Destroys the write handle; always 0. */
int MD_AudioPlayFreeMemBuff(stru_MD_APLAY_WRITE_HANDLE *pstruHandle);
stru_MD_PLAY_READ_HANDLE *Md_AudioPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey);
/* As the video read; all three out pointers are required (-2 when one is NULL). A description node is copied into
 * the writer's audio description (Md_AudioPlayGetParam) and gives MD_READ_INFO. */
int Md_AudioPlayReadFrame(stru_MD_PLAY_READ_HANDLE *pstruReader, uint8_t **ppucData, uint32_t *puiTimeStamp,
                          uint32_t *puiPending);
/* The stream's current audio description. 0; -1 bad reader or writer. */
int Md_AudioPlayGetParam(stru_MD_PLAY_READ_HANDLE *pstruReader, stru_NQ_AUDIO_PARAM *pstruParam);
int Md_AudioPlayFlushReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader);
void Md_AudioPlayDestroyReadHandle(stru_MD_PLAY_READ_HANDLE *pstruReader);

/* ---- regions ---- */

/* pcName: a 64-byte field, copied whole (a shorter text is read up to its end). NULL when out of memory. */
stru_MD_RGN_WRITE_HANDLE *Md_RgnPlayCreatWriteHandle(const char *pcName, uint32_t uiChanKey);
/* Appends one entry; dropped while a reader would be overrun. */
void Md_RgnPlayWriteNode(stru_MD_RGN_WRITE_HANDLE *pstruHandle, uint32_t uiTimeStamp, uint32_t uiValue);
void Md_RgnPlayWriteDestroy(stru_MD_RGN_WRITE_HANDLE *pstruHandle);
/* A reader that sees the entries written after its creation; NULL without such a writer. */
stru_MD_RGN_READ_HANDLE *Md_RgnPlayCreatReadHandle(const char *pcName, uint32_t uiChanKey);
/* Consumes the entries up to 200 ms after uiTimeStamp: 0 with the newest one's value, -1 when none was consumed. */
int Md_RgnPlayReadNode(stru_MD_RGN_READ_HANDLE *pstruReader, uint32_t uiTimeStamp, uint32_t *puiValue);
void Md_RgnPlayReadDestroy(stru_MD_RGN_READ_HANDLE *pstruReader);

/* ---- fill and flow (pacing) ---- */

/* How full the reader's ring is from its read position to the write position, in percent of the ring; -1 for a bad
 * reader or writer. */
int Md_PlayReaderFill(const stru_MD_PLAY_READ_HANDLE *pstruReader);
/* Frames committed to the reader's ring so far (0 for a bad reader or writer): the flow check counts their growth. */
uint32_t Md_PlayReaderFrameCount(const stru_MD_PLAY_READ_HANDLE *pstruReader);
/* Frames the reader has passed so far (0 for a bad reader): a recorder compares it with the player's. */
uint32_t Md_PlayReaderFramesRead(const stru_MD_PLAY_READ_HANDLE *pstruReader);
/* Moves a reader to where another reader of the same ring is (the frame it holds is read again). 0; -1 bad readers
 * or readers of two rings. */
int Md_PlayReaderStartAt(stru_MD_PLAY_READ_HANDLE *pstruReader, const stru_MD_PLAY_READ_HANDLE *pstruAt);

#ifdef __cplusplus
}
#endif

#endif /* MD_CACHE_H */
