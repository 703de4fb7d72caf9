// The configuration task's device side in process: the sender of queued item requests on the test clock, the item
// answers and their extra rules, and the answer of a device that was not asked.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cfg/cfg_store.h"
#include "cfg/cfg_item.h"
#include "cfg/cfg_task.h"
#include "cmd/cmd_seam.h"
#include "media/md_multimedia.h"
#include "transport/nq_core.h"
#include "cfg_task_fixture.h"

using cfgtask::TaskTest;

namespace {

// Finds or creates the node for pcDid in group g1 and fills the fields the sender and the item
// rules look at. The default SDK version 0x3050000 lies above each version in the voice table
// below, so tests that don't care about that rule stay out of its range. Returns null when the
// store gives no node, which callers have to assert before they use it.
stru_CFG_PEERDEV_NODE *MakeDev(const char *pcDid, uint32_t uiDevType, int32_t iSyncState, uint32_t uiAwake = 0,
                               uint32_t uiSdk = 0x3050000) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("g1", pcDid);
    if (n == nullptr) {
        return nullptr;
    }
    // The fields are set under the node's own mutex, not the store lock. The pointer is handed out
    // after the unlock, and the tests then read the node through it without locking.
    Quil_MutexLock(n->hMutex);
    n->struDevInfo.DevType = uiDevType;
    n->struDevInfo.AwakeAbility = uiAwake;
    n->struDevInfo.SdkVersion = uiSdk;
    n->iSyncState = iSyncState;
    Quil_MutexUnLock(n->hMutex);
    return n;
}

// A request in the pending list as the store queues it, already sent (state 2).
void AddSentReq(const char *pcDid, uint32_t uiSeq, uint32_t uiConfType, uint8_t ucClass) {
    // Zeroed memory matters here: fields that aren't set below start at 0. The helper doesn't free
    // the node; once it is linked, the pending list holds it.
    auto *r = static_cast<stru_CFG_REQ_NODE *>(calloc(1, sizeof(stru_CFG_REQ_NODE)));
    Quil_list_NodeInit(&r->struNode, r);
    r->ucState = 2;
    r->ucClass = ucClass;
    // Class 0x33 goes with command 0x1C, the pair the send fake logs in decimal as 51,28. A
    // request of another class gets command 0x62.
    r->ucCmd = ucClass == 0x33 ? 0x1C : 0x62;
    r->uiSeqId = uiSeq;
    r->uiConfType = uiConfType;
    // Stamped with the current test clock, so the request's age starts at zero and an answer given
    // at once isn't late.
    r->llSendTime = Quil_Time();
    snprintf(r->acDid, sizeof(r->acDid), "%s", pcDid);
    // The pending list belongs to the store, so the append takes the store lock, as the walk in
    // PendingCount does.
    CfgStore_LockStore();
    Quil_List_NodeAddTail(CfgSync_PendingList(), &r->struNode);
    CfgStore_UnlockStore();
}

// Counts entries of every state and device under the store lock. Tests read a fall to 0 as the
// request having been dropped, not merely left unsent.
size_t PendingCount() {
    size_t n = 0;
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    for (void *p = Quil_ListLoopHead(CfgSync_PendingList(), &it); p != nullptr;
         p = Quil_ListLoopNext(CfgSync_PendingList(), &it)) {
        ++n;
    }
    CfgStore_UnlockStore();
    return n;
}

// Wraps the body in a 331D message and calls the answer handler directly, without the task's
// queue. The tree is deleted here after the call, so the handler must neither free nor keep it.
// Gives 0 for an accepted answer and -1 for a refused one.
int Answer331D(const char *pcSender, uint32_t uiSeq, const std::string &body) {
    ST_KESTA_JSON *j = Kesta_Json_Parse(("{\"METHOD\":\"331D\",\"BODY\":" + body + "}").c_str());
    int iRet = Cfg_ProcSyncDeviceInfRsp(pcSender, uiSeq, j);
    Kesta_Json_Delete(j);
    return iRet;
}

}  // namespace

