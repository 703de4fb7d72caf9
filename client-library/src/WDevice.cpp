/*
 * Answers questions about one device and sends it commands through the SDK, with the id held in d_
 * telling the SDK which device is meant. A query reads the SDK's record at the moment of the call
 * and, when there is none, gives a fallback such as 0, -1, 1 or an empty list. A command runs
 * inside SendRequest or PostRequest, which supply the request id, or is passed on to d_. Where a
 * command with a callback returns a bool, it tells only whether the request got started. The flip
 * and mirror commands read the current state first and derive the new one from it.
 */
#include "WDevice.h"

#include <cstring>
#include <limits>

#include "WConverters.h"
#include "WDevicePrivate.h"

namespace {

// isSupperTimeLighting accepts a company id only at exactly this length, so a blank or shortened
// one cannot match.
constexpr int kCompanyIdLength = 16;

}  // namespace

// Each object owns a WDevicePrivate of its own: made here, cloned on copy and deleted by the
// destructor. Two objects sharing one would delete it twice.
WDevice::WDevice(const std::string &deviceId) : d_(new WDevicePrivate(deviceId)) {}
WDevice::WDevice(const WDevice &other) : d_(new WDevicePrivate(*other.d_)) {}
WDevice &WDevice::operator=(const WDevice &other) {
    // Assignment copies the contents and leaves the pointer alone, so each side still owns exactly
    // one private part. Assigning an object to itself skips the copy.
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}
WDevice::~WDevice() { delete d_; }

// ---- queries ----

stru_NQ_DEVICE_INFO *WDevice::getDeviceInfo() const { return NQ_GetDevInfo(d_->deviceId.c_str()); }

// Gives 0 when the SDK has no record, which a caller cannot tell from a version reported as 0.
int WDevice::getDeviceSdkVersion() const {
    const stru_NQ_DEVICE_INFO *info = getDeviceInfo();
    return info != nullptr ? static_cast<int>(info->SdkVersion) : 0;
}

int WDevice::getCameraCount() const { return d_->cameraCount(); }

std::list<stru_CFG_CAMERA_NODE *> WDevice::getCameraList() const {
    std::list<stru_CFG_CAMERA_NODE *> cameras;
    // The count is read again for each id: the SDK may apply a new Camera item meanwhile.
    for (int camId = 0; camId < getCameraCount(); ++camId) {
        // An id without a record is skipped, so a position in the list is not a camera id: with a
        // count of 3 and no record for id 1, the second entry is camera 2.
        if (stru_CFG_CAMERA_NODE *camera = getCameraInfo(camId)) {
            cameras.push_back(camera);
        }
    }
    return cameras;
}

stru_CFG_CAMERA_NODE *WDevice::getCameraInfo(int camId) const { return NQ_GetCameraInfo(d_->deviceId.c_str(), camId); }

win::LensPropInfo WDevice::getLensPropInfo(int camId) const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(camId);
    return camera != nullptr ? orvel::toLensPropInfo(camera) : win::LensPropInfo();
}

// A missing record gives -1, so that lens 0 stays a valid answer.
int WDevice::getCurrentLensId(int camId) const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(camId);
    return camera != nullptr ? static_cast<int>(camera->CurrentLenID) : -1;
}

// Speaks for camera 0 only. Without its record the answer is 1, not 0, so a caller that loops over
// the streams still gets one round.
int WDevice::getCameraStreamCount() const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    return camera != nullptr ? static_cast<int>(camera->StreamCount) : 1;
}

bool WDevice::isSupportAutoSwitchStream() const {
    const stru_NQ_APP_SETTING *setting = NQ_GetPeerAppSetting(d_->deviceId.c_str());
    return setting != nullptr && setting->AutoSwitchMode != 0;
}

// Here -1 marks a missing record apart from an ability of 0. getOutputVolume below makes no such
// difference: its 0 may be a real volume or a missing record.
int WDevice::getRingToneDecAbility() const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    return camera != nullptr ? static_cast<int>(camera->RingToneDecAbility) : -1;
}

int WDevice::getOutputVolume() const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    return camera != nullptr ? static_cast<int>(camera->Volumn) : 0;
}

std::vector<stru_NQ_STREAM_NODE *> WDevice::getCameraStreamList(int camId) const {
    std::vector<stru_NQ_STREAM_NODE *> streams;
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(camId);
    if (camera != nullptr) {
        // The pointers lead into the camera record's own list and are not copies. The caller must
        // not free them, and they are good only while the SDK keeps those records.
        orvel::ForEachRecord<stru_NQ_STREAM_NODE>(&camera->struStreamerList, [&](const stru_NQ_STREAM_NODE &node) {
            streams.push_back(const_cast<stru_NQ_STREAM_NODE *>(&node));
        });
    }
    return streams;
}

