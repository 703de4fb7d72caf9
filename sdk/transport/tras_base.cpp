// Transport context: creation, pools, channel-data handlers, the common send operations and the context's life.
#include "transport/tras_base.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "transport/link_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_rsp.h"

namespace {

// Owns the single transport context and the free pools in it: socket chunks, packet nodes, pool
// nodes and slot records. TrasBase_GetBase creates the context on first need; pops take a record
// from a pool, refilling it when it runs low, and pushes give it back for reuse. On top of this
// sit the channel-data handlers and the send operations, which find a peer by id and go out
// through the peer or link functions. Tras_Init and Tras_Start bring the transport up.
// Tras_Destroy stops the threads, runs the destroy steps and then frees the context, in that
// order.
std::atomic<stru_TRAS_BASE *> g_pstruBase{nullptr};
std::mutex g_baseMutex;  // creation and destruction of the context

// Limit on the caller's parts; the arrays in Tras_SendChannelData have one place more for the
// header.
constexpr uint32_t kMaxChannelParts = 7;
constexpr uint32_t kChannelHeadLen = 8;

// ---- creation ----

bool MakeMutexes(stru_TRAS_BASE *b) {
    // Ten plain mutexes are made here and two recursive ones below. A mutex added to the context
    // must be listed here and in DeleteMutexes as well.
    QUIL_MUTEX *plain[] = {&b->hSockBufMutex,     &b->hSecondMutex,    &b->hP2PSlotPoolMutex, &b->hNodePoolAMutex,
                           &b->hPktPoolBMutex,    &b->hNodePoolBMutex, &b->hP2PSlotListMutex, &b->hOldSlotListMutex,
                           &b->hOldSlotPoolMutex, &b->hChannelCbMutex};
    for (QUIL_MUTEX *m : plain) {
        if (Quil_MutexCreate(m) != 0) {
            return false;
        }
    }
    // Peer-list and stream-channel walkers call code that takes the same list again.
    return Quil_MutexCreateRecursive(&b->hPeerListMutex) == 0 && Quil_MutexCreateRecursive(&b->hChannelListMutex) == 0;
}

void DeleteMutexes(stru_TRAS_BASE *b) {
    QUIL_MUTEX all[] = {b->hSockBufMutex,     b->hSecondMutex,    b->hP2PSlotPoolMutex, b->hNodePoolAMutex,
                        b->hPktPoolBMutex,    b->hNodePoolBMutex, b->hP2PSlotListMutex, b->hOldSlotListMutex,
                        b->hOldSlotPoolMutex, b->hChannelCbMutex, b->hPeerListMutex,    b->hChannelListMutex};
    for (QUIL_MUTEX m : all) {
        Quil_MutexDelete(m);
    }
}

// Allocates uiCount zeroed chunks at the head of the pool; called under the pool mutex.
void MallocSockBuf(stru_TRAS_BASE *b, uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) {
        auto *pstruBuf = static_cast<stru_TRAS_SOCK_BUF *>(Quil_MallocClr(sizeof(stru_TRAS_SOCK_BUF)));
        if (pstruBuf == nullptr) {
            break;
        }
        pstruBuf->pstruNext = b->pstruSockBufPool;
        b->pstruSockBufPool = pstruBuf;
        // Counts the chunks ever allocated, not the free ones: popping and pushing leave it
        // unchanged.
        ++b->uiSockBufCnt;
    }
    TRAS_LOG(QUIL_LOG_INFO, "malloc socket buff cnt %u ", b->uiSockBufCnt);
}

void MallocPkt(stru_TRAS_PKT_NODE **ppstruPool, uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) {
        auto *pstruPkt = static_cast<stru_TRAS_PKT_NODE *>(Quil_MallocClr(sizeof(stru_TRAS_PKT_NODE)));
        if (pstruPkt == nullptr) {
            break;
        }
        pstruPkt->pstruNext = *ppstruPool;
        *ppstruPool = pstruPkt;
    }
}

