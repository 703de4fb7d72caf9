/*
 * Builds one fixed-size card from a found device: three text lines on the left and an Add button
 * on the right. The id and name are copied from the info, so the card does not depend on it after
 * construction. A click sends those copies out as a signal; the card itself adds nothing and
 * leaves that to whoever is connected.
 */
#include "Widget/DeviceAddWidget/DeviceAddItemCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariant>

#include "Utils/ResUtils.h"
#include "Widget/DeviceAddWidget/FoundDeviceInfo.h"

namespace {
QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Names come from the device or the cloud: shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
}  // namespace

DeviceAddItemCard::DeviceAddItemCard(const FoundDeviceInfo &info, int index, QWidget *parent)
    : QFrame(parent), m_deviceId(info.deviceId), m_deviceName(info.name) {
    setFixedSize(390, 146);
    // The type selector keeps the grey, rounded background off the child widgets, and the
    // transparent labels let it show through.
    setStyleSheet("DeviceAddItemCard{border-radius:10px;background:#F2F2F2}QLabel{background:transparent}");
    setProperty("index", index);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    layout->setAlignment(Qt::AlignCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(20);
    // The label carries a translated prefix, so m_deviceName and not the label's text is the bare
    // name.
    m_nameLabel = plainLabel(tr("form_item_label_device_name") + info.name, this);
    m_idLabel = plainLabel(tr("form_item_label_device_id") + info.deviceId, this);
    m_ipLabel = plainLabel(tr("form_item_label_ip_address") + info.ip, this);
    // Equal stretch gives the three lines equal shares of the height.
    for (QLabel *label : {m_nameLabel, m_idLabel, m_ipLabel}) texts->addWidget(label, 1);
    layout->addLayout(texts, 1);
    m_addBtn = new QPushButton(tr("btn_text_add"), this);
    m_addBtn->setFixedSize(56, 30);
    m_addBtn->setStyleSheet(
        QString("QPushButton{color:#666666;background:#FFFFFF;border:1px solid #DDDDDD;border-radius:6px}"
                "QPushButton:hover{color:%1;background:#F4F7FF;border:1px solid #DDDDDD}")
            .arg(ResUtils::getColor(3).name()));
    layout->addWidget(m_addBtn, 0, Qt::AlignCenter);
    connect(m_addBtn, &QPushButton::clicked, this, &DeviceAddItemCard::onAddBtnClicked);
}

void DeviceAddItemCard::onAddBtnClicked() { emit sendAddBtnClicked(m_deviceId, m_deviceName); }
