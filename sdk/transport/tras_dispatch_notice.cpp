// The platform notices the transport handles itself: link redirect, token invalid, system notice, custom device
// notice and WeChat follow status.
#include <cstdlib>
#include <cstring>

#include "account/account_seam.h"
#include "cfg/cfg_seam.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "nvrcfg/nvrcfg_seam.h"
#include "transport/link_seam.h"
#include "transport/nq_core.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_dispatch.h"

namespace {

// Passed together with kCodeTokenInvalid to the server status callback when the platform rejects
// the token.
constexpr int kStatusTokenInvalid = 4;
constexpr int kCodeTokenInvalid = 2008;
constexpr int kBindCodeResult = 1122;
constexpr int kLoadConfigTries = 5;
// A relay time up to and including 4 seconds ago blocks the presence refresh; from 5 seconds on it
// is allowed.
constexpr int64_t kRelayQuietSeconds = 4;

// The member's text when it is a string item, else NULL; valid while the message lives.
const char *TextOrNull(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    const char *pcText = nullptr;
    // An item of another type, such as a number, counts as missing.
    if (pstruItem == nullptr || Kesta_Json_GetString(pstruItem, &pcText) != 0) return nullptr;
    return pcText;
}

// Never returns null, so callers may look at the first character or compare directly. Where a
// missing member must stay distinct from an empty one, TextOrNull is used instead.
const char *Text(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    const char *pcText = TextOrNull(pstruObj, pcName);
    return pcText != nullptr ? pcText : "";
}

// A number or a decimal string; 0 when absent.
int Int(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    int iValue = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruObj, pcName), &iValue);
    return iValue;
}

// uiSize must be at least 1, since uiSize - 1 would wrap at 0. With a size of 8, a text of 10
// characters is cut to 7 and the terminator goes to index 7; a null source gives an empty text.
void CopyCut(char *pcDst, size_t uiSize, const char *pcSrc) {
    size_t uiLen = pcSrc != nullptr ? strnlen(pcSrc, uiSize - 1) : 0;
    if (uiLen > 0) std::memcpy(pcDst, pcSrc, uiLen);
    pcDst[uiLen] = '\0';
}

bool FromPlatform(const char *pcSrc) { return pcSrc != nullptr && std::strcmp(pcSrc, TRAS_LINK_SERVER_NAME) == 0; }

// A device id handed on to callbacks and other modules must pass the validator first.
bool ValidDid(const char *pcDid) { return pcDid != nullptr && Quil_IdCheck(QUIL_ID_DEVICE, pcDid) == 0; }

// ---- custom notice helpers ----

// EventInf is a JSON text; a peer that sends it as an object or array is taken too. *ppstruOwned gets what must be
// freed.
const ST_KESTA_JSON *EventInf(const ST_KESTA_JSON *pstruParam, ST_KESTA_JSON **ppstruOwned) {
    *ppstruOwned = nullptr;
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruParam, "EventInf");
    int iType = Kesta_Json_GetType(pstruItem);
    // This item is still part of the message, so *ppstruOwned stays null; handing it out as owned
    // would free it twice.
    if (iType == KESTA_JSON_OBJECT || iType == KESTA_JSON_ARRAY) return pstruItem;
    const char *pcText = nullptr;
    if (Kesta_Json_GetString(pstruItem, &pcText) != 0 || pcText[0] == '\0') return nullptr;
    *ppstruOwned = Kesta_Json_ParseWithLength(pcText, std::strlen(pcText));
    // The parsed tree is separate from the message, so it is returned and also recorded for the
    // caller to free. A text that is not JSON gives null in both places.
    return *ppstruOwned;
}

// Times travel as decimal texts ("%llu"); a number is taken as well.
uint64_t TimeValue(const ST_KESTA_JSON *pstruItem) {
    const char *pcText = nullptr;
    // Reading stops at the first character that is not a digit: "120s" gives 120, and a text
    // without leading digits gives 0.
    if (Kesta_Json_GetString(pstruItem, &pcText) == 0) return std::strtoull(pcText, nullptr, 10);
    double dValue = 0;
    // Negative numbers are kept out because converting them to an unsigned integer is undefined; a
    // fraction is cut off, so 12.9 becomes 12.
    if (Kesta_Json_GetType(pstruItem) == KESTA_JSON_NUMBER && Kesta_Json_GetDouble(pstruItem, &dValue) == 0 &&
        dValue > 0) {
        return static_cast<uint64_t>(dValue);
    }
    return 0;
}

