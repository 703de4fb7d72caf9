// Recording and downloads by time: md_mng moves the frames of a task's recorder readers into MP4 files.
#include "media/md_record.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_store.h"
#include "cmd/cmd_internal.h"
#include "kesta.h"
#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "media/file/md_mp4_muxer.h"
#include "media/md_list_req.h"
#include "media/md_media_cbs.h"
#include "nimbal.h"
#include "quil.h"
#include "transport/peer_seam.h"
#include "transport/tras_peer.h"
#include "transport/tras_stream_channel.h"
#include "transport/tras_stream_channel_internal.h"

// Turns a play task into MP4 output: the recorder's own readers take frames from the session, one
// writer per stream stores them, and file clocks in ms decide when a part is cut and when the task
// ends. A download begins as a bare task from StartDownload; Md_Download_ProcCreatStatus builds
// its slice list and asks for the stream, Md_Task_WriteFiles moves the frames, and
// Md_ProcBussTaskRestartStatus goes on with a later slice until none is left and
// Md_Task_CloseFiles reports the end. A recording joins a running task and shares the same write
// path. The state hangs on the task as pstruFile, and the card, cloud and cache lookups go through
// g_wire.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_RECORD", (level), __VA_ARGS__)

// Room the writer's path limit (255) must leave for what the names add: "/YYYYMMDD_hhmmss", "@7", "_65535", ".tmp".
#define MD_NAME_ROOM 32u

// File state of one task, made on first use by File() and deleted by Md_Task_FreeFile. Time lives
// in two places: the current part's in the main stream's uiVideoTime, that of earlier parts and
// runs in uiDownTime. Code that moves time from one to the other must clear the first, or it is
// counted twice.
struct stru_MD_TASK_FILE {
    using Slice = stru_MD_AXIS_SLICE;
    // One output file at a time, with its own readers, names, clocks and part number. Streams of
    // the same task are cut on their own, so their part numbers can differ.
    struct Stream {
        // The recorder's own handles, apart from the player's apstruVideo and pstruAudio in the
        // task. DestroyRecReaders drops both together with the held frame.
        stru_MD_PLAY_READ_HANDLE *pstruVideo = nullptr;
        stru_MD_PLAY_READ_HANDLE *pstruAudio = nullptr;
        // 0 means no file is open. WriteStream opens one when the first frame is at hand, and
        // CloseStream sets this back to 0, so closing twice does nothing.
        uint32_t uiWriter = 0;
        std::string strName;   // the name the writer writes ("….tmp")
        std::string strFinal;  // the name the file takes when it is finished
        // a video frame read but not written yet (valid until the reader's next read)
        uint8_t *pucHeld = nullptr;
        // Length and stamp of the held frame. NextVideo hands the same frame out again while
        // pucHeld is set, so a pass that gives up before writing loses nothing.
        uint32_t uiHeldLen = 0, uiHeldTs = 0;
        uint8_t ucHeldType = 0;
        uint32_t uiAudioCodec = 0;
        // file clocks of this stream (ms); the task's video time is the main stream's
        uint32_t uiVideoTime = 0, uiLastVideoTs = 0;
        // uiAudioTime is the audio written so far, silence included. uiPadTarget is where it
        // should be: it grows with the audio and also with jumps in the video, so the gap between
        // the two is the silence still owed. uiLastAudioTs of 0 means the next audio step has no
        // predecessor to measure from and counts as 40 ms.
        uint32_t uiAudioTime = 0, uiLastAudioTs = 0, uiPadTarget = 0;
        uint32_t uiLastAudioRead = 0;   // source stamp of the last audio frame read
        uint32_t uiLastAudioStamp = 0;  // source stamp of the last audio frame written (padding goes on from it)
        // False until this part holds a real audio frame; before that uiLastAudioStamp is no
        // ground for dropping a frame or for seeing a hole.
        bool bAudioStamp = false;
        uint16_t usSeq = 0;  // part number of this stream's file
    };
    uint8_t ucFollow = 0;        // the recording may not run more than 10 frames ahead of the player
    uint8_t ucSliceState = 0;    // 0 the download's slice list is not built yet
    std::string strBase;         // name without stream, sequence and extension
    std::string strExt;          // final extension (".mp4", ".mov", or "" for a name without one)
    std::string strFolder;       // download folder
    std::string strFrom, strTo;  // download range
    std::vector<Slice> slices;
    // One-based number of the last slice a stream was asked for. A restart takes only higher
    // numbers, so the task can't ask for the same slice again.
    uint32_t uiSlicesUsed = 0;
    uint32_t uiResults = 0;  // file results reported (finished or failed)
    // uiDownTime and uiTotal are ms from the start of the range, and the gaps skipped between
    // slices count as done. uiProgressCnt is in seconds: the next report is due at uiProgressCnt *
    // 1000 ms.
    uint32_t uiDownTime = 0, uiTotal = 0, uiProgressCnt = 0;
    uint32_t uiFirst = 0, uiEnd = 0, uiMain = 0;  // stream indexes written, and the one that drives the clocks
    // Set when the task covers the whole device; streams above 0 then carry "@i" in their names,
    // so the files don't collide.
    bool bAll = false;
    Stream streams[MD_STREAMS];
};

namespace {

using TaskFile = stru_MD_TASK_FILE;

// Slice state of a task that converts one local file.
constexpr uint8_t kConvertSlices = 2;

// -1 stands for a camera that isn't in the configuration. Callers compare with 1, so an unknown
// camera counts as one without a usable card.
int CardState(const char *pcDid, int32_t iCamId) {
    stru_CFG_CAMERA_NODE *c = Cfg_FindPeerCamNode(pcDid, iCamId);
    return c != nullptr ? static_cast<int>(c->StorageStatus) : -1;
}

// The lookup runs under the device node's mutex and only its yes or no leaves the lock, so no
// pointer into the node's list is used afterwards.
int HasCloud(const char *pcDid) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) return 0;
    Quil_MutexLock(n->hMutex);
    const bool b = Cfg_FindAIIoTNode(&n->struInIot, 1010, 0) != nullptr;
    Quil_MutexUnLock(n->hMutex);
    return b ? 1 : 0;
}

// The found node is compared with null inside the index lock and never read later, since it
// belongs to the index.
int CloudSliceAt(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime) {
    Md_Cloud_IndexLock();
    const bool b = Md_Cloud_Slice_FindSliceNode(pcDid, iChannel, uiCam, pcTime, nullptr) != nullptr;
    Md_Cloud_IndexUnLock();
    return b ? 1 : 0;
}

uint32_t CloudOpen(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime) {
    return Md_Cloud_CreatStream(pcDid, iChannel, uiCam, pcTime, 0);
}

uint32_t TlpsOpen(const char *pcDid, const char *pcStart, uint32_t uiIntervalMs) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    // The legacy text protocol has no time-lapse stream: such a device is not asked.
    if (n == nullptr || TrasChan_IsLegacy(n)) return 0;
    return TrasStreamChannel_CreatTlpsStream(n, pcStart, uiIntervalMs);
}

const stru_MD_RECORD_WIRE kDefaultWire = {
    CardState, HasCloud,         CloudSliceAt, Md_Cloud_GetAxisList, Md_Cloud_FreeAxisList,
    CloudOpen, Cfg_GetCachePath, TlpsOpen};
// The table the code below calls through. Md_SetRecordWire replaces its entries one by one or puts
// all defaults back.
stru_MD_RECORD_WIRE g_wire = kDefaultWire;

// ---- times and names ----

