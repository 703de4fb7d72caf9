// Link address lookup over HTTPS and the user-token authentication on the link.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "cfg/cfg_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_http.h"
#include "transport/tras_link.h"
#include "transport/tras_rsp.h"

namespace {

// Finds the link server over HTTPS and then signs the user's token in on that link.
// TrasLink_AsyncGetLinkAddr posts a JSON request whose SEQID travels as the callback argument; the
// callbacks gather the answer, and the parser stores the address, region and first cipher.
// TrasLink_ApplyLookupEnc moves that cipher to the link, and it must be there before
// TrasLink_AuthUserToken, which refuses to send without one. The login answer then brings the
// session cipher and the heartbeat interval. Both exchanges compare SEQIDs, so an answer to an
// older request is dropped.
constexpr uint16_t kDefaultSignPort = 443;
constexpr uint32_t kLookupBufFirst = 1024;
// This login answer code and the next one make TrasLink_ProcAuthTokenRsp drop the stored token and
// sign the user out; other error codes leave the token in place.
constexpr int kTokenInvalidA = 1169;
constexpr int kTokenInvalidB = 2008;

// The SDK's HTTP client behind the lookup's own callback types.
struct RealHttp {
    static void Data(const uint8_t *pucData, uint32_t uiLen, void *pvUser) {
        TrasLink_LookupData(reinterpret_cast<const char *>(pucData), uiLen, pvUser);
    }
    static void Done(void *pvUser) { TrasLink_LookupDone(pvUser); }
    static void Fail(void *pvUser, uint32_t uiCode) { TrasLink_LookupFail(pvUser, static_cast<int>(uiCode)); }
    // The three callback arguments are left unnamed because their types differ from the HTTP
    // client's. The adapters above are passed instead and forward to the same TrasLink_Lookup
    // functions.
    static int Post(const stru_QUIL_ADDR *pstruAddr, const char *pcHost, const char *pcPath, const char *pcBody,
                    uint32_t uiLen, PFUN_TRAS_LINK_HTTP_DATA, PFUN_TRAS_LINK_HTTP_DONE, PFUN_TRAS_LINK_HTTP_FAIL,
                    void *pvUser, uint32_t *puiHandle) {
        return Tras_Httpsclient_SendAsyncPostRequest(pstruAddr, pcHost, pcPath, pcBody, uiLen, Data, Done, Fail, pvUser,
                                                     puiHandle);
    }
    static void Cancel(uint32_t uiHandle) { Tras_HttpClientSlot_SetCancel(uiHandle); }
};

std::mutex g_opsMutex;
stru_TRAS_LINK_HTTP_OPS g_struOps = {RealHttp::Post, RealHttp::Cancel};

// Returns a copy, so the mutex is released before the post or cancel runs and a call in progress
// keeps the pair it started with.
stru_TRAS_LINK_HTTP_OPS Ops() {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    return g_struOps;
}

// The SEQID itself is carried in the pointer value, which is never dereferenced. Nothing is
// allocated per request, so a cancelled request that gets no last callback leaves nothing to free.
void *SeqToUser(uint32_t uiSeq) { return reinterpret_cast<void *>(static_cast<uintptr_t>(uiSeq)); }
uint32_t UserToSeq(void *pvUser) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pvUser)); }

// The link whose current lookup this callback belongs to, else NULL (a late callback of an older lookup).
stru_TRAS_LINK *LookupOwner(void *pvUser) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    uint32_t uiSeq = UserToSeq(pvUser);
    // SEQID 0 means that no lookup is pending. Cancelling and a successful answer both set it,
    // which turns every later callback of that request away here.
    if (l == nullptr || uiSeq == 0 || l->uiLookupSeqId != uiSeq) {
        return nullptr;
    }
    return l;
}

void FreeLookupBuf(stru_TRAS_LINK *l) {
    if (l->pcLookupBuf != nullptr) {
        // The answer carries the link's EncKey, so the whole capacity is wiped before the memory
        // goes back to the heap.
        std::memset(l->pcLookupBuf, 0, l->usLookupCap);
        free(l->pcLookupBuf);
    }
    l->pcLookupBuf = nullptr;
    l->usLookupCap = 0;
    l->usLookupLen = 0;
    // The overflow mark is cleared here too, so code that wants to set it must do so after calling
    // this function.
    l->ucLookupOverflow = 0;
}

