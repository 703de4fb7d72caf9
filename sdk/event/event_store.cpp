// The event store: device and day nodes of both routes, day files and the cloud calendar file.
#include "event/event_store.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cfg/devcfg_seam.h"

namespace {

// Guards the two device lists and everything below them. No store function here takes it by
// itself, so the caller holds it through EventStore_Lock for the whole time it uses a node pointer
// it got from the store.
QUIL_MUTEX g_hLock = nullptr;
std::string g_cache;
// One tree for each route: device nodes, keyed by DID and channel, hold day nodes, and these hold
// the event records, newest first. Records of the two routes never share a day node.
stru_QUIL_LIST g_struLocalDevs;
stru_QUIL_LIST g_struCloudDevs;

// Atomic because they are set and read without the event lock. Each pointer changes as a unit, but
// the four together do not.
std::atomic<PFUN_NQ_EventCalender> g_pfunCalender{nullptr};
std::atomic<PFUN_NQ_EventDayList> g_pfunDayList{nullptr};
std::atomic<PFUN_NQ_EventDayUpdated> g_pfunDayUpdated{nullptr};
std::atomic<PFUN_NQ_NewEvent> g_pfunNewEvent{nullptr};

// Any route other than EVENT_ROUTE_LOCAL counts as cloud. RouteName splits the same way, so a day
// in memory and its directory on disk belong to the same route.
stru_QUIL_LIST *DevList(int iRoute) { return iRoute == EVENT_ROUTE_LOCAL ? &g_struLocalDevs : &g_struCloudDevs; }

const char *RouteName(int iRoute) { return iRoute == EVENT_ROUTE_LOCAL ? "local" : "cloud"; }

// Frees the records and then the node, but does not unlink it: the caller must have taken the day
// out of its list first. FreeDev expects the same of a device node.
void FreeDay(stru_EVENT_DAY_NODE *d) {
    Event_FreeNodeList(&d->struEvents);
    free(d);
}

void FreeDev(stru_EVENT_DEV_NODE *n) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&n->struDayList)) != nullptr) {
        FreeDay(static_cast<stru_EVENT_DAY_NODE *>(pv));
    }
    free(n);
}

void FreeDevList(stru_QUIL_LIST *l) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(l)) != nullptr) {
        FreeDev(static_cast<stru_EVENT_DEV_NODE *>(pv));
    }
}

// Makes {cache}/event, {cache}/event/{DID}[, /{channel}], {date}, {date}/{route} one by one.
int MakeDayDirs(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    // Uses the DID and day as path parts without checking them, so the caller must have passed
    // them through Event_CheckKey. Event_Store_SaveEventListToDisk does so by building the file
    // path first.
    std::string path = g_cache + "/event";
    std::string parts[4];
    int i = 0;
    parts[i++] = pcDid;
    // Channel -1 stands for the device itself and adds no level. Channel 2 on the local route
    // gives event/DID/2/day/local, channel -1 gives event/DID/day/local.
    if (iChannel >= 0) parts[i++] = std::to_string(iChannel);
    parts[i++] = pcDate;
    parts[i++] = RouteName(iRoute);
    if (Quil_DirMake(path.c_str(), 0700) != 0) {
        EVENT_LOG(QUIL_LOG_ERR, "Create dir fail:%s", path.c_str());
        return -1;
    }
    for (int k = 0; k < i; ++k) {
        path += "/" + parts[k];
        if (Quil_DirMake(path.c_str(), 0700) != 0) {
            EVENT_LOG(QUIL_LOG_ERR, "Create dir fail:%s", path.c_str());
            return -1;
        }
    }
    return 0;
}

// Turns a formatted length into 0 or -1, so that a cut path is refused and never used. With a
// buffer of 16, length 15 fits beside the terminator and length 16 does not.
int Fit(int iLen, size_t uiSize) { return (iLen < 0 || static_cast<size_t>(iLen) >= uiSize) ? -1 : 0; }

}  // namespace

