// WPtzOption against the double: ability questions from fixtures, every command as journaled with its refusal, the
// two-step preset with its upload, the cruise record handed to the SDK, and the camera settings documents.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "WPtzOption.h"
#include "policy_test_util.h"

namespace {

using orvtest::Recorder;
using ptest::Args;
using ptest::Calls;
using ptest::kDev;

// Plants scripted device records in front of a WPtzOption and checks what its getters read from
// them, then sends commands and checks them in the journal of SDK calls. Ptz, Camera, SplitCam and
// Device plant the records, Args and Calls look up a journaled call by function name, Answer and
// UploadEnd play the SDK's side by request id, and a Recorder keeps what the callback hears. The
// journal, the request ids and the callback maps are shared state. After nqd::reset the ids count
// from 1 again, and the literal ids in the tests rely on that.
class PtzTest : public ptest::PolicyTest {};

// Gives one struLensList entry as JSON text. std::to_string writes six decimals, so 2.8 goes in as
// 2.800000. With min equal to max the lens has no zoom range; Lens(3, 2.8, 12) has one.
std::string Lens(double focal, double min, double max) {
    return "{\"uiUsed\": 1, \"LenFocalLenth\": " + std::to_string(focal) +
           ", \"MinLenFocalLenth\": " + std::to_string(min) + ", \"MaxLenFocalLenth\": " + std::to_string(max) + "}";
}

// The same ptz object is asked again after the records change and must give new answers, so its
// getters have to read the records at the time of the call. A value kept from construction would
// fail here.
TEST_F(PtzTest, AbilityQuestionsTable) {
    // The PTZ mode of a camera's split configuration.
    struct ModeCase {
        const char *split;  // null: no split configuration
        int expected;
    };
    // PTZMode 0 is reported as 3, which keeps it apart from the 0 that stands for no PTZ; mode 2
    // comes back as it is. SupportPtz 0 wins over the mode: the third row has PTZMode 2 and still
    // gives 0.
    const ModeCase modes[] = {{R"({"SupportPtz": 1, "PTZMode": 0})", 3},
                              {R"({"SupportPtz": 1, "PTZMode": 2})", 2},
                              {R"({"SupportPtz": 0, "PTZMode": 2})", 0},
                              {nullptr, 0}};
    for (const ModeCase &c : modes) {
        // Without this the null row would still find the split configuration of the row before it
        // and give 0 for the wrong reason.
        nqd::clearDevices();
        if (c.split != nullptr) SplitCam(0, c.split);
        EXPECT_EQ(WPtzOption(kDev, 0).isSupportPtz(), c.expected) << (c.split ? c.split : "none");
    }

    // Over the device: cameras 0 .. count-1, the count only with device information.
    nqd::clearDevices();
    nqd::setCameraCount(kDev, 3);
    // The PTZ and the other abilities sit on the last of three cameras, so a by-device question
    // can find them just when its loop runs to the end of the count.
    SplitCam(2, R"({"SupportPtz": 1, "PTZMode": 1})");
    Camera(0, "{}");
    Camera(1, "{}");
    Camera(2, R"({"PositionAbility": 1, "AntiFlickerAbility": 1, "PrivacyMaskAbility": 1})");
    WPtzOption ptz(kDev, 0);
    // The count of 3 is already set, but without device information the search ends after camera
    // 0. Camera 2 stays unseen, hence 0 here and -1 for the camera id.
    EXPECT_EQ(ptz.isSupportPtzByDevice(), 0) << "without device information the count is 1";
    EXPECT_EQ(ptz.getSupportTdCameraId(), -1);
    Device("{}");
    EXPECT_EQ(ptz.isSupportPtz(), 0);
    EXPECT_EQ(ptz.isSupportPtzByDevice(), 1);
    EXPECT_EQ(ptz.getSupportTdCameraId(), 2);
    EXPECT_FALSE(ptz.isSupportTdPos());
    EXPECT_TRUE(ptz.isSupportTdPosByDevice());
    EXPECT_FALSE(ptz.isSupportAntiFlicker());
    EXPECT_TRUE(ptz.isSupportAntiFlickerByDevice());
    EXPECT_TRUE(ptz.isSupportPrivacyMaskByDevice());
    EXPECT_EQ(WPtzOption(kDev, 2).getSupportTdCameraId(), 2);
    Camera(2, "{}");
    EXPECT_EQ(ptz.getSupportTdCameraId(), -1);
    EXPECT_FALSE(ptz.isSupportTdPosByDevice());

    // Lenses: switchable when a later focal length differs from the first one cut to a whole number.
    struct LensCase {
        std::vector<double> focal;
        bool switchable;
    };
    // With 2.8 and 2.8 the first is cut to 2 and the second, 2.8, differs from 2, so two equal
    // lenses count as switchable. 4.0 survives the cut, so 4.0 and 4.0 do not. A single lens has
    // no later one to differ.
    const LensCase lenses[] = {{{2.8}, false}, {{2.8, 2.8}, true}, {{4.0, 4.0}, false}, {{4.0, 6.0}, true}};
    for (const LensCase &c : lenses) {
        std::string list;
        for (double f : c.focal) list += (list.empty() ? "" : ",") + Lens(f, f, f);
        Camera(0, "{\"struLensList\": [" + list + "]}");
        EXPECT_EQ(ptz.isSupportSwitchLens(), c.switchable) << list;
    }
    // Camera 0 still has the lenses of the last loop round, whose min equals max, so its own
    // answer is no. The focus information is asked through camera 0's object but must come from
    // camera 1, where the range runs from 2.8 to 12.
    Camera(1, "{\"struLensList\": [" + Lens(3, 2.8, 12) + "]}");
    EXPECT_FALSE(ptz.isSupportFocus());
    EXPECT_TRUE(ptz.isSupportFocusByDevice());
    EXPECT_EQ(ptz.getCameraLensFocusInfo().lensKind, 1);
    EXPECT_DOUBLE_EQ(ptz.getCameraLensFocusInfo().maxZoomValue, 12);

    // WDR/HDR: an unsupported mode counts as on.
    struct HdrCase {
        const char *camera;
        bool supported;
        bool mode;
    };
    // The result is on when WDR is on or unsupported and HDR is on or unsupported, provided that
    // at least one is supported. Row 2 gives false because HDRMode 1 does not count without
    // HDRAbility; row 4 because one of two supported modes is off; row 5 because neither ability
    // is there.
    const HdrCase hdr[] = {{R"({"WDRAbility": 1, "WDRMode": 1})", true, true},
                           {R"({"WDRAbility": 1, "WDRMode": 0, "HDRMode": 1})", true, false},
                           {R"({"HDRAbility": 1, "HDRMode": 1, "WDRMode": 0})", true, true},
                           {R"({"WDRAbility": 1, "HDRAbility": 1, "WDRMode": 1, "HDRMode": 0})", true, false},
                           {R"({"WDRMode": 1, "HDRMode": 1})", false, false}};
    for (const HdrCase &c : hdr) {
        Camera(0, c.camera);
        EXPECT_EQ(ptz.isSupportWHDRMode(), c.supported) << c.camera;
        EXPECT_EQ(ptz.getWHDRMode(), c.mode) << c.camera;
    }
    Camera(0, R"({"ScanFrequery": 60, "CurrentLenID": 3})");
    EXPECT_EQ(ptz.getVolFrequency(), 60);
    EXPECT_EQ(ptz.getCurLenId(), 3);
    // With the records gone the same object must fall back to 0, false and an empty list.
    nqd::clearDevices();
    EXPECT_EQ(ptz.getVolFrequency(), 0);
    EXPECT_EQ(ptz.getCurLenId(), 0);
    EXPECT_FALSE(ptz.getWHDRMode());
    EXPECT_TRUE(ptz.getPrivacyMaskInfo().regions.empty());
}

// createPresetId gives the lowest positive id that no stored preset uses. With no record or an
// empty list that is 1; with 1, 2 and 4 stored it is the gap, 3.
TEST_F(PtzTest, PresetsAndNewPresetIds) {
    WPtzOption ptz(kDev, 0);
    EXPECT_TRUE(ptz.getPresetList().empty());
    EXPECT_EQ(ptz.createPresetId(), 1) << "no preset record";
    EXPECT_FALSE(ptz.isSupportPreset());
    EXPECT_EQ(ptz.getWatchPresetId(), 0);
    Ptz(R"({"SetPresetAbility": 1, "CruiseAbility": 1, "PresetID": 4, "struPresetList": []})");
    EXPECT_EQ(ptz.createPresetId(), 1) << "an empty list";
    EXPECT_TRUE(ptz.isSupportPreset());
    EXPECT_TRUE(ptz.isSupportCruise());
    EXPECT_EQ(ptz.getWatchPresetId(), 4);
    // The presets are stored as 4, 1, 2 and must come back sorted by id. The cruise points 4, 1
    // must keep their stored order, since that is the order of the tour.
    Ptz(R"({"struPresetList": [{"ucUsed": 1, "PresetId": 4, "Name": "four"}, {"ucUsed": 1, "PresetId": 1},
                               {"ucUsed": 1, "PresetId": 2, "PicID": "p2"}],
            "struCruiseList": [{"ucUsed": 1, "CruiseID": 2, "Name": "tour",
                                "struPointList": [{"uiUsed": 1, "PresetID": 4}, {"uiUsed": 1, "PresetID": 1}]}]})");
    std::vector<int> ids;
    for (const win::PresetNode &p : ptz.getPresetList()) ids.push_back(p.presetId);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(ptz.getPresetList()[2].name, "four");
    EXPECT_EQ(ptz.createPresetId(), 3);
    ASSERT_EQ(ptz.getCruiseList().size(), 1u);
    EXPECT_EQ(ptz.getCruiseList()[0].presetIdList, (std::vector<int>{4, 1}));
    std::string all;
    // Ids 1 to 255 leave no gap, so the next id is 256: the search neither wraps round nor stops
    // at the size of a byte.
    for (int id = 1; id <= 255; ++id)
        all += (id > 1 ? "," : "") + std::string("{\"ucUsed\":1,\"PresetId\":") + std::to_string(id) + "}";
    Ptz("{\"struPresetList\": [" + all + "]}");
    EXPECT_EQ(ptz.createPresetId(), 256);
}

