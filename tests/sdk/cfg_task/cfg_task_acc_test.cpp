// The configuration task's account side in process: downloads and their time rules on the test clock, error answers,
// the notice table with its acknowledgements, sign-out and the owner card.
#include <atomic>
#include <cstring>
#include <set>

#include "account/acc_store.h"
#include "cfg_task_fixture.h"

using cfgtask::Sent;
using cfgtask::TaskTest;

namespace {

// Gives the inside of a JSON array, quotes and commas included: n = 3 yields "g0","g1","g2". With
// n = 0 the result is empty, so the brackets the caller puts around it still form a valid array.
std::string Gids(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s += std::string(i == 0 ? "" : ",") + "\"g" + std::to_string(i) + "\"";
    }
    return s;
}

// Walks the group list itself and returns a pointer to the node in it, not a copy, so a test can
// hold the pointer and watch fields change over later passes. The result is null when no used node
// has this id.
stru_NQ_GROUP_NODE *FindGroup(const char *pcGid) {
    stru_QUIL_LIST_ITER it;
    stru_QUIL_LIST *l = NQ_GetGroupInfoList();
    for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopHead(l, &it)); g != nullptr;
         g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(l, &it))) {
        // A node with a zero use flag is passed over, so a group counts as absent even if its node
        // is still linked in the list.
        if (g->uiUseFlag != 0 && strcmp(g->acGroupId, pcGid) == 0) {
            return g;
        }
    }
    return nullptr;
}