// Serves one status object, either the whole EventInf of type 5 or one entry of the type 7 array.
// Anything but an object is skipped, so one bad entry doesn't stop the others.
void ApplyChannelStatus(const char *pcDid, const ST_KESTA_JSON *pstruInf) {
    if (Kesta_Json_GetType(pstruInf) != KESTA_JSON_OBJECT) return;
    ST_KESTA_JSON *pstruTime = Kesta_Json_GetObjectItem(pstruInf, "StatusChangeTime");
    // OfflineTime is used only when StatusChangeTime is absent, not when it is present with the
    // value 0.
    if (pstruTime == nullptr) pstruTime = Kesta_Json_GetObjectItem(pstruInf, "OfflineTime");
    cfg_OnSubDeviceStatusChange(pcDid, Int(pstruInf, "ChannelNum"), Int(pstruInf, "State"), TimeValue(pstruTime));
}

// The refresh is requested only if the device has a peer node, its last relay time is known and
// old enough, and its awake ability was read and is 0. Any failed lookup ends without a change.
void CustomRefreshPresence(const char *pcDid) {
    stru_TRAS_PEER_NODE *pstruNode = TrasPeer_FindNode(pcDid);
    if (pstruNode == nullptr) return;
    int64_t llLastProxy = 0;
    if (TrasPeer_GetLastProxyTime(pstruNode, &llLastProxy) != 0 || Quil_Time() - llLastProxy <= kRelayQuietSeconds) {
        return;
    }
    uint8_t ucAwake = 0;
    if (Cfg_GetDevAwakeAbility(pcDid, &ucAwake) != 0 || ucAwake != 0) return;
    TrasPeer_SetPresenceRefresh(pstruNode);
}

// pstruInf serves only as a condition: EventInf has to be present and readable, but nothing is
// taken from it. The bind code itself comes from Param.
void CustomBindCode(const ST_KESTA_JSON *pstruParam, const ST_KESTA_JSON *pstruInf) {
    const char *pcBindCode = Text(pstruParam, "BindCode");
    if (pstruInf == nullptr || pcBindCode[0] == '\0') return;
    // The state is set before the callback and also when no callback is registered, so the add
    // procedure doesn't depend on the application listening.
    Cfg_SetAddDevState(CFG_ADDDEV_STATE_DONE);
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    if (struCb.pfunDevJoinedGroup != nullptr) struCb.pfunDevJoinedGroup(pcBindCode, "", "", kBindCodeResult);
}

void CustomLoadConfig(const char *pcDid, const ST_KESTA_JSON *pstruInf) {
    if (Kesta_Json_GetType(pstruInf) != KESTA_JSON_OBJECT) return;
    int iChannel = Int(pstruInf, "ChannelNum");
    // The cast keeps all bits of the value, which is logged in hex and handed on unchanged.
    uint32_t uiKind = static_cast<uint32_t>(Int(pstruInf, "ConfigType"));
    TRAS_LOG(QUIL_LOG_INFO, "Config[%s-%d-%x] chnaged", pcDid, iChannel, uiKind);
    // A task that can't be added is only logged; the notice is still acknowledged with CODE 0 by
    // the caller.
    int iRet = cfg_AddLoadConfigTask(pcDid, iChannel, uiKind, kLoadConfigTries);
    if (iRet != 0) TRAS_LOG(QUIL_LOG_ERR, "Add task load [%s-%d-%x] config failed[%d]", pcDid, iChannel, uiKind, iRet);
}

// ---- system notice helpers ----

void SystemNoticeRecord(int iType, const ST_KESTA_JSON *pstruParam, const stru_ACCOUNT_CALLBACKS &struCb) {
    const ST_KESTA_JSON *pstruContent = Kesta_Json_GetObjectItem(pstruParam, "Content");
    // The text pointers lead into the message, which TrasLink_ProcSystemNotice frees after the
    // callback. A callback that needs them later has to copy them.
    stru_NQ_SYSTEM_NOTICE struNotice = {};
    struNotice.iFlag = Int(pstruParam, "Flag");
    struNotice.iDuration = Int(pstruContent, "Duration");
    struNotice.iRemind = Int(pstruParam, "Remind");
    struNotice.pcVersion = TextOrNull(pstruParam, "Version");
    struNotice.pcDid = TextOrNull(pstruParam, "DID");
    // Only the id is dropped; the rest of the notice still reaches the callback, unlike type 7,
    // which consists of nothing but the id.
    if (struNotice.pcDid != nullptr && !ValidDid(struNotice.pcDid)) struNotice.pcDid = nullptr;
    struNotice.pcBrief = TextOrNull(pstruContent, "Brief");
    struNotice.pcUrl = TextOrNull(pstruContent, "URL");
    struNotice.pcSubject = TextOrNull(pstruParam, "Subject");
    struNotice.pcStartTime = TextOrNull(pstruContent, "StartTime");
    // Version data is stored before the callback runs, so the application finds it in the
    // configuration when it reacts to the notice.
    if (iType == 1) {
        Cfg_SetNewVersionInf(struNotice.iFlag, struNotice.pcVersion, struNotice.pcSubject, struNotice.pcBrief,
                             struNotice.pcUrl);
    }
    if (struCb.pfunSystemNty != nullptr) struCb.pfunSystemNty(iType, &struNotice);
}

