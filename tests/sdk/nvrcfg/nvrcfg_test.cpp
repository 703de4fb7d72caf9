// The recorder channel configuration manager in process: the device store is real, the manager runs without its
// threads (the tests drain its queue and run the task passes on the test clock), and requests go to a recorder of
// what would be sent.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"
#include "cfg_test_util.h"
#include "nvrcfg/nvr_internal.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

using cfgtest::StoreTest;

// One request as the manager handed it to the send hook. The JSON body is not kept, so the tests
// judge a request by its command byte, channel, kind and request id.
struct Sent {
    uint32_t uiReqId;
    std::string did;
    int iId;  // command byte: 0x18 (A018) or 0x22 (A022)
    int iChannel;
    uint32_t uiKind;
};
// Shared through a function-local static because the send hook is a plain function with no context
// argument. SetUp clears it, and a test clears it again to count from a given moment.
std::vector<Sent> &SentLog() {
    static std::vector<Sent> s;
    return s;
}
// What the hook returns for the next sends. It is handed out by reference so that a test can
// assign to it: -1 makes sends fail, and SetUp puts it back to 0.
int &SendResult() {
    static int s = 0;
    return s;
}
// Stands in for the real sender and owns the body it is given, so it deletes b whatever result it
// returns. The request is logged before the result is looked up, so a refused send is in the log
// too; TaskSchedule counts attempts that way.
int RecordSend(uint32_t uiReqId, const char *pcDid, uint8_t, uint8_t ucId, int iChannel, uint32_t uiKind,
               ST_KESTA_JSON *b) {
    Kesta_Json_Delete(b);
    SentLog().push_back(Sent{uiReqId, pcDid, ucId, iChannel, uiKind});
    return SendResult();
}
// Sub-device state reports as "did,channel,state", for example "REC,1,1" for channel 1 going to
// state 1, in the order they were reported.
std::vector<std::string> &SubStates() {
    static std::vector<std::string> s;
    return s;
}

using Json = std::unique_ptr<ST_KESTA_JSON, void (*)(ST_KESTA_JSON *)>;
// The deleter travels with the pointer, so a failed ASSERT that leaves the test early still frees
// the tree. Text that does not parse gives a null pointer, which callers check where the text
// could vary.
Json Parse(const std::string &s) { return Json(Kesta_Json_Parse(s.c_str()), Kesta_Json_Delete); }

// A file that can't be opened reads as an empty string, so a missing file shows up as a failed
// text comparison and not as a crash.
std::string ReadFile(const std::string &path) {
    std::ifstream f(path);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class NvrTest : public StoreTest {
protected:
    // The hooks are set before the manager starts, because in the threaded mode it may use them
    // from its own threads at once. The recorder is made last: channels 1 and 3 have a sub-device,
    // channel 2 is known but unbound, and channel 5, used by several tests, is not listed at all.
    void SetUp() override {
        StoreTest::SetUp();
        SentLog().clear();
        SendResult() = 0;
        SubStates().clear();
        NvrCfg_SetSendHook(RecordSend);
        // The manager logs every stored file; the tests judge the files themselves.
        Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
        NQ_SetSubDevStatusChangedCb([](const char *d, int32_t c, int32_t s) {
            SubStates().push_back(std::string(d) + "," + std::to_string(c) + "," + std::to_string(s));
        });
        ASSERT_EQ(NvrCfg_TestInit(m_dir.Path().c_str(), Mode()), 0);
        MakeRecorder("REC", R"({"MaxChans":"8","Channs":[{"ChanID":"1","DevID":"SUB1"},{"ChanID":"2"},
                               {"ChanID":"3","DevID":"SUB3"}]})");
    }
    // The manager is destroyed first, while its hooks are still in place, so that nothing it does
    // on the way down meets a hook that was already taken away. The base class goes last because
    // the manager works in its folder.
    void TearDown() override {
        NvrCfg_TestDestroy();
        NvrCfg_SetSendHook(nullptr);
        Quil_LogSetSink(nullptr, nullptr);
        NQ_SetSubDevStatusChangedCb(nullptr);
        StoreTest::TearDown();
    }
    // The start mode SetUp passes to the manager; it is virtual so that a derived fixture can
    // choose another. With 1, posts are queued until the test drains them; with 0, as one test
    // shows, posts are refused.
    virtual int Mode() { return 1; }

    // Creates the store's node for the device before SetChannels, which looks the node up by its
    // id and needs it to exist.
    void MakeRecorder(const char *did, const std::string &channels) {
        stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G", did);
        ASSERT_NE(n, nullptr);
        n->struDevInfo.DevType = 4;
        SetChannels(did, channels);
    }
    // Replaces the channel bindings in the device store without telling the manager; a test that
    // wants the manager to notice calls cfg_OnChannelChanged afterwards. The device must already
    // be in the store.
    void SetChannels(const char *did, const std::string &channels) {
        stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(did);
        Json j = Parse(channels);
        ASSERT_NE(j, nullptr);
        Quil_MutexLock(n->hMutex);
        // Blank the sub-device id of the nodes already listed before parsing, so that a binding
        // the new text does not give is gone afterwards. Clearing and parsing happen under one
        // hold of the node's mutex, so nobody who takes it sees the half-cleared list.
        for (auto *c = static_cast<stru_CFG_CHANNEL_NODE *>(Quil_ListLoopHead(&n->struChannel.struChannelList, &m_it));
             c != nullptr;
             c = static_cast<stru_CFG_CHANNEL_NODE *>(Quil_ListLoopNext(&n->struChannel.struChannelList, &m_it))) {
            c->DevID[0] = '\0';
        }
        ASSERT_EQ(Cfg_ParseChannelJsonObject(&n->struChannel, nullptr, j.get()), 0);
        Quil_MutexUnLock(n->hMutex);
    }
    // cfg_LoadPeerConfig just posts a message; the drain is what makes the load happen, so its
    // effects can be checked as soon as this returns.
    void Load(const char *did = "REC") {
        ASSERT_EQ(cfg_LoadPeerConfig(did), 0);
        NvrCfg_TestDrain();
    }
    void Status(int iStatus, const char *did = "REC") {
        cfg_OnPeerDeviceStatusChange(did, iStatus);
        NvrCfg_TestDrain();
    }
    // Feeds one answer for REC through the same entry as a real one and drains the queue. The tree
    // stays owned here and is freed on return. With the default request id of 0 the answer is not
    // aimed at a particular task; a test that follows a task passes the id found in SentLog.
    void Answer(int ch, const std::string &body, int code = 0, uint32_t reqid = 0) {
        Json b = Parse(body);
        ASSERT_NE(b, nullptr) << body;
        ASSERT_EQ(handleConfigRsp(reqid, "REC", ch, 0, b.get(), code), 0);
        NvrCfg_TestDrain();
    }
    std::string ChPath(int ch, const char *file) {
        return m_dir.Path() + "/config/REC/chs/" + std::to_string(ch) + "/" + file;
    }
    std::vector<std::string> Tasks() { return NvrCfg_TestTasks(); }
    // The tasks as "did-ch-kind".
    std::set<std::string> TaskKeys() {
        // Cuts each task's text at its first colon, so "REC-0-80:1:9" becomes "REC-0-80" and the
        // counters that change with each pass don't matter. The kind is in hexadecimal: 0x80 shows
        // as 80 and 0x100 as 100.
        std::set<std::string> out;
        for (const std::string &t : Tasks()) {
            out.insert(t.substr(0, t.find(':')));
        }
        return out;
    }
    int Sends(int iId) {
        int n = 0;
        for (const Sent &s : SentLog()) {
            n += s.iId == iId ? 1 : 0;
        }
        return n;
    }
    // The guard covers the lookup and is released on return, so the pointer is used without the
    // lock. That works here because the tests in this mode do the manager's work on their own
    // thread; an unload makes the pointer stale.
    nvr::Container *Rec() {
        nvr::Guard g;
        return nvr::FindContainer("REC");
    }
    // Finds a channel's record by kind. The kinds used below are 8 for the sub-device, 0x80 for
    // abilities, 0x100 for properties and 0x200 for time policies. The same limit on the pointer's
    // life applies as in Rec.
    nvr::Config *Cfg(int ch, uint32_t kind) {
        nvr::Guard g;
        return nvr::FindConfig(nvr::FindContainer("REC"), ch, kind);
    }

    // Cursor shared by the list walks of the fixture and the tests, good for one walk at a time.
    // Nested walks and the reader thread need iterators of their own.
    stru_QUIL_LIST_ITER m_it;
};

