// mdtool download: a memory-card download by time from a device on the local network, through the media exports.
// mdtool record-live: a live recording of a stream the tool produces itself, faster than real time.
//
//   mdtool download --work DIR --token TOKEN --device GID:DID --list-from TIME --from TIME --to TIME --out DIR
//                   [--seconds N]
//
// The SDK starts on the local network only, with the group's device handed in as the account's sign-in would hand
// it; once the device's slot is usable, NQ_GetPeerRecordSliceList fills the record-axis cache from --list-from
// ("slices N" when its answer came), then NQ_DownRecordStreamByTime writes the range into --out. Every report is a
// line: "progress DONE TOTAL", "file ID PATH CODE", "record ID PATH"; "download-end ID" once done reached total.
//
//   mdtool record-live --work DIR --video ES.h264 --alaw A.alaw --seconds N --out NAME [--streams K]
//                      [--jump-at SECONDS]
//
// A live stream opened by NQ_CreatLiveStream over a stand-in of the device's slot (the play wire), fed into the
// play caches from the Annex-B file and the A-law file looped to N seconds of stamps (K streams of the same video
// for a task of all cameras; --jump-at leaves a 1 s hole in the stamps of video and audio there), with the media
// task's pass run after each frame and the play readers drained through NQ_GetVideoFrame and NQ_GetAudioFrame as a
// player would. NQ_RecordLiveStream writes NAME from the start, NQ_StopRecordLiveStream ends it; each finished file
// is a line "record ID PATH".
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>
#include <mutex>
#include <string>

#include "account/account_seam.h"
#include "kesta.h"
#include "mdtool.h"
#include "nimbal.h"
#include "quil.h"
#include "seam_fakes.h"
#include "media/md_cache.h"
#include "media/md_play_task.h"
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
        if (opt == "--work")
            work = v;
        else if (opt == "--token")
            token = v;
        else if (opt == "--device")
            device = v;
        else if (opt == "--list-from")
            listFrom = v;
        else if (opt == "--from")
            from = v;
        else if (opt == "--to")
            to = v;
        else if (opt == "--out")
            out = v;
        else if (opt == "--seconds")
            iSeconds = std::atoi(v.c_str());
        else
            return Usage();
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

namespace {

const char *const kLiveDid = "MDTOOLREC0001";
int g_iLiveStreams = 1;

int LivePeer(const char *, int *piUsable, int *piAsleep, int *piLegacy) {
    *piUsable = 1;
    *piAsleep = 0;
    *piLegacy = 0;
    return 0;
}
int LiveCreate(const char *, int32_t, int32_t, int32_t, int32_t, int32_t) { return 301; }
int LiveStop(const char *, uint16_t) { return 0; }
int LiveCameras(const char *, int32_t) { return g_iLiveStreams; }
int LiveNoRestriction(const char *, uint32_t *f, uint32_t *l) {
    *f = 0;
    *l = 0;
    return 0;
}

std::vector<uint8_t> Load(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Annex-B access units (parameter sets kept with the picture they precede), each with its key-frame flag.
struct Unit {
    size_t uiOff, uiLen;
    bool bKey;
};
std::vector<Unit> AccessUnits(const std::vector<uint8_t> &d) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= d.size(); ++i) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            starts.push_back(i > 0 && d[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    }
    std::vector<Unit> units;
    size_t cur = SIZE_MAX;
    bool bSlice = false, bKey = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        const size_t s = starts[n];
        const size_t head = s + (d[s + 2] == 1 ? 3 : 4);
        const int type = head < d.size() ? d[head] & 0x1F : 0;
        if (cur != SIZE_MAX && bSlice && (type == 1 || type == 5 || type == 6 || type == 7 || type == 8 || type == 9)) {
            units.push_back({cur, s - cur, bKey});
            cur = SIZE_MAX;
            bSlice = bKey = false;
        }
        if (cur == SIZE_MAX) cur = s;
        if (type == 1 || type == 5) {
            bSlice = true;
            bKey = bKey || type == 5;
        }
    }
    if (cur != SIZE_MAX) units.push_back({cur, d.size() - cur, bKey});
    return units;
}

void OnLiveRecord(uint32_t uiId, const char *pcPath) { Line("record " + std::to_string(uiId) + " " + pcPath); }

void DrainPlayer(uint32_t uiPlayId, int iStreams) {
    uint8_t *p = nullptr;
    uint32_t uiLen = 0, uiType = 0, uiPlay = 0, uiPending = 0, uiSrc = 0;
    for (int i = 0; i < iStreams; ++i) {
        while (NQ_GetVideoFrame(uiPlayId, &p, &uiLen, &uiType, &uiPlay, &uiPending, i, &uiSrc) == 0 && uiLen > 0) {
        }
    }
    while (NQ_GetAudioFrame(uiPlayId, &p, &uiLen, &uiPlay, &uiPending, &uiSrc) == 0 && uiLen > 0) {
    }
}

}  // namespace

