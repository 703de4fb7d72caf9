// The account services' shared steps: sending a request, reading answers, building and freeing records, the stored
// callbacks with their setters, the AI request pool, and the log-collection exports.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "accsvc/accsvc.h"
#include "transport/link_seam.h"
#include "transport/tras_link.h"

// ---- requests ----

int AccSvc_Send(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd,
                PFUN_TRAS_RSP_CB pfunCb, const char *pcWhat) {
    // The envelope is consumed here whatever the outcome, even when printing or sending fails, so
    // a caller must neither use nor delete it after this call. From here on only the printed text
    // is needed.
    char *pcText = pstruEnvelope != nullptr ? Kesta_Json_Print(pstruEnvelope) : nullptr;
    Kesta_Json_Delete(pstruEnvelope);
    int iRet = -1;
    // The answer callback is registered under the request id before the message goes out, so an
    // answer that arrives at once already finds it. The result becomes 0 only when the text was
    // printed, the callback was stored and the link reported more than 0; every other path leaves
    // -1.
    if (pcText != nullptr && Tras_AddRspCbNode(uiReqId, pfunCb) != nullptr) {
        if (TrasLink_SendMsg(ucClass, ucCmd, pcText, static_cast<uint32_t>(strlen(pcText))) > 0) {
            iRet = 0;
        } else {
            // Nothing went out, so the registration made just above is withdrawn; otherwise it
            // would wait for an answer to a request that was never sent.
            Tras_TakeRspCbNode(uiReqId);
        }
    }
    if (pcText != nullptr) {
        // A null pcWhat means no log line at all, which is how AccSvc_SendUsr calls this.
        if (pcWhat != nullptr) {
            // Bodies carry tokens and passwords: only the masked text reaches the log.
            char *pcMasked = Quil_LogMaskJsonAlloc(pcText);
            // If masking gives no text, an empty string is logged in its place, never the raw
            // body.
            ACCSVC_LOG(QUIL_LOG_INFO, "reqid %u send %s msg %s, iret %d", uiReqId, pcWhat,
                       pcMasked != nullptr ? pcMasked : "", iRet);
            free(pcMasked);
        }
        // The plain text is wiped before its memory is given back, for the same reason that the
        // log gets only a masked copy. This has to stay after the send and the masking, which both
        // read it.
        memset(pcText, 0, strlen(pcText));
        Kesta_Json_DePrint(pcText);
    }
    return iRet;
}

// On failure the request node is released here, so after a nonzero result the caller must not
// touch or release pstruNode again. On success the node stays in use.
int AccSvc_SendUsr(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd,
                   PFUN_TRAS_RSP_CB pfunCb, stru_NQ_USR_REQ_NODE *pstruNode) {
    int iRet = AccSvc_Send(uiReqId, pstruEnvelope, ucClass, ucCmd, pfunCb, nullptr);
    if (iRet != 0) {
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    return iRet;
}

// Turns the checker's 0-for-good result into 1 for a usable id and 0 otherwise. Null and empty ids
// are refused before Quil_IdCheck is reached.
int AccSvc_IdOk(int iKind, const char *pcId) {
    return pcId != nullptr && pcId[0] != '\0' && Quil_IdCheck(iKind, pcId) == 0 ? 1 : 0;
}

// Leaves the key out altogether for null or empty text, instead of sending it with an empty value.
void AccSvc_AddTextIf(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcText) {
    if (pcText != nullptr && pcText[0] != '\0') {
        Acc_JsonAddText(pstruObj, pcKey, pcText);
    }
}

// The returned array belongs to pstruObj once it is attached, so callers fill it but do not delete
// it. If attaching fails it has no owner yet and is deleted here.
ST_KESTA_JSON *AccSvc_AddArray(ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *a = Kesta_Json_CreateArray();
    if (a != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcKey, a) != 0) {
        Kesta_Json_Delete(a);
        return nullptr;
    }
    return a;
}

void AccSvc_ArrayAddText(ST_KESTA_JSON *pstruArr, const char *pcText) {
    // A null text is added as an empty string, so the entry still takes its place in the array.
    ST_KESTA_JSON *s = Kesta_Json_CreateString(pcText != nullptr ? pcText : "");
    if (s != nullptr && Kesta_Json_AddItemToArray(pstruArr, s) != 0) {
        Kesta_Json_Delete(s);
    }
}

