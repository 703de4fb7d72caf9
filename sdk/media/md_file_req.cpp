// File requests of the media engine: snapshots, stored pictures, time icons, log files and sound files.
//
// The records live in one list under g_mtx; callbacks are made after the lock is let go, so an application that
// asks again from a callback does not wait on itself.
#include "media/md_file_req.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "media/md_media_cbs.h"
#include "nimbal.h"
#include "quil.h"
#include "transport/tras_stream_request.h"

#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_FILE", (level), __VA_ARGS__)

namespace {

constexpr int kQueued = 0, kSent = 1, kAnswered = 2;
constexpr int64_t kAnswerWait_s = 30, kLogAnswerWait_s = 240, kRetry_s = 5;
constexpr int kMaxPending = 3;
constexpr size_t kDbLen = 64;

struct Req {
    bool bUsed = false;
    int iState = kQueued;
    uint32_t uiReqId = 0;
    uint32_t uiSession = 0;
    int iKind = 0;
    bool bCancel = false;
    int32_t iChannel = -1;
    int iCam = 0;
    int64_t llTime = 0;
    int64_t llLastSend = 0;
    std::string strDay, strDid, strName, strFolder;
};

int DefaultStopPlay(const char *pcDid, uint16_t usSession) { return Tras_StopPlay(pcDid, usSession); }

const stru_MD_FILE_WIRE kDefaultWire = {Tras_ReqAliveJpeg,    Tras_ReqOneJpegFile, Tras_GetCamTimesJpeg,
                                        Tras_CollectLogFiles, Tras_PushSoundFile,  DefaultStopPlay,
                                        Cfg_GetDevOldFlag};

std::mutex g_mtx;  // the records, the pending count and the wire
std::list<Req> g_reqs;
int g_iPending = 0;  // pictures sent and not yet answered
stru_MD_FILE_WIRE g_wire = kDefaultWire;

using Calls = std::vector<std::function<void()>>;

void RunCalls(Calls &calls) {
    for (auto &f : calls) f();
}

void CommonRsp(Calls &calls, uint32_t uiReqId, int iCode) {
    calls.emplace_back([uiReqId, iCode] {
        if (PFUN_NQ_DeviceCommonRsp pfun = Account_GetDeviceCommonRspCb()) pfun(uiReqId, iCode);
    });
}

void FileCb(Calls &calls, uint32_t uiReqId, const std::string &strPath, int iCode) {
    calls.emplace_back([uiReqId, strPath, iCode] {
        if (PFUN_NQ_DownFile pfun = Md_DownFileCb()) pfun(uiReqId, strPath.c_str(), iCode);
    });
}

const char *Work() { return Quil_GetWorkPath(); }

// The first free record (or a new one), cleared; the caller fills it and sets bUsed last. Under g_mtx.
Req &Alloc() {
    Req *r = nullptr;
    for (auto &x : g_reqs) {
        if (!x.bUsed) {
            r = &x;
            break;
        }
    }
    if (r == nullptr) r = &g_reqs.emplace_back();
    *r = Req();
    r->llTime = Quil_Time();
    return *r;
}

void Release(Req &r) { r = Req(); }

// Device id and channel of an id the application gives, checked before any path or request is built from it.
bool SplitDid(const char *pcDid, std::string *pstrDid, int32_t *piChannel) {
    char acDid[40] = {};
    if (pcDid == nullptr || NQ_SplitPeerDid(pcDid, acDid, piChannel) != 0) return false;
    if (Quil_IdCheck(QUIL_ID_DEVICE, acDid) != 0) return false;
    *pstrDid = acDid;
    return true;
}

// A device id handed to the transport whole (time icons, log files and sound files name the device, never a
// channel).
bool WholeDid(const char *pcDid, std::string *pstrDid) {
    if (pcDid == nullptr || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return false;
    *pstrDid = pcDid;
    return true;
}

bool MakeFolders(const std::string &strDir) {
    for (size_t i = 1; i <= strDir.size(); ++i) {
        if (i < strDir.size() && strDir[i] != '/') continue;
        const std::string s = strDir.substr(0, i);
        if (Quil_DirExists(s.c_str()) != 1 && Quil_DirMake(s.c_str(), 511) != 0) return false;
    }
    return true;
}

std::string PictureFolder(const Req &r) {
    char ac[1024];
    if (r.iChannel < 0) {
        std::snprintf(ac, sizeof(ac), "%s/%s/%s/%s/%u", Work(), "picture", r.strDid.c_str(), r.strDay.c_str(),
                      static_cast<unsigned>(r.iCam));
    } else {
        std::snprintf(ac, sizeof(ac), "%s/%s/%s/%d/%s/%u", Work(), "picture", r.strDid.c_str(), r.iChannel,
                      r.strDay.c_str(), static_cast<unsigned>(r.iCam));
    }
    return ac;
}

std::string PicturePath(const Req &r) { return PictureFolder(r) + "/" + r.strName; }

bool DayParts(const std::string &strDay, unsigned short *y, unsigned short *m, unsigned short *d) {
    return std::sscanf(strDay.c_str(), "%hu-%hu-%hu", y, m, d) == 3;
}

std::string DayMark(const std::string &strDay, const char *pcClock) {
    unsigned short y = 0, m = 0, d = 0;
    DayParts(strDay, &y, &m, &d);
    char ac[32];
    std::snprintf(ac, sizeof(ac), "%04hu%02hu%02hu_%s", y, m, d, pcClock);
    return ac;
}

std::string IconDb(const Req &r) { return r.strFolder + "/timesicon.db"; }

// A request the loop sends after letting go of g_mtx: the transport calls the hooks below under its own channel lock,
// so nothing here may wait on the transport while holding g_mtx.
struct Send {
    Req *pstruReq;
    std::string strStart;  // time icons: the name to start from
};

// Under g_mtx: answers a time-icon request whose day is stored, else hands it to the send list.
void StepTimeIcons(Req &r, int64_t llNow, Calls &calls, std::vector<Send> &sends) {
    std::string strStart;
    char *pc = nullptr;
    const int iLen = Quil_FileLoad(IconDb(r).c_str(), &pc);
    if (iLen > 0) strStart.assign(pc, strnlen(pc, std::min<size_t>(kDbLen, static_cast<size_t>(iLen))));
    free(pc);
    if (strStart.empty()) strStart = DayMark(r.strDay, "000000");
    if (strStart.find("235959") != std::string::npos) {
        CommonRsp(calls, r.uiReqId, 0);
        MD_LOG(QUIL_LOG_INFO, "dev %s reqst day %s alread have ", r.strDid.c_str(), r.strDay.c_str());
        Release(r);
        return;
    }
    r.llTime = llNow;
    sends.push_back({&r, strStart});
}

// Under g_mtx: answers a picture from the cache, or hands it to the send list when fewer than 3 are in flight and
// its last attempt is 5 s old. iSending counts those of this pass.
void StepPicture(Req &r, int64_t llNow, Calls &calls, std::vector<Send> &sends, int *piSending) {
    const std::string strPath = PicturePath(r);
    if (Quil_FileExists(strPath.c_str()) == 1) {
        FileCb(calls, r.uiReqId, strPath, 0);
        MD_LOG(QUIL_LOG_INFO, "reqid %u get file %s from local", r.uiReqId, strPath.c_str());
        r.iState = kAnswered;
        r.llTime = llNow;
        return;
    }
    r.llTime = llNow;
    if (g_iPending + *piSending >= kMaxPending || (r.llLastSend != 0 && llNow - r.llLastSend < kRetry_s)) return;
    r.llLastSend = llNow;
    ++*piSending;
    sends.push_back({&r, ""});
}

// Without g_mtx: asks the device; the record is the loop's own while it stays queued (only the loop releases one).
int SendOne(const stru_MD_FILE_WIRE &w, const Req &r, const std::string &strStart) {
    if (r.iKind == MD_FILE_KIND_TIME_ICONS) {
        return w.pfunGetCamTimesJpeg(r.strDid.c_str(), r.iCam, strStart.c_str(), r.strFolder.c_str());
    }
    // A device on the old protocol writes into the folders as they are, so they are made first.
    if (w.pfunIsOldDevice(r.strDid.c_str()) == 1) MakeFolders(PictureFolder(r));
    return w.pfunReqOneJpegFile(r.strDid.c_str(), r.iChannel, r.strName.c_str());
}

void LowerPending(const Req &r) {
    if (r.iKind == MD_FILE_KIND_PICTURE && g_iPending > 0) --g_iPending;
}

void StopLater(Calls &calls, const stru_MD_FILE_WIRE &w, const Req &r) {
    auto pfun = w.pfunStopPlay;
    const std::string strDid = r.strDid;
    const auto usSession = static_cast<uint16_t>(r.uiSession);
    calls.emplace_back([pfun, strDid, usSession] { pfun(strDid.c_str(), usSession); });
}

// A request that goes to the device at once (snapshot, log files, sound file). The record is taken first with no
// session, so it is there when the answer comes; 0 with the record kept, -1 with it released.
int SendNow(int iKind, uint32_t uiReqId, const std::string &strDid, int32_t iChannel, int iCam,
            const std::string &strPath, const std::function<int(const stru_MD_FILE_WIRE &)> &send,
            uint32_t *puiSession) {
    std::unique_lock<std::mutex> lock(g_mtx);
    Req &r = Alloc();
    r.iKind = iKind;
    r.uiReqId = uiReqId;
    r.iChannel = iChannel;
    r.iCam = iCam;
    r.strDid = strDid;
    r.strName = strPath;
    r.iState = kSent;
    r.bUsed = true;
    const stru_MD_FILE_WIRE w = g_wire;
    lock.unlock();
    const int iSession = send(w);
    lock.lock();
    if (iSession <= 0) {
        Release(r);
        return -1;
    }
    r.uiSession = static_cast<uint32_t>(iSession);
    r.llTime = Quil_Time();
    *puiSession = r.uiSession;
    return 0;
}

}  // namespace

void Md_SetFileWire(const stru_MD_FILE_WIRE *w) {
    std::lock_guard<std::mutex> lock(g_mtx);
    if (w == nullptr) {
        g_wire = kDefaultWire;
        return;
    }
#define MD_TAKE(f) \
    if (w->f != nullptr) g_wire.f = w->f
    MD_TAKE(pfunReqAliveJpeg);
    MD_TAKE(pfunReqOneJpegFile);
    MD_TAKE(pfunGetCamTimesJpeg);
    MD_TAKE(pfunCollectLogFiles);
    MD_TAKE(pfunPushSoundFile);
    MD_TAKE(pfunStopPlay);
    MD_TAKE(pfunIsOldDevice);
#undef MD_TAKE
}

int NQ_GetLiveStreamImage(uint32_t uiReqId, const char *pcDid, int iCamId, int iLenId, enum_NQ_PICTURE_TYPE enType) {
    std::string strDid;
    int32_t iChannel = -1;
    if (!SplitDid(pcDid, &strDid, &iChannel) || iCamId < 0) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad device id or camera", uiReqId);
        return -1;
    }
    uint32_t uiSession = 0;
    const int iRet = SendNow(
        MD_FILE_KIND_SNAPSHOT, uiReqId, strDid, iChannel, iCamId, "",
        [&](const stru_MD_FILE_WIRE &w) {
            return w.pfunReqAliveJpeg(strDid.c_str(), iChannel, iCamId, iLenId, static_cast<uint8_t>(enType));
        },
        &uiSession);
    if (iRet != 0) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u requst peer %s cam %u alive jpg", uiReqId, strDid.c_str(),
               static_cast<unsigned>(iCamId));
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "chanid %u reqid %u requst peer %s channelNum %d cam %u iLenID %u alive jpg", uiSession,
           uiReqId, strDid.c_str(), iChannel, static_cast<unsigned>(iCamId), static_cast<unsigned>(iLenId));
    return 0;
}

