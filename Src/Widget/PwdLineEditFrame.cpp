/*
 * The checked state of the tail icon alone decides the echo mode, and the constructor's first
 * click and the user's later ones all go through the same slot.
 */
#include "Widget/PwdLineEditFrame.h"

#include <QLineEdit>

#include "Widget/IconButton.h"

PwdLineEditFrame::PwdLineEditFrame(QWidget *parent) : LineEditFrame(parent) {
    setTailIcon(QStringLiteral("pwd_hide"), QStringLiteral("pwd_show"));
    m_tailIcon->setCheckable(true);
    m_tailIcon->setToolTip(tr("btn_text_tooltip_show_password"));
    setStyleSheet(QStringLiteral("QLineEdit{lineedit-password-character: 42}"));
    // Connected before the click below, which sets the initial echo mode only by way of this slot.
    connect(m_tailIcon, &IconButton::clicked, this, &PwdLineEditFrame::onIconClicked);
    // Checked, then clicked once: the field starts unchecked, in password echo.
    m_tailIcon->setChecked(true);
    m_tailIcon->click();
}

void PwdLineEditFrame::onIconClicked(bool checked) {
    m_lineEdit->setEchoMode(checked ? QLineEdit::Normal : QLineEdit::Password);
    m_tailIcon->setToolTip(checked ? tr("btn_text_tooltip_hide_password") : tr("btn_text_tooltip_show_password"));
}
