// The account request framework: the pool of pending user requests, the envelope, the two send paths, cancellation
// and the shared answer handler of the answers that carry only a code.
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "account/acc_store.h"
#include "transport/link_seam.h"

namespace {

// Nodes are recycled, never freed before NQ_ReqPoolDestroy, so the pool grows to the peak of pending requests. The
// list order decides which free node is taken and which pending node a lookup finds; the two indexes below keep both
// rules without walking a pool of a thousand pending requests on every call.
std::mutex g_poolMutex;
stru_QUIL_LIST g_struPool;
std::vector<stru_NQ_USR_REQ_NODE *> g_nodes;                    // list order
std::set<uint32_t> g_free;                                        // positions of free nodes
std::unordered_map<uint32_t, std::vector<uint32_t>> g_pending;  // request id -> positions of its pending nodes

void ClearRequestFields(stru_NQ_USR_REQ_NODE *p) {
    free(p->pcReqText);
    free(p->pcAnswer);
    stru_QUIL_LIST_NODE struLink = p->struNode;
    uint32_t uiPos = p->uiPoolPos;
    memset(p, 0, sizeof(*p));
    p->struNode = struLink;
    p->uiPoolPos = uiPos;
}

// Marks a pending node free; called under the pool mutex.
void FreeNode(stru_NQ_USR_REQ_NODE *p) {
    if (p->ucUsed == 0) {
        return;
    }
    auto it = g_pending.find(p->uiReqId);
    if (it != g_pending.end()) {
        std::vector<uint32_t> &v = it->second;
        v.erase(std::remove(v.begin(), v.end(), p->uiPoolPos), v.end());
        if (v.empty()) {
            g_pending.erase(it);
        }
    }
    p->ucUsed = 0;
    g_free.insert(p->uiPoolPos);
}

stru_NQ_USR_REQ_NODE *FindLocked(uint32_t uiReqId) {
    auto it = g_pending.find(uiReqId);
    if (it == g_pending.end() || it->second.empty()) {
        return nullptr;
    }
    return g_nodes[*std::min_element(it->second.begin(), it->second.end())];
}

}  // namespace

int NQ_ReqPoolInit(void) { return 0; }

void NQ_ReqPoolDestroy(void) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    stru_NQ_USR_REQ_NODE *p = nullptr;
    while ((p = static_cast<stru_NQ_USR_REQ_NODE *>(Quil_list_NodeRmvHead(&g_struPool))) != nullptr) {
        free(p->pcReqText);
        free(p->pcAnswer);
        free(p);
    }
    g_nodes.clear();
    g_free.clear();
    g_pending.clear();
}

stru_NQ_USR_REQ_NODE *NQ_AllocUsrReqNode(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    stru_NQ_USR_REQ_NODE *p = nullptr;
    if (!g_free.empty()) {
        p = g_nodes[*g_free.begin()];
        g_free.erase(g_free.begin());
        ClearRequestFields(p);
    } else {
        p = static_cast<stru_NQ_USR_REQ_NODE *>(Quil_MallocClr(sizeof(stru_NQ_USR_REQ_NODE)));
        if (p == nullptr) {
            return nullptr;
        }
        p->uiPoolPos = static_cast<uint32_t>(g_nodes.size());
        g_nodes.push_back(p);
        Quil_list_NodeInit(&p->struNode, p);
        Quil_List_NodeAddTail(&g_struPool, &p->struNode);
    }
    p->uiReqId = uiReqId;
    p->ucUsed = 1;
    g_pending[uiReqId].push_back(p->uiPoolPos);
    return p;
}

stru_NQ_USR_REQ_NODE *NQ_FindUsrReqNode(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return FindLocked(uiReqId);
}

void NQ_ReleaseUsrReqNode(stru_NQ_USR_REQ_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_poolMutex);
    FreeNode(pstruNode);
}

uint32_t NQ_ReqPoolSize(void) {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    return g_struPool.uiCount;
}