bool ParseTime(const std::string &s, int64_t *pllTime) {
    // All six fields must be there: "2024-01-02 03:04:05" parses, while "2024-01-02" fills three
    // and fails with *pllTime untouched. Text after the seconds is ignored.
    stru_QUIL_SYSTIME t = {};
    if (std::sscanf(s.c_str(), "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                    &t.wMinute, &t.wSecond) != 6) {
        return false;
    }
    *pllTime = Quil_SysTimetoTime(&t);
    // A negative result of the conversion counts as a failed parse, although *pllTime has been
    // written by then.
    return *pllTime >= 0;
}

// pcFormat must take exactly six unsigned shorts in the order year to second. A time that can't be
// converted gives "", and text beyond 39 characters is cut.
std::string PrintTime(int64_t llTime, const char *pcFormat = "%04hu-%02hu-%02hu %02hu:%02hu:%02hu") {
    stru_QUIL_SYSTIME t = {};
    if (Quil_TimetoSysTime(llTime, &t) != 0) return "";
    char ac[40];
    std::snprintf(ac, sizeof(ac), pcFormat, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return ac;
}

// "<folder>/YYYYMMDD_hhmmss" of a time.
std::string DownBase(const TaskFile &f, int64_t llTime) {
    return f.strFolder + "/" + PrintTime(llTime, "%04hu%02hu%02hu_%02hu%02hu%02hu");
}

// Names of stream i from the base, the stream suffix (all streams, above 0) and the part sequence.
void NameStream(TaskFile &f, uint32_t i) {
    std::string s = f.strBase;
    if (f.bAll && i > 0) s += "@" + std::to_string(i);
    if (f.streams[i].usSeq > 0) s += "_" + std::to_string(f.streams[i].usSeq);
    f.streams[i].strFinal = s + f.strExt;
    f.streams[i].strName = f.strExt.empty() ? s : s + ".tmp";
}

// Makes the state on first use. Starting a new job on a reused task needs Md_Task_FreeFile first,
// or the old names, counts and slices stay in force.
TaskFile &File(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr) t->pstruFile = new TaskFile;
    return *t->pstruFile;
}

// Starts the clocks of a new part. uiLastAudioRead and the stamp itself are kept, since the
// readers go on where they were; clearing bAudioStamp is enough to make the old stamp count for
// nothing.
void ClearClocks(TaskFile::Stream &s) {
    s.uiVideoTime = s.uiLastVideoTs = 0;
    s.uiAudioTime = s.uiLastAudioTs = s.uiPadTarget = 0;
    s.bAudioStamp = false;
}

bool IsDownload(const stru_MD_PLAY_TASK *t) { return t->ucDownFlag != 0; }

// Does nothing when the application has set no progress callback.
void Progress(stru_MD_PLAY_TASK *t, uint32_t uiDone, uint32_t uiTotal) {
    if (PFUN_NQ_DownMediaProgress pfun = Md_ProgressCb()) pfun(t->uiPlayId, uiDone, uiTotal);
}

void DestroyRecReaders(TaskFile::Stream &s) {
    if (s.pstruVideo != nullptr) Md_VideoPlayDestroyReadHandle(s.pstruVideo);
    if (s.pstruAudio != nullptr) Md_AudioPlayDestroyReadHandle(s.pstruAudio);
    s.pstruVideo = s.pstruAudio = nullptr;
    // The held frame points into the video reader's data, so it must be forgotten together with
    // the reader.
    s.pucHeld = nullptr;
}

// The stream indexes a task writes: its camera, or every stream of the device.
void StreamRange(stru_MD_PLAY_TASK *t, TaskFile &f) {
    if (t->uiCam == MD_ALL_CAMS) {
        int n = Md_PlayWire()->pfunCameraCount(t->acDid, t->iChannel);
        f.bAll = true;
        f.uiFirst = 0;
        // The count is held between 1 and MD_STREAMS: a count of 0 or an error still gives one
        // stream, and a large one can't run past the streams array.
        f.uiEnd = n < 1 ? 1u : (n > MD_STREAMS ? MD_STREAMS : static_cast<uint32_t>(n));
        f.uiMain = 0;
    } else {
        f.bAll = false;
        // The camera number is folded into the array, and that one stream both fills the range and
        // drives the clocks.
        f.uiFirst = t->uiCam % MD_STREAMS;
        f.uiEnd = f.uiFirst + 1;
        f.uiMain = f.uiFirst;
    }
}

// ---- audio padding ----

void PadAudio(TaskFile::Stream &s, uint32_t uiMs) {
    if (s.uiWriter == 0 || s.uiAudioCodec == MD_MP4_AUDIO_AAC) return;
    uint8_t acFrame[640] = {};
    // 40 ms are taken as 320 samples: one byte each gives 320 bytes, 16-bit PCM needs 640.
    uint32_t uiLen = 320;
    if (s.uiAudioCodec == MD_MP4_AUDIO_PCM) {
        uiLen = 640;
    } else if (s.uiAudioCodec == MD_MP4_AUDIO_ALAW || s.uiAudioCodec == MD_MP4_AUDIO_ULAW) {
        // Silence in G.711 isn't a run of zero bytes, so 320 zero samples (640 bytes) are encoded
        // instead of writing the cleared buffer.
        static const short kSilence[320] = {};
        char *pcOut = reinterpret_cast<char *>(acFrame);
        uiLen = static_cast<uint32_t>(s.uiAudioCodec == MD_MP4_AUDIO_ALAW ? Kesta_G711_EncAlaw(kSilence, 640, pcOut)
                                                                          : Kesta_G711_EncUlaw(kSilence, 640, pcOut));
        if (uiLen == 0 || uiLen > sizeof(acFrame)) return;
    }
    // Whole frames only: 1000 ms give 25 frames, 260 ms give 6 (240 ms), and less than 40 ms gives
    // none.
    for (uint32_t n = uiMs / 40; n > 0; --n) {
        s.uiAudioTime += 40;
        // Silence goes on from the last written frame's stamp, so the writer's audio clock stays the source's.
        s.uiLastAudioStamp += 40;
        Md_Mp4Muxer_AudioWrite(s.uiWriter, acFrame, uiLen, s.uiLastAudioStamp);
    }
}

// Adds silence a second at a time until the audio is no more than uiSlack ms behind its target.
// With a target of 3500, audio at 1000 and a slack of 1000, two rounds bring it to 3000 and the
// loop ends.
void PadTo(TaskFile::Stream &s, uint32_t uiSlack) {
    while (s.uiPadTarget > s.uiAudioTime + uiSlack) {
        uint32_t uiBefore = s.uiAudioTime;
        PadAudio(s, 1000);
        if (s.uiAudioTime == uiBefore) break;  // a codec that is not padded
    }
}

// ---- opening, writing, closing one stream's file ----

bool OpenWriter(stru_MD_PLAY_TASK *t, TaskFile::Stream &s) {
    stru_NQ_VIDEO_PARAM v{};
    if (Md_VideoPlayGetExtInfo(s.pstruVideo, nullptr, &v, nullptr, nullptr) != 0) return false;
    s.uiWriter = Md_Mp4Muxer_OpenFile(s.strName.c_str(), static_cast<int>(v.uiEncType),
                                      static_cast<uint16_t>(v.uiWidth), static_cast<uint16_t>(v.uiHeight));
    if (s.uiWriter == 0) {
        MD_LOG(QUIL_LOG_ERR_REPEAT, "playid %u open file %s fail", t->uiPlayId.load(), s.strName.c_str());
        return false;
    }
    stru_NQ_AUDIO_PARAM a{};
    // The codec is reset first because a part without usable audio parameters must not inherit the
    // codec of the part before.
    s.uiAudioCodec = 0;
    if (s.pstruAudio != nullptr && Md_AudioPlayGetParam(s.pstruAudio, &a) == 0 && a.uiEncType != 0) {
        s.uiAudioCodec = a.uiEncType;
        Md_Mp4Muxer_SetAudioType(s.uiWriter, static_cast<int>(a.uiEncType), a.uiSampleRate);
    }
    return true;
}

// The next video frame of the stream (the held one first): > 0 with the frame, 0 none, -1 the reader is gone.
int NextVideo(TaskFile::Stream &s) {
    if (s.pucHeld != nullptr) return static_cast<int>(s.uiHeldLen);
    // Info results carry no picture and are passed over, at most four in one call; after that the
    // answer is "none" and the caller comes back on its next pass.
    for (int i = 0; i < 4; ++i) {
        uint8_t *p = nullptr;
        uint8_t ucType = 0;
        uint32_t uiTs = 0;
        int r = Md_VideoPlayReadFrame(s.pstruVideo, &p, &ucType, &uiTs, nullptr);
        if (r == MD_READ_INFO) continue;
        if (r <= 0) return r;
        // Only the pointer is kept, not a copy. The reader must not be read again until this frame
        // is written and pucHeld is cleared.
        s.pucHeld = p;
        s.uiHeldLen = static_cast<uint32_t>(r);
        s.uiHeldTs = uiTs;
        s.ucHeldType = ucType;
        return r;
    }
    return 0;
}

// Drops audio older than the first video frame (and the one that reaches it).
void AlignAudio(TaskFile::Stream &s) {
    if (s.pstruAudio == nullptr) return;
    uint8_t *p = nullptr;
    uint32_t uiTs = 0, uiPending = 0;
    // With the held video frame at 5000, audio is read and dropped until a stamp of 4900 or more
    // turns up, so the track starts at most about 100 ms early. The bound of 1000 reads keeps a
    // long backlog from blocking the task thread's pass.
    for (int i = 0; i < 1000; ++i) {
        int r = Md_AudioPlayReadFrame(s.pstruAudio, &p, &uiTs, &uiPending);
        if (r == MD_READ_INFO) continue;
        if (r <= 0) break;
        s.uiLastAudioRead = uiTs;
        // Silence written before the first real frame counts on from this stamp; bAudioStamp stays
        // false because nothing has been written.
        s.uiLastAudioStamp = uiTs;
        if (uiTs + 100 >= s.uiHeldTs) break;
    }
}

// Brings the audio up to about 100 ms behind the video frame just written, at most 64 reads in one
// call. Silence fills in where the video clock jumped: in front of the frame that ends the hole,
// or at once when the reader has nothing and the debt is above a second.
void WriteAudio(stru_MD_PLAY_TASK *t, TaskFile::Stream &s, uint32_t uiVideoTs) {
    if (s.pstruAudio == nullptr) return;
    for (int i = 0; i < 64 && s.uiLastAudioRead + 100 < uiVideoTs; ++i) {
        uint8_t *p = nullptr;
        uint32_t uiTs = 0, uiPending = 0;
        int r = Md_AudioPlayReadFrame(s.pstruAudio, &p, &uiTs, &uiPending);
        if (r == MD_READ_INFO) continue;
        if (r <= 0) {
            // No audio is waiting. Debts of up to a second are left alone, since frames may still
            // arrive; beyond that silence is written now.
            while (s.uiPadTarget > s.uiAudioTime + 1000) {
                MD_LOG(QUIL_LOG_INFO, "playid %u padding auduo time %u video %u timestamp %u", t->uiPlayId.load(),
                       s.uiAudioTime, s.uiVideoTime, uiVideoTs);
                uint32_t uiBefore = s.uiAudioTime;
                PadAudio(s, 1000);
                // The silence has broken the run of real stamps, so the next real frame counts as
                // 40 ms and isn't measured against a frame from before the gap.
                s.uiLastAudioTs = 0;
                if (s.uiAudioTime == uiBefore) break;
            }
            return;
        }
        // Noted before the frame can be dropped, or a run of dropped frames would not move the
        // loop condition on.
        s.uiLastAudioRead = uiTs;
        // Audio already covered by silence (or a repeated stamp) would run the track backwards: dropped.
        if (s.bAudioStamp && uiTs <= s.uiLastAudioStamp) continue;
        // The silence of a stamp jump goes into the hole itself: frames from before the jump that are still on
        // their way are written first, and the padding never runs past the frame after the hole.
        const bool bHole = s.bAudioStamp && uiTs > s.uiLastAudioStamp + 140;
        // True after WriteStream has seen a video jump: it clears uiLastAudioTs and raises
        // uiPadTarget, and the debt has not been paid yet.
        const bool bAwaitHole = s.uiLastAudioTs == 0 && s.uiPadTarget > s.uiAudioTime + 100;
        if (bAwaitHole && bHole) {
            MD_LOG(QUIL_LOG_INFO, "playid %u aaa padding auduo time %u video %u", t->uiPlayId.load(), s.uiAudioTime,
                   s.uiVideoTime);
            // a video jump counts as at most a second in the file (the writer's longest frame), and so does its silence
            PadAudio(s, std::min<uint32_t>(1000, uiTs - s.uiLastAudioStamp - 40));
        }
        Md_Mp4Muxer_AudioWrite(s.uiWriter, p, static_cast<uint32_t>(r), uiTs);
        s.uiLastAudioStamp = uiTs;
        s.bAudioStamp = true;
        // The real distance between two stamps, or 40 ms when there is no earlier stamp or the
        // stamps don't rise. Clock and target move by the same step, so the silence owed stays as
        // it was.
        const uint32_t uiStep = s.uiLastAudioTs != 0 && s.uiLastAudioTs < uiTs ? uiTs - s.uiLastAudioTs : 40;
        s.uiAudioTime += uiStep;
        s.uiPadTarget += uiStep;
        // While the hole has not come yet, uiLastAudioTs stays 0. Setting it would end the wait,
        // and the silence would no longer be put into the hole.
        if (!bAwaitHole || bHole) s.uiLastAudioTs = uiTs;
    }
}

void SplitStream(stru_MD_PLAY_TASK *t, TaskFile &f, uint32_t i);
bool OpenWriter(stru_MD_PLAY_TASK *t, TaskFile::Stream &s);

// Frames of the player that the recorder may not pass.
constexpr uint32_t kFollowLead = 10;

// Moves up to six video frames of stream i, with their audio, into its file. Returns -101 when the
// stream has ended or the main stream has passed the total, otherwise 0, which also covers
// "nothing to read yet" and a file that could not be opened.
int WriteStream(stru_MD_PLAY_TASK *t, TaskFile &f, uint32_t i) {
    TaskFile::Stream &s = f.streams[i];
    if (s.pstruVideo == nullptr) return 0;
    // The order matters: a frame is fetched before the file is opened, so a stream without data
    // leaves no file, and AlignAudio needs that frame's stamp.
    if (s.uiWriter == 0) {
        if (NextVideo(s) <= 0) return t->ucEnd == 1 && f.ucFollow == 0 ? -101 : 0;
        if (!OpenWriter(t, s)) return 0;
        AlignAudio(s);
    }
    const bool bMain = i == f.uiMain;
    TaskFile::Stream &m = f.streams[f.uiMain];
    for (int n = 0; n < 6; ++n) {
        // Holds a playback recording back to the player's pace. With the player at 100 frames the
        // recorder goes on up to 110 and stops this pass at 111.
        if (f.ucFollow != 0) {
            stru_MD_PLAY_READ_HANDLE *pstruPlayer = t->apstruVideo[i].load();
            if (pstruPlayer != nullptr &&
                Md_PlayReaderFramesRead(s.pstruVideo) > Md_PlayReaderFramesRead(pstruPlayer) + kFollowLead) {
                return 0;
            }
        }
        int r = NextVideo(s);
        if (r <= 0) {
            // The session's end counts only once the reader has nothing more to give, so frames
            // still queued get into the file. A recording that follows the player doesn't end
            // here.
            if (t->ucEnd == 1 && f.ucFollow == 0) {
                MD_LOG(QUIL_LOG_INFO, "playid %u have down file end, ivCheckLen %d", t->uiPlayId.load(), r);
                return -101;
            }
            return 0;
        }
        if (s.ucHeldType == MD_FRAME_KEY && s.uiVideoTime >= MD_SPLIT_MS) {
            // Parts are cut before a key frame, so the next part starts with a picture that decodes.
            SplitStream(t, f, i);
            if (!OpenWriter(t, s)) return 0;
        }
        // Read after a possible split: the cut leaves the key frame held, so it becomes the first
        // frame of the new file with the clocks at 0.
        const uint32_t uiTs = s.uiHeldTs;
        uint32_t uiNew = s.uiVideoTime;
        // The stamp distance is trusted only when it rises and stays below 15 times uiKeyWindow. A
        // first frame, a stamp that goes back or a larger leap counts as one frame of 40 ms.
        if (s.uiLastVideoTs != 0 && s.uiLastVideoTs < uiTs && uiTs < s.uiLastVideoTs + 15 * t->uiKeyWindow) {
            const uint32_t uiStep = uiTs - s.uiLastVideoTs;
            uiNew += uiStep;
            // A jump of 4000 ms moves the video clock by 4000 but adds only 1000 to the silence
            // owed. Clearing uiLastAudioTs tells WriteAudio to look for the matching hole in the
            // audio.
            if (uiStep > 1000) {
                s.uiPadTarget += 1000;
                s.uiLastAudioTs = 0;
            }
        } else {
            uiNew += 40;
            s.uiPadTarget += 40;
        }
        // The main stream may pass the total by up to a second. The frame that would go further
        // isn't written and the run ends.
        if (bMain && f.uiDownTime + uiNew > f.uiTotal + 1000) {
            MD_LOG(QUIL_LOG_INFO, "playid %u have down file end, have down time %u/%u", t->uiPlayId.load(),
                   f.uiDownTime + uiNew, f.uiTotal);
            return -101;
        }
        Md_Mp4Muxer_VideoWrite(s.uiWriter, s.pucHeld, s.uiHeldLen, uiTs);
        // Frees the slot so that NextVideo reads on. The clocks are moved only now, after the
        // frame has gone to the writer.
        s.pucHeld = nullptr;
        s.uiVideoTime = uiNew;
        s.uiLastVideoTs = uiTs;
        if (bMain && IsDownload(t) && f.ucFollow == 0) {
            const uint32_t d = f.uiDownTime + m.uiVideoTime;
            // One report per second of material: the first at 40 ms with the count at 0, the next
            // once 1000 ms are reached. d == uiTotal is left out because the final report comes
            // from Md_Task_CloseFiles.
            if (d >= f.uiProgressCnt * 1000u && d < f.uiTotal) {
                ++f.uiProgressCnt;
                Progress(t, d, f.uiTotal);
                MD_LOG(QUIL_LOG_INFO_REPEAT, "playid %u have down time %u/%u", t->uiPlayId.load(), d, f.uiTotal);
            }
        }
        // The audio follows the picture, since its loop is bounded by the stamp of the video frame
        // just written.
        WriteAudio(t, s, uiTs);
    }
    return 0;
}

// Closes stream i's writer; a file the writer finished takes its final name and is reported.
void CloseStream(stru_MD_PLAY_TASK *t, TaskFile &f, uint32_t i) {
    TaskFile::Stream &s = f.streams[i];
    if (s.uiWriter == 0) return;
    // Must come before the close: silence can only be added while the writer is open. Up to a
    // second of debt is left unpaid.
    PadTo(s, 1000);
    s.uiLastAudioTs = 0;
    const int iClose = Md_Mp4Muxer_CloseFile(s.uiWriter);
    s.uiWriter = 0;
    bool bDone = iClose > 0;
    // The rename is what makes a part visible under its final name. If it fails, the part is
    // reported as failed although the writer closed it well.
    if (bDone && s.strName != s.strFinal && Quil_FileRename(s.strName.c_str(), s.strFinal.c_str()) != 0) {
        bDone = false;
    }
    if (!bDone) {
        // Nothing usable was written (no key frame, or a write error): no record callback, the .tmp stays.
        MD_LOG(QUIL_LOG_ERR, "playid %u close file %s fail %d", t->uiPlayId.load(), s.strName.c_str(), iClose);
        if (IsDownload(t)) {
            // Counts failures too, so Md_Task_CloseFiles doesn't report the same download as
            // failed a second time. Null and -1 are the failure form of the callback.
            ++f.uiResults;
            if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) pfun(t->uiPlayId, nullptr, -1);
        }
        return;
    }
    MD_LOG(QUIL_LOG_INFO, "playid %u record file %s ok", t->uiPlayId.load(), s.strFinal.c_str());
    // Sent for recordings and downloads alike; downloads get the file result as well.
    if (PFUN_NQ_RecordAliveStream pfun = Md_RecordAliveCb()) pfun(t->uiPlayId, s.strFinal.c_str());
    if (IsDownload(t)) {
        ++f.uiResults;
        if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) pfun(t->uiPlayId, s.strFinal.c_str(), 0);
    }
}

