// Descriptor sets and select, built over poll(2): a Linux fd_set holds descriptors below 1024 only and is
// overrun silently above that, while a program with many cameras and slots easily passes it.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "net_internal.h"
#include "quil_internal.h"

// A growable bitmap; a descriptor's bit is word fd / 64, bit fd % 64.
struct stru_QUIL_FDSET_OBJ {
    std::vector<uint64_t> words;
};

namespace {

// Far above any RLIMIT_NOFILE the kernel allows (nr_open is 2^20 by default), so only garbage is refused.
constexpr int kMaxFd = 1 << 24;

bool Has(const stru_QUIL_FDSET_OBJ *set, int fd) {
    if (set == nullptr) return false;
    size_t word = static_cast<size_t>(fd) / 64;
    return word < set->words.size() && ((set->words[word] >> (fd % 64)) & 1u) != 0;
}

void Put(stru_QUIL_FDSET_OBJ *set, int fd) {
    size_t word = static_cast<size_t>(fd) / 64;
    if (word >= set->words.size()) set->words.resize(word + 1, 0);
    set->words[word] |= uint64_t{1} << (fd % 64);
}

void Clear(stru_QUIL_FDSET_OBJ *set) {
    if (set != nullptr) set->words.assign(set->words.size(), 0);
}

int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Readiness as select reports it from poll's events (the kernel's own mapping).
constexpr short kReadReady = POLLIN | POLLRDNORM | POLLRDBAND | POLLHUP | POLLERR;
constexpr short kWriteReady = POLLOUT | POLLWRNORM | POLLWRBAND | POLLERR;
constexpr short kExceptReady = POLLPRI;

}  // namespace

extern "C" {

QUIL_FDSET Quil_InetFDCreate(void) { return new (std::nothrow) stru_QUIL_FDSET_OBJ(); }

void Quil_InetFDDelete(QUIL_FDSET hSet) { delete hSet; }

int Quil_InetFDSet(int iFd, QUIL_FDSET hSet) {
    if (iFd < 0 || iFd >= kMaxFd || hSet == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    try {
        Put(hSet, iFd);
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int Quil_InetFDClr(int iFd, QUIL_FDSET hSet) {
    if (iFd < 0 || hSet == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    size_t word = static_cast<size_t>(iFd) / 64;
    if (word < hSet->words.size()) hSet->words[word] &= ~(uint64_t{1} << (iFd % 64));
    return 0;
}

int Quil_InetFDIsSet(int iFd, QUIL_FDSET hSet) { return iFd >= 0 && Has(hSet, iFd) ? 1 : 0; }

void Quil_InetFDZero(QUIL_FDSET hSet) { Clear(hSet); }

int Quil_SocketSelect(int iMaxFd, QUIL_FDSET hRead, QUIL_FDSET hWrite, QUIL_FDSET hExcept, int iTimeoutMs) {
    if (iMaxFd < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    std::vector<pollfd> fds;
    try {
        size_t words = 0;
        for (QUIL_FDSET set : {hRead, hWrite, hExcept}) {
            if (set != nullptr && set->words.size() > words) words = set->words.size();
        }
        for (size_t w = 0; w < words; ++w) {
            uint64_t any = 0;
            for (QUIL_FDSET set : {hRead, hWrite, hExcept}) {
                if (set != nullptr && w < set->words.size()) any |= set->words[w];
            }
            for (; any != 0; any &= any - 1) {
                int fd = static_cast<int>(w * 64 + static_cast<size_t>(__builtin_ctzll(any)));
                if (fd >= iMaxFd) break;
                short events = 0;
                if (Has(hRead, fd)) events |= POLLIN;
                if (Has(hWrite, fd)) events |= POLLOUT;
                if (Has(hExcept, fd)) events |= POLLPRI;
                fds.push_back(pollfd{fd, events, 0});
            }
        }
    } catch (const std::bad_alloc &) {
        quil::net::SetLastError(ENOMEM);
        return -1;
    }

    // A signal does not cut the wait short: poll again for what is left of it.
    int64_t deadline = iTimeoutMs >= 0 ? NowMs() + iTimeoutMs : 0;
    int wait_ms = iTimeoutMs;
    int n;
    while ((n = poll(fds.data(), fds.size(), wait_ms)) < 0 && errno == EINTR) {
        if (iTimeoutMs >= 0) {
            int64_t left = deadline - NowMs();
            wait_ms = left > 0 ? static_cast<int>(left) : 0;
        }
    }
    if (n < 0) {
        quil::net::SetLastError(errno);
        return -1;
    }
    for (const pollfd &p : fds) {
        if ((p.revents & POLLNVAL) != 0) {
            // select fails with EBADF for a descriptor that is not open; so do we, leaving the sets as they were.
            quil::net::SetLastError(EBADF);
            return -1;
        }
    }

    Clear(hRead);
    Clear(hWrite);
    Clear(hExcept);
    int ready = 0;
    for (const pollfd &p : fds) {
        if ((p.events & POLLIN) != 0 && (p.revents & kReadReady) != 0) {
            Put(hRead, p.fd);
            ++ready;
        }
        if ((p.events & POLLOUT) != 0 && (p.revents & kWriteReady) != 0) {
            Put(hWrite, p.fd);
            ++ready;
        }
        if ((p.events & POLLPRI) != 0 && (p.revents & kExceptReady) != 0) {
            Put(hExcept, p.fd);
            ++ready;
        }
    }
    return ready;
}

}  // extern "C"
