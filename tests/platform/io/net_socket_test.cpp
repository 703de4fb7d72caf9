// Sockets over loopback: connect completion, retry-later and connection-failed reports, SIGPIPE, shutdown, datagrams
// and options.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "net_test_util.h"
#include "quil.h"

namespace {

using quil_test::TcpPair;
using quil_test::WaitReady;

// Each test runs once per address family with its own connected pair of non-blocking sockets.
// TearDown closes whatever is still non-negative, so a test that closes an end itself must set
// that member to -1; otherwise the second close could hit a descriptor number already in use
// again.
class QuilSocket : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        if (!TcpPair(GetParam(), &client_, &server_)) {
            // TcpPair gives one answer for every failure, so for IPv6 a failure counts as a
            // missing loopback and skips, while for IPv4 it is an error.
            if (GetParam() == QUIL_AF_INET6) GTEST_SKIP() << "no IPv6 loopback here";
            FAIL() << "no loopback connection";
        }
    }
    void TearDown() override {
        if (client_ >= 0) Quil_SocketClose(client_);
        if (server_ >= 0) Quil_SocketClose(server_);
    }
    int client_ = -1;
    int server_ = -1;
};

TEST_P(QuilSocket, BytesCrossAndAnEmptySocketSaysRetryLater) {
    int flag = -1;
    char buf[64];
    // A receive result of 0 has two meanings, told apart by the flag: 0 with QUIL_EAGAIN is retry
    // later, 1 is a finished stream. The flag starts at -1 so that a 0 proves the call wrote it.
    EXPECT_EQ(Quil_SocketRecv(server_, buf, sizeof(buf), &flag), 0);
    EXPECT_EQ(flag, 0) << "nothing there yet is no failure";
    EXPECT_EQ(Quil_SocketGetLastError(), QUIL_EAGAIN);

    EXPECT_EQ(Quil_SocketSend(client_, "#$hello", 7, &flag), 7);
    EXPECT_EQ(flag, 0);
    // Delivery is not part of the send call, and a non-blocking receive tried too early would
    // return 0 instead of 7.
    ASSERT_TRUE(WaitReady(server_, false, 2000));
    EXPECT_EQ(Quil_SocketRecv(server_, buf, sizeof(buf), &flag), 7);
    EXPECT_EQ(std::string(buf, 7), "#$hello");
}

TEST_P(QuilSocket, EndOfStreamIsConnectionFailed) {
    Quil_SocketClose(client_);
    client_ = -1;
    ASSERT_TRUE(WaitReady(server_, false, 2000));
    int flag = 0;
    char buf[16];
    EXPECT_LE(Quil_SocketRecv(server_, buf, sizeof(buf), &flag), 0);
    EXPECT_EQ(flag, 1);
}

// Nothing reads from server_, so the sends fill its receive buffer and then the client's send
// buffer until the kernel takes no more. The small buffers bring that about sooner, and the bound
// of 10000 rounds ends the loop if it never happens. Partial sends need no care, since the content
// of chunk is irrelevant.
TEST_P(QuilSocket, FullSendBufferSaysRetryLater) {
    Quil_SocketSetSendBufSize(client_, 4096);
    Quil_SocketSetRecvBufSize(server_, 4096);
    static char chunk[65536];
    int flag = 0;
    int n = 0;
    for (int i = 0; i < 10000 && (n = Quil_SocketSend(client_, chunk, sizeof(chunk), &flag)) > 0; ++i) {
    }
    EXPECT_EQ(n, 0);
    // The flag of a send reads the other way round from that of a receive: 0 with flag 1 is retry
    // later, and a hard failure is -1 with flag 0.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Quil_SocketGetLastError(), QUIL_EAGAIN);
}

TEST_P(QuilSocket, ShutdownBothWaysEndsTheStreamBothWays) {
    // Shutting down ends the traffic but keeps the descriptor, so client_ stays valid for the
    // calls below and for TearDown to close.
    ASSERT_EQ(Quil_SocketShutDown(client_, 2), 0);
    int flag = 0;
    char buf[16];
    // The peer sees the end of the stream...
    ASSERT_TRUE(WaitReady(server_, false, 2000));
    EXPECT_LE(Quil_SocketRecv(server_, buf, sizeof(buf), &flag), 0);
    EXPECT_EQ(flag, 1);
    // ...and the shut socket can neither send nor receive any more.
    EXPECT_EQ(Quil_SocketSend(client_, "x", 1, &flag), -1);
    EXPECT_EQ(flag, 0);
    // Getting as far as reading EPIPE also shows that no SIGPIPE ended the process.
    EXPECT_EQ(Quil_SocketGetLastError(), EPIPE);
    EXPECT_LE(Quil_SocketRecv(client_, buf, sizeof(buf), &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(Quil_SocketShutDown(client_, 3), -1);
}

INSTANTIATE_TEST_SUITE_P(Families, QuilSocket, ::testing::Values(QUIL_AF_INET, QUIL_AF_INET6),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == QUIL_AF_INET ? "IPv4" : "IPv6");
                         });

