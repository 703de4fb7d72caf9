// The disk-space task DP_TASK: measures the past days of the cache folders and removes days older than an age, on
// its own thread so the caller never waits for a walk of the disk.
//
// Layout below each kind folder ({cache}/event, cloud, record, timesicon, picture): one folder per device, in it
// one folder per day named YYYY-MM-DD; a recorder's device folder holds numeric channel folders that hold the days in
// turn. Only names of the day form are days: channel folders are walked with the same rules, other names are left
// alone. Links are never followed.
#include "event/disk_space.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "account/acc_store.h"
#include "event/event_seam.h"
#include "event/event_request.h"
#include "event/event_store.h"
#include "transport/nq_core.h"

namespace {

constexpr unsigned kQueueDepth = 64;

// One request, built with calloc on the caller's thread by PushClean or PushGetSize and freed by
// whoever pops it (TaskLoop or DiskSpace_Drain). It must stay plain bytes, since no path that
// drops a request does more than free() it.
typedef struct stru_DISK_MSG {
    uint32_t uiType; /* 0 measure, 1 clean */
    uint32_t uiReqId;
    // Age for a clean, counted back from today; ProcClean treats a negative value as 0.
    int32_t iDays;
    // DISK_CLEAN_* bits, several at once if wanted; a measure leaves them 0.
    uint32_t uiFlags;
    // Device to clean, or empty for every device. The text is copied in, so the caller's pointer
    // need not outlive the push.
    char acDid[32];
} stru_DISK_MSG;

// Null before DiskSpace_Init and after DiskSpace_Destroy, which is how Push knows there is nowhere
// to queue. Atomic because callers push from their own threads.
std::atomic<QUIL_MSGQUEUE> g_hQueue{nullptr};
std::atomic<bool> g_bRunning{false};
QUIL_THREAD g_hThread = nullptr;
// Cache root without a trailing slash. It has no lock, so it may change only while the task is not
// running: DiskSpace_Init sets it before the queue exists, DiskSpace_Destroy clears it after the
// stop.
std::string g_cache;

bool IsDay(const char *pcName) { return Quil_IdCheck(QUIL_ID_DAY, pcName) == 0; }
bool IsChannel(const char *pcName) { return Quil_IdCheck(QUIL_ID_CHANNEL, pcName) == 0; }

// The zero padding matters: days are compared as text with strcmp, and only padded fields make
// text order equal date order. "2024-09-30" sorts before "2024-10-01", while "2024-9-30" would
// sort after it.
void DayText(char *pcOut, size_t uiSize, int64_t llTime) {
    stru_QUIL_SYSTIME t = {};
    Quil_TimetoSysTime(llTime, &t);
    Quil_Snprintf(pcOut, uiSize, "%04hu-%02hu-%02hu", t.wYear, t.wMonth, t.wDay);
}

QUIL_DIR OpenDir(const std::string &dir) {
    QUIL_DIR h = Quil_DirOpen(dir.c_str());
    if (h == nullptr) {
        EVENT_LOG(QUIL_LOG_WARN, "dir %s open fail errno %u ", dir.c_str(), static_cast<unsigned>(errno));
    }
    return h;
}

// Days before today in a device folder (or a channel folder of it).
int64_t MeasureDevice(const std::string &dir, const char *pcToday, int iDepth) {
    // iDepth is 0 for a device folder and 1 for a channel folder. Channel names are followed only
    // at depth 0, so the recursion goes one level down at most.
    QUIL_DIR h = OpenDir(dir);
    if (h == nullptr) return 0;
    int64_t llSum = 0;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(h, &ent) == 1) {
        if (ent.uiIsDir != 1) continue;
        const std::string path = dir + "/" + ent.acName;
        if (IsDay(ent.acName)) {
            if (std::strcmp(ent.acName, pcToday) < 0) {
                int64_t ll = Quil_DirSize(path.c_str());
                // A zero or negative size adds nothing, so a folder that cannot be measured never
                // lowers the sum.
                if (ll > 0) llSum += ll;
            }
        } else if (iDepth == 0 && IsChannel(ent.acName)) {
            llSum += MeasureDevice(path, pcToday, 1);
        }
    }
    Quil_DirClose(h);
    return llSum;
}

