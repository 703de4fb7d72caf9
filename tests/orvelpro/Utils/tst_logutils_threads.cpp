// Four threads logging at once: every line lands whole (run under TSan too).
#include <QRegularExpression>
#include <cstdio>
#include <thread>

#include "Utils/LogUtils.h"
#include "orvtest.h"

class TestLogThreads : public QObject {
    Q_OBJECT
private slots:
    void fourThreadsLoseNoLine() {
        orvtest::clearHome();
        // 100,000 lines would flood the test's output: stderr's copy is not what is judged here.
        std::freopen("/dev/null", "w", stderr);
        LogUtils *log = LogUtils::instance();
        log->start();
        const int perThread = qEnvironmentVariableIsSet("ORV_TSAN") ? 2500 : 25000;
        // std::thread, whose start and join ThreadSanitizer sees (Qt's own threads synchronise inside Qt).
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([t, perThread] {
                for (int i = 0; i < perThread; ++i) {
                    if (i % 100 == 0)
                        LogUtils::writeLibraryLine(1, QString("[2024-01-01 00:00:00] [info] [lib %1] x\n").arg(t));
                    else
                        qInfo("thread %d line %d", t, i);
                }
            });
        }
        for (std::thread &t : threads) t.join();
        const QString path = log->currentFilePath();
        log->stop();
        const QStringList lines = orvtest::readFile(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4 * perThread);
        const QRegularExpression pattern(
            "^\\[\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(:\\d{3})?\\] \\[info\\] \\[\\S+ \\d+\\] ");
        for (const QString &line : lines) QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    }
};

ORV_QTEST_MAIN(TestLogThreads)
#include "tst_logutils_threads.moc"
