// The EnergyMode item (power-saving modes of a battery device and their outputs) and the Fence item (regions given
// as polygons with a crossing direction), with their entry operations, which the command client uses too.
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

// ---- energy modes ----

stru_CFG_ENERGY_MODE_NODE *Cfg_FindOrCreatEnergyModeNode(stru_QUIL_LIST *pstruModes, uint32_t uiModeId) {
    // FindOrTake reports through bFound whether the id was already there. A match is returned
    // untouched, so its levels and actions survive; NULL means no entry could be had.
    bool bFound = false;
    auto *m = FindOrTake<stru_CFG_ENERGY_MODE_NODE>(
        pstruModes, [&](stru_CFG_ENERGY_MODE_NODE *x) { return x->ModeId == uiModeId; }, &bFound);
    if (m == nullptr || bFound) {
        return m;
    }
    // A taken entry may still carry the actions of the mode it held before. They are marked unused
    // so that they don't turn up under the new id. Uplevel and DownLevel are not reset here, so
    // the caller has to set them.
    MarkAll<stru_CFG_ACTION_NODE>(&m->struActionList, ~0u, 0);
    m->ModeId = uiModeId;
    m->uiUsed = 1;
    return m;
}

// An action is keyed by type and id together: the same id under another type is a separate entry.
// A found entry keeps its output; a taken one has its old text cleared first, so that it does not
// start with the output of its former action.
stru_CFG_ACTION_NODE *Cfg_FindOrCreatEnergyActionNode(stru_QUIL_LIST *pstruActions, uint32_t uiType, uint64_t ullId) {
    bool bFound = false;
    auto *a = FindOrTake<stru_CFG_ACTION_NODE>(
        pstruActions, [&](stru_CFG_ACTION_NODE *x) { return x->AIIoTType == uiType && x->AIIoTID == ullId; },
        &bFound);
    if (a == nullptr || bFound) {
        return a;
    }
    Cfg_ClearGrowText(a->OutPut);
    a->AIIoTType = uiType;
    a->AIIoTID = ullId;
    a->uiUsed = 1;
    return a;
}

// Returns 0 in every case, also for a NULL action, so callers can pass on the result of a failed
// lookup unchecked. NULL and empty text both clear the output. The text stays the caller's to
// release.
int Cfg_SetEnergyActionOutput(stru_CFG_ACTION_NODE *pstruAction, const char *pcText) {
    if (pstruAction == nullptr) {
        return 0;
    }
    // The same lock is taken by Cfg_BuildEnergyModeJson around its read of OutPut, so a text is
    // not replaced while it is being written out.
    CfgStore_LockStore();
    if (pcText == nullptr || pcText[0] == '\0') {
        Cfg_ClearGrowText(pstruAction->OutPut);
    } else {
        // The buffer is handed over by address, so OutPut may point elsewhere afterwards; don't
        // keep an earlier copy of the pointer.
        Cfg_SetGrowText(&pstruAction->OutPut, &pstruAction->uiOutPutLen, pcText);
    }
    CfgStore_UnlockStore();
    return 0;
}

// Merges an item into the stored modes. The scalar fields are overwritten on each call, while
// modes are matched by ModeId and actions by type and id, so a mode listed twice updates one entry
// and the later values win.
int Cfg_ParseEnergyModeJsonObject(str_NQ_ENERGYMODEL_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    r->SwithAbility = U32(j, "SwithAbility");
    uint32_t uiSign = U32(j, "Sign");
    r->WorkType = U32(j, "WorkType");
    r->CurModeId = U32(j, "CurModeId");
    // A list of modes forces the sign to 1, whatever "Sign" says: 7 together with "Models" is
    // reported as 1, and 7 without "Models" stays 7.
    if (Present(j, "Models")) {
        uiSign = 1;
    }
    if (puiSign != nullptr) {
        *puiSign = uiSign;
    }
    // Modes and outputs the item does not list stay: this reader adds and updates only.
    CFG_ITEM_FOR_ARRAY(e, j, "Models") {
        if (!IsObject(e)) {
            continue;
        }
        stru_CFG_ENERGY_MODE_NODE *m = Cfg_FindOrCreatEnergyModeNode(&r->struModeList, U32(e, "ModeId"));
        if (m == nullptr) {
            continue;
        }
        m->Uplevel = U32(e, "Uplevel");
        m->DownLevel = U32(e, "DownLevel");
        CFG_ITEM_FOR_ARRAY(a, e, "Action") {
            if (!IsObject(a)) {
                continue;
            }
            stru_CFG_ACTION_NODE *act =
                Cfg_FindOrCreatEnergyActionNode(&m->struActionList, U32(a, "AIIoTType"), U64Text(a, "AIIoTID"));
            // An action without an "OutPut" gives no text here, and the setter then clears the
            // stored output. So a listed action loses an output it leaves out, while an unlisted
            // action keeps its own.
            char *pcOut = PrintMember(a, "OutPut");
            Cfg_SetEnergyActionOutput(act, pcOut);
            Kesta_Json_DePrint(pcOut);
        }
    }
    return 0;
}

