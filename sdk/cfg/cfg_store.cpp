// The device list and its nodes: finding, making, reusing and releasing a device's configuration node, the
// transport's status reports, the media-server values, the growable texts and the store's part of the cfg module.
#include "cfg/cfg_store.h"
#include "cfg/cfg_item.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cfg/cfg_module.h"
#include "cfg/devcfg_seam.h"
#include "nvrcfg/nvrcfg_seam.h"

namespace {

// Find-or-create holds this from the lookup until the new node is indexed, so two callers with the
// same DID can't make two nodes.
std::mutex g_listMutex;   // the device list and its index
std::mutex g_storeMutex;  // the queued item requests; taken after a node mutex
// An unloaded node stays in this list with uiUsed 0 and is freed only by CfgStore_Destroy. A node
// pointer therefore stays readable until teardown, but after an unload it may come to describe
// another device.
stru_QUIL_LIST g_struDevList;
// In-use nodes by DID (case-sensitive), so a lookup does not walk hundreds of nodes.
std::unordered_map<std::string, stru_CFG_PEERDEV_NODE *> g_index;
// Replaced text buffers: the application may still read them through a pointer it got earlier.
std::mutex g_retireMutex;
// Emptied only at teardown, so it grows by one buffer each time a text outgrows its space.
std::vector<char *> g_retired;

// Null leaves the field alone. Otherwise at most uiSize - 1 bytes are copied and the rest is
// zeroed, so the field always ends in a zero: "abc" into 8 bytes copies 3 and clears 5. uiSize
// must be at least 1, or uiSize - 1 wraps.
void CopyText(char *pcDst, size_t uiSize, const char *pcSrc) {
    if (pcSrc == nullptr) {
        return;
    }
    size_t uiLen = strnlen(pcSrc, uiSize - 1);
    memcpy(pcDst, pcSrc, uiLen);
    memset(pcDst + uiLen, 0, uiSize - uiLen);
}

// Values a node gets when it is made or reused (after its dirty flags and Signs were cleared).
void InitNode(stru_CFG_PEERDEV_NODE *pstruNode, const char *pcDid) {
    pstruNode->auiSign[CFG_SIGN_PRESET] = 1;
    pstruNode->auiSign[CFG_SIGN_AIIOTHUB] = 1;
    pstruNode->auiSign[CFG_SIGN_TIMEPOLICY] = 1;
    pstruNode->auiSign[CFG_SIGN_IOTPOLICY] = 1;
    pstruNode->struInIot.SupportCloudFlag = 1;
    pstruNode->struDevInfo.AwakeAbility = 0;
    pstruNode->struDevInfo.LogCollectAbility = 1;
    stru_NQ_APP_SETTING *pstruApp = &pstruNode->struAppSetting;
    pstruApp->VideoResample = 0;
    pstruApp->JpgResample = 0;
    pstruApp->LampFlag = 0;
    pstruApp->PlayRestrictionFlag = 0;
    pstruApp->EncoderID = 0;
    pstruApp->LightMaxTime = 43200;
    CopyText(pstruNode->struDevInfo.DID, sizeof(pstruNode->struDevInfo.DID), pcDid);
    pstruNode->uiPendingMask = 0;
    // 0x38000 is 0x8000 + 0x10000 + 0x20000, the algorithm, charge-list and app-setting bits.
    pstruNode->uiServiceMask = CFG_SERVICE_MASK_NEW;
    pstruNode->iServiceReqState = 0;
    pstruNode->iSyncState = 0;
}

// A null or empty group keeps the one already stored, so a caller that knows only the DID can't
// erase it.
void SetGroupId(stru_CFG_PEERDEV_NODE *pstruNode, const char *pcGroupId) {
    if (pcGroupId != nullptr && pcGroupId[0] != '\0') {
        CopyText(pstruNode->struDevInfo.GroupId, sizeof(pstruNode->struDevInfo.GroupId), pcGroupId);
    }
}

// The caller holds the node mutex, or is tearing the node down when nobody else uses it.
void FreeIotStatusList(stru_CFG_PEERDEV_NODE *pstruNode) {
    while (void *pv = Quil_list_NodeRmvHead(&pstruNode->struIotStatusList)) {
        free(pv);
    }
}

int StoreInitStep(const char *pcWorkPath, const char * /*pcCachePath*/) { return CfgStore_Init(pcWorkPath); }
int StoreDestroyStep() { return CfgStore_Destroy(); }

int SlotGetAwake(const char *pcDid, uint8_t *pucAwake) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    *pucAwake = static_cast<uint8_t>(pstruNode->struDevInfo.AwakeAbility);
    return 0;
}

