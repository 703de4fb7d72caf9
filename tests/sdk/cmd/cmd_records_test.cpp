// Requests that send whole records (parameters, cruises, policies, fences, energy modes, GB settings): their bytes,
// the alarm policy's device rules, and the store changes their answers make from the request's own copy.
#include <cstring>
#include <deque>
#include <memory>

#include "cmd/cmd_seam.h"
#include "cmd_test_util.h"

namespace {

using cmdtest::CmdTest;

// The address part that follows METHOD and SEQID in the expected texts, one for the camera and one
// for the recorder. A request to a recorder's channel carries the recorder's id here; the channel
// number goes into the BODY.
const std::string kHead = R"("FROM":{"UserToken":"T"},"TO":{"DID":"DEV1"})";
const std::string kHeadRec = R"("FROM":{"UserToken":"T"},"TO":{"DID":"AB12"})";

// Records of the store's types, with their lists, kept alive for a test.
class Records {
public:
    // Records are deleted newest first, since New puts each deleter at the front. The lists are
    // not walked here, so a list head that lived on a test's stack may already be gone.
    ~Records() {
        for (auto &f : m_frees) {
            f();
        }
    }
    template <typename T>
    T *New() {
        // The clearing must come before NodeInit, which would otherwise lose its links. Zeroed
        // records also give empty lists and empty strings, so a test sets just the fields it cares
        // about.
        T *p = new T();
        memset(static_cast<void *>(p), 0, sizeof(T));
        Quil_list_NodeInit(&p->struNode, p);
        // The lambda keeps the typed pointer, so each record is deleted as its own type although
        // the deque holds plain functions.
        m_frees.push_front([p] { delete p; });
        return p;
    }
    template <typename T>
    T *Add(stru_QUIL_LIST *l, uint32_t uiUsed = 1) {
        // The list only links the record, while this object goes on owning it. With uiUsed 0 the
        // entry stays in the list but counts as free, which is how the tests check that such
        // entries are skipped.
        T *p = New<T>();
        p->uiUsed = uiUsed;
        Quil_List_NodeAddTail(l, &p->struNode);
        return p;
    }
    stru_CFG_ACTION_NODE *Action(stru_QUIL_LIST *l, uint32_t uiType, uint64_t ullId, const char *pcOut,
                                 uint32_t uiUsed = 1) {
        auto *a = Add<stru_CFG_ACTION_NODE>(l, uiUsed);
        a->AIIoTType = uiType;
        a->AIIoTID = ullId;
        // The pointer is stored and the text is not copied, so it must outlive the record. The
        // tests pass string literals, which also means that nothing may write to or free OutPut of
        // such a record.
        a->OutPut = const_cast<char *>(pcOut);
        return a;
    }

private:
    std::deque<std::function<void()>> m_frees;
};

class CmdRecordsTest : public CmdTest {
protected:
    void SetUp() override {
        CmdTest::SetUp();
        // The three devices stand for the three routes: requests for LP1 go through the platform,
        // those for DEV1 straight to the device, and those for AB12 to a recorder, whose channels
        // are named "AB12_1", "AB12_2" and so on.
        AddDevice("LP1", 1, 1);
        AddDevice("DEV1", 0, 1);
        AddDevice("AB12", 0, 4);
        for (const char *d : {"LP1", "DEV1", "AB12"}) {
            AddPeer(d);
        }
        // Throws away whatever the setup put on the send list, so a test that expects exactly one
        // request counts its own alone.
        TakeSent();
    }
    // A member of the fixture and not a local of the tests, so the records outlive every list head
    // and lambda in the test body that points to them.
    Records rec;
};

TEST_F(CmdRecordsTest, RecordRequestsByteForByte) {
    // Each record gets values that differ from its neighbours where it can, so that two swapped
    // fields show up in the text. Fields left at 0 are still sent, as SmartEncFlag "0" shows.
    stru_NQ_STREAM_NODE stream = {};
    stream.Resolution = 3, stream.EncType = 1, stream.Quality = 2, stream.BiteRate = 512, stream.FrameRate = 15;
    stream.FrameInterval = 30, stream.RateType = 1;
    ST_NQ_AUDIO_NODE audio = {};
    audio.EncType = 1, audio.SampleRate = 8000, audio.Channel = 1, audio.Depth = 16;

    auto *cruise = rec.New<stru_CFG_CRUISE_NODE>();
    strcpy(cruise->Name, "tour");
    cruise->OpenFlag = 1, cruise->CruiseID = 2, cruise->Speed = 5, cruise->AutoHome = 1;
    rec.Add<stru_CFG_CRUISE_POINT_NODE>(&cruise->struPointList)->PresetID = 3;
    rec.Add<stru_CFG_CRUISE_POINT_NODE>(&cruise->struPointList, 0)->PresetID = 9;  // free entry: skipped
    rec.Add<stru_CFG_CRUISE_POINT_NODE>(&cruise->struPointList)->PresetID = 4;
    // 4294967301 is 2^32 + 5, so an id cut to its low 32 bits goes out as "5". The alarm policy
    // delete in the table below sends the same number in full, which shows that the two requests
    // differ in width.
    rec.Action(&cruise->struActionList, 1002, 4294967301ULL, R"({"CtrlType":"1"})");

    auto *timer = rec.New<str_nq_timepolicy_node>();
    timer->OpenFlag = 1, timer->Week = 127, timer->EndTime = 86400, timer->PolicyID = 7;
    strcpy(timer->Day, "d1");
    strcpy(timer->PolicyName, "night");
    rec.Action(&timer->struActionList, 1002, 0, R"({"CtrlType":"1"})");
    // A free action with a type of its own: if the builder failed to skip it, 1005 would turn up
    // in the expected text.
    rec.Action(&timer->struActionList, 1005, 0, R"({"x":"1"})", 0);

    stru_QUIL_LIST points = {};
    auto *p1 = rec.Add<stru_CFG_FENCE_POINT_NODE>(&points);
    // Coordinates are printed with six decimals: 0.5 becomes "0.500000", and the Y that the second
    // point never sets becomes "0.000000".
    p1->X = 0.5, p1->Y = 0.25;
    auto *p2 = rec.Add<stru_CFG_FENCE_POINT_NODE>(&points);
    p2->X = 1;
    const uint32_t kRegions[] = {4, 5};

    auto *energy = rec.New<stru_CFG_ENERGY_MODE_NODE>();
    energy->ModeId = 2, energy->Uplevel = 80, energy->DownLevel = 20;
    rec.Action(&energy->struActionList, 1002, 7, R"({"a":"1"})");

    stru_ST_NQ_GB_CONFIG gb = {};
    gb.EnableFlag = 1, gb.RefreshContact = 1, gb.SipProtocal = 1;
    strcpy(gb.RemotePswd, "SipPw");
    strcpy(gb.Channel[0], "3402");
    memset(gb.Channel[1], '7', sizeof(gb.Channel[1]));  // fills its array: read no further
    strcpy(gb.AlarmChannel[0], "3403");
    strcpy(gb.RemoteInf.GBID, "340200");
    strcpy(gb.RemoteInf.IpAddr, "10.0.0.1");
    // The port gets no member of its own in the request; it is joined to IpAddr behind a colon.
    gb.RemoteInf.Port = 5060;
    strcpy(gb.RemoteInf.Domain, "3402");
    strcpy(gb.LocalInf.IpAddr, "0.0.0.0");
    gb.LocalInf.Port = 5061;
    // The -1 checks that this field is printed as a signed number and doesn't come out as
    // 4294967295.
    gb.RegistInterval = 60, gb.RegistExpire = 3600, gb.HeartBeat = 30, gb.HeartBeatTimeouts = -1;
    // The run of 21 sevens is the whole second channel array, which has no terminator. An
    // unbounded read would carry on into the next field and lengthen this string.
    std::string channels = R"(["3402",")" + std::string(21, '7') + "\"";
    std::string alarms = R"(["3403")";
    // Unused places are sent as empty strings. Both lists come to 33 entries: two channels and 31
    // blanks here, one alarm channel and 32 blanks below.
    for (int i = 0; i < 31; ++i) {
        channels += ",\"\"";
    }
    for (int i = 0; i < 32; ++i) {
        alarms += ",\"\"";
    }