int64_t MeasureKind(const char *pcKind, const char *pcToday) {
    const std::string dir = g_cache + "/" + pcKind;
    // Tested first so that a kind folder that does not exist yet counts as 0 without the open
    // warning in the log.
    if (Quil_DirExists(dir.c_str()) != 1) return 0;
    QUIL_DIR h = OpenDir(dir);
    if (h == nullptr) return 0;
    int64_t llSum = 0;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(h, &ent) == 1) {
        if (ent.uiIsDir == 1) llSum += MeasureDevice(dir + "/" + ent.acName, pcToday, 0);
    }
    Quil_DirClose(h);
    return llSum;
}

void RemoveDir(const std::string &path) {
    if (Quil_DirRecurRmv(path.c_str()) == 0) {
        EVENT_LOG(QUIL_LOG_INFO, "dir %s removed", path.c_str());
    }
}

// An event day of a device (channel -1) or of a recorder's channel.
void ClearEventDay(const std::string &dayDir, const char *pcDid, int iChannel, const char *pcDay, uint32_t uiBit) {
    EVENT_LOG(QUIL_LOG_INFO, "dir %s removed", dayDir.c_str());
    EVENT_LOG(QUIL_LOG_INFO, "start clear Date [%s] event cache", pcDay);
    // The lock covers only the shared lists in memory. It is given back before the folders are
    // removed, so other users of the store do not wait for the disk.
    EventStore_Lock();
    // Pending day lists and the memory of fetched days would otherwise bring back or skip the removed day.
    EventReq_DropTasks();
    Event_Store_ClearDateCache(pcDay);
    if (uiBit == DISK_CLEAN_EVENT) {
        // The cloud copy in memory goes with its folder, or a later look would be served a day that is gone.
        stru_EVENT_DAY_NODE *d = Event_Store_PeekDayNode(pcDid, iChannel, pcDay, EVENT_ROUTE_CLOUD);
        if (d != nullptr) Event_Store_DelDayEvents(pcDid, iChannel, pcDay, EVENT_ROUTE_CLOUD);
    }
    EventStore_Unlock();
    // DISK_CLEAN_EVENT2 takes only the day's "local" folder and leaves the day folder standing;
    // DISK_CLEAN_EVENT takes the day folder itself.
    if (uiBit == DISK_CLEAN_EVENT2) {
        Quil_DirRecurRmv((dayDir + "/local").c_str());
    } else {
        Quil_DirRecurRmv((dayDir + "/cloud").c_str());
        Quil_DirRecurRmv(dayDir.c_str());
    }
}

// iChannel is -1 for the device's own folder, otherwise the number of the channel folder being
// walked. The number also ends the recursion, because channel names are followed only while it is
// negative.
void ClearDevice(const std::string &dir, const char *pcDid, int iChannel, const char *pcCut, uint32_t uiBit) {
    QUIL_DIR h = OpenDir(dir);
    if (h == nullptr) return;
    const bool bEvent = uiBit == DISK_CLEAN_EVENT || uiBit == DISK_CLEAN_EVENT2;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(h, &ent) == 1) {
        const std::string path = dir + "/" + ent.acName;
        if (ent.uiIsDir != 1) {
            // The event folders' own files (the calendar) go with their days; links are removed, not followed.
            if (bEvent) Quil_FileRemove(path.c_str());
            continue;
        }
        if (IsDay(ent.acName)) {
            // The cut day itself is removed, only later days stay. With a cut of 2024-05-07, the
            // folder 2024-05-07 goes and 2024-05-08 is kept.
            if (std::strcmp(ent.acName, pcCut) > 0) continue;
            if (bEvent) {
                ClearEventDay(path, pcDid, iChannel, ent.acName, uiBit);
            } else {
                RemoveDir(path);
            }
        } else if (iChannel < 0 && IsChannel(ent.acName)) {
            ClearDevice(path, pcDid, std::atoi(ent.acName), pcCut, uiBit);
        }
    }
    Quil_DirClose(h);
}

// An empty pcDid selects every device. A folder must also pass the device name check, so folders
// with other names stay untouched even then.
void ClearKind(const char *pcKind, const char *pcDid, const char *pcCut, uint32_t uiBit) {
    const std::string dir = g_cache + "/" + pcKind;
    if (Quil_DirExists(dir.c_str()) != 1) return;
    QUIL_DIR h = OpenDir(dir);
    if (h == nullptr) return;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(h, &ent) == 1) {
        const std::string path = dir + "/" + ent.acName;
        if (ent.uiIsDir != 1) {
            Quil_FileRemove(path.c_str());
        } else if ((pcDid[0] == '\0' || std::strcmp(pcDid, ent.acName) == 0) &&
                   Quil_IdCheck(QUIL_ID_DEVICE, ent.acName) == 0) {
            ClearDevice(path, ent.acName, -1, pcCut, uiBit);
        }
    }
    Quil_DirClose(h);
}

