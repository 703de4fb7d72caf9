// Life cycle of the SDK: the module table and NQ_Init, NQ_Start, NQ_Stop, NQ_Destroy.
#include <cstring>
#include <mutex>

#include "account/account_seam.h"
#include "quil.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"

#ifndef NIMBAL_DEFAULT_SIGN_ADDR
// Drives all modules through init, start, stop and destroy from one table of descriptors. Modules
// register while no life is under way; each life call then walks a fixed order list, running
// module steps and, at negative entries, core steps. Per-module flag bits decide whether a step
// runs, and g_life decides whether the call itself is allowed. A life goes from init through start
// and stop to destroy, which may also come straight after init or start. g_lifeMutex guards the
// table and the state.
#define NIMBAL_DEFAULT_SIGN_ADDR "sign.orvelpro.net"
#endif

namespace {

// A running module has both bits, 0x3; stop takes it back to 0x1, so destroy still finds the init
// bit.
constexpr uint32_t kFlagInit = 0x1;
constexpr uint32_t kFlagRunning = 0x2;

// Core steps that sit between the modules' steps of a phase.
constexpr int kCoreSdkVersion = -1;
// Module indexes start at 0, so a negative value can't be mistaken for one.
constexpr int kCoreSignDefault = -2;
constexpr int kCoreVersionLog = -3;
constexpr int kCoreSignIfNone = -4;
constexpr int kCoreLinkCancel = -5;

// The order of each phase is an interface between the modules: do not reorder.
constexpr int kInitOrder[] = {NQ_MOD_CFG,   NQ_MOD_SSL,          NQ_MOD_CMD,       NQ_MOD_MEDIA,    NQ_MOD_TRANSPORT,
                              NQ_MOD_LINK,  NQ_MOD_MEDIA_SERVER, NQ_MOD_HTTP,      NQ_MOD_LISTS,    NQ_MOD_DISK,
                              NQ_MOD_EVENT, NQ_MOD_CLOUD,        NQ_MOD_BEHAVIOUR, kCoreSdkVersion, kCoreSignDefault,
                              NQ_MOD_NVR,   kCoreVersionLog};
// The link starts before the transport, although init runs them the other way round.
constexpr int kStartOrder[] = {kCoreSignIfNone, NQ_MOD_CFG,       NQ_MOD_CMD,          NQ_MOD_CMD_OLD, NQ_MOD_MEDIA,
                               NQ_MOD_LINK,     NQ_MOD_TRANSPORT, NQ_MOD_MEDIA_SERVER, NQ_MOD_DISK,    NQ_MOD_EVENT,
                               NQ_MOD_CLOUD,    NQ_MOD_BEHAVIOUR, NQ_MOD_NVR};
constexpr int kStopOrder[] = {NQ_MOD_TRANSPORT, NQ_MOD_MEDIA_SERVER, kCoreLinkCancel,  NQ_MOD_CMD,
                              NQ_MOD_CMD_OLD,   NQ_MOD_MEDIA,        NQ_MOD_DISK,      NQ_MOD_CFG,
                              NQ_MOD_EVENT,     NQ_MOD_CLOUD,        NQ_MOD_BEHAVIOUR, NQ_MOD_NVR};
constexpr int kDestroyOrder[] = {NQ_MOD_CMD,       NQ_MOD_MEDIA, NQ_MOD_CLOUD, NQ_MOD_HTTP, NQ_MOD_MEDIA_SERVER,
                                 NQ_MOD_TRANSPORT, NQ_MOD_LINK,  NQ_MOD_DISK,  NQ_MOD_CFG,  NQ_MOD_SSL,
                                 NQ_MOD_EVENT,     NQ_MOD_LISTS, NQ_MOD_NVR};

// kStopped is kept apart from kInited because NQ_Start accepts the second and refuses the first.
enum class Life { kNone, kInited, kRunning, kStopped };

struct ModuleEntry {
    bool bRegistered;
    stru_NQ_MODULE struModule;
    uint32_t uiFlags;
};

// The life calls come from one application thread; the lock keeps tests that race them honest.
std::mutex g_lifeMutex;
ModuleEntry g_aModules[NQ_MOD_COUNT];
Life g_life = Life::kNone;

// strnlen counts at most one past the limit: a path of exactly NQ_WORK_PATH_MAX characters passes,
// one more fails.
bool WorkFolderUsable(const char *pcWorkPath) {
    // The SDK builds its file paths under the work folder in fixed buffers: a longer path would be cut, and a cut
    // path names some other file.
    if (pcWorkPath == nullptr || pcWorkPath[0] == '\0' ||
        strnlen(pcWorkPath, NQ_WORK_PATH_MAX + 1) > NQ_WORK_PATH_MAX || Quil_DirExists(pcWorkPath) != 1) {
        return false;
    }
    return Quil_DirIsWritable(pcWorkPath) == 1;
}

bool InInitOrder(int iModule) {
    for (int iStep : kInitOrder) {
        if (iStep == iModule) {
            return true;
        }
    }
    return false;
}

// True means nothing failed, which includes a module that is absent or already initialised.
bool RunInit(int iModule, const char *pcWorkPath, const char *pcCachePath) {
    ModuleEntry &m = g_aModules[iModule];
    if (!m.bRegistered || (m.uiFlags & kFlagInit) != 0) {
        return true;
    }
    if (m.struModule.pfunInit != nullptr && m.struModule.pfunInit(pcWorkPath, pcCachePath) != 0) {
        NQ_LOG(QUIL_LOG_ERR, "module %s init failed", m.struModule.pcName);
        return false;
    }
    // Set only after success, so start and destroy leave a module alone when its init failed.
    m.uiFlags |= kFlagInit;
    return true;
}

bool RunStart(int iModule) {
    ModuleEntry &m = g_aModules[iModule];
    // A module without a start step never gets the running bit, so its stop step isn't run either.
    if (!m.bRegistered || m.struModule.pfunStart == nullptr || (m.uiFlags & kFlagRunning) != 0) {
        return true;
    }
    if ((m.uiFlags & kFlagInit) == 0) {
        NQ_LOG(QUIL_LOG_ERR, "%s task not init", m.struModule.pcName);
        // This doesn't fail NQ_Start: the module's init failure already made NQ_Init give -1.
        return true;
    }
    if (m.struModule.pfunStart() != 0) {
        // The flag stays clear, so the next NQ_Start tries this module again.
        NQ_LOG(QUIL_LOG_ERR, "module %s start failed", m.struModule.pcName);
        return false;
    }
    m.uiFlags |= kFlagRunning;
    return true;
}

void RunStop(int iModule) {
    ModuleEntry &m = g_aModules[iModule];
    if (!m.bRegistered || (m.uiFlags & kFlagRunning) == 0) {
        return;
    }
    if (m.struModule.pfunStop != nullptr) {
        m.struModule.pfunStop();
    }
    m.uiFlags &= ~kFlagRunning;
}

void RunDestroy(int iModule) {
    ModuleEntry &m = g_aModules[iModule];
    if (!m.bRegistered || (m.uiFlags & kFlagInit) == 0) {
        return;
    }
    if (m.struModule.pfunDestroy != nullptr) {
        m.struModule.pfunDestroy();
    }
    m.uiFlags &= ~kFlagInit;
}

void CoreStep(int iStep) {
    switch (iStep) {
        case kCoreSdkVersion:
            // Marking only a real difference avoids a needless save; the load call sets no change
            // flag itself.
            if (NqCore_GetStoredSdkVersion() != NQ_SDK_VERSION) {
                NqCore_LoadStoredSdkVersion(NQ_SDK_VERSION);
                NqCore_MarkChanged(NQ_FLAG_CORE_REC);
            }
            break;
        case kCoreSignDefault:
            Cfg_SetLocalSignAddr(NqCore_DefaultSignAddr());
            break;
        case kCoreSignIfNone: {
            char acAddr[CFG_SIGN_ADDR_LEN + 1];
            // A failed read counts like an empty address, while an address already set is kept.
            if (Cfg_GetLocalSignAddr(acAddr, sizeof(acAddr)) != 0 || acAddr[0] == '\0') {
                Cfg_SetLocalSignAddr(NqCore_DefaultSignAddr());
            }
            break;
        }
        case kCoreVersionLog:
            NQ_LOG(QUIL_LOG_INFO, "Client Sdk Version %0x", NQ_SDK_VERSION);
            break;
        case kCoreLinkCancel:
            TrasLink_CancelLookup();
            break;
        default:
            break;
    }
}

// The caller holds g_lifeMutex and sets g_life afterwards.
void StopAll() {
    for (int iStep : kStopOrder) {
        if (iStep < 0) {
            CoreStep(iStep);
        } else {
            RunStop(iStep);
        }
    }
}

}  // namespace

