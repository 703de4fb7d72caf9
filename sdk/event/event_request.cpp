// Calendars and day lists: the exports, the pending tasks of the event task, the requests to the platform, to
// current devices (through the command client) and to old devices (legacy channel 7), and their answers.
#include "event/event_request.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <list>
#include <set>
#include <string>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_seam.h"
#include "event/event_seam.h"
#include "nimbal_cfg.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"

namespace {

// Turns calendar and day list requests into queue messages, then into tasks that live here until
// they are answered, refused, timed out or dropped. EventReq_ProcMsg creates a task but sends
// nothing; EventReq_RunChecks sends it, sends it again and ends it when its time is up. Answers
// arrive as platform JSON, command client records or channel 7 JSON, and are turned into the same
// two response messages, which find their task by sequence id. A day list is fetched page by page
// and merged into the event store. The task lists and the set of fetched days are shared by the
// handlers and the checks, so answer handlers on other threads must only push messages.
constexpr uint8_t kChannelOldEvents = 7;

// One calendar request waiting for its answer. Equal requests are not joined: each gets its own
// task and its own callback.
struct CalTask {
    stru_EVENT_MSG_GET_CALENDER req;
    // The time-out counts from here, so sending the request again does not give the task more
    // time.
    uint32_t uiCreated;
    uint32_t uiLastSent;
    bool bSent;
    // Stays 0 until the first send, then changes with each send. An answer is matched on the
    // latest value only.
    uint32_t uiSeqId;
};

// One day of one device channel being fetched over one route. The task survives from page to page:
// each answer moves its position forward and clears bSent, and the last page removes it.
struct ListTask {
    // 0 for the platform route. On the local route 1 means a probe must first find what the device
    // still holds, and 2 means the probe is done or was not needed.
    int iCheck;
    // 1 asks for the day-updated callback when new events come in. It is cleared after the first
    // such callback, so later pages of the same task stay silent.
    uint32_t uiPush;
    // 0 when the caller has already been given the cached events. Completion, refusal and time-out
    // are then not reported to the list callback.
    uint32_t uiReqId;
    uint32_t uiSeqId;
    // Restarted for each page, so the time-out limits the wait for one page and not for the whole
    // day.
    uint32_t uiPageTick;
    uint32_t uiLastSent;
    bool bSent;
    int iRoute;
    int iPageSize;
    // Sent only to old devices. The other routes find the next page through acBeginTime, and there
    // this is just a number for the log.
    int iPageNo;
    int iChannel;
    char acDid[32];
    char acDay[64];
    // Taken from the cache when the task is created and not moved on later; it is used only as the
    // "from" value for old devices.
    char acBeginLocalEid[64];
    // The time the next page starts from: at first that of the cached event at the head of the
    // day's list, then that of the head event of each answer.
    char acBeginTime[64];
};

std::list<CalTask> g_calTasks;
// Holds at most one task per device, channel, day and route, because EventReq_CreateListTask looks
// for an equal one before it adds.
std::list<ListTask> g_listTasks;
// Platform days, today excepted, that have been asked for. A key goes in when the request is
// accepted, not when the answer comes, so a refusal or a time-out has to take it out again.
std::set<std::string> g_fetchedDays;

// Channel -1 is left out of the key: device DEV1 gives "DEV1-2024-05-01", and its channel 2 gives
// "DEV1-2-2024-05-01". An empty day gives just the prefix, which EventReq_ForgetFetched searches
// with.
std::string DayKey(const char *pcDid, int iChannel, const char *pcDay) {
    char acKey[120];
    if (iChannel == -1) {
        Quil_Snprintf(acKey, sizeof(acKey), "%s-%s", pcDid, pcDay);
    } else {
        Quil_Snprintf(acKey, sizeof(acKey), "%s-%d-%s", pcDid, iChannel, pcDay);
    }
    return acKey;
}

// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 gives
// 0x20, that is 32 ticks.
uint32_t Since(uint32_t uiTick) { return Quil_GetTickCount() - uiTick; }

// Sends a request task the first time, and again under a new id each time EVENT_RESEND_MS pass without an answer
// (the old id's answer handler is taken back first, so a late answer to it finds nothing).
template <typename Task, typename Send>
void SendOrResend(Task &t, Send send) {
    // A new task, or one whose next page is due, has bSent false and so goes out on this pass
    // without waiting for the interval.
    if (t.bSent && Since(t.uiLastSent) < EVENT_RESEND_MS) {
        return;
    }
    Tras_TakeRspCbNode(t.uiSeqId);
    // The id must be set before send runs, because the senders put t.uiSeqId into the request and
    // register the answer handler under it.
    t.uiSeqId = Quil_GetSessionId();
    // Set whether or not the send works, so a failed send is tried again after EVENT_RESEND_MS and
    // not on each pass.
    t.uiLastSent = Quil_GetTickCount();
    t.bSent = true;
    send(t);
}

bool IsToday(const char *pcDay) {
    char acToday[16];
    Event_Today(acToday, sizeof(acToday));
    return std::strncmp(acToday, pcDay, 64) == 0;
}

// An old-protocol device (OldDevFlag); a device the store does not know counts as current.
bool OldDevice(const char *pcDid, uint32_t *puiSdkVersion) {
    stru_CFG_DEV_VIEW view = {};
    // On this path *puiSdkVersion is not written, so the caller has to give it a start value.
    if (Cfg_GetPeerDevView(pcDid, &view) != 0) return false;
    if (puiSdkVersion != nullptr) *puiSdkVersion = view.uiSdkVersion;
    return view.uiOldDevFlag != 0;
}

// Sends a JSON text on the device's legacy channel 7; the text carries the user token's session, so it is not
// logged.
int SendOldChannel(const char *pcDid, ST_KESTA_JSON *pstruMsg) {
    char *pcText = Kesta_Json_Print(pstruMsg);
    // The message is used up on every path, also when printing failed, so callers must not touch
    // or delete it afterwards.
    Kesta_Json_Delete(pstruMsg);
    if (pcText == nullptr) return -1;
    const void *apv[1] = {pcText};
    const uint32_t auiLen[1] = {static_cast<uint32_t>(std::strlen(pcText))};
    // The transport reports success with a value above 0; it is turned into the 0 or -1 that the
    // senders log.
    int iRet = Tras_SendChannelData(kChannelOldEvents, pcDid, apv, auiLen, 1);
    Kesta_Json_DePrint(pcText);
    return iRet > 0 ? 0 : -1;
}

// For channel 7 messages, which carry real JSON numbers. Platform messages go through
// Event_JsonAddNum, which builds the value differently, so the two are not interchangeable.
void AddPlainNum(ST_KESTA_JSON *o, const char *pcKey, double d) {
    Kesta_Json_AddItemToObject(o, pcKey, Kesta_Json_CreateNumber(d));
}

// The result becomes iStatus or iCode of the response message, where any value but 0 is handled as
// a refusal and passed on to the caller.
int ReadCode(const ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    return iCode;
}

// Copies at most one byte less than the field holds; calloc has zeroed the rest, so the text
// always ends with a NUL and a longer one is cut. Returns null when memory runs out, and callers
// then push the days they have so far.
stru_EVENT_DAY_ENTRY *NewDayEntry(const char *pcDay) {
    auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(calloc(1, sizeof(stru_EVENT_DAY_ENTRY)));
    if (d == nullptr) return nullptr;
    // The node keeps a pointer to its entry, which is how list code gets from a node back to the
    // record.
    Quil_list_NodeInit(&d->struNode, d);
    std::memcpy(d->acDay, pcDay, strnlen(pcDay, sizeof(d->acDay) - 1));
    return d;
}

// Fits lists filled by NewDayEntry, whose entries come from calloc. The list itself stays usable
// and is empty afterwards.
void FreeDays(stru_QUIL_LIST *pstruDays) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(pstruDays)) != nullptr) free(pv);
}

