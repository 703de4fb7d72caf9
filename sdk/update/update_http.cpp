// The version check and the image download over the SDK's HTTPS client, the update folder, and the module's
// outside calls with their test replacements.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "account/account_seam.h"
#include "kesta.h"
#include "transport/peer_seam.h"
#include "transport/tras_old.h"
#include "transport/tras_peer_util.h"
#include "update/update_internal.h"

namespace upd {
namespace {

constexpr uint16_t kDefaultPort = 443;
constexpr const char *kCheckPath = "/update/checkversion";
constexpr int kCheckOk = 1000;
// Reported in iC for an answer that can't be used, and logged as the code when the answer doesn't
// parse at all.
constexpr int kAnswerBad = -1;

// Guards the server host, its port and the resolve counter. StartDownloadLocked resolves with the
// task mutex held, so this one is taken inside it; code that holds this one must not ask for
// Mutex().
std::mutex g_settingMutex;
std::string g_strServerHost;
uint16_t g_usServerPort = kDefaultPort;
uint32_t g_uiHostCounter = 0;

// ---- the SDK's own outside calls ----

int RealResolve(const char *pcHost, uint16_t usPort, stru_QUIL_ADDR *pstruOut) {
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(pcHost, usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &struList) != 0 || struList.uiCount == 0) {
        return -1;
    }
    uint32_t uiAt;
    {
        std::lock_guard<std::mutex> lock(g_settingMutex);
        uiAt = g_uiHostCounter++ % struList.uiCount;
    }
    *pstruOut = struList.astruAddr[uiAt];
    return 0;
}

// Sends over the device's existing legacy slot and opens nothing itself: -1 when the device has no
// node or no such slot.
int RealSendLegacy(const char *pcDid, const uint8_t *pucMsg, uint32_t uiLen) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    stru_TRAS_OLD_SLOT *s = n == nullptr ? nullptr : TrasPeer_GetOldSlot(n);
    if (s == nullptr) {
        return -1;
    }
    const void *apv[1] = {pucMsg};
    uint32_t auiLen[1] = {uiLen};
    return Tras_SlotSendIov(s, apv, auiLen, 1);
}

// The device's local TCP address, else the address its legacy slot came from, with the update process's port.
int RealDeviceAddr(const char *pcDid, stru_QUIL_ADDR *pstruOut) {
    stru_TRAS_PEER_NODE *n = TrasPeer_FindNode(pcDid);
    if (n == nullptr) {
        return -1;
    }
    stru_QUIL_ADDR a = {};
    {
        // The lock covers only the copy of the address; the checks below work on the copy.
        peerutil::PeerListLock lock;
        a = n->astruLocalTcp[0];
    }
    // Port 0 is taken as no local TCP address, and only then is the legacy slot's peer address
    // used.
    if (a.usPort == 0) {
        stru_TRAS_OLD_SLOT *s = TrasPeer_GetOldSlot(n);
        stru_TRAS_LEGACY_SLOT *p = s == nullptr ? nullptr : TrasOld_Part(s);
        if (p == nullptr) {
            return -1;
        }
        a = p->struPeerAddr;
    }
    if (a.usFamily != QUIL_AF_INET && a.usFamily != QUIL_AF_INET6) {
        return -1;
    }
    // Whatever port the address came with is replaced: the other two sources name a different
    // service on the same host.
    a.usPort = TRAS_UPDATE_PORT;
    *pstruOut = a;
    return 0;
}

int RealDeviceInfo(const char *pcDid, stru_TRAS_UPDATE_DEV *pstruOut) {
    stru_NQ_DEVICE_INFO *d = NQ_GetDevInfo(pcDid);
    if (d == nullptr) {
        return -1;
    }
    *pstruOut = {};
    peerutil::CopyText(pstruOut->acCompanyId, sizeof(pstruOut->acCompanyId), d->CompanyID, sizeof(d->CompanyID));
    peerutil::CopyText(pstruOut->acAppId, sizeof(pstruOut->acAppId), d->AppID, sizeof(d->AppID));
    peerutil::CopyText(pstruOut->acVersion, sizeof(pstruOut->acVersion), d->DevVersion, sizeof(d->DevVersion));
    pstruOut->uiSdkVersion = d->SdkVersion;
    // Camera 0 is optional. Without it the call still succeeds, and ucHasCamera0 stays 0 to tell
    // the caller that uiStorageStatus means nothing.
    stru_CFG_CAMERA_NODE *c = NQ_GetCameraInfo(pcDid, 0);
    if (c != nullptr) {
        pstruOut->ucHasCamera0 = 1;
        pstruOut->uiStorageStatus = c->StorageStatus;
    }
    return 0;
}

