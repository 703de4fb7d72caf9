// The log's rules: file choice, rotation, expiry, line form, what is dropped, and lines that must survive a crash.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "Manager/ConfigManager.h"
#include "Utils/LogUtils.h"
#include "orvtest.h"

namespace {

// Checks LogUtils from outside, by preparing files under the log folder, calling it, and reading
// names and text back from disk. Paths are built from the configured folder plus today's date, so
// prepared files and the log's own files land in the same day folder. The tests share one LogUtils
// instance, which is why it is stopped around each of them. Static calls cover file choice, expiry
// and name shortening, while started sessions cover rotation and line form. The fatal case runs in
// a child process, since it ends the process that logs it.
QString logDir() { return ConfigManager::instance()->getAppConfigPath() + "/log/"; }
QString dayDir() { return logDir() + QDate::currentDate().toString("yyyyMMdd"); }

// Gives a file any length through resize, without writing the bytes, so the cases of several MiB
// stay quick. The folder is made first because opening a file for writing does not create its
// parents.
void makeFile(const QString &path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.resize(bytes);
}

// Matches a start such as "[2024-05-06 07:08:09:123] [info] [main 12] ". The name part is \S*,
// which may be empty, so a line without a function, "[ 42] ", still passes.
const QRegularExpression kLinePattern(
    "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d:\\d{3}\\] \\[(info|warning|error|fatal)\\] \\[\\S* \\d+\\] ");

}  // namespace

class TestLogUtils : public QObject {
    Q_OBJECT
public:
    TestLogUtils() {
        // qFatal aborts the process, so the return after it is not reached and only exists to give
        // the lambda its int result.
        orvtest::registerChild("fatal", [](const QStringList &) {
            LogUtils::instance()->start();
            qInfo() << "the line before";
            qFatal("the fatal line");
            return 0;
        });
    }

private slots:
    void init() {
        // The writer is closed before the home is cleared, so no session from an earlier test goes
        // on into the new folder.
        LogUtils::instance()->stop();
        orvtest::clearHome();
    }
    void cleanup() { LogUtils::instance()->stop(); }

    void fileChoice_data() {
        QTest::addColumn<QStringList>("existing");  // "name:bytes"
        QTest::addColumn<QString>("chosen");
        QTest::newRow("empty day") << QStringList() << "log_0.log";
        // As text "log_2" sorts after "log_10"; as numbers 10 is greater than 2, so log_10.log is
        // continued.
        QTest::newRow("numbers compare as integers") << QStringList{"log_2.log:10", "log_10.log:10"}
                                                     << "log_10.log";
        // 4 MiB is 4 * 1024 * 1024 = 4194304 bytes, so this file is one byte short of the limit.
        QTest::newRow("one byte under 4 MiB goes on") << QStringList{"log_3.log:4194303"} << "log_3.log";
        QTest::newRow("4 MiB starts the next") << QStringList{"log_3.log:4194304"} << "log_4.log";
        // The 7 of x_7.txt is the highest number found, and "notes" has none to offer. The size of
        // one byte is under the limit, so the answer keeps 7 although log_7.log does not exist
        // yet.
        QTest::newRow("other names count by their last number") << QStringList{"x_7.txt:1", "notes:1"}
                                                                << "log_7.log";
    }
    void fileChoice() {
        QFETCH(QStringList, existing);
        QFETCH(QString, chosen);
        for (const QString &e : existing) makeFile(dayDir() + "/" + e.section(':', 0, 0), e.section(':', 1).toLongLong());
        QCOMPARE(LogUtils::currentLogFilePath(logDir()), dayDir() + "/" + chosen);
    }

    void expiredAndForeignFoldersGoFilesStay() {
        const QDate today = QDate::currentDate();
        // The two dates sit on either side of the limit: a folder 30 days old stays, one of 31
        // days goes.
        const QString keep30 = today.addDays(-30).toString("yyyyMMdd");
        const QString drop31 = today.addDays(-31).toString("yyyyMMdd");
        for (const QString &d : {keep30, drop31, QString("backup"), today.toString("yyyyMMdd")})
            makeFile(logDir() + d + "/log_0.log", 3);
        makeFile(logDir() + "keep.txt", 3);
        LogUtils::removeExpiredLogs(logDir());
        QVERIFY(QFileInfo::exists(logDir() + keep30));
        QVERIFY(!QFileInfo::exists(logDir() + drop31));
        QVERIFY(!QFileInfo::exists(logDir() + "backup"));
        QVERIFY(QFileInfo::exists(logDir() + today.toString("yyyyMMdd")));
        QVERIFY(QFileInfo::exists(logDir() + "keep.txt"));
    }