void MallocPoolNodes(stru_QUIL_LIST *pstruPool, uint32_t uiCount) {
    for (uint32_t i = 0; i < uiCount; ++i) {
        auto *pstruNode = static_cast<stru_TRAS_POOL_NODE *>(Quil_MallocClr(sizeof(stru_TRAS_POOL_NODE)));
        if (pstruNode == nullptr) {
            break;
        }
        // Ties the list node to its record, which is what Quil_list_NodeRmvHead later returns as
        // the owner.
        Quil_list_NodeInit(&pstruNode->struNode, pstruNode);
        Quil_List_NodeAddTail(pstruPool, &pstruNode->struNode);
    }
}

template <typename T>
void FreeChain(T *pstruHead) {
    while (pstruHead != nullptr) {
        // The link is read before the record that holds it is freed.
        T *pstruNext = pstruHead->pstruNext;
        free(pstruHead);
        pstruHead = pstruNext;
    }
}

// Frees every record of a list of pooled records; pfunFree releases one record (and its mutex).
template <typename T, typename F>
void FreeList(stru_QUIL_LIST *pstruList, F pfunFree) {
    while (void *pvOwner = Quil_list_NodeRmvHead(pstruList)) {
        pfunFree(static_cast<T *>(pvOwner));
    }
}

// No other thread can see the context until TrasBase_GetBase publishes it, so the pools are filled
// without their locks. A pool that comes out short is not an error, since pops refill it. The node
// and slot pools start empty and are first filled by a pop.
stru_TRAS_BASE *MakeBase() {
    auto *b = static_cast<stru_TRAS_BASE *>(Quil_MallocClr(sizeof(stru_TRAS_BASE)));
    if (b == nullptr) {
        return nullptr;
    }
    if (!MakeMutexes(b)) {
        DeleteMutexes(b);
        free(b);
        return nullptr;
    }
    MallocSockBuf(b, TRAS_SOCK_BUF_REFILL);
    MallocPkt(&b->pstruPktPoolA, TRAS_PKT_A_REFILL);
    MallocPkt(&b->pstruPktPoolB, TRAS_PKT_B_INITIAL);
    b->ucNetType = TRAS_NET_NONE;
    return b;
}

// Takes no locks, so no other thread may still use the context. It frees what is in the pools and
// on the slot lists; a packet or chunk still held elsewhere is not reached and must have been
// pushed back before. The mutexes go last, just ahead of the context itself.
void FreeBase(stru_TRAS_BASE *b) {
    // Slot records still in use belong to their parts, which returned them in their destroy steps.
    FreeList<stru_TRAS_SLOT>(&b->struP2PSlots, [](stru_TRAS_SLOT *s) {
        Quil_MutexDelete(s->hMutex);
        free(s);
    });
    FreeList<stru_TRAS_SLOT>(&b->struFreeP2PSlots, [](stru_TRAS_SLOT *s) {
        Quil_MutexDelete(s->hMutex);
        free(s);
    });
    FreeList<stru_TRAS_OLD_SLOT>(&b->struOldSlots, [](stru_TRAS_OLD_SLOT *s) {
        Quil_MutexDelete(s->hMutex);
        free(s);
    });
    FreeList<stru_TRAS_OLD_SLOT>(&b->struFreeOldSlots, [](stru_TRAS_OLD_SLOT *s) {
        Quil_MutexDelete(s->hMutex);
        free(s);
    });
    FreeList<stru_TRAS_CHANNEL_CB>(&b->struChannelCbs, [](stru_TRAS_CHANNEL_CB *c) { free(c); });
    FreeList<stru_TRAS_POOL_NODE>(&b->struNodePoolA, [](stru_TRAS_POOL_NODE *n) { free(n); });
    FreeList<stru_TRAS_POOL_NODE>(&b->struNodePoolB, [](stru_TRAS_POOL_NODE *n) { free(n); });
    FreeChain(b->pstruSockBufPool);
    FreeChain(b->pstruPktPoolA);
    FreeChain(b->pstruPktPoolB);
    DeleteMutexes(b);
    free(b);
}

// ---- pools ----

