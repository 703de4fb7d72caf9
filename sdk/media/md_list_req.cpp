// Record-axis and picture lists of a device's memory card with their local cache files.
//
// A cache file: "00000001", the down time (20 bytes of text: everything before it is in the file; "<day>_235959"
// for a complete day), the save time (32-bit seconds), then 36-byte slice entries {start text 32, duration} or
// 100-byte picture entries {type, SrcTime 32, Name 36, the first 28 bytes of Des}.
#include "media/md_list_req.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_internal.h"
#include "cmd/cmd_seam.h"
#include "event/event_task.h"
#include "media/cloud/md_cloud.h"
#include "media/file/md_card_seam.h"
#include "nimbal.h"
#include "nimbal_cfg.h"
#include "transport/nq_core.h"

// Queues requests for a device's recordings and pictures of one day, steps them in
// Md_ProcListReqStatus, and answers each through the callback kept by the cloud module. A request
// may first ask for the device's oldest entry, then loads the day's cache file, asks the device
// for what follows the down time page by page, merges the pages, saves the file and answers from
// the merged list. Device answers come in through Md_RecvPeerFileList, which finds the request by
// id while it is waiting. Memory-card lists and calendars skip the cache and are answered in the
// next pass. g_mtx guards the requests, the card root and the wire, and is held while the list
// callbacks run.
#define MD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_LIST", (level), __VA_ARGS__)

