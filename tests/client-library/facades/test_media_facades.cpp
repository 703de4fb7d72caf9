// The memory card, AI face, robot and time-album facades over the SDK double: each request as the SDK gets it, and
// its answer fired through the slot the centre installed, on the SDK thread that answers it.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "WAIFace.h"
#include "WRoboticDogCtrl.h"
#include "WTFCard.h"
#include "WTimeAlbum.h"
#include "../downloads/media_test_util.h"
#include "nimbal_double_device.h"
#include "nimbal_double_records.h"

namespace {

using orvtest::CallsOf;
using orvtest::Recorder;

using nqd::Field;
using nqd::Kind;
using nqd::RecordType;

// These tables tell the SDK double which fields a record has, so fillList can build real SDK
// records from JSON. A JSON key has to match a field listed here. The journal's dump of a face
// record also shows acCreatTime, which isn't listed, so the expected request text doesn't follow
// from this table alone.
const RecordType kFaceInfo{
    "test face info",
    sizeof(stru_NQ_AiFaceInfo_Node),
    {NQD_TEXT(stru_NQ_AiFaceInfo_Node, acDispositionID), NQD_TEXT(stru_NQ_AiFaceInfo_Node, acAIFileID),
     NQD_TEXT(stru_NQ_AiFaceInfo_Node, acAILabelID), NQD_LINK(stru_NQ_AiFaceInfo_Node, struNode)}};
// Used for label requests and also as a stand-alone list of dates in the album test, where the
// text at the start of the record is what counts.
const RecordType kLabelId{"test label id",
                          sizeof(stru_NQ_AiLabelId_Node),
                          {NQD_TEXT(stru_NQ_AiLabelId_Node, acAILabelID), NQD_LINK(stru_NQ_AiLabelId_Node, struNode)}};
const RecordType kGroup{"test group",
                        sizeof(stru_NQ_AiGroup_Node),
                        {NQD_TEXT(stru_NQ_AiGroup_Node, acAIGroupName), NQD_TEXT(stru_NQ_AiGroup_Node, acAIGroupID),
                         NQD_LINK(stru_NQ_AiGroup_Node, struNode)}};
// The facade hands Name on as the fileId and FileContent as the name, which the sound file test
// checks with two different texts.
const RecordType kSoundFile{"test sound file",
                            sizeof(stru_NQ_SOUND_FILE_NODE),
                            {NQD_TEXT(stru_NQ_SOUND_FILE_NODE, Name), NQD_TEXT(stru_NQ_SOUND_FILE_NODE, FileContent),
                             NQD_LINK(stru_NQ_SOUND_FILE_NODE, struNode)}};

// A list of SDK records from JSON, freed with the test.
class TestList {
public:
    // A constructor can't use ASSERT, so a bad JSON text is only recorded as a failure and the
    // test goes on with a null list.
    TestList(const RecordType &type, const std::string &json) : type_(type) {
        std::string error;
        list_ = nqd::fillList(type, json, &error);
        EXPECT_NE(list_, nullptr) << error;
    }
    // The list must be freed with the same record type it was filled with, which is why the type
    // is kept beside it.
    ~TestList() { nqd::freeList(type_, list_); }
    // The pointer is only lent: it is valid as long as this TestList lives, and the caller must
    // not free it.
    stru_QUIL_LIST *get() const { return list_; }

private:
    // Held by reference, so the record type has to outlive the list. The constants above do; a
    // temporary would not.
    const RecordType &type_;
    stru_QUIL_LIST *list_;
};

// Read this only after the facade call under test, because each new request changes the last id.
std::string Id() { return std::to_string(orvtest::LastId()); }
uint32_t Uid() { return static_cast<uint32_t>(orvtest::LastId()); }

// Answers a request through the common slot, on the SDK thread named "command". The id ties the
// answer to the callback that waits for it, so it must be the id of the request meant.
void Common(uint32_t id, int code) {
    nqd::FireArena arena;
    nqd::fire<void (*)(uint32_t, int)>("NQ_SetDeviceCommonRspFun", 0, "command", arena, id, code);
}

// The first string of a list answer's records, read while the callback runs.
std::string FirstText(stru_QUIL_LIST *list, size_t offset) {
    // A null list and a list without records both give "none", which keeps them apart from a
    // record whose text is empty. The offset must be that of a null-terminated text field inside
    // the record.
    stru_QUIL_LIST_ITER it;
    void *rec = list != nullptr ? Quil_ListLoopHead(list, &it) : nullptr;
    return rec != nullptr ? std::string(static_cast<const char *>(rec) + offset) : std::string("none");
}

using MediaFacades = orvtest::MediaTest;

// A true return only says that the SDK took the request; the outcome comes later through the
// callback. Each part sends one request, compares it with the journal and then fires the answer
// under the id just used.
TEST_F(MediaFacades, TheMemoryCardAsksTheDeviceAndHandsOnItsAnswers) {
    WTFCard card("D1");
    Recorder<WTfCardInfoCallback> info;
    ASSERT_TRUE(card.getTFCardInfo(WCallbackInterface<WTfCardInfoCallback>(&owner, info.fn())));
    EXPECT_EQ(CallsOf({"NQ_GetPeerTfCardInf"}), std::vector<std::string>{"NQ_GetPeerTfCardInf(" + Id() + ",\"D1\")"});
    nqd::FireArena arena;
    // The total of 1000 and the free size of 400 differ, so swapping them on the way to the
    // callback would fail the comparison below.
    nqd::fire<PFUN_NQ_GetTfcardInf>("NQ_SetGetTfcardInfCbFunc", 0, "command", arena, Uid(), 1, 1000, 400, 1);
    auto got = info.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, 0);
    EXPECT_EQ((std::vector<int>{got[0].result.data.storageAbility, got[0].result.data.totalSize,
                                got[0].result.data.freeSize, got[0].result.data.cardStatus}),
              (std::vector<int>{1, 1000, 400, 1}));

