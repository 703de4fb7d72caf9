// Console-gateway queries: two device facts (how a device joins Wi-Fi, whether it is online) asked by HTTPS POST from
// the ability-platform host, answered through the callbacks of NQ_SetGetDevInfFromDxFuncs. A query keeps a user
// request node from the export until its finished or failed handler on the HTTP client's thread.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "account/acc_store.h"
#include "cloud/cloud.h"
#include "cloud/cloud_gateway.h"
#include "transport/nq_core.h"
#include "transport/tras_http.h"

namespace {

// Each query is a small asynchronous exchange in which Query builds and posts the request, OnData
// gathers the answer in the node, and OnFinished or OnFailed ends it with one Report. The handlers
// are given only the request id, packed into the user pointer, and look the node up again, so a
// handler whose node is gone simply returns. One index, 0 for the Wi-Fi mode and 1 for the online
// state, picks the path, value key, callback, address counter and handler pair. Once a request is
// accepted, releasing the node is the handlers' job; until then it is Query's.
constexpr uint16_t kAnswerCap = 1024;

struct Kind {
    const char *pcPath;
    const char *pcValue;
};
// The row order is shared with g_apfunCb, g_ausCounter, kFinished, kFailed and the template
// argument K, so a new kind needs an entry in all of them.
const Kind kKinds[2] = {{"/consolegw/GetDeviceLinkNetworkMode", "LinkNetworkMode"},
                        {"/consolegw/GetDeviceOnlineStatus", "OnlineStatus"}};

// Atomic because the setter may run while the HTTP thread reports. Report loads the pointer once,
// so its null check and its call use the same value.
std::atomic<PFUN_NQ_GetDevInfFromDx> g_apfunCb[2] = {{nullptr}, {nullptr}};
std::atomic<uint16_t> g_ausCounter[2] = {{0}, {0}};

// The pointer is the id itself cast to pointer width, not an address, and must not be
// dereferenced.
uint32_t IdOf(void *pvUser) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pvUser)); }

void Report(int iKind, uint32_t uiReqId, int iValue, int iCode) {
    PFUN_NQ_GetDevInfFromDx pfun = g_apfunCb[iKind].load();
    if (pfun != nullptr) {
        pfun(uiReqId, iValue, iCode);
    }
}

void FreeAnswer(stru_NQ_USR_REQ_NODE *n) {
    free(n->pcAnswer);
    n->pcAnswer = nullptr;
    n->usAnswerCap = 0;
    n->usAnswerLen = 0;
}

void OnData(const uint8_t *pucData, uint32_t uiLen, void *pvUser) {
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(IdOf(pvUser));
    if (n == nullptr || pucData == nullptr) {
        return;
    }
    // The buffer is created by the first chunk, so a query that gets no data leaves pcAnswer null
    // and OnFinished skips the parsing.
    if (n->pcAnswer == nullptr) {
        n->pcAnswer = static_cast<char *>(malloc(kAnswerCap));
        if (n->pcAnswer == nullptr) {
            return;
        }
        n->usAnswerCap = kAnswerCap;
        n->usAnswerLen = 0;
    }
    // What does not fit the buffer (less its terminating byte) is not kept.
    uint32_t uiRoom = static_cast<uint32_t>(n->usAnswerCap - 1 - n->usAnswerLen);
    // With 1000 bytes held the room is 1024 - 1 - 1000 = 23, so a chunk of 100 adds 23 bytes and
    // later chunks add none.
    uint32_t uiTake = uiLen < uiRoom ? uiLen : uiRoom;
    std::memcpy(n->pcAnswer + n->usAnswerLen, pucData, uiTake);
    n->usAnswerLen = static_cast<uint16_t>(n->usAnswerLen + uiTake);
}

