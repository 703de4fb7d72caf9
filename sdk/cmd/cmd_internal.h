/*
 * The command client's own shared header: the pending-request node, the command task, the envelope and the answer
 * table. Nothing here is exported.
 *
 * Locks: the pending-list mutex guards the list, every node's in-use flag, resend state and stored request. It is
 * never held while a handler, a callback or a send runs. A node's request copies are written by the builder that
 * took it before the request is sent and read by the answer's handler on cmd_task.
 */
#ifndef CMD_INTERNAL_H
#define CMD_INTERNAL_H

#include <stdint.h>

#include <functional>

#include "cfg/devcfg_seam.h"
#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#define CMD_LOG_MODULE "CMD_TASK"
#define CMD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, CMD_LOG_MODULE, (level), __VA_ARGS__)
#define CMD_CFG_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "CFG_TASK", (level), __VA_ARGS__)

#define CMD_QUEUE_CAPACITY 100
#define CMD_CYCLE_MS 20
#define CMD_SHORT_EXPIRY_S 3
#define CMD_EXPIRY_S 300
#define CMD_RESEND_CYCLES 100 /* a waiting request is resent when its counter passes this: once in 102 cycles */

/* The text area of a node: the name, then the picture id, the time-zone area, company id, app id and CTEI. */
#define CMD_TEXT_AREA_SIZE 520
#define CMD_TEXT_CLEARED 256
#define CMD_TXT_NAME 0
#define CMD_TXT_NAME_LEN 256
#define CMD_TXT_PICID 256
#define CMD_TXT_PICID_LEN 64
#define CMD_TXT_AREA 320
#define CMD_TXT_AREA_LEN 64
#define CMD_TXT_COMPANY 384
#define CMD_TXT_APPID 420
#define CMD_TXT_CTEI 456

#define CMD_DID_LEN 32
#define CMD_SRC_LEN 32

/* One pending request. Nodes are never unlinked while the library lives; in-use 0 = free. */
typedef struct stru_CMD_REQ_NODE {
    uint8_t ucInUse;
    uint8_t ucRelayMode;
    uint8_t ucShort;
    uint32_t uiReqId;
    int32_t iViaPlat;
    char acDid[CMD_DID_LEN];
    int64_t llStart;
    stru_QUIL_LIST_NODE struNode;
    /* request copies */
    uint32_t uiStatus;
    uint32_t uiAiIotType;
    uint64_t ullAiIotId;
    uint32_t uiAiIotOp;
    uint32_t uiAiIotOpen;
    char *pcAiIotProp;
    char *pcAiIotBuss;
    char acText[CMD_TEXT_AREA_SIZE];
    uint32_t uiAwakeInterval;
    uint32_t uiTimeMode;
    uint32_t uiStreamId;
    int32_t iCamId;
    uint32_t uiEnergyWorkType;
    uint32_t uiEnergyModeId;
    uint32_t uiPresetOp;
    uint32_t uiPresetId;
    uint32_t uiCruiseId;
    uint32_t uiPromptFlag;
    uint32_t uiWatchTime;
    uint32_t uiUpgradeFlag;
    uint32_t uiUpgradeTime;
    uint32_t uiUpgradeWeekDay;
    uint32_t uiVolume;
    uint32_t uiSessionLimit;
    uint32_t uiDefaultLenId;
    uint32_t uiLenId;
    uint32_t uiSceneMode;
    char *pcSceneParam;
    char *pcCtrlParam;
    int32_t iChannel;
    uint32_t uiCfgItem;
    /* resend state (under the pending-list mutex) */
    uint8_t ucResendClass;
    uint8_t ucResendId;
    uint8_t ucWaitLink;
    uint8_t ucResendCnt;
    char *pcStored;
    double dZoom;
    /* a memory-card format drops the device's local events and caches only once the device confirmed it */
    uint8_t ucCleanOnFormat;
    /* heap copies of the records a request sends (cmd_records.cpp makes and frees them); NULL when none */
    str_nq_timepolicy_node *pstruTimerPolicy;
    stru_NQ_AlarmPolicy_Node *pstruAlarmPolicy;
    stru_NQ_STREAM_NODE *pstruVideoParam;
    ST_NQ_AUDIO_NODE *pstruAudioParam;
    stru_CFG_ENERGY_MODE_NODE *pstruEnergyMode;
    stru_CFG_CRUISE_NODE *pstruCruise; /* its point and action lists are the cruise copies */
    stru_ST_NQ_GB_CONFIG *pstruGbConfig;
    uint32_t uiFenceRegionId;
    uint32_t uiFenceDirection;
    stru_QUIL_LIST struFencePoints; /* heap stru_CFG_FENCE_POINT_NODE */
    uint32_t *puiFenceIds;          /* region ids of a fence delete */
    uint32_t uiFenceIdCnt;
} stru_CMD_REQ_NODE;