int NQ_DownPeerOneJpgFile(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcPicture) {
    if (pcPicture == nullptr || pcPicture[0] == '\0') return 0;
    std::string strDid;
    int32_t iChannel = -1;
    const std::string strName(pcPicture, strnlen(pcPicture, 63));
    // The name becomes a file name and its first ten characters a folder: both must be one plain path component.
    const std::string strDay = strName.substr(0, 10);
    if (!SplitDid(pcDid, &strDid, &iChannel) || iCamId < 0 || Quil_IdCheck(QUIL_ID_FILENAME, strName.c_str()) != 0 ||
        Quil_IdCheck(QUIL_ID_FILENAME, strDay.c_str()) != 0) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad device id, camera or picture name", uiReqId);
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_mtx);
    Req &r = Alloc();
    r.iKind = MD_FILE_KIND_PICTURE;
    r.iCam = iCamId;
    r.uiReqId = uiReqId;
    r.iChannel = iChannel;
    r.strDid = strDid;
    r.strDay = strDay;
    r.strName = strName;
    r.iState = kQueued;
    r.bUsed = true;
    MD_LOG(QUIL_LOG_INFO, "reqid %u handle %p requst peer %s event icon %s", uiReqId, static_cast<void *>(&r),
           strDid.c_str(), strName.c_str());
    return 0;
}

