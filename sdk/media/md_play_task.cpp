// Play tasks and the md_mng loop: allocation, the live-open decision and its retry, the record retry, the create
// answer, the stream-status hook, the play restriction, and the close.
#include "media/md_play_task.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "cfg/cfg_store.h"
#include "cmd/cmd_seam.h"
#include "media/cloud/md_cloud_session.h"
#include "media/md_file_req.h"
#include "media/md_list_req.h"
#include "media/md_multimedia.h"
#include "media/md_record.h"
#include "quil.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel.h"
#include "transport/tras_stream_channel_internal.h"
#include "transport/tras_stream_channel_state.h"
#include "transport/tras_stream_request.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_TASK", (level), __VA_ARGS__)

namespace {

// ---- the default wire: the modules themselves ----

int PeerState(const char *pcDid, int *piUsable, int *piAsleep, int *piLegacy) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    // An unknown peer leaves the three outputs untouched, so callers go by the return value first.
    if (n == nullptr) return -1;
    *piUsable = n->ucUsable != 0 ? 1 : 0;
    *piAsleep = n->ucPresence == 3 ? 1 : 0;
    *piLegacy = TrasChan_IsLegacy(n) ? 1 : 0;
    return 0;
}

// 1 with the version filled in, 0 for an unknown device. Callers compare with 1 before they read
// the version.
int SdkVersion(const char *pcDid, uint32_t *puiVersion) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) return 0;
    *puiVersion = n->struDevInfo.SdkVersion;
    return 1;
}

uint32_t StreamCount(const char *pcDid, int32_t iCamId) {
    stru_CFG_CAMERA_NODE *c = Cfg_FindPeerCamNode(pcDid, iCamId);
    // An unknown camera counts as 0 streams, which the flow check takes as "nothing to switch to".
    return c != nullptr ? c->StreamCount : 0;
}

int PlayRestriction(const char *pcDid, uint32_t *puiFlag, uint32_t *puiLen) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) return -1;
    // Flag and length are read under one lock so that they belong to the same setting.
    Quil_MutexLock(n->hMutex);
    *puiFlag = n->struAppSetting.PlayRestrictionFlag;
    *puiLen = n->struAppSetting.PlayLenth;
    Quil_MutexUnLock(n->hMutex);
    return 0;
}

int Wake(const char *pcDid) { return Cmd_SetLowPowerDevAwake(Quil_GetSessionId(), pcDid); }

// 0 when sent, 1 for a legacy peer, to which nothing is sent, -1 for an unknown peer or stream, -2
// when sending failed.
int RgnSwitch(const char *pcDid, uint16_t usStreamId, int iFlag) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    if (n == nullptr) return -1;
    if (TrasChan_IsLegacy(n)) return 1;
    // The lock spans both the lookup and the use, so the channel found is still the one written
    // to.
    TrasStreamChannel_Lock();
    stru_TRAS_STREAM_CHANNEL *c = TrasStreamChannel_Find(n, usStreamId);
    int iRet = -1;
    if (c != nullptr) {
        iRet = 0;
        if (TrasChan_SendVod(c, 9, iFlag) <= 0) {
            // A failed send marks the whole channel as failed, not just this request.
            c->struSt.ucEvent = TRAS_CHAN_EV_FAIL;
            iRet = -2;
        }
    }
    TrasStreamChannel_UnLock();
    return iRet;
}

// A record stream that falls back to the cloud opens a cloud session at the kept play time.
uint32_t CloudReopen(const char *pcDid, int32_t iChannel, uint32_t uiCamId, const char *pcPlayTime) {
    return Md_Cloud_CreatStream(pcDid, iChannel, uiCamId, pcPlayTime, 0);
}

// The entries are matched by position, so they must stand in the order of the structure's fields;
// a swap of two entries of the same type would compile without a word.
const stru_MD_PLAY_WIRE kDefaultWire = {PeerState,
                                        Tras_CreateLiveStream,
                                        Tras_CreateRecordStream,
                                        Tras_StopPlay,
                                        Tras_PausePlay,
                                        Tras_ResumePlay,
                                        Tras_SetStreamPlayScale,
                                        Tras_GetRecordJustTime,
                                        Tras_GetRecordlastRecvTime,
                                        MultiMedia_CreatStream,
                                        MultiMedia_CloseStream,
                                        MultiMedia_CheckStreamRunning,
                                        SdkVersion,
                                        StreamCount,
                                        cfg_GetCameraMngCacheConfig,
                                        PlayRestriction,
                                        Wake,
                                        RgnSwitch,
                                        CloudReopen,
                                        Md_Cloud_PauseStream,
                                        Md_Cloud_ResumeStream,
                                        Md_Cloud_CloseStream,
                                        Md_Cloud_GetJustTime,
                                        Tras_CreatPushStream};

// The calls in force. The steps below, and through Md_PlayWire the pacing code, go through this
// copy, so replacing an entry redirects them all.
stru_MD_PLAY_WIRE g_struWire = kDefaultWire;

