// Address records, resolution, byte order and the injectable local, broadcast and multicast addresses.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "io_test_util.h"
#include "net_test_util.h"
#include "quil.h"

namespace {

using quil_test::Ntoa;

// Exercises the address calls from text to record and back, then name resolution, and lastly the
// test hooks that replace the machine's own addresses. Records are mostly judged through Ntoa,
// which gives their text, and two tests go further and send real traffic over loopback to show
// that a resolved or injected address works as a destination. The injected addresses are state
// shared by the whole process, so the tests that set them use a fixture that resets them
// afterwards.
struct TextCase {
    const char *text;
    uint16_t family;
    std::vector<uint8_t> bytes;
    const char *canonical;
};

TEST(QuilAddr, AddressTextsFillTheRecordAndReadBack) {
    const TextCase cases[] = {
        {"10.1.2.3", QUIL_AF_INET, {10, 1, 2, 3}, "10.1.2.3"},
        {"255.255.255.255", QUIL_AF_INET, {255, 255, 255, 255}, "255.255.255.255"},
        {"::1", QUIL_AF_INET6, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {"2001:DB8::8:800:200C:417A",
         QUIL_AF_INET6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0x08, 0x08, 0x00, 0x20, 0x0c, 0x41, 0x7a},
         "2001:db8::8:800:200c:417a"},
        {"::ffff:192.0.2.1",
         QUIL_AF_INET6,
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1},
         "::ffff:192.0.2.1"},
    };
    for (const TextCase &c : cases) {
        stru_QUIL_ADDR addr;
        ASSERT_EQ(Quil_InetAddr(c.text, 15668, &addr), 0) << c.text;
        EXPECT_EQ(addr.usFamily, c.family) << c.text;
        EXPECT_EQ(addr.usPort, 15668) << c.text;
        // Only the family's own bytes are compared: 4 for IPv4, 16 for IPv6. What the rest of
        // aucAddr holds for IPv4 is left open.
        EXPECT_EQ(std::vector<uint8_t>(addr.aucAddr, addr.aucAddr + c.bytes.size()), c.bytes) << c.text;
        // The text read back may differ from the one given: upper-case hex digits come back in
        // lower case.
        EXPECT_EQ(Ntoa(addr), c.canonical);
    }
    // Family and port of 2 bytes each and 16 address bytes make 20, so padding or a new field
    // would show here.
    EXPECT_EQ(sizeof(stru_QUIL_ADDR), 20u);
}

TEST(QuilAddr, TextsThatAreNoAddressLeaveTheRecordAlone) {
    for (const char *text : {"", "1.2.3", "256.1.1.1", "localhost", " 1.2.3.4", "1.2.3.4:80", "::g", "1.2.3.4\n"}) {
        stru_QUIL_ADDR addr;
        // A known fill makes an untouched 2-byte port read 0xABAB; had the call written to it, 80
        // would show instead.
        std::memset(&addr, 0xAB, sizeof(addr));
        EXPECT_EQ(Quil_InetAddr(text, 80, &addr), -1) << text;
        EXPECT_EQ(addr.usPort, 0xABAB) << text;
    }
    stru_QUIL_ADDR addr;
    EXPECT_EQ(Quil_InetAddr(nullptr, 80, &addr), -1);
    EXPECT_EQ(Quil_InetAddr("1.2.3.4", 80, nullptr), -1);
}

TEST(QuilAddr, TextOfAnUnknownFamilyOrTooSmallBufferIsEmpty) {
    stru_QUIL_ADDR addr;
    ASSERT_EQ(Quil_InetAddr("10.1.2.3", 0, &addr), 0);
    char small[8] = "xxxxxxx";
    EXPECT_EQ(Quil_InetAddrNtoa(&addr, small, sizeof(small)), small);
    EXPECT_STREQ(small, "");
    addr.usFamily = 7;
    char text[QUIL_ADDR_TEXT_LEN] = "x";
    EXPECT_STREQ(Quil_InetAddrNtoa(&addr, text, sizeof(text)), "");
    // Without a buffer, or with size 0, not even a terminator fits, so the result is null and not
    // an empty text.
    EXPECT_EQ(Quil_InetAddrNtoa(&addr, nullptr, 10), nullptr);
    EXPECT_EQ(Quil_InetAddrNtoa(&addr, text, 0), nullptr);
}

