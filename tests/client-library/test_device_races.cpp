// The device manager and accounts under several threads at once (label tsan too): statuses and group updates from
// four SDK threads while the list is read and the status monitor replaced, first calls racing, and an add whose
// answers come while its owner goes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "WDeviceManager.h"
#include "WUser.h"
#include "client_test_util.h"

namespace {

using orvtest::ClientTest;
using namespace std::chrono_literals;

TEST_F(ClientTest, StatusesAndGroupUpdatesRaceTheListAndTheMonitor) {
    std::string error;
    ASSERT_TRUE(nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U1",
        "struDevList":[{"uiUseFlag":1,"acDid":"D0"},{"uiUseFlag":1,"acDid":"D1"},{"uiUseFlag":1,"acDid":"D2"},
                       {"uiUseFlag":1,"acDid":"D3"}]}])",
                               &error))
        << error;
    // The group store is not changed while the threads run, so every read in the loop below must
    // see all four devices, whatever the statuses and the monitor are doing.
    WDeviceManager dm;
    std::atomic<long> seen{0};
    std::atomic<long> updates{0};
    ASSERT_TRUE(dm.registerDeviceStatusMonitor(
        WCallbackInterface<WDeviceStatueCallback>(&owner, [&](WCallback<WDeviceStatueCallback>) { ++seen; })));
    ASSERT_TRUE(dm.registerGroupUpdateMonitor(WCallbackInterface<int>(&owner, [&](WCallback<int>) { ++updates; })));
    constexpr int kEach = 10000;
    std::atomic<int> running{4};
    std::vector<std::thread> sdk;
    for (int t = 0; t < 4; ++t) {
        sdk.emplace_back([t, &running] {
            // Each thread reports on a device of its own, D0 to D3. The order within one device is
            // therefore fixed, and its final status can be predicted although the threads
            // interleave freely.
            nqd::fireOn("transport", [t] {
                const std::string id = "D" + std::to_string(t);
                for (int i = 0; i < kEach; ++i) {
                    orvel::handlers::OnDeviceStatus("g1", id.c_str(), static_cast<uint32_t>(i % 7));
                    orvel::handlers::OnGroupUpdate();
                }
            });
            --running;
        });
    }
    // The deadline only ends the reading loop. The threads are joined in any case, because they
    // and the monitors use counters that live in this function.
    const auto deadline = orvtest::Clock::now() + 10s;
    int rounds = 0;
    while (running.load() > 0 && orvtest::Clock::now() < deadline) {
        EXPECT_EQ(dm.getDeviceListAll().size(), 4u);
        dm.getDeviceRealStatus("D1");
        // Every 50th round stores a new function that adds to the same counter. The exact total of
        // 40000 then shows that no status is lost or delivered twice at the moment of replacement.
        if (++rounds % 50 == 0) {
            dm.registerDeviceStatusMonitor(
                WCallbackInterface<WDeviceStatueCallback>(&owner, [&](WCallback<WDeviceStatueCallback>) { ++seen; }));
        }
    }
    for (std::thread &t : sdk) {
        t.join();
    }
    EXPECT_EQ(seen.load(), 4L * kEach) << "each status once, whichever function was stored";
    EXPECT_EQ(updates.load(), 4L * kEach);
    for (int t = 0; t < 4; ++t) {
        // The last i is 9999, and 9999 % 7 is 3, so each device must end at 3.
        EXPECT_EQ(dm.getDeviceRealStatus("D" + std::to_string(t)), (kEach - 1) % 7);
    }
}

TEST_F(ClientTest, FirstCallsOfEachClassRaceWithoutHarm) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // Nothing is called beforehand, so the first use of whatever the classes share happens in
        // both threads at once. Both also register on the same owner. The account contains an @
        // and goes out as a lookup by email, once per thread.
        threads.emplace_back([this] {
            WUser().getUserIdByAccount("a@b.c", WCallbackInterface<std::string>(&owner, nullptr));
            WDeviceManager().getDeviceListAll();
            WDeviceManager().getDeviceRealStatus("D1");
            WDeviceManager().registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(&owner, nullptr));
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(nqd::calls("NQ_GetAccountInfoByEmail").size(), 2u);
}

TEST_F(ClientTest, AddAnswersRaceTheOwnersEnd) {
    WDeviceManager dm;
    for (int round = 0; round < 50; ++round) {
        auto gone = std::make_unique<WCallbackObject>();
        std::atomic<int> calls{0};
        ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(gone.get(), [&](WCallback<int>) { ++calls; })));
        const int a = std::stoi(nqd::calls("NQ_CreateNewGroup").back().args[0]);
        std::thread sdk([a] {
            nqd::fireOn("transport", [a] {
                // An even id gets a created group and leads on to the add, an odd one gets a
                // failed creation. The journal is not reset between rounds, so the add found below
                // can be from an earlier round, and answering its id again must do nothing.
                orvel::handlers::OnGroupTokenAnswer(static_cast<uint32_t>(a), "g7", "tok", a % 2 == 0 ? 0 : 4001);
                if (!nqd::calls("NQ_AddDeviceinGroup").empty()) {
                    const int b = std::stoi(nqd::calls("NQ_AddDeviceinGroup").back().args[0]);
                    orvel::handlers::OnCommonAnswer(static_cast<uint32_t>(b), 0);
                }
            });
        });
        // The owner ends while the answers may be on their way. Hearing one result or none are
        // both right. The join has to come before the end of the round, because the function
        // writes to calls.
        gone.reset();
        sdk.join();
        EXPECT_LE(calls.load(), 1);
    }
}

}  // namespace