// Records are reused through ucUsed, not removed, until the engine is destroyed. The list holds
// pointers to them, so a record keeps its address when the list grows, and a pointer from TaskAt
// stays good after the list lock is released. The task lock is recursive because Md_StopStream
// takes it too and may be called by a holder.
struct Engine {
    std::atomic<bool> bInit{false};
    std::atomic<bool> bRunning{false};
    QUIL_THREAD hThread = nullptr;
    std::recursive_mutex mtxTask;  // the media-task lock
    std::mutex mtxList;            // leaf lock: membership of the list only
    std::deque<std::unique_ptr<stru_MD_PLAY_TASK>> tasks;
    std::atomic<PFUN_NQ_PlayMediaStatus> pfunStatus{nullptr};
};
Engine g_eng;

// The record at index i, or NULL past the end (the list only grows while the engine runs).
stru_MD_PLAY_TASK *TaskAt(size_t i) {
    std::lock_guard<std::mutex> lock(g_eng.mtxList);
    return i < g_eng.tasks.size() ? g_eng.tasks[i].get() : nullptr;
}

uint32_t Now() { return Quil_GetTickCount(); }

void CopyText(char *pcDst, size_t uiSize, const char *pcSrc) {
    std::snprintf(pcDst, uiSize, "%s", pcSrc != nullptr ? pcSrc : "");
}

// Brings a new or reused record to its starting values. The state stays MD_TASK_FREE, so the loop
// passes over the record until its opener sets another state.
void ResetTask(stru_MD_PLAY_TASK *t, const char *pcName) {
    // Counts as a wake just sent: the retry steps wait more than 3000 before they send the first
    // one.
    t->uiWakeTick = Now();
    // Counted down once per closing pass. At a 10 ms sleep per pass, the readers and the frame
    // memory behind them last roughly 200 ms after the stop.
    t->iCloseCount = 20;
    t->ucBussType = MD_BUSS_LIVE;
    t->ucEnd = 0;
    t->ucPause = 0;
    t->ucAutoPause = 0;
    t->ucSourceTime = 0;
    t->uiScaleTick = 0;
    t->uiState = MD_TASK_FREE;
    t->uiOpenMode = 0;
    t->uiMsTries = 0;
    t->uiMsStartTick = 0;
    // Stand until OpenPlayReaders has the stream's own figures, as does the threshold of 20 below.
    t->uiKeyWindow = 6000;
    t->iChannel = -1;
    t->uiCam = 0;
    t->uiStream = 0;
    t->uiAudioFlag = 0;
    t->uiExtra = 0;
    t->uiStopReq = 0;
    t->acPlayTime[0] = '\0';
    t->uiSessionId = 0;
    t->uiHighCnt = 0;
    t->ucSpeedPending = 0;
    t->uiAwaitTs = 0;
    t->uiLooked = 0;
    t->iSpeedNum = 1;
    t->dReqSpeed = 1.0;
    t->dSpeed = 1.0;
    t->uiBasePlay = 0;
    t->uiAudioBase = 0;
    t->uiStartTick = 0;
    for (int i = 0; i < MD_STREAMS; ++i) {
        t->auiPos[i] = 0;
        t->auiDue[i] = 0;
        t->auiLastTs[i] = 0;
    }
    t->uiAudioOff = 0;
    t->uiLastAudioTs = 0;
    t->ucFirstFrame = 0;
    t->uiHold = 0;
    t->uiPauseLog = 0;
    t->uiAutoSwitch = 0;
    t->usFlowState = 0;
    t->usLowSecs = 0;
    t->uiThreshold = 20;
    t->uiFlowTick = 0;
    t->uiFlowCount = 0;
    CopyText(t->acDid, sizeof(t->acDid), pcName);
    t->llCreateTime = Quil_Time();
    t->ucFileWrite = 0;
    t->ucDownFlag = 0;
    t->uiPlayId = Quil_GetSessionId();
    // Set last: lookups and the loop skip a record with ucUsed at 0, so they do not meet a
    // half-filled one.
    t->ucUsed = 1;
}

// True only for a known, usable peer that does not sleep. For an unknown peer *pbAsleep is not
// written, so callers start it with false.
bool Awake(const char *pcDid, bool *pbAsleep = nullptr) {
    int iUsable = 0, iAsleep = 0, iLegacy = 0;
    if (g_struWire.pfunPeerState(pcDid, &iUsable, &iAsleep, &iLegacy) != 0) return false;
    if (pbAsleep != nullptr) *pbAsleep = iAsleep != 0;
    return iUsable != 0 && iAsleep == 0;
}

// Needs both a logged-in media node and a device version that is known and high enough; an unknown
// version counts as no.
bool MediaServerFits(const char *pcDid) {
    uint32_t uiVersion = 0;
    return g_struWire.pfunMsRunning(pcDid) == 1 && g_struWire.pfunSdkVersion(pcDid, &uiVersion) == 1 &&
           uiVersion >= MD_SDK_MEDIA_SERVER;
}

// Bits of uiOpenMode: 1 is the peer slot, 2 the media server. A device of sufficient version gets
// both (3), others the peer slot alone.
uint32_t WaitingOpenMode(const char *pcDid) {
    uint32_t uiVersion = 0;
    return g_struWire.pfunSdkVersion(pcDid, &uiVersion) == 1 && uiVersion >= MD_SDK_MEDIA_SERVER ? 3u : 1u;
}