// ---- answer handlers (transport and command threads: they only push) ----

int RecvCalenderRspFromStore(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    auto *m = static_cast<stru_EVENT_MSG_CALENDER_RSP *>(
        Event_NewMsg(EVENT_MSG_CALENDER_RSP, sizeof(stru_EVENT_MSG_CALENDER_RSP)));
    // Without memory for the message the answer is lost, but the JSON is still deleted below; the
    // task stays pending and is sent again or times out.
    if (m != nullptr) {
        m->uiSeqId = uiSeqId;
        m->iRoute = EVENT_ROUTE_CLOUD;
        m->iStatus = ReadCode(pstruMsg);
        const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "Dates");
        if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
            for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
                const char *pc = nullptr;
                if (Kesta_Json_GetString(el, &pc) != 0 || pc == nullptr) continue;
                stru_EVENT_DAY_ENTRY *d = NewDayEntry(pc);
                if (d == nullptr) break;
                // Adding at the head turns the order round: 2024-05-03, 2024-05-02 arrive, and the
                // list reads 2024-05-02, 2024-05-03, oldest first like a calendar should be handed
                // on.
                Quil_List_NodeAddHead(&m->struDays, &d->struNode);  // the platform lists newest first
            }
        }
        EVENT_LOG(QUIL_LOG_INFO, "diza %u recv rsp json[0x%x] ", uiSeqId, 0x15u);
        Event_PushQueueMsg(m);
    }
    // The parsed answer belongs to this handler and is released on both paths. The day texts were
    // copied, so the queued message does not point into it.
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Turns a platform page into a list response. Events are added at the head, so the last one of the
// array ends up first, and ProcListRsp takes that one as the start of the next page.
int RecvListRspFromStore(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    auto *m = static_cast<stru_EVENT_MSG_LIST_RSP *>(Event_NewMsg(EVENT_MSG_LIST_RSP, sizeof(stru_EVENT_MSG_LIST_RSP)));
    if (m != nullptr) {
        m->uiSeqId = uiSeqId;
        m->iRoute = EVENT_ROUTE_CLOUD;
        m->iCode = ReadCode(pstruMsg);
        const ST_KESTA_JSON *body = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        int iRetry = 0;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(body, "RetryFlag"), &iRetry);
        // Any positive RetryFlag means that more events follow. ProcListRsp then asks for another
        // page even if this one is shorter than the page size.
        m->uiMore = iRetry > 0 ? 1u : 0u;
        const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(body, "Events");
        if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
            for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
                stru_EVENT_NODE *e = Event_NewNode();
                if (e == nullptr) break;
                // An event that does not parse is dropped alone and the rest of the page is kept.
                // It is on no list yet, so it has to be freed here.
                if (Event_ParseEventJson(el, EVENT_FORM_STORE, e) != 0) {
                    Event_FreeNode(e);
                    continue;
                }
                Quil_List_NodeAddHead(&m->struEvents, &e->struNode);
            }
        }
        // The head is the last event of the platform's array, because each event was added at the
        // head. It may be absent, as a page can be empty.
        auto *last = static_cast<stru_EVENT_NODE *>(
            m->struEvents.pstruHead != nullptr ? m->struEvents.pstruHead->pvOwner : nullptr);
        if (last != nullptr) {
            EVENT_LOG(QUIL_LOG_INFO, "recv cloud end event CloudEid[%s] CreateTime[%s] Aiiottype[%u] EventId[%u]",
                      last->acCloudEid, last->acCreateTime, last->uiDACType, last->uiEventID);
        }
        EVENT_LOG(QUIL_LOG_INFO, "recv event list from store, size %u ,retryflag %u", m->struEvents.uiCount, m->uiMore);
        Event_PushQueueMsg(m);
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// A current device's calendar answer (3477): the day texts are copied, the caller frees its records.
int PushCalenderRsp(uint32_t uiSeqId, stru_QUIL_LIST *pstruDates) {
    if (pstruDates == nullptr) return -1;
    auto *m = static_cast<stru_EVENT_MSG_CALENDER_RSP *>(
        Event_NewMsg(EVENT_MSG_CALENDER_RSP, sizeof(stru_EVENT_MSG_CALENDER_RSP)));
    if (m == nullptr) return -1;
    m->uiSeqId = uiSeqId;
    m->iRoute = EVENT_ROUTE_LOCAL;
    stru_QUIL_LIST_ITER it;
    for (auto *c = static_cast<stru_CMD_DATE_NODE *>(Quil_ListLoopHead(pstruDates, &it)); c != nullptr;
         c = static_cast<stru_CMD_DATE_NODE *>(Quil_ListLoopNext(pstruDates, &it))) {
        // 15 bytes are copied into 16 zeroed ones, so the text ends with a NUL even if the
        // record's date fills all of them.
        char acDay[16] = {};
        std::memcpy(acDay, c->acDate, sizeof(acDay) - 1);
        stru_EVENT_DAY_ENTRY *d = NewDayEntry(acDay);
        if (d == nullptr) break;
        // Added at the tail, so the device's own order is kept, unlike the platform's calendar,
        // which is turned round.
        Quil_List_NodeAddTail(&m->struDays, &d->struNode);
    }
    return Event_PushQueueMsg(m);
}

// A current device's day page (3479): copies of the events, in list order.
int RecvListRspFromPeer(uint32_t uiSeqId, stru_QUIL_LIST *pstruEvents) {
    if (pstruEvents == nullptr) return -1;
    auto *m = static_cast<stru_EVENT_MSG_LIST_RSP *>(Event_NewMsg(EVENT_MSG_LIST_RSP, sizeof(stru_EVENT_MSG_LIST_RSP)));
    if (m == nullptr) return -1;
    m->uiSeqId = uiSeqId;
    m->iRoute = EVENT_ROUTE_LOCAL;
    stru_QUIL_LIST_ITER it;
    for (auto *s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(pstruEvents, &it)); s != nullptr;
         s = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(pstruEvents, &it))) {
        // A new node per event is needed: the source stays linked in the caller's list, and a node
        // cannot be on two lists at once.
        stru_EVENT_NODE *e = Event_NewNode();
        if (e == nullptr) break;
        Event_CopyText(e->acLocalEid, s->acLocalEid);
        Event_CopyText(e->acPicFileID, s->acPicFileID);
        Event_CopyText(e->acCreateTime, s->acCreateTime);
        Event_CopyText(e->acCustomMsg, s->acCustomMsg);
        Event_CopyText(e->acRelateEventTime, s->acRelateEventTime);
        e->uiDACType = s->uiDACType;
        e->ullDACId = s->ullDACId;
        e->uiEventID = s->uiEventID;
        // Only the first half of the id rule: a device's answer keeps its own DACType.
        const uint64_t ullBase = static_cast<uint64_t>(e->uiDACType) * 100u;
        // Turns a short event id into a full one: DACType 1001 with id 5 has base 100100 and
        // becomes 100105, while 100105 is not below the base and stays. The base is 64 bits wide
        // because DACType times 100 can pass 32 bits, and the last test keeps the sum within them.
        if (e->uiEventID < ullBase && e->uiEventID < 100000u && ullBase + e->uiEventID <= UINT32_MAX) {
            e->uiEventID = static_cast<uint32_t>(ullBase + e->uiEventID);
        }
        e->iDuration = s->iDuration;
        e->iRelateEventID = s->iRelateEventID;
        Quil_List_NodeAddTail(&m->struEvents, &e->struNode);
    }
    EVENT_LOG(QUIL_LOG_INFO, "2.0 device, req id [%d] recv event count [%d] route [%d]", static_cast<int>(uiSeqId),
              static_cast<int>(m->struEvents.uiCount), EVENT_ROUTE_LOCAL);
    return Event_PushQueueMsg(m);
}

// ---- old devices: "dactype" to the record's types ----

