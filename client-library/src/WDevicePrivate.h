// The device operations that WDevice and the other per-device facades share: a value object holding one device id.
#ifndef WDEVICEPRIVATE_H
#define WDEVICEPRIVATE_H

#include <functional>
#include <list>
#include <string>

#include <nimbal.h>

#include "WCallbackCenter.h"
#include "WCallbackInterface.h"
#include "WEventRecords.h"
#include "WFeatureRecords.h"

namespace orvel {

// The application's company id (16 lower-case hexadecimal characters), a setting of the build: the same value the
// program hands to WClient::setAuthInfo.
const char *appCompanyId();

// A request of result type T: draws the id, binds the owner and registers cb (before the SDK is called, so an early
// answer finds it), then runs send(reqId) and gives the SDK's result.
template <typename T, typename Send>
int SendRequest(const WCallbackInterface<T> &cb, Send send) {
    const int reqId = static_cast<int>(NQ_GetOneReqId());
    WCallbackCenter::instance()->addCallback<T>(reqId, cb);
    return send(static_cast<uint32_t>(reqId));
}

// The same, reporting a refusal as -102 "Signal transmission failure" about 20 ms later.
template <typename T, typename Send>
void PostRequest(const WCallbackInterface<T> &cb, Send send) {
    const int reqId = static_cast<int>(NQ_GetOneReqId());
    WCallbackCenter::instance()->addCallback<T>(reqId, cb);
    WCallbackCenter::instance()->postFailure(reqId, send(static_cast<uint32_t>(reqId)));
}

// The sound-file sends the device facade and the robot share. Play asks the device to play the named file (an empty
// name plays its alarm sound); the list asks for its files of type 0. False when the SDK refused the request.
bool PlayDeviceSoundFile(const std::string &deviceId, const std::string &name, const WCallbackInterface<int> &cb);
bool GetDeviceSoundFileList(const std::string &deviceId, const WCallbackInterface<win::SoundFileNamePage> &cb);

// How a failed upload reaches the caller of a request that needed it.
struct UploadFailure {
    bool keepMessage;  // the upload's message, else an empty one
    bool codeAsData;   // data = the code, else 0
};

// A request that needs a file uploaded first. cb waits under the second request's id from now, so its time-out
// covers both steps and destroying its owner ends both; the upload waits under an id of its own with uploadTimeout
// and no owner. A failed (or refused) upload ends cb with the upload's code; a finished one sends next with the
// uploaded file's id, only while cb still waits (any time when cb has no function). Both sends are posted.
void UploadThenSend(const WCallbackInterface<int> &cb, int uploadTimeout, UploadFailure failure,
                    const std::function<int(uint32_t uploadId)> &upload,
                    std::function<int(uint32_t nextId, const std::string &fileId)> next);

}  // namespace orvel

// Acceptance operations return true when the SDK took the command; posted ones report a refusal through the centre.
class WDevicePrivate {
public:
    explicit WDevicePrivate(std::string id) : deviceId(std::move(id)) {}

    bool returnToFactorySettings(const WCallbackInterface<int> &cb) const;
    bool setCamOpenFlag(bool open, int camId, const WCallbackInterface<int> &cb) const;
    bool setCamInversionRotateType(win::CameraRotateType type, const WCallbackInterface<int> &cb) const;
    bool setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir dir, double zoomValue, int lenId,
                           const WCallbackInterface<int> &cb) const;
    // The "Buss" of the buzzer entry (1009): {"Volume": volume}.
    void setOutputVolume(int volume, const WCallbackInterface<int> &cb) const;
    void setInIotBuss(int aiIotType, const std::string &param, const WCallbackInterface<int> &cb) const;
    // The status lamp (1008) on or off.
    bool setIndicatorLightState(bool on, const WCallbackInterface<int> &cb) const;
    bool ctrlDevFunc(int aiIotType, const std::string &param, const WCallbackInterface<int> &cb) const;

    // Sound files and policies. An empty name plays the device's alarm sound. The policy records are the caller's,
    // read during the call. The post forms report a refusal as -102 instead of returning it.
    bool playDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const;
    void noticeDownloadSoundFile(const std::string &fileId, const WCallbackInterface<int> &cb) const;
    bool setTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const;
    void postTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const;
    bool setAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const;
    void postAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const;
    // Motion, human and face detection all day long, notifying through the event channel: one policy (type 1000,
    // policy id 100) with the device's detection properties switched on at sensitivity 80.
    bool setMotionAllDayAlarm(const WCallbackInterface<int> &cb) const;
    // Starts the firmware upgrade: resultCb hears the start command's answer, statusCb every status report until the
    // last. statusCb is registered before the start command goes out (a first report can't be lost) and replaces the
    // registration of an earlier upgrade of the device; a refused start removes it again and gives false.
    bool upgradeDeviceVersion(const WCallbackInterface<WDevUpgradeStatusCallback> &statusCb,
                              const WCallbackInterface<int> &resultCb) const;

    // NQ_GetCameraCnt when the SDK has the device's information, else 1.
    int cameraCount() const;

    // The device's built-in AI/IoT entries in list order (SDK records); empty when the SDK holds none.
    std::list<stru_CFG_AIIOT_NODE *> getInnerIotList() const;
    bool hasIotHubAbility(int aiIotType) const;

    std::string deviceId;
};

#endif