// False means either that the group is unknown or that it lacks the device; a test that must tell
// the two apart has to check FindGroup first. The device's use flag must be exactly 1, while
// FindGroup accepts any value but 0 for the group.
bool HasDevice(const char *pcGid, const char *pcDid) {
    stru_NQ_GROUP_NODE *g = FindGroup(pcGid);
    if (g == nullptr) {
        return false;
    }
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopHead(&g->struDevList, &it)); d != nullptr;
         d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopNext(&g->struDevList, &it))) {
        if (d->uiUseFlag == 1 && strcmp(d->acDid, pcDid) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

class DownloadTest : public TaskTest {
protected:
    // Signs in, answers the list with the groups and leaves the task about to ask for their information.
    void WithGroups(int n) {
        SignIn();
        Pass();
        // The fatal assertions below return from this helper only. The calling test goes on, so
        // its own checks must cope with groups that were not set up.
        std::vector<Sent> list = Take("3718");
        ASSERT_EQ(1u, list.size());
        ASSERT_TRUE(Answer(list[0].uiSeqId, "{\"METHOD\":\"3719\",\"BODY\":{\"GIDs\":[" + Gids(n) + "]}}"));
        Pass();  // consumes the list answer
        // Throws away what has been sent so far, so that the caller's counts start with its own
        // first pass.
        Take();
    }
};

TEST_F(DownloadTest, SignedInPassesAskForOwnerListGroupsAndMembers) {
    SignIn();
    Pass();
    std::vector<Sent> sent;
    for (const Sent &s : Take()) {
        // The same pass may send other requests too, so just these two methods are kept for the
        // checks.
        if (s.method == "3322" || s.method == "3718") sent.push_back(s);
    }
    std::set<std::string> methods;
    for (const Sent &s : sent) methods.insert(s.method);
    // The count and the set are both needed: the set alone would hide a request sent twice, and
    // the count alone would accept the same method two times.
    EXPECT_EQ(2u, sent.size());
    EXPECT_EQ((std::set<std::string>{"3322", "3718"}), methods);
    for (const Sent &s : sent) {
        if (s.method == "3322") {
            EXPECT_NE(std::string::npos, s.text.find("\"BODY\":{\"Item\":\"255\"}")) << s.text;
        } else {
            // The list request carries no BODY at all, unlike the owner request, which names its
            // Item.
            EXPECT_EQ(std::string::npos, s.text.find("BODY")) << s.text;
        }
    }
    uint32_t uiList = 0;
    for (const Sent &s : sent) if (s.method == "3718") uiList = s.uiSeqId;
    ASSERT_TRUE(Answer(uiList, "{\"METHOD\":\"3719\",\"BODY\":{\"GIDs\":[\"g1\",\"g2\"]}}"));
    // Two passes are needed: the first consumes the list answer, the second sends the requests for
    // g1 and g2.
    Pass();
    Pass();
    std::vector<Sent> infos = Take("371A");
    ASSERT_EQ(2u, infos.size());
    EXPECT_NE(std::string::npos, infos[0].text.find("\"GID\":\"g1\",\"Item\":\"255\"")) << infos[0].text;
    ASSERT_TRUE(Answer(infos[0].uiSeqId,
                       "{\"CODE\":\"0\",\"BODY\":{\"Devices\":[{\"DID\":\"D1\",\"DToken\":\"dt1\",\"Presence\":\"1\"},"
                       "{\"DID\":\"../x\"}],\"Users\":[{\"UID\":\"U2\",\"RoleID\":\"2\"}],"
                       "\"GIDInfo\":{\"Name\":\"Home\",\"Owner\":\"uidA\"}}}"));
    ASSERT_TRUE(Answer(infos[1].uiSeqId, "{\"BODY\":{\"GIDInfo\":{\"Name\":\"Shop\",\"Owner\":\"O2\"}}}"));
    // Checked before the next pass: a group answer is applied while it is delivered, whereas the
    // list answer above waits for a pass.
    EXPECT_TRUE(HasDevice("g1", "D1"));
    EXPECT_STREQ("Home", FindGroup("g1")->acGroupName);
    Pass();
    std::vector<Sent> cards = Take("3732");
    // U2 comes from the Users of g1 and O2 is the owner of g2. The owner of g1, uidA, is given in
    // the answer as well but gets no card request, hence two and not three.
    ASSERT_EQ(2u, cards.size());
    EXPECT_NE(std::string::npos, cards[0].text.find("\"Userid\":\"U2\"")) << cards[0].text;
    EXPECT_NE(std::string::npos, cards[1].text.find("\"Userid\":\"O2\"")) << cards[1].text;
    EXPECT_EQ(1u, FindGroup("g1")->uiInfSyncFlag);
}

TEST_F(DownloadTest, SignedOutPassesSendNoAccountRequests) {
    // The account has its uid and token but the signed-in flag is off, which shows that stored
    // credentials alone start no download.
    Acc_AdoptOwner(cfgtask::kUid, cfgtask::kToken);
    Cfg_SetSignedIn(0);
    // The passes run at 0, 40 and 80 seconds. The gaps are longer than the 30 second time-out, so
    // a request that is merely repeated late would show up too.
    for (int i = 0; i < 3; ++i) {
        Pass();
        Advance(40);
    }
    for (const Sent &s : Take()) EXPECT_EQ("4174", s.method) << s.text;
}

TEST_F(DownloadTest, AnUnansweredListIsAskedAgainAfterThirtySecondsAndItsLateAnswerChangesNothing) {
    SignIn();
    Pass();
    uint32_t uiFirst = Take("3718").at(0).uiSeqId;
    // At exactly 30 seconds the request still counts as waiting; the time-out needs more than
    // that, so one further second makes the difference.
    Advance(30);
    Pass();
    EXPECT_TRUE(Take("3718").empty());
    Advance(1);
    Pass();  // times out
    Pass();  // asks again
    std::vector<Sent> again = Take("3718");
    ASSERT_EQ(1u, again.size());
    EXPECT_NE(uiFirst, again[0].uiSeqId);
    // The repeated request has a new id, so an answer to the first one no longer matches anything
    // waiting. It is refused and its group gx is not created.
    EXPECT_FALSE(Answer(uiFirst, "{\"BODY\":{\"GIDs\":[\"gx\"]}}"));
    EXPECT_EQ(nullptr, FindGroup("gx"));
}

TEST_F(DownloadTest, PassesStartAtMostSixGroupsAndElevenMembers) {
    WithGroups(7);
    Pass();
    // The seven groups split over two passes as 6 + 1; the rest is not lost but goes out with the
    // next pass.
    EXPECT_EQ(6u, Take("371A").size());
    Pass();
    EXPECT_EQ(1u, Take("371A").size());

    // Members are created directly, without a group answer, so their number is exact: 12 of them
    // split as 11 + 1.
    for (int i = 0; i < 12; ++i) Cfg_FindOrCreatPeerUsrInfNode(("m" + std::to_string(i)).c_str());
    Take();
    Pass();
    EXPECT_EQ(11u, Take("3732").size());
    Pass();
    EXPECT_EQ(1u, Take("3732").size());
}

TEST_F(DownloadTest, ErrorAnswersChangeNothingAndTheRequestGoesAgainAfterTheTimeOut) {
    WithGroups(1);
    // A member card refused: the cached card stays, and it is asked again 30 s later.
    Cfg_FindOrCreatPeerUsrInfNode("U9");
    stru_CFG_PEERUSR_NODE *m = Cfg_FindPeerUsrInfNode("U9");
    // Written straight into the cached node, so a refused answer that cleared or replaced the card
    // would be seen in the name.
    strcpy(m->struVCard.acNickName, "kept");
    Pass();
    uint32_t uiCard = Take("3732").at(0).uiSeqId;
    ASSERT_TRUE(Answer(uiCard, "{\"CODE\":\"1001\",\"BODY\":{}}"));
    Pass();
    EXPECT_STREQ("kept", m->struVCard.acNickName);
    EXPECT_EQ(0u, m->uiSyncFlag);
    Advance(31);
    // One pass notices the time-out and the next one sends again; a single pass after the wait
    // would not be enough.
    Pass();
    Pass();
    EXPECT_EQ(1u, Take("3732").size());

    // A group answer with an error: the group stays unsynced; 4407 resynchronises the list once per process.
    stru_NQ_GROUP_NODE *g = FindGroup("g0");
    ASSERT_NE(nullptr, g);
    // The id is read from the group node, so this step does not depend on which messages the
    // earlier Take calls have already drawn.
    uint32_t uiInfo = g->uiInfReqId;
    ASSERT_TRUE(Answer(uiInfo, "{\"CODE\":\"1\",\"BODY\":{\"GIDInfo\":{\"Name\":\"bad\"}}}"));
    Pass();
    EXPECT_EQ(0u, g->uiInfSyncFlag);
    EXPECT_STREQ("", g->acGroupName);
    Advance(31);
    Pass();
    Pass();
    // The request was sent again after the time-out, so the id has to be read anew; the one saved
    // above is used up.
    uiInfo = g->uiInfReqId;
    ASSERT_TRUE(Answer(uiInfo, "{\"CODE\":\"4407\"}"));
    // The list loses its synced state as soon as the answer is delivered, and the following pass
    // sends the list request.
    EXPECT_EQ(0, Cfg_GetGroupListSynced());
    Take();
    Pass();
    EXPECT_EQ(1u, Take("3718").size());
}

TEST_F(DownloadTest, TheOwnerIsDownloadedOnceAndARefusedUploadIsSentAgain) {
    SignIn();
    Pass();
    uint32_t uiDown = Take("3322").at(0).uiSeqId;
    ASSERT_TRUE(Answer(uiDown, "{\"CODE\":\"0\",\"BODY\":{\"Name\":\"Nick\",\"Param\":{\"Language\":\"0\"}}}"));
    Pass();
    EXPECT_STREQ("Nick", NQ_GetOwnerVCardInfo()->acNickName);
    Pass();
    EXPECT_TRUE(Take("3322").empty());
    EXPECT_TRUE(Take("3320").empty());

    stru_NQ_USER_VCARD c = *NQ_GetOwnerVCardInfo();
    // Setting a card equal to the stored one is accepted but causes no upload.
    EXPECT_EQ(0, NQ_SetOwnerVCardInfo(&c));
    Pass();
    EXPECT_TRUE(Take("3320").empty());
    // A zeroed card differs from the stored one, whose name is Nick, so this time an upload goes
    // out. The empty name is left out of the body, which holds nothing but Param.
    memset(&c, 0, sizeof(c));
    EXPECT_EQ(0, NQ_SetOwnerVCardInfo(&c));
    Pass();
    std::vector<Sent> up = Take("3320");
    ASSERT_EQ(1u, up.size());
    EXPECT_NE(std::string::npos, up[0].text.find("\"BODY\":{\"Param\":{\"Language\":\"0\"}}")) << up[0].text;
    ASSERT_TRUE(Answer(up[0].uiSeqId, "{\"CODE\":\"2\"}"));
    Pass();
    Advance(31);
    Pass();
    Pass();
    EXPECT_EQ(1u, Take("3320").size());
}

TEST_F(DownloadTest, AddingADeviceAsksForTheGroupsDevicesEveryTwentySecondsUntilStopped) {
    WithGroups(1);
    ASSERT_EQ(0, NQ_StartAddNewDevice("g0"));
    // The same method also asks for a group's full information with Item 255, so the periodic
    // device requests have to be told apart by Item 1.
    auto devAsks = [this]() {
        std::vector<Sent> out;
        for (const Sent &x : Take("371A")) {
            if (x.text.find("\"Item\":\"1\"") != std::string::npos) out.push_back(x);
        }
        return out;
    };
    Pass();
    EXPECT_TRUE(devAsks().empty());
    int iAsks = 0;
    uint32_t uiLast = 0;
    // Requests go out from a pass, so the clock moves one second at a time with a pass after each
    // step. 42 seconds hold two periods of twenty but not a third, and the start itself sends
    // nothing at once.
    for (int s = 0; s < 42; ++s) {
        Advance(1);
        Pass();
        for (const Sent &x : devAsks()) {
            ++iAsks;
            uiLast = x.uiSeqId;
        }
    }
    EXPECT_EQ(2, iAsks);
    // An error answer changes no device; a good one brings them.
    ASSERT_TRUE(Answer(uiLast, "{\"CODE\":\"9\",\"BODY\":{\"Devices\":[{\"DID\":\"DX\"}]}}"));
    EXPECT_FALSE(HasDevice("g0", "DX"));
    Cfg_SetAddDevState(CFG_ADDDEV_STATE_DONE);  // the bind-code notice's slot
    Pass();
    EXPECT_EQ(0, CfgTaskAcc_AddDevState());
    // 45 seconds is more than two periods, so a request that had only been put off would appear
    // here.
    for (int s = 0; s < 45; ++s) {
        Advance(1);
        Pass();
    }
    EXPECT_TRUE(devAsks().empty());
}

// ---- notices ----

struct NoticeCase {
    // Class and command are the two bytes of the method written in hex: 0x37 and 0x36 stand for
    // 3736. In the table each acknowledgement has the command plus one, here 3737.
    uint8_t ucClass;
    uint8_t ucCmd;
    const char *pcJson;
    // Either link_server or a device id such as D1; the same notice can be taken from the one and
    // ignored from the other.
    const char *pcSender;
    const char *pcAck;  // "" = none
};

class NoticeTest : public TaskTest, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTest, EachNoticeIsAcknowledgedAsItsTableSays) {
    const NoticeCase &c = GetParam();
    SignIn();
    // Several table rows name g1, so the group must exist before the notice arrives.
    Cfg_FindAndCreatGroupNode("g1", nullptr, 0);
    Push(c.ucClass, c.ucCmd, 777, c.pcJson, c.pcSender);
    CfgTask_RunIteration(1, &m_llTime);  // only the queue is drained on an odd iteration
    std::vector<Sent> acks;
    for (const Sent &s : Take()) {
        // An acknowledgement repeats the id of its notice, so 777 picks it out from the requests
        // that the sign-in may have caused.
        if (s.uiSeqId == 777) acks.push_back(s);
    }
    if (c.pcAck[0] == '\0') {
        // The streamed text is evaluated only when the check fails, so at(0) is not reached on an
        // empty vector.
        EXPECT_TRUE(acks.empty()) << acks.at(0).text;
        return;
    }
    ASSERT_EQ(1u, acks.size());
    // The whole text is compared: an acknowledgement has no BODY, and the order of its fields is
    // fixed as well.
    EXPECT_EQ(std::string("{\"METHOD\":\"") + c.pcAck + "\",\"SEQID\":\"777\",\"CODE\":\"0\"}", acks[0].text);
}

// Rows with an empty last field get no answer. For 3736 and 3738 a missing BODY is enough for
// that, while 4172 is acknowledged even with an empty object. 3710, 3712 and 3748 go unanswered
// although they have a BODY. From D1, neither the removal of a group, nor 3888, nor a 3742 about
// another device, D2, is acknowledged.
INSTANTIATE_TEST_SUITE_P(
    Table, NoticeTest,
    ::testing::Values(
        NoticeCase{0x37, 0x36, "{\"BODY\":{\"GID\":\"g5\",\"GToken\":\"gt\"}}", "link_server", "3737"},
        NoticeCase{0x37, 0x36, "{\"METHOD\":\"3736\"}", "link_server", ""},
        NoticeCase{0x37, 0x38, "{\"BODY\":{\"GID\":\"g1\",\"RemoverToken\":\"rt\"}}", "link_server", "3739"},
        NoticeCase{0x37, 0x38, "{}", "link_server", ""},
        NoticeCase{0x37, 0x38, "{\"BODY\":{\"GID\":\"g1\"}}", "D1", ""},
        NoticeCase{0x37, 0x3A, "{\"BODY\":{\"GID\":\"g1\",\"RoleID\":\"3\"}}", "link_server", "373B"},
        NoticeCase{0x37, 0x3C, "{\"BODY\":{\"GID\":\"g3\",\"Item\":\"4\"}}", "link_server", "373D"},
        NoticeCase{0x37, 0x3E, "{\"BODY\":{\"StatusNotices\":[{\"DID\":\"\"},{\"GID\":\"g1\",\"DID\":\"D7\"}]}}",
                   "link_server", "373F"},
        NoticeCase{0x37, 0x52, "{\"BODY\":{\"DID\":\"D1\",\"GID\":\"g1\",\"Err\":\"3\",\"Owner\":\"o\"}}",
                   "link_server", "3753"},
        NoticeCase{0x37, 0x10, "{\"BODY\":{}}", "link_server", ""},
        NoticeCase{0x37, 0x12, "{\"BODY\":{}}", "link_server", ""},
        NoticeCase{0x37, 0x48, "{\"BODY\":{}}", "link_server", ""},
        NoticeCase{0x38, 0x88, "{\"BODY\":{\"OptionUpFlag\":\"0\"}}", "link_server", "3889"},
        NoticeCase{0x38, 0x88, "{\"BODY\":{\"OptionUpFlag\":\"0\"}}", "D1", ""},
        NoticeCase{0x41, 0x6C, "{\"BODY\":{}}", "link_server", "416D"},
        NoticeCase{0x41, 0x72, "{}", "link_server", "4173"},
        NoticeCase{0x37, 0x58, "{\"BODY\":{\"DID\":\"D1\",\"Param\":{\"EventType\":\"3\"}}}", "link_server", "3759"},
        NoticeCase{0x37, 0x42, "{\"BODY\":{\"DID\":\"D1\",\"ConfType\":\"1\"}}", "link_server", "3743"},
        NoticeCase{0x37, 0x42, "{\"BODY\":{\"DID\":\"D2\",\"ConfType\":\"1\"}}", "D1", ""}));

TEST_F(TaskTest, NoticesChangeTheGroupStoreAndADeviceCannot) {
    SignIn();
    Cfg_FindAndCreatGroupNode("g2", nullptr, 0);
    // The same removal is pushed twice, first as sent by D1 and then with the default sender. Only
    // the second may remove g2.
    Push(0x37, 0x38, 1, "{\"BODY\":{\"GID\":\"g2\"}}", "D1");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_NE(nullptr, FindGroup("g2"));
    Push(0x37, 0x38, 2, "{\"BODY\":{\"GID\":\"g2\"}}");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ(nullptr, FindGroup("g2"));

    // g3 is not known yet, so the notice creates it. Its mask then reads 255, not the 4 given in
    // the notice, and its information still counts as unsynced.
    Push(0x37, 0x3C, 3, "{\"BODY\":{\"GID\":\"g3\",\"Item\":\"4\"}}");
    CfgTask_RunIteration(1, &m_llTime);
    ASSERT_NE(nullptr, FindGroup("g3"));
    EXPECT_EQ(255u, FindGroup("g3")->uiItemMask);
    EXPECT_EQ(0u, FindGroup("g3")->uiInfSyncFlag);

    // Static because the callback is a plain function pointer: a lambda converted to one cannot
    // capture a local variable.
    static std::atomic<int> s_upgrade{0};
    NQ_SetDeviceUpgradeStatusCbFunc([](const char *, int iStatus, int) { s_upgrade = iStatus; });
    Push(0x37, 0x3E, 4,
         "{\"BODY\":{\"StatusNotices\":[{\"GID\":\"g3\",\"DID\":\"D7\",\"Presence\":\"1\",\"Upgrade\":{\"UpdateStatus\":"
         "\"2\",\"Rate\":\"40\"}}]}}");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_TRUE(HasDevice("g3", "D7"));
    EXPECT_EQ(2, s_upgrade.load());
    NQ_SetDeviceUpgradeStatusCbFunc(nullptr);

    static std::string s_log;
    NQ_SetUsrLogUploadNtcFunc([](uint32_t uiId, const char *pcDesc) { s_log = std::to_string(uiId) + ":" + pcDesc; });
    Push(0x41, 0x72, 5, "{}");
    CfgTask_RunIteration(1, &m_llTime);
    // The callback gets the id of the notice, 5, and an empty description when the notice has no
    // BODY.
    EXPECT_EQ("5:", s_log);
    NQ_SetUsrLogUploadNtcFunc(nullptr);

    // The flag already holds 1, so a notice that sets 1 again marks nothing as changed; the next
    // one, with 0, does change the flag.
    Cfg_SetBehaviourFlag(1, 0);
    Push(0x38, 0x88, 6, "{\"BODY\":{\"OptionUpFlag\":\"1\"}}");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ(0, Cfg_OrderOrBehaviourMarked());
    Push(0x38, 0x88, 7, "{\"BODY\":{\"OptionUpFlag\":\"0\"}}");
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ(0u, Cfg_GetBehaviourFlag());
}

TEST_F(TaskTest, TheJoinNoticeMovesTheDeviceAndReportsTheResult) {
    SignIn();
    static std::vector<std::string> s_joined;
    // A static outlives the test body, so without this a repeated run in the same process would
    // still hold the earlier results.
    s_joined.clear();
    Account_SetUserOperationCbs(nullptr, nullptr, nullptr,
                                [](const char *b, const char *o, const char *d, int r) {
                                    s_joined.push_back(std::string(b) + "," + o + "," + d + "," + std::to_string(r));
                                },
                                nullptr, nullptr);
    Push(0x37, 0x52, 1, "{\"BODY\":{\"DID\":\"D1\",\"GID\":\"g2\",\"Owner\":\"uidA\",\"BindCode\":\"B1\",\"Err\":\"0\"}}");
    Push(0x37, 0x52, 2, "{\"BODY\":{\"DID\":\"D1\",\"CurrentGID\":\"g2\",\"Owner\":\"uidA\",\"BindCode\":\"B2\",\"Err\":\"5\"}}");
    Push(0x37, 0x52, 3, "{\"BODY\":{\"DID\":\"D1\",\"Owner\":\"other\",\"BindCode\":\"B3\",\"Err\":\"7\"}}");
    // All three notices wait in the queue and one iteration takes them in order. Err 0 and Err 7
    // reach the callback as they are, while the second notice, with Err 5, is reported as -110.
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_TRUE(HasDevice("g2", "D1"));
    EXPECT_EQ((std::vector<std::string>{"B1,uidA,D1,0", "B2,uidA,D1,-110", "B3,other,D1,7"}), s_joined);
    Account_SetUserOperationCbs(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(TaskTest, AFullQueueDropsTheMessageAndOneIterationHandlesFiveThousand) {
    // No iteration runs in between, so the queue fills to its limit. The push after that returns
    // -1 and leaves the count as it was, and a single iteration then empties the full queue.
    for (uint32_t i = 0; i < CFG_TASK_QUEUE_CAP; ++i) {
        ASSERT_EQ(0, Cfg_PushRecvNetMsg("link_server", 0x37, 0x10, i + 1, Kesta_Json_Parse("{\"BODY\":{}}")));
    }
    EXPECT_EQ(-1, Cfg_PushRecvNetMsg("link_server", 0x37, 0x10, 9999, Kesta_Json_Parse("{\"BODY\":{}}")));
    EXPECT_EQ(static_cast<uint32_t>(CFG_TASK_QUEUE_CAP), CfgTask_QueueCount());
    CfgTask_RunIteration(1, &m_llTime);
    EXPECT_EQ(0u, CfgTask_QueueCount());
}

// ---- sign-out ----

TEST_F(TaskTest, LogOutAnswerWithAnyCodeEndsTheSignIn) {
    SignIn();
    Cfg_FindAndCreatGroupNode("g1", nullptr, 0);
    ASSERT_EQ(0, NQ_LogOut(55));
    // The request is sent by the call itself, without a pass, and carries the caller's id 55,
    // which the answer below has to use.
    std::vector<Sent> sent = Take("4118");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(std::string::npos, sent[0].text.find("BODY"));
    ASSERT_TRUE(Answer(55, "{\"CODE\":\"1234\"}"));
    EXPECT_STREQ("", NQ_GetUserToken());
    EXPECT_EQ(0, Cfg_IsSignedIn());
    EXPECT_EQ(nullptr, FindGroup("g1"));
    // The platform's code 1234 is not passed on: the caller is told 0, as the local sign-in has
    // ended either way.
    EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{55, 0}}), cfgtask::Commons());
}

