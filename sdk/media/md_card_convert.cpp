// Conversion of memory-card record files to MP4, stepped by md_mng: each pass joins at most 51 video frames of the
// open file into the MP4 writer, so the loop keeps serving the play tasks. A list of files reports progress in bytes
// of each file; a day of a camera (or the part of it between two times) reports one file result per MP4 written and
// progress in files, up to (count, count) at its end. Requests come in under the lock; md_mng alone owns a request
// once it has taken it, reads the card's lists there, and calls the application without a lock.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "media/file/md_card_store.h"
#include "media/file/md_mp4_muxer.h"
#include "media/md_list_req.h"
#include "media/md_media_cbs.h"
#include "media/md_play_task.h"
#include "nimbal.h"
#include "quil.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_FORMAT", (level), __VA_ARGS__)

namespace {

constexpr int kFramesPerPass = 51;
constexpr int kPacketsPerPass = 65536;
constexpr uint32_t kMinFrameCap = 1024 * 1024;
constexpr uint32_t kMaxFrameCap = 16 * 1024 * 1024;
constexpr uint32_t kAudioCap = 64 * 1024;
constexpr size_t kPathField = 256;  // each list record starts with its path in a 256-byte field
constexpr uint32_t kMaxDayEntries = 4096;

enum Mode { kByDay = 0, kByTime = 1, kByList = 2 };

struct FormatReq {
    uint32_t uiReqId = 0;
    bool bStop = false;
    int iMode = kByList;
    // by day or time: the card's camera and day, the range in seconds; the list is read on md_mng
    int iCam = 0;
    std::string strDay;
    int64_t llFrom = 0, llTo = INT64_MAX;
    bool bListed = false;
    uint32_t uiReported = UINT32_MAX;  // files done at the last progress (by day or time)
    std::vector<std::string> paths;  // "" for an entry whose file is not on disk
    std::vector<std::string> names;  // by day or time: the MP4 name of each entry
    size_t uiNext = 0;
    std::string strFolder, strOut;
    stru_RCRD_READ_HANDLE *pstruRead = nullptr;
    uint32_t uiWriter = 0;
    std::vector<uint8_t> video, audio;
    stru_RCRD_FRAME_ASM struVideo{}, struAudio{};
    uint32_t uiFileSize = 0, uiDone = 0;
};

std::mutex g_mtx;                // the incoming requests and the ids alive
std::list<FormatReq> g_incoming;  // under g_mtx
std::list<uint32_t> g_alive;      // under g_mtx: ids not yet finished or stopped
std::list<uint32_t> g_stops;      // under g_mtx
std::list<FormatReq> g_work;      // md_mng's own

// What a step reports once it is out of every lock.
struct Report {
    int iKind;  // 0 progress, 1 file
    uint32_t uiId, uiA, uiB;
    std::string strPath;
    int iCode;
};

void CloseFile(FormatReq &r) {
    if (r.pstruRead != nullptr) Rcrd_Read_CloseReadHandle(r.pstruRead);
    r.pstruRead = nullptr;
    if (r.uiWriter != 0) Md_Mp4Muxer_CloseFile(r.uiWriter);
    r.uiWriter = 0;
}

// Opens the next path: true when a file is being converted.
// By day or time, after each file: progress in files, and (count, count) once at the end.
void FilesProgress(FormatReq &r, std::vector<Report> &out, bool bEnd) {
    const uint32_t uiCount = static_cast<uint32_t>(r.paths.size());
    const uint32_t uiDone = bEnd ? uiCount : static_cast<uint32_t>(r.uiNext);
    if (r.iMode == kByList || uiDone == r.uiReported) return;
    r.uiReported = uiDone;
    out.push_back({0, r.uiReqId, uiDone, uiCount, std::string(), 0});
}

// The day's entries (by time: those starting inside the range), each with its file and its MP4 name from the local
// date and time of its start. A day without a readable list converts nothing and ends at once.
void BuildDayList(FormatReq &r) {
    r.bListed = true;
    std::vector<stru_RCRD_FILE_DES> entries(kMaxDayEntries);
    const std::string strRoot = Md_GetTfCardRoot();
    const int n = Rcrd_File_GetFilesListByTime(strRoot.c_str(), r.iCam, r.strDay.c_str(), r.llFrom, r.llTo,
                                               entries.data(), kMaxDayEntries);
    if (n < 0) MD_LOG(QUIL_LOG_ERR, "reqid %u no file list of camid %d day %s", r.uiReqId, r.iCam, r.strDay.c_str());
    for (int i = 0; i < n; ++i) {
        char acIn[600], acName[64];
        const int iKind = Rcrd_File_EntryPath(strRoot.c_str(), r.iCam, r.strDay.c_str(), entries[i].uiFileNo, acIn,
                                              sizeof(acIn));
        stru_QUIL_SYSTIME t{};
        Quil_TimetoSysTime(entries[i].uiStartTime, &t);
        std::snprintf(acName, sizeof(acName), "%04u%02u%02u_%02u%02u%02u.mp4", t.wYear, t.wMonth, t.wDay, t.wHour,
                      t.wMinute, t.wSecond);
        r.paths.emplace_back(iKind > 0 ? acIn : "");
        r.names.emplace_back(acName);
    }
}

bool OpenNext(FormatReq &r, std::vector<Report> &out) {
    if (r.iMode != kByList && !r.bListed) BuildDayList(r);
    while (r.uiNext < r.paths.size()) {
        const size_t uiAt = r.uiNext++;
        const std::string &strIn = r.paths[uiAt];
        if (strIn.empty()) {
            // Listed but not on disk: the day goes on without it.
            MD_LOG(QUIL_LOG_WARN, "reqid %u entry %zu has no file", r.uiReqId, uiAt);
            continue;
        }
        r.pstruRead = Rcrd_Read_OpenFileByName(strIn.c_str());
        stru_MD_STREAM_INF v{};
        stru_NQ_AUDIO_PARAM a{};
        if (r.pstruRead == nullptr || Rcrd_Read_GetStreamDes(r.pstruRead, &v, &a) != 0) {
            MD_LOG(QUIL_LOG_ERR, "reqid %u can't read %s", r.uiReqId, strIn.c_str());
            CloseFile(r);
            out.push_back({1, r.uiReqId, 0, 0, std::string(), -1});
            FilesProgress(r, out, false);
            continue;
        }
        char acOut[600];
        if (r.iMode == kByList) {
            std::snprintf(acOut, sizeof(acOut), "%s/%lld_%u.mp4", r.strFolder.c_str(),
                          static_cast<long long>(Quil_Time()), Quil_GetSessionId());
        } else {
            std::snprintf(acOut, sizeof(acOut), "%s/%s", r.strFolder.c_str(), r.names[uiAt].c_str());
        }
        r.strOut = acOut;
        const int iMode = v.struVideo.uiEncType == MD_MP4_MODE_H265 ? MD_MP4_MODE_H265 : MD_MP4_MODE_H264;
        r.uiWriter = Md_Mp4Muxer_OpenFile(acOut, iMode, static_cast<uint16_t>(v.struVideo.uiWidth),
                                          static_cast<uint16_t>(v.struVideo.uiHeight));
        if (r.uiWriter == 0) {
            MD_LOG(QUIL_LOG_ERR, "reqid %u no writer for %s", r.uiReqId, acOut);
            CloseFile(r);
            out.push_back({1, r.uiReqId, 0, 0, std::string(), -1});
            FilesProgress(r, out, false);
            continue;
        }
        if (a.uiEncType != 0) Md_Mp4Muxer_SetAudioType(r.uiWriter, static_cast<int>(a.uiEncType), a.uiSampleRate);
        uint64_t ullCap = uint64_t{v.struVideo.uiWidth} * v.struVideo.uiHeight * 3 / 2;
        ullCap = ullCap < kMinFrameCap ? kMinFrameCap : (ullCap > kMaxFrameCap ? kMaxFrameCap : ullCap);
        r.video.resize(ullCap);
        r.audio.resize(kAudioCap);
        Rcrd_FrameAsm_Init(&r.struVideo, r.video.data(), static_cast<uint32_t>(ullCap), 1);
        Rcrd_FrameAsm_Init(&r.struAudio, r.audio.data(), kAudioCap, 0);
        const int64_t llSize = Quil_FileSize(strIn.c_str());
        r.uiFileSize = llSize > 0 && llSize < UINT32_MAX ? static_cast<uint32_t>(llSize) : 0;
        r.uiDone = 0;
        MD_LOG(QUIL_LOG_INFO, "reqid %u format %s to %s", r.uiReqId, strIn.c_str(), acOut);
        return true;
    }
    FilesProgress(r, out, true);
    return false;
}

// One pass of a request: false once it is finished.
bool Step(FormatReq &r, std::vector<Report> &out) {
    if (r.pstruRead == nullptr && !OpenNext(r, out)) return false;
    uint8_t auc[RCRD_PACKET_MAX];
    for (int iFrames = 0, iPackets = 0; iFrames < kFramesPerPass && iPackets < kPacketsPerPass; ++iPackets) {
        int iType = 0, iHead = 0, iFlags = 0;
        const int iLen = Rcrd_Read_ReadOnePackect(r.pstruRead, auc, sizeof(auc), &iType, &iHead, &iFlags);
        if (iLen == 0) continue;
        if (iLen < 0) {
            // Read to its end and closed with its moov: a whole conversion.
            const bool bEnd = iLen == RCRD_END;
            Rcrd_Read_CloseReadHandle(r.pstruRead);
            r.pstruRead = nullptr;
            const int iMoov = Md_Mp4Muxer_CloseFile(r.uiWriter);
            r.uiWriter = 0;
            if (!bEnd) MD_LOG(QUIL_LOG_ERR, "read frame err %d", iLen);
            if (r.iMode == kByList) out.push_back({0, r.uiReqId, r.uiFileSize, r.uiFileSize, std::string(), 0});
            out.push_back({1, r.uiReqId, 0, 0, r.strOut, bEnd && iMoov > 0 ? 0 : -1});
            if (r.uiNext < r.paths.size()) {
                FilesProgress(r, out, false);
                return true;
            }
            FilesProgress(r, out, true);
            return false;
        }
        const bool bVideo = iType == RCRD_PKT_VIDEO;
        stru_RCRD_FRAME_INF inf{};
        if (bVideo) {
            Rcrd_Read_GetFrameInfo(r.pstruRead, &inf.uiLen, &inf.uiStamp, &inf.uiType);
        } else {
            Rcrd_Read_GetAudioFrameInfo(r.pstruRead, &inf.uiLen, &inf.uiStamp);
        }
        stru_RCRD_FRAME_ASM &m = bVideo ? r.struVideo : r.struAudio;
        if (Rcrd_FrameAsm_Add(&m, auc + iHead, static_cast<uint32_t>(iLen - iHead),
                              (iFlags & RCRD_FLAG_FIRST) != 0 ? &inf : nullptr) != 1) {
            continue;
        }
        r.uiDone += m.uiCopied;
        if (!bVideo) {
            Md_Mp4Muxer_AudioWrite(r.uiWriter, m.pucBuf, m.uiCopied, m.struInf.uiStamp);
            continue;
        }
        Md_Mp4Muxer_VideoWrite(r.uiWriter, m.pucBuf, m.uiCopied, m.struInf.uiStamp);
        ++iFrames;
        if (m.struInf.uiType == RCRD_FRAME_KEY && r.iMode == kByList) {
            out.push_back({0, r.uiReqId, r.uiDone < r.uiFileSize ? r.uiDone : r.uiFileSize, r.uiFileSize, "", 0});
        }
    }
    return true;
}

void Send(const std::vector<Report> &out) {
    for (const Report &e : out) {
        if (e.iKind == 0) {
            if (PFUN_NQ_DownMediaProgress pfun = Md_ProgressCb()) pfun(e.uiId, e.uiA, e.uiB);
        } else if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) {
            pfun(e.uiId, e.strPath.empty() ? nullptr : e.strPath.c_str(), e.iCode);
        }
    }
}

}  // namespace

