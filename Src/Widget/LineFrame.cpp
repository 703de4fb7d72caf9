/*
 * Fills the frame with ResUtils colour 13 and fixes its height, or for any orientation but
 * Qt::Horizontal its width, at 1 pixel.
 */
#include "Widget/LineFrame.h"

#include "Utils/ResUtils.h"

LineFrame::LineFrame(int orientation, QWidget *parent) : QFrame(parent) {
    setStyleSheet(QStringLiteral("QFrame{background:%1}").arg(ResUtils::getColor(13).name()));
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}
