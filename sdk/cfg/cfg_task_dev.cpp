// The configuration task's device side: the sender and retry loop of the queued item requests, the appliers of item
// answers (331D and 3763) and of the change answer's items, and the device notices 3742 and 3758.
//
// Items are applied by walking the store's item table, so an item whose reader has not landed is simply absent. A
// 331D counts only from the request's own device or the platform: a device may not write another device's items.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "account/account_seam.h"
#include "cfg/cfg_seam.h"
#include "cfg/cfg_store.h"
#include "cfg/cfg_task.h"
#include "cfg/devcfg_seam.h"
#include "media/md_multimedia.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/tras_base.h"

namespace {

// A new-style request is timed with llNow, the time passed to the step. The comparison is strict:
// after exactly 5 it still waits, at 6 it is retried.
constexpr int64_t kNewRetryWaitS = 5;
// An old-style request is timed with Quil_Time() instead, both when it is stamped and when it is
// checked, so the two clocks never meet in one request.
constexpr int64_t kOldRetryWaitS = 10;
constexpr uint32_t kMaxRetryBefore = 5;  // a request is sent at most seven times
constexpr uint32_t kOldBitLast = 0x100;  // old devices are asked for the nine items 1 .. 256

// Guards g_appIds. ApplyRow reaches it through AppIdConfigured while holding a node mutex, so code
// that holds this lock must not take a node mutex.
std::mutex g_appIdMutex;
std::vector<std::string> g_appIds;

// What the sender needs to know of a device (read under its mutex).
struct DevState {
    // Stays false both when no node is found and when the node's uiUsed is 0; the other fields
    // then keep their zero defaults.
    bool bExists = false;
    uint32_t uiAwake = 0;
    uint32_t uiDevType = 0;
    int32_t iSyncState = 0;
};

// Takes a snapshot, so the device may have changed by the time the sender uses it. It locks the
// node mutex and must therefore be called without the store mutex, which comes later in the lock
// order.
DevState ReadDev(const char *pcDid) {
    DevState s;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return s;
    }
    Quil_MutexLock(n->hMutex);
    if (n->uiUsed != 0) {
        s.bExists = true;
        s.uiAwake = n->struDevInfo.AwakeAbility;
        s.uiDevType = n->struDevInfo.DevType;
        s.iSyncState = n->iSyncState;
    }
    Quil_MutexUnLock(n->hMutex);
    return s;
}

// One message copied out of the pending list. It owns its text and words, so it can be sent after
// the store mutex is released, even if the request node has been freed by then. A new-style
// message uses ucClass, ucCmd and text; an old-style one uses only aucOld.
struct Send {
    bool bOld;
    std::string dest;
    uint8_t ucClass, ucCmd;
    std::string text;
    uint8_t aucOld[16];
    uint32_t uiSeqId;
};

// Frees the text through the JSON library's own release call and the node with free(), matching
// the calloc in QueueOldReq. The node must already be unlinked from the pending list.
void FreeReq(stru_CFG_REQ_NODE *r) {
    Kesta_Json_DePrint(r->pcText);
    free(r);
}

// A sent request past its wait: sent again, or given up after its seventh send (the drop reaches the node later).
void RetryOrDrop(stru_CFG_REQ_NODE *r, std::vector<std::pair<std::string, uint32_t>> *pDrops) {
    // The count before the increment decides. Values 0 to 5 give six repeats after the first send,
    // which makes seven sends; the time-out that finds 6 gives the request up.
    uint32_t uiBefore = r->uiRetry++;
    if (uiBefore <= kMaxRetryBefore) {
        r->ucState = 1;
        return;
    }
    // State 3 only marks the request. The caller's loop unlinks and frees it at the end of the
    // same turn, so the node stays valid for the log and the drop entry below.
    r->ucState = 3;
    CFG_LOG(QUIL_LOG_WARN, "reqid %u wait time out", r->uiSeqId);
    pDrops->emplace_back(r->acDid, r->uiConfType);
}

