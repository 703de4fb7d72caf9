/*
 * Draws a push button from a picture and optional text to its right. Named pictures are loaded
 * into one QIcon for the normal look and one for the checked look, with the hover picture stored
 * as QIcon::Active. Sizing and painting both build on icon width, spacing and padding, so a change
 * to one needs the other changed too.
 */
#include "Widget/IconButton.h"

#include <QFontMetrics>
#include <QPainter>

#include "Utils/ResUtils.h"

namespace {

// A missing picture is not added, so an icon that gets none stays null, which setIconNames() and
// currentPixmap() test for.
void addIfPresent(QIcon &icon, const QString &name, int state, QIcon::Mode mode) {
    if (name.isEmpty()) return;
    const QPixmap pm = ResUtils::getIconPixmap(name, state);
    if (!pm.isNull()) icon.addPixmap(pm, mode, QIcon::Off);
}

QPixmap pixmapOf(const QIcon &icon, const QSize &size, QIcon::Mode mode) {
    QPixmap pm = icon.pixmap(size, mode, QIcon::Off);
    if (pm.isNull()) pm = icon.pixmap(size, QIcon::Normal, QIcon::Off);
    return pm;
}

}  // namespace

IconButton::IconButton(QWidget *parent) : BasicPushButton(parent) {
    // No valid mask: hovering shows the hover picture; a background colour set later brings a mask back.
    m_maskColor = QColor();
    m_maskColor.setAlphaF(0.2);
}

IconButton::IconButton(const QString &iconName, QWidget *parent) : IconButton(parent) {
    setIconNames(iconName, QString());
}

void IconButton::setIconNames(const QString &normalName, const QString &checkedName) {
    m_normalIcon = QIcon();
    addIfPresent(m_normalIcon, normalName, ResUtils::Normal, QIcon::Normal);
    addIfPresent(m_normalIcon, normalName, ResUtils::Hover, QIcon::Active);
    addIfPresent(m_normalIcon, normalName, ResUtils::Disabled, QIcon::Disabled);
    m_checkedIcon = QIcon();
    addIfPresent(m_checkedIcon, checkedName, ResUtils::Normal, QIcon::Normal);
    addIfPresent(m_checkedIcon, checkedName, ResUtils::Hover, QIcon::Active);
    // Checkable is only turned on here; a later call with an empty checked name does not turn it
    // off.
    if (!m_checkedIcon.isNull()) setCheckable(true);
    update();
}

// Only the normal icon is replaced; QIcon derives the hover and disabled looks from this one
// picture.
void IconButton::setIconPixmap(const QPixmap &pixmap) {
    m_normalIcon = QIcon();
    m_normalIcon.addPixmap(pixmap, QIcon::Normal, QIcon::Off);
}

void IconButton::setIconSpacing(int spacing) { m_iconSpacing = spacing; }

int IconButton::iconWidthForSize() const { return iconSize().width() == 0 ? 20 : iconSize().width(); }

QSize IconButton::sizeHint() const {
    QSize s = QPushButton::sizeHint();
    if (!m_fullText.isEmpty())
        s.setWidth(m_iconSpacing + textWidth() + 2 * m_padding + iconWidthForSize());
    else
        s.setWidth(iconWidthForSize() + 2 * m_padding);
    return s;
}

void IconButton::updateSize() {
    if (!m_fullText.isEmpty()) {
        const int fh = QFontMetrics(font()).height();
        // The same sum as in sizeHint(): spacing 10, text 50, padding 8 on both sides and a 16
        // pixel icon give 10 + 50 + 16 + 16 = 92.
        const int needed = m_iconSpacing + textWidth() + 2 * m_padding + iconWidthForSize();
        // The height rule of an icon button: font height + 2 when lower than the font.
        applySizeRule(needed, height() < fh ? fh + 2 : height());
    }
    update();
}

QSize IconButton::effectiveIconSize() const {
    const QSize s = iconSize();
    // QPushButton reports a style default when no icon size was set, so the flag decides; a 24x24
    // button then gets a 22x22 icon.
    if (!m_iconSizeSet || !s.isValid() || s.isEmpty()) return size() - QSize(2, 2);
    return s;
}

QPixmap IconButton::currentPixmap(const QSize &size, QIcon::Mode mode) const {
    if (isChecked() && !m_checkedIcon.isNull()) return pixmapOf(m_checkedIcon, size, mode);
    if (!m_normalIcon.isNull()) return pixmapOf(m_normalIcon, size, mode);
    return QPixmap();
}

void IconButton::drawIconPixmap(QPainter &p, const QPixmap &pixmap, const QRect &box) const {
    if (pixmap.isNull() || box.isEmpty()) return;
    const qreal dpr = devicePixelRatioF();
    // A 16x16 box at a ratio of 1.5 is scaled to 24x24 pixels; setting the ratio on the result
    // makes it cover 16x16 logical units again. The picture's own proportions are not kept.
    QPixmap scaled =
        pixmap.scaled(box.size() * dpr, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(dpr);
    p.drawPixmap(box.topLeft(), scaled);
}

void IconButton::preparePainter(QPainter &p) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setFont(font());
}

void IconButton::paintText() {
    QPainter p(this);
    preparePainter(p);
    const QSize s = effectiveIconSize();
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (m_hovered ? QIcon::Active : QIcon::Normal);
    const int w = width(), h = height();
    const QRect box = text().isEmpty() ? QRect((w - s.width()) / 2, (h - s.height()) / 2, s.width(), s.height())
                                       : QRect(m_effectivePadding, (h - s.height()) / 2, s.width(), s.height());
    drawIconPixmap(p, currentPixmap(s, mode), box);
    if (text().isEmpty()) return;
    if (!isEnabled())
        p.setPen(QColor("#999999"));
    else if (isChecked() && m_checkedTextColor.isValid())
        p.setPen(m_checkedTextColor);
    else if (m_textColor.isValid())
        p.setPen(m_textColor);
    // With a 16 pixel icon, spacing 10 and padding 8 in a 100 pixel button, the text starts at 34
    // and has 66 left.
    const QRect textBox(s.width() + m_iconSpacing + m_effectivePadding, 0,
                        w - m_iconSpacing - m_effectivePadding - s.width(), h);
    p.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, text());
}