namespace {

// Entries asked for per page. An answer with this many or more counts as a full page, after which
// End may ask for another.
constexpr uint32_t kPageSize = 30;
// Seconds, counted from the queueing of the request and not from the last question, so the probe
// and all pages share this one limit.
constexpr int64_t kAnswerWait = 90;
// Start loads the cache or asks the device, wait lasts until an answer or time-out, answered lets
// End merge. End sets the state back to start for another round, so a request can go through this
// cycle several times.
constexpr int kStateStart = 1, kStateWait = 2, kStateAnswered = 3;
constexpr char kMagic[] = "00000001";
constexpr size_t kHeadLen = 8 + 20 + 4;
constexpr size_t kSliceLen = 36, kPicLen = 100;
// Result code handed to the callback together with a null list, so that it differs from an empty
// list, which has code 0.
constexpr int kNoListCode = 1155;

// One entry of either kind, in the cache or from a device. The copies into it stay below the array
// sizes, so the zero initialisers keep each text terminated.
struct Entry {
    char acTime[32] = {};
    int32_t iDuration = 0;  // slices
    int32_t iType = 0;      // pictures
    char acName[32] = {};
    char acDes[32] = {};
};

// State of one request from queueing to its answer. Start, Md_RecvPeerFileList and End change it
// under g_mtx.
struct Req {
    int iState = 0;
    // True until the probe is over or was found unneeded. While it is set, an answer does not mark
    // the cache for saving.
    bool bFirst = true;
    bool bProbe = false;  // the one-entry question that learns the device's oldest recording is out
    uint32_t uiReqId = 0;
    // Number of entries the device sent, taken before pictures with unusable names are dropped.
    // The full-page test uses this and not received.size(), or one dropped name would end the
    // paging early.
    uint32_t uiReceived = 0;
    uint32_t uiPageCnt = 0;
    // Set when a page after the probe brought entries. It stays set over the following pages, so
    // the file is written once, after the last page.
    bool bSave = false;
    // Keeps the file from being read again for the second page, which would throw away entries
    // merged but not yet saved.
    bool bLoaded = false;
    bool bToday = false;
    // Also set when a question could not be sent, so both cases take the same way through End.
    bool bTimedOut = false;
    int iKind = 0;
    int iPicType = 0;
    uint32_t uiSaveTime = 0;
    int32_t iChannel = -1;
    int iCam = 0;
    // strFrom is where the caller's answer begins, strDown where the next question to the device
    // begins. strDevStart is the oldest time the probe learned and stays empty without one.
    std::string strDid, strFrom, strDown, strDevStart, strDay, strPath;
    int64_t llCreated = 0;
    std::vector<Entry> cached, received;
};

int DefaultAskAxis(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcFrom, int iPage) {
    return Cmd_GetPeerRecordAxis(uiReqId, pcDid, iChannel, pcFrom, iPage);
}
int DefaultAskJpgList(uint32_t uiReqId, const char *pcDid, int iChannel, int iCamId, int iSnapType, const char *pcFrom,
                      int iPage) {
    return Cmd_GetPeerJpgFileList(uiReqId, pcDid, iChannel, iCamId, iSnapType, pcFrom, iPage);
}
int DefaultDelOlderEvents(const char *pcDid, int iChannel, const char *pcTime) {
    auto *m = static_cast<stru_EVENT_MSG_DEL_EVENTS *>(
        Event_NewMsg(EVENT_MSG_DEL_EVENTS, static_cast<uint16_t>(sizeof(stru_EVENT_MSG_DEL_EVENTS))));
    if (m == nullptr) {
        MD_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
        return -1;
    }
    m->iRoute = 1;
    m->iChannel = iChannel;
    m->iDelType = 3;
    std::snprintf(m->acDid, sizeof(m->acDid), "%s", pcDid);
    std::snprintf(m->acTime, sizeof(m->acTime), "%s", pcTime);
    return Event_PushQueueMsg(m);
}

int DefaultAskCalender(uint32_t uiReqId, const char *pcDid, int iChannel, const char *pcDay, const char *pcEndDay) {
    return Cmd_GetPeerRecordCalender(uiReqId, pcDid, iChannel, pcDay, pcEndDay) == 0 ? 0 : -1;
}
// Old command 45: {"id": "<request id>", "camid": "0", "fromday": "YYYYMMDD"}.
int DefaultAskOldCalender(uint32_t uiReqId, const char *pcDid, const char *pcFromDay) {
    // A positive result here means sent, while the wire's contract is 0 for sent, hence the
    // translation below.
    const int iRet = CmdOld_SendCmd(
        uiReqId, pcDid, 45,
        [pcFromDay](ST_KESTA_JSON *o) {
            CmdJson_AddText(o, "camid", "0");
            CmdJson_AddText(o, "fromday", pcFromDay);
        },
        false);
    return iRet > 0 ? 0 : -1;
}

// Filled by position, so the order must follow the members of stru_MD_LIST_WIRE.
const stru_MD_LIST_WIRE kDefaultWire = {DefaultAskAxis,          DefaultAskJpgList,   DefaultDelOlderEvents,
                                        NqCore_GetCacheWorkMode, Cfg_GetCachePath,    Cfg_GetDevOldFlag,
                                        DefaultAskCalender,      DefaultAskOldCalender};

// Recursive: the memory-card store reads the root (Md_GetTfCardRoot) while a pass answers a card request.
std::recursive_mutex g_mtx;  // the requests, the memory-card root and the wire
// A std::list, because a callback run during a pass may queue another request: adding at the tail
// leaves the iterator of the running loop valid.
std::list<Req> g_reqs;

struct CalReq {
    uint32_t uiReqId = 0;
    int iCam = 0;
};
std::list<CalReq> g_cals;
std::string g_strCardRoot;
bool g_bInit = false;  // the memory-card root is kept only between the engine's init and destroy
stru_MD_LIST_WIRE g_wire = kDefaultWire;

// Gives the date in the same YYYY-MM-DD form as strDay, so Start can compare the two as text.
std::string Today() {
    stru_QUIL_SYSTIME t = {};
    Quil_GetSysTime(&t);
    char ac[16];
    std::snprintf(ac, sizeof(ac), "%04hu-%02hu-%02hu", t.wYear, t.wMonth, t.wDay);
    return ac;
}

// Needs all six fields: "2024-05-01 10:00" fails for want of seconds, and so does the mark
// "2024-05-01_235959", whose underscore does not match the blank.
bool ParseTime(const std::string &s, int64_t *pllTime) {
    stru_QUIL_SYSTIME t = {};
    if (std::sscanf(s.c_str(), "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", &t.wYear, &t.wMonth, &t.wDay, &t.wHour,
                    &t.wMinute, &t.wSecond) != 6) {
        return false;
    }
    *pllTime = Quil_SysTimetoTime(&t);
    return *pllTime >= 0;
}

std::string PrintTime(int64_t llTime) {
    stru_QUIL_SYSTIME t = {};
    if (Quil_TimetoSysTime(llTime, &t) != 0) return "";
    char ac[32];
    std::snprintf(ac, sizeof(ac), "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return ac;
}

// Steps past an entry already held so that the next question does not return it again: "2024-05-31
// 23:59:59" becomes "2024-06-01 00:00:00". Text that is no time, such as the end mark, comes back
// unchanged.
std::string MoveOnOneSecond(const std::string &s) {
    int64_t ll = 0;
    return ParseTime(s, &ll) ? PrintTime(ll + 1) : s;
}

// Stands in the down time's place in the file. As '_' sorts after a blank, the mark compares
// greater than every "YYYY-MM-DD hh:mm:ss" of the same day.
std::string CompleteMark(const Req &r) { return r.strDay + "_235959"; }

// Makes every folder of the file's path.
bool MakeFolders(const std::string &strFile) {
    // Starts at 1 so that a leading slash gives no empty folder name, and leaves out the last
    // component, the file itself: "/a/b/c.list" makes "/a" and "/a/b".
    for (size_t i = 1; i < strFile.size(); ++i) {
        if (strFile[i] != '/') continue;
        const std::string strDir = strFile.substr(0, i);
        if (!Quil_DirExists(strDir.c_str()) && Quil_DirMake(strDir.c_str(), 511) != 0) return false;
    }
    return true;
}

// Reads a cache file's bytes into the request's cached list, down time and save time; a file with another header
// or a short one reads as empty.
void Parse(Req &r, const char *pcData, size_t uiLen) {
    r.cached.clear();
    // Leaves strDown and uiSaveTime as they were. In a new request these are empty and 0, which
    // Load turns into the start of the day and Start takes as not fresh.
    if (pcData == nullptr || uiLen < kHeadLen || std::memcmp(pcData, kMagic, 8) != 0) return;
    // One byte more than the field, so that a down time using all 20 bytes still ends in a zero.
    char acDown[21] = {};
    std::memcpy(acDown, pcData + 8, 20);
    r.strDown = acDown;
    std::memcpy(&r.uiSaveTime, pcData + 28, 4);
    const size_t uiEntry = r.iKind == MD_LIST_KIND_RECORD ? kSliceLen : kPicLen;
    // A cut-off entry at the end is ignored: 114 bytes of a slice file are 32 of header, two
    // entries of 36 and 10 left over, so two entries are read.
    for (size_t o = kHeadLen; o + uiEntry <= uiLen; o += uiEntry) {
        Entry e;
        const char *p = pcData + o;
        if (r.iKind == MD_LIST_KIND_RECORD) {
            std::memcpy(e.acTime, p, 31);
            std::memcpy(&e.iDuration, p + 32, 4);
        } else {
            std::memcpy(&e.iType, p, 4);
            std::memcpy(e.acTime, p + 4, 31);
            std::memcpy(e.acName, p + 36, 31);
            std::memcpy(e.acDes, p + 72, 28);
        }
        // Entries older than the device's oldest recording are gone from its card and are left out
        // of the list. Times are zero-padded from the year down, so text order is time order.
        if (!r.strDevStart.empty() && std::strcmp(e.acTime, r.strDevStart.c_str()) < 0) continue;
        r.cached.push_back(e);
    }
}

// Fills the cached list from the file. A missing or unreadable file counts as an empty one, and
// the down time then falls back to the start of the day, so the whole day is asked for.
void Load(Req &r) {
    char *pcData = nullptr;
    const int iLen = Quil_FileLoad(r.strPath.c_str(), &pcData);
    Parse(r, pcData, iLen > 0 ? static_cast<size_t>(iLen) : 0);
    free(pcData);
    if (r.strDown.empty()) r.strDown = r.strDay + " 00:00:00";
    r.bLoaded = true;
    if (r.iKind == MD_LIST_KIND_PICTURE) {
        MD_LOG(QUIL_LOG_INFO, "local local file list ok downtime %s list count %u snaptype %u", r.strDown.c_str(),
               static_cast<unsigned>(r.cached.size()), static_cast<unsigned>(r.iPicType));
    }
}

void Save(Req &r, int64_t llNow) {
    std::string strData(kHeadLen, '\0');
    std::memcpy(&strData[0], kMagic, 8);
    // Today's file keeps its real down time so that a later request goes on from there. Another
    // day gets the end mark, on which Start answers from the file without asking the device.
    const std::string strDown = r.bToday ? r.strDown : CompleteMark(r);
    // The rest of the 20 bytes stays zero from the string's construction, which is what ends the
    // text when Parse reads it.
    std::memcpy(&strData[8], strDown.c_str(), std::min<size_t>(strDown.size(), 20));
    const uint32_t uiNow = static_cast<uint32_t>(llNow);
    std::memcpy(&strData[28], &uiNow, 4);
    for (const Entry &e : r.cached) {
        if (r.iKind == MD_LIST_KIND_RECORD) {
            char ac[kSliceLen] = {};
            std::memcpy(ac, e.acTime, 32);
            std::memcpy(ac + 32, &e.iDuration, 4);
            strData.append(ac, sizeof(ac));
        } else {
            char ac[kPicLen] = {};
            std::memcpy(ac, &e.iType, 4);
            std::memcpy(ac + 4, e.acTime, 32);
            std::memcpy(ac + 36, e.acName, 32);  // Name is 32 in the device's records, 36 in the file
            std::memcpy(ac + 72, e.acDes, 28);
            strData.append(ac, sizeof(ac));
        }
    }
    // A failed write is logged and nothing more: the caller is still answered from the list in
    // memory, and a later request asks the device again.
    if (!MakeFolders(r.strPath) ||
        Quil_FileSave(r.strPath.c_str(), strData.data(), static_cast<uint32_t>(strData.size())) != 0) {
        MD_LOG(QUIL_LOG_WARN, "reqid %u save list file %s fail", r.uiReqId, r.strPath.c_str());
    }
}

// Asks the device for a page from pcFrom; a send that fails ends the wait at once.
void Ask(Req &r, const std::string &strFrom, int iPage) {
    int iRet = -1;
    if (r.iKind == MD_LIST_KIND_RECORD) {
        if (g_wire.pfunAskAxis != nullptr)
            iRet = g_wire.pfunAskAxis(r.uiReqId, r.strDid.c_str(), r.iChannel, strFrom.c_str(), iPage);
    } else if (g_wire.pfunAskJpgList != nullptr) {
        iRet = g_wire.pfunAskJpgList(r.uiReqId, r.strDid.c_str(), r.iChannel, r.iCam, r.iPicType, strFrom.c_str(),
                                     iPage);
    }
    r.received.clear();
    r.uiReceived = 0;
    // The caller holds g_mtx, so an answer arriving on another thread waits in Md_RecvPeerFileList
    // until this state is set. That function refuses answers for a request in another state.
    r.iState = kStateWait;
    if (iRet != 0) {
        MD_LOG(QUIL_LOG_WARN, "reqid %u ask peer %s list fail %d", r.uiReqId, r.strDid.c_str(), iRet);
        r.bTimedOut = true;
        r.iState = kStateAnswered;
    }
}

// Decides how a round begins: with the probe, with an answer straight from the cache, or with a
// question for the next page. End sends the request back here after the probe and after each full
// page that needs a successor.
void Start(Req &r, int64_t llNow) {
    r.bToday = r.strDay == Today();
    r.uiReceived = 0;
    // The probe is made for a list from the start of the day and when there is a cache file to
    // check. Otherwise nothing old could be shown, or the caller is paging on from a later time.
    if (r.bFirst && r.strFrom.find("00:00:00") != std::string::npos && Quil_FileExists(r.strPath.c_str())) {
        const int iMode = g_wire.pfunCacheWorkMode != nullptr ? g_wire.pfunCacheWorkMode() : 0;
        // In mode 0 the file is kept and checked against the device's oldest entry. In other modes
        // it is removed, so Load finds nothing and the day is fetched anew.
        if (iMode == 0) {
            r.bProbe = true;
            Ask(r, r.strFrom, 1);
            return;
        }
        Quil_FileRemove(r.strPath.c_str());
    }
    r.bFirst = false;
    // Comes after the probe, since Parse needs strDevStart to leave out old entries.
    if (!r.bLoaded) Load(r);
    // Seconds for which today's file is taken as current. Slices saved at 1000 are answered from
    // the file up to 1003 and asked for again from 1004; for pictures the last such second is
    // 1005.
    const uint32_t uiFresh = r.iKind == MD_LIST_KIND_RECORD ? 3 : 5;
    if (r.strDown == CompleteMark(r) ||
        (r.bToday && r.uiSaveTime != 0 && llNow - static_cast<int64_t>(r.uiSaveTime) <= uiFresh)) {
        MD_LOG(QUIL_LOG_INFO, "reqid %u list load from loacal, downtime %s savetime %u", r.uiReqId, r.strDown.c_str(),
               r.uiSaveTime);
        r.iState = kStateAnswered;
        return;
    }
    // Slices after the down time were kept only provisionally, as the last one may still have been
    // growing. They are removed here because the question below brings them again, and they would
    // otherwise be listed twice.
    if (r.iKind == MD_LIST_KIND_RECORD) {
        while (!r.cached.empty() && std::strcmp(r.cached.back().acTime, r.strDown.c_str()) > 0) r.cached.pop_back();
    }
    MD_LOG(QUIL_LOG_INFO, "reqid %u list load from net have down time %s req from %s", r.uiReqId, r.strDown.c_str(),
           r.strFrom.c_str());
    Ask(r, r.strDown, static_cast<int>(kPageSize));
}

bool OnDay(const Req &r, const char *pcTime) { return std::strncmp(pcTime, r.strDay.c_str(), 10) == 0; }

// The answer of the request: what is cached from the from time on, at most the page count.
void Answer(Req &r) {
    // Nodes are built for this one answer, and the cached entries stay as they are. A page count
    // of 0 gives an empty list with code 0.
    stru_QUIL_LIST list = {};
    for (const Entry &e : r.cached) {
        if (list.uiCount >= r.uiPageCnt) break;
        // The cache holds the day from its beginning, while the caller may be paging: with a from
        // time of 10:00:00 and a count of 20, the first 20 entries at or after 10:00:00 are given.
        if (std::strcmp(e.acTime, r.strFrom.c_str()) < 0) continue;
        if (r.iKind == MD_LIST_KIND_RECORD) {
            auto *n = static_cast<stru_CMD_RECORD_AXIS_NODE *>(calloc(1, sizeof(stru_CMD_RECORD_AXIS_NODE)));
            if (n == nullptr) break;
            std::memcpy(n->SrcTime, e.acTime, sizeof(n->SrcTime));
            n->Duration = e.iDuration;
            // The node's payload is the record itself, so the pointer that Quil_list_NodeRmvHead
            // returns below is the block to free.
            Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
            Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
        } else {
            auto *n = static_cast<stru_CMD_PIC_FILE_NODE *>(calloc(1, sizeof(stru_CMD_PIC_FILE_NODE)));
            if (n == nullptr) break;
            n->PicType = e.iType;
            std::memcpy(n->SrcTime, e.acTime, sizeof(n->SrcTime));
            std::memcpy(n->Name, e.acName, sizeof(n->Name));
            std::memcpy(n->Des, e.acDes, sizeof(n->Des));
            Quil_list_NodeInit(reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode), n);
            Quil_List_NodeAddTail(&list, reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode));
        }
    }
    // A device that never answered is not a day without recordings.
    const bool bNoAnswer = r.bTimedOut && r.cached.empty();
    PFUN_NQ_MediaAxisInf pfun =
        Md_Cloud_ListCb(r.iKind == MD_LIST_KIND_RECORD ? MD_CLOUD_FT_RECORD : MD_CLOUD_FT_PICTURE);
    MD_LOG(QUIL_LOG_INFO, "reqid %u rsp list cnt %u ok, down time %s", r.uiReqId, list.uiCount, r.strDown.c_str());
    // The list belongs to this function and is freed right after the call, so the callback must
    // copy what it wants to keep. It runs with g_mtx held, and other threads using these requests
    // wait until it returns.
    if (pfun != nullptr) pfun(r.uiReqId, bNoAnswer ? nullptr : &list, bNoAnswer ? kNoListCode : 0);
    while (void *p = Quil_list_NodeRmvHead(&list)) free(p);
}

