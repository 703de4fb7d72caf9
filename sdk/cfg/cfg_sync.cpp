// Item sync: the queued item requests, the periodic step of the configuration task, the change-items ("3772") and
// service-item ("3392") requests with their answers, the IoT-status list, and the corrections after a sync.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_seam.h"
#include "cfg/cfg_store.h"
#include "cfg/devcfg_seam.h"
#include "cmd/cmd_seam.h"
#include "transport/link_seam.h"
#include "transport/tras_rsp.h"

namespace {

// Requests travel from g_struPending to the sender, which reaches that list through
// CfgSync_PendingList. QueueReq takes spent nodes from g_struFree before it allocates, so either
// list may be empty. The store mutex guards both lists, and code that also needs a node mutex
// takes the node mutex first.
stru_QUIL_LIST g_struPending;  // stru_CFG_REQ_NODE, under the store mutex
stru_QUIL_LIST g_struFree;

// Seconds after a dropped request before the node's sync starts again.
const int64_t kDropBackoffS = 10;

// These two device types get their whole configuration with one CFG_BIT_ALL request in
// QueueDirectSync, where other current devices get one request per item bit.
bool IsRecorder(const stru_NQ_DEVICE_INFO *pstruDev) { return pstruDev->DevType == 4 || pstruDev->DevType == 3103; }

// Numbers pass through as double, which holds each 32-bit value exactly, so masks, signatures and
// sequence numbers lose no bits here.
void AddNum(ST_KESTA_JSON *o, const char *pcName, double dValue) {
    Kesta_Json_AddItemToObject(o, pcName, Kesta_Json_CreateStrWithNum(dValue));
}

// Takes ownership of pstruBody: it is deleted directly when the envelope can't be created, and
// otherwise goes away with the envelope after printing. The returned text belongs to the caller,
// who releases it with Kesta_Json_DePrint and must be ready for NULL.
char *BuildEnvelope(const char *pcMethod, uint32_t uiSeqId, ST_KESTA_JSON *pstruBody) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o == nullptr) {
        Kesta_Json_Delete(pstruBody);
        return nullptr;
    }
    Kesta_Json_AddItemToObject(o, "METHOD", Kesta_Json_CreateString(pcMethod));
    AddNum(o, "SEQID", uiSeqId);
    Kesta_Json_AddItemToObject(o, "BODY", pstruBody);
    char *pcText = Kesta_Json_Print(o);
    Kesta_Json_Delete(o);
    return pcText;
}

// Queues one request; the store mutex is taken here (after the caller's node mutex).
void QueueReq(const char *pcDid, uint32_t uiBit, uint32_t uiSign, bool bDirect, bool bOld) {
    // The store mutex is held just for the two list operations, not while the message text is
    // built. A recycled node is preferred to a new one, and whichever is used belongs to
    // g_struPending at the end.
    CfgStore_LockStore();
    auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_list_NodeRmvHead(&g_struFree));
    CfgStore_UnlockStore();
    if (r == nullptr) {
        r = static_cast<stru_CFG_REQ_NODE *>(malloc(sizeof(stru_CFG_REQ_NODE)));
        // Without memory nothing is queued and the caller isn't told. In a sync the caller still
        // sets the item's bit in uiPendingMask, so the fetch timeout in Cfg_ProcPeerDeviceCfg
        // later starts that sync again.
        if (r == nullptr) {
            return;
        }
    }
    // A recycled node still carries its last request, so it is cleared before the list node is
    // initialised. The fields that a branch below leaves alone, such as pcText for an old device,
    // are therefore zero.
    memset(r, 0, sizeof(*r));
    Quil_list_NodeInit(&r->struNode, r);
    r->ucState = 1;
    r->uiSeqId = Quil_GetSessionId();
    r->uiConfType = uiBit;
    snprintf(r->acDid, sizeof(r->acDid), "%s", pcDid);
    // bOld wins over bDirect. An old device gets four binary words with the sequence number and
    // the item bit, no JSON text and no signature, so iLen ends up 0.
    if (bOld) {
        r->ucOldFlag = 1;
        r->auiOldWords[0] = 1;
        r->auiOldWords[1] = r->uiSeqId;
        r->auiOldWords[2] = uiBit;
        r->auiOldWords[3] = 0;
    } else if (bDirect) {
        // Class and command are the two halves of the METHOD text: 0x33 and 0x1C go with "331C"
        // here, 0x37 and 0x62 with "3762" below. They have to change together with the builders.
        r->ucClass = 0x33;
        r->ucCmd = 0x1C;
        r->pcText = Cfg_BuildDevCfgReqMsg(uiBit, uiSign, r->uiSeqId);
    } else {
        r->ucClass = 0x37;
        r->ucCmd = 0x62;
        r->pcText = Cfg_BuildPeerCfgReqMsg(pcDid, uiBit, uiSign, r->uiSeqId);
    }
    r->iLen = r->pcText != nullptr ? static_cast<int32_t>(strlen(r->pcText)) : 0;
    CfgStore_LockStore();
    Quil_List_NodeAddTail(&g_struPending, &r->struNode);
    CfgStore_UnlockStore();
}

// Type and id together form the key. The result points into the node's own list, so the caller
// needs the node mutex for as long as it uses the entry.
stru_CFG_IOTSTATUS_NODE *FindIotStatus(stru_CFG_PEERDEV_NODE *n, int32_t iType, uint32_t uiId) {
    stru_QUIL_LIST_ITER struIter;
    for (auto *p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopHead(&n->struIotStatusList, &struIter));
         p != nullptr;
         p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopNext(&n->struIotStatusList, &struIter))) {
        if (p->AIIoTType == iType && p->AIIoTID == uiId) {
            return p;
        }
    }
    return nullptr;
}

// Node mutex held.
void AddIotStatus(stru_CFG_PEERDEV_NODE *n, int32_t iType, uint32_t uiId) {
    // A pair that is already listed changes nothing, not even the request state, so callers may
    // add the same pair repeatedly without causing more requests.
    if (FindIotStatus(n, iType, uiId) != nullptr) {
        return;
    }
    auto *p = static_cast<stru_CFG_IOTSTATUS_NODE *>(calloc(1, sizeof(stru_CFG_IOTSTATUS_NODE)));
    if (p == nullptr) {
        return;
    }
    p->AIIoTType = iType;
    p->AIIoTID = uiId;
    stru_CFG_AIIOT_NODE *a = Cfg_FindAIIoTNode(&n->struInIot, static_cast<uint32_t>(iType), uiId);
    // The entry starts with the signature of the matching function node, or 0 when the device has
    // no such node yet. Cfg_ReqDevSrvItemsFromCloud sends it with the module.
    p->Sign = a != nullptr ? a->Sign : 0;
    Quil_list_NodeInit(&p->struNode, p);
    Quil_List_NodeAddTail(&n->struIotStatusList, &p->struNode);
    // A finished exchange (2) is reopened so that the next periodic step asks again. State 1 needs
    // no change, because the answer handler looks at the list before it sets the next state. A
    // refused exchange (3) stays refused here.
    if (n->iServiceReqState == 2) {
        n->iServiceReqState = 0;
    }
}