// Any non-zero flag is reported as 1, and an unknown device as 0.
int SlotGetOldFlag(const char *pcDid) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    return pstruNode != nullptr && pstruNode->struDevInfo.OldDevFlag != 0 ? 1 : 0;
}

// The group store makes and drops nodes through its seam; these read what it needs under the node's mutex.
int SlotFindAndCreat(const char *pcGid, const char *pcDid, stru_DEVCFG_NODE_VIEW *pstruOut) {
    // This may make the node and read its files. The view is optional, and its three values are
    // copied under one hold of the mutex so that they belong together.
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindAndCreatPeerDevNode(pcGid, pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    if (pstruOut != nullptr) {
        Quil_MutexLock(pstruNode->hMutex);
        pstruOut->uiDevType = pstruNode->struDevInfo.DevType;
        pstruOut->ucAwakeAbility = static_cast<uint8_t>(pstruNode->struDevInfo.AwakeAbility);
        pstruOut->iSyncState = pstruNode->iSyncState;
        Quil_MutexUnLock(pstruNode->hMutex);
    }
    return 0;
}

// Works only on a device that already has a node. Unlike SlotFindAndCreat it never makes one, and
// returns -1 instead.
int SlotSetSyncState(const char *pcDid, int iState) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    Quil_MutexLock(pstruNode->hMutex);
    pstruNode->iSyncState = iState;
    Quil_MutexUnLock(pstruNode->hMutex);
    return 0;
}

// The store has no thread of its own, so its start and stop steps are null and the cfg entry skips
// them.
const stru_NQ_MODULE kStorePart = {"devcfg", StoreInitStep, nullptr, nullptr, StoreDestroyStep};
[[maybe_unused]] const bool g_bRegistered = CfgModule_SetPart(CFG_PART_DEVCFG, &kStorePart) == 0;

}  // namespace

// ---- ids and paths ----

int CfgStore_DidValid(const char *pcDid) {
    if (Quil_IdCheck(QUIL_ID_DEVICE, pcDid) != 0 || strcmp(pcDid, "00000000") == 0) {
        return -1;
    }
    return 0;
}

int CfgStore_DevPath(const char *pcDid, const char *pcFile, char *pcOut) {
    // Emptied first, so every failure below leaves an empty string and not an old or partial path.
    // pcOut must hold CFG_PATH_LEN bytes.
    pcOut[0] = '\0';
    const char *pcWork = Quil_GetWorkPath();
    if (pcWork == nullptr || pcWork[0] == '\0' || CfgStore_DidValid(pcDid) != 0) {
        return -1;
    }
    if (pcFile != nullptr && Quil_IdCheck(QUIL_ID_FILENAME, pcFile) != 0) {
        return -1;
    }
    int iLen = pcFile != nullptr ? snprintf(pcOut, CFG_PATH_LEN, "%s/config/%s/%s", pcWork, pcDid, pcFile)
                                 : snprintf(pcOut, CFG_PATH_LEN, "%s/config/%s", pcWork, pcDid);
    // snprintf returns the length it wanted without the closing zero, so 255 characters still fit
    // in the 256 bytes and 256 do not.
    if (iLen < 0 || iLen >= CFG_PATH_LEN) {
        // A cut path would name another file: refuse it.
        pcOut[0] = '\0';
        return -1;
    }
    return 0;
}

