#pragma once

#include <QApplication>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>
#include <functional>

class QWidget;

namespace orvtest {

// grab() of the widget saved as build/screenshots/<test>/<name>.png; the path, or "" when it could not be saved.
QString shot(QWidget *widget, const QString &name);

// Child processes: a test registers named entry points; the same executable started with "--orv-child NAME ARGS"
// runs one of them instead of the tests (a fresh process for what must not share state, or may crash).
using ChildMain = std::function<int(const QStringList &args)>;
void registerChild(const QString &name, ChildMain entry);
int dispatchChild(int argc, char **argv, bool *handled);
// Runs a child to its end; its exit code, -1 when it crashed or did not finish within timeout_ms.
int runChild(const QString &name, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
             int timeout_ms = 30000, QByteArray *output = nullptr);
QProcess *startChild(const QString &name, const QStringList &args,
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// The identity main() sets, so the folders resolve as in the program.
void setIdentity();
// Removes everything under the test's XDG and HOME folders (between cases).
void clearHome();
QString readFile(const QString &path);
void writeFile(const QString &path, const QByteArray &bytes);
QString sourcePath(const QString &relative);

}  // namespace orvtest

// Like QTEST_MAIN with the program's identity and child dispatch.
#define ORV_QTEST_MAIN(TestClass)                                        \
    int main(int argc, char **argv) {                                    \
        QApplication app(argc, argv);                                    \
        orvtest::setIdentity();                                          \
        TestClass tc; /* registers the test's child entries */          \
        bool handled = false;                                            \
        const int childCode = orvtest::dispatchChild(argc, argv, &handled); \
        if (handled) return childCode;                                   \
        QTEST_SET_MAIN_SOURCE_PATH                                       \
        return QTest::qExec(&tc, argc, argv);                            \
    }
