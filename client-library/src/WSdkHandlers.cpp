// The static handlers that the SDK calls, and their installation.
#include "WSdkHandlers.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "WCallbackCenter.h"
#include "WConverters.h"
#include "WJsonUtils.h"
#include "orvel_sdk_calls.h"

namespace orvel {
namespace handlers {

namespace {

// Request ids travel as uint32_t in the SDK; the OS layer draws them from 1 to 2^31-1, so the conversion is exact.
inline int ReqId(uint32_t reqId) { return static_cast<int>(reqId); }

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
// The result is a copy and doesn't depend on the SDK's buffer.
inline std::string Text(const char *text) { return text != nullptr ? std::string(text) : std::string(); }

// The answer type selects the map. A handler must therefore deliver exactly the type its request
// was registered with, or the callback isn't found.
template <typename T>
WCallbackMap<T> &MapOf() {
    return WCallbackCenter::instance()->map<T>();
}

// Passes one answer to the callback waiting under the request id. By default that also removes the
// callback, as a request has one answer; handlers that report several times pass false.
template <typename T>
void Deliver(uint32_t reqId, int code, T data, bool erase = true) {
    WCallback<T> result;
    result.code = code;
    result.data = std::move(data);
    MapOf<T>().invoke(ReqId(reqId), result, erase);
}

// For notices that no request asked for: id is a fixed monitor number, the callback stays
// registered for the next notice, and the code keeps the default of WCallback.
template <typename T>
void DeliverTo(int id, T data) {
    WCallback<T> result;
    result.data = std::move(data);
    MapOf<T>().invoke(id, result, false);
}

}  // namespace

// The code is delivered twice, as the result's code and as its data, so a receiver that looks only
// at the int sees the outcome too: -5 arrives as code -5 and data -5.
void OnCommonAnswer(uint32_t reqId, int code) { Deliver<int>(reqId, code, code); }

// The SDK's list pointer is passed on as it came, even with a failing code, so receivers must look
// at the code before they use the list.
void OnListPointerAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code) {
    Deliver<stru_QUIL_LIST *>(reqId, code, list);
}

// The const is cast away only to match the pointer type that the map is keyed by; receivers should
// treat the record as read-only.
void OnLabelPointerAnswer(uint32_t reqId, const stru_NQ_AiFaceLabel_Node *label, int code) {
    Deliver<stru_NQ_AiFaceLabel_Node *>(reqId, code, const_cast<stru_NQ_AiFaceLabel_Node *>(label));
}

// Text first, code last, and the text is delivered even when the code reports a failure.
// OnTextAnswerC does the same for slots that pass the code first.
void OnTextAnswerA(uint32_t reqId, const char *text, int code) { Deliver<std::string>(reqId, code, Text(text)); }

// Differs from OnTextAnswerC in dropping the text when the code is not 0, so a failed request
// never delivers a stray string.
void OnTextAnswerB(uint32_t reqId, int code, const char *text) {
    Deliver<std::string>(reqId, code, code == 0 ? Text(text) : std::string());
}

void OnTextAnswerC(uint32_t reqId, int code, const char *text) { Deliver<std::string>(reqId, code, Text(text)); }

void OnZoneAnswer(uint32_t reqId, const char *time, int zone, int syncFlag, const char *dstArea, const char *dstZone,
                  int code) {
    WDeviceZoomCallback data;
    // On failure the record keeps its default values and only the code carries meaning. Many
    // handlers below follow this pattern.
    if (code == 0) {
        data.time = Text(time);
        data.zone = zone;
        data.syncFlag = syncFlag;
        data.dstArea = Text(dstArea);
        data.dstZone = Text(dstZone);
    }
    Deliver(reqId, code, std::move(data));
}

void OnNetworkAnswer(uint32_t reqId, const stru_NQ_NETWORK_INFO *info, int code) {
    stru_NQ_NETWORK_INFO data{};
    // Code 0 with a null record counts as a failure as well. The receiver sees just 0 or -1: an
    // SDK code of 7 arrives as -1, with a zeroed record.
    bool ok = code == 0 && info != nullptr;
    if (ok) {
        memcpy(&data, info, sizeof(data));
    }
    Deliver(reqId, ok ? 0 : -1, data);
}

void OnWifiAnswer(uint32_t reqId, const stru_NQ_WIFI_INFO *list, int count, int code) {
    WDeviceWifiCallback data;
    // Success with a null list or a count of 0 still delivers code 0, with an empty list.
    if (code == 0 && list != nullptr && count > 0) {
        // The SDK hands over an array of NQ_WIFI_LIST_MAX entries: a larger count can't be read.
        int n = std::min(count, NQ_WIFI_LIST_MAX);
        data.count = n;
        data.wifiList.assign(list, list + n);
    }
    Deliver(reqId, code, std::move(data));
}

void OnIotStatusAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code) {
    WAiIotStatusCallback data;
    // The list is read whatever the code, so a failed answer can still deliver the nodes that came
    // with it. They are stored as pointers into the SDK's list, not as copies, and are good only
    // as long as that list exists.
    if (list != nullptr) {
        stru_QUIL_LIST_ITER iter;
        for (void *rec = Quil_ListLoopHead(list, &iter); rec != nullptr; rec = Quil_ListLoopNext(list, &iter)) {
            data.iotList.push_back(static_cast<stru_NQ_IOT_STATUS_NODE *>(rec));
        }
    }
    // The failure travels in the data and the result's code is always 0. Receivers have to check
    // failed, not the code.
    data.failed = code != 0;
    Deliver(reqId, 0, std::move(data));
}