    // Each case gives a name, the call, the expected receiver and the exact text. The ids run from
    // 60 to 74, so each text belongs to one request. The lambdas hold references, so the records
    // above must stay unchanged until the run. For "AB12_2" the receiver is "AB12" and the BODY
    // names channel 2, while a camera's delete has no ChannelNum. A channel's timer policy carries
    // a nested Policy object in place of the single fields.
    const std::vector<cmdtest::ByteCase> kCases = {
        {"video parameters: FrameRate twice", [&] { return NQ_SetPeerCamEncParam(60, "DEV1", 1, 0, &stream); }, "DEV1",
         R"({"METHOD":"3418","SEQID":"60",)" + kHead +
             R"(,"BODY":{"StreamID":"0","Resolution":"3","EncType":"1","SmartEncFlag":"0","Quality":"2","FrameRate":"15","BitRate":"512","RateType":"1","FrameRate":"15","FrameInterval":"30","CamID":"1"}})"},
        {"audio parameters through the platform", [&] { return NQ_SetAudioParam(61, "LP1", &audio); }, "link_server",
         R"({"METHOD":"342A","SEQID":"61","FROM":{"UserToken":"T"},"TO":{"DID":"LP1"},"BODY":{"EncType":"1","SampleRate":"8000","Channel":"1","Depth":"16"}})"},
        {"cruise: used points, the action id's low 32 bits", [&] { return NQ_AddPeerPtzCruise(62, "DEV1", cruise); },
         "DEV1",
         R"({"METHOD":"3424","SEQID":"62",)" + kHead +
             R"(,"BODY":{"SetCmd":"1","CruiseID":"2","OpenFlag":"1","CruiseName":"tour","PresetPoints":[{"PresetID":"3"},{"PresetID":"4"}],"Speed":"5","CriuseType":"0","AutoHome":"1","Action":[{"AIIoTType":"1002","AIIoTID":"5","OutPut":{"CtrlType":"1"}}]}})"},
        {"cruise delete", [] { return NQ_DeletePeerPtzCruise(63, "DEV1", 2); }, "DEV1",
         R"({"METHOD":"3424","SEQID":"63",)" + kHead + R"(,"BODY":{"SetCmd":"2","CruiseID":"2"}})"},
        {"timer policy: used actions, Output", [&] { return NQ_SetTimerPolicy(64, "DEV1", timer); }, "DEV1",
         R"({"METHOD":"3436","SEQID":"64",)" + kHead +
             R"(,"BODY":{"SetCmd":"1","OpenFlag":"1","PolicyID":"7","PolicyName":"night","Week":"127","StartTime":"0","EndTime":"86400","LoopType":"0","Day":"d1","Action":[{"AIIoTType":"1002","AIIoTID":"0","Output":{"CtrlType":"1"}}]}})"},
        {"timer policy delete on a channel", [] { return NQ_DeleteTimerPolicy(65, "AB12_2", 7); }, "AB12",
         R"({"METHOD":"3436","SEQID":"65",)" + kHeadRec + R"(,"BODY":{"SetCmd":"2","ChannelNum":"2","PolicyID":"7"}})"},
        {"timer policy delete on a camera", [] { return NQ_DeleteTimerPolicy(66, "DEV1", 7); }, "DEV1",
         R"({"METHOD":"3436","SEQID":"66",)" + kHead + R"(,"BODY":{"SetCmd":"2","PolicyID":"7"}})"},
        {"timer policy of a channel", [&] { return NQ_SetTimerPolicy(67, "AB12_1", timer); }, "AB12",
         R"({"METHOD":"3436","SEQID":"67",)" + kHeadRec +
             R"(,"BODY":{"ChannelNum":"1","SetCmd":"1","Policy":{"PolicyID":"7"}}})"},
        {"alarm policy delete, 64-bit id", [] { return NQ_DeleteAlarmPolicy(68, "DEV1", 1000, 4294967301ULL, 3); },
         "DEV1",
         R"({"METHOD":"3438","SEQID":"68",)" + kHead +
             R"(,"BODY":{"SetCmd":"2","PolicyID":"3","AIIoTType":"1000","AIIoTID":"4294967301"}})"},
        {"recorder prompt", [] { return NQ_SetNVRIngnorePrompt(69, "AB12", 1); }, "AB12",
         R"({"METHOD":"3438","SEQID":"69",)" + kHeadRec +
             R"(,"BODY":{"ChannelNum":"0","SetCmd":"1","Policy":{"PolicyID":"1012"}}})"},
        {"fence add", [&] { return NQ_AddFenceCoordinate(70, "DEV1", 1, &points); }, "DEV1",
         R"({"METHOD":"3442","SEQID":"70",)" + kHead +
             R"(,"BODY":{"Direction":"1","RegionPoints":[{"x":"0.500000","y":"0.250000"},{"x":"1.000000","y":"0.000000"}]}})"},
        {"fence delete", [&] { return NQ_DelFenceCoordinate(71, "DEV1", kRegions, 2); }, "DEV1",
         R"({"METHOD":"3444","SEQID":"71",)" + kHead + R"(,"BODY":{"RegionID":["4","5"]}})"},
        {"fence change", [&] { return NQ_ChangeFenceCoordinate(72, "DEV1", 4, 2, &points); }, "DEV1",
         R"({"METHOD":"3446","SEQID":"72",)" + kHead +
             R"(,"BODY":{"RegionID":"4","Direction":"2","RegionPoints":[{"x":"0.500000","y":"0.250000"},{"x":"1.000000","y":"0.000000"}]}})"},
        {"energy model: AIIotType and AIIotId", [&] { return NQ_SetPeerEnergyModelParam(73, "DEV1", energy); }, "DEV1",
         R"({"METHOD":"34F6","SEQID":"73",)" + kHead +
             R"(,"BODY":{"ModeId":"2","Uplevel":"80","Downlevel":"20","Action":[{"AIIotType":"1002","AIIotId":"7","OutPut":{"a":"1"}}]}})"},
        {"GB settings", [&] { return NQ_SetGBCfgInfo(74, "DEV1", &gb); }, "DEV1",
         R"({"METHOD":"348E","SEQID":"74",)" + kHead +
             R"(,"BODY":{"EnableFlag":"1","Enable35114":"0","RefreshContact":"1","StreamId":"0","SipProtocal":"1","RemotePswd":"SipPw","Channel":)" +
             channels + "],\"AlarmChannel\":" + alarms +
             R"(],"RemoteInf":{"GBID":"340200","IpAddr":"10.0.0.1:5060","Domain":"3402"},"LocalInf":{"GBID":"","IpAddr":"0.0.0.0:5061","Domain":""},"RegistInterval":"60","RegistExpire":"3600","HeartBeat":"30","HeartBeatTimeouts":"-1"}})"},
    };
    ExpectEachSent(kCases);
}

