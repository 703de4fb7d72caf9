/*
 * Shows a fixed 320 by 320 picture with one centred line of text below it. Everything is set up in
 * the constructor, and the page has no behaviour of its own afterwards.
 */
#include "Widget/DeviceAddWidget/DeviceAddOtherWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Widget/IconLabel.h"

DeviceAddOtherWidget::DeviceAddOtherWidget(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(30);
    layout->setAlignment(Qt::AlignCenter);
    m_picture = new IconLabel(QString(), this);
    m_picture->setFixedSize(320, 320);
    m_picture->setImage("app_download", 0, 0);
    layout->addWidget(m_picture, 0, Qt::AlignCenter);
    auto *text = new QLabel(tr("text_scan_qr"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text, 0, Qt::AlignCenter);
}