// Node mutex held.
void RmvIotStatus(stru_CFG_PEERDEV_NODE *n, int32_t iType, uint32_t uiId) {
    stru_QUIL_LIST_ITER struIter;
    for (auto *p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopHead(&n->struIotStatusList, &struIter));
         p != nullptr;
         p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopNext(&n->struIotStatusList, &struIter))) {
        if (p->AIIoTType == iType && p->AIIoTID == uiId) {
            // The entry is unlinked through the iterator before it is freed. The loop continues
            // from the iterator, not from p, so it doesn't read the freed entry.
            Quil_ListLoopRmv(&n->struIotStatusList, &struIter);
            free(p);
        }
    }
}

// The nodes in use (and loaded when asked), taken under the device list; nodes live until teardown.
std::vector<stru_CFG_PEERDEV_NODE *> UsedNodes(bool bLoadedOnly) {
    // The list lock is released before a caller takes a node mutex, so the two are not nested
    // here. The price is that a node may change after the snapshot, which is why
    // Cfg_ProcPeerDeviceCfg and LockNodeBySeq test uiUsed again under the node mutex.
    std::vector<stru_CFG_PEERDEV_NODE *> nodes;
    CfgStore_LockList();
    stru_QUIL_LIST_ITER struIter;
    stru_QUIL_LIST *pstruList = CfgStore_DeviceList();
    for (auto *n = static_cast<stru_CFG_PEERDEV_NODE *>(Quil_ListLoopHead(pstruList, &struIter)); n != nullptr;
         n = static_cast<stru_CFG_PEERDEV_NODE *>(Quil_ListLoopNext(pstruList, &struIter))) {
        if (n->uiUsed != 0 && (!bLoadedOnly || n->iLoaded != 0)) {
            nodes.push_back(n);
        }
    }
    CfgStore_UnlockList();
    return nodes;
}

// The in-use node whose change or service SEQID matches, with its mutex taken; NULL when none.
stru_CFG_PEERDEV_NODE *LockNodeBySeq(uint32_t uiSeqId, bool bService) {
    // Refusing 0 keeps an answer without a usable sequence number from matching a node whose field
    // is still 0.
    if (uiSeqId == 0) {
        return nullptr;
    }
    for (stru_CFG_PEERDEV_NODE *n : UsedNodes(false)) {
        Quil_MutexLock(n->hMutex);
        if (n->uiUsed != 0 && (bService ? n->uiServiceSeqId : n->uiChangeSeqId) == uiSeqId) {
            // Returns with the mutex still held, so the caller must unlock it on each of its
            // paths. The nodes that don't match are unlocked before the next one is tried, so no
            // two node mutexes are held together.
            return n;
        }
        Quil_MutexUnLock(n->hMutex);
    }
    return nullptr;
}

// Queues the direct requests of a sync; node mutex held.
void QueueDirectSync(stru_CFG_PEERDEV_NODE *n) {
    // Each queued bit is also set in uiPendingMask. The sync counts as complete when that mask is
    // 0 again, so a bit set without a request would hold the node in state 2 until the timeout.
    const char *pcDid = n->struDevInfo.DID;
    if (n->struDevInfo.OldDevFlag != 0) {
        // Old devices are asked up to CFG_BIT_SCENEPOLICY, while the loop for current devices runs
        // to CFG_BIT_LAST. Doubling uiBit visits one item per pass: 0x1, 0x2, 0x4 and so on.
        for (uint32_t uiBit = 0x1; uiBit <= CFG_BIT_SCENEPOLICY; uiBit <<= 1) {
            QueueReq(pcDid, uiBit, 0, true, true);
            n->uiPendingMask |= uiBit;
        }
    } else if (IsRecorder(&n->struDevInfo)) {
        QueueReq(pcDid, CFG_BIT_ALL, 0, true, false);
        n->uiPendingMask |= CFG_BIT_ALL;
    } else {
        for (uint32_t uiBit = 0x1; uiBit <= CFG_BIT_LAST; uiBit <<= 1) {
            QueueReq(pcDid, uiBit, Cfg_GetPeerCfgSign(n, uiBit), true, false);
            n->uiPendingMask |= uiBit;
        }
    }
}

// The callback is registered before the send so that a fast answer finds it. When there is no text
// or the send fails, it is taken back. The caller gets no result and waits as if the message had
// gone out; its own timeout then leads to a new attempt.
void SendOrRelease(uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, const char *pcText, PFUN_TRAS_RSP_CB pfunCb) {
    Tras_AddRspCbNode(uiSeqId, pfunCb);
    if (pcText == nullptr || TrasLink_SendMsg(ucClass, ucCmd, pcText, static_cast<uint32_t>(strlen(pcText))) < 0) {
        Tras_TakeRspCbNode(uiSeqId);
    }
}

}  // namespace

// ---- requests ----

uint32_t Cfg_GetPeerCfgSign(const stru_CFG_PEERDEV_NODE *n, uint32_t uiBit) {
    // Expects a single item bit. The result 0 means that no signature is known, and the item is
    // then asked for whole.
    switch (uiBit) {
        case CFG_BIT_DEVICE:
            return n->auiSign[CFG_SIGN_DEVICE];
        case CFG_BIT_CAMERA:
            return n->auiSign[CFG_SIGN_CAMERA];
        case CFG_BIT_PRESET:
            return n->auiSign[CFG_SIGN_PRESET];
        case CFG_BIT_INAIIOT:
            return n->auiSign[CFG_SIGN_INAIIOT];
        case CFG_BIT_AIIOTHUB:
            return n->auiSign[CFG_SIGN_AIIOTHUB];
        case CFG_BIT_TIMEPOLICY:
            return n->auiSign[CFG_SIGN_TIMEPOLICY];
        case CFG_BIT_IOTPOLICY:
            return n->auiSign[CFG_SIGN_IOTPOLICY];
        case CFG_BIT_SYSTEM:
            return n->auiSign[CFG_SIGN_SYSTEM];
        case CFG_BIT_SERVERSET:
            return n->auiSign[CFG_SIGN_SERVERSET];
        case CFG_BIT_SCENEMODE:
            return n->auiSign[CFG_SIGN_SCENEMODE];
        case CFG_BIT_AI:
            return n->auiSign[CFG_SIGN_AI];
        case CFG_BIT_ENERGYMODE:
            return n->auiSign[CFG_SIGN_ENERGYMODE];
        case CFG_BIT_FENCE:
            return n->auiSign[CFG_SIGN_FENCE];
        case CFG_BIT_GBINFO:
            return n->auiSign[CFG_SIGN_GBINFO];
        case CFG_BIT_ALGORITHM:
            return n->auiSign[CFG_SIGN_ALGORITHM];
        case CFG_BIT_CHARGELIST:
            return n->auiSign[CFG_SIGN_CHARGELIST];
        case CFG_BIT_APPSETTING:
            return n->auiSign[CFG_SIGN_APPSETTING];
        case CFG_BIT_CHANNEL:
            return n->auiSign[CFG_SIGN_CHANNEL];
        default:
            return 0;  // ScenePolicy is always asked for whole
    }
}

