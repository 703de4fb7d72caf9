/*
 * Connects the sidebar, the picture view, the time row and the toolbar to the player of the chosen
 * device. Choices from the sidebar, a drop, a removal or another page run through
 * onDeviceClickPlay, which resets the widgets and arms a delayed start; an empty id means that
 * nothing is chosen. The player reports back with time stamps, which move the axis, and with state
 * changes, which update the toolbar or trigger a retry further on. The handlers look the player up
 * by the current device id whenever they need it and cope with finding none.
 */
#include "Window/RecordWindow/RecordWindow.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>
#include <cmath>

#include "Dialog/DownloadDetailsDialog.h"
#include "Dialog/EventVideoDownloadDialog.h"
#include "Dialog/GeneralVideoDownloadDialog.h"
#include "Dialog/PlaybackStrategyDialog.h"
#include "Dialog/TipToastTool.h"
#include "GlobalMessage.h"
#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/MediaVideoDownloadManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/RecordPlaybackConstants.h"
#include "Manager/RecordPlayerManager.h"
#include "Utils/GuiThread.h"
#include "Utils/WidgetUtils.h"
#include "Widget/IconButton.h"
#include "Widget/PlayMaskState.h"
#include "Window/RecordWindow/RecordPlayView.h"
#include "Window/RecordWindow/RecordSidebarView.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "Window/RecordWindow/RecordToolBarsView.h"

int RecordWindow::s_failureCount = 0;