template <typename T>
T *PopPkt(QUIL_MUTEX hMutex, T **ppstruPool, uint32_t uiRefill) {
    Quil_MutexLock(hMutex);
    if (*ppstruPool == nullptr) {
        // Refilling under the pool's lock keeps two threads from both finding it empty and both
        // allocating.
        MallocPkt(ppstruPool, uiRefill);
    }
    T *pstruPkt = *ppstruPool;
    if (pstruPkt != nullptr) {
        *ppstruPool = pstruPkt->pstruNext;
        pstruPkt->pstruNext = nullptr;
        // Offset and length are reset but the data bytes are not, so a reused node may still hold
        // an earlier packet; usLen decides what is valid.
        pstruPkt->usOffset = 0;
        pstruPkt->usLen = 0;
    }
    Quil_MutexUnLock(hMutex);
    return pstruPkt;
}

void PushPkt(QUIL_MUTEX hMutex, stru_TRAS_PKT_NODE **ppstruPool, stru_TRAS_PKT_NODE *pstruChain) {
    Quil_MutexLock(hMutex);
    while (pstruChain != nullptr) {
        // Saved first because the link is overwritten when the node joins the pool. A chain X, Y
        // pushed onto a pool starting with P leaves Y, X, P, so the last node pushed is the next
        // one popped.
        stru_TRAS_PKT_NODE *pstruNext = pstruChain->pstruNext;
        pstruChain->usOffset = 0;
        pstruChain->usLen = 0;
        pstruChain->pstruNext = *ppstruPool;
        *ppstruPool = pstruChain;
        pstruChain = pstruNext;
    }
    Quil_MutexUnLock(hMutex);
}

stru_TRAS_POOL_NODE *PopNode(QUIL_MUTEX hMutex, stru_QUIL_LIST *pstruPool) {
    Quil_MutexLock(hMutex);
    if (pstruPool->uiCount == 0) {
        MallocPoolNodes(pstruPool, TRAS_POOL_NODE_REFILL);
    }
    auto *pstruNode = static_cast<stru_TRAS_POOL_NODE *>(Quil_list_NodeRmvHead(pstruPool));
    if (pstruNode != nullptr) {
        pstruNode->ucInUse = 1;
    }
    Quil_MutexUnLock(hMutex);
    return pstruNode;
}

void PushNode(QUIL_MUTEX hMutex, stru_QUIL_LIST *pstruPool, stru_TRAS_POOL_NODE *pstruNode) {
    // A node that is still on a list is left alone, which also makes a second push of the same
    // node harmless to the pool: linking it twice would corrupt the list.
    if (pstruNode == nullptr || pstruNode->struNode.pstruList != nullptr) {
        return;
    }
    Quil_MutexLock(hMutex);
    pstruNode->ucInUse = 0;
    // Unlike packet nodes, pool nodes are wiped on return, so the next user starts with zeroed
    // data.
    memset(pstruNode->aucData, 0, sizeof(pstruNode->aucData));
    Quil_List_NodeAddHead(pstruPool, &pstruNode->struNode);
    Quil_MutexUnLock(hMutex);
}

// Refills a free list of slot records with TRAS_SLOT_REFILL records, each with its own mutex.
template <typename T>
void MallocSlots(stru_QUIL_LIST *pstruFree, const char *pcError) {
    for (uint32_t i = 0; i < TRAS_SLOT_REFILL; ++i) {
        auto *pstruSlot = static_cast<T *>(Quil_MallocClr(sizeof(T)));
        // If the mutex cannot be made, the record is freed and the refill ends; records already
        // added stay usable. free also accepts the NULL of a failed allocation.
        if (pstruSlot == nullptr || Quil_MutexCreate(&pstruSlot->hMutex) != 0) {
            free(pstruSlot);
            TRAS_LOG(QUIL_LOG_ERR, "%s", pcError);
            return;
        }
        Quil_list_NodeInit(&pstruSlot->struNode, pstruSlot);
        Quil_List_NodeAddTail(pstruFree, &pstruSlot->struNode);
    }
}

// The slot's mutex is made once in MallocSlots and survives reuse. The other fields come back as
// the last user left them, so the two TrasBase pop functions reset what they need.
template <typename T>
T *PopSlot(QUIL_MUTEX hMutex, stru_QUIL_LIST *pstruFree, const char *pcError) {
    Quil_MutexLock(hMutex);
    if (pstruFree->uiCount == 0) {
        MallocSlots<T>(pstruFree, pcError);
    }
    auto *pstruSlot = static_cast<T *>(Quil_list_NodeRmvHead(pstruFree));
    Quil_MutexUnLock(hMutex);
    return pstruSlot;
}

