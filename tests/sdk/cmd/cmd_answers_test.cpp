// Answers: setting rows change the store only on CODE 0, lists become records, other modules get theirs.
#include <cstring>

#include "cmd/cmd_seam.h"
#include "cmd_test_util.h"

namespace {

using cmdtest::CmdTest;

class CmdAnswersTest : public CmdTest {
protected:
    void SetUp() override {
        CmdTest::SetUp();
        AddDevice("LP1", 1, 1);   // wakeable: requests of the chosen route go through the platform
        AddDevice("DEV1", 0, 1);  // mains-powered: straight to the device
        AddPeer("LP1");
        AddPeer("DEV1");
    }
    // Sends with pfunSend, answers with CODE and an optional BODY, runs the answer; returns the store calls.
    std::vector<std::string> Round(const std::function<int(uint32_t, const char *)> &pfunSend, const char *pcDid,
                                   const std::string &method, int iCode, const std::string &body = "") {
        // Static, so ids keep rising from 1001 across the tests of this process and an answer
        // cannot match a request of an earlier Round.
        static uint32_t s_uiReqId = 1000;
        const uint32_t id = ++s_uiReqId;
        EXPECT_EQ(pfunSend(id, pcDid), 0);
        // Drains what was sent, as these tests look at the effect of the answer and not at the
        // request.
        TakeSent();
        // CODE and SEQID travel as strings, while the body is pasted in as raw JSON. Id 1001 with
        // method 341F and code 5 gives {"METHOD":"341F","SEQID":"1001","CODE":"5"}.
        std::string json = R"({"METHOD":")" + method + R"(","SEQID":")" + std::to_string(id) + R"(","CODE":")" +
                           std::to_string(iCode) + "\"" + (body.empty() ? "" : ",\"BODY\":" + body) + "}";
        // The answer comes in through the platform for both devices, even when the request went
        // straight to the device.
        AnswerFromPlatform(json);
        Cycles(1);
        return TakeStore();
    }
    // A request of any METHOD whose node gets pfunFill's copies.
    static std::function<int(uint32_t, const char *)> Raw(uint8_t ucClass, uint8_t ucId,
                                                          std::function<void(stru_CMD_REQ_NODE *)> pfunFill) {
        // Captures by value, because the returned function is called after Raw has returned. A
        // null pfunFill stands for a request that keeps no copies.
        return [=](uint32_t id, const char *did) {
            stru_CMD_REQ r = {id, did, ucClass, ucId, CMD_ROUTE_CHOSEN, CMD_HEAD_FULL, nullptr, 0, nullptr};
            return Cmd_SendRequest(&r, pfunFill);
        };
    }
};

std::string Sub(std::string s, const std::string &did) {
    // Replaces a D that stands before a comma or closing bracket, one per turn: for LP1,
    // Cfg_SetDevName(D,n) becomes Cfg_SetDevName(LP1,n). The id itself must not end in D, or the
    // loop would keep finding its own replacement.
    for (size_t at; (at = s.find("D,")) != std::string::npos || (at = s.find("D)")) != std::string::npos;) {
        s.replace(at, 1, did);
    }
    return s;
}

