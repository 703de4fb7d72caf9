// The Algorithm item (the event types the device's algorithms and paired sensors raise, and its bound services),
// with the event entries the IoT hub's sensors add by default.
#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"

using namespace cfgitem;

namespace {

// Keeps the list of event types and bound services in step with the JSON item and with the paired
// sensors. Events enter by two ways, from the item and from a table of defaults per sensor type,
// and both go through one find-or-create function, which compares the offset event id together
// with the type. Reading an item first releases the events in the high type and id range and then
// adds the listed ones, while services are replaced by marking and sweeping. Entries are released
// by setting their state to 0, and the builder skips those.
struct DefaultEvents {
    uint32_t uiType;
    uint32_t auiIds[4];  // 0 ends the list
};
const DefaultEvents kDefaults[] = {
    {1, {101, 102, 116, 117}}, {2, {201, 216, 217, 0}},   {3, {301, 0, 0, 0}},      {6, {601, 602, 0, 0}},
    {7, {701, 716, 717, 0}},   {8, {801, 816, 817, 0}},   {9, {901, 916, 917, 0}},  {34, {3403, 3405, 3408, 0}},
    {40, {4001, 4016, 4017, 0}},
};

// The event's name: the record has no capacity word beside it, so the text's own length is taken as its capacity
// (never more than the buffer holds); a longer name gets a new buffer and the old one is retired, not freed.
void SetName(stru_CFG_ALG_EVENT_NODE *e, const char *pcName) {
    // Keeps an event that never had a name from getting a buffer just for an empty text.
    if (e->Name == nullptr && pcName[0] == '\0') {
        return;
    }
    uint32_t uiCap = e->Name != nullptr ? static_cast<uint32_t>(strlen(e->Name) + 1) : 0;
    Cfg_SetGrowText(&e->Name, &uiCap, pcName);
}

}  // namespace

stru_CFG_ALG_EVENT_NODE *Cfg_FindOrCreatAlgEventNode(stru_NQ_ALGORITHM_INFO *r, uint32_t uiType, uint32_t uiEventId) {
    if (r == nullptr) {
        return nullptr;
    }
    // The list holds offset ids, so the search must use the offset id too. The builder writes the
    // stored id and the parser sends it through here again, so a reload finds the same event only
    // if OffsetEventId leaves an already offset id unchanged.
    uint32_t uiId = OffsetEventId(uiType, uiEventId);
    CFG_ITEM_FOR_EACH(stru_CFG_ALG_EVENT_NODE, e, &r->struEventList) {
        // An existing event keeps its OpenFlag and name, so adding the defaults again doesn't undo
        // a setting.
        if (e->uiUsed != 0 && e->EventID == uiId && e->AIIoTType == uiType) {
            e->uiUsed = 1;
            return e;
        }
    }
    stru_CFG_ALG_EVENT_NODE *e = FirstFreeOrNew<stru_CFG_ALG_EVENT_NODE>(&r->struEventList);
    if (e == nullptr) {
        return nullptr;
    }
    e->EventID = uiId;
    e->AIIoTType = uiType;
    e->OpenFlag = 1;
    // The entry may be a released one that still carries the name of its former event.
    Cfg_ClearGrowText(e->Name);
    e->uiUsed = 1;
    return e;
}

int Cfg_AddDefaultAlgEvents(stru_NQ_ALGORITHM_INFO *r, uint32_t uiSensorType) {
    // A sensor type without a row adds nothing and still gives 0. Type 2 asks for events 201, 216
    // and 217; the zero that fills up its row is skipped.
    for (const DefaultEvents &d : kDefaults) {
        if (d.uiType != uiSensorType) {
            continue;
        }
        for (uint32_t uiId : d.auiIds) {
            if (uiId != 0) {
                Cfg_FindOrCreatAlgEventNode(r, uiSensorType, uiId);
            }
        }
    }
    return 0;
}

int Cfg_Clear433Algorithms(stru_NQ_ALGORITHM_INFO *r) {
    if (r == nullptr) {
        return 0;
    }
    CFG_ITEM_FOR_EACH(stru_CFG_ALG_EVENT_NODE, e, &r->struEventList) {
        // Both limits must hold, and the id compared is the stored one, after the offset.
        if (e->uiUsed != 0 && e->AIIoTType < 100 && e->EventID < 1000) {
            e->uiUsed = 0;
            CFG_LOG(QUIL_LOG_INFO, "eventid %u free ok", e->EventID);
        }
    }
    return 0;
}

