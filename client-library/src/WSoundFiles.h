// The sound-file sends a device facade and the robot share: one request each, answered through the callback centre.
#pragma once

#include <string>

#include "WCallbackInterface.h"
#include "WEventRecords.h"

namespace orvel {

// Asks the device to play the named file; an empty name plays its alarm sound. False when the request was refused.
bool PlayDeviceSoundFile(const std::string &deviceId, const std::string &name, const WCallbackInterface<int> &cb);
// Asks the device for its sound files of type 0. False when the request was refused.
bool GetDeviceSoundFileList(const std::string &deviceId, const WCallbackInterface<win::SoundFileNamePage> &cb);

}  // namespace orvel
