// Cloud file downloads: one small file (picture, face picture, preset picture, alarm sound) by FileID ("3618") or by
// time ("361C", cached in <hhmmss>.des), fetched with one GET over TLS into cloud/<DID>/<day>/<FileID>.data.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "media/cloud/md_cloud_session.h"
#include "transport/link_seam.h"
#include "transport/tras_rsp.h"

// Downloads small files as tasks that move from init through URL request, connect and read to
// close. The cloud_block thread works a task while it is connecting; cloud_unblock works the other
// states, so a state change is also the handover between threads. URL answers arrive through
// response callbacks that find their task by request ID. The task list is shared and guarded by
// the cloud mutex, while slow steps run outside it. Each closed task yields one result, which is
// passed to the application's callback once its slot is free again.
#define CL_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "MD_CLOUD", (level), __VA_ARGS__)

namespace {

// FT_CONNECT belongs to Md_Cloud_ProcBlockFileTask, the states after FT_FREE otherwise to
// Md_Cloud_ProcFileTaskCloseStatus. A step may touch a task only while its state belongs to that
// side.
enum { FT_FREE = 0, FT_INIT = 1, FT_GETURL = 2, FT_CONNECT = 3, FT_RUN = 4, FT_CLOSE = 6 };

// A slot that is cleared and reused, not deleted, between requests. Raw pointers to it stay valid
// outside the mutex because the list holds it by unique_ptr and drops it only in
// Md_Cloud_File_Destroy.
struct FileTask {
    uint32_t uiUsed = 0;
    // Set while this task holds a share of ucUrlCount. The share is kept through connect and read,
    // and CloseStep gives it back.
    uint32_t uiCounted = 0;
    uint32_t uiByTime = 0;
    uint32_t uiReqId = 0;
    uint32_t uiState = FT_FREE;
    uint32_t uiCancel = 0;
    uint32_t uiFileType = 0;
    // Bytes collected in aucBuf while the answer header is still incomplete.
    uint32_t uiHead = 0;
    uint32_t uiRetry = 0;
    char acDid[37] = {};
    char acTime[24] = {};
    char acDay[16] = {};
    QUIL_FILE hFile = nullptr;
    uint8_t aucBuf[MD_CLOUD_RECV_BUF] = {};
    char acLocal[1024] = {};
    // Start of the current wait: creation, then the URL request, then the connect phase. The 120
    // limits are measured from it.
    int64_t llUrlTime = 0;
    int32_t iUrlState = URL_NONE;
    // Heap strings owned by the task; clearing the struct does not free them, so they must be
    // freed before that.
    char *pcPath = nullptr, *pcHost = nullptr, *pcSign = nullptr;
    char acFileId[40] = {};
    stru_MD_CLOUD_CONN struConn{};
    // Expected and received bytes. Success needs uiLen above 0 and uiGot at least as large, which
    // CloseStep tests.
    uint32_t uiLen = 0, uiGot = 0;
};

struct Files {
    std::deque<std::unique_ptr<FileTask>> tasks;
    uint8_t ucUrlCount = 0;  // tasks in their URL phase; changed by cloud_unblock only
};
Files g_files;

void Copy(char *pcDst, size_t uiSize, const char *pcSrc) { std::snprintf(pcDst, uiSize, "%s", pcSrc ? pcSrc : ""); }

// Acquire here pairs with release in SetSt: a thread that sees a new state also sees what was
// written to the task before it, such as the connection handed over with FT_RUN.
uint32_t St(const FileTask *t) { return __atomic_load_n(&t->uiState, __ATOMIC_ACQUIRE); }
void SetSt(FileTask *t, uint32_t v) { __atomic_store_n(&t->uiState, v, __ATOMIC_RELEASE); }

// Call with the mutex held. Free slots are skipped, as their request ID means nothing; if two
// tasks share an ID, the first in the list is found.
FileTask *FindTask(uint32_t uiReqId) {
    for (auto &p : g_files.tasks) {
        if (p->uiUsed != 0 && p->uiReqId == uiReqId) return p.get();
    }
    return nullptr;
}

// Builds the path without creating it; false means no cache path is set.
bool DayDir(const FileTask *t, std::string *out) {
    char acCache[512];
    if (Cfg_GetCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == 0) return false;
    *out = std::string(acCache) + "/cloud/" + t->acDid + "/" + t->acDay;
    return true;
}

bool MakeDirs(const FileTask *t) {
    char acCache[512];
    if (Cfg_GetCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == 0) return false;
    std::string d = std::string(acCache) + "/cloud";
    Quil_DirMake(d.c_str(), 511);
    d += std::string("/") + t->acDid;
    Quil_DirMake(d.c_str(), 511);
    d += std::string("/") + t->acDay;
    // Only the last level's result counts, since it cannot be created when a level above it is
    // missing.
    return Quil_DirMake(d.c_str(), 511) == 0;
}

// Reads the time of day after the 10-character day, so " 07:08:09" gives 070809.des. A day alone,
// exactly 10 characters long, counts as midnight and gives 000000.des; other text that does not
// parse gives an empty string, which callers take as no cache entry.
std::string TimeDes(const FileTask *t) {
    std::string dir;
    unsigned h = 0, m = 0, s = 0;
    if (!DayDir(t, &dir) || std::sscanf(t->acTime + 10, " %02u:%02u:%02u", &h, &m, &s) != 3) {
        if (std::strlen(t->acTime) != 10 || !DayDir(t, &dir)) return "";
    }
    char name[16];
    std::snprintf(name, sizeof(name), "%02u%02u%02u", h % 100, m % 100, s % 100);
    return dir + "/" + name + ".des";
}

// Leaves acLocal empty if the FileID is no valid file name or there is no cache path; callers end
// or fail the task on that. The check is repeated here because the ID may come from a .des file or
// an answer.
void SetLocal(FileTask *t) {
    std::string dir;
    t->acLocal[0] = 0;
    if (Quil_IdCheck(QUIL_ID_FILENAME, t->acFileId) == 0 && DayDir(t, &dir)) {
        std::snprintf(t->acLocal, sizeof(t->acLocal), "%s/%s.data", dir.c_str(), t->acFileId);
    }
}

// SEQID carries the request ID, by which the answer finds its task. The caller releases the text
// with Kesta_Json_DePrint.
char *Request(const char *pcMethod, uint32_t uiSeq, const FileTask *t) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString(pcMethod));
    Kesta_Json_AddItemToObject(o, "SEQID", Kesta_Json_CreateStrWithNum(uiSeq));
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    if (t->uiByTime) {
        Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(t->acDid));
        Kesta_Json_AddItemToObject(b, "Date", Kesta_Json_CreateString(t->acTime));
    } else {
        Kesta_Json_AddItemToObject(b, "FileType", Kesta_Json_CreateStrWithNum(t->uiFileType));
        Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(t->acDid));
        Kesta_Json_AddItemToObject(b, "FileID", Kesta_Json_CreateString(t->acFileId));
    }
    Kesta_Json_AddItemToObject(o, "BODY", b);
    char *pc = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    return pc;
}