// The buffer of the request uiSeq. A cancelled request never gets its last callback, so what it gathered, and its
// overflow mark, stay until the next request's first callback finds another SEQID and starts afresh.
void ClaimLookupBuf(stru_TRAS_LINK *l, uint32_t uiSeq) {
    if (l->uiLookupBufSeq != uiSeq) {
        FreeLookupBuf(l);
        l->uiLookupBufSeq = uiSeq;
    }
}

void FailLookup(stru_TRAS_LINK *l) {
    // Only a lookup still in the sent state can turn into a failed one. The exchange keeps a late
    // failure from overwriting an answer that was already accepted.
    uint8_t ucSent = TRAS_LOOKUP_SENT;
    l->ucLookupState.compare_exchange_strong(ucSent, TRAS_LOOKUP_FAILED);
}

int JsonInt(const ST_KESTA_JSON *pstruObj, const char *pcName, int iDefault) {
    const ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    int iValue = iDefault;
    // A missing item and one that can't be read as an integer both give the default. Callers pick
    // it to fit: CODE uses -1, so an answer without a code counts as an error.
    if (pstruItem == nullptr || Kesta_Json_GetIntegerEx(pstruItem, &iValue) != 0) {
        return iDefault;
    }
    return iValue;
}

const char *JsonText(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    // Starting from an empty text gives callers something to print or copy when the getter stores
    // nothing.
    const char *pcText = "";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruObj, pcName), &pcText);
    return pcText;
}

bool AddText(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcText) {
    ST_KESTA_JSON *pstruItem = Kesta_Json_CreateString(pcText);
    if (pstruItem == nullptr) {
        return false;
    }
    if (Kesta_Json_AddItemToObject(pstruObj, pcName, pstruItem) != 0) {
        // An item that could not be attached still belongs to this function; once attached it is
        // freed with its parent.
        Kesta_Json_Delete(pstruItem);
        return false;
    }
    return true;
}

bool AddUint(ST_KESTA_JSON *pstruObj, const char *pcName, uint32_t uiValue) {
    // The number is sent as a JSON string. The largest value, 4294967295, has ten digits, so 16
    // bytes hold it with its terminator.
    char acText[16];
    Quil_Snprintf(acText, sizeof(acText), "%u", uiValue);
    return AddText(pstruObj, pcName, acText);
}

// {"METHOD": pcMethod, "SEQID": "<seq>", "BODY": {}}; the body object is returned through ppstruBody.
ST_KESTA_JSON *NewEnvelope(const char *pcMethod, uint32_t uiSeq, ST_KESTA_JSON **ppstruBody) {
    ST_KESTA_JSON *pstruRoot = Kesta_Json_CreateObject();
    ST_KESTA_JSON *pstruBody = Kesta_Json_CreateObject();
    // BODY is attached last on purpose. Whenever this condition fails the body is not yet part of
    // the root, so the two deletes below free separate trees and nothing is freed twice. On
    // success the caller deletes only the root.
    if (pstruRoot == nullptr || pstruBody == nullptr || !AddText(pstruRoot, "METHOD", pcMethod) ||
        !AddUint(pstruRoot, "SEQID", uiSeq) || Kesta_Json_AddItemToObject(pstruRoot, "BODY", pstruBody) != 0) {
        Kesta_Json_Delete(pstruRoot);
        Kesta_Json_Delete(pstruBody);
        return nullptr;
    }
    *ppstruBody = pstruBody;
    return pstruRoot;
}

// Logs a JSON text with its secrets masked.
void LogMasked(int iLevel, const char *pcWhat, uint32_t uiSeq, const char *pcJson, int iRet) {
    char *pcMasked = Quil_LogMaskJsonAlloc(pcJson);
    // If masking fails an empty text is logged, never the unmasked JSON.
    TRAS_LOG(iLevel, "%s %u body %s iRet %d ", pcWhat, uiSeq, pcMasked != nullptr ? pcMasked : "", iRet);
    free(pcMasked);
}

