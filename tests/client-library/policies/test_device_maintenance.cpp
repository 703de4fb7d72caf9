// WDevice's sound-file, policy, upgrade and maintenance commands against the double: each command as journaled with
// its refusal, the upload-then-notice chain of a sound file, and the upgrade-status registration.
#include <functional>
#include <string>
#include <vector>

#include "WDevice.h"
#include "WDevicePrivate.h"
#include "policy_test_util.h"

namespace {

using orvtest::Recorder;
using ptest::Args;
using ptest::kDev;

// Runs device commands against the double and plays the device's part through the fixture's Answer
// and UploadEnd. Request ids begin at 1 after each reset, which lets a test name the request it
// answers. Callbacks arrive on another thread, so tests wait for the expected number and then
// settle to catch one too many.
class DeviceMaintenanceTest : public ptest::PolicyTest {};

struct Row {
    const char *function;
    // Takes the callback by const reference so that one row can be run twice, once answered and
    // once refused.
    std::function<bool(const WDevice &, const WCallbackInterface<int> &)> call;  // posted rows give true
    // Left empty where only the head of the call is compared.
    std::string args;                                                            // after (request id, device id)
    // True for commands that return nothing and report a refusal through the callback; the others
    // return false and leave the callback silent.
    bool posted;
};

TEST_F(DeviceMaintenanceTest, CommandsJournalAndRefusalTable) {
    str_nq_timepolicy_node timer{};
    timer.PolicyID = 5;
    stru_NQ_AlarmPolicy_Node alarm{};
    alarm.PolicyID = 100;
    stru_QUIL_LIST schedule{};
    // The two setTimerPolicy rows differ only in the type of the record passed, which selects the
    // overload and with it the library function.
    const std::vector<Row> rows = {
        {"NQ_PlayPeerSoundFile", [](const WDevice &d, auto &cb) { return d.playDeviceSoundFile("ring", cb); },
         "\"ring\"", false},
        {"NQ_PlayPeerSoundFile", [](const WDevice &d, auto &cb) { return d.playDeviceAlarmAudio(cb); }, "\"\"", false},
        {"NQ_DeletePeerSoundFile", [](const WDevice &d, auto &cb) { return d.deleteDeviceSoundFile("ring", cb); },
         "\"ring\"", false},
        {"NQ_PushSoundFile",
         [](const WDevice &d, auto &cb) {
             d.pushDeviceSoundFile("/tmp/a.wav", cb);
             return true;
         },
         "\"/tmp/a.wav\"", true},
        {"NQ_NoticeDevDownloadSound",
         [](const WDevice &d, auto &cb) {
             d.noticeDownloadSoundFIle("file-9", cb);
             return true;
         },
         "\"file-9\"", true},
        {"NQ_SetTimerPolicy", [&](const WDevice &d, auto &cb) { return d.setTimerPolicy(&timer, cb); }, "", false},
        {"NQ_SetOldTimerRecord", [&](const WDevice &d, auto &cb) { return d.setTimerPolicy(&schedule, cb); }, "",
         false},
        {"NQ_DeleteTimerPolicy", [](const WDevice &d, auto &cb) { return d.deleteTimerPolicy(5, cb); }, "5", false},
        {"NQ_SetAlarmPolicy", [&](const WDevice &d, auto &cb) { return d.setAlarmPolicy(&alarm, cb); }, "", false},
        {"NQ_DeleteAlarmPolicy",
         [](const WDevice &d, auto &cb) { return d.deleteAlarmPolicy(1000, 4294967301LL, 100, cb); },
         "1000,4294967301,100", false},
        {"NQ_SetPeerStopUpgrade", [](const WDevice &d, auto &cb) { return d.stopUpgradeByDeviceVersion(cb); }, "",
         false},
        {"NQ_ReSetPeerFireSetting", [](const WDevice &d, auto &cb) { return d.resetDeviceFireCfg(cb); }, "", false},
        {"Nq_TestPeerBtMoudles", [](const WDevice &d, auto &cb) { return d.testPeerBtModules(cb); }, "", false},
    };
    WDevice device(kDev);
    // Numbers the failure messages, since a function name may occur in more than one row.
    int row = 0;
    for (const Row &r : rows) {
        ++row;
        nqd::reset();
        Recorder<int> answered;
        EXPECT_TRUE(r.call(device, WCallbackInterface<int>(answered.fn()))) << r.function;
        const std::string args = Args(r.function);
        // A record argument is checked by its own tests; here the head of the call.
        EXPECT_EQ(args.rfind("[1,\"D1\"", 0), 0u) << row << " " << args;
        if (!r.args.empty()) {
            EXPECT_EQ(args, "[1,\"D1\"," + r.args + "]") << row;
        }
        Answer(1, 3);
        ASSERT_EQ(answered.waitFor(1).size(), 1u) << row;
        EXPECT_EQ(answered.calls()[0].result.code, 3) << row;

        nqd::reset();
        // A request id known beforehand and different for each row, so that the entry can be
        // removed by it at the end.
        const int id = 920000 + row;
        nqd::scriptResult("NQ_GetOneReqId", id);
        nqd::scriptResult(r.function, -1);
        Recorder<int> refused;
        const auto start = orvtest::Clock::now();
        // Posted rows still give true here, as their lambdas return it whatever happens to the
        // command.
        EXPECT_EQ(r.call(device, WCallbackInterface<int>(refused.fn())), r.posted) << row;
        if (r.posted) {
            auto calls = refused.waitFor(1);
            ASSERT_EQ(calls.size(), 1u) << row;
            EXPECT_EQ(calls[0].result.code, WCALLBACK_TRANSMIT_FAILED) << row;
            EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << row;
            // The refusal is not delivered at once but at least 20 ms after the call, and from
            // another thread.
            EXPECT_GE(calls[0].at - start, std::chrono::milliseconds(20)) << row;
        }
        // Leaves time for a wrong or second delivery to show before the count is read.
        ptest::Settle();
        EXPECT_EQ(refused.calls().size(), r.posted ? 1u : 0u) << row;
        // Clears what a refused command may have left registered, as the callback center is shared
        // by all tests.
        WCallbackCenter::instance()->map<int>().remove(id);
    }
    EXPECT_EQ(timer.PolicyID, 5u) << "the caller's record is left as it was";
}

TEST_F(DeviceMaintenanceTest, OtherResultTypesAndTheirMaps) {
    WDevice device(kDev);
    Recorder<win::SoundFileNamePage> page;
    EXPECT_TRUE(device.getDeviceSoundFileList(WCallbackInterface<win::SoundFileNamePage>(page.fn())));
    EXPECT_EQ(Args("NQ_GetPeerSoundFileList"), "[1,\"D1\",0]");
    // Each result type has a map of its own, while the request ids come from one sequence: 1 lands
    // in this map and 2 in the version map.
    EXPECT_TRUE(WCallbackCenter::instance()->map<win::SoundFileNamePage>().contains(1));
    Recorder<WDevCheckVersionCallback> version;
    EXPECT_TRUE(device.checkDeviceVersion(WCallbackInterface<WDevCheckVersionCallback>(version.fn())));
    EXPECT_EQ(Args("NQ_CheckPeerDevVersion"), "[2,\"D1\"]");
    EXPECT_TRUE(WCallbackCenter::instance()->map<WDevCheckVersionCallback>().contains(2));
    nqd::scriptResult("NQ_CheckPeerDevVersion", -1);
    nqd::scriptResult("NQ_GetPeerSoundFileList", -1);
    EXPECT_FALSE(device.checkDeviceVersion({}));
    EXPECT_FALSE(device.getDeviceSoundFileList({}));
}

// The notice's request (1) is drawn before the upload's (2): cb waits under the notice's id from the start.
class SoundUpload : public DeviceMaintenanceTest {};

TEST_F(SoundUpload, AFailedUploadEndsWithItsCodeAndNoNotice) {
    WDevice device(kDev);
    Recorder<int> heard;
    device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(heard.fn()));
    EXPECT_EQ(Args("NQ_UploadSoundFile"), "[2,\"/tmp/ring.wav\",null]");
    // Ends request 2, the upload, with code 5. The code is passed on to the callback as it is,
    // though that waits under id 1.
    UploadEnd(2, 5, nullptr);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    ptest::Settle();
    ASSERT_EQ(heard.calls().size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 5);
    EXPECT_EQ(heard.calls()[0].result.data, 0);
    EXPECT_TRUE(nqd::calls("NQ_NoticeDevDownloadSound").empty());
}

