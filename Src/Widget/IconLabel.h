#pragma once

#include <QPixmap>

#include "Widget/BasicLabel.h"

// A label that shows one picture (an icon or an image by name), optionally with rounded corners, at a fixed size
// or at the label's own.
class IconLabel : public BasicLabel {
    Q_OBJECT
public:
    explicit IconLabel(const QString &iconName = QString(), QWidget *parent = nullptr);

    void setIconName(const QString &iconName, const QSize &size = QSize());
    void setIconSize(int w, int h);
    void setImage(const QString &imageName, int radius, int mode);
    // Mode 0 rounds all four corners, 1 the left ones, 2 the top ones; any other mode keeps the picture as is.
    void setPixmap(const QPixmap &pixmap, int radius = 0, int mode = 0);
    void clearIcon();
    bool isIconNull() const { return m_pixmap.isNull(); }
    QPixmap iconPixmap() const { return m_pixmap; }
    QSize iconSize() const { return m_iconSize; }

    void paintText() override;

private:
    QSize targetSize() const;

    QPixmap m_pixmap;
    QSize m_iconSize;
};
