/*
 * Shows one event as a checkable tile with its picture, start time, clip length and a selection
 * number in the corner. The constructor looks up the recording for the event and settles whether
 * the tile can be chosen and how many seconds it offers. The picture is fetched lazily: showing
 * the tile starts the download, hiding it cancels, and a finished one is kept so that later shows
 * fetch nothing. The number in the badge comes from outside through setOrder.
 */
#include "Dialog/EventVideoDownItemWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QVariant>

#include "Info/PictureDownInfo.h"
#include "Info/RecordVideoInfo.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconLabel.h"

namespace {

constexpr int kBadgeSize = 24;
constexpr int kBadgeInset = 6;
constexpr int kCornerRadius = 6;

}  // namespace

EventVideoDownItemWidget::EventVideoDownItemWidget(const EventInfo &event, QWidget *parent)
    : QPushButton(parent), m_event(event) {
    setCheckable(true);
    setFixedHeight(206);
    setStyleSheet(QStringLiteral(".EventVideoDownItemWidget{border:none}"));
    setProperty("eventId", event.eventId);

    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    m_pictureLabel->setStyleSheet(QStringLiteral(
        "QLabel{background:#F2F2F2;border:none;border-top-left-radius:6px;border-top-right-radius:6px;}"));
    m_pictureLabel->setImage(QStringLiteral("picture_default"), kCornerRadius, 2);
    // The children covering the button let mouse events through, so a click on the picture, strip
    // or badge still toggles the tile.
    m_pictureLabel->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *strip = new QFrame(this);
    strip->setFixedHeight(36);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setStyleSheet(QStringLiteral(
        ".QFrame{background:#F2F2F2;border:none;border-bottom-left-radius:6px;border-bottom-right-radius:6px;}"
        "QLabel{color:#666666;font-size:14px}"));
    m_timeLabel = new QLabel(event.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), strip);
    m_lengthLabel = new QLabel(strip);
    m_lengthLabel->setObjectName(QStringLiteral("lengthLabel"));
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(10, 0, 10, 0);
    stripLayout->setSpacing(10);
    stripLayout->addWidget(m_timeLabel);
    stripLayout->addStretch();
    stripLayout->addWidget(m_lengthLabel);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pictureLabel, 1);
    layout->addWidget(strip);

    // Kept out of the layout because it overlaps the picture; resizeEvent places it.
    m_badge = new QLabel(this);
    m_badge->setObjectName(QStringLiteral("badge"));
    m_badge->setFixedSize(kBadgeSize, kBadgeSize);
    m_badge->setAlignment(Qt::AlignCenter);
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    setOrder(0);

    // The recording at the event start: none, or one that begins after the event ends, leaves nothing to download.
    RecordVideoInfo slice;
    const bool found = RecordPlayVideoManager::instance()->getRecordVideo(event.deviceId, event.startTime, slice);
    if (!found || slice.startTime > event.endTime) {
        setEnabled(false);
        m_length_s = 0;
    } else {
        setEnabled(true);
        // The clip ends with the recording at the latest. For an event at 10:00:00 with a 30 s
        // clip, a recording ending at 10:00:12 gives 12, one ending at 10:01:00 gives 30.
        m_length_s = int(qMin<qint64>(event.clipSeconds, event.startTime.secsTo(slice.endTime)));
    }
    m_lengthLabel->setText(tr("unit_text_seconds").arg(m_length_s));
}

// An order of 0 or less means not chosen and leaves a blank white disc. The 12 px radius in both
// styles is half of kBadgeSize, which makes the square label round; change them together.
void EventVideoDownItemWidget::setOrder(int order) {
    if (order <= 0) {
        m_badge->clear();
        m_badge->setStyleSheet(QStringLiteral("QLabel{background:#FFFFFF;border-radius:12px;color:#FFFFFF}"));
        return;
    }
    m_badge->setText(QString::number(order));
    m_badge->setStyleSheet(
        QStringLiteral("QLabel{background:%1;border:1px solid #FFFFFF;border-radius:12px;color:#FFFFFF}")
            .arg(ResUtils::getColor(3).name()));
}

void EventVideoDownItemWidget::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    // Keeps the badge 6 px from the top and right edges: in a 280 px wide tile its left edge is at
    // 280 - 24 - 6 = 250.
    m_badge->move(width() - m_badge->width() - kBadgeInset, kBadgeInset);
    m_badge->raise();
}

void EventVideoDownItemWidget::showEvent(QShowEvent *event) {
    QPushButton::showEvent(event);
    if (m_hasPicture) return;
    // The task is created on the first show and reused after a hide, so the signal is connected
    // once per task.
    if (!m_pictureTask) {
        m_pictureTask = new PictureDownInfo(1, this);
        connect(m_pictureTask, &PictureDownInfo::sendDownFinished, this, [this] { onPictureFinished(); });
    }
    m_pictureTask->downAlarmPicture(m_event.deviceId, m_event.eventId, m_event.startTime, false);
}

void EventVideoDownItemWidget::hideEvent(QHideEvent *event) {
    QPushButton::hideEvent(event);
    if (m_pictureTask) m_pictureTask->cancelDown();
}

// An empty result keeps the default picture and the task, so the next show tries again. On success
// the task is no longer needed and is given up.
void EventVideoDownItemWidget::onPictureFinished() {
    if (!m_pictureTask) return;
    const QList<QPixmap> pictures = m_pictureTask->getPixmapList();
    if (pictures.isEmpty()) return;
    m_pictureLabel->setPixmap(ResUtils::getTopRoundPixmap(pictures.first(), m_pictureLabel->size(), kCornerRadius));
    m_hasPicture = true;
    // This runs inside the task's own signal, so deletion waits for the event loop; clearing the
    // pointer keeps hideEvent from using the task after that.
    m_pictureTask->deleteLater();
    m_pictureTask = nullptr;
}
