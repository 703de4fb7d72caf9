// Memory-card playback by camera and time: a play task of BussType 8 named "tfcard". md_mng opens the record store
// at the play time in state 1 (again each pass while no file covers it), then moves whole frames from the day's
// files into the task's play caches in state 2; the frame getters pace them like any recorded source. A frame the
// full cache refuses is kept and offered again on the next pass.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "media/file/md_card_store.h"
#include "media/md_cache.h"
#include "media/md_list_req.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

// Plays recorded video and audio from a memory card, either from a camera and time or from one
// named file. The two create calls attach a zeroed CardPlay to a play task and mark it as
// creating; a create step then opens the reader, and OpenCaches builds the caches and joiners and
// announces the result. Each run step joins packets into a frame, marks it pending and hands it
// over through Offer. Later steps depend on the handles the create step left in CardPlay, which
// Md_TfCardClose releases.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CARD", (level), __VA_ARGS__)

namespace {

constexpr const char *kCardName = "tfcard";
constexpr uint32_t kAudioCap = 64 * 1024;
constexpr uint32_t kMinVideoCap = 1024 * 1024;
constexpr uint32_t kMaxVideoCap = 16 * 1024 * 1024;
constexpr int kPacketsPerPass = 4096;
constexpr int kMaxJustMs = 60000;

// Allocated with calloc, so all zeros must stay a valid starting state: no handles, nothing
// pending, no time shift. The task's pvCardPlay owns it. Either acTime or acPath is filled,
// depending on which create call made it.
struct CardPlay {
    char acTime[32];
    char acPath[256];  // play by file
    stru_RCRD_READ_HANDLE *pstruRead;
    // Milliseconds between the asked time and where reading starts, as the open by time reported
    // it; stays 0 for play by file.
    int iJustMs;
    // For play by time it only keeps the log line from repeating each pass; for play by file it
    // also prevents a second attempt to open.
    int iNoFileLogged;
    stru_MD_VPLAY_WRITE_HANDLE *pstruVideo;
    stru_MD_APLAY_WRITE_HANDLE *pstruAudio;
    stru_RCRD_FRAME_ASM struVideoAsm, struAudioAsm;
    int iPending;  // 0 none, 1 video, 2 audio: a whole frame its cache has not taken yet
    uint8_t aucPacket[RCRD_PACKET_MAX];
    uint8_t aucAudio[kAudioCap];
};

CardPlay *Play(stru_MD_PLAY_TASK *t) { return static_cast<CardPlay *>(t->pvCardPlay); }

// Offers the pending frame to its cache: true when taken.
bool Offer(CardPlay *p) {
    // Callers must have iPending at 1 or 2, because any value other than 1 selects the audio
    // joiner.
    stru_RCRD_FRAME_ASM &a = p->iPending == 1 ? p->struVideoAsm : p->struAudioAsm;
    if (p->iPending == 1) {
        uint8_t *dst = Md_VideoPlayGetFrameBuff(p->pstruVideo, a.uiCopied);
        // iPending stays set, and the run step reads no packet while it is set, so the joined
        // frame is still whole in its buffer for the next try.
        if (dst == nullptr) return false;
        std::memcpy(dst, a.pucBuf, a.uiCopied);
        Md_VideoPlaySetFrameInfo(p->pstruVideo, a.uiCopied, a.struInf.uiType == RCRD_FRAME_KEY ? MD_FRAME_KEY : 0,
                                 a.struInf.uiStamp, MD_NODE_FRAME);
    } else if (p->pstruAudio != nullptr) {
        uint8_t *dst = Md_AudioPlayGetFrameBuff(p->pstruAudio, a.uiCopied);
        if (dst == nullptr) return false;
        std::memcpy(dst, a.pucBuf, a.uiCopied);
        Md_AudioPlaySetFrameInfo(p->pstruAudio, a.uiCopied, a.struInf.uiStamp, MD_NODE_FRAME);
    }
    // Also reached for audio when there is no audio cache: the frame is dropped and counts as
    // taken, so video is not held up behind it.
    p->iPending = 0;
    return true;
}

}  // namespace

