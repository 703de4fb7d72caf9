// Start-up: from starting the program's process to the sign-in window's first paint (offscreen, the real class
// library and SDK, a sign-in host that refuses connections), beside a bare Qt program that shows one QWidget,
// both timed in the same run. Each sample is a fresh process in fresh HOME and XDG folders: this executable runs
// itself with "--child program" (the program's own start-up sequence, as main runs it) or "--child bare".
//
//   build/bench/bench_startup [--benchmark_repetitions=10 ...]
// The figure: the median of the program stays under 1 s and within 3x the bare median.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Application.h"

namespace {

const char *g_self = nullptr;

// Prints one line at the first paint of a window that passes the test, then leaves at once: what follows the
// first paint is not start-up.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(const char *className) : m_className(className) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && watched->inherits(m_className) &&
            static_cast<QWidget *>(watched)->isWindow()) {
            std::fputs("painted\n", stdout);
            std::fflush(stdout);
            std::_Exit(0);
        }
        return false;
    }

private:
    const char *m_className;
};

int childProgram(int argc, char **argv) {
    const QStringList switches = Application::switchList(argc, argv);
    Application::prepare(switches);
    QApplication app(argc, argv);
    Application::setupApplication();
    FirstPaint watch("LoginWindow");
    app.installEventFilter(&watch);
    Application application(switches);
    if (!application.acquireInstanceGuard()) return 1;
    application.startLog();
    application.start();
    return app.exec();
}

int childBare(int argc, char **argv) {
    QApplication app(argc, argv);
    FirstPaint watch("QWidget");
    app.installEventFilter(&watch);
    QWidget w;
    w.resize(400, 300);
    w.show();
    return app.exec();
}

// One fresh process until its first paint; the wall time in seconds, or a negative value when it failed.
double runOnce(const char *mode) {
    QTemporaryDir root;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *d : {"home", "config", "data", "cache", "runtime"}) QDir(root.path()).mkpath(d);
    QFile::setPermissions(root.path() + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("HOME", root.path() + "/home");
    env.insert("XDG_CONFIG_HOME", root.path() + "/config");
    env.insert("XDG_DATA_HOME", root.path() + "/data");
    env.insert("XDG_CACHE_HOME", root.path() + "/cache");
    env.insert("XDG_RUNTIME_DIR", root.path() + "/runtime");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    // The sign-in host refuses at once: port 9 on loopback has no listener.
    const QString deploy = root.path() + "/config/Tamsa/OrvelPro/system/deployment.ini";
    QDir().mkpath(QFileInfo(deploy).path());
    QFile f(deploy);
    if (f.open(QIODevice::WriteOnly)) f.write("[General]\nSignHost=127.0.0.1:9\nTestSignHost=127.0.0.1:9\n");
    f.close();

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(QString::fromLocal8Bit(g_self), {"--child", mode});
    QByteArray out;
    while (!out.contains("painted\n")) {
        if (!child.waitForReadyRead(30000)) break;
        out += child.readAllStandardOutput();
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    }
    return out.contains("painted\n") ? seconds : -1.0;
}

void startupTo(benchmark::State &state, const char *mode) {
    for (auto _ : state) {
        const double seconds = runOnce(mode);
        if (seconds < 0) {
            state.SkipWithError("the child did not paint (does libnimbal export what liborvel calls?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_ProgramToSignInPaint(benchmark::State &state) { startupTo(state, "program"); }
void BM_BareQtWidgetPaint(benchmark::State &state) { startupTo(state, "bare"); }

BENCHMARK(BM_BareQtWidgetPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ReportAggregatesOnly(false);
BENCHMARK(BM_ProgramToSignInPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(10)
    ->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
        const bool program = std::strcmp(argv[2], "program") == 0;
        // The program reads its own switches; the child markers are not among them.
        int n = 1;
        char *args[] = {argv[0], nullptr};
        return program ? childProgram(n, args) : childBare(n, args);
    }
    g_self = argv[0];
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
