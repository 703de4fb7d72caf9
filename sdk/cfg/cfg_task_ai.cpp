// The AI face-label and face-picture downloads of a device: an AI item whose label or picture Sign changed starts
// one; the configuration task asks for it page by page (34DA labels, 34DC pictures, 50 entries a page, a page asked
// again after 10 s, given up after the fourth time-out), the command client hands each answered page to
// Cfg_GetPeerAIInfoRsp, and a finished download replaces the device's labels or pictures and marks their file.
//
// One lock guards the request list and every node's fields. Nodes are never removed (a finished one is reused), so
// the step walks on from the same node after each call it makes without the lock (the send, the appliers, the
// callback). A finished node's entries leave it under the lock, so a late answer cannot add to entries being
// applied.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "cfg/cfg_item.h"
#include "cfg/cfg_item_util.h"
#include "cfg/cfg_task.h"
#include "cmd/cmd_seam.h"

using namespace cfgitem;

namespace {

constexpr uint32_t kPageSize = 50;
constexpr int64_t kPageWaitS = 10;
constexpr uint8_t kMaxRetryBefore = 3;

struct AiReq {
    uint8_t ucUsed = 0;
    uint8_t ucState = 0; /* 0 idle, 1 to send, 2 waiting, 3 page answered, 4 finished */
    uint8_t ucKind = 0;  /* 1 labels, 2 pictures */
    uint8_t ucRetry = 0;
    uint32_t uiPageNo = 0;
    uint32_t uiPageSize = kPageSize;
    uint32_t uiPageCount = 0;
    uint32_t uiReqId = 0;
    int64_t llSendTime = 0;
    char acDid[CFG_DID_LEN + 1] = {0};
    stru_QUIL_LIST struEntries = {};
};

std::mutex g_aiMutex;
std::deque<AiReq> g_aiReqs;

void FreeEntries(stru_QUIL_LIST *pstruList) {
    for (void *pv = Quil_list_NodeRmvHead(pstruList); pv != nullptr; pv = Quil_list_NodeRmvHead(pstruList)) {
        free(pv);
    }
}

template <typename T>
void MoveEntriesOf(stru_QUIL_LIST *pstruTo, stru_QUIL_LIST *pstruFrom) {
    for (auto *p = static_cast<T *>(Quil_list_NodeRmvHead(pstruFrom)); p != nullptr;
         p = static_cast<T *>(Quil_list_NodeRmvHead(pstruFrom))) {
        Quil_List_NodeAddTail(pstruTo, &p->struNode);
    }
}
// Label entries for a label download (kind 1), picture entries otherwise.
void MoveEntries(uint8_t ucKind, stru_QUIL_LIST *pstruTo, stru_QUIL_LIST *pstruFrom) {
    if (ucKind == 1) {
        MoveEntriesOf<stru_CMD_AI_LABEL_NODE>(pstruTo, pstruFrom);
    } else {
        MoveEntriesOf<stru_CMD_AI_PIC_NODE>(pstruTo, pstruFrom);
    }
}

}  // namespace

int Cfg_StartGetPeerAIInfos(const char *pcDid, int iKind) {
    if (pcDid == nullptr || (iKind != 1 && iKind != 2)) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(g_aiMutex);
    AiReq *r = nullptr;
    for (AiReq &x : g_aiReqs) {
        if (x.ucUsed == 0) {
            r = &x;
            break;
        }
    }
    if (r == nullptr) {
        g_aiReqs.emplace_back();
        r = &g_aiReqs.back();
    }
    r->ucKind = static_cast<uint8_t>(iKind);
    r->ucRetry = 0;
    r->ucUsed = 1;
    CopyText(r->acDid, sizeof(r->acDid), pcDid);
    r->uiPageNo = 0;
    r->uiPageSize = kPageSize;
    r->uiPageCount = 0;
    r->ucState = 1;
    CFG_LOG(QUIL_LOG_INFO, "start get peer %s AI Info %u List", r->acDid, static_cast<unsigned>(iKind));
    return 0;
}

int Cfg_GetPeerAIInfoRsp(uint32_t uiReqId, stru_QUIL_LIST *pstruList) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    for (AiReq &r : g_aiReqs) {
        if (r.ucUsed != 0 && r.ucState == 2 && r.uiReqId == uiReqId) {
            r.uiPageCount = pstruList != nullptr ? pstruList->uiCount : 0;
            if (pstruList != nullptr) {
                MoveEntries(r.ucKind, &r.struEntries, pstruList);
            }
            r.ucState = 3;
            return 0;
        }
    }
    return -1;
}

