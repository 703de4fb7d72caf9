// The live pane's floating controls: their places, when the card toolbar shows and fades, and picture-in-picture
// with a second, magnified view of the same player.
#include <QCursor>
#include <QLabel>
#include <QLayout>
#include <QStackedWidget>
#include <QTimer>

#include "Manager/SdkManager.h"
#include "Player/PlayGL.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/PlayMask.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Widget/TalkingWidget.h"
#include "Window/ReviewWindow/PlayCardDragData.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

// The controls float over the stack outside any layout, so each resize has to place them again.
// The record light's x is a twelfth of the width kept within 10 to 35: a pane 240 wide gives 20,
// one 640 wide gives 35 instead of 53.
void ReviewPlayCardWidget::layoutOverlays() {
    const int w = width();
    const int h = height();
    m_closeButton->move(w - m_closeButton->width() - 10, 8);
    m_nameLabel->move(w - m_nameLabel->width() - 32, 8);
    m_popupPlayButton->move(w - m_popupPlayButton->width() - 10, 30);
    m_popupSwitchButton->move(w - m_popupPlayButton->width() - 37, 30);
    m_talkingWidget->move((w - m_talkingWidget->width()) / 2, (h - m_talkingWidget->height()) / 2);
    m_recordLight->move(qBound(10, w / 12, 35), h / 5);
    m_tourLabel->move(w - m_tourLabel->width() - 10, 35);
    layoutToolbar();
    layoutPopupView();
}

void ReviewPlayCardWidget::setDeviceName(const QString &name) {
    m_nameLabel->setText(name);
    // The style sheet's font applies only after polishing; measured earlier, the text could get a
    // width for another font.
    m_nameLabel->ensurePolished();
    m_nameLabel->setFixedWidth(m_nameLabel->fontMetrics().boundingRect(name).width() + 4);
    // The label is held by its right edge, so a new width needs a new x: in a pane 640 wide a
    // label of 100 goes to 508. layoutOverlays() uses the same formula.
    m_nameLabel->move(width() - m_nameLabel->width() - 32, 8);
}

// Sizes the toolbar by mode and pane height, centres it and sets it at the bottom. In Normal mode
// a 640 x 400 pane with margin 2 gives 240 x 36, lifted by 12, at x 200 and y 352.
void ReviewPlayCardWidget::layoutToolbar() {
    const int w = width();
    const int h = height();
    const int m = layout() ? layout()->contentsMargins().left() : 2;
    QSize size = m_toolbar->size();
    bool lifted = false;
    switch (m_playType) {
        case ReviewPlayToolbarWidget::Normal:
            size = h < 200   ? QSize(180, 32)
                   : h < 320 ? QSize(210, 34)
                   : h < 440 ? QSize(240, 36)
                   : h < 560 ? QSize(270, 38)
                             : QSize(300, 40);
            lifted = true;
            break;
        case ReviewPlayToolbarWidget::Scale:
            size = h < 320   ? QSize(w - 2 * m, w / 8)
                   : h < 440 ? QSize(400, 55)
                   : h < 600 ? QSize(420, 70)
                             : QSize(444, 80);
            lifted = h >= 600;
            break;
        case ReviewPlayToolbarWidget::Record:
        case ReviewPlayToolbarWidget::RecordPlay:
            // An eighth of the height within 26 to 48: 180 gives 26, 360 gives 45, 720 gives 48.
            // The bar spans the pane and sits on its lower edge, without a lift.
            size = QSize(w - 2 * m, qBound(26, h / 8, 48));
            break;
        case ReviewPlayToolbarWidget::Tour:
        case ReviewPlayToolbarWidget::Pip:
            break;
    }
    const int lift = lifted ? size.height() / 3 : 0;
    m_toolbar->setGeometry((w - 2 * m - size.width()) / 2 + m, h - lift - size.height(), size.width(), size.height());
}

void ReviewPlayCardWidget::layoutPopupView() {
    if (!m_popupView) return;
    const int w = width() / 3;
    // Multiplying first keeps the precision: a pane 960 wide gives 320 x 213, while dividing first
    // would give 210.
    const int h = w * 6 / 9;
    m_popupView->resize(w, h);
    m_popupView->move(width() - w - 12, height() - h - 12);
}

void ReviewPlayCardWidget::showToolbar() {
    if (m_playType == ReviewPlayToolbarWidget::Tour || m_playType == ReviewPlayToolbarWidget::Pip) return;
    // A replay has stopped the live play, so its mode alone is enough to show the controls.
    if (!isPlaying() && m_playType != ReviewPlayToolbarWidget::RecordPlay) return;
    // While the toolbar is up, mouse moves only restart the 3 seconds. hideToolbar() stops the
    // timer before it fades, so an idle timer means that a fade may be running; the layout then
    // also undoes the fade's downward slide.
    if (!m_toolbarTimer->isActive() || m_toolbar->isHidden()) {
        m_toolbar->showToolbar();
        layoutToolbar();
    }
    m_toolbarTimer->start(3000);
}

