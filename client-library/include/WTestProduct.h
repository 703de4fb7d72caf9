// The production-line service: work orders, licence codes, burning, test reports and SIM cards.
#ifndef WTESTPRODUCT_H
#define WTESTPRODUCT_H

#include <string>
#include <vector>

#include "WCallbackInterface.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WExport.h"
#include "WProductRecords.h"

// Each method registers cb, then sends one request; the result says whether the SDK accepted it. A refusal is not
// posted: cb then hears only its time-out.
class WIN_EXPORT WTestProduct {
public:
    WTestProduct() = default;
    WTestProduct(const WTestProduct &) = default;
    WTestProduct &operator=(const WTestProduct &) { return *this; }

    // Signs in with a mobile-number account as given (no area code is added).
    bool testUserLogin(const std::string &account, const std::string &password, const WCallbackInterface<int> &cb);
    bool getOrderList(const WCallbackInterface<std::vector<WIN_Product::ProductOrderNode>> &cb);
    bool getOrderInfo(const std::string &workOrderId, const WCallbackInterface<WIN_Product::ProductOrderInfo> &cb);
    bool getProductCfgFromServer(const std::string &workOrderId,
                                 const WCallbackInterface<WIN_Product::ProductCfgInfo> &cb);
    bool checkWorkOrderPwd(const std::string &workOrderId, const std::string &password,
                           const WCallbackInterface<int> &cb);
    // 1 when accepted, else 0.
    int noticeProductOrderTest(const std::string &workOrderId, bool flag, const WCallbackInterface<int> &cb);
    bool getLicense(const std::string &companyId, const std::string &appId, const std::string &workOrderId,
                    const std::string &deviceSn, const WCallbackInterface<WProductBurnInfoCallback> &cb);
    bool authLicense(const std::string &workOrderId, const std::string &ctei, const std::string &deviceSn,
                     const WCallbackInterface<WProductBurnInfoCallback> &cb);
    bool burnProductLicense(const std::string &deviceId, const std::string &companyId, const std::string &appId,
                            const WProductBurnInfoCallback &license, const std::string &subdomains,
                            const WCallbackInterface<int> &cb);
    bool reportBurnResult(const std::string &deviceSn, const WProductBurnInfoCallback &license,
                          const std::string &workOrderId, bool status, const WCallbackInterface<int> &cb);
    // Failed items' names are cut to 31 bytes, never inside a UTF-8 character.
    bool reportProductDeviceResult(const std::string &deviceSn, const WProductBurnInfoCallback &license,
                                   const std::string &workOrderId, int spendTime,
                                   const WIN_Product::ProductReportDevTestResultInfo &result,
                                   const WCallbackInterface<WProductReportCallback> &cb);
    bool resetLicense(const std::string &ctei, const WCallbackInterface<int> &cb);
    bool getPreLicenseList(const std::string &workOrderId, int count,
                           const WCallbackInterface<std::vector<std::string>> &cb);
    bool getPrintedLicenseList(const std::string &workOrderId, int pageNo, int pageSize,
                               const WCallbackInterface<std::vector<WPrintedLicensePageCallback>> &cb);
    bool bindSimCard(const std::string &simId, const WCallbackInterface<int> &cb);
    bool delSimCard(const std::string &simId, const WCallbackInterface<int> &cb);
    bool getSimCardList(const WCallbackInterface<std::vector<win::SimCardInfo>> &cb);
};

#endif
