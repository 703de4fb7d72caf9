// Local MP4 playback: a play task of BussType 4 named "localfile" whose session id is its play id. md_mng opens the
// MP4 reader and the two play caches in state 1 and moves samples from the file into the caches in state 2; the
// frame getters pace them like any recorded source. A sample the full cache refuses is kept and offered again on the
// next pass, so a fast file never loses frames.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/file/md_mp4_demuxer.h"
#include "media/md_cache.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_LOCAL", (level), __VA_ARGS__)

namespace {

// Both play caches are created under this name, and it goes with each status notice sent here.
constexpr const char *kLocalName = "localfile";
// Counts loop turns rather than delivered samples: reading takes one turn and offering another.
// Starting with nothing held, 8 turns deliver at most 4 samples.
constexpr int kSamplesPerPass = 8;
constexpr uint32_t kExtraBuf = 256;

// Offers the held sample to its cache: true when it was taken (or can never be: no cache for its kind).
bool OfferSample(stru_MD_PLAY_TASK *t) {
    const uint8_t *src = t->pucLocalBuf + t->uiLocalOff;
    uint32_t len = t->uiLocalPending;
    if (t->uiLocalKind == 1) {
        if (t->pstruLocalVideo == nullptr) return true;
        uint8_t *dst = Md_VideoPlayGetFrameBuff(t->pstruLocalVideo, len);
        if (dst == nullptr) return false;
        memcpy(dst, src, len);
        Md_VideoPlaySetFrameInfo(t->pstruLocalVideo, len, t->uiLocalKey != 0 ? MD_FRAME_KEY : 0, t->uiLocalTs,
                                 MD_NODE_FRAME);
        return true;
    }
    if (t->pstruLocalAudio == nullptr) return true;
    uint8_t *dst = Md_AudioPlayGetFrameBuff(t->pstruLocalAudio, len);
    if (dst == nullptr) return false;
    memcpy(dst, src, len);
    Md_AudioPlaySetFrameInfo(t->pstruLocalAudio, len, t->uiLocalTs, MD_NODE_FRAME);
    return true;
}

}  // namespace

// Runs once per task, because an open reader or another state returns at once. Every path past
// that check reports MD_NTY_CREATED, even a failed one; failure shows only in ucEnd.
void Md_ProcLocalFileCreatStatus(stru_MD_PLAY_TASK *t) {
    if (t->uiMp4Reader != 0 || t->uiState != MD_TASK_CREATING) return;
    uint32_t uiBufSize = 0;
    t->uiMp4Reader = Md_Mp4DeMuxer_OpenFile(t->acLocalPath, &uiBufSize);
    if (t->uiMp4Reader == 0) {
        /* the task runs without a reader: its first read ends it and the application hears status 10 */
        MD_LOG(QUIL_LOG_ERR, "playid %u open %s fail", t->uiPlayId.load(), t->acLocalPath);
        t->ucEnd = 1;
        Md_NtyPlayStatus(kLocalName, t->uiSessionId, MD_NTY_CREATED, 0);
        return;
    }
    stru_NQ_AUDIO_PARAM struAudio{};
    uint32_t uiCodec = 0, uiRate = 0, uiChannels = 0;
    // Without an audio description no audio cache is made, and OfferSample then drops any sound
    // samples.
    bool bAudio = Md_Mp4DeMuxer_GetAudioDes(t->uiMp4Reader, &uiCodec, &uiRate, &uiChannels) == 0;
    if (bAudio) {
        struAudio.uiEncType = uiCodec;
        struAudio.uiSampleRate = uiRate;
        struAudio.uiChannel = uiChannels;
        struAudio.uiDepth = 16;
    }
    stru_NQ_VIDEO_PARAM struVideo{};
    Md_Mp4DeMuxer_GetVideoDes(t->uiMp4Reader, &struVideo.uiEncType, &struVideo.uiWidth, &struVideo.uiHeight);
    const uint32_t uiSession = t->uiSessionId;
    // The video key is the session id times 16 while audio uses the id itself: session 5 gives 80
    // and 5.
    t->pstruLocalVideo = Md_VideoPlayCreatWriteHandle(kLocalName, uiSession * 16, &struVideo);
    t->pstruLocalAudio = bAudio ? Md_AudioPlayCreatWriteHandle(kLocalName, uiSession, &struAudio) : nullptr;
    // The reader reports the size it needs. Md_Mp4DeMuxer_ReadFrame is not told the buffer's
    // length, so this allocation must be large enough for any sample.
    t->uiLocalBufLen = uiBufSize + kExtraBuf;
    t->pucLocalBuf = static_cast<uint8_t *>(malloc(t->uiLocalBufLen));
    // A missing audio cache is not a failure; the film then plays silently. ucEnd is set after the
    // close, which leaves that flag alone.
    if (t->pucLocalBuf == nullptr || t->pstruLocalVideo == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "playid %u no memory or cache for %s", t->uiPlayId.load(), t->acLocalPath);
        Md_LocalFileClose(t);
        t->ucEnd = 1;
    }
    Md_NtyPlayStatus(kLocalName, uiSession, MD_NTY_CREATED, 0);
}

