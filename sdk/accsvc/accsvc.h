/*
 * What the account-service files share: the send step of their requests, reading answers, building the records
 * the callbacks get, and the callbacks the application stored.
 *
 * Requests of the user pool (groups, devices, packages) and of the AI pool keep a node until their answer; the
 * production-line requests keep none. Every request text is logged only through the JSON mask.
 */
#ifndef ACCSVC_H
#define ACCSVC_H

#include <stdint.h>

#include "account/acc_store.h"
#include "kesta.h"
#include "nimbal.h"
#include "quil.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ACCSVC_LOG(level, ...) Quil_LogPrintf(__func__, __LINE__, "NQ_TASK", (level), __VA_ARGS__)

/* ---- requests ---- */

/* Registers the handler, prints and sends the envelope (freed, its text wiped) on the authorised link; with pcWhat
 * the masked text is logged as "reqid %u send <what> msg %s, iret %d". 0 queued; -1 (registry entry taken back)
 * otherwise. The caller releases its own node on -1. */
int AccSvc_Send(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd,
                PFUN_TRAS_RSP_CB pfunCb, const char *pcWhat);
/* As AccSvc_Send for a request of the user pool: the node is released when the send fails. */
int AccSvc_SendUsr(uint32_t uiReqId, ST_KESTA_JSON *pstruEnvelope, uint8_t ucClass, uint8_t ucCmd,
                   PFUN_TRAS_RSP_CB pfunCb, stru_NQ_USR_REQ_NODE *pstruNode);
/* 1 when the id may name a group or device of the store (not NULL, not empty, accepted by the id check). */
int AccSvc_IdOk(int iKind, const char *pcId);
/* Adds a text member only when pcText is not NULL or empty. */
void AccSvc_AddTextIf(ST_KESTA_JSON *pstruObj, const char *pcKey, const char *pcText);
/* Adds an array member (returned, owned by the object) or NULL. */
ST_KESTA_JSON *AccSvc_AddArray(ST_KESTA_JSON *pstruObj, const char *pcKey);
/* Appends a string / a new object to an array; the object is returned (owned by the array) or NULL. */
void AccSvc_ArrayAddText(ST_KESTA_JSON *pstruArr, const char *pcText);
ST_KESTA_JSON *AccSvc_ArrayAddObject(ST_KESTA_JSON *pstruArr);

/* ---- answers ---- */

