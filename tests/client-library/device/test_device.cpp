// WDevice against the SDK test double: queries from fixtures, the flip and full-colour tables, and every command as
// the journal records it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "WDevice.h"
#include "WDevicePrivate.h"
#include "WLibraryInfo.h"
#include "WSdkHandlers.h"
#include "../journal_judge.h"
#include "nimbal_double.h"
#include "nimbal_double_device.h"

namespace {

// Loads fixtures for one device id into the SDK double, drives a WDevice over them, and checks
// either the values its queries return or the calls the double journaled. A reset restarts request
// ids at 1, which is why expected argument lists begin with 1 and why an answer can be fired by
// hand under that id. A reset does not drop camera fixtures, so tests that change them clear the
// device store as well. Command results come back through a callback interface, possibly on
// another thread, and are collected by Heard under its lock.
const char *kDev = "DEV1";

// Journal and device store are two separate states of the double, and both are global. The store
// is emptied before and after a test so that no fixture leaks into a neighbour that expects an
// unknown device.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        WCallbackCenter::instance();
        nqd::reset();
        nqd::clearDevices();
    }
    void TearDown() override { nqd::clearDevices(); }

    // ASSERT_TRUE returns from this helper, not from the test that called it. A refused fixture
    // text therefore marks the test as failed, but its remaining lines still run.
    static void Fixture(bool ok, const std::string &error) { ASSERT_TRUE(ok) << error; }
    // The error text is handed on by reference, so what the setter writes into it while the
    // arguments are evaluated is what Fixture prints.
    void Device(const std::string &json) {
        std::string e;
        Fixture(nqd::setDeviceInfo(kDev, json, &e), e);
    }
    void Camera(int id, const std::string &json) {
        std::string e;
        Fixture(nqd::setCamera(kDev, id, json, &e), e);
    }
    // The arguments of the only call of function, as one JSON array text.
    static std::string Args(const std::string &function) { return orvtest::OnlyCallArgs(function); }
};

// The defaults differ per query, so a caller cannot test for one "unknown" value: camera and
// stream counts give 1, lens id and ring tone ability give -1, volume and SDK version give 0,
// pointers are null and lists are empty.
TEST_F(DeviceTest, QueriesOfAnUnknownDeviceGiveTheirDefaults) {
    WDevice d("NOBODY");
    EXPECT_EQ(d.getDeviceInfo(), nullptr);
    EXPECT_EQ(d.getDeviceSdkVersion(), 0);
    EXPECT_EQ(d.getCameraCount(), 1);
    EXPECT_TRUE(d.getCameraList().empty());
    EXPECT_EQ(d.getCameraInfo(0), nullptr);
    const win::LensPropInfo lens = d.getLensPropInfo(0);
    EXPECT_EQ(lens.curLenId + lens.maxLenCount + lens.zoomAbility + lens.lensKind, 0);
    EXPECT_TRUE(lens.lensList.empty());
    EXPECT_EQ(d.getCurrentLensId(0), -1);
    EXPECT_EQ(d.getCameraStreamCount(), 1);
    EXPECT_FALSE(d.isSupportAutoSwitchStream());
    EXPECT_EQ(d.getRingToneDecAbility(), -1);
    EXPECT_EQ(d.getOutputVolume(), 0);
    EXPECT_TRUE(d.getCameraStreamList(0).empty());
    EXPECT_TRUE(d.getAudioParmList(0).empty());
    EXPECT_FALSE(d.isOldDevice());
    EXPECT_EQ(d.getInnerIotInfo(), nullptr);
    EXPECT_FALSE(d.hasIotHubAbility(1007));
    EXPECT_FALSE(d.getCamInversionRotateAbility());
    EXPECT_EQ(d.getCurInversionRotateType(), 0);
    EXPECT_FALSE(d.hasOsdSetAbility(win::OsdTime));
    EXPECT_FALSE(d.isSupperTimeLighting());
    EXPECT_TRUE(d.getDeviceEventInfoList().empty());
    EXPECT_TRUE(d.getDeviceSimInfoList().empty());
    EXPECT_EQ(d.getEnergyModelInfo(), nullptr);
    EXPECT_EQ(d.getGBConfig(), nullptr);
}

