/* The event records and callbacks of the public header compile as C, with the sizes C sees. */
#include "nimbal.h"

_Static_assert(sizeof(stru_EVENT_NODE) == 1112, "event record");
_Static_assert(sizeof(stru_EVENT_AI_NODE) == 352, "AI entry");
_Static_assert(sizeof(stru_EVENT_AI_IDENT_NODE) == 64, "identification");
_Static_assert(sizeof(stru_EVENT_AI_NAME_NODE) == 104, "name");
_Static_assert(sizeof(stru_EVENT_DAY_ENTRY) == 48, "day entry");

static void OnNewEvent(const char *pcName, const stru_EVENT_NODE *pstruEvent) {
    (void)pcName;
    (void)pstruEvent;
}

int EventHeaderC_Set(void) { return NQ_SetEventCbFuncs(NULL, NULL, NULL, OnNewEvent); }