int NQ_CancleDownPeerJpgFile(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_mtx);
    for (auto &r : g_reqs) {
        if (!r.bUsed || r.uiReqId != uiReqId) continue;
        if (r.iKind == MD_FILE_KIND_PICTURE) r.bCancel = true;
        MD_LOG(QUIL_LOG_INFO, "reqid %u cancle", uiReqId);
        return 0;
    }
    return -1;
}

int NQ_DownOldPeerTimerIcons(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay, char *pcOutFolder) {
    std::string strDid;
    if (!WholeDid(pcDid, &strDid) || iCamId < 0 || pcDay == nullptr || Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0 ||
        Work()[0] == '\0') {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad device id, camera or day", uiReqId);
        return -1;
    }
    char ac[1024];
    // The older layout kept every day of a camera in one folder; it can't be read any more.
    std::snprintf(ac, sizeof(ac), "%s/%s/%d/%s", Work(), strDid.c_str(), iCamId, "timesicon");
    if (Quil_DirExists(ac) == 1) Quil_DirRecurRmv(ac);
    std::snprintf(ac, sizeof(ac), "%s/%s/%s/%s/%d", Work(), "timesicon", strDid.c_str(), pcDay, iCamId);
    if (std::strlen(ac) > 255 || !MakeFolders(ac)) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u can't make %s", uiReqId, ac);
        return -1;
    }
    if (pcOutFolder != nullptr) std::snprintf(pcOutFolder, 256, "%s", ac);
    std::lock_guard<std::mutex> lock(g_mtx);
    Req &r = Alloc();
    r.iKind = MD_FILE_KIND_TIME_ICONS;
    r.iCam = iCamId;
    r.iState = kQueued;
    r.uiReqId = uiReqId;
    r.strDid = strDid;
    r.strDay = pcDay;
    r.strFolder = ac;
    r.bUsed = true;
    MD_LOG(QUIL_LOG_INFO, "reqid %u requst peer %s day %s group jpg storage path %s ", uiReqId, strDid.c_str(), pcDay,
           ac);
    return 0;
}

