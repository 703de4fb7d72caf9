/*
 * Converts an alarm-policy event between the library's entry and the SDK's linked records, and
 * gathers converted events under one policy record. Reading copies the SDK's flags, schedule and
 * four lists into an entry that owns its vectors. Writing goes the other way: toSdkEvent allocates
 * a tree of records, and addEvent links that tree into the policy. An allocation failure while
 * writing is passed upward as null and finally makes the holder's get() return null, so a partly
 * built policy is not handed out.
 */
#include "WPolicyEventNodePrivate.h"

#include <cstdlib>

#include "WConverters.h"
#include "orvel_request.h"

namespace {

template <typename Record>
Record *NewRecord() {
    // Zeroed memory keeps every field not set later at 0, so a record abandoned half built carries
    // no stray pointers into the free functions. No constructor runs, so Record must be a plain C
    // struct.
    return static_cast<Record *>(calloc(1, sizeof(Record)));
}

}  // namespace

// The lists are assigned, so what this entry held before is replaced, not merged.
void WPolicyEventNodePrivate::copySchedule(const WPolicyEventNodePrivate &source) {
    weekFlags = source.weekFlags;
    startTime = source.startTime;
    endTime = source.endTime;
    spanFlag = source.spanFlag;
    outputs = source.outputs;
    scenes = source.scenes;
    fences = source.fences;
    triggers = source.triggers;
}

WPolicyEventNodePrivate WPolicyEventNodePrivate::fromSdkEvent(const stru_CFG_POLICY_EVENT_NODE &event) {
    WPolicyEventNodePrivate entry;
    // Any nonzero flag becomes true and is written back as 1: a 2 read here returns as 1. The
    // trigger flags below stay integers and keep their value.
    entry.inUse = event.uiUsed != 0;
    entry.eventType = static_cast<int>(event.EventID);
    entry.openFlag = event.OpenFlag != 0;
    entry.weekFlags = static_cast<int>(event.Week);
    entry.startTime = static_cast<int>(event.StartTime);
    entry.endTime = static_cast<int>(event.EndTime);
    entry.spanFlag = static_cast<int>(event.SpanFlag);
    entry.outputs = orvel::toPolicyOutputList(&event.struActionList);
    entry.scenes = orvel::toPolicySceneList(&event.struSceneList);
    entry.fences = orvel::toPolicyFenceList(&event.struFenceList);
    orvel::ForEachRecord<stru_CFG_POLICY_TRIGGER_NODE>(&event.struTriggerList,
                                                       [&](const stru_CFG_POLICY_TRIGGER_NODE &trigger) {
                                                           win::PolicyTriggerNode node;
                                                           node.inUse = static_cast<int>(trigger.uiUsed);
                                                           node.openFlag = static_cast<int>(trigger.OpenFlag);
                                                           node.triggerType = static_cast<int>(trigger.TriggerType);
                                                           node.eventId = static_cast<int>(trigger.EventID);
                                                           entry.triggers.push_back(node);
                                                       });
    return entry;
}