// Camera 1012/0 with two lenses and three streams. Tests below depend on these counts and on the
// resolution ability of 1 for the third stream, so change them together.
const char *kCamAbility = R"({"AIIoTType":"1012","AIIoTID":"0","PropType":"1012","PropID":"0","Desc":{
    "IRRedAbility":"1","FullColorMode":"2","Audio":{"VoicePlayAbility":"1","MicroPhoneAbility":"1","AudioEncAbility":"3"},
    "Video":{"InversionAbility":"1","Sensor":{"ZoomType":"1","MaxZoom":"4","Lens":[{"LenID":"0","LensType":"1"},
    {"LenID":"1","LensType":"2"}]},"Streamers":[{"StreamID":"0","ResolutionAbility":"7"},
    {"StreamID":"1","ResolutionAbility":"3"},{"StreamID":"2","ResolutionAbility":"1"}]}}})";
// The matching property describes just one of the three streams and one of the two lenses, so a
// stream count of 3 in a getter must come from the ability and not from here.
const char *kCamProp = R"({"OpenFlag":"1","AIIoTType":"1012","AIIoTID":"0","PropType":"1012","PropID":"0","Prop":{
    "MicroPhoneStatus":"1","CamStatus":"1","IRRedMode":"2","InversionType":"0","Video":{"Sensor":{"CurLenID":"0",
    "Lens":[{"LenID":"0","CurFocalLenth":"2.8","LenName":"wide"}]},"Streamers":[{"StreamID":"0","Resolution":"5",
    "Width":"1920","Height":"1080","EncType":"2","FrameRate":"25","RateType":"1","FrameInterval":"50"}]},
    "Audio":{"EncType":"1","SampleRate":"8000","Channel":"1","Depth":"16"}}})";

// ---- load and files ----

TEST_F(NvrTest, LoadMakesTheChannelFilesTasksAndSubDeviceRequest) {
    Load();
    std::set<std::string> files;
    std::string chs = m_dir.Path() + "/config/REC/chs";
    // Paths are kept relative to the chs folder, the extra 1 skipping the slash, which gives names
    // such as "1/devcfg.db". The mode is masked with 0777 to drop the file type bits: files must
    // be private to the owner at 0600, folders at 0700.
    for (const auto &e : std::filesystem::recursive_directory_iterator(chs)) {
        struct stat st {};
        ASSERT_EQ(stat(e.path().c_str(), &st), 0);
        if (e.is_regular_file()) {
            files.insert(e.path().string().substr(chs.size() + 1));
            EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
        } else {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << e.path();
        }
    }
    // Channel 0 is the recorder itself and has three files, without a sub-device or linkage file.
    // The bound channels 1 and 3 have five each. Channel 2 has no sub-device, so a folder for it
    // would make the comparison fail.
    std::set<std::string> want = {"0/devabilitycfg.db", "0/devpropcfg.db", "0/timecfg.db"};
    for (const char *ch : {"1/", "3/"}) {
        for (const char *f : {"devcfg.db", "linkagecfg.db", "devabilitycfg.db", "devpropcfg.db", "timecfg.db"}) {
            want.insert(std::string(ch) + f);
        }
    }
    EXPECT_EQ(files, want);
    EXPECT_EQ(TaskKeys(), (std::set<std::string>{"REC-0-0", "REC-1-0", "REC-3-0"}));
    // The load sends one sub-device list request straight away, whatever the status. The change to
    // status 5 below sends the second, while the channel requests wait for that status.
    EXPECT_EQ(Sends(0x22), 1);
    // No load request while the recorder's status is not 5.
    nvr::TaskPass(Quil_Time());
    EXPECT_EQ(Sends(0x18), 0);
    Status(5);
    nvr::TaskPass(Quil_Time());
    // A multiset, so a channel asked twice in the same pass fails the test, where a plain set
    // would hide it.
    std::multiset<int> channels;
    for (const Sent &s : SentLog()) {
        if (s.iId == 0x18) {
            channels.insert(s.iChannel);
            EXPECT_EQ(s.uiKind, 0u);
        }
    }
    EXPECT_EQ(channels, (std::multiset<int>{0, 1, 3}));
    EXPECT_EQ(Sends(0x22), 2);
}

