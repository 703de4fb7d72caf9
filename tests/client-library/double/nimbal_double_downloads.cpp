/*
 * Stands in for the SDK's download, conversion, memory card, face and album exports, so tests can
 * see what the library passed and decide what it gets back. An export renders its arguments as
 * JSON text and journals them under its own name; most then run the call hook and return the
 * scripted result through Answer. The two setters store the library's callbacks in slots, which
 * the fire functions later look up by setter name and call. Conversions also keep a mutex-guarded
 * set of request ids, filled by the start export and emptied by the stop export or reset().
 */
#include "nimbal_double_downloads.h"

#include <cstring>
#include <mutex>
#include <set>

#include "nimbal_double_media.h"
#include "nimbal_double_records.h"
#include "nimbal_double_stores.h"

using nqd::jsonNumber;
using nqd::jsonText;

namespace nqd {

namespace {

// Tells jsonList how to render the face records passed to NQ_AI_SetFaceInfo, NQ_AI_DeleteFaceInfo
// and NQ_StartDeployAlarmFile, so a change here alters the journal entries of all three.
const RecordType kFaceInfo{
    "stru_NQ_AiFaceInfo_Node",
    sizeof(stru_NQ_AiFaceInfo_Node),
    {NQD_TEXT(stru_NQ_AiFaceInfo_Node, acDispositionID), NQD_TEXT(stru_NQ_AiFaceInfo_Node, acAIFileID),
     NQD_TEXT(stru_NQ_AiFaceInfo_Node, acCreatTime), NQD_TEXT(stru_NQ_AiFaceInfo_Node, acAILabelID),
     NQD_LINK(stru_NQ_AiFaceInfo_Node, struNode)}};
const RecordType kLabelId{"stru_NQ_AiLabelId_Node",
                          sizeof(stru_NQ_AiLabelId_Node),
                          {NQD_TEXT(stru_NQ_AiLabelId_Node, acAILabelID), NQD_LINK(stru_NQ_AiLabelId_Node, struNode)}};
const RecordType kAlbumFileId{
    "stru_NQ_AIBUM_FILE_NODE",
    sizeof(stru_NQ_AIBUM_FILE_NODE),
    {NQD_TEXT(stru_NQ_AIBUM_FILE_NODE, acFileID), NQD_LINK(stru_NQ_AIBUM_FILE_NODE, struNode)}};

// A conversion input as the SDK reads it: the path at the start of each record, in a 256-byte field.
constexpr size_t kPathField = 256;

// Renders the conversion list for the journal: "null" for a null list, "[]" for an empty one,
// otherwise one object per record in list order. It reads the raw start of each record instead of
// going through a RecordType, so it can also report whether the path was terminated.
std::string PathList(stru_QUIL_LIST *list) {
    if (list == nullptr) {
        return "null";
    }
    std::string out = "[";
    stru_QUIL_LIST_ITER it;
    bool first = true;
    for (void *rec = Quil_ListLoopHead(list, &it); rec != nullptr; rec = Quil_ListLoopNext(list, &it)) {
        const char *field = static_cast<const char *>(rec);
        // The bounded scan keeps a path without a terminator from being read past its field. A
        // 10-character path gives n = 10 and terminated true; 256 bytes with no zero give n = 256
        // and terminated false.
        const size_t n = strnlen(field, kPathField);
        // The field is copied into a string first because jsonText takes a C string and the field
        // itself may lack the ending zero.
        out += std::string(first ? "" : ",") + "{\"FileName\":" + jsonText(std::string(field, n).c_str()) +
               ",\"terminated\":" + (n < kPathField ? "true" : "false") + "}";
        first = false;
    }
    return out + "]";
}

// A null list counts as empty, and the null test must come first so that the list walk never gets
// a null list.
bool Empty(stru_QUIL_LIST *list) {
    stru_QUIL_LIST_ITER it;
    return list == nullptr || Quil_ListLoopHead(list, &it) == nullptr;
}

// Request ids of started conversions. Hold the mutex for every access, since exports and test code
// may run on different threads.
struct State {
    std::mutex mutex;
    std::set<uint32_t> formats;
};

// Created on first use and deliberately never deleted, so a thread still calling in while the
// process exits does not meet a destroyed mutex or set.
State &S() {
    static State *state = new State();
    return *state;
}

using FileSlot = void (*)(uint32_t, const char *, int);
using ProgressSlot = void (*)(uint32_t, uint32_t, uint32_t);

// Casts the stored pointer back to the callback type. Nothing checks the match: Slot must have
// exactly the signature that the named setter accepts, or the call through it is undefined.
template <typename Slot>
Slot SlotOf(const char *setter) {
    auto fn = reinterpret_cast<Slot>(slot(setter));
    if (fn == nullptr) {
        failEmptySlot(setter, 0);
    }
    return fn;
}

}  // namespace

namespace downloads {

// Clears only the conversion ids; the callbacks installed through the setters are left in place.
void reset() {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().formats.clear();
}

// Passes the caller's path pointer straight on, without the copy fireFile makes, so the path must
// stay valid until the callback returns.
void fireFileHere(uint32_t id, const char *path, int code) { SlotOf<FileSlot>("NQ_SetDownFileCbFunc")(id, path, code); }

void fireProgressHere(uint32_t id, uint32_t done, uint32_t total) {
    SlotOf<ProgressSlot>("NQ_SetDownMediaProgressCallBackFun")(id, done, total);
}

void fireFile(uint32_t id, const char *path, int code, const char *threadName) {
    // The slot is looked up before fireOn, so a missing callback is reported on the calling thread
    // and not on the named one.
    FileSlot fn = SlotOf<FileSlot>("NQ_SetDownFileCbFunc");
    // The SDK hands its own copy of the path, valid during the call.
    FireArena arena;
    const char *copy = arena.copyText(path);
    // The lambda captures locals by reference and the copy belongs to the arena. Both hold only
    // because fireOn waits for the call to finish.
    fireOn(threadName, [&] { fn(id, copy, code); });
}

void fireProgress(uint32_t id, uint32_t done, uint32_t total, const char *threadName) {
    ProgressSlot fn = SlotOf<ProgressSlot>("NQ_SetDownMediaProgressCallBackFun");
    fireOn(threadName, [&] { fn(id, done, total); });
}

bool converting(uint32_t reqId) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().formats.count(reqId) != 0;
}

}  // namespace downloads
}  // namespace nqd

