// WVideoTransCoding over the SDK double: a job expects one result per input, the list the SDK is handed, refusals,
// stops and restarts.
#include <memory>

#include "WVideoTransCoding.h"
#include "media_test_util.h"

namespace {

using orvtest::F;
using orvtest::Fire;
using orvtest::P;
using orvtest::Report;

using orvtest::CallsOf;
using orvtest::Events;

// Turns every virtual callback into one line of text in a single Events, so a test can compare the
// order of progress, file, finish and failure reports with one vector.
class RecordingTrans : public WVideoTransCoding {
public:
    // The stop has to come from the derived destructor: after it, events is gone and a report
    // would no longer reach these overrides.
    ~RecordingTrans() { stopTrans(); }

    void onProgressChange() override {
        // The callback carries no numbers, so they are read back through the getters; the new
        // values must therefore be stored before onProgressChange runs.
        events.add("progress " + std::to_string(getTransProgress()) + "/" + std::to_string(getTransTotal()));
    }
    void onFileFinish(std::string path) override { events.add("file " + path); }
    void onFinished() override { events.add("finished"); }
    void onTransFailed() override { events.add("failed"); }

    Events events;
};

using TransCoding = orvtest::MediaTest;

TEST_F(TransCoding, ScriptsGiveOneResultPerInputAndOneEnd) {
    struct Case {
        const char *name;
        std::vector<std::string> inputs;
        std::vector<Report> script;
        std::vector<std::string> events;
        bool finished;
        bool failed;
        std::vector<std::string> files;
    };
    // Each row is a script of SDK reports and what must come of it. In the failing row the four
    // reports after the first -1 leave no trace: no progress 5/30, no third file, no second
    // "failed".
    const std::vector<Case> cases = {
        {"one input: its (size, size) ends nothing, its file ends the job",
         {"a.data"},
         {P(4000, 9000), P(9000, 9000), F("o/1_1.mp4", 0)},
         {"progress 4000/9000", "progress 9000/9000", "file o/1_1.mp4", "finished"},
         true,
         false,
         {"o/1_1.mp4"}},
        {"three inputs finish once, after the third file",
         {"a.data", "b.ps", "c.data"},
         {P(10, 10), F("o/1_1.mp4", 0), P(20, 20), F("o/1_2.mp4", 0), P(30, 30), F("o/1_3.mp4", 0)},
         {"progress 10/10", "file o/1_1.mp4", "progress 20/20", "file o/1_2.mp4", "progress 30/30", "file o/1_3.mp4",
          "finished"},
         true,
         false,
         {"o/1_1.mp4", "o/1_2.mp4", "o/1_3.mp4"}},
        {"the second of three fails: the job ends there",
         {"a.data", "missing.data", "c.data"},
         {F("o/1_1.mp4", 0), F(nullptr, -1), P(5, 30), F("o/1_3.mp4", 0), F(nullptr, -1)},
         {"file o/1_1.mp4", "failed"},
         false,
         true,
         {"o/1_1.mp4"}},
        {"0 of 0 finishes nothing", {"a.data"}, {P(0, 0)}, {"progress 0/0"}, false, false, {}},
        {"other codes are not results", {"a.data"}, {F("o/x.mp4", 1155), F("o/x.mp4", 5)}, {}, false, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // gtest has already run the fixture's setup once for this body; running it again gives
        // each row its own start.
        SetUp();
        RecordingTrans trans;
        ASSERT_TRUE(trans.videoTransCodingToMap4(c.inputs, "o"));
        // The reports are addressed by request id, so the id is read after the start and before
        // anything is fired.
        const uint32_t id = static_cast<uint32_t>(orvtest::LastId());
        Fire(id, c.script);
        EXPECT_EQ(trans.events.events(), c.events);
        for (const std::string &thread : trans.events.threads()) {
            EXPECT_EQ(thread, "media");
        }
        EXPECT_EQ(trans.isTransFinished(), c.finished);
        EXPECT_EQ(trans.isTransFailed(), c.failed);
        // A finished job still counts as coding until stopTrans() is called; of these endings just
        // the failure clears the flag. That is why row one expects finished and coding together.
        EXPECT_EQ(trans.isTransCoding(), !c.failed);
        EXPECT_EQ(trans.getFilePathList(), c.files);
    }
}

TEST_F(TransCoding, AnInputFailingInsideTheSdkCallReachesOnTransFailed) {
    // The failure is fired from within the SDK call, before videoTransCodingToMap4 has returned.
    // It is heard only if the object is already registered under its id by then.
    nqd::setCallHook("NQ_FormatTfcardMediaListToMp4",
                     [] { nqd::downloads::fireFile(static_cast<uint32_t>(orvtest::LastId()), nullptr, -1); });
    RecordingTrans trans;
    // The start itself still reports success; the caller learns of the failure from onTransFailed
    // and the flags.
    EXPECT_TRUE(trans.videoTransCodingToMap4({"missing.data"}, "o"));
    EXPECT_EQ(trans.events.events(), std::vector<std::string>{"failed"});
    EXPECT_TRUE(trans.isTransFailed());
    EXPECT_FALSE(trans.isTransCoding());
}

TEST_F(TransCoding, TheSdkGetsThePathsInOrderEachTerminatedInItsField) {
    // The longest path that is accepted: 255 characters and the terminator take 256 bytes. One
    // character more is refused in the next test.
    const std::string fits(255, 'p');
    RecordingTrans trans;
    ASSERT_TRUE(trans.videoTransCodingToMap4({"a.data", "b/c.ps", fits}, "o"));
    const std::string id = std::to_string(orvtest::LastId());
    EXPECT_EQ(CallsOf({"NQ_FormatTfcardMediaListToMp4"}),
              std::vector<std::string>{"NQ_FormatTfcardMediaListToMp4(" + id +
                                       ",[{\"FileName\":\"a.data\",\"terminated\":true},"
                                       "{\"FileName\":\"b/c.ps\",\"terminated\":true},{\"FileName\":\"" +
                                       fits + "\",\"terminated\":true}],\"o\")"});
}

TEST_F(TransCoding, PathsTheSdkCanNotHoldAreRefusedWithNothingSent) {
    const std::string tooLong(256, 'p');
    RecordingTrans trans;
    // One path that does not fit refuses the whole list, including the good path before it. The
    // output folder has the same limit.
    EXPECT_FALSE(trans.videoTransCodingToMap4({"a.data", tooLong}, "o"));
    EXPECT_FALSE(trans.videoTransCodingToMap4({"a.data"}, tooLong));
    EXPECT_TRUE(nqd::calls("NQ_FormatTfcardMediaListToMp4").empty());
    // The lengths are checked before a request id is taken, so a refusal leaves nothing to undo.
    EXPECT_TRUE(nqd::calls("NQ_GetOneReqId").empty());
    EXPECT_FALSE(trans.isTransCoding());
    // The SDK refuses an empty list.
    EXPECT_FALSE(trans.videoTransCodingToMap4({}, "o"));
    // Unlike the long paths, the empty list does reach the SDK. Its refusal comes after the id was
    // taken, so the registration has to be removed again, as the last check shows.
    EXPECT_EQ(nqd::calls("NQ_FormatTfcardMediaListToMp4").size(), 1u);
    EXPECT_FALSE(trans.isTransCoding());
    EXPECT_FALSE(orvtest::Registered(orvtest::LastId()));
}

TEST_F(TransCoding, AStartIsRefusedWhileAJobRunsOrIsFinishedAndTakenAgainAfterAFailure) {
    RecordingTrans trans;
    ASSERT_TRUE(trans.videoTransCodingToMap4({"a.data"}, "o"));
    const uint32_t first = static_cast<uint32_t>(orvtest::LastId());
    EXPECT_FALSE(trans.videoTransCodingToMap4({"a.data"}, "o"));
    Fire(first, {F("o/1.mp4", 0)});
    // Finishing does not free the object for a new job; it takes stopTrans() first. The count of
    // one call below shows that both refused starts stayed away from the SDK.
    EXPECT_FALSE(trans.videoTransCodingToMap4({"a.data"}, "o"));
    EXPECT_EQ(nqd::calls("NQ_FormatTfcardMediaListToMp4").size(), 1u);
    trans.stopTrans();
    EXPECT_TRUE(nqd::calls("NQ_StopFormat").empty()) << "a finished job is not stopped";
    EXPECT_FALSE(trans.isTransCoding());

    ASSERT_TRUE(trans.videoTransCodingToMap4({"missing.data", "b.data"}, "o"));
    const uint32_t second = static_cast<uint32_t>(orvtest::LastId());
    Fire(second, {F(nullptr, -1)});
    ASSERT_TRUE(trans.isTransFailed());
    // After a failure no stopTrans() is needed: the start itself stops the failed job. The calls
    // are then start, start, stop of the second id, start of the third, which makes four.
    ASSERT_TRUE(trans.videoTransCodingToMap4({"b.data"}, "o"));
    const uint32_t third = static_cast<uint32_t>(orvtest::LastId());
    EXPECT_FALSE(trans.isTransFailed());
    EXPECT_TRUE(trans.isTransCoding());
    const std::vector<std::string> calls = CallsOf({"NQ_StopFormat", "NQ_FormatTfcardMediaListToMp4"});
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[2], "NQ_StopFormat(" + std::to_string(second) + ")");
    // rfind with position 0 tests for a prefix. The comma closes the id, so 1 can not pass for 12.
    EXPECT_EQ(calls[3].rfind("NQ_FormatTfcardMediaListToMp4(" + std::to_string(third) + ",", 0), 0u);
    // Reports of the failed job reach nothing.
    Fire(second, {F("o/2.mp4", 0)});
    EXPECT_EQ(trans.getFilePathList(), std::vector<std::string>{});
}

TEST_F(TransCoding, StoppingARunningJobSendsOneStopAndDestructionStopsToo) {
    RecordingTrans trans;
    // With no job there is no id to stop, so nothing is sent.
    trans.stopTrans();
    EXPECT_TRUE(nqd::calls("NQ_StopFormat").empty());
    ASSERT_TRUE(trans.videoTransCodingToMap4({"a.data"}, "o"));
    const int id = orvtest::LastId();
    trans.stopTrans();
    // The second stop finds no job left, and the SDK still sees a single stop.
    trans.stopTrans();
    EXPECT_EQ(CallsOf({"NQ_StopFormat"}), std::vector<std::string>{"NQ_StopFormat(" + std::to_string(id) + ")"});
    EXPECT_FALSE(trans.isTransCoding());
    EXPECT_FALSE(orvtest::Registered(id));
    // The id was unregistered by the stop, so late reports find no object and record nothing.
    Fire(static_cast<uint32_t>(id), {P(1, 2), F("o/1.mp4", 0)});
    EXPECT_TRUE(trans.events.events().empty());

    // A failed job may still be converting its other inputs in the SDK.
    ASSERT_TRUE(trans.videoTransCodingToMap4({"missing.data", "b.data"}, "o"));
    const int failed = orvtest::LastId();
    Fire(static_cast<uint32_t>(failed), {F(nullptr, -1)});
    // isTransCoding() is already false here, yet the stop must be sent, unlike for a finished job.
    trans.stopTrans();
    EXPECT_EQ(nqd::calls("NQ_StopFormat").back().args, std::vector<std::string>{std::to_string(failed)});
    Fire(static_cast<uint32_t>(failed), {F("o/2.mp4", 0)});
    EXPECT_EQ(trans.events.events(), std::vector<std::string>{"failed"});

    {
        // The plain class has no derived destructor to call stopTrans(), so this shows that the
        // base destructor stops the job. It makes the third stop, after the running job and the
        // failed one.
        WVideoTransCoding plain;
        ASSERT_TRUE(plain.videoTransCodingToMap4({"a.data"}, "o"));
    }
    EXPECT_EQ(nqd::calls("NQ_StopFormat").size(), 3u);
}

}  // namespace