// Builds a temporary list with one node per entry of Contents. The nodes only point to texts in
// the message, so list and texts are valid for the length of the callback and no longer.
void SystemNoticeAdverts(int iType, const ST_KESTA_JSON *pstruParam, const stru_ACCOUNT_CALLBACKS &struCb) {
    const ST_KESTA_JSON *pstruContents = Kesta_Json_GetObjectItem(pstruParam, "Contents");
    stru_QUIL_LIST struList = {};
    // Anything but an array counts as no entries; the callback is then still called, with an empty
    // list.
    int iCount = Kesta_Json_GetType(pstruContents) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruContents) : 0;
    for (int i = 0; i < iCount; ++i) {
        const ST_KESTA_JSON *pstruEntry = Kesta_Json_GetArrayItem(pstruContents, i);
        auto *pstruNode = static_cast<stru_NQ_ADVERT_NODE *>(Quil_MallocClr(sizeof(stru_NQ_ADVERT_NODE)));
        // When memory runs out, the entries collected so far are still delivered.
        if (pstruNode == nullptr) break;
        pstruNode->pcTitle = TextOrNull(pstruEntry, "Title");
        pstruNode->pcBrief = TextOrNull(pstruEntry, "Brief");
        pstruNode->pcUrl = TextOrNull(pstruEntry, "URL");
        Quil_list_NodeInit(&pstruNode->struNode, pstruNode);
        Quil_List_NodeAddTail(&struList, &pstruNode->struNode);
        char acBrief[128];
        char acUrl[256];
        // The address is prepared for logging first and then cleaned in the same buffer, while the
        // node keeps the original for the callback.
        Quil_LogUrl(pstruNode->pcUrl != nullptr ? pstruNode->pcUrl : "", acUrl, sizeof(acUrl));
        TRAS_LOG(QUIL_LOG_INFO, "notice: system ntc type %u brief %s, url %s", static_cast<unsigned>(iType),
                 Tras_LogSafeText(pstruNode->pcBrief, acBrief, sizeof(acBrief)),
                 Tras_LogSafeText(acUrl, acUrl, sizeof(acUrl)));
    }
    if (struCb.pfunAdvertNty != nullptr) struCb.pfunAdvertNty(iType, &struList);
    // Only the nodes are released here; their texts go with the message.
    void *pvNode;
    while ((pvNode = Quil_list_NodeRmvHead(&struList)) != nullptr) std::free(pvNode);
}

}  // namespace