struct Row {
    const char *function;
    std::function<bool(WPtzOption &, const WCallbackInterface<int> &)> call;  // posted rows give true
    std::string args;                                                         // after (request id, device id)
    // Tells how a refusal reaches the caller. False: the call itself returns false and the
    // callback hears nothing. True: the call returns true and the callback gets
    // WCALLBACK_TRANSMIT_FAILED later, from another thread.
    bool posted;
};

TEST_F(PtzTest, CommandsJournalAndRefusalTable) {
    // Device information and a count of 2 are both needed for the zoom rows, or the search for a
    // zoom lens would not get as far as camera 1. CurrentLenID 7 on camera 0 is the 7 in their
    // arguments.
    Device("{}");
    nqd::setCameraCount(kDev, 2);
    Camera(0, R"({"CurrentLenID": 7})");
    Camera(1, "{\"struLensList\": [" + Lens(3, 2.8, 12) + "]}");
    const std::vector<Row> rows = {
        {"NQ_StartPeerPtz", [](WPtzOption &p, auto &cb) { return p.startCtrlPtzStep(PTZ_CONTROL_LEFT, 5, 3, cb); },
         "3,5,3", false},
        {"NQ_StopPtzOption", [](WPtzOption &p, auto &cb) { return p.stopCtrlPtz(cb); }, "", false},
        {"NQ_SetPtzSelfCheck", [](WPtzOption &p, auto &cb) { return p.ptzCheck(cb); }, "", false},
        {"NQ_SwitchPeerCamLen", [](WPtzOption &p, auto &cb) { return p.switchCameraLenId(2, cb); }, "2", false},
        {"NQ_StartPeer3DPosition",
         [](WPtzOption &p, auto &cb) {
             // Each coordinate is multiplied by 100 and cut toward zero: 0.5 becomes 50, and
             // -0.257 becomes -25.7 and then -25, where rounding down would give -26. The 0 in
             // front is the camera id.
             return p.setTdPos({0.5, -0.257}, cb);
         },
         "0,50,-25", false},
        {"NQ_DeletePeerPtzPresetPoint", [](WPtzOption &p, auto &cb) { return p.deletePtzPresetPoint(4, cb); }, "4",
         false},
        {"NQ_TurnPeerPtzToPresetPoint", [](WPtzOption &p, auto &cb) { return p.ctrlPtzToPresetPoint(4, cb); }, "4",
         false},
        {"NQ_SetPeerPtzPresetPointName", [](WPtzOption &p, auto &cb) { return p.setPtzPresetPointName(4, "门口", cb); },
         "4,\"门口\",null", true},
        {"NQ_SetPeerPtzWatchPoint", [](WPtzOption &p, auto &cb) { return p.setPtzWatchPoint(4, 30, cb); }, "4,30",
         false},
        {"NQ_DeletePeerPtzWatchPoint", [](WPtzOption &p, auto &cb) { return p.deletePtzWatchPoint(cb); }, "", false},
        {"NQ_DeletePeerPtzCruise",
         [](WPtzOption &p, auto &cb) {
             // The row supplies the true itself, so for this command a refusal is judged by the
             // callback alone.
             p.deletePtzCruise(2, cb);
             return true;
         },
         "2", true},
        {"NQ_TurnPeerPtzToCruise",
         [](WPtzOption &p, auto &cb) {
             p.ctrlPtzToCruise(2, cb);
             return true;
         },
         "2", true},
        // Zoom: camera 1 is the zoom lens, the lens id is camera 0's.
        {"NQ_SetLenFocalLenth", [](WPtzOption &p, auto &cb) { return p.setLenFocalLength(1, win::ZoomOut, 1.5, cb); },
         "1,7,1,2,1.5", false},
        {"NQ_SetLenFocalLenth", [](WPtzOption &p, auto &cb) { return p.startFocalLength(win::ZoomOut, cb); },
         "1,7,1,2,0.0", false},
        {"NQ_SetLenFocalLenth", [](WPtzOption &p, auto &cb) { return p.stopFocalLength(cb); }, "1,7,0,1,0.0", false},
    };
    WPtzOption ptz(kDev, 0);
    int row = 0;
    for (const Row &r : rows) {
        ++row;
        // Accepted: the journal entry, true, and the answer once.
        nqd::reset();
        Recorder<int> answered;
        EXPECT_TRUE(r.call(ptz, WCallbackInterface<int>(answered.fn()))) << r.function;
        EXPECT_EQ(Args(r.function), "[1,\"D1\"" + (r.args.empty() ? "" : "," + r.args) + "]") << row;
        Answer(1, 0);
        // The first answer uses up request 1. This second one, with code 4, must find nobody
        // waiting, so the recorder keeps one call with code 0.
        Answer(1, 4);
        EXPECT_EQ(answered.waitFor(1).size(), 1u) << row;
        EXPECT_EQ(answered.calls()[0].result.code, 0) << row;

        // Refused, under its own request id, so that a late failure reaches no request of another row.
        nqd::reset();
        const int id = 910000 + row;
        nqd::scriptResult("NQ_GetOneReqId", id);
        nqd::scriptResult(r.function, -1);
        Recorder<int> refused;
        // Taken before the call, so that the delay can be measured from it. At least 20 ms and a
        // different thread id show that the failure is not delivered from inside the call, where a
        // caller holding a lock could be caught out.
        const auto start = orvtest::Clock::now();
        EXPECT_EQ(r.call(ptz, WCallbackInterface<int>(refused.fn())), r.posted) << row;
        if (r.posted) {
            auto calls = refused.waitFor(1);
            ASSERT_EQ(calls.size(), 1u) << row;
            EXPECT_EQ(calls[0].result.code, WCALLBACK_TRANSMIT_FAILED) << row;
            EXPECT_EQ(calls[0].result.message, "Signal transmission failure") << row;
            EXPECT_NE(calls[0].thread, std::this_thread::get_id()) << row;
            EXPECT_GE(calls[0].at - start, std::chrono::milliseconds(20)) << row;
        }
        // The count is read after Settle so that a second failure, or one for a row that must stay
        // silent, has had time to show up.
        ptest::Settle();
        EXPECT_EQ(refused.calls().size(), r.posted ? 1u : 0u) << row;
        // The callback centre outlives the row, so whatever is still registered under this id is
        // taken out by hand.
        WCallbackCenter::instance()->map<int>().remove(id);
    }
}

