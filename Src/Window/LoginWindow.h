#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

// The sign-in window as far as a person signs in with it: account, password (hidden), a sign-in button, the refusal
// line and a line shown while the server can't be reached. The sign-in pages replace its content.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    QString statusText() const;
    QString errorText() const;
    QString serverText() const;

signals:
    void sendClose(bool loginFinish);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void onSignIn();
    void onLoginFailed(int code, const QString &message);
    void checkServer();

    QLabel *m_status;
    QLineEdit *m_account;
    QLineEdit *m_password;
    QPushButton *m_signIn;
    QLabel *m_error;
    QLabel *m_server;
    qint64 m_startMs = 0;
    bool m_loginFinished = false;
};