// The HTTP client's handler signature has no place for the kind, so it is compiled in as K. Value
// 0 with code -1 is reported if no data came or the answer can't be read.
template <int K>
void OnFinished(void *pvUser) {
    uint32_t uiReqId = IdOf(pvUser);
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    if (n == nullptr) {
        return;
    }
    int iValue = 0;
    int iCode = -1;
    if (n->pcAnswer != nullptr) {
        // This index is at most 1023, because OnData keeps the last byte of the buffer free.
        n->pcAnswer[n->usAnswerLen] = '\0';
        Gateway_ReadAnswer(n->pcAnswer, n->usAnswerLen, kKinds[K].pcValue, &iValue, &iCode);
    }
    FreeAnswer(n);
    // The results are already in locals, so the node can go before the callback runs and nothing
    // reads it afterwards.
    NQ_ReleaseUsrReqNode(n);
    Report(K, uiReqId, iValue, iCode);
}

template <int K>
void OnFailed(void *pvUser, uint32_t uiCode) {
    uint32_t uiReqId = IdOf(pvUser);
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    if (n == nullptr) {
        return;
    }
    FreeAnswer(n);
    NQ_ReleaseUsrReqNode(n);
    // The client's failure code goes to the log only; the callback sees 0 and -1, the same as for
    // an unreadable answer.
    CLOUD_LOG(QUIL_LOG_ERR, "reqid %u gateway query failed %u", uiReqId, uiCode);
    Report(K, uiReqId, 0, -1);
}

const PFUN_TRAS_HTTP_FINISHED kFinished[2] = {OnFinished<0>, OnFinished<1>};
const PFUN_TRAS_HTTP_FAILED kFailed[2] = {OnFailed<0>, OnFailed<1>};

// Returns 0 once the request is accepted, with the result following through the callback, or -1 if
// it could not be started.
int Query(int iKind, uint32_t uiReqId, const char *pcAccount, const char *pcDid) {
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    if (n == nullptr) {
        return -1;
    }
    char acAddr[NQ_ABILITY_ADDR_LEN] = {0};
    char acHost[NQ_ABILITY_ADDR_LEN] = {0};
    uint16_t usPort = 0;
    NqCore_GetAbilityPlatAddr(acAddr, sizeof(acAddr));
    auto *pstruList = static_cast<stru_QUIL_HOST_LIST *>(Quil_MallocClr(sizeof(stru_QUIL_HOST_LIST)));
    // The order matters: the split fills acHost and usPort for the lookup, and a failed step skips
    // the ones after it. acHost starts zeroed, so the log below can print it even if the split
    // failed.
    if (pstruList == nullptr || Gateway_SplitHost(acAddr, acHost, sizeof(acHost), &usPort) != 0 ||
        Quil_InetGetAddrInfo(acHost, usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, pstruList) != 0 || pstruList->uiCount == 0) {
        free(pstruList);
        NQ_ReleaseUsrReqNode(n);
        CLOUD_LOG(QUIL_LOG_ERR, "reqid %u can't resolve the gateway host %s", uiReqId, acHost);
        return -1;
    }
    // Successive queries of a kind rotate through the resolved addresses: with three of them the
    // picks run 0, 1, 2, 0. The counter wraps after 65535, which only disturbs the rotation once.
    uint16_t usPick = g_ausCounter[iKind].fetch_add(1);
    const stru_QUIL_ADDR *pstruAddr = &pstruList->astruAddr[usPick % pstruList->uiCount];
    char *pcText = nullptr;
    ST_KESTA_JSON *root = Kesta_Json_CreateObject();
    ST_KESTA_JSON *body = Kesta_Json_CreateObject();
    if (root != nullptr && body != nullptr) {
        char acSeq[16];
        std::snprintf(acSeq, sizeof(acSeq), "%u", uiReqId);
        Acc_JsonAddText(root, "SEQID", acSeq);
        Acc_JsonAddText(body, "UserAccount", pcAccount);
        Acc_JsonAddText(body, "DID", pcDid);
        // On success root owns body, and clearing the pointer keeps the deletes below from freeing
        // it twice.
        if (Kesta_Json_AddItemToObject(root, "BODY", body) == 0) {
            body = nullptr;
        }
        pcText = Kesta_Json_Print(root);
    }
    Kesta_Json_Delete(body);
    Kesta_Json_Delete(root);
    int iRet = -1;
    if (pcText != nullptr) {
        iRet = Tras_Httpsclient_SendAsyncPostRequest(pstruAddr, acHost, kKinds[iKind].pcPath, pcText,
                                                     static_cast<uint32_t>(std::strlen(pcText)), OnData,
                                                     kFinished[iKind], kFailed[iKind],
                                                     reinterpret_cast<void *>(static_cast<uintptr_t>(uiReqId)),
                                                     &n->uiHttpHandle);
    }
    if (iRet != 0) {
        // A refused request never reaches a handler: the node goes back here, once.
        NQ_ReleaseUsrReqNode(n);
    }
    CLOUD_LOG(QUIL_LOG_INFO, "reqid %u gateway query %s of %s ret %d", uiReqId, kKinds[iKind].pcValue, pcDid, iRet);
    Kesta_Json_DePrint(pcText);
    free(pstruList);
    return iRet == 0 ? 0 : -1;
}

}  // namespace

