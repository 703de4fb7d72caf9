#pragma once

#include "Widget/LineEditFrame.h"

class BasicPushButton;
class QLabel;
class QTimer;

// Verification-code entry: a button that asks for a code, replaced by a countdown label for 60 seconds. The page
// sets the validator and the length on the inner edit.
class CheckCodeLineEdit : public LineEditFrame {
    Q_OBJECT
public:
    explicit CheckCodeLineEdit(QWidget *parent = nullptr);

    BasicPushButton *codeButton() const { return m_codeBtn; }
    QLabel *countLabel() const { return m_countLabel; }
    bool isCounting() const;

    // The countdown's tick, 1000 ms; tests shorten it (0 or less restores the default).
    static void setTickIntervalForTest(int ms);
    static int tickInterval();

public slots:
    void startCountDown();

signals:
    void sendCodeBtnClicked();

private slots:
    void onTimeOut();

private:
    BasicPushButton *m_codeBtn = nullptr;
    QLabel *m_countLabel = nullptr;
    QTimer *m_timer = nullptr;
    const int m_countDownLength = 60;
    int m_counter = 0;
};
