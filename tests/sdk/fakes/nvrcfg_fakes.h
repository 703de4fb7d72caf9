// A fake of the recorder channel cache behind the channel slots of nvrcfg/nvrcfg_seam.h, for the store's recorder
// branches. Tests fill Recorders() with what the manager would hold; every lookup is recorded in Calls() as
// "cfg_<name>(did,channel[,camera|kind])", the unload as "cfg_PostUnloadPeerConfig(did)".
#ifndef NVRCFG_FAKES_H
#define NVRCFG_FAKES_H

#include <map>
#include <string>

#include "nimbal.h"

namespace nqfake {

// One channel's cache entry. Records have fixed addresses (map nodes are never moved), as the manager's do.
struct FakeChannel {
    int iCameraCount = 0;
    stru_NQ_INNERIOT_INFO struInIot = {};
    std::map<int, stru_CFG_CAMERA_NODE> cameras;  // by camera id
    stru_CFG_CAMERA_SUMMARY struSummary = {};
    stru_CFG_SPLITCAM_SUMMARY struSplit = {};
    bool bLinkage = false;  // the channel holds a linkage-policy configuration (kind 0x40)
    stru_QUIL_LIST struLinkage = {};
    bool bTimer = false;    // ... and a time-policy configuration (kind 0x200)
    stru_QUIL_LIST struTimer = {};
    bool bSubDevice = false;  // the channel holds a device configuration (kind 8)
    stru_NQ_NVR_SUBDEV_NODE struSubDevice = {};
};

struct FakeRecorder {
    std::map<int, FakeChannel> channels;  // by channel number, in channel order
    bool bStorage = false;
    stru_NQ_STORAGE_INFO struStorage = {};
};

std::map<std::string, FakeRecorder> &Recorders();

// Fills the channel slots with the fake (and empties Recorders()); RemoveChannelSlots empties the slots again.
void InstallChannelSlots();
void RemoveChannelSlots();

}  // namespace nqfake

#endif  // NVRCFG_FAKES_H
