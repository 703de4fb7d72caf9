/*
 * Paints a short text in a rounded box and runs its window from the first show to deletion. The
 * size follows from text and font, so setText() resizes while the other setters only repaint. The
 * first show starts a single wait; when it ends, a repeating timer lowers the window opacity until
 * the window closes, and closing deletes it.
 */
#include "Dialog/MsgTipToast.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTimer>

#include "Utils/ResUtils.h"

MsgTipToast::MsgTipToast(const QString &text, QWidget *parent) : QWidget(parent), m_text(text) {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowOpacity(1.0);
    m_textColor = ResUtils::getColor(1);
    updateFixedSize();
    m_fadeTimer = new QTimer(this);
    m_fadeTimer->setInterval(50);
    connect(m_fadeTimer, &QTimer::timeout, this, &MsgTipToast::onTimeout);
}

QSize MsgTipToast::textBoxSize(const QFontMetrics &fm, const QString &text) {
    const int h = fm.height();
    const int lines = text.split('\n').size();
    // The huge rectangle leaves the text unwrapped, so the width is that of the longest line.
    const int w = fm.boundingRect(QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text).width();
    // With a font height of 16, two lines at most 50 wide give 80 by 52: 50 + 30, and 16 + 20 +
    // 16.
    return QSize(qMax(w, 10) + 30, h + (lines - 1) * (h + 4) + 16);
}

void MsgTipToast::updateFixedSize() { setFixedSize(textBoxSize(QFontMetrics(font()), m_text)); }

void MsgTipToast::setText(const QString &text, const QColor &textColor) {
    m_text = text;
    m_textColor = textColor.isValid() ? textColor : ResUtils::getColor(1);
    updateFixedSize();
    update();
}

void MsgTipToast::setTextColor(const QColor &color) {
    m_textColor = color;
    update();
}

void MsgTipToast::setBackgroundColor(const QColor &color) {
    m_backgroundColor = color;
    update();
}

void MsgTipToast::setOpacity(double opacity) {
    m_opacity = opacity;
    update();
}

void MsgTipToast::setRadius(int radius) {
    m_radius = radius;
    update();
}

void MsgTipToast::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // The life time counts from the first show only; a toast shown again does not fade twice.
    if (m_lifeStarted) return;
    m_lifeStarted = true;
    // Having this object as context, the wait ends with the toast if it is destroyed early.
    QTimer::singleShot(m_lifeTime, this, [this] { m_fadeTimer->start(50); });
}

void MsgTipToast::onTimeout() {
    setWindowOpacity(windowOpacity() - 0.1);
    // The window keeps its opacity in 1/255 steps, so ten steps from 1.0 reach exactly 0.
    if (windowOpacity() <= 0.0) {
        m_fadeTimer->stop();
        close();
    }
}

void MsgTipToast::paintEvent(QPaintEvent *event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg = m_backgroundColor;
    if (bg.isValid()) {
        // Only the box is thinned by m_opacity; the text keeps its own alpha, and the fade acts on
        // the window opacity instead.
        bg.setAlphaF(qBound(0.0, m_opacity, 1.0));
        p.setPen(Qt::NoPen);
        p.setBrush(bg);
        p.drawRoundedRect(rect(), m_radius, m_radius, Qt::AbsoluteSize);
    }
    p.setPen(m_textColor);
    p.drawText(rect(), Qt::AlignCenter, m_text);
    p.end();
    QWidget::paintEvent(event);
}
