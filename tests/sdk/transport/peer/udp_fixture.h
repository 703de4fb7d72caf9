// Loopback (or namespace) UDP sockets for the UDP slot tests: a peer that sends and collects datagrams, and the hole
// test messages a device sends.
#ifndef UDP_FIXTURE_H
#define UDP_FIXTURE_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "peer_fixture.h"
#include "quil.h"

namespace udptest {

// A non-blocking UDP socket bound to ip:usPort (0: any port), or -1.
inline int BoundSocket(const char *pcIp, uint16_t usPort = 0) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(usPort);
    inet_pton(AF_INET, pcIp, &a.sin_addr);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)) != 0) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// Where a socket is bound, as the OS layer's address record (a wildcard reads as 127.0.0.1).
inline stru_QUIL_ADDR LocalAddr(int fd) {
    sockaddr_in a = {};
    socklen_t n = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &n);
    char ip[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof(ip));
    stru_QUIL_ADDR out = {};
    Quil_InetAddr(a.sin_addr.s_addr == 0 ? "127.0.0.1" : ip, ntohs(a.sin_port), &out);
    return out;
}

// Waits (at most 5 s) until a socket has something to read.
inline bool WaitReadable(int fd, int iMs = 5000) {
    pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, iMs) == 1;
}

class UdpPeer {
public:
    explicit UdpPeer(const char *pcIp, uint16_t usPort = 0) : m_fd(BoundSocket(pcIp, usPort)) {}
    ~UdpPeer() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    UdpPeer(const UdpPeer &) = delete;
    UdpPeer &operator=(const UdpPeer &) = delete;
    bool Ok() const { return m_fd >= 0; }
    stru_QUIL_ADDR Addr() const { return LocalAddr(m_fd); }
    void SendTo(const stru_QUIL_ADDR &to, const std::vector<uint8_t> &bytes) const {
        char ip[QUIL_ADDR_TEXT_LEN] = {};
        Quil_InetAddrNtoa(&to, ip, sizeof(ip));
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_port = htons(to.usPort);
        inet_pton(AF_INET, ip, &a.sin_addr);
        sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof(a));
    }
    // Every datagram waiting now (after a short wait for the first one when bWait).
    std::vector<std::vector<uint8_t>> RecvAll(bool bWait = true, uint16_t *pusFromPorts = nullptr) const {
        std::vector<std::vector<uint8_t>> out;
        if (bWait) {
            WaitReadable(m_fd, 200);
        }
        uint8_t buf[2048];
        for (;;) {
            ssize_t n = recv(m_fd, buf, sizeof(buf), 0);
            if (n < 0) {
                break;
            }
            out.emplace_back(buf, buf + n);
        }
        (void)pusFromPorts;
        return out;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// The body of a plain datagram frame.
inline std::vector<uint8_t> Body(const std::vector<uint8_t> &dgram) {
    if (dgram.size() < 8) {
        return {};
    }
    size_t n = (static_cast<size_t>(dgram[4]) << 8) | dgram[5];
    n = n < dgram.size() - 8 ? n : dgram.size() - 8;
    return std::vector<uint8_t>(dgram.begin() + 8, dgram.begin() + 8 + static_cast<long>(n));
}

// A device's hole request (0x22), answer (0x23, code 0) or confirm (0x24) to the user, in clear.
inline std::vector<uint8_t> HoleMsg(uint8_t ucCmd, const std::string &did, const std::string &token) {
    std::string method = ucCmd == 0x22 ? "2022" : ucCmd == 0x23 ? "2023" : "2024";
    std::string json = R"({"METHOD":")" + method + R"(","SEQID":"7",)";
    if (ucCmd == 0x23) {
        json += R"("CODE":"0",)";
    }
    json += R"("FROM":{"Entity":"1","ID":")" + did + R"("},"TO":{"Entity":"2","ID":")" + token + R"("})";
    if (ucCmd == 0x22) {
        json += R"(,"BODY":{"OsType":"1"})";
    }
    json += "}";
    return peertest::MakeFrame(0x20, ucCmd, json);
}

}  // namespace udptest

#endif  // UDP_FIXTURE_H
