/*
 * Turns operations on one device id into SDK requests. Commands go through SendRequest, whose zero
 * result becomes true, or through PostRequest, which returns nothing and reports a refusal to the
 * callback; either way the device's answer comes later, under the drawn request id. The built-in
 * entry queries at the end make no request: they read records the SDK already holds and answer at
 * once.
 */
#include "WDevicePrivate.h"

#include "WConverters.h"
#include "WJsonUtils.h"
#include "WLibraryInfo.h"

namespace {

constexpr uint32_t kStatusLamp = 1008;
constexpr uint32_t kBuzzer = 1009;

}  // namespace

bool WDevicePrivate::returnToFactorySettings(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               WLibraryInfo::instance()->writeLog(1, __LINE__, "WDevicePrivate::returnToFactorySettings",
                                                  "重置复位设备 reqId:" + std::to_string(reqId));
               return NQ_ReturnToFactorySettings(reqId, deviceId.c_str());
           }) == 0;
}

bool WDevicePrivate::setCamOpenFlag(bool open, int camId, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerCamStatus(reqId, deviceId.c_str(), camId, open ? 1 : 0);
           }) == 0;
}

// The enum's numeric value goes to the SDK unchanged, so its enumerators must keep the SDK's
// numbering.
bool WDevicePrivate::setCamInversionRotateType(win::CameraRotateType type, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerCamInversionType(reqId, deviceId.c_str(), 0, static_cast<int>(type));
           }) == 0;
}

bool WDevicePrivate::setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir dir, double zoomValue, int lenId,
                                       const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetLenFocalLenth(reqId, deviceId.c_str(), 0, lenId, ctrlType, static_cast<int>(dir),
                                          zoomValue);
           }) == 0;
}

// The volume travels as text inside the JSON, so 40 is passed as "40". No range is enforced here.
void WDevicePrivate::setOutputVolume(int volume, const WCallbackInterface<int> &cb) const {
    setInIotBuss(kBuzzer, WJsonUtils::mapToJson({{"Volume", std::to_string(volume)}}), cb);
}

void WDevicePrivate::setInIotBuss(int aiIotType, const std::string &param, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        WLibraryInfo::instance()->writeLog(0, __LINE__, "WDevicePrivate::setInIotBuss",
                                           "iot type: " + std::to_string(aiIotType) + " Param: " + param);
        return NQ_SetPeerInIotBuss(reqId, deviceId.c_str(), static_cast<uint32_t>(aiIotType), 0, param.c_str());
    });
}

bool WDevicePrivate::setIndicatorLightState(bool on, const WCallbackInterface<int> &cb) const {
    // Built before the request is sent; the lambda borrows it by reference, which holds because
    // SendRequest runs the lambda before returning.
    const std::string param = WJsonUtils::robotCtrlToJson(on ? 1 : 0, std::string());
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_CtrlPeerAiIotDev(reqId, deviceId.c_str(), kStatusLamp, 0, param.c_str());
           }) == 0;
}

bool WDevicePrivate::ctrlDevFunc(int aiIotType, const std::string &param, const WCallbackInterface<int> &cb) const {
    // Zero-initialised so that the fields not set below reach the SDK as 0. The key lives on the
    // stack, so its address is valid only during this call.
    stru_NQ_PROP_KEY key{};
    key.AIIoTType = static_cast<uint32_t>(aiIotType);
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_CtrlDevFunc(reqId, deviceId.c_str(), &key, param.c_str());
           }) == 0;
}

// The list is new on each call, but its pointers lead to the SDK's own records: the caller must
// not free them.
std::list<stru_CFG_AIIOT_NODE *> WDevicePrivate::getInnerIotList() const {
    std::list<stru_CFG_AIIOT_NODE *> nodes;
    stru_NQ_INNERIOT_INFO *info = NQ_GetInnerIotInfo(deviceId.c_str());
    if (info == nullptr) {
        return nodes;
    }
    orvel::ForEachRecord<stru_CFG_AIIOT_NODE>(&info->struAIIoTList, [&](const stru_CFG_AIIOT_NODE &node) {
        nodes.push_back(const_cast<stru_CFG_AIIOT_NODE *>(&node));
    });
    return nodes;
}

// Also false when the SDK holds no information for the device, since the list is then empty; false
// alone doesn't prove that the entry is absent.
bool WDevicePrivate::hasIotHubAbility(int aiIotType) const {
    for (const stru_CFG_AIIOT_NODE *node : getInnerIotList()) {
        if (node->AIIoTType == static_cast<uint32_t>(aiIotType)) {
            return true;
        }
    }
    return false;
}