int CfgStore_MakeDevDir(const char *pcDid) {
    char acPath[CFG_PATH_LEN];
    // Checked before anything is created, so a bad DID leaves no folder behind. Success also means
    // the work path is set, which the next snprintf relies on.
    if (CfgStore_DevPath(pcDid, nullptr, acPath) != 0) {
        return -1;
    }
    char acRoot[CFG_PATH_LEN];
    int iLen = snprintf(acRoot, sizeof(acRoot), "%s/config", Quil_GetWorkPath());
    // The parent folder is made before the device's own. Mode 0700 gives access to the owning user
    // only.
    if (iLen < 0 || iLen >= CFG_PATH_LEN || Quil_DirMake(acRoot, 0700) != 0) {
        return -1;
    }
    return Quil_DirMake(acPath, 0700);
}

// ---- locks ----

void CfgStore_LockList(void) { g_listMutex.lock(); }
// The list mutex is not recursive: a caller between lock and unlock must not call
// Cfg_FindPeerDevNode or anything else that takes it, or the thread blocks itself.
void CfgStore_UnlockList(void) { g_listMutex.unlock(); }
void CfgStore_LockStore(void) { g_storeMutex.lock(); }
void CfgStore_UnlockStore(void) { g_storeMutex.unlock(); }
// The list also holds released nodes, so a walker has to skip entries whose uiUsed is 0.
stru_QUIL_LIST *CfgStore_DeviceList(void) { return &g_struDevList; }

// ---- life ----

int CfgStore_Init(const char * /*pcWorkPath*/) {
    // Filled by position, so the order here must match the members of stru_DEVCFG_SLOTS.
    static const stru_DEVCFG_SLOTS kSlots = {SlotGetAwake,     SlotGetOldFlag,       SlotFindAndCreat,
                                             SlotSetSyncState, cfg_UnloadPeerConfig, Cfg_ReqAllDevIotStatus};
    DevCfg_FillSlots(&kSlots);
    // The charge list behind HasChargeInUse comes with the other item kinds; until then the slot reads 0.
    static const stru_DEVCFG_PEER_SLOTS kPeerSlots = {Cfg_SetPeerDevCanUseStatus, nullptr};
    DevCfg_FillPeerSlots(&kPeerSlots);
    CfgItemFamilies_Init();  // the other items' rows, the command client's store slots, the charge-list check
    return 0;
}

int CfgStore_Destroy(void) {
    // The slots are emptied first, so new calls through the seam take their failure path and don't
    // look for nodes that are being freed.
    DevCfg_FillSlots(nullptr);
    DevCfg_FillPeerSlots(nullptr);
    CfgSync_Destroy();
    std::lock_guard<std::mutex> lock(g_listMutex);
    // The index holds plain pointers into the list, so it is cleared before the nodes go.
    g_index.clear();
    while (auto *pstruNode = static_cast<stru_CFG_PEERDEV_NODE *>(Quil_list_NodeRmvHead(&g_struDevList))) {
        // This frees what the node holds but not the node itself, hence the separate free.
        Cfg_FreePeerDevNode(pstruNode);
        free(pstruNode);
    }
    std::lock_guard<std::mutex> retire(g_retireMutex);
    for (char *pc : g_retired) {
        free(pc);
    }
    g_retired.clear();
    // clear() keeps the vector's own storage, so this asks for that to be given back too.
    g_retired.shrink_to_fit();
    CfgItemFamilies_Destroy();
    return 0;
}

// ---- growable texts ----

int Cfg_SetGrowText(char **ppcText, uint32_t *puiCap, const char *pcText) {
    if (pcText == nullptr) {
        return 0;
    }
    // An equal text returns before any write, so the buffer and the pointers to it stay as they
    // were.
    if (*ppcText != nullptr && strcmp(*ppcText, pcText) == 0) {
        return 0;
    }
    size_t uiLen = strlen(pcText);
    // The + 1 is for the closing zero. A text of 200 characters gets 328 bytes, so later texts of
    // up to 327 characters are written in place and only a longer one moves the buffer.
    if (*ppcText == nullptr || uiLen + 1 > *puiCap) {
        char *pcNew = static_cast<char *>(calloc(1, uiLen + 128));
        if (pcNew == nullptr) {
            return -1;
        }
        memcpy(pcNew, pcText, uiLen);
        char *pcOld = *ppcText;
        // Publish the new buffer whole before the capacity, so a reader without a lock never runs past it.
        __atomic_store_n(ppcText, pcNew, __ATOMIC_RELEASE);
        *puiCap = static_cast<uint32_t>(uiLen + 128);
        if (pcOld != nullptr) {
            std::lock_guard<std::mutex> lock(g_retireMutex);
            // Kept and not freed, because a pointer handed out earlier may still be in use.
            g_retired.push_back(pcOld);
        }
        return 0;
    }
    memcpy(*ppcText, pcText, uiLen);
    // Clears the rest of the buffer, which also ends the text: 10 characters in 328 bytes leave
    // 318 zeros and nothing of a longer old text.
    memset(*ppcText + uiLen, 0, *puiCap - uiLen);
    return 0;
}

