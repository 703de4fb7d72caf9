// WDeviceManager over the SDK double: the device list and lookups from fixture stores, the requests as the journal
// sees them, the two-step add, the monitors and the device cache.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "WClient.h"
#include "WDeviceManager.h"
#include "WLibraryInfo.h"
#include "client_test_util.h"

namespace {

using orvtest::ClientTest;
using orvtest::LastId;
using orvtest::LastRequest;
using orvtest::Recorder;
using orvtest::Requests;
using orvtest::WithIds;
using namespace std::chrono_literals;
using orvel::handlers::OnDeviceStatus;

// g1 (owner U1) lists D2, D1, D1A and an entry not in use; a group of id g1 not in use comes before it; g0 is not in
// use; g2 (owner O2) lists D1, é1 and D0.
const char *kGroups = R"([
  {"uiUseFlag":0,"acGroupId":"g1","acOwnerId":"X","struDevList":[{"uiUseFlag":1,"acDid":"DX"}]},
  {"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U1",
   "struUserList":[{"uiUseFlag":1,"acUserId":"M1"},{"uiUseFlag":0,"acUserId":"M0"},{"uiUseFlag":1,"acUserId":"M2"}],
   "struDevList":[{"uiUseFlag":1,"acDid":"D2","acCTEI":"C2","acJoinTime":"j2","acOffLineTime":"o2"},
                  {"uiUseFlag":1,"uiOnlineStatus":1,"acDid":"D1","acCTEI":"C1","acJoinTime":"j1","acOffLineTime":"o1"},
                  {"uiUseFlag":2,"acDid":"D1A"},
                  {"uiUseFlag":0,"acDid":"DU"}]},
  {"uiUseFlag":0,"acGroupId":"g0","acOwnerId":"U1","struDevList":[{"uiUseFlag":1,"acDid":"D9"}]},
  {"uiUseFlag":1,"acGroupId":"g2","acOwnerId":"O2",
   "struDevList":[{"uiUseFlag":1,"acDid":"D1","acCTEI":"C1b"},{"uiUseFlag":1,"acDid":"\u00e91"},
                  {"uiUseFlag":1,"acDid":"D0"}]}
])";

// Each test starts from the groups above, three info records and the owner account U1. D1 and D0
// name their group, DN has a record that names none, and D2 has no record at all although g1 lists
// it. These differences decide whether a lookup by device finds a group or comes back empty.
class DeviceManagerTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        std::string error;
        ASSERT_TRUE(nqd::setGroups(kGroups, &error)) << error;
        ASSERT_TRUE(nqd::setDeviceInfo("D1", R"({"DevName":"Cam","AwakeAbility":1,"GroupId":"g1"})", &error)) << error;
        ASSERT_TRUE(nqd::setDeviceInfo("D0", R"({"GroupId":"g2"})", &error)) << error;
        ASSERT_TRUE(nqd::setDeviceInfo("DN", R"({"DevName":"no group"})", &error)) << error;
        // The account is U1, who owns g1 but not g2. That splits removeDevice in two: D1 is
        // removed as an owned device, while for D0 the user leaves the group.
        std::string owner = R"({"acUserId":"U1"})";
        ASSERT_TRUE(nqd::setOwnerAccount(owner, &error)) << error;
    }
    // Delivers one status through the SDK handler under the thread name "transport". The tests
    // read the cache and the recorders straight after this call, so they rely on fireOn coming
    // back only when the handler has run.
    static void Status(const char *group, const char *device, uint32_t status) {
        nqd::fireOn("transport", [&] { OnDeviceStatus(group, device, status); });
    }
    WDeviceManager dm;
};

// Flattens the list to text such as "D0@g2 D1@g1", so a single comparison covers the order, the
// count and both ids of each entry.
std::string Ids(const std::list<win::DeviceBriefInfo> &list) {
    std::string out;
    for (const auto &d : list) {
        out += (out.empty() ? "" : " ") + d.deviceId + "@" + d.groupId;
    }
    return out;
}