// Returns true when the request is done (answered).
bool End(Req &r, int64_t llNow) {
    // The probe's answer is not merged into the list. It gives strDevStart, and the request starts
    // again with bFirst off, so no second probe follows. If the probe failed, the request goes on
    // without a lower bound.
    if (r.bProbe) {
        r.bProbe = false;
        r.bFirst = false;
        if (!r.received.empty() && !r.bTimedOut) {
            r.strDevStart = r.received.front().acTime;
            MD_LOG(QUIL_LOG_INFO, "reqid %u device file from time %s", r.uiReqId, r.strDevStart.c_str());
            // Events older than the device's oldest recording point at recordings it no longer
            // has. This is done for slices and not for pictures.
            if (r.iKind == MD_LIST_KIND_RECORD && g_wire.pfunDelOlderEvents != nullptr) {
                g_wire.pfunDelOlderEvents(r.strDid.c_str(), r.iChannel, r.strDevStart.c_str());
            }
        }
        r.received.clear();
        // Cleared so that a failed probe does not make the following round count as unanswered.
        r.bTimedOut = false;
        r.iState = kStateStart;
        return false;
    }
    r.bFirst = false;
    bool bDownSet = false;
    if (r.bSave) {
        const int iMode = g_wire.pfunCacheWorkMode != nullptr ? g_wire.pfunCacheWorkMode() : 0;
        for (size_t i = 0; i < r.received.size(); ++i) {
            const Entry &e = r.received[i];
            // The device may repeat entries from before the down time. Those are in the cache
            // already and would become duplicates.
            const bool bAtDown = std::strcmp(e.acTime, r.strDown.c_str()) >= 0;
            if (r.iKind == MD_LIST_KIND_RECORD) {
                if (e.iDuration == 0) continue;
                // Without a channel, and unless the cache mode is 1, slices of 1200 seconds or
                // more are left out: 1199 is kept, 1200 is not.
                if (r.iChannel < 0 && iMode != 1 && e.iDuration >= 1200) continue;
                if (!bAtDown || !OnDay(r, e.acTime)) continue;
                r.cached.push_back(e);
                // Today's last slice on a short page may still be growing, so the down time does
                // not move to it. With 10:00, 10:05 and 10:10 received, the down time becomes
                // 10:05:00, then 10:05:01 below. The slice of 10:10 is listed now, and Start
                // removes it and asks for it again next time.
                if (!r.bToday || r.uiReceived >= kPageSize || i + 1 < r.received.size()) {
                    r.strDown = e.acTime;
                    bDownSet = true;
                }
            } else {
                if (!bAtDown) continue;
                r.cached.push_back(e);
                r.strDown = e.acTime;
                bDownSet = true;
            }
        }
        if (r.iKind == MD_LIST_KIND_PICTURE) bDownSet = true;
    }
    // Nothing new came, yet the last cached slice may have grown. Setting the down time back to
    // the slice before it, plus a second, makes the last one fall behind the down time, so that it
    // is fetched again.
    if (r.iKind == MD_LIST_KIND_RECORD && r.received.empty() && r.bToday && r.cached.size() >= 2) {
        r.strDown = r.cached[r.cached.size() - 2].acTime;
        bDownSet = true;
    }
    if (bDownSet) r.strDown = MoveOnOneSecond(r.strDown);
    r.received.clear();
    // A short page means the device has no more for now. After a time-out no further page is
    // tried, and the answer is made from what has been gathered.
    if (r.uiReceived >= kPageSize && !r.bTimedOut) {
        bool bNext = r.iKind == MD_LIST_KIND_PICTURE;
        if (!bNext && !r.cached.empty()) {
            int64_t llStart = 0;
            if (ParseTime(r.cached.back().acTime, &llStart)) {
                // Another page is worth asking for if the last slice ends on the same day. One
                // from 23:50:00 lasting 900 seconds ends at 00:05:00 of the next day, so the
                // paging stops there.
                bNext = OnDay(r, PrintTime(llStart + r.cached.back().iDuration).c_str());
            }
        }
        if (bNext) {
            r.iState = kStateStart;
            return false;
        }
    }
    if (r.bSave) {
        Save(r, llNow);
        r.bSave = false;
    }
    Answer(r);
    return true;
}

