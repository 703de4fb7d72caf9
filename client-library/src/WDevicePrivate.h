// The device operations that WDevice and the other per-device facades share: a value object holding one device id.
#ifndef WDEVICEPRIVATE_H
#define WDEVICEPRIVATE_H

#include <list>
#include <string>

#include <nimbal.h>

#include "WCallbackCenter.h"
#include "WCallbackInterface.h"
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

    // The device's built-in AI/IoT entries in list order (SDK records); empty when the SDK holds none.
    std::list<stru_CFG_AIIOT_NODE *> getInnerIotList() const;
    bool hasIotHubAbility(int aiIotType) const;

    std::string deviceId;
};

#endif
