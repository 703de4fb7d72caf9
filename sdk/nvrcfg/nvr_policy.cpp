// Channel time and linkage policies, in the store's policy records so that the client library reads one layout for
// devices and recorder channels. Nested actions and events are swept by mark and release: an entry marked 2 before
// a read and not met by it goes back to state 0; entries are never unlinked while the SDK lives.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/cfg_item_util.h"
#include "nvrcfg/nvr_internal.h"

using namespace cfgitem;

namespace nvr {

namespace {

// The in-use entry that matches (marked ones included), else the last free one reset by pfunReset, else a new one;
// the result is in use.
template <typename T, typename Match, typename Reset>
T *FindOrTakeEntry(stru_QUIL_LIST *pList, Match match, Reset reset) {
    // Tells a real match from a recycled or new entry, which both come back from FindOrTake with
    // contents that can't be relied on.
    bool bFound = false;
    T *p = FindOrTake<T>(pList, match, &bFound);
    if (p == nullptr) {
        return nullptr;
    }
    // A matched entry skips the reset and keeps its stored values and nested lists, so a partial
    // JSON update changes just the keys it carries.
    if (!bFound) {
        reset(p);
    }
    // State 1 also rescues an entry marked 2, so the following sweep passes over it.
    p->uiUsed = 1;
    return p;
}

// The key is the pair of type and id: the same AIIoTID under another AIIoTType is a separate
// action. Returns null when no entry can be had.
stru_CFG_ACTION_NODE *FindOrCreateAction(stru_QUIL_LIST *pList, uint32_t uiType, uint64_t ullId) {
    return FindOrTakeEntry<stru_CFG_ACTION_NODE>(
        pList, [&](stru_CFG_ACTION_NODE *a) { return a->AIIoTType == uiType && a->AIIoTID == ullId; },
        [&](stru_CFG_ACTION_NODE *a) {
            // Without this a recycled action would show the output text of its former owner until
            // a new one is set.
            GrowClear(a->OutPut);
            a->AIIoTType = uiType;
            a->AIIoTID = ullId;
        });
}

stru_CFG_POLICY_EVENT_NODE *FindOrCreateEvent(stru_QUIL_LIST *pList, uint32_t uiEventId) {
    return FindOrTakeEntry<stru_CFG_POLICY_EVENT_NODE>(
        pList, [&](stru_CFG_POLICY_EVENT_NODE *e) { return e->EventID == uiEventId; },
        [&](stru_CFG_POLICY_EVENT_NODE *e) {
            // A recycled event still has its former owner's actions linked. They go to state 0
            // here, or they would reappear under the new event id.
            MarkAll<stru_CFG_ACTION_NODE>(&e->struActionList, ~0u, 0);
            e->EventID = uiEventId;
            e->OpenFlag = e->Week = e->StartTime = e->EndTime = e->SpanFlag = 0;
        });
}

// The action's output: an object or array is kept as its compact text, a text as it stands.
void ReadOutput(stru_CFG_ACTION_NODE *a, const ST_KESTA_JSON *e) {
    // A missing key leaves the stored output as it was.
    const ST_KESTA_JSON *j = Member(e, "OutPut");
    if (j == nullptr) {
        return;
    }
    const char *pcText = nullptr;
    // A JSON string is stored without its quotes, so "on" becomes on, while an object such as
    // {"a":1} falls through and is stored as printed.
    if (Kesta_Json_GetString(j, &pcText) == 0) {
        GrowSet(&a->OutPut, &a->uiOutPutLen, pcText);
        return;
    }
    char *pcPrinted = Kesta_Json_Print(j);
    GrowSet(&a->OutPut, &a->uiOutPutLen, pcPrinted);
    // The printed text belongs to the JSON library and goes back through its own release call,
    // once GrowSet is done with it.
    Kesta_Json_DePrint(pcPrinted);
}

// Merges only: it neither marks nor sweeps, so the caller must do both around it if actions absent
// from the JSON are to disappear. When a pair occurs twice in the array, both hits land on the
// same entry and the later output wins.
void ReadActions(stru_QUIL_LIST *pList, const ST_KESTA_JSON *o) {
    CFG_ITEM_FOR_ARRAY(e, o, "Action") {
        stru_CFG_ACTION_NODE *a = FindOrCreateAction(pList, U32(e, "AIIoTType"), U64Text(e, "AIIoTID"));
        if (a != nullptr) {
            ReadOutput(a, e);
        }
    }
}

void AddActions(ST_KESTA_JSON *o, const stru_QUIL_LIST *pList) {
    ST_KESTA_JSON *arr = AddArray(o, "Action");
    CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, pList) {
        // Only state 0 is skipped. An entry still marked 2 would be written out, so a list has to
        // be swept before it is serialised.
        if (a->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(arr);
        AddU32(e, "AIIoTType", a->AIIoTType);
        AddU64Text(e, "AIIoTID", a->AIIoTID);
        // Stored JSON text goes back in as a JSON value; when AddEmbedded declines it, the text is
        // written as a plain string, or as an empty one if there is no buffer.
        if (!AddEmbedded(e, "OutPut", a->OutPut)) {
            AddText(e, "OutPut", a->OutPut != nullptr ? a->OutPut : "");
        }
    }
}

// "Timers" into the three timer words (the list is the caller's scratch).
void ReadTimers(const ST_KESTA_JSON *o, uint32_t *puiWeek, uint32_t *puiStart, uint32_t *puiEnd) {
    // With no "Timers" the three words keep their stored values. An empty array is different: it
    // goes on to the conversion with an empty list.
    if (!Present(o, "Timers")) {
        return;
    }
    stru_QUIL_LIST struList = {};
    CFG_ITEM_FOR_ARRAY(t, o, "Timers") {
        auto *n = NewEntry<stru_NQ_TIMER_NODE>();
        if (n == nullptr) {
            // Out of memory ends the reading, but the timers gathered so far are still converted
            // and then freed below.
            break;
        }
        n->uiWeek = U32(t, "Week");
        n->uiStart = U32(t, "StartTime");
        n->uiEnd = U32(t, "EndTime");
        Quil_List_NodeAddTail(&struList, &n->struNode);
    }
    NQ_TrasformFromTimerArray(&struList, puiWeek, puiStart, puiEnd);
    while (void *pv = Quil_list_NodeRmvHead(&struList)) {
        free(pv);
    }
}

void AddTimers(ST_KESTA_JSON *o, uint32_t uiWeek, uint32_t uiStart, uint32_t uiEnd) {
    ST_KESTA_JSON *arr = AddArray(o, "Timers");
    stru_QUIL_LIST struList = {};
    // The conversion fills the local list with heap nodes that this function then owns; the loop
    // writes each one out and frees it.
    NQ_Trasform2TimerArrayFormat(uiWeek, uiStart, uiEnd, &struList);
    while (auto *n = static_cast<stru_NQ_TIMER_NODE *>(Quil_list_NodeRmvHead(&struList))) {
        ST_KESTA_JSON *e = AddObjectTo(arr);
        AddU32(e, "Week", n->uiWeek);
        AddU32(e, "StartTime", n->uiStart);
        AddU32(e, "EndTime", n->uiEnd);
        free(n);
    }
}

// Copies the actions of one list into another by (type, id); the destination's unmet actions are freed.
int CopyActions(stru_QUIL_LIST *pDst, const stru_QUIL_LIST *pSrc, const char *pcModule, const char *pcWhat) {
    // Matching entries return to 1 in the loop; whatever still holds 2 afterwards had no
    // counterpart in the source.
    MarkAll<stru_CFG_ACTION_NODE>(pDst, ~0u, 2);
    int iRet = 0;
    CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, s, pSrc) {
        stru_CFG_ACTION_NODE *d = FindOrCreateAction(pDst, s->AIIoTType, s->AIIoTID);
        if (d == nullptr) {
            NVR_LOGM(pcModule, QUIL_LOG_ERR, "%s for[%u-%llu] failed: %d", pcWhat, s->AIIoTType,
                     static_cast<unsigned long long>(s->AIIoTID), -3);
            iRet = -3;
            break;
        }
        // Grows the destination ahead of the copy, with 512 to spare: a source length of 600
        // against a destination of 100 asks for 1112. A destination that is already long enough is
        // left alone.
        if (s->OutPut != nullptr && d->uiOutPutLen < s->uiOutPutLen) {
            GrowReserve(&d->OutPut, &d->uiOutPutLen, s->uiOutPutLen + 512);
        }
        // A source without output is copied as empty text, so a matched destination entry doesn't
        // keep its old output.
        GrowSet(&d->OutPut, &d->uiOutPutLen, s->OutPut != nullptr ? s->OutPut : "");
    }
    // Runs after a failed copy too, so actions not reached are released as well. Released means
    // state 0: the entries stay linked for reuse, and no memory is given back.
    MarkAll<stru_CFG_ACTION_NODE>(pDst, 2, 0);
    return iRet;
}

}  // namespace