// Lists, masks and scalars are read through one WDevice created after the fixtures. Later steps
// change the store under the same object and expect the new values.
TEST_F(DeviceTest, QueriesReadTheStoreFixtures) {
    Device(R"({"SdkVersion": 7, "SIMAbility": 1, "struSimSlotList": [{"SimSlotId": 2, "IMSI": "4600", "ICCID": "8986"}]})");
    // The stored count is 3, but just cameras 0 and 2 are loaded. getCameraCount reports the count
    // as stored, while getCameraList skips the gap and returns two entries that keep their own
    // ids.
    nqd::setCameraCount(kDev, 3);
    Camera(0, R"({"StreamCount": 2, "OSDSetAbility": 4, "InversionAbility": 1, "RingToneDecAbility": 3,
                  "Volumn": 40, "CurrentLenID": 65535,
                  "struStreamerList": [{"StreamID": 0, "Width": 1920}, {"StreamID": 1, "Width": 640}],
                  "struAudioList": [{"uiUsed": 1, "StreamID": 0, "EncType": 7, "SampleRate": 8000, "Channel": 1,
                                     "Depth": 16}, {"uiUsed": 1, "StreamID": 1, "SampleRate": 16000}]})");
    Camera(2, "{}");
    std::string e;
    // 1007 stands second in the list, so the ability check has to look past the first entry to
    // find it; 1008 is missing and gives false.
    ASSERT_TRUE(nqd::setInnerIot(kDev, R"({"struAIIoTList": [{"AIIoTType": 1009}, {"AIIoTType": 1007}]})", &e)) << e;
    ASSERT_TRUE(nqd::setAppSetting(kDev, R"({"AutoSwitchMode": 2})", &e)) << e;
    ASSERT_TRUE(nqd::setAlgorithmEvents(kDev, R"({"struEventList": [
        {"uiUsed": 1, "EventID": 100000, "AIIoTType": 1000, "OpenFlag": 1, "Name": "移动"},
        {"uiUsed": 1, "EventID": 100002, "AIIoTType": 1000, "Name": "Face"}]})", &e)) << e;

    WDevice d(kDev);
    EXPECT_EQ(d.getDeviceSdkVersion(), 7);
    EXPECT_EQ(d.getCameraCount(), 3);
    const auto cameras = d.getCameraList();
    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(cameras.front()->CamId, 0);
    EXPECT_EQ(cameras.back()->CamId, 2);
    // 65535 must come back as that positive number and not turn into -1, which is the result for
    // an unknown camera.
    EXPECT_EQ(d.getCurrentLensId(0), 65535);
    EXPECT_EQ(d.getCameraStreamCount(), 2);
    EXPECT_EQ(d.getRingToneDecAbility(), 3);
    EXPECT_EQ(d.getOutputVolume(), 40);
    EXPECT_TRUE(d.isSupportAutoSwitchStream());
    const auto streams = d.getCameraStreamList(0);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]->Width, 1920u);
    EXPECT_EQ(streams[1]->Width, 640u);
    const auto audio = d.getAudioParmList(0);
    ASSERT_EQ(audio.size(), 2u);
    const ST_NQ_AUDIO_NODE *stored = nullptr;
    {
        // Fetches the first audio node straight from the stored list, as the reference for the
        // copy that getAudioParmList returned.
        stru_QUIL_LIST_ITER it;
        stored = static_cast<ST_NQ_AUDIO_NODE *>(Quil_ListLoopHead(&d.getCameraInfo(0)->struAudioList, &it));
    }
    // The compare stops where struNode begins. Up to that offset the returned element has to match
    // the stored node byte for byte.
    EXPECT_EQ(std::memcmp(&audio[0], stored, offsetof(ST_NQ_AUDIO_NODE, struNode)), 0);
    EXPECT_EQ(audio[1].SampleRate, 16000u);
    // OSD kinds of two bits: either bit in the mask is enough.
    EXPECT_TRUE(d.hasOsdSetAbility(static_cast<win::OSDDisplayType>(win::OsdName | win::OsdCustom)));
    // The camera's mask is 4 and neither OsdName nor OsdTime has that bit, so the true result
    // above comes from OsdCustom alone.
    EXPECT_FALSE(d.hasOsdSetAbility(static_cast<win::OSDDisplayType>(win::OsdName | win::OsdTime)));
    EXPECT_TRUE(d.hasIotHubAbility(1007));
    EXPECT_FALSE(d.hasIotHubAbility(1008));
    ASSERT_EQ(d.getDeviceSimInfoList().size(), 1u);
    EXPECT_EQ(d.getDeviceSimInfoList()[0].imsi, "4600");

    // The face event only with face recognition in the AI information.
    auto events = d.getDeviceEventInfoList();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].eventId, 100000);
    EXPECT_EQ(events[0].name, "移动");
    ASSERT_TRUE(nqd::setAiInfo(kDev, R"({"AiFaceDiscernAbility": 1})", &e)) << e;
    // The same object now reports both events without being rebuilt, so the list is put together
    // from the store at the time of the call.
    EXPECT_EQ(d.getDeviceEventInfoList().size(), 2u);

    // One slot is stored, yet SIMAbility 0 wins over it and the list comes back empty.
    Device(R"({"SIMAbility": 0, "struSimSlotList": [{"SimSlotId": 1}]})");
    EXPECT_TRUE(d.getDeviceSimInfoList().empty());
}

