// The answer registry: node reuse, "take" before the callback, callbacks free of the registry mutex, and many
// threads registering and taking while answers are dispatched.
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "dispatch_fixture.h"

namespace dispatch_test {
namespace {

using Registry = DispatchTest;

int Ignore(uint32_t, ST_KESTA_JSON *pstruMsg) {
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

TEST_F(Registry, FirstFreeNodeIsReusedAndFreeNodesCarryNoSeqId) {
    stru_TRAS_RSP_NODE *pstruA = Tras_AddRspCbNode(11, Ignore);
    stru_TRAS_RSP_NODE *pstruB = Tras_AddRspCbNode(12, Ignore);
    stru_TRAS_RSP_NODE *pstruC = Tras_AddRspCbNode(13, Ignore);
    ASSERT_TRUE(pstruA && pstruB && pstruC);
    EXPECT_NE(Tras_TakeRspCbNode(12), nullptr);
    EXPECT_EQ(pstruB->uiUsed, 0u);
    EXPECT_EQ(pstruB->uiSeqId, 0u);
    EXPECT_NE(Tras_TakeRspCbNode(11), nullptr);
    EXPECT_EQ(Tras_AddRspCbNode(14, Ignore), pstruA);  // the first free node, not the most recently freed
    EXPECT_EQ(Tras_AddRspCbNode(15, Ignore), pstruB);
    EXPECT_EQ(Tras_RspNodeCount(), 3u);
    EXPECT_EQ(Tras_TakeRspCbNode(12), nullptr);  // a taken request stays taken
    EXPECT_EQ(Tras_AddRspCbNode(0, Ignore), nullptr);
    EXPECT_EQ(Tras_AddRspCbNode(16, nullptr), nullptr);
}

TEST_F(Registry, AnswerWithoutSeqIdMatchesNoFreeNode) {
    Register(21);
    ASSERT_NE(Tras_TakeRspCbNode(21), nullptr);  // leaves a free node behind, whose SEQID is 0
    const std::string strText = R"({"METHOD":"4115","BODY":{}})";
    EXPECT_EQ(Tras_HandleNetBuf(0x41, 0x15, strText.data(), static_cast<uint32_t>(strText.size())), 0);
    EXPECT_EQ(nqfake::Calls().Count("rsp("), 0u);
}

std::atomic<int> g_iInCallback{0};
std::atomic<uint32_t> g_uiChainedSeqId{0};

// Runs as an answer callback: its own node must already be free, and registering from here must not deadlock.
int RegistersAnother(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    g_iInCallback = Tras_FindRspCbNode(uiSeqId) == nullptr ? 1 : -1;
    g_uiChainedSeqId = Tras_AddRspCbNode(uiSeqId + 1, Ignore) != nullptr ? uiSeqId + 1 : 0;
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

TEST_F(Registry, CallbackRunsAfterTheTakeAndWithoutTheRegistryMutex) {
    ASSERT_NE(Tras_AddRspCbNode(31, RegistersAnother), nullptr);
    EXPECT_EQ(Feed(0x41, 0x13, 31), 0);
    EXPECT_EQ(g_iInCallback.load(), 1);
    EXPECT_EQ(g_uiChainedSeqId.load(), 32u);
    EXPECT_NE(Tras_FindRspCbNode(32), nullptr);
}

// Each registered request ends exactly once: answered by the dispatcher or taken by its own thread (a cancel).
std::atomic<uint32_t> g_uiAnswered{0};
int CountAnswer(uint32_t, ST_KESTA_JSON *pstruMsg) {
    g_uiAnswered.fetch_add(1);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

TEST_F(Registry, EightThreadsRegisterAndTakeWhileAnswersAreDispatched) {
    constexpr uint32_t kThreads = 8;
    constexpr uint32_t kPerThread = 400;
    std::atomic<uint32_t> uiTakenByOwner{0};
    std::atomic<uint32_t> uiRefused{0};
    std::atomic<bool> bDone{false};
    std::atomic<uint32_t> uiHighest{0};
    std::vector<std::thread> vecThreads;
    for (uint32_t t = 0; t < kThreads; ++t) {
        vecThreads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                uint32_t uiSeqId = 1 + t * kPerThread + i;
                if (Tras_AddRspCbNode(uiSeqId, CountAnswer) == nullptr) {
                    uiRefused.fetch_add(1);
                    continue;
                }
                uint32_t uiSeen = uiHighest.load();
                while (uiSeen < uiSeqId && !uiHighest.compare_exchange_weak(uiSeen, uiSeqId)) {
                }
                if (i % 3 == 0 && Tras_TakeRspCbNode(uiSeqId) != nullptr) uiTakenByOwner.fetch_add(1);
            }
        });
    }
    // The dispatcher answers every SEQID, some before they are registered, some after their owner took them.
    std::thread struDispatcher([&] {
        while (!bDone.load()) {
            uint32_t uiTop = uiHighest.load();
            for (uint32_t uiSeqId = 1; uiSeqId <= uiTop; ++uiSeqId) Feed(0x41, 0x15, uiSeqId);
        }
    });
    for (std::thread &th : vecThreads) th.join();
    bDone = true;
    struDispatcher.join();
    for (uint32_t uiSeqId = 1; uiSeqId <= kThreads * kPerThread; ++uiSeqId) Feed(0x41, 0x15, uiSeqId);

    EXPECT_EQ(uiRefused.load(), 0u);
    EXPECT_EQ(g_uiAnswered.load() + uiTakenByOwner.load(), kThreads * kPerThread);
    for (uint32_t uiSeqId = 1; uiSeqId <= kThreads * kPerThread; ++uiSeqId) {
        ASSERT_EQ(Tras_FindRspCbNode(uiSeqId), nullptr) << uiSeqId;
    }
    EXPECT_LE(Tras_RspNodeCount(), kThreads * kPerThread);
}

}  // namespace
}  // namespace dispatch_test