TEST(QuilAddr, NetworkOrderIsBigEndian) {
    uint16_t s = Quil_InetHtons(0x1234);
    uint32_t l = Quil_InetHtonl(0x01020304);
    unsigned char sb[2], lb[4];
    // Copying to bytes shows the order in memory whatever the host's own order is; comparing the
    // integers would give different values on little-endian and big-endian machines.
    std::memcpy(sb, &s, 2);
    std::memcpy(lb, &l, 4);
    EXPECT_EQ(sb[0], 0x12);
    EXPECT_EQ(sb[1], 0x34);
    EXPECT_EQ(std::vector<int>(lb, lb + 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Quil_InetNtohs(s), 0x1234);
    EXPECT_EQ(Quil_InetNtohl(l), 0x01020304u);
}

// Resolve the loopback text, connect to a listener there, and read the peer's address back as text.
TEST(QuilAddr, ResolvedLoopbackAddressesConnectAndReadBack) {
    for (int family : {QUIL_AF_INET, QUIL_AF_INET6}) {
        const char *text = family == QUIL_AF_INET ? "127.0.0.1" : "::1";
        stru_QUIL_ADDR bound;
        int listener = quil_test::Listen(family, &bound);
        // Only IPv6 may be absent. A failed IPv4 listener stops the test at the assertion.
        if (listener < 0) {
            ASSERT_EQ(family, QUIL_AF_INET6) << "no IPv4 loopback";
            continue;  // a host without IPv6 loopback
        }
        stru_QUIL_HOST_LIST list;
        ASSERT_EQ(Quil_InetGetAddrInfo(text, bound.usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &list), 0) << text;
        // One numeric address and one socket type must give one entry, not one for each socket
        // type.
        ASSERT_EQ(list.uiCount, 1u);
        EXPECT_EQ(list.astruAddr[0].usFamily, family);
        EXPECT_EQ(list.astruAddr[0].usPort, bound.usPort);
        EXPECT_EQ(Ntoa(list.astruAddr[0]), text);

        int client = Quil_SocketOpen(family, QUIL_SOCK_TCP, 0, 1);
        int done = -1;
        ASSERT_EQ(Quil_SocketConnect(client, &list.astruAddr[0], &done), 0);
        // The value in done is not looked at. The listener becoming readable is what shows that
        // the connection has arrived, so the accept below does not come too early.
        ASSERT_TRUE(quil_test::WaitReady(listener, false, 2000));
        stru_QUIL_ADDR peer;
        int server = Quil_SocketAccept(listener, &peer);
        ASSERT_GE(server, 0);
        EXPECT_EQ(Ntoa(peer), text);
        stru_QUIL_ADDR client_addr;
        ASSERT_EQ(Quil_SocketGetLocalAddr(client, &client_addr), 0);
        // The client's own port ties the accepted socket to this client and not to some other
        // connection.
        EXPECT_EQ(peer.usPort, client_addr.usPort);
        Quil_SocketClose(server);
        Quil_SocketClose(client);
        Quil_SocketClose(listener);
    }
}

TEST(QuilAddr, NamesAndWildcardsResolve) {
    stru_QUIL_HOST_LIST list;
    // IPv4 is asked for by name because localhost may also stand for ::1, which would make the
    // first entry uncertain.
    ASSERT_EQ(Quil_InetGetAddrInfo("localhost", 80, QUIL_SOCK_UDP, QUIL_AI_IPV4, &list), 0);
    ASSERT_GE(list.uiCount, 1u);
    EXPECT_EQ(Ntoa(list.astruAddr[0]), "127.0.0.1");
    EXPECT_EQ(list.astruAddr[0].usPort, 80);

    // No host: the wildcard addresses a listener binds to.
    ASSERT_EQ(Quil_InetGetAddrInfo(nullptr, 15668, QUIL_SOCK_TCP, QUIL_AI_IPV4, &list), 0);
    ASSERT_EQ(list.uiCount, 1u);
    EXPECT_EQ(Ntoa(list.astruAddr[0]), "0.0.0.0");
    EXPECT_EQ(list.astruAddr[0].usPort, 15668);
    // An empty host name counts as no host, just like null.
    ASSERT_EQ(Quil_InetGetAddrInfo("", 15668, QUIL_SOCK_UDP, QUIL_AI_IPV6, &list), 0);
    EXPECT_EQ(Ntoa(list.astruAddr[0]), "::");

    ASSERT_GE(Quil_InetGetHostByName("localhost", &list), 1);
    bool found = false;
    for (uint32_t i = 0; i < list.uiCount; ++i) {
        // The name may give several addresses in any order, so one match is enough. The port must
        // be 0, as this call is given none.
        found = found || (Ntoa(list.astruAddr[i]) == "127.0.0.1" && list.astruAddr[i].usPort == 0);
    }
    EXPECT_TRUE(found);
    Quil_InetClearHostList(&list);
    EXPECT_EQ(list.uiCount, 0u);
}

TEST(QuilAddr, BadResolverArgumentsGiveAnEmptyList) {
    stru_QUIL_HOST_LIST list;
    // A stale count of 5 shows that the failing call itself empties the list; a caller that
    // ignores the result then loops over nothing.
    list.uiCount = 5;
    EXPECT_EQ(Quil_InetGetAddrInfo("127.0.0.1", 80, 2, QUIL_AI_ANY, &list), -1);
    EXPECT_EQ(list.uiCount, 0u);
    list.uiCount = 5;
    EXPECT_EQ(Quil_InetGetAddrInfo("127.0.0.1", 80, QUIL_SOCK_TCP, 3, &list), -1);
    EXPECT_EQ(list.uiCount, 0u);
    // An IPv4 text asked for as IPv6 only resolves to nothing.
    EXPECT_EQ(Quil_InetGetAddrInfo("127.0.0.1", 80, QUIL_SOCK_TCP, QUIL_AI_IPV6, &list), -1);
    EXPECT_EQ(list.uiCount, 0u);
    EXPECT_EQ(Quil_InetGetAddrInfo("127.0.0.1", 80, QUIL_SOCK_TCP, QUIL_AI_ANY, nullptr), -1);
    EXPECT_EQ(Quil_InetGetHostByName("", &list), -1);
    EXPECT_EQ(Quil_InetGetHostByName(nullptr, &list), -1);
}

// Injected addresses outlive the test that set them. TearDown also runs when an assertion ends a
// test early, so the next test starts from the real interfaces and the default destinations.
class QuilLocalAddr : public ::testing::Test {
protected:
    void TearDown() override {
        Quil_TestSetLocalAddrs(nullptr, 0);
        Quil_TestSetBroadcastAddr(nullptr);
        Quil_TestSetMulticastAddr(nullptr);
    }

    // Keeps the order of the list, so comparing with a vector also checks that injected addresses
    // come back in the order given.
    static std::vector<std::string> Texts(const stru_QUIL_HOST_LIST &list) {
        std::vector<std::string> out;
        for (uint32_t i = 0; i < list.uiCount; ++i) out.push_back(Ntoa(list.astruAddr[i]));
        return out;
    }
};

TEST_F(QuilLocalAddr, InjectedAddressesReplaceTheInterfaces) {
    const char *addrs[] = {"127.0.0.1", "10.0.0.200", "192.168.1.7", "fd00::5"};
    ASSERT_EQ(Quil_TestSetLocalAddrs(addrs, 4), 0);
    stru_QUIL_HOST_LIST list;
    // Three IPv4 addresses and one IPv6 make 4; the two calls that follow must split them as 3 and
    // 1.
    EXPECT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_ANY, &list), 4);
    EXPECT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &list), 3);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"127.0.0.1", "10.0.0.200", "192.168.1.7"}));
    EXPECT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_IPV6, &list), 1);
    char ip[16];
    ASSERT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "10.0.0.200") << "the first address that is not loopback";

    const char *only_loopback[] = {"127.0.0.1"};
    ASSERT_EQ(Quil_TestSetLocalAddrs(only_loopback, 1), 0);
    // Loopback is passed over only while something else is there; alone, it is still the answer.
    ASSERT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), 0);
    EXPECT_STREQ(ip, "127.0.0.1");

    const char *only_v6[] = {"fd00::5"};
    ASSERT_EQ(Quil_TestSetLocalAddrs(only_v6, 1), 0);
    // This call gives IPv4 only, so a list holding just an IPv6 address fails and leaves an empty
    // text in the buffer.
    EXPECT_EQ(Quil_InetGetOneLocalIp(ip, sizeof(ip)), -1);
    EXPECT_STREQ(ip, "");
    EXPECT_EQ(Quil_InetGetOneLocalIp(ip, 15), -1) << "room for the longest IPv4 text";
}

