// Value records of device features: alarm and policy documents, lamp modes, and the enumerations of the device
// facade. They are what the library's feature JSON codec reads and writes; no JSON library type appears here.
#ifndef WFEATURERECORDS_H
#define WFEATURERECORDS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace win {

// Kinds of alarm events; the documents name them "Motion", "Human" and "Face".
enum DeviceEventType : int {
    Motion = 100000,
    Human = 100001,
    Face = 100002,
};

// The detection properties of one event type.
struct AlarmMotionProp {
    int32_t sensitive = 0;
    bool status = false;  // this event type switched on
    bool trace = false;
    int32_t interval = 0;
    int32_t activeTime = 0;
};

// The alarm sound output of a policy (AI/IoT type 1009).
struct PolicySoundOutputProp {
    bool ctrlType = false;  // sound output on
    int32_t loopCnt = 0;    // number of plays
    std::string soundName;
};

// The alarm light output of a policy (AI/IoT type 1030).
struct PolicyAlarmLightOutputProp {
    bool ctrlType = false;  // light output on
    int32_t duration = 0;
};

// The cruise action of a cruise timer policy.
struct PolicyCruiseParam {
    int32_t ctrlType = 0;
    int32_t cruiseId = 0;
    int32_t delayTime = 0;
};

// One schedule period of a car-detection policy.
struct AlarmBussTimeNode {
    int32_t startTime = 0;
    int32_t endTime = 0;
    int32_t week = 0;
};

// The light of a lamp.
struct LightBrightnessProp {
    int32_t brightness = 0;
    int32_t colorTemperature = 0;
};

// One stored lamp mode.
struct LampLightBussModeNode {
    std::string modeId;
    std::string name;
    int32_t brightness = 0;
    int32_t colorTemperature = 0;
};

// The picture's orientation as a set of bits: 1 or 2 the vertical part, 4 or 8 the mirror part (5, 6, 9, 10 combine
// one of each); 0 when the device has no camera information.
enum CameraRotateType : int {
    RotateNone = 0,
    RotateVerticalNormal = 1,
    RotateVerticalFlipped = 2,
    RotateMirrorNormal = 4,
    RotateMirrorFlipped = 8,
};

// On-screen-display kinds, each one bit of a camera's OSD setting ability mask; the devices define which exist.
enum OSDDisplayType : int {
    OsdTime = 1,
    OsdName = 2,
    OsdCustom = 4,
};

// On-screen-display positions, sent to the device unchanged.
enum DisplayOrientation : int {
    OsdTopLeft = 0,
    OsdTopRight = 1,
    OsdBottomLeft = 2,
    OsdBottomRight = 3,
};

// Kinds of general model information a device can be asked for.
enum ModelGeneralType : int {
    ModelGeneralNone = 0,
    FishEnv = 1,
};

// Direction of a lens focal-length change.
enum CtrlLenFocalLengthDir : int {
    ZoomIn = 1,
    ZoomOut = 2,
};

}  // namespace win

// The recording parameters of a timed-recording policy.
struct PolicyRecordParam {
    int32_t recordLoop = 0;
    int32_t recordFull = 0;
    int32_t streamId = 0;
    int32_t duration = 0;
};

// The car-detection policy as its facade holds it.
struct CarDetectionPolicyInfo {
    int32_t sensitive = 0;
    bool status = false;  // policy on
    int32_t interval = 0;
    std::vector<win::AlarmBussTimeNode> scheduleList;
    std::map<int32_t, std::string> outputMap;  // AI/IoT type of an output to that output's JSON text
    // Type 1029's detection areas as the loaded "Buss" carried them ("DetectAreaStatus" and the compact text of
    // "DetectAreaList"), so that a save writes them back unchanged; without them the document says "0" and [].
    bool hasDetectAreas = false;
    std::string detectAreaStatus;
    std::string detectAreaList;
};

// The lamp document as a record.
struct LampModeSettings {
    win::LightBrightnessProp curBrightness;
    std::string curModeId;
    std::vector<win::LampLightBussModeNode> modeList;
};

#endif
