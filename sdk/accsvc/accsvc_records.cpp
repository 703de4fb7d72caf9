// Answer readers: the records the account-service callbacks get, built from a parsed answer's BODY. Every text is
// cut to its field, array elements that are not objects (or texts, where texts are listed) are skipped, and a
// missing array reads as an empty list.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "accsvc/accsvc.h"

namespace {

// Visits each element of the array member of the given JSON type (arrays are walked by link, not by index).
template <typename F>
void EachOfType(const ST_KESTA_JSON *pstruArr, int iType, F visit) {
    // Elements of another type are passed over without ending the walk. A return inside the
    // visitor leaves only that element, so the ones after it are still visited.
    for (ST_KESTA_JSON *e = Kesta_Json_GetChild(pstruArr); e != nullptr; e = Kesta_Json_GetNext(e)) {
        if (Kesta_Json_GetType(e) == iType) {
            visit(e);
        }
    }
}

// Joins the array lookup by key with the type filter for the usual case, a list of objects. Lists
// of texts call EachOfType directly.
template <typename F>
void EachObject(const ST_KESTA_JSON *pstruObj, const char *pcKey, F visit) {
    EachOfType(AccSvc_Array(pstruObj, pcKey), KESTA_JSON_OBJECT, visit);
}

// The text starts as "", so a read that sets nothing still gives the callers a valid pointer to
// copy from.
const char *StringOf(const ST_KESTA_JSON *e) {
    const char *pcText = "";
    Kesta_Json_GetString(e, &pcText);
    return pcText;
}

// Releases only what hangs on the node, not the node itself. Device-list packages never set
// pcHistory and owner-list packages never fill struEventList, so this depends on ACCSVC_NEW
// handing out zeroed nodes; free then does nothing for a null text.
void FreePackageInner(void *pv) {
    auto *p = static_cast<stru_NQ_PACKAGE_NODE *>(pv);
    free(p->pcHistory);
    AccSvc_FreeList(&p->struEventList, nullptr);
    AccSvc_FreeList(&p->struDeviceList, nullptr);
}

}  // namespace

// Reads one node per package object. The common fields come first, then one of two sets: the
// device list takes the account and the event ids, the owner list takes the history text and the
// devices. The result must be released with AccSvc_FreePackages.
void AccSvc_ReadPackages(const ST_KESTA_JSON *pstruBody, int bDeviceList, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "Packages", [&](const ST_KESTA_JSON *e) {
        // ACCSVC_NEW also attaches the node to the list, as no other step here does. When it gives
        // null, only this package is lost and the walk goes on.
        auto *p = ACCSVC_NEW(stru_NQ_PACKAGE_NODE, pstruOut);
        if (p == nullptr) {
            return;
        }
        p->iStatus = AccSvc_Int(e, "Status");
        p->iDuration = AccSvc_Int(e, "Duration");
        p->iPackageId = AccSvc_Int(e, "PackageID");
        p->iPayMode = AccSvc_Int(e, "PayMode");
        p->iAutoPayFlag = AccSvc_Int(e, "AutoPayFlag");
        p->iOpenSrcType = AccSvc_Int(e, "OpenSrcType");
        // Key lookups ignore case, so "ptype" (owner list) and "Ptype" (device list) are one key.
        p->iPackageType = AccSvc_Int(e, "Ptype");
        ACCSVC_TEXT(e, "BuyTime", p->acBuyTime);
        ACCSVC_TEXT(e, "ActiveTime", p->acActiveTime);
        ACCSVC_TEXT(e, "ExpireTime", p->acExpireTime);
        ACCSVC_TEXT(e, "OrderID", p->acOrderId);
        ACCSVC_TEXT(e, "PackageName", p->acPackageName);
        p->iPoId = AccSvc_Int(e, "PoID");
        if (bDeviceList != 0) {
            p->iDefaultOpenFlag = AccSvc_Int(e, "DefaultOpenFlag");
            ACCSVC_TEXT(e, "Account", p->acAccount);
            ACCSVC_TEXT(e, "ByUid", p->acByUid);
            // Walked by hand and not with EachOfType, because an id may come as a number or as
            // text, and a filter on one type would lose the other. From [17, "18", {}] the list
            // gets 17 and 18, and the object is skipped.
            for (ST_KESTA_JSON *v = Kesta_Json_GetChild(AccSvc_Array(e, "EventIDs")); v != nullptr;
                 v = Kesta_Json_GetNext(v)) {
                int iId = 0;
                if (Kesta_Json_GetIntegerEx(v, &iId) != 0) {
                    continue;  // neither a number nor a decimal text
                }
                // The node is made only after the id has been read, so a bad element leaves no
                // empty node behind.
                if (auto *ev = ACCSVC_NEW(stru_NQ_PACKAGE_EVENT_NODE, &p->struEventList)) {
                    ev->iEventId = iId;
                }
            }
        } else {
            // The history has no fixed field: it is a heap text owned by the node and freed in
            // FreePackageInner.
            p->pcHistory = AccSvc_HeapText(e, "History");
            EachOfType(AccSvc_Array(e, "Devices"), KESTA_JSON_STRING, [&](const ST_KESTA_JSON *v) {
                if (auto *d = ACCSVC_NEW(stru_NQ_PACKAGE_DEVICE_NODE, &p->struDeviceList)) {
                    d->uiUsed = 1;
                    // The field size is given for both the target and the source limit, so a
                    // longer device id is cut to the field.
                    Acc_CopyText(d->acDid, sizeof(d->acDid), StringOf(v), sizeof(d->acDid));
                }
            });
        }
    });
}