int Cfg_ParseAlgorithmJsonObject(stru_NQ_ALGORITHM_INFO *r, uint32_t *puiSign, const ST_KESTA_JSON *j) {
    if (r == nullptr || j == nullptr) {
        return 0;
    }
    if (puiSign != nullptr) {
        *puiSign = U32(j, "Sign");
    }
    // The device's own events are replaced by the item; the sensors' events stay.
    CFG_ITEM_FOR_EACH(stru_CFG_ALG_EVENT_NODE, e, &r->struEventList) {
        // An event that misses either limit stays, even if the item doesn't list it.
        if (e->AIIoTType >= 100 && e->EventID >= 100000) {
            e->uiUsed = 0;
        }
    }
    CFG_ITEM_FOR_ARRAY(x, j, "EventIDs") {
        if (!IsObject(x)) {
            continue;
        }
        stru_CFG_ALG_EVENT_NODE *e = Cfg_FindOrCreatAlgEventNode(r, U32(x, "AIIoTType"), U32(x, "EventID"));
        if (e == nullptr) {
            continue;
        }
        // Replaces the 1 that a newly created event starts with.
        e->OpenFlag = U32(x, "OpenFlag");
        const char *pcName = "";
        Kesta_Json_GetString(Member(x, "Name"), &pcName);
        SetName(e, pcName);
    }
    // Entries in use go to state 2 as candidates for release, and each listed service returns to
    // 1. With 5 and 7 stored and 7 and 9 in the item, 5 is still at 2 after the loop and the last
    // MarkAll frees it.
    MarkAll<stru_CFG_ALG_SERVICE_NODE>(&r->struServiceList, 1, 2);
    CFG_ITEM_FOR_ARRAY(x, j, "ServiceIDs") {
        if (!IsObject(x)) {
            continue;
        }
        uint32_t uiId = U32(x, "ServiceID");
        bool bFound = false;
        auto *s = FindOrTake<stru_CFG_ALG_SERVICE_NODE>(
            &r->struServiceList, [&](stru_CFG_ALG_SERVICE_NODE *p) { return p->ServiceID == uiId; }, &bFound);
        if (s == nullptr) {
            continue;
        }
        s->ServiceID = uiId;
        s->OpenFlag = U32(x, "OpenFlag");
        s->uiUsed = 1;
    }
    MarkAll<stru_CFG_ALG_SERVICE_NODE>(&r->struServiceList, 2, 0);
    return 0;
}

char *Cfg_BuildAlgorithmJson(const stru_NQ_ALGORITHM_INFO *r, uint32_t uiSign) {
    ST_KESTA_JSON *o = r != nullptr ? NewItem(uiSign) : nullptr;
    if (o == nullptr) {
        return nullptr;
    }
    ST_KESTA_JSON *a = AddArray(o, "EventIDs");
    CFG_ITEM_FOR_EACH(stru_CFG_ALG_EVENT_NODE, e, &r->struEventList) {
        if (e->uiUsed == 0) {
            continue;
        }
        ST_KESTA_JSON *x = AddObjectTo(a);
        AddU32(x, "EventID", e->EventID);
        AddU32(x, "AIIoTType", e->AIIoTType);
        AddU32(x, "OpenFlag", e->OpenFlag);
        // The key is left out for an empty name; the parser takes a missing name as an empty text,
        // so both forms load alike.
        if (e->Name != nullptr && e->Name[0] != '\0') {
            AddText(x, "Name", e->Name);
        }
    }
    a = AddArray(o, "ServiceIDs");
    CFG_ITEM_FOR_EACH(stru_CFG_ALG_SERVICE_NODE, s, &r->struServiceList) {
        if (s->uiUsed != 0) {
            ST_KESTA_JSON *x = AddObjectTo(a);
            AddU32(x, "OpenFlag", s->OpenFlag);
            AddU32(x, "ServiceID", s->ServiceID);
        }
    }
    return PrintAndFree(o);
}