    Recorder<int> format;
    ASSERT_TRUE(card.formatTFCard(WCallbackInterface<int>(&owner, format.fn())));
    EXPECT_EQ(CallsOf({"NQ_FormatPeerTfCard"}), std::vector<std::string>{"NQ_FormatPeerTfCard(" + Id() + ",\"D1\")"});
    // A code other than 0 shows that the device's own result reaches the callback unchanged.
    Common(Uid(), 7);
    EXPECT_EQ(format.waitFor(1).at(0).result.code, 7);

    // The end of the log transfer comes as the common answer, once.
    Recorder<int> logs;
    ASSERT_TRUE(card.downloadDeviceLogFile("/tmp/logs", WCallbackInterface<int>(&owner, logs.fn())));
    EXPECT_EQ(CallsOf({"NQ_CollectPeerLogFile"}),
              std::vector<std::string>{"NQ_CollectPeerLogFile(" + Id() + ",\"D1\",\"/tmp/logs\")"});
    // The same answer is fired twice under one id. The first one uses up the callback, so the
    // second must find nobody to call.
    Common(Uid(), 0);
    Common(Uid(), 0);
    // Asking for two results makes the wait run its full 100 ms when only one comes, which gives a
    // wrong second call time to show up.
    const auto ended = logs.waitFor(2, std::chrono::milliseconds(100));
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].result.code, 0);
    // The callback runs on the SDK thread that brought the answer, not on the thread that asked.
    EXPECT_EQ(ended[0].threadName, "command");
}

