// The recorder branches of the store (getters, camera count, policy lists, unload, storage, sub-device list) against
// a fake of the recorder channel cache, and the callback setters and relay flag of the same exports.
#include <functional>

#include "cfg_test_util.h"
#include "nvrcfg_fakes.h"
#include "transport/peer_seam.h"

namespace {

using cfgtest::StoreTest;
using nqfake::FakeChannel;

// Two recorders and a plain device. Nvr1 has channels in the fake cache and Nvr2 has none, so each
// getter can be tried on a filled channel, on an absent one and on a device that doesn't use the
// cache.
class CfgRecorderTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        nqfake::InstallChannelSlots();
        for (const char *did : {"Nvr1", "Nvr2"}) {
            stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", did);
            ASSERT_NE(n, nullptr);
            // 4 and 3103 are both device types that the store treats as recorders; each takes the
            // channel branch in the cases below.
            n->struDevInfo.DevType = std::string(did) == "Nvr1" ? 4 : 3103;
            // The recorder's own records must not be what a channel lookup gives.
            n->struCamInfo.CamWorkType = 5;
            // With a Camera Sign set, the node's own camera record would count as received. A
            // getter that wrongly read it would give work type 5 and be noticed.
            n->auiSign[CFG_SIGN_CAMERA] = 1;
        }
        m_pstruCam = Cfg_FindAndCreatPeerDevNode("G", "Cam1");
        ASSERT_NE(m_pstruCam, nullptr);
        // Nvr1: channel 0 (the recorder itself) and channel 2 with two cameras and both policy kinds; channel 3
        // with an entry but nothing in it. Nvr2 has no channel entry.
        FakeChannel &ch0 = Channel("Nvr1", 0);
        ch0.iCameraCount = 1;
        ch0.cameras[0].CamId = 0;
        FakeChannel &ch2 = Channel("Nvr1", 2);
        // The count is a value of its own and not derived from the records: two cameras are filled
        // in, yet 3 is what the camera count has to return.
        ch2.iCameraCount = 3;
        ch2.cameras[0].Volumn = 9;
        ch2.cameras[1].CamId = 1;
        ch2.cameras[1].StreamCount = 2;
        ch2.bLinkage = true;
        ch2.bTimer = true;
        Channel("Nvr1", 3).iCameraCount = 0;
        // Drops the calls made while the devices were set up, so a test sees only its own.
        nqfake::Calls().Clear();
    }
    void TearDown() override {
        // The channel functions are taken out first, so the store is torn down without reaching
        // into the fake.
        nqfake::RemoveChannelSlots();
        StoreTest::TearDown();
    }
    // Looking up a channel here also creates its entry. Don't use it for one that a test expects
    // to be absent, such as channels 7 to 9 of Nvr1 or anything of Nvr2.
    FakeChannel &Channel(const std::string &did, int ch) { return nqfake::Recorders()[did].channels[ch]; }
    stru_CFG_PEERDEV_NODE *Node(const char *did) { return Cfg_FindPeerDevNode(did); }

    stru_CFG_PEERDEV_NODE *m_pstruCam = nullptr;
};