struct OldDacMap {
    int iDacType;
    uint32_t uiDacType;
    uint32_t uiEventId; /* 0: keep */
};
// Device types 100 and 101 both become record type 1000, and only the event id tells them apart
// afterwards.
constexpr OldDacMap kOldDac[] = {
    {100, 1000, 100000}, {101, 1000, 100001}, {102, 1001, 0}, {103, 1014, 0}, {104, 1007, 0},
};

// Looks the device's type up in kOldDac: 100 gives type 1000 and event id 100000, 102 gives type
// 1001 and leaves the event id alone. A type not in the table is kept as it is, so 7 stays 7, and
// a negative one becomes 0.
void MapOldDacType(int iDacType, stru_EVENT_NODE *e) {
    for (const auto &m : kOldDac) {
        if (m.iDacType == iDacType) {
            e->uiDACType = m.uiDacType;
            if (m.uiEventId != 0) e->uiEventID = m.uiEventId;
            return;
        }
    }
    e->uiDACType = iDacType < 0 ? 0u : static_cast<uint32_t>(iDacType);
}

// Reads msgid as a number or as text, so 17 and "17" both give 17. A missing, negative or too
// large value gives 0, an id that the response handlers match with no task.
uint32_t MsgId(const ST_KESTA_JSON *o) {
    double d = 0;
    const ST_KESTA_JSON *p = Kesta_Json_GetObjectItem(o, "msgid");
    if (Kesta_Json_GetDouble(p, &d) != 0) {
        const char *pc = nullptr;
        if (Kesta_Json_GetString(p, &pc) != 0 || pc == nullptr) return 0;
        d = std::strtod(pc, nullptr);
    }
    // The range is tested before the cast, since converting a double that does not fit into
    // uint32_t is undefined in C++.
    return (d < 0 || d > UINT32_MAX) ? 0u : static_cast<uint32_t>(d);
}

// Builds the same message as PushCalenderRsp, but from JSON objects that each hold a "day" text.
// It only reads root, which stays with the caller.
void OldCalenderRsp(const ST_KESTA_JSON *root) {
    auto *m = static_cast<stru_EVENT_MSG_CALENDER_RSP *>(
        Event_NewMsg(EVENT_MSG_CALENDER_RSP, sizeof(stru_EVENT_MSG_CALENDER_RSP)));
    if (m == nullptr) return;
    // Old devices have no registered answer handler. The msgid that SendCalender put into the
    // request comes back here and is the only link to the task.
    m->uiSeqId = MsgId(root);
    m->iRoute = EVENT_ROUTE_LOCAL;
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(root, "list");
    if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
        for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
            const char *pc = nullptr;
            if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(el, "day"), &pc) != 0 || pc == nullptr) continue;
            stru_EVENT_DAY_ENTRY *d = NewDayEntry(pc);
            if (d == nullptr) break;
            Quil_List_NodeAddTail(&m->struDays, &d->struNode);
        }
    }
    Event_PushQueueMsg(m);
}

// Builds the same message as RecvListRspFromPeer from an old device's JSON. It only reads root;
// the texts are copied into new nodes.
void OldListRsp(const ST_KESTA_JSON *root) {
    auto *m = static_cast<stru_EVENT_MSG_LIST_RSP *>(Event_NewMsg(EVENT_MSG_LIST_RSP, sizeof(stru_EVENT_MSG_LIST_RSP)));
    if (m == nullptr) return;
    m->uiSeqId = MsgId(root);
    m->iRoute = EVENT_ROUTE_LOCAL;
    const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(root, "list");
    if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
        for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
            if (Kesta_Json_GetType(el) != KESTA_JSON_OBJECT) continue;
            stru_EVENT_NODE *e = Event_NewNode();
            if (e == nullptr) break;
            const char *pc = nullptr;
            if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(el, "eid"), &pc) == 0 && pc != nullptr) {
                std::memcpy(e->acCloudEid, pc, strnlen(pc, 20));  // the device's ids are 20 characters at most
            }
            // Cleared before each read, so that a missing key cannot hand the previous field's
            // text to the next one.
            pc = nullptr;
            if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(el, "localeid"), &pc) == 0)
                Event_CopyText(e->acLocalEid, pc);
            pc = nullptr;
            if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(el, "ct"), &pc) == 0) Event_CopyText(e->acCreateTime, pc);
            const ST_KESTA_JSON *ext = Kesta_Json_GetObjectItem(el, "extend");
            pc = nullptr;
            if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(ext, "dacid"), &pc) == 0 && pc != nullptr) {
                // The id comes as decimal text and is read straight into 64 bits; a double would
                // be exact only up to 2^53.
                e->ullDACId = std::strtoull(pc, nullptr, 10);
            }
            int iDac = 0;
            Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(ext, "dactype"), &iDac);
            MapOldDacType(iDac, e);
            e->iDuration = EVENT_DEFAULT_DURATION;
            // Added at the head, so the last event of the device's array becomes the one
            // ProcListRsp takes the next begin time from.
            Quil_List_NodeAddHead(&m->struEvents, &e->struNode);
        }
    }
    EVENT_LOG(QUIL_LOG_INFO, "1.0 device, req id [%d] recv event count [%d] route [%d]", static_cast<int>(m->uiSeqId),
              static_cast<int>(m->struEvents.uiCount), EVENT_ROUTE_LOCAL);
    Event_PushQueueMsg(m);
}

// ---- sends ----

void SendCalender(CalTask &t) {
    // The route picks the platform; otherwise the device's age picks channel 7 or the command
    // client. A failed send is only logged here, and SendOrResend tries again later until
    // CheckCalenderTasks gives up.
    const stru_EVENT_MSG_GET_CALENDER &r = t.req;
    int iRet = -1;
    const char *pcDest = "";
    if (r.iRoute == EVENT_ROUTE_CLOUD) {
        pcDest = "store";
        ST_KESTA_JSON *body = nullptr;
        ST_KESTA_JSON *msg = Event_NewPlatformMsg("3514", t.uiSeqId, &body);
        if (msg != nullptr) {
            char acToday[16];
            Event_Today(acToday, sizeof(acToday));
            char acOwner[40];
            Event_OwnerOf(r.acDid, acOwner, sizeof(acOwner));
            Event_JsonAddText(body, "Date", r.acFromDay);
            Event_JsonAddText(body, "DID", r.acDid);
            Event_JsonAddNum(body, "ChannelNum", r.iChannel);
            Event_JsonAddText(body, "Today", acToday);
            // Event_OwnerOf leaves the text empty when it finds no owner, and the key is then left
            // out of the request.
            if (acOwner[0] != '\0') Event_JsonAddText(body, "OwnerID", acOwner);
            // The two bytes spell the METHOD text, 0x35 0x14 for "3514", so a change to one needs
            // the same change to the other. The call takes over msg.
            iRet = Event_SendToPlatform(t.uiSeqId, RecvCalenderRspFromStore, 0x35, 0x14, msg);
        }
    } else if (OldDevice(r.acDid, nullptr)) {
        pcDest = "old device";
        ST_KESTA_JSON *msg = Kesta_Json_CreateObject();
        if (msg != nullptr) {
            Event_JsonAddText(msg, "msgtype", "queryCalendar");
            AddPlainNum(msg, "msgid", t.uiSeqId);
            AddPlainNum(msg, "cam", -1);
            Event_JsonAddText(msg, "bt", r.acFromDay);
            iRet = SendOldChannel(r.acDid, msg);
        }
    } else {
        pcDest = "device";
        // An empty end day is passed on as a null pointer, not as an empty text.
        iRet = Cmd_GetPeerEventCalender(t.uiSeqId, r.acDid, r.iChannel, r.acFromDay,
                                        r.acEndDay[0] != '\0' ? r.acEndDay : nullptr);
    }
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u send get event calender to %s did %s diza %u ret %d", r.uiReqId, pcDest, r.acDid,
              t.uiSeqId, iRet);
}