TEST_F(TaskTest, LogOutInProductionModeEndsOnceWithoutTheLink) {
    SignIn();
    nqfake::GetState().bLinkAuthorised = false;
    cfgtask::ProductFlag() = 1;
    ASSERT_EQ(0, NQ_LogOut(56));
    // In production mode a single attempt is made although the link is not authorised, and the
    // result is 0. The sign-out is then finished, so a later answer with id 56 finds nothing
    // waiting and causes no second report.
    EXPECT_EQ(1u, nqfake::Calls().Count("TrasLink_SendMsg"));
    EXPECT_STREQ("", NQ_GetUserToken());
    EXPECT_FALSE(Answer(56, "{\"CODE\":\"0\"}"));
    EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{56, 0}}), cfgtask::Commons());
}

TEST_F(TaskTest, LogOutThatNeverReachesThePlatformEndsLocallyAndReportsMinusOne) {
    SignIn();
    nqfake::GetState().bLinkAuthorised = false;
    ASSERT_EQ(0, NQ_LogOut(57));
    // Outside production mode the unauthorised link is tried seven times before the call gives up.
    // The token is cleared all the same; only the reported -1 tells the caller that the platform
    // was not reached.
    EXPECT_EQ(7u, nqfake::Calls().Count("TrasLink_SendMsg"));
    EXPECT_STREQ("", NQ_GetUserToken());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{57, -1}}), cfgtask::Commons());
}

