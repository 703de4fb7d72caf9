// The policy items: time policies, alarm policies ("IoTPolicy"), scene policies and the scene mode.
//
// Lists are re-read by marking what is in use, upserting what the item lists and releasing what stayed marked, so
// an entry the item no longer names is freed and its entries are reused by the next insertion.
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

namespace {

// Embeds each action in use of the list into a new "Action" array (the output under pcOutName).
void AddActions(ST_KESTA_JSON *o, const stru_QUIL_LIST *pstruActions, const char *pcOutName) {
    // The array is added before the walk, so a list with nothing in use still gives an "Action"
    // member, just with no elements.
    ST_KESTA_JSON *a = AddArray(o, "Action");
    CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, p, pstruActions) {
        // Released entries stay linked with uiUsed 0 until an insertion reuses them, so each walk
        // over such a list has to skip them itself.
        if (p->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "AIIoTType", p->AIIoTType);
        AddU64Text(e, "AIIoTID", p->AIIoTID);
        // The member name is a parameter because the items spell it differently: time and scene
        // policies use "Output", the events of an alarm policy "OutPut". The name given here must
        // match the one given to ReadActions for the same item, or a written item loses its
        // outputs when it is read back.
        AddEmbedded(e, pcOutName, p->OutPut);
    }
}

// Stores each element of the member "Action" in the action list; the output under pcOutName, when present.
void ReadActions(stru_QUIL_LIST *pstruActions, const ST_KESTA_JSON *o, const char *pcOutName) {
    CFG_ITEM_FOR_ARRAY(e, o, "Action") {
        if (!IsObject(e)) {
            continue;
        }
        // The printed text belongs to this loop and is released below, after Cfg_SetActionOutput
        // has used it. For an element without the member it is null, and that null is handed on as
        // it is.
        char *pcOut = PrintMember(e, pcOutName);
        // Callers have set the actions already stored to 2 before this runs and release whatever
        // is still at 2 afterwards. An action listed again survives because this call brings its
        // entry back into use.
        Cfg_SetActionOutput(pstruActions, U32(e, "AIIoTType"), U64Text(e, "AIIoTID"), pcOut);
        Kesta_Json_DePrint(pcOut);
    }
}

// Writes the field just when the member's text differs from what is stored, so re-reading an
// unchanged item leaves the name's bytes alone.
void CopyIfDiffers(char *pcField, size_t uiSize, const ST_KESTA_JSON *o, const char *pcName) {
    char ac[256];
    // The read is capped at the smaller of the field's size and the scratch buffer, so the
    // comparison sees the text as the field could hold it. A 64-byte field gives a cap of 64 and a
    // 300-byte field a cap of 256. Without the cap, a name too long for its field would look
    // different on each read.
    Text(o, pcName, ac, uiSize < sizeof(ac) ? uiSize : sizeof(ac));
    if (strcmp(ac, pcField) != 0) {
        CopyText(pcField, uiSize, ac);
    }
}

// The list carries no element type, so bFence decides which node type the walk assumes: true for
// fences, false for scenes. A flag that does not fit the list would read the nodes through the
// wrong structure.
void AddIdArray(ST_KESTA_JSON *o, const char *pcName, const stru_QUIL_LIST *l, bool bFence) {
    ST_KESTA_JSON *a = AddArray(o, pcName);
    if (bFence) {
        CFG_ITEM_FOR_EACH(stru_CFG_POLICY_FENCE_NODE, f, l) {
            if (f->uiUsed != 0) {
                Kesta_Json_AddItemToArray(a, Kesta_Json_CreateStrWithNum(f->FenceID));
            }
        }
    } else {
        CFG_ITEM_FOR_EACH(stru_CFG_SCENE_NODE, s, l) {
            if (s->uiUsed != 0) {
                Kesta_Json_AddItemToArray(a, Kesta_Json_CreateStrWithNum(s->SceneID));
            }
        }
    }
}

// Looks up without creating, which is what lets ReadEvent tell an event that was already stored
// from a new one. An entry marked 2 still counts as found, since any non-zero uiUsed is accepted.
stru_CFG_POLICY_EVENT_NODE *FindEvent(stru_NQ_AlarmPolicy_Node *p, uint32_t uiEventId) {
    CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, e, &p->struEventList) {
        if (e->uiUsed != 0 && e->EventID == uiEventId) {
            return e;
        }
    }
    return nullptr;
}

// The policy's own schedule, which ReadEvent gives to an event first and then overrides with the
// members the event carries itself.
struct Schedule {
    uint32_t uiWeek, uiStart, uiEnd, uiSpan;
};