// The part after the underscore is not split off or turned into a camera id: query and command
// both pass "NVR1_3" whole. No fixture exists for this id, and the SDK is still asked.
TEST_F(DeviceTest, ARecorderChannelIdReachesTheSdkUnchanged) {
    WDevice channel("NVR1_3");
    channel.getCameraInfo(0);
    channel.rebootDevice({});
    EXPECT_EQ(Args("NQ_GetCameraInfo"), "[\"NVR1_3\",0]");
    EXPECT_EQ(Args("NQ_SetPeerReboot"), "[1,\"NVR1_3\"]");
}

// One row is the stored InversionType and the value each of the two commands has to send for it.
struct FlipCase {
    int current;
    int inversion;  // sent by inversionCamera, 0: refused
    int mirror;     // sent by mirrorCamera, 0: refused
};

// Inversion flips the low two bits and mirroring the next two. From 6 (0110), inversion gives 0110
// ^ 0011 = 0101, which is 5, and mirroring gives 0110 ^ 1100 = 1010, which is 10. A value without
// the upper bits cannot be mirrored, so 0 and 1 are refused there; inversion still takes 1 to 2,
// and 0, with no bit to flip, to 1.
TEST_F(DeviceTest, FlipTable) {
    const FlipCase cases[] = {{6, 5, 10}, {9, 10, 5}, {5, 6, 9}, {10, 9, 6}, {0, 1, 0}, {1, 2, 0}};
    for (const FlipCase &c : cases) {
        nqd::reset();
        Camera(0, R"({"InversionAbility": 1, "InversionType": )" + std::to_string(c.current) + "}");
        WDevice d(kDev);
        EXPECT_EQ(d.inversionCamera({}), c.inversion != 0) << c.current;
        // Both commands start from the stored value, because sending an inversion does not change
        // the fixture. For 6 the mirror sends 10; had the inversion to 5 been stored, it would be
        // 9.
        EXPECT_EQ(d.mirrorCamera({}), c.mirror != 0) << c.current;
        auto sent = nqd::calls("NQ_SetPeerCamInversionType");
        // A refused mirror must leave no journal entry. The count is asserted because the lines
        // below index into the list.
        ASSERT_EQ(sent.size(), c.mirror != 0 ? 2u : 1u) << c.current;
        EXPECT_EQ(sent[0].args[3], std::to_string(c.inversion)) << c.current;
        EXPECT_EQ(sent[0].args[2], "0");
        if (c.mirror != 0) {
            EXPECT_EQ(sent[1].args[3], std::to_string(c.mirror)) << c.current;
        }
    }
    // An old-protocol device: no ability check, no mirror bits, no mirroring.
    nqd::reset();
    // 9 is 1001: the low bits 01 flip to 10 and the upper pair is dropped, so 2 goes out, where a
    // device with mirror bits would get 10.
    Camera(0, R"({"InversionAbility": 0, "InversionType": 9})");
    nqd::setOldDevice(kDev, true);
    WDevice old(kDev);
    EXPECT_TRUE(old.getCamInversionRotateAbility());
    EXPECT_TRUE(old.inversionCamera({}));
    EXPECT_FALSE(old.mirrorCamera({}));
    EXPECT_EQ(Args("NQ_SetPeerCamInversionType"), "[1,\"DEV1\",0,2]");
    // No ability, or no camera: nothing is sent.
    for (bool withCamera : {true, false}) {
        nqd::reset();
        // The camera loaded above would outlive the reset, so the round without a camera needs the
        // store emptied too.
        nqd::clearDevices();
        if (withCamera) Camera(0, R"({"InversionAbility": 0, "InversionType": 6})");
        WDevice d(kDev);
        EXPECT_FALSE(d.inversionCamera({}));
        EXPECT_FALSE(d.mirrorCamera({}));
        EXPECT_TRUE(nqd::calls("NQ_SetPeerCamInversionType").empty());
    }
}