// Gives channel 1 one answer with a device, an ability and a property part, checks the text of the
// three files, then starts the manager anew on the same folder and checks what the getters return.
TEST_F(NvrTest, AnswersAreStoredAsCompactTextAndReadBackAtARestart) {
    Load();
    Answer(1, std::string(R"({"Device":{"ChannelNum":"1","DID":"SUB1","DevName":"Gate","State":"1",
        "OfflineTime":"1700000123","CompanyID":"C9"},"DeviceAbility":{"Sign":"4","Abilities":[)") + kCamAbility +
                  R"(]},"DeviceProp":{"Sign":"5","Props":[)" + kCamProp + "]}}");
    std::string dev = ReadFile(ChPath(1, "devcfg.db"));
    EXPECT_EQ(dev.find('\n'), std::string::npos);
    EXPECT_NE(dev.find(R"("OfflineTime":"1700000123")"), std::string::npos) << dev;
    for (const char *f : {"devcfg.db", "devabilitycfg.db", "devpropcfg.db"}) {
        Json j = Parse(ReadFile(ChPath(1, f)));
        ASSERT_NE(j, nullptr) << f;
        // Every number is a string.
        std::function<int(const ST_KESTA_JSON *)> numbers = [&](const ST_KESTA_JSON *x) {
            int n = Kesta_Json_GetType(x) == KESTA_JSON_NUMBER ? 1 : 0;
            for (const ST_KESTA_JSON *c = Kesta_Json_GetChild(x); c != nullptr; c = Kesta_Json_GetNext(c)) {
                n += numbers(c);
            }
            return n;
        };
        EXPECT_EQ(numbers(j.get()), 0) << f;
    }
    // A restart of the manager reads the files back before any answer.
    NvrCfg_TestDestroy();
    // The same folder and the same device store are used again, and no answer is given after this
    // point, so the offline time below must have come from the text "1700000123" in the file.
    ASSERT_EQ(NvrCfg_TestInit(m_dir.Path().c_str(), 1), 0);
    Load();
    stru_CFG_CAMERA_NODE *cam = NQ_GetCameraInfo("REC_1", 0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->StreamCount, 3u);
    EXPECT_EQ(cam->CamStatus, 1u);
    stru_NQ_NVR_SUBDEV_NODE *sub = NQ_GetSubDeviceInfo("REC_1");
    ASSERT_NE(sub, nullptr);
    EXPECT_STREQ(sub->DevName, "Gate");
    EXPECT_EQ(Cfg(1, 8)->dev.ullOfflineTime, 1700000123u);
}

// The list changes the name to Yard first, so when the channel's own answer arrives it agrees with
// what is already in memory. A write decided by that comparison alone would be skipped and the
// file would keep Old.
TEST_F(NvrTest, ASubDeviceListAnsweredFirstStillReachesTheChannelsFile) {
    Load();
    Answer(3, R"({"Device":{"ChannelNum":"3","DID":"SUB3","DevName":"Old","State":"1"}})");
    // The list renames the sub-device; the channel's own answer then brings the same members and no offline time.
    const char *kDevice = R"({"ChannelNum":"3","DID":"SUB3","DevName":"Yard","IP":"10.0.0.3","State":"1"})";
    Json subs = Parse(std::string(R"({"Devices":[)") + kDevice + "]}");
    ASSERT_EQ(handleGetAllSubDevInfoRsp(0, "REC", subs.get(), 0), 0);
    NvrCfg_TestDrain();
    Answer(3, std::string(R"({"Device":)") + kDevice + "}");
    std::string text = ReadFile(ChPath(3, "devcfg.db"));
    EXPECT_NE(text.find(R"("DevName":"Yard")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("IP":"10.0.0.3")"), std::string::npos) << text;
}

// With mode 0 the manager exists but accepts no messages. The load reports this with -2 and a log
// line, the two notices with -1.
TEST_F(NvrTest, PostsAreRefusedWhileTheThreadsDoNotRun) {
    NvrCfg_TestDestroy();
    ASSERT_EQ(NvrCfg_TestInit(m_dir.Path().c_str(), 0), 0);
    std::string log;
    Quil_LogSetSink([](void *p, int, const char *pcLine) { *static_cast<std::string *>(p) += pcLine; }, &log);
    EXPECT_EQ(cfg_LoadPeerConfig("REC"), -2);
    // Put the silent sink back before the test ends: the other one writes to log, a local that is
    // gone by the time TearDown destroys the manager.
    Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
    EXPECT_NE(log.find("Work thread not run"), std::string::npos) << log;
    EXPECT_EQ(cfg_OnSubDeviceStatusChange("REC", 1, 1, 0), -1);
    EXPECT_EQ(cfg_OnChannelChanged("REC"), -1);
}

// ---- answers ----

TEST_F(NvrTest, AnAnswerWithoutAbilitiesIsAskedAgainAndTheSecondCompletesTheChannel) {
    Load();
    Status(5);
    nvr::TaskPass(Quil_Time());
    // Finds the id the manager gave to its load request for channel 1. The answers below must
    // carry the same id, or the task would not learn of them.
    uint32_t reqid = 0;
    for (const Sent &s : SentLog()) {
        reqid = s.iId == 0x18 && s.iChannel == 1 ? s.uiReqId : reqid;
    }
    ASSERT_NE(reqid, 0u);
    // Clears whatever the status change reported, so that the check after the answer shows that an
    // answer without abilities reports no state, although its Device part has State 1.
    SubStates().clear();
    Answer(1, R"({"Device":{"ChannelNum":"1","DID":"SUB1","State":"1"},"DeviceProp":{"Sign":"1","Props":[]}})", 0,
           reqid);
    EXPECT_TRUE(SubStates().empty());
    // The task saw -15: a failed attempt, sent again after its interval with the same request id.
    SentLog().clear();
    // The first pass sees the failure but must not send yet, as its interval has not passed. The
    // clock then moves by 12000 ms, the 12 s interval, and the next pass sends. One send over both
    // passes proves the wait and the retry.
    nvr::TaskPass(Quil_Time());
    Quil_TestClockAdvance(12000);
    nvr::TaskPass(Quil_Time());
    ASSERT_EQ(Sends(0x18), 1);
    EXPECT_EQ(SentLog()[0].uiReqId, reqid);
    cfgtest::CfgChanges().clear();
    Answer(1, std::string(R"({"Device":{"ChannelNum":"1","DID":"SUB1","State":"1"},"DeviceAbility":{"Sign":"2",
        "Abilities":[)") + kCamAbility + "]}}", 0, reqid);
    EXPECT_EQ(SubStates(), (std::vector<std::string>{"REC,1,1"}));
    nvr::TaskPass(Quil_Time());  // done
    nvr::TaskPass(Quil_Time());  // and removed
    EXPECT_EQ(TaskKeys().count("REC-1-0"), 0u);
    // The cache refresh reports the camera, then the InAIIoT record, of the channel id.
    std::vector<std::pair<std::string, int>> want = {{"REC_1", 2}, {"REC_1", 8}};
    EXPECT_EQ(cfgtest::CfgChanges(), want);
}

// Reads the records of channel 1 and the storage of channel 0 through the getters, then asks for
// channel 5, which the recorder does not list.
TEST_F(NvrTest, GettersGiveTheChannelRecordsAndNothingForAChannelNeverLoaded) {
    Load();
    Answer(1, std::string(R"({"Device":{"ChannelNum":"1","DID":"SUB1","State":"1"},"DeviceAbility":{"Sign":"2",
        "Abilities":[)") + kCamAbility + R"(,{"AIIoTType":"1006","AIIoTID":"0","PropType":"1006","PropID":"0",
        "Desc":{"PTZAbility":"1","Speed":"3"}}]},"DeviceProp":{"Sign":"3","Props":[)" + kCamProp + "]}}");
    Answer(0, R"({"DeviceProp":{"Sign":"1","Props":[{"OpenFlag":"1","AIIoTType":"1045","AIIoTID":"0",
        "PropType":"1045","PropID":"0","Prop":{"Mode":"1","Items":[{"Path":"/d1","Selected":"1","MaxSize":"9",
        "UsedSize":"2"}]}}]}})");
    stru_CFG_CAMERA_NODE *cam = NQ_GetCameraInfo("REC_1", 0);
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->SupportPtz, 1u);
    // This 3 is not the Speed value given above: a PTZ ability of 1 without a PTZMode is read as
    // mode 3, as the record test below shows with no Speed at all. The speed ends up in
    // PTZSpeedAbility.
    EXPECT_EQ(cam->PTZMode, 3u);
    EXPECT_EQ(cam->IRRedAbility, 1u);
    EXPECT_EQ(NQ_GetCameraCnt("REC_1"), 1);
    ASSERT_NE(NQ_GetInnerIotInfo("REC_1"), nullptr);
    EXPECT_EQ(NQ_GetInnerIotInfo("REC_1")->PTZSpeedAbility, 3u);
    stru_CFG_CAMERA_SUMMARY *sum = NQ_GetOverAllCamCfg("REC_1");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->MicroPhoneStatus, 1u);
    stru_CFG_SPLITCAM_SUMMARY *split = NQ_GetSplitCamCfg("REC_1", 0);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->StreamCount, 3u);
    // The split camera record points at the very node the camera getter returns, not at a copy, so
    // both show the same later changes.
    EXPECT_EQ(split->pstruSensor, cam);
    // "REC" alone is channel 0.
    EXPECT_EQ(NQ_GetInnerIotInfo("REC"), NQ_GetInnerIotInfo("REC_0"));
    stru_NQ_STORAGE_INFO *st = NQ_GetPeerStorage("REC");
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->Mode, 1u);
    ASSERT_EQ(st->pstruItems->uiCount, 1u);
    EXPECT_EQ(NQ_GetCameraInfo("REC_5", 0), nullptr);
    // The count is 1 even for a channel without records, so it can't be used to tell whether a
    // camera exists; the null from NQ_GetCameraInfo tells that.
    EXPECT_EQ(NQ_GetCameraCnt("REC_5"), 1);
    EXPECT_EQ(NQ_GetSubDeviceInfo("REC_5"), nullptr);
    // The list holds the two bound channels, although channel 3 has had no answer yet; the unbound
    // channel 2 is left out. The caller gives the list back through the release function, which
    // also takes a null.
    stru_QUIL_LIST *subs = NQ_GetSubDeviceInfos("REC");
    ASSERT_NE(subs, nullptr);
    EXPECT_EQ(subs->uiCount, 2u);
    EXPECT_EQ(NQ_ReleaseSubDeviceInfos(subs), 0);
    EXPECT_EQ(NQ_ReleaseSubDeviceInfos(nullptr), 0);
}

// ---- status and channel changes ----

