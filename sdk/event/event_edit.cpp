// Cloud event edits: notes and AI marks (3522), deletions (3526), their answers, and the handled flags kept in the
// store only.
#include <cstdlib>
#include <cstring>
#include <list>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "event/event_request.h"
#include "nimbal_cfg.h"
#include "transport/tras_rsp.h"

namespace {

// One pending edit, from the moment ProcEdit takes it off the queue until its answer or its
// timeout. The struct has no destructor for the heap nodes in struEvents, so FreeReq must run
// before an entry is erased.
struct EditReq {
    uint32_t uiCreated;
    // Tick of the latest send; it means nothing until bSent is true.
    uint32_t uiLastSent;
    bool bSent;
    // The caller's id, unchanged over resends and handed back through the device callback at the
    // end.
    uint32_t uiReqId;
    // Id of the latest send: 0 until EventEdit_RunChecks first sends the edit, then a new value
    // for each resend.
    uint32_t uiSeqId;
    int iRoute;
    int iCtrl;
    // Scope of a delete: 1 for the whole device, 2 for one day, 0 for the events listed in
    // struEvents. A note edit carries 0 and does not send it.
    int iFlag;
    int iChannel;
    char acDid[32];
    char acDay[64];
    stru_QUIL_LIST struEvents;
};

// ProcEdit adds entries; ProcEditRsp, EventEdit_RunChecks and EventEdit_Destroy remove them. No
// lock guards the list, so these must not run at the same time. The public calls and the response
// callback post queue messages and never touch it.
std::list<EditReq> g_edits;

// Folds the head and next calls into one, so a loop reads as a plain for statement that ends on
// null. The cast is unchecked: T must be the type whose pointer was given to Quil_list_NodeInit.
template <typename T>
T *Each(stru_QUIL_LIST *l, stru_QUIL_LIST_ITER *it, bool bFirst) {
    return static_cast<T *>(bFirst ? Quil_ListLoopHead(l, it) : Quil_ListLoopNext(l, it));
}

// The copy an edit carries: EventID, the note, both ids and the AI list; every other field zero or empty.
stru_EVENT_NODE *EditCopy(const stru_EVENT_NODE *s) {
    // Starting from a full copy brings the AI list along as separate nodes and terminates the
    // texts, so the steps below only have to clear what an edit must not carry.
    stru_EVENT_NODE *e = Event_CopyNode(s);
    if (e == nullptr) return nullptr;
    const uint32_t uiEventId = e->uiEventID;
    char acNote[sizeof(e->acCustomMsg)];
    char acCloud[64];
    char acLocal[64];
    // The four kept values are parked on the stack because the memset below wipes every field
    // declared before struAIList, these included.
    std::memcpy(acNote, e->acCustomMsg, sizeof(acNote));
    std::memcpy(acCloud, e->acCloudEid, sizeof(acCloud));
    std::memcpy(acLocal, e->acLocalEid, sizeof(acLocal));
    // Both texts are heap copies owned by this node; they must go before the memset clears the
    // pointers to them.
    free(e->pcTitle);
    free(e->pcContent);
    std::memset(e, 0, offsetof(stru_EVENT_NODE, struAIList));  // the AI list and the link stay
    e->uiEventID = uiEventId;
    std::memcpy(e->acCustomMsg, acNote, sizeof(acNote));
    std::memcpy(e->acCloudEid, acCloud, sizeof(acCloud));
    std::memcpy(e->acLocalEid, acLocal, sizeof(acLocal));
    return e;
}

// Copies the caller's list (the caller keeps it); false without memory (nothing kept).
bool CopyList(stru_QUIL_LIST *pstruSrc, stru_QUIL_LIST *pstruDst, bool bIdsOnly) {
    // A missing list counts as an empty one and succeeds, as a delete of a day or a whole device
    // needs no events.
    if (pstruSrc == nullptr) return true;
    stru_QUIL_LIST_ITER it;
    for (auto *s = Each<stru_EVENT_NODE>(pstruSrc, &it, true); s != nullptr;
         s = Each<stru_EVENT_NODE>(pstruSrc, &it, false)) {
        stru_EVENT_NODE *e = nullptr;
        // Handled flags are matched by id alone, so a blank node with the two ids is enough for
        // them; an edit also needs the note and the AI marks.
        if (bIdsOnly) {
            e = Event_NewNode();
            if (e != nullptr) {
                // One byte less than the field is copied, so the zero left by the allocation still
                // ends the text even when the source fills its whole field.
                std::memcpy(e->acCloudEid, s->acCloudEid, sizeof(e->acCloudEid) - 1);
                std::memcpy(e->acLocalEid, s->acLocalEid, sizeof(e->acLocalEid) - 1);
            }
        } else {
            e = EditCopy(s);
        }
        if (e == nullptr) {
            // Frees the nodes copied so far, which leaves the target list empty for the caller's
            // own cleanup.
            Event_FreeNodeList(pstruDst);
            return false;
        }
        Quil_List_NodeAddTail(pstruDst, &e->struNode);
    }
    return true;
}

// Response callback that SendEdit registers. It changes no edit itself: it reduces the answer to
// its sequence id and code and queues that, so that ProcEditRsp does the work where g_edits is
// handled.
int RecvEditRspFromStore(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    auto *m =
        static_cast<stru_EVENT_MSG_EDIT_RSP *>(Event_NewMsg(EVENT_MSG_SET_CUSTOM_RSP, sizeof(stru_EVENT_MSG_EDIT_RSP)));
    if (m != nullptr) {
        m->uiSeqId = uiSeqId;
        m->iRoute = EVENT_ROUTE_CLOUD;
        int iCode = 0;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
        m->iCode = iCode;
        EVENT_LOG(QUIL_LOG_INFO, "diza %u recv rsp json[0x%x], set custom msg rsp code %d", uiSeqId, 0x23u, iCode);
        Event_PushQueueMsg(m);
    }
    // The answer belongs to this callback and is deleted on both paths, also when no queue message
    // could be made.
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Builds the platform message for one edit and sends it under r.uiSeqId, which the caller must
// have set just before. It leaves the request unchanged, so the same edit can be built again for a
// resend.
void SendEdit(const EditReq &r) {
    ST_KESTA_JSON *body = nullptr;
    const bool bNote = r.iCtrl == EVENT_EDIT_NOTE;
    ST_KESTA_JSON *msg = Event_NewPlatformMsg(bNote ? "3522" : "3526", r.uiSeqId, &body);
    if (msg == nullptr) return;
    Event_JsonAddText(body, "DID", r.acDid);
    Event_JsonAddNum(body, "ChannelNum", r.iChannel);
    if (!bNote) {
        Event_JsonAddNum(body, "Flag", r.iFlag);
        // Only a one-day delete names the day; a delete by id is settled by the cloud ids in
        // Events.
        if (r.iFlag == 2) Event_JsonAddText(body, "Date", r.acDay);
    }
    // Deletes with flag 1 or 2 are described by Flag and Date alone, so the event list is left out
    // for them.
    if (bNote || r.iFlag == 0) {
        ST_KESTA_JSON *arr = Kesta_Json_CreateArray();
        stru_QUIL_LIST_ITER it;
        // The list loop functions take a non-const list; nothing in this loop alters it.
        auto *l = const_cast<stru_QUIL_LIST *>(&r.struEvents);
        for (auto *e = Each<stru_EVENT_NODE>(l, &it, true); e != nullptr; e = Each<stru_EVENT_NODE>(l, &it, false)) {
            if (!bNote) {
                // A delete sends bare cloud ids, for example ["a","b"], while a note sends one
                // object per event.
                Kesta_Json_AddItemToArray(arr, Kesta_Json_CreateString(e->acCloudEid));
                continue;
            }
            ST_KESTA_JSON *o = Kesta_Json_CreateObject();
            Event_JsonAddText(o, "EID", e->acCloudEid);
            Event_JsonAddText(o, "CustomMsg", e->acCustomMsg);
            // Ext carries the full set of cloud fields, not just the changed ones. ProcEdit filled
            // them from the cached event, since EditCopy had cleared them.
            ST_KESTA_JSON *x = Kesta_Json_CreateObject();
            Event_JsonAddNum(x, "CustomType", e->iCustomType);
            Event_JsonAddNum(x, "Duration", e->iDuration);
            Event_JsonAddNum(x, "ShowFlag", e->iShowFlag);
            Event_JsonAddNum(x, "RelateEventID", e->iRelateEventID);
            Event_JsonAddText(x, "RelateEventTime", e->acRelateEventTime);
            // The event id here is the one the caller passed, which EditCopy kept; the cached
            // event does not replace it.
            if (e->uiEventID == EVENT_AUDIO_EVENT_ID) {
                Event_JsonAddText(x, "AudioFileID", e->acAudioFileID);
                Event_JsonAddText(x, "Keyword", e->acKeyword);
                Event_JsonAddText(x, "AlarmName", e->acAlarmName);
                Event_JsonAddText(x, "Owner", e->acOwner);
                Event_JsonAddText(x, "Type", e->acType);
            }
            // Without AI entries the key is left out altogether, so a plain note sends no empty
            // array.
            if (e->struAIList.uiCount != 0) Kesta_Json_AddItemToObject(x, "AIRecogn", Event_BuildAiRecogn(e));
            Kesta_Json_AddItemToObject(o, "Ext", x);
            Kesta_Json_AddItemToArray(arr, o);
        }
        Kesta_Json_AddItemToObject(body, "Events", arr);
    }
    // The result is only logged. A failed send stays in g_edits and EventEdit_RunChecks tries it
    // again after EVENT_RESEND_MS, until EVENT_TIMEOUT_MS ends it.
    int iRet = Event_SendToPlatform(r.uiSeqId, RecvEditRspFromStore, 0x35, bNote ? 0x22 : 0x26, msg);
    EVENT_LOG(QUIL_LOG_INFO, "diza %u send req msg, control type %u ret %d", r.uiSeqId, static_cast<unsigned>(r.iCtrl),
              iRet);
}

void FreeReq(EditReq &r) { Event_FreeNodeList(&r.struEvents); }

// Reports the end of an edit to the application: the platform's code from ProcEditRsp, or -1 from
// the timeout. Without a registered callback the result is dropped.
void CallCommon(uint32_t uiReqId, int iCode) {
    PFUN_NQ_DeviceCommonRsp pfun = Account_GetDeviceCommonRspCb();
    if (pfun != nullptr) pfun(uiReqId, iCode);
}

// Turns a queued edit into a pending one. Nothing is sent here: bSent stays false, which makes the
// next EventEdit_RunChecks send it at once.
void ProcEdit(stru_EVENT_MSG_EDIT *m) {
    g_edits.emplace_back();
    EditReq &r = g_edits.back();
    // Zeroes the whole entry, which gives an empty event list, bSent false and sequence id 0, the
    // mark of an edit not yet sent.
    r = {};
    r.uiCreated = Quil_GetTickCount();
    r.uiReqId = m->uiReqId;
    r.iRoute = m->iRoute;
    r.iCtrl = m->iCtrlType;
    r.iFlag = m->iFlag;
    r.iChannel = m->iChannel;
    Event_CopyText(r.acDid, m->acDid);
    Event_CopyText(r.acDay, m->acDay);
    void *pv;
    // The nodes move from the message to the request instead of being copied. The message's list
    // ends empty, so EventEdit_FreeMsgLists finds nothing to free twice.
    while ((pv = Quil_list_NodeRmvHead(&m->struEvents)) != nullptr) {
        auto *e = static_cast<stru_EVENT_NODE *>(pv);
        // A note edit must not reset the event's other cloud fields: take them from the cached event.
        if (r.iCtrl == EVENT_EDIT_NOTE) {
            const stru_EVENT_NODE *c = Event_Store_FindEventNode(r.acDid, r.iChannel, r.acDay, e->acCloudEid, r.iRoute);
            if (c != nullptr) {
                // The note, the ids and the AI list stay as the caller gave them; only these
                // fields, zeroed by EditCopy, are filled in. The audio texts are taken for any
                // event, as SendEdit decides by event id whether to write them.
                e->iCustomType = c->iCustomType;
                e->iDuration = c->iDuration;
                e->iShowFlag = c->iShowFlag;
                e->iRelateEventID = c->iRelateEventID;
                Event_CopyText(e->acRelateEventTime, c->acRelateEventTime);
                Event_CopyText(e->acAudioFileID, c->acAudioFileID);
                Event_CopyText(e->acKeyword, c->acKeyword);
                Event_CopyText(e->acAlarmName, c->acAlarmName);
                Event_CopyText(e->acOwner, c->acOwner);
                Event_CopyText(e->acType, c->acType);
            }
        }
        Quil_List_NodeAddTail(&r.struEvents, &e->struNode);
    }
    EVENT_LOG(QUIL_LOG_INFO, "create set event custom msg req node task,reqid %u iRoute %u ", r.uiReqId,
              static_cast<unsigned>(r.iRoute));
}

// Finishes the edit whose latest send carries this sequence id: updates the store if the code is
// 0, calls the application back with any code, then drops the request.
void ProcEditRsp(const stru_EVENT_MSG_EDIT_RSP *m) {
    auto it = g_edits.begin();
    while (it != g_edits.end() && it->uiSeqId != m->uiSeqId) ++it;
    // An answer to an earlier send finds no entry, because a resend replaces the id. Id 0 is
    // refused since every edit not yet sent holds 0 and would match.
    if (it == g_edits.end() || m->uiSeqId == 0) return;
    EditReq &r = *it;
    Tras_TakeRspCbNode(r.uiSeqId);
    // The store follows the platform only when it accepted: a refused delete must not hide events.
    if (m->iCode == 0) {
        bool bChanged = false;
        stru_QUIL_LIST_ITER it2;
        if (r.iCtrl == EVENT_EDIT_NOTE) {
            for (auto *e = Each<stru_EVENT_NODE>(&r.struEvents, &it2, true); e != nullptr;
                 e = Each<stru_EVENT_NODE>(&r.struEvents, &it2, false)) {
                // The store is searched by the id of the edit's route, so each route needs its own
                // id field.
                const char *pcId = r.iRoute == EVENT_ROUTE_LOCAL ? e->acLocalEid : e->acCloudEid;
                stru_EVENT_NODE *c = Event_Store_FindEventNode(r.acDid, r.iChannel, r.acDay, pcId, r.iRoute);
                // An event no longer in the store is skipped; the platform has already taken the
                // note.
                if (c == nullptr) continue;
                Event_CopyText(c->acCustomMsg, e->acCustomMsg);
                stru_QUIL_LIST_ITER ia;
                for (auto *a = Each<stru_EVENT_AI_NODE>(&e->struAIList, &ia, true); a != nullptr;
                     a = Each<stru_EVENT_AI_NODE>(&e->struAIList, &ia, false)) {
                    stru_QUIL_LIST_ITER ib;
                    for (auto *b = Each<stru_EVENT_AI_NODE>(&c->struAIList, &ib, true); b != nullptr;
                         b = Each<stru_EVENT_AI_NODE>(&c->struAIList, &ib, false)) {
                        // AI entries have no key of their own here, so an entry is recognised by
                        // its picture index and its exact X and Y. The caller must hand back
                        // unrounded coordinates: 0.25 does not match 0.2500001.
                        if (b->dX == a->dX && b->dY == a->dY && b->iPicIndex == a->iPicIndex) {
                            b->iAICorrectFlag = a->iAICorrectFlag;
                            EVENT_LOG(QUIL_LOG_INFO, "set correct flag %u", static_cast<unsigned>(a->iAICorrectFlag));
                        }
                    }
                }
                // Set once an event was found, even if none of its AI entries matched, because the
                // note itself was written.
                bChanged = true;
            }
        } else {
            if (r.iFlag == 1) {
                Event_Store_DelDeviceEvents(r.acDid, r.iChannel, r.iRoute);
                // Null in place of a day covers every day of the channel; the one-day delete below
                // names its day.
                if (r.iRoute == EVENT_ROUTE_CLOUD) EventReq_ForgetFetched(r.acDid, r.iChannel, nullptr);
            } else if (r.iFlag == 2) {
                Event_Store_DelDayEvents(r.acDid, r.iChannel, r.acDay, r.iRoute);
                if (r.iRoute == EVENT_ROUTE_CLOUD) EventReq_ForgetFetched(r.acDid, r.iChannel, r.acDay);
            } else {
                for (auto *e = Each<stru_EVENT_NODE>(&r.struEvents, &it2, true); e != nullptr;
                     e = Each<stru_EVENT_NODE>(&r.struEvents, &it2, false)) {
                    const char *pcId = r.iRoute == EVENT_ROUTE_LOCAL ? e->acLocalEid : e->acCloudEid;
                    Event_Store_DelEvents(r.acDid, r.iChannel, r.acDay, pcId, r.iRoute);
                }
                // Only edits of single events reach the save below. For flags 1 and 2 bChanged
                // stays false, and a whole-device delete need not even have a day to save.
                bChanged = true;
            }
            if (r.iRoute == EVENT_ROUTE_CLOUD) EventCheck_MarkStale(r.acDid, r.iChannel);
        }
        if (bChanged) Event_Store_SaveDayAndNotify(r.acDid, r.iChannel, r.acDay, r.iRoute, 0);
    }
    // Called for refused edits too, so the application learns of the failure while the store stays
    // as it was.
    CallCommon(r.uiReqId, m->iCode);
    EVENT_LOG(QUIL_LOG_INFO,
              "set event custom msg rsp msg uiRoute %u uiReqId %u deviceid %s channel[%d] rspstatus%u controltype %u",
              static_cast<unsigned>(r.iRoute), r.uiReqId, r.acDid, r.iChannel, static_cast<unsigned>(m->iCode),
              static_cast<unsigned>(r.iCtrl));
    // r refers into the list element, so the callback and the log above must come before the
    // erase; the nodes are freed first because erase does not do it.
    FreeReq(r);
    g_edits.erase(it);
}

// Marks events as handled in the store and saves the days; nothing goes to the platform and no
// callback follows. Type 0 marks the listed events of one day, type 2 that whole day, and any
// other type all days in the device's day list.
void ProcHandled(stru_EVENT_MSG_HANDLED *m) {
    EVENT_LOG(QUIL_LOG_INFO, "recv set event handled msg opttype %u day %s", static_cast<unsigned>(m->iType), m->acDay);
    if (m->iType == 0 || m->iType == 2) {
        stru_EVENT_DAY_NODE *d = Event_Store_GetEventDayNode(m->acDid, m->iChannel, m->acDay, m->iRoute);
        if (d == nullptr) return;
        stru_QUIL_LIST_ITER it;
        for (auto *s = Each<stru_EVENT_NODE>(&d->struEvents, &it, true); s != nullptr;
             s = Each<stru_EVENT_NODE>(&d->struEvents, &it, false)) {
            if (m->iType == 2) {
                s->iHandledFlag = 1;
                continue;
            }
            stru_QUIL_LIST_ITER il;
            for (auto *e = Each<stru_EVENT_NODE>(&m->struEvents, &il, true); e != nullptr;
                 e = Each<stru_EVENT_NODE>(&m->struEvents, &il, false)) {
                // Empty ids are left out, since otherwise a listed node without a cloud id would
                // mark every stored event that has none either.
                if (e->acCloudEid[0] != '\0' && std::strncmp(e->acCloudEid, s->acCloudEid, 64) == 0) {
                    s->iHandledFlag = 1;
                }
            }
        }
        char acToday[16];
        Event_Today(acToday, sizeof(acToday));
        // Today's day is still filling: a file that said Finished would stop the next fetch.
        if (std::strncmp(acToday, d->acDate, sizeof(d->acDate)) == 0 && d->iFinished == 1) {
            // Must come before the save, which writes iFinished into the day file.
            d->iFinished = 0;
            EVENT_LOG(QUIL_LOG_INFO, "set peer %s finish flag %u ok ", m->acDid, 0u);
        }
        Event_Store_SaveEventListToDisk(m->acDid, m->iChannel, m->acDay, m->iRoute, &d->struEvents, d->iFinished);
        return;
    }
    stru_EVENT_DEV_NODE *n = Event_Store_FindDevNode(m->acDid, m->iChannel, m->iRoute, 0);
    if (n == nullptr) return;
    stru_QUIL_LIST_ITER it;
    for (auto *d = Each<stru_EVENT_DAY_NODE>(&n->struDayList, &it, true); d != nullptr;
         d = Each<stru_EVENT_DAY_NODE>(&n->struDayList, &it, false)) {
        stru_QUIL_LIST_ITER ie;
        for (auto *s = Each<stru_EVENT_NODE>(&d->struEvents, &ie, true); s != nullptr;
             s = Each<stru_EVENT_NODE>(&d->struEvents, &ie, false)) {
            s->iHandledFlag = 1;
        }
        // Each day goes to its own file under its own date, as the message names no day for this
        // type.
        Event_Store_SaveEventListToDisk(m->acDid, m->iChannel, d->acDate, m->iRoute, &d->struEvents, d->iFinished);
    }
}

// Common path of the note and delete calls: checks the input, copies it into a queue message and
// returns. A return of -1 means the edit was not accepted; the platform's verdict comes later
// through the device callback with uiReqId.
int PushEdit(uint32_t uiReqId, const char *pcDevice, int iCtrl, int iFlag, const char *pcDay,
             stru_QUIL_LIST *pstruEvents) {
    EVENT_LOG(QUIL_LOG_INFO, "set event msg req, route[%u] store reqid [%u]", 2u, uiReqId);
    if (!Event_HasUserToken() || DevCfg_GetProductFlag() == 1) {
        EVENT_LOG(QUIL_LOG_WARN, "set event msg failed, UsrToken is nil or in product");
        return -1;
    }
    char acDid[33];
    int32_t iChannel = -1;
    if (Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) return -1;
    // A whole-device delete names no day; every other edit works on one.
    const bool bDay = !(iCtrl == EVENT_EDIT_DELETE && iFlag == 1);
    // Null tells the check that no day applies. A missing day where one is needed is therefore
    // passed as an empty text, to keep the two cases apart.
    if (Event_CheckKey(acDid, iChannel, bDay ? (pcDay != nullptr ? pcDay : "") : nullptr) != 0) return -1;
    auto *m = static_cast<stru_EVENT_MSG_EDIT *>(Event_NewMsg(EVENT_MSG_SET_CUSTOM, sizeof(stru_EVENT_MSG_EDIT)));
    if (m == nullptr) return -1;
    m->uiReqId = uiReqId;
    m->iRoute = EVENT_ROUTE_CLOUD;
    m->iCtrlType = iCtrl;
    m->iFlag = iFlag;
    m->iChannel = iChannel;
    Event_CopyText(m->acDid, acDid);
    Event_CopyText(m->acDay, pcDay);
    if (!CopyList(pstruEvents, &m->struEvents, false)) {
        Event_FreeMsg(m);
        return -1;
    }
    return Event_PushQueueMsg(m);
}

}  // namespace

int NQ_SetCloudEventCustomMsg(uint32_t uiReqId, const char *pcDevice, const char *pcDay, stru_QUIL_LIST *pstruEvents) {
    // The flag 0 only fills the field; SendEdit writes Flag for deletes alone.
    return PushEdit(uiReqId, pcDevice, EVENT_EDIT_NOTE, 0, pcDay, pstruEvents);
}

// iFlag picks the scope: 1 deletes all events of the device and may leave pcDay null, 2 deletes
// the day pcDay, and 0 deletes the events in pstruEvents by their cloud ids, with pcDay naming
// their day.
int NQ_DelCloudEvent(uint32_t uiReqId, const char *pcDevice, int iFlag, const char *pcDay,
                     stru_QUIL_LIST *pstruEvents) {
    return PushEdit(uiReqId, pcDevice, EVENT_EDIT_DELETE, iFlag, pcDay, pstruEvents);
}

// Takes no request id because no answer follows: the return value covers the queueing only, and
// ProcHandled does the marking later.
int NQ_SetCloudEventsHandledFlag(const char *pcDevice, int iType, const char *pcDay, stru_QUIL_LIST *pstruEvents) {
    char acDid[33];
    int32_t iChannel = -1;
    if (Event_SplitDevice(pcDevice, acDid, &iChannel) != 1) return -1;
    // Types 0 and 2 work on one day and need pcDay; for other types it is ignored and stored
    // empty.
    const bool bDay = iType == 0 || iType == 2;
    if (Event_CheckKey(acDid, iChannel, bDay ? (pcDay != nullptr ? pcDay : "") : nullptr) != 0) return -1;
    auto *m =
        static_cast<stru_EVENT_MSG_HANDLED *>(Event_NewMsg(EVENT_MSG_SET_HANDLED, sizeof(stru_EVENT_MSG_HANDLED)));
    if (m == nullptr) return -1;
    m->iRoute = EVENT_ROUTE_CLOUD;
    m->iType = iType;
    m->iChannel = iChannel;
    Event_CopyText(m->acDid, acDid);
    Event_CopyText(m->acDay, bDay ? pcDay : "");
    if (!CopyList(pstruEvents, &m->struEvents, true)) {
        Event_FreeMsg(m);
        return -1;
    }
    return Event_PushQueueMsg(m);
}

// Returns 1 for the three message types handled here and 0 for others, so the caller can offer the
// message elsewhere. The size is compared before each cast; a message of another size is claimed
// but not processed.
int EventEdit_ProcMsg(void *pvMsg) {
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    switch (h->usType) {
        case EVENT_MSG_SET_CUSTOM:
            if (h->usSize == sizeof(stru_EVENT_MSG_EDIT)) ProcEdit(static_cast<stru_EVENT_MSG_EDIT *>(pvMsg));
            return 1;
        case EVENT_MSG_SET_CUSTOM_RSP:
            if (h->usSize == sizeof(stru_EVENT_MSG_EDIT_RSP))
                ProcEditRsp(static_cast<stru_EVENT_MSG_EDIT_RSP *>(pvMsg));
            return 1;
        case EVENT_MSG_SET_HANDLED:
            if (h->usSize == sizeof(stru_EVENT_MSG_HANDLED)) ProcHandled(static_cast<stru_EVENT_MSG_HANDLED *>(pvMsg));
            return 1;
        default:
            return 0;
    }
}

// Drives all sending and must be called regularly: it ends edits older than EVENT_TIMEOUT_MS with
// -1, sends new ones and repeats those without an answer for EVENT_RESEND_MS.
void EventEdit_RunChecks(void) {
    for (auto it = g_edits.begin(); it != g_edits.end();) {
        // Age counts from ProcEdit, not from the last send, so resends do not prolong an edit's
        // life.
        if (Quil_GetTickCount() - it->uiCreated >= EVENT_TIMEOUT_MS) {
            CallCommon(it->uiReqId, -1);
            Tras_TakeRspCbNode(it->uiSeqId);
            FreeReq(*it);
            it = g_edits.erase(it);
            continue;
        }
        if (!it->bSent || Quil_GetTickCount() - it->uiLastSent >= EVENT_RESEND_MS) {
            // The callback node of the previous send is taken out before the id changes;
            // afterwards nothing would know the old id. On a first send the id is still 0.
            Tras_TakeRspCbNode(it->uiSeqId);
            it->uiSeqId = Quil_GetSessionId();
            it->uiLastSent = Quil_GetTickCount();
            it->bSent = true;
            if (it->iRoute == EVENT_ROUTE_CLOUD) SendEdit(*it);
        }
        ++it;
    }
}

// Drops all pending edits without calling the application back, so their callers get no result.
void EventEdit_Destroy(void) {
    for (auto &r : g_edits) {
        Tras_TakeRspCbNode(r.uiSeqId);
        FreeReq(r);
    }
    g_edits.clear();
}

// Frees the event nodes inside a message, not the message itself, and returns 1 if the type
// carries such a list. ProcHandled relies on this for its list, and so does an edit that was never
// processed; an answer message has no list and gives 0.
int EventEdit_FreeMsgLists(void *pvMsg) {
    auto *h = static_cast<stru_EVENT_MSG_HEAD *>(pvMsg);
    if (h->usType == EVENT_MSG_SET_CUSTOM && h->usSize == sizeof(stru_EVENT_MSG_EDIT)) {
        Event_FreeNodeList(&static_cast<stru_EVENT_MSG_EDIT *>(pvMsg)->struEvents);
        return 1;
    }
    if (h->usType == EVENT_MSG_SET_HANDLED && h->usSize == sizeof(stru_EVENT_MSG_HANDLED)) {
        Event_FreeNodeList(&static_cast<stru_EVENT_MSG_HANDLED *>(pvMsg)->struEvents);
        return 1;
    }
    return 0;
}