// The download's progress after a file was closed (not the last report: that belongs to the close step).
void ProgressAfterClose(stru_MD_PLAY_TASK *t, TaskFile &f) {
    if (IsDownload(t) && f.uiDownTime < f.uiTotal) Progress(t, f.uiDownTime, f.uiTotal);
}

// Ends the current part of stream i and prepares the next; the caller opens the new file. The
// close comes first because it still needs the old names and clocks, and the main stream's time is
// saved to uiDownTime before ClearClocks wipes it.
void SplitStream(stru_MD_PLAY_TASK *t, TaskFile &f, uint32_t i) {
    TaskFile::Stream &s = f.streams[i];
    CloseStream(t, f, i);
    s.usSeq = static_cast<uint16_t>(s.usSeq + 1);
    if (IsDownload(t)) {
        int64_t ll = 0;
        // Parts of a download are named by time, 600 s apart: with play time 10:00:00, part 2 gets
        // the base "..._102000" and then the "_2" from NameStream. A recording keeps its base and
        // changes only the number.
        if (ParseTime(t->acPlayTime, &ll)) f.strBase = DownBase(f, ll + static_cast<int64_t>(s.usSeq) * 600);
    }
    // Only the main stream counts; adding the others would count the same stretch of time once per
    // stream.
    if (i == f.uiMain) f.uiDownTime += s.uiVideoTime;
    NameStream(f, i);
    ClearClocks(s);
}

