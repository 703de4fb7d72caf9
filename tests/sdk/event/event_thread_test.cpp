// Notices on several threads at once while the event task and DP_TASK run (meant for TSan): every callback and
// acknowledgement comes, stopping ends both threads, and what is still queued is freed at destroy.
#include <atomic>
#include <thread>
#include <vector>

#include "event/disk_space.h"
#include "event_test_util.h"
#include "kesta.h"

namespace {

using evtest::EventTest;

std::atomic<int> g_newEvents{0};
void OnNewEvent(const char *, const stru_EVENT_NODE *) { g_newEvents++; }

class EventThreadTest : public EventTest {};

TEST_F(EventThreadTest, NoticesFromManyThreadsWhileBothTasksRun) {
    ASSERT_EQ(DiskSpace_Init(m_cache.c_str()), 0);
    NQ_SetEventCbFuncs(nullptr, nullptr, nullptr, OnNewEvent);
    ASSERT_EQ(Event_Start(), 0);
    ASSERT_EQ(DiskSpace_Start(), 0);
    constexpr int kRounds = 40;
    std::vector<std::thread> threads;
    threads.emplace_back([] {  // the transport's processing thread
        for (int i = 0; i < kRounds; ++i) {
            Event_ModuleDataCb("link_server", 0x37, 0x40, 1,
                               Kesta_Json_Parse(R"({"BODY":{"DID":"DID1","EventInfo":{"EventID":100000}}})"));
            Event_ModuleDataChangeCb("link_server", 0x37, 0x64, 2,
                                     Kesta_Json_Parse(R"({"BODY":{"DID":"DID1","Day":"2024-05-09",
                                         "Events":[{"EID":"a","CustomMsg":"n"}]}})"));
            Event_ModuleDataChangeCb("link_server", 0x35, 0x42, 3,
                                     Kesta_Json_Parse(R"({"BODY":{"DID":"DID1","Date":"2024-05-09","Flag":2}})"));
        }
    });
    threads.emplace_back([] {  // the peer part's wake report and an application thread
        for (int i = 0; i < kRounds; ++i) {
            Event_NotifyNewIotEvent("DID1", 0, 100000);
            DiskSpace_PushCleanMsg(0, "", 1, DISK_CLEAN_EVENT | DISK_CLEAN_EVENT2);
            DiskSpace_PushGetSizeMsg(1);
            Event_DelPeerEventByTime("DID1", -1, "2024-05-09 10:00:00");
        }
    });
    for (auto &t : threads) t.join();
    // Let both tasks work on what was queued for a while; what is left is freed at destroy.
    Quil_Sleep(1000);
    Event_Stop();
    DiskSpace_Stop();
    EXPECT_EQ(g_newEvents.load(), 2 * kRounds);
    EXPECT_EQ(nqfake::GetState().linkBodies.size(), static_cast<size_t>(3 * kRounds));
    DiskSpace_Destroy();
    Tras_Destroy();
}

}  // namespace