    void sizeCheckRotatesOnlyAbove5MiB() {
        LogUtils *log = LogUtils::instance();
        log->start();
        qInfo() << "first";
        log->flush();
        const QString first = log->currentFilePath();
        QCOMPARE(QFileInfo(first).fileName(), QString("log_0.log"));
        // 5242880 is 5 * 1024 * 1024. Exactly that size keeps the file, and the one byte more set
        // below moves the log on to log_1.log.
        QFile(first).resize(5242880);
        log->checkSize();
        QCOMPARE(log->currentFilePath(), first);
        QFile(first).resize(5242881);
        log->checkSize();
        QCOMPARE(QFileInfo(log->currentFilePath()).fileName(), QString("log_1.log"));
        // The same through the timer, with the interval shortened.
        log->stop();
        log->setSizeCheckInterval(20);
        log->start();
        QCOMPARE(QFileInfo(log->currentFilePath()).fileName(), QString("log_1.log"));  // small: goes on
        QFile(log->currentFilePath()).resize(5242881);
        QTRY_COMPARE(QFileInfo(log->currentFilePath()).fileName(), QString("log_2.log"));
        log->setSizeCheckInterval(600000);
    }

    void lineRules() {
        LogUtils *log = LogUtils::instance();
        log->start();
        qDebug() << "a debug line";
        // The dropped prefix is compared with its case: capital "Corrupt" is filtered out, while
        // the next line with a small c is written.
        qInfo("Corrupt JPEG data: 12 extraneous bytes");
        qInfo("corrupt JPEG data is kept");
        qWarning("a warning");
        LogUtils::writeLibraryLine(0, "library debug line\n");
        // A library line brings its own stamp, level and source, and must be written unchanged.
        // Its stamp has no milliseconds, so the loop at the end leaves lines starting with "[2024"
        // out of the pattern check.
        LogUtils::writeLibraryLine(2, "[2024-01-01 00:00:00] [warning] [lib 7] library line\n");
        QMessageLogContext noFunction(nullptr, 42, nullptr, nullptr);
        LogUtils::messageHandler(QtInfoMsg, noFunction, "no function");
        log->flush();
        const QString text = orvtest::readFile(log->currentFilePath());
        QVERIFY(!text.contains("a debug line"));
        QVERIFY(!text.contains("Corrupt JPEG data"));
        QVERIFY(text.contains("corrupt JPEG data is kept"));
        QVERIFY(!text.contains("library debug line"));
        QVERIFY(text.contains("\n[2024-01-01 00:00:00] [warning] [lib 7] library line\n"));
        QVERIFY(text.contains("] [warning] [TestLogUtils::lineRules "));
        QVERIFY(QRegularExpression("\\] \\[info\\] \\[ 42\\] no function\\n").match(text).hasMatch());
        QCOMPARE(LogUtils::shortFunctionName("void DeviceInfo::clearSubDevice()"), QString("DeviceInfo::clearSubDevice"));
        QCOMPARE(LogUtils::shortFunctionName("int main(int, char**)"), QString("main"));
        QCOMPARE(LogUtils::shortFunctionName(nullptr), QString());
        QCOMPARE(LogUtils::levelName(QtCriticalMsg), QString("error"));
        for (const QString &line : text.split('\n', Qt::SkipEmptyParts))
            if (!line.startsWith("[2024")) QVERIFY2(kLinePattern.match(line).hasMatch(), qPrintable(line));
    }

    void startTwiceKeepsTheFirstWriterStopTwiceIsHarmless() {
        LogUtils *log = LogUtils::instance();
        log->start();
        const QString path = log->currentFilePath();
        log->start();
        QCOMPARE(log->currentFilePath(), path);
        log->stop();
        log->stop();
        QVERIFY(!log->isStarted());
    }

    void fatalLineAndTheOneBeforeReachTheFile() {
        QByteArray output;
        // The abort shows up as -1 in place of the 0 the child's handler would return.
        QCOMPARE(orvtest::runChild("fatal", {}, QProcessEnvironment::systemEnvironment(), 20000, &output), -1);
        const QString text = orvtest::readFile(dayDir() + "/log_0.log");
        QVERIFY2(text.contains("] [info] [") && text.contains("the line before"), qPrintable(text));
        QVERIFY2(text.contains("] [fatal] [") && text.contains("the fatal line"), qPrintable(text));
    }
};

ORV_QTEST_MAIN(TestLogUtils)
#include "tst_logutils.moc"
