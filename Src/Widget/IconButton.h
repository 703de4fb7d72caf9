#pragma once

#include <QIcon>

#include "Widget/BasicPushButton.h"

// A picture button: a normal and a checked icon loaded by name from the icon folders; hovering switches to the
// icon's hover picture instead of laying a mask.
class IconButton : public BasicPushButton {
    Q_OBJECT
public:
    explicit IconButton(QWidget *parent = nullptr);
    IconButton(const QString &iconName, QWidget *parent = nullptr);

    void setIconNames(const QString &normalName, const QString &checkedName);
    void setIconPixmap(const QPixmap &pixmap);
    void setIconSpacing(int spacing);
    int iconSpacing() const { return m_iconSpacing; }
    QIcon normalIcon() const { return m_normalIcon; }
    QIcon checkedIcon() const { return m_checkedIcon; }

    QSize sizeHint() const override;
    void updateSize() override;
    void paintText() override;

protected:
    // The icon size in force: the button's icon size, or the button less one pixel on each side when unset.
    QSize effectiveIconSize() const;
    int iconWidthForSize() const;
    // The pixmap of the icon to show (checked or normal) at size in that mode; null when there is none.
    QPixmap currentPixmap(const QSize &size, QIcon::Mode mode) const;
    // Antialiasing, smooth pictures and the button's font: the start of every icon painting step.
    void preparePainter(QPainter &p) const;
    // Draws a pixmap scaled to box x DPR into the logical box, so a 16x16 box takes 16 x DPR physical pixels.
    void drawIconPixmap(QPainter &p, const QPixmap &pixmap, const QRect &box) const;

    QIcon m_normalIcon;
    QIcon m_checkedIcon;
    int m_iconSpacing = 10;
};
