// Descriptor sets and select over poll: high descriptor numbers, time-outs, write readiness and closed descriptors.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "net_test_util.h"
#include "quil.h"

namespace {

// Checks the descriptor sets alone and then select on real sockets. Each test fills a read and
// perhaps a write set, calls select with the highest descriptor plus one, and looks at which
// members are left. Select changes the sets it is given, so they must be filled again before the
// next call. Sets creates both and deletes them when the test ends, even early at a failed
// assertion.
struct Sets {
    QUIL_FDSET read = Quil_InetFDCreate();
    QUIL_FDSET write = Quil_InetFDCreate();
    ~Sets() {
        Quil_InetFDDelete(read);
        Quil_InetFDDelete(write);
    }
};

TEST(QuilFdSet, MembershipHoldsForAnyDescriptorNumber) {
    Sets s;
    // The numbers lie on both sides of 64 and of 1024, the usual size of an fd_set, and then far
    // beyond it.
    for (int fd : {0, 63, 64, 1023, 1024, 1500, 100000}) {
        EXPECT_EQ(Quil_InetFDIsSet(fd, s.read), 0) << fd;
        EXPECT_EQ(Quil_InetFDSet(fd, s.read), 0) << fd;
    }
    for (int fd : {0, 63, 64, 1023, 1024, 1500, 100000}) EXPECT_EQ(Quil_InetFDIsSet(fd, s.read), 1) << fd;
    EXPECT_EQ(Quil_InetFDIsSet(65, s.read), 0);
    // Clearing 64 must leave its neighbour 63 in place.
    EXPECT_EQ(Quil_InetFDClr(64, s.read), 0);
    EXPECT_EQ(Quil_InetFDIsSet(64, s.read), 0);
    EXPECT_EQ(Quil_InetFDIsSet(63, s.read), 1);
    Quil_InetFDZero(s.read);
    EXPECT_EQ(Quil_InetFDIsSet(100000, s.read), 0);

    EXPECT_EQ(Quil_InetFDSet(-1, s.read), -1);
    EXPECT_EQ(Quil_InetFDSet(1, nullptr), -1);
    EXPECT_EQ(Quil_InetFDIsSet(-1, s.read), 0);
    EXPECT_EQ(Quil_InetFDIsSet(1, nullptr), 0);
    Quil_InetFDZero(nullptr);
    Quil_InetFDDelete(nullptr);
}

// An fd_set would be written past its end for descriptor 1500 (ASan would catch it); the poll-based set is not.
TEST(QuilSelect, DescriptorAbove1024IsReportedReady) {
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    // dup2 to 1500 fails unless the soft limit is above that number. A process may raise it by
    // itself, but only up to the hard limit.
    if (lim.rlim_cur < 1600) {
        if (lim.rlim_max < 1600) GTEST_SKIP() << "RLIMIT_NOFILE hard limit below 1600";
        rlimit raised = lim;
        raised.rlim_cur = 1600;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &raised), 0);
    }
    stru_QUIL_ADDR rx_addr;
    int rx = quil_test::UdpBound(&rx_addr);
    ASSERT_GE(rx, 0);
    ASSERT_EQ(dup2(rx, 1500), 1500);
    ASSERT_EQ(dup2(rx, 1400), 1400);  // a second high descriptor of the same socket

    Sets s;
    Quil_InetFDSet(1500, s.read);
    EXPECT_EQ(Quil_SocketSelect(1501, s.read, nullptr, nullptr, 0), 0) << "nothing sent yet";
    EXPECT_EQ(Quil_InetFDIsSet(1500, s.read), 0) << "a time-out empties the sets";

    int tx = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    ASSERT_EQ(Quil_SocketSendTo(tx, "ping", 4, &rx_addr, nullptr), 4);
    // The time-out above took 1500 out of the set, so it has to be put in again.
    Quil_InetFDSet(1500, s.read);
    Quil_InetFDSet(1400, s.read);
    // One datagram makes both descriptors readable, as they share a socket; the result counts
    // descriptors, not sockets.
    EXPECT_EQ(Quil_SocketSelect(1501, s.read, nullptr, nullptr, 2000), 2);
    EXPECT_EQ(Quil_InetFDIsSet(1500, s.read), 1);
    EXPECT_EQ(Quil_InetFDIsSet(1400, s.read), 1);

    // Descriptors at or above the first argument are not looked at.
    Quil_InetFDZero(s.read);
    Quil_InetFDSet(1500, s.read);
    // The datagram is still unread, so 1500 would be reported if it were looked at; the 0 comes
    // from the first argument alone.
    EXPECT_EQ(Quil_SocketSelect(1500, s.read, nullptr, nullptr, 0), 0);

    close(1500);
    close(1400);
    Quil_SocketClose(tx);
    Quil_SocketClose(rx);
    // The limit belongs to the whole process, so the old one is put back for later tests.
    setrlimit(RLIMIT_NOFILE, &lim);
}

TEST(QuilSelect, ReadAndWriteSetsReportOnlyWhatIsReady) {
    int client = -1, server = -1;
    ASSERT_TRUE(quil_test::TcpPair(QUIL_AF_INET, &client, &server));
    Sets s;
    Quil_InetFDSet(client, s.read);
    Quil_InetFDSet(client, s.write);
    Quil_InetFDSet(server, s.read);
    int highest = client > server ? client : server;
    // Connected and idle: the client can write, nobody can read.
    EXPECT_EQ(Quil_SocketSelect(highest + 1, s.read, s.write, nullptr, 1000), 1);
    EXPECT_EQ(Quil_InetFDIsSet(client, s.write), 1);
    EXPECT_EQ(Quil_InetFDIsSet(client, s.read), 0);
    EXPECT_EQ(Quil_InetFDIsSet(server, s.read), 0);
    Quil_SocketClose(client);
    Quil_SocketClose(server);
}

TEST(QuilSelect, TimeOutWaitsAndReturnsZero) {
    stru_QUIL_ADDR addr;
    int rx = quil_test::UdpBound(&addr);
    Sets s;
    Quil_InetFDSet(rx, s.read);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Quil_SocketSelect(rx + 1, s.read, nullptr, nullptr, 30), 0);
    // The bound is 25 ms for a wait of 30, which leaves room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    // With no descriptor at all it still waits, as a short sleep.
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Quil_SocketSelect(0, nullptr, nullptr, nullptr, 30), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    Quil_SocketClose(rx);
}

TEST(QuilSelect, ClosedDescriptorIsAnError) {
    stru_QUIL_ADDR addr;
    int rx = quil_test::UdpBound(&addr);
    Quil_SocketClose(rx);
    Sets s;
    // The set holds plain numbers, so a closed descriptor can still be added; only select notices
    // it.
    Quil_InetFDSet(rx, s.read);
    EXPECT_LT(Quil_SocketSelect(rx + 1, s.read, nullptr, nullptr, 0), 0);
    // poll does not fail for a closed descriptor but marks it with POLLNVAL, so select has to turn
    // that into an error itself.
    EXPECT_EQ(Quil_SocketGetLastError(), EBADF);
    EXPECT_EQ(Quil_InetFDIsSet(rx, s.read), 1) << "sets are left as they were";
    EXPECT_LT(Quil_SocketSelect(-1, s.read, nullptr, nullptr, 0), 0);
}

}  // namespace
