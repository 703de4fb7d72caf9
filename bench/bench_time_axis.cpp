// The record time axis under a full day (offscreen). Goals: a 1500-px axis on its 24-hour page with 2000 record and
// 1000 event segments paints in 2 ms or less and within 2x a bare QPainter::fillRect loop over the same rectangles
// into the same QImage; setCurrentTime followed by isInEventVideo and getNextEventTime takes 50 us or less; 25 time
// stamps a second cost at most 25 paints (the counter "paints" per batch of 25, the event loop run once per stamp
// and once more at the end).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "Application.h"
#include "Window/RecordWindow/RecordTimeAxisWidget.h"

namespace {

const QDate kDay(2024, 5, 1);
constexpr int kWidth = 1500;

QList<RecordVideoInfo> segments(int count, int every, int length, int kind) {
    QList<RecordVideoInfo> out;
    const QDateTime midnight(kDay, QTime(0, 0));
    for (int i = 0; i < count; ++i) {
        RecordVideoInfo s;
        s.deviceId = "D1";
        s.playType = win::PlayStreamCloud;
        s.eventFlag = kind;
        s.startTime = midnight.addSecs(qint64(i) * every);
        s.endTime = s.startTime.addSecs(length);
        out << s;
    }
    return out;
}

// 2000 recordings of 30 s every 43 s and 1000 events of 20 s every 86 s: the whole day covered.
struct Day {
    QList<RecordVideoInfo> records = segments(2000, 43, 30, 0);
    QList<RecordVideoInfo> events = segments(1000, 86, 20, 1);
};

struct Axis {
    Day day;
    RecordTimeAxisWidget widget;
    Axis() {
        widget.resize(kWidth, 58);
        widget.setCurrentShowData(kDay);
        widget.setVideoSliceList(day.records, day.events);
        widget.setCurrentTime(QDateTime(kDay, QTime(12, 0)));
    }
};

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void BM_AxisPaint(benchmark::State &state) {
    Axis axis;
    QImage image(kWidth, 58, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        axis.widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The same bars as the axis draws them (its own mapping, the same clipping to the page), by fillRect alone.
void BM_BareFillRects(benchmark::State &state) {
    Axis axis;
    QList<QPair<QRect, QColor>> rects;
    for (const QList<RecordVideoInfo> *list : {&axis.day.records, &axis.day.events}) {
        int previous = -1;
        for (const RecordVideoInfo &s : *list) {
            int x1 = axis.widget.xOfTime(s.startTime.time());
            const int x2 = axis.widget.xOfTime(s.endTime.time());
            if (x1 == previous) ++x1;
            previous = x2;
            rects << qMakePair(QRect(x1, 45, x2 - x1 + 1, 12), QColor(s.eventFlag ? "#FD7A50" : "#5A80E5"));
        }
    }
    QImage image(kWidth, 58, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::white);
        QPainter p(&image);
        for (const auto &r : rects) p.fillRect(r.first, r.second);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_SetCurrentTime(benchmark::State &state) {
    Axis axis;
    const QDateTime start(kDay, QTime(6, 0));
    int step = 0;
    for (auto _ : state) {
        axis.widget.setCurrentTime(start.addSecs(step));
        benchmark::DoNotOptimize(axis.widget.isInEventVideo());
        benchmark::DoNotOptimize(axis.widget.getNextEventTime());
        step = (step + 1) % 40000;
    }
}

void BM_TimeStampPaints(benchmark::State &state) {
    Axis axis;
    axis.widget.show();
    QCoreApplication::processEvents();
    PaintCounter counter;
    axis.widget.installEventFilter(&counter);
    const QDateTime start(kDay, QTime(12, 0));
    int batches = 0;
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i) {
            axis.widget.setCurrentTime(start.addMSecs(40 * i));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
        ++batches;
    }
    state.counters["paints"] = double(counter.paints) / qMax(1, batches);
}

}  // namespace

BENCHMARK(BM_AxisPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareFillRects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SetCurrentTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimeStampPaints)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::prepare({});
    QApplication app(argc, argv);
    Application::setupApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