// Must run before any other store call. It creates the lock once and keeps it when called again,
// but it zeroes the device lists without freeing them, so nodes of an earlier run must be released
// with EventStore_Destroy first.
int EventStore_Init(const char *pcCachePath) {
    if (g_hLock == nullptr && Quil_MutexCreate(&g_hLock) != 0) {
        return -1;
    }
    // A null path becomes empty, and with an empty path every path builder below gives -1, so
    // nothing is loaded or saved. Trailing slashes are cut, but a lone "/" is kept.
    g_cache = pcCachePath != nullptr ? pcCachePath : "";
    while (g_cache.size() > 1 && g_cache.back() == '/') g_cache.pop_back();
    if (!g_cache.empty()) {
        Quil_DirAddDataRoot(g_cache.c_str());
    }
    std::memset(&g_struLocalDevs, 0, sizeof(g_struLocalDevs));
    std::memset(&g_struCloudDevs, 0, sizeof(g_struCloudDevs));
    return 0;
}

// Releases memory only; the day files stay on disk for the next run. The lock is deleted here, so
// no other thread may still hold it or wait for it.
void EventStore_Destroy(void) {
    FreeDevList(&g_struLocalDevs);
    FreeDevList(&g_struCloudDevs);
    if (g_hLock != nullptr) {
        Quil_MutexDelete(g_hLock);
        g_hLock = nullptr;
    }
    g_cache.clear();
}

void EventStore_Lock(void) { Quil_MutexLock(g_hLock); }
void EventStore_Unlock(void) { Quil_MutexUnLock(g_hLock); }
// Points into the store's own string, so the result is good only until the next EventStore_Init or
// EventStore_Destroy.
const char *EventStore_CachePath(void) { return g_cache.c_str(); }

// The zero-padded form, such as 2024-05-01, makes text order equal date order;
// Event_Store_SaveDayAndNotify relies on that. The buffer needs at least 11 bytes.
void Event_Today(char *pcOut, size_t uiSize) {
    stru_QUIL_SYSTIME t = {};
    Quil_GetSysTime(&t);
    Quil_Snprintf(pcOut, uiSize, "%04d-%02d-%02d", t.wYear, t.wMonth, t.wDay);
}

void EventStore_SetCallbacks(PFUN_NQ_EventCalender pfunCalender, PFUN_NQ_EventDayList pfunDayList,
                             PFUN_NQ_EventDayUpdated pfunDayUpdated, PFUN_NQ_NewEvent pfunNewEvent) {
    g_pfunCalender.store(pfunCalender);
    g_pfunDayList.store(pfunDayList);
    g_pfunDayUpdated.store(pfunDayUpdated);
    g_pfunNewEvent.store(pfunNewEvent);
}

PFUN_NQ_EventDayUpdated EventStore_DayUpdatedCb(void) { return g_pfunDayUpdated.load(); }
PFUN_NQ_NewEvent EventStore_NewEventCb(void) { return g_pfunNewEvent.load(); }
PFUN_NQ_EventCalender EventStore_CalenderCb(void) { return g_pfunCalender.load(); }
PFUN_NQ_EventDayList EventStore_DayListCb(void) { return g_pfunDayList.load(); }

// Replaces all four callbacks at once, so a null argument switches that callback off instead of
// keeping the earlier one.
int NQ_SetEventCbFuncs(PFUN_NQ_EventCalender pfunCalender, PFUN_NQ_EventDayList pfunDayList,
                       PFUN_NQ_EventDayUpdated pfunDayUpdated, PFUN_NQ_NewEvent pfunNewEvent) {
    EventStore_SetCallbacks(pfunCalender, pfunDayList, pfunDayUpdated, pfunNewEvent);
    return 0;
}

// ---- paths ----

int Event_CheckKey(const char *pcDid, int iChannel, const char *pcDate) {
    // The DID and day become directory names, so each path builder below goes through this check.
    // Channel -1 is the lowest allowed value, and a null day means that the key has no day part.
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || iChannel < -1 ||
        (pcDate != nullptr && Quil_IdCheck(QUIL_ID_DAY, pcDate) != 0)) {
        EVENT_LOG(QUIL_LOG_WARN, "refused event key device[%.40s] channel[%d] day[%.20s]", pcDid ? pcDid : "",
                  iChannel, pcDate ? pcDate : "");
        return -1;
    }
    return 0;
}

