// Answers applied to the channel records (abilities, properties, policies, the loaded mask) and the channel cache
// derived from them for the store's getters. Everything here runs with the manager mutex held; the callbacks are
// collected in Notices and run by the caller after releasing it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfg/cfg_item_util.h"
#include "cfg/cfg_store.h"
#include "nvrcfg/nvr_internal.h"

using namespace cfgitem;

namespace nvr {

namespace {
// Logs a JSON value through a masked copy of its text. pcFunc and iLine come from the caller, so
// the log line names the place that asked and not this helper. pcFormat has to hold exactly one
// %s; a null value, or one that can't be printed or masked, is logged as an empty text. The two
// buffers have different owners: the printed text goes back through Kesta_Json_DePrint, the masked
// one through free.
void LogJson(const char *pcFunc, int iLine, const char *pcModule, const char *pcFormat, const ST_KESTA_JSON *j) {
    char *pcText = j != nullptr ? Kesta_Json_Print(j) : nullptr;
    char *pcMasked = pcText != nullptr ? Quil_LogMaskJsonAlloc(pcText) : nullptr;
    Quil_LogPrintf(pcFunc, iLine, pcModule, QUIL_LOG_INFO, pcFormat, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
}
}  // namespace

// Adds uiKind to the loaded mask of the channel's device record and notices when the set is
// complete. With kLoadedMask 0x188, a mask of 0x88 (device and ability) that gains 0x100
// (property) reaches it. The mask lives in the device configuration, so without one nothing is
// recorded and the result is -2.
int SetLoadedFlag(Container *pc, int iChannel, uint32_t uiKind, Notices *pN) {
    Config *c = FindConfig(pc, iChannel, kKindDevice);
    if (c == nullptr) {
        return -2;
    }
    c->dev.uiLoadedMask |= uiKind;
    // iLoaded makes completion a one-time event: later answers set bits that are already there and
    // pass by.
    if ((c->dev.uiLoadedMask & kLoadedMask) == kLoadedMask && c->dev.iLoaded == 0) {
        NVR_LOG(QUIL_LOG_INFO, "Load %s-%d config finished", pc->acDid, iChannel);
        c->dev.iLoaded = 1;
        // SetDeviceInfoLocked holds back a change to a nonzero state while iLoaded is 0, so the
        // state is reported from here once the last part has arrived.
        pN->subState.emplace_back(iChannel, c->dev.struSub.State);
    }
    return 0;
}

// Applies an ability answer: changed nodes first, then the file, the channel cache and the loaded
// flag. Nodes the answer doesn't name stay as they were, since nothing is swept here. The result
// is -1 when the configuration can't be had, for example for a channel other than 0 that isn't
// bound.
int SetDeviceAbilities(Container *pc, int iChannel, const ST_KESTA_JSON *m, Notices *pN) {
    uint32_t uiSign = U32(m, "Sign");
    Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindAbility);
    int iRet = c != nullptr ? 0 : -1;
    // A signature equal to the stored one means the records already hold this content. Signature 0
    // can't be compared and is applied each time.
    if (c != nullptr && (uiSign == 0 || uiSign != c->uiSign)) {
        c->uiSign = uiSign;
        CFG_ITEM_FOR_ARRAY(e, m, "Abilities") {
            Key k = ReadKey(e);
            AbilityNode *p = FindOrCreateAbilityNode(&c->abilities, k);
            if (p == nullptr) {
                NVR_LOG(QUIL_LOG_ERR, "Not found ability config for: [%u-%u-%u-%u]", k.uiAiIotType, k.uiAiIotId,
                        k.uiPropType, k.uiPropId);
                // One item without a usable node is skipped; the rest of the answer still counts.
                continue;
            }
            int iSet = AbilityFromJson(p, e);
            if (iSet != 0) {
                NVR_LOG(QUIL_LOG_ERR, "Set ability[%s-%d-%d] failed: %d", pc->acDid, iChannel,
                        static_cast<int>(k.uiPropType), iSet);
            }
        }
        StoreConfig(c);
    }
    // The cache is rebuilt even when the signature matched, because it also draws on the property
    // and device records, which may have changed since.
    if (c != nullptr) {
        LoadCacheConfig(pc, iChannel, pN);
    }
    // A repeated signature still counts as an answer received; without the flag HandleAnswer would
    // go on asking for a reload.
    SetLoadedFlag(pc, iChannel, kKindAbility, pN);
    LogJson(__func__, __LINE__, "nvr_cfg", "device ability config: %s", m);
    NVR_LOG(QUIL_LOG_INFO, "Handle device ability response ret[%d]", iRet);
    return iRet;
}

// Applies a property answer to the records and the file only. The caller, HandleAnswer, rebuilds
// the cache and sets the loaded flag afterwards. An unchanged nonzero signature returns 0 like a
// full update, so that the caller carries on in both cases.
int SetDeviceProps(Container *pc, int iChannel, uint32_t uiSign, const ST_KESTA_JSON *pstruProps) {
    Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindProp);
    if (c == nullptr) {
        return -1;
    }
    if (uiSign != 0 && uiSign == c->uiSign) {
        return 0;
    }
    c->uiSign = uiSign;
    for (int i = 0, n = ArraySize(pstruProps); i < n; ++i) {
        const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruProps, i);
        Key k = ReadKey(e);
        PropNode *p = FindOrCreatePropNode(&c->props, k);
        if (p == nullptr) {
            NVR_LOG(QUIL_LOG_ERR, "Not found prop config for: [%u-%u-%u-%u]", k.uiAiIotType, k.uiAiIotId,
                    k.uiPropType, k.uiPropId);
            continue;
        }
        // "OpenFlag" sits beside "Prop" in the item, and PropFromJson is handed just the "Prop"
        // object, so the flag has to be read here.
        p->iOpenFlag = I32(e, "OpenFlag");
        p->key = k;
        PropFromJson(p, Member(e, "Prop"));
    }
    StoreConfig(c);
    return 0;
}

