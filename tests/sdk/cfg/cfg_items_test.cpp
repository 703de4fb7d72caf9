// The Device, Camera and System items: the written member order and number forms (judged with jq), and the readers'
// rules for missing members, defaults and camera matching.
#include "cfg_test_util.h"

namespace {

using cfgtest::StoreTest;

// Feeds JSON items to the readers and looks at the results in the records and in the files saved
// from them. The writer test applies one item of each kind, saves once and lets jq report member
// order and number forms. The device and system readers are called directly on a local record,
// which shows what a second read keeps or clears. Camera items go through the store, because some
// abilities are worked out over all cameras or lenses and are read back with the getters.
class CfgItemsTest : public StoreTest {
protected:
    stru_CFG_PEERDEV_NODE *m_n = nullptr;
    // The base has to prepare the store before a record can be created in it.
    void SetUp() override {
        StoreTest::SetUp();
        m_n = Cfg_FindAndCreatPeerDevNode("G", "D1");
        ASSERT_NE(m_n, nullptr);
    }
    // Quoted for the shell, since the result is pasted into a jq command line.
    std::string File(const char *name) { return "'" + DevDir("D1") + "/" + name + "'"; }
};

TEST_F(CfgItemsTest, WrittenFilesKeepTheMemberOrderAndWriteNumbersAsText) {
    // The items name just a few members; the writer puts out the full set all the same, as the
    // lists below show.
    ApplyItem(m_n, CFG_BIT_DEVICE, R"({"Sign":"1","DevName":"N","SimSlots":[{"SimSlotId":"1","ICCID":"I"}]})");
    ApplyItem(m_n, CFG_BIT_CAMERA, R"({"Sign":"2","CamList":[{"CamId":"0","Sensor":{"CurZoomValue":"1.5",
        "Lens":[{"LenID":"1","LensType":"1"}]},"Streamers":[{"StreamID":"0"}],"AudioList":[{"StreamID":"0"}],
        "PrivacyList":[{"RegionID":"1","RegionPoints":[{"x":"0.5","y":"0.25"}]}]}]})");
    ApplyItem(m_n, CFG_BIT_SYSTEM, R"({"Sign":"3","AppID":"A"})");
    Cfg_SavePeerDeviceItemFile(m_n);
    // keys_unsorted gives the members in file order, whereas keys would sort them and hide a
    // change of order.
    EXPECT_EQ(Shell("jq -c keys_unsorted " + File("devcfg.db")),
              R"(["Sign","EncAbility","OTAAbility","OTAType","WifiSetAbility","EnergyType","AwakeAbility",)"
              R"("AOVAbility","SwitchAOVFrameRateAbility","MicVolumeAbility","SIMAbility","OneClickShowAbility",)"
              R"("LogCollectAbility","Powersupply","SupplyShowPowerAbility","DualFrequency","ApSetPasswd",)"
              R"("TimerOpenAbility","PowerLevel","SdkVersion","DevVersion","OldDevFlag","DevName","OsType",)"
              R"("DevType","AwakeInterval","MaxSessionCnt","AliveSessionCnt","WifiStrength","AutoSync","DevModel",)"
              R"("SSID","MacAddr","DstArea","Dst","DstUseFlag","TimeMode","StatusLedMode","SimSlotCnt",)"
              R"("WorkSimSlotId","IMEI","Language","PromptSet","ApHasPassWd","AOVFrameInterval","SimSlots",)"
              R"("MulMedia","OrderId","ConfigMD5","InitCfgMD5","WChanID"])");
    // Domain isn't among the stored members, so it doesn't come back from this file.
    EXPECT_EQ(Shell("jq -c '.MulMedia|keys_unsorted' " + File("devcfg.db")),
              R"(["Port","Ipv4","ReSource","EncType","EncKey","EncLv"])");
    // paths(numbers) yields the path of every JSON number, so an empty list means that all numbers
    // were written as text.
    EXPECT_EQ(Shell("jq -e '[paths(numbers)]|length==0' " + File("devcfg.db")), "true");
    // The system item has a file of its own, apart from the device item, although both fill the
    // same device record.
    EXPECT_EQ(Shell("jq -c keys_unsorted " + File("companycfg.db")),
              R"(["Sign","CompanyID","AppID","AblPlatType","AblPlatAddr","PqlinkPort","PqLinkAddr","CTEI",)"
              R"("DevThirdSn","GroupId","DID"])");
    EXPECT_EQ(Shell("jq -c '.CamList[0]|keys_unsorted' " + File("camercfg.db")),
              R"(["CamId","StreamCount","PIPAblity","VoicePlayAbility","MicroPhoneAbility","OSDSetAbility",)"
              R"("IRRedAbility","InversionAbility","MirrorAbility","StorageAbility","WDRAbility","HDRAbility",)"
              R"("FullColorMode","HumanRgnAblity","OSDAblity","PTZMode","AntiFlickerAbility","PrivacyMaskAbility",)"
              R"("OSDName","OSDPosition","OSDCustomSwitch","OSDCommonSwitch","Sensor","MicroPhoneStatus",)"
              R"("CamStatus","InversionType","MirrorType","IRRedMode","ScanFrequery","StorageStatus","Volumn",)"
              R"("WDRMode","HDRMode","PlayMode","RingToneSetAbility","RingToneDecAbility","AudioList",)"
              R"("PrivacyList","Streamers"])");
    EXPECT_EQ(Shell("jq -c '.CamList[0].Streamers[0]|keys_unsorted' " + File("camercfg.db")),
              R"(["ResolutionAbility","EncAbility","HideFlag","StreamID","Resolution","Width","Height","EncType",)"
              R"("SmartEncFlag","Quality","FrameRate","BiteRate","RateType","FrameInterval","Circle","Distortion"])")
        << "a lens with a type adds the circle and distortion";
    // The camera file has two exceptions to numbers as text. The zoom value came in as the text
    // "1.5" and goes out as a number, while the region points, also fractions, stay text because
    // they aren't listed.
    EXPECT_EQ(Shell("jq -c '[paths(numbers)|map(tostring)|join(\".\")]' " + File("camercfg.db")),
              R"(["CamList.0.Sensor.CurZoomValue","CamList.0.Sensor.CombineFlag"])");
}