bool HasCipher(const stru_TRAS_ENC_INFO *pstruEnc) {
    // A known cipher type with an empty key doesn't count as a cipher.
    return (pstruEnc->EncType == TRAS_ENC_AES || pstruEnc->EncType == TRAS_ENC_BLOWFISH) && pstruEnc->EncKey[0] != '\0';
}

}  // namespace

void TrasLink_SetHttpOps(const stru_TRAS_LINK_HTTP_OPS *pstruOps) {
    std::lock_guard<std::mutex> lock(g_opsMutex);
    // A missing or half-filled table restores the real client, so a post and a cancel never come
    // from two different clients.
    if (pstruOps == nullptr || pstruOps->pfunPost == nullptr || pstruOps->pfunCancel == nullptr) {
        g_struOps = {RealHttp::Post, RealHttp::Cancel};
    } else {
        g_struOps = *pstruOps;
    }
}

// ---- lookup ----

int TrasLink_SplitSignAddr(const char *pcAddr, char *pcHost, uint32_t uiHostSize, uint16_t *pusPort) {
    if (pcAddr == nullptr || pcHost == nullptr || uiHostSize == 0 || pusPort == nullptr) {
        return -1;
    }
    const char *pcColon = std::strchr(pcAddr, ':');
    size_t uiHostLen = pcColon != nullptr ? static_cast<size_t>(pcColon - pcAddr) : std::strlen(pcAddr);
    // The host must leave room for its terminator: a 64-byte buffer takes at most 63 characters.
    // An empty host, as in ":443", is refused as well.
    if (uiHostLen == 0 || uiHostLen >= uiHostSize) {
        return -1;
    }
    std::memcpy(pcHost, pcAddr, uiHostLen);
    pcHost[uiHostLen] = '\0';
    // Without a colon the HTTPS port is used: "host" gives port 443, while "host:8443" gives 8443.
    if (pcColon == nullptr) {
        *pusPort = kDefaultSignPort;
        return 0;
    }
    uint32_t uiPort = 0;
    for (const char *p = pcColon + 1; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return -1;
        }
        uiPort = uiPort * 10 + static_cast<uint32_t>(*p - '0');
        // The range is checked after each digit, so the sum can't wrap: before the check it is at
        // most 65535 * 10 + 9. "70000" is refused at its fifth digit. By then the host has been
        // copied, but the port output is untouched.
        if (uiPort > 0xFFFF) {
            return -1;
        }
    }
    *pusPort = static_cast<uint16_t>(uiPort);
    return 0;
}