int RecvByFileId(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);
int RecvByTime(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg);

// Decides from the disk cache whether the network is needed. The task either closes at once or
// takes a share of the URL count and moves to FT_GETURL.
void InitStep(FileTask *t) {
    // The task stays in FT_INIT and is tried again next pass. A count of 16 still passes, so up to
    // 17 tasks can hold a share.
    if (g_files.ucUrlCount > 16) return;
    if (!MakeDirs(t)) {
        SetSt(t, FT_CLOSE);
        return;
    }
    if (t->acFileId[0] == 0) {
        // Stays set even if the .des file supplies the FileID, so when the .data file is missing
        // the URL is still requested by time.
        t->uiByTime = 1;
        std::string des = TimeDes(t);
        char *pc = nullptr;
        // No usable .des file, or an empty one, means this time has not been looked up yet.
        int n = des.empty() ? -1 : Quil_FileLoad(des.c_str(), &pc);
        if (n <= 0) {
            std::free(pc);
            t->uiCounted = 1;
            g_files.ucUrlCount++;
            SetSt(t, FT_GETURL);
            return;
        }
        std::string text(pc, static_cast<size_t>(n));
        std::free(pc);
        // A cached failure ("E:<code>", or the bare "2018" of older caches) means there is no file at that time.
        if (text.compare(0, 2, "E:") == 0 || text == "2018") {
            SetSt(t, FT_CLOSE);
            return;
        }
        Copy(t->acFileId, sizeof(t->acFileId), text.c_str());
    }
    SetLocal(t);
    if (t->acLocal[0] == 0) {
        SetSt(t, FT_CLOSE);
        return;
    }
    int64_t size = Quil_FileSize(t->acLocal);
    if (size > 0) {
        // Equal, non-zero counts make CloseStep report success for a file already on disk, without
        // any transfer.
        t->uiLen = t->uiGot = static_cast<uint32_t>(size);
        CL_LOG(QUIL_LOG_INFO, "file session %u fileid %s exist", t->uiReqId, t->acFileId);
        SetSt(t, FT_CLOSE);
        return;
    }
    CL_LOG(QUIL_LOG_INFO, "file session %u fileid %s get url ", t->uiReqId, t->acFileId);
    t->uiCounted = 1;
    g_files.ucUrlCount++;
    SetSt(t, FT_GETURL);
}

