// What the mouse does on a live pane: the toolbar on hover, the right-click menu, the double click and the drag of
// the pane onto another pane.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QMouseEvent>
#include <QPointer>

#include "Manager/SdkManager.h"
#include "Widget/DeviceTree/DeviceDragData.h"
#include "Widget/MenuWidget.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

void ReviewPlayCardWidget::enterEvent(QEvent *event) {
    QPushButton::enterEvent(event);
    if (isPlaying()) showToolbar();
}

void ReviewPlayCardWidget::leaveEvent(QEvent *event) {
    QPushButton::leaveEvent(event);
    hideToolbar();
}

void ReviewPlayCardWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        m_pressPos = event->pos();
        m_leftPressed = true;
    }
    QPushButton::mousePressEvent(event);
    if (event->button() != Qt::RightButton || !isPlaying()) return;
    // Taken here, so that the press does not travel on to the wall under the menu.
    event->accept();
    openMenu();
}

void ReviewPlayCardWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) m_leftPressed = false;
    QPushButton::mouseReleaseEvent(event);
}

void ReviewPlayCardWidget::mouseMoveEvent(QMouseEvent *event) {
    QPushButton::mouseMoveEvent(event);
    if (m_leftPressed && (event->buttons() & Qt::LeftButton)) {
        if ((event->pos() - m_pressPos).manhattanLength() > QApplication::startDragDistance()) startDrag();
        return;
    }
    if ((event->pos() - m_lastMovePos).manhattanLength() <= QApplication::startDragDistance()) return;
    m_lastMovePos = event->pos();
    showToolbar();
}

void ReviewPlayCardWidget::mouseDoubleClickEvent(QMouseEvent *event) {
    QPushButton::mouseDoubleClickEvent(event);
    if (isPlaying()) emit sendDoubleClicked(this);
}

// A zoomed or touring pane, one with its small view open, the only pane of the wall and a pane shown full screen
// stay where they are.
void ReviewPlayCardWidget::startDrag() {
    if (property("splitNum").toInt() < 2 || property("fullShowState").toBool() || !m_player) return;
    if (m_playType == ReviewPlayToolbarWidget::Scale || m_playType == ReviewPlayToolbarWidget::Tour) return;
    if (m_popupView) return;
    const QPixmap picture = dragPixmap();
    auto *drag = new QDrag(this);
    drag->setMimeData(PlayCardDragData::mime(property("index").toInt()));
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    // The button would otherwise take the end of the drag for a click.
    setDown(false);
    QPointer<ReviewPlayCardWidget> self(this);
    DeviceDragData::runDrag(drag);
    if (self) m_leftPressed = false;
}

MenuWidget *ReviewPlayCardWidget::createMenu() {
    MenuWidget *menu = MenuWidget::getPlayToolMenu(this);
    menu->setCheckedData(
        8, SdkManager::instance()->isSupportPtz(getDeviceId()) && m_playType != ReviewPlayToolbarWidget::Tour);
    return menu;
}

void ReviewPlayCardWidget::openMenu() {
    click();
    QPointer<ReviewPlayCardWidget> self(this);
    QPointer<MenuWidget> menu(createMenu());
    QAction *chosen = menu->exec(QCursor::pos());
    // The wall may have rebuilt itself while the menu was open.
    if (!self || !menu) return;
    // Taken before the menu, which owns the split items, is destroyed.
    onMenuClicked(chosen);
    delete menu.data();
}

void ReviewPlayCardWidget::onMenuClicked(QAction *action) {
    if (!action) return;
    const int id = action->data().toInt();
    if (id > 38) {
        emit sendSetSplitMode(SplitScreenMode(id - 39), -1);
        return;
    }
    onToolBtnClicked(id);
    emit sendMenuActionClicked(id);
}
