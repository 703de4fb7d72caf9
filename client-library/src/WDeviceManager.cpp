/*
 * Lists the user's devices and groups, adds, removes and shares devices, and registers the
 * monitors for events that come unasked. Lookups walk the SDK's group list or read a device
 * record, usually going from device id to group id to group. Requests first store the callback
 * under an id and then pass that id to the SDK, so that the answer can find it. Device status
 * takes its own path: WDeviceCache stands between the callback centre and the user's monitor and
 * remembers the last status of each device, which the status query and the device list then read.
 */
#include "WDeviceManager.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WDeviceManagerPrivate.h"
#include "WLibraryInfo.h"
#include "WUser.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

using orvel::FieldText;
using orvel::ForEachRecord;
using orvel::NewRequest;
using orvel::SdkId;

// ---- the device cache ----

WDeviceCache *WDeviceCache::instance() {
    // Made on first use, which C++ guards against concurrent callers, and never deleted, so a
    // status that arrives while the program shuts down still meets a live object.
    static WDeviceCache *cache = new WDeviceCache();
    return cache;
}

// Stores the user's function and returns the cache's own handler, which is what gets registered.
// The handler looks up monitor_ at each status, so a later call swaps the function without a new
// handler. An empty function is allowed: statuses are then only recorded.
WDeviceCache::Function WDeviceCache::setMonitor(Function monitor) {
    std::lock_guard<std::mutex> lock(mutex_);
    monitor_ = std::move(monitor);
    if (!handler_) {
        handler_ = [this](WCallback<WDeviceStatueCallback> status) { onDeviceStatus(status); };
    }
    return handler_;
}

void WDeviceCache::onDeviceStatus(const WCallback<WDeviceStatueCallback> &status) {
    // The function is copied under the lock and called outside it. A monitor may therefore call
    // status() or setMonitor() itself; with the lock held, that would lock the same std::mutex
    // twice on one thread.
    Function monitor;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        monitor = monitor_;
    }
    if (monitor) {
        monitor(status);
    }
    // The table changes only after the monitor has returned. During the call status() still gives
    // the previous value: if a device goes from 1 to 2, the monitor gets 2 in its argument and
    // reads 1 from the cache.
    std::lock_guard<std::mutex> lock(mutex_);
    table_[status.data.deviceId] = status.data.status;
}

// A device that has not reported yet gives 0, the same as one whose last status was 0.
int WDeviceCache::status(const std::string &key) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = table_.find(key);
    return it != table_.end() ? it->second : 0;
}

// ---- the private part ----

WDeviceManagerPrivate *WDeviceManagerPrivate::instance() {
    static WDeviceManagerPrivate *priv = new WDeviceManagerPrivate();
    return priv;
}

// Adds one entry to out for each device of the group that is in use and leaves the earlier entries
// alone. Status is not set here; deviceListAll fills it in afterwards.
void WDeviceManagerPrivate::appendGroupDevices(const stru_NQ_GROUP_NODE &group,
                                               std::vector<win::DeviceBriefInfo> &out) {
    const std::string groupId = FieldText(group.acGroupId);
    const std::string ownerId = FieldText(group.acOwnerId);
    ForEachRecord<stru_NQ_GROUP_DEV_NODE>(&group.struDevList, [&](const stru_NQ_GROUP_DEV_NODE &dev) {
        if (dev.uiUseFlag == 0) {
            return;
        }
        win::DeviceBriefInfo info;
        info.isUsed = true;
        info.deviceId = FieldText(dev.acDid);
        info.license = FieldText(dev.acCTEI);
        info.jt = FieldText(dev.acJoinTime);
        info.offLineTime = FieldText(dev.acOffLineTime);
        info.groupId = groupId;
        info.ownerId = ownerId;
        // Name and awake ability come from the device's own record, not from the group's node.
        // Without a record the device is still listed, with those two fields at their defaults.
        if (const stru_NQ_DEVICE_INFO *rec = NQ_GetDevInfo(info.deviceId.c_str())) {
            info.awakeAbility = static_cast<int>(rec->AwakeAbility);
            info.deviceName = FieldText(rec->DevName);
        }
        out.push_back(std::move(info));
    });
}

