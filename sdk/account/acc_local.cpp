// The local client's own device records: a device node that describes this client and is in no device list. Its
// System item (companycfg.db: the platform identities of this client), its Device item (devcfg.db: the OS type, the
// SDK version and the application's language) and its Camera item (camercfg.db: the capture camera, whose streams
// the capture side reads through the local camera accessors below) live in the "00000000" folder and are read and written by the device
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
#include "media/md_cache.h"

namespace {

constexpr uint32_t kPathLen = 4200;

// Guards the node and its two marks. Held only around the node's fields and the item builds; no other store lock
// is taken under it.
std::mutex g_localMutex;
stru_CFG_PEERDEV_NODE g_struLocal;
uint8_t g_ucDeviceMark;
uint8_t g_ucCameraMark;
uint8_t g_ucSystemMark;

int LanguageSource() { return static_cast<int>(Cfg_GetLocalLanguage()); }

char *BuildDevice() { return CfgItems_BuildDeviceFileJson(&g_struLocal.struDevInfo, g_struLocal.auiSign[CFG_SIGN_DEVICE]); }
char *BuildSystem() { return Cfg_BuildSystemJson(&g_struLocal.struDevInfo, g_struLocal.auiSign[CFG_SIGN_SYSTEM]); }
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
    bool bSysClear = false;
    ST_KESTA_JSON *pstruSys = LoadItem("companycfg.db", &bSysClear);
    uint32_t uiSdkVersion = 0;
    {
        std::lock_guard<std::mutex> lock(g_localMutex);
        g_struLocal.struDevInfo.LogCollectAbility = 1;
        if (pstruSys != nullptr) {
            Cfg_ParseSystemJsonObject(&g_struLocal.struDevInfo, &g_struLocal.auiSign[CFG_SIGN_SYSTEM], pstruSys);
        }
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
    Kesta_Json_Delete(pstruSys);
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
    Acc_SaveMarked(g_localMutex, &g_ucSystemMark, BuildSystem, "companycfg.db");
}

uint32_t Cfg_LocalItemMarks(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    return (g_ucDeviceMark ? 1u : 0u) | (g_ucCameraMark ? 2u : 0u) | (g_ucSystemMark ? 4u : 0u);
}

void Cfg_MarkLocalCameraChanged(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_ucCameraMark = 1;
}

void Cfg_MarkLocalSystemChanged(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_ucSystemMark = 1;
}

const stru_NQ_DEVICE_INFO *Cfg_GetLocalDevInfo(void) { return &g_struLocal.struDevInfo; }

// ---- the local camera of the capture side ----

namespace {

// The first camera of the local client, made (zero-filled, id 0) when the Camera item gave none. Local mutex held.
stru_CFG_CAMERA_NODE *LocalCamera() {
    stru_QUIL_LIST_ITER it;
    auto *c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopHead(&g_struLocal.struCamInfo.struCamList, &it));
    return c != nullptr ? c : Cfg_FindOrCreatCamNode(&g_struLocal.struCamInfo, 0);
}

stru_NQ_STREAM_NODE *LocalStream(uint32_t uiIndex) {
    stru_CFG_CAMERA_NODE *c = LocalCamera();
    if (c == nullptr || uiIndex >= c->StreamCount) {
        return nullptr;
    }
    return Cfg_FindOrCreatStreamerNode(c, static_cast<int32_t>(uiIndex));
}

}  // namespace

stru_NQ_STREAM_NODE *Cfg_GetLocalStreamNode(uint32_t uiIndex) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    return LocalStream(uiIndex);
}

int Cfg_SetLocalStreamCount(uint32_t uiCount) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    stru_CFG_CAMERA_NODE *c = LocalCamera();
    if (c == nullptr || c->StreamCount == uiCount) {
        return 0;
    }
    c->StreamCount = uiCount;
    g_ucCameraMark = 1;
    return 1;
}

ST_NQ_AUDIO_NODE *Cfg_GetLocalCamStreamInf(void) {
    std::lock_guard<std::mutex> lock(g_localMutex);
    stru_CFG_CAMERA_NODE *c = LocalCamera();
    return c != nullptr ? Cfg_FindOrCreatStreamNode(c, 0) : nullptr;
}

int Cfg_GetLocalStreamVideoParam(uint32_t uiIndex, stru_MD_STREAM_INF *pstruOut) {
    if (pstruOut == nullptr) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_localMutex);
    const stru_NQ_STREAM_NODE *s = LocalStream(uiIndex);
    if (s == nullptr) {
        return -1;
    }
    memset(pstruOut, 0, sizeof(*pstruOut));
    // The lens type is that of the camera's lens entry whose id is the lens the camera works with now.
    stru_CFG_CAMERA_NODE *c = LocalCamera();
    stru_QUIL_LIST_ITER it;
    for (auto *l = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopHead(&c->struLensList, &it)); l != nullptr;
         l = static_cast<stru_CFG_LENS_NODE *>(Quil_ListLoopNext(&c->struLensList, &it))) {
        if (l->uiUsed != 0 && l->LenID == static_cast<int32_t>(c->CurrentLenID)) {
            pstruOut->uiLensType = static_cast<uint32_t>(l->LensType);
            break;
        }
    }
    pstruOut->struCircle = {static_cast<uint32_t>(s->Radius), s->Angle, static_cast<uint32_t>(s->C1X),
                            static_cast<uint32_t>(s->C1Y),    static_cast<uint32_t>(s->C2X),
                            static_cast<uint32_t>(s->C2Y)};
    pstruOut->struVideo = {s->Resolution, s->Width,     s->Height,   s->EncType,       s->SmartEncFlag,
                           s->Quality,    s->BiteRate,  s->FrameRate, s->FrameInterval, s->RateType};
    pstruOut->struDistortion = {s->Fx, s->Fy, s->Fa, s->Fb, s->Scale};
    return 0;
}

void Cfg_LocalItemsReset(void) {
    DevCfg_SetLanguageSource(nullptr);
    std::lock_guard<std::mutex> lock(g_localMutex);
    CfgEntries_FreeRecords(&g_struLocal);
    memset(&g_struLocal, 0, sizeof(g_struLocal));
    g_ucDeviceMark = 0;
    g_ucCameraMark = 0;
    g_ucSystemMark = 0;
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