ST_KESTA_JSON *Acc_ReqEnvelope(uint8_t ucClass, uint8_t ucCmd, uint32_t uiReqId) {
    ST_KESTA_JSON *pstruRoot = Kesta_Json_CreateObject();
    if (pstruRoot == nullptr) {
        return nullptr;
    }
    char acMethod[8];
    Quil_Snprintf(acMethod, sizeof(acMethod), "%02X%02X", ucClass, ucCmd);
    if (Acc_JsonAddText(pstruRoot, "METHOD", acMethod) != 0 ||
        Acc_JsonAddNum(pstruRoot, "SEQID", static_cast<double>(uiReqId)) != 0) {
        Kesta_Json_Delete(pstruRoot);
        return nullptr;
    }
    return pstruRoot;
}

ST_KESTA_JSON *Acc_ReqBody(ST_KESTA_JSON *pstruEnvelope) {
    ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruEnvelope, "BODY");
    if (pstruBody != nullptr) {
        return pstruBody;
    }
    pstruBody = Kesta_Json_CreateObject();
    if (pstruBody == nullptr) {
        return nullptr;
    }
    if (Kesta_Json_AddItemToObject(pstruEnvelope, "BODY", pstruBody) != 0) {
        Kesta_Json_Delete(pstruBody);
        return nullptr;
    }
    return pstruBody;
}

int Acc_ReqSend(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd, int bUnAuth,
                PFUN_TRAS_RSP_CB pfunCb, stru_NQ_USR_REQ_NODE *pstruNode) {
    char *pcText = pstruEnvelope != nullptr ? Kesta_Json_Print(pstruEnvelope) : nullptr;
    Kesta_Json_Delete(pstruEnvelope);
    int iRet = -1;
    if (pcText != nullptr && Tras_AddRspCbNode(uiReqId, pfunCb) != nullptr) {
        uint32_t uiLen = static_cast<uint32_t>(strlen(pcText));
        int iSent = bUnAuth ? TrasLink_SendUnAuthMsg(ucClass, ucCmd, pcText, uiLen)
                            : TrasLink_SendMsg(ucClass, ucCmd, pcText, uiLen);
        if (iSent > 0) {
            iRet = 0;
        } else {
            Tras_TakeRspCbNode(uiReqId);
        }
    }
    if (pcText != nullptr) {
        // The text may carry a password or a token: wipe it before it goes back to the heap.
        memset(pcText, 0, strlen(pcText));
        Kesta_Json_DePrint(pcText);
    }
    if (iRet != 0) {
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    return iRet;
}

int Acc_RspCode(const ST_KESTA_JSON *pstruMsg) { return Acc_JsonInt(pstruMsg, "CODE"); }

stru_NQ_USR_REQ_NODE *Acc_RspNode(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_FindUsrReqNode(uiReqId);
    if (pstruNode == nullptr) {
        // Cancelled or never asked: the answer goes without a callback.
        Kesta_Json_Delete(pstruMsg);
    }
    return pstruNode;
}

int NQ_UserProcCommonRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = Acc_RspCode(pstruMsg);
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_FindUsrReqNode(uiReqId);
    if (pstruNode != nullptr) {
        Acc_CallCommonRsp(pstruNode->uiReqId, iCode);
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    Kesta_Json_Delete(pstruMsg);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

// ---- the request-id slots of the account seam ----

uint32_t Acc_GetOneReqId(void) { return Quil_GetSessionId(); }

int Acc_CancelReq(uint32_t uiReqId) {
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        stru_NQ_USR_REQ_NODE *p = FindLocked(uiReqId);
        if (p != nullptr) {
            FreeNode(p);
            p->uiReqId = 0;
        }
    }
    PFUN_TRAS_RSP_CB pfunCb = Tras_TakeRspCbNode(uiReqId);
    if (pfunCb != nullptr && Acc_KeepOnCancel(pfunCb)) {
        // This answer still reaches its callback (with -1): the handler finds no node and reports so.
        Tras_AddRspCbNode(uiReqId, pfunCb);
    }
    return 0;
}

// ---- callbacks kept by the account module ----

namespace {
std::mutex g_cbMutex;
stru_ACC_CALLBACKS g_struAccCb;

template <typename F>
int StoreCb(F stru_ACC_CALLBACKS::*pField, F pfunCb) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_struAccCb.*pField = pfunCb;
    return 0;
}
}  // namespace

