/*
 * Checks a single WCallbackMap through a table of small scenarios, each run with a map and a
 * recorder. An entry is added under an id, optionally with a time-out, and leaves by an erasing
 * invoke, by its time-out or by remove; whichever comes first must silence the others. Later tests
 * check the order of allCallbacks and the maps in the centre that have no registrations. The
 * sleeps are longer than the time-outs they follow, so a callback that should not fire would have
 * had time to.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "WCallbackCenter.h"
#include "WCallbackMap.h"
#include "orvel_test_util.h"

namespace {

using namespace std::chrono_literals;
using Data = WUserPackagesInfoCallback;  // its defaults are not all zero
using Map = WCallbackMap<Data>;
using Rec = orvtest::Recorder<Data>;

// The message and the chosen total let a test tell which delivery reached the recorder.
WCallback<Data> Answer(int code, int64_t total) {
    WCallback<Data> r;
    r.code = code;
    r.message = "sdk";
    r.data.total = total;
    return r;
}

// Runs fn on another thread and reports whether it ended within the limit (a dead-lock does not hang the test run).
bool EndsWithin(std::function<void()> fn, std::chrono::milliseconds limit) {
    auto done = std::async(std::launch::async, std::move(fn));
    return done.wait_for(limit) == std::future_status::ready;
}

struct Case {
    const char *name;
    std::function<void(Map &, Rec &)> run;
};

TEST(CallbackMap, EdgeCases) {
    const Case cases[] = {
        {"id 0 and negative ids never time out",
         [](Map &m, Rec &r) {
             // The registration itself is accepted; only the 5 ms time-out is ignored, because ids
             // of 0 and below are not timed. The 40 ms sleep would expose a timer armed by
             // mistake.
             EXPECT_TRUE(m.addCallback(0, {5, nullptr, r.fn()}));
             EXPECT_TRUE(m.addCallback(-101, {5, nullptr, r.fn()}));
             EXPECT_FALSE(m.timeouts().armed(0));
             EXPECT_FALSE(m.timeouts().armed(-101));
             std::this_thread::sleep_for(40ms);
             EXPECT_TRUE(r.calls().empty());
             EXPECT_TRUE(m.contains(0) && m.contains(-101));
         }},
        {"a time-out of 0 or less arms nothing",
         [](Map &m, Rec &r) {
             EXPECT_TRUE(m.addCallback(1, {0, nullptr, r.fn()}));
             EXPECT_TRUE(m.addCallback(2, {-5, nullptr, r.fn()}));
             EXPECT_EQ(m.timeouts().size(), 0u);
         }},
        {"an empty function returns false and stores nothing",
         [](Map &m, Rec &) {
             // The time-out of 1000 is valid, so the zero count below shows that the refusal comes
             // before anything is armed.
             EXPECT_FALSE(m.addCallback(3, {1000, nullptr, nullptr}));
             EXPECT_FALSE(m.contains(3));
             EXPECT_EQ(m.timeouts().size(), 0u);
         }},
        {"an erasing delivery and a second one call once",
         [](Map &m, Rec &r) {
             m.addCallback(4, {5000, nullptr, r.fn()});
             m.invoke(4, Answer(0, 10), true);
             // The first call erased the entry, so this one finds nothing and the recorded total
             // stays 10, not 11.
             m.invoke(4, Answer(0, 11), true);
             ASSERT_EQ(r.calls().size(), 1u);
             EXPECT_EQ(r.calls()[0].result.data.total, 10);
             EXPECT_EQ(r.calls()[0].result.message, "sdk");
             EXPECT_FALSE(m.contains(4));
             EXPECT_FALSE(m.timeouts().armed(4)) << "the answer disarms the time-out";
         }},
        {"a kept delivery leaves the entry",
         [](Map &m, Rec &r) {
             m.addCallback(-102, {nullptr, r.fn()});
             m.invoke(-102, Answer(0, 1), false);
             // This form passes bare data in place of a whole WCallback and is delivered just the
             // same.
             m.invoke(-102, Data{}, false);
             EXPECT_EQ(r.calls().size(), 2u);
             EXPECT_TRUE(m.contains(-102));
         }},
        {"a function that registers its own type or removes its own id does not block",
         [](Map &m, Rec &r) {
             auto inner = r.fn();
             m.addCallback(5, {[&m, inner](WCallback<Data> res) {
                 // The callback re-enters the map that is calling it. This works only if the map
                 // does not hold a non-recursive lock during the call.
                 m.addCallback(6, {50, nullptr, inner});
                 // Removing its own id destroys the stored function in mid-call. The captured
                 // inner is still used afterwards, so the map has to run a copy.
                 m.remove(5);
                 EXPECT_FALSE(m.contains(5));
                 inner(res);
             }});
             EXPECT_TRUE(EndsWithin([&] { m.invoke(5, Answer(0, 1), false); }, 2000ms));
             EXPECT_TRUE(m.contains(6));
             // One call is the direct delivery; the other is the time-out of id 6, about 50 ms
             // after it was registered.
             EXPECT_EQ(r.waitFor(2).size(), 2u) << "the inner request times out in turn";
         }},
        {"a time-out gives -1001, no message, the default data, and drops later answers",
         [](Map &m, Rec &r) {
             auto armed = orvtest::Clock::now();
             m.addCallback(7, {5, nullptr, r.fn()});
             auto got = r.waitFor(1);
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].result.code, -1001);
             EXPECT_EQ(got[0].result.message, "");
             // The default total is 1, so this tells default data from data merely filled with
             // zeros.
             EXPECT_EQ(got[0].result.data.total, 1);
             EXPECT_EQ(got[0].result.data.remain, 1);
             EXPECT_GE(got[0].at - armed, 5ms);
             m.invoke(7, Answer(0, 2), true);
             EXPECT_EQ(r.calls().size(), 1u);
             EXPECT_FALSE(m.contains(7));
         }},
        {"re-registering replaces the function and keeps the first interval",
         [](Map &m, Rec &r) {
             Rec first;
             auto armed = orvtest::Clock::now();
             m.addCallback(8, {30, nullptr, first.fn()});
             // The second interval is ignored: the timer from the first registration still ends
             // after 30 ms but calls the new function. The 2000 ms bound below is far under 60000,
             // so it shows which interval was used.
             m.addCallback(8, {60000, nullptr, r.fn()});
             auto got = r.waitFor(1);
             ASSERT_EQ(got.size(), 1u);
             EXPECT_EQ(got[0].result.code, -1001);
             EXPECT_LT(got[0].at - armed, 2000ms);
             EXPECT_TRUE(first.calls().empty());
         }},
        {"a removed id hears nothing and loses its time-out",
         [](Map &m, Rec &r) {
             m.addCallback(9, {10, nullptr, r.fn()});
             m.remove(9);
             // Removing an id that is already gone is allowed and does nothing.
             m.remove(9);
             EXPECT_FALSE(m.timeouts().armed(9));
             std::this_thread::sleep_for(50ms);
             m.invoke(9, Answer(0, 1), true);
             // A failure for a missing id is dropped like a late answer.
             m.onFail(9, -102, "x");
             EXPECT_TRUE(r.calls().empty());
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Map &map = orvtest::Lasting<Map>();
        Rec &rec = orvtest::Lasting<Rec>();
        c.run(map, rec);
    }
}

TEST(CallbackMap, AllCallbacksInAscendingIdOrder) {
    WCallbackMap<WMediaPlayStatusCallback> map;
    std::vector<int> order;
    // The ids are added out of order, so a result in registration order would fail the comparison.
    for (int id : {30, -7, 12, 0}) {
        map.addCallback(id, {[&order, id](WCallback<WMediaPlayStatusCallback>) { order.push_back(id); }});
    }
    for (auto &fn : map.allCallbacks()) {
        // The functions are called directly with a default result, outside invoke.
        fn({});
    }
    EXPECT_EQ(order, (std::vector<int>{-7, 0, 12, 30}));
}

TEST(CallbackMap, MapsWithoutRegistrationsDeliverNothing) {
    // Rows that no method registers: their deliveries find no entry.
    auto *centre = WCallbackCenter::instance();
    centre->map<stru_NQ_AiFaceLabel_Node *>().invoke(1, nullptr, true);
    centre->map<WAiIotStatusCallback>().invoke(1, WAiIotStatusCallback{}, true);
    // Still zero after the invoke: delivering to an unknown id must not create an entry for it.
    EXPECT_EQ(centre->map<stru_NQ_AiFaceLabel_Node *>().size(), 0u);
    EXPECT_EQ(centre->map<WAiIotStatusCallback>().size(), 0u);
}

}  // namespace