int RealCachePath(char *pcOut, uint32_t uiSize) { return Cfg_GetCachePath(pcOut, uiSize); }

// The entries are matched by position, so their order must follow the members of
// stru_TRAS_UPDATE_OPS.
const stru_TRAS_UPDATE_OPS kRealOps = {Tras_Httpsclient_SendAsyncPostRequest,
                                       Tras_Httpsclient_SendAsyncGetRequest,
                                       Tras_HttpClientSlot_SetCancel,
                                       RealResolve,
                                       RealSendLegacy,
                                       RealDeviceAddr,
                                       RealDeviceInfo,
                                       RealCachePath};

std::mutex g_opsMutex;
// The table in use, read through Ops() and changed by TrasUpdate_SetOps, both under g_opsMutex.
stru_TRAS_UPDATE_OPS g_struOps = kRealOps;

// Appends a field of exactly uiWidth bytes, so the fields after it keep their offsets. Five
// characters in a field of 20 are followed by 15 zeros; a text that fills the field has no
// terminator, and a longer one is cut. A null text gives a field of zeros.
void PutField(std::vector<uint8_t> *m, const char *pcText, size_t uiWidth) {
    size_t n = pcText == nullptr ? 0 : strnlen(pcText, uiWidth);
    size_t at = m->size();
    m->resize(at + uiWidth, 0);
    std::memcpy(m->data() + at, pcText, n);
}

// Highest byte first: 1000 goes out as 00 00 03 E8.
void PutBe32(std::vector<uint8_t> *m, uint32_t v) {
    m->push_back(static_cast<uint8_t>(v >> 24));
    m->push_back(static_cast<uint8_t>(v >> 16));
    m->push_back(static_cast<uint8_t>(v >> 8));
    m->push_back(static_cast<uint8_t>(v));
}

// A text member copied into a field; false when it is missing, no text or does not fit.
bool TakeText(const ST_KESTA_JSON *o, const char *pcName, char *pcOut, size_t uiSize) {
    const char *pc = nullptr;
    if (Kesta_Json_GetString(Kesta_Json_GetObjectItem(o, pcName), &pc) != 0 || pc == nullptr ||
        std::strlen(pc) >= uiSize) {
        return false;
    }
    std::memset(pcOut, 0, uiSize);
    std::memcpy(pcOut, pc, std::strlen(pc));
    return true;
}

void LogUrls(const Task *t) {
    char acUrl[256];
    char acHttps[256];
    Quil_LogUrl(t->acFileUrl, acUrl, sizeof(acUrl));
    Quil_LogUrl(t->acHttpsUrl, acHttps, sizeof(acHttps));
    UPD_LOG(QUIL_LOG_INFO,
            "update client check device[%s] version ok, new file version[%s] url[%s] httpsurl[%s] size[%d] crc[%s]",
            t->acDid, t->acVersion, acUrl, acHttps, static_cast<int>(t->uiFileSize), t->acFileSign);
}