namespace {

// The callback is stored whatever result is scripted, so a test that scripts a failure still has
// the slot filled. Unlike Answer, no call hook runs here.
int Setter(const char *name, void *fn) {
    nqd::storeSlot(name, 0, fn);
    nqd::record(name, {nqd::jsonPointer(fn)});
    return nqd::resultFor(name);
}

// Journaled, the call hook run, the scripted result given.
int Answer(const char *name, std::vector<std::string> args) {
    // The entry is journaled before the hook runs, and the result is read after it. Callers pass
    // __func__, so the journal, hook and result all go by the exported name; calling this from a
    // shared helper would change that key.
    nqd::record(name, std::move(args));
    nqd::runHook(name);
    return nqd::resultFor(name);
}

}  // namespace

extern "C" {

int NQ_SetDownFileCbFunc(void (*pfunCb)(uint32_t, const char *, int)) {
    return Setter(__func__, reinterpret_cast<void *>(pfunCb));
}

int NQ_SetDownMediaProgressCallBackFun(void (*pfunCb)(uint32_t, uint32_t, uint32_t)) {
    return Setter(__func__, reinterpret_cast<void *>(pfunCb));
}

uint32_t NQ_DownRecordStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                   const char *pcSavePath) {
    // The strings are turned into JSON during the call, so the journal does not depend on the
    // caller's buffers afterwards. The return value is the task id from openTask, not a result
    // looked up here.
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iCamId), jsonText(pcStartTime), jsonText(pcEndTime),
                           jsonText(pcSavePath)});
    return nqd::media::openTask(__func__);
}

uint32_t NQ_DownCloudStreamByTime(const char *pcDid, int iCamId, const char *pcStartTime, const char *pcEndTime,
                                  const char *pcSavePath) {
    nqd::record(__func__, {jsonText(pcDid), jsonNumber(iCamId), jsonText(pcStartTime), jsonText(pcEndTime),
                           jsonText(pcSavePath)});
    return nqd::media::openTask(__func__);
}

// The list is read during the call only, as the SDK copies it: an empty list is refused.
int NQ_FormatTfcardMediaListToMp4(uint32_t uiReqId, stru_QUIL_LIST *pstruFiles, const char *pcOutPath) {
    // Journaled ahead of the empty check, so a refused call leaves an entry too.
    nqd::record(__func__, {jsonNumber(uiReqId), nqd::PathList(pstruFiles), jsonText(pcOutPath)});
    if (nqd::Empty(pstruFiles)) {
        // A refusal ends here: no id is added, no hook runs and a scripted result is not
        // consulted.
        return -1;
    }
    {
        // The inner block frees the mutex before the hook runs. A hook may call converting() or
        // NQ_StopFormat, which take the same non-recursive mutex and would deadlock otherwise.
        std::lock_guard<std::mutex> lock(nqd::S().mutex);
        // Added before the hook, so the hook already sees the conversion as running. Starting the
        // same id twice keeps one entry, and one stop removes it.
        nqd::S().formats.insert(uiReqId);
    }
    nqd::runHook(__func__);
    return nqd::resultFor(__func__);
}

// -1 for a request id without a running conversion.
int NQ_StopFormat(uint32_t uiReqId) {
    nqd::record(__func__, {jsonNumber(uiReqId)});
    bool known;
    {
        std::lock_guard<std::mutex> lock(nqd::S().mutex);
        // erase returns how many ids it removed, 1 or 0, so looking up and removing happen in one
        // step under the lock.
        known = nqd::S().formats.erase(uiReqId) != 0;
    }
    const int scripted = nqd::resultFor(__func__);
    // A non-zero scripted result wins, though the id has been removed by then. With nothing
    // scripted but 0, stopping a started id 7 gives 0 and stopping it again gives -1.
    return scripted != 0 ? scripted : (known ? 0 : -1);
}