template <typename T>
void PushSlot(QUIL_MUTEX hMutex, stru_QUIL_LIST *pstruFree, T *pstruSlot) {
    if (pstruSlot == nullptr || pstruSlot->struNode.pstruList != nullptr) {
        return;  // still on a list: its owner has not let go of it
    }
    Quil_MutexLock(hMutex);
    Quil_List_NodeAddHead(pstruFree, &pstruSlot->struNode);
    Quil_MutexUnLock(hMutex);
}

// The caller must hold hChannelCbMutex. At most one record exists per type, because
// Tras_SetChannelDataCb adds one just when this search finds none.
stru_TRAS_CHANNEL_CB *FindChannelCb(stru_TRAS_BASE *b, uint8_t ucType) {
    stru_QUIL_LIST_ITER struIter;
    for (auto *c = static_cast<stru_TRAS_CHANNEL_CB *>(Quil_ListLoopHead(&b->struChannelCbs, &struIter)); c != nullptr;
         c = static_cast<stru_TRAS_CHANNEL_CB *>(Quil_ListLoopNext(&b->struChannelCbs, &struIter))) {
        if (c->ucType == ucType) {
            return c;
        }
    }
    return nullptr;
}

}  // namespace

stru_TRAS_BASE *TrasBase_GetBase(void) {
    // Fast path without the lock: the acquire load pairs with the release store below, so a thread
    // that sees the pointer also sees the finished context.
    stru_TRAS_BASE *b = g_pstruBase.load(std::memory_order_acquire);
    if (b != nullptr) {
        return b;
    }
    std::lock_guard<std::mutex> lock(g_baseMutex);
    // Read again under the lock, since another thread may have created the context while this one
    // waited. If creation fails, NULL is stored and the next call tries again.
    b = g_pstruBase.load(std::memory_order_relaxed);
    if (b == nullptr) {
        b = MakeBase();
        g_pstruBase.store(b, std::memory_order_release);
    }
    return b;
}

// Does not create anything. The push functions and plain queries use it, so a late push after
// Tras_Destroy does not bring a new context to life.
stru_TRAS_BASE *TrasBase_PeekBase(void) { return g_pstruBase.load(std::memory_order_acquire); }

// ---- pools ----

stru_TRAS_SOCK_BUF *TrasBase_PopSockBuf(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return nullptr;
    }
    Quil_MutexLock(b->hSockBufMutex);
    // Refills while one chunk is still left, earlier than the packet pools do. The last chunk is
    // therefore handed out just when the refill could not allocate any.
    if (b->pstruSockBufPool == nullptr || b->pstruSockBufPool->pstruNext == nullptr) {
        MallocSockBuf(b, TRAS_SOCK_BUF_REFILL);
    }
    stru_TRAS_SOCK_BUF *pstruBuf = b->pstruSockBufPool;
    if (pstruBuf != nullptr) {
        b->pstruSockBufPool = pstruBuf->pstruNext;
        pstruBuf->pstruNext = nullptr;
        pstruBuf->usOffset = 0;
        pstruBuf->usLen = 0;
    }
    Quil_MutexUnLock(b->hSockBufMutex);
    return pstruBuf;
}

void TrasBase_PushSockBuf(stru_TRAS_SOCK_BUF *pstruChain) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruChain == nullptr) {
        return;
    }
    Quil_MutexLock(b->hSockBufMutex);
    while (pstruChain != nullptr) {
        stru_TRAS_SOCK_BUF *pstruNext = pstruChain->pstruNext;
        // Zeroed whole: a chunk's next user never sees the bytes of a frame that was meant for someone else.
        memset(pstruChain, 0, sizeof(*pstruChain));
        pstruChain->pstruNext = b->pstruSockBufPool;
        b->pstruSockBufPool = pstruChain;
        pstruChain = pstruNext;
    }
    Quil_MutexUnLock(b->hSockBufMutex);
}

stru_TRAS_PKT_NODE *TrasBase_PopPktA(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    // hSecondMutex is the lock of pool A, despite its name; other code touching pstruPktPoolA must
    // take the same one.
    return b == nullptr ? nullptr : PopPkt(b->hSecondMutex, &b->pstruPktPoolA, TRAS_PKT_A_REFILL);
}

