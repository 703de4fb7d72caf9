// An idle SDK must not spin: over five seconds of real time its threads use under 2% of one core.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "kesta.h"
#include "nimbal.h"
#include "quil.h"
#include "sdk_test_util.h"

namespace {

double CpuSeconds() {
    rusage u = {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST(IdleSdkTest, UsesUnderTwoPercentOfOneCoreOverFiveSeconds) {
    sdktest::ScratchDir dir;
    // The LAN search stays on loopback and no gateway is searched outside a namespace.
    const char *apcLocal[] = {"127.0.0.1"};
    Quil_TestSetLocalAddrs(apcLocal, 1);
    Quil_TestSetBroadcastAddr("127.0.0.1");
    Quil_TestSetMulticastAddr("127.0.0.1");
    Kesta_UpnpTestSetSearchOff(1);
    ASSERT_EQ(0, NQ_Init(dir.Path().c_str(), dir.Path().c_str()));
    NQ_SetNetStatus(2);
    ASSERT_EQ(0, NQ_Start());
    ASSERT_TRUE(sdktest::HasTransportThreads());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the network change settle
    double before = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double used = CpuSeconds() - before;
    NQ_Stop();
    NQ_Destroy();
    std::printf("idle SDK: %.3f s of CPU in %.3f s (%.2f%% of one core)\n", used, wall, 100.0 * used / wall);
    EXPECT_LT(used / wall, 0.02) << used << " s of CPU in " << wall << " s";
}

}  // namespace