// Turns failures, given as 0 or a negative number, into 0, the value for "no session" throughout
// the task.
uint32_t AskPeerLive(stru_MD_PLAY_TASK *t) {
    int iId = g_struWire.pfunCreateLive(t->acDid, t->iChannel, static_cast<int32_t>(t->uiCam),
                                        static_cast<int32_t>(t->uiStream), static_cast<int32_t>(t->uiAudioFlag),
                                        static_cast<int32_t>(t->uiExtra));
    return iId > 0 ? static_cast<uint32_t>(iId) : 0;
}

uint32_t AskMediaServer(stru_MD_PLAY_TASK *t) {
    // Taken before the request, so the time limit in TaskPass covers the request itself.
    t->uiMsStartTick = Now();
    return g_struWire.pfunMsCreate(t->acDid, static_cast<int32_t>(t->uiCam), static_cast<int32_t>(t->uiStream),
                                   static_cast<int32_t>(t->uiAudioFlag), static_cast<int32_t>(t->uiExtra));
}

// Back to waiting for a road: the loop's retry step takes it from here.
void Park(stru_MD_PLAY_TASK *t) {
    t->uiSessionId = 0;
    t->ucBussType = MD_BUSS_LIVE_WAIT;
}

void StopRemote(stru_MD_PLAY_TASK *t) {
    // The exchange hands the session to one caller only, so two closers can't end it twice.
    // ucBussType must still name the road that opened the session, so callers change the type
    // after this call, not before.
    uint32_t uiSession = t->uiSessionId.exchange(0);
    if (uiSession == 0) return;
    switch (t->ucBussType.load()) {
        case MD_BUSS_MULMEDIA:
            g_struWire.pfunMsClose(uiSession);
            break;
        case MD_BUSS_CLOUD:
            g_struWire.pfunCloudClose(uiSession);
            break;
        case MD_BUSS_LOCALFILE:
        case MD_BUSS_TFCARD:
        case MD_BUSS_RECORD_FILE:
            break;
        default:
            g_struWire.pfunStopPlay(t->acDid, static_cast<uint16_t>(uiSession));
            break;
    }
}

// ---- the loop's steps ----

void LiveRetry(stru_MD_PLAY_TASK *t) {
    // The mode is also renewed here when both roads were used up and the task still waits.
    // uiMsTries is kept, so the media server then gets one more try rather than two.
    if (t->uiOpenMode == 0) t->uiOpenMode = WaitingOpenMode(t->acDid);
    bool bAsleep = false;
    bool bAwake = Awake(t->acDid, &bAsleep);
    // At most one wake request per 3000, although the loop comes by about every 10 ms.
    if (bAsleep && Now() - t->uiWakeTick > 3000) {
        t->uiWakeTick = Now();
        g_struWire.pfunWake(t->acDid);
    }
    if (bAwake && (t->uiOpenMode & 1u) != 0) {
        // The type is set before the session id is stored: the status hook finds the task by its
        // session and then acts on the type.
        t->ucBussType = MD_BUSS_LIVE;
        uint32_t uiSession = AskPeerLive(t);
        t->uiSessionId = uiSession;
        if (uiSession == 0) {
            // Not handed to the slot: keep waiting, the peer is tried again next pass.
            t->ucBussType = MD_BUSS_LIVE_WAIT;
            return;
        }
        // The peer slot is used up by a request that was accepted. From mode 3 this leaves 2, so a
        // refusal parks the task and the media server follows; from mode 1 it leaves 0, so a
        // refusal goes to the application.
        t->uiOpenMode &= ~1u;
        MD_LOG(QUIL_LOG_INFO, "playid %u creat live stram by tcp slot", t->uiPlayId.load());
    } else if ((t->uiOpenMode & 2u) != 0 && MediaServerFits(t->acDid)) {
        // Reached when the peer is not awake or its bit is used up. Requests that could not be
        // handed over count as tries as well, and after the second one the media server is given
        // up.
        t->uiMsTries += 1;
        t->ucBussType = MD_BUSS_MULMEDIA;
        uint32_t uiSession = AskMediaServer(t);
        t->uiSessionId = uiSession;
        if (uiSession == 0) t->ucBussType = MD_BUSS_LIVE_WAIT;
        if ((t->uiOpenMode & 2u) != 0 && t->uiMsTries >= 2) t->uiOpenMode &= ~2u;
    }
}

void RecordRetry(stru_MD_PLAY_TASK *t) {
    bool bAsleep = false;
    bool bAwake = Awake(t->acDid, &bAsleep);
    // For records, bit 1 is the device and bit 2 the cloud. With bit 1 alone the device is asked
    // again on each pass in which it is awake.
    if ((t->uiOpenMode & 1u) != 0) {
        if (Now() - t->uiWakeTick > 3000 && bAsleep) {
            t->uiWakeTick = Now();
            g_struWire.pfunWake(t->acDid);
        }
        if (bAwake) {
            int iId = g_struWire.pfunCreateRecord(t->acDid, t->iChannel, static_cast<int32_t>(t->uiCam),
                                                  t->acPlayTime, 0);
            if (iId > 0) {
                t->uiOpenMode &= ~1u;
                t->ucBussType = MD_BUSS_RECORD;
                t->uiSessionId = static_cast<uint32_t>(iId);
                MD_LOG(QUIL_LOG_INFO, "playid %u session %u recreat ok", t->uiPlayId.load(),
                       static_cast<unsigned>(iId));
                return;
            }
        }
    }
    // No second wait: if the device did not take the request in this pass, the cloud is opened at
    // once at the same play time, and no road is left for later.
    if ((t->uiOpenMode & 2u) != 0) {
        t->uiOpenMode = 0;
        t->ucBussType = MD_BUSS_CLOUD;
        t->uiSessionId = g_struWire.pfunCloudReopen(t->acDid, t->iChannel, t->uiCam, t->acPlayTime);
    }
}

