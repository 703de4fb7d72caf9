// A platform event notice's body, or an event of a day-list answer, on any bytes: parsed as the event record
// (every text terminated inside its field, the id rule applied), and the record copies whole.
#include <cstring>
#include <initializer_list>

#include "event/event_store.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ST_KESTA_JSON *root = Kesta_Json_ParseWithLength(reinterpret_cast<const char *>(data), size);
    if (root == nullptr) return 0;
    for (int iForm : {EVENT_FORM_NOTICE, EVENT_FORM_FILE, EVENT_FORM_STORE}) {
        stru_EVENT_NODE *e = Event_NewNode();
        if (e == nullptr) break;
        if (Event_ParseEventJson(root, iForm, e) == 0) {
            FUZZ_CHECK(memchr(e->acCloudEid, 0, sizeof(e->acCloudEid)) != nullptr, "CloudEid");
            FUZZ_CHECK(memchr(e->acCreateTime, 0, sizeof(e->acCreateTime)) != nullptr, "CreateTime");
            FUZZ_CHECK(memchr(e->acCustomMsg, 0, sizeof(e->acCustomMsg)) != nullptr, "CustomMsg");
            FUZZ_CHECK(memchr(e->acType, 0, sizeof(e->acType)) != nullptr, "Type");
            FUZZ_CHECK(e->uiDACType != 0 || e->uiEventID < 100, "id rule %u %u", e->uiDACType, e->uiEventID);
            stru_EVENT_NODE *c = Event_CopyNode(e);
            FUZZ_CHECK(c == nullptr || c->struAIList.uiCount == e->struAIList.uiCount, "copy");
            Event_FreeNode(c);
        }
        Event_FreeNode(e);
    }
    Kesta_Json_Delete(root);
    return 0;
}