// Runs under the mutex, because the answer callbacks change the same URL state and strings.
void GetUrlStep(FileTask *t) {
    const int64_t now = Quil_Time();
    switch (t->iUrlState) {
        case URL_NONE: {
            t->iUrlState = URL_ASKED;
            t->llUrlTime = now;
            char *pc = Request(t->uiByTime ? "361C" : "3618", t->uiReqId, t);
            int iRet = -1;
            if (pc != nullptr &&
                Tras_AddRspCbNode(t->uiReqId, t->uiByTime ? RecvByTime : RecvByFileId) != nullptr) {
                // The two numbers are the method name split into bytes: "361C" goes out as 0x36
                // and 0x1C.
                iRet = TrasLink_SendMsg(0x36, t->uiByTime ? 0x1C : 0x18, pc, static_cast<uint32_t>(std::strlen(pc)));
                if (iRet <= 0) Tras_TakeRspCbNode(t->uiReqId);
            }
            Kesta_Json_DePrint(pc);
            CL_LOG(QUIL_LOG_INFO, "file session %u start get fileUrl ret %d", t->uiReqId, iRet);
            break;
        }
        case URL_ASKED:
            if (now - t->llUrlTime > 120) {
                CL_LOG(QUIL_LOG_INFO, "file session %u get file url timeout", t->uiReqId);
                SetSt(t, FT_CLOSE);
            }
            break;
        case URL_HOST:
            // Restarts the clock, so the connect phase gets its own limit and does not inherit the
            // time spent waiting for the URL.
            t->llUrlTime = now;
            CL_LOG(QUIL_LOG_INFO, "file session %u get url ok", t->uiReqId);
            SetSt(t, FT_CONNECT);
            break;
        case URL_FAILED: {
            // A failed request by FileID is final; only requests by time are repeated.
            if (!t->uiByTime) {
                SetSt(t, FT_CLOSE);
                break;
            }
            // The wait grows with the retries and counts from the last request: 2, 4, then 6
            // before the three repeats. After the third, it waits 8 and closes.
            if (now - t->llUrlTime < 2 * static_cast<int64_t>(t->uiRetry) + 2) break;
            const int64_t ft = Md_Cloud_TextToTime(t->acTime);
            // Repeats only while the file's time is at most 86400 back or cannot be parsed, and
            // fewer than 8 tasks hold a share. RecvByTime uses the same 86400 to decide when a
            // failure may be cached.
            if ((ft < 0 || now - ft <= 86400) && t->uiRetry < 3 && g_files.ucUrlCount < 8) {
                t->uiRetry++;
                t->iUrlState = URL_NONE;
            } else {
                SetSt(t, FT_CLOSE);
            }
            break;
        }
        default:
            break;
    }
}