void DestroyReaders(stru_MD_PLAY_TASK *t) {
    // Each handle is swapped for NULL before it is destroyed, so it is destroyed once and a read
    // that starts later finds no reader.
    if (stru_MD_PLAY_READ_HANDLE *a = t->pstruAudio.exchange(nullptr)) Md_AudioPlayDestroyReadHandle(a);
    for (int i = 0; i < MD_STREAMS; ++i) {
        if (stru_MD_PLAY_READ_HANDLE *v = t->apstruVideo[i].exchange(nullptr)) Md_VideoPlayDestroyReadHandle(v);
        if (stru_MD_RGN_READ_HANDLE *r = t->apstruRgn[i].exchange(nullptr)) Md_RgnPlayReadDestroy(r);
    }
}

void CloseTask(stru_MD_PLAY_TASK *t) {
    // Readers and files go first, then the session that feeds them. The closers for local sources
    // are called whatever the type.
    DestroyReaders(t);
    Md_Task_CloseFiles(t);
    StopRemote(t);
    if (t->ucBussType == MD_BUSS_TLPS) Md_TLps_Close(t);
    Md_LocalFileClose(t);
    Md_TfCardClose(t);
    t->uiStopReq = 0;
    MD_LOG(QUIL_LOG_INFO, "playid %u sessionid %u close ok", t->uiPlayId.load(), t->uiSessionId.load());
    t->uiState = MD_TASK_FREE;
    // Last step: from here Md_AllocPlayTask may give the record to a new task.
    t->ucUsed = 0;
}

// The play readers of the answered stream, then the pacing figures from its description.
void OpenPlayReaders(stru_MD_PLAY_TASK *t) {
    const uint32_t uiSession = t->uiSessionId;
    uint32_t uiFirst = t->uiCam, uiEnd = t->uiCam + 1;
    if (t->uiCam == MD_ALL_CAMS) {
        int iCount = g_struWire.pfunCameraCount(t->acDid, t->iChannel);
        uiFirst = 0;
        // An unknown or failed camera count still opens stream 0, and more cameras than there are
        // slots are cut to MD_STREAMS.
        uiEnd = iCount < 1 ? 1u : (iCount > MD_STREAMS ? MD_STREAMS : static_cast<uint32_t>(iCount));
    }
    int iDesFrom = -1;
    for (uint32_t i = uiFirst; i < uiEnd && i < MD_STREAMS; ++i) {
        // A reader that exists already is kept, so a repeated answer opens no second one. The
        // cache key for session 7 and camera 2 is 7 x 16 + 2 = 114; the audio key is the bare
        // session, 7.
        if (t->apstruVideo[i].load() == nullptr) {
            t->apstruVideo[i] = Md_VideoPlayCreatReadHandle(t->acDid, uiSession * 16 + i);
        }
        if (t->apstruRgn[i].load() == nullptr) t->apstruRgn[i] = Md_RgnPlayCreatReadHandle(t->acDid, uiSession * 16 + i);
        if (iDesFrom < 0 && t->apstruVideo[i].load() != nullptr) iDesFrom = static_cast<int>(i);
    }
    if (t->pstruAudio.load() == nullptr) t->pstruAudio = Md_AudioPlayCreatReadHandle(t->acDid, uiSession);
    stru_NQ_VIDEO_PARAM struParam{};
    // The first camera that got a reader describes the stream for all. Both figures must be
    // non-zero, which also guards the division.
    if (iDesFrom >= 0 && Md_VideoPlayGetExtInfo(t->apstruVideo[iDesFrom], nullptr, &struParam, nullptr, nullptr) == 0 &&
        struParam.uiFrameRate != 0 && struParam.uiInterval != 0) {
        t->uiThreshold = struParam.uiFrameRate;
        // An interval of 50 at 25 frames a second gives (2 + 2) x 1000 = 4000.
        t->uiKeyWindow = (struParam.uiInterval / struParam.uiFrameRate + 2) * 1000;
    } else {
        t->uiThreshold = 20;
        t->uiKeyWindow = 6000;
    }
}

