/*
 * Builds the playback tree's row from the base class's card parts and ties its highlight to the
 * play mark. A double click only emits signals; the mark changes when setPlayState() is called,
 * which refreshes the name colour, while paintEvent() reads the same flag for the background.
 */
#include "Widget/DeviceTree/TreeRecordDeviceItemWidget.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

#include "Widget/BasicLabel.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"

TreeRecordDeviceItemWidget::TreeRecordDeviceItemWidget(const QString &deviceId, bool nvr, QWidget *parent)
    : TreeDeviceItemWidget(deviceId, nvr, parent) {
    buildCardRow(new QFrame(this));
    QHBoxLayout *bar = titleLayout();
    bar->addWidget(m_nameLabel);
    bar->addWidget(m_countLabel);
    bar->addWidget(m_sharedIcon);
    bar->addStretch();
    bar->addWidget(m_playIcon);
    connect(m_checkBox, &IconButton::clicked, this, &TreeRecordDeviceItemWidget::onCheckBoxClicked);
    finishCardRow();
}

void TreeRecordDeviceItemWidget::onDoubleClicked() {
    // A check box that is not hidden, a row already playing or a recorder makes the double click
    // do nothing.
    if (!m_checkBox->isHidden() || m_playState || m_nvr) return;
    emit sendSelectedItem(this);
    emit sendPlay(m_deviceId);
}

void TreeRecordDeviceItemWidget::updateStyle() { applyNameColour(m_playState); }

void TreeRecordDeviceItemWidget::onClicked() {
    // Passes the click on to the arrow; a row whose arrow is hidden ignores it.
    if (!m_arrowBtn->isHidden()) m_arrowBtn->click();
}

void TreeRecordDeviceItemWidget::setPlayState(bool state) {
    m_playState = state;
    m_playIcon->setVisible(state);
    updateStyle();
}

void TreeRecordDeviceItemWidget::mousePressEvent(QMouseEvent *event) {
    TreeDeviceItemWidget::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    emit sendSelectedItem(this);
    armDrag(event->pos());
}

void TreeRecordDeviceItemWidget::paintEvent(QPaintEvent *event) {
    TreeDeviceItemWidget::paintEvent(event);
    paintCardRow(m_playState);
}
