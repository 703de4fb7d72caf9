/*
 * Shows the groups as a tree and replaces the whole tree widget when the device manager signals a
 * changed device number. The constructor builds the first tree directly; later signals go through
 * a zero-delay timer that folds a burst into one rebuild. treeText reads the finished widget back
 * row by row and looks up each row's id in the managers.
 */
#include "Window/DeviceOverviewPage.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Utils/ResUtils.h"
#include "Widget/DeviceTree/DeviceTreeWidget.h"

DeviceOverviewPage::DeviceOverviewPage(QWidget *parent) : BaseContentWindow(parent) {
    setObjectName("ReviewWindow");
    m_layout = new QVBoxLayout(this);
    auto *status = new QLabel(tr("main_text_status_placeholder"), this);
    status->setObjectName("statusLabel");
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("font-size:16px; color:%1;").arg(ResUtils::getColor(4).name()));
    m_layout->addWidget(status);
    connectManagers();
    rebuild();
}

DeviceOverviewPage::~DeviceOverviewPage() = default;

void DeviceOverviewPage::connectManagers() {
    connect(DeviceManager::instance(), &DeviceManager::sendDeviceNumChange, this,
            &DeviceOverviewPage::scheduleRebuild);
}

void DeviceOverviewPage::scheduleRebuild() {
    // Three signals before the timer fires cost one rebuild: the first sets the flag, the other
    // two return here.
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    // With the page as context, the timer's call is dropped if the page is destroyed first. The
    // flag falls before rebuild runs, so a signal raised during the rebuild schedules another one.
    QTimer::singleShot(0, this, [this] {
        m_rebuildPending = false;
        rebuild();
    });
}

void DeviceOverviewPage::rebuild() {
    if (!DeviceManager::exists()) return;
    // Deleting the old tree also takes it out of the layout, so the new one lands below the status
    // label again. A pointer got earlier from tree() is invalid from here on.
    delete m_tree;
    m_tree = new DeviceTreeWidget(ReviewTree, this);
    m_tree->setObjectName("deviceTree");
    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) m_tree->addGroup(group);
    m_tree->onGroupExpandedChange(GroupManager::getDefaultGroupId(), true);
    m_layout->addWidget(m_tree, 1);
}

QString DeviceOverviewPage::treeText() const {
    QStringList lines;
    if (!m_tree || !DeviceManager::exists()) return QString();
    DeviceManager *devices = DeviceManager::instance();
    // A std::function, because the lambda has to call itself by name.
    std::function<void(QTreeWidgetItem *, int)> walk = [&](QTreeWidgetItem *item, int depth) {
        const QString key = item->data(0, Qt::UserRole).toString();
        QStringList cells;
        if (depth == 0) {
            cells << GroupManager::instance()->getGroupInfo(key.toInt()).Name << key;
        } else if (DeviceInfo *device = devices->getDeviceInfo(key)) {
            cells << device->getDeviceName() << key << device->getOwnerName()
                  << (device->isOnline() ? tr("main_text_online") : tr("main_text_offline"));
        }
        // Depth 2 gives four spaces. A row below the top whose id has no device info keeps only
        // its indentation.
        lines << QString(depth * 2, ' ') + cells.join(" | ");
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) walk(m_tree->topLevelItem(i), 0);
    return lines.join('\n');
}