// Request text for the device itself. It names no DID, unlike the platform form below, which has
// to say which device is meant.
char *Cfg_BuildDevCfgReqMsg(uint32_t uiConfType, uint32_t uiSign, uint32_t uiSeqId) {
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    AddNum(b, "ConfType", uiConfType);
    AddNum(b, "Sign", uiSign);
    return BuildEnvelope("331C", uiSeqId, b);
}

char *Cfg_BuildPeerCfgReqMsg(const char *pcDid, uint32_t uiConfType, uint32_t uiSign, uint32_t uiSeqId) {
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(pcDid != nullptr ? pcDid : ""));
    AddNum(b, "ConfType", uiConfType);
    AddNum(b, "Sign", uiSign);
    return BuildEnvelope("3762", uiSeqId, b);
}

// Asks for chosen items outside a full sync. It leaves uiPendingMask and iSyncState alone, so the
// periodic step doesn't wait for these answers. A mask of 0x5 gives two requests, for 0x1 and 0x4,
// and bits above CFG_BIT_LAST are ignored.
int Cfg_ReqPeerCfgItems(const char *pcDid, uint32_t uiMask) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return -1;
    }
    int iAsleep = Cfg_CheckPeerDevSleep(n->struDevInfo.GroupId, pcDid);
    Quil_MutexLock(n->hMutex);
    // The direct path is used for a node marked direct, or for an awake device without
    // AwakeAbility whose sync state is neither 0 nor 4. Otherwise the request goes through the
    // platform. The sleep check is made before the node mutex is taken, as in the periodic step.
    bool bDirect = n->iDirectFlag != 0 ||
                   (n->struDevInfo.AwakeAbility == 0 && iAsleep == 0 && n->iSyncState != 0 && n->iSyncState != 4);
    for (uint32_t uiBit = 0x1; uiBit <= CFG_BIT_LAST; uiBit <<= 1) {
        if ((uiMask & uiBit) != 0) {
            QueueReq(pcDid, uiBit, Cfg_GetPeerCfgSign(n, uiBit), bDirect, false);
        }
    }
    Quil_MutexUnLock(n->hMutex);
    return 0;
}

// Hands out the list itself without a lock, so its user takes the store mutex around each access.
stru_QUIL_LIST *CfgSync_PendingList(void) { return &g_struPending; }

// Records just the time of the drop. With a drop at second 1000, the first periodic step at 1010
// or later restarts the whole sync, provided the node is still in state 2 with pending items.
int Cfg_DropPeerCfgReq(const char *pcDid, uint32_t uiConfType) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return -1;
    }
    Quil_MutexLock(n->hMutex);
    // The bit stays in the mask (the sync status keeps showing it) until the back-off restarts the sync.
    n->llDropTime = Quil_Time();
    CFG_LOG(QUIL_LOG_WARN, "peer %s item %x request dropped, sync restarts in %d s", pcDid, uiConfType,
            static_cast<int>(kDropBackoffS));
    Quil_MutexUnLock(n->hMutex);
    return 0;
}

// Empties both lists under the store mutex and releases each node together with its text. The list
// heads are static and remain behind as empty lists.
void CfgSync_Destroy(void) {
    CfgStore_LockStore();
    for (stru_QUIL_LIST *pstruList : {&g_struPending, &g_struFree}) {
        while (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_list_NodeRmvHead(pstruList))) {
            Kesta_Json_DePrint(r->pcText);
            free(r);
        }
    }
    CfgStore_UnlockStore();
}

// ---- the periodic step ----

