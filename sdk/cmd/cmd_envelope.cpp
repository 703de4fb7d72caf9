// The device request envelope: the platform-or-device choice, the head members, the common send procedure of the
// builders and the JSON helpers they share.
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "account/account_seam.h"
#include "cmd/cmd_internal.h"
#include "transport/tras_base.h"

// ---- JSON helpers ----

namespace {

// Adds pcText as a string member. The object takes over the item only when the add succeeds, so a
// refused item is deleted here. Either failure just leaves the member out, and callers are not
// told.
void AddString(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcText) {
    ST_KESTA_JSON *pstruItem = Kesta_Json_CreateString(pcText);
    if (pstruItem != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcName, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
    }
}

}  // namespace

// Numbers travel as JSON strings: 7 becomes "7". The longest value, 4294967295, needs 10 digits
// and a terminator, which fits the 16 bytes.
void CmdJson_AddU32(ST_KESTA_JSON *pstruObj, const char *pcName, uint32_t uiValue) {
    char acText[16];
    Quil_Snprintf(acText, sizeof(acText), "%u", uiValue);
    AddString(pstruObj, pcName, acText);
}

void CmdJson_AddI32(ST_KESTA_JSON *pstruObj, const char *pcName, int32_t iValue) {
    char acText[16];
    Quil_Snprintf(acText, sizeof(acText), "%d", iValue);
    AddString(pstruObj, pcName, acText);
}

// Writing the value as text keeps all 64 bits, where a JSON number read back as a double is exact
// only up to 2^53. The maximum has 20 digits, so 24 bytes suffice.
void CmdJson_AddU64(ST_KESTA_JSON *pstruObj, const char *pcName, uint64_t ullValue) {
    char acText[24];
    Quil_Snprintf(acText, sizeof(acText), "%" PRIu64, ullValue);
    AddString(pstruObj, pcName, acText);
}

void CmdJson_AddText(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcText) {
    if (pcText != nullptr) {
        AddString(pstruObj, pcName, pcText);
    }
}

// Parses pcJson first so that it nests as real JSON instead of a quoted string. Null or unparsable
// text adds no member at all.
void CmdJson_AddParsed(ST_KESTA_JSON *pstruObj, const char *pcName, const char *pcJson) {
    if (pcJson == nullptr) {
        return;
    }
    ST_KESTA_JSON *pstruItem = Kesta_Json_Parse(pcJson);
    if (pstruItem != nullptr && Kesta_Json_AddItemToObject(pstruObj, pcName, pstruItem) != 0) {
        Kesta_Json_Delete(pstruItem);
    }
}

void Cmd_LogMasked(const char *pcFunc, int iLine, int iLevel, const char *pcHead, const char *pcText,
                   const char *pcTail) {
    // Requests and answers carry tokens, passwords and bind codes: only the masked copy is ever logged.
    char *pcMasked = Quil_LogMaskJsonAlloc(pcText == nullptr ? "" : pcText);
    Quil_LogPrintf(pcFunc, iLine, CMD_LOG_MODULE, iLevel, "%s%s%s", pcHead,
                   pcMasked == nullptr ? "(no memory)" : pcMasked, pcTail == nullptr ? "" : pcTail);
    // The masked copy is owned here; freeing it is harmless when the allocation failed and the
    // pointer is null.
    free(pcMasked);
}

// ---- reading answers ----

int CmdJson_GetInt(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    int iValue = 0;
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    // A missing member and an unreadable one both give 0, so a caller cannot tell them from a
    // genuine 0.
    if (pstruItem == nullptr || Kesta_Json_GetIntegerEx(pstruItem, &iValue) != 0) {
        return 0;
    }
    return iValue;
}

