// The LAN search's sweep on a real /24 inside a namespace of the test's own (run_in_veth_netns.sh: 10.99.0.5/24 on
// v0, 10.99.0.2 on its far end): what reaches a receiver on the peer port, by destination address. Only the
// addresses this namespace holds are delivered here: the far end .2, the subnet broadcast .255 and 255.255.255.255.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "peer_fixture.h"
#include "transport/tras_lan.h"

namespace peertest {
namespace {

// Destinations of the datagrams that reached port 16658 of any address here.
class Receiver {
public:
    Receiver() {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(m_fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(TRAS_LAN_PEER_PORT);
        m_bOk = bind(m_fd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)) == 0;
    }
    ~Receiver() { close(m_fd); }
    bool Ok() const { return m_bOk; }
    std::multiset<std::string> Take() {
        std::multiset<std::string> out;
        for (;;) {
            uint8_t buf[2048];
            char ctl[256];
            iovec iov = {buf, sizeof(buf)};
            msghdr mh = {};
            mh.msg_iov = &iov;
            mh.msg_iovlen = 1;
            mh.msg_control = ctl;
            mh.msg_controllen = sizeof(ctl);
            if (recvmsg(m_fd, &mh, 0) < 0) {
                break;
            }
            for (cmsghdr *c = CMSG_FIRSTHDR(&mh); c != nullptr; c = CMSG_NXTHDR(&mh, c)) {
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                    in_pktinfo pi;
                    std::memcpy(&pi, CMSG_DATA(c), sizeof(pi));
                    char ip[INET_ADDRSTRLEN] = {};
                    inet_ntop(AF_INET, &pi.ipi_addr, ip, sizeof(ip));
                    out.insert(ip);
                }
            }
        }
        return out;
    }

private:
    int m_fd = -1;
    bool m_bOk = false;
};

class LanSweepTest : public PeerTest {
protected:
    void SetUp() override {
        const char *pc = std::getenv("QUIL_TEST_OWN_NETNS");
        if (pc == nullptr || std::strcmp(pc, "1") != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (run_in_veth_netns.sh)";
        }
        PeerTest::SetUp();
        const char *apcLocal[] = {"10.99.0.5"};
        Quil_TestSetLocalAddrs(apcLocal, 1);
        Kesta_UpnpTestSetSearchOff(1);
    }
    void TearDown() override {
        Quil_TestSetLocalAddrs(nullptr, 0);
        PeerTest::TearDown();
    }
};

TEST_F(LanSweepTest, TheSecondRoundReachesTheSubnetBroadcastAddress) {
    Receiver rx;
    ASSERT_TRUE(rx.Ok());
    ASSERT_EQ(0, NQ_StartLanSearch());
    TrasLocalLan_SearchDevice(100);
    usleep(100 * 1000);
    std::multiset<std::string> r1 = rx.Take();
    TrasLocalLan_SearchDevice(100);
    usleep(100 * 1000);
    std::multiset<std::string> r2 = rx.Take();
    EXPECT_EQ((std::multiset<std::string>{"10.99.0.2", "255.255.255.255"}), r1);
    EXPECT_EQ((std::multiset<std::string>{"10.99.0.255", "255.255.255.255"}), r2);
}

}  // namespace
}  // namespace peertest
