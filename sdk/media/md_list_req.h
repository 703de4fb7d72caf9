/*
 * Record-axis and picture lists of a device's memory card, page by page, with a local cache file per device, day,
 * camera (and picture type): a past day fetched completely is answered from its file, today only the slices after
 * the cache's down time are asked again. Requests are stepped by md_mng (Md_ProcListReqStatus); device answers come
 * through Md_RecvPeerFileList (the transport's peer-file-list hook).
 */
#ifndef MD_LIST_REQ_H
#define MD_LIST_REQ_H

#include <stddef.h>
#include <stdint.h>

#include "quil.h"

#define MD_LIST_KIND_RECORD 1
#define MD_LIST_KIND_PICTURE 2
#define MD_LIST_KIND_CARD 3 /* the axis of a memory card copied to this computer */

/* What the list requests use of the other modules; tests replace it (NULL entries keep the current ones). */
typedef struct stru_MD_LIST_WIRE {
    int (*pfunAskAxis)(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcFrom, int iPage);
    int (*pfunAskJpgList)(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, int iSnapType,
                          const char *pcFrom, int iPage);
    /* Deletes the device's cached events older than pcTime (event message 14, delete type 3). */
    int (*pfunDelOlderEvents)(const char *pcDid, int iChannel, const char *pcTime);
    int (*pfunCacheWorkMode)(void);
    /* The folder the "record" and "picture" caches live in. */
    int (*pfunCachePath)(char *pcOut, uint32_t uiSize);
    /* Record calendars: 1 for a device on the old binary protocol; the current protocol's request (347A); the old
     * protocol's command 45 with its "fromday" (YYYYMMDD). Each sender: 0 sent, else refused. */
    int (*pfunIsOldDevice)(const char *pcDid);
    int (*pfunAskCalender)(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay,
                           const char *pcEndDay);
    int (*pfunAskOldCalender)(uint32_t uiReqId, const char *pcDid, const char *pcFromDay);
} stru_MD_LIST_WIRE;
void Md_SetListWire(const stru_MD_LIST_WIRE *pstruWire); /* NULL: the real modules again */

/* The request exports' bodies: 0 queued; -1 for a device id, camera or time that can't name a cache file. */
int Md_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcFrom, int iPageCnt);
int Md_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iCamId, int iSnapType, const char *pcFrom,
                          int iPageCnt);
/* The record calendar of a device from a day (to a day, may be NULL or ""): 0 sent, -1 refused. */
int Md_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcEndDay);
/* md_mng's step: starts, answers and times out requests (llNow in seconds). */
void Md_ProcListReqStatus(int64_t llNow);
/* The device's answer: 0 with the list's records moved out, -1 (the list stays the caller's) when no request with
 * that id waits. */
int Md_RecvPeerFileList(uint32_t uiReqId, stru_QUIL_LIST *pstruList);
/* Clears the memory-card root and keeps NQ_SetTfCardPath's from now on (media module init). */
void Md_ListReqInit(void);
#ifdef __cplusplus
#include <string>
#include <vector>
/* The memory-card root ("" when none). */
std::string Md_GetTfCardRoot(void);
/* The record-axis cache file of a device's day under the cache folder (channel -1: a device, not a recorder). */
std::string Md_RecordAxisCachePath(const char *pcCache, const char *pcDid, int iChannel, uint32_t uiCam,
                                   const std::string &strDay);
/* The slices {start text, seconds} of a record-axis cache file's bytes; none for another header or a short one. */
struct stru_MD_AXIS_SLICE {
    std::string strStart;
    uint32_t uiDuration;
};
std::vector<stru_MD_AXIS_SLICE> Md_ListCacheSlices(const char *pcData, size_t uiLen);
#endif
/* Frees every request and the memory-card root (media module destroy). */
void Md_ListReqDestroy(void);
/* Reads a cache file's bytes of that kind: the entries kept, with the down time and save time; 0 entries (and an
 * empty down time) for another header or a short one. */
int Md_ListCacheParse(int iKind, const char *pcData, size_t uiLen, char acDown[21], uint32_t *puiSaveTime);
/* Requests in use (tests). */
int Md_ListReqCount(void);

#endif /* MD_LIST_REQ_H */