std::list<win::DeviceBriefInfo> WDeviceManagerPrivate::deviceListAll() {
    stru_QUIL_LIST *groups = NQ_GetGroupInfoList();
    std::vector<win::DeviceBriefInfo> all;
    // A first pass adds up the node counts so that the vector need not grow while large records
    // are added. Unused groups and devices are counted too, so the sum may be too high; it only
    // sizes the reserve.
    size_t expected = 0;
    ForEachRecord<stru_NQ_GROUP_NODE>(groups, [&](const stru_NQ_GROUP_NODE &group) {
        expected += group.struDevList.uiCount;
    });
    all.reserve(expected);
    ForEachRecord<stru_NQ_GROUP_NODE>(groups, [&](const stru_NQ_GROUP_NODE &group) {
        if (group.uiUseFlag != 1) {
            return;
        }
        // Each group's part goes in as a block in group order: one stable sort of the whole then equals sorting each
        // part and merging it after the entries already there.
        size_t first = all.size();
        // first was taken before this call, so the range passed on covers just this group's block.
        // A group without usable devices gives an empty range.
        appendGroupDevices(group, all);
        WDeviceCache::instance()->fillStatuses(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
    });
    // The records are large: their positions are sorted instead, each with the id's first eight bytes as a
    // big-endian number, so that most steps compare one integer; equal prefixes fall back to the whole texts,
    // which keeps the order of std::string's comparison.
    struct Key {
        uint64_t prefix;
        // The position in all, which stays put during the sort. Only these small keys move.
        uint32_t index;
    };
    std::vector<Key> order(all.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        const std::string &id = all[i].deviceId;
        uint64_t prefix = 0;
        for (size_t b = 0; b < 8; ++b) {
            // A short id is filled up with zero bytes: "AB" becomes 0x4142000000000000 and sorts
            // before "ABC". The cast to unsigned char matters for bytes from 0x80 up, which as a
            // negative char would set all the higher bits and spoil the order.
            prefix = (prefix << 8) | (b < id.size() ? static_cast<unsigned char>(id[b]) : 0u);
        }
        order[i] = Key{prefix, i};
    }
    // Stability matters for a device that belongs to several groups: its entries compare equal and
    // stay in group order.
    std::stable_sort(order.begin(), order.end(), [&all](const Key &a, const Key &b) {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        // Reached when the first eight bytes agree, as with "device01A" and "device01B", where
        // only the ninth decides.
        return all[a.index].deviceId < all[b.index].deviceId;
    });
    std::list<win::DeviceBriefInfo> out;
    for (const Key &key : order) {
        // Moving is allowed only now that the sort is over, because the comparison reads the ids
        // in all. Each index occurs once, so no record is moved twice.
        out.push_back(std::move(all[key.index]));
    }
    return out;
}

// Returns the SDK's own node, not a copy, so callers read it at once and must not free it. Groups
// whose use flag is not 1 are passed over, and null means no list or no match. The loop is written
// out so that it can stop at the first match.
stru_NQ_GROUP_NODE *WDeviceManagerPrivate::findGroup(const std::string &groupId) {
    stru_QUIL_LIST *groups = NQ_GetGroupInfoList();
    if (groups == nullptr) {
        return nullptr;
    }
    stru_QUIL_LIST_ITER iter;
    for (void *rec = Quil_ListLoopHead(groups, &iter); rec != nullptr; rec = Quil_ListLoopNext(groups, &iter)) {
        auto *group = static_cast<stru_NQ_GROUP_NODE *>(rec);
        if (group->uiUseFlag == 1 && FieldText(group->acGroupId) == groupId) {
            return group;
        }
    }
    return nullptr;
}

// An empty text means that the SDK has no record of the device or that the record names no group.
std::string WDeviceManagerPrivate::groupIdOf(const std::string &deviceId) {
    const stru_NQ_DEVICE_INFO *rec = NQ_GetDevInfo(deviceId.c_str());
    return rec != nullptr ? FieldText(rec->GroupId) : std::string();
}

// Adds a device in two steps: a new group is created under request A, and its answer brings the
// group id with which the device is added under request B. True means only that the first step was
// sent; the result of the whole reaches cb under B.
bool WDeviceManagerPrivate::addDevice(const std::string &deviceId, const WCallbackInterface<int> &cb) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    // cb waits under B from this call on, with its owner and time-out, for whichever step ends the add; the first
    // step under A knows only B and the device, so a destroyed owner or a time-out leaves nothing that can reach cb.
    const int b = NewRequest(cb);
    const bool hasFunction = static_cast<bool>(cb.function);
    const int a = static_cast<int>(NQ_GetOneReqId());
    // The captures are copies because the answer may come long after addDevice has returned and
    // its arguments are gone.
    WCallbackInterface<WTokenCallback> firstStep([b, hasFunction, deviceId](WCallback<WTokenCallback> answer) {
        WCallbackMap<int> &general = WCallbackCenter::instance()->map<int>();
        if (answer.code != 0) {
            // If no group was created, the second step is never sent, so cb has to be called from
            // here, with the code of the first step.
            WCallback<int> failed;
            failed.code = answer.code;
            general.invoke(b, failed, true);
            return;
        }
        // cb is gone (owner destroyed, time-out): the device is not added behind the caller's back. Without a
        // function there was nothing to wait for, and the request is sent all the same.
        if (hasFunction && !general.contains(b)) {
            return;
        }
        ORV_SDK(NQ_AddDeviceinGroup, SdkId(b), answer.data.groupId.c_str(), deviceId.c_str());
    });
    // Registered before the request goes out, since the answer may arrive on another thread before
    // the SDK call has even returned.
    centre->addCallback(a, firstStep);
    if (ORV_SDK(NQ_CreateNewGroup, SdkId(a), "", "", "") != 0) {
        // The SDK refused at once, so no answer will come for A or B. Both entries are taken out,
        // and false is the only sign the caller gets.
        centre->map<WTokenCallback>().remove(a);
        centre->map<int>().remove(b);
        return false;
    }
    return true;
}

