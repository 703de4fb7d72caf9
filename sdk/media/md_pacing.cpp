// Frame delivery and pacing: live frames go out as they arrive; recorded frames follow their time stamps at the
// requested speed. Also the cache adjustment (pause the source when the play cache fills), the buffering
// percentage, the low-flow check of live streams and the play controls. The getters take no lock but the list
// lock of the lookup; every field they share with the loop and the hook is an atomic word.
#include <cstdio>

#include "media/md_play_task.h"
#include "quil.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_PLAY", (level), __VA_ARGS__)

namespace {

// Callers subtract two readings as unsigned, so an interval stays right when the tick counter
// wraps.
uint32_t Now() { return Quil_GetTickCount(); }

bool IsLive(uint8_t ucType) { return ucType == MD_BUSS_LIVE || ucType == MD_BUSS_MULMEDIA; }

bool AllStreams(const stru_MD_PLAY_TASK *t) { return t->uiCam == MD_ALL_CAMS; }

// The smallest non-zero position among the streams (0 when none has one).
uint32_t SmallestPos(const stru_MD_PLAY_TASK *t) {
    // Zero stands for "no position yet", so it is left out of the minimum: a camera that has not
    // started must not hold back the others. Each position is loaded once into p, so the value
    // tested is the value kept even if another thread resets the stream meanwhile.
    uint32_t uiMin = 0;
    for (int i = 0; i < MD_STREAMS; ++i) {
        uint32_t p = t->auiPos[i];
        if (p != 0 && (uiMin == 0 || p < uiMin)) uiMin = p;
    }
    return uiMin;
}

// True when stream i leads the slowest started stream by more than uiSlack but by less than 8000.
// With positions 5000 and 5300 and a slack of 200, the second stream waits, since 5300 lies
// between 5200 and 13000. At 13000 or more the lead no longer holds it back. The sums are made in
// 64 bits so that a large position cannot wrap. A lone stream is its own minimum and is not held.
bool AheadOfOthers(const stru_MD_PLAY_TASK *t, int i, uint32_t uiSlack) {
    uint32_t m = SmallestPos(t);
    uint64_t p = t->auiPos[i];
    return m != 0 && p > static_cast<uint64_t>(m) + uiSlack && p < static_cast<uint64_t>(m) + 8000;
}

// Rule P: the stream's position (and for paced reads its due time) follows the new time stamp.
void UpdatePos(stru_MD_PLAY_TASK *t, int i, uint32_t uiTs, bool bDue) {
    uint32_t uiLast = t->auiLastTs[i];
    // No earlier stamp means there is nothing to measure from; the caller stores uiTs afterwards,
    // so movement counts from the second frame on.
    if (uiLast == 0) return;
    if (uiTs >= uiLast) {
        // The position takes the whole step but the due time at most 1000 of it. A hole of 60000
        // in a recording moves the play time by 60000 while the viewer waits no more than a
        // second.
        t->auiPos[i] += uiTs - uiLast;
        if (bDue) t->auiDue[i] += (uiTs - uiLast) < 1000 ? (uiTs - uiLast) : 1000;
    } else {
        // A step back is subtracted only while the result stays above zero, because zero would
        // read as "no position" in SmallestPos. Position 3000 with a step back of 1000 becomes
        // 2000; position 800 stays 800.
        if (uiLast - uiTs < t->auiPos[i]) t->auiPos[i] -= uiLast - uiTs;
        // The due time does not go back with the stamp: it moves on by a nominal 50, so the frame
        // after a backward jump still waits its turn.
        if (bDue) t->auiDue[i] += 50;
    }
}

// Tells the source to stop or go on sending because of the cache level; the task's own ucPause is
// not touched, so delivery continues. Other source types get no call, although Md_AjustCacheStream
// changes ucAutoPause for them too.
void PauseSource(stru_MD_PLAY_TASK *t, bool bPause) {
    const stru_MD_PLAY_WIRE *w = Md_PlayWire();
    switch (t->ucBussType.load()) {
        case MD_BUSS_RECORD:
            if (bPause) {
                w->pfunPausePlay(t->acDid, static_cast<uint16_t>(t->uiSessionId), 3);
            } else {
                w->pfunResumePlay(t->acDid, static_cast<uint16_t>(t->uiSessionId), 3);
            }
            break;
        case MD_BUSS_CLOUD:
            if (bPause) {
                w->pfunCloudPause(t->uiSessionId);
            } else {
                w->pfunCloudResume(t->uiSessionId);
            }
            break;
        default:
            break;  // local sources come with their own modules
    }
}

// An index out of range gives -1, which loses against a real fill when the caller takes the larger
// one.
int VideoFill(const stru_MD_PLAY_TASK *t, int i) {
    return i >= 0 && i < MD_STREAMS ? Md_PlayReaderFill(t->apstruVideo[i].load()) : -1;
}

// The paced read of recorded streams (stream i).
int RecordRead(stru_MD_PLAY_TASK *t, int i, uint8_t **ppucData, uint32_t *puiType, uint32_t *puiTs,
               uint32_t *puiPending, uint32_t *puiSrcTs) {
    const uint32_t uiPlayId = t->uiPlayId;
    // A requested speed comes into force here, on the reading side, once ucSpeedPending allows it.
    // Clearing uiStartTick makes the next frame a new anchor; otherwise the time elapsed at the
    // old speed would be measured with the new one.
    if (t->dSpeed != t->dReqSpeed && t->ucSpeedPending != 0) {
        t->dSpeed = t->dReqSpeed.load();
        t->uiLastAudioTs = 0;
        t->uiAudioOff = 0;
        t->uiStartTick = 0;
        t->ucSpeedPending = 0;
        t->uiHighCnt = 0;
        t->uiHold = 0;
        MD_LOG(QUIL_LOG_INFO, "playid %u reset speed ok", uiPlayId);
    }
    // In an all-camera task the leading camera waits, so that the pictures stay within about 200
    // of each other.
    if (AheadOfOthers(t, i, 200)) {
        MD_LOG(QUIL_LOG_INFO_REPEAT, "playid %u cam %u need wait %u > small %u", uiPlayId, static_cast<unsigned>(i),
               t->auiPos[i].load(), SmallestPos(t));
        return 0;
    }
    const double dSpeed = t->dSpeed;
    const uint32_t uiStart = t->uiStartTick;
    // Without a start tick no wait applies: the first frame after an open, a resume or a speed
    // change is read at once and becomes the anchor below.
    if (uiStart != 0) {
        const uint32_t uiElapsed = Now() - uiStart;
        bool bWait = uiElapsed < t->uiHold;
        // Normal speed goes by the due time, in which long holes are cut short; other speeds go by
        // the full position. At 2x with a position of 4000, an elapsed time of 1500 allows only
        // 3000, so the read waits until 2000 have passed.
        if (dSpeed == 1.0) {
            bWait = bWait || uiElapsed < t->auiDue[i];
        } else {
            bWait = bWait || static_cast<double>(t->auiPos[i]) > uiElapsed * dSpeed;
        }
        if (bWait) {
            // Above 2x the cache is checked while waiting too. The made-up count of 100 passes the
            // "more than 50" test, so the fill alone decides on a pause, and it can't lift one,
            // which needs fewer than 10.
            if (dSpeed > 2.0) Md_AjustCacheStream(t, 100, 1);
            return 0;
        }
    }
    stru_MD_PLAY_READ_HANDLE *r = t->apstruVideo[i];
    uint8_t *pucData = nullptr;
    uint8_t ucType = 0;
    uint32_t uiTs = 0, uiPending = 0;
    int iLen = 0;
    for (;;) {
        iLen = Md_VideoPlayReadFrame(r, &pucData, &ucType, &uiTs, &uiPending);
        if (iLen <= 0) break;
        if (ucType == MD_FRAME_KEY) {
            MD_LOG(QUIL_LOG_INFO_REPEAT, "playid %u CamId %u Got iframe time[%u] framecnt[%u] cache[%p] frame len %u",
                   uiPlayId, static_cast<unsigned>(i), uiTs, uiPending, static_cast<void *>(r),
                   static_cast<unsigned>(iLen));
        }
        // After a drop from a speed above 2x, frames are thrown away until a key frame fits: one
        // with exactly the awaited stamp or, from the 16th frame looked at, the first key frame
        // that comes. The limit keeps a stamp that does not turn up from blocking play, and
        // starting on a key frame lets the decoder begin cleanly.
        if (t->uiAwaitTs != 0) {
            uint32_t uiLooked = ++t->uiLooked;
            if (uiLooked < 16 && uiTs != t->uiAwaitTs) continue;
            if (ucType != MD_FRAME_KEY) continue;
            t->uiAwaitTs = 0;
        }
        if (t->ucBussType == MD_BUSS_RECORD && t->dSpeed > 2.0 && ucType != MD_FRAME_KEY) {
            // A return to 2x or less was asked for: take the new speed and hand out this frame
            // instead of dropping it. The cleared start tick makes it the new anchor.
            if (t->dSpeed > t->dReqSpeed && t->dReqSpeed <= 2.0) {
                t->dSpeed = t->dReqSpeed.load();
                t->uiLastAudioTs = 0;
                t->uiAudioOff = 0;
                t->uiStartTick = 0;
                break;
            }
            // For a single camera the dropped frames still move the position and the due time, so
            // the next key frame comes at its place in time. In an all-camera task the last stamp
            // stays, and the next key frame takes the whole step at once.
            if (!AllStreams(t)) {
                if (t->auiLastTs[i] == 0) {
                    t->auiPos[i] = 50;
                    t->auiDue[i] = 50;
                } else {
                    UpdatePos(t, i, uiTs, true);
                }
                t->auiLastTs[i] = uiTs;
            }
            continue;  // above 2x a device record shows its key frames only
        }
        break;
    }
    if (iLen <= 0) {
        // The hook sets ucEnd to 1 when the source has sent its last frame, but play is over only
        // when the cache is empty too. The exchange from 1 to 2 lets a single reader report it,
        // however often the empty cache is read afterwards.
        uint8_t ucEnd = 1;
        if (iLen == 0 && t->ucEnd.compare_exchange_strong(ucEnd, 2)) {
            MD_LOG(QUIL_LOG_INFO, "playid %u media play over return close", uiPlayId);
            Md_ReportPlayStatus(t, MD_STATUS_OVER, 0);
        }
        return iLen;
    }
    Md_AjustCacheStream(t, uiPending, 1);
    *ppucData = pucData;
    if (puiType != nullptr) *puiType = ucType;
    if (puiPending != nullptr) *puiPending = uiPending;
    if (puiSrcTs != nullptr) *puiSrcTs = uiTs;
    // Anchor frame. In an all-camera task only stream 0 may set it, because the other streams take
    // their output time from stream 0.
    if (t->uiStartTick == 0 && (i == 0 || !AllStreams(t))) {
        t->uiStartTick = Now() != 0 ? Now() : 1;
        // The position reached so far moves into the base before it restarts at 50, so the output
        // time runs on. With base 0, position 5050 and a frame 40 after the last, the position
        // becomes 5090 and the frame goes out at 5090; the next one, 40 later, goes out at 5090 +
        // 90 = 5180.
        UpdatePos(t, i, uiTs, false);
        t->uiBasePlay += t->auiPos[i];
        // At 2x or less the following frame is held back for 1000, which lets the cache fill
        // before steady play begins.
        if (t->dSpeed <= 2.0) t->uiHold = 1000;
        t->auiPos[i] = 50;
        t->auiDue[i] = 50;
        t->auiLastTs[i] = uiTs;
        // Tells the audio side to take its base from the new anchor at its next frame.
        t->ucFirstFrame = 1;
        if (puiTs != nullptr) *puiTs = t->uiBasePlay;
        MD_LOG(QUIL_LOG_INFO, "playid %u first video time stamp %u src %u", uiPlayId, t->uiBasePlay.load(), uiTs);
        return iLen;
    }
    UpdatePos(t, i, uiTs, true);
    t->auiLastTs[i] = uiTs;
    // All cameras of an all-camera task share the play time of stream 0, so their pictures carry
    // one common clock.
    if (puiTs != nullptr) *puiTs = t->uiBasePlay + (AllStreams(t) ? t->auiPos[0].load() : t->auiPos[i].load());
    // The first frame after the hold restarts the clock at 50, the position given to the anchor.
    // With frames 40 apart the due time is now 90 and 50 count as elapsed, so the next frame
    // follows after 40.
    if (t->uiHold == 1000) {
        t->uiHold = 0;
        t->uiStartTick = Now() - 50;
    }
    return iLen;
}

bool StreamVideoDes(stru_MD_PLAY_TASK *t, int i, stru_NQ_VIDEO_PARAM *p) {
    return Md_VideoPlayGetExtInfo(t->apstruVideo[i], nullptr, p, nullptr, nullptr) == 0;
}

// Above 2x on other sources: each key frame and a few P-frames after it.
int ThinnedRead(stru_MD_PLAY_TASK *t, int i, uint8_t **ppucData, uint32_t *puiType, uint32_t *puiTs,
                uint32_t *puiPending, uint32_t *puiSrcTs) {
    stru_NQ_VIDEO_PARAM struParam{};
    StreamVideoDes(t, i, &struParam);
    // A figure of zero in the description is replaced, so the limit below can be worked out before
    // the stream has told its values.
    const uint32_t uiInterval = struParam.uiInterval != 0 ? struParam.uiInterval : 100;
    const uint32_t uiRate = struParam.uiFrameRate != 0 ? struParam.uiFrameRate : 17;
    // An interval of 50 at rate 25 lets 27 P-frames through after a key frame. The defaults give
    // 100 - 17 + 2 = 85, but the test "below 40" in the loop ends it at 39.
    const uint32_t uiMaxP = uiInterval - uiRate + 2;
    for (;;) {
        uint32_t uiType = 0;
        int iLen = RecordRead(t, i, ppucData, &uiType, puiTs, puiPending, puiSrcTs);
        if (iLen <= 0) return iLen;
        if (puiType != nullptr) *puiType = uiType;
        if (uiType == MD_FRAME_KEY) {
            t->uiHighCnt = 0;
            return iLen;
        }
        // A frame dropped here has already moved the position inside RecordRead, so the pace
        // holds. The loop ends with 0 as soon as the next frame is not due.
        uint32_t uiCount = ++t->uiHighCnt;
        if (uiCount <= uiMaxP && uiCount < 40) return iLen;
    }
}

}  // namespace

