/*
 * Pulses by letting a timer flip m_phase and ask for a repaint, in which paintBackground takes the
 * phase off the opacity of fill and ring. Stopping the timer keeps the last phase.
 */
#include "Widget/VoiceCallToolButton.h"

#include <QPainter>

#include "Utils/ResUtils.h"

VoiceCallToolButton::VoiceCallToolButton(QWidget *parent) : IconButton(parent) {
    connect(&m_timer, &QTimer::timeout, this, &VoiceCallToolButton::onTimeout);
}

VoiceCallToolButton::~VoiceCallToolButton() { m_timer.stop(); }

void VoiceCallToolButton::startAnimation() { m_timer.start(100); }

void VoiceCallToolButton::stopAnimation() { m_timer.stop(); }

void VoiceCallToolButton::onTimeout() {
    // Alternates between 0 and 0.2, so the fill's alpha swings between 1.0 and 0.8 and the ring's
    // between 0.4 and 0.2.
    m_phase = 0.2 - m_phase;
    update();
}

void VoiceCallToolButton::paintBackground() {
    QColor c = m_backgroundColor;
    if (!isEnabled())
        c = ResUtils::getColor(21);
    else if (isChecked() && m_checkedBackgroundColor.isValid())
        c = m_checkedBackgroundColor;
    if (!c.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = c, ring = c;
    fill.setAlphaF(qBound(0.0, 1.0 - m_phase, 1.0));
    ring.setAlphaF(qBound(0.0, 0.4 - m_phase, 1.0));
    p.setBrush(fill);
    p.setPen(QPen(ring, 7));
    // The 7-px pen straddles the outline, reaching about 3.5 px outwards, so the inset of 7 keeps
    // the ring inside the widget.
    p.drawRoundedRect(QRect(7, 7, width() - 14, height() - 14), m_radius, m_radius);
}