void Md_ProcFormatStatus(void) {
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        g_work.splice(g_work.end(), g_incoming);
        for (uint32_t uiId : g_stops) {
            for (FormatReq &r : g_work)
                if (r.uiReqId == uiId) r.bStop = true;
        }
        g_stops.clear();
    }
    for (auto it = g_work.begin(); it != g_work.end();) {
        std::vector<Report> out;
        const bool bGoOn = !it->bStop && Step(*it, out);
        if (!it->bStop) Send(out);
        if (bGoOn) {
            ++it;
            continue;
        }
        if (it->bStop) MD_LOG(QUIL_LOG_INFO, "reqid %u format stop", it->uiReqId);
        CloseFile(*it);
        {
            std::lock_guard<std::mutex> lock(g_mtx);
            g_alive.remove(it->uiReqId);
        }
        it = g_work.erase(it);
    }
}

void Md_FormatDestroy(void) {
    for (FormatReq &r : g_work) CloseFile(r);
    g_work.clear();
    std::lock_guard<std::mutex> lock(g_mtx);
    g_incoming.clear();
    g_alive.clear();
    g_stops.clear();
}

namespace {

bool BadFolder(const char *pcOutPath) {
    return pcOutPath == nullptr || pcOutPath[0] == '\0' || std::strlen(pcOutPath) >= kPathField;
}

void Queue(FormatReq &&r) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_alive.push_back(r.uiReqId);
    g_incoming.push_back(std::move(r));
}