TEST_F(CmdRecordsTest, RefusedArgumentsSendNothingAndKeepNoNode) {
    // Makes the faked builders of channel policies fail. Two of the cases below depend on it:
    // their arguments are fine and the -2 comes from the failed build.
    nqfake::GetState().bNoChannelPolicy = true;
    // All zeros, so its AIIoTType is 0. The pointer itself is valid, which separates this case
    // from the NULL ones.
    stru_NQ_AlarmPolicy_Node typeless = {};
    // A proper id list for the case with the NULL device id, so that the device id is the only
    // thing wrong there.
    const uint32_t id = 1;
    struct Case {
        const char *name;
        std::function<int()> call;
        // Missing records and a missing type give -1; a prompt flag of 0 and a policy that can't
        // be built give -2.
        int iWant;
    } const kCases[] = {
        {"NULL video record", [] { return NQ_SetPeerCamEncParam(1, "DEV1", 0, 0, nullptr); }, -1},
        {"NULL audio record", [] { return NQ_SetAudioParam(1, "DEV1", nullptr); }, -1},
        {"NULL cruise", [] { return NQ_AddPeerPtzCruise(1, "DEV1", nullptr); }, -1},
        {"NULL timer policy", [] { return NQ_SetTimerPolicy(1, "DEV1", nullptr); }, -1},
        {"alarm policy of AIIoT type 0", [&] { return NQ_SetAlarmPolicy(1, "DEV1", &typeless); }, -1},
        {"NULL GB record", [] { return NQ_SetGBCfgInfo(1, "DEV1", nullptr); }, -1},
        {"NULL energy mode", [] { return NQ_SetPeerEnergyModelParam(1, "DEV1", nullptr); }, -1},
        {"region ids missing", [] { return NQ_DelFenceCoordinate(1, "DEV1", nullptr, 2); }, -1},
        {"prompt flag 0", [] { return NQ_SetNVRIngnorePrompt(1, "AB12", 0); }, -2},
        {"channel policy that can't be built", [] { return NQ_SetNVRIngnorePrompt(1, "AB12", 1); }, -2},
        {"channel timer that can't be built",
         [] {
             // A zeroed policy is enough: it passes the NULL check, and the build for channel 1
             // fails whatever it holds.
             str_nq_timepolicy_node t = {};
             return NQ_SetTimerPolicy(1, "AB12_1", &t);
         },
         -2},
        {"NULL device id", [&] { return NQ_DelFenceCoordinate(1, nullptr, &id, 1); }, -1},
        {"old timers are not spoken yet", [] { return NQ_SetOldTimerRecord(1, "DEV1", nullptr); }, -1},
        {"old sensor timers neither", [] { return NQ_SetOldInnerDacTimer(1, "DEV1", nullptr); }, -1},
    };
    // The send list and the node count are looked at after each call, so the trace names the very
    // case that left something behind.
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.iWant);
        EXPECT_TRUE(TakeSent().empty());
        EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
    }
    // Old-protocol devices: the parameter and cruise exports give 0, GB -1, without a send.
    AddDevice("OLD1", 0, 1, 1);
    // Valid records, so that the results below come from the device's protocol and not from a
    // refused argument.
    stru_ST_NQ_GB_CONFIG gb = {};
    ST_NQ_AUDIO_NODE audio = {};
    EXPECT_EQ(NQ_SetAudioParam(1, "OLD1", &audio), 0);
    EXPECT_EQ(NQ_DeletePeerPtzCruise(1, "OLD1", 1), 0);
    EXPECT_EQ(NQ_SetGBCfgInfo(1, "OLD1", &gb), -1);
    EXPECT_EQ(NQ_DeleteAlarmPolicy(1, "OLD1", 1000, 0, 1), -1);
    EXPECT_TRUE(TakeSent().empty());
}