// Package lists need this and not a bare AccSvc_FreeList, which would leave the history texts and
// inner lists allocated.
void AccSvc_FreePackages(stru_QUIL_LIST *pstruList) { AccSvc_FreeList(pstruList, FreePackageInner); }

void AccSvc_ReadHumCount(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut) {
    // The answer names its list freely: the first array member of BODY holds the counts.
    ST_KESTA_JSON *pstruArr = nullptr;
    // The loop ends as soon as an array is found, so a second array in the body is ignored.
    // Without one, pstruArr stays null and the list stays empty.
    for (ST_KESTA_JSON *m = Kesta_Json_GetChild(pstruBody); m != nullptr && pstruArr == nullptr;
         m = Kesta_Json_GetNext(m)) {
        if (Kesta_Json_GetType(m) == KESTA_JSON_ARRAY) {
            pstruArr = m;
        }
    }
    EachOfType(pstruArr, KESTA_JSON_OBJECT, [&](const ST_KESTA_JSON *e) {
        if (auto *h = ACCSVC_NEW(stru_NQ_HUMCOUNT_NODE, pstruOut)) {
            h->iNewPersonNum = AccSvc_Int(e, "NewPersonNum");
            h->iTotalPersonNum = AccSvc_Int(e, "TotalPersonNum");
            ACCSVC_TEXT(e, "Time", h->acTime);
        }
    });
}

// Resource nodes hold only plain fields, so the list can be released without an inner function.
void AccSvc_ReadResources(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "Resource", [&](const ST_KESTA_JSON *e) {
        if (auto *r = ACCSVC_NEW(stru_NQ_EVENT_RESOURCE_NODE, pstruOut)) {
            r->iEventId = AccSvc_Int(e, "EventID");
            r->iFormat = AccSvc_Int(e, "Format");
            ACCSVC_TEXT(e, "DownloadURL", r->acDownloadUrl);
        }
    });
}

// The answer's keys differ from the field names: "Phone" fills acMobile, "Name" fills acNickName
// and "Icon" fills acPhotoProfile. The record isn't cleared here, so the caller passes a zeroed
// one.
void AccSvc_ReadVCard(const ST_KESTA_JSON *pstruBody, stru_NQ_USER_VCARD *pstruOut) {
    ACCSVC_TEXT(pstruBody, "Phone", pstruOut->acMobile);
    ACCSVC_TEXT(pstruBody, "Email", pstruOut->acEmail);
    ACCSVC_TEXT(pstruBody, "Name", pstruOut->acNickName);
    ACCSVC_TEXT(pstruBody, "Icon", pstruOut->acPhotoProfile);
    ACCSVC_TEXT(pstruBody, "RegPeriod", pstruOut->acRegPeriod);
}