// Callbacks are kept in one map per result type. The status request has to be registered in the
// bool map under its id, because its answer handler delivers a bool; an entry in the int map would
// not be found.
TEST_F(PtzTest, PtzStatusAnswersInTheBoolMap) {
    WPtzOption ptz(kDev, 0);
    Recorder<bool> status;
    EXPECT_TRUE(ptz.getPtzStatus(WCallbackInterface<bool>(status.fn())));
    EXPECT_EQ(Args("NQ_GetPeerPtzStatus"), "[1,\"D1\"]");
    EXPECT_TRUE(WCallbackCenter::instance()->map<bool>().contains(1));
    EXPECT_FALSE(WCallbackCenter::instance()->map<int>().contains(1));
    // The answer comes on the thread called "command". The last argument, 1, must arrive in the
    // callback as data true, and the 0 before it is the result code.
    nqd::fireOn("command", [] { orvel::handlers::OnPtzStatusAnswer(1, 0, 1); });
    ASSERT_EQ(status.waitFor(1).size(), 1u);
    EXPECT_TRUE(status.calls()[0].result.data);
    nqd::scriptResult("NQ_GetPeerPtzStatus", -1);
    EXPECT_FALSE(ptz.getPtzStatus({}));
}

// The coordinates are sent as ints after multiplying by 100, so NaN, infinities and products
// outside the int range must be refused before the conversion, which C++ leaves undefined for
// them. The refusal also comes before a request id is drawn, so no callback stays registered for a
// request that is not sent.
TEST_F(PtzTest, ThreeDPositionRefusesWhatIsNoInt) {
    WPtzOption ptz(kDev, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (win::PointF bad : {win::PointF{nan, 0}, win::PointF{0, inf}, win::PointF{-inf, 0}, win::PointF{1e12, 0},
                            win::PointF{0, -21474836.49}}) {
        EXPECT_FALSE(ptz.setTdPos(bad, {})) << bad.x << "," << bad.y;
    }
    EXPECT_TRUE(nqd::calls("NQ_StartPeer3DPosition").empty());
    EXPECT_TRUE(nqd::calls("NQ_GetOneReqId").empty()) << "nothing registered either";
    // The two limits still pass: 21474836.47 gives 2147483647 and -21474836.48 gives -2147483648.
    // One hundredth further down, -21474836.49 in the list above, is already refused.
    EXPECT_TRUE(ptz.setTdPos({21474836.47, -21474836.48}, {}));
    EXPECT_EQ(Args("NQ_StartPeer3DPosition"), "[1,\"D1\",1,2147483647,-2147483648]");
}

// Stores presets 1, 2 and 4, so a new preset without an id of its own gets 3.
class PresetUpload : public PtzTest {
protected:
    void SetUp() override {
        PtzTest::SetUp();
        Ptz(R"({"SetPresetAbility": 1, "struPresetList": [{"ucUsed": 1, "PresetId": 1}, {"ucUsed": 1, "PresetId": 2},
                                                          {"ucUsed": 1, "PresetId": 4}]})");
    }
};

