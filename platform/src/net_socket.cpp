// BSD sockets behind the flat socket calls. Sends use MSG_NOSIGNAL, so a peer that went away gives an error and
// never SIGPIPE; "would block" is reported as retry later with last error 11 (EAGAIN).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <climits>
#include <cstring>

#include "net_internal.h"
#include "quil_internal.h"

namespace quil::net {

namespace {
// Thin C wrappers over Linux sockets that pass descriptors around as plain ints. A typical call
// checks its arguments, turns an address record into a sockaddr where it needs one, makes one
// system call and turns the outcome into a return value. Connect and sendto first pass a
// destination guard. Two pieces of state are shared: this error number, held per thread so that
// parallel callers don't overwrite each other's, and a process-wide loopback mode. A non-blocking
// connect takes several calls: start it, wait until the socket is writable, then fetch the pending
// error.
thread_local int t_last_error = 0;
}  // namespace

void SetLastError(int err) { t_last_error = err; }

}  // namespace quil::net

namespace {

using quil::net::SetLastError;

// Fails with the current errno recorded as the thread's last socket error.
int Fail() {
    // Must run straight after the failed system call, since any library call in between may change
    // errno.
    SetLastError(errno);
    return -1;
}

// Test mode: sends and connects only to loopback, so a test can never reach a real network by mistake. On when
// QUIL_TEST_LOOPBACK_ONLY is "1" (the test helpers set it) or Quil_TestSetLoopbackOnly(1) was called; off inside a
// namespace the test made itself (QUIL_TEST_OWN_NETNS "1", exported by the namespace wrappers).
std::atomic<int> g_loopback_only{-1};  // -1: not read from the environment yet

bool EnvIs(const char *name) {
    const char *value = getenv(name);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Settles the mode on first use and keeps it, so later changes to the environment have no effect.
// Only Quil_TestSetLoopbackOnly can change it after that.
bool LoopbackOnly() {
    int v = g_loopback_only.load(std::memory_order_relaxed);
    if (v < 0) {
        v = EnvIs("QUIL_TEST_LOOPBACK_ONLY") && !EnvIs("QUIL_TEST_OWN_NETNS") ? 1 : 0;
        int expected = -1;
        // Stores the environment's answer only if the value is still -1. If another thread called
        // Quil_TestSetLoopbackOnly(1) after the load above, the exchange fails, the 1 stays, and
        // the reload below returns it instead of the local 0.
        g_loopback_only.compare_exchange_strong(expected, v);
        v = g_loopback_only.load();
    }
    return v == 1;
}

bool IsLoopback(const stru_QUIL_ADDR &addr) {
    static const uint8_t kV6Loopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    static const uint8_t kV4Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (addr.usFamily == QUIL_AF_INET) {
        return addr.aucAddr[0] == 127;
    }
    if (addr.usFamily == QUIL_AF_INET6) {
        return std::memcmp(addr.aucAddr, kV6Loopback, 16) == 0 ||
               (std::memcmp(addr.aucAddr, kV4Mapped, 12) == 0 && addr.aucAddr[12] == 127);
    }
    return false;
}

// false (logged, the call fails with EACCES) for a destination off loopback while the test guard is on.
bool DestinationAllowed(const char *func, const stru_QUIL_ADDR &addr) {
    if (!LoopbackOnly() || IsLoopback(addr)) {
        return true;
    }
    // The longest IPv6 text form takes 46 bytes with its NUL, so 64 is enough.
    char ip[64] = "";
    Quil_InetAddrNtoa(&addr, ip, sizeof(ip));
    Quil_LogPrintf(func, __LINE__, "quil", QUIL_LOG_WARN, "test mode: refused a send to %s outside loopback", ip);
    SetLastError(EACCES);
    return false;
}

// EINTR counts as "try again" too, so a signal during a send or receive reaches the caller as a
// retry and not as an error.
bool WouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK || err == EINTR; }

// The wrappers return byte counts as int, so one call may not move more than INT_MAX bytes. A
// request for 3000000000 is cut to 2147483647 and shows up as an ordinary short count.
size_t ClampLen(uint32_t len) { return len > static_cast<uint32_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : len; }

void SetFlag(int *flag, int value) {
    if (flag != nullptr) *flag = value;
}

int SocketType(int sock) {
    int type = 0;
    socklen_t len = sizeof(type);
    if (getsockopt(sock, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return -1;
    return type;
}

int SetIntOption(int sock, int level, int name, int value) {
    if (setsockopt(sock, level, name, &value, sizeof(value)) != 0) return Fail();
    return 0;
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. The remainder
// stays below 1000000, as the kernel requires. Zero gives an all-zero timeval, which means wait
// without limit.
int SetTimeout(int sock, int name, uint32_t timeout_ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((timeout_ms % 1000) * 1000);
    if (setsockopt(sock, SOL_SOCKET, name, &tv, sizeof(tv)) != 0) return Fail();
    return 0;
}

// The result of a send or sendto of n bytes (n < 0: failed with errno).
int SendResult(ssize_t n, int *flag) {
    if (n >= 0) {
        SetFlag(flag, 0);
        return static_cast<int>(n);
    }
    // Saved first because the calls below could change errno. A flag of 1 with result 0 means
    // nothing was sent and the caller should retry; a flag of 0 with -1 is a real failure.
    int err = errno;
    SetLastError(WouldBlock(err) ? EAGAIN : err);
    SetFlag(flag, WouldBlock(err) ? 1 : 0);
    return WouldBlock(err) ? 0 : -1;
}

// The result of a recv or recvfrom (n < 0: failed with errno); an empty read is the end of a stream, but only an
// empty datagram on other sockets.
int RecvResult(int sock, ssize_t n, int *flag) {
    // Here the flag means the connection is finished, unlike in SendResult, where it means retry.
    // Result 0 with flag 1 is the end of a stream, 0 with flag 0 is nothing to read yet or an
    // empty datagram, and -1 with flag 1 is an error.
    if (n > 0) {
        SetFlag(flag, 0);
        return static_cast<int>(n);
    }
    if (n == 0) {
        // The type is looked up only on an empty read, which keeps the extra system call off the
        // normal path. If the lookup fails it yields -1, and the read is treated as an empty
        // datagram.
        bool stream = SocketType(sock) == SOCK_STREAM;
        SetFlag(flag, stream ? 1 : 0);
        return 0;
    }
    int err = errno;
    if (WouldBlock(err)) {
        SetLastError(EAGAIN);
        SetFlag(flag, 0);
        return 0;
    }
    SetLastError(err);
    SetFlag(flag, 1);
    return -1;
}

}  // namespace

extern "C" {

int Quil_SocketOpen(int iFamily, int iSockType, int iProtocol, int iNonBlock) {
    if ((iFamily != QUIL_AF_INET && iFamily != QUIL_AF_INET6) ||
        (iSockType != QUIL_SOCK_TCP && iSockType != QUIL_SOCK_UDP) || iProtocol != 0 ||
        (iNonBlock != 0 && iNonBlock != 1)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Setting close-on-exec and non-blocking in the socket call itself leaves no moment in which
    // another thread's fork and exec could inherit the descriptor.
    int type = (iSockType == QUIL_SOCK_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC;
    if (iNonBlock == 1) type |= SOCK_NONBLOCK;
    int sock = socket(iFamily == QUIL_AF_INET ? AF_INET : AF_INET6, type, 0);
    if (sock < 0) return Fail();
    if (iFamily == QUIL_AF_INET6) {
        // IPv6 sockets carry IPv6 only, so an IPv4 and an IPv6 listener can share a port.
        int on = 1;
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
    }
    return sock;
}

void Quil_TestSetLoopbackOnly(int iOn) { g_loopback_only.store(iOn != 0 ? 1 : 0); }

int Quil_SocketClose(int iSock) {
    if (iSock < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // On Linux the descriptor is gone even when close reports EINTR: never retry.
    if (close(iSock) != 0 && errno != EINTR) return Fail();
    return 0;
}

int Quil_SocketConnect(int iSock, const stru_QUIL_ADDR *pstruAddr, int *piDone) {
    sockaddr_storage ss;
    socklen_t len = 0;
    // ToSockaddr also fills ss and len for the connect below. It stands last so that the null
    // checks run before the record is dereferenced.
    if (iSock < 0 || pstruAddr == nullptr || piDone == nullptr || !quil::net::ToSockaddr(*pstruAddr, &ss, &len)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    *piDone = 0;
    if (!DestinationAllowed(__func__, *pstruAddr)) {
        return -1;
    }
    if (connect(iSock, reinterpret_cast<sockaddr *>(&ss), len) == 0) {
        *piDone = 1;
        return 0;
    }
    // An interrupted connect goes on in the background, as a non-blocking one does.
    if (errno == EINPROGRESS || errno == EINTR) {
        // Returns 0 with *piDone still 0: started but not settled. The caller waits for the socket
        // in the write set of Quil_SocketSelect, then asks Quil_SocketGetPendingError for the
        // outcome.
        SetLastError(errno);
        return 0;
    }
    return Fail();
}

int Quil_SocketGetPendingError(int iSock, int *piError) {
    if (iSock < 0 || piError == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int err = 0;
    socklen_t len = sizeof(err);
    // Reading SO_ERROR also clears it, so a second call won't report the same error again. The
    // return value only tells whether the query worked; the connection's own result is in
    // *piError, 0 meaning no error.
    if (getsockopt(iSock, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return Fail();
    *piError = err;
    return 0;
}

int Quil_SocketSend(int iSock, const void *pvBuf, uint32_t uiLen, int *piFlag) {
    SetFlag(piFlag, 0);
    if (iSock < 0 || (pvBuf == nullptr && uiLen > 0)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return SendResult(send(iSock, pvBuf, ClampLen(uiLen), MSG_NOSIGNAL), piFlag);
}

int Quil_SocketRecv(int iSock, void *pvBuf, uint32_t uiLen, int *piFlag) {
    SetFlag(piFlag, 0);
    // A zero length is refused because recv would then return 0, which RecvResult would take for
    // the end of a stream.
    if (iSock < 0 || pvBuf == nullptr || uiLen == 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return RecvResult(iSock, recv(iSock, pvBuf, ClampLen(uiLen), 0), piFlag);
}

int Quil_SocketRecvFrom(int iSock, void *pvBuf, uint32_t uiLen, stru_QUIL_ADDR *pstruFrom, int *piFlag) {
    SetFlag(piFlag, 0);
    if (iSock < 0 || pvBuf == nullptr || uiLen == 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    ssize_t n = recvfrom(iSock, pvBuf, ClampLen(uiLen), 0, reinterpret_cast<sockaddr *>(&ss), &len);
    if (pstruFrom != nullptr) {
        std::memset(pstruFrom, 0, sizeof(*pstruFrom));
        // Runs only on success, so errno from a failed recvfrom is still intact when RecvResult
        // reads it. On failure the sender record is left zeroed.
        if (n >= 0) quil::net::FromSockaddr(reinterpret_cast<sockaddr *>(&ss), pstruFrom);
    }
    return RecvResult(iSock, n, piFlag);
}

int Quil_SocketSendTo(int iSock, const void *pvBuf, uint32_t uiLen, const stru_QUIL_ADDR *pstruTo, int *piFlag) {
    SetFlag(piFlag, 0);
    sockaddr_storage ss;
    socklen_t len = 0;
    if (iSock < 0 || (pvBuf == nullptr && uiLen > 0) || pstruTo == nullptr ||
        !quil::net::ToSockaddr(*pstruTo, &ss, &len)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    if (!DestinationAllowed(__func__, *pstruTo)) {
        return -1;
    }
    return SendResult(sendto(iSock, pvBuf, ClampLen(uiLen), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&ss), len),
                      piFlag);
}

int Quil_SocketAccept(int iSock, stru_QUIL_ADDR *pstruPeer) {
    if (iSock < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    // On Linux an accepted socket doesn't inherit O_NONBLOCK from its listener, so it is requested
    // here; callers get a non-blocking socket whatever the listener's mode.
    int sock = accept4(iSock, reinterpret_cast<sockaddr *>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (sock < 0) {
        // With no connection waiting the result is -1 and the last error EAGAIN, since 0 would be
        // a valid descriptor.
        SetLastError(WouldBlock(errno) ? EAGAIN : errno);
        return -1;
    }
    if (pstruPeer != nullptr) quil::net::FromSockaddr(reinterpret_cast<sockaddr *>(&ss), pstruPeer);
    return sock;
}

int Quil_SocketBind(int iSock, const stru_QUIL_ADDR *pstruAddr) {
    sockaddr_storage ss;
    socklen_t len = 0;
    if (iSock < 0 || pstruAddr == nullptr || !quil::net::ToSockaddr(*pstruAddr, &ss, &len)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Lets a restarted program listen again on its port while old connections sit in TIME_WAIT; on Linux it never
    // lets two listeners share a port.
    if (SocketType(iSock) == SOCK_STREAM) SetIntOption(iSock, SOL_SOCKET, SO_REUSEADDR, 1);
    if (bind(iSock, reinterpret_cast<sockaddr *>(&ss), len) != 0) return Fail();
    return 0;
}

int Quil_SocketListen(int iSock, int iBacklog) {
    if (iSock < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // A backlog of zero or less asks for the system's maximum.
    if (listen(iSock, iBacklog <= 0 ? SOMAXCONN : iBacklog) != 0) return Fail();
    return 0;
}

int Quil_SocketGetLocalAddr(int iSock, stru_QUIL_ADDR *pstruAddr) {
    if (iSock < 0 || pstruAddr == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    if (getsockname(iSock, reinterpret_cast<sockaddr *>(&ss), &len) != 0) return Fail();
    return quil::net::FromSockaddr(reinterpret_cast<sockaddr *>(&ss), pstruAddr) ? 0 : -1;
}

int Quil_SocketSetRecvBufSize(int iSock, int iBytes) {
    if (iSock < 0 || iBytes <= 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // Linux doubles the requested size for its own bookkeeping and caps it at a system limit, so
    // the size in effect can differ from iBytes.
    return SetIntOption(iSock, SOL_SOCKET, SO_RCVBUF, iBytes);
}

int Quil_SocketSetSendBufSize(int iSock, int iBytes) {
    if (iSock < 0 || iBytes <= 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return SetIntOption(iSock, SOL_SOCKET, SO_SNDBUF, iBytes);
}

int Quil_SocketSetNoDelay(int iSock, int iOn) {
    if (iSock < 0 || (iOn != 0 && iOn != 1)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // 1 turns Nagle's algorithm off, so small writes go out without waiting for earlier data to be
    // acknowledged.
    return SetIntOption(iSock, IPPROTO_TCP, TCP_NODELAY, iOn);
}

int Quil_SocketSetBlocking(int iSock, int iBlocking) {
    if (iSock < 0 || (iBlocking != 0 && iBlocking != 1)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    int flags = fcntl(iSock, F_GETFL);
    if (flags < 0) return Fail();
    // Changes only O_NONBLOCK and writes the other status flags back as read; setting a fresh
    // value would drop flags such as O_APPEND.
    flags = iBlocking == 1 ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (fcntl(iSock, F_SETFL, flags) != 0) return Fail();
    return 0;
}

int Quil_SocketSetSendTimeOut(int iSock, uint32_t uiTimeoutMs) {
    if (iSock < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // When the time runs out, a blocking send fails with EAGAIN, which SendResult reports as 0
    // with the retry flag set.
    return SetTimeout(iSock, SO_SNDTIMEO, uiTimeoutMs);
}

int Quil_SocketSetRecvTimeOut(int iSock, uint32_t uiTimeoutMs) {
    if (iSock < 0) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return SetTimeout(iSock, SO_RCVTIMEO, uiTimeoutMs);
}

int Quil_SocketShutDown(int iSock, int iHow) {
    if (iSock < 0 || iHow < 0 || iHow > 2) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // iHow indexes this table, so the 0 to 2 check above also keeps the access in bounds: 0 stops
    // receiving, 1 sending, 2 both.
    static const int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    if (shutdown(iSock, kHow[iHow]) != 0) return Fail();
    return 0;
}

int Quil_SocketSetBroadcast(int iSock, int iOn) {
    if (iSock < 0 || (iOn != 0 && iOn != 1)) {
        quil::LogBadArg(__func__);
        return -1;
    }
    return SetIntOption(iSock, SOL_SOCKET, SO_BROADCAST, iOn);
}

int Quil_SocketJoinMulticast(int iSock, const char *pcGroup) {
    ip_mreq mreq{};
    if (iSock < 0 || pcGroup == nullptr || inet_pton(AF_INET, pcGroup, &mreq.imr_multiaddr) != 1 ||
        !IN_MULTICAST(ntohl(mreq.imr_multiaddr.s_addr))) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // With no interface named, the kernel picks one from its routing table.
    mreq.imr_interface.s_addr = htonl(INADDR_ANY);
    if (setsockopt(iSock, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof(mreq)) != 0) return Fail();
    return 0;
}

int Quil_SocketSetMulticastTtl(int iSock, int iTtl) {
    if (iSock < 0 || iTtl < 1 || iTtl > 255) {
        quil::LogBadArg(__func__);
        return -1;
    }
    // A TTL of 1 keeps datagrams on the local network, and each router passed uses up one more.
    return SetIntOption(iSock, IPPROTO_IP, IP_MULTICAST_TTL, iTtl);
}

// Successful calls don't reset the value, so it is meaningful only right after a failure or a
// retry result, and on the same thread.
int Quil_SocketGetLastError(void) { return quil::net::t_last_error; }

}  // extern "C"
