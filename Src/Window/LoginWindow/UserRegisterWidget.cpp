/*
 * Collects a phone number or e-mail address, a verification code and a password, and registers an
 * account with them. Both buttons check the input first and put a message under the field at
 * fault; only input that passes goes to SdkManager. The answers come back later as SdkManager
 * signals and are shown as toasts or error texts. What was sent is kept in the object, because a
 * successful registration is followed at once by a sign-in with the same account and password.
 */
#include "Window/LoginWindow/UserRegisterWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/SdkManager.h"
#include "Utils/GuiThread.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/BasicPushButton.h"
#include "Widget/CheckCodeLineEdit.h"
#include "Widget/PwdLineEditFrame.h"
#include "Window/LoginWindow/LoginPageParts.h"

UserRegisterWidget::UserRegisterWidget(QWidget *parent) : QWidget(parent) {
    setObjectName("UserRegisterWidget");
    m_accountEdit = new AccountLineEditFrame(this);
    LoginPageParts::setupField(m_accountEdit, "login_user", tr("placeholder_enter_phone_number"));
    m_codeEdit = new CheckCodeLineEdit(this);
    LoginPageParts::setupField(m_codeEdit, "login_check_code", tr("placeholder_enter_verification"));
    m_pwdEdit = new PwdLineEditFrame(this);
    LoginPageParts::setupField(m_pwdEdit, "login_pwd", tr("placeholder_set_password"));
    m_backBtn = LoginPageParts::makeLink(tr("btn_link_text_log_in"), this);
    m_regBtn = LoginPageParts::makeMainButton(tr("btn_text_sign_up"), this);
    m_titleLabel = LoginPageParts::makeTitle(tr("article_title_register_account"), this);
    m_accountError = LoginPageParts::makeErrorLabel(this);
    m_codeError = LoginPageParts::makeErrorLabel(this);
    m_pwdError = LoginPageParts::makeErrorLabel(this);

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(46, 46, 46, 46);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);
    layout->addStretch();
    // Each field is followed by its own error label, so a message appears directly under the input
    // it is about.
    layout->addWidget(m_accountEdit);
    layout->addWidget(m_accountError);
    layout->addWidget(m_codeEdit);
    layout->addWidget(m_codeError);
    layout->addWidget(m_pwdEdit);
    layout->addWidget(m_pwdError);
    layout->addSpacing(60);
    layout->addWidget(m_regBtn, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addStretch();
    row->addWidget(LoginPageParts::makeSmallLabel(tr("text_remember_account"), this));
    row->addWidget(m_backBtn);
    row->addStretch();
    layout->addLayout(row);

    LoginPageParts::pressOnEnter(m_regBtn, this);
    SdkManager *sdk = SdkManager::instance();
    connect(m_codeEdit, &CheckCodeLineEdit::sendCodeBtnClicked, this, &UserRegisterWidget::onCodeBtnClicked);
    connect(m_regBtn, &QPushButton::clicked, this, &UserRegisterWidget::onRegBtnClicked);
    connect(m_backBtn, &QPushButton::clicked, this, &UserRegisterWidget::sendAccountLogin);
    // SdkManager reports through signals, so the two requests below return before their outcome is
    // known. These signals are separate from the ones the password retrieval page listens to, and
    // so the answer to one page does not run the slots of the other.
    connect(sdk, &SdkManager::sendRegisterVerifyCodeFinish, this, &UserRegisterWidget::onRegisterVerifyCodeFinish);
    connect(sdk, &SdkManager::sendRegisterVerifyCodeFailed, this, &UserRegisterWidget::onRegisterVerifyCodeFailed);
    connect(sdk, &SdkManager::sendRegisterFinish, this, &UserRegisterWidget::onRegisterFinish);
    connect(sdk, &SdkManager::sendRegisterFailed, this, &UserRegisterWidget::onRegisterFailed);
}

