/*
 * Switches the program between the sign-in window and the main window. intoSystem() picks and
 * builds the right one; the sign-in window's sendClosed and SdkManager's sendLogout lead back into
 * it through onLoginClose() and onLogout(). These two handlers hide the old window and clear its
 * member before calling intoSystem(), then delete the window later from the event loop. The
 * members are weak pointers, so a window deleted elsewhere reads as null here.
 */
#include "Window/MainObject.h"

#include <QCoreApplication>
#include <QDebug>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "Manager/RecordPlayVideoManager.h"
#include "Manager/SdkManager.h"
#include "Manager/UserManager.h"
#include "Utils/GuiThread.h"
#include "Window/LoginWindow/LoginWindow.h"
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
        m_mainWindow = new MainWindow;
        // MainWindow::closeEvent() writes both values: type 1 when maximised, else type 0 with the
        // geometry. With type 0 and no valid rectangle, the window opens maximised.
        ConfigManager *config = ConfigManager::instance();
        const QRect rect = config->getWindowRect();
        // Every stored type but 0 means maximised.
        if (config->getWindowType() == 0 && rect.isValid()) {
            m_mainWindow->show();
            m_mainWindow->resize(rect.size());
            m_mainWindow->move(rect.topLeft());
        } else {
            m_mainWindow->showMaximized();
        }
        // Already null when onLoginClose() is the caller, as that one deletes its window itself.
        if (m_loginWindow) {
            m_loginWindow->deleteLater();
            m_loginWindow = nullptr;
        }
        return;
    }
    qInfo() << "login";
    m_loginWindow = new LoginWindow;
    m_loginWindow->show();
    connect(m_loginWindow, &LoginWindow::sendClosed, this, &MainObject::onLoginClose);
    if (m_mainWindow) {
        m_mainWindow->deleteLater();
        m_mainWindow = nullptr;
    }
}

void MainObject::onLoginClose(bool loginFinish) {
    ORV_ASSERT_GUI_THREAD();
    LoginWindow *old = m_loginWindow;
    if (old) {
        // Cut first, so that a sendClosed raised by the close() below can't enter this slot again.
        disconnect(old, &LoginWindow::sendClosed, this, &MainObject::onLoginClose);
        old->hide();
        m_loginWindow = nullptr;
    }
    if (loginFinish) {
        intoSystem();
        // Later, not at once: the old window's own sign-in handler, which emitted sendClosed, is still running.
        if (old) old->deleteLater();
        return;
    }
    if (old) {
        old->close();
        old->deleteLater();
        QCoreApplication::exit(0);
    }
}

void MainObject::onLoginFinished() {
    ORV_ASSERT_GUI_THREAD();
    if (m_loginWindow) m_loginWindow->onLoginFinished();
}

void MainObject::onLogout() {
    ORV_ASSERT_GUI_THREAD();
    if (!m_mainWindow) return;
    MainWindow *old = m_mainWindow;
    old->hide();
    // Cleared before intoSystem(), which would otherwise treat the old window as its own to
    // delete.
    m_mainWindow = nullptr;
    intoSystem();
    old->deleteLater();
    GroupManager::release();
    DeviceManager::release();
    RecordPlayVideoManager::destroyInstance();
}
