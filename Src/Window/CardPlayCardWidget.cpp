/*
 * Keeps at most one player in a stack beside an overlay page and shows whichever of the two suits
 * the player's last state. A folder or file path creates the player, and closing tears it down
 * again; play, pause, seek, speed and sound calls do nothing while there is none. States and time
 * stamps come back from the player through two slots, which switch the shown page and pass them on
 * without the device id.
 */
#include "Window/CardPlayCardWidget.h"

#include <QDebug>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Player/VideoPlayer.h"
#include "Widget/PlayMask.h"

namespace {
// Overlay states of the pane.
const int kMaskLoading = 1;
const int kMaskFailed = 2;
const int kMaskNoRecording = 6;
const int kMaskSelectFile = 11;
}  // namespace

CardPlayCardWidget::CardPlayCardWidget(QWidget *parent) : QFrame(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_mask = new PlayMask(m_stack);
    m_mask->setStyleSheet("QFrame{background:#424242}");
    m_stack->addWidget(m_mask);
    layout->addWidget(m_stack);
    showMask(kMaskSelectFile);
}

CardPlayCardWidget::~CardPlayCardWidget() { closePlay(); }

void CardPlayCardWidget::showMask(int state) {
    m_maskState = state;
    m_mask->setState(state);
    m_stack->setCurrentWidget(m_mask);
}

bool CardPlayCardWidget::isMaskShown() const { return m_stack->currentWidget() == m_mask; }

void CardPlayCardWidget::open(const QString &path, win::PlayStreamType type) {
    // The path already open keeps its running player. A caller that wants a fresh one calls
    // closePlay() first, which clears m_path.
    if (path == m_path) return;
    closePlay();
    m_path = path;
    // The folder or file stands where a device id stands for device players.
    m_player = new VideoPlayer(path, type, this);
    m_stack->addWidget(m_player);
    // A folder waits under the no-recording overlay until playAt() gives it a time, while a file
    // is started at the end of this method.
    showMask(type == win::PlayStreamTfCardFolder ? kMaskNoRecording : kMaskSelectFile);
    // Connected before startPlay(), so that states sent during the start are not missed.
    connect(m_player, &VideoPlayer::sendPlayStateChange, this, &CardPlayCardWidget::onPlayStateChange);
    connect(m_player, &VideoPlayer::sendTimeStamp, this, &CardPlayCardWidget::onTimeStamp);
    if (type == win::PlayStreamLocalFile) m_player->startPlay();
}

void CardPlayCardWidget::setCardPath(const QString &folder) { open(folder, win::PlayStreamTfCardFolder); }

void CardPlayCardWidget::setFilePath(const QString &file) { open(file, win::PlayStreamLocalFile); }

void CardPlayCardWidget::closePlay() {
    m_path.clear();
    showMask(kMaskSelectFile);
    if (!m_player) return;
    // Cut off before the stop, so that the stop changes no overlay and reaches no view. The views
    // therefore reset their own buttons after closing the pane.
    disconnect(m_player, nullptr, this, nullptr);
    m_player->stopPlay();
    // Leaving the stack does not delete a widget, hence the delete that follows.
    m_stack->removeWidget(m_player);
    delete m_player;
    m_player = nullptr;
}

void CardPlayCardWidget::onCloseBtnClicked() { closePlay(); }

// An idle player is started at the time and a running one only seeks. A paused one is resumed
// first and then sent to the time.
bool CardPlayCardWidget::playAt(const QDateTime &time) {
    if (!m_player) return false;
    switch (m_player->getPlayStatus()) {
    case win::PlayStatusIdle:
        return m_player->startPlay(time);
    case win::PlayStatusPaused:
        m_player->resumePlay();
        return m_player->seekPlay(time);
    default:
        return m_player->seekPlay(time);
    }
}

bool CardPlayCardWidget::play() {
    if (!m_player) return false;
    const win::PlayStatus status = m_player->getPlayStatus();
    if (status == win::PlayStatusIdle)
        m_player->startPlay();
    else if (status == win::PlayStatusPaused)
        m_player->resumePlay();
    // True means that there is a player, not that it began to play.
    return true;
}

void CardPlayCardWidget::pausePlay() {
    if (m_player) m_player->pausePlay();
}

void CardPlayCardWidget::stopPlay() {
    if (m_player) m_player->stopPlay();
}

void CardPlayCardWidget::seekPlay(int seconds) {
    if (m_player) m_player->seekPlay(long(seconds));
}

void CardPlayCardWidget::setPlaySpeed(double speed) {
    if (m_player) m_player->setPlaySpeed(speed);
}

void CardPlayCardWidget::setSoundOpen(bool open) {
    if (m_player) m_player->setSoundOpen(open);
}

int CardPlayCardWidget::getFileTimeDuration() { return m_player ? m_player->getFileTimeDuration() : 0; }

void CardPlayCardWidget::onPlayStateChange(QString, win::PlayStatus playState) {
    if (!m_player) return;
    switch (playState) {
    case win::PlayStatusOpening:
        showMask(kMaskLoading);
        break;
    case win::PlayStatusPlaying:
    case win::PlayStatusStarted:
        m_stack->setCurrentWidget(m_player);
        break;
    case win::PlayStatusTimeout:
        showMask(kMaskFailed);
        break;
    case win::PlayStatusRestricted:
        qInfo() << "播放超时";
        break;
    // Other states, such as paused or stopped, leave the shown page alone but are still sent on
    // below.
    default:
        break;
    }
    emit sendPlayStateChange(playState);
}

void CardPlayCardWidget::onTimeStamp(QString, long timeStamp) {
    if (m_player) emit sendTimeStamp(timeStamp);
}