uint64_t CmdJson_GetU64(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    const char *pcText = nullptr;
    // Text is tried first because CmdJson_AddU64 writes its values that way. Parsing stops at the
    // first non-digit, so "12ab" gives 12 and "abc" gives 0; the double is only the fallback for a
    // member that is not a string.
    if (pstruItem != nullptr && Kesta_Json_GetString(pstruItem, &pcText) == 0) {
        return strtoull(pcText, nullptr, 10);
    }
    double dValue = 0;
    // 2^64 and above (and NaN, which fails the comparison) have no uint64_t value: converting them is undefined.
    if (pstruItem != nullptr && Kesta_Json_GetDouble(pstruItem, &dValue) == 0 && dValue > 0 &&
        dValue < 18446744073709551616.0) {
        return static_cast<uint64_t>(dValue);
    }
    return 0;
}

// Returns 0 for a missing or unreadable member; piPresent, which may be null, is how a caller
// tells that from a real 0.
double CmdJson_GetDouble(const ST_KESTA_JSON *pstruObj, const char *pcName, int *piPresent) {
    double dValue = 0;
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    int iOk = pstruItem != nullptr && Kesta_Json_GetDouble(pstruItem, &dValue) == 0;
    if (piPresent != nullptr) {
        *piPresent = iOk;
    }
    return iOk ? dValue : 0;
}

// Hands out the library's pointer without making a copy, or null when the member is missing or has
// no string value. CmdJson_GetText copies into a caller's buffer instead.
const char *CmdJson_PeekText(const ST_KESTA_JSON *pstruObj, const char *pcName) {
    const char *pcText = nullptr;
    ST_KESTA_JSON *pstruItem = Kesta_Json_GetObjectItem(pstruObj, pcName);
    if (pstruItem == nullptr || Kesta_Json_GetString(pstruItem, &pcText) != 0) {
        return nullptr;
    }
    return pcText;
}

void CmdJson_GetText(const ST_KESTA_JSON *pstruObj, const char *pcName, char *pcOut, uint32_t uiSize) {
    const char *pcText = CmdJson_PeekText(pstruObj, pcName);
    Quil_Snprintf(pcOut, uiSize, "%s", pcText == nullptr ? "" : pcText);
}

// ---- the envelope ----

int Cmd_task_CheckPlatSend(const char *pcDid) {
    // The result is 1 for sending through the platform and 0 for sending straight to the device.
    // Each early exit picks the device, including an empty id or a failed lookup.
    if (Cmd_GetWorkInProduct() == 1) {
        return 0;
    }
    if (pcDid == nullptr || pcDid[0] == '\0') {
        CMD_LOG(QUIL_LOG_WARN, "peerid null");
        return 0;
    }
    stru_CFG_DEV_VIEW struView = {};
    if (Cfg_GetPeerDevView(pcDid, &struView) != 0) {
        CMD_LOG(QUIL_LOG_INFO, "find device info null peerid %s", pcDid);
        return 0;
    }
    // A known device that is not a wakeable low-power one is reached directly.
    if (struView.uiDevType != 0 && struView.uiAwakeAbility == 0) {
        return 0;
    }
    // Reached only when the device type is 0 or the device can be woken; a local net type of 2
    // still selects the direct way.
    if (Tras_CheckLocalNetType(pcDid) == 2) {
        return 0;
    }
    return 1;
}

void Cmd_AddReqHeadItems(ST_KESTA_JSON *pstruMsg, uint32_t uiReqId, const char *pcDid) {
    CmdJson_AddU32(pstruMsg, "SEQID", uiReqId);
    char acToken[64] = "";
    // A failed read may have left something in the buffer, so it is reset; FROM is then sent with
    // an empty UserToken rather than dropped.
    if (Cfg_GetOwnerUserToken(acToken, sizeof(acToken)) != 0) {
        acToken[0] = '\0';
    }
    ST_KESTA_JSON *pstruFrom = Kesta_Json_CreateObject();
    AddString(pstruFrom, "UserToken", acToken);
    if (Kesta_Json_AddItemToObject(pstruMsg, "FROM", pstruFrom) != 0) {
        Kesta_Json_Delete(pstruFrom);
    }
    ST_KESTA_JSON *pstruTo = Kesta_Json_CreateObject();
    AddString(pstruTo, "DID", pcDid == nullptr ? "" : pcDid);
    if (Kesta_Json_AddItemToObject(pstruMsg, "TO", pstruTo) != 0) {
        Kesta_Json_Delete(pstruTo);
    }
    Quil_Snprintf(acToken, sizeof(acToken), "%s", "");
}

