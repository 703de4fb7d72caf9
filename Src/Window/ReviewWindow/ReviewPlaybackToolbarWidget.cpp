/*
 * Replays a device's recording in a live pane and keeps a slider and two time labels in step with
 * it. startPlayback finds the recording, takes over the pane's player and connects to its reports.
 * From then on time stamps move the slider, while slider actions, failed stretches and the loop at
 * the end all go through playFrom, which looks up the recording again. m_player and m_deviceId
 * mark a running replay, and the slots ignore reports when these are unset or the id differs.
 */
#include "Window/ReviewWindow/ReviewPlaybackToolbarWidget.h"

#include <QHBoxLayout>
#include <QLabel>

#include "Info/DeviceInfo.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Widget/IconButton.h"
#include "Widget/TimeAxisSliderWidget.h"

namespace {

int g_skipCount = 0;

const char *const kTimeLabelStyle = "QLabel{color:#FFFFFF;font-size:12px}";

}  // namespace

ReviewPlaybackToolbarWidget::ReviewPlaybackToolbarWidget(QWidget *parent)
    : QFrame(parent),
      m_slider(new TimeAxisSliderWidget(this)),
      m_startLabel(new QLabel("00:00", this)),
      m_endLabel(new QLabel("00:00", this)),
      m_closeButton(new IconButton("close_bold", this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    m_startLabel->setStyleSheet(kTimeLabelStyle);
    m_endLabel->setStyleSheet(kTimeLabelStyle);
    m_slider->setFixedHeight(14);
    m_slider->setRange(0, 100);
    m_closeButton->setFixedSize(20, 20);
    m_closeButton->setIconSize(QSize(20, 20));
    layout->addWidget(m_startLabel);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_endLabel);
    layout->addWidget(m_closeButton);
    connect(m_closeButton, &QPushButton::clicked, this, &ReviewPlaybackToolbarWidget::sendCloseRecordPlay);
    connect(m_slider, &TimeAxisSliderWidget::sendValueAction, this,
            &ReviewPlaybackToolbarWidget::onSliderActionTriggered, Qt::QueuedConnection);
}

int ReviewPlaybackToolbarWidget::skipCount() { return g_skipCount; }

// The checks come before any member is changed, so a refused start leaves a replay that is already
// running as it was.
int ReviewPlaybackToolbarWidget::startPlayback(VideoPlayer *player, const QDateTime &start, const QDateTime &end) {
    if (!player) return -1;
    const QString deviceId = player->getDeviceId();
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(deviceId);
    if (!device || device->hasNoStorage()) return 1;
    RecordPlayVideoManager *records = RecordPlayVideoManager::instance();
    records->updateRecordVideo(deviceId, start);
    RecordVideoInfo slice;
    if (!records->getRecordVideo(deviceId, start, slice)) return 2;
    // A player that is busy, for instance with the live picture, is stopped before it is started
    // on the recording.
    if (player->getPlayStatus() != 0) player->stopPlay();
    if (m_player && m_player != player) disconnect(m_player, nullptr, this, nullptr);
    // The slice's own start is kept instead of the requested one, so that slider value 0 is the
    // moment playing begins.
    m_startTime = slice.startTime;
    m_endTime = end;
    m_deviceId = deviceId;
    m_player = player;
    m_startLabel->setText(m_startTime.toString("HH:mm"));
    m_endLabel->setText(m_endTime.toString("HH:mm"));
    m_slider->setTimeRange(m_startTime.time(), m_endTime.time());
    m_slider->setValue(0);
    // Connected before startPlay so that its first reports are not missed. UniqueConnection keeps
    // a second start on the same player from calling the slots twice.
    connect(player, &VideoPlayer::sendTimeStamp, this, &ReviewPlaybackToolbarWidget::onTimeStamp, Qt::UniqueConnection);
    connect(player, &VideoPlayer::sendPlayStateChange, this, &ReviewPlaybackToolbarWidget::onPlayStateChange,
            Qt::UniqueConnection);
    player->startPlay(slice.startTime, slice.playType);
    return 0;
}

void ReviewPlaybackToolbarWidget::stopPlayback() {
    if (!m_player) return;
    // Disconnected before stopPlay, because a state report caused by the stop could otherwise
    // reach onPlayStateChange and start the replay again.
    disconnect(m_player, &VideoPlayer::sendTimeStamp, this, &ReviewPlaybackToolbarWidget::onTimeStamp);
    disconnect(m_player, &VideoPlayer::sendPlayStateChange, this, &ReviewPlaybackToolbarWidget::onPlayStateChange);
    m_player->stopPlay();
    m_player = nullptr;
    m_deviceId.clear();
    m_startLabel->setText("00:00");
    m_endLabel->setText("00:00");
    m_slider->setRange(0, 100);
    m_slider->setValue(0);
}

// Jumps to the recording found for time, and does nothing if there is none. An active player
// seeks; one with status 0 has to be started anew.
void ReviewPlaybackToolbarWidget::playFrom(const QDateTime &time) {
    if (m_deviceId.isEmpty() || !m_player) return;
    RecordVideoInfo slice;
    if (!RecordPlayVideoManager::instance()->getRecordVideo(m_deviceId, time, slice)) return;
    if (m_player->getPlayStatus() != 0)
        m_player->seekPlay(slice.startTime);
    else
        m_player->startPlay(slice.startTime);
}

void ReviewPlaybackToolbarWidget::onTimeStamp(QString deviceId, long timeStamp) {
    if (deviceId != m_deviceId || m_deviceId.isEmpty()) return;
    const QDateTime t = QDateTime::fromSecsSinceEpoch(timeStamp);
    // With an end of 10:05:00, a stamp of 10:04:59 moves the slider, while 10:05:00 already counts
    // as the end and goes back to m_startTime.
    if (t < m_endTime) {
        m_startLabel->setText(t.toString("HH:mm:ss"));
        m_slider->setValue(t.time());
        return;
    }
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(m_deviceId);
    if (device && device->is4GNetwork()) return;
    playFrom(m_startTime);
}

void ReviewPlaybackToolbarWidget::onPlayStateChange(QString deviceId, win::PlayStatus playState) {
    if (deviceId != m_deviceId || !m_player) return;
    const int status = static_cast<int>(playState);
    if (status == 6 || status == 7) {
        // Each report in a row jumps a second further, so that a bad stretch is left behind. With
        // the slider at 40 the first goes to 40 + 1 + 2 = 43 seconds after the start, and the
        // next, if the slider has not moved, to 44. States 9 and 10 leave the count alone; others
        // end the row.
        ++g_skipCount;
        const int value = qBound(m_slider->getMinimum(), m_slider->getValue(), m_slider->getMaximum());
        playFrom(m_startTime.addSecs(value + g_skipCount + 2));
    } else if (status != 9 && status != 10) {
        g_skipCount = 0;
    }
}

// The slider value is an offset in seconds from the start of the replay: 90 means one and a half
// minutes in.
void ReviewPlaybackToolbarWidget::onSliderActionTriggered(int value) { playFrom(m_startTime.addSecs(value)); }