// Looks a policy up by id or sets one up with cleared fields. The entry stays owned by the list,
// so callers must not free it; null means no entry could be had.
str_nq_timepolicy_node *FindOrCreateTimePolicy(stru_QUIL_LIST *pList, uint32_t uiPolicyId) {
    return FindOrTakeEntry<str_nq_timepolicy_node>(
        pList, [&](str_nq_timepolicy_node *p) { return p->PolicyID == uiPolicyId; },
        [&](str_nq_timepolicy_node *p) {
            // Releases the actions left by the former policy of a recycled entry.
            MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 0);
            p->OpenFlag = p->Week = p->StartTime = p->EndTime = p->LoopType = 0;
            memset(p->Day, 0, sizeof(p->Day));
            memset(p->PolicyName, 0, sizeof(p->PolicyName));
            p->PolicyID = uiPolicyId;
        });
}

stru_NQ_AlarmPolicy_Node *FindOrCreateLinkagePolicy(stru_QUIL_LIST *pList, uint32_t uiPolicyId) {
    return FindOrTakeEntry<stru_NQ_AlarmPolicy_Node>(
        pList, [&](stru_NQ_AlarmPolicy_Node *p) { return p->PolicyID == uiPolicyId; },
        [&](stru_NQ_AlarmPolicy_Node *p) {
            // Only the events are released here. Their nested actions keep their state until
            // FindOrCreateEvent reuses the event and clears them.
            MarkAll<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, ~0u, 0);
            p->OpenFlag = p->AIIoTType = 0;
            p->AIIoTID = 0;
            memset(p->PolicyName, 0, sizeof(p->PolicyName));
            GrowClear(p->Prop);
            p->PolicyID = uiPolicyId;
        });
}