// Every getter with a recorder branch, on recorders of both types, channel ids, a plain recorder id (channel 0), a
// missing channel entry and a plain device: the pointer it must give, the lookups of the channel cache it makes,
// and whether it logs the channel as not found.
TEST_F(CfgRecorderTest, GettersTakeRecorderChannelsFromTheChannelCache) {
    // Both sides are functions that give a plain address, so results of different types fit in one
    // table and are compared by identity: a copy with equal contents would fail. An id such as
    // "Nvr1_2" is split into recorder and channel. When a lookup finds nothing,
    // cfg_GetChannelCameraCount tells the reasons apart: for Nvr1_7 there is no entry and a line
    // is logged, while for camera 4 of Nvr1_2 the channel exists and the result is a quiet NULL.
    struct Case {
        const char *pcName;
        std::function<const void *()> get;
        std::function<const void *()> want;
        std::vector<std::string> lookups;
        const char *pcLog;  // expected "not found" line, or NULL for none
    } cases[] = {
        {"inner iot of a channel", [] { return NQ_GetInnerIotInfo("Nvr1_2"); },
         [this] { return &Channel("Nvr1", 2).struInIot; }, {"cfg_GetInnerIoTCacheConfig(Nvr1,2)"}, nullptr},
        {"inner iot of the recorder itself is channel 0", [] { return NQ_GetInnerIotInfo("Nvr1"); },
         [this] { return &Channel("Nvr1", 0).struInIot; }, {"cfg_GetInnerIoTCacheConfig(Nvr1,0)"}, nullptr},
        {"channel -1 counts as 0", [] { return NQ_GetInnerIotInfo("Nvr1_-1"); },
         [this] { return &Channel("Nvr1", 0).struInIot; }, {"cfg_GetInnerIoTCacheConfig(Nvr1,0)"}, nullptr},
        {"inner iot of a channel without entry", [] { return NQ_GetInnerIotInfo("Nvr1_7"); },
         [] { return nullptr; }, {"cfg_GetInnerIoTCacheConfig(Nvr1,7)", "cfg_GetChannelCameraCount(Nvr1,7)"},
         "Not found channel[Nvr1-7] config "},
        {"a 3103 recorder without entries", [] { return NQ_GetInnerIotInfo("Nvr2_1"); }, [] { return nullptr; },
         {"cfg_GetInnerIoTCacheConfig(Nvr2,1)", "cfg_GetChannelCameraCount(Nvr2,1)"},
         "Not found channel[Nvr2-1] config "},
        {"inner iot of a plain device is its own", [] { return NQ_GetInnerIotInfo("Cam1"); },
         [this] { return &m_pstruCam->struInIot; }, {}, nullptr},
        {"a plain device's id with a channel part names no node", [] { return NQ_GetInnerIotInfo("Cam1_2"); },
         [] { return nullptr; }, {}, nullptr},
        {"camera of a channel", [] { return NQ_GetCameraInfo("Nvr1_2", 1); },
         [this] { return &Channel("Nvr1", 2).cameras[1]; }, {"cfg_GetCameraCacheConfig(Nvr1,2,1)"}, nullptr},
        {"a camera the channel lacks is not a missing channel", [] { return NQ_GetCameraInfo("Nvr1_2", 4); },
         [] { return nullptr; }, {"cfg_GetCameraCacheConfig(Nvr1,2,4)", "cfg_GetChannelCameraCount(Nvr1,2)"},
         nullptr},
        {"camera of a channel without entry", [] { return NQ_GetCameraInfo("Nvr1_9", 0); }, [] { return nullptr; },
         {"cfg_GetCameraCacheConfig(Nvr1,9,0)", "cfg_GetChannelCameraCount(Nvr1,9)"},
         "Not found channel[Nvr1-9] config "},
        {"whole-camera summary of a channel", [] { return NQ_GetOverAllCamCfg("Nvr1_2"); },
         [this] { return &Channel("Nvr1", 2).struSummary; }, {"cfg_GetOverAllCameraCacheConfig(Nvr1,2)"}, nullptr},
        {"whole-camera summary of a channel without entry", [] { return NQ_GetOverAllCamCfg("Nvr1_8"); },
         [] { return nullptr; }, {"cfg_GetOverAllCameraCacheConfig(Nvr1,8)", "cfg_GetChannelCameraCount(Nvr1,8)"},
         "Not found channel[Nvr1-8] config "},
        {"split-camera summary of a channel", [] { return NQ_GetSplitCamCfg("Nvr1_2", 1); },
         [this] { return &Channel("Nvr1", 2).struSplit; }, {"cfg_GetSplitCamCameraCacheConfig(Nvr1,2,1)"}, nullptr},
        {"linkage policies of a channel", [] { return NQ_GetAlarmPolicyList("Nvr1_2"); },
         [this] { return &Channel("Nvr1", 2).struLinkage; }, {"cfg_GetChannelPolicyList(Nvr1,2,64)"}, nullptr},
        {"a channel without linkage policies gives none", [] { return NQ_GetAlarmPolicyList("Nvr1_3"); },
         [] { return nullptr; }, {"cfg_GetChannelPolicyList(Nvr1,3,64)"}, "Not found linkage config Nvr1-3"},
        {"alarm policies of a plain device are its own", [] { return NQ_GetAlarmPolicyList("Cam1"); },
         [this] { return &m_pstruCam->struAlarmPolicyList; }, {}, nullptr},
        {"time policies of a channel", [] { return NQ_GetTimerPolicyList("Nvr1_2"); },
         [this] { return &Channel("Nvr1", 2).struTimer; }, {"cfg_GetChannelPolicyList(Nvr1,2,512)"}, nullptr},
        {"a channel without time policies falls back to the recorder's", [] { return NQ_GetTimerPolicyList("Nvr1_3"); },
         [this] { return &Node("Nvr1")->struTimePolicyList; }, {"cfg_GetChannelPolicyList(Nvr1,3,512)"}, nullptr},
    };
    // In the policy lookups 64 asks for linkage policies and 512 for time policies. They differ
    // when the channel has none: linkage gives NULL and a log line, time policies fall back to the
    // recorder's own list without one.
    for (const Case &c : cases) {
        // A new capture for each case, so a "Not found" line of one case can't satisfy or fail the
        // next.
        nqfake::LogCapture log;
        nqfake::Calls().Clear();
        // want() runs before the calls are taken, which does no harm: it touches the fake's
        // records and the node list, and neither adds a call that starts with "cfg_".
        EXPECT_EQ(c.get(), c.want()) << c.pcName;
        std::vector<std::string> lookups;
        for (const std::string &call : nqfake::Calls().Take())
            if (call.rfind("cfg_", 0) == 0) lookups.push_back(call);
        EXPECT_EQ(lookups, c.lookups) << c.pcName;
        if (c.pcLog != nullptr) {
            // The expected text carries recorder and channel, so a line about another channel
            // would not do.
            EXPECT_TRUE(log.Contains(c.pcLog)) << c.pcName;
        } else {
            EXPECT_FALSE(log.Contains("Not found")) << c.pcName;
        }
    }
}

