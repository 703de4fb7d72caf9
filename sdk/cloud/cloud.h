/*
 * Cloud uploads: the upload tasks the exports create and "CloudMng" drives (the address request, the PUT, the report
 * to the platform, the result callback), the upload channel "CloudExternChan" that streams one file at a time over
 * its own TLS connection to the object store, and the address pools "cloud res" keeps filled with the upload
 * addresses the platform hands out.
 *
 * Locks: the upload-task lock guards the task list and every task's fields; the channel lock guards the channel
 * list; the address lock guards the pool list, the pools' addresses and state, the free address list and the
 * connection list. No two of them are held together, and no application callback runs under any of them.
 */
#ifndef CLOUD_H
#define CLOUD_H

#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CLOUD_LOG_MODULE "CLOUD_TASK"
#define CLOUD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, CLOUD_LOG_MODULE, (level), __VA_ARGS__)

#define CLOUD_FILEID_LEN 36
#define CLOUD_BUCKET_LEN 36
#define CLOUD_PATH_LEN 128
#define CLOUD_LOCAL_PATH_LEN 256
#define CLOUD_DID_LEN 32
#define CLOUD_DESC_LEN 256
#define CLOUD_URL_LEN 1024
#define CLOUD_URL_MAX 1019 /* characters of an address kept */
#define CLOUD_HOST_LEN 128
#define CLOUD_REQ_PATH_LEN 1020
#define CLOUD_DATE_LEN 12

/* File types of the uploads ("FileType"). */
#define CLOUD_FILE_LOG 3
#define CLOUD_FILE_AIFACE 4
#define CLOUD_FILE_PTZ 5
#define CLOUD_FILE_SOUND 8

/* Content kinds ("Format"). */
#define CLOUD_KIND_UNKNOWN 0
#define CLOUD_KIND_MP4 1
#define CLOUD_KIND_WAV 2
#define CLOUD_KIND_OTHER 3

/* Channel results handed to the upload manager. */
#define CLOUD_CHAN_DONE 0
#define CLOUD_CHAN_FAILED 400

/* ---- address pools ---- */

typedef struct stru_CLOUD_URL_NODE {
    char acDate[CLOUD_DATE_LEN];
    char acUrl[CLOUD_URL_LEN];
    char acFileID[CLOUD_FILEID_LEN];
    char acBucket[CLOUD_BUCKET_LEN];
    char acPath[CLOUD_PATH_LEN];
    stru_QUIL_LIST_NODE struNode;
} stru_CLOUD_URL_NODE;

typedef struct stru_CLOUD_URL_POOL {
    uint32_t uiReqId;
    uint32_t uiFileType;
    uint32_t uiKind;
    uint32_t uiWanted;
    uint32_t uiReqState;   /* 0 idle, 1 sent */
    uint32_t uiOnDemand;   /* 1 for file types 3, 5 and 8 */
    uint32_t uiDemandState; /* 0 nothing wanted, 1 an upload waits, 2 addresses arrived */
    char acDesc[CLOUD_DESC_LEN];
    char acDid[CLOUD_DID_LEN];
    int64_t llReqTime;
    stru_QUIL_LIST struUrls;
    stru_QUIL_LIST_NODE struNode;
} stru_CLOUD_URL_POOL;

/* The socket side of a connection to the object store. */
typedef struct stru_CLOUD_SOCK {
    char acHeader[1024];
    char acPath[CLOUD_REQ_PATH_LEN];
    char acHost[CLOUD_HOST_LEN];
    uint16_t usPort;
    int iSock;
    ST_KESTA_SSL *pstruSsl;
} stru_CLOUD_SOCK;

typedef struct stru_CLOUD_CONN {
    uint32_t uiUsed;
    uint32_t uiFileType;
    uint32_t uiKind;
    uint32_t uiContentLen;
    char acDid[CLOUD_DID_LEN];
    uint32_t uiHeaderSent;
    uint32_t uiResponseRead;
    stru_CLOUD_URL_NODE *pstruUrl;
    stru_CLOUD_SOCK struSock;
    uint32_t uiLastSendTick;
    uint32_t uiBytesSent;
    stru_QUIL_LIST_NODE struNode;
} stru_CLOUD_CONN;

/* Module life of the pools (NQ_Init / NQ_Destroy) and of "cloud res" (Cloud_Start / Cloud_Stop). */
int Cloud_ResInit(void);
void Cloud_ResDestroy(void);
int Cloud_ResStart(void);
void Cloud_ResStop(void);

/* One refill pass of every pool ("cloud res" runs it every 500 ms; tests call it on the test clock). */
void Cloud_Res_ProcUrl(void);
/* The address request's JSON text (free with free()); NULL without memory. */
char *Cloud_BuildGetUrlReq(uint32_t uiReqId, uint32_t uiFileType, uint32_t uiKind, uint32_t uiCount,
                           const char *pcDate, const char *pcDid, const char *pcDesc);
