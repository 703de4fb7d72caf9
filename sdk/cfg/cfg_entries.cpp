// Entries of the lists inside a node's records: find-or-make, marking and releasing, default policy outputs, and the
// reset of every record when a node is released for reuse.
//
// Find-or-make takes the in-use entry with the key, else the last free entry met, else appends a new one. Entries
// are never unlinked while their node lives (the application walks them without a lock), and a new entry is linked
// only once it is fully set.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/cfg_store.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

// The cast is unchecked, so T has to be the type the list was filled with; NewEntry hands the
// entry's own address to Quil_list_NodeInit, and that address is what the walk is taken to give
// back.
template <typename T>
T *First(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    return static_cast<T *>(Quil_ListLoopHead(pstruList, pstruIter));
}
template <typename T>
T *Next(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    return static_cast<T *>(Quil_ListLoopNext(pstruList, pstruIter));
}
// Expands to two statements, the iterator and the loop. It therefore can't be the unbraced body of
// an if, and two walks in the same scope need different variable names, because the iterator is
// named after the variable. The step to the next entry runs after the body, so the body must leave
// the entry's link intact.
#define CFG_FOR_EACH(T, p, list) \
    stru_QUIL_LIST_ITER it_##p;  \
    for (T *p = First<T>((list), &it_##p); p != nullptr; p = Next<T>((list), &it_##p))

// A zeroed new entry, its link made; linked by Append once set.
template <typename T>
T *NewEntry() {
    // Zero bytes do real work here. Lists and text pointers inside the entry get no initialisation
    // of their own, so a camera, policy or cruise entry relies on zeroed list heads being empty
    // lists and on its text pointers being null.
    T *p = static_cast<T *>(calloc(1, sizeof(T)));
    if (p != nullptr) {
        Quil_list_NodeInit(&p->struNode, p);
    }
    return p;
}
template <typename T>
void Append(stru_QUIL_LIST *pstruList, T *p) {
    // The fence keeps the writes that filled the entry ahead of the writes that link it. Without
    // it, a walker running without a lock could reach the entry through the list before its id and
    // state are visible.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    Quil_List_NodeAddTail(pstruList, &p->struNode);
}

// The in-use state of an entry: 32-bit, but 8-bit in preset and cruise entries.
template <typename T>
uint32_t &Used(T *p) {
    return p->uiUsed;
}
// A non-template overload wins over the template for an exact match, which is how FindOrMake and
// Upsert work unchanged on these two types. They must be declared before those templates use them.
uint8_t &Used(stru_CFG_PRESET_NODE *p) { return p->ucUsed; }
uint8_t &Used(stru_CFG_CRUISE_NODE *p) { return p->ucUsed; }

// The generic walk: an in-use entry matching, else the last free entry, else a new one. *pbNew tells which.
template <typename T, typename Match>
T *FindOrMake(stru_QUIL_LIST *pstruList, Match match, bool *pbFound, bool *pbNew) {
    T *pFree = nullptr;
    *pbFound = false;
    *pbNew = false;
    // The walk can't stop at a free entry, since a match may come later. With entries 5 (in use),
    // free, 7 (in use), free, a search for 7 gives the third entry and a search for 9 gives the
    // fourth, because pFree is overwritten each time.
    CFG_FOR_EACH(T, p, pstruList) {
        // Any non-zero state counts as in use, including 2, the mark for deletion. An entry
        // waiting for release is therefore found again by its key instead of being duplicated.
        if (Used(p) != 0 && match(p)) {
            *pbFound = true;
            return p;
        }
        if (Used(p) == 0) {
            pFree = p;
        }
    }
    if (pFree != nullptr) {
        // The free entry comes back with state 0 and whatever values it last held. The caller has
        // to set the key and the state itself.
        return pFree;
    }
    *pbNew = true;
    // This can be null while *pbNew is already true, so callers test the pointer before they look
    // at the flags.
    return NewEntry<T>();
}

// Find-or-make with the entry's values set (set gets whether the entry was found in use), marked in use and, when
// new, linked only then.
template <typename T, typename Match, typename Set>
T *Upsert(stru_QUIL_LIST *pstruList, Match match, Set set) {
    // A null result means the allocation failed; in that case set has not run and the list is
    // unchanged.
    bool bFound, bNew;
    T *p = FindOrMake<T>(pstruList, match, &bFound, &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    set(p, bFound);
    // Marking follows set, so a reused entry still counts as free while its values are written.
    // For an entry found in state 2 this store also cancels the deletion mark.
    Used(p) = 1;
    if (bNew) {
        Append(pstruList, p);
    }
    return p;
}

// Copies at most uiSize - 1 bytes and zeroes the rest, so the result is terminated and holds no
// remains of a longer id. With a size of 8, "abc" gives three bytes copied and five zeroed; a null
// source gives all zeroes. uiSize must be at least 1, or uiSize - 1 wraps round.
void CopyId(char *pcDst, size_t uiSize, const char *pcSrc) {
    size_t uiLen = pcSrc != nullptr ? strnlen(pcSrc, uiSize - 1) : 0;
    if (uiLen > 0) {
        memcpy(pcDst, pcSrc, uiLen);
    }
    memset(pcDst + uiLen, 0, uiSize - uiLen);
}

// Sets the InAIIoT ability field of a built-in type.
void SetInIotAbility(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType) {
    switch (uiType) {
        case 1000:
            pstruInIot->MotionAbility = 1;
            break;
        case 1001:
            pstruInIot->DoorbellAbility = 1;
            break;
        case 1002:
            pstruInIot->RecordAbility = 1;
            break;
        case 1003:
            pstruInIot->PIRAbility = 1;
            break;
        case 1004:
            pstruInIot->VoiceAlarmAbility = 1;
            break;
        case 1005:
            pstruInIot->SnapShotAbility = 1;
            break;
        case 1007:
            pstruInIot->LampAbility = 1;
            break;
        case 1008:
            pstruInIot->StatusLampAbility = 1;
            break;
        case 1009:
            pstruInIot->BuzzerAbility = 1;
            break;
        case 1010:
            pstruInIot->CloudRecordAbility = 1;
            break;
        case 1011:
            pstruInIot->CloudSnapshotAbility = 1;
            break;
        case 1012:
            pstruInIot->CameraAbility = 1;
            break;
        case 1013:
            pstruInIot->EventAbility = 1;
            break;
        default:
            break;
    }
}

}  // namespace

// ---- cameras and streams ----

stru_CFG_CAMERA_NODE *Cfg_FindPeerCamNode(const char *pcDid, int32_t iCamId) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr || pstruNode->auiSign[CFG_SIGN_CAMERA] == 0) {
        return nullptr;
    }
    CFG_FOR_EACH(stru_CFG_CAMERA_NODE, p, &pstruNode->struCamInfo.struCamList) {
        if (p->CamId == iCamId) {
            return p;
        }
    }
    return nullptr;
}

// Camera nodes have no in-use state, so the id alone decides and a node is not recycled for
// another id. The list grows by one node for each new id.
stru_CFG_CAMERA_NODE *Cfg_FindOrCreatCamNode(stru_CFG_CAMERA_INFO *pstruCam, int32_t iKey) {
    CFG_FOR_EACH(stru_CFG_CAMERA_NODE, p, &pstruCam->struCamList) {
        if (p->CamId == iKey) {
            return p;
        }
    }
    auto *p = NewEntry<stru_CFG_CAMERA_NODE>();
    if (p == nullptr) {
        return nullptr;
    }
    p->CamId = iKey;
    // CfgEntries_ResetRecords writes the same default after zeroing a camera; the two places have
    // to agree, or a reused camera would differ from a new one.
    p->OSDAblity = 1;
    p->HumanRgnAblity = 0;
    Append(&pstruCam->struCamList, p);
    return p;
}