TEST_F(CmdAnswersTest, SettingRowsChangeTheStoreOnlyOnSuccessAndMarkItAsTheRowSays) {
    // Says when a successful answer must also mark the item dirty: VIA for a request that went
    // through the platform, ALWAYS for either device, NEVER for neither. Rows with NEVER carry
    // item 0, which is not looked at.
    enum { VIA, ALWAYS, NEVER };
    struct Case {
        const char *name;
        std::function<int(uint32_t, const char *)> send;
        // METHOD of the answer: the request's class and id in hex with the id one higher, so
        // Raw(0x34, 0x1C) is answered by 341D.
        const char *method;
        const char *store;  // "D" stands for the device id; '|' parts the calls
        uint32_t uiItem;
        int iMark;
    } const kCases[] = {
        {"camera status", [](uint32_t i, const char *d) { return NQ_SetPeerCamStatus(i, d, 0, 1); }, "341F",
         "Cfg_SetCamStatus(D,0,1)", CFG_ITEM_CAMERA, VIA},
        {"microphone", [](uint32_t i, const char *d) { return NQ_SetPeerMicPhoneStatus(i, d, 1, 0); }, "3435",
         "Cfg_SetMicStatus(D,1,0)", CFG_ITEM_CAMERA, VIA},
        {"infrared", [](uint32_t i, const char *d) { return NQ_SetPeerCamIrRedWorkMode(i, d, 0, 2); }, "342F",
         "Cfg_SetIrMode(D,0,2)", CFG_ITEM_CAMERA, VIA},
        {"mirror", [](uint32_t i, const char *d) { return NQ_SetPeerCamMirrorType(i, d, 0, 4); }, "341B",
         "Cfg_SetCamerMirrorType(D,0,4)", CFG_ITEM_CAMERA, VIA},
        {"inversion", [](uint32_t i, const char *d) { return NQ_SetPeerCamInversionType(i, d, 0, 1); }, "341B",
         "Cfg_SetInversionType(D,0,1)", CFG_ITEM_CAMERA, VIA},
        {"device name", [](uint32_t i, const char *d) { return NQ_SetPeerDevName(i, d, "n"); }, "3467",
         "Cfg_SetDevName(D,n)", CFG_ITEM_DEVICE, VIA},
        {"built-in open flag", [](uint32_t i, const char *d) { return NQ_SetPeerInIotOpenFlag(i, d, 1000, 1, 1); },
         "3433", "Cfg_SetInIotOpenFlag(D,1000,1,1)", CFG_ITEM_INAIIOT, VIA},
        {"built-in property", [](uint32_t i, const char *d) { return NQ_SetPeerInIotProp(i, d, 1000, 1, "{\"a\":1}"); },
         "3433", "Cfg_SetInIotProp(D,1000,1,{\"a\":1})", CFG_ITEM_INAIIOT, VIA},
        {"business", [](uint32_t i, const char *d) { return NQ_SetPeerInIotBuss(i, d, 1000, 1, "b"); }, "5225",
         "Cfg_SetInIotBuss(D,1000,1,b)", 0, NEVER},
        {"time zone", [](uint32_t i, const char *d) { return NQ_SetPeerZoneAndTime(i, d, "t", 8, 1, 0, "Asia", 2); },
         "343D", "Cfg_SetDstAreaAndTimeMode(D,Asia,2)", CFG_ITEM_DEVICE, VIA},
        {"work lens", [](uint32_t i, const char *d) { return NQ_SwitchPeerCamLen(i, d, 3); }, "3451",
         "Cfg_SetCamWorkLenId(D,0,3)", 0, NEVER},
        {"sleep time", [](uint32_t i, const char *d) { return NQ_SetPeerWaitSleepTime(i, d, 60); }, "344B",
         "Cfg_SetDevAwakeInterval(D,60)", 0, NEVER},
        {"access-point password", [](uint32_t i, const char *d) { return NQ_SetPeerAPPassWd(i, d, "p"); }, "5201",
         "Cfg_SetPassWdFlag(D,1)", CFG_ITEM_DEVICE, ALWAYS},
        {"record property", [](uint32_t i, const char *d) { return NQ_SetPeerRecordProp(i, d, 1, 1, 0, 1); }, "342D",
         "Cfg_SetInIotProp(D,1002,0,{\"RecordLoop\":\"1\",\"RecordFull\":\"0\",\"StreamID\":\"1\"})"
         "|Cfg_SetInIotOpenFlag(D,1002,0,1)",
         CFG_ITEM_INAIIOT, VIA},
        {"OSD text (a row that once changed the store on any CODE)",
         Raw(0x34, 0x1C, [](stru_CMD_REQ_NODE *n) { n->uiStatus = 3, strcpy(n->acText, "osd"); }), "341D",
         "Cfg_SetCamOsdInf(D,0,3,osd)", 0, NEVER},
        {"OSD show flag", Raw(0x34, 0xD0, [](stru_CMD_REQ_NODE *n) { n->uiStatus = 1, n->uiPresetOp = 1; }), "34D1",
         "Cfg_SetCamOsdShowFlag(D,0,1,1)", 0, NEVER},
        {"stay time", Raw(0x44, 0x42, [](stru_CMD_REQ_NODE *n) { n->uiAwakeInterval = 9; }), "4443",
         "Cfg_SetStayTime(D,9)", CFG_ITEM_AI, ALWAYS},
        {"timer buzzer", Raw(0x52, 0x22, [](stru_CMD_REQ_NODE *n) { n->uiPromptFlag = 1; }), "5223",
         "Cfg_SetBuzzerTimerOpenFlag(D,1)", CFG_ITEM_AI, ALWAYS},
        {"zoom", Raw(0x34, 0xD8, [](stru_CMD_REQ_NODE *n) { n->dZoom = 2.5; }), "34D9",
         "Cfg_SetCameraLenZoomValue(D,0,2.5)", CFG_ITEM_CAMERA, ALWAYS},
        {"relay mode", Raw(0x34, 0x98, [](stru_CMD_REQ_NODE *n) { n->ucRelayMode = 2; }), "3499",
         "Tras_SetPeerRelayMode(D,2)", 0, NEVER},
    };
    for (const Case &c : kCases) {
        // Names the row in a failure message, since the rows share the same assertions.
        SCOPED_TRACE(c.name);
        for (const char *did : {"LP1", "DEV1"}) {
            SCOPED_TRACE(did);
            std::vector<std::string> want;
            std::string all = Sub(c.store, did);
            // Cuts the expected text at each bar. The record property row gives two calls this
            // way; the last piece has no bar after it and is added below the loop, which also
            // covers rows with a single call.
            for (size_t at; (at = all.find('|')) != std::string::npos; all = all.substr(at + 1)) {
                want.push_back(all.substr(0, at));
            }
            want.push_back(all);
            const bool bVia = std::string(did) == "LP1";
            std::vector<std::string> got = Round(c.send, did, c.method, 0);
            // Requests of a direct-only route went to the device even for LP1: then nothing is marked.
            const bool bMark = c.iMark == ALWAYS || (c.iMark == VIA && bVia);
            if (bMark) {
                // The mark is expected after the store calls, and the vectors are compared in
                // order. For the camera status row LP1 expects two entries and DEV1 just the
                // first.
                want.push_back("Cfg_SetPeerItemDirty(" + std::string(did) + "," + std::to_string(c.uiItem) + ")");
            }
            EXPECT_EQ(got, want);
            // Taking the common answers here also empties them, so the check after the failing
            // round counts that round alone.
            EXPECT_EQ(TakeCommons().size(), 1u);
            // The same request answered with CODE 5 must leave the store untouched, dirty mark
            // included.
            EXPECT_TRUE(Round(c.send, did, c.method, 5).empty());
            std::vector<std::string> codes = TakeCommons();
            // Stops the test before codes[0] is read from an empty vector.
            ASSERT_EQ(codes.size(), 1u);
            // Compares from the first colon on, which leaves the text before the code out of the
            // check.
            EXPECT_EQ(codes[0].substr(codes[0].find(':')), ":5");
        }
    }
    // Successful and failed answers must both release the node that waited for them.
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
}