TEST_F(CmdRecordsTest, FailedSendsFreeTheirCopiesAndGbWaitsForTheLink) {
    // Adds DEV1 again, this time without room to send, in place of the ready peer from SetUp.
    AddPeer("DEV1", 0);  // busy
    auto *timer = rec.New<str_nq_timepolicy_node>();
    rec.Action(&timer->struActionList, 1002, 0, R"({"CtrlType":"1"})");
    stru_QUIL_LIST points = {};
    rec.Add<stru_CFG_FENCE_POINT_NODE>(&points);
    EXPECT_EQ(NQ_SetTimerPolicy(1, "DEV1", timer), -1);
    EXPECT_EQ(NQ_AddFenceCoordinate(2, "DEV1", 1, &points), -1);
    // Both requests had a node and a copy of their lists before the send failed. A count of 0
    // shows that the failure path takes the node out again, so no later answer can apply a record
    // whose caller was told -1.
    EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
    // The GB request waits for the device like the time-and-zone request, and answers 0.
    stru_ST_NQ_GB_CONFIG gb = {};
    EXPECT_EQ(NQ_SetGBCfgInfo(3, "DEV1", &gb), 0);
    // A result of 0 here means accepted and not sent: the request is still waiting.
    EXPECT_EQ(Cmd_IsWaitingForLink(3, "DEV1"), 1);
    EXPECT_EQ(NQ_SetGBCfgInfo(4, "DEV1", &gb), 0);  // retires the first
    // A device has one waiting GB request at a time, and the later record wins. With ids 3 and 4,
    // only 4 is left to go out.
    EXPECT_EQ(Cmd_IsWaitingForLink(3, "DEV1"), 0);
    EXPECT_EQ(Cmd_IsWaitingForLink(4, "DEV1"), 1);
}

// The BODY of the only request sent.
std::string BodyOf(const std::string &text) {
    // The text is parsed and BODY printed again, so tests of the policy rules can compare the body
    // without the envelope. The result is copied into a std::string before the printed text and
    // then the tree are freed. If nothing can be printed, the result is an empty string and the
    // comparison fails with a readable message.
    ST_KESTA_JSON *m = Kesta_Json_Parse(text.c_str());
    char *pc = Kesta_Json_Print(Kesta_Json_GetObjectItem(m, "BODY"));
    std::string out = pc == nullptr ? "" : pc;
    Kesta_Json_DePrint(pc);
    Kesta_Json_Delete(m);
    return out;
}

class CmdAlarmPolicyTest : public CmdRecordsTest {
protected:
    // The policy of the rule tests: one motion event without scenes, recording already among its actions.
    stru_NQ_AlarmPolicy_Node *MotionPolicy(const char *pcProp, uint32_t uiEventId = 100003) {
        // The defaults suit a motion policy of id 100003; other tests change the event id, the
        // properties or the flags afterwards. Everything belongs to rec, so callers must not free
        // it.
        auto *p = rec.New<stru_NQ_AlarmPolicy_Node>();
        p->uiUsed = 1, p->OpenFlag = 1, p->AIIoTType = 1000, p->PolicyID = 1;
        strcpy(p->PolicyName, "p");
        // Stored as a bare pointer like OutPut. With nullptr the policy has no properties, and the
        // request then has no Prop member at all.
        p->Prop = const_cast<char *>(pcProp);
        auto *e = rec.Add<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList);
        // The event's OpenFlag and SnapFlag stay 0, and no scene is added. The rules under test
        // act on such gaps.
        e->EventID = uiEventId, e->Week = 127, e->EndTime = 86400, e->SpanFlag = 1;
        // Since type 1002 is already there, the default actions may add their other types but must
        // not add a second 1002 entry.
        rec.Action(&e->struActionList, 1002, 0, R"({"CtrlType":"1","Duration":"10","StreamID":"0"})");
        rec.Add<stru_CFG_POLICY_FENCE_NODE>(&e->struFenceList)->FenceID = 2;
        // Two triggers of different kinds: the one of type 0 is sent with its EventID, the one of
        // type 1 without.
        auto *t = rec.Add<stru_CFG_POLICY_TRIGGER_NODE>(&e->struTriggerList);
        t->OpenFlag = 1, t->EventID = 100001;
        auto *t2 = rec.Add<stru_CFG_POLICY_TRIGGER_NODE>(&e->struTriggerList);
        t2->TriggerType = 1;
        rec.Add<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList, 0)->EventID = 100001;  // free: skipped
        return p;
    }
    static stru_CFG_POLICY_EVENT_NODE *FirstEvent(stru_NQ_AlarmPolicy_Node *p) {
        stru_QUIL_LIST_ITER it;
        // The cast relies on the list holding event records alone, and the list must not be empty,
        // since callers use the result unchecked. The iterator is needed for the call and then
        // dropped.
        return static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopHead(&p->struEventList, &it));
    }
};