/* ---- task (cmd_task.cpp) ---- */

int Cmd_Init(void);
int Cmd_Start(void);
int Cmd_Stop(void);
int Cmd_Destroy(void);

/* The command hook of the transport: takes the tree in every case; the push result (0 queued, -1 refused), or 0
 * when no message could be made. */
int Cmd_PushRecvNetMsg(const char *pcSrc, uint8_t ucClass, uint8_t ucId, uint32_t uiReqId, ST_KESTA_JSON *pstruMsg);
/* One answer (at most) from the queue. */
void Cmd_ProcRecvNetMsg(void);
/* Expiry and resend over the pending list. */
void Cmd_SweepReqNodes(void);
/* One whole cycle without the sleep (tests drive the task with it). */
void Cmd_TaskCycle(void);

/* A taken node (stamped, in use), or NULL before Cmd_Init or without memory. */
stru_CMD_REQ_NODE *Cmd_AllocReqNode(uint32_t uiReqId, const char *pcDid);
/* Frees the node's heap copies and its stored request; the in-use flag stays. */
void Cmd_ClearReqNode(stru_CMD_REQ_NODE *pstruNode);
/* Clears the node and frees it (in use 0), under the mutex: a request that was not sent. */
void Cmd_ReleaseReqNode(stru_CMD_REQ_NODE *pstruNode);
/* Retires an older request of this kind to this device that waits for the link; 1 when one was found, else 0. */
int Cmd_CancelWaitLinkReq(const char *pcDid, uint8_t ucId);
/* Parks a request whose send failed for a resend (the node takes the text); under the mutex. */
void Cmd_ParkForResend(stru_CMD_REQ_NODE *pstruNode, uint8_t ucClass, uint8_t ucId, char *pcText);

/* Production-line flag: set after NQ_Init; cleared by it. */
void Cmd_SetWorkInProduct(int iFlag);
int Cmd_GetWorkInProduct(void);

/* 1 when the request of that reqid to that device is parked for a resend. */
int Cmd_IsWaitingForLink(uint32_t uiReqId, const char *pcDid);
/* ---- old binary protocol (cmd_old.cpp) ---- */

/* The handler of channel-data type 5: an answer (8-byte header of big-endian command and body length, then JSON)
 * goes to the handler of its answer command; anything else is ignored. 0, or -1 when nothing handled it. */
int CmdOld_ProcRecvChanMsg(uint8_t ucType, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen);
/* Sends command uiCmd with the body {"id": reqid, then what pfunFill adds} (empty: only the id; bDataFirst: what
 * pfunFill adds comes before the id). The bytes queued, or -1. */
int CmdOld_SendCmd(uint32_t uiReqId, const char *pcDid, uint32_t uiCmd,
                   const std::function<void(ST_KESTA_JSON *)> &pfunFill = nullptr, bool bDataFirst = false);
/* Sends a configuration-set message of item uiItem under request number uiReqNum (the body is freed). When it was
 * queued and uiShortReqId is not 0, a short node reports (uiShortReqId, 0) 3 s later. The bytes queued, or -1. */
int CmdOld_SendCfgItem(uint32_t uiReqNum, const char *pcDid, uint32_t uiItem, ST_KESTA_JSON *pstruBody,
                       uint32_t uiShortReqId);
/* 1 when the device speaks the old protocol (its store node says so), else 0. */
int CmdOld_IsOldDevice(const char *pcDid);
/* The old-protocol columns of the exports: each returns 0 when nothing was to be sent, -1 when nothing was queued,
 * else the bytes queued. */