TEST_F(NvrTest, StatusChangesTasksAndOfflineTimes) {
    Load();
    Status(5);
    Answer(1, R"({"Device":{"ChannelNum":"1","DID":"SUB1","State":"1","OfflineTime":"55"}})");
    Answer(3, R"({"Device":{"ChannelNum":"3","DID":"SUB3","State":"1"}})");
    // Sets the case of a channel without a stored time by hand, whatever the earlier steps left in
    // it. Channel 1 has 55 and must keep it, while channel 3 must get the current time of the test
    // clock.
    Cfg(3, 8)->dev.ullOfflineTime = 0;
    // Status 2: every bound channel offline, the time stamped only where none was stored.
    Status(2);
    EXPECT_TRUE(Tasks().empty());
    EXPECT_EQ(Cfg(1, 8)->dev.struSub.State, 0);
    EXPECT_EQ(Cfg(1, 8)->dev.ullOfflineTime, 55u);
    EXPECT_EQ(Cfg(3, 8)->dev.ullOfflineTime, static_cast<uint64_t>(Quil_Time()));
    // Status 2 drops the load tasks and ends the loading state together. If iLoading stayed at 1,
    // the next status 5 would not count as a new load.
    EXPECT_EQ(Rec()->iLoading, 0);
    // 5 while not loading asks again.
    SentLog().clear();
    Status(5);
    EXPECT_EQ(Sends(0x22), 1);
    EXPECT_EQ(TaskKeys(), (std::set<std::string>{"REC-0-0", "REC-1-0", "REC-3-0"}));
    EXPECT_EQ(Rec()->iLoading, 1);
}

// Channel 3 goes from SUB3 to NEW3. The name Old and the property task with kind 0x100 belong to
// the former sub-device, so both must go, and a fresh kind-0 load task must be there to ask for
// the new one.
TEST_F(NvrTest, ANewSubDeviceOnAChannelUnbindsAndBindsItAgain) {
    Load();
    Answer(3, R"({"Device":{"ChannelNum":"3","DID":"SUB3","DevName":"Old","State":"0"}})");
    ASSERT_EQ(cfg_AddLoadConfigTask("REC", 3, 0x100, 5), 0);
    SetChannels("REC", R"({"Channs":[{"ChanID":"1","DevID":"SUB1"},{"ChanID":"3","DevID":"NEW3"}]})");
    ASSERT_EQ(cfg_OnChannelChanged("REC"), 0);
    NvrCfg_TestDrain();
    nvr::Config *c = Cfg(3, 8);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->dev.struSub.DID, "NEW3");
    EXPECT_STREQ(c->dev.struSub.DevName, "");
    std::set<std::string> keys = TaskKeys();
    EXPECT_EQ(keys.count("REC-3-100"), 0u);
    EXPECT_EQ(keys.count("REC-3-0"), 1u);
}

// ---- load tasks ----

TEST_F(NvrTest, TaskSchedule) {
    Load();
    Status(5);
    // Removes the tasks the load made, so that the requests counted from here on come from the
    // task each case adds.
    nvr::DelAllConfigTask("REC");
    // One schedule to check. iMax is the limit on failed attempts, -1 for no limit. Of iState just
    // the sign is used: below zero the task must be gone at the end, otherwise it must still be
    // listed.
    struct Case {
        const char *pcName;
        int iMax;
        int iSendResult;
        int iPasses;
        std::vector<int64_t> wantGaps;  // seconds between successive request sends
        int iState;                     // -1: removed after the last pass
    };
    // A request that can't be sent: 12 s after each of the first ten runs, 1 s after runs 11 to 19, then 12 s.
    std::vector<int64_t> gaps(10, 12);
    gaps.insert(gaps.end(), 9, 1);
    gaps.insert(gaps.end(), 2, 12);
    std::vector<Case> cases = {
        {"failing sends without limit", -1, -1, 22, gaps, 1},
        {"failing sends, at most five", 5, -1, 5, {12, 12, 12, 12}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pcName);
        SentLog().clear();
        SendResult() = c.iSendResult;
        ASSERT_EQ(nvr::AddLoadConfigTask("REC", 0, 0x80, c.iMax), 0);
        std::vector<int64_t> times;
        int64_t llStart = Quil_Time();
        // One pass for each second, driven by the time passed in and not by the clock. The inner
        // loop adds a time for each new log entry, so two sends in a single pass would show up as
        // a gap of 0.
        for (int64_t t = 0; t <= 400 && static_cast<int>(SentLog().size()) < c.iPasses; ++t) {
            nvr::TaskPass(llStart + t);
            while (times.size() < SentLog().size()) {
                times.push_back(llStart + t);
            }
        }
        std::vector<int64_t> got;
        for (size_t i = 1; i < times.size(); ++i) {
            got.push_back(times[i] - times[i - 1]);
        }
        EXPECT_EQ(got, c.wantGaps);
        // Two passes far beyond any interval, because a finished task is removed one pass after it
        // is found finished. The task without a limit must survive both.
        nvr::TaskPass(llStart + 1000);
        nvr::TaskPass(llStart + 1001);
        EXPECT_EQ(TaskKeys().count("REC-0-80"), c.iState < 0 ? 0u : 1u);
        nvr::DelAllConfigTask("REC");
    }
    SendResult() = 0;

    // Unanswered: sent again with the same request id every 12 s, and that is no failed attempt.
    SentLog().clear();
    // The limit is 2, yet four requests are expected, at 0, 12, 24 and 36 s. Waiting without an
    // answer therefore can't count as a failed attempt, or the task would have ended after the
    // second.
    ASSERT_EQ(nvr::AddLoadConfigTask("REC", 0, 0x80, 2), 0);
    int64_t t0 = Quil_Time();
    for (int64_t t = 0; t <= 36; ++t) {
        // The thread passes every 20 ms: several passes see the same second.
        nvr::TaskPass(t0 + t);
        nvr::TaskPass(t0 + t);
    }
    ASSERT_EQ(SentLog().size(), 4u);
    for (const Sent &s : SentLog()) {
        EXPECT_EQ(s.uiReqId, SentLog()[0].uiReqId);
    }
    EXPECT_EQ(TaskKeys().count("REC-0-80"), 1u);
    // That task has run far more than five passes: its first answer with a non-zero code gives it up.
    nvr::HandleResp(SentLog()[0].uiReqId, 3);
    nvr::TaskPass(t0 + 37);
    nvr::TaskPass(t0 + 38);
    EXPECT_EQ(TaskKeys().count("REC-0-80"), 0u);

    // Duplicates; a channel's deletion keeps its kind-0 task.
    ASSERT_EQ(nvr::AddLoadConfigTask("REC", 1, 0, -1), 0);
    // A second task with the same device, channel and kind is refused with -110, so one channel
    // can't be asked for the same thing by two tasks.
    EXPECT_EQ(nvr::AddLoadConfigTask("REC", 1, 0, -1), -110);
    ASSERT_EQ(nvr::AddLoadConfigTask("REC", 1, 0x40, 5), 0);
    nvr::DelLoadConfigTask("REC", 1);
    EXPECT_EQ(TaskKeys(), (std::set<std::string>{"REC-1-0"}));

    // While the status is not 5 nothing is sent and nothing fails, but the runs are counted.
    Status(1);
    ASSERT_EQ(nvr::AddLoadConfigTask("REC", 0, 0x80, 5), 0);
    SentLog().clear();
    for (int i = 0; i < 9; ++i) {
        nvr::TaskPass(t0 + 100 + i);
    }
    EXPECT_EQ(SentLog().size(), 0u);
    std::vector<std::string> tasks = Tasks();
    // The new task stands alone: the change to status 1 also dropped the kind-0 task of channel 1
    // that the deletion before it had kept.
    ASSERT_EQ(tasks.size(), 1u);
    // Keeps the text up to one character after the second colon, which is the run count. Nine
    // passes give "REC-0-80:1:9"; a tenth would make the count two digits long and cut it to 1.
    EXPECT_EQ(tasks[0].substr(0, tasks[0].find(':', tasks[0].find(':') + 1) + 2), "REC-0-80:1:9");
}

// ---- records ----