void CreatAnswer(stru_MD_PLAY_TASK *t, int iCode) {
    const uint8_t ucType = t->ucBussType;
    if (iCode != 0) {
        // A live open with a road left is not reported as failed: the session is closed while the
        // type still names its owner, then the task waits for LiveRetry. A peer refusal in mode 2,
        // for example, leads on to the media server.
        if (t->uiOpenMode != 0 && (ucType == MD_BUSS_LIVE || ucType == MD_BUSS_MULMEDIA)) {
            StopRemote(t);
            Park(t);
            // With no media-server try left and no peer slot to try, nobody would ever hear of the failure: report
            // it, and keep the task waiting for the peer slot.
            if (ucType == MD_BUSS_MULMEDIA && (t->uiOpenMode & 2u) == 0 &&
                ((t->uiOpenMode & 1u) == 0 || !Awake(t->acDid))) {
                Md_ReportPlayStatus(t, MD_STATUS_OPENED, iCode);
            }
            return;
        }
        if (t->uiOpenMode == 0) MD_LOG(QUIL_LOG_ERR, "playId %u creat err code %d", t->uiPlayId.load(), iCode);
        // Only reports: the state stays MD_TASK_CREATING until the application stops the task.
        Md_ReportPlayStatus(t, MD_STATUS_OPENED, iCode);
        return;
    }
    int iJust = 0;
    if (ucType == MD_BUSS_RECORD) iJust = g_struWire.pfunJustTime(t->acDid, static_cast<uint16_t>(t->uiSessionId));
    if (ucType == MD_BUSS_CLOUD) iJust = g_struWire.pfunCloudJustTime(t->uiSessionId);
    if (ucType == MD_BUSS_TFCARD) iJust = Md_TfCardJustTime(t);
    // The correction between asked and actual start is used up to 60000 either way; larger values
    // are ignored. The cast of a negative value works because unsigned sums wrap: 10000 with -500
    // becomes 9500.
    if (iJust >= -60000 && iJust <= 60000) {
        t->uiBasePlay += static_cast<uint32_t>(iJust);
        t->uiAudioBase += static_cast<uint32_t>(iJust);
    }
    // A download has no player; a recording asked for before the answer writes beside the player.
    // A push task sends the capture: nothing comes back to play.
    if (t->ucDownFlag == 0 && ucType != MD_BUSS_PUSH) OpenPlayReaders(t);
    if (t->ucFileWrite != 0) Md_Task_OpenRecReaders(t);
    uint32_t uiExpected = MD_TASK_CREATING;
    // A stop may have come while the answer was under way. MD_TASK_CLOSING is therefore left
    // alone, while other states, such as a restart, go on to running.
    if (!t->uiState.compare_exchange_strong(uiExpected, MD_TASK_RUNNING) && uiExpected != MD_TASK_CLOSING) {
        t->uiState = MD_TASK_RUNNING;
    }
    MD_LOG(QUIL_LOG_INFO, "playid %u peer %s  sessionid %u creat video %p audio %p jsuttime %d", t->uiPlayId.load(),
           t->acDid, t->uiSessionId.load(), static_cast<void *>(t->apstruVideo[t->uiCam == MD_ALL_CAMS ? 0 : t->uiCam % MD_STREAMS].load()),
           static_cast<void *>(t->pstruAudio.load()), iJust);
    if (t->ucDownFlag == 0 && ucType != MD_BUSS_TLPS) Md_ReportPlayStatus(t, MD_STATUS_OPENED, 0);
}

void TaskPass(stru_MD_PLAY_TASK *t) {
    switch (t->uiState.load()) {
        case MD_TASK_CREATING:
            switch (t->ucBussType.load()) {
                case MD_BUSS_LIVE_WAIT:
                    LiveRetry(t);
                    break;
                case MD_BUSS_MULMEDIA:
                    // The media server has been silent for over a second and the peer has woken
                    // with its bit still set: give the session back and let LiveRetry ask the
                    // peer. Without an awake peer the wait goes on.
                    if ((t->uiOpenMode & 1u) != 0 && Awake(t->acDid) && Now() - t->uiMsStartTick >= 1001) {
                        uint32_t uiSession = t->uiSessionId.exchange(0);
                        if (uiSession != 0) g_struWire.pfunMsClose(uiSession);
                        Park(t);
                        MD_LOG(QUIL_LOG_INFO, "playid %u close mul media for time out", t->uiPlayId.load());
                    }
                    break;
                case MD_BUSS_RECORD_WAIT:
                    RecordRetry(t);
                    break;
                case MD_BUSS_LOCALFILE:
                    Md_ProcLocalFileCreatStatus(t);
                    break;
                case MD_BUSS_TLPS:
                    Md_TLps_ProcCreatStatus(t);
                    break;
                case MD_BUSS_TFCARD:
                    Md_ProcTfCardCreatStatus(t);
                    break;
                case MD_BUSS_RECORD_FILE:
                    Md_ProcRecordFileCreatStatus(t);
                    break;
                default:
                    if (t->ucDownFlag != 0) Md_Download_ProcCreatStatus(t);
                    break;
            }
            // Checked after the open step, so a session made in this very pass is on record and
            // gets closed with the task.
            if (t->uiStopReq != 0) t->uiState = MD_TASK_CLOSING;
            break;
        case MD_TASK_CLOSING:
            // The task closes on the twentieth closing pass, not at once; see iCloseCount.
            if (--t->iCloseCount <= 0) CloseTask(t);
            break;
        case MD_TASK_RESTART:
            Md_ProcBussTaskRestartStatus(t);
            break;
        case MD_TASK_RUNNING: {
            // ucFileWrite is 1 while recording and 2 when a stop was asked for; the files are
            // closed here, on the loop's thread.
            if (t->ucFileWrite == 2) Md_Task_StopFiles(t);
            const uint8_t ucType = t->ucBussType;
            uint32_t uiFlag = 0, uiLen = 0;
            // Live play is limited when the device's flag is 1. With creation at 1000 and a length
            // of 300, play ends from 1301 on.
            if ((ucType == MD_BUSS_LIVE || ucType == MD_BUSS_MULMEDIA) && t->uiStopReq == 0 &&
                g_struWire.pfunPlayRestriction(t->acDid, &uiFlag, &uiLen) == 0 && uiFlag == 1 &&
                Quil_Time() > t->llCreateTime + static_cast<int64_t>(uiLen)) {
                Md_ReportPlayStatus(t, MD_STATUS_OVER, MD_RESTRICTION_CODE);
                MD_LOG(QUIL_LOG_INFO, "PlayID %u Stop for play Restriction", t->uiPlayId.load());
                // Closes the task a few lines below in the same pass, and keeps the report from
                // being sent again.
                t->uiStopReq = 1;
            }
            uint16_t usFlow = 1;
            // The getter raises 1, this exchange makes it 2, so the low flow is reported once per
            // task.
            if (t->usFlowState.compare_exchange_strong(usFlow, 2)) Md_ReportPlayStatus(t, MD_STATUS_LOW_FLOW, 0);
            if (t->uiStopReq != 0) {
                t->uiState = MD_TASK_CLOSING;
            } else if (ucType == MD_BUSS_LOCALFILE) {
                Md_ProcLocalFileRunStatus(t);
            } else if (ucType == MD_BUSS_TLPS) {
                Md_TLps_ProcRunStatus(t);
            } else if (ucType == MD_BUSS_TFCARD) {
                Md_ProcTfCardRunStatus(t);
            } else if (ucType == MD_BUSS_RECORD_FILE) {
                Md_ProcRecordFileRunStatus(t);
            } else if (t->ucFileWrite == 1) {
                Md_Task_WriteFiles(t);
            }
            break;
        }
        default:
            break;
    }
}