// The camera's FullColorMode decides first: 1 gives true even without device information, 2 gives
// false even for the own company. With 0 the answer depends on the company id, which must equal
// the own id in full; 15 matching characters are not enough.
TEST_F(DeviceTest, SuperTimeLightingTable) {
    const std::string own = orvel::appCompanyId();
    // The copy at the end of this test takes exactly 16 bytes from this string, so a shorter id
    // has to stop the test here.
    ASSERT_EQ(own.size(), 16u);
    struct Case {
        const char *name;
        bool camera;
        int fullColour;
        bool info;
        std::string company;
        bool expected;
    };
    // The row for another company swaps in a second id if the first happens to be the own one, so
    // the two can never coincide.
    const Case cases[] = {
        {"no camera", false, 1, true, own, false},
        {"full colour 1", true, 1, false, "", true},
        {"full colour 2, own company", true, 2, true, own, false},
        {"mode 0, own company", true, 0, true, own, true},
        {"mode 0, 15-character prefix", true, 0, true, own.substr(0, 15), false},
        {"mode 0, another company", true, 0, true, "0123456789abcdef" == own ? "fedcba9876543210" : "0123456789abcdef",
         false},
        {"mode 0, no device information", true, 0, false, "", false},
    };
    for (const Case &c : cases) {
        nqd::clearDevices();
        if (c.camera) Camera(0, R"({"FullColorMode": )" + std::to_string(c.fullColour) + "}");
        if (c.info) Device(R"({"CompanyID": ")" + c.company + "\"}");
        EXPECT_EQ(WDevice(kDev).isSupperTimeLighting(), c.expected) << c.name;
    }
    // A company id field filled to its end without a NUL is read no further than the field.
    nqd::clearDevices();
    Camera(0, R"({"FullColorMode": 0})");
    Device("{}");
    // The empty device record set just before makes this pointer valid. It points at the stored
    // record itself, so the bytes written through it are what the next query reads.
    stru_NQ_DEVICE_INFO *info = NQ_GetDevInfo(kDev);
    std::memset(info->CompanyID, 'a', sizeof info->CompanyID);
    EXPECT_FALSE(WDevice(kDev).isSupperTimeLighting());
    std::memcpy(info->CompanyID, own.data(), 16);  // own id followed by 'a' to the end of the field
    // The first 16 bytes match here, so a compare limited to that length would wrongly give true;
    // the characters after them must count as well.
    EXPECT_FALSE(WDevice(kDev).isSupperTimeLighting());
}

