// Copies of the records a request sends, kept in its pending node until the answer says what the device took.
//
// A copy holds only the used entries of the caller's record and owns every list and text it holds, so the caller may
// change or drop its record as soon as the request went out, and the store is changed from the copy alone.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cmd/cmd_internal.h"

namespace {

// Builds and frees deep copies of list-based records: timer and alarm policies, energy modes,
// cruises and fence points, plus the action lists inside them. A copy starts as a zeroed record,
// takes the source's fields by assignment, gets its own list link and empty list heads back, and
// is then filled list by list. The free functions undo this from the inside out, and
// CmdRec_FreeNodeCopies runs them for a whole request node. A mutex-guarded string for the face
// application id stands apart from all this.
template <typename T>
T *NewRecord() {
    T *p = static_cast<T *>(Quil_MallocClr(sizeof(T)));
    if (p != nullptr) {
        Quil_list_NodeInit(&p->struNode, p);
    }
    return p;
}

template <typename T>
void Append(stru_QUIL_LIST *pstruList, T *p) {
    Quil_List_NodeAddTail(pstruList, &p->struNode);
}

// Each record is unlinked before freeOne gets it, so freeOne must release it entirely; the list
// ends empty and can be filled again.
template <typename T, typename F>
void Drain(stru_QUIL_LIST *pstruList, F freeOne) {
    for (;;) {
        T *r = static_cast<T *>(Quil_list_NodeRmvHead(pstruList));
        if (r == nullptr) {
            break;
        }
        freeOne(r);
    }
}

// Copies the used records of a plain list (records without heap members).
template <typename T>
void CopyPlain(stru_QUIL_LIST *pstruDst, const stru_QUIL_LIST *pstruSrc, int iAll = 0) {
    CmdList_ForEach<T>(pstruSrc, [&](const T *s) {
        // With used flags 1, 0, 1 the copy gets two records, or three when iAll is set; each is
        // marked used in the copy.
        if (s->uiUsed == 0 && !iAll) {
            return;
        }
        T *d = NewRecord<T>();
        if (d == nullptr) {
            return;
        }
        // The assignment also overwrites struNode with the source's neighbours and record pointer.
        // Without the saved link, draining the copy would hand out and free the caller's record.
        stru_QUIL_LIST_NODE link = d->struNode;
        *d = *s;
        d->struNode = link;
        d->uiUsed = 1;
        Append(pstruDst, d);
    });
}

template <typename T>
void FreePlain(stru_QUIL_LIST *pstruList) {
    Drain<T>(pstruList, [](T *r) { free(r); });
}

void FreeScenes(stru_QUIL_LIST *pstruList) {
    Drain<stru_CFG_SCENE_NODE>(pstruList, [](stru_CFG_SCENE_NODE *r) {
        CmdRec_FreeActions(&r->struActionList);
        free(r);
    });
}

void FreeEvents(stru_QUIL_LIST *pstruList) {
    Drain<stru_CFG_POLICY_EVENT_NODE>(pstruList, [](stru_CFG_POLICY_EVENT_NODE *e) {
        CmdRec_FreeActions(&e->struActionList);
        FreeScenes(&e->struSceneList);
        FreePlain<stru_CFG_POLICY_FENCE_NODE>(&e->struFenceList);
        FreePlain<stru_CFG_POLICY_TRIGGER_NODE>(&e->struTriggerList);
        free(e);
    });
}

std::mutex g_faceMutex;
std::string g_faceAppId;

}  // namespace

// Appends a used action with its own copy of pcOut, or gives NULL with the list unchanged when
// memory runs out. A NULL pcOut leaves OutPut NULL and uiOutPutLen 0.
stru_CFG_ACTION_NODE *CmdRec_AddAction(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId, const char *pcOut) {
    auto *a = NewRecord<stru_CFG_ACTION_NODE>();
    if (a == nullptr) {
        return nullptr;
    }
    a->uiUsed = 1;
    a->AIIoTType = uiType;
    a->AIIoTID = ullId;
    if (pcOut != nullptr) {
        a->OutPut = Quil_StrCpyAlloc(pcOut);
        if (a->OutPut == nullptr) {
            free(a);
            return nullptr;
        }
        // The length counts the terminator: for "on" it is 3.
        a->uiOutPutLen = static_cast<uint32_t>(strlen(pcOut) + 1);
    }
    Append(pstruList, a);
    return a;
}

