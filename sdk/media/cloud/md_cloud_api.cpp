// The media API's cloud exports: calendars and lists, file downloads, cloud streams and cloud PS files.
#include <cstdio>
#include <cstring>

#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "media/file/md_ps_reader.h"
#include "media/md_play_task.h"
#include "media/md_record.h"
#include "nimbal.h"
#include "quil.h"

// A macro and not a function, so that __func__ and __LINE__ name the place that logs. Inside a
// lambda __func__ would give operator() and not the export's name, and the log calls here stand
// outside the lambdas.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_API", (level), __VA_ARGS__)

namespace {

// Splits a peer id into its device id and channel. Null is refused before NQ_SplitPeerDid sees it,
// and an id whose device part comes out empty fails too, so callers read acDid only after true.
bool Split(const char *pcDid, char acDid[33], int32_t *piChannel) {
    return pcDid != nullptr && NQ_SplitPeerDid(pcDid, acDid, piChannel) == 0 && acDid[0] != '\0';
}

bool Empty(const char *pc) { return pc == nullptr || pc[0] == 0; }

// Common end of the file downloads. With bSplit the device part of pcDid is used and the channel
// is dropped. Without it pcDid is taken whole: null becomes an empty text, and anything past 32
// characters is cut.
int File(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcTime, uint32_t uiType,
         bool bSplit) {
    char acDid[33];
    int32_t iCh = -1;
    if (bSplit) {
        if (!Split(pcDid, acDid, &iCh)) return -1;
    } else {
        std::snprintf(acDid, sizeof(acDid), "%s", pcDid != nullptr ? pcDid : "");
    }
    return Md_Cloud_CreatFileReq(uiReqId, acDid, pcFileId, pcTime, uiType);
}

// A cloud play task (BussType 3) fed by the session pfunOpen makes; 0 when it can't be made.
template <typename F>
uint32_t CloudTask(const char *pcName, int32_t iChannel, uint32_t uiCam, const char *pcTime, F pfunOpen) {
    // The lock is held from allocation until the session id is stored, so no other holder of it
    // meets a half-filled task. pfunOpen therefore runs with this lock held.
    Md_MediaTaskLock();
    stru_MD_PLAY_TASK *t = Md_AllocPlayTask(pcName);
    uint32_t uiPlayId = 0;
    if (t != nullptr) {
        t->iChannel = iChannel;
        t->uiCam = uiCam;
        t->ucBussType = MD_BUSS_CLOUD;
        t->ucSourceTime = 1;
        t->uiState = MD_TASK_CREATING;
        if (pcTime != nullptr) std::snprintf(t->acPlayTime, sizeof(t->acPlayTime), "%s", pcTime);
        // The common fields are set before pfunOpen runs, because it gets the task and may read
        // its uiPlayId or set further fields.
        t->uiSessionId = pfunOpen(t);
        if (t->uiSessionId != 0) {
            uiPlayId = t->uiPlayId;
        } else {
            // Session id 0 means the open failed: the task is given back here and uiPlayId stays
            // 0, so the caller never gets the id of a freed task.
            Md_FreePlayTask(t);
        }
    }
    Md_MediaTaskUnLock();
    return uiPlayId;
}

constexpr const char *kLocalPsName = "LocalCloud";

}  // namespace

int NQ_GetCloudMediaCalender(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay) {
    char acDid[33];
    int32_t iCh = -1;
    if (!Split(pcDid, acDid, &iCh)) return -1;
    // The day text goes on as it came. A negative iCamId would wrap to a large unsigned value in
    // the cast.
    return Md_Cloud_ReqCalender(uiReqId, acDid, iCh, static_cast<uint32_t>(iCamId), pcDay, MD_CLOUD_FT_RECORD);
}

int NQ_GetCloudMediaSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcDay) {
    char acDid[33];
    int32_t iCh = -1;
    if (!Split(pcDid, acDid, &iCh)) return -1;
    return Md_Cloud_ReqList(uiReqId, acDid, iCh, static_cast<uint32_t>(iCamId), pcDay, MD_CLOUD_FT_RECORD);
}

