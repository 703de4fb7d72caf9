// Inside a network namespace of its own (run_in_netns.sh): the interfaces are read as they are, and a multicast group
// joined on them receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "net_test_util.h"
#include "quil.h"

namespace {

// Checks the interface and multicast calls against a network whose addresses are known beforehand,
// so exact lists can be expected. Texts sorts the addresses because the order of the interfaces is
// not part of the check. The second test sends a datagram to a joined group and receives it on the
// same host.
std::vector<std::string> Texts(const stru_QUIL_HOST_LIST &list) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < list.uiCount; ++i) out.push_back(quil_test::Ntoa(list.astruAddr[i]));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(QuilNetns, TheNamespacesAddressesAreTheLocalOnes) {
    stru_QUIL_HOST_LIST list;
    ASSERT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &list), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"10.77.0.5", "127.0.0.1"}));
    ASSERT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_IPV6, &list), 2);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"::1", "fd00:77::5"}));
    char ip[16];
    ASSERT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "10.77.0.5");

    // A test list takes their place, and giving it up brings them back.
    const char *injected[] = {"192.168.9.9"};
    ASSERT_EQ(Quil_TestSetLocalAddrs(injected, 1), 0);
    ASSERT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "192.168.9.9");
    ASSERT_EQ(Quil_TestSetLocalAddrs(nullptr, 0), 0);
    ASSERT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "10.77.0.5");
}

TEST(QuilNetns, AJoinedMulticastGroupReceives) {
    stru_QUIL_HOST_LIST any;
    // No host and port 0 give the wildcard address with a port picked by the system, which is read
    // back after the bind and used for the group address.
    ASSERT_EQ(Quil_InetGetAddrInfo(nullptr, 0, QUIL_SOCK_UDP, QUIL_AI_IPV4, &any), 0);
    int rx = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    ASSERT_EQ(Quil_SocketBind(rx, &any.astruAddr[0]), 0);
    stru_QUIL_ADDR bound;
    ASSERT_EQ(Quil_SocketGetLocalAddr(rx, &bound), 0);
    // The join has to come before the send: a datagram for a group that nobody has joined is
    // dropped, not kept.
    ASSERT_EQ(Quil_SocketJoinMulticast(rx, "224.66.55.68"), 0) << Quil_SocketGetLastError();

    int tx = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    // A TTL of 1 keeps the datagram from being forwarded by routers.
    ASSERT_EQ(Quil_SocketSetMulticastTtl(tx, 1), 0);
    stru_QUIL_ADDR group;
    ASSERT_EQ(Quil_InetGetMulticastAddr("224.66.55.68", bound.usPort, &group), 0);
    int flag = 0;
    ASSERT_EQ(Quil_SocketSendTo(tx, "#$search", 8, &group, &flag), 8) << Quil_SocketGetLastError();
    ASSERT_TRUE(quil_test::WaitReady(rx, false, 2000));
    char buf[32];
    stru_QUIL_ADDR from;
    EXPECT_EQ(Quil_SocketRecvFrom(rx, buf, sizeof(buf), &from, &flag), 8);
    EXPECT_EQ(std::string(buf, 8), "#$search");
    Quil_SocketClose(tx);
    Quil_SocketClose(rx);
}

}  // namespace