// The check answer in the task's buffer: the events it gives.
void ParseCheckAnswer(Task *t, Events &ev) {
    t->acAnswer[t->uiAnswerLen < sizeof(t->acAnswer) ? t->uiAnswerLen : sizeof(t->acAnswer) - 1] = '\0';
    char *pcMasked = Quil_LogMaskJsonAlloc(t->acAnswer);
    UPD_LOG(QUIL_LOG_INFO, "update client check device[%s] version json[%s]", t->acDid,
            pcMasked == nullptr ? "" : pcMasked);
    free(pcMasked);
    Event e{Event::kCheck, t->acDid};
    ST_KESTA_JSON *j = Kesta_Json_Parse(t->acAnswer);
    int iCode = kAnswerBad;
    if (j == nullptr || Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(j, "code"), &iCode) != 0 ||
        iCode != kCheckOk) {
        UPD_LOG(QUIL_LOG_WARN, "update client check device[%s] version fail, code[%d]", t->acDid, iCode);
        Kesta_Json_Delete(j);
        // The application hears of every check that ends, so an error answer ends it as a failed request.
        e.iC = kAnswerBad;
        ev.push_back(e);
        return;
    }
    // d points into the parsed tree, so the texts are copied out before the tree is deleted.
    const ST_KESTA_JSON *d = Kesta_Json_GetObjectItem(j, "data");
    int iLevel = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(d, "level"), &iLevel);
    t->iLevel = iLevel;
    // Level 0 carries no file, so the other members aren't read and the event goes out without
    // bInfo.
    if (iLevel == 0) {
        Kesta_Json_Delete(j);
        ev.push_back(e);
        return;
    }
    // A zeroed scratch task: values are checked here first and copied to t together, so a refused
    // answer can't leave a mix of old and new details. A URL that isn't taken stays empty.
    Task n = {};
    // The size is read as a double and must lie above 0 and at most at 4294967295, since
    // converting a larger value to uint32_t would be undefined. The start value of -1 fails the
    // test by itself.
    double dSize = -1;
    bool bOk = TakeText(d, "version", n.acVersion, sizeof(n.acVersion)) &&
               TakeText(d, "file_sign", n.acFileSign, sizeof(n.acFileSign)) && SignIsValid(n.acFileSign) &&
               Kesta_Json_GetDouble(Kesta_Json_GetObjectItem(d, "file_size"), &dSize) == 0 && dSize > 0 &&
               dSize <= 4294967295.0;
    // The results are ignored because one URL is enough; the test below refuses the answer only
    // when both are empty.
    TakeText(d, "file_path", n.acFileUrl, sizeof(n.acFileUrl));
    TakeText(d, "new_file_path", n.acHttpsUrl, sizeof(n.acHttpsUrl));
    Kesta_Json_Delete(j);
    if (!bOk || (n.acFileUrl[0] == '\0' && n.acHttpsUrl[0] == '\0')) {
        // The sign becomes a file name and the size a byte count: an answer whose values can't be trusted ends
        // the check with nothing stored.
        UPD_LOG(QUIL_LOG_WARN, "update client check device[%s] version answer refused: bad sign, size or url",
                t->acDid);
        e.iC = kAnswerBad;
        ev.push_back(e);
        return;
    }
    std::memcpy(t->acVersion, n.acVersion, sizeof(t->acVersion));
    std::memcpy(t->acFileSign, n.acFileSign, sizeof(t->acFileSign));
    std::memcpy(t->acFileUrl, n.acFileUrl, sizeof(t->acFileUrl));
    std::memcpy(t->acHttpsUrl, n.acHttpsUrl, sizeof(t->acHttpsUrl));
    t->uiFileSize = static_cast<uint32_t>(dSize);
    t->ucChecked = 1;
    LogUrls(t);
    e.iA = iLevel;
    e.iB = static_cast<int>(t->uiFileSize);
    e.bInfo = true;
    std::memcpy(e.struInfo.acVersion, t->acVersion, sizeof(e.struInfo.acVersion));
    std::memcpy(e.struInfo.acFileUrl, t->acFileUrl, sizeof(e.struInfo.acFileUrl));
    std::memcpy(e.struInfo.acHttpsUrl, t->acHttpsUrl, sizeof(e.struInfo.acHttpsUrl));
    std::memcpy(e.struInfo.acFileSign, t->acFileSign, sizeof(e.struInfo.acFileSign));
    ev.push_back(e);
}

// HTTP callbacks carry a sequence number in the user pointer, not a task address. The task is
// looked up by that number under the lock, so a callback for a deleted task or a replaced request
// finds nothing.
uint32_t UserSeq(void *pvUser) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pvUser)); }
void *SeqUser(uint32_t uiSeq) { return reinterpret_cast<void *>(static_cast<uintptr_t>(uiSeq)); }

// Collects the answer, which may come in several blocks. One byte is kept back for the terminator
// ParseCheckAnswer writes. With 10 bytes of room, a block of 25 adds its first 10 and the rest is
// dropped; the count never passes the room, so the subtraction can't wrap.
void CheckData(const uint8_t *pucData, uint32_t uiLen, void *pvUser) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindBySeqLocked(UserSeq(pvUser), true);
    if (t == nullptr || pucData == nullptr) {
        return;
    }
    uint32_t uiRoom = sizeof(t->acAnswer) - 1 - t->uiAnswerLen;
    uint32_t n = uiLen < uiRoom ? uiLen : uiRoom;
    std::memcpy(t->acAnswer + t->uiAnswerLen, pucData, n);
    t->uiAnswerLen += n;
}

