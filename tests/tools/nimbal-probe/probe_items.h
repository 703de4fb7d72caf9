// The "items <did>" command of nimbal-probe: every configuration getter's record of the device as one line.
#ifndef PROBE_ITEMS_H
#define PROBE_ITEMS_H

#include <string>

// Hands "item <file> <json|null>" for each item, then "item end", to pfunLine (one call per line, no newline).
void ProbeItems_Print(const char *pcDid, void (*pfunLine)(const std::string &line));

#endif  // PROBE_ITEMS_H