int Event_DevDir(char *pcOut, size_t uiSize, const char *pcDid, int iChannel) {
    if (pcOut == nullptr || g_cache.empty() || Event_CheckKey(pcDid, iChannel, nullptr) != 0) return -1;
    int n = iChannel < 0 ? Quil_Snprintf(pcOut, uiSize, "%s/event/%s", g_cache.c_str(), pcDid)
                         : Quil_Snprintf(pcOut, uiSize, "%s/event/%s/%d", g_cache.c_str(), pcDid, iChannel);
    return Fit(n, uiSize);
}

int Event_DayDir(char *pcOut, size_t uiSize, const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    char acDev[EVENT_PATH_LEN];
    // Event_DevDir checks the DID and channel only, so the day must be checked here before it goes
    // into the path.
    if (Event_CheckKey(pcDid, iChannel, pcDate) != 0 || Event_DevDir(acDev, sizeof(acDev), pcDid, iChannel) != 0) {
        return -1;
    }
    return Fit(Quil_Snprintf(pcOut, uiSize, "%s/%s/%s", acDev, pcDate, RouteName(iRoute)), uiSize);
}

int Event_DayFile(char *pcOut, size_t uiSize, const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    char acDir[EVENT_PATH_LEN];
    if (Event_DayDir(acDir, sizeof(acDir), pcDid, iChannel, pcDate, iRoute) != 0) return -1;
    return Fit(Quil_Snprintf(pcOut, uiSize, "%s/%s_v2.event", acDir, pcDate), uiSize);
}

// The calendar lies beside the day directories, not inside them, so deleting days leaves it in
// place.
int Event_CalenderFile(char *pcOut, size_t uiSize, const char *pcDid, int iChannel) {
    char acDev[EVENT_PATH_LEN];
    if (Event_DevDir(acDev, sizeof(acDev), pcDid, iChannel) != 0) return -1;
    return Fit(Quil_Snprintf(pcOut, uiSize, "%s/cloud_calender.des", acDev), uiSize);
}

// ---- files ----

int Event_Store_LoadEventDataFromDisk(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                                      stru_QUIL_LIST *pstruEvents, int *piFinished) {
    char acPath[EVENT_PATH_LEN];
    // Cleared before anything can fail, so the caller reads "not finished" after every failure.
    if (piFinished != nullptr) *piFinished = 0;
    if (Event_DayFile(acPath, sizeof(acPath), pcDid, iChannel, pcDate, iRoute) != 0) return -1;
    if (Quil_DirExists(g_cache.c_str()) != 1) {
        EVENT_LOG(QUIL_LOG_WARN, "have no cache path %s", g_cache.c_str());
    }
    EVENT_LOG(QUIL_LOG_INFO, "Router [%d], load event list --> %s", iRoute, acPath);
    char *pcText = nullptr;
    int iLen = Quil_FileLoad(acPath, &pcText);
    int iFinished = 0;
    int iRet = -1;
    // A file that is empty or can't be read counts as a failure, just like text that does not
    // parse. The caller then gets -1, not a loaded day with no events.
    if (iLen > 0) {
        iRet = Event_ParseDayText(pcText, static_cast<size_t>(iLen), pstruEvents, &iFinished);
    }
    free(pcText);
    if (iRet != 0) return -1;
    if (piFinished != nullptr) *piFinished = iFinished;
    EVENT_LOG(QUIL_LOG_INFO,
              "load event info from disk, device[%s] channel[%d] day[%s] count[%u] finish[%d] router[%d]", pcDid,
              iChannel, pcDate, pstruEvents->uiCount, iFinished, iRoute);
    return 0;
}

