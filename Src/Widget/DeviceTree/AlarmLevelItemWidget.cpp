/*
 * Builds the alarm tree's group row and turns its clicks into signals that carry the group id. The
 * arrow and name come from the base constructor, so this one adds the check box and sets the order
 * in the layout.
 */
#include "Widget/DeviceTree/AlarmLevelItemWidget.h"

#include <QHBoxLayout>

#include "Manager/GroupManager.h"
#include "Widget/BasicLabel.h"
#include "Widget/DeviceTree/TreeDeviceItemWidget.h"
#include "Widget/IconButton.h"

AlarmLevelItemWidget::AlarmLevelItemWidget(int groupId, QWidget *parent) : BaseLevelItemWidget(groupId, parent) {
    m_checkBox = TreeDeviceItemWidget::makeCheckBox(this);
    connect(m_checkBox, &IconButton::clicked, this, &AlarmLevelItemWidget::onCheckBocClicked);
    connect(m_arrowBtn, &IconButton::clicked, this, &AlarmLevelItemWidget::onArrowBtnClicked);
    auto *box = new QHBoxLayout(this);
    box->setContentsMargins(22, 0, 16, 0);
    box->setSpacing(10);
    box->addWidget(m_checkBox);
    box->addWidget(m_nameLabel);
    box->addStretch();
    box->addWidget(m_arrowBtn);
    updateData();
}

void AlarmLevelItemWidget::updateData() {
    m_nameLabel->setText(GroupManager::instance()->getGroupInfo(m_groupId).Name);
}

void AlarmLevelItemWidget::setChecked(bool checked) { m_checkBox->setChecked(checked); }

bool AlarmLevelItemWidget::isChecked() const { return m_checkBox->isChecked(); }

// Pressing the arrow in code emits its clicked signal, so a row click expands through
// onArrowBtnClicked too.
void AlarmLevelItemWidget::onClicked() { m_arrowBtn->click(); }
