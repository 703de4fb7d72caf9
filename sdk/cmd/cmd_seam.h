/*
 * The command task as the transport reaches it. The transport calls no operation of it: the task plugs itself in.
 *
 * - Its hook: the command module's start step stores Cmd_PushRecvNetMsg (type PFUN_TRAS_MSG_HOOK,
 *   transport/tras_base.h) as the context's pfunCmdHook; the dispatcher hands it platform classes 0x34, 0x44, 0x52,
 *   0xA0 and the named commands of 0x33 and 0x38, with the sender name. NULL: the dispatcher frees the message.
 * - Channel-data type 5 (old binary command answers): its start step registers CmdOld_ProcRecvChanMsg with
 *   Tras_SetChannelDataCb; its stop step clears it.
 * - The six answer callbacks it calls are stored by the exports of nimbal.h (NQ_SetGetDeviceTimeAndZoneCbFunc ...
 *   NQ_SetCommonWithParasCbFunc); read them with NqCore_GetAnswerCallbacks (transport/nq_core.h).
 * - Its life steps join the life-cycle table with NqCore_RegisterModule (NQ_MOD_CMD, NQ_MOD_CMD_OLD).
 */
#ifndef CMD_SEAM_H
#define CMD_SEAM_H

#include "transport/tras_base.h"

#define CMD_CHANNEL_TYPE_OLD_CMD 5

/* Records of the AI answers (34DB labels, 34DD pictures) that the command client hands to the account side's
 * AI-information hook (pfunAiInfoRspHook of the transport context). */
typedef struct stru_CMD_AI_LABEL_NODE {
    int32_t iPicType;
    int32_t iCapaCity;
    char acLabelID[64];
    char acLabelName[64];
    char acWBList[64];
    char acUserId[64];
    stru_QUIL_LIST_NODE struNode;
} stru_CMD_AI_LABEL_NODE;

typedef struct stru_CMD_AI_PIC_NODE {
    char acDispositionID[64];
    char acLabelID[64];
    stru_QUIL_LIST_NODE struNode;
} stru_CMD_AI_PIC_NODE;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- commands the configuration store sends after a sync (its corrections) ----
 * The store calls the CfgCmd_ forwarders; the command client fills their slots when it initialises
 * (Cmd_FillCfgSlots), and tests fill them with recorders. Until then each gives -1 and logs that once. Each: 0 when
 * sent or queued, -1 when not. */
struct stru_NQ_AlarmPolicy_Node;

typedef struct stru_CMD_CFG_SLOTS {
    int (*pfunSetPeerInIotProp)(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                                const char *pcProp);
    int (*pfunSetPeerZoneAndTime)(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                                  int iDstUseFlag, const char *pcArea, int iTimeMode);
    int (*pfunSetIPCAlarmPolicy)(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
    int (*pfunGetAllSubDevInfo)(uint32_t uiReqId, const char *pcDid);
} stru_CMD_CFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Cmd_FillCfgSlots(const stru_CMD_CFG_SLOTS *pstruSlots);

/* Set-property of a built-in AIIoT function (METHOD 3432); channel -1 for a device itself. */
int CfgCmd_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                            const char *pcProp);
/* Zone and time (METHOD 343C). */
int CfgCmd_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                              int iDstUseFlag, const char *pcArea, int iTimeMode);
/* An alarm policy of the store (METHOD 3438); the policy is only read. */
int CfgCmd_SetIPCAlarmPolicy(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
/* A recorder's sub-device list (METHOD A022, empty BODY, to the device); its answer A023 goes to the channel
 * configuration. */
int CfgCmd_GetAllSubDevInfo(uint32_t uiReqId, const char *pcDid);
/* ---- request builders other modules call (reqid and DID first; 0 sent and an answer will follow, -1 not sent) ----
 *
 * A NULL text leaves its member out; a channel of -1 leaves "ChannelNum" out. */

/* The event task: the device's event calendar (3476) and one page of a day's events (3478). */
int Cmd_GetPeerEventCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate,
                             const char *pcEndDate);
int Cmd_GetPeerEventList(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate, int iPageSize);
/* The media engine: record calendar (347A), record axis (347C), picture list (347E), picture calendar (3480), and
 * waking a low-power device through the platform (34BA). */
int Cmd_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate,
                              const char *pcEndDate);
int Cmd_GetPeerRecordAxis(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDate, int iPageSize);
int Cmd_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, int iSnapType,
                           const char *pcDate, int iPageSize);