TEST_F(DeviceManagerTest, TheListIsOrderedByIdWithTheEarlierGroupFirst) {
    std::list<win::DeviceBriefInfo> list = dm.getDeviceListAll();
    // Ids compare as bytes: D1 comes before D1A, and the UTF-8 é comes after the ASCII letters. D1
    // is in both groups and stays in the list twice, with g1 first because the store has it
    // earlier. DX, DU and D9 drop out for a zero use flag on the group or the entry, whereas D1A
    // with flag 2 counts as used. The literal is split so that the hex escape does not swallow the
    // 1.
    EXPECT_EQ(Ids(list), "D0@g2 D1@g1 D1@g2 D1A@g1 D2@g1 \xc3\xa9" "1@g2");
    for (const auto &d : list) {
        EXPECT_TRUE(d.isUsed);
        EXPECT_FALSE(d.isSubDevice);
        EXPECT_EQ(d.status, 0) << d.deviceId << ": the group entry's online state is not a status";
        EXPECT_EQ(d.ownerId, d.groupId == "g1" ? "U1" : "O2");
    }
    // The second entry is D1 under g1. Its name and awake ability come from the info record, while
    // the license and both times come from that group's own entry, hence C1 here and not the C1b
    // that g2 holds.
    const win::DeviceBriefInfo &d1 = *std::next(list.begin());
    EXPECT_EQ(d1.deviceName, "Cam");
    EXPECT_EQ(d1.awakeAbility, 1);
    EXPECT_EQ(d1.license, "C1");
    EXPECT_EQ(d1.jt, "j1");
    EXPECT_EQ(d1.offLineTime, "o1");
    // Index 4 is D2, which has no info record. It is still listed, with an empty name and an awake
    // ability of 0, so a missing record must not drop a device.
    const win::DeviceBriefInfo &d2 = *std::next(list.begin(), 4);
    EXPECT_EQ(d2.deviceName, "");
    EXPECT_EQ(d2.awakeAbility, 0);

    // Statuses come from the device cache once the monitor's handler is in place.
    ASSERT_TRUE(dm.registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(&owner, nullptr)));
    Status("g1", "D1", 5);
    // The status was reported with g1, yet both entries of D1 show 5, the one under g2 included.
    // The cached status is matched by device id and not by group.
    for (const auto &d : dm.getDeviceListAll()) {
        EXPECT_EQ(d.status, d.deviceId == "D1" ? 5 : 0) << d.deviceId;
    }
    EXPECT_EQ(dm.getDeviceRealStatus("D1"), 5);
    EXPECT_EQ(dm.getDeviceRealStatus("D2"), 0);

    nqd::clearGroups();
    EXPECT_TRUE(dm.getDeviceListAll().empty());
    std::string error;
    // The device entry is in use here but its group is not, and the group's flag alone is enough
    // to keep the device out.
    ASSERT_TRUE(nqd::setGroups(R"([{"uiUseFlag":0,"acGroupId":"g1","struDevList":[{"uiUseFlag":1,"acDid":"D1"}]}])",
                               &error));
    EXPECT_TRUE(dm.getDeviceListAll().empty());
}

