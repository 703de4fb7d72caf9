/*
 * Keeps the chosen time in m_time and uses the text only to display it. A left press on the frame
 * or a click on the arrow hands m_time to the wheels, runs the popup and then takes over what the
 * wheels show. setTime and the popup announce the time even when it is unchanged, a new range only
 * when it moves it.
 */
#include "Widget/TimeSelectEdit.h"

#include <QLineEdit>
#include <QMouseEvent>

#include "Dialog/BasePopup.h"
#include "Widget/TimerSelectWidget.h"

TimeSelectEdit::TimeSelectEdit(QWidget *parent) : LineEditFrame(parent) {
    m_timerWidget = new TimerSelectWidget;
    m_timerWidget->setFixedSize(182, 190);
    m_popup = new BasePopup(this);
    m_popup->setContentWidget(m_timerWidget);
    setTailIcon(QStringLiteral("arrow_down"));
    setIconSize(14, 14);
    // Disabled, so that a press anywhere on the field reaches the frame.
    m_lineEdit->setEnabled(false);
    m_lineEdit->setPlaceholderText(QString());
    connect(this, &LineEditFrame::sendIconClicked, this, &TimeSelectEdit::onPopupBtnClicked);
    m_time = QTime::currentTime();
    showTime();
    emit sendCurTimeChange(m_time);
}

void TimeSelectEdit::showTime() { setText(m_time.toString(m_format)); }

void TimeSelectEdit::setTime(const QTime &time) {
    m_time = time;
    showTime();
    emit sendCurTimeChange(m_time);
}

void TimeSelectEdit::setTimeFormat(const QString &format) {
    m_format = format;
    showTime();
}

void TimeSelectEdit::setTimeRange(const QTime &minimum, const QTime &maximum) {
    m_timerWidget->setTimeRange(minimum, maximum);
    // Bounding an invalid time would turn it into the minimum.
    if (!m_time.isValid()) return;
    // A maximum before the minimum counts as none, the same rule the wheels follow, so field and
    // wheels agree.
    const QTime maxInForce = (minimum.isValid() && maximum.isValid() && maximum < minimum) ? QTime() : maximum;
    const QTime t = TimerSelectWidget::bounded(m_time, minimum, maxInForce);
    if (t == m_time) return;
    m_time = t;
    showTime();
    emit sendCurTimeChange(m_time);
}

void TimeSelectEdit::onPopupBtnClicked() {
    m_timerWidget->setTime(m_time);
    m_popup->execBelow(this);
    // The wheels have no milliseconds: 10:20:30.500 comes back as 10:20:30.
    m_time = m_timerWidget->getTime();
    showTime();
    emit sendCurTimeChange(m_time);
}

void TimeSelectEdit::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        onPopupBtnClicked();
        return;
    }
    LineEditFrame::mousePressEvent(event);
}
