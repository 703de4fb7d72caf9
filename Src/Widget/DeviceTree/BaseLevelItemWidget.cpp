/*
 * Makes the parts that group rows share, the arrow and the name, which subclasses then place in
 * their own layouts. A drag of the row carries the group id and the picture.
 */
#include "Widget/DeviceTree/BaseLevelItemWidget.h"

#include "Widget/BasicLabel.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Widget/DeviceTree/TreeDeviceItemWidget.h"
#include "Widget/IconButton.h"

BaseLevelItemWidget::BaseLevelItemWidget(int groupId, QWidget *parent)
    : BaseTreeItemWidget(parent), m_groupId(groupId) {
    m_arrowBtn = TreeDeviceItemWidget::makeArrowButton(this);
    m_nameLabel = new BasicLabel(this);
    m_nameLabel->setTextColor(QColor("#333333"));
    m_nameLabel->setFontPixelSize(16);
    // Plain text shows a group name holding markup characters exactly as typed.
    m_nameLabel->setTextFormat(Qt::PlainText);
}

void BaseLevelItemWidget::setExpandState(bool expanded) { m_arrowBtn->setChecked(expanded); }

QMimeData *BaseLevelItemWidget::dragMimeData(const QPixmap &picture) {
    return DeviceDragData::groupMime(m_groupId, picture);
}
