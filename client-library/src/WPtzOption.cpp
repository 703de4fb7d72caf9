/*
 * Reports what a device's cameras can do in pan, tilt, zoom, focus and picture settings, and sends
 * the matching commands. The getters read the SDK's records afresh on each call, so their answers
 * follow what the SDK holds at that moment. An object keeps a device and a camera index; the
 * ByDevice getters ignore the index and scan the device's cameras instead. Commands go out through
 * request helpers that hand a lambda its request id, while camera settings travel as JSON through
 * the device object. Their outcome comes back through the callback.
 */
#include "WPtzOption.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

#include "WConverters.h"
#include "WDevicePrivate.h"
#include "WJsonUtils.h"
#include "orvel_request.h"

namespace {

// The voltage, privacy mask and WHDR setters all send under this one type; what differs between
// them is the JSON they pass with it.
constexpr int kCameraSettings = 1012;
// The lens kind that the focus checks look for and that setLenFocalLength needs in the camera it
// addresses.
constexpr int kSingleZoomLens = 1;

}  // namespace

// Holds the state of a WPtzOption and the camera scans its getters share. It must stay copyable by
// value, because the outer class's copy constructor and assignment copy it whole.
class WPtzOptionPrivate {
public:
    WPtzOptionPrivate(std::string deviceId, int camera) : device(std::move(deviceId)), cameraId(camera) {}

    // The pointer leads into device.deviceId, so it goes stale once setDeviceId changes the string
    // or this object is destroyed. Fetch it anew for each SDK call rather than keeping it.
    const char *id() const { return device.deviceId.c_str(); }
    stru_CFG_CAMERA_NODE *camera(int camId) const { return NQ_GetCameraInfo(id(), camId); }
    stru_CFG_CAMERA_NODE *camera() const { return camera(cameraId); }
    int lensKind(int camId) const { return orvel::toLensPropInfo(camera(camId)).lensKind; }

    // The first camera index, 0 .. count-1, for which test holds, else -1.
    template <typename Test>
    int firstCamera(Test test) const {
        // The count is read once, before the loop. A count of 0 runs no test and gives -1.
        const int count = device.cameraCount();
        for (int camId = 0; camId < count; ++camId) {
            // The scan ends at the first hit and later cameras are not tested. Callers that store
            // something inside the test, such as isSupportPtzByDevice, rely on this to keep the
            // value of the camera that matched.
            if (test(camId)) {
                return camId;
            }
        }
        return -1;
    }

    // Gives 0 for no PTZ and a non-zero mode otherwise. A camera that supports PTZ but reports
    // mode 0 gets 3, so that callers can use 0 purely as "not supported". With SupportPtz 1, a
    // PTZMode of 2 gives 2 and a PTZMode of 0 gives 3.
    int ptzMode(int camId) const {
        const stru_CFG_SPLITCAM_SUMMARY *split = NQ_GetSplitCamCfg(id(), camId);
        if (split == nullptr || split->SupportPtz == 0) {
            return 0;
        }
        return split->PTZMode != 0 ? static_cast<int>(split->PTZMode) : 3;
    }

    // Builds the table the settings JSON is made from, with the same value under each camera
    // index. Three cameras and the value 50 give 0:50, 1:50, 2:50; a device with no cameras gives
    // an empty table.
    template <typename Value>
    std::map<int32_t, Value> everyCamera(const Value &value) const {
        std::map<int32_t, Value> table;
        const int count = device.cameraCount();
        for (int camId = 0; camId < count; ++camId) {
            table[camId] = value;
        }
        return table;
    }

    WDevicePrivate device;
    // Kept as given, with no check against the camera count. An index without a camera record
    // shows up later as a null record in the getters.
    int cameraId;
};

WPtzOption::WPtzOption(const std::string &deviceId, int cameraId) : d_(new WPtzOptionPrivate(deviceId, cameraId)) {}
// Each WPtzOption owns its own private object, since the destructor deletes it. Copying the
// pointer instead would delete the same object twice.
WPtzOption::WPtzOption(const WPtzOption &other) : d_(new WPtzOptionPrivate(*other.d_)) {}
WPtzOption &WPtzOption::operator=(const WPtzOption &other) {
    // The existing private object is overwritten, not replaced, so d_ stays the same and nothing
    // has to be freed. Assigning an object to itself does nothing.
    if (this != &other) {
        *d_ = *other.d_;
    }
    return *this;
}
WPtzOption::~WPtzOption() { delete d_; }