void CheckFinished(void *pvUser) {
    Events ev;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = FindBySeqLocked(UserSeq(pvUser), true);
        if (t == nullptr) {
            return;
        }
        // The number is cleared before anything else, so the task no longer counts as waiting for
        // this request.
        t->uiCheckSeq = 0;
        ParseCheckAnswer(t, ev);
        std::memset(t->acAnswer, 0, sizeof(t->acAnswer));
        t->uiAnswerLen = 0;
    }
    Fire(ev);
}

// The other end of a check: the HTTP client's code goes to the application in iC, and the
// collected bytes aren't parsed. StartCheck resets the answer length before the next request.
void CheckFailed(void *pvUser, uint32_t uiCode) {
    Events ev;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = FindBySeqLocked(UserSeq(pvUser), true);
        if (t == nullptr) {
            return;
        }
        t->uiCheckSeq = 0;
        UPD_LOG(QUIL_LOG_WARN, "update client check device[%s] version request failed, code[%u]", t->acDid, uiCode);
        Event e{Event::kCheck, t->acDid};
        e.iC = static_cast<int>(uiCode);
        ev.push_back(e);
    }
    Fire(ev);
}

void DownData(const uint8_t *pucData, uint32_t uiLen, void *pvUser) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindBySeqLocked(UserSeq(pvUser), false);
    if (t == nullptr || pucData == nullptr) {
        return;
    }
    // Only the announced size is written: a server that sends more can't fill the disk, and the count tells.
    uint64_t ullRoom = t->uiDownloaded < t->uiFileSize ? t->uiFileSize - t->uiDownloaded : 0;
    // With 1000 bytes announced and 900 received, a block of 150 writes 100 but raises the count
    // to 1050, and DownFinished then sees the mismatch.
    uint32_t n = uiLen < ullRoom ? uiLen : static_cast<uint32_t>(ullRoom);
    // After a failed write the handle is null, so later blocks are only counted; DownFinished
    // finds no open file and ends the download as failed.
    if (n > 0 && t->hDownFile != nullptr && Quil_FileWrite(t->hDownFile, pucData, n) != static_cast<int>(n)) {
        Quil_FileClose(t->hDownFile);
        t->hDownFile = nullptr;
        t->ucDownResult = kDownFailed;
    }
    // The sum is made in 64 bits and held at the top value, because a wrapped 32-bit count could
    // come round to the announced size.
    uint64_t ullNew = static_cast<uint64_t>(t->uiDownloaded) + uiLen;
    t->uiDownloaded = ullNew > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(ullNew);
}

// The file counts as downloaded only if it was open to the end, closed without an error, saw no
// failed write and got exactly the announced number of bytes. Otherwise the temporary file is
// removed. The MD5 isn't compared here; FileMatchesSign does that for its callers.
void DownFinished(void *pvUser) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindBySeqLocked(UserSeq(pvUser), false);
    if (t == nullptr) {
        return;
    }
    t->uiDownSeq = 0;
    t->uiHttpHandle = 0;
    // The result of the close matters, since buffered data may reach the disk only then.
    bool bWritten = t->hDownFile != nullptr && Quil_FileClose(t->hDownFile) == 0;
    t->hDownFile = nullptr;
    if (bWritten && t->ucDownResult == kDownRunning && t->uiDownloaded == t->uiFileSize) {
        UPD_LOG(QUIL_LOG_INFO, "update client download file success, file size[%d], device[%s]",
                static_cast<int>(t->uiDownloaded), t->acDid);
        t->ucDownResult = kDownDone;
        return;
    }
    UPD_LOG(QUIL_LOG_ERR,
            "update client download file size error, recv file size[%d], check version size[%d], device[%s]",
            static_cast<int>(t->uiDownloaded), static_cast<int>(t->uiFileSize), t->acDid);
    std::string strTmp;
    if (TmpPath(t, &strTmp)) {
        Quil_FileRemove(strTmp.c_str());
    }
    t->ucDownResult = kDownFailed;
}

