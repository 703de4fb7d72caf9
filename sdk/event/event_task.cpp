// The event task: life cycle, queue, message dispatch, platform notices about events and their handling.
#include "event/event_task.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "cfg/devcfg_seam.h"
#include "event/event_request.h"
#include "event/event_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"

namespace {

// The task handles at most one queued message per pass, so this pause caps it at about 25 messages
// a second (1000 / 40).
constexpr uint32_t kLoopSleepMs = 40;
constexpr uint32_t kDevTypeNvr = 4;
constexpr uint32_t kDevTypeNvr2 = 3103;
// Written into the record of every wake report, since the reporter hands over only an event id
// that is used.
constexpr uint32_t kWakeDacType = 1093;

// The queue lives from init to destroy: exports and other modules may still push after NQ_Stop, and those
// messages wait for the next start. After destroy a push fails.
std::atomic<QUIL_MSGQUEUE> g_hQueue{nullptr};
// Set last in Event_Init, once the store, the queue and the slots exist; Event_Start refuses to
// run without it.
std::atomic<bool> g_bInit{false};
// Both the loop condition of the task and the mark that a second Event_Start has nothing to do.
std::atomic<bool> g_bRunning{false};
// Not atomic, unlike its neighbours: Event_Start and Event_Stop both write it, so the two must not
// run at the same time.
QUIL_THREAD g_hThread = nullptr;

// A null sender counts as not the platform, so callers can pass the source unchecked.
bool FromPlatform(const char *pcSrc) { return pcSrc != nullptr && std::strcmp(pcSrc, TRAS_LINK_SERVER_NAME) == 0; }

// Logs the masked copy and never the raw text: when masking yields nothing, an empty string is
// logged instead. The two texts have different owners, so the masked one goes to free and the
// printed one to Kesta_Json_DePrint.
void LogJson(const char *pcWhat, const ST_KESTA_JSON *pstruMsg) {
    char *pcText = Kesta_Json_Print(pstruMsg);
    if (pcText == nullptr) return;
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText);
    EVENT_LOG(QUIL_LOG_INFO, "%s %s", pcWhat, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
}

// N is taken from the destination array, so the copy is bounded by the real field size. A missing
// or non-text member leaves an empty string, which is why callers may pass uninitialised arrays
// and ignore the result.
template <size_t N>
bool ReadText(char (&acDst)[N], const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pc = nullptr;
    if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruObj, pcKey), &pc) != 0 || pc == nullptr) {
        acDst[0] = '\0';
        return false;
    }
    Quil_Snprintf(acDst, N, "%s", pc);
    return true;
}

// "ChannelNum" when it is an integer (as number or text), else -1.
int ReadChannel(const ST_KESTA_JSON *pstruBody) {
    const ST_KESTA_JSON *p = Kesta_Json_GetObjectItem(pstruBody, "ChannelNum");
    int i = 0;
    // A negative number is folded into -1 as well, so the result is either a channel from 0 up or
    // the camera value.
    if (p == nullptr || Kesta_Json_GetIntegerEx(p, &i) != 0 || i < 0) return -1;
    return i;
}

// A device whose view cannot be had counts as a camera. In Event_ModuleDataCb this means channel
// -1 and a queued list request.
bool IsRecorder(const char *pcDid) {
    stru_CFG_DEV_VIEW view = {};
    if (Cfg_GetPeerDevView(pcDid, &view) != 0) return false;
    return view.uiDevType == kDevTypeNvr || view.uiDevType == kDevTypeNvr2;
}

// A failed send is only logged, because the callers have already dealt with the notice by then and
// still return 0.
void Ack(const char *pcSrc, uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd) {
    if (Tras_RspNtcToSender(pcSrc, uiSeqId, ucClass, ucCmd, 0) != 0) {
        EVENT_LOG(QUIL_LOG_ERR, "event notice ack %02X%02X not sent", ucClass, ucCmd);
    }
}

// ---- message handlers (event lock held) ----

