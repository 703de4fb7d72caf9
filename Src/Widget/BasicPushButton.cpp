/*
 * Draws a flat push button in a fixed order of background, hover mask, text and badge, so each
 * step lies on top of the one before. Setters store state for the next paint, and changes of text,
 * padding or size also pass through updateSize, which either grows the button or shrinks its
 * effective padding. Mouse and enter/leave events feed the pressed and hovered flags, of which the
 * hovered one switches the mask.
 */
#include "Widget/BasicPushButton.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "Utils/ResUtils.h"

namespace {

QColor defaultMask() {
    QColor c("#000000");
    c.setAlphaF(0.06);
    return c;
}

QFont badgeFont() {
    QFont f;
    f.setPixelSize(12);
    return f;
}

// Caps the text at three characters, which bounds the badge's diameter: 99 stays "99", 100 becomes
// "99+".
QString badgeText(int number) { return number >= 100 ? QStringLiteral("99+") : QString::number(number); }

}  // namespace

BasicPushButton::BasicPushButton(QWidget *parent) : QPushButton(parent), m_maskColor(defaultMask()) {
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAutoDefault(false);
    setDefault(false);
}

void BasicPushButton::setText(const QString &text, int textColorCode, int checkedTextColorCode) {
    // Kept apart from the button's own text as the source for textWidth() and the overflow
    // tooltip.
    m_fullText = text;
    QAbstractButton::setText(text);
    setTextColor(textColorCode, checkedTextColorCode);
    updateSize();
}

void BasicPushButton::setTextColor(const QColor &normal, const QColor &checked) {
    // An invalid colour leaves the stored one alone, so a caller can change just one of the two.
    if (normal.isValid()) m_textColor = normal;
    if (checked.isValid()) m_checkedTextColor = checked;
    update();
}

void BasicPushButton::setTextColor(int normalCode, int checkedCode) {
    setTextColor(ResUtils::getColor(normalCode), ResUtils::getColor(checkedCode));
}

void BasicPushButton::setBackgroundColor(const QColor &normal, const QColor &checked) {
    m_backgroundColor = normal;
    m_checkedBackgroundColor = checked;
    m_fillEnabled = true;
    // Each background setter puts the default mask back, so a custom setMaskColor has to come
    // after it.
    m_maskColor = defaultMask();
    update();
}

void BasicPushButton::setBackgroundColor(const QColor &color) {
    // A valid fill also switches the text to palette entry 2; set a different text colour after
    // this call, not before. The checked background stays as it was.
    if (color.isValid()) m_textColor = ResUtils::getColor(2);
    m_backgroundColor = color;
    m_fillEnabled = true;
    m_maskColor = defaultMask();
    update();
}

void BasicPushButton::setBackgroundColor(int code) { setBackgroundColor(ResUtils::getColor(code)); }

void BasicPushButton::setBorder(const QColor &color, int width) {
    m_borderColor = color;
    // A width of 0 or less keeps the previous width. To drop a border, pass an invalid colour,
    // which borderPen() rejects.
    if (width > 0) m_borderWidth = width;
}

void BasicPushButton::setBorder(int colorCode, int width) { setBorder(ResUtils::getColor(colorCode), width); }

void BasicPushButton::setRadius(int radius) {
    m_radius = radius;
    update();
}

void BasicPushButton::setPadding(int padding) {
    m_padding = padding;
    m_effectivePadding = padding;
    updateSize();
}

void BasicPushButton::setAutoSize(bool on) {
    m_autoSize = on;
    updateSize();
}

void BasicPushButton::setMaskColor(const QColor &color, double alpha) {
    m_maskColor = color;
    m_maskColor.setAlphaF(qBound(0.0, alpha, 1.0));
}

void BasicPushButton::setFontPixelSize(int px) {
    QFont f;
    f.setPixelSize(px);
    setFont(f);
    update();
}

void BasicPushButton::setFontBold(bool bold) {
    QFont f;
    f.setWeight(bold ? 75 : 50);
    setFont(f);
    update();
}

void BasicPushButton::setIconSize(int w, int h) { setIconSize(QSize(w, h)); }

void BasicPushButton::setIconSize(const QSize &size) {
    m_iconSizeSet = size.isValid();
    QAbstractButton::setIconSize(size);
    update();
}

void BasicPushButton::setBadgeNumber(int number) {
    m_badgeNumber = number;
    update();
}

void BasicPushButton::addBadgeNumber() { setBadgeNumber(m_badgeNumber + 1); }

void BasicPushButton::clearBadgeNumber() { setBadgeNumber(0); }

void BasicPushButton::setHoverMaskEnabled(bool hovered) {
    m_hovered = hovered;
    update();
}

void BasicPushButton::setPressState(bool pressed) { m_pressed = pressed; }

int BasicPushButton::textWidth() const { return QFontMetrics(font()).horizontalAdvance(m_fullText); }

// With auto-size on, the button only grows: a shorter text later keeps the larger size. Fixing the
// size leads back here through resizeEvent, and the strict comparisons end that round because the
// size now fits.
void BasicPushButton::applySizeRule(int needed, int minHeight) {
    if (m_autoSize) {
        if (width() < needed) setFixedWidth(needed);
        if (height() < minHeight) setFixedHeight(minHeight);
    } else {
        // Cleared on each pass so a tooltip from a narrower size does not linger. It also means a
        // tooltip set by a caller does not survive a resize in this mode.
        setToolTip(QString());
        m_effectivePadding = m_padding;
        const int excess = needed - width();
        // Both sides give up padding evenly, down to 2 px each. With padding 6 the limit is 8: an
        // excess of 5 leaves 6 - 2 = 4, an excess of 8 leaves 2, and an excess of 9 stays at 2 and
        // offers the full text as a tooltip.
        if (excess > 0 && excess <= 2 * m_padding - 4) {
            m_effectivePadding = m_padding - excess / 2;
        } else if (excess > 2 * m_padding - 4) {
            m_effectivePadding = 2;
            setToolTip(m_fullText);
        }
    }
}

