/*
 * Sends a device's sound-file requests: the id that SendRequest passes in ties the SDK's later
 * answer to cb, and the returned bool tells only whether the request went out, not how it ended.
 */
#include "WSoundFiles.h"

#include "WDevicePrivate.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

namespace orvel {

bool PlayDeviceSoundFile(const std::string &deviceId, const std::string &name, const WCallbackInterface<int> &cb) {
    return SendRequest(cb, [&](uint32_t reqId) {
               return NQ_PlayPeerSoundFile(reqId, deviceId.c_str(), name.c_str());
           }) == 0;
}

bool GetDeviceSoundFileList(const std::string &deviceId, const WCallbackInterface<win::SoundFileNamePage> &cb) {
    return SendRequest(cb, [&](uint32_t reqId) { return NQ_GetPeerSoundFileList(reqId, deviceId.c_str(), 0); }) == 0;
}

}  // namespace orvel