// One read per pass. Until hFile is open, data is appended to aucBuf to complete the header;
// afterwards the whole buffer serves for body data, which goes straight to the file.
void RunStep(FileTask *t) {
    stru_MD_CLOUD_CONN *c = &t->struConn;
    uint8_t *buf = t->aucBuf + (t->hFile == nullptr ? t->uiHead : 0);
    const uint32_t room = t->hFile == nullptr ? MD_CLOUD_RECV_BUF - t->uiHead : MD_CLOUD_RECV_BUF;
    // A buffer full of header gives no room; this must count as an error, because a zero-length
    // read returns 0 and the task would wait for ever.
    int n = room > 0 ? Md_Cloud_ConnRead(c, buf, room, 0) : -1;
    if (n < 0) {
        CL_LOG(QUIL_LOG_INFO, "file session %u close errno %u", t->uiReqId, 0u);
        // Makes a broken transfer fail the success test in CloseStep.
        t->uiGot = 0;
        SetSt(t, FT_CLOSE);
        return;
    }
    if (n == 0) return;
    if (t->hFile == nullptr) {
        t->uiHead += static_cast<uint32_t>(n);
        const uint32_t h = t->uiHead > 4 ? Md_Cloud_HttpHeadLen(t->aucBuf, t->uiHead) : 0;
        if (h == 0) return;
        const int code = Md_Cloud_HttpStatus(t->aucBuf, h);
        if (code < 200 || code > 299) {
            CL_LOG(QUIL_LOG_INFO, "file session %u [%u %u] recv rsp code %d", t->uiReqId, t->uiHead, h, code);
            SetSt(t, FT_CLOSE);
            return;
        }
        CL_LOG(QUIL_LOG_INFO, "file session %u connect aws ok", t->uiReqId);
        char len[32];
        // The length is the only sign that the file is complete, so an answer without it, such as
        // a chunked one, ends the task.
        if (!Md_Cloud_HttpHeader(t->aucBuf, h, "Content-Length", len, sizeof(len))) {
            CL_LOG(QUIL_LOG_INFO, "file session %u can't find file len", t->uiReqId);
            SetSt(t, FT_CLOSE);
            return;
        }
        t->uiLen = static_cast<uint32_t>(std::strtoul(len, nullptr, 10));
        t->uiGot = 0;
        // Data goes to a .tmp name and is renamed when complete. InitStep takes any non-empty file
        // under the final name as finished, so a partial one must not appear there.
        std::string tmp = std::string(t->acLocal) + ".tmp";
        t->hFile = Quil_FileOpen(tmp.c_str(), QUIL_FILE_WRITE);
        if (t->hFile == nullptr) {
            CL_LOG(QUIL_LOG_ERR, "file session %u filename %s open fail ", t->uiReqId, t->acFileId);
            SetSt(t, FT_CLOSE);
            return;
        }
        // The read that completes the header may already hold body bytes: with 500 bytes received
        // and a header of 420, 80 go to the file.
        const uint32_t body = t->uiHead - h;
        if (body > 0) Quil_FileWrite(t->hFile, t->aucBuf + h, body);
        t->uiGot = body;
    } else {
        Quil_FileWrite(t->hFile, buf, static_cast<uint32_t>(n));
        t->uiGot += static_cast<uint32_t>(n);
    }
    // A length of 0 ends the transfer here as well, but CloseStep then reports it as
    // MD_CLOUD_NO_ANSWER.
    if (t->uiGot >= t->uiLen) {
        Quil_FileClose(t->hFile);
        t->hFile = nullptr;
        std::string tmp = std::string(t->acLocal) + ".tmp";
        Quil_FileRename(tmp.c_str(), t->acLocal);
        CL_LOG(QUIL_LOG_INFO, "file session %u filename %s recv ok", t->uiReqId, t->acFileId);
        SetSt(t, FT_CLOSE);
    }
}

// Holds its own copy of the path, so it outlives the slot, which is cleared before the callback
// runs.
struct Result {
    uint32_t uiReqId;
    std::string path;
    int iCode;
};