// Falls back to 1 when the device is unknown, has no camera record or has no usable channel count.
// For types 4 and 3103 the count comes from the channel, where 3 gives 3 while 0 and a negative
// count both give 1.
int cfg_GetCameraMngCacheConfig(const char *pcDid, int iChannel) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return 1;
    }
    uint32_t uiType = pstruNode->struDevInfo.DevType;
    if (uiType == 4 || uiType == 3103) {
        // A channel of -1 means that the caller named none, and channel 0 is used. The two policy
        // list getters below apply the same rule.
        int iCh = iChannel == -1 ? 0 : iChannel;
        int iCount = cfg_GetChannelCameraCount(pcDid, iCh);
        if (iCount < 0) {
            Quil_LogPrintf(__func__, __LINE__, "cfg_cache", QUIL_LOG_ERR, "Not found channel[%s-%d] config ", pcDid,
                           iCh);
            return 1;
        }
        return iCount > 0 ? iCount : 1;
    }
    if (pstruNode->auiSign[CFG_SIGN_CAMERA] == 0) {
        return 1;
    }
    // The stored count is returned as it is, without being raised to 1, and it is independent of
    // the list length: a reset sets CamCnt to 0 but keeps the nodes.
    return pstruNode->struCamInfo.CamCnt;
}

// Like cameras, these entries have no in-use state and are matched by id alone. That is why
// CfgEntries_ResetRecords preserves StreamID when it clears them.
stru_NQ_STREAM_NODE *Cfg_FindOrCreatStreamerNode(stru_CFG_CAMERA_NODE *pstruCam, int32_t iStreamId) {
    CFG_FOR_EACH(stru_NQ_STREAM_NODE, p, &pstruCam->struStreamerList) {
        if (p->StreamID == iStreamId) {
            return p;
        }
    }
    auto *p = NewEntry<stru_NQ_STREAM_NODE>();
    if (p != nullptr) {
        p->StreamID = iStreamId;
        Append(&pstruCam->struStreamerList, p);
    }
    return p;
}