std::vector<ST_NQ_AUDIO_NODE> WDevice::getAudioParmList(int camId) const {
    std::vector<ST_NQ_AUDIO_NODE> audio;
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(camId);
    if (camera != nullptr) {
        // Unlike getCameraStreamList, this copies the nodes by value, so the vector's elements do
        // not point at the SDK's nodes.
        orvel::ForEachRecord<ST_NQ_AUDIO_NODE>(&camera->struAudioList,
                                               [&](const ST_NQ_AUDIO_NODE &node) { audio.push_back(node); });
    }
    return audio;
}

bool WDevice::isOldDevice() const { return NQ_CheckBoolOldDevice(d_->deviceId.c_str()) != 0; }

stru_NQ_INNERIOT_INFO *WDevice::getInnerIotInfo() const { return NQ_GetInnerIotInfo(d_->deviceId.c_str()); }

bool WDevice::hasIotHubAbility(int aiIotType) const { return d_->hasIotHubAbility(aiIotType); }

bool WDevice::getCamInversionRotateAbility() const {
    // An old device counts as able without a look at its camera record. For the others a missing
    // record means no ability.
    if (isOldDevice()) {
        return true;
    }
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    return camera != nullptr && camera->InversionAbility != 0;
}

win::CameraRotateType WDevice::getCurInversionRotateType() const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    // A missing record gives 0, a value with no bit set. From that, inversionCamera would go on to
    // RotateVerticalNormal, while mirrorCamera finds no mirror state to swap and gives up.
    return static_cast<win::CameraRotateType>(camera != nullptr ? static_cast<int>(camera->InversionType) : 0);
}

bool WDevice::hasOsdSetAbility(win::OSDDisplayType type) const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    // The ability is a bit mask and type the bit asked for: with an ability of 6, type 2 gives 6 &
    // 2 = 2 and so true, type 1 gives 0 and so false. A type with several bits passes if one of
    // them is set.
    return camera != nullptr && (camera->OSDSetAbility & static_cast<uint32_t>(type)) != 0;
}

bool WDevice::isSupperTimeLighting() const {
    const stru_CFG_CAMERA_NODE *camera = getCameraInfo(0);
    if (camera == nullptr) {
        return false;
    }
    // A mode other than 0 settles the question alone: 1 is yes, and a 2 would be no whatever the
    // company id says. Only 0 leads on to the comparison of company ids.
    if (camera->FullColorMode != 0) {
        return camera->FullColorMode == 1;
    }
    const stru_NQ_DEVICE_INFO *info = getDeviceInfo();
    // The field may come without a terminating NUL: read it no further than its size.
    const std::string companyId = info != nullptr ? orvel::FieldText(info->CompanyID) : std::string();
    // The length test comes on top of the equality, so two empty ids, though equal, do not give
    // true.
    return companyId.size() == kCompanyIdLength && companyId == orvel::appCompanyId();
}

std::vector<win::DeviceEventTypeInfo> WDevice::getDeviceEventInfoList() const {
    const stru_NQ_ALGORITHM_INFO *events = NQ_GetAlgorithmEvents(d_->deviceId.c_str());
    if (events == nullptr) {
        return {};
    }
    const stru_NQ_AI_INFO *ai = NQ_GetAiInfo(d_->deviceId.c_str());
    // A device without an AI record still gets its event list, with withFace false.
    const bool withFace = ai != nullptr && ai->AiFaceDiscernAbility != 0;
    return orvel::toDeviceEventTypeInfoList(&events->struEventList, withFace);
}

std::vector<win::SimCardInfo> WDevice::getDeviceSimInfoList() const {
    const stru_NQ_DEVICE_INFO *info = getDeviceInfo();
    // The slot list is read only if the record reports the ability; with SIMAbility 0 the result
    // is empty even if slots are present.
    if (info == nullptr || info->SIMAbility == 0) {
        return {};
    }
    return orvel::toSimCardInfoList(&info->struSimSlotList);
}

str_NQ_ENERGYMODEL_INFO *WDevice::getEnergyModelInfo() const { return NQ_GetEnergyModelInfo(d_->deviceId.c_str()); }

stru_ST_NQ_GB_CONFIG *WDevice::getGBConfig() const { return NQ_GetGBCfgInfo(d_->deviceId.c_str()); }