// Sends one page over the same three ways as SendCalender. The position differs: the platform and
// current devices get a start time, old devices a page number. The probe, iCheck 1, must ignore
// the cached position and ask from the start of the day.
void SendListPage(ListTask &t) {
    int iRet = -1;
    const char *pcDest = "";
    uint32_t uiSdk = 0;
    if (t.iRoute == EVENT_ROUTE_CLOUD) {
        pcDest = "store";
        ST_KESTA_JSON *body = nullptr;
        ST_KESTA_JSON *msg = Event_NewPlatformMsg("3516", t.uiSeqId, &body);
        if (msg != nullptr) {
            char acOwner[40];
            Event_OwnerOf(t.acDid, acOwner, sizeof(acOwner));
            char acFrom[80];
            // Without a begin time the page starts at midnight, as in "2024-05-01 00:00:00". Once
            // a page whose head event is of 08:30:00 has been taken, the next request starts at
            // that time.
            if (t.acBeginTime[0] != '\0') {
                Event_CopyText(acFrom, t.acBeginTime);
            } else {
                Quil_Snprintf(acFrom, sizeof(acFrom), "%s 00:00:00", t.acDay);
            }
            Event_JsonAddText(body, "DID", t.acDid);
            // Channel -1 leaves the key out here, while the calendar request always sends
            // ChannelNum.
            if (t.iChannel != -1) Event_JsonAddNum(body, "ChannelNum", t.iChannel);
            if (acOwner[0] != '\0') Event_JsonAddText(body, "OwnerID", acOwner);
            Event_JsonAddText(body, "Date", acFrom);
            Event_JsonAddNum(body, "PageSize", t.iPageSize);
            Event_JsonAddNum(body, "QueryType", 1);
            iRet = Event_SendToPlatform(t.uiSeqId, RecvListRspFromStore, 0x35, 0x16, msg);
        }
    } else if (OldDevice(t.acDid, &uiSdk)) {
        pcDest = "old device";
        ST_KESTA_JSON *msg = Kesta_Json_CreateObject();
        if (msg != nullptr) {
            Event_JsonAddText(msg, "msgtype", "queryList");
            AddPlainNum(msg, "msgid", t.uiSeqId);
            AddPlainNum(msg, "cam", -1);
            Event_JsonAddText(msg, "day", t.acDay);
            AddPlainNum(msg, "pageno", t.iPageNo);
            // In this protocol "pagenum" carries the page size and "pageno" the number of the
            // page, counted from 1.
            AddPlainNum(msg, "pagenum", t.iPageSize);
            // Left out for the probe, which has to see the device's own first events and not those
            // after the cached one.
            if (t.iCheck != 1 && t.acBeginLocalEid[0] != '\0') Event_JsonAddText(msg, "from", t.acBeginLocalEid);
            iRet = SendOldChannel(t.acDid, msg);
        }
    } else {
        pcDest = "device";
        char acFrom[80];
        if (t.acBeginTime[0] != '\0' && t.iCheck != 1) {
            Event_CopyText(acFrom, t.acBeginTime);
        } else {
            Quil_Snprintf(acFrom, sizeof(acFrom), "%s 00:00:00", t.acDay);
        }
        // The probe needs a single event, the first one from midnight on, so it asks for a page of
        // 1.
        iRet = Cmd_GetPeerEventList(t.uiSeqId, t.acDid, t.iChannel, acFrom, t.iCheck == 1 ? 1 : t.iPageSize);
    }
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u send get event list page %d to %s did %s day %s diza %u ret %d", t.uiReqId,
              t.iPageNo, pcDest, t.acDid, t.acDay, t.uiSeqId, iRet);
}

// ---- message handlers (event lock held) ----

void ProcGetCalender(const stru_EVENT_MSG_GET_CALENDER *m) {
    PFUN_NQ_EventCalender pfun = EventStore_CalenderCb();
    if (m->iRoute == EVENT_ROUTE_CLOUD && pfun != nullptr) {
        stru_EVENT_CHECK_NODE *rec = EventCheck_Find(m->acDid, m->iChannel);
        stru_QUIL_LIST *days = nullptr;
        // A background check record with a fresh calendar answers at once and no task is made.
        // Requests made by the check itself are excluded, or it would be fed its own stored list
        // and not get a new one from the platform.
        if (rec != nullptr && !EventCheck_IsOwnSeq(rec, m->uiReqId) && EventCheck_CalenderFresh(rec, &days) == 1) {
            pfun(static_cast<int>(m->uiReqId), days, NQ_EVENT_RESULT_OK);
            EVENT_LOG(QUIL_LOG_INFO, "reqid %u get calander list cnt %u", m->uiReqId, days ? days->uiCount : 0u);
            return;
        }
    }
    CalTask t = {};
    t.req = *m;
    // The platform gets a fixed first day when the caller gave none. Device requests keep the
    // empty text.
    if (t.req.iRoute == EVENT_ROUTE_CLOUD && t.req.acFromDay[0] == '\0') Event_CopyText(t.req.acFromDay, "2024-01-01");
    t.uiCreated = Quil_GetTickCount();
    // Only queued here; CheckCalenderTasks does the first send on its next pass.
    g_calTasks.push_back(t);
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u creat get event calender task OK router %u", m->uiReqId,
              static_cast<unsigned>(m->iRoute));
}

// Ends a calendar task: finds it by sequence id, removes it, then reports a refusal or the days.
// The list stays part of the message, and what is left in it is freed by EventReq_FreeMsgLists.
void ProcCalenderRsp(stru_EVENT_MSG_CALENDER_RSP *m) {
    auto it = g_calTasks.begin();
    while (it != g_calTasks.end() && it->uiSeqId != m->uiSeqId) ++it;
    // Id 0 is refused because a task not sent yet also carries 0 and would be matched by an answer
    // whose msgid could not be read.
    if (it == g_calTasks.end() || m->uiSeqId == 0) {
        EVENT_LOG(QUIL_LOG_INFO, "event calender rsp diza %u has no task, dropped", m->uiSeqId);
        return;  // came after its time-out: neither reported, written nor given to the background check
    }
    // Copied because erase destroys the task, while its request is still needed for the callback,
    // the store and the check record.
    const CalTask t = *it;
    g_calTasks.erase(it);
    Tras_TakeRspCbNode(t.uiSeqId);
    PFUN_NQ_EventCalender pfun = EventStore_CalenderCb();
    // A refused answer is no empty calendar: the caller hears the code and nothing is kept.
    if (m->iStatus != 0) {
        if (pfun != nullptr && t.req.uiReqId != 0) pfun(static_cast<int>(t.req.uiReqId), nullptr, m->iStatus);
        EVENT_LOG(QUIL_LOG_WARN, "reqid %u event calender refused code %d", t.req.uiReqId, m->iStatus);
        return;
    }
    stru_EVENT_CHECK_NODE *rec =
        m->iRoute == EVENT_ROUTE_CLOUD ? EventCheck_Find(t.req.acDid, t.req.iChannel) : nullptr;
    if (pfun != nullptr) pfun(static_cast<int>(t.req.uiReqId), &m->struDays, NQ_EVENT_RESULT_OK);
    EVENT_LOG(QUIL_LOG_INFO, "event calender rsp msg uiRoute %u uiReqId %u rspstatus%u calender list %u",
              static_cast<unsigned>(m->iRoute), t.req.uiReqId, static_cast<unsigned>(m->iStatus), m->struDays.uiCount);
    // Only platform calendars are saved and given to the background check. A device's calendar
    // goes to the callback and no further.
    if (m->iRoute == EVENT_ROUTE_CLOUD) Event_Store_SaveCalender(t.req.acDid, t.req.iChannel, &m->struDays);
    if (rec != nullptr) EventCheck_TakeCalender(rec, &m->struDays);
}