TEST_F(CfgRecorderTest, SummariesAndCountsComeFromTheChannelsCameras) {
    const stru_CFG_CAMERA_SUMMARY *s = NQ_GetOverAllCamCfg("Nvr1_2");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Volumn, 9u) << "filled from the channel's camera 0";
    // The address must not change between calls, because the summary belongs to the channel's
    // entry and is not made anew for each caller.
    EXPECT_EQ(NQ_GetOverAllCamCfg("Nvr1_2"), s) << "the same summary every call";
    const stru_CFG_SPLITCAM_SUMMARY *p = NQ_GetSplitCamCfg("Nvr1_2", 1);
    ASSERT_NE(p, nullptr);
    // 2 is the StreamCount set on cameras[1], so the split summary is filled from the camera asked
    // for and not from camera 0.
    EXPECT_EQ(p->StreamCount, 2u);
    // The summary points at the cached camera record itself; it holds no copy of it.
    EXPECT_EQ(p->pstruSensor, NQ_GetCameraInfo("Nvr1_2", 1));

    struct Count {
        const char *pcId;
        int iCount;
    } counts[] = {{"Nvr1_2", 3}, {"Nvr1", 1}, {"Nvr1_3", 1}, {"Nvr1_7", 1}, {"Nvr2", 1}, {"Cam1", 1}};
    // The count is at least 1 in each case: channel 3 has an entry with 0 cameras, channel 7 and
    // Nvr2 have no entry, and Cam1 has received no Camera item. The bare id "Nvr1" stands for
    // channel 0.
    for (const Count &c : counts) EXPECT_EQ(NQ_GetCameraCnt(c.pcId), c.iCount) << c.pcId;
    // The recorder's own camera record (work type 5, Camera Sign set) is never read for a recorder.
    EXPECT_EQ(NQ_GetCameraWorkType("Nvr1"), 0);
    // 0 and not 5, for the plain id as well as for a channel.
    EXPECT_EQ(NQ_GetCameraWorkType("Nvr1_2"), 0);
}