bool WDeviceManagerPrivate::removeDevice(const std::string &deviceId, const WCallbackInterface<int> &cb) {
    const std::string groupId = groupIdOf(deviceId);
    const int id = NewRequest(cb);
    if (groupId.empty()) {
        // No group to leave: an empty group id would reach the platform as a request about no group.
        return false;
    }
    // What happens depends on the user's part in the group: the owner takes the device out of it,
    // while others leave the group themselves. A group that findGroup does not know counts as not
    // owned, so then too the user leaves.
    const stru_NQ_GROUP_NODE *group = findGroup(groupId);
    int r;
    if (group != nullptr && FieldText(group->acOwnerId) == WUser().getUserId()) {
        r = ORV_SDK(NQ_RemoveDevice, SdkId(id), groupId.c_str(), deviceId.c_str());
    } else {
        r = ORV_SDK(NQ_UserSelfExitGroup, SdkId(id), groupId.c_str());
    }
    return r == 0;
}

// ---- WDeviceManager ----

std::list<win::DeviceBriefInfo> WDeviceManager::getDeviceListAll() {
    return WDeviceManagerPrivate::instance()->deviceListAll();
}

std::vector<win::DeviceBriefInfo> WDeviceManager::getNvrSubDeviceList(const std::string &deviceId) {
    stru_QUIL_LIST *channels = ORV_SDK(NQ_GetSubDeviceInfos, deviceId.c_str());
    if (channels == nullptr) {
        return {};
    }
    // The entries are built before the SDK's list is given back, as the list must not be read
    // after the release. This list belongs to the caller, unlike the one from NQ_GetGroupInfoList,
    // which is only read here.
    std::vector<win::DeviceBriefInfo> out = orvel::toNvrSubDeviceList(channels);
    ORV_SDK(NQ_ReleaseSubDeviceInfos, channels);
    return out;
}

// Answers from the cache without asking the SDK, so it is only as fresh as the last status the
// handler received.
int WDeviceManager::getDeviceRealStatus(const std::string &deviceId) {
    return WDeviceCache::instance()->status(deviceId);
}

