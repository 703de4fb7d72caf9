/*
 * Drives a player through one clip and mirrors its progress on a slider whose value is used as
 * seconds from the clip start. setPlayer finds the recording, sets the clip bounds and starts
 * playback; from then on time stamps move the slider and label, while state changes set the play
 * button or skip ahead. The loop, the skips and the slider all go through seekTo, which asks the
 * record manager again for something to play. The fade runs apart from this, on a timer that
 * lowers an opacity effect until the widget hides.
 */
#include "Dialog/AlarmEventRecordToolbarWidget.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <cmath>

#include "Dialog/TipToastTool.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/ConfigManager.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Player/VideoPlayer.h"
#include "Widget/IconButton.h"
#include "Widget/MenuWidget.h"
#include "Widget/TimeAxisSliderWidget.h"

namespace {

const QString kNoTime = QStringLiteral("00:00:00");
// Shared by every clip player of the program, as the skips over a failing recording grow from one to the next.
int g_skipCount = 0;

}  // namespace

AlarmEventRecordToolbarWidget::AlarmEventRecordToolbarWidget(const QString &deviceId, QWidget *parent)
    : QWidget(parent), m_deviceId(deviceId) {
    m_playBtn =
        makeButton(QStringLiteral("playBtn"), QStringLiteral("event_play_play"), QStringLiteral("event_play_pause"));
    m_speedBtn = makeButton(QStringLiteral("speedBtn"), QStringLiteral("event_play_speed_4"), QString());
    m_speedBtn->setCheckable(false);
    m_speedMenu = MenuWidget::getPlaySpeedMenu(this, false);
    m_currentLabel = new QLabel(kNoTime, this);
    m_currentLabel->setObjectName(QStringLiteral("currentLabel"));
    m_currentLabel->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));
    m_slider = new TimeAxisSliderWidget(this);
    m_slider->setObjectName(QStringLiteral("slider"));
    m_slider->setFixedHeight(14);
    // A placeholder range; setPlayer replaces it with the clip's own times and clearPlayer brings
    // it back.
    m_slider->setRange(0, 100);
    m_endLabel = new QLabel(kNoTime, this);
    m_endLabel->setObjectName(QStringLiteral("endLabel"));
    m_endLabel->setStyleSheet(QStringLiteral("QLabel{color:#FFFFFF;}"));
    m_fullBtn = makeButton(QStringLiteral("fullBtn"), QStringLiteral("event_play_full"),
                           QStringLiteral("event_play_full_checked"));
    m_downBtn = makeButton(QStringLiteral("downBtn"), QStringLiteral("event_play_down"), QString());
    m_downBtn->setCheckable(false);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_playBtn);
    layout->addWidget(m_speedBtn);
    layout->addSpacing(4);
    layout->addWidget(m_currentLabel);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_endLabel);
    layout->addSpacing(4);
    layout->addWidget(m_fullBtn);
    layout->addWidget(m_downBtn);

    // Window opacity works only on top-level windows, so a child widget needs a graphics effect to
    // fade.
    m_opacity = new QGraphicsOpacityEffect(this);
    m_opacity->setOpacity(1.0);
    setGraphicsEffect(m_opacity);
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(60);

    connect(m_playBtn, &QPushButton::clicked, this, &AlarmEventRecordToolbarWidget::onPlayBtnClicked);
    // Queued, so the seek runs from the event loop after the slider has finished handling its own
    // input.
    connect(m_slider, &TimeAxisSliderWidget::sendValueAction, this,
            &AlarmEventRecordToolbarWidget::onSliderActionTriggered, Qt::QueuedConnection);
    connect(m_fullBtn, &QPushButton::clicked, this, &AlarmEventRecordToolbarWidget::sendFullBtnClicked);
    connect(m_downBtn, &QPushButton::clicked, this, &AlarmEventRecordToolbarWidget::onDownBtnClicked);
    // Opens upwards, as the strip lies at the bottom of the clip: a menu 120 px high gets its top
    // 120 px above the button.
    connect(m_speedBtn, &QPushButton::clicked, this,
            [this] { m_speedMenu->popup(m_speedBtn->mapToGlobal(QPoint(0, -m_speedMenu->sizeHint().height()))); });
    connect(m_speedMenu, &QMenu::triggered, this, &AlarmEventRecordToolbarWidget::onSpeedMenuClicked);
    connect(m_fadeTimer, &QTimer::timeout, this, &AlarmEventRecordToolbarWidget::onToolbarTimeout);
}

