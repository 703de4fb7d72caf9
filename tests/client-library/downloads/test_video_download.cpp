// WVideoDownload over the SDK double: the notifications that scripts of progress and file reports give, and the
// download's control (which export, refusals, stops, destruction).
#include <memory>
#include <type_traits>

#include "WEventPictureDownload.h"
#include "WVideoDownload.h"
#include "WVideoTransCoding.h"
#include "media_test_util.h"

// A copy would share the private part and free it twice: the three job classes can't be copied.
static_assert(!std::is_copy_constructible<WVideoDownload>::value && !std::is_copy_assignable<WVideoDownload>::value);
static_assert(!std::is_copy_constructible<WVideoTransCoding>::value &&
              !std::is_copy_assignable<WVideoTransCoding>::value);
static_assert(!std::is_copy_constructible<WEventPictureDownload>::value &&
              !std::is_copy_assignable<WEventPictureDownload>::value);

namespace {

using orvtest::F;
using orvtest::Fire;
using orvtest::P;
using orvtest::Report;

using orvtest::CallsOf;
using orvtest::Events;

// Scripted as the play id of both exports, so the tests know the id to fire reports under without
// asking the download.
constexpr uint32_t kPlayId = 77;
const char *const kFrom = "2024-05-01 10:00:00";
const char *const kTo = "2024-05-01 10:05:00";

// Writes each notification down as a text. The progress text is read from the getters during the
// notification, so it shows what an override would see at that moment.
class RecordingDownload : public WVideoDownload {
public:
    RecordingDownload(const std::string &deviceId, win::PlayStreamType type) : WVideoDownload(deviceId, type) {}
    // As every derived class must: stop before the derived part goes.
    ~RecordingDownload() { stopDownload(); }

    void onDownloadProgressChange() override {
        events.add("progress " + std::to_string(getDownLoadProgress()) + "/" + std::to_string(getDownLoadTotal()));
    }
    void onDownloadFileFinish(std::string path) override { events.add("file " + path); }
    void onDownloadFinish() override { events.add("finish"); }

