/*
 * Queries and formats a device's memory card and fetches the device's log file, each as one SDK
 * request for the device id held since construction. The returned bool tells only whether the
 * request was taken; the outcome reaches cb later, under the id that SendRequest supplies.
 */
#include "WTFCard.h"

#include "WDevicePrivate.h"
#include "orvel_sdk_calls.h"

WTFCard::WTFCard(const std::string &deviceId) : deviceId_(deviceId) {}

bool WTFCard::getTFCardInfo(const WCallbackInterface<WTfCardInfoCallback> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerTfCardInf(reqId, deviceId_.c_str()); }) == 0;
}

bool WTFCard::formatTFCard(const WCallbackInterface<int> &cb) {
    return orvel::SendRequest(cb, [&](uint32_t reqId) { return NQ_FormatPeerTfCard(reqId, deviceId_.c_str()); }) == 0;
}

bool WTFCard::downloadDeviceLogFile(const std::string &localPath, const WCallbackInterface<int> &cb) {
    // The SDK ends the transfer through its common answer, the int result this callback waits in.
    return orvel::SendRequest(cb, [&](uint32_t reqId) {
               return ORV_SDK(NQ_CollectPeerLogFile, reqId, deviceId_.c_str(), localPath.c_str());
           }) == 0;
}
