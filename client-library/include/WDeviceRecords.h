// Value records of devices, cameras and packages, converted from the SDK's records.
#ifndef WDEVICERECORDS_H
#define WDEVICERECORDS_H

#include <cstdint>
#include <string>
#include <vector>

namespace win {

struct LensNode {
    int lenId = 0;
    bool used = false;
    int lensType = 0;
    double focalLength = 0;
    double minFocalLength = 0;
    double maxFocalLength = 0;
    std::string lenName;
};

// The lens state of one camera.
struct LensPropInfo {
    int lensKind = 0;  // 0, 1, 2 or 3
    uint16_t curLenId = 0;
    uint16_t maxLenCount = 0;
    bool autoFlag = false;
    uint16_t defaultLenId = 0;
    int zoomAbility = 0;
    double maxZoomValue = 0;
    double curZoomValue = 0;
    int rectifyAbility = 0;
    std::vector<LensNode> lensList;  // ascending by focalLength
};

struct PresetNode {
    int presetId = 0;
    std::string name;  // at most 32 characters in the SDK
    std::string picId;
};

// One action of a policy, a scene or a cruise.
struct PolicyOutputNode {
    int aiIotType = 0;  // 1009 sound output, 1030 alarm light, 1013 event notification
    int64_t aiIotId = 0;
    std::string output;  // the action's JSON text
};

struct PolicyFencePoint {
    int inUse = 0;
    double x = 0;
    double y = 0;
};

// A scene of an alarm-policy event, with the actions it runs.
struct PolicySceneNode {
    int inUse = 0;
    int sceneId = 0;
    std::string sceneName;  // at most its first 32 bytes reach the SDK
    std::vector<PolicyOutputNode> actions;
};

// A fence of an alarm-policy event. The SDK's fence entry carries no points and no third word: `reserved` stays 0
// and `points` empty when read from it; both travel unchanged otherwise.
struct PolicyFenceNode {
    int inUse = 0;
    int fenceId = 0;
    int reserved = 0;
    std::vector<PolicyFencePoint> points;
};

// A trigger of an alarm-policy event, carried from load to save unchanged.
struct PolicyTriggerNode {
    int inUse = 0;
    int openFlag = 0;
    int triggerType = 0;
    int eventId = 0;
};

struct CruiseNode {
    int openFlag = 0;
    int extValue = 0;
    int cruiseId = 0;
    int cruiseType = 0;
    int speed = 0;
    int autoHome = 0;
    std::string name;
    std::vector<int> presetIdList;
    std::vector<PolicyOutputNode> outputList;
};

struct PointF {
    double x = 0;
    double y = 0;
};

struct PrivacyMaskRegion {
    int regionId = 0;
    std::vector<PointF> points;
};

struct PrivacyMaskInfo {
    std::vector<PrivacyMaskRegion> regions;
};

struct SimCardInfo {
    int simSlotId = 0;
    std::string imsi;
    std::string iccid;  // production-line SIM lists carry only the card id, here
};

// One alarm event type that a device supports.
struct DeviceEventTypeInfo {
    bool used = false;
    int eventId = 0;
    int aiIotType = 0;
    bool openFlag = false;
    std::string name;
};

struct PackageDeviceNode {
    int value = 0;
    std::string deviceId;
};

// One cloud charge package.
struct DevicePackageNode {
    int status = 0;  // 2: in force
    int duration = 0;
    int packageId = 0;
    int payMode = 0;
    int autoPayFlag = 0;
    int packageType = 0;
    std::string buyTime;
    std::string activeTime;
    std::string orderId;
    std::string packageName;
    std::string extText1;
    std::string extText2;
    int poId = 0;
    std::vector<int> eventIdList;
    std::vector<PackageDeviceNode> deviceList;
};

// One device of the device list, or one channel of a network video recorder.
struct DeviceBriefInfo {
    bool isSubDevice = false;
    bool isUsed = false;
    int status = 0;        // device: last reported status; channel: its state
    int channel = 0;       // recorder channel number; 0 for a device
    int awakeAbility = 0;  // not 0 for a low-power device that sleeps; 0 for channels
    std::string deviceId;
    std::string deviceName;
    std::string groupId;
    std::string ownerId;  // the group's owner; for a channel its account text
    std::string license;  // CTEI
    std::string jt;
    std::string offLineTime;
};

// A QR bind code.
struct DeviceBindCodeNode {
    std::string bindCode;
    int lifeTime = 0;
};

// The outcome of a device joining a group.
struct DeviceBindResultNode {
    std::string bindCode;
    std::string deviceId;
    std::string ownerId;
};

}  // namespace win

#endif
