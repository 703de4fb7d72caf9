/*
 * Turns mouse events on a tree row into clicks, double clicks and drags. A left press without
 * modifiers records its point, and the release is a click if the pointer stayed near it. A drag
 * must first be armed through armDrag; a later move past the start distance then asks the subclass
 * for permission, picture and payload.
 */
#include "Widget/DeviceTree/BaseTreeItemWidget.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include "Widget/DeviceTree/DeviceDragData.h"

BaseTreeItemWidget::BaseTreeItemWidget(QWidget *parent) : QFrame(parent) { setMinimumHeight(45); }

void BaseTreeItemWidget::setHoverState(bool hover) {
    m_hover = hover;
    updateStyle();
}

QPixmap BaseTreeItemWidget::dragPixmap() { return grab(); }

// The press handler here does not arm a drag, so a subclass has to call this.
void BaseTreeItemWidget::armDrag(const QPoint &pos) {
    m_dragArmed = true;
    m_dragPoint = pos;
}

void BaseTreeItemWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        m_pressed = true;
        m_pressPoint = event->pos();
    }
    QFrame::mousePressEvent(event);
}

void BaseTreeItemWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_dragArmed = false;
        if (m_pressed) {
            m_pressed = false;
            // With a start distance of 10, a move of 9 is still a click, 11 starts an armed drag
            // and exactly 10 does neither.
            if ((event->pos() - m_pressPoint).manhattanLength() < QApplication::startDragDistance()) onClicked();
        }
    }
    QFrame::mouseReleaseEvent(event);
}

void BaseTreeItemWidget::mouseMoveEvent(QMouseEvent *event) {
    if (m_dragArmed && event->buttons() != Qt::NoButton &&
        (event->pos() - m_dragPoint).manhattanLength() > QApplication::startDragDistance()) {
        if (canDrag()) {
            const QPixmap picture = dragPixmap();
            auto *drag = new QDrag(this);
            drag->setMimeData(dragMimeData(picture));
            drag->setPixmap(picture);
            drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
            // Cleared before the drag runs, so a later release is not taken for a click.
            m_pressed = false;
            DeviceDragData::runDrag(drag);
        }
        // Disarmed even when canDrag refused: one arming gives one attempt.
        m_dragArmed = false;
    }
    QFrame::mouseMoveEvent(event);
}

void BaseTreeItemWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) onDoubleClicked();
    QFrame::mouseDoubleClickEvent(event);
}

void BaseTreeItemWidget::enterEvent(QEvent *event) {
    setHoverState(true);
    QFrame::enterEvent(event);
}

void BaseTreeItemWidget::leaveEvent(QEvent *event) {
    setHoverState(false);
    QFrame::leaveEvent(event);
}
