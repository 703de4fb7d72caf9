// The LAN listener's UPnP mapping as the fake gateway sees it: made with a finite lease once the listener is open,
// gone again after the SDK stops. Runs inside the namespace of tests/utility/upnp/run_in_igd_netns.sh.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "kesta.h"
#include "peer_fixture.h"
#include "transport/nq_core.h"
#include "transport/tras_lan.h"

namespace peertest {
namespace {

std::string ReadTable() {
    std::ifstream f(std::getenv("ORV_IGD_TABLE"));
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool WaitTable(bool bWantMapping) {
    for (int i = 0; i < 200; ++i) {
        bool bHas = ReadTable().find("\"ext\": 15668") != std::string::npos;
        if (bHas == bWantMapping) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST_F(PeerTest, ListenerMappingHasAFiniteLeaseAndIsGoneAfterStop) {
    if (std::getenv("ORV_IGD_TABLE") == nullptr) {
        GTEST_SKIP() << "needs the namespace of run_in_igd_netns.sh";
    }
    Kesta_UpnpTestSetSearchOff(0);
    TrasLocalLan_SearchDevice(100);
    stru_TRAS_LOCAL_LAN *l = TrasLocalLan_Get();
    ASSERT_GE(l->iTcpSock4, 0);
    ASSERT_TRUE(WaitTable(true)) << ReadTable();
    std::string table = ReadTable();
    EXPECT_NE(std::string::npos, table.find("\"ext\": 15668, \"proto\": \"TCP\", \"client\": \"10.99.0.5\", "
                                            "\"port\": 15668, \"lease\": 7200"))
        << table;
    for (int i = 0; i < 100 && !l->ucUpnpMapped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(1, l->ucUpnpMapped.load());
    {
        std::lock_guard<std::mutex> lock(l->upnpMutex);
        EXPECT_STREQ("203.0.113.7", l->acUpnpIp);
    }
    TrasPeer_ModuleDescriptor()->pfunStop();  // what NQ_Stop runs
    EXPECT_EQ("[]", ReadTable());
}

}  // namespace
}  // namespace peertest