// Makes the handles that are missing and leaves existing ones alone. True when at least one video
// reader exists.
bool OpenRecReaders(stru_MD_PLAY_TASK *t, TaskFile &f, bool bAtPlayer) {
    const uint32_t uiSession = t->uiSessionId;
    bool bAny = false;
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        TaskFile::Stream &s = f.streams[i];
        // Video is keyed per stream as session * 16 + i, so session 5, stream 2 is 82; stream
        // numbers have to stay below 16 to keep sessions apart. Audio is keyed by the session
        // alone, with a reader for each file.
        if (s.pstruVideo == nullptr) s.pstruVideo = Md_VideoPlayCreatReadHandle(t->acDid, uiSession * 16 + i);
        if (s.pstruAudio == nullptr) s.pstruAudio = Md_AudioPlayCreatReadHandle(t->acDid, uiSession);
        if (bAtPlayer) {
            // Starts the recording at the player's current position, which the limit of
            // kFollowLead frames in WriteStream is measured from.
            if (stru_MD_PLAY_READ_HANDLE *p = t->apstruVideo[i].load()) Md_PlayReaderStartAt(s.pstruVideo, p);
            if (stru_MD_PLAY_READ_HANDLE *p = t->pstruAudio.load()) Md_PlayReaderStartAt(s.pstruAudio, p);
        }
        bAny = bAny || s.pstruVideo != nullptr;
    }
    return bAny;
}