// The single exit for success, failure and cancel. It releases what the task owns and stores the
// result while acLocal is still valid, then clears the slot.
void CloseStep(FileTask *t, std::vector<Result> *out) {
    if (t->hFile != nullptr) Quil_FileClose(t->hFile);
    t->hFile = nullptr;
    Md_Cloud_ConnClose(&t->struConn);
    std::free(t->pcHost);
    std::free(t->pcPath);
    std::free(t->pcSign);
    t->pcHost = t->pcPath = t->pcSign = nullptr;
    const bool ok = t->uiLen != 0 && t->uiGot >= t->uiLen && t->acLocal[0] != 0;
    out->push_back({t->uiReqId, ok ? t->acLocal : "", ok ? 0 : MD_CLOUD_NO_ANSWER});
    if (t->uiCounted) g_files.ucUrlCount--;
    CL_LOG(QUIL_LOG_INFO, "file session %u recvlen %u file len %u close ok resv node cnt %u", t->uiReqId, t->uiGot,
           t->uiLen, g_files.ucUrlCount);
    // Drops a callback still waiting, so a late answer is not matched to a later task with the
    // same ID.
    Tras_TakeRspCbNode(t->uiReqId);
    // Clearing the slot marks it free, and Md_Cloud_CreatFileReq looks for free slots under this
    // mutex.
    Md_Cloud_Lock();
    *t = FileTask{};
    Md_Cloud_UnLock();
}

// Advances the connection by one step per pass. A connect that completes at once goes on to the
// request in the same pass; otherwise the task returns here after Md_Cloud_ConnCheck has updated
// the state. Failures leave the task in FT_CONNECT for another try, until the limit in
// Md_Cloud_ProcBlockFileTask closes it.
void ConnectStep(FileTask *t) {
    stru_MD_CLOUD_CONN *c = &t->struConn;
    if (t->pcPath == nullptr) return;
    if (c->ucConnState == CONN_IDLE) {
        CL_LOG(QUIL_LOG_INFO, "file session %u start connect aws", t->uiReqId);
        if (Md_Cloud_ConnectServer(c, t->pcHost, 0) != 0 || c->ucConnState != CONN_CONNECTED) return;
    }
    if (c->ucConnState == CONN_FAILED) {
        // Closing sets the state back to CONN_IDLE, which is what makes the next pass connect
        // again.
        Md_Cloud_ConnClose(c);
        CL_LOG(QUIL_LOG_INFO, "file session %u connect err ", t->uiReqId);
        return;
    }
    if (c->ucConnState != CONN_CONNECTED) return;
    char req[1500];
    if (t->pcSign != nullptr) {
        std::snprintf(req, sizeof(req), "GET /%s HTTP/1.1\r\nHost: %s\r\n%s\r\n\r\n", t->pcPath, t->pcHost, t->pcSign);
    } else {
        std::snprintf(req, sizeof(req), "GET /%s HTTP/1.1\r\nHost: %s\r\n\r\n", t->pcPath, t->pcHost);
    }
    // Called without the mutex, since the handshake may block for long and the other thread needs
    // the mutex meanwhile.
    const bool ok = Md_Cloud_SendReqMsg(c, req, 0) == 0;
    c->uiAttempt += 1;
    // After success the socket stays open although the state reads idle; from here the task state
    // decides what happens to it.
    c->ucConnState = CONN_IDLE;
    char acUrl[1300], acLog[1300];
    std::snprintf(acUrl, sizeof(acUrl), "https://%s/%s", t->pcHost, t->pcPath);
    Quil_LogUrl(acUrl, acLog, sizeof(acLog));
    CL_LOG(QUIL_LOG_INFO, "file session %u header %s ssl connect aws", t->uiReqId, acLog);
    if (ok) {
        t->uiHead = 0;
        Md_Cloud_Lock();
        // From this moment cloud_unblock may read on the connection, so the task must not be
        // touched afterwards; uiHead is reset before it for that reason.
        if (St(t) == FT_CONNECT) SetSt(t, FT_RUN);
        Md_Cloud_UnLock();
    }
}