int LoopBody(void *) {
    while (g_eng.bRunning) {
        Md_MngTask_LoopOnce();
        Quil_Sleep(10);
    }
    return 0;
}

}  // namespace

// ---- wire ----

void Md_SetPlayWire(const stru_MD_PLAY_WIRE *pstruWire) {
    // NULL puts all the default calls back.
    if (pstruWire == nullptr) {
        g_struWire = kDefaultWire;
        return;
    }
    // NULL members keep the call in force now, so a caller may replace just a few. The wire is a
    // plain structure copied without a lock, so change it while no task is using it.
    stru_MD_PLAY_WIRE w = g_struWire;
#define MD_TAKE(f) \
    if (pstruWire->f != nullptr) w.f = pstruWire->f
    MD_TAKE(pfunPeerState);
    MD_TAKE(pfunCreateLive);
    MD_TAKE(pfunCreateRecord);
    MD_TAKE(pfunStopPlay);
    MD_TAKE(pfunPausePlay);
    MD_TAKE(pfunResumePlay);
    MD_TAKE(pfunSetScale);
    MD_TAKE(pfunJustTime);
    MD_TAKE(pfunLastRecvTime);
    MD_TAKE(pfunMsCreate);
    MD_TAKE(pfunMsClose);
    MD_TAKE(pfunMsRunning);
    MD_TAKE(pfunSdkVersion);
    MD_TAKE(pfunStreamCount);
    MD_TAKE(pfunCameraCount);
    MD_TAKE(pfunPlayRestriction);
    MD_TAKE(pfunWake);
    MD_TAKE(pfunRgnSwitch);
    MD_TAKE(pfunCloudReopen);
    MD_TAKE(pfunCloudPause);
    MD_TAKE(pfunCloudResume);
    MD_TAKE(pfunCloudClose);
    MD_TAKE(pfunCloudJustTime);
    MD_TAKE(pfunCreatePush);
#undef MD_TAKE
    g_struWire = w;
}

const stru_MD_PLAY_WIRE *Md_PlayWire(void) { return &g_struWire; }

// ---- life ----

int Md_PlayTaskInit(void) {
    // A second call changes nothing, so running tasks are not cleared.
    if (g_eng.bInit.exchange(true)) return 0;
    std::lock_guard<std::mutex> lock(g_eng.mtxList);
    g_eng.tasks.clear();
    g_eng.pfunStatus = nullptr;
    return 0;
}

int Md_PlayTaskStart(void) {
    if (!g_eng.bInit) return -1;
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // Set before the thread starts, and again on each start, even when the loop is running
    // already.
    if (b != nullptr) b->pfunPlayStatusHook = Md_NtyPlayStatus;
    // The exchange lets one caller create the thread; a failed creation takes the flag back so
    // that a later start can try again.
    if (g_eng.bRunning.exchange(true)) return 0;
    if (Quil_ThreadCreate("md_mng", 2, 0x200000, LoopBody, nullptr, 0, &g_eng.hThread) != 0) {
        g_eng.bRunning = false;
        return -1;
    }
    return 0;
}

int Md_PlayTaskStop(void) {
    stru_TRAS_BASE *b = TrasBase_PeekBase();
    // Removes the hook only if it is still this one; another module's hook stays.
    if (b != nullptr && b->pfunPlayStatusHook == Md_NtyPlayStatus) b->pfunPlayStatusHook = nullptr;
    if (g_eng.bRunning.exchange(false) && g_eng.hThread != nullptr) {
        Quil_ThreadDelete(g_eng.hThread);
        g_eng.hThread = nullptr;
    }
    return 0;
}

