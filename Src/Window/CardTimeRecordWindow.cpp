/*
 * Plays a card folder by time, with the folder path taking the place of a device id in calls to
 * the worker. Picking a folder, changing the date or entering the page refreshes the calendar
 * marks and the day's slices, and the worker's update signals refresh either of them again later.
 * Play and seek first look up a recorded slice and then give the pane a time. In return, the
 * pane's states drive the play button and its time stamps move the time axis.
 */
#include "Window/CardTimeRecordWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Manager/RecordVideoManager.h"
#include "Utils/FileDialogs.h"
#include "Widget/CalenderWidget.h"
#include "Widget/DateSelectEdit.h"
#include "Widget/IconButton.h"
#include "Widget/LineFrame.h"
#include "Window/CardPlayCardWidget.h"
#include "Window/RecordWindow/RecordTimeToolView.h"

CardTimeRecordWindow::CardTimeRecordWindow(QWidget *parent) : CardRecordViewBase(FileView, parent) {
    // Created without a parent, so the destructor deletes it.
    m_worker = new RecordVideoManager(win::PlayStreamTfCardFolder);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pane, 1);
    auto *bottom = new QFrame(this);
    bottom->setFixedHeight(132);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    auto *dateColumn = new QVBoxLayout;
    dateColumn->setContentsMargins(16, 16, 16, 16);
    dateColumn->setSpacing(16);
    dateColumn->addWidget(new QLabel(tr("item_text_filter_date"), bottom));
    m_dateEdit = new DateSelectEdit(bottom);
    m_dateEdit->setFixedSize(268, 36);
    dateColumn->addWidget(m_dateEdit);
    dateColumn->addStretch();
    bottomLayout->addLayout(dateColumn);
    bottomLayout->addWidget(new LineFrame(Qt::Vertical, bottom));
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_timeTool = new RecordTimeToolView(bottom);
    column->addWidget(m_timeTool);
    // This creates the buttons that onPlayStateChange() and uncheckPlayAndSound() use without a
    // null check, so it must run before either can be called.
    column->addWidget(buildToolsFrame({tr("btn_text_play"), tr("btn_text_voice"), tr("btn_text_select_tf_path"),
                                       tr("btn_text_video_playback")},
                                      0));
    bottomLayout->addLayout(column, 1);
    layout->addWidget(bottom);

    connect(m_dateEdit, &DateSelectEdit::sendCurrentDateChange, this, &CardTimeRecordWindow::onCurDateChange);
    connect(m_timeTool, &RecordTimeToolView::sendSeekPlayTime, this, &CardTimeRecordWindow::onSeekPlayTime);
    connect(m_pane, &CardPlayCardWidget::sendPlayStateChange, this, &CardTimeRecordWindow::onPlayStateChange);
    connect(m_pane, &CardPlayCardWidget::sendTimeStamp, this, &CardTimeRecordWindow::onTimeStamp);
    connect(m_worker, &RecordVideoManager::sendRecordCalenderUpdate, this,
            &CardTimeRecordWindow::onRecordCalenderUpdate);
    connect(m_worker, &RecordVideoManager::sendRecordVideoUpdate, this, &CardTimeRecordWindow::onRecordVideoUpdate);
}

CardTimeRecordWindow::~CardTimeRecordWindow() {
    // The pane is a child widget and would outlive this destructor body, so its player is closed
    // here, before the worker goes.
    m_pane->closePlay();
    delete m_worker;
}

bool CardTimeRecordWindow::checkCardPath() {
    return checkPath(m_cardPath, true, tr("tips_text_tf_path_not_exist"));
}

void CardTimeRecordWindow::updateCalender() {
    // Days are looked up from 1 January 2000 up to today; the calendar gets no marks from outside
    // that range.
    m_dateEdit->getCalenderWidget()->setRecordCalender(
        m_worker->getRecordCalender(m_cardPath, QDate(2000, 1, 1), QDate::currentDate()));
}

void CardTimeRecordWindow::showSlices() {
    m_timeTool->setVideoSliceList(m_worker->getRecordVideoList(m_cardPath, m_dateEdit->getDate()), {});
}

void CardTimeRecordWindow::updatePage() {
    if (!checkCardPath()) return;
    updateCalender();
    showSlices();
}