// One element of a policy's "Events".
void ReadEvent(stru_NQ_AlarmPolicy_Node *p, const ST_KESTA_JSON *e, const Schedule &sched, const uint32_t (&status)[3]) {
    // The id is shifted for the policy's type before it is used as a key. Cfg_StoreAlarmPolicy
    // applies the same helper, so an event read from the item and one stored after a command land
    // on the same entry.
    uint32_t uiId = OffsetEventId(p->AIIoTType, U32(e, "EventID"));
    // This has to be asked before the find-or-create below, because after that call the event
    // exists in either case.
    bool bKnown = FindEvent(p, uiId) != nullptr;
    stru_CFG_POLICY_EVENT_NODE *ev = Cfg_FindOrCreatPolicyEventNode(p, uiId);
    if (ev == nullptr) {
        return;
    }
    // An entry taken for a new event may still hold the flag of an earlier one, so it starts at 0.
    // A known event keeps its flag unless one of the following steps replaces it.
    if (!bKnown) {
        ev->OpenFlag = 0;
    }
    // The three ids index the statuses read from "Prop" in the order Motion, Human, Face. Event
    // 100001 gives index 1 and so takes the Human status.
    if (uiId >= 100000 && uiId <= 100002) {
        ev->OpenFlag = status[uiId - 100000];
    }
    // The steps that set OpenFlag run from weakest to strongest, so their order matters. For a
    // policy type other than 1000 this one replaces both the stored flag and a status taken just
    // above.
    if (p->AIIoTType != 1000) {
        ev->OpenFlag = 1;
    }
    // A closed policy closes its events, whatever the steps above chose. The caller must therefore
    // have set the policy's OpenFlag before it reads the events.
    if (p->OpenFlag == 0) {
        ev->OpenFlag = 0;
    }
    // The event's own member has the last word. With type 1000, event 100001 and a Human status of
    // 1, the flag is 1 in an open policy and 0 in a closed one, but an event that carries
    // "OpenFlag" 1 ends at 1 in both.
    U32IfPresent(e, "OpenFlag", &ev->OpenFlag);
    ev->Week = sched.uiWeek;
    ev->StartTime = sched.uiStart;
    ev->EndTime = sched.uiEnd;
    ev->SpanFlag = sched.uiSpan;
    U32IfPresent(e, "Week", &ev->Week);
    U32IfPresent(e, "StartTime", &ev->StartTime);
    U32IfPresent(e, "EndTime", &ev->EndTime);
    U32IfPresent(e, "SpanFlag", &ev->SpanFlag);
    // A window whose end lies before its start is flagged as spanning, even if the item said
    // otherwise. StartTime 80000 with EndTime 20000 gives SpanFlag 1, while equal times leave the
    // flag as it was read.
    if (ev->EndTime < ev->StartTime) {
        ev->SpanFlag = 1;
    }
    // The actions, fences, scenes and triggers of events already stored were marked by the caller
    // through Cfg_MarkPolicyItemsDel. The insertions from here on bring back what the item still
    // lists, and the caller releases the rest.
    ReadActions(&ev->struActionList, e, "OutPut");
    CFG_ITEM_FOR_ARRAY(f, e, "FenceID") {
        // Declared inside the loop so that an id cannot carry over from the previous element.
        int v = 0;
        Kesta_Json_GetIntegerEx(f, &v);
        Cfg_FindOrCreatPolicyFenceNode(&ev->struFenceList, static_cast<uint32_t>(v));
    }
    CFG_ITEM_FOR_ARRAY(s, e, "SceneID") {
        int v = 0;
        Kesta_Json_GetIntegerEx(s, &v);
        Cfg_FindOrCreatPolicySceneNode(&ev->struSceneList, static_cast<uint32_t>(v));
    }
    CFG_ITEM_FOR_ARRAY(t, e, "TriggerInfo") {
        if (IsObject(t)) {
            Cfg_SetPolicyTriggerNode(&ev->struTriggerList, U32(t, "EventID"), U32(t, "TriggerType"),
                                     U32(t, "OpenFlag"));
        }
    }
}

}  // namespace

// ---- time policies ----

