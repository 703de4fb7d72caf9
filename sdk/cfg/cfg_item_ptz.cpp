// The PresetSetting item (presets, cruises and the watch point of a pan-tilt-zoom camera) and the ServerSet item
// (limits and packages the cloud gives the device).
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

namespace {

stru_CFG_CAMERA_NODE *CameraZero(stru_CFG_PEERDEV_NODE *n) {
    // A zero sign is taken to mean that no camera data was read yet, so the list is not searched
    // at all.
    if (n->auiSign[CFG_SIGN_CAMERA] == 0) {
        return nullptr;  // the Camera item has not arrived
    }
    CFG_ITEM_FOR_EACH(stru_CFG_CAMERA_NODE, c, &n->struCamInfo.struCamList) {
        if (c->CamId == 0) {
            return c;
        }
    }
    return nullptr;
}

// The counterpart of MarkAll for nodes whose mark is the 8-bit ucUsed. A ucFrom of 0xff matches
// any non-zero mark, other values match exactly. So (0xff, 2) turns 1 into 2 and leaves 0 alone,
// and (2, 0) then frees what stayed at 2. For this reason 0xff cannot serve as a mark of its own.
template <typename T>
void MarkUsed8(const stru_QUIL_LIST *l, uint8_t ucFrom, uint8_t ucTo) {
    CFG_ITEM_FOR_EACH(T, p, l) {
        if (ucFrom == 0xff ? p->ucUsed != 0 : p->ucUsed == ucFrom) {
            p->ucUsed = ucTo;
        }
    }
}

// Refreshes one cruise and replaces its points and actions. The caller has marked the cruises with
// 2 and relies on the find-or-create here to bring a listed one back into use.
void ReadCruise(stru_NQ_PTZ_PRESET_INFO *r, const ST_KESTA_JSON *e) {
    stru_CFG_CRUISE_NODE *c = Cfg_FindOrCreatCruiseNode(r, U32(e, "CruiseID"));
    if (c == nullptr) {
        return;
    }
    c->OpenFlag = U32(e, "OpenFlag");
    Text(e, "Name", c->Name, sizeof(c->Name));
    c->CriuseType = U32(e, "CriuseType");
    c->Speed = U32(e, "Speed");
    c->AutoHome = U32(e, "AutoHome");
    // The points are set to 2 rather than freed so that the insertions below can reuse them in
    // order. Those left over when the new tour is shorter are freed after the loop.
    MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, ~0u, 2);
    CFG_ITEM_FOR_ARRAY(pt, e, "PresetPoints") {
        Cfg_AddCruisePresetPoint(c, U32(pt, "PresetID"));
    }
    MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, 2, 0);
    // Actions are freed outright before the new ones are added, so this also removes what a cruise
    // dropped earlier may have left in a reused entry.
    MarkAll<stru_CFG_ACTION_NODE>(&c->struActionList, ~0u, 0);
    CFG_ITEM_FOR_ARRAY(a, e, "Action") {
        if (!IsObject(a)) {
            continue;
        }
        char *pcOut = PrintMember(a, "OutPut");
        Cfg_AddCruiseAction(&c->struActionList, U32(a, "AIIoTType"), U64Via32(a, "AIIoTID"), pcOut);
        Kesta_Json_DePrint(pcOut);
    }
}

}  // namespace

