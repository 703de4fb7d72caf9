// The exported getters: channel ids, timer conversions, sync status, camera records and summaries, and getters that
// walk the records while the store rewrites and reuses them.
#include <array>
#include <atomic>
#include <thread>

#include "cfg_test_util.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

using cfgtest::StoreTest;

// Checks what an application gets from the exported getters once the store was filled by creating
// records, applying items or setting fields directly. The id and timer conversions need no store
// and run as plain tests. Other getters hand out pointers into the store's own records, which is
// why one test reads them from a second thread while the first rewrites and unloads. For recorders
// the getters turn to functions in the channel slots; these are shared by the whole process, so a
// test that fills them must clear them again.
class CfgGettersTest : public StoreTest {};

// The id is split at its last underscore, so "A_B_3" is device A_B, channel 3. Without an
// underscore the channel is -1, while an underscore with nothing after it gives 0.
TEST(CfgChannelIdTest, SplitAndConcat) {
    struct Split {
        const char *pcId;
        int iRet;
        const char *pcDid;
        int32_t iChannel;
    } splits[] = {{"ABC_12", 0, "ABC", 12},
                  {"A_B_3", 0, "A_B", 3},
                  {"ABC", 0, "ABC", -1},
                  {"ABC_", 0, "ABC", 0},
                  {"_5", 0, "", 5},
                  {"123456789012345678901234567890123_1", -1, "", 99},
                  {"12345678901234567890123456789012_1", 0, "12345678901234567890123456789012", 1}};
    // The outputs start with junk and 99 to show what a call writes. For the 33-character device
    // part, too long for the buffer with its terminator, the text is emptied but the channel keeps
    // 99; 32 characters still fit.
    for (const Split &s : splits) {
        char acDid[33] = "junk";
        int32_t iChannel = 99;
        EXPECT_EQ(NQ_SplitPeerDid(s.pcId, acDid, &iChannel), s.iRet) << s.pcId;
        EXPECT_STREQ(acDid, s.pcDid) << s.pcId;
        EXPECT_EQ(iChannel, s.iChannel) << s.pcId;
    }
    char acDid[33];
    int32_t iChannel = 0;
    // A missing argument is -2, apart from the -1 for an id that is too long.
    EXPECT_EQ(NQ_SplitPeerDid(nullptr, acDid, &iChannel), -2);
    EXPECT_EQ(NQ_SplitPeerDid("A", nullptr, &iChannel), -2);

    char acOut[8] = "xxxxxxx";
    // Channel -1 means no channel and adds no suffix, matching what the split reports for a plain
    // id.
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, sizeof(acOut), "ABC", -1), 0);
    EXPECT_STREQ(acOut, "ABC");
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, sizeof(acOut), "ABC", 2), 0);
    EXPECT_STREQ(acOut, "ABC_2");
    // Size 4 leaves room for three characters and the terminator. The cut text still returns 0, so
    // the return value doesn't tell a caller about it.
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, 4, "ABCDEF", -1), 0);
    EXPECT_STREQ(acOut, "ABC");
    // The whole text would be ABCDEF_7; the cut takes the suffix away as well.
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, 4, "ABCDEF", 7), 0);
    EXPECT_STREQ(acOut, "ABC");
    memcpy(acOut, "keep", 5);
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, 0, "ABC", -1), -2);
    EXPECT_STREQ(acOut, "keep") << "an out size of 0 writes nothing";
    EXPECT_EQ(NQ_ConcatPeerDid(acOut, 8, nullptr, -1), -2);
}