// Cfg_SetGrowText can reuse the buffer afterwards, since its capacity has not changed.
void Cfg_ClearGrowText(char *pcText) {
    if (pcText != nullptr) {
        pcText[0] = '\0';
    }
}

// ---- nodes ----

stru_CFG_PEERDEV_NODE *Cfg_FindPeerDevNode(const char *pcDid) {
    if (pcDid == nullptr || pcDid[0] == '\0') {
        return nullptr;
    }
    // The lock covers the lookup only, and the node comes back unlocked: callers take its hMutex
    // before they change it. Unloading removes a DID from the index, so a released node is never
    // found here.
    std::lock_guard<std::mutex> lock(g_listMutex);
    auto it = g_index.find(pcDid);
    return it != g_index.end() ? it->second : nullptr;
}

// A known device only gets its group updated. Otherwise a released node is reused or a new one
// made, entered in the index, and then filled from the device's files. Null means a refused DID or
// no memory or mutex.
stru_CFG_PEERDEV_NODE *Cfg_FindAndCreatPeerDevNode(const char *pcGroupId, const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        CFG_LOG(QUIL_LOG_ERR_REPEAT, "refused device id of %zu characters", pcDid != nullptr ? strlen(pcDid) : 0);
        return nullptr;
    }
    stru_CFG_PEERDEV_NODE *pstruNode = nullptr;
    {
        std::unique_lock<std::mutex> lock(g_listMutex);
        auto it = g_index.find(pcDid);
        if (it != g_index.end()) {
            // The node mutex is taken after the list is released: a holder of the node mutex may look a device up.
            pstruNode = it->second;
            lock.unlock();
            Quil_MutexLock(pstruNode->hMutex);
            SetGroupId(pstruNode, pcGroupId);
            Quil_MutexUnLock(pstruNode->hMutex);
            return pstruNode;
        }
        // Every node in use is in the index, so the list holds a released node only when it is longer than the
        // index: without one, loading thousands of devices would walk the whole list for each.
        if (g_struDevList.uiCount > g_index.size()) {
            // With 300 nodes in the list and 298 in the index, two are released. The walk runs to
            // the end, so the last of them is taken.
            stru_QUIL_LIST_ITER struIter;
            for (auto *p = static_cast<stru_CFG_PEERDEV_NODE *>(Quil_ListLoopHead(&g_struDevList, &struIter));
                 p != nullptr; p = static_cast<stru_CFG_PEERDEV_NODE *>(Quil_ListLoopNext(&g_struDevList, &struIter))) {
                if (p->uiUsed == 0) {
                    pstruNode = p;
                }
            }
        }
        bool bNew = pstruNode == nullptr;
        if (bNew) {
            pstruNode = static_cast<stru_CFG_PEERDEV_NODE *>(calloc(1, sizeof(stru_CFG_PEERDEV_NODE)));
            // One exit serves both failures: free accepts null, and the node is not yet in the
            // list or the index. The mutex is recursive, so a holder may call helpers that lock it
            // again, such as Cfg_SetPeerItemDirty.
            if (pstruNode == nullptr || Quil_MutexCreateRecursive(&pstruNode->hMutex) != 0) {
                free(pstruNode);
                return nullptr;
            }
            Quil_list_NodeInit(&pstruNode->struNode, pstruNode);
        }
        // A reused node keeps its old mutex, and a thread with an earlier pointer may still hold
        // it, so the reset waits for that thread.
        Quil_MutexLock(pstruNode->hMutex);
        // Cleared before InitNode, which sets four Signs to 1; the other way round those would be
        // lost.
        memset(pstruNode->aucDirty, 0, sizeof(pstruNode->aucDirty));
        memset(pstruNode->auiSign, 0, sizeof(pstruNode->auiSign));
        InitNode(pstruNode, pcDid);
        SetGroupId(pstruNode, pcGroupId);
        __atomic_store_n(&pstruNode->uiUsed, 1u, __ATOMIC_RELEASE);
        Quil_MutexUnLock(pstruNode->hMutex);
        // A reused node is still linked in the list, and adding it a second time would break the
        // links.
        if (bNew) {
            Quil_List_NodeAddTail(&g_struDevList, &pstruNode->struNode);
        }
        g_index[pcDid] = pstruNode;
    }
    // Done after the list mutex is released, so file reading does not hold up lookups of other
    // devices.
    Cfg_LoadPeerDeviceFile(pstruNode);
    Quil_MutexLock(pstruNode->hMutex);
    // Set again because the load may have filled the device record from an older file. The
    // caller's group wins, and with none given the loaded one stays.
    SetGroupId(pstruNode, pcGroupId);
    Quil_MutexUnLock(pstruNode->hMutex);
    // Only a node just made or reused gets these three requests; a device already in the index
    // returned earlier.
    Cfg_AddGetIotStatusItem(pcDid, 1100, 0);
    Cfg_AddGetIotStatusItem(pcDid, 1093, 0);
    Cfg_AddGetIotStatusItem(pcDid, 1098, 0);
    CFG_LOG(QUIL_LOG_INFO, "add device %s groupid %s ok", pcDid, pstruNode->struDevInfo.GroupId);
    return pstruNode;
}