void Cfg_ProcPeerDeviceCfg(int64_t llNow) {
    // Moves each node on by state without waiting for answers. iSyncState goes from 1 (to start)
    // to 2 (items requested) to 3 (complete). iChangeReqState goes from 0 to 1 (asked), then to 2
    // (answered) or 3 (refused), and iServiceReqState uses the same numbers for the cloud service.
    // The answer handlers set the results, and the next step acts on them.
    int iStarted = 0;
    int iProduct = DevCfg_GetProductFlag();
    for (stru_CFG_PEERDEV_NODE *n : UsedNodes(true)) {
        int iAsleep = Cfg_CheckPeerDevSleep(n->struDevInfo.GroupId, n->struDevInfo.DID);
        bool bCompleted = false;
        bool bFix = false;
        char acDid[sizeof(stru_NQ_DEVICE_INFO::DID)];
        Quil_MutexLock(n->hMutex);
        if (n->uiUsed == 0 || n->iLoaded == 0) {
            Quil_MutexUnLock(n->hMutex);
            continue;
        }
        // The DID is copied because the notification below runs after the node mutex is released.
        snprintf(acDid, sizeof(acDid), "%s", n->struDevInfo.DID);
        stru_NQ_DEVICE_INFO *d = &n->struDevInfo;

        // 1. Items only the cloud service holds.
        if (n->iDirectFlag == 0 && n->iServiceReqState == 0 && TrasLink_IsAuthorised() == 1 && iProduct == 0 &&
            d->AppID[0] != '\0') {
            // The node mutex stays held until state 1 is set, so a handler on another thread can't
            // store its result first and have it overwritten here.
            Cfg_ReqDevSrvItemsFromCloud(n);
            n->llServiceReqTime = llNow;
            n->iServiceReqState = 1;
        } else if (n->iServiceReqState == 1 && llNow - n->llServiceReqTime > 30) {
            // After more than 30 seconds the callback is withdrawn and the state returns to 0. The
            // request is then repeated in a later step, because this branch and the sending one
            // exclude each other.
            Tras_TakeRspCbNode(n->uiServiceSeqId);
            n->iServiceReqState = 0;
        }

        // A fetch that can't finish (a request the sender dropped, or one never answered) starts again.
        if (n->iSyncState == 2 && n->uiPendingMask != 0 &&
            ((n->llDropTime != 0 && llNow - n->llDropTime >= kDropBackoffS) ||
             (n->llFetchStartTime != 0 && llNow - n->llFetchStartTime > CFG_FETCH_TIMEOUT_S))) {
            CFG_LOG(QUIL_LOG_WARN, "peer %s sync of items %x restarts", acDid, n->uiPendingMask);
            // Clearing the mask and both states makes the node look as if its sync had never
            // begun, so the branches below can start it again in this same step. Clearing
            // llDropTime keeps the old drop from restarting the new fetch.
            n->uiPendingMask = 0;
            n->llDropTime = 0;
            n->iChangeReqState = 0;
            n->iSyncState = 1;
        }

        int iState = n->iSyncState;
        bool bAwake = d->AwakeAbility != 0;
        // Product flag 1 forces the direct path even for a sleeping device. Otherwise the device
        // must be awake, have no AwakeAbility and have no change request under way, so an exchange
        // begun with the platform is finished there first.
        if (iState == 1 && (iProduct == 1 || (iAsleep == 0 && !bAwake && n->iChangeReqState == 0))) {
            // 3. Directly from the device.
            CfgStore_MakeDevDir(acDid);
            // Counts syncs begun in this step, both here and in the platform branch, for the limit
            // at the end of the loop.
            ++iStarted;
            QueueDirectSync(n);
            CFG_LOG(QUIL_LOG_INFO, "peer %s sync cfg by p2p", acDid);
            // Tells the completion step that the items came from the device itself, so no second
            // fetch is needed and the corrections may run.
            n->iServerSyncFlag = 0;
            n->iSyncState = 2;
            n->llFetchStartTime = llNow;
            n->llDropTime = 0;
        } else if (!(iAsleep == 0 && !bAwake && d->SdkVersion != 0 && n->iChangeReqState == 0 && iState != 1) &&
                   iState != 2 && iState != 3 && Cfg_IsSignedIn() == 1 && iProduct != 1) {
            // 4. Through the platform.
            switch (n->iChangeReqState) {
                // The platform path takes several steps: ask which items changed, wait for the
                // answer, then request those items. The device's own requests are not queued until
                // the answer has narrowed the pending mask.
                case 0:
                    CfgStore_MakeDevDir(acDid);
                    ++iStarted;
                    // This sets all item bits in uiPendingMask and sends while the node mutex is
                    // held. The answer handler needs that mutex too, so it can't run on another
                    // thread before the time and state 1 are stored.
                    Cfg_SendGetCfgChangeItemsMsg(n);
                    n->llChangeReqTime = llNow;
                    n->iChangeReqState = 1;
                    break;
                case 1:
                    // With whole seconds the request is given up from the seventh second on. The
                    // next step can then ask again, or go to the device directly if it has become
                    // reachable.
                    if (llNow - n->llChangeReqTime > 6) {
                        n->iChangeReqState = 0;
                    }
                    break;
                case 2:
                    // The mask now holds the bits from the platform's answer. If it is 0, nothing
                    // is queued, the state still becomes 2, and the completion test below finishes
                    // the sync in this same step.
                    for (uint32_t uiBit = 0x1; uiBit <= CFG_BIT_LAST; uiBit <<= 1) {
                        if ((n->uiPendingMask & uiBit) != 0) {
                            QueueReq(acDid, uiBit, Cfg_GetPeerCfgSign(n, uiBit), false, false);
                        }
                    }
                    n->iChangeReqState = 0;
                    n->iServerSyncFlag = 1;
                    n->iSyncState = 2;
                    n->llFetchStartTime = llNow;
                    n->llDropTime = 0;
                    CFG_LOG(QUIL_LOG_INFO, "peer %s sync cfg %0x by server", acDid, n->uiPendingMask);
                    break;
                case 3:
                    // A refusal is cleared only when a sync is wanted (state 1), which permits a
                    // new attempt in the next step. In other states it stays, so the platform
                    // isn't asked over and over.
                    if (iState == 1) {
                        n->iChangeReqState = 0;
                    }
                    break;
                default:
                    break;
            }
        }

        // 5. Completion.
        if (n->iSyncState == 2 && n->uiPendingMask == 0) {
            n->iSyncState = 3;
            // Data from the platform for a device without AwakeAbility gets no corrections here.
            // If iSlotFlag is 1 a direct fetch follows, and the corrections run when that one
            // completes.
            if (n->iServerSyncFlag == 1 && d->AwakeAbility == 0) {
                if (n->iSlotFlag == 1) {
                    // A reachable mains-powered device: fetch everything again from the device itself.
                    memset(n->aucDirty, 0, sizeof(n->aucDirty));
                    // With all signatures at 0 the next requests ask for the items whole. The
                    // dirty flags are cleared as well, so the platform's copy isn't written to
                    // files just before the device's own data replaces it.
                    memset(n->auiSign, 0, sizeof(n->auiSign));
                    n->iSyncState = 1;
                }
            } else {
                bFix = true;
            }
            bCompleted = true;
        }

        // 6. Files of the changed items.
        Cfg_SavePeerDeviceItemFile(n);
        Quil_MutexUnLock(n->hMutex);
        // The corrections send commands: never with a store lock held (the command client reads the store).
        if (bFix) {
            Cfg_FixPeerDeviceCfg(n);
        }
        // Item 0 reports the completed sync as a whole, after the corrections and with no node
        // mutex held. It is also sent when a second, direct fetch is about to follow.
        if (bCompleted) {
            Cfg_NotifyCfgChange(acDid, 0);
        }
        // Tested after the node's files and notification are done, so the fifth started node is
        // still handled in full. Nodes begun now are in a waiting state in the next step and don't
        // count again, which lets that step reach further down the list.
        if (iStarted >= 5) {
            break;  // the rest in a later step
        }
    }
}

// ---- change items through the platform ----

