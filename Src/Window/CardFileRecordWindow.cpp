/*
 * Plays one recorded file in a single pane, with a time slider and a row of tool buttons below it.
 * Choosing a file closes the old playback, checks the path and hands it to the pane; the play
 * button then starts or pauses it. The pane reports back through signals: its state sets the
 * button and the time range, and its time stamps move the slider and the position label. Dragging
 * the slider goes the other way, as a seek.
 */
#include "Window/CardFileRecordWindow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "Utils/FileDialogs.h"
#include "Widget/IconButton.h"
#include "Widget/TimeAxisSliderWidget.h"
#include "Window/CardPlayCardWidget.h"

namespace {
const char kTimeFormat[] = "HH:mm:ss";
// Zero point for showing seconds as a clock time: 3725 seconds added to it read 01:02:05.
const QTime kMidnight(0, 0, 0);
}  // namespace

CardFileRecordWindow::CardFileRecordWindow(QWidget *parent) : CardRecordViewBase(TimeView, parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pane, 1);
    auto *bottom = new QFrame(this);
    bottom->setFixedHeight(118);
    auto *bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    bottomLayout->setSpacing(0);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *progress = new QFrame(bottom);
    progress->setStyleSheet(".QFrame{background:#D0000000}QLabel{color:#FFFFFF}");
    auto *progressLayout = new QHBoxLayout(progress);
    progressLayout->setContentsMargins(24, 0, 24, 0);
    progressLayout->setSpacing(4);
    m_positionLabel = new QLabel("00:00:00", progress);
    m_positionLabel->setFixedWidth(72);
    m_slider = new TimeAxisSliderWidget(progress);
    m_slider->setFixedHeight(14);
    m_lengthLabel = new QLabel("00:00:00", progress);
    m_lengthLabel->setFixedWidth(72);
    progressLayout->addWidget(m_positionLabel);
    progressLayout->addWidget(m_slider, 1);
    progressLayout->addWidget(m_lengthLabel);
    column->addWidget(progress);
    column->addWidget(buildToolsFrame({tr("btn_text_start_play"), tr("btn_text_unmute"), tr("btn_text_select_file"),
                                       tr("btn_text_file_playback")},
                                      300));
    bottomLayout->addLayout(column);
    layout->addWidget(bottom);

    // The slider asks the pane to seek, while the two pane signals below bring state and position
    // back to the controls.
    connect(m_slider, &TimeAxisSliderWidget::sendValueAction, this, &CardFileRecordWindow::onSeekPlayTime);
    connect(m_pane, &CardPlayCardWidget::sendPlayStateChange, this, &CardFileRecordWindow::onPlayStateChange);
    connect(m_pane, &CardPlayCardWidget::sendTimeStamp, this, &CardFileRecordWindow::onTimeStamp);
}

// Checks the stored path, so m_filePath must be set before the call.
bool CardFileRecordWindow::checkFile() { return checkPath(m_filePath, false, tr("tips_text_file_path_not_exist")); }

// The start also goes into the position label, so each call puts the shown position back until the
// next time stamp arrives.
void CardFileRecordWindow::setTimeRange(const QTime &start, const QTime &end) {
    m_positionLabel->setText(start.toString(kTimeFormat));
    m_lengthLabel->setText(end.toString(kTimeFormat));
    m_slider->setTimeRange(start, end);
}

// The old playback is closed before the path changes. A path that fails the check stays stored but
// never reaches the pane, and the speed is left as it was.
void CardFileRecordWindow::setFilePath(const QString &path) {
    m_pane->closePlay();
    uncheckPlayAndSound();
    m_filePath = path;
    if (!checkFile()) return;
    m_pane->setFilePath(path);
    setSpeed(1.0);
    updatePage();
}

void CardFileRecordWindow::onToolBtnClicked(int btnId) {
    switch (btnId) {
    case PlayBtn:
        // The button's checked state is taken as the wish: unchecked pauses, checked plays. The
        // file is checked again on each start, as it may have gone since it was chosen.
        if (!toolButton(PlayBtn)->isChecked())
            m_pane->pausePlay();
        else if (checkFile())
            m_pane->play();
        else
            m_pane->stopPlay();
        break;
    case PathBtn: {
        const QString file = FileDialogs::getOpenFileName(this, QString(), QString(), "(*.ps *.data)");
        // An empty name means the dialog was cancelled, and the current file then stays loaded.
        if (!file.isEmpty()) setFilePath(file);
        break;
    }
    default:
        CardRecordViewBase::onToolBtnClicked(btnId);
    }
}

// The player refuses a position below one second, and the file's first second is no loss to a jump.
void CardFileRecordWindow::onSeekPlayTime(int time) { m_pane->seekPlay(std::max(1, time)); }

// The play button follows what the player reports, so it also pops up when a file ends or times
// out without a click. States not listed leave the controls unchanged.
void CardFileRecordWindow::onPlayStateChange(win::PlayStatus playState) {
    IconButton *play = toolButton(PlayBtn);
    switch (playState) {
    case win::PlayStatusOpening:
        // Checked already while opening; the length is only asked for once playback has started.
        play->setChecked(true);
        break;
    case win::PlayStatusPlaying:
    case win::PlayStatusStarted:
        // The player gives the length in seconds.
        setTimeRange(kMidnight, kMidnight.addMSecs(m_pane->getFileTimeDuration() * 1000));
        play->setChecked(true);
        break;
    case win::PlayStatusPaused:
        play->setChecked(false);
        break;
    case win::PlayStatusStopped:
    case win::PlayStatusEnded:
    case win::PlayStatusTimeout:
    case win::PlayStatusRestricted:
        // Equal start and end clear both labels and leave the slider an empty range.
        setTimeRange(kMidnight, kMidnight);
        play->setChecked(false);
        break;
    default:
        break;
    }
}

// The stamp is in seconds, as is the slider's value: 75 shows 00:01:15 and sets the slider to 75.
void CardFileRecordWindow::onTimeStamp(long timeStamp) {
    m_positionLabel->setText(kMidnight.addMSecs(int(timeStamp * 1000)).toString(kTimeFormat));
    m_slider->setValue(int(timeStamp));
}

void CardFileRecordWindow::onShowPage() {
    setTimeRange(kMidnight, kMidnight);
    m_slider->setValue(0);
    // The empty path closes any playback and forgets the last file, so each visit to the page
    // starts without one.
    setFilePath(QString());
    onTransTaskNumChange(0);
}

// Stops playback when the page is left but keeps the path; onShowPage is what clears it.
void CardFileRecordWindow::onHidePage() {
    m_pane->closePlay();
    uncheckPlayAndSound();
}

// Zeroes the times for a newly set file; the real length follows when the pane reports that it is
// playing.
void CardFileRecordWindow::updatePage() {
    if (checkFile()) setTimeRange(kMidnight, kMidnight);
}