TEST_F(DeviceManagerTest, LookupsAnswerFromTheStores) {
    std::string error;
    // The channels go in as 3, 1, 2 and must come back as 1, 2, 3. Only channel 3 carries a state,
    // a name and an account, so the checks on the last element also show that the fields move
    // together with their channel.
    ASSERT_TRUE(nqd::setSubDevices("R1", R"([{"ChannelNum":3,"State":1,"DID":"c3","DevName":"three","Account":"a3"},
        {"ChannelNum":1,"DID":"c1"},{"ChannelNum":2,"DID":"c2"}])",
                                   &error))
        << error;
    std::vector<win::DeviceBriefInfo> channels = dm.getNvrSubDeviceList("R1");
    ASSERT_EQ(channels.size(), 3u);
    EXPECT_EQ(channels[0].channel, 1);
    EXPECT_EQ(channels[1].channel, 2);
    EXPECT_EQ(channels[2].channel, 3);
    EXPECT_EQ(channels[2].deviceId, "c3");
    EXPECT_EQ(channels[2].deviceName, "three");
    EXPECT_EQ(channels[2].ownerId, "a3");
    EXPECT_EQ(channels[2].status, 1);
    EXPECT_TRUE(channels[2].isSubDevice && channels[2].isUsed);
    // The SDK hands out a list that has to be given back. One successful lookup means one release,
    // and the lookup for R2 gets no list and so must not release anything.
    EXPECT_EQ(nqd::releaseCount(), 1);
    EXPECT_TRUE(dm.getNvrSubDeviceList("R2").empty());
    EXPECT_EQ(nqd::releaseCount(), 1) << "no list, nothing to release";
    // Lists handed out and lists released balance over both lookups; a path that returned without
    // releasing would leave the first number higher.
    EXPECT_EQ(nqd::subDeviceListsOut(), nqd::releaseCount());

    EXPECT_EQ(dm.getGroupIdByDeviceId("D1"), "g1");
    // The group lists do contain D2 under g1, but this lookup goes by the info record only and
    // answers with an empty text when there is none.
    EXPECT_EQ(dm.getGroupIdByDeviceId("D2"), "") << "no info record";
    const stru_NQ_GROUP_NODE *g1 = dm.getGroupBean("g1");
    ASSERT_NE(g1, nullptr);
    EXPECT_STREQ(g1->acOwnerId, "U1") << "the group not in use is skipped";
    // Group ids must match exactly: a trailing blank or another letter case finds nothing, and g0
    // is not found because it is not in use. All three give null, so callers have to check before
    // they read the node.
    EXPECT_EQ(dm.getGroupBean("g1 "), nullptr);
    EXPECT_EQ(dm.getGroupBean("G1"), nullptr);
    EXPECT_EQ(dm.getGroupBean("g0"), nullptr);
    EXPECT_EQ(dm.getOwnerIdByDeviceId("D1"), "U1");
    // The owner is found in two steps, from the info record to the group id and from there to the
    // group's owner: D0 leads to g2 and g2 to O2. D2 stops at the first step and gives an empty
    // text.
    EXPECT_EQ(dm.getOwnerIdByDeviceId("D0"), "O2");
    EXPECT_EQ(dm.getOwnerIdByDeviceId("D2"), "");
    // M0 stands between M1 and M2 in the fixture with a zero use flag. It is skipped, and the
    // order of the others is kept.
    EXPECT_EQ(dm.getSharedUserList("D1"), (std::vector<std::string>{"M1", "M2"}));
    EXPECT_TRUE(dm.getSharedUserList("D0").empty());
    // DN has a record without a group, so there is no member list to read and the result is empty
    // rather than a failure.
    EXPECT_TRUE(dm.getSharedUserList("DN").empty());

    // The last argument is what the lookup returns, negative values included. An unknown device
    // gives -1 as well, so a caller cannot tell it from S2, whose stored value is -1.
    nqd::setSyncStatus("S0", 0, 0);
    nqd::setSyncStatus("S1", 0, 6);
    nqd::setSyncStatus("S2", 0, -1);
    EXPECT_EQ(dm.getDeviceRealCfgStatus("S0"), 0);
    EXPECT_EQ(dm.getDeviceRealCfgStatus("S1"), 6);
    EXPECT_EQ(dm.getDeviceRealCfgStatus("S2"), -1);
    EXPECT_EQ(dm.getDeviceRealCfgStatus("unknown"), -1);
}

TEST_F(DeviceManagerTest, TheEmptyGroupIsTheLastWithoutMembersAndWithADeviceEntry) {
    // g1 has the members M1 and M2 and is passed over. g2 has no user list but does have device
    // entries, so it is the answer.
    EXPECT_EQ(dm.getEmptyGroupId(), "g2");
    std::string error;
    // e1 qualifies, but e3 comes later and wins. The only device of e3 is not in use, so it is the
    // presence of an entry that counts and not its flag. e4 has no device entry and e5 is not in
    // use, so neither can replace e3. With e3 behind it, e2 does not affect the result either way.
    ASSERT_TRUE(nqd::setGroups(R"([
      {"uiUseFlag":1,"acGroupId":"e1","struDevList":[{"uiUseFlag":1,"acDid":"D"}]},
      {"uiUseFlag":1,"acGroupId":"e2","struUserList":[{"uiUseFlag":0,"acUserId":"M"}],
       "struDevList":[{"uiUseFlag":1,"acDid":"D"}]},
      {"uiUseFlag":1,"acGroupId":"e3","struDevList":[{"uiUseFlag":0,"acDid":"D"}]},
      {"uiUseFlag":1,"acGroupId":"e4"},
      {"uiUseFlag":0,"acGroupId":"e5","struDevList":[{"uiUseFlag":1,"acDid":"D"}]}])",
                               &error))
        << error;
    EXPECT_EQ(dm.getEmptyGroupId(), "e3");
    nqd::clearGroups();
    EXPECT_EQ(dm.getEmptyGroupId(), "");
}