int TrasLink_AsyncGetLinkAddr(void) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l == nullptr) {
        return -1;
    }
    char acSign[CFG_SIGN_ADDR_LEN + 1] = {};
    char acHost[CFG_SIGN_ADDR_LEN + 1] = {};
    uint16_t usPort = 0;
    if (Cfg_GetLocalSignAddr(acSign, sizeof(acSign)) != 0 ||
        TrasLink_SplitSignAddr(acSign, acHost, sizeof(acHost), &usPort) != 0) {
        TRAS_LOG(QUIL_LOG_ERR, "get host %s by name err", acSign);
        return -1;
    }
    stru_QUIL_HOST_LIST struList = {};
    if (Quil_InetGetAddrInfo(acHost, usPort, QUIL_SOCK_TCP, QUIL_AI_ANY, &struList) != 0 || struList.uiCount == 0) {
        TRAS_LOG(QUIL_LOG_ERR, "get host %s by name err", acHost);
        return -1;
    }
    // Each lookup takes the next resolved address, so a server that doesn't answer isn't asked
    // every time. With three addresses, round 4 picks index 1.
    stru_QUIL_ADDR struAddr = struList.astruAddr[l->uiLookupRound++ % struList.uiCount];

    stru_CFG_LINK_ADDR struLink = {};
    // An IPv4 link address already in the configuration is sent along in MisLink; without one the
    // field is left out.
    bool bHaveIpv4 = Cfg_GetLinkSvrAddr(&struLink) == 0 && struLink.acIpv4[0] != '\0';
    char acCompany[NQ_AUTH_ID_LEN + 1] = {};
    char acApp[NQ_AUTH_ID_LEN + 1] = {};
    char acCountry[64] = {};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    Cfg_GetCountry(acCountry, sizeof(acCountry));

    uint32_t uiSeq = Quil_GetSessionId();
    ST_KESTA_JSON *pstruBody = nullptr;
    ST_KESTA_JSON *pstruRoot = NewEnvelope("4110", uiSeq, &pstruBody);
    bool bOk = pstruRoot != nullptr && AddText(pstruBody, "CompanyID", acCompany) &&
               AddText(pstruBody, "AppID", acApp) && AddText(pstruBody, "CountryID", acCountry) &&
               AddText(pstruBody, "SDKVersion", TRAS_SDK_VERSION_TEXT) && AddText(pstruBody, "Proto", "DIZA");
    if (bOk && bHaveIpv4) {
        ST_KESTA_JSON *pstruArr = Kesta_Json_CreateArray();
        ST_KESTA_JSON *pstruIp = Kesta_Json_CreateString(struLink.acIpv4);
        // If the string did not get into the array, both are still separate and each is deleted
        // below. Once it is in, deleting the array frees the string too, which is what happens
        // when attaching the array to the body fails.
        bOk = pstruArr != nullptr && pstruIp != nullptr && Kesta_Json_AddItemToArray(pstruArr, pstruIp) == 0;
        if (!bOk) {
            Kesta_Json_Delete(pstruIp);
        }
        bOk = bOk && Kesta_Json_AddItemToObject(pstruBody, "MisLink", pstruArr) == 0;
        if (!bOk) {
            Kesta_Json_Delete(pstruArr);
        }
    }
    // From here on only the printed text is needed, so the tree goes at once, whether or not it
    // was completed.
    char *pcText = bOk ? Kesta_Json_Print(pstruRoot) : nullptr;
    Kesta_Json_Delete(pstruRoot);
    if (pcText == nullptr) {
        TRAS_LOG(QUIL_LOG_ERR, "link addr request not built");
        return -1;
    }
    TRAS_LOG(QUIL_LOG_INFO, "Link begain to get addr sign addr %s ipv4 flag %u ", acSign, bHaveIpv4 ? 1u : 0u);
    // The SEQID has to be in place before the post, because the client may call back before the
    // post returns and LookupOwner would turn those callbacks away.
    l->uiLookupSeqId = uiSeq;
    uint32_t uiHandle = 0;
    const stru_TRAS_LINK_HTTP_OPS struOps = Ops();
    int iRet =
        struOps.pfunPost(&struAddr, acHost, "/districlient", pcText, static_cast<uint32_t>(std::strlen(pcText)),
                         TrasLink_LookupData, TrasLink_LookupDone, TrasLink_LookupFail, SeqToUser(uiSeq), &uiHandle);
    Kesta_Json_DePrint(pcText);
    if (iRet != 0) {
        // The client refused it and will call nothing: the status step treats it as a lookup that could not start.
        l->uiLookupSeqId = 0;
        TRAS_LOG(QUIL_LOG_ERR, "link addr request not queued");
        return -1;
    }
    // A fast client may have answered already; only a still pending request keeps its handle.
    if (l->uiLookupSeqId == uiSeq) {
        l->uiLookupHandle = uiHandle;
    }
    return 0;
}

