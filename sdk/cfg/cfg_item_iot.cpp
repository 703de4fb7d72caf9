// The InAIIoT item (the device's built-in AIIoT functions) and the AIIoTHub item (the sensors paired to its hub).
#include <vector>

#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"
#include "nvrcfg/nvrcfg_seam.h"

using namespace cfgitem;

namespace {

// Camera 0 of a device that has exactly one camera, else NULL. The node mutex is held, so the count is taken from
// the node itself (the device list may not be taken under a node's mutex); a recorder's from its channel cache.
stru_CFG_CAMERA_NODE *SoleCamera(stru_CFG_PEERDEV_NODE *n) {
    // For these two types the count comes from the channel cache, asked by device id. For the
    // others CamCnt is used, but just when the camera sign is not 0; with sign 0 the device counts
    // as having no known camera.
    uint32_t uiType = n->struDevInfo.DevType;
    if (uiType == 4 || uiType == 3103) {
        if (cfg_GetChannelCameraCount(n->struDevInfo.DID, 0) != 1) {
            return nullptr;
        }
    } else if (n->auiSign[CFG_SIGN_CAMERA] == 0 || n->struCamInfo.CamCnt != 1) {
        return nullptr;
    }
    // The count alone is not enough: a single camera whose CamId is not 0 gives NULL as well.
    CFG_ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &n->struCamInfo.struCamList) {
        if (c->CamId == 0) {
            return c;
        }
    }
    return nullptr;
}

// Type 1000: the "Sensitive" of its Motion, Human and Face members is kept at 50, as a string.
char *PrintProp(uint32_t uiType, const ST_KESTA_JSON *pstruProp) {
    if (uiType != 1000 || !IsObject(pstruProp)) {
        return Kesta_Json_Print(pstruProp);
    }
    // Printing and parsing again makes a private copy, because the tree passed in is const and
    // belongs to the caller's item. NULL is returned if either step fails; otherwise the caller
    // releases the text.
    char *pcText = Kesta_Json_Print(pstruProp);
    ST_KESTA_JSON *pstruCopy = pcText != nullptr ? Kesta_Json_Parse(pcText) : nullptr;
    Kesta_Json_DePrint(pcText);
    if (pstruCopy == nullptr) {
        return nullptr;
    }
    for (const char *pcName : {"Motion", "Human", "Face"}) {
        ST_KESTA_JSON *m = Kesta_Json_GetObjectItem(pstruCopy, pcName);
        // Just an existing "Sensitive" is replaced; a member without one does not gain it. So a
        // Motion with 80 comes out with "50", and a Motion without the value stays as it is. The
        // old value is deleted first so that the object holds the name once.
        if (IsObject(m) && Kesta_Json_GetObjectItem(m, "Sensitive") != nullptr) {
            Kesta_Json_DeleteItemFromObject(m, "Sensitive");
            Kesta_Json_AddItemToObject(m, "Sensitive", Kesta_Json_CreateStrWithNum(50));
        }
    }
    return PrintAndFree(pstruCopy);
}

