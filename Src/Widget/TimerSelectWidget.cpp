/*
 * Chains three wheels so that each narrows the next: the hour sets the range of the minutes, and
 * hour and minute together that of the seconds. Each handler sets the next wheel's range and then
 * calls the next handler. m_curTime is the time last set, not what the user has turned to; getTime
 * reads that from the wheels, and a new range puts them back to m_curTime.
 */
#include "Widget/TimerSelectWidget.h"

#include <QHBoxLayout>

#include "Widget/NumberScrollSelectBox.h"

TimerSelectWidget::TimerSelectWidget(QWidget *parent) : QWidget(parent) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_hourBox = new NumberScrollSelectBox(this);
    m_minuteBox = new NumberScrollSelectBox(this);
    m_secondBox = new NumberScrollSelectBox(this);
    m_hourBox->setRange(0, 23);
    m_minuteBox->setRange(0, 59);
    m_secondBox->setRange(0, 59);
    row->addWidget(m_hourBox, 1);
    row->addWidget(m_minuteBox, 1);
    row->addWidget(m_secondBox, 1);
    connect(m_hourBox, &NumberScrollSelectBox::sendCurDataChange, this, &TimerSelectWidget::onHCurDataChange);
    connect(m_minuteBox, &NumberScrollSelectBox::sendCurDataChange, this, &TimerSelectWidget::onMCurDataChange);
    connect(m_secondBox, &NumberScrollSelectBox::sendCurDataChange, this, &TimerSelectWidget::onSCurDataChange);
}

// An invalid bound does not bind, and an invalid time becomes the minimum if there is one. The
// maximum is applied last and would win over a later minimum, so callers drop a reversed maximum
// first.
QTime TimerSelectWidget::bounded(const QTime &t, const QTime &minimum, const QTime &maximum) {
    QTime result = t;
    if (minimum.isValid() && (!result.isValid() || result < minimum)) result = minimum;
    if (maximum.isValid() && result.isValid() && result > maximum) result = maximum;
    return result;
}

QTime TimerSelectWidget::effectiveMax() const {
    // With 22:00 to 06:00 the maximum is dropped, which leaves 22:00 to the end of the day.
    if (m_minTime.isValid() && m_maxTime.isValid() && m_maxTime < m_minTime) return QTime();
    return m_maxTime;
}

void TimerSelectWidget::setTime(const QTime &time) {
    m_curTime = bounded(time, m_minTime, effectiveMax());
    refresh();
}

void TimerSelectWidget::setTimeRange(const QTime &minimum, const QTime &maximum) {
    m_minTime = minimum;
    m_maxTime = maximum;
    refresh();
}

QTime TimerSelectWidget::getTime() const {
    return QTime(m_hourBox->getValue(), m_minuteBox->getValue(), m_secondBox->getValue(), 0);
}

void TimerSelectWidget::refresh() {
    const QTime maxTime = effectiveMax();
    // The full ranges first, so that a value is never cut by the narrower ranges of the previous time.
    m_secondBox->setRange(0, 59);
    m_minuteBox->setRange(0, 59);
    m_hourBox->setRange(m_minTime.isValid() ? m_minTime.hour() : 0, maxTime.isValid() ? maxTime.hour() : 23);
    // An invalid time reads as hour, minute and second -1: the wheels then stand at their minimums.
    m_hourBox->setValue(m_curTime.hour());
    m_minuteBox->setValue(m_curTime.minute());
    m_secondBox->setValue(m_curTime.second());
    // Called directly, so that the narrowing does not depend on the hour wheel having signalled a
    // change.
    onHCurDataChange(m_hourBox->getValue());
}

void TimerSelectWidget::onHCurDataChange(int hour) {
    const QTime maxTime = effectiveMax();
    // In a range of 08:30 to 17:15, hour 8 allows minutes 30 to 59, hour 17 allows 0 to 15, and
    // the hours between allow them all.
    const int from = (m_minTime.isValid() && hour == m_minTime.hour()) ? m_minTime.minute() : 0;
    const int to = (maxTime.isValid() && hour == maxTime.hour()) ? maxTime.minute() : 59;
    m_minuteBox->setRange(from, to);
    // The minute is read again after its range has changed, because the seconds depend on where it
    // now stands.
    onMCurDataChange(m_minuteBox->getValue());
}

void TimerSelectWidget::onMCurDataChange(int minute) {
    const QTime maxTime = effectiveMax();
    const int h = m_hourBox->getValue();
    // The hour has to match as well: from a minimum of 08:30:20, minute 30 limits the seconds at 8
    // but not at 9.
    const bool atMin = m_minTime.isValid() && minute == m_minTime.minute() && h == m_minTime.hour();
    const bool atMax = maxTime.isValid() && minute == maxTime.minute() && h == maxTime.hour();
    // Both bounds apply at once when they share hour and minute: 08:30:20 to 08:30:40 leaves
    // seconds 20 to 40.
    if (atMin)
        m_secondBox->setRange(m_minTime.second(), atMax ? maxTime.second() : 59);
    else if (atMax)
        m_secondBox->setRange(0, maxTime.second());
    else
        m_secondBox->setRange(0, 59);
}

// The seconds end the chain: no other wheel's range depends on them.
void TimerSelectWidget::onSCurDataChange(int) {}