// The camera index stays as it was, so a caller moving to another device may have to set it as
// well.
void WPtzOption::setDeviceId(std::string deviceId) { d_->device.deviceId = std::move(deviceId); }
std::string WPtzOption::getDeviceId() const { return d_->device.deviceId; }
void WPtzOption::setCameraId(int cameraId) { d_->cameraId = cameraId; }
int WPtzOption::getCameraId() const { return d_->cameraId; }

// ---- abilities ----

int WPtzOption::isSupportPtz() const { return d_->ptzMode(d_->cameraId); }

// The test stores each camera's mode as it goes, and the index that the scan returns is not
// needed. Modes 0, 2, 3 stop the scan at camera 1 and give 2; when no camera has PTZ the last
// value stored is 0, or the initial 0 remains.
int WPtzOption::isSupportPtzByDevice() const {
    int mode = 0;
    d_->firstCamera([&](int camId) { return (mode = d_->ptzMode(camId)) != 0; });
    return mode;
}

bool WPtzOption::isSupportFocus() const { return d_->lensKind(d_->cameraId) == kSingleZoomLens; }

bool WPtzOption::isSupportFocusByDevice() const {
    // Camera 0 is a valid hit, so the test is for 0 or more; treating the index itself as a truth
    // value would miss camera 0 and accept -1.
    return d_->firstCamera([&](int camId) { return d_->lensKind(camId) == kSingleZoomLens; }) >= 0;
}

namespace {

// These three tests accept a null record and answer no, so both the single-camera checks and the
// scans can pass on the SDK's pointer as it comes.
bool AntiFlicker(const stru_CFG_CAMERA_NODE *c) { return c != nullptr && c->AntiFlickerAbility != 0; }
bool PrivacyMask(const stru_CFG_CAMERA_NODE *c) { return c != nullptr && c->PrivacyMaskAbility != 0; }
bool Position(const stru_CFG_CAMERA_NODE *c) { return c != nullptr && c->PositionAbility != 0; }

}  // namespace

bool WPtzOption::isSupportAntiFlicker() const { return AntiFlicker(d_->camera()); }
bool WPtzOption::isSupportAntiFlickerByDevice() const {
    return d_->firstCamera([&](int camId) { return AntiFlicker(d_->camera(camId)); }) >= 0;
}
bool WPtzOption::isSupportPrivacyMask() const { return PrivacyMask(d_->camera()); }
bool WPtzOption::isSupportPrivacyMaskByDevice() const {
    return d_->firstCamera([&](int camId) { return PrivacyMask(d_->camera(camId)); }) >= 0;
}
bool WPtzOption::isSupportTdPos() const { return Position(d_->camera()); }
bool WPtzOption::isSupportTdPosByDevice() const {
    return d_->firstCamera([&](int camId) { return Position(d_->camera(camId)); }) >= 0;
}

// The current camera wins when it has the ability, even if a lower index has it too: with cameras
// 0 and 2 able and the index at 2, the answer is 2. Otherwise it is the lowest able index, or -1
// when there is none.
int WPtzOption::getSupportTdCameraId() const {
    if (Position(d_->camera())) {
        return d_->cameraId;
    }
    return d_->firstCamera([&](int camId) { return Position(d_->camera(camId)); });
}

bool WPtzOption::isSupportSwitchLens() const {
    const win::LensPropInfo lens = getCameraLensInfo();
    // One lens leaves nothing to switch to. This exit also protects front() below, which is
    // undefined on an empty list.
    if (lens.lensList.size() < 2) {
        return false;
    }
    // Compared with the first lens's focal length cut to a whole number: 2.8 and 2.8 count as two lenses, 4.0 and
    // 4.0 do not.
    const double first = std::trunc(lens.lensList.front().focalLength);
    for (size_t i = 1; i < lens.lensList.size(); ++i) {
        if (lens.lensList[i].focalLength != first) {
            return true;
        }
    }
    return false;
}