// Returns a printed text that the caller must release, or NULL when there is no record or no
// object could be created. Entries with uiUsed 0 are skipped on both levels, since unused modes
// and actions stay linked in their lists.
char *Cfg_BuildEnergyModeJson(const str_NQ_ENERGYMODEL_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddU32(o, "WorkType", r->WorkType);
    AddU32(o, "CurModeId", r->CurModeId);
    AddU32(o, "SwithAbility", r->SwithAbility);
    ST_KESTA_JSON *pstruModes = AddArray(o, "Models");
    CFG_ITEM_FOR_EACH(stru_CFG_ENERGY_MODE_NODE, m, &r->struModeList) {
        if (m->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(pstruModes);
        AddU32(e, "ModeId", m->ModeId);
        AddU32(e, "Uplevel", m->Uplevel);
        AddU32(e, "DownLevel", m->DownLevel);
        ST_KESTA_JSON *acts = AddArray(e, "Action");
        CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, &m->struActionList) {
            if (a->uiUsed == 0) {
                continue;
            }
            ST_KESTA_JSON *ae = AddObjectTo(acts);
            AddU32(ae, "AIIoTType", a->AIIoTType);
            AddU64Text(ae, "AIIoTID", a->AIIoTID);
            // The lock is held just for the output text, one action at a time, and not for the
            // walk over the lists.
            CfgStore_LockStore();
            AddEmbedded(ae, "OutPut", a->OutPut);
            CfgStore_UnlockStore();
        }
    }
    return PrintAndFree(o);
}

// ---- fences ----

stru_CFG_FENCE_REGION_NODE *Cfg_AddFenceRegionNode(stru_QUIL_LIST *pstruRegions, uint32_t uiRegionId) {
    // Does not look for an existing id, unlike the energy lookups: two regions with the same
    // RegionId become two entries. Direction and old points are left as they are, so the caller
    // must set the one and clear the other.
    auto *g = FirstFreeOrNew<stru_CFG_FENCE_REGION_NODE>(pstruRegions);
    if (g != nullptr) {
        g->RegionId = uiRegionId;
        g->uiUsed = 1;
    }
    return g;
}

// Returns 0 even when the region is NULL or no entry could be had; the point is then dropped
// without notice. Points go into the first free entry, so start a new polygon with all its entries
// free, or new corners could land between old ones and change the outline.
int Cfg_AddFenceRegionPoint(stru_CFG_FENCE_REGION_NODE *pstruRegion, double dX, double dY) {
    auto *p = pstruRegion != nullptr ? FirstFreeOrNew<stru_CFG_FENCE_POINT_NODE>(&pstruRegion->struPointList) : nullptr;
    if (p != nullptr) {
        p->X = dX;
        p->Y = dY;
        p->uiUsed = 1;
    }
    return 0;
}

// Replaces the whole region list, where the energy reader merges. An item that lists no regions
// therefore leaves none in use.
int Cfg_ParseFenceJsonObject(stru_CFG_FENCE_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    r->FenceAbility = U32(j, "FenceAbility");
    r->RgnAbility = U32(j, "RgnAbility");
    r->FenceMode = U32(j, "FenceMode");
    r->DirectAbility = U32(j, "DirectAbility");
    // Frees the entries without unlinking them, so the loop below can fill them again. With three
    // regions stored and one in the item, one entry is reused and two stay unused, which the
    // builder skips.
    CFG_ITEM_FOR_EACH(stru_CFG_FENCE_REGION_NODE, g, &r->struRegionList) {
        if (g->uiUsed == 1) {
            MarkAll<stru_CFG_FENCE_POINT_NODE>(&g->struPointList, ~0u, 0);
            g->uiUsed = 0;
        }
    }
    CFG_ITEM_FOR_ARRAY(e, j, "RegionInfo") {
        if (!IsObject(e)) {
            continue;
        }
        stru_CFG_FENCE_REGION_NODE *g = Cfg_AddFenceRegionNode(&r->struRegionList, U32(e, "RegionId"));
        if (g == nullptr) {
            continue;
        }
        g->Direction = U32(e, "Direction");
        // Needed although the loop above clears points too: that loop handles just regions whose
        // uiUsed is 1, and the entry taken here may have been free before with points left in it.
        MarkAll<stru_CFG_FENCE_POINT_NODE>(&g->struPointList, ~0u, 0);
        CFG_ITEM_FOR_ARRAY(pt, e, "RegionPoints") {
            Cfg_AddFenceRegionPoint(g, Dbl(pt, "X"), Dbl(pt, "Y"));
        }
    }
    return 0;
}

// Counterpart of the fence reader, with the same member names; the caller releases the text.
// Corners are written in list order, which is what defines the polygon.
char *Cfg_BuildFenceJson(const stru_CFG_FENCE_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    AddU32(o, "FenceAbility", r->FenceAbility);
    AddU32(o, "RgnAbility", r->RgnAbility);
    AddU32(o, "FenceMode", r->FenceMode);
    AddU32(o, "DirectAbility", r->DirectAbility);
    ST_KESTA_JSON *a = AddArray(o, "RegionInfo");
    CFG_ITEM_FOR_EACH(stru_CFG_FENCE_REGION_NODE, g, &r->struRegionList) {
        if (g->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *e = AddObjectTo(a);
        AddU32(e, "RegionId", g->RegionId);
        AddU32(e, "Direction", g->Direction);
        ST_KESTA_JSON *pts = AddArray(e, "RegionPoints");
        CFG_ITEM_FOR_EACH(stru_CFG_FENCE_POINT_NODE, p, &g->struPointList) {
            if (p->uiUsed != 0) {
                ST_KESTA_JSON *pe = AddObjectTo(pts);
                AddDblText(pe, "X", p->X);
                AddDblText(pe, "Y", p->Y);
            }
        }
    }
    return PrintAndFree(o);
}