int Event_Store_SaveEventListToDisk(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                                    const stru_QUIL_LIST *pstruEvents, int iFinished) {
    char acPath[EVENT_PATH_LEN];
    // Building the path also checks the key, so it has to come before MakeDayDirs, which creates
    // directories from the same parts.
    if (Event_DayFile(acPath, sizeof(acPath), pcDid, iChannel, pcDate, iRoute) != 0) return -1;
    if (MakeDayDirs(pcDid, iChannel, pcDate, iRoute) != 0) return -1;
    char *pcText = Event_BuildDayText(pstruEvents, iFinished);
    if (pcText == nullptr) return -1;
    int iRet = Quil_FileSave(acPath, pcText, static_cast<uint32_t>(strlen(pcText)));
    // The text is released before the result is looked at, so that both outcomes free it.
    Kesta_Json_DePrint(pcText);
    if (iRet != 0) {
        EVENT_LOG(QUIL_LOG_ERR, "open file %s fail errno = %u", acPath, static_cast<unsigned>(errno));
        return -1;
    }
    EVENT_LOG(QUIL_LOG_INFO,
              "save event info to disk, device[%s] channel[%d] day[%s] event count[%u] finish[%d] router[%d]", pcDid,
              iChannel, pcDate, pstruEvents->uiCount, iFinished, iRoute);
    return 0;
}

int Event_Store_SaveCalender(const char *pcDid, int iChannel, const stru_QUIL_LIST *pstruDays) {
    // An empty calendar is not written and counts as success, so a file saved earlier keeps its
    // days.
    if (pstruDays == nullptr || pstruDays->uiCount == 0) return 0;
    char acPath[EVENT_PATH_LEN];
    char acDir[EVENT_PATH_LEN];
    if (Event_CalenderFile(acPath, sizeof(acPath), pcDid, iChannel) != 0 ||
        Event_DevDir(acDir, sizeof(acDir), pcDid, iChannel) != 0) {
        return -1;
    }
    std::string base = g_cache + "/event";
    std::string dev = base + "/" + pcDid;
    // Parents come first. For channel -1 the device directory is already the target, so the last
    // step is needed for a real channel only.
    if (Quil_DirMake(base.c_str(), 0700) != 0 || Quil_DirMake(dev.c_str(), 0700) != 0 ||
        (iChannel >= 0 && Quil_DirMake(acDir, 0700) != 0)) {
        EVENT_LOG(QUIL_LOG_ERR, "Create dir fail:%s", acDir);
        return -1;
    }
    std::string bytes;
    stru_QUIL_LIST_ITER it;
    // The list loop takes a non-const list; the records are only read here.
    auto *list = const_cast<stru_QUIL_LIST *>(pstruDays);
    // Both day records keep the day text in their first 16 bytes.
    for (auto *d = static_cast<const char *>(Quil_ListLoopHead(list, &it)); d != nullptr;
         d = static_cast<const char *>(Quil_ListLoopNext(list, &it))) {
        // Each day becomes a fixed record of 16 bytes. At most 15 are copied into the zeroed
        // buffer, so the last byte is always a terminator. Three days make a file of 48 bytes.
        char acRec[16] = {};
        std::memcpy(acRec, d, 15);
        bytes.append(acRec, sizeof(acRec));
    }
    return Quil_FileSave(acPath, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0 ? 0 : -1;
}

// Appends to the list and gives the number of days added. Days read before a bad record stay in
// the list, and the caller owns them.
int Event_ParseCalenderBytes(const uint8_t *pucData, size_t uiLen, stru_QUIL_LIST *pstruDays) {
    int iCount = 0;
    // Only whole records are read: with 40 bytes, offsets 0 and 16 are taken, and the 8 bytes left
    // over are ignored.
    for (size_t off = 0; pucData != nullptr && off + 16 <= uiLen; off += 16) {
        const char *pc = reinterpret_cast<const char *>(pucData + off);
        // A day text has exactly 10 characters. Any other length ends the reading, since the
        // records after it can't be relied on either.
        if (strnlen(pc, 16) != 10) break;
        auto *e = static_cast<stru_EVENT_DAY_ENTRY *>(calloc(1, sizeof(stru_EVENT_DAY_ENTRY)));
        if (e == nullptr) break;
        Quil_list_NodeInit(&e->struNode, e);
        std::memcpy(e->acDay, pc, 10);
        Quil_List_NodeAddTail(pstruDays, &e->struNode);
        ++iCount;
    }
    return iCount;
}

int Event_Store_LoadCalender(const char *pcDid, int iChannel, stru_QUIL_LIST *pstruDays) {
    char acPath[EVENT_PATH_LEN];
    if (Event_CalenderFile(acPath, sizeof(acPath), pcDid, iChannel) != 0) return -1;
    char *pc = nullptr;
    int iLen = Quil_FileLoad(acPath, &pc);
    // Only a failed read gives -1. An empty file gives 0 days, so the caller can tell the two
    // apart.
    if (iLen < 0) return -1;
    int n = Event_ParseCalenderBytes(reinterpret_cast<const uint8_t *>(pc), static_cast<size_t>(iLen), pstruDays);
    free(pc);
    return n;
}

// ---- nodes ----

stru_EVENT_DEV_NODE *Event_Store_FindDevNode(const char *pcDid, int iChannel, int iRoute, int iCreate) {
    if (pcDid == nullptr) return nullptr;
    stru_QUIL_LIST *l = DevList(iRoute);
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopHead(l, &it)); n != nullptr;
         n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopNext(l, &it))) {
        // Each channel has its own node, and channel -1 is a separate node for the device itself,
        // so a search with one channel never finds the other's events.
        if (n->iChannel == iChannel && std::strncmp(n->acDid, pcDid, sizeof(n->acDid)) == 0) return n;
    }
    // The key is checked only before a node is made. Thus each node in the lists holds a DID and
    // channel that can go into a path.
    if (iCreate == 0 || Event_CheckKey(pcDid, iChannel, nullptr) != 0) return nullptr;
    auto *n = static_cast<stru_EVENT_DEV_NODE *>(calloc(1, sizeof(stru_EVENT_DEV_NODE)));
    if (n == nullptr) return nullptr;
    Quil_list_NodeInit(&n->struNode, n);
    Quil_Snprintf(n->acDid, sizeof(n->acDid), "%s", pcDid);
    n->iChannel = iChannel;
    Quil_List_NodeAddTail(l, &n->struNode);
    EVENT_LOG(QUIL_LOG_INFO, "create device event list cache, device id [%s] channel[%d]", pcDid, iChannel);
    return n;
}

