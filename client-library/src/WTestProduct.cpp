/*
 * Sends the requests of a production test: login, work orders, licences, burning, result reports
 * and SIM binding. Each method registers cb with NewRequest before it calls the SDK, so an answer
 * that arrives at once already finds its entry, and passes the id on at a place that differs from
 * call to call. The return value says only whether the SDK took the request. A licence from
 * getLicense or authLicense arrives as WProductBurnInfoCallback, which the caller hands on to the
 * burn and report methods; nothing is kept here between calls, so that order rests with the
 * caller.
 */
#include "WTestProduct.h"

#include <cstdlib>

#include "WConverters.h"
#include "orvel_request.h"
#include "orvel_sdk_calls.h"

using orvel::NewRequest;
using orvel::SdkId;

namespace {

// The action argument of NQ_4gDevBindOrDel, which serves both SIM methods: bindSimCard passes 1
// and delSimCard passes 2.
constexpr int kSimBind = 1;
constexpr int kSimRemove = 2;

// The failed items as the SDK's list; freed with orvel::freeQuilList. Notes point into the caller's strings.
stru_QUIL_LIST *FailedItemList(const std::vector<WIN_Product::ProductTestItem> &items) {
    // The zeroed header serves as the empty list, so with no failed items the SDK gets an empty
    // list, not null.
    auto *list = static_cast<stru_QUIL_LIST *>(std::calloc(1, sizeof(stru_QUIL_LIST)));
    if (list == nullptr) {
        return nullptr;
    }
    for (const WIN_Product::ProductTestItem &item : items) {
        auto *rec = static_cast<orvel_product_failed_item *>(std::calloc(1, sizeof(orvel_product_failed_item)));
        // Out of memory for one record ends the loop; the items linked so far are still returned.
        if (rec == nullptr) {
            break;
        }
        rec->TestNo = item.testNo;
        orvel::PutField(rec->TestName, item.testName);
        // Info borrows the string's buffer, so the items must stay alive and unchanged until the
        // list is freed.
        rec->Info = item.testNote.c_str();
        // The list links nodes, not records, so the node gets a pointer back to its record before
        // it is added.
        Quil_list_NodeInit(&rec->struNode, rec);
        Quil_List_NodeAddTail(list, &rec->struNode);
    }
    return list;
}

}  // namespace

bool WTestProduct::testUserLogin(const std::string &account, const std::string &password,
                                 const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_LoginByMobile, SdkId(id), account.c_str(), password.c_str()) == 0;
}

bool WTestProduct::getOrderList(const WCallbackInterface<std::vector<WIN_Product::ProductOrderNode>> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetOrderList, SdkId(id)) == 0;
}

bool WTestProduct::getOrderInfo(const std::string &workOrderId,
                                const WCallbackInterface<WIN_Product::ProductOrderInfo> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetOrderInfo, workOrderId.c_str(), SdkId(id)) == 0;
}

bool WTestProduct::getProductCfgFromServer(const std::string &workOrderId,
                                           const WCallbackInterface<WIN_Product::ProductCfgInfo> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetProductCfgFromServer, SdkId(id), workOrderId.c_str()) == 0;
}

bool WTestProduct::checkWorkOrderPwd(const std::string &workOrderId, const std::string &password,
                                     const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_CheckWorkOrderPswd, SdkId(id), workOrderId.c_str(), password.c_str()) == 0;
}

// Turns the SDK's code round: an accepted request gives 1 and any other return gives 0, so callers
// must not read 0 as success here.
int WTestProduct::noticeProductOrderTest(const std::string &workOrderId, bool flag, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_NoticeProductTest, workOrderId.c_str(), flag ? 1 : 0, SdkId(id)) == 0 ? 1 : 0;
}

bool WTestProduct::getLicense(const std::string &companyId, const std::string &appId, const std::string &workOrderId,
                              const std::string &deviceSn, const WCallbackInterface<WProductBurnInfoCallback> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetLicense, companyId.c_str(), appId.c_str(), workOrderId.c_str(), deviceSn.c_str(),
                   SdkId(id)) == 0;
}

