/*
 * Shows one preset as a clickable card with its picture, name and small action buttons. The
 * picture is requested when the card is first shown, with a placeholder in its place until
 * PictureDownInfo reports the result. Clicks on the card and on its buttons leave through
 * sendBtnClicked with the preset id and the kind of action, so the card itself changes nothing
 * about the preset. A click on the card also tints it for three seconds.
 */
#include "Widget/PresetPoint/PresetCardWidget.h"

#include <QHBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "Info/PictureDownInfo.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

namespace {
IconButton *smallButton(const QString &icon, const QString &objectName, QWidget *parent) {
    auto *button = new IconButton(icon, parent);
    button->setObjectName(objectName);
    button->setFixedSize(14, 14);
    button->setIconSize(12, 12);
    return button;
}
}  // namespace

PresetCardWidget::PresetCardWidget(const QString &deviceId, const win::PresetNode &preset, QWidget *parent)
    : QPushButton(parent), m_deviceId(deviceId), m_preset(preset) {
    setFixedHeight(92);
    setMaximumWidth(156);
    setStyleSheet(".PresetCardWidget{background:#F2F2F2;border-radius:8px}");

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 2);
    layout->setSpacing(3);
    m_pictureLabel = new IconLabel(QString(), this);
    m_pictureLabel->setObjectName("presetPicture");
    layout->addWidget(m_pictureLabel, 1);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(2);
    row->setAlignment(Qt::AlignCenter);
    m_nameLabel = new QLabel(this);
    m_nameLabel->setObjectName("presetName");
    // The name is the device's: shown as it stands, never as markup.
    m_nameLabel->setTextFormat(Qt::PlainText);
    QFont font = m_nameLabel->font();
    font.setPixelSize(12);
    m_nameLabel->setFont(font);
    m_nameLabel->setText(QString::fromStdString(preset.name));
    m_editBtn = smallButton("device_edit", "presetEditBtn", this);
    // The edit and delete buttons stay hidden until setEditable(true); the watch button is there
    // from the start.
    m_editBtn->hide();
    m_deleteBtn = smallButton("btn_preset_delete", "presetDeleteBtn", this);
    m_deleteBtn->hide();
    m_watchBtn = smallButton("btn_preset_guard", "presetWatchBtn", this);
    row->addWidget(m_nameLabel);
    row->addWidget(m_editBtn);
    row->addStretch();
    row->addWidget(m_deleteBtn);
    row->addWidget(m_watchBtn);
    layout->addLayout(row);

    m_pictureDown = new PictureDownInfo(1, this);
    connect(m_pictureDown, &PictureDownInfo::sendDownFinished, this, &PresetCardWidget::onDownFinished);
    connect(m_pictureDown, &PictureDownInfo::sendDownFailed, this, &PresetCardWidget::onDownFailed);
    // The small buttons are children that take their own mouse events, so clicking one does not
    // count as a click on the card too.
    connect(this, &QAbstractButton::clicked, this, &PresetCardWidget::onCardClicked);
    connect(m_editBtn, &QAbstractButton::clicked, this, &PresetCardWidget::onEditBtnClicked);
    connect(m_deleteBtn, &QAbstractButton::clicked, this, &PresetCardWidget::onDeleteBtnClicked);
    connect(m_watchBtn, &QAbstractButton::clicked, this, &PresetCardWidget::onWatchBtnClicked);

    if (isVisible()) startPictureDownload();
}

void PresetCardWidget::setEditable(bool editable) {
    m_editBtn->setVisible(editable);
    m_deleteBtn->setVisible(editable);
}

// Changes the look alone. A click on the watch button just emits a signal, so the caller must call
// this on the old and the new watch point.
void PresetCardWidget::setWatchPoint(bool watch) {
    m_nameLabel->setStyleSheet(watch ? "color:#2478FA" : QString());
    m_watchBtn->setIconNames(watch ? "btn_preset_guard_checked" : "btn_preset_guard", QString());
    m_watchBtn->update();
}

void PresetCardWidget::startPictureDownload() {
    // The label's icon doubles as the mark that the download has begun: once it holds one, be it
    // the placeholder, showing the card again requests nothing.
    if (!m_pictureLabel->isIconNull()) return;
    m_pictureLabel->setImage("picture_default", 8, 2);
    m_pictureDown->downPtzPicture(m_deviceId, QString::fromStdString(m_preset.picId));
}

// Starting here means that cards which are never shown cost no download.
void PresetCardWidget::showEvent(QShowEvent *event) {
    QPushButton::showEvent(event);
    startPictureDownload();
}

void PresetCardWidget::onDownFinished(QString fileId) {
    Q_UNUSED(fileId)
    const QPixmap pixmap = m_pictureDown->getPixmap();
    // An empty result leaves the placeholder in place.
    if (!pixmap.isNull()) m_pictureLabel->setPixmap(pixmap, 8, 2);
}

// A failure is logged and the label is left as it is.
void PresetCardWidget::onDownFailed(QString fileId) {
    qWarning().noquote() << "preset picture download failed, device" << m_deviceId << "file" << fileId;
}

void PresetCardWidget::onCardClicked() {
    m_highlighted = true;
    update();
    // Passing the card as context drops the pending call if the card is destroyed within the three
    // seconds.
    QTimer::singleShot(3000, this, [this] {
        m_highlighted = false;
        update();
    });
    // One click sends both signals, so a receiver connected to both hears of it twice.
    emit sendCardClicked(m_preset.presetId);
    emit sendBtnClicked(m_preset.presetId, CardClicked);
}

void PresetCardWidget::onEditBtnClicked() { emit sendBtnClicked(m_preset.presetId, EditName); }
void PresetCardWidget::onDeleteBtnClicked() { emit sendBtnClicked(m_preset.presetId, Delete); }
void PresetCardWidget::onWatchBtnClicked() { emit sendBtnClicked(m_preset.presetId, WatchPoint); }

// The tint goes over the button's own background, but child widgets are painted later, so the
// picture, the name and the icons lie above it. Its radius of 8 matches the one in the style
// sheet, which keeps the tint inside the rounded corners.
void PresetCardWidget::paintEvent(QPaintEvent *event) {
    QPushButton::paintEvent(event);
    if (!m_highlighted) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ResUtils::getColor(3, 0.2));
    p.drawRoundedRect(rect(), 8, 8);
}