// "YYYY-MM-DD hh:mm:ss" in local time: seconds, or -1.
int64_t LocalSeconds(const char *pcTime) {
    stru_QUIL_SYSTIME t{};
    char acTime[32], cTail = 0;
    std::snprintf(acTime, sizeof(acTime), "%s", pcTime);
    if (std::sscanf(acTime, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu%c", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                    &t.wMinute, &t.wSecond, &cTail) != 6) {
        return -1;
    }
    return Quil_SysTimetoTime(&t);
}

}  // namespace

int NQ_FormatTfcardMediaToMp4Ex(uint32_t uiReqId, int iCamId, const char *pcDay, const char *pcOutPath) {
    if (iCamId < 0 || pcDay == nullptr || Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0 || BadFolder(pcOutPath)) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad camera, day or output folder", uiReqId);
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "reqid %u format camid %u media to mp4 day %s", uiReqId, static_cast<unsigned>(iCamId),
           pcDay);
    FormatReq r;
    r.uiReqId = uiReqId;
    r.iMode = kByDay;
    r.iCam = iCamId;
    r.strDay = pcDay;
    r.strFolder = pcOutPath;
    Queue(std::move(r));
    return 0;
}

int NQ_FormatTfcardMediaToMp4ByTimeEx(uint32_t uiReqId, int iCamId, const char *pcFrom, const char *pcTo,
                                      const char *pcOutPath) {
    const int64_t llFrom = pcFrom != nullptr ? LocalSeconds(pcFrom) : -1;
    const int64_t llTo = pcTo != nullptr ? LocalSeconds(pcTo) : -1;
    if (iCamId < 0 || llFrom < 0 || llTo < llFrom || BadFolder(pcOutPath)) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad camera, times or output folder", uiReqId);
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "reqid %u format camid %u media to mp4 from time %s to %s", uiReqId,
           static_cast<unsigned>(iCamId), pcFrom, pcTo);
    FormatReq r;
    r.uiReqId = uiReqId;
    r.iMode = kByTime;
    r.iCam = iCamId;
    r.strDay.assign(pcFrom, 10);
    r.llFrom = llFrom;
    r.llTo = llTo;
    r.strFolder = pcOutPath;
    Queue(std::move(r));
    return 0;
}

