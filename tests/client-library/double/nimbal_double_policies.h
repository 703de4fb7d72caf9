// The double's PTZ and policy stores (split cameras, PTZ preset records, alarm and timer policy lists) and the
// record types of the PTZ, policy, sound-file and upgrade commands' journal entries.
#ifndef NIMBAL_DOUBLE_POLICIES_H
#define NIMBAL_DOUBLE_POLICIES_H

#include <string>

#include <nimbal.h>

#include "nimbal_double_records.h"

extern "C" {
#if !defined(ORV_SDK_HAS_NQ_PushSoundFile)
int NQ_PushSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcPath);
#endif
}

namespace nqd {

// Each stores a new record or list for the id (replacing one held), filled from JSON by field name; false with
// *error for a bad fixture. The getters then hand it out (null while none is stored); it stays valid, and may be
// changed in place, until clearPolicies() (run by clearDevices()).
bool setSplitCam(const std::string &id, int camId, const std::string &json, std::string *error = nullptr);
bool setPtzPresetInfo(const std::string &id, const std::string &json, std::string *error = nullptr);
bool setAlarmPolicies(const std::string &id, const std::string &jsonArray, std::string *error = nullptr);
bool setTimerPolicies(const std::string &id, const std::string &jsonArray, std::string *error = nullptr);
void clearPolicies();

const RecordType &ActionType();         // stru_CFG_ACTION_NODE
const RecordType &AlarmPolicyType();    // stru_NQ_AlarmPolicy_Node with events, outputs, scenes, fences, triggers
const RecordType &AlarmEventType();     // stru_CFG_POLICY_EVENT_NODE
const RecordType &TimerPolicyType();    // str_nq_timepolicy_node with its Action list
const RecordType &CruiseType();         // stru_CFG_CRUISE_NODE with its preset and action lists
const RecordType &PresetType();         // stru_CFG_PRESET_NODE
const RecordType &PtzPresetInfoType();  // stru_NQ_PTZ_PRESET_INFO

}  // namespace nqd

#endif
