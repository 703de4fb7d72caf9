/*
 * Compares the calling thread with the application object's thread and counts mismatches
 * atomically, since several threads may report at once.
 */
#include "Utils/GuiThread.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

QAtomicInt GuiThread::s_violations;

bool GuiThread::isGuiThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    // Without an application object this is false, so check() counts a violation then too.
    return app && QThread::currentThread() == app->thread();
}

void GuiThread::check(const char *function) {
    if (isGuiThread()) return;
    s_violations.fetchAndAddRelaxed(1);
    qCritical() << "not on the GUI thread:" << function;
}

int GuiThread::violations() { return s_violations.loadRelaxed(); }
void GuiThread::resetViolations() { s_violations.storeRelaxed(0); }