// Applies a time policy answer, one policy at a time by its "PolicyID". Policies missing from the
// answer are kept. The change notice 0x20 is queued whether or not anything was applied, also for
// a matching signature.
int UpdateTimePolicy(Container *pc, int iChannel, const ST_KESTA_JSON *m, Notices *pN) {
    uint32_t uiSign = U32(m, "Sign");
    Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindTime);
    int iRet = c != nullptr ? 0 : -1;
    if (c != nullptr && (uiSign == 0 || uiSign != c->uiSign)) {
        c->uiSign = uiSign;
        int iCount = 0;
        CFG_ITEM_FOR_ARRAY(e, m, "Policys") {
            bool bOk = false;
            uint32_t uiId = U32(e, "PolicyID", &bOk);
            // An item without a readable id is dropped: it could not be matched to a record, and a
            // default of 0 might hit a real policy.
            str_nq_timepolicy_node *p = bOk ? FindOrCreateTimePolicy(&c->struPolicies, uiId) : nullptr;
            if (p == nullptr) {
                continue;
            }
            // Mark, read, sweep must stay in this order: the old actions are marked 2, reading
            // takes back those still listed, and the sweep frees the ones left marked. Without the
            // mark, actions dropped by the recorder would live on.
            MarkTimeActions(p);
            TimePolicyFromJson(p, e);
            SweepTimeActions(p);
            ++iCount;
        }
        // The file is rewritten when at least one policy was taken; an answer without usable items
        // leaves it untouched.
        if (iCount > 0) {
            StoreConfig(c);
        }
    }
    pN->cfgChange.emplace_back(iChannel, 0x20u);
    LogJson(__func__, __LINE__, "nvr_cfg", "Update time policy config : %s", m);
    return iRet;
}