// Answers from the cache where it can, then decides whether a task must still fetch the day. The
// check's own requests get no cached answer, so their request id is kept for the task.
void ProcGetList(const stru_EVENT_MSG_GET_LIST *m) {
    uint32_t uiReqId = m->uiReqId;
    stru_EVENT_CHECK_NODE *rec = EventCheck_Find(m->acDid, m->iChannel);
    const bool bOwn = rec != nullptr && EventCheck_IsOwnSeq(rec, uiReqId);
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(m->acDid, m->iChannel, m->acDay, m->iRoute);
    if (d == nullptr) return;
    PFUN_NQ_EventDayList pfun = EventStore_DayListCb();
    if (m->iRoute == EVENT_ROUTE_CLOUD && pfun != nullptr && !bOwn) {
        // A complete day is reported as OK, a partly loaded one as CACHED. Both set uiReqId to 0,
        // so a task that follows updates the store without calling the list callback a second
        // time.
        if (d->iComplete != 0) {
            pfun(static_cast<int>(uiReqId), &d->struEvents, NQ_EVENT_RESULT_OK);
            EVENT_LOG(QUIL_LOG_INFO, "downFlag %u,get event count %u,reqid %u", 1u, d->struEvents.uiCount, uiReqId);
            uiReqId = 0;
        } else if (d->struEvents.uiCount > 0) {
            pfun(static_cast<int>(uiReqId), &d->struEvents, NQ_EVENT_RESULT_CACHED);
            EVENT_LOG(QUIL_LOG_INFO, "downFlag %u,get event count %u,reqid %u", 0u, d->struEvents.uiCount, uiReqId);
            uiReqId = 0;
        }
    }
    if (m->iRoute == EVENT_ROUTE_CLOUD && !IsToday(m->acDay)) {
        // insert tells whether the key was new, so a past day is asked of the platform once until
        // its key is removed. Today is left out because more events can still arrive.
        if (!g_fetchedDays.insert(DayKey(m->acDid, m->iChannel, m->acDay)).second) {
            EVENT_LOG(QUIL_LOG_INFO, "device allow get event list today and update ok, device id [%s]", m->acDid);
            return;
        }
    }
    EventReq_CreateListTask(uiReqId, m->acDid, m->iChannel, m->acDay, m->iPageSize, m->iRoute, 0);
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u create get event lis uiRouter %u deviceId %s chan %d day %s page size %u",
              uiReqId, static_cast<unsigned>(m->iRoute), m->acDid, m->iChannel, m->acDay,
              static_cast<unsigned>(m->iPageSize));
}

// Takes one page of a day. A refusal ends the task; a probe answer clears old cached events and
// restarts it; any other page is merged and either completes the day or sets the task up for the
// next page.
void ProcListRsp(stru_EVENT_MSG_LIST_RSP *m) {
    auto it = g_listTasks.begin();
    while (it != g_listTasks.end() && it->uiSeqId != m->uiSeqId) ++it;
    if (it == g_listTasks.end() || m->uiSeqId == 0) return;
    // A reference into the list: once g_listTasks.erase(it) has run, t must not be used, so each
    // erase below is followed by a return.
    ListTask &t = *it;
    Tras_TakeRspCbNode(t.uiSeqId);
    PFUN_NQ_EventDayList pfunList = EventStore_DayListCb();
    // A refused page ends the request: nothing merged, saved or marked complete, so a later request asks again.
    if (m->iCode != 0) {
        if (pfunList != nullptr && t.uiReqId != 0) pfunList(static_cast<int>(t.uiReqId), nullptr, m->iCode);
        EVENT_LOG(QUIL_LOG_WARN, "reqid %u did %s day %s event list refused code %d", t.uiReqId, t.acDid, t.acDay,
                  m->iCode);
        if (t.iRoute == EVENT_ROUTE_CLOUD) g_fetchedDays.erase(DayKey(t.acDid, t.iChannel, t.acDay));
        g_listTasks.erase(it);
        return;
    }
    // Taken before the merge, so the test for the last page uses the count as received, whatever
    // the merge does with the list.
    const uint32_t uiCount = m->struEvents.uiCount;
    auto *first =
        static_cast<stru_EVENT_NODE *>(m->struEvents.pstruHead != nullptr ? m->struEvents.pstruHead->pvOwner : nullptr);
    if (first != nullptr) {
        if (t.iCheck == 1) {
            // The probe: the device's oldest event of the day; cached events before it are gone from the device.
            Event_Store_DelEventsBeforeTime(t.acDid, t.iChannel, EVENT_ROUTE_LOCAL, first->acCreateTime);
            EVENT_LOG(QUIL_LOG_INFO, "reqid %u did %s del events befor time %s", t.uiReqId, t.acDid,
                      first->acCreateTime);
            // The probe's event is not merged. The task goes on from acBeginTime, still the cached
            // position, and the real pages bring what is missing.
            Event_FreeNodeList(&m->struEvents);
            t.iCheck = 2;
            // The next pass sends at once under a new id and does not wait for the resend
            // interval.
            t.bSent = false;
            t.uiPageTick = Quil_GetTickCount();
            return;
        }
        // Moves the position on, so the next page asked of the platform or a current device starts
        // at this event's time.
        Event_CopyText(t.acBeginTime, first->acCreateTime);
        EVENT_LOG(QUIL_LOG_INFO, "reqid %u did [%s] channel[%d] update begin eventtime [%s] route [%u]", t.uiReqId,
                  t.acDid, t.iChannel, t.acBeginTime, static_cast<unsigned>(m->iRoute));
    } else if (t.iCheck == 1) {
        // An empty probe means the device has nothing left for that day. 59 is no real hour, but
        // as text "2024-05-01 59:59:59" sorts after "2024-05-01 23:59:59". There is no return
        // here: the code goes on to the last-page test with a count of 0.
        char acEnd[80];
        Quil_Snprintf(acEnd, sizeof(acEnd), "%s 59:59:59", t.acDay);
        Event_Store_DelEventsBeforeTime(t.acDid, t.iChannel, EVENT_ROUTE_LOCAL, acEnd);
        EVENT_LOG(QUIL_LOG_INFO, "reqid %u did %s del events befor time %s", t.uiReqId, t.acDid, acEnd);
        t.iCheck = 2;
    }
    const int iAdded = Event_Store_MergeEventList(t.acDid, t.iChannel, t.acDay, m->iRoute, &m->struEvents);
    if (iAdded > 0 && t.iCheck != 2) {
        // New events count only for today: 3 added today are reported as 3, while 3 added to an
        // earlier day are reported as 0, which still tells that the day has changed.
        const int iReport = IsToday(t.acDay) ? iAdded : 0;
        EVENT_LOG(QUIL_LOG_INFO, "device id %s channel[%d] pushflag %u", t.acDid, t.iChannel, t.uiPush);
        PFUN_NQ_EventDayUpdated pfun = EventStore_DayUpdatedCb();
        if (pfun != nullptr && (t.uiPush == 1 || t.iRoute == EVENT_ROUTE_LOCAL)) {
            char acName[64];
            Event_DeviceName(acName, sizeof(acName), t.acDid, t.iChannel);
            pfun(acName, iReport, t.acDay, t.iRoute);
            t.uiPush = 0;
        }
        EVENT_LOG(QUIL_LOG_INFO, "reqid %u did %s channel[%d] update date %s new add event %u router %u", t.uiReqId,
                  t.acDid, t.iChannel, t.acDay, static_cast<unsigned>(iAdded), static_cast<unsigned>(t.iRoute));
    }
    // The day is done when no more is announced and the page is not full. With a page size of 20,
    // 7 events end it and 20 lead to another request, which may come back empty. An announced rest
    // goes on even after 7.
    if (m->uiMore == 0 && uiCount < static_cast<uint32_t>(t.iPageSize)) {
        Event_Store_SaveDayAndNotify(t.acDid, t.iChannel, t.acDay, m->iRoute, 1);
        // Looked up after the merge and the save, so the callback gets the day as it now stands in
        // the store, not just the last page.
        stru_EVENT_DAY_NODE *d = Event_Store_PeekDayNode(t.acDid, t.iChannel, t.acDay, m->iRoute);
        if (pfunList != nullptr && t.uiReqId != 0 && d != nullptr) {
            pfunList(static_cast<int>(t.uiReqId), &d->struEvents, NQ_EVENT_RESULT_OK);
        }
        EVENT_LOG(QUIL_LOG_INFO, "reqid %u did %s channel[%d] proc msg end event cnt %u", t.uiReqId, t.acDid,
                  t.iChannel, d != nullptr ? d->struEvents.uiCount : 0u);
        if (m->iRoute == EVENT_ROUTE_CLOUD) EventCheck_DayDone(t.acDid, t.iChannel, t.acDay);
        // In cache mode 1 a device's events are not kept. They must be deleted after the callback,
        // which is given the stored list itself, and d must not be used from here on.
        if (NqCore_GetCacheWorkMode() == 1 && m->iRoute == EVENT_ROUTE_LOCAL) {
            Event_Store_DelDayEvents(t.acDid, t.iChannel, t.acDay, EVENT_ROUTE_LOCAL);
        }
        g_listTasks.erase(it);
        return;
    }
    ++t.iPageNo;
    t.bSent = false;
    // The next page gets the full time-out again, so a long day does not fail as long as each page
    // arrives in time.
    t.uiPageTick = Quil_GetTickCount();
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u did %s get pageno %u", t.uiReqId, t.acDid, static_cast<unsigned>(t.iPageNo));
}

