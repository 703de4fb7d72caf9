#pragma once

#include <QWidget>

class QLabel;
class AccountLineEditFrame;
class BasicPushButton;
class CheckCodeLineEdit;
class PwdLineEditFrame;

// Page 2 of the sign-in window: creates an account from a phone number or e-mail address, a verification code and a
// password, then signs in with it.
class UserRegisterWidget : public QWidget {
    Q_OBJECT
public:
    explicit UserRegisterWidget(QWidget *parent = nullptr);
    AccountLineEditFrame *accountField() const { return m_accountEdit; }
    CheckCodeLineEdit *codeField() const { return m_codeEdit; }
    PwdLineEditFrame *passwordField() const { return m_pwdEdit; }
    BasicPushButton *mainButton() const { return m_regBtn; }
    QString accountError() const;
    QString codeError() const;
    QString passwordError() const;

signals:
    void sendAccountLogin();

public slots:
    void onCodeBtnClicked();
    void onRegBtnClicked();
    void onRegisterVerifyCodeFinish();
    void onRegisterVerifyCodeFailed(int code, QString msg);
    void onRegisterFinish();
    void onRegisterFailed(int code, QString msg);

private:
    void clearErrors();

    AccountLineEditFrame *m_accountEdit;
    CheckCodeLineEdit *m_codeEdit;
    PwdLineEditFrame *m_pwdEdit;
    BasicPushButton *m_backBtn;
    BasicPushButton *m_regBtn;
    QLabel *m_titleLabel;
    QLabel *m_accountError;
    QLabel *m_codeError;
    QLabel *m_pwdError;
    // What the last registration sent, so the sign-in after it uses exactly that.
    QString m_registeredAccount;
    QString m_registeredPassword;
};