// Applies a linkage policy answer. Unlike UpdateTimePolicy it keeps the signature but doesn't
// compare it, so a repeated answer is read again and the file written again. Notice 0x40 is queued
// even when no configuration could be had.
int SetLinkagePolicies(Container *pc, int iChannel, const ST_KESTA_JSON *m, Notices *pN) {
    uint32_t uiSign = U32(m, "Sign");
    Config *c = FindOrCreateConfigLocked(pc, iChannel, kKindLinkage);
    NVR_LOGM("cfg_linkage", QUIL_LOG_INFO, "cfg_SetLinkagePolicies");
    int iRet = c != nullptr ? 0 : -1;
    if (c != nullptr) {
        c->uiSign = uiSign;
        CFG_ITEM_FOR_ARRAY(e, m, "Policys") {
            bool bOk = false;
            uint32_t uiId = U32(e, "PolicyID", &bOk);
            stru_NQ_AlarmPolicy_Node *p = bOk ? FindOrCreateLinkagePolicy(&c->struPolicies, uiId) : nullptr;
            if (p == nullptr) {
                continue;
            }
            // The same mark, read and sweep as for time actions, here on the events of the policy:
            // those the answer no longer lists are freed by the sweep.
            MarkLinkageEvents(p);
            LinkagePolicyFromJson(p, e);
            SweepLinkageEvents(p);
        }
        StoreConfig(c);
    }
    pN->cfgChange.emplace_back(iChannel, 0x40u);
    // Prints and masks as LogJson does, but the line also carries the channel, for which LogJson's
    // one-argument format has no place.
    char *pcText = Kesta_Json_Print(m);
    char *pcMasked = pcText != nullptr ? Quil_LogMaskJsonAlloc(pcText) : nullptr;
    NVR_LOG(QUIL_LOG_INFO, "Update channel[%d] linkage config : %s", iChannel, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcText);
    return iRet;
}

// ---- channel cache ----

CacheEntry *FindCacheEntry(Container *pc, int iChannel) {
    // A null container is accepted, so that callers can pass the result of FindContainer straight
    // in.
    if (pc == nullptr) {
        return nullptr;
    }
    for (CacheEntry *e : pc->cache) {
        if (e->uiUsed != 0 && e->iChannel == iChannel) {
            return e;
        }
    }
    return nullptr;
}

