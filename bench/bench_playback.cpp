// Speed of the record playback page over the real libraries and the peers on loopback (the fake cloud, D1 as the
// fake device with a memory card): a device chosen to its first picture (the page's 1000-ms start included), and a
// release on the axis to the first picture of the new time on a memory-card segment. Each sample is one choice or
// one release, timed by hand from the user's action to the player's report of the picture.
// Run under a virtual X server through the test runner, e.g.
//   tests/orvelpro/support/orvtest-run.sh --name bench_playback --gl --real-stack --screen 1920x1080 -- \
//       build/bench/bench_playback
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSurfaceFormat>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Window/RecordWindow/RecordTimeAxisWidget.h"
#include "Window/RecordWindow/RecordTimeToolView.h"
#include "playback_stack.h"

using namespace playbackstack;

namespace {

Stack *g_stack = nullptr;

void report(benchmark::State &state, std::vector<double> &samples, double limitMs) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) return;
    state.counters["median_ms"] = samples[samples.size() / 2];
    state.counters["max_ms"] = samples.back();
    state.counters["limit_ms"] = limitMs;
    state.counters["met"] = samples.back() <= limitMs ? 1 : 0;
}

// Closes the pane, then chooses D1 on the day as the main window's playback request does.
void BM_DeviceChoiceToFirstPicture(benchmark::State &state) {
    RecordWindow *page = g_stack->page();
    std::vector<double> samples;
    for (auto _ : state) {
        page->onClosePlay();
        QTest::qWait(300);
        PlayStates states(d1());
        page->playRecordVideo(d1(), day());
        if (!Stack::waitFor([&] { return states.firstPicture() >= 0; }, 10000)) {
            state.SkipWithError("no first picture within 10 s");
            return;
        }
        samples.push_back(states.firstPicture());
        state.SetIterationTime(states.firstPicture() / 1000);
        QTest::qWait(500);
    }
    report(state, samples, 1500);
}

// Releases on the one-hour page at times of the card segment, each a minute on from the last.
void BM_AxisReleaseToFirstPicture_Card(benchmark::State &state) {
    RecordWindow *page = g_stack->page();
    RecordTimeAxisWidget *axis = page->timeToolView()->axis();
    if (page->currentDeviceId() != d1()) page->playRecordVideo(d1(), day());
    axis->setTimeType(60);
    std::vector<double> samples;
    int minute = 1;
    for (auto _ : state) {
        if (!Stack::waitFor([] { return RecordPlayerManager::instance()->findPlayer(d1()) &&
                                        RecordPlayerManager::instance()->findPlayer(d1())->getPlayStatus() ==
                                            win::PlayStatusPlaying; }, 10000)) {
            state.SkipWithError("D1 does not play");
            return;
        }
        const QPoint at(axis->xOfTime(QTime(10, minute, 30)), 50);
        minute = minute % 9 + 1;
        PlayStates states(d1());
        QTest::mousePress(axis, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(axis, Qt::LeftButton, Qt::NoModifier, at);
        if (!Stack::waitFor([&] { return states.firstPicture() >= 0; }, 10000)) {
            state.SkipWithError("no picture after the release within 10 s");
            return;
        }
        samples.push_back(states.firstPicture());
        state.SetIterationTime(states.firstPicture() / 1000);
        QTest::qWait(500);
    }
    report(state, samples, 700);
}

BENCHMARK(BM_DeviceChoiceToFirstPicture)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AxisReleaseToFirstPicture_Card)->Iterations(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv) {
    // Pictures are drawn as they come, not at the display's refresh.
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    benchmark::Initialize(&argc, argv);
    Stack stack(600);
    const QString failed = stack.start();
    if (!failed.isEmpty() || !stack.openPage()) {
        std::fprintf(stderr, "bench_playback: %s\n", failed.isEmpty() ? "no playback page" : qPrintable(failed));
        return 1;
    }
    g_stack = &stack;
    benchmark::RunSpecifiedBenchmarks();
    g_stack = nullptr;
    stack.stop();
    return 0;
}
