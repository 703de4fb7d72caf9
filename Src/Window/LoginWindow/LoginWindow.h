#pragma once

#include <QWidget>

class QStackedWidget;
class AccountLoginWidget;
class IconButton;
class QrLoginWidget;
class UserRegisterWidget;
class UserRetrievePwdWidget;

// The small frameless window shown while no account is signed in: a close button over a stack of the account, QR,
// registration and password retrieval pages. sendClosed(true) means signed in, false that the user closed it.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    enum Page { AccountPage = 0, QrPage = 1, RegisterPage = 2, RetrievePage = 3 };

    explicit LoginWindow(QWidget *parent = nullptr);
    int currentPage() const;
    AccountLoginWidget *accountPage() const { return m_accountPage; }
    QrLoginWidget *qrPage() const { return m_qrPage; }
    UserRegisterWidget *registerPage() const { return m_registerPage; }
    UserRetrievePwdWidget *retrievePage() const { return m_retrievePage; }
    IconButton *closeButton() const { return m_closeBtn; }
    // The server line under the account page's title; "" while the server is reached.
    QString serverText() const;
    static void setSystemMoveAllowed(bool allowed);

signals:
    void sendClosed(bool loginFinished);

public slots:
    void onCloseBtnClicked();
    void onLoginFinished();
    void onNetStateChange(bool online);
    void onQrLogin();
    void onAccountLogin();
    void onRegister();
    void onRetPwd();

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void checkServer();

    IconButton *m_closeBtn;
    QStackedWidget *m_pageStack;
    AccountLoginWidget *m_accountPage;
    QrLoginWidget *m_qrPage;
    UserRegisterWidget *m_registerPage;
    UserRetrievePwdWidget *m_retrievePage;
    const int m_shadowWidth = 5;
    bool m_mousePressed = false;
    QPoint m_lastMousePos;
    qint64 m_startMs = 0;
};