// Path and host of an answer; false when they can't go into a request line.
bool TakeUrl(FileTask *t, const char *pcHost, const char *pcPath) {
    // Both parts are checked before the old strings are freed, so a refusal changes nothing. The
    // path comes without its leading slash, which the request format adds.
    if (!Md_Cloud_SafeText(pcHost) || Quil_IdCheck(QUIL_ID_URLPATH, pcPath) != 0) return false;
    std::free(t->pcHost);
    std::free(t->pcPath);
    t->pcHost = Quil_StrCpyAlloc(pcHost);
    t->pcPath = Quil_StrCpyAlloc(pcPath);
    return true;
}

// Takes over the message and deletes it at the end. Only a task in URL_ASKED accepts the answer,
// so a repeated or late one has no effect. The code is logged, but the URL fields decide the
// outcome.
int RecvByFileId(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    Md_Cloud_Lock();
    FileTask *t = FindTask(uiSeqId);
    if (t != nullptr && t->iUrlState == URL_ASKED) {
        CL_LOG(QUIL_LOG_INFO, "file session %u recv rsp code %d", uiSeqId, iCode);
        const ST_KESTA_JSON *d = Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "Data");
        const char *pcPath = "", *pcHost = "", *pcSha = "", *pcAuth = "", *pcDate = "";
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(d, "path"), &pcPath);
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(d, "Host"), &pcHost);
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(d, "x-amz-content-sha256"), &pcSha);
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(d, "Authorization"), &pcAuth);
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(d, "X-Amz-Date"), &pcDate);
        const bool bSigned = pcSha[0] != 0 || pcAuth[0] != 0 || pcDate[0] != 0;
        std::free(t->pcSign);
        t->pcSign = bSigned ? Md_Cloud_SignBlock(pcSha, pcDate, pcAuth) : nullptr;
        // An answer that brought signing values but no usable block fails; it must not go out as
        // an unsigned request.
        t->iUrlState = (!bSigned || t->pcSign != nullptr) && TakeUrl(t, pcHost, pcPath) ? URL_HOST : URL_FAILED;
        CL_LOG(QUIL_LOG_INFO, "file session %u rcv file url ok", uiSeqId);
    }
    Md_Cloud_UnLock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// Handles the answer to a request by time: it learns the FileID as well as the URL and records the
// outcome in the .des file, so the same time need not be asked again.
int RecvByTime(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode);
    Md_Cloud_Lock();
    FileTask *t = FindTask(uiSeqId);
    if (t == nullptr || t->iUrlState != URL_ASKED) {
        CL_LOG(QUIL_LOG_INFO, "file session %u can not find URL Node", uiSeqId);
        Md_Cloud_UnLock();
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    bool bHost = false;
    std::string fid;
    if (iCode != 0) {
        // Marked so that no FileID can be mistaken for it.
        fid = "E:" + std::to_string(iCode);
    } else {
        const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        const char *pcUrl = "", *pcFid = "";
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "DownUrl"), &pcUrl);
        Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "FileID"), &pcFid);
        const char *p = std::strstr(pcUrl, "://");
        p = p != nullptr ? p + 3 : pcUrl;
        const char *sl = std::strchr(p, '/');
        if (sl != nullptr && std::strlen(pcFid) < 36 && Quil_IdCheck(QUIL_ID_FILENAME, pcFid) == 0) {
            bHost = TakeUrl(t, std::string(p, sl).c_str(), sl + 1);
            fid = pcFid;
        }
    }
    const int64_t ft = Md_Cloud_TextToTime(t->acTime);
    // A FileID is cached right away. A failure is cached only when the file's time is more than
    // 86400 back, because a recent file may still turn up and a cached failure would hide it.
    if ((iCode == 0 && !fid.empty()) || (iCode != 0 && ft >= 0 && Quil_Time() - ft > 86400)) {
        std::string des = TimeDes(t);
        if (!des.empty()) Quil_FileSave(des.c_str(), fid.data(), static_cast<uint32_t>(fid.size()));
    }
    if (iCode == 0 && !fid.empty()) {
        Copy(t->acFileId, sizeof(t->acFileId), fid.c_str());
        SetLocal(t);
    }
    t->iUrlState = bHost && t->acLocal[0] != 0 ? URL_HOST : URL_FAILED;
    CL_LOG(QUIL_LOG_INFO, "file session %u rcv file url code %u", uiSeqId, static_cast<unsigned>(iCode));
    Md_Cloud_UnLock();
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

}  // namespace