TEST_F(CmdAnswersTest, ARequestThatNamesNoCameraChangesCameraZero) {
    // The first request names camera 1 and lens 2, and its result is ignored. The second names no
    // camera but gets the same METHOD as its answer, so a camera number left over from the first
    // would show up as 1 where 0 is expected.
    auto send = Raw(0x34, 0x50, [](stru_CMD_REQ_NODE *n) { n->iCamId = 1, n->uiLenId = 2; });
    Round(send, "DEV1", "3451", 0);
    EXPECT_EQ(Round([](uint32_t i, const char *d) { return NQ_SwitchPeerCamLen(i, d, 3); }, "DEV1", "3451", 0),
              (std::vector<std::string>{"Cfg_SetCamWorkLenId(DEV1,0,3)"}));
}

// ---- lists ----

std::string Repeat(const std::string &element, int n) {
    // Builds a JSON array by text, with a comma before every element but the first: element 1
    // three times gives [1,1,1], and n of 0 gives [].
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        out += (i ? "," : "") + element;
    }
    return out + "]";
}

struct WifiSeen {
    // Starts at -1 so that a callback that did not run differs from one that reported no networks.
    int iCount = -1;
    std::string first;
    int iLastSignal = 0;
};
// The callback is a lambda without captures, so it can pass its findings on only through a global
// or a static.
WifiSeen g_wifi;