TEST_F(SoundUpload, UploadThenNoticeThenItsAnswer) {
    WDevice device(kDev);
    Recorder<int> heard;
    device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(&owner, heard.fn()));
    // A successful upload brings the file id, which the notice then carries to the device under
    // request 1.
    UploadEnd(2, 0, "file-9");
    EXPECT_EQ(Args("NQ_NoticeDevDownloadSound"), "[1,\"D1\",\"file-9\"]");
    // A finished upload is not the result yet; the callback stays silent until the device answers
    // the notice.
    EXPECT_TRUE(heard.calls().empty());
    Answer(1, 4);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 4);
    // Without a function: both still go out.
    nqd::reset();
    // An empty callback must not break the chain, since the notice is sent from the end of the
    // upload.
    device.uploadSound2Device("/tmp/ring.wav", {});
    UploadEnd(2, 0, "file-10");
    EXPECT_EQ(Args("NQ_NoticeDevDownloadSound"), "[1,\"D1\",\"file-10\"]");
    // A refused notice reaches cb as -102.
    nqd::reset();
    nqd::scriptResult("NQ_NoticeDevDownloadSound", -1);
    Recorder<int> refused;
    device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(refused.fn()));
    UploadEnd(2, 0, "file-11");
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
    ptest::Settle();
    // The first callback was used up by its own answer and must not hear of the later uploads.
    EXPECT_EQ(heard.calls().size(), 1u);
    EXPECT_EQ(refused.calls().size(), 1u);
}

