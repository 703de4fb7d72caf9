// The media API of live streams: openers (peer slot, media server, the best road, device records), play control,
// frame and description getters, the play-status callback and the production-mode setter.
#include <cstdio>
#include <cstring>

#include "cmd/cmd_internal.h"
#include "media/md_multimedia.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

// Turns the application's calls into operations on play tasks. The openers run through Open, which
// splits the did, allocates a task under the media-task lock and lets a lambda fill it with Keep
// and request a session from Md_PlayWire or Md_OpenLiveTask. The play id they return, 0 on
// failure, is the key for the later calls, which look up the task or hand the id to the Md_
// functions. Descriptions come from the cache readers stored in the task, and the production-mode
// value is kept apart from tasks in an atomic.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_API", (level), __VA_ARGS__)

namespace {

std::atomic<int> g_iWorkInProduct{0};

// Splits the did; false for a NULL or unusable one.
bool Split(const char *pcDid, char acDid[33], int32_t *piChannel) {
    return pcDid != nullptr && NQ_SplitPeerDid(pcDid, acDid, piChannel) == 0 && acDid[0] != '\0';
}

// Milliseconds of the day of a "YYYY-MM-DD hh:mm:ss" text; false when it does not parse.
bool TimeOfDayMs(const char *pcTime, uint32_t *puiMs) {
    unsigned short y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // All six fields must parse, yet the date does not enter the result. "2024-05-01 01:02:03"
    // gives 3600000 + 120000 + 3000 = 3723000 ms.
    if (std::sscanf(pcTime, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", &y, &mo, &d, &h, &mi, &s) != 6) return false;
    // With these limits the largest result is 86399000, well inside 32 bits.
    if (h > 23 || mi > 59 || s > 59) return false;
    *puiMs = h * 3600000u + mi * 60000u + s * 1000u;
    return true;
}

// Stores the opener's arguments before a session is requested and marks the task as being created.
// The signed ids are kept as unsigned, so a stream id of -1 becomes 0xFFFFFFFF.
void Keep(stru_MD_PLAY_TASK *t, int32_t iChannel, int iAudioFlag, int iAudioId, int iCamId, int iStreamId) {
    t->iChannel = iChannel;
    t->uiCam = static_cast<uint32_t>(iCamId);
    t->uiStream = static_cast<uint32_t>(iStreamId);
    t->uiAudioFlag = static_cast<uint32_t>(iAudioFlag);
    t->uiExtra = static_cast<uint32_t>(iAudioId);
    t->uiState = MD_TASK_CREATING;
}

// An opener's body: allocate under the media-task lock, start, free on refusal. pfunStart gives false when the task
// must be freed.
template <typename F>
uint32_t Open(const char *pcDid, int32_t *piChannel, char acDid[33], F pfunStart) {
    // The split fills the caller's acDid and channel before pfunStart runs; the lambdas capture
    // both by reference and would otherwise see unset values.
    if (!Split(pcDid, acDid, piChannel)) return 0;
    // The lock is held across pfunStart, so another holder of it can't meet a half-filled task.
    // The session request inside pfunStart therefore runs under the lock too.
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(acDid);
    uint32_t uiPlayId = 0;
    if (t != nullptr) {
        if (pfunStart(t)) {
            // The id is copied while the lock is held; the task is not touched after the unlock.
            uiPlayId = t->uiPlayId;
        } else {
            Md_FreePlayTask(t);
        }
    }
    Md_MediaTaskUnLock();
    return uiPlayId;
}

}  // namespace

int NQ_SetPlayMediaStatusCbFunc(PFUN_NQ_PlayMediaStatus pfunCb) {
    Md_SetPlayStatusCb(pfunCb);
    return 0;
}

uint32_t NQ_CreatLiveStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId) {
    char acDid[33];
    int32_t iChannel = -1;
    uint32_t uiSession = 0;
    uint32_t uiPlayId = Open(pcDid, &iChannel, acDid, [&](stru_MD_PLAY_TASK *t) {
        Keep(t, iChannel, iAudioFlag, iAudioId, iCamId, iStreamId);
        t->ucBussType = MD_BUSS_LIVE;
        int iId = Md_PlayWire()->pfunCreateLive(acDid, iChannel, iCamId, iStreamId, iAudioFlag, iAudioId);
        // A zero or negative id means no session: the lambda then returns false, Open frees the
        // task and the caller gets 0. uiSession is a local so that the log line after the unlock
        // need not read the task.
        uiSession = iId > 0 ? static_cast<uint32_t>(iId) : 0;
        t->uiSessionId = uiSession;
        return uiSession != 0;
    });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanid %u playid %u creat alive stream peerid %s ch[%d] cam [%u %u] audioflag %d",
               uiSession, uiPlayId, acDid, iChannel, static_cast<unsigned>(iCamId), static_cast<unsigned>(iStreamId),
               iAudioFlag);
    }
    return uiPlayId;
}

