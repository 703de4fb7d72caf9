// A 10,000-entry device.data written and read back by orvelpro, beside jq reformatting the same file
// (jq -S --indent 4 . device.data > /dev/null). Goal: within 2x jq.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include "Utils/FileUtils.h"
#include "Utils/JsonUtils.h"

namespace {

// Points at the directory object on main's stack, so it is usable only while main runs; that
// object removes the files when it is destroyed.
QTemporaryDir *g_dir = nullptr;

QMap<QString, int> devices() {
    QMap<QString, int> map;
    // Zero padding keeps the keys equal in width, so the map's string order matches the numeric
    // order. Entry 42 is DEV000042-ABCDEF with value 1000 + 42 % 20 = 1002.
    for (int i = 0; i < 10000; ++i) map.insert(QString("DEV%1-ABCDEF").arg(i, 6, 10, QChar('0')), 1000 + i % 20);
    return map;
}

void BM_WriteAndRead(benchmark::State &state) {
    const QMap<QString, int> map = devices();
    const QString path = g_dir->filePath("device.data");
    for (auto _ : state) {
        FileUtils::write(path, JsonUtils::writeDeviceData(map));
        benchmark::DoNotOptimize(JsonUtils::readDeviceData(FileUtils::read(path)).size());
    }
}

void BM_JqBaseline(benchmark::State &state) {
    const QString path = g_dir->filePath("device.data");
    // Writes its own input, so this benchmark also works when a filter leaves the other one out.
    FileUtils::write(path, JsonUtils::writeDeviceData(devices()));
    for (auto _ : state) {
        QProcess jq;
        jq.setStandardOutputFile(QProcess::nullDevice());
        jq.start("jq", {"-S", "--indent", "4", ".", path});
        // Waiting here keeps jq's start, run and exit inside the timed iteration.
        jq.waitForFinished();
    }
}

}  // namespace

BENCHMARK(BM_WriteAndRead)->Unit(benchmark::kMillisecond)->UseRealTime();
// jq works in a child process, whose CPU time does not count as this process's own, so both
// benchmarks are compared by wall time.
BENCHMARK(BM_JqBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    g_dir = &dir;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});  // no per-write lines
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
