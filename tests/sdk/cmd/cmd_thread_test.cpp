// The command task on its own thread: requests from one thread, answers from another, callbacks on cmd_task that
// issue new commands.
#include <atomic>
#include <chrono>
#include <thread>

#include "cmd_test_util.h"

namespace {

class CmdThreadTest : public cmdtest::CmdTest {
protected:
    void SetUp() override {
        cmdtest::CmdTest::SetUp();
        Quil_TestClockReset();  // the thread sleeps in real time; expiry is not what this test is about
        AddPeer("DEV1");
    }
};

std::atomic<int> g_iAnswered{0};
std::atomic<int> g_iNested{0};

TEST_F(CmdThreadTest, AnswersFromTheTransportThreadReachTheirCallbacksOnce) {
    Account_SetDeviceCommonRspCb([](uint32_t uiReqId, int) {
        g_iAnswered.fetch_add(1);
        if (uiReqId % 2 == 0 && NQ_GetPeerTfCardInf(uiReqId + 1000, "DEV1") == 0) {  // a command from cmd_task
            g_iNested.fetch_add(1);
        }
    });
    ASSERT_EQ(Cmd_Start(), 0);
    constexpr int kCount = 20;
    std::thread requests([] {
        for (uint32_t i = 1; i <= kCount; ++i) {
            EXPECT_EQ(NQ_SetPeerReboot(i, "DEV1"), 0);
        }
    });
    requests.join();
    std::thread answers([] {
        for (uint32_t i = 1; i <= kCount; ++i) {
            std::string json = R"({"METHOD":"3413","SEQID":")" + std::to_string(i) + R"(","CODE":"0"})";
            Cmd_PushRecvNetMsg("DEV1", 0x34, 0x13, i, Kesta_Json_Parse(json.c_str()));
        }
    });
    answers.join();
    // The callback counts its answer before it sends its nested command: wait for both counts.
    for (int i = 0; i < 300 && (g_iAnswered.load() < kCount || g_iNested.load() < kCount / 2); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(g_iAnswered.load(), kCount);
    EXPECT_EQ(g_iNested.load(), kCount / 2);
    Cmd_Stop();
    EXPECT_EQ(Cmd_CountPendingNodes(), static_cast<uint32_t>(kCount / 2));
}

}  // namespace
