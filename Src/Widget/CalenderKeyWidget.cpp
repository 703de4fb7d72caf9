/*
 * Paints one day cell and turns a left click into signals. Selection and marks are not stored
 * here: each paint reads the shared CalenderState, so code that changes that state must also
 * request an update. Only the date, hover and press are local.
 */
#include "Widget/CalenderKeyWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Utils/ResUtils.h"
#include "Widget/CalenderWidget.h"

CalenderKeyWidget::CalenderKeyWidget(CalenderState *state, QWidget *parent) : QPushButton(parent), m_state(state) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

void CalenderKeyWidget::setDate(const QDate &date) {
    m_date = date;
    update();
}

void CalenderKeyWidget::enterEvent(QEvent *) {
    m_hovered = true;
    update();
}

void CalenderKeyWidget::leaveEvent(QEvent *) {
    m_hovered = false;
    update();
}

void CalenderKeyWidget::mousePressEvent(QMouseEvent *event) {
    // The base handler is not called, so QPushButton's own click logic stays out and the release
    // handler emits clicked itself.
    if (event->button() == Qt::LeftButton && m_date.isValid()) m_pressed = true;
}

void CalenderKeyWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || !m_pressed) return;
    // Cleared before the position test, so dragging out of the cell and releasing cancels the
    // click.
    m_pressed = false;
    if (!rect().contains(event->pos())) return;
    emit clicked(false);
    emit sendSelectDate(m_date);
}

void CalenderKeyWidget::paintEvent(QPaintEvent *) {
    // Before the first month every date is invalid, and invalid equals invalid: nothing would tell the keys apart.
    if (!m_date.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    // Largest centred square: a 50 by 40 cell gives s = 40 at x = 5, y = 0.
    const int s = qMin(width(), height());
    const QRect r((width() - s) / 2, (height() - s) / 2, s, s);
    const bool today = m_date == QDate::currentDate();
    const bool selected = m_date == m_state->selectDate;
    const QColor blue = ResUtils::getColor(3);
    // Today wins over selected and hovered, so it stays a filled square even when it is the
    // selection.
    if (today) {
        p.setBrush(blue);
        p.drawRoundedRect(r, 2, 2);
    } else if (selected || m_hovered) {
        QPainterPath ring;
        ring.addRoundedRect(r, 2, 2);
        QPainterPath inner;
        // Cutting out a rectangle inset by 2 leaves a frame 2 px thick.
        inner.addRect(r.adjusted(2, 2, -2, -2));
        p.fillPath(ring.subtracted(inner), blue);
    }
    QFont f = font();
    f.setPixelSize(14);
    p.setFont(f);
    QColor number;
    if (today)
        number = QColor("#FFFFFF");
    else if (selected || m_hovered)
        number = blue;
    else if (m_state->showDate.isValid() && m_date.year() == m_state->showDate.year() &&
             m_date.month() == m_state->showDate.month())
        number = QColor("#333333");
    else
        number = QColor("#666666");
    p.setPen(number);
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_date.day()));
    // Event days matter only inside this branch; an event day without a record gets no triangle.
    if (m_state->recordDays.contains(m_date)) {
        const int c = r.left() + r.width() / 2;
        const int b = r.top() + r.width();
        // For the 40 px square at x = 5, c is 25 and b is 40, giving the points (25, 33), (21, 38)
        // and (30, 38).
        const QPoint triangle[3] = {QPoint(c, b - 7), QPoint(c - 4, b - 2), QPoint(c + 5, b - 2)};
        QColor fill = blue;
        // White, because blue would vanish on today's blue square.
        if (today)
            fill = QColor("#FFFFFF");
        else if (m_state->eventDays.contains(m_date))
            fill = QColor("#FD7A50");
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawPolygon(triangle, 3);
    }
}
