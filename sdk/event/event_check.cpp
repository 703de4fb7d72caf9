// The background check of the user's cameras: each camera's cloud calendar, its new-event count, then a walk back
// through the calendar's days, at most five requests on the way, all calendars before any count and all counts
// before any walk.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "event/event_request.h"
#include "nimbal_cfg.h"
#include "transport/link_seam.h"

// State of one camera's check. EventCheck_Pass sends the requests and moves iStep on; the answers
// come back through RecvCountRsp, EventCheck_TakeCalender and EventCheck_DayDone, which set
// iState.
struct stru_EVENT_CHECK_NODE {
    int iActive;
    // Days the walk may still take, counted down for fetched days and for days that were already
    // complete.
    uint32_t uiDaysLeft;
    // 1 when struCalender may lack days. EventCheck_Pass looks at it only in step 0;
    // EventCheck_CalenderFresh refuses to hand out the list while it is set.
    int iStale;
    // Cloud events already stored for acNewestDay when the record was set up; RecvCountRsp
    // subtracts them.
    int iNewestCount;
    // 0 calendar, 1 count, 2 walk.
    int iStep;
    // 0 ready to send, 1 waiting for an answer, 2 answered; the next pass turns 2 into 0 and,
    // below step 2, raises iStep.
    int iState;
    int64_t llSentTime;
    // Id of the latest request, by which an answer finds its record; 0 matches none.
    uint32_t uiSeqId;
    int iChannel;
    char acDid[32];
    char acToday[32];
    // Newest day of the stored calendar at set-up, empty if there was none. A calendar fetched
    // later does not change it.
    char acNewestDay[32];
    // Day the walk stands on. It points into struCalender, so it must be reset whenever that list
    // is freed.
    stru_EVENT_DAY_ENTRY *pstruCurDay;
    stru_QUIL_LIST struCalender; /* stru_EVENT_DAY_ENTRY, oldest first */
};

namespace {

constexpr uint32_t kDefaultLoopDays = 3;
constexpr int kDaysBack = 30;
// Compared with >, so five requests can be under way: a pass goes on at a count of 4 and stops at
// 5.
constexpr int kMaxBusy = 4;
constexpr uint32_t kCloudStorageType = 1010;

// Records are never freed while the module lives (they are switched off), so pointers to them stay valid.
std::list<stru_EVENT_CHECK_NODE> g_records;
// Highest step that any record may work on. It rises only after a pass with nothing under way,
// which keeps the cameras in step with each other.
int g_iPhase = 0;
int g_iDaysBack = kDaysBack;
// Oldest day the walks may reach for now. It starts at today and moves back one day at a time for
// all cameras together, so recent days are fetched first everywhere.
char g_acCheckDay[16] = "";

void FreeCalender(stru_EVENT_CHECK_NODE &r) {
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(&r.struCalender)) != nullptr) free(pv);
    r.pstruCurDay = nullptr;
}

stru_EVENT_DAY_ENTRY *LastEntry(stru_QUIL_LIST *l) {
    return l->pstruTail != nullptr ? static_cast<stru_EVENT_DAY_ENTRY *>(l->pstruTail->pvOwner) : nullptr;
}

stru_EVENT_DAY_ENTRY *EntryBefore(stru_EVENT_DAY_ENTRY *e) {
    return (e != nullptr && e->struNode.pstruPrev != nullptr)
               ? static_cast<stru_EVENT_DAY_ENTRY *>(e->struNode.pstruPrev->pvOwner)
               : nullptr;
}

