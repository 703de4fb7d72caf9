// Upload tasks: the exports queue a local file under the caller's task id; "CloudMng" hands it to the channel, reports
// the stored file to the platform (3612) and calls the application's result callback exactly once. For a sound file
// an accepted report is followed by its registration in the cloud sound list (4382).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "account/acc_store.h"
#include "cloud/cloud.h"
#include "cloud/cloud_thread.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_base.h"
#include "transport/tras_rsp.h"

namespace {

// Keeps a list of upload entries and moves each one on by at most one state per pass of a worker
// thread. AddTask fills an entry, Cloud_MngPass runs ProcFileUpdate on it, and two callbacks feed
// results back: Cloud_ProcFileUpLoadStatus when the channel is through with the file, and
// Cloud_RecvStoreFileInfRspData when the platform has answered the report. Both look the entry up
// by its task id. The entries are guarded by g_taskMutex. Finished entries are reused;
// CloudDestroy frees them and needs the worker stopped first.
struct UploadTask {
    // 1 while the entry belongs to a task, 0 when TakeFreeTask may hand it out again.
    // Cloud_TaskInUse adds these values up, so no other value may be stored here.
    uint32_t uiUsed;
    uint32_t uiState;         // 0 waiting, 1 uploading, 2 reporting, 3 finished
    uint32_t uiUploadStatus;  // 0 none yet, 1 stored, 2 failed
    // Set by Cloud_RecvStoreFileInfRspData; iReportCode has a meaning only after that.
    uint32_t uiAnswered;
    uint32_t uiSourceKind;  // 2: a local file
    uint32_t uiFileType;
    uint32_t uiTaskId;
    uint32_t uiFileSize;
    char acFileID[CLOUD_FILEID_LEN];
    char acBucket[CLOUD_BUCKET_LEN];
    char acPath[CLOUD_PATH_LEN];
    char acLocalPath[CLOUD_LOCAL_PATH_LEN];
    char acDid[CLOUD_DID_LEN];
    // Heap copy owned by the entry, nullptr when the caller gave no description.
    char *pcDesc;
    // Time of the last report attempt. With 0 the elapsed time exceeds both limits below, so the
    // next step happens without waiting.
    int64_t llLastReport;
    // Time of queueing, sent to the platform as StartTime.
    int64_t llStart;
    int iReportCode;
    bool bReportSent;  // a registry entry of the task id may be ours
};

// A report that could not be sent at second 1000 is tried again at 1006, since this limit must be
// exceeded. One that was sent at 1000 is given up at 1006 too, since kReportWaitS need only be
// reached.
constexpr int64_t kReportRetryS = 5;
constexpr int64_t kReportWaitS = 6;

std::mutex g_taskMutex;  // the upload-task lock
std::vector<UploadTask *> g_tasks;
std::atomic<PFUN_NQ_UploadFileRsp> g_pfunResult{nullptr};
std::atomic<bool> g_bInit{false};
CloudThread g_thread;

// AddTask still accepts a type outside these four, but its task ends with result -1.
bool SendsFile(uint32_t uiFileType) {
    return uiFileType == CLOUD_FILE_LOG || uiFileType == CLOUD_FILE_AIFACE || uiFileType == CLOUD_FILE_PTZ ||
           uiFileType == CLOUD_FILE_SOUND;
}

// Under the task lock: the first free entry, or a new one appended.
UploadTask *TakeFreeTask() {
    // Entries stay in the list after use, so it grows only when every entry is taken.
    for (UploadTask *t : g_tasks) {
        if (t->uiUsed == 0) {
            return t;
        }
    }
    auto *t = static_cast<UploadTask *>(Quil_MallocClr(sizeof(UploadTask)));
    if (t != nullptr) {
        g_tasks.push_back(t);
    }
    return t;
}

// Under the task lock.
UploadTask *FindTask(uint32_t uiTaskId) {
    for (UploadTask *t : g_tasks) {
        // A finished entry still matches until the next pass clears uiUsed. If an id was queued
        // twice, the entry earlier in the list is found.
        if (t->uiUsed == 1 && t->uiTaskId == uiTaskId) {
            return t;
        }
    }
    return nullptr;
}

int AddTask(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath, const char *pcDesc, uint32_t uiFileType,
            const char *pcWhat) {
    std::lock_guard<std::mutex> lock(g_taskMutex);
    UploadTask *t = TakeFreeTask();
    if (t == nullptr) {
        CLOUD_LOG(QUIL_LOG_ERR, "taskid %u: no memory for the upload", uiTaskId);
        return 0;
    }
    // The assignment below overwrites the pointer, so the text must go first. An entry that went
    // through the last state holds nullptr here, which free() accepts.
    free(t->pcDesc);
    *t = UploadTask{};
    t->uiSourceKind = 2;
    t->uiFileType = uiFileType;
    t->uiTaskId = uiTaskId;
    t->llStart = Quil_Time();
    Acc_CopyText(t->acDid, sizeof(t->acDid), pcDid, CLOUD_DID_LEN - 1);
    Acc_CopyText(t->acLocalPath, sizeof(t->acLocalPath), pcLocalPath, CLOUD_LOCAL_PATH_LEN - 1);
    if (pcDesc != nullptr) {
        t->pcDesc = strdup(pcDesc);
    }
    if (!SendsFile(uiFileType)) {
        // No file data can be sent for such a type: the upload ends as failed on the next pass, with no address
        // request and no PUT.
        CLOUD_LOG(QUIL_LOG_ERR, "taskid %u file type %u can't be uploaded", uiTaskId, uiFileType);
        // Starting in state 1 skips the network check and the file check of state 0. The first
        // pass moves the entry to state 2, the second calls the result callback with -1, the third
        // frees the entry for reuse.
        t->uiState = 1;
        t->uiUploadStatus = 2;
    }
    // The lock has been held since TakeFreeTask, so no pass and no callback sees the entry marked
    // but half filled.
    t->uiUsed = 1;
    CLOUD_LOG(QUIL_LOG_INFO, "taskid %u handle %p send %s %s", uiTaskId, static_cast<void *>(t), pcWhat,
              t->acLocalPath);
    return 0;
}

// Builds the report text. The task id serves as request id, which is how the answer finds the
// entry again. Returns nullptr when the envelope or its body can't be made; the caller releases
// the text with free().
char *BuildFileInfReq(const UploadTask *t) {
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x36, 0x12, t->uiTaskId);
    ST_KESTA_JSON *b = e != nullptr ? Acc_ReqBody(e) : nullptr;
    if (b == nullptr) {
        Kesta_Json_Delete(e);
        return nullptr;
    }
    stru_QUIL_SYSTIME st = {};
    Quil_TimetoSysTime(t->llStart, &st);
    char acStart[32];
    std::snprintf(acStart, sizeof(acStart), "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond);
    Acc_JsonAddNum(b, "FileType", t->uiFileType);
    Acc_JsonAddText(b, "FileID", t->acFileID);
    Acc_JsonAddText(b, "StartTime", acStart);
    // Tasks from Cloud_UploadDescFile have no DID, and their report leaves the field out.
    if (t->acDid[0] != '\0') {
        Acc_JsonAddText(b, "DID", t->acDid);
    }
    Acc_JsonAddText(b, "Path", t->acPath);
    Acc_JsonAddText(b, "Bucket", t->acBucket);
    Acc_JsonAddNum(b, "FileSize", t->uiFileSize);
    if (t->pcDesc != nullptr) {
        Acc_JsonAddText(b, "Description", t->pcDesc);
    }
    ST_KESTA_JSON *enc = Kesta_Json_CreateObject();
    if (enc != nullptr) {
        Acc_JsonAddText(enc, "EncType", "0");
        Acc_JsonAddText(enc, "EncKey", "0");
        Acc_JsonAddText(enc, "EncLoad", "0");
        Kesta_Json_AddItemToObject(b, "EncInfo", enc);
    }
    return Cloud_PrintJson(e);
}

// Registers an uploaded sound file in the cloud sound list; its answer goes to the common callback.
void RegisterSound(uint32_t uiFileSize, const char *pcFileID, const char *pcLocalPath, const char *pcDesc) {
    stru_NQ_CLOUD_SOUND_NODE struNode = {};
    struNode.uiFileSize = uiFileSize;
    ST_KESTA_JSON *d = pcDesc != nullptr ? Kesta_Json_ParseWithLength(pcDesc, std::strlen(pcDesc)) : nullptr;
    struNode.uiSoundType = static_cast<uint32_t>(Acc_JsonInt(d, "SoundType"));
    Kesta_Json_Delete(d);
    Acc_CopyText(struNode.acFileID, sizeof(struNode.acFileID), pcFileID, 63);
    // The shown name is the last path component: "/mnt/a/bell.wav" gives "bell.wav", and a path
    // without a slash is used whole.
    const char *pcSlash = std::strrchr(pcLocalPath, '/');
    Acc_CopyText(struNode.acShowName, sizeof(struNode.acShowName), pcSlash != nullptr ? pcSlash + 1 : pcLocalPath, 63);
    stru_QUIL_LIST struList = {};
    auto *pstruLink = reinterpret_cast<stru_QUIL_LIST_NODE *>(&struNode.struNode);
    Quil_list_NodeInit(pstruLink, &struNode);
    Quil_List_NodeAddTail(&struList, pstruLink);
    // A fresh id keeps the answer of this request apart from the upload task, whose result is
    // already decided.
    uint32_t uiReqId = Quil_GetSessionId();
    int iRet = NQ_AddCloudSoundFile(uiReqId, &struList);
    // The node lives on this stack frame, so it is unlinked before the function returns.
    Quil_list_NodeRmv(&struList, pstruLink);
    CLOUD_LOG(QUIL_LOG_INFO, "reqid %u add cloud sound file %s ret %d", uiReqId, struNode.acShowName, iRet);
}

// Under the task lock; the lock is released for the channel call and the application callback.
void ProcFileUpdate(UploadTask *t, std::unique_lock<std::mutex> &lock) {
    int64_t llNow = Quil_Time();
    switch (t->uiState) {
        case 0: {
            stru_TRAS_BASE *pstruBase = TrasBase_PeekBase();
            uint8_t ucNet = pstruBase != nullptr ? TRAS_FLAG_GET(pstruBase->ucNetType) : TRAS_NET_NONE;
            // Without a usable network the task just stays in state 0 and is looked at again on
            // the next pass; there is no time limit on this wait.
            if (ucNet == TRAS_NET_NONE || ucNet == TRAS_NET_LOCAL_ONLY || t->uiSourceKind != 2) {
                return;
            }
            // The state moves on before the checks, so each early return below only has to set
            // status 2 and case 1 ends the task on the next pass.
            t->uiState = 1;
            t->llLastReport = 0;
            stru_QUIL_FILE_STAT st = {};
            if (Quil_FileStat(t->acLocalPath, &st) != 0) {
                CLOUD_LOG(QUIL_LOG_ERR, "Local file get info err, file :%s", t->acLocalPath);
                t->uiUploadStatus = 2;
                return;
            }
            if (st.ullSize > UINT32_MAX) {
                // The request's Content-Length and the report carry 32 bits.
                CLOUD_LOG(QUIL_LOG_ERR, "Local file too large, file :%s", t->acLocalPath);
                t->uiUploadStatus = 2;
                return;
            }
            t->uiFileSize = static_cast<uint32_t>(st.ullSize);
            if (Cloud_ChanIsRunning() == 0) {
                CLOUD_LOG(QUIL_LOG_ERR, "cloud does not run");
                t->uiUploadStatus = 2;
                return;
            }
            // The values are copied so that nothing of the entry is read while the lock is open.
            uint32_t uiTaskId = t->uiTaskId;
            uint32_t uiType = t->uiFileType;
            uint32_t uiSize = t->uiFileSize;
            std::string path = t->acLocalPath;
            std::string did = t->acDid;
            std::string desc = t->pcDesc != nullptr ? t->pcDesc : "";
            // Cloud_ProcFileUpLoadStatus locks the same mutex, which is not recursive: a status
            // delivered from inside this call would deadlock if the lock were held.
            lock.unlock();
            int iRet = Cloud_ChanSendLocalFile(uiTaskId, uiType, uiSize, path.c_str(), did.c_str(),
                                               desc.empty() ? nullptr : desc.c_str(), Cloud_ProcFileUpLoadStatus);
            lock.lock();
            if (iRet != 0) {
                CLOUD_LOG(QUIL_LOG_ERR, "call fun:(%s) err<%d>", "Quil_MemAlloc", iRet);
                t->uiUploadStatus = 2;
            }
            return;
        }
        case 1:
            // llLastReport is 0 after state 0, so the first report goes out as soon as the file is
            // stored. The limit only spaces out further attempts after a failed send.
            if (t->uiUploadStatus == 1 && llNow - t->llLastReport > kReportRetryS) {
                char *pcText = BuildFileInfReq(t);
                int iRet = -1;
                // The answer callback is registered before sending, so a quick answer finds it.
                // The lock stays held over the send, so that answer also waits until uiState is 2;
                // in state 1 it would be dropped.
                if (pcText != nullptr && Tras_AddRspCbNode(t->uiTaskId, Cloud_RecvStoreFileInfRspData) != nullptr) {
                    iRet = TrasLink_SendMsg(0x36, 0x12, pcText, static_cast<uint32_t>(std::strlen(pcText)));
                    if (iRet > 0) {
                        t->uiUploadStatus = 0;
                        t->uiState = 2;
                        t->bReportSent = true;
                    } else {
                        Tras_TakeRspCbNode(t->uiTaskId);
                    }
                }
                free(pcText);
                t->llLastReport = llNow;
                CLOUD_LOG(QUIL_LOG_INFO, "taskid %u send upload file data reqt ,type :%d", t->uiTaskId,
                          static_cast<int>(t->uiFileType));
            } else if (t->uiUploadStatus == 2) {
                // With the time set back to 0 the wait in case 2 has already run out, so the next
                // pass ends the task with -1.
                t->llLastReport = 0;
                t->uiState = 2;
            }
            return;
        case 2: {
            bool bDone = false;
            int iResult = -1;
            // The answer is tested before the time, so one that came in just before this pass
            // counts even if the wait is over.
            if (t->uiAnswered != 0) {
                bDone = true;
                iResult = t->iReportCode == 0 ? 0 : -1;
                CLOUD_LOG(QUIL_LOG_INFO, "taskid %u update fileinfo ok type :%d", t->uiTaskId,
                          static_cast<int>(t->uiFileType));
            } else if (llNow - t->llLastReport >= kReportWaitS) {
                // After a failed upload no report was registered, and an entry found under this id
                // would belong to someone else.
                if (t->bReportSent) {
                    Tras_TakeRspCbNode(t->uiTaskId);
                }
                bDone = true;
            }
            if (!bDone) {
                return;
            }
            // Set before the lock opens, so the callback can't be called a second time for this
            // task.
            t->uiState = 3;
            uint32_t uiTaskId = t->uiTaskId;
            std::string fileId = iResult == 0 ? t->acFileID : "";
            bool bSound = iResult == 0 && t->uiFileType == CLOUD_FILE_SOUND;
            uint32_t uiSize = t->uiFileSize;
            std::string path = t->acLocalPath;
            std::string desc = t->pcDesc != nullptr ? t->pcDesc : "";
            // The callback may queue another upload, and AddTask takes this lock.
            lock.unlock();
            // The outcome of the registration is only logged; the application still gets 0 for the
            // upload.
            if (bSound) {
                RegisterSound(uiSize, fileId.c_str(), path.c_str(), desc.c_str());
            }
            PFUN_NQ_UploadFileRsp pfun = g_pfunResult.load();
            if (pfun != nullptr) {
                pfun(uiTaskId, iResult, fileId.c_str());
            }
            lock.lock();
            return;
        }
        // State 3: the entry becomes free one pass after the callback. Its memory stays in g_tasks
        // for the next task.
        default:
            CLOUD_LOG(QUIL_LOG_INFO, "taskid %u send over", t->uiTaskId);
            free(t->pcDesc);
            t->pcDesc = nullptr;
            t->uiFileSize = 0;
            t->uiUsed = 0;
            return;
    }
}

void MngTask() {
    while (g_thread.Running()) {
        Cloud_MngPass();
        Quil_Sleep(50);
    }
}

// The mark is set whatever Cloud_ResInit returns, so CloudDestroy does its work after a failed
// init as well.
int CloudInit(const char *, const char *) {
    g_bInit.store(true);
    return Cloud_ResInit();
}

int CloudStart() {
    if (!g_bInit.load()) {
        return -1;
    }
    if (g_thread.Start("CloudMng", MngTask) != 0) {
        return -1;
    }
    Cloud_ResStart();
    Cloud_ChanStart();
    CLOUD_LOG(QUIL_LOG_INFO, "cloud task start ok");
    return 0;
}

int CloudStop() {
    // The worker is joined before the resource and channel parts stop, so no pass is still using
    // them. A second stop finds the thread not running and does nothing.
    if (g_thread.Stop()) {
        Cloud_ResStop();
        Cloud_ChanStop();
        CLOUD_LOG(QUIL_LOG_INFO, "cloud task stop ok");
    }
    return 0;
}

int CloudDestroy() {
    // The exchange lets just one call clean up. Tasks still open are dropped without a result
    // callback.
    if (!g_bInit.exchange(false)) {
        return 0;
    }
    {
        std::lock_guard<std::mutex> lock(g_taskMutex);
        for (UploadTask *t : g_tasks) {
            free(t->pcDesc);
            free(t);
        }
        g_tasks.clear();
    }
    Cloud_ResDestroy();
    CLOUD_LOG(QUIL_LOG_INFO, "cloud task destroy ok");
    return 0;
}

const stru_NQ_MODULE kCloudModule = {"cloud", CloudInit, CloudStart, CloudStop, CloudDestroy};
// Registers the module during static initialization; the variable exists for that side effect.
[[maybe_unused]] const bool g_bRegistered = NqCore_RegisterModule(NQ_MOD_CLOUD, &kCloudModule, nullptr) == 0;

}  // namespace