const char *NqCore_DefaultSignAddr(void) { return NIMBAL_DEFAULT_SIGN_ADDR; }

int NqCore_RegisterModule(int iModule, const stru_NQ_MODULE *pstruModule, stru_NQ_MODULE *pstruOld) {
    if (iModule < 0 || iModule >= NQ_MOD_COUNT) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    // Refusing here keeps a descriptor from changing between a module's init and its destroy.
    if (g_life != Life::kNone) {
        return -1;
    }
    ModuleEntry &m = g_aModules[iModule];
    // Copied out before the entry is overwritten; an empty entry gives an all-null descriptor.
    if (pstruOld != nullptr) {
        *pstruOld = m.bRegistered ? m.struModule : stru_NQ_MODULE{};
    }
    m.bRegistered = pstruModule != nullptr;
    m.struModule = pstruModule != nullptr ? *pstruModule : stru_NQ_MODULE{};
    m.uiFlags = 0;
    return 0;
}

uint32_t NqCore_GetModuleFlags(int iModule) {
    if (iModule < 0 || iModule >= NQ_MOD_COUNT) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    return g_aModules[iModule].uiFlags;
}

int NQ_Init(const char *pcWorkPath, const char *pcCachePath) {
    // A missing or unwritable work folder would leave every module writing into nowhere: refuse before anything.
    if (!WorkFolderUsable(pcWorkPath)) {
        Quil_LogPrintf(__func__, __LINE__, NQ_LOG_MODULE, QUIL_LOG_ERR, "work path %s missing or not writable",
                       pcWorkPath == nullptr ? "(null)" : pcWorkPath);
        return -1;
    }
    // Held while the module steps run, and not recursive: a step that calls a life call,
    // NqCore_RegisterModule or NqCore_GetModuleFlags would deadlock.
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    // A repeated call ignores the new folders and gives 0, even if the first gave -1 for a failed
    // module; only NQ_Destroy allows a real retry.
    if (g_life != Life::kNone) {
        Quil_LogPrintf(__func__, __LINE__, "TRAS_TASK", QUIL_LOG_INFO, "Have Init. ReInit.");
        CoreStep(kCoreVersionLog);
        return 0;
    }
    if (Quil_SysInit(pcWorkPath) != 0) {
        return -1;
    }
    const char *pcCache = pcCachePath == nullptr ? "" : pcCachePath;
    bool bOk = true;
    for (int iStep : kInitOrder) {
        if (iStep < 0) {
            CoreStep(iStep);
        } else {
            // RunInit stands left of && so that later modules still run after a failure.
            bOk = RunInit(iStep, pcWorkPath, pcCache) && bOk;
        }
    }
    // A module without an init phase (channel-data type 5) is ready once the SDK is.
    for (int i = 0; i < NQ_MOD_COUNT; ++i) {
        // Without this bit RunStart would skip such a module as not initialised.
        if (g_aModules[i].bRegistered && !InInitOrder(i)) {
            g_aModules[i].uiFlags |= kFlagInit;
        }
    }
    g_life = Life::kInited;
    return bOk ? 0 : -1;
}

