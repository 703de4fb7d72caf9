// Intrusive doubly linked lists. A zero-filled head is an empty list; links remember their record and their list, so
// removal can check that a link belongs to the list it is removed from.
#include "quil_internal.h"

namespace {

// Keeps records in doubly linked lists through links the caller provides, so nothing here
// allocates or frees. Insertions go through LinkAfter, where a null prev means in front of the
// head, and removals through Unlink; together they keep uiCount, both ends and each link's
// pstruList in agreement. That field marks membership: null allows an add, a match allows a
// removal. Walks go through Step, which keeps its place in the iterator. No lock is taken, so
// threads sharing a list must take turns.
void LinkAfter(stru_QUIL_LIST *list, stru_QUIL_LIST_NODE *prev, stru_QUIL_LIST_NODE *node) {
    stru_QUIL_LIST_NODE *next = prev != nullptr ? prev->pstruNext : list->pstruHead;
    node->pstruPrev = prev;
    node->pstruNext = next;
    if (prev != nullptr) {
        prev->pstruNext = node;
    } else {
        list->pstruHead = node;
    }
    // Without a successor the node is the new tail; in an empty list it becomes head and tail
    // alike.
    if (next != nullptr) {
        next->pstruPrev = node;
    } else {
        list->pstruTail = node;
    }
    node->pstruList = list;
    list->uiCount++;
}

// The caller must have checked that node is in list. The owner pointer is left alone, so
// Quil_list_NodeRmvHead can still read it afterwards.
void Unlink(stru_QUIL_LIST *list, stru_QUIL_LIST_NODE *node) {
    if (node->pstruPrev != nullptr) {
        node->pstruPrev->pstruNext = node->pstruNext;
    } else {
        list->pstruHead = node->pstruNext;
    }
    if (node->pstruNext != nullptr) {
        node->pstruNext->pstruPrev = node->pstruPrev;
    } else {
        list->pstruTail = node->pstruPrev;
    }
    node->pstruNext = nullptr;
    node->pstruPrev = nullptr;
    node->pstruList = nullptr;
    list->uiCount--;
}

// Hands out the record of node and remembers the following link (in walk direction) before the caller gets the
// record, so the caller may unlink or free it before the next step.
void *Step(stru_QUIL_LIST_ITER *iter, stru_QUIL_LIST_NODE *node, bool forward) {
    iter->pstruCur = node;
    // Both iterator links end up null, so stepping on past the end keeps returning null.
    if (node == nullptr) {
        iter->pstruNext = nullptr;
        return nullptr;
    }
    iter->pstruNext = forward ? node->pstruNext : node->pstruPrev;
    return node->pvOwner;
}

}  // namespace

extern "C" {

// Prepares a link for its first add, which refuses one whose pstruList isn't null. Don't call it
// on a link still in a list, as its neighbours would go on pointing to it. Walks return pvOwner,
// so a null one looks like the end.
QUIL_API void Quil_list_NodeInit(stru_QUIL_LIST_NODE *pstruNode, void *pvOwner) {
    if (pstruNode == nullptr) {
        quil::LogBadArg(__func__);
        return;
    }
    pstruNode->pstruNext = nullptr;
    pstruNode->pstruPrev = nullptr;
    pstruNode->pvOwner = pvOwner;
    pstruNode->pstruList = nullptr;
}

QUIL_API int Quil_List_NodeAddTail(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode) {
    if (pstruList == nullptr || pstruNode == nullptr || pstruNode->pstruList != nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    LinkAfter(pstruList, pstruList->pstruTail, pstruNode);
    return 0;
}

QUIL_API int Quil_List_NodeAddHead(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode) {
    if (pstruList == nullptr || pstruNode == nullptr || pstruNode->pstruList != nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    LinkAfter(pstruList, nullptr, pstruNode);
    return 0;
}

// Before the head, pstruPrev is null and the node becomes the new head. Passing one link as both
// arguments fails, as it can't be in the list and free at once.
QUIL_API int Quil_list_NodeInsertBefore(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruBefore,
                                        stru_QUIL_LIST_NODE *pstruNode) {
    if (pstruList == nullptr || pstruBefore == nullptr || pstruNode == nullptr || pstruBefore->pstruList != pstruList ||
        pstruNode->pstruList != nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    LinkAfter(pstruList, pstruBefore->pstruPrev, pstruNode);
    return 0;
}

QUIL_API int Quil_list_NodeRmv(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_NODE *pstruNode) {
    if (pstruList == nullptr || pstruNode == nullptr || pstruNode->pstruList != pstruList) {
        quil::LogBadArg(__func__);
        return -1;
    }
    Unlink(pstruList, pstruNode);
    return 0;
}

// An empty list gives null without logging, so a loop can call this until the list is drained.
QUIL_API void *Quil_list_NodeRmvHead(stru_QUIL_LIST *pstruList) {
    if (pstruList == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    stru_QUIL_LIST_NODE *node = pstruList->pstruHead;
    if (node == nullptr) {
        return nullptr;
    }
    Unlink(pstruList, node);
    return node->pvOwner;
}

QUIL_API void *Quil_ListLoopHead(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    if (pstruList == nullptr || pstruIter == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    pstruIter->pvReserved = pstruList;
    return Step(pstruIter, pstruList->pstruHead, true);
}

// The link stored by the previous step must still be in the list; the current one may be gone.
QUIL_API void *Quil_ListLoopNext(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    if (pstruList == nullptr || pstruIter == nullptr || pstruIter->pvReserved != pstruList) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    return Step(pstruIter, pstruIter->pstruNext, true);
}

// Goes with Quil_ListLoopNextRev: for A, B, C it returns C and stores B in pstruNext.
// Quil_ListLoopNext would then return B but turn back to C.
QUIL_API void *Quil_ListLoopTail(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    if (pstruList == nullptr || pstruIter == nullptr) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    pstruIter->pvReserved = pstruList;
    return Step(pstruIter, pstruList->pstruTail, false);
}

QUIL_API void *Quil_ListLoopNextRev(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    if (pstruList == nullptr || pstruIter == nullptr || pstruIter->pvReserved != pstruList) {
        quil::LogBadArg(__func__);
        return nullptr;
    }
    return Step(pstruIter, pstruIter->pstruNext, false);
}

// Removes the record last handed out, and the walk goes on from the stored link. A second call, or
// one after the end, returns -1 without logging. The record must not have been freed yet, since
// its link is read here.
QUIL_API int Quil_ListLoopRmv(stru_QUIL_LIST *pstruList, stru_QUIL_LIST_ITER *pstruIter) {
    if (pstruList == nullptr || pstruIter == nullptr) {
        quil::LogBadArg(__func__);
        return -1;
    }
    stru_QUIL_LIST_NODE *cur = pstruIter->pstruCur;
    if (cur == nullptr || cur->pstruList != pstruList) {
        return -1;
    }
    Unlink(pstruList, cur);
    pstruIter->pstruCur = nullptr;
    return 0;
}

}  // extern "C"
