/*
 * Puts one word-wrapped message into the base dialog's content area and sets the Cancel text; the
 * static warning runs such a box modally and hands back exec()'s result.
 */
#include "Dialog/MsgTipDialog.h"

#include <QLabel>

#include "Widget/BasicPushButton.h"

MsgTipDialog::MsgTipDialog(const QString &title, const QString &text, QWidget *parent) : BaseDialog(parent) {
    m_messageLabel = new QLabel;
    m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
    m_messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_messageLabel->setMargin(20);
    m_messageLabel->setWordWrap(true);
    m_messageLabel->setStyleSheet(QStringLiteral("QLabel{color:#000000}"));
    setContentWidget(m_messageLabel);
    setTitle(title);
    m_messageLabel->setText(text);
    // Fixed, not clamped to the screen as setDialogSize would.
    setFixedSize(590, 280);
    setCancelBtnText(tr("btn_text_cancel"));
}

// Delegates with the standard warning title, so both constructors share one set-up.
MsgTipDialog::MsgTipDialog(const QString &text, QWidget *parent)
    : MsgTipDialog(tr("wrap_title_warning"), text, parent) {}

int MsgTipDialog::warning(const QString &text, QWidget *parent) {
    MsgTipDialog box(tr("wrap_title_warning"), text, parent);
    // exec() blocks until the box closes, so a local object lives long enough.
    return box.exec();
}