void ProcNewNotice(const stru_EVENT_MSG_NEW_NOTICE *m) {
    // Only the first 10 characters, the "YYYY-MM-DD" part, name the day; the eleventh byte stays
    // zero and ends the text.
    char acDay[11] = {};
    std::memcpy(acDay, m->acDate, 10);
    if (Event_CheckKey(m->acDid, m->iChannel, acDay) != 0) return;
    EventCheck_NoticeDay(m->acDid, m->iChannel, acDay);
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(m->acDid, m->iChannel, acDay, EVENT_ROUTE_CLOUD);
    // A new event makes an already fetched day out of date, so the day must stop counting as
    // wholly fetched.
    if (d != nullptr) d->iComplete = 0;
    // Both routes are asked again, because each keeps its own list of the same day and a refresh
    // of one does not reach the other.
    EventReq_CreateListTask(0, m->acDid, m->iChannel, acDay, EVENT_PAGE_CLOUD, EVENT_ROUTE_CLOUD, 1);
    EventReq_CreateListTask(0, m->acDid, m->iChannel, acDay, EVENT_PAGE_DEVICE, EVENT_ROUTE_LOCAL, 1);
    EVENT_LOG(QUIL_LOG_INFO, "device id %s channel %d recv cloud new notice create get event list node time %s",
              m->acDid, m->iChannel, m->acDate);
}

// An empty DID in the message clears every device of the route, so it is a valid value here and
// not a missing one.
void ProcClearLocal(const stru_EVENT_MSG_CLEAR *m) {
    Event_Store_ClearDeviceCache(m->acDid, m->iRoute);
    EVENT_LOG(QUIL_LOG_INFO, "clear local event list device id %s router %u", m->acDid,
              static_cast<unsigned>(m->iRoute));
}

// Changes the notes of events the store already has; ids it does not find are skipped, and no
// record is made for them.
void ProcCustomNtc(stru_EVENT_MSG_CUSTOM_NTC *m) {
    bool bFound = false;
    stru_QUIL_LIST_ITER it;
    for (auto *e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&m->struEvents, &it)); e != nullptr;
         e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&m->struEvents, &it))) {
        stru_EVENT_NODE *s = Event_Store_FindEventNode(m->acDid, m->iChannel, m->acDay, e->acCloudEid, m->iRoute);
        if (s != nullptr) {
            // Source and target are the same field of the same record type, so copying the whole
            // array also copies its terminator.
            std::memcpy(s->acCustomMsg, e->acCustomMsg, sizeof(s->acCustomMsg));
            bFound = true;
        }
    }
    // One save covers all changed notes, and a notice that matched nothing causes no write and no
    // callback. The final 0 leaves the day's complete mark unset by this call.
    if (bFound) Event_Store_SaveDayAndNotify(m->acDid, m->iChannel, m->acDay, m->iRoute, 0);
}

// Drops the cached day before asking for it again, so that events which have gone at the source
// cannot linger in the cache.
void ProcRefreshDay(const stru_EVENT_MSG_REFRESH_DAY *m) {
    Event_Store_DelDayEvents(m->acDid, m->iChannel, m->acDay, m->iRoute);
    EventReq_CreateListTask(0, m->acDid, m->iChannel, m->acDay,
                            m->iRoute == EVENT_ROUTE_LOCAL ? EVENT_PAGE_DEVICE : EVENT_PAGE_CLOUD, m->iRoute, 0);
}

// What acTime means depends on iDelType: a point in time for EVENT_DEL_BEFORE_TIME, a day for
// EVENT_DEL_DAY and for the id list, and nothing for EVENT_DEL_DEVICE.
void ProcDelEvents(stru_EVENT_MSG_DEL_EVENTS *m) {
    switch (m->iDelType) {
        case EVENT_DEL_BEFORE_TIME:
            Event_Store_DelEventsBeforeTime(m->acDid, m->iChannel, m->iRoute, m->acTime);
            return;
        case EVENT_DEL_DEVICE:
            Event_Store_DelDeviceEvents(m->acDid, m->iChannel, m->iRoute);
            if (m->iRoute == EVENT_ROUTE_CLOUD) EventReq_ForgetFetched(m->acDid, m->iChannel, nullptr);
            break;
        case EVENT_DEL_DAY:
            Event_Store_DelDayEvents(m->acDid, m->iChannel, m->acTime, m->iRoute);
            // The scope matches the deletion: this case passes the one day, while the whole-device
            // case above passes null for the day.
            if (m->iRoute == EVENT_ROUTE_CLOUD) EventReq_ForgetFetched(m->acDid, m->iChannel, m->acTime);
            break;
        default: {
            stru_QUIL_LIST_ITER it;
            for (auto *e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&m->struEvents, &it)); e != nullptr;
                 e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&m->struEvents, &it))) {
                // The two routes name events by different ids, so the id field has to follow the
                // route. Whoever builds the message must fill the matching field.
                const char *pcId = m->iRoute == EVENT_ROUTE_LOCAL ? e->acLocalEid : e->acCloudEid;
                Event_Store_DelEvents(m->acDid, m->iChannel, m->acTime, pcId, m->iRoute);
            }
            // Saving after the loop writes the day file once, however many ids were listed.
            Event_Store_SaveDayAndNotify(m->acDid, m->iChannel, m->acTime, m->iRoute, 0);
            break;
        }
    }
    EVENT_LOG(QUIL_LOG_INFO, "proc event delete ntc did %s chan %d deltype %u day %s", m->acDid, m->iChannel,
              static_cast<unsigned>(m->iDelType), m->acTime);
}