// ---- checks (each pass) ----

void CheckCalenderTasks() {
    // Without a user token the tasks are dropped and no callback is made. The answer handlers are
    // taken back first, so a late answer finds nothing.
    if (!Event_HasUserToken()) {
        for (const auto &t : g_calTasks) Tras_TakeRspCbNode(t.uiSeqId);
        g_calTasks.clear();
        return;
    }
    for (auto it = g_calTasks.begin(); it != g_calTasks.end();) {
        // Tested before sending, so an expired task is reported and removed and not sent once
        // more.
        if (Since(it->uiCreated) >= EVENT_TIMEOUT_MS) {
            PFUN_NQ_EventCalender pfun = EventStore_CalenderCb();
            if (pfun != nullptr) pfun(static_cast<int>(it->req.uiReqId), nullptr, EVENT_CODE_TIMEOUT);
            Tras_TakeRspCbNode(it->uiSeqId);
            EVENT_LOG(QUIL_LOG_WARN, "reqid %u get event calender timeout", it->req.uiReqId);
            it = g_calTasks.erase(it);
            continue;
        }
        SendOrResend(*it, SendCalender);
        ++it;
    }
}

// Works like CheckCalenderTasks, but the time-out runs per page, and a task with request id 0 ends
// without a callback because its caller was served from the cache.
void CheckListTasks() {
    if (!Event_HasUserToken()) {
        for (const auto &t : g_listTasks) Tras_TakeRspCbNode(t.uiSeqId);
        g_listTasks.clear();
        return;
    }
    for (auto it = g_listTasks.begin(); it != g_listTasks.end();) {
        if (Since(it->uiPageTick) >= EVENT_TIMEOUT_MS) {
            Tras_TakeRspCbNode(it->uiSeqId);
            PFUN_NQ_EventDayList pfun = EventStore_DayListCb();
            if (pfun != nullptr && it->uiReqId != 0) pfun(static_cast<int>(it->uiReqId), nullptr, EVENT_CODE_TIMEOUT);
            EVENT_LOG(QUIL_LOG_WARN, "reqid %u did %s channel[%d] Get Event List Timeout no Response", it->uiReqId,
                      it->acDid, it->iChannel);
            // The day was not fetched: a later request must ask again.
            if (it->iRoute == EVENT_ROUTE_CLOUD) g_fetchedDays.erase(DayKey(it->acDid, it->iChannel, it->acDay));
            it = g_listTasks.erase(it);
            continue;
        }
        SendOrResend(*it, SendListPage);
        ++it;
    }
}

}  // namespace

// ---- shared helpers ----

int Event_HasUserToken(void) {
    char acToken[CFG_USER_TOKEN_LEN + 1] = {};
    // An empty token counts as none. When this turns 0, the next pass of the checks drops the
    // pending tasks.
    return Cfg_GetOwnerUserToken(acToken, sizeof(acToken)) == 0 && acToken[0] != '\0' ? 1 : 0;
}

// For platform messages. The value goes in through Kesta_Json_CreateStrWithNum and not as a plain
// number, as AddPlainNum does it for channel 7.
void Event_JsonAddNum(ST_KESTA_JSON *o, const char *pcKey, double d) {
    Kesta_Json_AddItemToObject(o, pcKey, Kesta_Json_CreateStrWithNum(d));
}

// A null text becomes an empty one, so the key is present in the message either way.
void Event_JsonAddText(ST_KESTA_JSON *o, const char *pcKey, const char *pcText) {
    Kesta_Json_AddItemToObject(o, pcKey, Kesta_Json_CreateString(pcText != nullptr ? pcText : ""));
}

// Builds the frame of a platform request. The caller fills *ppstruBody but must not delete it,
// since the returned object owns it. On failure null is returned and *ppstruBody is not written.
ST_KESTA_JSON *Event_NewPlatformMsg(const char *pcMethod, uint32_t uiSeqId, ST_KESTA_JSON **ppstruBody) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    if (o == nullptr || b == nullptr) {
        // One of the two may have been created, so both are released.
        Kesta_Json_Delete(o);
        Kesta_Json_Delete(b);
        return nullptr;
    }
    Event_JsonAddText(o, "METHOD", pcMethod);
    Event_JsonAddNum(o, "SEQID", uiSeqId);
    Kesta_Json_AddItemToObject(o, "BODY", b);
    *ppstruBody = b;
    return o;
}

// Takes over pstruMsg on every path. Returns 0 only when the answer handler is registered and the
// link accepted the text; otherwise no handler is left behind.
int Event_SendToPlatform(uint32_t uiSeqId, PFUN_TRAS_RSP_CB pfunCb, uint8_t ucClass, uint8_t ucCmd,
                         ST_KESTA_JSON *pstruMsg) {
    char *pcText = Kesta_Json_Print(pstruMsg);
    Kesta_Json_Delete(pstruMsg);
    if (pcText == nullptr) return -1;
    int iRet = -1;
    // Registered before the send, because the answer comes in on another thread and may be there
    // before TrasLink_SendMsg returns.
    if (Tras_AddRspCbNode(uiSeqId, pfunCb) != nullptr) {
        if (TrasLink_SendMsg(ucClass, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText))) > 0) {
            iRet = 0;
        } else {
            Tras_TakeRspCbNode(uiSeqId);
        }
    }
    // The log gets a masked copy. If that cannot be made, an empty text is logged and not the real
    // message. The copy is released with free, the printed text with Kesta_Json_DePrint.
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText);
    EVENT_LOG(QUIL_LOG_INFO, "diza %u send req msg %s ret %d", uiSeqId, pcMasked != nullptr ? pcMasked : "", iRet);
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
    return iRet;
}

namespace {
// Carries the search through the void pointer: the lambda is passed as a plain function pointer
// and so cannot capture anything.
struct OwnerLookup {
    const char *pcDid;
    char *pcOut;
    size_t uiSize;
};
}  // namespace

// Writes the owner id of the first group entry in use that names this device, or an empty text if
// there is none. pcOut must have room for at least one byte.
void Event_OwnerOf(const char *pcDid, char *pcOut, size_t uiSize) {
    pcOut[0] = '\0';
    OwnerLookup ctx = {pcDid, pcOut, uiSize};
    Cfg_ForEachGroupDevice(
        [](const stru_CFG_GROUP_DEV_VIEW *v, void *pv) {
            auto *c = static_cast<OwnerLookup *>(pv);
            // The callback returns nothing and so cannot stop the walk; a filled pcOut marks the
            // search as done and makes the remaining entries return at once.
            if (c->pcOut[0] != '\0' || v->pcOwnerId == nullptr || v->ucGroupUsed == 0 || v->ucDeviceUsed == 0) return;
            if (v->pcDid != nullptr && std::strcmp(v->pcDid, c->pcDid) == 0) {
                Quil_Snprintf(c->pcOut, c->uiSize, "%s", v->pcOwnerId);
            }
        },
        &ctx);
}

