// Process-wide settings of the SDK core and the setting exports, some of which hand their values to other modules.
#include <cstring>
#include <mutex>

#include "account/account_seam.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "media/media_seam.h"
#include "quil.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"

namespace {

// Keeps the process settings in one static block behind one mutex. Text setters run through
// SetText, which compares and stores under the lock and raises a change flag when the text
// differs; a consumer collects those flags with NqCore_GetChangeFlags. The NqCore readers hand out
// copies, and the answer callbacks are fetched as one block. Several exports store nothing here
// and pass their values straight on to other modules.
constexpr size_t kLinkIpOutLen = 32;

// Text fields have one byte beyond their length limit for the terminator. The one instance is
// static, so before the first setter runs the texts are empty, the numbers 0 and the callbacks
// NULL.
struct Settings {
    char acAbilityAddr[NQ_ABILITY_ADDR_LEN + 1];
    char acCompanyId[NQ_AUTH_ID_LEN + 1];
    char acAppId[NQ_AUTH_ID_LEN + 1];
    char acAppVersion[NQ_APP_VERSION_LEN + 1];
    char acServerId[NQ_SERVER_ID_LEN + 1];
    int iOsType;
    int iCacheWorkMode;
    uint32_t uiStoredSdkVersion;
    uint32_t uiChangeFlags;
    stru_NQ_ANSWER_CALLBACKS struCallbacks;
};

// One lock around every setting: a text replaced while the worker threads run is never read half-written.
std::mutex g_settingsMutex;
Settings g_settings;
// The region text is handed out by pointer (NQ_GetLocalRegionInfo), so it lives in a buffer of its own.
char g_acRegion[NQ_REGION_LEN + 1];

// Copies pcSrc cut to the field; true when the stored text changed. Called under the lock.
bool StoreText(char *pcField, size_t uiFieldSize, const char *pcSrc) {
    size_t uiLen = strnlen(pcSrc, uiFieldSize - 1);
    // Matching the first uiLen characters is not enough: with "cn-north" stored and "cn" given,
    // uiLen is 2 and both characters match, but pcField[2] is '-' and not the terminator, so the
    // shorter text is stored and reported as a change.
    if (strncmp(pcField, pcSrc, uiLen) == 0 && pcField[uiLen] == '\0') {
        return false;
    }
    memcpy(pcField, pcSrc, uiLen);
    pcField[uiLen] = '\0';
    return true;
}

int CopyOut(char *pcOut, uint32_t uiSize, const char *pcField) {
    if (pcOut == nullptr || uiSize == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    Quil_Snprintf(pcOut, uiSize, "%s", pcField);
    return 0;
}

// Stores one text setting with its change flag; NULL keeps the stored value.
int SetText(char *pcField, size_t uiFieldSize, const char *pcText, uint32_t uiFlag) {
    // NULL gives 0, just like an unchanged text. To empty a setting pass "": uiLen is then 0 and
    // StoreText writes a terminator at the start, which counts as a change if text was there.
    if (pcText == nullptr) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (StoreText(pcField, uiFieldSize, pcText)) {
        g_settings.uiChangeFlags |= uiFlag;
        return 1;
    }
    return 0;
}

// Stores (or, with NULL, clears) one answer callback under the settings lock; always 0.
template <typename T>
int StoreCallback(T *ppfunSlot, T pfunCb) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    *ppfunSlot = pfunCb;
    return 0;
}

}  // namespace

// ---- internal ----

void NqCore_MarkChanged(uint32_t uiFlags) {
    // The mutex is not recursive, so code that already holds it, such as SetText, sets its bits
    // directly instead of calling this.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.uiChangeFlags |= uiFlags;
}

// Reads and clears in one locked step, so a bit raised by another thread in between cannot be
// lost. With iClear 0 the bits stay for the next caller.
uint32_t NqCore_GetChangeFlags(int iClear) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    uint32_t uiFlags = g_settings.uiChangeFlags;
    if (iClear) {
        g_settings.uiChangeFlags = 0;
    }
    return uiFlags;
}