// ---- commands ----

bool WDevice::getZoneAndTime(const WCallbackInterface<WDeviceZoomCallback> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerZoneAndTime(reqId, d_->deviceId.c_str()); }) ==
           0;
}

bool WDevice::getCurNetworkInfo(const WCallbackInterface<stru_NQ_NETWORK_INFO> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerCurNetInfo(reqId, d_->deviceId.c_str()); }) ==
           0;
}

bool WDevice::getWifiList(const WCallbackInterface<WDeviceWifiCallback> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerWifiList(reqId, d_->deviceId.c_str()); }) == 0;
}

bool WDevice::setZoneAndTime(const std::string &time, int zone, int syncFlag, bool dstUseFlag,
                             const std::string &area, int timeMode, const WCallbackInterface<int> &cb) const {
    // The lambda refers to this method's arguments and to the character data of its strings, so it
    // has to run before SendRequest returns and must not be stored for later. The same holds for
    // the other commands here.
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerZoneAndTime(reqId, d_->deviceId.c_str(), time.c_str(), zone, syncFlag,
                                            dstUseFlag ? 1 : 0, area.c_str(), timeMode);
           }) == 0;
}

bool WDevice::rebootDevice(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_SetPeerReboot(reqId, d_->deviceId.c_str()); }) == 0;
}

bool WDevice::returnToFactorySettings(const WCallbackInterface<int> &cb) const {
    return d_->returnToFactorySettings(cb);
}

bool WDevice::setDeviceName(const std::string &name, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerDevName(reqId, d_->deviceId.c_str(), name.c_str());
           }) == 0;
}

bool WDevice::setMicStatus(int status, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerMicPhoneStatus(reqId, d_->deviceId.c_str(), 0, status);
           }) == 0;
}

bool WDevice::setCamOpenFlag(bool open, int camId, const WCallbackInterface<int> &cb) const {
    return d_->setCamOpenFlag(open, camId, cb);
}

// The short form means camera 0.
bool WDevice::setCamOpenFlag(bool open, const WCallbackInterface<int> &cb) const {
    return d_->setCamOpenFlag(open, 0, cb);
}

bool WDevice::setCamIRMode(int mode, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetPeerCamIrRedWorkMode(reqId, d_->deviceId.c_str(), 0, mode);
           }) == 0;
}

bool WDevice::setCamInversionRotateType(win::CameraRotateType type, const WCallbackInterface<int> &cb) const {
    return d_->setCamInversionRotateType(type, cb);
}

bool WDevice::inversionCamera(const WCallbackInterface<int> &cb) const {
    const bool old = isOldDevice();
    // The ability test is for newer devices only; an old one goes straight on, since
    // getCamInversionRotateAbility would give true for it anyway.
    if (!old && !getCamInversionRotateAbility()) {
        return false;
    }
    const int t = getCurInversionRotateType();
    // Turns only the vertical part over: normal becomes flipped, and a state without the normal
    // bit, 0 included, becomes normal.
    int v = (t & win::RotateVerticalNormal) != 0 ? win::RotateVerticalFlipped : win::RotateVerticalNormal;
    // The new value replaces the whole state, so the mirror part has to be carried over or a
    // vertical flip would also drop the mirroring. Flipped is tested first and wins if both bits
    // are set. An old device gets the vertical part alone, as it has no mirroring.
    if (!old) {
        if ((t & win::RotateMirrorFlipped) != 0) {
            v |= win::RotateMirrorFlipped;
        } else if ((t & win::RotateMirrorNormal) != 0) {
            v |= win::RotateMirrorNormal;
        }
    }
    return d_->setCamInversionRotateType(static_cast<win::CameraRotateType>(v), cb);
}

bool WDevice::mirrorCamera(const WCallbackInterface<int> &cb) const {
    const bool old = isOldDevice();
    if (old || !getCamInversionRotateAbility()) {
        return false;  // the old protocol offers no mirroring
    }
    const int t = getCurInversionRotateType();
    // The vertical part is kept by choosing between two values in each branch below. A state
    // without the normal bit takes the second value, as if it were flipped.
    const bool vertical1 = (t & win::RotateVerticalNormal) != 0;
    int v;
    if ((t & win::RotateMirrorFlipped) != 0) {
        // Each result is a sum of two bits: 5 is 4 + 1 and 6 is 4 + 2, against 9 as 8 + 1 and 10
        // as 8 + 2 in the other branch. The mirror state thus picks the 4 or the 8, the vertical
        // state the 1 or the 2.
        v = vertical1 ? 5 : 6;
    } else if ((t & win::RotateMirrorNormal) != 0) {
        v = vertical1 ? 9 : 10;
    } else {
        // With neither mirror bit set there is nothing to turn over, so no request is sent and cb
        // is not used.
        return false;
    }
    return d_->setCamInversionRotateType(static_cast<win::CameraRotateType>(v), cb);
}

