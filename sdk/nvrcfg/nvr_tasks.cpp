// Load tasks: one per (recorder, channel, kind) asks the recorder for the configuration (A018), waits for the answer
// and tries again until it succeeds or its attempts are used up. The task manager thread runs a pass every 20 ms;
// the task list's mutex is taken before the manager's and the task and request functions run with it held.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "cfg/cfg_item_util.h"
#include "cmd/cmd_internal.h"
#include "nvrcfg/nvr_internal.h"

namespace nvr {

namespace {

// A task is owned by g_list and is read and changed with the list's mutex held. Times and
// intervals are in seconds.
struct Task {
    uint32_t uiId;
    int iState;  // 0 new, 1 running, 2 given up, 3 done
    int64_t llNextRun;
    // Counts the calls of RunTask, including those that find the task still waiting for its
    // answer.
    uint32_t uiAttempts;
    uint32_t uiMax;
    uint32_t uiInterval;
    char acDid[32];
    // Stays 0 until the first request and is then kept for the retries, so an answer to an earlier
    // try still finds its task in HandleResp.
    uint32_t uiReqId;
    int32_t iChannel;
    uint32_t uiKind;
    bool bWaiting;
    int64_t llSent;
    bool bArrived;
    int32_t iCode;
};

struct LockList {
    bool bInit = false;
    QUIL_MUTEX hMutex = nullptr;
    // The largest 32-bit value, so in practice the list has no limit.
    uint32_t uiCapacity = 0xFFFFFFFFu;
    uint32_t uiCounter = 0;
    std::list<Task *> tasks;
};

LockList g_list;
std::atomic<bool> g_bTaskRun{false};
QUIL_THREAD g_hTaskThread = nullptr;
// When set, it takes the place of the real sending in SendLoadRequest and SendSubDevRequest.
PFUN_NVR_SEND g_pfunSend = nullptr;

// Needs the mutex made by TasksInit, so bInit must be true before a guard is created.
struct ListGuard {
    ListGuard() { Quil_MutexLock(g_list.hMutex); }
    ~ListGuard() { Quil_MutexUnLock(g_list.hMutex); }
};

// Attempts 11 to 19 are retried after 1 second, the others after 12: attempt 10 gives 12, attempt
// 15 gives 1 and attempt 20 gives 12 again.
void SetRetryInterval(Task *t) { t->uiInterval = (t->uiAttempts >= 11 && t->uiAttempts <= 19) ? 1 : 12; }

int LoadConfigRequest(Task *t) {
    if (t->uiReqId != 0) {
        NVR_LOG(QUIL_LOG_INFO, "timeout retry req id [%d]", static_cast<int>(t->uiReqId));
    } else {
        t->uiReqId = Quil_GetSessionId();
    }
    return SendLoadRequest(t->uiReqId, t->acDid, t->iChannel, t->uiKind);
}

// Moves the task one step: send, wait, or take the answer. Zero means that nothing has failed,
// which covers waiting and success as well; any other value makes RunTask plan a retry or give up.
int LoadChannelConfig(Task *t, int64_t llNow) {
    if (!t->bWaiting) {
        int iStatus = RecorderStatus(t->acDid);
        if (iStatus < 0) {
            NVR_LOG(QUIL_LOG_ERR, "Not found peer id[%s] config is %p", t->acDid, static_cast<void *>(nullptr));
            return 0;
        }
        // Until the recorder's status is 5 nothing is sent. Returning 0 leaves llNextRun alone, so
        // the status is checked again on the next pass.
        if (iStatus != 5) {
            return 0;
        }
        int iRet = LoadConfigRequest(t);
        if (iRet != 0) {
            SetRetryInterval(t);
            NVR_LOG(QUIL_LOG_ERR, "Load peer[%s-%d] config[%x] request[%u] failed retry after %d second", t->acDid,
                    t->iChannel, t->uiKind, t->uiReqId, static_cast<int>(t->uiInterval));
            // Positive send errors are turned into -1, negative ones are passed on.
            return iRet < 0 ? iRet : -1;
        }
        t->bWaiting = true;
        t->llSent = llNow;
        return 0;
    }
    // The answer is checked before the time limit, so one that has arrived still counts even if
    // this pass runs late.
    if (t->bArrived) {
        if (t->iCode == 0) {
            t->iState = 3;
            return 0;
        }
        t->bWaiting = false;
        t->bArrived = false;
        SetRetryInterval(t);
        NVR_LOG(QUIL_LOG_ERR, "Recv resp[%d] Load peer[%s-%d] config[%x] request[%u] failed retry after %d second",
                t->iCode, t->acDid, t->iChannel, t->uiKind, t->uiReqId, static_cast<int>(t->uiInterval));
        return t->iCode;
    }
    // Sent at 100, the task still waits at 111 and times out at 112. The result is 0, so the next
    // pass sends again without the retry interval.
    if (llNow - t->llSent > 11) {
        t->bWaiting = false;
        NVR_LOG(QUIL_LOG_WARN, "Load peer[%s-%d] config[%x] request[%u] timeout retry[%u]", t->acDid, t->iChannel,
                t->uiKind, t->uiReqId, t->uiAttempts);
    }
    return 0;
}

void RunTask(Task *t, int64_t llNow) {
    ++t->uiAttempts;
    int iRet = LoadChannelConfig(t, llNow);
    if (iRet == 0) {
        return;
    }
    Quil_LogPrintf(__func__, __LINE__, "Task", QUIL_LOG_ERR, "Exec task[%u] failed retry[%u] it", t->uiId,
                   t->uiAttempts);
    // Without a limit uiMax is the largest 32-bit value. The counter is set back before the
    // comparison below, which would otherwise end the task on reaching it.
    if (t->uiMax == 0xFFFFFFFFu && t->uiAttempts == 0xFFFFFFFFu) {
        Quil_LogPrintf(__func__, __LINE__, "Task", QUIL_LOG_WARN, "Reset retry count for task[%u]", t->uiId);
        t->uiAttempts = 0;
    }
    if (t->uiAttempts >= t->uiMax) {
        t->iState = 2;
    } else {
        t->llNextRun = llNow + t->uiInterval;
    }
}

int TaskLoop(void *) {
    Quil_LogPrintf(__func__, __LINE__, "Task", QUIL_LOG_INFO, "Start Task manager");
    while (g_bTaskRun) {
        TaskPass(Quil_Time());
        Quil_Sleep(20);
    }
    Quil_LogPrintf(__func__, __LINE__, "Task", QUIL_LOG_INFO, "Stop Task manager");
    return 0;
}

// Deletes the tasks that pred accepts. pred runs with the list's mutex held.
template <typename Pred>
void RemoveIf(Pred pred) {
    ListGuard g;
    for (auto it = g_list.tasks.begin(); it != g_list.tasks.end();) {
        if (pred(*it)) {
            delete *it;
            it = g_list.tasks.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

// Further calls return 0 and keep the existing mutex. After a failure bInit stays false, so the
// call can be repeated.
int TasksInit() {
    if (g_list.bInit) {
        return 0;
    }
    if (Quil_MutexCreate(&g_list.hMutex) != 0) {
        return -2;
    }
    g_list.bInit = true;
    return 0;
}

// Stop the task thread first: TaskPass tests bInit before it takes the mutex that is deleted here.
void TasksDestroy() {
    if (!g_list.bInit) {
        return;
    }
    RemoveIf([](Task *) { return true; });
    Quil_MutexDelete(g_list.hMutex);
    g_list.hMutex = nullptr;
    g_list.bInit = false;
}

void TaskPass(int64_t llNow) {
    if (!g_list.bInit) {
        return;
    }
    ListGuard g;
    for (auto it = g_list.tasks.begin(); it != g_list.tasks.end();) {
        Task *t = *it;
        // Finished tasks are removed one pass after they ended. Until then they still make
        // AddLoadConfigTask return -110 for the same recorder, channel and kind.
        if (t->iState == 2 || t->iState == 3) {
            delete t;
            it = g_list.tasks.erase(it);
            continue;
        }
        ++it;
        if (t->iState == 0) {
            t->iState = 1;
            t->llNextRun = llNow;
        } else if (t->llNextRun > llNow) {
            continue;
        }
        RunTask(t, llNow);
    }
}

// A negative iMaxTries means no limit. Returns -110 for a task that already exists and -16 when
// the list is full. Nothing is sent here; the next TaskPass starts the task.
int AddLoadConfigTask(const char *pcDid, int iChannel, uint32_t uiKind, int iMaxTries) {
    if (!g_list.bInit) {
        return -1;
    }
    ListGuard g;
    for (Task *t : g_list.tasks) {
        // acDid holds 31 characters and the terminator, so longer identifiers are compared by the
        // part that is stored.
        if (strncmp(t->acDid, pcDid, 31) == 0 && t->iChannel == iChannel && t->uiKind == uiKind) {
            NVR_LOG(QUIL_LOG_ERR, "Task[%s-%d-%x] already exist", pcDid, iChannel, uiKind);
            return -110;
        }
    }
    auto *t = new (std::nothrow) Task{};
    if (t == nullptr) {
        return -1;
    }
    t->uiId = ++g_list.uiCounter;
    t->uiInterval = 12;
    t->uiMax = iMaxTries < 0 ? 0xFFFFFFFFu : static_cast<uint32_t>(iMaxTries);
    cfgitem::CopyText(t->acDid, sizeof(t->acDid), pcDid);
    t->iChannel = iChannel;
    t->uiKind = uiKind;
    int iRet = 0;
    if (g_list.tasks.size() >= g_list.uiCapacity) {
        iRet = -16;
    }
    NVR_LOG(QUIL_LOG_INFO, "Create load config task[%s-%d-%x] max retries[%u] ret[%d].", pcDid, iChannel, uiKind,
            t->uiMax, iRet);
    if (iRet != 0) {
        delete t;
        return iRet;
    }
    g_list.tasks.push_back(t);
    return 0;
}

void DelLoadConfigTask(const char *pcDid, int iChannel) {
    for (uint32_t k : {kKindDevice, kKindLinkage, kKindAbility, kKindProp, kKindTime}) {
        RemoveIf([&](Task *t) {
            return strncmp(t->acDid, pcDid, 31) == 0 && t->iChannel == iChannel && t->uiKind == k;
        });
        NVR_LOG(QUIL_LOG_INFO, "Del Task[%s-%d-%x]", pcDid, iChannel, k);
    }
}

void DelAllConfigTask(const char *pcDid) {
    RemoveIf([&](Task *t) { return strncmp(t->acDid, pcDid, 31) == 0; });
    NVR_LOG(QUIL_LOG_INFO, "Del peer[%s] tasks", pcDid);
}

void HandleResp(uint32_t uiReqId, int iCode) {
    // A task that has not sent yet has request id 0, so an answer with id 0 would match it by
    // mistake.
    if (!g_list.bInit || uiReqId == 0) {
        return;
    }
    ListGuard g;
    for (Task *t : g_list.tasks) {
        if (t->uiReqId == uiReqId) {
            // The answer is just recorded here; the next TaskPass evaluates it.
            t->iCode = iCode;
            t->bArrived = true;
            NVR_LOG(QUIL_LOG_INFO, "cancle reqid[%d] res code[%d]", static_cast<int>(uiReqId), iCode);
            break;
        }
    }
}

int TasksStart() {
    // Set before the thread exists, because TaskLoop would end at once if it found the flag false.
    g_bTaskRun = true;
    if (Quil_ThreadCreate("nvr_cfg", 0, 0, TaskLoop, nullptr, 0, &g_hTaskThread) != 0) {
        g_bTaskRun = false;
        return -1;
    }
    return 0;
}

void TasksStop() {
    g_bTaskRun = false;
    if (g_hTaskThread != nullptr) {
        Quil_ThreadDelete(g_hTaskThread);
        g_hTaskThread = nullptr;
    }
}

int SendLoadRequest(uint32_t uiReqId, const char *pcDid, int iChannel, uint32_t uiKind) {
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    cfgitem::AddI32(b, "ChannelNum", iChannel);
    cfgitem::AddU32(b, "Item", uiKind);
    if (g_pfunSend != nullptr) {
        return g_pfunSend(uiReqId, pcDid, 0xA0, 0x18, iChannel, uiKind, b);
    }
    // The pending request keeps the channel and the kind for the answer's handler.
    stru_CMD_REQ struReq = {uiReqId, pcDid, 0xA0, 0x18, CMD_ROUTE_DEV, CMD_HEAD_FULL, b, 0, nullptr};
    return Cmd_SendRequest(&struReq, [&](stru_CMD_REQ_NODE *n) {
        n->iChannel = iChannel;
        n->uiCfgItem = uiKind;
    });
}

// Sends a single request with an empty body. No task keeps its id, so it is not retried here; the
// hook gets channel -1 and kind 0.
int SendSubDevRequest(const char *pcDid) {
    uint32_t uiReqId = Quil_GetSessionId();
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    if (g_pfunSend != nullptr) {
        return g_pfunSend(uiReqId, pcDid, 0xA0, 0x22, -1, 0, b);
    }
    return CreateAndSendRequestMsg(uiReqId, pcDid, 0xA0, 0x22, b, nullptr);
}

}  // namespace nvr

// Passing null restores the normal sending.
void NvrCfg_SetSendHook(PFUN_NVR_SEND pfunSend) { nvr::g_pfunSend = pfunSend; }

std::vector<std::string> NvrCfg_TestTasks() {
    std::vector<std::string> out;
    if (!nvr::g_list.bInit) {
        return out;
    }
    nvr::ListGuard g;
    for (nvr::Task *t : nvr::g_list.tasks) {
        char ac[128];
        // Gives id-channel-kind:state:attempts:next run:request id, with the kind in hex, such as
        // "abc-2-10:1:3:100:7" for kind 16. The longest result has 107 characters and fits.
        snprintf(ac, sizeof(ac), "%s-%d-%x:%d:%u:%lld:%u", t->acDid, t->iChannel, t->uiKind, t->iState,
                 t->uiAttempts, static_cast<long long>(t->llNextRun), t->uiReqId);
        out.emplace_back(ac);
    }
    return out;
}