TEST_F(CmdAlarmPolicyTest, OlderDevicesGetShortEventIdsTheScheduleOnTopAndDefaultActions) {
    // The version decides which rules apply: this one is below that of the devices in the next
    // test and gets the short event ids.
    AddDevice("DEVA", 0, 1, 0, 0x3070000);
    AddPeer("DEVA");
    stru_NQ_AlarmPolicy_Node *p = MotionPolicy(R"({"Motion":{"Status":"1","Sens":"2"}})");
    ASSERT_EQ(NQ_SetAlarmPolicy(80, "DEVA", p), 0);
    std::vector<cmdtest::Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dest, "DEVA");
    // What the request changes against the record: event 100003 goes out as "3" while the trigger
    // keeps 100001, Motion's Status turns from 1 to 0 and gets an Interval of 30, and SnapFlag
    // turns from 0 to 1. Actions 1005, 1010 and 1011 are added behind the recording that was
    // there, and the event's schedule is repeated behind Events.
    EXPECT_EQ(
        BodyOf(sent[0].text),
        R"({"SetCmd":"1","AIIoTType":"1000","AIIoTID":"0","PolicyID":"1","OpenFlag":"1","PolicyName":"p","Prop":{"Motion":{"Status":"0","Sens":"2","Interval":"30"}},)"
        R"("Events":[{"EventID":"3","OpenFlag":"0","Week":"127","StartTime":"0","EndTime":"86400","SpanFlag":"1","SnapFlag":"1","Action":[)"
        R"({"AIIoTType":"1002","AIIoTID":"0","OutPut":{"CtrlType":"1","Duration":"10","StreamID":"0"}},)"
        R"({"AIIoTType":"1005","AIIoTID":"0","OutPut":{"PicType":"2","GifFlag":"0"}},)"
        R"({"AIIoTType":"1010","AIIoTID":"0","OutPut":{"CtrlType":"1","Duration":"30","StreamID":"1"}},)"
        R"({"AIIoTType":"1011","AIIoTID":"0","OutPut":{"PicType":"2","GifFlag":"1"}}],)"
        R"("FenceID":["2"],"SceneID":[],"TriggerInfo":[{"TriggerType":"0","OpenFlag":"1","EventID":"100001"},{"TriggerType":"1","OpenFlag":"0"}]}],)"
        R"("Week":"127","StartTime":"0","EndTime":"86400","SpanFlag":"1","SnapFlag":"1"})");
    // The caller's record is as it was; the store takes the copy, as the device now holds it.
    EXPECT_EQ(FirstEvent(p)->struSceneList.uiCount, 0u);
    // Still the single recording action: the three defaults went into the request's copy.
    EXPECT_EQ(FirstEvent(p)->struActionList.uiCount, 1u);
    // The two bytes are the halves of method 3439. An answer's method is the request's plus one,
    // here 3438 and 3439, and SEQID 80 leads back to the waiting request.
    AnswerFromDevice("DEVA", 0x34, 0x39, 80, R"({"METHOD":"3439","SEQID":"80","CODE":"0"})");
    // The answer is only taken in by the call above; one cycle of the client handles it and makes
    // the store call.
    Cycles(1);
    // The store doesn't get the wire form unchanged: it keeps the long event id 100003, where the
    // device was sent "3", and PicType "8" for action 1005, where the device was sent "2".
    EXPECT_EQ(
        TakeStore(),
        std::vector<std::string>{
            R"(Cfg_StoreAlarmPolicy(DEVA,1000,0,1,{"Motion":{"Status":"0","Sens":"2","Interval":"30"}},)"
            R"(100003/0/[1002:0:{"CtrlType":"1","Duration":"10","StreamID":"0"};1005:0:{"PicType":"8","GifFlag":"0"};)"
            R"(1010:0:{"CtrlType":"1","Duration":"30","StreamID":"1"};1011:0:{"PicType":"2","GifFlag":"1"}]/))"});
    EXPECT_EQ(TakeCommons(), std::vector<std::string>{"80:0"});
}

TEST_F(CmdAlarmPolicyTest, NewerDevicesKeepEventIdsAndWakeableOnesRecordFifteenSeconds) {
    AddDevice("LPA", 1, 1, 0, 0x3090100);  // wakeable: through the platform, and the defaults record 15 s
    // No properties this time, for the check below that Prop is left out and not sent empty.
    stru_NQ_AlarmPolicy_Node *p = MotionPolicy(nullptr);
    ASSERT_EQ(NQ_SetAlarmPolicy(81, "LPA", p), 0);
    std::vector<cmdtest::Sent> sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    // LPA was never added as a peer, and the request still goes out, because its receiver is the
    // platform.
    EXPECT_EQ(sent[0].dest, "link_server");
    const std::string body = BodyOf(sent[0].text);
    EXPECT_NE(body.find(R"("EventID":"100003")"), std::string::npos) << body;
    // The added recording on stream 1 lasts 15 seconds, where the device of the test before got
    // 30. The caller's own recording of 10 seconds is another entry and is not what is matched
    // here.
    EXPECT_NE(body.find(R"({"CtrlType":"1","Duration":"15","StreamID":"1"})"), std::string::npos) << body;
    EXPECT_EQ(body.find("Prop"), std::string::npos) << body;
    // The three characters close the event, the Events array and the body. A schedule at the top
    // level would stand between the last two.
    EXPECT_EQ(body.substr(body.size() - 3), "}]}") << "no schedule behind Events";
    // A current device keeps scene 0 as a scene and gets no default actions.
    AddDevice("NEW1", 0, 1, 0, 0x3100000);
    AddPeer("NEW1");
    // The same record is sent to a second device, which gives a true result only because the first
    // request left it untouched.
    ASSERT_EQ(NQ_SetAlarmPolicy(82, "NEW1", p), 0);
    const std::string body2 = BodyOf(OnlySent());
    EXPECT_NE(body2.find(R"("SceneID":["0"])"), std::string::npos) << body2;
    // Type 1011 comes from the default actions alone, so its absence shows that none were added.
    EXPECT_EQ(body2.find("1011"), std::string::npos) << body2;
    // The copy got the scene, the caller's record did not.
    EXPECT_EQ(FirstEvent(p)->struSceneList.uiCount, 0u);
    AnswerFromDevice("NEW1", 0x34, 0x39, 82, R"({"METHOD":"3439","SEQID":"82","CODE":"0"})");
    Cycles(1);
    std::vector<std::string> store = TakeStore();
    ASSERT_EQ(store.size(), 1u);
    // The part behind the actions is the scene list: it holds scene 0, which the caller never set.
    // The action list has the caller's recording and nothing else.
    EXPECT_NE(store[0].find("100003/0/[1002:0:{\"CtrlType\":\"1\",\"Duration\":\"10\",\"StreamID\":\"0\"}]/0)"),
              std::string::npos)
        << store[0];
}

