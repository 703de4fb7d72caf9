// The event store on a day of 10,000 cloud events: merging them in pages of 300, saving the day file and loading it
// again, beside `jq -c . F` on the same file (reported as the counter jq_ms of the load). Run by hand:
// build/bench/bench_event.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "event/event_store.h"
#include "event/event_task.h"

namespace {

constexpr int kEvents = 10000;
// The day does not divide evenly: 33 full pages and a last one of 100 events, 34 merges in all.
constexpr int kPage = 300;

struct Cache {
    std::string dir;
    Cache() {
        char tmpl[] = "/tmp/event-bench-XXXXXX";
        dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
        // The sink discards log lines, and it is set before Event_Init so that messages from the
        // start-up are dropped too.
        Quil_LogSetSink([](void *, int, const char *) {}, nullptr);
        Event_Init(dir.c_str());
    }
    ~Cache() {
        Event_Destroy();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// The store is opened on the first call and shared until the program exits. Each benchmark calls
// this first, so any one of them can be run alone through a filter.
Cache &TheCache() {
    static Cache c;
    return c;
}

// One page: events i..i+n-1 of the day, oldest first, as the platform pages them.
void Page(stru_QUIL_LIST *pstruOut, int iFirst, int iCount) {
    // The second bound cuts the last page short: from 9900 it yields 100 events, not 300.
    for (int i = iFirst; i < iFirst + iCount && i < kEvents; ++i) {
        stru_EVENT_NODE *e = Event_NewNode();
        snprintf(e->acCloudEid, sizeof(e->acCloudEid), "cloud-%06d", i);
        // Event i falls i seconds after midnight, so 9999 gives 02:46:39 and the whole set stays
        // within one day.
        snprintf(e->acCreateTime, sizeof(e->acCreateTime), "2024-05-09 %02d:%02d:%02d", (i / 3600) % 24,
                 (i / 60) % 60, i % 60);
        snprintf(e->acPicFileID, sizeof(e->acPicFileID), "pic-%06d", i);
        e->uiDACType = 1000;
        e->uiEventID = 100001;
        e->iDuration = 30;
        Quil_List_NodeAddTail(pstruOut, &e->struNode);
    }
}

void MergeDay(const char *pcDid) {
    for (int i = 0; i < kEvents; i += kPage) {
        stru_QUIL_LIST in = {};
        Page(&in, i, kPage);
        // The caller takes the store lock around each Event_Store call in these benchmarks. The
        // page is built before locking, so the lock covers the merge alone.
        EventStore_Lock();
        Event_Store_MergeEventList(pcDid, -1, "2024-05-09", EVENT_ROUTE_CLOUD, &in);
        EventStore_Unlock();
    }
}

void BM_MergeDayInPages(benchmark::State &state) {
    TheCache();
    int n = 0;
    for (auto _ : state) {
        // A new device id per round, MERGE0 to MERGE2, makes each round merge into a day of its
        // own instead of meeting the same events again. Building the nodes is part of the measured
        // time.
        const std::string did = "MERGE" + std::to_string(n++);
        MergeDay(did.c_str());
    }
}
BENCHMARK(BM_MergeDayInPages)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SaveDay(benchmark::State &state) {
    TheCache();
    // Merged once, outside the loop; the rounds then save the same 10,000 events repeatedly.
    MergeDay("SAVE1");
    for (auto _ : state) {
        EventStore_Lock();
        Event_Store_SaveDayKeepFinished("SAVE1", -1, "2024-05-09", EVENT_ROUTE_CLOUD);
        EventStore_Unlock();
    }
}
BENCHMARK(BM_SaveDay)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadDay(benchmark::State &state) {
    TheCache();
    MergeDay("LOAD1");
    EventStore_Lock();
    // Writes the day file that both the timed loads and jq read.
    Event_Store_SaveDayKeepFinished("LOAD1", -1, "2024-05-09", EVENT_ROUTE_CLOUD);
    EventStore_Unlock();
    char acFile[EVENT_PATH_LEN];
    Event_DayFile(acFile, sizeof(acFile), "LOAD1", -1, "2024-05-09", EVENT_ROUTE_CLOUD);
    for (auto _ : state) {
        stru_QUIL_LIST events = {};
        int iFinished = 0;
        EventStore_Lock();
        Event_Store_LoadEventDataFromDisk("LOAD1", -1, "2024-05-09", EVENT_ROUTE_CLOUD, &events, &iFinished);
        EventStore_Unlock();
        // The loaded nodes belong to this caller. Freeing them inside the loop keeps memory level,
        // and its cost counts towards the load.
        Event_FreeNodeList(&events);
    }
    // jq runs once, after the loop, so it adds nothing to the load figure. Its own time includes
    // starting the shell and the process.
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system((std::string("jq -c . '") + acFile + "' >/dev/null").c_str());
    const auto t1 = std::chrono::steady_clock::now();
    // A failed or absent jq is reported as -1, which cannot be mistaken for a measured time.
    state.counters["jq_ms"] = rc == 0 ? std::chrono::duration<double, std::milli>(t1 - t0).count() : -1.0;
}
BENCHMARK(BM_LoadDay)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
