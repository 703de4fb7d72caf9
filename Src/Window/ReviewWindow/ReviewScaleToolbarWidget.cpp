/*
 * The slider holds the zoom factor, and the buttons, the wheel and the close button all act by
 * changing its value. Its valueChanged signal rewrites the label and announces the factor, so a
 * request that leaves the value where it was announces nothing. The label is not in the layout: it
 * is placed by hand from the slider's geometry, after a value change and again shortly after a
 * resize. The resize step derives the sizes of the controls from the page's height.
 */
#include "Window/ReviewWindow/ReviewScaleToolbarWidget.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

#include "Utils/ResUtils.h"
#include "Widget/IconButton.h"

namespace {

const char *const kLabelStyle = "QLabel{background:transparent;color:#FFFFFF;font:bold;font-size:%1px}";

struct ScaleSizes {
    int font;    // label font and slider height
    int groove;  // groove height
    int button;  // buttons and their icons
};

// The bounds are inclusive: a height of 49 gives 12, 4 and 14, and 50 already gives 14, 4 and 16.
// Font minus groove is even in every row, so the halving in resizeEvent loses no pixel.
ScaleSizes sizesFor(int h) {
    if (h <= 39) return {10, 4, 12};
    if (h <= 49) return {12, 4, 14};
    if (h <= 59) return {14, 4, 16};
    if (h <= 69) return {16, 6, 18};
    return {18, 6, 20};
}

}  // namespace

ReviewScaleToolbarWidget::ReviewScaleToolbarWidget(QWidget *parent)
    : QFrame(parent),
      m_slider(new QSlider(Qt::Horizontal, this)),
      m_valueLabel(new QLabel(this)),
      m_lessenButton(new IconButton("lessen", this)),
      m_enlargeButton(new IconButton("enlarge", this)),
      m_closeButton(new IconButton("close_bold", this)) {
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(40, 0, 36, 0);
    layout->setSpacing(20);
    layout->setAlignment(Qt::AlignCenter);
    for (IconButton *button : {m_lessenButton, m_enlargeButton, m_closeButton}) {
        button->setFixedSize(20, 20);
        button->setIconSize(QSize(20, 20));
    }
    // Set before valueChanged is connected, so the move from the default 0 up to 10 announces no
    // factor.
    m_slider->setRange(10, 80);
    m_slider->setPageStep(10);
    m_slider->setFixedHeight(18);
    layout->addWidget(m_lessenButton);
    layout->addWidget(m_slider, 1);
    layout->addWidget(m_enlargeButton);
    layout->addSpacing(10);
    layout->addWidget(m_closeButton);

    m_valueLabel->setAlignment(Qt::AlignCenter);
    m_valueLabel->setStyleSheet(QString(kLabelStyle).arg(18));

    connect(m_slider, &QSlider::valueChanged, this, &ReviewScaleToolbarWidget::onSlideValueChange);
    connect(m_lessenButton, &QPushButton::clicked, this, &ReviewScaleToolbarWidget::onLessenBtnClicked);
    connect(m_enlargeButton, &QPushButton::clicked, this, &ReviewScaleToolbarWidget::onEnlargeBtnClicked);
    connect(m_closeButton, &QPushButton::clicked, this, &ReviewScaleToolbarWidget::onCloseBtnClicked);
}

// The handle is as wide as the slider is high, so its centre travels width minus height, starting
// half a height in. With value 45, a slider 218 wide and 18 high at x 80, and a label 40 wide: 35
// * 200 / 70 + 9 + 80 - 20 = 169. Multiplying before dividing keeps the integer result exact to
// the pixel.
QPoint ReviewScaleToolbarWidget::labelPosition() const {
    const int v = m_slider->value();
    const int span = m_slider->maximum() - m_slider->minimum();
    const int x = (v - m_slider->minimum()) * (m_slider->width() - m_slider->height()) / span + m_slider->height() / 2 +
                  m_slider->x() - m_valueLabel->width() / 2;
    const int y = m_slider->y() - m_valueLabel->height() / 3 - m_valueLabel->height();
    return QPoint(x, y);
}

void ReviewScaleToolbarWidget::placeLabel() {
    // The position depends on the label's width, so the label must fit its new text before it
    // moves.
    m_valueLabel->adjustSize();
    m_valueLabel->move(labelPosition());
}

// Slider values are tenths of the factor: 25 shows "2.5X" and sends 2.5.
void ReviewScaleToolbarWidget::onSlideValueChange(int value) {
    m_valueLabel->setText(QString("%1X").arg(value / 10.0, 0, 'f', 1));
    placeLabel();
    emit sendScaleChange(value / 10.0);
}

void ReviewScaleToolbarWidget::onCloseBtnClicked() {
    // Going back to 1.0X first sends that factor ahead of the quit signal; if the slider is
    // already at 10, the quit signal goes out alone.
    m_slider->setValue(10);
    emit sendQuitScale();
}

// The slider clamps to its range, so from 15 this ends at 10, and the enlarge button ends at 80
// from 75.
void ReviewScaleToolbarWidget::onLessenBtnClicked() { m_slider->setValue(m_slider->value() - 10); }

void ReviewScaleToolbarWidget::onEnlargeBtnClicked() { m_slider->setValue(m_slider->value() + 10); }

void ReviewScaleToolbarWidget::wheelEvent(QWheelEvent *event) { QApplication::sendEvent(m_slider, event); }

void ReviewScaleToolbarWidget::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    const int h = event->size().height();
    const ScaleSizes s = sizesFor(h);
    m_valueLabel->setStyleSheet(QString(kLabelStyle).arg(s.font));
    m_valueLabel->setFixedHeight(s.font);
    m_slider->setFixedHeight(s.font);
    for (IconButton *button : {m_lessenButton, m_enlargeButton, m_closeButton}) {
        button->setFixedSize(s.button, s.button);
        button->setIconSize(QSize(s.button, s.button));
    }
    QMargins margins = layout()->contentsMargins();
    // Examples: a height of 36 gives a top margin of 8, 45 gives 10, 55 gives 12 and 64 gives 10.
    // The other three margins stay as the constructor set them.
    margins.setTop(h <= 39 ? (h - 20) / 2 : (h <= 49 || h >= 60) ? 10 : 12);
    layout()->setContentsMargins(margins);
    // The negative margin lets the handle overhang the groove: for font 16 and groove 6 it is 5 on
    // each side, making 16 in all, and the radius of 8 makes it round.
    m_slider->setStyleSheet(
        QString("QSlider::groove:horizontal{ height: %6px; border: 0px solid transparent;}"
                "QSlider::handle{ background:%1;width:%2px;height:%2px; margin: -%3px 0px; border-radius: %4px;}"
                "QSlider::add-page:horizontal{ background: #F4F7FF; border: 0px solid transparent; border-radius: "
                "%5px;}QSlider::sub-page:horizontal{ background: %1; border: 0px solid transparent; "
                "border-radius: %5px;}")
            .arg(ResUtils::getColor(3).name())
            .arg(s.font)
            .arg((s.font - s.groove) / 2)
            .arg(s.font / 2)
            .arg(s.groove / 2)
            .arg(s.groove));
    // The layout settles after this event: place the label once the slider has its new geometry.
    QTimer::singleShot(200, this, &ReviewScaleToolbarWidget::placeLabel);
}