// Each pass handles one message at most and then runs the periodic checks, so the checks go on
// both when the queue is empty and when it is busy. The lock is given up between the two steps and
// during the sleep, which lets other threads reach the store.
int TaskLoop(void * /*pvArg*/) {
    EventStore_Lock();
    // Loaded before the first message is taken, because ProcNewNotice already works with the check
    // state.
    EventCheck_Load();
    EventStore_Unlock();
    while (g_bRunning.load()) {
        void *pvMsg = Quil_MsgQueuePop(g_hQueue.load());
        if (pvMsg != nullptr) {
            EventStore_Lock();
            Event_ProcMsg(pvMsg);
            EventStore_Unlock();
            // Event_ProcMsg leaves the message to its caller, so it is freed here exactly once,
            // after the lock is released.
            Event_FreeMsg(pvMsg);
        }
        EventStore_Lock();
        EventReq_RunChecks();
        EventStore_Unlock();
        Quil_Sleep(kLoopSleepMs);
    }
    EVENT_LOG(QUIL_LOG_INFO, "notice task loop thread end");
    return 0;
}

// ---- what other modules reach through the seam ----

int PushClear(const char *pcDid, int iRoute) {
    // An empty DID passes without an id check because the store reads it as every device of the
    // route; null is refused, and other text must be a valid device id.
    if (pcDid == nullptr || (pcDid[0] != '\0' && Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0)) return -1;
    auto *m = static_cast<stru_EVENT_MSG_CLEAR *>(Event_NewMsg(EVENT_MSG_CLEAR_LOCAL, sizeof(stru_EVENT_MSG_CLEAR)));
    if (m == nullptr) return -1;
    m->iRoute = iRoute;
    Quil_Snprintf(m->acDid, sizeof(m->acDid), "%s", pcDid);
    return Event_PushQueueMsg(m);
}

// Entry for modules that know only a type, a route and a DID. It builds the two kinds of message
// that need nothing more; other types are logged and refused.
int PushEventMsg(int iType, int iRoute, const char *pcDid) {
    if (iType == EVENT_MSG_CLEAR_LOCAL) {
        // A null DID turns into the empty one and so clears every device. Any route other than
        // cloud becomes local, so a route of 0 is handled as 1.
        return PushClear(pcDid != nullptr ? pcDid : "", iRoute == EVENT_ROUTE_CLOUD ? EVENT_ROUTE_CLOUD : 1);
    }
    if (iType == EVENT_MSG_ADD_AUTO_CHECK || iType == EVENT_MSG_DEL_AUTO_CHECK || iType == EVENT_MSG_RELOAD_AUTO_CHECK) {
        // A reload concerns no single device, so it alone may come without a DID; add and delete
        // need a valid one.
        if (iType != EVENT_MSG_RELOAD_AUTO_CHECK && (pcDid == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0)) {
            return -1;
        }
        auto *m = static_cast<stru_EVENT_MSG_AUTO_CHECK *>(
            Event_NewMsg(static_cast<uint16_t>(iType), sizeof(stru_EVENT_MSG_AUTO_CHECK)));
        if (m == nullptr) return -1;
        Quil_Snprintf(m->acDid, sizeof(m->acDid), "%s", pcDid != nullptr ? pcDid : "");
        return Event_PushQueueMsg(m);
    }
    EVENT_LOG(QUIL_LOG_WARN, "event message type %d not handled", iType);
    return -1;
}

// The change itself is not looked at: the task just drops what is cached for the device on the
// cloud route.
int PushDevEventsChanged(const char *pcDid) { return PushClear(pcDid, EVENT_ROUTE_CLOUD); }

int PushClearLocal(const char *pcDid) { return PushClear(pcDid, EVENT_ROUTE_LOCAL); }

