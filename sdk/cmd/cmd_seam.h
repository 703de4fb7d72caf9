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

#ifdef __cplusplus
extern "C" {
#endif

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
