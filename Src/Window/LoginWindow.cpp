#include "Window/LoginWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "Utils/ResUtils.h"

LoginWindow::LoginWindow(QWidget *parent) : QWidget(parent) {
    setObjectName("LoginWindow");
    setWindowTitle(tr("login_window_title"));
    setFixedSize(880, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 40, 40, 40);
    auto *logo = new QLabel(this);
    logo->setPixmap(ResUtils::getIconPixmap("app_logo").scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(tr("login_window_title"), this);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size:28px; color:%1;").arg(ResUtils::getColor(1).name()));
    m_status = new QLabel(tr("login_text_status_placeholder"), this);
    m_status->setObjectName("statusLabel");
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setStyleSheet(QStringLiteral("font-size:16px; color:%1;").arg(ResUtils::getColor(4).name()));
    layout->addStretch(1);
    layout->addWidget(logo);
    layout->addSpacing(16);
    layout->addWidget(title);
    layout->addSpacing(12);
    layout->addWidget(m_status);
    layout->addStretch(2);
}

QString LoginWindow::statusText() const { return m_status->text(); }

void LoginWindow::closeEvent(QCloseEvent *event) {
    emit sendClose(m_loginFinished);
    event->accept();
}
