// The cloud record index: slice-list and calendar requests ("3616", "3614"), day nodes and their files
// (filelist.db, fixlist.db, calender_<type>.db), the event slice notice, the finder, the axis list and clean requests.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_store.h"
#include "media/cloud/md_cloud.h"
#include "media/cloud/md_cloud_session.h"
#include "transport/link_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_rsp.h"

// Keeps an index of recorded cloud slices by device, channel, camera, day and file type, and
// answers list and calendar requests from memory, cache files or the platform. A request merely
// takes a slot; Md_Cloud_Slice_StepAll moves each busy slot on by one state per call, and the
// answer handlers move a waiting slot further. Day nodes belong to g_idx and are shared by the
// requests, the finder and the clean request, so the index mutex guards them. Callbacks run after
// that mutex is released. Md_Cloud_Slice_Init must have succeeded before a request is accepted.
// The slice notice and the axis list work on the files alone.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

namespace {

// A list request goes from LOAD to FINISH when the day is known to be complete, otherwise to SEND
// and WAIT. From WAIT it returns to SEND for a retry or the next page, or goes on through SAVE to
// FINISH. A calendar request starts at SEND and uses neither LOAD nor SAVE.
enum { REQ_FREE = 0, REQ_LOAD = 1, REQ_SEND = 2, REQ_WAIT = 3, REQ_SAVE = 4, REQ_FINISH = 5 };

// One slot for a slice-list request. A slot with uiUsed 0 is free and is reset to these defaults
// when it is taken again.
struct SliceReq {
    uint32_t uiUsed = 0;
    int32_t iChannel = -1;
    uint32_t uiCam = 0;
    // Counts timeouts over the whole request, not per page. A value above 5 tells FinishStep that
    // the request gave up waiting.
    uint32_t uiRetry = 0;
    // Version written into the header of filelist.db. LoadStep raises it to 2 when it throws away
    // a version-1 file of a day that has left the loop window.
    uint32_t uiVersion = 1;
    uint32_t uiReqId = 0;
    uint32_t uiState = REQ_FREE;
    char acDay[16] = {};
    char acDid[32] = {};
    uint32_t uiFileType = 1;
    // Borrowed from g_idx.struDays. The clean request sets it to null when it drops the node, so
    // it must be checked after the mutex has been released and taken again.
    stru_MD_CLOUD_DAY_NODE *pstruDay = nullptr;
    // Time in seconds of the last send; the wait limit is measured from here.
    int64_t llSent = 0;
};

struct CalReq {
    uint32_t uiUsed = 0;
    int32_t iChannel = -1;
    uint32_t uiCam = 0;
    uint32_t uiReqId = 0;
    uint32_t uiState = REQ_FREE;
    char acDid[32] = {};
    char acDate[16] = {};
    uint32_t uiFileType = 1;
    int64_t llSent = 0;
};

// Owns the day nodes and the request slots. struDays, lists and cals are changed under hMutex
// while the index is running.
struct Index {
    bool bInit = false;
    QUIL_MUTEX hMutex = nullptr;
    // The slots are held by pointer, so a SliceReq keeps its address when the deque grows. They
    // are reused rather than erased, which bounds the deque by the largest number of requests open
    // at once.
    std::deque<std::unique_ptr<SliceReq>> lists;
    std::deque<std::unique_ptr<CalReq>> cals;
    stru_QUIL_LIST struDays = {};
};
Index g_idx;

// File version marks. Eight characters go to disk without a terminator, so they are compared with
// memcmp over 8 bytes.
const char kV1[] = "00000001";
const char kV2[] = "00000002";

// Cuts the text to fit and always terminates it; a null source gives an empty text.
void Copy(char *pcDst, size_t uiSize, const char *pcSrc) { std::snprintf(pcDst, uiSize, "%s", pcSrc ? pcSrc : ""); }

template <typename T>
T *Walk(stru_QUIL_LIST *l, stru_QUIL_LIST_ITER *it, bool bFirst) {
    return static_cast<T *>(bFirst ? Quil_ListLoopHead(l, it) : Quil_ListLoopNext(l, it));
}
// Expands to a declaration followed by a for statement, so it cannot be the unbraced body of an
// if, and one variable name can be used once per scope. The iterator is named after the variable
// (it_d for d), which lets a loop body remove the current node through it.
#define CL_FOR_EACH(T, p, list) \
    stru_QUIL_LIST_ITER it_##p; \
    for (T *p = Walk<T>(list, &it_##p, true); p != nullptr; p = Walk<T>(list, &it_##p, false))

// The list hands back the owner pointer given to Quil_list_NodeInit, not the link itself. Slice
// nodes come from new and must go through delete, unlike the application's lists, which FreeList
// gives to free.
void FreeSlices(stru_QUIL_LIST *l) {
    while (void *p = Quil_list_NodeRmvHead(l)) delete static_cast<stru_MD_CLOUD_SLICE_NODE *>(p);
}

// uiFixed is 1 for a slice that comes from fixlist.db. WriteFileList leaves such slices out, so
// that they stay in one file only.
stru_MD_CLOUD_SLICE_NODE *NewSlice(const stru_MD_CLOUD_SLICE_REC &r, uint32_t uiFixed) {
    auto *s = new stru_MD_CLOUD_SLICE_NODE{};
    s->uiFixed = uiFixed;
    s->struRec = r;
    Quil_list_NodeInit(&s->struNode, s);
    return s;
}

// All five fields together identify a day node. Call it with the index mutex held, and do not keep
// the result past the unlock, as a clean request may free the node.
stru_MD_CLOUD_DAY_NODE *FindDay(const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcDay,
                                uint32_t uiFileType) {
    CL_FOR_EACH(stru_MD_CLOUD_DAY_NODE, d, &g_idx.struDays) {
        if (d->iChannel == iChannel && d->uiCam == uiCam && d->uiFileType == uiFileType &&
            std::strcmp(d->acDay, pcDay) == 0 && std::strcmp(d->acDid, pcDid) == 0) {
            return d;
        }
    }
    return nullptr;
}

// A day text (first ten characters) that passes the day validator.
bool DayOfTime(const char *pcTime, char acDay[16]) {
    // The length test must come first because ten bytes are copied without looking for an end. For
    // example, "2024-05-01 10:00:00" gives "2024-05-01".
    if (pcTime == nullptr || std::strlen(pcTime) < 10) return false;
    std::memcpy(acDay, pcTime, 10);
    acDay[10] = 0;
    return Quil_IdCheck(QUIL_ID_DAY, acDay) == 0;
}

// The owner's user id of the device's group, when both are known.
bool OwnerOf(const char *pcDid, char acOwner[36]) {
    acOwner[0] = 0;
    char acGid[36] = {};
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) return false;
    // The group id is copied under the node's mutex, and the owner is looked up from the copy
    // after that mutex is released.
    Quil_MutexLock(n->hMutex);
    Copy(acGid, sizeof(acGid), n->struDevInfo.GroupId);
    Quil_MutexUnLock(n->hMutex);
    return acGid[0] != 0 && Md_Cloud_GroupOwner(acGid, acOwner) == 0;
}

// LoopDays (3 when missing or 0) and RecordType (1) of the device's cloud-storage entry.
void LoopSettings(const char *pcDid, int *piLoopDays, int *piRecordType) {
    *piLoopDays = 3;
    *piRecordType = 1;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) return;
    std::string text;
    // Prop belongs to the node, so its text is copied while the mutex is held and parsed
    // afterwards.
    Quil_MutexLock(n->hMutex);
    stru_CFG_AIIOT_NODE *e = Cfg_FindAIIoTNode(&n->struInIot, 1010, 0);
    if (e != nullptr && e->Prop != nullptr) text = e->Prop;
    Quil_MutexUnLock(n->hMutex);
    if (text.empty()) return;
    ST_KESTA_JSON *j = Kesta_Json_ParseWithLength(text.c_str(), text.size());
    int v = 0;
    if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "LoopDays"), &v) == 0 && v > 0) *piLoopDays = v;
    if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "RecordType"), &v) == 0) *piRecordType = v;
    Kesta_Json_Delete(j);
}