// Device id (and channel) and day of a request, checked as they go into a path.
bool MakeReq(Req &r, uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcFrom, int iPageCnt) {
    char acDid[33] = {};
    int32_t iChannel = -1;
    if (pcDid == nullptr || pcFrom == nullptr || iCamId < 0 || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 ||
        Quil_IdCheck(QUIL_ID_DEVICE, acDid) != 0) {
        return false;
    }
    r.strFrom.assign(pcFrom, strnlen(pcFrom, 31));
    r.strDay = r.strFrom.substr(0, 10);
    int64_t ll = 0;
    if (Quil_IdCheck(QUIL_ID_DAY, r.strDay.c_str()) != 0 || !ParseTime(r.strFrom, &ll)) return false;
    r.uiReqId = uiReqId;
    r.strDid = acDid;
    r.iChannel = iChannel;
    r.iCam = iCamId;
    r.uiPageCnt = iPageCnt > 0 ? static_cast<uint32_t>(iPageCnt) : 0;
    r.iState = kStateStart;
    r.llCreated = Quil_Time();
    return true;
}

// Sets the cache path and hands the request to the list, where the next pass picks it up. Without
// a cache folder the request is refused and no callback will come for it.
int Queue(Req &&r, const char *pcSub) {
    char acCache[512] = {};
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    if (g_wire.pfunCachePath == nullptr || g_wire.pfunCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == 0) {
        return -1;
    }
    char acPath[1024];
    const std::string strChan = r.iChannel >= 0 ? std::to_string(r.iChannel) : std::string();
    if (r.iKind == MD_LIST_KIND_RECORD) {
        r.strPath =
            Md_RecordAxisCachePath(acCache, r.strDid.c_str(), r.iChannel, static_cast<uint32_t>(r.iCam), r.strDay);
        g_reqs.push_back(std::move(r));
        return 0;
    }
    // Pictures have the channel before the day, slices after it:
    // picture/<did>/2/2024-05-01/0/5.list against record/<did>/2024-05-01/2/0/2024-05-01.list.
    // Without a channel that component is left out. Files already stored are found by these exact
    // forms.
    if (r.iChannel < 0) {
        std::snprintf(acPath, sizeof(acPath), "%s/%s/%s/%s/%u/%u.list", acCache, pcSub, r.strDid.c_str(),
                      r.strDay.c_str(), static_cast<unsigned>(r.iCam), static_cast<unsigned>(r.iPicType));
    } else {
        std::snprintf(acPath, sizeof(acPath), "%s/%s/%s/%d/%s/%u/%u.list", acCache, pcSub, r.strDid.c_str(),
                      r.iChannel, r.strDay.c_str(), static_cast<unsigned>(r.iCam), static_cast<unsigned>(r.iPicType));
    }
    r.strPath = acPath;
    g_reqs.push_back(std::move(r));
    return 0;
}

}  // namespace