// Works on struAudioList, not on the streamer list. Only the id and the state are written, so a
// found entry keeps its other values.
ST_NQ_AUDIO_NODE *Cfg_FindOrCreatStreamNode(stru_CFG_CAMERA_NODE *pstruCam, int32_t iStreamId) {
    bool bFound, bNew;
    auto *p = FindOrMake<ST_NQ_AUDIO_NODE>(
        &pstruCam->struAudioList, [&](ST_NQ_AUDIO_NODE *e) { return e->StreamID == iStreamId; }, &bFound, &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    if (!bFound) {
        p->StreamID = iStreamId;
    }
    p->uiUsed = 1;
    if (bNew) {
        Append(&pstruCam->struAudioList, p);
    }
    return p;
}

// Both levels have to be released. Cfg_SetPrivacyRegion fills only points whose state is 0 and
// doesn't clear a region's old points itself, so points left in use would end up mixed into the
// next region that takes this entry.
void Cfg_ClearPrivacyRegions(stru_CFG_CAMERA_NODE *pstruCam) {
    CFG_FOR_EACH(stru_CFG_PRIVACY_REGION_NODE, r, &pstruCam->struPrivacyList) {
        r->uiUsed = 0;
        CFG_FOR_EACH(stru_CFG_PRIVACY_POINT_NODE, pt, &r->struPointList) { pt->uiUsed = 0; }
    }
}

// Sets a region only if its id is not in use yet, so changing the points of an existing region
// takes a call to Cfg_ClearPrivacyRegions first. The result is 0 in every case, including a failed
// allocation, and tells the caller nothing.
int Cfg_SetPrivacyRegion(stru_CFG_CAMERA_NODE *pstruCam, uint32_t uiRegionId, const stru_CFG_POINT *pstruPoints,
                         uint32_t uiCount) {
    bool bFound, bNew;
    auto *r = FindOrMake<stru_CFG_PRIVACY_REGION_NODE>(
        &pstruCam->struPrivacyList, [&](stru_CFG_PRIVACY_REGION_NODE *e) { return e->RegionID == uiRegionId; }, &bFound,
        &bNew);
    if (r == nullptr || bFound) {
        return 0;
    }
    for (uint32_t i = 0; i < uiCount; ++i) {
        stru_CFG_PRIVACY_POINT_NODE *pt = nullptr;
        // Takes the first free point, unlike FindOrMake, which takes the last. This keeps the list
        // in the order of the input: with four released points and six to store, points 0 to 3
        // fill the old entries in turn and points 4 and 5 are appended.
        CFG_FOR_EACH(stru_CFG_PRIVACY_POINT_NODE, q, &r->struPointList) {
            if (q->uiUsed == 0) {
                pt = q;
                break;
            }
        }
        bool bNewPt = pt == nullptr;
        if (bNewPt && (pt = NewEntry<stru_CFG_PRIVACY_POINT_NODE>()) == nullptr) {
            // When memory runs out the loop ends early, and the region is still put in use with
            // the points stored so far.
            break;
        }
        pt->x = pstruPoints[i].x;
        pt->y = pstruPoints[i].y;
        pt->uiUsed = 1;
        if (bNewPt) {
            Append(&r->struPointList, pt);
        }
    }
    // Id and state are written after the points, and a new region is linked last, so its point
    // list is already filled when it becomes reachable.
    r->RegionID = uiRegionId;
    r->uiUsed = 1;
    if (bNew) {
        Append(&pstruCam->struPrivacyList, r);
    }
    return 0;
}

// ---- AI labels and pictures ----

stru_CFG_AI_LABLE_NODE *Cfg_AiFindLableNode(stru_NQ_AI_INFO *pstruAi, const char *pcLabelId) {
    // The comparison covers one character less than the field, which is exactly what CopyId
    // stores. An id too long for the field still finds its shortened entry, and two ids that
    // differ only beyond that length share one entry.
    CFG_FOR_EACH(stru_CFG_AI_LABLE_NODE, p, &pstruAi->struLableList) {
        if (p->uiUsed != 0 && strncmp(p->LabelID, pcLabelId, sizeof(p->LabelID) - 1) == 0) {
            // Not a plain lookup: whatever non-zero state the entry had becomes 1.
            // Cfg_AiFindPicNode and Cfg_FindAIIoTNode do the same.
            p->uiUsed = 1;
            return p;
        }
    }
    return nullptr;
}

// pcLabelId must not be null, since the matcher passes it to strncmp for each in-use label.
stru_CFG_AI_LABLE_NODE *Cfg_AiFindAndCreatLableNode(stru_NQ_AI_INFO *pstruAi, const char *pcLabelId) {
    bool bFound, bNew;
    auto *p = FindOrMake<stru_CFG_AI_LABLE_NODE>(
        &pstruAi->struLableList,
        [&](stru_CFG_AI_LABLE_NODE *e) { return strncmp(e->LabelID, pcLabelId, sizeof(e->LabelID) - 1) == 0; }, &bFound,
        &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    // The id is written only for an entry that was free or new; a found label keeps all its
    // values.
    if (!bFound) {
        CopyId(p->LabelID, sizeof(p->LabelID), pcLabelId);
        CFG_LOG(QUIL_LOG_INFO, "add new ai lableid %s", p->LabelID);
    }
    p->uiUsed = 1;
    if (bNew) {
        Append(&pstruAi->struLableList, p);
    }
    return p;
}

// A null label is accepted and logged, so the result of Cfg_AiFindLableNode can be passed straight
// in.
stru_CFG_AI_PIC_NODE *Cfg_AiFindPicNode(stru_CFG_AI_LABLE_NODE *pstruLabel, const char *pcPicId) {
    if (pstruLabel == nullptr) {
        CFG_LOG(QUIL_LOG_ERR, "labelNode is null");
        return nullptr;
    }
    CFG_FOR_EACH(stru_CFG_AI_PIC_NODE, p, &pstruLabel->struPicList) {
        if (p->uiUsed != 0 && strncmp(p->DispositionID, pcPicId, sizeof(p->DispositionID) - 1) == 0) {
            p->uiUsed = 1;
            return p;
        }
    }
    return nullptr;
}

// Picture ids are unique only within their label, because the search covers this label's own list.
// The same id under two labels gives two entries.
stru_CFG_AI_PIC_NODE *Cfg_AiFindOrCreatePicNode(stru_CFG_AI_LABLE_NODE *pstruLabel, const char *pcPicId) {
    if (pstruLabel == nullptr) {
        CFG_LOG(QUIL_LOG_ERR, "labelNode is null");
        return nullptr;
    }
    bool bFound, bNew;
    auto *p = FindOrMake<stru_CFG_AI_PIC_NODE>(
        &pstruLabel->struPicList,
        [&](stru_CFG_AI_PIC_NODE *e) { return strncmp(e->DispositionID, pcPicId, sizeof(e->DispositionID) - 1) == 0; },
        &bFound, &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    if (!bFound) {
        CopyId(p->DispositionID, sizeof(p->DispositionID), pcPicId);
        CFG_LOG(QUIL_LOG_INFO, "add new aipic %s to lable %s", p->DispositionID, pstruLabel->LabelID);
    }
    p->uiUsed = 1;
    if (bNew) {
        Append(&pstruLabel->struPicList, p);
    }
    return p;
}

// ---- AIIoT and hub entries ----

stru_CFG_AIIOT_NODE *Cfg_FindAIIoTNode(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId) {
    // Type and id together form the key, so one id may occur under several types.
    CFG_FOR_EACH(stru_CFG_AIIOT_NODE, p, &pstruInIot->struAIIoTList) {
        if (p->uiUsed != 0 && p->AIIoTType == uiType && p->AIIoTID == ullId) {
            // Finding an entry cancels the mark set by Cfg_MarkInIotsDel. Looking up an entry
            // between marking and releasing, also by way of Cfg_SetAIIoTNodeProp or
            // Cfg_SetAIIoTNodeBuss, is therefore enough to keep it.
            p->uiUsed = 1;
            return p;
        }
    }
    return nullptr;
}

stru_CFG_AIIOT_NODE *Cfg_FindOrCreatAIIoTNode(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId) {
    bool bFound, bNew;
    auto *p = FindOrMake<stru_CFG_AIIOT_NODE>(
        &pstruInIot->struAIIoTList,
        [&](stru_CFG_AIIOT_NODE *e) { return e->AIIoTType == uiType && e->AIIoTID == ullId; }, &bFound, &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    // A found entry keeps its texts, Sign and OpenFlag; only its state goes back to 1. The
    // defaults below are for an entry just taken into use.
    if (bFound) {
        p->uiUsed = 1;
        return p;
    }
    p->AIIoTType = uiType;
    p->AIIoTID = ullId;
    // A released entry still holds the texts of its former owner, so they are emptied before the
    // entry is marked in use. On a new entry both pointers are still null at this point.
    Cfg_ClearGrowText(p->Prop);
    Cfg_ClearGrowText(p->Buss);
    p->Sign = 0;
    p->OpenFlag = 1;
    p->uiUsed = 1;
    if (bNew) {
        Append(&pstruInIot->struAIIoTList, p);
    }
    // Reached only when the entry was not in use before, so finding an existing one doesn't touch
    // the ability fields.
    SetInIotAbility(pstruInIot, uiType);
    return p;
}

// Doesn't create the entry: -1 means that no in-use entry has this type and id. Otherwise the
// result is that of Cfg_SetGrowText.
int Cfg_SetAIIoTNodeProp(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId, const char *pcText) {
    stru_CFG_AIIOT_NODE *p = Cfg_FindAIIoTNode(pstruInIot, uiType, ullId);
    return p == nullptr ? -1 : Cfg_SetGrowText(&p->Prop, &p->uiPropLen, pcText);
}

int Cfg_SetAIIoTNodeBuss(stru_NQ_INNERIOT_INFO *pstruInIot, uint32_t uiType, uint64_t ullId, const char *pcText) {
    stru_CFG_AIIOT_NODE *p = Cfg_FindAIIoTNode(pstruInIot, uiType, ullId);
    return p == nullptr ? -1 : Cfg_SetGrowText(&p->Buss, &p->uiBussLen, pcText);
}

// First step of a refresh. Mark the entries, look up or make each one that is still wanted, which
// puts it back to 1, then call Cfg_ReleaseMarkedInIots to free the rest. A marked entry can still
// be found in the meantime.
void Cfg_MarkInIotsDel(stru_NQ_INNERIOT_INFO *pstruInIot) {
    CFG_FOR_EACH(stru_CFG_AIIOT_NODE, p, &pstruInIot->struAIIoTList) {
        uint32_t t = p->AIIoTType;
        // These four types are left at 1, so a refresh that doesn't mention them doesn't release
        // them.
        if (p->uiUsed == 1 && t != 1067 && t != 1093 && t != 1098 && t != 1100) {
            p->uiUsed = 2;
        }
    }
}

// Only the state changes here. Texts and ids stay in the entry until Cfg_FindOrCreatAIIoTNode
// reuses it or a reset clears it.
void Cfg_ReleaseMarkedInIots(stru_NQ_INNERIOT_INFO *pstruInIot) {
    CFG_FOR_EACH(stru_CFG_AIIOT_NODE, p, &pstruInIot->struAIIoTList) {
        if (p->uiUsed == 2) {
            p->uiUsed = 0;
        }
    }
}

// Unlike Cfg_FindAIIoTNode, this leaves the state alone, so a lookup does not rescue an entry
// marked for deletion.
stru_CFG_HUBIOT_NODE *Cfg_FindHubIotNode(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId) {
    CFG_FOR_EACH(stru_CFG_HUBIOT_NODE, p, &pstruHub->struIotList) {
        if (p->uiUsed != 0 && p->AIIoTType == uiType && p->AIIoTID == ullId) {
            return p;
        }
    }
    return nullptr;
}

stru_CFG_HUBIOT_NODE *Cfg_FindOrCreatHubIotNode(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId) {
    bool bFound, bNew;
    auto *p = FindOrMake<stru_CFG_HUBIOT_NODE>(
        &pstruHub->struIotList, [&](stru_CFG_HUBIOT_NODE *e) { return e->AIIoTType == uiType && e->AIIoTID == ullId; },
        &bFound, &bNew);
    if (p == nullptr) {
        return nullptr;
    }
    // These lines also run for an entry that was found: OpenFlag goes back to 1 and Prop is
    // emptied on every call. Other values for them have to be stored after this call, not before.
    p->AIIoTType = uiType;
    p->AIIoTID = ullId;
    p->OpenFlag = 1;
    Cfg_ClearGrowText(p->Prop);
    p->uiUsed = 1;
    if (bNew) {
        Append(&pstruHub->struIotList, p);
    }
    return p;
}

// Goes through the plain lookup, so storing a text in an entry with state 2 leaves it marked, and
// the next release frees it. Call Cfg_FindOrCreatHubIotNode first to keep it.
int Cfg_SetHubIotNodeProp(stru_CFG_IOTHUB_INFO *pstruHub, uint32_t uiType, uint64_t ullId, const char *pcText) {
    stru_CFG_HUBIOT_NODE *p = Cfg_FindHubIotNode(pstruHub, uiType, ullId);
    return p == nullptr ? -1 : Cfg_SetGrowText(&p->Prop, &p->uiPropLen, pcText);
}

void Cfg_MarkHubIotsDel(stru_CFG_IOTHUB_INFO *pstruHub) {
    CFG_FOR_EACH(stru_CFG_HUBIOT_NODE, p, &pstruHub->struIotList) {
        // No type is exempt here, in contrast to Cfg_MarkInIotsDel.
        if (p->uiUsed != 0) {
            p->uiUsed = 2;
        }
    }
}

void Cfg_ReleaseMarkedHubIots(stru_CFG_IOTHUB_INFO *pstruHub) {
    CFG_FOR_EACH(stru_CFG_HUBIOT_NODE, p, &pstruHub->struIotList) {
        if (p->uiUsed == 2) {
            p->uiUsed = 0;
        }
    }
}

// ---- presets and cruises ----

stru_CFG_PRESET_NODE *Cfg_FindOrCreatPresetNode(stru_NQ_PTZ_PRESET_INFO *pstruPtz, uint32_t uiPresetId) {
    // Writes only the id and the state; the other fields of a found or reused entry stay as they
    // were.
    return Upsert<stru_CFG_PRESET_NODE>(
        &pstruPtz->struPresetList, [&](stru_CFG_PRESET_NODE *e) { return e->PresetId == uiPresetId; },
        [&](stru_CFG_PRESET_NODE *e, bool) { e->PresetId = uiPresetId; });
}

// The point and action lists of a found or reused cruise are not emptied here, so a caller that
// replaces them has to deal with the old entries itself.
stru_CFG_CRUISE_NODE *Cfg_FindOrCreatCruiseNode(stru_NQ_PTZ_PRESET_INFO *pstruPtz, uint32_t uiCruiseId) {
    return Upsert<stru_CFG_CRUISE_NODE>(
        &pstruPtz->struCruiseList, [&](stru_CFG_CRUISE_NODE *e) { return e->CruiseID == uiCruiseId; },
        [&](stru_CFG_CRUISE_NODE *e, bool) { e->CruiseID = uiCruiseId; });
}

// Takes the first entry that is free or marked and doesn't look for the preset, so a cruise may
// visit the same preset twice. If points 7, 8, 9 are all marked 2, adding 3 and then 4 gives 3, 4
// and a 9 that is still marked, in the order of the calls.
int Cfg_AddCruisePresetPoint(stru_CFG_CRUISE_NODE *pstruCruise, uint32_t uiPresetId) {
    CFG_FOR_EACH(stru_CFG_CRUISE_POINT_NODE, p, &pstruCruise->struPointList) {
        if (p->uiUsed == 0 || p->uiUsed == 2) {
            p->PresetID = uiPresetId;
            p->uiUsed = 1;
            return 0;
        }
    }
    auto *p = NewEntry<stru_CFG_CRUISE_POINT_NODE>();
    if (p != nullptr) {
        p->PresetID = uiPresetId;
        p->uiUsed = 1;
        Append(&pstruCruise->struPointList, p);
    }
    // Also 0 when the allocation failed and no point was added.
    return 0;
}

// Takes the first free entry without searching for the same type and id, so repeated calls add
// duplicates. Cfg_SetActionOutput is the one that replaces an existing output. Entries in state 2
// are not reused here.
int Cfg_AddCruiseAction(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId, const char *pcOutput) {
    stru_CFG_ACTION_NODE *pFree = nullptr;
    CFG_FOR_EACH(stru_CFG_ACTION_NODE, p, pstruActions) {
        if (p->uiUsed == 0) {
            pFree = p;
            break;
        }
    }
    bool bNew = pFree == nullptr;
    if (bNew && (pFree = NewEntry<stru_CFG_ACTION_NODE>()) == nullptr) {
        return 0;
    }
    pFree->AIIoTType = uiType;
    pFree->AIIoTID = ullId;
    // The text is stored before the entry is marked and linked, so an action in use already has
    // its output.
    Cfg_SetGrowText(&pFree->OutPut, &pFree->uiOutPutLen, pcOutput);
    pFree->uiUsed = 1;
    if (bNew) {
        Append(pstruActions, pFree);
    }
    return 0;
}

// ---- policies ----

stru_QUIL_LIST *Cfg_GetPeerTimerPolicyList(const char *pcDid, int iChannel) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return nullptr;
    }
    uint32_t uiType = pstruNode->struDevInfo.DevType;
    if (uiType == 4 || uiType == 3103) {
        int iCh = iChannel == -1 ? 0 : iChannel;
        CFG_LOG(QUIL_LOG_INFO, "Get %s-%d timer policy", pcDid, iCh);
        if (stru_QUIL_LIST *pstruList = cfg_GetChannelPolicyList(pcDid, iCh, 0x200)) {
            return pstruList;
        }
    }
    return &pstruNode->struTimePolicyList;
}

str_nq_timepolicy_node *Cfg_FindTimePolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiPolicyId) {
    CFG_FOR_EACH(str_nq_timepolicy_node, p, pstruList) {
        if (p->uiUsed != 0 && p->PolicyID == uiPolicyId) {
            return p;
        }
    }
    return nullptr;
}

// OpenFlag is set to 1 for a found policy too, so a policy that is to be closed needs its flag
// written after this call.
str_nq_timepolicy_node *Cfg_FindOrCreatTimePolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiPolicyId) {
    return Upsert<str_nq_timepolicy_node>(
        pstruList, [&](str_nq_timepolicy_node *e) { return e->PolicyID == uiPolicyId; },
        [&](str_nq_timepolicy_node *e, bool) {
            e->PolicyID = uiPolicyId;
            e->OpenFlag = 1;
        });
}

