/*
 * Sends a robot's movement, light and show commands and passes sound file requests on to shared
 * helpers. The start, stop and switch methods all funnel into control, which turns a control
 * number and a module name into JSON and sends it under an AI/IoT type. The device id is the one
 * piece of state, and no command checks isSupported first, so that is left to the caller.
 */
#include "WRoboticDogCtrl.h"

#include "WDevicePrivate.h"
#include "WJsonUtils.h"

namespace {

constexpr int kRobotDeviceType = 10;
// The AI/IoT types of the robot's commands.
constexpr int kMotion = 1095;
constexpr int kOneClickShow = 1050;
constexpr int kLight = 1094;

}  // namespace

WRoboticDogCtrl::WRoboticDogCtrl(const std::string &deviceId) : deviceId_(deviceId) {}

bool WRoboticDogCtrl::isSupported() {
    if (deviceId_.empty()) {
        return false;
    }
    // A device the SDK has no record of counts as not supported.
    const stru_NQ_DEVICE_INFO *info = NQ_GetDevInfo(deviceId_.c_str());
    return info != nullptr && info->DevType == static_cast<uint32_t>(kRobotDeviceType);
}

bool WRoboticDogCtrl::control(int aiIotType, int ctrlType, const char *module, const WCallbackInterface<int> &cb) {
    // The device object is a temporary made for this one call, so nothing of it carries over
    // between commands.
    return WDevicePrivate(deviceId_).ctrlDevFunc(aiIotType, WJsonUtils::robotCtrlToJson(ctrlType, module), cb);
}

bool WRoboticDogCtrl::startWalking(int ctrlType, const WCallbackInterface<int> &cb) {
    return control(kMotion, ctrlType, "Walking", cb);
}
// Stopping is the same command as starting, with control number 0. The module name says which
// movement ends, so it must match the one used to start.
bool WRoboticDogCtrl::stopWalking(const WCallbackInterface<int> &cb) { return control(kMotion, 0, "Walking", cb); }
bool WRoboticDogCtrl::startFrontLifting(int ctrlType, const WCallbackInterface<int> &cb) {
    return control(kMotion, ctrlType, "FrontLifting", cb);
}
bool WRoboticDogCtrl::stopFrontLifting(const WCallbackInterface<int> &cb) {
    return control(kMotion, 0, "FrontLifting", cb);
}
bool WRoboticDogCtrl::startRearLifting(int ctrlType, const WCallbackInterface<int> &cb) {
    return control(kMotion, ctrlType, "RearLifting", cb);
}
bool WRoboticDogCtrl::stopRearLifting(const WCallbackInterface<int> &cb) {
    return control(kMotion, 0, "RearLifting", cb);
}
bool WRoboticDogCtrl::startLifting(int ctrlType, const WCallbackInterface<int> &cb) {
    return control(kMotion, ctrlType, "Lifting", cb);
}
bool WRoboticDogCtrl::stopLifting(const WCallbackInterface<int> &cb) { return control(kMotion, 0, "Lifting", cb); }
bool WRoboticDogCtrl::setOneClickShowState(bool on, const WCallbackInterface<int> &cb) {
    // Switches use the same number as movements do, 1 for on and 0 for off.
    return control(kOneClickShow, on ? 1 : 0, "OneClickShow", cb);
}
bool WRoboticDogCtrl::setLightState(bool on, const WCallbackInterface<int> &cb) {
    return control(kLight, on ? 1 : 0, "Switch", cb);
}

bool WRoboticDogCtrl::playSoundFile(const std::string &name, const WCallbackInterface<int> &cb) {
    return orvel::PlayDeviceSoundFile(deviceId_, name, cb);
}

bool WRoboticDogCtrl::getSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb) {
    return orvel::GetDeviceSoundFileList(deviceId_, cb);
}