// Writing to a peer that went away must give an error, never a SIGPIPE that ends the program.
void WriteToClosedPeerAndExit() {
    // An ignored SIGPIPE inherited from the parent process would let the test pass even if the
    // layer raised the signal, so the default action, which ends the process, is put back.
    signal(SIGPIPE, SIG_DFL);
    int client = -1, server = -1;
    if (!TcpPair(QUIL_AF_INET, &client, &server)) _exit(2);
    Quil_SocketClose(server);
    int flag = 0;
    int result = 0;
    // The first send normally succeeds, because the kernel takes the bytes before the peer's reset
    // comes back; a later one gets the error. With waits of at most 20 ms, 100 rounds take about 2
    // seconds at worst.
    for (int i = 0; i < 100 && result >= 0; ++i) {
        result = Quil_SocketSend(client, "payload", 7, &flag);
        if (result >= 0) WaitReady(client, false, 20);  // let the peer's reset arrive
    }
    // The exit code tells the outcomes apart: 0 for the expected error, 2 for no connection, 3 for
    // any other result. Death by a signal is not an exit with a code, so it fails the test too.
    _exit(result == -1 && flag == 0 ? 0 : 3);
}

TEST(QuilSocketDeathTest, WritingToAClosedPeerDoesNotRaiseSigpipe) {
    // In this style the child starts the test binary afresh instead of going on from a fork, so it
    // doesn't depend on threads the parent may have.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(WriteToClosedPeerAndExit(), ::testing::ExitedWithCode(0), "");
}

TEST(QuilSocketConnect, RefusedConnectionIsReadThroughThePendingError) {
    stru_QUIL_ADDR addr;
    // Listening first yields a port number that was free a moment ago; addr keeps it after the
    // listener is closed.
    int listener = quil_test::Listen(QUIL_AF_INET, &addr);
    ASSERT_GE(listener, 0);
    Quil_SocketClose(listener);  // the port is now closed

    int sock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    int done = -1;
    int rc = Quil_SocketConnect(sock, &addr, &done);
    // A refusal on loopback may come during the call or after it, so both ways are accepted: 0
    // with done still 0 means the connect is under way.
    if (rc == 0) {
        EXPECT_EQ(done, 0);
        ASSERT_TRUE(WaitReady(sock, true, 2000)) << "a failed connect shows as writable";
        int err = 0;
        // Writable says only that the attempt has ended. The pending error tells success (0) from
        // failure.
        ASSERT_EQ(Quil_SocketGetPendingError(sock, &err), 0);
        EXPECT_EQ(err, ECONNREFUSED);
    } else {
        EXPECT_EQ(Quil_SocketGetLastError(), ECONNREFUSED);
    }
    Quil_SocketClose(sock);
}

TEST(QuilSocketConnect, CompletedConnectHasNoPendingError) {
    stru_QUIL_ADDR addr;
    int listener = quil_test::Listen(QUIL_AF_INET, &addr);
    ASSERT_GE(listener, 0);
    int sock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    int done = -1;
    // No accept is needed: the kernel completes the handshake and holds the connection in the
    // listener's backlog.
    ASSERT_EQ(Quil_SocketConnect(sock, &addr, &done), 0);
    EXPECT_TRUE(done == 0 || done == 1);
    ASSERT_TRUE(WaitReady(sock, true, 2000));
    int err = -1;
    ASSERT_EQ(Quil_SocketGetPendingError(sock, &err), 0);
    EXPECT_EQ(err, 0);
    Quil_SocketClose(sock);

    // A blocking socket connects at once.
    sock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 0);
    ASSERT_EQ(Quil_SocketConnect(sock, &addr, &done), 0);
    EXPECT_EQ(done, 1);
    Quil_SocketClose(sock);
    Quil_SocketClose(listener);
}