// Replaces the algorithm list of an AIIoT entry with the array's, reusing its entries in place; entries beyond the
// new length are unlinked and retired (a reader walking the list still finds readable memory).
void SetAlgorithms(stru_CFG_AIIOT_NODE *a, const ST_KESTA_JSON *pstruAiBuss) {
    // The new list is gathered in full before the stored one is touched. Then i counts how many
    // wanted entries have found a place: with one entry stored and three wanted, the walk ends at
    // i = 1 and the last loop appends two. With three stored and two wanted, the third goes to
    // extra.
    std::vector<stru_CFG_AIIOT_ALG_NODE> want;
    CFG_ITEM_FOR_ARRAY(e, pstruAiBuss, "Algorithms") {
        stru_CFG_AIIOT_ALG_NODE s{};
        s.AlgorithmID = U32(e, "AlgorithmID");
        s.WorkType = U32(e, "WorkType");
        s.BaseAlgorithm = U32(e, "BaseAlgorithm");
        want.push_back(s);
    }
    size_t i = 0;
    std::vector<stru_CFG_AIIOT_ALG_NODE *> extra;
    CFG_ITEM_FOR_EACH(stru_CFG_AIIOT_ALG_NODE, p, &a->struAlgList) {
        if (i < want.size()) {
            p->AlgorithmID = want[i].AlgorithmID;
            p->WorkType = want[i].WorkType;
            p->BaseAlgorithm = want[i].BaseAlgorithm;
            ++i;
        } else {
            // Surplus entries are just noted here and unlinked after the walk, so the list does
            // not change while it is being walked.
            extra.push_back(p);
        }
    }
    for (stru_CFG_AIIOT_ALG_NODE *p : extra) {
        Quil_list_NodeRmv(&a->struAlgList, &p->struNode);
        // Must follow the unlinking, and must not become a plain free, since a reader may still be
        // standing on the entry.
        CfgItem_Retire(p);
    }
    for (; i < want.size(); ++i) {
        auto *p = NewEntry<stru_CFG_AIIOT_ALG_NODE>();
        if (p == nullptr) {
            // Without memory the list stays shorter than the array; the entries placed so far are
            // kept.
            break;
        }
        p->AlgorithmID = want[i].AlgorithmID;
        p->WorkType = want[i].WorkType;
        p->BaseAlgorithm = want[i].BaseAlgorithm;
        Append(&a->struAlgList, p);
    }
    Quil_LogPrintf("Cfg_SetIniotAlgorithm", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                   "inIot set Iot [%u %llu] algorithmList", a->AIIoTType, static_cast<unsigned long long>(a->AIIoTID));
}

// Pairs a JSON name with a member of the record, so that reader and builder can loop over a table
// instead of naming each field. A new ability needs a line in both tables, or it is read and not
// written, or the reverse.
struct InIotField {
    const char *pcName;
    uint32_t stru_NQ_INNERIOT_INFO::*pField;
};
// Takes the JSON name from the member's own spelling, so renaming the member changes the JSON too.
// A member whose JSON name differs needs a pair written out by hand.
#define INIOT(name) \
    { #name, &stru_NQ_INNERIOT_INFO::name }
// Read in this order after "PTZAbility".
const InIotField kInIotRead[] = {INIOT(AttachPTZAbility),   INIOT(PTZSpeedAbility),    INIOT(MotionAbility),
                                 INIOT(DoorbellAbility),    INIOT(RecordAbility),      INIOT(PIRAbility),
                                 INIOT(VoiceAlarmAbility),  INIOT(SnapShotAbility),    INIOT(BuzzerAbility),
                                 INIOT(StatusLampAbility),  INIOT(LampAbility),        INIOT(CloudRecordAbility),
                                 INIOT(CloudSnapshotAbility), INIOT(CameraAbility),    INIOT(EventAbility)};
// Written in this order, then "SupportCloudFlag".
const InIotField kInIotWrite[] = {INIOT(PTZAbility),        INIOT(AttachPTZAbility),     INIOT(PTZSpeedAbility),
                                  INIOT(MotionAbility),     INIOT(DoorbellAbility),      INIOT(RecordAbility),
                                  INIOT(PIRAbility),        INIOT(VoiceAlarmAbility),    {"SnapshotAbility",
                                  &stru_NQ_INNERIOT_INFO::SnapShotAbility}, INIOT(BuzzerAbility),
                                  INIOT(StatusLampAbility), INIOT(LampAbility),          INIOT(CloudRecordAbility),
                                  INIOT(CloudSnapshotAbility), INIOT(CameraAbility),     INIOT(EventAbility)};

}  // namespace