TEST_F(TaskTest, AnUnansweredItemRequestGoesSevenTimesAtLeastFiveSecondsApartThenIsDropped) {
    ASSERT_NE(nullptr, MakeDev("D1", 1, 3));
    // The fake knows D1 as a peer here, which lets the sender reach it. The test of the
    // unreachable device leaves this entry out.
    nqfake::GetState().peers["D1"] = 20;
    ASSERT_EQ(0, Cfg_ReqPeerCfgItems("D1", CFG_BIT_DEVICE));
    std::vector<int64_t> sends;
    // Eighty passes, one second apart. Seven sends with gaps of 5 s need at least 30 s, so the
    // loop leaves ample time for the last send and for the drop after it.
    for (int s = 0; s < 80; ++s) {
        // Cleared before every pass, so the count below speaks of this pass alone and the clock
        // value stored is the moment of that send.
        nqfake::Calls().Clear();
        Cfg_ProcSyncDeviceList(Quil_Time());
        if (nqfake::Calls().Count("TrasPeer_SendMsg(D1,51,28,") == 1) sends.push_back(Quil_Time());
        Advance(1);
    }
    ASSERT_EQ(7u, sends.size());
    for (size_t i = 1; i < sends.size(); ++i) EXPECT_GE(sends[i] - sends[i - 1], 5);
    // Silence after the seventh send isn't enough: the request must also have left the pending
    // list.
    EXPECT_EQ(0u, PendingCount());
}

TEST_F(TaskTest, ARequestForAnUnreachableDeviceThatCannotWakeIsDroppedUnsent) {
    // State 4, a wake ability of 0 from the default argument and no peer entry in the fake
    // together make the device unreachable.
    ASSERT_NE(nullptr, MakeDev("D1", 1, 4));
    ASSERT_EQ(0, Cfg_ReqPeerCfgItems("D1", CFG_BIT_CAMERA));
    // The request is accepted and queued even for such a device. The decision to drop it falls in
    // the sender's pass, not when it is made.
    ASSERT_EQ(1u, PendingCount());
    Cfg_ProcSyncDeviceList(Quil_Time());
    // Both ways out are checked: Take covers messages to the platform, the call count covers
    // messages sent straight to a device.
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(0u, nqfake::Calls().Count("TrasPeer_SendMsg"));
    EXPECT_EQ(0u, PendingCount());
}

TEST_F(TaskTest, AnAllItemsAnswerAppliesEveryItemAndOnlyTheAskedDeviceMayAnswer) {
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    // Configuration type 0 stands for all items, so one answer may carry both Device and System.
    AddSentReq("D1", 4242, 0, 0x33);
    // The SdkVersion text 50659328 is 0x3050000 in decimal, the same version MakeDev has put on
    // the node.
    const std::string body =
        R"({"Device":{"Sign":"3","DevName":"front door","SdkVersion":"50659328","DevType":"1"},)"
        R"("System":{"Sign":"2","AppID":"app"}})";
    // The wrong sender goes first on purpose. D2 is refused although the id matches, nothing is
    // applied or reported, and the request must survive, because D1's answer to the same id has to
    // succeed next.
    EXPECT_EQ(-1, Answer331D("D2", 4242, body));
    EXPECT_STREQ("", n->struDevInfo.DevName);
    EXPECT_TRUE(cfgtask::Changes().empty());
    EXPECT_EQ(0, Answer331D("D1", 4242, body));
    EXPECT_STREQ("front door", n->struDevInfo.DevName);
    // An answer to an all-items request gives a single report with 0x7fffffff instead of one
    // report per item.
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"D1", 0x7fffffff}}), cfgtask::Changes());
    // Both items were applied, so both are marked dirty.
    EXPECT_EQ(1, n->aucDirty[CFG_DIRTY_DEVICE]);
    EXPECT_EQ(1, n->aucDirty[CFG_DIRTY_SYSTEM]);
    // Id 9999 was never queued: the right sender alone isn't enough, a pending request must match.
    EXPECT_EQ(-1, Answer331D("D1", 9999, body));
}

// One row: the device type and SDK version set on the node, and the ability expected after an
// answer that says 2.
struct VoiceCase {
    uint32_t uiDevType;
    uint32_t uiSdk;
    uint32_t uiExpected;
};

