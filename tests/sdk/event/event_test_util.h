// Shared fixture of the event tests: a cache folder, the recording seams, the test clock at 2024-05-10 12:00:00 UTC
// and the event module initialised (not started).
#ifndef EVENT_TEST_UTIL_H
#define EVENT_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "event/event_store.h"
#include "event/event_task.h"
#include "seam_fakes.h"
#include "shell_output.h"

namespace evtest {

// 2024-05-10 12:00:00 UTC
constexpr int64_t kNowMs = 1715342400000LL;

using sdktest::Sh;

// Both arguments stand in single quotes for the shell, so neither may contain one. Errors of jq
// are merged into the output, so a missing or broken file shows its message in the failed
// comparison.
inline std::string Jq(const std::string &filter, const std::string &file) {
    return Sh("jq -c '" + filter + "' '" + file + "' 2>&1");
}

class EventTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Days are calendar dates, so the zone is fixed to UTC to make midnight fall at the same
        // moment on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        // mkdtemp writes the final name into this buffer, so it has to be a writable array. Each
        // test gets a new folder and starts without stored days.
        char tmpl[] = "/tmp/orv-event-test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        m_cache = tmpl;
        // The seams and the clock are set before Event_Init, so the module never runs against the
        // real ones.
        nqfake::InstallSeams();
        {
            nqfake::GetState().bLinkAuthorised = true;
        }
        Quil_TestClockSet(kNowMs);
        ASSERT_EQ(Event_Init(m_cache.c_str()), 0);
    }
    void TearDown() override {
        // The module goes first, while the callbacks and seams it may use are still there, and the
        // folder goes last. With an error code, remove_all reports a failure without throwing.
        Event_Destroy();
        NQ_SetEventCbFuncs(nullptr, nullptr, nullptr, nullptr);
        nqfake::RemoveSeams();
        Quil_TestClockReset();
        std::error_code ec;
        std::filesystem::remove_all(m_cache, ec);
    }

    // Gives an empty text when the key is refused, which the path test relies on.
    std::string DayFile(const std::string &did, int ch, const std::string &day, int route = EVENT_ROUTE_CLOUD) {
        char ac[EVENT_PATH_LEN];
        if (Event_DayFile(ac, sizeof(ac), did.c_str(), ch, day.c_str(), route) != 0) return "";
        return ac;
    }
    static bool Exists(const std::string &p) { return std::filesystem::exists(p); }

    // An event record with the ids and time given.
    static stru_EVENT_NODE *Ev(const char *eid, const char *time, uint32_t dac = 0, uint32_t id = 100000) {
        stru_EVENT_NODE *e = Event_NewNode();
        Quil_Snprintf(e->acCloudEid, sizeof(e->acCloudEid), "%s", eid);
        // Event "a" gets the LocalEid "La", so a test can tell which of the two ids was matched or
        // written.
        Quil_Snprintf(e->acLocalEid, sizeof(e->acLocalEid), "L%s", eid);
        Quil_Snprintf(e->acCreateTime, sizeof(e->acCreateTime), "%s", time);
        e->uiDACType = dac;
        e->uiEventID = id;
        return e;
    }

    // Merges the events (eid, time) into the cloud day of DID1 on 2024-05-09; the count added.
    int Merge(std::initializer_list<std::pair<const char *, const char *>> evs, const char *did = "DID1",
              const char *day = "2024-05-09") {
        stru_QUIL_LIST in = {};
        // The new records are handed to the store with the list; nothing here frees them.
        for (auto &p : evs) Quil_List_NodeAddTail(&in, &Ev(p.first, p.second)->struNode);
        EventStore_Lock();
        int n = Event_Store_MergeEventList(did, -1, day, EVENT_ROUTE_CLOUD, &in);
        EventStore_Unlock();
        return n;
    }

    // The CloudEids of the cached day, in the store's order.
    std::string Order(const char *did = "DID1", const char *day = "2024-05-09", int route = EVENT_ROUTE_CLOUD,
                      int ch = -1) {
        std::string s;
        EventStore_Lock();
        stru_EVENT_DAY_NODE *d = Event_Store_PeekDayNode(did, ch, day, route);
        // A day that is not there and a day without events both read as an empty text.
        if (d != nullptr) {
            stru_QUIL_LIST_ITER it;
            for (auto *e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopHead(&d->struEvents, &it)); e != nullptr;
                 e = static_cast<stru_EVENT_NODE *>(Quil_ListLoopNext(&d->struEvents, &it))) {
                if (!s.empty()) s += ",";
                s += e->acCloudEid;
            }
        }
        EventStore_Unlock();
        return s;
    }

    // Has no trailing slash, so tests append paths that begin with one.
    std::string m_cache;
};

}  // namespace evtest

#endif  // EVENT_TEST_UTIL_H