TEST_F(NvrTest, RecordsRoundTripThroughTheirFiles) {
    Load();
    Answer(1, std::string(R"({"DeviceAbility":{"Sign":"1","Abilities":[)") + kCamAbility +
                  R"(,{"AIIoTType":"1006","AIIoTID":"0","PropType":"1006","PropID":"0","Desc":{"PTZAbility":"1"}},
                  {"AIIoTType":"1006","AIIoTID":"0","PropType":"1006","PropID":"1","Desc":{"PTZAbility":"0",
                  "PTZMode":"7"}}]}})");
    std::string text = ReadFile(ChPath(1, "devabilitycfg.db"));
    EXPECT_NE(text.find(R"("LensCnt":"2")"), std::string::npos);
    EXPECT_NE(text.find(R"("StreamCnt":"3")"), std::string::npos);
    EXPECT_NE(text.find(R"("ResolutionAbility":"1")"), std::string::npos);
    nvr::Config *c = Cfg(1, 0x80);
    ASSERT_NE(c, nullptr);
    const nvr::AbilityNode *cam = c->abilities[0];
    EXPECT_EQ(cam->uiLensCnt, 2u);
    EXPECT_EQ(cam->uiStreamCnt, 3u);
    EXPECT_EQ(c->abilities[1]->iPtzMode, 3);   // PTZ ability 1 without a mode
    EXPECT_EQ(c->abilities[2]->iPtzMode, 0);   // ability 0: the mode stays
    // Read back from the file into a fresh configuration: the same nodes.
    nvr::Config back{};
    back.uiKind = 0x80;
    back.path = ChPath(1, "devabilitycfg.db");
    ASSERT_EQ(nvr::LoadConfig(&back), 0);
    ASSERT_EQ(back.abilities.size(), 3u);
    EXPECT_EQ(back.abilities[0]->lenses.size(), 2u);
    EXPECT_EQ(back.abilities[0]->streamers[2].uiResolutionAbility, 1u);
    // Both nodes are compared as printed text, which covers every member that is written to the
    // file, in its order, without listing them here.
    Json a = Json(nvr::AbilityToJson(cam), Kesta_Json_Delete);
    Json b = Json(nvr::AbilityToJson(back.abilities[0]), Kesta_Json_Delete);
    char *pa = Kesta_Json_Print(a.get());
    char *pb = Kesta_Json_Print(b.get());
    EXPECT_STREQ(pa, pb);
    Kesta_Json_DePrint(pa);
    Kesta_Json_DePrint(pb);
    // No recorder owns these nodes, so the test frees them one by one and then empties the vector
    // to leave no stale pointers in it.
    for (nvr::AbilityNode *p : back.abilities) {
        nvr::FreeAbility(p);
    }
    back.abilities.clear();

    // The same property answer with the same non-zero Sign writes the file once; a camera property read twice keeps
    // one entry per stream id.
    std::string props = std::string(R"({"DeviceProp":{"Sign":"9","Props":[)") + kCamProp + "]}}";
    Answer(1, props);
    // Overwrites the stored file behind the manager's back. If the second answer with Sign 9 wrote
    // the file again, the marker would be gone.
    std::ofstream(ChPath(1, "devpropcfg.db")) << "marker";
    Answer(1, props);
    EXPECT_EQ(ReadFile(ChPath(1, "devpropcfg.db")), "marker");
    nvr::PropNode *p = Cfg(1, 0x100)->props[0];
    Json prop = Parse(kCamProp);
    nvr::PropFromJson(p, Kesta_Json_GetObjectItem(prop.get(), "Prop"));
    EXPECT_EQ(p->streamers.size(), 1u);
}

// Works on property nodes directly, without the queue or files. The first half covers storage
// entries that are freed and reused, the second the text buffer of a property without a type of
// its own.
TEST_F(NvrTest, StorageAndGenericProperties) {
    nvr::PropNode *s = nvr::CreateStorageProp(nvr::Key{1045, 0, 1045, 0});
    nvr::PropNode *src = nvr::CreateStorageProp(nvr::Key{1045, 0, 1045, 0});
    Json two = Parse(R"({"Mode":"1","Items":[{"Path":"/a","MaxSize":"5"},{"Path":"/b"}]})");
    ASSERT_EQ(nvr::PropFromJson(s, two.get()), 0);
    EXPECT_EQ(s->struItems.uiCount, 2u);
    Json one = Parse(R"({"Mode":"2","Items":[{"Path":"/b","UsedSize":"3"}]})");
    nvr::PropFromJson(src, one.get());
    // The target holds /a and /b, the source just /b with 3 used. After the merge /b has taken
    // over the 3 and /a is free: it stays linked with uiIndex 0, which is how the loop below tells
    // free entries from used ones.
    nvr::PropMerge(s, src);
    std::vector<std::string> used;
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, it, &s->struItems) {
        if (it->uiIndex != 0) {
            used.push_back(std::string(it->Path) + ":" + std::to_string(it->UsedSize));
        }
    }
    EXPECT_EQ(used, (std::vector<std::string>{"/b:3"}));
    EXPECT_EQ(s->struStorage.Mode, 1u);  // a source mode of 2 is not copied
    Json none = Parse(R"({"Items":[]})");
    nvr::PropFromJson(s, none.get());
    EXPECT_EQ(s->struItems.uiCount, 2u);  // entries stay linked, all free
    CFG_ITEM_FOR_EACH(stru_NQ_STORAGE_ITEM, it, &s->struItems) { EXPECT_EQ(it->uiIndex, 0u); }
    nvr::ReleaseStorageProp(s);
    nvr::ReleaseStorageProp(src);

    // A generic property grows to the text + 512 and, shrunk, holds exactly the new text.
    nvr::PropNode g{};
    g.key = nvr::Key{1050, 0, 1050, 0};
    // The wrapping text {"t":""} is 8 characters long, so 692 filler characters make exactly 700.
    // The capacities below follow from the lengths: 100 + 512 = 612 and 700 + 512 = 1212.
    std::string big = R"({"t":")" + std::string(700 - 8, 'x') + R"("})";
    ASSERT_EQ(big.size(), 700u);
    std::string small = R"({"t":")" + std::string(100 - 8, 'y') + R"("})";
    Json js = Parse(small);
    nvr::PropFromJson(&g, js.get());
    EXPECT_EQ(g.uiPropCap, 612u);
    Json jb = Parse(big);
    nvr::PropFromJson(&g, jb.get());
    EXPECT_EQ(g.uiPropCap, 1212u);
    // Going back to the short text keeps the larger buffer. The text must still end after 100
    // characters, with nothing of the 700 showing behind it.
    nvr::PropFromJson(&g, js.get());
    EXPECT_EQ(std::string(g.pcProp), small);
    EXPECT_EQ(g.uiPropCap, 1212u);
    // The node is a local, so the buffer that reading allocated for it is freed by hand.
    free(g.pcProp);
}

// ---- policies ----