void AddStr(ST_KESTA_JSON *o, const char *k, const char *v) {
    Kesta_Json_AddItemToObject(o, k, Kesta_Json_CreateString(v));
}
void AddNum(ST_KESTA_JSON *o, const char *k, double v) { Kesta_Json_AddItemToObject(o, k, Kesta_Json_CreateStrWithNum(v)); }

// The platform request text: {"METHOD", "SEQID", "BODY"}; heap (Kesta_Json_DePrint).
char *Envelope(const char *pcMethod, uint32_t uiSeq, ST_KESTA_JSON *pstruBody) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddStr(o, "METHOD", pcMethod);
    AddNum(o, "SEQID", uiSeq);
    // The body now belongs to the envelope and is deleted with it, so callers must not delete it
    // themselves.
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pc = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    return pc;
}

// The request id serves as the sequence number, which is how the answer finds its slot again.
// Returns 0 only when the message was sent and the callback is registered.
int SendWithAnswer(uint32_t uiSeq, PFUN_TRAS_RSP_CB pfunCb, uint8_t ucCmd, const char *pcText) {
    // The callback is registered before sending, because the answer could arrive before the send
    // call returns. If the send fails, the registration is taken back.
    if (pcText == nullptr || Tras_AddRspCbNode(uiSeq, pfunCb) == nullptr) return -1;
    if (TrasLink_SendMsg(0x36, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText))) <= 0) {
        Tras_TakeRspCbNode(uiSeq);
        return -1;
    }
    return 0;
}

int CachePath(char *pcOut, size_t uiSize) {
    if (Cfg_GetCachePath(pcOut, static_cast<uint32_t>(uiSize)) != 0 || pcOut[0] == 0) return -1;
    return 0;
}

// uiFileType picks the subfolder and need not be the node's own type: fixlist.db is read from
// folder 1. An empty result means that no valid path could be built.
std::string DayFile(const stru_MD_CLOUD_DAY_NODE *d, uint32_t uiFileType, const char *pcName) {
    char acSub[16];
    std::snprintf(acSub, sizeof(acSub), "%u", uiFileType);
    char ac[1024];
    if (Md_Cloud_DayDir(ac, sizeof(ac), d->acDid, d->iChannel, d->acDay, acSub) != 0) return "";
    return std::string(ac) + "/" + pcName;
}

// Reads a version-1 fixlist.db into the node's list (records are in time order, so the walk goes on from where the
// previous record ended).
void MergeFix(stru_MD_CLOUD_DAY_NODE *d) {
    std::string path = DayFile(d, 1, "fixlist.db");
    if (path.empty()) return;
    QUIL_FILE f = Quil_FileOpen(path.c_str(), QUIL_FILE_READ);
    if (f == nullptr) return;
    char ver[8];
    // Corrections are merged into a list that already has slices; with an empty one there is no
    // node to start the walk from.
    if (Quil_FileRead(f, ver, 8) != 8 || std::memcmp(ver, kV1, 8) != 0 || d->struSlices.uiCount == 0) {
        Quil_FileClose(f);
        return;
    }
    stru_QUIL_LIST_ITER it;
    auto *cur = static_cast<stru_MD_CLOUD_SLICE_NODE *>(Quil_ListLoopHead(&d->struSlices, &it));
    uint8_t buf[MD_CLOUD_REC_LEN];
    // cur is kept between records, so each record continues the walk instead of starting again.
    // With slices at 10:00 and 10:10, a record for 10:05 passes the first, is inserted before the
    // second, and leaves cur on 10:10 for the next record.
    while (cur != nullptr && Quil_FileRead(f, buf, MD_CLOUD_REC_LEN) == MD_CLOUD_REC_LEN) {
        stru_MD_CLOUD_SLICE_REC r;
        if (Md_Cloud_UnpackRec(buf, &r) != 0) continue;
        while (cur != nullptr) {
            // A known FileID only gets its end time corrected. This also keeps a second merge into
            // the same node from adding the slice again when the walk meets it.
            if (std::strcmp(cur->struRec.FileID, r.FileID) == 0) {
                Copy(cur->struRec.EndTime, sizeof(cur->struRec.EndTime), r.EndTime);
                cur->uiFixed = 1;
                break;
            }
            // Times are zero-padded text, so comparing the text gives time order. Inserting before
            // the first slice that does not start earlier keeps the list sorted.
            if (Quil_StrNullCmp(cur->struRec.StartTime, r.StartTime) >= 0) {
                Quil_list_NodeInsertBefore(&d->struSlices, &cur->struNode, &NewSlice(r, 1)->struNode);
                break;
            }
            auto *next = static_cast<stru_MD_CLOUD_SLICE_NODE *>(Quil_ListLoopNext(&d->struSlices, &it));
            if (next == nullptr) {
                Quil_List_NodeAddTail(&d->struSlices, &NewSlice(r, 1)->struNode);
                // The iterator stays on the old tail; step onto the new one so later records follow it.
                cur = static_cast<stru_MD_CLOUD_SLICE_NODE *>(Quil_ListLoopNext(&d->struSlices, &it));
                if (cur == nullptr) cur = static_cast<stru_MD_CLOUD_SLICE_NODE *>(Quil_ListLoopTail(&d->struSlices, &it));
                break;
            }
            cur = next;
        }
    }
    Quil_FileClose(f);
}