TEST_F(MediaFacades, AMemoryCardRefusalReturnsFalseAndPostsNothing) {
    // The scripted -1 stands for the SDK refusing the request, and it has to be set before the
    // facade makes the call.
    nqd::scriptResult("NQ_GetPeerTfCardInf", -1);
    nqd::scriptResult("NQ_CollectPeerLogFile", -1);
    WTFCard card("unknown");
    Recorder<WTfCardInfoCallback> info;
    Recorder<int> logs;
    EXPECT_FALSE(card.getTFCardInfo(WCallbackInterface<WTfCardInfoCallback>(&owner, info.fn())));
    EXPECT_FALSE(card.downloadDeviceLogFile("/tmp/logs", WCallbackInterface<int>(&owner, logs.fn())));
    // Both refused calls were made before this wait, so its 80 ms cover the log callback too, and
    // the next line can look without waiting.
    EXPECT_TRUE(info.waitFor(1, std::chrono::milliseconds(80)).empty());
    EXPECT_TRUE(logs.calls().empty());

    // A copy keeps its own id: the original's end changes nothing for it.
    auto original = std::make_unique<WTFCard>("D2");
    WTFCard copy(*original);
    WTFCard assigned("D3");
    assigned = *original;
    original.reset();
    nqd::scriptResult("NQ_FormatPeerTfCard", 0);
    // An empty callback is allowed: the request still goes out, there is just nobody to tell.
    EXPECT_TRUE(copy.formatTFCard({}));
    EXPECT_TRUE(assigned.formatTFCard({}));
    // Argument 0 is the request id and argument 1 the device id, in quotes because the journal
    // keeps arguments as JSON. The assigned card must have given up "D3" for "D2".
    EXPECT_EQ(nqd::calls("NQ_FormatPeerTfCard").at(0).args.at(1), "\"D2\"");
    EXPECT_EQ(nqd::calls("NQ_FormatPeerTfCard").at(1).args.at(1), "\"D2\"");
}

