/*
 * Answers the recorder cache lookups from the map behind Recorders(), which a test fills after
 * InstallChannelSlots. A lookup first records its call, then finds the recorder by did and the
 * channel by number, and returns a pointer straight into the map or a "not there" answer. Those
 * pointers are good only while the entry stays in the map, so RemoveChannelSlots ends their life.
 * SubDevices differs: it builds a new list of heap copies.
 */
#include "nvrcfg_fakes.h"

#include <cstdlib>

#include "nvrcfg/nvrcfg_seam.h"
#include "seam_fakes.h"

namespace nqfake {
namespace {

std::string Key(const char *did, int ch) { return std::string(did != nullptr ? did : "(null)") + "," + std::to_string(ch); }

// Uses find rather than a subscript, so looking up an unknown recorder or channel leaves the map
// as the test filled it.
FakeChannel *ChannelOf(const char *did, int ch) {
    auto r = Recorders().find(did != nullptr ? did : "");
    if (r == Recorders().end()) return nullptr;
    auto c = r->second.channels.find(ch);
    return c != r->second.channels.end() ? &c->second : nullptr;
}

// Accepts a null channel, which lets callers chain it onto ChannelOf without a check of their own.
stru_CFG_CAMERA_NODE *CameraOf(FakeChannel *c, int cam) {
    if (c == nullptr) return nullptr;
    auto it = c->cameras.find(cam);
    return it != c->cameras.end() ? &it->second : nullptr;
}

int CameraCount(const char *did, int ch) {
    Calls().Add("cfg_GetChannelCameraCount(" + Key(did, ch) + ")");
    FakeChannel *c = ChannelOf(did, ch);
    return c != nullptr ? c->iCameraCount : -1;
}

stru_NQ_INNERIOT_INFO *InIot(const char *did, int ch) {
    Calls().Add("cfg_GetInnerIoTCacheConfig(" + Key(did, ch) + ")");
    FakeChannel *c = ChannelOf(did, ch);
    return c != nullptr ? &c->struInIot : nullptr;
}

stru_CFG_CAMERA_NODE *Camera(const char *did, int ch, int cam) {
    Calls().Add("cfg_GetCameraCacheConfig(" + Key(did, ch) + "," + std::to_string(cam) + ")");
    return CameraOf(ChannelOf(did, ch), cam);
}

// The summaries as the manager fills them: from camera 0, or the asked camera; NULL without it.
stru_CFG_CAMERA_SUMMARY *OverAll(const char *did, int ch) {
    Calls().Add("cfg_GetOverAllCameraCacheConfig(" + Key(did, ch) + ")");
    FakeChannel *c = ChannelOf(did, ch);
    stru_CFG_CAMERA_NODE *cam = CameraOf(c, 0);
    if (cam == nullptr) return nullptr;
    // The summary belongs to the channel and is refilled on each successful lookup. Its audio list
    // pointer leads into camera 0 itself, so a change to that camera's list shows through it.
    c->struSummary.Volumn = cam->Volumn;
    c->struSummary.pstruAudioList = &cam->struAudioList;
    return &c->struSummary;
}

stru_CFG_SPLITCAM_SUMMARY *Split(const char *did, int ch, int camId) {
    Calls().Add("cfg_GetSplitCamCameraCacheConfig(" + Key(did, ch) + "," + std::to_string(camId) + ")");
    FakeChannel *c = ChannelOf(did, ch);
    stru_CFG_CAMERA_NODE *cam = CameraOf(c, camId);
    if (cam == nullptr) return nullptr;
    // One structure per channel serves every camera: asking for camera 1 and then camera 2 returns
    // the same address, now describing camera 2.
    c->struSplit.StreamCount = cam->StreamCount;
    c->struSplit.pstruSensor = cam;
    c->struSplit.pstruStreamerList = &cam->struStreamerList;
    return &c->struSplit;
}

stru_QUIL_LIST *Policies(const char *did, int ch, uint32_t kind) {
    Calls().Add("cfg_GetChannelPolicyList(" + Key(did, ch) + "," + std::to_string(kind) + ")");
    FakeChannel *c = ChannelOf(did, ch);
    if (c == nullptr) return nullptr;
    // The flag, not the list's content, decides: a set flag with an empty list returns a list
    // without records, a clear flag returns null.
    if (kind == 0x40) return c->bLinkage ? &c->struLinkage : nullptr;
    if (kind == 0x200) return c->bTimer ? &c->struTimer : nullptr;
    return nullptr;
}

int PostUnload(const char *did) {
    Calls().Add("cfg_PostUnloadPeerConfig(" + std::string(did != nullptr ? did : "(null)") + ")");
    return 0;
}

stru_NQ_STORAGE_INFO *Storage(const char *did) {
    Calls().Add("cfg_GetPeerStorage(" + std::string(did != nullptr ? did : "(null)") + ")");
    auto r = Recorders().find(did != nullptr ? did : "");
    return r != Recorders().end() && r->second.bStorage ? &r->second.struStorage : nullptr;
}

// A new list of heap copies, as the manager makes it; NULL for a recorder without channels.
stru_QUIL_LIST *SubDevices(const char *did) {
    Calls().Add("cfg_GetSubDeviceInfos(" + std::string(did != nullptr ? did : "(null)") + ")");
    auto r = Recorders().find(did != nullptr ? did : "");
    if (r == Recorders().end() || r->second.channels.empty()) return nullptr;
    auto *list = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    for (auto &ch : r->second.channels) {
        // Channels without a device configuration are passed over, so a recorder whose channels
        // all lack one yields an empty list, not null.
        if (!ch.second.bSubDevice) continue;
        auto *copy = static_cast<stru_NQ_NVR_SUBDEV_NODE *>(malloc(sizeof(stru_NQ_NVR_SUBDEV_NODE)));
        *copy = ch.second.struSubDevice;
        // The link is prepared after the structure copy, because the copy also overwrites
        // struNode.
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&copy->struNode);
        Quil_list_NodeInit(link, copy);
        Quil_List_NodeAddTail(list, link);
    }
    return list;
}

}  // namespace

std::map<std::string, FakeRecorder> &Recorders() {
    static std::map<std::string, FakeRecorder> s_recorders;
    return s_recorders;
}

void InstallChannelSlots() {
    // Drops what an earlier test left, so records have to be added after this call.
    Recorders().clear();
    stru_NVRCFG_CHANNEL_SLOTS slots = {};
    slots.pfunGetChannelCameraCount = CameraCount;
    slots.pfunGetInnerIoTCacheConfig = InIot;
    slots.pfunGetCameraCacheConfig = Camera;
    slots.pfunGetOverAllCameraCacheConfig = OverAll;
    slots.pfunGetSplitCamCameraCacheConfig = Split;
    slots.pfunGetChannelPolicyList = Policies;
    slots.pfunPostUnloadPeerConfig = PostUnload;
    slots.pfunGetPeerStorage = Storage;
    slots.pfunGetSubDeviceInfos = SubDevices;
    NvrCfg_FillChannelSlots(&slots);
}

void RemoveChannelSlots() {
    // The slots go first, so the seam no longer leads to these lookups when the records are
    // destroyed.
    NvrCfg_FillChannelSlots(nullptr);
    Recorders().clear();
}

}  // namespace nqfake
