// nimbal-probe's firmware update commands: the RV_ exports by name and their callbacks as lines.
#include "nimbal_probe_update.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "nimbal.h"

namespace {

// Firmware update commands are matched by word count and second word, passed to one export each,
// and answered with a "ret" line holding its result. Progress arrives separately through the three
// callbacks, whose lines carry the device id instead of a request id. UpdateProbe_Install has to
// come first, since it sets both the callbacks and the printer that Line() needs.
void (*g_pfunPrint)(const char *) = nullptr;

void Line(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *pcFormat, ...) {
    char ac[512];
    va_list ap;
    va_start(ap, pcFormat);
    std::vsnprintf(ac, sizeof(ac), pcFormat, ap);
    va_end(ap);
    if (g_pfunPrint != nullptr) {
        g_pfunPrint(ac);
    }
}

// The version record may be null, in which case "-" holds its place in the line.
void OnCheck(const char *pcDid, int iLevel, const stru_RV_VERSION_INFO *pstruInfo, uint32_t uiSize, int iResult) {
    Line("rvcheck %s %d %s %u %d\n", pcDid, iLevel, pstruInfo == nullptr ? "-" : pstruInfo->acFileSign, uiSize,
         iResult);
}
void OnDown(const char *pcDid, int iPercent, int iResult) { Line("rvdown %s %d %d\n", pcDid, iPercent, iResult); }
void OnUpdate(const char *pcDid, int iPhase, int iPercent, int iResult) {
    Line("rvupdate %s %d %d %d\n", pcDid, iPhase, iPercent, iResult);
}

}  // namespace

void UpdateProbe_Install(void (*pfunPrint)(const char *pcLine)) {
    g_pfunPrint = pfunPrint;
    RV_SetNoticeFunc(OnCheck, OnDown, OnUpdate, 0);
}

// The first word is not examined, so the caller has to have matched it already.
bool UpdateProbe_Command(const std::vector<std::string> &a) {
    if (a.size() == 4 && a[1] == "server") {
        Line("ret NQ_SetUpdateServer %d\n",
             NQ_SetUpdateServer(a[2].c_str(), static_cast<uint16_t>(std::strtoul(a[3].c_str(), nullptr, 10))));
        return true;
    }
    if (a.size() == 2 && a[1] == "discover") {
        Line("ret RV_GetCanUpdateToRvDevList %d\n", RV_GetCanUpdateToRvDevList());
        return true;
    }
    // The remaining commands all take exactly one device id, so the three-word check makes a[2]
    // valid for the whole chain below.
    if (a.size() != 3) {
        return false;
    }
    const char *pcDid = a[2].c_str();
    if (a[1] == "check") {
        Line("ret RV_CheckVersion %d\n", RV_CheckVersion(pcDid));
    } else if (a[1] == "down") {
        Line("ret RV_DownVersion %d\n", RV_DownVersion(pcDid));
    } else if (a[1] == "cancel") {
        Line("ret RV_CancelDownVersion %d\n", RV_CancelDownVersion(pcDid));
    } else if (a[1] == "update") {
        Line("ret RV_UpdateVersion %d\n", RV_UpdateVersion(pcDid));
    } else {
        return false;
    }
    return true;
}
