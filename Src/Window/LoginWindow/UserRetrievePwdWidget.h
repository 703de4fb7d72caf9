#pragma once

#include <QWidget>

class QLabel;
class AccountLineEditFrame;
class BasicPushButton;
class CheckCodeLineEdit;
class PwdLineEditFrame;

// Page 3 of the sign-in window: sets a new password with a verification code and hands the account back to the
// account page.
class UserRetrievePwdWidget : public QWidget {
    Q_OBJECT
public:
    explicit UserRetrievePwdWidget(QWidget *parent = nullptr);
    // Empties the four fields; the sign-in window calls it each time it opens the page.
    void resetPage();
    AccountLineEditFrame *accountField() const { return m_accountEdit; }
    CheckCodeLineEdit *codeField() const { return m_codeEdit; }
    PwdLineEditFrame *passwordField() const { return m_pwdEdit; }
    PwdLineEditFrame *repeatField() const { return m_repeatEdit; }
    BasicPushButton *mainButton() const { return m_saveBtn; }
    QString accountError() const;
    QString codeError() const;
    QString passwordError() const;
    QString repeatError() const;

signals:
    void sendAccountLogin();

public slots:
    void onCodeBtnClicked();
    void onSaveBtnClicked();
    void onRetVerifyCodeFinish();
    void onRetVerifyCodeFailed(int code, QString msg);
    void onRetFinish();
    void onRetFailed(int code, QString msg);

private:
    void clearErrors();

    AccountLineEditFrame *m_accountEdit;
    CheckCodeLineEdit *m_codeEdit;
    PwdLineEditFrame *m_pwdEdit;
    PwdLineEditFrame *m_repeatEdit;
    BasicPushButton *m_saveBtn;
    BasicPushButton *m_backBtn;
    QLabel *m_titleLabel;
    QLabel *m_accountError;
    QLabel *m_codeError;
    QLabel *m_pwdError;
    QLabel *m_repeatError;
};
