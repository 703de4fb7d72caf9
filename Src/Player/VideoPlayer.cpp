/*
 * Ties one player model to the views that show it. Commands such as play, seek and record go
 * straight to the model; its pictures come back as signals and are handed to the views by camera
 * number, and to the magnifier if one is open. A device with a second camera gets a small pane
 * over the main view, and the two can trade places. The speed sent to the model is worked out from
 * several settings and sent again after starts by time, seeks and changes.
 */
#include "Player/VideoPlayer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLayout>
#include <QtDebug>

#include <WDevice.h>

#include "Dialog/TipToastTool.h"
#include "Player/PlayGL.h"
#include "Utils/GuiThread.h"
#include "Widget/IconButton.h"

namespace {
constexpr int kPopupSize = 24;
// The highest device version for which a refused speed is explained with a tip.
constexpr int kLastSlowVersion = 0x3060000;

IconButton *makePopupButton(const QString &icon, const QString &tip, QWidget *parent) {
    auto *button = new IconButton(icon, parent);
    button->setFixedSize(kPopupSize, kPopupSize);
    button->setIconSize(kPopupSize, kPopupSize);
    button->setCheckable(true);
    button->setMaskColor(QColor("#000000"), 0.6);
    button->setRadius(kPopupSize / 2);
    button->setToolTip(tip);
    button->hide();
    button->raise();
    return button;
}

// Replaces from in whichever layout under root holds it; the layout item handed back is freed.
bool replaceInLayouts(QLayout *root, QWidget *from, QWidget *to) {
    if (root == nullptr) return false;
    // Gives null when no layout under root holds the widget, and then nothing has changed.
    QLayoutItem *old = root->replaceWidget(from, to, Qt::FindChildrenRecursively);
    if (old == nullptr) return false;
    delete old;
    return true;
}
}  // namespace

VideoPlayer::VideoPlayer(const QString &deviceId, win::PlayStreamType type, QWidget *parent)
    : QWidget(parent), m_deviceId(deviceId), m_streamType(type) {
    // Without a parent, because the destructor must delete the model itself after its threads have
    // ended.
    m_model = new PlayModel(deviceId, type, nullptr);
    m_views.append(new PlayGL(deviceId, 0, this));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_views.first());

    // The buttons are in no layout, so layoutPopups places them by hand and raises them above the
    // views.
    m_pipButton = makePopupButton("play_popup_play", tr("tooltip_menu_item_turn_on_picture-in-picture"), this);
    m_switchButton = makePopupButton("play_popup_switch", tr("tooltip_menu_item_switch_screen"), this);

    connect(m_model, &PlayModel::sendYuv, this, &VideoPlayer::onRefreshYuv);
    connect(m_model, &PlayModel::sendJpeg, this, &VideoPlayer::onJpeg);
    connect(m_model, &PlayModel::sendPlayStateChange, this, &VideoPlayer::onPlayStateChange);
    connect(m_model, &PlayModel::sendPlayStateChange, this, &VideoPlayer::sendPlayStateChange);
    connect(m_model, &PlayModel::sendTimeStamp, this, &VideoPlayer::sendTimeStamp);
    connect(m_model, &PlayModel::sendStreamChange, this, &VideoPlayer::sendStreamChange);
    connect(m_model, &PlayModel::sendTalkStateChange, this, &VideoPlayer::sendTalkStateChange);
    connect(m_model, &PlayModel::sendHumanRegion, this, &VideoPlayer::onHumanRegion);
    connect(m_pipButton, &QAbstractButton::clicked, this, &VideoPlayer::onPopupPlayBtnClicked);
    connect(m_switchButton, &QAbstractButton::clicked, this, &VideoPlayer::onPopupSwitchBtnClicked);

    m_model->setMute(true);
    if (WDevice(deviceId.toStdString()).getCameraCount() > 1) {
        m_pipButton->show();
        openPip();
        m_model->playCameraAll();
    }
}

