/*
 * Carries one incoming call from ringing to its end. While it rings, the card shows a snapshot and
 * the accept button, and a single-shot timer ends the call if nobody answers. Accepting is a
 * request: the card emits sendRequestCall, and the popup answers with acceptCall or stopRinging.
 * acceptCall tells the device and puts a live player in place of the picture. The end button and
 * the timeout share one path, which tells the device, stops the player and asks the popup to
 * remove the card.
 */
#include "Window/VoiceCallItemWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <WDevice.h>

#include "Dialog/TipToastTool.h"
#include "Manager/DeviceManager.h"
#include "Player/VideoPlayer.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/VoiceCallToolButton.h"

namespace {
VoiceCallToolButton *callButton(const QString &icon, const QString &checkedIcon, const QColor &background,
                                const QColor &checkedBackground, const QString &tip, QWidget *parent) {
    auto *button = new VoiceCallToolButton(parent);
    button->setFixedSize(52, 52);
    // Half of the 52 side, which makes the button a circle.
    button->setRadius(26);
    button->setIconNames(icon, checkedIcon);
    button->setBackgroundColor(background, checkedBackground);
    button->setToolTip(tip);
    return button;
}

// Sends the device the answer to its call. The callback is empty, so the card goes on without
// learning whether the message arrived.
void tellDevice(const QString &deviceId, bool accept) {
    WDevice(deviceId.toStdString()).setAcceptDevCallStatus(accept, WCallbackInterface<int>());
}
}  // namespace

VoiceCallItemWidget::VoiceCallItemWidget(const QString &deviceId, QWidget *parent)
    : BaseListViewItemWidget(parent), m_deviceId(deviceId) {
    setFixedHeight(254);
    m_ringTimer = new QTimer(this);
    m_ringTimer->setSingleShot(true);
    m_ringTimer->setInterval(kRingMs);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setImage("review_default", 0, 0);
    m_layout->addWidget(m_pictureLabel, 1);

    // The header and the round buttons stay out of the layout; resizeEvent places them over the
    // picture or the video.
    m_header = new QFrame(this);
    m_header->setStyleSheet(".QFrame{background:#A0000000}QLabel{color:#FFFFFF}");
    auto *headerLayout = new QHBoxLayout(m_header);
    headerLayout->setContentsMargins(20, 0, 20, 0);
    headerLayout->setSpacing(0);
    m_nameLabel = new QLabel(m_header);
    m_nameLabel->setTextFormat(Qt::PlainText);  // a device's name is text, never markup
    m_nameLabel->setText(DeviceManager::instance()->getDeviceName(deviceId));
    headerLayout->addWidget(m_nameLabel);
    headerLayout->addStretch();
    m_closeBtn = new IconButton(m_header);
    m_closeBtn->setFixedSize(14, 14);
    m_closeBtn->setIconNames("play_close", QString());
    m_closeBtn->setToolTip(tr("alt_text_end_call"));
    headerLayout->addWidget(m_closeBtn);

    const QColor blue = ResUtils::getColor(3);
    const QColor grey("#999999");
    m_acceptBtn = callButton("voice_call_accept", QString(), QColor("#47E08E"), QColor("#47E08E"),
                             tr("alt_text_accept"), this);
    m_voiceBtn = callButton("voice_call_voice", "voice_call_mute", blue, grey, tr("btn_text_tooltip_mute"), this);
    m_talkBtn = callButton("voice_call_talk", "voice_call_unTalk", blue, grey,
                           tr("btn_text_tooltip_close_intercom"), this);
    // Both belong to an accepted call and stay hidden until acceptCall shows them.
    m_voiceBtn->hide();
    m_talkBtn->hide();

    connect(m_closeBtn, &IconButton::clicked, this, &VoiceCallItemWidget::onCloseBtnClicked);
    connect(m_acceptBtn, &VoiceCallToolButton::clicked, this, &VoiceCallItemWidget::onAcceptBtnClicked);
    connect(m_voiceBtn, &VoiceCallToolButton::clicked, this, &VoiceCallItemWidget::onVoiceBtnClicked);
    connect(m_talkBtn, &VoiceCallToolButton::clicked, this, &VoiceCallItemWidget::onTalkBtnClicked);
    connect(m_ringTimer, &QTimer::timeout, this, &VoiceCallItemWidget::onTimeout);

    // The answer does not come back here: the popup hears of a new picture from the device manager
    // and passes it on through showPicture.
    DeviceManager::instance()->requestAliveImage(deviceId);
    m_ringTimer->start();
    m_acceptBtn->startAnimation();
}

