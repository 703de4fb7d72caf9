/*
 * The capture caches (talk audio and locally encoded video) as the stream channels' senders read them. The capture
 * module fills the slots when it initialises (MdCapture_FillSlots); until then every call takes its failure path
 * (NULL or -1, nothing held) and logs that once.
 *
 * A reader walks the cache's chain of nodes; a node it sends in place (its packet header written into the headroom
 * in front of the payload) stays held by that reader until Md_*SetNodeUsedEx lets go of it.
 *
 * Walking, holding and releasing take no lock: the writer never returns a held node to the pool and a reader only
 * touches its own hold flag, so the fields both sides touch (tag, retry count, sequence number, hold flags, next
 * link) are atomics; the rest of a node is written before the node is linked in and read after its link is seen.
 */
#ifndef MD_CAPTURE_SEAM_H
#define MD_CAPTURE_SEAM_H

#include <stdint.h>

#include <atomic>

extern "C" {

#define MD_CAP_HEADROOM 24 /* free bytes in front of every payload */
#define MD_CAP_READERS 80  /* hold flags per node: one per reader index */
#define MD_CAP_AUDIO_PAYLOAD 320
#define MD_CAP_VIDEO_PAYLOAD 1400

/* Node flags. Audio: 8 frame start, 4 frame end. Video: high nibble frame type (1 key frame), 8 first node of the
 * frame, 2 first node of a NAL unit, 1 last node of a NAL unit, 1 + 4 last node of the frame. */
#define MD_CAP_FLAG_START 0x08
#define MD_CAP_FLAG_END 0x04

typedef struct stru_MD_CAP_NODE {
    std::atomic<uint8_t> ucTag;   /* 0x25 audio, 0x24 video, 0 back in the pool */
    std::atomic<uint8_t> ucRetry; /* audio */
    std::atomic<uint8_t> ucCut;   /* 1: the last node of a run moved to a second cache, nothing follows it */
    uint32_t uiTimeStamp;
    std::atomic<uint16_t> usSeq;
    uint16_t usHeadroom;  /* MD_CAP_HEADROOM */
    uint16_t usNodesLeft; /* down to 1 on the frame's last node */
    std::atomic<uint8_t> aucHold[MD_CAP_READERS];
    std::atomic<struct stru_MD_CAP_NODE *> pstruNext;
    struct stru_MD_CAP_NODE *pstruFirst; /* first node of the frame */
    uint8_t ucFlags;
    uint16_t usLen;    /* payload bytes */
    uint32_t uiRemain; /* bytes of the frame from this node on */
    uint32_t uiNalLen; /* video: the NAL unit with its start code, on the unit's first node */
    uint8_t aucData[MD_CAP_HEADROOM + MD_CAP_VIDEO_PAYLOAD]; /* headroom, then the payload */
} stru_MD_CAP_NODE;

typedef struct stru_MD_CAP_READ_HANDLE stru_MD_CAP_READ_HANDLE; /* the capture module's */

typedef struct stru_MD_CAPTURE_SLOTS {
    stru_MD_CAP_READ_HANDLE *(*pfunAudioCreatReadHandle)(uint32_t uiMicId);
    stru_MD_CAP_NODE *(*pfunAudioGetCurData)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunAudioSetNodeUsed)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunAudioShiftNextNode)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunAudioSetNodeUsedEx)(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode);
    int (*pfunAudioDestroyReadHandle)(stru_MD_CAP_READ_HANDLE *pstruReader);
    stru_MD_CAP_READ_HANDLE *(*pfunVideoCreatReadHandle)(uint32_t uiCamId, uint32_t uiStream, int iStartMode);
    stru_MD_CAP_NODE *(*pfunVideoGetOneNode)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunVideoSetNodeUsed)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunVideoShiftNextNode)(stru_MD_CAP_READ_HANDLE *pstruReader);
    void (*pfunVideoSetNodeUsedEx)(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode);
    int (*pfunVideoDestroyReadHandle)(stru_MD_CAP_READ_HANDLE *pstruReader);
} stru_MD_CAPTURE_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void MdCapture_FillSlots(const stru_MD_CAPTURE_SLOTS *pstruSlots);

/* A reader of the microphone's cache, or NULL (80 readers, or no capture module). */
stru_MD_CAP_READ_HANDLE *Md_AudioCreatReadHandle(uint32_t uiMicId);
/* The node to send next (the cache's, valid while held), or NULL. */
stru_MD_CAP_NODE *MD_AudioGetCurData(stru_MD_CAP_READ_HANDLE *pstruReader);
/* After the current node was copied out: let go of it and move on. */
void Md_AudioSetNodeUsed(stru_MD_CAP_READ_HANDLE *pstruReader);
/* After the current node was sent in place: keep holding it and move on. */
void Md_AudioShiftNextNode(stru_MD_CAP_READ_HANDLE *pstruReader);
/* Lets go of a node sent in place once its packet is done. */
void Md_AudioSetNodeUsedEx(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode);
/* 0; -1 for a NULL or free reader, or no capture module. */
int Md_AudioDestroyReadHandle(stru_MD_CAP_READ_HANDLE *pstruReader);
/* A reader of camera 0's stream (index below 2), or NULL. */
stru_MD_CAP_READ_HANDLE *Md_VideoCreatReadHandle(uint32_t uiCamId, uint32_t uiStream, int iStartMode);
stru_MD_CAP_NODE *Md_VideoGetOneNode(stru_MD_CAP_READ_HANDLE *pstruReader);
void Md_VideoSetNodeUsed(stru_MD_CAP_READ_HANDLE *pstruReader);
void Md_VideoShiftNextNode(stru_MD_CAP_READ_HANDLE *pstruReader);
void Md_VideoSetNodeUsedEx(stru_MD_CAP_READ_HANDLE *pstruReader, stru_MD_CAP_NODE *pstruNode);
int Md_VideoDestroyReadHandle(stru_MD_CAP_READ_HANDLE *pstruReader);

}

#endif /* MD_CAPTURE_SEAM_H */
