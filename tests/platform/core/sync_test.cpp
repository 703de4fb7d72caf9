/*
 * Exercises the mutex, thread and message queue calls of quil.h with real threads. Threaded cases
 * pass the address of an object on the test's stack to the thread, so Quil_ThreadDelete, which
 * joins, must come before that object goes out of scope. Atomic fields let the test and its thread
 * wait for each other, while plain fields filled by a thread are read only after the join. The
 * queue cases build on the thread calls and use short sleeps to give a consumer time to block.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "quil.h"

namespace {

// ---- mutexes ----

struct Counter {
    QUIL_MUTEX mutex = nullptr;
    // A plain long, so increments made without mutual exclusion could be lost and the sum would
    // come out short.
    long value = 0;
};

int AddUnderLock(void *arg) {
    auto *c = static_cast<Counter *>(arg);
    for (int i = 0; i < 20000; i++) {
        Quil_MutexLock(c->mutex);
        c->value++;
        Quil_MutexUnLock(c->mutex);
    }
    return 0;
}

TEST(QuilMutex, BothKindsSerialiseThreads) {
    for (auto create : {Quil_MutexCreate, Quil_MutexCreateRecursive}) {
        Counter c;
        ASSERT_EQ(create(&c.mutex), 0);
        QUIL_THREAD threads[4];
        for (auto &t : threads) {
            ASSERT_EQ(Quil_ThreadCreate("adder", 2, 0, AddUnderLock, &c, 0, &t), 0);
        }
        // All four joins come before the sum is read and the mutex deleted, since a running thread
        // still uses both.
        for (auto &t : threads) {
            EXPECT_EQ(Quil_ThreadDelete(t), 0);
        }
        EXPECT_EQ(c.value, 4 * 20000);
        Quil_MutexDelete(c.mutex);
    }
}

int TakeOnce(void *arg) {
    auto *c = static_cast<Counter *>(arg);
    Quil_MutexLock(c->mutex);
    c->value = 1;
    Quil_MutexUnLock(c->mutex);
    return 0;
}

TEST(QuilMutex, RecursiveKindLetsItsOwnerTakeItAgain) {
    Counter c;
    ASSERT_EQ(Quil_MutexCreateRecursive(&c.mutex), 0);
    ASSERT_EQ(Quil_MutexLock(c.mutex), 0);
    // A non-recursive mutex could block its owner here for good, so the wrong kind may show up as
    // a hang rather than a failed assertion.
    ASSERT_EQ(Quil_MutexLock(c.mutex), 0);
    ASSERT_EQ(Quil_MutexUnLock(c.mutex), 0);
    ASSERT_EQ(Quil_MutexUnLock(c.mutex), 0);
    // Fully released: another thread gets it.
    QUIL_THREAD t;
    // Only another thread can show that two unlocks undid two locks, because the owner could
    // relock even with one level left. In that case TakeOnce would block and the join would not
    // return.
    ASSERT_EQ(Quil_ThreadCreate("taker", 2, 0, TakeOnce, &c, 0, &t), 0);
    EXPECT_EQ(Quil_ThreadDelete(t), 0);
    EXPECT_EQ(c.value, 1);
    Quil_MutexDelete(c.mutex);
}

TEST(QuilMutex, NullHandlesAreRefused) {
    EXPECT_EQ(Quil_MutexCreate(nullptr), -1);
    EXPECT_EQ(Quil_MutexCreateRecursive(nullptr), -1);
    EXPECT_EQ(Quil_MutexLock(nullptr), -1);
    EXPECT_EQ(Quil_MutexUnLock(nullptr), -1);
    Quil_MutexDelete(nullptr);
}

// ---- threads ----

struct ThreadProbe {
    // Keeps the thread alive until the test sets it.
    std::atomic<bool> go{false};
    // Set after a 30 ms pause at the end of Probe, so a delete that didn't join would most likely
    // find it still false.
    std::atomic<bool> ended{false};
    size_t stack_size = 0;
};

int Probe(void *arg) {
    auto *p = static_cast<ThreadProbe *>(arg);
    pthread_attr_t attr;
    // The glibc call reports the attributes the running thread really has, and what it stores in
    // attr has to be released with the destroy call.
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &p->stack_size);
        pthread_attr_destroy(&attr);
    }
    while (!p->go.load()) {
        Quil_Sleep(1);
    }
    Quil_Sleep(30);
    p->ended.store(true);
    return 0;
}

// Linux lists each thread of the process under /proc/self/task, and the comm file there holds its
// name followed by a newline, which getline drops.
std::vector<std::string> TaskNames() {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(entry.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

TEST(QuilThread, NameIsCutTo15CharactersAndShowsInProc) {
    ThreadProbe p;
    QUIL_THREAD t;
    // The name has 18 characters. Linux keeps 16 bytes with the closing NUL, so 15 remain:
    // "CloudExternChan".
    ASSERT_EQ(Quil_ThreadCreate("CloudExternChannel", 2, 0, Probe, &p, 0, &t), 0);
    auto names = TaskNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "CloudExternChan"), names.end());
    p.go.store(true);
    Quil_ThreadDelete(t);
}

TEST(QuilThread, StackSizeIsHonoured) {
    // glibc may hand out a cached stack up to four times the size asked for; never a smaller one. 32 MiB is above
    // the default size, so only an honoured request gets it.
    for (size_t wanted : {size_t(256) << 10, size_t(32) << 20}) {
        ThreadProbe p;
        // Set before the thread starts, so Probe skips its wait loop and the delete can join it.
        p.go.store(true);
        QUIL_THREAD t;
        ASSERT_EQ(Quil_ThreadCreate("stack", 2, wanted, Probe, &p, 0, &t), 0);
        ASSERT_EQ(Quil_ThreadDelete(t), 0);
        EXPECT_GE(p.stack_size, wanted);
        // A 256 KiB request may give 1 MiB at most, which is below the usual 8 MiB default, so
        // ignoring the small request fails here and ignoring the large one fails the line above.
        EXPECT_LE(p.stack_size, 4 * wanted);
    }
}

TEST(QuilThread, DeleteReturnsAfterTheThreadHasEnded) {
    ThreadProbe p;
    QUIL_THREAD t;
    ASSERT_EQ(Quil_ThreadCreate("ender", 99, 0, Probe, &p, 0, &t), 0);
    // Without this the join below would wait for a thread that never leaves its loop.
    p.go.store(true);
    EXPECT_EQ(Quil_ThreadDelete(t), 0);
    EXPECT_TRUE(p.ended.load());
}

TEST(QuilThread, BadArgumentsAreRefused) {
    QUIL_THREAD t = nullptr;
    EXPECT_EQ(Quil_ThreadCreate("x", 2, 0, nullptr, nullptr, 0, &t), -1);
    // Probe would dereference its null argument, so the refusal has to come before a thread
    // starts.
    EXPECT_EQ(Quil_ThreadCreate("x", 2, 0, Probe, nullptr, 0, nullptr), -1);
    EXPECT_EQ(Quil_ThreadDelete(nullptr), -1);
}

// ---- queues ----

TEST(QuilMsgQueue, NonBlockingPopGivesOldestFirstThenNull) {
    // With 0 as first argument a pop on an empty queue returns null at once; with 1 it waits. The
    // second argument is the capacity.
    QUIL_MSGQUEUE q = Quil_MsgQueueCreate(0, 10);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Quil_MsgQueuePop(q), nullptr);
    int items[3];
    for (int &i : items) {
        ASSERT_EQ(Quil_MsgQueuePush(q, &i), 0);
    }
    EXPECT_EQ(Quil_MsgQueueGetCount(q), 3u);
    for (int &i : items) {
        EXPECT_EQ(Quil_MsgQueuePop(q), &i);
    }
    EXPECT_EQ(Quil_MsgQueuePop(q), nullptr);
    EXPECT_EQ(Quil_MsgQueueGetCount(q), 0u);
    // The queue must be empty by now, because the delete frees what is left in it and these items
    // live on the stack.
    Quil_MsgQueueDelete(q);
}

TEST(QuilMsgQueue, PushToFullQueueFailsAndLeavesItemWithCaller) {
    QUIL_MSGQUEUE q = Quil_MsgQueueCreate(0, 2);
    void *a = malloc(8), *b = malloc(8), *c = malloc(8);
    EXPECT_EQ(Quil_MsgQueuePush(q, a), 0);
    EXPECT_EQ(Quil_MsgQueuePush(q, b), 0);
    EXPECT_EQ(Quil_MsgQueuePush(q, c), -1);
    EXPECT_EQ(Quil_MsgQueueGetCount(q), 2u);
    free(c);  // still ours: a double free would show under ASan
    EXPECT_EQ(Quil_MsgQueuePush(q, nullptr), -1);
    Quil_MsgQueueDelete(q);  // frees a and b; a leak would show under LSan
}

struct Popper {
    QUIL_MSGQUEUE q;
    std::atomic<int> state{0};  // 0 waiting to start, 1 popping, 2 returned
    // Starts as a non-null value that is never pushed, so a null found later must have come from
    // the pop.
    void *got = reinterpret_cast<void *>(1);
};

int PopOnce(void *arg) {
    auto *p = static_cast<Popper *>(arg);
    p->state.store(1);
    p->got = Quil_MsgQueuePop(p->q);
    p->state.store(2);
    return 0;
}

TEST(QuilMsgQueue, BlockingPopWaitsForAPush) {
    Popper p;
    p.q = Quil_MsgQueueCreate(1, 8);
    QUIL_THREAD t;
    ASSERT_EQ(Quil_ThreadCreate("popper", 2, 0, PopOnce, &p, 0, &t), 0);
    while (p.state.load() == 0) {
        Quil_Sleep(1);
    }
    // State 1 is stored just before the pop call, so the thread may not be waiting yet. The pause
    // lets it get there, or lets it reach state 2 if pop doesn't wait.
    Quil_Sleep(20);
    EXPECT_EQ(p.state.load(), 1) << "pop returned from an empty blocking queue";
    int item;
    ASSERT_EQ(Quil_MsgQueuePush(p.q, &item), 0);
    Quil_ThreadDelete(t);
    EXPECT_EQ(p.got, &item);
    Quil_MsgQueueDelete(p.q);
}

TEST(QuilMsgQueue, WakeReleasesAWaitingPopWithNull) {
    Popper p;
    p.q = Quil_MsgQueueCreate(1, 8);
    QUIL_THREAD t;
    ASSERT_EQ(Quil_ThreadCreate("popper", 2, 0, PopOnce, &p, 0, &t), 0);
    while (p.state.load() == 0) {
        Quil_Sleep(1);
    }
    Quil_Sleep(10);
    EXPECT_EQ(Quil_MsgQueueWake(p.q, 1), 0);
    Quil_ThreadDelete(t);
    EXPECT_EQ(p.got, nullptr);
    Quil_MsgQueueDelete(p.q);
}

// A stop wakes the queue and then joins the consumer; the consumer may be busy between two pops at that moment.
TEST(QuilMsgQueue, WakeBeforeThePopIsNotLost) {
    Popper p;
    p.q = Quil_MsgQueueCreate(1, 8);
    // Both wakes arrive while nobody is popping, and the pop started below has to return null
    // without any push.
    EXPECT_EQ(Quil_MsgQueueWake(p.q, 1), 0);
    EXPECT_EQ(Quil_MsgQueueWake(p.q, 1), 0);
    QUIL_THREAD t;
    ASSERT_EQ(Quil_ThreadCreate("popper", 2, 0, PopOnce, &p, 0, &t), 0);
    Quil_ThreadDelete(t);
    EXPECT_EQ(p.got, nullptr);
    // The wakes were not hoarded: the queue blocks again.
    Popper second;
    second.q = p.q;
    // If the queue had counted two wakes, the second would release this pop at once and the state
    // would go on to 2.
    ASSERT_EQ(Quil_ThreadCreate("popper2", 2, 0, PopOnce, &second, 0, &t), 0);
    while (second.state.load() == 0) {
        Quil_Sleep(1);
    }
    Quil_Sleep(20);
    EXPECT_EQ(second.state.load(), 1);
    Quil_MsgQueueWake(p.q, 0);
    Quil_ThreadDelete(t);
    EXPECT_EQ(second.got, nullptr);
    Quil_MsgQueueDelete(p.q);
}

struct Producer {
    QUIL_MSGQUEUE q;
    int base;
};

int Produce(void *arg) {
    auto *p = static_cast<Producer *>(arg);
    for (int i = 0; i < 2000; i++) {
        auto *v = static_cast<int *>(malloc(sizeof(int)));
        *v = p->base + i;
        // A refused push leaves the item with the caller, so the same pointer is tried again and
        // no value is skipped or leaked.
        while (Quil_MsgQueuePush(p->q, v) != 0) {
            Quil_Sleep(0);
        }
    }
    return 0;
}

TEST(QuilMsgQueue, ConcurrentProducersLoseNothingAndKeepTheirOrder) {
    QUIL_MSGQUEUE q = Quil_MsgQueueCreate(1, 16);
    // Offsets run from 0 to 1999 and bases lie 100000 apart, so a value names its sender: 100005
    // is offset 5 from producer 1.
    Producer prods[3] = {{q, 0}, {q, 100000}, {q, 200000}};
    QUIL_THREAD threads[3];
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(Quil_ThreadCreate("producer", 2, 0, Produce, &prods[i], 0, &threads[i]), 0);
    }
    int last[3] = {-1, -1, -1};
    // Pops exactly as many items as are pushed. A lost item would leave the last pop waiting for
    // good.
    for (int n = 0; n < 3 * 2000; n++) {
        auto *v = static_cast<int *>(Quil_MsgQueuePop(q));
        ASSERT_NE(v, nullptr);
        int who = *v / 100000;
        // Strictly rising offsets per producer rule out duplicates and reordering, while producers
        // may interleave freely. The start value of -1 lets offset 0 pass.
        EXPECT_GT(*v % 100000, last[who]);
        last[who] = *v % 100000;
        free(v);
    }
    for (auto &t : threads) {
        Quil_ThreadDelete(t);
    }
    EXPECT_EQ(Quil_MsgQueueGetCount(q), 0u);
    Quil_MsgQueueDelete(q);
}

}  // namespace