void Md_PlayTaskDestroy(void) {
    // The loop is stopped before the records are freed, since TaskPass works on them without
    // holding a lock.
    Md_PlayTaskStop();
    if (!g_eng.bInit.exchange(false)) return;
    std::lock_guard<std::mutex> lock(g_eng.mtxList);
    for (auto &t : g_eng.tasks) {
        DestroyReaders(t.get());
        Md_LocalFileClose(t.get());
        Md_Task_FreeFile(t.get());
        Md_TLps_Free(t.get());
        Md_TfCardClose(t.get());
    }
    g_eng.tasks.clear();
    g_eng.pfunStatus = nullptr;
}

void Md_MediaTaskLock(void) { g_eng.mtxTask.lock(); }
void Md_MediaTaskUnLock(void) { g_eng.mtxTask.unlock(); }

// ---- records ----

stru_MD_PLAY_TASK *Md_AllocPlayTask(const char *pcName) {
    // Takes the first record that is not in use, or adds one. Nothing claims the record until
    // ResetTask sets ucUsed, so callers must not allocate two tasks at the same time. NULL before
    // init or without memory.
    if (!g_eng.bInit) return nullptr;
    stru_MD_PLAY_TASK *t = nullptr;
    for (size_t i = 0; (t = TaskAt(i)) != nullptr; ++i) {
        if (t->ucUsed == 0) break;
    }
    if (t == nullptr) {
        auto p = std::unique_ptr<stru_MD_PLAY_TASK>(new (std::nothrow) stru_MD_PLAY_TASK);
        if (p == nullptr) return nullptr;
        t = p.get();
        std::lock_guard<std::mutex> lock(g_eng.mtxList);
        g_eng.tasks.push_back(std::move(p));
    }
    // Md_FreePlayTask leaves readers in place, so a reused record may still hold some.
    DestroyReaders(t);
    ResetTask(t, pcName);
    return t;
}

// For a task that did not get going: no session or file is closed here. The play id goes first, so
// lookups stop finding the task.
void Md_FreePlayTask(stru_MD_PLAY_TASK *t) {
    if (t == nullptr) return;
    t->uiPlayId = 0;
    t->uiState = MD_TASK_FREE;
    t->ucUsed = 0;
}

// Play id 0 means "no task" and is refused before the search, as a freed record holds 0.
stru_MD_PLAY_TASK *Md_FindPlayTask(uint32_t uiPlayId) {
    if (uiPlayId == 0) return nullptr;
    stru_MD_PLAY_TASK *t = nullptr;
    for (size_t i = 0; (t = TaskAt(i)) != nullptr; ++i) {
        if (t->ucUsed != 0 && t->uiPlayId == uiPlayId) return t;
    }
    return nullptr;
}

void Md_StopTaskRemote(stru_MD_PLAY_TASK *t) { StopRemote(t); }

// Tries one road at once. The mode holds the road that remains if this one is refused later: 2
// after asking the peer, 1 after asking the media server. Setting uiState is left to the caller.
void Md_OpenLiveTask(stru_MD_PLAY_TASK *t) {
    if (Awake(t->acDid)) {
        t->uiOpenMode = 2;
        t->ucBussType = MD_BUSS_LIVE;
        t->uiSessionId = AskPeerLive(t);
        if (t->uiSessionId != 0) return;
    } else if (MediaServerFits(t->acDid)) {
        t->uiOpenMode = 1;
        t->ucBussType = MD_BUSS_MULMEDIA;
        t->uiSessionId = AskMediaServer(t);
        if (t->uiSessionId != 0) return;
    }
    // No road yet (or the request could not be handed over): the loop's retry step opens it.
    t->uiSessionId = 0;
    t->uiOpenMode = WaitingOpenMode(t->acDid);
    t->ucBussType = MD_BUSS_LIVE_WAIT;
}

int Md_StopStream(uint32_t uiPlayId) {
    std::lock_guard<std::recursive_mutex> lock(g_eng.mtxTask);
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr) return -1;
    // Both are set: the getters stop at the state, and the flag sends the task back to closing
    // should another step overwrite the state.
    t->uiStopReq = 1;
    t->uiState = MD_TASK_CLOSING;
    MD_LOG(QUIL_LOG_INFO, "stop sessionid %u playid %u", t->uiSessionId.load(), uiPlayId);
    const uint8_t ucType = t->ucBussType;
    const uint32_t uiSession = t->uiSessionId;
    // Nothing was opened yet, or it is closed already; the loop does the rest.
    if (ucType == MD_BUSS_LIVE_WAIT || uiSession == 0) return 0;
    int iRet = 0;
    switch (ucType) {
        case MD_BUSS_MULMEDIA:
            iRet = g_struWire.pfunMsClose(uiSession);
            break;
        case MD_BUSS_LIVE:
        case MD_BUSS_RECORD:
        case MD_BUSS_PUSH:
        case MD_BUSS_TLPS:
            iRet = g_struWire.pfunStopPlay(t->acDid, static_cast<uint16_t>(uiSession));
            break;
        case MD_BUSS_TFCARD:
        case MD_BUSS_RECORD_FILE:
            break;
        default:
            return 0;  // cloud and local files keep their session for the close step
    }
    // Cleared so that StopRemote does not close the session again in the close step, and so that
    // late notices for it no longer find this task.
    t->uiSessionId = 0;
    return iRet;
}