void Cfg_SyncAILabelList(const char *pcDid, stru_QUIL_LIST *pstruLabels) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return;
    }
    Quil_MutexLock(n->hMutex);
    stru_NQ_AI_INFO *ai = &n->struAi;
    MarkAll<stru_CFG_AI_LABLE_NODE>(&ai->struLableList, 1, 2);
    CFG_ITEM_FOR_EACH(stru_CMD_AI_LABEL_NODE, e, pstruLabels) {
        char acId[sizeof(e->acLabelID)];
        CopyText(acId, sizeof(acId), e->acLabelID);
        stru_CFG_AI_LABLE_NODE *l = Cfg_AiFindAndCreatLableNode(ai, acId);
        if (l == nullptr) {
            continue;
        }
        l->PicType = static_cast<uint32_t>(e->iPicType);
        // The label word of the label file is the download's CapaCity.
        l->uiLabelWord = static_cast<uint32_t>(e->iCapaCity);
        CopyText(l->WBList, sizeof(l->WBList), e->acWBList);
        CopyText(l->LabelName, sizeof(l->LabelName), e->acLabelName);
        CopyText(l->UserId, sizeof(l->UserId), e->acUserId);
    }
    CFG_ITEM_FOR_EACH(stru_CFG_AI_LABLE_NODE, l, &ai->struLableList) {
        if (l->uiUsed == 2) {
            MarkAll<stru_CFG_AI_PIC_NODE>(&l->struPicList, ~0u, 0);
            l->uiUsed = 0;
        }
    }
    n->aucDirty[CFG_DIRTY_AI_LABELS] = 1;
    Quil_MutexUnLock(n->hMutex);
    CFG_LOG(QUIL_LOG_INFO, "peerid %s sync labels Success", pcDid);
}

void Cfg_SyncAIPicList(const char *pcDid, stru_QUIL_LIST *pstruPics) {
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pcDid);
    if (n == nullptr) {
        return;
    }
    Quil_MutexLock(n->hMutex);
    stru_NQ_AI_INFO *ai = &n->struAi;
    CFG_ITEM_FOR_EACH(stru_CFG_AI_LABLE_NODE, l, &ai->struLableList) {
        MarkAll<stru_CFG_AI_PIC_NODE>(&l->struPicList, 1, 2);
    }
    CFG_ITEM_FOR_EACH(stru_CMD_AI_PIC_NODE, e, pstruPics) {
        char acLabel[sizeof(e->acLabelID)];
        char acPic[sizeof(e->acDispositionID)];
        CopyText(acLabel, sizeof(acLabel), e->acLabelID);
        CopyText(acPic, sizeof(acPic), e->acDispositionID);
        Cfg_AiFindOrCreatePicNode(Cfg_AiFindAndCreatLableNode(ai, acLabel), acPic);
    }
    CFG_ITEM_FOR_EACH(stru_CFG_AI_LABLE_NODE, l, &ai->struLableList) {
        MarkAll<stru_CFG_AI_PIC_NODE>(&l->struPicList, 2, 0);
    }
    n->aucDirty[CFG_DIRTY_AI_PICS] = 1;
    Quil_MutexUnLock(n->hMutex);
    CFG_LOG(QUIL_LOG_INFO, "peerid %s sync AI pics Success", pcDid);
}

void CfgTaskAi_Step(int64_t llNow) {
    std::unique_lock<std::mutex> lock(g_aiMutex);
    for (size_t i = 0; i < g_aiReqs.size(); ++i) {
        AiReq &r = g_aiReqs[i];
        if (r.ucUsed == 0 || r.ucState == 0) {
            continue;
        }
        if (r.ucState == 2 && llNow - r.llSendTime > kPageWaitS) {
            r.ucState = r.ucRetry++ <= kMaxRetryBefore ? 1 : 4;
        }
        if (r.ucState == 3) {
            if (r.uiPageCount >= r.uiPageSize) {
                ++r.uiPageNo;
                r.ucState = 1;
            } else {
                r.ucState = 4;
            }
        }
        if (r.ucState == 1) {
            r.llSendTime = llNow;
            r.uiReqId = Quil_GetSessionId();
            r.ucState = 2;
            const uint32_t uiReqId = r.uiReqId;
            const uint32_t uiPageNo = r.uiPageNo;
            const uint32_t uiPageSize = r.uiPageSize;
            const uint8_t ucKind = r.ucKind;
            std::string did = r.acDid;
            lock.unlock();
            if (ucKind == 1) {
                Cmd_GetAILableList(uiReqId, did.c_str(), uiPageSize, uiPageNo);
            } else {
                Cmd_GetAIPicList(uiReqId, did.c_str(), uiPageSize, uiPageNo);
            }
            lock.lock();
            continue;
        }
        if (r.ucState == 4) {
            stru_QUIL_LIST struEntries = {};
            MoveEntries(r.ucKind, &struEntries, &r.struEntries);
            const uint8_t ucKind = r.ucKind;
            const uint8_t ucRetry = r.ucRetry;
            std::string did = r.acDid;
            r.ucKind = 0;
            r.ucRetry = 0;
            r.ucState = 0;
            r.ucUsed = 0;
            lock.unlock();
            // A download that ran out of time-outs leaves the stored labels and pictures as they were.
            if (ucRetry <= kMaxRetryBefore) {
                if (ucKind == 1) {
                    Cfg_SyncAILabelList(did.c_str(), &struEntries);
                } else {
                    Cfg_SyncAIPicList(did.c_str(), &struEntries);
                }
                Cfg_NotifyCfgChange(did.c_str(), CFG_BIT_AI);
            }
            FreeEntries(&struEntries);
            lock.lock();
        }
    }
}

uint32_t CfgTaskAi_WaitingReqId(const char *pcDid, int iKind) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    for (const AiReq &r : g_aiReqs) {
        if (r.ucUsed != 0 && r.ucState == 2 && r.ucKind == iKind && pcDid != nullptr && strcmp(r.acDid, pcDid) == 0) {
            return r.uiReqId;
        }
    }
    return 0;
}

void CfgTaskAi_Reset(void) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    for (AiReq &r : g_aiReqs) {
        FreeEntries(&r.struEntries);
    }
    g_aiReqs.clear();
}