// Replaces the given entries and keeps the current ones where an entry is NULL; a NULL wire brings
// back all defaults.
void Md_SetListWire(const stru_MD_LIST_WIRE *pstruWire) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    if (pstruWire == nullptr) {
        g_wire = kDefaultWire;
        return;
    }
    if (pstruWire->pfunAskAxis != nullptr) g_wire.pfunAskAxis = pstruWire->pfunAskAxis;
    if (pstruWire->pfunAskJpgList != nullptr) g_wire.pfunAskJpgList = pstruWire->pfunAskJpgList;
    if (pstruWire->pfunDelOlderEvents != nullptr) g_wire.pfunDelOlderEvents = pstruWire->pfunDelOlderEvents;
    if (pstruWire->pfunCacheWorkMode != nullptr) g_wire.pfunCacheWorkMode = pstruWire->pfunCacheWorkMode;
    if (pstruWire->pfunCachePath != nullptr) g_wire.pfunCachePath = pstruWire->pfunCachePath;
    if (pstruWire->pfunIsOldDevice != nullptr) g_wire.pfunIsOldDevice = pstruWire->pfunIsOldDevice;
    if (pstruWire->pfunAskCalender != nullptr) g_wire.pfunAskCalender = pstruWire->pfunAskCalender;
    if (pstruWire->pfunAskOldCalender != nullptr) g_wire.pfunAskOldCalender = pstruWire->pfunAskOldCalender;
}

