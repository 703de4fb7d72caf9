// Loopback helpers for the socket and select tests, built on the layer's own calls.
#ifndef QUIL_NET_TEST_UTIL_H
#define QUIL_NET_TEST_UTIL_H

#include <string>

#include "quil.h"

namespace quil_test {

// Waits until fd is readable (write = false) or writable; true when it became so within timeout_ms.
inline bool WaitReady(int fd, bool write, int timeout_ms) {
    QUIL_FDSET set = Quil_InetFDCreate();
    Quil_InetFDSet(fd, set);
    int n = write ? Quil_SocketSelect(fd + 1, nullptr, set, nullptr, timeout_ms)
                  : Quil_SocketSelect(fd + 1, set, nullptr, nullptr, timeout_ms);
    bool ready = n > 0 && Quil_InetFDIsSet(fd, set) == 1;
    Quil_InetFDDelete(set);
    return ready;
}

// A TCP listener on the loopback address of family (QUIL_AF_INET or QUIL_AF_INET6) with a free port, or -1 (no such
// loopback here). Its address goes to *addr.
inline int Listen(int family, stru_QUIL_ADDR *addr) {
    if (Quil_InetAddr(family == QUIL_AF_INET ? "127.0.0.1" : "::1", 0, addr) != 0) return -1;
    int sock = Quil_SocketOpen(family, QUIL_SOCK_TCP, 0, 1);
    if (sock < 0) return -1;
    if (Quil_SocketBind(sock, addr) != 0 || Quil_SocketListen(sock, 8) != 0 ||
        Quil_SocketGetLocalAddr(sock, addr) != 0) {
        Quil_SocketClose(sock);
        return -1;
    }
    return sock;
}

// A connected pair of non-blocking TCP sockets over loopback; false when it could not be made.
inline bool TcpPair(int family, int *client, int *server) {
    stru_QUIL_ADDR addr;
    int listener = Listen(family, &addr);
    if (listener < 0) return false;
    *client = Quil_SocketOpen(family, QUIL_SOCK_TCP, 0, 1);
    int done = 0;
    bool ok = *client >= 0 && Quil_SocketConnect(*client, &addr, &done) == 0 && WaitReady(listener, false, 2000);
    *server = ok ? Quil_SocketAccept(listener, nullptr) : -1;
    ok = ok && *server >= 0 && WaitReady(*client, true, 2000);
    Quil_SocketClose(listener);
    return ok;
}

// A UDP socket bound to loopback 127.0.0.1 with a free port (its address in *addr), or -1.
inline int UdpBound(stru_QUIL_ADDR *addr) {
    int sock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    if (sock < 0) return -1;
    if (Quil_InetAddr("127.0.0.1", 0, addr) != 0 || Quil_SocketBind(sock, addr) != 0 ||
        Quil_SocketGetLocalAddr(sock, addr) != 0) {
        Quil_SocketClose(sock);
        return -1;
    }
    return sock;
}

inline std::string Ntoa(const stru_QUIL_ADDR &addr) {
    char text[QUIL_ADDR_TEXT_LEN];
    Quil_InetAddrNtoa(&addr, text, sizeof(text));
    return text;
}

}  // namespace quil_test

#endif  // QUIL_NET_TEST_UTIL_H