IconButton *AlarmEventRecordToolbarWidget::makeButton(const QString &name, const QString &icon,
                                                      const QString &checkedIcon) {
    auto *button = new IconButton(this);
    button->setObjectName(name);
    button->setFixedSize(38, 38);
    button->setIconSize(36, 36);
    button->setIconNames(icon, checkedIcon);
    // Inside a QDialog an auto-default button with the focus would take the Enter key.
    button->setAutoDefault(false);
    return button;
}

int AlarmEventRecordToolbarWidget::skipCount() { return g_skipCount; }

// The signals are connected before playback starts, so the first state changes are not missed. If
// the lookup finds nothing, the player stays attached but is not started, and the clip bounds stay
// invalid.
void AlarmEventRecordToolbarWidget::setPlayer(VideoPlayer *player, const QDateTime &start, const QDateTime &end) {
    clearPlayer();
    m_player = player;
    if (!player) return;
    connect(player, &VideoPlayer::sendTimeStamp, this, &AlarmEventRecordToolbarWidget::onTimeStamp);
    connect(player, &VideoPlayer::sendPlayStateChange, this, &AlarmEventRecordToolbarWidget::onPlayStateChange);
    RecordVideoInfo found;
    if (!RecordPlayVideoManager::instance()->getRecordVideo(m_deviceId, start, found)) return;
    // The clip begins where the found recording does, not at the requested time: if a request for
    // 10:00:00 yields 10:00:05, slider value 0 means 10:00:05. The end stays as requested.
    m_clipStart = found.startTime;
    m_clipEnd = end;
    m_currentLabel->setText(m_clipStart.toString(QStringLiteral("HH:mm:ss")));
    m_endLabel->setText(m_clipEnd.toString(QStringLiteral("HH:mm:ss")));
    m_slider->setTimeRange(m_clipStart.time(), m_clipEnd.time());
    m_slider->setValue(0);
    // The speed belongs to the toolbar and survives clearPlayer, so a new player takes over the
    // last choice.
    player->setPlaySpeed(m_speed);
    player->startPlay(found.startTime, found.playType);
}

void AlarmEventRecordToolbarWidget::clearPlayer() {
    // The pointer is a QPointer and turns null if the player is deleted elsewhere, so this check
    // also covers a player already gone.
    if (m_player) m_player->disconnect(this);
    m_player = nullptr;
    m_clipStart = QDateTime();
    m_clipEnd = QDateTime();
    m_currentLabel->setText(kNoTime);
    m_endLabel->setText(kNoTime);
    m_slider->setRange(0, 100);
    m_slider->setValue(0);
}

// Jumps to the start time the lookup returns, which may differ from the time asked for; when
// nothing is found, playback is left alone. sendSeek goes out even with no player attached. An
// idle player has nothing to seek in and is started instead.
void AlarmEventRecordToolbarWidget::seekTo(const QDateTime &time) {
    RecordVideoInfo found;
    if (!RecordPlayVideoManager::instance()->getRecordVideo(m_deviceId, time, found)) return;
    emit sendSeek(found.startTime);
    if (!m_player) return;
    if (m_player->getPlayStatus() != win::PlayStatusIdle)
        m_player->seekPlay(found.startTime);
    else
        m_player->startPlay(found.startTime);
}

QDateTime AlarmEventRecordToolbarWidget::currentPlayTime(int offset_s) const {
    // With a range of 0 to 30, a value of 28 and an offset of 5 give 30, not 33.
    const int s = qBound(m_slider->getMinimum(), m_slider->getValue() + offset_s, m_slider->getMaximum());
    return m_clipStart.addSecs(s);
}

void AlarmEventRecordToolbarWidget::setFullBtnChecked(bool checked) {
    const QSignalBlocker block(m_fullBtn);
    m_fullBtn->setChecked(checked);
}

void AlarmEventRecordToolbarWidget::startFade() {
    m_fadeStep = 0;
    m_opacity->setOpacity(1.0);
    m_fadeTimer->start(60);
}

// Restores the opacity but not the position the fade steps have shifted; the caller has to place
// the strip again.
void AlarmEventRecordToolbarWidget::stopFade() {
    m_fadeTimer->stop();
    m_opacity->setOpacity(1.0);
    m_fadeStep = 0;
}