namespace {

// The play caches of the open file's descriptions and the frame joiners; then the create answer.
void OpenCaches(stru_MD_PLAY_TASK *t, CardPlay *p) {
    stru_MD_STREAM_INF struVideo{};
    stru_NQ_AUDIO_PARAM struAudio{};
    Rcrd_Read_GetStreamDes(p->pstruRead, &struVideo, &struAudio);
    const uint32_t uiSession = t->uiSessionId;
    // Camera and session share one number: session 5 with camera 2 gives 82. Audio has one cache
    // per session and uses the session number alone.
    p->pstruVideo = Md_VideoPlayCreatWriteHandle(kCardName, uiSession * 16 + t->uiCam, &struVideo.struVideo);
    if (p->pstruVideo != nullptr) {
        Md_VideoPlaySetExtInfo(p->pstruVideo, struVideo.uiLensType, &struVideo.struCircle, &struVideo.struDistortion);
    }
    p->pstruAudio = Md_AudioPlayCreatWriteHandle(kCardName, uiSession, &struAudio);
    // The frame buffer is width * height * 3 / 2 in 64 bits, kept between 1 MB and 16 MB.
    // 1920x1080 gives 3110400 bytes; 640x480 gives 460800 and is raised to 1048576.
    uint64_t ullCap = uint64_t{struVideo.struVideo.uiWidth} * struVideo.struVideo.uiHeight * 3 / 2;
    ullCap = ullCap < kMinVideoCap ? kMinVideoCap : (ullCap > kMaxVideoCap ? kMaxVideoCap : ullCap);
    auto *pucVideo = static_cast<uint8_t *>(std::malloc(ullCap));
    // A missing audio cache is not a failure here; only video is required. The new buffer is not
    // yet in the joiner, so it must be freed on the spot, while the reader and any cache already
    // made are left to Md_TfCardClose.
    if (p->pstruVideo == nullptr || pucVideo == nullptr) {
        std::free(pucVideo);
        MD_LOG(QUIL_LOG_ERR, "playid %u no memory or cache", t->uiPlayId.load());
        Md_NtyPlayStatus(kCardName, uiSession, MD_NTY_CREATED, -1);
        t->uiStopReq = 1;
        return;
    }
    Rcrd_FrameAsm_Init(&p->struVideoAsm, pucVideo, static_cast<uint32_t>(ullCap), 1);
    Rcrd_FrameAsm_Init(&p->struAudioAsm, p->aucAudio, kAudioCap, 0);
    Md_NtyPlayStatus(kCardName, uiSession, MD_NTY_CREATED, 0);
}

}  // namespace

void Md_ProcTfCardCreatStatus(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    // An open reader means this step has done its work, so further passes in the creating state
    // neither open the file nor answer again.
    if (p == nullptr || p->pstruRead != nullptr || t->uiState != MD_TASK_CREATING) return;
    const std::string strRoot = Md_GetTfCardRoot();
    int iOffset = 0;
    p->pstruRead = strRoot.empty() ? nullptr : Rcrd_Read_OpenFileByTime(strRoot.c_str(), static_cast<int>(t->uiCam),
                                                                         p->acTime, &iOffset);
    if (p->pstruRead == nullptr) {
        // Nothing covers the time: the task waits (and looks again each pass) until it is stopped.
        if (!p->iNoFileLogged) MD_LOG(QUIL_LOG_INFO, "playid %u paly file end", t->uiPlayId.load());
        p->iNoFileLogged = 1;
        return;
    }
    // Stored before OpenCaches announces the creation, so Md_TfCardJustTime can already give the
    // shift when the answer goes out.
    p->iJustMs = iOffset;
    OpenCaches(t, p);
}

void Md_ProcRecordFileCreatStatus(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    // Unlike play by time, a failed open is final: iNoFileLogged blocks another try and with it a
    // second failure answer.
    if (p == nullptr || p->pstruRead != nullptr || p->iNoFileLogged || t->uiState != MD_TASK_CREATING) return;
    p->pstruRead = Rcrd_Read_OpenFileByName(p->acPath);
    if (p->pstruRead == nullptr) {
        // A file that can't be read is an open that failed: the application hears it and stops the task.
        MD_LOG(QUIL_LOG_ERR, "playid %u paly file end", t->uiPlayId.load());
        p->iNoFileLogged = 1;
        t->ucEnd = 1;
        Md_NtyPlayStatus(kCardName, t->uiSessionId, MD_NTY_CREATED, -1);
        return;
    }
    OpenCaches(t, p);
}

