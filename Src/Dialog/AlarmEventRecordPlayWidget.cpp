/*
 * Hosts a clip player under a floating control strip and decides when that strip is visible.
 * startPlay builds a new player, puts it in the layout and hands it to the toolbar, which looks up
 * the recording and starts it; stopPlay takes the two apart again. Mouse entry and movement show
 * the strip and restart a single-shot timer, and its expiry or the mouse leaving begins the fade.
 * The strip is no layout item, so it is placed by hand.
 */
#include "Dialog/AlarmEventRecordPlayWidget.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "Dialog/AlarmEventRecordToolbarWidget.h"
#include "Player/VideoPlayer.h"

namespace {

constexpr int kToolbarHeight = 60;
constexpr int kHideDelay_ms = 3000;

}  // namespace

AlarmEventRecordPlayWidget::AlarmEventRecordPlayWidget(const QString &deviceId, QWidget *parent)
    : QPushButton(parent), m_deviceId(deviceId) {
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setMouseTracking(true);
    setStyleSheet(QStringLiteral(".AlarmEventRecordPlayWidget{border:none;border-width:0px}"));

    m_toolbar = new AlarmEventRecordToolbarWidget(deviceId, this);
    m_toolbar->setObjectName(QStringLiteral("toolbar"));
    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kHideDelay_ms);
    connect(m_hideTimer, &QTimer::timeout, this, &AlarmEventRecordPlayWidget::onTimeout);
    connect(m_toolbar, &AlarmEventRecordToolbarWidget::sendFullBtnClicked, this,
            &AlarmEventRecordPlayWidget::sendFullBtnClicked);
}

AlarmEventRecordPlayWidget::~AlarmEventRecordPlayWidget() { stopPlay(); }

void AlarmEventRecordPlayWidget::startPlay(const QDateTime &start, const QDateTime &end) {
    stopPlay();
    m_player = new VideoPlayer(m_deviceId, win::PlayStreamType(0));
    m_layout->addWidget(m_player);
    // The player joins this widget after the toolbar and so is stacked above it; without the raise
    // it would cover the controls.
    m_toolbar->raise();
    m_toolbar->setPlayer(m_player, start, end);
}

void AlarmEventRecordPlayWidget::stopPlay() {
    if (!m_player) return;
    // The toolbar lets go first, so a state change emitted while the player stops cannot make it
    // seek or start again.
    m_toolbar->clearPlayer();
    m_player->stopPlay();
    m_layout->removeWidget(m_player);
    delete m_player;
    m_player = nullptr;
}

void AlarmEventRecordPlayWidget::setFullBtnChecked(bool checked) { m_toolbar->setFullBtnChecked(checked); }

void AlarmEventRecordPlayWidget::onTimeout() { hideToolbar(); }

void AlarmEventRecordPlayWidget::placeToolbar() {
    m_toolbar->setFixedSize(width(), kToolbarHeight);
    m_toolbar->move(0, height() - kToolbarHeight);
}

void AlarmEventRecordPlayWidget::showToolbar() {
    if (m_hideTimer->isActive() && m_toolbar->isVisible()) {
        m_hideTimer->start(kHideDelay_ms);
        return;
    }
    const bool midFade = m_toolbar->isFading();
    m_toolbar->stopFade();
    if (midFade) m_toolbar->hide();
    m_toolbar->show();
    // Fade steps shift the strip 2 px down each, so it must be put back on the bottom edge.
    placeToolbar();
    m_toolbar->raise();
    m_hideTimer->start(kHideDelay_ms);
}

void AlarmEventRecordPlayWidget::hideToolbar() {
    m_hideTimer->stop();
    // The timer is already stopped here, so a strip kept for the cursor stays until another call
    // hides it.
    if (m_toolbar->geometry().contains(mapFromGlobal(QCursor::pos()))) return;
    if (m_toolbar->isVisible()) m_toolbar->startFade();
}

void AlarmEventRecordPlayWidget::enterEvent(QEvent *event) {
    QPushButton::enterEvent(event);
    showToolbar();
}

void AlarmEventRecordPlayWidget::leaveEvent(QEvent *event) {
    QPushButton::leaveEvent(event);
    hideToolbar();
}

void AlarmEventRecordPlayWidget::mouseMoveEvent(QMouseEvent *event) {
    QPushButton::mouseMoveEvent(event);
    // Measured from the last accepted position, so slow movement adds up: with a distance of 10,
    // steps of 4 px count on the third (12).
    if ((event->pos() - m_lastMousePos).manhattanLength() <= QApplication::startDragDistance()) return;
    m_lastMousePos = event->pos();
    showToolbar();
}

void AlarmEventRecordPlayWidget::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    placeToolbar();
}
