// nimbal-peer-probe: starts the SDK against a cloud and prints every server-status callback as one line "<status> <code>".
//
//   nimbal-peer-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]
//                [--device GID:DID[:SECRET]]... [--custom FILE]
//
// Without --sign only the local network runs (network type 4). Each --device is a device of the user's groups; the
// device status, P2P result and LAN search callbacks print "status GID NAME STATUS", "p2p DID STATUS LOCAL PEER" and
// "lan GID CTEI DID IP OSTYPE DEVTYPE". With --custom the file's bytes go to every device once its slot is usable,
// and "custom DID RESULT" is printed. With --live DIR a live stream (camera 0, stream 0, audio) is opened on every
// device once usable; its play caches are read into DIR/<DID>.h264 and DIR/<DID>.audio until no frame came for
// 3 s (or --live-seconds), then the stream is stopped: "live DID ID" and "live-end DID ID FRAMES BYTES AFRAMES
// ABYTES STOP". With --media HOST:PORT:KEY:IV the same through the media server at that address (signalling
// cipher AES with that key and IV): "media DID SESSION" and "media-live-end ...". With --sound FILE the file is pushed to every device once usable with NQ_PushSoundFile: "sound DID REQID RESULT",
// and "sound-done REQID CODE" when the device has it (the common answer callback). With --talk FILE a talk stream
// (NQ_PushAudioStream) is opened on every device once usable; once the device said yes and the microphone's reader
// is there, the file goes into NQ_WriteAudioFrame in frames of 700 bytes every 20 ms, then NQ_StopPushAudioStream:
// "talk DID PLAYID" and "talk-end DID PLAYID FRAMES STOP" ("talk-end DID PLAYID 0 refused" when it never opened).
//
// With --play DIR every device's live stream is opened through the media API instead (NQ_CreatLiveStreamEx right
// away, whether or not the device is usable yet; with --play-media HOST:PORT:KEY:IV through NQ_SetMultiMediaAddrInf
// and NQ_CreatMulMediaStream), pulled with NQ_GetVideoFrame and NQ_GetAudioFrame, the video decoded with
// Kesta_Ffmpeg_Video_DecodeFrame: DIR/<DID>.md5 gets the MD5 of each picture's planes packed as framemd5 packs
// them, one a line (--play-hash 0: "-"), DIR/<DID>.audio the audio frames. After 3 s without a frame NQ_StopStream ends it: "play DID
// PLAYID", "region DID RESULT" (NQ_SetStreamReginModelOpenFlag on, after the first frame of a peer stream) and
// "play-end DID PLAYID PICTURES AFRAMES STOP"; play statuses print "playstatus PLAYID STATUS VALUE". The
// probe ends once every stream has ended.
//
// The group data comes from the command line through the account side's group slots; the user token is handed to
// the account side as a QR sign-in would. The SDK's own log goes to stderr.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "account/account_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_request.h"
#include "media/md_cache.h"
#include "media/md_multimedia.h"
#include "kesta.h"
#include "nimbal.h"
#include "kesta.h"
#include "quil.h"
extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}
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
        stru_CFG_GROUP_DEV_VIEW v = {d.gid.c_str(), d.did.c_str(), d.secret.c_str(), "", 1, 1, 1, ""};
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

std::string g_liveDir;
int g_iLiveSeconds = 20;
std::string g_sound;
std::string g_talk;
std::atomic<int> g_iTalkSwitch{0};
std::mutex g_talkMutex;
std::map<uint32_t, int> g_talkStatus;  // play id -> the value of its status 1

void OnTalkSwitch(int iOn) { g_iTalkSwitch = iOn; }

