// The sound-file, policy and upgrade operations of the shared device object.
#include "AlarmPropCache.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"
#include "WPolicyEventNodePrivate.h"
#include "orvel_request.h"

namespace {

constexpr int kMotionDetection = 1000;
constexpr int kEventNotification = 1013;
constexpr int kAllDayPolicyId = 100;

// How the all-day alarm notifies: written as it stands (member order and all), without a line feed.
constexpr const char *kNoticeOutput =
    "{\"EmailFlag\":\"0\",\"PushFlag\":\"3\",\"SMSFlag\":\"0\",\"Interval\":\"30\",\"StartTime\":\"0\","
    "\"EndTime\":\"86400\",\"SpanFlag\":\"0\"}";

}  // namespace

void orvel::UploadThenSend(const WCallbackInterface<int> &cb, int uploadTimeout, UploadFailure failure,
                           const std::function<int(uint32_t uploadId)> &upload,
                           std::function<int(uint32_t nextId, const std::string &fileId)> next) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    const int nextReq = NewRequest(cb);
    const bool tracked = static_cast<bool>(cb.function);
    // Runs inside the delivery of the text map and takes the int map's lock: the library nests the two only in this
    // direction.
    WCallbackInterface<std::string> uploaded(
        uploadTimeout, nullptr, [nextReq, tracked, failure, next = std::move(next)](WCallback<std::string> r) {
            WCallbackCenter *centre = WCallbackCenter::instance();
            WCallbackMap<int> &answers = centre->map<int>();
            if (r.code != 0) {
                WCallback<int> failed;
                failed.code = r.code;
                failed.message = failure.keepMessage ? r.message : std::string();
                failed.data = failure.codeAsData ? r.code : 0;
                answers.invoke(nextReq, failed, true);
                return;
            }
            // cb already heard its time-out, or its owner is gone: nothing is sent behind its back.
            if (tracked && !answers.contains(nextReq)) {
                return;
            }
            centre->postFailure(nextReq, next(SdkId(nextReq), r.data));
        });
    const int uploadReq = NewRequest(uploaded);
    centre->postFailure(uploadReq, upload(SdkId(uploadReq)));
}

bool orvel::PlayDeviceSoundFile(const std::string &deviceId, const std::string &name,
                                const WCallbackInterface<int> &cb) {
    return SendRequest(
               cb, [&](uint32_t reqId) { return NQ_PlayPeerSoundFile(reqId, deviceId.c_str(), name.c_str()); }) == 0;
}

bool orvel::GetDeviceSoundFileList(const std::string &deviceId, const WCallbackInterface<win::SoundFileNamePage> &cb) {
    return SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerSoundFileList(reqId, deviceId.c_str(), 0); }) == 0;
}

bool WDevicePrivate::playDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const {
    return orvel::PlayDeviceSoundFile(deviceId, name, cb);
}

void WDevicePrivate::noticeDownloadSoundFile(const std::string &fileId, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(
        cb, [&](uint32_t reqId) { return NQ_NoticeDevDownloadSound(reqId, deviceId.c_str(), fileId.c_str()); });
}

// A record that could not be built (memory) is refused like a send the SDK refuses.
bool WDevicePrivate::setTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return policy != nullptr ? NQ_SetTimerPolicy(reqId, deviceId.c_str(), policy) : -1;
           }) == 0;
}

void WDevicePrivate::postTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return policy != nullptr ? NQ_SetTimerPolicy(reqId, deviceId.c_str(), policy) : -1;
    });
}

bool WDevicePrivate::setAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return policy != nullptr ? NQ_SetAlarmPolicy(reqId, deviceId.c_str(), policy) : -1;
           }) == 0;
}

void WDevicePrivate::postAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return policy != nullptr ? NQ_SetAlarmPolicy(reqId, deviceId.c_str(), policy) : -1;
    });
}

bool WDevicePrivate::setMotionAllDayAlarm(const WCallbackInterface<int> &cb) const {
    AlarmPropCache cache(deviceId);
    loadAlarmPropCache(cache);
    const win::DeviceEventType kinds[] = {win::Motion, win::Human, win::Face};
    for (win::DeviceEventType kind : kinds) {
        setAlarmPropOpen(cache, kind);
    }
    for (win::DeviceEventType kind : kinds) {
        setAlarmPropSensitive(cache, kind);
    }
    // Every event, whether the device names its kind or not: each at the head, so Face, Human, Motion.
    std::vector<WPolicyEventNodePrivate> events;
    for (win::DeviceEventType kind : kinds) {
        WPolicyEventNodePrivate event;
        event.inUse = true;
        event.eventType = kind;
        event.openFlag = true;
        event.outputs.push_back({kEventNotification, 0, kNoticeOutput});
        events.push_back(std::move(event));
    }
    orvel::AlarmPolicyRecord policy(true, true, kMotionDetection, 0, kAllDayPolicyId,
                                    WJsonUtils::motionPropToJson(cache.props));
    for (const WPolicyEventNodePrivate &event : events) {
        policy.addEvent(event);
    }
    return setAlarmPolicy(policy.get(), cb);
}

bool WDevicePrivate::upgradeDeviceVersion(const WCallbackInterface<WDevUpgradeStatusCallback> &statusCb,
                                          const WCallbackInterface<int> &resultCb) const {
    WCallbackCenter *centre = WCallbackCenter::instance();
    const int startId = orvel::NewRequest(resultCb);
    // The status registration and its index entry come first: the device may report before the start call returns.
    const int statusId = orvel::NewRequest(statusCb);
    const int previous = centre->swapUpgradeRequest(deviceId, statusId);
    if (NQ_SetPeerStartUpgrade(orvel::SdkId(startId), deviceId.c_str()) != 0) {
        centre->swapUpgradeRequest(deviceId, previous, statusId);
        centre->map<WDevUpgradeStatusCallback>().remove(statusId);
        return false;
    }
    // The earlier upgrade's status registration is over: nothing reaches it through the index any more.
    if (previous != 0) {
        centre->map<WDevUpgradeStatusCallback>().remove(previous);
    }
    return true;
}

int WDevicePrivate::cameraCount() const {
    return NQ_GetDevInfo(deviceId.c_str()) == nullptr ? 1 : NQ_GetCameraCnt(deviceId.c_str());
}