TEST_F(CfgRecorderTest, UnloadingARecorderPostsItsChannelUnloadAndOtherDevicesDoNot) {
    nqfake::LogCapture log;
    // The plain device goes first, while the call record is still empty, so a count of 0 shows
    // that its unload posts nothing.
    EXPECT_EQ(cfg_UnloadPeerConfig("Cam1"), 0);
    EXPECT_EQ(nqfake::Calls().Count("cfg_PostUnloadPeerConfig"), 0u);
    EXPECT_EQ(cfg_UnloadPeerConfig("Nvr2"), 0);
    EXPECT_EQ(nqfake::Calls().Count("cfg_PostUnloadPeerConfig(Nvr2)"), 1u);
    EXPECT_TRUE(log.Contains("Unload peer[Nvr2] config"));
    // The unload of the channels is only posted, but the recorder's own node is gone as soon as
    // the call returns.
    EXPECT_EQ(Cfg_FindPeerDevNode("Nvr2"), nullptr);
}

TEST_F(CfgRecorderTest, StorageAndSubDeviceListsOfARecorder) {
    nqfake::FakeRecorder &r = nqfake::Recorders()["Nvr1"];
    r.bStorage = true;
    r.struStorage.Mode = 2;
    // The caller gets the cached record itself, unlike the sub-device list below, which is copied
    // and has to be released.
    EXPECT_EQ(NQ_GetPeerStorage("Nvr1"), &r.struStorage);
    EXPECT_EQ(NQ_GetPeerStorage("Nvr2"), nullptr);

    // The two channels fill different fields, one a state and a name, the other only an id, so a
    // mixed-up or stale copy would show in the joined texts.
    FakeChannel &ch2 = Channel("Nvr1", 2);
    ch2.bSubDevice = true;
    ch2.struSubDevice.ChannelNum = 2;
    ch2.struSubDevice.State = 1;
    snprintf(ch2.struSubDevice.DevName, sizeof(ch2.struSubDevice.DevName), "porch");
    FakeChannel &ch3 = Channel("Nvr1", 3);
    ch3.bSubDevice = true;
    ch3.struSubDevice.ChannelNum = 3;
    snprintf(ch3.struSubDevice.DID, sizeof(ch3.struSubDevice.DID), "Sub3");
    nqfake::Calls().Clear();
    // The list belongs to the caller from here on, together with its copies, until
    // NQ_ReleaseSubDeviceInfos.
    stru_QUIL_LIST *list = NQ_GetSubDeviceInfos("Nvr1");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(nqfake::Calls().Take(),
              (std::vector<std::string>{"Cmd_GetAllSubDevInfo(Nvr1)", "cfg_GetSubDeviceInfos(Nvr1)"}))
        << "the recorder is asked again before the held list is copied";
    std::vector<std::string> got;
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_NQ_NVR_SUBDEV_NODE *>(Quil_ListLoopHead(list, &it)); d != nullptr;
         d = static_cast<stru_NQ_NVR_SUBDEV_NODE *>(Quil_ListLoopNext(list, &it))) {
        // Number, state, name and id joined by slashes. A field that was not set stays empty, so
        // channel 3 reads "3/0//Sub3".
        got.push_back(std::to_string(d->ChannelNum) + "/" + std::to_string(d->State) + "/" + d->DevName + "/" +
                      d->DID);
        EXPECT_NE(d, &ch2.struSubDevice) << "copies, not the cache's records";
    }
    EXPECT_EQ(got, (std::vector<std::string>{"2/1/porch/", "3/0//Sub3"}));
    EXPECT_EQ(NQ_ReleaseSubDeviceInfos(list), 0);  // the sanitizer trees see every copy freed
    EXPECT_EQ(NQ_ReleaseSubDeviceInfos(nullptr), 0);
    EXPECT_EQ(NQ_GetSubDeviceInfos("Nvr2"), nullptr) << "a recorder without channel configuration";

    // Ids that may name no device ask nobody.
    nqfake::Calls().Clear();
    // An empty id, the parent folder, a separator, the owner's folder and an id of 33 characters.
    // The empty call record after the loop proves that they are refused before the cache is asked.
    for (const char *bad : {"", "..", "a/b", "00000000", "123456789012345678901234567890123"}) {
        EXPECT_EQ(NQ_GetSubDeviceInfos(bad), nullptr) << bad;
        EXPECT_EQ(NQ_GetPeerStorage(bad), nullptr) << bad;
    }
    EXPECT_EQ(NQ_GetSubDeviceInfos(nullptr), nullptr);
    EXPECT_TRUE(nqfake::Calls().Take().empty());

    // Without the channel configuration no recorder has channels.
    nqfake::RemoveChannelSlots();
    // The teardown removes the slots once more, so removing them twice has to be harmless.
    EXPECT_EQ(NQ_GetSubDeviceInfos("Nvr1"), nullptr);
    EXPECT_EQ(NQ_GetPeerStorage("Nvr1"), nullptr);
    // A recorder without the channel functions gives NULL here; it doesn't fall back to the inner
    // iot record of its own node.
    EXPECT_EQ(NQ_GetInnerIotInfo("Nvr1_2"), nullptr);
}

