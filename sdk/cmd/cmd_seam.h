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

/* ---- commands the configuration store sends after a sync (its corrections) ----
 * The command client fills these when it initialises (Cmd_FillCfgSlots); until then each gives -1 and logs that
 * once. Each: 0 when sent or queued, -1 when not. */
#ifdef __cplusplus
extern "C" {
#endif

struct stru_NQ_AlarmPolicy_Node;

typedef struct stru_CMD_CFG_SLOTS {
    int (*pfunSetPeerInIotProp)(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                                const char *pcProp);
    int (*pfunSetPeerZoneAndTime)(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                                  int iDstUseFlag, const char *pcArea, int iTimeMode);
    int (*pfunSetIPCAlarmPolicy)(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);
} stru_CMD_CFG_SLOTS;

/* Fills the table (NULL entries stay empty); NULL empties it. */
void Cmd_FillCfgSlots(const stru_CMD_CFG_SLOTS *pstruSlots);

/* Set-property of a built-in AIIoT function (METHOD 3432); channel -1 for a device itself. */
int Cmd_SetPeerInIotProp(uint32_t uiReqId, const char *pcDid, uint32_t uiType, uint64_t ullId, int iChannel,
                         const char *pcProp);
/* Zone and time (METHOD 343C). */
int Cmd_SetPeerZoneAndTime(uint32_t uiReqId, const char *pcDid, const char *pcTime, int iZone, int iSyncFlag,
                           int iDstUseFlag, const char *pcArea, int iTimeMode);
/* An alarm policy of the store (METHOD 3438). */
int setIPCAlarmPolicy(uint32_t uiReqId, const char *pcDid, const struct stru_NQ_AlarmPolicy_Node *pstruPolicy);

#ifdef __cplusplus
}
#endif

#endif /* CMD_SEAM_H */
