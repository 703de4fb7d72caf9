// Answer registry: one list of reusable nodes under one mutex.
#include "tras_rsp.h"

#include <cstdlib>

namespace {

// Keeps a list of callback nodes, each tied to one SEQID, and gives a callback out once when its
// answer comes. Tras_AddRspCbNode fills a free node or appends a new one; Tras_TakeRspCbNode
// clears it but leaves it linked for the next request. Finding and taking share FindUsedLocked.
// Tras_RspInit has to come first: without the mutex handle the other calls return at once.
struct RspRegistry {
    QUIL_MUTEX hMutex;
    stru_QUIL_LIST struList;
};

// The mutex handle doubles as the "initialised" mark. Init and destroy run on the life-cycle thread only, before the
// transport threads start and after they end, so the handle itself needs no guard.
RspRegistry g_struRsp;

// Under the mutex: the node in use with this SEQID.
stru_TRAS_RSP_NODE *FindUsedLocked(uint32_t uiSeqId) {
    stru_QUIL_LIST_ITER struIter;
    for (auto *pstruNode = static_cast<stru_TRAS_RSP_NODE *>(Quil_ListLoopHead(&g_struRsp.struList, &struIter));
         pstruNode != nullptr;
         pstruNode = static_cast<stru_TRAS_RSP_NODE *>(Quil_ListLoopNext(&g_struRsp.struList, &struIter))) {
        if (pstruNode->uiUsed != 0 && pstruNode->uiSeqId == uiSeqId) return pstruNode;
    }
    return nullptr;
}

}  // namespace

extern "C" int Tras_RspInit(void) {
    if (g_struRsp.hMutex != nullptr) return 0;
    QUIL_MUTEX hMutex = nullptr;
    if (Quil_MutexCreate(&hMutex) != 0) return -1;
    g_struRsp.struList = stru_QUIL_LIST{};
    // The handle is stored last, so the registry counts as initialised only once mutex and empty
    // list are both in place. After a failed create it stays null and init can be tried again.
    g_struRsp.hMutex = hMutex;
    return 0;
}

extern "C" void Tras_RspDestroy(void) {
    if (g_struRsp.hMutex == nullptr) return;
    void *pvNode;
    while ((pvNode = Quil_list_NodeRmvHead(&g_struRsp.struList)) != nullptr) std::free(pvNode);
    Quil_MutexDelete(g_struRsp.hMutex);
    g_struRsp.hMutex = nullptr;
}

// Doesn't look for an entry that already has this SEQID: a second add takes another node. Three
// requests pending at once need three nodes, and these stay in the list after all three are taken.
extern "C" stru_TRAS_RSP_NODE *Tras_AddRspCbNode(uint32_t uiSeqId, PFUN_TRAS_RSP_CB pfunCb) {
    if (uiSeqId == 0 || pfunCb == nullptr || g_struRsp.hMutex == nullptr) return nullptr;
    Quil_MutexLock(g_struRsp.hMutex);
    stru_TRAS_RSP_NODE *pstruFree = nullptr;
    stru_QUIL_LIST_ITER struIter;
    for (auto *pstruNode = static_cast<stru_TRAS_RSP_NODE *>(Quil_ListLoopHead(&g_struRsp.struList, &struIter));
         pstruNode != nullptr;
         pstruNode = static_cast<stru_TRAS_RSP_NODE *>(Quil_ListLoopNext(&g_struRsp.struList, &struIter))) {
        if (pstruNode->uiUsed == 0) {
            pstruFree = pstruNode;
            break;
        }
    }
    if (pstruFree == nullptr) {
        pstruFree = static_cast<stru_TRAS_RSP_NODE *>(Quil_MallocClr(sizeof(stru_TRAS_RSP_NODE)));
        if (pstruFree != nullptr) {
            // The entry is registered as the node's owner because struNode isn't its first member:
            // the casts in the list loops need the entry's address back.
            Quil_list_NodeInit(&pstruFree->struNode, pstruFree);
            Quil_List_NodeAddTail(&g_struRsp.struList, &pstruFree->struNode);
        }
    }
    if (pstruFree != nullptr) {
        pstruFree->uiSeqId = uiSeqId;
        pstruFree->pfunCb = pfunCb;
        pstruFree->uiUsed = 1;
    }
    Quil_MutexUnLock(g_struRsp.hMutex);
    return pstruFree;
}

extern "C" stru_TRAS_RSP_NODE *Tras_FindRspCbNode(uint32_t uiSeqId) {
    if (uiSeqId == 0 || g_struRsp.hMutex == nullptr) return nullptr;
    Quil_MutexLock(g_struRsp.hMutex);
    stru_TRAS_RSP_NODE *pstruNode = FindUsedLocked(uiSeqId);
    Quil_MutexUnLock(g_struRsp.hMutex);
    return pstruNode;
}

extern "C" PFUN_TRAS_RSP_CB Tras_TakeRspCbNode(uint32_t uiSeqId) {
    if (uiSeqId == 0 || g_struRsp.hMutex == nullptr) return nullptr;
    Quil_MutexLock(g_struRsp.hMutex);
    PFUN_TRAS_RSP_CB pfunCb = nullptr;
    stru_TRAS_RSP_NODE *pstruNode = FindUsedLocked(uiSeqId);
    if (pstruNode != nullptr) {
        // Copied out before the fields are cleared; once the mutex is released the node may belong
        // to another request.
        pfunCb = pstruNode->pfunCb;
        pstruNode->uiUsed = 0;
        pstruNode->uiSeqId = 0;
        pstruNode->pfunCb = nullptr;
    }
    Quil_MutexUnLock(g_struRsp.hMutex);
    return pfunCb;
}

extern "C" uint32_t Tras_RspNodeCount(void) {
    if (g_struRsp.hMutex == nullptr) return 0;
    Quil_MutexLock(g_struRsp.hMutex);
    uint32_t uiCount = g_struRsp.struList.uiCount;
    Quil_MutexUnLock(g_struRsp.hMutex);
    return uiCount;
}
