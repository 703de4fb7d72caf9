// Toasts posted from a library thread: from postTip on a plain std::thread until the toast is shown on the GUI
// thread, beside a bare queued QMetaObject::invokeMethod round trip to the GUI thread measured the same way.
// Offscreen. The figure: the toast's p99 stays within twice the bare p99.
//
//   build/bench/bench_dialogs
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMetaObject>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Dialog/MsgTipToast.h"
#include "Dialog/TipToastTool.h"

namespace {

QWidget *g_window = nullptr;

// Marks the moment a toast becomes visible.
class ShowWatch : public QObject {
public:
    std::atomic<qint64> shownAt{0};
    QElapsedTimer *clock = nullptr;
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && qobject_cast<MsgTipToast *>(watched)) shownAt = clock->nsecsElapsed();
        return false;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// One timed trip: `send` runs on a fresh library thread; the GUI thread waits until `arrived` says it is done.
template <typename Send, typename Arrived>
double trip(QElapsedTimer &clock, Send send, Arrived arrived) {
    const qint64 start = clock.nsecsElapsed();
    std::thread t(send);
    t.join();
    qint64 end = 0;
    while (!(end = arrived())) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return double(end - start) / 1e3;  // microseconds
}

void report(benchmark::State &state, const std::vector<double> &us) {
    state.counters["p50_us"] = percentile(us, 0.50);
    state.counters["p99_us"] = percentile(us, 0.99);
}

void BM_BareQueuedRoundTrip(benchmark::State &state) {
    QElapsedTimer clock;
    clock.start();
    std::vector<double> us;
    std::atomic<qint64> handled{0};
    for (auto _ : state) {
        handled = 0;
        us.push_back(trip(
            clock,
            [&] {
                QMetaObject::invokeMethod(g_window, [&] { handled = clock.nsecsElapsed(); }, Qt::QueuedConnection);
            },
            [&] { return handled.load(); }));
    }
    report(state, us);
}

void BM_PostTipUntilShown(benchmark::State &state) {
    QElapsedTimer clock;
    clock.start();
    ShowWatch watch;
    watch.clock = &clock;
    qApp->installEventFilter(&watch);
    std::vector<double> us;
    int n = 0;
    for (auto _ : state) {
        watch.shownAt = 0;
        us.push_back(trip(
            clock, [&] { TipToastTool::postTip(QStringLiteral("toast %1").arg(n++), g_window); },
            [&] { return watch.shownAt.load(); }));
        state.PauseTiming();
        qDeleteAll(g_window->findChildren<MsgTipToast *>());
        state.ResumeTiming();
    }
    qApp->removeEventFilter(&watch);
    report(state, us);
}

BENCHMARK(BM_BareQueuedRoundTrip)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PostTipUntilShown)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TipToastTool::instance();
    QWidget window;
    window.resize(640, 480);
    window.show();
    g_window = &window;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
