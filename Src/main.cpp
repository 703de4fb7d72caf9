/*
 * Runs the program's start in a fixed order: the switches are read and prepared before
 * QApplication exists, the instance guard is taken before the log opens, and finish receives the
 * event loop's result.
 */
#include <QApplication>
#include <QDebug>

#include "Application.h"

int main(int argc, char *argv[]) {
    const QStringList switches = Application::switchList(argc, argv);
    Application::prepare(switches);
    QApplication app(argc, argv);
    Application::setupApplication();
    Application application(switches);
    if (!application.acquireInstanceGuard()) return 1;  // another instance runs; nothing is logged or shown
    application.catchQuitSignals();
    application.startLog();
    qInfo() << "\n\n\n----------------------------- 程序启动 2.3.5.4 ---------------------------------------\n";
    application.start();
    qInfo() << "程序启动完成";
    return application.finish(app.exec());
}