// Same ownership as AccSvc_AddArray: the object returned is already part of the array, and null
// means nothing was added.
ST_KESTA_JSON *AccSvc_ArrayAddObject(ST_KESTA_JSON *pstruArr) {
    ST_KESTA_JSON *o = Kesta_Json_CreateObject();
    if (o != nullptr && Kesta_Json_AddItemToArray(pstruArr, o) != 0) {
        Kesta_Json_Delete(o);
        return nullptr;
    }
    return o;
}

// ---- answers ----

int AccSvc_Code(const ST_KESTA_JSON *pstruMsg, int iMissing) {
    int iCode = iMissing;
    ST_KESTA_JSON *c = Kesta_Json_GetObjectItem(pstruMsg, "CODE");
    if (c == nullptr || Kesta_Json_GetIntegerEx(c, &iCode) != 0) {
        // A missing CODE and one that is not readable as an integer both give iMissing, so the
        // caller picks a value it can tell from a real code.
        return iMissing;
    }
    return iCode;
}

ST_KESTA_JSON *AccSvc_Object(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *o = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    // A value of the wrong type counts as missing, so callers need only one null check before they
    // descend into it.
    return Kesta_Json_GetType(o) == KESTA_JSON_OBJECT ? o : nullptr;
}

ST_KESTA_JSON *AccSvc_Body(const ST_KESTA_JSON *pstruMsg) { return AccSvc_Object(pstruMsg, "BODY"); }

ST_KESTA_JSON *AccSvc_Array(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *a = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    return Kesta_Json_GetType(a) == KESTA_JSON_ARRAY ? a : nullptr;
}

// Null tells a missing or non-text value apart from an empty string. The text is not copied here;
// AccSvc_HeapText is the variant that gives the caller a copy of its own.
const char *AccSvc_TextOrNull(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pcText = nullptr;
    ST_KESTA_JSON *s = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    if (s == nullptr || Kesta_Json_GetString(s, &pcText) != 0) {
        return nullptr;
    }
    return pcText;
}

void AccSvc_Text(const ST_KESTA_JSON *pstruObj, const char *pcKey, char *pcField, uint32_t uiSize) {
    Acc_CopyText(pcField, uiSize, Acc_JsonText(pstruObj, pcKey), uiSize);
}

int AccSvc_Int(const ST_KESTA_JSON *pstruObj, const char *pcKey) { return Acc_JsonInt(pstruObj, pcKey); }

uint64_t AccSvc_U64(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *v = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    const char *pcText = nullptr;
    // Text is tried first because a double holds whole numbers exactly only up to 2^53:
    // "9007199254740993" survives as text but would become 9007199254740992 as a number.
    if (v != nullptr && Kesta_Json_GetString(v, &pcText) == 0) {
        // Decimal digits only: a sign, a fraction or trailing bytes read as 0 rather than as a guess.
        if (pcText[0] == '\0' || strspn(pcText, "0123456789") != strlen(pcText) || strlen(pcText) > 20) {
            return 0;
        }
        // strtoull sets errno only on failure, so an old value must be cleared first. This catches
        // 20-digit text that is still too large: 99999999999999999999 passes the length test, then
        // gives ERANGE and reads as 0.
        errno = 0;
        unsigned long long ull = strtoull(pcText, nullptr, 10);
        return errno == 0 ? static_cast<uint64_t>(ull) : 0;
    }
    double d = 0;
    // The upper bound is 2^64. Converting a negative or larger double to uint64_t is undefined, so
    // the range is tested before the cast; NaN fails the comparison too. Fractions are cut, so 3.9
    // gives 3.
    if (v != nullptr && Kesta_Json_GetDouble(v, &d) == 0 && d >= 0 && d < 18446744073709551616.0) {
        return static_cast<uint64_t>(d);
    }
    return 0;
}

