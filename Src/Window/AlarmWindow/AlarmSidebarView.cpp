#include "Window/AlarmWindow/AlarmSidebarView.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Widget/BaseListWidget.h"
#include "Widget/IconButton.h"
#include "Widget/SearchLineEdit.h"

namespace {
const char kDeviceIdProperty[] = "deviceId";
// A recorder's row checks its channels: they are what the event lists are kept by.
const char kChannelsProperty[] = "channelIds";

IconButton *checkBox(const QString &text, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setText(text);
    button->setIconSize(16, 16);
    button->setIconSpacing(10);
    button->setContentsMargins(0, 0, 0, 0);
    button->setIconNames("btn_unchecked", "btn_checkedBox");
    return button;
}
}  // namespace

AlarmSidebarView::AlarmSidebarView(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addSpacing(20);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(20, 0, 20, 0);
    m_searchEdit = new SearchLineEdit(this);
    m_searchEdit->setFixedHeight(36);
    m_searchEdit->getLineEdit()->setPlaceholderText(tr("placeholder_enter_name_or_id"));
    searchRow->addWidget(m_searchEdit);
    layout->addLayout(searchRow);
    layout->addSpacing(20);

    m_allFrame = new QFrame(this);
    m_allFrame->setFixedHeight(48);
    auto *allRow = new QHBoxLayout(m_allFrame);
    allRow->setContentsMargins(16, 0, 16, 0);
    allRow->setSpacing(10);
    m_allCheckBox = checkBox(tr("form_item_value_checkbox_all_equipment"), m_allFrame);
    allRow->addWidget(m_allCheckBox);
    allRow->addStretch();
    layout->addWidget(m_allFrame);

    m_deviceList = new BaseListWidget(this);
    m_deviceList->setTourDeviceListStyle();
    layout->addWidget(m_deviceList, 1);
    m_searchList = new BaseListWidget(this);
    m_searchList->setTourDeviceListStyle();
    m_searchList->hide();
    layout->addWidget(m_searchList, 1);

    connect(m_searchEdit, &LineEditFrame::sendTextChanged, this, &AlarmSidebarView::onSearchAccept);
    connect(m_allCheckBox, &IconButton::clicked, this, &AlarmSidebarView::onAllCheckBoxClicked);
    fillDeviceList();
    setFixedWidth(300);
}

void AlarmSidebarView::addRow(BaseListWidget *list, const QString &deviceId, const QString &name) {
    IconButton *button = checkBox(name, nullptr);
    button->setProperty(kDeviceIdProperty, deviceId);
    button->setStyleSheet("padding-left:16px");
    connect(button, &IconButton::clicked, this, [this, deviceId](bool checked) { onDeviceChecked(deviceId, checked); });
    list->addItemWidget(button, deviceId);
}

void AlarmSidebarView::fillDeviceList() {
    m_deviceList->clear();
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList()) {
        const QString id = device->getDeviceId();
        addRow(m_deviceList, id, device->getDeviceName());
        if (device->isNvr())
            m_deviceList->findItemWidget(id)->setProperty(kChannelsProperty, device->getSubDeviceIdList());
    }
}

IconButton *AlarmSidebarView::rowButton(const QString &deviceId) const {
    const BaseListWidget *list = m_searchList->isHidden() ? m_deviceList : m_searchList;
    return qobject_cast<IconButton *>(list->findItemWidget(deviceId));
}

QStringList AlarmSidebarView::checkedIds(const BaseListWidget *list) {
    QStringList ids;
    for (int i = 0; i < list->count(); ++i) {
        auto *button = qobject_cast<IconButton *>(list->itemWidget(list->item(i)));
        if (!button || !button->isChecked()) continue;
        const QStringList channels = button->property(kChannelsProperty).toStringList();
        if (channels.isEmpty())
            ids << button->property(kDeviceIdProperty).toString();
        else
            ids << channels;
    }
    return ids;
}

QStringList AlarmSidebarView::getCheckedDeviceList() const {
    return checkedIds(m_searchList->isHidden() ? m_deviceList : m_searchList);
}

void AlarmSidebarView::resetView() {
    QStringList completer;
    for (DeviceInfo *device : DeviceManager::instance()->getDeviceList())
        completer << device->getDeviceName() << device->getDeviceId();
    m_searchEdit->setCompleterList(completer);
    fillDeviceList();
    m_allCheckBox->setChecked(true);
    onCheckedAll(true);
    for (int i = 0; i < m_deviceList->count(); ++i)
        if (auto *button = qobject_cast<IconButton *>(m_deviceList->itemWidget(m_deviceList->item(i))))
            button->setChecked(true);
}

void AlarmSidebarView::onSearchAccept(QString text) {
    if (!text.isEmpty()) {
        m_deviceList->hide();
        m_allFrame->hide();
        m_searchList->clear();
        m_searchList->show();
        for (DeviceInfo *device : DeviceManager::instance()->searchDevice(text, 0))
            addRow(m_searchList, device->getDeviceId(), device->getDeviceName());
        return;
    }
    m_searchList->clear();
    m_searchList->hide();
    m_deviceList->show();
    m_allFrame->show();
    emit sendDeviceCheckedChange();
}

void AlarmSidebarView::onAllCheckBoxClicked(bool checked) {
    for (int i = 0; i < m_deviceList->count(); ++i)
        if (auto *button = qobject_cast<IconButton *>(m_deviceList->itemWidget(m_deviceList->item(i))))
            button->setChecked(checked);
    emit sendDeviceCheckedChange();
}

void AlarmSidebarView::onCheckedAll(bool checked) { m_allCheckBox->setChecked(checked); }

void AlarmSidebarView::onDeviceChecked(QString, bool) {
    if (m_searchList->isHidden()) {
        bool all = m_deviceList->count() > 0;
        for (int i = 0; i < m_deviceList->count(); ++i)
            if (auto *button = qobject_cast<IconButton *>(m_deviceList->itemWidget(m_deviceList->item(i))))
                all = all && button->isChecked();
        onCheckedAll(all);
    }
    emit sendDeviceCheckedChange();
}
