// nimbal-probe's account-service commands and callbacks (kept in their own source file).
#ifndef NIMBAL_PROBE_ACCSVC_H
#define NIMBAL_PROBE_ACCSVC_H

#include <string>
#include <vector>

#include "nimbal.h"

// Installs the account-service callbacks (before NQ_Start); slots 3 and 4 of NQ_SetUserOperationCbFuncs stay the
// probe's own. pfunPrint prints one whole line.
void AccSvcProbe_Install(void (*pfunPrint)(const char *pcLine), PFUN_NQ_AccountInfo pfunAccountInfo,
                         PFUN_NQ_DevJoinedGroup pfunJoined);
// Runs "svc <export> <id|-> <arguments...>"; false when the export or its argument count is unknown.
bool AccSvcProbe_Command(const std::vector<std::string> &args);

#endif  // NIMBAL_PROBE_ACCSVC_H
