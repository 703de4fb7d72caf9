// nimbal-probe: starts the SDK against a cloud and prints every callback as one line; used by the end-to-end tests.
//
//   nimbal-probe --work DIR --cache DIR --sign HOST[:PORT] --ca CA.pem [--token TOKEN [--uid UID]]
//                [--login mobile:ACCOUNT:PASSWORD] [--expect-token TOKEN] [--seconds N] [--commands] [--stdin 1]
//
// Lines: "<status> <code>" for each server status; "login <id> <code> <UserInf|null> <first> <SuggestbindInf|null>"
// for the login answer; "common <id> <code>"; "bind <id> <code> <MergeFlag> <null|empty|set>" (the merge token itself is
// never printed); "types <id> <code> <register types|-> <login types|->" (comma separated); "accountinfo <id> <uid|null>
// <code>"; "paras <id> <code> <json|null>"; at the end "uid <user id>" and, with --expect-token, "token same" or
// "token differs" (the token itself is never printed). --token signs in as a QR-code sign-in does; --login sends the
// login once the link is up; without either the SDK signs in with what it stored.
//
// --commands reads commands from stdin, one a line, fields separated by tabs (an empty field is an empty text), and
// runs them in order on the main thread:
//   call <export> <id|-> <arguments...>   one request export (the table below); "-" takes NQ_GetOneReqId(). Prints
//                                         "ret <export> <id> <result>".
//   set <export> <arguments...>           NQ_SetUserLoginInfByQrcode, NQ_SetLocalProduceUsrToken, NQ_SetCountry,
//                                         NQ_SetLocalLanguage, NQ_SetAppVersion; prints "ret <export> 0 <result>".
//   cancel <id>                           NQ_CancelReq; "ret NQ_CancelReq <id> <result>".
//   nologincb                             clears the login callback (its answers then reach the common callback).
//   owner | groups | domains              print "owner {json}" (id and accounts, never a token), "groups [{gid,
//                                         devices}...]" of the in-use groups, "domains [four texts]".
//   token <TOKEN>                         "token same" or "token differs".
//   stop                                  NQ_Stop (the files are written); prints "stopped". quit ends the probe.
//   walk                                  prints the group walk as "walk <gid> <name> <did>:<online>..." lines and
//                                         "walk end".
//   logout <id>                           NQ_LogOut; prints "logout sent <result>" (the common callback reports it).
//   items <did>                           the configuration getters' records of the device, one "item <file> <json>"
//                                         line each in the item file's member names, then "item end".
//   devinfo <did>                         NQ_GetDevInfo: "devinfo <did> <DevName> <EncKey>" or "devinfo <did> null"
//                                         (used with test fixtures only).
//   svc <export> <id|-> <arguments...>    an account-service export (groups, devices, packages, AI, production
//                                         line); see nimbal_probe_accsvc.cpp.
//   cloud <export> <arguments...>         an upload, behaviour-option or console-gateway export; see
//                                         nimbal_probe_cloud.cpp.
//   ev <export> <id> <arguments...>       an event export or the cache measure and clean; see nimbal_probe_event.cpp
//                                         (--now 'YYYY-MM-DD hh:mm:ss' sets the test clock, test only).
//   rv <server HOST PORT|check|down|cancel|update DID|discover>
//                                         a firmware update export; see nimbal_probe_update.cpp.
// --stdin 1 is the same as --commands. The configuration task's callbacks print "groupstatus" followed by the group
// walk ("group ..." lines and "group end"), "cfgchange <did> <type>", "joined <bind> <owner> <did> <code>",
// "upgrade <did> <status> <rate>" and "logupload <id> [<description>]".
// Only libnimbal's public exports are used. The SDK's own log goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "nimbal.h"
#include "probe_items.h"
#include "nimbal_probe_accsvc.h"
#include "nimbal_probe_cloud.h"
#include "nimbal_probe_event.h"
#include "nimbal_probe_update.h"