// The wake report of a device: a new-event record with the wake source's type, on the reporting thread.
int NotifyNewIotEvent(const char *pcDid, uint32_t /*uiAIIoTType*/, uint32_t uiEventId) {
    PFUN_NQ_NewEvent pfun = EventStore_NewEventCb();
    if (pfun == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return -1;
    stru_EVENT_NODE *e = Event_NewNode();
    if (e == nullptr) return -1;
    // The type is set directly and the id rule is not applied, so an event id of 5 reaches the
    // callback as 5 and not as 109305 (1093 x 100 + 5).
    e->uiDACType = kWakeDacType;
    e->uiEventID = uiEventId;
    e->iPushFlag = 1;
    // The record lives only for the length of this call, so a receiver that wants to keep it has
    // to take a copy, as Event_CopyNode does.
    pfun(pcDid, e);
    Event_FreeNode(e);
    return 0;
}

// Connects or disconnects the calls by which other modules reach the event code. Event_Init
// connects them and Event_Destroy disconnects them, so they stay connected while the task is
// stopped.
void FillSlots(bool bFill) {
    if (!bFill) {
        EventSeam_FillEventSlots(nullptr);
        Event_FillPeerSlots(nullptr);
        Event_FillCmdSlots(nullptr);
        return;
    }
    stru_EVENT_SLOTS slots = {};
    slots.pfunPushDevEventsChanged = PushDevEventsChanged;
    slots.pfunPushEventMsg = PushEventMsg;
    EventSeam_FillEventSlots(&slots);
    stru_EVENT_CMD_SLOTS cmdSlots = {};
    // The request part fills its entries first and the clear entry is added afterwards, so that
    // one table carries both.
    EventReq_GetCmdSlots(&cmdSlots);
    cmdSlots.pfunPushClearLocal = PushClearLocal;
    Event_FillCmdSlots(&cmdSlots);
    stru_EVENT_PEER_SLOTS peerSlots = {NotifyNewIotEvent};
    Event_FillPeerSlots(&peerSlots);
}

}  // namespace

// Anything smaller than the head is refused because the head is written here. The block is zeroed
// and nobody sets up struEvents later, so a zeroed list has to count as an empty one. The stored
// size lets Event_FreeMsg confirm the layout before it casts.
void *Event_NewMsg(uint16_t usType, uint16_t usSize) {
    if (usSize < sizeof(stru_EVENT_MSG_HEAD)) return nullptr;
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(calloc(1, usSize));
    if (h == nullptr) return nullptr;
    h->usType = usType;
    h->usSize = usSize;
    return h;
}

// The message owns the events still on its list. The request part is asked first and answers 1 for
// its own messages; otherwise type and size must both match before the list is reached. The block
// itself is freed in every case.
void Event_FreeMsg(void *pvMsg) {
    if (pvMsg == nullptr) return;
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    if (EventReq_FreeMsgLists(pvMsg) == 1) {
        // the request part's own lists
    } else if (h->usType == EVENT_MSG_CUSTOM_NTC && h->usSize == sizeof(stru_EVENT_MSG_CUSTOM_NTC)) {
        Event_FreeNodeList(&static_cast<stru_EVENT_MSG_CUSTOM_NTC *>(pvMsg)->struEvents);
    } else if (h->usType == EVENT_MSG_DEL_EVENTS && h->usSize == sizeof(stru_EVENT_MSG_DEL_EVENTS)) {
        Event_FreeNodeList(&static_cast<stru_EVENT_MSG_DEL_EVENTS *>(pvMsg)->struEvents);
    }
    free(pvMsg);
}

// Takes the message over whatever the outcome: on failure it is freed here, so a caller must not
// touch or free it after this call.
int Event_PushQueueMsg(void *pvMsg) {
    QUIL_MSGQUEUE h = g_hQueue.load();
    if (pvMsg == nullptr) return -1;
    // A missing queue, as after Event_Destroy, and a refused push end the same way and share one
    // log text.
    if (h == nullptr || Quil_MsgQueuePush(h, pvMsg) != 0) {
        EVENT_LOG(QUIL_LOG_ERR_REPEAT, "There is not enough space for the device");
        Event_FreeMsg(pvMsg);
        return -1;
    }
    return 0;
}

// The caller must hold the event lock and still owns the message afterwards. TaskLoop and
// Event_DrainQueue both lock, call this, unlock and then free.
void Event_ProcMsg(void *pvMsg) {
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    switch (h->usType) {
        case EVENT_MSG_NEW_NOTICE:
            ProcNewNotice(static_cast<stru_EVENT_MSG_NEW_NOTICE *>(pvMsg));
            break;
        case EVENT_MSG_CLEAR_LOCAL:
            ProcClearLocal(static_cast<stru_EVENT_MSG_CLEAR *>(pvMsg));
            break;
        case EVENT_MSG_CUSTOM_NTC:
            ProcCustomNtc(static_cast<stru_EVENT_MSG_CUSTOM_NTC *>(pvMsg));
            break;
        case EVENT_MSG_REFRESH_DAY:
            ProcRefreshDay(static_cast<stru_EVENT_MSG_REFRESH_DAY *>(pvMsg));
            break;
        case EVENT_MSG_DEL_EVENTS:
            ProcDelEvents(static_cast<stru_EVENT_MSG_DEL_EVENTS *>(pvMsg));
            break;
        default:
            EventReq_ProcMsg(pvMsg);  // unknown types are freed without effect
            break;
    }
}