int mdtool_record_live_main(int argc, char **argv) {
    std::string work, video, alaw, out;
    int iSeconds = 0, iJumpAt = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i], v = argv[i + 1];
        if (opt == "--work")
            work = v;
        else if (opt == "--video")
            video = v;
        else if (opt == "--alaw")
            alaw = v;
        else if (opt == "--out")
            out = v;
        else if (opt == "--seconds")
            iSeconds = std::atoi(v.c_str());
        else if (opt == "--streams")
            g_iLiveStreams = std::atoi(v.c_str());
        else if (opt == "--jump-at")
            iJumpAt = std::atoi(v.c_str());
        else
            return Usage();
    }
    const std::vector<uint8_t> es = Load(video), audio = Load(alaw);
    const std::vector<Unit> units = AccessUnits(es);
    if (work.empty() || out.empty() || iSeconds <= 0 || units.empty() || audio.size() < 320 || g_iLiveStreams < 1 ||
        g_iLiveStreams > MD_STREAMS || (argc % 2) == 0) {
        std::fprintf(stderr,
                     "usage: mdtool record-live --work DIR --video ES.h264 --alaw A.alaw --seconds N --out NAME "
                     "[--streams K] [--jump-at SECONDS]\n");
        return 2;
    }
    Quil_TestClockSet(1800000000000LL);  // the media task's passes are run here, not by its thread
    if (NQ_Init(work.c_str(), work.c_str()) != 0) {
        std::fprintf(stderr, "mdtool record-live: the SDK did not initialise\n");
        return 1;
    }
    stru_MD_PLAY_WIRE w{};
    w.pfunPeerState = LivePeer;
    w.pfunCreateLive = LiveCreate;
    w.pfunStopPlay = LiveStop;
    w.pfunCameraCount = LiveCameras;
    w.pfunPlayRestriction = LiveNoRestriction;
    Md_SetPlayWire(&w);
    NQ_SetRecordAliveStreamCbFunc(OnLiveRecord);
    const uint32_t uiCam = g_iLiveStreams > 1 ? MD_ALL_CAMS : 0;
    const uint32_t uiPlayId = NQ_CreatLiveStream(kLiveDid, 1, 0, static_cast<int>(uiCam), 0);
    int iRet = 1;
    if (uiPlayId != 0) {
        stru_NQ_VIDEO_PARAM vp{};
        vp.uiEncType = 2;
        vp.uiFrameRate = 25;
        vp.uiInterval = 25;
        std::vector<stru_MD_VPLAY_WRITE_HANDLE *> vw;
        for (int i = 0; i < g_iLiveStreams; ++i)
            vw.push_back(Md_VideoPlayCreatWriteHandle(kLiveDid, 301 * 16 + i, &vp));
        stru_NQ_AUDIO_PARAM ap{2, 8000, 1, 16};
        stru_MD_APLAY_WRITE_HANDLE *aw = Md_AudioPlayCreatWriteHandle(kLiveDid, 301, &ap);
        Md_NtyPlayStatus(kLiveDid, 301, 1, 0);
        iRet = NQ_RecordLiveStream(uiPlayId, out.c_str()) == 0 ? 0 : 1;
        uint32_t uiTs = 1000;
        const int iFrames = iSeconds * 25;
        for (int n = 0; n < iFrames && iRet == 0; ++n) {
            const Unit &u = units[static_cast<size_t>(n) % units.size()];
            for (int i = 0; i < g_iLiveStreams; ++i) {
                uint8_t *p = nullptr;
                for (int tries = 0; (p = Md_VideoPlayGetFrameBuff(vw[i], static_cast<uint32_t>(u.uiLen))) == nullptr;
                     ++tries) {
                    if (tries > 1000) {
                        std::fprintf(stderr, "mdtool record-live: frame %d refused\n", n);
                        iRet = 1;
                        break;
                    }
                    Quil_TestClockAdvance(10);
                    Md_MngTask_LoopOnce();
                    DrainPlayer(uiPlayId, g_iLiveStreams);
                }
                if (p == nullptr) break;
                std::memcpy(p, es.data() + u.uiOff, u.uiLen);
                Md_VideoPlaySetFrameInfo(vw[i], static_cast<uint32_t>(u.uiLen), u.bKey ? 1 : 0, uiTs, 0);
            }
            const size_t off = (static_cast<size_t>(n) * 320) % (audio.size() / 320 * 320);
            if (uint8_t *p = Md_AudioPlayGetFrameBuff(aw, 320)) {
                std::memcpy(p, audio.data() + off, 320);
                Md_AudioPlaySetFrameInfo(aw, 320, uiTs, 0);
            }
            Quil_TestClockAdvance(10);
            Md_MngTask_LoopOnce();
            DrainPlayer(uiPlayId, g_iLiveStreams);
            uiTs += 40;
            if (n + 1 == iJumpAt * 25) uiTs += 1000;
        }
        Md_MngTask_LoopOnce();
        if (NQ_StopRecordLiveStream(uiPlayId) != 0) iRet = 1;
        Md_MngTask_LoopOnce();
        NQ_StopStream(uiPlayId);
        for (int i = 0; i < 25; ++i) Md_MngTask_LoopOnce();
        for (auto *h : vw) Md_VideoPlayDestroyWriteHandle(h);
        MD_AudioPlayFreeMemBuff(aw);
    }
    Md_SetPlayWire(nullptr);
    NQ_Destroy();
    Quil_TestClockReset();
    return iRet;
}
