/*
 * Cloud stream sessions (kind 1 record slices, kind 13 PS file by path, kind 14 cloud PS file with a cache) and
 * cloud file tasks, with the connection record both use. A session's receive buffer, cache writers and files are
 * touched only by cloud_unblock; a connecting socket and its TLS session belong to cloud_block until the request
 * has been sent, then to cloud_unblock. Nothing else calls into a session's TLS handle.
 */
#ifndef MD_CLOUD_SESSION_H
#define MD_CLOUD_SESSION_H

#include <stdint.h>

#include "kesta.h"
#include "media/cloud/md_cloud.h"
#include "media/md_cache.h"
#include "quil.h"

#define MD_CLOUD_KIND_SLICE 1
#define MD_CLOUD_KIND_PS 13
#define MD_CLOUD_KIND_PS_CACHE 14
#define MD_CLOUD_RECV_BUF 4096
#define MD_CLOUD_IDX_LEN 4104
#define MD_CLOUD_MAX_PKT 1500
#define MD_CLOUD_FILE_TASKS 96

/* Session states */
enum { CS_IDLE = 0, CS_INIT = 1, CS_GETURL = 2, CS_CONNECT = 3, CS_RUN = 4, CS_OVER = 5, CS_CLOSE = 6 };
/* Connection states */
enum { CONN_IDLE = 0, CONN_CONNECTING = 1, CONN_CONNECTED = 2, CONN_FAILED = 3 };
/* URL states */
enum { URL_NONE = 0, URL_ASKED = 1, URL_HOST = 2, URL_FAILED = 4 };

typedef struct stru_MD_CLOUD_CONN {
    uint8_t ucConnState;
    uint8_t ucHeader;
    uint16_t usPort;
    uint32_t uiAttempt;
    uint32_t uiRangeStart, uiRangeEnd;
    uint32_t uiToRecv, uiRecv;
    uint32_t uiMark;
    char acHost[256];
    int iSock;
    ST_KESTA_SSL *pstruSsl;
} stru_MD_CLOUD_CONN;

/* The descriptor of a slice (.des). */
typedef struct stru_MD_CLOUD_SLICE_DES {
    uint32_t uiComplete;
    int32_t iSp, iEp, iSs;
    uint32_t uiMs;
    int32_t iEncType;
    stru_NQ_AUDIO_PARAM struAudio;
    uint32_t uiCamMask; /* cameras with an entry */
    stru_MD_STREAM_INF astruCam[MD_CLOUD_CAMS];
    uint32_t uiIndexCount;
    uint32_t *puiIndexP; /* heap, uiIndexCount entries each */
    int32_t *piIndexT;
} stru_MD_CLOUD_SLICE_DES;