TEST_F(TaskTest, AMemberCardIsAskedAgainOnlyWhenLastLookedAtMoreThanTwoMinutesAgo) {
    SignIn();
    EXPECT_EQ(nullptr, NQ_GetUserVCardInfo("nobody"));
    Cfg_FindOrCreatPeerUsrInfNode("U2");
    stru_CFG_PEERUSR_NODE *m = Cfg_FindPeerUsrInfNode("U2");
    // Set by hand to stand for a downloaded card. The first look clears it, which makes the card
    // due for another request, and also starts the two minutes: 100 seconds later a second look
    // leaves the flag alone.
    m->uiSyncFlag = 1;
    ASSERT_NE(nullptr, NQ_GetUserVCardInfo("U2"));
    EXPECT_EQ(0u, m->uiSyncFlag);
    m->uiSyncFlag = 1;
    Advance(100);
    NQ_GetUserVCardInfo("U2");
    EXPECT_EQ(1u, m->uiSyncFlag);
}

// ---- app version and paid orders ----

TEST(CfgTaskVersions, DottedVersionsCompareAsNumbers) {
    // Missing parts count as 0, so 1.9 equals 1.9.0 and an empty version equals 0. Parts compare
    // as numbers: 1.10.0 is above 1.9.0 because 10 is more than 9, where a text comparison would
    // say the opposite.
    struct {
        const char *a, *b;
        int sign;
    } cases[] = {{"1.10.0", "1.9.0", 1}, {"1.9", "1.9.0", 0}, {"2", "10", -1}, {"1.9.0", "1.9.0", 0}, {"", "0", 0}};
    for (const auto &c : cases) {
        int r = CfgTaskAcc_CompareVersions(c.a, c.b);
        // The result is reduced to -1, 0 or 1, so the function is free to return any positive or
        // negative number.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0)) << c.a << " vs " << c.b;
    }
}