void TrasLink_LookupData(const char *pcData, uint32_t uiLen, void *pvUser) {
    stru_TRAS_LINK *l = LookupOwner(pvUser);
    if (l == nullptr || pcData == nullptr || uiLen == 0) {
        return;
    }
    // Bytes left by a cancelled request are dropped here, before anything is appended to them.
    ClaimLookupBuf(l, UserToSeq(pvUser));
    if (l->ucLookupOverflow) {
        return;
    }
    // The extra byte keeps a zero behind the text, as the buffer comes from calloc and only the
    // received bytes are copied in.
    uint32_t uiNeed = static_cast<uint32_t>(l->usLookupLen) + uiLen + 1;
    if (uiNeed > TRAS_LINK_LOOKUP_BUF_MAX) {
        // Far longer than any real answer: fail now instead of parsing a cut text later.
        TRAS_LOG(QUIL_LOG_ERR, "get link addr answer above %u bytes", TRAS_LINK_LOOKUP_BUF_MAX);
        FreeLookupBuf(l);
        // Set after the free, which clears the mark. While it stands, further data of this request
        // is ignored and TrasLink_LookupDone skips the parser.
        l->ucLookupOverflow = 1;
        FailLookup(l);
        return;
    }
    if (uiNeed > l->usLookupCap) {
        // The capacity doubles from 1024 until the text fits. A first piece of 700 bytes needs 701
        // and gets 1024; 600 more need 1301 and lead to 2048. The limit caps the last step.
        uint32_t uiCap = l->usLookupCap == 0 ? kLookupBufFirst : l->usLookupCap;
        while (uiCap < uiNeed) {
            uiCap *= 2;
        }
        if (uiCap > TRAS_LINK_LOOKUP_BUF_MAX) {
            uiCap = TRAS_LINK_LOOKUP_BUF_MAX;
        }
        // A new block is used instead of realloc, which could free the old one without wiping the
        // key material in it.
        auto *pcNew = static_cast<char *>(calloc(1, uiCap));
        if (pcNew == nullptr) {
            FreeLookupBuf(l);
            l->ucLookupOverflow = 1;
            FailLookup(l);
            return;
        }
        if (l->pcLookupBuf != nullptr) {
            std::memcpy(pcNew, l->pcLookupBuf, l->usLookupLen);
            std::memset(l->pcLookupBuf, 0, l->usLookupCap);
            free(l->pcLookupBuf);
        }
        l->pcLookupBuf = pcNew;
        l->usLookupCap = static_cast<uint16_t>(uiCap == 65536 ? 65535 : uiCap);
    }
    std::memcpy(l->pcLookupBuf + l->usLookupLen, pcData, uiLen);
    l->usLookupLen = static_cast<uint16_t>(l->usLookupLen + uiLen);
}

void TrasLink_LookupDone(void *pvUser) {
    stru_TRAS_LINK *l = LookupOwner(pvUser);
    if (l == nullptr) {
        return;
    }
    // An answer without any data reaches this point first, so the buffer is claimed here too;
    // otherwise the text of an earlier, cancelled request would be parsed.
    ClaimLookupBuf(l, UserToSeq(pvUser));
    if (!l->ucLookupOverflow) {
        // An empty answer is parsed as an empty text and takes the parser's failure path. On
        // success the parser clears the SEQID, but the buffer and the handle are still released
        // below.
        Tras_ParseGetLinkAddrRspjson(l->pcLookupBuf != nullptr ? l->pcLookupBuf : "", l->usLookupLen);
    }
    FreeLookupBuf(l);
    l->uiLookupHandle = 0;
}

void TrasLink_LookupFail(void *pvUser, int iCode) {
    stru_TRAS_LINK *l = LookupOwner(pvUser);
    if (l == nullptr) {
        return;
    }
    FreeLookupBuf(l);
    l->uiLookupHandle = 0;
    FailLookup(l);
    TRAS_LOG(QUIL_LOG_ERR, "get link addr fail %d", iCode);
}

void TrasLink_CancelLookupReq(void) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr) {
        return;
    }
    // Late callbacks of the cancelled request see another SEQID and do nothing.
    l->uiLookupSeqId = 0;
    // The exchange hands the handle to one caller only, so two cancels at the same time can't both
    // pass it to the client.
    uint32_t uiHandle = l->uiLookupHandle.exchange(0);
    if (uiHandle != 0) {
        Ops().pfunCancel(uiHandle);
    }
}