double AccSvc_Double(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    ST_KESTA_JSON *v = Kesta_Json_GetObjectItem(pstruObj, pcKey);
    double d = 0;
    const char *pcText = nullptr;
    if (v != nullptr && Kesta_Json_GetString(v, &pcText) == 0) {
        char *pcEnd = nullptr;
        d = strtod(pcText, &pcEnd);
        // The whole text must be a number: "1.5" gives 1.5, while "1.5x" stops at the x and gives
        // 0. Empty text leaves pcEnd at the start and also gives 0.
        return (pcEnd != pcText && *pcEnd == '\0') ? d : 0;
    }
    if (v == nullptr || Kesta_Json_GetDouble(v, &d) != 0) {
        return 0;
    }
    return d;
}

// The copy comes from strdup, so whoever receives it must free it. Null means the key is missing
// or not text, or that memory ran out.
char *AccSvc_HeapText(const ST_KESTA_JSON *pstruObj, const char *pcKey) {
    const char *pcText = AccSvc_TextOrNull(pstruObj, pcKey);
    return pcText != nullptr ? strdup(pcText) : nullptr;
}

// ---- records ----

void *AccSvc_NewRecord(stru_QUIL_LIST *pstruList, size_t uiSize, size_t uiLinkOffset) {
    char *p = static_cast<char *>(Quil_MallocClr(uiSize));
    if (p == nullptr) {
        return nullptr;
    }
    auto *pstruLink = reinterpret_cast<stru_QUIL_LIST_NODE *>(p + uiLinkOffset);
    // The link is tied to the start of the record, not to its own address. AccSvc_FreeList depends
    // on this, because it passes what the list hands back straight to free.
    Quil_list_NodeInit(pstruLink, p);
    Quil_List_NodeAddTail(pstruList, pstruLink);
    return p;
}

// pfunInner releases only what a record owns, such as nested lists or heap text; it must not free
// the record itself, which happens right after it returns.
void AccSvc_FreeList(stru_QUIL_LIST *pstruList, void (*pfunInner)(void *pvRecord)) {
    if (pstruList == nullptr) {
        return;
    }
    void *p = nullptr;
    while ((p = Quil_list_NodeRmvHead(pstruList)) != nullptr) {
        if (pfunInner != nullptr) {
            pfunInner(p);
        }
        free(p);
    }
}

void AccSvc_ForEach(const stru_QUIL_LIST *pstruList, PFUN_ACCSVC_VISIT pfunVisit, void *pvUser) {
    if (pstruList == nullptr) {
        return;
    }
    stru_QUIL_LIST_ITER struIter = {};
    // The loop functions take a non-const list, hence the cast. The visitor returns nothing that
    // could stop the walk, so it sees the records through to the end.
    auto *pstruMut = const_cast<stru_QUIL_LIST *>(pstruList);
    for (void *p = Quil_ListLoopHead(pstruMut, &struIter); p != nullptr; p = Quil_ListLoopNext(pstruMut, &struIter)) {
        pfunVisit(p, pvUser);
    }
}

// ---- callbacks ----

namespace {
// Guards g_struCb for the setters and for AccSvc_GetCallbacks.
std::mutex g_cbMutex;
stru_ACCSVC_CALLBACKS g_struCb;

// The member pointer selects the slot, so one function serves callbacks of different types. The
// result is always 0, and passing null empties the slot.
template <typename F>
int Store(F stru_ACCSVC_CALLBACKS::*pField, F pfun) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_struCb.*pField = pfun;
    return 0;
}
}  // namespace

// Hands out a copy so that callbacks can be invoked without the lock. std::mutex is not recursive,
// so a callback that called a setter while the lock was held would block itself. A copy taken
// before a setter runs still holds the old pointer.
void AccSvc_GetCallbacks(stru_ACCSVC_CALLBACKS *pstruOut) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    *pstruOut = g_struCb;
}

using CB = stru_ACCSVC_CALLBACKS;

