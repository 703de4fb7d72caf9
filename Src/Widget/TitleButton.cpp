/*
 * Sets up a checkable text tab and fills its whole rectangle by state: the checked colour wins
 * over the hover grey, and a tab that is neither gets no fill.
 */
#include "Widget/TitleButton.h"

#include <QPainter>

#include "Utils/ResUtils.h"

TitleButton::TitleButton(const QString &text, QWidget *parent) : IconButton(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setCheckable(true);
    setText(text, 0, 0);
    setIconSize(24, 24);
    setTextColor(QColor("#666666"), QColor("#FFFFFF"));
    setAutoSize(false);
    setPadding(20);
}

void TitleButton::paintBackground() {
    QPainter p(this);
    p.setPen(Qt::NoPen);
    if (isChecked())
        p.fillRect(rect(), ResUtils::getColor(3));
    else if (m_hovered)
        p.fillRect(rect(), QColor("#E7E8EC"));
}