// One row reads two items into the same record, one after the other. What the first sets and the
// second leaves out shows whether a member is kept, cleared or given its default.
struct DeviceCase {
    const char *pcName;
    const char *pcStored;  // read first
    const char *pcItem;    // then this
    std::function<void(const stru_NQ_DEVICE_INFO &)> check;
};

TEST_F(CfgItemsTest, DeviceAndSystemReadersFollowTheirDefaults) {
    const DeviceCase cases[] = {
        {"LogCollectAbility defaults to 1", "{}", "{}",
         [](const stru_NQ_DEVICE_INFO &d) { EXPECT_EQ(d.LogCollectAbility, 1u); }},
        {"LogCollectAbility 0 is read", "{}", R"({"LogCollectAbility":"0"})",
         [](const stru_NQ_DEVICE_INFO &d) { EXPECT_EQ(d.LogCollectAbility, 0u); }},
        {"MicVolumeAbility kept when missing", R"({"MicVolumeAbility":"3"})", "{}",
         [](const stru_NQ_DEVICE_INFO &d) { EXPECT_EQ(d.MicVolumeAbility, 3u); }},
        {"a wrong type reads as missing", R"({"PowerLevel":"5"})", R"({"PowerLevel":{"x":1},"DevName":7})",
         [](const stru_NQ_DEVICE_INFO &d) {
             // The stored 5 doesn't survive: an object in place of a text counts as a missing
             // member, and a missing power level reads as 0.
             EXPECT_EQ(d.PowerLevel, 0u);
             EXPECT_STREQ(d.DevName, "");
         }},
        {"SIMCard text gives one slot", "{}", R"({"SIMCard":"8986","SimSlotCnt":"3","WorkSimSlotId":"2"})",
         [](const stru_NQ_DEVICE_INFO &d) {
             // The card text takes precedence over the item's own numbers: the count of 3 and the
             // working slot 2 are replaced by one slot with id 0.
             EXPECT_EQ(d.SimSlotCnt, 1u);
             EXPECT_EQ(d.WorkSimSlotId, 0u);
             // Stops the check on an empty list, whose head would otherwise be followed below.
             ASSERT_EQ(d.struSimSlotList.uiCount, 1u);
             auto *s = static_cast<stru_NQ_SIMSLOT_NODE *>(d.struSimSlotList.pstruHead->pvOwner);
             EXPECT_EQ(s->SimSlotId, 0);
             EXPECT_STREQ(s->ICCID, "8986");
         }},
        {"missing MulMedia clears six fields but not Domain",
         R"({"MulMedia":{"Port":"9","Ipv4":"1.1.1.1","ReSource":"R","EncType":"49","EncKey":"K","EncLv":"L"}})", "{}",
         [](const stru_NQ_DEVICE_INFO &d) {
             EXPECT_EQ(d.struMulMedia.MediaPort, 0u);
             EXPECT_EQ(d.struMulMedia.EncType, 0);
             EXPECT_STREQ(d.struMulMedia.MediaIP, "");
             EXPECT_STREQ(d.struMulMedia.ResourceID, "");
             EXPECT_STREQ(d.struMulMedia.EncKey, "");
             EXPECT_STREQ(d.struMulMedia.EncLoad, "");
             // The loop puts this text in before the first read. It outlives both reads, as the
             // item has no member for it and the clearing leaves it out.
             EXPECT_STREQ(d.struMulMedia.Domain, "kept.example");
         }},
        {"AutoUpgradeFlag needs its trailing space", "{}", R"({"AutoUpgradeFlag":"1","AutoUpgradeWeekDay ":"3"})",
         [](const stru_NQ_DEVICE_INFO &d) {
             // The key without the space is not recognised, so its "1" is ignored, while the
             // weekday key with the space is read.
             EXPECT_EQ(d.AutoUpgradeFlag, 0u);
             EXPECT_EQ(d.AutoUpgradeWeekDay, 3u);
         }},
        {"texts are cut to their field", "{}",
         R"({"DevName":"0123456789012345678901234567890123456789012345678901234567890123456789"})",
         [](const stru_NQ_DEVICE_INFO &d) { EXPECT_EQ(strlen(d.DevName), 63u); }},
    };
    for (const DeviceCase &c : cases) {
        SCOPED_TRACE(c.pcName);
        // Starts from zero for every case, so a value can come only from the two reads or the
        // domain set below.
        stru_NQ_DEVICE_INFO d = {};
        snprintf(d.struMulMedia.Domain, sizeof(d.struMulMedia.Domain), "kept.example");
        for (const char *text : {c.pcStored, c.pcItem}) {
            ST_KESTA_JSON *j = Kesta_Json_Parse(text);
            // The sign pointer may be null when the caller has no use for the sign.
            Cfg_ParseDeviceJsonObject(&d, nullptr, j);
            // The tree is gone before the record is checked, so the reader must have copied the
            // texts into it.
            Kesta_Json_Delete(j);
        }
        // Must run before the slots are freed, as one check looks into that list.
        c.check(d);
        while (void *p = Quil_list_NodeRmvHead(&d.struSimSlotList)) free(p);
    }

    stru_NQ_DEVICE_INFO d = {};
    uint32_t uiSign = 0;
    ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"Sign":"5","GroupId":"G1","CTEI":"C1"})");
    Cfg_ParseSystemJsonObject(&d, &uiSign, j);
    Kesta_Json_Delete(j);
    // A number where a text is expected counts as missing. The group id is kept in that case, but
    // the absent CTEI is cleared: the two follow different rules.
    j = Kesta_Json_Parse(R"({"GroupId":3})");
    Cfg_ParseSystemJsonObject(&d, nullptr, j);
    Kesta_Json_Delete(j);
    // The second read got no sign pointer, so the 5 from the first one is still there.
    EXPECT_EQ(uiSign, 5u);
    EXPECT_STREQ(d.GroupId, "G1") << "a System item without a GroupId text keeps it";
    EXPECT_STREQ(d.CTEI, "") << "one without CTEI clears it";
    // Having no item at all is accepted and returns 0.
    EXPECT_EQ(Cfg_ParseSystemJsonObject(&d, nullptr, nullptr), 0);
}

