// The stores under the threads that use them at once: sign-in answers and group changes on the processing thread,
// save passes on the task's thread, and a reader of the group list under the store's lock. Run under TSan.
#include <atomic>
#include <string>
#include <thread>

#include "account_fixture.h"

namespace {

using acctest::AccountTest;

using ConcurrencyTest = AccountTest;

TEST_F(ConcurrencyTest, SignInsSavesAndListReadersRunTogether) {
    std::atomic<bool> bStop{false};
    std::thread saver([&] {
        while (!bStop) {
            Cfg_SaveOwnerUsrCfg();
            Cfg_SaveCoreCfg();
            Cfg_SaveUserCfg();
            Cfg_SavePeerUsrCfg();
        }
    });
    std::thread reader([&] {
        while (!bStop) {
            // The application's walk is lock-free by contract; this reader takes the lock the store's own code takes.
            Cfg_GroupLock();
            stru_QUIL_LIST_ITER it;
            for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopHead(NQ_GetGroupInfoList(), &it));
                 g != nullptr; g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(NQ_GetGroupInfoList(), &it))) {
                (void)g->uiDevCount;
            }
            Cfg_GroupUnlock();
            char acUid[40];
            Cfg_GetOwnerUserId(acUid, sizeof(acUid));
        }
    });
    for (int i = 0; i < 60; ++i) {
        uint32_t id = 1000 + static_cast<uint32_t>(i);
        std::string uid = (i % 2) ? "UA" : "UB";
        ASSERT_EQ(0, NQ_LoginByMobile(id, "138", "pw"));
        PFUN_TRAS_RSP_CB pfun = Tras_TakeRspCbNode(id);
        ASSERT_NE(nullptr, pfun);
        pfun(id, Kesta_Json_Parse(
                     (R"({"CODE":0,"BODY":{"UID":")" + uid + R"(","UserToken":"T)" + uid + R"("}})").c_str()));
        std::string gid = "G" + std::to_string(i % 5);
        Cfg_FindAndCreatGroupNode(gid.c_str(), "tok", 1);
        Cfg_AddDeviceToGroup(gid.c_str(), ("D" + std::to_string(i % 7)).c_str(), "", "", nullptr);
        Cfg_AddUserToGroup(gid.c_str(), "M1", "R", "");
        NQ_PaidNewOrder(id, "pay", ("O" + std::to_string(i)).c_str(), "x");
        // The app language lives in the local Device item, which the save pass writes.
        NQ_SetLocalLanguage(static_cast<uint32_t>(i % 3));
    }
    bStop = true;
    saver.join();
    reader.join();
    EXPECT_EQ(0, Cfg_SaveUserCfg());
}

}  // namespace
