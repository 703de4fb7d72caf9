/*
 * Shows one event as a table row and loads its picture apart from its text. setEventInfo copies
 * what it needs out of the record, fills the cells at once and queues the picture request; the
 * answer comes back through onDownFinished and updatePicture, which turn the placeholder into a
 * clickable picture. Ticks and deletions are not carried out here but sent on as signals with
 * m_eventId, so setEventInfo has to run before those signals can name an event.
 */
#include "Window/AlarmWindow/AlarmDeviceEventItemWidget.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "Dialog/AlarmEventDetailDialog.h"
#include "Dialog/ImageShowDialog.h"
#include "Info/EventInfo.h"
#include "Info/PictureDownInfo.h"
#include "Manager/AlarmEventManager.h"
#include "Manager/DeviceManager.h"
#include "Utils/GuiThread.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"

namespace {
IconButton *checkButton(const QString &checkedIcon, QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedSize(18, 18);
    button->setIconSize(16, 16);
    button->setIconNames("btn_unchecked", checkedIcon);
    return button;
}

// Device, person and type names come from the cloud and other accounts: shown as they are, never as markup.
QLabel *cellLabel(bool selectable, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setCursor(Qt::IBeamCursor);
    }
    return label;
}

// The button stays 26 by 26 whatever the icon size, so icons of 16 and 17 pixels still give
// buttons of equal size.
IconButton *actionButton(const QString &icon, int iconSize, const QColor &background, const QString &tip,
                         QWidget *parent) {
    auto *button = new IconButton(parent);
    button->setFixedSize(26, 26);
    button->setIconNames(icon, QString());
    button->setIconSize(iconSize, iconSize);
    button->setBackgroundColor(background);
    button->setToolTip(tip);
    return button;
}
}  // namespace