// Differs from the timer version in having no fallback: for types 4 and 3103 a channel without a
// list gives null, even though the node has a list of its own. Callers have to test the result.
stru_QUIL_LIST *Cfg_GetPeerAlarmPolicyList(const char *pcDid, int iChannel) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return nullptr;
    }
    uint32_t uiType = pstruNode->struDevInfo.DevType;
    if (uiType == 4 || uiType == 3103) {
        // Recorder channels keep their linkage policies in the channel configuration.
        int iCh = iChannel == -1 ? 0 : iChannel;
        CFG_LOG(QUIL_LOG_INFO, "Get %s-%d alarm policy", pcDid, iCh);
        stru_QUIL_LIST *pstruList = cfg_GetChannelPolicyList(pcDid, iCh, 0x40);
        if (pstruList == nullptr) {
            CFG_LOG(QUIL_LOG_ERR, "Not found linkage config %s-%d", pcDid, iCh);
        }
        return pstruList;
    }
    return &pstruNode->struAlarmPolicyList;
}

// All three values form the key, so the same policy id may be in use under several types or ids.
stru_NQ_AlarmPolicy_Node *Cfg_FindAlarmPolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId,
                                                  uint32_t uiPolicyId) {
    CFG_FOR_EACH(stru_NQ_AlarmPolicy_Node, p, pstruList) {
        if (p->uiUsed != 0 && p->AIIoTType == uiType && p->AIIoTID == ullId && p->PolicyID == uiPolicyId) {
            return p;
        }
    }
    return nullptr;
}

