// mdtool download: a memory-card download by time from a device on the local network, through the media exports.
//
//   mdtool download --work DIR --token TOKEN --device GID:DID --list-from TIME --from TIME --to TIME --out DIR
//                   [--seconds N]
//
// The SDK starts on the local network only, with the group's device handed in as the account's sign-in would hand
// it; once the device's slot is usable, NQ_GetPeerRecordSliceList fills the record-axis cache from --list-from
// ("slices N" when its answer came), then NQ_DownRecordStreamByTime writes the range into --out. Every report is a
// line: "progress DONE TOTAL", "file ID PATH CODE", "record ID PATH"; "download-end ID" once done reached total.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "account/account_seam.h"
#include "kesta.h"
#include "mdtool.h"
#include "nimbal.h"
#include "quil.h"
#include "seam_fakes.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"

namespace {

std::mutex g_mtx;
std::string g_gid, g_did;
std::atomic<bool> g_bUsable{false}, g_bListed{false}, g_bDone{false};
std::atomic<uint32_t> g_uiPlayId{0};

void Line(const std::string &s) {
    std::lock_guard<std::mutex> lock(g_mtx);
    std::printf("%s\n", s.c_str());
    std::fflush(stdout);
}

int ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser) {
    stru_CFG_GROUP_DEV_VIEW v = {g_gid.c_str(), g_did.c_str(), "", "", 1, 1, 1, ""};
    pfunVisit(&v, pvUser);
    return 1;
}

void OnDeviceStatus(const char *, const char *pcName, uint32_t uiStatus) {
    if (uiStatus == 5 && g_did == pcName) g_bUsable = true;
}

void OnSlices(uint32_t, stru_QUIL_LIST *pstruList, int iCode) {
    Line("slices " + std::to_string(pstruList != nullptr ? pstruList->uiCount : 0) + " " + std::to_string(iCode));
    g_bListed = true;
}

void OnProgress(uint32_t uiId, uint32_t uiDone, uint32_t uiTotal) {
    Line("progress " + std::to_string(uiDone) + " " + std::to_string(uiTotal));
    if (uiId == g_uiPlayId && uiDone >= uiTotal) g_bDone = true;
}

void OnFile(uint32_t uiId, const char *pcPath, int iCode) {
    Line("file " + std::to_string(uiId) + " " + (pcPath != nullptr ? pcPath : "(null)") + " " + std::to_string(iCode));
}

void OnRecord(uint32_t uiId, const char *pcPath) { Line("record " + std::to_string(uiId) + " " + pcPath); }

int Usage() {
    std::fprintf(stderr,
                 "usage: mdtool download --work DIR --token TOKEN --device GID:DID --list-from TIME --from TIME "
                 "--to TIME --out DIR [--seconds N]\n");
    return 2;
}

// Waits up to the deadline (seconds since start) for the flag.
bool Await(const std::atomic<bool> &b, int64_t llDeadline) {
    while (!b) {
        if (Quil_Time() > llDeadline) return false;
        usleep(50 * 1000);
    }
    return true;
}

}  // namespace

int mdtool_download_main(int argc, char **argv) {
    std::string work, token, device, listFrom, from, to, out;
    int iSeconds = 120;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], v = argv[i + 1];
        if (opt == "--work") work = v;
        else if (opt == "--token") token = v;
        else if (opt == "--device") device = v;
        else if (opt == "--list-from") listFrom = v;
        else if (opt == "--from") from = v;
        else if (opt == "--to") to = v;
        else if (opt == "--out") out = v;
        else if (opt == "--seconds") iSeconds = std::atoi(v.c_str());
        else return Usage();
    }
    const size_t colon = device.find(':');
    if (work.empty() || token.empty() || colon == std::string::npos || from.empty() || to.empty() || out.empty() ||
        listFrom.empty() || (argc % 2) == 0) {
        return Usage();
    }
    g_gid = device.substr(0, colon);
    g_did = device.substr(colon + 1);

    nqfake::InstallSeams();
    nqfake::GetState().userToken = token;
    const char *apcLocal[] = {"127.0.0.1"};
    Quil_TestSetLocalAddrs(apcLocal, 1);
    Quil_TestSetBroadcastAddr("127.0.0.1");
    Quil_TestSetMulticastAddr("127.0.0.1");
    Kesta_UpnpTestSetSearchOff(1);
    if (NQ_Init(work.c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "mdtool download: the SDK did not initialise\n");
        return 1;
    }
    stru_ACCOUNT_GROUP_SLOTS struGroups = {ForEachGroupDevice, nullptr};
    AccountGroup_FillSlots(&struGroups);
    NQ_SetUserLoginInfByQrcode(token.c_str(), "mdtool");
    NQ_SetDeviceStatusCbFunc(OnDeviceStatus, 0);
    NQ_SetMediaAxisInfCbFuncs(nullptr, OnSlices, 0);
    NQ_SetDownMediaProgressCallBackFun(OnProgress);
    NQ_SetDownFileCbFunc(OnFile);
    NQ_SetRecordAliveStreamCbFunc(OnRecord);
    NQ_SetNetStatus(4);
    int iRet = 1;
    if (NQ_Start() == 0) {
        TrasPeer_LoadDeviceList();
        const int64_t llDeadline = Quil_Time() + iSeconds;
        if (!Await(g_bUsable, llDeadline)) {
            std::fprintf(stderr, "mdtool download: the device's slot never became usable\n");
        } else if (NQ_GetPeerRecordSliceList(Quil_GetSessionId(), g_did.c_str(), 0, listFrom.c_str(), 30) != 0 ||
                   !Await(g_bListed, llDeadline)) {
            std::fprintf(stderr, "mdtool download: no slice list\n");
        } else {
            g_uiPlayId = NQ_DownRecordStreamByTime(g_did.c_str(), 0, from.c_str(), to.c_str(), out.c_str());
            Line("download " + std::to_string(g_uiPlayId.load()));
            if (g_uiPlayId != 0 && Await(g_bDone, llDeadline)) {
                Line("download-end " + std::to_string(g_uiPlayId.load()));
                iRet = 0;
            }
        }
        NQ_Stop();
    }
    NQ_Destroy();
    AccountGroup_FillSlots(nullptr);
    nqfake::RemoveSeams();
    return iRet;
}