TEST_F(DownloadTest, ANewerAppVersionIsReportedOnceAndAnUnansweredCheckIsRepeated) {
    NQ_SetAppVersion("1.9.0");
    NQ_SetAuthInfo("co", "app-id");
    static std::vector<std::string> s_notices;
    s_notices.clear();
    NQ_SetUserRecvSystemNtyFunc(nullptr, [](int iType, stru_NQ_SYSTEM_NOTICE *n) {
        s_notices.push_back(std::to_string(iType) + ":" + n->pcVersion + ":" + std::to_string(n->iFlag));
    });
    SignIn();
    Pass();
    std::vector<Sent> first = Take("4162");
    ASSERT_EQ(1u, first.size());
    EXPECT_NE(std::string::npos, first[0].text.find("\"BODY\":{\"AppVersion\":\"1.9.0\",\"AppID\":\"app-id\",\"Language\":\"0\"}"))
        << first[0].text;
    // This check times out sooner than the account downloads: after 11 seconds one pass drops the
    // request and the next sends it again.
    Advance(11);
    Pass();
    Pass();
    std::vector<Sent> again = Take("4162");
    ASSERT_EQ(1u, again.size());
    ASSERT_TRUE(Answer(again[0].uiSeqId, R"({"CODE":"0","BODY":{"UpdateFlag":"1","NewAppVersion":"1.10.0","Title":"t"}})"));
    Pass();
    // The extra pass shows that the notice is not given a second time.
    Pass();
    EXPECT_EQ((std::vector<std::string>{"1:1.10.0:1"}), s_notices);
    EXPECT_TRUE(Take("4162").empty());
    NQ_SetUserRecvSystemNtyFunc(nullptr, nullptr);
}

