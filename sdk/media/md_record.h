/*
 * Recording and downloads by time: play tasks whose frames md_mng writes into MP4 files. A recording takes a task
 * that plays (NQ_RecordLiveStream) and writes it beside the player, split every 10 minutes; a download asks the
 * device (or the cloud) for a recorded stream of a time range and writes one file per recorded slice, named by the
 * slice's start, reporting progress second by second.
 *
 * Files are written under a ".tmp" name and take their final name only when the writer closed them with their
 * index; a file that could not be finished keeps its ".tmp" name and is reported as failed.
 *
 * Threads: the exports change a task under the media-task lock; everything else runs on md_mng (or the test that
 * calls its pass). What the steps use of the record-axis cache and the cloud goes through stru_MD_RECORD_WIRE.
 */
#ifndef MD_RECORD_H
#define MD_RECORD_H

#include <stdint.h>

#include "media/md_play_task.h"

#define MD_SPLIT_MS 600000u /* a recording's part length */
#define MD_LIVE_TOTAL 0x0FFFFFFFu

/* What the download steps use of the store and the cloud; tests replace it (NULL entries keep the current ones). */
typedef struct stru_MD_RECORD_WIRE {
    /* The camera's memory-card state (1 = a working card), -1 without a camera node. */
    int (*pfunCardState)(const char *pcDid, int32_t iCamId);
    /* 1 when the device's node has the cloud-storage entry (type 1010, id 0). */
    int (*pfunHasCloud)(const char *pcDid);
    /* 1 when the cloud slice cache holds a slice of the camera at the time. */
    int (*pfunCloudSliceAt)(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime);
    /* The cloud's slices between two times (heap list of heap stru_NQ_MEDIA_SLICE_NODE, freed by the caller with
     * pfunCloudFreeList), NULL when none. */
    stru_QUIL_LIST *(*pfunCloudAxis)(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcFrom,
                                     const char *pcTo);
    void (*pfunCloudFreeList)(stru_QUIL_LIST *pstruList);
    /* Opens a cloud session at the time: the session id, 0 none. */
    uint32_t (*pfunCloudOpen)(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime);
    /* The folder the record-axis caches live in ("record" below it). */
    int (*pfunCachePath)(char *pcOut, uint32_t uiSize);
    /* Opens the device's time-lapse stream from the start time ("YYYY-MM-DD hh:mm:ss") with pictures uiIntervalMs
     * apart: the session id, 0 none (unknown peer, or one that can't be asked now). */
    uint32_t (*pfunTlpsOpen)(const char *pcDid, const char *pcStart, uint32_t uiIntervalMs);
} stru_MD_RECORD_WIRE;
const stru_MD_RECORD_WIRE *Md_RecordWire(void);
void Md_SetRecordWire(const stru_MD_RECORD_WIRE *pstruWire); /* NULL: the real modules again */

/* NQ_RecordLiveStream / NQ_StopRecordLiveStream bodies. */
int Md_RecordAliveStream(uint32_t uiPlayId, const char *pcName);
int Md_StopRecordAliveStream(uint32_t uiPlayId);

/* The record-axis cache of the device's day: 1 with *piOffset (seconds to a slice starting less than 5 s after the
 * time) when a slice covers the time, else 0. */
int Md_CheckRecordPlayTime(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime, int *piOffset);

/* md_mng's steps: state 1 of a download, the files of a running task, state 4, the file-writing flag 2, and the
 * close step's part (files closed, the download's last progress). */
void Md_Download_ProcCreatStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_Task_WriteFiles(stru_MD_PLAY_TASK *pstruTask);
void Md_ProcBussTaskRestartStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_Task_StopFiles(stru_MD_PLAY_TASK *pstruTask);
void Md_Task_CloseFiles(stru_MD_PLAY_TASK *pstruTask);
/* The create answer's readers of a task that writes files. */
void Md_Task_OpenRecReaders(stru_MD_PLAY_TASK *pstruTask);
/* A task that converts one local file (NQ_OutPutCloudStreamPs): its camera's frames go to pcMp4Path (through
 * "<name>.tmp", renamed when whole; a path without an extension directly) for at most uiTotalMs, reported as a
 * download: progress, then (play id, path, 0) or (play id, NULL, -1). false for an unusable path. */
bool Md_Task_StartConvert(stru_MD_PLAY_TASK *pstruTask, const char *pcMp4Path, uint32_t uiTotalMs);
/* Engine teardown: every task's file record. */
void Md_Task_FreeFile(stru_MD_PLAY_TASK *pstruTask);

/* Time-lapse downloads (md_tlps.cpp): "timerlps.dat" (a 512-byte description text, then {stamp, length, picture}
 * records) and "timerlps.des" ({0x01010101, last stamp}, then {stamp, offset} entries), little-endian, in
 * "<cache>/record/<device>/<day>/0". md_mng's open step (state 1), run step (state 2) and the close step's part;
 * the teardown's release. */
void Md_TLps_ProcCreatStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_TLps_ProcRunStatus(stru_MD_PLAY_TASK *pstruTask);
void Md_TLps_Close(stru_MD_PLAY_TASK *pstruTask);
void Md_TLps_Free(stru_MD_PLAY_TASK *pstruTask);

#endif /* MD_RECORD_H */
