/*
 * The configuration task's own files: cfg_task.cpp (thread, queue, hook, dispatch, acknowledgements, life steps),
 * cfg_task_acc.cpp (the signed-in downloads, the group and account notices, sign-out and the owner exports) and
 * cfg_task_dev.cpp (the sender of queued item requests, the item appliers, the device notices) and cfg_task_ai.cpp
 * (the AI label and picture downloads). The account side and
 * the device store each have a header of their own whose names clash, so the two halves meet only here.
 *
 * Everything here runs on cfg_task unless it says otherwise. Application callbacks are called with no store lock
 * held.
 */
#ifndef CFG_TASK_H
#define CFG_TASK_H

#include <stdint.h>

#include "kesta.h"
#include "nimbal.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_TASK_QUEUE_CAP 5000
#define CFG_TASK_SENDER_LEN 32

/* One queued platform message; owns its JSON tree from the moment it is queued. */
typedef struct stru_CFG_RECV_MSG {
    uint16_t usType; /* 1: platform message */
    uint8_t ucClass;
    uint8_t ucCmd;
    char acSender[CFG_TASK_SENDER_LEN + 1];
    uint32_t uiReqId;
    ST_KESTA_JSON *pstruJson;
} stru_CFG_RECV_MSG;

/* ---- cfg_task.cpp ---- */

/* The transport's configuration hook (processing thread): queues the message; 0, or -1 when it could not be queued
 * (the tree is freed then). */