void ProcMeasure(const stru_DISK_MSG *m) {
    char acToday[16];
    Event_Today(acToday, sizeof(acToday));
    int64_t llSum = 0;
    for (const char *pcKind : {"event", "timesicon", "record", "cloud"}) llSum += MeasureKind(pcKind, acToday);
    // Bytes to whole KiB, rounded down: 5000000 bytes are reported as 4882.
    const uint32_t uiKiB = static_cast<uint32_t>(static_cast<uint64_t>(llSum) >> 10);
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u get disk cache size %u", m->uiReqId, uiKiB);
    stru_NQ_ANSWER_CALLBACKS cbs = {};
    NqCore_GetAnswerCallbacks(&cbs);
    if (cbs.pfunLocalCacheSize != nullptr) cbs.pfunLocalCacheSize(m->uiReqId, uiKiB);
}

void ProcClean(const stru_DISK_MSG *m) {
    // Entries run in this order. "event" stands here twice, and the bit handed down to
    // ClearEventDay decides what goes from each day.
    static const struct {
        uint32_t uiBit;
        const char *pcKind;
    } kKinds[] = {{DISK_CLEAN_CLOUD, "cloud"},         {DISK_CLEAN_EVENT, "event"},
                  {DISK_CLEAN_RECORD, "record"},       {DISK_CLEAN_TIME_ICON, "timesicon"},
                  {DISK_CLEAN_PICTURE, "picture"},     {DISK_CLEAN_EVENT2, "event"}};
    char acCut[16];
    const int iDays = m->iDays < 0 ? 0 : m->iDays;
    // Age 0 gives today as the cut and so removes today's folders too; age 3 on 2024-05-10 gives
    // 2024-05-07.
    DayText(acCut, sizeof(acCut), Quil_Time() - static_cast<int64_t>(iDays) * 86400);
    for (const auto &k : kKinds) {
        if ((m->uiFlags & k.uiBit) != 0) ClearKind(k.pcKind, m->acDid, acCut, k.uiBit);
    }
    // The common answer callback that NQ_SetDeviceCommonRspFun stored.
    if (m->uiReqId != 0) Acc_CallCommonRsp(m->uiReqId, 0);
}

int TaskLoop(void * /*pvArg*/) {
    while (g_bRunning.load()) {
        auto *m = static_cast<stru_DISK_MSG *>(Quil_MsgQueuePop(g_hQueue.load()));
        // A null message is no error: DiskSpace_Stop wakes the queue without one, and going back
        // to the loop's test lets the thread see the cleared flag.
        if (m == nullptr) continue;
        DiskSpace_ProcMsg(m);
        free(m);
    }
    return 0;
}

// Takes over the message in every case. On failure it is freed here, so a caller must not touch it
// after the call.
int Push(stru_DISK_MSG *m) {
    QUIL_MSGQUEUE h = g_hQueue.load();
    if (h == nullptr || Quil_MsgQueuePush(h, m) != 0) {
        EVENT_LOG(QUIL_LOG_ERR_REPEAT, "disk space request not queued");
        free(m);
        return -1;
    }
    return 0;
}

int PushClean(uint32_t uiReqId, const char *pcDid, int iValue, int iKindMask) {
    // A malformed device id is refused on the caller's thread, before anything is allocated; null
    // and empty both pass and mean every device.
    if (pcDid != nullptr && pcDid[0] != '\0' && Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return -1;
    auto *m = static_cast<stru_DISK_MSG *>(calloc(1, sizeof(stru_DISK_MSG)));
    if (m == nullptr) return -1;
    m->uiType = 1;
    m->uiReqId = uiReqId;
    m->iDays = iValue;
    m->uiFlags = static_cast<uint32_t>(iKindMask);
    Quil_Snprintf(m->acDid, sizeof(m->acDid), "%s", pcDid != nullptr ? pcDid : "");
    return Push(m);
}

int PushGetSize(uint32_t uiValue) {
    auto *m = static_cast<stru_DISK_MSG *>(calloc(1, sizeof(stru_DISK_MSG)));
    if (m == nullptr) return -1;
    m->uiType = 0;
    m->uiReqId = uiValue;
    return Push(m);
}

}  // namespace