// One round of the task's periodic checks on the calling thread. It takes the event lock itself,
// unlike the EventReq_RunChecks it wraps.
void Event_RunChecks(void) {
    EventStore_Lock();
    EventReq_RunChecks();
    EventStore_Unlock();
}

// Handles the waiting messages on the calling thread without the task's pauses and returns how
// many there were. Messages pushed while it runs are handled and counted too. The lock is taken
// anew for each message, so other threads can get in between.
int Event_DrainQueue(void) {
    int n = 0;
    void *pvMsg;
    while ((pvMsg = Quil_MsgQueuePop(g_hQueue.load())) != nullptr) {
        EventStore_Lock();
        Event_ProcMsg(pvMsg);
        EventStore_Unlock();
        Event_FreeMsg(pvMsg);
        ++n;
    }
    return n;
}

// ---- life ----

int Event_Init(const char *pcCachePath) {
    // A repeated call succeeds without effect, so the cache path of the first one stays in force
    // until Event_Destroy.
    if (g_bInit.load()) return 0;
    if (EventStore_Init(pcCachePath) != 0) return -1;
    QUIL_MSGQUEUE h = Quil_MsgQueueCreate(0, EVENT_QUEUE_DEPTH);
    if (h == nullptr) {
        // The store was made first and has to be undone, or a later Event_Init would set it up a
        // second time.
        EventStore_Destroy();
        return -1;
    }
    // Must come before the slots are filled: once they are visible, another module may push
    // through them at once.
    g_hQueue.store(h);
    FillSlots(true);
    g_bInit.store(true);
    EVENT_LOG(QUIL_LOG_INFO, "notice module init");
    return 0;
}

int Event_Start(void) {
    if (!g_bInit.load()) {
        EVENT_LOG(QUIL_LOG_ERR, "notice task not init");
        return -1;
    }
    // When the task already runs, hooks and thread are left as they are and the call returns 0.
    if (!g_bRunning.load()) {
        stru_TRAS_BASE *b = TrasBase_GetBase();
        if (b != nullptr) {
            b->pfunEventDataHook = Event_ModuleDataCb;
            b->pfunEventChangeHook = Event_ModuleDataChangeCb;
            b->pfunEventDayHook = Event_ModuleDataChangeForDayCb;
        }
        Tras_SetChannelDataCb(7, Event_RecvDataFormPeer);
        // Set before the thread exists, because TaskLoop tests it before its first pass and would
        // otherwise end at once.
        g_bRunning.store(true);
        if (Quil_ThreadCreate("Notice_Internal_Task", 2, 2u << 20, TaskLoop, nullptr, 0, &g_hThread) != 0) {
            // Taken back so that the return value is -1 and a later Event_Start tries again.
            g_bRunning.store(false);
            g_hThread = nullptr;
            EVENT_LOG(QUIL_LOG_WARN, "notice start create thread fail");
        }
    }
    EVENT_LOG(QUIL_LOG_INFO, "notice module start ok");
    return g_bRunning.load() ? 0 : -1;
}

int Event_Stop(void) {
    // The loop sees this only at the start of its next pass, so a message being handled, the
    // checks and the pause are still finished. Messages left in the queue are not touched here.
    g_bRunning.store(false);
    if (g_hThread != nullptr) {
        Quil_ThreadDelete(g_hThread);
        g_hThread = nullptr;
    }
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        b->pfunEventDataHook = nullptr;
        b->pfunEventChangeHook = nullptr;
        b->pfunEventDayHook = nullptr;
    }
    Tras_SetChannelDataCb(7, nullptr);
    EVENT_LOG(QUIL_LOG_INFO, "notice module stop");
    return 0;
}

