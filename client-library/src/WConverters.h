// Converters from the SDK's records and Quil lists to the library's value records, and the release of lists the
// library builds for the SDK.
//
// A converter reads the SDK record or list and never changes or frees it; a null list gives an empty result, lists are
// read first to last, and every text is copied up to its NUL but never past its field. "In use" means the record's
// first word is not 0. They keep no state and run on any thread.
#ifndef WCONVERTERS_H
#define WCONVERTERS_H

#include <cstdint>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include <nimbal.h>

#include "WAccountRecords.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WEventRecords.h"

namespace orvel {

// A fixed text field as a string: up to its NUL, at most the field's size.
template <size_t N>
std::string FieldText(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}
// A heap text of the SDK (null gives "").
inline std::string HeapText(const char *text) { return text != nullptr ? std::string(text) : std::string(); }
// A heap text that has its capacity beside it: up to its NUL, at most capacity bytes.
inline std::string HeapText(const char *text, uint32_t capacity) {
    return text != nullptr ? std::string(text, strnlen(text, capacity)) : std::string();
}

// Calls fn(record) for every record of list, first to last (nothing for null).
// The walk only reads the list; Quil's walk calls take a non-const head.
template <typename Record, typename Fn>
void ForEachRecord(const stru_QUIL_LIST *list, Fn fn) {
    if (list == nullptr) {
        return;
    }
    auto *head = const_cast<stru_QUIL_LIST *>(list);
    stru_QUIL_LIST_ITER iter;
    for (void *rec = Quil_ListLoopHead(head, &iter); rec != nullptr; rec = Quil_ListLoopNext(head, &iter)) {
        fn(*static_cast<const Record *>(rec));
    }
}

// Cameras, PTZ, privacy.
std::vector<win::LensNode> toLensList(const stru_QUIL_LIST *lenses);
win::LensPropInfo toLensPropInfo(const stru_CFG_CAMERA_NODE *camera);
std::vector<win::PresetNode> toPresetList(const stru_QUIL_LIST *presets);
std::vector<win::CruiseNode> toCruiseList(const stru_QUIL_LIST *cruises);
win::PrivacyMaskInfo toPrivacyMaskInfo(const stru_QUIL_LIST *regions);

// Devices.
std::vector<win::SimCardInfo> toSimCardInfoList(const stru_QUIL_LIST *simSlots);  // of stru_NQ_SIMSLOT_NODE
std::vector<win::DeviceBriefInfo> toNvrSubDeviceList(const stru_QUIL_LIST *channels);  // of stru_NQ_NVR_SUBDEV_NODE
// Face events (100002) are left out unless withFace.
std::vector<win::DeviceEventTypeInfo> toDeviceEventTypeInfoList(const stru_QUIL_LIST *events, bool withFace);

// Alarm-policy lists (in-use entries).
std::vector<win::PolicyOutputNode> toPolicyOutputList(const stru_QUIL_LIST *actions);
std::vector<win::PolicySceneNode> toPolicySceneList(const stru_QUIL_LIST *scenes);
std::vector<win::PolicyFenceNode> toPolicyFenceList(const stru_QUIL_LIST *fences);

// Records that begin with a text (dates, licence codes): the text of each, bounded by the record's own link.
std::vector<std::string> toStringList(const stru_QUIL_LIST *list);

// Accounts.
win::UserVcardInfo toUserVcardInfo(const stru_NQ_USER_VCARD *card);

// Time album and sound files.
std::vector<win::AlbumFileNode> toAlbumFileList(const stru_QUIL_LIST *pictures);
std::vector<win::AlbumVideoNode> toAlbumVideoList(const stru_QUIL_LIST *days);
std::vector<win::SoundFileNode> toSoundFileList(const stru_QUIL_LIST *files);

// Local calendar time, "%F %T".
std::string timeToString(time_t seconds);

// Releases a list the library built (records with malloc/calloc, then the head); null does nothing.
void freeQuilList(stru_QUIL_LIST *list);
// Release a client-built alarm-policy record or one of its event records, with every record of their lists (a scene's
// own action records too). Texts (Prop, OutPut) are not freed: the builder keeps them in its own strings until then.
void freeAlarmPolicyEventNode(stru_CFG_POLICY_EVENT_NODE *event);
void freeAlarmPolicyNode(stru_NQ_AlarmPolicy_Node *policy);

}  // namespace orvel

#endif
