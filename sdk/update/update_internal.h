// The update task and the helpers the update files share. Every field is read and written under the update mutex.
#ifndef UPDATE_INTERNAL_H
#define UPDATE_INTERNAL_H

#include <mutex>
#include <string>
#include <vector>

#include "update/update.h"

#define UPD_LOG_MODULE "TRAS_UPDATE"
#define UPD_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, UPD_LOG_MODULE, (level), __VA_ARGS__)

namespace upd {

enum Request : uint8_t { kReqNone = 0, kReqDownload = 1, kReqUpdate = 2, kReqCancel = 3, kReqReboot = 4, kReqFailed = 5 };
enum Connect : uint8_t { kConnNone = 0, kConnConnecting = 1, kConnConnected = 2, kConnFailed = 3, kConnError = 4 };
enum DownResult : uint8_t { kDownNone = 0, kDownRunning = 1, kDownDone = 2, kDownFailed = 3 };

struct Task {
    uint8_t ucRequest = 0;
    uint8_t ucConnect = 0;
    uint8_t ucChecked = 0;
    uint8_t ucDownResult = 0;
    uint8_t ucVersionReport = 0;
    uint8_t ucState = 0;
    uint8_t ucReqAnswer = 0;
    uint8_t ucStartAnswer = 0;
    uint8_t ucSendResult = 0;
    uint8_t ucDeviceDownloads = 0;
    int64_t llStateTime = 0;
    int64_t llRequestTime = 0;
    int64_t llProgressTime = 0;
    int32_t iLevel = 0;
    uint32_t uiFileSize = 0;
    uint32_t uiDownloaded = 0; // bytes the server sent
    uint32_t uiSent = 0;
    uint32_t uiHttpHandle = 0;
    uint32_t uiCheckSeq = 0; // the current check's user value
    uint32_t uiDownSeq = 0;  // the current download's user value
    uint32_t uiAnswerLen = 0;
    char acAnswer[TRAS_UPDATE_ANSWER_MAX] = {};
    char acDid[TRAS_UPDATE_DID_MAX + 1] = {};
    char acVersion[32] = {};
    char acFileUrl[256] = {};
    char acHttpsUrl[256] = {};
    char acFileSign[64] = {};
    uint8_t aucKey[64] = {};
    uint8_t aucPacket[8 + TRAS_UPDATE_PKT_DATA] = {};
    uint32_t uiPacketLen = 0;
    uint32_t uiPacketOffset = 0;
    uint8_t aucRecv[TRAS_SOCK_BUF_SIZE] = {};
    uint32_t uiRecvLen = 0;
    QUIL_FILE hDownFile = nullptr;
    QUIL_FILE hImageFile = nullptr;
    int iSock = -1;
};

// An application callback to be called once the update mutex is released.
struct Event {
    enum Kind { kCheck, kDown, kUpdate } eKind;
    std::string strDid;
    int iA = 0, iB = 0, iC = 0;
    bool bInfo = false;
    stru_RV_VERSION_INFO struInfo = {};
};
using Events = std::vector<Event>;

// The list's mutex and tasks (never freed before TrasUpdate_Destroy).
std::mutex &Mutex();
std::vector<Task *> &Tasks();
Task *FindLocked(const char *pcDid, bool bCreate);
Task *FindBySeqLocked(uint32_t uiSeq, bool bCheck);
uint32_t NextSeqLocked();
// Calls the gathered callbacks (no lock held).
void Fire(Events &events);
void Down(Events &ev, const Task *t, int iPercent, int iResult);
void Update(Events &ev, const Task *t, int iPhase, int iPercent, int iResult);

stru_TRAS_UPDATE_OPS Ops();

// Paths of the update folder: "<cache>/update", its per-device folder and the image; false when they don't fit.
bool UpdateDir(std::string *pstrOut);
bool TaskDir(const Task *t, std::string *pstrOut);
bool ImagePath(const Task *t, std::string *pstrOut);
bool TmpPath(const Task *t, std::string *pstrOut);
// The sign must be exactly 32 lower-case hexadecimal digits before it names a file or an MD5.
bool SignIsValid(const char *pcSign);
// The lower-case hexadecimal MD5 of the file equals the sign.
bool FileMatchesSign(const char *pcPath, const char *pcSign);

// A "https://host[:port]/path" URL split; false for any other scheme or a malformed host or port.
bool SplitHttpsUrl(const char *pcUrl, std::string *pstrHost, uint16_t *pusPort);

// A legacy message: header (type 4, command, total length) and the body.
std::vector<uint8_t> LegacyMsg(uint8_t ucCmd, const std::vector<uint8_t> &body);
std::vector<uint8_t> UpdateRequest(const Task *t, uint32_t uiMode);
std::vector<uint8_t> StartRequest(const Task *t);

// Starts the check of the device (no lock held); 0, or -1.
int StartCheck(const char *pcDid);
// Starts the download of the task (lock held); true when the GET was queued.
bool StartDownloadLocked(Task *t, Events &ev);
// Closes the task's files and socket and cancels its download.
void CloseAllLocked(Task *t);
void CloseSockLocked(Task *t);

// Direct socket steps (lock held).
bool ConnectLocked(Task *t, int64_t llNow);
bool SendStartLocked(Task *t);
int SendImageStepLocked(Task *t);
void ProcRecvLocked(Task *t, Events &ev);
int StatusLocked(Task *t, uint8_t ucStatus, uint8_t ucValue, Events &ev, int64_t llNow);

}  // namespace upd

#endif  // UPDATE_INTERNAL_H
