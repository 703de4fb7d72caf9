// WDevice: sound files, timer and alarm policies, firmware upgrade and maintenance commands.
#include "WDevice.h"

#include "WDevicePrivate.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

bool WDevice::getDeviceSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb) const {
    return orvel::GetDeviceSoundFileList(d_->deviceId, cb);
}

bool WDevice::playDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const {
    return d_->playDeviceSoundFile(name, cb);
}

// The empty name selects the alarm sound, so playDeviceSoundFile with an empty name does the same.
bool WDevice::playDeviceAlarmAudio(const WCallbackInterface<int> &cb) const {
    return d_->playDeviceSoundFile(std::string(), cb);
}

bool WDevice::deleteDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_DeletePeerSoundFile(reqId, d_->deviceId.c_str(), name.c_str());
           }) == 0;
}

// Posted, so there is no result to test: a refused push reaches cb as a failure. The path goes to
// the SDK as given.
void WDevice::pushDeviceSoundFile(const std::string &path, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(
        cb, [&](uint32_t reqId) { return ORV_SDK(NQ_PushSoundFile, reqId, d_->deviceId.c_str(), path.c_str()); });
}

// Two requests in a row: the upload yields a file id, then the notice tells the device to fetch
// that file. cb hears one outcome for both, whichever step ends it.
void WDevice::uploadSound2Device(const std::string &path, const WCallbackInterface<int> &cb) const {
    // cb waits under the notice's id from the start: an owner destroyed during the upload ends the notice too.
    const std::string deviceId = d_->deviceId;
    // The flags keep the upload's message but not its code as data: an upload failing with code 5
    // gives cb code 5, that message and data 0. The upload runs inside this call, so its lambda
    // may borrow path; the notice is sent later, so its lambda owns a copy of the device id.
    orvel::UploadThenSend(
        cb, cb.timeout, {true, false},
        [&](uint32_t uploadId) {
            return ORV_SDK(NQ_UploadSoundFile, uploadId, path.c_str(), static_cast<const char *>(nullptr));
        },
        [deviceId](uint32_t noticeId, const std::string &fileId) {
            return NQ_NoticeDevDownloadSound(noticeId, deviceId.c_str(), fileId.c_str());
        });
}

void WDevice::noticeDownloadSoundFIle(const std::string &fileId, const WCallbackInterface<int> &cb) const {
    d_->noticeDownloadSoundFile(fileId, cb);
}

// A null policy is refused without reaching the SDK, and the result is false.
bool WDevice::setTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const {
    return d_->setTimerPolicy(policy, cb);
}

// Takes a whole schedule list through a different SDK call. Both overloads accept a pointer first,
// so a bare nullptr is ambiguous and needs a cast.
bool WDevice::setTimerPolicy(stru_QUIL_LIST *schedule, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_SetOldTimerRecord(reqId, d_->deviceId.c_str(), schedule); }) == 0;
}

bool WDevice::deleteTimerPolicy(int policyId, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_DeleteTimerPolicy(reqId, d_->deviceId.c_str(), static_cast<uint32_t>(policyId));
           }) == 0;
}

bool WDevice::setAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const {
    return d_->setAlarmPolicy(policy, cb);
}

// The type, entry id and policy id together name the policy. The one made by setMotionAllDayAlarm
// has type 1000 and policy id 100.
bool WDevice::deleteAlarmPolicy(int aiIotType, long long aiIotId, int policyId,
                                const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_DeleteAlarmPolicy(reqId, d_->deviceId.c_str(), static_cast<uint32_t>(aiIotType),
                                           static_cast<uint64_t>(aiIotId), static_cast<uint32_t>(policyId));
           }) == 0;
}

bool WDevice::setMotionAllDayAlarm(const WCallbackInterface<int> &cb) const { return d_->setMotionAllDayAlarm(cb); }

// True means only that the SDK accepted the query; the version details arrive in cb.
bool WDevice::checkDeviceVersion(const WCallbackInterface<WDevCheckVersionCallback> &cb) const {
    return orvel::SendRequest(cb,
                              [&](uint32_t reqId) { return NQ_CheckPeerDevVersion(reqId, d_->deviceId.c_str()); }) == 0;
}

// If the start is refused, the status registration of an earlier upgrade is put back in the index
// and stays in force; it is removed only once the new start is accepted.
bool WDevice::upgradeDeviceVersion(const WCallbackInterface<WDevUpgradeStatusCallback> &statusCb,
                                   const WCallbackInterface<int> &resultCb) const {
    return d_->upgradeDeviceVersion(statusCb, resultCb);
}

// Sends the stop command only. The status callback given to upgradeDeviceVersion is not removed
// here, so its owner must still be ready for reports.
bool WDevice::stopUpgradeByDeviceVersion(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_SetPeerStopUpgrade(reqId, d_->deviceId.c_str()); }) ==
           0;
}

bool WDevice::resetDeviceFireCfg(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_ReSetPeerFireSetting(reqId, d_->deviceId.c_str()); }) == 0;
}

// The result tells whether the command was accepted, not how the test went; that comes through cb.
bool WDevice::testPeerBtModules(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return ORV_SDK(Nq_TestPeerBtMoudles, reqId, d_->deviceId.c_str()); }) == 0;
}