// A span that ends before it starts crosses midnight. From 79200 to 21600 on all seven days, the
// first day bit gets the evening alone, up to 86399, and the other six get a morning from 0 to
// 21600 and an evening. Joining gives 0x1 | 0x7E = 0x7F and the original start and end. A span
// within one day stays one entry, and an empty week mask is refused with -1.
TEST(CfgTimerTest, OvernightSpansAreSplitAndJoinedBack) {
    struct Case {
        uint32_t uiWeek, uiStart, uiEnd;
        int iRet;
        std::vector<std::array<uint32_t, 3>> entries;
    } cases[] = {
        {0x7F, 79200, 21600, 0, {{0x1, 79200, 86399}, {0x7E, 0, 21600}, {0x7E, 79200, 86399}}},
        {0x7F, 3600, 7200, 0, {{0x7F, 3600, 7200}}},
        {0, 7200, 3600, -1, {}},
    };
    for (const Case &c : cases) {
        // A zeroed list is a valid empty one. The conversion adds nodes that the caller owns and
        // frees, as the end of the loop does.
        stru_QUIL_LIST list = {};
        EXPECT_EQ(NQ_Trasform2TimerArrayFormat(c.uiWeek, c.uiStart, c.uiEnd, &list), c.iRet);
        std::vector<std::array<uint32_t, 3>> got;
        stru_QUIL_LIST_ITER it;
        for (auto *t = static_cast<stru_NQ_TIMER_NODE *>(Quil_ListLoopHead(&list, &it)); t != nullptr;
             t = static_cast<stru_NQ_TIMER_NODE *>(Quil_ListLoopNext(&list, &it))) {
            got.push_back({t->uiWeek, t->uiStart, t->uiEnd});
        }
        EXPECT_EQ(got, c.entries);
        uint32_t w = 1, s = 1, e = 1;
        // Joining an empty list is no error: it returns 0 and gives week 0, start 0 and end
        // 0xFFFFFFFF, as the refused case checks below.
        EXPECT_EQ(NQ_TrasformFromTimerArray(&list, &w, &s, &e), 0);
        if (c.iRet == 0) {
            EXPECT_EQ(w, c.uiWeek);
            EXPECT_EQ(s, c.uiStart);
            EXPECT_EQ(e, c.uiEnd);
        } else {
            EXPECT_EQ(w, 0u);
            EXPECT_EQ(s, 0u);
            EXPECT_EQ(e, 0xFFFFFFFFu);
        }
        while (void *p = Quil_list_NodeRmvHead(&list)) free(p);
    }
    // Week and span are valid here, so the -2 can come only from the missing list.
    EXPECT_EQ(NQ_Trasform2TimerArrayFormat(1, 2, 3, nullptr), -2);
    EXPECT_EQ(NQ_TrasformFromTimerArray(nullptr, nullptr, nullptr, nullptr), -2);
}

// The status is -1 for a new record, the mask of awaited items in state 2, and 0 in state 3.
// Results go through the out parameter; the return value tells whether the device is known.
TEST_F(CfgGettersTest, SyncStatusShowsTheAwaitedItems) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    int32_t iStatus = 5;
    ASSERT_EQ(NQ_GetSyncCfgStatus("D1", &iStatus), 0);
    EXPECT_EQ(iStatus, -1);
    n->iSyncState = 2;
    n->uiPendingMask = 0xA;
    NQ_GetSyncCfgStatus("D1", &iStatus);
    EXPECT_EQ(iStatus, 0xA);
    // The mask is still 0xA, so the 0 read next comes from the state and not from an emptied mask.
    n->iSyncState = 3;
    NQ_GetSyncCfgStatus("D1", &iStatus);
    EXPECT_EQ(iStatus, 0);
    iStatus = 5;
    EXPECT_EQ(NQ_GetSyncCfgStatus("Nobody", &iStatus), -1);
    // For an unknown device the output is left alone, so a caller must look at the return value
    // first.
    EXPECT_EQ(iStatus, 5);
}