namespace {

// Gets the channel's cache entry: the one in use, else a free one, else a new one. Entries are
// held by pointer, so growing the vector doesn't move records whose address a getter has handed
// out.
CacheEntry *TakeCacheEntry(Container *pc, int iChannel) {
    if (CacheEntry *e = FindCacheEntry(pc, iChannel)) {
        return e;
    }
    CacheEntry *pFree = nullptr;
    for (CacheEntry *e : pc->cache) {
        // The first free entry is a fallback, and a free one that last served this channel
        // replaces it. With free entries of channels 3 and 5, a request for 5 ends on the second,
        // a request for 7 stays on the first.
        if (e->uiUsed == 0 && (pFree == nullptr || e->iChannel == iChannel)) {
            pFree = e;
        }
    }
    if (pFree == nullptr) {
        pFree = new (std::nothrow) CacheEntry{};
        if (pFree == nullptr) {
            return nullptr;
        }
        pc->cache.push_back(pFree);
    }
    pFree->iChannel = iChannel;
    pFree->uiUsed = 1;
    return pFree;
}

// Finds the ability with property id 0 of a type. Abilities of the same type under another id,
// such as a second camera, don't match. A null configuration gives null, so a channel without
// abilities needs no check in the callers.
const AbilityNode *AbilityOfType(const Config *c, uint32_t uiType) {
    if (c == nullptr) {
        return nullptr;
    }
    for (const AbilityNode *p : c->abilities) {
        if (p->uiUsed != 0 && p->key.uiPropType == uiType && p->key.uiPropId == 0) {
            return p;
        }
    }
    return nullptr;
}

// The property object of a node as the AIIoT entry keeps it.
void StoreInIot(CacheEntry *e, int iChannel, const PropNode *p) {
    if (p->key.uiPropType == 1013 && p->key.uiPropId == 1) {
        NVR_LOG(QUIL_LOG_INFO, "Ignore 1013-1 push");
        return;
    }
    // PropToJson builds the whole item, of which the cache needs just the "Prop" member as text.
    // The text is a separate buffer and outlives the tree deleted here.
    ST_KESTA_JSON *o = PropToJson(p);
    char *pcProp = PrintMember(o, "Prop");
    Kesta_Json_Delete(o);
    int iRet = -1;
    if (stru_CFG_AIIOT_NODE *a = Cfg_FindOrCreatAIIoTNode(&e->struInIot, p->key.uiPropType, p->key.uiPropId)) {
        iRet = Cfg_SetAIIoTNodeProp(&e->struInIot, p->key.uiPropType, p->key.uiPropId, pcProp != nullptr ? pcProp : "");
        // The open flag isn't part of the property text, so it is set on the node itself.
        a->OpenFlag = static_cast<uint32_t>(p->iOpenFlag);
    }
    char *pcMasked = pcProp != nullptr ? Quil_LogMaskJsonAlloc(pcProp) : nullptr;
    NVR_LOG(QUIL_LOG_INFO, "ChanID[%d] set ret[%d] inner iot[%u-%u]  Cache: open flag[%d] prop: %s", iChannel, iRet,
            p->key.uiPropType, p->key.uiPropId, p->iOpenFlag, pcMasked != nullptr ? pcMasked : "");
    free(pcMasked);
    Kesta_Json_DePrint(pcProp);
}

// Rebuilds the AIIoT part of a cache entry from the ability and property records. An ability the
// channel lacks is written as 0, which also clears what an earlier load left there.
void LoadInIot(Container *pc, CacheEntry *e, int iChannel) {
    const Config *ab = FindConfig(pc, iChannel, kKindAbility);
    const Config *pr = FindConfig(pc, iChannel, kKindProp);
    stru_NQ_INNERIOT_INFO &r = e->struInIot;
    const AbilityNode *ptz = AbilityOfType(ab, 1006);
    const AbilityNode *det = AbilityOfType(ab, 1000);
    r.PTZAbility = ptz != nullptr ? static_cast<uint32_t>(ptz->iPtzAbility) : 0;
    r.PTZSpeedAbility = ptz != nullptr ? static_cast<uint32_t>(ptz->iSpeed) : 0;
    r.MotionAbility = det != nullptr ? det->ucMotion : 0;
    r.LampAbility = AbilityOfType(ab, 1007) != nullptr ? 1 : 0;
    r.BuzzerAbility = AbilityOfType(ab, 1009) != nullptr ? 1 : 0;
    r.RecordAbility = r.CameraAbility = r.EventAbility = r.SupportCloudFlag = 1;
    // Marks the present entries before the properties are stored again; the release at the end
    // then drops those that no property renewed.
    Cfg_MarkInIotsDel(&r);
    if (pr != nullptr) {
        for (const PropNode *p : pr->props) {
            // Types 1010 and 1012 stay out of the AIIoT list; the 1012 properties are the camera
            // records that LoadCameraProp reads.
            if (p->uiUsed != 0 && p->key.uiPropType != 1010 && p->key.uiPropType != 1012) {
                StoreInIot(e, iChannel, p);
            }
        }
    }
    Cfg_ReleaseMarkedInIots(&r);
}

// Copies the camera property with the type and id of k into a cached camera. The result is -5 when
// the channel has no property configuration or no such property; the camera then keeps the values
// it had.
int LoadCameraProp(Container *pc, int iChannel, stru_CFG_CAMERA_NODE *cam, const Key &k) {
    const Config *pr = FindConfig(pc, iChannel, kKindProp);
    if (pr == nullptr) {
        NVR_LOG(QUIL_LOG_ERR, "Not found device prop for did[%s] channel[%d] [%d-%d-%d-%d]", pc->acDid, iChannel,
                k.uiAiIotType, k.uiAiIotId, k.uiPropType, k.uiPropId);
        return -5;
    }
    const PropNode *p = nullptr;
    for (const PropNode *x : pr->props) {
        // Once p is set the condition fails, so the first matching property in use wins.
        p = (p == nullptr && x->uiUsed != 0 && x->key.uiPropType == k.uiPropType && x->key.uiPropId == k.uiPropId)
                ? x
                : p;
    }
    if (p == nullptr) {
        NVR_LOG(QUIL_LOG_ERR, "Not found camera prop for did[%s] channel[%d] [%d-%d-%d-%d]", pc->acDid, iChannel,
                k.uiAiIotType, k.uiAiIotId, k.uiPropType, k.uiPropId);
        return -5;
    }
    cam->CamStatus = p->uiCamStatus;
    cam->MicroPhoneStatus = p->uiMicStatus;
    cam->IRRedMode = p->uiIrRedMode;
    cam->InversionType = p->uiInversionType;
    if (ST_NQ_AUDIO_NODE *a = Cfg_FindOrCreatStreamNode(cam, 0)) {
        a->EncType = p->uiAudioEnc;
        a->SampleRate = p->uiSampleRate;
        a->Channel = p->uiChannel;
        a->Depth = p->uiDepth;
    }
    // Just the streams listed in the property are written; other streamer nodes of the camera are
    // left as they are.
    for (const StreamProp &s : p->streamers) {
        if (stru_NQ_STREAM_NODE *d = Cfg_FindOrCreatStreamerNode(cam, s.iStreamId)) {
            d->Resolution = s.uiResolution;
            d->Width = s.uiWidth;
            d->Height = s.uiHeight;
            d->EncType = s.uiEncType;
            d->FrameRate = s.uiFrameRate;
            d->FrameInterval = s.uiFrameInterval;
            d->RateType = s.uiRateType;
        }
    }
    return 0;
}

// Builds the cached cameras from the 1012 abilities, whose property id is the camera id, and fills
// in the live values with LoadCameraProp. A channel without an ability in use is left untouched,
// camera count included.
void LoadCamera(Container *pc, CacheEntry *e, int iChannel) {
    const Config *ab = FindConfig(pc, iChannel, kKindAbility);
    bool bAny = false;
    if (ab != nullptr) {
        for (const AbilityNode *p : ab->abilities) {
            bAny = bAny || p->uiUsed != 0;
        }
    }
    if (!bAny) {
        NVR_LOG(QUIL_LOG_ERR, "Not found camera abilities for did[%s] channel[%d]", pc->acDid, iChannel);
        return;
    }
    const AbilityNode *ptz = AbilityOfType(ab, 1006);
    const Config *dev = FindConfig(pc, iChannel, kKindDevice);
    int32_t iCount = 0;
    for (const AbilityNode *p : ab->abilities) {
        if (p->uiUsed == 0 || p->key.uiPropType != 1012) {
            continue;
        }
        ++iCount;
        stru_CFG_CAMERA_NODE *cam = Cfg_FindOrCreatCamNode(&e->struCam, static_cast<int32_t>(p->key.uiPropId));
        if (cam == nullptr) {
            continue;
        }
        cam->CamId = static_cast<int32_t>(p->key.uiPropId);
        cam->StreamCount = p->uiStreamCnt;
        cam->VoicePlayAbility = p->uiVoicePlay;
        cam->MicroPhoneAbility = p->uiMic;
        cam->IRRedAbility = p->uiIrRed;
        cam->InversionAbility = p->uiInversion;
        cam->FullColorMode = p->uiFullColor;
        // The PTZ ability belongs to the channel, not to one camera, so its values are copied to
        // each camera record.
        if (ptz != nullptr) {
            cam->SupportPtz = static_cast<uint32_t>(ptz->iPtzAbility);
            cam->PTZMode = static_cast<uint32_t>(ptz->iPtzMode);
            cam->PositionAbility = ptz->ucPosition;
        }
        LoadCameraProp(pc, iChannel, cam, p->key);
        int iState = 0;
        if (dev != nullptr) {
            iState = dev->dev.struSub.State;
        } else {
            NVR_LOG(QUIL_LOG_INFO, "Not found %s-%d", pc->acDid, iChannel);
        }
        NVR_LOG(QUIL_LOG_INFO, "%s-%d Stream cnt[%u] uiCamOpenFlag[%u] uiMicOpenFlag[%u] status[%d]", pc->acDid,
                iChannel, cam->StreamCount, cam->CamStatus, cam->MicroPhoneStatus, iState);
    }
    // Counts the 1012 abilities in use: with the ids 0 and 1 the channel reports 2 cameras.
    e->struCam.CamCnt = iCount;
}

}  // namespace