// Sends the calendar question at once and keeps no request record, so neither the time-out nor the
// cache of this module applies. Returns 0 when it was sent and -1 otherwise.
int Md_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, const char *pcDay, const char *pcEndDay) {
    char acDid[33] = {};
    int32_t iChannel = -1;
    if (pcDid == nullptr || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0 || acDid[0] == '\0') return -1;
    stru_MD_LIST_WIRE w;
    {
        std::lock_guard<std::recursive_mutex> lock(g_mtx);
        // Copied so that the sending below runs without the lock and does not hold up a pass.
        w = g_wire;
    }
    int iRet = -1;
    if (w.pfunIsOldDevice != nullptr && w.pfunIsOldDevice(acDid) == 1) {
        // The old protocol wants the first day as eight digits.
        if (pcDay == nullptr || Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0) return -1;
        // Picks the digits by position and passes over the dashes at 4 and 7: "2024-05-01" gives
        // "20240501". The day check above must come first, as a shorter text would be read past
        // its end.
        const char acFrom[9] = {pcDay[0], pcDay[1], pcDay[2], pcDay[3], pcDay[5], pcDay[6], pcDay[8], pcDay[9], 0};
        if (w.pfunAskOldCalender != nullptr) iRet = w.pfunAskOldCalender(uiReqId, acDid, acFrom);
    } else if (w.pfunAskCalender != nullptr) {
        iRet = w.pfunAskCalender(uiReqId, acDid, iChannel, pcDay, pcEndDay);
    }
    MD_LOG(QUIL_LOG_INFO, "reqid %u get peer %s cam %u record calender iRet %d", uiReqId, acDid, 0u, iRet);
    return iRet == 0 ? 0 : -1;
}

int Md_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcFrom, int iPageCnt) {
    Req r;
    r.iKind = MD_LIST_KIND_RECORD;
    if (!MakeReq(r, uiReqId, pcDid, iCamId, pcFrom, iPageCnt)) return -1;
    MD_LOG(QUIL_LOG_INFO, "reqid %u get record slicepeerdid %s channel[%d] pucfromTime %s uiPageCnt %u ", uiReqId,
           r.strDid.c_str(), r.iChannel, r.strFrom.c_str(), r.uiPageCnt);
    return Queue(std::move(r), "record");
}

int Md_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iCamId, int iSnapType, const char *pcFrom,
                          int iPageCnt) {
    Req r;
    r.iKind = MD_LIST_KIND_PICTURE;
    if (iSnapType < 0 || !MakeReq(r, uiReqId, pcDid, iCamId, pcFrom, iPageCnt)) return -1;
    r.iPicType = iSnapType;
    MD_LOG(QUIL_LOG_INFO, "reqid %u get snapjpgtype %u lis peer did %s pucfromTime %s uiPageCnt %u", uiReqId,
           static_cast<unsigned>(iSnapType), r.strDid.c_str(), r.strFrom.c_str(), r.uiPageCnt);
    return Queue(std::move(r), "picture");
}

