/*
 * Lays out and drives the alarm sidebar's device row, built on the shared device row but with its
 * own single layout instead of the card parts. User toggles go through the check box's clicked
 * signal to onCheckBoxClicked, which emits sendChecked; setChecked changes the box from code and
 * emits nothing itself. Device state is pulled from the device manager in updateData.
 */
#include "Widget/DeviceTree/TreeAlarmDeviceItemWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

TreeAlarmDeviceItemWidget::TreeAlarmDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent)
    : TreeDeviceItemWidget(deviceId, nvr, parent) {
    // The base constructor hides the box; here it stays shown, and setCheckBoxVisible does
    // nothing.
    m_checkBox->show();
    m_statusIcon->setFixedSize(14, 14);
    m_statusIcon->setIconSize(14, 14);
    m_nameLabel->setTextColor(QColor("#666666"));
    m_nameLabel->setFontPixelSize(14);
    m_nvrLabel = new QLabel(this);
    m_nvrLabel->hide();
    m_box = new QHBoxLayout(this);
    m_box->setContentsMargins(22, 0, 16, 0);
    m_box->setSpacing(6);
    m_box->addWidget(m_checkBox);
    m_box->addWidget(m_statusIcon);
    m_box->addWidget(m_nameLabel);
    m_box->addWidget(m_nvrLabel);
    m_box->addStretch();
    m_box->addWidget(m_arrowBtn);
    connect(m_checkBox, &IconButton::clicked, this, &TreeAlarmDeviceItemWidget::onCheckBoxClicked);
    updateData();
}

void TreeAlarmDeviceItemWidget::updateData() {
    if (m_nvr) {
        m_arrowBtn->show();
        m_nvrLabel->show();
    }
    DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(m_deviceId);
    // An unknown device keeps its earlier name and status icon, while a recorder already has its
    // arrow by now.
    if (!info) return;
    setOnlineState(info->isOnline());
    m_nameLabel->setText(info->getDeviceName());
}

void TreeAlarmDeviceItemWidget::onDoubleClicked() {
    // click() rather than setChecked, so that sendChecked goes out as for a click on the box.
    if (!m_nvr) m_checkBox->click();
}

void TreeAlarmDeviceItemWidget::setChecked(bool checked) {
    m_checkBox->setChecked(checked);
    updateStyle();
}

void TreeAlarmDeviceItemWidget::onClicked() {
    if (!m_arrowBtn->isHidden()) m_arrowBtn->click();
}

bool TreeAlarmDeviceItemWidget::isChecked() const { return m_checkBox->isChecked(); }

void TreeAlarmDeviceItemWidget::setOnlineState(bool online) {
    m_online = online;
    m_statusIconName = online ? m_onlineIcon : m_offlineIcon;
    m_statusIcon->setIconName(m_statusIconName);
}

void TreeAlarmDeviceItemWidget::setSubDevice(bool sub) {
    TreeDeviceItemWidget::setSubDevice(sub);
    // A channel's box starts at 44 pixels instead of 22, which shows it as nested.
    m_box->setContentsMargins(sub ? 44 : 22, 0, 16, 0);
}

void TreeAlarmDeviceItemWidget::onCheckBoxClicked(bool checked) {
    emit sendChecked(m_deviceId, checked);
    updateStyle();
}

void TreeAlarmDeviceItemWidget::paintEvent(QPaintEvent *event) {
    TreeDeviceItemWidget::paintEvent(event);
    if (!m_hover) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#F2F2F2"));
    // Child widgets paint after their parent, so the grey lies behind the box, icon and name.
    p.drawRect(rect());
}
