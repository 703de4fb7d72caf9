#pragma once

#include "Dialog/BaseDialog.h"

class QLabel;

// The warning and confirmation box: one wrapped message, Cancel and Confirm, fixed at 590 x 280. Callers act only
// when exec() (or warning) gives 1.
class MsgTipDialog : public BaseDialog {
    Q_OBJECT
public:
    MsgTipDialog(const QString &title, const QString &text, QWidget *parent = nullptr);
    MsgTipDialog(const QString &text, QWidget *parent = nullptr);

    // A warning box on the stack: 1 when confirmed, 0 when cancelled or closed.
    static int warning(const QString &text, QWidget *parent = nullptr);

private:
    QLabel *m_messageLabel = nullptr;
};
