// The double's device configuration store, its getters and the device commands of the device facade.
#include "nimbal_double_device.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "nimbal_double.h"
#include "nimbal_double_policies.h"

namespace nqd {

// Describes one plain member: its name as spelled in the struct, its offset, its kind and its
// size. The null pointer is never followed, because sizeof does not evaluate its operand. Renaming
// a struct member therefore changes the name in the table too.
#define NQD_F(rec, field, kind) \
    Field { #field, offsetof(rec, field), kind, sizeof(static_cast<rec *>(nullptr)->field), nullptr }
// Describes a list member through the record type of its elements. Only the address of that type
// is stored, so element must be an object that lives as long as the table, such as a namespace
// constant or a function's static.
#define NQD_L(rec, field, element) \
    Field { #field, offsetof(rec, field), Kind::List, 0, &element }
// Marks the struNode member that each list element type in these tables carries. It has no size or
// element type of its own.
#define NQD_NODE_LINK(rec) \
    Field { "struNode", offsetof(rec, struNode), Kind::Link, 0, nullptr }

namespace {

// Each table gives a struct's name, its size, which Filled() allocates, and its members. The same
// table must be used to fill a record and to free it, since freeFields() finds what to free only
// through it. A new struct member needs an entry here before JSON can set it.
const RecordType kSimSlot{"stru_NQ_SIMSLOT_NODE",
                          sizeof(stru_NQ_SIMSLOT_NODE),
                          {NQD_F(stru_NQ_SIMSLOT_NODE, SimSlotId, Kind::Int),
                           NQD_F(stru_NQ_SIMSLOT_NODE, IMSI, Kind::Text), NQD_F(stru_NQ_SIMSLOT_NODE, ICCID, Kind::Text),
                           NQD_NODE_LINK(stru_NQ_SIMSLOT_NODE)}};

const RecordType kLens{"stru_CFG_LENS_NODE",
                       sizeof(stru_CFG_LENS_NODE),
                       {NQD_F(stru_CFG_LENS_NODE, uiUsed, Kind::Uint), NQD_F(stru_CFG_LENS_NODE, LenID, Kind::Int),
                        NQD_F(stru_CFG_LENS_NODE, LensType, Kind::Int), NQD_F(stru_CFG_LENS_NODE, LenName, Kind::Text),
                        NQD_F(stru_CFG_LENS_NODE, LenFocalLenth, Kind::Float),
                        NQD_F(stru_CFG_LENS_NODE, MinLenFocalLenth, Kind::Float),
                        NQD_F(stru_CFG_LENS_NODE, MaxLenFocalLenth, Kind::Float), NQD_NODE_LINK(stru_CFG_LENS_NODE)}};

const RecordType kAiIot{"stru_CFG_AIIOT_NODE",
                        sizeof(stru_CFG_AIIOT_NODE),
                        {NQD_F(stru_CFG_AIIOT_NODE, uiUsed, Kind::Uint), NQD_F(stru_CFG_AIIOT_NODE, AIIoTType, Kind::Uint),
                         NQD_F(stru_CFG_AIIOT_NODE, AIIoTID, Kind::Uint), NQD_F(stru_CFG_AIIOT_NODE, OpenFlag, Kind::Uint),
                         NQD_F(stru_CFG_AIIOT_NODE, uiPropLen, Kind::Uint),
                         NQD_F(stru_CFG_AIIOT_NODE, Prop, Kind::HeapText),
                         NQD_F(stru_CFG_AIIOT_NODE, uiBussLen, Kind::Uint),
                         NQD_F(stru_CFG_AIIOT_NODE, Buss, Kind::HeapText), NQD_NODE_LINK(stru_CFG_AIIOT_NODE)}};

const RecordType kPrivacyPoint{"stru_CFG_PRIVACY_POINT_NODE",
                               sizeof(stru_CFG_PRIVACY_POINT_NODE),
                               {NQD_F(stru_CFG_PRIVACY_POINT_NODE, uiUsed, Kind::Uint),
                                NQD_F(stru_CFG_PRIVACY_POINT_NODE, x, Kind::Float),
                                NQD_F(stru_CFG_PRIVACY_POINT_NODE, y, Kind::Float),
                                NQD_NODE_LINK(stru_CFG_PRIVACY_POINT_NODE)}};

// Lists nest: a camera holds regions, and each region holds its own points. Freeing a camera
// through its table is what reaches the points, so both levels have to be listed.
const RecordType kPrivacyRegion{"stru_CFG_PRIVACY_REGION_NODE",
                                sizeof(stru_CFG_PRIVACY_REGION_NODE),
                                {NQD_F(stru_CFG_PRIVACY_REGION_NODE, uiUsed, Kind::Uint),
                                 NQD_F(stru_CFG_PRIVACY_REGION_NODE, RegionID, Kind::Uint),
                                 NQD_L(stru_CFG_PRIVACY_REGION_NODE, struPointList, kPrivacyPoint),
                                 NQD_NODE_LINK(stru_CFG_PRIVACY_REGION_NODE)}};

const RecordType kInnerIot{"stru_NQ_INNERIOT_INFO",
                           sizeof(stru_NQ_INNERIOT_INFO),
                           {NQD_F(stru_NQ_INNERIOT_INFO, BuzzerAbility, Kind::Uint),
                            NQD_F(stru_NQ_INNERIOT_INFO, StatusLampAbility, Kind::Uint),
                            NQD_F(stru_NQ_INNERIOT_INFO, LampAbility, Kind::Uint),
                            NQD_L(stru_NQ_INNERIOT_INFO, struAIIoTList, kAiIot)}};

const RecordType kAppSetting{"stru_NQ_APP_SETTING",
                             sizeof(stru_NQ_APP_SETTING),
                             {NQD_F(stru_NQ_APP_SETTING, AutoSwitchMode, Kind::Uint),
                              NQD_F(stru_NQ_APP_SETTING, PriorStreamID, Kind::Uint)}};

const RecordType kAiInfo{"stru_NQ_AI_INFO",
                         sizeof(stru_NQ_AI_INFO),
                         {NQD_F(stru_NQ_AI_INFO, AiFaceDiscernAbility, Kind::Uint),
                          NQD_F(stru_NQ_AI_INFO, HumanCountAbility, Kind::Uint)}};

const RecordType kAlgEvent{"stru_CFG_ALG_EVENT_NODE",
                           sizeof(stru_CFG_ALG_EVENT_NODE),
                           {NQD_F(stru_CFG_ALG_EVENT_NODE, uiUsed, Kind::Uint),
                            NQD_F(stru_CFG_ALG_EVENT_NODE, EventID, Kind::Uint),
                            NQD_F(stru_CFG_ALG_EVENT_NODE, AIIoTType, Kind::Uint),
                            NQD_F(stru_CFG_ALG_EVENT_NODE, OpenFlag, Kind::Uint),
                            NQD_F(stru_CFG_ALG_EVENT_NODE, Name, Kind::HeapText), NQD_NODE_LINK(stru_CFG_ALG_EVENT_NODE)}};

const RecordType kAlgorithm{"stru_NQ_ALGORITHM_INFO",
                            sizeof(stru_NQ_ALGORITHM_INFO),
                            {NQD_L(stru_NQ_ALGORITHM_INFO, struEventList, kAlgEvent)}};

const RecordType kEnergy{"str_NQ_ENERGYMODEL_INFO",
                         sizeof(str_NQ_ENERGYMODEL_INFO),
                         {NQD_F(str_NQ_ENERGYMODEL_INFO, SwithAbility, Kind::Uint),
                          NQD_F(str_NQ_ENERGYMODEL_INFO, CurModeId, Kind::Uint),
                          NQD_F(str_NQ_ENERGYMODEL_INFO, WorkType, Kind::Uint)}};

// The record slots are all void * so that one pointer-to-member type, void *Device::*, can select
// any of them in Set() and Get(). The compiler cannot check what a slot holds; the setter, the
// getter and clearDevices() must agree on its type. A slot stays null until its setter succeeds.
// cameraCount is separate from the size of cameras.
struct Device {
    void *info = nullptr;
    void *appSetting = nullptr;
    void *innerIot = nullptr;
    void *aiInfo = nullptr;
    void *algorithm = nullptr;
    void *energy = nullptr;
    void *gb = nullptr;
    std::map<int, void *> cameras;
    int cameraCount = 1;
    bool old = false;
};

struct Store {
    std::mutex mutex;
    std::map<std::string, Device, std::less<>> devices;  // looked up by the caller's text without a copy
    // The record getters' hashed index over devices' (stable) keys, rebuilt when a device was added; a client lists
    // thousands of devices with one getter call each.
    std::unordered_map<std::string_view, Device *> index;

    // Call with the mutex held, as a lookup may rebuild the index. Comparing sizes is enough
    // because devices are only added one by one or cleared all together: with 3 devices indexed
    // and a fourth added, 3 != 4 triggers one rebuild, and later lookups use the hash alone. Code
    // that erased a single device would have to clear the index as well, or an erase followed by
    // an add would go unnoticed.
    Device *find(const char *id) {
        if (id == nullptr) return nullptr;
        if (index.size() != devices.size()) {
            index.clear();
            // Map nodes do not move when others are inserted, so the views of the keys and the
            // Device pointers stay good. Setting a record of a known device changes only a slot
            // inside its Device and needs no rebuild.
            for (auto &entry : devices) index.emplace(entry.first, &entry.second);
        }
        auto it = index.find(id);
        return it == index.end() ? nullptr : it->second;
    }
};

// Never deleted, so the store and the records handed out by the getters outlive the destruction of
// static objects at exit.
Store &St() {
    static Store *store = new Store();
    return *store;
}

// The fields go first, because freeFields() reads the record to find them. Taking the pointer by
// reference lets it be nulled here, so releasing a slot twice, or one that was never set, does
// nothing.
void Release(const RecordType &type, void *&rec) {
    if (rec != nullptr) {
        freeFields(type, rec);
        std::free(rec);
        rec = nullptr;
    }
}

// A new heap record of type filled from json, or null with *error.
void *Filled(const RecordType &type, const std::string &json, std::string *error) {
    std::string why;
    // Zeroed memory matters for the failure path: when fill() stops halfway, freeFields() still
    // runs over the whole record and must meet null pointers, not garbage, in the members not
    // reached.
    void *rec = std::calloc(1, type.size);
    if (!fill(type, json, rec, &why)) {
        freeFields(type, rec);
        std::free(rec);
        if (error != nullptr) {
            *error = why;
        }
        return nullptr;
    }
    return rec;
}

// Stores rec in slot, freeing the record held there.
void Replace(const RecordType &type, void *&slot, void *rec) {
    // The old record is freed at once, so a pointer that a getter returned earlier for this slot
    // must not be used after the setter runs.
    Release(type, slot);
    slot = rec;
}

// The record is built before the lock is taken and before the device is looked up. Bad JSON
// therefore returns false with the held record untouched and no new device created, and other
// threads do not wait for the parsing.
bool Set(const RecordType &type, void *Device::*slot, const std::string &id, const std::string &json,
         std::string *error) {
    void *rec = Filled(type, json, error);
    if (rec == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    // operator[] adds the device when the id is new, so any of the setters can be the first to
    // name it; there is no separate call to register a device.
    Replace(type, St().devices[id].*slot, rec);
    return true;
}

// T must be the struct that the slot's setter fills, as the cast from void * is unchecked.
// function is passed in because __func__ would give this template's own name rather than that of
// the SDK call. The result is the stored record itself: the lock covers only the lookup, and the
// record lives until its slot is set again or clearDevices() runs. An unknown or null id and a
// slot never set all give null.
template <typename T>
T *Get(const char *function, const char *id, void *Device::*slot) {
    // Building the argument text costs an allocation or more per call, which is skipped when
    // nothing is being journaled.
    if (journalling()) {
        record(function, {jsonText(id)});
    }
    std::lock_guard<std::mutex> lock(St().mutex);
    Device *device = St().find(id);
    return device == nullptr ? nullptr : static_cast<T *>(device->*slot);
}

// to_chars gives the shortest text that reads back as the same double. A result that looks like an
// integer gets ".0", so 2 becomes "2.0" and stays a real number in the journal, while 0.5 and
// 1e+30 are left alone. The letters i, n and f in the search set keep "inf" and "nan" from getting
// the suffix.
std::string jsonReal(double value) {
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    return text.find_first_of(".einf") == std::string::npos ? text + ".0" : text;
}

// Bytes are written as numbers, not characters: {1, 255} gives [1,255]. A null pointer gives null
// whatever the length, which keeps it apart from an empty buffer, written as [].
std::string jsonBytes(const uint8_t *data, uint16_t length) {
    if (data == nullptr) {
        return "null";
    }
    std::string out = "[";
    for (uint16_t i = 0; i < length; ++i) {
        out += (i ? "," : "") + std::to_string(data[i]);
    }
    return out + "]";
}

}  // namespace

// These types are built on the first call instead of at namespace scope, so code in another source
// file can use them during its own static initialization, whatever the order. Each call returns
// the same object, which lets its address serve as a list element type.
const RecordType &DeviceInfoType() {
    static const RecordType type{
        "stru_NQ_DEVICE_INFO",
        sizeof(stru_NQ_DEVICE_INFO),
        {NQD_F(stru_NQ_DEVICE_INFO, AwakeAbility, Kind::Uint), NQD_F(stru_NQ_DEVICE_INFO, SIMAbility, Kind::Uint),
         NQD_F(stru_NQ_DEVICE_INFO, DevType, Kind::Uint), NQD_F(stru_NQ_DEVICE_INFO, SdkVersion, Kind::Uint),
         NQD_F(stru_NQ_DEVICE_INFO, OldDevFlag, Kind::Uint), NQD_F(stru_NQ_DEVICE_INFO, DevName, Kind::Text),
         NQD_F(stru_NQ_DEVICE_INFO, CompanyID, Kind::Text), NQD_F(stru_NQ_DEVICE_INFO, DID, Kind::Text),
         NQD_F(stru_NQ_DEVICE_INFO, CTEI, Kind::Text), NQD_F(stru_NQ_DEVICE_INFO, GroupId, Kind::Text),
         NQD_F(stru_NQ_DEVICE_INFO, SimSlotCnt, Kind::Uint),
         NQD_L(stru_NQ_DEVICE_INFO, struSimSlotList, kSimSlot)}};
    return type;
}

const RecordType &StreamNodeType() {
    static const RecordType type{
        "stru_NQ_STREAM_NODE",
        sizeof(stru_NQ_STREAM_NODE),
        {NQD_F(stru_NQ_STREAM_NODE, StreamID, Kind::Int), NQD_F(stru_NQ_STREAM_NODE, HideFlag, Kind::Int),
         NQD_F(stru_NQ_STREAM_NODE, Width, Kind::Uint), NQD_F(stru_NQ_STREAM_NODE, Height, Kind::Uint),
         NQD_F(stru_NQ_STREAM_NODE, EncType, Kind::Uint), NQD_F(stru_NQ_STREAM_NODE, FrameRate, Kind::Uint),
         NQD_F(stru_NQ_STREAM_NODE, BiteRate, Kind::Uint), NQD_NODE_LINK(stru_NQ_STREAM_NODE)}};
    return type;
}

const RecordType &AudioNodeType() {
    static const RecordType type{
        "ST_NQ_AUDIO_NODE",
        sizeof(ST_NQ_AUDIO_NODE),
        {NQD_F(ST_NQ_AUDIO_NODE, uiUsed, Kind::Uint), NQD_F(ST_NQ_AUDIO_NODE, StreamID, Kind::Int),
         NQD_F(ST_NQ_AUDIO_NODE, EncType, Kind::Uint), NQD_F(ST_NQ_AUDIO_NODE, SampleRate, Kind::Uint),
         NQD_F(ST_NQ_AUDIO_NODE, Channel, Kind::Uint), NQD_F(ST_NQ_AUDIO_NODE, Depth, Kind::Uint),
         NQD_NODE_LINK(ST_NQ_AUDIO_NODE)}};
    return type;
}

// Building this type calls StreamNodeType() and AudioNodeType(), so those two are complete before
// it is. Neither may refer back to the camera type, since entering a function's static again while
// it is being initialized is undefined. StreamCount is a field of its own beside struStreamerList;
// the table sets up no tie between them.
const RecordType &CameraNodeType() {
    static const RecordType type{
        "stru_CFG_CAMERA_NODE",
        sizeof(stru_CFG_CAMERA_NODE),
        {NQD_F(stru_CFG_CAMERA_NODE, CamId, Kind::Int), NQD_F(stru_CFG_CAMERA_NODE, StreamCount, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, OSDSetAbility, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, IRRedAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, InversionAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, RingToneDecAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, FullColorMode, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, InversionType, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, Volumn, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, CurrentLenID, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, MaxLenCount, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, AutoFlag, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, DefaultLenId, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, ZoomAbility, Kind::Int), NQD_F(stru_CFG_CAMERA_NODE, RectifyAbility, Kind::Int),
         NQD_F(stru_CFG_CAMERA_NODE, CurZoomValue, Kind::Float),
         // PTZ and picture settings
         NQD_F(stru_CFG_CAMERA_NODE, PositionAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, AntiFlickerAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, PrivacyMaskAbility, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, WDRAbility, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, HDRAbility, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, WDRMode, Kind::Uint),
         NQD_F(stru_CFG_CAMERA_NODE, HDRMode, Kind::Uint), NQD_F(stru_CFG_CAMERA_NODE, ScanFrequery, Kind::Uint),
         NQD_L(stru_CFG_CAMERA_NODE, struPrivacyList, kPrivacyRegion),
         NQD_L(stru_CFG_CAMERA_NODE, struLensList, kLens),
         NQD_L(stru_CFG_CAMERA_NODE, struStreamerList, StreamNodeType()),
         NQD_L(stru_CFG_CAMERA_NODE, struAudioList, AudioNodeType()), NQD_NODE_LINK(stru_CFG_CAMERA_NODE)}};
    return type;
}

// Works in both directions: setGbConfig() fills records from it, and NQ_SetGBCfgInfo journals its
// argument through it, so a field added here shows up in the journal as well.
const RecordType &GbConfigType() {
    static const RecordType type{
        "stru_ST_NQ_GB_CONFIG",
        sizeof(stru_ST_NQ_GB_CONFIG),
        {NQD_F(stru_ST_NQ_GB_CONFIG, EnableFlag, Kind::Uint), NQD_F(stru_ST_NQ_GB_CONFIG, StreamId, Kind::Int),
         NQD_F(stru_ST_NQ_GB_CONFIG, SipProtocal, Kind::Int), NQD_F(stru_ST_NQ_GB_CONFIG, RegistInterval, Kind::Int),
         NQD_F(stru_ST_NQ_GB_CONFIG, HeartBeat, Kind::Int)}};
    return type;
}

// In this file it only describes the key argument of NQ_CtrlDevFunc for the journal; no record of
// this type is kept in the store.
const RecordType &PropKeyType() {
    static const RecordType type{"stru_NQ_PROP_KEY",
                                 sizeof(stru_NQ_PROP_KEY),
                                 {NQD_F(stru_NQ_PROP_KEY, AIIoTType, Kind::Uint),
                                  NQD_F(stru_NQ_PROP_KEY, AIIoTID, Kind::Uint),
                                  NQD_F(stru_NQ_PROP_KEY, PropType, Kind::Uint),
                                  NQD_F(stru_NQ_PROP_KEY, PropID, Kind::Uint)}};
    return type;
}

// This setter and the six after it differ only in the record type and slot they pass to Set(). A
// new kind of record needs a slot in Device, a setter, a getter and a Release() line in
// clearDevices() that all name the same type.
bool setDeviceInfo(const std::string &id, const std::string &json, std::string *error) {
    return Set(DeviceInfoType(), &Device::info, id, json, error);
}
bool setAppSetting(const std::string &id, const std::string &json, std::string *error) {
    return Set(kAppSetting, &Device::appSetting, id, json, error);
}
bool setInnerIot(const std::string &id, const std::string &json, std::string *error) {
    return Set(kInnerIot, &Device::innerIot, id, json, error);
}
bool setAiInfo(const std::string &id, const std::string &json, std::string *error) {
    return Set(kAiInfo, &Device::aiInfo, id, json, error);
}
bool setAlgorithmEvents(const std::string &id, const std::string &json, std::string *error) {
    return Set(kAlgorithm, &Device::algorithm, id, json, error);
}
bool setEnergyModel(const std::string &id, const std::string &json, std::string *error) {
    return Set(kEnergy, &Device::energy, id, json, error);
}
bool setGbConfig(const std::string &id, const std::string &json, std::string *error) {
    return Set(GbConfigType(), &Device::gb, id, json, error);
}

// Does not go through Set(), because cameras sit in a map by id rather than in a fixed slot. As
// there, a failed fill leaves the earlier camera in place.
bool setCamera(const std::string &id, int camId, const std::string &json, std::string *error) {
    void *rec = Filled(CameraNodeType(), json, error);
    if (rec == nullptr) {
        return false;
    }
    // The argument wins over the JSON, so the record always agrees with its key: camId 2 with
    // "CamId": 0 in the text is stored and returned as 2. No lock is needed yet, as no other
    // thread can see the record.
    static_cast<stru_CFG_CAMERA_NODE *>(rec)->CamId = camId;
    std::lock_guard<std::mutex> lock(St().mutex);
    Replace(CameraNodeType(), St().devices[id].cameras[camId], rec);
    return true;
}

// The count is what NQ_GetCameraCnt reports and is not derived from the stored cameras: after
// setCamera() for ids 0 and 1 it is still the default 1 until it is set here. Like the record
// setters, this adds the device when the id is new.
void setCameraCount(const std::string &id, int count) {
    std::lock_guard<std::mutex> lock(St().mutex);
    St().devices[id].cameraCount = count;
}

// Feeds NQ_CheckBoolOldDevice only. The OldDevFlag field of the device info record is separate, so
// a test that wants both to agree has to set both.
void setOldDevice(const std::string &id, bool old) {
    std::lock_guard<std::mutex> lock(St().mutex);
    St().devices[id].old = old;
}

// Frees the records, so pointers from the getters must not be used afterwards. clearPolicies()
// runs before the mutex is taken, so the store is not locked during that call.
void clearDevices() {
    clearPolicies();
    std::lock_guard<std::mutex> lock(St().mutex);
    for (auto &entry : St().devices) {
        Device &d = entry.second;
        // Device has no destructor that frees its slots, so each one must be released here with
        // the type it was filled from; a slot left out would leak when the map is cleared.
        Release(DeviceInfoType(), d.info);
        Release(kAppSetting, d.appSetting);
        Release(kInnerIot, d.innerIot);
        Release(kAiInfo, d.aiInfo);
        Release(kAlgorithm, d.algorithm);
        Release(kEnergy, d.energy);
        Release(GbConfigType(), d.gb);
        for (auto &camera : d.cameras) {
            Release(CameraNodeType(), camera.second);
        }
    }
    // The index holds views of the map's keys and has to go with them. If it stayed, clearing 2
    // devices and adding 2 others would make the sizes match again, and find() would follow
    // dangling pointers.
    St().index.clear();
    St().devices.clear();
}

}  // namespace nqd

using nqd::jsonNumber;
using nqd::jsonText;

extern "C" {

// __func__ is taken here, in the C function, so the journal shows the name the client called.
stru_NQ_DEVICE_INFO *NQ_GetDevInfo(const char *pcDid) {
    return nqd::Get<stru_NQ_DEVICE_INFO>(__func__, pcDid, &nqd::Device::info);
}
stru_NQ_AI_INFO *NQ_GetAiInfo(const char *pcDid) { return nqd::Get<stru_NQ_AI_INFO>(__func__, pcDid, &nqd::Device::aiInfo); }
stru_NQ_ALGORITHM_INFO *NQ_GetAlgorithmEvents(const char *pcDid) {
    return nqd::Get<stru_NQ_ALGORITHM_INFO>(__func__, pcDid, &nqd::Device::algorithm);
}
str_NQ_ENERGYMODEL_INFO *NQ_GetEnergyModelInfo(const char *pcDid) {
    return nqd::Get<str_NQ_ENERGYMODEL_INFO>(__func__, pcDid, &nqd::Device::energy);
}
stru_NQ_APP_SETTING *NQ_GetPeerAppSetting(const char *pcDid) {
    return nqd::Get<stru_NQ_APP_SETTING>(__func__, pcDid, &nqd::Device::appSetting);
}
stru_NQ_INNERIOT_INFO *NQ_GetInnerIotInfo(const char *pcId) {
    return nqd::Get<stru_NQ_INNERIOT_INFO>(__func__, pcId, &nqd::Device::innerIot);
}
stru_ST_NQ_GB_CONFIG *NQ_GetGBCfgInfo(const char *pcDid) {
    return nqd::Get<stru_ST_NQ_GB_CONFIG>(__func__, pcDid, &nqd::Device::gb);
}

// Looks the device up in the map itself rather than in the hashed index; std::less<> lets the C
// string be compared without building a std::string. A null id is turned into end() first, because
// comparing a key with a null pointer would be undefined. Unknown device and unknown camera both
// give null.
stru_CFG_CAMERA_NODE *NQ_GetCameraInfo(const char *pcId, int iCamId) {
    nqd::record(__func__, {jsonText(pcId), jsonNumber(iCamId)});
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    auto it = pcId != nullptr ? nqd::St().devices.find(pcId) : nqd::St().devices.end();
    if (it == nqd::St().devices.end()) {
        return nullptr;
    }
    auto camera = it->second.cameras.find(iCamId);
    return camera == it->second.cameras.end() ? nullptr : static_cast<stru_CFG_CAMERA_NODE *>(camera->second);
}

// A device that was never set up counts as having one camera, the same as the default in Device,
// so a client gets 1 whether or not the test has configured the id.
int NQ_GetCameraCnt(const char *pcId) {
    nqd::record(__func__, {jsonText(pcId)});
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    auto it = pcId != nullptr ? nqd::St().devices.find(pcId) : nqd::St().devices.end();
    return it == nqd::St().devices.end() ? 1 : it->second.cameraCount;
}

// Only a known device marked by setOldDevice() gives 1; a null or unknown id gives 0.
int NQ_CheckBoolOldDevice(const char *pcDid) {
    nqd::record(__func__, {jsonText(pcDid)});
    std::lock_guard<std::mutex> lock(nqd::St().mutex);
    auto it = pcDid != nullptr ? nqd::St().devices.find(pcDid) : nqd::St().devices.end();
    return it != nqd::St().devices.end() && it->second.old ? 1 : 0;
}

// Device commands: journaled with every argument, answered with the scripted result.
#define NQD_CMD(name, params, ...)                \
    int name params {                             \
        nqd::record(__func__, {__VA_ARGS__});     \
        return nqd::resultFor(__func__);          \
    }

// The parameter list is in parentheses so that its commas stay inside one macro argument; what
// follows becomes the journal entry, in the order written. __func__ expands inside the generated
// function, so the name is both the journal entry and the key of the scripted result. No command
// touches the store: after NQ_SetPeerDevName, NQ_GetDevInfo still returns the old DevName until
// the test calls setDeviceInfo(). Struct arguments are written out through their record type
// instead of as an address.
NQD_CMD(NQ_GetPeerZoneAndTime, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_GetPeerCurNetInfo, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_GetPeerWifiList, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_SetPeerZoneAndTime,
        (uint32_t r, const char *d, const char *t, int zone, int sync, int dst, const char *area, int mode),
        jsonNumber(r), jsonText(d), jsonText(t), jsonNumber(zone), jsonNumber(sync), jsonNumber(dst), jsonText(area),
        jsonNumber(mode))
NQD_CMD(NQ_SetPeerReboot, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_ReturnToFactorySettings, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_SetPeerDevName, (uint32_t r, const char *d, const char *n), jsonNumber(r), jsonText(d), jsonText(n))
NQD_CMD(NQ_SetPeerMicPhoneStatus, (uint32_t r, const char *d, int c, int s), jsonNumber(r), jsonText(d),
        jsonNumber(c), jsonNumber(s))
NQD_CMD(NQ_SetPeerCamStatus, (uint32_t r, const char *d, int c, int s), jsonNumber(r), jsonText(d), jsonNumber(c),
        jsonNumber(s))
NQD_CMD(NQ_SetPeerCamIrRedWorkMode, (uint32_t r, const char *d, int c, int m), jsonNumber(r), jsonText(d),
        jsonNumber(c), jsonNumber(m))
NQD_CMD(NQ_SetPeerCamInversionType, (uint32_t r, const char *d, int c, int t), jsonNumber(r), jsonText(d),
        jsonNumber(c), jsonNumber(t))
NQD_CMD(NQ_SwitchPeerCamLen, (uint32_t r, const char *d, int l), jsonNumber(r), jsonText(d), jsonNumber(l))
NQD_CMD(NQ_SetLenFocalLenth, (uint32_t r, const char *d, int c, int l, int ctrl, int dir, double z), jsonNumber(r),
        jsonText(d), jsonNumber(c), jsonNumber(l), jsonNumber(ctrl), jsonNumber(dir), nqd::jsonReal(z))
NQD_CMD(NQ_SetPeerInIotBuss, (uint32_t r, const char *d, uint32_t type, uint32_t id, const char *b), jsonNumber(r),
        jsonText(d), jsonNumber(type), jsonNumber(id), jsonText(b))
NQD_CMD(NQ_CtrlPeerAiIotDev, (uint32_t r, const char *d, uint32_t type, uint32_t id, const char *p), jsonNumber(r),
        jsonText(d), jsonNumber(type), jsonNumber(id), jsonText(p))
NQD_CMD(NQ_CtrlDevFunc, (uint32_t r, const char *d, const stru_NQ_PROP_KEY *key, const char *p), jsonNumber(r),
        jsonText(d), nqd::jsonRecord(nqd::PropKeyType(), key), jsonText(p))
NQD_CMD(NQ_SetLowPowerDevAwake, (uint32_t r, const char *d), jsonNumber(r), jsonText(d))
NQD_CMD(NQ_SetAcceptDevCallStatus, (uint32_t r, const char *d, int s), jsonNumber(r), jsonText(d), jsonNumber(s))
NQD_CMD(NQ_SetPeerEnergyWorkType, (uint32_t r, const char *d, int w, int m), jsonNumber(r), jsonText(d),
        jsonNumber(w), jsonNumber(m))
NQD_CMD(NQ_SetPeerCamOsdInf, (uint32_t r, const char *d, const char *n, int p), jsonNumber(r), jsonText(d),
        jsonText(n), jsonNumber(p))
NQD_CMD(NQ_SetPeerCamOsdOpenFlag, (uint32_t r, const char *d, int k, int f), jsonNumber(r), jsonText(d),
        jsonNumber(k), jsonNumber(f))
NQD_CMD(NQ_SetGBCfgInfo, (uint32_t r, const char *d, const stru_ST_NQ_GB_CONFIG *gb), jsonNumber(r), jsonText(d),
        nqd::jsonRecord(nqd::GbConfigType(), gb))
NQD_CMD(NQ_GetModelGeneralInfo, (uint32_t r, const char *d, uint32_t type, uint64_t id, const char *item),
        jsonNumber(r), jsonText(d), jsonNumber(type), jsonNumber(static_cast<long long>(id)), jsonText(item))
NQD_CMD(NQ_SendCustomData, (const char *d, const uint8_t *data, uint16_t length), jsonText(d),
        nqd::jsonBytes(data, length), jsonNumber(length))

}  // extern "C"