// "LoopDays" of the cloud-storage service entry (AIIoT 1010, id 0); 0 when there is none.
uint32_t LoopDays(const char *pcDid) {
    stru_NQ_INNERIOT_INFO *info = NQ_GetInnerIotInfo(pcDid);
    if (info == nullptr) return 0;
    uint32_t uiDays = 0;
    stru_QUIL_LIST_ITER it;
    for (auto *n = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopHead(&info->struAIIoTList, &it)); n != nullptr;
         n = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopNext(&info->struAIIoTList, &it))) {
        // The first entry that fits and has a text decides alone; the loop ends there even if its
        // LoopDays is missing or not positive, and the result is then 0.
        if (n->AIIoTType != kCloudStorageType || n->AIIoTID != 0 || n->Prop == nullptr) continue;
        // strnlen stops at a terminator inside the stored length and never reads past that length
        // if there is none.
        ST_KESTA_JSON *p = Kesta_Json_ParseWithLength(n->Prop, strnlen(n->Prop, n->uiPropLen));
        int iDays = 0;
        if (p != nullptr && Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(p, "LoopDays"), &iDays) == 0 &&
            iDays > 0) {
            uiDays = static_cast<uint32_t>(iDays);
        }
        Kesta_Json_Delete(p);
        break;
    }
    return uiDays;
}

int RecvCountRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

// Asks for the counts of every calendar day from acNewestDay on, or of today alone if nothing was
// stored. With 2024-05-08 as newest, a list of 05-07, 05-08 and 05-09 sends the last two.
void SendCount(stru_EVENT_CHECK_NODE &r) {
    ST_KESTA_JSON *body = nullptr;
    ST_KESTA_JSON *msg = Event_NewPlatformMsg("3534", r.uiSeqId, &body);
    // Without a message nothing is sent, yet EventCheck_Pass still marks the record as waiting, so
    // the timeout brings the next try.
    if (msg == nullptr) return;
    Event_JsonAddText(body, "DID", r.acDid);
    ST_KESTA_JSON *arr = Kesta_Json_CreateArray();
    if (r.acNewestDay[0] == '\0') {
        Kesta_Json_AddItemToArray(arr, Kesta_Json_CreateString(r.acToday));
    } else {
        stru_QUIL_LIST_ITER it;
        for (auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopHead(&r.struCalender, &it)); d != nullptr;
             d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopNext(&r.struCalender, &it))) {
            if (std::strncmp(d->acDay, r.acNewestDay, sizeof(d->acDay)) >= 0) {
                Kesta_Json_AddItemToArray(arr, Kesta_Json_CreateString(d->acDay));
            }
        }
    }
    Kesta_Json_AddItemToObject(body, "Dates", arr);
    Event_JsonAddNum(msg, "ChannelNum", r.iChannel);
    Event_SendToPlatform(r.uiSeqId, RecvCountRsp, 0x35, 0x34, msg);
}

// The answer arrives on the transport thread: the records are the event task's, so it takes the event lock.
int RecvCountRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    EventStore_Lock();
    stru_EVENT_CHECK_NODE *rec = nullptr;
    for (auto &r : g_records) {
        // Id 0 is ruled out because a record that has sent nothing still holds 0.
        if (r.iActive == 1 && r.uiSeqId == uiSeqId && uiSeqId != 0) rec = &r;
    }
    if (rec != nullptr && iCode == 0) {
        int iSum = 0;
        const ST_KESTA_JSON *arr = Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "Dates");
        if (Kesta_Json_GetType(arr) == KESTA_JSON_ARRAY) {
            for (const ST_KESTA_JSON *el = Kesta_Json_GetChild(arr); el != nullptr; el = Kesta_Json_GetNext(el)) {
                int n = 0;
                if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(el, "EventNum"), &n) == 0) iSum += n;
            }
        }
        EVENT_LOG(QUIL_LOG_INFO, "diza %u recv rsp json, set new event count %d day %s msg rsp code 0", uiSeqId, iSum,
                  rec->acToday);
        PFUN_NQ_EventDayUpdated pfun = EventStore_DayUpdatedCb();
        if (pfun != nullptr) {
            char acName[64];
            Event_DeviceName(acName, sizeof(acName), rec->acDid, rec->iChannel);
            // The asked days include the newest stored one, so its known events are taken off: 15
            // counted with 12 already stored reports 3 new. The callback runs with the event lock
            // held.
            pfun(acName, iSum - rec->iNewestCount, rec->acToday, EVENT_ROUTE_CLOUD);
        }
        // Reached only with code 0. After another code the record stays in state 1 until the
        // timeout lets it ask again.
        rec->iState = 2;
    }
    EventStore_Unlock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Text that does not parse as three numbers, or a date mktime refuses, leaves the day as it was.