void Md_ProcLocalFileRunStatus(stru_MD_PLAY_TASK *t) {
    // Handled before the end and pause checks, so a finished or paused file can still be moved.
    // The held sample belongs to the old position and is dropped. Reading resumes on the next
    // pass.
    if (t->ucLocalSeek != 0) {
        uint32_t uiTs = t->uiLocalSeekTs;
        if (t->uiMp4Reader != 0) Md_Mp4DeMuxer_SeekFile(t->uiMp4Reader, uiTs);
        t->uiLocalPending = 0;
        t->ucEnd = 0;
        Md_NtyPlayStatus(kLocalName, t->uiSessionId, MD_NTY_SEEKED, 0);
        t->ucLocalPause = 0;
        t->ucLocalSeek = 0;
        return;
    }
    if (t->ucEnd != 0 || t->ucLocalPause != 0 || t->ucAutoPause != 0) return;
    for (int n = 0; n < kSamplesPerPass; ++n) {
        // The held sample goes first, since the next read would overwrite its bytes in the shared
        // buffer. If refused, it stays pending and the pass ends.
        if (t->uiLocalPending != 0) {
            if (!OfferSample(t)) return;
            t->uiLocalPending = 0;
            continue;
        }
        if (t->uiMp4Reader == 0) {
            t->ucEnd = 1;
            return;
        }
        uint32_t uiCount = 0, auiLens[MD_MP4_READ_UNITS], uiKind = 0, uiTs = 0, uiOff = 0, uiKey = 0;
        int iRet = Md_Mp4DeMuxer_ReadFrame(t->uiMp4Reader, t->pucLocalBuf, &uiCount, auiLens, &uiKind, &uiTs, &uiOff,
                                           &uiKey);
        // A result of -2 skips this read without ending the file, but still uses up a turn.
        // Anything else but 1 ends playback.
        if (iRet == -2) continue;
        if (iRet != 1) {
            t->ucEnd = 1;
            MD_LOG(QUIL_LOG_INFO, "playid %u paly file end", t->uiPlayId.load());
            return;
        }
        uint32_t uiLen = 0;
        // A sample may come as several units lying one after another. Lengths 20, 8 and 1000 are
        // held as one block of 1028 bytes; a total of 0 leaves nothing pending, so the next turn
        // reads on.
        for (uint32_t u = 0; u < uiCount; ++u) uiLen += auiLens[u];
        t->uiLocalPending = uiLen;
        t->uiLocalKind = uiKind;
        t->uiLocalTs = uiTs;
        t->uiLocalKey = uiKey;
        t->uiLocalOff = uiOff;
    }
}