TEST_F(DeviceManagerTest, RequestsTakeTheirIdsAndArguments) {
    nqd::scriptResult("NQ_SetAuthInfo", 0);
    // The license request below carries "co" and "app". They are set once, ahead of the loop, and
    // still have to be there after the resets inside it.
    ASSERT_TRUE(WClient().setAuthInfo("co", "app"));
    struct Row {
        const char *function;
        std::function<bool()> call;
        const char *journal;
    };
    WCallbackObject *o = &owner;
    auto cb = [o] { return WCallbackInterface<int>(o, [](WCallback<int>) {}); };
    // Every row captures its own copy of this manager, and mutable makes that copy non-const
    // inside the call. The owner is captured as a pointer, because the callbacks have to be bound
    // to the fixture's object itself.
    WDeviceManager m;
    // The {id} in a journal text stands for the request id, which differs from call to call and is
    // filled in from LastId when comparing. Sharing without a permission argument sends "3". The
    // two removeDevice rows differ only in who owns the group: U1 owns g1, so D1 is removed, and
    // O2 owns g2, so the user leaves it. The LAN search sends no id.
    const std::vector<Row> rows = {
        {"NQ_GetDeviceIdByCTEI",
         [=]() mutable {
             return m.getDeviceIdByLicense("CT1", WCallbackInterface<WDeviceIdCallback>(o, [](WCallback<WDeviceIdCallback>) {}));
         },
         "NQ_GetDeviceIdByCTEI({id},\"co\",\"app\",\"CT1\")"},
        {"NQ_AddUserToGroupByUserId", [=]() mutable { return m.shareDeviceToUserId("D1", "U3", cb()); },
         "NQ_AddUserToGroupByUserId({id},\"g1\",\"U3\",\"3\")"},
        {"NQ_AddUserToGroupByUserId", [=]() mutable { return m.shareDeviceToUserId("D1", "U3", "2", cb()); },
         "NQ_AddUserToGroupByUserId({id},\"g1\",\"U3\",\"2\")"},
        {"NQ_RemoveDevice", [=]() mutable { return m.removeDevice("D1", cb()); }, "NQ_RemoveDevice({id},\"g1\",\"D1\")"},
        {"NQ_UserSelfExitGroup", [=]() mutable { return m.removeDevice("D0", cb()); },
         "NQ_UserSelfExitGroup({id},\"g2\")"},
        {"NQ_StartLanSearch", [=]() mutable { return m.searchDevice(); }, "NQ_StartLanSearch()"},
    };
    for (const Row &row : rows) {
        // The SDK's 0 has to become true and its -1 false. The journal is the same in both cases,
        // because a refused request did reach the SDK.
        for (int result : {0, -1}) {
            // The stores are filled and the result scripted after the reset, so each round starts
            // from the same state. Without the info records, D1 and D0 would not resolve to the
            // groups that the journal texts name.
            nqd::reset();
            std::string error;
            ASSERT_TRUE(nqd::setGroups(kGroups, &error));
            ASSERT_TRUE(nqd::setDeviceInfo("D1", R"({"GroupId":"g1"})", &error));
            ASSERT_TRUE(nqd::setDeviceInfo("D0", R"({"GroupId":"g2"})", &error));
            ASSERT_TRUE(nqd::setOwnerAccount(R"({"acUserId":"U1"})", &error));
            nqd::scriptResult(row.function, result);
            EXPECT_EQ(row.call(), result == 0) << row.journal;
            EXPECT_EQ(LastRequest(), WithIds(row.journal, LastId()));
        }
    }
    // An owner text with a trailing blank is another user: the shared road.
    std::string error;
    ASSERT_TRUE(nqd::setOwnerAccount(R"({"acUserId":"U1"})", &error));
    ASSERT_TRUE(nqd::setGroups(R"([{"uiUseFlag":1,"acGroupId":"g1","acOwnerId":"U1 ",
        "struDevList":[{"uiUseFlag":1,"acDid":"D1"}]}])",
                               &error));
    // No reset has come since the last round of the loop, so the record that ties D1 to g1 still
    // holds and only the owner comparison is different.
    EXPECT_TRUE(dm.removeDevice("D1", cb()));
    EXPECT_EQ(LastRequest(), WithIds("NQ_UserSelfExitGroup({id},\"g1\")", LastId()));
    // Without a group there is nothing to leave: nothing is sent.
    nqd::reset();
    EXPECT_FALSE(dm.removeDevice("D2", cb()));
    EXPECT_TRUE(Requests().empty());
}