int Cfg_ParseTimePolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    // A missing list or item counts as nothing to do and gives 0 with the stored policies
    // untouched, unlike the scene mode reader, which answers -1.
    if (pstruList == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // uiUsed has three states during a read: 0 is free, 1 in use, and 2 in use before this item
    // but not yet named by it. The mark pass must finish before the first element is read, or
    // entries just refreshed would be marked again and lost.
    CFG_ITEM_FOR_EACH(str_nq_timepolicy_node, p, pstruList) {
        if (p->uiUsed != 0) {
            p->uiUsed = 2;
        }
        // The pair (~0u, 2) marks the actions here and the pair (2, 0) releases them at the end. A
        // policy that stays can lose single actions this way.
        MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, ~0u, 2);
    }
    CFG_ITEM_FOR_ARRAY(e, j, "Policys") {
        if (!IsObject(e)) {
            continue;
        }
        // The policy id alone is the key, so an id listed twice ends on one entry with the later
        // element's values.
        str_nq_timepolicy_node *p = Cfg_FindOrCreatTimePolicyNode(pstruList, U32(e, "PolicyID"));
        if (p == nullptr) {
            continue;
        }
        p->OpenFlag = U32(e, "OpenFlag");
        p->Week = U32(e, "Week");
        p->StartTime = U32(e, "StartTime");
        p->EndTime = U32(e, "EndTime");
        CopyIfDiffers(p->PolicyName, sizeof(p->PolicyName), e, "PolicyName");
        p->LoopType = U32(e, "LoopType");
        Text(e, "Day", p->Day, sizeof(p->Day));
        ReadActions(&p->struActionList, e, "Output");
    }
    CFG_ITEM_FOR_EACH(str_nq_timepolicy_node, p, pstruList) {
        if (p->uiUsed == 2) {
            p->uiUsed = 0;
        }
        // This runs for released policies as well, so an entry that is reused later does not start
        // with the old policy's actions.
        MarkAll<stru_CFG_ACTION_NODE>(&p->struActionList, 2, 0);
    }
    return 0;
}

// Gives null without a list or when the item object cannot be made. PrintAndFree consumes the
// tree, so the text is all that is left and passes to the caller.
char *Cfg_BuildTimePolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign) {
    ST_KESTA_JSON *o = pstruList != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *a = AddArray(o, "Policys");
    CFG_ITEM_FOR_EACH(str_nq_timepolicy_node, p, pstruList) {
        if (p->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "OpenFlag", p->OpenFlag);
        AddU32(e, "PolicyID", p->PolicyID);
        AddText(e, "PolicyName", p->PolicyName);
        AddU32(e, "Week", p->Week);
        AddU32(e, "StartTime", p->StartTime);
        AddU32(e, "EndTime", p->EndTime);
        AddU32(e, "LoopType", p->LoopType);
        AddText(e, "Day", p->Day);
        AddActions(e, &p->struActionList, "Output");
    }
    return PrintAndFree(o);
}

// ---- alarm policies ----

int Cfg_ParseIotPolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (pstruList == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // Marks on three levels: the policies, their events, and through Cfg_MarkPolicyItemsDel what
    // hangs below an event. The release loop at the end has to cover the same three levels.
    CFG_ITEM_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, pstruList) {
        if (p->uiUsed != 0) {
            p->uiUsed = 2;
        }
        CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ev, &p->struEventList) {
            if (ev->uiUsed != 0) {
                ev->uiUsed = 2;
            }
            Cfg_MarkPolicyItemsDel(ev);
        }
    }
    CFG_ITEM_FOR_ARRAY(e, j, "Policys") {
        if (!IsObject(e)) {
            continue;
        }
        // An alarm policy is identified by type, id and policy number together, so the same
        // PolicyID under two AIIoT entries gives two policies.
        stru_NQ_AlarmPolicy_Node *p = Cfg_FindOrCreatAlarmPolicyNode(pstruList, U32(e, "AIIoTType"),
                                                                     U64Text(e, "AIIoTID"), U32(e, "PolicyID"));
        if (p == nullptr) {
            continue;
        }
        // Each policy starts from its own statuses: one without "Prop" (or without one of the three members) must
        // not take an earlier policy's settings.
        uint32_t status[3] = {0, 0, 0};
        if (const ST_KESTA_JSON *pstruProp = Member(e, "Prop")) {
            // The order of the names is tied to the event ids: index 0 serves event 100000, index
            // 1 event 100001 and index 2 event 100002 in ReadEvent.
            const char *const kNames[3] = {"Motion", "Human", "Face"};
            for (int i = 0; i < 3; ++i) {
                status[i] = U32(Member(pstruProp, kNames[i]), "Status");
            }
            // Besides the three statuses, the whole member is stored as text, which is what
            // Cfg_BuildIotPolicyJson embeds again. Without "Prop" this step is skipped and the
            // stored text is not touched here.
            char *pcProp = Kesta_Json_Print(pstruProp);
            Cfg_SetAlarmPolicyProp(p, pcProp);
            Kesta_Json_DePrint(pcProp);
        }
        // Must be stored before the events are read, because ReadEvent uses the policy's flag to
        // close its events.
        p->OpenFlag = U32(e, "OpenFlag");
        Schedule sched{U32(e, "Week"), U32(e, "StartTime"), U32(e, "EndTime"), U32(e, "SpanFlag")};
        Text(e, "PolicyName", p->PolicyName, sizeof(p->PolicyName));
        CFG_ITEM_FOR_ARRAY(ev, e, "Events") {
            if (IsObject(ev)) {
                ReadEvent(p, ev, sched, status);
            }
        }
    }
    CFG_ITEM_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, pstruList) {
        if (p->uiUsed == 2) {
            p->uiUsed = 0;
        }
        // The events of a policy released just above are walked too. None of them was refreshed,
        // so they are still at 2 and go with it.
        CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ev, &p->struEventList) {
            if (ev->uiUsed == 2) {
                ev->uiUsed = 0;
            }
            Cfg_ReleaseMarkedPolicyItems(ev);
        }
    }
    return 0;
}

