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
#include "WProductRecords.h"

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

// Cloud charge packages (stru_NQ_PACKAGE_NODE): every package, each with all its event ids and the devices whose
// entry is marked used; hasStatus2Package when any package is in force. The three account flags are the handler's.
WDevicePackagesInfoCallback toDevicePackageList(const stru_QUIL_LIST *packages);
std::vector<win::PackageDeviceNode> toPackageDeviceList(const stru_QUIL_LIST *devices);  // of stru_NQ_PACKAGE_DEVICE_NODE

// Production line. SIM card lists (stru_NQ_SIMCARD_NODE) carry only the card id, which goes into iccid.
std::vector<win::SimCardInfo> toSimCardList(const stru_QUIL_LIST *cards);
std::vector<WIN_Product::ProductOrderNode> toProductOrderList(const stru_QUIL_LIST *orders);  // stru_NQ_WORK_ORDER_NODE
// A null detail gives the record's defaults.
WIN_Product::ProductOrderInfo toProductOrderInfo(const stru_NQ_WORK_ORDER_INFO *info);
std::vector<WIN_Product::ProductTestItem> toProductTestItemList(const stru_QUIL_LIST *items);  // stru_NQ_TEST_ITEM_NODE
std::vector<WPrintedLicensePageCallback> toPrintedLicenseList(const stru_QUIL_LIST *batches);  // stru_NQ_CTEI_BATCH_NODE

// Time album and sound files.
std::vector<win::AlbumFileNode> toAlbumFileList(const stru_QUIL_LIST *pictures);
std::vector<win::AlbumVideoNode> toAlbumVideoList(const stru_QUIL_LIST *days);
std::vector<win::SoundFileNode> toSoundFileList(const stru_QUIL_LIST *files);

// Alarm events (nimbal.h's event records, read as the header lays them out). The eid is CloudEid, or LocalEid when
// that is empty; identifications come by falling confidence with the name of the library's language (else the
// smallest number's).
std::vector<win::IdentifyNode> toIdentifyList(const stru_QUIL_LIST *identifications);  // of stru_EVENT_AI_IDENT_NODE
std::vector<win::EventPictureNode> toEventPictureList(const stru_QUIL_LIST *pictures);  // of stru_EVENT_AI_NODE
win::DeviceEventInfo toDeviceEventInfo(const stru_EVENT_NODE *event);                  // null: an empty record
std::vector<win::DeviceEventInfo> toDeviceEventInfoList(const stru_QUIL_LIST *events);
// A new list of zero-filled event records (EventID, the eid, CreateTime and CustomMsg, each text cut to its field less
// one); release it with freeQuilList. Null without memory.
stru_QUIL_LIST *toQuilEventList(const std::vector<win::DeviceEventInfo> &events);

// Lists the library hands the SDK (zero-filled records; release with freeQuilList; null without memory): the file
// ids of album pictures (stru_NQ_AIBUM_FILE_NODE), and input paths of a conversion (orvel_media_file_node of
// orvel_sdk_calls.h). Texts are cut to their field less one byte, never inside a UTF-8 character.
stru_QUIL_LIST *toQuilAlbumFileIdList(const std::vector<win::AlbumFileNode> &pictures);
stru_QUIL_LIST *toQuilMediaFileList(const std::vector<std::string> &paths);
// Policy, scene and cruise records the library builds for the SDK (zero-filled calloc blocks). An action record's
// OutPut points at the output's own text, which must stay valid until the record is freed; its length word is the
// capacity (length + 1). The adders give false, adding nothing more, when memory runs out.
bool addActionRecords(stru_QUIL_LIST *list, const std::vector<win::PolicyOutputNode> &outputs, bool atHead);
// Links rec (a calloc block whose list link is node) at the head or the tail of list.
void linkRecord(stru_QUIL_LIST *list, stru_QUIL_LIST_NODE *node, void *rec, bool atHead);
// Frees every record of a list the library built (not the head, which may be embedded in a record).
void freeQuilRecords(stru_QUIL_LIST *list);
// A policy or timer text of the SDK with the capacity beside it: up to its NUL, never past the capacity; a capacity
// of 0 (a record that gives none) reads to the NUL.
std::string sdkText(const char *text, uint32_t capacity);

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