int CmdOld_Reboot(uint32_t uiReqId, const char *pcDid);
int CmdOld_SetDevName(uint32_t uiReqId, const char *pcDid, const char *pcName);
int CmdOld_GetZoneAndTime(uint32_t uiReqId, const char *pcDid);
int CmdOld_GetTfCardInf(uint32_t uiReqId, const char *pcDid);
int CmdOld_GetCurNetInfo(uint32_t uiReqId, const char *pcDid);
int CmdOld_GetWifiList(uint32_t uiReqId, const char *pcDid);
int CmdOld_GetIotsStatus(uint32_t uiReqId, const char *pcDid);
int CmdOld_GetSoundFiles(uint32_t uiReqId, const char *pcDid);
/* The 224-byte join-group request to a device on its access point, over a direct legacy slot only: 0 when queued,
 * -1 for an unknown group or device, no direct slot, or a text longer than its field. */
int CmdOld_NtfApDeviceJoinGroup(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                const char *pcPassword);

/* Frees the short node of that reqid (the device answered it itself): 1 when there was one, else 0. */
int Cmd_ReleaseShortNode(uint32_t uiReqId);
/* Pending nodes in use now (tests). */
uint32_t Cmd_CountPendingNodes(void);

/* ---- envelope (cmd_envelope.cpp) ---- */

/* 1: through the platform link, 0: to the device. */
int Cmd_task_CheckPlatSend(const char *pcDid);
/* Appends SEQID, FROM {UserToken} and TO {DID}. */
void Cmd_AddReqHeadItems(ST_KESTA_JSON *pstruMsg, uint32_t uiReqId, const char *pcDid);

enum en_CMD_ROUTE { CMD_ROUTE_DEV = 0, CMD_ROUTE_CHOSEN = 1, CMD_ROUTE_PLAT = 2 };
enum en_CMD_HEAD {
    CMD_HEAD_FULL = 0,       /* METHOD, SEQID, FROM, TO, BODY */
    CMD_HEAD_NO_PEERS = 1,   /* METHOD, SEQID, BODY */
    CMD_HEAD_SEQ_TWICE = 2,  /* METHOD, SEQID, SEQID, FROM, TO, BODY */
    CMD_HEAD_BODY_FIRST = 3, /* METHOD, SEQID, BODY, SEQID, FROM, TO */
};

/* One request as a builder describes it. pstruBody (may be NULL: no BODY) becomes part of the message. */
typedef struct stru_CMD_REQ {
    uint32_t uiReqId;
    const char *pcDid; /* the node's DID and TO */
    uint8_t ucClass;
    uint8_t ucId;
    int iRoute;
    int iHead;
    ST_KESTA_JSON *pstruBody;
    int iDeferred;      /* a failed send parks the node for the resend (343C, 348E) */
    const char *pcName; /* optional name for the log line */
} stru_CMD_REQ;

/* The common procedure of a builder: takes a node, chooses the route, lets pfunFill store the node's copies, builds
 * and sends the message, logs it masked and gives 0 or -1 (the node released, or parked when deferred). The body
 * is freed in every case. ppstruNode gets the node of a sent request (tests, follow-ups). */
int Cmd_SendRequest(const stru_CMD_REQ *pstruReq, const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill,
                    stru_CMD_REQ_NODE **ppstruNode = nullptr);
/* The generic builder of recorder requests: always to the DID. */
int CreateAndSendRequestMsg(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId,
                            ST_KESTA_JSON *pstruBody, stru_CMD_REQ_NODE **ppstruNode);

/* Body helpers: numbers travel as decimal strings. */
void CmdJson_AddU32(ST_KESTA_JSON *pstruObj, const char *pcName, uint32_t uiValue);
void CmdJson_AddI32(ST_KESTA_JSON *pstruObj, const char *pcName, int32_t iValue);
void CmdJson_AddU64(ST_KESTA_JSON *pstruObj, const char *pcName, uint64_t ullValue);
void CmdJson_AddText(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcText); /* NULL: left out */
/* The text parsed as JSON (left out when NULL or not JSON). */
void CmdJson_AddParsed(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcJson);
/* Logs the text through the masking routine. */
void Cmd_LogMasked(const char *pcFunc, int iLine, int iLevel, const char *pcHead, const char *pcText,
                   const char *pcTail);

/* ---- builders the exports share (cmd_builders.cpp; the others are in cmd_seam.h) ---- */

