// Alarm and policy documents: motion properties, sound and light outputs, cruise and recording parameters, the
// car-detection policy.
#include "WJsonUtils.h"

#include "WJsonText.h"

using orvel::json::MemberFlag;
using orvel::json::Finish;
using orvel::json::Node;
using orvel::json::MemberNumber;
using orvel::json::MemberText;
using orvel::json::Present;
using orvel::json::ReadInto;
using orvel::json::Writer;

namespace {

// Stops at the first member that fails, so *prop may be half filled on false. That does no harm as
// long as the caller passes a local record and drops it, as jsonToMotionProp does.
bool ReadMotion(const Node &object, win::AlarmMotionProp *prop) {
    if (!MemberNumber(object, "Sensitive", &prop->sensitive) || !MemberFlag(object, "Status", &prop->status) ||
        !MemberFlag(object, "Trace", &prop->trace) || !MemberNumber(object, "Interval", &prop->interval)) {
        return false;
    }
    // "ActiveTime" is read as text first because an empty text has no digits: read straight as a
    // number it would fail, and the whole document with it. An absent member also leaves this
    // string empty, so activeTime keeps its default.
    std::string activeTime;
    if (!MemberText(object, "ActiveTime", &activeTime)) {
        return false;
    }
    // An empty "ActiveTime" means not set.
    if (!activeTime.empty() && !MemberNumber(object, "ActiveTime", &prop->activeTime)) {
        return false;
    }
    return true;
}

// The caller passes a new period for each element, so what an element leaves out stays at the
// node's defaults. False comes only from a member that is no number, and the caller then rejects
// the whole document.
bool ReadPeriod(const Node &element, win::AlarmBussTimeNode *period) {
    if (!element.isObject()) {
        return true;  // a period of zeros
    }
    return MemberNumber(element, "StartTime", &period->startTime) &&
           MemberNumber(element, "EndTime", &period->endTime) && MemberNumber(element, "Week", &period->week);
}

// One "Action" element: false for a bad type; *type stays -1 for an element that is dropped.
bool ReadAction(const Node &element, int32_t *type, std::string *output) {
    // Dropping an element is no failure: true is returned with *type still at the caller's -1,
    // which the caller's test for a positive type filters out.
    if (!element.isObject()) {
        return true;
    }
    if (!MemberNumber(element, "AIIoTType", type)) {
        return false;
    }
    // The output is kept as a document text of its own, ended by a line feed like the texts of the
    // builders. carDetectionPolicyToJson parses it again before nesting it.
    if (const Node *out = Present(element, "OutPut")) {
        Writer w(output);
        w.value(*out);
        output->push_back('\n');
    }
    return true;
}

}  // namespace

// Entries of props whose keys the text does not name stay as they are; a named entry is replaced
// as a whole.
bool WJsonUtils::jsonToMotionProp(const std::string &text, std::map<std::string, win::AlarmMotionProp> &props) {
    return ReadInto(text, props, [](const Node &doc, std::map<std::string, win::AlarmMotionProp> &copy) {
        for (const Node *member : doc.doc->members(doc)) {
            if (!member->isObject()) {
                // A member that is no object is skipped without failing the text:
                // {"0":{"Interval":"5"},"x":3} stores only the entry "0".
                continue;
            }
            // A new record for each member, not the one held under the key: members missing from
            // the text take the record's defaults, not the earlier values.
            win::AlarmMotionProp prop;
            if (!ReadMotion(*member, &prop)) {
                // Entries already put into copy are lost with it, so props never shows half a
                // document.
                return false;
            }
            copy[std::string(member->key)] = prop;
        }
        return true;
    });
}

std::string WJsonUtils::motionPropToJson(const std::map<std::string, win::AlarmMotionProp> &props) {
    if (props.empty()) {
        return "null\n";
    }
    std::string out;
    // Only an estimate to save reallocations: three entries reserve 16 + 3 * 96 = 304 bytes, and
    // longer text still fits because the string grows.
    out.reserve(16 + props.size() * 96);
    Writer w(&out);
    w.beginObject();
    for (const auto &entry : props) {
        const win::AlarmMotionProp &p = entry.second;
        w.key(entry.first);
        w.beginObject();
        // The calls follow the byte order of the keys, and the map supplies the outer keys in that
        // order too. Put a new member at its sorted place, not at the end.
        w.key("ActiveTime");
        w.number(p.activeTime);
        w.key("Interval");
        w.number(p.interval);
        w.key("Sensitive");
        w.number(p.sensitive);
        w.key("Status");
        w.flag(p.status);
        w.key("Trace");
        w.flag(p.trace);
        w.endObject();
    }
    w.endObject();
    // w still points at out, so nothing may be written through it once out has been moved away.
    return Finish(std::move(out));
}