// Load step: the day node from memory or from filelist.db; the next state.
uint32_t LoadStep(SliceReq *r, int64_t llNow) {
    stru_MD_CLOUD_DAY_NODE *d = FindDay(r->acDid, r->iChannel, r->uiCam, r->acDay, r->uiFileType);
    int iLoop = 3, iRecType = 1;
    LoopSettings(r->acDid, &iLoop, &iRecType);
    char acCut[16];
    // First day of the loop window as text. With LoopDays 3 on 2024-05-10 this is 2024-05-07; an
    // earlier day counts as outside the window.
    Md_Cloud_DayOf(llNow - static_cast<int64_t>(iLoop) * 86400, acCut);
    if (d == nullptr) {
        d = new stru_MD_CLOUD_DAY_NODE{};
        d->iChannel = r->iChannel;
        d->uiCam = r->uiCam;
        d->uiFileType = r->uiFileType;
        Copy(d->acDay, sizeof(d->acDay), r->acDay);
        Copy(d->acDid, sizeof(d->acDid), r->acDid);
        // Start of the day is the first cursor. acLastTime is both the Date sent to the platform
        // and the mark of how far the day is known.
        std::snprintf(d->acLastTime, sizeof(d->acLastTime), "%s 00:00:00", r->acDay);
        Quil_list_NodeInit(&d->struNode, d);
        Quil_List_NodeAddTail(&g_idx.struDays, &d->struNode);
        char acSub[16];
        std::snprintf(acSub, sizeof(acSub), "%u", r->uiFileType);
        // The folder is made even before there is anything to save. The slice notice records
        // events only for days whose folder exists, so this opens the day for later notices.
        Md_Cloud_MakeDayDir(r->acDid, r->iChannel, r->acDay, acSub);
        r->pstruDay = d;
        std::string path = DayFile(d, r->uiFileType, "filelist.db");
        QUIL_FILE f = path.empty() ? nullptr : Quil_FileOpen(path.c_str(), QUIL_FILE_READ);
        if (f == nullptr) {
            CL_LOG(QUIL_LOG_INFO, "reqstid %u open file %s err so get slices inf from net", r->uiReqId, path.c_str());
            return REQ_SEND;
        }
        char ver[8] = {};
        int n = Quil_FileRead(f, ver, 8);
        bool v1 = n == 8 && std::memcmp(ver, kV1, 8) == 0;
        bool v2 = n == 8 && std::memcmp(ver, kV2, 8) == 0;
        std::string fix = DayFile(d, 1, "fixlist.db");
        // Version 2 marks a list fetched after the day left the window, so the next load keeps it
        // instead of discarding it again. In the example above, a version-1 file for 2024-05-06 is
        // removed and fetched anew.
        if (v1 && std::strcmp(r->acDay, acCut) < 0 && r->uiFileType == 1 && iRecType == 1) {
            // Cached while the day was inside the loop window: expired slices may have gone since.
            Quil_FileClose(f);
            r->uiVersion = 2;
            Quil_FileRemove(path.c_str());
            Quil_FileRemove(fix.c_str());
            return REQ_SEND;
        }
        if (!v1 && !v2) {
            Quil_FileClose(f);
            CL_LOG(QUIL_LOG_INFO, "reqstid %u file %s version err so get slices inf from net ", r->uiReqId,
                   path.c_str());
            Quil_FileRemove(path.c_str());
            Quil_FileRemove(fix.c_str());
            return REQ_SEND;
        }
        char last[24];
        // The file header is 8 bytes of version and 24 bytes of last time, 32 in all; the records
        // follow directly.
        if (Quil_FileRead(f, last, 24) == 24) {
            last[23] = 0;
            if (Quil_StrNullCmp(last, d->acLastTime) > 0) Copy(d->acLastTime, sizeof(d->acLastTime), last);
        }
        uint8_t buf[MD_CLOUD_REC_LEN];
        while (Quil_FileRead(f, buf, MD_CLOUD_REC_LEN) == MD_CLOUD_REC_LEN) {
            stru_MD_CLOUD_SLICE_REC rec;
            if (Md_Cloud_UnpackRec(buf, &rec) != 0) continue;
            Quil_List_NodeAddTail(&d->struSlices, &NewSlice(rec, 0)->struNode);
            // The cursor also moves up to the newest record, so the next request does not ask
            // again for slices that are already listed.
            if (Quil_StrNullCmp(rec.StartTime, d->acLastTime) > 0) {
                Copy(d->acLastTime, sizeof(d->acLastTime), rec.StartTime);
            }
        }
        Quil_FileClose(f);
    }
    r->pstruDay = d;
    // Corrections apply to days still inside the window, or to any day when RecordType is 2. This
    // also runs for a node found in memory, which is how slices announced since the last request
    // get in.
    if (std::strcmp(r->acDay, acCut) >= 0 || iRecType == 2) MergeFix(d);
    char acDone[32];
    std::snprintf(acDone, sizeof(acDone), "%s 23:59:59", r->acDay);
    // The answer handler sets 23:59:59 once a past day has been read to its end; such a day needs
    // no request. Any other time means that there may be more, so the platform is asked from there
    // on.
    return std::strcmp(d->acLastTime, acDone) == 0 ? REQ_FINISH : REQ_SEND;
}

void SendStep(SliceReq *r, int64_t llNow) {
    stru_MD_CLOUD_DAY_NODE *d = r->pstruDay;
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    AddNum(b, "FileType", r->uiFileType);
    AddStr(b, "DID", r->acDid);
    char acOwner[36];
    // Without a known owner the field is left out and the request is still sent.
    if (OwnerOf(r->acDid, acOwner)) AddStr(b, "OwnerID", acOwner);
    if (r->iChannel != -1) AddNum(b, "ChannelNum", r->iChannel);
    AddNum(b, "PageSize", MD_CLOUD_PAGE);
    // Paging works by time: each request asks from the start of the last slice taken. The answer
    // may repeat that slice, and the handler skips it.
    AddStr(b, "Date", d->acLastTime);
    char *pc = Envelope("3616", r->uiReqId, b);
    // A failed send leaves nothing registered: the wait runs out and the request is tried again.
    SendWithAnswer(r->uiReqId, Md_Cloud_RecvSliceListRspData, 0x16, pc);
    Kesta_Json_DePrint(pc);
    r->llSent = llNow;
    r->uiState = REQ_WAIT;
}

// Rewrites the whole file from the node. uiDirty is cleared only after a successful save, so after
// a failure the node is still marked for a later one.
void WriteFileList(SliceReq *r) {
    stru_MD_CLOUD_DAY_NODE *d = r->pstruDay;
    if (d->uiDirty == 0) return;
    char acSub[16];
    std::snprintf(acSub, sizeof(acSub), "%u", d->uiFileType);
    Md_Cloud_MakeDayDir(d->acDid, d->iChannel, d->acDay, acSub);
    std::string path = DayFile(d, d->uiFileType, "filelist.db");
    if (path.empty()) return;
    // The header is zero-filled and at most 23 characters are copied into its 24-byte time field,
    // so the stored text has an end.
    std::vector<uint8_t> out(32, 0);
    std::memcpy(out.data(), r->uiVersion == 2 ? kV2 : kV1, 8);
    std::memcpy(out.data() + 8, d->acLastTime, strnlen(d->acLastTime, 23));
    CL_FOR_EACH(stru_MD_CLOUD_SLICE_NODE, s, &d->struSlices) {
        // Slices from fixlist.db stay there. Writing them here too would put them twice into the
        // axis list, which reads both files.
        if (s->uiFixed != 0) continue;
        uint8_t rec[MD_CLOUD_REC_LEN];
        Md_Cloud_PackRec(&s->struRec, rec);
        out.insert(out.end(), rec, rec + MD_CLOUD_REC_LEN);
    }
    if (Quil_FileSave(path.c_str(), out.data(), static_cast<uint32_t>(out.size())) == 0) d->uiDirty = 0;
}

