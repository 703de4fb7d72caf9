// One device (a camera, a recorder or a recorder channel, a lamp, a robot): answers from the SDK's configuration
// store and the device's settings commands.
#ifndef WDEVICE_H
#define WDEVICE_H

#include <list>
#include <string>
#include <vector>

#include <nimbal.h>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WEventRecords.h"
#include "WExport.h"
#include "WFeatureRecords.h"

class WDevicePrivate;

// Holds nothing but the device id (for a recorder channel the channel id "<DID>_<n>", which the SDK resolves): every
// query reads the SDK's store on each call, and a device the SDK does not know gets each query's default. Pointers
// that queries return point into SDK records: neither free nor keep them beyond the current use; they change when
// the SDK applies a new configuration.
//
// Commands follow the request contract. "Acceptance" commands return true when the SDK took the command (a refused
// one delivers only its time-out); the others report a refusal as -102 "Signal transmission failure" about 20 ms
// later. A WDevice may be destroyed while its commands are pending: their results still reach the callbacks. Any
// thread; no lock of its own.
class WIN_EXPORT WDevice {
public:
    explicit WDevice(const std::string &deviceId);
    WDevice(const WDevice &other);
    WDevice &operator=(const WDevice &other);
    ~WDevice();

    // Queries.
    stru_NQ_DEVICE_INFO *getDeviceInfo() const;                   // null for an unknown device
    int getDeviceSdkVersion() const;                              // 0 without device information
    int getCameraCount() const;                                   // 1 without device information
    std::list<stru_CFG_CAMERA_NODE *> getCameraList() const;      // the nodes of ids 0 .. count-1 that exist
    stru_CFG_CAMERA_NODE *getCameraInfo(int camId) const;
    win::LensPropInfo getLensPropInfo(int camId) const;           // all zero without the camera
    int getCurrentLensId(int camId) const;                        // -1 without the camera
    int getCameraStreamCount() const;                             // camera 0's; 1 without it
    bool isSupportAutoSwitchStream() const;
    int getRingToneDecAbility() const;                            // -1 without camera 0
    int getOutputVolume() const;                                  // 0 without camera 0
    std::vector<stru_NQ_STREAM_NODE *> getCameraStreamList(int camId) const;
    std::vector<ST_NQ_AUDIO_NODE> getAudioParmList(int camId) const;  // copies, list order
    bool isOldDevice() const;
    stru_NQ_INNERIOT_INFO *getInnerIotInfo() const;
    bool hasIotHubAbility(int aiIotType) const;                   // a built-in entry of that AI/IoT type exists
    bool getCamInversionRotateAbility() const;                    // always true for an old-protocol device
    win::CameraRotateType getCurInversionRotateType() const;      // 0 without camera 0
    bool hasOsdSetAbility(win::OSDDisplayType type) const;        // any bit of type in camera 0's mask
    // Full-colour mode 1; or mode 0 on a device of the application's own company.
    bool isSupperTimeLighting() const;
    // The device's alarm event types; face events only when the device's AI information has face recognition.
    std::vector<win::DeviceEventTypeInfo> getDeviceEventInfoList() const;
    std::vector<win::SimCardInfo> getDeviceSimInfoList() const;  // empty when the SIM ability is 0
    str_NQ_ENERGYMODEL_INFO *getEnergyModelInfo() const;
    stru_ST_NQ_GB_CONFIG *getGBConfig() const;

