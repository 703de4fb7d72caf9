// Every item's fixture read into a node and written back: the written member order and number forms (judged with
// jq), a second read and write giving the same bytes, the AI binary files, and the SIP password at rest.
#include "items_test_util.h"

namespace {

using itemstest::ItemsTest;

// LoadAndWrite uses this list twice, to copy the fixtures in and to collect the written texts, so
// a file named here needs a fixture of the same name. The scene policies are left out because
// their text is applied by hand, and their file joins the map separately.
const char *const kFiles[] = {"iniotcfg.db",  "iothubcfg.db", "timepolicy.db", "alarmpolicy.db", "scenemode.db",
                              "ptzcfg.db",    "ServerSetcfg.db", "aicfg.db",    "energymode.db",  "fence.db",
                              "gb.db",        "algorithm.db", "devappsetting.db", "devchargelist.db", "channel.db"};

// Works on device D3, because the base SetUp has already made the node of D1. D3's node does not
// exist until LoadAndWrite asks for it, so its files can be put in place first and are then read
// when the node is made.
class RoundTripTest : public ItemsTest {
protected:
    // Copies every fixture into D3's folder, loads the node (and the scene policies, which the loader never reads),
    // marks every item and writes the files. Gives the written texts by file name.
    std::map<std::string, std::string> LoadAndWrite(bool bCopy) {
        // Without the copy, the input is whatever the previous call wrote. The caller must restart
        // the store in between, or the node still in memory would be found instead of being read
        // from those files.
        if (bCopy) {
            for (const char *f : kFiles) WriteFile("D3", f, ReadFile(itemstest::Fixtures() + "/" + f));
        }
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D3");
        EXPECT_NE(n, nullptr);
        // The scene policies take the same two passes as the other items: the fixture's text
        // first, then the text that the first pass wrote.
        std::string scene = ReadFile((bCopy ? itemstest::Fixtures() : DevDir("D3")) + "/scenepolicy.db");
        ApplyItem(n, CFG_BIT_SCENEPOLICY, scene);
        Quil_MutexLock(n->hMutex);
        // Every flag is set whatever the load left in it, so what gets written does not depend on
        // which items count as changed. The node's mutex is held for the marking and given back
        // before the save.
        for (uint8_t &d : n->aucDirty) d = 1;
        Quil_MutexUnLock(n->hMutex);
        Cfg_SavePeerDeviceItemFile(n);
        std::map<std::string, std::string> out;
        for (const char *f : kFiles) out[f] = ReadFile(DevDir("D3") + "/" + f);
        out["scenepolicy.db"] = ReadFile(DevDir("D3") + "/scenepolicy.db");
        return out;
    }
    // The single quotes keep the path one word in the shell commands. They sit beside the filter's
    // own quotes, so the path itself must contain none.
    std::string F(const char *name) { return "'" + DevDir("D3") + "/" + name + "'"; }
};

// The first pass turns the fixtures into written files, and jq checks those for member order and
// number form. After a restart the second pass reads the written files and writes them again, and
// the two sets of texts are compared.
TEST_F(RoundTripTest, EveryItemIsWrittenInItsOrderAndReadsBackToTheSameBytes) {
    auto first = LoadAndWrite(true);
    // One jq question to one written file. The expected text is jq's compact output, so it must
    // have no blanks between members. Neighbouring raw strings are joined by the language into one
    // text.
    struct Order {
        const char *pcFile;
        const char *pcFilter;
        const char *pcKeys;
    };
    // keys_unsorted gives the members in file order, where plain keys would sort them and hide a
    // wrong order. Rows whose filter stands in brackets check several objects at once, such as the
    // top object and its first list entry, and expect an array of key lists.
    const Order orders[] = {
        {"iniotcfg.db", "keys_unsorted",
         R"(["PTZAbility","AttachPTZAbility","PTZSpeedAbility","MotionAbility","DoorbellAbility","RecordAbility",)"
         R"("PIRAbility","VoiceAlarmAbility","SnapshotAbility","BuzzerAbility","StatusLampAbility","LampAbility",)"
         R"("CloudRecordAbility","CloudSnapshotAbility","CameraAbility","EventAbility","SupportCloudFlag","Sign","IoTS"])"},
        {"iniotcfg.db", ".IoTS[0]|keys_unsorted", R"(["AIIoTType","AIIoTID","OpenFlag","Sign","Prop","Buss","AIBuss"])"},
        {"iniotcfg.db", ".IoTS[0].AIBuss.Algorithms[0]|keys_unsorted", R"(["AlgorithmID","WorkType","BaseAlgorithm"])"},
        {"iothubcfg.db", "keys_unsorted", R"(["Sign","IoTHubAbility","IoTHubMaxCount","IoTHubStatus","IoTs"])"},
        {"iothubcfg.db", ".IoTs[0]|keys_unsorted",
         R"(["AIIoTType","AIIoTID","IoTName","PowerLevel","OpenFlag","Enable","JoinTime","Prop"])"},
        {"timepolicy.db", ".Policys[0]|keys_unsorted",
         R"(["OpenFlag","PolicyID","PolicyName","Week","StartTime","EndTime","LoopType","Day","Action"])"},
        {"timepolicy.db", ".Policys[0].Action[0]|keys_unsorted", R"(["AIIoTType","AIIoTID","Output"])"},
        {"alarmpolicy.db", ".Policys[0]|keys_unsorted",
         R"(["AIIoTType","AIIoTID","OpenFlag","PolicyName","PolicyID","Prop","Events"])"},
        {"alarmpolicy.db", ".Policys[0].Events[0]|keys_unsorted",
         R"(["EventID","OpenFlag","Week","StartTime","EndTime","SpanFlag","Action","FenceID","SceneID","TriggerInfo"])"},
        {"alarmpolicy.db", "[.Policys[0].Events[0].TriggerInfo[]|keys_unsorted]",
         R"([["TriggerType","OpenFlag","EventID"],["TriggerType","OpenFlag"]])"},
        {"scenepolicy.db", ".Scene[0]|keys_unsorted", R"(["SceneID","SceneName","Action"])"},
        {"scenemode.db", "[keys_unsorted,(.Scene|keys_unsorted)]", R"([["Sign","Scene"],["CurrentMode","Param"]])"},
        {"ptzcfg.db", "keys_unsorted",
         R"(["Sign","SetPresetAbility","CruiseAbility","PositionAbility","PreSets","Cruises","WatchPoint"])"},
        {"ptzcfg.db", "[(.PreSets[0]|keys_unsorted),(.PreSets[0].Point|keys_unsorted)]",
         R"([["PresetId","Name","PicID","Point"],["X","Y","Z","FocalLen"]])"},
        {"ptzcfg.db", ".Cruises[0]|keys_unsorted",
         R"(["CruiseID","OpenFlag","Name","CriuseType","Speed","AutoHome","PresetPoints","Action"])"},
        {"ServerSetcfg.db", "[keys_unsorted,(.PackageList[0]|keys_unsorted)]",
         R"([["ResolutionLimit","IoTHubLimit","Sign","PackageList"],["PackageID","StartDate","ExpireDate","UID"]])"},
        {"aicfg.db", "keys_unsorted",
         R"(["Sign","AiPicMaxNum","AiFaceDiscernAbility","HumanCountAbility","AlarmSimilarity","InputSimilarity",)"
         R"("AiPicCnt","HumanCountFlag","HumanCountInterval","AutoInputFlag","TimerBuzzer","InputWidth","InputHeight",)"
         R"("InputQuality","SideDegree","PitchDegree","DeflectDegree","LableSign","AIPicSign","StayTime",)"
         R"("StayOpenFlag","HumanCountRegions"])"},
        {"energymode.db", "[keys_unsorted,(.Models[0]|keys_unsorted),(.Models[0].Action[0]|keys_unsorted)]",
         R"([["Sign","WorkType","CurModeId","SwithAbility","Models"],["ModeId","Uplevel","DownLevel","Action"],)"
         R"(["AIIoTType","AIIoTID","OutPut"]])"},
        {"fence.db", "[keys_unsorted,(.RegionInfo[0]|keys_unsorted)]",
         R"([["Sign","FenceAbility","RgnAbility","FenceMode","DirectAbility","RegionInfo"],)"
         R"(["RegionId","Direction","RegionPoints"]])"},
        {"gb.db", "[keys_unsorted,(.RemoteInf|keys_unsorted),(.Channel|length)]",
         R"([["Sign","EnableFlag","Enable35114","RefreshContact","StreamId","SipProtocal","RemotePswd","Channel",)"
         R"("AlarmChannel","RemoteInf","LocalInf","RegistInterval","RegistExpire","HeartBeat","HeartBeatTimeouts"],)"
         R"(["GBID","IpAddr","Domain"],33])"},
        {"algorithm.db", "[keys_unsorted,(.EventIDs[-1]|keys_unsorted),(.ServiceIDs[0]|keys_unsorted)]",
         R"([["Sign","EventIDs","ServiceIDs"],["EventID","AIIoTType","OpenFlag","Name"],["OpenFlag","ServiceID"]])"},
        {"devappsetting.db", "keys_unsorted",
         R"(["Sign","VideoResample","JpgResample","ResampleHight","ResampleWidth","LampFlag","LightMaxTime",)"
         R"("LightLevelMode","PlayRestrictionFlag","PlayLenth","ClickAlarm","PriorStreamID","ScreenSplit",)"
         R"("EncoderID","AutoSwitchMode"])"},
        {"devchargelist.db", "[keys_unsorted,(.Packages[0]|keys_unsorted)]",
         R"([["Sign","AutoPayStatus","DayExpireFlag","EventExpireFlag","Packages"],)"
         R"(["PackageID","Status","DefaultOpenFlag","Duration","BuyTime","ActiveTime","ExpireTime","PoID",)"
         R"("PayMode","AutoPayFlag","OpenSrcType","OrderID","PackageName","Ptype","Account","ByUid","EventIDs",)"
         R"("ServiceIDs"]])"},
        {"channel.db", "[keys_unsorted,(.Channs[0]|keys_unsorted)]",
         R"([["Sign","Channs","MaxChans"],["ChanID","Name","DevID","BID"]])"},
    };
    // jq reads the files on disk, which still hold the first pass's texts here, so these checks
    // have to come before the second pass writes over them.
    for (const Order &o : orders) {
        EXPECT_EQ(Shell("jq -c '" + std::string(o.pcFilter) + "' " + F(o.pcFile)), o.pcKeys) << o.pcFile;
    }
    for (const auto &f : first) {
        // paths(numbers) finds each bare JSON number, and its path is joined with points: the Z of
        // the first preset gives "PreSets.0.Point.Z". Only the two values of that preset point may
        // be bare; in the other files numbers are written as strings, so their list is empty.
        std::string expect = f.first == "ptzcfg.db" ? R"(["PreSets.0.Point.Z","PreSets.0.Point.FocalLen"])" : "[]";
        EXPECT_EQ(Shell("jq -c '[paths(numbers)|map(tostring)|join(\".\")]' " + F(f.first.c_str())), expect)
            << f.first;
    }
    // Number texts: fractions as "%f", whole numbers without a point; jq reads them back.
    EXPECT_EQ(Shell("grep -o '\"Z\":1.500000,\"FocalLen\":4}' " + F("ptzcfg.db")), R"("Z":1.500000,"FocalLen":4})");
    // jq prints 1.500000 as 1.5, which is why the raw digits needed grep. X and Y of the same
    // point come out as strings.
    EXPECT_EQ(Shell("jq -c '.PreSets[0].Point|[.Z,.FocalLen,.X,.Y]' " + F("ptzcfg.db")), R"([1.5,4,"120","-35"])");
    EXPECT_EQ(Shell("jq -c '.RegionInfo[0].RegionPoints[0]' " + F("fence.db")), R"({"X":"0.250000","Y":"0.500000"})");
    // 4294967296 is 2 to the power 32, one more than 32 bits can hold. An id cut to 32 bits on the
    // way in or out would show up as "0".
    EXPECT_EQ(Shell("jq -c '.IoTs[0].AIIoTID' " + F("iothubcfg.db")), R"("4294967296")");
    EXPECT_EQ(Shell("jq -c '.Channs[0].BID' " + F("channel.db")), R"("b-1")") << "kept over a restart";

    // A fresh node from the written files writes the same bytes (the GB password is protected anew each time).
    Restart();
    // No copy this time: with the fixtures put back, the test would only show that the same input
    // gives the same output, not that the written form can be read.
    auto second = LoadAndWrite(false);
    for (const auto &f : first) {
        if (f.first == "gb.db") {
            // The first pass's text comes from the map, since its file has been overwritten by
            // now. Both sides go through jq without the password, so this compares content and
            // member order, not raw bytes.
            EXPECT_EQ(Shell("jq -c 'del(.RemotePswd)' " + F("gb.db")),
                      Jq("del(.RemotePswd)", f.second));
        } else {
            // Two empty texts cannot slip through as equal, because the order table asks at least
            // one question of each file in the map.
            EXPECT_EQ(second[f.first], f.second) << f.first;
        }
    }
}

// Follows one password through its stages: clear in the fixture, clear in the loaded node,
// protected in the written file, and clear again in the node made after a restart.
TEST_F(RoundTripTest, TheSipPasswordIsStoredProtectedAndNeverLogged) {
    LoadAndWrite(true);  // the fixture holds it in clear, as an older file does
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode("D3");
    EXPECT_STREQ(n->struGb.RemotePswd, "SipC4NARY") << "a clear value of an older file loads";
    EXPECT_EQ(Shell("grep -c SipC4NARY " + F("gb.db")), "0") << "and its next save protects it";
    // Only the four-character mark in front is compared, as the text after it changes with each
    // save.
    EXPECT_EQ(Shell("jq -r .RemotePswd " + F("gb.db") + " | cut -c1-4"), "qp1:");
    Restart();
    n = Cfg_FindAndCreatPeerDevNode("G", "D3");
    EXPECT_STREQ(n->struGb.RemotePswd, "SipC4NARY") << "back after a restart";
    // grep -rc prints a path and a count for each file, and the second grep drops those that end
    // in :0. The file jq-input is the scratch file of Jq(), not one of the store's, so it is left
    // out. Nothing may remain.
    EXPECT_EQ(Shell("grep -rc SipC4NARY '" + Work() + "' | grep -v ':0$' | grep -v jq-input"), "")
        << "no file of the work folder, logs included, holds it";
}

TEST_F(RoundTripTest, AiLabelsAndPicturesSurviveARestartInTheirBinaryFiles) {
    // L1 fills each text that is checked in the record below. L2 gives no PicType and must come
    // back with 1. Each label has its own picture, so the reload also shows whether pictures
    // return to the right label.
    Apply(CFG_BIT_AI, R"({"Sign":"2","AiFaceDiscernAbility":"1","LableSign":"5","AIPicSign":"6","Labels":[
        {"LabelID":"L1","LabelName":"Ann","WBList":"1","UserId":"u1","PicType":"2","Desc":"friend",
         "Pictures":[{"DispositionID":"P1"}]},
        {"LabelID":"L2","LabelName":"Bob","Pictures":[{"DispositionID":"P2"}]}]})");
    Cfg_SavePeerDeviceItemFile(m_n);
    // The opening quote is closed after the file name in each command below.
    std::string dir = "'" + DevDir("D1") + "/";
    // The first record starts at byte 12, and 1572 - 12 = 1560 = 3 x 520. The size is therefore
    // that of three records, although two labels are in use.
    EXPECT_EQ(Shell("stat -c %s " + dir + "ailable.db'"), "1572");
    EXPECT_EQ(Shell("stat -c %s " + dir + "ailpic.db'"), "408");
    // The 520-byte record: 0x23, PicType, the label word, then the texts at 8, 72, 136, 200 and 264.
    EXPECT_EQ(Shell("xxd -s 12 -l 8 -p " + dir + "ailable.db'"), "2302000000000000");
    // Each skip is the 12 bytes before the first record plus the text's offset in it: 12 + 8 = 20
    // here, then 12 + 72 = 84, 148, 212 and 276.
    EXPECT_EQ(Shell("dd if=" + dir + "ailable.db' bs=1 skip=20 count=2 2>/dev/null"), "L1");
    EXPECT_EQ(Shell("dd if=" + dir + "ailable.db' bs=1 skip=84 count=3 2>/dev/null"), "Ann");
    EXPECT_EQ(Shell("dd if=" + dir + "ailable.db' bs=1 skip=148 count=1 2>/dev/null"), "1");
    EXPECT_EQ(Shell("dd if=" + dir + "ailable.db' bs=1 skip=212 count=2 2>/dev/null"), "u1");
    EXPECT_EQ(Shell("dd if=" + dir + "ailable.db' bs=1 skip=276 count=6 2>/dev/null"), "friend");
    // The label sign 5 stands before the records as four bytes, lowest byte first.
    EXPECT_EQ(Shell("xxd -s 8 -l 4 -p " + dir + "ailable.db'"), "05000000");
    Restart();
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", "D1");
    auto labels = itemstest::InUse<stru_CFG_AI_LABLE_NODE>(&n->struAi.struLableList);
    // Stops the test here on a wrong count, since the checks below index both labels.
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_STREQ(labels[0]->LabelID, "L1");
    EXPECT_EQ(labels[0]->PicType, 2u);
    EXPECT_STREQ(labels[0]->Desc, "friend");
    EXPECT_STREQ(labels[1]->LabelName, "Bob");
    EXPECT_EQ(labels[1]->PicType, 1u) << "a label without PicType";
    EXPECT_EQ(n->struAi.LableSign, 5u);
    EXPECT_EQ(n->struAi.AIPicSign, 6u);
    ASSERT_EQ(itemstest::InUse<stru_CFG_AI_PIC_NODE>(&labels[0]->struPicList).size(), 1u);
    EXPECT_STREQ(itemstest::InUse<stru_CFG_AI_PIC_NODE>(&labels[1]->struPicList)[0]->DispositionID, "P2");
}

}  // namespace
