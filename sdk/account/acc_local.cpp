// The local client's own device records: a device node that describes this client and is in no device list. Its
// Device item (devcfg.db: the OS type, the SDK version and the application's language) and its Camera item
// (camercfg.db: the capture camera) live in the "00000000" folder and are read and written by the device
// configuration store's item readers and writers, so they have the same form as a device's files.
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "account/acc_store.h"
#include "transport/nq_core.h"
// The device configuration store's item readers and writers; its log and path macros replace the account's here.
#undef CFG_LOG_MODULE
#undef CFG_LOG
#undef CFG_PATH_LEN
#include "cfg/cfg_store.h"
#include "cfg/devcfg_seam.h"

namespace {

constexpr uint32_t kPathLen = 4200;

// Guards the node and its two marks. Held only around the node's fields and the item builds; no other store lock
// is taken under it.
std::mutex g_localMutex;
stru_CFG_PEERDEV_NODE g_struLocal;
uint8_t g_ucDeviceMark;
uint8_t g_ucCameraMark;

int LanguageSource() { return static_cast<int>(Cfg_GetLocalLanguage()); }

char *BuildDevice() { return CfgItems_BuildDeviceFileJson(&g_struLocal.struDevInfo, g_struLocal.auiSign[CFG_SIGN_DEVICE]); }
char *BuildCamera() { return Cfg_BuildCameraJson(&g_struLocal.struCamInfo, g_struLocal.auiSign[CFG_SIGN_CAMERA]); }

// True when the media-server cipher values of a Device item are stored in clear (an older file).
bool HasClearSecret(const ST_KESTA_JSON *pstruDev) {
    const ST_KESTA_JSON *pstruMm = Kesta_Json_GetObjectItem(pstruDev, "MulMedia");
    for (const char *pcKey : {"EncKey", "EncLv"}) {
        const char *pcValue = Acc_JsonText(pstruMm, pcKey);
        if (pcValue[0] != '\0' && !Quil_SecretIsProtected(pcValue)) {
            return true;
        }
    }
    return false;
}

// The parsed item file with its secrets unprotected, or NULL; *pbClear tells whether one was stored in clear.
ST_KESTA_JSON *LoadItem(const char *pcName, bool *pbClear) {
    char acPath[kPathLen];
    if (Acc_FilePath(acPath, sizeof(acPath), CFG_CORE_DIR, pcName) != 0) {
        return nullptr;
    }
    ST_KESTA_JSON *r = Acc_LoadJson(acPath);
    if (r != nullptr) {
        *pbClear = HasClearSecret(r);
        CfgSecret_UnprotectTree(r, CFG_CORE_DIR);
    }
    return r;
}

}  // namespace

void Cfg_LoadLocalItems(void) {
    bool bClear = false;
    bool bCamClear = false;
    ST_KESTA_JSON *pstruDev = LoadItem("devcfg.db", &bClear);
    ST_KESTA_JSON *pstruCam = LoadItem("camercfg.db", &bCamClear);
    uint32_t uiSdkVersion = 0;
    {
        std::lock_guard<std::mutex> lock(g_localMutex);
        g_struLocal.struDevInfo.LogCollectAbility = 1;
        if (pstruDev != nullptr) {
            Cfg_ParseDeviceJsonObject(&g_struLocal.struDevInfo, &g_struLocal.auiSign[CFG_SIGN_DEVICE], pstruDev);
            uiSdkVersion = g_struLocal.struDevInfo.SdkVersion;
            // A media key stored in clear (an older file) is written protected at the next pass.
            if (bClear) {
                g_ucDeviceMark = 1;
            }
        }
        if (pstruCam != nullptr) {
            Cfg_ParseCameraJsonObject(&g_struLocal.struCamInfo, &g_struLocal.auiSign[CFG_SIGN_CAMERA], pstruCam);
        }
    }
    Kesta_Json_Delete(pstruDev);
    Kesta_Json_Delete(pstruCam);
    // The SDK version the file was written by; the life cycle compares it with its own and marks a difference.
    if (uiSdkVersion != 0) {
        NqCore_LoadStoredSdkVersion(uiSdkVersion);
    }
    DevCfg_SetLanguageSource(LanguageSource);
}

void Cfg_TakeCoreRecChanges(void) {
    int iOsType = NqCore_GetOsType();
    uint32_t uiSdkVersion = NqCore_GetStoredSdkVersion();
    std::lock_guard<std::mutex> lock(g_localMutex);
    stru_NQ_DEVICE_INFO &d = g_struLocal.struDevInfo;
    if (d.OsType != static_cast<uint32_t>(iOsType) || d.SdkVersion != uiSdkVersion) {
        d.OsType = static_cast<uint32_t>(iOsType);
        d.SdkVersion = uiSdkVersion;
        g_ucDeviceMark = 1;
    }
}

void Cfg_SaveLocalItems(void) {
    Acc_SaveMarked(g_localMutex, &g_ucDeviceMark, BuildDevice, "devcfg.db");
    Acc_SaveMarked(g_localMutex, &g_ucCameraMark, BuildCamera, "camercfg.db");
}

uint32_t Cfg_LocalItemMarks(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    return (g_ucDeviceMark ? 1u : 0u) | (g_ucCameraMark ? 2u : 0u);
}

void Cfg_MarkLocalCameraChanged(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_ucCameraMark = 1;
}

void Cfg_LocalItemsReset(void) {
    DevCfg_SetLanguageSource(nullptr);
    std::lock_guard<std::mutex> lock(g_localMutex);
    CfgEntries_FreeRecords(&g_struLocal);
    memset(&g_struLocal, 0, sizeof(g_struLocal));
    g_ucDeviceMark = 0;
    g_ucCameraMark = 0;
}

uint32_t Cfg_GetLocalLanguage(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    return g_struLocal.struDevInfo.Language;
}

void Cfg_SetLocalLanguage(uint32_t uiLanguage) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    if (g_struLocal.struDevInfo.Language != uiLanguage) {
        g_struLocal.struDevInfo.Language = uiLanguage;
        g_ucDeviceMark = 1;
    }
}

int NQ_SetLocalLanguage(uint32_t uiLanguage) {
    Cfg_SetLocalLanguage(uiLanguage);
    return 0;
}