// Checks the arguments and queues a task in FT_INIT; the outcome arrives later through the
// download callback. Returns -1 for bad arguments or when MD_CLOUD_FILE_TASKS tasks are in use.
int Md_Cloud_CreatFileReq(uint32_t uiReqId, const char *pcDid, const char *pcFileId, const char *pcFileTime,
                          uint32_t uiFileType) {
    const char *fid = pcFileId != nullptr ? pcFileId : "";
    const char *ft = pcFileTime != nullptr ? pcFileTime : "";
    char acDay[16] = {};
    if (ft[0] != 0) {
        // The day is the first 10 characters of the time; without a time, the first 8 of the
        // FileID take its place as directory name.
        std::snprintf(acDay, 11, "%s", ft);
    } else {
        std::snprintf(acDay, 9, "%s", fid);
    }
    // Ids and day become path components; the day is a calendar day, or (from a FileID) one valid component.
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || (fid[0] != 0 && (Quil_IdCheck(QUIL_ID_FILENAME, fid) != 0 ||
                                                                      std::strlen(fid) >= 32)) ||
        (ft[0] != 0 ? Quil_IdCheck(QUIL_ID_DAY, acDay) != 0 : Quil_IdCheck(QUIL_ID_FILENAME, acDay) != 0) ||
        (fid[0] == 0 && ft[0] == 0)) {
        return -1;
    }
    Md_Cloud_Lock();
    FileTask *t = nullptr;
    uint32_t used = 0;
    for (auto &p : g_files.tasks) {
        if (p->uiUsed != 0) {
            used++;
        } else if (t == nullptr) {
            t = p.get();
        }
    }
    if (used >= MD_CLOUD_FILE_TASKS) {
        Md_Cloud_UnLock();
        CL_LOG(QUIL_LOG_ERR, "proc file req num %u ", used);
        return -1;
    }
    if (t == nullptr) {
        // The list grows only when no free slot exists and does not shrink until it is destroyed.
        g_files.tasks.emplace_back(new FileTask);
        t = g_files.tasks.back().get();
        CL_LOG(QUIL_LOG_INFO, "total file node cnt %u ", static_cast<unsigned>(g_files.tasks.size()));
    }
    *t = FileTask{};
    // A zeroed connection has iSock 0, which would pass for an open socket.
    Md_Cloud_ConnReset(&t->struConn);
    t->uiUsed = 1;
    t->uiReqId = uiReqId;
    t->uiFileType = uiFileType;
    t->llUrlTime = Quil_Time();
    Copy(t->acTime, sizeof(t->acTime), ft);
    Copy(t->acDid, 33, pcDid);
    Copy(t->acFileId, 33, fid);
    Copy(t->acDay, sizeof(t->acDay), acDay);
    // Set last, so a task that shows FT_INIT has its fields filled.
    SetSt(t, FT_INIT);
    CL_LOG(QUIL_LOG_INFO, "file session %u get peer %s fileid %s filetime %s", uiReqId, pcDid, fid, ft);
    Md_Cloud_UnLock();
    return 0;
}

// Only sets a flag; the thread that owns the task closes it on its next pass, and the callback is
// still called. Once connecting or reading has begun, the call returns 0 but the download goes on.
int Md_Cloud_CancleFileReq(uint32_t uiReqId) {
    Md_Cloud_Lock();
    FileTask *t = FindTask(uiReqId);
    if (t == nullptr) {
        Md_Cloud_UnLock();
        return -1;
    }
    CL_LOG(QUIL_LOG_INFO, "sesionid %u cancle ", uiReqId);
    if (St(t) == FT_INIT || St(t) == FT_GETURL) t->uiCancel = 1;
    Md_Cloud_UnLock();
    return 0;
}