VideoPlayer::~VideoPlayer() {
    // The model's signals queued to us die with the connections; the threads end before the model goes.
    m_model->stopPlay();
    disconnect(m_model, nullptr, this, nullptr);
    delete m_model;
    m_model = nullptr;
    qDeleteAll(m_views);
    m_views.clear();
    // The magnifier may have been given another parent, so the end of this widget would not delete
    // it.
    delete m_magnifier.data();
}

bool VideoPlayer::startPlay() {
    qInfo() << "开始点播实时视频" << m_deviceId;
    // Live streams and a local file open without a time (the file from its start); the recordings from time 0.
    if (m_streamType == win::PlayStreamLive || m_streamType == win::PlayStreamLocalFile || m_streamType == 10)
        return m_model->startPlay();
    return m_model->startPlay(0L);
}

bool VideoPlayer::startPlay(const QDateTime &time) {
    qInfo() << "开始播放回放视频" << m_deviceId << time.toString("yyyy-MM-dd HH:mm:ss");
    const bool started = m_model->startPlay(static_cast<long>(time.toSecsSinceEpoch()));
    // Sent again after the start, so that a speed chosen earlier holds for the new play.
    applySpeed();
    return started;
}

bool VideoPlayer::startPlay(const QDateTime &time, win::PlayStreamType type) {
    qInfo() << "开始播放回放视频" << m_deviceId << time.toString("yyyy-MM-dd HH:mm:ss");
    // Kept for a later startPlay without a time, which chooses by the stream type.
    m_streamType = type;
    const bool started = m_model->startPlay(static_cast<long>(time.toSecsSinceEpoch()), type);
    applySpeed();
    return started;
}

bool VideoPlayer::stopPlay() { return m_model->stopPlay(); }
bool VideoPlayer::pausePlay() { return m_model->pausePlay(); }
bool VideoPlayer::resumePlay() { return m_model->resumePlay(); }

bool VideoPlayer::seekPlay(long seconds) {
    const bool sought = m_model->seekPlay(seconds);
    applySpeed();
    return sought;
}

bool VideoPlayer::seekPlay(const QDateTime &time) { return seekPlay(static_cast<long>(time.toSecsSinceEpoch())); }

bool VideoPlayer::seekPlay(const QDateTime &time, win::PlayStreamType type) {
    m_streamType = type;
    const bool sought = m_model->seekPlay(static_cast<long>(time.toSecsSinceEpoch()), type);
    applySpeed();
    return sought;
}

bool VideoPlayer::switchStream() { return m_model->switchStream(); }
bool VideoPlayer::switchStream(win::CodeStreamType type) { return m_model->switchStream(type); }
bool VideoPlayer::isMainStream() { return m_model->getPlayInfo().codeStream == 0; }
bool VideoPlayer::setSoundOpen(bool open) { return m_model->setMute(!open); }
bool VideoPlayer::isSoundOpen() { return !m_model->isMute(); }
bool VideoPlayer::startRecord(const QString &path) { return m_model->startRecord(path.toStdString()); }
bool VideoPlayer::stopRecord() { return m_model->stopRecord(); }
bool VideoPlayer::isRecording() { return m_model->isRecording(); }
bool VideoPlayer::startTalk() { return m_model->startTalk(); }
bool VideoPlayer::stopTalk() { return m_model->stopTalk(); }
bool VideoPlayer::isTalking() { return m_model->isTalking(); }
win::PlayStatus VideoPlayer::getPlayStatus() { return m_model->getPlayStatus(); }
// The library gives the span of the file's time stamps, which are milliseconds; whole seconds here.
int VideoPlayer::getFileTimeDuration() { return m_model->getFileTimeDuration() / 1000; }

// The factors multiply: with normal speed 2, event speed 1 and play speed 4 the model gets 8, and
// 4 while an event plays.
double VideoPlayer::getPlaySpeed() const {
    return (m_eventPlaying ? m_eventPlaybackSpeed : m_normalPlaybackSpeed) * m_playSpeed;
}