int Event_Destroy(void) {
    // The task has to end first, since it works on the queue and the store that are taken down
    // below.
    if (g_bRunning.load()) Event_Stop();
    FillSlots(false);
    // Swapping the pointer out first makes later pushes fail and free their own message. What is
    // still queued is then freed without being handled, and only after that does the queue go.
    QUIL_MSGQUEUE h = g_hQueue.exchange(nullptr);
    if (h != nullptr) {
        void *pv;
        while ((pv = Quil_MsgQueuePop(h)) != nullptr) Event_FreeMsg(pv);
        Quil_MsgQueueDelete(h);
    }
    EventStore_Lock();
    // Needs the event lock, so it has to run before EventStore_Destroy, which frees that lock
    // together with the device lists.
    EventReq_Destroy();
    EventStore_Unlock();
    EventStore_Destroy();
    g_bInit.store(false);
    EVENT_LOG(QUIL_LOG_INFO, "module destroy");
    return 0;
}

// ---- platform notices ----

int Event_ModuleDataCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    // This function owns pstruMsg and deletes it on both ways out. body, and info further down,
    // point into it and must not be used after that.
    const ST_KESTA_JSON *body = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    char acGid[32];
    char acDid[32];
    ReadText(acGid, body, "GID");
    ReadText(acDid, body, "DID");
    // A device may only report its own events; every id becomes a folder name, so it is checked first.
    if (pcSrc == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, acDid) != 0 ||
        (!FromPlatform(pcSrc) && std::strcmp(pcSrc, acDid) != 0)) {
        EVENT_LOG(QUIL_LOG_WARN, "new event notice from %.40s about [%.40s] dropped", pcSrc ? pcSrc : "", acDid);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const bool bRecorder = IsRecorder(acDid);
    // Only a recorder's channel number is believed; for any other device a ChannelNum in the
    // notice is ignored and -1 is used.
    const int iChannel = bRecorder ? ReadChannel(body) : -1;
    LogJson("Event msg", pstruMsg);
    char acToday[16];
    Event_Today(acToday, sizeof(acToday));
    // Only cameras get their day list fetched again. A notice from a recorder goes no further than
    // the new-event callback below.
    if (!bRecorder) {
        auto *m = static_cast<stru_EVENT_MSG_NEW_NOTICE *>(
            Event_NewMsg(EVENT_MSG_NEW_NOTICE, sizeof(stru_EVENT_MSG_NEW_NOTICE)));
        if (m != nullptr) {
            m->iChannel = iChannel;
            Quil_Snprintf(m->acDid, sizeof(m->acDid), "%s", acDid);
            Quil_Snprintf(m->acGid, sizeof(m->acGid), "%s", acGid);
            // The day to refresh is today by the local clock, not a time taken from the event
            // itself.
            Quil_Snprintf(m->acDate, sizeof(m->acDate), "%s", acToday);
            // The result is not needed: a refused message is already freed, and the callback and
            // the answer follow regardless.
            Event_PushQueueMsg(m);
        }
        EVENT_LOG(QUIL_LOG_INFO, "device id %s channel[%d] group id %s recv new event notice create %s", acDid,
                  iChannel, acGid, acToday);
    }
    const ST_KESTA_JSON *info = Kesta_Json_GetObjectItem(body, "EventInfo");
    if (Kesta_Json_GetType(info) == KESTA_JSON_OBJECT) {
        EventStore_Lock();
        stru_EVENT_NODE *e = Event_NewNode();
        if (e != nullptr && Event_ParseEventJson(info, EVENT_FORM_NOTICE, e) == 0) {
            PFUN_NQ_NewEvent pfun = EventStore_NewEventCb();
            if (pfun != nullptr) {
                char acName[32];
                // Channel 3 of a recorder is reported as "DID_3", a camera as the plain DID.
                Event_DeviceName(acName, sizeof(acName), acDid, iChannel);
                pfun(acName, e);
                EVENT_LOG(QUIL_LOG_INFO, "event iottype %u,event id %u", e->uiDACType, e->uiEventID);
            }
        }
        // Freed right after the callback, so the receiver has to copy what it keeps. This is also
        // reached with null when no record could be made, which Event_FreeNode ignores.
        Event_FreeNode(e);
        EventStore_Unlock();
    }
    Kesta_Json_Delete(pstruMsg);
    EVENT_LOG(QUIL_LOG_INFO, "recv new event notice, json[0x%x] create query event time [%s]",
              static_cast<unsigned>(ucCmd), acToday);
    // The answer's command is fixed at 0x41 whatever ucCmd was, unlike the day notice, which
    // answers with ucCmd + 1.
    Ack(pcSrc, uiSeqId, ucClass, 0x41);
    return 0;
}