int ipcStartPeerPtz(uint32_t uiReqId, const char *pcDid, int iControl, int iSpeed, int iStep);
int oldStopPtzOption(uint32_t uiReqId, const char *pcDid, int iChannel);
int Cmd_SetPeerChanProp(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiType, uint32_t uiId,
                        uint32_t uiPropType, uint32_t uiPropId, const char *pcParam);
void Cmd_AddInIotPropBody(ST_KESTA_JSON *pstruBody, int iChannel, uint32_t uiType, uint64_t ullId, const char *pcProp);
int Cmd_SetPeerInIotOpenFlag(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiType, uint32_t uiId,
                             int iOpenFlag);
int Cmd_SetPeerInIotBuss(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint32_t uiId, const char *pcBuss);
int Cmd_SetPeerIotBussToCloud(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint32_t uiId, const char *pcBuss);
int Cmd_SetPeerDevName(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcName);
/* 341E, 3434, 342E, 341A: {member: value, "CamID"}, chosen route; the node keeps the value and the camera. */
int Cmd_SetCamValue(uint32_t uiReqId, const char *pcDid, uint8_t ucId, const char *pcMember, int iCamId, int iValue);

/* Calls f on each record of a list the caller only reads (iterating does not change the list). */
template <typename T, typename F>
void CmdList_ForEach(const stru_QUIL_LIST *pstruList, F f) {
    auto *l = const_cast<stru_QUIL_LIST *>(pstruList);
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<T *>(Quil_ListLoopHead(l, &it)); r != nullptr;
         r = static_cast<T *>(Quil_ListLoopNext(l, &it))) {
        f(r);
    }
}

/* ---- request records: copies the nodes keep (cmd_records.cpp) ----
 * Each copy is the caller's record with only its used entries (iAll 1: every entry), each marked used, and owns its
 * own lists and texts. The free functions take NULL and set the pointer to NULL. */
stru_CFG_ACTION_NODE *CmdRec_AddAction(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId, const char *pcOut);
void CmdRec_CopyActions(stru_QUIL_LIST *pstruDst, const stru_QUIL_LIST *pstruSrc, int iAll);
void CmdRec_FreeActions(stru_QUIL_LIST *pstruList);
str_nq_timepolicy_node *CmdRec_CopyTimerPolicy(const str_nq_timepolicy_node *pstruSrc, int iAll);
void CmdRec_FreeTimerPolicy(str_nq_timepolicy_node **ppstru);
stru_NQ_AlarmPolicy_Node *CmdRec_CopyAlarmPolicy(const stru_NQ_AlarmPolicy_Node *pstruSrc, int iAll);
void CmdRec_FreeAlarmPolicy(stru_NQ_AlarmPolicy_Node **ppstru);
stru_CFG_ENERGY_MODE_NODE *CmdRec_CopyEnergyMode(const stru_CFG_ENERGY_MODE_NODE *pstruSrc);
void CmdRec_FreeEnergyMode(stru_CFG_ENERGY_MODE_NODE **ppstru);
stru_CFG_CRUISE_NODE *CmdRec_CopyCruise(const stru_CFG_CRUISE_NODE *pstruSrc);
void CmdRec_FreeCruise(stru_CFG_CRUISE_NODE **ppstru);
void CmdRec_CopyFencePoints(stru_QUIL_LIST *pstruDst, const stru_QUIL_LIST *pstruSrc);
void CmdRec_FreeFencePoints(stru_QUIL_LIST *pstruList);
/* The GB copy holds the SIP password: it is wiped before it is freed. */
void CmdRec_FreeGbConfig(stru_ST_NQ_GB_CONFIG **ppstru);
/* Frees every record copy of the node (the fence lists too). */
void CmdRec_FreeNodeCopies(stru_CMD_REQ_NODE *pstruNode);
/* The 16-digit application id whose devices have their face detection switched off by an alarm policy (a setting;
 * empty = none). */
void Cmd_SetFaceAppId(const char *pcAppId);
int Cmd_IsFaceAppId(const char *pcAppId);

/* ---- builders of record requests (cmd_builders_records.cpp): 0 sent, -1 not (also for a NULL record) ---- */

int Cmd_SetPeerVideoParam(uint32_t uiReqId, const char *pcDid, int iCamId, int iStreamId,
                          const stru_NQ_STREAM_NODE *pstruParam);