void Print(const std::string &line) {
    std::lock_guard<std::mutex> lock(g_printMutex);
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Reads the play caches of one stream (keys id x 16 and id) into files until the source goes quiet, then stops it.
void ReadCaches(const std::string &did, const std::string &prefix, int iId, int (*pfunStop)(const std::string &, int)) {
    FILE *pVideo = std::fopen((g_liveDir + "/" + prefix + did + ".h264").c_str(), "wb");
    FILE *pAudio = std::fopen((g_liveDir + "/" + prefix + did + ".audio").c_str(), "wb");
    stru_MD_PLAY_READ_HANDLE *pstruVideo = nullptr;
    stru_MD_PLAY_READ_HANDLE *pstruAudio = nullptr;
    long long llFrames = 0, llBytes = 0, llAFrames = 0, llABytes = 0;
    uint32_t uiStart = Quil_GetTickCount(), uiLast = uiStart;
    static const uint8_t kEnd[4] = {0, 0, 0, 1};
    while (!g_bStop && Quil_GetTickCount() - uiStart < static_cast<uint32_t>(g_iLiveSeconds) * 1000u) {
        if (pstruVideo == nullptr) pstruVideo = Md_VideoPlayCreatReadHandle(did.c_str(), static_cast<uint32_t>(iId) * 16);
        if (pstruAudio == nullptr) pstruAudio = Md_AudioPlayCreatReadHandle(did.c_str(), static_cast<uint32_t>(iId));
        bool bAny = false;
        uint8_t *p = nullptr;
        uint8_t ucType = 0;
        uint32_t uiTs = 0, uiPending = 0;
        int n = 0;
        while (pstruVideo != nullptr && (n = Md_VideoPlayReadFrame(pstruVideo, &p, &ucType, &uiTs, &uiPending)) != 0) {
            if (n < 0 && n != MD_READ_INFO) break;
            if (n == MD_READ_INFO || (n == 4 && uiTs == 0 && std::memcmp(p, kEnd, 4) == 0)) continue;
            std::fwrite(p, 1, static_cast<size_t>(n), pVideo);
            llFrames += 1;
            llBytes += n;
            bAny = true;
        }
        while (pstruAudio != nullptr && (n = Md_AudioPlayReadFrame(pstruAudio, &p, &uiTs, &uiPending)) != 0) {
            if (n < 0 && n != MD_READ_INFO) break;
            if (n == MD_READ_INFO) continue;
            std::fwrite(p, 1, static_cast<size_t>(n), pAudio);
            llAFrames += 1;
            llABytes += n;
            bAny = true;
        }
        if (bAny) uiLast = Quil_GetTickCount();
        if (llFrames > 0 && Quil_GetTickCount() - uiLast > 3000) break;
        usleep(2000);
    }
    int iStop = pfunStop(did, iId);
    if (pstruVideo != nullptr) Md_VideoPlayDestroyReadHandle(pstruVideo);
    if (pstruAudio != nullptr) Md_AudioPlayDestroyReadHandle(pstruAudio);
    std::fclose(pVideo);
    std::fclose(pAudio);
    Print(prefix + "live-end " + did + " " + std::to_string(iId) + " " + std::to_string(llFrames) + " " +
          std::to_string(llBytes) + " " + std::to_string(llAFrames) + " " + std::to_string(llABytes) + " " +
          std::to_string(iStop));
}

void RunLive(std::string did) {
    int iId = Tras_CreateLiveStream(did.c_str(), 0, 0, 0, 1, 0);
    Print("live " + did + " " + std::to_string(iId));
    if (iId <= 0) return;
    ReadCaches(did, "", iId, [](const std::string &d, int i) { return Tras_StopPlay(d.c_str(), static_cast<uint16_t>(i)); });
}

// A live stream through the media server at host:port with the signalling key and IV.
std::string g_media;
void RunMedia(std::string did) {
    std::vector<std::string> parts;
    size_t uiAt = 0;
    for (size_t uiNext; (uiNext = g_media.find(':', uiAt)) != std::string::npos; uiAt = uiNext + 1) {
        parts.push_back(g_media.substr(uiAt, uiNext - uiAt));
    }
    parts.push_back(g_media.substr(uiAt));
    if (parts.size() != 4) return;
    stru_NQ_MULTIMEDIA_ADDR_INF a = {};
    a.MediaPort = static_cast<uint16_t>(std::atoi(parts[1].c_str()));
    a.EncType = 0x31;
    std::snprintf(a.MediaIP, sizeof(a.MediaIP), "%s", parts[0].c_str());
    std::snprintf(a.ResourceID, sizeof(a.ResourceID), "%s", "res1");
    std::memcpy(a.EncKey, parts[2].data(), std::min(parts[2].size(), sizeof(a.EncKey)));
    std::memcpy(a.EncLoad, parts[3].data(), std::min(parts[3].size(), sizeof(a.EncLoad)));
    MultiMedia_SetAddrInf(did.c_str(), &a);
    int iId = static_cast<int>(MultiMedia_CreatStream(did.c_str(), 0, 0, 1, 0));
    Print("media " + did + " " + std::to_string(iId));
    if (iId <= 0) return;
    ReadCaches(did, "media-", iId, [](const std::string &, int i) { return MultiMedia_CloseStream(static_cast<uint32_t>(i)); });
}

// ---- live streams through the media API ----

std::string g_playDir;
std::string g_playMedia;
std::atomic<int> g_iPlaysEnded{0};
bool g_bPlayHash = true;  // --play-hash 0: a "-" line per picture instead of its MD5 (benchmarks time the SDK alone)

void OnCommonRsp(uint32_t uiReqId, int iCode) {
    Print("sound-done " + std::to_string(uiReqId) + " " + std::to_string(iCode));
}

void OnPlayStatus(uint32_t uiPlayId, int iStatus, int iValue) {
    if (iStatus == 1) {
        std::lock_guard<std::mutex> lock(g_talkMutex);
        g_talkStatus[uiPlayId] = iValue;
    }
    Print("playstatus " + std::to_string(uiPlayId) + " " + std::to_string(iStatus) + " " + std::to_string(iValue));
}

// The picture's planes packed without padding (as framemd5 packs yuv420p), as hex MD5.
std::string PictureMd5(unsigned char *apucPlane[3], const int aiLine[3], int iWidth, int iHeight) {
    AVMD5 *pCtx = av_md5_alloc();
    av_md5_init(pCtx);
    for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? iWidth : (iWidth + 1) / 2;
        const int h = p == 0 ? iHeight : (iHeight + 1) / 2;
        for (int y = 0; y < h; ++y) av_md5_update(pCtx, apucPlane[p] + static_cast<size_t>(y) * aiLine[p], w);
    }
    uint8_t sum[16];
    av_md5_final(pCtx, sum);
    av_free(pCtx);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
    return hex;
}