// Takes the device out of use and deletes its folder, while the node stays allocated for reuse. It
// returns 0 in every case, also for a bad or unknown DID, so unloading twice does nothing more.
int cfg_UnloadPeerConfig(const char *pcDid) {
    if (CfgStore_DidValid(pcDid) != 0) {
        return 0;
    }
    uint32_t uiDevType = 0;
    {
        std::lock_guard<std::mutex> lock(g_listMutex);
        auto it = g_index.find(pcDid);
        if (it == g_index.end()) {
            return 0;
        }
        stru_CFG_PEERDEV_NODE *pstruNode = it->second;
        // The pointer is saved first because erase invalidates the iterator. Once the entry is
        // gone, no lookup can return the node while it is being cleared.
        g_index.erase(it);
        Quil_MutexLock(pstruNode->hMutex);
        // Read before the records are reset, since the reset zeroes it and the type is needed at
        // the end.
        uiDevType = pstruNode->struDevInfo.DevType;
        CfgEntries_ResetRecords(pstruNode);
        FreeIotStatusList(pstruNode);
        pstruNode->iDirectFlag = 0;
        pstruNode->iSlotFlag = 0;
        pstruNode->iServerSyncFlag = 0;
        pstruNode->iSyncState = 0;
        pstruNode->uiPendingMask = 0;
        pstruNode->iServiceReqState = 0;
        pstruNode->iChangeReqState = 0;
        pstruNode->uiChangeSeqId = 0;
        pstruNode->uiServiceSeqId = 0;
        memset(pstruNode->aucDirty, 0, sizeof(pstruNode->aucDirty));
        memset(pstruNode->auiSign, 0, sizeof(pstruNode->auiSign));
        pstruNode->iLoaded = 0;
        // Marks the node as free for the next new device, which can take it only after the list
        // mutex is released here.
        pstruNode->uiUsed = 0;
        Quil_MutexUnLock(pstruNode->hMutex);
    }
    char acPath[CFG_PATH_LEN];
    // Removed with no lock held, as deleting a tree can be slow. If files stay behind, only a
    // warning is logged, and a later node for the same DID would load them.
    if (CfgStore_DevPath(pcDid, nullptr, acPath) == 0 && Quil_DirRecurRmv(acPath) != 0) {
        CFG_LOG(QUIL_LOG_WARN, "remove folder of %s failed", pcDid);
    }
    // For these two device types the nvrcfg side is told as well. The post only queues the work,
    // and its failure does not change the result.
    if (uiDevType == 4 || uiDevType == 3103) {
        if (cfg_PostUnloadPeerConfig(pcDid) == 0) {
            Quil_LogPrintf(__func__, __LINE__, "nvr_cfg", QUIL_LOG_INFO, "Unload peer[%s] config", pcDid);
        } else {
            Quil_LogPrintf(__func__, __LINE__, "nvr_cfg", QUIL_LOG_WARN, "Work thread not run");
        }
    }
    return 0;
}