// Fills a label that the caller has allocated. The description is a heap text and the child labels
// are a list, so the label has to go through AccSvc_FreeLabelInner. acAIGroupID isn't set here;
// AccSvc_ReadLabels adds it.
void AccSvc_ReadLabel(const ST_KESTA_JSON *e, stru_NQ_AiFaceLabel_Node *l) {
    ACCSVC_TEXT(e, "AILabelID", l->acAILabelID);
    ACCSVC_TEXT(e, "AILabelName", l->acAILabelName);
    ACCSVC_TEXT(e, "AIFileID", l->acAIFileID);
    l->iCapacity = AccSvc_Int(e, "Capacity");
    l->pcDesc = AccSvc_HeapText(e, "Desc");
    ACCSVC_TEXT(e, "DID", l->acDID);
    ACCSVC_TEXT(e, "CreatTime", l->acCreatTime);
    // Children arrive as bare label ids and not as nested labels, so there is no recursion.
    EachOfType(AccSvc_Array(e, "ChildLabels"), KESTA_JSON_STRING, [&](const ST_KESTA_JSON *v) {
        if (auto *c = ACCSVC_NEW(stru_NQ_AiChildLabel_Node, &l->struChildLabels)) {
            Acc_CopyText(c->acAILabelID, sizeof(c->acAILabelID), StringOf(v), sizeof(c->acAILabelID));
        }
    });
}

// Frees what a label owns but not the label itself, so it suits both a list node and a label held
// by the caller.
void AccSvc_FreeLabelInner(void *pv) {
    auto *l = static_cast<stru_NQ_AiFaceLabel_Node *>(pv);
    free(l->pcDesc);
    // With the pointer cleared, a second release of the same label doesn't free the text twice.
    l->pcDesc = nullptr;
    AccSvc_FreeList(&l->struChildLabels, nullptr);
}

void AccSvc_ReadLabels(const ST_KESTA_JSON *pstruBody, const char *pcGroupId, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "AILabels", [&](const ST_KESTA_JSON *e) {
        if (auto *l = ACCSVC_NEW(stru_NQ_AiFaceLabel_Node, pstruOut)) {
            AccSvc_ReadLabel(e, l);
            // The group id comes from the caller, not from the element, so all labels of one call
            // carry the same group.
            Acc_CopyText(l->acAIGroupID, sizeof(l->acAIGroupID), pcGroupId, sizeof(l->acAIGroupID));
        }
    });
}

// Takes the array itself, so callers can use it for face lists stored under different keys.
void AccSvc_ReadFaces(const ST_KESTA_JSON *pstruArr, const char *pcLabelId, stru_QUIL_LIST *pstruOut) {
    EachOfType(pstruArr, KESTA_JSON_OBJECT, [&](const ST_KESTA_JSON *e) {
        if (auto *f = ACCSVC_NEW(stru_NQ_AiFaceInfo_Node, pstruOut)) {
            ACCSVC_TEXT(e, "DispositionID", f->acDispositionID);
            ACCSVC_TEXT(e, "AIFileID", f->acAIFileID);
            ACCSVC_TEXT(e, "CreatTime", f->acCreatTime);
            // A label id given by the caller wins over the answer. With pcLabelId "7" every face
            // gets "7", even if its element names another label; with null, each face keeps the id
            // from its own element.
            if (pcLabelId != nullptr) {
                Acc_CopyText(f->acAILabelID, sizeof(f->acAILabelID), pcLabelId, sizeof(f->acAILabelID));
            } else {
                ACCSVC_TEXT(e, "AILabelID", f->acAILabelID);
            }
        }
    });
}

void AccSvc_ReadAiGroups(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "AIGroups", [&](const ST_KESTA_JSON *e) {
        if (auto *g = ACCSVC_NEW(stru_NQ_AiGroup_Node, pstruOut)) {
            ACCSVC_TEXT(e, "CreatTime", g->acCreatTime);
            ACCSVC_TEXT(e, "AIGroupName", g->acAIGroupName);
            ACCSVC_TEXT(e, "AIGroupID", g->acAIGroupID);
        }
    });
}