int WDeviceManager::getDeviceRealCfgStatus(const std::string &deviceId) {
    // Starts at -1, the same value that reports a failed call.
    int32_t status = -1;
    if (ORV_SDK(NQ_GetSyncCfgStatus, deviceId.c_str(), &status) != 0) {
        return -1;
    }
    return status;
}

std::string WDeviceManager::getGroupIdByDeviceId(const std::string &deviceId) {
    return WDeviceManagerPrivate::groupIdOf(deviceId);
}

stru_NQ_GROUP_NODE *WDeviceManager::getGroupBean(const std::string &groupId) {
    return WDeviceManagerPrivate::findGroup(groupId);
}

std::string WDeviceManager::getOwnerIdByDeviceId(const std::string &deviceId) {
    // Goes from device to group to owner; if one of the steps finds nothing, the result is empty.
    const stru_NQ_GROUP_NODE *group = WDeviceManagerPrivate::findGroup(WDeviceManagerPrivate::groupIdOf(deviceId));
    return group != nullptr ? FieldText(group->acOwnerId) : std::string();
}

std::vector<std::string> WDeviceManager::getSharedUserList(const std::string &deviceId) {
    std::vector<std::string> out;
    const std::string groupId = WDeviceManagerPrivate::groupIdOf(deviceId);
    if (groupId.empty()) {
        return out;
    }
    const stru_NQ_GROUP_NODE *group = WDeviceManagerPrivate::findGroup(groupId);
    if (group == nullptr) {
        return out;
    }
    ForEachRecord<stru_NQ_GROUP_USER_NODE>(&group->struUserList, [&](const stru_NQ_GROUP_USER_NODE &user) {
        // Entries not in use stay in the SDK's list and have to be skipped, or they would show up
        // as users.
        if (user.uiUseFlag != 0) {
            out.push_back(FieldText(user.acUserId));
        }
    });
    return out;
}

std::string WDeviceManager::getEmptyGroupId() {
    std::string found;
    ForEachRecord<stru_NQ_GROUP_NODE>(NQ_GetGroupInfoList(), [&](const stru_NQ_GROUP_NODE &group) {
        if (group.uiUseFlag != 1) {
            return;
        }
        auto *users = const_cast<stru_QUIL_LIST *>(&group.struUserList);
        auto *devices = const_cast<stru_QUIL_LIST *>(&group.struDevList);
        stru_QUIL_LIST_ITER iter;
        // Looks for a group with no user entries but at least one device. Use flags of the entries
        // are not checked, only whether the lists have a head. The walk goes on after a match, so
        // the last such group wins; with none the result is empty.
        if (Quil_ListLoopHead(users, &iter) == nullptr && Quil_ListLoopHead(devices, &iter) != nullptr) {
            found = FieldText(group.acGroupId);
        }
    });
    return found;
}

// Takes no callback: the return value only tells whether the search was started.
bool WDeviceManager::searchDevice() { return ORV_SDK(NQ_StartLanSearch) == 0; }

bool WDeviceManager::getDeviceIdByLicense(const std::string &license,
                                          const WCallbackInterface<WDeviceIdCallback> &cb) {
    const WLibraryInfo *info = WLibraryInfo::instance();
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetDeviceIdByCTEI, SdkId(id), info->companyId().c_str(), info->appId().c_str(),
                   license.c_str()) == 0;
}

bool WDeviceManager::addDevice(const std::string &deviceId, const WCallbackInterface<int> &cb) {
    return WDeviceManagerPrivate::instance()->addDevice(deviceId, cb);
}

bool WDeviceManager::removeDevice(const std::string &deviceId, const WCallbackInterface<int> &cb) {
    return WDeviceManagerPrivate::instance()->removeDevice(deviceId, cb);
}

bool WDeviceManager::shareDeviceToUserId(const std::string &deviceId, const std::string &userId,
                                         const std::string &roleId, const WCallbackInterface<int> &cb) {
    const std::string groupId = WDeviceManagerPrivate::groupIdOf(deviceId);
    int id = NewRequest(cb);
    return ORV_SDK(NQ_AddUserToGroupByUserId, SdkId(id), groupId.c_str(), userId.c_str(), roleId.c_str()) == 0;
}

