// nimbal-probe's firmware update commands and callbacks (kept in their own source file).
#ifndef NIMBAL_PROBE_UPDATE_H
#define NIMBAL_PROBE_UPDATE_H

#include <string>
#include <vector>

// Installs the RV_ callbacks, which print "rvcheck <did> <level> <sign|-> <size> <result>", "rvdown <did> <percent>
// <result>" and "rvupdate <did> <phase> <percent> <result>". pfunPrint prints one whole line.
void UpdateProbe_Install(void (*pfunPrint)(const char *pcLine));
// Runs "rv server <host> <port>" (NQ_SetUpdateServer), "rv check|down|cancel|update <did>" and "rv discover";
// prints "ret <export> <result>". False for other arguments.
bool UpdateProbe_Command(const std::vector<std::string> &args);

#endif  // NIMBAL_PROBE_UPDATE_H