TEST_F(CmdAlarmPolicyTest, OpenFlagOfEvent103401AndTheFaceRuleOfTheAppIdSetting) {
    AddDevice("DEVA", 0, 1, 0, 0x3070000);
    AddPeer("DEVA");
    stru_NQ_AlarmPolicy_Node *p = MotionPolicy(R"({"Face":{"Status":"1","Interval":"5"}})", 100002);
    // With the flag at 1 the face status has no reason to go out as 0 in the first request, so the
    // 0 in the second one comes from the app id setting.
    FirstEvent(p)->OpenFlag = 1;
    auto *e = rec.Add<stru_CFG_POLICY_EVENT_NODE>(&p->struEventList);
    // This flag is 0 while the policy's own OpenFlag is 1, so the value sent at the top level
    // tells which of the two was used.
    e->EventID = 103401, e->OpenFlag = 0;
    // Without the setting the face event keeps its flag; the top-level flag is the last 103401 event's.
    ASSERT_EQ(NQ_SetAlarmPolicy(83, "DEVA", p), 0);
    std::string body = BodyOf(OnlySent());
    // The policy says 1 and the 103401 event says 0; the request carries the event's 0.
    EXPECT_NE(body.find(R"("PolicyID":"1","OpenFlag":"0")"), std::string::npos) << body;
    EXPECT_NE(body.find(R"("Face":{"Status":"1","Interval":"5"})"), std::string::npos) << body;
    // With the device's app id set as the face id, the status goes out 0; the event's own flag stays 1.
    stru_CFG_DEV_VIEW v = nqfake::GetState().devViews["DEVA"];
    // The view was taken out as a copy, so the changed one has to be put back below before the
    // client can see the app id.
    strcpy(v.acAppId, "1234567890123456");
    nqfake::GetState().devViews["DEVA"] = v;
    Cmd_SetFaceAppId("1234567890123456");
    ASSERT_EQ(NQ_SetAlarmPolicy(84, "DEVA", p), 0);
    body = BodyOf(OnlySent());
    // The setting is not tied to a device or a request, so it is cleared as soon as the text is
    // taken; later policies would otherwise follow the face rule too.
    Cmd_SetFaceAppId("");
    EXPECT_NE(body.find(R"("Face":{"Status":"0","Interval":"5"})"), std::string::npos) << body;
    // The rule changes the property alone: event 100002, sent as "2", keeps its flag of 1.
    EXPECT_NE(body.find(R"("EventID":"2","OpenFlag":"1")"), std::string::npos) << body;
    EXPECT_EQ(FirstEvent(p)->OpenFlag, 1u);
}

// ---- the answers ----

class CmdRecordAnswersTest : public CmdRecordsTest {
protected:
    // The callback is a lambda without captures and can't reach the fixture, so it writes to this
    // static list instead.
    static std::vector<std::string> &Fences() {
        static std::vector<std::string> s;
        return s;
    }
    void SetUp() override {
        CmdRecordsTest::SetUp();
        // The list outlives the single test, so entries of an earlier one have to go before the
        // callback is set.
        Fences().clear();
        NQ_SetModifyFenceCB([](uint32_t id, int region, int code) {
            Fences().push_back(std::to_string(id) + ":" + std::to_string(region) + ":" + std::to_string(code));
        });
    }
    void TearDown() override {
        // The callback is removed before the base class tears down, so nothing reported during
        // that step lands in the list.
        NQ_SetModifyFenceCB(nullptr);
        CmdRecordsTest::TearDown();
    }
};

