// cfg_task: the thread of the account-side configuration work, its message queue and the transport's hook into it,
// the dispatch of the queued platform messages with their acknowledgements, and the task's life steps.
#include "cfg/cfg_task.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "cfg/cfg_module.h"
#include "cfg/cfg_store.h"
#include "cfg/cfg_seam.h"
#include "quil.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"

// Moves configuration messages from the transport's thread to one worker thread and runs the timed
// configuration steps there. The hook wraps a message in a record and queues it; the loop pops
// records, dispatches by class and command, and frees them, then runs the steps whose turn has
// come. The queue handle and the running flag are atomics shared between threads, while the
// application callbacks sit behind a mutex. Init must create the queue before start installs the
// hook, or messages are refused; destroy stops the thread before it empties the queue.
#define TASK_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "CFG_TASK", (level), __VA_ARGS__)

namespace {

std::atomic<QUIL_MSGQUEUE> g_hQueue{nullptr};
std::atomic<uint8_t> g_ucRunning{0};
QUIL_THREAD g_hThread = nullptr;

std::mutex g_cbMutex;
PFUN_NQ_UsrPackages g_pfunPackages = nullptr;
PFUN_NQ_UsrLogUploadNtc g_pfunLogUpload = nullptr;
PFUN_NQ_UserCfgStatus g_pfunUserCfg = nullptr;

// Returns a copy taken under the lock, which is released on return. Callers test and call that
// copy, so a callback may itself call one of the setters without deadlocking on this non-recursive
// mutex.
template <typename F>
F ReadCb(const F &f) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    return f;
}

template <typename F>
int StoreCb(F *pf, F f) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    *pf = f;
    return 0;
}

// The JSON tree goes with the record, so a handler must not keep pointers into it after it
// returns.
void FreeRecord(stru_CFG_RECV_MSG *r) {
    if (r != nullptr) {
        Kesta_Json_Delete(r->pstruJson);
        free(r);
    }
}

// Pops until the queue gives null and frees each record with its tree; used once the queue has
// been withdrawn from new pushes.
void DrainQueue(QUIL_MSGQUEUE h) {
    void *p = nullptr;
    while ((p = Quil_MsgQueuePop(h)) != nullptr) {
        FreeRecord(static_cast<stru_CFG_RECV_MSG *>(p));
    }
}

// 416C needs nothing beyond its acknowledgement; 4172 asks the application to upload its log.
void ProcAccountNotice(const stru_CFG_RECV_MSG *r) {
    // The acknowledgement carries the notice's class and request id with the command one higher:
    // 416C is answered by 416D, 4172 by 4173.
    if (r->ucCmd == 0x6C) {
        Cfg_RspPlatMsg(r->acSender, r->uiReqId, 0x41, 0x6D);
    } else if (r->ucCmd == 0x72) {
        const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(r->pstruJson, "BODY");
        const char *pcDesc = nullptr;
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "Description"), &pcDesc);
        // The callback runs on the task's thread before the acknowledgement is sent, so a slow one
        // delays both the answer and the records still queued. With no callback set, the notice is
        // acknowledged all the same.
        PFUN_NQ_UsrLogUploadNtc pfun = ReadCb(g_pfunLogUpload);
        if (pfun != nullptr) {
            pfun(r->uiReqId, pcDesc != nullptr ? pcDesc : "");
        }
        Cfg_RspPlatMsg(r->acSender, r->uiReqId, 0x41, 0x73);
    }
}

void Dispatch(const stru_CFG_RECV_MSG *r) {
    // Group, account and option notices belong to the platform alone; a device may only answer its own requests
    // (331D) and report its own configuration change (3742, checked there).
    bool bPlatform = CfgTask_FromPlatform(r->acSender) == 1;
    // Tested ahead of the platform check because devices send these too; the real sender is passed
    // on so that the handler can match it to the request.
    if (r->ucClass == 0x33 && r->ucCmd == 0x1D) {
        Cfg_ProcSyncDeviceInfRsp(r->acSender, r->uiReqId, r->pstruJson);
        return;
    }
    if (r->ucClass == 0x37 && r->ucCmd == 0x42) {
        Cfg_ProcDevCfgChangeNotice(r);
        return;
    }
    // A message dropped here gets no acknowledgement, only the log line; the sender's text goes
    // through Tras_LogSafeText before it is printed.
    if (!bPlatform) {
        char acSafe[CFG_TASK_SENDER_LEN + 1];
        TASK_LOG(QUIL_LOG_WARN, "dropped %02X%02X %u from %s: only the platform sends it", r->ucClass, r->ucCmd,
                 r->uiReqId, Tras_LogSafeText(r->acSender, acSafe, sizeof(acSafe)));
        return;
    }
    switch (r->ucClass) {
        case 0x37:
            if (r->ucCmd == 0x63) {
                Cfg_ProcSyncDeviceInfRsp(r->acSender, r->uiReqId, r->pstruJson);
            } else if (r->ucCmd == 0x58) {
                Cfg_ProcPackagesNtc(r);
            } else {
                // The result is ignored, so a class 0x37 command that the account side does not
                // know ends here with nothing but the log line below.
                CfgTaskAcc_ProcNotice(r);
            }
            TASK_LOG(QUIL_LOG_INFO, "recv msgtype %0x msgid %0x", r->ucClass, r->ucCmd);
            break;
        case 0x38:
            if (r->ucCmd == 0x88) {
                CfgTaskAcc_ProcNotice(r);
            }
            break;
        case 0x41:
            ProcAccountNotice(r);
            break;
        default:
            break;
    }
}