namespace {
stru_EVENT_DAY_NODE *FindDay(stru_EVENT_DEV_NODE *n, const char *pcDate) {
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_EVENT_DAY_NODE *>(Quil_ListLoopHead(&n->struDayList, &it)); d != nullptr;
         d = static_cast<stru_EVENT_DAY_NODE *>(Quil_ListLoopNext(&n->struDayList, &it))) {
        if (std::strncmp(d->acDate, pcDate, sizeof(d->acDate)) == 0) return d;
    }
    return nullptr;
}
}  // namespace

// Looks in memory only: it makes no node and reads no file. Null can therefore also mean that the
// day is on disk but not loaded yet.
stru_EVENT_DAY_NODE *Event_Store_PeekDayNode(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    stru_EVENT_DEV_NODE *n = Event_Store_FindDevNode(pcDid, iChannel, iRoute, 0);
    return (n == nullptr || pcDate == nullptr) ? nullptr : FindDay(n, pcDate);
}

// Gives the day's node, and on first use makes it and fills it from its file. The store keeps
// ownership, and the pointer is good until the day is deleted or cleared.
stru_EVENT_DAY_NODE *Event_Store_GetEventDayNode(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    if (Event_CheckKey(pcDid, iChannel, pcDate) != 0) return nullptr;
    stru_EVENT_DEV_NODE *n = Event_Store_FindDevNode(pcDid, iChannel, iRoute, 1);
    if (n == nullptr) return nullptr;
    stru_EVENT_DAY_NODE *d = FindDay(n, pcDate);
    if (d != nullptr) return d;
    d = static_cast<stru_EVENT_DAY_NODE *>(calloc(1, sizeof(stru_EVENT_DAY_NODE)));
    if (d == nullptr) return nullptr;
    Quil_list_NodeInit(&d->struNode, d);
    Quil_Snprintf(d->acDate, sizeof(d->acDate), "%s", pcDate);
    // The node is linked before the file is read and stays even if that fails. Such a day is empty
    // and unfinished, and later calls find the node without trying the disk again.
    Quil_List_NodeAddHead(&n->struDayList, &d->struNode);
    int iFinished = 0;
    if (Event_Store_LoadEventDataFromDisk(pcDid, iChannel, pcDate, iRoute, &d->struEvents, &iFinished) == 0) {
        d->iFinished = iFinished;
        // A day saved as finished needs no more pages, so it counts as complete from the start and
        // Event_Store_SaveDayAndNotify stays silent for it.
        d->iComplete = iFinished;
    }
    return d;
}