// Sets the key and the state only. Prop and the event list of a reused entry are not cleared here;
// CfgEntries_ResetRecords does that.
stru_NQ_AlarmPolicy_Node *Cfg_FindOrCreatAlarmPolicyNode(stru_QUIL_LIST *pstruList, uint32_t uiType, uint64_t ullId,
                                                         uint32_t uiPolicyId) {
    return Upsert<stru_NQ_AlarmPolicy_Node>(
        pstruList,
        [&](stru_NQ_AlarmPolicy_Node *e) {
            return e->AIIoTType == uiType && e->AIIoTID == ullId && e->PolicyID == uiPolicyId;
        },
        [&](stru_NQ_AlarmPolicy_Node *e, bool) {
            e->AIIoTType = uiType;
            e->AIIoTID = ullId;
            e->PolicyID = uiPolicyId;
        });
}

stru_CFG_POLICY_EVENT_NODE *Cfg_FindOrCreatPolicyEventNode(stru_NQ_AlarmPolicy_Node *pstruPolicy, uint32_t uiEventId) {
    return Upsert<stru_CFG_POLICY_EVENT_NODE>(
        &pstruPolicy->struEventList, [&](stru_CFG_POLICY_EVENT_NODE *e) { return e->EventID == uiEventId; },
        [&](stru_CFG_POLICY_EVENT_NODE *e, bool bFound) {
            // The defaults apply only when the event was not in use, so calling this again doesn't
            // overwrite times that were configured since. OpenFlag and Week are not given a value
            // here.
            if (!bFound) {
                e->EventID = uiEventId;
                e->StartTime = 0;
                e->EndTime = 86360;
                e->SpanFlag = 0;
            }
        });
}

// A null or empty text means "not given" and keeps the stored one, so this can't be used to empty
// Prop.
int Cfg_SetAlarmPolicyProp(stru_NQ_AlarmPolicy_Node *pstruPolicy, const char *pcText) {
    if (pcText == nullptr || pcText[0] == '\0') {
        return 0;
    }
    Cfg_SetGrowText(&pstruPolicy->Prop, &pstruPolicy->uiPropLen, pcText);
    return 0;
}

// Replaces the output of the action with this type and id, or adds the action. As Upsert stores
// state 1, the call also keeps an action that Cfg_MarkPolicyItemsDel has marked. The result is 0
// even if no entry could be made.
int Cfg_SetActionOutput(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId, const char *pcOutput) {
    Upsert<stru_CFG_ACTION_NODE>(
        pstruActions, [&](stru_CFG_ACTION_NODE *e) { return e->AIIoTType == uiType && e->AIIoTID == ullId; },
        [&](stru_CFG_ACTION_NODE *e, bool) {
            e->AIIoTType = uiType;
            e->AIIoTID = ullId;
            Cfg_SetGrowText(&e->OutPut, &e->uiOutPutLen, pcOutput);
        });
    return 0;
}

// Returns 0, not the node, in spite of its name. Its effect is that the scene is present with
// state 1, which also cancels a deletion mark; the scene's own actions are untouched.
int Cfg_FindOrCreatPolicySceneNode(stru_QUIL_LIST *pstruScenes, uint32_t uiSceneId) {
    Upsert<stru_CFG_SCENE_NODE>(
        pstruScenes, [&](stru_CFG_SCENE_NODE *e) { return e->SceneID == uiSceneId; },
        [&](stru_CFG_SCENE_NODE *e, bool) { e->SceneID = uiSceneId; });
    return 0;
}

int Cfg_FindOrCreatPolicyFenceNode(stru_QUIL_LIST *pstruFences, uint32_t uiFenceId) {
    Upsert<stru_CFG_POLICY_FENCE_NODE>(
        pstruFences, [&](stru_CFG_POLICY_FENCE_NODE *e) { return e->FenceID == uiFenceId; },
        [&](stru_CFG_POLICY_FENCE_NODE *e, bool) { e->FenceID = uiFenceId; });
    return 0;
}

// One event may have several triggers, one for each trigger type. OpenFlag is not part of the key
// and is overwritten on a found trigger.
int Cfg_SetPolicyTriggerNode(stru_QUIL_LIST *pstruTriggers, uint32_t uiEventId, uint32_t uiTriggerType,
                             uint32_t uiOpenFlag) {
    Upsert<stru_CFG_POLICY_TRIGGER_NODE>(
        pstruTriggers,
        [&](stru_CFG_POLICY_TRIGGER_NODE *e) { return e->EventID == uiEventId && e->TriggerType == uiTriggerType; },
        [&](stru_CFG_POLICY_TRIGGER_NODE *e, bool) {
            e->EventID = uiEventId;
            e->TriggerType = uiTriggerType;
            e->OpenFlag = uiOpenFlag;
        });
    return 0;
}

namespace {
template <typename T>
void MarkList(stru_QUIL_LIST *pstruList, uint32_t uiFrom, uint32_t uiTo) {
    CFG_FOR_EACH(T, p, pstruList) {
        // A uiFrom of 1 stands for any in-use state other than 2, while 2 is matched exactly.
        // States 1, 0, 2 become 2, 0, 2 after a call with (1, 2), and then 0, 0, 0 after one with
        // (2, 0). Free entries stay free in both passes.
        if ((uiFrom == 1 && p->uiUsed != 0 && p->uiUsed != 2) || (uiFrom == 2 && p->uiUsed == 2)) {
            p->uiUsed = uiTo;
        }
    }
}
}  // namespace

// Starts the replacement of an event's items. With actions A and B marked, a new configuration
// that names only B puts B back to 1 through Cfg_SetActionOutput, and Cfg_ReleaseMarkedPolicyItems
// then frees A. Actions held inside the event's scenes are not marked.
void Cfg_MarkPolicyItemsDel(stru_CFG_POLICY_EVENT_NODE *pstruEvent) {
    MarkList<stru_CFG_ACTION_NODE>(&pstruEvent->struActionList, 1, 2);
    MarkList<stru_CFG_SCENE_NODE>(&pstruEvent->struSceneList, 1, 2);
    MarkList<stru_CFG_POLICY_TRIGGER_NODE>(&pstruEvent->struTriggerList, 1, 2);
    MarkList<stru_CFG_POLICY_FENCE_NODE>(&pstruEvent->struFenceList, 1, 2);
}

// Must come after all items to be kept have been set again; whatever is still at 2 becomes free
// for reuse.
void Cfg_ReleaseMarkedPolicyItems(stru_CFG_POLICY_EVENT_NODE *pstruEvent) {
    MarkList<stru_CFG_ACTION_NODE>(&pstruEvent->struActionList, 2, 0);
    MarkList<stru_CFG_SCENE_NODE>(&pstruEvent->struSceneList, 2, 0);
    MarkList<stru_CFG_POLICY_TRIGGER_NODE>(&pstruEvent->struTriggerList, 2, 0);
    MarkList<stru_CFG_POLICY_FENCE_NODE>(&pstruEvent->struFenceList, 2, 0);
}

// ---- default policy outputs ----

