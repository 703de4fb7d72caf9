#include "Window/MainObject.h"

#include <QCoreApplication>
#include <QDebug>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Window/LoginWindow.h"
#include "Window/MainWindow.h"

MainObject::MainObject(QObject *parent) : QObject(parent) {
    connect(SdkManager::instance(), &SdkManager::sendLogout, this, &MainObject::onLogout);
    connect(SdkManager::instance(), &SdkManager::sendThirdLoginFinished, this, &MainObject::onLoginFinished);
    intoSystem();
}

MainObject::~MainObject() {
    delete m_loginWindow.data();
    delete m_mainWindow.data();
}

LoginWindow *MainObject::loginWindow() const { return m_loginWindow; }
MainWindow *MainObject::mainWindow() const { return m_mainWindow; }

void MainObject::intoSystem() {
    ORV_ASSERT_GUI_THREAD();
    qInfo() << "---------------";
    // Both are asked (and both log), as the sign-in state has two sources.
    const bool userLogin = UserManager::instance()->isLogin();
    const bool serverLogin = SdkManager::instance()->isLogin();
    if (userLogin && serverLogin) {
        qInfo() << "main";
        if (!m_mainWindow) m_mainWindow = new MainWindow;
        ConfigManager *config = ConfigManager::instance();
        const QRect rect = config->getWindowRect();
        if (config->getWindowType() == 0 && rect.isValid()) {
            m_mainWindow->setGeometry(rect);
            m_mainWindow->show();
        } else {
            m_mainWindow->showMaximized();
        }
        if (m_loginWindow) {
            m_loginWindow->disconnect(this);
            m_loginWindow->deleteLater();
            m_loginWindow = nullptr;
        }
        return;
    }
    qInfo() << "login";
    if (!m_loginWindow) {
        m_loginWindow = new LoginWindow;
        connect(m_loginWindow, &LoginWindow::sendClose, this, &MainObject::onLoginClose);
    }
    m_loginWindow->show();
}

void MainObject::onLoginClose(bool loginFinish) {
    ORV_ASSERT_GUI_THREAD();
    if (loginFinish) return;
    if (m_loginWindow) m_loginWindow->hide();
    QCoreApplication::exit(0);
}

void MainObject::onLoginFinished() {
    ORV_ASSERT_GUI_THREAD();
    if (m_loginWindow && m_loginWindow->isVisible()) intoSystem();
}

void MainObject::onLogout() {
    ORV_ASSERT_GUI_THREAD();
    DeviceManager::release();
    GroupManager::release();
    if (m_mainWindow) {
        m_mainWindow->deleteLater();
        m_mainWindow = nullptr;
    }
    intoSystem();
}