void OnCalendarAnswer(uint32_t reqId, stru_QUIL_LIST *dates, int code) {
    Deliver(reqId, code, code == 0 ? toStringList(dates) : std::vector<std::string>());
}

// The event slots declare the request id signed. The cast to unsigned and the one back in ReqId
// cancel out, so the id reaches the map unchanged.
void OnEventCalendarAnswer(int reqId, stru_QUIL_LIST *days, int code) {
    Deliver(static_cast<uint32_t>(reqId), code, code == 0 ? toStringList(days) : std::vector<std::string>());
}

void OnEventListAnswer(int reqId, stru_QUIL_LIST *events, int code) {
    Deliver(static_cast<uint32_t>(reqId), code,
            code == 0 ? toDeviceEventInfoList(events) : std::vector<win::DeviceEventInfo>());
}

// Events arrive unasked, so they go to the fixed monitor id and not to a request.
void OnEventNotice(const char *deviceId, const stru_EVENT_NODE *event) {
    DeliverTo(WMONITOR_EVENT_NOTICE, WEventNoticeCallback{Text(deviceId), toDeviceEventInfo(event)});
}

void OnSliceAnswer(uint32_t reqId, stru_QUIL_LIST *slices, int code) {
    std::vector<stru_NQ_MEDIA_SLICE_NODE *> data;
    if (code == 0 && slices != nullptr) {
        stru_QUIL_LIST_ITER iter;
        for (void *rec = Quil_ListLoopHead(slices, &iter); rec != nullptr; rec = Quil_ListLoopNext(slices, &iter)) {
            // Pointers to the SDK's records are collected, not the records themselves, so a
            // receiver that needs a slice later must copy it.
            data.push_back(static_cast<stru_NQ_MEDIA_SLICE_NODE *>(rec));
        }
    }
    Deliver(reqId, code, std::move(data));
}

void OnFileListAnswer(uint32_t reqId, stru_QUIL_LIST *list, int code) {
    // A failed answer delivers null in place of the list, unlike OnListPointerAnswer, which passes
    // the pointer on regardless.
    Deliver<stru_QUIL_LIST *>(reqId, code, code == 0 ? list : nullptr);
}

// True needs both code 0 and a non-zero status. A failure with status 1 delivers false, so false
// alone doesn't prove that the PTZ is idle; the code has to be read with it.
void OnPtzStatusAnswer(uint32_t reqId, int code, int status) { Deliver<bool>(reqId, code, code == 0 && status != 0); }