void CardTimeRecordWindow::openCardPath(const QString &path) {
    // Closing also clears the pane's path, so picking the same folder again really opens it anew.
    m_pane->closePlay();
    uncheckPlayAndSound();
    // Set before the check, because checkCardPath() tests the member. A folder that fails the
    // check is still remembered.
    m_cardPath = path;
    if (!checkCardPath()) return;
    m_pane->setCardPath(path);
    updatePage();
}

void CardTimeRecordWindow::onToolBtnClicked(int btnId) {
    switch (btnId) {
    case PlayBtn: {
        IconButton *play = toolButton(PlayBtn);
        // The click has already toggled the button, so unchecked here means that the user wants a
        // pause.
        if (!play->isChecked()) {
            m_pane->pausePlay();
        } else if (checkCardPath()) {
            RecordVideoInfo slice;
            if (m_worker->getRecordVideo(m_cardPath, m_timeTool->getCurrentTime(), slice)) {
                m_pane->playAt(slice.startTime);
                // The sound button can be toggled while the pane has no player, and the pane drops
                // that call. Its state is therefore applied again once there is something to play.
                m_pane->setSoundOpen(toolButton(SoundBtn)->isChecked());
            } else {
                // Nothing is recorded to play, so no player state will follow to undo the check
                // made by the click.
                play->setChecked(false);
            }
        } else {
            m_pane->stopPlay();
        }
        break;
    }
    case PathBtn: {
        const QString folder = FileDialogs::getExistingDirectory(this, QString(), QString());
        if (!folder.isEmpty()) openCardPath(folder);
        break;
    }
    default:
        CardRecordViewBase::onToolBtnClicked(btnId);
    }
}

void CardTimeRecordWindow::onCurDateChange(QDate date) {
    // The axis moves to the new day first; updatePage() then fills it, reading the day from the
    // date edit and not from this argument.
    m_timeTool->setCurrentShowData(date);
    updatePage();
}

void CardTimeRecordWindow::onSeekPlayTime(QDateTime time) {
    RecordVideoInfo slice;
    if (!m_worker->getRecordVideo(m_cardPath, time, slice)) return;
    // A time inside the slice is kept, any other becomes the slice's start. With a slice from
    // 10:00 to 10:30, 10:10 plays from 10:10, but 10:30 plays from 10:00, since the end is not
    // part of the slice.
    m_pane->playAt(time >= slice.startTime && time < slice.endTime ? time : slice.startTime);
}

void CardTimeRecordWindow::onRecordCalenderUpdate(win::PlayStreamType, QString deviceId) {
    // An update can concern another path than the one now open, and an empty path must not match
    // an empty id.
    if (deviceId == m_cardPath && !m_cardPath.isEmpty()) updateCalender();
}

void CardTimeRecordWindow::onRecordVideoUpdate(win::PlayStreamType, QString deviceId, QDate) {
    if (deviceId == m_cardPath && !m_cardPath.isEmpty()) showSlices();
}

void CardTimeRecordWindow::onPlayStateChange(win::PlayStatus playState) {
    IconButton *play = toolButton(PlayBtn);
    switch (playState) {
    // Opening already counts as playing, so the button stays checked while the stream loads.
    case win::PlayStatusOpening:
    case win::PlayStatusPlaying:
    case win::PlayStatusStarted:
        play->setChecked(true);
        break;
    case win::PlayStatusPaused:
    case win::PlayStatusStopped:
    case win::PlayStatusEnded:
    case win::PlayStatusTimeout:
    case win::PlayStatusRestricted:
        play->setChecked(false);
        break;
    default:
        break;
    }
}

void CardTimeRecordWindow::onTimeStamp(long timeStamp) {
    // The stamp counts seconds since the epoch and is turned into local time for the axis.
    m_timeTool->setCurrentTime(QDateTime::fromSecsSinceEpoch(timeStamp));
}

void CardTimeRecordWindow::onShowPage() {
    m_dateEdit->setDate(QDate::currentDate());
    m_pane->closePlay();
    // Closing the pane cuts the player's signals, so no stopped state arrives to reset the play
    // button.
    uncheckPlayAndSound();
    if (checkCardPath()) {
        m_pane->setCardPath(m_cardPath);
        updatePage();
    }
    // Runs without a folder too, since the transcoding tasks do not depend on the card.
    onTransTaskNumChange(0);
}

void CardTimeRecordWindow::onHidePage() {
    m_pane->closePlay();
    uncheckPlayAndSound();
}