bool WTestProduct::authLicense(const std::string &workOrderId, const std::string &ctei, const std::string &deviceSn,
                               const WCallbackInterface<WProductBurnInfoCallback> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_AuthLicense, SdkId(id), workOrderId.c_str(), ctei.c_str(), deviceSn.c_str()) == 0;
}

// Of the license only licenseCode and firmwareAuthId are sent, with subdomains between them. All
// three are plain strings, so a swapped pair would still compile.
bool WTestProduct::burnProductLicense(const std::string &deviceId, const std::string &companyId,
                                      const std::string &appId, const WProductBurnInfoCallback &license,
                                      const std::string &subdomains, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_BurnProductInfo, deviceId.c_str(), companyId.c_str(), appId.c_str(),
                   license.licenseCode.c_str(), subdomains.c_str(), license.firmwareAuthId.c_str(), SdkId(id)) == 0;
}

// The SDK takes the licence code ahead of deviceSn here, while reportProductDeviceResult passes
// deviceSn first; keep each order as it is.
bool WTestProduct::reportBurnResult(const std::string &deviceSn, const WProductBurnInfoCallback &license,
                                    const std::string &workOrderId, bool status, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_ReportBurnResult, SdkId(id), workOrderId.c_str(), license.licenseCode.c_str(),
                   deviceSn.c_str(), license.firmwareAuthId.c_str(), status ? 1 : 0) == 0;
}

bool WTestProduct::reportProductDeviceResult(const std::string &deviceSn, const WProductBurnInfoCallback &license,
                                             const std::string &workOrderId, int spendTime,
                                             const WIN_Product::ProductReportDevTestResultInfo &result,
                                             const WCallbackInterface<WProductReportCallback> &cb) {
    int id = NewRequest(cb);
    stru_QUIL_LIST *failed = FailedItemList(result.failedItems);
    int r = ORV_SDK(NQ_ReportProductResult, deviceSn.c_str(), license.licenseCode.c_str(),
                    license.firmwareAuthId.c_str(), workOrderId.c_str(), spendTime, result.testResult ? 1 : 0,
                    static_cast<const stru_QUIL_LIST *>(failed), SdkId(id));
    // The list belongs to this method and is freed whatever the call returned, which is why the
    // code waits in r until then.
    orvel::freeQuilList(failed);
    // Whether the SDK took the report, as every other request here says.
    return r == 0;
}

bool WTestProduct::resetLicense(const std::string &ctei, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_Resetlicense, SdkId(id), ctei.c_str()) == 0;
}

bool WTestProduct::getPreLicenseList(const std::string &workOrderId, int count,
                                     const WCallbackInterface<std::vector<std::string>> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_PregetLicenseList, SdkId(id), workOrderId.c_str(), count) == 0;
}

// The page number and size go on unchanged, so how pages are counted is up to the SDK.
bool WTestProduct::getPrintedLicenseList(const std::string &workOrderId, int pageNo, int pageSize,
                                         const WCallbackInterface<std::vector<WPrintedLicensePageCallback>> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_GetPrintedLicenseList, SdkId(id), workOrderId.c_str(), pageNo, pageSize) == 0;
}

bool WTestProduct::bindSimCard(const std::string &simId, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_4gDevBindOrDel, simId.c_str(), kSimBind, SdkId(id)) == 0;
}

// Shares the SDK call and the int result with bindSimCard; only the action constant tells the two
// apart.
bool WTestProduct::delSimCard(const std::string &simId, const WCallbackInterface<int> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_4gDevBindOrDel, simId.c_str(), kSimRemove, SdkId(id)) == 0;
}

bool WTestProduct::getSimCardList(const WCallbackInterface<std::vector<win::SimCardInfo>> &cb) {
    int id = NewRequest(cb);
    return ORV_SDK(NQ_Get4gCardList, SdkId(id)) == 0;
}