// This slot has no code argument, so the answer is always delivered as code 0 and any trouble has
// to be read from the card status.
void OnTfCardAnswer(uint32_t reqId, int storageAbility, int totalSize, int freeSize, int cardStatus) {
    Deliver(reqId, 0, WTfCardInfoCallback{storageAbility, totalSize, freeSize, cardStatus});
}

void OnGroupTokenAnswer(uint32_t reqId, const char *groupId, const char *groupToken, int code) {
    Deliver(reqId, code, WTokenCallback{Text(groupId), Text(groupToken)});
}

void OnSmsPackageAnswer(uint32_t reqId, int total, int remain, int code) {
    // The same record type as in OnCardPackageAnswer, so both look in the same map and the request
    // id tells them apart. Only the two counts are set here; the card fields keep their defaults.
    WUserPackagesInfoCallback data;
    if (code == 0) {
        data.total = total;
        data.remain = remain;
    }
    Deliver(reqId, code, std::move(data));
}

void OnBindCodeAnswer(uint32_t reqId, const char *bindCode, int lifeTime, int code) {
    win::DeviceBindCodeNode data;
    if (code == 0) {
        data.bindCode = Text(bindCode);
        data.lifeTime = lifeTime;
    }
    Deliver(reqId, code, std::move(data));
}

void OnCardPackageAnswer(uint32_t reqId, int code, int status, uint64_t total, uint64_t remain, const char *expireDate,
                         int platCard, int buyFlag, int pendFlag) {
    WUserPackagesInfoCallback data;
    if (code == 0) {
        data.total = static_cast<int64_t>(total);
        data.remain = static_cast<int64_t>(remain);
        // The sense is turned round: an SDK status of 0 becomes statusNormal 1, and any other
        // status becomes 0.
        data.statusNormal = status == 0 ? 1 : 0;
        data.platCard = platCard != 0;
        data.buyFlag = buyFlag != 0;
        data.pendFlag = pendFlag != 0;
        data.expireDate = Text(expireDate);
    }
    Deliver(reqId, code, std::move(data));
}

void OnVersionAnswer(uint32_t reqId, int code, int updateFlag, const char *version, const char *descUrl) {
    Deliver(reqId, code, WDevCheckVersionCallback{updateFlag, Text(version), Text(descUrl)});
}

// The presence argument is accepted because the slot's signature has it, but it is not passed on.
void OnDeviceIdAnswer(uint32_t reqId, const char *deviceId, const char *owner, int /*presence*/, int code) {
    Deliver(reqId, code, WDeviceIdCallback{Text(deviceId), Text(owner)});
}

void OnPictureAnswer(uint32_t reqId, const char *jpg, int length, int code) {
    Deliver(reqId, code, WAliveJpgCallback{length, jpg});
}

void OnUserCardAnswer(uint32_t reqId, const stru_NQ_USER_VCARD *card, int code) {
    Deliver(reqId, code, code == 0 ? toUserVcardInfo(card) : win::UserVcardInfo());
}

// The number of files is not taken from the count argument; the converter is given the list alone.
void OnSoundFileAnswer(uint32_t reqId, int code, int totalSize, int freeSize, stru_QUIL_LIST *files, int /*count*/) {
    win::SoundFileNamePage data;
    if (code == 0) {
        data.totalSize = totalSize;
        data.freeSize = freeSize;
        data.fileList = toSoundFileList(files);
    }
    Deliver(reqId, code, std::move(data));
}

void OnAlbumDayAnswer(uint32_t reqId, int code, stru_QUIL_LIST *days) {
    Deliver(reqId, code, code == 0 ? toAlbumVideoList(days) : std::vector<win::AlbumVideoNode>());
}

void OnAlbumPictureAnswer(uint32_t reqId, int code, stru_QUIL_LIST *pictures) {
    Deliver(reqId, code, code == 0 ? toAlbumFileList(pictures) : std::vector<win::AlbumFileNode>());
}