    Events events;
};

class VideoDownload : public orvtest::MediaTest {
protected:
    // The play ids are scripted after the base has reset the double. Tests that loop over cases
    // call this again to start each case with an empty journal and the same ids.
    void SetUp() override {
        MediaTest::SetUp();
        nqd::media::scriptPlayId("NQ_DownRecordStreamByTime", kPlayId);
        nqd::media::scriptPlayId("NQ_DownCloudStreamByTime", kPlayId);
    }
};

TEST_F(VideoDownload, ReportScriptsGiveTheirNotificationsWithOneFinishAndEveryFile) {
    // Any total other than zero would do; the final progress is the report whose two numbers are
    // equal.
    const uint32_t T = 240000;
    struct Case {
        const char *name;
        std::vector<Report> script;
        std::vector<std::string> events;
        bool finished;
    };
    // The finish is notified once, when progress reaches or passes the total, and files are still
    // delivered after it. A file result with a code other than 0, a null path or an empty path
    // gives no event. The last flag is narrower than the finish event: 0 of 0 and 240005 of 240000
    // both notify a finish, yet isDownloadFinished stays false for them.
    const std::vector<Case> cases = {
        {"every file before the final progress",
         {P(0, T), P(60000, T), F("out/20240501_100100.mp4", 0), P(180000, T), F("out/20240501_100400.mp4", 0),
          P(T, T)},
         {"progress 0/240000", "progress 60000/240000", "file out/20240501_100100.mp4", "progress 180000/240000",
          "file out/20240501_100400.mp4", "progress 240000/240000", "finish"},
         true},
        {"the last file after the final progress",
         {P(T, T), F("out/a.mp4", 0)},
         {"progress 240000/240000", "finish", "file out/a.mp4"},
         true},
        {"a second final progress is not heard",
         {P(T, T), P(T, T), F("out/a.mp4", 0)},
         {"progress 240000/240000", "finish", "file out/a.mp4"},
         true},
        {"failed and empty file results", {F("out/a.mp4", -1), F(nullptr, -1), F("", 0)}, {}, false},
        {"nothing to download", {P(0, 0)}, {"progress 0/0", "finish"}, false},
        {"progress past the total", {P(T + 5, T)}, {"progress 240005/240000", "finish"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        RecordingDownload download("D1", win::PlayStreamRecord);
        ASSERT_TRUE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
        // The events are read straight after this, so the whole script must have been delivered
        // when Fire returns.
        Fire(kPlayId, c.script);
        EXPECT_EQ(download.events.events(), c.events);
        for (const std::string &thread : download.events.threads()) {
            EXPECT_EQ(thread, "media");
        }
        EXPECT_EQ(download.isDownloadFinished(), c.finished);
        // Holds for finished downloads too: the object keeps its play id until it is stopped.
        EXPECT_TRUE(download.isDownloading());
    }
}

TEST_F(VideoDownload, ReportsAfterAStopOrTheEndOfTheObjectReachNothing) {
    {
        RecordingDownload download("D1", win::PlayStreamRecord);
        ASSERT_TRUE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
        EXPECT_TRUE(download.stopDownload());
        // File and final progress are both sent, so each of the three notifications would have had
        // its chance to appear.
        Fire(kPlayId, {P(10, 100), F("out/a.mp4", 0), P(100, 100)});
        EXPECT_TRUE(download.events.events().empty());
        EXPECT_FALSE(download.isDownloading());
        EXPECT_FALSE(orvtest::Registered(kPlayId));
    }
    auto download = std::make_unique<RecordingDownload>("D1", win::PlayStreamRecord);
    ASSERT_TRUE(download->startDownloadStreamByTime(kFrom, kTo, "out"));
    download.reset();
    // The recorder went with the object, so only the missing registration and an undisturbed run
    // can be checked here.
    Fire(kPlayId, {P(10, 100), F("out/a.mp4", 0), P(100, 100)});
    EXPECT_FALSE(orvtest::Registered(kPlayId));
}

TEST_F(VideoDownload, TheStreamTypeChoosesTheExportAndTheThreeTextFormTakesCameraZero) {
    // The 0 after the device id is the camera, which the form with three texts does not take from
    // the caller.
    const std::string args = std::string("(\"D1\",0,\"") + kFrom + "\",\"" + kTo + "\",\"out\")";
    // The cloud type alone goes to the cloud export; the other three share the record export.
    const std::vector<std::pair<win::PlayStreamType, std::string>> cases = {
        {win::PlayStreamCloud, "NQ_DownCloudStreamByTime" + args},
        {win::PlayStreamRecord, "NQ_DownRecordStreamByTime" + args},
        {win::PlayStreamTfCardFolder, "NQ_DownRecordStreamByTime" + args},
        {win::PlayStreamMediaServer, "NQ_DownRecordStreamByTime" + args},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.second);
        SetUp();
        RecordingDownload download("D1", c.first);
        EXPECT_TRUE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
        // Asks for both exports at once, so a call to the wrong one, or to both, fails the
        // comparison.
        EXPECT_EQ(CallsOf({"NQ_DownCloudStreamByTime", "NQ_DownRecordStreamByTime"}),
                  std::vector<std::string>{c.second});
    }
    RecordingDownload camera("D1", win::PlayStreamRecord);
    EXPECT_TRUE(camera.startDownloadStreamByTime(3, kFrom, kTo, "out"));
    // The journal keeps arguments as JSON text, hence "3" and not the number. The last call is
    // used because the journal still holds the loop's final case.
    EXPECT_EQ(nqd::calls("NQ_DownRecordStreamByTime").back().args[1], "3");
}

TEST_F(VideoDownload, AStartIsRefusedWhileAnIdIsHeldEvenAfterTheFinish) {
    RecordingDownload download("D1", win::PlayStreamRecord);
    ASSERT_TRUE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
    // Refused by the object itself: the count of SDK calls below stays at 1 through both refusals.
    EXPECT_FALSE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
    Fire(kPlayId, {P(100, 100)});
    // The finish does not give the play id back; only stopDownload does, after which the same
    // object can start again.
    EXPECT_FALSE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
    EXPECT_EQ(nqd::calls("NQ_DownRecordStreamByTime").size(), 1u);
    EXPECT_TRUE(download.stopDownload());
    EXPECT_TRUE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
    // A new start clears the 100 of 100 left by the previous run, along with the finished state.
    EXPECT_EQ(download.getDownLoadProgress(), 0);
    EXPECT_FALSE(download.isDownloadFinished());
}

TEST_F(VideoDownload, ARefusedStartLeavesTheObjectIdleWithNothingRegistered) {
    // A play id of 0 is how the export says no.
    nqd::media::scriptPlayId("NQ_DownRecordStreamByTime", 0);
    RecordingDownload download("D1", win::PlayStreamRecord);
    // The maps belong to the process-wide centre and may hold registrations from elsewhere, so
    // sizes before and after are compared instead of expecting zero.
    const size_t files = WCallbackCenter::instance()->map<std::string>().size();
    const size_t progress = WCallbackCenter::instance()->map<WMediaDownloadCallback>().size();
    EXPECT_FALSE(download.startDownloadStreamByTime(kFrom, kTo, "out"));
    EXPECT_FALSE(download.isDownloading());
    EXPECT_EQ(WCallbackCenter::instance()->map<std::string>().size(), files);
    EXPECT_EQ(WCallbackCenter::instance()->map<WMediaDownloadCallback>().size(), progress);
    // With no id held, a stop succeeds without a call to the SDK.
    EXPECT_TRUE(download.stopDownload());
    EXPECT_TRUE(nqd::calls("NQ_StopStream").empty());
}

TEST_F(VideoDownload, StoppingSendsOneStopAndSaysWhetherTheSdkTookIt) {
    RecordingDownload idle("D1", win::PlayStreamRecord);
    EXPECT_TRUE(idle.stopDownload());
    EXPECT_TRUE(nqd::calls("NQ_StopStream").empty());

    RecordingDownload running("D1", win::PlayStreamRecord);
    ASSERT_TRUE(running.startDownloadStreamByTime(kFrom, kTo, "out"));
    nqd::scriptResult("NQ_StopStream", -1);
    // The result is the SDK's answer, but the object lets go of the id either way and is idle
    // afterwards.
    EXPECT_FALSE(running.stopDownload());
    EXPECT_FALSE(running.isDownloading());
    EXPECT_EQ(CallsOf({"NQ_StopStream"}), std::vector<std::string>{"NQ_StopStream(77)"});
    // Nothing is held any more, so this returns true although the SDK is still scripted to refuse,
    // and the count stays at 1.
    EXPECT_TRUE(running.stopDownload());
    EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 1u);

    nqd::scriptResult("NQ_StopStream", 0);
    {
        // A plain WVideoDownload has no derived destructor to stop it, so the second stop counted
        // below comes from its own destruction.
        WVideoDownload plain("D1", win::PlayStreamCloud);
        ASSERT_TRUE(plain.startDownloadStreamByTime(kFrom, kTo, "out"));
    }
    EXPECT_EQ(nqd::calls("NQ_StopStream").size(), 2u);
}

}  // namespace