namespace {
// The four default outputs, in the order they are added; the entry form of 1005 asks for another picture type.
struct DefaultOutput {
    uint32_t uiType;
    const char *pcFormat;  // %d: the duration
    // Null means that the entry form is the same as pcFormat.
    const char *pcEntryForm;
};
const DefaultOutput kDefaults[] = {
    {1002, "{\"CtrlType\":\"1\",\"Duration\":\"%d\",\"StreamID\":\"0\"}", nullptr},
    {1005, "{\"PicType\":\"2\",\"GifFlag\":\"0\"}", "{\"PicType\":\"8\",\"GifFlag\":\"0\"}"},
    {1010, "{\"CtrlType\":\"1\",\"Duration\":\"%d\",\"StreamID\":\"1\"}", nullptr},
    {1011, "{\"PicType\":\"2\",\"GifFlag\":\"1\"}", nullptr},
};

// The id is ignored, so any action of the type suppresses the default. An entry marked 2 counts as
// well: until it is released, no default of its type is added.
bool HasType(stru_QUIL_LIST *pstruActions, uint32_t uiType) {
    CFG_FOR_EACH(stru_CFG_ACTION_NODE, p, pstruActions) {
        if (p->uiUsed != 0 && p->AIIoTType == uiType) {
            return true;
        }
    }
    return false;
}

void PrintOutput(const DefaultOutput &d, bool bEntry, const stru_NQ_DEVICE_INFO *pstruDev, char *pcOut, size_t uiSize) {
    // 15 applies only when a device is given and its AwakeAbility is non-zero; a null device gets
    // 30.
    int iDuration = pstruDev != nullptr && pstruDev->AwakeAbility != 0 ? 15 : 30;
    const char *pcFormat = bEntry && d.pcEntryForm != nullptr ? d.pcEntryForm : d.pcFormat;
    // The picture formats contain no %d. The surplus argument is then simply ignored, as the C
    // standard allows, so one call serves all formats.
    snprintf(pcOut, uiSize, pcFormat, iDuration);
}
}  // namespace

// Adds to the array each default whose type is not in use in pstruActions; with a null list all
// four are added. Types already present in the JSON array itself are not looked for.
int Cfg_AddDefaultPolicyOutputsJson(const stru_NQ_DEVICE_INFO *pstruDev, ST_KESTA_JSON *pstruActionArray,
                                    stru_QUIL_LIST *pstruActions) {
    // The longest text, that of 1002 with a duration of 30, has 47 characters. A longer format
    // would be cut by snprintf and could then no longer be parsed as JSON.
    char acOut[128];
    for (const DefaultOutput &d : kDefaults) {
        if (pstruActions != nullptr && HasType(pstruActions, d.uiType)) {
            continue;
        }
        PrintOutput(d, false, pstruDev, acOut, sizeof(acOut));
        ST_KESTA_JSON *pstruObj = Kesta_Json_CreateObject();
        if (pstruObj == nullptr) {
            continue;
        }
        Kesta_Json_AddItemToObject(pstruObj, "AIIoTType", Kesta_Json_CreateStrWithNum(d.uiType));
        Kesta_Json_AddItemToObject(pstruObj, "AIIoTID", Kesta_Json_CreateString("0"));
        // The text is parsed, not added as a string, so OutPut becomes a nested object in the
        // result.
        Kesta_Json_AddItemToObject(pstruObj, "OutPut", Kesta_Json_Parse(acOut));
        // Once added, the object belongs to the array. Only when adding fails does it still belong
        // to this function, which then has to delete it.
        if (Kesta_Json_AddItemToArray(pstruActionArray, pstruObj) != 0) {
            Kesta_Json_Delete(pstruObj);
        }
    }
    return 0;
}

// The list counterpart: it uses the entry form, so 1005 gets PicType 8 where the JSON version
// gives 2, and each action is stored with id 0. A second call adds nothing as long as the types
// are still in use. pstruActions is needed here, unlike above.
int Cfg_AddDefaultPolicyOutputs(const stru_NQ_DEVICE_INFO *pstruDev, stru_QUIL_LIST *pstruActions) {
    char acOut[128];
    for (const DefaultOutput &d : kDefaults) {
        if (HasType(pstruActions, d.uiType)) {
            continue;
        }
        PrintOutput(d, true, pstruDev, acOut, sizeof(acOut));
        Cfg_SetActionOutput(pstruActions, d.uiType, 0, acOut);
    }
    return 0;
}

// ---- reset and teardown of a node's records ----

namespace {

// Fields are cleared one by one because the entry owns OutPut. Zeroing the whole entry would lose
// the buffer, which is kept for the next user and freed by FreeActions.
void ResetActions(stru_QUIL_LIST *pstruList) {
    CFG_FOR_EACH(stru_CFG_ACTION_NODE, p, pstruList) {
        p->uiUsed = 0;
        p->AIIoTType = 0;
        p->AIIoTID = 0;
        Cfg_ClearGrowText(p->OutPut);
    }
}

// Only for entry types that own no text buffer and no inner list, since the memset would drop the
// pointers to them. Zeroing also sets the state to 0, which makes the entry free for FindOrMake,
// and the link is back in place before the walk steps on.
template <typename T>
void ResetPlain(stru_QUIL_LIST *pstruList) {
    CFG_FOR_EACH(T, p, pstruList) {
        // Zero everything but the link, so a reused entry shows nothing of its former owner.
        stru_QUIL_LIST_NODE struKeep = p->struNode;
        memset(p, 0, sizeof(T));
        p->struNode = struKeep;
    }
}

// Each entry is taken off the list before it is freed, so the list stays consistent and is empty
// at the end.
void FreeActions(stru_QUIL_LIST *pstruList) {
    while (auto *p = static_cast<stru_CFG_ACTION_NODE *>(Quil_list_NodeRmvHead(pstruList))) {
        free(p->OutPut);
        free(p);
    }
}

// T has no effect on the free itself; it names the entry type at the call. Entries with buffers or
// inner lists need their own loop, as in CfgEntries_FreeRecords.
template <typename T>
void FreePlain(stru_QUIL_LIST *pstruList) {
    while (void *p = Quil_list_NodeRmvHead(pstruList)) {
        free(static_cast<T *>(p));
    }
}

// Scenes are reset by hand because each has an action list of its own, while fences and triggers
// are plain. EndTime becomes 0 here; the default comes back when Cfg_FindOrCreatPolicyEventNode
// takes the entry again.
void ResetEvent(stru_CFG_POLICY_EVENT_NODE *e) {
    e->uiUsed = 0;
    e->EventID = e->OpenFlag = e->Week = e->StartTime = e->EndTime = e->SpanFlag = 0;
    ResetActions(&e->struActionList);
    CFG_FOR_EACH(stru_CFG_SCENE_NODE, s, &e->struSceneList) {
        s->uiUsed = 0;
        s->SceneID = 0;
        memset(s->SceneName, 0, sizeof(s->SceneName));
        ResetActions(&s->struActionList);
    }
    ResetPlain<stru_CFG_POLICY_FENCE_NODE>(&e->struFenceList);
    ResetPlain<stru_CFG_POLICY_TRIGGER_NODE>(&e->struTriggerList);
}

// The actions go first, since their list head lies inside the scene. Used both for scenes of
// policy events and for the node's own scene policies.
void FreeScenes(stru_QUIL_LIST *pstruList) {
    while (auto *s = static_cast<stru_CFG_SCENE_NODE *>(Quil_list_NodeRmvHead(pstruList))) {
        FreeActions(&s->struActionList);
        free(s);
    }
}

}  // namespace