TEST_F(CmdAnswersTest, WifiListKeepsTheFirst32NetworksWithTerminatedNames) {
    NQ_SetGetDevWifiListCbFunc(
        [](uint32_t, const stru_NQ_WIFI_INFO *w, int n, int code) {
            // Reads w[31] whatever n says, so it relies on the array having 32 records even when
            // two are reported.
            g_wifi = {n, std::string(w[0].SSID), w[31].Signal};
            EXPECT_EQ(code, 0);
        },
        nullptr);
    const std::string ssid(40, 'S');
    // Forty networks with names of 40 characters overrun both limits: 32 records remain, and a
    // name keeps 31 characters plus its ending zero. Signal is sent as the string "7" and must
    // still arrive as a number.
    Round(Raw(0x34, 0x74, nullptr), "DEV1", "3475", 0,
          R"({"WifiList":)" + Repeat(R"({"Signal":"7","SSID":")" + ssid + R"(","Security":1,"InUse":0})", 40) + "}");
    EXPECT_EQ(g_wifi.iCount, 32);
    EXPECT_EQ(g_wifi.first, std::string(31, 'S'));
    EXPECT_EQ(g_wifi.iLastSignal, 7);
    Round(Raw(0x34, 0x74, nullptr), "DEV1", "3475", 0, R"({"WifiList":[1,"x"]})");
    EXPECT_EQ(g_wifi.iCount, 2);  // elements that are not objects give empty records
    EXPECT_EQ(g_wifi.first, "");
    // Unregisters the callback, so a later test's answer does not land in this one's globals.
    NQ_SetGetDevWifiListCbFunc(nullptr, nullptr);
}

// One text per record, then a last entry with the total and free sizes.
std::vector<std::string> g_sounds;
// The count passed by the handler, kept apart because it can differ from the number of records in
// the list.
int g_iSoundCount = -1;

void OnSounds(uint32_t, int, int iTotal, int iFree, stru_QUIL_LIST *l, int iCount) {
    g_sounds.clear();
    g_iSoundCount = iCount;
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<stru_NQ_SOUND_FILE_NODE *>(Quil_ListLoopHead(l, &it)); r != nullptr;
         r = static_cast<stru_NQ_SOUND_FILE_NODE *>(Quil_ListLoopNext(l, &it))) {
        // The order is Name, FileContent, FileSize, ShowName, FileID, so an empty field shows as
        // two neighbouring bars.
        g_sounds.push_back(std::string(r->Name) + "|" + r->FileContent + "|" + std::to_string(r->FileSize) + "|" +
                           r->ShowName + "|" + r->FileID);
    }
    g_sounds.push_back(std::to_string(iTotal) + "/" + std::to_string(iFree));
}

TEST_F(CmdAnswersTest, SoundListsFollowTheNameRules) {
    NQ_SetGetPeerSoundFilesRspFuncs(OnSounds);
    // When Name is filled, the content and size of the element are left out, as for bell. When
    // Name is empty, FileName takes its place and content and size are kept, with the size "12"
    // read from a string.
    Round(Raw(0x34, 0xA0, nullptr), "DEV1", "34A1", 0,
          R"({"TotalSize":"100","FreeSize":40,"SoundList":[{"Name":"bell","FileContent":"c","FileSize":9},)"
          R"({"Name":"","FileName":"dog.wav","FileContent":"bark","FileSize":"12"}]})");
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"bell||0||", "dog.wav|bark|12||", "100/40"}));
    // The null element makes no record but still counts, hence two records and a count of 3. The
    // second file has no ShowName and shows its Name; sizes missing from the body come out as 0/0.
    Round(Raw(0x52, 0x02, nullptr), "DEV1", "5203", 0,
          R"({"SoundFiles":[{"FileID":"f1","Name":"n1","ShowName":"S1"},null,{"FileID":"f2","Name":"n2"}]})");
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"n1||0|S1|f1", "n2||0|n2|f2", "0/0"}));
    EXPECT_EQ(g_iSoundCount, 3);
    // This answer has no array: the body itself is the one record. Here a missing ShowName stays
    // empty and is not filled from Name.
    Round(Raw(0x52, 0x06, nullptr), "DEV1", "5207", 0, R"({"FileID":"v","Name":"hi","DownloadURL":"u"})");
    EXPECT_EQ(g_sounds, (std::vector<std::string>{"hi||0||v", "0/0"}));
    EXPECT_EQ(g_iSoundCount, 1);
    NQ_SetGetPeerSoundFilesRspFuncs(nullptr);
}

