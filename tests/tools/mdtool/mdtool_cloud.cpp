// mdtool's cloud subcommands, on the SDK's public exports only:
//   play-cloud --work W --ca CA --sign ADDR --token T --uid U --did D --time "YYYY-MM-DD hh:mm:ss" --out FILE
//              [--seconds S]
//       signs in with the token, asks the day's cloud slice list, plays the cloud stream at the time and writes
//       every video frame of camera 0 to FILE; prints "status <id> <status> <value>" lines.
//   cloud-file --work W --ca CA --sign ADDR --token T --uid U --did D (--fileid F | --time T) [--seconds S]
//       downloads one cloud picture; prints "file <id> <path|null> <code>".
//   cloud-list --work W --ca CA --sign ADDR --token T --uid U --did D --day YYYY-MM-DD [--calendar FROM] [--again 1]
//       [--seconds S]
//       signs in, asks the calendar from FROM (with --calendar) and the day's cloud slice list; prints
//       "calendar <id> <code> <days...>", "slices <id> <code> <count>" and one "slice <start> <duration>" per slice.
//       With --again it then prints "ready", waits for a line on its input and asks the day's list once more.
// The list and file callbacks come through the media API's setters; an SDK without them cannot answer, and the
// subcommands then end with 77 (skipped) instead of waiting.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "nimbal.h"
#include "quil.h"

extern "C" {
// The media API's callback setters, declared weakly until every SDK build has them.
__attribute__((weak)) int NQ_SetMediaAxisInfCbFuncs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunList,
                                                    uint32_t uiValue);
__attribute__((weak)) int NQ_SetDownFileCbFunc(void (*pfunCb)(uint32_t, const char *, int));
}