// Covers values that the reader derives instead of copying. Two lenses without focal lengths have
// equal bounds and give zoom ability 4; once one of them ranges from 2.8 to 12 the result is 1.
TEST_F(CfgItemsTest, CameraReaderRules) {
    struct Case {
        const char *pcName;
        const char *pcItem;
        std::function<void(stru_CFG_PEERDEV_NODE *)> check;
    } cases[] = {
        {"flat form is camera 0", R"({"Sign":"1","StreamCount":"2"})",
         [](stru_CFG_PEERDEV_NODE *n) {
             EXPECT_EQ(n->struCamInfo.CamCnt, 1);
             ASSERT_NE(NQ_GetCameraInfo("D1", 0), nullptr);
             EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->StreamCount, 2u);
             // The item names neither this member nor the PTZ mode, so 1 and 3 are the reader's
             // defaults.
             EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->OSDAblity, 1u);
             EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->PTZMode, 3u);
         }},
        {"one PTZ camera of two gives both PositionAbility 2",
         R"({"Sign":"1","CamList":[{"CamId":"0"},{"CamId":"1","SupportPtz":"1"}]})",
         [](stru_CFG_PEERDEV_NODE *) {
             // Camera 0 has no PTZ itself. It gets the 2 because the value is decided over all
             // cameras of the item.
             EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->PositionAbility, 2u);
             EXPECT_EQ(NQ_GetCameraInfo("D1", 1)->PositionAbility, 2u);
         }},
        {"two lenses with equal bounds give ZoomAbility 4",
         R"({"Sign":"1","CamList":[{"CamId":"0","Sensor":{"Lens":[{"LenID":"1"},{"LenID":"2"}]}}]})",
         [](stru_CFG_PEERDEV_NODE *) { EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->ZoomAbility, 4); }},
        {"a lens with a range gives ZoomAbility 1",
         R"({"Sign":"1","CamList":[{"CamId":"0","Sensor":{"Lens":[{"LenID":"1","MinLenFocalLenth":"2.8",
            "MaxLenFocalLenth":"12"},{"LenID":"2"}]}}]})",
         [](stru_CFG_PEERDEV_NODE *) { EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->ZoomAbility, 1); }},
        {"human region ability gives PlayMode 3", R"({"Sign":"1","CamList":[{"CamId":"0","HumanRgnAblity":"1"}]})",
         [](stru_CFG_PEERDEV_NODE *) { EXPECT_EQ(NQ_GetCameraInfo("D1", 0)->PlayMode, 3u); }},
        {"VideoEncAbility stands in for EncAbility",
         R"({"Sign":"1","CamList":[{"CamId":"0","Streamers":[{"StreamID":"0","VideoEncAbility":"5"}]}]})",
         [](stru_CFG_PEERDEV_NODE *) {
             auto *s =
                 static_cast<stru_NQ_STREAM_NODE *>(NQ_GetCameraInfo("D1", 0)->struStreamerList.pstruHead->pvOwner);
             EXPECT_EQ(s->EncAbility, 5u);
         }},
        {"a CamList element that is no object is skipped", R"({"Sign":"1","CamList":["x",{"CamId":"4"}]})",
         [](stru_CFG_PEERDEV_NODE *n) {
             // The skipped element takes no place in the list, and the remaining camera is found
             // by its id 4, not by its position.
             EXPECT_EQ(n->struCamInfo.struCamList.uiCount, 1u);
             EXPECT_NE(NQ_GetCameraInfo("D1", 4), nullptr);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        // Unloading alone would keep the nodes for reuse, so a restart follows to keep the cameras
        // of one case out of the next.
        cfg_UnloadPeerConfig("D1");
        Restart();  // fresh camera nodes for every case
        // The old pointer belongs to the store before the restart, so the record is fetched again.
        m_n = Cfg_FindAndCreatPeerDevNode("G", "D1");
        ApplyItem(m_n, CFG_BIT_CAMERA, c.pcItem);
        c.check(m_n);
    }
}

// Devices that number their cameras from 1 must not grow the camera list at each read.
TEST_F(CfgItemsTest, CamerasAreMatchedByTheirIdAcrossReads) {
    // Neither id equals its position in the list, so a reader that matched by position would miss
    // camera 2.
    for (int i = 0; i < 3; ++i) {
        ApplyItem(m_n, CFG_BIT_CAMERA,
                  R"({"Sign":"1","CamList":[{"CamId":"1","Volumn":"10"},{"CamId":"2","Volumn":"20"}]})");
    }
    // Adding cameras at each read would give 6 here.
    EXPECT_EQ(m_n->struCamInfo.struCamList.uiCount, 2u);
    EXPECT_EQ(NQ_GetCameraInfo("D1", 2)->Volumn, 20u);
    // The item has no CamCnt; the 2 comes from the cameras listed in it.
    EXPECT_EQ(NQ_GetCameraCnt("D1"), 2);
}

}  // namespace