TEST_F(DownloadTest, APaidOrderIsReportedEveryTwentySecondsUntilAnsweredThenDropped) {
    SignIn();
    ASSERT_EQ(0, NQ_PaidNewOrder(900, "plat", "o1", "x1"));
    Pass();
    std::vector<Sent> first = Take("4166");
    ASSERT_EQ(1u, first.size());
    EXPECT_NE(std::string::npos, first[0].text.find("\"BODY\":{\"orderno\":\"o1\",\"payedid\":\"x1\",\"platform\":\"plat\"}"))
        << first[0].text;
    Advance(19);
    Pass();
    EXPECT_TRUE(Take("4166").empty());
    // Now exactly 20 seconds have passed, and that is enough here, unlike the 30 second rule of
    // the downloads, which needs one second more.
    Advance(1);
    Pass();
    Pass();
    std::vector<Sent> again = Take("4166");
    ASSERT_EQ(1u, again.size());
    ASSERT_TRUE(Answer(again[0].uiSeqId, R"({"CODE":"3"})"));
    Pass();
    // Any answer is final for an order, even with the error code 3: the code goes to the caller
    // under its id 900, the order is dropped, and the order list is marked as changed.
    EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{900, 3}}), cfgtask::Commons());
    EXPECT_EQ(nullptr, Cfg_FindPaidOrder("o1"));
    EXPECT_EQ(1u, Cfg_PaidOrderChangedMark());
}

