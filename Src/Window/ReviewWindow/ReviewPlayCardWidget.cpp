// The live pane: construction, binding a device, what the pane shows and the player's and the device's states.
// Modes, tool ids and files are in ReviewPlayCardWidgetModes.cpp; floating controls and picture-in-picture in
// ReviewPlayCardWidgetOverlays.cpp; mouse, menu and drag in ReviewPlayCardWidgetGestures.cpp.
#include "Window/ReviewWindow/ReviewPlayCardWidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "Info/DeviceInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/ReviewPlayerManager.h"
#include "Manager/SdkManager.h"
#include "Manager/VideoTourManager.h"
#include "Player/PlayGL.h"
#include <QDebug>
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/PlayMask.h"
#include "Widget/RecordStatusLightWidget.h"
#include "Widget/TalkingWidget.h"
#include "Window/ReviewWindow/ReviewToolBarsView.h"

// Only the stack is in the layout. The mask is its first page and a bound player becomes the
// second; the other child widgets float over the stack and are placed by layoutOverlays.
ReviewPlayCardWidget::ReviewPlayCardWidget(QWidget *parent)
    : QPushButton(parent),
      m_mask(new PlayMask(this)),
      m_stack(new QStackedWidget(this)),
      m_closeButton(new IconButton("play_close", this)),
      m_popupPlayButton(new IconButton("play_popup_play", this)),
      m_popupSwitchButton(new IconButton("play_popup_switch", this)),
      m_nameLabel(new QLabel(this)),
      m_talkingWidget(new TalkingWidget(this)),
      m_toolbar(new ReviewPlayToolbarWidget(this)),
      m_recordLight(new RecordStatusLightWidget(this)),
      m_tourLabel(new IconLabel("label_tour", this)),
      m_toolbarTimer(new QTimer(this)) {
    auto *layout = new QVBoxLayout(this);
    // The 2-pixel margin keeps the stack off the border, where the frame of a checked pane is
    // drawn.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(m_stack);
    m_stack->addWidget(m_mask);

    m_closeButton->setFixedSize(16, 16);
    m_closeButton->setIconSize(QSize(12, 12));
    m_closeButton->setToolTip(tr("btn_text_closure_closure"));
    m_closeButton->setMaskColor(QColor("#000000"), 0.6);
    for (IconButton *b : {m_popupPlayButton, m_popupSwitchButton}) {
        b->setFixedSize(24, 24);
        b->setIconSize(24, 24);
        b->setCheckable(true);
        b->setMaskColor(QColor("#000000"), 0.6);
        b->setRadius(12);
    }
    m_popupPlayButton->setToolTip(tr("tooltip_menu_item_turn_on_picture-in-picture"));
    m_popupSwitchButton->setToolTip(tr("tooltip_menu_item_switch_screen"));
    m_nameLabel->setFixedHeight(16);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    // Device names come from the cloud and from other accounts: never read them as markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_nameLabel->setStyleSheet(
        "QLabel{font-size:12px;color:#FFFFFF;background:transparent;border-radius:2px}"
        "QLabel:hover{background:rgba(0, 0, 0, 0.6)}");
    m_recordLight->setFixedSize(10, 10);
    m_tourLabel->setFixedSize(22, 22);
    m_tourLabel->setToolTip(tr("text_equipment_patrolling"));
    // Hidden one by one, since Qt would otherwise show them together with the pane.
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_closeButton, m_popupPlayButton, m_popupSwitchButton, m_nameLabel,
                                          m_talkingWidget, m_toolbar, m_recordLight, m_tourLabel})
        w->hide();
    m_closeButton->raise();
    m_nameLabel->raise();
    // The last widget raised lies on top, so the toolbar covers the close button and the name
    // where they overlap.
    m_toolbar->raise();
    m_toolbarTimer->setSingleShot(true);
    m_toolbarTimer->setInterval(3000);

    m_mask->setStyleSheet(".PlayMask{background:#424242}");
    // Also runs updatePopupButtons and refreshToolBarsView, so it has to come after the child
    // widgets are built.
    setMaskState(PlayMaskNoDevice);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    setCheckable(true);
    // Move events then arrive with no button held. The stack covers almost the whole pane, so it
    // needs tracking too.
    setMouseTracking(true);
    m_stack->setMouseTracking(true);
    setStyleSheet(QString(".ReviewPlayCardWidget{border-style:solid;border-width:2px;border-color:#424242;"
                          "background:#424242}.ReviewPlayCardWidget:checked{border-color:%1}")
                      .arg(ResUtils::getColor(3).name()));

    connect(m_closeButton, &QPushButton::clicked, this, &ReviewPlayCardWidget::onCloseBtnClicked);
    connect(m_popupPlayButton, &QPushButton::clicked, this, &ReviewPlayCardWidget::onPopupPlayBtnClicked);
    connect(m_popupSwitchButton, &QPushButton::clicked, this, &ReviewPlayCardWidget::onPopupSwitchBtnClicked);
    connect(m_mask, &PlayMask::sendBtnClicked, this, &ReviewPlayCardWidget::onMaskBtnClicked);
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendBtnClicked, this, &ReviewPlayCardWidget::onToolBtnClicked);
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendQuitScale, this, &ReviewPlayCardWidget::onQuitScale);
    // Slots run in the order they were connected: the pane handles onQuitScale first, and then its
    // own listeners hear of it.
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendQuitScale, this, &ReviewPlayCardWidget::sendQuitScale);
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendScaleChange, this, &ReviewPlayCardWidget::onScaleChange);
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendStopRecord, this, &ReviewPlayCardWidget::onStopRecord);
    connect(m_toolbar, &ReviewPlayToolbarWidget::sendCloseRecordPlay, this, &ReviewPlayCardWidget::onCloseRecordPlay);
    connect(m_toolbarTimer, &QTimer::timeout, this, &ReviewPlayCardWidget::onTimeout);
}