TEST_F(CfgRecorderTest, UpgradeAndChannelStateCallbacksAreStoredAndSkippedWhenUnset) {
    // The setters take plain function pointers, so the lambdas can't capture anything; a static
    // can be used without a capture. It outlives the test, hence the clear for a repeated run.
    static std::vector<std::string> s_calls;
    s_calls.clear();
    Cfg_NotifyUpgradeStatus("Cam1", 5, 100);  // nothing set: skipped
    Cfg_NotifySubDevStatus("Nvr1", 2, 1);
    EXPECT_EQ(NQ_SetDeviceUpgradeStatusCbFunc([](const char *d, int32_t s, int32_t v) {
                  s_calls.push_back(std::string("upgrade ") + d + " " + std::to_string(s) + " " + std::to_string(v));
              }),
              0);
    EXPECT_EQ(NQ_SetSubDevStatusChangedCb([](const char *d, int32_t c, int32_t s) {
                  s_calls.push_back(std::string("channel ") + d + " " + std::to_string(c) + " " + std::to_string(s));
              }),
              0);
    Cfg_NotifyUpgradeStatus("Cam1", 5, 100);
    Cfg_NotifySubDevStatus("Nvr1", 2, 0);
    // A second setter call replaces the first callback instead of adding to it: the next report
    // yields "second" and no further "channel" line.
    EXPECT_EQ(NQ_SetSubDevStatusChangedCb([](const char *, int32_t, int32_t) { s_calls.push_back("second"); }), 0);
    Cfg_NotifySubDevStatus("Nvr1", 2, 1);
    // NULL takes the callbacks out again. This is also needed for later tests, since the setting
    // would otherwise outlast this one.
    NQ_SetDeviceUpgradeStatusCbFunc(nullptr);
    NQ_SetSubDevStatusChangedCb(nullptr);
    Cfg_NotifyUpgradeStatus("Cam1", 3, 40);
    Cfg_NotifySubDevStatus("Nvr1", 2, 1);
    // Of the seven reports three leave a trace: two come before a callback is set and two after
    // both are removed.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"upgrade Cam1 5 100", "channel Nvr1 2 0", "second"}));
}

TEST_F(CfgRecorderTest, RelayModeFlagComesFromTheDevicesPeer) {
    nqfake::GetState().peers["Cam1"] = 1;
    // The zeroed table leaves the other slots NULL, so only the relay query is answered, with 1
    // for whatever peer it is given.
    stru_PEER_SLOTS slots = {};
    slots.pfunGetRelayMode = [](stru_TRAS_PEER_NODE *) { return 1; };
    Peer_FillSlots(&slots);
    EXPECT_EQ(NQ_GetPeerRelayModeOpenFlag("Cam1"), 1);
    // A well-formed id without a peer gives the same -1 as a refused id or NULL, so a caller can't
    // take "unknown" for a flag value.
    EXPECT_EQ(NQ_GetPeerRelayModeOpenFlag("NoPeer"), -1);
    EXPECT_EQ(NQ_GetPeerRelayModeOpenFlag("../x"), -1);
    EXPECT_EQ(NQ_GetPeerRelayModeOpenFlag(nullptr), -1);
}

}  // namespace