// Builds on TaskTest, so each row gets a newly initialised store and D1 can be created again with
// other values.
class VoiceRuleTest : public TaskTest, public ::testing::WithParamInterface<VoiceCase> {};

TEST_P(VoiceRuleTest, CameraVoicePlayAbilityOfOldSdkVersionsBecomesOne) {
    const VoiceCase &c = GetParam();
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", c.uiDevType, 3, 0, c.uiSdk);
    ASSERT_NE(nullptr, n);
    // The request names the camera item, matching the one item in the answer below.
    AddSentReq("D1", 77, CFG_BIT_CAMERA, 0x33);
    // The answer brings no SDK version or device type, so the rule has to work from what MakeDev
    // stored on the node.
    ASSERT_EQ(0, Answer331D("D1", 77, R"({"Camera":{"Sign":"1","CamList":[{"CamId":"0","VoicePlayAbility":"2"}]}})"));
    stru_QUIL_LIST_ITER it;
    auto *cam = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopHead(&n->struCamInfo.struCamList, &it));
    ASSERT_NE(nullptr, cam);
    EXPECT_EQ(c.uiExpected, cam->VoicePlayAbility);
}

// For type 9 the rows mark the edges: 0x3041880 still turns 2 into 1, while 0x3041881 and
// 0x303FFFF, just below 0x3040000, keep 2. At 0x3040000 itself type 3 is changed and type 1 is
// not, so the version alone doesn't decide.
INSTANTIATE_TEST_SUITE_P(Table, VoiceRuleTest,
                         ::testing::Values(VoiceCase{9, 0x3040000 + 0x1880, 1}, VoiceCase{9, 0x3040000 + 0x1881, 2},
                                           VoiceCase{9, 0x303FFFF, 2}, VoiceCase{3, 0x3040000, 1},
                                           VoiceCase{1, 0x3040000, 2}));

TEST_F(TaskTest, ChangeItemsReportEachItemAndTheirRules) {
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    // A version is already known, so 1.1 in the first parse counts as a change from 1.0 and
    // triggers the upgrade report.
    strcpy(n->struDevInfo.DevVersion, "1.0");
    // Static because the callback is a lambda without captures, which can't reach an ordinary
    // local. It keeps its contents if the test is repeated in one process, hence the clear.
    static std::vector<std::string> s_upgrades;
    s_upgrades.clear();
    NQ_SetDeviceUpgradeStatusCbFunc([](const char *d, int s, int r) {
        s_upgrades.push_back(std::string(d) + "," + std::to_string(s) + "," + std::to_string(r));
    });
    ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"Device":{"Sign":"4","DevVersion":"1.1","SdkVersion":"0"},)"
                                        R"("System":{"Sign":"2","AppID":"abcdefgh12345678"}})");
    ASSERT_EQ(0, Cfg_ParsePeerCfgItems(n, j));
    EXPECT_EQ((std::vector<std::string>{"D1,5,100"}), s_upgrades);
    // The item carried Sign 4, so 0 shows that this sign was not kept.
    EXPECT_EQ(0u, n->auiSign[CFG_SIGN_DEVICE]);  // SdkVersion 0
    EXPECT_EQ(0u, n->struDevInfo.MicVolumeAbility);  // no identifier configured
    const char *apcIds[] = {"abcdefgh12345678"};
    // The same JSON is parsed again with only the identifier list changed, so the ability going
    // from 0 to 1 comes from the AppID match.
    CfgTask_SetMicAppIds(apcIds, 1);
    ASSERT_EQ(0, Cfg_ParsePeerCfgItems(n, j));
    EXPECT_EQ(1u, s_upgrades.size());  // the same version again
    EXPECT_EQ(1u, n->struDevInfo.MicVolumeAbility);
    // The list and the upgrade callback are set by this test, and TearDown has no call that names
    // either, so they are put back here.
    CfgTask_SetMicAppIds(nullptr, 0);
    Kesta_Json_Delete(j);
    NQ_SetDeviceUpgradeStatusCbFunc(nullptr);
    // One report per applied item, in the item table's order.
    std::vector<std::pair<std::string, int>> first(cfgtask::Changes().begin(), cfgtask::Changes().begin() + 2);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{{"D1", 0x80}, {"D1", 1}}), first);
}