AlarmDeviceEventItemWidget::AlarmDeviceEventItemWidget(QWidget *parent) : BaseListViewItemWidget(parent) {
    // Created without a parent, so the row owns it and has to delete it itself.
    m_pictureDown = new PictureDownInfo(1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(40, 0, 40, 0);
    layout->setSpacing(10);
    m_checkBtn = checkButton("btn_checked", this);
    layout->addWidget(m_checkBtn, 0);
    m_pictureBtn = new IconButton(this);
    m_pictureBtn->setIconSize(64, 36);
    m_pictureBtn->setMinimumWidth(64);
    m_pictureBtn->setMaskColor(QColor(255, 255, 255), 0);
    m_pictureBtn->setIconPixmap(ResUtils::getImagePixmap("picture_default"));
    // Disabled until updatePicture has a real picture; until then m_picture is null and a click
    // would have nothing to show.
    m_pictureBtn->setEnabled(false);
    layout->addWidget(m_pictureBtn, 2);
    // Picture 2, cells 3 2 2 2 2 and buttons 2 repeat the stretches of kColumns in
    // AlarmDeviceEventListWidget.cpp. The side margins of 40, the spacing of 10 and the 18 pixel
    // check box match the header too, which keeps the cells under their titles; change both places
    // together.
    const int stretches[5] = {3, 2, 2, 2, 2};
    for (int i = 0; i < 5; ++i) {
        // The face id cell starts out not selectable, because setEventInfo decides that by whether
        // there is an id.
        m_cells[i] = cellLabel(i > 0, this);
        layout->addWidget(m_cells[i], stretches[i]);
    }
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(4);
    actions->setAlignment(Qt::AlignCenter);
    auto *detailBtn = actionButton("detail_white", 16, ResUtils::getColor(3), tr("btn_text_tooltip_details"), this);
    auto *deleteBtn =
        actionButton("delete_white", 17, QColor("#E54C3D"), tr("btn_text_tooltip_delete_event"), this);
    // No member keeps these two buttons; the object names let them be found with findChild.
    detailBtn->setObjectName("detailButton");
    deleteBtn->setObjectName("deleteButton");
    actions->addWidget(detailBtn);
    actions->addWidget(deleteBtn);
    layout->addLayout(actions, 2);

    connect(m_checkBtn, &IconButton::clicked, this, &AlarmDeviceEventItemWidget::onChecked);
    connect(detailBtn, &IconButton::clicked, this, &AlarmDeviceEventItemWidget::onDetailBtnClicked);
    connect(deleteBtn, &IconButton::clicked, this, &AlarmDeviceEventItemWidget::onDeleteBtnClicked);
    connect(m_pictureBtn, &IconButton::clicked, this, &AlarmDeviceEventItemWidget::onIconBtnClicked);
    // Automatic connections: if the download emits on another thread, the slots still run on the
    // row's thread, which onDownFinished asserts.
    connect(m_pictureDown, &PictureDownInfo::sendDownFailed, this, &AlarmDeviceEventItemWidget::onDownFailed);
    connect(m_pictureDown, &PictureDownInfo::sendDownFinished, this, &AlarmDeviceEventItemWidget::onDownFinished);
}

// The download's destructor cancels a running request and waits out an answer in progress.
AlarmDeviceEventItemWidget::~AlarmDeviceEventItemWidget() { delete m_pictureDown; }

// A null record leaves the row as it was. The texts are copies, so the row does not need the
// record afterwards, and a device renamed later keeps its old name here until this is called
// again.
void AlarmDeviceEventItemWidget::setEventInfo(EventInfo *info) {
    if (!info) return;
    m_eventId = info->eventId;
    m_cells[0]->setText(info->faceFileId.isEmpty() ? QStringLiteral("--") : info->faceFileId);
    // The dashes stand for a missing id, so they cannot be selected and copied as if they were
    // one.
    m_cells[0]->setTextInteractionFlags(info->faceFileId.isEmpty() ? Qt::NoTextInteraction
                                                                   : Qt::TextSelectableByMouse);
    m_cells[1]->setText(info->deviceId);
    m_cells[2]->setText(DeviceManager::instance()->getDeviceName(info->deviceId));
    m_cells[3]->setText(AlarmEventManager::instance()->getEventTypeName(info->eventType));
    m_cells[4]->setText(info->startTime.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Copies: the manager may drop the record before the request runs.
    const QString deviceId = info->deviceId;
    const QString eventId = info->eventId;
    const QDateTime start = info->startTime;
    QTimer::singleShot(0, this, [this, deviceId, eventId, start] {
        // Taken out of its list meanwhile (the list hides it and leaves it to deleteLater): no request.
        if (testAttribute(Qt::WA_WState_ExplicitShowHide) && isHidden()) return;
        m_pictureDown->downAlarmPicture(deviceId, eventId, start, false);
    });
}

// Takes the first pixmap of the download. With an empty list the row keeps the default picture and
// the disabled button, so calling this too early does no harm.
void AlarmDeviceEventItemWidget::updatePicture() {
    const QList<QPixmap> pixmaps = m_pictureDown->getPixmapList();
    if (pixmaps.isEmpty()) return;
    m_picture = pixmaps.first();
    m_pictureBtn->setIconPixmap(m_picture);
    m_pictureBtn->setEnabled(true);
}

bool AlarmDeviceEventItemWidget::isChecked() const { return m_checkBtn->isChecked(); }

void AlarmDeviceEventItemWidget::setChecked(bool checked) { m_checkBtn->setChecked(checked); }

// Valid columns are 0 to 4; any other number gives null, which the caller has to check.
QLabel *AlarmDeviceEventItemWidget::cell(int column) const {
    return column >= 0 && column < 5 ? m_cells[column] : nullptr;
}

// Goes through click() and not setChecked(), so a double click takes the same path as a click on
// the box and reaches onChecked.
void AlarmDeviceEventItemWidget::onDoubleClicked() { m_checkBtn->click(); }

void AlarmDeviceEventItemWidget::onChecked(bool checked) { emit sendChecked(m_eventId, checked); }

// Made on the heap and held weakly: a refresh may delete the row, and with it the dialog, while the dialog runs.
void AlarmDeviceEventItemWidget::onDetailBtnClicked() {
    QPointer<AlarmEventDetailDialog> dialog = new AlarmEventDetailDialog(m_eventId, this);
    dialog->exec();
    // If the row was deleted during exec(), the pointer is null by now and deleting it does
    // nothing. The row's members must not be used after exec() for the same reason.
    delete dialog.data();
}

void AlarmDeviceEventItemWidget::onDeleteBtnClicked() { emit sendDelete(m_eventId); }

void AlarmDeviceEventItemWidget::onIconBtnClicked() { ImageShowDialog::showImage(m_picture); }

// A failure is just logged; the default picture stays and its button remains disabled.
void AlarmDeviceEventItemWidget::onDownFailed(QString fileId) { qInfo() << "事件图片下载失败" << fileId; }

void AlarmDeviceEventItemWidget::onDownFinished(QString) {
    ORV_ASSERT_GUI_THREAD();
    updatePicture();
}

void AlarmDeviceEventItemWidget::paintEvent(QPaintEvent *event) {
    // The base paints first, so the hover colour lies over its background; child widgets are
    // painted later and stay on top of the tint.
    BaseListViewItemWidget::paintEvent(event);
    if (!m_hovered) return;
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(ResUtils::getColor(3, 0.1));
    p.drawRect(rect());
}