bool WPtzOption::isSupportWHDRMode() const {
    const stru_CFG_CAMERA_NODE *c = d_->camera();
    return c != nullptr && (c->WDRAbility != 0 || c->HDRAbility != 0);
}

// Presets and cruises are looked up by device id alone, so the camera index has no influence on
// this check or on the preset and cruise getters.
bool WPtzOption::isSupportPreset() const {
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    return ptz != nullptr && ptz->SetPresetAbility != 0;
}

bool WPtzOption::isSupportCruise() const {
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    return ptz != nullptr && ptz->CruiseAbility != 0;
}

// ---- values ----

int WPtzOption::getVolFrequency() const {
    const stru_CFG_CAMERA_NODE *c = d_->camera();
    // 0 stands for a missing camera record as well as for a stored 0; the caller can't tell the
    // two apart.
    return c != nullptr ? static_cast<int>(c->ScanFrequery) : 0;
}

bool WPtzOption::getWHDRMode() const {
    const stru_CFG_CAMERA_NODE *c = d_->camera();
    // A camera with neither ability has to leave here: below, both values would default to 1 and
    // the mode would be reported as on.
    if (c == nullptr || (c->WDRAbility == 0 && c->HDRAbility == 0)) {
        return false;
    }
    // An ability the camera lacks counts as 1, so that it can't veto the other one. With WDR alone
    // and WDRMode 1, the values are 1 and 1 and the result is true; with both abilities, WDRMode 1
    // and HDRMode 0 give false.
    const uint32_t wdr = c->WDRAbility != 0 ? c->WDRMode : 1;
    const uint32_t hdr = c->HDRAbility != 0 ? c->HDRMode : 1;
    return wdr != 0 && hdr != 0;
}

int WPtzOption::getCurLenId() const {
    const stru_CFG_CAMERA_NODE *c = d_->camera();
    return c != nullptr ? static_cast<int>(c->CurrentLenID) : 0;
}

win::LensPropInfo WPtzOption::getCameraLensInfo() const { return orvel::toLensPropInfo(d_->camera()); }

// Searches from camera 0 and ignores the current index, unlike getCameraLensInfo. Without a
// matching camera the result is a default-built record.
win::LensPropInfo WPtzOption::getCameraLensFocusInfo() const {
    win::LensPropInfo found;
    d_->firstCamera([&](int camId) {
        win::LensPropInfo lens = orvel::toLensPropInfo(d_->camera(camId));
        if (lens.lensKind != kSingleZoomLens) {
            return false;
        }
        found = std::move(lens);
        return true;
    });
    return found;
}

win::PrivacyMaskInfo WPtzOption::getPrivacyMaskInfo() const {
    const stru_CFG_CAMERA_NODE *c = d_->camera();
    // The converter gets a pointer into the SDK's record, so the null check must come before the
    // member's address is taken.
    return c != nullptr ? orvel::toPrivacyMaskInfo(&c->struPrivacyList) : win::PrivacyMaskInfo();
}

std::vector<win::PresetNode> WPtzOption::getPresetList() const {
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    return ptz != nullptr ? orvel::toPresetList(&ptz->struPresetList) : std::vector<win::PresetNode>();
}

std::vector<win::CruiseNode> WPtzOption::getCruiseList() const {
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    return ptz != nullptr ? orvel::toCruiseList(&ptz->struCruiseList) : std::vector<win::CruiseNode>();
}

// 0 means that there is no preset record or that the stored id is 0. It can't clash with an id
// from createPresetId, which starts at 1.
int WPtzOption::getWatchPresetId() const {
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    return ptz != nullptr ? static_cast<int>(ptz->PresetID) : 0;
}