namespace {

// "3764": new notes of cloud events.
int ProcSetCustomMsgNtc(const char *pcSrc, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *body = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    auto *m = static_cast<stru_EVENT_MSG_CUSTOM_NTC *>(
        Event_NewMsg(EVENT_MSG_CUSTOM_NTC, sizeof(stru_EVENT_MSG_CUSTOM_NTC)));
    if (m == nullptr) {
        EVENT_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    m->iRoute = EVENT_ROUTE_CLOUD;
    m->iChannel = ReadChannel(body);
    ReadText(m->acDid, body, "DID");
    ReadText(m->acDay, body, "Day");
    // Checked before queueing, because the handler passes DID, channel and day straight on to the
    // store, where they become folder names.
    if (Event_CheckKey(m->acDid, m->iChannel, m->acDay) != 0) {
        Event_FreeMsg(m);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(body, "Events");
    if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
        for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
            if (Kesta_Json_GetType(el) != KESTA_JSON_OBJECT) continue;
            stru_EVENT_NODE *e = Event_NewNode();
            // Running out of memory ends the list early, but the notes gathered so far are still
            // delivered.
            if (e == nullptr) break;
            ReadText(e->acCloudEid, el, "EID");
            ReadText(e->acCustomMsg, el, "CustomMsg");
            EVENT_LOG(QUIL_LOG_INFO, "recv change event notice, DID [%s] channel[%d] day [%s] EID[%s] CustomMsg[%s]",
                      m->acDid, m->iChannel, m->acDay, e->acCloudEid, e->acCustomMsg);
            // From here the message owns the record, and Event_FreeMsg releases it with the rest
            // of the list.
            Quil_List_NodeAddTail(&m->struEvents, &e->struNode);
        }
    }
    // All texts were copied into the message, so the JSON can go before the push.
    Kesta_Json_Delete(pstruMsg);
    // Without a place in the queue no answer is sent, and the message is already freed by the
    // push.
    if (Event_PushQueueMsg(m) != 0) return -1;
    Ack(pcSrc, uiSeqId, 0x37, 0x65);
    return 0;
}

// "3542": events deleted in the cloud store.
int ProcDelEventsNtc(const char *pcSrc, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *body = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    auto *m = static_cast<stru_EVENT_MSG_DEL_EVENTS *>(
        Event_NewMsg(EVENT_MSG_DEL_EVENTS, sizeof(stru_EVENT_MSG_DEL_EVENTS)));
    if (m == nullptr) {
        EVENT_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    m->iRoute = EVENT_ROUTE_CLOUD;
    m->iChannel = ReadChannel(body);
    if (m->iChannel == 0) m->iChannel = -1;  // the platform says 0 for a camera
    ReadText(m->acDid, body, "DID");
    ReadText(m->acTime, body, "Date");
    int iFlag = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(body, "Flag"), &iFlag);
    m->iDelType = iFlag;
    // Every kind but the whole device names a day folder (a time names the day of its first 10 characters).
    char acDay[11] = {};
    std::memcpy(acDay, m->acTime, 10);
    // Except for a point in time, acTime is later used whole as the day, so it must be exactly 10
    // characters. "YYYY-MM-DD" equals its own first 10 and stays; "YYYY-MM-DD hh:mm:ss" differs,
    // so the day is emptied and the check below gets nothing usable.
    if (m->iDelType != EVENT_DEL_BEFORE_TIME && std::strcmp(acDay, m->acTime) != 0) acDay[0] = '\0';
    // Deleting the whole device needs no date, so null is passed and acTime is not checked.
    const bool bBad = m->iDelType == EVENT_DEL_DEVICE ? Event_CheckKey(m->acDid, m->iChannel, nullptr) != 0
                                                      : Event_CheckKey(m->acDid, m->iChannel, acDay) != 0;
    if (bBad) {
        Event_FreeMsg(m);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(body, "Events");
    if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
        for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
            const char *pc = nullptr;
            // The elements are plain id texts here, not objects as in the custom-message notice;
            // anything else is skipped.
            if (Kesta_Json_GetString(el, &pc) != 0 || pc == nullptr) continue;
            stru_EVENT_NODE *e = Event_NewNode();
            if (e == nullptr) break;
            // Only the cloud id is filled, which fits the cloud route set above: ProcDelEvents
            // reads acCloudEid for it.
            Quil_Snprintf(e->acCloudEid, sizeof(e->acCloudEid), "%s", pc);
            Quil_List_NodeAddTail(&m->struEvents, &e->struNode);
        }
    }
    Kesta_Json_Delete(pstruMsg);
    if (Event_PushQueueMsg(m) != 0) return -1;
    Ack(pcSrc, uiSeqId, 0x35, 0x43);
    return 0;
}

}  // namespace