/* Prints a tree compactly into a heap text (free with free()) and deletes the tree; NULL without memory. */
char *Cloud_PrintJson(ST_KESTA_JSON *pstruTree);
/* Answer handler of the address request (owns and frees the answer); 0 or -1. */
int Cloud_RecvGetUrlRspData(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* Takes an address for the connection from its pool (made on first use), waiting up to 7 x 200 ms for "cloud res";
 * NULL when none came. */
stru_CLOUD_URL_NODE *Cloud_ResAllocUrl(stru_CLOUD_CONN *pstruConn, const char *pcDesc);
/* Gives an address back to the free address list (NULL is ignored). */
void Cloud_ResFreeUrl(stru_CLOUD_URL_NODE *pstruUrl);
/* A connection record in use (reused or new); NULL without memory. */
stru_CLOUD_CONN *Cloud_ResMallocConnMem(void);
/* Marks a connection record free (under the address lock). */
void Cloud_ResReleaseConn(stru_CLOUD_CONN *pstruConn);

/* What a pool holds, for tests: -1 when there is no pool of (type, kind, did); else the address count, with the
 * request state, on-demand state and request id when the pointers are given. */
int Cloud_ResPoolInfo(uint32_t uiFileType, uint32_t uiKind, const char *pcDid, uint32_t *puiReqState,
                      uint32_t *puiDemandState, uint32_t *puiReqId);
/* The address tries of Cloud_ResAllocUrl (7) and their gap in ms (200); tests shorten the gap. */
void Cloud_ResSetAllocWait(uint32_t uiTries, uint32_t uiGapMs);

/* ---- the channel ---- */

/* Splits an upload address into host, port and request path (query included). 0, or -1 for an address that is no
 * https/http URL with a host of 1 to 127 characters, a port of 1 to 65535 before the first '/', a '/' and a path
 * that fits, and no space or control character in host or path. */
int Cloud_ParseUrl(const char *pcUrl, char *pcHost, uint16_t *pusPort, char *pcPath);
/* The status of a store's response head in the first uiLen bytes (up to a NUL): the three digits 9 characters after
 * "HTTP/1.1", or -1 when there are none; *puiBodyHere (may be NULL) gets the bytes after the head's blank line. */
int Cloud_ParseStatus(const char *pcBuf, uint32_t uiLen, uint32_t *puiBodyHere);
/* The content kind of a file: by its first bytes when it can be opened, else by its name. */
uint32_t Cloud_ContentKind(const char *pcLocalPath);

/* Result callback of a channel task: (user value, 0 or 400, FileID, Bucket, Path). */
typedef void (*PFUN_CLOUD_CHAN_RESULT)(uint32_t uiUser, uint32_t uiStatus, const char *pcFileID,
                                       const char *pcBucket, const char *pcPath);

int Cloud_ChanStart(void);
void Cloud_ChanStop(void);
int Cloud_ChanIsRunning(void);
/* Queues a file for the channel (at the head of its list); 0, or -1 when the channel does not run or its pool is
 * full. */
int Cloud_ChanSendLocalFile(uint32_t uiUser, uint32_t uiFileType, uint32_t uiFileSize, const char *pcLocalPath,
                            const char *pcDid, const char *pcDesc, PFUN_CLOUD_CHAN_RESULT pfunResult);

/* ---- the upload tasks ---- */

/* Queues an upload of a local file under the caller's task id; always 0. A file type the store can't be sent
 * (other than 3, 4, 5 and 8) ends at once with one result callback (task id, -1, ""). */
int Cloud_UploadBussJpgFile(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath, uint32_t uiFileType);
/* The same with a description (log and sound files) and no device. */
int Cloud_UploadDescFile(uint32_t uiTaskId, const char *pcLocalPath, const char *pcDesc, uint32_t uiFileType);
/* One CloudMng pass over the tasks in use (tests call it on the test clock). */
void Cloud_MngPass(void);
/* The task entries (used or free) and those in use, for tests. */
uint32_t Cloud_TaskCount(void);
uint32_t Cloud_TaskInUse(void);
/* Answer handler of the report. */
int Cloud_RecvStoreFileInfRspData(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* The channel's result callback. */
void Cloud_ProcFileUpLoadStatus(uint32_t uiTaskId, uint32_t uiStatus, const char *pcFileID, const char *pcBucket,
                                const char *pcPath);

/* "%04u-%02u-%02u" of the local day of Quil_Time(). */
void Cloud_Today(char *pcOut, uint32_t uiSize);

#ifdef __cplusplus
}
#endif

#endif /* CLOUD_H */