void VideoPlayer::setPlaySpeed(double speed) {
    m_playSpeed = speed;
    applySpeed();
}

void VideoPlayer::setNormalPlaybackSpeed(double speed) {
    m_normalPlaybackSpeed = speed;
    applySpeed();
}

void VideoPlayer::setEventPlaybackSpeed(double speed) {
    m_eventPlaybackSpeed = speed;
    applySpeed();
}

void VideoPlayer::setEventPlaying(bool playing) {
    // A repeat of the same state must not send the speed, and perhaps the tip, again.
    if (playing == m_eventPlaying) return;
    m_eventPlaying = playing;
    applySpeed();
}

void VideoPlayer::applySpeed() {
    const double speed = getPlaySpeed();
    // Nothing more happens when the model takes the speed or when it is 1. Otherwise the tip
    // appears only for stream type 1 and versions up to the limit, with the version in hex:
    // 0x3050010 reads 3050010.
    if (m_model->setPlaySpeed(speed) || speed == 1.0) return;
    if (m_model->getPlayStreamType() != 1) return;
    const int version = WDevice(m_deviceId.toStdString()).getDeviceSdkVersion();
    if (version <= kLastSlowVersion) {
        TipToastTool::showTip(tr("toast_record_speed_failed_version_low").arg(QString::number(version, 16).toUpper()),
                              this);
    }
}

void VideoPlayer::setZoomScale(double scale) {
    for (PlayGL *view : m_views) view->setZoomScale(scale);
}

// The list begins with the view of camera 0 and closePip removes only that of camera 1, so the
// first entry stays camera 0, even while it sits in the small pane.
PlayGL *VideoPlayer::getMainView() const { return m_views.isEmpty() ? nullptr : m_views.first(); }

QPixmap VideoPlayer::grabMainView() {
    PlayGL *view = getMainView();
    return view ? view->grabPicture() : QPixmap();
}

float VideoPlayer::getMainViewZoomScale() const {
    PlayGL *view = getMainView();
    return view ? view->getZoomScale() : 1.0f;
}

PlayGL *VideoPlayer::getMagnifierView(QWidget *parent) {
    // An existing magnifier is given back as it is; parent and the zoom of 4 count only at
    // creation.
    if (!m_magnifier) {
        m_magnifier = new PlayGL(m_deviceId, 0, parent ? parent : this);
        m_magnifier->setZoomScale(4);
    }
    return m_magnifier;
}

void VideoPlayer::closeMagnifierView() { delete m_magnifier.data(); }

PlayGL *VideoPlayer::viewOfCamera(int cameraId) const {
    for (PlayGL *view : m_views) {
        if (view->getCameraId() == cameraId) return view;
    }
    return nullptr;
}

void VideoPlayer::onRefreshYuv(int cameraId, std::shared_ptr<WVideoFrame> videoFrame, long timeStamp) {
    ORV_ASSERT_GUI_THREAD();
    // Views are matched by camera number, not by place, so a swap changes nothing here.
    for (PlayGL *view : m_views) {
        if (view->getCameraId() == cameraId) view->onRefreshYuv(videoFrame, timeStamp);
    }
    if (m_magnifier) m_magnifier->onRefreshYuv(videoFrame, timeStamp);
}

void VideoPlayer::onJpeg(int cameraId, QByteArray jpegData) {
    ORV_ASSERT_GUI_THREAD();
    for (PlayGL *view : m_views) {
        if (view->getCameraId() == cameraId) view->onJpeg(jpegData);
    }
    if (m_magnifier) m_magnifier->onJpeg(jpegData);
}

void VideoPlayer::onPlayStateChange(QString deviceId, win::PlayStatus playState) {
    ORV_ASSERT_GUI_THREAD();
    if (playState == win::PlayStatusStarted) qInfo() << "开始显示视频画面" << deviceId;
}