// Writes the highest byte first whatever the host's byte order: 0x00000100 becomes 00 00 01 00.
void PutBE32(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Needs an exact match. Empty entries are passed over, so a device with an empty AppID never
// counts as configured.
bool AppIdConfigured(const char *pcAppId) {
    std::lock_guard<std::mutex> lock(g_appIdMutex);
    for (const std::string &id : g_appIds) {
        if (!id.empty() && id == pcAppId) {
            return true;
        }
    }
    return false;
}

// The item rules around a row's reader (node mutex held); the changes that need a callback come back in *pCalls.
struct After {
    // Set when a Device item brings a DevVersion that differs from the stored one; the caller
    // reports it once the node mutex is released.
    bool bUpgrade = false;
    bool bLabels = false; /* an AI item asks for the face labels */
    bool bPics = false;   /* and for the face pictures */
    bool bMedia = false;  /* a Device item gave a media-server address */
    stru_NQ_MULTIMEDIA_ADDR_INF struMedia = {};
};

// Hands a Device item's media-server address to the media-server client and starts the AI downloads an applied AI
// item asked for (no lock held).
void AfterItems(const char *pcDid, After &after) {
    if (after.bMedia) {
        MultiMedia_SetAddrInf(pcDid, &after.struMedia);
        explicit_bzero(&after.struMedia, sizeof(after.struMedia));  // it holds the media cipher key
    }
    if (after.bLabels) {
        Cfg_StartGetPeerAIInfos(pcDid, 1);
    }
    if (after.bPics) {
        Cfg_StartGetPeerAIInfos(pcDid, 2);
    }
}

// Works in three steps: note the old values, let the row's reader overwrite the node, then correct
// or compare the result. Anything that calls out of the node is only recorded in *pAfter, because
// the caller still holds the node mutex.
void ApplyRow(stru_CFG_PEERDEV_NODE *n, const stru_CFG_ITEM_ROW *row, const ST_KESTA_JSON *pstruItem, bool bPlatform,
              bool bChangeItems, After *pAfter) {
    stru_NQ_DEVICE_INFO &d = n->struDevInfo;
    if (row->uiBit == CFG_BIT_DEVICE) {
        const ST_KESTA_JSON *v = Kesta_Json_GetObjectItem(pstruItem, "DevVersion");
        const char *pcVer = nullptr;
        // Must run before CfgItems_Apply, which may replace the stored version. An empty stored
        // version also differs from a non-empty new one, so a first Device item can set the flag
        // too.
        if (Kesta_Json_GetString(v, &pcVer) == 0 && strncmp(pcVer, d.DevVersion, sizeof(d.DevVersion)) != 0) {
            pAfter->bUpgrade = true;
        }
    }
    // Both signs are kept from before the reader runs; afterwards the old values could no longer
    // be compared.
    const uint32_t uiLableSign = n->struAi.LableSign;
    const uint32_t uiPicSign = n->struAi.AIPicSign;
    CfgItems_Apply(n, row, pstruItem);
    switch (row->uiBit) {
        case CFG_BIT_AI:
            // A changed (or never set) label or picture Sign of a face-recognising camera asks for that list.
            if (n->struAi.AiFaceDiscernAbility == 1) {
                // A previous sign of 0 asks for the list even if the new one is 0 as well.
                // Otherwise only a change does: 7 to 7 asks for nothing, 7 to 9 starts a download.
                pAfter->bLabels = uiLableSign == 0 || n->struAi.LableSign != uiLableSign;
                pAfter->bPics = uiPicSign == 0 || n->struAi.AIPicSign != uiPicSign;
            }
            break;
        case CFG_BIT_DEVICE:
            if (d.SdkVersion == 0) {
                n->auiSign[CFG_SIGN_DEVICE] = 0;
            }
            if (d.struMulMedia.MediaIP[0] != '\0') {
                pAfter->bMedia = true;
                // Copied while the mutex is held, because AfterItems uses it after the release.
                pAfter->struMedia = d.struMulMedia;
            }
            break;
        case CFG_BIT_CAMERA:
            // The unsigned subtraction tests a range in one comparison. 0x3040000 gives 0 and
            // 0x3041880 gives 0x1880, so both pass; 0x3041881 is too large, and 0x303FFFF wraps
            // round to a huge value and fails.
            if (d.SdkVersion - 0x3040000u <= 0x1880u && (d.DevType == 3 || d.DevType == 9)) {
                stru_QUIL_LIST_ITER it;
                stru_QUIL_LIST *pstruCams = &n->struCamInfo.struCamList;
                for (auto *c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopHead(pstruCams, &it)); c != nullptr;
                     c = static_cast<stru_CFG_CAMERA_NODE *>(Quil_ListLoopNext(pstruCams, &it))) {
                    if (c->CamId == 0 && c->VoicePlayAbility == 2) {
                        c->VoicePlayAbility = 1;
                    }
                }
            }
            break;
        case CFG_BIT_INAIIOT:
            // An answer to a request sent to the device itself keeps the sign; only change items
            // and answers to class 0x37 requests clear it.
            if (d.AwakeAbility == 0 && (bChangeItems || bPlatform)) {
                n->auiSign[CFG_SIGN_INAIIOT] = 0;
            }
            break;
        case CFG_BIT_SYSTEM:
            // Applies only to items of a change answer. The ability is changed here after the
            // reader has run, so the device data has to be marked dirty here as well.
            if (bChangeItems && d.MicVolumeAbility == 0 && AppIdConfigured(d.AppID)) {
                d.MicVolumeAbility = 1;
                n->aucDirty[CFG_DIRTY_DEVICE] = 1;
            }
            break;
        case CFG_BIT_CHANNEL:
            CFG_LOG(QUIL_LOG_INFO, "sync channel of %s", d.DID);
            break;
        default:
            break;
    }
}