// The list handed to the application, built under the index mutex; NULL for an empty node.
stru_QUIL_LIST *BuildList(stru_MD_CLOUD_DAY_NODE *d, uint32_t uiFileType) {
    auto *l = static_cast<stru_QUIL_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_LIST)));
    // A null node gives an empty list; NULL is returned only when the list head cannot be
    // allocated. A day without slices also gives an empty list.
    if (l == nullptr || d == nullptr) return l;
    CL_FOR_EACH(stru_MD_CLOUD_SLICE_NODE, s, &d->struSlices) {
        if (uiFileType == MD_CLOUD_FT_PICTURE) {
            auto *n = static_cast<stru_NQ_CLOUD_FILE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_CLOUD_FILE_NODE)));
            // When memory runs out, the application gets the slices gathered so far.
            if (n == nullptr) break;
            Copy(n->StartTime, sizeof(n->StartTime), s->struRec.StartTime);
            Copy(n->FileID, sizeof(n->FileID), s->struRec.FileID);
            // The application's structure has its own type for the link, so both types must keep
            // the same layout.
            auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode);
            Quil_list_NodeInit(link, n);
            Quil_List_NodeAddTail(l, link);
        } else {
            auto *n = static_cast<stru_NQ_MEDIA_SLICE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_MEDIA_SLICE_NODE)));
            if (n == nullptr) break;
            Copy(n->StartTime, sizeof(n->StartTime), s->struRec.StartTime);
            n->Duration = s->struRec.Duration;
            auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode);
            Quil_list_NodeInit(link, n);
            Quil_List_NodeAddTail(l, link);
        }
    }
    return l;
}

// For lists whose head and nodes come from Quil_MallocClr; null is allowed.
void FreeList(stru_QUIL_LIST *l) {
    if (l == nullptr) return;
    while (void *p = Quil_list_NodeRmvHead(l)) std::free(p);
    std::free(l);
}

// A finished request's result, carried out of the locked part. It owns pstruList until Fire frees
// it.
struct Pending {
    PFUN_NQ_MediaAxisInf pfun = nullptr;
    uint32_t uiReqId = 0;
    stru_QUIL_LIST *pstruList = nullptr;
    int iCode = 0;
};

// The list is freed as soon as the callback returns, so the application must copy what it wants to
// keep. Must be called without the index mutex.
void Fire(std::vector<Pending> &v) {
    for (auto &p : v) {
        if (p.pfun != nullptr) p.pfun(p.uiReqId, p.pstruList, p.iCode);
        FreeList(p.pstruList);
    }
    v.clear();
}

void FinishStep(SliceReq *r, std::vector<Pending> *out) {
    stru_MD_CLOUD_DAY_NODE *d = r->pstruDay;
    Pending p;
    p.pfun = Md_Cloud_ListCb(r->uiFileType);
    p.uiReqId = r->uiReqId;
    // A null node means that a clean request dropped the day while this request was open. If
    // slices are known, they are delivered with code 0 even after the last timeout.
    if (d == nullptr || (d->struSlices.uiCount == 0 && r->uiRetry > 5)) {
        // The platform never answered and nothing is known: that is no answer, not "no recordings".
        p.iCode = MD_CLOUD_NO_ANSWER;
    } else if (p.pfun != nullptr) {
        p.pstruList = BuildList(d, r->uiFileType);
    }
    out->push_back(p);
    // The slot is free from here on; the result lives in the Pending entry.
    r->uiState = REQ_FREE;
    r->uiUsed = 0;
    r->pstruDay = nullptr;
}

void ListStep(SliceReq *r, int64_t llNow, std::vector<Pending> *out) {
    switch (r->uiState) {
        case REQ_LOAD:
            r->uiState = LoadStep(r, llNow);
            break;
        case REQ_SEND:
            SendStep(r, llNow);
            break;
        case REQ_WAIT:
            // The wait grows by 8 seconds per attempt: 8, 16, 24, 32, 40 and 48, so a request that
            // gets no answer gives up after about 168 seconds.
            if (llNow - r->llSent > 8 * static_cast<int64_t>(r->uiRetry + 1)) {
                // The callback is withdrawn before the next send registers the same id again.
                Tras_TakeRspCbNode(r->uiReqId);
                CL_LOG(QUIL_LOG_INFO, "requstid %u requst slice list time out ", r->uiReqId);
                // Timeouts 1 to 5 lead to another send and the sixth to FINISH. The count is then
                // 6, which FinishStep tests with uiRetry > 5.
                r->uiState = r->uiRetry < 5 ? REQ_SEND : REQ_FINISH;
                r->uiRetry += 1;
            }
            break;
        case REQ_SAVE:
            WriteFileList(r);
            r->uiState = REQ_FINISH;
            break;
        case REQ_FINISH:
            FinishStep(r, out);
            break;
        default:
            break;
    }
}

// The file lies in the folder of the current day, so a new day starts without a cached calendar.
std::string CalenderFile(const char *pcDid, int32_t iChannel, uint32_t uiFileType, const char *pcToday) {
    char ac[1024];
    if (Md_Cloud_DayDir(ac, sizeof(ac), pcDid, iChannel, pcToday, nullptr) != 0) return "";
    char name[32];
    std::snprintf(name, sizeof(name), "/calender_%u.db", uiFileType);
    return std::string(ac) + name;
}

stru_QUIL_LIST *DaysList(const std::vector<std::string> &days) {
    auto *l = static_cast<stru_QUIL_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_LIST)));
    if (l == nullptr) return nullptr;
    for (auto &s : days) {
        auto *n = static_cast<stru_NQ_CALENDER_NODE *>(Quil_MallocClr(sizeof(stru_NQ_CALENDER_NODE)));
        if (n == nullptr) break;
        Copy(n->acDay, sizeof(n->acDay), s.c_str());
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode);
        Quil_list_NodeInit(link, n);
        Quil_List_NodeAddTail(l, link);
    }
    return l;
}

// Handles one calendar request for one step. Unlike the slice list, it sends once and does not
// repeat the request after a timeout.
void CalStep(CalReq *c, int64_t llNow, std::vector<Pending> *out) {
    char acToday[16];
    Md_Cloud_DayOf(llNow, acToday);
    if (c->uiState == 2) {
        Md_Cloud_MakeDayDir(c->acDid, c->iChannel, acToday, nullptr);
        std::string path = CalenderFile(c->acDid, c->iChannel, c->uiFileType, acToday);
        char *pcData = nullptr;
        int n = path.empty() ? -1 : Quil_FileLoad(path.c_str(), &pcData);
        std::vector<std::string> days;
        bool bToday = false;
        // Entries are 16 bytes each and an incomplete last one is ignored: 40 bytes give two days.
        // A failed load gives a count below 16, so the loop does not run.
        for (int i = 0; i + 16 <= n; i += 16) {
            std::string s(pcData + i, strnlen(pcData + i, 16));
            if (s == acToday) bToday = true;
            days.push_back(s);
        }
        std::free(pcData);
        // The cache is used only when it already lists today. Otherwise a first recording may have
        // been made since it was saved, so the platform is asked again.
        if (bToday) {
            out->push_back({Md_Cloud_CalenderCb(c->uiFileType), c->uiReqId, DaysList(days), 0});
            c->uiState = REQ_FINISH;
            return;
        }
        ST_KESTA_JSON *b = Kesta_Json_CreateObject();
        AddStr(b, "DID", c->acDid);
        char acOwner[36];
        if (OwnerOf(c->acDid, acOwner)) AddStr(b, "OwnerID", acOwner);
        if (c->iChannel != -1) AddNum(b, "ChannelNum", c->iChannel);
        AddNum(b, "FileType", c->uiFileType);
        AddStr(b, "Date", c->acDate);
        AddStr(b, "Today", acToday);
        char *pc = Envelope("3614", c->uiReqId, b);
        int iRet = SendWithAnswer(c->uiReqId, Cloud_Slice_RecvGetCalenderRsp, 0x14, pc);
        Kesta_Json_DePrint(pc);
        // If the send fails, the state stays as it is and the next step tries again.
        if (iRet == 0) {
            c->llSent = llNow;
            c->uiState = REQ_WAIT;
        }
    } else if (c->uiState == REQ_WAIT) {
        if (llNow - c->llSent > 120) {
            Tras_TakeRspCbNode(c->uiReqId);
            CL_LOG(QUIL_LOG_INFO, "requstid %u requst calender err ", c->uiReqId);
            out->push_back({Md_Cloud_CalenderCb(c->uiFileType), c->uiReqId, nullptr, MD_CLOUD_NO_ANSWER});
            c->uiState = REQ_FINISH;
        }
    } else if (c->uiState == REQ_FINISH) {
        // The result was already delivered; this step only gives the slot back.
        c->uiState = REQ_FREE;
        c->uiUsed = 0;
    }
}