// ---- the record-axis cache ----

std::string AxisCachePath(const char *pcDid, int32_t iChannel, uint32_t uiCam, const std::string &strDay) {
    char acCache[512] = {};
    // The device id and the day go into a file path, so both must pass their checks first. An
    // empty result stands for any failure, including an empty cache folder.
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || Quil_IdCheck(QUIL_ID_DAY, strDay.c_str()) != 0 ||
        g_wire.pfunCachePath == nullptr || g_wire.pfunCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == 0) {
        return "";
    }
    return Md_RecordAxisCachePath(acCache, pcDid, iChannel, uiCam, strDay);
}

// The slices of the cache file of the time's day; false when the file is missing.
bool LoadAxis(const char *pcDid, int32_t iChannel, uint32_t uiCam, const std::string &strTime,
              std::vector<TaskFile::Slice> *pSlices) {
    // The first ten characters of "2024-01-02 03:04:05" are the day that names the cache file.
    const std::string strPath = AxisCachePath(pcDid, iChannel, uiCam, strTime.substr(0, 10));
    if (strPath.empty()) return false;
    char *pcData = nullptr;
    const int iLen = Quil_FileLoad(strPath.c_str(), &pcData);
    if (iLen <= 0 || pcData == nullptr) {
        MD_LOG(QUIL_LOG_WARN, "file %s open err", strPath.c_str());
        free(pcData);
        return false;
    }
    *pSlices = Md_ListCacheSlices(pcData, static_cast<size_t>(iLen));
    free(pcData);
    // A file that yields no slices still counts as loaded; callers then see an empty list.
    if (pSlices->empty()) MD_LOG(QUIL_LOG_WARN, "file %s check err", strPath.c_str());
    return true;
}

// The cache's slices from the first that ends after the from time, up to the first that starts at the to time.
std::vector<TaskFile::Slice> AxisSlices(const char *pcDid, int32_t iChannel, uint32_t uiCam, const std::string &strFrom,
                                        const std::string &strTo) {
    std::vector<TaskFile::Slice> all, out;
    int64_t llFrom = 0, llTo = 0;
    if (!ParseTime(strFrom, &llFrom) || !ParseTime(strTo, &llTo) || !LoadAxis(pcDid, iChannel, uiCam, strFrom, &all)) {
        return out;
    }
    for (const TaskFile::Slice &e : all) {
        int64_t llStart = 0;
        if (!ParseTime(e.strStart, &llStart)) continue;
        // Durations are in seconds. For a range from 10:10 to 10:40, a slice from 10:00 lasting
        // 600 s ends exactly at the start and is skipped, while one at 10:40 stops the loop. This
        // relies on the slices being in order of their start.
        if (out.empty() && llStart + e.uiDuration <= llFrom) continue;
        if (llStart >= llTo) break;
        out.push_back(e);
    }
    return out;
}

// Asks for the download's stream at the play time: the device with the download flag, or the cloud.
uint32_t AskStream(stru_MD_PLAY_TASK *t) {
    if (t->ucBussType == MD_BUSS_CLOUD) {
        return g_wire.pfunCloudOpen(t->acDid, t->iChannel, t->uiCam, t->acPlayTime);
    }
    // The last argument 1 marks a download; NQ_CreatRecordStreamEx passes 0 for playback. An id of
    // 0 or below becomes session 0, which Md_Download_ProcCreatStatus takes as "ask again later".
    int iId = Md_PlayWire()->pfunCreateRecord(t->acDid, t->iChannel, static_cast<int32_t>(t->uiCam), t->acPlayTime, 1);
    return iId > 0 ? static_cast<uint32_t>(iId) : 0;
}

void SetPlayTime(stru_MD_PLAY_TASK *t, const std::string &s) {
    std::snprintf(t->acPlayTime, sizeof(t->acPlayTime), "%s", s.c_str());
}

// A download task with its range and folder (under the media-task lock).
uint32_t StartDownload(const char *pcDid, int iCamId, const char *pcFrom, const char *pcTo, const char *pcFolder,
                       uint8_t ucType) {
    // Everything is checked before the lock is taken, so bad input never uses up a task. The range
    // must be longer than zero, and the folder must leave MD_NAME_ROOM characters for the file
    // name.
    char acDid[33] = {};
    int32_t iChannel = -1;
    int64_t llFrom = 0, llTo = 0;
    if (pcDid == nullptr || pcFrom == nullptr || pcTo == nullptr || pcFolder == nullptr || pcFolder[0] == '\0' ||
        std::strlen(pcFolder) > 255 - MD_NAME_ROOM || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 || acDid[0] == '\0' ||
        !ParseTime(std::string(pcFrom, strnlen(pcFrom, 31)), &llFrom) ||
        !ParseTime(std::string(pcTo, strnlen(pcTo, 31)), &llTo) || llTo <= llFrom) {
        return 0;
    }
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(acDid);
    uint32_t uiPlayId = 0;
    if (t != nullptr) {
        Md_Task_FreeFile(t);  // a reused record starts clean
        TaskFile &g = File(t);
        t->ucBussType = ucType;
        t->iChannel = iChannel;
        t->uiCam = static_cast<uint32_t>(iCamId);
        // No stream is asked for here. The fresh state has slice state 0, which makes
        // Md_Download_ProcCreatStatus build the list and open the session later.
        t->ucDownFlag = 1;
        g.strFrom.assign(pcFrom, strnlen(pcFrom, 31));
        g.strTo.assign(pcTo, strnlen(pcTo, 31));
        g.strFolder = pcFolder;
        g.strExt = ".mp4";
        SetPlayTime(t, g.strFrom);
        t->ucFileWrite = 1;
        t->uiState = MD_TASK_CREATING;
        uiPlayId = t->uiPlayId;
    }
    Md_MediaTaskUnLock();
    if (uiPlayId != 0) {
        if (ucType == MD_BUSS_CLOUD) {
            MD_LOG(QUIL_LOG_INFO, "playid %u down peer %s channelNum %d cloud time from %s to %s,camid %d", uiPlayId,
                   acDid, iChannel, pcFrom, pcTo, iCamId);
        } else {
            MD_LOG(QUIL_LOG_INFO, "playid %u down peer %s channel[%d] recod; time from %s to %s,camid %d", uiPlayId,
                   acDid, iChannel, pcFrom, pcTo, iCamId);
        }
    }
    return uiPlayId;
}

}  // namespace

void Md_SetRecordWire(const stru_MD_RECORD_WIRE *pstruWire) {
    if (pstruWire == nullptr) {
        g_wire = kDefaultWire;
        return;
    }
// A null entry keeps what is in place now, which may come from an earlier call and need not be the
// default. Passing a null table is the way back to the defaults.
#define MD_TAKE(x) \
    if (pstruWire->x != nullptr) g_wire.x = pstruWire->x
    MD_TAKE(pfunCardState);
    MD_TAKE(pfunHasCloud);
    MD_TAKE(pfunCloudSliceAt);
    MD_TAKE(pfunCloudAxis);
    MD_TAKE(pfunCloudFreeList);
    MD_TAKE(pfunCloudOpen);
    MD_TAKE(pfunCachePath);
    MD_TAKE(pfunTlpsOpen);
#undef MD_TAKE
}

const stru_MD_RECORD_WIRE *Md_RecordWire(void) { return &g_wire; }

// ---- recording ----