int WPtzOption::createPresetId() const {
    // The first id from 1 on that no preset in use has: with n presets it is at most n + 1, so ids beyond that
    // need no mark.
    const stru_NQ_PTZ_PRESET_INFO *ptz = NQ_GetPtzPresetInfo(d_->id());
    // Without a record no id is known to be in use, so numbering starts at 1.
    if (ptz == nullptr) {
        return 1;
    }
    // The ids are gathered before anything is marked, because the size of the mark table depends
    // on how many presets are in use.
    std::vector<uint32_t> ids;
    orvel::ForEachRecord<stru_CFG_PRESET_NODE>(&ptz->struPresetList, [&](const stru_CFG_PRESET_NODE &preset) {
        // A record whose ucUsed is 0 doesn't block its id, which can be given out again.
        if (preset.ucUsed != 0) {
            ids.push_back(preset.PresetId);
        }
    });
    // For n ids the table covers 0 to n + 1. Used ids 1, 2 and 7 make five entries, 0 to 4: 1 and
    // 2 are marked, 7 falls outside, and the search ends at 3.
    std::vector<bool> taken(ids.size() + 2, false);
    for (uint32_t presetId : ids) {
        // Keeps large ids from writing past the table. A duplicate id just sets the same mark
        // again.
        if (presetId < taken.size()) {
            taken[presetId] = true;
        }
    }
    size_t id = 1;
    // The bound stops id at n + 1, the last entry, so taken[id] stays in range. Used ids 1, 2 and
    // 3 step id from 1 up to 4, where the bound ends the loop.
    while (id + 1 < taken.size() && taken[id]) {
        ++id;
    }
    return static_cast<int>(id);
}

// ---- commands ----

bool WPtzOption::startCtrlPtzStep(enum_NQ_PTZ_CONTROL_TYPE direction, int step, int speed,
                                  const WCallbackInterface<int> &cb) {
    // True means that SendRequest returned 0; the device's answer is left to cb. The lambda
    // captures by reference, so it must run before this method returns, which holds for the other
    // reference-capturing request lambdas here too.
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return NQ_StartPeerPtz(reqId, d_->id(), static_cast<int>(direction), step, speed);
           }) == 0;
}

bool WPtzOption::stopCtrlPtz(const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_StopPtzOption(reqId, d_->id()); }) == 0;
}

bool WPtzOption::ptzCheck(const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_SetPtzSelfCheck(reqId, d_->id()); }) == 0;
}

// The callback takes a bool, the type under which OnPtzStatusAnswer looks up its request.
bool WPtzOption::getPtzStatus(const WCallbackInterface<bool> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerPtzStatus(reqId, d_->id()); }) == 0;
}

bool WPtzOption::switchCameraLenId(int lenId, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_SwitchPeerCamLen(reqId, d_->id(), lenId); }) == 0;
}

namespace {

// x times 100 cut toward zero, when that is an int.
bool Hundredths(double x, int *out) {
    // The fraction is dropped, not rounded: 0.299 becomes 29.9 and then 29.
    const double scaled = x * 100.0;
    // Converting a double outside the int range is undefined, so the range is tested first. The
    // bounds lie one beyond the int limits because the cut comes afterwards: -2147483648.5 still
    // becomes -2147483648. NaN and infinity are refused as well, and on refusal *out is left
    // untouched.
    if (!std::isfinite(scaled) || scaled <= -2147483649.0 || scaled >= 2147483648.0) {
        return false;
    }
    *out = static_cast<int>(scaled);
    return true;
}

}  // namespace

bool WPtzOption::setTdPos(const win::PointF &point, const WCallbackInterface<int> &cb) {
    int x = 0;
    int y = 0;
    // Both coordinates are converted before a request is made, so a refused point sends nothing
    // and only the return value reports it. The point (0.5, 0.25) is sent as 50 and 25.
    if (!Hundredths(point.x, &x) || !Hundredths(point.y, &y)) {
        return false;
    }
    // The command goes to the current camera index as it stands; getSupportTdCameraId is not
    // consulted, so the caller has to select a suitable camera first.
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_StartPeer3DPosition(reqId, d_->id(), d_->cameraId, x, y); }) == 0;
}

bool WPtzOption::deletePtzPresetPoint(int presetId, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_DeletePeerPtzPresetPoint(reqId, d_->id(), presetId); }) == 0;
}