/* The answer's CODE (number or decimal text); iMissing when it has none (or it is no number). */
int AccSvc_Code(const ST_KESTA_JSON *pstruMsg, int iMissing);
/* The answer's BODY when it is an object, else NULL. */
ST_KESTA_JSON *AccSvc_Body(const ST_KESTA_JSON *pstruMsg);
/* The member when it is an object, else NULL. */
ST_KESTA_JSON *AccSvc_Object(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* The member when it is an array, else NULL. */
ST_KESTA_JSON *AccSvc_Array(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* The member's text, NULL when absent or no string (for callbacks that hand a NULL for a missing text). */
const char *AccSvc_TextOrNull(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* Copies the member's text into a field (cut to its width - 1, terminated; "" when absent). */
void AccSvc_Text(const ST_KESTA_JSON *pstruObj, const char *pcKey, char *pcField, uint32_t uiSize);
#define ACCSVC_TEXT(obj, key, field) AccSvc_Text((obj), (key), (field), sizeof(field))
/* The member as a 32-bit integer (0 when absent); as an unsigned 64-bit number read from a decimal text or a
 * number (0 when neither); as a double (0 when absent). */
int AccSvc_Int(const ST_KESTA_JSON *pstruObj, const char *pcKey);
uint64_t AccSvc_U64(const ST_KESTA_JSON *pstruObj, const char *pcKey);
double AccSvc_Double(const ST_KESTA_JSON *pstruObj, const char *pcKey);
/* A heap copy of the member's text (free with free()), NULL when absent. */
char *AccSvc_HeapText(const ST_KESTA_JSON *pstruObj, const char *pcKey);

/* ---- records ---- */

/* A zeroed record of uiSize bytes whose list link (at uiLinkOffset) is appended to the list; NULL without memory. */
void *AccSvc_NewRecord(stru_QUIL_LIST *pstruList, size_t uiSize, size_t uiLinkOffset);
#define ACCSVC_NEW(T, list) static_cast<T *>(AccSvc_NewRecord((list), sizeof(T), offsetof(T, struNode)))
/* Unlinks and frees every record of the list; pfunInner (may be NULL) first frees what a record owns. */
void AccSvc_FreeList(stru_QUIL_LIST *pstruList, void (*pfunInner)(void *pvRecord));
/* The records of a caller's list in order (a walk that tolerates a NULL list). */
typedef void (*PFUN_ACCSVC_VISIT)(void *pvRecord, void *pvUser);
void AccSvc_ForEach(const stru_QUIL_LIST *pstruList, PFUN_ACCSVC_VISIT pfunVisit, void *pvUser);

/* Answer readers (also the fuzz target's entry points). Each fills the list / record from a parsed answer's BODY
 * (NULL reads as empty) and never fails; the caller frees with the matching free function. */
void AccSvc_ReadPackages(const ST_KESTA_JSON *pstruBody, int bDeviceList, stru_QUIL_LIST *pstruOut);
void AccSvc_FreePackages(stru_QUIL_LIST *pstruList);
void AccSvc_ReadHumCount(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadResources(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadVCard(const ST_KESTA_JSON *pstruBody, stru_NQ_USER_VCARD *pstruOut);
void AccSvc_ReadLabel(const ST_KESTA_JSON *pstruObj, stru_NQ_AiFaceLabel_Node *pstruOut);
void AccSvc_FreeLabelInner(void *pvLabel);
void AccSvc_ReadLabels(const ST_KESTA_JSON *pstruBody, const char *pcGroupId, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadFaces(const ST_KESTA_JSON *pstruArr, const char *pcLabelId, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadAiGroups(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadWorkOrders(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadOrderInfo(const ST_KESTA_JSON *pstruBody, stru_NQ_WORK_ORDER_INFO *pstruOut);
void AccSvc_FreeOrderInfo(stru_NQ_WORK_ORDER_INFO *pstruInfo);
void AccSvc_ReadSimIds(const ST_KESTA_JSON *pstruArr, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadCteis(const ST_KESTA_JSON *pstruArr, stru_QUIL_LIST *pstruOut);
void AccSvc_ReadBatches(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut);
void AccSvc_FreeBatchInner(void *pvBatch);

/* ---- stored callbacks ---- */

typedef struct stru_ACCSVC_CALLBACKS {
    PFUN_NQ_UsrChargelist pfunChargelist;
    PFUN_NQ_GetUserVcard pfunVcard;
    PFUN_NQ_GetDIDByCTEI pfunDidByCtei;
    PFUN_NQ_HumCountList pfunHumCount;
    PFUN_NQ_GetResource pfunResource;
    PFUN_NQ_PaasToken pfunPaasToken;
    PFUN_NQ_AITextRsp pfunAiLabelCreated;
    PFUN_NQ_AIListRsp pfunAiFaceList;
    PFUN_NQ_AIListRsp pfunAiGroupList;
    PFUN_NQ_AITextRsp pfunAiGroupCreated;
    PFUN_NQ_AIListRsp pfunAiLabelList;
    PFUN_NQ_AILabelInf pfunAiLabelInf;
    PFUN_NQ_AIListRsp pfunAiDeploy;
    PFUN_NQ_AITextRsp pfunAiPicAdded;
    PFUN_NQ_OrderList pfunOrderList;
    PFUN_NQ_OrderInfo pfunOrderInfo;
    PFUN_NQ_LicenseRsp pfunLicense;
    PFUN_NQ_ProductResult pfunProductResult;
    PFUN_NQ_SimList pfunSimList;
    PFUN_NQ_ProductCfg pfunProductCfg;
    PFUN_NQ_CodeListRsp pfunPregetCtei;
    PFUN_NQ_CodeListRsp pfunPrintedLicense;
    PFUN_NQ_AuthLicense pfunAuthLicense;
    PFUN_NQ_CollectLog pfunCollectLog;
} stru_ACCSVC_CALLBACKS;

/* A snapshot of the stored callbacks (call them after it, with no lock held). */
void AccSvc_GetCallbacks(stru_ACCSVC_CALLBACKS *pstruOut);

/* ---- the AI request pool ---- */

typedef struct stru_NQ_AI_REQ_NODE {
    uint8_t ucUsed;
    uint32_t uiReqId;
    char acLabelId[64 + 1];
    char acGroupId[32 + 1];
    char acDid[32 + 1];
    int32_t iPageNo;
    int32_t iPageSize;
    stru_QUIL_LIST struPictures; /* stru_NQ_AiFaceInfo_Node gathered over the pages */
    stru_QUIL_LIST_NODE struNode;
} stru_NQ_AI_REQ_NODE;

/* Takes the first free node (or a new one) with its request fields cleared; NULL without memory. */
stru_NQ_AI_REQ_NODE *NQ_AllocAIReqNode(uint32_t uiReqId);
/* The taken node of that id, or NULL. */
stru_NQ_AI_REQ_NODE *NQ_FindAIReqNode(uint32_t uiReqId);
/* Frees the gathered pictures and marks the node free; NULL is ignored. */
void NQ_ReleaseAIReqNode(stru_NQ_AI_REQ_NODE *pstruNode);
/* Nodes in the pool and nodes taken (tests and the benchmark). */
uint32_t NQ_AIReqPoolSize(void);
uint32_t NQ_AIReqPoolUsed(void);
/* Frees every node (NQ_Destroy). */
void NQ_AIReqPoolDestroy(void);

/* ---- state shared with other parts ---- */

/* Asks the running server link to reload its peer device list. */
void AccSvc_RequestPeerReload(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Holds the group store's (recursive) lock for a scope. */
struct AccSvcGroupLock {
    AccSvcGroupLock() { Cfg_GroupLock(); }
    ~AccSvcGroupLock() { Cfg_GroupUnlock(); }
    AccSvcGroupLock(const AccSvcGroupLock &) = delete;
    AccSvcGroupLock &operator=(const AccSvcGroupLock &) = delete;
};

/* Visits the records of a list in order (NULL: none). */
template <typename T, typename F>
void AccSvc_EachEntry(stru_QUIL_LIST *pstruList, F visit) {
    if (pstruList == nullptr) {
        return;
    }
    stru_QUIL_LIST_ITER it = {};
    for (T *p = static_cast<T *>(Quil_ListLoopHead(pstruList, &it)); p != nullptr;
         p = static_cast<T *>(Quil_ListLoopNext(pstruList, &it))) {
        visit(p);
    }
}
#endif

#endif /* ACCSVC_H */
