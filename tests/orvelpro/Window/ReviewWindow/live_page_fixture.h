#pragma once
// What the live page's tests share: the English texts, and the basic account of the SDK double with fresh models
// and folders and its two cameras C1 and C2 online.
#include <QCoreApplication>
#include <QTranslator>

#include "Manager/DeviceManager.h"
#include "Manager/GroupManager.h"
#include "double_stack.h"
#include "orvtest.h"

namespace livepage {

inline bool installEnglish() {
    static QTranslator english;
    if (!english.load(":/Trans/Translation/language_en.qm")) return false;
    QCoreApplication::installTranslator(&english);
    return true;
}

inline void resetAccount() {
    orvtest::clearHome();
    nqd::clearDevices();
    stack::loadBasicAccount();
    GroupManager::release();
    DeviceManager::release();
    for (const char *id : {"C1", "C2"}) DeviceManager::instance()->onDeviceStateChange(id, 1);
}

}  // namespace livepage
