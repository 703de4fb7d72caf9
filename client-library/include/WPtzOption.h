// Steering one camera of one device: pan and tilt, zoom and lenses, 3D positioning, presets with their pictures, the
// watch point, cruises, and three camera settings (mains frequency, privacy masks, WDR/HDR).
#ifndef WPTZOPTION_H
#define WPTZOPTION_H

#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WDeviceRecords.h"
#include "WExport.h"
#include "WFeatureRecords.h"

// The direction of one PTZ step; the value travels to the device unchanged.
enum enum_NQ_PTZ_CONTROL_TYPE : int {
    PTZ_CONTROL_UP = 1,
    PTZ_CONTROL_DOWN = 2,
    PTZ_CONTROL_LEFT = 3,
    PTZ_CONTROL_RIGHT = 4,
};

class WPtzOptionPrivate;

// Holds the device id and the camera id only: every question reads the SDK's configuration store anew (camera nodes,
// split-camera configuration, PTZ preset record), so answers follow the SDK's reloads; a missing record answers no
// (false, 0, empty; -1 for getSupportTdCameraId). "ByDevice" questions take the cameras 0 .. count-1 and stop at
// the first that qualifies.
//
// Commands register cb in the general int map (the bool map for getPtzStatus). "Accepted" commands return true
// when the SDK took them (a refused one delivers only cb's time-out); "posted" ones deliver a refusal as -102
// "Signal transmission failure" about 20 ms later. cb runs on an SDK thread. Any thread; no lock of its own.
class WIN_EXPORT WPtzOption {
public:
    WPtzOption(const std::string &deviceId, int cameraId);
    WPtzOption(const WPtzOption &other);
    WPtzOption &operator=(const WPtzOption &other);
    ~WPtzOption();

    void setDeviceId(std::string deviceId);
    std::string getDeviceId() const;
    void setCameraId(int cameraId);
    int getCameraId() const;

    // 0 without PTZ; else the camera's PTZ mode, 3 for a mode of 0.
    int isSupportPtz() const;
    int isSupportPtzByDevice() const;
    bool isSupportFocus() const;  // a single zoom lens
    bool isSupportFocusByDevice() const;
    bool isSupportAntiFlicker() const;
    bool isSupportAntiFlickerByDevice() const;
    bool isSupportPrivacyMask() const;
    bool isSupportPrivacyMaskByDevice() const;
    bool isSupportTdPos() const;
    bool isSupportTdPosByDevice() const;
    // This camera when it has 3D positioning, else the first camera that has it, else -1.
    int getSupportTdCameraId() const;
    // Two lenses or more of which a later one's focal length differs from the first one's, cut to a whole number.
    bool isSupportSwitchLens() const;
    bool isSupportWHDRMode() const;
    bool isSupportPreset() const;
    bool isSupportCruise() const;

    int getVolFrequency() const;  // the mains frequency; 0 without the camera
    // Both of the supported modes (WDR, HDR) on; false without either ability.
    bool getWHDRMode() const;
    int getCurLenId() const;
    win::LensPropInfo getCameraLensInfo() const;
    // The lens block of the first camera with a single zoom lens.
    win::LensPropInfo getCameraLensFocusInfo() const;
    win::PrivacyMaskInfo getPrivacyMaskInfo() const;
    std::vector<win::PresetNode> getPresetList() const;  // ascending by id
    std::vector<win::CruiseNode> getCruiseList() const;
    int getWatchPresetId() const;
    // The smallest preset id from 1 that no preset uses.
    int createPresetId() const;

    // Accepted unless marked.
    bool startCtrlPtzStep(enum_NQ_PTZ_CONTROL_TYPE direction, int step, int speed, const WCallbackInterface<int> &cb);
    bool stopCtrlPtz(const WCallbackInterface<int> &cb);
    bool ptzCheck(const WCallbackInterface<int> &cb);  // the device's PTZ self-check
    bool getPtzStatus(const WCallbackInterface<bool> &cb);
    bool switchCameraLenId(int lenId, const WCallbackInterface<int> &cb);
    // The point times 100, cut toward zero; false without sending for a coordinate that is no finite number or
    // whose product leaves the int range.
    bool setTdPos(const win::PointF &point, const WCallbackInterface<int> &cb);
    bool deletePtzPresetPoint(int presetId, const WCallbackInterface<int> &cb);
    bool ctrlPtzToPresetPoint(int presetId, const WCallbackInterface<int> &cb);
    bool setPtzPresetPointName(int presetId, const std::string &name, const WCallbackInterface<int> &cb);  // posted
    bool setPtzWatchPoint(int presetId, int watchTime, const WCallbackInterface<int> &cb);
    bool deletePtzWatchPoint(const WCallbackInterface<int> &cb);
    void deletePtzCruise(int cruiseId, const WCallbackInterface<int> &cb);  // posted
    void ctrlPtzToCruise(int cruiseId, const WCallbackInterface<int> &cb);  // posted
    // The name goes cut to its field (31 bytes, never inside a UTF-8 character). Posted.
    void addPtzCruise(const win::CruiseNode &cruise, const WCallbackInterface<int> &cb);
    // ctrlType 1 starts a zoom movement, 0 stops it. The camera addressed is this one when it has a single zoom lens,
    // else the first camera that has one (else 0); the lens id is always this camera's.
    bool setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir direction, double zoomValue,
                           const WCallbackInterface<int> &cb);
    bool startFocalLength(win::CtrlLenFocalLengthDir direction, const WCallbackInterface<int> &cb);
    bool stopFocalLength(const WCallbackInterface<int> &cb);
    // Uploads the picture, then adds the preset with the picture's cloud id; cb (whose time-out covers both steps)
    // hears the preset command's answer, or the upload's failure code once. Once cb has heard its time-out, or its
    // owner is gone, a late upload result adds nothing. Always true; posted.
    bool addPtzPresetPoint(int presetId, const std::string &name, const std::string &picturePath,
                           const WCallbackInterface<int> &cb);
    bool addPtzPresetPoint(const std::string &name, const std::string &picturePath, const WCallbackInterface<int> &cb);

    // Camera settings, sent as the "Buss" of the camera entry (1012); a refusal is posted. Always true.
    bool setVoltage(int frequency, const WCallbackInterface<int> &cb);     // this camera
    bool setVoltageAll(int frequency, const WCallbackInterface<int> &cb);  // every camera
    bool setPrivacyMaskInfo(const win::PrivacyMaskInfo &info, const WCallbackInterface<int> &cb);
    bool setPrivacyMaskInfoAll(const win::PrivacyMaskInfo &info, const WCallbackInterface<int> &cb);
    void setWHDRMode(bool on, const WCallbackInterface<int> &cb);  // every camera

private:
    WPtzOptionPrivate *d_;
};

#endif
