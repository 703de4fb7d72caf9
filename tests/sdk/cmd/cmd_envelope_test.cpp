// Requests as they go out, byte for byte: member order, numbers as strings, heads without peers, routes.
#include <cstdio>

#include "cmd/cmd_seam.h"
#include "cmd_test_util.h"

namespace {

using cmdtest::CmdTest;

// Adds nothing to CmdTest: the device table, the peers and the capture of sent text all come from
// the base, and the name only groups these cases.
class CmdEnvelopeTest : public CmdTest {};

// The FROM and TO members as a bare fragment, without outer braces or a trailing comma, so that a
// case can splice it between SEQID and BODY or close the object right after it. The token T has to
// match the one the fixture signs in with.
const std::string kHead = R"("FROM":{"UserToken":"T"},"TO":{"DID":"DEV1"})";
// The same fragment for the recorder. Requests for channel ids such as AB12_2 use it too, because
// TO carries the recorder's DID alone and the channel number moves into BODY.
const std::string kHeadRec = R"("FROM":{"UserToken":"T"},"TO":{"DID":"AB12"})";

// Each case pairs one call with the destination it must reach and the exact text it must produce,
// so a reordered member, a number that loses its quotes or an extra field fails it. The request id
// given to the call comes back as SEQID, and every case has its own, which ties a failure to one
// call.
TEST_F(CmdEnvelopeTest, EveryBuilderFamilyByteForByte) {
    AddDevice("LP1", 1, 1);   // a wakeable low-power camera: through the platform
    AddDevice("AB12", 0, 4);  // a recorder
    AddDevice("DEV1", 0, 1);  // a mains-powered camera
    AddPeer("DEV1");
    AddPeer("AB12");
    // LP1 gets a peer as well, yet its cases expect link_server: an open peer alone must not pull
    // a wakeable device off the platform route.
    AddPeer("LP1");
    // Becomes the FileIDs array of the album delete case, which passes 2 as the length; the two
    // must change together. That case also passes a date, and the expected BODY leaves it out
    // because ids were given.
    const char *const kIds[] = {"f1", "f2"};
    // The calls are wrapped in lambdas so that nothing is sent while the table is being built.
    // Some arguments are picked for their edges: 0x101 keeps only its low byte 0x01 and goes out
    // as "1", and 4294967301 is 2^32 + 5, so a cut to 32 bits would show up as "5". An empty or
    // NULL date drops its member, and channel -1 drops ChannelNum, while channel 0 is still
    // written as "0".
    const std::vector<cmdtest::ByteCase> kCases = {
        {"camera status via the platform", [] { return NQ_SetPeerCamStatus(77, "LP1", 0, 1); }, "link_server",
         R"({"METHOD":"341E","SEQID":"77","FROM":{"UserToken":"T"},"TO":{"DID":"LP1"},"BODY":{"Status":"1","CamID":"0"}})"},
        {"camera status of a recorder channel", [] { return NQ_SetPeerCamStatus(1, "AB12_2", 0, 1); }, "AB12",
         R"({"METHOD":"3432","SEQID":"1",)" + kHeadRec +
             R"(,"BODY":{"AIIoTType":"1012","AIIoTID":"0","ChannelNum":"2","PropType":"1012","PropID":"0","Prop":{"CamStatus":"1"}}})"},
        {"reboot a camera: no BODY", [] { return NQ_SetPeerReboot(2, "DEV1"); }, "DEV1",
         R"({"METHOD":"3412","SEQID":"2",)" + kHead + "}"},
        {"reboot a recorder channel", [] { return NQ_SetPeerReboot(3, "AB12_3"); }, "AB12",
         R"({"METHOD":"3412","SEQID":"3",)" + kHeadRec + R"(,"BODY":{"ChannelID":"3"}})"},
        {"reboot a recorder: channel 0", [] { return NQ_SetPeerReboot(4, "AB12"); }, "AB12",
         R"({"METHOD":"3412","SEQID":"4",)" + kHeadRec + R"(,"BODY":{"ChannelID":"0"}})"},
        {"time and zone, signed numbers", [] { return NQ_SetPeerZoneAndTime(5, "DEV1", "t", -8, 1, 0, "A", 1); },
         "DEV1",
         R"({"METHOD":"343C","SEQID":"5",)" + kHead +
             R"(,"BODY":{"Time":"t","SyncFlag":"1","Zone":"-8","DstUseFlag":"0","Area":"A","TimeMode":"1"}})"},
        {"business: SEQID twice", [] { return NQ_SetPeerInIotBuss(6, "DEV1", 1000, 1, "b"); }, "DEV1",
         R"({"METHOD":"5224","SEQID":"6","SEQID":"6",)" + kHead +
             R"(,"BODY":{"AIIoTType":"1000","AIIoTID":"1","OpenFlag":"1","Buss":"b"}})"},
        {"cloud business: no FROM and TO", [] { return NQ_SetPeerInIotBuss(7, "DEV1", 1093, 1, "b"); }, "link_server",
         R"({"METHOD":"3394","SEQID":"7","BODY":{"DID":"DEV1","AIIoTType":"1093","AIIoTID":"1","OpenFlag":"1","Buss":"b"}})"},
        {"PTZ stop: BODY before the head", [] { return NQ_StopPtzOption(8, "DEV1"); }, "DEV1",
         R"({"METHOD":"3428","SEQID":"8","BODY":{"PTZType":"3"},"SEQID":"8",)" + kHead + "}"},
        {"PTZ start", [] { return NQ_StartPeerPtz(9, "DEV1", 1, 2, 3); }, "DEV1",
         R"({"METHOD":"3428","SEQID":"9",)" + kHead +
             R"(,"BODY":{"PTZType":"0","PTZControl":"1","Speed":"3","Step":"2"}})"},
        {"PTZ start on a recorder channel", [] { return NQ_StartPeerPtz(10, "AB12_2", 1, 2, 3); }, "AB12",
         R"({"METHOD":"340E","SEQID":"10",)" + kHeadRec +
             R"(,"BODY":{"ChannelNum":"2","AIIoTType":"0","AIIoTID":"0","PropType":"1006","PropID":"0","Param":{"PTZType":"0","PTZControl":"1","Step":"2","Speed":"3"}}})"},
        {"preset", [] { return NQ_TurnPeerPtzToPresetPoint(11, "DEV1", 4); }, "DEV1",
         R"({"METHOD":"3428","SEQID":"11",)" + kHead + R"(,"BODY":{"PTZType":"1","PresetID":"4"}})"},
        {"wake through the platform with the head", [] { return NQ_SetLowPowerDevAwake(12, "LP1"); }, "link_server",
         R"({"METHOD":"34BA","SEQID":"12","FROM":{"UserToken":"T"},"TO":{"DID":"LP1"}})"},
        {"event calendar without channel, empty end date left out",
         [] { return Cmd_GetPeerEventCalender(13, "DEV1", -1, "2024-01-02", ""); }, "DEV1",
         R"({"METHOD":"3476","SEQID":"13",)" + kHead + R"(,"BODY":{"Date":"2024-01-02"}})"},
        {"event list of channel 0", [] { return Cmd_GetPeerEventList(14, "DEV1", 0, "2024-01-02", 20); }, "DEV1",
         R"({"METHOD":"3478","SEQID":"14",)" + kHead +
             R"(,"BODY":{"ChannelNum":"0","Date":"2024-01-02","PageSize":"20"}})"},
        {"record calendar, empty date left out", [] { return Cmd_GetPeerRecordCalender(15, "DEV1", 1, "", "e"); },
         "DEV1", R"({"METHOD":"347A","SEQID":"15",)" + kHead + R"(,"BODY":{"ChannelNum":"1","EndDate":"e"}})"},
        {"record axis", [] { return Cmd_GetPeerRecordAxis(16, "DEV1", -1, "d", 50); }, "DEV1",
         R"({"METHOD":"347C","SEQID":"16",)" + kHead + R"(,"BODY":{"Date":"d","PageSize":"50"}})"},
        {"picture list", [] { return Cmd_GetPeerJpgFileList(17, "DEV1", 2, 0, 1, "d", 10); }, "DEV1",
         R"({"METHOD":"347E","SEQID":"17",)" + kHead +
             R"(,"BODY":{"Date":"d","PageSize":"10","SnapType":"1","CamID":"0","ChannelNum":"2"}})"},
        {"picture calendar", [] { return Cmd_GetPeerJpgCalender(18, "DEV1", -1, 1, "d", nullptr); }, "DEV1",
         R"({"METHOD":"3480","SEQID":"18",)" + kHead + R"(,"BODY":{"Date":"d","CamID":"1"}})"},
        {"memory card format: no BODY", [] { return NQ_FormatPeerTfCard(19, "DEV1"); }, "DEV1",
         R"({"METHOD":"344C","SEQID":"19",)" + kHead + "}"},
        {"memory card", [] { return NQ_GetPeerTfCardInf(20, "DEV1"); }, "DEV1",
         R"({"METHOD":"344E","SEQID":"20",)" + kHead + "}"},
        {"Wi-Fi list", [] { return NQ_GetPeerWifiList(21, "DEV1"); }, "DEV1",
         R"({"METHOD":"3474","SEQID":"21",)" + kHead + "}"},
        {"time and zone query", [] { return NQ_GetPeerZoneAndTime(22, "DEV1"); }, "DEV1",
         R"({"METHOD":"343E","SEQID":"22",)" + kHead + "}"},
        {"search flag: the low byte", [] { return NQ_AiIotSearch(23, "DEV1", 0x101); }, "DEV1",
         R"({"METHOD":"3440","SEQID":"23",)" + kHead + R"(,"BODY":{"AutoAddFlag":"1"}})"},
        {"a NULL name leaves an empty BODY", [] { return NQ_SetPeerDevName(24, "DEV1", nullptr); }, "DEV1",
         R"({"METHOD":"3466","SEQID":"24",)" + kHead + R"(,"BODY":{}})"},
        {"album list: no FROM and TO", [] { return Cmd_GetAIBumList(25, "DEV1", "2024-01-01", 1, 0, 2, 1, 20); },
         "link_server",
         R"({"METHOD":"523A","SEQID":"25","BODY":{"DID":"DEV1","FromDate":"2024-01-01","SortType":"0","PageNo":"1","PageSize":"20","PicSize":"2","AlbumType":"1"}})"},
        {"album delete by ids", [&kIds] { return Cmd_DeleteAIBum(26, "DEV1", 0, "d", kIds, 2); }, "link_server",
         R"({"METHOD":"5240","SEQID":"26","BODY":{"DID":"DEV1","CmdType":"0","FileIDs":["f1","f2"]}})"},
        {"recorder exchange", [] { return NQ_ExchangeChannel(27, "DEV1", 1, 2); }, "DEV1",
         R"({"METHOD":"A026","SEQID":"27",)" + kHead + R"(,"BODY":{"ChannelNumA":"1","ChannelNumB":"2"}})"},
        {"preset with Z: the one JSON number", [] { return NQ_AddPeerPtzPresetPointEx(29, "DEV1", 3, 1.5, "p", "i"); },
         "DEV1",
         R"({"METHOD":"3422","SEQID":"29",)" + kHead +
             R"(,"BODY":{"SetCmd":"1","PresetID":"3","Name":"p","PicID":"i","Z":1.500000}})"},
        {"model info: numbers", [] { return NQ_GetModelGeneralInfo(30, "DEV1", 1000, 7, "x"); }, "DEV1",
         R"({"METHOD":"524C","SEQID":"30",)" + kHead + R"(,"BODY":{"AIIoTType":1000,"AIIoTID":7,"ID":"x"}})"},
        {"hub id above 32 bits", [] { return NQ_AddAiIotToHub(31, "DEV1", 1015, 4294967301ULL); }, "DEV1",
         R"({"METHOD":"3452","SEQID":"31",)" + kHead +
             R"(,"BODY":{"AIIoTType":"1015","AIIoTID":"4294967301","OpenFlag":"1"}})"},
        {"stay time: no FROM and TO", [] { return NQ_SetStayTimeParam(32, "DEV1", 1, 20); }, "DEV1",
         R"({"METHOD":"4442","SEQID":"32","BODY":{"OpenFlag":"1","StayTime":"20"}})"},
        {"recorder storage",
         [] {
             // Static, so the list and the item linked into it stay valid after the lambda
             // returns.
             static stru_QUIL_LIST s_items = {};
             // The 9 does not appear in the expected text; the 1, 100 and 20 come out as Selected,
             // MaxSize and UsedSize, with Path written last.
             static stru_NQ_STORAGE_ITEM s_item = {9, "/disk1", 1, 100, 20, {}};
             // The statics outlive the call, so a repeated run in the same process finds the item
             // already linked; adding the same node again would break the list.
             if (s_items.uiCount == 0) {
                 // The link lives inside the item, and initialising it with the item's address is
                 // what lets a walk over the list hand back the item. It has to be done before the
                 // node is added.
                 auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&s_item.struNode);
                 Quil_list_NodeInit(link, &s_item);
                 Quil_List_NodeAddTail(&s_items, link);
             }
             // Mode 2 and the one-item list. This struct lives only for the call, unlike the list
             // it points to.
             stru_NQ_STORAGE_INFO info = {2, &s_items};
             return NQ_SetPeerStorage(33, "AB12", &info);
         },
         "AB12",
         R"({"METHOD":"3432","SEQID":"33",)" + kHeadRec +
             R"(,"BODY":{"AIIoTType":"1045","AIIoTID":"0","ChannelNum":"0","PropType":"1045","PropID":"0","Prop":{"Mode":"2","Items":[{"Selected":"1","MaxSize":"100","UsedSize":"20","Path":"/disk1"}]}}})"},
        {"joining over the access point",
         [] { return Cmd_SetAndAddPeerApDevice(34, "DEV1", "G1", "ssid", "pw", "bc", "u", "", nullptr); }, "DEV1",
         R"({"METHOD":"3482","SEQID":"34",)" + kHead +
             R"(,"BODY":{"GID":"G1","SSID":"ssid","BindCode":"bc","Password":"pw","NativeUser":"u"}})"},
        {"licence burn", [] { return Cmd_BurnLicenseInfo(28, "DEV1", "C", "Co", "Ap", "S", "F"); }, "DEV1",
         R"({"METHOD":"334E","SEQID":"28",)" + kHead +
             R"(,"BODY":{"CTEI":"C","CompanyID":"Co","AppID":"Ap","Subdomains":"S","FirmwareAuthID":"F"}})"},
    };
    // The calls run here, while kIds is still in scope; the album delete case holds it by
    // reference.
    ExpectEachSent(kCases);
}

