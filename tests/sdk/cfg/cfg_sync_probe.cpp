// cfg-sync-probe: runs the SDK against a cloud and syncs one device's configuration items through the platform, as
// the configuration task will: the store's periodic step every 500 ms, the queued item requests ("3762") sent on the
// link, their answers ("3763") applied. Prints "status <status> <code>" for the server status and
// "change <DID> <ConfType>" for every configuration-change callback.
//
//   cfg-sync-probe --work DIR [--cache DIR] --sign HOST:PORT --ca CA.pem --token TOKEN --device DID [--awake 0|1]
//                  [--appid ID] [--seconds N]
//
// The sender and applier are the small fake of the task the store's tests use; the SDK's log goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "account/account_seam.h"
#include "cfg/cfg_module.h"
#include "cfg/cfg_seam.h"
#include "cfg_fake_task.h"
#include "nimbal.h"
#include "seam_fakes.h"
#include "transport/link_seam.h"
#include "transport/tras_base.h"

namespace {

std::atomic<bool> g_bStop{false};
std::mutex g_printMutex;

void OnSignal(int) { g_bStop = true; }

void Print(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void OnStatus(int iStatus, int iCode) { Print("status " + std::to_string(iStatus) + " " + std::to_string(iCode)); }

void OnChange(const char *pcDid, int32_t iConfType) { Print(std::string("change ") + pcDid + " " + std::to_string(iConfType)); }

// The item answers from the platform ("3763") reach the configuration task's hook; the fake applies them.
int OnCfgMsg(const char *, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (ucClass == 0x37 && ucCmd == 0x63) {
        int iCode = -1;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
        if (cfgtest::Answer(uiSeqId, iCode == 0 ? Kesta_Json_GetObjectItem(pstruMsg, "BODY") : nullptr) != 0) {
            Print("unmatched 3763 " + std::to_string(uiSeqId));
        }
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// The sender: queued platform requests go out on the link once.
void SendQueued() {
    for (const cfgtest::SentReq &r : cfgtest::SendPending()) {
        if (r.ucClass != 0x37 ||
            TrasLink_SendMsg(0x37, 0x62, r.text.c_str(), static_cast<uint32_t>(r.text.size())) <= 0) {
            Print("not sent " + r.did + " " + std::to_string(r.uiConfType));
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: cfg-sync-probe --work DIR [--cache DIR] --sign HOST:PORT --ca CA.pem --token TOKEN "
                         "--device DID [--awake 0|1] [--appid ID] [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string work, cache, sign, ca, token, did, appid;
    int iSeconds = 30, iAwake = 1;
    if (argc % 2 == 0) {
        return Usage();
    }
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i], value = argv[i + 1];
        if (opt == "--work") work = value;
        else if (opt == "--cache") cache = value;
        else if (opt == "--sign") sign = value;
        else if (opt == "--ca") ca = value;
        else if (opt == "--token") token = value;
        else if (opt == "--device") did = value;
        else if (opt == "--appid") appid = value;
        else if (opt == "--awake") iAwake = std::atoi(value.c_str());
        else if (opt == "--seconds") iSeconds = std::atoi(value.c_str());
        else return Usage();
    }
    if (work.empty() || sign.empty() || token.empty() || did.empty()) {
        return Usage();
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);
    // This probe plays the configuration task itself: the real task must not send requests of its own, whose
    // answers would reach the probe's hook unmatched.
    CfgModule_SetPart(CFG_PART_TASK, nullptr);
    nqfake::InstallSeams();
    nqfake::GetState().userToken = token;
    if (NQ_SetCaFile(ca.c_str()) != 0 || NQ_Init(work.c_str(), cache.empty() ? work.c_str() : cache.c_str()) != 0) {
        std::fprintf(stderr, "cfg-sync-probe: the SDK did not initialise\n");
        return 1;
    }
    Account_SetSeverStatusCb(OnStatus);
    NQ_SetUserLoginInfByQrcode(token.c_str(), "cfg-probe");
    NQ_SetDeviceCfgChangeCbFunc(OnChange);
    CfgTask_SetItemApplier(cfgtest::ParsePeerCfgItems);
    NQ_SetLocalSignAddr(sign.c_str());
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "cfg-sync-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    TrasBase_GetBase()->pfunCfgHook = OnCfgMsg;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode("G1", did.c_str());
    if (n == nullptr) {
        std::fprintf(stderr, "cfg-sync-probe: no node for %s\n", did.c_str());
        NQ_Stop();
        NQ_Destroy();
        return 1;
    }
    Quil_MutexLock(n->hMutex);
    n->struDevInfo.AwakeAbility = static_cast<uint32_t>(iAwake);
    snprintf(n->struDevInfo.AppID, sizeof(n->struDevInfo.AppID), "%s", appid.c_str());
    n->iSyncState = 1;
    Quil_MutexUnLock(n->hMutex);
    Print("device " + did);
    bool bSigned = false;
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        usleep(100 * 1000);
        if (!bSigned && TrasLink_IsAuthorised() == 1 && Cfg_IsSignedIn() == 1) {
            bSigned = true;
            Print("signed in");
        }
        if (bSigned && i % 5 == 0) {
            Cfg_ProcPeerDeviceCfg(Quil_Time());
        }
        if (bSigned) {
            SendQueued();
        }
    }
    NQ_Stop();
    NQ_Destroy();
    Account_SetSeverStatusCb(nullptr);
    nqfake::RemoveSeams();
    return 0;
}