void Acc_GetCallbacks(stru_ACC_CALLBACKS *pstruOut) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    *pstruOut = g_struAccCb;
}

void Acc_CallCommonRsp(uint32_t uiReqId, int iCode) {
    stru_ACC_CALLBACKS struCb;
    Acc_GetCallbacks(&struCb);
    if (struCb.pfunCommonRsp != nullptr) {
        struCb.pfunCommonRsp(uiReqId, iCode);
    }
}

int NQ_SetDeviceCommonRspFun(PFUN_NQ_DeviceCommonRsp pfunCb) {
    Account_SetDeviceCommonRspCb(pfunCb);  // the device command answers read it through the account seam
    return StoreCb(&stru_ACC_CALLBACKS::pfunCommonRsp, pfunCb);
}
int NQ_SetUsrLoginRspCbFunc(PFUN_NQ_UsrLoginRsp pfunCb) { return StoreCb(&stru_ACC_CALLBACKS::pfunLoginRsp, pfunCb); }
int NQ_SetBindAccountRspCbFunc(PFUN_NQ_BindAccountRsp pfunCb) {
    return StoreCb(&stru_ACC_CALLBACKS::pfunBindAccountRsp, pfunCb);
}
int NQ_SetOwnerCfgStatusCbFun(PFUN_NQ_OwnerCfgStatus pfunCb) {
    return StoreCb(&stru_ACC_CALLBACKS::pfunOwnerCfgStatus, pfunCb);
}
int NQ_SetGroupStatusCbFunc(PFUN_NQ_GroupStatus pfunCb) {
    return StoreCb(&stru_ACC_CALLBACKS::pfunGroupStatus, pfunCb);
}

// The transport's callbacks live in the account seam; these are their public setters.
int NQ_SetSeverStatus(PFUN_NQ_SeverStatus pfunCb) { return Account_SetSeverStatusCb(pfunCb); }
int NQ_SetUserRecvSystemNtyFunc(PFUN_NQ_RecvAdvertNty pfunAdvert, PFUN_NQ_RecvSystemNty pfunSystem) {
    return Account_SetSystemNtyCbs(pfunAdvert, pfunSystem);
}
int NQ_SetUserRecvCommonSystemNtyFunc(PFUN_NQ_RecvCommonSystemNty pfunCb) {
    return Account_SetCommonSystemNtyCb(pfunCb);
}
int NQ_SetNewAIBumNtcFunc(PFUN_NQ_NewAIBumNtc pfunCb) { return Account_SetNewAIBumNtcCb(pfunCb); }
int NQ_SetWechatBussnessCb(PFUN_NQ_WechatQrCode pfunQrCode, PFUN_NQ_WechatFollowStatus pfunFollow,
                           PFUN_NQ_WechatStatusChanged pfunChanged) {
    return Account_SetWechatCbs(pfunQrCode, pfunFollow, pfunChanged);
}
int NQ_SetUserOperationCbFuncs(PFUN_NQ_GroupCreated pfunGroupCreated, PFUN_NQ_SmsPackages pfunSms,
                               PFUN_NQ_AccountInfo pfunAccountInfo, PFUN_NQ_DevJoinedGroup pfunDevJoined,
                               PFUN_NQ_BindCode pfunBindCode, PFUN_NQ_CardPackages pfunCardPackages) {
    return Account_SetUserOperationCbs(pfunGroupCreated, pfunSms, pfunAccountInfo, pfunDevJoined, pfunBindCode,
                                       pfunCardPackages);
}