// Returns the frame length, 0 when there is nothing to show now, or a negative value for an
// unknown task, a bad stream index or a reader error. The data pointer leads into the play
// reader's memory, not into a copy made here. Optional outputs may be NULL, ppucData may not.
int Md_GetVideoFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiType, uint32_t *puiTimeStamp,
                     uint32_t *puiPending, int i, uint32_t *puiSrcTimeStamp) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || i < 0 || i >= MD_STREAMS) return -1;
    if (t->uiState != MD_TASK_RUNNING || t->ucPause != 0) {
        // Way out of the pause that Md_SetTaskScale sets on a device record: if no answer came
        // within 1000 of the request, play goes on and the new speed is taken at the next read.
        if (t->ucPause != 0 && Now() - t->uiScaleTick >= 1000 && t->dSpeed != t->dReqSpeed) {
            t->ucSpeedPending = 1;
            t->ucPause = 0;
            MD_LOG(QUIL_LOG_INFO, "playid %u resume play for timeout", uiPlayId);
        }
        if (++t->uiPauseLog % 35 == 0) {
            MD_LOG(QUIL_LOG_INFO, "playid %u satus is %u pause flag %u", uiPlayId, t->uiState.load(),
                   static_cast<unsigned>(t->ucPause.load()));
        }
        return 0;
    }
    const uint8_t ucType = t->ucBussType;
    if (IsLive(ucType)) {
        // Live streams have no due time; the only wait is for a camera more than 100 behind.
        if (AheadOfOthers(t, i, 100)) return 0;
        uint8_t ucFrameType = 0;
        uint32_t uiTs = 0, uiPending = 0;
        uint8_t *pucData = nullptr;
        int iLen = Md_VideoPlayReadFrame(t->apstruVideo[i], &pucData, &ucFrameType, &uiTs, &uiPending);
        if (iLen <= 0) {
            // The flow is judged only when the cache has run empty, the moment a slow stream
            // shows.
            if (t->uiAutoSwitch == 1) Md_CalcAliveStreamFlow(t);
            return iLen;
        }
        UpdatePos(t, i, uiTs, false);
        t->auiLastTs[i] = uiTs;
        *ppucData = pucData;
        if (puiType != nullptr) *puiType = ucFrameType;
        if (puiPending != nullptr) *puiPending = uiPending;
        if (puiTimeStamp != nullptr) *puiTimeStamp = uiTs;
        if (puiSrcTimeStamp != nullptr) *puiSrcTimeStamp = uiTs;
        return iLen;
    }
    // Cloud streams are left out of the thinning: above 2x they get all their frames, paced by
    // RecordRead.
    if (ucType != MD_BUSS_CLOUD && t->dSpeed > 2.0) {
        return ThinnedRead(t, i, ppucData, puiType, puiTimeStamp, puiPending, puiSrcTimeStamp);
    }
    return RecordRead(t, i, ppucData, puiType, puiTimeStamp, puiPending, puiSrcTimeStamp);
}