namespace {

// Clears the caller's pointer once the message owns the body. A pointer that is still set
// afterwards means the caller must delete it.
void AddBody(ST_KESTA_JSON *pstruMsg, ST_KESTA_JSON **ppstruBody) {
    if (*ppstruBody != nullptr && Kesta_Json_AddItemToObject(pstruMsg, "BODY", *ppstruBody) == 0) {
        *ppstruBody = nullptr;
    }
}

// The message in the member order the request's head asks for.
ST_KESTA_JSON *BuildMessage(const stru_CMD_REQ *pstruReq, ST_KESTA_JSON **ppstruBody) {
    ST_KESTA_JSON *pstruMsg = Kesta_Json_CreateObject();
    // The body pointer is left untouched here, so the caller still owns the body and deletes it.
    if (pstruMsg == nullptr) {
        return nullptr;
    }
    char acMethod[8];
    // Class 0x12 with id 0x0A gives "120A": two upper-case hex digits each, with leading zeros
    // kept.
    Quil_Snprintf(acMethod, sizeof(acMethod), "%02X%02X", pstruReq->ucClass, pstruReq->ucId);
    AddString(pstruMsg, "METHOD", acMethod);
    switch (pstruReq->iHead) {
        case CMD_HEAD_NO_PEERS:
            CmdJson_AddU32(pstruMsg, "SEQID", pstruReq->uiReqId);
            AddBody(pstruMsg, ppstruBody);
            break;
        case CMD_HEAD_SEQ_TWICE:
            CmdJson_AddU32(pstruMsg, "SEQID", pstruReq->uiReqId);
            Cmd_AddReqHeadItems(pstruMsg, pstruReq->uiReqId, pstruReq->pcDid);
            AddBody(pstruMsg, ppstruBody);
            break;
        // The resulting order is METHOD, SEQID, BODY, then SEQID again with FROM and TO, because
        // Cmd_AddReqHeadItems adds its own SEQID.
        case CMD_HEAD_BODY_FIRST:
            CmdJson_AddU32(pstruMsg, "SEQID", pstruReq->uiReqId);
            AddBody(pstruMsg, ppstruBody);
            Cmd_AddReqHeadItems(pstruMsg, pstruReq->uiReqId, pstruReq->pcDid);
            break;
        default:
            Cmd_AddReqHeadItems(pstruMsg, pstruReq->uiReqId, pstruReq->pcDid);
            AddBody(pstruMsg, ppstruBody);
            break;
    }
    return pstruMsg;
}

}  // namespace