int Cmd_SetAudioParam(uint32_t uiReqId, const char *pcDid, const ST_NQ_AUDIO_NODE *pstruParam);
int Cmd_AddPeerPtzCruise(uint32_t uiReqId, const char *pcDid, const stru_CFG_CRUISE_NODE *pstruCruise);
int Cmd_DeletePeerPtzCruise(uint32_t uiReqId, const char *pcDid, int iCruiseId);
int setIPCTimerPolicy(uint32_t uiReqId, const char *pcDid, const str_nq_timepolicy_node *pstruPolicy);
/* A recorder channel's time policy: -2 when the channel's policy object can't be built. */
int setNVRTimerPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, const str_nq_timepolicy_node *pstruPolicy);
int Cmd_DeleteTimerPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiPolicyId);
/* -1 also for AIIoT type 0. The record is only read. */
int setIPCAlarmPolicy(uint32_t uiReqId, const char *pcDid, const stru_NQ_AlarmPolicy_Node *pstruPolicy);
/* Channel -1: setIPCAlarmPolicy; else the channel's linkage policy (-2 when its object can't be built). */
int setNVRLinkagePolicy(uint32_t uiReqId, const char *pcDid, int iChannel, const stru_NQ_AlarmPolicy_Node *pstruPolicy);
int Cmd_DeleteAlarmPolicy(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiPolicyId, uint32_t uiType,
                          uint64_t ullId);
int Cmd_AddFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiDirection, const stru_QUIL_LIST *pstruPoints);
int Cmd_DelFenceCoordinate(uint32_t uiReqId, const char *pcDid, const uint32_t *puiRegionIds, uint32_t uiCount);
int Cmd_ChangeFenceCoordinate(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiDirection,
                              const stru_QUIL_LIST *pstruPoints);
int Cmd_SetPeerEnergyModelParam(uint32_t uiReqId, const char *pcDid, const stru_CFG_ENERGY_MODE_NODE *pstruMode);
/* 348E; like 343C it is kept for a resend when the send fails (-1 then too). */
int Cmd_SetPeerGBCfgInfo(uint32_t uiReqId, const char *pcDid, const stru_ST_NQ_GB_CONFIG *pstruGb);

/* ---- the exports' common start (cmd_exports.cpp) ---- */

/* What an old-protocol device gets from an export: the export does not look (NONE), 0 or -1 without a send, or -1
 * with a log line while the old binary protocol is not spoken (LATER). */
enum en_CMD_OLD { CMD_OLD_NONE, CMD_OLD_ZERO, CMD_OLD_FAIL, CMD_OLD_LATER };
/* 1 when the export must return *piRet at once: a NULL or invalid device id (-1, logged), or an old-protocol device
 * (the flag is read with the id exactly as given). */
int Cmd_ExportRefused(const char *pcFunc, const char *pcDid, int iOld, int *piRet);
/* The start of an export: returns at once what Cmd_ExportRefused gives. */
#define CMD_EXPORT_START(did, old)                                \
    do {                                                          \
        int iRefused_ = -1;                                       \
        if (Cmd_ExportRefused(__func__, did, old, &iRefused_)) { \
            return iRefused_;                                     \
        }                                                         \
    } while (0)
/* "DID_N" names channel N: the device id part goes to pcOut and N is returned; -1 (and the whole id) otherwise. */
int Cmd_SplitPeerDid(const char *pcDid, char *pcOut, size_t uiSize);
/* The same with the recorder rule: a recorder named alone is its channel 0, any other device channel -1. */
int Cmd_SplitRecorderDid(const char *pcDid, char *pcOut, size_t uiSize);

/* ---- answers (cmd_answers*.cpp) ---- */

typedef void (*PFUN_CMD_RSP_HANDLER)(stru_CMD_REQ_NODE *pstruNode, const ST_KESTA_JSON *pstruBody, int iCode);
typedef struct stru_CMD_RSP_ROW {
    uint8_t ucClass;
    uint8_t ucId;
    uint8_t aucReserved[2];
    PFUN_CMD_RSP_HANDLER pfunHandler;
} stru_CMD_RSP_ROW;