void Md_ProcTfCardRunStatus(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    if (p == nullptr || t->ucEnd != 0 || t->ucLocalPause != 0 || t->ucAutoPause != 0) return;
    for (int n = 0; n < kPacketsPerPass; ++n) {
        // A pending frame goes first, since its bytes still sit in the joiner that the next packet
        // of its kind would write to.
        if (p->iPending != 0) {
            const bool bVideo = p->iPending == 1;
            if (!Offer(p)) return;
            // Audio frames do not end the pass, so those lying between two video frames are moved
            // along with them.
            if (bVideo) return;  // one video frame per pass
            continue;
        }
        int iType = 0, iHead = 0, iFlags = 0;
        const int iLen = Rcrd_Read_ReadOnePackect(p->pstruRead, p->aucPacket, sizeof(p->aucPacket), &iType, &iHead,
                                                  &iFlags);
        // No packet this time, which is not the end: the pass stops and the next one reads again.
        if (iLen == 0) return;
        // The normal end and a read error are treated alike: ucEnd stops later passes, and only
        // the code in the log tells them apart.
        if (iLen < 0) {
            t->ucEnd = 1;
            MD_LOG(QUIL_LOG_INFO, "playid %u paly file end %d", t->uiPlayId.load(), iLen);
            return;
        }
        const bool bVideo = iType == RCRD_PKT_VIDEO;
        stru_RCRD_FRAME_INF inf{};
        if (bVideo) {
            Rcrd_Read_GetFrameInfo(p->pstruRead, &inf.uiLen, &inf.uiStamp, &inf.uiType);
        } else {
            Rcrd_Read_GetAudioFrameInfo(p->pstruRead, &inf.uiLen, &inf.uiStamp);
        }
        // The frame's description is passed only with its first packet; later packets just add
        // their bytes after the header. A result of 1 means the frame is whole, and the next turn
        // of the loop offers it.
        if (Rcrd_FrameAsm_Add(bVideo ? &p->struVideoAsm : &p->struAudioAsm, p->aucPacket + iHead,
                              static_cast<uint32_t>(iLen - iHead),
                              (iFlags & RCRD_FLAG_FIRST) != 0 ? &inf : nullptr) == 1) {
            p->iPending = bVideo ? 1 : 2;
        }
    }
}

void Md_ProcRecordFileRunStatus(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    if (p == nullptr || p->pstruRead == nullptr) return;
    // Handled before the run step looks at ucEnd and the pause flags, so a seek also works on a
    // file that has ended or is paused.
    if (t->ucLocalSeek != 0) {
        const uint32_t uiSeek = t->uiLocalSeekTs;
        uint32_t uiFirst = 0, uiLast = 0, uiFound = 0, uiAt = 0;
        Rcrd_Read_GetFileTimeDes(p->pstruRead, &uiFirst, &uiLast);
        // The seek time counts from the start of the file, while the reader wants the file's own
        // stamps. With a first stamp of 5000, a seek to 12000 looks for 17000; if the frame found
        // is at 16000, uiFound is 11000 and the application hears -1000. The 64-bit sum cannot
        // wrap past uiLast.
        const uint64_t ullTarget = uint64_t{uiSeek} + uiFirst;
        if (ullTarget <= uiLast && Rcrd_Read_SeekByTime(p->pstruRead, static_cast<uint32_t>(ullTarget), &uiAt) == 0) {
            uiFound = uiAt - uiFirst;
        }
        // The clock restarts where the key frame found lies on the file's time line.
        t->uiBasePlay = uiFound;
        t->uiAudioBase = uiFound;
        // The pending frame and any half-joined one belong to the old position. Without this reset
        // they would be shown after the seek or mixed with packets from the new place. The joiners
        // keep their buffers.
        p->iPending = 0;
        Rcrd_FrameAsm_Init(&p->struVideoAsm, p->struVideoAsm.pucBuf, p->struVideoAsm.uiCap, 1);
        Rcrd_FrameAsm_Init(&p->struAudioAsm, p->aucAudio, kAudioCap, 0);
        t->ucEnd = 0;
        t->ucLocalPause = 0;
        t->ucLocalSeek = 0;
        Md_NtyPlayStatus(kCardName, t->uiSessionId, MD_NTY_SEEKED, static_cast<int>(int64_t{uiFound} - uiSeek));
        return;
    }
    Md_ProcTfCardRunStatus(t);
}

// Passes on only shifts from -60000 to 0: -1500 is returned as it is, while -70000 or 200 gives 0.
int Md_TfCardJustTime(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    if (p == nullptr || p->iJustMs < -kMaxJustMs || p->iJustMs > 0) return 0;
    return p->iJustMs;
}

// Does nothing on a task without card data, and clears pvCardPlay at the end, so calling it twice
// is harmless. The audio joiner's buffer is part of CardPlay; only the video buffer is freed
// separately.
void Md_TfCardClose(stru_MD_PLAY_TASK *t) {
    CardPlay *p = Play(t);
    if (p == nullptr) return;
    if (p->pstruRead != nullptr) Rcrd_Read_CloseReadHandle(p->pstruRead);
    if (p->pstruVideo != nullptr) Md_VideoPlayDestroyWriteHandle(p->pstruVideo);
    if (p->pstruAudio != nullptr) MD_AudioPlayFreeMemBuff(p->pstruAudio);
    std::free(p->struVideoAsm.pucBuf);
    std::free(p);
    t->pvCardPlay = nullptr;
}