RecordWindow::RecordWindow(QWidget *parent)
    : BaseContentWindow(parent),
      m_playView(new RecordPlayView(this)),
      m_sidebar(new RecordSidebarView(this)),
      m_toolBars(new RecordToolBarsView(this)),
      m_timeToolView(new RecordTimeToolView(this)),
      m_startTimer(new QTimer(this)),
      m_dialogs(standardDialogs()) {
    setObjectName("RecordWindow");
    setBackgroundColor(QColor("#FFFFFF"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 2, 0);
    layout->setSpacing(0);
    m_sidebar->setFixedWidth(RecordSidebarView::kWidth);
    layout->addWidget(m_sidebar);
    m_sidebarButton = WidgetUtils::addSidebarToggle(layout, this);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(2);
    right->addWidget(m_playView, 1);
    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(2);
    m_timeToolView->setFixedHeight(58);
    m_toolBars->setFixedHeight(72);
    bottom->addWidget(m_timeToolView);
    bottom->addWidget(m_toolBars);
    right->addLayout(bottom);
    layout->addLayout(right, 1);

    m_startTimer->setSingleShot(true);
    m_startTimer->setInterval(kStartDelay_ms);
    connect(m_startTimer, &QTimer::timeout, this, &RecordWindow::onStartTimeout);

    auto *devices = DeviceManager::instance();
    // Main devices and sub-devices share one handler, as either can be the one playing.
    connect(devices, &DeviceManager::sendRemovedDevice, this, &RecordWindow::onRemovedDevice);
    connect(devices, &DeviceManager::sendRemoveSubDevice, this, &RecordWindow::onRemovedDevice);
    connect(m_sidebarButton, &IconButton::clicked, this, &RecordWindow::onSidebarBtnClicked);
    connect(m_playView, &RecordPlayView::sendClosePlay, this, &RecordWindow::onClosePlay);
    connect(m_playView, &RecordPlayView::sendStartPlay, this, &RecordWindow::onViewStartPlay);
    auto *players = RecordPlayerManager::instance();
    connect(players, &RecordPlayerManager::sendTimeStamp, this, &RecordWindow::onTimeStampChange);
    connect(players, &RecordPlayerManager::sendPlayStateChange, this, &RecordWindow::onPlayStateChange);
    connect(m_sidebar, &RecordSidebarView::sendDeviceClickPlay, this, &RecordWindow::onDeviceClickPlay);
    connect(m_playView, &RecordPlayView::sendDropsPlay, this, &RecordWindow::onDropsPlay);
    connect(m_timeToolView, &RecordTimeToolView::sendSeekPlayTime, this, &RecordWindow::onSeekPlayTime);
    connect(m_timeToolView, &RecordTimeToolView::sendPlayDateChange, this, &RecordWindow::onPlayDateChange);
    connect(m_sidebar, &RecordSidebarView::sendCurrentDateChange, this, &RecordWindow::onCurrentDateChange);
    connect(m_toolBars, &RecordToolBarsView::sendBtnClicked, this, &RecordWindow::onBtnClicked);
    connect(m_toolBars, &RecordToolBarsView::sendPlayEventTypeChange, this, &RecordWindow::onPlayEventTypeChange);
    connect(m_toolBars, &RecordToolBarsView::sendDownloadGeneralVideo, this, &RecordWindow::onDownloadGeneralVideo);
    connect(m_toolBars, &RecordToolBarsView::sendDownloadEventVideo, this, &RecordWindow::onDownloadEventVideo);
    connect(m_toolBars, &RecordToolBarsView::sendShowDownDetails, this, &RecordWindow::onShowDownDetails);
    connect(m_toolBars, &RecordToolBarsView::sendSpeedChange, this, &RecordWindow::onPlaySpeedChange);

    // Done after the connections, so that a date change announced by the sidebar here already
    // reaches the time row.
    m_sidebar->setSelectDate(QDate::currentDate());
}

void RecordWindow::playRecordVideo(QString deviceId, QDate date) {
    // Choosing the device that is already current does nothing, so the choice is cleared first.
    // Without this, a request for the same device on another day would not restart it.
    onDeviceClickPlay(QString());
    m_sidebar->setSelectDate(date);
    onDeviceClickPlay(deviceId);
}

// The pointer is looked up afresh and not kept, because the registry may have no player for the
// device. Callers must check for null.
VideoPlayer *RecordWindow::currentPlayer() const {
    return m_currentDeviceId.isEmpty() ? nullptr : RecordPlayerManager::instance()->findPlayer(m_currentDeviceId);
}

void RecordWindow::showPlayerState() {
    // Reads the status from the player instead of taking the one from the signal, since the
    // handler may have started, sought or stopped the play in the meantime.
    if (VideoPlayer *player = currentPlayer()) m_toolBars->setPlayState(int(player->getPlayStatus()));
}

void RecordWindow::onRemovedDevice(QString deviceId) {
    // Removing a device that is not the current one leaves the play alone.
    if (!m_currentDeviceId.isEmpty() && deviceId == m_currentDeviceId) onDeviceClickPlay(QString());
}

void RecordWindow::onSidebarBtnClicked(bool checked) {
    if (checked)
        m_sidebar->hideSidebar();
    else
        m_sidebar->showSidebar();
}

void RecordWindow::onClosePlay() { onDeviceClickPlay(QString()); }

// Takes the same path as the toolbar's play button, so the player's status decides between start,
// pause and resume.
void RecordWindow::onViewStartPlay() { onBtnClicked(RecordToolBarsView::Play); }

void RecordWindow::onTimeStampChange(QString deviceId, long timeStamp) {
    ORV_ASSERT_GUI_THREAD();
    // Stamps from other devices' players are dropped. The test for empty is needed as well,
    // because an empty id would match when nothing is chosen.
    if (deviceId != m_currentDeviceId || m_currentDeviceId.isEmpty()) return;
    // A stopped play's last pictures may still be queued behind the stop: their stamps would pull the axis back
    // from where the user left it, and the next play would start there.
    VideoPlayer *player = currentPlayer();
    if (!player || player->getPlayStatus() == win::PlayStatusIdle) return;
    // The axis moves first, so that the event check on the next line is made for the new time.
    m_timeToolView->setCurrentTime(QDateTime::fromSecsSinceEpoch(timeStamp));
    const bool inEvent = m_timeToolView->isInEventVideo();
    // With regular video skipped, a stamp outside an event jumps to the next event. If there is
    // none and the time row returns a null time, onSeekPlayTime stops the play.
    if (m_skipRegular && !inEvent)
        onSeekPlayTime(m_timeToolView->getNextEventTime());
    else
        RecordPlayerManager::instance()->setEventPlaying(inEvent);
}

void RecordWindow::onPlayStateChange(QString deviceId, win::PlayStatus playState) {
    ORV_ASSERT_GUI_THREAD();
    if (deviceId != m_currentDeviceId || m_currentDeviceId.isEmpty()) return;
    const int state = int(playState);
    qInfo() << "播放状态改变" << state;
    auto *players = RecordPlayerManager::instance();
    // Both states count as a failure at the current position, and the play is tried again further
    // on.
    if (state == win::PlayStatusEnded || state == win::PlayStatusWaiting) {
        ++s_failureCount;
        // The jump grows with the speed and with the failures in a row. At speed 1 the first
        // failure skips 3 seconds and the second 4; at speed 0.5 the first gives 2.5, cut to 2.
        // The axis is moved each time, so the jumps add up.
        const int skip = int(std::trunc(players->getPlaySpeed() * s_failureCount + 2));
        const QDateTime t = m_timeToolView->getCurrentTime().addSecs(skip);
        m_timeToolView->setCurrentTime(t);
        // An ended play is started anew at the later time, while a waiting one is only moved
        // there.
        if (state == win::PlayStatusEnded)
            players->startPlay(m_currentDeviceId, t);
        else
            players->seekPlay(m_currentDeviceId, t);
    } else if (state == RecordPlayback::kPlayStateNoRecording) {
        // No retry here, as there is nothing to play. The mask is set after the stop so that it is
        // the last thing this branch puts on the view.
        players->stopPlay(m_currentDeviceId);
        m_playView->setMaskState(PlayMaskNoRecording);
    } else if (state != win::PlayStatusSought) {
        // A finished seek does not clear the count, because the seek may be the retry itself.
        // Clearing it then would make each retry skip the same short distance.
        s_failureCount = 0;
    }
    showPlayerState();
}

void RecordWindow::onDeviceClickPlay(QString deviceId) {
    ORV_ASSERT_GUI_THREAD();
    // Choosing the current device again is ignored, so a repeated click neither restarts the play
    // nor loses the filter and the skip setting.
    if (deviceId == m_currentDeviceId) return;
    // The registry has to switch before the toolbar is reset below, because the reset takes its
    // speed icon from the registry.
    RecordPlayerManager::instance()->setCurrentDevice(deviceId);
    m_playView->setPlayDevice(deviceId);
    m_currentDeviceId = deviceId;
    // Skipping regular video applies to one device's play and has to be chosen again for the next.
    m_skipRegular = false;
    m_sidebar->setDeviceId(deviceId);
    m_timeToolView->setDeviceId(deviceId);
    m_timeToolView->setEventType(-1);
    m_toolBars->reset();
    if (deviceId.isEmpty()) {
        // A start still pending from an earlier choice must not outlive it.
        m_startTimer->stop();
        return;
    }
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(deviceId);
    // A device without storage stays chosen, but its tools remain disabled from the reset. The
    // timer is stopped because it would otherwise fire with this id, as it reads the current
    // device only then.
    if (!device || device->hasNoStorage()) {
        qInfo() << "无云无卡，跳过播放" << deviceId;
        m_startTimer->stop();
        return;
    }
    // Has to follow the reset, which disabled the tools and dropped the old event-type menu. With
    // a menu still in place, setEventTypeMenu would return without making a new one.
    m_toolBars->setToolsEnabled(true);
    m_toolBars->setEventTypeMenu(deviceId);
    // Reads the device and the day when it fires: a later choice within the delay restarts it for that one.
    m_startTimer->start();
}

void RecordWindow::onStartTimeout() {
    if (m_currentDeviceId.isEmpty()) return;
    const QDate day = m_sidebar->getSelectDate();
    // Without recordings for the day nothing is started, and the play button remains as the way to
    // try.
    if (!RecordPlayVideoManager::instance()->hasRecordVideo(m_currentDeviceId, day)) return;
    // The automatic start is at 00:00:01 of the chosen day, whereas the play button starts from
    // the time on the axis.
    RecordPlayerManager::instance()->startPlay(m_currentDeviceId, QDateTime(day, QTime(0, 0, 1)));
}

void RecordWindow::onDropsPlay(QString deviceId) { onDeviceClickPlay(deviceId); }

void RecordWindow::onSeekPlayTime(QDateTime time) {
    ORV_ASSERT_GUI_THREAD();
    VideoPlayer *player = currentPlayer();
    if (!player) {
        // Without a player, 0 puts the play button back to its start icon and tooltip.
        m_toolBars->setPlayState(0);
        return;
    }
    auto *players = RecordPlayerManager::instance();
    // A null time is a request to stop; the skipping in onTimeStampChange ends this way when no
    // event is left.
    if (time.isNull()) {
        // An idle player is not sought. The play button later starts from the time on the axis, so
        // a position picked there still counts.
        players->stopPlay(m_currentDeviceId);
    } else if (player->getPlayStatus() != win::PlayStatusIdle) {
        qInfo() << "跳转时间" << time.toString("yyyy-MM-dd HH:mm:ss");
        players->seekPlay(m_currentDeviceId, time);
    }
}

void RecordWindow::onPlayDateChange(QDate date) { m_sidebar->setSelectDate(date); }

void RecordWindow::onCurrentDateChange(QDate date) { m_timeToolView->setCurrentShowData(date); }

void RecordWindow::onBtnClicked(int btnId) {
    VideoPlayer *player = currentPlayer();
    if (!player) {
        // A tool pressed without a player puts the whole bar back to its disabled state.
        m_toolBars->reset();
        return;
    }
    auto *players = RecordPlayerManager::instance();
    switch (btnId) {
    case RecordToolBarsView::Play:
        switch (player->getPlayStatus()) {
        case win::PlayStatusIdle:
            players->startPlay(m_currentDeviceId, m_timeToolView->getCurrentTime());
            break;
        case win::PlayStatusOpening:
        // A play that is still opening can be paused too. States not listed here ignore the click.
        case win::PlayStatusPlaying:
            player->pausePlay();
            break;
        case win::PlayStatusPaused:
            player->resumePlay();
            break;
        default:
            break;
        }
        break;
    case RecordToolBarsView::Sound:
        player->setSoundOpen(!player->isSoundOpen());
        // Shows what the player reports after the change, not what was asked for.
        m_toolBars->setSoundState(player->isSoundOpen());
        break;
    case RecordToolBarsView::FullScreen:
        emit GlobalMessage::instance()->sendFullWidget(m_playView);
        break;
    // Both steps are handed to the time row, and the player is not touched here.
    case RecordToolBarsView::StepBack:
        m_timeToolView->stepCurrentTime(-30);
        break;
    case RecordToolBarsView::GoAhead:
        m_timeToolView->stepCurrentTime(30);
        break;
    case RecordToolBarsView::Policy:
        onPolicyClicked();
        break;
    default:
        break;
    }
}

void RecordWindow::onPlayEventTypeChange(int eventId) { m_timeToolView->setEventType(eventId); }

// Each entry builds its dialog on the stack and runs it with exec(), so the call returns once the
// dialog is closed. A result of 1 is QDialog::Accepted; anything else leaves the outputs
// untouched.
RecordWindow::Dialogs RecordWindow::standardDialogs() {
    Dialogs d;
    d.generalDownload = [](QWidget *parent, const QString &deviceId, const QDate &day, QDateTime *start,
                           QDateTime *end, QString *filePath) {
        GeneralVideoDownloadDialog dialog(deviceId, day, parent);
        if (dialog.exec() != 1) return false;
        *start = dialog.getStartDateTime();
        *end = dialog.getEndDateTime();
        *filePath = dialog.getFilePath();
        return true;
    };
    d.eventDownload = [](QWidget *parent, const QString &deviceId, const QDate &day, QList<EventInfo> *events,
                         QString *filePath) {
        EventVideoDownloadDialog dialog(deviceId, day, parent);
        if (dialog.exec() != 1) return false;
        *events = dialog.getSelectedEventList();
        *filePath = dialog.getFilePath();
        // Confirming with no event selected counts as a cancel, so no empty list is queued and no
        // tip is shown.
        return !events->isEmpty();
    };
    d.downloadDetails = [](QWidget *parent) {
        DownloadDetailsDialog dialog(parent);
        dialog.exec();
    };
    d.playbackStrategy = [](QWidget *parent, double *generalSpeed, double *eventSpeed, bool *skipRegular) {
        PlaybackStrategyDialog dialog(parent);
        // The pointers carry values both ways: the dialog opens with the settings in force and
        // overwrites them only when confirmed.
        dialog.setGeneralSpeed(*generalSpeed);
        dialog.setEventSpeed(*eventSpeed);
        dialog.setSkipChecked(*skipRegular);
        if (dialog.exec() != 1) return false;
        *generalSpeed = dialog.getGeneralSpeed();
        *eventSpeed = dialog.getEventSpeed();
        *skipRegular = dialog.isSkipChecked();
        return true;
    };
    return d;
}

void RecordWindow::onDownloadGeneralVideo() {
    if (!m_dialogs.generalDownload || m_currentDeviceId.isEmpty()) return;
    QDateTime start, end;
    QString path;
    if (!m_dialogs.generalDownload(this, m_currentDeviceId, m_sidebar->getSelectDate(), &start, &end, &path)) return;
    MediaVideoDownloadManager::instance()->addDownloadGeneral(m_currentDeviceId, start, end, path);
    // Shown only after the task has been handed over; a cancelled dialog returns earlier.
    TipToastTool::showTip(tr("btn_text_tooltip_start_download"), this);
}

void RecordWindow::onDownloadEventVideo() {
    if (!m_dialogs.eventDownload || m_currentDeviceId.isEmpty()) return;
    QList<EventInfo> events;
    QString path;
    if (!m_dialogs.eventDownload(this, m_currentDeviceId, m_sidebar->getSelectDate(), &events, &path)) return;
    // Unlike the general download, the device id is not passed along; the manager gets just the
    // events and the path.
    MediaVideoDownloadManager::instance()->addDownloadList(events, path);
    TipToastTool::showTip(tr("btn_text_tooltip_start_download"), this);
}

void RecordWindow::onShowDownDetails() {
    // Needs no chosen device, in keeping with the toolbar, which leaves this entry usable while
    // nothing plays.
    if (m_dialogs.downloadDetails) m_dialogs.downloadDetails(this);
}

void RecordWindow::onPolicyClicked() {
    if (!m_dialogs.playbackStrategy) return;
    auto *players = RecordPlayerManager::instance();
    // The dialog works on copies, so a cancel changes neither the speeds nor the flag.
    double general = players->getNormalPlaybackSpeed();
    double event = players->getEventPlaybackSpeed();
    bool skip = m_skipRegular;
    if (!m_dialogs.playbackStrategy(this, &general, &event, &skip)) return;
    players->setNormalPlaybackSpeed(general);
    players->setEventPlaybackSpeed(event);
    // Takes effect with the next time stamp. The speeds live in the registry, but this flag
    // belongs to the page and is cleared on a change of device.
    m_skipRegular = skip;
}

void RecordWindow::onPlaySpeedChange(double speed) {
    if (VideoPlayer *player = currentPlayer())
        player->setPlaySpeed(speed);
    else
        m_toolBars->reset();
}

void RecordWindow::onShowPage() {
    m_sidebar->initData();
}

void RecordWindow::onHidePage() {
    // Leaving the page ends the play first; the record data is dropped and refreshed afterwards,
    // when no device is chosen any more.
    onDeviceClickPlay(QString());
    auto *records = RecordPlayVideoManager::instance();
    records->reset();
    records->refreshVideoData();
}
