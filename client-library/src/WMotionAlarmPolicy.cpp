/*
 * Keeps an editable copy of one device's detection policy in memory. load() fills it from the
 * SDK's policy list, the setters change only this copy, and save() turns it into one record and
 * posts it to the device. Event entries are keyed by event type and carry their flags, schedule
 * and outputs. The detection properties sit beside them in propCache, while the support queries
 * load a separate set on each call. Schedules leave and enter as WPolicyEventNode copies, so a
 * changed node has no effect until it is passed to setEventPolicyInfo() and the policy is saved.
 */
#include "WMotionAlarmPolicy.h"

#include <map>
#include <optional>

#include "AlarmPropCache.h"
#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"
#include "WPolicyEventNodePrivate.h"

namespace {

// Together with the policy id below, this type picks the record load() looks for.
constexpr int kMotionDetection = 1000;
constexpr int kDefaultPolicyId = 100;
constexpr int kSoundOutput = 1009;
constexpr int kAlarmLight = 1030;

// Null when no output has the type; with duplicates the first wins. The pointer goes into the
// vector, so adding an output may invalidate it.
win::PolicyOutputNode *FirstOutput(std::vector<win::PolicyOutputNode> &outputs, int type) {
    for (win::PolicyOutputNode &output : outputs) {
        if (output.aiIotType == type) {
            return &output;
        }
    }
    return nullptr;
}

// An existing output only has its text replaced and keeps its other field; a missing one is
// appended with 0 there.
void SetOutput(std::vector<win::PolicyOutputNode> &outputs, int type, std::string text) {
    if (win::PolicyOutputNode *output = FirstOutput(outputs, type)) {
        output->output = std::move(text);
    } else {
        outputs.push_back({type, 0, std::move(text)});
    }
}

// Builds and loads a new cache on each call, so edits made through setProInfo(), which live in the
// policy's own propCache, don't show in the result.
AlarmPropCache CurrentProps(const std::string &deviceId) {
    AlarmPropCache cache(deviceId);
    loadAlarmPropCache(cache);
    return cache;
}

}  // namespace

// ---- one event kind ----

WPolicyEventNode::WPolicyEventNode() : d_(new WPolicyEventNodePrivate()) {}

// Takes over only what copySchedule() copies, unlike the copy constructor, which duplicates the
// whole entry. A null source leaves a default node.
WPolicyEventNode::WPolicyEventNode(const WPolicyEventNodePrivate *source) : d_(new WPolicyEventNodePrivate()) {
    if (source != nullptr) {
        d_->copySchedule(*source);
    }
}

// A deep copy: each node deletes its own private object, so two nodes must not share one.
WPolicyEventNode::WPolicyEventNode(const WPolicyEventNode &other) : d_(new WPolicyEventNodePrivate(*other.d_)) {}

WPolicyEventNode &WPolicyEventNode::operator=(const WPolicyEventNode &other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}

WPolicyEventNode::~WPolicyEventNode() { delete d_; }

// The node keeps ownership; the pointer is valid only as long as the node lives.
WPolicyEventNodePrivate *WPolicyEventNode::getPrivate() const { return d_; }
int WPolicyEventNode::getWeekFlags() const { return d_->weekFlags; }
void WPolicyEventNode::setWeekFlags(int flags) { d_->weekFlags = flags; }
int WPolicyEventNode::getStartTime() const { return d_->startTime; }
void WPolicyEventNode::setStartTime(int seconds) { d_->startTime = seconds; }
int WPolicyEventNode::getEndTime() const { return d_->endTime; }
void WPolicyEventNode::setEndTime(int seconds) { d_->endTime = seconds; }

// Parsed from the stored JSON text on each call; a node without a sound output gives the default
// properties.
win::PolicySoundOutputProp WPolicyEventNode::getSoundProp() const {
    win::PolicySoundOutputProp prop;
    if (const win::PolicyOutputNode *output = FirstOutput(d_->outputs, kSoundOutput)) {
        // A text that does not parse changes nothing: the defaults stand.
        WJsonUtils::jsonToSoundOutputProp(output->output, prop);
    }
    return prop;
}

void WPolicyEventNode::setSoundProp(const win::PolicySoundOutputProp &prop) {
    SetOutput(d_->outputs, kSoundOutput, WJsonUtils::soundOutputPropToJson(prop));
}

