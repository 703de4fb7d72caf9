// The production-line service: work orders and their details, licence codes, test and burn reports, SIM cards of
// cellular devices, the work-order password check and the product configuration. The caller's request id is the
// only state a request keeps.
#include <cstring>
#include <string>

#include "accsvc/accsvc.h"
#include "cmd/cmd_seam.h"

namespace {

// Sends production-line requests, which all share command class 0x39, and turns each answer into
// one callback. A public function names a command and a handler and fills the body in a lambda;
// the handler reads the body into texts, numbers or a list, runs the callback if one is
// registered, frees the list and deletes the message through Done. No pool node is involved, so a
// handler has nothing to look up and reports every answer it gets. Lists and records live only
// during the callback.
stru_ACCSVC_CALLBACKS Callbacks() {
    stru_ACCSVC_CALLBACKS cb;
    AccSvc_GetCallbacks(&cb);
    return cb;
}

// Sends with a null node, so the answer can be matched only by the request id. In contrast to the
// helper of the same name for account requests, the lambda isn't called at all when bBody is
// false, and it gets the body alone. The log joins class and command: command 0x2A is written as
// 392A.
template <typename F>
int Request(uint32_t uiReqId, uint8_t ucCmd, PFUN_TRAS_RSP_CB pfunCb, bool bBody, F fill) {
    ST_KESTA_JSON *e = Acc_ReqEnvelope(0x39, ucCmd, uiReqId);
    if (e != nullptr && bBody) {
        fill(Acc_ReqBody(e));
    }
    // This also runs with a null envelope, so the send call decides what the caller gets back in
    // that case.
    int iRet = AccSvc_Send(uiReqId, e, 0x39, ucCmd, pfunCb, nullptr);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u send 39%02X iret %d", uiReqId, ucCmd, iRet);
    return iRet;
}

// There is no node to release, only the message. Call it after the callback and after the last
// read from the body.
void Done(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg, int iCode) {
    Kesta_Json_Delete(pstruMsg);
    ACCSVC_LOG(QUIL_LOG_INFO, "diza %u recv rsp code %d", uiReqId, iCode);
}

// Serves the requests whose answer is nothing but a code: test notice, SIM binding, password
// check, burn report and licence reset. The receiver can tell them apart only by request id.
int RecvCommon(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    Acc_CallCommonRsp(uiReqId, iCode);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// The callback has no code parameter, so a failed answer without orders looks the same as an empty
// order list; the code is only logged.
int RecvOrderList(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    stru_QUIL_LIST struList = {};
    AccSvc_ReadWorkOrders(AccSvc_Body(pstruMsg), &struList);
    if (PFUN_NQ_OrderList pfun = Callbacks().pfunOrderList) {
        pfun(uiReqId, &struList);
    }
    AccSvc_FreeList(&struList, nullptr);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

int RecvOrderInfo(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    // The detail goes whatever the code: zeroed fields for what the answer lacks.
    stru_NQ_WORK_ORDER_INFO struInfo = {};
    AccSvc_ReadOrderInfo(AccSvc_Body(pstruMsg), &struInfo);
    if (PFUN_NQ_OrderInfo pfun = Callbacks().pfunOrderInfo) {
        pfun(uiReqId, &struInfo);
    }
    // The record itself is on the stack; only its test item and SIM card lists need freeing.
    AccSvc_FreeOrderInfo(&struInfo);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// Both texts are read whatever the code is and may be null, so the receiver should look at the
// code first.
int RecvLicense(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    if (PFUN_NQ_LicenseRsp pfun = Callbacks().pfunLicense) {
        pfun(uiReqId, AccSvc_TextOrNull(b, "CTEI"), AccSvc_TextOrNull(b, "FirmwareAuthID"), iCode);
    }
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// Passes on the counters only. The code goes to the log and not to the receiver.
int RecvProductResult(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    if (PFUN_NQ_ProductResult pfun = Callbacks().pfunProductResult) {
        pfun(uiReqId, AccSvc_Int(b, "SpendTime"), AccSvc_Int(b, "PassedNum"), AccSvc_Int(b, "FailedNum"),
             AccSvc_Int(b, "TotalProduceNum"), AccSvc_Int(b, "CTEITotalNum"), AccSvc_Int(b, "CTEIRemainNum"));
    }
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

int RecvSimList(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    stru_QUIL_LIST struList = {};
    // The reader takes the array itself, so the key is chosen here; the order detail uses the same
    // reader with another key.
    AccSvc_ReadSimIds(AccSvc_Array(AccSvc_Body(pstruMsg), "SIMIDList"), &struList);
    if (PFUN_NQ_SimList pfun = Callbacks().pfunSimList) {
        pfun(uiReqId, &struList);
    }
    AccSvc_FreeList(&struList, nullptr);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// The configuration is passed on as text, unparsed; its checksum is handed over beside it and
// isn't compared here.
int RecvProductCfg(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    ST_KESTA_JSON *b = AccSvc_Body(pstruMsg);
    if (PFUN_NQ_ProductCfg pfun = Callbacks().pfunProductCfg) {
        pfun(uiReqId, AccSvc_TextOrNull(b, "CfgJson"), AccSvc_TextOrNull(b, "CfgMD5"),
             AccSvc_TextOrNull(b, "CfgTemplate"), iCode);
    }
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// On a non-zero code nothing is read, and the callback gets that code with an empty list, not a
// null pointer.
int RecvPreget(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    stru_QUIL_LIST struList = {};
    if (iCode == 0) {
        AccSvc_ReadCteis(AccSvc_Array(AccSvc_Body(pstruMsg), "CTEI"), &struList);
    }
    if (PFUN_NQ_CodeListRsp pfun = Callbacks().pfunPregetCtei) {
        pfun(uiReqId, iCode, &struList);
    }
    AccSvc_FreeList(&struList, nullptr);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// Uses the same callback type as RecvPreget, but the list holds batches, each with its own code
// list, and not single codes. A receiver that serves both must not mix up the node types.
int RecvPrinted(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    stru_QUIL_LIST struList = {};
    if (iCode == 0) {
        AccSvc_ReadBatches(AccSvc_Body(pstruMsg), &struList);
    }
    if (PFUN_NQ_CodeListRsp pfun = Callbacks().pfunPrintedLicense) {
        pfun(uiReqId, iCode, &struList);
    }
    // Each batch owns an inner list, so the release function for it has to be passed; without it
    // the codes would leak.
    AccSvc_FreeList(&struList, AccSvc_FreeBatchInner);
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// The code comes before the text in this callback, the reverse of the licence callback above.
int RecvAuthLicense(uint32_t uiReqId, ST_KESTA_JSON *pstruMsg) {
    int iCode = AccSvc_Code(pstruMsg, -1);
    if (PFUN_NQ_AuthLicense pfun = Callbacks().pfunAuthLicense) {
        pfun(uiReqId, iCode, AccSvc_TextOrNull(AccSvc_Body(pstruMsg), "FirmwareAuthID"));
    }
    Done(uiReqId, pstruMsg, iCode);
    return 0;
}

// Takes the token of the signed-in owner from the configuration at the moment the body is filled,
// so callers don't pass one and each request carries the token held at that time.
void AddUserToken(ST_KESTA_JSON *b) {
    char acToken[CFG_USER_TOKEN_LEN + 1] = {0};
    Cfg_GetOwnerUserToken(acToken, sizeof(acToken));
    Acc_JsonAddText(b, "UserToken", acToken);
    memset(acToken, 0, sizeof(acToken));
}

}  // namespace

// Sends no body, so the lambda is never called.
int NQ_GetOrderList(uint32_t uiReqId) {
    return Request(uiReqId, 0x10, RecvOrderList, false, [](ST_KESTA_JSON *) {});
}

// In this function and several others below, the request id is the last parameter, while others
// take it first.
int NQ_GetOrderInfo(const char *pcWorkOrderId, uint32_t uiReqId) {
    return Request(uiReqId, 0x12, RecvOrderInfo, true,
                   [&](ST_KESTA_JSON *b) { Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId); });
}

int NQ_GetLicense(const char *pcCompanyId, const char *pcAppId, const char *pcWorkOrderId, const char *pcDeviceSn,
                  uint32_t uiReqId) {
    return Request(uiReqId, 0x14, RecvLicense, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "CompanyID", pcCompanyId);
        Acc_JsonAddText(b, "AppID", pcAppId);
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddText(b, "DeviceSN", pcDeviceSn);
    });
}

// The failed items are read before the function returns and stay the caller's. The array is added
// even for a passed test, and then it has no elements.
int NQ_ReportProductResult(const char *pcDeviceSn, const char *pcCtei, const char *pcFirmwareAuthId,
                           const char *pcWorkOrderId, int iSpendTime, int iTestResult,
                           const stru_QUIL_LIST *pstruFailedItems, uint32_t uiReqId) {
    return Request(uiReqId, 0x16, RecvProductResult, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "DeviceSN", pcDeviceSn);
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "FirmwareAuthID", pcFirmwareAuthId);
        // Spelled "WorkOrderId" here and in the test notice, but "WorkOrderID" in the other
        // requests.
        Acc_JsonAddText(b, "WorkOrderId", pcWorkOrderId);
        Acc_JsonAddNum(b, "SpendTime", iSpendTime);
        Acc_JsonAddNum(b, "TestResult", iTestResult);
        ST_KESTA_JSON *a = AccSvc_AddArray(b, "FailedITems");
        // The visitor captures nothing, so the target array travels through the second pointer of
        // AccSvc_ForEach.
        AccSvc_ForEach(pstruFailedItems, [](void *pv, void *pvArr) {
            auto *f = static_cast<const stru_NQ_FAILED_ITEM_NODE *>(pv);
            ST_KESTA_JSON *o = AccSvc_ArrayAddObject(static_cast<ST_KESTA_JSON *>(pvArr));
            Acc_JsonAddNum(o, "TestNo", f->uiTestNo);
            // The name is a fixed field that may be filled to its end without a terminator, so
            // strnlen stops at the field size and the string adds the terminator. The temporary
            // lives until the add call returns.
            Acc_JsonAddText(o, "TestName", std::string(f->acTestName, strnlen(f->acTestName, sizeof(f->acTestName))).c_str());
            Acc_JsonAddText(o, "Info", f->pcInfo);
        }, a);
    });
}

int NQ_NoticeProductTest(const char *pcWorkOrderId, int iFlag, uint32_t uiReqId) {
    return Request(uiReqId, 0x18, RecvCommon, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderId", pcWorkOrderId);
        Acc_JsonAddNum(b, "Flag", iFlag);
    });
}

// One request both binds and removes a SIM card; iSetCmd tells which, and it is sent unchecked.
int NQ_4gDevBindOrDel(const char *pcSimId, int iSetCmd, uint32_t uiReqId) {
    return Request(uiReqId, 0x20, RecvCommon, true, [&](ST_KESTA_JSON *b) {
        AddUserToken(b);
        Acc_JsonAddText(b, "SIMID", pcSimId);
        Acc_JsonAddNum(b, "SetCmd", iSetCmd);
    });
}

// The body holds only the owner's token, which is what ties the card list to an account.
int NQ_Get4gCardList(uint32_t uiReqId) {
    return Request(uiReqId, 0x22, RecvSimList, true, [](ST_KESTA_JSON *b) { AddUserToken(b); });
}

int NQ_GetProductCfgFromServer(uint32_t uiReqId, const char *pcWorkOrderId) {
    return Request(uiReqId, 0x24, RecvProductCfg, true,
                   [&](ST_KESTA_JSON *b) { Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId); });
}

// The check is made by the server: the return value only tells about sending, and the verdict
// arrives as the code of the common answer.
int NQ_CheckWorkOrderPswd(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcPassword) {
    return Request(uiReqId, 0x28, RecvCommon, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddText(b, "WorkOrderPassWd", pcPassword);
    });
}

