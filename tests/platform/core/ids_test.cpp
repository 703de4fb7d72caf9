#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "quil.h"
#include "quil_internal.h"

namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 100000;

struct IdBatch {
    std::vector<uint32_t> ids;
};

int DrawIds(void *arg) {
    auto *b = static_cast<IdBatch *>(arg);
    b->ids.reserve(kPerThread);
    for (int i = 0; i < kPerThread; i++) {
        b->ids.push_back(Quil_GetSessionId());
    }
    return 0;
}

TEST(QuilSessionId, PositiveAndUniqueOverEightThreads) {
    IdBatch batches[kThreads];
    QUIL_THREAD threads[kThreads];
    for (int i = 0; i < kThreads; i++) {
        ASSERT_EQ(Quil_ThreadCreate("ids", 2, 0, DrawIds, &batches[i], 0, &threads[i]), 0);
    }
    std::vector<uint32_t> all;
    for (int i = 0; i < kThreads; i++) {
        Quil_ThreadDelete(threads[i]);
        all.insert(all.end(), batches[i].ids.begin(), batches[i].ids.end());
    }
    ASSERT_EQ(all.size(), size_t(kThreads) * kPerThread);
    for (uint32_t id : all) {
        ASSERT_GE(id, 1u);
        ASSERT_LE(id, 0x7fffffffu);
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id was handed out twice";
}

TEST(QuilSessionId, WrapsFromTheLargestPositiveIdToOneNeverZero) {
    quil::SessionIdSetNext(0x7ffffffeu);
    EXPECT_EQ(Quil_GetSessionId(), 0x7ffffffeu);
    EXPECT_EQ(Quil_GetSessionId(), 0x7fffffffu);
    EXPECT_EQ(Quil_GetSessionId(), 1u);
    EXPECT_EQ(Quil_GetSessionId(), 2u);
}

TEST(QuilRandomString, GivesLettersAndDigitsOnlyAndAlwaysTerminates) {
    for (int len : {0, 1, 16, 999}) {
        std::vector<char> buf(static_cast<size_t>(len) + 8, '#');
        ASSERT_EQ(Quil_GetRandomString(len, buf.data()), 0);
        EXPECT_EQ(buf[static_cast<size_t>(len)], '\0') << "length " << len;
        EXPECT_EQ(buf[static_cast<size_t>(len) + 1], '#') << "wrote past the terminator";
        for (int i = 0; i < len; i++) {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(buf[static_cast<size_t>(i)])))
                << "character " << int(buf[static_cast<size_t>(i)]);
        }
    }
}

TEST(QuilRandomString, DrawsEverySymbolAndNeverRepeatsAKey) {
    std::vector<char> big(62 * 200 + 1);
    ASSERT_EQ(Quil_GetRandomString(62 * 200, big.data()), 0);
    std::set<char> symbols(big.begin(), big.end() - 1);
    EXPECT_EQ(symbols.size(), 62u);

    std::set<std::string> keys;
    for (int i = 0; i < 1000; i++) {
        char key[17];
        ASSERT_EQ(Quil_GetRandomString(16, key), 0);
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 1000u);
}

TEST(QuilRandomString, BadArgumentsAreRefused) {
    char buf[4];
    EXPECT_EQ(Quil_GetRandomString(3, nullptr), -1);
    EXPECT_EQ(Quil_GetRandomString(-1, buf), -1);
}

}  // namespace