void OnAccessTokenAnswer(uint32_t reqId, int code, const char *accessToken, int expires, const char *paasHost) {
    win::PaasPlatAssesTokenNode data;
    if (code == 0) {
        data.accessTokenExpires = expires;
        data.accessToken = Text(accessToken);
        data.paasHost = Text(paasHost);
    }
    Deliver(reqId, code, std::move(data));
}

void OnLicenceAnswer(uint32_t reqId, const char *ctei, const char *firmwareAuthId, int code) {
    Deliver(reqId, code, WProductBurnInfoCallback{Text(ctei), Text(firmwareAuthId)});
}

void OnLicenceAuthAnswer(uint32_t reqId, int code, const char *text) {
    // Uses the record type of OnLicenceAnswer with the first text empty; the SDK's text goes where
    // that handler puts firmwareAuthId.
    Deliver(reqId, code, WProductBurnInfoCallback{std::string(), Text(text)});
}

void OnProductReportAnswer(uint32_t reqId, int spendTime, int passedNum, int failedNum, int totalProduceNum,
                           int licenseTotalNum, int licenseRemainNum) {
    Deliver(reqId, 0,
            WProductReportCallback{spendTime, passedNum, failedNum, totalProduceNum, licenseTotalNum,
                                   licenseRemainNum});
}

void OnProductCfgAnswer(uint32_t reqId, const char *cfgJson, const char *cfgMd5, const char *cfgTemplate, int code) {
    WIN_Product::ProductCfgInfo data;
    // With a failing code the template is not parsed at all and the record stays at its defaults.
    if (code == 0) {
        data.cfgJson = Text(cfgJson);
        data.cfgMd5 = Text(cfgMd5);
        // The record is delivered whatever the join gives: a failed join leaves its item list empty.
        WJsonUtils::jsonToCfgItems(Text(cfgTemplate), data);
    }
    Deliver(reqId, code, std::move(data));
}

void OnLicenceListAnswer(uint32_t reqId, int code, stru_QUIL_LIST *codes) {
    Deliver(reqId, code, code == 0 ? toStringList(codes) : std::vector<std::string>());
}

void OnChargeListAnswer(uint32_t reqId, int autoPayStatus, int dayExpireFlag, int eventExpireFlag,
                        stru_QUIL_LIST *packages, int code) {
    WDevicePackagesInfoCallback data;
    if (code == 0) {
        // This assignment replaces the whole record, so it must come before the three flags; after
        // them it would overwrite what they set.
        data = toDevicePackageList(packages);
        data.autoPayStatus = autoPayStatus != 0;
        data.dayExpireFlag = dayExpireFlag != 0;
        data.eventExpireFlag = eventExpireFlag != 0;
    }
    Deliver(reqId, code, std::move(data));
}

// The slot reports no code, so the answer counts as a success even when the list converts to
// nothing. OnOrderInfoAnswer and OnSimListAnswer work the same way.
void OnOrderListAnswer(uint32_t reqId, stru_QUIL_LIST *orders) { Deliver(reqId, 0, toProductOrderList(orders)); }

void OnOrderInfoAnswer(uint32_t reqId, const stru_NQ_WORK_ORDER_INFO *info) {
    Deliver(reqId, 0, toProductOrderInfo(info));
}

void OnSimListAnswer(uint32_t reqId, stru_QUIL_LIST *cards) { Deliver(reqId, 0, toSimCardList(cards)); }

void OnPrintedLicenceAnswer(uint32_t reqId, int code, stru_QUIL_LIST *batches) {
    Deliver(reqId, code, code == 0 ? toPrintedLicenseList(batches) : std::vector<WPrintedLicensePageCallback>());
}

// The callback is kept after the result, as the final false says, so delivering a path doesn't end
// the registration.
void OnFileDownloadResult(uint32_t reqId, const char *path, int code) {
    Deliver<std::string>(reqId, code, code == 0 ? Text(path) : std::string(), false);
}

// Progress comes many times for one request, so the callback is not removed. It is looked up under
// its own record type, apart from the string that carries the finished path.
void OnDownloadProgress(uint32_t reqId, int current, int total) {
    Deliver(reqId, 0, WMediaDownloadCallback{current, total}, false);
}

