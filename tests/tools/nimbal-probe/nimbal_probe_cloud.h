// nimbal-probe's cloud-upload, behaviour and console-gateway commands (kept in their own source file).
#ifndef NIMBAL_PROBE_CLOUD_H
#define NIMBAL_PROBE_CLOUD_H

#include <string>
#include <vector>

// Installs the upload and gateway callbacks (before NQ_Start); pfunPrint prints one whole line.
void CloudProbe_Install(void (*pfunPrint)(const char *pcLine));
// Runs "cloud <export> <arguments...>"; false when the export or its argument count is unknown.
bool CloudProbe_Command(const std::vector<std::string> &args);

#endif  // NIMBAL_PROBE_CLOUD_H
