/*
 * Paints the square and the text by hand once there is a valid colour and leaves the drawing to
 * QLabel until then; a resize enlarges a label too small for its content.
 */
#include "Widget/RecordTypeLabel.h"

#include <QPainter>

RecordTypeLabel::RecordTypeLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

void RecordTypeLabel::setTypeColor(const QColor &color, const QSize &size) {
    m_color = color;
    if (size.width() > 0 && size.height() > 0) m_squareSize = size;
    update();
}

void RecordTypeLabel::paintEvent(QPaintEvent *event) {
    if (!m_color.isValid()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.setFont(font());
    p.setRenderHint(QPainter::Antialiasing);
    const int w = m_squareSize.width(), h = m_squareSize.height();
    const QRect square = text().isEmpty() ? QRect((width() - w) / 2, (height() - h) / 2, w, h)
                                          : QRect(0, (height() - h) / 2, w, h);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color);
    p.drawRoundedRect(square, 2, 2);
    if (text().isEmpty()) return;
    p.setPen(QColor("#333333"));
    p.drawText(QRect(w + m_spacing, 0, width() - m_spacing - w, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void RecordTypeLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    const QFontMetrics fm(font());
    // With the 14 pixel square and a text 50 pixels wide this is 6 + 50 + 14 = 70. Fixing the
    // width causes another resize event, which finds the label wide enough and ends the chain.
    const int needed = m_spacing + fm.horizontalAdvance(text()) + (m_squareSize.width() == 0 ? 20 : m_squareSize.width());
    if (width() < needed) setFixedWidth(needed);
    if (height() < fm.height()) setFixedHeight(fm.height() + 2);
}