// Stores the new link settings first and asks for the link reset last, so the reconnect finds all
// of them in place. A redirect without an address changes nothing but is acknowledged like a good
// one.
extern "C" void TrasLink_ProcRedirectNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const char *pcIpv4 = Text(pstruBody, "IPv4");
    const char *pcIpv6 = Text(pstruBody, "IPv6");
    const char *pcDomain = Text(pstruBody, "Domain");
    int iPort = Int(pstruBody, "Port");
    char acShown[72];
    Tras_LogSafeText(pcIpv4[0] != '\0' ? pcIpv4 : pcDomain, acShown, sizeof(acShown));
    // One of the three is enough; the others are stored as empty texts.
    if (pcIpv4[0] == '\0' && pcIpv6[0] == '\0' && pcDomain[0] == '\0') {
        // A redirect to nowhere would wipe the stored address and leave the link unable to reconnect.
        TRAS_LOG(QUIL_LOG_ERR, "notice:link addr redirect without address, ignored");
    } else {
        // A port outside 1 to 65535 is stored as 0 and not cut to 16 bits, which would turn 70000
        // into 4464.
        Cfg_SetLinkSvrAddr(pcIpv4, pcIpv6, (iPort > 0 && iPort <= 0xFFFF) ? static_cast<uint16_t>(iPort) : 0, pcDomain);
        stru_CFG_LINK_ENC struEnc = {};
        struEnc.iEncType = Int(pstruBody, "EncType");
        CopyCut(struEnc.acEncKey, sizeof(struEnc.acEncKey), Text(pstruBody, "EncKey"));
        CopyCut(struEnc.acEncLoad, sizeof(struEnc.acEncLoad), Text(pstruBody, "EncLoad"));
        Cfg_SetLinkEncInfo(&struEnc);
        std::memset(&struEnc, 0, sizeof(struEnc));
        // Region and server id go on as null when absent, so the receiver can tell a missing value
        // from an empty one.
        NqCore_SetRegion(TextOrNull(pstruBody, "Region"));
        NqCore_SetServerId(TextOrNull(pstruBody, "SvrID"));
        Cfg_SetRedirectFlag(1);
        TrasLink_SetResetRequest();
        TRAS_LOG(QUIL_LOG_INFO, "notice:link addr redirect to %s:%u", acShown, static_cast<unsigned>(iPort));
    }
    // The address texts point into the message, so it is freed only after their last use.
    Kesta_Json_Delete(pstruMsg);
    // An answer is the notice's command plus one: "4121" (4120 would read as the redirect itself).
    Tras_RspAccountNtcMsg(uiSeqId, 0x21);
}

// The acknowledgement goes out first, while flags, slots and tokens are still untouched. Nothing
// is read from the message; its arrival alone starts the sign-out.
extern "C" void TrasLink_ProcTokenInvalidNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Tras_RspAccountNtcMsg(uiSeqId, 0x23);
    TrasLink_SetSuspendFlag(0);
    Cfg_SetSignedIn(0);
    TrasBase_CloseAllP2PSlot();
    TrasBase_CloseAllOldSlot();
    TrasLink_ClearUserToken();
    Cfg_SetOwnerTokenInf("", "");
    Kesta_Json_Delete(pstruMsg);
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    // The callback comes last, so the application already sees the signed-out state and may start
    // a new sign-in from here without having it cleared again.
    if (struCb.pfunSeverStatus != nullptr) struCb.pfunSeverStatus(kStatusTokenInvalid, kCodeTokenInvalid);
    TRAS_LOG(QUIL_LOG_INFO, "notice:usertoken %s invaild", "***");
}

// The acknowledgement confirms receipt only: it is sent before the type is read, so unknown types
// and dropped notices are confirmed as well.
extern "C" void TrasLink_ProcSystemNotice(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Tras_RspAccountNtcMsg(uiSeqId, 0x25);
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const ST_KESTA_JSON *pstruParam = Kesta_Json_GetObjectItem(pstruBody, "Param");
    int iType = Int(pstruBody, "NoticeType");
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    // Types 1, 2, 3, 5 and 8 share one record layout, 4 carries a list and 7 a device id. Any
    // other type, such as 6, is passed on as JSON text.
    switch (iType) {
        case 1:
        case 2:
        case 3:
        case 5:
        case 8:
            SystemNoticeRecord(iType, pstruParam, struCb);
            break;
        case 4:
            SystemNoticeAdverts(iType, pstruParam, struCb);
            break;
        case 7: {
            const char *pcDid = Text(pstruParam, "DID");
            if (!ValidDid(pcDid)) {
                TRAS_LOG(QUIL_LOG_ERR, "recv aibum ntc with a bad DID, dropped");
                break;
            }
            TRAS_LOG(QUIL_LOG_INFO, "recv aibum ntc DID %s", pcDid);
            if (struCb.pfunNewAIBumNtc != nullptr) struCb.pfunNewAIBumNtc(pcDid);
            break;
        }
        default: {
            char *pcJson = pstruParam != nullptr ? Kesta_Json_Print(pstruParam) : nullptr;
            // The log gets a masked copy, while the callback receives the full text. Both may be
            // null without memory, hence the empty texts below.
            char *pcMasked = Quil_LogMaskJsonAlloc(pcJson != nullptr ? pcJson : "");
            TRAS_LOG(QUIL_LOG_INFO, "recv notice: ntcType %u json %s func %p ", static_cast<unsigned>(iType),
                     pcMasked != nullptr ? pcMasked : "", reinterpret_cast<void *>(struCb.pfunCommonSystemNty));
            // The two texts come from different allocators: the masked one goes back with free,
            // the printed one with Kesta_Json_DePrint, and that only after the callback has used
            // it.
            std::free(pcMasked);
            if (struCb.pfunCommonSystemNty != nullptr)
                struCb.pfunCommonSystemNty(iType, pcJson != nullptr ? pcJson : "");
            Kesta_Json_DePrint(pcJson);
            break;
        }
    }
    TRAS_LOG(QUIL_LOG_INFO, "recv notice: ntcType %u", static_cast<unsigned>(iType));
    Kesta_Json_Delete(pstruMsg);
}