// Every command as the journal records it: the SDK function and its arguments after the request id.
TEST_F(DeviceTest, CommandsJournalTable) {
    Camera(0, "{}");
    WDevice d(kDev);
    // Zeroed first, so the members not set below show up as 0 in the expected journal text.
    stru_ST_NQ_GB_CONFIG gb{};
    gb.StreamId = 1;
    gb.HeartBeat = 60;
    struct Row {
        const char *function;
        std::function<bool()> call;  // the acceptance result; posted rows give true
        std::string args;  // after (request id, device id)
    };
    // Commands that take no camera id send 0 for it: setMicStatus(1) is journaled as 0,1. Where
    // the caller names a camera it moves to the front, so setCamOpenFlag(true, 2) becomes 2,1. The
    // volume goes out as a JSON text inside the journal's JSON, hence the doubled escapes.
    const std::vector<Row> rows = {
        {"NQ_GetPeerZoneAndTime", [&] { return d.getZoneAndTime({}); }, ""},
        {"NQ_GetPeerCurNetInfo", [&] { return d.getCurNetworkInfo({}); }, ""},
        {"NQ_GetPeerWifiList", [&] { return d.getWifiList({}); }, ""},
        {"NQ_SetPeerZoneAndTime", [&] { return d.setZoneAndTime("2026-01-01 00:00:00", 8, 1, true, "Asia", 0, {}); },
         "\"2026-01-01 00:00:00\",8,1,1,\"Asia\",0"},
        {"NQ_SetPeerReboot", [&] { return d.rebootDevice({}); }, ""},
        {"NQ_ReturnToFactorySettings", [&] { return d.returnToFactorySettings({}); }, ""},
        {"NQ_SetPeerDevName", [&] { return d.setDeviceName("门口", {}); }, "\"门口\""},
        {"NQ_SetPeerMicPhoneStatus", [&] { return d.setMicStatus(1, {}); }, "0,1"},
        {"NQ_SetPeerCamStatus", [&] { return d.setCamOpenFlag(true, 2, {}); }, "2,1"},
        {"NQ_SetPeerCamIrRedWorkMode", [&] { return d.setCamIRMode(2, {}); }, "0,2"},
        {"NQ_SetPeerCamInversionType", [&] { return d.setCamInversionRotateType(win::CameraRotateType(6), {}); }, "0,6"},
        {"NQ_SwitchPeerCamLen", [&] { return d.switchCameraLensLenId(2, {}); }, "2"},
        {"NQ_SetLenFocalLenth", [&] { return d.setLenFocalLength(1, win::ZoomOut, 1.5, 3, {}); }, "0,3,1,2,1.5"},
        {"NQ_SetPeerInIotBuss", [&] { d.setOutputVolume(35, {}); return true; }, "1009,0,\"{\\\"Volume\\\":\\\"35\\\"}\\u000a\""},
        {"NQ_CtrlPeerAiIotDev", [&] { return d.setIndicatorLightState(false, {}); },
         "1008,0,\"{\\\"CtrlType\\\":\\\"0\\\"}\\u000a\""},
        {"NQ_SetLowPowerDevAwake", [&] { return d.awakeLowPowerDevice({}); }, ""},
        {"NQ_SetAcceptDevCallStatus", [&] { return d.setAcceptDevCallStatus(true, {}); }, "1"},
        {"NQ_SetPeerEnergyWorkType", [&] { d.setEnergyWorkModel(2, 5, {}); return true; }, "2,5"},
        {"NQ_SetPeerCamOsdInf", [&] { d.setDeviceOsdInfo("Gate", win::OsdBottomLeft, {}); return true; }, "\"Gate\",2"},
        {"NQ_SetPeerCamOsdOpenFlag", [&] { d.setDeviceOsdOpenFlag(win::OsdName, 1, {}); return true; }, "2,1"},
        {"NQ_SetGBCfgInfo", [&] { d.setGBConfig(&gb, {}); return true; },
         "{\"EnableFlag\":0,\"StreamId\":1,\"SipProtocal\":0,\"RegistInterval\":0,\"HeartBeat\":60}"},
        {"NQ_GetModelGeneralInfo", [&] { d.getModelGeneralInfo(1000, win::FishEnv, {}); return true; }, "1000,0,\"FishEnv\""},
    };
    // The rows that report a refusal as a posted failure instead of their result.
    const std::set<std::string> kPosted = {"NQ_SetPeerInIotBuss", "NQ_SetPeerEnergyWorkType", "NQ_SetPeerCamOsdInf",
                                           "NQ_SetPeerCamOsdOpenFlag", "NQ_SetGBCfgInfo", "NQ_GetModelGeneralInfo"};
    // Each row runs twice, once accepted with its arguments compared, and once refused with its
    // return value compared.
    for (const Row &row : rows) {
        nqd::reset();
        row.call();
        // A row without further arguments must not leave a trailing comma: reboot gives
        // [1,"DEV1"], the microphone row [1,"DEV1",0,1].
        const std::string expected = "[1,\"DEV1\"" + (row.args.empty() ? "" : "," + row.args) + "]";
        EXPECT_EQ(Args(row.function), expected) << row.function;
        EXPECT_EQ(nqd::calls("NQ_GetOneReqId").size(), 1u) << row.function;
        // Refused: an acceptance row returns false. Its own request id, so the posted failure that a posted row
        // sends later reaches no request of another test.
        nqd::reset();
        // The row's index is its distance from the start of the vector, which works because the
        // loop binds a reference to the element. The fourth row, for example, gets id 900003.
        nqd::scriptResult("NQ_GetOneReqId", 900000 + static_cast<int>(&row - rows.data()));
        nqd::scriptResult(row.function, -1);
        const bool accepted = row.call();
        const bool posted = kPosted.count(row.function) != 0;
        // Lambdas of posted rows return true by themselves, so this also holds the set and the
        // table together: a row missing from the set fails here.
        EXPECT_EQ(accepted, posted) << row.function;
    }
    // Start and stop share one SDK function. They differ in the value after the lens argument 3,
    // which is 1 to start and 0 to stop, and both send 0.0 as the last number.
    const std::vector<std::pair<std::function<void()>, std::string>> more = {
        {[&] { d.setCamOpenFlag(false, {}); }, "[1,\"DEV1\",0,0]"},
        {[&] { d.startFocalLength(win::ZoomOut, 3, {}); }, "[1,\"DEV1\",0,3,1,2,0.0]"},
        {[&] { d.stopFocalLength(win::ZoomIn, 3, {}); }, "[1,\"DEV1\",0,3,0,1,0.0]"},
    };
    const char *moreFns[] = {"NQ_SetPeerCamStatus", "NQ_SetLenFocalLenth", "NQ_SetLenFocalLenth"};
    for (size_t i = 0; i < more.size(); ++i) {
        nqd::reset();
        more[i].first();
        EXPECT_EQ(Args(moreFns[i]), more[i].second) << i;
    }
    nqd::reset();
    d.getModelGeneralInfo(1000, win::ModelGeneralNone, {});
    // A kind without a name is sent as an empty text; the argument itself is not left out.
    EXPECT_EQ(Args("NQ_GetModelGeneralInfo"), "[1,\"DEV1\",1000,0,\"\"]");
    nqd::reset();
    WDevicePrivate(kDev).ctrlDevFunc(1095, "{\"p\":\"1\"}", {});
    // The type travels in a structure whose other three members stay 0, and the parameter text is
    // passed on as given.
    EXPECT_EQ(Args("NQ_CtrlDevFunc"),
              "[1,\"DEV1\",{\"AIIoTType\":1095,\"AIIoTID\":0,\"PropType\":0,\"PropID\":0},\"{\\\"p\\\":\\\"1\\\"}\"]");
}

