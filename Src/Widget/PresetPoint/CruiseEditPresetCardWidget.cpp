/*
 * Paints a checkable preset card by hand: a border, a round badge with the place in the path, and
 * the name. The checked state picks the colours, while the number comes from outside through
 * setOrder, which asks for a repaint.
 */
#include "Widget/PresetPoint/CruiseEditPresetCardWidget.h"

#include <QPainter>

#include "Utils/ResUtils.h"

CruiseEditPresetCardWidget::CruiseEditPresetCardWidget(int presetId, const QString &name, QWidget *parent)
    : BasicPushButton(parent), m_presetId(presetId), m_name(name) {
    setBorder(3, 1);
    setRadius(4);
    setCheckable(true);
    setAutoSize(false);
    setText(name, 16, 3);
    setFixedHeight(32);
}

void CruiseEditPresetCardWidget::setOrder(int order) {
    m_order = order;
    update();
}

// m_borderColor decides whether a border is drawn at all; the line itself takes the text colour of
// the current state.
void CruiseEditPresetCardWidget::paintBackground() {
    if (m_borderWidth <= 0 || !m_borderColor.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = isChecked() ? m_checkedTextColor : m_textColor;
    // The painter already scales by the device pixel ratio: the border covers width x DPR physical pixels.
    p.setPen(QPen(colour, m_borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(backgroundShape(), m_radius, m_radius);
}

void CruiseEditPresetCardWidget::paintText() {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(14);
    p.setFont(font);

    // A radius of 10 on a 20-pixel square makes the badge a full circle.
    const QRect badge(3, 6, 20, 20);
    p.setPen(QColor("#FFFFFF"));
    p.setBrush(ResUtils::getColor(isChecked() ? 3 : 16));
    p.drawRoundedRect(badge, 10, 10);
    // Order 0 means the preset is not in the path, so the badge stays blank.
    if (m_order > 0) p.drawText(badge, Qt::AlignCenter, QString::number(m_order));

    QColor pen;
    // The checked colour falls back to the normal text colour, and that to a palette colour, when
    // it is not set.
    if (isChecked() && m_checkedTextColor.isValid())
        pen = m_checkedTextColor;
    else if (m_textColor.isValid())
        pen = m_textColor;
    else
        pen = ResUtils::getColor(1);
    p.setPen(pen);
    p.drawText(QRect(30, 0, width() - 24, height()), Qt::AlignLeft | Qt::AlignVCenter, m_name);
}