int Md_RecordAliveStream(uint32_t uiPlayId, const char *pcName) {
    // Joins a recording to a task that already runs. It is refused while ucFileWrite isn't 0, so
    // also for a download or for a recording that was stopped but not yet closed.
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || pcName == nullptr || pcName[0] == '\0' || strnlen(pcName, 256) > 255 - MD_NAME_ROOM ||
        t->ucFileWrite != 0 ||
        t->uiState == MD_TASK_CLOSING) {
        Md_MediaTaskUnLock();
        MD_LOG(QUIL_LOG_ERR, "playid %u can't find or streamer have down", uiPlayId);
        return -1;
    }
    // Drops what an earlier recording of this task left behind, so clocks, part numbers and names
    // start afresh.
    Md_Task_FreeFile(t);
    TaskFile &f = File(t);
    std::string strName(pcName, strnlen(pcName, 256));
    const size_t n = strName.size();
    if (n > 4 && (strName.compare(n - 4, 4, ".mp4") == 0 || strName.compare(n - 4, 4, ".mov") == 0)) {
        // .mov too is written by the engine's own writer (ISO media), under ".tmp" until it is finished
        f.strExt = strName.substr(n - 4);
        f.strBase = strName.substr(0, n - 4);
    } else {
        f.strExt.clear();
        f.strBase = strName;
    }
    // Anything but live is tied to the player's pace, and its readers start at the player's
    // position.
    f.ucFollow = t->ucBussType != MD_BUSS_LIVE ? 1 : 0;
    f.uiTotal = MD_LIVE_TOTAL;
    StreamRange(t, f);
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) NameStream(f, i);
    OpenRecReaders(t, f, f.ucFollow != 0);
    // Set last, when names, range and readers are in place.
    t->ucFileWrite = 1;
    Md_MediaTaskUnLock();
    MD_LOG(QUIL_LOG_INFO, "playid %u start record file %s ", uiPlayId, pcName);
    return 0;
}

int Md_StopRecordAliveStream(uint32_t uiPlayId) {
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    uint8_t ucOne = 1;
    // Only marks the recording as stopping (1 to 2); no file is closed here, and Md_Task_StopFiles
    // later puts the flag back to 0. The exchange succeeds once, so a second stop gets -1.
    // Downloads can't be stopped this way.
    const bool bOk = t != nullptr && t->ucDownFlag == 0 && t->ucFileWrite.compare_exchange_strong(ucOne, 2);
    Md_MediaTaskUnLock();
    if (!bOk) {
        MD_LOG(QUIL_LOG_ERR, "playid %u can't find or streamer have not down", uiPlayId);
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "playid %u stop record file", uiPlayId);
    return 0;
}

// ---- md_mng's steps ----

void Md_Task_OpenRecReaders(stru_MD_PLAY_TASK *t) {
    // Called again after a restart this is harmless: the range is worked out anew and only missing
    // readers are made.
    TaskFile &f = File(t);
    StreamRange(t, f);
    OpenRecReaders(t, f, false);
}

// One pass over all streams of the task, then the choice between going on, restarting at a later
// slice and closing.
void Md_Task_WriteFiles(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr) return;
    TaskFile &f = *t->pstruFile;
    bool bEnd = false;
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        // The loop doesn't stop at the first stream that ends, so the others still get their share
        // of this pass.
        if (WriteStream(t, f, i) == -101) bEnd = true;
    }
    TaskFile::Stream &m = f.streams[f.uiMain];
    if (bEnd || f.uiDownTime + m.uiVideoTime > f.uiTotal) {
        Md_StopTaskRemote(t);
        // The time of this run moves into uiDownTime and the stream clocks go to 0. Otherwise
        // Md_Task_CloseFiles, which adds the main stream's clock again, would count it twice.
        f.uiDownTime += m.uiVideoTime;
        for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) f.streams[i].uiVideoTime = f.streams[i].uiLastVideoTs = 0;
        // A conversion has its one source: its end is the task's end, whatever its length promised.
        if (!IsDownload(t) || f.uiDownTime >= f.uiTotal || f.ucSliceState == kConvertSlices) {
            // A download that reached its total reports exactly that total at the end (the close step).
            if (!IsDownload(t)) f.uiTotal = f.uiDownTime;
            t->uiState = MD_TASK_CLOSING;
        } else {
            // The stream ended before the total, for example at a gap between slices.
            // Md_ProcBussTaskRestartStatus looks for the next slice or closes the task.
            t->uiState = MD_TASK_RESTART;
        }
    }
}

// Ends the file work but leaves the task running, and makes no final progress report. It goes over
// all MD_STREAMS slots, as those without a reader or writer are simply passed.
void Md_Task_StopFiles(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile != nullptr) {
        TaskFile &f = *t->pstruFile;
        for (uint32_t i = 0; i < MD_STREAMS; ++i) {
            DestroyRecReaders(f.streams[i]);
            CloseStream(t, f, i);
        }
    }
    t->ucFileWrite = 0;
}

void Md_Task_CloseFiles(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr) return;
    TaskFile &f = *t->pstruFile;
    // Adds what the main stream wrote since the last cut. After an end seen by Md_Task_WriteFiles
    // the clock is 0 already and this adds nothing.
    if (t->ucFileWrite != 0) {
        f.uiDownTime += f.streams[f.uiMain].uiVideoTime;
        f.streams[f.uiMain].uiVideoTime = 0;
    }
    for (uint32_t i = 0; i < MD_STREAMS; ++i) {
        DestroyRecReaders(f.streams[i]);
        CloseStream(t, f, i);
    }
    if (IsDownload(t)) {
        // A download that got nothing says so with a file result, as one that got a broken file does.
        if (f.uiResults == 0) {
            if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) pfun(t->uiPlayId, nullptr, -1);
        }
        // A download that ended early is complete with what it got: done equals total in the last report.
        if (f.uiDownTime < f.uiTotal) f.uiTotal = f.uiDownTime;
        Progress(t, f.uiTotal, f.uiTotal);
    }
    // The file state itself stays until Md_Task_FreeFile; only the flags and the slice list are
    // reset, after the callbacks above have used them.
    t->ucFileWrite = 0;
    t->ucDownFlag = 0;
    f.slices.clear();
}

// Discards the state without a word: open writers are closed, but there is no rename and no
// callback. Not a substitute for Md_Task_CloseFiles when the result matters.
void Md_Task_FreeFile(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr) return;
    for (auto &s : t->pstruFile->streams) {
        DestroyRecReaders(s);
        if (s.uiWriter != 0) Md_Mp4Muxer_CloseFile(s.uiWriter);
    }
    delete t->pstruFile;
    t->pstruFile = nullptr;
}

// Prepares a task to write one output file from a source whose length is already known. The task's
// uiCam must be set before, since StreamRange picks the streams from it.
bool Md_Task_StartConvert(stru_MD_PLAY_TASK *t, const char *pcMp4Path, uint32_t uiTotalMs) {
    const size_t n = pcMp4Path != nullptr ? std::strlen(pcMp4Path) : 0;
    // Four characters are kept free for ".tmp", so 251 is the longest path accepted.
    if (n == 0 || n > 255 - 4) return false;
    Md_Task_FreeFile(t);  // a reused record starts clean
    TaskFile &f = File(t);
    std::string path(pcMp4Path, n);
    // Written as "<name>.tmp" and renamed when whole, so a cut conversion never leaves a file that looks finished
    // (a name without an extension is written as it stands, as recordings are).
    const size_t dot = path.rfind('.');
    // The dot must belong to the file name: "/a/clip.mp4" splits into "/a/clip" and ".mp4", while
    // "/a.b/clip" has a slash after its dot and keeps its whole path as the base.
    const bool bExt = dot != std::string::npos && dot > 0 && path.find('/', dot) == std::string::npos;
    f.strBase = bExt ? path.substr(0, dot) : path;
    f.strExt = bExt ? path.substr(dot) : "";
    // The slice list is the file itself: nothing to build before the session's first frame.
    f.ucSliceState = kConvertSlices;
    f.uiTotal = uiTotalMs;
    f.uiDownTime = 0;
    f.uiProgressCnt = 0;
    StreamRange(t, f);
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        f.streams[i].usSeq = 0;
        NameStream(f, i);
        ClearClocks(f.streams[i]);
    }
    t->ucDownFlag = 1;
    t->ucFileWrite = 1;
    return true;
}