uint32_t NQ_CreatTfCardStream(int iCamId, const char *pcTime) {
    stru_QUIL_SYSTIME st{};
    if (iCamId < 0 || iCamId >= MD_STREAMS || pcTime == nullptr ||
        std::sscanf(pcTime, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", &st.wYear, &st.wMonth, &st.wDay, &st.wHour,
                    &st.wMinute, &st.wSecond) != 6) {
        MD_LOG(QUIL_LOG_ERR, "bad camera %d or play time %s", iCamId, pcTime != nullptr ? pcTime : "(null)");
        return 0;
    }
    auto *p = static_cast<CardPlay *>(std::calloc(1, sizeof(CardPlay)));
    if (p == nullptr) return 0;
    std::snprintf(p->acTime, sizeof(p->acTime), "%s", pcTime);
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(kCardName);
    if (t == nullptr) {
        Md_MediaTaskUnLock();
        std::free(p);
        return 0;
    }
    // A task record that still carries an earlier CardPlay must release it before the pointer is
    // overwritten, or its reader and caches would leak.
    Md_TfCardClose(t);
    t->pvCardPlay = p;
    t->ucBussType = MD_BUSS_TFCARD;
    t->uiCam = static_cast<uint32_t>(iCamId);
    // The play time line is the time of day, as for device recordings; the create answer moves it back to the
    // key frame the reading starts at.
    t->uiBasePlay = st.wHour * 3600000u + st.wMinute * 60000u + st.wSecond * 1000u;
    t->ucSourceTime = 1;
    t->uiSessionId = t->uiPlayId.load();
    t->uiState = MD_TASK_CREATING;
    // Copied while the lock is held, because the task may change once it is released.
    const uint32_t uiPlayId = t->uiPlayId;
    Md_MediaTaskUnLock();
    MD_LOG(QUIL_LOG_INFO, "playid %u creat tf card stream camid %d time %s", uiPlayId, iCamId, pcTime);
    return uiPlayId;
}

// Failures come back in two ways: 0xFFFFFFFF for a null or empty path, 0 for a path that is too
// long, no memory or no free task. Callers have to check for both.
uint32_t NQ_CreateRecordFileStream(const char *pcPath) {
    if (pcPath == nullptr || pcPath[0] == '\0') {
        MD_LOG(QUIL_LOG_ERR, "no record file path");
        return 0xFFFFFFFFu;
    }
    // At most 255 characters fit beside the terminator; a longer path is refused, since a cut one
    // would name another file.
    if (std::strlen(pcPath) >= sizeof(CardPlay::acPath)) {
        MD_LOG(QUIL_LOG_ERR, "record file path too long");
        return 0;
    }
    auto *p = static_cast<CardPlay *>(std::calloc(1, sizeof(CardPlay)));
    if (p == nullptr) return 0;
    std::snprintf(p->acPath, sizeof(p->acPath), "%s", pcPath);
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(kCardName);
    if (t == nullptr) {
        Md_MediaTaskUnLock();
        std::free(p);
        return 0;
    }
    Md_TfCardClose(t);
    t->pvCardPlay = p;
    t->ucBussType = MD_BUSS_RECORD_FILE;
    t->uiCam = 0;
    t->ucSourceTime = 1;
    t->uiSessionId = t->uiPlayId.load();
    t->uiState = MD_TASK_CREATING;
    const uint32_t uiPlayId = t->uiPlayId;
    Md_MediaTaskUnLock();
    MD_LOG(QUIL_LOG_INFO, "playid %u creat record file stream %s", uiPlayId, pcPath);
    return uiPlayId;
}

// Gives -1 unless the task is running and both pointers are set. A task playing by time succeeds
// too, but both values stay 0.
int NQ_GetFileTimeDes(uint32_t uiPlayId, uint32_t *puiFirst, uint32_t *puiLast) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->uiState != MD_TASK_RUNNING || puiFirst == nullptr || puiLast == nullptr) return -1;
    *puiFirst = 0;
    *puiLast = 0;
    CardPlay *p = Play(t);
    if (t->ucBussType == MD_BUSS_RECORD_FILE && p != nullptr && p->pstruRead != nullptr) {
        Rcrd_Read_GetFileTimeDes(p->pstruRead, puiFirst, puiLast);
    }
    return 0;
}