int NQ_SetUsrChargelistCbFunc(PFUN_NQ_UsrChargelist pfunCb) { return Store(&CB::pfunChargelist, pfunCb); }
int NQ_SetGetUserVcardCbFun(PFUN_NQ_GetUserVcard pfunCb) { return Store(&CB::pfunVcard, pfunCb); }
int NQ_SetUserGetDIDByCTEICbFun(PFUN_NQ_GetDIDByCTEI pfunCb) { return Store(&CB::pfunDidByCtei, pfunCb); }
int NQ_SetUsrGetHumCountDatalistCb(PFUN_NQ_HumCountList pfunCb) { return Store(&CB::pfunHumCount, pfunCb); }
int NQ_SetGetResourceCb(PFUN_NQ_GetResource pfunCb) { return Store(&CB::pfunResource, pfunCb); }
int NQ_SetGetPaasPlatAccessTokenRspFunc(PFUN_NQ_PaasToken pfunCb) { return Store(&CB::pfunPaasToken, pfunCb); }
int NQ_AI_SetFaceLabelCreateRspCBFun(PFUN_NQ_AITextRsp pfunLabelCreated, PFUN_NQ_AIListRsp pfunFaceList,
                                     PFUN_NQ_AIListRsp pfunGroupList, PFUN_NQ_AITextRsp pfunGroupCreated) {
    // All four slots change under one lock, so a copy from AccSvc_GetCallbacks never mixes old and
    // new members of the set.
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_struCb.pfunAiLabelCreated = pfunLabelCreated;
    g_struCb.pfunAiFaceList = pfunFaceList;
    g_struCb.pfunAiGroupList = pfunGroupList;
    g_struCb.pfunAiGroupCreated = pfunGroupCreated;
    return 0;
}
int NQ_AI_SetGetFaceLabelRspCBFun(PFUN_NQ_AIListRsp pfunCb) { return Store(&CB::pfunAiLabelList, pfunCb); }
int NQ_AI_SetGetLableInfRspCBFun(PFUN_NQ_AILabelInf pfunCb) { return Store(&CB::pfunAiLabelInf, pfunCb); }
int NQ_AI_SetStartDeployRspCBFun(PFUN_NQ_AIListRsp pfunCb) { return Store(&CB::pfunAiDeploy, pfunCb); }
int NQ_AI_SetAddPicToLableRspCBFun(PFUN_NQ_AITextRsp pfunCb) { return Store(&CB::pfunAiPicAdded, pfunCb); }
// The album answers are the command client's: it reads these slots through the account seam.
int NQ_SetAIBumFuncbs(PFUN_NQ_AIBumList pfunList, PFUN_NQ_AIBumPicList pfunPics, PFUN_NQ_AIBumCalender pfunDates) {
    return Account_SetAIBumCbs(pfunList, pfunPics, pfunDates);
}
int NQ_SetGetOrderListRspCBFun(PFUN_NQ_OrderList pfunCb) { return Store(&CB::pfunOrderList, pfunCb); }
int NQ_SetGetOrderInfoRspCBFun(PFUN_NQ_OrderInfo pfunCb) { return Store(&CB::pfunOrderInfo, pfunCb); }
int NQ_SetBurnProductInfoRspCBFun(PFUN_NQ_LicenseRsp pfunCb) { return Store(&CB::pfunLicense, pfunCb); }
int NQ_SetReportProductResultRspCBFun(PFUN_NQ_ProductResult pfunCb) { return Store(&CB::pfunProductResult, pfunCb); }
int NQ_SetGet4gCardListRspCB(PFUN_NQ_SimList pfunCb) { return Store(&CB::pfunSimList, pfunCb); }
int NQ_SetGetProductCfgRspCB(PFUN_NQ_ProductCfg pfunCb) { return Store(&CB::pfunProductCfg, pfunCb); }
int NQ_SetPregetCTEIListRspCB(PFUN_NQ_CodeListRsp pfunCb) { return Store(&CB::pfunPregetCtei, pfunCb); }
int NQ_SetGetPrintedLicenseListRspCB(PFUN_NQ_CodeListRsp pfunCb) { return Store(&CB::pfunPrintedLicense, pfunCb); }
int NQ_SetAuthLicenseRspCB(PFUN_NQ_AuthLicense pfunCb) { return Store(&CB::pfunAuthLicense, pfunCb); }

// Log collection is switched off in this SDK (nothing turns it on): the callback is kept, never called, and the
// text is not read.
int NQ_SetCollectLogwithStringCbFunc(PFUN_NQ_CollectLog pfunCb) { return Store(&CB::pfunCollectLog, pfunCb); }
int NQ_SendLogWithString(const char *pcText, int iLen) {
    (void)pcText;
    (void)iLen;
    return 0;
}