uint32_t NQ_CreatLiveStreamEx(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId,
                              int iAutoSwitch) {
    char acDid[33];
    int32_t iChannel = -1;
    uint32_t uiSession = 0;
    unsigned uiType = 0;
    uint32_t uiPlayId = Open(pcDid, &iChannel, acDid, [&](stru_MD_PLAY_TASK *t) {
        Keep(t, iChannel, iAudioFlag, iAudioId, iCamId, iStreamId);
        // The switch flag is set before Md_OpenLiveTask runs, so it is already in the task when
        // the road is chosen.
        t->uiAutoSwitch = static_cast<uint32_t>(iAutoSwitch);
        Md_OpenLiveTask(t);
        uiSession = t->uiSessionId;
        uiType = t->ucBussType;
        // The task is kept whatever session id Md_OpenLiveTask left in it, so a play id does not
        // prove that a session exists yet.
        return true;
    });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO,
               "chanid %u playid %u creat AliveEx peerid %s ch[%d] cam [%u %u] audioflag %d BussType %u", uiSession,
               uiPlayId, acDid, iChannel, static_cast<unsigned>(iCamId), static_cast<unsigned>(iStreamId),
               iAudioFlag, uiType);
    }
    return uiPlayId;
}

uint32_t NQ_CreatMulMediaStream(const char *pcDid, int iAudioFlag, int iAudioId, int iCamId, int iStreamId) {
    char acDid[33];
    int32_t iChannel = -1;
    uint32_t uiSession = 0;
    uint32_t uiPlayId = Open(pcDid, &iChannel, acDid, [&](stru_MD_PLAY_TASK *t) {
        Keep(t, iChannel, iAudioFlag, iAudioId, iCamId, iStreamId);
        t->ucBussType = MD_BUSS_MULMEDIA;
        // The tick is taken before the create call, so the time spent in that call counts as part
        // of the start.
        t->uiMsStartTick = Quil_GetTickCount();
        uiSession = Md_PlayWire()->pfunMsCreate(acDid, iCamId, iStreamId, iAudioFlag, iAudioId);
        t->uiSessionId = uiSession;
        return uiSession != 0;
    });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanid %u playid %u creat multimedia stream peerid %s cam [%u %u] audioflag %d",
               uiSession, uiPlayId, acDid, static_cast<unsigned>(iCamId), static_cast<unsigned>(iStreamId), iAudioFlag);
    }
    return uiPlayId;
}

uint32_t NQ_PushStream(const char *pcDid, int iCamId, int iStreamId) {
    char acDid[33];
    int32_t iChannel = -1;
    uint32_t uiSession = 0;
    uint32_t uiPlayId = Open(pcDid, &iChannel, acDid, [&](stru_MD_PLAY_TASK *t) {
        // A push has no audio arguments of its own: the audio flag is fixed at 1 and the audio id
        // at 0.
        Keep(t, iChannel, 1, 0, iCamId, iStreamId);
        t->ucBussType = MD_BUSS_PUSH;
        int iId = Md_PlayWire()->pfunCreatePush(acDid, iChannel, iCamId, iStreamId);
        uiSession = iId > 0 ? static_cast<uint32_t>(iId) : 0;
        t->uiSessionId = uiSession;
        return uiSession != 0;
    });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanid %u playid %u creat push stream peer %s channel[%d] cam [%u %u] audio flag %u",
               uiSession, uiPlayId, acDid, iChannel, static_cast<unsigned>(iCamId), static_cast<unsigned>(iStreamId),
               1u);
    }
    return uiPlayId;
}

// An audio push is an ordinary push task with camera 0 and stream -1.
uint32_t NQ_PushAudioStream(const char *pcDid) { return NQ_PushStream(pcDid, 0, -1); }