TEST_F(NvrTest, PolicyAnswersSignsSweepsAndCopies) {
    Load();
    const std::string time = R"({"TimePolicy":{"Sign":"7","Policys":[{"PolicyID":"1","PolicyName":"night",
        "OpenFlag":"1","LoopType":"2","Day":"2024-01-02","Timers":[{"Week":"3","StartTime":"3600","EndTime":"7200"}],
        "Action":[{"AIIoTType":"1001","AIIoTID":"4","OutPut":{"a":"1"}}]}]}})";
    Answer(1, time);
    std::string stored = ReadFile(ChPath(1, "timecfg.db"));
    // Back from the file: loop type, day, timers and actions.
    nvr::Config back{};
    back.uiKind = 0x200;
    back.path = ChPath(1, "timecfg.db");
    ASSERT_EQ(nvr::LoadConfig(&back), 0);
    auto *tp = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopHead(&back.struPolicies, &m_it));
    ASSERT_NE(tp, nullptr);
    EXPECT_EQ(tp->LoopType, 2u);
    EXPECT_STREQ(tp->Day, "2024-01-02");
    EXPECT_EQ(tp->Week, 3u);
    EXPECT_EQ(tp->StartTime, 3600u);
    EXPECT_EQ(tp->EndTime, 7200u);
    auto *act = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopHead(&tp->struActionList, &m_it));
    ASSERT_NE(act, nullptr);
    EXPECT_STREQ(act->OutPut, R"({"a":"1"})");
    // A copy onto itself changes nothing.
    EXPECT_EQ(nvr::CopyTimePolicy(tp, tp), 0);
    EXPECT_EQ(nvr::CopyTimePolicy(nullptr, tp), -2);
    nvr::FreeTimePolicies(&back.struPolicies);

    // The same non-zero Sign: nothing changes, the change is still reported.
    std::ofstream(ChPath(1, "timecfg.db")) << "marker";
    cfgtest::CfgChanges().clear();
    Answer(1, time);
    EXPECT_EQ(ReadFile(ChPath(1, "timecfg.db")), "marker");
    EXPECT_EQ(cfgtest::CfgChanges(), (std::vector<std::pair<std::string, int>>{{"REC_1", 32}}));

    // Linkage: the same Sign is applied again; an event losing one of three actions keeps two, and the freed entry
    // is reused for the next new action.
    auto linkage = [](const std::string &actions) {
        return R"({"Linkage":{"Sign":"3","Policys":[{"PolicyID":"2","AIIoTType":"1000","AIIoTID":"0","Events":[
            {"EventID":"100000","OpenFlag":"1","Timers":[{"Week":"127","StartTime":"0","EndTime":"86400"}],
            "Action":[)" + actions + "]}]}]}}";
    };
    Answer(1, linkage(R"({"AIIoTType":"1","AIIoTID":"1"},{"AIIoTType":"1","AIIoTID":"2"},{"AIIoTType":"1","AIIoTID":"3"})"));
    cfgtest::CfgChanges().clear();
    Answer(1, linkage(R"({"AIIoTType":"1","AIIoTID":"1"},{"AIIoTType":"1","AIIoTID":"3"})"));
    EXPECT_EQ(cfgtest::CfgChanges(), (std::vector<std::pair<std::string, int>>{{"REC_1", 64}}));
    stru_QUIL_LIST *list = NQ_GetAlarmPolicyList("REC_1");
    ASSERT_NE(list, nullptr);
    auto *pol = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopHead(list, &m_it));
    ASSERT_NE(pol, nullptr);
    auto *ev = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopHead(&pol->struEventList, &m_it));
    ASSERT_NE(ev, nullptr);
    std::vector<std::string> actions;
    std::vector<stru_CFG_ACTION_NODE *> nodes;
    // The list is walked whole, free entries included. Action 2 was missing from the second
    // answer, so it shows as "0:2": unused, but still linked and with its old id.
    CFG_ITEM_FOR_EACH(stru_CFG_ACTION_NODE, a, &ev->struActionList) {
        nodes.push_back(a);
        actions.push_back(std::to_string(a->uiUsed) + ":" + std::to_string(a->AIIoTID));
    }
    EXPECT_EQ(actions, (std::vector<std::string>{"1:1", "0:2", "1:3"}));
    Answer(1, linkage(R"({"AIIoTType":"1","AIIoTID":"1"},{"AIIoTType":"1","AIIoTID":"3"},{"AIIoTType":"1","AIIoTID":"9"})"));
    // The new action 9 has taken the place of action 2 in the very same node, so the list still
    // has three entries. Pointers to entries collected before the answer stay valid because
    // entries are not unlinked.
    EXPECT_EQ(nodes[1]->AIIoTID, 9u);
    EXPECT_EQ(nodes[1]->uiUsed, 1u);
    EXPECT_EQ(ev->struActionList.uiCount, 3u);
}

// ---- cache ----

TEST_F(NvrTest, CacheDerivation) {
    Load();
    // The id passed to these two helpers goes into PropID; AIIoTID is 0 throughout. Type and
    // PropID together tell the entries apart.
    auto ability = [](int type, int id, const char *desc) {
        return R"({"AIIoTType":")" + std::to_string(type) + R"(","AIIoTID":"0","PropType":")" + std::to_string(type) +
               R"(","PropID":")" + std::to_string(id) + R"(","Desc":)" + desc + "}";
    };
    auto prop = [](int type, int id) {
        return R"({"OpenFlag":"1","AIIoTType":")" + std::to_string(type) + R"(","AIIoTID":"0","PropType":")" +
               std::to_string(type) + R"(","PropID":")" + std::to_string(id) + R"(","Prop":{"v":"1"}})";
    };
    Answer(1, R"({"DeviceAbility":{"Sign":"1","Abilities":[)" + ability(1006, 0, R"({"PTZAbility":"1","Speed":"3"})") +
                  "," + ability(1007, 0, "{}") + "," + ability(1012, 0, "{}") + "," + ability(1012, 1, "{}") +
                  R"(]},"DeviceProp":{"Sign":"1","Props":[)" + prop(1013, 1) + "," + prop(1013, 2) + "," +
                  prop(1050, 0) + "]}}");
    stru_NQ_INNERIOT_INFO *in = NQ_GetInnerIotInfo("REC_1");
    // The summary is derived from the abilities: 1006 gives PTZ and its speed, 1007 the lamp, and
    // the two 1012 entries a camera count of 2. Nothing in the answer stands for a buzzer, so that
    // stays 0.
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->PTZAbility, 1u);
    EXPECT_EQ(in->PTZSpeedAbility, 3u);
    EXPECT_EQ(in->LampAbility, 1u);
    EXPECT_EQ(in->BuzzerAbility, 0u);
    EXPECT_EQ(in->RecordAbility, 1u);
    EXPECT_EQ(NQ_GetCameraCnt("REC_1"), 2);
    EXPECT_NE(NQ_GetCameraInfo("REC_1", 1), nullptr);
    // Of the two 1013 properties only the one with PropID 2 has an entry in the cache.
    EXPECT_EQ(Cfg_FindAIIoTNode(in, 1013, 1), nullptr);
    EXPECT_NE(Cfg_FindAIIoTNode(in, 1013, 2), nullptr);
    // An entry whose property is gone is released at the next refresh, except the kept types.
    {
        nvr::Guard g;
        // Adds an entry that has no property behind it. Type 1067 is one of the kept types, so the
        // refresh below must leave it where it is while the 1050 entry goes.
        Cfg_FindOrCreatAIIoTNode(in, 1067, 0);
    }
    Answer(1, R"({"DeviceProp":{"Sign":"2","Props":[]}})");
    {
        // Cfg and Rec take the guard again while this one is held, so it must allow the same
        // thread to enter more than once. Holding it throughout keeps the change of uiUsed and the
        // refresh together.
        nvr::Guard g;
        nvr::Config *c = Cfg(1, 0x100);
        for (nvr::PropNode *p : c->props) {
            if (p->key.uiPropType == 1050) {
                p->uiUsed = 0;
            }
        }
        nvr::Notices n;
        nvr::LoadCacheConfig(Rec(), 1, &n);
    }
    EXPECT_EQ(Cfg_FindAIIoTNode(in, 1050, 0), nullptr);
    EXPECT_NE(Cfg_FindAIIoTNode(in, 1067, 0), nullptr);
}

// ---- unload and hostile input ----

TEST_F(NvrTest, UnloadRemovesOnlyTheRecordersChannelFolder) {
    Load();
    // A file of the same recorder, next to the chs folder and not inside it. It must outlive the
    // unload, which may delete the channel folder but not the recorder's own.
    std::string other = m_dir.Path() + "/config/REC/devcfg.db";
    std::ofstream(other) << "{}";
    ASSERT_EQ(cfg_PostUnloadPeerConfig("REC"), 0);
    NvrCfg_TestDrain();
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/config/REC/chs"));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(Rec(), nullptr);
    EXPECT_TRUE(Tasks().empty());
}