void Tras_ParseGetLinkAddrRspjson(const char *pcText, uint32_t uiLen) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || pcText == nullptr) {
        return;
    }
    // The text is parsed by its length, so the caller need not terminate it.
    ST_KESTA_JSON *pstruRoot = Kesta_Json_ParseWithLength(pcText, uiLen);
    if (pstruRoot == nullptr) {
        TRAS_LOG(QUIL_LOG_WARN, "get link addr rsp not json, len %u", uiLen);
        FailLookup(l);
        return;
    }
    int iCode = JsonInt(pstruRoot, "CODE", -1);
    uint32_t uiSeq = static_cast<uint32_t>(JsonInt(pstruRoot, "SEQID", 0));
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruRoot, "BODY");
    if (iCode != 0) {
        TRAS_LOG(QUIL_LOG_WARN, "get link addr code err %u", static_cast<unsigned>(iCode));
        FailLookup(l);
    } else if (uiSeq == 0 || uiSeq != l->uiLookupSeqId) {
        TRAS_LOG(QUIL_LOG_WARN, "get link addr err seqid");
    } else if (pstruBody == nullptr) {
        TRAS_LOG(QUIL_LOG_WARN, "get link body err");
        FailLookup(l);
    } else {
        int iPort = JsonInt(pstruBody, "Port", 0);
        const char *pcIpv4 = JsonText(pstruBody, "IPv4");
        const char *pcDomain = JsonText(pstruBody, "Domain");
        // A port outside 1 to 65535 is stored as 0, since a plain cast would turn 65979 into 443.
        Cfg_SetLinkSvrAddr(pcIpv4, JsonText(pstruBody, "IPv6"),
                           (iPort > 0 && iPort <= 0xFFFF) ? static_cast<uint16_t>(iPort) : 0, pcDomain);
        // One buffer serves the server id and the region in turn; longer texts are cut to
        // NQ_REGION_LEN characters.
        char acCut[NQ_REGION_LEN + 1];
        Quil_Snprintf(acCut, sizeof(acCut), "%s", JsonText(pstruBody, "SvrID"));
        NqCore_SetServerId(acCut);
        Quil_Snprintf(acCut, sizeof(acCut), "%s", JsonText(pstruBody, "Region"));
        NqCore_SetRegion(acCut);
        stru_CFG_LINK_ENC struEnc = {};
        struEnc.iEncType = JsonInt(pstruBody, "EncType", 0);
        Quil_Snprintf(struEnc.acEncKey, sizeof(struEnc.acEncKey), "%s", JsonText(pstruBody, "EncKey"));
        Quil_Snprintf(struEnc.acEncLoad, sizeof(struEnc.acEncLoad), "%s", JsonText(pstruBody, "EncLoad"));
        Cfg_SetLinkEncInfo(&struEnc);
        // The cipher is left here for TrasLink_ApplyLookupEnc instead of being set on the link
        // directly, so this callback never takes the send mutex.
        Quil_MutexLock(l->hLookupMutex);
        l->struLookupEnc = struEnc;
        Quil_MutexUnLock(l->hLookupMutex);
        std::memset(&struEnc, 0, sizeof(struEnc));
        // Raised after the cipher is stored, because TrasLink_ApplyLookupEnc reads the stored copy
        // as soon as it sees the flag.
        l->ucLookupEncPending = 1;
        l->ucBackOff = 0;
        l->uiLookupSeqId = 0;
        // The state changes last, so whoever sees an answered lookup finds the address and the
        // cipher already stored.
        l->ucLookupState = TRAS_LOOKUP_ANSWERED;
        // The masking function takes a text without a length, so it gets a terminated copy.
        std::string text(pcText, uiLen);
        char *pcMasked = Quil_LogMaskJsonAlloc(text.c_str());
        TRAS_LOG(QUIL_LOG_INFO, "recv get link addr %s:%d domain %s rsp %s", pcIpv4, iPort, pcDomain,
                 pcMasked != nullptr ? pcMasked : "");
        free(pcMasked);
    }
    Kesta_Json_Delete(pstruRoot);
}

void TrasLink_ApplyLookupEnc(stru_TRAS_LINK *l) {
    // Taking the flag with an exchange means that a repeated call without a new answer leaves the
    // link's cipher alone.
    if (l == nullptr || l->ucLookupEncPending.exchange(0) == 0) {
        return;
    }
    Quil_MutexLock(l->hLookupMutex);
    stru_CFG_LINK_ENC struEnc = l->struLookupEnc;
    std::memset(&l->struLookupEnc, 0, sizeof(l->struLookupEnc));
    // The lookup mutex is released before the send mutex is taken. The two are never held
    // together, so they need no common locking order.
    Quil_MutexUnLock(l->hLookupMutex);
    Quil_MutexLock(l->hSendMutex);
    Tras_EncInfoSet(&l->struUnAuthEnc, struEnc.iEncType, struEnc.acEncKey, struEnc.acEncLoad);
    Quil_MutexUnLock(l->hSendMutex);
    std::memset(&struEnc, 0, sizeof(struEnc));
}

