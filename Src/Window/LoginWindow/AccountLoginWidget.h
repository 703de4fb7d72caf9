#pragma once

#include <QWidget>

class QLabel;
class AccountLineEditFrame;
class BasicPushButton;
class IconButton;
class PwdLineEditFrame;

// Page 0 of the sign-in window: account and password, "Remember Password", links to the QR, registration and
// password retrieval pages.
class AccountLoginWidget : public QWidget {
    Q_OBJECT
public:
    explicit AccountLoginWidget(QWidget *parent = nullptr);
    // Fills the fields from the remembered account, or from the account another page handed over.
    void loadAccount();
    QString accountError() const;
    QString passwordError() const;
    QString titleText() const;
    AccountLineEditFrame *accountField() const { return m_accountEdit; }
    PwdLineEditFrame *passwordField() const { return m_pwdEdit; }
    IconButton *rememberBox() const { return m_rememberBox; }
    BasicPushButton *loginButton() const { return m_loginBtn; }
    // The line under the title that says the server can't be reached; hidden while it can.
    QLabel *serverLabel() const { return m_serverLabel; }
    // The text a failed sign-in shows when the library gave none.
    static QString fallbackFailureText(int errCode);

signals:
    void sendClosed(bool loginFinished);
    void sendQrLogin();
    void sendRegister();
    void sendRetPwd();

public slots:
    void onLoginBtnClicked();
    void onLoginFinished();
    void onLoginFailed(int errCode, QString msg);

private:
    AccountLineEditFrame *m_accountEdit;
    PwdLineEditFrame *m_pwdEdit;
    BasicPushButton *m_loginBtn;
    BasicPushButton *m_forgetBtn;
    BasicPushButton *m_signUpBtn;
    IconButton *m_qrBtn;
    IconButton *m_rememberBox;
    QLabel *m_titleLabel;
    QLabel *m_accountError;
    QLabel *m_pwdError;
    QLabel *m_noAccountLabel;
    QLabel *m_serverLabel;
};