// ---- the AI request pool ----

namespace {
// Guards the pool list and the node changes made by the functions below. A node they return is
// used by the caller after the lock has been dropped.
std::mutex g_aiMutex;
stru_QUIL_LIST g_struAiPool;

void FreePictures(stru_NQ_AI_REQ_NODE *p) { AccSvc_FreeList(&p->struPictures, nullptr); }
}  // namespace

stru_NQ_AI_REQ_NODE *NQ_AllocAIReqNode(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    stru_QUIL_LIST_ITER it = {};
    stru_NQ_AI_REQ_NODE *p = nullptr;
    for (auto *q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopHead(&g_struAiPool, &it)); q != nullptr;
         q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopNext(&g_struAiPool, &it))) {
        // Released nodes stay in the list with ucUsed at 0, and the first such node is reused
        // before any new one is allocated.
        if (q->ucUsed == 0) {
            p = q;
            break;
        }
    }
    if (p == nullptr) {
        p = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_MallocClr(sizeof(stru_NQ_AI_REQ_NODE)));
        if (p == nullptr) {
            return nullptr;
        }
        Quil_list_NodeInit(&p->struNode, p);
        // The pool grows only when no node is idle, so its size follows the peak of simultaneous
        // requests: three at once, all released later, leave a size of 3 with 0 used.
        Quil_List_NodeAddTail(&g_struAiPool, &p->struNode);
    }
    // Must come before the memset, which would wipe the list head and leak any pictures still
    // attached.
    FreePictures(p);
    // The node is still linked into the pool, so its link is saved across the memset and put back;
    // clearing it would break the chain to its neighbours.
    stru_QUIL_LIST_NODE struLink = p->struNode;
    memset(p, 0, sizeof(*p));
    p->struNode = struLink;
    p->uiReqId = uiReqId;
    p->ucUsed = 1;
    return p;
}

stru_NQ_AI_REQ_NODE *NQ_FindAIReqNode(uint32_t uiReqId) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    stru_QUIL_LIST_ITER it = {};
    for (auto *q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopHead(&g_struAiPool, &it)); q != nullptr;
         q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopNext(&g_struAiPool, &it))) {
        // A released node keeps its old uiReqId until it is reused, so the ucUsed test is what
        // stops a finished request from being found again.
        if (q->ucUsed != 0 && q->uiReqId == uiReqId) {
            return q;
        }
    }
    return nullptr;
}

void NQ_ReleaseAIReqNode(stru_NQ_AI_REQ_NODE *pstruNode) {
    if (pstruNode == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(g_aiMutex);
    // Pictures are freed at once, while the node itself stays in the pool for reuse. Callers must
    // not free it.
    FreePictures(pstruNode);
    pstruNode->ucUsed = 0;
}

uint32_t NQ_AIReqPoolSize(void) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    // Counts idle nodes as well as busy ones; NQ_AIReqPoolUsed gives the busy ones alone.
    return g_struAiPool.uiCount;
}

uint32_t NQ_AIReqPoolUsed(void) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    uint32_t n = 0;
    stru_QUIL_LIST_ITER it = {};
    for (auto *q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopHead(&g_struAiPool, &it)); q != nullptr;
         q = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_ListLoopNext(&g_struAiPool, &it))) {
        n += q->ucUsed != 0 ? 1 : 0;
    }
    return n;
}

// Frees nodes that are still in use too, so pointers obtained earlier become invalid; call it only
// when no request is outstanding. A later NQ_AllocAIReqNode starts again from an empty list.
void NQ_AIReqPoolDestroy(void) {
    std::lock_guard<std::mutex> lock(g_aiMutex);
    stru_NQ_AI_REQ_NODE *p = nullptr;
    while ((p = static_cast<stru_NQ_AI_REQ_NODE *>(Quil_list_NodeRmvHead(&g_struAiPool))) != nullptr) {
        FreePictures(p);
        free(p);
    }
}

// ---- link ----

void AccSvc_RequestPeerReload(void) {
    // Only raises a flag on the current link; no reloading happens in this call. Without a link
    // the request is dropped, not remembered.
    if (stru_TRAS_LINK *l = TrasLink_PeekLink()) {
        l->ucLoadPeerRequest = 1;
    }
}
