/*
 * Shows the owner's account and lets the nickname be edited in place. A label and a line edit
 * share one spot in the row and swap visibility: onEditBtnClicked() opens the edit with the
 * label's text, and onEditFinished() checks, stores and closes it. m_editing tells a real end of
 * editing from the signal that hiding the edit sets off. A rejected name keeps the edit open,
 * while a failed store closes it and leaves the old nickname on display.
 */
#include "Dialog/AccountInfoDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/UserManager.h"
#include "Utils/ResUtils.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/IconLabel.h"
#include "Widget/LineEditFrame.h"

AccountInfoDialog::AccountInfoDialog(QWidget *parent) : BaseDialog(parent) {
    // Lets a click on the empty area take the focus away from the nickname edit, which ends the
    // edit just as Enter does.
    m_contentWidget->setFocusPolicy(Qt::ClickFocus);

    auto *outer = new QHBoxLayout;
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(20);
    outer->setAlignment(Qt::AlignCenter);

    m_avatarLabel = new IconLabel(QString(), m_contentWidget);
    m_avatarLabel->setObjectName(QStringLiteral("avatarLabel"));
    m_avatarLabel->setFixedSize(120, 120);
    m_avatarLabel->setPixmap(ResUtils::getIconPixmap(QStringLiteral("user_default_avatar"))
                                 .scaled(120, 120, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
                             0, -1);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignCenter);

    // Account and nickname may be chosen by anyone: shown as plain characters, never as markup.
    m_accountLabel = new QLabel(m_contentWidget);
    m_accountLabel->setObjectName(QStringLiteral("accountLabel"));
    m_accountLabel->setTextFormat(Qt::PlainText);
    m_accountLabel->setText(tr("form_item_label_login_account") + UserManager::instance()->getOwnerAccount());

    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    auto *caption = new QLabel(tr("form_item_label_username"), m_contentWidget);
    caption->setFixedHeight(30);
    m_nickNameEdit = new LineEditFrame(m_contentWidget);
    m_nickNameEdit->setObjectName(QStringLiteral("nickNameEdit"));
    m_nickNameEdit->setFixedSize(120, 30);
    // Starts hidden, because the label is the resting state; exactly one of the two is meant to
    // show at a time.
    m_nickNameEdit->hide();
    m_nickNameLabel = new QLabel(m_contentWidget);
    m_nickNameLabel->setObjectName(QStringLiteral("nickNameLabel"));
    m_nickNameLabel->setTextFormat(Qt::PlainText);
    m_nickNameLabel->setText(UserManager::instance()->getOwnerNickName());
    m_editBtn = new IconButton(m_contentWidget);
    m_editBtn->setObjectName(QStringLiteral("editBtn"));
    m_editBtn->setIconNames(QStringLiteral("btn_edit"), QString());
    m_editBtn->setFixedSize(18, 18);
    m_editBtn->setIconSize(16, 16);
    // In a dialog, Enter can trigger an auto-default button. Without this, Enter in the nickname
    // edit could press the edit button.
    m_editBtn->setAutoDefault(false);
    row->addWidget(caption);
    row->addWidget(m_nickNameEdit);
    row->addWidget(m_nickNameLabel);
    row->addWidget(m_editBtn);
    row->addStretch();

    m_errorLabel = new QLabel(m_contentWidget);
    m_errorLabel->setObjectName(QStringLiteral("errorLabel"));
    m_errorLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_errorLabel->setStyleSheet(QStringLiteral("QLabel{padding-left:10px;font-size:12px;color:#FF2C2C}"));

    column->addWidget(m_accountLabel);
    column->addLayout(row);
    // Pulls the error line up to the nickname row: the column's spacing of 20 less 15 leaves 5
    // pixels.
    column->addSpacing(-15);
    column->addWidget(m_errorLabel);

    outer->addStretch();
    outer->addWidget(m_avatarLabel);
    outer->addLayout(column);
    outer->addStretch();
    setContentLayout(outer);

    setFixedSize(590, 405);
    setTitle(tr("wrap_title_account_information"));
    // Enter in the nickname edit only ends the edit.
    m_okBtn->setDefault(false);
    m_okBtn->setAutoDefault(false);

    connect(m_editBtn, &QPushButton::clicked, this, &AccountInfoDialog::onEditBtnClicked);
    connect(m_nickNameEdit, &LineEditFrame::sendEditingFinished, this, &AccountInfoDialog::onEditFinished);
}

// The edit is shown before it gets the focus, since a hidden widget cannot take it. Its text comes
// from the label, so each edit starts from the last accepted nickname, selected whole so that
// typing replaces it.
void AccountInfoDialog::onEditBtnClicked() {
    m_editing = true;
    m_editBtn->hide();
    m_nickNameLabel->hide();
    m_nickNameEdit->show();
    m_nickNameEdit->setText(m_nickNameLabel->text());
    m_nickNameEdit->getLineEdit()->selectAll();
    m_nickNameEdit->getLineEdit()->setFocus();
}

void AccountInfoDialog::onEditFinished() {
    // editingFinished also comes when the focus leaves the edit as it is hidden.
    if (!m_editing) return;
    m_errorLabel->clear();
    // The trimmed text is what gets checked, stored and shown: "  Ann " becomes "Ann".
    const QString name = m_nickNameEdit->getLineEdit()->text().trimmed();
    QString error;
    // checkUserName() fills in the reason. Returning here leaves m_editing true and the edit open,
    // so the next Enter or loss of focus runs the check again.
    if (UserManager::checkUserName(name, error) != UserManager::CheckOk) {
        TipToastTool::showTip(error, this);
        m_errorLabel->setText(error);
        m_errorLabel->show();
        m_nickNameEdit->getLineEdit()->setFocus();
        return;
    }
    // The label changes only after the store succeeded, so it doubles as the record of the last
    // accepted nickname.
    if (UserManager::instance()->setOwnerNickName(name)) {
        m_nickNameLabel->setText(name);
        TipToastTool::showTip(tr("toast_nickname_changed_successfully"), this);
    } else {
        TipToastTool::showTip(tr("toast_failed_modify_nickname"), this);
    }
    // Must be cleared before hide(): the edit loses the focus there and reports the end of editing
    // again, which would store the name and show a toast a second time.
    m_editing = false;
    m_nickNameEdit->hide();
    m_nickNameLabel->show();
    m_editBtn->show();
}