// Built straight from a request struct, with no device or peer added first, since the platform
// route needs neither.
TEST_F(CmdEnvelopeTest, CloudSoundListCarriesMethodAndSeqidOnly) {
    // The bytes 0x52 and 0x02 are written as hex into METHOD "5202". CMD_HEAD_NO_PEERS leaves out
    // FROM and TO, and with no body given there is no BODY member either, not even an empty one.
    stru_CMD_REQ r = {30, "", 0x52, 0x02, CMD_ROUTE_PLAT, CMD_HEAD_NO_PEERS, nullptr, 0, nullptr};
    ASSERT_EQ(Cmd_SendRequest(&r, nullptr), 0);
    EXPECT_EQ(OnlySent(), R"({"METHOD":"5202","SEQID":"30"})");
}

// The token and both passwords share the marker C4NARY behind different prefixes, so a single
// search of the log finds a leak of any of them.
TEST_F(CmdEnvelopeTest, SecretsAreMaskedInTheLogButSent) {
    AddPeer("DEV1");
    // Set before the first request, because the token goes out in the FROM member of each one.
    nqfake::GetState().userToken = "TokC4NARY";
    // Has to exist before anything is sent, or the lines logged for the first request would be
    // missed.
    nqfake::LogCapture log;
    ASSERT_EQ(NQ_SetPeerWifi(40, "DEV1", "net", "PwC4NARY"), 0);
    ASSERT_EQ(NQ_SetPeerAPPassWd(41, "DEV1", "ApC4NARY"), 0);
    std::vector<cmdtest::Sent> sent = TakeSent();
    // Stops the test here if a request is missing, as the next lines index into the vector.
    ASSERT_EQ(sent.size(), 2u);
    // Masking must touch only the log's copy: the device still needs the real password.
    EXPECT_NE(sent[0].text.find("PwC4NARY"), std::string::npos);
    EXPECT_NE(sent[1].text.find("ApC4NARY"), std::string::npos);
    // Answers request 41 with the password in its BODY, so that the logging of received messages
    // is tested as well as that of sent ones.
    AnswerFromDevice("DEV1", 0x52, 0x01, 41,
                     R"({"METHOD":"5201","SEQID":"41","CODE":"0","BODY":{"PassWd":"ApC4NARY"}})");
    // Lets the answer be handled before the log is read; otherwise the loop below could pass
    // without having seen it.
    Cycles(1);
    for (const std::string &line : log.Lines()) {
        EXPECT_EQ(line.find("C4NARY"), std::string::npos) << line;
    }
    // Keeps the loop above from passing on an empty log: at least one send must have been logged.
    EXPECT_TRUE(log.Contains("send msg "));
}

// A request that could not be sent will never get an answer, so nothing would later remove a node
// left waiting for it.
TEST_F(CmdEnvelopeTest, FailedSendReleasesTheNodeAndItsCopies) {
    AddPeer("DEV1", 0);  // busy peer
    // The property and business calls each bring their own caller text, so the failure is tried
    // through both.
    EXPECT_EQ(NQ_SetPeerInIotProp(50, "DEV1", 1000, 1, R"({"a":"1"})"), -1);
    EXPECT_EQ(NQ_SetPeerInIotBuss(51, "DEV1", 1000, 1, "b"), -1);
    // Checked after both failures, so a node left behind by either call shows in the count.
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
}

}  // namespace