ReviewPlayCardWidget::~ReviewPlayCardWidget() {
    // Tested before removePlay, which sets m_playType back to Normal. The click that removePlay
    // posts is tied to this pane and is dropped when the pane is destroyed.
    if (m_playType == ReviewPlayToolbarWidget::Tour) VideoTourManager::instance()->removeTourWindow(this);
    removePlay();
}

QString ReviewPlayCardWidget::getDeviceId() const { return m_player ? m_player->getDeviceId() : QString(); }

win::PlayStatus ReviewPlayCardWidget::getPlayStatus() const {
    // Without a player this gives 0, the same value that onPlayStateChange treats as not playing.
    return m_player ? m_player->getPlayStatus() : win::PlayStatus(0);
}

// Counts a pane whose player page is in front or whose status is 1 or more, so one that is still
// loading (status 1) behind the mask is playing too.
bool ReviewPlayCardWidget::isPlaying() const {
    return m_player && (m_stack->currentWidget() == m_player || int(m_player->getPlayStatus()) >= 1);
}
// Tests just the binding and the mode, not the play status: a sleeping device bound in Normal mode
// gives true.
bool ReviewPlayCardWidget::isNormalPlaying() const { return m_player && m_playType == ReviewPlayToolbarWidget::Normal; }
bool ReviewPlayCardWidget::isTouring() const { return m_player && m_playType == ReviewPlayToolbarWidget::Tour; }
bool ReviewPlayCardWidget::isFree() const { return !m_player || m_playType == ReviewPlayToolbarWidget::Normal; }
// An empty pane can be swapped as well; only a bound pane in Scale or Tour mode refuses.
bool ReviewPlayCardWidget::canSwap() const {
    return !(m_player && (m_playType == ReviewPlayToolbarWidget::Scale || m_playType == ReviewPlayToolbarWidget::Tour));
}

QPixmap ReviewPlayCardWidget::grabPicture() const { return m_player ? m_player->grabMainView() : QPixmap(); }