TEST_F(DeviceManagerTest, PostedRequestsReportARefusalAfterTheirCall) {
    struct Row {
        const char *function;
        std::function<void(Recorder<int> &)> call;
        const char *journal;
    };
    WCallbackObject *o = &owner;
    WDeviceManager m;
    // These methods return nothing, so a refusal can only reach the caller through the callback.
    // The first two rows expect the same journal text: relieveUserFromDevice looks up g1 for D1
    // and then sends the request that relieveUserFromGroup sends directly.
    const std::vector<Row> rows = {
        {"NQ_RemoveUserFromGroup",
         [=](Recorder<int> &r) mutable { m.relieveUserFromGroup("g1", "U3", WCallbackInterface<int>(o, r.fn())); },
         "NQ_RemoveUserFromGroup({id},\"g1\",\"U3\")"},
        {"NQ_RemoveUserFromGroup",
         [=](Recorder<int> &r) mutable { m.relieveUserFromDevice("D1", "U3", WCallbackInterface<int>(o, r.fn())); },
         "NQ_RemoveUserFromGroup({id},\"g1\",\"U3\")"},
        {"NQ_GetBindCode",
         [=](Recorder<int> &r) mutable {
             // The bind code has its own result type, so a small function passes the code and
             // message on to the int recorder. It holds fn by value because the report comes after
             // this lambda has returned.
             auto fn = r.fn();
             m.getQrBindCode("g1", WCallbackInterface<win::DeviceBindCodeNode>(
                                       o, [fn](WCallback<win::DeviceBindCodeNode> c) { fn(WCallback<int>{c.code, c.message, 0}); }));
         },
         "NQ_GetBindCode(\"g1\",{id})"},
    };
    for (const Row &row : rows) {
        Recorder<int> r;
        nqd::scriptResult(row.function, -1);
        // Taken before the call, so that the delay measured below cannot come out shorter than it
        // really was.
        const auto before = orvtest::Clock::now();
        row.call(r);
        EXPECT_EQ(LastRequest(), WithIds(row.journal, LastId()));
        // Waiting for the first report is not enough to show that there is only one. The further
        // 50ms give a second one time to arrive, and the calls are then read again.
        auto got = r.waitFor(1);
        std::this_thread::sleep_for(50ms);
        got = r.calls();
        ASSERT_EQ(got.size(), 1u) << row.journal;
        EXPECT_EQ(got[0].result.code, WCALLBACK_TRANSMIT_FAILED);
        EXPECT_EQ(got[0].result.message, "Signal transmission failure");
        // The report must not come from inside the call: it is at least 20ms late and runs on
        // another thread. A caller can thus finish its own work after the request before its
        // callback runs.
        EXPECT_GE(got[0].at - before, 20ms);
        EXPECT_NE(got[0].thread, std::this_thread::get_id());
    }
}

// ---- the two-step add ----

struct AddStep {
    int code;
};

