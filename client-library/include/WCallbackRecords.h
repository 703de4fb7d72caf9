// The payload records of asynchronous results (the T of WCallback<T> where a result is more than one value). Plain
// structs: a default record has empty texts and lists, numbers 0, flags false and pointers null unless a field says
// otherwise. Pointer fields point into SDK memory that is valid only while the result function runs.
#ifndef WCALLBACKRECORDS_H
#define WCALLBACKRECORDS_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "WDeviceRecords.h"
#include "WEventRecords.h"
#include "WSdkRecords.h"

// A device's time and time zone.
struct WDeviceZoomCallback {
    std::string time;
    int zone = 0;
    int syncFlag = 0;
    std::string dstArea;
    std::string dstZone;
};

// The Wi-Fi networks that a device sees (at most 32, in answer order).
struct WDeviceWifiCallback {
    int count = 0;
    std::vector<stru_NQ_WIFI_INFO> wifiList;
};

// The status of each IoT item of a device.
struct WAiIotStatusCallback {
    std::list<stru_NQ_IOT_STATUS_NODE *> iotList;  // SDK items, valid during the call
    bool failed = false;                          // the SDK reported a non-zero result
};

// The answer to creating a group.
struct WTokenCallback {
    std::string groupId;
    std::string groupToken;
};

// A device's memory card.
struct WTfCardInfoCallback {
    int storageAbility = 0;
    int totalSize = 0;
    int freeSize = 0;
    int cardStatus = 0;
};

// The cloud packages of a device or of the owner.
struct WDevicePackagesInfoCallback {
    bool hasStatus2Package = false;
    bool autoPayStatus = false;
    bool dayExpireFlag = false;
    bool eventExpireFlag = false;
    std::vector<win::DevicePackageNode> packages;
};

// The user's SMS package or a 4G card's data package; total and remain read 1 until an answer fills them.
struct WUserPackagesInfoCallback {
    int64_t total = 1;
    int64_t remain = 1;
    int statusNormal = 0;
    bool platCard = false;
    bool buyFlag = false;
    bool pendFlag = false;
    std::string expireDate;
};

// One device found on the local network.
struct WSearchDeviceCallback {
    std::string groupId;
    std::string licenseCode;
    std::string deviceId;
    std::string ipAddress;
    int peerFlag = 0;
    int deviceType = 0;
};

// Whether a device has a newer firmware.
struct WDevCheckVersionCallback {
    int updateFlag = 0;
    std::string version;
    std::string descUrl;
};

// Progress of a device's firmware upgrade; from a rate of 99 on the registration ends.
struct WDevUpgradeStatusCallback {
    int updateStatus = 0;
    int rate = 0;
    std::string deviceId;
};

// Custom data pushed by a device.
struct WCustomDataCallback {
    int dataLen = 0;
    std::string deviceId;
    const char *data = nullptr;  // valid during the call
};

// A change of the server link: status 0 lost, 1 connecting, 2 up, 3 token refused (reason: the server's code),
// 4 signed in (reason 2008: the token became invalid).
struct WSeverStateCallback {
    int status = 0;
    int reason = 0;
};

// A device's or recorder channel's online status.
struct WDeviceStatueCallback {
    int status = 0;
    bool isSubDevice = false;
    std::string parentId;
    std::string deviceId;
};

// A device whose stored configuration changed.
struct WDeviceConfigChangeCallback {
    std::string deviceId;
    int confType = 0;
};

// A status event of a media play.
struct WMediaPlayStatusCallback {
    int playId = 0;
    int status = 0;
    int value = 0;
};

// The device registered under a licence code.
struct WDeviceIdCallback {
    std::string deviceId;
    std::string owner;
};

// A live snapshot.
struct WAliveJpgCallback {
    int jpgLen = 0;
    const char *jpgData = nullptr;  // valid during the call
};

// An alarm event pushed by the platform.
struct WEventNoticeCallback {
    std::string deviceId;
    win::DeviceEventInfo event;
};

// Progress of a download, transcoding or time-lapse task; equal values report the end.
struct WMediaDownloadCallback {
    int current = 0;
    int total = 0;
};

// The production line's tallies after a device's test result was reported.
struct WProductReportCallback {
    int spendTime = 0;
    int passedNum = 0;
    int failedNum = 0;
    int totalProduceNum = 0;
    int licenseTotalNum = 0;
    int licenseRemainNum = 0;
};

// A licence for the production line.
struct WProductBurnInfoCallback {
    std::string licenseCode;
    std::string firmwareAuthId;
};

// One batch of printed licence codes.
struct WPrintedLicensePageCallback {
    std::string createTime;
    std::vector<std::string> licenseCodes;
};

#endif