// The first half covers the requests answered by a plain code, driven by a table; the second half
// covers those answered by a list or a text, each with its own slot and argument order.
TEST_F(MediaFacades, EachAiFaceMethodSendsItsRequestAndGetsItsAnswer) {
    TestList samples(kFaceInfo, R"([{"acDispositionID": "d1", "acAILabelID": "l1"}, {"acDispositionID": "d2"}])");
    TestList labels(kLabelId, R"([{"acAILabelID": "l1"}])");
    // Text fields that the JSON leaves out show up as empty strings, as with the label of d2.
    const std::string sampleDump =
        "[{\"acDispositionID\":\"d1\",\"acAIFileID\":\"\",\"acCreatTime\":\"\","
        "\"acAILabelID\":\"l1\"},{\"acDispositionID\":\"d2\",\"acAIFileID\":\"\","
        "\"acCreatTime\":\"\",\"acAILabelID\":\"\"}]";
    WAIFace face("D1");
    Recorder<int> codes;
    // All rows share this callback and its recorder. That works because every request is
    // registered under an id of its own.
    WCallbackInterface<int> cb(&owner, codes.fn());
    struct Row {
        std::function<bool()> call;
        std::string request;  // {id} for the request id
    };
    // The lambdas capture by reference, so nothing is sent until the loop calls them, while face,
    // the lists and cb are still alive.
    const std::vector<Row> rows = {
        {[&] { return face.changeAIGroupName("g1", "Home", cb); }, "NQ_Set_AIGroupInfo({id},\"D1\",\"g1\",\"Home\")"},
        {[&] { return face.deleteAiGroup("g1", cb); }, "NQ_Delete_AIGroup({id},\"D1\",\"g1\")"},
        {[&] { return face.deleteFaceLabel(labels.get(), cb); },
         "NQ_AI_DeleteFaceLabel({id},\"D1\",[{\"acAILabelID\":\"l1\"}])"},
        {[&] { return face.setFaceSample(samples.get(), "l2", cb); },
         "NQ_AI_SetFaceInfo({id},\"D1\"," + sampleDump + ",\"l2\")"},
        {[&] { return face.deleteFaceSample(samples.get(), cb); },
         "NQ_AI_DeleteFaceInfo({id},\"D1\"," + sampleDump + ")"},
    };
    // The recorder keeps results from earlier rows, so the expected number grows by one per row:
    // after the third row it must hold exactly three.
    size_t answered = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.request);
        ASSERT_TRUE(row.call());
        std::string expected = row.request;
        // The id is known only after the call, so it is filled in here: with id 17,
        // "NQ_Delete_AIGroup({id}," becomes "NQ_Delete_AIGroup(17,". Every row needs the mark,
        // since replace throws when find comes back empty-handed.
        expected.replace(expected.find("{id}"), 4, Id());
        EXPECT_EQ(orvtest::Text(nqd::journal().back()), expected);
        Common(Uid(), 3);
        ASSERT_EQ(codes.waitFor(++answered).size(), answered);
        EXPECT_EQ(codes.calls().back().result.code, 3);
    }

    // List answers: readable while the callback runs.
    Recorder<std::string> texts;
    std::vector<std::string> seen;
    // The text is copied out inside the callback because the list ends with it. seen has no lock
    // and is read below without a wait, so this relies on fire returning only after the callback
    // has run.
    WCallbackInterface<stru_QUIL_LIST *> lists(&owner, [&](WCallback<stru_QUIL_LIST *> r) {
        seen.push_back(FirstText(r.data, offsetof(stru_NQ_AiGroup_Node, acAIGroupName)));
    });
    ASSERT_TRUE(face.getAIGroupList(lists));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_Get_AIGroupList(" + Id() + ",\"D1\")");
    {
        TestList groups(kGroup, R"([{"acAIGroupName": "Family", "acAIGroupID": "g1"}])");
        nqd::FireArena arena;
        stru_QUIL_LIST *copy = arena.copyList(kGroup, groups.get());
        // The group list and the new group's id come through two slots of the same SDK setter: 2
        // takes a list, 3 takes a text.
        nqd::fire<PFUN_NQ_AIListRsp>("NQ_AI_SetFaceLabelCreateRspCBFun", 2, "transport", arena, Uid(), copy, 0);
    }
    ASSERT_TRUE(face.getFaceLabelList(2, 20, "g1", lists));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_AI_GetFaceLabelList(" + Id() + ",\"D1\",2,20,\"g1\")");
    {
        nqd::FireArena arena;
        // A null list must still reach the callback, which then notes "none". The cast gives the
        // null the pointer type that the slot expects.
        nqd::fire<PFUN_NQ_AIListRsp>("NQ_AI_SetGetFaceLabelRspCBFun", 0, "transport", arena, Uid(),
                                     static_cast<stru_QUIL_LIST *>(nullptr), 0);
    }
    ASSERT_TRUE(face.getFaceSampleList("g1", lists));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_AI_GetFaceListByGroupID(" + Id() + ",\"D1\",\"g1\")");
    // The sample list request was sent but not answered, so only two entries are expected.
    EXPECT_EQ(seen, (std::vector<std::string>{"Family", "none"}));

    ASSERT_TRUE(face.createAIGroup("Family", WCallbackInterface<std::string>(&owner, texts.fn())));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_Create_AIGroup(" + Id() + ",\"D1\",\"Family\")");
    {
        nqd::FireArena arena;
        nqd::fire<PFUN_NQ_AITextRsp>("NQ_AI_SetFaceLabelCreateRspCBFun", 3, "transport", arena, Uid(),
                                     arena.copyText("g9"), 0);
    }
    ASSERT_TRUE(face.uploadFaceImageToCloud("/tmp/a.jpg", WCallbackInterface<std::string>(&owner, texts.fn())));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_UploadAIFaceJpgToServer(" + Id() + ",\"D1\",\"/tmp/a.jpg\")");
    {
        nqd::FireArena arena;
        // This slot takes the code before the text, while the text answer above takes the text
        // before the code.
        nqd::fire<PFUN_NQ_UploadFileRsp>("NQ_SetUploadFileRspFunc", 0, "upload", arena, Uid(), 0,
                                         arena.copyText("fid-1"));
    }
    const auto got = texts.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].result.data, "g9");
    EXPECT_EQ(got[1].result.data, "fid-1");

    // An empty device id is the SDK's business.
    WAIFace none("");
    ASSERT_TRUE(none.getAIGroupList({}));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_Get_AIGroupList(" + Id() + ",\"\")");
}

