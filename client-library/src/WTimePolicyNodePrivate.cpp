/*
 * Builds, holds and sends one timer policy. loadById looks for the policy in the device's list and
 * hands the match to fill, or falls back on applyDefaults. On the way out, send draws a request id
 * and sendAs copies the fields into an SDK record on its stack, hangs the outputs on it and frees
 * them after the call. Cruise parameters have no fields of their own: they live as JSON text in
 * the output of type kCruise, which cruiseParam parses and setCruiseParam rewrites.
 */
#include "WTimePolicyNodePrivate.h"

#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"
#include "orvel_request.h"

namespace {

constexpr int kCruise = 1006;
constexpr int kLoopToNextDay = 2;

// Literal defaults, written as they stand (member order and all), without a line feed.
constexpr const char *kRecordOutput = "{\"CtrlType\":\"1\",\"Duration\":\"600\",\"StreamID\":\"0\"}";
constexpr const char *kSnapshotOutput = "{\"GifFlag\":\"0\",\"Interval\":\"180\",\"PicType\":\"2\"}";
constexpr const char *kLampOutput = "{\"CtrlType\":\"1\"}";
constexpr const char *kCruiseOutput = "{\"CtrlType\":\"1\",\"CruiseId\":\"1\",\"DelayTime\":\"0\"}";

}  // namespace

// Chooses by policyId, so that must be set first; it and deviceId are left as they are. 127 has
// the seven low bits set, one for each day, and 86399 is 24 * 3600 - 1, the last second of a day.
void WTimePolicyNodePrivate::applyDefaults() {
    inUse = true;
    openFlag = false;
    weekFlags = 127;
    startTime = 0;
    endTime = 86399;
    loopType = 0;
    day.clear();
    // Assigned, not rebuilt: an entry made anew in place keeps its storage.
    if (policyId == 1 || policyId == 2) {
        policyName = "time_" + std::to_string(policyId);
        outputs = {
            {1002, 0, kRecordOutput}, {1005, 0, kSnapshotOutput}, {1010, 0, kRecordOutput}, {1011, 0, kSnapshotOutput}};
    } else if (policyId == 20) {
        policyName = "1007_20";
        outputs = {{1007, 0, kLampOutput}};
    } else if (policyId >= 100600 && policyId <= 100699) {
        policyName = std::to_string(policyId);
        // resize keeps an output that is already there, so each of its members is set below to
        // replace older values.
        outputs.resize(1);
        outputs[0].aiIotType = kCruise;
        outputs[0].aiIotId = 0;
        outputs[0].output = kCruiseOutput;
    } else {
        policyName.clear();
        outputs.clear();
    }
}

void WTimePolicyNodePrivate::fill(const str_nq_timepolicy_node &record) {
    policyId = static_cast<int32_t>(record.PolicyID);
    inUse = record.uiUsed != 0;
    openFlag = record.OpenFlag != 0;
    weekFlags = static_cast<int32_t>(record.Week);
    startTime = static_cast<int32_t>(record.StartTime);
    endTime = static_cast<int32_t>(record.EndTime);
    loopType = static_cast<int32_t>(record.LoopType);
    day = orvel::FieldText(record.Day);
    policyName = orvel::FieldText(record.PolicyName);
    outputs = orvel::toPolicyOutputList(&record.struActionList);
}

void WTimePolicyNodePrivate::loadById(const std::string &device) {
    bool found = false;
    orvel::ForEachRecord<str_nq_timepolicy_node>(
        NQ_GetTimerPolicyList(device.c_str()), [&](const str_nq_timepolicy_node &record) {
            // The lambda cannot end the walk through a return value, so found makes the first
            // match win and later records with the same id are passed over.
            if (!found && record.uiUsed != 0 && record.PolicyID == static_cast<uint32_t>(policyId)) {
                fill(record);
                found = true;
            }
        });
    if (!found) {
        applyDefaults();
    }
}

// An end other than 0 leaves loopType unchanged. For example, setPeriod(72000, 0) stores both
// times and sets loopType to 2.
void WTimePolicyNodePrivate::setPeriod(int start, int end) {
    startTime = start;
    endTime = end;
    if (end == 0) {
        loopType = kLoopToNextDay;
    }
}

// Without a cruise output the result is 1, 1, 0, the same values as in kCruiseOutput.
win::PolicyCruiseParam WTimePolicyNodePrivate::cruiseParam() const {
    win::PolicyCruiseParam param;
    param.ctrlType = 1;
    param.cruiseId = 1;
    param.delayTime = 0;
    for (const win::PolicyOutputNode &output : outputs) {
        if (output.aiIotType == kCruise) {
            // Members the text lacks, and all of them when it does not parse, keep the starting values.
            WJsonUtils::jsonToCruiseParam(output.output, param);
            break;
        }
    }
    return param;
}

// Replaces the text of the first cruise output, the one cruiseParam reads, and keeps the other
// outputs; if there is none, one with id 0 is appended.
void WTimePolicyNodePrivate::setCruiseParam(const win::PolicyCruiseParam &param) {
    std::string text = WJsonUtils::cruiseParamToJson(param);
    for (win::PolicyOutputNode &output : outputs) {
        if (output.aiIotType == kCruise) {
            output.output = std::move(text);
            return;
        }
    }
    outputs.push_back({kCruise, 0, std::move(text)});
}

int WTimePolicyNodePrivate::sendAs(const std::string &device, int reqId) const {
    // The SDK copies what it keeps: the record may live on the stack.
    str_nq_timepolicy_node policy{};
    str_nq_timepolicy_node *record = &policy;
    record->uiUsed = inUse ? 1 : 0;
    record->OpenFlag = openFlag ? 1 : 0;
    record->Week = static_cast<uint32_t>(weekFlags);
    record->StartTime = static_cast<uint32_t>(startTime);
    record->EndTime = static_cast<uint32_t>(endTime);
    record->PolicyID = static_cast<uint32_t>(policyId);
    record->LoopType = static_cast<uint32_t>(loopType);
    // The SDK reads both as terminated texts: cut to the field less one byte, never inside a UTF-8 character.
    orvel::PutField(record->Day, day);
    orvel::PutField(record->PolicyName, policyName);
    // Each at the head: the SDK gets the outputs in reverse order.
    const bool built = orvel::addActionRecords(&record->struActionList, outputs, true);
    // When the output list could not be built the SDK is not called, and -1 stands in for its
    // result.
    const int result = built ? NQ_SetTimerPolicy(orvel::SdkId(reqId), device.c_str(), record) : -1;
    // Runs on both paths and only after the SDK call, which reads the list through the record.
    orvel::freeQuilRecords(&record->struActionList);
    return result;
}

void WTimePolicyNodePrivate::send(const std::string &device, const WCallbackInterface<int> &cb) const {
    // The callback is registered before the SDK call, so an answer that comes quickly already
    // finds it.
    const int reqId = orvel::NewRequest(cb);
    WCallbackCenter::instance()->postFailure(reqId, sendAs(device, reqId));
}
