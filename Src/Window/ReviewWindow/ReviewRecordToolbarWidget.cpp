/*
 * Shows how long a recording has been running and offers a button to end it. A timer adds to the
 * count and rewrites the label, and the button only stops the count and emits sendStopRecord;
 * ending the recording is up to the receiver.
 */
#include "Window/ReviewWindow/ReviewRecordToolbarWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QTime>
#include <QTimer>

#include "Widget/IconButton.h"

ReviewRecordToolbarWidget::ReviewRecordToolbarWidget(QWidget *parent)
    : QFrame(parent),
      m_powerButton(new IconButton("btn_power", this)),
      m_timeLabel(new QLabel(this)),
      m_tickTimer(new QTimer(this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);
    m_timeLabel->setStyleSheet("QLabel{color:#FFFFFF;font-size:12px}");
    m_powerButton->setFixedSize(16, 16);
    m_powerButton->setIconSize(QSize(16, 16));
    layout->addWidget(m_timeLabel);
    layout->addStretch(1);
    layout->addWidget(m_powerButton);
    connect(m_tickTimer, &QTimer::timeout, this, &ReviewRecordToolbarWidget::onTimeout);
    connect(m_powerButton, &QPushButton::clicked, this, &ReviewRecordToolbarWidget::onPowerBtnClicked);
}

void ReviewRecordToolbarWidget::startCounting() {
    m_elapsedMs = 0;
    m_tickTimer->start(m_tickIntervalMs);
}

void ReviewRecordToolbarWidget::stopCounting() {
    m_elapsedMs = 0;
    m_tickTimer->stop();
}

void ReviewRecordToolbarWidget::onTimeout() {
    // The time is the sum of the timer intervals, not a clock reading; 65000 ms shows as 01:05.
    m_elapsedMs += m_tickIntervalMs;
    m_timeLabel->setText(tr("text_have_recorded").arg(QTime(0, 0).addMSecs(m_elapsedMs).toString("mm:ss")));
}

void ReviewRecordToolbarWidget::onPowerBtnClicked() {
    // The count is reset first, so receivers of the signal find it already stopped.
    stopCounting();
    emit sendStopRecord();
}

void ReviewRecordToolbarWidget::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    const int h = event->size().height();
    int side = 0;
    int font = 0;
    // Button and text grow with the height: 35 gives an 18-pixel button and 14-pixel text. From 50
    // up the last sizes stay.
    if (h < 30) {
        side = 16, font = 12;
    } else if (h < 40) {
        side = 18, font = 14;
    } else if (h < 50) {
        side = 20, font = 16;
    } else {
        return;
    }
    m_powerButton->setFixedSize(side, side);
    m_powerButton->setIconSize(QSize(side, side));
    m_timeLabel->setStyleSheet(QString("QLabel{color:#FFFFFF;font-size:%1px}").arg(font));
}