void DownFailed(void *pvUser, uint32_t uiCode) {
    std::lock_guard<std::mutex> lock(Mutex());
    Task *t = FindBySeqLocked(UserSeq(pvUser), false);
    if (t == nullptr) {
        return;
    }
    t->uiDownSeq = 0;
    t->uiHttpHandle = 0;
    // Closed before it's removed, because some platforms don't remove a file that is still open.
    if (t->hDownFile != nullptr) {
        Quil_FileClose(t->hDownFile);
        t->hDownFile = nullptr;
    }
    std::string strTmp;
    if (TmpPath(t, &strTmp)) {
        Quil_FileRemove(strTmp.c_str());
    }
    t->ucDownResult = kDownFailed;
    UPD_LOG(QUIL_LOG_ERR, "update client download file error[%u], device[%s]", uiCode, t->acDid);
}

// Letters, digits, dot, hyphen and underscore only, so a user name with '@', a bracketed IPv6
// address or a query mark in the host part is refused. The cast is needed because isalnum is
// undefined for negative char values.
bool HostIsValid(const std::string &strHost) {
    if (strHost.empty() || strHost.size() > TRAS_HTTP_HOST_MAX) {
        return false;
    }
    for (char c : strHost) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns a copy, so the functions are called without g_opsMutex held. A table set in the meantime
// applies from the next call of Ops().
stru_TRAS_UPDATE_OPS Ops() {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    return g_struOps;
}

bool UpdateDir(std::string *pstrOut) {
    char acCache[1024] = {};
    // An empty cache path is refused, as it would turn the result into a folder at the root of the
    // file system.
    if (Ops().pfunCachePath(acCache, sizeof(acCache)) != 0 || acCache[0] == '\0') {
        return false;
    }
    *pstrOut = std::string(acCache) + "/update";
    return true;
}

// The device id becomes a folder name, so it has to pass the id check before it's joined to the
// path.
bool TaskDir(const Task *t, std::string *pstrOut) {
    std::string strDir;
    if (!UpdateDir(&strDir) || Quil_IdCheck(QUIL_ID_DEVICE, t->acDid) != 0) {
        return false;
    }
    *pstrOut = strDir + "/" + t->acDid;
    return true;
}

// The image lies directly in the update folder under its sign, so devices offered the same file
// share one path, and clearing a task's own folder doesn't touch it.
bool ImagePath(const Task *t, std::string *pstrOut) {
    std::string strDir;
    if (!SignIsValid(t->acFileSign) || !UpdateDir(&strDir)) {
        return false;
    }
    *pstrOut = strDir + "/" + t->acFileSign;
    return true;
}

// The partial download sits in the task's own folder, so it goes when StartDownloadLocked clears
// that folder.
bool TmpPath(const Task *t, std::string *pstrOut) {
    std::string strDir;
    if (!TaskDir(t, &strDir)) {
        return false;
    }
    *pstrOut = strDir + "/updatefile.tmp";
    return true;
}

// Accepts exactly TRAS_UPDATE_SIGN_LEN lowercase hex digits. Looking one character past that
// length is enough to refuse a longer text. As '/' and '.' can't occur, the sign can serve as a
// file name, and lowercase matches what FileMatchesSign prints.
bool SignIsValid(const char *pcSign) {
    if (pcSign == nullptr || strnlen(pcSign, TRAS_UPDATE_SIGN_LEN + 1) != TRAS_UPDATE_SIGN_LEN) {
        return false;
    }
    for (size_t i = 0; i < TRAS_UPDATE_SIGN_LEN; ++i) {
        char c = pcSign[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

bool FileMatchesSign(const char *pcPath, const char *pcSign) {
    uint8_t auc[16];
    if (!SignIsValid(pcSign) || Quil_MD5File(pcPath, auc) != 0) {
        return false;
    }
    char acHex[TRAS_UPDATE_SIGN_LEN + 1];
    for (int i = 0; i < 16; ++i) {
        // Each byte becomes two digits, 0x0a giving "0a", and the terminator is overwritten by the
        // next pair. Sixteen bytes need 32 characters and a final zero, so TRAS_UPDATE_SIGN_LEN
        // must not drop below 32.
        std::snprintf(acHex + 2 * i, 3, "%02x", auc[i]);
    }
    return std::memcmp(acHex, pcSign, TRAS_UPDATE_SIGN_LEN) == 0;
}

// Accepts only a lowercase https scheme, a valid host and an optional port, which defaults to 443.
// The outputs are written only on success, so a caller's values survive a refused URL.
bool SplitHttpsUrl(const char *pcUrl, std::string *pstrHost, uint16_t *pusPort) {
    static const char kScheme[] = "https://";
    if (pcUrl == nullptr || std::strncmp(pcUrl, kScheme, sizeof(kScheme) - 1) != 0 ||
        Quil_IdCheck(QUIL_ID_URLPATH, pcUrl) != 0) {
        return false;
    }
    const char *pcHost = pcUrl + sizeof(kScheme) - 1;
    // The host ends at the first ':' or '/'. Anything else, such as a '?' straight after the name,
    // stays in the host and fails HostIsValid.
    size_t uiHost = std::strcspn(pcHost, ":/");
    std::string strHost(pcHost, uiHost);
    if (!HostIsValid(strHost)) {
        return false;
    }
    uint32_t uiPort = kDefaultPort;
    const char *pc = pcHost + uiHost;
    if (*pc == ':') {
        ++pc;
        uiPort = 0;
        int iDigits = 0;
        // Six digits at most keep the number below a million, so it can't overflow. 8443 builds up
        // as 8, 84, 844, 8443, while 65536 fails the range test. With seven digits the loop stops
        // early, and the leftover digit fails the test for '/' or the end below.
        while (*pc >= '0' && *pc <= '9' && iDigits < 6) {
            uiPort = uiPort * 10 + static_cast<uint32_t>(*pc - '0');
            ++pc;
            ++iDigits;
        }
        if (iDigits == 0 || uiPort == 0 || uiPort > 0xFFFF) {
            return false;
        }
    }
    if (*pc != '/' && *pc != '\0') {
        return false;
    }
    *pstrHost = strHost;
    *pusPort = static_cast<uint16_t>(uiPort);
    return true;
}

// Builds the 8-byte header that TrasUpdate_ParseDirect reads on the way back; bytes 1, 6 and 7
// stay 0. The length has 16 bits and includes the header, so body and header together must stay
// within 65535.
std::vector<uint8_t> LegacyMsg(uint8_t ucCmd, const std::vector<uint8_t> &body) {
    uint32_t uiTotal = static_cast<uint32_t>(8 + body.size());
    std::vector<uint8_t> m(uiTotal, 0);
    m[0] = 0x23;
    m[2] = 4;
    m[3] = ucCmd;
    m[4] = static_cast<uint8_t>(uiTotal >> 8);
    m[5] = static_cast<uint8_t>(uiTotal & 0xFF);
    if (!body.empty()) {
        std::memcpy(m.data() + 8, body.data(), body.size());
    }
    return m;
}

// The body is always 380 bytes: 20 + 32 + 256 + 64 + 4 + 4. With the header that makes 388, so the
// length bytes are 0x01 0x84. There are no field tags, so order and widths are the format.
std::vector<uint8_t> UpdateRequest(const Task *t, uint32_t uiMode) {
    std::vector<uint8_t> b;
    PutField(&b, t->acDid, 20);
    PutField(&b, t->acVersion, 32);
    PutField(&b, t->acFileUrl, 256);
    PutField(&b, t->acFileSign, 64);
    PutBe32(&b, t->uiFileSize);
    PutBe32(&b, uiMode);
    return LegacyMsg(TRAS_UPDATE_CMD_REQ, b);
}

// Laid out like UpdateRequest, but with the task's key after the device id and no mode at the end.
// The key is raw bytes, so it's inserted whole, where PutField would stop at its first zero.
std::vector<uint8_t> StartRequest(const Task *t) {
    std::vector<uint8_t> b;
    PutField(&b, t->acDid, 20);
    b.insert(b.end(), t->aucKey, t->aucKey + sizeof(t->aucKey));
    PutField(&b, t->acVersion, 32);
    PutField(&b, t->acFileUrl, 256);
    PutField(&b, t->acFileSign, 64);
    PutBe32(&b, t->uiFileSize);
    return LegacyMsg(TRAS_UPDATE_CMD_START, b);
}

// Sends the version request; 0 means only that it's on its way, and the outcome comes later
// through CheckFinished or CheckFailed. The task mutex is released before resolving and posting,
// which can take time and whose callbacks need that mutex.
int StartCheck(const char *pcDid) {
    uint32_t uiSeq = 0;
    {
        std::lock_guard<std::mutex> lock(Mutex());
        Task *t = FindLocked(pcDid, true);
        if (t == nullptr) {
            return -1;
        }
        UPD_LOG(QUIL_LOG_INFO, "update client start check device[%s] version", t->acDid);
        uiSeq = NextSeqLocked();
        // A new number replaces that of a check still running, so the older one's callbacks no
        // longer find the task and can't mix their data into this answer.
        t->uiCheckSeq = uiSeq;
        t->uiAnswerLen = 0;
    }
    std::string strHost;
    uint16_t usPort;
    {
        std::lock_guard<std::mutex> lock(g_settingMutex);
        strHost = g_strServerHost;
        usPort = g_usServerPort;
    }
    stru_TRAS_UPDATE_OPS ops = Ops();
    stru_TRAS_UPDATE_DEV struDev = {};
    if (strHost.empty()) {
        UPD_LOG(QUIL_LOG_ERR, "update client check device[%s] version: no update server set (NQ_SetUpdateServer)",
                pcDid);
        return -1;
    }
    if (ops.pfunDeviceInfo(pcDid, &struDev) != 0) {
        UPD_LOG(QUIL_LOG_ERR, "update client check device[%s] version: no configuration node", pcDid);
        return -1;
    }
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(o, "company_id", Kesta_Json_CreateString(struDev.acCompanyId));
    Kesta_Json_AddItemToObject(o, "app_id", Kesta_Json_CreateString(struDev.acAppId));
    Kesta_Json_AddItemToObject(o, "did", Kesta_Json_CreateString(pcDid));
    Kesta_Json_AddItemToObject(o, "version", Kesta_Json_CreateString(struDev.acVersion));
    char *pcBody = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    if (pcBody == nullptr) {
        return -1;
    }
    UPD_LOG(QUIL_LOG_INFO, "update client check version param[%s], device[%s]", pcBody, pcDid);
    stru_QUIL_ADDR struAddr = {};
    int iRet = -1;
    if (ops.pfunResolve(strHost.c_str(), usPort, &struAddr) != 0) {
        UPD_LOG(QUIL_LOG_ERR, "update client check device[%s] version: update server %s does not resolve", pcDid,
                strHost.c_str());
    } else {
        iRet = ops.pfunPost(&struAddr, strHost.c_str(), kCheckPath, pcBody, static_cast<uint32_t>(std::strlen(pcBody)),
                            CheckData, CheckFinished, CheckFailed, SeqUser(uiSeq), nullptr);
    }
    // The body is freed as soon as the post returns, so a replacement for pfunPost must not keep
    // the pointer.
    Kesta_Json_DePrint(pcBody);
    if (iRet != 0) {
        std::lock_guard<std::mutex> lock(Mutex());
        // The task is looked up again by number because the lock was released in between. If it
        // was deleted or a newer check has begun, nothing is found and nothing is reset.
        Task *t = FindBySeqLocked(uiSeq, true);
        if (t != nullptr) {
            t->uiCheckSeq = 0;
        }
        return -1;
    }
    return 0;
}

// Runs with the task mutex held. It checks the URL, sets up the folders, opens the temporary file
// and starts the request. After true, DownData fills the file and DownFinished or DownFailed sets
// the outcome.
bool StartDownloadLocked(Task *t, Events &ev) {
    std::string strHost;
    uint16_t usPort = kDefaultPort;
    char acLogUrl[256];
    Quil_LogUrl(t->acHttpsUrl, acLogUrl, sizeof(acLogUrl));
    // The SDK downloads over TLS only: any other scheme is refused before a connection is made.
    if (!SplitHttpsUrl(t->acHttpsUrl, &strHost, &usPort)) {
        UPD_LOG(QUIL_LOG_ERR, "update client download url[%s] refused: not https, device[%s]", acLogUrl, t->acDid);
        return false;
    }
    std::string strUpdate, strDir, strTmp;
    if (!UpdateDir(&strUpdate) || !TaskDir(t, &strDir) || !TmpPath(t, &strTmp)) {
        UPD_LOG(QUIL_LOG_ERR, "update client download file: no cache folder, device[%s]", t->acDid);
        return false;
    }
    // Only this task's own folder is cleared: another device's download or image stays.
    Quil_DirAddDataRoot(strUpdate.c_str());
    Quil_DirRecurRmv(strDir.c_str());
    // The update folder is made first because the task's folder lies inside it; mode 0700 gives
    // access to the owner only.
    if (Quil_DirMake(strUpdate.c_str(), 0700) != 0 || Quil_DirMake(strDir.c_str(), 0700) != 0) {
        UPD_LOG(QUIL_LOG_ERR, "update client download file: folder %s can't be made, device[%s]", strDir.c_str(),
                t->acDid);
        return false;
    }
    t->hDownFile = Quil_FileOpen(strTmp.c_str(), QUIL_FILE_CREATE);
    if (t->hDownFile == nullptr) {
        return false;
    }
    t->uiDownloaded = 0;
    stru_TRAS_UPDATE_OPS ops = Ops();
    stru_QUIL_ADDR struAddr = {};
    uint32_t uiSeq = NextSeqLocked();
    // Stored before the request starts, since the callbacks find the task by this number. They
    // take the same mutex, so one from another thread waits until this method's caller lets go.
    t->uiDownSeq = uiSeq;
    UPD_LOG(QUIL_LOG_INFO, "update client download file now, device[%s] url[%s]", t->acDid, acLogUrl);
    if (ops.pfunResolve(strHost.c_str(), usPort, &struAddr) != 0 ||
        ops.pfunGet(&struAddr, strHost.c_str(), t->acHttpsUrl, DownData, DownFinished, DownFailed, SeqUser(uiSeq),
                    &t->uiHttpHandle) != 0) {
        // Undoes the start: the number goes, the file is closed and the task's folder is removed
        // together with the temporary file.
        t->uiDownSeq = 0;
        Quil_FileClose(t->hDownFile);
        t->hDownFile = nullptr;
        Quil_DirRecurRmv(strDir.c_str());
        UPD_LOG(QUIL_LOG_ERR, "update client download file can't start, device[%s]", t->acDid);
        return false;
    }
    // The first progress event goes out only once the request has started.
    Down(ev, t, 0, 0);
    return true;
}

// Cancels the download and closes both files and the socket. Whatever is already closed is
// skipped, so a second call does no harm. Files on disk stay, and a running version check isn't
// touched.
void CloseAllLocked(Task *t) {
    if (t->uiDownSeq != 0) {
        // The cancel needs the handle, so it comes before the reset. With the number at 0, a late
        // block no longer finds the task, and the file can be closed.
        Ops().pfunCancel(t->uiHttpHandle);
        t->uiDownSeq = 0;
        t->uiHttpHandle = 0;
    }
    if (t->hDownFile != nullptr) {
        Quil_FileClose(t->hDownFile);
        t->hDownFile = nullptr;
    }
    if (t->hImageFile != nullptr) {
        Quil_FileClose(t->hImageFile);
        t->hImageFile = nullptr;
    }
    CloseSockLocked(t);
}

}  // namespace upd

// Null puts the SDK's own functions back. Otherwise only the non-null entries are taken and the
// rest stay as they are now, not as they were at first: replacing pfunGet in one call and pfunPost
// in the next leaves both replaced.
void TrasUpdate_SetOps(const stru_TRAS_UPDATE_OPS *pstruOps) {
    std::lock_guard<std::mutex> lock(upd::g_opsMutex);
    if (pstruOps == nullptr) {
        upd::g_struOps = upd::kRealOps;
        return;
    }
    // The table is walked as an array of pointers, so a member that isn't pointer-sized would
    // break the copy.
    const auto *pvSrc = reinterpret_cast<void *const *>(pstruOps);
    auto *pvDst = reinterpret_cast<void **>(&upd::g_struOps);
    static_assert(sizeof(stru_TRAS_UPDATE_OPS) % sizeof(void *) == 0, "the ops table holds function pointers only");
    for (size_t i = 0; i < sizeof(stru_TRAS_UPDATE_OPS) / sizeof(void *); ++i) {
        if (pvSrc[i] != nullptr) {
            pvDst[i] = pvSrc[i];
        }
    }
}

// Sets the server for later checks; a check already past its copy of host and port keeps the old
// one. A null host clears the setting, after which StartCheck returns -1. Port 0 selects 443. A
// host that is too long is refused and the old setting stays.
int NQ_SetUpdateServer(const char *pcHost, uint16_t usPort) {
    if (pcHost != nullptr && strnlen(pcHost, TRAS_HTTP_HOST_MAX + 1) > TRAS_HTTP_HOST_MAX) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(upd::g_settingMutex);
    upd::g_strServerHost = pcHost == nullptr ? "" : pcHost;
    upd::g_usServerPort = usPort == 0 ? upd::kDefaultPort : usPort;
    return 0;
}