// Returns the frame length, 0 for nothing now, -1 for an unknown or paused task. A pause gives -1
// here, whereas the video getter gives 0.
int Md_GetAudioFrame(uint32_t uiPlayId, uint8_t **ppucData, uint32_t *puiTimeStamp, uint32_t *puiPending,
                     uint32_t *puiSrcTimeStamp) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->ucPause != 0) return -1;
    if (t->uiState != MD_TASK_RUNNING) return 0;
    const int c = AllStreams(t) ? 0 : static_cast<int>(t->uiCam % MD_STREAMS);
    const uint32_t uiVideoTs = t->auiLastTs[c];
    // Audio waits once it leads the last delivered picture by more than 150. Both values are
    // source stamps, so the check does not depend on the output bases.
    if (t->uiLastAudioTs != 0 && uiVideoTs != 0 && t->uiLastAudioTs > uiVideoTs + 150u) return 0;
    uint8_t *pucData = nullptr;
    uint32_t uiTs = 0, uiPending = 0;
    int iLen = 0;
    for (;;) {
        iLen = Md_AudioPlayReadFrame(t->pstruAudio, &pucData, &uiTs, &uiPending);
        if (iLen <= 0) return iLen;
        // Above 2x, audio older than the picture is skipped until it catches up. The offset still
        // grows by the skipped time, or by a nominal 10 where no forward step can be measured, so
        // the output time keeps up.
        if (t->dSpeed > 2.0 && uiTs < t->auiLastTs[c]) {
            uint32_t uiLast = t->uiLastAudioTs;
            t->uiAudioOff += (uiLast != 0 && uiTs >= uiLast) ? uiTs - uiLast : 10;
            t->uiLastAudioTs = uiTs;
            continue;
        }
        break;
    }
    *ppucData = pucData;
    if (puiPending != nullptr) *puiPending = uiPending;
    if (IsLive(t->ucBussType)) {
        if (puiTimeStamp != nullptr) *puiTimeStamp = uiTs;
        if (puiSrcTimeStamp != nullptr) *puiSrcTimeStamp = uiTs;
        t->uiLastAudioTs = uiTs;
        return iLen;
    }
    Md_AjustCacheStream(t, uiPending, 0);
    const uint32_t uiLast = t->uiLastAudioTs;
    uint32_t uiOut = 0;
    if (uiLast != 0 && t->ucFirstFrame == 0) {
        // The output is taken before the frame's own step is added. After an anchor with base 5000
        // and position 50, frames 20 apart go out at 5000, 5050 and 5070.
        uiOut = t->uiAudioBase + t->uiAudioOff;
        if (uiTs >= uiLast) {
            t->uiAudioOff += uiTs - uiLast;
            // After a hole of more than 10000 the audio takes the video's base and position again,
            // effective from the next frame, instead of carrying the hole along.
            if (uiTs - uiLast > 10000) {
                t->uiAudioBase = t->uiBasePlay.load();
                t->uiAudioOff = t->auiPos[0].load();
            }
        } else {
            t->uiAudioOff += 20;
        }
    } else {
        // First audio after a start, or first after a new video anchor. With ucSourceTime set, the
        // source stamp itself is the base; otherwise it is the play time of the video anchor.
        // Clearing ucFirstFrame makes this happen once for each anchor.
        t->uiAudioBase = t->ucSourceTime != 0 ? uiTs : t->uiBasePlay.load();
        t->uiAudioOff = t->auiPos[0].load();
        uiOut = t->uiAudioBase;
        t->ucFirstFrame = 0;
    }
    if (puiTimeStamp != nullptr) *puiTimeStamp = uiOut;
    if (puiSrcTimeStamp != nullptr) *puiSrcTimeStamp = uiTs;
    t->uiLastAudioTs = uiTs;
    return iLen;
}