TEST_F(DeviceTest, CustomDataGoesOutWithoutARequestId) {
    WDevice d(kDev);
    // The zero byte in the middle shows that the given length, not a terminator, decides how much
    // is sent.
    char data[5] = {'a', 0, 'b', 1, 'c'};
    nqd::scriptResult("NQ_SendCustomData", 5);
    EXPECT_TRUE(d.sendCustomData(data, 5));
    EXPECT_EQ(Args("NQ_SendCustomData"), "[\"DEV1\",[97,0,98,1,99],5]");
    EXPECT_TRUE(nqd::calls("NQ_GetOneReqId").empty());
    // A result of 0 counts as failure just like -1, whereas the 5 scripted above is success.
    for (int result : {0, -1}) {
        nqd::scriptResult("NQ_SendCustomData", result);
        EXPECT_FALSE(d.sendCustomData(data, 5)) << result;
    }
    // A block past the SDK's 16-bit length is refused whole, not cut.
    std::vector<char> big(65536, 'x');
    nqd::reset();
    // 65536 cut to 16 bits would be 0, so without the refusal an empty block would go out in place
    // of the data.
    EXPECT_FALSE(d.sendCustomData(big.data(), static_cast<int>(big.size())));
    EXPECT_FALSE(d.sendCustomData(nullptr, 5));
    EXPECT_TRUE(nqd::calls("NQ_SendCustomData").empty());
}