stru_CFG_POLICY_EVENT_NODE *WPolicyEventNodePrivate::toSdkEvent() const {
    auto *event = NewRecord<stru_CFG_POLICY_EVENT_NODE>();
    if (event == nullptr) {
        return nullptr;
    }
    event->uiUsed = inUse ? 1 : 0;
    event->EventID = static_cast<uint32_t>(eventType);
    event->OpenFlag = openFlag ? 1 : 0;
    event->Week = static_cast<uint32_t>(weekFlags);
    event->StartTime = static_cast<uint32_t>(startTime);
    event->EndTime = static_cast<uint32_t>(endTime);
    event->SpanFlag = static_cast<uint32_t>(spanFlag);
    // From here ok carries the first failure through the remaining loops: once it is false, each
    // loop breaks at its first element without allocating.
    bool ok = orvel::addActionRecords(&event->struActionList, outputs, true);

    // Scene 0 stands in for an event without scenes.
    static const std::vector<win::PolicySceneNode> kDefaultScenes = [] {
        win::PolicySceneNode scene;
        scene.inUse = 1;
        return std::vector<win::PolicySceneNode>{scene};
    }();
    // Both choices are const vectors, as the method is const, so the loop refers to one of them
    // without copying it.
    for (const win::PolicySceneNode &scene : scenes.empty() ? kDefaultScenes : scenes) {
        auto *rec = ok ? NewRecord<stru_CFG_SCENE_NODE>() : nullptr;
        if (rec == nullptr) {
            ok = false;
            break;
        }
        rec->uiUsed = static_cast<uint32_t>(scene.inUse);
        rec->SceneID = static_cast<uint32_t>(scene.sceneId);
        orvel::PutField(rec->SceneName, scene.sceneName);
        // Linked before its actions are added, so that if those fail the scene already hangs from
        // the event and is freed with it.
        orvel::linkRecord(&event->struSceneList, &rec->struNode, rec, true);
        // Plain assignment loses no earlier failure, because a non-null rec means ok was still
        // true.
        ok = orvel::addActionRecords(&rec->struActionList, scene.actions, true);
    }
    // The SDK's fence entry holds the in-use flag and the id only: `reserved` and the points stay here.
    for (const win::PolicyFenceNode &fence : fences) {
        // Unlike scenes, an empty fence list gets no default entry.
        auto *rec = ok ? NewRecord<stru_CFG_POLICY_FENCE_NODE>() : nullptr;
        if (rec == nullptr) {
            ok = false;
            break;
        }
        rec->uiUsed = static_cast<uint32_t>(fence.inUse);
        rec->FenceID = static_cast<uint32_t>(fence.fenceId);
        orvel::linkRecord(&event->struFenceList, &rec->struNode, rec, true);
    }
    for (const win::PolicyTriggerNode &trigger : triggers) {
        auto *rec = ok ? NewRecord<stru_CFG_POLICY_TRIGGER_NODE>() : nullptr;
        if (rec == nullptr) {
            ok = false;
            break;
        }
        rec->uiUsed = static_cast<uint32_t>(trigger.inUse);
        rec->OpenFlag = static_cast<uint32_t>(trigger.openFlag);
        rec->TriggerType = static_cast<uint32_t>(trigger.triggerType);
        rec->EventID = static_cast<uint32_t>(trigger.eventId);
        orvel::linkRecord(&event->struTriggerList, &rec->struNode, rec, true);
    }
    // The single failure exit: every record made so far is reachable from event, so one call
    // releases them all.
    if (!ok) {
        orvel::freeAlarmPolicyEventNode(event);
        return nullptr;
    }
    return event;
}

namespace orvel {

AlarmPolicyRecord::AlarmPolicyRecord(bool inUse, bool openFlag, int aiIotType, int64_t aiIotId, int policyId,
                                     std::string prop)
    : prop_(std::move(prop)), record_(NewRecord<stru_NQ_AlarmPolicy_Node>()), complete_(record_ != nullptr) {
    if (record_ == nullptr) {
        return;
    }
    record_->uiUsed = inUse ? 1 : 0;
    record_->OpenFlag = openFlag ? 1 : 0;
    record_->AIIoTType = static_cast<uint32_t>(aiIotType);
    record_->AIIoTID = static_cast<uint64_t>(aiIotId);
    record_->PolicyID = static_cast<uint32_t>(policyId);
    // Borrows the holder's own buffer, so prop_ must not change while the record is in use.
    record_->Prop = const_cast<char *>(prop_.c_str());
    // The length counts the terminating zero: a three-character text gives 4.
    record_->uiPropLen = static_cast<uint32_t>(prop_.size() + 1);
}

// The body runs before the members are destroyed, so prop_ still exists while the record pointing
// into it is freed.
AlarmPolicyRecord::~AlarmPolicyRecord() { freeAlarmPolicyNode(record_); }

// A failure is permanent: if the second of three events fails, the first stays linked until
// destruction and the third is not converted.
void AlarmPolicyRecord::addEvent(const WPolicyEventNodePrivate &event) {
    if (!complete_) {
        return;
    }
    stru_CFG_POLICY_EVENT_NODE *rec = event.toSdkEvent();
    if (rec == nullptr) {
        complete_ = false;
        return;
    }
    linkRecord(&record_->struEventList, &rec->struNode, rec, true);
}

void AlarmPolicyRecord::setOpenFlag(bool open) {
    if (record_ != nullptr) {
        record_->OpenFlag = open ? 1 : 0;
    }
}

}  // namespace orvel
