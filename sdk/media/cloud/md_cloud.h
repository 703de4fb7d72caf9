/*
 * Cloud media: the cloud record index (day nodes, slice lists, calendars, their files), the cloud queue, the cloud
 * stream sessions and file tasks, and the two threads that drive them (cloud_unblock steps everything that does not
 * wait on a socket; cloud_block resolves connects and sends requests).
 *
 * Locks: the index mutex guards the request pools and the day nodes with their slice lists; the cloud mutex guards
 * the session and file pools. The two are never held together, and nothing that blocks or calls back into the
 * application runs with either held.
 *
 * Everything from outside (answers of the platform, notices, files of the cache, the object store's bytes) passes
 * Quil_IdCheck or an explicit bound before it becomes a path, a request line or an index.
 */
#ifndef MD_CLOUD_H
#define MD_CLOUD_H

#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#define MD_CLOUD_FT_RECORD 1
#define MD_CLOUD_FT_PICTURE 2
#define MD_CLOUD_NO_ANSWER 1155
#define MD_CLOUD_PAGE 60
#define MD_CLOUD_REC_LEN 104
#define MD_CLOUD_QUEUE_CAP 50
#define MD_CLOUD_CAMS 8

/* One slice as stored in filelist.db and fixlist.db (104 bytes on disk, written field by field). */
typedef struct stru_MD_CLOUD_SLICE_REC {
    uint32_t Duration;
    char StartTime[32];
    char EndTime[32];
    char FileID[32];
    uint32_t Reserved;
} stru_MD_CLOUD_SLICE_REC;

typedef struct stru_MD_CLOUD_SLICE_NODE {
    uint32_t uiFixed; /* 1: came from or was confirmed by fixlist.db */
    stru_MD_CLOUD_SLICE_REC struRec;
    stru_QUIL_LIST_NODE struNode;
} stru_MD_CLOUD_SLICE_NODE;

typedef struct stru_MD_CLOUD_DAY_NODE {
    int32_t iChannel;
    uint32_t uiCam;
    uint32_t uiDirty;
    uint32_t uiFileType;
    char acDay[16];
    char acDid[32];
    char acLastTime[32];
    stru_QUIL_LIST struSlices; /* stru_MD_CLOUD_SLICE_NODE, in time order */
    stru_QUIL_LIST_NODE struNode;
} stru_MD_CLOUD_DAY_NODE;

/* Clean request of the cloud queue: DID (empty = every device) and the days to keep. */
typedef struct stru_MD_CLOUD_CLEAN_REQ {
    char acDid[32];
    int32_t iDays;
} stru_MD_CLOUD_CLEAN_REQ;

/* Application callbacks of the cloud side (stored by the media API's setters). */
typedef void (*PFUN_MD_CLOUD_DownFile)(uint32_t uiReqId, const char *pcPath, int iCode);
typedef void (*PFUN_MD_CLOUD_Progress)(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal);

#ifdef __cplusplus
extern "C" {
#endif

/* ---- callbacks: the media API's setters (NQ_SetMediaAxisInfCbFuncs, NQ_SetGetFileInfCbFuncs,
 * NQ_SetDownFileCbFunc, NQ_SetDownMediaProgressCallBackFun) store the cloud's copies here ---- */
void Md_Cloud_SetMediaAxisCbs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunSlices);
void Md_Cloud_SetFileInfCbs(PFUN_NQ_GetFileInf pfunCalender, PFUN_NQ_GetFileInf pfunList);
void Md_Cloud_SetDownFileCb(PFUN_MD_CLOUD_DownFile pfunCb);
void Md_Cloud_SetProgressCb(PFUN_MD_CLOUD_Progress pfunCb);

/* ---- context and threads ---- */
/* Queue, mutexes and pools; once (repeated calls do nothing). 0 or -1. */
int Md_Cloud_Init(void);
/* Sets the status hook and the notice hook, starts cloud_block and cloud_unblock. 0 or -1. */
int Md_Cloud_Start(void);
/* Clears the running flag, asks every session and file task to close, shuts their sockets down, ends the threads. */
int Md_Cloud_Stop(void);
/* Frees pools, day nodes and the queue (after Md_Cloud_Stop). */
void Md_Cloud_Destroy(void);
/* One pass of each thread's loop (tests drive them on the test clock). The unblock pass returns the bytes the
 * last session run step received. */
