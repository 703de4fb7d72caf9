/*
 * Takes an account and password, checks them locally, has SdkManager sign in and puts a refusal
 * under the field it concerns or in a toast. loadAccount fills the form from ConfigManager or
 * UserManager, and onLoginFinished writes it back to ConfigManager. The constructor connects the
 * failure signal but not the finish, so onLoginFinished relies on its caller, which must call it
 * while the fields still hold what was signed in with.
 */
#include "Window/LoginWindow/AccountLoginWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Dialog/TipToastTool.h"
#include "Manager/ConfigManager.h"
#include "Manager/NetworkManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Widget/AccountLineEditFrame.h"
#include "Widget/BasicPushButton.h"
#include "Widget/IconButton.h"
#include "Widget/PwdLineEditFrame.h"
#include "Window/LoginWindow/LoginPageParts.h"

AccountLoginWidget::AccountLoginWidget(QWidget *parent) : QWidget(parent) {
    setObjectName("AccountLoginWidget");
    m_accountEdit = new AccountLineEditFrame(this);
    LoginPageParts::setupField(m_accountEdit, "login_user", tr("placeholder_enter_phone_number"));
    m_accountEdit->getLineEdit()->setObjectName("accountEdit");
    m_pwdEdit = new PwdLineEditFrame(this);
    LoginPageParts::setupField(m_pwdEdit, "login_pwd", tr("placeholder_enter_password"));
    m_pwdEdit->getLineEdit()->setObjectName("passwordEdit");
    m_loginBtn = LoginPageParts::makeMainButton(tr("btn_link_text_log_in"), this);
    m_loginBtn->setObjectName("signInButton");
    m_forgetBtn = new BasicPushButton(this);
    m_forgetBtn->setText(tr("btn_link_text_forget_password"), 3);
    m_forgetBtn->setFontPixelSize(14);
    m_forgetBtn->setFixedHeight(16);
    m_signUpBtn = LoginPageParts::makeLink(tr("btn_text_sign_up"), this);
    m_qrBtn = new IconButton(this);
    m_qrBtn->setObjectName("qrButton");
    m_qrBtn->setIconNames("login_qr", QString());
    m_qrBtn->setFixedSize(30, 30);
    m_qrBtn->setIconSize(26, 26);
    m_qrBtn->setToolTip(tr("alt_text_scan_code"));
    m_rememberBox = new IconButton(this);
    m_rememberBox->setObjectName("rememberBox");
    m_rememberBox->setText(tr("form_item_value_checkbox_remember_password"));
    m_rememberBox->setIconNames("btn_unchecked", "btn_checkedBox");
    m_rememberBox->setIconSize(14, 14);
    m_rememberBox->setCheckable(true);
    m_rememberBox->setFixedHeight(16);
    QString title = tr("article_title_login_please");
    // A nonzero server type is marked in the title, so that nobody mistakes the test environment
    // for the normal one.
    if (ConfigManager::instance()->getServerType()) title += QStringLiteral("(测试环境)");
    m_titleLabel = LoginPageParts::makeTitle(title, this);
    m_accountError = LoginPageParts::makeErrorLabel(this);
    m_pwdError = LoginPageParts::makeErrorLabel(this);
    m_noAccountLabel = LoginPageParts::makeSmallLabel(tr("text_no_account"), this);
    m_serverLabel = new QLabel(this);
    m_serverLabel->setObjectName("serverLabel");
    m_serverLabel->setAlignment(Qt::AlignCenter);
    m_serverLabel->setStyleSheet("QLabel{font-size:12px;color:#FF2C2C}");
    // This class neither fills nor shows the label after this; that is done from outside through
    // serverLabel().
    m_serverLabel->hide();

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->setContentsMargins(46, 46, 46, 46);
    layout->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_serverLabel);
    layout->addStretch();
    layout->addWidget(m_accountEdit);
    layout->addWidget(m_accountError);
    layout->addWidget(m_pwdEdit);
    layout->addWidget(m_pwdError);
    auto *rememberRow = new QHBoxLayout;
    rememberRow->setContentsMargins(3, 0, 10, 0);
    rememberRow->setSpacing(0);
    rememberRow->addWidget(m_rememberBox);
    rememberRow->addStretch();
    rememberRow->addWidget(m_forgetBtn);
    layout->addLayout(rememberRow);
    layout->addSpacing(20);
    layout->addWidget(m_qrBtn, 0, Qt::AlignCenter);
    layout->addSpacing(20);
    layout->addWidget(m_loginBtn, 0, Qt::AlignCenter);
    layout->addSpacing(10);
    auto *signUpRow = new QHBoxLayout;
    signUpRow->setContentsMargins(0, 0, 0, 0);
    signUpRow->setSpacing(2);
    signUpRow->addStretch();
    signUpRow->addWidget(m_noAccountLabel);
    signUpRow->addWidget(m_signUpBtn);
    signUpRow->addStretch();
    layout->addLayout(signUpRow);

    LoginPageParts::pressOnEnter(m_loginBtn, this);
    connect(m_loginBtn, &QPushButton::clicked, this, &AccountLoginWidget::onLoginBtnClicked);
    // The page doesn't switch pages itself: these three buttons only pass their click on as a
    // signal for the owner to act on.
    connect(m_qrBtn, &QPushButton::clicked, this, &AccountLoginWidget::sendQrLogin);
    connect(m_signUpBtn, &QPushButton::clicked, this, &AccountLoginWidget::sendRegister);
    connect(m_forgetBtn, &QPushButton::clicked, this, &AccountLoginWidget::sendRetPwd);
    // SdkManager is shared, and the signal doesn't say who started the sign-in, so the slot
    // answers each failure it reports.
    connect(SdkManager::instance(), &SdkManager::sendLoginFailed, this, &AccountLoginWidget::onLoginFailed);
}

