// nimbal-probe's event commands, fields separated by tabs:
//   ev <export> <id> <arguments...>   prints "ev ret <export> <id> <result>"; the exports and their arguments:
//     NQ_GetCloudEventList <dev> <day>          NQ_GetPeerEventList <dev> <day>
//     NQ_GetCloudEventCalender <dev> <from>     NQ_GetPeerEventCalender <dev> <from> <end>
//     NQ_DelCloudEvent <dev> <flag> <day> <eid,eid...>
//     NQ_SetCloudEventCustomMsg <dev> <day> <eid=note,...>
//     NQ_SetCloudEventsHandledFlag <dev> <type> <day> <eid,eid...>   (the id is not used)
//     cache-size                                NQ_GetLocalCacheSize(id)
//     cache-clean <did> <days> <mask>           NQ_CleanLocalCache(id, did, days, mask)
//   ev clock <ms>                     moves the test clock on by ms (test only), prints "ev ret clock <ms> 0"
// Callback lines: "evcal <id> <result> <day,day...|null|->", "evlist <id> <result> <count|null> <first CloudEid|->",
// "evday <name> <count> <day> <route>", "evnew <name> <DACType> <EventID> <CloudEid|-> <Duration>",
// "cachesize <value> <KiB>" and, through the common callback, "common <id> <code>".
#include "nimbal_probe_event.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "nimbal.h"

namespace {

void (*g_pfunPrint)(const char *) = nullptr;

void Line(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *pcFormat, ...) {
    char ac[2048];
    va_list ap;
    va_start(ap, pcFormat);
    std::vsnprintf(ac, sizeof(ac), pcFormat, ap);
    va_end(ap);
    if (g_pfunPrint != nullptr) g_pfunPrint(ac);
}

std::string Days(stru_QUIL_LIST *l) {
    if (l == nullptr) return "null";
    std::string s;
    stru_QUIL_LIST_ITER it;
    for (auto *d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopHead(l, &it)); d != nullptr;
         d = static_cast<stru_EVENT_DAY_ENTRY *>(Quil_ListLoopNext(l, &it))) {
        s += (s.empty() ? "" : ",") + std::string(d->acDay, strnlen(d->acDay, sizeof(d->acDay)));
    }
    return s.empty() ? "-" : s;
}

void OnCal(int id, stru_QUIL_LIST *days, int r) { Line("evcal %d %d %s\n", id, r, Days(days).c_str()); }

void OnList(int id, stru_QUIL_LIST *evs, int r) {
    if (evs == nullptr) {
        Line("evlist %d %d null -\n", id, r);
        return;
    }
    auto *first = static_cast<stru_EVENT_NODE *>(evs->pstruHead != nullptr ? evs->pstruHead->pvOwner : nullptr);
    Line("evlist %d %d %u %s\n", id, r, evs->uiCount,
         first != nullptr && first->acCloudEid[0] != '\0' ? first->acCloudEid : "-");
}

void OnDay(const char *name, int n, const char *day, int route) { Line("evday %s %d %s %d\n", name, n, day, route); }

void OnNew(const char *name, const stru_EVENT_NODE *e) {
    Line("evnew %s %u %u %s %d\n", name, e->uiDACType, e->uiEventID, e->acCloudEid[0] != '\0' ? e->acCloudEid : "-",
         e->iDuration);
}

void OnSize(uint32_t v, uint32_t kb) { Line("cachesize %u %u\n", v, kb); }

std::vector<std::string> Fields(const std::string &s, char sep) {
    std::vector<std::string> out;
    size_t a = 0;
    while (!s.empty()) {
        size_t b = s.find(sep, a);
        out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) break;
        a = b + 1;
    }
    return out;
}

// A caller list of events: "eid" or "eid=note" entries.
struct EventList {
    stru_QUIL_LIST list = {};
    explicit EventList(const std::string &spec) {
        for (const std::string &f : Fields(spec, ',')) {
            auto *e = static_cast<stru_EVENT_NODE *>(calloc(1, sizeof(stru_EVENT_NODE)));
            if (e == nullptr) break;
            Quil_list_NodeInit(&e->struNode, e);
            const size_t eq = f.find('=');
            std::snprintf(e->acCloudEid, sizeof(e->acCloudEid), "%s", f.substr(0, eq).c_str());
            if (eq != std::string::npos)
                std::snprintf(e->acCustomMsg, sizeof(e->acCustomMsg), "%s", f.c_str() + eq + 1);
            Quil_List_NodeAddTail(&list, &e->struNode);
        }
    }
    ~EventList() {
        void *pv;
        while ((pv = Quil_list_NodeRmvHead(&list)) != nullptr) free(pv);
    }
    EventList(const EventList &) = delete;
    EventList &operator=(const EventList &) = delete;
};

