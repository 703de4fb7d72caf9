/*
 * Sets a new password for an existing account, proved by a verification code. The user first asks
 * for a code for the account, then fills in the code and the new password twice; the save button
 * checks everything and sends the reset to SdkManager. The outcome arrives later by signal. On
 * success the account is stored in UserManager and sendAccountLogin takes the user back to the
 * account page, while a refusal only shows a message and leaves the entries for another try.
 */
#include "Window/LoginWindow/UserRetrievePwdWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/BasicPushButton.h"
#include "Widget/CheckCodeLineEdit.h"
#include "Widget/PwdLineEditFrame.h"
#include "Window/LoginWindow/LoginPageParts.h"

UserRetrievePwdWidget::UserRetrievePwdWidget(QWidget *parent) : QWidget(parent) {
    setObjectName("UserRetrievePwdWidget");
    m_accountEdit = new AccountLineEditFrame(this);
    LoginPageParts::setupField(m_accountEdit, "login_user", tr("placeholder_enter_phone_number"));
    m_codeEdit = new CheckCodeLineEdit(this);
    LoginPageParts::setupField(m_codeEdit, "login_check_code", tr("placeholder_enter_verification"));
    m_pwdEdit = new PwdLineEditFrame(this);
    LoginPageParts::setupField(m_pwdEdit, "login_pwd", tr("placeholder_set_new_password"));
    // The repeat field is set up with the same icon as the first one; it serves only for the
    // comparison in onSaveBtnClicked and is never sent.
    m_repeatEdit = new PwdLineEditFrame(this);
    LoginPageParts::setupField(m_repeatEdit, "login_pwd", tr("placeholder_enter_new_password"));
    m_saveBtn = LoginPageParts::makeMainButton(tr("btn_text_save"), this);
    m_backBtn = LoginPageParts::makeLink(tr("btn_link_text_log_in"), this);
    m_titleLabel = LoginPageParts::makeTitle(tr("btn_link_text_forget_password"), this);
    m_accountError = LoginPageParts::makeErrorLabel(this);
    m_codeError = LoginPageParts::makeErrorLabel(this);
    m_pwdError = LoginPageParts::makeErrorLabel(this);
    m_repeatError = LoginPageParts::makeErrorLabel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(46, 46, 46, 46);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);
    layout->addStretch();
    // Adds each field with its error label right below it. The casts are needed because a braced
    // list in a range-based for must have one common element type, and these pointers are of
    // several classes.
    for (QWidget *w : {static_cast<QWidget *>(m_accountEdit), static_cast<QWidget *>(m_accountError),
                       static_cast<QWidget *>(m_codeEdit), static_cast<QWidget *>(m_codeError),
                       static_cast<QWidget *>(m_pwdEdit), static_cast<QWidget *>(m_pwdError),
                       static_cast<QWidget *>(m_repeatEdit), static_cast<QWidget *>(m_repeatError)})
        layout->addWidget(w);
    layout->addSpacing(25);
    layout->addWidget(m_saveBtn, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignCenter);
    row->addStretch();
    row->addWidget(LoginPageParts::makeSmallLabel(tr("text_remember_password"), this));
    row->addWidget(m_backBtn);
    row->addStretch();
    layout->addLayout(row);

    LoginPageParts::pressOnEnter(m_saveBtn, this);
    SdkManager *sdk = SdkManager::instance();
    connect(m_codeEdit, &CheckCodeLineEdit::sendCodeBtnClicked, this, &UserRetrievePwdWidget::onCodeBtnClicked);
    connect(m_saveBtn, &QPushButton::clicked, this, &UserRetrievePwdWidget::onSaveBtnClicked);
    connect(m_backBtn, &QPushButton::clicked, this, &UserRetrievePwdWidget::sendAccountLogin);
    // The answers to both requests come in here, apart from the registration signals, so this page
    // reacts only to its own kind of request.
    connect(sdk, &SdkManager::sendRetVerifyCodeFinish, this, &UserRetrievePwdWidget::onRetVerifyCodeFinish);
    connect(sdk, &SdkManager::sendRetVerifyCodeFailed, this, &UserRetrievePwdWidget::onRetVerifyCodeFailed);
    connect(sdk, &SdkManager::sendRetFinish, this, &UserRetrievePwdWidget::onRetFinish);
    connect(sdk, &SdkManager::sendRetFailed, this, &UserRetrievePwdWidget::onRetFailed);
}

