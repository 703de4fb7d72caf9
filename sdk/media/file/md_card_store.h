/*
 * The memory-card record store: a camera's card read on this computer (a card reader's mount point or a copy).
 * Per channel "<root>/<channel>/date.txt" lists the days; per day "<root>/<channel>/<YYYY-MM-DD>/filedes.txt" lists
 * the files "<number>.data" (record data files, read here) and "<number>.ps" (MPEG-PS files, read by the MPEG-PS
 * reader).
 *
 * Everything read from the card is outside input: day texts are checked before any folder is opened, packet and
 * index lengths are bounded by the buffers they go to, description texts are parsed from terminated copies.
 * Readers and read handles come from pools that live from Md_CardStoreInit to Md_CardStoreDestroy; each is used by
 * one thread at a time.
 */
#ifndef MD_CARD_STORE_H
#define MD_CARD_STORE_H

#include <stddef.h>
#include <stdint.h>

#include "media/md_cache.h"
#include "nimbal.h"
#include "quil.h"

#define RCRD_MAGIC 0x24            /* '$': first byte of every packet and list entry */
#define RCRD_PKT_VDES 0x60         /* video description text */
#define RCRD_PKT_ADES 0x66         /* audio description text */
#define RCRD_PKT_VIDEO 0x32        /* video packet */
#define RCRD_PKT_AUDIO 0x40        /* audio packet */
#define RCRD_PKT_INDEX 0x48        /* index block */
#define RCRD_PKT_TRAILER 0x54      /* the last 16 bytes of a closed file */
#define RCRD_MAX_BODY 1496         /* longest packet body */
#define RCRD_PACKET_MAX (4 + RCRD_MAX_BODY)
#define RCRD_MAX_INDEX 2000        /* key-frame entries of a file */
#define RCRD_FLAG_FIRST 0x08       /* flags: first packet of a frame */
#define RCRD_FLAG_LAST 0x04        /* flags: last packet of a frame */
#define RCRD_FRAME_KEY 1           /* frame type (flags >> 4) of a key frame */
#define RCRD_END (-101)            /* read result: no more packets (file) or no more files (day) */
#define RCRD_OPEN_DURATION_S 600   /* what a file without end time counts */
#define RCRD_NEXT_GAP_MS 5000      /* a next file this far or further after the last one ends the day's reading */

#define RCRD_KIND_DATA 1
#define RCRD_KIND_PS 2

/* One description-file entry, host order (the 24-byte form; a 32-byte entry's end time lands in uiEndTime). */
typedef struct stru_RCRD_FILE_DES {
    uint8_t ucMagic;
    uint8_t ucState; /* 0: not a listed file */
    uint8_t aucRes[2];
    uint32_t uiFileNo;
    uint32_t uiFirstStamp; /* ms, stream clock */
    uint32_t uiLastStamp;  /* ms; 0 while the file is open */
    uint32_t uiStartTime;  /* seconds since 1970 */
    uint32_t uiEndTime;    /* seconds; 0 while the file is open */
} stru_RCRD_FILE_DES;

typedef struct stru_RCRD_INDEX_ENTRY {
    uint32_t uiStamp;
    uint32_t uiOffset;
} stru_RCRD_INDEX_ENTRY;

typedef struct stru_RCRD_FRAME_INF {
    uint32_t uiLen;
    uint32_t uiStamp;
    uint32_t uiType; /* video: flags >> 4 */
} stru_RCRD_FRAME_INF;

/* One open record data file. */
typedef struct stru_RCRD_FILE_READER {
    int iUsed;
    int iLost; /* a video sequence number was missed: video is skipped up to the next key frame */
    uint16_t usLastSeq;
    int iHaveSeq;
    uint32_t uiVideoCnt;
    uint32_t uiAudioCnt;
    uint32_t uiIndexOffset;
    QUIL_FILE hFile;
    uint32_t uiIndexCnt;
    char acPath[256];
    stru_RCRD_INDEX_ENTRY astruIndex[RCRD_MAX_INDEX];
    stru_MD_STREAM_INF struVideoDes;
    stru_NQ_AUDIO_PARAM struAudioDes;
    stru_RCRD_FRAME_INF struVideo;
    stru_RCRD_FRAME_INF struAudio;
    uint32_t uiDataStart;
} stru_RCRD_FILE_READER;

typedef struct stru_RCRD_READ_HANDLE stru_RCRD_READ_HANDLE;

/* Pools, locks and the list requests' slots (media module init); 0, or -1 without memory. Destroy closes what is
 * still open and empties the slots. */
int Md_CardStoreInit(void);
void Md_CardStoreDestroy(void);

/* ---- description file and date list ---- */