// Runs repeatedly while a download waits for its stream. The first run builds the slice list, sets
// the range and names and asks for the session; later runs only repeat the request while there is
// no session.
void Md_Download_ProcCreatStatus(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr || t->ucDownFlag == 0) return;
    TaskFile &f = *t->pstruFile;
    if (f.ucSliceState != 0) {
        // The device could not be asked yet (no usable slot): ask again every 3 s until it can or the task stops.
        if (t->uiSessionId == 0 && Quil_GetTickCount() - t->uiWakeTick > 3000) {
            t->uiWakeTick = Quil_GetTickCount();
            t->uiSessionId = AskStream(t);
        }
        return;
    }
    int64_t llFrom = 0, llTo = 0;
    ParseTime(f.strFrom, &llFrom);
    ParseTime(f.strTo, &llTo);
    f.slices.clear();
    if (t->ucBussType == MD_BUSS_CLOUD) {
        stru_QUIL_LIST *l = g_wire.pfunCloudAxis(t->acDid, t->iChannel, t->uiCam == MD_ALL_CAMS ? 0 : t->uiCam,
                                                 f.strFrom.c_str(), f.strTo.c_str());
        if (l == nullptr) {
            MD_LOG(QUIL_LOG_ERR, "playid %u get cloud slice list fail", t->uiPlayId.load());
            // Without a cloud list the download ends here. A card download with an empty list
            // still asks the device for the time given.
            t->uiState = MD_TASK_CLOSING;
            return;
        }
        for (stru_QUIL_LIST_NODE *n = l->pstruHead; n != nullptr; n = n->pstruNext) {
            const stru_NQ_MEDIA_SLICE_NODE *s = static_cast<const stru_NQ_MEDIA_SLICE_NODE *>(n->pvOwner);
            if (s == nullptr) continue;
            TaskFile::Slice e;
            // Bounded by the array size, so a start time that fills its field needs no terminator.
            // The slice is copied because the whole list is freed below.
            e.strStart.assign(s->StartTime, strnlen(s->StartTime, sizeof(s->StartTime)));
            e.uiDuration = s->Duration;
            f.slices.push_back(e);
        }
        g_wire.pfunCloudFreeList(l);
    } else {
        f.slices = AxisSlices(t->acDid, t->iChannel, t->uiCam == MD_ALL_CAMS ? 0 : t->uiCam, f.strFrom, f.strTo);
    }
    if (!f.slices.empty()) {
        int64_t llStart = 0;
        // Material that starts late moves the start: asked for 10:00 to 11:00 with a first slice
        // at 10:05, the range begins at 10:05 and the total becomes 3300 s, or 3300000 ms. Total
        // and file name below use the moved time.
        if (ParseTime(f.slices.front().strStart, &llStart) && llStart > llFrom) {
            llFrom = llStart;
            f.strFrom = PrintTime(llStart);
            SetPlayTime(t, f.strFrom);
        }
    }
    t->uiSessionId = AskStream(t);
    t->uiWakeTick = Quil_GetTickCount();
    // The request above stands for the first slice, so a restart looks from the second on.
    f.uiSlicesUsed = 1;
    f.uiTotal = llTo > llFrom ? static_cast<uint32_t>(llTo - llFrom) * 1000u : 0;
    f.uiDownTime = 0;
    f.uiProgressCnt = 0;
    f.strBase = DownBase(f, llFrom);
    StreamRange(t, f);
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        f.streams[i].usSeq = 0;
        NameStream(f, i);
        ClearClocks(f.streams[i]);
    }
    // Marks the setup as done; from now on only the retry at the top runs.
    f.ucSliceState = 1;
    MD_LOG(QUIL_LOG_INFO, "playid %u sessionid %u get slice list ok count %u,play time %s need down %u ms",
           t->uiPlayId.load(), t->uiSessionId.load(), static_cast<unsigned>(f.slices.size()), t->acPlayTime, f.uiTotal);
}

// Goes on after a stream that ended short of the total: closes the files of that run, picks the
// next slice and asks for a new stream there. Without a further slice the task closes.
void Md_ProcBussTaskRestartStatus(stru_MD_PLAY_TASK *t) {
    if (t->pstruFile == nullptr) {
        t->uiState = MD_TASK_CLOSING;
        return;
    }
    TaskFile &f = *t->pstruFile;
    int64_t llFrom = 0;
    ParseTime(f.strFrom, &llFrom);
    // The point reached, in seconds. With a start of 10:00 and 600000 ms done it is 10:10.
    const int64_t llAt = llFrom + f.uiDownTime / 1000;
    // The old readers belong to the ended session and must go first: OpenRecReaders keeps existing
    // handles, so they would stay tied to the old session id.
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        DestroyRecReaders(f.streams[i]);
        CloseStream(t, f, i);
    }
    ProgressAfterClose(t, f);
    uint32_t uiNo = 0;
    const TaskFile::Slice *pNext = nullptr;
    int64_t llNext = 0;
    for (const TaskFile::Slice &e : f.slices) {
        ++uiNo;
        int64_t llStart = 0;
        if (!ParseTime(e.strStart, &llStart)) continue;
        // Both conditions are needed: the stream may have run on through several slices, so those
        // that began before the point reached are passed over, and the number check keeps the last
        // one asked for from being taken again.
        if (llStart >= llAt && uiNo > f.uiSlicesUsed) {
            pNext = &e;
            llNext = llStart;
            break;
        }
    }
    if (pNext == nullptr) {
        t->uiState = MD_TASK_CLOSING;
        return;
    }
    // The gap counts as done. From 10:00 with the next slice at 10:30, uiDownTime becomes 1800000
    // and the report count 1800, so progress goes on from there without a burst of overdue
    // reports.
    f.uiDownTime = static_cast<uint32_t>(llNext - llFrom) * 1000u;
    f.uiProgressCnt = static_cast<uint32_t>(llNext - llFrom);
    f.strBase = DownBase(f, llNext);
    for (uint32_t i = f.uiFirst; i < f.uiEnd; ++i) {
        f.streams[i].usSeq = 0;
        NameStream(f, i);
        ClearClocks(f.streams[i]);
    }
    Md_ResetPlayReaders(t);
    t->dSpeed = 1.0;
    t->dReqSpeed = 1.0;
    // The end flag of the old stream must be cleared, or WriteStream would end the new run as soon
    // as its reader is empty.
    t->ucEnd = 0;
    SetPlayTime(t, pNext->strStart);
    t->uiState = MD_TASK_CREATING;
    t->uiSessionId = AskStream(t);
    t->uiWakeTick = Quil_GetTickCount();
    f.uiSlicesUsed = uiNo;
    MD_LOG(QUIL_LOG_INFO, "playid %u recreat session time %s down progress [%u/%u]", t->uiPlayId.load(), t->acPlayTime,
           f.uiDownTime, f.uiTotal);
}

// ---- the record-axis check and the choices between device and cloud ----