TEST(QuilSocketUdp, DatagramsCarryTheirSenderAndAreCut) {
    stru_QUIL_ADDR rx_addr, tx_addr;
    int rx = quil_test::UdpBound(&rx_addr);
    int tx = quil_test::UdpBound(&tx_addr);
    ASSERT_GE(rx, 0);
    ASSERT_GE(tx, 0);
    int flag = -1;
    char buf[8];
    EXPECT_EQ(Quil_SocketRecvFrom(rx, buf, sizeof(buf), nullptr, &flag), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Quil_SocketGetLastError(), QUIL_EAGAIN);

    EXPECT_EQ(Quil_SocketSendTo(tx, "0123456789", 10, &rx_addr, &flag), 10);
    ASSERT_TRUE(WaitReady(rx, false, 2000));
    stru_QUIL_ADDR from;
    // The 10-byte datagram meets an 8-byte buffer: "01234567" is kept, "89" is dropped, and the
    // result is the 8 bytes copied, not the length sent.
    EXPECT_EQ(Quil_SocketRecvFrom(rx, buf, sizeof(buf), &from, &flag), 8);
    EXPECT_EQ(std::string(buf, 8), "01234567");
    EXPECT_EQ(quil_test::Ntoa(from), "127.0.0.1");
    EXPECT_EQ(from.usPort, tx_addr.usPort);
    // The rest of a cut datagram is gone.
    EXPECT_EQ(Quil_SocketRecvFrom(rx, buf, sizeof(buf), nullptr, &flag), 0);
    Quil_SocketClose(rx);
    Quil_SocketClose(tx);
}

TEST(QuilSocketOptions, ModesBuffersAndTimeOutsTakeEffect) {
    int sock = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    ASSERT_GE(sock, 0);
    EXPECT_NE(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(fcntl(sock, F_GETFD) & FD_CLOEXEC, 0);
    // Here 1 asks for blocking mode, whereas 1 as the last argument of Quil_SocketOpen asks for
    // non-blocking.
    ASSERT_EQ(Quil_SocketSetBlocking(sock, 1), 0);
    EXPECT_EQ(fcntl(sock, F_GETFL) & O_NONBLOCK, 0);

    ASSERT_EQ(Quil_SocketSetRecvBufSize(sock, 0x10000), 0);
    int size = 0;
    socklen_t len = sizeof(size);
    getsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, &len);
    // Linux reports double the size that was set, to cover its own bookkeeping, so the check is
    // for at least the requested size.
    EXPECT_GE(size, 0x10000);

    // A blocking receive gives up after its time-out and reports retry later.
    stru_QUIL_ADDR addr;
    ASSERT_EQ(Quil_InetAddr("127.0.0.1", 0, &addr), 0);
    ASSERT_EQ(Quil_SocketBind(sock, &addr), 0);
    ASSERT_EQ(Quil_SocketSetRecvTimeOut(sock, 50), 0);
    auto start = std::chrono::steady_clock::now();
    int flag = -1;
    char buf[4];
    EXPECT_EQ(Quil_SocketRecv(sock, buf, sizeof(buf), &flag), 0);
    EXPECT_EQ(flag, 0);
    // The limit is 10 ms below the 50 ms time-out, which leaves room for coarse timers but still
    // catches a receive that returns at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    ASSERT_EQ(Quil_SocketSetSendTimeOut(sock, 5000), 0);
    timeval tv{};
    len = sizeof(tv);
    getsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, &len);
    EXPECT_EQ(tv.tv_sec, 5);
    Quil_SocketClose(sock);
}

TEST(QuilSocketOptions, IpV6SocketsLeaveTheIpV4PortFree) {
    stru_QUIL_ADDR any4, any6;
    ASSERT_EQ(Quil_InetAddr("0.0.0.0", 0, &any4), 0);
    int v4 = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    ASSERT_EQ(Quil_SocketBind(v4, &any4), 0);
    // Binding to port 0 lets the kernel choose; reading the address back puts the real port into
    // any4 for the IPv6 bind below.
    ASSERT_EQ(Quil_SocketGetLocalAddr(v4, &any4), 0);
    int v6 = Quil_SocketOpen(QUIL_AF_INET6, QUIL_SOCK_TCP, 0, 1);
    if (v6 < 0) GTEST_SKIP() << "no IPv6 here";
    ASSERT_EQ(Quil_InetAddr("::", any4.usPort, &any6), 0);
    // A dual-stack socket on "::" would claim the IPv4 port as well, so sharing the number relies
    // on the IPv6 socket keeping to its own family.
    EXPECT_EQ(Quil_SocketBind(v6, &any6), 0) << "listeners of both families share the LAN port";
    Quil_SocketClose(v6);
    Quil_SocketClose(v4);
}

