/*
 * Fakes four device commands: each function records its name and arguments as one text in Calls()
 * and answers 0, so the caller sees success whatever it sends. InstallCmdCfgSlots hands the four
 * functions to the command seam, and RemoveCmdCfgSlots withdraws them by passing null. The first
 * uint32_t argument is left out of the recorded text.
 */
#include "cmd_cfg_fakes.h"

#include <string>

#include "cmd/cmd_seam.h"
#include "nimbal.h"
#include "seam_fakes.h"

namespace nqfake {
namespace {

std::string Text(const char *pc) { return pc != nullptr ? pc : "(null)"; }

int SetProp(uint32_t, const char *did, uint32_t type, uint64_t id, int channel, const char *prop) {
    Calls().Add("Cmd_SetPeerInIotProp(" + Text(did) + "," + std::to_string(type) + "," + std::to_string(id) + "," +
                std::to_string(channel) + "," + Text(prop) + ")");
    return 0;
}

int SetZone(uint32_t, const char *did, const char *time, int zone, int sync, int dst, const char *area, int mode) {
    Calls().Add("Cmd_SetPeerZoneAndTime(" + Text(did) + "," + Text(time) + "," + std::to_string(zone) + "," +
                std::to_string(sync) + "," + std::to_string(dst) + "," + Text(area) + "," + std::to_string(mode) + ")");
    return 0;
}

int SetPolicy(uint32_t, const char *did, const stru_NQ_AlarmPolicy_Node *p) {
    Calls().Add("setIPCAlarmPolicy(" + Text(did) + "," + std::to_string(p->AIIoTType) + "," +
                std::to_string(p->AIIoTID) + "," + std::to_string(p->PolicyID) + ")");
    return 0;
}

int GetSubDevs(uint32_t, const char *did) {
    Calls().Add("Cmd_GetAllSubDevInfo(" + Text(did) + ")");
    return 0;
}

}  // namespace

void InstallCmdCfgSlots() {
    // Filled by position, so the order has to follow the structure's fields. The four signatures
    // all differ, which makes a swapped pair a compile error.
    stru_CMD_CFG_SLOTS slots = {SetProp, SetZone, SetPolicy, GetSubDevs};
    Cmd_FillCfgSlots(&slots);
}

void RemoveCmdCfgSlots() { Cmd_FillCfgSlots(nullptr); }

}  // namespace nqfake