bool WPtzOption::ctrlPtzToPresetPoint(int presetId, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_TurnPeerPtzToPresetPoint(reqId, d_->id(), presetId); }) == 0;
}

bool WPtzOption::setPtzPresetPointName(int presetId, const std::string &name, const WCallbackInterface<int> &cb) {
    orvel::PostRequest(cb, [&](uint32_t reqId) {
        return NQ_SetPeerPtzPresetPointName(reqId, d_->id(), presetId, name.c_str(), nullptr);
    });
    // The result is true whatever becomes of the request; a failure can be learned only through
    // cb.
    return true;
}

bool WPtzOption::setPtzWatchPoint(int presetId, int watchTime, const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(
               cb, [&](uint32_t reqId) { return NQ_SetPeerPtzWatchPoint(reqId, d_->id(), presetId, watchTime); }) == 0;
}

bool WPtzOption::deletePtzWatchPoint(const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_DeletePeerPtzWatchPoint(reqId, d_->id()); }) == 0;
}

// There is no return value here or in the two cruise methods that follow, so the caller depends on
// cb for the outcome.
void WPtzOption::deletePtzCruise(int cruiseId, const WCallbackInterface<int> &cb) {
    orvel::PostRequest(cb, [&](uint32_t reqId) { return NQ_DeletePeerPtzCruise(reqId, d_->id(), cruiseId); });
}

void WPtzOption::ctrlPtzToCruise(int cruiseId, const WCallbackInterface<int> &cb) {
    orvel::PostRequest(cb, [&](uint32_t reqId) { return NQ_TurnPeerPtzToCruise(reqId, d_->id(), cruiseId); });
}

void WPtzOption::addPtzCruise(const win::CruiseNode &cruise, const WCallbackInterface<int> &cb) {
    // The SDK's cruise record has no field for extValue: it is not sent.
    stru_CFG_CRUISE_NODE record{};
    record.ucUsed = 1;
    orvel::PutField(record.Name, cruise.name);
    record.OpenFlag = static_cast<uint32_t>(cruise.openFlag);
    record.CruiseID = static_cast<uint32_t>(cruise.cruiseId);
    record.CriuseType = static_cast<uint32_t>(cruise.cruiseType);
    record.Speed = static_cast<uint32_t>(cruise.speed);
    record.AutoHome = static_cast<uint32_t>(cruise.autoHome);
    // Remembers whether the whole record could be built. A failed allocation breaks out of the
    // loop instead of returning, so that cb still gets a request and the lists are still freed.
    bool built = true;
    for (int presetId : cruise.presetIdList) {
        // calloc zeroes the node, so the fields not set below are 0. Once linked, the node belongs
        // to the list and is released with it.
        auto *point = static_cast<stru_CFG_CRUISE_POINT_NODE *>(calloc(1, sizeof(stru_CFG_CRUISE_POINT_NODE)));
        if (point == nullptr) {
            built = false;
            break;
        }
        point->uiUsed = 1;
        point->PresetID = static_cast<uint32_t>(presetId);
        orvel::linkRecord(&record.struPointList, &point->struNode, point, false);
    }
    // After a failed point the action records are not attempted, because the cruise won't be sent
    // anyway.
    built = built && orvel::addActionRecords(&record.struActionList, cruise.outputList, false);
    // An incomplete record is never given to the SDK; the lambda returns -1 in its place.
    orvel::PostRequest(cb, [&](uint32_t reqId) { return built ? NQ_AddPeerPtzCruise(reqId, d_->id(), &record) : -1; });
    // Freed only after PostRequest, since the record handed to the SDK points at both lists. This
    // runs for complete and incomplete records alike.
    orvel::freeQuilRecords(&record.struPointList);
    orvel::freeQuilRecords(&record.struActionList);
}

