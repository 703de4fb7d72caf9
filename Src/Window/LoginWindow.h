#pragma once

#include <QWidget>

class QLabel;

// The sign-in window as far as start-up needs it: title, one status line and the close signal. The sign-in pages
// replace its content.
class LoginWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);
    QString statusText() const;

signals:
    void sendClose(bool loginFinish);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_status;
    bool m_loginFinished = false;
};