// Gives the short form of the orders for the list; AccSvc_ReadOrderInfo reads the full detail of
// one order.
void AccSvc_ReadWorkOrders(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "WorkList", [&](const ST_KESTA_JSON *e) {
        if (auto *w = ACCSVC_NEW(stru_NQ_WORK_ORDER_NODE, pstruOut)) {
            w->iProductType = AccSvc_Int(e, "ProductType");
            w->iFinishFlag = AccSvc_Int(e, "FinishFlag");
            w->iWorkOrderPercent = AccSvc_Int(e, "WorkOrderPercent");
            w->iWorkOrderTotalNumber = AccSvc_Int(e, "WorkOrderTotalNumber");
            w->iWorkOrderPassedNum = AccSvc_Int(e, "WorkOrderPassedNum");
            w->iCTEITotalNum = AccSvc_Int(e, "CTEITotalNum");
            w->iCTEIRemainNum = AccSvc_Int(e, "CTEIRemainNum");
            w->iNetAccessType = AccSvc_Int(e, "NetAccessType");
            w->iCTEIPrintCnt = AccSvc_Int(e, "CTEIPrintCnt");
            ACCSVC_TEXT(e, "WorkOrderName", w->acWorkOrderName);
            ACCSVC_TEXT(e, "WorkOrderNo", w->acWorkOrderNo);
            ACCSVC_TEXT(e, "WorkOrderID", w->acWorkOrderID);
        }
    });
}

// Flattens an answer made of several objects into one record: general numbers come from the body,
// the rest from its order, test, product and label objects. Any of these may be missing, and the
// reads then go on with a null object. The caller passes a zeroed record and releases its lists
// with AccSvc_FreeOrderInfo.
void AccSvc_ReadOrderInfo(const ST_KESTA_JSON *b, stru_NQ_WORK_ORDER_INFO *o) {
    const ST_KESTA_JSON *pstruOrder = AccSvc_Object(b, "OrderInfo");
    const ST_KESTA_JSON *pstruTest = AccSvc_Object(b, "TestInfo");
    const ST_KESTA_JSON *pstruProduct = AccSvc_Object(b, "ProductInf");
    const ST_KESTA_JSON *pstruLabel = AccSvc_Object(b, "LabelInfo");
    o->iProductType = AccSvc_Int(b, "ProductType");
    o->iNetAccessType = AccSvc_Int(b, "NetAccessType");
    o->iBurnCTEIMode = AccSvc_Int(b, "BurnCTEIMode");
    o->iTotalNumber = AccSvc_Int(pstruOrder, "TotalNumber");
    o->iSpendTime = AccSvc_Int(pstruTest, "SpendTime");
    o->iPassedNum = AccSvc_Int(pstruTest, "PassedNum");
    o->iFailedNum = AccSvc_Int(pstruTest, "FailedNum");
    o->iAlert = AccSvc_Int(pstruOrder, "Alert");
    o->iAlertType = AccSvc_Int(pstruOrder, "AlertType");
    o->iAlertTrigger = AccSvc_Int(pstruOrder, "AlertTrigger");
    // Narrowed from double to float, so a value such as 0.1 is rounded to the nearest float, while
    // 12.5 stays exact.
    o->fTriggerVal = static_cast<float>(AccSvc_Double(pstruOrder, "TriggerVal"));
    o->iOtaCheckUpgrade = AccSvc_Int(pstruProduct, "OtaCheckUpgrade");
    ACCSVC_TEXT(pstruOrder, "WorkOrderTime", o->acWorkOrderTime);
    ACCSVC_TEXT(pstruOrder, "FinishTime", o->acFinishTime);
    // The key is spelled "Custome" in the answer, so it must not be corrected on this side alone.
    ACCSVC_TEXT(pstruOrder, "Custome", o->acCustome);
    ACCSVC_TEXT(pstruOrder, "CommunicationModeName", o->acCommunicationModeName);
    ACCSVC_TEXT(pstruProduct, "ProductName", o->acProductName);
    ACCSVC_TEXT(pstruProduct, "CompanyID", o->acCompanyID);
    ACCSVC_TEXT(pstruProduct, "CompanyName", o->acCompanyName);
    ACCSVC_TEXT(pstruProduct, "AppID", o->acAppID);
    ACCSVC_TEXT(pstruProduct, "Subdomains", o->acSubdomains);
    ACCSVC_TEXT(pstruProduct, "FirmwareVersion", o->acFirmwareVersion);
    ACCSVC_TEXT(pstruProduct, "FirmwareCheckVersion", o->acFirmwareCheckVersion);
    ACCSVC_TEXT(pstruProduct, "ConfigMD5", o->acConfigMD5);
    ACCSVC_TEXT(pstruLabel, "LabelName", o->acLabelName);
    ACCSVC_TEXT(pstruLabel, "LabelURL", o->acLabelURL);
    // The test items sit in the body itself, not in the "TestInfo" object, which holds only the
    // totals.
    EachObject(b, "TestItem", [&](const ST_KESTA_JSON *e) {
        if (auto *t = ACCSVC_NEW(stru_NQ_TEST_ITEM_NODE, &o->struTestItems)) {
            t->iAuto = AccSvc_Int(e, "Auto");
            t->iTestNo = AccSvc_Int(e, "TestNo");
            t->iBurnCheckable = AccSvc_Int(e, "BurnCheckable");
            ACCSVC_TEXT(e, "TestName", t->acTestName);
        }
    });
    AccSvc_ReadSimIds(AccSvc_Array(b, "SIMCards"), &o->struSimCards);
}