namespace {

void FreeRecords(stru_QUIL_LIST *pstruList) {
    while (void *p = Quil_list_NodeRmvHead(pstruList)) free(p);
}

// A memory-card axis request: the day's files from the from time, at once.
void AnswerCardAxis(Req &r) {
    stru_QUIL_LIST list = {};
    int64_t llFrom = 0;
    ParseTime(r.strFrom, &llFrom);
    const int iRet = g_strCardRoot.empty()
                         ? -1
                         : Rcrd_File_GetFilesList(r.iCam, r.strDay.c_str(), llFrom, r.uiPageCnt, &list);
    PFUN_NQ_MediaAxisInf pfun = Md_Cloud_ListCb(MD_CLOUD_FT_RECORD);
    if (pfun != nullptr) pfun(r.uiReqId, iRet == 0 ? &list : nullptr, iRet == 0 ? 0 : kNoListCode);
    FreeRecords(&list);
}

// Memory-card calendars: without a root (or a readable store) nothing can be listed.
void ProcCalenders() {
    // Each queued calendar is answered exactly once, with a list or with the failure code, before
    // the queue is cleared.
    for (const CalReq &c : g_cals) {
        stru_QUIL_LIST list = {};
        const int iRet = g_strCardRoot.empty() ? -1 : Rcrd_File_GetDateList(c.iCam, &list);
        PFUN_NQ_MediaAxisInf pfun = Md_Cloud_CalenderCb(MD_CLOUD_FT_RECORD);
        if (pfun != nullptr) pfun(c.uiReqId, iRet == 0 ? &list : nullptr, iRet == 0 ? 0 : kNoListCode);
        FreeRecords(&list);
    }
    g_cals.clear();
}

}  // namespace

// Opens the time in which NQ_SetTfCardPath keeps a path. A root set earlier is forgotten.
void Md_ListReqInit(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    g_strCardRoot.clear();
    g_bInit = true;
}

// Returns a copy, so the caller can go on using it after another thread has changed the root.
std::string Md_GetTfCardRoot(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    return g_strCardRoot;
}

// One step over all requests, with llNow in the same seconds as Quil_Time, which stamped
// llCreated. Questions are sent and finished requests are answered from here; Md_RecvPeerFileList
// just stores what came.
void Md_ProcListReqStatus(int64_t llNow) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    ProcCalenders();
    for (auto it = g_reqs.begin(); it != g_reqs.end();) {
        Req &r = *it;
        bool bDone = false;
        if (r.iKind == MD_LIST_KIND_CARD) {
            AnswerCardAxis(r);
            it = g_reqs.erase(it);
            continue;
        }
        if (r.iState == kStateStart) {
            Start(r, llNow);
        } else if (r.iState == kStateWait && llNow - r.llCreated > kAnswerWait) {
            // The request is not dropped: End still answers it with what the cache holds, or with
            // kNoListCode when that is empty.
            r.bTimedOut = true;
            r.iState = kStateAnswered;
        }
        if (r.iState == kStateAnswered) bDone = End(r, llNow);
        // End may have asked for another round, which begins in the same pass instead of the next
        // one. If Start then finishes at once, from the cache or because sending failed, the line
        // after it answers without waiting for another pass.
        if (r.iState == kStateStart && !bDone) Start(r, llNow);
        if (r.iState == kStateAnswered && !bDone) bDone = End(r, llNow);
        it = bDone ? g_reqs.erase(it) : std::next(it);
    }
}

// Takes over the nodes of an answer for a waiting request, empties the list and frees them. With
// -1, for an unknown id or one no longer waiting, the list is left untouched and stays with the
// caller.
int Md_RecvPeerFileList(uint32_t uiReqId, stru_QUIL_LIST *pstruList) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    for (Req &r : g_reqs) {
        if (r.uiReqId != uiReqId || r.iState != kStateWait) continue;
        r.received.clear();
        // A null list counts as an answer without entries, not as a failure.
        r.uiReceived = pstruList != nullptr ? pstruList->uiCount : 0;
        // The probe's single entry must not cause a save, hence the test of bFirst.
        if (r.uiReceived > 0 && !r.bFirst) r.bSave = true;
        while (pstruList != nullptr) {
            void *p = Quil_list_NodeRmvHead(pstruList);
            if (p == nullptr) break;
            Entry e;
            if (r.iKind == MD_LIST_KIND_RECORD) {
                const auto *n = static_cast<const stru_CMD_RECORD_AXIS_NODE *>(p);
                std::memcpy(e.acTime, n->SrcTime, sizeof(e.acTime) - 1);
                e.iDuration = n->Duration;
                r.received.push_back(e);
            } else {
                const auto *n = static_cast<const stru_CMD_PIC_FILE_NODE *>(p);
                e.iType = n->PicType;
                std::memcpy(e.acTime, n->SrcTime, sizeof(e.acTime) - 1);
                std::memcpy(e.acName, n->Name, sizeof(e.acName) - 1);
                std::memcpy(e.acDes, n->Des, sizeof(e.acDes) - 1);
                // A picture's name becomes a file name on this computer later: one path component only.
                if (Quil_IdCheck(QUIL_ID_FILENAME, e.acName) == 0) r.received.push_back(e);
            }
            free(p);
        }
        MD_LOG(QUIL_LOG_INFO, "reqid %u recv get axis rsp list size %u", uiReqId, r.uiReceived);
        // Merging and answering are left to the next pass, so the caller's callback does not run
        // on the thread that delivers the device's answer.
        r.iState = kStateAnswered;
        return 0;
    }
    return -1;
}

// Drops open requests without calling their callbacks, and from here on NQ_SetTfCardPath keeps no
// path until the next init.
void Md_ListReqDestroy(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    g_reqs.clear();
    g_cals.clear();
    g_strCardRoot.clear();
    g_bInit = false;
}

// Reads a cache image from memory and returns its number of entries. Data with a wrong or short
// header gives 0, an empty down time and a save time of 0.
int Md_ListCacheParse(int iKind, const char *pcData, size_t uiLen, char acDown[21], uint32_t *puiSaveTime) {
    Req r;
    r.iKind = iKind;
    Parse(r, pcData, uiLen);
    std::snprintf(acDown, 21, "%s", r.strDown.c_str());
    *puiSaveTime = r.uiSaveTime;
    return static_cast<int>(r.cached.size());
}