int NQ_FormatTfcardMediaListToMp4(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles, const char *pcOutPath) {
    if (pstruFiles == nullptr || pstruFiles->uiCount == 0 || BadFolder(pcOutPath)) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u no files or output folder", uiReqId);
        return -1;
    }
    FormatReq r;
    r.uiReqId = uiReqId;
    r.strFolder = pcOutPath;
    stru_QUIL_LIST_ITER it;
    for (auto *p = static_cast<const char *>(Quil_ListLoopHead(pstruFiles, &it)); p != nullptr;
         p = static_cast<const char *>(Quil_ListLoopNext(pstruFiles, &it))) {
        r.paths.emplace_back(p, strnlen(p, kPathField - 1));
    }
    MD_LOG(QUIL_LOG_INFO, "reqid %u format media to mp4", uiReqId);
    Queue(std::move(r));
    return 0;
}

int NQ_StopFormat(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_mtx);
    for (uint32_t uiId : g_alive) {
        if (uiId != uiReqId) continue;
        for (auto it = g_incoming.begin(); it != g_incoming.end(); ++it) {
            if (it->uiReqId == uiReqId) {
                g_incoming.erase(it);
                g_alive.remove(uiReqId);
                return 0;
            }
        }
        g_stops.push_back(uiReqId);
        return 0;
    }
    return -1;
}
