/*
 * Single files of a device over its peer slot: live snapshots, stored pictures (with a local picture cache), the time
 * icons of a day, the device's log files and a sound file pushed to it. Each exchange is a file request record,
 * queued by the exports, stepped by md_mng (Md_ProcDownFileStatus) and answered through the transport's file and
 * time-icon hooks (Md_RcvDownFileStatus, Md_GetGroupJpgsStatus).
 */
#ifndef MD_FILE_REQ_H
#define MD_FILE_REQ_H

#include <stdint.h>

#define MD_FILE_KIND_SNAPSHOT 11
#define MD_FILE_KIND_PICTURE 13
#define MD_FILE_KIND_LOG 14
#define MD_FILE_KIND_TIME_ICONS 15
#define MD_FILE_KIND_SOUND 16

/* What the file requests use of the transport and the configuration store; tests replace it (NULL entries keep the
 * current ones). The senders give the transport's session id (> 0), or 0 / -1 when nothing was sent. */
typedef struct stru_MD_FILE_WIRE {
    int (*pfunReqAliveJpeg)(const char *pcDid, int32_t iChannel, int32_t iCamId, int32_t iLenId, uint8_t ucPicType);
    int (*pfunReqOneJpegFile)(const char *pcDid, int32_t iChannel, const char *pcName);
    int (*pfunGetCamTimesJpeg)(const char *pcDid, int32_t iCamId, const char *pcStartName, const char *pcFolder);
    int (*pfunCollectLogFiles)(const char *pcDid, const char *pcFolder);
    int (*pfunPushSoundFile)(const char *pcDid, const char *pcPath);
    int (*pfunStopPlay)(const char *pcDid, uint16_t usSessionId);
    int (*pfunIsOldDevice)(const char *pcDid); /* 1 for a device on the old binary protocol */
} stru_MD_FILE_WIRE;
void Md_SetFileWire(const stru_MD_FILE_WIRE *pstruWire); /* NULL: the real modules again */

/* md_mng's step (llNow in seconds): sends queued pictures and time icons, answers from the cache, ends time-outs. */
void Md_ProcDownFileStatus(int64_t llNow);
/* The transport's file hook: a picture's or snapshot's data (result 0, -1 for a short one), a log file written (no
 * data, 0), or the device closing the file stream (no data, its close code). 0, -1 when no request has the session. */
int Md_RcvDownFileStatus(uint32_t uiSessionId, const uint8_t *pucData, uint32_t uiLen, int iCode);
/* The transport's hook at the end of a time-icon transfer, with the name of the last icon received. */
void Md_GetGroupJpgsStatus(uint32_t uiSessionId, const char *pcLastName);
/* Frees every request and the pending count (media module destroy). */
void Md_FileReqDestroy(void);
/* Requests in use and pictures in flight (tests). */
int Md_FileReqCount(void);
int Md_FileReqPending(void);

#endif /* MD_FILE_REQ_H */
