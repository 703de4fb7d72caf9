/*
 * Stacks one selection block per group in a scroll area and gathers their answers. Blocks report
 * when their group button changes, and onAllSelectStateChange turns that into one state for the
 * whole list. The edited group's id decides which block starts ticked and which one is asked for
 * removed devices.
 */
#include "Widget/DeviceTree/DeviceSelectListWidget.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Manager/GroupManager.h"
#include "Widget/DeviceTree/DeviceSelectItemWidget.h"

DeviceSelectListWidget::DeviceSelectListWidget(int editedGroupId, QWidget *parent)
    : QWidget(parent), m_editedGroupId(editedGroupId) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setStyleSheet("QScrollArea{border:none}");
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    outer->addWidget(m_scrollArea);

    auto *content = new QWidget(m_scrollArea);
    m_blockLayout = new QVBoxLayout(content);
    m_blockLayout->setContentsMargins(0, 0, 0, 0);
    m_blockLayout->setSpacing(20);
    m_blockLayout->setAlignment(Qt::AlignTop);

    for (const GroupInfo &group : GroupManager::instance()->getGroupList()) {
        auto *block = new DeviceSelectItemWidget(group.Id);
        connect(block, &DeviceSelectItemWidget::sendAllSelectStateChange, this,
                &DeviceSelectListWidget::onAllSelectStateChange);
        m_blocks << block;
        m_blockLayout->addWidget(block);
        // setAllSelected blocks the button signals, so this preset does not reach
        // onAllSelectStateChange.
        if (group.Id == m_editedGroupId) block->setAllSelected(true);
    }
    m_scrollArea->setWidget(content);
}

QStringList DeviceSelectListWidget::getSelectedDeviceList() const {
    QStringList out;
    for (DeviceSelectItemWidget *block : m_blocks) out << block->getDeviceList(true);
    return out;
}

QStringList DeviceSelectListWidget::getRemovedDeviceList() const {
    if (m_editedGroupId == -1) return {};
    // Unticked devices of other groups are no removals, so only the edited group's block is asked.
    for (DeviceSelectItemWidget *block : m_blocks)
        if (block->getGroupId() == m_editedGroupId) return block->getDeviceList(false);
    return {};
}

void DeviceSelectListWidget::setAllSelected(bool checked) {
    for (DeviceSelectItemWidget *block : m_blocks) block->setAllSelected(checked);
}

void DeviceSelectListWidget::searchDevice(const QString &text) {
    if (text.isEmpty()) return;
    for (DeviceSelectItemWidget *block : m_blocks) {
        if (!block->containsDevice(text)) continue;
        // The block's y is measured inside the scrolled content, the same scale as the bar; a
        // value past the end is cut to the bar's maximum.
        m_scrollArea->verticalScrollBar()->setValue(block->y());
        return;
    }
}

// One unticked block is enough to report false at once. True waits for the last block: with three
// groups, the first two to be completed send nothing.
void DeviceSelectListWidget::onAllSelectStateChange(int, bool checked) {
    if (!checked) {
        emit sendAllSelectStateChange(false);
        return;
    }
    for (DeviceSelectItemWidget *block : m_blocks)
        if (!block->isAllSelected()) return;
    emit sendAllSelectStateChange(true);
}