int Md_Cloud_UnBlockPass(void);
void Md_Cloud_BlockPass(void);
/* The play-status hook the sessions report to (Md_NtyPlayStatus once started; tests put a recorder in). */
typedef int (*PFUN_MD_CLOUD_STATUS)(const char *pcDid, uint32_t uiSessionId, int iCode, int iValue);
void Md_Cloud_SetStatusHook(PFUN_MD_CLOUD_STATUS pfunHook);

/* The cloud queue's producer (slot pfunCloudPushCleanReq): -1 for a non-empty DID that is no device id, or when
 * the queue is full (the record is freed); 0 queued. */
int Md_Cloud_PushCleanReqImpl(const char *pcDid, int iDays);

/* ---- index ---- */
int Md_Cloud_ReqList(uint32_t uiReqId, const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcDay,
                     uint32_t uiFileType);
int Md_Cloud_ReqCalender(uint32_t uiReqId, const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcDate,
                         uint32_t uiFileType);
/* One step of every request in use (cloud_unblock's pass). */
void Md_Cloud_Slice_StepAll(int64_t llNow);
/* The slice under a play time; the day node's slice list in *ppstruList when the node exists. Call under the index
 * mutex (Md_Cloud_IndexLock). */
stru_MD_CLOUD_SLICE_NODE *Md_Cloud_Slice_FindSliceNode(const char *pcDid, int32_t iChannel, uint32_t uiCam,
                                                       const char *pcPlayTime, stru_QUIL_LIST **ppstruList);
void Md_Cloud_IndexLock(void);
void Md_Cloud_IndexUnLock(void);
/* A heap list of heap stru_NQ_MEDIA_SLICE_NODE between two times, or NULL; the caller frees nodes and head. */
stru_QUIL_LIST *Md_Cloud_GetAxisList(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcFrom,
                                     const char *pcTo);
/* Frees a list of Md_Cloud_GetAxisList (NULL is ignored). */
void Md_Cloud_FreeAxisList(stru_QUIL_LIST *pstruList);
int Md_Cloud_ProcEventSliceNtc(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                               ST_KESTA_JSON *pstruMsg);
void Md_Cloud_ProcCleanCacheReq(const stru_MD_CLOUD_CLEAN_REQ *pstruReq);
/* Answer handlers (registered in the answer registry). */
int Md_Cloud_RecvSliceListRspData(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int Cloud_Slice_RecvGetCalenderRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Day-node and request teardown (Md_Cloud_Destroy). */
void Md_Cloud_Slice_Destroy(void);
int Md_Cloud_Slice_Init(void);

/* "<cache>/cloud/<did>[/<channel>]/<day>" (+ "/<sub>" when given) into pcOut; 0, -1 for an unsafe part or no
 * cache folder. */
int Md_Cloud_DayDir(char *pcOut, size_t uiSize, const char *pcDid, int32_t iChannel, const char *pcDay,
                    const char *pcSub);
/* Makes cloud, cloud/<did>[, /<channel>], /<day> (and /<sub>); 0 or -1. */
int Md_Cloud_MakeDayDir(const char *pcDid, int32_t iChannel, const char *pcDay, const char *pcSub);
/* Today's day text and the day of now - iDays x 86400 s (local time). */
void Md_Cloud_DayOf(int64_t llTime, char acDay[16]);
/* Seconds of a time text, -1 when it is not one. */
int64_t Md_Cloud_TextToTime(const char *pcTime);
void Md_Cloud_TimeToText(int64_t llTime, char acText[32]);
/* The slice record <-> 104 bytes. */
void Md_Cloud_PackRec(const stru_MD_CLOUD_SLICE_REC *pstruRec, uint8_t aucOut[MD_CLOUD_REC_LEN]);
int Md_Cloud_UnpackRec(const uint8_t *pucIn, stru_MD_CLOUD_SLICE_REC *pstruRec);

/* The owner's user id of a group (0), -1 when the group or its owner is not known. */
int Md_Cloud_GroupOwner(const char *pcGroupId, char acOwner[36]);

/* ---- callbacks as the cloud side calls them (skipped when unset) ---- */
PFUN_NQ_MediaAxisInf Md_Cloud_CalenderCb(uint32_t uiFileType);
PFUN_NQ_MediaAxisInf Md_Cloud_ListCb(uint32_t uiFileType);
PFUN_MD_CLOUD_DownFile Md_Cloud_DownFileCb(void);
PFUN_MD_CLOUD_Progress Md_Cloud_ProgressCb(void);

#ifdef __cplusplus
}
#endif

#endif /* MD_CLOUD_H */