bool WDeviceManager::shareDeviceToUserId(const std::string &deviceId, const std::string &userId,
                                         const WCallbackInterface<int> &cb) {
    // Without a role given, role id "3" is sent.
    return shareDeviceToUserId(deviceId, userId, "3", cb);
}

void WDeviceManager::relieveUserFromGroup(const std::string &groupId, const std::string &userId,
                                          const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    // The SDK's return code is passed to postFailure together with the id. As the method returns
    // nothing, that is the only way a request refused at once can be reported to cb.
    WCallbackCenter::instance()->postFailure(
        id, ORV_SDK(NQ_RemoveUserFromGroup, SdkId(id), groupId.c_str(), userId.c_str()));
}

void WDeviceManager::relieveUserFromDevice(const std::string &deviceId, const std::string &userId,
                                           const WCallbackInterface<int> &cb) {
    relieveUserFromGroup(WDeviceManagerPrivate::groupIdOf(deviceId), userId, cb);
}

void WDeviceManager::getQrBindCode(const std::string &groupId, const WCallbackInterface<win::DeviceBindCodeNode> &cb) {
    int id = NewRequest(cb);
    // This SDK call takes the group id first and the request id second, the reverse of the other
    // requests here.
    WCallbackCenter::instance()->postFailure(id, ORV_SDK(NQ_GetBindCode, groupId.c_str(), SdkId(id)));
}

bool WDeviceManager::registerCustomDataMonitor(const WCallbackInterface<WCustomDataCallback> &monitor) {
    // Monitors are stored under fixed WMONITOR ids instead of new request ids, because no request
    // of the caller precedes these events.
    return WCallbackCenter::instance()->addCallback(WMONITOR_CUSTOM_DATA, monitor);
}

bool WDeviceManager::registerDeviceStatusMonitor(const WCallbackInterface<WDeviceStatueCallback> &monitor) {
    // The function goes to the cache before the handler is registered, so the first status already
    // finds it. The entry carries the caller's timeout and owner but the cache's handler, which
    // records each status besides calling the monitor.
    WDeviceCache::Function handler = WDeviceCache::instance()->setMonitor(monitor.function);
    WCallbackInterface<WDeviceStatueCallback> entry(monitor.timeout, monitor.owner, std::move(handler));
    WCallbackCenter::instance()->addCallback(WMONITOR_DEVICE_STATUS, entry);
    return true;
}

bool WDeviceManager::registerDeviceEventNoticeMonitor(const WCallbackInterface<WEventNoticeCallback> &monitor) {
    return WCallbackCenter::instance()->addCallback(WMONITOR_EVENT_NOTICE, monitor);
}

bool WDeviceManager::removeDeviceEventNoticeMonitor() {
    // The entry is found by callback type and id together, so both must match those used when
    // registering. The result is true even if no monitor was set.
    WCallbackCenter::instance()->map<WEventNoticeCallback>().remove(WMONITOR_EVENT_NOTICE);
    return true;
}

bool WDeviceManager::registerGroupUpdateMonitor(const WCallbackInterface<int> &monitor) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    // Group updates carry an int like the results of ordinary requests, but they are kept in a map
    // of their own, apart from the general int map that addDevice uses.
    return centre->addCallbackTo(centre->groupUpdateMap(), WMONITOR_GROUP_UPDATE, monitor);
}

bool WDeviceManager::registerDeviceBindResultMonitor(const WCallbackInterface<win::DeviceBindResultNode> &monitor) {
    return WCallbackCenter::instance()->addCallback(WMONITOR_BIND_RESULT, monitor);
}

bool WDeviceManager::registerDeviceConfigChangeMonitor(
    const WCallbackInterface<WDeviceConfigChangeCallback> &monitor) {
    return WCallbackCenter::instance()->addCallback(WMONITOR_CONFIG_CHANGE, monitor);
}

void WDeviceManager::registerDeviceDiscoveryMonitor(const WCallbackInterface<WSearchDeviceCallback> &monitor) {
    WCallbackCenter::instance()->addCallback(WMONITOR_LAN_DISCOVERY, monitor);
}