// Takes over every incoming record: each is linked into the day or freed, and the incoming list is
// empty afterwards. The result counts the linked ones. Only memory changes, so the caller must
// save the day afterwards.
int Event_Store_MergeEventList(const char *pcDid, int iChannel, const char *pcDate, int iRoute,
                               stru_QUIL_LIST *pstruIncoming) {
    if (pstruIncoming == nullptr) return 0;
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDate, iRoute);
    if (d == nullptr) {
        Event_FreeNodeList(pstruIncoming);
        return 0;
    }
    stru_CFG_DEV_VIEW view = {};
    const bool bKnown = Cfg_GetPeerDevView(pcDid, &view) == 0;
    const bool bAwake = bKnown && view.uiAwakeAbility != 0;
    int iAdded = 0;
    stru_QUIL_LIST_ITER itIn;
    // Each round removes the tail, so asking for the tail again gives the next record, and a list
    // sent newest first is merged oldest first. Stored 12:00, 10:00 and incoming 11:00, 09:00:
    // 09:00 goes to the end, then 11:00 before 10:00, and the result is 2.
    for (auto *e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopTail(pstruIncoming, &itIn)); e != nullptr;
         e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopTail(pstruIncoming, &itIn))) {
        Quil_list_NodeRmv(pstruIncoming, &e->struNode);
        // A device with the awake ability may send no duration; its records then get a fixed one
        // in place of 0.
        if (bAwake && e->iDuration == 0) e->iDuration = EVENT_AWAKE_DURATION;
        const char *pcId = iRoute == EVENT_ROUTE_LOCAL ? e->acLocalEid : e->acCloudEid;
        bool bDone = false;
        stru_QUIL_LIST_ITER it;
        for (auto *s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&d->struEvents, &it)); s != nullptr;
             s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&d->struEvents, &it))) {
            const char *pcStored = iRoute == EVENT_ROUTE_LOCAL ? s->acLocalEid : s->acCloudEid;
            // The id is compared before the time, so a record that was already stored is dropped
            // here, not linked a second time. Pages that overlap therefore add nothing twice.
            if (std::strncmp(pcStored, pcId, 64) == 0) {
                Event_FreeNode(e);
                bDone = true;
                break;
            }
            // Strictly newer, so a record with the same time as a stored one goes behind it, and
            // the list stays newest first.
            if (std::strncmp(e->acCreateTime, s->acCreateTime, 64) > 0) {
                Quil_list_NodeInsertBefore(&d->struEvents, &s->struNode, &e->struNode);
                ++iAdded;
                bDone = true;
                break;
            }
        }
        // Reached when the day is empty or no stored record is older, so the end is the right
        // place.
        if (!bDone) {
            Quil_List_NodeAddTail(&d->struEvents, &e->struNode);
            ++iAdded;
        }
    }
    return iAdded;
}

// Writes the day with the finished flag it already has and calls no callback, unlike
// Event_Store_SaveDayAndNotify.
int Event_Store_SaveDayKeepFinished(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDate, iRoute);
    if (d == nullptr) return -1;
    return Event_Store_SaveEventListToDisk(pcDid, iChannel, pcDate, iRoute, &d->struEvents, d->iFinished);
}

