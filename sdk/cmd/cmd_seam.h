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

/* ---- the access-point join, which the account exports reach before the command task exists ---- */

#ifdef __cplusplus
extern "C" {
#endif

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
 * area and country sent when not empty). The command's result; -1 without the command task. */
int Cmd_SetAndAddPeerApDevice(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                              const char *pcPassword, const char *pcBindCode, int iNativeUser, const char *pcDstArea,
                              const char *pcCountry);
/* The same for a device of the old binary protocol; the command's result, -1 without the old command module. */
int CmdOld_NtfApDeviceJoinGroup(uint32_t uiReqId, const char *pcDid, const char *pcGid, const char *pcSsid,
                                const char *pcPassword);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SEAM_H */
