// The cloud context: the application's cloud callbacks, the cloud queue of clean requests, and the threads
// cloud_unblock (queue, index requests, session steps and reads, file tasks) and cloud_block (connects, requests).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "account/acc_store.h"
#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_play_task.h"
#include "media/media_seam.h"
#include "transport/tras_base.h"

// Sets up the cloud module, runs its two worker threads and takes them down again. Init creates
// the queue and socket set, Start launches the threads, Stop ends them and Destroy releases what
// Init made. One thread does the steps that may block, the other handles queued requests, index
// steps, reads and closing, so a slow handshake does not hold up a running download. Both share
// one context with the application's callbacks, which are atomic so that they can be set while the
// threads run.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

namespace {

// uiBurst belongs to cloud_unblock and hSet to cloud_block, so neither needs a lock. bInit gates
// the passes and the clean-request entry; bRunning is what the thread loops watch.
struct Ctx {
    bool bInit = false;
    std::atomic<bool> bRunning{false};
    QUIL_THREAD hBlock = nullptr, hUnblock = nullptr;
    QUIL_MSGQUEUE hQueue = nullptr;
    QUIL_FDSET hSet = nullptr;
    uint32_t uiBurst = 0;
    std::atomic<PFUN_NQ_MediaAxisInf> pfunCal{nullptr}, pfunSlices{nullptr};
    std::atomic<PFUN_NQ_GetFileInf> pfunJpgCal{nullptr}, pfunJpgList{nullptr};
    std::atomic<PFUN_MD_CLOUD_DownFile> pfunDown{nullptr};
    std::atomic<PFUN_MD_CLOUD_Progress> pfunProgress{nullptr};
    std::atomic<PFUN_MD_CLOUD_STATUS> pfunStatus{nullptr};
};
Ctx g_ctx;

// The 32nd pass in a row sleeps even if data is still arriving, so a steady stream cannot keep a
// processor busy without pause.
int UnblockLoop(void *) {
    while (g_ctx.bRunning) {
        const int r = Md_Cloud_UnBlockPass();
        // While a session keeps delivering, up to 31 passes run back to back; otherwise sleep 10 ms.
        if (r > 0 && g_ctx.uiBurst < 31) {
            g_ctx.uiBurst++;
        } else {
            g_ctx.uiBurst = 0;
            Quil_Sleep(10);
        }
    }
    return 0;
}

// Runs on its own thread because sending a request switches the socket to blocking mode for the
// handshake.
int BlockLoop(void *) {
    while (g_ctx.bRunning) {
        Md_Cloud_BlockPass();
        Quil_Sleep(20);
    }
    return 0;
}

}  // namespace

void Md_Cloud_SetMediaAxisCbs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunSlices) {
    g_ctx.pfunCal = pfunCalender;
    g_ctx.pfunSlices = pfunSlices;
}
void Md_Cloud_SetFileInfCbs(PFUN_NQ_GetFileInf pfunCalender, PFUN_NQ_GetFileInf pfunList) {
    g_ctx.pfunJpgCal = pfunCalender;
    g_ctx.pfunJpgList = pfunList;
}
void Md_Cloud_SetDownFileCb(PFUN_MD_CLOUD_DownFile pfunCb) { g_ctx.pfunDown = pfunCb; }
void Md_Cloud_SetProgressCb(PFUN_MD_CLOUD_Progress pfunCb) { g_ctx.pfunProgress = pfunCb; }
// Picture and media callbacks leave through one return type, so the two function types must stay
// interchangeable.
PFUN_NQ_MediaAxisInf Md_Cloud_CalenderCb(uint32_t uiFileType) {
    return uiFileType == MD_CLOUD_FT_PICTURE ? g_ctx.pfunJpgCal.load() : g_ctx.pfunCal.load();
}
PFUN_NQ_MediaAxisInf Md_Cloud_ListCb(uint32_t uiFileType) {
    return uiFileType == MD_CLOUD_FT_PICTURE ? g_ctx.pfunJpgList.load() : g_ctx.pfunSlices.load();
}
PFUN_MD_CLOUD_DownFile Md_Cloud_DownFileCb(void) { return g_ctx.pfunDown; }
PFUN_MD_CLOUD_Progress Md_Cloud_ProgressCb(void) { return g_ctx.pfunProgress; }

