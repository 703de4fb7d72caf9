// cfg_task's own thread with messages pushed from a "processing" thread, download answers handed in from it too, and
// an application thread reading cards and signing the owner's card, all at once.
#include <atomic>
#include <thread>

#include "account/acc_store.h"
#include "cfg_task_fixture.h"

using cfgtask::TaskTest;

TEST_F(TaskTest, TheTaskThreadTheProcessingThreadAndAnApplicationThreadRunTogether) {
    SignIn();
    Quil_TestClockReset();
    ASSERT_EQ(0, CfgTask_PartDescriptor()->pfunStart());
    std::atomic<bool> bStop{false};
    std::thread processing([&] {
        for (uint32_t i = 0; i < 2000; ++i) {
            Cfg_PushRecvNetMsg("link_server", 0x37, 0x3C, i + 1,
                               Kesta_Json_Parse("{\"BODY\":{\"GID\":\"g1\",\"Item\":\"2\"}}"));
            if (i % 50 == 0) {
                CfgTaskAcc_TestAnswer(1, Kesta_Json_Parse("{\"BODY\":{\"Users\":[{\"UID\":\"U5\"}]}}"));
                CfgTaskAcc_TestAnswer(2, Kesta_Json_Parse("{\"BODY\":{\"Name\":\"n\"}}"));
            }
        }
    });
    std::thread application([&] {
        stru_NQ_USER_VCARD c = {};
        while (!bStop.load()) {
            NQ_GetUserVCardInfo("U5");
            c.uiLanguage ^= 1;
            NQ_SetOwnerVCardInfo(&c);
        }
    });
    processing.join();
    for (int i = 0; i < 200 && CfgTask_QueueCount() != 0; ++i) {
        Quil_Sleep(10);
    }
    bStop = true;
    application.join();
    EXPECT_EQ(0, CfgTask_PartDescriptor()->pfunStop());
    EXPECT_EQ(0u, CfgTask_QueueCount());
}