void OnUpgradeStatus(const char *deviceId, int updateStatus, int rate) {
    // From a rate of 99 on the upgrade counts as finished: that report ends the request, and any later report of the
    // same upgrade (a rate of 100) finds no request and is dropped.
    const bool finished = rate >= 99;
    std::string id = Text(deviceId);
    // The SDK names the device in its report, not the request, so the request id is looked up by
    // device id. A rate of 40 leaves the entry for the next report; a rate of 99 takes it out.
    int reqId = WCallbackCenter::instance()->takeUpgradeRequest(id, finished);
    WCallback<WDevUpgradeStatusCallback> result;
    result.data = WDevUpgradeStatusCallback{updateStatus, rate, id};
    // The same flag decides about the callback, so the device's entry and the callback end
    // together. The result's code is not set here: the state of the upgrade is in updateStatus and
    // the rate.
    MapOf<WDevUpgradeStatusCallback>().invoke(reqId, result, finished);
}

void OnBindResult(const char *bindCode, const char *owner, const char *deviceId, int code) {
    WCallback<win::DeviceBindResultNode> result;
    // Written out instead of using DeliverTo, because this notice has a code to pass on and
    // DeliverTo takes none.
    result.code = code;
    // The SDK passes the owner before the device id, while the record wants them the other way
    // round. All three are strings, so the compiler wouldn't notice a swap.
    result.data = win::DeviceBindResultNode{Text(bindCode), Text(deviceId), Text(owner)};
    MapOf<win::DeviceBindResultNode>().invoke(WMONITOR_BIND_RESULT, result, false);
}

void OnLanSearch(const char *groupId, const char *ctei, const char *deviceId, const char *ip, uint32_t osType,
                 uint32_t devType) {
    DeliverTo(WMONITOR_LAN_DISCOVERY, WSearchDeviceCallback{Text(groupId), Text(ctei), Text(deviceId), Text(ip),
                                                            static_cast<int>(osType), static_cast<int>(devType)});
}

void OnCustomData(const char *deviceId, const uint8_t *data, uint16_t length) {
    // The id is handed on below without Text, so a null has to be caught here. The whole notice is
    // then dropped, because its data couldn't be assigned to a device.
    if (deviceId == nullptr) {
        return;
    }
    DeliverTo(WMONITOR_CUSTOM_DATA,
              WCustomDataCallback{static_cast<int>(length), deviceId, reinterpret_cast<const char *>(data)});
}

void OnServerStatus(int status, int reason) {
    DeliverTo(WMONITOR_SERVER_STATUS, WSeverStateCallback{status, reason});
}

void OnDeviceStatus(const char *groupId, const char *deviceId, uint32_t status) {
    // Shares its monitor id with OnChannelStatus, so one callback hears about devices and recorder
    // channels; the flag, false here, tells them apart.
    DeliverTo(WMONITOR_DEVICE_STATUS, WDeviceStatueCallback{static_cast<int>(status), false, Text(groupId),
                                                            Text(deviceId)});
}

void OnChannelStatus(const char *recorderId, int channel, int status) {
    WDeviceStatueCallback data;
    data.status = status;
    data.isSubDevice = true;
    // A channel's id is the recorder's id, an underscore and the channel number: recorder R1 and
    // channel 3 give R1_3. With a null recorder both ids stay empty, but the status is still sent.
    if (recorderId != nullptr) {
        data.parentId = recorderId;
        data.deviceId = data.parentId + "_" + std::to_string(channel);
    }
    DeliverTo(WMONITOR_DEVICE_STATUS, std::move(data));
}

void OnConfigChange(const char *deviceId, int32_t confType) {
    DeliverTo(WMONITOR_CONFIG_CHANGE, WDeviceConfigChangeCallback{Text(deviceId), confType});
}

