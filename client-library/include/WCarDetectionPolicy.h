// A device's vehicle-detection policy, kept as the "Buss" of one of its built-in AI/IoT entries: on or off,
// sensitivity, interval, a weekly schedule, and the outputs raised on a detection (alarm sound, alarm light).
#ifndef WCARDETECTIONPOLICY_H
#define WCARDETECTIONPOLICY_H

#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WExport.h"
#include "WFeatureRecords.h"

class WCarDetectionPolicyPrivate;

// Reads the policy of the AI/IoT type once, when made (the first entry of the type that has a "Buss"), keeps its
// own copy and sends the whole policy with save. Type 1029 has no sound or light outputs, and its detection areas
// go back as they were read. One thread at a time.
class WIN_EXPORT WCarDetectionPolicy {
public:
    WCarDetectionPolicy(const std::string &deviceId, int aiIotType);
    WCarDetectionPolicy(const WCarDetectionPolicy &other);
    WCarDetectionPolicy &operator=(const WCarDetectionPolicy &other);
    ~WCarDetectionPolicy();

    bool isSupported() const;  // the device has an entry of the type
    bool isOpened() const;
    void setOpenStatus(bool open);
    int getSensitive() const;
    void setSensitive(int value);
    int getInterval() const;
    void setInterval(int value);
    std::vector<win::AlarmBussTimeNode> getScheduleList() const;  // a copy
    void setScheduleList(const std::vector<win::AlarmBussTimeNode> &list);
    bool isSupportSound() const;  // the device has a sound output (1009); false for type 1029
    bool isSupportLight() const;  // the device has an alarm light (1030); false for type 1029
    win::PolicySoundOutputProp getSoundProp() const;
    void setSoundProp(const win::PolicySoundOutputProp &prop);  // nothing without sound
    win::PolicyAlarmLightOutputProp getLightProp() const;
    void setLightProp(const win::PolicyAlarmLightOutputProp &prop);  // nothing without a light
    // cb hears the device's answer, or -102 "Signal transmission failure" when the SDK refuses it.
    void save(const WCallbackInterface<int> &cb);

private:
    WCarDetectionPolicyPrivate *d_;
};

#endif