// Day texts and StartTime values of an answer: the validators decide what may name a folder.
bool TextField(ST_KESTA_JSON *o, const char *k, const char **ppc) {
    return Kesta_Json_GetString(Kesta_Json_GetObjectItem(o, k), ppc) == 0;
}

void FillRec(stru_MD_CLOUD_SLICE_REC *r, const char *pcStart, int iDur, const char *pcFid) {
    std::memset(r, 0, sizeof(*r));
    Copy(r->StartTime, sizeof(r->StartTime), pcStart);
    Copy(r->FileID, sizeof(r->FileID), pcFid);
    r->Duration = iDur > 0 ? static_cast<uint32_t>(iDur) : 0;
    // The end time is start plus duration: 10:00:00 with 30 seconds gives 10:00:30. Without a
    // readable start or a positive duration, the slice ends where it starts.
    int64_t t = Md_Cloud_TextToTime(pcStart);
    if (t >= 0 && iDur > 0) {
        Md_Cloud_TimeToText(t + iDur, r->EndTime);
    } else {
        Copy(r->EndTime, sizeof(r->EndTime), pcStart);
    }
}

}  // namespace

// ---- helpers shared with the sessions and file tasks ----

void Md_Cloud_DayOf(int64_t llTime, char acDay[16]) {
    stru_QUIL_SYSTIME st{};
    Quil_TimetoSysTime(llTime, &st);
    std::snprintf(acDay, 16, "%04hu-%02hu-%02hu", st.wYear, st.wMonth, st.wDay);
}

// Returns -1 unless all six numbers are found; callers treat a negative result as an unusable
// time.
int64_t Md_Cloud_TextToTime(const char *pcTime) {
    stru_QUIL_SYSTIME st{};
    if (pcTime == nullptr || std::sscanf(pcTime, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", &st.wYear, &st.wMonth,
                                         &st.wDay, &st.wHour, &st.wMinute, &st.wSecond) != 6) {
        return -1;
    }
    return Quil_SysTimetoTime(&st);
}