VoiceCallItemWidget::~VoiceCallItemWidget() { stopPlayer(); }

void VoiceCallItemWidget::showPicture(const QPixmap &pixmap) { m_pictureLabel->setPixmap(pixmap); }

void VoiceCallItemWidget::stopRinging() { m_ringTimer->stop(); }

// Can be called repeatedly: the pointer is cleared after the delete, so the destructor does
// nothing more when the call was already ended.
void VoiceCallItemWidget::stopPlayer() {
    if (!m_player) return;
    m_player->stopPlay();
    delete m_player;
    m_player = nullptr;
}

// Needs a player; both callers make sure of it. If the intercom cannot start, the button is set to
// checked, which here means closed, and a tip is shown while the video goes on.
void VoiceCallItemWidget::startTalkOrTell() {
    if (m_player->startTalk()) return;
    m_talkBtn->setChecked(true);
    TipToastTool::showTip(tr("text_failed_open"), this);
}

void VoiceCallItemWidget::acceptCall() {
    tellDevice(m_deviceId, true);
    m_player = new VideoPlayer(m_deviceId, win::PlayStreamLive, this);
    // Connected before the intercom starts, so that a state change during the start also reaches
    // the button.
    connect(m_player, &VideoPlayer::sendTalkStateChange, this, &VoiceCallItemWidget::onTalkStateChange);
    // Hidden, the picture gives up its room in the layout and the player takes all of it.
    m_pictureLabel->hide();
    // The player widget holds its main view; it goes where the picture was, under the overlays.
    m_layout->addWidget(m_player, 1);
    m_player->show();
    // A new child widget is placed on top of its siblings; lowered, it leaves the header and the
    // buttons visible.
    m_player->lower();
    m_player->setSoundOpen(true);
    m_player->startPlay();
    startTalkOrTell();
    m_acceptBtn->stopAnimation();
    m_acceptBtn->hide();
    m_voiceBtn->show();
    m_talkBtn->show();
}

void VoiceCallItemWidget::onAcceptBtnClicked() {
    // Stopped before asking, so that the call cannot time out while the popup decides.
    m_ringTimer->stop();
    emit sendRequestCall(m_deviceId);
}

void VoiceCallItemWidget::onVoiceBtnClicked(bool checked) {
    if (!m_player) return;
    // Checked means muted, and the tooltip names what the next click will do.
    m_player->setSoundOpen(!checked);
    m_voiceBtn->setToolTip(checked ? tr("tooltip_menu_item_unmute") : tr("btn_text_tooltip_mute"));
}

void VoiceCallItemWidget::onTalkBtnClicked(bool checked) {
    if (!m_player) return;
    if (checked)
        m_player->stopTalk();
    else
        startTalkOrTell();
}

// Follows the player's report rather than the click, so the button also shows changes the user did
// not make: talking gives unchecked with the "close" tooltip.
void VoiceCallItemWidget::onTalkStateChange(QString, bool talking) {
    m_talkBtn->setChecked(!talking);
    m_talkBtn->setToolTip(talking ? tr("btn_text_tooltip_close_intercom") : tr("btn_text_tooltip_open_intercom"));
}

void VoiceCallItemWidget::onCloseBtnClicked() {
    // Keeps the timeout from ending the same call a second time.
    m_ringTimer->stop();
    tellDevice(m_deviceId, false);
    stopPlayer();
    // Comes last, because the popup takes the card out of its list in answer to it.
    emit sendClose(m_deviceId);
}

void VoiceCallItemWidget::onTimeout() { onCloseBtnClicked(); }

void VoiceCallItemWidget::resizeEvent(QResizeEvent *event) {
    BaseListViewItemWidget::resizeEvent(event);
    m_header->setGeometry(0, 0, width(), 40);
    m_header->raise();
    const int w = 52, h = 52;
    // On a card 420 wide and 254 high this gives x 358 and y 189. The mute button shares the spot,
    // since it is shown only once the accept button is hidden; the intercom button at x 298 leaves
    // a gap of 8.
    m_acceptBtn->move(width() - w - 10, height() - h - 13);
    m_voiceBtn->move(width() - w - 10, height() - h - 13);
    m_talkBtn->move(width() - w - 70, height() - h - 13);
    for (QWidget *button : {static_cast<QWidget *>(m_acceptBtn), static_cast<QWidget *>(m_voiceBtn),
                            static_cast<QWidget *>(m_talkBtn)})
        button->raise();
}
