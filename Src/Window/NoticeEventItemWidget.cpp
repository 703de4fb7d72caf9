/*
 * Shows one device event as a row with picture, type, device name, time and a view button that
 * emits sendShowAlarm. setEventInfo() fills in the texts and a default image at once and asks for
 * the real picture only after a delay, so a row refilled quickly doesn't fetch pictures for events
 * it no longer shows. PictureDownInfo reports back by signal: a finished download replaces the
 * default image, a failed one leaves it.
 */
#include "Window/NoticeEventItemWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "Info/PictureDownInfo.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconLabel.h"

namespace {
// Names from devices and other accounts are text, never markup.
QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
}  // namespace

NoticeEventItemWidget::NoticeEventItemWidget(QWidget *parent) : BaseListViewItemWidget(parent) {
    // Made without a parent, so the destructor has to delete it.
    m_pictureDown = new PictureDownInfo(1);
    setFixedHeight(110);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 0, 20, 0);
    layout->setSpacing(10);
    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setFixedSize(108, 72);
    layout->addWidget(m_pictureLabel);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(6);
    texts->setAlignment(Qt::AlignCenter);
    m_typeLabel = plainLabel(this);
    m_deviceLabel = plainLabel(this);
    m_timeLabel = plainLabel(this);
    m_timeLabel->setStyleSheet("QLabel{color:#999999}");
    texts->addWidget(m_typeLabel);
    texts->addWidget(m_deviceLabel);
    texts->addWidget(m_timeLabel);
    layout->addLayout(texts, 1);
    m_viewBtn = new BasicPushButton(this);
    m_viewBtn->setFixedSize(90, 42);
    m_viewBtn->setText(tr("btn_text_view"));
    m_viewBtn->setTextColor(QColor("#FFFFFF"));
    m_viewBtn->setBackgroundColor(ResUtils::getColor(3));
    m_viewBtn->setRadius(6);
    layout->addWidget(m_viewBtn);

    connect(m_viewBtn, &BasicPushButton::clicked, this, &NoticeEventItemWidget::sendShowAlarm);
    connect(m_pictureDown, &PictureDownInfo::sendDownFailed, this, &NoticeEventItemWidget::onDownFailed);
    connect(m_pictureDown, &PictureDownInfo::sendDownFinished, this, &NoticeEventItemWidget::onDownFinished);
}

NoticeEventItemWidget::~NoticeEventItemWidget() { delete m_pictureDown; }

void NoticeEventItemWidget::setEventInfo(const EventInfo &info) {
    // Kept for the delayed check below, which compares the row's event of that moment with the one
    // it was started for.
    m_info = info;
    m_pictureLabel->clearIcon();
    m_typeLabel->setText(SdkManager::getDeviceEventTypeText(info.deviceId, info.eventType));
    m_deviceLabel->setText(DeviceManager::instance()->getDeviceName(info.deviceId));
    m_timeLabel->setText(info.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    m_pictureLabel->setImage("picture_default", 4, 0);
    // A copy, because the caller's reference may be gone when the timer fires. If event 7 is
    // followed at once by event 8 of the same device, the first timer finds 8 in m_info and stops,
    // and only the second asks for a picture.
    const EventInfo asked = info;
    QTimer::singleShot(kPictureDelayMs, this, [this, asked] {
        // A newer event filled the row meanwhile: its own request follows.
        if (asked.eventId != m_info.eventId || asked.deviceId != m_info.deviceId) return;
        m_pictureDown->downAlarmPicture(asked.deviceId, asked.eventId, asked.startTime, false);
    });
}

void NoticeEventItemWidget::onDownFinished(QString) {
    ORV_ASSERT_GUI_THREAD();
    const QList<QPixmap> pixmaps = m_pictureDown->getPixmapList();
    // A download can finish without a usable picture; the default image then stays.
    if (pixmaps.isEmpty()) return;
    m_pictureLabel->setPixmap(ResUtils::getRoundPixmap(pixmaps.first(), m_pictureLabel->size(), 4));
}

void NoticeEventItemWidget::onDownFailed(QString fileId) { qInfo() << "通知事件图片下载失败" << fileId; }