void Cloud_MngPass(void) {
    std::unique_lock<std::mutex> lock(g_taskMutex);
    // Indexes, not iterators: an export may append while the lock is released for a callback.
    for (size_t i = 0; i < g_tasks.size(); ++i) {
        // The list holds pointers, so the entry stays where it is when an append moves the
        // vector's storage.
        UploadTask *t = g_tasks[i];
        if (t->uiUsed == 1) {
            ProcFileUpdate(t, lock);
        }
    }
}

// Counts free entries too; Cloud_TaskInUse gives the open ones.
uint32_t Cloud_TaskCount(void) {
    std::lock_guard<std::mutex> lock(g_taskMutex);
    return static_cast<uint32_t>(g_tasks.size());
}

uint32_t Cloud_TaskInUse(void) {
    std::lock_guard<std::mutex> lock(g_taskMutex);
    uint32_t n = 0;
    for (UploadTask *t : g_tasks) {
        n += t->uiUsed;
    }
    return n;
}

int Cloud_RecvStoreFileInfRspData(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    // An answer without CODE counts as refused, with -1.
    int iCode = Kesta_Json_GetObjectItem(pstruMsg, "CODE") != nullptr ? Acc_JsonInt(pstruMsg, "CODE") : -1;
    {
        std::lock_guard<std::mutex> lock(g_taskMutex);
        UploadTask *t = FindTask(uiReqId);
        // An answer for a task that already gave up waiting is ignored, but its message is still
        // deleted below.
        if (t != nullptr && t->uiState == 2) {
            t->iReportCode = iCode;
            t->uiAnswered = 1;
        }
    }
    if (iCode != 0) {
        CLOUD_LOG(QUIL_LOG_ERR, "taskid %u recv code %u", uiReqId, static_cast<uint32_t>(iCode));
    }
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

void Cloud_ProcFileUpLoadStatus(uint32_t uiTaskId, uint32_t uiStatus, const char *pcFileID, const char *pcBucket,
                                const char *pcPath) {
    std::lock_guard<std::mutex> lock(g_taskMutex);
    UploadTask *t = FindTask(uiTaskId);
    if (t == nullptr) {
        return;
    }
    // Every status other than CLOUD_CHAN_DONE fails the upload. The three texts are needed for the
    // report, so they are filled in before the status turns to 1.
    if (uiStatus == CLOUD_CHAN_DONE) {
        Acc_CopyText(t->acFileID, sizeof(t->acFileID), pcFileID, CLOUD_FILEID_LEN - 5);
        Acc_CopyText(t->acBucket, sizeof(t->acBucket), pcBucket, CLOUD_BUCKET_LEN - 5);
        Acc_CopyText(t->acPath, sizeof(t->acPath), pcPath, CLOUD_PATH_LEN - 1);
        t->uiUploadStatus = 1;
    } else {
        t->uiUploadStatus = 2;
    }
    CLOUD_LOG(QUIL_LOG_INFO, "taskid %u recv upload file status %u fid %s", uiTaskId, uiStatus, t->acFileID);
}

int Cloud_UploadBussJpgFile(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath, uint32_t uiFileType) {
    return AddTask(uiTaskId, pcDid, pcLocalPath, nullptr, uiFileType, "ptz jpgfile");
}

int Cloud_UploadDescFile(uint32_t uiTaskId, const char *pcLocalPath, const char *pcDesc, uint32_t uiFileType) {
    return AddTask(uiTaskId, "", pcLocalPath, pcDesc, uiFileType, uiFileType == CLOUD_FILE_SOUND ? "sound file" : "log file");
}

// The pointer is read when a task ends, so a new callback also serves tasks queued earlier;
// nullptr turns the results off.
int NQ_SetUploadFileRspFunc(PFUN_NQ_UploadFileRsp pfunCb) {
    g_pfunResult.store(pfunCb);
    return 0;
}

int NQ_UploadPtzJpgToServer(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath) {
    return Cloud_UploadBussJpgFile(uiTaskId, pcDid, pcLocalPath, CLOUD_FILE_PTZ);
}

int NQ_UploadAIFaceJpgToServer(uint32_t uiTaskId, const char *pcDid, const char *pcLocalPath) {
    return Cloud_UploadBussJpgFile(uiTaskId, pcDid, pcLocalPath, CLOUD_FILE_AIFACE);
}

int NQ_UploadLocalJpgToServer(uint32_t uiTaskId, const char *pcDid, uint32_t uiFileType, const char *pcLocalPath) {
    return Cloud_UploadBussJpgFile(uiTaskId, pcDid, pcLocalPath, uiFileType);
}

int NQ_UploadLocalLogToServer(uint32_t uiTaskId, const char *pcLocalPath, const char *pcDesc) {
    return Cloud_UploadDescFile(uiTaskId, pcLocalPath, pcDesc, CLOUD_FILE_LOG);
}

// pcText goes out as the report's Description and is later parsed by RegisterSound for its
// SoundType.
int NQ_UploadSoundFile(uint32_t uiTaskId, const char *pcLocalPath, const char *pcText) {
    return Cloud_UploadDescFile(uiTaskId, pcLocalPath, pcText, CLOUD_FILE_SOUND);
}