// The three getters return the text now in the labels; it is empty when there is nothing to
// report.
QString UserRegisterWidget::accountError() const { return m_accountError->text(); }
QString UserRegisterWidget::codeError() const { return m_codeError->text(); }
QString UserRegisterWidget::passwordError() const { return m_pwdError->text(); }

// Run at the start of each button press, so that a message from the last try does not stay beside
// input that has since been corrected.
void UserRegisterWidget::clearErrors() {
    m_accountError->clear();
    m_codeError->clear();
    m_pwdError->clear();
}

void UserRegisterWidget::onCodeBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    clearErrors();
    // The network is checked before the fields: while offline, a press gets no field messages and
    // sends nothing.
    if (LoginPageParts::refuseOffline(this)) return;
    // Trimming makes an account of nothing but spaces count as empty. Only the account is needed
    // for a code; the password may still be blank.
    if (m_accountEdit->getText().trimmed().isEmpty()) {
        m_accountError->setText(tr("placeholder_enter_phone_number"));
        return;
    }
    SdkManager::instance()->queryRegisterVerifyCode(LoginPageParts::accountToSend(m_accountEdit));
}

void UserRegisterWidget::onRegBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    clearErrors();
    if (LoginPageParts::refuseOffline(this)) return;
    // The trimmed password is both the one checked and the one sent, so " abc123 " is treated as
    // "abc123" throughout.
    const QString password = m_pwdEdit->getText().trimmed();
    const QString code = m_codeEdit->getText().trimmed();
    // The checks stop at the first problem, so one press reports one field. The order is account,
    // password, password rules and then the code, although the code field stands above the
    // password.
    if (m_accountEdit->getText().trimmed().isEmpty()) {
        m_accountError->setText(tr("placeholder_enter_phone_number"));
        return;
    }
    if (password.isEmpty()) {
        m_pwdError->setText(tr("placeholder_enter_password"));
        return;
    }
    // An empty result means that the password is acceptable; otherwise the result is the text to
    // show.
    const QString problem = LoginPageParts::passwordProblem(password);
    if (!problem.isEmpty()) {
        m_pwdError->setText(problem);
        return;
    }
    if (code.isEmpty()) {
        m_codeError->setText(tr("placeholder_enter_verification"));
        return;
    }
    // Stored before the request goes out, because the answer comes later and the user may have
    // edited the fields by then. onRegisterFinish uses these copies and never reads the fields
    // again.
    m_registeredAccount = LoginPageParts::accountToSend(m_accountEdit);
    m_registeredPassword = password;
    SdkManager::instance()->registerAccount(m_registeredAccount, m_registeredPassword, code);
}

void UserRegisterWidget::onRegisterVerifyCodeFinish() {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::onCodeSent(m_codeEdit, this);
}

// The label handed over is the one under the account, not the one under the code: a refused
// request for a code concerns the account it was asked for.
void UserRegisterWidget::onRegisterVerifyCodeFailed(int code, QString msg) {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::onCodeRefused(code, msg, m_accountError, this);
}

// The sign-in depends on a registration having been sent from this page. If success is signalled
// while m_registeredAccount is still empty, only the toast appears.
void UserRegisterWidget::onRegisterFinish() {
    ORV_ASSERT_GUI_THREAD();
    TipToastTool::showTip(tr("toast_account_registration_successful"), this);
    // Signs in with exactly what was registered (area code, trimmed account and password).
    if (!m_registeredAccount.isEmpty()) SdkManager::instance()->userLogin(m_registeredAccount, m_registeredPassword);
}

// The error number is ignored; the message and a general text are handed on together for the
// toast. The stored account and password stay as they are until the next attempt overwrites them.
void UserRegisterWidget::onRegisterFailed(int, QString msg) {
    ORV_ASSERT_GUI_THREAD();
    LoginPageParts::toastOr(msg, tr("toast_account_registration_failed"), this);
}