int Event_Store_SaveDayAndNotify(const char *pcDid, int iChannel, const char *pcDate, int iRoute, int iFinal) {
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDate, iRoute);
    if (d == nullptr) return -1;
    char acToday[16];
    Event_Today(acToday, sizeof(acToday));
    // Only a past day can be finished, because today may still get events. On 2024-05-02, the day
    // 2024-05-01 gives 1 and 2024-05-02 itself gives 0.
    d->iFinished = std::strncmp(acToday, d->acDate, sizeof(d->acDate)) > 0 ? 1 : 0;
    int iRet = Event_Store_SaveEventListToDisk(pcDid, iChannel, pcDate, iRoute, &d->struEvents, d->iFinished);
    // Read once into a local, so the null test and the call use the same pointer even if the
    // application changes the callback meanwhile.
    PFUN_NQ_EventDayUpdated pfun = EventStore_DayUpdatedCb();
    if (pfun != nullptr && d->iComplete == 0) {
        char acName[64];
        Event_DeviceName(acName, sizeof(acName), pcDid, iChannel);
        pfun(acName, 0, d->acDate, iRoute);
    }
    // Set after the callback, so the last page is still reported while later saves of the same day
    // are not.
    if (iFinal == 1) d->iComplete = 1;
    return iRet;
}

stru_EVENT_NODE *Event_Store_FindEventNode(const char *pcDid, int iChannel, const char *pcDate, const char *pcId,
                                           int iRoute) {
    // A record that lacks one of its two ids holds an empty text there, so an empty search id
    // would match it.
    if (pcId == nullptr || pcId[0] == '\0') return nullptr;
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDate, iRoute);
    if (d == nullptr) return nullptr;
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&d->struEvents, &it)); s != nullptr;
         s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&d->struEvents, &it))) {
        if (std::strncmp(s->acCloudEid, pcId, 64) == 0 || std::strncmp(s->acLocalEid, pcId, 64) == 0) return s;
    }
    return nullptr;
}

// Removes each record that has the id as its cloud or local id, and gives their number. The file
// is not touched; the caller must save the day to make the deletion last.
int Event_Store_DelEvents(const char *pcDid, int iChannel, const char *pcDate, const char *pcId, int iRoute) {
    if (pcId == nullptr || pcId[0] == '\0') return 0;
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDate, iRoute);
    if (d == nullptr) return 0;
    int iCount = 0;
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&d->struEvents, &it)); s != nullptr;
         s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&d->struEvents, &it))) {
        if (std::strncmp(s->acCloudEid, pcId, 64) == 0 || std::strncmp(s->acLocalEid, pcId, 64) == 0) {
            // Removed through the iterator, so the walk can go on after the current record is
            // freed.
            Quil_ListLoopRmv(&d->struEvents, &it);
            Event_FreeNode(s);
            ++iCount;
        }
    }
    return iCount;
}

// Removes one route's directory with the day file in it; the day directory above and the other
// route's data stay.
int Event_Store_RemoveDayDir(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    char acDir[EVENT_PATH_LEN];
    if (Event_DayDir(acDir, sizeof(acDir), pcDid, iChannel, pcDate, iRoute) != 0) return -1;
    return Quil_DirRecurRmv(acDir);
}

int Event_Store_DelDayEvents(const char *pcDid, int iChannel, const char *pcDate, int iRoute) {
    if (Event_CheckKey(pcDid, iChannel, pcDate) != 0) return -1;
    // Searched without creating, so deleting a day that was never loaded makes no node and reads
    // no file. Its directory is still removed below.
    stru_EVENT_DEV_NODE *n = Event_Store_FindDevNode(pcDid, iChannel, iRoute, 0);
    stru_EVENT_DAY_NODE *d = n != nullptr ? FindDay(n, pcDate) : nullptr;
    if (d != nullptr) {
        Quil_list_NodeRmv(&n->struDayList, &d->struNode);
        FreeDay(d);
    }
    return Event_Store_RemoveDayDir(pcDid, iChannel, pcDate, iRoute);
}

namespace {
void ClearDevNode(stru_EVENT_DEV_NODE *n, int iRoute) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&n->struDayList)) != nullptr) {
        auto *d = static_cast<stru_EVENT_DAY_NODE *>(pv);
        // The directory is removed first because its path needs the day text, which FreeDay
        // releases.
        Event_Store_RemoveDayDir(n->acDid, n->iChannel, d->acDate, iRoute);
        FreeDay(d);
    }
}
}  // namespace

