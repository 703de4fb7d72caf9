// The static handlers that the SDK calls, and their installation.
#include <cstdint>

#include <nimbal.h>

#include "WCallbackCenter.h"

namespace {

// Request ids travel as uint32_t in the SDK; the OS layer draws them from 1 to 2^31-1, so the conversion is exact.
inline int ReqId(uint32_t reqId) { return static_cast<int>(reqId); }

[[maybe_unused]] void OnCommonAnswer(uint32_t reqId, int code) {
    WCallback<int> result;
    result.code = code;
    result.data = code;
    WCallbackCenter::instance()->map<int>().invoke(ReqId(reqId), result, true);
}

[[maybe_unused]] void OnServerStatus(int status, int reason) {
    WCallback<WSeverStateCallback> result;
    result.data.status = status;
    result.data.reason = reason;
    WCallbackCenter::instance()->map<WSeverStateCallback>().invoke(WMONITOR_SERVER_STATUS, result, false);
}

}  // namespace

// One pass over the SDK's callback setters, in the SDK's table order. A setter whose export the SDK does not have yet
// is left out until it does, together with its handler.
void WCallbackCenter::registerSdkCallbacks() {
#if defined(ORV_SDK_HAS_NQ_SetDeviceCommonRspFun)
    NQ_SetDeviceCommonRspFun(OnCommonAnswer);
#endif
#if defined(ORV_SDK_HAS_NQ_SetSeverStatus)
    NQ_SetSeverStatus(OnServerStatus);
#endif
}