// When the version check goes out: never in production mode, not while a stored result is younger than an hour.
struct AppCheckCase {
    const char *pcName;
    int iProduct;
    int64_t llStoredAgeS;  // -1: nothing stored
    // Counted over all three passes of the test: 2 is the first request plus its repeat after 11
    // seconds.
    size_t uiChecks;
};

class AppCheckTest : public DownloadTest, public ::testing::WithParamInterface<AppCheckCase> {};

TEST_P(AppCheckTest, TheVersionCheckGoesOutOnlyWithoutAFreshResult) {
    const AppCheckCase &c = GetParam();
    NQ_SetAppVersion("1.9.0");
    cfgtask::ProductFlag() = c.iProduct;
    if (c.llStoredAgeS >= 0) {
        ASSERT_EQ(0, Cfg_SetNewVersionInf(1, "1.9.5", "t", "b", "u"));
        // The age is made by storing first and moving the clock afterwards. With 3599 the later 11
        // seconds bring it to 3610, past the hour, and still no check is expected in this test.
        Advance(c.llStoredAgeS);
    }
    SignIn();
    Pass();
    Advance(11);  // unanswered: asked again
    Pass();
    Pass();
    EXPECT_EQ(c.uiChecks, Take("4162").size());
}

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, AppCheckTest,
    ::testing::Values(AppCheckCase{"NothingStored", 0, -1, 2}, AppCheckCase{"ProductionMode", 1, -1, 0},
                      AppCheckCase{"StoredMinutesAgo", 0, 3599, 0}, AppCheckCase{"StoredOverAnHourAgo", 0, 3601, 2}),
    [](const ::testing::TestParamInfo<AppCheckCase> &i) { return std::string(i.param.pcName); });

TEST_F(DownloadTest, AnAnsweredVersionEqualToTheAppsClearsTheNoticeAndCallsNothing) {
    NQ_SetAppVersion("1.9.0");
    static int s_iNotices;
    s_iNotices = 0;
    NQ_SetUserRecvSystemNtyFunc(nullptr, [](int, stru_NQ_SYSTEM_NOTICE *) { ++s_iNotices; });
    ASSERT_EQ(0, Cfg_SetNewVersionInf(1, "2.0.0", "t", "b", "u"));  // an older answer left a notice to show
    ASSERT_EQ(1, Cfg_GetNeedNtcFlag());
    // Moves the stored result past the hour; otherwise no check would go out and there would be
    // nothing to answer.
    Advance(3601);
    SignIn();
    Pass();
    std::vector<Sent> check = Take("4162");
    ASSERT_EQ(1u, check.size());
    // UpdateFlag says 1, but the version is the one the app already has. The comparison decides,
    // so no callback runs and the older notice is withdrawn.
    ASSERT_TRUE(Answer(check[0].uiSeqId, R"({"CODE":"0","BODY":{"UpdateFlag":"1","NewAppVersion":"1.9.0"}})"));
    Pass();
    Pass();
    EXPECT_EQ(0, s_iNotices);
    EXPECT_EQ(0, Cfg_GetNeedNtcFlag());
    NQ_SetUserRecvSystemNtyFunc(nullptr, nullptr);
}