win::PolicyAlarmLightOutputProp WPolicyEventNode::getLightProp() const {
    win::PolicyAlarmLightOutputProp prop;
    if (const win::PolicyOutputNode *output = FirstOutput(d_->outputs, kAlarmLight)) {
        WJsonUtils::jsonToLightOutputProp(output->output, prop);
    }
    return prop;
}

// Stored as JSON text in the light output, which is created on first use; the sound output is left
// alone.
void WPolicyEventNode::setLightProp(const win::PolicyAlarmLightOutputProp &prop) {
    SetOutput(d_->outputs, kAlarmLight, WJsonUtils::lightOutputPropToJson(prop));
}

// ---- the policy ----

class WMotionAlarmPolicyPrivate {
public:
    explicit WMotionAlarmPolicyPrivate(std::string id) : deviceId(std::move(id)) {}

    std::string deviceId;
    // The whole 64-bit id of the detection entry: an id of 2^31 or more must come back as itself.
    int64_t aiIotId = 0;
    // load() searches by this type and by policyId, and save() sends both.
    int aiIotType = kMotionDetection;
    bool openFlag = false;
    bool inUse = false;
    // A change here doesn't reload anything: it decides what the next load() finds and which id
    // the next save() sends.
    int policyId = kDefaultPolicyId;
    // One entry per event type, in ascending order, which both save() and getEventPolicyInfo()
    // depend on.
    std::map<int, WPolicyEventNodePrivate> events;
    std::optional<AlarmPropCache> propCache;  // empty until the first load and after clearEvent
};

// Loads at once with the default policy id; for another policy, call setPolicyId() and then
// load().
WMotionAlarmPolicy::WMotionAlarmPolicy(const std::string &deviceId) : d_(new WMotionAlarmPolicyPrivate(deviceId)) {
    load();
}

// The copy includes edits not yet saved, and from then on the two policies change independently.
WMotionAlarmPolicy::WMotionAlarmPolicy(const WMotionAlarmPolicy &other)
    : d_(new WMotionAlarmPolicyPrivate(*other.d_)) {}

WMotionAlarmPolicy &WMotionAlarmPolicy::operator=(const WMotionAlarmPolicy &other) {
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}

WMotionAlarmPolicy::~WMotionAlarmPolicy() { delete d_; }

// True on both paths: a device without the policy gives a new, closed one, so the result doesn't
// tell the two cases apart.
bool WMotionAlarmPolicy::load() {
    const stru_NQ_AlarmPolicy_Node *found = nullptr;
    orvel::ForEachRecord<stru_NQ_AlarmPolicy_Node>(
        NQ_GetAlarmPolicyList(d_->deviceId.c_str()), [&](const stru_NQ_AlarmPolicy_Node &policy) {
            // The null test keeps the first match when several records share type and id.
            if (found == nullptr && policy.AIIoTType == static_cast<uint32_t>(d_->aiIotType) &&
                policy.PolicyID == static_cast<uint32_t>(d_->policyId)) {
                found = &policy;
            }
        });
    // Cleared before either branch, so a reload drops unsaved edits and no event of the previous
    // policy survives.
    d_->events.clear();
    d_->propCache.reset();
    if (found == nullptr) {
        // The device has no such policy yet: a new one over the device's detection properties.
        d_->openFlag = false;
        d_->inUse = true;
        d_->propCache = CurrentProps(d_->deviceId);
        return true;
    }
    d_->aiIotId = static_cast<int64_t>(found->AIIoTID);
    d_->aiIotType = static_cast<int>(found->AIIoTType);
    d_->openFlag = found->OpenFlag != 0;
    d_->inUse = found->uiUsed != 0;
    d_->policyId = static_cast<int>(found->PolicyID);
    // Here the properties come from the policy's own stored text, not from the device's current
    // ones as for a new policy.
    d_->propCache.emplace(d_->deviceId);
    WJsonUtils::jsonToMotionProp(orvel::sdkText(found->Prop, found->uiPropLen), d_->propCache->props);
    orvel::ForEachRecord<stru_CFG_POLICY_EVENT_NODE>(
        &found->struEventList, [&](const stru_CFG_POLICY_EVENT_NODE &event) {
            WPolicyEventNodePrivate entry = WPolicyEventNodePrivate::fromSdkEvent(event);
            // The key is still intact here, since std::move is only a cast and the entry is
            // emptied by the assignment itself. Of two records with the same event type the later
            // one stays.
            d_->events[entry.eventType] = std::move(entry);
        });
    return true;
}