int Event_Store_DelDeviceEvents(const char *pcDid, int iChannel, int iRoute) {
    if (Event_CheckKey(pcDid, iChannel, nullptr) != 0) return -1;
    stru_EVENT_DEV_NODE *n = Event_Store_FindDevNode(pcDid, iChannel, iRoute, 0);
    // The device node itself stays in the list without days, so pointers to it remain good.
    if (n != nullptr) ClearDevNode(n, iRoute);
    // Days on disk that were never loaded in this run go too.
    char acDev[EVENT_PATH_LEN];
    if (Event_DevDir(acDev, sizeof(acDev), pcDid, iChannel) != 0) return -1;
    QUIL_DIR h = Quil_DirOpen(acDev);
    if (h == nullptr) return 0;
    stru_QUIL_DIRENT ent;
    while (Quil_DirRead(h, &ent) == 1) {
        // Only directories named like a day are taken. The calendar file and, for channel -1, the
        // channel directories lie beside them and are left alone.
        if (ent.uiIsDir == 1 && Quil_IdCheck(QUIL_ID_DAY, ent.acName) == 0) {
            Event_Store_RemoveDayDir(pcDid, iChannel, ent.acName, iRoute);
        }
    }
    Quil_DirClose(h);
    return 0;
}

// Works on the one day that the time falls in; earlier days are not touched. For 2024-05-01
// 12:00:00, that day's records before noon go, and one at exactly 12:00:00 stays.
int Event_Store_DelEventsBeforeTime(const char *pcDid, int iChannel, int iRoute, const char *pcTime) {
    if (pcTime == nullptr || strnlen(pcTime, 32) < 10) return 0;
    char acDay[11] = {};
    std::memcpy(acDay, pcTime, 10);
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, acDay, iRoute);
    if (d == nullptr) return 0;
    int iCount = 0;
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&d->struEvents, &it)); s != nullptr;
         s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&d->struEvents, &it))) {
        // A plain text comparison, so pcTime must have the same format as the stored creation
        // times.
        if (std::strncmp(s->acCreateTime, pcTime, 64) < 0) {
            Quil_ListLoopRmv(&d->struEvents, &it);
            Event_FreeNode(s);
            ++iCount;
        }
    }
    // The file is rewritten only if a record went, and the finished flag is kept as it was.
    if (iCount > 0) {
        Event_Store_SaveEventListToDisk(pcDid, iChannel, acDay, iRoute, &d->struEvents, d->iFinished);
    }
    return iCount;
}

int Event_Store_ClearDeviceCache(const char *pcDid, int iRoute) {
    if (pcDid == nullptr) return -1;
    stru_QUIL_LIST *l = DevList(iRoute);
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopHead(l, &it)); n != nullptr;
         n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopNext(l, &it))) {
        // An empty DID stands for all devices of the route.
        if (pcDid[0] == '\0' || std::strncmp(n->acDid, pcDid, sizeof(n->acDid)) == 0) {
            // Deletes the directories of the days held in memory; unlike
            // Event_Store_DelDeviceEvents, the disk is not searched for others. The node must be
            // unlinked before it is freed.
            ClearDevNode(n, iRoute);
            Quil_ListLoopRmv(l, &it);
            FreeDev(n);
            if (pcDid[0] != '\0') break;
        }
    }
    return 0;
}

// Drops the day from memory for all devices of the local route. The files stay, so the next
// Event_Store_GetEventDayNode reads the day from disk again.
int Event_Store_ClearDateCache(const char *pcDate) {
    if (pcDate == nullptr) return -1;
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopHead(&g_struLocalDevs, &it)); n != nullptr;
         n = static_cast<stru_EVENT_DEV_NODE *>(Quil_ListLoopNext(&g_struLocalDevs, &it))) {
        stru_EVENT_DAY_NODE *d = FindDay(n, pcDate);
        if (d != nullptr) {
            Quil_list_NodeRmv(&n->struDayList, &d->struNode);
            FreeDay(d);
        }
    }
    return 0;
}
