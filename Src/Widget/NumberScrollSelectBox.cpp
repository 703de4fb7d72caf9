/*
 * Lets the user pick a number from a vertical strip by arrow buttons or the wheel. The current
 * value is kept within the range by bounded, and refresh turns it and its neighbours into the
 * texts the canvas shows. User input goes through step, which also emits sendCurDataChange;
 * setRange and setValue change the value silently, so code can set it without hearing its own
 * change back.
 */
#include "Widget/NumberScrollSelectBox.h"

#include <QVBoxLayout>
#include <QWheelEvent>

#include "Widget/IconButton.h"
#include "Widget/ScrollCanvasWidget.h"

namespace {

IconButton *arrow(const QString &name, QWidget *parent) {
    auto *b = new IconButton(name, parent);
    b->setFixedSize(14, 14);
    b->setIconSize(14, 14);
    return b;
}

}  // namespace

NumberScrollSelectBox::NumberScrollSelectBox(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    m_upBtn = arrow(QStringLiteral("arrow_up"), this);
    m_downBtn = arrow(QStringLiteral("arrow_down"), this);
    m_canvas = new ScrollCanvasWidget(this);
    m_canvas->setFixedHeight(96);
    m_canvas->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_upBtn, 0, Qt::AlignHCenter);
    column->addWidget(m_canvas);
    column->addWidget(m_downBtn, 0, Qt::AlignHCenter);
    connect(m_upBtn, &IconButton::clicked, this, &NumberScrollSelectBox::onUpBtnClicked);
    connect(m_downBtn, &IconButton::clicked, this, &NumberScrollSelectBox::onDownBtnClicked);
    refresh();
}

// With minimum 10 and maximum 5, any v gives 10.
int NumberScrollSelectBox::bounded(int v) const {
    // An inverted range keeps the minimum.
    return qMax(m_minimum, qMin(m_maximum, v));
}

void NumberScrollSelectBox::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    m_value = bounded(m_value);
    refresh();
}

void NumberScrollSelectBox::setValue(int value) {
    m_value = bounded(value);
    refresh();
}

void NumberScrollSelectBox::refresh() {
    // The list has 2n + 1 entries with the value in the middle. If a row is 32 high, the 96-pixel
    // canvas shows 3 rows and n is (3 + 1) / 2 = 2, so 5 texts leave a spare one at each end.
    const int n = (m_canvas->height() / m_canvas->rowHeight() + 1) / 2;
    QStringList texts;
    for (int i = -n; i <= n; ++i) {
        const int v = m_value + i;
        // Numbers outside the range become empty strings rather than being left out, which keeps
        // the value in the middle at the limits.
        texts << (v >= m_minimum && v <= m_maximum ? QString::number(v) : QString());
    }
    m_canvas->setTexts(texts);
}

void NumberScrollSelectBox::step(int by) {
    // At a limit the value stays as it is, but the signal is still sent.
    m_value = bounded(m_value + by);
    refresh();
    emit sendCurDataChange(m_value);
}

void NumberScrollSelectBox::onUpBtnClicked() { step(-1); }

void NumberScrollSelectBox::onDownBtnClicked() { step(1); }

void NumberScrollSelectBox::wheelEvent(QWheelEvent *event) {
    QWidget::wheelEvent(event);
    const int dy = event->angleDelta().y();
    if (dy == 0) return;
    if ((dy > 0) != (m_wheelRest > 0)) m_wheelRest = 0;  // a turn the other way starts afresh
    // Fine-grained wheels send less than a full notch of 120 at a time, so the rest is kept: two
    // turns of 80 make 160, one step with 40 left over. A fast turn of 240 makes two steps, each
    // with its own signal. Turning up lowers the value, like the up arrow.
    m_wheelRest += dy;
    while (m_wheelRest >= 120) {
        m_wheelRest -= 120;
        step(-1);
    }
    while (m_wheelRest <= -120) {
        m_wheelRest += 120;
        step(1);
    }
}