/* 0 (24-byte entries), 1 (32-byte entries), -1 (not recognised: "Check des file failed" logged). A file holding at
 * most one entry reads as 24-byte entries. The file is left at its start. */
int Rcrd_File_CheckDesFile(QUIL_FILE hDes);
/* The next entry (size kind of Rcrd_File_CheckDesFile) into *pstruEntry: 0, or -1 at the end (a short entry). */
int Rcrd_File_ReadFileDes(QUIL_FILE hDes, stru_RCRD_FILE_DES *pstruEntry, int iSizeKind);
/* The days of the channel's date list under the card root as stru_NQ_CALENDER_NODE records (calloc'ed) appended in
 * file order; entries whose day is not a real "YYYY-MM-DD" are skipped. 0, or -1 (no root, no readable list). */
int Rcrd_File_GetDateListIn(const char *pcRoot, int iChannel, stru_QUIL_LIST *pstruOut);
/* The listed files of the day starting at or after llFrom (seconds), at most uiMost, as stru_CMD_RECORD_AXIS_NODE
 * records (calloc'ed; start in local time, duration in seconds, 600 for a file without end time). 0, or -1. */
int Rcrd_File_GetFilesListIn(const char *pcRoot, int iChannel, const char *pcDay, int64_t llFrom, uint32_t uiMost,
                             stru_QUIL_LIST *pstruOut);
/* The first listed entry with start <= time and (no end time or time < end): 0 with *pstruEntry, or -1. */
int Rcrd_File_GetFileDes(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiTime,
                         stru_RCRD_FILE_DES *pstruEntry);
/* The listed entries of the day whose start lies from llFrom to llTo (seconds; the walk stops at the first entry
 * starting after llTo), in file order, at most uiMost into pstruOut: their count, or -1 (no readable description
 * file, or a day that is not a real "YYYY-MM-DD"). */
int Rcrd_File_GetFilesListByTime(const char *pcRoot, int iChannel, const char *pcDay, int64_t llFrom, int64_t llTo,
                                 stru_RCRD_FILE_DES *pstruOut, uint32_t uiMost);
/* The path of an entry's file: its ".data" file when on disk, else its ".ps" file. The kind (RCRD_KIND_DATA or
 * RCRD_KIND_PS), 0 when neither is on disk (pcOut then holds the ".ps" path), -1 for a bad day or a short buffer. */
int Rcrd_File_EntryPath(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiFileNo, char *pcOut,
                        size_t uiOut);
/* The first listed entry with a greater file number: 0 with *pstruEntry, or -1. */
int Rcrd_File_GetNextFileDes(const char *pcRoot, int iChannel, const char *pcDay, uint32_t uiFileNo,
                             stru_RCRD_FILE_DES *pstruEntry);

/* ---- record data files ---- */

/* Opens a record data file: its index from the trailer (none when it has no trailer, or one pointing outside the
 * file), then the two description packets. The reader, or NULL (no file, damaged index or description packets, no
 * free reader). Close with Rcrd_File_CloseReadHandle. */
stru_RCRD_FILE_READER *Rcrd_File_OpenReadHandle(const char *pcPath);
void Rcrd_File_CloseReadHandle(stru_RCRD_FILE_READER *pstruReader);
/* Reads one packet (header included) into pucBuf (uiBufLen >= RCRD_PACKET_MAX): its length; 0 when a video packet
 * was skipped after a missed sequence number; -1 for a bad reader or a damaged packet; RCRD_END at the end of the
 * packets. *piHeadLen is 8, or 16 for the first packet of a frame, whose length, stamp and type go to the reader's
 * current frame. */
int Rcrd_File_ReadPacket(stru_RCRD_FILE_READER *pstruReader, uint8_t *pucBuf, uint32_t uiBufLen, int *piType,
                         int *piHeadLen, int *piFlags);
/* Positions the file at the key frame before the first index entry at or after uiStamp (and under 65535 ms after
 * it), at entry 0, or at the last entry when none qualifies: 0 with its stamp, or -1 (no index: the reader is at
 * its data start). */
int Rcrd_File_SeekByTime(stru_RCRD_FILE_READER *pstruReader, uint32_t uiStamp, uint32_t *puiFound);
/* Closes an unfinished record data file: without a trailer its packets are scanned and an index block and trailer
 * written behind the last whole packet. 0 with the duration (ms) and last key-frame stamp, or -1. */
int Rcrd_File_Repair(const char *pcPath, uint32_t *puiDurationMs, uint32_t *puiLastStamp);
/* Repairs the first listed file of the day without end time and writes its last stamp and end time back into the
 * description file. 0 (also when nothing needed it), or -1. */
int MS_Event_CheckFileDes(const char *pcRoot, int iChannel, const char *pcDay);
/* Rebuilds channel 0's date list from its day folders in text order, checking each day's description file; "" does
 * nothing. 0, or -1. */