TEST_F(CmdAnswersTest, DeviceEventsComeReversedWithTheirDefaults) {
    const std::string body =
        R"({"Events":[{"Time":"2024-01-02 10:00:00","AIIoTType":"1000","EventID":"100000","AIIoTID":"4294967301",)"
        R"("Eid":"","Duration":0,"Ext":"{\"RelateEventID\":100001,\"RelateEventTime\":\"t2\"}"},)"
        R"({"Time":"2024-01-02 11:00:00","Eid":"e2","Duration":"8"}]})";
    // The same body goes to both devices, because the default duration depends on the device.
    Round(Raw(0x34, 0x78, nullptr), "LP1", "3479", 0, body);
    Round(Raw(0x34, 0x78, nullptr), "DEV1", "3479", 0, body);
    const auto &ev = nqfake::GetState().events;
    // Two events per answer collect in one vector: entries 0 and 1 belong to LP1, 2 and 3 to DEV1.
    // Within a pair the later element of the body comes first.
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_STREQ(ev[0].acLocalEid, "e2");
    EXPECT_EQ(ev[0].iDuration, 8);
    // An empty Eid is replaced by the event's Time.
    EXPECT_STREQ(ev[1].acLocalEid, "2024-01-02 10:00:00");
    EXPECT_EQ(ev[1].iDuration, 15);  // a battery device
    // Duration 0 means that none was given; the mains-powered device gets 30 where LP1 gets 15.
    EXPECT_EQ(ev[3].iDuration, 30);
    // The id is 2^32 + 5, so a pass through a 32-bit integer would leave 5.
    EXPECT_EQ(ev[1].ullDACId, 4294967301ULL);
    // Ext is a string that itself holds JSON, so these two fields come from a second parse.
    EXPECT_EQ(ev[1].iRelateEventID, 100001);
    EXPECT_STREQ(ev[1].acRelateEventTime, "t2");
}

TEST_F(CmdAnswersTest, CalendarsGoToTheirReadersWithShortDates) {
    Round(Raw(0x34, 0x76, nullptr), "DEV1", "3477", 0, R"({"Dates":["2024-01-02","2024-01-03 and more text"]})");
    // A date keeps its first 15 characters, which is why the second one ends in a space after
    // "and".
    EXPECT_EQ(nqfake::GetState().eventDates, (std::vector<std::string>{"2024-01-02", "2024-01-03 and "}));
    nqfake::GetState().iEventResult = -1;  // the event task refuses: the handler frees the dates (ASan)
    Round(Raw(0x34, 0x76, nullptr), "DEV1", "3477", 0, R"({"Dates":["2024-01-04"]})");
}

// Both callbacks of the next test write here, and each clears it first.
std::vector<std::string> g_power;

TEST_F(CmdAnswersTest, PowerStatisticsComeReversedAndAlbumDaysHoldTheirPictures) {
    NQ_SetGetPowerLevelStatInfCB([](uint32_t, int, stru_QUIL_LIST *l) {
        g_power.clear();
        stru_QUIL_LIST_ITER it;
        for (auto *r = static_cast<stru_NQ_POWER_STAT_NODE *>(Quil_ListLoopHead(l, &it)); r != nullptr;
             r = static_cast<stru_NQ_POWER_STAT_NODE *>(Quil_ListLoopNext(l, &it))) {
            g_power.push_back(std::to_string(r->Level));
        }
    });
    // Levels 1, 2, 3 must arrive as 3, 2, 1, whereas the album days further down keep the order of
    // the body.
    Round(Raw(0x38, 0x8C, nullptr), "DEV1", "388D", 0, R"({"PowerList":[{"Level":1},{"Level":2},{"Level":3}]})");
    EXPECT_EQ(g_power, (std::vector<std::string>{"3", "2", "1"}));
    NQ_SetGetPowerLevelStatInfCB(nullptr);

    Account_SetAIBumCbs(
        [](uint32_t, int code, stru_QUIL_LIST *l) {
            g_power.clear();
            stru_QUIL_LIST_ITER it;
            for (auto *d = static_cast<stru_NQ_AIBUM_DAY_NODE *>(Quil_ListLoopHead(l, &it)); d != nullptr;
                 d = static_cast<stru_NQ_AIBUM_DAY_NODE *>(Quil_ListLoopNext(l, &it))) {
                g_power.push_back(std::string(d->Date) + ":" + d->FileID + ":" +
                                  std::to_string(d->pstruPictures->uiCount) + ":" + std::to_string(code));
            }
        },
        nullptr, nullptr);
    // The day's FileID comes from its Video object. The element "x" is not an object and still
    // gives a day, with empty date and id and no pictures: "::0:0".
    Round(
        Raw(0x52, 0x3A, nullptr), "DEV1", "523B", 0,
        R"({"Datas":[{"Date":"2024-01-02","Video":{"FileID":"v1"},"PictureList":[{"FileID":"p1"},{"FileID":"p2"}]},"x"]})");
    EXPECT_EQ(g_power, (std::vector<std::string>{"2024-01-02:v1:2:0", "::0:0"}));
    Account_SetAIBumCbs(nullptr, nullptr, nullptr);
}