TEST_F(CfgGettersTest, CameraGettersWaitForTheCameraItem) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    Quil_MutexLock(n->hMutex);
    // Puts a camera into the list without any item being read. The getters must still answer null,
    // so a node in the list is not enough for them.
    Cfg_FindOrCreatCamNode(&n->struCamInfo, 0);
    Quil_MutexUnLock(n->hMutex);
    EXPECT_EQ(NQ_GetCameraInfo("D1", 0), nullptr);
    EXPECT_EQ(NQ_GetOverAllCamCfg("D1"), nullptr);
    ApplyItem(n, CFG_BIT_CAMERA, R"({"Sign":"1","CamCnt":"2","CamWorkType":"3","CamList":[{"CamId":"0",
        "Volumn":"7","AudioList":[{"StreamID":"0"}]},{"CamId":"1","SupportPtz":"1","StreamCount":"2"}]})");
    ASSERT_NE(NQ_GetCameraInfo("D1", 0), nullptr);
    // The two getters treat a channel suffix differently on a device that is no recorder: the
    // device record is refused, while the camera count drops the suffix and answers for D1.
    EXPECT_EQ(NQ_GetDevInfo("D1_1"), nullptr);
    EXPECT_EQ(NQ_GetCameraCnt("D1_1"), 2);
    EXPECT_EQ(NQ_GetCameraWorkType("D1"), 3);
    stru_CFG_CAMERA_SUMMARY *s = NQ_GetOverAllCamCfg("D1");
    ASSERT_NE(s, nullptr);
    // The summary belongs to the store and the same one is handed out again, so a caller must not
    // free it.
    EXPECT_EQ(NQ_GetOverAllCamCfg("D1"), s);
    EXPECT_EQ(s->Volumn, 7u);
    EXPECT_EQ(s->pstruAudioList->uiCount, 1u);
    stru_CFG_SPLITCAM_SUMMARY *p = NQ_GetSplitCamCfg("D1", 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->StreamCount, 2u);
    EXPECT_EQ(p->SupportPtz, 1u);
    // The split summary points at the camera record itself, so it shows later changes of that
    // record too.
    EXPECT_EQ(p->pstruSensor, NQ_GetCameraInfo("D1", 1));
    EXPECT_EQ(NQ_GetSplitCamCfg("D1", 9), nullptr);
    // These lists are part of the device record and are there even though no item for them was
    // read.
    EXPECT_NE(NQ_GetInnerIotInfo("D1"), nullptr);
    EXPECT_NE(NQ_GetAlarmPolicyList("D1"), nullptr);
    EXPECT_NE(NQ_GetTimerPolicyList("D1"), nullptr);
    EXPECT_EQ(NQ_GetTimerPolicyList("Nobody"), nullptr);
    EXPECT_EQ(NQ_GetChannel("D1_1"), nullptr);
    EXPECT_EQ(NQ_CheckBoolLocalNet(nullptr), 0);
}

// No slots are filled here. Camera, policy and function getters answer null for a channel, the
// camera count falls back to 1, and the timer list to that of the recorder.
TEST_F(CfgGettersTest, RecorderChannelsAreNotFoundUntilTheChannelConfigurationExists) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Nvr1");
    n->struDevInfo.DevType = 3103;
    nqfake::LogCapture log;
    EXPECT_EQ(NQ_GetInnerIotInfo("Nvr1_2"), nullptr);
    EXPECT_EQ(NQ_GetCameraInfo("Nvr1_2", 0), nullptr);
    EXPECT_EQ(NQ_GetCameraCnt("Nvr1_2"), 1);
    EXPECT_EQ(NQ_GetAlarmPolicyList("Nvr1_2"), nullptr);
    EXPECT_TRUE(log.Contains("Not found channel[Nvr1-2] config "));
    EXPECT_TRUE(log.Contains("Not found linkage config Nvr1-2"));
    EXPECT_EQ(NQ_GetTimerPolicyList("Nvr1_2"), &n->struTimePolicyList) << "falls back to the recorder's own list";
    cfg_UnloadPeerConfig("Nvr1");
    // Unloading a recorder is passed on to the channel configuration as well, which reports here
    // that it isn't running.
    EXPECT_TRUE(log.Contains("Work thread not run"));
}

// The recorder branches reach the channel configuration through its slots.
TEST_F(CfgGettersTest, RecorderChannelsComeFromTheChannelConfiguration) {
    // Static, because the slots are plain function pointers: a lambda converts to one only without
    // captures, and statics can be used without capturing them.
    static stru_CFG_CAMERA_NODE s_cam = {};
    static stru_QUIL_LIST s_policies = {};
    static std::vector<std::string> s_asked;
    s_asked.clear();
    stru_NVRCFG_CHANNEL_SLOTS slots = {};
    // Knows channel 2 of Nvr1 alone. For channel 5 it returns -1, which the getter turns into 1.
    slots.pfunGetChannelCameraCount = [](const char *d, int ch) {
        return std::string(d) == "Nvr1" && ch == 2 ? 3 : -1;
    };
    slots.pfunGetCameraCacheConfig = [](const char *d, int ch, int cam) -> stru_CFG_CAMERA_NODE * {
        s_asked.push_back(std::string(d) + "-" + std::to_string(ch) + "-" + std::to_string(cam));
        return &s_cam;
    };
    // Answers for kind 0x40 and nothing else, so the alarm policy getter must ask with that kind
    // to get the list.
    slots.pfunGetChannelPolicyList = [](const char *, int, uint32_t kind) -> stru_QUIL_LIST * {
        return kind == 0x40 ? &s_policies : nullptr;
    };
    slots.pfunPostUnloadPeerConfig = [](const char *) { return 0; };
    NvrCfg_FillChannelSlots(&slots);
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "Nvr1");
    // Type 4 counts as a recorder just as 3103 does in the test before.
    n->struDevInfo.DevType = 4;
    EXPECT_EQ(NQ_GetCameraCnt("Nvr1_2"), 3);
    EXPECT_EQ(NQ_GetCameraCnt("Nvr1_5"), 1);
    EXPECT_EQ(NQ_GetCameraInfo("Nvr1", 1), &s_cam);
    EXPECT_EQ(NQ_GetAlarmPolicyList("Nvr1_2"), &s_policies);
    // Comparing the whole list also proves that the count and policy getters made no camera
    // request.
    EXPECT_EQ(s_asked, (std::vector<std::string>{"Nvr1-0-1"})) << "channel -1 counts as 0";
    nqfake::LogCapture log;
    cfg_UnloadPeerConfig("Nvr1");
    EXPECT_TRUE(log.Contains("Unload peer[Nvr1] config"));
    // Clears the slots, so that later tests don't reach this test's functions and statics.
    NvrCfg_FillChannelSlots(nullptr);
}