void CmdRec_CopyActions(stru_QUIL_LIST *pstruDst, const stru_QUIL_LIST *pstruSrc, int iAll) {
    CmdList_ForEach<stru_CFG_ACTION_NODE>(pstruSrc, [&](const stru_CFG_ACTION_NODE *s) {
        // Each copy is rebuilt from type, id and output, so other members of the source action are
        // not carried over.
        if (s->uiUsed != 0 || iAll) {
            CmdRec_AddAction(pstruDst, s->AIIoTType, s->AIIoTID, s->OutPut);
        }
    });
}

void CmdRec_FreeActions(stru_QUIL_LIST *pstruList) {
    Drain<stru_CFG_ACTION_NODE>(pstruList, [](stru_CFG_ACTION_NODE *a) {
        free(a->OutPut);
        free(a);
    });
}

namespace {

// A record whose only list is its action list.
template <typename T>
T *CopyWithActions(const T *s, int iAll) {
    auto *d = NewRecord<T>();
    // A NULL source gives an empty record, zeroed and not marked used; a NULL result means that
    // memory ran out.
    if (d == nullptr || s == nullptr) {
        return d;
    }
    stru_QUIL_LIST_NODE link = d->struNode;
    *d = *s;
    d->struNode = link;
    // The assigned head still points at the caller's actions; emptying it first keeps the new
    // actions from being linked into the caller's list.
    d->struActionList = stru_QUIL_LIST{};
    d->uiUsed = 1;
    CmdRec_CopyActions(&d->struActionList, &s->struActionList, iAll);
    return d;
}

template <typename T>
void FreeWithActions(T **pp) {
    if (*pp != nullptr) {
        CmdRec_FreeActions(&(*pp)->struActionList);
        free(*pp);
        *pp = nullptr;
    }
}

}  // namespace

str_nq_timepolicy_node *CmdRec_CopyTimerPolicy(const str_nq_timepolicy_node *s, int iAll) {
    return CopyWithActions(s, iAll);
}

void CmdRec_FreeTimerPolicy(str_nq_timepolicy_node **pp) { FreeWithActions(pp); }

// Copies a tree: the policy holds events, and an event holds actions, fences, triggers and scenes,
// which hold actions of their own. Policy, event and scene repeat the same steps: save the link,
// assign, restore the link, empty the list heads, fill them from the source. iAll applies at each
// level below the policy.
stru_NQ_AlarmPolicy_Node *CmdRec_CopyAlarmPolicy(const stru_NQ_AlarmPolicy_Node *s, int iAll) {
    auto *d = NewRecord<stru_NQ_AlarmPolicy_Node>();
    if (d == nullptr || s == nullptr) {
        return d;
    }
    stru_QUIL_LIST_NODE link = d->struNode;
    *d = *s;
    d->struNode = link;
    d->struEventList = stru_QUIL_LIST{};
    d->uiUsed = 1;
    // The assigned Prop is still the caller's text; it is dropped here so that
    // CmdRec_FreeAlarmPolicy frees only text this record owns.
    d->Prop = nullptr;
    d->uiPropLen = 0;
    if (s->Prop != nullptr) {
        d->Prop = Quil_StrCpyAlloc(s->Prop);
        d->uiPropLen = d->Prop == nullptr ? 0 : static_cast<uint32_t>(strlen(d->Prop) + 1);
    }
    CmdList_ForEach<stru_CFG_POLICY_EVENT_NODE>(&s->struEventList, [&](const stru_CFG_POLICY_EVENT_NODE *se) {
        // A skipped event takes its whole subtree with it, even used actions or scenes below it.
        if (se->uiUsed == 0 && !iAll) {
            return;
        }
        auto *de = NewRecord<stru_CFG_POLICY_EVENT_NODE>();
        if (de == nullptr) {
            return;
        }
        stru_QUIL_LIST_NODE elink = de->struNode;
        *de = *se;
        de->struNode = elink;
        de->struActionList = de->struSceneList = de->struFenceList = de->struTriggerList = stru_QUIL_LIST{};
        de->uiUsed = 1;
        CmdRec_CopyActions(&de->struActionList, &se->struActionList, iAll);
        CopyPlain<stru_CFG_POLICY_FENCE_NODE>(&de->struFenceList, &se->struFenceList, iAll);
        CopyPlain<stru_CFG_POLICY_TRIGGER_NODE>(&de->struTriggerList, &se->struTriggerList, iAll);
        CmdList_ForEach<stru_CFG_SCENE_NODE>(&se->struSceneList, [&](const stru_CFG_SCENE_NODE *ss) {
            if (ss->uiUsed == 0 && !iAll) {
                return;
            }
            auto *ds = NewRecord<stru_CFG_SCENE_NODE>();
            if (ds == nullptr) {
                return;
            }
            stru_QUIL_LIST_NODE slink = ds->struNode;
            *ds = *ss;
            ds->struNode = slink;
            ds->struActionList = stru_QUIL_LIST{};
            ds->uiUsed = 1;
            CmdRec_CopyActions(&ds->struActionList, &ss->struActionList, iAll);
            Append(&de->struSceneList, ds);
        });
        Append(&d->struEventList, de);
    });
    return d;
}

