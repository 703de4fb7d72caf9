/*
 * Runs a search and switches between three stacked pages according to what comes back. startSearch
 * shows the searching page, restarts the timer and asks SdkManager to search; then either the
 * timer brings up the nothing-found page or the first new device brings up the results. Answers
 * arrive through onFoundDevice and are filtered in addFoundRecord before they reach the result
 * page.
 */
#include "Widget/DeviceAddWidget/DeviceLANAddWidget.h"

#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Manager/DeviceManager.h"
#include "Widget/DeviceAddWidget/DeviceLANAddSearchTimeoutWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANAddSearchWidget.h"
#include "Widget/DeviceAddWidget/DeviceLANSearchShow.h"

namespace {
constexpr int kSearchTimeout_ms = 6000;
// The values are stack indexes and must match the order of the addWidget calls in the constructor.
enum Page { SearchingPage = 0, NothingFoundPage = 1, ResultsPage = 2 };
}  // namespace

DeviceLANAddWidget::DeviceLANAddWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    m_stack = new QStackedWidget(this);
    m_searchPage = new DeviceLANAddSearchWidget(m_stack);
    m_timeoutPage = new DeviceLANAddSearchTimeoutWidget(m_stack);
    m_resultPage = new DeviceLANSearchShow(m_stack);
    m_stack->addWidget(m_searchPage);
    m_stack->addWidget(m_timeoutPage);
    m_stack->addWidget(m_resultPage);
    layout->addWidget(m_stack);
    m_timer = new QTimer(this);
    m_timer->setInterval(kSearchTimeout_ms);
    connect(m_timer, &QTimer::timeout, this, &DeviceLANAddWidget::onSearchTimeout);
    connect(m_timeoutPage, &DeviceLANAddSearchTimeoutWidget::sendSearchAgainBtnClicked, this,
            &DeviceLANAddWidget::onSearchBtnClicked);
    connect(m_resultPage, &DeviceLANSearchShow::sendSearchAgainBtnClicked, this,
            &DeviceLANAddWidget::onSearchBtnClicked);
    connect(SdkManager::instance(), &SdkManager::sendFoundDevice, this, &DeviceLANAddWidget::onFoundDevice);
    // Last, because it uses the stack and the timer, and because the answer signal must be
    // connected before the search begins.
    startSearch();
}

void DeviceLANAddWidget::startSearch() {
    m_stack->setCurrentIndex(SearchingPage);
    m_timer->start(kSearchTimeout_ms);
    SdkManager::instance()->searchDevice();
}

void DeviceLANAddWidget::onSearchBtnClicked() {
    // Emptied first, so devices from the previous search do not mix with the new answers.
    m_resultPage->clearFoundDevices();
    startSearch();
}

void DeviceLANAddWidget::onSearchTimeout() {
    m_stack->setCurrentIndex(NothingFoundPage);
    // The timer is a repeating one and would otherwise fire again every 6 seconds.
    m_timer->stop();
}

void DeviceLANAddWidget::onFoundDevice(OrvFoundDevice deviceInfo) {
#ifdef ORV_SDK_RECORDS
    addFoundRecord(QString::fromStdString(deviceInfo.deviceId), QString::fromStdString(deviceInfo.ipAddress));
#else
    Q_UNUSED(deviceInfo)
#endif
}

void DeviceLANAddWidget::addFoundRecord(const QString &deviceId, const QString &ip) {
    if (deviceId.isEmpty() || DeviceManager::instance()->isDeviceExist(deviceId)) return;
    FoundDeviceInfo info;
    info.name = SdkManager::getDeviceInfoText(deviceId);
    info.deviceId = deviceId;
    info.ip = ip;
    m_resultPage->addFoundDevice(info);
    m_stack->setCurrentIndex(ResultsPage);
    // Otherwise the timeout would cover the results with the nothing-found page. An answer that
    // comes after the timeout still switches to the results.
    m_timer->stop();
}