void VideoPlayer::onHumanRegion(QRect region) {
    ORV_ASSERT_GUI_THREAD();
    if (m_magnifier) m_magnifier->onHumanRegion(region);
}

void VideoPlayer::openPip() {
    if (WDevice(m_deviceId.toStdString()).getCameraCount() < 2) return;
    m_switchButton->show();
    // A pane that exists means picture-in-picture is open; going on would make a second one.
    if (m_pipPane != nullptr) return;
    PlayGL *second = viewOfCamera(1);
    if (second == nullptr) {
        second = new PlayGL(m_deviceId, 1, this);
        m_views.append(second);
    }
    m_model->openCamera(1);
    m_pipButton->setToolTip(tr("tooltip_menu_item_turn_off_pip"));
    m_pipPane = new QFrame(this);
    auto *layout = new QHBoxLayout(m_pipPane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the pane the parent of the view, which the swap relies on to find the
    // view's layout.
    layout->addWidget(second);
    m_pipPane->show();
    layoutPopups();
}

void VideoPlayer::closePip() {
    m_switchButton->hide();
    if (m_pipPane == nullptr) return;
    // Swapped back first: the pane must hold camera 1's view again, since deleting the pane
    // deletes its children and would take camera 0's view along.
    if (m_swapped) onPopupSwitchBtnClicked();
    m_model->closeCamera(1);
    PlayGL *second = viewOfCamera(1);
    // Taken out of the list before deletion, so no later picture reaches a dead view.
    m_views.removeAll(second);
    delete second;
    delete m_pipPane;
    m_pipPane = nullptr;
    m_pipButton->setToolTip(tr("tooltip_menu_item_turn_on_picture-in-picture"));
}

void VideoPlayer::onPopupPlayBtnClicked() {
    if (m_pipPane != nullptr) {
        closePip();
    } else {
        openPip();
    }
}

void VideoPlayer::onPopupSwitchBtnClicked() {
    if (m_pipPane == nullptr) return;
    PlayGL *main = viewOfCamera(0);
    PlayGL *second = viewOfCamera(1);
    if (main == nullptr || second == nullptr) return;
    // Each view's own parent layout does the replacing, wherever the two sit now.
    QLayout *mainHome = main->parentWidget() ? main->parentWidget()->layout() : nullptr;
    QLayout *secondHome = second->parentWidget() ? second->parentWidget()->layout() : nullptr;
    if (mainHome == nullptr || secondHome == nullptr) return;
    // A widget can sit in one layout only, so a placeholder keeps the first place: main and second
    // become placeholder and second, then placeholder and main, and at last second and main.
    QWidget *placeholder = new QWidget(this);
    replaceInLayouts(mainHome, main, placeholder);
    replaceInLayouts(secondHome, second, main);
    replaceInLayouts(mainHome, placeholder, second);
    delete placeholder;
    // A change of parent hides a widget, so both are shown again.
    main->show();
    second->show();
    m_swapped = !m_swapped;
    m_pipPane->raise();
    m_pipButton->raise();
    m_switchButton->raise();
}

void VideoPlayer::layoutPopups() {
    const int w = width();
    const int h = height();
    const int b = m_pipButton->width();
    // Each button is b wide with gaps of 10: at width 960 and b 24 they start at 926 and 892.
    m_pipButton->move(w - b - 10, 30);
    m_switchButton->move(w - 2 * b - 20, 30);
    if (m_pipPane != nullptr) {
        // A third of the width at 16:9, 10 from the right and 20 from the bottom: 960x600 gives a
        // pane of 320x180 at 630,400.
        const int pw = w / 3;
        const int ph = (w / 3) * 9 / 16;
        m_pipPane->setGeometry(w - pw - 10, h - ph - 20, pw, ph);
        m_pipPane->raise();
    }
    // Raised after the pane, which would otherwise cover them where they overlap.
    m_pipButton->raise();
    m_switchButton->raise();
}

void VideoPlayer::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // The pane and the buttons stand at computed coordinates, so a new size must place them anew.
    layoutPopups();
}
