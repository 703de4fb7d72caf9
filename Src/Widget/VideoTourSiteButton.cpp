/*
 * Draws the button as a text area on the left and an icon centred in a square on the right, with a
 * dividing line when a border colour is set. sizeHint adds up the widths of the parts that
 * paintText fills.
 */
#include "Widget/VideoTourSiteButton.h"

#include <QPainter>

#include "Utils/ResUtils.h"

VideoTourSiteButton::VideoTourSiteButton(QWidget *parent) : IconButton(parent) {}

QSize VideoTourSiteButton::sizeHint() const {
    QSize s = IconButton::sizeHint();
    s.setWidth(m_iconSpacing + textWidth() + 2 * m_padding + height());
    return s;
}

void VideoTourSiteButton::paintText() {
    QPainter p(this);
    preparePainter(p);
    const int w = width(), h = height();
    const QSize s = effectiveIconSize();
    // At 200 by 40 the square covers x 160 to 199 and the dividing line stands at x 159.
    const QRect square(w - h, 0, h, h);
    QRect box(QPoint(0, 0), s);
    box.moveCenter(square.center());
    drawIconPixmap(p, currentPixmap(s, m_hovered ? QIcon::Active : QIcon::Normal), box);
    if (m_borderColor.isValid()) {
        p.setPen(m_borderColor);
        p.drawLine(w - h - 1, 0, w - h - 1, h);
    }
    // The icon and line are already drawn, so an empty text leaves out only the text.
    if (text().isEmpty()) return;
    if (isChecked() && m_checkedTextColor.isValid())
        p.setPen(m_checkedTextColor);
    else if (m_textColor.isValid())
        p.setPen(m_textColor);
    else
        p.setPen(ResUtils::getColor(1));
    p.drawText(QRect(m_effectivePadding, 0, w - m_iconSpacing - m_effectivePadding - h, h),
               Qt::AlignLeft | Qt::AlignVCenter, text());
}