int NQ_Start(void) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    if (g_life == Life::kNone) {
        NQ_LOG(QUIL_LOG_ERR, "task not init");
        return -1;
    }
    if (g_life == Life::kStopped) {
        // Some modules drop their queues at stop; a new start needs a new life.
        NQ_LOG(QUIL_LOG_ERR, "sdk stopped: NQ_Destroy and NQ_Init before NQ_Start");
        return -1;
    }
    bool bOk = true;
    for (int iStep : kStartOrder) {
        if (iStep < 0) {
            CoreStep(iStep);
        } else {
            bOk = RunStart(iStep) && bOk;
        }
    }
    // Set even after a failure, so NQ_Stop reaches the modules that did start. If one of two
    // fails, the flags are 0x3 and 0x1, and the next NQ_Start runs only the second.
    g_life = Life::kRunning;
    return bOk ? 0 : -1;
}

int NQ_Stop(void) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    if (g_life != Life::kRunning) {
        return 0;
    }
    StopAll();
    g_life = Life::kStopped;
    return 0;
}

int NQ_Destroy(void) {
    std::lock_guard<std::mutex> lock(g_lifeMutex);
    if (g_life == Life::kNone) {
        return 0;
    }
    // Nothing is freed under a running thread.
    if (g_life == Life::kRunning) {
        StopAll();
    }
    // This loop has no core-step branch, so a negative entry in kDestroyOrder would index outside
    // the table.
    for (int iModule : kDestroyOrder) {
        RunDestroy(iModule);
    }
    for (ModuleEntry &m : g_aModules) {
        // Clears bits of modules that kDestroyOrder doesn't list, such as NQ_MOD_BEHAVIOUR; a
        // leftover init bit would make the next NQ_Init skip them.
        m.uiFlags = 0;
    }
    g_life = Life::kNone;
    // Comes last, after the modules' destroy steps, mirroring Quil_SysInit, which runs before
    // their init steps.
    Quil_SysDestroy();
    return 0;
}