// ---- token authentication ----

int TrasLink_AuthUserToken(stru_TRAS_LINK *l) {
    if (l == nullptr) {
        return -1;
    }
    uint32_t uiSeq = Quil_GetSessionId();
    // Set before any check, so an answer to an earlier login is out of date even if this one is
    // never sent.
    l->uiAuthSeqId = uiSeq;
    Quil_MutexLock(l->hSendMutex);
    bool bCipher = HasCipher(&l->struUnAuthEnc);
    Quil_MutexUnLock(l->hSendMutex);
    if (!bCipher) {
        // Without a cipher the token would cross the network in the clear.
        TRAS_LOG(QUIL_LOG_ERR, "diza %u login not sent: no link cipher", uiSeq);
        return -1;
    }
    // The answer callback is registered before the message goes out, or a quick answer would find
    // no one waiting for it.
    if (Tras_AddRspCbNode(uiSeq, TrasLink_ProcAuthTokenRsp) == nullptr) {
        TRAS_LOG(QUIL_LOG_ERR, "diza %u login not registered", uiSeq);
        return -1;
    }
    char acToken[TRAS_LINK_TOKEN_LEN + 1] = {};
    Quil_MutexLock(l->hTokenMutex);
    // The login works on its own copy, so the token mutex isn't held while the JSON is built and
    // sent.
    std::memcpy(acToken, l->acUserToken, sizeof(acToken));
    Quil_MutexUnLock(l->hTokenMutex);

    ST_KESTA_JSON *pstruBody = nullptr;
    ST_KESTA_JSON *pstruRoot = NewEnvelope("4116", uiSeq, &pstruBody);
    bool bOk = pstruRoot != nullptr && AddText(pstruBody, "UserToken", acToken) &&
               AddText(pstruBody, "SDKVersion", TRAS_SDK_VERSION_TEXT) && AddText(pstruBody, "WebDomainAbilty", "1");
    // The flag is added when the lowest version byte is not zero: 0x01020003 gets it, 0x01020000
    // does not.
    if (bOk && (NQ_SDK_VERSION & 0xFF) != 0) {
        bOk = AddText(pstruBody, "TestFlag", "1");
    }
    int iType = Cfg_GetOwnerAccountType();
    // Only these two account types send the open id and the access token with the login.
    if (bOk && (iType == 20 || iType == 21)) {
        char acOpenId[128] = {};
        char acAccess[256] = {};
        Cfg_GetOwnerOpenId(acOpenId, sizeof(acOpenId));
        Cfg_GetOwnerAccessToken(acAccess, sizeof(acAccess));
        bOk = AddText(pstruBody, "OpenID", acOpenId) && AddText(pstruBody, "AccessToken", acAccess) &&
              AddUint(pstruBody, "AccountType", static_cast<uint32_t>(iType));
        std::memset(acAccess, 0, sizeof(acAccess));
    }
    std::memset(acToken, 0, sizeof(acToken));
    char *pcText = bOk ? Kesta_Json_Print(pstruRoot) : nullptr;
    Kesta_Json_Delete(pstruRoot);
    int iRet = -1;
    if (pcText != nullptr) {
        iRet = TrasLink_DoSendUnAuthMsg(0x41, 0x16, pcText, static_cast<uint32_t>(std::strlen(pcText)));
        LogMasked(QUIL_LOG_INFO, "diza send login requst", uiSeq, pcText, iRet);
        // The printed request holds the tokens in plain text, so it is wiped after sending and
        // masked logging, before it is given back.
        std::memset(pcText, 0, std::strlen(pcText));
        Kesta_Json_DePrint(pcText);
    }
    // Zero counts as a failure too. The callback node is then taken back, as no answer will come
    // to use it up.
    if (iRet <= 0) {
        Tras_TakeRspCbNode(uiSeq);
        return -1;
    }
    return 0;
}

