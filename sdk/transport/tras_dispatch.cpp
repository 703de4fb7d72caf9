// Platform message dispatch: parse with the length, check METHOD against the header, route by class and command.
#include "transport/tras_dispatch.h"

#include <cstdio>
#include <cstring>

#include "transport/link_seam.h"
#include "transport/peer_seam.h"
#include "transport/tras_base.h"
#include "transport/tras_rsp.h"

namespace {

// One row of the routing table: commands uiLo..uiHi of a class (every second one when ucStep is 2) go to one route.
struct RouteRow {
    uint8_t ucClass;
    uint8_t ucLo;
    // The bound is inclusive, so 0x00 to 0xFF with step 1 takes a whole class.
    uint8_t ucHi;
    // Must not be 0, because Tras_GetPlatMsgRoute divides by it. With 2, a row takes only commands
    // at an even distance from ucLo: 0x11 to 0x15 means 0x11, 0x13 and 0x15.
    uint8_t ucStep;
    en_TRAS_ROUTE enRoute;
};

// Route accepts this route from the platform only, so a command that devices may send as well
// needs a different one.
constexpr en_TRAS_ROUTE kReg = TRAS_ROUTE_REGISTRY;
constexpr en_TRAS_ROUTE kCfg = TRAS_ROUTE_CFG_HOOK;
constexpr en_TRAS_ROUTE kCmd = TRAS_ROUTE_CMD_HOOK;

// clang-format off
const RouteRow kRoutes[] = {
    // peer proxy
    {0x20, 0x11, 0x11, 1, kReg}, {0x20, 0x13, 0x13, 1, kReg}, {0x20, 0x31, 0x31, 1, kReg},
    {0x20, 0x14, 0x14, 1, TRAS_ROUTE_PROXY_NOTICE}, {0x20, 0x32, 0x32, 1, TRAS_ROUTE_PREPROXY_NOTICE},
    // media server
    {0x22, 0x17, 0x17, 1, kReg}, {0x22, 0x38, 0x38, 1, TRAS_ROUTE_MEDIA_SERVER_HOOK},
    // link
    {0x32, 0x11, 0x15, 2, kReg}, {0x32, 0x45, 0x45, 1, kReg}, {0x32, 0x16, 0x16, 1, TRAS_ROUTE_REDIRECT},
    // 0x33: answers, cfg notices, command-task answers (0x61 answers the photo-frame list request 3360)
    {0x33, 0x11, 0x15, 2, kReg}, {0x33, 0x19, 0x19, 1, kReg}, {0x33, 0x21, 0x27, 2, kReg},
    {0x33, 0x37, 0x3D, 2, kReg}, {0x33, 0x45, 0x45, 1, kReg}, {0x33, 0x87, 0x89, 2, kReg},
    {0x33, 0x93, 0x93, 1, kReg}, {0x33, 0xC3, 0xC3, 1, kReg},
    {0x33, 0x16, 0x16, 1, kCfg}, {0x33, 0x1A, 0x1A, 1, kCfg}, {0x33, 0x1C, 0x1D, 1, kCfg}, {0x33, 0x28, 0x28, 1, kCfg},
    {0x33, 0x4F, 0x4F, 1, kCmd}, {0x33, 0x95, 0x95, 1, kCmd}, {0x33, 0x61, 0x61, 1, kCmd},
    // every command of these classes belongs to the command task
    {0x34, 0x00, 0xFF, 1, kCmd}, {0x44, 0x00, 0xFF, 1, kCmd}, {0x52, 0x00, 0xFF, 1, kCmd}, {0xA0, 0x00, 0xFF, 1, kCmd},
    // events
    {0x35, 0x11, 0x1B, 2, kReg}, {0x35, 0x23, 0x23, 1, kReg}, {0x35, 0x27, 0x27, 1, kReg}, {0x35, 0x35, 0x35, 1, kReg},
    {0x35, 0x42, 0x42, 1, TRAS_ROUTE_EVENT_CHANGE_HOOK},
    // cloud
    {0x36, 0x11, 0x1D, 2, kReg},
    // groups and devices (0x9D answers add-by-share-code)
    {0x37, 0x15, 0x35, 2, kReg}, {0x37, 0x4B, 0x4D, 2, kReg}, {0x37, 0x55, 0x57, 2, kReg}, {0x37, 0x5B, 0x5B, 1, kReg},
    {0x37, 0x69, 0x69, 1, kReg}, {0x37, 0x73, 0x73, 1, kReg}, {0x37, 0x9D, 0x9D, 1, kReg},
    {0x37, 0x10, 0x12, 2, kCfg}, {0x37, 0x36, 0x3E, 2, kCfg}, {0x37, 0x42, 0x42, 1, kCfg}, {0x37, 0x48, 0x48, 1, kCfg},
    {0x37, 0x52, 0x52, 1, kCfg}, {0x37, 0x58, 0x58, 1, kCfg}, {0x37, 0x63, 0x63, 1, kCfg},
    {0x37, 0x40, 0x40, 1, TRAS_ROUTE_EVENT_DATA_HOOK}, {0x37, 0x46, 0x46, 1, TRAS_ROUTE_EVENT_DATA_HOOK},
    {0x37, 0x44, 0x44, 1, TRAS_ROUTE_CUSTOM_NOTICE}, {0x37, 0x64, 0x64, 1, TRAS_ROUTE_EVENT_CHANGE_HOOK},
    {0x37, 0x66, 0x66, 1, TRAS_ROUTE_EVENT_DAY_HOOK}, {0x37, 0x6A, 0x6A, 1, TRAS_ROUTE_CLOUD_SLICE_HOOK},
    {0x37, 0x6C, 0x6C, 1, TRAS_ROUTE_WECHAT_NOTICE},
    {0x38, 0x8B, 0x8B, 1, kReg}, {0x38, 0x88, 0x88, 1, kCfg}, {0x38, 0x8D, 0x8D, 1, kCmd},
    // production line
    {0x39, 0x11, 0x19, 2, kReg}, {0x39, 0x21, 0x33, 2, kReg},
    // account
    {0x41, 0x13, 0x1F, 2, kReg}, {0x41, 0x27, 0x2F, 2, kReg}, {0x41, 0x33, 0x33, 1, kReg}, {0x41, 0x41, 0x45, 2, kReg},
    {0x41, 0x49, 0x49, 1, kReg}, {0x41, 0x4F, 0x4F, 1, kReg}, {0x41, 0x55, 0x57, 2, kReg}, {0x41, 0x63, 0x6B, 2, kReg},
    {0x41, 0x75, 0x75, 1, kReg},
    {0x41, 0x20, 0x20, 1, TRAS_ROUTE_REDIRECT}, {0x41, 0x22, 0x22, 1, TRAS_ROUTE_TOKEN_INVALID},
    {0x41, 0x24, 0x24, 1, TRAS_ROUTE_SYSTEM_NOTICE}, {0x41, 0x6C, 0x6C, 1, kCfg}, {0x41, 0x72, 0x72, 1, kCfg},
    // AI
    {0x43, 0x11, 0x31, 2, kReg}, {0x43, 0x83, 0x85, 2, kReg},
    {0xFF, 0xFF, 0xFF, 1, TRAS_ROUTE_HEARTBEAT},
};
// clang-format on

bool FromPlatform(const char *pcSrc) { return std::strcmp(pcSrc, TRAS_LINK_SERVER_NAME) == 0; }

// The hook is read from the base for each message, so a changed hook counts from the next message
// on. A missing base, an unset hook and a route without a hook all give null, on which ToHook
// frees the message.
PFUN_TRAS_MSG_HOOK HookOf(en_TRAS_ROUTE enRoute) {
    stru_TRAS_BASE *pstruBase = TrasBase_PeekBase();
    if (pstruBase == nullptr) return nullptr;
    switch (enRoute) {
        case TRAS_ROUTE_CFG_HOOK:
            return pstruBase->pfunCfgHook;
        case TRAS_ROUTE_CMD_HOOK:
            return pstruBase->pfunCmdHook;
        case TRAS_ROUTE_EVENT_DATA_HOOK:
            return pstruBase->pfunEventDataHook;
        case TRAS_ROUTE_EVENT_CHANGE_HOOK:
            return pstruBase->pfunEventChangeHook;
        case TRAS_ROUTE_EVENT_DAY_HOOK:
            return pstruBase->pfunEventDayHook;
        case TRAS_ROUTE_CLOUD_SLICE_HOOK:
            return pstruBase->pfunCloudSliceHook;
        case TRAS_ROUTE_MEDIA_SERVER_HOOK:
            return pstruBase->pfunMediaServerHook;
        default:
            return nullptr;
    }
}

// The registered callback of the SEQID gets the answer; without one the answer is freed.
void ToRegistry(uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    PFUN_TRAS_RSP_CB pfunCb = Tras_TakeRspCbNode(uiSeqId);
    if (pfunCb == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return;
    }
    // The message changes hands with this call and must not be used or freed here afterwards.
    pfunCb(uiSeqId, pstruMsg);
}

void ToHook(en_TRAS_ROUTE enRoute, const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId,
            ST_KESTA_JSON *pstruMsg) {
    PFUN_TRAS_MSG_HOOK pfunHook = HookOf(enRoute);
    if (pfunHook == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return;
    }
    // pcSrc goes along because classes 0x33 and 0x37 reach the hooks from devices too; the hook's
    // owner decides what such a sender may do.
    pfunHook(pcSrc, ucClass, ucCmd, uiSeqId, pstruMsg);
}

// Routes one message of a known sender. Classes 0x33 and 0x37 may come from devices: the routes that only the
// platform may take are refused for any other sender.
void Route(const char *pcSrc, uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    en_TRAS_ROUTE enRoute = Tras_GetPlatMsgRoute(ucClass, ucCmd);
    // The comparison needs a non-null name. Tras_ProcPlatMsg passes a constant, and the class 0x33
    // and 0x37 entries turn null and empty names away before they call Route.
    bool bPlatform = FromPlatform(pcSrc);
    // A device message that carries the SEQID of a pending platform request would otherwise be
    // taken as its answer. The test goes by route: from a device, 0x33 0x11 (registry) is dropped,
    // while 0x33 0x16 (cfg hook) passes. A new platform-only route in class 0x33 or 0x37 has to be
    // added to this condition.
    if (!bPlatform && (enRoute == TRAS_ROUTE_REGISTRY || enRoute == TRAS_ROUTE_WECHAT_NOTICE)) {
        TRAS_LOG(QUIL_LOG_WARN, "msg %02X%02X seq %u from peer %s is the platform's, dropped", ucClass, ucCmd, uiSeqId,
                 pcSrc);
        Kesta_Json_Delete(pstruMsg);
        return;
    }
    switch (enRoute) {
        case TRAS_ROUTE_REGISTRY:
            ToRegistry(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_CFG_HOOK:
        case TRAS_ROUTE_CMD_HOOK:
        case TRAS_ROUTE_EVENT_DATA_HOOK:
        case TRAS_ROUTE_EVENT_CHANGE_HOOK:
        case TRAS_ROUTE_EVENT_DAY_HOOK:
        case TRAS_ROUTE_CLOUD_SLICE_HOOK:
        case TRAS_ROUTE_MEDIA_SERVER_HOOK:
            ToHook(enRoute, pcSrc, ucClass, ucCmd, uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_PROXY_NOTICE:
            TrasPeer_ParseGetProxyNtf(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_PREPROXY_NOTICE:
            TrasPeer_ParsePreGetProxyNtf(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_REDIRECT:
            TrasLink_ProcRedirectNtc(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_TOKEN_INVALID:
            TrasLink_ProcTokenInvalidNtc(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_SYSTEM_NOTICE:
            TrasLink_ProcSystemNotice(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_CUSTOM_NOTICE:
            // This notice needs the sender's name twice: to check whom the notice may speak about,
            // and to send the acknowledgement back the same way.
            TrasLink_ProcCustomNtc(pcSrc, uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_WECHAT_NOTICE:
            TrasLink_ProcWechatNtc(uiSeqId, pstruMsg);
            break;
        case TRAS_ROUTE_HEARTBEAT:
            // Only the arrival counts, so the message is freed without being read.
            TrasLink_ClearHeartbeatCount();
            Kesta_Json_Delete(pstruMsg);
            break;
        case TRAS_ROUTE_FREE:
        default:
            Kesta_Json_Delete(pstruMsg);
            break;
    }
}

}  // namespace

// The first matching row wins, so overlapping rows would depend on their order. For class 0x33,
// command 0x13 lies 2 above 0x11 and step 2 divides that, giving the registry; command 0x12 lies 1
// above, fails the step, fits no later row and ends as TRAS_ROUTE_FREE.
extern "C" en_TRAS_ROUTE Tras_GetPlatMsgRoute(uint8_t ucClass, uint8_t ucCmd) {
    for (const RouteRow &struRow : kRoutes) {
        if (struRow.ucClass != ucClass || ucCmd < struRow.ucLo || ucCmd > struRow.ucHi) continue;
        // The range test above has already ruled out commands below ucLo, so the difference is not
        // negative here.
        if ((ucCmd - struRow.ucLo) % struRow.ucStep != 0) continue;
        return struRow.enRoute;
    }
    return TRAS_ROUTE_FREE;
}

// Each byte is read before its place is written, so pcIn and pcOut may be the same buffer; the
// advert log in the notice code relies on that.
extern "C" const char *Tras_LogSafeText(const char *pcIn, char *pcOut, size_t uiSize) {
    // With no room even for the terminator nothing is written, and the literal still gives the
    // caller something printable.
    if (pcOut == nullptr || uiSize == 0) return "";
    size_t uiPos = 0;
    // One byte stays reserved for the terminator: a size of 16 takes at most 15 characters.
    for (; pcIn != nullptr && pcIn[uiPos] != '\0' && uiPos + 1 < uiSize; ++uiPos) {
        unsigned char ucChar = static_cast<unsigned char>(pcIn[uiPos]);
        pcOut[uiPos] = (ucChar >= 0x20 && ucChar < 0x7F) ? static_cast<char>(ucChar) : '?';
    }
    pcOut[uiPos] = '\0';
    return pcOut;
}

// Once the message is parsed, each early exit has to free it; after the call of Tras_ProcPlatMsg
// it belongs to the routing code.
extern "C" int Tras_HandleNetBuf(uint8_t ucClass, uint8_t ucCmd, const char *pcBody, uint32_t uiLen) {
    if (pcBody == nullptr || uiLen == 0) return 0;
    ST_KESTA_JSON *pstruMsg = Kesta_Json_ParseWithLength(pcBody, uiLen);
    if (pstruMsg == nullptr) {
        TRAS_LOG(QUIL_LOG_ERR, "MsgBuf is Null!");
        return -1;
    }
    char acHeadMethod[8];
    // Upper-case hex with leading zeros: class 0x33 and command 0xC3 give "33C3". The comparison
    // below is exact, so a METHOD of "33c3" is refused.
    std::snprintf(acHeadMethod, sizeof(acHeadMethod), "%02X%02X", ucClass, ucCmd);
    const char *pcMethod = "";
    Kesta_Json_GetString(Kesta_Json_GetObjectItem(pstruMsg, "METHOD"), &pcMethod);
    if (std::strcmp(pcMethod, acHeadMethod) != 0) {
        char acSafe[16];
        // The text of METHOD lives inside the message, so it has to be logged before the message
        // is freed.
        TRAS_LOG(QUIL_LOG_ERR, "Method is Err %s headmethod %s", Tras_LogSafeText(pcMethod, acSafe, sizeof(acSafe)),
                 acHeadMethod);
        Kesta_Json_Delete(pstruMsg);
        return -1;
    }
    int iSeqId = 0;
    Kesta_Json_GetIntegerEx(Kesta_Json_GetObjectItem(pstruMsg, "SEQID"), &iSeqId);
    // The cast keeps the bit pattern, so a negative SEQID arrives as a large unsigned number: -1
    // becomes 4294967295.
    Tras_ProcPlatMsg(ucClass, ucCmd, static_cast<uint32_t>(iSeqId), pstruMsg);
    return 0;
}

extern "C" int Tras_RecvPlatFrame(const stru_TRAS_MSG_HEAD *pstruHead, uint8_t *pucBody, uint32_t uiLen,
                                  stru_TRAS_ENC_INFO *pstruEnc) {
    if (pstruHead == nullptr) return -1;
    // The length is tested before the pointer, so an empty body with a null pointer counts as
    // consumed, while a null pointer with a length is an error.
    if (uiLen == 0) return 0;
    if (pucBody == nullptr) return -1;
    // Deciphering overwrites the caller's buffer, so the same frame must not be passed in a second
    // time. Only TRAS_ENC_REFUSED stops here; any other result goes on to the parser with the full
    // uiLen, padding included.
    if (Tras_DecMsgBody(pstruHead->ucEncType, pucBody, uiLen, pstruEnc) == TRAS_ENC_REFUSED) {
        TRAS_LOG(QUIL_LOG_ERR, "msg %02X%02X enctype %u len %u can't be deciphered, dropped", pstruHead->ucClass,
                 pstruHead->ucCmd, pstruHead->ucEncType, uiLen);
        return -1;
    }
    return Tras_HandleNetBuf(pstruHead->ucClass, pstruHead->ucCmd, reinterpret_cast<const char *>(pucBody), uiLen);
}

// The sender is fixed to the platform's name, so the sender check in Route lets every route
// through.
extern "C" int Tras_ProcPlatMsg(uint8_t ucClass, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (pstruMsg == nullptr) return 0;
    Route(TRAS_LINK_SERVER_NAME, ucClass, ucCmd, uiSeqId, pstruMsg);
    return 0;
}

// The class is fixed here, so a sender given by name can reach only the rows of class 0x33, never
// redirect or token-invalid, which sit in other classes.
extern "C" int TrasLink_ProcClass3Msg(const char *pcSrc, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (pstruMsg == nullptr) return 0;
    if (pcSrc == nullptr || pcSrc[0] == '\0') {
        // A message without a sender can be neither checked nor answered, yet it was handed over,
        // so it is freed here.
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    Route(pcSrc, 0x33, ucCmd, uiSeqId, pstruMsg);
    return 0;
}

extern "C" int TrasLink_ProcClass7Msg(const char *pcSrc, uint8_t ucCmd, uint32_t uiSeqId, ST_KESTA_JSON *pstruMsg) {
    if (pstruMsg == nullptr) return 0;
    if (pcSrc == nullptr || pcSrc[0] == '\0') {
        Kesta_Json_Delete(pstruMsg);
        return 0;
    }
    // Besides the hooks, this class leads to the custom notice, which takes pcSrc both as the
    // identity to check and as the address of the answer.
    Route(pcSrc, 0x37, ucCmd, uiSeqId, pstruMsg);
    return 0;
}

namespace {

// Adds an item that the object then owns; an item that could not be added is freed here.
bool AddOwned(ST_KESTA_JSON *pstruObj, const char *pcName, ST_KESTA_JSON *pstruItem) {
    // A null item means that its creation failed; it is not added, and the caller sees the same
    // false as for a failed add.
    if (pstruItem != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcName, pstruItem) == 0) return true;
    Kesta_Json_Delete(pstruItem);
    return false;
}

// {METHOD, SEQID, CODE} printed compactly; NULL without memory. Free with Kesta_Json_DePrint.
char *PrintAck(uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, int iCode) {
    ST_KESTA_JSON *pstruAck = Kesta_Json_CreateObject();
    if (pstruAck == nullptr) return nullptr;
    char acMethod[8];
    std::snprintf(acMethod, sizeof(acMethod), "%02X%02X", ucClass, ucCmd);
    // The chain stops at the first failure, so no partial acknowledgement is printed. A double
    // holds every 32-bit unsigned value exactly, so SEQID loses no digits on the way.
    bool bOk = AddOwned(pstruAck, "METHOD", Kesta_Json_CreateString(acMethod)) &&
               AddOwned(pstruAck, "SEQID", Kesta_Json_CreateStrWithNum(static_cast<double>(uiSeqId))) &&
               AddOwned(pstruAck, "CODE", Kesta_Json_CreateStrWithNum(static_cast<double>(iCode)));
    char *pcText = bOk ? Kesta_Json_Print(pstruAck) : nullptr;
    // The object is freed whether or not it was printed; the text is an allocation of its own and
    // outlives it.
    Kesta_Json_Delete(pstruAck);
    return pcText;
}

}  // namespace

// ucCmd is the command of the answer, not of the notice: notice 0x37 0x44 is answered with 0x45,
// which gives METHOD "3745". Failing to build the text and failing to queue it end in the same log
// line and -1.
extern "C" int Tras_RspCommonNtcMsg(uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, int iCode) {
    char *pcText = PrintAck(uiSeqId, ucClass, ucCmd, iCode);
    int iRet =
        pcText != nullptr ? TrasLink_SendMsg(ucClass, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText))) : -1;
    Kesta_Json_DePrint(pcText);
    if (iRet <= 0) {
        TRAS_LOG(QUIL_LOG_ERR, "send data to link err");
        return -1;
    }
    return 0;
}

// Unlike Tras_RspCommonNtcMsg, success is the positive send result and not 0, so callers have to
// test for a value above 0.
extern "C" int Tras_RspAccountNtcMsg(uint32_t uiSeqId, uint8_t ucCmd) {
    char *pcText = PrintAck(uiSeqId, 0x41, ucCmd, 0);
    if (pcText == nullptr) return -1;
    int iRet = TrasLink_SendMsg(0x41, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText)));
    Kesta_Json_DePrint(pcText);
    return iRet > 0 ? iRet : -1;
}

extern "C" int Tras_RspNtcToSender(const char *pcSrc, uint32_t uiSeqId, uint8_t ucClass, uint8_t ucCmd, int iCode) {
    // A null sender is answered on the link like the platform; testing for null first also keeps
    // it away from the comparison in FromPlatform.
    if (pcSrc == nullptr || FromPlatform(pcSrc)) return Tras_RspCommonNtcMsg(uiSeqId, ucClass, ucCmd, iCode);
    char *pcText = PrintAck(uiSeqId, ucClass, ucCmd, iCode);
    if (pcText == nullptr) return -1;
    int iRet = Tras_SendMsgByName(pcSrc, ucClass, ucCmd, pcText, static_cast<uint32_t>(std::strlen(pcText)));
    Kesta_Json_DePrint(pcText);
    // The positive send result is turned into 0, so both ways of answering report alike.
    return iRet > 0 ? 0 : -1;
}