typedef struct stru_MD_CLOUD_STREAM_TASK {
    char acUrl[512];
    uint32_t uiPlain;
    uint32_t uiLocalFile;
    uint32_t uiCacheState;
    uint32_t uiWritten, uiReadBack;
    uint32_t uiIdxState;
    uint32_t uiIdxPresent, uiIdxValid;
    uint32_t uiDuration;
    uint8_t aucIdx[MD_CLOUD_IDX_LEN];
    uint32_t uiIdxGot;
    uint32_t uiTotal, uiDown, uiProgress, uiNextSave;
    int32_t iSeekReq;
    uint32_t uiSeekTime;
    uint32_t uiUsed;
    uint32_t uiPlayId;
    uint32_t uiSessionId;
    int32_t iCloseReq;
    uint32_t uiState;
    int32_t iPause;
    uint32_t uiPauseCnt;
    uint32_t uiKind;
    int32_t iLocalRead;
    int32_t iTurn;
    int32_t iFirstPending;
    uint32_t uiGapSel;
    int32_t iChannel;
    uint32_t uiStream;
    int32_t iJustTime;
    uint32_t uiRedirects;
    char acDay[16];
    char acDid[36];
    char acPlayTime[32];
    char acFileName[128];
    char acLocalPath[256];
    char acText1[64];
    char acText2[32];
    QUIL_FILE hCache, hReadBack;
    int64_t llUrlTime;
    stru_MD_CLOUD_CONN struConn;
    stru_MD_VPLAY_WRITE_HANDLE *apstruVideo[MD_CLOUD_CAMS];
    stru_MD_APLAY_WRITE_HANDLE *pstruAudio;
    uint8_t aucNeedKey[MD_CLOUD_CAMS];
    int32_t iCurCam;
    uint32_t uiVTs, uiVLen, uiVGot, uiVFrameType;
    uint8_t *pucVFrame;
    uint32_t uiATs, uiALen, uiAGot;
    uint8_t *pucAFrame;
    uint32_t uiBufLen, uiBufUsed, uiCarry;
    uint8_t aucBuf[MD_CLOUD_RECV_BUF];
    stru_QUIL_LIST *pstruSliceList;
    stru_MD_CLOUD_SLICE_NODE *pstruSlice;
    int32_t iUrlState;
    char *pcPath, *pcHost, *pcSign;
    char acFileId[40];
    stru_MD_CLOUD_SLICE_DES struDes;
    void *pvPsPlay; /* kinds 13 and 14: the reader of the local PS file feeding the caches */
} stru_MD_CLOUD_STREAM_TASK;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- connection (md_cloud_conn.cpp) ---- */
void Md_Cloud_ConnReset(stru_MD_CLOUD_CONN *c);
/* Connect state 0 -> 1 or 2: host "name[:port]", default port 443 (80 when plain). 0 started, -1 not (retry). */
int Md_Cloud_ConnectServer(stru_MD_CLOUD_CONN *c, const char *pcHostPort, int iPlain);
/* Sends the request (plain or over a verified TLS session to the host name); 0 sent, -1 failed (closed). */
int Md_Cloud_SendReqMsg(stru_MD_CLOUD_CONN *c, const char *pcReq, int iPlain);
/* One non-blocking read: > 0 bytes, 0 nothing now, -1 error or end of stream. */
int Md_Cloud_ConnRead(stru_MD_CLOUD_CONN *c, void *pvBuf, uint32_t uiLen, int iPlain);
void Md_Cloud_ConnClose(stru_MD_CLOUD_CONN *c);
/* Shuts the socket down both ways (any thread); the owner's next read ends. */
void Md_Cloud_ConnShutdown(stru_MD_CLOUD_CONN *c);
/* cloud_block's check of a connecting socket: writable without error -> 2, else 3. */
void Md_Cloud_ConnCheck(stru_MD_CLOUD_CONN *c, QUIL_FDSET hSet);
/* Header helpers: the header length (through "\r\n\r\n") or 0; the status code; a header's value (name without
 * regard to case) copied into pcOut, 1 found, 0 not. */
uint32_t Md_Cloud_HttpHeadLen(const uint8_t *pucBuf, uint32_t uiLen);
int Md_Cloud_HttpStatus(const uint8_t *pucBuf, uint32_t uiLen);
int Md_Cloud_HttpHeader(const uint8_t *pucHead, uint32_t uiLen, const char *pcName, char *pcOut, size_t uiSize);
/* 1 when the text may go into a request line or header: not empty, no space, CR, LF or control character. */
int Md_Cloud_SafeText(const char *pcText);
/* The signed header block from the three values (heap), NULL when all are empty or any is unsafe. */
char *Md_Cloud_SignBlock(const char *pcSha, const char *pcDate, const char *pcAuth);

/* ---- sessions (md_cloud_stream.cpp, md_cloud_ps.cpp) ---- */
int Md_Cloud_Stream_Init(void);
void Md_Cloud_Stream_Destroy(void);
uint32_t Md_Cloud_CreatStream(const char *pcDid, int32_t iChannel, uint32_t uiStream, const char *pcPlayTime,
                              uint32_t uiGapSel);
uint32_t Md_Cloud_CreatStreamPs(const char *pcDid, const char *pcDay, int32_t iChannel, const char *pcUrl,
                                const char *pcFileName, const char *pcText1, const char *pcText2);