int Cfg_PushRecvNetMsg(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
/* Sends {"METHOD": class and command, "SEQID", "CODE": "0"} back to the sender; 0 (the send result only logged). */
int Cfg_RspPlatMsg(const char *pcSender, uint32_t uiReqId, uint8_t ucClass, uint8_t ucCmd);
/* 1 when the sender is the platform ("link_server"). */
int CfgTask_FromPlatform(const char *pcSender);
/* One iteration of the loop with its number and the loop's time (read again here when the number is a multiple of
 * 20); the thread calls it, and tests do so on the test clock. */
void CfgTask_RunIteration(uint32_t uiIter, int64_t *pllTime);
/* Handles one record as the loop does (dispatch and free); tests. */
void CfgTask_HandleRecord(stru_CFG_RECV_MSG *pstruRec);
/* Records queued now (tests). */
uint32_t CfgTask_QueueCount(void);
/* The configuration task's part of the cfg module (life steps). */
const struct stru_NQ_MODULE *CfgTask_PartDescriptor(void);
/* Test use: the init step without the thread (queue, slots, appliers), and its undoing. */
int CfgTask_InitForTest(void);
void CfgTask_DestroyForTest(void);

/* Callbacks stored by the task's setters, read once per call. */
void CfgTask_CallUpgradeStatus(const char *pcDid, int iStatus, int iRate);
void CfgTask_CallPackages(uint32_t uiReqId, const char *pcGid, const char *pcDid, int iEventType);
void CfgTask_CallUserCfgStatus(const char *pcUid, int iStatus);

/* ---- cfg_task_acc.cpp ---- */

/* 1 when the signed-in steps may run (signed in and a user token held). */
int CfgTaskAcc_CanRunSignedIn(void);
void Cfg_Task_ProcOwnerCfg(int64_t llNow);
/* The group list while the list is not synced, else the group information. */
void CfgTaskAcc_ProcGroups(int64_t llNow);
void Cfg_Task_ProcPeerUserCfg(int64_t llNow);
void Cfg_ProcAddNewDevStatus(int64_t llNow);
void Cfg_Task_ProcAppVersion(int64_t llNow);
void Cfg_ProcPaidOrderStatus(int64_t llNow);
/* The saves of the account side (core, owner, members with their status callback, per-user files). */
void CfgTaskAcc_SaveCore(void);
void CfgTaskAcc_SaveOwnerMembersUser(void);
/* The group and account notices of class 0x37 (3736, 3738, 373A, 373C, 373E, 3752) and 3888; 1 when the command is
 * one of them (handled, acknowledged as it should be), 0 otherwise. */
int CfgTaskAcc_ProcNotice(const stru_CFG_RECV_MSG *pstruRec);
/* The domain step of the account side (every iteration; it has its own gates). */
void CfgTaskAcc_Domain(int64_t llNow);
/* Puts the machines back to their start (the task's destroy step and tests). */
void CfgTaskAcc_Reset(void);
/* Tests and the fuzz target: makes one request of a kind pending under request id 7 and hands it the answer (owned
 * and freed by the handler): 0 group list, 1 information of group "g1", 2 card of member "m1", 3 owner download,
 * 4 add-device download of "g1". The handler's result. */
int CfgTaskAcc_TestAnswer(int iKind, ST_KESTA_JSON *pstruMsg);
/* Dotted versions compared part by part as numbers: <0, 0, >0. */
int CfgTaskAcc_CompareVersions(const char *pcA, const char *pcB);
/* Ends the sign-in as the log-out answer does (the account removal repeats it). */
void CfgTaskAcc_EndSignIn(void);
/* The add-device machine's state (tests). */
int CfgTaskAcc_AddDevState(void);

/* ---- cfg_task_dev.cpp ---- */

/* The per-device configuration step of the store. */
void CfgTaskDev_DeviceStep(int64_t llNow);
void Cfg_ProcSyncDeviceList(int64_t llNow);
/* Answer of a queued item request (331D from a device, 3763 from the platform); 0, or -1 when no request has this
 * id or the sender is not the request's device or the platform. */
int Cfg_ProcSyncDeviceInfRsp(const char *pcSender, uint32_t uiReqId, const ST_KESTA_JSON *pstruMsg);
/* 3742 and 3758 (acknowledged inside). */
void Cfg_ProcDevCfgChangeNotice(const stru_CFG_RECV_MSG *pstruRec);
void Cfg_ProcPackagesNtc(const stru_CFG_RECV_MSG *pstruRec);
/* Installs the change-answer applier; clears it again. */
void CfgTaskDev_Install(void);
void CfgTaskDev_Uninstall(void);
/* The group recorded in the device's information record ("" when none or no node). */
void CfgTaskDev_RecordedGroup(const char *pcDid, char *pcOut, uint32_t uiSize);
/* Stores a group answer's OVFlag in the device's information record (node made when missing) and marks the Device
 * item changed when it differs. */
void CfgTaskDev_SetOldDevFlag(const char *pcGid, const char *pcDid, uint32_t uiFlag);
/* ---- cfg_task_ai.cpp: the AI label and picture downloads ---- */

/* Starts a download of the device's face labels (iKind 1) or face pictures (2); a second start while one runs makes
 * a second download. 0. */
int Cfg_StartGetPeerAIInfos(const char *pcDid, int iKind);
/* The command client's AI-list answer hook (on cmd_task): the entries of the page move to the waiting download of
 * that request id; -1 (entries left to the caller) when none waits for it. */
int Cfg_GetPeerAIInfoRsp(uint32_t uiReqId, stru_QUIL_LIST *pstruList);
/* A finished download applied to the device's AI record (no node: nothing): labels not listed are removed with
 * their pictures, pictures not listed are removed; the label or picture file is marked. */
void Cfg_SyncAILabelList(const char *pcDid, stru_QUIL_LIST *pstruLabels);
void Cfg_SyncAIPicList(const char *pcDid, stru_QUIL_LIST *pstruPics);
/* One pass over the downloads (every 20 iterations of the loop). */
void CfgTaskAi_Step(int64_t llNow);
/* The request id a download of the device waits on (0 when none; tests). */
uint32_t CfgTaskAi_WaitingReqId(const char *pcDid, int iKind);
/* Frees every download (NQ_Destroy). */
void CfgTaskAi_Reset(void);

/* The app identifiers for which the System item's rule sets MicVolumeAbility (a setting; empty by default). Copied;
 * NULL or an empty list disables the rule. */
void CfgTask_SetMicAppIds(const char *const *ppcIds, uint32_t uiCount);

#ifdef __cplusplus
}
#endif

#endif /* CFG_TASK_H */