bool WPtzOption::setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir direction, double zoomValue,
                                   const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               // The lens id comes from the current camera even when the zoom command is
               // redirected to another camera below.
               const int lenId = getCurLenId();
               int zoomCamera = d_->cameraId;
               // A current camera without a single zoom lens passes the command on to the first
               // camera that has one. If the index is 0 and only camera 2 has such a lens, camera
               // 2 is addressed; if none has, the command goes to camera 0 rather than to -1.
               if (d_->lensKind(zoomCamera) != kSingleZoomLens) {
                   zoomCamera = d_->firstCamera([&](int camId) { return d_->lensKind(camId) == kSingleZoomLens; });
                   if (zoomCamera < 0) {
                       zoomCamera = 0;
                   }
               }
               return NQ_SetLenFocalLenth(reqId, d_->id(), zoomCamera, lenId, ctrlType, static_cast<int>(direction),
                                          zoomValue);
           }) == 0;
}

bool WPtzOption::startFocalLength(win::CtrlLenFocalLengthDir direction, const WCallbackInterface<int> &cb) {
    // The control type 1 starts the movement and 0, in stopFocalLength, ends it. Neither uses a
    // zoom value, so 0.0 is passed.
    return setLenFocalLength(1, direction, 0.0, cb);
}

bool WPtzOption::stopFocalLength(const WCallbackInterface<int> &cb) {
    // The parameter list demands a direction, so ZoomIn is passed whichever way the lens was
    // moving.
    return setLenFocalLength(0, win::ZoomIn, 0.0, cb);
}

bool WPtzOption::addPtzPresetPoint(int presetId, const std::string &name, const std::string &picturePath,
                                   const WCallbackInterface<int> &cb) {
    // The preset's request is drawn first; cb's time-out counts from now and covers the upload too.
    const std::string deviceId = d_->device.deviceId;
    // Two steps: the picture is uploaded first, and the picture id from that answer goes into the
    // preset request. The second lambda copies deviceId, presetId and name because it runs after
    // the upload, when this call's arguments may be gone; the first only borrows them.
    orvel::UploadThenSend(
        cb, -1, {false, true},
        [&](uint32_t uploadId) { return NQ_UploadPtzJpgToServer(uploadId, deviceId.c_str(), picturePath.c_str()); },
        [deviceId, presetId, name](uint32_t presetReq, const std::string &pictureId) {
            return NQ_AddPeerPtzPresetPoint(presetReq, deviceId.c_str(), presetId, name.c_str(), pictureId.c_str());
        });
    return true;
}

bool WPtzOption::addPtzPresetPoint(const std::string &name, const std::string &picturePath,
                                   const WCallbackInterface<int> &cb) {
    // createPresetId reads the present list and reserves nothing, so the id is known to be free
    // only at the moment of this call.
    return addPtzPresetPoint(createPresetId(), name, picturePath, cb);
}

// ---- camera settings ----

bool WPtzOption::setVoltage(int frequency, const WCallbackInterface<int> &cb) {
    // A table with a single entry, in the same form as the All variant sends: camera 1 and 50 give
    // 1:50, and other cameras are not named in it.
    d_->device.setInIotBuss(kCameraSettings, WJsonUtils::voltageToJson({{d_->cameraId, frequency}}), cb);
    return true;
}

bool WPtzOption::setVoltageAll(int frequency, const WCallbackInterface<int> &cb) {
    d_->device.setInIotBuss(kCameraSettings, WJsonUtils::voltageToJson(d_->everyCamera<int32_t>(frequency)), cb);
    return true;
}

bool WPtzOption::setPrivacyMaskInfo(const win::PrivacyMaskInfo &info, const WCallbackInterface<int> &cb) {
    d_->device.setInIotBuss(kCameraSettings, WJsonUtils::privacyMaskToJson({{d_->cameraId, info}}), cb);
    return true;
}

bool WPtzOption::setPrivacyMaskInfoAll(const win::PrivacyMaskInfo &info, const WCallbackInterface<int> &cb) {
    d_->device.setInIotBuss(kCameraSettings, WJsonUtils::privacyMaskToJson(d_->everyCamera(info)), cb);
    return true;
}

void WPtzOption::setWHDRMode(bool on, const WCallbackInterface<int> &cb) {
    // The switch is sent for every camera of the device, whereas getWHDRMode reads only the
    // current one.
    d_->device.setInIotBuss(kCameraSettings, WJsonUtils::whdrModeToJson(d_->everyCamera<int32_t>(on ? 1 : 0)), cb);
}
