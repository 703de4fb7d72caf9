#pragma once

#include <QObject>
#include <QPointer>

class LoginWindow;
class MainWindow;

// The spine of the program's windows: shows the main window when an account is signed in and the server says so,
// else the sign-in window; moves between the two on sign-in and sign-out and ends the program when the sign-in
// window is closed without signing in.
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