// Takes the whole device node and not just its preset record, because the position ability is also
// copied to a camera.
int Cfg_ParsePresetJsonObject(stru_CFG_PEERDEV_NODE *n, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (n == nullptr || j == nullptr) {
        return 0;
    }
    stru_NQ_PTZ_PRESET_INFO *r = &n->struPtz;
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    r->SetPresetAbility = U32(j, "SetPresetAbility");
    r->CruiseAbility = U32(j, "CruiseAbility");
    bool bOk = false;
    // bOk separates a member that is absent from one that is 0. Both leave the camera untouched; a
    // non-zero value is copied to the camera with id 0 when there is one.
    r->PositionAbility = U32(j, "PositionAbility", &bOk);
    if (bOk && r->PositionAbility != 0) {
        if (stru_CFG_CAMERA_NODE *c = CameraZero(n)) {
            c->PositionAbility = r->PositionAbility;
            Quil_LogPrintf("Cfg_SetCam3DPosition", __LINE__, CFG_LOG_MODULE, QUIL_LOG_INFO,
                           "peerid %s camid %d set 3D position %u", n->struDevInfo.DID, c->CamId, c->PositionAbility);
        }
    }
    // Presets are marked, refreshed and released before the cruises get the same treatment, so the
    // two lists do not depend on each other's marks.
    MarkUsed8<stru_CFG_PRESET_NODE>(&r->struPresetList, 0xff, 2);
    CFG_ITEM_FOR_ARRAY(e, j, "PreSets") {
        if (!IsObject(e)) {
            continue;
        }
        stru_CFG_PRESET_NODE *p = Cfg_FindOrCreatPresetNode(r, U32(e, "PresetId"));
        if (p == nullptr) {
            continue;
        }
        Text(e, "Name", p->Name, sizeof(p->Name));
        Text(e, "PicID", p->PicID, sizeof(p->PicID));
        // The position sits in a nested object. X and Y are read as integers, Z and FocalLen as
        // doubles, and the builder keeps the same split.
        const ST_KESTA_JSON *pt = Member(e, "Point");
        p->X = I32(pt, "X");
        p->Y = I32(pt, "Y");
        p->Z = Dbl(pt, "Z");
        p->FocalLen = Dbl(pt, "FocalLen");
    }
    MarkUsed8<stru_CFG_PRESET_NODE>(&r->struPresetList, 2, 0);
    MarkUsed8<stru_CFG_CRUISE_NODE>(&r->struCruiseList, 0xff, 2);
    CFG_ITEM_FOR_ARRAY(e, j, "Cruises") {
        if (IsObject(e)) {
            ReadCruise(r, e);
        }
    }
    // Written out instead of using MarkUsed8 because a dropped cruise has to give up its points
    // too. Its actions are cleared when the entry is used again, in ReadCruise or AddCruise.
    CFG_ITEM_FOR_EACH(stru_CFG_CRUISE_NODE, c, &r->struCruiseList) {
        if (c->ucUsed == 2) {
            MarkAll<stru_CFG_CRUISE_POINT_NODE>(&c->struPointList, ~0u, 0);
            c->ucUsed = 0;
        }
    }
    // An item without "WatchPoint" keeps the stored watch point, while presets and cruises the
    // item does not list are dropped.
    if (const ST_KESTA_JSON *w = Member(j, "WatchPoint")) {
        r->PresetID = U32(w, "PresetID");
        r->WatchTime = U32(w, "WatchTime");
    }
    return 0;
}