// The notice carries no data, only a default int result. It uses a map of its own, so it doesn't
// mix with the int answers that OnCommonAnswer delivers.
void OnGroupUpdate(void) {
    WCallback<int> result;
    WCallbackCenter::instance()->groupUpdateMap().invoke(WMONITOR_GROUP_UPDATE, result, false);
}

void OnPlayStatus(int playId, int status, int value) {
    WCallback<WMediaPlayStatusCallback> result;
    result.data = WMediaPlayStatusCallback{playId, status, value};
    // Goes to every callback registered for play status, not to one id. Each receiver must compare
    // playId in the data with its own to see whether the status concerns it.
    MapOf<WMediaPlayStatusCallback>().broadcast(result);
}

// These two do nothing on purpose: they fill setter slots whose reports aren't used, where the
// setter takes several handlers at once.
void OnIgnoredList(uint32_t, stru_QUIL_LIST *, int) {}
void OnIgnoredDayUpdate(const char *, int, const char *, int) {}

}  // namespace handlers
}  // namespace orvel

namespace {

using namespace orvel::handlers;

// Unpacks a setter's parameter types into a tuple, so that registration can ask for the type of
// one parameter by its position. The general form is only declared, so anything but a plain
// function pointer fails to compile.
template <typename Setter>
struct SetterArgs;
template <typename R, typename... Args>
struct SetterArgs<R (*)(Args...)> {
    using type = std::tuple<Args...>;
};

// The callback type of a one-slot setter, whatever nimbal.h (or the weak declaration) calls it.
template <typename Setter>
struct SlotOf;
// Matches setters with exactly one parameter. A setter with two has no matching form, and its use
// stops the build instead of picking the wrong slot.
template <typename R, typename Slot>
struct SlotOf<R (*)(Slot)> {
    using type = Slot;
};

// A count the SDK reports unsigned, as the int of WMediaDownloadCallback: above 2^31 - 1 it stays at that.
template <typename N>
int ClampedCount(N n) {
    // An unsigned 3000000000 cast straight to int would normally turn into -1294967296; here it
    // becomes 2147483647. For a type narrower than int the cast limit is the type's own maximum,
    // so the comparison never holds and the value passes unchanged.
    if constexpr (std::is_unsigned<N>::value) {
        return n > static_cast<N>(INT32_MAX) ? INT32_MAX : static_cast<int>(n);
    } else {
        return static_cast<int>(n);
    }
}

// The value argument of the media-axis setter gets the ignoring handler's address only when its type can hold a
// pointer; a narrower value gets 0, never a cut pointer.
template <typename Value>
[[maybe_unused]] Value IgnoredHandlerValue() {
    // The choice must be made at compile time: each cast is valid for some types only, and the
    // branches not taken are dropped for the actual Value.
    if constexpr (std::is_pointer<Value>::value) {
        return reinterpret_cast<Value>(&OnIgnoredList);
    } else if constexpr (sizeof(Value) >= sizeof(void *)) {
        // The address goes through uintptr_t because a function pointer can't be converted to an
        // integer type by static_cast. The size test before it ensures that no bits are lost.
        return static_cast<Value>(reinterpret_cast<uintptr_t>(&OnIgnoredList));
    } else {
        return Value{};
    }
}

}  // namespace

