/*
 * Turns enter and leave events into setHoverState, which stores the flag before calling
 * updateStyle, so an override of that hook already reads the new state.
 */
#include "Widget/BaseListViewItemWidget.h"

#include <QMouseEvent>

BaseListViewItemWidget::BaseListViewItemWidget(QWidget *parent) : QFrame(parent) {}

void BaseListViewItemWidget::setHoverState(bool hovered) {
    m_hovered = hovered;
    updateStyle();
    update();
}

void BaseListViewItemWidget::enterEvent(QEvent *event) {
    QFrame::enterEvent(event);
    setHoverState(true);
}

void BaseListViewItemWidget::leaveEvent(QEvent *event) {
    QFrame::leaveEvent(event);
    setHoverState(false);
}

// A left double click ends here; other buttons keep QFrame's default handling.
void BaseListViewItemWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        onDoubleClicked();
        event->accept();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}