// Notes tasks and states under the mutex, then runs the steps without it, because they read, write
// files and close connections. A task that changes state in a step gets its next step in a later
// pass.
void Md_Cloud_ProcFileTaskCloseStatus(void) {
    std::vector<std::pair<FileTask *, uint32_t>> work;
    Md_Cloud_Lock();
    for (auto &p : g_files.tasks) {
        if (p->uiUsed == 0) continue;
        // A connecting task is left alone, since cloud_block may be inside its handshake; that
        // side checks the flag itself.
        if (p->uiCancel != 0 && St(p.get()) != FT_CONNECT) SetSt(p.get(), FT_CLOSE);
        work.emplace_back(p.get(), St(p.get()));
    }
    Md_Cloud_UnLock();
    std::vector<Result> out;
    for (auto &w : work) {
        FileTask *t = w.first;
        switch (w.second) {
            case FT_INIT:
                InitStep(t);
                break;
            case FT_GETURL:
                Md_Cloud_Lock();
                GetUrlStep(t);
                Md_Cloud_UnLock();
                break;
            case FT_RUN:
                RunStep(t);
                break;
            case FT_CLOSE:
                CloseStep(t, &out);
                break;
            default:
                break;
        }
    }
    // Callbacks run last and without the mutex, so they may create or cancel requests. The path is
    // valid only during the call and is null on failure.
    PFUN_MD_CLOUD_DownFile pf = Md_Cloud_DownFileCb();
    for (auto &r : out) {
        if (pf != nullptr) pf(r.uiReqId, r.path.empty() ? nullptr : r.path.c_str(), r.iCode);
    }
}

// Closes connecting tasks that were cancelled or ran out of time, waits briefly for pending
// connects, then advances each remaining task.
void Md_Cloud_ProcBlockFileTask(QUIL_FDSET hSet) {
    Quil_InetFDZero(hSet);
    int iMax = -1;
    std::vector<FileTask *> work;
    const int64_t now = Quil_Time();
    Md_Cloud_Lock();
    for (auto &p : g_files.tasks) {
        if (p->uiUsed == 0 || St(p.get()) != FT_CONNECT) continue;
        if (p->uiCancel != 0 || now - p->llUrlTime > 120) {
            SetSt(p.get(), FT_CLOSE);
            continue;
        }
        work.push_back(p.get());
        // Idle connections have no socket to wait for; if none is pending, iMax stays -1 and the
        // wait is skipped.
        if (p->struConn.ucConnState == CONN_CONNECTING && p->struConn.iSock >= 0) {
            Quil_InetFDSet(p->struConn.iSock, hSet);
            if (p->struConn.iSock > iMax) iMax = p->struConn.iSock;
        }
    }
    Md_Cloud_UnLock();
    if (iMax >= 0 && Quil_SocketSelect(iMax + 1, nullptr, hSet, nullptr, 10) > 0) {
        for (auto *t : work) Md_Cloud_ConnCheck(&t->struConn, hSet);
    }
    for (auto *t : work) ConnectStep(t);
}

// Flags the tasks and shuts their sockets down so that blocked calls return; closing is left to
// the owning threads. The mutex keeps Md_Cloud_ConnClose from releasing a socket in the meantime.
void Md_Cloud_File_StopAll(void) {
    Md_Cloud_Lock();
    for (auto &p : g_files.tasks) {
        if (p->uiUsed == 0 || St(p.get()) == FT_CLOSE) continue;
        CL_LOG(QUIL_LOG_INFO, "sessionId %u start shutdownFile", p->uiReqId);
        p->uiCancel = 1;
        Md_Cloud_ConnShutdown(&p->struConn);
    }
    Md_Cloud_UnLock();
}

// Call only after both threads have ended, as it takes no mutex to walk the list. Files,
// connections and strings are released by hand because clearing the list would not do it.
// Unfinished tasks get no callback.
void Md_Cloud_File_Destroy(void) {
    for (auto &p : g_files.tasks) {
        if (p->hFile != nullptr) Quil_FileClose(p->hFile);
        Md_Cloud_ConnClose(&p->struConn);
        std::free(p->pcHost);
        std::free(p->pcPath);
        std::free(p->pcSign);
    }
    g_files.tasks.clear();
    g_files.ucUrlCount = 0;
}