// Takes over pstruReq->pstruBody on every path, so the caller must not use or delete it
// afterwards. Returns 0 when the message was sent and -1 otherwise. A deferred request that was
// parked also returns -1 yet still hands out its node, so callers must check the node as well as
// the result.
int Cmd_SendRequest(const stru_CMD_REQ *pstruReq, const std::function<void(stru_CMD_REQ_NODE *)> &pfunFill,
                    stru_CMD_REQ_NODE **ppstruNode) {
    ST_KESTA_JSON *pstruBody = pstruReq->pstruBody;
    if (ppstruNode != nullptr) {
        *ppstruNode = nullptr;
    }
    stru_CMD_REQ_NODE *pstruNode = Cmd_AllocReqNode(pstruReq->uiReqId, pstruReq->pcDid);
    if (pstruNode == nullptr) {
        Kesta_Json_Delete(pstruBody);
        return -1;
    }
    char acDest[65];
    Quil_Snprintf(acDest, sizeof(acDest), "%s", pstruReq->pcDid == nullptr ? "" : pstruReq->pcDid);
    // Cmd_task_CheckPlatSend is consulted only for CMD_ROUTE_CHOSEN. Going through the platform
    // changes just the transport destination; the TO member still names the device.
    if (pstruReq->iRoute == CMD_ROUTE_PLAT ||
        (pstruReq->iRoute == CMD_ROUTE_CHOSEN && Cmd_task_CheckPlatSend(pstruReq->pcDid) == 1)) {
        pstruNode->iViaPlat = 1;
        Quil_Snprintf(acDest, sizeof(acDest), "%s", TRAS_LINK_SERVER_NAME);
    }
    // The caller's fields are set before anything is sent, and after iViaPlat, so the callback can
    // see the chosen route.
    if (pfunFill) {
        pfunFill(pstruNode);
    }
    ST_KESTA_JSON *pstruMsg = BuildMessage(pstruReq, &pstruBody);
    Kesta_Json_Delete(pstruBody);  // left over only when it could not join the message
    char *pcText = pstruMsg == nullptr ? nullptr : Kesta_Json_Print(pstruMsg);
    Kesta_Json_Delete(pstruMsg);
    // Covers both a message that could not be created and one that could not be printed. Nothing
    // has been sent or cancelled yet, so an older waiting request stays in place.
    if (pcText == nullptr) {
        Cmd_ReleaseReqNode(pstruNode);
        CMD_LOG(QUIL_LOG_ERR, "reqid %u no memory for the request", pstruReq->uiReqId);
        return -1;
    }
    if (pstruReq->iDeferred) {
        // A newer request of this kind supersedes one that still waits for the link.
        Cmd_CancelWaitLinkReq(pstruReq->pcDid, pstruReq->ucId);
    }
    const uint32_t uiLen = static_cast<uint32_t>(strlen(pcText));
    int iSend = Tras_SendMsgByName(acDest, pstruReq->ucClass, pstruReq->ucId, pcText, uiLen);
    // Only a positive transport result counts as sent; 0 is a failure too.
    int iRet = iSend > 0 ? 0 : -1;
    char acHead[96];
    Quil_Snprintf(acHead, sizeof(acHead), "reqid %u send %s%smsg ", pstruReq->uiReqId,
                  pstruReq->pcName == nullptr ? "" : pstruReq->pcName, pstruReq->pcName == nullptr ? "" : " ");
    char acTail[120];
    Quil_Snprintf(acTail, sizeof(acTail), " to peer %s, iret %d", acDest, iRet);
    Cmd_LogMasked(__func__, __LINE__, QUIL_LOG_INFO, acHead, pcText, acTail);
    if (iRet == 0) {
        if (ppstruNode != nullptr) {
            *ppstruNode = pstruNode;
        }
    } else if (pstruReq->iDeferred) {
        // Kept to be sent again when the device can be reached; the node owns the text from here.
        char *pcCopy = Quil_StrCpyAlloc(pcText);
        // Without a copy there is nothing to send again, so the node is released and *ppstruNode
        // stays null.
        if (pcCopy == nullptr) {
            Cmd_ReleaseReqNode(pstruNode);
        } else {
            Cmd_ParkForResend(pstruNode, pstruReq->ucClass, pstruReq->ucId, pcCopy);
            if (ppstruNode != nullptr) {
                *ppstruNode = pstruNode;
            }
        }
    } else {
        Cmd_ReleaseReqNode(pstruNode);
    }
    // The printed text is still needed for the log line and the resend copy, so it goes back to
    // the JSON library only here, on all paths that reached the send.
    Kesta_Json_DePrint(pcText);
    return iRet;
}

// The plain case: straight to the device, full head, no deferral, no name for the log and no fill
// callback. The body passes to Cmd_SendRequest, and a failed send leaves *ppstruNode null. The
// initializer is positional, so it must follow the field order of stru_CMD_REQ.
int CreateAndSendRequestMsg(uint32_t uiReqId, const char *pcDid, uint8_t ucClass, uint8_t ucId,
                            ST_KESTA_JSON *pstruBody, stru_CMD_REQ_NODE **ppstruNode) {
    stru_CMD_REQ struReq = {uiReqId, pcDid, ucClass, ucId, CMD_ROUTE_DEV, CMD_HEAD_FULL, pstruBody, 0, nullptr};
    return Cmd_SendRequest(&struReq, nullptr, ppstruNode);
}
