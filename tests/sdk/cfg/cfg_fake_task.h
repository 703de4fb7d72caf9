// A small fake of the configuration task's sender and applier, doing what the task does with queued item requests
// and their answers; shared by the store's tests and its probe (no test framework here).
#ifndef CFG_FAKE_TASK_H
#define CFG_FAKE_TASK_H

#include <cstring>
#include <string>
#include <vector>

#include "cfg/cfg_store.h"

namespace cfgtest {

// One request the fake sender took from the pending list.
struct SentReq {
    std::string did;
    uint8_t ucClass;
    uint8_t ucOld;
    uint32_t uiSeqId;
    uint32_t uiConfType;
    std::string text;
    uint32_t auiWords[4];
};

// Takes every request in state 1 (as the sender does: then state 2).
inline std::vector<SentReq> SendPending() {
    std::vector<SentReq> out;
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(CfgSync_PendingList(), &it)); r != nullptr;
         r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(CfgSync_PendingList(), &it))) {
        if (r->ucState != 1) continue;
        SentReq s{r->acDid, r->ucClass, r->ucOldFlag, r->uiSeqId, r->uiConfType, r->pcText != nullptr ? r->pcText : "",
                  {}};
        memcpy(s.auiWords, r->auiOldWords, sizeof(s.auiWords));
        out.push_back(s);
        r->ucState = 2;
    }
    CfgStore_UnlockStore();
    return out;
}

// The item answer of a request ("331D"/"3763"): its bit leaves the pending mask, the BODY's items of that bit (all
// for an all-items request) are applied and marked dirty, the change callback follows. -1 when no request matches.
inline int Answer(uint32_t uiSeqId, const ST_KESTA_JSON *j) {
    stru_CFG_REQ_NODE *pstruReq = nullptr;
    CfgStore_LockStore();
    stru_QUIL_LIST_ITER it;
    for (auto *r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopHead(CfgSync_PendingList(), &it)); r != nullptr;
         r = static_cast<stru_CFG_REQ_NODE *>(Quil_ListLoopNext(CfgSync_PendingList(), &it))) {
        if (r->uiSeqId == uiSeqId && r->ucState == 2) {
            pstruReq = r;
            r->ucState = 3;
        }
    }
    CfgStore_UnlockStore();
    if (pstruReq == nullptr) return -1;
    stru_CFG_PEERDEV_NODE *n = Cfg_FindPeerDevNode(pstruReq->acDid);
    if (n == nullptr) return -1;
    Quil_MutexLock(n->hMutex);
    n->uiPendingMask &= ~pstruReq->uiConfType;
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    for (uint32_t i = 0; j != nullptr && i < uiCount; ++i) {
        if (rows[i].pcKey == nullptr) continue;
        const ST_KESTA_JSON *item = Kesta_Json_GetObjectItem(j, rows[i].pcKey);
        bool bAsked = pstruReq->uiConfType == 0 || pstruReq->uiConfType == CFG_BIT_ALL ||
                      (pstruReq->uiConfType & rows[i].uiBit) != 0;
        if (item != nullptr && bAsked) CfgItems_Apply(n, &rows[i], item);
    }
    Quil_MutexUnLock(n->hMutex);
    Cfg_NotifyCfgChange(pstruReq->acDid, pstruReq->uiConfType == 0 ? CFG_BIT_ALL : pstruReq->uiConfType);
    return 0;
}

// The same with the BODY as text ("" for an answer without BODY).
inline int Answer(uint32_t uiSeqId, const std::string &body = "") {
    ST_KESTA_JSON *j = body.empty() ? nullptr : Kesta_Json_Parse(body.c_str());
    int iRet = Answer(uiSeqId, j);
    Kesta_Json_Delete(j);
    return iRet;
}

// The applier of a change answer: each item present is read, marked dirty, and reported.
inline int ParsePeerCfgItems(stru_CFG_PEERDEV_NODE *n, const ST_KESTA_JSON *body) {
    uint32_t uiCount = 0;
    const stru_CFG_ITEM_ROW *rows = CfgItems_Table(&uiCount);
    std::vector<uint32_t> bits;
    Quil_MutexLock(n->hMutex);
    for (uint32_t i = 0; i < uiCount; ++i) {
        if (rows[i].pcKey == nullptr) continue;
        if (const ST_KESTA_JSON *item = Kesta_Json_GetObjectItem(body, rows[i].pcKey)) {
            CfgItems_Apply(n, &rows[i], item);
            bits.push_back(rows[i].uiBit);
        }
    }
    std::string did = n->struDevInfo.DID;
    Quil_MutexUnLock(n->hMutex);
    for (uint32_t b : bits) Cfg_NotifyCfgChange(did.c_str(), b);
    return 0;
}

}  // namespace cfgtest

#endif  // CFG_FAKE_TASK_H