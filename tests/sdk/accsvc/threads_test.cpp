// The account-service answers on the processing thread while the task's save pass writes groupcfg.db and a reader
// walks the group list under the store's lock (the application's own walk is lock-free by contract). Run under
// TSan.
#include <atomic>
#include <string>
#include <thread>

#include "accsvc_fixture.h"

namespace {

using svctest::Answer;
using svctest::SvcTest;

// The main thread plays the processing thread and changes the store in each round, while two
// threads save and walk it without pause.
TEST_F(SvcTest, AnswersSavesAndListReadersRunTogether) {
    std::atomic<bool> bStop{false};
    std::thread saver([&] {
        while (!bStop) {
            Cfg_SaveUserCfg();
        }
    });
    std::thread reader([&] {
        while (!bStop) {
            // Held for the whole walk, so the list can't change between one node and the next.
            Cfg_GroupLock();
            stru_QUIL_LIST_ITER it;
            for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopHead(NQ_GetGroupInfoList(), &it));
                 g != nullptr; g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(NQ_GetGroupInfoList(), &it))) {
                (void)g->uiDevCount;
            }
            Cfg_GroupUnlock();
        }
    });
    stru_QUIL_LIST list = {};
    stru_NQ_THIRD_DEVICE_NODE e = {};
    snprintf(e.acCTEI, sizeof(e.acCTEI), "NEW");
    Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode), &e);
    Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&e.struNode));
    for (uint32_t i = 0; i < 40; ++i) {
        std::string gid = "G" + std::to_string(i % 4);
        // Ids step by ten and a round uses four of them: round 0 takes 100 to 103, round 1 starts
        // at 110, so they never collide.
        uint32_t id = 100 + i * 10;
        // "NEW" is never stored, so with this flag set the export has something to send in every
        // round.
        e.uiUsed = 1;
        ASSERT_EQ(0, NQ_SyncThirdDeviceList(id, &list));
        ASSERT_TRUE(Answer(id, R"({"CODE":0,"BODY":{"Groups":[{"GID":")" + gid +
                                   R"(","Devices":[{"DID":"D1"},{"DID":"D2"}]}]}})"));
        ASSERT_EQ(0, NQ_UserCreatOrModifyRoleInf(id + 1, gid.c_str(), "R1", i, "{}"));
        ASSERT_TRUE(Answer(id + 1, R"({"CODE":0})"));
        ASSERT_EQ(0, NQ_RemoveDevice(id + 2, gid.c_str(), "D1"));
        ASSERT_TRUE(Answer(id + 2, R"({"CODE":0})"));
        ASSERT_EQ(0, NQ_UserSelfExitGroup(id + 3, gid.c_str()));
        ASSERT_TRUE(Answer(id + 3, R"({"CODE":0})"));
    }
    // The flag must be set before the joins, as both loops run until they see it.
    bStop = true;
    saver.join();
    reader.join();
    EXPECT_EQ(0, Cfg_SaveUserCfg());
}

}  // namespace