/* The handler of the first row of (class, id), or NULL. */
PFUN_CMD_RSP_HANDLER Cmd_FindRspHandler(uint8_t ucClass, uint8_t ucId);
/* The common callback with (reqid, code), when one is stored. */
void Cmd_ReportCommon(uint32_t uiReqId, int iCode);

/* The two application ids for which a memory card in state 1 is reported as 0 (settings; empty = none). */
void Cmd_SetSpecialAppIds(const char *pcFirst, const char *pcSecond);

/* Reading BODY members: integers accept numbers and decimal strings (0 when missing); texts are cut to uiSize - 1
 * and terminated (empty when missing). */
int CmdJson_GetInt(const ST_KESTA_JSON *pstruObj, const char *pcName);
uint64_t CmdJson_GetU64(const ST_KESTA_JSON *pstruObj, const char *pcName);
double CmdJson_GetDouble(const ST_KESTA_JSON *pstruObj, const char *pcName, int *piPresent);
void CmdJson_GetText(const ST_KESTA_JSON *pstruObj, const char *pcName, char *pcOut, uint32_t uiSize);
const char *CmdJson_PeekText(const ST_KESTA_JSON *pstruObj, const char *pcName); /* NULL when missing */

/* The list handlers (cmd_answers_lists.cpp). */
void CmdRsp_WifiList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_WifiHistory(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_NetInfo(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_IotsStatus(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_RecordCalender(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_JpgCalender(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_EventCalender(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_AIBumCalender(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_RecordAxis(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_JpgFileList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_EventList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_PeerSoundList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_CloudSoundList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_TextToVoice(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_PowerStat(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_AIBumList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_AIBumPicList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_PhotoFrameList(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_NvrSubDevices(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_BindChannels(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_AiLabels(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);
void CmdRsp_AiPics(stru_CMD_REQ_NODE *, const ST_KESTA_JSON *, int);

/* Frees every record of a list of heap records (each with a stru_QUIL_LIST_NODE link) and the records' own lists;
 * the head stays. */
void CmdList_FreeRecords(stru_QUIL_LIST *pstruList);

/* ---- callbacks the command client keeps (cmd_exports_cb.cpp) ---- */

typedef struct stru_CMD_CALLBACKS {
    PFUN_NQ_DeviceCheckVersion pfunCheckVersion;
    PFUN_NQ_GetPeerSoundFiles pfunSoundFiles;
    PFUN_NQ_GetPtzStatus pfunPtzStatus;
    PFUN_NQ_ModifyFence pfunModifyFence;
    PFUN_NQ_GetHumanCount pfunHumanCount;
    PFUN_NQ_GetPowerLevelStatInf pfunPowerStat;
    PFUN_NQ_BindSubDevRsp pfunBindSubDev;
    PFUN_NQ_SearchNVRSubDevice pfunSearchNvrSubDev;
    PFUN_NQ_GetPhotoFramePicList pfunPhotoFrame;
    PFUN_NQ_RecvCustomData pfunRecvCustomData;
    PFUN_NQ_MediaAxisInf pfunMediaAxisInf; /* stored by the media API's NQ_SetMediaAxisInfCbFuncs */
    PFUN_NQ_GetFileInf pfunGetFileInf;     /* stored by the media API's NQ_SetGetFileInfCbFuncs */
} stru_CMD_CALLBACKS;

void Cmd_GetCallbacks(stru_CMD_CALLBACKS *pstruOut);
/* For the media API's setters (first pointers of NQ_SetMediaAxisInfCbFuncs and NQ_SetGetFileInfCbFuncs). */
void Cmd_SetMediaAxisInfCb(PFUN_NQ_MediaAxisInf pfunCb);
void Cmd_SetGetFileInfCb(PFUN_NQ_GetFileInf pfunCb);

/* Calls a store slot, or logs once that the store is not there and gives -1. */
#define CMD_STORE(slot, ...) Cmd_StoreCall(DevCfg_CmdSlots()->slot, #slot, __VA_ARGS__)
void Cmd_NoteStoreMissing(const char *pcSlot);
template <typename F, typename... A>
int Cmd_StoreCall(F pfun, const char *pcSlot, A... args) {
    if (pfun == nullptr) {
        Cmd_NoteStoreMissing(pcSlot);
        return -1;
    }
    return pfun(args...);
}

#endif /* CMD_INTERNAL_H */
