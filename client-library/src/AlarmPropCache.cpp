/*
 * Reads a device's motion-detection JSON into a map keyed by event name, then edits or lists the
 * entries. The setters change only this copy and send nothing to the device. loadAlarmPropCache
 * has to run first, since on an unfilled map they find no entry to change.
 */
#include "AlarmPropCache.h"

#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"

namespace {

constexpr uint32_t kMotionDetection = 1000;
constexpr int32_t kAllDaySensitivity = 80;

// The pointer aims into cache.props, so a later load, which clears the map, invalidates it.
win::AlarmMotionProp *Entry(AlarmPropCache &cache, win::DeviceEventType type) {
    auto it = cache.props.find(WJsonUtils::eventTypeName(type));
    return it == cache.props.end() ? nullptr : &it->second;
}

}  // namespace

void loadAlarmPropCache(AlarmPropCache &cache) {
    cache.props.clear();
    for (const stru_CFG_AIIOT_NODE *node : WDevicePrivate(cache.deviceId).getInnerIotList()) {
        if (node->AIIoTType != kMotionDetection || node->Prop == nullptr) {
            continue;
        }
        cache.props.clear();
        WJsonUtils::jsonToMotionProp(orvel::sdkText(node->Prop, node->uiPropLen), cache.props);
    }
}

void setAlarmPropSensitive(AlarmPropCache &cache, win::DeviceEventType type) {
    if (win::AlarmMotionProp *prop = Entry(cache, type)) {
        prop->sensitive = kAllDaySensitivity;
    }
}

void setAlarmPropOpen(AlarmPropCache &cache, win::DeviceEventType type) {
    if (win::AlarmMotionProp *prop = Entry(cache, type)) {
        prop->status = true;
    }
}

// Results follow the map's key order, not the order in the JSON; names of other events are
// skipped.
std::vector<win::DeviceEventType> WJsonUtils::toEventTypeList(const AlarmPropCache &cache) {
    std::vector<win::DeviceEventType> out;
    for (const auto &entry : cache.props) {
        for (win::DeviceEventType type : {win::Face, win::Human, win::Motion}) {
            if (entry.first == eventTypeName(type)) {
                out.push_back(type);
            }
        }
    }
    return out;
}
