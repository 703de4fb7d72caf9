/*
 * Blinks a dot by flipping its opacity on a repeating timer, which the show event starts and the
 * hide event stops, so that a hidden dot costs no ticks.
 */
#include "Widget/RecordStatusLightWidget.h"

#include <QPainter>

RecordStatusLightWidget::RecordStatusLightWidget(QWidget *parent) : QWidget(parent) {
    connect(&m_timer, &QTimer::timeout, this, &RecordStatusLightWidget::onTimeout);
}

void RecordStatusLightWidget::onTimeout() {
    // From the initial 1.0 this alternates between 1.0 and 0.0, fully opaque and fully
    // transparent.
    m_opacity = 1.0 - m_opacity;
    update();
}

void RecordStatusLightWidget::start() { m_timer.start(m_interval_ms); }

void RecordStatusLightWidget::stop() { m_timer.stop(); }

void RecordStatusLightWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor c = m_color;
    c.setAlphaF(m_opacity);
    p.setBrush(c);
    p.drawEllipse(rect());
}

void RecordStatusLightWidget::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    start();
}

void RecordStatusLightWidget::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    stop();
}
