// The motion-alarm properties of one device by event name, read from the "Prop" text of its motion-detection entry
// (AI/IoT type 1000). A short-lived value a facade builds where it needs the device's current properties.
#ifndef ALARMPROPCACHE_H
#define ALARMPROPCACHE_H

#include <map>
#include <string>

#include "WFeatureRecords.h"

struct AlarmPropCache {
    explicit AlarmPropCache(std::string id) : deviceId(std::move(id)) {}

    std::string deviceId;
    std::map<std::string, win::AlarmMotionProp> props;  // by event name ("Face", "Human", "Motion", ...)
};

// Fills props from the device's built-in entries: each type-1000 entry with a "Prop" text replaces what the previous
// one gave (the last wins); a text that does not parse leaves props empty.
void loadAlarmPropCache(AlarmPropCache &cache);
// Sensitivity 80, or status on, for the event type's entry; nothing when the cache holds none for it.
void setAlarmPropSensitive(AlarmPropCache &cache, win::DeviceEventType type);
void setAlarmPropOpen(AlarmPropCache &cache, win::DeviceEventType type);

#endif