TEST_F(DeviceManagerTest, AddingADeviceCreatesAGroupThenAddsToIt) {
    // Answers the group creation. The id has to be the one the creation was sent with, as the
    // answer finds its waiting step by that id; gid is the new group, and a code other than 0
    // means the creation failed.
    auto token = [](int id, const char *gid, int code) {
        nqd::fireOn("transport", [&] { orvel::handlers::OnGroupTokenAnswer(static_cast<uint32_t>(id), gid, "tok", code); });
    };
    // Reads the id from the journal, since addDevice does not return it. It is the first argument
    // of the latest creation request.
    auto createId = [] { return std::stoi(nqd::calls("NQ_CreateNewGroup").back().args[0]); };
    auto added = [] { return nqd::calls("NQ_AddDeviceinGroup").size(); };

    struct Case {
        const char *name;
        int addAnswer;  // the final add's code
    };
    for (const Case &c : {Case{"added", 0}, Case{"refused by the platform", 5}}) {
        nqd::reset();
        Recorder<int> cb;
        ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(&owner, cb.fn())));
        const int a = createId();
        EXPECT_EQ(LastRequest(), WithIds("NQ_CreateNewGroup({id},\"\",\"\",\"\")", a));
        token(a, "g7", 0);
        // The add is already in the journal when token returns, so the second step is sent from
        // within the handler of the first answer, with no further call from the user.
        ASSERT_EQ(added(), 1u) << c.name;
        const std::string add = orvtest::Text(nqd::calls("NQ_AddDeviceinGroup")[0]);
        const int b = std::stoi(nqd::calls("NQ_AddDeviceinGroup")[0].args[0]);
        // Each step has an id of its own. The caller's function waits under the second one for the
        // final answer, which is why the answers below go to b and not to a.
        EXPECT_NE(a, b);
        EXPECT_EQ(add, WithIds("NQ_AddDeviceinGroup({id},\"g7\",\"D5\")", b));
        Answer(b, c.addAnswer);
        // A repeated answer finds nothing left under b. In the refused case the codes 5 and then 0
        // arrive, and the caller must hear 5 once and not a later success.
        Answer(b, 0);
        ASSERT_EQ(cb.calls().size(), 1u) << c.name;
        EXPECT_EQ(cb.calls()[0].result.code, c.addAnswer);
    }

    // A failed creation reaches cb with its code, and nothing is added; with an empty function nothing either.
    for (bool withFunction : {true, false}) {
        nqd::reset();
        Recorder<int> cb;
        ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(&owner, withFunction ? cb.fn() : nullptr)));
        token(createId(), "", 4001);
        EXPECT_EQ(added(), 0u);
        if (withFunction) {
            ASSERT_EQ(cb.calls().size(), 1u);
            EXPECT_EQ(cb.calls()[0].result.code, 4001);
            EXPECT_EQ(cb.calls()[0].result.message, "");
            EXPECT_EQ(cb.calls()[0].result.data, 0);
            // The failure is delivered on the thread that brought the answer, without a change of
            // thread, unlike the delayed reports of refused requests above.
            EXPECT_EQ(cb.calls()[0].threadName, "transport");
        }
    }
    // An empty function: a created group still gets the device.
    nqd::reset();
    ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(&owner, nullptr)));
    token(createId(), "g7", 0);
    EXPECT_EQ(added(), 1u);

    // The creation refused: false, cb never hears anything, no registration is left.
    nqd::reset();
    nqd::scriptResult("NQ_CreateNewGroup", -1);
    Recorder<int> refused;
    // The time-out of 100 is there so that a registration left behind by mistake would show up: it
    // would fire during the 250ms wait at the end and be recorded.
    EXPECT_FALSE(dm.addDevice("D5", WCallbackInterface<int>(100, &owner, refused.fn())));
    // Looks for every id given out so far in every registered map, since the two steps could leave
    // something behind under different ids or result types.
    for (int id = 1; id <= LastId(); ++id) {
        for (WCallbackMapBase *map : WCallbackCenter::instance()->registry()) {
            EXPECT_FALSE(map->contains(id)) << id;
        }
    }
    std::this_thread::sleep_for(250ms);
    EXPECT_TRUE(refused.calls().empty());
}