bool WJsonUtils::jsonToSoundOutputProp(const std::string &text, win::PolicySoundOutputProp &prop) {
    return ReadInto(text, prop, [](const Node &doc, win::PolicySoundOutputProp &copy) {
        return MemberFlag(doc, "CtrlType", &copy.ctrlType) && MemberNumber(doc, "LoopCnt", &copy.loopCnt) &&
               MemberText(doc, "SoundName", &copy.soundName);
    });
}

std::string WJsonUtils::soundOutputPropToJson(const win::PolicySoundOutputProp &prop) {
    std::string out;
    Writer w(&out);
    w.beginObject();
    w.key("CtrlType");
    w.flag(prop.ctrlType);
    w.key("LoopCnt");
    w.number(prop.loopCnt);
    w.key("SoundName");
    w.text(prop.soundName);
    w.endObject();
    return Finish(std::move(out));
}

bool WJsonUtils::jsonToLightOutputProp(const std::string &text, win::PolicyAlarmLightOutputProp &prop) {
    return ReadInto(text, prop, [](const Node &doc, win::PolicyAlarmLightOutputProp &copy) {
        return MemberFlag(doc, "CtrlType", &copy.ctrlType) && MemberNumber(doc, "Duration", &copy.duration);
    });
}

std::string WJsonUtils::lightOutputPropToJson(const win::PolicyAlarmLightOutputProp &prop) {
    // The one indented document: devices read the light output in this form.
    std::string out = "{\n\t\"CtrlType\" : ";
    // Only the scalars go through a Writer, into a scratch string; the layout is spelled out by
    // hand. With ctrlType true and duration 10 the two lines read "CtrlType" : "1", and "Duration"
    // : "10".
    std::string value;
    Writer(&value).flag(prop.ctrlType);
    out += value;
    out += ",\n\t\"Duration\" : ";
    value.clear();
    Writer(&value).number(prop.duration);
    out += value;
    out += "\n}\n";
    return out;
}

bool WJsonUtils::jsonToCruiseParam(const std::string &text, win::PolicyCruiseParam &param) {
    // "CtrlType" is a number here, not a flag as in the sound and light outputs, so values other
    // than 0 and 1 survive reading and writing.
    return ReadInto(text, param, [](const Node &doc, win::PolicyCruiseParam &copy) {
        return MemberNumber(doc, "CtrlType", &copy.ctrlType) && MemberNumber(doc, "CruiseId", &copy.cruiseId) &&
               MemberNumber(doc, "DelayTime", &copy.delayTime);
    });
}

std::string WJsonUtils::cruiseParamToJson(const win::PolicyCruiseParam &param) {
    std::string out;
    Writer w(&out);
    w.beginObject();
    w.key("CruiseId");
    w.number(param.cruiseId);
    w.key("CtrlType");
    w.number(param.ctrlType);
    w.key("DelayTime");
    w.number(param.delayTime);
    w.endObject();
    return Finish(std::move(out));
}

bool WJsonUtils::jsonToRecordParam(const std::string &text, PolicyRecordParam &param) {
    return ReadInto(text, param, [](const Node &doc, PolicyRecordParam &copy) {
        return MemberNumber(doc, "RecordLoop", &copy.recordLoop) &&
               MemberNumber(doc, "RecordFull", &copy.recordFull) && MemberNumber(doc, "StreamID", &copy.streamId) &&
               MemberNumber(doc, "Duration", &copy.duration);
    });
}

