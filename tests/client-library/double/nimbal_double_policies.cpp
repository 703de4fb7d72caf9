// The double's PTZ and policy stores and the PTZ, policy, sound-file, upload and upgrade commands, journaled with
// every argument (records field by field) and answered with the scripted result.
#include "nimbal_double_policies.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "nimbal_double.h"
#include "nimbal_double_stores.h"

namespace nqd {

// Describes one plain member: its name as spelled in the header, its offset, kind and size, and no
// element type. The null pointer is never followed, because sizeof does not evaluate its operand.
// The kind is given by hand and must suit the member's real type; the compiler does not compare
// them.
#define NQD_P(rec, field, kind) \
    Field { #field, offsetof(rec, field), kind, sizeof(static_cast <rec *>(nullptr)->field), nullptr }
// Describes a list member by the type of its elements. The element argument is a call such as
// ActionType(), which returns a reference to a static object, so its address stays good for the
// life of the program. The call runs while the outer type is being built, so two types must not
// contain each other: their static initializers would re-enter.
#define NQD_PL(rec, field, element) \
    Field { #field, offsetof(rec, field), Kind::List, 0, &element }
// Marks the link through which a record hangs in a list. The member must be called struNode. Types
// held singly, such as SplitCamType() and PtzPresetInfoType(), have no such entry.
#define NQD_PLINK(rec) \
    Field { "struNode", offsetof(rec, struNode), Kind::Link, 0, nullptr }

// Like the other descriptions here, built once on the first call, which C++ makes thread-safe, and
// shared afterwards. It sits outside the unnamed namespace, so other files can link to it. OutPut
// is heap text, so a filled record needs freeFields before it is freed itself.
const RecordType &ActionType() {
    static const RecordType type{
        "stru_CFG_ACTION_NODE",
        sizeof(stru_CFG_ACTION_NODE),
        {NQD_P(stru_CFG_ACTION_NODE, uiUsed, Kind::Uint), NQD_P(stru_CFG_ACTION_NODE, AIIoTType, Kind::Uint),
         NQD_P(stru_CFG_ACTION_NODE, AIIoTID, Kind::Uint), NQD_P(stru_CFG_ACTION_NODE, uiOutPutLen, Kind::Uint),
         NQD_P(stru_CFG_ACTION_NODE, OutPut, Kind::HeapText), NQD_PLINK(stru_CFG_ACTION_NODE)}};
    return type;
}

namespace {

// A scene carries its own action list, with the same element type that events, timers and cruises
// use directly.
const RecordType &SceneType() {
    static const RecordType type{
        "stru_CFG_SCENE_NODE",
        sizeof(stru_CFG_SCENE_NODE),
        {NQD_P(stru_CFG_SCENE_NODE, uiUsed, Kind::Uint), NQD_P(stru_CFG_SCENE_NODE, SceneName, Kind::Text),
         NQD_P(stru_CFG_SCENE_NODE, SceneID, Kind::Uint), NQD_PL(stru_CFG_SCENE_NODE, struActionList, ActionType()),
         NQD_PLINK(stru_CFG_SCENE_NODE)}};
    return type;
}

const RecordType &FenceType() {
    static const RecordType type{
        "stru_CFG_POLICY_FENCE_NODE",
        sizeof(stru_CFG_POLICY_FENCE_NODE),
        {NQD_P(stru_CFG_POLICY_FENCE_NODE, uiUsed, Kind::Uint), NQD_P(stru_CFG_POLICY_FENCE_NODE, FenceID, Kind::Uint),
         NQD_PLINK(stru_CFG_POLICY_FENCE_NODE)}};
    return type;
}

// The function shares its name with the TriggerType member. That does not clash: the macro uses
// the argument just as a member name and as text, never as a call.
const RecordType &TriggerType() {
    static const RecordType type{
        "stru_CFG_POLICY_TRIGGER_NODE",
        sizeof(stru_CFG_POLICY_TRIGGER_NODE),
        {NQD_P(stru_CFG_POLICY_TRIGGER_NODE, uiUsed, Kind::Uint),
         NQD_P(stru_CFG_POLICY_TRIGGER_NODE, OpenFlag, Kind::Uint),
         NQD_P(stru_CFG_POLICY_TRIGGER_NODE, TriggerType, Kind::Uint),
         NQD_P(stru_CFG_POLICY_TRIGGER_NODE, EventID, Kind::Uint), NQD_PLINK(stru_CFG_POLICY_TRIGGER_NODE)}};
    return type;
}

const RecordType &CruisePointType() {
    static const RecordType type{
        "stru_CFG_CRUISE_POINT_NODE",
        sizeof(stru_CFG_CRUISE_POINT_NODE),
        {NQD_P(stru_CFG_CRUISE_POINT_NODE, uiUsed, Kind::Uint), NQD_P(stru_CFG_CRUISE_POINT_NODE, PresetID, Kind::Uint),
         NQD_PLINK(stru_CFG_CRUISE_POINT_NODE)}};
    return type;
}

// Has no link field because these records are not chained in a list; the store keeps them one by
// one under their camera id.
const RecordType &SplitCamType() {
    static const RecordType type{"stru_CFG_SPLITCAM_SUMMARY",
                                 sizeof(stru_CFG_SPLITCAM_SUMMARY),
                                 {NQD_P(stru_CFG_SPLITCAM_SUMMARY, PTZMode, Kind::Uint),
                                  NQD_P(stru_CFG_SPLITCAM_SUMMARY, SupportPtz, Kind::Uint),
                                  NQD_P(stru_CFG_SPLITCAM_SUMMARY, PositionAbility, Kind::Uint),
                                  NQD_P(stru_CFG_SPLITCAM_SUMMARY, StreamCount, Kind::Uint)}};
    return type;
}

}  // namespace

// An event nests four lists with four element types. Actions turn up twice: directly in
// struActionList, and again inside each scene of struSceneList. A new member of the SDK record
// must be added here before JSON can fill it or the journal can show it.
const RecordType &AlarmEventType() {
    static const RecordType type{
        "stru_CFG_POLICY_EVENT_NODE",
        sizeof(stru_CFG_POLICY_EVENT_NODE),
        {NQD_P(stru_CFG_POLICY_EVENT_NODE, uiUsed, Kind::Uint), NQD_P(stru_CFG_POLICY_EVENT_NODE, EventID, Kind::Uint),
         NQD_P(stru_CFG_POLICY_EVENT_NODE, OpenFlag, Kind::Uint), NQD_P(stru_CFG_POLICY_EVENT_NODE, Week, Kind::Uint),
         NQD_P(stru_CFG_POLICY_EVENT_NODE, StartTime, Kind::Uint),
         NQD_P(stru_CFG_POLICY_EVENT_NODE, EndTime, Kind::Uint),
         NQD_P(stru_CFG_POLICY_EVENT_NODE, SpanFlag, Kind::Uint),
         NQD_PL(stru_CFG_POLICY_EVENT_NODE, struActionList, ActionType()),
         NQD_PL(stru_CFG_POLICY_EVENT_NODE, struSceneList, SceneType()),
         NQD_PL(stru_CFG_POLICY_EVENT_NODE, struFenceList, FenceType()),
         NQD_PL(stru_CFG_POLICY_EVENT_NODE, struTriggerList, TriggerType()), NQD_PLINK(stru_CFG_POLICY_EVENT_NODE)}};
    return type;
}

// Top of the deepest tree here: a policy holds events, an event holds scenes, and a scene holds
// actions. The same description serves for filling the store from JSON, freeing it, and journaling
// the argument of NQ_SetAlarmPolicy, so a change here affects all three.
const RecordType &AlarmPolicyType() {
    static const RecordType type{
        "stru_NQ_AlarmPolicy_Node",
        sizeof(stru_NQ_AlarmPolicy_Node),
        {NQD_P(stru_NQ_AlarmPolicy_Node, uiUsed, Kind::Uint), NQD_P(stru_NQ_AlarmPolicy_Node, OpenFlag, Kind::Uint),
         NQD_P(stru_NQ_AlarmPolicy_Node, AIIoTType, Kind::Uint), NQD_P(stru_NQ_AlarmPolicy_Node, AIIoTID, Kind::Uint),
         NQD_P(stru_NQ_AlarmPolicy_Node, PolicyID, Kind::Uint), NQD_P(stru_NQ_AlarmPolicy_Node, PolicyName, Kind::Text),
         NQD_P(stru_NQ_AlarmPolicy_Node, uiPropLen, Kind::Uint), NQD_P(stru_NQ_AlarmPolicy_Node, Prop, Kind::HeapText),
         NQD_PL(stru_NQ_AlarmPolicy_Node, struEventList, AlarmEventType()), NQD_PLINK(stru_NQ_AlarmPolicy_Node)}};
    return type;
}

// Unlike an alarm policy, a timer policy holds its actions directly, and its time span is in its
// own fields, not in an event list.
const RecordType &TimerPolicyType() {
    static const RecordType type{
        "str_nq_timepolicy_node",
        sizeof(str_nq_timepolicy_node),
        {NQD_P(str_nq_timepolicy_node, uiUsed, Kind::Uint), NQD_P(str_nq_timepolicy_node, OpenFlag, Kind::Uint),
         NQD_P(str_nq_timepolicy_node, Week, Kind::Uint), NQD_P(str_nq_timepolicy_node, StartTime, Kind::Uint),
         NQD_P(str_nq_timepolicy_node, EndTime, Kind::Uint), NQD_P(str_nq_timepolicy_node, PolicyID, Kind::Uint),
         NQD_P(str_nq_timepolicy_node, LoopType, Kind::Uint), NQD_P(str_nq_timepolicy_node, Day, Kind::Text),
         NQD_P(str_nq_timepolicy_node, PolicyName, Kind::Text),
         NQD_PL(str_nq_timepolicy_node, struActionList, ActionType()), NQD_PLINK(str_nq_timepolicy_node)}};
    return type;
}

// Used in two ways: as the element of a device's cruise list, and on its own to journal the record
// given to NQ_AddPeerPtzCruise. CriuseType is the header's spelling and has to stay, since the
// macro turns it into a member access.
const RecordType &CruiseType() {
    static const RecordType type{
        "stru_CFG_CRUISE_NODE",
        sizeof(stru_CFG_CRUISE_NODE),
        {NQD_P(stru_CFG_CRUISE_NODE, ucUsed, Kind::Uint), NQD_P(stru_CFG_CRUISE_NODE, Name, Kind::Text),
         NQD_P(stru_CFG_CRUISE_NODE, OpenFlag, Kind::Uint), NQD_P(stru_CFG_CRUISE_NODE, CruiseID, Kind::Uint),
         NQD_P(stru_CFG_CRUISE_NODE, CriuseType, Kind::Uint), NQD_P(stru_CFG_CRUISE_NODE, Speed, Kind::Uint),
         NQD_P(stru_CFG_CRUISE_NODE, AutoHome, Kind::Uint),
         NQD_PL(stru_CFG_CRUISE_NODE, struPointList, CruisePointType()),
         NQD_PL(stru_CFG_CRUISE_NODE, struActionList, ActionType()), NQD_PLINK(stru_CFG_CRUISE_NODE)}};
    return type;
}

// X and Y are signed integers while Z and FocalLen are floating point, so the kinds differ within
// one position. Giving Z the kind of X would make its bytes be read as an integer.
const RecordType &PresetType() {
    static const RecordType type{
        "stru_CFG_PRESET_NODE",
        sizeof(stru_CFG_PRESET_NODE),
        {NQD_P(stru_CFG_PRESET_NODE, ucUsed, Kind::Uint), NQD_P(stru_CFG_PRESET_NODE, Name, Kind::Text),
         NQD_P(stru_CFG_PRESET_NODE, PicID, Kind::Text), NQD_P(stru_CFG_PRESET_NODE, PresetId, Kind::Uint),
         NQD_P(stru_CFG_PRESET_NODE, X, Kind::Int), NQD_P(stru_CFG_PRESET_NODE, Y, Kind::Int),
         NQD_P(stru_CFG_PRESET_NODE, Z, Kind::Float), NQD_P(stru_CFG_PRESET_NODE, FocalLen, Kind::Float),
         NQD_PLINK(stru_CFG_PRESET_NODE)}};
    return type;
}

// One record per device, holding both the preset list and the cruise list, so setting new presets
// through JSON means giving the cruises again as well.
const RecordType &PtzPresetInfoType() {
    static const RecordType type{
        "stru_NQ_PTZ_PRESET_INFO",
        sizeof(stru_NQ_PTZ_PRESET_INFO),
        {NQD_P(stru_NQ_PTZ_PRESET_INFO, SetPresetAbility, Kind::Uint),
         NQD_P(stru_NQ_PTZ_PRESET_INFO, PresetID, Kind::Uint), NQD_P(stru_NQ_PTZ_PRESET_INFO, WatchTime, Kind::Uint),
         NQD_P(stru_NQ_PTZ_PRESET_INFO, CruiseAbility, Kind::Uint),
         NQD_P(stru_NQ_PTZ_PRESET_INFO, PositionAbility, Kind::Uint),
         NQD_PL(stru_NQ_PTZ_PRESET_INFO, struPresetList, PresetType()),
         NQD_PL(stru_NQ_PTZ_PRESET_INFO, struCruiseList, CruiseType())}};
    return type;
}

namespace {

// What one device owns. The pointers are raw and there is no destructor, so they must go through
// Free or FreeList before an entry is erased, and a Held must not be copied, or two entries would
// own the same memory. Null means nothing has been set.
struct Held {
    std::map<int, void *> splitCams;
    // Kept as void * because Free takes a reference to a void pointer; the getter casts it back to
    // its record type.
    void *ptz = nullptr;
    stru_QUIL_LIST *alarmPolicies = nullptr;
    stru_QUIL_LIST *timerPolicies = nullptr;
};

struct Store {
    // Guards the map and the pointers in it. It does not cover a record after a getter has
    // returned it, because the lock ends with the call.
    std::mutex mutex;
    // The transparent comparator lets find take a const char * directly, without building a
    // std::string for each lookup.
    std::map<std::string, Held, std::less<>> devices;
};

// Created on first use and never deleted, so the store still exists for threads or static
// destructors that call the double while the program exits.
Store &St() {
    static Store *store = new Store();
    return *store;
}

// Takes the pointer by reference and nulls it, so a second call does nothing. The nested fields go
// first, as freeFields has to read the record to find them.
void Free(const RecordType &type, void *&rec) {
    if (rec != nullptr) {
        freeFields(type, rec);
        std::free(rec);
        rec = nullptr;
    }
}

// Passes the list on without a null check, so freeList is handed null the first time a device gets
// a policy list. Nulling the pointer keeps the entry from naming freed memory.
void FreeList(const RecordType &type, stru_QUIL_LIST *&list) {
    freeList(type, list);
    list = nullptr;
}

// Builds a record from JSON outside the store. On success the caller owns *out; on failure *out is
// left as it was and the reason goes to error, which may be null.
bool SetRecord(const RecordType &type, const std::string &json, std::string *error, void **out) {
    std::string why;
    // The memory must start zeroed: if fill stops halfway, freeFields walks the whole record, and
    // the pointers not reached yet have to be null rather than garbage.
    void *rec = std::calloc(1, type.size);
    if (!fill(type, json, rec, &why)) {
        freeFields(type, rec);
        std::free(rec);
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    *out = rec;
    return true;
}

// List counterpart of SetRecord. A null from fillList means failure, so an empty list counts as
// success only as a non-null list with nothing in it. There is nothing to free here on failure,
// since no list was handed over.
bool SetList(const RecordType &type, const std::string &json, std::string *error, stru_QUIL_LIST **out) {
    std::string why;
    stru_QUIL_LIST *list = fillList(type, json, &why);
    if (list == nullptr) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    *out = list;
    return true;
}

// Common path of the whole-device getters. The caller passes its own __func__, since the name in
// here would be Find. The call is journaled before the lookup, so a query for an unknown or null
// id still shows up, and before the store is locked, so the two are not held together. pick is a
// plain function pointer, which means the lambdas given to it can't capture anything.
template <typename T>
T *Find(const char *function, const char *id, T *(*pick)(Held &)) {
    if (journalling()) {
        record(function, {jsonText(id)});
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    // A null id goes straight to end(), because comparing a null pointer with the string keys
    // would be undefined.
    auto it = id != nullptr ? St().devices.find(id) : St().devices.end();
    // Null can mean two things: the device is unknown, or it is known but this item was never set.
    // A device given only a split camera, for example, has an entry whose ptz and lists are all
    // null.
    return it == St().devices.end() ? nullptr : pick(it->second);
}

}  // namespace

// The JSON is read before anything stored is touched, so a bad text returns false and leaves the
// camera's earlier record in place. On success the old record is freed, and a pointer got earlier
// from NQ_GetSplitCamCfg for this camera is no longer valid.
bool setSplitCam(const std::string &id, int camId, const std::string &json, std::string *error) {
    void *rec = nullptr;
    if (!SetRecord(SplitCamType(), json, error, &rec)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    // Indexing creates a missing device or camera with a null pointer, which Free skips, so the
    // first set and a replacement take the same path. Setting cameras 0 and 1 and then 0 again
    // frees just the first record of camera 0.
    Free(SplitCamType(), St().devices[id].splitCams[camId]);
    St().devices[id].splitCams[camId] = rec;
    return true;
}

// Replaces the device's whole record, presets and cruises included; nothing is merged with the
// earlier one. Pointers taken from the old record, down to its list nodes, end here.
bool setPtzPresetInfo(const std::string &id, const std::string &json, std::string *error) {
    void *rec = nullptr;
    if (!SetRecord(PtzPresetInfoType(), json, error, &rec)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    Free(PtzPresetInfoType(), St().devices[id].ptz);
    St().devices[id].ptz = rec;
    return true;
}

// The array becomes the device's complete policy list. After a set with three policies, a set with
// one leaves one. An empty array that fillList accepts leaves an empty list, which the getter
// tells apart from the null of a device never set.
bool setAlarmPolicies(const std::string &id, const std::string &jsonArray, std::string *error) {
    stru_QUIL_LIST *list = nullptr;
    if (!SetList(AlarmPolicyType(), jsonArray, error, &list)) {
        return false;
    }
    // Taken only after parsing, so a long JSON text does not hold up getters on other threads; the
    // free and the store of the new list then happen as one step for them.
    std::lock_guard<std::mutex> lock(St().mutex);
    FreeList(AlarmPolicyType(), St().devices[id].alarmPolicies);
    St().devices[id].alarmPolicies = list;
    return true;
}

// Same replace-as-a-whole rule as setAlarmPolicies, on its own list, so setting timers leaves the
// device's alarm policies alone. The list must be freed with the type it was filled with, here
// TimerPolicyType().
bool setTimerPolicies(const std::string &id, const std::string &jsonArray, std::string *error) {
    stru_QUIL_LIST *list = nullptr;
    if (!SetList(TimerPolicyType(), jsonArray, error, &list)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    FreeList(TimerPolicyType(), St().devices[id].timerPolicies);
    St().devices[id].timerPolicies = list;
    return true;
}

// Frees each device's records by hand, since erasing a Held frees nothing, and does so under one
// lock, so no getter sees a half-emptied store. Pointers the getters returned earlier are invalid
// afterwards, so callers must be done with them.
void clearPolicies() {
    std::lock_guard<std::mutex> lock(St().mutex);
    for (auto &entry : St().devices) {
        Held &h = entry.second;
        for (auto &cam : h.splitCams) {
            Free(SplitCamType(), cam.second);
        }
        Free(PtzPresetInfoType(), h.ptz);
        FreeList(AlarmPolicyType(), h.alarmPolicies);
        FreeList(TimerPolicyType(), h.timerPolicies);
    }
    // Must come after the loop: the map holds the only stored pointers to the records, and
    // clearing it first would leak them.
    St().devices.clear();
}

}  // namespace nqd

using nqd::jsonNumber;
using nqd::jsonRecord;
using nqd::jsonText;

extern "C" {

// Does its own lookup instead of using Find, whose pick can't capture the camera id. The journal
// and null rules are the same.
stru_CFG_SPLITCAM_SUMMARY *NQ_GetSplitCamCfg(const char *pcId, int iCamId) {
    if (nqd::journalling()) {
        nqd::record(__func__, {jsonText(pcId), jsonNumber(iCamId)});
    }
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    auto it = pcId != nullptr ? nqd::St().devices.find(pcId) : nqd::St().devices.end();
    if (it == nqd::St().devices.end()) {
        return nullptr;
    }
    // Uses find, not indexing, so asking for an unknown camera does not add an empty entry for it.
    auto cam = it->second.splitCams.find(iCamId);
    return cam == it->second.splitCams.end() ? nullptr : static_cast<stru_CFG_SPLITCAM_SUMMARY *>(cam->second);
}

// Hands out the stored record itself, not a copy. The double keeps ownership: the caller must not
// free it, and it lasts until the next setPtzPresetInfo for this device or clearPolicies.
stru_NQ_PTZ_PRESET_INFO *NQ_GetPtzPresetInfo(const char *pcDid) {
    return nqd::Find<stru_NQ_PTZ_PRESET_INFO>(
        __func__, pcDid, [](nqd::Held &h) { return static_cast<stru_NQ_PTZ_PRESET_INFO *>(h.ptz); });
}

// The template argument is spelled out because T can't be deduced from a lambda. The list belongs
// to the store, as with the record above, and a change made through the pointer would be seen by
// later callers.
stru_QUIL_LIST *NQ_GetAlarmPolicyList(const char *pcDid) {
    return nqd::Find<stru_QUIL_LIST>(__func__, pcDid, [](nqd::Held &h) { return h.alarmPolicies; });
}

// Null for an unknown device or one without timers set, so a test that needs an empty list rather
// than null has to set one.
stru_QUIL_LIST *NQ_GetTimerPolicyList(const char *pcDid) {
    return nqd::Find<stru_QUIL_LIST>(__func__, pcDid, [](nqd::Held &h) { return h.timerPolicies; });
}

// Journaled with every argument, the call hook run, then the scripted result.
// The arguments are turned into JSON only while the journal is on (benchmarks turn it off).
#define NQD_PCMD(name, params, ...)               \
    int name params {                             \
        if (nqd::journalling()) {                 \
            nqd::record(__func__, {__VA_ARGS__}); \
        }                                         \
        nqd::runHook(__func__);                   \
        return nqd::resultFor(__func__);          \
    }

// The parenthesised parameter list is one macro argument, and everything after it becomes the
// journal entry, so the values must be listed in parameter order. NQ_StartPeerPtz(7, "cam", 1, 2,
// 3) journals 7, "cam", 1, 2, 3. The hook runs after the entry is made and before the result is
// looked up, with the store unlocked, so it may call the setters above. These commands do not
// change the store: after NQ_SetAlarmPolicy, NQ_GetAlarmPolicyList gives the same list as before
// unless the hook or the test sets another.
NQD_PCMD(NQ_StartPeerPtz, (uint32_t r, const char *d, int dir, int step, int speed), jsonNumber(r), jsonText(d),
         jsonNumber(dir), jsonNumber(step), jsonNumber(speed))
NQD_PCMD(NQ_StopPtzOption, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_SetPtzSelfCheck, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_GetPeerPtzStatus, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_StartPeer3DPosition, (uint32_t r, const char *d, int c, int x, int y), jsonNumber(r), jsonText(d),
         jsonNumber(c), jsonNumber(x), jsonNumber(y))
NQD_PCMD(NQ_DeletePeerPtzPresetPoint, (uint32_t r, const char *d, int p), jsonNumber(r), jsonText(d), jsonNumber(p))
NQD_PCMD(NQ_TurnPeerPtzToPresetPoint, (uint32_t r, const char *d, int p), jsonNumber(r), jsonText(d), jsonNumber(p))
NQD_PCMD(NQ_SetPeerPtzPresetPointName, (uint32_t r, const char *d, int p, const char *n, const char *pic),
         jsonNumber(r), jsonText(d), jsonNumber(p), jsonText(n), jsonText(pic))
NQD_PCMD(NQ_SetPeerPtzWatchPoint, (uint32_t r, const char *d, int p, int t), jsonNumber(r), jsonText(d), jsonNumber(p),
         jsonNumber(t))
NQD_PCMD(NQ_DeletePeerPtzWatchPoint, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_DeletePeerPtzCruise, (uint32_t r, const char *d, int c), jsonNumber(r), jsonText(d), jsonNumber(c))
NQD_PCMD(NQ_TurnPeerPtzToCruise, (uint32_t r, const char *d, int c), jsonNumber(r), jsonText(d), jsonNumber(c))
NQD_PCMD(NQ_AddPeerPtzCruise, (uint32_t r, const char *d, const stru_CFG_CRUISE_NODE *c), jsonNumber(r), jsonText(d),
         jsonRecord(nqd::CruiseType(), c))
NQD_PCMD(NQ_AddPeerPtzPresetPoint, (uint32_t r, const char *d, int p, const char *n, const char *pic), jsonNumber(r),
         jsonText(d), jsonNumber(p), jsonText(n), jsonText(pic))
NQD_PCMD(NQ_UploadPtzJpgToServer, (uint32_t r, const char *d, const char *path), jsonNumber(r), jsonText(d),
         jsonText(path))
NQD_PCMD(NQ_SetAlarmPolicy, (uint32_t r, const char *d, const stru_NQ_AlarmPolicy_Node *p), jsonNumber(r), jsonText(d),
         jsonRecord(nqd::AlarmPolicyType(), p))
NQD_PCMD(NQ_DeleteAlarmPolicy, (uint32_t r, const char *d, uint32_t type, uint64_t id, uint32_t policy), jsonNumber(r),
         jsonText(d), jsonNumber(type), jsonNumber(static_cast<long long>(id)), jsonNumber(policy))
NQD_PCMD(NQ_SetTimerPolicy, (uint32_t r, const char *d, const str_nq_timepolicy_node *p), jsonNumber(r), jsonText(d),
         jsonRecord(nqd::TimerPolicyType(), p))
NQD_PCMD(NQ_DeleteTimerPolicy, (uint32_t r, const char *d, uint32_t p), jsonNumber(r), jsonText(d), jsonNumber(p))
NQD_PCMD(NQ_SetPeerRecordProp, (uint32_t r, const char *d, int open, int loop, int full, int stream), jsonNumber(r),
         jsonText(d), jsonNumber(open), jsonNumber(loop), jsonNumber(full), jsonNumber(stream))
NQD_PCMD(NQ_SetOldTimerRecord, (uint32_t r, const char *d, const stru_QUIL_LIST *s), jsonNumber(r), jsonText(d),
         nqd::jsonPointer(s))
NQD_PCMD(NQ_GetPeerSoundFileList, (uint32_t r, const char *d, int t), jsonNumber(r), jsonText(d), jsonNumber(t))
NQD_PCMD(NQ_PlayPeerSoundFile, (uint32_t r, const char *d, const char *n), jsonNumber(r), jsonText(d), jsonText(n))
NQD_PCMD(NQ_DeletePeerSoundFile, (uint32_t r, const char *d, const char *n), jsonNumber(r), jsonText(d), jsonText(n))
NQD_PCMD(NQ_PushSoundFile, (uint32_t r, const char *d, const char *path), jsonNumber(r), jsonText(d), jsonText(path))
NQD_PCMD(NQ_NoticeDevDownloadSound, (uint32_t r, const char *d, const char *f), jsonNumber(r), jsonText(d), jsonText(f))
NQD_PCMD(NQ_CheckPeerDevVersion, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_SetPeerStartUpgrade, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_SetPeerStopUpgrade, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(NQ_ReSetPeerFireSetting, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_PCMD(Nq_TestPeerBtMoudles, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))

}  // extern "C"
