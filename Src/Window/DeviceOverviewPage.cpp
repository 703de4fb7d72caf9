#include "Window/DeviceOverviewPage.h"

#include <QHeaderView>
#include <QLabel>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/ResUtils.h"

DeviceOverviewPage::DeviceOverviewPage(QWidget *parent) : BaseContentWindow(parent) {
    setObjectName("ReviewWindow");
    auto *layout = new QVBoxLayout(this);
    auto *status = new QLabel(tr("main_text_status_placeholder"), this);
    status->setObjectName("statusLabel");
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("font-size:16px; color:%1;").arg(ResUtils::getColor(4).name()));
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName("deviceTree");
    m_tree->setHeaderLabels(
        {tr("main_column_name"), tr("main_column_id"), tr("main_column_owner"), tr("main_column_state")});
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    layout->addWidget(status);
    layout->addWidget(m_tree, 1);
    connectManagers();
    rebuild();
}

DeviceOverviewPage::~DeviceOverviewPage() = default;

void DeviceOverviewPage::connectManagers() {
    DeviceManager *devices = DeviceManager::instance();
    GroupManager *groups = GroupManager::instance();
    for (auto signal : {&DeviceManager::sendDeviceDataChange, &DeviceManager::sendInsertSubDevice,
                        &DeviceManager::sendRemoveSubDevice})
        connect(devices, signal, this, &DeviceOverviewPage::scheduleRebuild);
    connect(devices, &DeviceManager::sendDeviceOnlineStateChange, this, &DeviceOverviewPage::scheduleRebuild);
    connect(devices, &DeviceManager::sendAddedDevice, this, &DeviceOverviewPage::scheduleRebuild);
    connect(devices, &DeviceManager::sendRemovedDevice, this, &DeviceOverviewPage::scheduleRebuild);
    connect(devices, &DeviceManager::sendDeviceNumChange, this, &DeviceOverviewPage::scheduleRebuild);
    connect(devices, &DeviceManager::sendSwitchedGroup, this, &DeviceOverviewPage::scheduleRebuild);
    connect(groups, &GroupManager::sendAddedGroup, this, &DeviceOverviewPage::scheduleRebuild);
    connect(groups, &GroupManager::sendUpdateGroup, this, &DeviceOverviewPage::scheduleRebuild);
    connect(groups, &GroupManager::sendDeleteGroup, this, &DeviceOverviewPage::scheduleRebuild);
}

void DeviceOverviewPage::scheduleRebuild() {
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void DeviceOverviewPage::rebuild() {
    if (!DeviceManager::exists()) return;
    DeviceManager *devices = DeviceManager::instance();
    const auto row = [this](DeviceInfo *device) {
        return QStringList{device->getDeviceName(), device->getDeviceId(), device->getOwnerName(),
                           device->isOnline() ? tr("main_text_online") : tr("main_text_offline")};
    };
    m_tree->clear();
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) {
        auto *groupItem = new QTreeWidgetItem(m_tree, QStringList{group.Name, QString::number(group.Id)});
        for (DeviceInfo *device : devices->getGroupDevices(group.Id)) {
            auto *deviceItem = new QTreeWidgetItem(groupItem, row(device));
            for (DeviceInfo *channel : device->getSubDeviceList()) new QTreeWidgetItem(deviceItem, row(channel));
        }
    }
    m_tree->expandAll();
}

QString DeviceOverviewPage::treeText() const {
    QStringList lines;
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        QStringList cells;
        for (int c = 0; c < item->columnCount(); ++c) cells << item->text(c);
        lines << QString(depth * 2, ' ') + cells.join(" | ");
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) walk(m_tree->topLevelItem(i), 0);
    return lines.join('\n');
}
