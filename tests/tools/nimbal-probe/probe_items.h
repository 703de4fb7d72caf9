// The "items <did>" command of nimbal-probe: every configuration getter's record of the device as one line.
#ifndef PROBE_ITEMS_H
#define PROBE_ITEMS_H

#include <string>

// A text as a JSON string (quotes, backslashes and control characters escaped); NULL as "".
std::string Probe_JsonText(const char *pc);
// Hands "item <file> <json|null>" for each item, then "item end", to pfunLine (one call per line, no newline).
void ProbeItems_Print(const char *pcDid, void (*pfunLine)(const std::string &line));

#endif  // PROBE_ITEMS_H