void CmdRec_FreeAlarmPolicy(stru_NQ_AlarmPolicy_Node **pp) {
    if (*pp != nullptr) {
        FreeEvents(&(*pp)->struEventList);
        free((*pp)->Prop);
        free(*pp);
        *pp = nullptr;
    }
}

stru_CFG_ENERGY_MODE_NODE *CmdRec_CopyEnergyMode(const stru_CFG_ENERGY_MODE_NODE *s) { return CopyWithActions(s, 0); }

void CmdRec_FreeEnergyMode(stru_CFG_ENERGY_MODE_NODE **pp) { FreeWithActions(pp); }

stru_CFG_CRUISE_NODE *CmdRec_CopyCruise(const stru_CFG_CRUISE_NODE *s) {
    auto *d = NewRecord<stru_CFG_CRUISE_NODE>();
    if (d == nullptr || s == nullptr) {
        return d;
    }
    stru_QUIL_LIST_NODE link = d->struNode;
    *d = *s;
    d->struNode = link;
    d->struPointList = d->struActionList = stru_QUIL_LIST{};
    // Cruises carry ucUsed instead of uiUsed and have a second list, so CopyWithActions cannot
    // serve them.
    d->ucUsed = 1;
    // The name is cut to its field, so later string reads stop inside it even when the caller
    // filled every byte.
    d->Name[sizeof(d->Name) - 1] = '\0';
    CopyPlain<stru_CFG_CRUISE_POINT_NODE>(&d->struPointList, &s->struPointList);
    CmdRec_CopyActions(&d->struActionList, &s->struActionList, 0);
    return d;
}

void CmdRec_FreeCruise(stru_CFG_CRUISE_NODE **pp) {
    if (*pp != nullptr) {
        FreePlain<stru_CFG_CRUISE_POINT_NODE>(&(*pp)->struPointList);
        CmdRec_FreeActions(&(*pp)->struActionList);
        free(*pp);
        *pp = nullptr;
    }
}

void CmdRec_CopyFencePoints(stru_QUIL_LIST *pstruDst, const stru_QUIL_LIST *pstruSrc) {
    CopyPlain<stru_CFG_FENCE_POINT_NODE>(pstruDst, pstruSrc);
}

void CmdRec_FreeFencePoints(stru_QUIL_LIST *pstruList) { FreePlain<stru_CFG_FENCE_POINT_NODE>(pstruList); }

void CmdRec_FreeGbConfig(stru_ST_NQ_GB_CONFIG **pp) {
    if (*pp != nullptr) {
        // explicit_bzero rather than memset, because a compiler may drop a plain memset on memory
        // that is about to be freed.
        explicit_bzero(*pp, sizeof(**pp));
        free(*pp);
        *pp = nullptr;
    }
}

// Leaves each pointer NULL, the fence points empty and the count 0, so the node can be cleared
// again or reused for another request.
void CmdRec_FreeNodeCopies(stru_CMD_REQ_NODE *n) {
    CmdRec_FreeTimerPolicy(&n->pstruTimerPolicy);
    CmdRec_FreeAlarmPolicy(&n->pstruAlarmPolicy);
    free(n->pstruVideoParam);
    n->pstruVideoParam = nullptr;
    free(n->pstruAudioParam);
    n->pstruAudioParam = nullptr;
    CmdRec_FreeEnergyMode(&n->pstruEnergyMode);
    CmdRec_FreeCruise(&n->pstruCruise);
    CmdRec_FreeGbConfig(&n->pstruGbConfig);
    CmdRec_FreeFencePoints(&n->struFencePoints);
    free(n->puiFenceIds);
    n->puiFenceIds = nullptr;
    n->uiFenceIdCnt = 0;
}

void Cmd_SetFaceAppId(const char *pcAppId) {
    std::lock_guard<std::mutex> lock(g_faceMutex);
    g_faceAppId = pcAppId == nullptr ? "" : pcAppId;
}

int Cmd_IsFaceAppId(const char *pcAppId) {
    std::lock_guard<std::mutex> lock(g_faceMutex);
    // An unset id matches nothing, not even an empty argument.
    return !g_faceAppId.empty() && pcAppId != nullptr && g_faceAppId == pcAppId ? 1 : 0;
}