// Shared by Queue and other readers of the slice cache, so that the path is formed in one place.
std::string Md_RecordAxisCachePath(const char *pcCache, const char *pcDid, int iChannel, uint32_t uiCam,
                                   const std::string &strDay) {
    char acPath[1024];
    if (iChannel < 0) {
        std::snprintf(acPath, sizeof(acPath), "%s/record/%s/%s/%u/%s.list", pcCache, pcDid, strDay.c_str(), uiCam,
                      strDay.c_str());
    } else {
        std::snprintf(acPath, sizeof(acPath), "%s/record/%s/%s/%d/%u/%s.list", pcCache, pcDid, strDay.c_str(), iChannel,
                      uiCam, strDay.c_str());
    }
    return acPath;
}

std::vector<stru_MD_AXIS_SLICE> Md_ListCacheSlices(const char *pcData, size_t uiLen) {
    Req r;
    r.iKind = MD_LIST_KIND_RECORD;
    Parse(r, pcData, uiLen);
    std::vector<stru_MD_AXIS_SLICE> out;
    // The result's duration is unsigned, so a negative one from the file becomes 0 instead of a
    // huge value.
    for (const Entry &e : r.cached)
        out.push_back({e.acTime, e.iDuration > 0 ? static_cast<uint32_t>(e.iDuration) : 0u});
    return out;
}

// Counts device lists and memory-card lists; waiting calendars are held apart in g_cals and are
// not included.
int Md_ListReqCount(void) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    return static_cast<int>(g_reqs.size());
}

// ---- exports ----

int NQ_GetPeerRecordSliceList(uint32_t uiReqId, const char *pcDid, int iCamId, const char *pcTime, int iCount) {
    return Md_GetPeerRecordSliceList(uiReqId, pcDid, iCamId, pcTime, iCount);
}

int NQ_SetTfCardPath(const char *pcPath) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    // Before the engine's init the path would be cleared by it: it is not kept.
    if (g_bInit) g_strCardRoot.assign(pcPath != nullptr ? pcPath : "", pcPath != nullptr ? strnlen(pcPath, 255) : 0);
    MD_LOG(QUIL_LOG_INFO, "set tf card path %s", g_strCardRoot.c_str());
    return 0;
}

// The day is logged but not used to narrow the answer: ProcCalenders lists the dates of the camera
// as a whole.
int NQ_ReqTfCardMediaCalender(uint32_t uiReqId, int iCamId, const char *pcDay) {
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    g_cals.push_back(CalReq{uiReqId, iCamId});
    MD_LOG(QUIL_LOG_INFO, "reqid %u get camid %u calender fromday %s", uiReqId, static_cast<unsigned>(iCamId),
           pcDay != nullptr ? pcDay : "");
    return 0;
}

int NQ_ReqTfCardMediaAxis(uint32_t uiReqId, int iCamId, const char *pcTime, int iCount) {
    Req r;
    r.iKind = MD_LIST_KIND_CARD;
    int64_t ll = 0;
    if (pcTime == nullptr || iCamId < 0) return -1;
    r.strFrom.assign(pcTime, strnlen(pcTime, 31));
    r.strDay = r.strFrom.substr(0, 10);
    // The pass parses this time again without looking at the result, so text that is no time has
    // to be refused here.
    if (Quil_IdCheck(QUIL_ID_DAY, r.strDay.c_str()) != 0 || !ParseTime(r.strFrom, &ll)) return -1;
    r.uiReqId = uiReqId;
    r.iCam = iCamId;
    r.uiPageCnt = iCount > 0 ? static_cast<uint32_t>(iCount) : 0;
    r.iState = kStateStart;
    MD_LOG(QUIL_LOG_INFO, "reqid %u get camid %u media axis from time %s", uiReqId, static_cast<unsigned>(iCamId),
           r.strFrom.c_str());
    std::lock_guard<std::recursive_mutex> lock(g_mtx);
    g_reqs.push_back(std::move(r));
    return 0;
}

// The camera id is not passed on; the question to an old device carries the fixed camid "0".
int NQ_GetPeerRecordCalender(uint32_t uiReqId, const char *pcDid, int /*iCamId*/, const char *pcDay,
                             const char *pcEndDay) {
    return Md_GetPeerRecordCalender(uiReqId, pcDid, pcDay, pcEndDay);
}

int NQ_GetPeerJpgFileList(uint32_t uiReqId, const char *pcDid, int iCamId, int iSnapType, const char *pcTime,
                          int iCount) {
    return Md_GetPeerJpgFileList(uiReqId, pcDid, iCamId, iSnapType, pcTime, iCount);
}

// The calendar callback goes to two modules: the command module, and the cloud module that Answer
// and ProcCalenders ask for theirs. Setting it in just one would leave the other with its former
// callback.
int NQ_SetMediaAxisInfCbFuncs(PFUN_NQ_MediaAxisInf pfunCalender, PFUN_NQ_MediaAxisInf pfunSlices,
                              uint32_t /*uiValue*/) {
    Cmd_SetMediaAxisInfCb(pfunCalender);
    Md_Cloud_SetMediaAxisCbs(pfunCalender, pfunSlices);
    return 0;
}

int NQ_SetGetFileInfCbFuncs(PFUN_NQ_GetFileInf pfunCalender, PFUN_NQ_GetFileInf pfunList) {
    Cmd_SetGetFileInfCb(pfunCalender);
    Md_Cloud_SetFileInfCbs(pfunCalender, pfunList);
    return 0;
}