namespace {
// A transfer of one local path to or from a whole device (log files, a sound file): the id and the path are checked
// before anything is queued or sent; the session the transport gave is returned through puiSession.
int SendPathRequest(int iKind, uint32_t uiReqId, const char *pcDid, const char *pcPath,
                    int (*pfunSend)(const stru_MD_FILE_WIRE &, const char *, const char *), std::string *pstrDid,
                    uint32_t *puiSession) {
    if (!WholeDid(pcDid, pstrDid) || pcPath == nullptr || pcPath[0] == '\0' || std::strlen(pcPath) > 255) {
        MD_LOG(QUIL_LOG_ERR, "reqid %u bad device id or path", uiReqId);
        return -1;
    }
    const std::string strPath = pcPath;
    const std::string &strDid = *pstrDid;
    return SendNow(
        iKind, uiReqId, strDid, -1, 0, strPath,
        [&](const stru_MD_FILE_WIRE &w) { return pfunSend(w, strDid.c_str(), strPath.c_str()); }, puiSession);
}
}  // namespace

int NQ_CollectPeerLogFile(uint32_t uiReqId, const char *pcDid, const char *pcLocalPath) {
    std::string strDid;
    uint32_t uiSession = 0;
    if (SendPathRequest(
            MD_FILE_KIND_LOG, uiReqId, pcDid, pcLocalPath,
            [](const stru_MD_FILE_WIRE &w, const char *d, const char *f) { return w.pfunCollectLogFiles(d, f); },
            &strDid, &uiSession) != 0) {
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "chanid %d reqid %u handle %p down peer %s logfile %s", static_cast<int>(uiSession), uiReqId,
           static_cast<void *>(nullptr), strDid.c_str(), pcLocalPath);
    return 0;
}