// Rebuilds the channel's whole cache entry, taking one if there is none. It reads the ability,
// property and device records, so those have to be up to date first. Both notices are queued, 0x2
// and 0x8, the same values SetChannelInIotProp uses for a camera property and for any other; a
// null pN queues none.
int LoadCacheConfig(Container *pc, int iChannel, Notices *pN) {
    if (pc == nullptr) {
        return -1;
    }
    CacheEntry *e = TakeCacheEntry(pc, iChannel);
    if (e == nullptr) {
        return -1;
    }
    LoadInIot(pc, e, iChannel);
    LoadCamera(pc, e, iChannel);
    // Without a device record the entry keeps the company id it had.
    if (const Config *dev = FindConfig(pc, iChannel, kKindDevice)) {
        CopyText(e->acCompanyId, sizeof(e->acCompanyId), dev->dev.acCompanyId);
    } else {
        NVR_LOG(QUIL_LOG_ERR, "Not found %s-%d device config", pc->acDid, iChannel);
    }
    if (pN != nullptr) {
        pN->cfgChange.emplace_back(iChannel, 0x2u);
        pN->cfgChange.emplace_back(iChannel, 0x8u);
    }
    NVR_LOG(QUIL_LOG_INFO, "Update %s-%d config", pc->acDid, iChannel);
    return 0;
}

