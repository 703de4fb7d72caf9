// The control kit beside bare Qt in the same run (offscreen). Goals: 10,000 keyed event rows within 1.2x a bare
// QListWidget with setItemWidget, findItem of the last key in 1 ms or less; a 10,000-row text list in the menu
// style: one 40-px scroll step and the viewport's paint under 4 ms, within 1.2x a bare list under the same sheet;
// 25 overlays of 320x180 loading: a repaint of all of them at the spinner's frame rate under 1 ms each, setState
// on all 25 under 1 ms in total.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>

#include "Application.h"
#include "Widget/BaseListViewItemWidget.h"
#include "Widget/BaseListWidget.h"
#include "Widget/PlayMask.h"

namespace {

constexpr int kRows = 10000;

QWidget *eventRow(int i) {
    auto *row = new BaseListViewItemWidget;
    auto *label = new QLabel(QString("event %1").arg(i), row);
    label->move(10, 20);
    return row;
}

void BM_KitEventRows(benchmark::State &state) {
    for (auto _ : state) {
        BaseListWidget list;
        list.setEventListStyle();
        for (int i = 0; i < kRows; ++i) list.addItemWidget(eventRow(i), i);
        benchmark::DoNotOptimize(list.count());
    }
}

void BM_BareEventRows(benchmark::State &state) {
    for (auto _ : state) {
        QListWidget list;
        list.setStyleSheet(BaseListWidget::baseStyleSheet());
        for (int i = 0; i < kRows; ++i) {
            auto *item = new QListWidgetItem(&list);
            item->setData(Qt::UserRole, i);
            list.setItemWidget(item, eventRow(i));
        }
        benchmark::DoNotOptimize(list.count());
    }
}

void BM_FindLastKey(benchmark::State &state) {
    BaseListWidget list;
    for (int i = 0; i < kRows; ++i) list.addItemWidget(nullptr, i);
    for (auto _ : state) benchmark::DoNotOptimize(list.findItem(kRows - 1));
}

template <typename List>
void scrollStep(benchmark::State &state, List &list) {
    for (int i = 0; i < kRows; ++i) list.addItem(QString("menu item %1").arg(i));
    list.resize(300, 400);
    list.show();
    QApplication::processEvents();
    QScrollBar *bar = list.verticalScrollBar();
    QPixmap target(list.viewport()->size());
    for (auto _ : state) {
        bar->setValue(bar->value() + 40 >= bar->maximum() ? 0 : bar->value() + 40);
        list.viewport()->render(&target);
    }
}

void BM_KitMenuListScroll(benchmark::State &state) {
    BaseListWidget list;
    list.setMenuListStyle();
    scrollStep(state, list);
}

void BM_BareMenuListScroll(benchmark::State &state) {
    BaseListWidget styled;
    styled.setMenuListStyle();
    QListWidget list;
    list.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setStyleSheet(styled.styleSheet());
    scrollStep(state, list);
}

void BM_OverlayRepaint(benchmark::State &state) {
    QWidget host;
    host.resize(5 * 320, 5 * 180);
    QList<PlayMask *> masks;
    for (int i = 0; i < 25; ++i) {
        auto *mask = new PlayMask(&host);
        mask->setGeometry((i % 5) * 320, (i / 5) * 180, 320, 180);
        mask->setState(1);
        masks << mask;
    }
    host.show();
    QApplication::processEvents();
    QPixmap target(320, 180);
    for (auto _ : state)
        for (PlayMask *mask : masks) mask->render(&target);
    state.SetItemsProcessed(state.iterations() * masks.size());
}

void BM_OverlaySetState(benchmark::State &state) {
    QWidget host;
    QList<PlayMask *> masks;
    for (int i = 0; i < 25; ++i) masks << new PlayMask(&host);
    int code = 0;
    for (auto _ : state) {
        code = code == 1 ? 5 : 1;
        for (PlayMask *mask : masks) mask->setState(code);
    }
}

}  // namespace

BENCHMARK(BM_KitEventRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BareEventRows)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindLastKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitMenuListScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMenuListScroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlayRepaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverlaySetState)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Application::prepare({});
    QApplication app(argc, argv);
    Application::setupApplication();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
