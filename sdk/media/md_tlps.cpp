// Time-lapse downloads: a device's time-lapse pictures of one day into "timerlps.dat" with its index "timerlps.des",
// resumed where the last download of that day stopped.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmd_internal.h"
#include "media/md_media_cbs.h"
#include "media/md_record.h"
#include "nimbal.h"
#include "quil.h"

// Has to be a macro: __func__ and __LINE__ then name the place that logs.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_TLPS", (level), __VA_ARGS__)

namespace {

// First word of a finished index. The close step writes it and the create step demands it, so an
// index whose header is still zero is not accepted as a resume point.
constexpr uint32_t kIndexMagic = 0x01010101u;
// 24 * 60 * 60 * 1000. As the last stamp in an index header it also marks the day as complete.
constexpr uint32_t kDayMs = 86400000u;
// The description fills the front of the data file, so the first record of a new file starts at
// offset 512.
constexpr uint32_t kHeaderLen = 512;
// Counted in entries; the pending list holds two words for each, so a batch is full at 512 words.
constexpr size_t kIndexBatch = 256;
// Bounds one run step, so a long download hands control back to its caller between groups of
// pictures.
constexpr int kFramesPerPass = 12;

}  // namespace

// One download's working state, owned by the task through pstruTlps: the export allocates it, the
// create step fills the paths and the resume stamp, the run step opens the reader and the data
// file, and Md_TLps_Free deletes it.
struct stru_MD_TASK_TLPS {
    char acDay[16] = {};
    uint32_t uiInterval = 0;  // ms
    std::string strDir, strData, strIndex;
    QUIL_FILE hData = nullptr;
    // Where the next record will start in the data file; it must grow with each write, because
    // index entries are taken from it.
    uint32_t uiOffset = 0;
    // Milliseconds into the day of the last picture written, or the resume stamp before the first
    // one; it ends up in the index header.
    uint32_t uiLastTs = 0;
    std::vector<uint32_t> pending;  // {stamp, offset} pairs not yet in the index
    stru_MD_PLAY_READ_HANDLE *pstruVideo = nullptr;
};

