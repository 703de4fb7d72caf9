// nimbal-probe: starts the SDK against a cloud and prints every server-status callback as one line "<status> <code>".
//
//   nimbal-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]
//
// Until the account side is built, its values (sign-in address, owner token, link address and ciphers) live in the
// seams' in-memory fakes, which is what the account module will hold. The SDK's own log goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "account/account_seam.h"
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
        } else {
            return Usage();
        }
    }
    if (work.empty() || sign.empty() || token.empty() || (argc % 2) == 0) {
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
    NQ_SetLocalSignAddr(sign.c_str());
    NQ_SetNetStatus(2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "nimbal-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        usleep(100 * 1000);
    }
    NQ_Stop();
    NQ_Destroy();
    Account_SetSeverStatusCb(nullptr);
    nqfake::RemoveSeams();
    return 0;
}