// The caller owns the returned object and has to release it.
ST_KESTA_JSON *TimePolicyToJson(const str_nq_timepolicy_node *p) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddU32(o, "PolicyID", p->PolicyID);
    AddText(o, "PolicyName", p->PolicyName);
    AddU32(o, "OpenFlag", p->OpenFlag);
    AddU32(o, "LoopType", p->LoopType);
    AddText(o, "Day", p->Day);
    AddTimers(o, p->Week, p->StartTime, p->EndTime);
    AddActions(o, &p->struActionList);
    return o;
}

// ChannelNum comes from the caller rather than the record, and LinkagePolicyFromJson doesn't read
// it back. The caller owns the returned object.
ST_KESTA_JSON *LinkagePolicyToJson(const stru_NQ_AlarmPolicy_Node *p, int iChannel) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddU32(o, "PolicyID", p->PolicyID);
    AddText(o, "PolicyName", p->PolicyName);
    AddU32(o, "OpenFlag", p->OpenFlag);
    AddI32(o, "ChannelNum", iChannel);
    AddU32(o, "AIIoTType", p->AIIoTType);
    AddU64Text(o, "AIIoTID", p->AIIoTID);
    AddEmbedded(o, "Prop", p->Prop);
    ST_KESTA_JSON *arr = AddArray(o, "Events");
    CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, e, &p->struEventList) {
        if (e->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *x = AddObjectTo(arr);
        AddU32(x, "EventID", e->EventID);
        AddU32(x, "OpenFlag", e->OpenFlag);
        AddActions(x, &e->struActionList);
        // SpanFlag is not written, since reading derives it again from the start and end times.
        AddTimers(x, e->Week, e->StartTime, e->EndTime);
    }
    return o;
}

// Call before TimePolicyFromJson, which doesn't mark by itself. Without it the read merges, and
// actions dropped from the JSON stay in use.
void MarkTimeActions(str_nq_timepolicy_node *p) { MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 2); }
// Call after the read. Actions it met are back at 1 and stay; the rest go to state 0.
void SweepTimeActions(str_nq_timepolicy_node *p) { MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, 2, 0); }
// Marks the events only. Their actions are marked one event at a time, as LinkagePolicyFromJson or
// CopyLinkagePolicy meets them.
void MarkLinkageEvents(stru_NQ_AlarmPolicy_Node *p) { MarkAll<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, ~0u, 2); }
// Walks the list instead of using MarkAll with 2 and 0, because an unmet event must release its
// own actions too.
void SweepLinkageEvents(stru_NQ_AlarmPolicy_Node *p) {
    CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, e, &p->struEventList) {
        if (e->uiUsed == 2) {
            MarkAll<stru_CFG_ACTION_NODE>(&e->struActionList, ~0u, 0);
            e->uiUsed = 0;
        }
    }
}