TEST_F(CmdRecordAnswersTest, RecordAnswersChangeTheStoreFromTheCopyOnlyOnSuccess) {
    // When a store change is followed by a dirty mark: VIA for requests that went through the
    // platform, ALWAYS for either route, NEVER for none.
    enum { VIA, ALWAYS, NEVER };
    stru_NQ_STREAM_NODE stream = {};
    stream.Resolution = 3, stream.EncType = 1, stream.BiteRate = 512, stream.FrameInterval = 30;
    ST_NQ_AUDIO_NODE audio = {};
    audio.EncType = 1, audio.SampleRate = 8000, audio.Channel = 1, audio.Depth = 16;
    auto *cruise = rec.New<stru_CFG_CRUISE_NODE>();
    strcpy(cruise->Name, "tour");
    cruise->CruiseID = 2;
    rec.Add<stru_CFG_CRUISE_POINT_NODE>(&cruise->struPointList)->PresetID = 3;
    rec.Action(&cruise->struActionList, 1002, 1, "{}");
    auto *timer = rec.New<str_nq_timepolicy_node>();
    timer->PolicyID = 7, timer->OpenFlag = 1;
    strcpy(timer->PolicyName, "night");
    rec.Action(&timer->struActionList, 1002, 0, "{}");
    stru_QUIL_LIST points = {};
    auto *pt = rec.Add<stru_CFG_FENCE_POINT_NODE>(&points);
    // Whole and broken values together: the store call shows this point as 0.5:2.
    pt->X = 0.5, pt->Y = 2;
    const uint32_t kRegions[] = {4, 5};
    auto *energy = rec.New<stru_CFG_ENERGY_MODE_NODE>();
    energy->ModeId = 2, energy->Uplevel = 80, energy->DownLevel = 20;
    rec.Action(&energy->struActionList, 1002, 7, "{}");
    stru_ST_NQ_GB_CONFIG gb = {};
    gb.EnableFlag = 1;
    strcpy(gb.RemoteInf.GBID, "340200");
    struct Case {
        const char *name;
        // The id and the device are left open, so each request runs on both routes and with both
        // answer codes.
        std::function<int(uint32_t, const char *)> send;
        const char *method;
        std::string store;  // "D" stands for the device id; '|' parts the calls
        uint32_t uiItem;
        int iMark;
    } const kCases[] = {
        {"video parameters", [&](uint32_t i, const char *d) { return NQ_SetPeerCamEncParam(i, d, 1, 0, &stream); },
         "3419", "Cfg_SetVideoParam(D,1,0,3,1,512,30)", CFG_ITEM_CAMERA, VIA},
        {"audio parameters", [&](uint32_t i, const char *d) { return NQ_SetAudioParam(i, d, &audio); }, "342B",
         "Cfg_SetAudioParam(D,0,1,8000,1,16)", CFG_ITEM_CAMERA, VIA},
        {"cruise", [&](uint32_t i, const char *d) { return NQ_AddPeerPtzCruise(i, d, cruise); }, "3425",
         "Cfg_AddCurise(D,2,tour,3,[1002:1:{}])", 0, NEVER},
        {"cruise delete", [](uint32_t i, const char *d) { return NQ_DeletePeerPtzCruise(i, d, 2); }, "3425",
         "Cfg_DelCurise(D,2)", 0, NEVER},
        {"timer policy", [&](uint32_t i, const char *d) { return NQ_SetTimerPolicy(i, d, timer); }, "3437",
         "Cfg_SetTimePolicy(D,7,night,1,[1002:0:{}])", CFG_ITEM_TIMEPOLICY, VIA},
        {"timer policy delete", [](uint32_t i, const char *d) { return NQ_DeleteTimerPolicy(i, d, 7); }, "3437",
         "Cfg_DelTimePolicy(D,7)", CFG_ITEM_TIMEPOLICY, VIA},
        {"alarm policy delete",
         [](uint32_t i, const char *d) { return NQ_DeleteAlarmPolicy(i, d, 1000, 4294967301ULL, 3); }, "3439",
         "Cfg_DeleteAlarmPolicy(D,1000,4294967301,3)", CFG_ITEM_IOTPOLICY, VIA},
        {"GB settings (changed)", [&](uint32_t i, const char *d) { return NQ_SetGBCfgInfo(i, d, &gb); }, "348F",
         "Cfg_SetDstGBCfgInfo(D,1,340200)", CFG_ITEM_GBINFO, ALWAYS},
        {"fence change", [&](uint32_t i, const char *d) { return NQ_ChangeFenceCoordinate(i, d, 4, 2, &points); },
         "3447", "Cfg_SetFenceRegion(D,4,2,0.5:2,0)", CFG_ITEM_FENCE, ALWAYS},
        {"fence delete", [&](uint32_t i, const char *d) { return NQ_DelFenceCoordinate(i, d, kRegions, 2); }, "3445",
         "Cfg_DelFenceRegion(D,4)|Cfg_DelFenceRegion(D,5)", CFG_ITEM_FENCE, ALWAYS},
        {"energy model", [&](uint32_t i, const char *d) { return NQ_SetPeerEnergyModelParam(i, d, energy); }, "34F7",
         "Cfg_SetEnergyModel(D,2,80,20,[1002:7:{}])", CFG_ITEM_ENERGYMODE, ALWAYS},
    };
    // Counted up before each send, so the first id is 2001 and none comes twice; an answer can't
    // match the request of an earlier round.
    uint32_t id = 2000;
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        for (const char *did : {"LP1", "DEV1"}) {
            SCOPED_TRACE(did);
            // 0 is success and 7 stands for a failure. With 7 the expected store list stays empty,
            // but the result is still reported.
            for (int iCode : {0, 7}) {
                ++id;
                ASSERT_EQ(c.send(id, did), 0);
                std::vector<cmdtest::Sent> sent = TakeSent();
                ASSERT_EQ(sent.size(), 1u);
                // Read from the request that was really sent and not from the device's name, so
                // the expected mark follows the route in use.
                const bool bVia = sent[0].dest == TRAS_LINK_SERVER_NAME;
                // Both devices are answered from the platform's side. The method and SEQID are
                // what ties the answer to its request.
                AnswerFromPlatform(R"({"METHOD":")" + std::string(c.method) + R"(","SEQID":")" + std::to_string(id) +
                                   R"(","CODE":")" + std::to_string(iCode) + "\"}");
                Cycles(1);
                std::vector<std::string> want;
                if (iCode == 0) {
                    std::string all = c.store;
                    // Replaces the D alone and keeps the comma. The search starts over after each
                    // replacement, so it ends only if the device id itself doesn't end in D; LP1
                    // and DEV1 don't.
                    for (size_t at; (at = all.find("D,")) != std::string::npos;) {
                        all.replace(at, 1, did);
                    }
                    // Cuts off one call per '|'. The fence delete gives Cfg_DelFenceRegion for
                    // region 4 here, and the rest, region 5, is added behind the loop.
                    for (size_t at; (at = all.find('|')) != std::string::npos; all = all.substr(at + 1)) {
                        want.push_back(all.substr(0, at));
                    }
                    want.push_back(all);
                    // The mark is expected once and last, even for the fence delete with its two
                    // store calls.
                    if (c.iMark == ALWAYS || (c.iMark == VIA && bVia)) {
                        want.push_back("Cfg_SetPeerItemDirty(" + std::string(did) + "," + std::to_string(c.uiItem) +
                                       ")");
                    }
                }
                EXPECT_EQ(TakeStore(), want) << "CODE " << iCode;
                EXPECT_EQ(TakeCommons(), std::vector<std::string>{std::to_string(id) + ":" + std::to_string(iCode)});
                // The node is gone after either code, so a failed answer ends the request as well.
                EXPECT_EQ(Cmd_CountPendingNodes(), 0u);
            }
        }
    }
}

