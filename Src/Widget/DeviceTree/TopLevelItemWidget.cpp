/*
 * Builds the group row of a device tree and keeps its name and device count in line with the
 * managers. The row stores little more than the group id: updateData reads the texts again on each
 * call, and a menu choice arrives as an action whose integer data picks delete, details or
 * sharing. A click on the row is passed on to the arrow button, so both ways of expanding run
 * through onArrowClicked.
 */
#include "Widget/DeviceTree/TopLevelItemWidget.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMouseEvent>

#include "Dialog/DeviceSharingDialog.h"
#include "Dialog/GroupDetailedDialog.h"
#include "Dialog/MsgTipDialog.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"

TopLevelItemWidget::TopLevelItemWidget(int groupId, QWidget *parent) : BaseLevelItemWidget(groupId, parent) {
    m_countLabel = new BasicLabel(this);
    m_countLabel->setTextColor(QColor("#999999"));
    m_countLabel->setFontPixelSize(14);
    m_menuBtn = new IconButton("group_menu", this);
    m_menuBtn->setFixedSize(18, 18);
    m_menuBtn->setIconSize(5, 18);
    m_menu = MenuWidget::getDeviceManageMenu(groupId, m_menuBtn);
    m_menuBtn->setMenu(m_menu);
    // Queued, so the dialogs, which block in exec, open only after the menu has finished its own
    // handling of the choice.
    connect(m_menu, &QMenu::triggered, this, &TopLevelItemWidget::onMenuClicked, Qt::QueuedConnection);
    connect(m_arrowBtn, &IconButton::clicked, this, &TopLevelItemWidget::onArrowBtnClicked);

    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(16, 0, 13, 0);
    box->setSpacing(6);
    box->addWidget(m_arrowBtn);
    box->addWidget(m_nameLabel);
    box->addWidget(m_countLabel);
    box->addStretch();
    box->addWidget(m_menuBtn);
    updateData();
}

void TopLevelItemWidget::updateData() {
    m_nameLabel->setText(GroupManager::instance()->getGroupInfo(m_groupId).Name);
    m_countLabel->setText(QString::number(DeviceManager::instance()->getGroupDeviceCount(m_groupId)));
}

void TopLevelItemWidget::setTreeType(int type) {
    BaseLevelItemWidget::setTreeType(type);
    // Type 0 is the live tree; any other type hides the menu button.
    m_menuBtn->setVisible(type == 0);
}

void TopLevelItemWidget::onClicked() { m_arrowBtn->click(); }

void TopLevelItemWidget::mousePressEvent(QMouseEvent *event) {
    // Records where the press began before the base class handles the event.
    armDrag(event->pos());
    BaseLevelItemWidget::mousePressEvent(event);
}

void TopLevelItemWidget::onMenuClicked(QAction *action) {
    if (!action) return;
    switch (action->data().toInt()) {
    case 27: {
        const int gId = m_groupId;  // the row may go while the question is open
        const QString name = GroupManager::instance()->getGroupInfo(gId).Name;
        MsgTipDialog dialog(tr("toast_sure_delete_group").arg(name), this);
        // Only a result of 1 deletes; closing the question any other way leaves the group alone.
        if (dialog.exec() == 1) GroupManager::instance()->deleteGroup(gId);
        break;
    }
    case 26: {
        GroupDetailedDialog dialog(m_groupId, this);
        dialog.exec();
        break;
    }
    case 25: {
        DeviceSharingDialog dialog(this);
        dialog.setShareGroup(m_groupId);
        dialog.exec();
        break;
    }
    default:
        break;
    }
}
