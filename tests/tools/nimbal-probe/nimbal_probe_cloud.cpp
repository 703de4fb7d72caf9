// nimbal-probe's cloud commands: "cloud <export> <arguments...>" calls one export by name and prints
// "cloud ret <export> <id> <result>" (id 0 for the setters). The exports and their arguments:
//   ptz <id> <did> <path>, face <id> <did> <path>, jpg <id> <did> <type> <path>, log <id> <path> <description>,
//   sound <id> <path> <text>, gw1 <id> <account> <did>, gw2 <id> <account> <did>, net <type>, ability <host[:port]>,
//   option <business id> <information>.
// "-" as an id takes NQ_GetOneReqId(). Callbacks: "upload <id> <result> <FileID>" (an empty FileID leaves the line
// ending in a space) and "gw<slot> <id> <value> <code>".
#include "nimbal_probe_cloud.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include "nimbal.h"

namespace {

using Args = std::vector<std::string>;
void (*g_pfunPrint)(const char *) = nullptr;

void Line(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void Line(const char *pcFormat, ...) {
    char acLine[1024];
    va_list ap;
    va_start(ap, pcFormat);
    vsnprintf(acLine, sizeof(acLine), pcFormat, ap);
    va_end(ap);
    if (g_pfunPrint != nullptr) {
        g_pfunPrint(acLine);
    }
}

uint32_t U(const std::string &s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }
uint32_t Id(const std::string &s) { return s == "-" ? NQ_GetOneReqId() : U(s); }

void OnUpload(uint32_t uiTaskId, int iResult, const char *pcFileId) {
    Line("upload %u %d %s\n", uiTaskId, iResult, pcFileId != nullptr ? pcFileId : "null");
}
void OnWifiMode(uint32_t uiReqId, int iValue, int iCode) { Line("gw1 %u %d %d\n", uiReqId, iValue, iCode); }
void OnOnline(uint32_t uiReqId, int iValue, int iCode) { Line("gw2 %u %d %d\n", uiReqId, iValue, iCode); }

struct Export {
    size_t uiArgs;  // after the export's name
    std::function<int(const Args &, uint32_t *)> call;
};

const std::map<std::string, Export> &Exports() {
    static const std::map<std::string, Export> kExports = {
        {"ptz", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_UploadPtzJpgToServer(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"face", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_UploadAIFaceJpgToServer(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"jpg", {4, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_UploadLocalJpgToServer(*id, a[1].c_str(), U(a[2]), a[3].c_str());
         }}},
        {"log", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_UploadLocalLogToServer(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"sound", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_UploadSoundFile(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"gw1", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_GetDeviceSetWifiAbilty(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"gw2", {3, [](const Args &a, uint32_t *id) {
             *id = Id(a[0]);
             return NQ_GetDeviceOnlineStatus(*id, a[1].c_str(), a[2].c_str());
         }}},
        {"net", {1, [](const Args &a, uint32_t *) { return NQ_SetNetStatus(static_cast<uint8_t>(U(a[0]))); }}},
        {"ability", {1, [](const Args &a, uint32_t *) { return NQ_SetLocalAbilityPlatAddr(a[0].c_str()); }}},
        {"option", {2, [](const Args &a, uint32_t *) { return NQ_SetUsrBhavrOption(U(a[0]), a[1].c_str()); }}},
    };
    return kExports;
}

}  // namespace

void CloudProbe_Install(void (*pfunPrint)(const char *pcLine)) {
    g_pfunPrint = pfunPrint;
    NQ_SetUploadFileRspFunc(OnUpload);
    NQ_SetGetDevInfFromDxFuncs(OnWifiMode, OnOnline);
}

bool CloudProbe_Command(const Args &a) {
    if (a.size() < 2 || a[0] != "cloud") {
        return false;
    }
    auto it = Exports().find(a[1]);
    if (it == Exports().end() || a.size() != 2 + it->second.uiArgs) {
        return false;
    }
    uint32_t uiId = 0;
    int iRet = it->second.call(Args(a.begin() + 2, a.end()), &uiId);
    Line("cloud ret %s %u %d\n", a[1].c_str(), uiId, iRet);
    return true;
}