char *Cfg_BuildIotPolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign) {
    ST_KESTA_JSON *o = pstruList != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *a = AddArray(o, "Policys");
    CFG_ITEM_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, pstruList) {
        if (p->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "AIIoTType", p->AIIoTType);
        AddU64Text(e, "AIIoTID", p->AIIoTID);
        AddU32(e, "OpenFlag", p->OpenFlag);
        AddText(e, "PolicyName", p->PolicyName);
        AddU32(e, "PolicyID", p->PolicyID);
        AddEmbedded(e, "Prop", p->Prop);
        // The array is attached to the policy before it is filled, so a policy without events is
        // written with an empty "Events".
        ST_KESTA_JSON *pstruEvents = AddArray(e, "Events");
        CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ev, &p->struEventList) {
            if (ev->uiUsed == 0) {
                continue;
            }
            ST_KESTA_JSON *x = AddObjectTo(pstruEvents);
            AddU32(x, "EventID", ev->EventID);
            AddU32(x, "OpenFlag", ev->OpenFlag);
            AddU32(x, "Week", ev->Week);
            AddU32(x, "StartTime", ev->StartTime);
            AddU32(x, "EndTime", ev->EndTime);
            AddU32(x, "SpanFlag", ev->SpanFlag);
            AddActions(x, &ev->struActionList, "OutPut");
            // The last argument must fit the list: true walks fence nodes, false scene nodes.
            AddIdArray(x, "FenceID", &ev->struFenceList, true);
            AddIdArray(x, "SceneID", &ev->struSceneList, false);
            ST_KESTA_JSON *t = AddArray(x, "TriggerInfo");
            CFG_ITEM_FOR_EACH(stru_CFG_POLICY_TRIGGER_NODE, tr, &ev->struTriggerList) {
                if (tr->uiUsed == 0) {
                    continue;
                }
                ST_KESTA_JSON *te = AddObjectTo(t);
                AddU32(te, "TriggerType", tr->TriggerType);
                AddU32(te, "OpenFlag", tr->OpenFlag);
                // The event id is written just for triggers of type 0. For another type, reading
                // the text back passes on what U32 gives for an absent member.
                if (tr->TriggerType == 0) {
                    AddU32(te, "EventID", tr->EventID);
                }
            }
        }
    }
    return PrintAndFree(o);
}

// Releases the policy and what lies below it by clearing marks; the nodes stay linked for reuse.
// The caller must pass a policy and, when the list belongs to the device's node, hold that node's
// mutex, as Cfg_DeleteAlarmPolicy does.
void Cfg_FreeAlarmPolicyEntries(stru_NQ_AlarmPolicy_Node *p) {
    CFG_ITEM_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ev, &p->struEventList) {
        // The event's fences, scenes and triggers too: a reused event entry must not carry them.
        MarkAll<stru_CFG_ACTION_NODE>(&ev->struActionList, ~0u, 0);
        MarkAll<stru_CFG_SCENE_NODE>(&ev->struSceneList, ~0u, 0);
        MarkAll<stru_CFG_POLICY_FENCE_NODE>(&ev->struFenceList, ~0u, 0);
        MarkAll<stru_CFG_POLICY_TRIGGER_NODE>(&ev->struTriggerList, ~0u, 0);
        ev->uiUsed = 0;
    }
    p->uiUsed = 0;
}

// ---- scene policies ----