// The caller must already have taken the node out of the list and the index, and frees the
// structure itself. The mutex goes last, so nobody may be holding it or waiting for it.
int Cfg_FreePeerDevNode(stru_CFG_PEERDEV_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return 0;
    }
    CfgEntries_FreeRecords(pstruNode);
    FreeIotStatusList(pstruNode);
    Quil_MutexDelete(pstruNode->hMutex);
    pstruNode->hMutex = nullptr;
    return 0;
}

// Records a status report and decides whether the device's items must be fetched, by moving
// iSyncState. A device without a node gets one first, so this can read files and queue requests.
int Cfg_SetPeerDevCanUseStatus(const char *pcDid, const char *pcGroupId, uint32_t uiOldFlag, int32_t iCanUse,
                               int iUsable) {
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindAndCreatPeerDevNode(pcGroupId, pcDid);
    if (pstruNode == nullptr) {
        return -1;
    }
    Quil_MutexLock(pstruNode->hMutex);
    stru_NQ_DEVICE_INFO *pstruDev = &pstruNode->struDevInfo;
    // Marked dirty only on a real change, so repeated equal reports cause no needless save.
    if (uiOldFlag != pstruDev->OldDevFlag) {
        pstruDev->OldDevFlag = uiOldFlag;
        pstruNode->aucDirty[CFG_DIRTY_DEVICE] = 1;
    }
    if (iUsable != 0) {
        int iState = pstruNode->iSyncState;
        // A device being fetched or already synced keeps its state, so a repeated report does not
        // start the sync again.
        if (iState == 2 || iState == 3) {
            pstruNode->iDirectFlag = iCanUse;
            // Synced but still without an SDK version: the three Signs go back to 0 and the state
            // to 1, so these items are fetched again.
            if (iState == 3 && pstruDev->SdkVersion == 0) {
                pstruNode->auiSign[CFG_SIGN_INAIIOT] = 0;
                pstruNode->auiSign[CFG_SIGN_DEVICE] = 0;
                pstruNode->auiSign[CFG_SIGN_CAMERA] = 0;
                pstruNode->iSyncState = 1;
            }
        } else if (DevCfg_GetProductFlag() == 1 || pstruDev->AwakeAbility == 0 || iCanUse == 1) {
            // From states 0, 1 and 4 the sync is wanted if the product flag is 1, the device has
            // no awake ability, or iCanUse is exactly 1. With product flag 0, AwakeAbility 1 and
            // iCanUse 0, none holds and the state stays as it is.
            pstruNode->iDirectFlag = iCanUse;
            pstruNode->iSyncState = 1;
        } else {
            pstruNode->iDirectFlag = iCanUse;
        }
        pstruNode->iSlotFlag = 1;
    } else {
        // Not reachable. The Signs are kept, and a later usable report can bring the node back to
        // state 1.
        pstruNode->iSyncState = 4;
        pstruNode->iDirectFlag = 0;
        pstruNode->iSlotFlag = 0;
    }
    CFG_LOG(QUIL_LOG_INFO, "set device %s oldflag %u group %s can use status %u node status %u", pcDid, uiOldFlag,
            pstruDev->GroupId, static_cast<uint32_t>(iCanUse), static_cast<uint32_t>(pstruNode->iSyncState));
    Quil_MutexUnLock(pstruNode->hMutex);
    return 0;
}