int Cfg_SendGetCfgChangeItemsMsg(stru_CFG_PEERDEV_NODE *n) {
    // The new number is stored before the send because the handler finds the node by it. It also
    // replaces the previous number, so a late answer to an earlier request no longer matches this
    // node.
    uint32_t uiSeqId = Quil_GetSessionId();
    n->uiChangeSeqId = uiSeqId;
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(n->struDevInfo.DID));
    ST_KESTA_JSON *pstruItems = Kesta_Json_CreateArray();
    for (uint32_t uiBit = 0x1; uiBit <= CFG_BIT_LAST; uiBit <<= 1) {
        ST_KESTA_JSON *e = Kesta_Json_CreateObject();
        AddNum(e, "ConfType", uiBit);
        AddNum(e, "Sign", Cfg_GetPeerCfgSign(n, uiBit));
        Kesta_Json_AddItemToArray(pstruItems, e);
        // Until the answer comes, all items count as pending. The answer overwrites the mask with
        // the set that really has to be fetched.
        n->uiPendingMask |= uiBit;
    }
    Kesta_Json_AddItemToObject(b, "Items", pstruItems);
    char *pcText = BuildEnvelope("3772", uiSeqId, b);
    SendOrRelease(uiSeqId, 0x37, 0x72, pcText, Cfg_RecvCfgChangeItemRsp);
    CFG_LOG(QUIL_LOG_INFO, "diza %u get device change items form server %s", uiSeqId, pcText != nullptr ? pcText : "");
    Kesta_Json_DePrint(pcText);
    return 0;
}

// Owns pstruMsg and deletes it on both paths. pstruBody points into that message, so the deletion
// has to come last.
int Cfg_RecvCfgChangeItemRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    stru_CFG_PEERDEV_NODE *n = LockNodeBySeq(uiSeqId, false);
    if (n == nullptr) {
        CFG_LOG(QUIL_LOG_WARN, "change items answer %u matches no device", uiSeqId);
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    // A missing or unreadable CODE counts as a failure, because -1 can't pass the test for 0.
    int iCode = -1;
    if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode) != 0) {
        iCode = -1;
    }
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    if (iCode == 0 && Kesta_Json_GetType(pstruBody) == KESTA_JSON_OBJECT) {
        // The applier takes the node mutex itself and calls the change callback: run it without our lock.
        Quil_MutexUnLock(n->hMutex);
        Cfg_ParsePeerCfgItems(n, pstruBody);
        Quil_MutexLock(n->hMutex);
        int iMask = 0;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruBody, "ConfType"), &iMask);
        // Replaces the mask instead of adding to it. If the answer names 0x6, two items remain to
        // be fetched; without a ConfType the mask becomes 0 and the sync completes with no item
        // requests.
        n->uiPendingMask = static_cast<uint32_t>(iMask);
        // Set after the enclosed items have been applied, so the periodic step queues its requests
        // from the updated node. While the mutex was free, the state still told it to wait.
        n->iChangeReqState = 2;
    } else {
        n->iChangeReqState = 3;
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv dev change rsp items %0x code %d", uiSeqId, n->uiPendingMask, iCode);
    Quil_MutexUnLock(n->hMutex);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

// ---- service items ----

int Cfg_ReqDevSrvItemsFromCloud(stru_CFG_PEERDEV_NODE *n) {
    // Called with the node mutex held, since it reads the device data and the status list and
    // stores the sequence number that the answer must carry.
    uint32_t uiSeqId = Quil_GetSessionId();
    n->uiServiceSeqId = uiSeqId;
    ST_KESTA_JSON *b = Kesta_Json_CreateObject();
    Kesta_Json_AddItemToObject(b, "CompanyID", Kesta_Json_CreateString(n->struDevInfo.CompanyID));
    Kesta_Json_AddItemToObject(b, "APPID", Kesta_Json_CreateString(n->struDevInfo.AppID));
    Kesta_Json_AddItemToObject(b, "DID", Kesta_Json_CreateString(n->struDevInfo.DID));
    AddNum(b, "Language", DevCfg_GetLanguage());
    // One request carries either items or modules, and the items come first. Modules still listed
    // are asked for in a later request, because the answer handler returns the state to 0 while
    // the list isn't empty. With neither, the message has just the identity and language fields.
    if (n->uiServiceMask != 0) {
        // The service numbers its items differently from the CFG_BIT masks, so the bits are
        // translated here. The signature is still looked up by the bit.
        static const struct {
            uint32_t uiBit;
            int iConfType;
        } kItems[] = {{CFG_BIT_ALGORITHM, 1}, {CFG_BIT_CHARGELIST, 2}, {CFG_BIT_APPSETTING, 8}};
        ST_KESTA_JSON *pstruItems = Kesta_Json_CreateArray();
        for (const auto &k : kItems) {
            if ((n->uiServiceMask & k.uiBit) != 0) {
                ST_KESTA_JSON *e = Kesta_Json_CreateObject();
                AddNum(e, "ConfType", k.iConfType);
                AddNum(e, "Sign", Cfg_GetPeerCfgSign(n, k.uiBit));
                Kesta_Json_AddItemToArray(pstruItems, e);
            }
        }
        Kesta_Json_AddItemToObject(b, "Items", pstruItems);
    } else if (n->struIotStatusList.uiCount != 0) {
        ST_KESTA_JSON *pstruModules = Kesta_Json_CreateArray();
        stru_QUIL_LIST_ITER struIter;
        for (auto *p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopHead(&n->struIotStatusList, &struIter));
             p != nullptr;
             p = static_cast<stru_CFG_IOTSTATUS_NODE *>(Quil_ListLoopNext(&n->struIotStatusList, &struIter))) {
            ST_KESTA_JSON *e = Kesta_Json_CreateObject();
            AddNum(e, "AIIoTType", p->AIIoTType);
            AddNum(e, "AIIoTID", p->AIIoTID);
            AddNum(e, "Sign", p->Sign);
            Kesta_Json_AddItemToArray(pstruModules, e);
        }
        Kesta_Json_AddItemToObject(b, "Modules", pstruModules);
    }
    char *pcText = BuildEnvelope("3392", uiSeqId, b);
    SendOrRelease(uiSeqId, 0x33, 0x92, pcText, Cfg_RecvDevSrvItemsFromCloudRsp);
    CFG_LOG(QUIL_LOG_INFO, "diza %u get dev serveritem form link body %s", uiSeqId, pcText != nullptr ? pcText : "");
    Kesta_Json_DePrint(pcText);
    return 0;
}

