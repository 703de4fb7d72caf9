// The event day file and calendar file readers on any content: what was read prints again, and a day saved after
// loading twice is stable. Calendar records are always whole days.
#include <cstdlib>
#include <cstring>
#include <string>

#include "event/event_store.h"
#include "fuzz_util.h"

namespace {
std::string Print(const stru_QUIL_LIST *pstruEvents, int iFinished) {
    char *pc = Event_BuildDayText(pstruEvents, iFinished);
    std::string s = pc != nullptr ? pc : "";
    Kesta_Json_DePrint(pc);
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    stru_QUIL_LIST events = {};
    int iFinished = 0;
    if (Event_ParseDayText(reinterpret_cast<const char *>(data), size, &events, &iFinished) == 0) {
        FUZZ_CHECK(iFinished == 0 || iFinished == 1, "finished %d", iFinished);
        // The number writer keeps the stored format, which gives numbers beyond 1e9 six decimals ("%e"), so the first
        // save may round such a number once; from the second save on a day must print the same.
        std::string first = Print(&events, iFinished);
        Event_FreeNodeList(&events);
        FUZZ_CHECK(Event_ParseDayText(first.data(), first.size(), &events, &iFinished) == 0, "reread");
        first = Print(&events, iFinished);
        Event_FreeNodeList(&events);
        FUZZ_CHECK(Event_ParseDayText(first.data(), first.size(), &events, &iFinished) == 0, "reread twice");
        const std::string second = Print(&events, iFinished);
        Event_FreeNodeList(&events);
        FUZZ_CHECK(first == second, "print not stable");
    }
    stru_QUIL_LIST days = {};
    int n = Event_ParseCalenderBytes(data, size, &days);
    FUZZ_CHECK(n >= 0 && static_cast<size_t>(n) * 16 <= size, "count %d", n);
    while (void *pv = Quil_list_NodeRmvHead(&days)) {
        FUZZ_CHECK(std::strlen(static_cast<stru_EVENT_DAY_ENTRY *>(pv)->acDay) == 10, "day length");
        free(pv);
    }
    return 0;
}