// Two limits keep the source from being switched back and forth. With 60 frames waiting and a fill
// of 85 it is paused; at 30 waiting it stays so; at 9 it is resumed. The video side measures
// stream 0 for all cameras.
void Md_AjustCacheStream(stru_MD_PLAY_TASK *t, uint32_t uiPending, int iVideo) {
    if (t->ucAutoPause == 0) {
        if (uiPending <= 50) return;
        int iFill = iVideo != 0 ? VideoFill(t, 0) : Md_PlayReaderFill(t->pstruAudio.load());
        if (iFill > 80) {
            t->ucAutoPause = 1;
            PauseSource(t, true);
        }
    } else if (uiPending < 10) {
        t->ucAutoPause = 0;
        PauseSource(t, false);
    }
}

int Md_GetStreamCachePercent(uint32_t uiPlayId) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr) return 0;
    int iVideo = -1;
    if (AllStreams(t)) {
        // Takes the highest stream that has a reader and a fill that is not negative.
        for (int i = MD_STREAMS - 1; i >= 0 && iVideo < 0; --i) {
            if (t->apstruVideo[i].load() != nullptr) iVideo = VideoFill(t, i);
        }
    } else {
        iVideo = VideoFill(t, static_cast<int>(t->uiCam % MD_STREAMS));
    }
    int iAudio = Md_PlayReaderFill(t->pstruAudio.load());
    int iLarger = iVideo > iAudio ? iVideo : iAudio;
    // A fill of 80 counts as ready, so 40 is shown as 50 percent. A negative fill on both sides
    // gives 0.
    int iPercent = iLarger < 0 ? 0 : iLarger * 100 / 80;
    // This query also acts on the task: when buffering is done, or the source has ended and no
    // more will come, the speed falls to 1.0 and the flag lets RecordRead take up the requested
    // speed with a new anchor. The speed is written first, since the flag has an effect only while
    // the two speeds differ.
    if (iPercent >= 100 || t->ucEnd == 1) {
        t->dSpeed = 1.0;
        t->ucSpeedPending = 1;
        iPercent = 100;
    }
    MD_LOG(QUIL_LOG_INFO_REPEAT, "Playid %u get cache percent %d", uiPlayId, iPercent);
    return iPercent;
}

