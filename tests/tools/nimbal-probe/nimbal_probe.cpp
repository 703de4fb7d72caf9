// nimbal-probe: starts the SDK against a cloud and prints every callback as one line; used by the end-to-end tests.
//
//   nimbal-probe --work DIR --cache DIR --sign HOST[:PORT] --ca CA.pem [--token TOKEN [--uid UID]]
//                [--login mobile:ACCOUNT:PASSWORD] [--expect-token TOKEN] [--seconds N] [--stdin 1]
//
// Lines: "<status> <code>" for each server status; "login <id> <code> <UserInf|null> <first> <SuggestbindInf|null>"
// for the login answer; "common <id> <code>"; at the end "uid <user id>" and, with --expect-token, "token same" or
// "token differs" (the token itself is never printed). --token signs in as a QR-code sign-in does; --login sends the
// login once the link is up; without either the SDK signs in with what it stored. Only libnimbal's public exports are
// used. The SDK's own log goes to stderr. The configuration task's callbacks print "groupstatus" followed by the group
// walk ("group <gid> <name> <did>:<online>..." lines and "group end"), "cfgchange <did> <type>", "joined <bind> <owner>
// <did> <code>", "upgrade <did> <status> <rate>" and "logupload <id> [<description>]"; with --stdin 1 the lines
// "walk" and "logout <id>" on standard input print the walk (as "walk ..." lines and "walk end") and sign out.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "nimbal.h"

namespace {

std::atomic<bool> g_bStop{false};
std::atomic<bool> g_bLinkUp{false};

void OnSignal(int) { g_bStop = true; }

void OnStatus(int iStatus, int iCode) {
    if (iStatus == 2) {
        g_bLinkUp = true;
    }
    std::printf("%d %d\n", iStatus, iCode);
    std::fflush(stdout);
}

void OnLogin(uint32_t uiReqId, int iCode, const char *pcUserInf, int iFirst, const char *pcSuggest) {
    std::printf("login %u %d %s %d %s\n", uiReqId, iCode, pcUserInf != nullptr ? pcUserInf : "null", iFirst,
                pcSuggest != nullptr ? pcSuggest : "null");
    std::fflush(stdout);
}

void OnCommon(uint32_t uiReqId, int iCode) {
    std::printf("common %u %d\n", uiReqId, iCode);
    std::fflush(stdout);
}

// ---- the configuration task's callbacks and the commands read from stdin (--stdin 1) ----

void PrintWalk(const char *pcTag) {
    stru_QUIL_LIST *pstruList = NQ_GetGroupInfoList();
    stru_QUIL_LIST_ITER it;
    for (auto *g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopHead(pstruList, &it)); g != nullptr;
         g = static_cast<stru_NQ_GROUP_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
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
        std::printf("%s\n", line.c_str());
    }
    std::printf("%s end\n", pcTag);
    std::fflush(stdout);
}

void OnGroupStatus() {
    std::printf("groupstatus\n");
    PrintWalk("group");
}

void OnCfgChange(const char *pcDid, int32_t iConfType) {
    std::printf("cfgchange %s %d\n", pcDid, iConfType);
    std::fflush(stdout);
}

void OnJoined(const char *pcBind, const char *pcOwner, const char *pcDid, int iCode) {
    std::printf("joined %s %s %s %d\n", pcBind, pcOwner, pcDid, iCode);
    std::fflush(stdout);
}

void OnUpgrade(const char *pcDid, int iStatus, int iRate) {
    std::printf("upgrade %s %d %d\n", pcDid, iStatus, iRate);
    std::fflush(stdout);
}

void OnLogUpload(uint32_t uiReqId, const char *pcDesc) {
    std::printf("logupload %u [%s]\n", uiReqId, pcDesc);
    std::fflush(stdout);
}

// "walk" prints the group walk, "logout ID" signs out (the common callback reports it).
void ReadCommands() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "walk") {
            PrintWalk("walk");
        } else if (line.compare(0, 7, "logout ") == 0) {
            uint32_t uiId = static_cast<uint32_t>(std::strtoul(line.c_str() + 7, nullptr, 10));
            std::printf("logout sent %d\n", NQ_LogOut(uiId));
            std::fflush(stdout);
        }
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: nimbal-probe --work DIR [--cache DIR] --sign HOST[:PORT] --ca CA.pem [--token TOKEN [--uid UID]]"
                 " [--login mobile:ACCOUNT:PASSWORD] [--expect-token TOKEN] [--seconds N] [--stdin 1]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string work, cache, sign, ca, token, uid = "probe-user", login, expect;
    int iSeconds = 60;
    bool bStdin = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        std::string val = argv[i + 1];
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
        } else if (opt == "--stdin") {
            bStdin = val == "1";
        } else if (opt == "--seconds") {
            iSeconds = std::atoi(val.c_str());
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
    if (work.empty() || sign.empty() || (argc % 2) == 0) {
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
    NQ_SetGroupStatusCbFunc(OnGroupStatus);
    NQ_SetDeviceCfgChangeCbFunc(OnCfgChange);
    NQ_SetUserOperationCbFuncs(nullptr, nullptr, nullptr, OnJoined, nullptr, nullptr);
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
    if (bStdin) {
        std::thread(ReadCommands).detach();
    }
    bool bSent = login.empty();
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        if (!bSent && g_bLinkUp) {
            uint32_t uiId = NQ_GetOneReqId();
            bSent = NQ_LoginByMobile(uiId, account.c_str(), password.c_str()) == 0;
            std::printf("sent %u %d\n", uiId, bSent ? 0 : -1);
            std::fflush(stdout);
        }
        usleep(100 * 1000);
    }
    NQ_Stop();
    std::printf("uid %s\n", NQ_GetUserId());
    if (!expect.empty()) {
        std::printf("token %s\n", expect == NQ_GetUserToken() ? "same" : "differs");
    }
    std::fflush(stdout);
    NQ_Destroy();
    NQ_SetSeverStatus(nullptr);
    return 0;
}