// Follows one request through both steps. The caller's id is drawn first and the upload's second,
// but the upload goes out first. Its end brings the picture id, and with that the preset is sent
// under the caller's id, so the caller hears nothing until the preset itself is answered.
TEST_F(PresetUpload, UploadThenPresetThenAnswer) {
    WPtzOption ptz(kDev, 0);
    Recorder<int> heard;
    EXPECT_TRUE(ptz.addPtzPresetPoint("door", "/tmp/pic.jpg", WCallbackInterface<int>(&owner, heard.fn())));
    // A is the preset's request (1), B the upload's (2).
    EXPECT_EQ(Args("NQ_UploadPtzJpgToServer"), "[2,\"D1\",\"/tmp/pic.jpg\"]");
    EXPECT_TRUE(nqd::calls("NQ_AddPeerPtzPresetPoint").empty());
    UploadEnd(2, 0, "pic-77");
    EXPECT_EQ(Args("NQ_AddPeerPtzPresetPoint"), "[1,\"D1\",3,\"door\",\"pic-77\"]");
    EXPECT_TRUE(heard.calls().empty());
    Answer(1, 0);
    // A repeated end of the upload and a repeated answer must both run into nothing: there is
    // still one preset call in the journal and one result for the caller.
    UploadEnd(2, 0, "again");
    Answer(1, 0);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    ptest::Settle();
    EXPECT_EQ(heard.calls().size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 0);
    EXPECT_EQ(nqd::calls("NQ_AddPeerPtzPresetPoint").size(), 1u);
}