void TrasBase_PushPktA(stru_TRAS_PKT_NODE *pstruChain) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushPkt(b->hSecondMutex, &b->pstruPktPoolA, pstruChain);
    }
}

stru_TRAS_PKT_NODE *TrasBase_PopPktB(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    return b == nullptr ? nullptr : PopPkt(b->hPktPoolBMutex, &b->pstruPktPoolB, TRAS_PKT_B_REFILL);
}

void TrasBase_PushPktB(stru_TRAS_PKT_NODE *pstruChain) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushPkt(b->hPktPoolBMutex, &b->pstruPktPoolB, pstruChain);
    }
}

stru_TRAS_POOL_NODE *TrasBase_PopNodeA(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    return b == nullptr ? nullptr : PopNode(b->hNodePoolAMutex, &b->struNodePoolA);
}

void TrasBase_PushNodeA(stru_TRAS_POOL_NODE *pstruNode) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushNode(b->hNodePoolAMutex, &b->struNodePoolA, pstruNode);
    }
}

stru_TRAS_POOL_NODE *TrasBase_PopNodeB(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    return b == nullptr ? nullptr : PopNode(b->hNodePoolBMutex, &b->struNodePoolB);
}

void TrasBase_PushNodeB(stru_TRAS_POOL_NODE *pstruNode) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushNode(b->hNodePoolBMutex, &b->struNodePoolB, pstruNode);
    }
}

stru_TRAS_SLOT *TrasBase_PopP2PSlot(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return nullptr;
    }
    stru_TRAS_SLOT *s =
        PopSlot<stru_TRAS_SLOT>(b->hP2PSlotPoolMutex, &b->struFreeP2PSlots, "Malloc P2PSlotPool Error.");
    // The buffer pointers are dropped here, not freed: whoever used the slot before must have
    // returned its buffers to their pool before pushing it. The -1 marks the slot as having no
    // socket.
    if (s != nullptr) {
        s->iSock = -1;
        s->pstruRecvBuf = nullptr;
        s->pstruSendBuf = nullptr;
        s->pvPart = nullptr;
    }
    return s;
}

void TrasBase_PushP2PSlot(stru_TRAS_SLOT *pstruSlot) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushSlot(b->hP2PSlotPoolMutex, &b->struFreeP2PSlots, pstruSlot);
    }
}

stru_TRAS_OLD_SLOT *TrasBase_PopOldSlot(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return nullptr;
    }
    stru_TRAS_OLD_SLOT *s =
        PopSlot<stru_TRAS_OLD_SLOT>(b->hOldSlotPoolMutex, &b->struFreeOldSlots, "Malloc SlotPool Error.");
    if (s != nullptr) {
        s->iSock = -1;
        s->uiFlags = 0;
        // A receive handler left from the previous use must not be called for the new connection.
        s->pfunRecv = nullptr;
        s->pstruRecvBuf = nullptr;
        s->pstruSendBuf = nullptr;
        s->pvPart = nullptr;
    }
    return s;
}

void TrasBase_PushOldSlot(stru_TRAS_OLD_SLOT *pstruSlot) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b != nullptr) {
        PushSlot(b->hOldSlotPoolMutex, &b->struFreeOldSlots, pstruSlot);
    }
}

namespace {
template <typename T>
uint32_t ChainLen(QUIL_MUTEX hMutex, const T *pstruHead) {
    Quil_MutexLock(hMutex);
    uint32_t n = 0;
    for (; pstruHead != nullptr; pstruHead = pstruHead->pstruNext) {
        ++n;
    }
    Quil_MutexUnLock(hMutex);
    return n;
}

uint32_t ListLen(QUIL_MUTEX hMutex, const stru_QUIL_LIST *pstruList) {
    Quil_MutexLock(hMutex);
    uint32_t n = pstruList->uiCount;
    Quil_MutexUnLock(hMutex);
    return n;
}
}  // namespace