TEST_F(TaskTest, AnOldDeviceIsAskedForTheNineOldItemsOnlyInSixteenBigEndianBytes) {
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    n->struDevInfo.OldDevFlag = 1;
    nqfake::GetState().peers["D1"] = 20;
    nqfake::GetState().withOldSlot.insert("D1");
    // 512 is bit 9, the tenth item, and leaves nothing pending for an old device. 256 is bit 8,
    // the ninth and last one it can be asked for.
    Push(0x37, 0x42, 5, R"({"BODY":{"DID":"D1","ConfType":"512"}})");
    // Run with iteration 1 instead of Pass, which starts at 0 and steps by 100 so that the
    // periodic steps run. Here the message is handled but the request stays pending until the test
    // calls the sender itself.
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ(0u, PendingCount());
    Push(0x37, 0x42, 6, R"({"BODY":{"DID":"D1","ConfType":"256"}})");
    CfgTask_RunIteration(1, &m_llTime);
    ASSERT_EQ(1u, PendingCount());
    // Emptied so that the last recorded part belongs to the send that follows.
    nqfake::GetState().iovParts.clear();
    Cfg_ProcSyncDeviceList(Quil_Time());
    ASSERT_EQ(1u, nqfake::Calls().Count("Tras_SlotSendIov"));
    std::vector<uint8_t> last = nqfake::GetState().iovParts.back();
    ASSERT_EQ(16u, last.size());
    // Joins four bytes, highest first: 00 00 01 00 gives 256. The casts to 32 bits keep the shift
    // by 24 out of signed int.
    auto word = [&](int i) {
        return (uint32_t(last[4 * i]) << 24) | (uint32_t(last[4 * i + 1]) << 16) | (uint32_t(last[4 * i + 2]) << 8) |
               last[4 * i + 3];
    };
    EXPECT_EQ(1u, word(0));
    // The item's value stands in the third and the fourth word alike. The second word isn't
    // checked.
    EXPECT_EQ(256u, word(2));
    EXPECT_EQ(256u, word(3));
}

