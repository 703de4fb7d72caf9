// orvelpro's log from four threads, beside the plain baseline of one QTextStream under a QMutex writing the same
// lines. Goal: at least 100,000 lines a second, within 2x the baseline.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

#include "Utils/LogUtils.h"

namespace {

// Two benchmarks push the same message from kThreads threads, one through qInfo with LogUtils
// running, the other through a shared text stream. In both, thread 0 alone sets up and tears down
// what the threads share, relying on the library's barriers at the start and end of the timed
// loop. main must set g_home and the config folder before either runs.
constexpr int kThreads = 4;
QTemporaryDir *g_home = nullptr;

void BM_LogUtils(benchmark::State &state) {
    if (state.thread_index() == 0) LogUtils::instance()->start();
    int i = 0;
    for (auto _ : state) qInfo("device %s status %d changed", "ABCD-000123", ++i);
    // Each thread reports its own count and the library adds them up, so the rate covers all four
    // threads.
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) LogUtils::instance()->stop();
}

QMutex g_mutex;
QFile *g_file = nullptr;
QTextStream *g_stream = nullptr;

void BM_Baseline(benchmark::State &state) {
    if (state.thread_index() == 0) {
        g_file = new QFile(g_home->filePath("baseline.log"));
        g_file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
        g_stream = new QTextStream(g_file);
        g_stream->setCodec("UTF-8");
    }
    int i = 0;
    for (auto _ : state) {
        // The line is built outside the lock, so the threads queue only for the write.
        const QString line = QStringLiteral("[%1] [info] [%2 %3] %4\n")
                                 .arg(QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss:zzz"), "bench",
                                      QString::number(42), QString::asprintf("device %s status %d changed",
                                                                             "ABCD-000123", ++i));
        QMutexLocker lock(&g_mutex);
        *g_stream << line;
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // The stream goes first: its destructor flushes buffered text into the file, which must
        // still exist.
        delete g_stream;
        delete g_file;
    }
}

}  // namespace

// Real time includes waiting for locks, which CPU time would hide.
BENCHMARK(BM_LogUtils)->Threads(kThreads)->UseRealTime();
BENCHMARK(BM_Baseline)->Threads(kThreads)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    g_home = &home;
    qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
    QCoreApplication::setOrganizationName("Tamsa");
    QCoreApplication::setApplicationName("OrvelPro");
    std::freopen("/dev/null", "w", stderr);  // the log's stderr copy is not what is measured
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