// What a result function heard: codes, messages, threads, and when.
struct Heard {
    // Guards the members filled by the result function. The tests take it themselves before
    // reading them, and must do so after waitFor, which locks the same non-recursive mutex.
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<int, std::string>> results;
    std::vector<std::thread::id> threads;
    std::chrono::steady_clock::time_point at;
    // The function keeps a pointer to this object, so a Heard has to stay alive until the last
    // delivery that can still reach it.
    WCallbackInterface<int> iface(int timeout_ms = -1) {
        return WCallbackInterface<int>(timeout_ms, nullptr, [this](WCallback<int> r) {
            std::lock_guard<std::mutex> lock(m);
            results.push_back({r.code, r.message});
            threads.push_back(std::this_thread::get_id());
            at = std::chrono::steady_clock::now();
            cv.notify_all();
        });
    }
    // Results that arrived before the call count too, since the predicate is checked first. It is
    // satisfied by n or more, so "exactly once" needs a separate check of the size after a pause.
    bool waitFor(size_t n, int ms = 5000) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return results.size() >= n; });
    }
};

// Two ways of refusing are told apart: some commands return false and leave the function to its
// time-out, others return nothing and post a failure to it. The camera is loaded for the inversion
// and mirror commands at the end and survives the resets in between.
TEST_F(DeviceTest, AcceptanceAndPostedFailures) {
    Camera(0, R"({"InversionAbility": 1, "InversionType": 6})");
    WDevice d(kDev);
    // Acceptance refused: false, and the function hears only its time-out.
    {
        Heard heard;
        nqd::scriptResult("NQ_SetPeerReboot", -1);
        EXPECT_FALSE(d.rebootDevice(heard.iface(100)));
        ASSERT_TRUE(heard.waitFor(1));
        // Leaves time for a second, unwanted delivery to show up before the count is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::lock_guard<std::mutex> lock(heard.m);
        ASSERT_EQ(heard.results.size(), 1u);
        EXPECT_EQ(heard.results[0].first, WCALLBACK_TIMEOUT);
    }
    // Posted refusals: -102 once, 20 ms or more later, on another thread.
    const std::vector<std::pair<const char *, std::function<void(const WCallbackInterface<int> &)>>> posted = {
        {"NQ_SetPeerInIotBuss", [&](const WCallbackInterface<int> &cb) { d.setOutputVolume(35, cb); }},
        {"NQ_SetPeerEnergyWorkType", [&](const WCallbackInterface<int> &cb) { d.setEnergyWorkModel(1, 2, cb); }},
        {"NQ_SetPeerCamOsdInf", [&](const WCallbackInterface<int> &cb) { d.setDeviceOsdInfo("x", win::OsdTopLeft, cb); }},
        {"NQ_SetPeerCamOsdOpenFlag", [&](const WCallbackInterface<int> &cb) { d.setDeviceOsdOpenFlag(win::OsdTime, 0, cb); }},
        {"NQ_SetGBCfgInfo", [&](const WCallbackInterface<int> &cb) { d.setGBConfig(nullptr, cb); }},
    };
    for (const auto &row : posted) {
        nqd::reset();
        nqd::scriptResult(row.first, -1);
        Heard heard;
        // Taken before the command is issued, so the measured delay cannot come out shorter than
        // the real one.
        const auto start = std::chrono::steady_clock::now();
        row.second(heard.iface());
        ASSERT_TRUE(heard.waitFor(1)) << row.first;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        std::lock_guard<std::mutex> lock(heard.m);
        ASSERT_EQ(heard.results.size(), 1u) << row.first;
        EXPECT_EQ(heard.results[0].first, WCALLBACK_TRANSMIT_FAILED) << row.first;
        EXPECT_EQ(heard.results[0].second, "Signal transmission failure") << row.first;
        EXPECT_NE(heard.threads[0], std::this_thread::get_id()) << row.first;
        EXPECT_GE(heard.at - start, std::chrono::milliseconds(20)) << row.first;
    }
    // An empty interface registers nothing; the command is still sent.
    nqd::reset();
    EXPECT_TRUE(d.inversionCamera(WCallbackInterface<int>()));
    EXPECT_EQ(nqd::calls("NQ_SetPeerCamInversionType").size(), 1u);
    // After the reset the command drew id 1, so an entry for it would have to be under that key.
    EXPECT_FALSE(WCallbackCenter::instance()->map<int>().contains(1));
    // A fired common answer reaches the function once.
    nqd::reset();
    Heard answered;
    EXPECT_TRUE(d.mirrorCamera(answered.iface()));
    // The handler is called directly with id 1, the one mirrorCamera drew after the reset. The
    // first answer uses up the registration, so the second, with code 5, finds no one waiting and
    // the recorded result stays 0.
    orvel::handlers::OnCommonAnswer(1, 0);
    orvel::handlers::OnCommonAnswer(1, 5);
    ASSERT_TRUE(answered.waitFor(1));
    std::lock_guard<std::mutex> lock(answered.m);
    ASSERT_EQ(answered.results.size(), 1u);
    EXPECT_EQ(answered.results[0].first, 0);
}