TEST_F(DeviceManagerTest, AnAddOutlivedByNeitherOwnerNorTimeOutSendsNothingMore) {
    auto token = [](int id) {
        nqd::fireOn("transport", [&] { orvel::handlers::OnGroupTokenAnswer(static_cast<uint32_t>(id), "g7", "tok", 0); });
    };
    auto createId = [] { return std::stoi(nqd::calls("NQ_CreateNewGroup").back().args[0]); };
    // The owner goes before the group's token arrives.
    bool called = false;
    {
        // This owner ends with the block, and its waiting step must go with it. The flag is
        // declared outside, so it is still valid to read if the function were called after all.
        WCallbackObject gone;
        ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(&gone, [&](WCallback<int>) { called = true; })));
    }
    // The creation did succeed on the SDK's side, but with the owner gone the token finds no
    // waiting step, and so the second request is not sent.
    token(createId());
    EXPECT_TRUE(nqd::calls("NQ_AddDeviceinGroup").empty());
    EXPECT_FALSE(called);

    // The token never comes: the time-out, counted from the call, ends it once.
    nqd::reset();
    Recorder<int> cb;
    ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(100, &owner, cb.fn())));
    auto got = cb.waitFor(1, 3000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, WCALLBACK_TIMEOUT);
    // The token arrives after the time-out has been reported. It must neither send the add nor
    // call the function again, or the caller would see a failure for a device that was added.
    token(createId());
    EXPECT_TRUE(nqd::calls("NQ_AddDeviceinGroup").empty()) << "timed out: not added behind the caller's back";
    EXPECT_EQ(cb.calls().size(), 1u);

    // The add itself refused: only the time-out.
    nqd::reset();
    // A refusal of the second request is not reported when it happens. The caller's function stays
    // registered and hears WCALLBACK_TIMEOUT, so a short time-out keeps the test quick.
    nqd::scriptResult("NQ_AddDeviceinGroup", -1);
    Recorder<int> late;
    ASSERT_TRUE(dm.addDevice("D5", WCallbackInterface<int>(150, &owner, late.fn())));
    token(createId());
    got = late.waitFor(1, 3000ms);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, WCALLBACK_TIMEOUT);
}

// ---- monitors ----

TEST_F(DeviceManagerTest, MonitorsStoreTheirFunctionAndKeepIt) {
    WCallbackCenter *centre = WCallbackCenter::instance();
    Recorder<WCustomDataCallback> custom;
    Recorder<WEventNoticeCallback> notice;
    Recorder<int> group;
    Recorder<win::DeviceBindResultNode> bind;
    Recorder<WDeviceConfigChangeCallback> config;
    Recorder<WSearchDeviceCallback> lan;
    // These five registrations reject an empty function and return false. The status monitor is
    // the exception and accepts one, because it has the cache to keep up to date as well.
    EXPECT_FALSE(dm.registerCustomDataMonitor(WCallbackInterface<WCustomDataCallback>(&owner, nullptr)));
    EXPECT_FALSE(dm.registerDeviceEventNoticeMonitor(WCallbackInterface<WEventNoticeCallback>(&owner, nullptr)));
    EXPECT_FALSE(dm.registerGroupUpdateMonitor(WCallbackInterface<int>(&owner, nullptr)));
    EXPECT_FALSE(dm.registerDeviceBindResultMonitor(WCallbackInterface<win::DeviceBindResultNode>(&owner, nullptr)));
    EXPECT_FALSE(
        dm.registerDeviceConfigChangeMonitor(WCallbackInterface<WDeviceConfigChangeCallback>(&owner, nullptr)));
    EXPECT_TRUE(dm.registerCustomDataMonitor(WCallbackInterface<WCustomDataCallback>(&owner, custom.fn())));
    EXPECT_TRUE(dm.registerDeviceEventNoticeMonitor(WCallbackInterface<WEventNoticeCallback>(&owner, notice.fn())));
    EXPECT_TRUE(dm.registerGroupUpdateMonitor(WCallbackInterface<int>(&owner, group.fn())));
    EXPECT_TRUE(dm.registerDeviceBindResultMonitor(WCallbackInterface<win::DeviceBindResultNode>(&owner, bind.fn())));
    EXPECT_TRUE(
        dm.registerDeviceConfigChangeMonitor(WCallbackInterface<WDeviceConfigChangeCallback>(&owner, config.fn())));
    dm.registerDeviceDiscoveryMonitor(WCallbackInterface<WSearchDeviceCallback>(&owner, lan.fn()));

    const uint8_t data[] = {1, 2};
    // Two rounds show that a monitor stays after it has been called, whereas the function of a
    // request is used up by its first answer.
    for (int round = 0; round < 2; ++round) {
        nqd::fireOn("transport", [&] {
            orvel::handlers::OnCustomData("D1", data, 2);
            orvel::handlers::OnGroupUpdate();
            orvel::handlers::OnBindResult("B", "U1", "D1", 0);
            orvel::handlers::OnConfigChange("D1", 4);
            orvel::handlers::OnLanSearch("g", "C", "D1", "10.0.0.2", 1, 2);
            WCallback<WEventNoticeCallback> n;
            n.data.deviceId = "D1";
            // The notice is put straight into the map under its monitor id. The false passed here
            // goes with keeping the function stored, as the second round has to reach it again.
            centre->map<WEventNoticeCallback>().invoke(WMONITOR_EVENT_NOTICE, n, false);
        });
    }
    EXPECT_EQ(custom.calls().size(), 2u);
    EXPECT_EQ(group.calls().size(), 2u);
    EXPECT_EQ(bind.calls().size(), 2u);
    EXPECT_EQ(config.calls().size(), 2u);
    EXPECT_EQ(lan.calls().size(), 2u);
    EXPECT_EQ(notice.calls().size(), 2u);
    EXPECT_EQ(config.calls()[0].result.data.confType, 4);
    EXPECT_EQ(lan.calls()[0].result.data.ipAddress, "10.0.0.2");

    // The two monitors under -105 live in two maps, and an owner is bound to the pair of map and id: one owner's
    // configuration monitor going leaves another owner's bind monitor in place.
    owner.removeCallback();
    WCallbackObject configOwner, bindOwner;
    Recorder<WDeviceConfigChangeCallback> config2;
    Recorder<win::DeviceBindResultNode> bind2;
    EXPECT_TRUE(dm.registerDeviceConfigChangeMonitor(
        WCallbackInterface<WDeviceConfigChangeCallback>(&configOwner, config2.fn())));
    EXPECT_TRUE(
        dm.registerDeviceBindResultMonitor(WCallbackInterface<win::DeviceBindResultNode>(&bindOwner, bind2.fn())));
    // Only the configuration monitor may go here. If the binding were kept by id alone, this would
    // take the bind monitor with it and bind2 would stay empty.
    configOwner.removeCallback();
    nqd::fireOn("transport", [&] {
        orvel::handlers::OnBindResult("B", "U1", "D1", 0);
        orvel::handlers::OnConfigChange("D1", 4);
    });
    EXPECT_EQ(bind2.calls().size(), 1u);
    EXPECT_TRUE(config2.calls().empty());
    bindOwner.removeCallback();

    // Removing the event-notice monitor.
    Recorder<WEventNoticeCallback> again;
    EXPECT_TRUE(dm.registerDeviceEventNoticeMonitor(WCallbackInterface<WEventNoticeCallback>(&owner, again.fn())));
    // Removes the monitor while its owner is still alive, so it is the map entry that goes and the
    // owner's other bindings are not needed for it.
    EXPECT_TRUE(dm.removeDeviceEventNoticeMonitor());
    WCallback<WEventNoticeCallback> n;
    nqd::fireOn("transport", [&] { centre->map<WEventNoticeCallback>().invoke(WMONITOR_EVENT_NOTICE, n, false); });
    EXPECT_TRUE(again.calls().empty());
}