// Where a record is zeroed as a whole, its list heads are copied out first and put back at the
// same address; otherwise the entries would be lost. A record or entry that gains a list or a
// buffer needs handling both here and in CfgEntries_FreeRecords.
void CfgEntries_ResetRecords(stru_CFG_PEERDEV_NODE *n) {
    // Device record: every number and text zeroed, SIM slots emptied in place.
    stru_QUIL_LIST struSims = n->struDevInfo.struSimSlotList;
    memset(&n->struDevInfo, 0, sizeof(n->struDevInfo));
    n->struDevInfo.struSimSlotList = struSims;
    ResetPlain<stru_NQ_SIMSLOT_NODE>(&n->struDevInfo.struSimSlotList);
    // A default that has to be written after the memset, like SupportCloudFlag and OSDAblity
    // further down.
    n->struDevInfo.LogCollectAbility = 1;

    n->struCamInfo.CamCnt = 0;
    n->struCamInfo.CamWorkType = 0;
    CFG_FOR_EACH(stru_CFG_CAMERA_NODE, c, &n->struCamInfo.struCamList) {
        // Camera nodes stay with their ids (never freed); everything they describe is cleared.
        stru_QUIL_LIST struLens = c->struLensList, struStreams = c->struStreamerList, struAudio = c->struAudioList,
                       struPrivacy = c->struPrivacyList;
        stru_QUIL_LIST_NODE struLink = c->struNode;
        int32_t iId = c->CamId;
        memset(c, 0, sizeof(*c));
        c->CamId = iId;
        c->OSDAblity = 1;
        c->struLensList = struLens;
        c->struStreamerList = struStreams;
        c->struAudioList = struAudio;
        c->struPrivacyList = struPrivacy;
        c->struNode = struLink;
        ResetPlain<stru_CFG_LENS_NODE>(&c->struLensList);
        CFG_FOR_EACH(stru_NQ_STREAM_NODE, s, &c->struStreamerList) {
            // The id has to survive, because streams have no in-use state and are found by id
            // alone. Zeroed, all of them would answer to stream 0, and a later lookup of stream 1
            // would append another entry.
            int32_t iStream = s->StreamID, iHide = s->HideFlag;
            stru_QUIL_LIST_NODE struKeep = s->struNode;
            memset(s, 0, sizeof(*s));
            s->StreamID = iStream;
            s->HideFlag = iHide;
            s->struNode = struKeep;
        }
        ResetPlain<ST_NQ_AUDIO_NODE>(&c->struAudioList);
        // A region holds a point list, so it is cleared by field; ResetPlain would wipe the list
        // head.
        CFG_FOR_EACH(stru_CFG_PRIVACY_REGION_NODE, r, &c->struPrivacyList) {
            r->uiUsed = 0;
            r->RegionID = 0;
            ResetPlain<stru_CFG_PRIVACY_POINT_NODE>(&r->struPointList);
        }
    }

    stru_NQ_INNERIOT_INFO *pstruInIot = &n->struInIot;
    // PTZSpeedAbility is the one ability carried over the reset; the others go back to 0 and are
    // set again as entries are added.
    uint32_t uiSpeed = pstruInIot->PTZSpeedAbility;
    stru_QUIL_LIST struIots = pstruInIot->struAIIoTList;
    memset(pstruInIot, 0, sizeof(*pstruInIot));
    pstruInIot->PTZSpeedAbility = uiSpeed;
    pstruInIot->SupportCloudFlag = 1;
    pstruInIot->struAIIoTList = struIots;
    CFG_FOR_EACH(stru_CFG_AIIOT_NODE, a, &pstruInIot->struAIIoTList) {
        a->uiUsed = 0;
        a->AIIoTType = 0;
        a->AIIoTID = 0;
        a->OpenFlag = 0;
        a->Sign = 0;
        Cfg_ClearGrowText(a->Prop);
        Cfg_ClearGrowText(a->Buss);
        FreePlain<stru_CFG_AIIOT_ALG_NODE>(&a->struAlgList);
    }

    n->struIotHub.IoTHubAbility = 0;
    n->struIotHub.IoTHubStatus = 0;
    CFG_FOR_EACH(stru_CFG_HUBIOT_NODE, h, &n->struIotHub.struIotList) {
        h->uiUsed = 0;
        h->AIIoTType = 0;
        h->AIIoTID = 0;
        h->Enable = h->OpenFlag = h->PowerLevel = 0;
        h->JoinTime = 0;
        memset(h->IoTName, 0, sizeof(h->IoTName));
        Cfg_ClearGrowText(h->Prop);
    }

    stru_NQ_PTZ_PRESET_INFO *pstruPtz = &n->struPtz;
    // The numbers are cleared singly because the record also contains the heads of the preset and
    // cruise lists.
    pstruPtz->SetPresetAbility = pstruPtz->PresetID = pstruPtz->WatchTime = pstruPtz->CruiseAbility = 0;
    ResetPlain<stru_CFG_PRESET_NODE>(&pstruPtz->struPresetList);
    CFG_FOR_EACH(stru_CFG_CRUISE_NODE, cr, &pstruPtz->struCruiseList) {
        cr->ucUsed = 0;
        memset(cr->Name, 0, sizeof(cr->Name));
        cr->OpenFlag = cr->CruiseID = cr->CriuseType = cr->Speed = cr->AutoHome = 0;
        ResetPlain<stru_CFG_CRUISE_POINT_NODE>(&cr->struPointList);
        ResetActions(&cr->struActionList);
    }

    n->struServerSet.ResolutionLimit = n->struServerSet.IoTHubLimit = 0;
    ResetPlain<stru_CFG_SERVERSET_PACKAGE_NODE>(&n->struServerSet.struPackageList);

    ResetPlain<stru_CFG_ALG_SERVICE_NODE>(&n->struAlgorithm.struServiceList);
    CFG_FOR_EACH(stru_CFG_ALG_EVENT_NODE, ae, &n->struAlgorithm.struEventList) {
        ae->uiUsed = 0;
        ae->EventID = ae->AIIoTType = ae->OpenFlag = 0;
        // The name buffer is kept and made an empty string. It may not have been allocated yet,
        // hence the test.
        if (ae->Name != nullptr) {
            ae->Name[0] = '\0';
        }
    }

    CFG_FOR_EACH(str_nq_timepolicy_node, tp, &n->struTimePolicyList) {
        tp->uiUsed = 0;
        tp->OpenFlag = tp->Week = tp->StartTime = tp->EndTime = tp->PolicyID = tp->LoopType = 0;
        memset(tp->Day, 0, sizeof(tp->Day));
        memset(tp->PolicyName, 0, sizeof(tp->PolicyName));
        ResetActions(&tp->struActionList);
    }
    CFG_FOR_EACH(stru_NQ_AlarmPolicy_Node, ap, &n->struAlarmPolicyList) {
        ap->uiUsed = 0;
        ap->OpenFlag = ap->AIIoTType = ap->PolicyID = 0;
        ap->AIIoTID = 0;
        memset(ap->PolicyName, 0, sizeof(ap->PolicyName));
        Cfg_ClearGrowText(ap->Prop);
        // Events stay attached to their policy entry, so whoever reuses the policy also gets these
        // cleared events for reuse.
        CFG_FOR_EACH(stru_CFG_POLICY_EVENT_NODE, ev, &ap->struEventList) { ResetEvent(ev); }
    }
    CFG_FOR_EACH(stru_CFG_SCENE_NODE, sc, &n->struScenePolicyList) {
        sc->uiUsed = 0;
        sc->SceneID = 0;
        memset(sc->SceneName, 0, sizeof(sc->SceneName));
        ResetActions(&sc->struActionList);
    }

    n->struFence.FenceAbility = n->struFence.FenceMode = n->struFence.DirectAbility = n->struFence.RgnAbility = 0;
    CFG_FOR_EACH(stru_CFG_FENCE_REGION_NODE, fr, &n->struFence.struRegionList) {
        fr->uiUsed = 0;
        fr->RegionId = fr->Direction = 0;
        ResetPlain<stru_CFG_FENCE_POINT_NODE>(&fr->struPointList);
    }

    n->struSceneMode.CurrentMode = 0;
    // Empties the text but leaves the buffer with the node; CfgEntries_FreeRecords frees it.
    Cfg_ClearGrowText(n->struSceneMode.Param);

    stru_NQ_AI_INFO *pstruAi = &n->struAi;
    // Both list heads must be saved before the memset, as the labels and region points hang on
    // them.
    stru_QUIL_LIST struLabels = pstruAi->struLableList, struRegion = pstruAi->struRegionList;
    memset(pstruAi, 0, sizeof(*pstruAi));
    pstruAi->struLableList = struLabels;
    pstruAi->struRegionList = struRegion;
    CFG_FOR_EACH(stru_CFG_AI_LABLE_NODE, l, &pstruAi->struLableList) {
        l->uiUsed = 0;
        l->PicType = l->uiLabelWord = 0;
        // Desc is a buffer owned by the label, and struPicList is an inner list, so the label
        // can't go through ResetPlain.
        Cfg_ClearGrowText(l->Desc);
        memset(l->LabelID, 0, sizeof(l->LabelID));
        memset(l->LabelName, 0, sizeof(l->LabelName));
        memset(l->WBList, 0, sizeof(l->WBList));
        memset(l->UserId, 0, sizeof(l->UserId));
        ResetPlain<stru_CFG_AI_PIC_NODE>(&l->struPicList);
    }
    ResetPlain<stru_CFG_AI_REGION_POINT_NODE>(&pstruAi->struRegionList);

    n->struEnergy.SwithAbility = n->struEnergy.CurModeId = 0;
    CFG_FOR_EACH(stru_CFG_ENERGY_MODE_NODE, em, &n->struEnergy.struModeList) {
        em->uiUsed = 0;
        em->ModeId = em->Uplevel = em->DownLevel = 0;
        ResetActions(&em->struActionList);
    }

    // Can be zeroed in one go: CfgEntries_FreeRecords has nothing to release in this record.
    memset(&n->struAppSetting, 0, sizeof(n->struAppSetting));

    n->struCharge.AutoPayStatus = n->struCharge.DayExpireFlag = n->struCharge.EventExpireFlag = 0;
    CFG_FOR_EACH(stru_CFG_CHARGE_PACKAGE_NODE, pk, &n->struCharge.struPackageList) {
        // Two inner lists and the entry's own link are saved round the memset; losing the link
        // would cut off the packages behind this one.
        stru_QUIL_LIST struEv = pk->struEventList, struSv = pk->struServiceList;
        stru_QUIL_LIST_NODE struLink = pk->struNode;
        memset(pk, 0, sizeof(*pk));
        pk->struEventList = struEv;
        pk->struServiceList = struSv;
        pk->struNode = struLink;
        ResetPlain<stru_CFG_CHARGE_EVENT_NODE>(&pk->struEventList);
        ResetPlain<stru_CFG_CHARGE_SERVICE_NODE>(&pk->struServiceList);
    }

    // The GB record holds the SIP password of the former device: nothing of it may remain.
    memset(&n->struGb, 0, sizeof(n->struGb));

    n->struChannel.MaxChans = 0;
    ResetPlain<stru_CFG_CHANNEL_NODE>(&n->struChannel.struChannelList);
}