// These getters give the label texts as they stand; an empty string means that no message is set
// for that field.
QString UserRetrievePwdWidget::accountError() const { return m_accountError->text(); }
QString UserRetrievePwdWidget::codeError() const { return m_codeError->text(); }
QString UserRetrievePwdWidget::passwordError() const { return m_pwdError->text(); }
QString UserRetrievePwdWidget::repeatError() const { return m_repeatError->text(); }

// LoginWindow calls this each time before it shows the page, so an account, code or password typed
// on an earlier visit is not carried over.
void UserRetrievePwdWidget::resetPage() {
    m_accountEdit->setText(QString());
    m_codeEdit->setText(QString());
    m_pwdEdit->setText(QString());
    m_repeatEdit->setText(QString());
}

void UserRetrievePwdWidget::clearErrors() {
    m_accountError->clear();
    m_codeError->clear();
    m_pwdError->clear();
    m_repeatError->clear();
}

void UserRetrievePwdWidget::onCodeBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    m_accountError->clear();
    m_codeError->clear();
    m_pwdError->clear();
    // Being offline ends the attempt before the account is looked at, so nothing is sent and no
    // field message appears.
    if (LoginPageParts::refuseOffline(this)) return;
    // Spaces alone count as no account. The code and password fields are not examined here, since
    // the code is requested before they can be filled in.
    if (m_accountEdit->getText().trimmed().isEmpty()) {
        m_accountError->setText(tr("placeholder_enter_phone_number"));
        return;
    }
    SdkManager::instance()->queryRetVerifyCode(LoginPageParts::accountToSend(m_accountEdit));
}

// Checks from top to bottom in the order of the fields and stops at the first problem, so at most
// one message is set per press and the request goes out only when all checks have passed.
void UserRetrievePwdWidget::onSaveBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    clearErrors();
    if (LoginPageParts::refuseOffline(this)) return;
    const QString code = m_codeEdit->getText().trimmed();
    // Both passwords are trimmed before they are compared and sent: "abc123 " and "abc123" count
    // as equal, and "abc123" is what gets saved.
    const QString password = m_pwdEdit->getText().trimmed();
    const QString repeat = m_repeatEdit->getText().trimmed();
    if (m_accountEdit->getText().trimmed().isEmpty()) {
        m_accountError->setText(tr("placeholder_enter_phone_number"));
        return;
    }
    if (code.isEmpty()) {
        m_codeError->setText(tr("placeholder_enter_verification"));
        return;
    }
    if (password.isEmpty()) {
        m_pwdError->setText(tr("placeholder_enter_password"));
        return;
    }
    // The same rules as at registration; an empty string means there is nothing wrong. This runs
    // before the comparison, so an unacceptable password is reported as such even when the repeat
    // differs too.
    const QString problem = LoginPageParts::passwordProblem(password);
    if (!problem.isEmpty()) {
        m_pwdError->setText(problem);
        return;
    }
    if (repeat.isEmpty() || repeat != password) {
        // Only the repeat is emptied, so the user types that one again while the first entry
        // stays. A repeat left blank gets the same message as a different one.
        m_repeatEdit->setText(QString());
        m_repeatError->setText(tr("validate_text_passwords_do_not_match"));
        return;
    }
    // The repeat has done its work by now; only the account, one password and the code are passed
    // on.
    SdkManager::instance()->resetAccountPwd(LoginPageParts::accountToSend(m_accountEdit), password, code);
}

// The code field is handed over together with the page, as on the registration page, so both react
// to a sent code in the same way.
void UserRetrievePwdWidget::onRetVerifyCodeFinish() {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::onCodeSent(m_codeEdit, this);
}

// A refusal is shown under the account, the only input that a request for a code carries.
void UserRetrievePwdWidget::onRetVerifyCodeFailed(int code, QString msg) {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::onCodeRefused(code, msg, m_accountError, this);
}

// The order matters: the account must be in UserManager before sendAccountLogin goes out, because
// LoginWindow answers that signal by loading the account page again.
void UserRetrievePwdWidget::onRetFinish() {
    ORV_ASSERT_GUI_THREAD();
    TipToastTool::showTip(tr("toast_password_reset_successful"), this);
    // With its area code, so the account page shows the account as it was reset.
    UserManager::instance()->setAccount(LoginPageParts::accountToSend(m_accountEdit));
    // The stored password is dropped because the reset has just replaced it; the user enters the
    // new one on the account page.
    UserManager::instance()->setPassword(QString());
    emit sendAccountLogin();
}

// The error number is not used. The page stays open with its entries, so the user can correct them
// and save again.
void UserRetrievePwdWidget::onRetFailed(int, QString msg) {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::toastOr(msg, tr("toast_password_reset_failed"), this);
}
