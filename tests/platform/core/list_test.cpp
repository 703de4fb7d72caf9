#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "quil.h"

namespace {

struct Rec {
    int value;
    stru_QUIL_LIST_NODE link;
};

Rec *NewRec(int value) {
    auto *r = static_cast<Rec *>(calloc(1, sizeof(Rec)));
    r->value = value;
    Quil_list_NodeInit(&r->link, r);
    return r;
}

std::vector<int> Forward(stru_QUIL_LIST *list) {
    std::vector<int> out;
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<Rec *>(Quil_ListLoopHead(list, &it)); r != nullptr;
         r = static_cast<Rec *>(Quil_ListLoopNext(list, &it))) {
        out.push_back(r->value);
    }
    return out;
}

std::vector<int> Backward(stru_QUIL_LIST *list) {
    std::vector<int> out;
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<Rec *>(Quil_ListLoopTail(list, &it)); r != nullptr;
         r = static_cast<Rec *>(Quil_ListLoopNextRev(list, &it))) {
        out.push_back(r->value);
    }
    return out;
}

void FreeAll(stru_QUIL_LIST *list) {
    while (void *r = Quil_list_NodeRmvHead(list)) {
        free(r);
    }
}

TEST(QuilList, ZeroFilledHeadIsAnEmptyList) {
    auto *list = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    stru_QUIL_LIST_ITER it;
    EXPECT_EQ(Quil_ListLoopHead(list, &it), nullptr);
    EXPECT_EQ(Quil_ListLoopTail(list, &it), nullptr);
    EXPECT_EQ(Quil_list_NodeRmvHead(list), nullptr);
    EXPECT_EQ(list->uiCount, 0u);
    free(list);
}

TEST(QuilList, AddsInsertsAndRemovesInOrderWithTheCountInTheFirstWord) {
    stru_QUIL_LIST list = {};
    Rec *a = NewRec(1), *b = NewRec(2), *c = NewRec(3), *d = NewRec(4);
    ASSERT_EQ(Quil_List_NodeAddTail(&list, &b->link), 0);
    ASSERT_EQ(Quil_List_NodeAddTail(&list, &d->link), 0);
    ASSERT_EQ(Quil_List_NodeAddHead(&list, &a->link), 0);
    ASSERT_EQ(Quil_list_NodeInsertBefore(&list, &d->link, &c->link), 0);
    EXPECT_EQ(Forward(&list), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(Backward(&list), (std::vector<int>{4, 3, 2, 1}));
    size_t first_word;
    memcpy(&first_word, &list, sizeof(first_word));
    EXPECT_EQ(first_word, 4u) << "the first pointer-sized word is the count";

    // A link can't be on two lists, or twice on one; a link of another list can't be removed here.
    stru_QUIL_LIST other = {};
    EXPECT_EQ(Quil_List_NodeAddTail(&other, &b->link), -1);
    EXPECT_EQ(Quil_List_NodeAddHead(&list, &b->link), -1);
    EXPECT_EQ(Quil_list_NodeRmv(&other, &b->link), -1);

    EXPECT_EQ(Quil_list_NodeRmv(&list, &b->link), 0);
    EXPECT_EQ(Quil_list_NodeRmv(&list, &b->link), -1);
    EXPECT_EQ(Quil_list_NodeRmvHead(&list), a);
    EXPECT_EQ(Forward(&list), (std::vector<int>{3, 4}));
    EXPECT_EQ(list.uiCount, 2u);
    free(a);
    free(b);
    FreeAll(&list);
}

TEST(QuilList, AddHeadYieldsReverseInsertionOrder) {
    stru_QUIL_LIST list = {};
    for (int i = 0; i < 5; i++) {
        Quil_List_NodeAddHead(&list, &NewRec(i)->link);
    }
    EXPECT_EQ(Forward(&list), (std::vector<int>{4, 3, 2, 1, 0}));
    FreeAll(&list);
}

// The client library frees each record during its own step and frees the head afterwards; ASan checks that the walk
// never touches a freed record.
TEST(QuilList, FreeingEachRecordDuringItsStepStillVisitsEveryRecordOnce) {
    auto *list = static_cast<stru_QUIL_LIST *>(calloc(1, sizeof(stru_QUIL_LIST)));
    for (int i = 0; i < 6; i++) {
        Quil_List_NodeAddTail(list, &NewRec(i)->link);
    }
    std::vector<int> seen;
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<Rec *>(Quil_ListLoopHead(list, &it)); r != nullptr;
         r = static_cast<Rec *>(Quil_ListLoopNext(list, &it))) {
        seen.push_back(r->value);
        free(r);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    free(list);
}

TEST(QuilList, LoopRmvUnlinksTheCurrentRecordAndTheWalkGoesOnInBothDirections) {
    for (bool forward : {true, false}) {
        stru_QUIL_LIST list = {};
        for (int i = 0; i < 6; i++) {
            Quil_List_NodeAddTail(&list, &NewRec(i)->link);
        }
        std::vector<int> seen;
        stru_QUIL_LIST_ITER it;
        auto first = forward ? Quil_ListLoopHead : Quil_ListLoopTail;
        auto next = forward ? Quil_ListLoopNext : Quil_ListLoopNextRev;
        for (auto *r = static_cast<Rec *>(first(&list, &it)); r != nullptr; r = static_cast<Rec *>(next(&list, &it))) {
            seen.push_back(r->value);
            if (r->value % 2 == 0) {
                ASSERT_EQ(Quil_ListLoopRmv(&list, &it), 0);
                EXPECT_EQ(Quil_ListLoopRmv(&list, &it), -1) << "removed already";
                free(r);
            }
        }
        EXPECT_EQ(seen, forward ? (std::vector<int>{0, 1, 2, 3, 4, 5}) : (std::vector<int>{5, 4, 3, 2, 1, 0}));
        EXPECT_EQ(Forward(&list), (std::vector<int>{1, 3, 5}));
        EXPECT_EQ(list.uiCount, 3u);
        FreeAll(&list);
    }
}

TEST(QuilList, NullArgumentsGiveTheNeutralValue) {
    stru_QUIL_LIST list = {};
    stru_QUIL_LIST_ITER it = {};
    stru_QUIL_LIST_NODE node;
    Quil_list_NodeInit(&node, &node);
    EXPECT_EQ(Quil_List_NodeAddTail(nullptr, &node), -1);
    EXPECT_EQ(Quil_List_NodeAddHead(&list, nullptr), -1);
    EXPECT_EQ(Quil_ListLoopHead(nullptr, &it), nullptr);
    EXPECT_EQ(Quil_ListLoopHead(&list, nullptr), nullptr);
    EXPECT_EQ(Quil_ListLoopNext(&list, &it), nullptr) << "a walk that was never started";
    EXPECT_EQ(Quil_ListLoopRmv(&list, &it), -1);
}

}  // namespace
