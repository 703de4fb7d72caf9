/*
 * Paints a label in two passes, background then text, from colours the setters store before
 * requesting a repaint. An invalid colour counts as unset: no background is drawn, and text falls
 * back to palette entry 1. A disabled label ignores both stored colours.
 */
#include "Widget/BasicLabel.h"

#include <QPainter>

#include "Utils/ResUtils.h"

BasicLabel::BasicLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {}

BasicLabel::BasicLabel(QWidget *parent) : QLabel(parent) {}

void BasicLabel::setBackgroundColor(const QColor &color) {
    m_backgroundColor = color;
    update();
}

void BasicLabel::setTextColor(const QColor &color) {
    m_textColor = color;
    update();
}

void BasicLabel::setRadius(int radius) {
    m_radius = radius;
    update();
}

void BasicLabel::setFontPixelSize(int px) {
    // Starts from a fresh QFont, so a weight given earlier through setFont(px, bold) is dropped;
    // use that overload when both matter.
    QFont f;
    f.setPixelSize(px);
    QLabel::setFont(f);
}

void BasicLabel::setFont(int px, bool bold) {
    QFont f;
    f.setPixelSize(px);
    f.setWeight(bold ? 75 : 50);
    // Qualified because the two-argument setFont hides the inherited one.
    QLabel::setFont(f);
}

void BasicLabel::paintBackground() {
    QColor brush;
    if (!isEnabled())
        brush = ResUtils::getColor(21);
    else if (m_backgroundColor.isValid())
        brush = m_backgroundColor;
    if (!brush.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    // Ellipse for a negative radius; 0 gives square corners.
    if (m_radius < 0)
        p.drawEllipse(rect());
    else
        p.drawRoundedRect(rect(), m_radius, m_radius);
}

void BasicLabel::paintText() {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (!isEnabled())
        p.setPen(QColor("#999999"));
    else
        p.setPen(m_textColor.isValid() ? m_textColor : ResUtils::getColor(1));
    p.setFont(font());
    p.drawText(rect(), int(alignment()), text());
}

void BasicLabel::paintEvent(QPaintEvent *) {
    paintBackground();
    paintText();
}
