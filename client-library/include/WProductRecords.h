// Value records of the production-line service.
#ifndef WPRODUCTRECORDS_H
#define WPRODUCTRECORDS_H

#include <list>
#include <string>
#include <vector>

#include "WDeviceRecords.h"

namespace WIN_Product {

// One work order of the order list.
struct ProductOrderNode {
    int productType = 0;
    int finishFlag = 0;
    int totalNumber = 0;
    int passedNumber = 0;
    int cteiTotalNumber = 0;
    int cteiRemainNumber = 0;
    int cteiPrintCount = 0;
    std::string workOrderName;
    std::string workOrderNo;
    std::string workOrderId;
    int netAccessType = 0;
};

// One test of a work order, or one failed test of a device report.
struct ProductTestItem {
    bool manual = false;
    int testNo = 0;
    std::string testName;
    bool burnCheckable = false;
    std::string testNote;
};

// The details of one work order.
struct ProductOrderInfo {
    std::string reserveText;
    int productType = 0;
    int totalNumber = 0;
    int spendTime = 0;
    int passedNum = 0;
    int failedNum = 0;
    int burnCteiMode = 0;
    int netAccessType = 0;
    bool alert = false;
    int alertType = 0;
    int alertTrigger = 0;
    double triggerVal = 0;
    bool otaCheckUpgrade = false;
    std::string workOrderTime;
    std::string finishTime;
    std::string custome;
    std::string productName;
    std::string companyId;
    std::string appId;
    std::string companyName;
    std::string subdomains;
    std::string firmwareVersion;
    std::string firmwareCheckVersion;
    std::string configMd5;
    std::string labelName;
    std::string labelUrl;
    std::string communicationModeName;
    std::vector<ProductTestItem> testItems;
    std::vector<win::SimCardInfo> simCards;
};

// One displayable feature of a product configuration.
struct ProductCfgItem {
    std::string key;
    std::string keyName;
    std::string value;
    std::string valueName;
};

// The product configuration of a work order.
struct ProductCfgInfo {
    std::string cfgJson;
    std::string cfgMd5;
    std::string provider;
    std::string providerName;
    std::list<ProductCfgItem> itemList;
};

// The test result of one device, filled by the caller.
struct ProductReportDevTestResultInfo {
    bool testResult = false;
    std::vector<ProductTestItem> failedItems;
};

}  // namespace WIN_Product

#endif