namespace {
// Copies a text into a field when given and different; true when it changed.
bool SetIfDiffers(char *pcField, size_t uiSize, size_t uiMax, const char *pcText) {
    if (pcText == nullptr) {
        return false;
    }
    // uiMax must be below uiSize to leave room for the closing zero. The text is cut before it is
    // compared, so a 70-character text with a limit of 63 counts as a change only the first time.
    size_t uiLen = strnlen(pcText, uiMax);
    // The second test catches a stored text that merely begins with the new one: "abc" against a
    // stored "abcd" matches over 3 characters, but the field goes on with 'd'.
    if (strncmp(pcField, pcText, uiLen) == 0 && pcField[uiLen] == '\0') {
        return false;
    }
    memcpy(pcField, pcText, uiLen);
    memset(pcField + uiLen, 0, uiSize - uiLen);
    return true;
}
}  // namespace

namespace {
// Changes the device's media-server record under its mutex; the Device item is marked only when a value changed.
template <typename F>
int ChangeMedia(const char *pcDid, F change) {
    // An unknown device is not an error and gets no node; the values are dropped and 0 is
    // returned.
    stru_CFG_PEERDEV_NODE *pstruNode = Cfg_FindPeerDevNode(pcDid);
    if (pstruNode == nullptr) {
        return 0;
    }
    Quil_MutexLock(pstruNode->hMutex);
    // The change runs under the node mutex, so it must not take the device list.
    if (change(&pstruNode->struDevInfo.struMulMedia)) {
        pstruNode->aucDirty[CFG_DIRTY_DEVICE] = 1;
    }
    Quil_MutexUnLock(pstruNode->hMutex);
    return 0;
}
}  // namespace

// A null text leaves its field as it is, but the port has no such value and is stored on every
// call.
int Cfg_SetPeerMediaSvrInf(const char *pcDid, const char *pcMediaIp, const char *pcResourceId, uint16_t usPort,
                           const char *pcDomain) {
    return ChangeMedia(pcDid, [&](stru_NQ_MULTIMEDIA_ADDR_INF *m) {
        bool bChanged = SetIfDiffers(m->MediaIP, sizeof(m->MediaIP), 63, pcMediaIp);
        // The |= runs every copy, where || would skip the remaining fields after the first change.
        bChanged |= SetIfDiffers(m->ResourceID, sizeof(m->ResourceID), 35, pcResourceId);
        bChanged |= SetIfDiffers(m->Domain, sizeof(m->Domain), 255, pcDomain);
        bChanged |= m->MediaPort != usPort;
        m->MediaPort = usPort;
        return bChanged;
    });
}

int Cfg_SetPeerMediaEncInf(const char *pcDid, int32_t iEncType, const char *pcEncKey, const char *pcEncLoad) {
    return ChangeMedia(pcDid, [&](stru_NQ_MULTIMEDIA_ADDR_INF *m) {
        bool bChanged = SetIfDiffers(m->EncKey, sizeof(m->EncKey), 19, pcEncKey);
        bChanged |= SetIfDiffers(m->EncLoad, sizeof(m->EncLoad), 19, pcEncLoad);
        // Compared before the assignment below, which would otherwise hide the change.
        bChanged |= m->EncType != iEncType;
        m->EncType = iEncType;
        return bChanged;
    });
}

// Only presence 3 gives 1; every other value gives 0.
int Cfg_CheckPeerDevSleep(const char *pcGroupId, const char *pcDid) {
    return DevCfg_GetGroupPresence(pcGroupId, pcDid) == 3 ? 1 : 0;
}

void Cfg_SetPeerItemDirty(stru_CFG_PEERDEV_NODE *pstruNode, int iDirty) {
    // iDirty indexes aucDirty directly, so a value outside the array is ignored. The flag is only
    // set here, never cleared.
    if (pstruNode == nullptr || iDirty < 0 || iDirty >= CFG_DIRTY_COUNT) {
        return;
    }
    Quil_MutexLock(pstruNode->hMutex);
    pstruNode->aucDirty[iDirty] = 1;
    Quil_MutexUnLock(pstruNode->hMutex);
}
