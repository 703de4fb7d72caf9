// Sign-in: the six logins ("4114"), the suggest-bind road with its bind ("4164") and merge ("4148") answers, and the
// sign-ins with a token obtained elsewhere (QR code, production line).
#include <cstring>
#include <mutex>

#include "account/acc_store.h"
#include "cfg/devcfg_seam.h"
#include "event/event_seam.h"
#include "transport/nq_core.h"
#include "transport/tras_link.h"

namespace {

// The identity a login answer holds back until a bind or merge completes; only the processing thread uses it, the
// lock is for the exports that read it in tests.
std::mutex g_pendingMutex;
// Room for 35 characters and the terminator. UID and token are written as a pair under the lock,
// and a later login answer that is adopted at once empties both.
char g_acPendingUid[36];
char g_acPendingToken[36];

// Message class shared by the requests here; together with the message number it gives the code,
// so 0x41 and 0x14 make "4114".
constexpr uint8_t kClass = 0x41;

// Tells Login which request field the caller's secret belongs in, whether an account name is
// required and how the account is stored afterwards.
enum LoginKind { kMobile, kEmail, kMobileCode, kEmailCode, kThird, kMsp };

// The link authenticates a non-empty token; an empty one leaves it signed out.
void HandToLink(uint8_t ucSuspended, const char *pcToken) {
    TrasLink_SetUserToken(ucSuspended, (pcToken != nullptr && pcToken[0] != '\0') ? 1 : 0, pcToken);
}

// A full message queue is only logged: the sign-in itself has already happened and goes on.
void PostReload() {
    if (Event_PushMsg(EVENT_MSG_RELOAD_AUTO_CHECK, 0, nullptr) != 0) {
        CFG_LOG(QUIL_LOG_ERR, "There is not enough space for the device");
    }
}

// Builds the login request for all six kinds. A null argument leaves its field out, while an empty
// text is still sent, except for the open id when bOpenIdOnlyWhenSet is true. The caller owns the
// returned message; if any field can't be added, the half-built message is deleted and nullptr
// comes back.
ST_KESTA_JSON *LoginEnvelope(uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcPassword,
                             const char *pcVerifyCode, const char *pcOpenId, const char *pcAccessToken,
                             bool bOpenIdOnlyWhenSet) {
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(kClass, 0x14, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(pstruMsg);
    if (b == nullptr) {
        Kesta_Json_Delete(pstruMsg);
        return nullptr;
    }
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    char acPushToken[256] = {0};
    char acPushPlatform[64] = {0};
    Cfg_GetPushInf(acPushToken, sizeof(acPushToken), acPushPlatform, sizeof(acPushPlatform));
    // Results are or-ed together, so one check at the end catches a failure in any of the fields.
    int e = 0;
    e |= Acc_JsonAddText(b, "CompanyID", acCompany);
    e |= Acc_JsonAddText(b, "AppID", acApp);
    e |= Acc_JsonAddNum(b, "AccountType", uiType);
    if (pcAccount != nullptr) {
        e |= Acc_JsonAddText(b, "Account", pcAccount);
    }
    if (pcPassword != nullptr) {
        e |= Acc_JsonAddText(b, "Password", pcPassword);
    }
    if (pcVerifyCode != nullptr) {
        e |= Acc_JsonAddText(b, "VerifyCode", pcVerifyCode);
    }
    // With an empty open id, a third-party login sends no "OpenID" at all, while an Msp login
    // sends it as an empty text.
    if (pcOpenId != nullptr && (!bOpenIdOnlyWhenSet || pcOpenId[0] != '\0')) {
        e |= Acc_JsonAddText(b, "OpenID", pcOpenId);
    }
    if (pcAccessToken != nullptr) {
        e |= Acc_JsonAddText(b, "AccessToken", pcAccessToken);
    }
    e |= Acc_JsonAddNum(b, "Language", Cfg_GetLocalLanguage());
    e |= Acc_JsonAddText(b, "PushToken", acPushToken);
    e |= Acc_JsonAddText(b, "PushPlatform", acPushPlatform);
    if (e != 0) {
        Kesta_Json_Delete(pstruMsg);
        return nullptr;
    }
    return pstruMsg;
}

// Common road of the six logins: sorts the secret into its field, builds and queues the request,
// then stores the account. A return of 0 means only that the request was queued; the server's
// verdict arrives later in NQ_UserProcLoginRsp.
int Login(LoginKind eKind, uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcSecret,
          const char *pcOpenId) {
    // Exactly one of these three gets the secret, the other two stay null and so drop out of the
    // request. For kEmailCode with "123456", pcCode is "123456" while pcPassword and pcAccess are
    // null.
    const char *pcPassword = (eKind == kMobile || eKind == kEmail) ? pcSecret : nullptr;
    const char *pcCode = (eKind == kMobileCode || eKind == kEmailCode) ? pcSecret : nullptr;
    const char *pcAccess = (eKind == kThird || eKind == kMsp) ? pcSecret : nullptr;
    // Checked before the node is allocated, so there is nothing to release. Only a third-party
    // login works without an account, since the open id identifies its user.
    if (eKind != kThird && pcAccount == nullptr) {
        return -1;
    }
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_AllocUsrReqNode(uiReqId);
    if (pstruNode == nullptr) {
        return -1;
    }
    // For the third-party and Msp kinds a null open id or access token becomes an empty text,
    // because LoginEnvelope would read null as "leave the field out".
    ST_KESTA_JSON *pstruMsg =
        LoginEnvelope(uiReqId, uiType, eKind == kThird ? nullptr : pcAccount, pcPassword, pcCode,
                      (eKind == kThird || eKind == kMsp) ? (pcOpenId != nullptr ? pcOpenId : "") : nullptr,
                      pcAccess != nullptr ? pcAccess : ((eKind == kThird || eKind == kMsp) ? "" : nullptr),
                      eKind == kThird);
    // The comma expression releases the node when no message could be built, and then yields -1.
    int iRet = pstruMsg != nullptr ? Acc_ReqSend(uiReqId, pstruMsg, kClass, 0x14, 1, NQ_UserProcLoginRsp, pstruNode)
                                   : (NQ_ReleaseUsrReqNode(pstruNode), -1);
    if (iRet == 0) {
        // The account is stored once the request is queued; a refusal clears it again.
        switch (eKind) {
            // An Msp account is stored under 2 like a mobile number, whatever uiType the caller
            // put into the request.
            case kMobile:
            case kMobileCode:
            case kMsp:
                Cfg_SetOwnerAccount(2, pcAccount);
                break;
            case kEmail:
            case kEmailCode:
                Cfg_SetOwnerAccount(1, pcAccount);
                break;
            // There is no account name here, so open id, access token and type are stored in its
            // place.
            case kThird:
                Cfg_SetOwerThirdIdInf(pcOpenId != nullptr ? pcOpenId : "", pcSecret != nullptr ? pcSecret : "",
                                      uiType);
                break;
        }
    }
    // Logs failed attempts as well. Printing pcAccount with %s relies on the null check at the
    // top; the third-party case, which skips that check, prints the open id instead.
    switch (eKind) {
        case kMobile:
        case kMobileCode:
            ACC_LOG(QUIL_LOG_INFO, "diza %u login by phone %s iRet %d", uiReqId, pcAccount, iRet);
            break;
        case kEmail:
        case kEmailCode:
            ACC_LOG(QUIL_LOG_INFO, "diza %u login by email %s iRet %d", uiReqId, pcAccount, iRet);
            break;
        case kThird:
            ACC_LOG(QUIL_LOG_INFO, "diza %u login by third %s iRet %d", uiReqId, pcOpenId != nullptr ? pcOpenId : "",
                    iRet);
            break;
        case kMsp:
            ACC_LOG(QUIL_LOG_INFO, "diza %u login by Msp %u iRet %d", uiReqId, uiType, iRet);
            break;
    }
    return iRet;
}

// After the owner changed: the fresh group list, the devices' IoT status and the event check's device list.
void AfterSignIn() {
    Cfg_ExpireGroupSync_Impl(1);
    DevCfgSeam_ReqAllDevIotStatus();
    PostReload();
}

}  // namespace

// Handles the answer to all six logins. A refusal clears the stored accounts; a success either
// adopts the new owner at once or, at suggest level 2, parks the identity until the bind or merge
// answer. Either way the application is told afterwards, so its callback finds the store already
// updated.
int NQ_UserProcLoginRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = Acc_RspNode(uiReqId, pstruMsg);
    if (pstruNode == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    // These stay null on a refusal, and the login callback then receives them as null.
    const char *pcUserInf = nullptr;
    const char *pcSuggest = nullptr;
    int iFirstLogin = 0;
    if (iCode != 0) {
        Cfg_ClearSignInAccounts();
    } else {
        ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        const char *pcToken = Acc_JsonText(b, "UserToken");
        const char *pcUid = Acc_JsonText(b, "UID");
        pcUserInf = Acc_JsonText(b, "UserInf");
        pcSuggest = Acc_JsonText(b, "SuggestbindInf");
        iFirstLogin = Acc_JsonInt(b, "FirstLoginFlag");
        int iLevel = 0;
        if (pcSuggest[0] != '\0') {
            // The suggestion is JSON text carried inside a JSON string, so it needs a parse of its
            // own. Without it the level stays 0 and the owner is adopted directly.
            ST_KESTA_JSON *s = Kesta_Json_Parse(pcSuggest);
            iLevel = Acc_JsonInt(s, "Suggestlevel");
            Kesta_Json_Delete(s);
        }
        // Only level 2 holds the identity back. With "Suggestlevel" 2, UID and token go to the
        // pending pair and no user files are loaded; with 0, 1 or 3 the owner is switched here.
        if (iLevel == 2) {
            std::lock_guard<std::mutex> lock(g_pendingMutex);
            Acc_CopyText(g_acPendingUid, sizeof(g_acPendingUid), pcUid, 35);
            Acc_CopyText(g_acPendingToken, sizeof(g_acPendingToken), pcToken, 35);
        } else {
            // Done before the lock is taken, so that the pending lock is not held while the store
            // switches users and loads files.
            Acc_AdoptOwner(pcUid, pcToken);
            AfterSignIn();
            std::lock_guard<std::mutex> lock(g_pendingMutex);
            g_acPendingUid[0] = '\0';
            g_acPendingToken[0] = '\0';
        }
        // The link gets the token in both cases, even while the identity is pending; that is why
        // the bind answer adopts the owner without handing the token over again.
        HandToLink(0, pcToken);
    }
    stru_ACC_CALLBACKS struCb;
    Acc_GetCallbacks(&struCb);
    // The login callback has precedence. The common one is a fallback and gets just the code,
    // without user information or suggestion.
    if (struCb.pfunLoginRsp != nullptr) {
        struCb.pfunLoginRsp(uiReqId, iCode, pcUserInf, iFirstLogin, pcSuggest);
    } else if (struCb.pfunCommonRsp != nullptr) {
        struCb.pfunCommonRsp(uiReqId, iCode);
    }
    // The log line comes after the message is deleted, so the masked copy has to be made while the
    // suggestion can still be read.
    char acMasked[512];
    Quil_LogMaskJson(pcSuggest != nullptr ? pcSuggest : "", acMasked, sizeof(acMasked));
    NQ_ReleaseUsrReqNode(pstruNode);
    Kesta_Json_Delete(pstruMsg);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d bind inf %s", uiReqId, iCode, acMasked);
    return 0;
}

namespace {

// Handles the bind answer. With MergeFlag 0 the bind is complete and the identity parked by the
// login answer becomes the owner. With another value nothing is adopted: the application gets the
// merge token and can answer with NQ_UserAgreeMergeAccout.
int NQ_UserProcBindAccoutExRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = Acc_RspNode(uiReqId, pstruMsg);
    if (pstruNode == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    int iMergeFlag = 0;
    const char *pcMergeToken = nullptr;
    if (iCode == 0) {
        // The node carries the email or mobile number that NQ_BindAccountEx put there, as this
        // function does not read it from the answer. It is taken over even if a merge is still
        // needed.
        Cfg_CopyBoundAccounts(pstruNode);
        ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        if (b != nullptr) {
            iMergeFlag = Acc_JsonInt(b, "MergeFlag");
            pcMergeToken = Acc_JsonText(b, "MergeToken");
            if (iMergeFlag == 0) {
                char acUid[36];
                char acToken[36];
                {
                    // The lock covers just the copying, not the user switch and file loading that
                    // follow.
                    std::lock_guard<std::mutex> lock(g_pendingMutex);
                    memcpy(acUid, g_acPendingUid, sizeof(acUid));
                    memcpy(acToken, g_acPendingToken, sizeof(acToken));
                }
                Acc_AdoptOwner(acUid, acToken);
                AfterSignIn();
                // The link may not exist at this moment, in which case there is nothing to flag.
                if (stru_TRAS_LINK *l = TrasLink_PeekLink()) {
                    l->ucLoadPeerRequest = 1;
                }
                memset(acToken, 0, sizeof(acToken));
            }
        }
    }
    stru_ACC_CALLBACKS struCb;
    Acc_GetCallbacks(&struCb);
    // Called before the message is deleted because the merge token was read from it. On a refusal
    // the flag is 0 and the token null.
    if (struCb.pfunBindAccountRsp != nullptr) {
        struCb.pfunBindAccountRsp(uiReqId, iCode, iMergeFlag, pcMergeToken);
    }
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(pstruNode);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d needmergeFlag %u", uiReqId, iCode,
            static_cast<uint32_t>(iMergeFlag));
    return 0;
}

// Handles the merge answer. Unlike the bind answer it brings a UID and token of its own, so the
// pending pair is not used and the link must be given the new token.
int NQ_UserAgreeMergeAccoutRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = Acc_RspNode(uiReqId, pstruMsg);
    if (pstruNode == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    if (iCode == 0) {
        ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
        const char *pcToken = Acc_JsonText(b, "UserToken");
        // The merged account's files are loaded too, so its groups don't wait for the next start.
        Acc_AdoptOwner(Acc_JsonText(b, "UID"), pcToken);
        AfterSignIn();
        HandToLink(0, pcToken);
    }
    Acc_CallCommonRsp(uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(pstruNode);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

}  // namespace

// Makes the given user the owner: switches the stored data, records UID and token, then loads the
// group, order and behaviour files.
void Acc_AdoptOwner(const char *pcUid, const char *pcToken) {
    Cfg_SwitchUserData(pcUid);
    Cfg_SetOwnerTokenInf_Impl(pcUid, pcToken);
    // The files load only for a complete identity. The order and behaviour loaders also remember
    // this UID as the folder for later saves, so an incomplete identity must not reach them.
    if (pcUid != nullptr && pcUid[0] != '\0' && pcToken != nullptr && pcToken[0] != '\0') {
        Cfg_LoadUserGroupCfg(pcUid);
        Cfg_LoadPaidOrderCfg(pcUid);
        Cfg_LoadBevariorCfg(pcUid);
    }
}

// Gives out the pending UID only, not the token.
void Acc_GetPendingIdentity(char *pcUid, uint32_t uiSize) {
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    Quil_Snprintf(pcUid, uiSize, "%s", g_acPendingUid);
}

// Account type 2 stands for a mobile number and 1 for an email address, here and in the three
// wrappers below.
int NQ_LoginByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword) {
    return Login(kMobile, uiReqId, 2, pcMobile, pcPassword, nullptr);
}
int NQ_LoginByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword) {
    return Login(kEmail, uiReqId, 1, pcEmail, pcPassword, nullptr);
}
int NQ_LoginByMobileVerifyCode(uint32_t uiReqId, const char *pcMobile, const char *pcVerifyCode) {
    return Login(kMobileCode, uiReqId, 2, pcMobile, pcVerifyCode, nullptr);
}
int NQ_LoginByEmailVerifyCode(uint32_t uiReqId, const char *pcEmail, const char *pcVerifyCode) {
    return Login(kEmailCode, uiReqId, 1, pcEmail, pcVerifyCode, nullptr);
}
// The type is the caller's and goes into the request and the store unchanged. No account name is
// passed, which Login accepts for this kind alone.
int NQ_LoginByThirdParty(uint32_t uiReqId, uint32_t uiType, const char *pcOpenId, const char *pcAccessToken) {
    return Login(kThird, uiReqId, uiType, nullptr, pcAccessToken, pcOpenId);
}
int NQ_LoginByMspPlat(uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcOpenId,
                      const char *pcAccessToken) {
    return Login(kMsp, uiReqId, uiType, pcAccount, pcAccessToken, pcOpenId);
}