bool MediaAddr(const std::string &did, const std::string &spec) {
    std::vector<std::string> parts;
    size_t uiAt = 0;
    for (size_t uiNext; (uiNext = spec.find(':', uiAt)) != std::string::npos; uiAt = uiNext + 1) {
        parts.push_back(spec.substr(uiAt, uiNext - uiAt));
    }
    parts.push_back(spec.substr(uiAt));
    if (parts.size() != 4) return false;
    stru_NQ_MULTIMEDIA_ADDR_INF a = {};
    a.MediaPort = static_cast<uint16_t>(std::atoi(parts[1].c_str()));
    a.EncType = 0x31;
    std::snprintf(a.MediaIP, sizeof(a.MediaIP), "%s", parts[0].c_str());
    std::snprintf(a.ResourceID, sizeof(a.ResourceID), "%s", "res1");
    std::memcpy(a.EncKey, parts[2].data(), std::min(parts[2].size(), sizeof(a.EncKey)));
    std::memcpy(a.EncLoad, parts[3].data(), std::min(parts[3].size(), sizeof(a.EncLoad)));
    return NQ_SetMultiMediaAddrInf(did.c_str(), &a) == 0;
}

void RunPlay(std::string did) {
    uint32_t uiPlayId = 0;
    if (!g_playMedia.empty()) {
        if (!MediaAddr(did, g_playMedia)) return;
        // The media server's node logs in on its own thread; the stream opens once it runs.
        for (int i = 0; i < 200 && !g_bStop && uiPlayId == 0; ++i) {
            uiPlayId = NQ_CreatMulMediaStream(did.c_str(), 1, 0, 0, 0);
            if (uiPlayId == 0) usleep(100 * 1000);
        }
    } else {
        uiPlayId = NQ_CreatLiveStreamEx(did.c_str(), 1, 0, 0, 0, 0);
    }
    Print("play " + did + " " + std::to_string(uiPlayId));
    if (uiPlayId == 0) {
        ++g_iPlaysEnded;
        return;
    }
    FILE *pMd5 = std::fopen((g_playDir + "/" + did + ".md5").c_str(), "w");
    FILE *pAudio = std::fopen((g_playDir + "/" + did + ".audio").c_str(), "wb");
    ST_KESTA_AV_DECODER *pDec = Kesta_Ffmpeg_Video_DecoderAlloc(1);
    long long llPictures = 0, llAFrames = 0;
    bool bRegionAsked = !g_playMedia.empty();  // region data travels on a stream channel only
    uint32_t uiStart = Quil_GetTickCount(), uiLast = 0;
    while (!g_bStop && Quil_GetTickCount() - uiStart < static_cast<uint32_t>(g_iLiveSeconds) * 1000u) {
        bool bAny = false;
        uint8_t *p = nullptr;
        uint32_t uiLen = 0;
        int iRet = 0;
        while ((iRet = NQ_GetVideoFrame(uiPlayId, &p, &uiLen, nullptr, nullptr, nullptr, 0, nullptr)) == 0 &&
               uiLen > 0) {
            bAny = true;
            unsigned char *apucPlane[3] = {};
            int aiLine[3] = {}, iW = 0, iH = 0, iFmt = 0;
            if (Kesta_Ffmpeg_Video_DecodeFrame(pDec, p, uiLen, apucPlane, aiLine, &iW, &iH, &iFmt) > 0) {
                std::fprintf(pMd5, "%s\n", g_bPlayHash ? PictureMd5(apucPlane, aiLine, iW, iH).c_str() : "-");
                ++llPictures;
            }
        }
        while (NQ_GetAudioFrame(uiPlayId, &p, &uiLen, nullptr, nullptr, nullptr) == 0 && uiLen > 0) {
            std::fwrite(p, 1, uiLen, pAudio);
            ++llAFrames;
            bAny = true;
        }
        if (bAny) uiLast = Quil_GetTickCount();
        if (bAny && !bRegionAsked) {
            bRegionAsked = true;
            Print("region " + did + " " + std::to_string(NQ_SetStreamReginModelOpenFlag(uiPlayId, 1)));
        }
        if (uiLast != 0 && Quil_GetTickCount() - uiLast > 3000) break;
        usleep(10000);  // a player's pace: frames come every 40 ms
    }
    int iStop = NQ_StopStream(uiPlayId);
    Kesta_Ffmpeg_Video_DecoderFree(pDec);
    std::fclose(pMd5);
    std::fclose(pAudio);
    Print("play-end " + did + " " + std::to_string(uiPlayId) + " " + std::to_string(llPictures) + " " +
          std::to_string(llAFrames) + " " + std::to_string(iStop));
    ++g_iPlaysEnded;
}