TEST_F(CmdRecordAnswersTest, FenceAddReportsTheNewRegionAndChannelPoliciesGoToTheRecorderManager) {
    stru_QUIL_LIST points = {};
    rec.Add<stru_CFG_FENCE_POINT_NODE>(&points)->X = 1;
    std::vector<std::string> store;
    for (int iCode : {0, 3}) {
        // The code is added to the id, giving requests 90 and 93, so the reports can be told
        // apart.
        ASSERT_EQ(NQ_AddFenceCoordinate(90 + iCode, "DEV1", 1, &points), 0);
        TakeSent();
        // The device picks the region's number and returns it in BODY. The request had none, so
        // the store call needs both the answer's RegionID and the points of the request's copy.
        AnswerFromDevice("DEV1", 0x34, 0x43, 90 + iCode,
                         R"({"METHOD":"3443","SEQID":")" + std::to_string(90 + iCode) + R"(","CODE":")" +
                             std::to_string(iCode) + R"(","BODY":{"RegionID":"6"}})");
        Cycles(1);
        for (const std::string &c : TakeStore()) {
            store.push_back(c);
        }
    }
    // The callback hears of the failure too: id 93, region 6, code 3. The store, in contrast, was
    // changed for id 90 only.
    EXPECT_EQ(Fences(), (std::vector<std::string>{"90:6:0", "93:6:3"}));
    EXPECT_EQ(store,
              (std::vector<std::string>{"Cfg_SetFenceRegion(DEV1,6,1,1:0,1)", "Cfg_SetPeerItemDirty(DEV1,8192)"}));
    // A fence add reports through its own callback in place of the common one, so the result isn't
    // given twice.
    EXPECT_TRUE(TakeCommons().empty());

    auto *timer = rec.New<str_nq_timepolicy_node>();
    timer->PolicyID = 7;
    rec.Action(&timer->struActionList, 1002, 0, "{}", 0);  // a channel takes every entry
    ASSERT_EQ(NQ_SetTimerPolicy(95, "AB12_1", timer), 0);
    ASSERT_EQ(NQ_DeleteAlarmPolicy(96, "AB12_2", 1000, 1, 4), 0);
    ASSERT_EQ(NQ_SetNVRIngnorePrompt(97, "AB12", 1), 0);
    // Building happens while sending, for the timer policy and the prompt. The delete of request
    // 96 sends ids only and has nothing to build.
    EXPECT_EQ(TakeStore(),
              (std::vector<std::string>{"cfg_BuildTimePolicyJson(7,1)", "cfg_BuildLinkagePolicyJson(1013,1,1012,)"}));
    for (uint32_t id : {95u, 96u, 97u}) {
        // The timer policy's answer is method 3437, those of the alarm policy delete and the
        // prompt are both 3439, so the last byte depends on the id.
        const uint8_t ucId = id == 95 ? 0x37 : 0x39;
        AnswerFromDevice("AB12", 0x34, ucId, id,
                         R"({"METHOD":"34)" + std::string(id == 95 ? "37" : "39") + R"(","SEQID":")" +
                             std::to_string(id) + R"(","CODE":"0"})");
        Cycles(1);
    }
    // The channel is split off the id: "AB12_2" arrives as AB12 and 2, and the plain "AB12" of the
    // prompt as channel 0. The number behind it repeats the request's SetCmd, 1 for a set and 2
    // for a delete. The order follows the answers.
    EXPECT_EQ(TakeStore(),
              (std::vector<std::string>{"cfg_SetChannelTimePolicy(AB12,1,1,7)", "cfg_SetLinkagePolicy(AB12,2,2,4)",
                                        "cfg_SetLinkagePolicy(AB12,0,1,1012)"}));
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"95:0", "96:0", "97:0"}));
}

TEST_F(CmdRecordAnswersTest, ChannelPropertiesGoToTheRecorderManagerOnlyOnSuccess) {
    nqfake::LogCapture log;
    // Started on a channel, the camera status becomes a property of type 1012 with the text
    // {"CamStatus":"1"}, as the store call below shows, so it shares the path of the two general
    // property requests.
    ASSERT_EQ(NQ_SetPeerCamStatus(100, "AB12_2", 0, 1), 0);
    // Type 9999 has no property entry. That gives a log line, but the value is still handed on.
    ASSERT_EQ(NQ_SetPeerInIotProp(101, "AB12_1", 9999, 1, R"({"a":"1"})"), 0);
    ASSERT_EQ(NQ_SetPeerInIotProp(102, "AB12_1", 1000, 1, R"({"a":"1"})"), 0);
    for (uint32_t id : {100u, 101u, 102u}) {
        // Request 102 is answered with code 4 and the other two with 0.
        AnswerFromDevice(
            "AB12", 0x34, 0x33, id,
            R"({"METHOD":"3433","SEQID":")" + std::to_string(id) + R"(","CODE":")" + (id == 102 ? "4" : "0") + "\"}");
        Cycles(1);
    }
    // There is no call for request 102: its failure is reported below, but the value never reaches
    // the recorder manager.
    EXPECT_EQ(TakeStore(), (std::vector<std::string>{R"(cfg_SetChannelInIotProp(AB12,2,1012,0,{"CamStatus":"1"}))",
                                                     R"(cfg_SetChannelInIotProp(AB12,1,9999,1,{"a":"1"}))"}));
    EXPECT_EQ(log.CountOf("Not found prop config for: [1-256-9999-1]"), 1u);
    EXPECT_TRUE(log.Contains(R"(Set iot[1012-0] {"CamStatus":"1"} ret[0])"));
    EXPECT_EQ(TakeCommons(), (std::vector<std::string>{"100:0", "101:0", "102:4"}));
}

TEST_F(CmdRecordAnswersTest, TheStoreSendsItsPoliciesThroughTheCommandSlot) {
    // What the store's sync calls once the command client is up: the real alarm-policy request.
    auto *p = rec.New<stru_NQ_AlarmPolicy_Node>();
    // A policy without events, so the request shows an empty Events array.
    p->AIIoTType = 1000, p->PolicyID = 5;
    // Zeroed, so each slot that isn't set below is null; this test calls through just one of them.
    stru_CMD_CFG_SLOTS slots = {};
    slots.pfunSetIPCAlarmPolicy = setIPCAlarmPolicy;
    Cmd_FillCfgSlots(&slots);
    // The call starts on the store's side and knows nothing of the command client; the 0 and the
    // sent text show that the slot led to the real request.
    EXPECT_EQ(CfgCmd_SetIPCAlarmPolicy(98, "DEV1", p), 0);
    // The slots are taken out again, so store calls in later tests don't send requests by way of
    // this one.
    Cmd_FillCfgSlots(nullptr);
    EXPECT_NE(OnlySent().find(R"("PolicyID":"5","OpenFlag":"0","PolicyName":"","Events":[]})"), std::string::npos);
}

}  // namespace