namespace {

std::atomic<int> g_iLink{0};
std::atomic<int> g_iListCode{-2};
std::atomic<int> g_iFileCode{-2};
std::atomic<int> g_iOver{0};

void OnServer(int iStatus, int iCode) {
    g_iLink = iStatus;
    std::printf("server %d %d\n", iStatus, iCode);
    std::fflush(stdout);
}
std::atomic<int> g_iCalCode{-2};
std::atomic<bool> g_bPrintSlices{false};

void OnList(uint32_t uiId, struct stru_QUIL_LIST *pstruList, int iCode) {
    std::printf("slices %u %d %u\n", uiId, iCode, pstruList != nullptr ? *reinterpret_cast<uint32_t *>(pstruList) : 0u);
    stru_QUIL_LIST_ITER it;
    for (void *p = g_bPrintSlices ? Quil_ListLoopHead(pstruList, &it) : nullptr; p != nullptr;
         p = Quil_ListLoopNext(pstruList, &it)) {
        const auto *n = static_cast<const stru_NQ_MEDIA_SLICE_NODE *>(p);
        std::printf("slice %.32s %u\n", n->StartTime, n->Duration);
    }
    std::fflush(stdout);
    g_iListCode = iCode;
}
void OnCalendar(uint32_t uiId, struct stru_QUIL_LIST *pstruList, int iCode) {
    std::printf("calendar %u %d", uiId, iCode);
    stru_QUIL_LIST_ITER it;
    for (void *p = Quil_ListLoopHead(pstruList, &it); p != nullptr; p = Quil_ListLoopNext(pstruList, &it)) {
        std::printf(" %.16s", static_cast<const stru_NQ_CALENDER_NODE *>(p)->acDay);
    }
    std::printf("\n");
    std::fflush(stdout);
    g_iCalCode = iCode;
}
void OnPlay(uint32_t uiId, int iStatus, int iValue) {
    std::printf("status %u %d %d\n", uiId, iStatus, iValue);
    std::fflush(stdout);
    if (iStatus == 10 || (iStatus == 1 && iValue != 0)) g_iOver = 1;
}
void OnFile(uint32_t uiId, const char *pcPath, int iCode) {
    std::printf("file %u %s %d\n", uiId, pcPath != nullptr ? pcPath : "null", iCode);
    g_iFileCode = iCode;
}

template <typename P>
bool WaitFor(P pred, int iSeconds) {
    for (int i = 0; i < iSeconds * 100; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return pred();
}

}  // namespace

int mdtool_cloud_main(int argc, char **argv) {
    if (argc < 1) return 2;
    const std::string cmd = argv[0];
    std::map<std::string, std::string> a;
    for (int i = 1; i + 1 < argc; i += 2) a[argv[i]] = argv[i + 1];
    const int iSeconds = a.count("--seconds") ? std::atoi(a["--seconds"].c_str()) : 30;
    if (cmd != "play-cloud" && cmd != "cloud-file" && cmd != "cloud-list") return 2;
    if (NQ_SetMediaAxisInfCbFuncs == nullptr || NQ_SetDownFileCbFunc == nullptr) {
        std::fprintf(stderr, "mdtool: this SDK has no media callback setters\n");
        return 77;
    }
    if (NQ_SetCaFile(a["--ca"].c_str()) != 0 || NQ_Init(a["--work"].c_str(), a["--work"].c_str()) != 0) return 1;
    NQ_SetSeverStatus(OnServer);
    NQ_SetPlayMediaStatusCbFunc(OnPlay);
    NQ_SetMediaAxisInfCbFuncs(OnCalendar, OnList, 0);
    NQ_SetDownFileCbFunc(OnFile);
    NQ_SetLocalSignAddr(a["--sign"].c_str());
    NQ_SetUserLoginInfByQrcode(a["--token"].c_str(), a["--uid"].c_str());
    NQ_SetNetStatus(2);
    int iRet = 1;
    if (NQ_Start() == 0 && WaitFor([] { return g_iLink == 4; }, iSeconds)) {
        const std::string did = a["--did"];
        if (cmd == "cloud-list") {
            g_bPrintSlices = true;
            const std::string day = a["--day"];
            bool bOk = !a.count("--calendar") ||
                       (NQ_GetCloudMediaCalender(2, did.c_str(), 0, a["--calendar"].c_str()) == 0 &&
                        WaitFor([] { return g_iCalCode != -2; }, iSeconds));
            bOk = bOk && NQ_GetCloudMediaSliceList(1, did.c_str(), 0, day.c_str()) == 0 &&
                  WaitFor([] { return g_iListCode != -2; }, iSeconds);
            if (bOk && a.count("--again")) {
                std::printf("ready\n");
                std::fflush(stdout);
                char acLine[64];
                g_iListCode = -2;
                bOk = std::fgets(acLine, sizeof(acLine), stdin) != nullptr &&
                      NQ_GetCloudMediaSliceList(3, did.c_str(), 0, day.c_str()) == 0 &&
                      WaitFor([] { return g_iListCode != -2; }, iSeconds);
            }
            iRet = bOk ? 0 : 3;
        } else if (cmd == "cloud-file") {
            const char *fid = a.count("--fileid") ? a["--fileid"].c_str() : "";
            const char *ft = a.count("--time") ? a["--time"].c_str() : "";
            if (NQ_DownOneCloudJpgFile(1, did.c_str(), fid, ft) == 0 &&
                WaitFor([] { return g_iFileCode != -2; }, iSeconds)) {
                iRet = g_iFileCode == 0 ? 0 : 3;
            }
        } else {
            const std::string t = a["--time"];
            uint32_t uiPlay = 0;
            if (NQ_GetCloudMediaSliceList(1, did.c_str(), 0, t.substr(0, 10).c_str()) == 0 &&
                WaitFor([] { return g_iListCode != -2; }, iSeconds) &&
                (uiPlay = NQ_CreatCloudStream(did.c_str(), 0, t.c_str())) != 0) {
                FILE *out = std::fopen(a["--out"].c_str(), "wb");
                for (int i = 0; out != nullptr && i < iSeconds * 1000 && g_iOver == 0; ++i) {
                    uint8_t *p = nullptr;
                    uint32_t len = 0, type = 0, play = 0, pending = 0, ts = 0;
                    if (NQ_GetVideoFrame(uiPlay, &p, &len, &type, &play, &pending, 0, &ts) == 0 && len > 0) {
                        std::fwrite(p, 1, len, out);
                    } else {
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                if (out != nullptr) std::fclose(out);
                NQ_StopStream(uiPlay);
                iRet = g_iOver != 0 ? 0 : 3;
            }
        }
    }
    NQ_Stop();
    NQ_Destroy();
    return iRet;
}