namespace {

using Tlps = stru_MD_TASK_TLPS;

// Bytes are split by shifts, so the file is little-endian on any CPU: 0x01020304 is stored as 04
// 03 02 01.
void Put32(std::string &s, uint32_t v) {
    const char ac[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                        static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
    s.append(ac, 4);
}

uint32_t Get32(const char *p) {
    // Read as unsigned bytes: where char is signed, a byte of 0x80 or more would otherwise spread
    // its sign over the higher bits.
    const auto *u = reinterpret_cast<const uint8_t *>(p);
    return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}

// Appends the pending entries to the index (made with an empty header when missing).
void FlushIndex(Tlps &l) {
    if (l.pending.empty()) return;
    std::string s;
    // Eight zero bytes hold the header's place, so entries begin at offset 8 and the close step
    // can write the header over them.
    if (!Quil_FileExists(l.strIndex.c_str())) s.assign(8, '\0');
    for (uint32_t v : l.pending) Put32(s, v);
    if (Quil_FileAppend(l.strIndex.c_str(), s.data(), static_cast<uint32_t>(s.size())) != 0) {
        MD_LOG(QUIL_LOG_ERR, "append %s fail", l.strIndex.c_str());
    }
    l.pending.clear();
}

// Gives the same YYYY-MM-DD form as the task's day, so the two can be compared as plain text.
std::string Today() {
    stru_QUIL_SYSTIME t = {};
    Quil_GetSysTime(&t);
    char ac[16];
    std::snprintf(ac, sizeof(ac), "%04hu-%02hu-%02hu", t.wYear, t.wMonth, t.wDay);
    return ac;
}

// The 512-byte description text of the stream, zero-filled.
std::string Header(stru_MD_PLAY_READ_HANDLE *r) {
    uint32_t uiLens = 0;
    stru_NQ_VIDEO_PARAM v{};
    stru_NQ_VIDEO_CIRCLE c{};
    stru_NQ_VIDEO_DISTORTION d{};
    Md_VideoPlayGetExtInfo(r, &uiLens, &v, &c, &d);
    // Zeroed first, so everything behind the text is zero; a text that is too long is cut at 511
    // characters.
    char ac[kHeaderLen] = {};
    std::snprintf(
        ac, sizeof(ac),
        "VIDEO:R=%u;W=%u;H=%u;EncType=%u;SmartFlag=%u;Quality=%u;BitRate=%u;FrameRate=%u;KeyInterval=%u;"
        "RateType=%u;Radius=%u;Angle=%lf;Cc1x=%u;Cc1y=%u;Cc2x=%u;Cc2y=%u;fx=%lf;fy=%lf;a=%lf;b=%lf;scale=%lf;",
        v.uiResolution, v.uiWidth, v.uiHeight, v.uiEncType, v.uiSmart, v.uiQuality, v.uiBitRate, v.uiFrameRate,
        v.uiInterval, v.uiRateType, c.uiRadius, c.dAngle, c.uiC1X, c.uiC1Y, c.uiC2X, c.uiC2Y, d.dFx, d.dFy, d.dFa,
        d.dFb, d.dScale);
    // The explicit length keeps the zero padding; without it the string would end at the text and
    // records would not start at 512.
    return std::string(ac, sizeof(ac));
}

// Makes the folders one level at a time, since each needs its parent. The result is handed out
// only when all four levels exist.
bool MakeDirs(const std::string &strCache, const char *pcDid, const char *pcDay, std::string *pstrDir) {
    std::string p = strCache;
    for (const std::string &part : {std::string("record"), std::string(pcDid), std::string(pcDay), std::string("0")}) {
        p += "/" + part;
        if (!Quil_DirExists(p.c_str()) && Quil_DirMake(p.c_str(), 511) != 0) return false;
    }
    *pstrDir = p;
    return true;
}

}  // namespace

// Only queues the download: 0 means the task was accepted. Folders, session and files are handled
// by the later steps, and the outcome comes through the download-file callback under uiReqId.
int NQ_DownTLpsFile(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay, int iInterval) {
    char acDid[33] = {};
    int32_t iChannel = -1;
    // The device id and the day name folders: nothing but a device id and a strict YYYY-MM-DD may.
    if (uiReqId == 0 || pcDid == nullptr || pcDay == nullptr || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 ||
        Quil_IdCheck(QUIL_ID_DEVICE, acDid) != 0 || Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0 || iInterval <= 0) {
        return -1;
    }
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(acDid);
    if (t == nullptr) {
        Md_MediaTaskUnLock();
        return -1;
    }
    // The task may still carry a record from earlier use; overwriting the pointer would leak it
    // along with its open handles.
    Md_TLps_Free(t);
    t->pstruTlps = new Tlps;
    std::snprintf(t->pstruTlps->acDay, sizeof(t->pstruTlps->acDay), "%s", pcDay);
    t->pstruTlps->uiInterval = static_cast<uint32_t>(iInterval) * 1000u;
    t->iChannel = iChannel;
    t->uiCam = 0;  // the time-lapse request carries no camera
    t->uiPlayId = uiReqId;
    t->ucBussType = MD_BUSS_TLPS;
    // Set after the other fields and still under the lock, so the task counts as creating only
    // once it is completely filled.
    t->uiState = MD_TASK_CREATING;
    Md_MediaTaskUnLock();
    MD_LOG(QUIL_LOG_INFO, "reqid %u down peer %s cam %u day %s TLps interval %u ms", uiReqId, acDid,
           static_cast<unsigned>(iCamId), pcDay, static_cast<unsigned>(iInterval) * 1000u);
    return 0;
}

// Finds the resume point and asks for the stream. If the open call returns 0 the state stays as it
// is, so the next call goes through the folders and the index again and retries; once there is a
// session the step does nothing.
void Md_TLps_ProcCreatStatus(stru_MD_PLAY_TASK *t) {
    Tlps *l = t->pstruTlps;
    if (l == nullptr || t->uiSessionId != 0) return;
    char acCache[512] = {};
    const stru_MD_RECORD_WIRE *w = Md_RecordWire();
    if (w->pfunCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == '\0' ||
        !MakeDirs(acCache, t->acDid, l->acDay, &l->strDir)) {
        MD_LOG(QUIL_LOG_ERR, "playid %u no folder for the time lapse", t->uiPlayId.load());
        t->uiState = MD_TASK_CLOSING;
        return;
    }
    // From here on the close step sees a path and writes an index header, even if no picture ever
    // arrives.
    l->strIndex = l->strDir + "/timerlps.des";
    l->strData = l->strDir + "/timerlps.dat";
    uint32_t uiResume = 0;
    char *pcIndex = nullptr;
    const int iLen = Quil_FileLoad(l->strIndex.c_str(), &pcIndex);
    // Both header words must be there and the first must match; a missing or empty index simply
    // starts the day from 0.
    if (iLen >= 8 && Get32(pcIndex) == kIndexMagic) {
        uiResume = Get32(pcIndex + 4);
    } else if (iLen > 0) {
        Quil_FileRemove(l->strIndex.c_str());  // not an index of ours: start the day again
    }
    free(pcIndex);
    // Preset so that a run without new pictures writes the old stamp back and the resume point is
    // not lost.
    l->uiLastTs = uiResume;
    // A complete day needs no session; closing reports the data file already on disk.
    if (uiResume >= kDayMs) {
        MD_LOG(QUIL_LOG_INFO, "playid %u day %s is complete", t->uiPlayId.load(), l->acDay);
        t->uiState = MD_TASK_CLOSING;
        return;
    }
    // Whole seconds only: 45296789 ms becomes 45296 s and is asked for as 12:34:56.
    const uint32_t s = uiResume / 1000;
    std::snprintf(t->acPlayTime, sizeof(t->acPlayTime), "%s %02u:%02u:%02u", l->acDay, s / 3600, s / 60 % 60, s % 60);
    t->uiSessionId = w->pfunTlpsOpen(t->acDid, t->acPlayTime, l->uiInterval);
}

void Md_TLps_ProcRunStatus(stru_MD_PLAY_TASK *t) {
    Tlps *l = t->pstruTlps;
    if (l == nullptr) return;
    // Made here and not in the create step because it needs the session id; it must also precede
    // the data file, whose description is read from it.
    if (l->pstruVideo == nullptr) l->pstruVideo = Md_VideoPlayCreatReadHandle(t->acDid, t->uiSessionId);
    if (l->hData == nullptr) {
        const bool bNew = !Quil_FileExists(l->strData.c_str());
        if (bNew) {
            const std::string h = Header(l->pstruVideo);
            Quil_FileAppend(l->strData.c_str(), h.data(), static_cast<uint32_t>(h.size()));
        }
        l->hData = Quil_FileOpen(l->strData.c_str(), QUIL_FILE_UPDATE);
        // Records are added behind those of an earlier run, so the starting offset is the file's
        // length: 512 just after a new description.
        if (l->hData == nullptr || Quil_FileSeek(l->hData, 0, 2) != 0) {
            MD_LOG(QUIL_LOG_ERR, "playid %u open %s fail", t->uiPlayId.load(), l->strData.c_str());
            t->uiState = MD_TASK_CLOSING;
            return;
        }
        l->uiOffset = static_cast<uint32_t>(Quil_FileTell(l->hData));
    }
    for (int n = 0; n < kFramesPerPass; ++n) {
        uint8_t *p = nullptr;
        uint32_t uiTs = 0;
        int r = Md_VideoPlayReadFrame(l->pstruVideo, &p, nullptr, &uiTs, nullptr);
        // Stream information carries no picture to store; it still uses up one of the pass's
        // turns.
        if (r == MD_READ_INFO) continue;
        if (r <= 0) {
            // An empty read alone only means nothing has arrived yet, and the next pass tries
            // again; the download is over when the end flag is set as well.
            if (t->ucEnd == 1) {
                // Another day than today is marked complete and will not be fetched again. Today
                // keeps its last real stamp, so a later request can pick up the pictures still to
                // come.
                if (std::strcmp(l->acDay, Today().c_str()) != 0) l->uiLastTs = kDayMs;
                MD_LOG(QUIL_LOG_INFO, "playid %u down tlps end Cur stamp %u", t->uiPlayId.load(), l->uiLastTs);
                t->uiState = MD_TASK_CLOSING;
            }
            return;
        }
        std::string rec;
        Put32(rec, uiTs);
        Put32(rec, static_cast<uint32_t>(r));
        if (Quil_FileWrite(l->hData, rec.data(), 8) != 8 ||
            Quil_FileWrite(l->hData, p, static_cast<uint32_t>(r)) != r) {
            MD_LOG(QUIL_LOG_ERR, "playid %u write %s fail", t->uiPlayId.load(), l->strData.c_str());
            t->uiState = MD_TASK_CLOSING;
            return;
        }
        l->pending.push_back(uiTs);
        // The offset is that of the record's 8-byte head, not of the picture. With a first picture
        // of 1000 bytes at 512, the next entry gets 512 + 1000 + 8 = 1520.
        l->pending.push_back(l->uiOffset);
        l->uiOffset += static_cast<uint32_t>(r) + 8;
        l->uiLastTs = uiTs;
        if (l->pending.size() >= kIndexBatch * 2) {
            Quil_FileClose(l->hData);  // the data the index points at is on disk before the index names it
            l->hData = Quil_FileOpen(l->strData.c_str(), QUIL_FILE_UPDATE);
            // The reopened file must be moved to its end again, or the next record would land on
            // the description.
            if (l->hData != nullptr) Quil_FileSeek(l->hData, 0, 2);
            FlushIndex(*l);
            // Progress is time of day, not bytes: a last stamp of 43200000 is half of kDayMs. It
            // is reported once per full batch.
            if (PFUN_NQ_DownMediaProgress pfun = Md_ProgressCb()) pfun(t->uiPlayId, l->uiLastTs, kDayMs);
            // Checked after the flush, because the batch's records were written before the reopen
            // and their entries are still wanted.
            if (l->hData == nullptr) {
                t->uiState = MD_TASK_CLOSING;
                return;
            }
        }
    }
}

// Finishes a task however it ended: data file first, then the index, then the callbacks. The
// record is freed at the end, so a second call returns at once and reports nothing.
void Md_TLps_Close(stru_MD_PLAY_TASK *t) {
    Tlps *l = t->pstruTlps;
    if (l == nullptr) return;
    if (l->pstruVideo != nullptr) Md_VideoPlayDestroyReadHandle(l->pstruVideo);
    l->pstruVideo = nullptr;
    if (l->hData != nullptr) Quil_FileClose(l->hData);
    l->hData = nullptr;
    if (!l->strIndex.empty()) {
        // Must come before the header is written: it may create the index, and it appends the
        // last, partly filled batch.
        FlushIndex(*l);
        QUIL_FILE h = Quil_FileExists(l->strIndex.c_str()) ? Quil_FileOpen(l->strIndex.c_str(), QUIL_FILE_UPDATE)
                                                           : Quil_FileOpen(l->strIndex.c_str(), QUIL_FILE_CREATE);
        std::string head;
        Put32(head, kIndexMagic);
        // This stamp is where the next request for the day resumes.
        Put32(head, l->uiLastTs);
        if (h == nullptr || Quil_FileWrite(h, head.data(), 8) != 8)
            MD_LOG(QUIL_LOG_ERR, "write %s fail", l->strIndex.c_str());
        if (h != nullptr) Quil_FileClose(h);
    }
    // Equal values report the download as finished; 1000 stands in when there is no stamp, so the
    // total is never 0.
    const uint32_t uiLast = l->uiLastTs != 0 ? l->uiLastTs : 1000;
    if (PFUN_NQ_DownMediaProgress pfun = Md_ProgressCb()) pfun(t->uiPlayId, uiLast, uiLast);
    if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) {
        // Success means that the data file exists, including one left by an earlier run.
        const bool bData = !l->strData.empty() && Quil_FileExists(l->strData.c_str());
        pfun(t->uiPlayId, bData ? l->strData.c_str() : "", bData ? 0 : -1);
    }
    // Has to follow the callback, which receives a pointer into strData; the path is gone after
    // this.
    Md_TLps_Free(t);
}

// Releases without writing: pending entries are dropped and the index header stays untouched.
// Handles may still be open when this is called directly, while Md_TLps_Close has already cleared
// them.
void Md_TLps_Free(stru_MD_PLAY_TASK *t) {
    Tlps *l = t->pstruTlps;
    if (l == nullptr) return;
    if (l->pstruVideo != nullptr) Md_VideoPlayDestroyReadHandle(l->pstruVideo);
    if (l->hData != nullptr) Quil_FileClose(l->hData);
    delete l;
    t->pstruTlps = nullptr;
}