void WMotionAlarmPolicy::save(const WCallbackInterface<int> &cb) {
    // After clearEvent() there is no propCache, and the property text goes out empty.
    orvel::AlarmPolicyRecord policy(d_->inUse, d_->openFlag, d_->aiIotType, d_->aiIotId, d_->policyId,
                                    d_->propCache ? WJsonUtils::motionPropToJson(d_->propCache->props) : std::string());
    bool anyOpen = false;
    // Each at the head: the SDK gets the events in descending id.
    for (const auto &entry : d_->events) {
        policy.addEvent(entry.second);
        anyOpen = anyOpen || entry.second.openFlag;
    }
    // The record is open only if the policy and at least one event are: an open policy with two
    // closed events is sent as closed. The local openFlag keeps its value, so isOpenFlag() still
    // says true.
    policy.setOpenFlag(d_->openFlag && anyOpen);
    // A refusal reaches cb: a cb without time-out would otherwise never hear of it.
    WDevicePrivate(d_->deviceId).postAlarmPolicy(policy.get(), cb);
}

// Affects the copy only until save(). Without propCache, setProInfo() does nothing and getAlarm()
// gives defaults until the next load().
void WMotionAlarmPolicy::clearEvent() {
    d_->events.clear();
    d_->propCache.reset();
}

void WMotionAlarmPolicy::setPolicyId(int policyId) { d_->policyId = policyId; }
bool WMotionAlarmPolicy::isOpenFlag() const { return d_->openFlag; }
void WMotionAlarmPolicy::setOpenFlag(bool open) { d_->openFlag = open; }

bool WMotionAlarmPolicy::isOpenByEvent(win::DeviceEventType type) const {
    auto it = d_->events.find(type);
    return it != d_->events.end() && it->second.openFlag;
}

// Closing an event keeps its entry, so its schedule is still there when it is opened again.
// Closing one that has no entry adds nothing, and an unsupported type is ignored.
void WMotionAlarmPolicy::setEventOpenFlag(win::DeviceEventType type, bool open) {
    if (!isSupportEvent(type)) {
        return;
    }
    auto it = d_->events.find(type);
    if (it != d_->events.end()) {
        it->second.openFlag = open;
        it->second.inUse = open;
        return;
    }
    if (open) {
        // The new entry starts with the default schedule, not that of the other events; call
        // setEventPolicyInfo() afterwards to give all the same one.
        WPolicyEventNodePrivate entry;
        entry.eventType = type;
        entry.inUse = true;
        entry.openFlag = true;
        d_->events[type] = std::move(entry);
    }
}

// Writes the schedule into every present entry. With no entries nothing is kept, so events have to
// be opened first.
void WMotionAlarmPolicy::setEventPolicyInfo(const WPolicyEventNode *node) {
    if (node == nullptr) {
        return;
    }
    for (auto &entry : d_->events) {
        entry.second.copySchedule(*node->getPrivate());
    }
}

// The entry with the lowest event type stands for all, which fits as setEventPolicyInfo() writes
// them all alike. With no events the node has the default schedule.
WPolicyEventNode WMotionAlarmPolicy::getEventPolicyInfo() const {
    static const WPolicyEventNodePrivate kNewEntry;
    return WPolicyEventNode(d_->events.empty() ? &kNewEntry : &d_->events.begin()->second);
}

bool WMotionAlarmPolicy::isSupportEvent(win::DeviceEventType type) const {
    return CurrentProps(d_->deviceId).props.count(WJsonUtils::eventTypeName(type)) != 0;
}

std::vector<win::DeviceEventType> WMotionAlarmPolicy::getSupportEventList() const {
    return WJsonUtils::toEventTypeList(CurrentProps(d_->deviceId));
}

// Replaces only a property that is already present; a type the cache doesn't list is ignored
// rather than added.
void WMotionAlarmPolicy::setProInfo(const win::AlarmMotionProp &prop, win::DeviceEventType type) {
    if (!d_->propCache) {
        return;
    }
    auto it = d_->propCache->props.find(WJsonUtils::eventTypeName(type));
    if (it != d_->propCache->props.end()) {
        it->second = prop;
    }
}

win::AlarmMotionProp WMotionAlarmPolicy::getAlarm(win::DeviceEventType type) const {
    if (d_->propCache) {
        auto it = d_->propCache->props.find(WJsonUtils::eventTypeName(type));
        if (it != d_->propCache->props.end()) {
            return it->second;
        }
    }
    return win::AlarmMotionProp();
}

bool WMotionAlarmPolicy::isSupportAlarmLight() const {
    return WDevicePrivate(d_->deviceId).hasIotHubAbility(kAlarmLight);
}
