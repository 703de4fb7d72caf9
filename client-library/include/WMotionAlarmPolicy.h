// A camera's motion alarm as an alarm policy of its motion-detection entry (AI/IoT type 1000): which event kinds
// raise it, their detection properties, when each is armed, and what an alarm does (sound, light, notification).
#ifndef WMOTIONALARMPOLICY_H
#define WMOTIONALARMPOLICY_H

#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WExport.h"
#include "WFeatureRecords.h"

class WPolicyEventNodePrivate;
class WMotionAlarmPolicyPrivate;

// The settings of one event kind: its schedule and its sound and light outputs. A copy owns its own settings.
class WIN_EXPORT WPolicyEventNode {
public:
    WPolicyEventNode();
    // The schedule and lists of source (nothing for null).
    explicit WPolicyEventNode(const WPolicyEventNodePrivate *source);
    WPolicyEventNode(const WPolicyEventNode &other);
    WPolicyEventNode &operator=(const WPolicyEventNode &other);
    ~WPolicyEventNode();

    // Still owned by the node.
    WPolicyEventNodePrivate *getPrivate() const;

    int getWeekFlags() const;  // a bit per day of the week; 127 every day
    void setWeekFlags(int flags);
    int getStartTime() const;  // seconds since midnight
    void setStartTime(int seconds);
    int getEndTime() const;
    void setEndTime(int seconds);
    // The first sound output (1009); {off, 0, ""} without one or when its text does not parse.
    win::PolicySoundOutputProp getSoundProp() const;
    // Replaces the first sound output's text, or appends a sound output.
    void setSoundProp(const win::PolicySoundOutputProp &prop);
    // The same for the alarm light (1030).
    win::PolicyAlarmLightOutputProp getLightProp() const;
    void setLightProp(const win::PolicyAlarmLightOutputProp &prop);

private:
    WPolicyEventNodePrivate *d_;
};

// Loads the device's policy when made and on load(), keeps its own copy, and sends the whole policy with save().
// Two objects for one device hold independent copies; the last save wins on the device. One thread at a time.
class WIN_EXPORT WMotionAlarmPolicy {
public:
    explicit WMotionAlarmPolicy(const std::string &deviceId);
    WMotionAlarmPolicy(const WMotionAlarmPolicy &other);
    WMotionAlarmPolicy &operator=(const WMotionAlarmPolicy &other);
    ~WMotionAlarmPolicy();

    // The policy of the motion-detection entry with the policy id (100 unless set): as stored, or a new one with the
    // device's detection properties when the device has none. Always true.
    bool load();
    // Sends the whole policy; cb hears the device's answer, or -102 "Signal transmission failure" when the SDK
    // refuses it. The object is not changed.
    void save(const WCallbackInterface<int> &cb);
    // No events and no detection properties until the next load: a save sends a closed, empty policy.
    void clearEvent();
    void setPolicyId(int policyId);  // for the next load

    bool isOpenFlag() const;
    // The policy is sent open only when it is and at least one event is.
    void setOpenFlag(bool open);
    bool isOpenByEvent(win::DeviceEventType type) const;
    // Opens or closes the event kind (kept, closed and out of use, once it has an entry); nothing for a kind the
    // device does not detect.
    void setEventOpenFlag(win::DeviceEventType type, bool open);
    // The node's schedule and lists into every event; a null node changes nothing.
    void setEventPolicyInfo(const WPolicyEventNode *node);
    // The schedule and lists of the event with the smallest id (a new entry's without events).
    WPolicyEventNode getEventPolicyInfo() const;
    // What the device's motion-detection entry names now, read anew on each call.
    bool isSupportEvent(win::DeviceEventType type) const;
    std::vector<win::DeviceEventType> getSupportEventList() const;
    // The loaded detection properties of the event kind: replaced only when there is an entry for it; read as all
    // zero without one.
    void setProInfo(const win::AlarmMotionProp &prop, win::DeviceEventType type);
    win::AlarmMotionProp getAlarm(win::DeviceEventType type) const;
    bool isSupportAlarmLight() const;  // the device has an alarm light (1030)

private:
    WMotionAlarmPolicyPrivate *d_;
};

#endif
