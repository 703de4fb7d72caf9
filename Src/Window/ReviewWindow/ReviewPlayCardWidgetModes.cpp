// The live pane's modes, its tool ids and the snapshot and recording files.
#include <QCoreApplication>
#include <QDateTime>
#include <QStackedWidget>
#include <QTimer>
#include <QWheelEvent>

#include "Dialog/MsgTipDialog.h"
#include "Dialog/TipToastTool.h"
#include "Manager/ConfigManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/SdkManager.h"
#include "Manager/VideoTourManager.h"
#include "Utils/FileUtils.h"
#include <QDebug>
#include "Widget/IconLabel.h"
#include "Widget/PlayMask.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"

#include <QLabel>

// m_playType is set before the toolbar and buttons are updated, because layoutToolbar(),
// showToolbar() and updatePopupButtons() all choose by it; the bottom bar is refreshed last, when
// the pane is in its new state. A call with the current mode does nothing, so a recording's light
// and clock do not restart.
void ReviewPlayCardWidget::setPlayType(PlayType type) {
    if (type == m_playType) return;
    qInfo().noquote() << (QString("pane %1: mode %2").arg(property("index").toInt()).arg(int(type)));
    // No other mode runs with the small view still floating over the pane.
    if (m_popupView && type != ReviewPlayToolbarWidget::Pip) closePopupView();
    // m_playType still holds the old mode here; that works because the replay itself starts 500 ms
    // later, when the mode is compared again.
    if (type == ReviewPlayToolbarWidget::RecordPlay && m_player) startReplay();
    m_playType = type;
    m_toolbar->setPlayType(type);
    if (type == ReviewPlayToolbarWidget::Record) {
        m_recordLight->show();
        m_recordLight->start();
    } else {
        m_recordLight->stop();
        m_recordLight->hide();
    }
    m_tourLabel->setVisible(type == ReviewPlayToolbarWidget::Tour);
    // Neither mode has a toolbar page, so the toolbar goes at once, without the fade, and
    // showToolbar() refuses both modes.
    if (type == ReviewPlayToolbarWidget::Tour || type == ReviewPlayToolbarWidget::Pip) m_toolbar->hide();
    if (type == ReviewPlayToolbarWidget::Record) showToolbar();
    layoutToolbar();
    updatePopupButtons();
    refreshToolBarsView();
}

void ReviewPlayCardWidget::startReplay() {
    RecordPlayVideoManager::instance()->updateRecordVideo(getDeviceId(), QDateTime::currentDateTime());
    setMaskState(PlayMaskLoadingLive);
    QTimer::singleShot(500, this, [this] {
        // Within the 500 ms the replay may have been closed or the player removed; going on would
        // stop the live video of a pane that is back in Normal mode.
        if (m_playType != ReviewPlayToolbarWidget::RecordPlay || !m_player) return;
        stopPlay();
        const QDateTime now = QDateTime::currentDateTime();
        // The range is the last 300 seconds: at 12:10:00 it runs from 12:05:00 to 12:10:00.
        // Results 1 and 2 have their own masks, any other leaves the mask alone.
        const int result = m_toolbar->startPlayback(m_player, now.addSecs(-300), now);
        if (result == 1)
            setMaskState(PlayMaskNoTfCard);
        else if (result == 2)
            setMaskState(PlayMaskNoRecording);
    });
}

void ReviewPlayCardWidget::setTourMode() { setPlayType(ReviewPlayToolbarWidget::Tour); }

void ReviewPlayCardWidget::quitTourMode() {
    if (m_playType == ReviewPlayToolbarWidget::Tour) setPlayType(ReviewPlayToolbarWidget::Normal);
}

void ReviewPlayCardWidget::onQuitScale() {
    if (m_playType != ReviewPlayToolbarWidget::Scale) return;
    // setPlayType() does not touch the zoom, so it is put back here.
    if (m_player) m_player->setZoomScale(1.0);
    setPlayType(ReviewPlayToolbarWidget::Normal);
}

void ReviewPlayCardWidget::onScaleChange(double value) {
    if (m_playType == ReviewPlayToolbarWidget::Scale && m_player) m_player->setZoomScale(value);
}

// When the player reports that it did not stop, the pane stays in Record mode with its light and
// clock.
void ReviewPlayCardWidget::onStopRecord() {
    if (!m_player || !m_player->stopRecord()) return;
    TipToastTool::showTip(tr("tooltip_menu_item_end_recording"), this);
    setPlayType(ReviewPlayToolbarWidget::Normal);
}

