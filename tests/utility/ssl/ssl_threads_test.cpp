// Handles made, checked and released on several threads at once: the registry keeps one owner per release.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kesta.h"

namespace {

// Stresses creation, checking and release of TLS session handles on concurrent threads, without
// any handshake. Both tests make a local socket pair, build their sessions over one end of it, and
// count results in atomics that are judged after the threads are joined. The first has several
// threads destroy one shared handle; the second gives each thread handles of its own.
TEST(SslThreadsTest, RacingDestroysReleaseEachHandleExactlyOnce) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    constexpr int kRounds = 200;
    constexpr int kRacers = 4;
    std::atomic<int> released{0};
    std::atomic<int> refused{0};
    for (int round = 0; round < kRounds; ++round) {
        ST_KESTA_SSL *handle = nullptr;
        ASSERT_EQ(Kesta_SSL_Create(pair[0], &handle), 0);
        std::atomic<bool> go{false};
        std::vector<std::thread> racers;
        for (int i = 0; i < kRacers; ++i) {
            racers.emplace_back([&] {
                // Racers spin until all are started, so their Destroy calls overlap as closely as
                // possible.
                while (!go.load()) {
                }
                (Kesta_SSL_Destroy(handle) == 0 ? released : refused)++;
            });
        }
        go = true;
        for (auto &t : racers) {
            t.join();
        }
    }
    EXPECT_EQ(released.load(), kRounds);
    // One winner per round leaves three refusals: 200 rounds give 200 released and 600 refused.
    EXPECT_EQ(refused.load(), kRounds * (kRacers - 1));
    close(pair[0]);
    close(pair[1]);
}

TEST(SslThreadsTest, SessionsOnDifferentThreadsDoNotDisturbEachOther) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 8; ++i) {
        workers.emplace_back([&] {
            for (int n = 0; n < 50; ++n) {
                ST_KESTA_SSL *handle = nullptr;
                // The chain stops at the first failing call, so a round adds at most one failure.
                if (Kesta_SSL_Create(pair[0], &handle) != 0 || Kesta_SSL_ShutDown(handle) != 0 ||
                    Kesta_SSL_GetLastError(handle) != 0 || Kesta_SSL_Destroy(handle) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (auto &t : workers) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
