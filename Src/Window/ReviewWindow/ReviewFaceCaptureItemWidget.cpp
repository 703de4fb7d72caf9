/*
 * Builds and paints one list row from its own copy of an event. The constructor fills the texts at
 * once, while the picture comes later through setPicture. The hover flag m_hovered drives two
 * things: updateStyle shows or hides the detail button, and paintEvent darkens the background. The
 * button lies outside the layout, so resizeEvent has to place it, and a click on it opens a dialog
 * with the stored event.
 */
#include "Window/ReviewWindow/ReviewFaceCaptureItemWidget.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "Dialog/AlarmEventDetailDialog.h"
#include "Manager/DeviceManager.h"
#include "Utils/GuiThread.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {
constexpr int kDetailSize = 28;
constexpr int kCornerRadius = 4;

// Texts from devices and the cloud are never read as markup.
QLabel *plainLabel(const QString &style, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}
}  // namespace

ReviewFaceCaptureItemWidget::ReviewFaceCaptureItemWidget(const EventInfo &event, QWidget *parent)
    : BaseListViewItemWidget(parent), m_event(event) {
    setFixedHeight(kHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The row starts with no picture; the box is an 86 by 86 square, as high as the row, so the
    // texts don't move when the picture arrives.
    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setFixedSize(kHeight, kHeight);
    m_pictureLabel->setIconSize(kHeight, kHeight);
    layout->addWidget(m_pictureLabel);

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->setAlignment(Qt::AlignCenter);
    const QString small = QStringLiteral("QLabel{color:#666666;font-size:12px}");
    m_nameLabel = plainLabel(QStringLiteral("QLabel{color:#121212;font-size:14px}"), this);
    m_timeLabel = plainLabel(small, this);
    m_deviceLabel = plainLabel(small, this);
    m_faceIdLabel = plainLabel(small, this);
    texts->addWidget(m_nameLabel);
    texts->addSpacing(4);
    texts->addWidget(m_timeLabel);
    texts->addWidget(m_deviceLabel);
    texts->addWidget(m_faceIdLabel);
    layout->addLayout(texts);
    layout->addStretch();

    // Outside the layout: it floats over the middle of the row.
    m_detailBtn = new IconButton(this);
    m_detailBtn->setFixedSize(kDetailSize, kDetailSize);
    // Half of the 28-pixel side gives a radius of 14, which makes the button a circle.
    m_detailBtn->setRadius(kDetailSize / 2);
    m_detailBtn->setIconNames("detail_white", QString());
    m_detailBtn->setIconSize(16, 16);
    m_detailBtn->setBackgroundColor(QColor(0, 0, 0, 0x60));
    m_detailBtn->hide();

    // setGraphicsEffect takes ownership of the effect, and the shadow is drawn for the row as a
    // whole, children included.
    auto *shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 0);
    shadow->setColor(QColor("#BBBBBB"));
    shadow->setBlurRadius(6);
    setGraphicsEffect(shadow);

    m_nameLabel->setText(m_event.personName);
    m_timeLabel->setText(m_event.startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The name is looked up once, here; a device renamed later keeps its old name in this row.
    m_deviceLabel->setText(
        tr("form_item_label_from_device").arg(DeviceManager::instance()->getDeviceName(m_event.deviceId)));
    m_faceIdLabel->setText(tr("form_item_label_faceid") + m_event.faceFileId);

    connect(m_detailBtn, &IconButton::clicked, this, &ReviewFaceCaptureItemWidget::onDetailBtnClicked);
}

void ReviewFaceCaptureItemWidget::setPicture(const QPixmap &pixmap) {
    // The same radius as the painted background, so the picture's corners follow those of the row.
    m_pictureLabel->setPixmap(pixmap, kCornerRadius, 1);
}

void ReviewFaceCaptureItemWidget::updateStyle() { m_detailBtn->setVisible(m_hovered); }

void ReviewFaceCaptureItemWidget::onDetailBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    AlarmEventDetailDialog dialog(m_event, this);
    dialog.exec();
}

void ReviewFaceCaptureItemWidget::paintEvent(QPaintEvent *event) {
    {
        // The inner block ends this painter before the base class paints, as a widget can have
        // only one active painter at a time.
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor("#F9F9F9"));
        p.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
        if (m_hovered) {
            // Black at alpha 24 of 255, about 9 percent, laid over the same shape, so the row only
            // darkens slightly.
            p.setBrush(QColor(0, 0, 0, 0x18));
            p.drawRoundedRect(rect(), kCornerRadius, kCornerRadius);
        }
    }
    BaseListViewItemWidget::paintEvent(event);
}

void ReviewFaceCaptureItemWidget::resizeEvent(QResizeEvent *event) {
    BaseListViewItemWidget::resizeEvent(event);
    // In a row 300 wide and 86 high the 28-pixel button lands at x 136 and y 29.
    m_detailBtn->move((width() - m_detailBtn->width()) / 2, (height() - m_detailBtn->height()) / 2);
}
