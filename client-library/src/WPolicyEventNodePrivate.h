// One event kind of an alarm policy (its schedule and what it runs), and the SDK alarm-policy record the library
// builds from such entries.
#ifndef WPOLICYEVENTNODEPRIVATE_H
#define WPOLICYEVENTNODEPRIVATE_H

#include <cstdint>
#include <string>
#include <vector>

#include <nimbal.h>

#include "WDeviceRecords.h"

class WPolicyEventNodePrivate {
public:
    bool inUse = false;
    int eventType = 0;  // the event id (win::DeviceEventType or another the device holds)
    bool openFlag = false;
    int weekFlags = 127;  // a bit per day of the week
    int startTime = 0;    // seconds since midnight
    int endTime = 86399;
    int spanFlag = 0;
    std::vector<win::PolicyOutputNode> outputs;
    std::vector<win::PolicySceneNode> scenes;
    std::vector<win::PolicyFenceNode> fences;
    std::vector<win::PolicyTriggerNode> triggers;

    // The schedule and the four lists of source; inUse, eventType and openFlag stay.
    void copySchedule(const WPolicyEventNodePrivate &source);
    static WPolicyEventNodePrivate fromSdkEvent(const stru_CFG_POLICY_EVENT_NODE &event);
    // A new SDK event record (its lists built at their heads, so each holds the vector reversed; an event without
    // scenes gets scene 0), or null when memory runs out. Its output texts point into this entry. Free it with
    // orvel::freeAlarmPolicyEventNode.
    stru_CFG_POLICY_EVENT_NODE *toSdkEvent() const;
};

namespace orvel {

// An alarm-policy record built for the SDK: events go in at the head of its list; it is freed with its events when
// the holder goes. The property text lives in the holder; the output texts in the entries the events were made of,
// which must outlive it.
class AlarmPolicyRecord {
public:
    AlarmPolicyRecord(bool inUse, bool openFlag, int aiIotType, int64_t aiIotId, int policyId, std::string prop);
    AlarmPolicyRecord(const AlarmPolicyRecord &) = delete;
    AlarmPolicyRecord &operator=(const AlarmPolicyRecord &) = delete;
    ~AlarmPolicyRecord();

    void addEvent(const WPolicyEventNodePrivate &event);
    void setOpenFlag(bool open);
    // The record, or null when memory ran out on the way (nothing may then be sent).
    stru_NQ_AlarmPolicy_Node *get() const { return complete_ ? record_ : nullptr; }

private:
    std::string prop_;
    stru_NQ_AlarmPolicy_Node *record_;
    bool complete_;
};

}  // namespace orvel

#endif