using Args = std::vector<std::string>;
struct Export {
    size_t uiArgs;
    std::function<int(int, const Args &)> call;
};

const std::map<std::string, Export> &Exports() {
    static const std::map<std::string, Export> k = {
        {"NQ_GetCloudEventList",
         {2, [](int id, const Args &a) { return NQ_GetCloudEventList(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_GetPeerEventList",
         {2, [](int id, const Args &a) { return NQ_GetPeerEventList(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_GetCloudEventCalender",
         {2, [](int id, const Args &a) { return NQ_GetCloudEventCalender(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_GetPeerEventCalender",
         {3,
          [](int id, const Args &a) {
              return NQ_GetPeerEventCalender(id, a[0].c_str(), a[1].c_str(), a[2].empty() ? nullptr : a[2].c_str());
          }}},
        {"NQ_DelCloudEvent",
         {4,
          [](int id, const Args &a) {
              EventList l(a[3]);
              return NQ_DelCloudEvent(id, a[0].c_str(), std::atoi(a[1].c_str()), a[2].c_str(), &l.list);
          }}},
        {"NQ_SetCloudEventCustomMsg",
         {3,
          [](int id, const Args &a) {
              EventList l(a[2]);
              return NQ_SetCloudEventCustomMsg(id, a[0].c_str(), a[1].c_str(), &l.list);
          }}},
        {"NQ_SetCloudEventsHandledFlag",
         {4,
          [](int, const Args &a) {
              EventList l(a[3]);
              return NQ_SetCloudEventsHandledFlag(a[0].c_str(), std::atoi(a[1].c_str()), a[2].c_str(), &l.list);
          }}},
        {"cache-size", {0, [](int id, const Args &) { return NQ_GetLocalCacheSize(static_cast<uint32_t>(id)); }}},
        {"cache-clean",
         {3,
          [](int id, const Args &a) {
              return NQ_CleanLocalCache(static_cast<uint32_t>(id), a[0].c_str(), std::atoi(a[1].c_str()),
                                        std::atoi(a[2].c_str()));
          }}},
    };
    return k;
}

}  // namespace

void EventProbe_Install(void (*pfunPrint)(const char *pcLine)) {
    g_pfunPrint = pfunPrint;
    NQ_SetEventCbFuncs(OnCal, OnList, OnDay, OnNew);
    NQ_SetGetLocalCacheSizeCbFunc(OnSize);
}

bool EventProbe_Command(const std::vector<std::string> &a) {
    if (a.size() < 3 || a[0] != "ev") return false;
    if (a[1] == "clock" && a.size() == 3) {
        // Lets a test step over the SDK's resend and time-out waits instead of sitting through them.
        Quil_TestClockAdvance(std::atoll(a[2].c_str()));
        Line("ev ret clock %s 0\n", a[2].c_str());
        return true;
    }
    auto it = Exports().find(a[1]);
    if (it == Exports().end() || a.size() != 3 + it->second.uiArgs) {
        Line("error ev %s\n", a[1].c_str());
        return true;
    }
    const int id = std::atoi(a[2].c_str());
    const int r = it->second.call(id, Args(a.begin() + 3, a.end()));
    Line("ev ret %s %d %d\n", a[1].c_str(), id, r);
    return true;
}

bool EventProbe_SetNow(const std::string &now) {
    struct tm t = {};
    if (strptime(now.c_str(), "%Y-%m-%d %H:%M:%S", &t) == nullptr) return false;
    t.tm_isdst = -1;
    const time_t s = mktime(&t);
    if (s == static_cast<time_t>(-1)) return false;
    Quil_TestClockSet(static_cast<int64_t>(s) * 1000);
    // The clock then runs on with real time from that moment, so the SDK's waits and time-outs still pass.
    std::thread([] {
        auto last = std::chrono::steady_clock::now();
        while (true) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last);
            last += ms;
            Quil_TestClockAdvance(ms.count());
        }
    }).detach();
    return true;
}