// Updates a record in place: absent keys keep their values, and a non-object returns -1 before
// anything changes. PolicyID is not read, so the caller must already have picked the record by id.
int TimePolicyFromJson(str_nq_timepolicy_node *p, const ST_KESTA_JSON *o) {
    if (!IsObject(o)) {
        return -1;
    }
    TextIfString(o, "PolicyName", p->PolicyName, sizeof(p->PolicyName));
    U32IfPresent(o, "OpenFlag", &p->OpenFlag);
    U32IfPresent(o, "LoopType", &p->LoopType);
    TextIfString(o, "Day", p->Day, sizeof(p->Day));
    ReadTimers(o, &p->Week, &p->StartTime, &p->EndTime);
    ReadActions(&p->struActionList, o);
    return 0;
}

int LinkagePolicyFromJson(stru_NQ_AlarmPolicy_Node *p, const ST_KESTA_JSON *o) {
    if (!IsObject(o)) {
        return -1;
    }
    TextIfString(o, "PolicyName", p->PolicyName, sizeof(p->PolicyName));
    U32IfPresent(o, "OpenFlag", &p->OpenFlag);
    U32IfPresent(o, "AIIoTType", &p->AIIoTType);
    bool bOk = false;
    uint64_t ullId = U64Text(o, "AIIoTID", &bOk);
    // The stored id is replaced only when U64Text reports success, so a missing id doesn't wipe
    // it.
    if (bOk) {
        p->AIIoTID = ullId;
    }
    if (char *pcProp = PrintMember(o, "Prop")) {
        GrowSet(&p->Prop, &p->uiPropLen, pcProp);
        Kesta_Json_DePrint(pcProp);
    }
    CFG_ITEM_FOR_ARRAY(x, o, "Events") {
        bool bHasId = false;
        uint32_t uiEventId = U32(x, "EventID", &bHasId);
        // An event without an id can't be matched to a stored one, and using a default id could
        // overwrite an unrelated event.
        if (!bHasId) {
            continue;
        }
        stru_CFG_POLICY_EVENT_NODE *e = FindOrCreateEvent(&p->struEventList, uiEventId);
        if (e == nullptr) {
            continue;
        }
        // Actions are replaced per event: an event sent without "Action" ends up with none in use.
        // If an EventID occurs twice, the second pass marks again, so only its own actions
        // survive.
        MarkAll<stru_CFG_ACTION_NODE>(&e->struActionList, ~0u, 2);
        U32IfPresent(x, "OpenFlag", &e->OpenFlag);
        // Must come before the span flag below, which is worked out from the times as they stand
        // after this call.
        ReadTimers(x, &e->Week, &e->StartTime, &e->EndTime);
        // The client library reads one event layout: an overnight window carries its span flag.
        e->SpanFlag = e->StartTime > e->EndTime ? 1 : 0;
        ReadActions(&e->struActionList, x);
        MarkAll<stru_CFG_ACTION_NODE>(&e->struActionList, 2, 0);
    }
    return 0;
}

int CopyTimePolicy(str_nq_timepolicy_node *pDst, const str_nq_timepolicy_node *pSrc) {
    if (pDst == nullptr || pSrc == nullptr) {
        return -2;
    }
    // Copying a record onto itself would mark and refill the very lists it is reading from.
    if (pDst == pSrc) {
        return 0;
    }
    pDst->OpenFlag = pSrc->OpenFlag;
    pDst->Week = pSrc->Week;
    pDst->StartTime = pSrc->StartTime;
    pDst->EndTime = pSrc->EndTime;
    // The destination takes over the source's id, which is also its lookup key in a list. Its
    // uiUsed is not touched; that stays with the caller.
    pDst->PolicyID = pSrc->PolicyID;
    pDst->LoopType = pSrc->LoopType;
    CopyText(pDst->PolicyName, sizeof(pDst->PolicyName), pSrc->PolicyName);
    CopyText(pDst->Day, sizeof(pDst->Day), pSrc->Day);
    CopyActions(&pDst->struActionList, &pSrc->struActionList, "cfg_time", "setActionNode");
    return 0;
}

