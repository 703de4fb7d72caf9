// What a result function receives.
#ifndef WCALLBACK_H
#define WCALLBACK_H

#include <string>

// Result codes carried by WCallback::code besides the SDK's own (0 is success; other values are the platform's or
// the device's codes, passed through unchanged).
enum : int {
    WCALLBACK_TRANSMIT_FAILED = -102,  // the SDK refused the request; message "Signal transmission failure"
    WCALLBACK_TIMEOUT = -1001,         // no result within the interface's time-out; empty message
};

// A result, handed to the result function by value. `data` is a default T unless `code` is a success. Where T is a
// pointer or holds pointers into SDK records, those point at memory that is valid only while the function runs.
template <typename T>
struct WCallback {
    int code = 0;
    std::string message;
    T data{};
};

#endif