// Applies the answer under the node mutex and notifies afterwards. Answers may be partial: what
// has arrived is taken off uiServiceMask and the status list, and whatever is left decides whether
// another request follows.
int Cfg_RecvDevSrvItemsFromCloudRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    stru_CFG_PEERDEV_NODE *n = LockNodeBySeq(uiSeqId, true);
    if (n == nullptr) {
        CFG_LOG(QUIL_LOG_WARN, "service items answer %u matches no device", uiSeqId);
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    char acDid[sizeof(stru_NQ_DEVICE_INFO::DID)];
    snprintf(acDid, sizeof(acDid), "%s", n->struDevInfo.DID);
    std::vector<uint32_t> changed;
    int iCode = -1;
    if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "CODE"), &iCode) != 0) {
        iCode = -1;
    }
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    if (iCode != 0) {
        // A refused request isn't repeated by the periodic step, which sends in state 0.
        // Cfg_ReqAllDevIotStatus can open it again.
        n->iServiceReqState = 3;
    } else if (Kesta_Json_GetType(b) != KESTA_JSON_OBJECT) {
        // Success without a body object means there is nothing to apply. The item mask is cleared
        // and the exchange counts as finished.
        n->uiServiceMask = 0;
        n->iServiceReqState = 2;
    } else {
        static const struct {
            const char *pcKey;
            uint32_t uiBit;
        } kParts[] = {
            {"EventIDInfo", CFG_BIT_ALGORITHM}, {"AppSetting", CFG_BIT_APPSETTING}, {"ChargeInfo", CFG_BIT_CHARGELIST}};
        for (const auto &k : kParts) {
            const ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(b, k.pcKey);
            if (pstruItem == nullptr) {
                continue;
            }
            const stru_CFG_ITEM_ROW *pstruRow = CfgItems_RowOfBit(k.uiBit);
            // The row connects the bit to its parser and its dirty flag. The flag makes the next
            // Cfg_SavePeerDeviceItemFile write the item. Even without a row the bit is cleared and
            // reported, so it isn't requested for ever.
            if (pstruRow != nullptr) {
                CfgItems_Apply(n, pstruRow, pstruItem);
                n->aucDirty[pstruRow->iDirty] = 1;
            }
            changed.push_back(k.uiBit);
            n->uiServiceMask &= ~k.uiBit;
            // Some charged services need module data of their own, so their types join the status
            // list with id 0. This happens before the modules in the same answer are read, which
            // can take them off again at once. The nested loops need separate iterators.
            if (k.uiBit == CFG_BIT_CHARGELIST) {
                stru_QUIL_LIST_ITER it, its;
                for (auto *pk = static_cast<stru_CFG_CHARGE_PACKAGE_NODE *>(
                         Quil_ListLoopHead(&n->struCharge.struPackageList, &it));
                     pk != nullptr; pk = static_cast<stru_CFG_CHARGE_PACKAGE_NODE *>(
                                        Quil_ListLoopNext(&n->struCharge.struPackageList, &it))) {
                    if (pk->uiUsed == 0) continue;
                    for (auto *sv =
                             static_cast<stru_CFG_CHARGE_SERVICE_NODE *>(Quil_ListLoopHead(&pk->struServiceList, &its));
                         sv != nullptr; sv = static_cast<stru_CFG_CHARGE_SERVICE_NODE *>(
                                            Quil_ListLoopNext(&pk->struServiceList, &its))) {
                        uint32_t t = sv->AIIoTType;
                        if (t == 1004 || t == 1029 || t == 1083 || t == 1093 || t == 1098 || t == 1100) {
                            AddIotStatus(n, static_cast<int32_t>(t), 0);
                        }
                    }
                }
            }
        }
        const ST_KESTA_JSON *pstruModels = Kesta_Json_GetObjectItem(b, "ModelsSetting");
        int iCount = Kesta_Json_GetType(pstruModels) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruModels) : 0;
        for (int i = 0; i < iCount; ++i) {
            const ST_KESTA_JSON *e = Kesta_Json_GetArrayItem(pstruModels, i);
            // The defaults matter because failed reads are not checked here: an entry without a
            // type is skipped, a missing id means 0, and a missing SupportFlag means supported.
            int iType = 0, iId = 0, iFlag = 1;
            Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(e, "AIIoTType"), &iType);
            Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(e, "AIIoTID"), &iId);
            if (iType == 0) {
                continue;
            }
            const ST_KESTA_JSON *pstruFlag = Kesta_Json_GetObjectItem(e, "SupportFlag");
            // Just a readable SupportFlag of 0 marks the function as unused. Its node stays in the
            // list with uiUsed 0 and isn't created if it doesn't exist.
            if (pstruFlag != nullptr && Kesta_Json_GetIntegerEx(pstruFlag, &iFlag) == 0 && iFlag == 0) {
                stru_CFG_AIIOT_NODE *a =
                    Cfg_FindAIIoTNode(&n->struInIot, static_cast<uint32_t>(iType), static_cast<uint32_t>(iId));
                if (a != nullptr) {
                    a->uiUsed = 0;
                }
            } else if (stru_CFG_AIIOT_NODE *a = Cfg_FindOrCreatAIIoTNode(&n->struInIot, static_cast<uint32_t>(iType),
                                                                         static_cast<uint32_t>(iId))) {
                int iSign = 0;
                Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(e, "Sign"), &iSign);
                a->Sign = static_cast<uint32_t>(iSign);
                for (const char *pcName : {"Buss", "Prop"}) {
                    const ST_KESTA_JSON *pstruText = Kesta_Json_GetObjectItem(e, pcName);
                    if (pstruText == nullptr) continue;
                    char *pcPrinted = Kesta_Json_Print(pstruText);
                    // The first letter tells the two names apart, so another name in this list
                    // would need a test of its own.
                    if (pcName[0] == 'B') {
                        Cfg_SetGrowText(&a->Buss, &a->uiBussLen, pcPrinted);
                    } else {
                        Cfg_SetGrowText(&a->Prop, &a->uiPropLen, pcPrinted);
                    }
                    Kesta_Json_DePrint(pcPrinted);
                }
            }
            // Runs for supported and unsupported modules alike: either way the service has
            // answered for this one and it needn't be asked for again.
            RmvIotStatus(n, static_cast<int32_t>(iType), static_cast<uint32_t>(iId));
        }
        // The function list is marked for saving when the last awaited module has arrived, so a
        // partial answer doesn't cause a file write by itself.
        if (iCount > 0 && n->struIotStatusList.uiCount == 0) {
            n->aucDirty[CFG_DIRTY_INAIIOT] = 1;
        }
        // State 0 makes the periodic step send again for what is still missing. After
        // Cfg_ReqAllDevIotStatus, for example, the first answer may clear both mask bits while
        // three modules remain, so the state becomes 0 and the second request carries those
        // modules.
        n->iServiceReqState = n->struIotStatusList.uiCount != 0 || n->uiServiceMask != 0 ? 0 : 2;
    }
    CFG_LOG(QUIL_LOG_INFO, "diza %u recv srv dev rsp items %0x code %d", uiSeqId, n->uiServiceMask, iCode);
    Quil_MutexUnLock(n->hMutex);
    Kesta_Json_Delete(pstruMsg);
    // The callbacks run after the unlock, with the copied DID, so they may call back into the
    // configuration store. There is one notification for each part found in the body.
    for (uint32_t uiBit : changed) {
        Cfg_NotifyCfgChange(acDid, uiBit);
    }
    return 0;
}