// iCount is only what is asked for. The receiver has to count the returned list, which may be of
// another length.
int NQ_PregetLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iCount) {
    return Request(uiReqId, 0x2A, RecvPreget, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddNum(b, "NeedCTEINum", iCount);
    });
}

// Page number and size are passed on as given, with no range check. Each answer is one page of
// batches.
int NQ_GetPrintedLicenseList(uint32_t uiReqId, const char *pcWorkOrderId, int iPageNo, int iPageSize) {
    return Request(uiReqId, 0x2C, RecvPrinted, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddNum(b, "PageNo", iPageNo);
        Acc_JsonAddNum(b, "PageSize", iPageSize);
    });
}

int NQ_AuthLicense(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn) {
    return Request(uiReqId, 0x2E, RecvAuthLicense, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "DeviceSN", pcDeviceSn);
    });
}

// Reports the outcome of burning a licence; the product test has its own report,
// NQ_ReportProductResult, with a different answer.
int NQ_ReportBurnResult(uint32_t uiReqId, const char *pcWorkOrderId, const char *pcCtei, const char *pcDeviceSn,
                        const char *pcFirmwareAuthId, int iStatus) {
    return Request(uiReqId, 0x30, RecvCommon, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "WorkOrderID", pcWorkOrderId);
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "DeviceSN", pcDeviceSn);
        Acc_JsonAddText(b, "FirmwareAuthID", pcFirmwareAuthId);
        Acc_JsonAddNum(b, "Status", iStatus);
    });
}

