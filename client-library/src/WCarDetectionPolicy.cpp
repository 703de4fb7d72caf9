/*
 * Holds an editable copy of one detection policy of a device. The constructor looks through the
 * device's inner IoT list for the given type and parses the policy text found there; getters and
 * setters then work on that copy in memory only. Nothing reaches the device until save turns the
 * whole copy back into JSON and hands it over with the caller's callback.
 */
#include "WCarDetectionPolicy.h"

#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"

namespace {

// These two numbers serve both as the ability asked of the device and as the key of the output's
// JSON text in outputMap, so the two uses must stay equal.
constexpr int kSoundOutput = 1009;
constexpr int kAlarmLight = 1030;
// Compared with the policy's own type, not with a device ability: a policy of this type has
// neither sound nor light, whatever the device offers.
constexpr int kWithoutOutputs = 1029;

}  // namespace

class WCarDetectionPolicyPrivate {
public:
    WCarDetectionPolicyPrivate(std::string id, int type) : device(std::move(id)), aiIotType(type) {}

    WDevicePrivate device;
    int aiIotType;
    bool supported = false;
    CarDetectionPolicyInfo info;
};

WCarDetectionPolicy::WCarDetectionPolicy(const std::string &deviceId, int aiIotType)
    : d_(new WCarDetectionPolicyPrivate(deviceId, aiIotType)) {
    for (const stru_CFG_AIIOT_NODE *node : d_->device.getInnerIotList()) {
        if (node->AIIoTType != static_cast<uint32_t>(aiIotType)) {
            continue;
        }
        // A matching node counts as support even without a policy text. The search then goes on,
        // so if the first match has no text and the second has one, the second supplies the
        // policy; the first text found ends the loop.
        d_->supported = true;
        if (node->Buss == nullptr) {
            continue;
        }
        // A text that does not parse reads as the empty policy.
        CarDetectionPolicyInfo working;
        WJsonUtils::jsonToCarDetectionPolicy(orvel::sdkText(node->Buss, node->uiBussLen), working);
        d_->info = std::move(working);
        break;
    }
}

// Copies the whole private object, so later edits to one policy do not show in the other.
WCarDetectionPolicy::WCarDetectionPolicy(const WCarDetectionPolicy &other)
    : d_(new WCarDetectionPolicyPrivate(*other.d_)) {}
WCarDetectionPolicy &WCarDetectionPolicy::operator=(const WCarDetectionPolicy &other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}
WCarDetectionPolicy::~WCarDetectionPolicy() { delete d_; }

bool WCarDetectionPolicy::isSupported() const { return d_->supported; }
bool WCarDetectionPolicy::isOpened() const { return d_->info.status; }
void WCarDetectionPolicy::setOpenStatus(bool open) { d_->info.status = open; }
int WCarDetectionPolicy::getSensitive() const { return d_->info.sensitive; }
void WCarDetectionPolicy::setSensitive(int value) { d_->info.sensitive = value; }
int WCarDetectionPolicy::getInterval() const { return d_->info.interval; }
void WCarDetectionPolicy::setInterval(int value) { d_->info.interval = value; }
std::vector<win::AlarmBussTimeNode> WCarDetectionPolicy::getScheduleList() const { return d_->info.scheduleList; }
void WCarDetectionPolicy::setScheduleList(const std::vector<win::AlarmBussTimeNode> &list) {
    d_->info.scheduleList = list;
}

bool WCarDetectionPolicy::isSupportSound() const {
    return d_->aiIotType != kWithoutOutputs && d_->device.hasIotHubAbility(kSoundOutput);
}

bool WCarDetectionPolicy::isSupportLight() const {
    return d_->aiIotType != kWithoutOutputs && d_->device.hasIotHubAbility(kAlarmLight);
}

// Without a stored entry the result is a default-constructed prop. Support is not checked here, so
// an entry that came with the device's policy is still readable when isSupportSound is false.
win::PolicySoundOutputProp WCarDetectionPolicy::getSoundProp() const {
    win::PolicySoundOutputProp prop;
    auto it = d_->info.outputMap.find(kSoundOutput);
    if (it != d_->info.outputMap.end()) {
        WJsonUtils::jsonToSoundOutputProp(it->second, prop);
    }
    return prop;
}

// Does nothing when sound is unsupported, and the caller gets no sign of it; check isSupportSound
// first if that matters.
void WCarDetectionPolicy::setSoundProp(const win::PolicySoundOutputProp &prop) {
    if (isSupportSound()) {
        d_->info.outputMap[kSoundOutput] = WJsonUtils::soundOutputPropToJson(prop);
    }
}

win::PolicyAlarmLightOutputProp WCarDetectionPolicy::getLightProp() const {
    win::PolicyAlarmLightOutputProp prop;
    auto it = d_->info.outputMap.find(kAlarmLight);
    if (it != d_->info.outputMap.end()) {
        WJsonUtils::jsonToLightOutputProp(it->second, prop);
    }
    return prop;
}

void WCarDetectionPolicy::setLightProp(const win::PolicyAlarmLightOutputProp &prop) {
    if (isSupportLight()) {
        d_->info.outputMap[kAlarmLight] = WJsonUtils::lightOutputPropToJson(prop);
    }
}

// Sends the complete policy, including fields the caller never changed, so values read at
// construction overwrite what the device holds now.
void WCarDetectionPolicy::save(const WCallbackInterface<int> &cb) {
    d_->device.setInIotBuss(d_->aiIotType, WJsonUtils::carDetectionPolicyToJson(d_->info, d_->aiIotType), cb);
}