void DiskSpace_ProcMsg(const void *pvMsg) {
    const auto *m = static_cast<const stru_DISK_MSG *>(pvMsg);
    // Only the low 16 bits choose the work; an unknown type is ignored, and its message is still
    // freed by the caller.
    switch (m->uiType & 0xFFFF) {
        case 0:
            ProcMeasure(m);
            break;
        case 1:
            ProcClean(m);
            break;
        default:
            break;
    }
}

int DiskSpace_Drain(void) {
    int n = 0;
    QUIL_MSGQUEUE h = g_hQueue.load();
    while (h != nullptr && Quil_MsgQueueGetCount(h) > 0) {
        void *pv = Quil_MsgQueuePop(h);
        if (pv == nullptr) break;
        DiskSpace_ProcMsg(pv);
        free(pv);
        ++n;
    }
    return n;
}

int DiskSpace_Init(const char *pcCachePath) {
    // A second call changes nothing and keeps the first path.
    if (g_hQueue.load() != nullptr) return 0;
    g_cache = pcCachePath != nullptr ? pcCachePath : "";
    while (g_cache.size() > 1 && g_cache.back() == '/') g_cache.pop_back();
    if (!g_cache.empty()) Quil_DirAddDataRoot(g_cache.c_str());
    QUIL_MSGQUEUE h = Quil_MsgQueueCreate(1, kQueueDepth);
    if (h == nullptr) return -1;
    // Stored before the slots are filled, so a request that comes in through a slot finds the
    // queue.
    g_hQueue.store(h);
    stru_EVENT_SLOTS slots = {};
    slots.pfunDiskPushCleanMsg = PushClean;
    slots.pfunDiskPushGetSizeMsg = PushGetSize;
    EventSeam_FillDiskSlots(&slots);
    EVENT_LOG(QUIL_LOG_INFO, "disk spce mng task init ok");
    return 0;
}

int DiskSpace_Start(void) {
    if (g_hQueue.load() == nullptr) return -1;
    if (!g_bRunning.load()) {
        // Set before the thread exists, because TaskLoop tests the flag first and would otherwise
        // return at once. A failed creation takes it back, so a later start can try again.
        g_bRunning.store(true);
        if (Quil_ThreadCreate("DP_TASK", 2, 2u << 20, TaskLoop, nullptr, 0, &g_hThread) != 0) {
            g_bRunning.store(false);
            g_hThread = nullptr;
            return -1;
        }
        EVENT_LOG(QUIL_LOG_INFO, "disk spce mng task run ok");
    }
    return 0;
}

int DiskSpace_Stop(void) {
    // The flag must fall before the wake, or the woken thread would find it still set and block on
    // the queue again. A request already being handled is finished first.
    g_bRunning.store(false);
    if (g_hQueue.load() != nullptr) Quil_MsgQueueWake(g_hQueue.load(), 1);
    if (g_hThread != nullptr) {
        Quil_ThreadDelete(g_hThread);
        g_hThread = nullptr;
    }
    EVENT_LOG(QUIL_LOG_INFO, "disk spce mng task stop ok");
    return 0;
}

int DiskSpace_Destroy(void) {
    if (g_bRunning.load()) DiskSpace_Stop();
    EventSeam_FillDiskSlots(nullptr);
    // The exchange empties the handle before the queue is deleted, so a later Push reads null and
    // returns -1.
    QUIL_MSGQUEUE h = g_hQueue.exchange(nullptr);
    Quil_MsgQueueDelete(h);  // what is still queued holds no pointers: plain free() suffices
    g_cache.clear();
    EVENT_LOG(QUIL_LOG_INFO, "disk spce mng task destroy ok");
    return 0;
}

namespace {

int ModuleInit(const char * /*pcWorkPath*/, const char *pcCachePath) { return DiskSpace_Init(pcCachePath); }

const stru_NQ_MODULE kDiskModule = {"disk", ModuleInit, DiskSpace_Start, DiskSpace_Stop, DiskSpace_Destroy};

// Exists only for its initializer, which registers the module while the program's static objects
// are set up, before NqCore can run the life steps.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_DISK, &kDiskModule, nullptr) == 0;

}  // namespace