TEST_F(DownloadTest, APaidOrderReadFromTheFileIsReportedWithoutACallback) {
    char acName[CFG_MD5_NAME_LEN] = {0};
    Cfg_GetUsrMd5Name(cfgtask::kUid, acName);
    char acDir[CFG_PATH_LEN];
    ASSERT_EQ(0, Acc_FilePath(acDir, sizeof(acDir), acName, nullptr));
    // The directories are made one level at a time, the parent first, because the file below can
    // be opened only when its directory exists.
    ASSERT_EQ(0, Quil_DirMake((m_work + "/config").c_str(), 0700));
    ASSERT_EQ(0, Quil_DirMake(acDir, 0700));
    FILE *f = fopen((std::string(acDir) + "/paidordercfg.db").c_str(), "w");
    ASSERT_NE(nullptr, f);
    fputs(R"({"OrderList":[{"RvOrderId":"o7","ThirdOrderId":"x7","PlatForm":"plat"}]})", f);
    fclose(f);
    SignIn();
    ASSERT_EQ(0, Cfg_LoadPaidOrderCfg(cfgtask::kUid));  // as the start and the sign-in do
    Pass();
    std::vector<Sent> sent = Take("4166");
    ASSERT_EQ(1u, sent.size());
    // The file and the request name the same values differently: RvOrderId becomes orderno,
    // ThirdOrderId payedid and PlatForm platform.
    EXPECT_NE(std::string::npos, sent[0].text.find(R"("BODY":{"orderno":"o7","payedid":"x7","platform":"plat"})"))
        << sent[0].text;
    ASSERT_TRUE(Answer(sent[0].uiSeqId, R"({"CODE":"0"})"));
    Pass();
    // The order came from the file and not from a call in this run, so no caller's id exists to
    // report to, yet the answer still drops it.
    EXPECT_TRUE(cfgtask::Commons().empty());
    EXPECT_EQ(nullptr, Cfg_FindPaidOrder("o7"));
}

TEST_F(TaskTest, APushTokenIsStoredOnlyWhenThePlatformAcceptsIt) {
    SignIn();
    ASSERT_EQ(0, NQ_SetPushToken(61, 3, "plat-a", "push-SECRET-1", "os1", "sdk1", "app1"));
    std::vector<Sent> sent = Take("3324");
    ASSERT_EQ(1u, sent.size());
    ST_KESTA_JSON *j = Kesta_Json_Parse(sent[0].text.c_str());
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(j, "BODY");
    std::vector<std::string> keys;
    for (const ST_KESTA_JSON *c = Kesta_Json_GetChild(b); c != nullptr; c = Kesta_Json_GetNext(c)) {
        const char *pcName = nullptr;
        Kesta_Json_GetName(c, &pcName);
        // The name is copied into the string here, since the pointer may not be used once the tree
        // is deleted below.
        keys.emplace_back(pcName);
    }
    Kesta_Json_Delete(j);
    EXPECT_EQ((std::vector<std::string>{"AppID", "Language", "PushToken", "PushPlatform", "PushSdkVersion", "OSversion",
                                        "APPVersion"}),
              keys);
    ASSERT_TRUE(Answer(61, R"({"CODE":"4"})"));
    char acToken[300] = {0};
    char acPlatform[80] = {0};
    Cfg_GetPushInf(acToken, sizeof(acToken), acPlatform, sizeof(acPlatform));
    EXPECT_STREQ("", acToken);
    EXPECT_EQ(0u, Cfg_GetLocalLanguage()) << "a refused registration keeps the language";
    // The same values are sent again under a new id, and this time both token and language are
    // stored as soon as the answer is delivered, without a pass.
    ASSERT_EQ(0, NQ_SetPushToken(62, 3, "plat-a", "push-SECRET-1", "os1", "sdk1", "app1"));
    ASSERT_TRUE(Answer(62, R"({"CODE":"0"})"));
    Cfg_GetPushInf(acToken, sizeof(acToken), acPlatform, sizeof(acPlatform));
    EXPECT_STREQ("push-SECRET-1", acToken);
    EXPECT_EQ(3u, Cfg_GetLocalLanguage());
    EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{61, 4}, {62, 0}}), cfgtask::Commons());
    // The accepted language reaches the local Device item at the next save pass.
    Pass();
    // jq prints a JSON string with its quotes, so this also checks that the language is saved as
    // text and not as a number.
    EXPECT_EQ("\"3\"", Shell("jq .Language '" + m_work + "/config/00000000/devcfg.db'"));
}

TEST_F(TaskTest, ANewOutsideAccountTypeResetsTheLinkOnce) {
    SignIn();
    // Drops the calls recorded during the sign-in, so the count below covers the two calls under
    // test.
    nqfake::Calls().Clear();
    EXPECT_EQ(0, NQ_SetThirdPartyInf(20, "open-1", "access-SECRET"));
    // The type is again 20, so the link is not reset a second time, but the new id still replaces
    // the old one.
    EXPECT_EQ(0, NQ_SetThirdPartyInf(20, "open-2", "access-SECRET"));
    EXPECT_EQ(1u, nqfake::Calls().Count("TrasLink_SetResetRequest"));
    EXPECT_STREQ("open-2", NQ_GetOwnerAccountInfo()->thirdid);
}

TEST_F(TaskTest, TheUserConfigurationCallbackFollowsTheSaveOfEachCard) {
    SignIn();
    static std::vector<std::string> s_saved;
    s_saved.clear();
    NQ_SetUserCfgStatusCbFun([](const char *pcUid, int iStatus) {
        s_saved.push_back(std::string(pcUid) + ":" + std::to_string(iStatus));
    });
    Cfg_FindOrCreatPeerUsrInfNode("U3");
    Cfg_FindOrCreatPeerUsrInfNode("U4");
    // One pass saves both new cards and reports each with status 2; the next pass finds nothing
    // changed and reports nothing.
    Pass();
    EXPECT_EQ((std::vector<std::string>{"U3:2", "U4:2"}), s_saved);
    Pass();
    EXPECT_EQ(2u, s_saved.size());
    NQ_SetUserCfgStatusCbFun(nullptr);
}