TEST_F(NvrTest, HostileIdsAndChannelsMakeNothing) {
    // The id becomes a folder name below config, so an empty one, a dot name or one with a slash
    // would lead to another folder. The four calls must refuse these, and an id of zeros, with a
    // non-zero result.
    for (const char *did : {"", "..", "a/b", "00000000", "."}) {
        SCOPED_TRACE(did);
        EXPECT_NE(cfg_LoadPeerConfig(did), 0);
        EXPECT_NE(cfg_PostUnloadPeerConfig(did), 0);
        EXPECT_NE(cfg_AddLoadConfigTask(did, 0, 0, 5), 0);
        EXPECT_NE(cfg_OnSubDeviceStatusChange(did, 1, 1, 0), 0);
    }
    Load();
    // A negative channel, and an unbound one, in an answer, a notice or a task.
    Json b = Parse(R"({"Device":{"ChannelNum":"-1","State":"1"}})");
    // What these two calls return is not checked. What counts is that after the drain neither
    // channel has got a folder.
    handleConfigRsp(0, "REC", -1, 0, b.get(), 0);
    handleConfigRsp(0, "REC", 2, 0, b.get(), 0);
    NvrCfg_TestDrain();
    EXPECT_NE(cfg_OnSubDeviceStatusChange("REC", -3, 1, 0), 0);
    // Kind 0x40 is accepted on a bound channel in other tests, so this refusal is due to channel 2
    // having no sub-device. The next call is the reverse: channel 1 is fine, but 0x41 is not a
    // kind that can be loaded.
    EXPECT_NE(cfg_AddLoadConfigTask("REC", 2, 0x40, 5), 0);
    EXPECT_NE(cfg_AddLoadConfigTask("REC", 1, 0x41, 5), 0);
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/config/REC/chs/2"));
    EXPECT_FALSE(std::filesystem::exists(m_dir.Path() + "/config/REC/chs/-1"));
    // A sub-device id the validator refuses in the sub-device list changes nothing.
    Json subs = Parse(R"({"Devices":[{"ChannelNum":"1","DID":"../x","State":"1","DevName":"bad"}]})");
    handleGetAllSubDevInfoRsp(0, "REC", subs.get(), 0);
    NvrCfg_TestDrain();
    EXPECT_STREQ(Cfg(1, 8)->dev.struSub.DevName, "");
}

// ---- notices ----

TEST_F(NvrTest, SubDeviceStateNoticeStoresStateAndOfflineTime) {
    Load();
    SubStates().clear();
    // State 0 arrives together with its own offline time, and that time is stored in memory and in
    // the file instead of the current one.
    ASSERT_EQ(cfg_OnSubDeviceStatusChange("REC", 1, 0, 1700000999), 0);
    NvrCfg_TestDrain();
    EXPECT_EQ(Cfg(1, 8)->dev.struSub.State, 0);
    EXPECT_EQ(Cfg(1, 8)->dev.ullOfflineTime, 1700000999u);
    EXPECT_NE(ReadFile(ChPath(1, "devcfg.db")).find("1700000999"), std::string::npos);
    EXPECT_EQ(SubStates(), (std::vector<std::string>{"REC,1,0"}));
    ASSERT_EQ(cfg_AddLoadConfigTask("REC", 3, 0x40, 5), 0);
    EXPECT_EQ(TaskKeys().count("REC-3-40"), 1u);
}

// ---- the command answers' operations ----

TEST_F(NvrTest, ConfirmedCommandsChangeTheChannelRecords) {
    Load();
    Answer(3, R"({"Device":{"ChannelNum":"3","DID":"SUB3","DevName":"A"}})");
    // These operations act before they return: the getter and the file are checked without
    // draining the queue. A channel that was never loaded, such as 5, gives -1.
    EXPECT_EQ(cfg_SetDeviceName("REC", 3, "X"), 0);
    EXPECT_STREQ(NQ_GetSubDeviceInfo("REC_3")->DevName, "X");
    EXPECT_NE(ReadFile(ChPath(3, "devcfg.db")).find(R"("DevName":"X")"), std::string::npos);
    EXPECT_EQ(cfg_SetDeviceName("REC", 5, "X"), -1);

    str_nq_timepolicy_node pol{};
    pol.PolicyID = 4;
    pol.OpenFlag = 1;
    snprintf(pol.PolicyName, sizeof(pol.PolicyName), "p4");
    ST_KESTA_JSON *j = cfg_BuildTimePolicyJson(&pol);
    ASSERT_NE(j, nullptr);
    Kesta_Json_Delete(j);
    // The third argument selects the operation: 1 stores the policy, and 2 further down removes
    // the one with the same PolicyID.
    ASSERT_EQ(cfg_SetChannelTimePolicy("REC", 3, 1, &pol), 0);
    stru_QUIL_LIST *list = NQ_GetTimerPolicyList("REC_3");
    ASSERT_NE(list, nullptr);
    auto *p = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopHead(list, &m_it));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->PolicyName, "p4");
    EXPECT_NE(ReadFile(ChPath(3, "timecfg.db")).find("p4"), std::string::npos);
    ASSERT_EQ(cfg_SetChannelTimePolicy("REC", 3, 2, &pol), 0);
    // p may still be read after the removal, because the entry is marked unused and stays in the
    // list. A reader holding the pointer depends on that.
    EXPECT_EQ(p->uiUsed, 0u);

    // The camera must be known before a property can be set on it. The change then names CamStatus
    // alone, and type 1099, which the channel does not have, is refused with -1.
    Answer(3, std::string(R"({"DeviceAbility":{"Sign":"1","Abilities":[)") + kCamAbility +
                  R"(]},"DeviceProp":{"Sign":"1","Props":[)" + kCamProp + "]}}");
    Json prop = Parse(R"({"CamStatus":"0"})");
    ASSERT_EQ(cfg_SetChannelInIotProp("REC", 3, 1012, 0, prop.get()), 0);
    EXPECT_EQ(NQ_GetCameraInfo("REC_3", 0)->CamStatus, 0u);
    EXPECT_EQ(cfg_SetChannelInIotProp("REC", 3, 1099, 0, prop.get()), -1);

    // Unbinding drops the sub-device record, but a kind-0 load task for the channel is still there
    // afterwards.
    ASSERT_EQ(cfg_OnUnBindChannel("REC", 3), 0);
    EXPECT_EQ(NQ_GetSubDeviceInfo("REC_3"), nullptr);
    EXPECT_EQ(TaskKeys().count("REC-3-0"), 1u);
}

// ---- a reader walking the lists while answers re-apply and grow them ----

class NvrThreadTest : public NvrTest {
protected:
    // Runs the manager with its own threads, so a drain here waits for the update thread to catch
    // up.
    int Mode() override { return 2; }
};