void RunTalk(std::string did) {
    std::ifstream f(g_talk, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    stru_NQ_AUDIO_PARAM struParam = {1, 8000, 1, 16};
    NQ_SetAudioParameter(&struParam);
    const uint32_t uiPlayId = NQ_PushAudioStream(did.c_str());
    Print("talk " + did + " " + std::to_string(uiPlayId));
    if (uiPlayId == 0) {
        Print("talk-end " + did + " 0 0 refused");
        return;
    }
    bool bOpen = false;
    for (int i = 0; i < 1000 && !g_bStop && !bOpen; ++i) {
        usleep(10 * 1000);
        std::lock_guard<std::mutex> lock(g_talkMutex);
        auto it = g_talkStatus.find(uiPlayId);
        bOpen = it != g_talkStatus.end() && it->second == 0 && g_iTalkSwitch == 1;
    }
    if (!bOpen) {
        Print("talk-end " + did + " " + std::to_string(uiPlayId) + " 0 refused");
        return;
    }
    const size_t kFrame = 700;
    int iFrames = 0;
    for (size_t uiAt = 0; uiAt < data.size() && !g_bStop; uiAt += kFrame) {
        const int iLen = static_cast<int>(std::min(kFrame, data.size() - uiAt));
        NQ_WriteAudioFrame(data.data() + uiAt, iLen, static_cast<uint32_t>(iFrames) * 20u);
        ++iFrames;
        usleep(20 * 1000);
    }
    // The last pieces and their acknowledgements go on the SDK's threads.
    usleep(1500 * 1000);
    const int iStop = NQ_StopPushAudioStream(uiPlayId);
    usleep(1000 * 1000);
    Print("talk-end " + did + " " + std::to_string(uiPlayId) + " " + std::to_string(iFrames) + " " +
          std::to_string(iStop));
}

// Starts the live readers and sound pushes of devices that became usable.
void StartStreams(std::set<std::string> *pDone, std::vector<std::thread> *pThreads) {
    std::set<std::string> usable;
    {
        std::lock_guard<std::mutex> lock(g_printMutex);
        usable = g_usable;
    }
    for (const std::string &did : usable) {
        if (pDone->count(did)) continue;
        pDone->insert(did);
        if (!g_liveDir.empty()) pThreads->emplace_back(RunLive, did);
        if (!g_talk.empty()) pThreads->emplace_back(RunTalk, did);
        if (!g_sound.empty()) {
            const uint32_t uiReqId = NQ_GetOneReqId();
            Print("sound " + did + " " + std::to_string(uiReqId) + " " +
                  std::to_string(NQ_PushSoundFile(uiReqId, did.c_str(), g_sound.c_str())));
        }
    }
}

int Usage() {
    std::fprintf(stderr, "usage: nimbal-peer-probe --work DIR --sign HOST[:PORT] --ca CA.pem --token TOKEN [--seconds N]\n");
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
        } else if (opt == "--live") {
            g_liveDir = argv[i + 1];
        } else if (opt == "--live-seconds") {
            g_iLiveSeconds = std::atoi(argv[i + 1]);
        } else if (opt == "--media") {
            g_media = argv[i + 1];
        } else if (opt == "--play") {
            g_playDir = argv[i + 1];
        } else if (opt == "--play-hash") {
            g_bPlayHash = std::atoi(argv[i + 1]) != 0;
        } else if (opt == "--play-media") {
            g_playMedia = argv[i + 1];
        } else if (opt == "--talk") {
            g_talk = argv[i + 1];
        } else if (opt == "--sound") {
            g_sound = argv[i + 1];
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
        std::fprintf(stderr, "nimbal-peer-probe: the SDK did not initialise\n");
        return 1;
    }
    Account_SetSeverStatusCb(OnStatus);
    stru_ACCOUNT_GROUP_SLOTS struGroups = {ForEachGroupDevice, nullptr};
    AccountGroup_FillSlots(&struGroups);
    // The account side holds the user token; this is its way in without a sign-in.
    NQ_SetUserLoginInfByQrcode(token.c_str(), "peer-probe");
    NQ_SetDeviceStatusCbFunc(OnDeviceStatus, 0);
    NQ_SetDeviceP2pResultCbFunc(OnP2p);
    NQ_SetLanSearchCallback(OnLan);
    NQ_SetPlayMediaStatusCbFunc(OnPlayStatus);
    NQ_SetDeviceCommonRspFun(OnCommonRsp);
    NQ_SetPushAudioStreamSwitchCbFunc(OnTalkSwitch);
    if (!sign.empty()) {
        NQ_SetLocalSignAddr(sign.c_str());
    }
    NQ_SetNetStatus(sign.empty() ? 4 : 2);
    if (NQ_Start() != 0) {
        std::fprintf(stderr, "nimbal-peer-probe: the SDK did not start\n");
        NQ_Destroy();
        return 1;
    }
    // The group's devices get their nodes as the link's sign-in would give them.
    TrasPeer_LoadDeviceList();
    std::set<std::string> customDone;
    std::set<std::string> streamsDone;
    std::vector<std::thread> threads;
    if (!g_media.empty()) {
        for (const GroupDevice &d : g_devices) threads.emplace_back(RunMedia, d.did);
    }
    if (!g_playDir.empty()) {
        for (const GroupDevice &d : g_devices) threads.emplace_back(RunPlay, d.did);
    }
    for (int i = 0; i < iSeconds * 10 && !g_bStop; ++i) {
        usleep(100 * 1000);
        SendCustom(&customDone);
        StartStreams(&streamsDone, &threads);
        // --play: the probe is done once every stream has ended.
        if (!g_playDir.empty() && g_iPlaysEnded == static_cast<int>(g_devices.size())) break;
    }
    g_bStop = true;
    for (std::thread &t : threads) t.join();
    // A stream's close goes out on the SDK's own threads after NQ_StopStream returns; stopping the SDK at once can
    // drop it with the slot, so the peers get a moment to read it.
    if (!g_playDir.empty()) usleep(1000 * 1000);
    NQ_Stop();
    NQ_Destroy();
    AccountGroup_FillSlots(nullptr);
    Account_SetSeverStatusCb(nullptr);
    nqfake::RemoveSeams();
    return 0;
}