// Frees the two lists and leaves the record and its plain fields alone, since the caller owns the
// record.
void AccSvc_FreeOrderInfo(stru_NQ_WORK_ORDER_INFO *o) {
    AccSvc_FreeList(&o->struTestItems, nullptr);
    AccSvc_FreeList(&o->struSimCards, nullptr);
}

// Shared by the SIM card list answer and the order detail, which keep the ids under different
// keys; that is why it takes the array and not the body.
void AccSvc_ReadSimIds(const ST_KESTA_JSON *pstruArr, stru_QUIL_LIST *pstruOut) {
    EachOfType(pstruArr, KESTA_JSON_STRING, [&](const ST_KESTA_JSON *v) {
        if (auto *s = ACCSVC_NEW(stru_NQ_SIMCARD_NODE, pstruOut)) {
            Acc_CopyText(s->acSimId, sizeof(s->acSimId), StringOf(v), sizeof(s->acSimId));
        }
    });
}

// Reads both the flat list of a pre-get answer and the inner list of a printed batch.
void AccSvc_ReadCteis(const ST_KESTA_JSON *pstruArr, stru_QUIL_LIST *pstruOut) {
    EachOfType(pstruArr, KESTA_JSON_STRING, [&](const ST_KESTA_JSON *v) {
        if (auto *c = ACCSVC_NEW(stru_NQ_CTEI_NODE, pstruOut)) {
            Acc_CopyText(c->acCTEI, sizeof(c->acCTEI), StringOf(v), sizeof(c->acCTEI));
        }
    });
}

// Builds a list of lists: each batch node keeps its creation time and its own codes. A batch
// without a "CTEI" array stays in the result with an empty inner list.
void AccSvc_ReadBatches(const ST_KESTA_JSON *pstruBody, stru_QUIL_LIST *pstruOut) {
    EachObject(pstruBody, "Batchs", [&](const ST_KESTA_JSON *e) {
        if (auto *b = ACCSVC_NEW(stru_NQ_CTEI_BATCH_NODE, pstruOut)) {
            ACCSVC_TEXT(e, "CreatTime", b->acCreatTime);
            AccSvc_ReadCteis(AccSvc_Array(e, "CTEI"), &b->struCteiList);
        }
    });
}

// Passed to AccSvc_FreeList for batch lists, so that the inner codes are released along with each
// batch.
void AccSvc_FreeBatchInner(void *pv) { AccSvc_FreeList(&static_cast<stru_NQ_CTEI_BATCH_NODE *>(pv)->struCteiList, nullptr); }
