#pragma once
// The start of the end-to-end runs over the real stack: the fake cloud answering for a compact account, the program
// in English, signed in through the sign-in window with its main window built and the account's devices loaded.
#include <QElapsedTimer>
#include <QTranslator>

#include "Manager/ConfigManager.h"
#include "Manager/DeviceManager.h"
#include "Manager/SdkManager.h"
#include "Window/LoginWindow/LoginWindow.h"
#include "Window/MainObject.h"
#include "Window/MainWindow.h"
#include "real_stack.h"

namespace e2esignin {

// Scripts the account, points the program at the cloud, makes the program and signs in; the main object (null when
// a step failed). `lastDevice` names a device whose name shows that the account has loaded.
inline MainObject *signIn(realstack::Cloud &cloud, QTranslator &translator, const QString &accountFile,
                          const QString &token, const QString &account, const QString &password,
                          const QString &lastDevice, const QString &lastName) {
    if (!cloud.scriptAccount(accountFile, token)) return nullptr;
    cloud.pointAtIt();
    ConfigManager::instance()->setSystemLanguage(2);
    if (!translator.load(":/Trans/Translation/language_en.qm")) return nullptr;
    QCoreApplication::installTranslator(&translator);
    SdkManager::instance()->initSdk();
    auto *main = new MainObject;
    if (!main->loginWindow() || !QTest::qWaitForWindowExposed(main->loginWindow()) ||
        !realstack::typeSignIn(main->loginWindow(), account, password))
        return main;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 &&
           !(main->mainWindow() && main->mainWindow()->isVisible() && main->mainWindow()->isReady() &&
             SdkManager::instance()->isLogin() && DeviceManager::instance()->getDeviceName(lastDevice) == lastName))
        QTest::qWait(50);
    if (main->mainWindow()) main->mainWindow()->resize(1600, 900);
    return main;
}

inline bool signedIn(MainObject *main) {
    return main && main->mainWindow() && main->mainWindow()->isReady() && SdkManager::instance()->isLogin();
}

}  // namespace e2esignin
