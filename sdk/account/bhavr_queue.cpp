// The push side of the behaviour task's queue, and NQ_SetUsrBhavrOption which feeds it.
#include "account/bhavr_queue.h"

#include <atomic>
#include <cstdlib>

#include "account/acc_store.h"

namespace {
std::atomic<QUIL_MSGQUEUE> g_hQueue{nullptr};
constexpr unsigned int kCapacity = 100;
}  // namespace

QUIL_MSGQUEUE BHavr_GetQueue(void) { return g_hQueue.load(); }

int BHavr_QueueCreate(void) {
    // An existing queue is kept, so a repeated call does not lose the options already waiting in
    // it.
    if (g_hQueue.load() != nullptr) {
        return 0;
    }
    QUIL_MSGQUEUE h = Quil_MsgQueueCreate(0, kCapacity);
    if (h == nullptr) {
        return -1;
    }
    g_hQueue.store(h);
    return 0;
}

// The stored handle is swapped for NULL before the delete, so two calls cannot both delete the
// same queue.
void BHavr_QueueDelete(void) { Quil_MsgQueueDelete(g_hQueue.exchange(nullptr)); }

int NQ_SetUsrBhavrOption(uint32_t uiBussId, const char *pcBussInf) {
    // With the flag at 0 the option is dropped and reported as success, even when the text is
    // NULL.
    if (Cfg_GetBehaviourFlag() == 0) {
        return 0;
    }
    QUIL_MSGQUEUE h = g_hQueue.load();
    if (h == nullptr || pcBussInf == nullptr) {
        return -1;
    }
    auto *p = static_cast<stru_BHAVR_QUEUE_MSG *>(Quil_MallocClr(sizeof(stru_BHAVR_QUEUE_MSG)));
    if (p == nullptr) {
        return -1;
    }
    p->usType = BHAVR_MSG_ADD_OPTION;
    p->uiBussId = uiBussId;
    Acc_CopyText(p->acBussInf, sizeof(p->acBussInf), pcBussInf, BHAVR_INF_LEN - 1);
    // After a successful push the message belongs to whoever pops it and must not be touched here;
    // after a failed one it is still ours to free.
    int iRet = Quil_MsgQueuePush(h, p);
    if (iRet != 0) {
        free(p);
    }
    return iRet;
}