    // Commands (acceptance unless marked "posted").
    bool getZoneAndTime(const WCallbackInterface<WDeviceZoomCallback> &cb) const;
    bool getCurNetworkInfo(const WCallbackInterface<stru_NQ_NETWORK_INFO> &cb) const;
    bool getWifiList(const WCallbackInterface<WDeviceWifiCallback> &cb) const;
    bool setZoneAndTime(const std::string &time, int zone, int syncFlag, bool dstUseFlag, const std::string &area,
                        int timeMode, const WCallbackInterface<int> &cb) const;
    bool rebootDevice(const WCallbackInterface<int> &cb) const;
    bool returnToFactorySettings(const WCallbackInterface<int> &cb) const;
    bool setDeviceName(const std::string &name, const WCallbackInterface<int> &cb) const;
    bool setMicStatus(int status, const WCallbackInterface<int> &cb) const;
    bool setCamOpenFlag(bool open, int camId, const WCallbackInterface<int> &cb) const;
    bool setCamOpenFlag(bool open, const WCallbackInterface<int> &cb) const;
    bool setCamIRMode(int mode, const WCallbackInterface<int> &cb) const;
    bool setCamInversionRotateType(win::CameraRotateType type, const WCallbackInterface<int> &cb) const;
    // Flip vertically / horizontally, keeping the other part; false without sending when the camera lacks the
    // ability (mirrorCamera also for an old-protocol device and a type without a mirror bit).
    bool inversionCamera(const WCallbackInterface<int> &cb) const;
    bool mirrorCamera(const WCallbackInterface<int> &cb) const;
    bool switchCameraLensLenId(int lenId, const WCallbackInterface<int> &cb) const;
    bool setLenFocalLength(int ctrlType, win::CtrlLenFocalLengthDir dir, double zoomValue, int lenId,
                           const WCallbackInterface<int> &cb) const;
    bool startFocalLength(win::CtrlLenFocalLengthDir dir, int lenId, const WCallbackInterface<int> &cb) const;
    bool stopFocalLength(win::CtrlLenFocalLengthDir dir, int lenId, const WCallbackInterface<int> &cb) const;
    void setOutputVolume(int volume, const WCallbackInterface<int> &cb) const;  // posted
    bool setIndicatorLightState(bool on, const WCallbackInterface<int> &cb) const;
    bool awakeLowPowerDevice(const WCallbackInterface<int> &cb) const;
    bool setAcceptDevCallStatus(bool accept, const WCallbackInterface<int> &cb) const;
    void setEnergyWorkModel(int workType, int modeId, const WCallbackInterface<int> &cb) const;  // posted
    void setDeviceOsdInfo(const std::string &name, win::DisplayOrientation position,
                          const WCallbackInterface<int> &cb) const;  // posted
    void setDeviceOsdOpenFlag(win::OSDDisplayType type, int displayFlag,
                              const WCallbackInterface<int> &cb) const;  // posted
    // The record is the caller's, read only during the call. Posted.
    void setGBConfig(stru_ST_NQ_GB_CONFIG *config, const WCallbackInterface<int> &cb) const;
    // Asks for the item "FishEnv" for FishEnv, else with an empty item id. Posted.
    void getModelGeneralInfo(int aiIotType, win::ModelGeneralType type, const WCallbackInterface<std::string> &cb) const;
    // The bytes to the device's peer link, without a request id; true when the SDK returned 0. A reply arrives
    // through the custom-data monitor.
    bool sendCustomData(char *data, int length) const;

    // Sound files on the device (acceptance unless marked "posted").
    bool getDeviceSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb) const;  // sound type 0
    bool playDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const;
    bool playDeviceAlarmAudio(const WCallbackInterface<int> &cb) const;  // the device's alarm sound
    bool deleteDeviceSoundFile(const std::string &name, const WCallbackInterface<int> &cb) const;
    // The local file to the device over a media channel. Posted.
    void pushDeviceSoundFile(const std::string &path, const WCallbackInterface<int> &cb) const;
    // Uploads the local file to the cloud, then tells the device to download it: cb hears the device's answer to
    // that notice, or once the upload's failure (its code and message, data 0; -102 for a refused upload, -1001
    // when no upload result came within cb's time-out).
    void uploadSound2Device(const std::string &path, const WCallbackInterface<int> &cb) const;
    // Tells the device to download the cloud sound file of that id. Posted.
    void noticeDownloadSoundFIle(const std::string &fileId, const WCallbackInterface<int> &cb) const;

    // Timer and alarm policies. The records are the caller's; the SDK reads them during the call.
    bool setTimerPolicy(str_nq_timepolicy_node *policy, const WCallbackInterface<int> &cb) const;
    // The timed-recording schedule of an old-protocol device.
    bool setTimerPolicy(stru_QUIL_LIST *schedule, const WCallbackInterface<int> &cb) const;
    bool deleteTimerPolicy(int policyId, const WCallbackInterface<int> &cb) const;
    bool setAlarmPolicy(stru_NQ_AlarmPolicy_Node *policy, const WCallbackInterface<int> &cb) const;
    bool deleteAlarmPolicy(int aiIotType, long long aiIotId, int policyId, const WCallbackInterface<int> &cb) const;
    // Motion, human and face alarms all day long, notifying through the event channel, with the detection
    // properties the device names switched on at sensitivity 80.
    bool setMotionAllDayAlarm(const WCallbackInterface<int> &cb) const;

    // Firmware and maintenance.
    bool checkDeviceVersion(const WCallbackInterface<WDevCheckVersionCallback> &cb) const;
    // resultCb hears the start command's answer; statusCb each status report until the last (rate 99 or more),
    // registered before the start goes out. A second upgrade of the device takes over the status reports and ends
    // the first one's registration. Refused: false, and statusCb is never called.
    bool upgradeDeviceVersion(const WCallbackInterface<WDevUpgradeStatusCallback> &statusCb,
                              const WCallbackInterface<int> &resultCb) const;
    bool stopUpgradeByDeviceVersion(const WCallbackInterface<int> &cb) const;
    bool resetDeviceFireCfg(const WCallbackInterface<int> &cb) const;
    bool testPeerBtModules(const WCallbackInterface<int> &cb) const;

private:
    WDevicePrivate *d_;
};

#endif