// Can be called repeatedly or on a half-built task, because each handle is checked and then
// cleared.
void Md_LocalFileClose(stru_MD_PLAY_TASK *t) {
    if (t->uiMp4Reader != 0) {
        Md_Mp4DeMuxer_CloseFile(t->uiMp4Reader);
        t->uiMp4Reader = 0;
    }
    if (t->pstruLocalVideo != nullptr) {
        Md_VideoPlayDestroyWriteHandle(t->pstruLocalVideo);
        t->pstruLocalVideo = nullptr;
    }
    if (t->pstruLocalAudio != nullptr) {
        MD_AudioPlayFreeMemBuff(t->pstruLocalAudio);
        t->pstruLocalAudio = nullptr;
    }
    free(t->pucLocalBuf);
    t->pucLocalBuf = nullptr;
    t->uiLocalBufLen = 0;
    t->uiLocalPending = 0;
    t->ucLocalSeek = 0;
    t->ucLocalPause = 0;
}

// Returns the play id, or 0 on failure. The MP4 is not opened here, so a regular file with
// unusable content still gets an id and fails later in Md_ProcLocalFileCreatStatus.
uint32_t NQ_CreatLocalFileStream(const char *pcFileName) {
    stru_QUIL_FILE_STAT struStat{};
    // Refusing a path that fills the array leaves room for the terminator, so the copy below is
    // never cut short.
    if (pcFileName == nullptr || strlen(pcFileName) >= sizeof(stru_MD_PLAY_TASK::acLocalPath) ||
        Quil_FileStat(pcFileName, &struStat) != 0 || struStat.uiType != QUIL_FILE_TYPE_REGULAR) {
        MD_LOG(QUIL_LOG_ERR, "no local file %s", pcFileName != nullptr ? pcFileName : "(null)");
        return 0;
    }
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(kLocalName);
    if (t == nullptr) {
        Md_MediaTaskUnLock();
        return 0;
    }
    // Releases whatever the slot still holds before its fields are filled for the new file.
    Md_LocalFileClose(t);
    snprintf(t->acLocalPath, sizeof(t->acLocalPath), "%s", pcFileName);
    t->ucBussType = MD_BUSS_LOCALFILE;
    t->ucSourceTime = 1;
    t->uiSessionId = t->uiPlayId.load();
    t->uiState = MD_TASK_CREATING;
    // Copied under the lock, as the slot may change once it is released.
    uint32_t uiPlayId = t->uiPlayId;
    Md_MediaTaskUnLock();
    MD_LOG(QUIL_LOG_INFO, "playid %u creat lcoal stream filename %s", uiPlayId, pcFileName);
    return uiPlayId;
}

// Only records the request; for a local file, Md_ProcLocalFileRunStatus carries it out on its next
// pass. The target is stored before the flag that announces it.
int NQ_SeekLocalFileStream(uint32_t uiPlayId, int iPosition) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->uiState != MD_TASK_RUNNING || iPosition < 0) return -1;
    if (t->ucBussType == MD_BUSS_LOCALFILE) {
        t->ucEnd = 0;
        t->ucPause = 1;
        t->uiLocalSeekTs = static_cast<uint32_t>(iPosition);
        t->ucLocalSeek = 1;
    }
    if (t->ucBussType == MD_BUSS_RECORD_FILE) {
        // A card's record file: ms on the file's own time line.
        t->ucEnd = 0;
        t->uiLocalSeekTs = static_cast<uint32_t>(iPosition);
        t->ucLocalSeek = 1;
    }
    return 0;
}

int NQ_GetLocalFileFirstFrame(const char *pcFileName, int iBufLen, char *pcBuf) {
    // Rejecting lengths below 1 keeps the cast from turning -1 into 4294967295.
    if (pcFileName == nullptr || pcBuf == nullptr || iBufLen <= 0) {
        MD_LOG(QUIL_LOG_ERR, "bad arguments");
        return -1;
    }
    return Md_Mp4DeMuxer_GetFirstFrame(pcFileName, static_cast<uint32_t>(iBufLen),
                                       reinterpret_cast<unsigned char *>(pcBuf));
}