// ---- the IoT-status list ----

int Cfg_AddGetIotStatusItem(const char *pcDid, int32_t iType, uint32_t uiId) {
    // Finds the node by DID and takes its mutex, which the list helpers expect to be held. An
    // unknown DID gives -1, while removing from an unknown device below counts as success.
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return -1;
    }
    Quil_MutexLock(n->hMutex);
    AddIotStatus(n, iType, uiId);
    Quil_MutexUnLock(n->hMutex);
    return 0;
}

int Cfg_RmvGetIotStatusItem(const char *pcDid, int32_t iType, uint32_t uiId) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n != nullptr) {
        Quil_MutexLock(n->hMutex);
        RmvIotStatus(n, iType, uiId);
        Quil_MutexUnLock(n->hMutex);
    }
    return 0;
}

int Cfg_ReqAllDevIotStatus(void) {
    for (stru_CFG_PEERDEV_NODE *n : UsedNodes(true)) {
        Quil_MutexLock(n->hMutex);
        // Reopens finished and refused exchanges. States 0 and 1 are left alone, since a request
        // is then already due or under way.
        if (n->iServiceReqState == 2 || n->iServiceReqState == 3) {
            // The mask and the modules go out in separate requests, items first. The state is set
            // to 0 explicitly because AddIotStatus reopens state 2 but not state 3.
            n->uiServiceMask = CFG_BIT_ALGORITHM | CFG_BIT_CHARGELIST;
            AddIotStatus(n, 1100, 0);
            AddIotStatus(n, 1093, 0);
            AddIotStatus(n, 1098, 0);
            n->iServiceReqState = 0;
        }
        Quil_MutexUnLock(n->hMutex);
    }
    return 0;
}

// ---- corrections after a sync ----

namespace {

bool HasMember(const ST_KESTA_JSON *o, const char *pcName) { return Kesta_Json_GetObjectItem(o, pcName) != nullptr; }

void SetNumMember(ST_KESTA_JSON *o, const char *pcName, double dValue) {
    // The old member is removed first so that the object doesn't end up with two members of the
    // same name.
    Kesta_Json_DeleteItemFromObject(o, pcName);
    AddNum(o, pcName, dValue);
}

// One action output of the record-duration correction; true when it changed.
bool FixDurationOutput(stru_QUIL_LIST *pstruActions, stru_CFG_ACTION_NODE *a, int iDuration, const char *pcDid) {
    // Corrects the stored output text and reports whether it differed. An output that already has
    // the right Duration and a CtrlType is left untouched, so a later sync doesn't send the policy
    // again for it.
    if (a->OutPut == nullptr || a->OutPut[0] == '\0') {
        return false;
    }
    ST_KESTA_JSON *o = Kesta_Json_Parse(a->OutPut);
    if (Kesta_Json_GetType(o) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(o);
        return false;
    }
    bool bChanged = false;
    int iOld = -1;
    // A missing or unreadable Duration is treated like a wrong one and gets written.
    if (Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(o, "Duration"), &iOld) != 0 || iOld != iDuration) {
        SetNumMember(o, "Duration", iDuration);
        bChanged = true;
    }
    // An output without CtrlType is converted to the newer form. For type 1002 and duration 15,
    // Duration 30 with LoopDays 7 becomes Duration 15, CtrlType 1 and StreamID 0. Type 1010 gets
    // no StreamID.
    if (!HasMember(o, "CtrlType")) {
        AddNum(o, "CtrlType", 1);
        Kesta_Json_DeleteItemFromObject(o, "LoopDays");
        Kesta_Json_DeleteItemFromObject(o, "RecordType");
        if (a->AIIoTType == 1002) {
            SetNumMember(o, "StreamID", 0);
        }
        bChanged = true;
    }
    if (bChanged) {
        char *pcText = Kesta_Json_Print(o);
        // The log line reads the old output, so it has to come before Cfg_SetActionOutput replaces
        // it.
        CFG_LOG(QUIL_LOG_INFO, "peer %s corrects record output of %u from %s to %s", pcDid, a->AIIoTType, a->OutPut,
                pcText != nullptr ? pcText : "");
        Cfg_SetActionOutput(pstruActions, a->AIIoTType, a->AIIoTID, pcText);
        Kesta_Json_DePrint(pcText);
    }
    Kesta_Json_Delete(o);
    return bChanged;
}

}  // namespace

namespace {
// Declared ahead of its definition because Cfg_FixPeerDeviceCfg uses it first. The results leave
// through the pointers, and their preset values mean that nothing is to be sent.
void FixLocked(stru_CFG_PEERDEV_NODE *n, const char *pcDid, std::string *pPropSend,
               std::vector<std::pair<int, std::string>> *pZoneSends, std::string *pTime, int *piAutoSync,
               int *piTimeMode, bool *pbPolicySend, stru_NQ_AlarmPolicy_Node **ppstruPolicy);
}  // namespace

// Must be called without the node mutex, which it takes itself. FixLocked decides and edits under
// the mutex, and the commands go out after the unlock with a copy of the DID.
void Cfg_FixPeerDeviceCfg(stru_CFG_PEERDEV_NODE *n) {
    if (n == nullptr) {
        return;
    }
    // Decided under the node mutex, sent after it: the command client may look the device up again.
    std::string propSend;
    std::vector<std::pair<int, std::string>> zoneSends;
    bool bPolicySend = false;
    stru_NQ_AlarmPolicy_Node *pstruPolicy = nullptr;
    int iAutoSync = 0, iTimeMode = 0;
    std::string time;
    Quil_MutexLock(n->hMutex);
    char acDid[sizeof(stru_NQ_DEVICE_INFO::DID)];
    snprintf(acDid, sizeof(acDid), "%s", n->struDevInfo.DID);
    const char *pcDid = acDid;
    FixLocked(n, pcDid, &propSend, &zoneSends, &time, &iAutoSync, &iTimeMode, &bPolicySend, &pstruPolicy);
    Quil_MutexUnLock(n->hMutex);
    if (!propSend.empty()) {
        CfgCmd_SetPeerInIotProp(Quil_GetSessionId(), pcDid, 1013, 0, -1, propSend.c_str());
    }
    // The entries go out in the order they were added, and that order matters: Asia/Shanghai
    // first, then the device's own area. Both carry the same time text.
    for (const auto &z : zoneSends) {
        CfgCmd_SetPeerZoneAndTime(Quil_GetSessionId(), pcDid, time.c_str(), 86400, iAutoSync, z.first, z.second.c_str(),
                               iTimeMode);
    }
    if (bPolicySend) {
        CfgCmd_SetIPCAlarmPolicy(Quil_GetSessionId(), pcDid, pstruPolicy);
    }
}