// The SDK answers with a text and a code, but the caller gets just the code. The second pair has a
// null text with code 5, so a missing text must neither stop the answer nor replace its code.
TEST_F(MediaFacades, AddingASampleHearsTheTextAnswersCodeOnce) {
    WAIFace face("D1");
    for (const auto &answer : std::vector<std::pair<const char *, int>>{{"disp-1", 0}, {nullptr, 5}}) {
        Recorder<int> codes;
        ASSERT_TRUE(face.addFaceSampleToLabel("g1", "l1", "f1", WCallbackInterface<int>(5000, &owner, codes.fn())));
        EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_AddPicToLabel(" + Id() + ",\"D1\",\"g1\",\"l1\",\"f1\")");
        // Firing twice shows that the request is dropped after its first answer, and the
        // Registered check below confirms that no entry for it stays behind.
        for (int i = 0; i < 2; ++i) {
            nqd::FireArena arena;
            nqd::fire<PFUN_NQ_AITextRsp>("NQ_AI_SetAddPicToLableRspCBFun", 0, "transport", arena, Uid(),
                                         arena.copyText(answer.first), answer.second);
        }
        const auto got = codes.waitFor(2, std::chrono::milliseconds(100));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].result.code, answer.second);
        EXPECT_FALSE(orvtest::Registered(orvtest::LastId()));
    }
}

// The answer lists the pictures that could not be deployed, and the callback gets their number as
// data. Two samples are sent and one comes back, so data is 1 while the code stays 0.
TEST_F(MediaFacades, DeployingSendsTheSamplesAndCountsThePicturesThatFailed) {
    TestList samples(kFaceInfo, R"([{"acDispositionID": "d1"}, {"acDispositionID": "d2"}])");
    WAIFace face("D1");
    Recorder<int> codes;
    ASSERT_TRUE(face.deployFaceSample(samples.get(), WCallbackInterface<int>(&owner, codes.fn())));
    const nqd::Entry call = nqd::journal().back();
    EXPECT_EQ(call.function, "NQ_StartDeployAlarmFile");
    EXPECT_EQ(call.args.at(1), "\"D1\"");
    // Looking for the second sample shows that the whole list was sent and not just its head.
    EXPECT_NE(call.args.at(2).find("\"d2\""), std::string::npos);
    EXPECT_TRUE(nqd::calls("NQ_AI_DeleteFaceInfo").empty()) << "deploying deletes nothing";
    TestList failed(kFaceInfo, R"([{"acDispositionID": "d2"}])");
    nqd::FireArena arena;
    stru_QUIL_LIST *copy = arena.copyList(kFaceInfo, failed.get());
    nqd::fire<PFUN_NQ_AIListRsp>("NQ_AI_SetStartDeployRspCBFun", 0, "transport", arena, Uid(), copy, 0);
    const auto got = codes.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, 0);
    EXPECT_EQ(got[0].result.data, 1);
}

#if defined(__SANITIZE_ADDRESS__)
// Pins down the lifetime rule for list answers: the list is freed once its callback has run, even
// though the arena is still in scope. Only an AddressSanitizer build can detect the late read,
// hence the condition around the test.
TEST_F(MediaFacades, AListKeptPastItsCallbackIsReadAfterItsEnd) {
    // The threadsafe style starts the binary anew for the child process instead of only forking.
    // The SDK double uses threads of its own, and a plain fork would carry over just the calling
    // one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            WAIFace face("D1");
            stru_QUIL_LIST *kept = nullptr;
            face.getAIGroupList(
                WCallbackInterface<stru_QUIL_LIST *>([&](WCallback<stru_QUIL_LIST *> r) { kept = r.data; }));
            TestList groups(kGroup, R"([{"acAIGroupName": "Family"}])");
            nqd::FireArena arena;
            stru_QUIL_LIST *copy = arena.copyList(kGroup, groups.get());
            nqd::fire<PFUN_NQ_AIListRsp>("NQ_AI_SetFaceLabelCreateRspCBFun", 2, "transport", arena, Uid(), copy, 0);
            std::fprintf(stderr, "%s\n", FirstText(kept, offsetof(stru_NQ_AiGroup_Node, acAIGroupName)).c_str());
        },
        "heap-use-after-free");
}
#endif

