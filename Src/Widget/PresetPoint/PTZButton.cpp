/*
 * Turns mouse positions into region numbers and draws the pad to match. updateRegions lays out the
 * cells and the centre circle on each resize. Moves set m_hoverId, a press copies it to
 * m_pressedId and reports it, and a release reports that same number. Painting reads both to
 * choose the fill of each region.
 */
#include "Widget/PresetPoint/PTZButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cmath>

#include "Utils/ResUtils.h"

namespace {
// The horizontal component of the unit vector at 45 degrees: the centre circle passes through the corners of the
// centre cell.
constexpr double kDiagonal = 0.70710679;
constexpr double kPi = 3.1415926;

// The direction marks around the disc, counter-clockwise from the right.
const char *const kMarks[8] = {"ptz_btn_right", "ptz_dot", "ptz_btn_up",   "ptz_dot",
                               "ptz_btn_left",  "ptz_dot", "ptz_btn_down", "ptz_dot"};

// Scales to physical pixels and then marks the pixmap with the ratio, so the icon stays sharp at
// its logical size: side 16 at a ratio of 1.5 gives 24 pixels. A missing icon is skipped.
void drawIcon(QPainter &p, const QString &name, const QPoint &centre, int side, qreal dpr) {
    QPixmap pixmap = ResUtils::getIconPixmap(name, ResUtils::Normal);
    if (pixmap.isNull()) return;
    const int physical = qRound(side * dpr);
    pixmap = pixmap.scaled(physical, physical, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    pixmap.setDevicePixelRatio(dpr);
    p.drawPixmap(QRect(centre.x() - side / 2, centre.y() - side / 2, side, side), pixmap);
}
}  // namespace

// Without tracking, moves would arrive only while a mouse button is held, and a press would not
// know which region it is on.
PTZButton::PTZButton(QWidget *parent) : QWidget(parent) { setMouseTracking(true); }

// The circle must be added last, since other methods find it at index 9. For a pad of 200 x 200
// the grid is 195 wide, a cell 65 and the circle int(65 / 0.7071) = 91, placed at 54.
void PTZButton::updateRegions() {
    m_regions.clear();
    const int gridW = ((width() - 2 * m_margin) / 3) * 3;
    const int gridH = ((height() - 2 * m_margin) / 3) * 3;
    const int c = gridW / 3;
    const int r = gridH / 3;
    for (int i = 0; i < 9; ++i) m_regions.append({QRect(m_margin + (i % 3) * c, m_margin + (i / 3) * r, c, r), i});
    const int d = static_cast<int>(c / kDiagonal);
    m_regions.append({QRect(m_margin + (gridW - d) / 2, m_margin + (gridH - d) / 2, d, d), 9});
}

void PTZButton::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    updateRegions();
}

void PTZButton::mouseMoveEvent(QMouseEvent *event) {
    const QPoint pos = event->pos();
    const QPoint centre(width() / 2, height() / 2);
    const double distance = std::hypot(double(pos.x() - centre.x()), double(pos.y() - centre.y()));
    // Outside the disc nothing is hovered, even where a corner cell reaches there.
    if (distance >= width() / 2) {
        m_hoverId = -1;
    } else {
        for (const Region &region : m_regions)
            if (region.id < 9 && region.rect.contains(pos)) m_hoverId = region.id;
        // The circle is tested after the cells because it overlaps them and must win. On the
        // 200-pixel pad a point 40 right of the centre lies in cell 5, but 40 is below 45.5, so it
        // becomes 9.
        if (m_regions.size() > 9) {
            const QRect circle = m_regions.at(9).rect;
            if (distance < circle.width() / 2.0 && circle.contains(pos)) m_hoverId = 9;
        }
    }
    update();
}

void PTZButton::mousePressEvent(QMouseEvent *event) {
    Q_UNUSED(event)
    if (m_hoverId != -1) {
        m_pressedId = m_hoverId;
        emit sendPressed(m_pressedId);
    }
    update();
}

// Reports the region that was pressed, even if the mouse has since moved to another. It is sent
// before the reset, and it is -1 when the press hit no region, so receivers must expect that.
void PTZButton::mouseReleaseEvent(QMouseEvent *event) {
    Q_UNUSED(event)
    emit sendReleased(m_pressedId);
    m_pressedId = -1;
    update();
}

// Leaving clears the hover but not the pressed region, which the release still needs.
void PTZButton::leaveEvent(QEvent *event) {
    m_hoverId = -1;
    update();
    QWidget::leaveEvent(event);
}

void PTZButton::paintEvent(QPaintEvent *event) {
    Q_UNUSED(event)
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setPen(QPen(QColor("#342B7AF3"), 1));
    for (const Region &region : m_regions) {
        if (region.id == m_pressedId)
            p.setBrush(QColor("#F3F8FF"));
        else if (region.id == m_hoverId)
            p.setBrush(QColor("#DAE2EE"));
        else
            p.setBrush(QColor("#EAF2FE"));
        if (region.id < 9)
            p.drawRect(region.rect);
        else
            p.drawEllipse(region.rect);
    }

    // Everything outside the disc is white, so the pad looks round.
    QPainterPath mask;
    // Under the default odd-even rule the area inside both shapes is left out, so only the part
    // outside the ellipse is filled. The icons are drawn afterwards and stay uncovered.
    mask.addRect(rect());
    mask.addEllipse(QRectF(m_margin, m_margin, width() - 2 * m_margin, height() - 2 * m_margin));
    p.setPen(Qt::NoPen);
    p.fillPath(mask, QColor("#FFFFFF"));

    const qreal dpr = devicePixelRatioF();
    // The marks sit at three eighths of the width: 75 on a 200-pixel pad. Mark 1, at 45 degrees,
    // lands at (153, 47); the sine is subtracted because y grows downwards.
    const double radius = width() * 3 * 0.125;
    for (int i = 0; i < 8; ++i) {
        const double angle = i * 45 * kPi / 180;
        const QPoint at(width() / 2 + int(std::cos(angle) * radius), height() / 2 - int(std::sin(angle) * radius));
        drawIcon(p, kMarks[i], at, 16, dpr);
    }
    if (m_regions.size() > 9) drawIcon(p, "ptz_btn_cycle", m_regions.at(9).rect.center(), 40, dpr);
}