// Each of the two commands writes one line, the factory reset at level 1 marked info and the
// volume at level 0 marked debug. The lines are searched for fragments, so their beginning and
// what follows the function name are left open.
TEST_F(DeviceTest, LogLinesGoThroughTheMonitor) {
    std::mutex m;
    std::vector<std::pair<int, std::string>> lines;
    WLibraryInfo::instance()->setLogMonitor([&](int level, const std::string &line) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back({level, line});
    });
    for (int i = 0; i < 16; ++i) NQ_GetOneReqId();  // the next request id is 17
    WDevice d(kDev);
    d.returnToFactorySettings({});
    d.setOutputVolume(35, {});
    // The monitor refers to the local mutex and vector, so it has to be taken off before they go
    // out of scope.
    WLibraryInfo::instance()->setLogMonitor(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 1);
    EXPECT_NE(lines[0].second.find("] [info] [WDevicePrivate::returnToFactorySettings "), std::string::npos)
        << lines[0].second;
    EXPECT_NE(lines[0].second.find("] 重置复位设备 reqId:17\n"), std::string::npos) << lines[0].second;
    EXPECT_EQ(lines[1].first, 0);
    EXPECT_NE(lines[1].second.find("] [debug] [WDevicePrivate::setInIotBuss "), std::string::npos) << lines[1].second;
    EXPECT_NE(lines[1].second.find("] iot type: 1009 Param: {\"Volume\":\"35\"}\n"), std::string::npos)
        << lines[1].second;
}

// A device object is a handle on an id and does not own its pending commands. The copies read
// volume 12 after the original is deleted, and the one first made for "OTHER" shows that
// assignment replaces the id.
TEST_F(DeviceTest, CopiesOutliveTheOriginalAndPendingCommandsStillArrive) {
    Camera(0, R"({"Volumn": 12})");
    auto *original = new WDevice(kDev);
    WDevice copy(*original);
    WDevice assigned("OTHER");
    assigned = *original;
    Heard heard;
    EXPECT_TRUE(original->rebootDevice(heard.iface()));
    delete original;
    EXPECT_EQ(copy.getOutputVolume(), 12);
    EXPECT_EQ(assigned.getOutputVolume(), 12);
    // The answer arrives after the object that sent the command is gone, so the registration must
    // not depend on that object's lifetime.
    orvel::handlers::OnCommonAnswer(1, 0);
    EXPECT_TRUE(heard.waitFor(1));
}

}  // namespace