TEST_F(SoundUpload, RefusalAndTimeOutReachCbOnce) {
    WDevice device(kDev);
    nqd::scriptResult("NQ_UploadSoundFile", -1);
    Recorder<int> refused;
    device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
    EXPECT_EQ(refused.calls()[0].result.message, "Signal transmission failure");

    nqd::reset();
    Recorder<int> late;
    // A time limit of 40 with no owner. Nothing ends the upload within it, so the callback gets
    // the time-out code.
    device.uploadSound2Device("/tmp/ring.wav", WCallbackInterface<int>(40, nullptr, late.fn()));
    ASSERT_EQ(late.waitFor(1).size(), 1u);
    EXPECT_EQ(late.calls()[0].result.code, WCALLBACK_TIMEOUT);
    // The upload finishes after the time-out. The callback must not fire again, and no notice may
    // follow for a request that has already ended.
    UploadEnd(2, 0, "file-12");
    ptest::Settle();
    EXPECT_EQ(late.calls().size(), 1u);
    EXPECT_EQ(refused.calls().size(), 1u);
    EXPECT_TRUE(nqd::calls("NQ_NoticeDevDownloadSound").empty());
}

class Upgrade : public DeviceMaintenanceTest {
protected:
    // Plays a status report from the "command" thread. It names the device and carries no request
    // id, so the callback has to be found through the device's registered upgrade.
    static void Report(int rate) {
        nqd::fireOn("command", [rate] { orvel::handlers::OnUpgradeStatus(kDev, 1, rate); });
    }
    static std::vector<int> Rates(Recorder<WDevUpgradeStatusCallback> &r) {
        std::vector<int> out;
        for (const auto &c : r.calls()) out.push_back(c.result.data.rate);
        return out;
    }
    void TearDown() override {
        // The registration belongs to the process-wide callback center and would outlive the test,
        // so it is cleared before the base class tears down.
        WCallbackCenter::instance()->swapUpgradeRequest(kDev, 0);
        DeviceMaintenanceTest::TearDown();
    }
};