// Applies the items of BODY present in the table (each only when uiConfType is 0 or holds its bit); the bits
// applied, in table order, into *pBits.
void ApplyItems(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *pstruBody, uint32_t uiConfType, bool bPlatform,
                bool bChangeItems, std::vector<uint32_t> *pBits, char *pcDid, uint32_t uiDidSize, After *pAfter) {
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    Quil_MutexLock(n->hMutex);
    // The id is copied under the mutex so that the caller can use it for its callbacks after the
    // unlock without touching the node.
    Quil_Snprintf(pcDid, uiDidSize, "%s", n->struDevInfo.DID);
    for (uint32_t i = 0; rows != nullptr && i < uiCount; ++i) {
        const stru_CFG_ITEM_ROW *row = &rows[i];
        if (row->pcKey == nullptr || row->pfunRead == nullptr || row->uiBit == 0) {
            continue;
        }
        // 0 and CFG_BIT_ALL let every row through without a bit test. Otherwise the row's bit must
        // be in the mask: 0x5 admits the rows with bits 0x1 and 0x4 and skips 0x2, even if the
        // body holds that item.
        if (uiConfType != 0 && uiConfType != CFG_BIT_ALL && (uiConfType & row->uiBit) == 0) {
            continue;
        }
        const ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruBody, row->pcKey);
        if (pstruItem == nullptr) {
            continue;
        }
        ApplyRow(n, row, pstruItem, bPlatform, bChangeItems, pAfter);
        pBits->push_back(row->uiBit);
    }
    Quil_MutexUnLock(n->hMutex);
}