char *Cfg_BuildPresetJson(const stru_NQ_PTZ_PRESET_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddU32(o, "SetPresetAbility", r->SetPresetAbility);
    AddU32(o, "CruiseAbility", r->CruiseAbility);
    AddU32(o, "PositionAbility", r->PositionAbility);
    ST_KESTA_JSON *pstruPresets = AddArray(o, "PreSets");
    CFG_ITEM_FOR_EACH(stru_CFG_PRESET_NODE, p, &r->struPresetList) {
        if (p->ucUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(pstruPresets);
        AddU32(e, "PresetId", p->PresetId);
        AddText(e, "Name", p->Name);
        AddText(e, "PicID", p->PicID);
        ST_KESTA_JSON *pt = Kesta_Json_CreateObject();
        AddI32(pt, "X", p->X);
        AddI32(pt, "Y", p->Y);
        // These two are added as plain numbers from the double so that a fractional zoom or focal
        // length is not cut to an integer.
        Kesta_Json_AddItemToObject(pt, "Z", Kesta_Json_CreateNumber(p->Z));
        Kesta_Json_AddItemToObject(pt, "FocalLen", Kesta_Json_CreateNumber(p->FocalLen));
        Kesta_Json_AddItemToObject(e, "Point", pt);
    }
    ST_KESTA_JSON *pstruCruises = AddArray(o, "Cruises");
    CFG_ITEM_FOR_EACH(stru_CFG_CRUISE_NODE, c, &r->struCruiseList) {
        if (c->ucUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(pstruCruises);
        AddU32(e, "CruiseID", c->CruiseID);
        AddU32(e, "OpenFlag", c->OpenFlag);
        AddText(e, "Name", c->Name);
        AddU32(e, "CriuseType", c->CriuseType);
        AddU32(e, "Speed", c->Speed);
        AddU32(e, "AutoHome", c->AutoHome);
        ST_KESTA_JSON *pts = AddArray(e, "PresetPoints");
        CFG_ITEM_FOR_EACH(stru_CFG_CRUISE_POINT_NODE, pt, &c->struPointList) {
            if (pt->uiUsed != 0) {
                // Each point becomes an object with the single member "PresetID", the form
                // ReadCruise reads back.
                AddU32(AddObjectTo(pts), "PresetID", pt->PresetID);
            }
        }
        ST_KESTA_JSON *acts = AddArray(e, "Action");
        CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, &c->struActionList) {
            if (a->uiUsed == 0) {
                continue;
            }
            ST_KESTA_JSON *ae = AddObjectTo(acts);
            AddU32(ae, "AIIoTType", a->AIIoTType);
            AddU64Text(ae, "AIIoTID", a->AIIoTID);
            AddEmbedded(ae, "OutPut", a->OutPut);
        }
    }
    // Written whether or not a watch point was ever set, so reading the text back replaces both
    // stored values.
    ST_KESTA_JSON *w = Kesta_Json_CreateObject();
    AddU32(w, "PresetID", r->PresetID);
    AddU32(w, "WatchTime", r->WatchTime);
    Kesta_Json_AddItemToObject(o, "WatchPoint", w);
    return PrintAndFree(o);
}

int Cfg_ParseServerSetJsonObject(stru_CFG_SERVERSET_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    // A missing record or item is an error here, while the preset reader above answers 0 for the
    // same case.
    if (r == nullptr || j == nullptr) {
        return -1;
    }
    r->ResolutionLimit = U32(j, "ResolutionLimit");
    r->IoTHubLimit = U32(j, "IoTHubLimit");
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // Selects just the entries at 1, the value given to a refreshed package below, and leaves free
    // ones at 0.
    MarkAll<stru_CFG_SERVERSET_PACKAGE_NODE>(&r->struPackageList, 1, 2);
    CFG_ITEM_FOR_ARRAY(e, j, "PackageList") {
        if (!IsObject(e)) {
            continue;
        }
        uint32_t uiId = U32(e, "PackageID");
        bool bFound = false;
        auto *p = FindOrTake<stru_CFG_SERVERSET_PACKAGE_NODE>(
            &r->struPackageList, [&](stru_CFG_SERVERSET_PACKAGE_NODE *x) { return x->PackageID == uiId; }, &bFound);
        if (p == nullptr) {
            continue;
        }
        // The entry may have been taken over from another package, so the id is written along with
        // the other fields.
        p->PackageID = uiId;
        Text(e, "StartDate", p->StartDate, sizeof(p->StartDate));
        Text(e, "ExpireDate", p->ExpireDate, sizeof(p->ExpireDate));
        Text(e, "UID", p->UID, sizeof(p->UID));
        // Puts the entry back from 2 to 1; the closing MarkAll would otherwise free a package the
        // item still lists.
        p->uiUsed = 1;
    }
    MarkAll<stru_CFG_SERVERSET_PACKAGE_NODE>(&r->struPackageList, 2, 0);
    return 0;
}

char *Cfg_BuildServerSetJson(const stru_CFG_SERVERSET_INFO *r, uint32_t uiSign) {
    // Built on an empty object instead of NewItem, so "Sign" has to be added by hand and comes
    // after the two limits.
    ST_KESTA_JSON *o = r != nullptr ? Kesta_Json_CreateObject() : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddU32(o, "ResolutionLimit", r->ResolutionLimit);
    AddU32(o, "IoTHubLimit", r->IoTHubLimit);
    AddU32(o, "Sign", uiSign);
    ST_KESTA_JSON *a = AddArray(o, "PackageList");
    CFG_ITEM_FOR_EACH(stru_CFG_SERVERSET_PACKAGE_NODE, p, &r->struPackageList) {
        if (p->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "PackageID", p->PackageID);
        AddText(e, "StartDate", p->StartDate);
        AddText(e, "ExpireDate", p->ExpireDate);
        AddText(e, "UID", p->UID);
    }
    return PrintAndFree(o);
}