// One thread walks the lists without a lock while this one and the update thread change them. The
// test has its worth in not crashing and in running under a memory or race checker; the checks at
// the end make sure that both sides really did something.
TEST_F(NvrThreadTest, ReadersWalkWhileAnswersGrowTheRecords) {
    Load();
    NvrCfg_TestDrain();
    // A callback that reads through the getters runs without the manager's mutex held.
    std::atomic<int> seen{0};
    // The callback is a plain function pointer and can't capture, so it reaches the local counter
    // through a static pointer. The pointer is good only as long as this test runs.
    static std::atomic<int> *s_pSeen = nullptr;
    s_pSeen = &seen;
    NQ_SetDeviceCfgChangeCbFunc([](const char *d, int32_t) {
        NQ_GetCameraInfo(d, 0);
        NQ_ReleaseSubDeviceInfos(NQ_GetSubDeviceInfos("REC"));
        ++*s_pSeen;
    });
    // A text the client library was handed before the answers grow it stays readable.
    Json first = Parse(R"({"Linkage":{"Sign":"1","Policys":[{"PolicyID":"0","Prop":{"x":"held"}}]}})");
    ASSERT_EQ(handleConfigRsp(0, "REC", 1, 0, first.get(), 0), 0);
    NvrCfg_TestDrain();
    stru_QUIL_LIST_ITER hit;
    auto *held = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopHead(NQ_GetAlarmPolicyList("REC_1"), &hit));
    ASSERT_NE(held, nullptr);
    // Keeps the bare address of the text, as a client would, without a copy. It is read again
    // after the last pass, by which time the policy has long been given bigger buffers.
    const char *pcHeld = held->Prop;
    ASSERT_NE(pcHeld, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> walked{0};
    // What the client library does with the lists it was handed: walks them, and every text in them, without a lock.
    auto readActions = [](stru_QUIL_LIST *l) {
        stru_QUIL_LIST_ITER it;
        size_t n = 0;
        for (auto *a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopHead(l, &it)); a != nullptr;
             a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopNext(l, &it))) {
            // The buffer can be replaced during the walk, so the pointer is loaded once and both
            // the null check and strlen use that one value. Reading the member twice could test
            // one buffer and measure another.
            if (const char *pc = __atomic_load_n(&a->OutPut, __ATOMIC_ACQUIRE)) {
                n += strlen(pc);
            }
        }
        return n;
    };
    // Takes no lock of its own and has separate iterators for the policies and for the events
    // inside them. The names are fixed arrays that may be rewritten during the read, hence strnlen
    // with the array's size.
    std::thread reader([&] {
        stru_QUIL_LIST_ITER it;
        stru_QUIL_LIST_ITER ev;
        while (!stop) {
            size_t n = 0;
            if (stru_QUIL_LIST *l = NQ_GetAlarmPolicyList("REC_1")) {
                for (auto *p = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopHead(l, &it)); p != nullptr;
                     p = static_cast<stru_NQ_AlarmPolicy_Node *>(Quil_ListLoopNext(l, &it))) {
                    if (const char *pc = __atomic_load_n(&p->Prop, __ATOMIC_ACQUIRE)) {
                        n += strlen(pc);
                    }
                    for (auto *e = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopHead(&p->struEventList, &ev));
                         e != nullptr;
                         e = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopNext(&p->struEventList, &ev))) {
                        n += readActions(&e->struActionList);
                    }
                }
            }
            if (stru_QUIL_LIST *l = NQ_GetTimerPolicyList("REC_1")) {
                for (auto *p = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopHead(l, &it)); p != nullptr;
                     p = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopNext(l, &it))) {
                    n += strnlen(p->PolicyName, sizeof(p->PolicyName)) + readActions(&p->struActionList);
                }
            }
            if (const stru_NQ_NVR_SUBDEV_NODE *sub = NQ_GetSubDeviceInfo("REC_1")) {
                n += strnlen(sub->DevName, sizeof(sub->DevName));
            }
            if (stru_NQ_INNERIOT_INFO *in = NQ_GetInnerIotInfo("REC_1")) {
                n += in->PTZAbility;
            }
            // Counts the rounds that found something, so the final check fails if the reader had
            // walked empty lists all along.
            walked += n > 0 ? 1 : 0;
        }
    });
    // A failed check below stops the reader before it returns.
    struct Joiner {
        std::atomic<bool> &stop;
        std::thread &t;
        // Destroying a std::thread that can still be joined ends the program. The joiner is
        // declared after the thread, so it is destroyed before it, and it sets stop first, or the
        // join would wait for ever. After the normal join below there is nothing left to do.
        ~Joiner() {
            stop = true;
            if (t.joinable()) {
                t.join();
            }
        }
    } joiner{stop, reader};
    // Each pass applies a linkage and a time policy answer's policy reads (mark, read, sweep) under the manager's
    // mutex, as the update thread does, their texts growing and shrinking, one of three events and one of two
    // actions coming and going; one pass in ten goes the whole way through the queue, the file and the callbacks.
    for (int i = 0; i < 10000; ++i) {
        // Growing all along, so the buffers are replaced again and again while the reader walks them.
        std::string text = std::string(static_cast<size_t>(i), 'p');
        // The pass number picks what is present: for i = 8 the action is 0, the events are 0 and 2
        // and the policy is 1. Policy 1 last had events 0 and 1, at i = 1 and no pass between, so
        // event 1 must be swept away.
        std::string action = R"({"AIIoTType":"1012","AIIoTID":")" + std::to_string(i % 2) + R"(","OutPut":{"t":")" +
                             text + R"("}})";
        std::string events = R"({"EventID":"0","Action":[)" + action + "]}";
        if (i % 3 != 0) {
            events += R"(,{"EventID":")" + std::to_string(i % 3) + R"("})";
        }
        std::string linkage = R"({"PolicyID":")" + std::to_string(i % 7) + R"(","Prop":{"x":")" + text +
                              R"("},"Events":[)" + events + "]}";
        std::string timer =
            R"({"PolicyID":"1","PolicyName":"t)" + std::to_string(i % 100) + R"(","Action":[)" + action + "]}";
        if (i % 10 == 0) {
            // The time policy gets a new Sign on each of these passes, 1, 11, 21 and so on,
            // because an answer with an unchanged Sign is skipped. Linkage can keep Sign 1, as it
            // is applied again regardless. The tree is freed at the end of the pass, perhaps
            // before the message is handled, so the handler must not hold on to it.
            Json b = Parse(R"({"Linkage":{"Sign":"1","Policys":[)" + linkage + R"(]},"TimePolicy":{"Sign":")" +
                           std::to_string(i + 1) + R"(","Policys":[)" + timer + "]}}");
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(handleConfigRsp(0, "REC", 1, 0, b.get(), 0), 0);
            if (i % 100 == 0) {
                // The queue holds 128 messages: let the update thread keep up.
                NvrCfg_TestDrain();
            }
            continue;
        }
        Json l = Parse(linkage);
        Json t = Parse(timer);
        // Held to the end of the pass, so mark, read and sweep form one step for anyone who takes
        // the mutex. Both texts are parsed before it, which keeps the hold short.
        nvr::Guard g;
        nvr::Container *pc = nvr::FindContainer("REC");
        nvr::Config *cl = nvr::FindConfig(pc, 1, nvr::kKindLinkage);
        nvr::Config *ct = nvr::FindConfig(pc, 1, nvr::kKindTime);
        ASSERT_NE(cl, nullptr);
        ASSERT_NE(ct, nullptr);
        stru_NQ_AlarmPolicy_Node *p = nvr::FindOrCreateLinkagePolicy(&cl->struPolicies, static_cast<uint32_t>(i % 7));
        // The order matters: marking flags the present events, reading clears the flag on those
        // the answer names, and the sweep frees what is still flagged. Sweeping before reading
        // would free events that are about to be confirmed.
        nvr::MarkLinkageEvents(p);
        nvr::LinkagePolicyFromJson(p, l.get());
        nvr::SweepLinkageEvents(p);
        str_nq_timepolicy_node *tp = nvr::FindOrCreateTimePolicy(&ct->struPolicies, 1);
        nvr::MarkTimeActions(tp);
        nvr::TimePolicyFromJson(tp, t.get());
        nvr::SweepTimeActions(tp);
    }
    NvrCfg_TestDrain();
    // The queue is drained while the reader is still walking, so the last queued answers are
    // covered as well. The thread must have ended before the counters and the held text are
    // judged.
    stop = true;
    reader.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_GT(walked.load(), 0);
    NQ_SetDeviceCfgChangeCbFunc(nullptr);
    std::string heldNow(pcHeld);
    // Two outcomes are right. The held buffer has its first text if it was replaced without being
    // written to, or a later text of the same policy if that still fitted in. Anything else would
    // mean the memory had been given to another use.
    EXPECT_TRUE(heldNow == R"({"x":"held"})" || heldNow.rfind(R"({"x":"p)", 0) == 0) << heldNow.substr(0, 40);
    // The last answer is what the lists hold.
    Json last = Parse(R"({"TimePolicy":{"Sign":"1","Policys":[{"PolicyID":"1","PolicyName":"last"}]}})");
    ASSERT_EQ(handleConfigRsp(0, "REC", 1, 0, last.get(), 0), 0);
    NvrCfg_TestDrain();
    stru_QUIL_LIST_ITER it;
    auto *t = static_cast<str_nq_timepolicy_node *>(Quil_ListLoopHead(NQ_GetTimerPolicyList("REC_1"), &it));
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t->PolicyName, "last");
}

}  // namespace