// The applier that CfgTaskDev_Install registers for the items of a change answer. ApplyItems takes
// and releases the node mutex itself, so the upgrade, media, AI and change calls below all run
// without it.
int ParseChangeItems(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *pstruBody) {
    if (n == nullptr) {
        return -1;
    }
    std::vector<uint32_t> bits;
    char acDid[CFG_DID_LEN + 1] = {0};
    After after;
    // A type of 0 means no filter, since a change answer is not tied to one request's item mask.
    ApplyItems(n, pstruBody, 0, true, true, &bits, acDid, sizeof(acDid), &after);
    if (after.bUpgrade) {
        CfgTask_CallUpgradeStatus(acDid, 5, 100);
    }
    AfterItems(acDid, after);
    // Sends one notification per applied item, in table order, with the channel callback ahead of
    // the Channel item's own notification. A request's answer is instead notified once with its
    // whole mask.
    for (uint32_t uiBit : bits) {
        if (uiBit == CFG_BIT_CHANNEL) {
            cfg_OnChannelChanged(acDid);
        }
        Cfg_NotifyCfgChange(acDid, uiBit);
    }
    return 0;
}

// The caller must hold the node mutex, because the DID is read and uiPendingMask changed here. The
// store mutex is taken inside it, which keeps the order node first, store second. On a failed
// allocation nothing is queued and the pending bit stays clear.
void QueueOldReq(stru_CFG_PEERDEV_NODE *n, uint32_t uiBit) {
    auto *r = static_cast<stru_CFG_REQ_NODE *>(calloc(1, sizeof(stru_CFG_REQ_NODE)));
    if (r == nullptr) {
        return;
    }
    Quil_list_NodeInit(&r->struNode, r);
    r->ucState = 1;
    r->ucOldFlag = 1;
    r->uiSeqId = Quil_GetSessionId();
    r->uiConfType = uiBit;
    // These four words become the 16-byte message of an old device; the sender writes them out in
    // big-endian order. The second word comes from its own Quil_GetSessionId call, apart from
    // uiSeqId.
    r->auiOldWords[0] = 1;
    r->auiOldWords[1] = Quil_GetSessionId();
    r->auiOldWords[2] = uiBit;
    r->auiOldWords[3] = uiBit;
    Quil_Snprintf(r->acDid, sizeof(r->acDid), "%s", n->struDevInfo.DID);
    n->uiPendingMask |= uiBit;
    CfgStore_LockStore();
    // From here the list owns the request, and Cfg_ProcSyncDeviceList frees it once it reaches
    // state 3.
    Quil_List_NodeAddTail(CfgSync_PendingList(), &r->struNode);
    CfgStore_UnlockStore();
}

}  // namespace

void CfgTaskDev_DeviceStep(int64_t llNow) { Cfg_ProcPeerDeviceCfg(llNow); }

