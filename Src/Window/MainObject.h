#pragma once

#include <QObject>
#include <QPointer>

class LoginWindow;
class MainWindow;

// Decides the first window: the main window when a user is signed in and the server says so, else the sign-in
// window; a sign-in that finishes while the sign-in window shows leads to the main window.
class MainObject : public QObject {
    Q_OBJECT
public:
    explicit MainObject(QObject *parent = nullptr);
    ~MainObject() override;
    void intoSystem();
    LoginWindow *loginWindow() const;
    MainWindow *mainWindow() const;

public slots:
    void onLoginClose(bool loginFinish);
    void onLoginFinished();
    void onLogout();

private:
    QPointer<LoginWindow> m_loginWindow;
    QPointer<MainWindow> m_mainWindow;
};