// Without a picture id there is no second step, so the upload's code goes to the caller as both
// code and data. The null text must become an empty message. This overload takes the preset id, 7,
// from the caller.
TEST_F(PresetUpload, AFailedUploadEndsWithItsCodeAndAddsNothing) {
    WPtzOption ptz(kDev, 0);
    Recorder<int> heard;
    ptz.addPtzPresetPoint(7, "door", "/tmp/pic.jpg", WCallbackInterface<int>(heard.fn()));
    UploadEnd(2, 5, nullptr);
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, 5);
    EXPECT_EQ(heard.calls()[0].result.message, "");
    EXPECT_EQ(heard.calls()[0].result.data, 5);
    // A refused upload reaches cb the same way, as -102.
    nqd::reset();
    nqd::scriptResult("NQ_UploadPtzJpgToServer", -1);
    Recorder<int> refused;
    ptz.addPtzPresetPoint(7, "door", "/tmp/pic.jpg", WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
    ptest::Settle();
    // After the reset both rounds use the same ids, so the first recorder is looked at again:
    // nothing of the refused round may land there.
    EXPECT_EQ(heard.calls().size(), 1u);
    EXPECT_EQ(refused.calls().size(), 1u);
    EXPECT_TRUE(nqd::calls("NQ_AddPeerPtzPresetPoint").empty());
}