uint32_t Md_Cloud_DownStreamPs(const char *pcDid, uint32_t uiPlayId, const char *pcLocalPath, const char *pcUrl);
/* A reset session record in use (its id drawn), or NULL; the creator fills it and sets state 1. */
stru_MD_CLOUD_STREAM_TASK *Md_Cloud_TakeTask(void);
int Md_Cloud_PauseStream(uint32_t uiSessionId);
int Md_Cloud_ResumeStream(uint32_t uiSessionId);
int Md_Cloud_CloseStream(uint32_t uiSessionId);
int Md_Cloud_SeekStreamPs(uint32_t uiSessionId, uint32_t uiTimeMs);
/* The session's just time, 0 when there is none. */
int Md_Cloud_GetJustTime(uint32_t uiSessionId);
/* Sessions over this slice list get a close request and let go of its slices (the list is about to be freed). */
void Md_Cloud_DetachSliceList(stru_QUIL_LIST *pstruList);
/* cloud_unblock's pass over the sessions: the result of the last run step (bytes, 0 or negative). */
int Md_Cloud_Stream_UnblockPass(void);
/* cloud_block's pass over the sessions. */
void Md_Cloud_Stream_BlockPass(QUIL_FDSET hSet);
/* NQ_Stop: close requests and socket shutdowns for every session in use. */
void Md_Cloud_Stream_StopAll(void);
/* The METHOD "3618" answer of a session. */
int Md_Cloud_RecvSliceDesRspData(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Parser of the private packet stream: bytes consumed, 0 = wait for more. */
uint32_t Md_Cloud_ParseData(stru_MD_CLOUD_STREAM_TASK *s, const uint8_t *pucBuf, uint32_t uiLen);
/* Descriptor: JSON text -> record (the index lists are heap; free with Md_Cloud_FreeDes). 0 or -1. */
int Md_Cloud_ParseDes(const char *pcText, uint32_t uiLen, int iOldDevice, stru_MD_CLOUD_SLICE_DES *pstruDes);
void Md_Cloud_FreeDes(stru_MD_CLOUD_SLICE_DES *pstruDes);
/* PS steps. */
void Md_Cloud_ProcStreamPsInitStatus(stru_MD_CLOUD_STREAM_TASK *s);
int Md_Cloud_RecvPsDataFromNet(stru_MD_CLOUD_STREAM_TASK *s);
int Md_Cloud_ProcSeekPsStatus(stru_MD_CLOUD_STREAM_TASK *s);
int Md_Cloud_CheckPsIndex(stru_MD_CLOUD_STREAM_TASK *s);
/* Plays the whole local PS file into the session's caches (camera 0 and audio), whole frames only, from its first
 * key frame: bytes moved, 0 while a full cache holds a frame, RD_MPEGPS_END (-101) at the end, -1 when the file
 * can't be read as PS; after the end has been told once, 0 until a seek. Pushes (1, 0) with the first frame while the first status is pending, (1, -1) when it can't
 * open. Reading locally, a seek starts the file again and skips to the first key frame at or after uiFromMs from
 * its first video frame. */
int Md_Cloud_PlayPsFile(stru_MD_CLOUD_STREAM_TASK *s, int *piFirst);
void Md_Cloud_SeekPsFile(stru_MD_CLOUD_STREAM_TASK *s, uint32_t uiFromMs);
void Md_Cloud_ClosePsFile(stru_MD_CLOUD_STREAM_TASK *s);
/* Kind 13 over an existing local file (no download); the session id or 0. Md_Cloud_FormatStreamPs is the same
 * session for a task that converts the file rather than plays it. */
uint32_t Md_Cloud_PlayLocalPs(const char *pcName, const char *pcLocalPath);
uint32_t Md_Cloud_FormatStreamPs(const char *pcName, const char *pcLocalPath);
/* Reports to the play task (without the cloud mutex). */
void Md_Cloud_Report(stru_MD_CLOUD_STREAM_TASK *s, int iCode, int iValue);
void Md_Cloud_Lock(void);
/* The state is read by both threads and written by its owner: atomic accesses. */
static inline uint32_t Md_Cloud_State(const stru_MD_CLOUD_STREAM_TASK *s) {
    return __atomic_load_n(&s->uiState, __ATOMIC_ACQUIRE);
}
static inline void Md_Cloud_SetState(stru_MD_CLOUD_STREAM_TASK *s, uint32_t v) {
    __atomic_store_n(&s->uiState, v, __ATOMIC_RELEASE);
}
void Md_Cloud_UnLock(void);

/* ---- file tasks (md_cloud_file.cpp) ---- */
int Md_Cloud_CreatFileReq(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime,
                          uint32_t uiFileType);
int Md_Cloud_CancleFileReq(uint32_t uiReqId);
void Md_Cloud_ProcFileTaskCloseStatus(void);
void Md_Cloud_ProcBlockFileTask(QUIL_FDSET hSet);
void Md_Cloud_File_StopAll(void);
void Md_Cloud_File_Destroy(void);

#ifdef __cplusplus
}
#endif

#endif /* MD_CLOUD_SESSION_H */