// The application walks records without a lock while the store re-reads items and reuses nodes: pointers it got
// stay valid (entries are never freed, replaced texts are retired, not freed).
TEST_F(CfgGettersTest, GettersStayReadableWhileNodesAreReusedAndItemsReread) {
    // D0 exists before the reader starts; D1 first appears while it is running, so the
    // unknown-device answers are covered too.
    Cfg_FindAndCreatPeerDevNode("G", "D0");
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> reads{0};
    std::thread reader([&] {
        while (!stop) {
            for (const char *did : {"D0", "D1"}) {
                // The name may be rewritten during the read, so the length is bounded by the field
                // and doesn't depend on finding a terminator.
                if (stru_NQ_DEVICE_INFO *d = NQ_GetDevInfo(did)) reads += strnlen(d->DevName, sizeof(d->DevName));
                if (stru_CFG_CAMERA_NODE *c = NQ_GetCameraInfo(did, 0)) {
                    stru_QUIL_LIST_ITER it;
                    for (auto *s = static_cast<stru_NQ_STREAM_NODE *>(Quil_ListLoopHead(&c->struStreamerList, &it));
                         s != nullptr;
                         s = static_cast<stru_NQ_STREAM_NODE *>(Quil_ListLoopNext(&c->struStreamerList, &it)))
                        reads += s->Width;
                }
                if (stru_NQ_INNERIOT_INFO *io = NQ_GetInnerIotInfo(did)) {
                    stru_QUIL_LIST_ITER it;
                    for (auto *a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopHead(&io->struAIIoTList, &it));
                         a != nullptr;
                         a = static_cast<stru_CFG_AIIOT_NODE *>(Quil_ListLoopNext(&io->struAIIoTList, &it))) {
                        // The pointer is read once, so the null check and the read below use the
                        // same text even if the writer replaces it in between.
                        const char *p = a->Prop;
                        if (a->uiUsed != 0 && p != nullptr) reads += strnlen(p, 8);
                    }
                }
            }
        }
    });
    for (int i = 0; i < 10000; ++i) {
        const char *did = i % 2 == 0 ? "D0" : "D1";
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", did);
        // The second stream id changes from round to round: D0 gets 0 and 2 in turn, D1 gets 1 and
        // 3, so stream nodes are matched and rearranged under the reader.
        ApplyItem(n, CFG_BIT_CAMERA,
                  R"({"Sign":"1","CamList":[{"CamId":"0","Streamers":[{"StreamID":"0",
            "Width":"640"},{"StreamID":")" +
                      std::to_string(i % 4) + R"("}]}]})");
        Quil_MutexLock(n->hMutex);
        Cfg_FindOrCreatAIIoTNode(&n->struInIot, 1013, 0);
        // From 0 to 299 characters, so the property text changes its length and has to be replaced
        // again and again.
        std::string prop(static_cast<size_t>(i % 300), 'p');
        Cfg_SetAIIoTNodeProp(&n->struInIot, 1013, 0, ("{\"a\":\"" + prop + "\"}").c_str());
        Quil_MutexUnLock(n->hMutex);
        // The rounds 4, 9, 14, 19 fall on D0 and D1 in turn, so both records are reused.
        if (i % 5 == 4) cfg_UnloadPeerConfig(did);  // a reuse costs a folder: one in five keeps the test fast
    }
    // Must come before the join, as the reader loops until it sees the flag.
    stop = true;
    reader.join();
    SUCCEED() << reads.load();
}

}  // namespace