TEST_F(CmdAnswersTest, VersionCheckPassesTheRealCodeAndAnEmptyDescUrl) {
    // Static, because a lambda without captures can reach it.
    static std::string s_seen;
    NQ_SetDeviceCheckVersionCbFunc([](uint32_t, int code, int flag, const char *v, const char *url) {
        s_seen = std::to_string(code) + "|" + std::to_string(flag) + "|" + v + "|" + url;
    });
    // The body has no description address, and the callback must get an empty string for it; a
    // null pointer could not be appended to s_seen.
    Round(Raw(0x34, 0x14, nullptr), "DEV1", "3415", 0, R"({"UpdateFlag":"1","Version":"2.0"})");
    EXPECT_EQ(s_seen, "0|1|2.0|");
    // On failure without a body the callback still runs, with the real code 3, flag 0 and two
    // empty strings.
    Round(Raw(0x34, 0x14, nullptr), "DEV1", "3415", 3);
    EXPECT_EQ(s_seen, "3|0||");
    NQ_SetDeviceCheckVersionCbFunc(nullptr);
}

TEST_F(CmdAnswersTest, MemoryCardStateFollowsTheAnswerOnlyOnSuccess) {
    static std::string s_seen;
    NQ_SetGetTfcardInfCbFunc([](uint32_t, int a, int t, int f, int s) {
        s_seen = std::to_string(a) + "," + std::to_string(t) + "," + std::to_string(f) + "," + std::to_string(s);
    });
    // The text in seen is ability, total, free and card status as the callback gets them; store is
    // what the answer writes.
    struct Case {
        const char *body;
        int iCode;
        std::vector<std::string> store;
        const char *seen;
    } const kCases[] = {
        {R"({"StorageAbility":1,"TotalSize":0,"FreeSize":0,"CardStatus":0})",
         0,
         {"Cfg_SetCamStorageStatus(DEV1,0,2)"},
         "1,0,0,0"},
        {R"({"StorageAbility":1,"TotalSize":64,"FreeSize":3,"CardStatus":0})",
         0,
         {"Cfg_SetCamStorageStatus(DEV1,0,1)"},
         "1,64,3,0"},
        {R"({"CardStatus":2})", 0, {"Cfg_SetCamStorageStatus(DEV1,0,0)"}, "0,0,0,2"},
        {R"({"CardStatus":0,"TotalSize":64})", 7, {}, "0,64,0,-1"},
    };
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.body);
        // With ability 1 the stored status is 2 for a total size of 0 and 1 for a total of 64.
        // CODE 7 stores nothing and reports the card status as -1 although the body says 0, while
        // the total of 64 still reaches the callback.
        EXPECT_EQ(Round(Raw(0x34, 0x4E, nullptr), "DEV1", "344F", c.iCode, c.body), c.store);
        EXPECT_EQ(s_seen, c.seen);
    }
    NQ_SetGetTfcardInfCbFunc(nullptr);
}