// Asks the server to bind an email (type 1) or mobile number (type 2) to the account. The address
// is also kept in the request node, because NQ_UserProcBindAccoutExRsp stores it once the server
// agrees.
int NQ_BindAccountEx(uint32_t uiReqId, uint32_t uiType, const char *pcAccount, const char *pcVerifyCode,
                     uint32_t uiVerifyPlatform, uint32_t uiFirstLoginFlag) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_AllocUsrReqNode(uiReqId);
    if (pstruNode == nullptr) {
        return -1;
    }
    if (uiType == 1) {
        Acc_CopyText(pstruNode->acEmail, sizeof(pstruNode->acEmail), pcAccount, 255);
    } else if (uiType == 2) {
        Acc_CopyText(pstruNode->acMobile, sizeof(pstruNode->acMobile), pcAccount, 31);
    }
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(kClass, 0x64, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(pstruMsg);
    // Starts at 1 without a body, and or-ing can't take it back to 0, so such a request is not
    // sent.
    int e = b == nullptr;
    e |= Acc_JsonAddNum(b, "AccountType", uiType);
    if (pcAccount != nullptr) {
        e |= Acc_JsonAddText(b, "Account", pcAccount);
    }
    e |= Acc_JsonAddText(b, "AppID", acApp);
    // Zero means the caller named no platform, and the field is left out; an empty verify code is
    // treated the same way below.
    if (uiVerifyPlatform != 0) {
        e |= Acc_JsonAddNum(b, "VerifyPlatform", uiVerifyPlatform);
    }
    if (pcVerifyCode != nullptr && pcVerifyCode[0] != '\0') {
        e |= Acc_JsonAddText(b, "VerifyCode", pcVerifyCode);
    }
    e |= Acc_JsonAddNum(b, "FirstLoginFlag", uiFirstLoginFlag);
    int iRet = -1;
    if (e == 0) {
        iRet = Acc_ReqSend(uiReqId, pstruMsg, kClass, 0x64, 0, NQ_UserProcBindAccoutExRsp, pstruNode);
    } else {
        Kesta_Json_Delete(pstruMsg);
    }
    if (iRet != 0) {
        pstruNode->acEmail[0] = '\0';
        pstruNode->acMobile[0] = '\0';
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    ACC_LOG(QUIL_LOG_INFO, "diza %u bind account %s iRet %d", uiReqId, pcAccount != nullptr ? pcAccount : "", iRet);
    return iRet;
}

// Second step after a bind answer that asked for a merge; pcMergeToken is the one handed to the
// bind callback. Returning 0 means queued, and the outcome arrives through the common callback.
int NQ_UserAgreeMergeAccout(uint32_t uiReqId, const char *pcMergeToken) {
    if (pcMergeToken == nullptr) {
        return -1;
    }
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_AllocUsrReqNode(uiReqId);
    if (pstruNode == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(kClass, 0x48, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(pstruMsg);
    int iRet = -1;
    if (b != nullptr && Acc_JsonAddText(b, "MergeToken", pcMergeToken) == 0) {
        iRet = Acc_ReqSend(uiReqId, pstruMsg, kClass, 0x48, 0, NQ_UserAgreeMergeAccoutRsp, pstruNode);
    } else {
        Kesta_Json_Delete(pstruMsg);
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    ACC_LOG(QUIL_LOG_INFO, "diza %u agree merge account iRet %d", uiReqId, iRet);
    return iRet;
}

// Adopts an identity without any login request, so it takes effect before the call returns. It
// expires the group list as AfterSignIn does, but asks for no IoT status and posts no reload.
int NQ_SetUserLoginInfByQrcode(const char *pcUserToken, const char *pcUserId) {
    if (pcUserToken == nullptr || pcUserId == nullptr) {
        return -1;
    }
    Acc_AdoptOwner(pcUserId, pcUserToken);
    Cfg_ExpireGroupSync_Impl(1);
    HandToLink(0, pcUserToken);
    return 0;
}

// Gives the link a production-line token with the suspended flag set to 1. It bypasses
// Acc_AdoptOwner, so no group, order or behaviour files are loaded.
int NQ_SetLocalProduceUsrToken(const char *pcUserToken) {
    if (pcUserToken == nullptr) {
        return -1;
    }
    HandToLink(1, pcUserToken);
    Cfg_SwitchUserData("");
    Cfg_SetOwnerTokenInf_Impl("", pcUserToken);
    return 0;
}
