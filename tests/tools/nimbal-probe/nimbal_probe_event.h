// The event commands of nimbal-probe ("ev ..."): see nimbal_probe_event.cpp.
#ifndef NIMBAL_PROBE_EVENT_H
#define NIMBAL_PROBE_EVENT_H

#include <string>
#include <vector>

// Sets the four event callbacks and the cache-size callback, each printing one line through pfunPrint.
void EventProbe_Install(void (*pfunPrint)(const char *pcLine));
// Runs an "ev" command line (split at tabs); false when it is none.
bool EventProbe_Command(const std::vector<std::string> &args);
// "--now 'YYYY-MM-DD hh:mm:ss'" (local time; tests pin TZ): sets the OS layer's test clock; false for a bad text.
bool EventProbe_SetNow(const std::string &now);

#endif  // NIMBAL_PROBE_EVENT_H