double AlarmEventRecordToolbarWidget::opacity() const { return m_opacity->opacity(); }

bool AlarmEventRecordToolbarWidget::isFading() const { return m_fadeTimer->isActive(); }

void AlarmEventRecordToolbarWidget::onToolbarTimeout() {
    ++m_fadeStep;
    const double next = m_opacity->opacity() - 0.2;
    m_opacity->setOpacity(qMax(0.0, next));
    move(x(), y() + 2);
    // Five steps of 0.2 may leave a rounding rest above 0.
    if (next <= 1e-9) {
        m_fadeTimer->stop();
        // The opacity stays at 0 after hiding, so stopFade must run before the next show or the
        // strip would be there unseen.
        hide();
        m_fadeStep = 0;
    }
}

void AlarmEventRecordToolbarWidget::onTimeStamp(QString deviceId, long timeStamp) {
    Q_UNUSED(deviceId);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(timeStamp);
    // The end itself no longer belongs to the clip: with an end of 10:00:30, a stamp of 10:00:29
    // moves the slider and 10:00:30 jumps back to the start.
    if (t < m_clipEnd) {
        m_currentLabel->setText(t.toString(QStringLiteral("HH:mm:ss")));
        m_slider->setValue(t.time());
        return;
    }
    seekTo(m_clipStart);
}

void AlarmEventRecordToolbarWidget::onPlayStateChange(QString deviceId, win::PlayStatus playState) {
    Q_UNUSED(deviceId);
    switch (int(playState)) {
        case 2:
        case 4:
            m_playBtn->setChecked(true);
            break;
        case 10:
            m_playBtn->setChecked(false);
            break;
        case 6:
            m_playBtn->setChecked(false);
            ++g_skipCount;
            // seekTo does not move the slider, so until a new time stamp arrives, repeated
            // failures count from the same second. The growing skip is what gets further: from
            // slider value 20 and a count of 0, the tries go to 23, 24 and 25 seconds. Only the
            // states under default set the count back.
            seekTo(currentPlayTime(0).addSecs(g_skipCount + 2));
            break;
        case 7:
            ++g_skipCount;
            seekTo(currentPlayTime(0).addSecs(g_skipCount + 2));
            break;
        case 9:
            break;
        default:
            g_skipCount = 0;
            break;
    }
}

void AlarmEventRecordToolbarWidget::onSliderActionTriggered(int value) { seekTo(m_clipStart.addSecs(value)); }

void AlarmEventRecordToolbarWidget::onSpeedMenuClicked(QAction *action) {
    if (!action) return;
    // The menu data counts quarters of normal speed, so 4 gives 1.0 and 6 gives 1.5; the icon name
    // carries the same number. Data that is no number reads as 0 and is ignored below. Quarters
    // are exact in binary, so comparing with == is sound.
    const double speed = action->data().toInt() * 0.25;
    if (speed <= 0 || speed == m_speed) return;
    m_speed = speed;
    m_speedBtn->setIconNames(QStringLiteral("event_play_speed_%1").arg(int(std::lround(speed * 4))), QString());
    if (m_player) m_player->setPlaySpeed(speed);
}

void AlarmEventRecordToolbarWidget::onPlayBtnClicked() {
    if (!m_player) return;
    switch (int(m_player->getPlayStatus())) {
        case 3:
            m_player->resumePlay();
            break;
        case 2:
            m_player->pausePlay();
            break;
        case 0: {
            RecordVideoInfo found;
            if (RecordPlayVideoManager::instance()->getRecordVideo(m_deviceId, m_clipStart, found))
                m_player->startPlay(found.startTime);
            break;
        }
        default:
            break;
    }
}

void AlarmEventRecordToolbarWidget::onDownBtnClicked() {
    // Takes the whole clip between its bounds, wherever the slider stands.
    MediaVideoDownloadManager::instance()->addDownloadGeneral(m_deviceId, m_clipStart, m_clipEnd,
                                                              ConfigManager::instance()->getRecordDownloadPath());
    TipToastTool::showTip(tr("btn_text_tooltip_start_download"), parentWidget() ? parentWidget() : this);
}

void AlarmEventRecordToolbarWidget::paintEvent(QPaintEvent *event) {
    Q_UNUSED(event);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // An alpha of 153 out of 255 is 60 percent black, so the video shows through; the fade effect
    // is applied on top.
    p.setBrush(QColor(0, 0, 0, 153));
    p.drawRect(rect());
}