// One pass of the sender. It collects the device ids under the store mutex, reads the devices
// without it, decides under it again, and finally sends and drops without it. A request moves from
// state 1 (to send) to 2 (waiting), back to 1 on a time-out, and to 3 when finished.
void Cfg_ProcSyncDeviceList(int64_t llNow) {
    // The device nodes are read before the store mutex is taken (the device list comes first in the lock order).
    std::vector<std::string> dids;
    CfgStore_LockStore();
    {
        stru_QUIL_LIST_ITER it;
        stru_QUIL_LIST *pstruList = CfgSync_PendingList();
        for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(pstruList, &it)); r != nullptr;
             r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
            if (r->ucState == 1 || r->ucState == 2) {
                dids.emplace_back(r->acDid);
            }
        }
    }
    CfgStore_UnlockStore();
    std::vector<std::pair<std::string, DevState>> devs;
    for (const std::string &did : dids) {
        bool bSeen = false;
        for (const auto &d : devs) {
            bSeen = bSeen || d.first == did;
        }
        // Several requests often share a device; reading it once gives them all the same snapshot
        // in this pass.
        if (!bSeen) {
            devs.emplace_back(did, ReadDev(did.c_str()));
        }
    }

    std::vector<Send> batch;
    std::vector<std::pair<std::string, uint32_t>> drops;
    int64_t llOldNow = Quil_Time();
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    stru_QUIL_LIST *pstruList = CfgSync_PendingList();
    for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(pstruList, &it)); r != nullptr;
         r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
        DevState dev;
        bool bKnown = false;
        for (const auto &d : devs) {
            if (d.first == r->acDid) {
                dev = d.second;
                bKnown = true;
            }
        }
        // Without this check the default DevState would say that the device does not exist, and a
        // fresh new-style request would be dropped at once. Requests in state 3 need no device and
        // go on to be removed below.
        if (!bKnown && (r->ucState == 1 || r->ucState == 2)) {
            continue;  // queued after the look-up: the next pass sees it
        }
        if (r->ucOldFlag == 0) {
            if (r->ucState == 1) {
                // An existing device qualifies by any one of three tests. With AwakeAbility 0 and
                // DevType 3, an iSyncState of 0 or 4 drops the request, while 2 sends it.
                if (dev.bExists && (dev.uiAwake != 0 || dev.uiDevType == 0 || (dev.iSyncState != 0 && dev.iSyncState != 4))) {
                    Send s{};
                    s.bOld = false;
                    // Class 0x37 requests go to the platform's link server, the others straight to
                    // the device.
                    s.dest = r->ucClass == 0x37 ? TRAS_LINK_SERVER_NAME : r->acDid;
                    s.ucClass = r->ucClass;
                    s.ucCmd = r->ucCmd;
                    s.text.assign(r->pcText != nullptr ? r->pcText : "", r->pcText != nullptr ? r->iLen : 0);
                    s.uiSeqId = r->uiSeqId;
                    batch.push_back(s);
                    r->llSendTime = llNow;
                    r->ucState = 2;
                } else {
                    r->ucState = 3;
                    drops.emplace_back(r->acDid, r->uiConfType);
                }
            } else if (r->ucState == 2 && llNow - r->llSendTime > kNewRetryWaitS) {
                // A retried request only returns to state 1 here, so it goes out again on the next
                // pass.
                RetryOrDrop(r, &drops);
            }
        } else {
            // Checked before the send test below, so a timed-out old request can go out again in
            // this same pass. If its device is not ready, it stays in state 1 and is looked at
            // again next time, where a new-style one would be dropped.
            if (r->ucState == 2 && llOldNow - r->llSendTime > kOldRetryWaitS) {
                RetryOrDrop(r, &drops);
            }
            if (r->ucState == 1 && dev.bExists && dev.iSyncState != 0 && dev.iSyncState != 4) {
                Send s{};
                s.bOld = true;
                s.dest = r->acDid;
                for (int i = 0; i < 4; ++i) {
                    PutBE32(s.aucOld + 4 * i, r->auiOldWords[i]);
                }
                s.uiSeqId = r->uiSeqId;
                batch.push_back(s);
                r->llSendTime = llOldNow;
                r->ucState = 2;
            }
        }
        // The one place in this loop where requests leave the list: it collects those given up
        // above and those the answer handler marked. The node is unlinked through the iterator
        // before it is freed, so the walk can go on.
        if (r->ucState == 3) {
            Quil_ListLoopRmv(pstruList, &it);
            FreeReq(r);
        }
    }
    CfgStore_UnlockStore();

    for (const Send &s : batch) {
        int iRet = -1;
        if (s.bOld) {
            const void *apv[1] = {s.aucOld};
            uint32_t auiLen[1] = {16};
            iRet = Tras_SendChannelData(6, s.dest.c_str(), apv, auiLen, 1);
        } else {
            iRet = Tras_SendMsgByName(s.dest.c_str(), s.ucClass, s.ucCmd, s.text.c_str(),
                                      static_cast<uint32_t>(s.text.size()));
        }
        // A failed send is only logged. The request is already in state 2, so the normal time-out
        // repeats it.
        if (iRet < 0) {
            // Not the text: a request to the platform carries the user token.
            CFG_LOG(QUIL_LOG_WARN, "reqid %u to %s send failed %d at %lld", s.uiSeqId, s.dest.c_str(), iRet,
                    static_cast<long long>(llNow));
        }
    }
    // Done after the store mutex is released, because a drop reaches the device node, and node
    // mutexes come before the store mutex.
    for (const auto &d : drops) {
        Cfg_DropPeerCfgReq(d.first.c_str(), d.second);
    }
}

