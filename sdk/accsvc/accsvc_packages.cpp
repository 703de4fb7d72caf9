// Account services after sign-in: charge, SMS, device and 4G card packages, the bind code, account removal, another
// user's card, the password change, PTZ picture removal, people counting, WeChat, event resources and the PaaS token.
#include <cstring>

#include "accsvc/accsvc.h"
#include "cfg/cfg_task.h"
#include "transport/nq_core.h"

namespace {

// Sends account requests to the server and hands the answers to registered callbacks. A public
// function gives Request a command class, a command number, a receive handler and a lambda that
// fills the body; the handler later gets the same request id with the parsed answer. It looks up
// the request's node, reads code and body, runs a callback, and only then frees the lists, the
// message and the node, so a callback must copy what it wants to keep. Handlers built on
// Acc_RspNode stay silent without a node, while those built on NQ_FindUsrReqNode still report.
stru_ACCSVC_CALLBACKS Callbacks() {
    stru_ACCSVC_CALLBACKS cb;
    AccSvc_GetCallbacks(&cb);
    return cb;
}

// Some results go out through this second table and others through the one above, so a new handler
// has to pick the table that holds its callback. Both are copied out, so a handler's null check
// and its call use the same pointer even if the registration changes in between.
stru_ACCOUNT_CALLBACKS SeamCallbacks() {
    stru_ACCOUNT_CALLBACKS cb;
    Account_GetCallbacks(&cb);
    return cb;
}

// Closes an answer whose node was found. It has to be the handler's last step, because neither the
// message nor the node may be used afterwards; the code is passed by value, so it can still be
// logged.
void End(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, stru_NQ_USR_REQ_NODE *n, int iCode) {
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d", uiReqId, iCode);
}

// One request of the user pool: node, envelope, body filled by the caller's lambda, send. -1 when it can't go.
template <typename F>
int Request(uint32_t uiReqId, uint8_t ucCmdClass, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb, bool bBody, F fill) {
    // The node is taken first, so a request that can't get one builds no envelope and sends
    // nothing.
    stru_NQ_USR_REQ_NODE *n = NQ_AllocUsrReqNode(uiReqId);
    if (n == nullptr) {
        return -1;
    }
    ST_KESTA_JSON *e = Acc_ReqEnvelope(ucCmdClass, ucCmd, uiReqId);
    // A null envelope only skips the lambda: it still goes to AccSvc_SendUsr together with the
    // node, and neither is released here. The lambda runs before Request returns, which is why the
    // callers may capture arguments and local buffers by reference.
    if (e != nullptr) {
        // Without bBody the lambda's second argument is null, so a lambda that adds body keys
        // needs bBody set.
        fill(e, bBody ? Acc_ReqBody(e) : nullptr);
    }
    return AccSvc_SendUsr(uiReqId, e, ucCmdClass, ucCmd, pfunCb, n);
}

// NqCore_GetAuthInfo fills the company id and the app id together, so the unwanted company id goes
// to a local buffer and is dropped. uiSize is the full size of pcApp with room for the terminator.
void AppId(char *pcApp, uint32_t uiSize) {
    char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
    NqCore_GetAuthInfo(acCompany, sizeof(acCompany), pcApp, uiSize);
}

// Common part of the two package answers. bDevice only chooses which extra fields
// AccSvc_ReadPackages takes from each package; the callback is the same for both, so the receiver
// can tell them apart only by request id.
int RecvPackages(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, bool bDevice) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    stru_QUIL_LIST struList = {};
    int iAuto = 0;
    int iDay = 0;
    int iEvent = 0;
    // On any other code the three flags stay 0 and the list stays empty, yet the callback still
    // runs and still gets a valid list pointer.
    if (iCode == 0) {
        iAuto = AccSvc_Int(b, "AutoPayStatus");
        iDay = AccSvc_Int(b, "DayExpireFlag");
        iEvent = AccSvc_Int(b, "EventExpireFlag");
        AccSvc_ReadPackages(b, bDevice ? 1 : 0, &struList);
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunChargelist != nullptr) {
        cb.pfunChargelist(uiReqId, iAuto, iDay, iEvent, &struList, iCode);
    }
    // The plain list release isn't enough here, since package nodes own a heap text and lists of
    // their own. The list head is on this stack frame, so it ends with the call as well.
    AccSvc_FreePackages(&struList);
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

int RecvOwnerPackages(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) { return RecvPackages(uiReqId, pstruMsg, false); }
int RecvDevPackages(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) { return RecvPackages(uiReqId, pstruMsg, true); }

// The two counts are read only when the code is 0 and there is a body; otherwise the callback gets
// 0 and 0, and only the code tells a failure from an empty package.
int RecvSms(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    bool bRead = iCode == 0 && b != nullptr;
    stru_ACCOUNT_CALLBACKS cb = SeamCallbacks();
    if (cb.pfunSmsPackages != nullptr) {
        cb.pfunSmsPackages(uiReqId, bRead ? AccSvc_Int(b, "Total") : 0, bRead ? AccSvc_Int(b, "Remain") : 0, iCode);
    }
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

// Reads the fields whatever the code is, so the receiver has to check the code, which comes second
// here and not last as in the SMS callback.
int RecvCardPackages(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    // A missing body is only logged. The callback still runs, so the request gets its answer.
    if (b == nullptr) {
        ACCSVC_LOG(QUIL_LOG_ERR, "diza %u recv body is null code %d", uiReqId, iCode);
    }
    stru_ACCOUNT_CALLBACKS cb = SeamCallbacks();
    if (cb.pfunCardPackages != nullptr) {
        // The two amounts are read as 64-bit values, unlike the counts of the SMS packages;
        // narrowing them would cut large amounts.
        cb.pfunCardPackages(uiReqId, iCode, AccSvc_Int(b, "Status"), AccSvc_U64(b, "Total"), AccSvc_U64(b, "Remain"),
                            Acc_JsonText(b, "ExpireDate"), AccSvc_Int(b, "PlatCard"), AccSvc_Int(b, "BuyFlag"),
                            AccSvc_Int(b, "PendFlag"));
    }
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

// The bind code and its lifetime are read whatever the code is. The text may be null, so the
// receiver has to test it as well as the code.
int RecvBindCode(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    stru_ACCOUNT_CALLBACKS cb = SeamCallbacks();
    if (cb.pfunBindCode != nullptr) {
        cb.pfunBindCode(uiReqId, AccSvc_TextOrNull(b, "BindCode"), AccSvc_Int(b, "LifeTime"), iCode);
    }
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

int RecvDeleteAccount(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    // The result is reported before the sign-out below, so the receiver hears of the removal while
    // the sign-in has not yet been ended by this handler. A non-zero code leaves the sign-in as it
    // is.
    Acc_CallCommonRsp(uiReqId, iCode);
    if (iCode == 0) {
        // The account is gone: sign the owner out as the log-out answer does.
        CfgTaskAcc_EndSignIn();
    }
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

// Reports even when the request's node is gone: the code is then -1 and the card stays zeroed. The
// callback gets a valid card pointer in every case, so the code alone says whether the card was
// read.
int RecvVCard(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USER_VCARD struCard = {};
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, -1) : -1;
    if (n != nullptr && iCode == 0) {
        AccSvc_ReadVCard(AccSvc_Body(pstruMsg), &struCard);
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunVcard != nullptr) {
        cb.pfunVcard(uiReqId, &struCard, iCode);
    }
    Kesta_Json_Delete(pstruMsg);
    // The node may be null here, as the lookup above doesn't end the handler. That is also why
    // this handler doesn't go through End.
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

// There is no callback of its own for the removal; the result goes to the common answer callback,
// where the request id is the only link to the picture.
int RecvPtzJpg(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, -1);
    Acc_CallCommonRsp(uiReqId, iCode);
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

int RecvHumCount(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    stru_QUIL_LIST struList = {};
    if (iCode == 0) {
        AccSvc_ReadHumCount(AccSvc_Body(pstruMsg), &struList);
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunHumCount != nullptr) {
        cb.pfunHumCount(uiReqId, &struList, iCode);
    }
    // Count nodes own nothing further, so no inner release function is passed.
    AccSvc_FreeList(&struList, nullptr);
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

// With no node, the code is forced to -1 and the body to null, so nothing from an answer that
// matches no request reaches the callback as data.
int RecvWechatQr(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, 0) : -1;
    ST_KESTA_JSON *b = n != nullptr ? AccSvc_Body(pstruMsg) : nullptr;
    stru_ACCOUNT_CALLBACKS cb = SeamCallbacks();
    if (cb.pfunWechatQrCode != nullptr) {
        cb.pfunWechatQrCode(uiReqId, AccSvc_TextOrNull(b, "QRCodeUrl"), AccSvc_TextOrNull(b, "Ticket"),
                            AccSvc_Int(b, "ExpireSeconds"), iCode);
    }
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

// Follows the same no-node rule as the QR code answer, and also turns the "Content" object back
// into text for the callback.
int RecvWechatStatus(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, 0) : -1;
    ST_KESTA_JSON *b = n != nullptr ? AccSvc_Body(pstruMsg) : nullptr;
    ST_KESTA_JSON *pstruContent = Kesta_Json_GetObjectItem(b, "Content");
    // The printed text is a separate allocation that must be returned through Kesta_Json_DePrint
    // after the callback. It is null when the answer has no "Content", and the receiver has to
    // expect that.
    char *pcContent = pstruContent != nullptr ? Kesta_Json_Print(pstruContent) : nullptr;
    stru_ACCOUNT_CALLBACKS cb = SeamCallbacks();
    if (cb.pfunWechatFollowStatus != nullptr) {
        cb.pfunWechatFollowStatus(uiReqId, AccSvc_TextOrNull(b, "WechatOpenID"), AccSvc_Int(b, "Status"), pcContent,
                                  iCode);
    }
    Kesta_Json_DePrint(pcContent);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

int RecvWechatPush(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    int iCode = n != nullptr ? AccSvc_Code(pstruMsg, 0) : -1;
    Acc_CallCommonRsp(uiReqId, iCode);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

// The code is taken from the message even when the node is missing, unlike in the WeChat handlers.
// The list pointer is therefore the real sign of data: with code 0 but no node, the callback gets
// code 0 and a null list.
int RecvResources(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = NQ_FindUsrReqNode(uiReqId);
    int iCode = AccSvc_Code(pstruMsg, -1);
    stru_QUIL_LIST struList = {};
    bool bList = n != nullptr && iCode == 0;
    if (bList) {
        AccSvc_ReadResources(AccSvc_Body(pstruMsg), &struList);
    }
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunResource != nullptr) {
        // A null list means nothing was read, while an empty list means that the answer held no
        // resources.
        cb.pfunResource(uiReqId, bList ? &struList : nullptr, iCode);
    }
    AccSvc_FreeList(&struList, nullptr);
    Kesta_Json_Delete(pstruMsg);
    NQ_ReleaseUsrReqNode(n);
    return 0;
}

int RecvPaasToken(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    stru_NQ_USR_REQ_NODE *n = Acc_RspNode(uiReqId, pstruMsg);
    if (n == nullptr) {
        return 0;
    }
    int iCode = AccSvc_Code(pstruMsg, 0);
    // A failed answer gives a null body, so no token, lifetime or host is taken from it even if
    // the server sent some.
    ST_KESTA_JSON *b = iCode == 0 ? AccSvc_Body(pstruMsg) : nullptr;
    stru_ACCSVC_CALLBACKS cb = Callbacks();
    if (cb.pfunPaasToken != nullptr) {
        cb.pfunPaasToken(uiReqId, iCode, AccSvc_TextOrNull(b, "AccessToken"), AccSvc_Int(b, "AccessTokenExpires"),
                         AccSvc_TextOrNull(b, "PaasHost"));
    }
    End(uiReqId, pstruMsg, n, iCode);
    return 0;
}

}  // namespace

int NQ_GetOwnerChargePackages(uint32_t uiReqId) {
    int iRet = Request(uiReqId, 0x33, 0x26, RecvOwnerPackages, true,
                       [](ST_KESTA_JSON *, ST_KESTA_JSON *b) { Acc_JsonAddNum(b, "PackType", 0); });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get owner charge packages iret %d", uiReqId, iRet);
    return iRet;
}

// Sends no body, so the lambda is empty; the envelope says everything.
int NQ_GetUsrSMSPackages(uint32_t uiReqId) {
    int iRet = Request(uiReqId, 0x33, 0x3A, RecvSms, false, [](ST_KESTA_JSON *, ST_KESTA_JSON *) {});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get sms packages iret %d", uiReqId, iRet);
    return iRet;
}

// Splits the peer DID into the device id and a channel before anything is allocated, so a null or
// malformed DID returns -1 with no node to clean up and no callback to wait for.
int NQ_UsrGetDevPackages(uint32_t uiReqId, const char *pcDid, uint32_t uiRegionId, uint32_t uiLanguage) {
    char acDid[33] = {0};
    int32_t iChannel = -1;
    if (pcDid == nullptr || NQ_SplitPeerDid(pcDid, acDid, &iChannel) != 0) {
        return -1;
    }
    int iRet = Request(uiReqId, 0x33, 0xC2, RecvDevPackages, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "DID", acDid);
        // -1 is the starting value and means that the DID named no channel, so the key is left
        // out. Channel 0 is a real value and is sent: iChannel 0 gives "ChannelNum" 0.
        if (iChannel != -1) {
            Acc_JsonAddNum(b, "ChannelNum", iChannel);
        }
        Acc_JsonAddNum(b, "Language", uiLanguage);
        Acc_JsonAddNum(b, "RegionID", uiRegionId);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get device %s packages iret %d", uiReqId, pcDid, iRet);
    return iRet;
}

// The DID goes out whole, without the split or the null check that NQ_UsrGetDevPackages makes.
int NQ_UsrGet4GCardPackages(uint32_t uiReqId, const char *pcDid) {
    int iRet = Request(uiReqId, 0x33, 0x3C, RecvCardPackages, true,
                       [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) { Acc_JsonAddText(b, "DID", pcDid); });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get 4g card packages iret %d", uiReqId, iRet);
    return iRet;
}

// The request id comes second here, while the other requests of this group take it first.
int NQ_GetBindCode(const char *pcGid, uint32_t uiReqId) {
    int iRet = Request(uiReqId, 0x41, 0x28, RecvBindCode, true,
                       [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) { Acc_JsonAddText(b, "GID", pcGid); });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get bind code iret %d", uiReqId, iRet);
    return iRet;
}

// Returns once the request is handed over; the sign-out happens later in RecvDeleteAccount, and
// only if the server answers 0.
int NQ_DeleteUsrAccount(uint32_t uiReqId) {
    int iRet = Request(uiReqId, 0x41, 0x2A, RecvDeleteAccount, false, [](ST_KESTA_JSON *, ST_KESTA_JSON *) {});
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u delete account iret %d", uiReqId, iRet);
    return iRet;
}

int NQ_GetUserVCardInfoFromServer(uint32_t uiReqId, const char *pcUserId) {
    int iRet = Request(uiReqId, 0x37, 0x32, RecvVCard, true,
                       [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) { Acc_JsonAddText(b, "Userid", pcUserId); });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get user vcard iret %d", uiReqId, iRet);
    return iRet;
}

// The new password comes before the old one in the parameter list. Both are plain char pointers,
// so swapped arguments would still compile. The answer goes to the shared NQ_UserProcCommonRsp and
// not to a handler from this group.
int NQ_UserModifyPswdByPswd(uint32_t uiReqId, const char *pcNewPassword, const char *pcOldPassword) {
    int iRet = Request(uiReqId, 0x41, 0x2C, NQ_UserProcCommonRsp, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        char acCompany[NQ_AUTH_ID_LEN + 1] = {0};
        char acApp[NQ_AUTH_ID_LEN + 1] = {0};
        // Both ids are needed in this body, so the AppId helper, which drops the company id,
        // doesn't fit.
        NqCore_GetAuthInfo(acCompany, sizeof(acCompany), acApp, sizeof(acApp));
        Acc_JsonAddText(b, "CompanyID", acCompany);
        Acc_JsonAddText(b, "AppID", acApp);
        Acc_JsonAddText(b, "OldPassword", pcOldPassword);
        Acc_JsonAddText(b, "Password", pcNewPassword);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u modify password iret %d", uiReqId, iRet);
    return iRet;
}

int NQ_UserDeletePtzJpg(uint32_t uiReqId, const char *pcDid, const char *pcFileId) {
    int iRet = Request(uiReqId, 0x36, 0x1A, RecvPtzJpg, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "DID", pcDid);
        Acc_JsonAddText(b, "FileID", pcFileId);
        // Fixed for this request; the caller can't choose another file type.
        Acc_JsonAddNum(b, "FileType", 5);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u delete ptz jpg iret %d", uiReqId, iRet);
    return iRet;
}

// The only request here whose lambda uses the envelope too, which is why Request passes both
// objects to it. The time texts are sent as given, without a check of their form or order.
int NQ_UsrGetHumCntNum(uint32_t uiReqId, const char *pcDid, const char *pcStartTime, const char *pcEndTime,
                       uint32_t uiStaCycle, uint32_t uiStaType) {
    int iRet = Request(uiReqId, 0x33, 0x86, RecvHumCount, true, [&](ST_KESTA_JSON *e, ST_KESTA_JSON *b) {
        // The statistics keys stand in the envelope, beside METHOD and SEQID.
        Acc_JsonAddNum(e, "StaCycle", uiStaCycle);
        Acc_JsonAddNum(e, "StaType", uiStaType);
        Acc_JsonAddText(b, "DID", pcDid);
        Acc_JsonAddText(b, "StartTime", pcStartTime);
        Acc_JsonAddText(b, "EndTime", pcEndTime);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get human count iret %d", uiReqId, iRet);
    return iRet;
}

int NQ_GetWechatQrCode(uint32_t uiReqId, const char *pcUserId, const char *pcWechatAppId) {
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    AppId(acApp, sizeof(acApp));
    int iRet = Request(uiReqId, 0x41, 0x40, RecvWechatQr, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "UID", pcUserId);
        Acc_JsonAddText(b, "WeChatAppID", pcWechatAppId);
        // The key is written "APPID" in the WeChat requests but "AppID" in the password, resource
        // and token requests.
        Acc_JsonAddText(b, "APPID", acApp);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get wechat qrcode iret %d", uiReqId, iRet);
    return iRet;
}

int NQ_GetWechatFollowStatus(uint32_t uiReqId, const char *pcUserId) {
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    AppId(acApp, sizeof(acApp));
    int iRet = Request(uiReqId, 0x41, 0x42, RecvWechatStatus, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "UID", pcUserId);
        Acc_JsonAddText(b, "APPID", acApp);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get wechat follow status iret %d", uiReqId, iRet);
    return iRet;
}

// iStatus is sent unchanged, and the answer carries no data, so only its code is reported.
int NQ_SetWechatPushFlag(uint32_t uiReqId, const char *pcUserId, int iStatus) {
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    AppId(acApp, sizeof(acApp));
    int iRet = Request(uiReqId, 0x41, 0x44, RecvWechatPush, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "UID", pcUserId);
        Acc_JsonAddNum(b, "Status", iStatus);
        Acc_JsonAddText(b, "APPID", acApp);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u set wechat push flag iret %d", uiReqId, iRet);
    return iRet;
}

// The event list is read before the function returns, so the caller keeps ownership and may free
// it afterwards.
int NQ_GetResourceByEventID(uint32_t uiReqId, stru_QUIL_LIST *pstruEvents) {
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    AppId(acApp, sizeof(acApp));
    int iRet = Request(uiReqId, 0x41, 0x4E, RecvResources, true, [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "AppID", acApp);
        Acc_JsonAddNum(b, "Language", Cfg_GetLocalLanguage());
        ST_KESTA_JSON *a = AccSvc_AddArray(b, "EventIDs");
        AccSvc_ForEach(pstruEvents, [](void *pv, void *pvArr) {
            char acId[16];
            // Event ids travel as decimal texts: id 1207 is added as "1207". The longest 32-bit
            // value, -2147483648, takes 11 characters and a terminator, so 16 bytes are enough.
            Quil_Snprintf(acId, sizeof(acId), "%d", static_cast<stru_NQ_EVENT_ID_ENTRY *>(pv)->iEventId);
            AccSvc_ArrayAddText(static_cast<ST_KESTA_JSON *>(pvArr), acId);
        }, a);
    });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get event resources iret %d", uiReqId, iRet);
    return iRet;
}

// The app id is the only input; the token, its lifetime and the host come back through
// RecvPaasToken.
int NQ_GetPaasPlatAccessToken(uint32_t uiReqId) {
    char acApp[NQ_AUTH_ID_LEN + 1] = {0};
    AppId(acApp, sizeof(acApp));
    int iRet = Request(uiReqId, 0x41, 0x68, RecvPaasToken, true,
                       [&](ST_KESTA_JSON *, ST_KESTA_JSON *b) { Acc_JsonAddText(b, "AppID", acApp); });
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u get paas access token iret %d", uiReqId, iRet);
    return iRet;
}