int TrasBase_GetPoolSizes(stru_TRAS_POOL_SIZES *pstruOut) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr || pstruOut == nullptr) {
        return -1;
    }
    // The sizes count free records, not those in use, and are taken one pool after another, so
    // they need not belong to the same moment.
    pstruOut->uiSockBufs = ChainLen(b->hSockBufMutex, b->pstruSockBufPool);
    pstruOut->uiPktA = ChainLen(b->hSecondMutex, b->pstruPktPoolA);
    pstruOut->uiPktB = ChainLen(b->hPktPoolBMutex, b->pstruPktPoolB);
    pstruOut->uiNodeA = ListLen(b->hNodePoolAMutex, &b->struNodePoolA);
    pstruOut->uiNodeB = ListLen(b->hNodePoolBMutex, &b->struNodePoolB);
    pstruOut->uiP2PSlots = ListLen(b->hP2PSlotPoolMutex, &b->struFreeP2PSlots);
    pstruOut->uiOldSlots = ListLen(b->hOldSlotPoolMutex, &b->struFreeOldSlots);
    return 0;
}

// ---- channel data ----

int Tras_SetChannelDataCb(uint8_t ucType, PFUN_TRAS_CHANNEL_DATA pfunCb) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    int iRet = 0;
    Quil_MutexLock(b->hChannelCbMutex);
    stru_TRAS_CHANNEL_CB *c = FindChannelCb(b, ucType);
    if (c != nullptr) {
        // NULL empties the callback but keeps the record, which is reused if the type is set again
        // and freed with the context. Clearing a type that was never set allocates nothing and
        // still returns 0.
        c->pfunCb = pfunCb;
    } else if (pfunCb != nullptr) {
        c = static_cast<stru_TRAS_CHANNEL_CB *>(Quil_MallocClr(sizeof(stru_TRAS_CHANNEL_CB)));
        if (c == nullptr) {
            iRet = -1;
        } else {
            c->ucType = ucType;
            c->pfunCb = pfunCb;
            Quil_list_NodeInit(&c->struNode, c);
            Quil_List_NodeAddTail(&b->struChannelCbs, &c->struNode);
        }
    }
    Quil_MutexUnLock(b->hChannelCbMutex);
    return iRet;
}

PFUN_TRAS_CHANNEL_DATA Tras_GetChannelDataCb(uint8_t ucType) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    if (b == nullptr) {
        return nullptr;
    }
    Quil_MutexLock(b->hChannelCbMutex);
    stru_TRAS_CHANNEL_CB *c = FindChannelCb(b, ucType);
    // The pointer is copied out and called after the lock is released, so a handler may itself
    // call Tras_SetChannelDataCb. A caller can still hold a handler that has just been replaced.
    PFUN_TRAS_CHANNEL_DATA pfunCb = c == nullptr ? nullptr : c->pfunCb;
    Quil_MutexUnLock(b->hChannelCbMutex);
    return pfunCb;
}

int Tras_SendChannelData(uint8_t ucType, const char *pcDid, const void *const *ppvParts, const uint32_t *puiLens,
                         uint32_t uiCount) {
    if (pcDid == nullptr || pcDid[0] == '\0' || ppvParts == nullptr || puiLens == nullptr || uiCount == 0 ||
        uiCount > kMaxChannelParts) {
        return -1;
    }
    // The announced length includes the 8 header bytes, which leaves at most 65527 bytes for the
    // parts.
    uint32_t uiTotal = kChannelHeadLen;
    for (uint32_t i = 0; i < uiCount; ++i) {
        // A NULL part is accepted when its length is 0.
        if (ppvParts[i] == nullptr && puiLens[i] != 0) {
            return -1;
        }
        uiTotal += puiLens[i];
    }
    // The header's length field has 16 bits: a larger total would announce a wrong length to the device.
    if (uiTotal > 0xFFFF) {
        return -1;
    }
    stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcDid);
    if (pstruNode == nullptr) {
        TRAS_LOG(QUIL_LOG_ERR, "peerid %s can not find ", pcDid);
        return -1;
    }
    stru_TRAS_OLD_SLOT *pstruSlot = TrasPeer_GetOldSlot(pstruNode);
    if (pstruSlot == nullptr) {
        return -1;
    }
    // Bytes 4 and 5 hold the total, high byte first. Parts of 100 and 200 bytes give 8 + 300 =
    // 308, or 0x0134, so they are 0x01 and 0x34. Byte 2 carries the channel type.
    const uint8_t aucHead[kChannelHeadLen] = {
        0x23, 0x00, ucType, 0x00, static_cast<uint8_t>(uiTotal >> 8), static_cast<uint8_t>(uiTotal & 0xFF), 0x00, 0x00};
    // These arrays and the header live on this call's stack, so the function behind
    // Tras_SlotSendIov must be done with the pointers when it returns.
    const void *apvParts[kMaxChannelParts + 1];
    uint32_t auiLens[kMaxChannelParts + 1];
    apvParts[0] = aucHead;
    auiLens[0] = kChannelHeadLen;
    for (uint32_t i = 0; i < uiCount; ++i) {
        apvParts[i + 1] = ppvParts[i];
        auiLens[i + 1] = puiLens[i];
    }
    return Tras_SlotSendIov(pstruSlot, apvParts, auiLens, uiCount + 1);
}