// The flag is read once per pass, so a stop takes effect only after the current iteration and its
// sleep have finished.
int TaskLoop(void *) {
    int64_t llTime = Quil_Time();
    uint32_t uiIter = 0;
    while (g_ucRunning.load() == 1) {
        CfgTask_RunIteration(uiIter, &llTime);
        ++uiIter;
        Quil_Sleep(10);
    }
    return 0;
}

int AddDevStateSlot(int iState) {
    (void)iState;
    // The bind-code notice ends the add-device machine as NQ_StopAddNewDevice does.
    return NQ_StopAddNewDevice();
}

int TaskInit(const char *, const char *) {
    // A repeated init keeps the existing queue and whatever it holds.
    if (g_hQueue.load() == nullptr) {
        QUIL_MSGQUEUE h = Quil_MsgQueueCreate(0, CFG_TASK_QUEUE_CAP);
        if (h == nullptr) {
            return -1;
        }
        g_hQueue.store(h);
    }
    stru_CFG_TASK_SLOTS s = {};
    s.pfunSetAddDevState = AddDevStateSlot;
    CfgTask_MergeSlots(&s);
    CfgTaskDev_Install();
    return 0;
}

int TaskStart() {
    if (g_ucRunning.load() == 1) {
        return 0;
    }
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    // Set before the thread exists, because the loop would leave at once if it read 0 on its first
    // test.
    g_ucRunning.store(1);
    b->pfunCfgHook = Cfg_PushRecvNetMsg;
    b->pfunAiInfoRspHook = Cfg_GetPeerAIInfoRsp;
    if (Quil_ThreadCreate("cfg_task", 2, 2 * 1024 * 1024, TaskLoop, nullptr, 0, &g_hThread) != 0) {
        // A failed start takes back the flag and both hooks, so a later start begins afresh
        // instead of returning early as already running.
        g_ucRunning.store(0);
        b->pfunCfgHook = nullptr;
        b->pfunAiInfoRspHook = nullptr;
        g_hThread = nullptr;
        return -1;
    }
    TASK_LOG(QUIL_LOG_INFO, "app use sdk version %u", NqCore_GetStoredSdkVersion());
    return 0;
}

int TaskStop() {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // The hooks are cleared even when the thread is not running, and before the thread is ended,
    // so that the transport stops feeding the queue first.
    if (b != nullptr) {
        b->pfunCfgHook = nullptr;
        b->pfunAiInfoRspHook = nullptr;
    }
    if (g_ucRunning.load() == 1) {
        // The flag must drop before the thread is deleted, since it is the loop's only way out.
        g_ucRunning.store(0);
        Quil_ThreadDelete(g_hThread);
        g_hThread = nullptr;
    }
    return 0;
}

int TaskDestroy() {
    TaskStop();
    // The exchange leaves null behind, so a push that loads the handle from now on fails and frees
    // its message.
    QUIL_MSGQUEUE h = g_hQueue.exchange(nullptr);
    if (h != nullptr) {
        DrainQueue(h);
        Quil_MsgQueueDelete(h);
    }
    CfgTaskDev_Uninstall();
    CfgTaskAcc_Reset();
    CfgTaskAi_Reset();
    return 0;
}

const stru_NQ_MODULE kTaskPart = {"cfg_task", TaskInit, TaskStart, TaskStop, TaskDestroy};
// Registration happens during static initialisation, as the initialiser of this constant; nothing
// here reads the result.
[[maybe_unused]] const bool g_bRegistered = CfgModule_SetPart(CFG_PART_TASK, &kTaskPart) == 0;

}  // namespace

int CfgTask_FromPlatform(const char *pcSender) {
    return pcSender != nullptr && strcmp(pcSender, TRAS_LINK_SERVER_NAME) == 0 ? 1 : 0;
}