TEST(QuilSocketArgs, BadArgumentsGiveTheNeutralResult) {
    stru_QUIL_ADDR addr;
    ASSERT_EQ(Quil_InetAddr("127.0.0.1", 1, &addr), 0);
    int done = 0, flag = 7;
    char buf[4];
    EXPECT_EQ(Quil_SocketOpen(2, QUIL_SOCK_TCP, 0, 1), -1);
    EXPECT_EQ(Quil_SocketOpen(QUIL_AF_INET, 2, 0, 1), -1);
    EXPECT_EQ(Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 6, 1), -1);
    EXPECT_EQ(Quil_SocketClose(-1), -1);
    EXPECT_EQ(Quil_SocketConnect(-1, &addr, &done), -1);
    // Descriptor 0 is in range, so the null address is the bad argument here, as the null buffer
    // is in the receive below.
    EXPECT_EQ(Quil_SocketConnect(0, nullptr, &done), -1);
    EXPECT_EQ(Quil_SocketSend(-1, "x", 1, &flag), -1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(Quil_SocketRecv(-1, buf, sizeof(buf), &flag), -1);
    EXPECT_EQ(Quil_SocketRecv(0, nullptr, 4, &flag), -1);
    EXPECT_EQ(Quil_SocketSendTo(-1, "x", 1, &addr, &flag), -1);
    EXPECT_EQ(Quil_SocketAccept(-1, nullptr), -1);
    EXPECT_EQ(Quil_SocketBind(-1, &addr), -1);
    EXPECT_EQ(Quil_SocketGetPendingError(-1, &done), -1);
    EXPECT_EQ(Quil_SocketJoinMulticast(0, "10.0.0.1"), -1) << "not a multicast group";
    EXPECT_EQ(Quil_SocketSetMulticastTtl(0, 0), -1);
}

}  // namespace

namespace {

// Test mode keeps every send on loopback: a destination elsewhere fails before anything leaves, and loopback (IPv4
// 127.0.0.0/8, ::1 and its mapped form) still works.
TEST(QuilSocketTestGuard, SendsAndConnectsOutsideLoopbackAreRefused) {
    Quil_TestSetLoopbackOnly(1);
    struct Case {
        int family;
        const char *ip;
        bool allowed;
    };
    const Case kCases[] = {{QUIL_AF_INET, "127.0.0.1", true},        {QUIL_AF_INET, "127.9.8.7", true},
                           {QUIL_AF_INET, "10.99.0.2", false},       {QUIL_AF_INET, "255.255.255.255", false},
                           {QUIL_AF_INET, "224.66.68.55", false},    {QUIL_AF_INET, "128.0.0.1", false},
                           {QUIL_AF_INET6, "::1", true},             {QUIL_AF_INET6, "::ffff:127.0.0.1", true},
                           {QUIL_AF_INET6, "2001:db8::1", false}};
    for (const Case &c : kCases) {
        int udp = Quil_SocketOpen(c.family, QUIL_SOCK_UDP, 0, 1);
        if (udp < 0 && c.family == QUIL_AF_INET6) {
            continue;  // no IPv6 here
        }
        ASSERT_GE(udp, 0);
        stru_QUIL_ADDR to;
        ASSERT_EQ(Quil_InetAddr(c.ip, 9, &to), 0) << c.ip;
        int flag = -1;
        int sent = Quil_SocketSendTo(udp, "x", 1, &to, &flag);
        // Only -1 with EACCES counts as refused. An allowed address whose send fails with another
        // error still passes, since the guard is judged here and not delivery.
        bool refused = sent == -1 && Quil_SocketGetLastError() == EACCES;
        EXPECT_EQ(refused, !c.allowed) << c.ip;
        Quil_SocketClose(udp);
    }

    int tcp = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_TCP, 0, 1);
    ASSERT_GE(tcp, 0);
    stru_QUIL_ADDR far;
    ASSERT_EQ(Quil_InetAddr("192.0.2.1", 80, &far), 0);
    int done = -1;
    EXPECT_EQ(Quil_SocketConnect(tcp, &far, &done), -1);
    EXPECT_EQ(Quil_SocketGetLastError(), EACCES);
    // done starts at -1, so 0 shows that a refused connect still writes its output.
    EXPECT_EQ(done, 0);
    Quil_SocketClose(tcp);
    Quil_TestSetLoopbackOnly(0);
}

}  // namespace