// Handles an answer in three stages: copy the request's data under the store mutex, apply the
// items under the node mutex, then mark the request finished under the store mutex. The two
// mutexes are never held together here. Returns -1 when no open request matches or the sender is
// not accepted.
int Cfg_ProcSyncDeviceInfRsp(const char *pcSender, uint32_t uiReqId, const ST_KESTA_JSON *pstruMsg) {
    char acDid[CFG_DID_LEN + 1] = {0};
    uint32_t uiConfType = 0;
    uint8_t ucClass = 0;
    bool bFound = false;
    CfgStore_LockStore();
    {
        stru_QUIL_LIST_ITER it;
        stru_QUIL_LIST *pstruList = CfgSync_PendingList();
        for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(pstruList, &it)); r != nullptr;
             r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
            // State 1 matches too, so an answer that arrives after the time-out but before the
            // repeat still counts. Old-style requests are not answered this way.
            if (r->uiSeqId == uiReqId && r->ucOldFlag == 0 && r->ucState != 0 && r->ucState != 3) {
                snprintf(acDid, sizeof(acDid), "%s", r->acDid);
                uiConfType = r->uiConfType;
                ucClass = r->ucClass;
                bFound = true;
                break;
            }
        }
    }
    CfgStore_UnlockStore();
    if (!bFound) {
        return -1;
    }
    bool bPlatform = CfgTask_FromPlatform(pcSender) == 1;
    // A rejected answer leaves the request as it was, so the right sender can still answer it and
    // the time-out keeps running.
    if (!bPlatform && (pcSender == nullptr || strcmp(pcSender, acDid) != 0)) {
        CFG_LOG(QUIL_LOG_WARN, "reqid %u answered by another sender than %s: dropped", uiReqId, acDid);
        return -1;
    }
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(acDid);
    if (n != nullptr) {
        Quil_MutexLock(n->hMutex);
        // Cleared even if the answer has no BODY, since the request itself has been answered. A
        // type of 0 clears no bit.
        n->uiPendingMask &= ~uiConfType;
        Quil_MutexUnLock(n->hMutex);
        if (pstruBody != nullptr) {
            std::vector<uint32_t> bits;
            char acNodeDid[CFG_DID_LEN + 1] = {0};
            After after;
            // The platform flag follows the class the request was sent with, not the sender of
            // this answer.
            ApplyItems(n, pstruBody, uiConfType, ucClass == 0x37, false, &bits, acNodeDid, sizeof(acNodeDid), &after);
            if (after.bUpgrade) {
                CfgTask_CallUpgradeStatus(acDid, 5, 100);
            }
            AfterItems(acDid, after);
            for (uint32_t uiBit : bits) {
                if (uiBit == CFG_BIT_CHANNEL) {
                    cfg_OnChannelChanged(acDid);
                }
            }
            Cfg_NotifyCfgChange(acDid, uiConfType != 0 ? uiConfType : CFG_BIT_ALL);
        }
    }
    // The request is looked up again by its id instead of through a kept pointer, because the
    // sender may have freed the node while the mutex was released. State 3 leaves the removal to
    // the sender's next pass.
    CfgStore_LockStore();
    {
        stru_QUIL_LIST_ITER it;
        stru_QUIL_LIST *pstruList = CfgSync_PendingList();
        for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(pstruList, &it)); r != nullptr;
             r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(pstruList, &it))) {
            if (r->uiSeqId == uiReqId) {
                r->ucState = 3;
            }
        }
    }
    CfgStore_UnlockStore();
    return 0;
}