TEST_F(CmdAnswersTest, FormatDropsLocalDataOnlyAfterTheDeviceConfirms) {
    std::vector<std::string> none;
    // A refusal must not touch local data: the list that Round returns also records the event and
    // disk space pushes, and it has to be empty.
    EXPECT_EQ(Round([](uint32_t i, const char *d) { return NQ_FormatPeerTfCard(i, d); }, "DEV1", "344D", 9), none);
    // On CODE 0 the event push comes before the disk space message, and the comparison fixes that
    // order.
    EXPECT_EQ(Round([](uint32_t i, const char *d) { return NQ_FormatPeerTfCard(i, d); }, "DEV1", "344D", 0),
              (std::vector<std::string>{"Event_PushClearLocal(DEV1)", "DiskSpace_PushCleanMsg(0,DEV1,0,255)"}));
    TakeCommons();
}

TEST_F(CmdAnswersTest, ListsHandedToOtherModulesAreFreedWhateverTheyLeave) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    static uint32_t s_uiSeen = 0;
    // The two hooks cover both ways of leaving a list: this one removes a record and reports
    // success, the other removes nothing and reports failure. In both cases the handler has to
    // free what remains.
    b->pfunPeerFileListHook = [](uint32_t, stru_QUIL_LIST *l) {
        s_uiSeen = l->uiCount;
        // A record taken off the list belongs to the hook, which releases it with free.
        free(Quil_list_NodeRmvHead(l));  // takes one record, leaves the rest
        return 0;
    };
    b->pfunAiInfoRspHook = [](uint32_t, stru_QUIL_LIST *l) {
        s_uiSeen = l->uiCount;
        return -1;
    };
    Round(Raw(0x34, 0x7C, nullptr), "DEV1", "347D", 0, R"({"Files":[{"SrcTime":"a","Duration":5},{"SrcTime":"b"}]})");
    EXPECT_EQ(s_uiSeen, 2u);
    Round(Raw(0x34, 0xDA, nullptr), "DEV1", "34DB", 0, R"({"Labels":[{"LabelID":"l"}]})");
    EXPECT_EQ(s_uiSeen, 1u);
    // The hooks sit in a structure reached through a global accessor, so they would stay set for
    // the tests that follow.
    b->pfunPeerFileListHook = nullptr;
    b->pfunAiInfoRspHook = nullptr;
}

TEST_F(CmdAnswersTest, PhotoFramesComeOverThePlatformRoute) {
    // The -1 shows whether the callback ran at all.
    static int s_iCount = -1;
    NQ_SetGetPhotoFramePicListCB([](uint32_t, int, stru_QUIL_LIST *l) { s_iCount = static_cast<int>(l->uiCount); });
    Round(Raw(0x33, 0x60, nullptr), "DEV1", "3361", 0, R"({"FileList":[{"FileID":"x"}]})");
    EXPECT_EQ(s_iCount, 1);
    NQ_SetGetPhotoFramePicListCB(nullptr);
}

TEST_F(CmdAnswersTest, BindingErrorReportsANullList) {
    static std::string s_seen;
    NQ_SetBindSubDevRspFun([](uint32_t, stru_QUIL_LIST *l, int code) {
        s_seen = (l == nullptr ? std::string("null") : std::to_string(l->uiCount)) + ":" + std::to_string(code);
    });
    // The body does hold a result, but with CODE 4 the callback must get a null list and the store
    // stays unchanged.
    EXPECT_TRUE(Round(Raw(0xA0, 0x12, nullptr), "DEV1", "A013", 4, R"({"Result":[{"ChannelNum":1}]})").empty());
    EXPECT_EQ(s_seen, "null:4");
    // CODE of the answer and Code of an element are separate. Channel 1 succeeded and is written
    // to the store; channel 2 failed with 3, so it makes no store call but is still in the list,
    // which has two entries.
    std::vector<std::string> store = Round(Raw(0xA0, 0x12, nullptr), "DEV1", "A013", 0,
                                           R"({"Result":[{"ChannelNum":1,"Code":0,"SubDID":"S1","DeviceInfo":{}},)"
                                           R"({"ChannelNum":2,"Code":3}]})");
    EXPECT_EQ(s_seen, "2:0");
    // The sub-device id is stored first, then the item is marked (262144 is the single bit 1 <<
    // 18), then the device information is passed on, even though it is an empty object here.
    EXPECT_EQ(store, (std::vector<std::string>{"Cfg_SetPeerChannelSubDid(DEV1,1,S1)",
                                               "Cfg_SetPeerItemDirty(DEV1,262144)", "cfg_SetDeviceInfo(DEV1,1,body)"}));
    NQ_SetBindSubDevRspFun(nullptr);
}

}  // namespace