// One pass over the SDK's callback setters, in the SDK's table order. A setter whose export the SDK does not have yet
// is left out until it does; its handler is built all the same.
void WCallbackCenter::registerSdkCallbacks() {
#if defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun)
    NQ_SetDeviceCommonRspFun(OnCommonAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetGetFaceLabelRspCBFun)
    NQ_AI_SetGetFaceLabelRspCBFun(OnListPointerAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetGetLableInfRspCBFun)
    NQ_AI_SetGetLableInfRspCBFun(OnLabelPointerAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetStartDeployRspCBFun)
    NQ_AI_SetStartDeployRspCBFun(OnListPointerAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetAddPicToLableRspCBFun)
    NQ_AI_SetAddPicToLableRspCBFun(OnTextAnswerA);
#endif
#if defined(ORV_SDK_HAS_NQ_AI_SetFaceLabelCreateRspCBFun)
    // The four handlers are matched to slots by position. The first and last have one type and the
    // middle two another, so the compiler accepts a swap within a pair.
    NQ_AI_SetFaceLabelCreateRspCBFun(OnTextAnswerA, OnListPointerAnswer, OnListPointerAnswer, OnTextAnswerA);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDeviceTimeAndZoneCbFunc)
    NQ_SetGetDeviceTimeAndZoneCbFunc(OnZoneAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDevCurNetInfoCbFunc)
    NQ_SetGetDevCurNetInfoCbFunc(OnNetworkAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetDevWifiListCbFunc)
    // The second slot gets null: no handler is installed for it.
    NQ_SetGetDevWifiListCbFunc(OnWifiAnswer, nullptr);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetIotsStatusCbFunc)
    NQ_SetGetIotsStatusCbFunc(OnIotStatusAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetEventCbFuncs)
    // The third slot, the day update, gets a handler that does nothing; the other three deliver
    // their answers.
    NQ_SetEventCbFuncs(OnEventCalendarAnswer, OnEventListAnswer, OnIgnoredDayUpdate, OnEventNotice);
#endif
#if defined(ORV_SDK_HAS_NQ_SetMediaAxisInfCbFuncs)
    {
        using Setter = decltype(&NQ_SetMediaAxisInfCbFuncs);
        using Value = typename std::remove_cv<
            typename std::tuple_element<2, typename SetterArgs<Setter>::type>::type>::type;
        // Value is the type of the setter's third parameter, tuple position 2, read from its
        // declaration. The helper can thus fill it whether it is declared as a pointer or as an
        // integer.
        NQ_SetMediaAxisInfCbFuncs(OnCalendarAnswer, OnSliceAnswer, IgnoredHandlerValue<Value>());
    }
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetFileInfCbFuncs)
    // Only the file list of the second slot is delivered; answers in the first slot are ignored.
    NQ_SetGetFileInfCbFuncs(OnIgnoredList, OnFileListAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPtzStatusFuncs)
    NQ_SetGetPtzStatusFuncs(OnPtzStatusAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetTfcardInfCbFunc)
    NQ_SetGetTfcardInfCbFunc(OnTfCardAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetUsrChargelistCbFunc)
    NQ_SetUsrChargelistCbFunc(OnChargeListAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetUserOperationCbFuncs)
    // OnBindResult is the one handler of the six that reports to a fixed monitor id; the others
    // answer a request by its id.
    NQ_SetUserOperationCbFuncs(OnGroupTokenAnswer, OnSmsPackageAnswer, OnTextAnswerA, OnBindResult, OnBindCodeAnswer,
                               OnCardPackageAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetLanSearchCallback)
    NQ_SetLanSearchCallback(OnLanSearch);
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceCheckVersionCbFunc)
    NQ_SetDeviceCheckVersionCbFunc(OnVersionAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceUpgradeStatusCbFunc)
    NQ_SetDeviceUpgradeStatusCbFunc(OnUpgradeStatus);
#endif
#if defined(ORV_SDK_HAS_NQ_SetRecvCustomDataFunc)
    NQ_SetRecvCustomDataFunc(OnCustomData);
#endif
#if defined(ORV_SDK_HAS_NQ_SetSeverStatus)
    NQ_SetSeverStatus(OnServerStatus);
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceStatusCbFunc)
    NQ_SetDeviceStatusCbFunc(OnDeviceStatus, 0);
#endif
#if defined(ORV_SDK_HAS_NQ_SetSubDevStatusChangedCb)
    NQ_SetSubDevStatusChangedCb(OnChannelStatus);
#endif
#if defined(ORV_SDK_HAS_NQ_SetDeviceCfgChangeCbFunc)
    NQ_SetDeviceCfgChangeCbFunc(OnConfigChange);
#endif
#if defined(ORV_SDK_HAS_NQ_SetPlayMediaStatusCbFunc)
    // The SDK hands the play id over unsigned (ids stay below 2^31).
    NQ_SetPlayMediaStatusCbFunc(
        [](uint32_t uiPlayId, int iStatus, int iValue) { OnPlayStatus(static_cast<int>(uiPlayId), iStatus, iValue); });