// Refreshes the cache after one property changed, without the full rebuild of LoadCacheConfig. It
// doesn't create an entry: -1 means that the channel isn't cached, -5 that the property or camera
// is missing.
int UpdateCacheConfig(Container *pc, int iChannel, const Key &k) {
    CacheEntry *e = FindCacheEntry(pc, iChannel);
    if (e == nullptr) {
        return -1;
    }
    const Config *pr = FindConfig(pc, iChannel, kKindProp);
    if (pr == nullptr) {
        NVR_LOG(QUIL_LOG_ERR, "Not found device prop for[%s-%d]", pc->acDid, iChannel);
        return -5;
    }
    if (k.uiPropType == 1012) {
        stru_CFG_CAMERA_NODE *cam = nullptr;
        CFG_ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &e->struCam.struCamList) {
            cam = c->CamId == static_cast<int32_t>(k.uiPropId) ? c : cam;
        }
        return cam != nullptr ? LoadCameraProp(pc, iChannel, cam, k) : -5;
    }
    // Only the entries of this property type are swept; the others stay as they are.
    CFG_ITEM_FOR_EACH(stru_CFG_AIIOT_NODE, a, &e->struInIot.struAIIoTList) {
        if (a->uiUsed == 1 && a->AIIoTType == k.uiPropType) {
            a->uiUsed = 2;
        }
    }
    // The whole type was marked above, so all its properties are stored again and not just the one
    // in k; otherwise the release would drop its siblings.
    for (const PropNode *p : pr->props) {
        if (p->uiUsed != 0 && p->key.uiPropType == k.uiPropType) {
            StoreInIot(e, iChannel, p);
        }
    }
    Cfg_ReleaseMarkedInIots(&e->struInIot);
    return 0;
}

namespace {
// Empties a list and frees its records. It fits records that own no further buffers; others need
// their parts freed first, as FreeCache does.
void FreeAll(stru_QUIL_LIST *l) {
    while (void *pv = Quil_list_NodeRmvHead(l)) {
        free(pv);
    }
}
}  // namespace

// Really frees the cache, which breaks each pointer the getters have handed out, so it belongs in
// ModuleDestroy alone. Inner lists and texts go before the record that holds them.
void FreeCache(Container *pc) {
    for (CacheEntry *e : pc->cache) {
        while (auto *a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_list_NodeRmvHead(&e->struInIot.struAIIoTList))) {
            free(a->Prop);
            free(a->Buss);
            FreeAll(&a->struAlgList);
            free(a);
        }
        while (auto *c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_list_NodeRmvHead(&e->struCam.struCamList))) {
            FreeAll(&c->struLensList);
            FreeAll(&c->struStreamerList);
            FreeAll(&c->struAudioList);
            while (auto *r = static_cast<stru_CFG_PRIVACY_REGION_NODE *>(Quil_list_NodeRmvHead(&c->struPrivacyList))) {
                FreeAll(&r->struPointList);
                free(r);
            }
            free(c);
        }
        delete e;
    }
    pc->cache.clear();
}

}  // namespace nvr
