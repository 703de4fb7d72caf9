/*
 * Maps a value in seconds to a knob position, and a pointer position back to seconds. setTimeRange
 * or setRange lays down the range, setValue and left presses bound the value into it and emit
 * sendValueChange, and painting works from the stored fields. Pointer moves store the hover
 * position and carry the floating label along; -1, -1 stands for no position yet, and entering and
 * leaving both return to it.
 */
#include "Widget/TimeAxisSliderWidget.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"

namespace {

constexpr int kSecondsPerDay = 86400;

}  // namespace

TimeAxisSliderWidget::TimeAxisSliderWidget(QWidget *parent) : QWidget(parent) {
    // Without tracking, moves would arrive only while a button is held and the label could not
    // follow the pointer.
    setMouseTracking(true);
    // A child, so the slider deletes it, yet shown as its own floating window.
    m_timeLabel = new QLabel(this);
    m_timeLabel->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_timeLabel->setAttribute(Qt::WA_TranslucentBackground);
    m_timeLabel->setFixedSize(56, 14);
    m_timeLabel->setAlignment(Qt::AlignCenter);
    m_timeLabel->setText(QStringLiteral("00:00:00"));
    m_timeLabel->setStyleSheet(QStringLiteral(".QLabel{font-size:12px;background:#55999999;color:#FFFFFF}"));
    m_timeLabel->hide();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
}

bool TimeAxisSliderWidget::crossesMidnight() const {
    // Equal times do not cross midnight: such a range is 0 seconds long, not a whole day.
    return m_startTime.isValid() && m_endTime.isValid() && m_endTime < m_startTime;
}

void TimeAxisSliderWidget::setTimeRange(const QTime &start, const QTime &end) {
    // Both fields are stored before the maximum is worked out, since crossesMidnight reads them.
    m_startTime = start;
    m_endTime = end;
    m_minimum = 0;
    // Clip ranges come as times of day: 23:59:45 to 00:00:15 is 30 seconds, not -86370.
    m_maximum = start.secsTo(end) + (crossesMidnight() ? kSecondsPerDay : 0);
    update();
}

void TimeAxisSliderWidget::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    update();
}

int TimeAxisSliderWidget::bounded(int v) const { return qMax(m_minimum, qMin(m_maximum, v)); }

void TimeAxisSliderWidget::setValue(int seconds) {
    m_value = bounded(seconds);
    update();
    emit sendValueChange(m_value);
}

void TimeAxisSliderWidget::setValue(const QTime &time) {
    int s = m_startTime.secsTo(time);
    // From a start of 23:59:45, secsTo gives -86380 for 00:00:05; a day more makes it 20.
    if (crossesMidnight() && s < 0) s += kSecondsPerDay;
    setValue(s);
}

int TimeAxisSliderWidget::secondsAt(int x) const {
    // Multiplied in 64 bits, as a pixel position times a long range can overflow an int. At a
    // width of 300 and a range of 0 to 30, x = 150 gives 15.
    return int(qint64(x) * (qint64(m_maximum) - m_minimum) / width());
}

int TimeAxisSliderWidget::knobCentre() const {
    // An empty range divides by 1 instead of 0.
    const qint64 span = m_maximum == m_minimum ? 1 : qAbs(qint64(m_maximum) - m_minimum);
    const int knobX = int(qint64(m_value) * width() / span);
    // Half the height is the ring's radius, so near the start the ring stays whole instead of
    // being cut by the left edge.
    return qMax(knobX, height() / 2);
}

void TimeAxisSliderWidget::enterEvent(QEvent *) {
    m_hoverX = m_hoverY = -1;
    m_timeLabel->show();
    m_hovering = true;
    update();
}

void TimeAxisSliderWidget::leaveEvent(QEvent *) {
    m_hoverX = m_hoverY = -1;
    m_timeLabel->hide();
    m_hovering = false;
    update();
}

void TimeAxisSliderWidget::mouseMoveEvent(QMouseEvent *event) {
    if (!m_hovering) return;
    m_hoverX = event->pos().x();
    m_hoverY = event->pos().y();
    updateLabel();
}

void TimeAxisSliderWidget::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return;
    // Nothing to map at no width.
    if (width() <= 0) return;
    // A tap without a move since the pointer came in has no hover position yet: the press's own is the one.
    const int x = (m_hoverX == -1 && m_hoverY == -1) ? event->pos().x() : m_hoverX;
    const int s = secondsAt(x);
    m_value = bounded(s);
    update();
    emit sendValueChange(m_value);
    // Sent only from a press, so a receiver can tell the user's jump from a setValue; it carries
    // the seconds before bounding.
    emit sendValueAction(s);
}

void TimeAxisSliderWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) update();
}

void TimeAxisSliderWidget::updateLabel() {
    // Also keeps secondsAt from dividing by a width of 0.
    if ((m_hoverX == -1 && m_hoverY == -1) || m_maximum - m_minimum <= 0 || width() <= 0) {
        m_timeLabel->setText(QString());
    } else {
        // addSecs wraps at midnight, so 20 seconds after 23:59:45 reads 00:00:05.
        m_timeLabel->setText(m_startTime.addSecs(secondsAt(m_hoverX)).toString(QStringLiteral("HH:mm:ss")));
        // The label is a window of its own and needs screen coordinates: centred on the pointer, 4
        // pixels above the bar.
        m_timeLabel->move(mapToGlobal(QPoint(m_hoverX - m_timeLabel->width() / 2, -m_timeLabel->height() - 4)));
    }
    update();
}

void TimeAxisSliderWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int h = height(), w = width();
    // At a height of 14 the bar is 8 high, with 3 pixels free above and below it.
    const int b = h - 6;
    const int c = knobCentre();
    p.setBrush(ResUtils::getColor(3));
    p.drawRoundedRect(QRect(0, 3, c, b), b / 2, b / 2);
    p.setBrush(ResUtils::getColor(12));
    p.drawRoundedRect(QRect(c, 3, w - c, b), b / 2, b / 2);
    p.setBrush(ResUtils::getColor(3));
    p.drawEllipse(QRect(c - h / 2, 0, h, h));
    // The inner disc is 4 pixels smaller than the one beneath, which leaves a ring 2 pixels wide.
    p.setBrush(ResUtils::getColor(12));
    p.drawEllipse(QRect(c - (h - 4) / 2, 2, h - 4, h - 4));
    if (m_hovering) p.fillRect(QRect(m_hoverX - 1, 3, 3, b), QColor(0, 0, 0, 0x44));
}

void TimeAxisSliderWidget::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // At a new width the same hover x stands for another time.
    updateLabel();
}

void TimeAxisSliderWidget::showEvent(QShowEvent *event) { QWidget::showEvent(event); }

void TimeAxisSliderWidget::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    // Hiding a widget does not hide its child windows, so the label would stay on the screen.
    m_timeLabel->hide();
}