void Md_Cloud_SetStatusHook(PFUN_MD_CLOUD_STATUS pfunHook) { g_ctx.pfunStatus = pfunHook; }

// The hook is loaded once, so the null test and the call use the same pointer even if another
// thread clears it in between.
void Md_Cloud_Report(stru_MD_CLOUD_STREAM_TASK *s, int iCode, int iValue) {
    PFUN_MD_CLOUD_STATUS pf = g_ctx.pfunStatus;
    if (pf != nullptr) pf(s->acDid, s->uiSessionId, iCode, iValue);
}

// Queues a heap copy of the request, which Md_Cloud_UnBlockPass frees after handling it. A null
// DID is stored as empty text, and both skip the ID check. If the push fails, the copy is still
// ours and is freed here.
int Md_Cloud_PushCleanReqImpl(const char *pcDid, int iDays) {
    if (!g_ctx.bInit) return -1;
    if (pcDid != nullptr && pcDid[0] != 0 && Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return -1;
    auto *q = static_cast<stru_MD_CLOUD_CLEAN_REQ *>(std::calloc(1, sizeof(stru_MD_CLOUD_CLEAN_REQ)));
    if (q == nullptr) return -1;
    std::snprintf(q->acDid, sizeof(q->acDid), "%s", pcDid != nullptr ? pcDid : "");
    q->iDays = iDays;
    if (Quil_MsgQueuePush(g_ctx.hQueue, q) != 0) {
        std::free(q);
        return -1;
    }
    return 0;
}

int Md_Cloud_Init(void) {
    if (g_ctx.bInit) return 0;
    g_ctx.hQueue = Quil_MsgQueueCreate(0, MD_CLOUD_QUEUE_CAP);
    g_ctx.hSet = Quil_InetFDCreate();
    if (g_ctx.hQueue == nullptr || g_ctx.hSet == nullptr || Md_Cloud_Stream_Init() != 0 ||
        Md_Cloud_Slice_Init() != 0) {
        Quil_MsgQueueDelete(g_ctx.hQueue);
        Quil_InetFDDelete(g_ctx.hSet);
        g_ctx.hQueue = nullptr;
        g_ctx.hSet = nullptr;
        return -1;
    }
    // Set before the slot is filled, because Md_Cloud_PushCleanReqImpl refuses requests until
    // then.
    g_ctx.bInit = true;
    stru_MEDIA_SLOTS slots = {};
    slots.pfunCloudPushCleanReq = Md_Cloud_PushCleanReqImpl;
    Media_FillSlots(&slots);
    return 0;
}

// Takes at most one queued request per pass, so a long queue cannot starve the downloads. The
// result comes from the sessions alone; a file task by itself does not shorten the loop's sleep.
int Md_Cloud_UnBlockPass(void) {
    if (!g_ctx.bInit) return 0;
    if (auto *q = static_cast<stru_MD_CLOUD_CLEAN_REQ *>(Quil_MsgQueuePop(g_ctx.hQueue))) {
        Md_Cloud_ProcCleanCacheReq(q);
        std::free(q);
    }
    Md_Cloud_Slice_StepAll(Quil_Time());
    const int r = Md_Cloud_Stream_UnblockPass();
    Md_Cloud_ProcFileTaskCloseStatus();
    return r;
}

// Both calls reuse the same socket set one after the other, so this must run on one thread at a
// time.
void Md_Cloud_BlockPass(void) {
    if (!g_ctx.bInit) return;
    Md_Cloud_Stream_BlockPass(g_ctx.hSet);
    Md_Cloud_ProcBlockFileTask(g_ctx.hSet);
}

int Md_Cloud_Start(void) {
    if (!g_ctx.bInit) return -1;
    // A hook installed earlier through Md_Cloud_SetStatusHook is kept; the default fills only an
    // empty place.
    if (g_ctx.pfunStatus.load() == nullptr) g_ctx.pfunStatus = Md_NtyPlayStatus;
    if (stru_TRAS_BASE *b = TrasBase_PeekBase()) b->pfunCloudSliceHook = Md_Cloud_ProcEventSliceNtc;
    // The exchange turns a second Start into a no-op. The flag must also be true before the
    // threads exist, or their loops would end at once.
    if (g_ctx.bRunning.exchange(true)) return 0;
    if (Quil_ThreadCreate("cloud_block", 2, 0x200000, BlockLoop, nullptr, 0, &g_ctx.hBlock) != 0) {
        g_ctx.bRunning = false;
        return -1;
    }
    if (Quil_ThreadCreate("cloud_unblock", 2, 0x200000, UnblockLoop, nullptr, 0, &g_ctx.hUnblock) != 0) {
        // Clearing the flag first lets cloud_block leave its loop before its handle is deleted.
        g_ctx.bRunning = false;
        Quil_ThreadDelete(g_ctx.hBlock);
        g_ctx.hBlock = nullptr;
        return -1;
    }
    return 0;
}

// bInit stays set, so Start can follow again. A second Stop finds null thread handles and skips
// them.
int Md_Cloud_Stop(void) {
    if (stru_TRAS_BASE *b = TrasBase_PeekBase()) {
        // Removes the hook only if it is still ours, so one that someone else installed stays.
        if (b->pfunCloudSliceHook == Md_Cloud_ProcEventSliceNtc) b->pfunCloudSliceHook = nullptr;
    }
    if (!g_ctx.bInit) return 0;
    g_ctx.bRunning = false;
    // Blocked reads end once their sockets are shut down; the threads then leave their loops.
    Md_Cloud_Stream_StopAll();
    Md_Cloud_File_StopAll();
    if (g_ctx.hBlock != nullptr) Quil_ThreadDelete(g_ctx.hBlock);
    if (g_ctx.hUnblock != nullptr) Quil_ThreadDelete(g_ctx.hUnblock);
    g_ctx.hBlock = g_ctx.hUnblock = nullptr;
    return 0;
}

// Stop comes first because the file tasks are then freed without the mutex. Requests still queued
// are heap copies and are freed here unhandled. Clearing the status hook lets a later Start
// install the default again.
void Md_Cloud_Destroy(void) {
    Md_Cloud_Stop();
    if (!g_ctx.bInit) return;
    Md_Cloud_File_Destroy();
    Md_Cloud_Stream_Destroy();
    Md_Cloud_Slice_Destroy();
    while (void *p = Quil_MsgQueuePop(g_ctx.hQueue)) std::free(p);
    Quil_MsgQueueDelete(g_ctx.hQueue);
    Quil_InetFDDelete(g_ctx.hSet);
    g_ctx.hQueue = nullptr;
    g_ctx.hSet = nullptr;
    g_ctx.pfunStatus = nullptr;
    g_ctx.bInit = false;
}

// Copies the owner while the group lock is held, since the node must not be used after it. acOwner
// is emptied first and ends up terminated in any case; an unknown group and a group without an
// owner both give -1.
int Md_Cloud_GroupOwner(const char *pcGroupId, char acOwner[36]) {
    acOwner[0] = 0;
    Cfg_GroupLock();
    stru_NQ_GROUP_NODE *g = Cfg_FindGroupNode(pcGroupId);
    if (g != nullptr) std::snprintf(acOwner, 36, "%s", g->acOwnerId);
    Cfg_GroupUnlock();
    return acOwner[0] != 0 ? 0 : -1;
}
