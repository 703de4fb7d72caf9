#pragma once

#include "Widget/LineEditFrame.h"

class QIntValidator;

// A bounded integer (page numbers and other small numbers): the validator refuses what can't become a number in
// the range, and leaving the field puts a number outside it back in bounds without a signal.
class SpinLineEdit : public LineEditFrame {
    Q_OBJECT
public:
    explicit SpinLineEdit(QWidget *parent = nullptr);

    // The text as a decimal number, 0 when it is none.
    int getValue() const;
    // Shows v bounded into the range (the maximum wins when the minimum exceeds it), without a signal.
    void setValue(int v);
    // A new validator over the range; the shown text is not re-checked.
    void setRange(int minimum, int maximum);
    // Shown when the field is left empty; -1 leaves it empty.
    void setEmptyValue(int value);

signals:
    void sendEditFinished(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private slots:
    void onEditFinished();

private:
    int bounded(int v) const;

    int m_minimum = 0;
    int m_maximum = 100;
    int m_emptyValue = -1;
    QIntValidator *m_validator = nullptr;
};
