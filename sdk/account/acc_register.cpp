// Registration, verify codes, passwords, account lookup and binding a mobile number or e-mail address.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "account/acc_store.h"
#include "transport/nq_core.h"

namespace {

// Goes into both the envelope and the send call of each request made through Send.
constexpr uint8_t kClass = 0x41;
// The SDK version as the platform knows it for these requests: 0x3140000.
constexpr double kSdkVersion = 51642368;

// One BODY member: a text (left out when NULL) or a number sent as a decimal text.
struct Member {
    // Key and text are borrowed, not copied, so they must stay valid until Send returns.
    const char *pcKey;
    const char *pcText;
    double dNum;
    // Decides which of the two values Send uses; the other one is ignored.
    bool bNum;
};
Member Text(const char *k, const char *v) { return {k, v, 0, false}; }
Member Num(const char *k, double v) { return {k, nullptr, v, true}; }

// Guards g_pfunTypes only. It is held just to read or replace the pointer, not during the
// callback.
std::mutex g_cbMutex;
PFUN_NQ_SupportAccoutTypList g_pfunTypes;

// Builds the envelope with the members in order and sends it; the node is the request's. 0 queued, -1 not.
int Send(uint32_t uiReqId, uint8_t ucCmd, bool bUnAuth, bool bIds, std::initializer_list<Member> members,
         PFUN_TRAS_RSP_CB pfunCb, stru_NQ_USR_REQ_NODE *pstruNode) {
    // Callers pass the result of NQ_AllocUsrReqNode straight in, so a failed allocation ends here,
    // before any message is built.
    if (pstruNode == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *pstruMsg = Acc_ReqEnvelope(kClass, ucCmd, uiReqId);
    ST_KESTA_JSON *b = Acc_ReqBody(pstruMsg);
    // Starts as 1 when there is no body. That skips the ids and the members and leads straight to
    // the clean-up below.
    int e = b == nullptr;
    // The ids go in front of the members. The password change and the two bind requests leave them
    // out.
    if (bIds && e == 0) {
        char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
        char acApp[NQ_AUTH_ID_LEN + 1] = {0};
        NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
        e |= Acc_JsonAddText(b, "CompanyID", acCompany);
        e |= Acc_JsonAddText(b, "AppID", acApp);
    }
    for (const Member &m : members) {
        // Stops at the first failure, since an incomplete body is not sent.
        if (e != 0) {
            break;
        }
        if (m.bNum) {
            e |= Acc_JsonAddNum(b, m.pcKey, m.dNum);
        } else if (m.pcText != nullptr) {
            e |= Acc_JsonAddText(b, m.pcKey, m.pcText);
        }
    }
    // Frees the node as well as the message, so a caller that gets -1 has nothing to clean up and
    // must not touch its node again.
    if (e != 0) {
        Kesta_Json_Delete(pstruMsg);
        NQ_ReleaseUsrReqNode(pstruNode);
        return -1;
    }
    // From here on the message and the node are left to Acc_ReqSend. The callers release neither,
    // whatever the result.
    return Acc_ReqSend(uiReqId, pstruMsg, kClass, ucCmd, bUnAuth ? 1 : 0, pfunCb, pstruNode);
}

// Used for the log lines, where a null for %s would be undefined. The request still gets the
// original pointer, so that a null text is left out of the body instead of being sent empty.
const char *Safe(const char *pc) { return pc != nullptr ? pc : ""; }

// Frees a list of account types built for the callback.
void FreeTypes(stru_QUIL_LIST *pstruList) {
    void *p = nullptr;
    // Each entry was one allocation with its list node inside, and the list returns the entry
    // given to Quil_list_NodeInit, so a single free is enough.
    while ((p = Quil_list_NodeRmvHead(pstruList)) != nullptr) {
        free(p);
    }
}

// Adds nothing unless the member is an array. When memory runs out it stops, and the list keeps
// the entries added so far.
void AppendTypes(stru_QUIL_LIST *pstruList, const ST_KESTA_JSON *pstruArr) {
    int n = Kesta_Json_GetType(pstruArr) == KESTA_JSON_ARRAY ? Kesta_Json_GetArraySize(pstruArr) : 0;
    for (int i = 0; i < n; ++i) {
        auto *p = static_cast<stru_NQ_ACCOUNT_TYPE_NODE *>(Quil_MallocClr(sizeof(stru_NQ_ACCOUNT_TYPE_NODE)));
        if (p == nullptr) {
            return;
        }
        p->uiAccountType = static_cast<uint32_t>(Acc_JsonInt(Kesta_Json_GetArrayItem(pstruArr, i), "AccountType"));
        // Stores the entry itself as the node's data; FreeTypes gets this pointer back and frees
        // it.
        Quil_list_NodeInit(&p->struNode, p);
        Quil_List_NodeAddTail(pstruList, &p->struNode);
    }
}

// Hands BODY compactly to the common answer-with-body callback (NULL when absent).
void CallWithBody(uint32_t uiReqId, int iCode, const ST_KESTA_JSON *pstruBody) {
    char *pcText = pstruBody != nullptr ? Kesta_Json_Print(pstruBody) : nullptr;
    stru_NQ_ANSWER_CALLBACKS struCb;
    NqCore_GetAnswerCallbacks(&struCb);
    if (struCb.pfunCommonWithParas != nullptr) {
        struCb.pfunCommonWithParas(uiReqId, iCode, pcText);
    }
    // The text lives only as long as the callback, so the application must copy what it wants to
    // keep.
    Kesta_Json_DePrint(pcText);
}

// Looks the node up itself instead of using Acc_RspNode, because it has to go on without one. A
// cancelled request then reaches the application with code -1 and two empty lists.
int NQ_RecvRegistAccoutTypesRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_FindUsrReqNode(uiReqId);
    int iCode = -1;
    stru_QUIL_LIST struRegister = {};
    stru_QUIL_LIST struLogin = {};
    if (pstruNode != nullptr) {
        iCode = Acc_RspCode(pstruMsg);
        // Any other code leaves both lists empty, but the callback is still called with them.
        if (iCode == 0) {
            ST_KESTA_JSON *b = Kesta_Json_GetObjectItem(pstruMsg, "BODY");
            AppendTypes(&struRegister, Kesta_Json_GetObjectItem(b, "RegistAccountTypes"));
            AppendTypes(&struLogin, Kesta_Json_GetObjectItem(b, "LoginAccountTypes"));
        }
    }
    PFUN_NQ_SupportAccoutTypList pfunCb = nullptr;
    {
        // The pointer is copied and the lock released before the call, so the callback may call
        // NQ_SetSupportAccoutTypListCBFunc without blocking itself.
        std::lock_guard<std::mutex> lock(g_cbMutex);
        pfunCb = g_pfunTypes;
    }
    // The application hears of a cancelled request too: it waits for this answer to show its sign-up page.
    if (pfunCb != nullptr) {
        pfunCb(uiReqId, &struRegister, &struLogin, iCode);
    }
    // The lists belong to this function and are gone once the callback returns; the application
    // must copy the types it needs.
    FreeTypes(&struRegister);
    FreeTypes(&struLogin);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(pstruNode);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

int NQ_UserProcGetAccountInfRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = Acc_RspNode(uiReqId, pstruMsg);
    // Without a node the application hears nothing, and the message is left to Acc_RspNode.
    if (pstruNode == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    const char *pcUid = Acc_JsonText(Kesta_Json_GetObjectItem(pstruMsg, "BODY"), "UID");
    stru_ACCOUNT_CALLBACKS struCb;
    Account_GetCallbacks(&struCb);
    if (struCb.pfunAccountInfo != nullptr) {
        struCb.pfunAccountInfo(uiReqId, pcUid, iCode);
    }
    // The clean-up comes after the callback, because pcUid was read from the message that is
    // deleted here.
    NQ_ReleaseUsrReqNode(pstruNode);
    Kesta_Json_Delete(pstruMsg);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

// For a cancelled request the callback is skipped but the message is still deleted. The body is
// passed on only with code 0, while NQ_UserProcBindPhoneOrEmailRsp passes it with any code.
int NQ_UserProcCheckVerifyCodeValidityRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_FindUsrReqNode(uiReqId);
    int iCode = Acc_RspCode(pstruMsg);
    if (pstruNode != nullptr) {
        CallWithBody(uiReqId, iCode, iCode == 0 ? Kesta_Json_GetObjectItem(pstruMsg, "BODY") : nullptr);
        NQ_ReleaseUsrReqNode(pstruNode);
    }
    Kesta_Json_Delete(pstruMsg);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

int NQ_UserProcBindPhoneOrEmailRsp(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *pstruNode = Acc_RspNode(uiReqId, pstruMsg);
    if (pstruNode == nullptr) {
        return 0;
    }
    int iCode = Acc_RspCode(pstruMsg);
    // The number or address comes from the node, where the bind request left it, not from the
    // answer. It is stored before the callback, so an application that reads the account there
    // sees the new value, and before the node is released.
    if (iCode == 0) {
        Cfg_CopyBoundAccounts(pstruNode);
    }
    CallWithBody(uiReqId, iCode, Kesta_Json_GetObjectItem(pstruMsg, "BODY"));
    NQ_ReleaseUsrReqNode(pstruNode);
    Kesta_Json_Delete(pstruMsg);
    ACC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d ", uiReqId, iCode);
    return 0;
}

}  // namespace

// Recognises the request by its answer handler. Only the account type list gives 1, since its
// handler also reports a cancelled request.
int Acc_KeepOnCancel(PFUN_TRAS_RSP_CB pfunCb) { return pfunCb == NQ_RecvRegistAccoutTypesRsp ? 1 : 0; }

// Replaces the earlier callback. Null switches the report off, as the handler tests for it.
int NQ_SetSupportAccoutTypListCBFunc(PFUN_NQ_SupportAccoutTypList pfunCb) {
    std::lock_guard<std::mutex> lock(g_cbMutex);
    g_pfunTypes = pfunCb;
    return 0;
}

// A null or empty country leaves CountryCode out of the body altogether.
int NQ_GetSupportAccoutTypList(uint32_t uiReqId, const char *pcCountry) {
    int iRet = Send(uiReqId, 0x54, true, true,
                    {Num("ConfType", 3), Text("CountryCode", (pcCountry != nullptr && pcCountry[0]) ? pcCountry : nullptr)},
                    NQ_RecvRegistAccoutTypesRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u get support regist accout types iRet %d", uiReqId, iRet);
    return iRet;
}

// In these requests AccountType 2 goes with a mobile number and 1 with an e-mail address.
int NQ_GetVerifyCodeByMobile(uint32_t uiReqId, const char *pcMobile, uint32_t uiBusiType, uint32_t uiPlatform,
                             uint32_t uiLanguage) {
    char acAppVersion[NQ_APP_VERSION_LEN + 1] = {0};
    // The version sits in a local buffer, which is enough because Send has built the message
    // before it returns.
    NqCore_GetAppVersion(acAppVersion, sizeof(acAppVersion));
    int iRet = Send(uiReqId, 0x1A, true, true,
                    {Num("AccountType", 2), Text("Account", pcMobile), Num("BusiType", uiBusiType),
                     Num("Language", uiLanguage), Num("VerifyPlatform", uiPlatform), Num("SdkVersion", kSdkVersion),
                     Text("AppVersion", acAppVersion)},
                    NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u get verify code by mobile %s platform %u iRet %d", uiReqId, Safe(pcMobile),
            uiPlatform, iRet);
    return iRet;
}

// Same command as for a mobile number, but without the platform and version members.
int NQ_GetVerifyCodeByEmail(uint32_t uiReqId, const char *pcEmail, uint32_t uiBusiType, uint32_t uiLanguage) {
    int iRet = Send(uiReqId, 0x1A, true, true,
                    {Num("AccountType", 1), Text("Account", pcEmail), Num("BusiType", uiBusiType),
                     Num("Language", uiLanguage)},
                    NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u get verify code by email %s iRet %d", uiReqId, Safe(pcEmail), iRet);
    return iRet;
}

// Platform 0 sends neither the verify code nor the platform, even if a code was given. Only the
// chosen branch is evaluated, so just one request node is taken.
int NQ_RegistByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword, const char *pcVerifyCode,
                      uint32_t uiPlatform) {
    int iRet = uiPlatform != 0
                   ? Send(uiReqId, 0x12, true, true,
                          {Num("AccountType", 2), Text("Account", pcMobile), Text("Password", pcPassword),
                           Text("VerifyCode", pcVerifyCode), Num("VerifyPlatform", uiPlatform)},
                          NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId))
                   : Send(uiReqId, 0x12, true, true,
                          {Num("AccountType", 2), Text("Account", pcMobile), Text("Password", pcPassword)},
                          NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u regist by mobile %s iRet %d", uiReqId, Safe(pcMobile), iRet);
    return iRet;
}

// Follows the same rule for platform 0 as NQ_RegistByMobile.
int NQ_RegistByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword, const char *pcVerifyCode,
                     uint32_t uiPlatform) {
    int iRet = uiPlatform != 0
                   ? Send(uiReqId, 0x12, true, true,
                          {Num("AccountType", 1), Text("Account", pcEmail), Text("Password", pcPassword),
                           Num("VerifyPlatform", uiPlatform), Text("VerifyCode", pcVerifyCode)},
                          NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId))
                   : Send(uiReqId, 0x12, true, true,
                          {Num("AccountType", 1), Text("Account", pcEmail), Text("Password", pcPassword)},
                          NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u regist by email %s iRet %d", uiReqId, Safe(pcEmail), iRet);
    return iRet;
}

// Sends the platform even when it is 0, unlike the registration.
int NQ_RestPasswordByMobile(uint32_t uiReqId, const char *pcMobile, const char *pcPassword, const char *pcVerifyCode,
                            uint32_t uiPlatform) {
    int iRet = Send(uiReqId, 0x1C, true, true,
                    {Num("AccountType", 2), Text("Account", pcMobile), Text("Password", pcPassword),
                     Text("VerifyCode", pcVerifyCode), Num("VerifyPlatform", uiPlatform)},
                    NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u mobile %s reset pswd iRet %d", uiReqId, Safe(pcMobile), iRet);
    return iRet;
}

int NQ_RestPasswordByEmail(uint32_t uiReqId, const char *pcEmail, const char *pcPassword, const char *pcVerifyCode) {
    int iRet = Send(uiReqId, 0x1C, true, true,
                    {Num("AccountType", 1), Text("Account", pcEmail), Text("Password", pcPassword),
                     Text("VerifyCode", pcVerifyCode)},
                    NQ_UserProcCommonRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u email %s reset pswd iRet %d", uiReqId, Safe(pcEmail), iRet);
    return iRet;
}

int NQ_GetAccountInfoByMobile(uint32_t uiReqId, const char *pcMobile) {
    int iRet = Send(uiReqId, 0x26, true, true, {Num("AccountType", 2), Text("Account", pcMobile)},
                    NQ_UserProcGetAccountInfRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u get accountInf by phone %s iRet %d", uiReqId, Safe(pcMobile), iRet);
    return iRet;
}

// Takes the address first and the request id second, the other way round from the other requests
// here.
int NQ_GetAccountInfoByEmail(const char *pcEmail, uint32_t uiReqId) {
    int iRet = Send(uiReqId, 0x26, true, true, {Num("AccountType", 1), Text("Account", pcEmail)},
                    NQ_UserProcGetAccountInfRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u get accountInf by email %s iRet %d", uiReqId, Safe(pcEmail), iRet);
    return iRet;
}

// The caller gives the account type, so one function serves both kinds of account. It is sent as
// an authenticated request and still carries the company and app ids.
int NQ_CheckVerifyCodeValidity(uint32_t uiReqId, const char *pcVerifyCode, uint32_t uiType, const char *pcAccount) {
    int iRet = Send(uiReqId, 0x32, false, true,
                    {Num("AccountType", uiType), Text("Account", pcAccount), Text("VerifyCode", pcVerifyCode)},
                    NQ_UserProcCheckVerifyCodeValidityRsp, NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u check verify code iRet %d", uiReqId, iRet);
    return iRet;
}

// The body names no account, and the request is not sent as unauthenticated like the password
// resets above.
int NQ_UserModifyPassword(uint32_t uiReqId, const char *pcBussVerifyCode, const char *pcPassword) {
    int iRet = Send(uiReqId, 0x2E, false, false,
                    {Text("BussVerifyCode", pcBussVerifyCode), Text("Password", pcPassword)}, NQ_UserProcCommonRsp,
                    NQ_AllocUsrReqNode(uiReqId));
    ACC_LOG(QUIL_LOG_INFO, "diza %u modify password iRet %d", uiReqId, iRet);
    return iRet;
}

// The node is taken first so that the number is in it before Send: the answer handler reads it
// from there, and after Send the node is no longer this function's to touch. A null node is passed
// on and makes Send return -1.
int NQ_BindMobile(uint32_t uiReqId, const char *pcMobile, const char *pcVerifyCode, uint32_t uiPlatform) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_AllocUsrReqNode(uiReqId);
    if (pstruNode != nullptr) {
        Acc_CopyText(pstruNode->acMobile, sizeof(pstruNode->acMobile), pcMobile, 32);
    }
    int iRet = Send(uiReqId, 0x1E, false, false,
                    {Num("AccountType", 2), Text("Account", pcMobile), Text("VerifyCode", pcVerifyCode),
                     Num("VerifyPlatform", uiPlatform)},
                    NQ_UserProcBindPhoneOrEmailRsp, pstruNode);
    ACC_LOG(QUIL_LOG_INFO, "diza %u Bind mobile %s verifyPlatForm %d iRet %d", uiReqId, Safe(pcMobile),
            static_cast<int>(uiPlatform), iRet);
    return iRet;
}

// Works like NQ_BindMobile, but fills acEmail and leaves acMobile alone, so a successful answer
// updates the stored e-mail address.
int NQ_BindEmail(uint32_t uiReqId, const char *pcEmail, const char *pcVerifyCode) {
    stru_NQ_USR_REQ_NODE *pstruNode = NQ_AllocUsrReqNode(uiReqId);
    if (pstruNode != nullptr) {
        Acc_CopyText(pstruNode->acEmail, sizeof(pstruNode->acEmail), pcEmail, 256);
    }
    int iRet = Send(uiReqId, 0x1E, false, false,
                    {Num("AccountType", 1), Text("Account", pcEmail), Text("VerifyCode", pcVerifyCode)},
                    NQ_UserProcBindPhoneOrEmailRsp, pstruNode);
    ACC_LOG(QUIL_LOG_INFO, "diza %u Bind email %s iret %d", uiReqId, Safe(pcEmail), iRet);
    return iRet;
}