// Frees the contents of the records but not the node itself. Inner lists and buffers go before the
// entry that holds them, since their pointers lie inside it. Every entry pointer handed out
// earlier is invalid afterwards, so no walker may still be at work on this node.
void CfgEntries_FreeRecords(stru_CFG_PEERDEV_NODE *n) {
    FreePlain<stru_NQ_SIMSLOT_NODE>(&n->struDevInfo.struSimSlotList);
    while (auto *c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_list_NodeRmvHead(&n->struCamInfo.struCamList))) {
        FreePlain<stru_CFG_LENS_NODE>(&c->struLensList);
        FreePlain<stru_NQ_STREAM_NODE>(&c->struStreamerList);
        FreePlain<ST_NQ_AUDIO_NODE>(&c->struAudioList);
        while (auto *r = static_cast<stru_CFG_PRIVACY_REGION_NODE *>(Quil_list_NodeRmvHead(&c->struPrivacyList))) {
            FreePlain<stru_CFG_PRIVACY_POINT_NODE>(&r->struPointList);
            free(r);
        }
        free(c);
    }
    while (auto *a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_list_NodeRmvHead(&n->struInIot.struAIIoTList))) {
        // Either text may never have been set; free accepts null, so no test is needed.
        free(a->Prop);
        free(a->Buss);
        FreePlain<stru_CFG_AIIOT_ALG_NODE>(&a->struAlgList);
        free(a);
    }
    while (auto *h = static_cast<stru_CFG_HUBIOT_NODE *>(Quil_list_NodeRmvHead(&n->struIotHub.struIotList))) {
        free(h->Prop);
        free(h);
    }
    FreePlain<stru_CFG_PRESET_NODE>(&n->struPtz.struPresetList);
    while (auto *cr = static_cast<stru_CFG_CRUISE_NODE *>(Quil_list_NodeRmvHead(&n->struPtz.struCruiseList))) {
        FreePlain<stru_CFG_CRUISE_POINT_NODE>(&cr->struPointList);
        FreeActions(&cr->struActionList);
        free(cr);
    }
    FreePlain<stru_CFG_SERVERSET_PACKAGE_NODE>(&n->struServerSet.struPackageList);
    FreePlain<stru_CFG_ALG_SERVICE_NODE>(&n->struAlgorithm.struServiceList);
    while (auto *ae = static_cast<stru_CFG_ALG_EVENT_NODE *>(Quil_list_NodeRmvHead(&n->struAlgorithm.struEventList))) {
        free(ae->Name);
        free(ae);
    }
    while (auto *tp = static_cast<str_nq_timepolicy_node *>(Quil_list_NodeRmvHead(&n->struTimePolicyList))) {
        FreeActions(&tp->struActionList);
        free(tp);
    }
    while (auto *ap = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_list_NodeRmvHead(&n->struAlarmPolicyList))) {
        free(ap->Prop);
        // The deepest nesting: policy, event, scene, action. FreeScenes takes care of the last two
        // levels before the event that holds the scene list is freed.
        while (auto *ev = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_list_NodeRmvHead(&ap->struEventList))) {
            FreeActions(&ev->struActionList);
            FreeScenes(&ev->struSceneList);
            FreePlain<stru_CFG_POLICY_FENCE_NODE>(&ev->struFenceList);
            FreePlain<stru_CFG_POLICY_TRIGGER_NODE>(&ev->struTriggerList);
            free(ev);
        }
        free(ap);
    }
    FreeScenes(&n->struScenePolicyList);
    while (auto *fr = static_cast<stru_CFG_FENCE_REGION_NODE *>(Quil_list_NodeRmvHead(&n->struFence.struRegionList))) {
        FreePlain<stru_CFG_FENCE_POINT_NODE>(&fr->struPointList);
        free(fr);
    }
    free(n->struSceneMode.Param);
    // Param belongs to the node, which outlives this call, so the pointer is cleared to prevent a
    // second free or a later write through it.
    n->struSceneMode.Param = nullptr;
    while (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_list_NodeRmvHead(&n->struAi.struLableList))) {
        free(l->Desc);
        FreePlain<stru_CFG_AI_PIC_NODE>(&l->struPicList);
        free(l);
    }
    FreePlain<stru_CFG_AI_REGION_POINT_NODE>(&n->struAi.struRegionList);
    while (auto *em = static_cast<stru_CFG_ENERGY_MODE_NODE *>(Quil_list_NodeRmvHead(&n->struEnergy.struModeList))) {
        FreeActions(&em->struActionList);
        free(em);
    }
    while (auto *pk =
               static_cast<stru_CFG_CHARGE_PACKAGE_NODE *>(Quil_list_NodeRmvHead(&n->struCharge.struPackageList))) {
        FreePlain<stru_CFG_CHARGE_EVENT_NODE>(&pk->struEventList);
        FreePlain<stru_CFG_CHARGE_SERVICE_NODE>(&pk->struServiceList);
        free(pk);
    }
    FreePlain<stru_CFG_CHANNEL_NODE>(&n->struChannel.struChannelList);
}
