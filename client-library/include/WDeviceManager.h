// The devices of the signed-in user: the device list and lookups from the SDK's stores, adding, removing and sharing
// devices, and the long-lived monitors.
#ifndef WDEVICEMANAGER_H
#define WDEVICEMANAGER_H

#include <list>
#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WExport.h"
#include "WSdkRecords.h"

// Every WDeviceManager acts on the same process-wide state. Lookups answer at once from the SDK's stores (empty
// values when there is nothing); requests register cb before they send, and their bool result says whether the SDK
// accepted the request. relieveUserFromGroup, relieveUserFromDevice and getQrBindCode report a refusal through cb as
// -102 "Signal transmission failure" instead.
class WIN_EXPORT WDeviceManager {
public:
    WDeviceManager() = default;
    WDeviceManager(const WDeviceManager &) = default;
    WDeviceManager &operator=(const WDeviceManager &) { return *this; }

    // Every device of every group in use, ordered by device id (bytes, unsigned); a device of several groups is
    // listed once per group, adjacent, the earlier group's first. status is the last one the device-status monitor
    // reported (0 before any).
    std::list<win::DeviceBriefInfo> getDeviceListAll();
    // The recorder's channels by channel number; empty when the SDK has none.
    std::vector<win::DeviceBriefInfo> getNvrSubDeviceList(const std::string &deviceId);
    int getDeviceRealStatus(const std::string &deviceId);
    // 0 synced, the SDK's value while a sync runs, -1 otherwise or for an unknown device.
    int getDeviceRealCfgStatus(const std::string &deviceId);
    std::string getGroupIdByDeviceId(const std::string &deviceId);
    // The first group in use of exactly that id; points into the SDK's store: read it at once, never free it.
    stru_NQ_GROUP_NODE *getGroupBean(const std::string &groupId);
    std::string getOwnerIdByDeviceId(const std::string &deviceId);
    std::vector<std::string> getSharedUserList(const std::string &deviceId);
    // The last group in use without members and with at least one device entry.
    std::string getEmptyGroupId();

    // Found devices reach the LAN-discovery monitor.
    bool searchDevice();
    bool getDeviceIdByLicense(const std::string &license, const WCallbackInterface<WDeviceIdCallback> &cb);
    // Creates a group, then adds the device to it; cb hears the final add's code or the failed creation's, once, within
    // its time-out counted from this call. false when the creation was refused (cb is then never called).
    bool addDevice(const std::string &deviceId, const WCallbackInterface<int> &cb);
    // The group's owner removes the device; a user the group was shared with leaves the group. false, and nothing
    // sent, for a device without a group.
    bool removeDevice(const std::string &deviceId, const WCallbackInterface<int> &cb);
    bool shareDeviceToUserId(const std::string &deviceId, const std::string &userId, const std::string &roleId,
                             const WCallbackInterface<int> &cb);
    // Role "3".
    bool shareDeviceToUserId(const std::string &deviceId, const std::string &userId, const WCallbackInterface<int> &cb);
    void relieveUserFromGroup(const std::string &groupId, const std::string &userId, const WCallbackInterface<int> &cb);
    void relieveUserFromDevice(const std::string &deviceId, const std::string &userId,
                               const WCallbackInterface<int> &cb);
    void getQrBindCode(const std::string &groupId, const WCallbackInterface<win::DeviceBindCodeNode> &cb);

    // Monitors: each notice reaches the stored function on the SDK's thread; registering again replaces it, and the
    // entry stays until its owner goes. The bool says whether a function was stored.
    bool registerCustomDataMonitor(const WCallbackInterface<WCustomDataCallback> &monitor);
    // Always true: the device cache records every status also without a function.
    bool registerDeviceStatusMonitor(const WCallbackInterface<WDeviceStatueCallback> &monitor);
    bool registerDeviceEventNoticeMonitor(const WCallbackInterface<WEventNoticeCallback> &monitor);
    bool removeDeviceEventNoticeMonitor();
    bool registerGroupUpdateMonitor(const WCallbackInterface<int> &monitor);
    bool registerDeviceBindResultMonitor(const WCallbackInterface<win::DeviceBindResultNode> &monitor);
    bool registerDeviceConfigChangeMonitor(const WCallbackInterface<WDeviceConfigChangeCallback> &monitor);
    void registerDeviceDiscoveryMonitor(const WCallbackInterface<WSearchDeviceCallback> &monitor);
};

#endif