void BasicPushButton::updateSize() {
    // Width counts the padding on both sides, height counts it once, so half of it falls above the
    // text and half below.
    applySizeRule(textWidth() + 2 * m_padding, QFontMetrics(font()).height() + m_padding);
    update();
}

QSize BasicPushButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    s.setWidth(textWidth() + 2 * m_padding);
    return s;
}

QRectF BasicPushButton::backgroundShape() const {
    return QRectF(0, 0, width() - 1, height() - 1).translated(0.5, 0.5);
}

bool BasicPushButton::borderPen(QPen *pen) const {
    if (m_borderWidth <= 0 || !m_borderColor.isValid()) return false;
    *pen = QPen(m_borderColor, m_borderWidth);
    return true;
}

void BasicPushButton::paintBackground() {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = backgroundShape();
    QPen pen;
    const bool border = borderPen(&pen);
    p.setPen(border ? pen : QPen(Qt::NoPen));
    p.setBrush(Qt::NoBrush);
    // The outline is drawn on its own first, so a button without a fill still shows its border.
    if (border) p.drawRoundedRect(shape, m_radius, m_radius);
    if (!m_fillEnabled) return;
    QColor brush = m_backgroundColor;
    // Disabled outranks checked, but only for a button whose fill was enabled by a background
    // setter; others stay transparent.
    if (!isEnabled())
        brush = ResUtils::getColor(21);
    else if (isChecked() && m_checkedBackgroundColor.isValid())
        brush = m_checkedBackgroundColor;
    if (!brush.isValid()) return;
    p.setBrush(brush);
    p.drawRoundedRect(shape, m_radius, m_radius);
}

void BasicPushButton::paintHoverMask() {
    if (!m_maskColor.isValid() || !m_hovered || !isEnabled()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_maskColor);
    // Inset by the border so the tint does not cover it: at width 100 and border 2 the mask is 96
    // wide.
    const int b = m_borderWidth;
    p.drawRoundedRect(QRectF(b, b, width() - 2 * b, height() - 2 * b).translated(0.5, 0.5), m_radius, m_radius);
}

void BasicPushButton::paintText() {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor pen;
    // Only an unfilled button greys its text when disabled. A filled one shows the state through
    // its background and keeps its text colour.
    if (!isEnabled() && !m_fillEnabled)
        pen = QColor("#999999");
    else if (isChecked() && m_checkedTextColor.isValid())
        pen = m_checkedTextColor;
    else if (m_textColor.isValid())
        pen = m_textColor;
    else
        pen = ResUtils::getColor(1);
    p.setPen(pen);
    p.setFont(font());
    p.drawText(contentsRect(), Qt::AlignCenter, text());
}

QRect BasicPushButton::badgeRect() const {
    if (m_badgeNumber <= 0) return QRect();
    const QFontMetrics fm(badgeFont());
    // The diameter fits the larger of text height and estimated text width. With a height of 15
    // and a digit width of 7, "5" gives max(15, 8) + 2 = 17 and "99+" gives max(15, 24) + 2 = 26.
    const int d = qMax(fm.height(), (fm.horizontalAdvance(QLatin1Char('8')) + 1) * badgeText(m_badgeNumber).size()) + 2;
    if (text().isEmpty()) return QRect(width() - d, 0, d, d);
    // Taking the larger of padding and diameter keeps the badge inside the right edge. At width 80
    // and diameter 17, padding 6 gives x = 63, flush right, while padding 20 gives x = 60.
    const int x = width() - qMax(m_effectivePadding, d);
    // Sits just above the text line, clamped to the top edge when there is too little room.
    const int y = qMax(0, (height() - fm.height()) / 2 - d);
    return QRect(x, y, d, d);
}

void BasicPushButton::paintBadge() {
    const QRect box = badgeRect();
    if (box.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#E54C3D"));
    p.drawEllipse(box);
    p.setPen(QColor("#FFFFFF"));
    p.setFont(badgeFont());
    p.drawText(box, Qt::AlignCenter, badgeText(m_badgeNumber));
}

void BasicPushButton::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) setPressState(true);
    QPushButton::mousePressEvent(event);
}

void BasicPushButton::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos())) setPressState(false);
    QPushButton::mouseReleaseEvent(event);
}

void BasicPushButton::enterEvent(QEvent *event) {
    QPushButton::enterEvent(event);
    setHoverMaskEnabled(true);
}

void BasicPushButton::leaveEvent(QEvent *event) {
    QPushButton::leaveEvent(event);
    setHoverMaskEnabled(false);
}

// QPushButton::paintEvent is bypassed, since it would draw the platform bevel. Each step opens and
// closes its own painter, as a widget allows one active painter at a time; an override must do the
// same.
void BasicPushButton::paintEvent(QPaintEvent *event) {
    paintBackground();
    paintHoverMask();
    paintText();
    paintBadge();
    QWidget::paintEvent(event);
}

void BasicPushButton::resizeEvent(QResizeEvent *event) {
    QPushButton::resizeEvent(event);
    // A new width changes how much padding is left, so the rule runs again.
    updateSize();
}
