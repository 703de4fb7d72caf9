/*
 * Joins a disabled line edit, a month calendar and a drop-down into one date field. A left press
 * or the tail icon opens the calendar on the stored date, and a choice there comes back through
 * onSelectDate, which updates the text and closes the drop-down. m_date is the single record of
 * the date; the text is formatted from it and never parsed back.
 */
#include "Widget/DateSelectEdit.h"

#include <QLineEdit>
#include <QMouseEvent>

#include "Dialog/BasePopup.h"
#include "Widget/CalenderWidget.h"
#include "Widget/IconButton.h"

DateSelectEdit::DateSelectEdit(QWidget *parent) : LineEditFrame(parent) {
    m_calender = new CalenderWidget;
    m_calender->setFixedSize(324, 340);
    m_popup = new BasePopup(this);
    m_popup->setContentWidget(m_calender);
    // Disabled, so that a press anywhere on the field reaches the frame.
    m_lineEdit->setEnabled(false);
    setTailIcon(QStringLiteral("combobox_arrow"), QStringLiteral("combobox_arrow_checked"));
    setIconSize(16, 16);
    connect(m_calender, &CalenderWidget::sendSelectDate, this, &DateSelectEdit::onSelectDate);
    connect(m_calender, &CalenderWidget::sendHide, this, &DateSelectEdit::onHideBtnClicked);
    connect(this, &LineEditFrame::sendIconClicked, this, &DateSelectEdit::onPopupBtnClicked);
}

DateSelectEdit::~DateSelectEdit() = default;

void DateSelectEdit::setDate(const QDate &date) {
    if (date == m_date) return;
    // Stored before the signal goes out, so a slot that calls getDate already reads the new date.
    m_date = date;
    setText(date.toString(m_format));
    emit sendCurrentDateChange(date);
}

void DateSelectEdit::onPopupBtnClicked() {
    m_tailIcon->setChecked(true);
    m_calender->setSelectDate(m_date);
    m_popup->execBelow(this);
    m_tailIcon->setChecked(false);
}

void DateSelectEdit::onSelectDate(const QDate &date) {
    // The stored date is read from the calendar; the argument is merely passed on in
    // sendSelectDate.
    const QDate chosen = m_calender->getSelectDate();
    if (chosen != m_date) {
        m_date = chosen;
        setText(chosen.toString(m_format));
        emit sendCurrentDateChange(chosen);
    }
    // Sent even when the same date is picked again, unlike sendCurrentDateChange, which needs a
    // real change.
    emit sendSelectDate(date);
    m_popup->hide();
}

void DateSelectEdit::onHideBtnClicked() { m_popup->hide(); }

void DateSelectEdit::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        onPopupBtnClicked();
        return;
    }
    LineEditFrame::mousePressEvent(event);
}