namespace {

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bLinkUp{false};
std::mutex g_outMutex;

void OnSignal(int) { g_bStop = true; }

void Print(const char *pcFormat, ...) __attribute__((format(printf, 1, 2)));
void Print(const char *pcFormat, ...) {
    std::lock_guard<std::mutex> lock(g_outMutex);
    va_list ap;
    va_start(ap, pcFormat);
    std::vprintf(pcFormat, ap);
    va_end(ap);
    std::fflush(stdout);
}

const char *OrNull(const char *pc) { return pc != nullptr ? pc : "null"; }

std::string JsonText(const char *pc) { return Probe_JsonText(pc); }

void OnStatus(int iStatus, int iCode) {
    if (iStatus == 2) {
        g_bLinkUp = true;
    } else if (iStatus == 0) {
        g_bLinkUp = false;
    }
    Print("%d %d\n", iStatus, iCode);
}

void OnLogin(uint32_t uiReqId, int iCode, const char *pcUserInf, int iFirst, const char *pcSuggest) {
    Print("login %u %d %s %d %s\n", uiReqId, iCode, OrNull(pcUserInf), iFirst, OrNull(pcSuggest));
}

void OnCommon(uint32_t uiReqId, int iCode) { Print("common %u %d\n", uiReqId, iCode); }

void OnBind(uint32_t uiReqId, int iCode, int iMergeFlag, const char *pcMergeToken) {
    Print("bind %u %d %d %s\n", uiReqId, iCode, iMergeFlag,
          pcMergeToken == nullptr ? "null" : (pcMergeToken[0] == '\0' ? "empty" : "set"));
}

std::string TypeList(stru_QUIL_LIST *pstruList) {
    std::string out;
    stru_QUIL_LIST_ITER struIter;
    for (auto *p = static_cast<stru_NQ_ACCOUNT_TYPE_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); p != nullptr;
         p = static_cast<stru_NQ_ACCOUNT_TYPE_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        out += (out.empty() ? "" : ",") + std::to_string(p->uiAccountType);
    }
    return out.empty() ? "-" : out;
}

void OnTypes(uint32_t uiReqId, stru_QUIL_LIST *pstruRegister, stru_QUIL_LIST *pstruLogin, int iCode) {
    Print("types %u %d %s %s\n", uiReqId, iCode, TypeList(pstruRegister).c_str(), TypeList(pstruLogin).c_str());
}

void OnAccountInfo(uint32_t uiReqId, const char *pcUid, int iCode) {
    Print("accountinfo %u %s %d\n", uiReqId, OrNull(pcUid), iCode);
}

void OnParas(uint32_t uiReqId, int iCode, const char *pcJson) { Print("paras %u %d %s\n", uiReqId, iCode, OrNull(pcJson)); }

// ---- the configuration task's callbacks ----

void PrintWalk(const char *pcTag) {
    std::string out;
    stru_QUIL_LIST *pstruList = NQ_GetGroupInfoList();
    stru_QUIL_LIST_ITER it;
    for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(pstruList != nullptr ? Quil_ListLoopHead(pstruList, &it) : nullptr);
         g != nullptr; g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
        if (g->uiUseFlag == 0) {
            continue;
        }
        std::string line = std::string(pcTag) + " " + g->acGroupId + " " + g->acGroupName;
        stru_QUIL_LIST_ITER di;
        for (auto *d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopHead(&g->struDevList, &di)); d != nullptr;
             d = static_cast<stru_NQ_GROUP_DEV_NODE *>(Quil_ListLoopNext(&g->struDevList, &di))) {
            if (d->uiUseFlag == 1) {
                line += std::string(" ") + d->acDid + ":" + std::to_string(d->uiOnlineStatus);
            }
        }
        out += line + "\n";
    }
    Print("%s%s end\n", out.c_str(), pcTag);
}

void OnGroupStatus() {
    Print("groupstatus\n");
    PrintWalk("group");
}
void OnCfgChange(const char *pcDid, int32_t iConfType) { Print("cfgchange %s %d\n", pcDid, iConfType); }
void OnJoined(const char *pcBind, const char *pcOwner, const char *pcDid, int iCode) {
    Print("joined %s %s %s %d\n", pcBind, pcOwner, pcDid, iCode);
}
void OnUpgrade(const char *pcDid, int iStatus, int iRate) { Print("upgrade %s %d %d\n", pcDid, iStatus, iRate); }
void OnLogUpload(uint32_t uiReqId, const char *pcDesc) { Print("logupload %u [%s]\n", uiReqId, pcDesc); }

