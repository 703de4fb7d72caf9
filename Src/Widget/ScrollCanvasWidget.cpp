/*
 * Draws the texts as one block of equal rows, centred vertically whatever the widget's height, and
 * sets off the row at index k / 2.
 */
#include "Widget/ScrollCanvasWidget.h"

#include <QApplication>
#include <QPainter>

ScrollCanvasWidget::ScrollCanvasWidget(QWidget *parent) : QWidget(parent) {}

void ScrollCanvasWidget::setTexts(const QStringList &texts) {
    m_texts = texts;
    update();
}

void ScrollCanvasWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int r = m_rowHeight;
    const int k = m_texts.size();
    // Five rows of 32 pixels in a height of 190 start at (190 - 160) / 2 = 15. A block taller than
    // the widget gets a negative top and is cut at both ends.
    const int top = (height() - k * r) / 2;
    const int middle = k / 2;
    for (int i = 0; i < k; ++i) {
        const QRect row(0, top + i * r, width(), r);
        if (i != middle) {
            p.setPen(QColor("#666666"));
            p.setFont(font());
            p.drawText(row, Qt::AlignCenter, m_texts.at(i));
            continue;
        }
        p.fillRect(QRect(0, row.top(), width(), 1), QColor("#666666"));
        p.fillRect(QRect(0, row.top() + r, width(), 1), QColor("#666666"));
        QFont big = font();
        // pixelSize is -1 for a font set in points, so the enlargement then goes through the point
        // size.
        const int base = QApplication::font().pixelSize();
        if (base > 0) big.setPixelSize(base + 2);
        else big.setPointSizeF(QApplication::font().pointSizeF() + 1.5);
        p.setFont(big);
        p.setPen(QColor("#333333"));
        p.drawText(row, Qt::AlignCenter, m_texts.at(i));
    }
}