// usFlowState is 0 while measuring, 1 when a lower stream should be offered and 2 once the loop
// has reported it. Any state but 0 ends the measuring.
void Md_CalcAliveStreamFlow(stru_MD_PLAY_TASK *t) {
    if (t->usFlowState != 0) return;
    const uint32_t uiCount = Md_PlayReaderFrameCount(t->apstruVideo[0].load());
    // The first call only opens the window. A tick of 0 means "not started", so a clock reading of
    // exactly 0 is stored as 1.
    if (t->uiFlowTick == 0) {
        t->uiFlowTick = Now() != 0 ? Now() : 1;
        t->uiFlowCount = uiCount;
        return;
    }
    if (Now() - t->uiFlowTick <= 1000) return;
    const uint32_t uiFrames = uiCount - t->uiFlowCount;
    t->uiFlowTick = Now() != 0 ? Now() : 1;
    t->uiFlowCount = uiCount;
    const uint32_t uiLow = t->usLowSecs;
    // The first low windows are judged strictly, later ones mildly: with 25 frames expected, the
    // limit is 16 for a count of 0 or 1 and 8 from 2 on.
    const uint32_t uiThreshold = uiLow < 2 ? t->uiThreshold * 2 / 3 : t->uiThreshold / 3;
    MD_LOG(QUIL_LOG_INFO, "playid %u read frame cnt %u ThresholdValue %u", t->uiPlayId.load(), uiFrames, uiThreshold);
    if (uiFrames > uiThreshold) {
        // One good window takes back one low one instead of clearing the count, so a stream that
        // is weak most of the time still gets there.
        if (uiLow > 0) t->usLowSecs = static_cast<uint16_t>(uiLow - 1);
        return;
    }
    t->usLowSecs = static_cast<uint16_t>(uiLow + 1);
    // The sixth low window, net of good ones, raises the flag, provided the device has more than
    // one stream and the task does not play the last one already.
    if (uiLow >= 5) {
        const uint32_t uiStreams = Md_PlayWire()->pfunStreamCount(t->acDid, 0);
        if (uiStreams > 1 && t->uiStream + 1 != uiStreams) t->usFlowState = 1;
    }
}

