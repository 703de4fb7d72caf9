/*
 * Firmware update of old-protocol devices: the update list with one task per device, the version check and the
 * image download over HTTPS, the update step on the processing thread, the direct connection to the device's update
 * process (port 6980) and the update answers that arrive on the device's legacy slot.
 *
 * Threads: the exports run on application threads, the step and the direct socket on the processing thread, the HTTP
 * callbacks on HttpClientThread, the legacy answers on the slot receive thread. All of them take the update mutex for
 * the task fields; the application's callbacks are gathered under it and called after it is released, so a callback
 * may call the RV_ exports. Lock order: update mutex, then the peer list (the legacy sends and the device address).
 */
#ifndef UPDATE_H
#define UPDATE_H

#include <stdint.h>

#include "nimbal.h"
#include "quil.h"
#include "transport/tras_base.h"
#include "transport/tras_http.h"

extern "C" {

#define TRAS_UPDATE_DID_MAX 19 /* the task's device id field holds 20 bytes */
#define TRAS_UPDATE_PORT 6980
#define TRAS_UPDATE_PKT_DATA 1492
#define TRAS_UPDATE_ANSWER_MAX 2048
#define TRAS_UPDATE_SIGN_LEN 32

/* Commands of type 4 on the legacy channel and the direct socket. */
#define TRAS_UPDATE_CMD_REQ 0x07
#define TRAS_UPDATE_CMD_REQ_RSP 0x08
#define TRAS_UPDATE_CMD_START 0x10
#define TRAS_UPDATE_CMD_START_RSP 0x11
#define TRAS_UPDATE_CMD_DATA 0x12
#define TRAS_UPDATE_CMD_STATUS 0x13
#define TRAS_UPDATE_CMD_NOTICE_RSP 0x15
#define TRAS_UPDATE_CMD_CANCEL 0x17
#define TRAS_UPDATE_REQ_LEN 388
#define TRAS_UPDATE_START_LEN 448

/* What the update needs of a device's configuration node. */
typedef struct stru_TRAS_UPDATE_DEV {
    char acCompanyId[36];
    char acAppId[36];
    char acVersion[64];
    uint32_t uiSdkVersion;
    uint32_t uiStorageStatus; /* camera 0 */
    uint8_t ucHasCamera0;
} stru_TRAS_UPDATE_DEV;

/* Everything the module reaches outside itself; tests replace entries (TrasUpdate_SetOps). */
typedef struct stru_TRAS_UPDATE_OPS {
    int (*pfunPost)(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath, const char *pcBody,
                    uint32_t uiLen, PFUN_TRAS_HTTP_DATA pfunData, PFUN_TRAS_HTTP_FINISHED pfunFinished,
                    PFUN_TRAS_HTTP_FAILED pfunFailed, void *pvUser, uint32_t *puiHandle);
    int (*pfunGet)(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath,
                   PFUN_TRAS_HTTP_DATA pfunData, PFUN_TRAS_HTTP_FINISHED pfunFinished,
                   PFUN_TRAS_HTTP_FAILED pfunFailed, void *pvUser, uint32_t *puiHandle);
    int (*pfunCancel)(uint32_t uiHandle);
    /* host:port to an address; 0, or -1 */
    int (*pfunResolve)(const char *pcHost, uint16_t usPort, stru_QUIL_ADDR *pstruOut);
    /* one whole legacy message on the device's legacy slot; > 0 when queued */
    int (*pfunSendLegacy)(const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen);
    /* the address of the device's update process; 0, or -1 when the device has no peer node */
    int (*pfunDeviceAddr)(const char *pcDid, stru_QUIL_ADDR *pstruOut);
    /* 0 with the device's node values, -1 without a node */
    int (*pfunDeviceInfo)(const char *pcDid, stru_TRAS_UPDATE_DEV *pstruOut);
    /* the cache folder; 0, or -1 */
    int (*pfunCachePath)(char *pcOut, uint32_t uiSize);
} stru_TRAS_UPDATE_OPS;

/* Replaces the entries that are not NULL; NULL restores the SDK's own. */
void TrasUpdate_SetOps(const stru_TRAS_UPDATE_OPS *pstruOps);

/* The task of the device, made when missing and bCreate is set; NULL for a DID that does not fit or is no device
 * id. Returned as an opaque pointer: tasks live until TrasUpdate_Destroy. */
void *TrasUpdate_FindTask(const char *pcDid, int iCreate);
/* The device reported its application version after a reboot (the old-protocol device information). */
void TrasUpdate_DeviceVersionUpdate(const char *pcDid, const char *pcVersion);
/* A status report of the device (legacy slot or direct socket); 0, or -1 without a task. */
int TrasUpdate_ProcUpdateStatus(const char *pcDid, uint8_t ucStatus, uint8_t ucValue);
/* A type-4 update answer (0x08, 0x11, 0x13) on the device's legacy slot: the whole message; 0, or -1 when it is
 * ignored. */
int TrasUpdate_ProcLegacyCmd(const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen);
/* The shortest legacy message of an update subtype (the header for others). */
uint32_t TrasUpdate_LegacyMinLength(uint8_t ucSubType);

/* One message read from the direct socket: its command and body after the 8-byte header. */
typedef void (*PFUN_TRAS_UPDATE_MSG)(void *pvUser, uint8_t ucType, uint8_t ucCmd, const uint8_t *pucBody,
                                     uint32_t uiLen);
/* Cuts direct-socket bytes into messages: each whole message goes to pfunMsg, *puiUsed gets the bytes consumed (the
 * caller keeps the rest for later). 0, or -1 when the stream is broken (no 0x23 0x00, a length below 8 or above
 * TRAS_SOCK_BUF_SIZE): the socket must be closed. */
int TrasUpdate_ParseDirect(const uint8_t *pucData, uint32_t uiLen, uint32_t *puiUsed, PFUN_TRAS_UPDATE_MSG pfunMsg,
                           void *pvUser);

/* One pass of every task at llNow seconds (processing thread). */
void TrasUpdate_ProcStatus(int64_t llNow);
/* The direct sockets of the tasks (base select part). */
void TrasUpdate_RegisterSocks(stru_TRAS_SELECT *pstruSel, void *pvOwner);

/* Tests: a task's state, requests and counters, -1 without a task. */
typedef struct stru_TRAS_UPDATE_VIEW {
    uint8_t ucRequest, ucConnect, ucChecked, ucDownResult, ucVersionReport, ucState, ucReqAnswer, ucStartAnswer;
    uint8_t ucSendResult, ucDeviceDownloads;
    uint32_t uiFileSize, uiDownloaded, uiSent;
    int iSock;
    uint8_t aucKey[64];
} stru_TRAS_UPDATE_VIEW;
int TrasUpdate_TestView(const char *pcDid, stru_TRAS_UPDATE_VIEW *pstruView);
/* Tests: runs the socket handlers of a task once its socket is ready (connect result, or readable data). */
void TrasUpdate_TestSockConnected(const char *pcDid, int iResult);
void TrasUpdate_TestSockReadable(const char *pcDid);

/* Installs the step and the select part (idempotent); Destroy closes and frees every task. */
void TrasUpdate_Install(void);
void TrasUpdate_Destroy(void);
}

#endif /* UPDATE_H */