int CopyLinkagePolicy(stru_NQ_AlarmPolicy_Node *pDst, const stru_NQ_AlarmPolicy_Node *pSrc) {
    if (pDst == nullptr || pSrc == nullptr) {
        return -2;
    }
    if (pDst == pSrc) {
        return 0;
    }
    pDst->PolicyID = pSrc->PolicyID;
    pDst->OpenFlag = pSrc->OpenFlag;
    pDst->AIIoTType = pSrc->AIIoTType;
    pDst->AIIoTID = pSrc->AIIoTID;
    CopyText(pDst->PolicyName, sizeof(pDst->PolicyName), pSrc->PolicyName);
    // Same growth rule as for an action's output: reserve the source length plus 512 only when the
    // destination is shorter.
    if (pSrc->Prop != nullptr && pDst->uiPropLen < pSrc->uiPropLen) {
        GrowReserve(&pDst->Prop, &pDst->uiPropLen, pSrc->uiPropLen + 512);
    }
    GrowSet(&pDst->Prop, &pDst->uiPropLen, pSrc->Prop != nullptr ? pSrc->Prop : "");
    MarkAll<stru_CFG_POLICY_EVENT_NODE>(&pDst->struEventList, ~0u, 2);
    CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, s, &pSrc->struEventList) {
        stru_CFG_POLICY_EVENT_NODE *d = FindOrCreateEvent(&pDst->struEventList, s->EventID);
        // One event that can't be placed is skipped and the rest are still copied, whereas
        // CopyActions stops at its first failure.
        if (d == nullptr) {
            continue;
        }
        d->OpenFlag = s->OpenFlag;
        d->Week = s->Week;
        d->StartTime = s->StartTime;
        d->EndTime = s->EndTime;
        // Worked out afresh rather than copied. Start 1320 and end 360 give 1; start 480 and end
        // 1080 give 0, as do equal times.
        d->SpanFlag = d->StartTime > d->EndTime ? 1 : 0;
        CopyActions(&d->struActionList, &s->struActionList, "cfg_linkage", "setLinkageActionNode");
    }
    // Events the source doesn't have are released together with their actions.
    SweepLinkageEvents(pDst);
    return 0;
}

// Empties the list logically: policies and actions go to state 0 but stay linked with their
// buffers, ready for FindOrCreateTimePolicy to reuse. FreeTimePolicies is what returns the memory.
void ResetTimePolicies(stru_QUIL_LIST *pList) {
    CFG_ITEM_FOR_EACH(str_nq_timepolicy_node, p, pList) {
        MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 0);
        p->uiUsed = 0;
    }
}

void ResetLinkagePolicies(stru_QUIL_LIST *pList) {
    CFG_ITEM_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, pList) {
        // Marking first makes the sweep treat the events as unmet, so it releases them and their
        // nested actions in one walk.
        MarkLinkageEvents(p);
        SweepLinkageEvents(p);
        p->uiUsed = 0;
    }
}

namespace {
// Unlinks and frees, unlike the state changes above. The output text is a separate allocation and
// goes before the node that points to it.
void FreeActionList(stru_QUIL_LIST *pList) {
    while (auto *a = static_cast<stru_CFG_ACTION_NODE *>(Quil_list_NodeRmvHead(pList))) {
        free(a->OutPut);
        free(a);
    }
}
}  // namespace

// For final teardown: pointers obtained earlier from this list are invalid afterwards. The list
// head itself is not freed.
void FreeTimePolicies(stru_QUIL_LIST *pList) {
    while (auto *p = static_cast<str_nq_timepolicy_node *>(Quil_list_NodeRmvHead(pList))) {
        FreeActionList(&p->struActionList);
        free(p);
    }
}

void FreeLinkagePolicies(stru_QUIL_LIST *pList) {
    while (auto *p = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_list_NodeRmvHead(pList))) {
        // Works from the inside out, actions then events then the policy, because each list head
        // lives inside the node that is freed next.
        while (auto *e = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_list_NodeRmvHead(&p->struEventList))) {
            FreeActionList(&e->struActionList);
            free(e);
        }
        free(p->Prop);
        free(p);
    }
}

}  // namespace nvr
