// The alarm page's table and the notification popup over the SDK double (release tree, offscreen, by hand:
// build/bench/bench_alarm). Each figure beside its measure:
//   TableFirstPage: 10,000 events of 100 devices handed to the table, its deferred sort, the filter and the first
//   page of 30 rows: at most 30 ms, and at most 3x BareSortAndRows (a std::stable_sort of the same pointers, a copy
//   loop and 30 QLabel rows); pictures_per_row, the picture requests of one refresh per shown row: at most 1.
//   NoticeBurst: 1,000 notices pushed within one second into a collapsed popup; p99_late_ms, the p99 lateness of a
//   10-ms QTimer probe meanwhile: at most 50; rss_kb_per_1000, resident memory grown per 1,000 notices (reported,
//   the popup keeps every message).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

#include <nimbal_double.h>

#include "bench_qt_home.h"
#include "Info/EventInfo.h"
#include "Window/AlarmWindow/AlarmDeviceEventListWidget.h"
#include "Window/NotificationMessagePopup.h"

namespace {

std::vector<std::unique_ptr<EventInfo>> &events() {
    static std::vector<std::unique_ptr<EventInfo>> store;
    if (store.empty()) {
        const QDateTime day(QDate(2026, 12, 17), QTime(0, 0));
        for (int i = 0; i < 10000; ++i) {
            auto e = std::make_unique<EventInfo>();
            e->deviceId = QString("D%1").arg(i % 100);
            e->eventId = QString("ev%1").arg(i);
            e->eventType = 100000 + i % 3;
            e->startTime = day.addSecs((i * 7919) % 86400);
            store.push_back(std::move(e));
        }
    }
    return store;
}

QList<EventInfo *> pointers() {
    QList<EventInfo *> out;
    for (const auto &e : events()) out << e.get();
    return out;
}

void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_TableFirstPage(benchmark::State &state) {
    AlarmDeviceEventListWidget table;
    table.pageSizeCombo()->setCurrentIndex(2);  // 30 a page
    const QList<EventInfo *> list = pointers();
    double pictures = 0, rows = 0;
    for (auto _ : state) {
        nqd::reset();
        table.setEventList(list);
        while (table.rows().size() < 30) QCoreApplication::processEvents();
        state.PauseTiming();
        settle();
        pictures += double(nqd::calls("NQ_DownOneCloudJpgFile").size());
        rows += table.rows().size();
        state.ResumeTiming();
    }
    state.counters["pictures_per_row"] = pictures / std::max(1.0, rows);
}
BENCHMARK(BM_TableFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_BareSortAndRows(benchmark::State &state) {
    const QList<EventInfo *> list = pointers();
    for (auto _ : state) {
        std::vector<EventInfo *> sorted(list.begin(), list.end());
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const EventInfo *a, const EventInfo *b) { return a->startTime > b->startTime; });
        std::vector<EventInfo *> shown;
        for (EventInfo *e : sorted)
            if (e->eventType != -1) shown.push_back(e);
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        for (int i = 0; i < 30; ++i) layout->addWidget(new QLabel(shown[i]->eventId, &host));
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_BareSortAndRows)->Unit(benchmark::kMillisecond)->Iterations(20);

long residentKb() {
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

void BM_NoticeBurst(benchmark::State &state) {
    for (auto _ : state) {
        NotificationMessagePopup popup;
        std::vector<double> late;
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (last) late.push_back(double(std::max<qint64>(0, now - last - 10)));
            last = now;
        });
        probe.start(10);
        const long before = residentKb();
        int sent = 0;
        while (clock.elapsed() < 1000 || sent < 1000) {
            const int due = std::min<int>(1000, int(clock.elapsed()) + 1);
            for (; sent < due; ++sent) {
                EventInfo e;
                e.deviceId = "D1";
                e.eventId = QString("n%1").arg(sent);
                e.eventType = 100000;
                e.startTime = QDateTime::currentDateTime();
                popup.addEventInfo(e);
            }
            QCoreApplication::processEvents();
        }
        const long after = residentKb();
        probe.stop();
        std::sort(late.begin(), late.end());
        state.counters["p99_late_ms"] = late.empty() ? 0 : late[size_t(late.size() * 0.99)];
        state.counters["rss_kb_per_1000"] = double(after - before);
        popup.clearMessages();
        settle();
    }
}
BENCHMARK(BM_NoticeBurst)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv) {
    benchqt::QuietApp app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