int NQ_GetCloudJpgCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay) {
    char acDid[33];
    int32_t iCh = -1;
    if (!Split(pcDid, acDid, &iCh)) return -1;
    // Picture requests take no camera from the caller; the calendar and the list both use camera
    // 0, so their keys agree.
    return Md_Cloud_ReqCalender(uiReqId, acDid, iCh, 0, pcDay, MD_CLOUD_FT_PICTURE);
}

int NQ_GetCloudJpgList(uint32_t uiReqId, const char *pcDid, const char *pcDay) {
    char acDid[33];
    int32_t iCh = -1;
    if (!Split(pcDid, acDid, &iCh)) return -1;
    return Md_Cloud_ReqList(uiReqId, acDid, iCh, 0, pcDay, MD_CLOUD_FT_PICTURE);
}

int NQ_DownOneCloudJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime) {
    // Either the file id or the time is enough; the request is refused only when both are missing.
    if (Empty(pcFileId) && Empty(pcFileTime)) {
        MD_LOG(QUIL_LOG_ERR, "uiReqid %u pucPeerId %s file name is null ", uiReqId, pcDid != nullptr ? pcDid : "");
        return -1;
    }
    // A missing time is replaced by a fixed late date, so the request carries a non-empty time
    // even when only the file id is known.
    return File(uiReqId, pcDid, pcFileId, Empty(pcFileTime) ? "2100-01-01" : pcFileTime, 2, true);
}

int NQ_DownOneCloudFaceFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime) {
    if (Empty(pcFileId) && Empty(pcFileTime)) return -1;
    // Unlike the jpg download, the time is passed on unchanged and may be null or empty when a
    // file id is given.
    return File(uiReqId, pcDid, pcFileId, pcFileTime, 4, true);
}

int NQ_DownOneCloudPtzJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId) {
    if (Empty(pcFileId)) return -1;
    return File(uiReqId, pcDid, pcFileId, "", 5, true);
}

int NQ_DownCloudAlamWavFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId) {
    if (Empty(pcFileId)) return -1;
    // The id is not split here, so a pcDid that Split would refuse still reaches
    // Md_Cloud_CreatFileReq.
    return File(uiReqId, pcDid, pcFileId, "", 11, false);
}

int NQ_CancleDownCloudJpgFile(uint32_t uiReqId) { return Md_Cloud_CancleFileReq(uiReqId); }

uint32_t NQ_CreatCloudStream(const char *pcDid, int iCamId, const char *pcPlayTime) {
    char acDid[33];
    int32_t iCh = -1;
    // The time text is checked before the parse below steps over its first ten characters, the
    // date.
    if (!Split(pcDid, acDid, &iCh) || pcPlayTime == nullptr || Md_Cloud_TextToTime(pcPlayTime) < 0) return 0;
    unsigned short h = 0, mi = 0, sec = 0;
    // Parts that are not there keep their 0, so a date alone starts at midnight. The blank in the
    // format matches any run of white space, even none.
    std::sscanf(pcPlayTime + 10, " %02hu:%02hu:%02hu", &h, &mi, &sec);
    uint32_t uiSession = 0;
    const uint32_t uiPlayId = CloudTask(acDid, iCh, static_cast<uint32_t>(iCamId), pcPlayTime,
                                        [&](stru_MD_PLAY_TASK *t) {
                                            // Milliseconds since midnight: 01:02:03 gives 3600000
                                            // + 120000 + 3000 = 3723000.
                                            t->uiBasePlay = h * 3600000u + mi * 60000u + sec * 1000u;
                                            uiSession = Md_Cloud_CreatStream(acDid, iCh, static_cast<uint32_t>(iCamId),
                                                                             pcPlayTime, 0);
                                            return uiSession;
                                        });
    if (uiPlayId != 0) {
        MD_LOG(QUIL_LOG_INFO, "chanid %d playid %u creat cloud stream cam [%d-%u]", static_cast<int>(uiSession),
               uiPlayId, iCh, static_cast<unsigned>(iCamId));
    }
    return uiPlayId;
}