int Cmd_GetPeerJpgCalender(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, const char *pcDate,
                           const char *pcEndDate);
int Cmd_SetLowPowerDevAwake(uint32_t uiReqId, const char *pcDid);
/* The configuration store: time and zone (343C; -1 also when the request was kept for a resend once the device
 * can be reached) and the built-in AIIoT property (3432; iChannel -1 for the device itself). */
int Cmd_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                           int iDstUseFlag, const char *pcArea, int iTimeMode);
int Cmd_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                         const char *pcProp);
int setPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                     const char *pcProp);
/* The account side: a device joins a group over its access point (3482; DstArea and Country only when not empty),
 * AI albums (523A, 523C, 523E, 5240) and the licence burn (334E). */
int Cmd_SetAndAddPeerApDevice(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                              const char *pcPassword, const char *pcBindCode, const char *pcNativeUser,
                              const char *pcDstArea, const char *pcCountry);
int Cmd_GetAIBumList(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, int iAlbumType, int iSortType,
                     int iPicSize, int iPageNo, int iPageSize);
int Cmd_GetAIBumPicList(uint32_t uiReqId, const char *pcDid, const char *pcDate, int iAlbumType, int iSortType,
                        int iPageNo, int iPageSize);
int Cmd_GetAIBumCanlender(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, const char *pcEndDate,
                          int iAlbumType);
int Cmd_DeleteAIBum(uint32_t uiReqId, const char *pcDid, int iCmdType, const char *pcDate, const char *const *ppcIds,
                    int iIdCount);
int Cmd_BurnLicenseInfo(uint32_t uiReqId, const char *pcDid, const char *pcCtei, const char *pcCompanyId,
                        const char *pcAppId, const char *pcSubdomains, const char *pcFirmwareAuthId);
/* The configuration task: one page of the device's AI face labels (34DA) or face pictures (34DC), BODY {"PageCnt",
 * "PageNo"}; the answers (34DB, 34DD) go to the AI-information hook. */
int Cmd_GetAILableList(uint32_t uiReqId, const char *pcDid, uint32_t uiPageCnt, uint32_t uiPageNo);
int Cmd_GetAIPicList(uint32_t uiReqId, const char *pcDid, uint32_t uiPageCnt, uint32_t uiPageNo);
/* The GB server-address object {"GBID", "IpAddr" ("address:port"), "Domain"} of one part of a GB record (a new
 * tree the caller frees); NULL for a NULL part. */
ST_KESTA_JSON *Cmd_BuildGBInfObject(const struct stru_CFG_GB_SIP_INF *pstruInf);
/* ---- the access-point join, which the account exports reach through slots the command task fills ---- */
typedef struct stru_CMD_SLOTS {
    int (*pfunSetAndAddPeerApDevice)(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                     const char *pcPassword, const char *pcBindCode, int iNativeUser,
                                     const char *pcDstArea, const char *pcCountry);
    int (*pfunOldNtfApDeviceJoinGroup)(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                       const char *pcPassword);
} stru_CMD_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Cmd_FillSlots(const stru_CMD_SLOTS *pstruSlots);
/* Device command "3482": the device reached over its own access point joins the group and the Wi-Fi (destination
 * area and country sent when not empty). The command's result; -1 without the command task, which fills the slot
 * at init. */
int AccCmd_SetAndAddPeerApDevice(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                 const char *pcPassword, const char *pcBindCode, int iNativeUser,
                                 const char *pcDstArea, const char *pcCountry);
/* The same for a device of the old binary protocol; the command's result, -1 without the old command module. */
int AccCmd_OldNtfApDeviceJoinGroup(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                   const char *pcPassword);
/* What the peer slots hand the command client: custom data from a device (the callback of
 * NQ_SetRecvCustomDataFunc). */
typedef struct stru_CMD_PEER_SLOTS {
    int (*pfunRecvCustomData)(const char *pcDid, const uint8_t *pucData, uint32_t uiLen);
} stru_CMD_PEER_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Cmd_FillPeerSlots(const stru_CMD_PEER_SLOTS *pstruSlots);
/* Calls the custom-data callback with the device id and the bytes (valid during the call; the callback runs on the
 * slot receive thread and must be thread-safe); 0, or -1 without the module or callback. */
int Cmd_RecvCustomData(const char *pcDid, const uint8_t *pucData, uint32_t uiLen);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SEAM_H */