int Gateway_SplitHost(const char *pcAddr, char *pcHost, uint32_t uiHostSize, uint16_t *pusPort) {
    if (pcAddr == nullptr || pcHost == nullptr || pusPort == nullptr || uiHostSize == 0) {
        return -1;
    }
    // "host:8443" gives "host" and 8443, while "host:70000" gives port 0 because it is out of
    // range. The first colon splits, so text that starts with one has an empty host and is
    // refused.
    const char *pcColon = std::strchr(pcAddr, ':');
    size_t uiLen = pcColon != nullptr ? static_cast<size_t>(pcColon - pcAddr) : std::strlen(pcAddr);
    // The equal case is refused too, since the terminator needs a byte: a buffer of 8 takes a host
    // of up to 7 characters.
    if (uiLen == 0 || uiLen >= uiHostSize) {
        return -1;
    }
    std::memcpy(pcHost, pcAddr, uiLen);
    pcHost[uiLen] = '\0';
    *pusPort = 443;
    if (pcColon != nullptr) {
        unsigned long ulPort = std::strtoul(pcColon + 1, nullptr, 10);
        *pusPort = ulPort <= 65535 ? static_cast<uint16_t>(ulPort) : 0;
    }
    return 0;
}

void Gateway_ReadAnswer(const char *pcText, uint32_t uiLen, const char *pcValueKey, int *piValue, int *piCode) {
    *piValue = 0;
    *piCode = -1;
    ST_KESTA_JSON *j = pcText != nullptr ? Kesta_Json_ParseWithLength(pcText, uiLen) : nullptr;
    if (j == nullptr || Kesta_Json_GetType(j) != KESTA_JSON_OBJECT) {
        Kesta_Json_Delete(j);
        return;
    }
    // Looking for the member first keeps a missing CODE at -1, apart from a real code of 0.
    if (Kesta_Json_GetObjectItem(j, "CODE") != nullptr) {
        *piCode = Acc_JsonInt(j, "CODE");
    }
    // {"CODE":0,"BODY":{"OnlineStatus":1}} gives value 1 and code 0; with CODE 5 the value stays 0
    // and the code is 5.
    if (*piCode == 0) {
        *piValue = Acc_JsonInt(Kesta_Json_GetObjectItem(j, "BODY"), pcValueKey);
    }
    Kesta_Json_Delete(j);
}

// A null pointer turns reporting off for that kind. The slot is read when a query ends, so one
// already under way reports to the callback set at that moment.
int NQ_SetGetDevInfFromDxFuncs(PFUN_NQ_GetDevInfFromDx pfunWifiMode, PFUN_NQ_GetDevInfFromDx pfunOnline) {
    g_apfunCb[0].store(pfunWifiMode);
    g_apfunCb[1].store(pfunOnline);
    return 0;
}

int NQ_GetDeviceSetWifiAbilty(uint32_t uiReqId, const char *pcUserAccount, const char *pcDid) {
    return Query(0, uiReqId, pcUserAccount, pcDid);
}

int NQ_GetDeviceOnlineStatus(uint32_t uiReqId, const char *pcUserAccount, const char *pcDid) {
    return Query(1, uiReqId, pcUserAccount, pcDid);
}