void Md_Cloud_TimeToText(int64_t llTime, char acText[32]) {
    stru_QUIL_SYSTIME st{};
    Quil_TimetoSysTime(llTime, &st);
    std::snprintf(acText, 32, "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond);
}

// The layout is fixed by the files on disk: duration at 0, start at 4, end at 36, FileID at 68.
// Changing it makes existing caches unreadable.
void Md_Cloud_PackRec(const stru_MD_CLOUD_SLICE_REC *r, uint8_t o[MD_CLOUD_REC_LEN]) {
    std::memset(o, 0, MD_CLOUD_REC_LEN);
    // Lowest byte first, whatever the platform's byte order: a duration of 300 is stored as 44, 1,
    // 0, 0.
    for (int i = 0; i < 4; ++i) o[i] = static_cast<uint8_t>(r->Duration >> (8 * i));
    std::memcpy(o + 4, r->StartTime, strnlen(r->StartTime, 31));
    std::memcpy(o + 36, r->EndTime, strnlen(r->EndTime, 31));
    std::memcpy(o + 68, r->FileID, strnlen(r->FileID, 31));
}

int Md_Cloud_UnpackRec(const uint8_t *p, stru_MD_CLOUD_SLICE_REC *r) {
    std::memset(r, 0, sizeof(*r));
    // The top byte is widened to unsigned first, because shifting a value of 128 or more by 24
    // does not fit an int.
    r->Duration = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
    std::memcpy(r->StartTime, p + 4, 31);
    std::memcpy(r->EndTime, p + 36, 31);
    std::memcpy(r->FileID, p + 68, 31);
    return 0;
}

int Md_Cloud_DayDir(char *pcOut, size_t uiSize, const char *pcDid, int32_t iChannel, const char *pcDay,
                    const char *pcSub) {
    char acCache[512];
    // The ids become folder names, so they must pass the validators before they go into the path.
    if (CachePath(acCache, sizeof(acCache)) != 0 || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 ||
        Quil_IdCheck(QUIL_ID_DAY, pcDay) != 0 || (pcSub != nullptr && Quil_IdCheck(QUIL_ID_FILENAME, pcSub) != 0)) {
        return -1;
    }
    char acCh[16] = "";
    // Channel -1 means no channel and leaves that level out. Channel 2 with subfolder 1 gives
    // <cache>/cloud/<DID>/2/<day>/1, without a channel <cache>/cloud/<DID>/<day>/1.
    if (iChannel != -1) std::snprintf(acCh, sizeof(acCh), "/%d", iChannel);
    int n = std::snprintf(pcOut, uiSize, "%s/cloud/%s%s/%s%s%s", acCache, pcDid, acCh, pcDay, pcSub ? "/" : "",
                          pcSub ? pcSub : "");
    // A path that did not fit counts as a failure, so a shortened path is never used.
    return n > 0 && static_cast<size_t>(n) < uiSize ? 0 : -1;
}

int Md_Cloud_MakeDayDir(const char *pcDid, int32_t iChannel, const char *pcDay, const char *pcSub) {
    char acFull[1024];
    if (Md_Cloud_DayDir(acFull, sizeof(acFull), pcDid, iChannel, pcDay, pcSub) != 0) return -1;
    char acCache[512];
    // The result needs no check, as Md_Cloud_DayDir has just read the same path with success.
    CachePath(acCache, sizeof(acCache));
    // Make each level below the cache folder in turn.
    size_t uiBase = std::strlen(acCache);
    // Starts behind the slash that follows the cache folder. Each later slash is replaced by an
    // end mark for one call, so the text itself serves as the path of every parent. Only the last
    // call decides the result.
    for (size_t i = uiBase + 1; acFull[i] != 0; ++i) {
        if (acFull[i] == '/') {
            acFull[i] = 0;
            Quil_DirMake(acFull, 511);
            acFull[i] = '/';
        }
    }
    return Quil_DirMake(acFull, 511);
}

// ---- requests ----

int Md_Cloud_Slice_Init(void) {
    if (g_idx.bInit) return 0;
    // The mutex is recursive, so code that already holds it through Md_Cloud_IndexLock can call
    // functions that take it again.
    if (Quil_MutexCreateRecursive(&g_idx.hMutex) != 0) return -1;
    g_idx.bInit = true;
    return 0;
}

// Takes no lock and deletes the mutex, so steps, answers and other users of the index must have
// stopped before. The slots only borrow their day nodes, so the nodes are freed once, here.
void Md_Cloud_Slice_Destroy(void) {
    if (!g_idx.bInit) return;
    while (void *p = Quil_list_NodeRmvHead(&g_idx.struDays)) {
        auto *d = static_cast<stru_MD_CLOUD_DAY_NODE *>(p);
        FreeSlices(&d->struSlices);
        delete d;
    }
    g_idx.lists.clear();
    g_idx.cals.clear();
    Quil_MutexDelete(g_idx.hMutex);
    g_idx.hMutex = nullptr;
    g_idx.bInit = false;
}

void Md_Cloud_IndexLock(void) { Quil_MutexLock(g_idx.hMutex); }
void Md_Cloud_IndexUnLock(void) { Quil_MutexUnLock(g_idx.hMutex); }

// A return of 0 means only that the request is queued; the result comes through the callback from
// a later step. pcDay may be a full time, of which the first ten characters are used.
int Md_Cloud_ReqList(uint32_t uiReqId, const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcDay,
                     uint32_t uiFileType) {
    char acDay[16];
    if (!g_idx.bInit || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || !DayOfTime(pcDay, acDay)) {
        CL_LOG(QUIL_LOG_ERR, "reqid %u bad device or day", uiReqId);
        return -1;
    }
    Md_Cloud_IndexLock();
    SliceReq *r = nullptr;
    for (auto &p : g_idx.lists) {
        if (p->uiUsed == 0) {
            r = p.get();
            break;
        }
    }
    if (r == nullptr) {
        g_idx.lists.emplace_back(new SliceReq);
        r = g_idx.lists.back().get();
    }
    *r = SliceReq{};
    r->uiUsed = 1;
    r->iChannel = iChannel;
    r->uiCam = uiCam;
    r->uiReqId = uiReqId;
    r->uiFileType = uiFileType;
    Copy(r->acDay, sizeof(r->acDay), acDay);
    Copy(r->acDid, sizeof(r->acDid), pcDid);
    r->uiState = REQ_LOAD;
    Md_Cloud_IndexUnLock();
    return 0;
}

int Md_Cloud_ReqCalender(uint32_t uiReqId, const char *pcDid, int32_t iChannel, uint32_t uiCam, const char *pcDate,
                         uint32_t uiFileType) {
    if (!g_idx.bInit || Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0) return -1;
    Md_Cloud_IndexLock();
    CalReq *c = nullptr;
    for (auto &p : g_idx.cals) {
        if (p->uiUsed == 0) {
            c = p.get();
            break;
        }
    }
    if (c == nullptr) {
        g_idx.cals.emplace_back(new CalReq);
        c = g_idx.cals.back().get();
    }
    *c = CalReq{};
    c->uiUsed = 1;
    c->iChannel = iChannel;
    c->uiCam = uiCam;
    c->uiReqId = uiReqId;
    c->uiFileType = uiFileType;
    Copy(c->acDid, sizeof(c->acDid), pcDid);
    // Size 11 keeps ten characters and the end mark, so a full time is cut to its day. A null date
    // stays empty.
    if (pcDate != nullptr) std::snprintf(c->acDate, 11, "%s", pcDate);
    // This is REQ_SEND: CalStep looks at the cache and sends within the same state.
    c->uiState = 2;
    Md_Cloud_IndexUnLock();
    return 0;
}

void Md_Cloud_Slice_StepAll(int64_t llNow) {
    if (!g_idx.bInit) return;
    // Holding the mutex would not keep out a callback on the same thread, as it is recursive. A
    // new request made there could then grow a deque while it is being walked.
    std::vector<Pending> fire;
    Md_Cloud_IndexLock();
    for (auto &p : g_idx.lists) {
        if (p->uiUsed != 0 && p->uiState != REQ_FREE) ListStep(p.get(), llNow, &fire);
    }
    for (auto &p : g_idx.cals) {
        if (p->uiUsed != 0 && p->uiState != REQ_FREE) CalStep(p.get(), llNow, &fire);
    }
    Md_Cloud_IndexUnLock();
    // The application may start a new request from its callback: call it without the mutex.
    Fire(fire);
}

// Takes one page of slices into the day node. It owns pstruMsg and deletes it on each path.
int Md_Cloud_RecvSliceListRspData(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    CL_LOG(QUIL_LOG_INFO, "requstid %u slice list code %d", uiSeqId, iCode);
    Md_Cloud_IndexLock();
    SliceReq *r = nullptr;
    for (auto &p : g_idx.lists) {
        // Only a waiting slot accepts the answer. One that comes after the slot has moved on finds
        // nothing and is dropped.
        if (p->uiUsed != 0 && p->uiReqId == uiSeqId && p->uiState == REQ_WAIT) r = p.get();
    }
    stru_MD_CLOUD_DAY_NODE *d = r != nullptr ? r->pstruDay : nullptr;
    if (d == nullptr) {
        Md_Cloud_IndexUnLock();
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    ST_KESTA_JSON *ev = Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "Events");
    int n = Kesta_Json_GetArraySize(ev);
    for (int i = 0; i < n; ++i) {
        ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(ev, i);
        const char *pcStart = "", *pcFid = "";
        int iDur = 0;
        TextField(e, "StartTime", &pcStart);
        TextField(e, "FileID", &pcFid);
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(e, "Duration"), &iDur);
        if (Md_Cloud_TextToTime(pcStart) < 0 || std::strlen(pcFid) >= 32 ||
            (pcFid[0] != 0 && Quil_IdCheck(QUIL_ID_FILENAME, pcFid) != 0)) {
            continue;  // a slice that could never be played or named
        }
        // The list is kept in time order by taking only starts later than the cursor, which also
        // drops the slice repeated from the previous page. An empty list accepts its first slice
        // regardless, since one starting at 00:00:00 equals the initial cursor.
        if (!(Quil_StrNullCmp(pcStart, d->acLastTime) > 0 || d->struSlices.uiCount == 0)) {
            CL_LOG(QUIL_LOG_INFO_REPEAT, "have down time %s node time %s", pcStart, d->acLastTime);
            continue;
        }
        if (r->uiFileType == MD_CLOUD_FT_RECORD && iDur == 0) {
            CL_LOG(QUIL_LOG_INFO, "session %u recv file durtion is 0 starttime %s", uiSeqId, pcStart);
            continue;
        }
        // An implausibly long slice is cut to 30 seconds; 600 is still accepted, 601 becomes 30.
        if (iDur > 600) iDur = 30;
        stru_MD_CLOUD_SLICE_REC rec;
        FillRec(&rec, pcStart, iDur, pcFid);
        Quil_List_NodeAddTail(&d->struSlices, &NewSlice(rec, 0)->struNode);
        Copy(d->acLastTime, sizeof(d->acLastTime), pcStart);
    }
    char acToday[16];
    Md_Cloud_DayOf(Quil_Time(), acToday);
    // n counts the events received, including the skipped ones, because a full page is the sign
    // that more may follow. If the cursor has left the requested day, paging ends as well.
    if (n >= MD_CLOUD_PAGE && std::strncmp(d->acLastTime, r->acDay, 10) == 0) {
        r->uiState = REQ_SEND;
    } else {
        // Today's cursor stays on the last slice, so the next request picks up what was recorded
        // since. Any other day is marked as complete.
        if (std::strcmp(r->acDay, acToday) != 0) std::snprintf(d->acLastTime, sizeof(d->acLastTime), "%s 23:59:59", r->acDay);
        d->uiDirty = 1;
        r->uiState = REQ_SAVE;
    }
    Md_Cloud_IndexUnLock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Delivers the calendar result itself instead of leaving it to a step, and deletes pstruMsg.
int Cloud_Slice_RecvGetCalenderRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Md_Cloud_IndexLock();
    CalReq *c = nullptr;
    for (auto &p : g_idx.cals) {
        if (p->uiUsed != 0 && p->uiReqId == uiSeqId && p->uiState == REQ_WAIT) c = p.get();
    }
    if (c == nullptr) {
        Md_Cloud_IndexUnLock();
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    // The callback and id are copied now, because the slot may be reused as soon as the mutex is
    // released.
    Pending p{Md_Cloud_CalenderCb(c->uiFileType), c->uiReqId, nullptr, 0};
    int iCode = 0;
    if (pstruMsg == nullptr) {
        p.iCode = MD_CLOUD_NO_ANSWER;
        c->uiState = REQ_FREE;
        c->uiUsed = 0;
    } else if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode), iCode != 0) {
        p.iCode = iCode;
        c->uiState = REQ_FREE;
        c->uiUsed = 0;
    } else {
        ST_KESTA_JSON *a = Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "Dates");
        std::vector<std::string> days;
        for (int i = 0; i < Kesta_Json_GetArraySize(a); ++i) {
            const char *pc = nullptr;
            // At most 15 characters are kept, so each 16-byte entry in the file ends with a zero.
            if (Kesta_Json_GetString(Kesta_Json_GetArrayItem(a, i), &pc) == 0) days.emplace_back(pc, strnlen(pc, 15));
        }
        // An empty answer is not written to the cache, but it is still delivered as an empty list.
        if (!days.empty()) {
            char acToday[16];
            Md_Cloud_DayOf(Quil_Time(), acToday);
            Md_Cloud_MakeDayDir(c->acDid, c->iChannel, acToday, nullptr);
            std::string path = CalenderFile(c->acDid, c->iChannel, c->uiFileType, acToday);
            std::vector<char> out(days.size() * 16, 0);
            for (size_t i = 0; i < days.size(); ++i) std::memcpy(&out[i * 16], days[i].data(), days[i].size());
            if (!path.empty()) Quil_FileSave(path.c_str(), out.data(), static_cast<uint32_t>(out.size()));
        }
        p.pstruList = DaysList(days);
        // The next step frees the slot; the error paths above free it at once.
        c->uiState = REQ_FINISH;
    }
    Md_Cloud_IndexUnLock();
    Kesta_Json_Delete(pstruMsg);
    std::vector<Pending> v{p};
    Fire(v);
    return 0;
}