namespace {

void FixLocked(stru_CFG_PEERDEV_NODE *n, const char *pcDid, std::string *pPropSend,
               std::vector<std::pair<int, std::string>> *pZoneSends, std::string *pTime, int *piAutoSync,
               int *piTimeMode, bool *pbPolicySend, stru_NQ_AlarmPolicy_Node **ppstruPolicy) {
    stru_NQ_DEVICE_INFO *d = &n->struDevInfo;

    // 1. The event function's schedule needs an end and the weekdays.
    stru_CFG_AIIOT_NODE *pstruEvent = Cfg_FindAIIoTNode(&n->struInIot, 1013, 0);
    // Applies from SDK version 0x3030000 on. Prop must be present, and text that doesn't parse to
    // an object is left alone.
    if (pstruEvent != nullptr && d->SdkVersion >= 0x3030000 && pstruEvent->Prop != nullptr) {
        ST_KESTA_JSON *o = Kesta_Json_Parse(pstruEvent->Prop);
        if (Kesta_Json_GetType(o) == KESTA_JSON_OBJECT) {
            bool bEnd = !HasMember(o, "EndTime");
            bool bWeek = !HasMember(o, "Week");
            if (bEnd) AddNum(o, "EndTime", 86400);
            // 127 is binary 1111111, one bit for each weekday, and 86400 is the number of seconds
            // in a day, so the added values cover the whole week up to midnight.
            if (bWeek) AddNum(o, "Week", 127);
            if (bEnd || bWeek) {
                char *pcText = Kesta_Json_Print(o);
                CFG_LOG(QUIL_LOG_INFO, "peer %s event prop %s%s%s: %s", pcDid, bEnd ? "EndTime 86400" : "",
                        bEnd && bWeek ? " " : "", bWeek ? "Week 127" : "", pcText != nullptr ? pcText : "");
                // A missing EndTime is what triggers the command, and its text then also contains
                // Week if that was added. If just Week was missing, the result is logged and not
                // sent.
                if (bEnd && pcText != nullptr) {
                    *pPropSend = pcText;
                }
                Kesta_Json_DePrint(pcText);
            }
        }
        Kesta_Json_Delete(o);
    }

    // 2. A device that keeps China's daylight rule under a foreign zone name gets the zone again.
    if (n->iDirectFlag != 1 && d->DstUseFlag != 0 && strcmp(d->Dst, "CST-8") == 0 &&
        strcmp(d->DstArea, "Asia/Shanghai") != 0 && strcmp(d->DstArea, "Asia/Macau") != 0 &&
        strcmp(d->DstArea, "Asia/Taipei") != 0) {
        // Reached for a device not marked direct that uses daylight saving with rule CST-8 while
        // its area is none of the three named ones. The current system time is sent along, because
        // the command sets zone and time together.
        stru_QUIL_SYSTIME t = {};
        Quil_GetSysTime(&t);
        char acTime[32];
        snprintf(acTime, sizeof(acTime), "%04hu-%02hu-%02hu %02hu:%02hu:%02hu", t.wYear, t.wMonth, t.wDay, t.wHour,
                 t.wMinute, t.wSecond);
        CFG_LOG(QUIL_LOG_INFO, "peer %s zone and time %s: Asia/Shanghai then %s", pcDid, acTime, d->DstArea);
        *pTime = acTime;
        *piAutoSync = static_cast<int>(d->AutoSync);
        *piTimeMode = static_cast<int>(d->TimeMode);
        // The first entry sets the zone that fits the stored rule, the second the area the device
        // should really have. The paired 0 and 1 are passed on to the command with each zone.
        pZoneSends->emplace_back(0, "Asia/Shanghai");
        pZoneSends->emplace_back(1, d->DstArea);
    }

    // 3. Record durations of the motion policy follow the cloud-record duration.
    stru_CFG_AIIOT_NODE *pstruRecord = Cfg_FindAIIoTNode(&n->struInIot, 1010, 0);
    // This last correction leaves the function early when it has nothing to work on. A further
    // correction placed after it would be skipped by these returns.
    if (pstruRecord == nullptr || pstruRecord->Prop == nullptr || pstruRecord->Prop[0] == '\0') {
        return;
    }
    int iDuration = 0;
    ST_KESTA_JSON *pstruProp = Kesta_Json_Parse(pstruRecord->Prop);
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruProp, "Duration"), &iDuration);
    Kesta_Json_Delete(pstruProp);
    // A missing or zero duration, one above 60 and exactly 30 are replaced by the default: 15 with
    // AwakeAbility, otherwise 30. So 45 is kept, 90 becomes 15 or 30, and 30 changes just for
    // devices with AwakeAbility.
    if (iDuration == 0 || iDuration > 60 || iDuration == 30) {
        iDuration = d->AwakeAbility != 0 ? 15 : 30;
    }
    stru_NQ_AlarmPolicy_Node *p = Cfg_FindAlarmPolicyNode(&n->struAlarmPolicyList, 1000, 0, 100);
    if (p == nullptr || p->OpenFlag == 0) {
        return;
    }
    bool bChanged = false;
    stru_QUIL_LIST_ITER ite, ita;
    for (auto *e = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopHead(&p->struEventList, &ite)); e != nullptr;
         e = static_cast<stru_CFG_POLICY_EVENT_NODE *>(Quil_ListLoopNext(&p->struEventList, &ite))) {
        if (e->uiUsed == 0) continue;
        for (auto *a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopHead(&e->struActionList, &ita)); a != nullptr;
             a = static_cast<stru_CFG_ACTION_NODE *>(Quil_ListLoopNext(&e->struActionList, &ita))) {
            // Both record action types follow the same duration. Unused events and actions are
            // passed over, so their old outputs don't cause a send.
            if (a->uiUsed != 0 && (a->AIIoTType == 1010 || a->AIIoTType == 1002)) {
                bChanged |= FixDurationOutput(&e->struActionList, a, iDuration, pcDid);
            }
        }
    }
    // However many outputs changed, the policy is sent once and as a whole, after the caller has
    // released the node mutex.
    if (bChanged) {
        CFG_LOG(QUIL_LOG_INFO, "peer %s alarm policy 100 sent with duration %d", pcDid, iDuration);
        *pbPolicySend = true;
        *ppstruPolicy = p;
    }
}

}  // namespace