int TrasLink_ProcAuthTokenRsp(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    stru_TRAS_LINK *l = TrasLink_PeekLink();
    if (l == nullptr || pstruMsg == nullptr) {
        // The message belongs to this function, which deletes it on every path out.
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    uint32_t uiPending = l->uiAuthSeqId;
    if (uiSeqId == 0 || uiSeqId != uiPending) {
        TRAS_LOG(QUIL_LOG_WARN, "diza %u recv auth rsp diffrent from local %u", uiSeqId, uiPending);
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    int iCode = JsonInt(pstruMsg, "CODE", -1);
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    if (iCode == 0 && pstruBody != nullptr) {
        int iTimeOut = JsonInt(pstruBody, "TimeOut", 0);
        l->ucHeartbeatInterval =
            static_cast<uint8_t>(iTimeOut < 1 ? TRAS_LINK_HEARTBEAT_FALLBACK_S : (iTimeOut > 255 ? 255 : iTimeOut));
        Quil_MutexLock(l->hSendMutex);
        // Set under the send mutex like the first cipher. It goes into a separate field, so
        // struUnAuthEnc stays available for a later login.
        Tras_EncInfoSet(&l->struSessionEnc, JsonInt(pstruBody, "EncType", 0), JsonText(pstruBody, "EncKey"),
                        JsonText(pstruBody, "EncLoad"));
        Quil_MutexUnLock(l->hSendMutex);
        l->uiAuthSeqId = 0;
        l->ucAuthState = TRAS_AUTH_DONE;
        l->ucConnAttempts = 0;
        Cfg_SetSignedIn(1);
        Cfg_ExpireGroupSync(0);
    } else if (iCode == kTokenInvalidA || iCode == kTokenInvalidB) {
        l->uiAuthSeqId = 0;
        Cfg_SetOwnerTokenInf("", "");
        l->ucSuspended = 0;
        Cfg_SetSignedIn(0);
        TrasBase_CloseAllP2PSlot();
        TrasBase_CloseAllOldSlot();
        Quil_MutexLock(l->hTokenMutex);
        std::memset(l->acUserToken, 0, sizeof(l->acUserToken));
        Quil_MutexUnLock(l->hTokenMutex);
        l->ucTokenFlag = 0;
        l->ucAuthState = TRAS_AUTH_NONE;
    }
    // The status follows the authentication state, not the code: 4 with code 0 when authorised,
    // otherwise 3 with the server's code.
    bool bAuthorised = l->ucAuthState == TRAS_AUTH_DONE;
    TrasLink_ReportStatus(bAuthorised ? 4 : 3, bAuthorised ? 0 : iCode);
    TRAS_LOG(QUIL_LOG_INFO, "diza %u recv auth rsp code %d ", uiSeqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    return 0;
}

void TrasLink_SetUserToken(uint8_t ucSuspended, uint8_t ucTokenFlag, const char *pcToken) {
    stru_TRAS_LINK *l = TrasLink_GetLink();
    if (l == nullptr) {
        return;
    }
    l->ucSuspended = ucSuspended ? 1 : 0;
    Quil_MutexLock(l->hTokenMutex);
    // A token counts as changed only if an earlier one was set, so the first token after start or
    // after a sign-out closes nothing.
    bool bDiffers = l->acUserToken[0] != '\0' && pcToken != nullptr &&
                    std::strncmp(l->acUserToken, pcToken, TRAS_LINK_TOKEN_LEN) != 0;
    Quil_MutexUnLock(l->hTokenMutex);
    // Slots opened under another token, or without a valid one, must not live on. With the same
    // token they stay open and only the peer list is requested again.
    if (ucTokenFlag == 0 || bDiffers) {
        Cfg_SetSignedIn(0);
        TrasBase_CloseAllP2PSlot();
        TrasBase_CloseAllOldSlot();
    } else {
        l->ucLoadPeerRequest = 1;
    }
    if (pcToken != nullptr) {
        Quil_MutexLock(l->hTokenMutex);
        Quil_Snprintf(l->acUserToken, sizeof(l->acUserToken), "%s", pcToken);
        Quil_MutexUnLock(l->hTokenMutex);
    }
    l->ucTokenFlag = ucTokenFlag ? 1 : 0;
    // Reset last, after the token and its flag are stored, so the next login reads the new values.
    l->ucAuthState = TRAS_AUTH_NONE;
}
