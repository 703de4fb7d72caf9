// The memory card of one device: its state, formatting, and the device's log files. Every method is one request whose
// answer reaches the callback once, on an SDK thread (or -1001 from a timer thread when its time-out passes first).
#ifndef WTFCARD_H
#define WTFCARD_H

#include <string>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WExport.h"

// Each method returns whether the SDK took the request. A refusal posts nothing: the callback stays registered until
// its time-out (-1001) or its owner's end.
class WIN_EXPORT WTFCard {
public:
    explicit WTFCard(const std::string &deviceId);

    // The card's storage ability, total and free size and status (0 usable). The SDK's answer carries no code: a
    // query that failed on the device arrives with code 0 and card status -1.
    bool getTFCardInfo(const WCallbackInterface<WTfCardInfoCallback> &cb);
    // The device's code (0 formatted).
    bool formatTFCard(const WCallbackInterface<int> &cb);
    // Asks the device for its log files, which land in the folder localPath; cb gets the transfer's end once, with
    // its code (0 received).
    bool downloadDeviceLogFile(const std::string &localPath, const WCallbackInterface<int> &cb);

private:
    std::string deviceId_;
};

#endif