// Finds the task by session and, unless pcDid is NULL, by device as well, since the number alone
// need not name one device. Returns -1 for session 0 or no match.
int Md_NtyPlayStatus(const char *pcDid, uint32_t uiSessionId, int iCode, int iValue) {
    if (uiSessionId == 0) return -1;
    stru_MD_PLAY_TASK *t = nullptr;
    for (size_t i = 0; (t = TaskAt(i)) != nullptr; ++i) {
        if (t->ucUsed != 0 && t->uiSessionId == uiSessionId &&
            (pcDid == nullptr || std::strncmp(pcDid, t->acDid, sizeof(t->acDid)) == 0)) {
            break;
        }
    }
    if (t == nullptr) return -1;
    switch (iCode) {
        case MD_NTY_CREATED:
            CreatAnswer(t, iValue);
            break;
        case MD_NTY_END:
            // The cache may still hold frames; RecordRead reports the end when it has run empty.
            t->ucEnd = 1;
            MD_LOG(QUIL_LOG_INFO, "playid %u paly file end", t->uiPlayId.load());
            break;
        case MD_NTY_SEEKED:
            // The source reads again from the new place: an end it told before the seek was answered is stale.
            t->ucEnd = 0;
            // Old frames are flushed and the positions reset while the pause still holds, so no
            // frame from before the seek slips out. The audio needs its own flush, as the reset
            // covers video only.
            Md_ResetPlayReaders(t);
            if (stru_MD_PLAY_READ_HANDLE *a = t->pstruAudio.load()) Md_AudioPlayFlushReadHandle(a);
            t->ucPause = 0;
            Md_ReportPlayStatus(t, MD_STATUS_SEEKED, iValue);
            break;
        case MD_NTY_SPEED:
            // Coming down from above 2x, the cache holds frames sent for fast play. They are
            // flushed, and the last stamp received becomes the point from which RecordRead looks
            // for a key frame. The pause is lifted last, when the rest is in place.
            if (t->dSpeed > 2.0 && t->dReqSpeed <= 2.0) {
                Md_ResetPlayReaders(t);
                int iTs = g_struWire.pfunLastRecvTime(t->acDid, static_cast<uint16_t>(t->uiSessionId));
                t->uiAwaitTs = static_cast<uint32_t>(iTs);
                t->uiLooked = 0;
                t->ucSpeedPending = 1;
                t->ucPause = 0;
                MD_LOG(QUIL_LOG_INFO, "playid %u reset play speed %lf timestamp %u", t->uiPlayId.load(),
                       t->dReqSpeed.load(), static_cast<unsigned>(iTs));
            } else if (t->ucPause != 0 && t->dSpeed != t->dReqSpeed) {
                // The device answered the change the task is paused for: play goes on at the new speed now, not
                // after the time-out (a second without pictures, which the player reports as waiting).
                t->ucSpeedPending = 1;
                t->ucPause = 0;
            }
            break;
        case MD_NTY_PEER_OPEN:
            break;
        default:
            if (t->ucBussType == MD_BUSS_TLPS) {
                // the time-lapse stream was closed: the day stays open at its last stamp
                t->uiState = MD_TASK_CLOSING;
            } else if (iCode == MD_NTY_CLOSED && (t->uiOpenMode & 2u) != 0 && iValue == -5 &&
                       t->ucBussType == MD_BUSS_RECORD) {
                // The order matters: the session is closed while the type is still MD_BUSS_RECORD,
                // then the type changes, and the state comes last, so the loop's next pass starts
                // RecordRetry with everything ready.
                StopRemote(t);
                DestroyReaders(t);
                t->ucBussType = MD_BUSS_RECORD_WAIT;
                t->uiState = MD_TASK_CREATING;
            } else {
                Md_ReportPlayStatus(t, iCode, iValue);
            }
            break;
    }
    return 0;
}

// One pass over the tasks, then the list, download and formatting requests. It can be called
// directly without the thread; the media-task lock is not taken here.
void Md_MngTask_LoopOnce(void) {
    stru_MD_PLAY_TASK *t = nullptr;
    for (size_t i = 0; (t = TaskAt(i)) != nullptr; ++i) {
        if (t->ucUsed != 0) TaskPass(t);
    }
    Md_ProcListReqStatus(Quil_Time());
    Md_ProcDownFileStatus(Quil_Time());
    Md_ProcFormatStatus();
}

void Md_SetPlayStatusCb(PFUN_NQ_PlayMediaStatus pfunCb) { g_eng.pfunStatus = pfunCb; }

void Md_ReportPlayStatus(stru_MD_PLAY_TASK *t, int iStatus, int iValue) {
    // One copy is both tested and called, so a callback removed in between does no harm. It runs
    // on the reporting thread, which may be the loop, the caller of the status hook or the
    // application's own frame reader.
    PFUN_NQ_PlayMediaStatus pfun = g_eng.pfunStatus;
    if (pfun != nullptr) pfun(t->uiPlayId, iStatus, iValue);
}