TEST_F(QuilLocalAddr, BadInjectedListsLeaveTheOldOne) {
    const char *good[] = {"10.0.0.200"};
    ASSERT_EQ(Quil_TestSetLocalAddrs(good, 1), 0);
    const char *bad[] = {"10.0.0.1", "not-an-ip"};
    EXPECT_EQ(Quil_TestSetLocalAddrs(bad, 2), -1);
    // Each entry is valid here, so only the count, one above the maximum, can cause the refusal.
    std::vector<const char *> many(QUIL_HOST_LIST_MAX + 1, "10.0.0.1");
    EXPECT_EQ(Quil_TestSetLocalAddrs(many.data(), static_cast<uint32_t>(many.size())), -1);
    stru_QUIL_HOST_LIST list;
    ASSERT_EQ(Quil_InetGetLocalAddrs(QUIL_AI_ANY, &list), 1);
    EXPECT_EQ(Ntoa(list.astruAddr[0]), "10.0.0.200");
}

// Without a test list the interfaces are read; `ip` is the judge of what they are.
TEST_F(QuilLocalAddr, WithoutInjectionTheInterfacesAreRead) {
    std::string out;
    // With -o the tool prints one line for each address, which lets the loop below work line by
    // line; "up" leaves out interfaces that are down.
    if (quil_test::RunShell("ip -4 -o addr show up 2>/dev/null", &out) != 0) GTEST_SKIP() << "no ip tool";
    std::set<std::string> expected;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word;
        while (words >> word && word != "inet") {
        }
        if (words >> word) expected.insert(word.substr(0, word.find('/')));
    }
    stru_QUIL_HOST_LIST list;
    ASSERT_GE(Quil_InetGetLocalAddrs(QUIL_AI_IPV4, &list), 0);
    std::vector<std::string> texts = Texts(list);
    // Compared as sets, since the tool and the library may list the interfaces in a different
    // order.
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), expected);
}