// Leaves uiBasePlay as it is: with the positions at zero, the first frame read afterwards goes out
// at that base. The due times need no clearing, as the anchor sets them. The audio reader is not
// flushed here.
void Md_ResetPlayReaders(stru_MD_PLAY_TASK *t) {
    t->uiStartTick = 0;
    t->uiLastAudioTs = 0;
    t->uiAudioOff = 0;
    for (int i = 0; i < MD_STREAMS; ++i) {
        t->auiLastTs[i] = 0;
        t->auiPos[i] = 0;
        if (stru_MD_PLAY_READ_HANDLE *r = t->apstruVideo[i].load()) Md_VideoPlayFlushReadHandle(r);
    }
}

int Md_PauseTask(uint32_t uiPlayId, int iAvFlag) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->uiState != MD_TASK_RUNNING) return -1;
    // Set before the source is told, so delivery stops at once whatever the source answers. The
    // return value is the source's answer.
    t->ucPause = 1;
    MD_LOG(QUIL_LOG_INFO, "pause sessionid %u playid %u avflag %u", t->uiSessionId.load(), uiPlayId,
           static_cast<unsigned>(iAvFlag));
    switch (t->ucBussType.load()) {
        case MD_BUSS_LOCALFILE:
        case MD_BUSS_TFCARD:
        case MD_BUSS_RECORD_FILE:
            t->ucLocalPause = 1;
            return 0;
        case MD_BUSS_CLOUD:
            return Md_PlayWire()->pfunCloudPause(t->uiSessionId);
        case MD_BUSS_MULMEDIA:
            return 0;  // the media server's live stream has no pause: delivery stops here
        default:
            return Md_PlayWire()->pfunPausePlay(t->acDid, static_cast<uint16_t>(t->uiSessionId), iAvFlag);
    }
}