QString AccountLoginWidget::accountError() const { return m_accountError->text(); }
QString AccountLoginWidget::passwordError() const { return m_pwdError->text(); }
QString AccountLoginWidget::titleText() const { return m_titleLabel->text(); }

void AccountLoginWidget::loadAccount() {
    m_accountError->clear();
    m_pwdError->clear();
    ConfigManager *config = ConfigManager::instance();
    m_accountEdit->setAccount(config->getUserAccount());
    m_rememberBox->setChecked(config->getPwdState());
    // A remembered password takes precedence: the account held by UserManager is used only with
    // the box unchecked, and then replaces the stored account set above. If neither applies, the
    // password field isn't touched.
    if (m_rememberBox->isChecked()) {
        // The field receives a masked form, so its text mustn't be sent as it stands;
        // onLoginBtnClicked passes it through resolveMaskedPassword first.
        m_pwdEdit->setText(config->getMaskedUserPwd());
    } else if (!UserManager::instance()->getAccount().isEmpty()) {
        m_accountEdit->setAccount(UserManager::instance()->getAccount());
        m_pwdEdit->setText(UserManager::instance()->getPassword());
    }
}

void AccountLoginWidget::onLoginBtnClicked() {
    ORV_ASSERT_GUI_THREAD();
    m_accountError->clear();
    m_pwdError->clear();
    // Comes before the field checks, so an empty form without a network gets the toast alone and
    // no error line.
    if (!NetworkManager::instance()->isOnline()) {
        TipToastTool::showTip(tr("toast_network_failed"), this);
        return;
    }
    const QString account = m_accountEdit->getText().trimmed();
    // Trimmed before the test below, so a password of blanks alone counts as empty.
    const QString password = m_pwdEdit->getText().trimmed();
    if (account.isEmpty()) {
        m_accountError->setText(tr("placeholder_enter_phone_number"));
        return;
    }
    if (password.isEmpty()) {
        m_pwdError->setText(tr("placeholder_enter_password"));
        return;
    }
    const QString sent = ConfigManager::instance()->resolveMaskedPassword(password);
    // The area code already carries its separator: "86-" and "5550100" are sent as "86-5550100".
    SdkManager::instance()->userLogin(m_accountEdit->getAreaCode() + account, sent);
}

void AccountLoginWidget::onLoginFinished() {
    ConfigManager *config = ConfigManager::instance();
    // The fields are read now, not at the click, so text edited in between would be what is saved.
    // getAccount is the counterpart of the setAccount call in loadAccount.
    config->setUserAccount(m_accountEdit->getAccount());
    const bool remember = m_rememberBox->isChecked();
    // Trimmed the same way as at the click, so that the password kept is the one that was entered
    // for this sign-in.
    if (remember) config->setUserPwd(m_pwdEdit->getText().trimmed());
    // Unchecked, the stored password goes too: the user declined to have it kept.
    config->setPwdState(remember);
}

QString AccountLoginWidget::fallbackFailureText(int errCode) {
    // A negative code counts as a failed request and its number isn't shown: -1 gives the network
    // text, while 500 is passed into the sign-in text.
    if (errCode < 0) return tr("toast_network_request_failed");
    return tr("toast_login_failed").arg(errCode);
}

void AccountLoginWidget::onLoginFailed(int errCode, QString msg) {
    // Qt widgets may be touched only on the GUI thread, so the signal has to be delivered there.
    ORV_ASSERT_GUI_THREAD();
    // These two codes have a field to blame: the page's own text goes under it, msg is ignored and
    // no toast appears. The lines stay until the next click or loadAccount clears them.
    if (errCode == 2004) {
        m_accountError->setText(tr("validate_text_account_not_exist"));
        return;
    }
    if (errCode == 2005) {
        m_pwdError->setText(tr("validate_text_password_incorrect"));
        return;
    }
    // A failure without a text of its own still tells the user something.
    TipToastTool::showTip(msg.isEmpty() ? fallbackFailureText(errCode) : msg, this);
}