TEST_F(QuilLocalAddr, BroadcastAndMulticastDestinationsCanBeInjected) {
    stru_QUIL_ADDR addr;
    ASSERT_EQ(Quil_InetGetBroadcastAddr(16658, &addr), 0);
    EXPECT_EQ(Ntoa(addr), "255.255.255.255");
    EXPECT_EQ(addr.usPort, 16658);
    ASSERT_EQ(Quil_InetGetMulticastAddr("224.66.68.55", 16658, &addr), 0);
    EXPECT_EQ(Ntoa(addr), "224.66.68.55");
    EXPECT_EQ(Quil_InetGetMulticastAddr("not-a-group", 16658, &addr), -1);

    EXPECT_EQ(Quil_TestSetBroadcastAddr("::1"), -1) << "broadcasts are IPv4";
    ASSERT_EQ(Quil_TestSetBroadcastAddr("127.0.0.1"), 0);
    ASSERT_EQ(Quil_TestSetMulticastAddr("127.0.0.2"), 0);
    // The injected address replaces the group asked for, while the port still comes from the
    // caller.
    ASSERT_EQ(Quil_InetGetMulticastAddr("224.66.68.55", 16658, &addr), 0);
    EXPECT_EQ(Ntoa(addr), "127.0.0.2");
    EXPECT_EQ(addr.usPort, 16658);

    // A broadcast send then reaches a loopback receiver, and no real network.
    stru_QUIL_ADDR rx_addr;
    int rx = quil_test::UdpBound(&rx_addr);
    ASSERT_GE(rx, 0);
    int tx = Quil_SocketOpen(QUIL_AF_INET, QUIL_SOCK_UDP, 0, 1);
    // Linux refuses a send to a real broadcast address unless the socket has this option, so the
    // test follows the same steps as a real search would.
    ASSERT_EQ(Quil_SocketSetBroadcast(tx, 1), 0);
    ASSERT_EQ(Quil_InetGetBroadcastAddr(rx_addr.usPort, &addr), 0);
    EXPECT_EQ(Quil_SocketSendTo(tx, "search", 6, &addr, nullptr), 6);
    ASSERT_TRUE(quil_test::WaitReady(rx, false, 2000));
    char buf[16];
    EXPECT_EQ(Quil_SocketRecvFrom(rx, buf, sizeof(buf), nullptr, nullptr), 6);
    Quil_SocketClose(tx);
    Quil_SocketClose(rx);

    ASSERT_EQ(Quil_TestSetBroadcastAddr(nullptr), 0);
    ASSERT_EQ(Quil_TestSetMulticastAddr(nullptr), 0);
    ASSERT_EQ(Quil_InetGetBroadcastAddr(1, &addr), 0);
    EXPECT_EQ(Ntoa(addr), "255.255.255.255");
    ASSERT_EQ(Quil_InetGetMulticastAddr("224.66.68.55", 1, &addr), 0);
    EXPECT_EQ(Ntoa(addr), "224.66.68.55");
}

}  // namespace