uint32_t NQ_DownCloudStreamPs(const char *pcDid, const char *pcLocalPath, const char *pcUrl) {
    char acDid[33];
    int32_t iCh = -1;
    // The URL must have 1 to 511 characters; this is settled before a task is taken.
    if (!Split(pcDid, acDid, &iCh) || Empty(pcUrl) || std::strlen(pcUrl) > 511) return 0;
    return CloudTask(acDid, iCh, 0, nullptr, [&](stru_MD_PLAY_TASK *t) {
        // The session is told the play id of the task that is still being built, which works
        // because CloudTask assigns the id before it calls this.
        return Md_Cloud_DownStreamPs(acDid, t->uiPlayId, pcLocalPath, pcUrl);
    });
}

// The unnamed int is ignored; the channel comes from pcDid.
uint32_t NQ_CreatCloudStreamPs(const char *pcDid, const char *pcDay, int, const char *pcUrl, const char *pcFileName,
                               const char *pcText1, const char *pcText2) {
    char acDid[33];
    int32_t iCh = -1;
    if (!Split(pcDid, acDid, &iCh) || Empty(pcUrl) || std::strlen(pcUrl) > 511) return 0;
    return CloudTask(acDid, iCh, 0, nullptr, [&](stru_MD_PLAY_TASK *) {
        return Md_Cloud_CreatStreamPs(acDid, pcDay, iCh, pcUrl, pcFileName, pcText1, pcText2);
    });
}

uint32_t NQ_PlayDownCloudPs(const char *pcLocalPath, const char *, const char *) {
    // A local file has no device: its task and caches go by a name of their own.
    return CloudTask(kLocalPsName, -1, 0, nullptr,
                     [&](stru_MD_PLAY_TASK *) { return Md_Cloud_PlayLocalPs(kLocalPsName, pcLocalPath); });
}

uint32_t NQ_OutPutCloudStreamPs(const char *pcPsPath, const char *pcMp4Path) {
    if (Empty(pcPsPath) || Empty(pcMp4Path)) return 0;
    // The scan's length bounds the conversion; a file without one frame is no PS file and gets no task.
    const uint32_t uiMs = Md_Cloud_GetVideoDesPs(pcPsPath, nullptr, nullptr, nullptr, 0, nullptr);
    if (uiMs == 0) {
        MD_LOG(QUIL_LOG_ERR, "format cloud file %s: no ps frames", pcPsPath);
        return 0;
    }
    const uint32_t uiPlayId = CloudTask(kLocalPsName, -1, 0, nullptr, [&](stru_MD_PLAY_TASK *t) -> uint32_t {
        // One second over the scan's length: the last frame's own duration is not in it.
        if (!Md_Task_StartConvert(t, pcMp4Path, uiMs + 1000)) return 0;
        const uint32_t uiSession = Md_Cloud_FormatStreamPs(kLocalPsName, pcPsPath);
        // Without a session the conversion's file is released here, and the 0 returned then makes
        // CloudTask free the task itself.
        if (uiSession == 0) Md_Task_FreeFile(t);
        return uiSession;
    });
    if (uiPlayId != 0) MD_LOG(QUIL_LOG_INFO, "playid %u format cloud file %s to %s", uiPlayId, pcPsPath, pcMp4Path);
    return uiPlayId;
}

int NQ_SeekCloudStreamPs(uint32_t uiPlayId, uint32_t uiTimeStamp) {
    stru_MD_PLAY_TASK *t = Md_FindPlayTask(uiPlayId);
    if (t == nullptr || t->ucBussType != MD_BUSS_CLOUD) return -1;
    // The task's flags change only after the session has taken the seek, so a refused seek leaves
    // the task as it was.
    if (Md_Cloud_SeekStreamPs(t->uiSessionId, uiTimeStamp) != 0) return -1;
    t->ucEnd = 0;
    // A successful seek leaves the task marked paused, even if it was not paused before.
    t->ucPause = 1;
    return 0;
}
