// Session ids and random text.
#include <sys/random.h>

#include <atomic>
#include <cerrno>

#include "quil_internal.h"

namespace {

constexpr uint32_t kMaxSessionId = 0x7fffffffu;

// The last id handed out; the next is one more, wrapping from 2^31-1 back to 1 so an id is never 0 or negative.
std::atomic<uint32_t> g_last_id{0};

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr unsigned kAlphabetSize = sizeof(kAlphabet) - 1;  // 62
// Bytes at or above this would favour the first letters; they are drawn again.
constexpr unsigned kRejectFrom = 256 - 256 % kAlphabetSize;  // 248

bool FillRandom(unsigned char *buf, size_t len) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = getrandom(buf + done, len - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

namespace quil {

void SessionIdSetNext(uint32_t next) {
    if (next < 1 || next > kMaxSessionId) {
        next = 1;
    }
    g_last_id.store(next - 1);
}

}  // namespace quil

extern "C" {

QUIL_API uint32_t Quil_GetSessionId(void) {
    uint32_t last = g_last_id.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = last >= kMaxSessionId ? 1 : last + 1;
    } while (!g_last_id.compare_exchange_weak(last, next, std::memory_order_relaxed));
    return next;
}

QUIL_API int Quil_GetRandomString(int iLen, char *pcOut) {
    if (pcOut == nullptr || iLen < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int filled = 0;
    unsigned char buf[64];
    while (filled < iLen) {
        if (!FillRandom(buf, sizeof(buf))) {
            pcOut[0] = '\0';
            return -1;
        }
        for (size_t i = 0; i < sizeof(buf) && filled < iLen; i++) {
            if (buf[i] < kRejectFrom) {
                pcOut[filled++] = kAlphabet[buf[i] % kAlphabetSize];
            }
        }
    }
    pcOut[filled] = '\0';
    return 0;
}

}  // extern "C"