void ReviewPlayCardWidget::hideToolbar() {
    m_toolbarTimer->stop();
    // Under the cursor the toolbar stays, now with its timer stopped, until a later call hides it.
    if (m_toolbar->geometry().contains(mapFromGlobal(QCursor::pos()))) return;
    // A recording keeps its clock in view, a replay its controls.
    if (m_player &&
        (m_playType == ReviewPlayToolbarWidget::Record || m_playType == ReviewPlayToolbarWidget::RecordPlay))
        return;
    if (m_toolbar->isVisible()) m_toolbar->hideToolbar();
}

void ReviewPlayCardWidget::onTimeout() { hideToolbar(); }

void ReviewPlayCardWidget::updatePopupButtons() {
    const bool offered = isPlaying() && SdkManager::isSupportPip(getDeviceId()) &&
                         (m_playType == ReviewPlayToolbarWidget::Normal || m_playType == ReviewPlayToolbarWidget::Pip);
    m_popupPlayButton->setVisible(offered);
    if (offered) {
        m_popupPlayButton->raise();
        hideToolbar();
    } else {
        // This is safe to call for a pane that is not playing or is on tour, because showToolbar()
        // makes its own checks.
        showToolbar();
    }
}

void ReviewPlayCardWidget::onPopupPlayBtnClicked(bool checked) {
    if (!m_player) return;
    if (checked) {
        if (m_popupView) return;
        m_popupPlayButton->setChecked(true);
        m_popupPlayButton->setToolTip(tr("tooltip_menu_item_turn_off_pip"));
        // The mode changes before the view exists, so setPlayType() finds nothing to close.
        setPlayType(ReviewPlayToolbarWidget::Pip);
        m_popupView = m_player->getMagnifierView(this);
        m_popupView->raise();
        m_popupView->show();
        layoutPopupView();
        m_popupSwitchButton->show();
        // The view was raised above everything, so the buttons are raised after it to stay within
        // reach.
        m_popupPlayButton->raise();
        m_popupSwitchButton->raise();
        return;
    }
    if (!m_popupView) return;
    // Closing first leaves m_popupView null, so setPlayType() does not close it a second time.
    closePopupView();
    setPlayType(ReviewPlayToolbarWidget::Normal);
}

void ReviewPlayCardWidget::closePopupView() {
    if (!m_popupView) return;
    m_popupPlayButton->setChecked(false);
    m_popupPlayButton->setToolTip(tr("tooltip_menu_item_turn_on_picture-in-picture"));
    m_popupSwitchButton->setChecked(false);
    // m_popupView tells the two arrangements apart: the magnifier view floats before a swap, the
    // player after it. It is therefore cleared only at the end.
    if (m_popupView != m_player) {
        m_popupView->hide();
    } else {
        // After a swap the magnifier view fills the stack and the player floats: put them back.
        QWidget *magnifier = m_stack->currentWidget();
        if (magnifier && magnifier != static_cast<QWidget *>(m_mask)) {
            m_stack->removeWidget(magnifier);
            magnifier->setParent(this);
            magnifier->hide();
        }
        m_player->hide();
        m_stack->addWidget(m_player);
        m_stack->setCurrentWidget(m_player);
    }
    // The player is back in the stack by now, so only the magnifier view goes away.
    if (m_player) m_player->closeMagnifierView();
    m_popupView = nullptr;
    m_popupSwitchButton->hide();
}

// The direction comes from what the stack shows, not from the button: one click floats the player
// and the next puts it back. While the mask is up there is no picture to swap.
void ReviewPlayCardWidget::onPopupSwitchBtnClicked(bool) {
    if (!m_popupView || !m_player) return;
    QWidget *inStack = m_stack->currentWidget();
    if (inStack == static_cast<QWidget *>(m_mask)) return;
    m_stack->removeWidget(inStack);
    // removeWidget() leaves the stack as the parent. setParent() makes the widget float on the
    // pane but also hides it, hence the show() below.
    inStack->setParent(this);
    QWidget *small = m_popupView;
    m_stack->addWidget(small);
    m_stack->setCurrentWidget(small);
    small->lower();
    m_popupView = inStack;
    m_popupView->raise();
    m_popupView->show();
    layoutPopupView();
    m_popupPlayButton->raise();
    m_popupSwitchButton->raise();
}

QPixmap ReviewPlayCardWidget::dragPixmap() const { return PlayCardDragData::dragPicture(stackPicture(), 280); }

QPixmap ReviewPlayCardWidget::flightPixmap() const { return PlayCardDragData::dragPicture(stackPicture(), 500); }

void ReviewPlayCardWidget::hideContent() { m_stack->hide(); }

void ReviewPlayCardWidget::showContent() { m_stack->show(); }
