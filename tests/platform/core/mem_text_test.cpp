#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "quil.h"

namespace {

// ---- memory ----

TEST(QuilMem, MallocClrGivesZeroedBlocksFreedWithFree) {
    auto *p = static_cast<unsigned char *>(Quil_MallocClr(4096));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; i++) {
        ASSERT_EQ(p[i], 0);
    }
    free(p);
    EXPECT_EQ(Quil_MallocClr(0), nullptr);
}

TEST(QuilMem, PoolRefusesAllocationsPastItsCapUntilBlocksReturn) {
    QUIL_MEMOWNER pool = Quil_MemOwnerCreate(0, "cloudchan", 1000);
    ASSERT_NE(pool, nullptr);
    void *a = Quil_MemAlloc(pool, 600);
    ASSERT_NE(a, nullptr);
    void *b = Quil_MemAlloc(pool, 400);
    ASSERT_NE(b, nullptr) << "exactly the cap fits";
    EXPECT_EQ(Quil_MemAlloc(pool, 1), nullptr);
    EXPECT_EQ(Quil_MemOwnerUsed(pool), 1000u);
    Quil_MemFree(a);
    void *c = Quil_MemAlloc(pool, 600);
    ASSERT_NE(c, nullptr);
    auto *bytes = static_cast<unsigned char *>(c);
    for (int i = 0; i < 600; i++) {
        ASSERT_EQ(bytes[i], 0) << "pool blocks are zero-filled";
    }
    EXPECT_EQ(Quil_MemAlloc(pool, SIZE_MAX), nullptr);
    Quil_MemFree(b);
    Quil_MemFree(c);
    EXPECT_EQ(Quil_MemOwnerUsed(pool), 0u);
    Quil_MemOwnerDelete(pool);
}

TEST(QuilMem, BlocksOutliveTheirReleasedPool) {
    QUIL_MEMOWNER pool = Quil_MemOwnerCreate(0, "short", 64);
    void *a = Quil_MemAlloc(pool, 32);
    ASSERT_NE(a, nullptr);
    Quil_MemOwnerDelete(pool);
    std::memset(a, 0x5a, 32);
    Quil_MemFree(a);  // releases the pool too; ASan sees a use after free or a leak otherwise
}

TEST(QuilMem, GeneralPoolAndBadArguments) {
    void *a = Quil_MemAlloc(nullptr, 100);
    ASSERT_NE(a, nullptr);
    Quil_MemFree(a);
    Quil_MemFree(nullptr);
    EXPECT_EQ(Quil_MemAlloc(nullptr, 0), nullptr);
    EXPECT_EQ(Quil_MemOwnerCreate(1, "x", 10), nullptr);
}

// ---- text ----

int Format(char *buf, size_t size, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = Quil_Vsnprintf(buf, size, fmt, args);
    va_end(args);
    return n;
}

TEST(QuilText, VsnprintfCutsTerminatesAndTellsTheLengthNeeded) {
    char buf[8];
    std::memset(buf, '#', sizeof(buf));
    // The result is the length the whole text needs, so a cut shows as a result >= the size.
    EXPECT_EQ(Format(buf, sizeof(buf), "%s-%d", "abcdef", 42), 9);
    EXPECT_STREQ(buf, "abcdef-");
    EXPECT_EQ(Format(buf, sizeof(buf), "%s", "1234567"), 7);
    EXPECT_STREQ(buf, "1234567");
    EXPECT_EQ(Format(buf, sizeof(buf), "%d", 12), 2);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(Format(buf, 1, "%s", "x"), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(Format(buf, 0, "%s", "x"), -1);
    EXPECT_EQ(Format(nullptr, 8, "%s", "x"), -1);
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(QuilText, CompareInStrcmpOrderWithNullAsEmpty) {
    struct Case {
        const char *a, *b;
        size_t n;
        int cmp, ncmp;
    } cases[] = {
        {nullptr, nullptr, 5, 0, 0}, {nullptr, "", 5, 0, 0},      {"", nullptr, 5, 0, 0},
        {nullptr, "a", 5, -1, -1},   {"a", nullptr, 5, 1, 1},     {"abc", "abd", 2, -1, 0},
        {"abd", "abc", 3, 1, 1},     {"DID_1", "DID_1", 9, 0, 0}, {"\xff", "a", 1, 1, 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sign(Quil_StrNullCmp(c.a, c.b)), c.cmp) << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL");
        EXPECT_EQ(Sign(Quil_StrNullNCmp(c.a, c.b, c.n)), c.ncmp) << (c.a ? c.a : "NULL") << " n " << c.n;
    }
}

TEST(QuilText, FindsFirstAndLastOccurrence) {
    const char *hay = "a/b/c/d";
    EXPECT_EQ(Quil_NullStrStr(hay, "/"), hay + 1);
    EXPECT_EQ(Quil_StrStrTail(hay, "/"), hay + 5);
    EXPECT_EQ(Quil_NullStrStr(hay, "x"), nullptr);
    EXPECT_EQ(Quil_StrStrTail(hay, "x"), nullptr);
    EXPECT_EQ(Quil_NullStrStr(hay, nullptr), hay);
    EXPECT_EQ(Quil_NullStrStr(nullptr, "a"), nullptr);
    const char *run = "aaaa";
    EXPECT_EQ(Quil_StrStrTail(run, "aa"), run + 2) << "the last occurrence may overlap an earlier one";
}

TEST(QuilText, HeapCopiesAndReplacements) {
    char *copy = Quil_StrCpyAlloc("config");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "config");
    free(copy);
    EXPECT_EQ(Quil_StrCpyAlloc(nullptr), nullptr);

    struct Case {
        const char *src, *from, *to, *want;
    } cases[] = {
        {"C:\\cache\\dir\\", "\\", "/", "C:/cache/dir/"},
        {"aaa", "aa", "b", "ba"},
        {"abc", "x", "yy", "abc"},
        {"abcabc", "bc", "", "aa"},
        {"abc", "b", nullptr, "ac"},
        {"", "a", "b", ""},
    };
    for (const auto &c : cases) {
        char *out = Quil_StrReplaceAlloc(c.src, c.from, c.to);
        ASSERT_NE(out, nullptr) << c.src;
        EXPECT_STREQ(out, c.want) << c.src << " " << c.from;
        free(out);
    }
    EXPECT_EQ(Quil_StrReplaceAlloc(nullptr, "a", "b"), nullptr);
    EXPECT_EQ(Quil_StrReplaceAlloc("abc", "", "b"), nullptr);
}

}  // namespace
