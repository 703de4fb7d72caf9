// nimbal-probe: starts the SDK against a cloud and prints every server-status callback as one line "<status> <code>".
//
//   nimbal-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]
//                [--device GID:DID[:SECRET]]... [--custom FILE]
//
// Without --sign only the local network runs (network type 4). Each --device is a device of the user's groups; the
// device status, P2P result and LAN search callbacks print "status GID NAME STATUS", "p2p DID STATUS LOCAL PEER" and
// "lan GID CTEI DID IP OSTYPE DEVTYPE". With --custom the file's bytes go to every device once its slot is usable,
// and "custom DID RESULT" is printed.
//
// Until the account side is built, its values (sign-in address, owner token, link address and ciphers) live in the
// seams' in-memory fakes, which is what the account module will hold. The SDK's own log goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"
#include "kesta.h"
#include "nimbal.h"
#include "quil.h"
#include "seam_fakes.h"

namespace {

std::atomic<bool> g_bStop{false};

void OnSignal(int) { g_bStop = true; }

void OnStatus(int iStatus, int iCode) {
    std::printf("%d %d\n", iStatus, iCode);
    std::fflush(stdout);
}

struct GroupDevice {
    std::string gid, did, secret;
};
std::vector<GroupDevice> g_devices;
std::vector<uint8_t> g_custom;
std::mutex g_printMutex;
std::set<std::string> g_usable;  // devices whose slot was reported usable, under g_printMutex

int ForEachGroupDevice(PFUN_CFG_GROUP_DEV_VISIT pfunVisit, void *pvUser) {
    for (const GroupDevice &d : g_devices) {
        stru_CFG_GROUP_DEV_VIEW v = {d.gid.c_str(), d.did.c_str(), d.secret.c_str(), "", 1, 1, 1};
        pfunVisit(&v, pvUser);
    }
    return static_cast<int>(g_devices.size());
}

void OnDeviceStatus(const char *pcGid, const char *pcName, uint32_t uiStatus) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("status %s %s %u\n", pcGid, pcName, uiStatus);
    std::fflush(stdout);
    if (uiStatus == 5) {
        g_usable.insert(pcName);
    }
}

void OnP2p(const char *pcDid, uint32_t uiStatus, uint32_t uiLocal, uint32_t uiPeer) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("p2p %s %u %u %u\n", pcDid, uiStatus, uiLocal, uiPeer);
    std::fflush(stdout);
}

void OnLan(const char *pcGid, const char *pcCtei, const char *pcDid, const char *pcIp, uint32_t uiOs, uint32_t uiType) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("lan %s %s %s %s %u %u\n", pcGid, pcCtei[0] ? pcCtei : "-", pcDid, pcIp, uiOs, uiType);
    std::fflush(stdout);
}

// Sends the custom data once to every device that became usable.
void SendCustom(std::set<std::string> *pDone) {
    std::set<std::string> usable;
    {
        std::lock_guard<std::mutex> lock(g_printMutex);
        usable = g_usable;
    }
    for (const std::string &did : usable) {
        if (g_custom.empty() || pDone->count(did)) {
            continue;
        }
        int iRet = TrasPeer_SendCustomData(TrasPeer_FindNode(did.c_str()), g_custom.data(),
                                           static_cast<uint16_t>(g_custom.size()));
        if (iRet > 0) {
            pDone->insert(did);
        }
        std::lock_guard<std::mutex> lock(g_printMutex);
        std::printf("custom %s %d\n", did.c_str(), iRet);
        std::fflush(stdout);
    }
}

int Usage() {
    std::fprintf(stderr, "usage: nimbal-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    std::string work, sign, ca, token;
    int iSeconds = 60;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string opt = argv[i];
        if (opt == "--work") {
            work = argv[i + 1];
        } else if (opt == "--sign") {
            sign = argv[i + 1];
        } else if (opt == "--ca") {
            ca = argv[i + 1];
        } else if (opt == "--token") {
            token = argv[i + 1];
        } else if (opt == "--seconds") {
            iSeconds = std::atoi(argv[i + 1]);
        } else if (opt == "--device") {
            std::string v = argv[i + 1];
            size_t a = v.find(':');
            size_t b = a == std::string::npos ? a : v.find(':', a + 1);
            if (a == std::string::npos) {
                return Usage();
            }
            g_devices.push_back({v.substr(0, a), v.substr(a + 1, b == std::string::npos ? b : b - a - 1),
                                 b == std::string::npos ? "" : v.substr(b + 1)});
        } else if (opt == "--custom") {
            std::ifstream f(argv[i + 1], std::ios::binary);
            g_custom.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        } else {
            return Usage();
        }
    }
    if (work.empty() || token.empty() || (argc % 2) == 0) {
        return Usage();
    }
    signal(SIGTERM, OnSignal);
    signal(SIGINT, OnSignal);

    nqfake::InstallSeams();
    nqfake::GetState().userToken = token;
    // Outside a namespace the LAN search stays on loopback and no gateway is searched.
    const char *apcLocal[] = {"127.0.0.1"};
    Quil_TestSetLocalAddrs(apcLocal, 1);
    Quil_TestSetBroadcastAddr("127.0.0.1");
    Quil_TestSetMulticastAddr("127.0.0.1");
    Kesta_UpnpTestSetSearchOff(1);
    if (NQ_SetCaFile(ca.c_str()) != 0 || NQ_Init(work.c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "nimbal-probe: the SDK did not initialise\n");
        return 1;
    }
    Account_SetSeverStatusCb(OnStatus);
    stru_ACCOUNT_GROUP_SLOTS struGroups = {ForEachGroupDevice, nullptr};
    AccountGroup_FillSlots(&struGroups);
    NQ_SetDeviceStatusCbFunc(OnDeviceStatus);
    NQ_SetDeviceP2pResultCbFunc(OnP2p);
    NQ_SetLanSearchCallback(OnLan);
    if (!sign.empty()) {
        NQ_SetLocalSignAddr(sign.c_str());
    }
    NQ_SetNetStatus(sign.empty() ? 4 : 2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "nimbal-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    // The group's devices get their nodes as the link's sign-in would give them.
    TrasPeer_LoadDeviceList();
    std::set<std::string> customDone;
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        usleep(100 * 1000);
        SendCustom(&customDone);
    }
    NQ_Stop();
    NQ_Destroy();
    AccountGroup_FillSlots(nullptr);
    Account_SetSeverStatusCb(nullptr);
    nqfake::RemoveSeams();
    return 0;
}