// There is no reset in between, so the three requests use the id pairs 1 and 2, 3 and 4, 5 and 6,
// the upload having the second of each. In the first two the caller can no longer hear a result,
// and a preset added then would appear on the device without its knowledge.
TEST_F(PresetUpload, ALateUploadAddsNoPresetBehindCbsBack) {
    WPtzOption ptz(kDev, 0);
    // cb heard its time-out first.
    Recorder<int> heard;
    ptz.addPtzPresetPoint("door", "/tmp/pic.jpg", WCallbackInterface<int>(40, nullptr, heard.fn()));
    ASSERT_EQ(heard.waitFor(1).size(), 1u);
    EXPECT_EQ(heard.calls()[0].result.code, WCALLBACK_TIMEOUT);
    UploadEnd(2, 0, "pic-77");
    // cb's owner is gone.
    {
        WCallbackObject gone;
        // The owner dies at the end of this block, before upload 4 ends. The recorder is shared
        // with the first request, so the final count of 1 also proves that this one delivered
        // nothing.
        ptz.addPtzPresetPoint("door", "/tmp/pic.jpg", WCallbackInterface<int>(&gone, heard.fn()));
    }
    UploadEnd(4, 0, "pic-78");
    EXPECT_TRUE(nqd::calls("NQ_AddPeerPtzPresetPoint").empty()) << nqd::journalText();
    // An interface without a function tracks nothing: the preset still goes out.
    ptz.addPtzPresetPoint("door", "/tmp/pic.jpg", {});
    UploadEnd(6, 0, "pic-79");
    EXPECT_EQ(Args("NQ_AddPeerPtzPresetPoint"), "[5,\"D1\",3,\"door\",\"pic-79\"]");
    ptest::Settle();
    EXPECT_EQ(heard.calls().size(), 1u);
}