int NQ_PushSoundFile(uint32_t uiReqId, const char *pcDid, const char *pcPath) {
    std::string strDid;
    uint32_t uiSession = 0;
    if (SendPathRequest(
            MD_FILE_KIND_SOUND, uiReqId, pcDid, pcPath,
            [](const stru_MD_FILE_WIRE &w, const char *d, const char *f) { return w.pfunPushSoundFile(d, f); },
            &strDid, &uiSession) != 0) {
        return -1;
    }
    MD_LOG(QUIL_LOG_INFO, "chanid %u reqid %u handle %p send sound file to peer %s ", uiSession, uiReqId,
           static_cast<void *>(nullptr), strDid.c_str());
    return 0;
}

void Md_ProcDownFileStatus(int64_t llNow) {
    Calls calls;
    std::vector<Send> sends;
    int iSending = 0;
    std::unique_lock<std::mutex> lock(g_mtx);
    const stru_MD_FILE_WIRE w = g_wire;
    for (auto &r : g_reqs) {
        if (!r.bUsed) continue;
        switch (r.iState) {
            case kAnswered:
                LowerPending(r);
                Release(r);
                break;
            case kSent: {
                const int64_t llWait = r.iKind == MD_FILE_KIND_LOG ? kLogAnswerWait_s : kAnswerWait_s;
                if (r.uiSession == 0 || llNow - r.llTime <= llWait) break;
                LowerPending(r);
                StopLater(calls, w, r);
                MD_LOG(QUIL_LOG_INFO, "chanid %u buss %u reqid %u close for time out", r.uiSession,
                       static_cast<unsigned>(r.iKind), r.uiReqId);
                Release(r);
                break;
            }
            default:
                if (r.bCancel) {
                    Release(r);
                } else if (r.iKind == MD_FILE_KIND_TIME_ICONS) {
                    StepTimeIcons(r, llNow, calls, sends);
                } else if (r.iKind == MD_FILE_KIND_PICTURE) {
                    StepPicture(r, llNow, calls, sends, &iSending);
                } else {
                    r.llTime = llNow;
                }
                break;
        }
    }
    lock.unlock();
    for (auto &x : sends) {
        const int iSession = SendOne(w, *x.pstruReq, x.strStart);
        if (iSession <= 0) continue;
        std::lock_guard<std::mutex> again(g_mtx);
        Req &r = *x.pstruReq;
        r.uiSession = static_cast<uint32_t>(iSession);
        r.iState = kSent;
        if (r.iKind == MD_FILE_KIND_PICTURE) {
            ++g_iPending;
            MD_LOG(QUIL_LOG_INFO, "chanid %u reqid %u send requst cnt %u", r.uiSession, r.uiReqId,
                   static_cast<unsigned>(g_iPending));
        }
    }
    RunCalls(calls);
}