// ---- producers ----

int Event_GetEventCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcFromDay,
                           const char *pcEndDay, int iRoute) {
    EVENT_LOG(QUIL_LOG_INFO, "Get event calender req route store reqid [%u] device id [%s] channel[%d] from day [%s]",
              uiReqId, pcDid != nullptr ? pcDid : "", iChannel, pcFromDay != nullptr ? pcFromDay : "");
    if (Event_CheckKey(pcDid, iChannel, nullptr) != 0) return -1;
    auto *m = static_cast<stru_EVENT_MSG_GET_CALENDER *>(
        Event_NewMsg(EVENT_MSG_GET_CALENDER, sizeof(stru_EVENT_MSG_GET_CALENDER)));
    if (m == nullptr) return -1;
    m->uiReqId = uiReqId;
    m->iRoute = iRoute;
    m->iChannel = iChannel;
    Event_CopyText(m->acDid, pcDid);
    Event_CopyText(m->acFromDay, pcFromDay);
    Event_CopyText(m->acEndDay, pcEndDay);
    // The result only says whether the request was queued. The days, or an error code, come later
    // through the calendar callback.
    return Event_PushQueueMsg(m);
}

// Queues a day list request. A day is required here, while a calendar request has none to check.
// As with the calendar, the return value speaks for the queueing only.
int Event_GetEventList(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, int iRoute,
                       int iPageSize) {
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u Get event list req route[%u]  pucDeviceId [%s] channel[%d] day [%s]", uiReqId,
              static_cast<unsigned>(iRoute), pcDid != nullptr ? pcDid : "", iChannel, pcDay != nullptr ? pcDay : "");
    if (pcDay == nullptr || Event_CheckKey(pcDid, iChannel, pcDay) != 0) return -1;
    auto *m = static_cast<stru_EVENT_MSG_GET_LIST *>(Event_NewMsg(EVENT_MSG_GET_LIST, sizeof(stru_EVENT_MSG_GET_LIST)));
    if (m == nullptr) return -1;
    m->uiReqId = uiReqId;
    m->iRoute = iRoute;
    m->iPageSize = iPageSize;
    m->iChannel = iChannel;
    Event_CopyText(m->acDid, pcDid);
    Event_CopyText(m->acDay, pcDay);
    return Event_PushQueueMsg(m);
}

namespace {

bool InProduct() { return DevCfg_GetProductFlag() == 1; }

}  // namespace

// Returns 1 for success and 0 for failure, the reverse of most calls here, which is why callers
// compare with 1. pcDid needs the 33 bytes that callers provide.
int Event_SplitDevice(const char *pcDevice, char *pcDid, int32_t *piChannel) {
    return pcDevice != nullptr && NQ_SplitPeerDid(pcDevice, pcDid, piChannel) == 0 && pcDid[0] != '\0' ? 1 : 0;
}

namespace {}  // namespace

// Refuses early without a user token, since CheckCalenderTasks would drop the task and the caller
// would never hear back.
int NQ_GetPeerEventCalender(uint32_t uiReqId, const char *pcDevice, const char *pcFromDay, const char *pcEndDay) {
    char acDid[33];
    int32_t iChannel = -1;
    if (!Event_HasUserToken() || InProduct() || Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) return -1;
    return Event_GetEventCalender(uiReqId, acDid, iChannel, pcFromDay, pcEndDay, EVENT_ROUTE_LOCAL);
}

// The end day is passed empty, as the platform request has no field for it.
int NQ_GetCloudEventCalender(uint32_t uiReqId, const char *pcDevice, const char *pcFromDay) {
    char acDid[33];
    int32_t iChannel = -1;
    if (!Event_HasUserToken() || InProduct() || Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) return -1;
    return Event_GetEventCalender(uiReqId, acDid, iChannel, pcFromDay, "", EVENT_ROUTE_CLOUD);
}

// Production mode gives -1 like the calendar: a 0 there would promise a callback that never comes.
int NQ_GetPeerEventList(uint32_t uiReqId, const char *pcDevice, const char *pcDay) {
    char acDid[33];
    int32_t iChannel = -1;
    if (InProduct() || Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) return -1;
    // The page size given here is a default; EventReq_CreateListTask puts a smaller protocol's own
    // size in its place for old devices with an old enough SDK.
    return Event_GetEventList(uiReqId, acDid, iChannel, pcDay, EVENT_ROUTE_LOCAL, EVENT_PAGE_DEVICE);
}

int NQ_GetCloudEventList(uint32_t uiReqId, const char *pcDevice, const char *pcDay) {
    char acDid[33];
    int32_t iChannel = -1;
    if (pcDay == nullptr || pcDay[0] == '\0' || InProduct() || Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) {
        return -1;
    }
    return Event_GetEventList(uiReqId, acDid, iChannel, pcDay, EVENT_ROUTE_CLOUD, EVENT_PAGE_CLOUD);
}

// ---- the event task ----

void EventReq_CreateListTask(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, int iPageSize,
                             int iRoute, uint32_t uiPushFlag) {
    // An equal task that is still running is reused with its own request id and position. Only its
    // push flag can change, and only upwards, so a wish for a notice is not lost.
    for (auto &t : g_listTasks) {
        if (t.iRoute == iRoute && t.iChannel == iChannel && std::strncmp(t.acDid, pcDid, sizeof(t.acDid)) == 0 &&
            std::strncmp(t.acDay, pcDay, sizeof(t.acDay)) == 0) {
            if (uiPushFlag > t.uiPush) t.uiPush = uiPushFlag;
            return;
        }
    }
    stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, iChannel, pcDay, iRoute);
    if (d == nullptr) return;
    // A platform day marked finished needs no further request. Device days are asked for again
    // each time.
    if (iRoute == EVENT_ROUTE_CLOUD && d->iFinished != 0) return;
    ListTask t = {};
    t.uiReqId = uiReqId;
    t.uiPush = uiPushFlag;
    t.iRoute = iRoute;
    t.iPageSize = iPageSize;
    t.iPageNo = 1;
    t.iChannel = iChannel;
    Event_CopyText(t.acDid, pcDid);
    Event_CopyText(t.acDay, pcDay);
    t.uiPageTick = Quil_GetTickCount();
    uint32_t uiSdk = 0;
    // The size must sit in the task and not just in the request, because ProcListRsp compares it
    // with the number of events received to find the last page.
    if (iRoute == EVENT_ROUTE_LOCAL && OldDevice(pcDid, &uiSdk) && uiSdk <= EVENT_OLD_SDK_VERSION) {
        t.iPageSize = EVENT_PAGE_OLD_DEVICE;
    }
    auto *newest =
        static_cast<stru_EVENT_NODE *>(d->struEvents.pstruHead != nullptr ? d->struEvents.pstruHead->pvOwner : nullptr);
    // The cached event at the head gives the start position. A device day with cached events
    // starts with the probe, one without skips it, and a platform day keeps iCheck at 0.
    if (newest != nullptr) {
        Event_CopyText(t.acBeginLocalEid, newest->acLocalEid);
        Event_CopyText(t.acBeginTime, newest->acCreateTime);
        if (iRoute == EVENT_ROUTE_LOCAL) t.iCheck = 1;
    } else if (iRoute == EVENT_ROUTE_LOCAL) {
        t.iCheck = 2;
    }
    g_listTasks.push_back(t);
    EVENT_LOG(QUIL_LOG_INFO, "reqid %u did [%s] chan[%d] update event create time [%s] pushflag [%u] checkflag %u",
              uiReqId, t.acDid, iChannel, t.acBeginTime, uiPushFlag, static_cast<unsigned>(t.iCheck));
}