int Usage() {
    std::fprintf(stderr,
                 "usage: nimbal-probe --work DIR [--cache DIR] --sign HOST[:PORT] --ca CA.pem [--token TOKEN [--uid UID]]"
                 " [--login mobile:ACCOUNT:PASSWORD] [--expect-token TOKEN] [--seconds N] [--commands] [--stdin 1]\n");
    return 2;
}

// ---- commands ----

using Args = std::vector<std::string>;

uint32_t U(const std::string &s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

// Request exports by name: (id, arguments after the id) -> result; the argument count each needs.
struct Export {
    size_t uiArgs;
    std::function<int(uint32_t, const Args &)> call;
};

const std::map<std::string, Export> &Exports() {
    static const std::map<std::string, Export> kExports = {
        {"NQ_LoginByMobile", {2, [](uint32_t id, const Args &a) { return NQ_LoginByMobile(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_LoginByEmail", {2, [](uint32_t id, const Args &a) { return NQ_LoginByEmail(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_LoginByMobileVerifyCode",
         {2, [](uint32_t id, const Args &a) { return NQ_LoginByMobileVerifyCode(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_LoginByEmailVerifyCode",
         {2, [](uint32_t id, const Args &a) { return NQ_LoginByEmailVerifyCode(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_LoginByThirdParty",
         {3, [](uint32_t id, const Args &a) { return NQ_LoginByThirdParty(id, U(a[0]), a[1].c_str(), a[2].c_str()); }}},
        {"NQ_LoginByMspPlat", {4, [](uint32_t id, const Args &a) {
             return NQ_LoginByMspPlat(id, U(a[0]), a[1].c_str(), a[2].c_str(), a[3].c_str());
         }}},
        {"NQ_BindAccountEx", {5, [](uint32_t id, const Args &a) {
             return NQ_BindAccountEx(id, U(a[0]), a[1].c_str(), a[2].c_str(), U(a[3]), U(a[4]));
         }}},
        {"NQ_UserAgreeMergeAccout", {1, [](uint32_t id, const Args &a) { return NQ_UserAgreeMergeAccout(id, a[0].c_str()); }}},
        {"NQ_GetSupportAccoutTypList",
         {1, [](uint32_t id, const Args &a) { return NQ_GetSupportAccoutTypList(id, a[0].c_str()); }}},
        {"NQ_GetVerifyCodeByMobile", {4, [](uint32_t id, const Args &a) {
             return NQ_GetVerifyCodeByMobile(id, a[0].c_str(), U(a[1]), U(a[2]), U(a[3]));
         }}},
        {"NQ_GetVerifyCodeByEmail",
         {3, [](uint32_t id, const Args &a) { return NQ_GetVerifyCodeByEmail(id, a[0].c_str(), U(a[1]), U(a[2])); }}},
        {"NQ_RegistByMobile", {4, [](uint32_t id, const Args &a) {
             return NQ_RegistByMobile(id, a[0].c_str(), a[1].c_str(), a[2].c_str(), U(a[3]));
         }}},
        {"NQ_RegistByEmail", {4, [](uint32_t id, const Args &a) {
             return NQ_RegistByEmail(id, a[0].c_str(), a[1].c_str(), a[2].c_str(), U(a[3]));
         }}},
        {"NQ_RestPasswordByMobile", {4, [](uint32_t id, const Args &a) {
             return NQ_RestPasswordByMobile(id, a[0].c_str(), a[1].c_str(), a[2].c_str(), U(a[3]));
         }}},
        {"NQ_RestPasswordByEmail", {3, [](uint32_t id, const Args &a) {
             return NQ_RestPasswordByEmail(id, a[0].c_str(), a[1].c_str(), a[2].c_str());
         }}},
        {"NQ_GetAccountInfoByMobile", {1, [](uint32_t id, const Args &a) { return NQ_GetAccountInfoByMobile(id, a[0].c_str()); }}},
        {"NQ_GetAccountInfoByEmail", {1, [](uint32_t id, const Args &a) { return NQ_GetAccountInfoByEmail(a[0].c_str(), id); }}},
        {"NQ_CheckVerifyCodeValidity", {3, [](uint32_t id, const Args &a) {
             return NQ_CheckVerifyCodeValidity(id, a[0].c_str(), U(a[1]), a[2].c_str());
         }}},
        {"NQ_UserModifyPassword",
         {2, [](uint32_t id, const Args &a) { return NQ_UserModifyPassword(id, a[0].c_str(), a[1].c_str()); }}},
        {"NQ_BindMobile",
         {3, [](uint32_t id, const Args &a) { return NQ_BindMobile(id, a[0].c_str(), a[1].c_str(), U(a[2])); }}},
        {"NQ_BindEmail", {2, [](uint32_t id, const Args &a) { return NQ_BindEmail(id, a[0].c_str(), a[1].c_str()); }}},
    };
    return kExports;
}

const std::map<std::string, Export> &Setters() {
    static const std::map<std::string, Export> kSetters = {
        {"NQ_SetUserLoginInfByQrcode",
         {2, [](uint32_t, const Args &a) { return NQ_SetUserLoginInfByQrcode(a[0].c_str(), a[1].c_str()); }}},
        {"NQ_SetLocalProduceUsrToken", {1, [](uint32_t, const Args &a) { return NQ_SetLocalProduceUsrToken(a[0].c_str()); }}},
        {"NQ_SetCountry", {1, [](uint32_t, const Args &a) { return NQ_SetCountry(a[0].c_str()); }}},
        {"NQ_SetLocalLanguage", {1, [](uint32_t, const Args &a) { return NQ_SetLocalLanguage(U(a[0])); }}},
        {"NQ_SetAppVersion", {1, [](uint32_t, const Args &a) { return NQ_SetAppVersion(a[0].c_str()); }}},
    };
    return kSetters;
}

void PrintOwner() {
    const stru_NQ_OWNER_ACCOUNT_INF *p = NQ_GetOwnerAccountInfo();
    if (p == nullptr) {
        Print("owner null\n");
        return;
    }
    Print("owner {\"uid\":%s,\"mobile\":%s,\"email\":%s,\"thirdtype\":%u,\"thirdid\":%s}\n", JsonText(p->acUserId).c_str(),
          JsonText(p->accoutMobile).c_str(), JsonText(p->accoutemail).c_str(), p->thirdtype, JsonText(p->thirdid).c_str());
}

void PrintGroups() {
    std::string out;
    stru_QUIL_LIST *pstruList = NQ_GetGroupInfoList();
    stru_QUIL_LIST_ITER struIter;
    for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(pstruList != nullptr ? Quil_ListLoopHead(pstruList, &struIter) : nullptr);
         g != nullptr; g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        if (g->uiUseFlag != 0) {
            out += (out.empty() ? "" : ",") + std::string("{\"gid\":") + JsonText(g->acGroupId) +
                   ",\"devices\":" + std::to_string(g->uiDevCount) + "}";
        }
    }
    Print("groups [%s]\n", out.c_str());
}

void PrintDomains() {
    char aac[4][256] = {};
    NQ_GetDomainAddr(aac[0], aac[1], aac[2], aac[3]);
    Print("domains [%s,%s,%s,%s]\n", JsonText(aac[0]).c_str(), JsonText(aac[1]).c_str(), JsonText(aac[2]).c_str(),
          JsonText(aac[3]).c_str());
}

Args Split(const std::string &line) {
    Args out;
    size_t uiStart = 0;
    while (true) {
        size_t uiTab = line.find('\t', uiStart);
        out.push_back(line.substr(uiStart, uiTab == std::string::npos ? std::string::npos : uiTab - uiStart));
        if (uiTab == std::string::npos) {
            return out;
        }
        uiStart = uiTab + 1;
    }
}

// Runs one command line; false for "quit".
bool RunCommand(const std::string &line, bool *pbStopped) {
    if (line == "walk") {
        PrintWalk("walk");
        return true;
    }
    if (line.compare(0, 6, "items ") == 0) {
        ProbeItems_Print(line.substr(6).c_str(), [](const std::string &l) { Print("%s\n", l.c_str()); });
        return true;
    }
    if (line.compare(0, 7, "logout ") == 0) {
        Print("logout sent %d\n", NQ_LogOut(U(line.substr(7))));
        return true;
    }
    Args a = Split(line);
    const std::string &name = a[0];
    if (name == "quit") {
        return false;
    }
    if (name == "call" && a.size() >= 3) {
        auto it = Exports().find(a[1]);
        if (it == Exports().end() || a.size() != 3 + it->second.uiArgs) {
            Print("error %s\n", line.c_str());
            return true;
        }
        uint32_t uiId = a[2] == "-" ? NQ_GetOneReqId() : U(a[2]);
        int iRet = it->second.call(uiId, Args(a.begin() + 3, a.end()));
        Print("ret %s %u %d\n", a[1].c_str(), uiId, iRet);
    } else if (name == "set" && a.size() >= 2) {
        auto it = Setters().find(a[1]);
        if (it == Setters().end() || a.size() != 2 + it->second.uiArgs) {
            Print("error %s\n", line.c_str());
            return true;
        }
        Print("ret %s 0 %d\n", a[1].c_str(), it->second.call(0, Args(a.begin() + 2, a.end())));
    } else if (name == "cancel" && a.size() == 2) {
        Print("ret NQ_CancelReq %u %d\n", U(a[1]), NQ_CancelReq(U(a[1])));
    } else if (name == "nologincb") {
        NQ_SetUsrLoginRspCbFunc(nullptr);
        Print("ok nologincb\n");
    } else if (name == "owner") {
        PrintOwner();
    } else if (name == "groups") {
        PrintGroups();
    } else if (name == "domains") {
        PrintDomains();
    } else if (name == "token" && a.size() == 2) {
        Print("token %s\n", a[1] == NQ_GetUserToken() ? "same" : "differs");
    } else if (name == "devinfo" && a.size() == 2) {
        // A test fixture's device record: its name and media key (test values only).
        const stru_NQ_DEVICE_INFO *d = NQ_GetDevInfo(a[1].c_str());
        if (d == nullptr) {
            Print("devinfo %s null\n", a[1].c_str());
        } else {
            Print("devinfo %s %s %s\n", a[1].c_str(), d->DevName, d->struMulMedia.EncKey);
        }
    } else if (name == "svc" && AccSvcProbe_Command(a)) {
        // an account-service export (nimbal_probe_accsvc.cpp)
    } else if (name == "cloud" && CloudProbe_Command(a)) {
        // an upload, behaviour or console-gateway export (nimbal_probe_cloud.cpp)
    } else if (name == "ev" && EventProbe_Command(a)) {
        // an event export (nimbal_probe_event.cpp)
    } else if (name == "rv" && UpdateProbe_Command(a)) {
        // a firmware update export (nimbal_probe_update.cpp)
    } else if (name == "stop") {
        if (!*pbStopped) {
            NQ_Stop();
            *pbStopped = true;
        }
        Print("stopped\n");
    } else {
        Print("error %s\n", line.c_str());
    }
    return true;
}

std::mutex g_cmdMutex;
std::deque<std::string> g_commands;
std::atomic<bool> g_bInputEnded{false};

void ReadCommands() {
    char acLine[8192];
    while (std::fgets(acLine, sizeof(acLine), stdin) != nullptr) {
        std::string line = acLine;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
            line.pop_back();
        }
        std::lock_guard<std::mutex> lock(g_cmdMutex);
        g_commands.push_back(line);
    }
    g_bInputEnded = true;
}

bool TakeCommand(std::string *pOut) {
    std::lock_guard<std::mutex> lock(g_cmdMutex);
    if (g_commands.empty()) {
        return false;
    }
    *pOut = g_commands.front();
    g_commands.pop_front();
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string work, cache, sign, ca, token, uid = "probe-user", login, expect;
    int iSeconds = 60;
    bool bCommands = false;
    for (int i = 1; i < argc; ++i) {
        std::string opt = argv[i];
        if (opt == "--commands") {
            bCommands = true;
            continue;
        }
        if (opt == "--stdin" && i + 1 < argc) {
            bCommands = bCommands || std::string(argv[++i]) == "1";
            continue;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        std::string val = argv[++i];
        if (opt == "--work") {
            work = val;
        } else if (opt == "--cache") {
            cache = val;
        } else if (opt == "--sign") {
            sign = val;
        } else if (opt == "--ca") {
            ca = val;
        } else if (opt == "--token") {
            token = val;
        } else if (opt == "--uid") {
            uid = val;
        } else if (opt == "--login") {
            login = val;
        } else if (opt == "--expect-token") {
            expect = val;
        } else if (opt == "--seconds") {
            iSeconds = std::atoi(val.c_str());
        } else if (opt == "--now") {
            // test only: the OS layer's test clock (nimbal_probe_event.cpp)
            if (!EventProbe_SetNow(val)) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    std::string account, password;
    if (!login.empty()) {
        size_t a = login.find(':');
        size_t b = a == std::string::npos ? a : login.find(':', a + 1);
        if (login.compare(0, a, "mobile") != 0 || b == std::string::npos) {
            return Usage();
        }
        account = login.substr(a + 1, b - a - 1);
        password = login.substr(b + 1);
    }
    if (work.empty() || sign.empty()) {
        return Usage();
    }
    if (cache.empty()) {
        cache = work;
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    if (NQ_SetCaFile(ca.c_str()) != 0 || NQ_Init(work.c_str(), cache.c_str()) != 0) {
        std::fprintf(stderr, "nimbal-probe: the SDK did not initialise\n");
        return 1;
    }
    NQ_SetSeverStatus(OnStatus);
    NQ_SetUsrLoginRspCbFunc(OnLogin);
    NQ_SetDeviceCommonRspFun(OnCommon);
    NQ_SetBindAccountRspCbFunc(OnBind);
    NQ_SetSupportAccoutTypListCBFunc(OnTypes);
    NQ_SetUserOperationCbFuncs(nullptr, nullptr, OnAccountInfo, OnJoined, nullptr, nullptr);
    AccSvcProbe_Install([](const char *pcLine) { Print("%s", pcLine); }, OnAccountInfo, OnJoined);
    CloudProbe_Install([](const char *pcLine) { Print("%s", pcLine); });
    EventProbe_Install([](const char *pcLine) { Print("%s", pcLine); });
    UpdateProbe_Install([](const char *pcLine) { Print("%s", pcLine); });
    NQ_SetCommonWithParasCbFunc(OnParas);
    NQ_SetGroupStatusCbFunc(OnGroupStatus);
    NQ_SetDeviceCfgChangeCbFunc(OnCfgChange);
    NQ_SetDeviceUpgradeStatusCbFunc(OnUpgrade);
    NQ_SetUsrLogUploadNtcFunc(OnLogUpload);
    NQ_SetAuthInfo("probe-company", "probe-app");
    NQ_SetLocalSignAddr(sign.c_str());
    if (!token.empty()) {
        NQ_SetUserLoginInfByQrcode(token.c_str(), uid.c_str());
    }
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "nimbal-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    if (bCommands) {
        std::thread(ReadCommands).detach();
    }
    bool bSent = login.empty();
    bool bStopped = false;
    bool bQuit = false;
    for (int i = 0; i < iSeconds * 100 && !g_bStop && !bQuit; ++i) {
        if (!bSent && g_bLinkUp) {
            uint32_t uiId = NQ_GetOneReqId();
            bSent = NQ_LoginByMobile(uiId, account.c_str(), password.c_str()) == 0;
            Print("sent %u %d\n", uiId, bSent ? 0 : -1);
        }
        std::string line;
        while (!bQuit && TakeCommand(&line)) {
            bQuit = !RunCommand(line, &bStopped);
        }
        usleep(10 * 1000);
    }
    if (!bStopped) {
        NQ_Stop();
    }
    Print("uid %s\n", NQ_GetUserId());
    if (!expect.empty()) {
        Print("token %s\n", expect == NQ_GetUserToken() ? "same" : "differs");
    }
    NQ_Destroy();
    NQ_SetSeverStatus(nullptr);
    // The command reader may still wait on stdin: leave without waiting for it.
    std::fflush(stdout);
    _exit(0);
}
