// The double's event exports: the four event callbacks of NQ_SetEventCbFuncs (stored as slots 0 to 3) and the cloud
// event deletion, whose journal entry dumps the list it was given (EventID, both ids, CreateTime, CustomMsg; each
// text read bounded by its field).
#include <cstring>
#include <string>

#include "nimbal_double.h"

using nqd::jsonNumber;
using nqd::jsonPointer;
using nqd::jsonText;

namespace {

template <size_t N>
std::string Field(const char (&field)[N]) {
    return jsonText(std::string(field, strnlen(field, N)).c_str());
}

std::string EventsJson(stru_QUIL_LIST *list) {
    if (list == nullptr) return "null";
    std::string out = "[";
    stru_QUIL_LIST_ITER it;
    for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
        const auto *e = static_cast<const stru_EVENT_NODE *>(rec);
        if (out.size() > 1) out += ",";
        out += "{\"EventID\":" + jsonNumber(e->uiEventID) + ",\"CloudEid\":" + Field(e->acCloudEid) +
               ",\"LocalEid\":" + Field(e->acLocalEid) + ",\"CreateTime\":" + Field(e->acCreateTime) +
               ",\"CustomMsg\":" + Field(e->acCustomMsg) + "}";
    }
    return out + "]";
}

}  // namespace

extern "C" {

int NQ_SetEventCbFuncs(PFUN_NQ_EventCalender pfunCalender, PFUN_NQ_EventDayList pfunDayList,
                       PFUN_NQ_EventDayUpdated pfunDayUpdated, PFUN_NQ_NewEvent pfunNewEvent) {
    void *fns[4] = {reinterpret_cast<void *>(pfunCalender), reinterpret_cast<void *>(pfunDayList),
                    reinterpret_cast<void *>(pfunDayUpdated), reinterpret_cast<void *>(pfunNewEvent)};
    std::vector<std::string> args;
    for (int i = 0; i < 4; ++i) {
        nqd::storeSlot(__func__, i, fns[i]);
        args.push_back(jsonPointer(fns[i]));
    }
    nqd::record(__func__, std::move(args));
    return nqd::resultFor(__func__);
}

int NQ_DelCloudEvent(uint32_t uiReqId, const char *pcDevice, int iFlag, const char *pcDay,
                     stru_QUIL_LIST *pstruEvents) {
    nqd::record(__func__,
                {jsonNumber(uiReqId), jsonText(pcDevice), jsonNumber(iFlag), jsonText(pcDay), EventsJson(pstruEvents)});
    return nqd::resultFor(__func__);
}

}  // extern "C"