// Checks the device id, then whether this sender may speak about it, and only then acts by
// EventType. DID is read from BODY, while EventType and EventInf come from Param.
extern "C" void TrasLink_ProcCustomNtc(const char *pcSrc, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    const ST_KESTA_JSON *pstruBody = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
    const ST_KESTA_JSON *pstruParam = Kesta_Json_GetObjectItem(pstruBody, "Param");
    const char *pcDid = Text(pstruBody, "DID");
    int iType = Int(pstruParam, "EventType");
    bool bPlatform = FromPlatform(pcSrc);
    if (!ValidDid(pcDid)) {
        TRAS_LOG(QUIL_LOG_ERR, "custom notice type %d with a bad DID, dropped", iType);
        Kesta_Json_Delete(pstruMsg);
        // The platform gets its acknowledgement even for a bad id; a device gets no answer.
        if (bPlatform) Tras_RspCommonNtcMsg(uiSeqId, 0x37, 0x45, 0);
        return;
    }
    // A device speaks only for itself, and bind codes come from the platform alone.
    if (!bPlatform && (std::strcmp(pcDid, pcSrc) != 0 || iType == 3 || iType == 4)) {
        char acSrc[40];
        TRAS_LOG(QUIL_LOG_WARN, "custom notice type %d about %s from peer %s refused", iType, pcDid,
                 Tras_LogSafeText(pcSrc, acSrc, sizeof(acSrc)));
        Kesta_Json_Delete(pstruMsg);
        return;
    }
    // Stays null unless EventInf came as text and was parsed; the single delete behind the switch
    // then covers all cases.
    ST_KESTA_JSON *pstruOwnedInf = nullptr;
    switch (iType) {
        case 1:
            CustomRefreshPresence(pcDid);
            break;
        case 2:
            Event_PushDevEventsChanged(pcDid);
            DiskSpace_PushCleanMsg(0, "", 0, DISK_CLEAN_CLOUD);
            break;
        case 3:
        case 4:
            CustomBindCode(pstruParam, EventInf(pstruParam, &pstruOwnedInf));
            break;
        case 5:
            ApplyChannelStatus(pcDid, EventInf(pstruParam, &pstruOwnedInf));
            break;
        case 6:
            CustomLoadConfig(pcDid, EventInf(pstruParam, &pstruOwnedInf));
            break;
        case 7: {
            const ST_KESTA_JSON *pstruList = EventInf(pstruParam, &pstruOwnedInf);
            int iCount = Kesta_Json_GetType(pstruList) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruList) : 0;
            // Each entry describes another channel of the same device, so an array of three
            // entries leads to three status changes for pcDid.
            for (int i = 0; i < iCount; ++i) ApplyChannelStatus(pcDid, Kesta_Json_GetArrayItem(pstruList, i));
            break;
        }
        default:
            break;
    }
    Kesta_Json_Delete(pstruOwnedInf);
    TRAS_LOG(QUIL_LOG_INFO, "notice: peer %s publish common event type %u ", pcDid, static_cast<unsigned>(iType));
    // pcDid points into the message, so the log line above has to come before this. pcSrc belongs
    // to the caller and can still be used for the answer.
    Kesta_Json_Delete(pstruMsg);
    // Types without a case of their own get here too and are acknowledged with CODE 0.
    Tras_RspNtcToSender(pcSrc, uiSeqId, 0x37, 0x45, 0);
}

// The notice carries nothing that is read here, so the message is freed at once. The callback gets
// only the SEQID and runs before the acknowledgement, so a slow callback delays the answer.
extern "C" void TrasLink_ProcWechatNtc(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    Kesta_Json_Delete(pstruMsg);
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    if (struCb.pfunWechatStatusChanged != nullptr) struCb.pfunWechatStatusChanged(uiSeqId);
    // The answer always goes out on the link, because Route lets this notice through from the
    // platform only.
    Tras_RspCommonNtcMsg(uiSeqId, 0x37, 0x6D, 0);
    TRAS_LOG(QUIL_LOG_INFO, "wechat follow status has changed");
}