void MoveBackOneDay(char (&acDay)[16]) {
    int y = 0, m = 0, d = 0;
    if (std::sscanf(acDay, "%d-%d-%d", &y, &m, &d) != 3) return;
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    // May become 0, which mktime turns into the last day of the month before: 2024-03-01 gives
    // 2024-02-29.
    t.tm_mday = d - 1;
    // Noon keeps a daylight-saving shift of an hour from changing the date.
    t.tm_hour = 12;
    t.tm_isdst = -1;
    if (mktime(&t) == static_cast<time_t>(-1)) return;
    Quil_Snprintf(acDay, sizeof(acDay), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
}

}  // namespace

stru_EVENT_CHECK_NODE *EventCheck_Find(const char *pcDid, int iChannel) {
    if (pcDid == nullptr) return nullptr;
    for (auto &r : g_records) {
        if (r.iActive == 1 && r.iChannel == iChannel && std::strncmp(r.acDid, pcDid, sizeof(r.acDid)) == 0) return &r;
    }
    return nullptr;
}

// Sets up or resets the record of a camera from what is already stored. Switched-off records are
// found too and reused, so a device id never gets a second record for channel -1.
void EventCheck_Create(const char *pcDid) {
    if (Event_CheckKey(pcDid, -1, nullptr) != 0) return;
    stru_EVENT_CHECK_NODE *rec = nullptr;
    for (auto &r : g_records) {
        if (r.iChannel == -1 && std::strncmp(r.acDid, pcDid, sizeof(r.acDid)) == 0) rec = &r;
    }
    if (rec == nullptr) {
        g_records.emplace_back();
        rec = &g_records.back();
        // The zeroed list must count as empty, as FreeCalender runs on it right below.
        std::memset(rec, 0, sizeof(*rec));
    }
    FreeCalender(*rec);
    // Off while the fields are rebuilt, and on again only as the last step, so EventCheck_Find
    // does not return a half-filled record.
    rec->iActive = 0;
    rec->uiDaysLeft = kDefaultLoopDays;
    rec->iStale = 1;
    rec->iStep = 0;
    rec->iState = 0;
    rec->llSentTime = 0;
    rec->iNewestCount = 0;
    rec->iChannel = -1;
    Event_CopyText(rec->acDid, pcDid);
    Event_Today(rec->acToday, sizeof(rec->acToday));
    rec->acNewestDay[0] = '\0';
    const uint32_t uiLoop = LoopDays(pcDid);
    if (uiLoop > 0) rec->uiDaysLeft = uiLoop;
    Event_Store_LoadCalender(pcDid, -1, &rec->struCalender);
    stru_EVENT_DAY_ENTRY *last = LastEntry(&rec->struCalender);
    if (last != nullptr) {
        stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(pcDid, -1, last->acDay, EVENT_ROUTE_CLOUD);
        rec->iNewestCount = d != nullptr ? static_cast<int>(d->struEvents.uiCount) : 0;
        rec->pstruCurDay = last;
        Event_CopyText(rec->acNewestDay, last->acDay);
        // If the stored calendar already reaches today, step 0 needs no request and passes
        // straight on.
        if (std::strncmp(last->acDay, rec->acToday, sizeof(last->acDay)) == 0) rec->iStale = 0;
    }
    rec->iActive = 1;
}

void EventCheck_Disable(const char *pcDid, int iChannel) {
    if (pcDid == nullptr) return;
    for (auto &r : g_records) {
        // INT32_MIN stands for all channels of the device. The record and its calendar stay in
        // memory, only its use ends.
        if (std::strncmp(r.acDid, pcDid, sizeof(r.acDid)) == 0 && (iChannel == INT32_MIN || r.iChannel == iChannel)) {
            r.iActive = 0;
        }
    }
}

