/*
 * Turns device event notices into rows of a face list and fills in each row's picture when its
 * download ends. An accepted notice first becomes a row keyed by its face id and only then asks
 * PictureDownloadManager for the image. The finish signal brings that id back, and the rows that
 * carry it get the pixmap. Both paths work on the same list widget, which is why both slots assert
 * the GUI thread.
 */
#include "Window/ReviewWindow/ReviewFaceAlarmWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "Info/EventInfo.h"
#include "Manager/PictureDownloadManager.h"
#include "Utils/GuiThread.h"
#include "Widget/BaseListWidget.h"
#include "Window/ReviewWindow/ReviewFaceCaptureItemWidget.h"

namespace {
// Face events always play their 30-s cloud clip.
constexpr int kClipSeconds = 30;
}  // namespace

ReviewFaceAlarmWidget::ReviewFaceAlarmWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(20);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(0);
    auto *title = new QLabel(tr("article_title_face_record_list"), this);
    title->setStyleSheet("QLabel{font:bold;font-size:20px}");
    header->addWidget(title);
    header->addStretch();
    const QString grey = QStringLiteral("QLabel{color:#999999;font-size:12px}");
    auto *total = new QLabel(tr("form_item_label_total"), this);
    total->setStyleSheet(grey);
    header->addWidget(total);
    m_countLabel = new QLabel(this);
    m_countLabel->setStyleSheet(grey);
    header->addWidget(m_countLabel);
    layout->addLayout(header);

    m_list = new BaseListWidget(this);
    m_list->setFaceAlarmListStyle();
    layout->addWidget(m_list, 1);

    connect(SdkManager::instance(), &SdkManager::sendDeviceEventNotice, this,
            &ReviewFaceAlarmWidget::onDeviceEventNotice);
    // Queued, so the slot runs from the event loop and not inside the call that emitted the
    // signal; a finish raised during downFacePicture is handled after onDeviceEventNotice has
    // returned.
    connect(PictureDownloadManager::instance(), &PictureDownloadManager::sendDownFinished, this,
            &ReviewFaceAlarmWidget::onImageDownFinished, Qt::QueuedConnection);
    updateCountLabel();
}

// Gives null for a row out of range and for a row whose widget is of another type, so callers must
// test the result.
ReviewFaceCaptureItemWidget *ReviewFaceAlarmWidget::rowAt(int row) const {
    QListWidgetItem *item = m_list->item(row);
    return item ? qobject_cast<ReviewFaceCaptureItemWidget *>(m_list->itemWidget(item)) : nullptr;
}

void ReviewFaceAlarmWidget::onDeviceEventNotice(QString deviceId, OrvDeviceEvent eInfo) {
    ORV_ASSERT_GUI_THREAD();
#ifdef ORV_SDK_RECORDS
    if (eInfo.eventId != kFaceEventType) return;
    const EventInfo event = EventInfo::fromRecord(deviceId, eInfo, kClipSeconds, tr("init_text_stranger"));
    qInfo() << "人脸事件" << deviceId << event.faceFileId;
    // The face id is both the row's key and the download key, so an event without one is neither
    // listed nor counted.
    if (event.faceFileId.isEmpty()) return;

    m_list->addItemWidget(new ReviewFaceCaptureItemWidget(event), QVariant(event.faceFileId), 0);
    // The oldest row goes once the list is full; the picture cache keeps what it fetched.
    while (m_list->count() > kMaxRows) {
        // With kMaxRows at 1000, the 1001st row pushes out index 1000, the last one, since new
        // rows enter at index 0.
        QListWidgetItem *oldest = m_list->item(m_list->count() - 1);
        m_list->removeItemWidget(oldest);
        // takeItem hands the item over to the caller, which must delete it.
        delete m_list->takeItem(m_list->count() - 1);
    }
    // Asked for after the row is in the list, because onImageDownFinished ignores ids it can't
    // find there.
    PictureDownloadManager::instance()->downFacePicture(event.deviceId, event.faceFileId, event.startTime);
    ++m_count;
    updateCountLabel();
#else
    Q_UNUSED(deviceId);
    Q_UNUSED(eInfo);
#endif
}

void ReviewFaceAlarmWidget::onImageDownFinished(QString fileId) {
    ORV_ASSERT_GUI_THREAD();
    // The row may have been dropped from the full list while its picture was still on the way.
    if (!m_list->containsItem(QVariant(fileId))) return;
    const QList<QPixmap> pictures = PictureDownloadManager::instance()->getPictureList(fileId);
    if (pictures.isEmpty()) return;
    // A face seen again shares its picture: every row of that id shows it, not only the first one found.
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() != fileId) continue;
        if (ReviewFaceCaptureItemWidget *widget = rowAt(row)) widget->setPicture(pictures.first());
    }
}

void ReviewFaceAlarmWidget::updateCountLabel() { m_countLabel->setText(tr("unit_text_item").arg(m_count)); }