// ---- notice, finder, axis list, clean ----

int Md_Cloud_ProcEventSliceNtc(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
                               ST_KESTA_JSON *pstruMsg) {
    // Only the platform may announce slices: a device could otherwise add records to any DID's fixlist.db.
    if (pcSrc == nullptr || std::strcmp(pcSrc, TRAS_LINK_SERVER_NAME) != 0 || ucClass != 0x37 || ucCmd != 106) {
        CL_LOG(QUIL_LOG_ERR, "slice notice from %s dropped", pcSrc != nullptr ? pcSrc : "?");
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const char *pcDid = "";
    TextField(b, "DID", &pcDid);
    int iCh = -1;
    if (Kesta_Json_GetObjectItem(b, "ChannelNum") != nullptr) {
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(b, "ChannelNum"), &iCh);
    }
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) == 0 && iCh >= -1) {
        ST_KESTA_JSON *ev = Kesta_Json_GetObjectItem(b, "Events");
        int n = Kesta_Json_GetArraySize(ev);
        // Events are handled day by day. With days A, B, A the first pass writes events 0 and 2,
        // the second writes event 1, and event 2 is then skipped, so each file is prepared only
        // once.
        std::vector<bool> done(static_cast<size_t>(n), false);
        for (int i = 0; i < n; ++i) {
            if (done[i]) continue;
            const char *pcStart = "";
            TextField(Kesta_Json_GetArrayItem(ev, i), "StartTime", &pcStart);
            char acDay[16];
            if (!DayOfTime(pcStart, acDay)) continue;
            char acDir[1024];
            if (Md_Cloud_DayDir(acDir, sizeof(acDir), pcDid, iCh, acDay, "1") != 0) continue;
            char acDayDir[1024];
            Md_Cloud_DayDir(acDayDir, sizeof(acDayDir), pcDid, iCh, acDay, nullptr);
            if (!Quil_DirExists(acDayDir)) continue;  // nothing was ever listed for that day
            Quil_DirMake(acDir, 511);
            std::string path = std::string(acDir) + "/fixlist.db";
            // A new file starts with the version mark alone; unlike filelist.db it has no time
            // field, so its records begin at byte 8.
            if (!Quil_FileExists(path.c_str())) Quil_FileAppend(path.c_str(), kV1, 8);
            char ver[8] = {};
            QUIL_FILE f = Quil_FileOpen(path.c_str(), QUIL_FILE_READ);
            int got = f != nullptr ? Quil_FileRead(f, ver, 8) : 0;
            if (f != nullptr) Quil_FileClose(f);
            // With another version mark the events are passed over, so records are not mixed into
            // a file of a different format.
            bool bOk = got == 8 && std::memcmp(ver, kV1, 8) == 0;
            for (int j = i; j < n; ++j) {
                ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(ev, j);
                const char *pcS = "", *pcFid = "";
                int iDur = 0;
                TextField(e, "StartTime", &pcS);
                if (std::strncmp(pcS, acDay, 10) != 0 || std::strlen(pcS) < 10) continue;
                done[j] = true;
                TextField(e, "FileID", &pcFid);
                Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(e, "Duration"), &iDur);
                if (!bOk || Md_Cloud_TextToTime(pcS) < 0 || std::strlen(pcFid) >= 32) continue;
                stru_MD_CLOUD_SLICE_REC rec;
                FillRec(&rec, pcS, iDur, pcFid);
                uint8_t buf[MD_CLOUD_REC_LEN];
                Md_Cloud_PackRec(&rec, buf);
                Quil_FileAppend(path.c_str(), buf, MD_CLOUD_REC_LEN);
            }
        }
    }
    // The platform gets an answer with its own SEQID even if no event was stored.
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    AddStr(o, "METHOD", "376B");
    AddNum(o, "SEQID", uiSeqId);
    AddNum(o, "CODE", 0);
    char *pc = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pc != nullptr) {
        Tras_SendMsgByName(pcSrc, 0x37, 107, pc, static_cast<uint32_t>(std::strlen(pc)));
        Kesta_Json_DePrint(pc);
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Finds the slice to play at a given time. The caller must hold the index mutex, because the node
// and the list it receives still belong to the index. ppstruList is set as soon as the day is
// known, even if no slice fits.
stru_MD_CLOUD_SLICE_NODE *Md_Cloud_Slice_FindSliceNode(const char *pcDid, int32_t iChannel, uint32_t uiCam,
                                                       const char *pcPlayTime, stru_QUIL_LIST **ppstruList) {
    char acDay[16];
    if (!DayOfTime(pcPlayTime, acDay)) return nullptr;
    stru_MD_CLOUD_DAY_NODE *d = FindDay(pcDid, iChannel, uiCam, acDay, MD_CLOUD_FT_RECORD);
    if (d == nullptr) return nullptr;
    if (ppstruList != nullptr) *ppstruList = &d->struSlices;
    const int64_t t = Md_Cloud_TextToTime(pcPlayTime);
    stru_MD_CLOUD_SLICE_NODE *prev = nullptr;
    CL_FOR_EACH(stru_MD_CLOUD_SLICE_NODE, s, &d->struSlices) {
        // The first slice that ends after the play time decides; one that ends exactly at that
        // time is already over.
        if (Quil_StrNullCmp(s->struRec.EndTime, pcPlayTime) > 0) {
            const int64_t st = Md_Cloud_TextToTime(s->struRec.StartTime);
            // The time lies in a gap. A slice starting within 5 seconds is taken: for 10:00:00 a
            // start at 10:00:04 is accepted, one at 10:00:08 gives null.
            if (t < st) return st - t <= 5 ? s : nullptr;
            // At a seam the earlier slice wins. If one slice ends at 10:00:30 and the next starts
            // at 10:00:31, a play time of 10:00:31 returns the earlier one.
            if (prev != nullptr && t - st < 2) {
                const int64_t pe = Md_Cloud_TextToTime(prev->struRec.EndTime);
                if (st - pe < 2) return prev;
            }
            return s;
        }
        prev = s;
    }
    return nullptr;
}

void Md_Cloud_FreeAxisList(stru_QUIL_LIST *l) { FreeList(l); }

// Builds the list from the cache files of the day of pcFrom, so it needs no index lock, and a
// range that runs past midnight yields that day's slices only. The caller releases it with
// Md_Cloud_FreeAxisList.
stru_QUIL_LIST *Md_Cloud_GetAxisList(const char *pcDid, int32_t iChannel, uint32_t /*uiCam*/, const char *pcFrom,
                                     const char *pcTo) {
    char acDay[16], acDir[1024];
    if (!DayOfTime(pcFrom, acDay) || pcTo == nullptr ||
        Md_Cloud_DayDir(acDir, sizeof(acDir), pcDid, iChannel, acDay, "1") != 0) {
        return nullptr;
    }
    auto read = [&](const char *name, size_t uiSkip, std::vector<stru_MD_CLOUD_SLICE_REC> *out) {
        std::string path = std::string(acDir) + "/" + name;
        char *pc = nullptr;
        int n = Quil_FileLoad(path.c_str(), &pc);
        // uiSkip is cast to int because a negative n compared with a size_t would turn into a huge
        // number and pass the test.
        if (n < static_cast<int>(uiSkip) || std::memcmp(pc, kV1, 8) != 0) {
            std::free(pc);
            return false;
        }
        for (size_t i = uiSkip; i + MD_CLOUD_REC_LEN <= static_cast<size_t>(n); i += MD_CLOUD_REC_LEN) {
            stru_MD_CLOUD_SLICE_REC r;
            Md_Cloud_UnpackRec(reinterpret_cast<uint8_t *>(pc) + i, &r);
            // Stopping here relies on the records being in time order. With the next line it keeps
            // slices that touch the range: for 10:00 to 11:00, one from 09:59:50 to 10:00:20 is
            // kept.
            if (Quil_StrNullCmp(r.StartTime, pcTo) > 0) break;
            if (Quil_StrNullCmp(r.EndTime, pcFrom) >= 0) out->push_back(r);
        }
        std::free(pc);
        return true;
    };
    std::vector<stru_MD_CLOUD_SLICE_REC> main, fix;
    // Without usable slices in filelist.db there is no list at all; a missing fixlist.db only
    // means that there is nothing to add.
    if (!read("filelist.db", 32, &main) || main.empty()) return nullptr;
    read("fixlist.db", 8, &fix);
    for (auto &r : fix) {
        auto at = main.begin();
        while (at != main.end() && Quil_StrNullCmp(at->StartTime, r.StartTime) < 0) ++at;
        main.insert(at, r);
    }
    auto *l = static_cast<stru_QUIL_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_LIST)));
    if (l == nullptr) return nullptr;
    for (auto &r : main) {
        auto *n = static_cast<stru_NQ_MEDIA_SLICE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_MEDIA_SLICE_NODE)));
        if (n == nullptr) break;
        Copy(n->StartTime, sizeof(n->StartTime), r.StartTime);
        n->Duration = r.Duration;
        auto *link = reinterpret_cast<stru_QUIL_LIST_NODE *>(&n->struNode);
        Quil_list_NodeInit(link, n);
        Quil_List_NodeAddTail(l, link);
    }
    return l;
}