// Every movement, light and show command goes through one SDK function and differs only in the
// type number, the control value and the module name.
TEST_F(MediaFacades, RobotCommandsAreDeviceFunctionControlsWithTheirModules) {
    WRoboticDogCtrl robot("D1");
    const std::string key = "{\"AIIoTType\":%d,\"AIIoTID\":0,\"PropType\":0,\"PropID\":0}";
    // Builds the expected journal text and reads the last id, so it must run after the command.
    // The key takes 54 characters with a four-digit type, well within the buffer.
    auto control = [&](int type, const char *ctrl, const char *module) {
        char keyText[128];
        std::snprintf(keyText, sizeof(keyText), key.c_str(), type);
        return "NQ_CtrlDevFunc(" + Id() + ",\"D1\"," + keyText + ",\"{\\\"CtrlType\\\":\\\"" + ctrl +
               "\\\",\\\"Module\\\":\\\"" + module + "\\\"}\\u000a\")";
    };
    struct Row {
        std::function<bool()> call;
        int type;
        const char *ctrl;
        const char *module;
    };
    // A start method sends its argument as text, and the matching stop sends "0" to the same
    // module. The switches send "1" for true and "0" for false.
    const std::vector<Row> rows = {
        {[&] { return robot.startWalking(3, {}); }, 1095, "3", "Walking"},
        {[&] { return robot.stopWalking({}); }, 1095, "0", "Walking"},
        {[&] { return robot.startFrontLifting(2, {}); }, 1095, "2", "FrontLifting"},
        {[&] { return robot.stopFrontLifting({}); }, 1095, "0", "FrontLifting"},
        {[&] { return robot.startRearLifting(4, {}); }, 1095, "4", "RearLifting"},
        {[&] { return robot.stopRearLifting({}); }, 1095, "0", "RearLifting"},
        {[&] { return robot.startLifting(3, {}); }, 1095, "3", "Lifting"},
        {[&] { return robot.stopLifting({}); }, 1095, "0", "Lifting"},
        {[&] { return robot.setLightState(true, {}); }, 1094, "1", "Switch"},
        {[&] { return robot.setOneClickShowState(false, {}); }, 1050, "0", "OneClickShow"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.module);
        EXPECT_TRUE(row.call());
        EXPECT_EQ(orvtest::Text(nqd::journal().back()), control(row.type, row.ctrl, row.module));
    }
    // Scripted after the loop, so the refusal doesn't touch the rows above. Playing a sound uses
    // another SDK function and still succeeds below.
    nqd::scriptResult("NQ_CtrlDevFunc", -1);
    EXPECT_FALSE(robot.startWalking(1, {}));

    Recorder<int> played;
    EXPECT_TRUE(robot.playSoundFile("a", WCallbackInterface<int>(&owner, played.fn())));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_PlayPeerSoundFile(" + Id() + ",\"D1\",\"a\")");
    Common(Uid(), 0);
    EXPECT_EQ(played.waitFor(1).size(), 1u);

    Recorder<win::SoundFileNamePage> pages;
    EXPECT_TRUE(robot.getSoundFileList(WCallbackInterface<win::SoundFileNamePage>(&owner, pages.fn())));
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_GetPeerSoundFileList(" + Id() + ",\"D1\",0)");
    TestList files(kSoundFile, R"([{"Name": "bark.wav", "FileContent": "Bark"}])");
    nqd::FireArena arena;
    stru_QUIL_LIST *copy = arena.copyList(kSoundFile, files.get());
    // The 900 in this answer must arrive as totalSize, next to a file list copied out of the SDK
    // records, which the test can therefore read after the callback.
    nqd::fire<PFUN_NQ_GetPeerSoundFiles>("NQ_SetGetPeerSoundFilesRspFuncs", 0, "command", arena, Uid(), 0, 900, 300,
                                         copy, 1);
    const auto page = pages.waitFor(1);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].result.data.totalSize, 900);
    ASSERT_EQ(page[0].result.data.fileList.size(), 1u);
    EXPECT_EQ(page[0].result.data.fileList[0].fileId, "bark.wav");
    EXPECT_EQ(page[0].result.data.fileList[0].name, "Bark");
}