int Md_CheckRecordPlayTime(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcTime, int *piOffset) {
    // 1 when the cached slices cover the time or one starts less than 5 s after it, otherwise 0.
    // *piOffset is written only in the second case, so callers set it to 0 first.
    if (pcDid == nullptr || pcTime == nullptr) return 0;
    const std::string strTime(pcTime, strnlen(pcTime, 31));
    int64_t llTime = 0;
    std::vector<TaskFile::Slice> all;
    if (!ParseTime(strTime, &llTime) || !LoadAxis(pcDid, iChannel, uiCam, strTime, &all)) return 0;
    for (const TaskFile::Slice &e : all) {
        int64_t llStart = 0;
        // Slices that ended by the asked time are skipped; the first one left decides alone.
        if (!ParseTime(e.strStart, &llStart) || llStart + e.uiDuration <= llTime) continue;
        if (llTime >= llStart) return 1;
        // Asked for 10:00:57 with a slice from 10:01:00, the offset is 3 and the caller moves the
        // start by that much. At 5 s or more the time counts as not recorded.
        if (llStart - llTime < 5) {
            if (piOffset != nullptr) *piOffset = static_cast<int>(llStart - llTime);
            return 1;
        }
        return 0;
    }
    return 0;
}

uint32_t NQ_DownRecordStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                   const char *pcSavePath) {
    return StartDownload(pcDid, iCamId, pcStartTime, pcEndTime, pcSavePath, MD_BUSS_RECORD);
}

uint32_t NQ_DownCloudStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                  const char *pcSavePath) {
    return StartDownload(pcDid, iCamId, pcStartTime, pcEndTime, pcSavePath, MD_BUSS_CLOUD);
}

// Picks the source itself: the card if it is ready and its cached axis has the time, else the
// cloud if it has a slice there, else 0. The end time and folder are checked only by
// StartDownload.
uint32_t NQ_DownRecordStreamByTimeEx(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                     const char *pcSavePath) {
    char acDid[33] = {};
    int32_t iChannel = -1;
    int64_t llFrom = 0;
    if (pcDid == nullptr || pcStartTime == nullptr || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 ||
        !ParseTime(std::string(pcStartTime, strnlen(pcStartTime, 31)), &llFrom)) {
        return 0;
    }
    const uint32_t uiCam = iCamId < 0 ? 0u : static_cast<uint32_t>(iCamId);
    int iOffset = 0;
    if (g_wire.pfunCardState(acDid, static_cast<int32_t>(uiCam == MD_ALL_CAMS ? 0 : uiCam)) == 1 &&
        Md_CheckRecordPlayTime(acDid, iChannel, uiCam == MD_ALL_CAMS ? 0 : uiCam, pcStartTime, &iOffset) == 1) {
        // The start moves forward onto the slice found just after it; with an offset of 0 the
        // caller's own text is passed on.
        const std::string strFrom = iOffset > 0 ? PrintTime(llFrom + iOffset) : std::string(pcStartTime);
        return NQ_DownRecordStreamByTime(pcDid, iCamId, strFrom.c_str(), pcEndTime, pcSavePath);
    }
    if (g_wire.pfunHasCloud(acDid) == 1 && g_wire.pfunCloudSliceAt(acDid, iChannel, uiCam, pcStartTime) == 1) {
        return NQ_DownCloudStreamByTime(pcDid, iCamId, pcStartTime, pcEndTime, pcSavePath);
    }
    return 0;
}

// Opens playback from the card or the cloud, or leaves a waiting task when the card is wanted but
// the device can't be asked yet.
uint32_t NQ_CreatRecordStreamEx(const char *pcDid, int iCamId, const char *pcPlayTime) {
    char acDid[33] = {};
    int32_t iChannel = -1;
    int64_t llTime = 0;
    if (pcDid == nullptr || pcPlayTime == nullptr || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 ||
        acDid[0] == '\0' || !ParseTime(std::string(pcPlayTime, strnlen(pcPlayTime, 31)), &llTime)) {
        return 0;
    }
    stru_QUIL_SYSTIME st = {};
    Quil_TimetoSysTime(llTime, &st);
    const uint32_t uiCam = static_cast<uint32_t>(iCamId);
    const uint32_t uiCardCam = uiCam == MD_ALL_CAMS ? 0 : uiCam;
    // 1 asks for the card, 2 for the cloud, 0 means no source; the two are not combined here.
    uint32_t uiMode = 0;
    if (g_wire.pfunHasCloud(acDid) == 1 && g_wire.pfunCloudSliceAt(acDid, iChannel, 0, pcPlayTime) == 1) uiMode = 2;
    int iOffset = 0;
    // The card wins over the cloud when the cached axis has the time. Without a cloud slice it is
    // tried even if the cache doesn't show the time.
    if (g_wire.pfunCardState(acDid, static_cast<int32_t>(uiCardCam)) == 1 &&
        (Md_CheckRecordPlayTime(acDid, iChannel, 0, pcPlayTime, &iOffset) == 1 || uiMode == 0)) {
        uiMode = 1;
    }
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(acDid);
    uint32_t uiPlayId = 0, uiSession = 0;
    unsigned uiType = 0;
    if (t != nullptr) {
        t->iChannel = iChannel;
        t->uiCam = uiCam;
        t->uiState = MD_TASK_CREATING;
        std::snprintf(t->acPlayTime, sizeof(t->acPlayTime), "%s", pcPlayTime);
        // The play time as ms of the day: 01:02:03 gives 3723000.
        t->uiBasePlay = st.wHour * 3600000u + st.wMinute * 60000u + st.wSecond * 1000u;
        int iUsable = 0, iAsleep = 0, iLegacy = 0;
        const bool bAwake =
            Md_PlayWire()->pfunPeerState(acDid, &iUsable, &iAsleep, &iLegacy) == 0 && iUsable != 0 && iAsleep == 0;
        // The bit is cleared before the request, so a device that is awake but refuses leaves mode
        // 0 and the task is freed below. A device that sleeps or isn't usable keeps the bit and
        // goes on to the waiting type.
        if ((uiMode & 1u) != 0 && bAwake) {
            uiMode &= ~1u;
            t->ucBussType = MD_BUSS_RECORD;
            if (iOffset > 0) {
                // Time text and day clock move together; changing only one would shift the shown
                // position against the stream.
                SetPlayTime(t, PrintTime(llTime + iOffset));
                t->uiBasePlay += static_cast<uint32_t>(iOffset) * 1000u;
            }
            int iId = Md_PlayWire()->pfunCreateRecord(acDid, iChannel, iCamId, t->acPlayTime, 0);
            uiSession = iId > 0 ? static_cast<uint32_t>(iId) : 0;
        } else if ((uiMode & 2u) != 0) {
            uiMode = 0;
            t->ucBussType = MD_BUSS_CLOUD;
            uiSession = g_wire.pfunCloudOpen(acDid, iChannel, uiCam, t->acPlayTime);
        }
        t->uiSessionId = uiSession;
        t->uiOpenMode = uiMode;
        if (uiSession == 0) {
            // No session but a source still wanted: the task stays as a waiting one with the
            // source noted in uiOpenMode. With nothing left to try it is given back, and the
            // caller gets 0.
            if (uiMode != 0) {
                t->ucBussType = MD_BUSS_RECORD_WAIT;
            } else {
                Md_FreePlayTask(t);
                t = nullptr;
            }
        }
        if (t != nullptr) {
            // Copied under the lock, because the log line below runs after it has been released.
            uiPlayId = t->uiPlayId;
            uiType = t->ucBussType;
        }
    }
    Md_MediaTaskUnLock();
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanID %d playID %u creat did %s exrecord stream cam [%d-%u] playtime %s BussType %u",
               static_cast<int>(uiSession), uiPlayId, acDid, iCamId, uiType, pcPlayTime, uiType);
    }
    return uiPlayId;
}

int NQ_RecordLiveStream(uint32_t uiPlayId, const char *pcPath) { return Md_RecordAliveStream(uiPlayId, pcPath); }

int NQ_StopRecordLiveStream(uint32_t uiPlayId) { return Md_StopRecordAliveStream(uiPlayId); }