int NQ_CollectPeerLogFile(uint32_t uiReqId, const char *pcDid, const char *pcLocalPath) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcLocalPath)});
}

int NQ_DownOneCloudJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcFileId), jsonText(pcFileTime)});
}
int NQ_DownOneCloudFaceFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcFileId), jsonText(pcFileTime)});
}
int NQ_DownOneCloudPtzJpgFile(uint32_t uiReqId, const char *pcDid, const char *pcFileId) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcFileId)});
}
int NQ_CancleDownCloudJpgFile(uint32_t uiReqId) { return Answer(__func__, {jsonNumber(uiReqId)}); }

int NQ_GetPeerTfCardInf(uint32_t uiReqId, const char *pcDid) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid)});
}
int NQ_FormatPeerTfCard(uint32_t uiReqId, const char *pcDid) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid)});
}

int NQ_Get_AIGroupList(uint32_t uiReqId, const char *pcDid) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid)});
}
int NQ_Create_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupName) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcGroupName)});
}
int NQ_Set_AIGroupInfo(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcNewName) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcGroupId), jsonText(pcNewName)});
}
int NQ_Delete_AIGroup(uint32_t uiReqId, const char *pcDid, const char *pcGroupId) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcGroupId)});
}
int NQ_AI_GetFaceLabelList(uint32_t uiReqId, const char *pcDid, int iPageNo, int iPageSize, const char *pcGroupId) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iPageNo), jsonNumber(iPageSize),
                             jsonText(pcGroupId)});
}
int NQ_AI_DeleteFaceLabel(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruLabels) {
    // The list is walked while the arguments are built, before Answer runs the hook, so the entry
    // shows the records as the caller passed them.
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), nqd::jsonList(nqd::kLabelId, pstruLabels)});
}
int NQ_AI_GetFaceListByGroupID(uint32_t uiReqId, const char *pcDid, const char *pcGroupId) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcGroupId)});
}
int NQ_AI_SetFaceInfo(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces, const char *pcLabelId) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), nqd::jsonList(nqd::kFaceInfo, pstruFaces),
                             jsonText(pcLabelId)});
}
int NQ_AddPicToLabel(uint32_t uiReqId, const char *pcDid, const char *pcGroupId, const char *pcLabelId,
                     const char *pcFileId) {
    return Answer(__func__,
                  {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcGroupId), jsonText(pcLabelId), jsonText(pcFileId)});
}
int NQ_AI_DeleteFaceInfo(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), nqd::jsonList(nqd::kFaceInfo, pstruFaces)});
}
int NQ_StartDeployAlarmFile(uint32_t uiReqId, const char *pcDid, stru_QUIL_LIST *pstruFaces) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), nqd::jsonList(nqd::kFaceInfo, pstruFaces)});
}
int NQ_UploadAIFaceJpgToServer(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath) {
    return Answer(__func__, {jsonNumber(uiTaskId), jsonText(pcDid), jsonText(pcLocalPath)});
}

int NQ_GetAIBumList(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, int iAlbumType, int iSortType,
                    int iPicSize, int iPageNo, int iPageSize) {
    // Arguments are journaled in signature order. The five integers in a row share one type, so
    // the compiler would not notice two of them swapped.
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcFromDate), jsonNumber(iAlbumType),
                             jsonNumber(iSortType), jsonNumber(iPicSize), jsonNumber(iPageNo), jsonNumber(iPageSize)});
}
int NQ_GetAIBumPicList(uint32_t uiReqId, const char *pcDid, const char *pcDate, int iAlbumType, int iSortType,
                       int iPageNo, int iPageSize) {
    // There is no picture size here, so the page number sits at journal index 5, against 6 in
    // NQ_GetAIBumList.
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcDate), jsonNumber(iAlbumType),
                             jsonNumber(iSortType), jsonNumber(iPageNo), jsonNumber(iPageSize)});
}
int NQ_GetAIBumCanlender(uint32_t uiReqId, const char *pcDid, const char *pcFromDate, const char *pcEndDate,
                         int iAlbumType) {
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonText(pcFromDate), jsonText(pcEndDate),
                             jsonNumber(iAlbumType)});
}
int NQ_DeleteAIBum(uint32_t uiReqId, const char *pcDid, int iCmdType, const char *pcDate,
                   stru_QUIL_LIST *pstruFileIds) {
    // An empty or null id list is not refused here, unlike in the conversion export; it is
    // journaled and answered like any other call.
    return Answer(__func__, {jsonNumber(uiReqId), jsonText(pcDid), jsonNumber(iCmdType), jsonText(pcDate),
                             nqd::jsonList(nqd::kAlbumFileId, pstruFileIds)});
}

}  // extern "C"
