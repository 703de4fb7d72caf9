/*
 * Checks the plain records passed to result functions: the defaults of their fields, what a copy
 * does with raw pointers, and the field order of one record. DefaultsHold() builds a record in
 * memory that holds a known non-zero pattern and runs a check on it; the ROW macro wraps this with
 * the type's name into a Row, and one test walks the table. A second test copies records with
 * pointer fields and compares addresses. The order of the fields in win::UserVcardInfo is settled
 * at compile time, so a change there stops the build.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>

#include "WAccountRecords.h"
#include "WCallbackRecords.h"
#include "WDeviceRecords.h"
#include "WEventRecords.h"
#include "WProductRecords.h"

namespace {

// Builds T by default-initialisation in memory filled with 0xA5, as a local record of a handler is: a field without
// its default would show the filling.
template <typename T>
bool DefaultsHold(const std::function<bool(const T &)> &check) {
    // Raw storage needs T's own alignment, because a char array alone has an alignment of 1 and
    // building T in it could be undefined.
    alignas(T) unsigned char buf[sizeof(T)];
    // An int field without a default keeps the pattern and reads 0xA5A5A5A5, which is -1515870811,
    // so a check against 0 fails. Ordinary stack memory might happen to hold 0 and hide it.
    std::memset(buf, 0xA5, sizeof(buf));
    // No parentheses after T: writing T() could zero the whole record first and make a field
    // without a default look correct.
    T *t = new (buf) T;
    bool ok = check(*t);
    // The record was built in place, so its destructor has to be called by hand; without it the
    // strings and vectors would leak whatever they hold.
    t->~T();
    return ok;
}

// holds takes no argument and has the record type inside its closure, which lets rows for
// different types stand in one array.
struct Row {
    const char *name;
    std::function<bool()> holds;
};

// #T turns the type into the row's name, and expr is a condition on a record called r. The lambdas
// capture nothing, so expr can use r, types and constants, but no ordinary local variable of the
// test. A comma outside parentheses in expr would split the macro argument.
#define ROW(T, expr) \
    { #T, [] { return DefaultsHold<T>([](const T &r) { return (expr); }); } }

// A row proves just the fields it names: the one for UserVcardInfo looks at four of them. A new
// field is not covered until it is added to its row.
TEST(Records, DefaultsOfEveryRecord) {
    using namespace win;
    using namespace WIN_Product;
    // The expected default is not zero everywhere: total and remain of WUserPackagesInfoCallback
    // must start at 1. The two using directives above let the rows name types of both namespaces,
    // and the name is printed as written in the row.
    const Row rows[] = {
        ROW(WDeviceZoomCallback, r.time.empty() && r.zone == 0 && r.syncFlag == 0 && r.dstArea.empty() &&
                                     r.dstZone.empty()),
        ROW(WDeviceWifiCallback, r.count == 0 && r.wifiList.empty()),
        ROW(WAiIotStatusCallback, r.iotList.empty() && !r.failed),
        ROW(WTokenCallback, r.groupId.empty() && r.groupToken.empty()),
        ROW(WTfCardInfoCallback, r.storageAbility == 0 && r.totalSize == 0 && r.freeSize == 0 && r.cardStatus == 0),
        ROW(WDevicePackagesInfoCallback, !r.hasStatus2Package && !r.autoPayStatus && !r.dayExpireFlag &&
                                             !r.eventExpireFlag && r.packages.empty()),
        ROW(WUserPackagesInfoCallback, r.total == 1 && r.remain == 1 && r.statusNormal == 0 && !r.platCard &&
                                           !r.buyFlag && !r.pendFlag && r.expireDate.empty()),
        ROW(WSearchDeviceCallback, r.groupId.empty() && r.licenseCode.empty() && r.deviceId.empty() &&
                                       r.ipAddress.empty() && r.peerFlag == 0 && r.deviceType == 0),
        ROW(WDevCheckVersionCallback, r.updateFlag == 0 && r.version.empty() && r.descUrl.empty()),
        ROW(WDevUpgradeStatusCallback, r.updateStatus == 0 && r.rate == 0 && r.deviceId.empty()),
        ROW(WCustomDataCallback, r.dataLen == 0 && r.deviceId.empty() && r.data == nullptr),
        ROW(WSeverStateCallback, r.status == 0 && r.reason == 0),
        ROW(WDeviceStatueCallback, r.status == 0 && !r.isSubDevice && r.parentId.empty() && r.deviceId.empty()),
        ROW(WDeviceConfigChangeCallback, r.deviceId.empty() && r.confType == 0),
        ROW(WMediaPlayStatusCallback, r.playId == 0 && r.status == 0 && r.value == 0),
        ROW(WDeviceIdCallback, r.deviceId.empty() && r.owner.empty()),
        ROW(WAliveJpgCallback, r.jpgLen == 0 && r.jpgData == nullptr),
        ROW(WEventNoticeCallback, r.deviceId.empty() && r.event.eventId == 0 && r.event.eid.empty()),
        ROW(WMediaDownloadCallback, r.current == 0 && r.total == 0),
        ROW(WProductReportCallback, r.spendTime == 0 && r.passedNum == 0 && r.failedNum == 0 &&
                                        r.totalProduceNum == 0 && r.licenseTotalNum == 0 && r.licenseRemainNum == 0),
        ROW(WProductBurnInfoCallback, r.licenseCode.empty() && r.firmwareAuthId.empty()),
        ROW(WPrintedLicensePageCallback, r.createTime.empty() && r.licenseCodes.empty()),
        ROW(UserInfo, r.thirdType == 0 && r.userId.empty() && r.mobile.empty() && r.email.empty() &&
                          r.thirdId.empty() && r.thirdToken.empty()),
        ROW(UserVcardInfo, !r.married && r.sex == 0 && r.mobile.empty() && r.photoProfile.empty()),
        ROW(PaasPlatAssesTokenNode, r.accessTokenExpires == 0 && r.accessToken.empty() && r.paasHost.empty()),
        ROW(LensNode, r.lenId == 0 && !r.used && r.lensType == 0 && r.focalLength == 0 && r.minFocalLength == 0 &&
                          r.maxFocalLength == 0 && r.lenName.empty()),
        ROW(LensPropInfo, r.lensKind == 0 && r.curLenId == 0 && r.maxLenCount == 0 && !r.autoFlag &&
                              r.defaultLenId == 0 && r.zoomAbility == 0 && r.maxZoomValue == 0 &&
                              r.curZoomValue == 0 && r.rectifyAbility == 0 && r.lensList.empty()),
        ROW(PresetNode, r.presetId == 0 && r.name.empty() && r.picId.empty()),
        ROW(PolicyOutputNode, r.aiIotType == 0 && r.aiIotId == 0 && r.output.empty()),
        ROW(CruiseNode, r.openFlag == 0 && r.extValue == 0 && r.cruiseId == 0 && r.cruiseType == 0 && r.speed == 0 &&
                            r.autoHome == 0 && r.name.empty() && r.presetIdList.empty() && r.outputList.empty()),
        ROW(PointF, r.x == 0 && r.y == 0),
        ROW(PrivacyMaskRegion, r.regionId == 0 && r.points.empty()),
        ROW(PrivacyMaskInfo, r.regions.empty()),
        ROW(SimCardInfo, r.simSlotId == 0 && r.imsi.empty() && r.iccid.empty()),
        ROW(DeviceEventTypeInfo, !r.used && r.eventId == 0 && r.aiIotType == 0 && !r.openFlag && r.name.empty()),
        ROW(PackageDeviceNode, r.value == 0 && r.deviceId.empty()),
        ROW(DevicePackageNode, r.status == 0 && r.duration == 0 && r.packageId == 0 && r.payMode == 0 &&
                                   r.autoPayFlag == 0 && r.packageType == 0 && r.buyTime.empty() &&
                                   r.extText2.empty() && r.poId == 0 && r.eventIdList.empty() &&
                                   r.deviceList.empty()),
        ROW(DeviceBindCodeNode, r.bindCode.empty() && r.lifeTime == 0),
        ROW(DeviceBindResultNode, r.bindCode.empty() && r.deviceId.empty() && r.ownerId.empty()),
        ROW(IdentifyNode, r.confidence == 0 && r.names.empty() && r.name.empty()),
        ROW(EventPictureNode, r.picIndex == 0 && r.correctFlag == 0 && r.x == 0 && r.y == 0 && r.w == 0 && r.h == 0 &&
                                  r.fileId.empty() && r.groupId.empty() && r.identifyList.empty()),
        ROW(DeviceEventInfo, r.eventId == 0 && r.duration == 0 && r.customType == 0 && r.showFlag == 0 &&
                                 !r.isCloudEvent && r.eid.empty() && r.createTime.empty() && r.customMsg.empty() &&
                                 r.pictureList.empty()),
        ROW(AlbumFileNode, r.fileId.empty() && r.startTime.empty() && r.downloadUrl.empty()),
        ROW(AlbumVideoNode, r.date.empty() && r.duration == 0 && r.picTotalCount == 0 && r.pictureList.empty()),
        ROW(SoundFileNode, r.name.empty() && r.fileId.empty()),
        ROW(SoundFileNamePage, r.totalSize == 0 && r.freeSize == 0 && r.fileList.empty()),
        ROW(ProductOrderNode, r.productType == 0 && r.finishFlag == 0 && r.totalNumber == 0 && r.passedNumber == 0 &&
                                  r.cteiTotalNumber == 0 && r.cteiRemainNumber == 0 && r.cteiPrintCount == 0 &&
                                  r.workOrderName.empty() && r.netAccessType == 0),
        ROW(ProductTestItem, !r.manual && r.testNo == 0 && r.testName.empty() && !r.burnCheckable &&
                                 r.testNote.empty()),
        ROW(ProductOrderInfo, r.reserveText.empty() && r.productType == 0 && r.totalNumber == 0 && r.spendTime == 0 &&
                                  r.passedNum == 0 && r.failedNum == 0 && r.burnCteiMode == 0 &&
                                  r.netAccessType == 0 && !r.alert && r.alertType == 0 && r.alertTrigger == 0 &&
                                  r.triggerVal == 0 && !r.otaCheckUpgrade && r.communicationModeName.empty() &&
                                  r.testItems.empty() && r.simCards.empty()),
        ROW(ProductCfgItem, r.key.empty() && r.keyName.empty() && r.value.empty() && r.valueName.empty()),
        ROW(ProductCfgInfo, r.cfgJson.empty() && r.cfgMd5.empty() && r.provider.empty() && r.providerName.empty() &&
                                r.itemList.empty()),
        ROW(ProductReportDevTestResultInfo, !r.testResult && r.failedItems.empty()),
    };
    for (const Row &row : rows) {
        // EXPECT rather than ASSERT, so one wrong default does not hide the rows after it.
        EXPECT_TRUE(row.holds()) << row.name;
    }
}

TEST(Records, CopiesOfPointerFieldsShareTheSdkMemory) {
    const char bytes[] = "abc";
    // An invented address that is never read. Only its value travels through the vector, so no
    // node has to exist.
    stru_NQ_IOT_STATUS_NODE *node = reinterpret_cast<stru_NQ_IOT_STATUS_NODE *>(0x1000);
    WAiIotStatusCallback iot;
    iot.iotList.push_back(node);
    // The length 3 leaves out the closing zero byte of the array, which holds 4 bytes.
    WCustomDataCallback custom{3, "D", bytes};
    WAliveJpgCallback jpg{3, bytes};
    EXPECT_EQ(WAiIotStatusCallback(iot).iotList.front(), node);
    // For char pointers EXPECT_EQ compares addresses, not text, so a record that made its own copy
    // of abc would fail here. The receiver therefore has to be done with the memory before its
    // owner frees it.
    EXPECT_EQ(WCustomDataCallback(custom).data, bytes);
    EXPECT_EQ(WAliveJpgCallback(jpg).jpgData, bytes);
}

// The card's fields follow the SDK's order: the converters and the desktop program rely on it.
static_assert(offsetof(win::UserVcardInfo, married) < offsetof(win::UserVcardInfo, sex) &&
                  offsetof(win::UserVcardInfo, sex) < offsetof(win::UserVcardInfo, mobile) &&
                  offsetof(win::UserVcardInfo, mobile) < offsetof(win::UserVcardInfo, birthday) &&
                  offsetof(win::UserVcardInfo, birthday) < offsetof(win::UserVcardInfo, country) &&
                  offsetof(win::UserVcardInfo, country) < offsetof(win::UserVcardInfo, province) &&
                  offsetof(win::UserVcardInfo, province) < offsetof(win::UserVcardInfo, email) &&
                  offsetof(win::UserVcardInfo, email) < offsetof(win::UserVcardInfo, address) &&
                  offsetof(win::UserVcardInfo, address) < offsetof(win::UserVcardInfo, city) &&
                  offsetof(win::UserVcardInfo, city) < offsetof(win::UserVcardInfo, mid) &&
                  offsetof(win::UserVcardInfo, mid) < offsetof(win::UserVcardInfo, nickname) &&
                  offsetof(win::UserVcardInfo, nickname) < offsetof(win::UserVcardInfo, photoProfile),
              "win::UserVcardInfo field order");

}  // namespace