// copy starts as the caller's record, so the three lists behave differently on a second read:
// periods pile up, outputs are replaced per type and areas are replaced as a whole. Pass an empty
// record to get just what the text holds.
bool WJsonUtils::jsonToCarDetectionPolicy(const std::string &text, CarDetectionPolicyInfo &policy) {
    return ReadInto(text, policy, [](const Node &doc, CarDetectionPolicyInfo &copy) {
        if (!MemberFlag(doc, "Status", &copy.status) || !MemberNumber(doc, "Sensitive", &copy.sensitive) ||
            !MemberNumber(doc, "Interval", &copy.interval)) {
            return false;
        }
        const Node *schedule = Present(doc, "Schedule");
        // A "Schedule" of another JSON type is ignored, not treated as a fault; the same goes for
        // "Action" below.
        if (schedule != nullptr && schedule->isArray()) {
            for (const Node &element : *schedule) {
                win::AlarmBussTimeNode period;
                if (!ReadPeriod(element, &period)) {
                    return false;
                }
                copy.scheduleList.push_back(period);
            }
        }
        const Node *areaStatus = Present(doc, "DetectAreaStatus");
        const Node *areas = Present(doc, "DetectAreaList");
        // Status and list are taken only as a pair, so hasDetectAreas guarantees the builder that
        // both fields were filled from one document.
        if (areaStatus != nullptr && areas != nullptr && areas->isArray()) {
            if (!MemberText(doc, "DetectAreaStatus", &copy.detectAreaStatus)) {
                return false;
            }
            // The list stays JSON text instead of becoming records, so members of an area that
            // this code does not know are kept. Clearing first removes the list of an earlier
            // read.
            copy.detectAreaList.clear();
            Writer(&copy.detectAreaList).value(*areas);
            copy.hasDetectAreas = true;
        }
        const Node *actions = Present(doc, "Action");
        if (actions != nullptr && actions->isArray()) {
            for (const Node &element : *actions) {
                int32_t type = -1;
                std::string output;
                if (!ReadAction(element, &type, &output)) {
                    return false;
                }
                // A missing, zero or negative type ends here. When two elements share a type, the
                // later output replaces the earlier one.
                if (type > 0) {
                    copy.outputMap[type] = std::move(output);
                }
            }
        }
        return true;
    });
}

std::string WJsonUtils::carDetectionPolicyToJson(const CarDetectionPolicyInfo &policy, int32_t policyType) {
    std::string out;
    out.reserve(128 + policy.scheduleList.size() * 56 + policy.outputMap.size() * 64);
    Writer w(&out);
    w.beginObject();
    w.key("Action");
    w.beginArray();
    for (const auto &entry : policy.outputMap) {
        w.beginObject();
        w.key("AIIoTType");
        w.number(entry.first);
        // Not the thread's document: a caller may build while it reads one.
        thread_local orvel::json::Doc output;
        // Parsing again lets the stored text, line feed included, be nested as a value instead of
        // a quoted string. An action stored without an output is written with its type alone.
        if (output.parse(entry.second)) {
            w.key("OutPut");
            w.value(output.root());
        }
        w.endObject();
    }
    w.endArray();
    // For other policy types the areas are left out even when the record holds them. Both keys
    // sort between "Action" and "Interval", hence the place of this block.
    if (policyType == 1029) {
        // Areas the device holds go back as they came: a save that changed only the sensitivity must not wipe them.
        w.key("DetectAreaList");
        if (policy.hasDetectAreas) {
            // detectAreaList is already JSON; text() would turn the array into one quoted string.
            w.raw(policy.detectAreaList);
        } else {
            w.beginArray();
            w.endArray();
        }
        w.key("DetectAreaStatus");
        if (policy.hasDetectAreas) {
            w.text(policy.detectAreaStatus);
        } else {
            w.number(0);
        }
    }
    w.key("Interval");
    w.number(policy.interval);
    w.key("Schedule");
    w.beginArray();
    for (const win::AlarmBussTimeNode &period : policy.scheduleList) {
        w.beginObject();
        w.key("EndTime");
        w.number(period.endTime);
        w.key("StartTime");
        w.number(period.startTime);
        w.key("Week");
        w.number(period.week);
        w.endObject();
    }
    w.endArray();
    w.key("Sensitive");
    w.number(policy.sensitive);
    w.key("Status");
    w.flag(policy.status);
    w.endObject();
    return Finish(std::move(out));
}

// There is no default label, so a value outside the three cases leaves the switch and gets the
// empty name.
std::string WJsonUtils::eventTypeName(win::DeviceEventType type) {
    switch (type) {
        case win::Motion:
            return "Motion";
        case win::Human:
            return "Human";
        case win::Face:
            return "Face";
    }
    return std::string();
}