TEST_F(DeviceManagerTest, TheStatusMonitorGoesThroughTheCache) {
    EXPECT_TRUE(dm.registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(&owner, nullptr)));
    Status("g1", "D7", 3);
    EXPECT_EQ(dm.getDeviceRealStatus("D7"), 3) << "recorded without a function";

    Recorder<WDeviceStatueCallback> first, second;
    EXPECT_TRUE(dm.registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(&owner, first.fn())));
    // There is one place for the status monitor, so the later registration replaces the earlier
    // one: first hears nothing and second gets both statuses.
    EXPECT_TRUE(dm.registerDeviceStatusMonitor(WCallbackInterface<WDeviceStatueCallback>(&owner, second.fn())));
    Status("g1", "D7", 1);
    Status("g1", "D8", 2);
    EXPECT_TRUE(first.calls().empty());
    ASSERT_EQ(second.calls().size(), 2u);
    EXPECT_EQ(second.calls()[0].result.data.deviceId, "D7");
    EXPECT_EQ(second.calls()[1].result.data.status, 2);
    EXPECT_EQ(second.calls()[0].threadName, "transport");
    // The cache was at 3 from the registration without a function. Replacing the monitor did not
    // stop the recording, and the newest value overwrites the old one.
    EXPECT_EQ(dm.getDeviceRealStatus("D7"), 1);

    // The owner gone: the handler is out of the map, so the table stops following.
    owner.removeCallback();
    Status("g1", "D7", 9);
    // The last recorded value stays readable: 9 is not taken in, but the 1 from before is not
    // cleared either.
    EXPECT_EQ(dm.getDeviceRealStatus("D7"), 1);
    EXPECT_EQ(second.calls().size(), 2u);
}

}  // namespace
