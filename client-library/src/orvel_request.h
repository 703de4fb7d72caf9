// What every request method does before it calls the SDK, and the texts it hands to SDK records.
#ifndef ORVEL_REQUEST_H
#define ORVEL_REQUEST_H

#include <cstddef>
#include <cstring>
#include <string>

#include <nimbal.h>

#include "WCallbackCenter.h"

namespace orvel {

// Takes a request id and registers cb under it (owner bound, time-out armed for a positive time-out) before the SDK
// is called, so an answer that comes while the method still runs finds its function.
template <typename T>
int NewRequest(const WCallbackInterface<T> &cb) {
    int reqId = static_cast<int>(NQ_GetOneReqId());
    WCallbackCenter::instance()->addCallback(reqId, cb);
    return reqId;
}

inline uint32_t SdkId(int reqId) { return static_cast<uint32_t>(reqId); }

// How many bytes of text fit a field of width bytes with its NUL: at most width - 1, and shortened further to the
// start of a UTF-8 character that the cut would split.
inline size_t FittingLength(const std::string &text, size_t width) {
    if (width == 0) {
        return 0;
    }
    size_t n = text.size() < width - 1 ? text.size() : width - 1;
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) {
            --n;
        }
    }
    return n;
}

// Writes text into a fixed field: cut as above, NUL-terminated, the rest zeros.
template <size_t N>
void PutField(char (&field)[N], const std::string &text) {
    size_t n = FittingLength(text, N);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

}  // namespace orvel

#endif