int Rcrd_File_RebuildDateList(const char *pcRoot);

/* ---- read handles (playback by time and by name) ----
 * A handle reads a record data file or an MPEG-PS file (kind RCRD_KIND_PS): the PS file's pieces come as packets
 * without header (header length 0) of the kinds RCRD_PKT_VIDEO and RCRD_PKT_AUDIO, with the frame flags and type of
 * a record data packet; frame information, descriptions, seeks and the first and last stamps come from its reader.
 * A day's entry opens its ".data" file when there is one, else its ".ps" file. */

/* The file covering the play time "YYYY-MM-DD hh:mm:ss" on the card root, positioned at the key frame before it;
 * *piOffsetMs = found stamp - wanted stamp (<= 0). The handle, or NULL. */
stru_RCRD_READ_HANDLE *Rcrd_Read_OpenFileByTime(const char *pcRoot, int iChannel, const char *pcTime,
                                                int *piOffsetMs);
/* A handle of one file: a name ending in ".data" or ".ps"; NULL for any other name or a file that can't be opened. */
stru_RCRD_READ_HANDLE *Rcrd_Read_OpenFileByName(const char *pcPath);
/* A packet as Rcrd_File_ReadPacket gives it, reading on into the day's next file when it starts less than 5 s
 * after the open one ends (0 then, "switch next slice" logged); RCRD_END at the end of the day's recording. */
int Rcrd_Read_ReadOnePackect(stru_RCRD_READ_HANDLE *pstruHandle, uint8_t *pucBuf, uint32_t uiBufLen, int *piType,
                             int *piHeadLen, int *piFlags);
/* Rcrd_File_SeekByTime on the open file. */
int Rcrd_Read_SeekByTime(stru_RCRD_READ_HANDLE *pstruHandle, uint32_t uiStamp, uint32_t *puiFound);
/* The current video frame of the open file: 0, or -1. */
int Rcrd_Read_GetFrameInfo(stru_RCRD_READ_HANDLE *pstruHandle, uint32_t *puiLen, uint32_t *puiStamp,
                           uint32_t *puiType);
/* The current audio frame of the open file: 0, or -1. */
int Rcrd_Read_GetAudioFrameInfo(stru_RCRD_READ_HANDLE *pstruHandle, uint32_t *puiLen, uint32_t *puiStamp);
/* The stream descriptions of the open file's description packets: 0, or -1. */
int Rcrd_Read_GetStreamDes(stru_RCRD_READ_HANDLE *pstruHandle, stru_MD_STREAM_INF *pstruVideo,
                           stru_NQ_AUDIO_PARAM *pstruAudio);
/* First and last key-frame stamps of the open file (0 and 0 without index): 0, or -1 for a bad handle. */
int Rcrd_Read_GetFileTimeDes(stru_RCRD_READ_HANDLE *pstruHandle, uint32_t *puiFirst, uint32_t *puiLast);
/* The entry of the open file: 0, or -1. */
int Rcrd_Read_GetFileEntry(stru_RCRD_READ_HANDLE *pstruHandle, stru_RCRD_FILE_DES *pstruEntry);
void Rcrd_Read_CloseReadHandle(stru_RCRD_READ_HANDLE *pstruHandle);
/* Handles open now. */
int Rcrd_Read_OpenCount(void);

/* ---- frames from packets ---- */

/* Joins the packets of a frame into pucBuf (uiCap bytes); a frame is whole when its bytes reach its length. A
 * packet that would go past the length, a frame cut short by the next frame's first packet, and a length above
 * uiCap drop the frame (counted in uiDropped); video then waits for a key frame, as it does at the start. */
typedef struct stru_RCRD_FRAME_ASM {
    uint8_t *pucBuf;
    uint32_t uiCap;
    uint32_t uiCopied;
    uint32_t uiDropped;
    stru_RCRD_FRAME_INF struInf;
    int iActive;
    int iVideo;
    int iWaitKey;
} stru_RCRD_FRAME_ASM;

void Rcrd_FrameAsm_Init(stru_RCRD_FRAME_ASM *pstruAsm, uint8_t *pucBuf, uint32_t uiCap, int iVideo);
/* Adds a packet's data (pstruStart: the frame information when the packet starts a frame, else NULL): 1 when a
 * whole frame is now in pucBuf (uiCopied bytes, struInf), else 0. */
int Rcrd_FrameAsm_Add(stru_RCRD_FRAME_ASM *pstruAsm, const uint8_t *pucData, uint32_t uiLen,
                      const stru_RCRD_FRAME_INF *pstruStart);

#endif /* MD_CARD_STORE_H */
