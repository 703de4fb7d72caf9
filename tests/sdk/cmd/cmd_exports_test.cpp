// Exports: argument checks, old-protocol devices, results when nothing could be queued, recorder bindings.
#include <cstring>

#include "cmd_test_util.h"

namespace {

using cmdtest::CmdTest;

class CmdExportsTest : public CmdTest {};

using Export = std::function<int(uint32_t, const char *)>;

// Each entry leaves open just the request id and the device id and fixes the other arguments, so
// one loop can drive exports of quite different signatures and compare their results.
const struct {
    const char *name;
    Export call;
} kExports[] = {
    {"NQ_GetPeerZoneAndTime", [](uint32_t i, const char *d) { return NQ_GetPeerZoneAndTime(i, d); }},
    {"NQ_SetPeerZoneAndTime",
     [](uint32_t i, const char *d) { return NQ_SetPeerZoneAndTime(i, d, "t", 0, 0, 0, "a", 0); }},
    {"NQ_FormatPeerTfCard", [](uint32_t i, const char *d) { return NQ_FormatPeerTfCard(i, d); }},
    {"NQ_GetPeerTfCardInf", [](uint32_t i, const char *d) { return NQ_GetPeerTfCardInf(i, d); }},
    {"NQ_GetPeerWifiList", [](uint32_t i, const char *d) { return NQ_GetPeerWifiList(i, d); }},
    {"NQ_GetPeerCurNetInfo", [](uint32_t i, const char *d) { return NQ_GetPeerCurNetInfo(i, d); }},
    {"NQ_SetPeerWifi", [](uint32_t i, const char *d) { return NQ_SetPeerWifi(i, d, "s", "p"); }},
    {"NQ_GetIotsStatus", [](uint32_t i, const char *d) { return NQ_GetIotsStatus(i, d); }},
    {"NQ_SetPeerReboot", [](uint32_t i, const char *d) { return NQ_SetPeerReboot(i, d); }},
    {"NQ_SetPeerCamStatus", [](uint32_t i, const char *d) { return NQ_SetPeerCamStatus(i, d, 0, 1); }},
    {"NQ_SwitchPeerCamLen", [](uint32_t i, const char *d) { return NQ_SwitchPeerCamLen(i, d, 1); }},
    {"NQ_SetPeerWaitSleepTime", [](uint32_t i, const char *d) { return NQ_SetPeerWaitSleepTime(i, d, 1); }},
    {"NQ_StartPeerPtz", [](uint32_t i, const char *d) { return NQ_StartPeerPtz(i, d, 1, 1, 1); }},
    {"NQ_StopPtzOption", [](uint32_t i, const char *d) { return NQ_StopPtzOption(i, d); }},
    {"NQ_SetPeerInIotProp", [](uint32_t i, const char *d) { return NQ_SetPeerInIotProp(i, d, 1, 1, "{}"); }},
    {"NQ_SetPeerInIotBuss", [](uint32_t i, const char *d) { return NQ_SetPeerInIotBuss(i, d, 1093, 1, "b"); }},
    {"NQ_SetPeerDevName", [](uint32_t i, const char *d) { return NQ_SetPeerDevName(i, d, "n"); }},
    {"NQ_SetLowPowerDevAwake", [](uint32_t i, const char *d) { return NQ_SetLowPowerDevAwake(i, d); }},
    {"NQ_SearchNVRSubDevice", [](uint32_t i, const char *d) { return NQ_SearchNVRSubDevice(i, d, 5); }},
    {"NQ_SetChannelName", [](uint32_t i, const char *d) { return NQ_SetChannelName(i, d, "c"); }},
    // the record requests (records of zeros are valid ones)
    {"NQ_SetGBCfgInfo",
     [](uint32_t i, const char *d) {
         // Static and const: one zeroed record serves every call of this entry, and no run can
         // change what the next one sends.
         static const stru_ST_NQ_GB_CONFIG s_gb = {};
         return NQ_SetGBCfgInfo(i, d, &s_gb);
     }},
    {"NQ_SetPeerCamEncParam",
     [](uint32_t i, const char *d) {
         static const stru_NQ_STREAM_NODE s_stream = {};
         return NQ_SetPeerCamEncParam(i, d, 0, 0, &s_stream);
     }},
    {"NQ_SetAudioParam",
     [](uint32_t i, const char *d) {
         static const ST_NQ_AUDIO_NODE s_audio = {};
         return NQ_SetAudioParam(i, d, &s_audio);
     }},
    {"NQ_AddPeerPtzCruise",
     [](uint32_t i, const char *d) {
         static const stru_CFG_CRUISE_NODE s_cruise = {};
         return NQ_AddPeerPtzCruise(i, d, &s_cruise);
     }},
    {"NQ_DeletePeerPtzCruise", [](uint32_t i, const char *d) { return NQ_DeletePeerPtzCruise(i, d, 1); }},
    {"NQ_SetTimerPolicy",
     [](uint32_t i, const char *d) {
         static const str_nq_timepolicy_node s_policy = {};
         return NQ_SetTimerPolicy(i, d, &s_policy);
     }},
    {"NQ_DeleteTimerPolicy", [](uint32_t i, const char *d) { return NQ_DeleteTimerPolicy(i, d, 1); }},
    {"NQ_SetAlarmPolicy",
     [](uint32_t i, const char *d) {
         // This record can't stay all zeros: an alarm policy of type 0 is refused with -1, which
         // would hide whether the device id or the link gave the result.
         stru_NQ_AlarmPolicy_Node p = {};
         p.AIIoTType = 1000;
         return NQ_SetAlarmPolicy(i, d, &p);
     }},
    {"NQ_DeleteAlarmPolicy", [](uint32_t i, const char *d) { return NQ_DeleteAlarmPolicy(i, d, 1000, 0, 1); }},
    {"NQ_SetNVRIngnorePrompt", [](uint32_t i, const char *d) { return NQ_SetNVRIngnorePrompt(i, d, 1); }},
    {"NQ_AddFenceCoordinate", [](uint32_t i, const char *d) { return NQ_AddFenceCoordinate(i, d, 1, nullptr); }},
    {"NQ_DelFenceCoordinate", [](uint32_t i, const char *d) { return NQ_DelFenceCoordinate(i, d, nullptr, 0); }},
    {"NQ_ChangeFenceCoordinate",
     [](uint32_t i, const char *d) { return NQ_ChangeFenceCoordinate(i, d, 1, 1, nullptr); }},
    {"NQ_SetPeerEnergyModelParam",
     [](uint32_t i, const char *d) {
         static const stru_CFG_ENERGY_MODE_NODE s_mode = {};
         return NQ_SetPeerEnergyModelParam(i, d, &s_mode);
     }},
};

// DEV1 is a known peer with room to send, so the -1 results come from the id check alone and not
// from a missing device.
TEST_F(CmdExportsTest, ANullOrRefusedDeviceIdSendsNothing) {
    AddPeer("DEV1");
    for (const auto &e : kExports) {
        SCOPED_TRACE(e.name);
        // The cast is needed because the braced list must have a single element type; a bare
        // nullptr beside string literals would not compile. The ids cover null, empty, a space,
        // path characters, and a quote with braces that would end the JSON string it is put into.
        for (const char *did : {static_cast<const char *>(nullptr), "", "DEV 1", "../etc", "DEV1\"}"}) {
            EXPECT_EQ(e.call(1, did), -1);
        }
    }
    // Checked once behind the loop, so it covers all entries: a refused call must neither send nor
    // leave a node that waits for an answer.
    EXPECT_TRUE(TakeSent().empty());
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
    // Tested apart from the table because it takes no request id and so doesn't fit the Export
    // signature.
    EXPECT_EQ(NQ_SendCustomData(nullptr, nullptr, 0), -1);
}

TEST_F(CmdExportsTest, NothingQueuedGivesMinusOneAndLeavesNoNode) {
    AddPeer("DEV1", 0);  // busy peer and a link that is not signed in: nothing is queued
    nqfake::GetState().bLinkAuthorised = false;
    for (const auto &e : kExports) {
        SCOPED_TRACE(e.name);
        // The names are wrapped in std::string so that == compares text; on two const char
        // pointers it would compare addresses.
        if (std::string(e.name) == "NQ_SetPeerZoneAndTime" || std::string(e.name) == "NQ_SetGBCfgInfo") {
            EXPECT_EQ(e.call(2, "DEV1"), 0);  // kept for the resend: its answer can still come
            continue;
        }
        EXPECT_EQ(e.call(2, "DEV1"), -1);
    }
    // One node for each of the two kept requests. They share id 2 and device DEV1, yet neither
    // pushes the other out, and the entries that gave -1 have left nothing.
    EXPECT_EQ(Cmd_CountPendingNodes(), 2u);
}

TEST_F(CmdExportsTest, OldProtocolDevicesGetTheirValueWithoutASend) {
    // The last argument marks the device as one of the old protocol. It is also added as a peer,
    // so the missing sends below come from that flag and not from a missing connection.
    AddDevice("OLD1", 0, 1, 1);
    AddPeer("OLD1");
    EXPECT_EQ(NQ_ReturnToFactorySettings(3, "OLD1"), 0);
    EXPECT_EQ(NQ_TurnPeerPtzToPresetPoint(3, "OLD1", 1), 0);
    EXPECT_EQ(NQ_SetLowPowerDevAwake(3, "OLD1"), 0);
    // The value for an old device is fixed per export: the three calls above report 0 although
    // nothing goes out, this one and the reboot report -1.
    EXPECT_EQ(NQ_GetHistoryConDevWifiList(3, "OLD1"), -1);
    EXPECT_EQ(NQ_SetPeerReboot(3, "OLD1"), -1);  // the old protocol is not spoken yet
    EXPECT_TRUE(TakeSent().empty());
    // Placed behind the check for an empty send list, since this request is handled like that of a
    // current device.
    EXPECT_EQ(NQ_SetPeerInIotBuss(3, "OLD1", 1000, 1, "b"), 0);  // does not look at the flag
}

TEST_F(CmdExportsTest, RecorderBindingChecksItsEntries) {
    AddPeer("AB12");
    stru_QUIL_LIST list = {};
    // A missing list and an empty one both give -2, which keeps bad entries apart from the -1 of a
    // bad device id.
    EXPECT_EQ(NQ_BindNVRChannels(4, "AB12", nullptr), -2);
    EXPECT_EQ(NQ_BindNVRChannels(4, "AB12", &list), -2);
    stru_NQ_NVR_BIND_NODE e = {};
    e.ChannelNum = 1;
    strcpy(e.SubDID, "S1");
    strcpy(e.UserName, "admin");
    memset(e.Passwd, 'x', sizeof(e.Passwd));  // no terminator inside the array
    // The link sits inside the entry, and NodeInit ties it to its owner e, so a walk over the list
    // gets back to the entry. The list holds a pointer to e itself, so later changes to e are seen
    // through it.
    auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode);
    Quil_list_NodeInit(link, &e);
    Quil_List_NodeAddTail(&list, link);
    EXPECT_EQ(NQ_BindNVRChannels(4, "AB12", &list), -2);
    EXPECT_TRUE(TakeSent().empty());
    // The same entry is still linked, so the password is all that differs between -2 and 0. The
    // copy writes 9 characters and a terminator; the 'x' bytes behind them stay and must not show
    // up in the request.
    strcpy(e.Passwd, "SubC4NARY");
    nqfake::LogCapture log;
    ASSERT_EQ(NQ_BindNVRChannels(4, "AB12", &list), 0);
    EXPECT_FALSE(log.Contains("C4NARY"));  // sent, never logged
    // Numbers travel as JSON strings: request id 4 becomes "4" and channel 1 becomes "1". The text
    // is compared whole, so the order of the members counts too.
    EXPECT_EQ(OnlySent(),
              R"({"METHOD":"A012","SEQID":"4","FROM":{"UserToken":"T"},"TO":{"DID":"AB12"},)"
              R"("BODY":{"BindChannels":[{"ChannelNum":"1","SubDID":"S1","UserName":"admin","Passwd":"SubC4NARY"}]}})");
}

TEST_F(CmdExportsTest, LocalExports) {
    const uint8_t aucData[3] = {1, 2, 3};
    // The same call is made before and after AddPeer: without a peer it gives 0, which is not an
    // error code, and with one it gives 5.
    EXPECT_EQ(NQ_SendCustomData("DEV1", aucData, 3), 0);  // no peer
    AddPeer("DEV1");
    EXPECT_EQ(NQ_SendCustomData("DEV1", aucData, 3), 5);
    EXPECT_EQ(NQ_FormatPeerDisk(5, "DEV1", nullptr), -1);
    AddDevice("DEV1");
    // Drops what was recorded up to here, so the list below holds the calls of NQ_SetPlayMode
    // alone.
    nqfake::Calls().Clear();
    EXPECT_EQ(NQ_SetPlayMode("DEV1", 0, 2), 0);
    // The order is part of the check: the value is stored first and the item is marked dirty after
    // it.
    EXPECT_EQ(TakeStore(), (std::vector<std::string>{"Cfg_SetPlayMode(DEV1,0,2)", "Cfg_SetPeerItemDirty(DEV1,2)"}));
}

}  // namespace
