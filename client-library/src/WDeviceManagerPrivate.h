// The process-wide parts behind WDeviceManager: the private part and the device cache.
#ifndef WDEVICEMANAGERPRIVATE_H
#define WDEVICEMANAGERPRIVATE_H

#include <functional>
#include <list>
#include <map>
#include <unordered_map>
#include <mutex>
#include <string>
#include <vector>

#include <nimbal.h>

#include "WCallback.h"
#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"

// The last status the device-status monitor reported for each device key. Its mutex guards the caller's monitor
// function and the table; it is held only to copy the function, store a status or read statuses, never while a
// function runs, and no map's mutex is taken under it (the status map's mutex comes first).
class WDeviceCache {
public:
    using Function = std::function<void(WCallback<WDeviceStatueCallback>)>;

    static WDeviceCache *instance();

    // Stores the caller's function (possibly empty) and gives the handler that stands under the monitor id.
    Function setMonitor(Function monitor);
    // Every delivery under the monitor id: the caller's function first, then the table.
    void onDeviceStatus(const WCallback<WDeviceStatueCallback> &status);
    int status(const std::string &key);
    // Fills status of each record from the table under one lock.
    template <typename It>
    void fillStatuses(It first, It last) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (; first != last; ++first) {
            auto it = table_.find(first->deviceId);
            first->status = it != table_.end() ? it->second : 0;
        }
    }

private:
    WDeviceCache() = default;

    Function handler_;
    Function monitor_;
    std::unordered_map<std::string, int> table_;  // looked up once per listed device
    std::mutex mutex_;
};

class WDeviceManagerPrivate {
public:
    static WDeviceManagerPrivate *instance();

    std::list<win::DeviceBriefInfo> deviceListAll();
    // The group's in-use device entries as records, in list order, without status.
    static void appendGroupDevices(const stru_NQ_GROUP_NODE &group, std::vector<win::DeviceBriefInfo> &out);
    static stru_NQ_GROUP_NODE *findGroup(const std::string &groupId);
    static std::string groupIdOf(const std::string &deviceId);

    bool addDevice(const std::string &deviceId, const WCallbackInterface<int> &cb);
    bool removeDevice(const std::string &deviceId, const WCallbackInterface<int> &cb);

private:
    WDeviceManagerPrivate() = default;
};

#endif