void Cfg_ProcDevCfgChangeNotice(const stru_CFG_RECV_MSG *r) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(r->pstruJson, "BODY");
    const char *pcDid = nullptr;
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "DID"), &pcDid);
    int iConf = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(b, "ConfType"), &iConf);
    // From the platform, or from the device the notice is about.
    if (CfgTask_FromPlatform(r->acSender) != 1 && strcmp(r->acSender, pcDid) != 0) {
        CFG_LOG(QUIL_LOG_WARN, "3742 %u about another device than its sender: dropped", r->uiReqId);
        return;
    }
    if (CfgStore_DidValid(pcDid) != 0) {
        CFG_LOG(QUIL_LOG_WARN, "3742 %u with a refused device id", r->uiReqId);
        // A notice with a refused id is still acknowledged, whereas one from the wrong sender
        // above gets no reply.
        Cfg_RspPlatMsg(r->acSender, r->uiReqId, 0x37, 0x43);
        return;
    }
    uint32_t uiConf = static_cast<uint32_t>(iConf);
    uint32_t uiOld = 0;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n != nullptr) {
        Quil_MutexLock(n->hMutex);
        uiOld = n->struDevInfo.OldDevFlag;
        if (uiOld != 0) {
            // An old device gets one request per set bit: 0x105 queues three, for 0x1, 0x4 and
            // 0x100. Bits above 0x100 are ignored for it.
            for (uint32_t uiBit = 1; uiBit <= kOldBitLast; uiBit <<= 1) {
                if ((uiConf & uiBit) != 0) {
                    QueueOldReq(n, uiBit);
                }
            }
        }
        Quil_MutexUnLock(n->hMutex);
    }
    // Also taken when the device is not known. The flag was copied out so that this call runs
    // after the node mutex is released.
    if (uiOld == 0) {
        Cfg_ReqPeerCfgItems(pcDid, uiConf);
    }
    // The listed models are queued for a status query in addition to the configuration items, for
    // old and new devices alike.
    const ST_KESTA_JSON *pstruModels = Kesta_Json_GetObjectItem(b, "Models");
    int iCount = Kesta_Json_GetArraySize(pstruModels);
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *m = Kesta_Json_GetArrayItem(pstruModels, i);
        int iType = 0;
        int iId = 0;
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(m, "AIIoTType"), &iType);
        Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(m, "AIIoTID"), &iId);
        Cfg_AddGetIotStatusItem(pcDid, iType, static_cast<uint32_t>(iId));
    }
    Cfg_RspPlatMsg(r->acSender, r->uiReqId, 0x37, 0x43);
    CFG_LOG(QUIL_LOG_INFO, "recv devcfg %s from %s OldFlg %u cfg item %0x changed notice", pcDid, r->acSender, uiOld,
            uiConf);
}

// Types below 11 go to the packages callback, types from 11 on reset the node's service request
// state, and 0 and 11 also delete the day's calendar files. A refused device id reaches neither
// the node nor a file path, and the callback gets an empty string in its place.
void Cfg_ProcPackagesNtc(const stru_CFG_RECV_MSG *r) {
    const ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(r->pstruJson, "BODY");
    const char *pcGid = nullptr;
    const char *pcDid = nullptr;
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "GID"), &pcGid);
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(b, "DID"), &pcDid);
    int iType = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(Kesta_Json_GetObjectItem(b, "Param"), "EventType"), &iType);
    bool bDidOk = CfgStore_DidValid(pcDid) == 0;
    if (iType < 11) {
        CfgTask_CallPackages(r->uiReqId, pcGid, bDidOk ? pcDid : "", iType);
    }
    uint32_t uiRefresh = 0;
    stru_CFG_PEERDEV_NODE *n = bDidOk ? Cfg_FindPeerDevNode(pcDid) : nullptr;
    if (iType >= 11 && n != nullptr) {
        Quil_MutexLock(n->hMutex);
        n->uiServiceMask = 0x18000;
        // Only states above 1 go back to 0; a state of 0 or 1 is left alone. The same holds for
        // iChangeReqState below.
        if (n->iServiceReqState > 1) {
            n->iServiceReqState = 0;
        }
        if (n->iChangeReqState > 1) {
            n->iChangeReqState = 0;
        }
        uiRefresh = n->uiServiceMask;
        Quil_MutexUnLock(n->hMutex);
    }
    if ((iType == 0 || iType == 11) && bDidOk) {
        char acCache[CFG_PATH_LEN] = {0};
        stru_QUIL_SYSTIME t = {};
        if (Cfg_GetCachePath(acCache, sizeof(acCache)) == 0 && Quil_GetSysTime(&t) == 0) {
            // Removes calender_1.db and calender_2.db from the folder of the current system date;
            // month 3 and day 7 are written as 03 and 07.
            for (unsigned int uiKind = 1; uiKind <= 2; ++uiKind) {
                char acPath[CFG_PATH_LEN + 128];
                int iLen = Quil_Snprintf(acPath, sizeof(acPath), "%s/cloud/%s/%04u-%02u-%02u/calender_%u.db", acCache,
                                         pcDid, static_cast<unsigned>(t.wYear), static_cast<unsigned>(t.wMonth),
                                         static_cast<unsigned>(t.wDay), uiKind);
                // A path that did not fit is skipped, because a shortened one could name a
                // different file.
                if (iLen > 0 && static_cast<size_t>(iLen) < sizeof(acPath)) {
                    Quil_FileRemove(acPath);
                }
            }
        }
    } else if (!bDidOk) {
        CFG_LOG(QUIL_LOG_WARN, "3758 %u with a refused device id", r->uiReqId);
    }
    CFG_LOG(QUIL_LOG_INFO, "recv dev %s packages notice %d item %u", bDidOk ? pcDid : "", iType, uiRefresh);
    // Reached on every path, so the platform gets its reply even if the device id was refused.
    Cfg_RspPlatMsg(r->acSender, r->uiReqId, 0x37, 0x59);
}