int Event_ModuleDataChangeCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                             ST_KESTA_JSON *pstruMsg) {
    // Only the platform may change or delete the user's cached cloud events.
    if (!FromPlatform(pcSrc)) {
        EVENT_LOG(QUIL_LOG_WARN, "event change notice %02X%02X from %.40s dropped", ucClass, ucCmd,
                  pcSrc ? pcSrc : "");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    EVENT_LOG(QUIL_LOG_INFO, "recv change event notice msgtype %0x %0x", ucClass, ucCmd);
    // Both handlers take over pstruMsg and delete it on each of their paths, so it is deleted here
    // only for the pairs nobody handles.
    if (ucClass == 0x37 && ucCmd == 0x64) return ProcSetCustomMsgNtc(pcSrc, uiSeqId, pstruMsg);
    if (ucClass == 0x35 && ucCmd == 0x42) return ProcDelEventsNtc(pcSrc, uiSeqId, pstruMsg);
    Kesta_Json_Delete(pstruMsg);
    return -1;
}

int Event_ModuleDataChangeForDayCb(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                                   ST_KESTA_JSON *pstruMsg) {
    if (!FromPlatform(pcSrc)) {
        EVENT_LOG(QUIL_LOG_WARN, "event day notice %02X%02X from %.40s dropped", ucClass, ucCmd, pcSrc ? pcSrc : "");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    EVENT_LOG(QUIL_LOG_INFO, "recv change event for day notice, json[0x%x]", static_cast<unsigned>(ucCmd));
    auto *m = static_cast<stru_EVENT_MSG_REFRESH_DAY *>(
        Event_NewMsg(EVENT_MSG_REFRESH_DAY, sizeof(stru_EVENT_MSG_REFRESH_DAY)));
    if (m == nullptr) {
        EVENT_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    const ST_KESTA_JSON *body = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    m->iRoute = EVENT_ROUTE_CLOUD;
    m->iChannel = ReadChannel(body);
    ReadText(m->acDid, body, "DID");
    ReadText(m->acDay, body, "Day");
    // Day and DID already sit in the message, so the JSON can be dropped before the check and
    // needs no freeing on the later paths.
    Kesta_Json_Delete(pstruMsg);
    if (Event_CheckKey(m->acDid, m->iChannel, m->acDay) != 0) {
        Event_FreeMsg(m);
        return -1;
    }
    EVENT_LOG(QUIL_LOG_INFO, "recv change event for day notice, DID [%s] day [%s]", m->acDid, m->acDay);
    if (Event_PushQueueMsg(m) != 0) return -1;
    // The answer is the next command of the same class, for example 0x42 is answered with 0x43;
    // the cast keeps it to one byte.
    Ack(pcSrc, uiSeqId, ucClass, static_cast<uint8_t>(ucCmd + 1));
    return 0;
}

int Event_DelPeerEventByTime(const char *pcDid, int iChannel, const char *pcTime) {
    // At least 10 characters are needed for the copy of the day below, and the length count reads
    // no further than 32 bytes.
    if (pcTime == nullptr || strnlen(pcTime, 32) < 10) return -1;
    char acDay[11] = {};
    std::memcpy(acDay, pcTime, 10);
    // Only the day part is checked; the full time travels in acTime and goes to the store as
    // given.
    if (Event_CheckKey(pcDid, iChannel, acDay) != 0) return -1;
    auto *m = static_cast<stru_EVENT_MSG_DEL_EVENTS *>(
        Event_NewMsg(EVENT_MSG_DEL_EVENTS, sizeof(stru_EVENT_MSG_DEL_EVENTS)));
    if (m == nullptr) return -1;
    m->iRoute = EVENT_ROUTE_LOCAL;
    m->iChannel = iChannel;
    m->iDelType = EVENT_DEL_BEFORE_TIME;
    Quil_Snprintf(m->acDid, sizeof(m->acDid), "%s", pcDid);
    Quil_Snprintf(m->acTime, sizeof(m->acTime), "%s", pcTime);
    // 0 means the deletion is queued, not done: the events go when the task, or Event_DrainQueue,
    // reaches the message.
    return Event_PushQueueMsg(m);
}

namespace {

// Fits Event_Init to the module table's signature; the event code needs only the cache path.
int ModuleInit(const char * /*pcWorkPath*/, const char *pcCachePath) { return Event_Init(pcCachePath); }

const stru_NQ_MODULE kEventModule = {"event", ModuleInit, Event_Start, Event_Stop, Event_Destroy};

// The registration is a side effect of this initialiser, which runs with the static initialisation
// of the program. The value itself is not read, hence the attribute.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_EVENT, &kEventModule, nullptr) == 0;

}  // namespace