TEST_F(TaskTest, PackagesNoticeRemovesTodaysCloudCalendarsOnlyForEventTypeEleven) {
    // The same cache folder the fixture passes to the account part's init.
    std::string cache = m_dir.Path() + "/c";
    stru_QUIL_SYSTIME t = {};
    // The day comes from the SDK's own time call, so the folder name follows the day the code
    // under test works with and no date is fixed here.
    ASSERT_EQ(0, Quil_GetSysTime(&t));
    char acDay[48];
    snprintf(acDay, sizeof(acDay), "%04u-%02u-%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay));
    std::string today = cache + "/cloud/D1/" + acDay, other = cache + "/cloud/D1/2001-01-01";
    // Two files for today and one for another day, the latter as a control that must outlive the
    // removal.
    ASSERT_EQ(0, system(("mkdir -p '" + today + "' '" + other + "' && touch '" + today + "/calender_1.db' '" + today +
                         "/calender_2.db' '" + other + "/calender_1.db'")
                            .c_str()));
    // Neither message may remove anything of D1's. The first has the wrong event type; the second
    // has the right one, but its DID is a relative path that would climb out of the cloud folder.
    Push(0x37, 0x58, 1, R"({"BODY":{"DID":"D1","Param":{"EventType":"3"}}})");
    Push(0x37, 0x58, 2, R"({"BODY":{"DID":"../../x","Param":{"EventType":"11"}}})");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ("2", Shell("ls '" + today + "' | wc -l"));
    Push(0x37, 0x58, 3, R"({"BODY":{"DID":"D1","Param":{"EventType":"11"}}})");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ("0", Shell("ls '" + today + "' | wc -l"));
    // Removal is limited to today's folder; the calendar of 2001-01-01 stays.
    EXPECT_EQ("1", Shell("ls '" + other + "' | wc -l"));
}

TEST_F(TaskTest, AnUnansweredOldProtocolRequestGoesSevenTimesAtLeastTenSecondsApart) {
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    n->struDevInfo.OldDevFlag = 1;
    nqfake::GetState().peers["D1"] = 20;
    nqfake::GetState().withOldSlot.insert("D1");
    Push(0x37, 0x42, 5, R"({"BODY":{"DID":"D1","ConfType":"1"}})");
    // This iteration turns the pushed message into a pending old-protocol request; the sends come
    // from the loop below.
    CfgTask_RunIteration(1, &m_llTime);
    std::vector<int64_t> sends;
    // Six gaps of 10 s need at least 60 s, so a hundred one-second steps leave room for the drop
    // as well.
    for (int s = 0; s < 100; ++s) {
        nqfake::Calls().Clear();
        Cfg_ProcSyncDeviceList(Quil_Time());
        // An old device is reached through the slot send, so that call is counted here and not
        // TrasPeer_SendMsg.
        if (nqfake::Calls().Count("Tras_SlotSendIov") == 1) sends.push_back(Quil_Time());
        Advance(1);
    }
    ASSERT_EQ(7u, sends.size());
    for (size_t i = 1; i < sends.size(); ++i) EXPECT_GE(sends[i] - sends[i - 1], 10);
    EXPECT_EQ(0u, PendingCount());
}

namespace {

// An answered page as the command client hands it over: records from the heap, the hook takes what it wants.
stru_QUIL_LIST LabelPage(int iFirst, int iCount, int iCapaCity) {
    stru_QUIL_LIST l = {};
    // Ids run from iFirst to iFirst + iCount - 1: a first of 50 and a count of 1 give just L50.
    for (int i = iFirst; i < iFirst + iCount; ++i) {
        auto *r = static_cast<stru_CMD_AI_LABEL_NODE *>(calloc(1, sizeof(stru_CMD_AI_LABEL_NODE)));
        Quil_list_NodeInit(&r->struNode, r);
        snprintf(r->acLabelID, sizeof(r->acLabelID), "L%d", i);
        snprintf(r->acLabelName, sizeof(r->acLabelName), "name %d", i);
        r->iPicType = 2;
        r->iCapaCity = iCapaCity;
        Quil_List_NodeAddTail(&l, &r->struNode);
    }
    return l;
}

// Each pair is a label id and a disposition id, so one label can own several pictures.
stru_QUIL_LIST PicPage(const std::vector<std::pair<std::string, std::string>> &pics) {
    stru_QUIL_LIST l = {};
    for (const auto &p : pics) {
        auto *r = static_cast<stru_CMD_AI_PIC_NODE *>(calloc(1, sizeof(stru_CMD_AI_PIC_NODE)));
        Quil_list_NodeInit(&r->struNode, r);
        snprintf(r->acLabelID, sizeof(r->acLabelID), "%s", p.first.c_str());
        snprintf(r->acDispositionID, sizeof(r->acDispositionID), "%s", p.second.c_str());
        Quil_List_NodeAddTail(&l, &r->struNode);
    }
    return l;
}

// Frees the records a hook did not take. NodeInit was given the record itself, so the pointer
// coming off the list is the block calloc returned.
void FreePage(stru_QUIL_LIST *l) {
    for (void *p = Quil_list_NodeRmvHead(l); p != nullptr; p = Quil_list_NodeRmvHead(l)) free(p);
}

// Flattens the store into one text per label, such as L7/P2/P3. Labels and pictures with uiUsed 0
// are skipped, because they may still be linked without counting as present.
std::vector<std::string> UsedLabels(stru_CFG_PEERDEV_NODE *n) {
    std::vector<std::string> out;
    stru_QUIL_LIST_ITER it;
    for (auto *l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopHead(&n->struAi.struLableList, &it));
         l != nullptr; l = static_cast<stru_CFG_AI_LABLE_NODE *>(Quil_ListLoopNext(&n->struAi.struLableList, &it))) {
        if (l->uiUsed == 0) continue;
        std::string s = l->LabelID;
        stru_QUIL_LIST_ITER pi;
        for (auto *p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopHead(&l->struPicList, &pi)); p != nullptr;
             p = static_cast<stru_CFG_AI_PIC_NODE *>(Quil_ListLoopNext(&l->struPicList, &pi))) {
            if (p->uiUsed != 0) s += std::string("/") + p->DispositionID;
        }
        out.push_back(s);
    }
    return out;
}