TEST_F(MediaFacades, ARobotIsADeviceOfTypeTen) {
    // Checked first, while the journal is still empty, so that any question put to the SDK for an
    // empty id would be seen.
    EXPECT_FALSE(WRoboticDogCtrl("").isSupported());
    EXPECT_TRUE(nqd::journal().empty()) << "an empty id asks the SDK nothing";
    std::string e;
    ASSERT_TRUE(nqd::setDeviceInfo("R1", R"({"DevType": 10})", &e)) << e;
    ASSERT_TRUE(nqd::setDeviceInfo("C1", R"({"DevType": 1})", &e)) << e;
    // The answer comes from the DevType the SDK holds for the device: 10 counts as a robot, 1
    // doesn't, and a device without any information doesn't either.
    EXPECT_TRUE(WRoboticDogCtrl("R1").isSupported());
    EXPECT_FALSE(WRoboticDogCtrl("C1").isSupported());
    EXPECT_FALSE(WRoboticDogCtrl("unknown").isSupported());
}

// Asks the system's date command for the day in a zone, so the expected value doesn't come from
// the code under test. tz goes into the shell command as it is, so pass a plain zone name. Any
// failure gives an empty string.
std::string DateInTz(const char *tz) {
    const std::string command = std::string("TZ=") + tz + " date +%F";
    FILE *p = popen(command.c_str(), "r");
    char line[32] = "";
    if (p != nullptr) {
        // No output leaves the buffer to be emptied here, so the caller gets an empty text rather
        // than leftovers.
        if (std::fgets(line, sizeof(line), p) == nullptr) {
            line[0] = '\0';
        }
        pclose(p);
    }
    std::string out(line);
    while (!out.empty() && out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

TEST_F(MediaFacades, TheAlbumRequestsCarryTheirArgumentsInOrder) {
    // Far east of UTC, so the local day is often not UTC's.
    const char *old = std::getenv("TZ");
    // Copied because setenv below may invalidate the text getenv returned. Afterwards old is only
    // compared with null, to tell an unset zone from an empty one.
    const std::string saved = old != nullptr ? old : "";
    // This zone is 14 hours ahead of UTC: at 12:00 UTC on 1 May it is already 02:00 on 2 May. A
    // calendar request that used the UTC day would ask for one day too few.
    setenv("TZ", "Pacific/Kiritimati", 1);
    tzset();
    const std::string today = DateInTz("Pacific/Kiritimati");
    WTimeAlbum album("D1");
    album.getAlbumCalendar(static_cast<win::AlbumType>(2), {});
    const std::string calendar = "NQ_GetAIBumCanlender(" + Id() + ",\"D1\",\"2024-01-01\",\"" + today + "\",2)";
    // The zone is put back before the first check, so a failing ASSERT can't leave later tests
    // running in the wrong one.
    if (old != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), calendar);
    // A date such as 2024-05-01 has ten characters; this catches a date command that gave nothing.
    ASSERT_EQ(today.size(), 10u);

    // The SDK takes the date first and moves the 3 and 20 to the end. The numbers all differ, so
    // any mix-up of the order shows in the text.
    album.getAlbumList(static_cast<win::AlbumType>(2), 3, 20, 1, 4, "2024-05-01", {});
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_GetAIBumList(" + Id() + ",\"D1\",\"2024-05-01\",2,1,4,3,20)");
    album.getAlbumPicList(static_cast<win::AlbumType>(2), 3, 20, 1, "2024-05-01", {});
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_GetAIBumPicList(" + Id() + ",\"D1\",\"2024-05-01\",2,1,3,20)");
    // Deleting a whole album and deleting pictures share one SDK function: 1 with a null list
    // means the album, 0 with a list means the pictures.
    album.deleteAlbum("2024-05-01", {});
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_DeleteAIBum(" + Id() + ",\"D1\",1,\"2024-05-01\",null)");
    // Only the first text of each picture, its file id, is sent.
    album.deleteAlbumPic("2024-05-01", {{"p1", "", ""}, {"p2", "", ""}}, {});
    EXPECT_EQ(orvtest::Text(nqd::journal().back()),
              "NQ_DeleteAIBum(" + Id() + ",\"D1\",0,\"2024-05-01\",[{\"acFileID\":\"p1\"},{\"acFileID\":\"p2\"}])");
    // No pictures must give an empty list with the 0 kept, so that it can't be taken for the
    // request that deletes the whole album.
    album.deleteAlbumPic("2024-05-01", {}, {});
    EXPECT_EQ(orvtest::Text(nqd::journal().back()), "NQ_DeleteAIBum(" + Id() + ",\"D1\",0,\"2024-05-01\",[])");

    // The answers reach their callbacks through the album slots.
    Recorder<std::vector<std::string>> days;
    // A fresh request with a real callback, since the earlier ones had none. Uid() below then
    // refers to this one.
    album.getAlbumCalendar(win::AlbumTypeDefault, WCallbackInterface<std::vector<std::string>>(&owner, days.fn()));
    // Records that begin with their date text.
    TestList dates(kLabelId, R"([{"acAILabelID": "2024-05-01"}])");
    nqd::FireArena arena;
    stru_QUIL_LIST *copy = arena.copyList(kLabelId, dates.get());
    nqd::fire<PFUN_NQ_AIBumCalender>("NQ_SetAIBumFuncbs", 2, "command", arena, Uid(), copy, 0);
    ASSERT_EQ(days.waitFor(1).size(), 1u);
    EXPECT_EQ(days.calls()[0].result.data, std::vector<std::string>{"2024-05-01"});
}

// Unlike the memory card, which returns false and calls nothing, the album reports a refused
// request through the callback, as code -102.
TEST_F(MediaFacades, ARefusedAlbumRequestGetsOnePostedFailureLater) {
    nqd::scriptResult("NQ_DeleteAIBum", -1);
    Recorder<int> codes;
    const auto before = orvtest::Clock::now();
    // The album is a temporary that is gone when this statement ends, so the failure has to arrive
    // without it.
    WTimeAlbum("D1").deleteAlbum("2024-05-01", WCallbackInterface<int>(&owner, codes.fn()));
    const auto got = codes.waitFor(2, std::chrono::milliseconds(300));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].result.code, -102);
    EXPECT_EQ(got[0].result.message, "Signal transmission failure");
    // The delay of at least 20 ms and the other thread together show that the failure is posted,
    // not delivered from inside the call. The caller can thus hold a lock that its callback also
    // takes.
    EXPECT_GE(got[0].at - before, std::chrono::milliseconds(20));
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
}

// Support depends on event 300007 being listed with uiUsed 1. A2 lists the same event with uiUsed
// 0 and is turned down, as is a device with no event list.
TEST_F(MediaFacades, TheAlbumIsOfferedByDevicesWithItsEvent) {
    std::string e;
    ASSERT_TRUE(nqd::setAlgorithmEvents("A1", R"({"struEventList": [{"uiUsed": 1, "EventID": 100000},
        {"uiUsed": 1, "EventID": 300007}]})",
                                        &e))
        << e;
    ASSERT_TRUE(nqd::setAlgorithmEvents("A2", R"({"struEventList": [{"uiUsed": 1, "EventID": 100000},
        {"uiUsed": 0, "EventID": 300007}]})",
                                        &e))
        << e;
    EXPECT_TRUE(WTimeAlbum("A1").isSupported());
    EXPECT_FALSE(WTimeAlbum("A2").isSupported());
    EXPECT_FALSE(WTimeAlbum("unknown").isSupported());
}

}  // namespace