// The mode changes before live play is tried, so a replay still waiting in startReplay() finds
// another mode and gives up.
void ReviewPlayCardWidget::onCloseRecordPlay() {
    m_toolbar->stopPlayback();
    setPlayType(ReviewPlayToolbarWidget::Normal);
    if (checkDeviceState()) startPlay();
}

void ReviewPlayCardWidget::onCloseBtnClicked() {
    if (m_playType == ReviewPlayToolbarWidget::Tour) {
        VideoTourManager::instance()->removeTourWindow(this);
        quitTourMode();
    }
    if (m_playType == ReviewPlayToolbarWidget::Record) {
        MsgTipDialog question(tr("modal_text_recording"), this);
        // Any answer but 1 leaves the pane recording. exec() runs an event loop, so the player is
        // checked again afterwards.
        if (question.exec() != 1) return;
        if (m_player) m_player->stopRecord();
    }
    removePlay();
}

// In Scale mode the wheel goes through the toolbar to its zoom page, so it works over the whole
// picture.
void ReviewPlayCardWidget::wheelEvent(QWheelEvent *event) {
    if (m_playType == ReviewPlayToolbarWidget::Scale)
        QCoreApplication::sendEvent(m_toolbar, event);
    else
        QPushButton::wheelEvent(event);
}

void ReviewPlayCardWidget::onToolBtnClicked(int btnId) {
    // The cases below use m_player unchecked, so isPlaying() has to be false for a pane without a
    // player.
    if (!isPlaying()) return;
    switch (btnId) {
        case 3:
            if (int(m_player->getPlayStatus()) == 2)
                stopPlay();
            else if (checkDeviceState())
                startPlay();
            break;
        case 4:
            m_player->setSoundOpen(!m_player->isSoundOpen());
            // The state is read back from the player, so both bars show what it really did.
            m_toolbar->setVoiceState(m_player->isSoundOpen());
            if (m_toolBarsView) m_toolBarsView->setVoiceState(m_player->isSoundOpen());
            break;
        case 5:
            setPlayType(ReviewPlayToolbarWidget::RecordPlay);
            break;
        case 6:
            // Zoom starts from Normal only, so it cannot replace a recording, a replay or a tour.
            if (m_playType == ReviewPlayToolbarWidget::Normal) setPlayType(ReviewPlayToolbarWidget::Scale);
            break;
        case 7:
            m_player->switchStream();
            break;
        case 9:
            if (m_player->isTalking())
                m_player->stopTalk();
            else if (!m_player->startTalk())
                TipToastTool::showTip(tr("text_failed_open"), this);
            break;
        case 11:
            SdkManager::inversionCamera(getDeviceId());
            break;
        case 12:
            if (!m_player->isRecording()) startRecording();
            break;
        case 13:
            takeSnapshot();
            break;
        // An id without a case, such as the menu's 8, does nothing here; onMenuClicked() still
        // emits it.
        default:
            break;
    }
}

// Names come from the cloud and from devices: the file is placed by FileUtils, which keeps it inside the folder and
// never replaces an earlier one; "" means it could not be placed.
void ReviewPlayCardWidget::startRecording() {
    const QString path = FileUtils::deviceFilePath(ConfigManager::instance()->getRecordDownloadPath(),
                                                   m_nameLabel->text(), getDeviceId(), ".mp4");
    m_lastFilePath = path;
    // An empty path is never handed to the player. Record mode is entered only after startRecord()
    // succeeds, so the light and clock do not run for a failed start.
    if (path.isEmpty() || !m_player->startRecord(path)) {
        qWarning().noquote()
            << (QString("pane %1: recording not started: %2").arg(property("index").toInt()).arg(path));
        return;
    }
    TipToastTool::showTip(tr("tooltip_menu_item_start_recording"), this);
    setPlayType(ReviewPlayToolbarWidget::Record);
}

void ReviewPlayCardWidget::takeSnapshot() {
    const QString path = FileUtils::deviceFilePath(ConfigManager::instance()->getScreenShotPath(), m_nameLabel->text(),
                                                   getDeviceId(), ".png");
    m_lastFilePath = path;
    const QPixmap picture = stackPicture();
    // A missing path, an empty picture and a failed write all end in the same warning and tip;
    // save() is tried only when the first two are in order.
    if (path.isEmpty() || picture.isNull() || !picture.save(path, "PNG")) {
        qWarning().noquote() << (QString("snapshot not saved: %1").arg(path));
        TipToastTool::showTip(tr("toast_failed_screenshot").arg(path), this);
        return;
    }
    TipToastTool::showTip(tr("toast_screenshot_saved").arg(path), this);
}