// Stretches the frame to the stack's size without keeping its proportions: a 1920x1080 frame in a
// 400x300 stack becomes 400x300.
QPixmap ReviewPlayCardWidget::stackPicture() const {
    if (!m_player) return QPixmap();
    const QPixmap view = m_player->grabMainView();
    if (view.isNull()) return QPixmap();
    return view.scaled(m_stack->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void ReviewPlayCardWidget::storeDevicePicture() {
    const QPixmap picture = stackPicture();
    // A failed grab is skipped, so the picture stored earlier stays.
    if (!picture.isNull()) DeviceManager::instance()->setDevicePixmap(getDeviceId(), picture);
}

void ReviewPlayCardWidget::setPlayDevice(const QString &deviceId) {
    qInfo().noquote() << (QString("pane %1: bind %2").arg(property("index").toInt()).arg(deviceId));
    if (m_player && m_player->getDeviceId() == deviceId) return;
    DeviceManager *devices = DeviceManager::instance();
    // An unknown device is refused before removePlay, so the pane keeps what it is showing.
    if (!devices->getDeviceInfo(deviceId)) return;
    devices->setDevicePlayState(deviceId, true);
    removePlay();
    VideoPlayer *player = ReviewPlayerManager::instance()->getPlayer(deviceId);
    if (!player) {
        qWarning().noquote() << (QString("pane %1: no player for %2").arg(property("index").toInt()).arg(deviceId));
        // Takes back the flag set above. The previous player is already gone by now, so the pane
        // stays empty.
        devices->setDevicePlayState(deviceId, false);
        return;
    }
    m_player = player;
    connect(player, &VideoPlayer::sendPlayStateChange, this, &ReviewPlayCardWidget::onPlayStateChange);
    connect(player, &VideoPlayer::sendStreamChange, this, &ReviewPlayCardWidget::onStreamChange);
    connect(player, &VideoPlayer::sendTalkStateChange, this, &ReviewPlayCardWidget::onTalkStateChange);
    m_stack->addWidget(player);
    player->setMouseTracking(true);
    if (player->getMainView()) player->getMainView()->setMouseTracking(true);
    setPlayType(ReviewPlayToolbarWidget::Normal);
    // For an offline or sleeping device the player stays bound but isn't started; checkDeviceState
    // has set the matching mask, and setOnlineState starts play once the device is back.
    if (checkDeviceState()) {
        updateStreamType();
        startPlay();
    }
    updateDeviceName();
    m_closeButton->show();
    m_nameLabel->show();
    updatePopupButtons();
}

void ReviewPlayCardWidget::removePlay() {
    if (!m_player) return;
    // Copied now because getDeviceId reads m_player, which is cleared before the registry and the
    // device manager need the id.
    const QString deviceId = m_player->getDeviceId();
    qInfo().noquote() << (QString("pane %1: remove %2").arg(property("index").toInt()).arg(deviceId));
    // Cut first, so that state changes caused by the stop below don't come back into
    // onPlayStateChange.
    disconnect(m_player, nullptr, this, nullptr);
    closePopupView();
    if (m_playType == ReviewPlayToolbarWidget::RecordPlay) m_toolbar->stopPlayback();
    // Must come before setMaskState: the last picture is stored only while the player is still
    // visible.
    stopPlay();
    setMaskState(PlayMaskNoDevice);
    // removeWidget takes the page out of the stack without deleting it.
    m_stack->removeWidget(m_player);
    m_player = nullptr;
    // The registry stops and destroys the player.
    ReviewPlayerManager::instance()->removePlay(deviceId);
    DeviceManager::instance()->setDevicePlayState(deviceId, false);
    for (QWidget *w : std::initializer_list<QWidget *>{m_closeButton, m_nameLabel, m_recordLight, m_toolbar,
                                                       m_popupPlayButton, m_popupSwitchButton})
        w->hide();
    m_playType = ReviewPlayToolbarWidget::Normal;
    m_toolbar->setPlayType(ReviewPlayToolbarWidget::Normal);
    m_tourLabel->hide();
    refreshToolBarsView();
    // Left to the event loop, so the click doesn't run in the middle of this teardown or of a
    // setPlayDevice call that goes on to bind the next player.
    QTimer::singleShot(0, this, [this] { click(); });
}

void ReviewPlayCardWidget::startPlay() {
    if (!m_player) return;
    qInfo().noquote() << (QString("pane %1: start %2").arg(property("index").toInt()).arg(getDeviceId()));
    m_player->startPlay();
    // The sound state is read from the player after the start, so that both toolbars show what it
    // really is.
    m_toolbar->setVoiceState(m_player->isSoundOpen());
    if (m_toolBarsView) m_toolBarsView->setVoiceState(m_player->isSoundOpen());
}

void ReviewPlayCardWidget::stopPlay() {
    if (!m_player) return;
    qInfo().noquote() << (QString("pane %1: stop %2").arg(property("index").toInt()).arg(getDeviceId()));
    // Grabbed before the stop, and only with the player in view, so the device keeps its last live
    // picture.
    if (isPlaying() && m_player->isVisible()) storeDevicePicture();
    m_player->stopPlay();
}

void ReviewPlayCardWidget::setMaskState(int state) {
    // Picture-in-picture ends first: after a swap it puts the player back as the stack's page, which would cover
    // the mask.
    if (m_popupView) onPopupPlayBtnClicked(false);
    // Clears the button left by the previous state, which is why callers that want one call
    // setBtnText after this method and not before.
    m_mask->actionButton()->hide();
    m_mask->setState(state);
    m_stack->setCurrentWidget(m_mask);
    m_mask->stopTip();
    updatePopupButtons();
    refreshToolBarsView();
}

// Returns true only for a device that is online and awake, and sets the mask that fits each
// outcome on the way. Without a player or device info it returns false and leaves the mask as it
// was.
bool ReviewPlayCardWidget::checkDeviceState() {
    if (!m_player) return false;
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(getDeviceId());
    if (!device) return false;
    if (!device->isOnline()) {
        // A device without a SIM is plainly offline. With a SIM, a missing 4G package gives the
        // unauthorized mask; with a package, remaining traffic means offline and none left means
        // exhausted.
        if (!device->hasSimInfo())
            setMaskState(PlayMaskOffline);
        else if (!device->has4GPackage())
            setMaskState(PlayMaskUnauthorizedFourG);
        else if (device->hasDataTraffic())
            setMaskState(PlayMaskOffline);
        else
            setMaskState(PlayMaskTrafficExhausted);
        return false;
    }
    if (device->isDormant()) {
        setMaskState(PlayMaskSleeping);
        // Only bit 2 counts: an awakeAbility of 3 offers the wake-up button, 1 doesn't.
        if (device->getDeviceBriefInfo().awakeAbility & 2) m_mask->setBtnText(tr("status_text_wake_up_device"));
        return false;
    }
    // Stays in front until onPlayStateChange reports status 2 or 4 and brings up the player.
    setMaskState(PlayMaskLoadingLive);
    return true;
}

void ReviewPlayCardWidget::updateDeviceName() {
    DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(getDeviceId());
    if (device) setDeviceName(device->getDeviceName());
}

void ReviewPlayCardWidget::updateStreamType() {
    const int index = property("index").toInt();
    // The delay grows with the pane's index, 20 ms for pane 0 and 180 ms for pane 8, so the panes
    // don't all switch at once. In setPlayDevice the switch therefore comes after startPlay.
    QTimer::singleShot(20 * index + 20, this, [this] {
        // The player may have been removed during the delay.
        if (!m_player) return;
        const int panes = property("splitNum").toInt();
        // Up to 4 panes use type 0 and more than 4 use type 99, except that pane 0 of an 8-pane
        // split keeps type 0. With 9 panes, pane 0 gets 99 as well.
        const bool small = panes > 4 && !(panes == 8 && property("index").toInt() == 0);
        m_player->switchStream(small ? win::CodeStreamType(99) : win::CodeStreamType(0));
    });
}

void ReviewPlayCardWidget::onPlayStateChange(QString deviceId, win::PlayStatus playState) {
    qInfo().noquote()
        << (QString("pane %1: %2 play state %3").arg(property("index").toInt()).arg(deviceId).arg(int(playState)));
    if (!m_player) return;
    switch (int(playState)) {
        case 1:
            setMaskState(PlayMaskLoadingLive);
            break;
        case 2:
        case 4:
            m_stack->setCurrentWidget(m_player);
            // Checked again after half a second, since play may have stopped by then. Picture and
            // device id both come from the player bound at that moment, so they match even if the
            // pane was bound anew.
            QTimer::singleShot(500, this, [this] {
                if (m_player && isPlaying()) storeDevicePicture();
            });
            break;
        case 11:
            qWarning().noquote()
                << (QString("pane %1: %2 stopped delivering frames").arg(property("index").toInt()).arg(deviceId));
            setPlayType(ReviewPlayToolbarWidget::Normal);
            stopPlay();
            // Set after stopPlay, which needs the player in view to store its picture. The button
            // on this mask starts play again through onMaskBtnClicked.
            setMaskState(PlayMaskFourGFlowTip);
            m_mask->setBtnText(tr("btn_text_tooltip_keep_playing"));
            break;
        default:
            break;
    }
    if (m_player) {
        // Asks the player instead of using playState, which is out of date once the case above has
        // called stopPlay.
        const bool playing = int(m_player->getPlayStatus()) != 0;
        m_toolbar->setPlayState(playing);
        if (m_toolBarsView) {
            m_toolBarsView->setPlayState(playing);
            m_toolBarsView->setStreamState(m_player->isMainStream());
            m_toolBarsView->setTalkState(m_player->isTalking());
            m_toolBarsView->updateToolState(this);
        }
    }
    updatePopupButtons();
}

void ReviewPlayCardWidget::setOnlineState(int status) {
    // A pane that plays a recording ignores the device's state, so the stop below can't interrupt
    // it.
    if (m_playType == ReviewPlayToolbarWidget::RecordPlay) return;
    if (status == 1 || status == 5) {
        if (isPlaying()) return;
        QTimer::singleShot(200, this, [this] {
            // Both conditions are tested after the wait: play may have begun meanwhile, and
            // checkDeviceState reads the device's state afresh and sets the mask if it can't play.
            if (!isPlaying() && checkDeviceState()) startPlay();
        });
        return;
    }
    stopPlay();
    if (status == 3) {
        setMaskState(PlayMaskSleeping);
        DeviceInfo *device = DeviceManager::instance()->getDeviceInfo(getDeviceId());
        if (device && (device->getDeviceBriefInfo().awakeAbility & 2))
            m_mask->setBtnText(tr("status_text_wake_up_device"));
        return;
    }
    setMaskState(PlayMaskOffline);
}

void ReviewPlayCardWidget::onMaskBtnClicked(bool) {
    if (!m_player) return;
    if (m_mask->getState() == PlayMaskSleeping) {
        m_mask->showTip(7000, tr("text_waking_up"));
        // Only asks the device to wake up; play starts later, when setOnlineState gets status 1 or
        // 5.
        SdkManager::awakeLowPowerDevice(getDeviceId());
    } else if (m_mask->getState() == PlayMaskFourGFlowTip) {
        startPlay();
    }
}

void ReviewPlayCardWidget::onStreamChange(QString, win::CodeStreamType streamId) {
    m_toolbar->setStreamState(int(streamId) == 0);
    if (m_toolBarsView) m_toolBarsView->setStreamState(int(streamId) == 0);
}

void ReviewPlayCardWidget::onTalkStateChange(QString, bool talking) {
    m_talkingWidget->setVisible(talking);
    if (talking) m_talkingWidget->raise();
    if (m_toolBarsView) m_toolBarsView->setTalkState(talking);
    // Run after the visibility change, so the floating controls are placed for what is now shown.
    layoutOverlays();
}

void ReviewPlayCardWidget::paintEvent(QPaintEvent *event) {
    QPushButton::paintEvent(event);
    if (!isChecked()) return;
    QPainter p(this);
    p.setPen(QPen(ResUtils::getColor(3), 2));
    p.setBrush(Qt::NoBrush);
    // A 2-pixel pen is centred on its line, so the rectangle is drawn 1 pixel in: the stroke fills
    // the outer 2 pixels and isn't clipped at the edge.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
}

void ReviewPlayCardWidget::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    // The floating controls aren't in the layout, so each resize has to place them again.
    layoutOverlays();
}