// Call it with the node's mutex held, which SoleCamera relies on. The plain fields are
// overwritten, while the "IoTS" entries are matched by type and id, and those not listed are
// dropped at the end.
int Cfg_ParseInIotJsonObject(stru_CFG_PEERDEV_NODE *n, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (n == nullptr || j == nullptr) {
        return 0;
    }
    stru_NQ_INNERIOT_INFO *r = &n->struInIot;
    r->PTZAbility = U32(j, "PTZAbility");
    // "PTZAbility" is handled apart from the table because it also sets SupportPtz of the device's
    // one camera. With several cameras it is not known from here which one is meant, so none is
    // changed.
    if (stru_CFG_CAMERA_NODE *c = SoleCamera(n)) {
        c->SupportPtz = r->PTZAbility;
        Quil_LogPrintf("Cfg_SetCamSupportPtz", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO, "peerid %s camid %d set ptz %u",
                       n->struDevInfo.DID, c->CamId, c->SupportPtz);
    }
    for (const InIotField &f : kInIotRead) {
        r->*f.pField = U32(j, f.pcName);
    }
    bool bOk = false;
    r->SupportCloudFlag = U32(j, "SupportCloudFlag", &bOk);
    // A missing flag means 1, not 0. An explicit 0 is read with bOk set and stays 0.
    if (!bOk) {
        r->SupportCloudFlag = 1;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // First half of a mark and release pair: the entries are marked, the loop looks up the listed
    // ones again, and Cfg_ReleaseMarkedInIots then removes what is still marked. A return added
    // between the two calls would leave the marks standing.
    Cfg_MarkInIotsDel(r);
    CFG_ITEM_FOR_ARRAY(e, j, "IoTS") {
        if (!IsObject(e)) {
            continue;
        }
        uint32_t uiType = U32(e, "AIIoTType");
        uint64_t ullId = U64Via32(e, "AIIoTID");
        stru_CFG_AIIOT_NODE *a = Cfg_FindOrCreatAIIoTNode(r, uiType, ullId);
        if (a == nullptr) {
            continue;
        }
        a->OpenFlag = U32(e, "OpenFlag");
        a->Sign = U32(e, "Sign");
        // "Prop", "Buss" and "AIBuss" are replaced just when the entry has them; a listed function
        // that leaves one out keeps what was stored. OpenFlag and Sign above are overwritten
        // either way.
        if (const ST_KESTA_JSON *pstruProp = Member(e, "Prop")) {
            char *pcProp = PrintProp(uiType, pstruProp);
            Cfg_SetAIIoTNodeProp(r, uiType, ullId, pcProp);
            // The printed text is released right after the setter has run, so the node must not be
            // left pointing at it.
            Kesta_Json_DePrint(pcProp);
        }
        if (char *pcBuss = PrintMember(e, "Buss")) {
            Cfg_SetAIIoTNodeBuss(r, uiType, ullId, pcBuss);
            Kesta_Json_DePrint(pcBuss);
        }
        if (const ST_KESTA_JSON *pstruAiBuss = Member(e, "AIBuss")) {
            SetAlgorithms(a, pstruAiBuss);
        }
    }
    Cfg_ReleaseMarkedInIots(r);
    return 0;
}

// Returns a printed text that the caller releases, or NULL without a record or object. The uiSign
// argument is the sign of the whole item; each "IoTS" entry carries a "Sign" of its own, taken
// from its node.
char *Cfg_BuildInIotJson(const stru_NQ_INNERIOT_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? Kesta_Json_CreateObject() : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    for (const InIotField &f : kInIotWrite) {
        AddU32(o, f.pcName, r->*f.pField);
    }
    AddU32(o, "SupportCloudFlag", r->SupportCloudFlag);
    AddU32(o, "Sign", uiSign);
    ST_KESTA_JSON *pstruIots = AddArray(o, "IoTS");
    CFG_ITEM_FOR_EACH(stru_CFG_AIIOT_NODE, a, &r->struAIIoTList) {
        if (a->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(pstruIots);
        AddU32(e, "AIIoTType", a->AIIoTType);
        AddU64Text(e, "AIIoTID", a->AIIoTID);
        AddU32(e, "OpenFlag", a->OpenFlag);
        AddU32(e, "Sign", a->Sign);
        AddEmbedded(e, "Prop", a->Prop);
        AddEmbedded(e, "Buss", a->Buss);
        // An entry without algorithms gets no "AIBuss" at all instead of one with an empty array.
        if (a->struAlgList.uiCount > 0) {
            ST_KESTA_JSON *pstruAiBuss = Kesta_Json_CreateObject();
            ST_KESTA_JSON *pstruAlgs = AddArray(pstruAiBuss, "Algorithms");
            CFG_ITEM_FOR_EACH(stru_CFG_AIIOT_ALG_NODE, g, &a->struAlgList) {
                ST_KESTA_JSON *ge = AddObjectTo(pstruAlgs);
                AddU32(ge, "AlgorithmID", g->AlgorithmID);
                AddU32(ge, "WorkType", g->WorkType);
                AddU32(ge, "BaseAlgorithm", g->BaseAlgorithm);
            }
            // The object is filled first and attached last; from then on it belongs to the entry
            // and is freed with the tree.
            Kesta_Json_AddItemToObject(e, "AIBuss", pstruAiBuss);
        }
    }
    return PrintAndFree(o);
}

// Besides the hub record, this rebuilds the algorithm list of the node from the sensors in the
// item, so the two stay in step. Sensors are matched by type and id, and those not listed are
// removed.
int Cfg_ParseIotHubJsonObject(stru_CFG_PEERDEV_NODE *n, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (n == nullptr || j == nullptr) {
        return 0;
    }
    stru_CFG_IOTHUB_INFO *r = &n->struIotHub;
    r->IoTHubAbility = U32(j, "IoTHubAbility");
    r->IoTHubMaxCount = U32(j, "IoTHubMaxCount");
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    r->IoTHubStatus = U32(j, "IoTHubStatus");
    // Cleared before the loop, because each listed sensor adds the default events of its type
    // again below. Without this, events of sensors that are no longer paired would remain.
    Cfg_Clear433Algorithms(&n->struAlgorithm);
    Cfg_MarkHubIotsDel(r);
    CFG_ITEM_FOR_ARRAY(e, j, "IoTs") {
        if (!IsObject(e)) {
            continue;
        }
        uint32_t uiType = U32(e, "AIIoTType");
        uint64_t ullId = U64Text(e, "AIIoTID");
        stru_CFG_HUBIOT_NODE *h = Cfg_FindOrCreatHubIotNode(r, uiType, ullId);
        if (h == nullptr) {
            continue;
        }
        Text(e, "IoTName", h->IoTName, sizeof(h->IoTName));
        h->OpenFlag = U32(e, "OpenFlag");
        h->Enable = U32(e, "Enable");
        h->PowerLevel = U32(e, "PowerLevel");
        // The stored time changes just when the item gives a string; a missing or numeric
        // "JoinTime" leaves the earlier one.
        if (IsString(Member(e, "JoinTime"))) {
            h->JoinTime = U64Text(e, "JoinTime");
        }
        // A missing "Prop" keeps the stored one, as in the InAIIoT reader.
        if (char *pcProp = PrintMember(e, "Prop")) {
            Cfg_SetHubIotNodeProp(r, uiType, ullId, pcProp);
            Kesta_Json_DePrint(pcProp);
        }
        // Reached just for sensors that got an entry, so a skipped one adds no events.
        Cfg_AddDefaultAlgEvents(&n->struAlgorithm, uiType);
    }
    // Has to come after the whole loop, since before that a sensor still marked may simply not
    // have been reached yet.
    Cfg_ReleaseMarkedHubIots(r);
    return 0;
}

// Counterpart of Cfg_ParseIotHubJsonObject; the text is the caller's to release.
char *Cfg_BuildIotHubJson(const stru_CFG_IOTHUB_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddU32(o, "IoTHubAbility", r->IoTHubAbility);
    AddU32(o, "IoTHubMaxCount", r->IoTHubMaxCount);
    AddU32(o, "IoTHubStatus", r->IoTHubStatus);
    ST_KESTA_JSON *pstruIots = AddArray(o, "IoTs");
    // Held over the whole walk, unlike in the energy builder, which locks for each text. A return
    // added inside the loop would have to unlock first.
    CfgStore_LockStore();
    CFG_ITEM_FOR_EACH(stru_CFG_HUBIOT_NODE, h, &r->struIotList) {
        if (h->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(pstruIots);
        AddU32(e, "AIIoTType", h->AIIoTType);
        AddU64Text(e, "AIIoTID", h->AIIoTID);
        AddText(e, "IoTName", h->IoTName);
        AddU32(e, "PowerLevel", h->PowerLevel);
        AddU32(e, "OpenFlag", h->OpenFlag);
        AddU32(e, "Enable", h->Enable);
        AddU64Text(e, "JoinTime", h->JoinTime);
        AddEmbedded(e, "Prop", h->Prop);
    }
    CfgStore_UnlockStore();
    return PrintAndFree(o);
}
