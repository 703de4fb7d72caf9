/*
 * Shows one picture centred in the label, stretched to the set icon size or, without one, to the
 * label's own size. Named icons and images pass through setPixmap(), which stores the picture for
 * paintText().
 */
#include "Widget/IconLabel.h"

#include <QPainter>

#include "Utils/ResUtils.h"

IconLabel::IconLabel(const QString &iconName, QWidget *parent) : BasicLabel(parent) {
    setPixmap(ResUtils::getIconPixmap(iconName, ResUtils::Normal), 0, 0);
    setAlignment(Qt::AlignCenter);
}

void IconLabel::setIconName(const QString &iconName, const QSize &size) {
    if (!size.isEmpty()) {
        m_iconSize = size;
        update();
    }
    setPixmap(ResUtils::getIconPixmap(iconName, ResUtils::Normal), 0, 0);
}

void IconLabel::setIconSize(int w, int h) {
    m_iconSize = QSize(w, h);
    update();
}

void IconLabel::setImage(const QString &imageName, int radius, int mode) {
    setPixmap(ResUtils::getImagePixmap(imageName), radius, mode);
}

QSize IconLabel::targetSize() const { return m_iconSize.isEmpty() ? size() : m_iconSize; }

void IconLabel::setPixmap(const QPixmap &pixmap, int radius, int mode) {
    // A null picture leaves the old one in place; clearIcon() is the way to empty the label.
    if (pixmap.isNull()) return;
    // Corners are rounded for the size in force now; a later size change only stretches that
    // result when painting.
    if (radius > 0 && mode == 0)
        m_pixmap = ResUtils::getRoundPixmap(pixmap, targetSize(), radius);
    else if (radius > 0 && mode == 1)
        m_pixmap = ResUtils::getLeftRoundPixmap(pixmap, targetSize(), radius);
    else if (radius > 0 && mode == 2)
        m_pixmap = ResUtils::getTopRoundPixmap(pixmap, targetSize(), radius);
    else
        m_pixmap = pixmap;
    update();
}

void IconLabel::clearIcon() { m_pixmap = QPixmap(); }

void IconLabel::paintText() {
    if (m_pixmap.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QSize s = targetSize();
    // A 12x12 icon in a 20x20 label is drawn from (4, 4).
    p.drawPixmap(QRect((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()), m_pixmap);
}