// Identifies the owner by mobile number, or by e-mail address when the mobile field is empty. With
// both set, the mobile number wins; with neither, "Account" is sent as an empty text.
int NQ_Resetlicense(uint32_t uiReqId, const char *pcCtei) {
    stru_NQ_OWNER_ACCOUNT_INF struOwner = {};
    Cfg_GetOwnerAccountCopy(&struOwner);
    // Both account fields are bounded by strnlen, so a field without a terminator is not read past
    // its end.
    std::string account(struOwner.accoutMobile, strnlen(struOwner.accoutMobile, sizeof(struOwner.accoutMobile)));
    if (account.empty()) {
        account.assign(struOwner.accoutemail, strnlen(struOwner.accoutemail, sizeof(struOwner.accoutemail)));
    }
    memset(struOwner.thirdtoken, 0, sizeof(struOwner.thirdtoken));
    return Request(uiReqId, 0x32, RecvCommon, true, [&](ST_KESTA_JSON *b) {
        Acc_JsonAddText(b, "CTEI", pcCtei);
        Acc_JsonAddText(b, "Account", account.c_str());
    });
}

// Doesn't go to the production service: it hands the data to the device command layer and returns
// that call's result. Mind the order, since the CTEI moves ahead of the company and app ids in the
// inner call, and all of them are plain char pointers.
int NQ_BurnProductInfo(const char *pcDid, const char *pcCompanyId, const char *pcAppId, const char *pcCtei,
                       const char *pcSubdomains, const char *pcFirmwareAuthId, uint32_t uiReqId) {
    return Cmd_BurnLicenseInfo(uiReqId, pcDid, pcCtei, pcCompanyId, pcAppId, pcSubdomains, pcFirmwareAuthId);
}