// Drops old day nodes from memory; the files are not touched here.
void Md_Cloud_ProcCleanCacheReq(const stru_MD_CLOUD_CLEAN_REQ *q) {
    char acCut[16];
    Md_Cloud_DayOf(Quil_Time() - static_cast<int64_t>(q->iDays) * 86400, acCut);
    std::vector<stru_MD_CLOUD_DAY_NODE *> drop;
    Md_Cloud_IndexLock();
    CL_FOR_EACH(stru_MD_CLOUD_DAY_NODE, d, &g_idx.struDays) {
        // The cut day itself is dropped too: with iDays 3 on 2024-05-10, days up to and including
        // 2024-05-07 go. A request without a device id covers all devices.
        if ((q->acDid[0] == 0 || std::strcmp(q->acDid, d->acDid) == 0) && std::strcmp(d->acDay, acCut) <= 0) {
            // Removal goes through the loop's own iterator so that the walk can continue. Once
            // unlinked, the node can no longer be found by a new lookup.
            Quil_ListLoopRmv(&g_idx.struDays, &it_d);
            drop.push_back(d);
        }
    }
    // Open requests must let go of the node before it is freed. With a null node, FinishStep
    // reports MD_CLOUD_NO_ANSWER to the application.
    for (auto &p : g_idx.lists) {
        for (auto *d : drop) {
            if (p->pstruDay == d) {
                p->pstruDay = nullptr;
                p->uiState = REQ_FINISH;
            }
        }
    }
    Md_Cloud_IndexUnLock();
    // Sessions over a dropped node are asked to close and let go of its slices before the node is freed.
    for (auto *d : drop) {
        if (d->uiFileType == MD_CLOUD_FT_RECORD) Md_Cloud_DetachSliceList(&d->struSlices);
        FreeSlices(&d->struSlices);
        delete d;
    }
}