void EventCheck_Load(void) {
    Event_Today(g_acCheckDay, sizeof(g_acCheckDay));
    // Collected first: the visitor runs under the group store's lock and must not reach back into other stores.
    std::vector<std::string> dids;
    Cfg_ForEachGroupDevice(
        [](const stru_CFG_GROUP_DEV_VIEW *v, void *pv) {
            if (v->ucGroupUsed == 0 || v->ucDeviceUsed == 0 || v->pcDid == nullptr || v->pcDid[0] == '\0') return;
            static_cast<std::vector<std::string> *>(pv)->emplace_back(v->pcDid);
        },
        &dids);
    for (const auto &did : dids) {
        stru_CFG_DEV_VIEW view = {};
        // A device is left out only if its view could be read and names one of these types; an
        // unreadable view still gets a record. A device listed in two groups is simply set up
        // twice on the same record.
        if (Cfg_GetPeerDevView(did.c_str(), &view) == 0 && (view.uiDevType == 4 || view.uiDevType == 3103)) continue;
        EventCheck_Create(did.c_str());
    }
}

// One round over all records, to be called again and again: each record takes at most one small
// move per call, and the shared phase and day move only when no request is under way.
void EventCheck_Pass(void) {
    if (g_records.empty()) return;
    int iBusy = 0;
    const int64_t llNow = Quil_Time();
    for (auto &r : g_records) {
        if (r.iStep > g_iPhase || r.iActive != 1) continue;
        if (iBusy > kMaxBusy) break;
        if (r.iState == 1) {
            ++iBusy;
            // The record still counts as busy in this pass, and the next one sends its request
            // anew.
            if (llNow - r.llSentTime > EVENT_CHECK_TIMEOUT_S) r.iState = 0;
            continue;
        }
        if (r.iState == 2) {
            if (r.iStep < 2) ++r.iStep;
            r.iState = 0;
            continue;
        }
        bool bSent = false;
        if (r.iStep == 0) {
            if (r.iStale != 0) {
                r.uiSeqId = Quil_GetSessionId();
                Event_GetEventCalender(r.uiSeqId, r.acDid, r.iChannel, "1970-01-01", "", EVENT_ROUTE_CLOUD);
                bSent = true;
            } else {
                r.iStep = 1;
            }
        } else if (r.iStep == 1) {
            if (r.pstruCurDay == nullptr) {
                r.uiSeqId = Quil_GetSessionId();
                SendCount(r);
                bSent = true;
            } else {
                r.iStep = 2;
            }
        } else if (r.pstruCurDay != nullptr && r.uiDaysLeft > 0 &&
                   std::strncmp(g_acCheckDay, r.pstruCurDay->acDay, sizeof(g_acCheckDay)) <= 0) {
            // Reached only while the record's day is not older than the shared check day. With the
            // check day at 2024-05-09, a camera standing on 05-08 waits.
            stru_EVENT_DAY_NODE *d =
                Event_Store_GetEventDayNode(r.acDid, r.iChannel, r.pstruCurDay->acDay, EVENT_ROUTE_CLOUD);
            // A complete day costs no request but still uses up one of the days left.
            if (d != nullptr && d->iComplete != 0) {
                r.pstruCurDay = EntryBefore(r.pstruCurDay);
                --r.uiDaysLeft;
            } else {
                r.uiSeqId = Quil_GetSessionId();
                Event_GetEventList(r.uiSeqId, r.acDid, r.iChannel, r.pstruCurDay->acDay, EVENT_ROUTE_CLOUD,
                                   EVENT_PAGE_CLOUD);
                bSent = true;
            }
        }
        if (bSent) {
            r.llSentTime = llNow;
            r.iState = 1;
            ++iBusy;
        }
    }
    if (iBusy == 0) {
        // The phase rises first, 0 to 1 to 2; after that each idle pass opens one older day, until
        // 30 steps back are used up.
        if (g_iPhase < 2) {
            ++g_iPhase;
        } else if (g_iDaysBack > 0) {
            MoveBackOneDay(g_acCheckDay);
            --g_iDaysBack;
        }
    }
}

