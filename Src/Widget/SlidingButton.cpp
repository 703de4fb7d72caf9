/*
 * Flips the state at once and lets the drawing catch up. A left release or setChecked changes
 * m_checked and calls startMove, which puts the position at the old state's end and starts the
 * timer; the ticks then carry it to the new end and stop there. Painting only turns the position
 * into pixels.
 */
#include "Widget/SlidingButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "Utils/ResUtils.h"

SlidingButton::SlidingButton(QWidget *parent)
    : QWidget(parent), m_onColor(ResUtils::getColor(3)), m_offColor(ResUtils::getColor(4)) {
    setCursor(Qt::PointingHandCursor);
    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &SlidingButton::onTimeout);
}

bool SlidingButton::isAnimating() const { return m_timer->isActive(); }

void SlidingButton::startMove() {
    m_timer->stop();
    // Starts from the end even during a move, so a second flip halfway makes the knob jump there
    // before it travels back.
    m_position = m_checked ? 0 : m_end;
    m_timer->start(m_interval);
}

void SlidingButton::setChecked(bool checked) {
    if (checked == m_checked) return;
    m_checked = checked;
    startMove();
}

void SlidingButton::mousePressEvent(QMouseEvent *event) {
    // The press has to be accepted for the release, which does the flipping, to be delivered here.
    if (isEnabled() && event->button() == Qt::LeftButton) event->accept();
    else event->ignore();
}

void SlidingButton::mouseReleaseEvent(QMouseEvent *event) {
    if (!isEnabled() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    m_checked = !m_checked;
    startMove();
    emit toggled(m_checked);
}

void SlidingButton::onTimeout() {
    if (m_checked) {
        m_position += m_step;
        if (m_position >= m_end) {
            m_position = m_end;
            m_timer->stop();
        }
    } else {
        m_position -= m_step;
        if (m_position <= 0) {
            m_position = 0;
            m_timer->stop();
        }
    }
    update();
}

void SlidingButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int m = m_margin;
    const int w = width() - 2 * m, h = height() - 2 * m;
    const int r = h / 2;
    // At 60 by 30 pixels r is 15 and the knob travels 30: position 0 puts its centre at 15, 100 at
    // 30 and 200 at 45.
    const int c = int(double(m_position) / m_end * (w - h)) + r;
    const QRect on(m, m, c + r, h);
    const QRect off(m + c - r, m, w - c + r, h);
    auto draw = [&](const QRect &rect, const QColor &color) {
        p.setBrush(color);
        p.drawRoundedRect(rect, r, r);
    };
    // The two parts overlap by 2 * r around the knob, so the one drawn last, in the current
    // state's colour, lies on top there.
    if (m_checked) {
        draw(off, m_offColor);
        draw(on, m_onColor);
    } else {
        draw(on, m_onColor);
        draw(off, m_offColor);
    }
    p.setBrush(m_checked ? m_checkedKnobColor : m_uncheckedKnobColor);
    p.drawEllipse(QRect(c + m - r + 2, m + 2, h - 4, h - 4));
}