int EventEdit_ProcMsg(void *pvMsg);
void EventEdit_RunChecks(void);
void EventEdit_Destroy(void);
int EventEdit_FreeMsgLists(void *pvMsg);

// Dispatches one queue message. The size is compared before each cast, so a message too short for
// its type is not read; it is ignored but still counts as handled. Types unknown here go to
// EventEdit_ProcMsg. Lists in the message are released separately by EventReq_FreeMsgLists.
int EventReq_ProcMsg(void *pvMsg) {
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    switch (h->usType) {
        case EVENT_MSG_GET_CALENDER:
            if (h->usSize == sizeof(stru_EVENT_MSG_GET_CALENDER)) {
                ProcGetCalender(static_cast<stru_EVENT_MSG_GET_CALENDER *>(pvMsg));
            }
            return 1;
        case EVENT_MSG_CALENDER_RSP:
            if (h->usSize == sizeof(stru_EVENT_MSG_CALENDER_RSP)) {
                ProcCalenderRsp(static_cast<stru_EVENT_MSG_CALENDER_RSP *>(pvMsg));
            }
            return 1;
        case EVENT_MSG_GET_LIST:
            if (h->usSize == sizeof(stru_EVENT_MSG_GET_LIST))
                ProcGetList(static_cast<stru_EVENT_MSG_GET_LIST *>(pvMsg));
            return 1;
        case EVENT_MSG_LIST_RSP:
            if (h->usSize == sizeof(stru_EVENT_MSG_LIST_RSP))
                ProcListRsp(static_cast<stru_EVENT_MSG_LIST_RSP *>(pvMsg));
            return 1;
        case EVENT_MSG_ADD_AUTO_CHECK:
        case EVENT_MSG_DEL_AUTO_CHECK:
        case EVENT_MSG_RELOAD_AUTO_CHECK: {
            if (h->usSize != sizeof(stru_EVENT_MSG_AUTO_CHECK)) return 1;
            auto *m = static_cast<stru_EVENT_MSG_AUTO_CHECK *>(pvMsg);
            if (h->usType == EVENT_MSG_RELOAD_AUTO_CHECK) {
                EventCheck_Load();
            } else if (h->usType == EVENT_MSG_ADD_AUTO_CHECK) {
                stru_CFG_DEV_VIEW view = {};
                // A check is only set up for a device that the configuration store already knows,
                // because its type decides whether one is wanted.
                if (Cfg_GetPeerDevView(m->acDid, &view) != 0) {
                    EVENT_LOG(QUIL_LOG_WARN, "Get peer[%s] device info is nil", m->acDid);
                } else if (view.uiDevType != 4 && view.uiDevType != 3103) {
                    EventCheck_Create(m->acDid);
                }
            } else {
                // Every record of the device goes, whatever its channel: one made while a recorder was still unknown
                // has channel -1 and would keep the platform polled for a removed device.
                EventCheck_Disable(m->acDid, INT32_MIN);
            }
            return 1;
        }
        default:
            return EventEdit_ProcMsg(pvMsg);
    }
}

void EventReq_RunChecks(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // A missing transport base counts as net type 0, which skips the background check below.
    const int iNet = b != nullptr ? b->ucNetType : 0;
    // Only the background check depends on the network and the authorisation. Pending tasks are
    // looked at on each pass, so they also time out while the link is down.
    if (iNet != 0 && iNet != 4 && TrasLink_IsAuthorised() == 1) EventCheck_Pass();
    CheckCalenderTasks();
    CheckListTasks();
    // The two calls above run without a token too, since that is when they clear their lists.
    if (Event_HasUserToken()) EventEdit_RunChecks();
}

// Drops all tasks without any callback. The fetched days go as well, so past days can be asked of
// the platform again.
void EventReq_DropTasks(void) {
    for (const auto &t : g_calTasks) Tras_TakeRspCbNode(t.uiSeqId);
    for (const auto &t : g_listTasks) Tras_TakeRspCbNode(t.uiSeqId);
    g_calTasks.clear();
    g_listTasks.clear();
    g_fetchedDays.clear();
}

// Lets platform days be asked for again: one day, or with a null pcDay all days of this device and
// channel.
void EventReq_ForgetFetched(const char *pcDid, int iChannel, const char *pcDay) {
    if (pcDay != nullptr) {
        g_fetchedDays.erase(DayKey(pcDid, iChannel, pcDay));
        return;
    }
    // Keys are "<did>-<day>" or "<did>-<channel>-<day>": only a whole day after the prefix is this device's.
    const std::string prefix = DayKey(pcDid, iChannel, "");
    // The set is sorted, so keys with the same prefix lie side by side: the walk starts at the
    // first and stops at the first that differs.
    auto it = g_fetchedDays.lower_bound(prefix);
    while (it != g_fetchedDays.end() && it->compare(0, prefix.size(), prefix) == 0) {
        // For channel -1 the prefix "DEV1-" also fits "DEV1-2-2024-05-01". What follows there is
        // "2-2024-05-01", not a day, so the key of channel 2 stays.
        if (Quil_IdCheck(QUIL_ID_DAY, it->c_str() + prefix.size()) == 0) {
            it = g_fetchedDays.erase(it);
        } else {
            ++it;
        }
    }
}

void EventReq_Destroy(void) {
    EventReq_DropTasks();
    EventEdit_Destroy();
    EventCheck_Destroy();
}

// Releases the records hanging on a message, not the message itself. The type and size tests match
// those of EventReq_ProcMsg, so a message of the wrong size is not read as a list.
int EventReq_FreeMsgLists(void *pvMsg) {
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    if (h->usType == EVENT_MSG_CALENDER_RSP && h->usSize == sizeof(stru_EVENT_MSG_CALENDER_RSP)) {
        FreeDays(&static_cast<stru_EVENT_MSG_CALENDER_RSP *>(pvMsg)->struDays);
        return 1;
    }
    if (h->usType == EVENT_MSG_LIST_RSP && h->usSize == sizeof(stru_EVENT_MSG_LIST_RSP)) {
        Event_FreeNodeList(&static_cast<stru_EVENT_MSG_LIST_RSP *>(pvMsg)->struEvents);
        return 1;
    }
    return EventEdit_FreeMsgLists(pvMsg);
}

// ---- legacy channel 7 ----

int Event_RecvDataFormPeer(uint8_t /*ucType*/, const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen) {
    if (pucMsg == nullptr || uiLen == 0 || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return -1;
    // Parsed with its length: the bytes need not end with a NUL.
    ST_KESTA_JSON *root = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(pucMsg), uiLen);
    if (root == nullptr) return -1;
    const char *pcType = nullptr;
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(root, "msgtype"), &pcType);
    int iRet = 0;
    // An old device's answer carries the same msgtype as the request that SendCalender or
    // SendListPage sent.
    if (pcType != nullptr && std::strcmp(pcType, "queryCalendar") == 0) {
        OldCalenderRsp(root);
    } else if (pcType != nullptr && std::strcmp(pcType, "queryList") == 0) {
        OldListRsp(root);
    } else {
        EVENT_LOG(QUIL_LOG_INFO, "event channel message of %s not handled", pcDid);
        iRet = -1;
    }
    // The parsed tree is released here for every type, as the two handlers above only read it.
    Kesta_Json_Delete(root);
    return iRet;
}

// Hands out the two handlers for current devices' answers. They are local to this source, so these
// pointers are the way for the command client to reach them.
void EventReq_GetCmdSlots(stru_EVENT_CMD_SLOTS *pstruSlots) {
    pstruSlots->pfunRecvGetEventListRspFromPeer = RecvListRspFromPeer;
    pstruSlots->pfunPushCalenderRsp = PushCalenderRsp;
}
