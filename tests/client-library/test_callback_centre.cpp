/*
 * Exercises the one process-wide callback centre: requests are registered under an id, then
 * answered, timed out, failed or dropped with their owner, and a Recorder notes what arrives, when
 * and on which thread. Since the tests share the centre, requests take fresh ids from NewId, and
 * monitors, which sit under fixed negative ids, are removed again by their tests. Posted failures
 * and time-outs arrive later on other threads, so a test that expects silence has to sleep past
 * the due time before it looks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "WCallbackCenter.h"
#include "orvel_test_util.h"
#include "orvel_thread.h"

namespace {

using namespace std::chrono_literals;
using orvtest::Clock;
using orvtest::Recorder;

WCallbackCenter *Centre() { return WCallbackCenter::instance(); }

// Unique ids keep a late delivery from one test away from another test's entry. The counter is a
// plain int because only the test bodies call NewId.
int g_nextId = 50000;
int NewId() { return ++g_nextId; }

TEST(CallbackCentre, APostedFailureArrivesOnceAfter20MsOnAnotherThread) {
    Recorder<int> rec;
    int id = NewId();
    Centre()->addCallback<int>(id, {rec.fn()});
    // The clock is read before the post, so a slow scheduler can only lengthen the measured delay
    // and never break the 20 ms lower bound.
    auto posted = Clock::now();
    Centre()->postFailure(id, -1);
    auto got = rec.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    // The posted -1 is not passed on: the request hears the fixed code -102 with its message and
    // default data.
    EXPECT_EQ(got[0].result.code, -102);
    EXPECT_EQ(got[0].result.message, "Signal transmission failure");
    EXPECT_EQ(got[0].result.data, 0);
    EXPECT_GE(got[0].at - posted, 20ms);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    // This leaves time for a wrongly repeated delivery to turn up before the count is checked
    // again.
    std::this_thread::sleep_for(40ms);
    EXPECT_EQ(rec.calls().size(), 1u);
}

TEST(CallbackCentre, AFailureOfResultZeroOrForAnAnsweredRequestIsDropped) {
    Recorder<std::string> rec;
    int quiet = NewId(), answered = NewId();
    Centre()->addCallback<std::string>(quiet, {rec.fn()});
    Centre()->addCallback<std::string>(answered, {rec.fn()});
    Centre()->postFailure(quiet, 0);
    Centre()->postFailure(answered, -1);
    // The answer is delivered at once and erases the entry, so the failure posted just before
    // finds nobody when its delay ends.
    Centre()->map<std::string>().invoke(answered, WCallback<std::string>{0, "", "answer"}, true);
    std::this_thread::sleep_for(60ms);
    auto got = rec.calls();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.data, "answer");
    EXPECT_TRUE(Centre()->map<std::string>().contains(quiet));
    // A result of 0 leaves the request waiting for its answer, so the entry must be removed by
    // hand or it would outlive the test in the shared centre.
    Centre()->map<std::string>().remove(quiet);
}

TEST(CallbackCentre, ARemovedOwnerHearsNothing) {
    Recorder<int> rec;
    int answered = NewId(), timed = NewId(), failed = NewId(), bound = NewId();
    {
        WCallbackObject owner;
        Centre()->addCallback<int>(answered, {&owner, rec.fn()});
        Centre()->addCallback<int>(timed, {10, &owner, rec.fn()});
        Centre()->addCallback<int>(failed, {&owner, rec.fn()});
        // An id bound alone is dropped from every map.
        Centre()->bindOwner(&owner, bound);
        // These two go straight into the maps with no owner named, so only the bindOwner call ties
        // them to the owner's end.
        Centre()->map<int>().addCallback(bound, {rec.fn()});
        Centre()->map<std::string>().addCallback(bound, {[](WCallback<std::string>) {}});
        Centre()->postFailure(failed, -1);
    }
    Centre()->map<int>().invoke(answered, WCallback<int>{}, true);
    // 60 ms covers both the 10 ms time-out and the 20 ms failure delay. The owner's destructor
    // alone must have cancelled them, as removeCallback is not called here.
    std::this_thread::sleep_for(60ms);
    EXPECT_TRUE(rec.calls().empty());
    EXPECT_FALSE(Centre()->map<int>().contains(bound));
    EXPECT_FALSE(Centre()->map<std::string>().contains(bound));
    EXPECT_FALSE(Centre()->map<int>().timeouts().armed(timed));
}

TEST(CallbackCentre, RemovingAMonitorsOwnerDropsThatMonitorOnly) {
    WCallbackObject status, config, bind, other;
    auto noop = [](auto) {};
    Centre()->addCallback<WSeverStateCallback>(WMONITOR_SERVER_STATUS, {&status, noop});
    Centre()->addCallback<WDeviceStatueCallback>(WMONITOR_DEVICE_STATUS, {&other, noop});
    Centre()->addCallback<WDeviceConfigChangeCallback>(WMONITOR_CONFIG_CHANGE, {&config, noop});
    Centre()->addCallback<win::DeviceBindResultNode>(WMONITOR_BIND_RESULT, {&bind, noop});

    status.removeCallback();
    EXPECT_FALSE(Centre()->map<WSeverStateCallback>().contains(-101));
    EXPECT_TRUE(Centre()->map<WDeviceStatueCallback>().contains(-102));

    // Two monitors share -105 in two maps; each owner takes only its own.
    config.removeCallback();
    EXPECT_FALSE(Centre()->map<WDeviceConfigChangeCallback>().contains(-105));
    EXPECT_TRUE(Centre()->map<win::DeviceBindResultNode>().contains(-105));
    bind.removeCallback();
    EXPECT_FALSE(Centre()->map<win::DeviceBindResultNode>().contains(-105));

    // Registrations made after removeCallback bind to the owner again.
    Centre()->addCallback<WSeverStateCallback>(WMONITOR_SERVER_STATUS, {&status, noop});
    status.removeCallback();
    EXPECT_FALSE(Centre()->map<WSeverStateCallback>().contains(-101));
    other.removeCallback();
}

TEST(CallbackCentre, AMonitorWithAnEmptyFunctionBindsItsOwnerAndReportsFalse) {
    WCallbackObject owner;
    // The empty function is refused but the owner is still bound. The next lines make that
    // visible: a callback placed under -100 without an owner disappears when this owner is
    // removed.
    EXPECT_FALSE(Centre()->addCallback<WCustomDataCallback>(WMONITOR_CUSTOM_DATA, {&owner, nullptr}));
    EXPECT_FALSE(Centre()->map<WCustomDataCallback>().contains(-100));
    Centre()->map<WCustomDataCallback>().addCallback(-100, {[](WCallback<WCustomDataCallback>) {}});
    owner.removeCallback();
    EXPECT_FALSE(Centre()->map<WCustomDataCallback>().contains(-100)) << "the owner was bound to -100";
}

TEST(CallbackCentre, DeviceUpgradeIndex) {
    Centre()->setUpgradeRequest("D1", 7);
    // A later request for the same device replaces the earlier one, so 8 is returned and not 7.
    // With false the entry stays, with true it is erased, and an unknown device gives 0.
    Centre()->setUpgradeRequest("D1", 8);
    EXPECT_EQ(Centre()->takeUpgradeRequest("D1", false), 8);
    EXPECT_EQ(Centre()->takeUpgradeRequest("D1", true), 8);
    EXPECT_EQ(Centre()->takeUpgradeRequest("D1", false), 0);
    EXPECT_EQ(Centre()->takeUpgradeRequest("D2", true), 0);
}

// Whatever thread a request's time-out or failure would have had, it still arrives once, at or after its time, off
// the caller's thread, and nothing throws out of registering or posting.
TEST(CallbackCentre, DeliveriesGoOnWhenThreadsCannotBeStarted) {
    Centre();  // the centre starts the fallback thread while threads can still be made
    // Static, because the hook lambda has no capture and could not read an automatic variable.
    static std::string refused;
    const char *rows[] = {"WTimer", "WTimerCb", "WPostFail"};
    for (const char *row : rows) {
        SCOPED_TRACE(row);
        refused = row;
        orvel::setThreadStartHook([](const char *name) { return refused != name; });
        Recorder<int> rec;
        int timed = NewId(), failed = NewId();
        auto begin = Clock::now();
        EXPECT_NO_THROW(Centre()->addCallback<int>(timed, {30, nullptr, rec.fn()}));
        EXPECT_NO_THROW(Centre()->addCallback<int>(failed, {rec.fn()}));
        EXPECT_NO_THROW(Centre()->postFailure(failed, -1));
        auto got = rec.waitFor(2);
        // The hook is cleared before the ASSERT, which returns on failure and would otherwise
        // leave the thread refused for later tests.
        orvel::setThreadStartHook(nullptr);
        ASSERT_EQ(got.size(), 2u);
        for (const auto &call : got) {
            EXPECT_NE(call.thread, std::this_thread::get_id());
            // Code -1001 marks the time-out, due after 30 ms; the other call is the posted
            // failure, due after 20 ms.
            EXPECT_GE(call.at - begin, call.result.code == -1001 ? 30ms : 20ms) << call.result.code;
        }
        std::this_thread::sleep_for(40ms);
        EXPECT_EQ(rec.calls().size(), 2u);
    }
}

}  // namespace