void EventCheck_Destroy(void) {
    // The entries are separate blocks that the list of records does not free by itself, so they go
    // before the records.
    for (auto &r : g_records) FreeCalender(r);
    g_records.clear();
    g_iPhase = 0;
    g_iDaysBack = kDaysBack;
    g_acCheckDay[0] = '\0';
}

int EventCheck_IsOwnSeq(const stru_EVENT_CHECK_NODE *pstruRec, uint32_t uiSeqId) {
    return pstruRec != nullptr && uiSeqId != 0 && pstruRec->uiSeqId == uiSeqId ? 1 : 0;
}

int EventCheck_CalenderFresh(stru_EVENT_CHECK_NODE *r, stru_QUIL_LIST **ppstruDays) {
    char acToday[16];
    Event_Today(acToday, sizeof(acToday));
    // The date has changed since the record was last dated, so even a list that was fresh
    // yesterday must be fetched again.
    if (std::strncmp(acToday, r->acToday, sizeof(acToday)) > 0) {
        Event_CopyText(r->acToday, acToday);
        r->iStale = 1;
        return 0;
    }
    if (r->iStale != 0) return 0;
    *ppstruDays = &r->struCalender;
    return 1;
}

// Moves the entries over without copying, so pstruDays ends up empty and the record owns them.
// They are appended in the order given, which must be oldest first, as the walk starts at the
// tail.
void EventCheck_TakeCalender(stru_EVENT_CHECK_NODE *r, stru_QUIL_LIST *pstruDays) {
    FreeCalender(*r);
    void *pv;
    while ((pv = Quil_list_NodeRmvHead(pstruDays)) != nullptr) {
        auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(pv);
        Quil_List_NodeAddTail(&r->struCalender, &d->struNode);
    }
    r->pstruCurDay = LastEntry(&r->struCalender);
    // Only a record waiting in step 0 is moved on; a calendar fetched at another time just
    // replaces the list.
    if (r->iStep == 0 && r->iState == 1) {
        r->iState = 2;
        r->iStale = 0;
    }
}

void EventCheck_MarkStale(const char *pcDid, int iChannel) {
    stru_EVENT_CHECK_NODE *r = EventCheck_Find(pcDid, iChannel);
    if (r != nullptr) r->iStale = 1;
}

void EventCheck_DayDone(const char *pcDid, int iChannel, const char *pcDay) {
    stru_EVENT_CHECK_NODE *r = EventCheck_Find(pcDid, iChannel);
    // Only the walk's own day moves the walk: an application's fetch of another day leaves it where it is.
    if (r == nullptr || r->iStep != 2 || r->iState != 1 || r->pstruCurDay == nullptr ||
        std::strncmp(r->pstruCurDay->acDay, pcDay, sizeof(r->pstruCurDay->acDay)) != 0) {
        return;
    }
    // Steps to the next older day. At the oldest entry this becomes null, which ends the walk even
    // with days left.
    r->pstruCurDay = EntryBefore(r->pstruCurDay);
    if (r->uiDaysLeft > 0) --r->uiDaysLeft;
    r->iState = 2;
}

void EventCheck_NoticeDay(const char *pcDid, int iChannel, const char *pcDay) {
    stru_EVENT_CHECK_NODE *r = EventCheck_Find(pcDid, iChannel);
    if (r == nullptr) return;
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopHead(&r->struCalender, &it)); d != nullptr;
         d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopNext(&r->struCalender, &it))) {
        if (std::strncmp(d->acDay, pcDay, sizeof(d->acDay)) == 0) return;
    }
    // An event on a day the calendar does not list shows that the list is out of date; a listed
    // day changes nothing.
    r->iStale = 1;
}
