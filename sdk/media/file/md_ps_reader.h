/*
 * MPEG-PS files of the devices' memory cards and of cloud recordings kept as files.
 *
 * The reader takes the private layout: a 4-byte file header, a descriptor packet (00 00 01 BE) with "VIDEO:" and
 * "AUDIO:" texts, a 20-byte frame header (00 00 01 BA ...) in front of every frame, PES packets E0 (video) and C0
 * (audio) whose 13 header bytes carry the frame's time stamp at bytes 8 to 11, and a trailing index of 2584 bytes of
 * key-frame positions. Every multi-byte field is big-endian. One reader serves one thread at a time.
 *
 * The scan walks any program stream (packs, system headers, the stream map, PES with PTS) once.
 */
#ifndef MD_PS_READER_H
#define MD_PS_READER_H

#include <stdint.h>

#include "media/md_cache.h"
#include "nimbal.h"

#define RD_MPEGPS_INDEX_SIZE 2584u   /* the trailing index block */
#define RD_MPEGPS_INDEX_ENTRIES 320u /* entries the reader considers */
#define RD_MPEGPS_LARGE_PES 60000u   /* a PES payload above this is followed by another PES of the same frame */

/* Stream kinds of Rd_MpegPs_Read. */
#define RD_MPEGPS_VIDEO 1u
#define RD_MPEGPS_AUDIO 2u

/* Flags of Rd_MpegPs_Read, plus the frame type x 16 (video: 1 key frame; audio: 1). */
#define RD_MPEGPS_FRAME_START 8u /* the piece begins a frame */
#define RD_MPEGPS_FRAME_END 4u   /* the piece ends a frame */
#define RD_MPEGPS_PES_START 2u   /* the piece begins a PES that follows the end of a frame */
#define RD_MPEGPS_PES_END 1u     /* the piece ends a PES that is not continued by another of the same frame */

#define RD_MPEGPS_END (-101) /* no more data (the callers' end of the file) */

typedef struct stru_RD_MPEGPS_READER stru_RD_MPEGPS_READER;

/* A reader of the file (close with Rd_MpegPsCloseReader), or NULL: NULL path, a file that can't be opened, a file
 * shorter than the index block, or a damaged descriptor (short, or a length below 2). A file without a valid index
 * opens; its seeks fail. */
stru_RD_MPEGPS_READER *Rd_MpegPs_OpenReader(const char *pcPath);
/* Copies the descriptor's video description (when it has one) into *pstruVideo and its audio description into
 * *pstruAudio (either may be NULL); what the file does not describe is left as it was. 0, or -1 for a NULL reader or
 * a file without a description. */
int Rd_MpegPs_GetStreamDes(stru_RD_MPEGPS_READER *pstruReader, stru_MD_STREAM_INF *pstruVideo,
                           stru_NQ_AUDIO_PARAM *pstruAudio);
/* The next piece of payload, at most *puiLen bytes, into pucBuf; *puiLen becomes its length. Out: the stream kind
 * (RD_MPEGPS_VIDEO, RD_MPEGPS_AUDIO), the frame's time stamp, RD_MPEGPS_* flags plus the frame type x 16, and the
 * frame's length. 0; -1 for a NULL argument, an empty buffer, or damage (a stray byte where a start code belongs, a
 * PES shorter than its 13 header bytes, a frame header promising less than its PES carry); RD_MPEGPS_END at the end
 * of the data. */
int Rd_MpegPs_Read(stru_RD_MPEGPS_READER *pstruReader, uint8_t *pucBuf, uint32_t *puiLen, uint32_t *puiKind,
                   uint32_t *puiTimeStamp, uint32_t *puiFlags, uint32_t *puiFrameLen);
/* Moves to the indexed key frame before uiTime (the first entry when uiTime is at or before it; the last entry when
 * every entry is earlier); *puiFound gets its time stamp. The next read begins a frame there. 0, or -1 for a NULL
 * argument or a file without a valid index. */
int Rd_MpegPs_SeekByTime(stru_RD_MPEGPS_READER *pstruReader, uint32_t uiTime, uint32_t *puiFound);
/* The time stamps of the first and the last entry of the index; 0 and 0 without a valid index. 0, or -1 for a NULL
 * argument. */
int Rd_MpegPs_GetIndexTimes(stru_RD_MPEGPS_READER *pstruReader, uint32_t *puiFirst, uint32_t *puiLast);
/* Closes the file and frees the reader; NULL is ignored. */
void Rd_MpegPsCloseReader(stru_RD_MPEGPS_READER *pstruReader);

/* Bits of a byte buffer, most significant first. */
typedef struct stru_RD_MPEGPS_BITS {
    const uint8_t *pucData;
    uint32_t uiLen;
    uint32_t uiByte;
    int iBit; /* 7 down to 0 */
} stru_RD_MPEGPS_BITS;
/* The next iCount bits (at most 32; more are read and the first ones shifted out); bits past the data read as 0;
 * a count of 0 or less gives 0. */
uint32_t Rd_MpegPs_GetBits(stru_RD_MPEGPS_BITS *pstruBits, int iCount);

/* Scans a program stream: the length in ms from the first video PTS to the last (0 when the file can't be read or a
 * PES header runs past the data). With puiWidth, puiHeight and puiEncType (all three, or none), the picture size
 * from the first parameter set and the codec (2 H.264, 4 H.265) from the stream map or the "VIDEO:" text. With
 * puiSeekPos, the file position of the last key point (a PES after a system header) at or before uiSeekTime ms
 * from the start; the scan then stops at the first key point past it and gives that key point's time. A cloud
 * index ("idex" descriptor) ends the scan. */
uint32_t Md_Cloud_GetVideoDesPs(const char *pcPath, uint32_t *puiWidth, uint32_t *puiHeight, uint32_t *puiEncType,
                                uint32_t uiSeekTime, uint32_t *puiSeekPos);

#endif /* MD_PS_READER_H */