TEST_F(Upgrade, AReportFromInsideTheStartCallReachesStatusCb) {
    Recorder<WDevUpgradeStatusCallback> status;
    Recorder<int> result;
    // Reports 10 % while the start call is still running. The status callback must therefore be
    // registered before the library is called, or this first report would be lost.
    nqd::setCallHook("NQ_SetPeerStartUpgrade", [] { orvel::handlers::OnUpgradeStatus(kDev, 1, 10); });
    EXPECT_TRUE(WDevice(kDev).upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(status.fn()),
                                                   WCallbackInterface<int>(result.fn())));
    nqd::setCallHook("NQ_SetPeerStartUpgrade", nullptr);
    EXPECT_EQ(Args("NQ_SetPeerStartUpgrade"), "[1,\"D1\"]");
    Report(50);
    Report(100);
    // The first 100 ends the registration, so this repeat has nobody to reach and three reports
    // are heard, not four.
    Report(100);
    ASSERT_EQ(status.waitFor(3).size(), 3u);
    ptest::Settle();
    EXPECT_EQ(Rates(status), (std::vector<int>{10, 50, 100}));
    EXPECT_EQ(WCallbackCenter::instance()->takeUpgradeRequest(kDev, false), 0) << "the last report ends the entry";
    // The command's own result is separate from the reports: it waits under request 1 and arrives
    // even after the status entry has gone.
    Answer(1, 6);
    ASSERT_EQ(result.waitFor(1).size(), 1u);
    EXPECT_EQ(result.calls()[0].result.code, 6);
}

TEST_F(Upgrade, ASecondUpgradeTakesTheReportsAndFreesTheFirst) {
    Recorder<WDevUpgradeStatusCallback> first;
    Recorder<WDevUpgradeStatusCallback> second;
    WDevice device(kDev);
    EXPECT_TRUE(device.upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(first.fn()), {}));
    // An upgrade draws two ids, 1 for the command and 2 for the status callback, so the second
    // upgrade uses 3 and 4.
    EXPECT_TRUE(WCallbackCenter::instance()->map<WDevUpgradeStatusCallback>().contains(2));
    EXPECT_TRUE(device.upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(second.fn()), {}));
    // Taking over the device's registration also removes the status callback it replaces;
    // otherwise that would stay in the map with no report to end it.
    EXPECT_FALSE(WCallbackCenter::instance()->map<WDevUpgradeStatusCallback>().contains(2))
        << "the first registration is gone";
    Report(30);
    ASSERT_EQ(second.waitFor(1).size(), 1u);
    ptest::Settle();
    EXPECT_TRUE(first.calls().empty());
    EXPECT_EQ(Rates(second), (std::vector<int>{30}));
}

TEST_F(Upgrade, ARefusalLeavesNoEntryAndKeepsTheRunningOne) {
    Recorder<WDevUpgradeStatusCallback> running;
    Recorder<WDevUpgradeStatusCallback> refused;
    WDevice device(kDev);
    EXPECT_TRUE(device.upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(running.fn()), {}));
    nqd::scriptResult("NQ_SetPeerStartUpgrade", -1);
    EXPECT_FALSE(device.upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(refused.fn()), {}));
    // Id 4 is the refused upgrade's status callback, which must be taken out again when the start
    // fails.
    EXPECT_FALSE(WCallbackCenter::instance()->map<WDevUpgradeStatusCallback>().contains(4));
    // The refused attempt has to put the earlier registration back, so this report still reaches
    // the upgrade in progress.
    Report(40);
    ASSERT_EQ(running.waitFor(1).size(), 1u);
    ptest::Settle();
    EXPECT_TRUE(refused.calls().empty());

    nqd::reset();
    // Clears the running registration to try the other case: a refusal with nothing to put back
    // must leave 0.
    WCallbackCenter::instance()->swapUpgradeRequest(kDev, 0);
    nqd::scriptResult("NQ_SetPeerStartUpgrade", -1);
    EXPECT_FALSE(device.upgradeDeviceVersion(WCallbackInterface<WDevUpgradeStatusCallback>(refused.fn()), {}));
    EXPECT_EQ(WCallbackCenter::instance()->takeUpgradeRequest(kDev, false), 0);
    // With no registration left, a late report is dropped and reaches nobody.
    Report(50);
    ptest::Settle();
    EXPECT_TRUE(refused.calls().empty());
}

}  // namespace