int NQ_StopPushAudioStream(uint32_t uiPlayId) { return Md_StopStream(uiPlayId); }

int NQ_SetMultiMediaAddrInf(const char *pcDid, const stru_NQ_MULTIMEDIA_ADDR_INF *pstruAddr) {
    return MultiMedia_SetAddrInf(pcDid, pstruAddr);
}

int NQ_SetStreamAutoSwitchFlag(uint32_t uiPlayId, int iFlag) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr) return -1;
    t->uiAutoSwitch = static_cast<uint32_t>(iFlag);
    return 0;
}

uint32_t NQ_CreatRecordStream(const char *pcDid, int iCamId, const char *pcPlayTime) {
    uint32_t uiBase = 0;
    // The time is parsed before Open, so a missing or malformed text costs neither a task nor the
    // lock.
    if (pcPlayTime == nullptr || !TimeOfDayMs(pcPlayTime, &uiBase)) return 0;
    char acDid[33];
    int32_t iChannel = -1;
    uint32_t uiSession = 0;
    uint32_t uiPlayId = Open(pcDid, &iChannel, acDid, [&](stru_MD_PLAY_TASK *t) {
        Keep(t, iChannel, 0, 0, iCamId, 0);
        // The text is cut to the task's field and terminated; the wire call below gets this copy,
        // not the caller's pointer.
        std::snprintf(t->acPlayTime, sizeof(t->acPlayTime), "%s", pcPlayTime);
        t->uiBasePlay = uiBase;
        t->ucBussType = MD_BUSS_RECORD;
        int iId = Md_PlayWire()->pfunCreateRecord(acDid, iChannel, iCamId, t->acPlayTime, 0);
        uiSession = iId > 0 ? static_cast<uint32_t>(iId) : 0;
        t->uiSessionId = uiSession;
        // A missing session is no refusal here. The task moves to the waiting type with open mode
        // 1 and the caller still gets a play id.
        if (uiSession == 0) {
            t->uiOpenMode = 1;
            t->ucBussType = MD_BUSS_RECORD_WAIT;
        }
        return true;
    });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanid %u playid %u creat recod stream peerid %s channel[%d] cam %u playtime %s",
               uiSession, uiPlayId, acDid, iChannel, static_cast<unsigned>(iCamId), pcPlayTime);
    }
    return uiPlayId;
}

int NQ_PausePlay(uint32_t uiPlayId, int iAvFlag) { return Md_PauseTask(uiPlayId, iAvFlag); }

int NQ_ResumePlay(uint32_t uiPlayId, int iAvFlag) { return Md_ResumeTask(uiPlayId, iAvFlag); }

int Nq_SetStreamPlayScale(uint32_t uiPlayId, int iSpeed, double dScale) {
    return Md_SetTaskScale(uiPlayId, iSpeed, dScale);
}

int NQ_GetStreamCachePercent(uint32_t uiPlayId) { return Md_GetStreamCachePercent(uiPlayId); }

int NQ_StopStream(uint32_t uiPlayId) { return Md_StopStream(uiPlayId); }

int NQ_GetVideoFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiLen, uint32_t *puiFrameType,
                     uint32_t *puiPlayTime, uint32_t *puiPending, int iStreamIndex, uint32_t *puiSrcTimeStamp) {
    // The length is cleared before the other checks, so a failed call leaves 0 there instead of an
    // old length.
    if (puiLen != nullptr) *puiLen = 0;
    if (ppucData == nullptr || puiLen == nullptr) return -1;
    int iRet = Md_GetVideoFrame(uiPlayId, ppucData, puiFrameType, puiPlayTime, puiPending, iStreamIndex,
                                puiSrcTimeStamp);
    // A positive result is the frame's length and is turned into 0 for success. A result of 0
    // passes through unchanged, so a caller tells a frame from no frame by *puiLen, not by the
    // return value.
    if (iRet > 0) {
        *puiLen = static_cast<uint32_t>(iRet);
        return 0;
    }
    return iRet;
}