// Applies an AI item whose own Sign stays 2. Only the label and picture signs vary, and those
// decide which downloads start.
void ApplyAi(stru_CFG_PEERDEV_NODE *n, const char *pcLableSign, const char *pcPicSign) {
    std::string body = std::string(R"({"AI":{"Sign":"2","AiFaceDiscernAbility":"1","LableSign":")") + pcLableSign +
                       R"(","AIPicSign":")" + pcPicSign + "\"}}";
    ST_KESTA_JSON *j = Kesta_Json_Parse(body.c_str());
    Cfg_ParsePeerCfgItems(n, j);
    Kesta_Json_Delete(j);
}

}  // namespace

TEST_F(TaskTest, AnAiItemDownloadsTheFaceLabelsAndPicturesPageByPage) {
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    ApplyAi(n, "3", "4");
    Pass();
    // Kind 1 is the label download and kind 2 the picture download; an id of 0 means that no
    // request waits.
    const uint32_t uiLabels = CfgTaskAi_WaitingReqId("D1", 1);
    const uint32_t uiPics = CfgTaskAi_WaitingReqId("D1", 2);
    ASSERT_NE(0u, uiLabels);
    ASSERT_NE(0u, uiPics);

    // A full first page asks for the next one; an unknown id leaves its entries to the caller.
    stru_QUIL_LIST page = LabelPage(0, 50, 7);
    EXPECT_EQ(0, Cfg_GetPeerAIInfoRsp(uiLabels, &page));
    // An accepted page comes back empty: the hook has taken over the records.
    EXPECT_EQ(0u, page.uiCount);
    stru_QUIL_LIST stray = LabelPage(90, 1, 7);
    EXPECT_EQ(-1, Cfg_GetPeerAIInfoRsp(uiLabels, &stray)) << "that page was answered already";
    EXPECT_EQ(1u, stray.uiCount);
    FreePage(&stray);
    // Three records are far from a full page, so the pictures are complete after this answer,
    // while the labels still need another one.
    stru_QUIL_LIST pics = PicPage({{"L0", "P1"}, {"L7", "P2"}, {"L7", "P3"}});
    EXPECT_EQ(0, Cfg_GetPeerAIInfoRsp(uiPics, &pics));
    Pass();
    const uint32_t uiPage1 = CfgTaskAi_WaitingReqId("D1", 1);
    ASSERT_NE(0u, uiPage1);
    EXPECT_NE(uiLabels, uiPage1);
    stru_QUIL_LIST last = LabelPage(50, 1, 7);
    EXPECT_EQ(0, Cfg_GetPeerAIInfoRsp(uiPage1, &last));
    // Cleared so that the 0x800 report looked for below must come from the passes after the last
    // page.
    cfgtask::Changes().clear();
    Pass();
    std::vector<std::string> got = UsedLabels(n);
    // 50 labels from the first page and 1 from the second.
    ASSERT_EQ(51u, got.size());
    // L1 and L50 without a slash show labels that own no picture. P1 to P3 found their labels
    // although they arrived before the label download was finished.
    for (const char *pc : {"L0/P1", "L7/P2/P3", "L1", "L50"}) {
        EXPECT_NE(got.end(), std::find(got.begin(), got.end(), pc)) << pc;
    }
    stru_CFG_AI_LABLE_NODE *l7 = Cfg_AiFindLableNode(&n->struAi, "L7");
    ASSERT_NE(nullptr, l7);
    EXPECT_EQ(7u, l7->uiLabelWord) << "the label word is the download's CapaCity";
    EXPECT_STREQ("name 7", l7->LabelName);
    // The next save pass writes the label file: L7's 520-byte record carries the label word at bytes 4 to 7.
    Pass();
    std::ifstream in(m_work + "/config/D1/ailable.db", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool bFound = false;
    // Records start after 12 bytes and are 520 bytes long, with the id as text at byte 8. The
    // bound admits whole records only, so the fixed offsets inside one stay within the file.
    for (size_t o = 12; o + 520 <= file.size(); o += 520) {
        if (std::string(file.c_str() + o + 8) == "L7") {
            bFound = true;
            EXPECT_EQ(std::string("\x23\x02", 2), file.substr(o, 2));
            EXPECT_EQ(std::string("\x07\0\0\0", 4), file.substr(o + 4, 4));
        }
    }
    EXPECT_TRUE(bFound) << file.size();
    EXPECT_EQ(0, access((m_work + "/config/D1/ailpic.db").c_str(), F_OK)) << "the picture file is written too";
    EXPECT_EQ(0u, CfgTaskAi_WaitingReqId("D1", 1));
    EXPECT_NE(cfgtask::Changes().end(), std::find(cfgtask::Changes().begin(), cfgtask::Changes().end(),
                                                  std::pair<std::string, int>{"D1", 0x800}));

    // The same Signs again ask for nothing; a new label Sign replaces the labels, dropping the unlisted ones.
    ApplyAi(n, "3", "4");
    Pass();
    EXPECT_EQ(0u, CfgTaskAi_WaitingReqId("D1", 1) + CfgTaskAi_WaitingReqId("D1", 2));
    ApplyAi(n, "5", "4");
    Pass();
    // Only L7 is listed now. It keeps P2 and P3 because the picture sign did not change and no
    // pictures were fetched again.
    stru_QUIL_LIST again = LabelPage(7, 1, 9);
    EXPECT_EQ(0, Cfg_GetPeerAIInfoRsp(CfgTaskAi_WaitingReqId("D1", 1), &again));
    Pass();
    EXPECT_EQ((std::vector<std::string>{"L7/P2/P3"}), UsedLabels(n));

    // A page asked five times without an answer gives the download up and leaves the labels as they were.
    ApplyAi(n, "6", "4");
    // Twelve passes 11 s apart cover 132 s, long enough for all five attempts to run out.
    for (int i = 0; i < 12; ++i) {
        Pass();
        Advance(11);
    }
    Pass();
    EXPECT_EQ(0u, CfgTaskAi_WaitingReqId("D1", 1));
    EXPECT_EQ((std::vector<std::string>{"L7/P2/P3"}), UsedLabels(n));
}

TEST_F(TaskTest, ADeviceItemWithAMediaServerAddressReachesTheMediaServerClient) {
    stru_NQ_MODULE struMedia = {};
    // Registering with a null input and a result pointer yields the module's functions, which the
    // test then starts and stops itself.
    ASSERT_EQ(0, NqCore_RegisterModule(NQ_MOD_MEDIA_SERVER, nullptr, &struMedia));
    ASSERT_NE(nullptr, struMedia.pfunInit);
    ASSERT_EQ(0, struMedia.pfunInit("/tmp", "/tmp"));
    stru_CFG_PEERDEV_NODE *n = MakeDev("D1", 1, 3);
    ASSERT_NE(nullptr, n);
    ST_KESTA_JSON *j = Kesta_Json_Parse(R"({"Device":{"Sign":"4","MulMedia":{"Port":"8000","Ipv4":""}}})");
    // An item without an address still parses with 0; it just creates no media node, which reads
    // as state -1.
    ASSERT_EQ(0, Cfg_ParsePeerCfgItems(n, j));
    Kesta_Json_Delete(j);
    EXPECT_EQ(-1, MultiMedia_GetNodeState("D1")) << "no address, no media node";
    j = Kesta_Json_Parse(R"({"Device":{"Sign":"5","MulMedia":{"Port":"8000","Ipv4":"10.1.2.3","ReSource":"R1"}}})");
    ASSERT_EQ(0, Cfg_ParsePeerCfgItems(n, j));
    Kesta_Json_Delete(j);
    EXPECT_NE(-1, MultiMedia_GetNodeState("D1"));
    // The shared fixture doesn't know this module, so the test has to stop it.
    struMedia.pfunDestroy();
}