int Md_ResumeTask(uint32_t uiPlayId, int iAvFlag) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->uiState != MD_TASK_RUNNING) return -1;
    // Cleared before ucPause is lifted. A read in between would otherwise measure from the old
    // start tick, count the pause as play time and rush out the waiting frames.
    t->uiStartTick = 0;
    t->uiLastAudioTs = 0;
    t->uiAudioOff = 0;
    t->ucPause = 0;
    MD_LOG(QUIL_LOG_INFO, "resume sessionid %u playid %u uiAvFlag %u", t->uiSessionId.load(), uiPlayId,
           static_cast<unsigned>(iAvFlag));
    switch (t->ucBussType.load()) {
        case MD_BUSS_LOCALFILE:
        case MD_BUSS_TFCARD:
        case MD_BUSS_RECORD_FILE:
            t->ucLocalPause = 0;
            return 0;
        case MD_BUSS_CLOUD:
            return Md_PlayWire()->pfunCloudResume(t->uiSessionId);
        case MD_BUSS_MULMEDIA:
            return 0;
        default:
            return Md_PlayWire()->pfunResumePlay(t->acDid, static_cast<uint16_t>(t->uiSessionId), iAvFlag);
    }
}

int Md_SetTaskScale(uint32_t uiPlayId, int iSpeed, double dScale) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->uiState != MD_TASK_RUNNING) return -1;
    const uint8_t ucType = t->ucBussType;
    if (ucType == MD_BUSS_CLOUD || ucType == MD_BUSS_TFCARD || ucType == MD_BUSS_RECORD_FILE ||
        ucType == MD_BUSS_LOCALFILE) {
        // These sources need no answer from a device, so the change is marked pending at once and
        // RecordRead takes it up at its next read.
        t->iSpeedNum = iSpeed;
        t->ucSpeedPending = 1;
        MD_LOG(QUIL_LOG_INFO, "PlayId %u Set cloud scale speed %d %lf", uiPlayId, iSpeed, dScale);
    } else if (ucType == MD_BUSS_RECORD) {
        // Paused until the device answers a change. The speed in force is asked again at every start: nothing
        // changes then, and the time-out that lifts the pause only looks for a change, so the task would stay
        // paused for good.
        const bool bChange = dScale != t->dSpeed;
        if (bChange) t->ucPause = 1;
        const int c = AllStreams(t) ? 0 : static_cast<int>(t->uiCam % MD_STREAMS);
        // The last delivered stamp goes along, telling the device where play stands. The pause is
        // already set at this point, so an answer that comes quickly finds it and can lift it.
        if (Md_PlayWire()->pfunSetScale(t->acDid, static_cast<uint16_t>(t->uiSessionId), iSpeed, t->auiLastTs[c],
                                        dScale) != 0) {
            // The device was not asked, so no answer will lift the pause; the requested speed is
            // still the old one.
            if (bChange) t->ucPause = 0;
            return -1;
        }
        t->uiScaleTick = Now();
        // Keeps RecordRead from taking the new speed early, while the cache still holds frames
        // sent at the old one. The answer or the time-out sets the flag.
        t->ucSpeedPending = 0;
        t->iSpeedNum = iSpeed;
        MD_LOG(QUIL_LOG_INFO, "PlayId %u Set record scale speed %d %lf", uiPlayId, iSpeed, dScale);
    } else {
        return -1;
    }
    // Stored last: the time-out in Md_GetVideoFrame looks for a speed that differs, and by now
    // uiScaleTick belongs to this request.
    t->dReqSpeed = dScale;
    return 0;
}

int Md_SetStreamRgnModelOpenFlag(uint32_t uiPlayId, int iFlag) {
    MD_LOG(QUIL_LOG_INFO, "PlayId %u Set rgn model open flag %u", uiPlayId, static_cast<unsigned>(iFlag));
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr) return -1;
    int iRet = Md_PlayWire()->pfunRgnSwitch(t->acDid, static_cast<uint16_t>(t->uiSessionId), iFlag);
    // A positive result, which the default call gives for a legacy peer, counts as success.
    return iRet >= 0 ? 0 : -1;
}