int Cfg_ParseScenePolicyJsonObject(stru_QUIL_LIST *pstruList, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (pstruList == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // Actions are marked and released with their scenes, so an output a scene no longer lists is dropped.
    CFG_ITEM_FOR_EACH(stru_CFG_SCENE_NODE, s, pstruList) {
        if (s->uiUsed != 0) {
            s->uiUsed = 2;
        }
        MarkAll<stru_CFG_ACTION_NODE>(&s->struActionList, ~0u, 2);
    }
    CFG_ITEM_FOR_ARRAY(e, j, "Scene") {
        if (!IsObject(e)) {
            continue;
        }
        uint32_t uiId = U32(e, "SceneID");
        bool bFound = false;
        // The lookup returns the scene with this id or, failing that, an entry to fill. It can be
        // one that held another scene, so the id is set again below for both cases.
        auto *s = FindOrTake<stru_CFG_SCENE_NODE>(
            pstruList, [&](stru_CFG_SCENE_NODE *x) { return x->SceneID == uiId; }, &bFound);
        if (s == nullptr) {
            continue;
        }
        s->SceneID = uiId;
        // Lifts the mark of a known scene from 2 to 1; without this the release loop would free a
        // scene the item still lists.
        s->uiUsed = 1;
        CopyIfDiffers(s->SceneName, sizeof(s->SceneName), e, "SceneName");
        ReadActions(&s->struActionList, e, "Output");
    }
    CFG_ITEM_FOR_EACH(stru_CFG_SCENE_NODE, s, pstruList) {
        if (s->uiUsed == 2) {
            s->uiUsed = 0;
        }
        // Covers the scenes kept and the scenes just released, so neither holds on to an output
        // the item no longer names.
        MarkAll<stru_CFG_ACTION_NODE>(&s->struActionList, 2, 0);
    }
    return 0;
}

char *Cfg_BuildScenePolicyJson(const stru_QUIL_LIST *pstruList, uint32_t uiSign) {
    ST_KESTA_JSON *o = pstruList != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *a = AddArray(o, "Scene");
    CFG_ITEM_FOR_EACH(stru_CFG_SCENE_NODE, s, pstruList) {
        if (s->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "SceneID", s->SceneID);
        AddText(e, "SceneName", s->SceneName);
        AddActions(e, &s->struActionList, "Output");
    }
    return PrintAndFree(o);
}

// ---- scene mode ----

int Cfg_ParseSceneModeJsonObject(stru_CFG_SCENEMODE_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    CFG_LOG(QUIL_LOG_INFO, "parse json of SceneMode");
    // Without a record or an item the answer is -1, where the list readers above answer 0.
    if (r == nullptr || j == nullptr) {
        CFG_LOG(QUIL_LOG_ERR, "hRoot is NULL");
        return -1;
    }
    // The text is printed for the log alone and released right after; the parsing below works on
    // the tree.
    char *pcRoot = Kesta_Json_Print(j);
    LogMaskedText(__func__, __LINE__, "pStrRoot:%s", pcRoot);
    Kesta_Json_DePrint(pcRoot);
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    const ST_KESTA_JSON *s = Member(j, "Scene");
    if (s == nullptr) {
        CFG_LOG(QUIL_LOG_ERR, "hSceneItem is NULL");
        return -1;
    }
    r->CurrentMode = U32(s, "CurrentMode");
    if (char *pcParam = PrintMember(s, "Param")) {
        LogMaskedText(__func__, __LINE__, "pStrTmp:%s", pcParam);
        // The stored text grows as needed, with its size kept in uiParamLen. Both must be handed
        // over together so that the size keeps describing the buffer.
        Cfg_SetGrowText(&r->Param, &r->uiParamLen, pcParam);
        Kesta_Json_DePrint(pcParam);
    } else {
        // An item without "Param" empties the stored text instead of keeping the old one. The
        // clearing call gets no length word, so uiParamLen is left as it is.
        Cfg_ClearGrowText(r->Param);
    }
    return 0;
}

char *Cfg_BuildSceneModeJson(const stru_CFG_SCENEMODE_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *s = Kesta_Json_CreateObject();
    AddU32(s, "CurrentMode", r->CurrentMode);
    AddEmbedded(s, "Param", r->Param);
    // Adding hands the inner object over to the item, so PrintAndFree releases both and the inner
    // one must not be deleted separately.
    Kesta_Json_AddItemToObject(o, "Scene", s);
    char *pc = PrintAndFree(o);
    LogMaskedText(__func__, __LINE__, "pStrTmp:%s", pc);
    return pc;
}