// Until this has run, ParseChangeItems is not registered as the applier for a change answer's
// items; the uninstall below takes it off again.
void CfgTaskDev_Install(void) { CfgTask_SetItemApplier(ParseChangeItems); }
void CfgTaskDev_Uninstall(void) { CfgTask_SetItemApplier(nullptr); }

// With a non-zero size the caller always gets a terminated string: empty when the id is refused or
// the device unknown, cut to fit when the group id is too long. With size 0 the buffer is not
// touched.
void CfgTaskDev_RecordedGroup(const char *pcDid, char *pcOut, uint32_t uiSize) {
    if (uiSize == 0) {
        return;
    }
    pcOut[0] = '\0';
    stru_CFG_PEERDEV_NODE *n = CfgStore_DidValid(pcDid) == 0 ? Cfg_FindPeerDevNode(pcDid) : nullptr;
    if (n == nullptr) {
        return;
    }
    Quil_MutexLock(n->hMutex);
    snprintf(pcOut, uiSize, "%s", n->struDevInfo.GroupId);
    Quil_MutexUnLock(n->hMutex);
}

// The flag decides how Cfg_ProcDevCfgChangeNotice asks this device for its items. The device data
// is marked dirty only if the value really changes, so repeated calls with the same flag cause no
// extra write.
void CfgTaskDev_SetOldDevFlag(const char *pcGid, const char *pcDid, uint32_t uiFlag) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindAndCreatPeerDevNode(pcGid, pcDid);
    if (n == nullptr) {
        return;
    }
    Quil_MutexLock(n->hMutex);
    if (n->struDevInfo.OldDevFlag != uiFlag) {
        n->struDevInfo.OldDevFlag = uiFlag;
        n->aucDirty[CFG_DIRTY_DEVICE] = 1;
    }
    Quil_MutexUnLock(n->hMutex);
}

// Replaces the whole list; a null array or a count of 0 empties it. The strings are copied, so the
// caller keeps its own. Items already applied are not looked at again: a new id takes effect with
// the next System item of a change answer.
void CfgTask_SetMicAppIds(const char *const *ppcIds, uint32_t uiCount) {
    std::lock_guard<std::mutex> lock(g_appIdMutex);
    g_appIds.clear();
    for (uint32_t i = 0; ppcIds != nullptr && i < uiCount; ++i) {
        if (ppcIds[i] != nullptr && ppcIds[i][0] != '\0') {
            g_appIds.emplace_back(ppcIds[i]);
        }
    }
}
