/*
 * Helpers for the tests: screenshots, small files, emptying the test's home folders, and running
 * the same executable again as a child. For the last, registerChild() fills a map by name,
 * startChild() passes a marker and a name on the command line, and dispatchChild() in the new
 * process looks that name up and runs it. Registration must therefore come before dispatch in the
 * child.
 */
#include "orvtest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include "Utils/ResUtils.h"

namespace orvtest {

namespace {
QMap<QString, ChildMain> &children() {
    // Built on first use, so an entry can be registered even during static initialisation.
    static QMap<QString, ChildMain> map;
    return map;
}
}  // namespace

QString shot(QWidget *widget, const QString &name) {
    QString dir = qEnvironmentVariable("ORV_SCREENSHOT_DIR");
    if (dir.isEmpty()) dir = QDir::tempPath() + "/orvelpro-screenshots";
    QDir().mkpath(dir);
    const QString path = dir + "/" + name + ".png";
    return widget->grab().save(path) ? path : QString();
}

void registerChild(const QString &name, ChildMain entry) { children().insert(name, std::move(entry)); }

int dispatchChild(int argc, char **argv, bool *handled) {
    *handled = false;
    // For "exe --orv-child NAME a b" the entry gets {a, b}; with handled left false, the returned
    // 0 means nothing.
    if (argc < 3 || QString::fromLocal8Bit(argv[1]) != "--orv-child") return 0;
    *handled = true;
    const QString name = QString::fromLocal8Bit(argv[2]);
    QStringList args;
    for (int i = 3; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    // Checked first because operator[] would insert an empty function, and calling that throws.
    // handled is already true, so the caller exits with 2 instead of running the tests.
    if (!children().contains(name)) {
        fprintf(stderr, "no child entry %s\n", qPrintable(name));
        return 2;
    }
    return children()[name](args);
}

QProcess *startChild(const QString &name, const QStringList &args, const QProcessEnvironment &env) {
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);  // a child's stderr is the log's, not its answer
    process->start(QCoreApplication::applicationFilePath(), QStringList{"--orv-child", name} + args);
    process->waitForStarted();
    // The caller owns the process and must delete it, as runChild() does.
    return process;
}

int runChild(const QString &name, const QStringList &args, const QProcessEnvironment &env, int timeout_ms,
             QByteArray *output) {
    QProcess *process = startChild(name, args, env);
    const bool finished = process->waitForFinished(timeout_ms);
    // Read before the kill below, so a child that timed out still hands over what it had printed.
    if (output) *output = process->readAll();
    int code = -1;
    if (finished && process->exitStatus() == QProcess::NormalExit) code = process->exitCode();
    // Waits after the kill so that the QProcess is not deleted while its child still runs.
    if (!finished) process->kill(), process->waitForFinished();
    delete process;
    return code;
}

void setIdentity() {
    QCoreApplication::setOrganizationName("Tamsa");
    QCoreApplication::setApplicationName("OrvelPro");
    QCoreApplication::setApplicationVersion("2.3.5.4");
    ResUtils::initStateNames();
}

void clearHome() {
    for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "HOME"}) {
        const QString dir = qEnvironmentVariable(var);
        // Only the folders the runner made for this test.
        if (!dir.contains("/orvtest-")) continue;
        QDir d(dir);
        for (const QFileInfo &e : d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            // A link to a folder is removed as a link, leaving the contents of its target alone.
            if (e.isDir() && !e.isSymLink())
                QDir(e.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(e.absoluteFilePath());
        }
    }
}

QString readFile(const QString &path) {
    QFile f(path);
    // A file that can't be opened reads the same as an empty one.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(f.readAll());
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

QString sourcePath(const QString &relative) { return QStringLiteral(ORV_SOURCE_DIR) + "/" + relative; }

}  // namespace orvtest