int NQ_GetAudioFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiLen, uint32_t *puiPlayTime,
                     uint32_t *puiPending, uint32_t *puiSrcTimeStamp) {
    if (puiLen != nullptr) *puiLen = 0;
    if (ppucData == nullptr || puiLen == nullptr) return -1;
    // Follows the same convention as NQ_GetVideoFrame: 0 with a length of 0 means that no audio
    // frame was delivered.
    int iRet = Md_GetAudioFrame(uiPlayId, ppucData, puiPlayTime, puiPending, puiSrcTimeStamp);
    if (iRet > 0) {
        *puiLen = static_cast<uint32_t>(iRet);
        return 0;
    }
    return iRet;
}

namespace {

stru_MD_PLAY_READ_HANDLE *VideoReader(uint32_t uiPlayId, int iStreamIndex) {
    // The index comes from the application and selects an array slot, so it is checked before the
    // task is looked up.
    if (iStreamIndex < 0 || iStreamIndex >= MD_STREAMS) return nullptr;
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    return t != nullptr ? t->apstruVideo[iStreamIndex].load() : nullptr;
}

}  // namespace

int NQ_GetVideoDescribe(uint32_t uiPlayId, int iStreamIndex, stru_NQ_VIDEO_PARAM *pstruParam) {
    stru_MD_PLAY_READ_HANDLE *r = VideoReader(uiPlayId, iStreamIndex);
    if (r == nullptr || pstruParam == nullptr) return -1;
    return Md_VideoPlayGetExtInfo(r, nullptr, pstruParam, nullptr, nullptr) == 0 ? 0 : -1;
}

int NQ_GetVideoCircleInf(uint32_t uiPlayId, int *piLensType, stru_NQ_VIDEO_CIRCLE *pstruCircle) {
    stru_MD_PLAY_READ_HANDLE *r = VideoReader(uiPlayId, 0);
    if (r == nullptr) return -1;
    uint32_t uiLens = 0;
    // The lens type goes through a local, so *piLensType is written only after the query
    // succeeded. The circle and the lens type are read from stream 0.
    if (Md_VideoPlayGetExtInfo(r, &uiLens, nullptr, pstruCircle, nullptr) != 0) return -1;
    if (piLensType != nullptr) *piLensType = static_cast<int>(uiLens);
    return 0;
}

int NQ_GetVideoDistortion(uint32_t uiPlayId, stru_NQ_VIDEO_DISTORTION *pstruDistortion) {
    stru_MD_PLAY_READ_HANDLE *r = VideoReader(uiPlayId, 0);
    if (r == nullptr) return -1;
    return Md_VideoPlayGetExtInfo(r, nullptr, nullptr, nullptr, pstruDistortion) == 0 ? 0 : -1;
}

int NQ_GetAudioDescribe(uint32_t uiPlayId, stru_NQ_AUDIO_PARAM *pstruParam) {
    if (pstruParam == nullptr) return -1;
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr) return -1;
    // The task may have no audio reader yet; Md_AudioPlayGetParam answers a NULL reader with -1.
    return Md_AudioPlayGetParam(t->pstruAudio.load(), pstruParam) == 0 ? 0 : -1;
}

int NQ_GetStreamRegionInfByTimeStamp(uint32_t uiPlayId, uint32_t uiTimeStamp, uint32_t *puiValue) {
    if (puiValue == nullptr) return -1;
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->ucPause != 0 || t->uiState != MD_TASK_RUNNING) return -1;
    // A task for all cameras uses slot 0; otherwise the camera number is reduced modulo
    // MD_STREAMS, which keeps the index inside the array.
    const int c = t->uiCam == MD_ALL_CAMS ? 0 : static_cast<int>(t->uiCam % MD_STREAMS);
    stru_MD_RGN_READ_HANDLE *r = t->apstruRgn[c].load();
    if (r == nullptr) return -1;
    return Md_RgnPlayReadNode(r, uiTimeStamp, puiValue);
}

int NQ_SetStreamReginModelOpenFlag(uint32_t uiPlayId, int iFlag) { return Md_SetStreamRgnModelOpenFlag(uiPlayId, iFlag); }

int Md_GetWorkInProduct(void) { return g_iWorkInProduct; }

void Md_ClearWorkInProduct(void) { g_iWorkInProduct = 0; }

int NQ_SetWorkInProduct(int iValue) {
    g_iWorkInProduct = iValue;
    // The command side gets the low byte alone, while the getter returns the full value: 257 is 1
    // there and 257 here.
    Cmd_SetWorkInProduct(iValue & 0xFF);
    return 0;
}