int NqCore_GetAbilityPlatAddr(char *pcOut, uint32_t uiSize) { return CopyOut(pcOut, uiSize, g_settings.acAbilityAddr); }

int NqCore_GetAuthInfo(char *pcCompanyId, uint32_t uiCompanySize, char *pcAppId, uint32_t uiAppSize) {
    // All four arguments are checked before anything is written, so -1 leaves both buffers as they
    // were.
    if (pcCompanyId == nullptr || uiCompanySize == 0 || pcAppId == nullptr || uiAppSize == 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    Quil_Snprintf(pcCompanyId, uiCompanySize, "%s", g_settings.acCompanyId);
    Quil_Snprintf(pcAppId, uiAppSize, "%s", g_settings.acAppId);
    return 0;
}

int NqCore_GetAppVersion(char *pcOut, uint32_t uiSize) { return CopyOut(pcOut, uiSize, g_settings.acAppVersion); }

int NqCore_GetRegion(char *pcOut, uint32_t uiSize) { return CopyOut(pcOut, uiSize, g_acRegion); }

int NqCore_GetServerId(char *pcOut, uint32_t uiSize) { return CopyOut(pcOut, uiSize, g_settings.acServerId); }

int NqCore_GetOsType(void) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings.iOsType;
}

int NqCore_GetCacheWorkMode(void) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings.iCacheWorkMode;
}

uint32_t NqCore_GetStoredSdkVersion(void) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    return g_settings.uiStoredSdkVersion;
}

void NqCore_LoadStoredSdkVersion(uint32_t uiVersion) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.uiStoredSdkVersion = uiVersion;
}

int NqCore_SetRegion(const char *pcRegion) {
    return SetText(g_acRegion, sizeof(g_acRegion), pcRegion, NQ_FLAG_PLAT_ADDR);
}

int NqCore_SetServerId(const char *pcServerId) {
    return SetText(g_settings.acServerId, sizeof(g_settings.acServerId), pcServerId, NQ_FLAG_PLAT_ADDR);
}

void NqCore_GetAnswerCallbacks(stru_NQ_ANSWER_CALLBACKS *pstruOut) {
    if (pstruOut == nullptr) {
        return;
    }
    // The block is copied so that the caller can run a callback after the lock is gone; a callback
    // that itself calls one of the setters would otherwise block on the non-recursive mutex.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    *pstruOut = g_settings.struCallbacks;
}

// ---- exports ----

int NQ_SetLocalSignAddr(const char *pcAddr) {
    if (pcAddr == nullptr) {
        return -1;
    }
    return Cfg_SetLocalSignAddr(pcAddr);
}

int NQ_SetLocalAbilityPlatAddr(const char *pcAddr) {
    SetText(g_settings.acAbilityAddr, sizeof(g_settings.acAbilityAddr), pcAddr, NQ_FLAG_PLAT_ADDR);
    return 0;
}

int NQ_SetCachePath(const char *pcPath) {
    if (pcPath == nullptr) {
        return -1;
    }
    return Cfg_SetCachePath(pcPath);
}

int NQ_SetAuthInfo(const char *pcCompanyId, const char *pcAppId) {
    SetText(g_settings.acCompanyId, sizeof(g_settings.acCompanyId), pcCompanyId, NQ_FLAG_CORE_REC);
    SetText(g_settings.acAppId, sizeof(g_settings.acAppId), pcAppId, NQ_FLAG_CORE_REC);
    return 0;
}

int NQ_SetOSType(int iOsType) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    if (g_settings.iOsType != iOsType) {
        g_settings.iOsType = iOsType;
        g_settings.uiChangeFlags |= NQ_FLAG_CORE_REC;
    }
    return 0;
}

int NQ_SetAppVersion(const char *pcVersion) {
    SetText(g_settings.acAppVersion, sizeof(g_settings.acAppVersion), pcVersion, NQ_FLAG_CORE_REC);
    return 0;
}

