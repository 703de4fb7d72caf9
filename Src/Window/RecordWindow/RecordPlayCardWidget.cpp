/*
 * Shows one device's recording in a stack that holds a status mask and, while a device is set, its
 * player. setPlayDevice fetches the player and leaves the mask up; the player's state changes then
 * decide which of the two is in front. Clicks on the close button and the mask button are only
 * passed on as signals, and onCloseBtnClicked does the actual release. Play and close are also
 * announced through RecordPlayerManager, so other views can follow.
 */
#include "Window/RecordWindow/RecordPlayCardWidget.h"

#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtDebug>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlayerManager.h"
#include "Widget/IconButton.h"
#include "Widget/PlayMask.h"

RecordPlayCardWidget::RecordPlayCardWidget(QWidget *parent)
    : QWidget(parent),
      m_mask(new PlayMask(this)),
      m_stack(new QStackedWidget(this)),
      m_closeButton(new IconButton(this)),
      m_nameLabel(new QLabel(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
    m_stack->addWidget(m_mask);
    m_mask->setStyleSheet("QFrame{background:#424242}");
    m_mask->setState(PlayMaskNoDevice);

    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setIconSize(12, 12);
    m_closeButton->setIconNames(QStringLiteral("play_close"), QString());
    m_closeButton->setMaskColor(QColor("#000000"), 0.6);
    m_closeButton->setToolTip(tr("btn_text_closure_closure"));
    m_closeButton->hide();

    m_nameLabel->setFixedHeight(16);
    m_nameLabel->setMaximumWidth(400);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    // Names come from the cloud or the device: shown as typed, never as markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setStyleSheet("QLabel{font-size:12px;color:#FFFFFF;background:transparent;border-radius:2px}"
                               "\t\t\t\t\t\t\t\t\t\tQLabel:hover{background:rgba(0, 0, 0, 0.6)}");
    m_nameLabel->hide();
    // Both overlays are siblings of the stack, not pages in it. Players are added inside the
    // stack, so raising the overlays once keeps them on top.
    m_closeButton->raise();
    m_nameLabel->raise();

    connect(m_closeButton, &QAbstractButton::clicked, this, &RecordPlayCardWidget::sendClosePlay);
    connect(m_mask, &PlayMask::sendBtnClicked, this, &RecordPlayCardWidget::onMaskBtnClicked);
}

void RecordPlayCardWidget::setPlayDevice(const QString &deviceId) {
    if (deviceId == m_deviceId) return;
    // The old player is released before the new id is looked up, so an unknown id leaves the pane
    // empty rather than on the previous device.
    if (m_player) onCloseBtnClicked();
    DeviceInfo *info = DeviceManager::instance()->getDeviceInfo(deviceId);
    if (!info) return;
    RecordPlayerManager *players = RecordPlayerManager::instance();
    emit players->sendDeviceStateChange(deviceId, true);
    m_deviceId = deviceId;
    m_nameLabel->setText(info->getDeviceName());
    m_closeButton->show();
    m_nameLabel->show();

    m_player = players->getPlayer(deviceId);
    m_stack->addWidget(m_player);
    // Adding the player does not bring it to the front. The mask stays up until onPlayStateChange
    // reports state 2 or 4.
    showMask(info->hasNoStorage() ? PlayMaskNoTfCard : PlayMaskNoRecording);
    connect(m_player, &VideoPlayer::sendPlayStateChange, this, &RecordPlayCardWidget::onPlayStateChange);

    // The style sheet's 12-px font, not the default one, measures the name.
    m_nameLabel->ensurePolished();
    m_nameLabel->resize(m_nameLabel->fontMetrics().boundingRect(m_nameLabel->text()).width() + 4, 16);
    // The name's position depends on its width, so the overlays are placed again after the label
    // has been resized.
    placeOverlays();
}

void RecordPlayCardWidget::setMaskState(int state) { showMask(state); }

void RecordPlayCardWidget::showMask(int state) {
    m_mask->setState(state);
    // The button means "keep playing" only in the time-out state; elsewhere it would do nothing.
    if (state != PlayMaskFourGFlowTip) m_mask->actionButton()->hide();
    m_stack->setCurrentWidget(m_mask);
}

void RecordPlayCardWidget::onCloseBtnClicked() {
    RecordPlayerManager *players = RecordPlayerManager::instance();
    // Has to come before the id is cleared, since receivers need to know which device stopped.
    emit players->sendDeviceStateChange(m_deviceId, false);
    m_deviceId.clear();
    showMask(PlayMaskNoDevice);
    if (m_player) {
        // Disconnected before stopPlay(), so a state change caused by stopping cannot replace the
        // mask just shown.
        disconnect(m_player, &VideoPlayer::sendPlayStateChange, this, &RecordPlayCardWidget::onPlayStateChange);
        m_player->stopPlay();
        m_stack->removeWidget(m_player);
        // m_deviceId is already empty here, so the id comes from the player. It is copied and
        // m_player is reset before removePlayer(), which ends this card's use of the player.
        const QString owner = m_player->getDeviceId();
        m_player = nullptr;
        players->removePlayer(owner);
    }
    m_closeButton->hide();
    m_nameLabel->hide();
}

void RecordPlayCardWidget::onPlayStateChange(QString, win::PlayStatus playState) {
    if (!m_player) return;
    // State 1 covers the player with the loading mask, 2 and 4 bring the video forward, and 11
    // runs the time-out. Other states leave the pane as it is.
    switch (int(playState)) {
    case 1:
        showMask(PlayMaskLoadingLive);
        break;
    case 2:
    case 4:
        m_stack->setCurrentWidget(m_player);
        break;
    case 11:
        qInfo() << "播放超时";
        onPlayTimeout();
        break;
    default:
        break;  // the page acts on 6, 7 and 10
    }
}

void RecordPlayCardWidget::onPlayTimeout() {
    if (m_player) m_player->stopPlay();
    // The mask goes up after stopPlay(), so a state reported during that call cannot cover it, and
    // the button text is set once the mask has its new state.
    showMask(PlayMaskFourGFlowTip);
    m_mask->setBtnText(tr("btn_text_tooltip_keep_playing"));
}

void RecordPlayCardWidget::onMaskBtnClicked(bool) {
    // The card does not restart playback itself; it asks for it through sendStartPlay, and only
    // while the time-out mask is up and a player is still there.
    if (m_player && m_mask->getState() == PlayMaskFourGFlowTip) emit sendStartPlay();
}

void RecordPlayCardWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    placeOverlays();
}

void RecordPlayCardWidget::placeOverlays() {
    // In an 800 px wide card the 16 px button starts at 774. A 104 px name starts at 664 and ends
    // at 768, leaving 6 px between the two.
    m_closeButton->move(width() - m_closeButton->width() - 10, 8);
    m_nameLabel->move(width() - m_nameLabel->width() - 32, 8);
}