int Md_RcvDownFileStatus(uint32_t uiSessionId, const uint8_t *pucData, uint32_t uiLen, int iCode) {
    Calls calls;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        Req *r = nullptr;
        for (auto &x : g_reqs) {
            if (x.bUsed && x.uiSession == uiSessionId && x.iState == kSent) {
                r = &x;
                break;
            }
        }
        if (r == nullptr) return -1;
        const uint32_t uiReqId = r->uiReqId;
        if (r->iKind == MD_FILE_KIND_SNAPSHOT) {
            // The data belong to the transport; the copy lives until the callback returns.
            std::string strJpg(pucData != nullptr ? reinterpret_cast<const char *>(pucData) : "",
                               pucData != nullptr ? uiLen : 0);
            calls.emplace_back([uiReqId, strJpg, iCode] {
                if (PFUN_NQ_ReqAliveJpgStatus pfun = Md_AliveJpgCb()) {
                    pfun(uiReqId, strJpg.empty() ? nullptr : strJpg.data(), static_cast<int>(strJpg.size()), iCode);
                }
            });
        } else if (r->iKind == MD_FILE_KIND_PICTURE) {
            const std::string strPath = PicturePath(*r);
            int iResult = iCode;
            if (iCode == 0) {
                // The device's folders are made here too, so a picture of any device lands in the cache.
                if (pucData == nullptr || !MakeFolders(PictureFolder(*r)) ||
                    Quil_FileSave(strPath.c_str(), pucData, uiLen) != 0) {
                    MD_LOG(QUIL_LOG_ERR, "reqid %u save file %s errcode %d", uiReqId, strPath.c_str(), errno);
                    iResult = -1;
                }
            }
            FileCb(calls, uiReqId, strPath, iResult);
        } else if (r->iKind == MD_FILE_KIND_LOG || r->iKind == MD_FILE_KIND_SOUND) {
            CommonRsp(calls, uiReqId, iCode);
        }
        StopLater(calls, g_wire, *r);
        MD_LOG(QUIL_LOG_INFO, "reqid %u sessionid %u down file len %u", uiReqId, uiSessionId, uiLen);
        r->iState = kAnswered;
    }
    RunCalls(calls);
    return 0;
}

void Md_GetGroupJpgsStatus(uint32_t uiSessionId, const char *pcLastName) {
    Calls calls;
    {
        std::lock_guard<std::mutex> lock(g_mtx);
        Req *r = nullptr;
        for (auto &x : g_reqs) {
            if (x.bUsed && x.iKind == MD_FILE_KIND_TIME_ICONS && x.uiSession == uiSessionId) {
                r = &x;
                break;
            }
        }
        if (r == nullptr) return;
        stru_QUIL_SYSTIME t = {};
        char acDate[16] = {};
        if (Quil_TimetoSysTime(Quil_Time() - 43200, &t) == 0) {
            std::snprintf(acDate, sizeof(acDate), "%04hu-%02hu-%02hu", t.wYear, t.wMonth, t.wDay);
        }
        char acDb[kDbLen] = {};
        if (std::strcmp(acDate, r->strDay.c_str()) > 0) {
            std::snprintf(acDb, sizeof(acDb), "%s", DayMark(r->strDay, "235959").c_str());
        } else {
            std::snprintf(acDb, sizeof(acDb), "%s", pcLastName != nullptr ? pcLastName : "");
        }
        if (Quil_FileSave(IconDb(*r).c_str(), acDb, sizeof(acDb)) != 0) {
            MD_LOG(QUIL_LOG_ERR, "save %s failed", IconDb(*r).c_str());
        }
        MD_LOG(QUIL_LOG_INFO, "dev %s reqst day %s down ok ", r->strDid.c_str(), r->strDay.c_str());
        CommonRsp(calls, r->uiReqId, 0);
        Release(*r);
    }
    RunCalls(calls);
}

void Md_FileReqDestroy(void) {
    std::lock_guard<std::mutex> lock(g_mtx);
    g_reqs.clear();
    g_iPending = 0;
}

int Md_FileReqCount(void) {
    std::lock_guard<std::mutex> lock(g_mtx);
    int n = 0;
    for (auto &r : g_reqs) n += r.bUsed ? 1 : 0;
    return n;
}

int Md_FileReqPending(void) {
    std::lock_guard<std::mutex> lock(g_mtx);
    return g_iPending;
}