int NQ_SetNetStatus(uint32_t uiNetType) {
    uint8_t ucType = static_cast<uint8_t>(uiNetType & 0xFF);
    MultiMedia_SetNetStatus(ucType);
    // Fails when the transport context does not exist and cannot be created; the media side
    // already has the new type by then.
    if (Tras_SetNetType(ucType) != 0) {
        return -1;
    }
    NQ_LOG(QUIL_LOG_INFO, "set net work type %u ", ucType);
    return 0;
}

int NQ_SetBackGroundToFront(int iFlag) {
    TrasPeer_SetAllPresenceRefresh();
    TrasLink_Reconnect(iFlag != 0 ? 1 : 0);
    return 0;
}

int NQ_SetDebugMode(int iMode) {
    Quil_SysSetDMode(iMode);
    return 0;
}

// The pointer stays valid for the life of the process and must not be freed. NqCore_SetRegion
// rewrites the same buffer, so a kept pointer shows later regions too.
const char *NQ_GetLocalRegionInfo(void) { return g_acRegion; }

int NQ_SetAppCacheWorkMode(int iMode) {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.iCacheWorkMode = iMode;
    return 0;
}

int NQ_GetLocalCacheSize(uint32_t uiValue) { return DiskSpace_PushGetSizeMsg(uiValue); }

int NQ_CleanLocalCache(uint32_t uiReqId, const char *pcDid, int iValueB, int iValueC) {
    const char *pcDevice = pcDid == nullptr ? "" : pcDid;
    Md_Cloud_PushCleanReq(pcDevice, iValueB);
    return DiskSpace_PushCleanMsg(uiReqId, pcDevice, iValueB, iValueC);
}

int NQ_SetGetLocalCacheSizeCbFunc(PFUN_NQ_GetLocalCacheSize pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunLocalCacheSize, pfunCb);
}

// No size is passed: pcOut must have room for 33 bytes, kLinkIpOutLen characters plus the
// terminator.
int NQ_GetLinkIpAddr(char *pcOut) {
    if (pcOut == nullptr) {
        return -1;
    }
    stru_CFG_LINK_ADDR struAddr;
    // A record without an IPv4 text also counts as a failure, and pcOut is then left untouched.
    if (Cfg_GetLinkSvrAddr(&struAddr) != 0 || struAddr.acIpv4[0] == '\0') {
        return -1;
    }
    Quil_Snprintf(pcOut, kLinkIpOutLen + 1, "%s", struAddr.acIpv4);
    return 0;
}

// An answer other than 1, an error code included, becomes 0, so 0 does not prove that the device
// is known.
int NQ_CheckBoolOldDevice(const char *pcDid) { return Cfg_GetDevOldFlag(pcDid) == 1 ? 1 : 0; }

int NQ_SetGetDeviceTimeAndZoneCbFunc(PFUN_NQ_GetDeviceTimeAndZone pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunTimeAndZone, pfunCb);
}

int NQ_SetGetTfcardInfCbFunc(PFUN_NQ_GetTfcardInf pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunTfcardInf, pfunCb);
}

int NQ_SetGetIotsStatusCbFunc(PFUN_NQ_GetIotsStatus pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunIotsStatus, pfunCb);
}

int NQ_SetGetDevWifiListCbFunc(PFUN_NQ_GetDevWifiList pfunWifiList, PFUN_NQ_GetDevWifiList pfunHistory) {
    // Both pointers change under one lock, so NqCore_GetAnswerCallbacks cannot return a new list
    // callback with an old history one, which two StoreCallback calls would allow.
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    g_settings.struCallbacks.pfunWifiList = pfunWifiList;
    g_settings.struCallbacks.pfunWifiHistory = pfunHistory;
    return 0;
}

int NQ_SetGetDevCurNetInfoCbFunc(PFUN_NQ_GetDevCurNetInfo pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunCurNetInfo, pfunCb);
}

int NQ_SetCommonWithParasCbFunc(PFUN_NQ_CommonWithParas pfunCb) {
    return StoreCallback(&g_settings.struCallbacks.pfunCommonWithParas, pfunCb);
}
