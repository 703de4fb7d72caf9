/*
 * Keeps a text field to whole numbers in a range: the validator filters the typing, and setValue
 * and leaving the field do the bounding. The inner line edit's focus-out, seen by the event
 * filter, and the frame's own both end in onEditFinished, which announces only a number that was
 * already in range.
 */
#include "Widget/SpinLineEdit.h"

#include <QEvent>
#include <QIntValidator>
#include <QLineEdit>

SpinLineEdit::SpinLineEdit(QWidget *parent) : LineEditFrame(parent) {
    m_lineEdit->setAlignment(Qt::AlignCenter);
    setRange(m_minimum, m_maximum);
    setValue(0);
    m_lineEdit->installEventFilter(this);
}

int SpinLineEdit::getValue() const { return getText().toInt(); }

int SpinLineEdit::bounded(int v) const {
    // qBound expects a minimum no greater than the maximum.
    if (m_minimum > m_maximum) return m_maximum;
    return qBound(m_minimum, v, m_maximum);
}

void SpinLineEdit::setValue(int v) { setText(QString::number(bounded(v))); }

void SpinLineEdit::setRange(int minimum, int maximum) {
    m_minimum = minimum;
    m_maximum = maximum;
    auto *validator = new QIntValidator(minimum, maximum, this);
    m_lineEdit->setValidator(validator);
    // Deleted only once the line edit holds the new validator; on the first call the pointer is
    // null and nothing happens.
    delete m_validator;
    m_validator = validator;
}

void SpinLineEdit::setEmptyValue(int value) { m_emptyValue = value; }

void SpinLineEdit::onEditFinished() {
    const int v = getText().toInt();
    // Blank text also reads as 0, which may be a valid number, so emptiness is tested apart.
    const bool empty = getText().trimmed().isEmpty();
    if (empty) {
        if (m_emptyValue != -1) setValue(m_emptyValue);
        return;
    }
    if (v < m_minimum) {
        setText(QString::number(m_minimum > m_maximum ? m_maximum : m_minimum));
        return;
    }
    if (v > m_maximum) {
        setValue(m_maximum);
        return;
    }
    emit sendEditFinished(getValue());
}

bool SpinLineEdit::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_lineEdit && event->type() == QEvent::FocusOut) onEditFinished();
    return LineEditFrame::eventFilter(watched, event);
}

void SpinLineEdit::focusOutEvent(QFocusEvent *event) {
    LineEditFrame::focusOutEvent(event);
    onEditFinished();
}