TEST_F(PtzTest, CruiseRecordAsTheSdkGetsIt) {
    win::CruiseNode cruise;
    cruise.openFlag = 1;
    cruise.extValue = 9;
    cruise.cruiseId = 2;
    cruise.cruiseType = 3;
    cruise.speed = 4;
    cruise.autoHome = 5;
    // 40 bytes go in and 31 may come out. The preset ids 3, 1, 2 must keep this order, as it is
    // the order of the tour.
    cruise.name = std::string(40, 'n');
    cruise.presetIdList = {3, 1, 2};
    const std::string text = "{\"CtrlType\":\"1\",\"LoopCnt\":\"2\",\"SoundName\":\"b\"}\n";
    // The id is 2 to the power of 32 plus 5 and would arrive as 5 if it went through a 32-bit
    // integer. The length sent with the text is one more than its size, which leaves room for the
    // terminator.
    cruise.outputList = {{1009, 4294967301LL, text}};
    WPtzOption(kDev, 0).addPtzCruise(cruise, {});
    auto calls = Calls("NQ_AddPeerPtzCruise");
    ASSERT_EQ(calls.size(), 1u);
    const Json::Value expected = ptest::Parse(
        R"({"ucUsed":1,"Name":"nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn","OpenFlag":1,"CruiseID":2,"CriuseType":3,"Speed":4,
            "AutoHome":5,"struPointList":[{"uiUsed":1,"PresetID":3},{"uiUsed":1,"PresetID":1},
            {"uiUsed":1,"PresetID":2}],"struActionList":[{"uiUsed":1,"AIIoTType":1009,"AIIoTID":4294967301,
            "uiOutPutLen":)" +
        std::to_string(text.size() + 1) + R"(,"OutPut":)" + ptest::Compact(text) + "}]}");
    EXPECT_EQ(ptest::Compact(calls[0][2]), ptest::Compact(expected));
    // The 31st byte inside a three-byte character: the name ends before it.
    nqd::reset();
    // The name is 30 + 6 = 36 bytes long. A plain cut at 31 would keep one of the three bytes of
    // the first character and leave invalid UTF-8.
    cruise.name = std::string(30, 'a') + "门口";
    WPtzOption(kDev, 0).addPtzCruise(cruise, {});
    EXPECT_EQ(Calls("NQ_AddPeerPtzCruise")[0][2]["Name"].asString(), std::string(30, 'a'));
    // Refused: -102.
    nqd::reset();
    nqd::scriptResult("NQ_AddPeerPtzCruise", -1);
    Recorder<int> refused;
    WPtzOption(kDev, 0).addPtzCruise(cruise, WCallbackInterface<int>(refused.fn()));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
}

// The object stands on camera 2 of 3, so the documents show the reach of a setter: setVoltage
// names camera 2 alone, while setVoltageAll and setWHDRMode name cameras 0 to 2. The texts are
// compared byte by byte, including the quotes round the numbers and the newline at the end.
TEST_F(PtzTest, CameraSettingsDocuments) {
    Device("{}");
    nqd::setCameraCount(kDev, 3);
    WPtzOption ptz(kDev, 2);
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    win::PrivacyMaskInfo mask;
    // Coordinates are written with four decimals, so 0.5 becomes "0.5000" and 1 becomes "1.0000".
    mask.regions.push_back({1, {{0.5, 0.25}, {0.75, 1}}});
    const std::vector<Case> cases = {
        {[&] { ptz.setWHDRMode(true, {}); },
         "{\"CamList\":[{\"CamId\":\"0\",\"HDRMode\":\"1\",\"WDRMode\":\"1\"},{\"CamId\":\"1\",\"HDRMode\":\"1\","
         "\"WDRMode\":\"1\"},{\"CamId\":\"2\",\"HDRMode\":\"1\",\"WDRMode\":\"1\"}]}\n"},
        {[&] { EXPECT_TRUE(ptz.setVoltage(50, {})); }, "{\"CamList\":[{\"CamId\":\"2\",\"ScanFrequery\":\"50\"}]}\n"},
        {[&] { EXPECT_TRUE(ptz.setVoltageAll(60, {})); },
         "{\"CamList\":[{\"CamId\":\"0\",\"ScanFrequery\":\"60\"},{\"CamId\":\"1\",\"ScanFrequery\":\"60\"},"
         "{\"CamId\":\"2\",\"ScanFrequery\":\"60\"}]}\n"},
        {[&] { EXPECT_TRUE(ptz.setPrivacyMaskInfo(mask, {})); },
         "{\"CamList\":[{\"CamId\":\"2\",\"PrivacyList\":[{\"RegionID\":\"1\",\"RegionPoints\":[{\"X\":\"0.5000\","
         "\"Y\":\"0.2500\"},{\"X\":\"0.7500\",\"Y\":\"1.0000\"}]}]}]}\n"},
    };
    for (const Case &c : cases) {
        // Empties the journal, so that the one call found below belongs to this case.
        nqd::reset();
        c.call();
        auto calls = Calls("NQ_SetPeerInIotBuss");
        ASSERT_EQ(calls.size(), 1u) << c.text;
        EXPECT_EQ(calls[0][2].asInt(), 1012);
        EXPECT_EQ(calls[0][3].asInt(), 0);
        EXPECT_EQ(calls[0][4].asString(), c.text);
        ptest::Judge("camera", calls[0][4].asString());
    }
    nqd::reset();
    ptz.setPrivacyMaskInfoAll(mask, {});
    ptest::Judge("privacy_all", Calls("NQ_SetPeerInIotBuss")[0][4].asString());
    // A refusal is posted.
    nqd::reset();
    nqd::scriptResult("NQ_SetPeerInIotBuss", -1);
    Recorder<int> refused;
    // The true does not mean that the SDK took the setting; here it refused, and the failure comes
    // through the callback alone.
    EXPECT_TRUE(ptz.setVoltage(50, WCallbackInterface<int>(refused.fn())));
    ASSERT_EQ(refused.waitFor(1).size(), 1u);
    EXPECT_EQ(refused.calls()[0].result.code, WCALLBACK_TRANSMIT_FAILED);
}

// The copy is changed first and the source read after it, so shared state between the two would
// show. Assignment must then carry over both the device id and the camera id.
TEST_F(PtzTest, CopiesAndIdentity) {
    WPtzOption a(kDev, 1);
    WPtzOption b(a);
    b.setDeviceId("D2");
    b.setCameraId(3);
    EXPECT_EQ(a.getDeviceId(), kDev);
    EXPECT_EQ(a.getCameraId(), 1);
    a = b;
    EXPECT_EQ(a.getDeviceId(), "D2");
    EXPECT_EQ(a.getCameraId(), 3);
}

// The variable exists for its initialiser, which registers the environment before main runs the
// tests. GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto *g_judge = ::testing::AddGlobalTestEnvironment(new ptest::JudgeEnvironment);

}  // namespace