#endif
#if defined(ORV_SDK_HAS_NQ_SetUserGetDIDByCTEICbFun)
    NQ_SetUserGetDIDByCTEICbFun(OnDeviceIdAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetReqAliveJpgStatusCbFunc)
    NQ_SetReqAliveJpgStatusCbFunc(OnPictureAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetUserVcardCbFun)
    NQ_SetGetUserVcardCbFun(OnUserCardAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGroupStatusCbFunc)
    NQ_SetGroupStatusCbFunc(OnGroupUpdate);
#endif
    // Declared weak until nimbal.h has them: installed when the loaded SDK exports them, through adapters that take
    // whatever id and count types the SDK's slots declare.
    if (orvel::sdkHas(&NQ_SetDownFileCbFunc)) {
        // The generic lambda takes its exact signature from the type of slot. That conversion to a
        // function pointer works only while the lambda captures nothing.
        SlotOf<decltype(&NQ_SetDownFileCbFunc)>::type slot = [](auto reqId, auto path, auto code) {
            OnFileDownloadResult(static_cast<uint32_t>(reqId), path, static_cast<int>(code));
        };
        NQ_SetDownFileCbFunc(slot);
    }
    if (orvel::sdkHas(&NQ_SetDownMediaProgressCallBackFun)) {
        // Both counts are clamped because the slot may declare them unsigned or wider than the int
        // fields they end up in.
        SlotOf<decltype(&NQ_SetDownMediaProgressCallBackFun)>::type slot = [](auto id, auto done, auto total) {
            OnDownloadProgress(static_cast<uint32_t>(id), ClampedCount(done), ClampedCount(total));
        };
        NQ_SetDownMediaProgressCallBackFun(slot);
    }
#if defined(ORV_SDK_HAS_NQ_SetGetPeerSoundFilesRspFuncs)
    NQ_SetGetPeerSoundFilesRspFuncs(OnSoundFileAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetUploadFileRspFunc)
    NQ_SetUploadFileRspFunc(OnTextAnswerB);
#endif
#if defined(ORV_SDK_HAS_NQ_SetAIBumFuncbs)
    // OnCalendarAnswer also serves the media axis setter. Sharing it works because the request id,
    // not the slot, decides which callback gets the dates.
    NQ_SetAIBumFuncbs(OnAlbumDayAnswer, OnAlbumPictureAnswer, OnCalendarAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPaasPlatAccessTokenRspFunc)
    NQ_SetGetPaasPlatAccessTokenRspFunc(OnAccessTokenAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetCommonWithParasCbFunc)
    // The handler that keeps the text on failure is used here, whereas file uploads use
    // OnTextAnswerB and get an empty string.
    NQ_SetCommonWithParasCbFunc(OnTextAnswerC);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetOrderListRspCBFun)
    NQ_SetGetOrderListRspCBFun(OnOrderListAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetOrderInfoRspCBFun)
    NQ_SetGetOrderInfoRspCBFun(OnOrderInfoAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetBurnProductInfoRspCBFun)
    NQ_SetBurnProductInfoRspCBFun(OnLicenceAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetReportProductResultRspCBFun)
    NQ_SetReportProductResultRspCBFun(OnProductReportAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGet4gCardListRspCB)
    NQ_SetGet4gCardListRspCB(OnSimListAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetProductCfgRspCB)
    NQ_SetGetProductCfgRspCB(OnProductCfgAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetPregetCTEIListRspCB)
    NQ_SetPregetCTEIListRspCB(OnLicenceListAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetGetPrintedLicenseListRspCB)
    NQ_SetGetPrintedLicenseListRspCB(OnPrintedLicenceAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetAuthLicenseRspCB)
    // Delivers the same record type as the handler for SetBurnProductInfo, so both kinds of
    // request wait in one map and are told apart by id.
    NQ_SetAuthLicenseRspCB(OnLicenceAuthAnswer);
#endif
}