int Tras_SendMsgByName(const char *pcName, uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    if (pcName == nullptr || pcName[0] == '\0' || (pcBody == nullptr && uiLen != 0)) {
        return -1;
    }
    int iRet;
    // This one name is reserved for the link server and is not looked up among the peers.
    if (strcmp(pcName, TRAS_LINK_SERVER_NAME) == 0) {
        iRet = TrasLink_SendMsg(ucClass, ucCmd, pcBody, uiLen);
    } else {
        stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcName);
        if (pstruNode == nullptr) {
            return -1;
        }
        iRet = TrasPeer_SendMsg(pstruNode, ucClass, ucCmd, pcBody, uiLen);
    }
    // A busy peer answers 0 without queueing: only a positive count means the message will go out.
    return iRet > 0 ? iRet : -1;
}

int Tras_CheckLocalNetType(const char *pcDid) {
    stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    return TrasPeer_CheckNetType(pstruNode);
}

int Tras_SetNetType(uint32_t uiType) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    // The type is stored before the flag that announces it; the other way round, a reader could
    // act on the flag with the old type. The flag is set even when the type stays the same.
    TRAS_FLAG_SET(b->ucNetType, uiType & 0xFF);
    TRAS_FLAG_SET(b->ucNetChange, 1);
    return 0;
}

// ---- life ----

int Tras_Init(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    if (TRAS_FLAG_GET(b->ucInitFlag)) {
        TRAS_LOG(QUIL_LOG_INFO, "Have Init. ReInit.");
        return 0;
    }
    if (Tras_RspInit() != 0) {
        return -1;
    }
    // Set after Tras_RspInit has succeeded, so a failed start can be tried again, while a repeated
    // call after success returns early with 0.
    TRAS_FLAG_SET(b->ucInitFlag, 1);
    return 0;
}

int Tras_Start(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    b->ucRole = 2;
    // A repeated start is not an error: it returns 0 without starting a second set of threads.
    if (TRAS_FLAG_GET(b->ucRunning)) {
        TRAS_LOG(QUIL_LOG_INFO, "Tras task  run already");
        return 0;
    }
    if (TrasLoops_StartThreads(b) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "StartThread Error.");
        return -1;
    }
    TRAS_LOG(QUIL_LOG_INFO, "Tras start threads running success");
    TRAS_LOG(QUIL_LOG_INFO, "tras task start ok");
    return 0;
}

int TrasBase_StopThread(void) {
    stru_TRAS_BASE *b = TrasBase_GetBase();
    if (b == nullptr) {
        return -1;
    }
    // The context and its pools stay in place, so Tras_Start can be called again afterwards.
    TrasLoops_StopThreads(b);
    TrasLink_CancelLookup();
    return 0;
}

void Tras_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_baseMutex);
    stru_TRAS_BASE *b = g_pstruBase.load(std::memory_order_acquire);
    if (b == nullptr) {
        return;
    }
    // Threads stop before the destroy steps, which take apart what those threads work on.
    TrasLoops_StopThreads(b);
    TrasLoops_RunDestroySteps();
    Tras_RspDestroy();
    // The pointer stays published through the steps above, so records they push back still reach
    // the pools, and TrasBase_GetBase returns on its fast path without waiting for the lock held
    // here. It is cleared before the free so that later calls cannot pick up freed memory.
    g_pstruBase.store(nullptr, std::memory_order_release);
    FreeBase(b);
}
