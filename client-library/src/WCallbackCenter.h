// The process-wide hub between facade methods, the SDK's callbacks and the callers' result functions.
#ifndef WCALLBACKCENTER_H
#define WCALLBACKCENTER_H

#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "WAccountRecords.h"
#include "WCallbackInterface.h"
#include "WCallbackMap.h"
#include "WCallbackObject.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WEventRecords.h"
#include "WProductRecords.h"

// Fixed ids of the monitors; unique within a map, not across maps.
enum : int {
    WMONITOR_CUSTOM_DATA = -100,
    WMONITOR_SERVER_STATUS = -101,
    WMONITOR_DEVICE_STATUS = -102,
    WMONITOR_EVENT_NOTICE = -103,
    WMONITOR_GROUP_UPDATE = -104,
    WMONITOR_CONFIG_CHANGE = -105,  // configuration-change map
    WMONITOR_BIND_RESULT = -105,    // bind-result map
    WMONITOR_LAN_DISCOVERY = -999,
};

struct WGroupUpdateTag {};

// The callback maps, one per result type, in the centre's order.
using WCallbackMaps = std::tuple<                                  //
    WCallbackMap<stru_QUIL_LIST *>,                                // 1
    WCallbackMap<std::string>,                                     // 2
    WCallbackMap<std::vector<std::string>>,                        // 3
    WCallbackMap<stru_NQ_AiFaceLabel_Node *>,                      // 4
    WCallbackMap<std::vector<stru_NQ_MEDIA_SLICE_NODE *>>,         // 5
    WCallbackMap<int>,                                             // 6 general
    WCallbackMap<WDeviceZoomCallback>,                             // 7
    WCallbackMap<stru_NQ_NETWORK_INFO>,                            // 8
    WCallbackMap<WDeviceWifiCallback>,                             // 9
    WCallbackMap<WAiIotStatusCallback>,                            // 10
    WCallbackMap<WTokenCallback>,                                  // 11
    WCallbackMap<bool>,                                            // 12
    WCallbackMap<WTfCardInfoCallback>,                             // 13
    WCallbackMap<WDevicePackagesInfoCallback>,                     // 14
    WCallbackMap<WUserPackagesInfoCallback>,                       // 15
    WCallbackMap<WSearchDeviceCallback>,                           // 16
    WCallbackMap<WDevCheckVersionCallback>,                        // 17
    WCallbackMap<WDevUpgradeStatusCallback>,                       // 18
    WCallbackMap<WCustomDataCallback>,                             // 19
    WCallbackMap<WSeverStateCallback>,                             // 20
    WCallbackMap<WDeviceStatueCallback>,                           // 21
    WCallbackMap<WDeviceConfigChangeCallback>,                     // 22
    WCallbackMap<WMediaPlayStatusCallback>,                        // 23
    WCallbackMap<WDeviceIdCallback>,                               // 24
    WCallbackMap<WAliveJpgCallback>,                               // 25
    WCallbackMap<win::UserVcardInfo>,                              // 26
    WCallbackMap<WEventNoticeCallback>,                            // 27
    WCallbackMap<int, WGroupUpdateTag>,                            // 28 group update
    WCallbackMap<WMediaDownloadCallback>,                          // 29
    WCallbackMap<std::vector<win::DeviceEventInfo>>,               // 30
    WCallbackMap<win::SoundFileNamePage>,                          // 31
    WCallbackMap<std::vector<win::AlbumFileNode>>,                 // 32
    WCallbackMap<std::vector<win::AlbumVideoNode>>,                // 33
    WCallbackMap<win::DeviceBindCodeNode>,                         // 34
    WCallbackMap<win::DeviceBindResultNode>,                       // 35
    WCallbackMap<win::PaasPlatAssesTokenNode>,                     // 36
    WCallbackMap<std::vector<WIN_Product::ProductOrderNode>>,      // 37
    WCallbackMap<WIN_Product::ProductOrderInfo>,                   // 38
    WCallbackMap<WProductReportCallback>,                          // 39
    WCallbackMap<WProductBurnInfoCallback>,                        // 40
    WCallbackMap<std::vector<win::SimCardInfo>>,                   // 41
    WCallbackMap<WIN_Product::ProductCfgInfo>,                     // 42
    WCallbackMap<std::vector<WPrintedLicensePageCallback>>>;       // 43

// Lock order: a map's mutex may be held when the centre mutex is taken, never the reverse; the centre mutex is held
// only for its creation, binding owners, taking an owner's ids and the device-upgrade index.
class WCallbackCenter {
public:
    static constexpr const char *kTransmitFailure = "Signal transmission failure";

    // Made on the first call, which installs the SDK handlers; never destroyed.
    static WCallbackCenter *instance();

    // Records that reqId belongs to owner (nothing for a null owner); removeOwner drops it from every map.
    void bindOwner(WCallbackObject *owner, int reqId);
    // Drops every registration of owner without delivering anything.
    void removeOwner(WCallbackObject *owner);

    // Binds the owner to the pair (map of T, reqId) and registers there; false for an empty function (the owner stays
    // bound). Removing the owner drops the pair from that map only, so two monitors that share an id in two maps stay
    // apart.
    template <typename T>
    bool addCallback(int reqId, const WCallbackInterface<T> &iface) {
        return addCallbackTo(map<T>(), reqId, iface);
    }
    template <typename T, typename Tag>
    bool addCallbackTo(WCallbackMap<T, Tag> &target, int reqId, const WCallbackInterface<T> &iface) {
        bindPair(iface.owner, &target, reqId);
        return target.addCallback(reqId, iface);
    }

    // For a result other than 0: delivers -102 "Signal transmission failure" to reqId from another thread, no sooner
    // than 20 ms from now. Never throws.
    void postFailure(int reqId, int result) noexcept;

    template <typename T>
    WCallbackMap<T> &map() {
        return std::get<WCallbackMap<T>>(maps_);
    }
    WCallbackMap<int, WGroupUpdateTag> &groupUpdateMap() { return std::get<WCallbackMap<int, WGroupUpdateTag>>(maps_); }
    const std::list<WCallbackMapBase *> &registry() const { return registry_; }

    // The device-upgrade index: device id to the request that receives its upgrade progress.
    void setUpgradeRequest(const std::string &deviceId, int reqId);
    // The request of deviceId (0 when none); the entry ends when finished is set.
    int takeUpgradeRequest(const std::string &deviceId, bool finished);
    // Puts reqId under deviceId (0 ends the entry), only while the entry holds expected (0: no entry) unless expected
    // is -1; gives the request the entry held before (0 for none).
    int swapUpgradeRequest(const std::string &deviceId, int reqId, int expected = -1);

private:
    WCallbackCenter();
    void registerSdkCallbacks();
    void bindPair(WCallbackObject *owner, WCallbackMapBase *map, int reqId);
    void deliverFailure(int reqId);

    std::list<WCallbackMapBase *> registry_;
    std::map<WCallbackObject *, std::set<int>> owners_;
    std::map<WCallbackObject *, std::set<std::pair<int, WCallbackMapBase *>>> ownerPairs_;
    std::map<std::string, int> upgrades_;
    WCallbackMaps maps_;
};

#endif
