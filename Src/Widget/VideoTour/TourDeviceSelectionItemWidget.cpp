/*
 * Builds one table row and turns clicks on its check button into sendChecked with the row's device
 * id. setDeviceInfo copies the device's texts into the labels, so a later change of the device
 * shows only after another call. The check state lives in the button alone: the row reports it
 * through isChecked and changes it by clicking the button.
 */
#include "Widget/VideoTour/TourDeviceSelectionItemWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVariant>

#include "Info/DeviceInfo.h"
#include "Manager/GroupManager.h"
#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"

TourDeviceSelectionItemWidget::TourDeviceSelectionItemWidget(QWidget *parent) : BaseListViewItemWidget(parent) {
    setFixedHeight(49);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(18, 0, 20, 0);
    layout->setSpacing(10);
    m_checkBtn = new IconButton(this);
    m_checkBtn->setFixedSize(20, 20);
    m_checkBtn->setIconSize(16, 16);
    m_checkBtn->setIconNames("btn_unchecked", "btn_checked");
    m_checkBtn->setCheckable(true);
    // clicked is not emitted by setChecked, so a state set that way reports nothing; code that
    // wants the report calls click(). The id is read at click time, so setDeviceInfo must run
    // before the first click.
    connect(m_checkBtn, &IconButton::clicked, this, [this](bool checked) { emit sendChecked(m_deviceId, checked); });
    layout->addWidget(m_checkBtn);
    m_idLabel = makeLabel();
    m_nameLabel = makeLabel();
    m_statusLabel = makeLabel();
    m_groupLabel = makeLabel();
    for (QLabel *label : {m_idLabel, m_nameLabel, m_statusLabel, m_groupLabel}) layout->addWidget(label, 1);
    updateStyle();
}

QLabel *TourDeviceSelectionItemWidget::makeLabel() {
    auto *label = new QLabel(this);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Device names come from the cloud or the device: never read as markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void TourDeviceSelectionItemWidget::setDeviceInfo(DeviceInfo *device) {
    m_deviceId = device->getDeviceId();
    setProperty("deviceId", m_deviceId);
    m_idLabel->setText(m_deviceId);
    m_nameLabel->setText(device->getDeviceName());
    QString status;
    // Dormant is tested first, so a device that is both dormant and online reads as dormant.
    if (device->isDormant())
        status = tr("status_text_dormant");
    else if (device->isOnline())
        status = tr("btn_text_tooltip_online");
    else
        status = tr("btn_text_tooltip_offline");
    m_statusLabel->setText(status);
    m_groupLabel->setText(GroupManager::instance()->getGroupInfo(device->getGroupId()).Name);
}

bool TourDeviceSelectionItemWidget::isChecked() const { return m_checkBtn->isChecked(); }

// click() toggles the button and emits clicked, so a double click reaches sendChecked by the same
// path as a click on the box.
void TourDeviceSelectionItemWidget::onDoubleClicked() { m_checkBtn->click(); }

void TourDeviceSelectionItemWidget::updateStyle() {
    // HexArgb keeps the alpha in the colour name; plain name() would drop it and give a solid
    // ground.
    if (isHovered())
        setStyleSheet(QString("TourDeviceSelectionItemWidget{background:%1}QLabel{background:transparent}")
                          .arg(ResUtils::getColor(3, 0.2).name(QColor::HexArgb)));
    else
        setStyleSheet("TourDeviceSelectionItemWidget{background:transparent}QLabel{background:transparent}");
}