// Takes ownership of the tree on every path: queued with the record, or deleted before -1 is
// returned. The caller must not touch or free it afterwards.
int Cfg_PushRecvNetMsg(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    QUIL_MSGQUEUE h = g_hQueue.load();
    auto *r = static_cast<stru_CFG_RECV_MSG *>(Quil_MallocClr(sizeof(stru_CFG_RECV_MSG)));
    if (r == nullptr || h == nullptr) {
        free(r);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    r->usType = 1;
    r->ucClass = ucClass;
    r->ucCmd = ucCmd;
    if (pcSrc != nullptr) {
        // Names longer than 32 characters are cut to fit the 33-byte field.
        Quil_Snprintf(r->acSender, sizeof(r->acSender), "%s", pcSrc);
    }
    r->uiReqId = uiSeqId;
    r->pstruJson = pstruMsg;
    if (Quil_MsgQueuePush(h, r) != 0) {
        TASK_LOG(QUIL_LOG_WARN, "queue full, %02X%02X %u dropped", ucClass, ucCmd, uiSeqId);
        FreeRecord(r);
        return -1;
    }
    return 0;
}

int Cfg_RspPlatMsg(const char *pcSender, uint32_t uiReqId, uint8_t ucClass, uint8_t ucCmd) {
    int iRet = Tras_RspNtcToSender(pcSender, uiReqId, ucClass, ucCmd, 0);
    if (iRet < 0) {
        TASK_LOG(QUIL_LOG_WARN, "ack %02X%02X %u not sent", ucClass, ucCmd, uiReqId);
    }
    return 0;
}

void CfgTask_HandleRecord(stru_CFG_RECV_MSG *pstruRec) {
    if (pstruRec == nullptr) {
        return;
    }
    // Records of another type are not dispatched but are still freed below.
    if (pstruRec->usType == 1) {
        Dispatch(pstruRec);
    }
    FreeRecord(pstruRec);
}

void CfgTask_RunIteration(uint32_t uiIter, int64_t *pllTime) {
    QUIL_MSGQUEUE h = g_hQueue.load();
    // The count is read again after each record, so messages that arrive during the drain are
    // handled in this same pass, before the timed steps.
    while (h != nullptr && Quil_MsgQueueGetCount(h) != 0) {
        auto *r = static_cast<stru_CFG_RECV_MSG *>(Quil_MsgQueuePop(h));
        if (r == nullptr) {
            break;
        }
        CfgTask_HandleRecord(r);
    }
    int64_t llNow = *pllTime;
    // These steps run before the time is refreshed: at iteration 100 they still get the time read
    // at iteration 80, while the signed-in steps further down get the new one.
    if (uiIter % 50 == 0) {
        CfgTaskAcc_SaveCore();
        CfgTaskDev_DeviceStep(llNow);
        CfgTaskAcc_SaveOwnerMembersUser();
    }
    // Between refreshes the stored time is reused, so iteration 50 works with the time read at
    // iteration 40.
    if (uiIter % 20 == 0) {
        *pllTime = Quil_Time();
        llNow = *pllTime;
        Cfg_ProcSyncDeviceList(llNow);
        CfgTaskAi_Step(llNow);
    }
    // Sign-in is checked after the drain, so the answer reflects notices handled in this pass.
    if (uiIter % 50 == 0 && CfgTaskAcc_CanRunSignedIn() == 1) {
        Cfg_Task_ProcOwnerCfg(llNow);
        CfgTaskAcc_ProcGroups(llNow);
        Cfg_Task_ProcPeerUserCfg(llNow);
        Cfg_ProcAddNewDevStatus(llNow);
        Cfg_Task_ProcAppVersion(llNow);
        Cfg_ProcPaidOrderStatus(llNow);
    }
    // Runs in every iteration, with a time that may be up to 19 iterations old.
    CfgTaskAcc_Domain(llNow);
}

uint32_t CfgTask_QueueCount(void) { return Quil_MsgQueueGetCount(g_hQueue.load()); }

const struct stru_NQ_MODULE *CfgTask_PartDescriptor(void) { return &kTaskPart; }

int CfgTask_InitForTest(void) { return TaskInit(nullptr, nullptr); }
void CfgTask_DestroyForTest(void) { TaskDestroy(); }

// The store owns the upgrade-status callback (its setter is the store's export).
void CfgTask_CallUpgradeStatus(const char *pcDid, int iStatus, int iRate) { Cfg_NotifyUpgradeStatus(pcDid, iStatus, iRate); }

void CfgTask_CallPackages(uint32_t uiReqId, const char *pcGid, const char *pcDid, int iEventType) {
    PFUN_NQ_UsrPackages pfun = ReadCb(g_pfunPackages);
    if (pfun != nullptr) {
        pfun(uiReqId, pcGid, pcDid, iEventType);
    }
}

void CfgTask_CallUserCfgStatus(const char *pcUid, int iStatus) {
    PFUN_NQ_UserCfgStatus pfun = ReadCb(g_pfunUserCfg);
    if (pfun != nullptr) {
        pfun(pcUid, iStatus);
    }
}

int NQ_SetUsrPackagesCbFunc(PFUN_NQ_UsrPackages pfunCb) { return StoreCb(&g_pfunPackages, pfunCb); }
int NQ_SetUsrLogUploadNtcFunc(PFUN_NQ_UsrLogUploadNtc pfunCb) { return StoreCb(&g_pfunLogUpload, pfunCb); }
int NQ_SetUserCfgStatusCbFun(PFUN_NQ_UserCfgStatus pfunCb) { return StoreCb(&g_pfunUserCfg, pfunCb); }