bool WDevice::switchCameraLensLenId(int lenId, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SwitchPeerCamLen(reqId, d_->deviceId.c_str(), lenId);
           }) == 0;
}

bool WDevice::setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir dir, double zoomValue, int lenId,
                                const WCallbackInterface<int> &cb) const {
    return d_->setLenFocalLength(ctrlType, dir, zoomValue, lenId, cb);
}

// Starting and stopping are one command that differs in the control type, 1 here and 0 in
// stopFocalLength. Both pass a zoom value of 0.0; a caller with a value of its own uses
// setLenFocalLength.
bool WDevice::startFocalLength(win::CtrlLenFocalLengthDir dir, int lenId, const WCallbackInterface<int> &cb) const {
    return d_->setLenFocalLength(1, dir, 0.0, lenId, cb);
}

bool WDevice::stopFocalLength(win::CtrlLenFocalLengthDir dir, int lenId, const WCallbackInterface<int> &cb) const {
    return d_->setLenFocalLength(0, dir, 0.0, lenId, cb);
}

void WDevice::setOutputVolume(int volume, const WCallbackInterface<int> &cb) const { d_->setOutputVolume(volume, cb); }

bool WDevice::setIndicatorLightState(bool on, const WCallbackInterface<int> &cb) const {
    return d_->setIndicatorLightState(on, cb);
}

bool WDevice::awakeLowPowerDevice(const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_SetLowPowerDevAwake(reqId, d_->deviceId.c_str()); }) ==
           0;
}

bool WDevice::setAcceptDevCallStatus(bool accept, const WCallbackInterface<int> &cb) const {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_SetAcceptDevCallStatus(reqId, d_->deviceId.c_str(), accept ? 1 : 0);
           }) == 0;
}

void WDevice::setEnergyWorkModel(int workType, int modeId, const WCallbackInterface<int> &cb) const {
    // The SDK's return value goes to PostRequest and not to the caller, so unlike the bool
    // commands this one gives no direct sign of a refused request. The other void commands built
    // on PostRequest work alike.
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_SetPeerEnergyWorkType(reqId, d_->deviceId.c_str(), workType, modeId);
    });
}

void WDevice::setDeviceOsdInfo(const std::string &name, win::DisplayOrientation position,
                               const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_SetPeerCamOsdInf(reqId, d_->deviceId.c_str(), name.c_str(), static_cast<int>(position));
    });
}

void WDevice::setDeviceOsdOpenFlag(win::OSDDisplayType type, int displayFlag, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_SetPeerCamOsdOpenFlag(reqId, d_->deviceId.c_str(), static_cast<int>(type), displayFlag);
    });
}

void WDevice::setGBConfig(stru_ST_NQ_GB_CONFIG *config, const WCallbackInterface<int> &cb) const {
    orvel::PostRequest(cb, [&](uint32_t reqId) { return NQ_SetGBCfgInfo(reqId, d_->deviceId.c_str(), config); });
}

void WDevice::getModelGeneralInfo(int aiIotType, win::ModelGeneralType type,
                                  const WCallbackInterface<std::string> &cb) const {
    // FishEnv is the only type with an item name; the other types share one default text, so the
    // SDK call does not tell them apart.
    const char *item = type == win::FishEnv ? "FishEnv" : "";
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_GetModelGeneralInfo(reqId, d_->deviceId.c_str(), static_cast<uint32_t>(aiIotType), 0, item);
    });
}

// Takes 1 to 65535 bytes; a length of 65536 would become 0 in the cast to 16 bits. True means the
// SDK queued exactly length bytes, so a smaller count is reported as a failure like 0 or -1. There
// is no callback: the return value is the whole answer.
bool WDevice::sendCustomData(char *data, int length) const {
    // The SDK's length is 16 bits: a longer block would be cut without a word, so it is refused whole.
    if (data == nullptr || length <= 0 || length > std::numeric_limits<uint16_t>::max()) {
        return false;
    }
    // The SDK gives the bytes it queued (0 without a peer link, -1 when nothing was queued).
    return NQ_SendCustomData(d_->deviceId.c_str(), reinterpret_cast<const uint8_t *>(data),
                             static_cast<uint16_t>(length)) == length;
}
