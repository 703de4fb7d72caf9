// The movements and switches of a robot device (device type 10), its sound files. Each command is one device-function
// control whose answer (the device's code, 0 done) reaches the callback once, on an SDK thread (or -1001 when its
// time-out passes first).
#ifndef WROBOTICDOGCTRL_H
#define WROBOTICDOGCTRL_H

#include <string>

#include "WCallbackInterface.h"
#include "WEventRecords.h"
#include "WExport.h"

// Each command returns whether the SDK took it; a refusal posts nothing (the callback waits for its time-out or its
// owner's end). The commands do not check isSupported: other devices answer, or refuse, themselves.
class WIN_EXPORT WRoboticDogCtrl {
public:
    explicit WRoboticDogCtrl(const std::string &deviceId);

    // The SDK knows the device and its type is 10 (false for an empty id, without asking the SDK).
    bool isSupported();

    // The control type is the device's ("CtrlType"); a stop sends 0.
    bool startWalking(int ctrlType, const WCallbackInterface<int> &cb);
    bool stopWalking(const WCallbackInterface<int> &cb);
    bool startFrontLifting(int ctrlType, const WCallbackInterface<int> &cb);
    bool stopFrontLifting(const WCallbackInterface<int> &cb);
    bool startRearLifting(int ctrlType, const WCallbackInterface<int> &cb);
    bool stopRearLifting(const WCallbackInterface<int> &cb);
    bool startLifting(int ctrlType, const WCallbackInterface<int> &cb);
    bool stopLifting(const WCallbackInterface<int> &cb);
    bool setOneClickShowState(bool on, const WCallbackInterface<int> &cb);
    bool setLightState(bool on, const WCallbackInterface<int> &cb);

    // Plays the device's sound file of that name.
    bool playSoundFile(const std::string &name, const WCallbackInterface<int> &cb);
    // One page of the device's sound files.
    bool getSoundFileList(const WCallbackInterface<win::SoundFileNamePage> &cb);

private:
    bool control(int aiIotType, int ctrlType, const char *module, const WCallbackInterface<int> &cb);

    std::string deviceId_;
};

#endif
